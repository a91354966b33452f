/*
 * Checks qvFormatString for plain results, for the cut at 4094 characters and for its two kinds of
 * failure. Both failures arrive as exceptions that name the formatter's own source file, the
 * second one as an inner exception.
 */
#include "Utilities/qvFormatString.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "Utilities/qvException.h"

TEST(qvFormatString, FormatsAndCutsAt4094) {
    EXPECT_EQ(qvFormatString("%s-%05d.%s", "report", 7, "txt"), "report-00007.txt");
    EXPECT_EQ(qvFormatString("%s", ""), "");
    const std::string longText(5000, 'x');
    const std::string cut = qvFormatString("%s", longText.c_str());
    EXPECT_EQ(cut.size(), 4094u);
    EXPECT_EQ(cut, longText.substr(0, 4094));
    // Exactly 4094 characters pass uncut, so the limit itself is still allowed.
    EXPECT_EQ(qvFormatString("%s", std::string(4094, 'y').c_str()).size(), 4094u);
}

TEST(qvFormatString, NullFormatRaisesArgumentNull) {
    // Volatile keeps the compiler from seeing the null at the call and warning about it.
    const char* volatile format = nullptr;
    try {
        qvFormatString(format);
        FAIL() << "no exception";
    } catch (const qvArgumentNullException& e) {
        EXPECT_EQ(e.GetCode(), 28);
        EXPECT_EQ(e.GetModuleName(), "Utilities/qvFormatString.cpp");
    }
}

TEST(qvFormatString, FormatterErrorRaisesFormatWithBufferOverflowInside) {
    // A wide character the C locale cannot encode makes the formatter fail.
    const wchar_t unencodable[] = {static_cast<wchar_t>(0x20AC), 0};
    try {
        qvFormatString("%ls", unencodable);
        FAIL() << "no exception";
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), 25);
        EXPECT_EQ(e.GetExceptionName(), "qvFormatException");
        ASSERT_NE(e.GetInnerException(), nullptr);
        EXPECT_EQ(e.GetInnerException()->GetCode(), 22);
        EXPECT_EQ(e.GetInnerException()->GetModuleName(), "Utilities/qvFormatString.cpp");
    }
}
