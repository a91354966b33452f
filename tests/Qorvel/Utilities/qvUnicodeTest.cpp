/*
 * Checks the two whole-string converters and the lower-level UTF-8 to UTF-16 call. The string
 * calls are compared in both directions on the same text, then on embedded nul characters,
 * malformed bytes and unpaired surrogates, where a refusal is a qvArgumentInvalidException. The
 * low-level call answers with a result code instead and moves the caller's source and target
 * pointers to show how far it came.
 */
#include "Utilities/qvUnicode.h"

#include <gtest/gtest.h>

#include "Utilities/qvException.h"

TEST(qvUnicode, RoundTripsEveryEncodedLength) {
    // 1, 2, 3 and 4 UTF-8 bytes: 'A', e-acute, euro sign, G clef.
    const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";
    // The clef U+1D11E lies 0xD11E above 0x10000: the top ten bits, 0x34, give 0xD834 and the low
    // ten, 0x11E, give 0xDD1E.
    const std::u16string utf16 = {u'A', 0x00E9, 0x20AC, 0xD834, 0xDD1E};
    EXPECT_EQ(qvUTF8ToUTF16(utf8), utf16);
    EXPECT_EQ(qvUTF16ToUTF8(utf16), utf8);
    EXPECT_EQ(qvUTF8ToUTF16(""), u"");
    EXPECT_EQ(qvUTF16ToUTF8(u""), "");
}

TEST(qvUnicode, NulEndsTheResult) {
    // The length 3 is given because the constructor from a bare literal would itself stop at the
    // nul.
    EXPECT_EQ(qvUTF8ToUTF16(std::string("a\0b", 3)), u"a");
    EXPECT_EQ(qvUTF16ToUTF8(std::u16string(u"a\0b", 3)), "a");
}

TEST(qvUnicode, MalformedUTF8IsRefused) {
    const std::string cases[] = {
        "\xC3\x28",          // bad trailing byte
        "\xC3",              // ends inside a sequence
        "\x80",              // lone trailing byte
        "\xC0\xAF",          // overlong
        "\xE0\x80\xAF",      // overlong three-byte form
        "\xED\xA0\x80",      // encoded surrogate
        "\xF4\x90\x80\x80",  // above U+10FFFF
        "\xF8\x88\x80\x80\x80",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_THROW(qvUTF8ToUTF16(text), qvArgumentInvalidException);
    }
}

TEST(qvUnicode, UnpairedSurrogates) {
    EXPECT_EQ(qvUTF16ToUTF8(std::u16string(1, char16_t(0xDC00))), "\xED\xB0\x80");
    EXPECT_EQ(qvUTF16ToUTF8(std::u16string({char16_t(0xD800), u'A'})), "\xED\xA0\x80"
                                                                         "A");
    // At the end of the text a high surrogate has no unit after it and is refused; before an
    // ordinary 'A' it is encoded alone.
    EXPECT_THROW(qvUTF16ToUTF8(std::u16string(1, char16_t(0xD800))), qvArgumentInvalidException);
}

TEST(qvUnicode, ConversionResultCodes) {
    const uint8_t text[] = {'a', 0xE2, 0x82, 0xAC, 0xC3};
    char16_t target[4];
    const uint8_t* source = text;
    char16_t* out = target;
    EXPECT_EQ(qvConvertUTF8ToUTF16(&source, text + 5, &out, target + 4), qvSourceExhausted);
    EXPECT_EQ(source, text + 4);  // left at the lead byte of the cut sequence
    EXPECT_EQ(out, target + 2);

    source = text;
    out = target;
    EXPECT_EQ(qvConvertUTF8ToUTF16(&source, text + 4, &out, target + 1), qvTargetExhausted);
    EXPECT_EQ(source, text + 1);

    const uint8_t clef[] = {0xF0, 0x9D, 0x84, 0x9E};
    source = clef;
    out = target;
    // The clef needs two units and one is free, so the source stays in front of it.
    EXPECT_EQ(qvConvertUTF8ToUTF16(&source, clef + 4, &out, target + 1), qvTargetExhausted);
    EXPECT_EQ(source, clef);
}
