/*
 * Checks the printed text, the copying and the class relations of the engine's exceptions. Where
 * the text is compared in full, the module and line are given by hand; the throwing tests use
 * QV_HERE and catch through a base class. An inner exception passed to a constructor forms a
 * chain, which GetStackTrace prints from the outside in.
 */
#include "Utilities/qvException.h"

#include <gtest/gtest.h>

#include <memory>

TEST(qvException, DescriptionFormats) {
    qvArgumentInvalidException withMessage("bad value", "Utilities/x.cpp", 42);
    EXPECT_EQ(withMessage.GetCode(), 27);
    EXPECT_EQ(withMessage.GetExceptionName(), "qvArgumentInvalidException");
    EXPECT_EQ(withMessage.GetDescription(),
              "Exception - qvArgumentInvalidException (0x0000001b = 27)\nbad value\n"
              "Utilities/x.cpp (line: 42)\n");

    // Built without a message, so the description has no line for one. The hexadecimal form is
    // 32-bit two's complement: 0x100000000 minus 104 is 0xffffff98.
    qvException negative(-104, "m.cpp", 7);
    EXPECT_EQ(negative.GetExceptionName(), "qvException");
    EXPECT_EQ(negative.GetDescription(),
              "Exception - qvException (0xffffff98 = -104)\nm.cpp (line: 7)\n");
}

// A module is named from the source tree's top whatever path the compiler
// was given: mapped (the engine's folder away), absolute, or relative to the
// build folder, as a compiler cache gives it.
TEST(qvException, ModuleIsNamedFromTheSourceTree) {
    // Leading steps up are dropped, together with a Qorvel folder that follows them. An absolute
    // path is kept whole.
    const std::pair<const char*, const char*> rows[] = {
        {"System/qvCountedPointer.h", "System/qvCountedPointer.h"},
        {"../Qorvel/System/qvCountedPointer.h", "System/qvCountedPointer.h"},
        {"../../Qorvel/System/qvCountedPointer.h", "System/qvCountedPointer.h"},
        {"../SDK/API/zuApi.cpp", "SDK/API/zuApi.cpp"},
        {"/src/SDK/API/zuApi.cpp", "/src/SDK/API/zuApi.cpp"},
        {"m.cpp", "m.cpp"},
    };
    for (const auto& [given, named] : rows) EXPECT_EQ(qvException(1, given, 7).GetModuleName(), named) << given;
}

TEST(qvException, InnerChainIsNumberedAndCopiedDeeply) {
    qvIOException innermost("disk", "a.cpp", 1);
    qvException middle(30, "Error evaluating connector", innermost, "b.cpp", 2);
    std::unique_ptr<qvException> outer(
        new qvException(12, "outer", middle, "c.cpp", 3));
    qvException copy(*outer);
    // The outer exception is destroyed before the copy is read, so the copy must hold a chain of
    // its own and not point into the one that outer held.
    outer.reset();
    EXPECT_EQ(copy.GetStackTrace(),
              "Exception - qvException (0x0000000c = 12)\nouter\nc.cpp (line: 3)\n"
              "\n[Inner 1] Exception - qvException (0x0000001e = 30)\nError evaluating connector\n"
              "b.cpp (line: 2)\n"
              "\n[Inner 2] Exception - qvIOException (0x00000023 = 35)\ndisk\na.cpp (line: 1)\n");
}

TEST(qvException, CloneKeepsMostDerivedClassAndHandlersCatchBases) {
    qvArgumentNullException original("null", "n.cpp", 5);
    const qvException& asBase = original;
    // Cloned through a base reference, as code that knows only qvException would do it; the cast
    // below fails if the copy was cut down to the base.
    std::unique_ptr<qvException> clone(asBase.Clone());
    EXPECT_NE(dynamic_cast<qvArgumentNullException*>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetCode(), 28);
    EXPECT_EQ(clone->GetMessage(), "null");
    EXPECT_EQ(clone->GetModuleLine(), 5u);

    try {
        throw qvDivideByZeroException(QV_HERE);
    } catch (qvArithmeticException& e) {
        EXPECT_EQ(e.GetCode(), 31);
        EXPECT_EQ(e.GetExceptionName(), "qvDivideByZeroException");
        // Searches for the file name alone, because the folders in front of it can depend on how
        // the build names its sources.
        EXPECT_NE(e.GetModuleName().find("qvExceptionTest.cpp"), std::string::npos);
    }
    try {
        throw qvFileNotFoundException("missing", QV_HERE);
    } catch (qvIOException& e) {
        EXPECT_EQ(e.GetCode(), 16);
    }
    try {
        throw qvICCTagNotFoundException(QV_HERE);
    } catch (qvICCException& e) {
        EXPECT_EQ(e.GetCode(), 121004);
    }
}

TEST(qvException, FormatMessageCutsAt4094AndFallsBackToName) {
    qvFormatException e(QV_HERE);
    std::string big(5000, 'x');
    EXPECT_EQ(e.FormatMessage("%s", big.c_str()).size(), 4094u);
    EXPECT_EQ(e.FormatMessage(nullptr), "qvFormatException");
}
