/*
 * Feeds short texts to a character-level parser and checks three things: whether a read succeeds,
 * what it stores, and where it leaves the input. Over puts the text into a memory stream and a
 * parser on top; a read is made; Rest then collects what is still unread. The typed reads, the
 * skipping and the line count share one read position, so most tables pin the remaining text along
 * with the value. The last test covers the end of the input and who closes the stream.
 */
#include "Utilities/qvParseFile.h"

#include <gtest/gtest.h>

#include <memory>

#include "System/qvMemoryStream.h"

namespace {

std::unique_ptr<qvParseFile> Over(const std::string& text) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(text);
    // Writing leaves the position behind the text, so without this rewind the parser would find
    // nothing to read.
    stream->SetPosition(0);
    return std::make_unique<qvParseFile>(stream);
}

// Drains the parser through Get, so the result shows exactly where the preceding read stopped,
// including any character it handed back.
std::string Rest(qvParseFile& p) {
    std::string rest;
    uint8_t c;
    while (p.Get(c)) rest += static_cast<char>(c);
    return rest;
}

TEST(qvParseFile, ReadInteger) {
    // "017" is octal, 1 * 8 + 7 = 15, and "09" therefore ends after its 0. A prefix needs a digit:
    // "0x " fails with the prefix already used up. On overflow the offending digit stays unread,
    // so the last 8 of 9223372036854775808 is left over, while the same digits after a minus sign
    // just fit.
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
        const char* rest;
    } cases[] = {
        {"0x1f", true, 31, ""},
        {"0X1F,", true, 31, ","},
        {"0b101", true, 5, ""},
        {"017", true, 15, ""},
        {"0", true, 0, ""},
        {"0B101", true, 0, "B101"},
        {"09", true, 0, "9"},
        {"0x ", false, 0, " "},
        {"- 5", true, -5, ""},
        {"+\n7x", true, 7, "x"},
        {"9223372036854775807", true, INT64_MAX, ""},
        {"-9223372036854775808", true, INT64_MIN, ""},
        {"9223372036854775808", false, 0, "8"},
        {"-x", false, 0, "x"},
        {"", false, 0, ""},
        {"  12", true, 12, ""},
    };
    for (const Case& c : cases) {
        auto p = Over(c.text);
        // No row expects -99, so a read that reports success without storing a value is noticed.
        int64_t value = -99;
        EXPECT_EQ(p->ReadInteger(value, true), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        EXPECT_EQ(Rest(*p), c.rest) << c.text;
    }

    // Passing false does not keep the parser from crossing white space after the sign. A line end
    // there is crossed too and still counted.
    auto line = Over("-\n5");
    int64_t v;
    ASSERT_TRUE(line->ReadInteger(v, false));
    EXPECT_EQ(v, -5);
    EXPECT_EQ(line->lineNumber, 2u);
}

TEST(qvParseFile, RangedIntegersKeepOutputOnFailure) {
    int8_t s8 = 3;
    // 200 is a well-formed integer but above 127, so the range check must come before the store.
    EXPECT_FALSE(Over("200")->ReadSInt8(s8, false));
    EXPECT_EQ(s8, 3);
    uint8_t u8 = 4;
    EXPECT_FALSE(Over("-1")->ReadUInt8(u8, false));
    EXPECT_EQ(u8, 4);
    uint32_t u32 = 0;
    EXPECT_TRUE(Over("4294967295")->ReadUInt32(u32, false));
    EXPECT_EQ(u32, 4294967295u);
    EXPECT_FALSE(Over("4294967296")->ReadUInt32(u32, false));
    int32_t s32 = 0;
    EXPECT_TRUE(Over("-2147483648")->ReadSInt32(s32, false));
    EXPECT_EQ(s32, INT32_MIN);
    int16_t s16 = 0;
    EXPECT_FALSE(Over("32768")->ReadSInt16(s16, false));
    uint16_t u16 = 0;
    EXPECT_TRUE(Over("0xffff")->ReadUInt16(u16, false));
    EXPECT_EQ(u16, 65535);
}

TEST(qvParseFile, ReadDouble) {
    // A dangling exponent is accepted and its letter used up: "1e" gives 1 with nothing left. A
    // lone "." reads as 0, and a blank may follow the exponent's sign, so "1e+ 2" is 100.
    struct Case {
        const char* text;
        bool ok;
        double value;
        const char* rest;
    } cases[] = {
        {"-1e-3", true, -1e-3, ""}, {"2.5<", true, 2.5, "<"}, {"5.", true, 5, ""},
        {".25", true, 0.25, ""},    {"1e", true, 1, ""},      {".", true, 0, ""},
        {"- 4", true, -4, ""},      {"-x", false, 0, "x"},    {"1e+ 2", true, 100, ""},
        {"x", false, 0, "x"},
    };
    for (const Case& c : cases) {
        auto p = Over(c.text);
        double value = -99;
        EXPECT_EQ(p->ReadDouble(value, false), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
        EXPECT_EQ(Rest(*p), c.rest) << c.text;
    }
    // A number longer than the token fails without writing past it.
    double v;
    EXPECT_FALSE(Over(std::string(5000, '1'))->ReadDouble(v, false));
}

TEST(qvParseFile, QuotedStringsAndEscapes) {
    std::string out;
    // With escapes off, a backslash is an ordinary character: the result has four characters, with
    // backslash and t still separate.
    auto plain = Over("\"a\\tb\"");
    EXPECT_TRUE(plain->ReadDelimited(out, '"', false));
    EXPECT_EQ(out, "a\\tb");

    auto escaped = Over("\"a\\tb\\\"c\\n\"");
    escaped->escapesEnabled = true;
    EXPECT_TRUE(escaped->ReadDelimited(out, '"', false));
    EXPECT_EQ(out, "a\tb\"c\n");

    EXPECT_FALSE(Over("\"ab\ncd\"")->ReadDelimited(out, '"', false));
    EXPECT_FALSE(Over("x\"")->ReadDelimited(out, '"', false));
    // Quoted text may hold 1022 characters, one fewer than an identifier. One more makes the read
    // fail; the text is not cut.
    EXPECT_TRUE(Over("\"" + std::string(1022, 'a') + "\"")->ReadDelimited(out, '"', false));
    EXPECT_EQ(out.size(), 1022u);
    EXPECT_FALSE(Over("\"" + std::string(1023, 'a') + "\"")->ReadDelimited(out, '"', false));

    // A quote in the middle of a word is kept as part of it. At the start, as in the next case,
    // quotes delimit the text and are dropped.
    auto word = Over("  key=\"x\" rest");
    EXPECT_TRUE(word->ReadString(out, true));
    EXPECT_EQ(out, "key=\"x\"");
    auto quoted = Over("\"two words\" x");
    EXPECT_TRUE(quoted->ReadString(out, false));
    EXPECT_EQ(out, "two words");
    EXPECT_FALSE(Over("")->ReadString(out, false));
}

TEST(qvParseFile, IdentifiersAndWordsStopAtTheTokenLimit) {
    std::string out = "unchanged";
    auto p = Over("-abc");
    EXPECT_FALSE(p->ReadIdentifier(out, false));
    EXPECT_EQ(out, "unchanged");
    auto q = Over("ab_9-x");
    EXPECT_TRUE(q->ReadIdentifier(out, false));
    EXPECT_EQ(out, "ab_9");

    auto longIdentifier = Over(std::string(1500, 'i'));
    EXPECT_TRUE(longIdentifier->ReadIdentifier(out, false));
    EXPECT_EQ(out.size(), 1023u);
    // An overlong identifier is cut, not refused, so the second read returns the other 1500 - 1023
    // = 477 characters.
    EXPECT_TRUE(longIdentifier->ReadIdentifier(out, false));
    EXPECT_EQ(out.size(), 477u);
}

TEST(qvParseFile, LineCounting) {
    struct Case {
        std::string text;
        uint32_t lineOfB;
    } cases[] = {
        {"a\r\nb", 2}, {"a\n\rb", 3}, {"a\rb", 2}, {"a\nb", 2}, {"\nb", 1}, {"\n\nb", 2},
    };
    for (const Case& c : cases) {
        auto p = Over(c.text);
        uint8_t ch = 0;
        while (p->Get(ch) && ch != 'b') {
        }
        EXPECT_EQ(ch, 'b');
        EXPECT_EQ(p->lineNumber, c.lineOfB) << c.text;
    }

    // Stepping back over a line end takes the count back; the buffer keeps the
    // bytes before a block boundary so Unget works there too.
    std::string text(1023, 'x');
    text += "\nyz";
    auto p = Over(text);
    uint8_t ch;
    for (int i = 0; i < 1024; ++i) p->Get(ch);
    EXPECT_EQ(p->lineNumber, 2u);
    EXPECT_TRUE(p->Peek(ch));  // reads the next block
    EXPECT_EQ(ch, 'y');
    EXPECT_TRUE(p->Unget());
    EXPECT_EQ(p->lineNumber, 1u);
    EXPECT_TRUE(p->Get(ch));
    EXPECT_EQ(ch, '\n');
    EXPECT_EQ(p->lineNumber, 2u);
}

TEST(qvParseFile, SkippingAndLines) {
    auto comments = Over("  // words here\n\t// more\r\n x");
    comments->commentsEnabled = true;
    comments->SkipSpace();
    EXPECT_EQ(Rest(*comments), "x");

    auto noComments = Over("  // words\nx");
    noComments->SkipSpace();
    EXPECT_EQ(Rest(*noComments), "// words\nx");

    // One slash does not start a comment. The parser has to look at the character after it and
    // then leave both unread.
    auto slash = Over(" /x");
    slash->commentsEnabled = true;
    slash->SkipSpace();
    EXPECT_EQ(Rest(*slash), "/x");

    auto blanks = Over(" \t\nx");
    blanks->SkipBlanks();
    EXPECT_EQ(Rest(*blanks), "\nx");

    std::string line;
    auto lines = Over("abc\r\ndef");
    EXPECT_TRUE(lines->ReadLine(line));
    EXPECT_EQ(line, "abc");
    EXPECT_TRUE(lines->ReadLine(line));
    EXPECT_EQ(line, "def");
    EXPECT_FALSE(lines->ReadLine(line));
    auto empty = Over("\n");
    // The old content shows that an empty line clears the output. The return value is what tells
    // an empty line from the end of the input.
    line = "x";
    EXPECT_TRUE(empty->ReadLine(line));
    EXPECT_EQ(line, "");
}

TEST(qvParseFile, EndOfSourceAndClosing) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(std::string("a"));
    stream->SetPosition(0);
    {
        qvParseFile p(stream);
        uint8_t c;
        EXPECT_TRUE(p.Get(c));
        EXPECT_FALSE(p.Peek(c));
        EXPECT_EQ(c, 0);
        EXPECT_TRUE(p.Unget());
        EXPECT_FALSE(p.Get(c));  // the end, once reached, stays
    }
    // Destroying the parser closed the stream, although this test still holds a pointer to it. A
    // stream handed to a parser cannot be used afterwards.
    EXPECT_THROW(stream->GetPosition(), qvStreamClosedException);

    // The braces matter: with parentheses this line would declare a function.
    qvParseFile none{qvStreamPtr()};
    uint8_t c;
    EXPECT_FALSE(none.HasStream());
    EXPECT_FALSE(none.Peek(c));
}

}  // namespace
