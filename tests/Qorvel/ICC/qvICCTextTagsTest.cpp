/*
 * Pins down the byte layouts, string rules and error codes of the ICC text elements 'text', 'desc'
 * and 'mluc'. Tests build an element by hand with ByteBuilder or Desc, read it through ReadAs or a
 * reader over the bytes, and compare getters and the bytes that TagBytesOf writes again. Failures
 * are checked by exception code, so a changed code breaks a test even if the input is still
 * refused. The size handed to a read matters: for 'desc' and 'mluc' a size of 0 means that it is
 * not given, and the data present then sets the limit.
 */
#include "ICC/qvICCTextTags.h"

#include "qvICCTagBytes.h"

namespace {

constexpr uint16_t kFrench = 0x6672;  // "fr"
constexpr uint16_t kFrance = 0x4652;  // "FR"
constexpr uint16_t kGerman = 0x6465;  // "de"

// A 'desc' element from its parts; the ScriptCode field is 67 bytes.
Bytes Desc(const std::string& ascii, uint32_t language, const std::vector<uint16_t>& unicode,
           uint16_t scriptCode, const std::string& script) {
    // The empty element adds up to 8 + 4 + 1 + 4 + 4 + 2 + 1 + 67 = 91 bytes, and the other
    // offsets in these tests follow from that sum.
    ByteBuilder b;
    // The ASCII count includes the terminating zero, so an empty text has count 1, not 0.
    b.Head("desc").U32(static_cast<uint32_t>(ascii.size() + 1)).Text(ascii).U8(0);
    // The Unicode count is taken as given: a caller that wants a terminator puts a 0 at the end of
    // the vector.
    b.U32(language).U32(static_cast<uint32_t>(unicode.size()));
    for (uint16_t u : unicode) b.U16(u);
    // An empty ScriptCode text has count 0 and any other counts its terminator, so "abcd" gives 5.
    b.U16(scriptCode).U8(script.empty() ? 0 : static_cast<uint8_t>(script.size() + 1));
    // The padding is an unsigned difference, so script must not be longer than 67 bytes.
    b.Text(script).Zeros(67 - script.size());
    return b;
}

}  // namespace

// ------------------------------------------------------------ 'text'

TEST(qvICCTextTag, ReadKeepsEveryByteAndWriteTerminates) {
    // The input lacks a terminator. The text is still "A", and the write adds the zero, so 9 bytes
    // become 10.
    auto letter = ReadAs<qvICCTextTag>(ByteBuilder().Head("text").Text("A"));
    EXPECT_EQ(letter->GetString(), "A");
    EXPECT_EQ(TagBytesOf(*letter), Bytes(ByteBuilder().Head("text").Text("A").U8(0)));

    // A terminator in the data becomes part of the string, which is why three characters are
    // expected. The round trip shows that the writer adds no second zero to such a text.
    const Bytes terminated = ByteBuilder().Head("text").Text("ab").U8(0);
    EXPECT_EQ(ReadAs<qvICCTextTag>(terminated)->GetString(), std::string("ab\0", 3));
    ExpectRoundTrip<qvICCTextTag>(terminated);

    // Even an empty text writes its terminator: 8 bytes of header and one zero make 9.
    EXPECT_EQ(TagBytesOf(*qvICCTextTag::Create()), Bytes(ByteBuilder().Head("text").U8(0)));
    EXPECT_EQ(TagBytesOf(*qvICCTextTag::Create()).size(), 9u);
    EXPECT_EQ(qvICCTextTag::Create("device data")->GetString(), "device data");
}

TEST(qvICCTextTag, MalformedData) {
    const Bytes tag = ByteBuilder().Head("text").Text("abc");
    // A 'text' element holds no length of its own, so the size must be given and cover the 8-byte
    // header. That is why 0 is refused here just like 7, unlike in the other two types.
    EXPECT_QV_CODE(ReadAs<qvICCTextTag>(tag, 7), 121002);
    EXPECT_QV_CODE(ReadAs<qvICCTextTag>(tag, 0), 121002);
    // A size far beyond the 11 bytes present ends with the code for missing data, not with the one
    // for a bad size.
    EXPECT_QV_CODE(ReadAs<qvICCTextTag>(tag, 1u << 31), 37);
    EXPECT_QV_CODE(ReadAs<qvICCTextTag>(ByteBuilder().Head("desc").Zeros(4)), 121001);
}

TEST(qvICCTextTag, OnlyEnglish) {
    qvICCTextTagPtr tag = qvICCTextTag::Create();
    // A tag without text reports no English string. The 'desc' tag differs: it reports English
    // even when new.
    EXPECT_FALSE(tag->HasString(qvICCLanguageEnglish));
    tag->SetString(qvICCLanguageEnglish, qvICCCountryUS, "hello");
    EXPECT_TRUE(tag->HasString(qvICCLanguageEnglish));
    // The country plays no part in the lookup: the text set for the US is found for France too.
    EXPECT_EQ(tag->GetString(qvICCLanguageEnglish, kFrance), "hello");
    EXPECT_EQ(tag->GetString(kFrench), "");
    // Reading an unknown language gives an empty string, but storing one raises an exception.
    EXPECT_QV_CODE(tag->SetString(kFrench, kFrance, "salut"), 23);
    EXPECT_QV_CODE(tag->SetScriptCodeString(1, "x"), 23);
    uint16_t language, country;
    std::string text;
    EXPECT_QV_CODE(tag->GetLocalizedString(0, language, country, text), 23);
    // Removing a language that the tag does not hold changes nothing; only the English removal
    // below empties it.
    tag->RemoveString(kFrench, 0);
    EXPECT_EQ(tag->GetString(), "hello");
    tag->RemoveString(qvICCLanguageEnglish, 0);
    EXPECT_EQ(tag->GetString(), "");
}

// ------------------------------------------------------------ 'desc'

TEST(qvICCTextDescriptionTag, EmptyTagIs91Bytes) {
    // The 67-byte ScriptCode field is present even when unused, so no valid full element is
    // shorter than this.
    const Bytes empty = Desc("", 0, {}, 0, "");
    ASSERT_EQ(empty.size(), 91u);
    EXPECT_EQ(TagBytesOf(*qvICCTextDescriptionTag::Create()), empty);
    ExpectRoundTrip<qvICCTextDescriptionTag>(empty);
}

TEST(qvICCTextDescriptionTag, ReadsAllThreeDescriptions) {
    // The Unicode count of 4 includes the closing 0, which the getter leaves out: three units come
    // back.
    const Bytes tag = Desc("sRGB", qvICCLanguageEnglish, {'s', 'R', 0x00E9, 0}, 3, "mac");
    auto read = ReadAs<qvICCTextDescriptionTag>(tag);
    EXPECT_EQ(read->GetASCIIDescription(), "sRGB");
    EXPECT_EQ(read->GetUnicodeDescription(), u"sR\u00E9");
    EXPECT_EQ(read->GetScriptCode(), 3);
    EXPECT_EQ(read->GetScriptCodeString(), "mac");
    EXPECT_EQ(TagBytesOf(*read), tag);
    // The 90 bytes are the empty element without its ASCII terminator; "sRGB" adds 5 with its
    // zero, and four units add 8.
    EXPECT_EQ(tag.size(), 90u + 5 + 2 * 4);
}

TEST(qvICCTextDescriptionTag, ByteOrderMarks) {
    struct Case {
        const char* name;
        std::vector<uint16_t> units;
        std::u16string expected;
    } cases[] = {
        {"big-endian mark dropped", {0xFEFF, 0x0041, 0x0042, 0}, u"AB"},
        // A mark read as 0xFFFE says the text is little-endian: swapped, not lost.
        {"little-endian text swapped", {0xFFFE, 0x4100, 0x4200, 0}, u"AB"},
        {"later mark kept", {0x0041, 0xFEFF, 0}, u"A\uFEFF"},
    };
    // Only the first unit can act as a mark. In the swapped case 0xFFFE is dropped and 0x4100
    // becomes 0x0041, while U+FEFF in second place stays in the text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = ReadAs<qvICCTextDescriptionTag>(Desc("", kFrench, c.units, 0, ""));
        EXPECT_EQ(read->GetUnicodeDescription(), c.expected);
    }
}

// What a read gives is what a write stores: a text that itself begins with
// U+FEFF or U+FFFE comes back unchanged through write, read and write again.
TEST(qvICCTextTags, TextsBeginningWithAMarkSurviveWriteAndRead) {
    // One record follows the 16-byte header, so the text starts at 16 + 12 = 28. Its length is in
    // bytes, two per unit, and no terminator is added.
    const auto mluc = [](const std::vector<uint16_t>& units) -> Bytes {
        ByteBuilder b;
        b.Head("mluc").U32(1).U32(12).U16(qvICCLanguageEnglish).U16(qvICCCountryUS);
        b.U32(static_cast<uint32_t>(2 * units.size())).U32(28);
        for (uint16_t u : units) b.U16(u);
        return b;
    };
    struct Case {
        const char* name;
        bool unicodeTag;
        Bytes bytes;
        // The literals are split before "A" because a hex escape takes in every hex digit that
        // follows it, and A is one.
        std::string text;  // UTF-8
    } cases[] = {
        // The fuzz-corpus fixtures bom_mluc, bom_desc and bom_desc_swapped.
        {"mluc: mark, then U+FFFE 'A'", true, mluc({0xFEFF, 0xFFFE, 0x0041}), "\xEF\xBF\xBE" "A"},
        {"desc: mark, then U+FFFE 'A'", false, Desc("", 0, {0xFEFF, 0xFFFE, 0x0041, 0}, 0, ""),
         "\xEF\xBF\xBE" "A"},
        {"desc: mark, then U+FFFE U+FFFF", false, Desc("", 0, {0xFEFF, 0xFFFE, 0xFFFF, 0}, 0, ""),
         "\xEF\xBF\xBE\xEF\xBF\xBF"},
        {"mluc: mark, then U+FEFF 'A'", true, mluc({0xFEFF, 0xFEFF, 0x0041}), "\xEF\xBB\xBF" "A"},
        {"mluc: little-endian text", true, mluc({0xFFFE, 0x4100, 0x4200}), "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = [&](const Bytes& bytes) -> qvICCStringTagPtr {
            if (c.unicodeTag) return ReadAs<qvICCMultiLocalizedUnicodeTag>(bytes);
            return ReadAs<qvICCTextDescriptionTag>(bytes);
        };
        // Fetching by index avoids the language lookup: the 'mluc' samples are marked English and
        // the 'desc' samples have language 0.
        const auto text = [](const qvICCStringTagPtr& tag) {
            uint16_t language = 0, country = 0;
            std::string utf8;
            tag->GetLocalizedString(0, language, country, utf8);
            return utf8;
        };
        const qvICCStringTagPtr first = read(c.bytes);
        EXPECT_EQ(text(first), c.text);
        // For the text U+FFFE 'A', a write without a mark in front would make the next read take
        // 0xFFFE for a byte-order mark, drop it and swap 0x0041 into 0x4100.
        const Bytes written = TagBytesOf(*first);
        const qvICCStringTagPtr second = read(written);
        EXPECT_EQ(text(second), c.text);
        // The second write is compared with the first, not with c.bytes: little-endian input is
        // not written back in its own byte order, but from the first write on the bytes must stay
        // the same.
        EXPECT_EQ(TagBytesOf(*second), written);
    }
}

TEST(qvICCTextDescriptionTag, ScriptCodeField) {
    qvICCTextDescriptionTagPtr tag = qvICCTextDescriptionTag::Create();
    // 66 bytes is the longest text that fits, since its terminator takes the last of the 67.
    tag->SetScriptCodeString(7, std::string(66, 's'));
    const Bytes written = TagBytesOf(*tag);
    EXPECT_EQ(written.size(), 91u);
    // Offset 23 is the count byte: 8 + 4 + 1 + 4 + 4 + 2 bytes come before it.
    EXPECT_EQ(written[23], 67);  // the count byte, then 66 bytes and one zero
    EXPECT_EQ(written[90], 0);
    // A refused text must not change the tag half way: the script code stays 7 instead of becoming
    // 8.
    EXPECT_QV_CODE(tag->SetScriptCodeString(8, std::string(67, 't')), 27);
    EXPECT_EQ(tag->GetScriptCode(), 7);

    // Count 5 keeps 4 bytes; the reader ends 67 bytes after the count byte,
    // or at the end of a tag whose size is smaller.
    Bytes data = Desc("", 0, {}, 1, "abcd");
    // The extra 0xEE bytes stand for data after the tag; a reader that ran on would end beyond 91.
    data.resize(data.size() + 8, 0xEE);
    qvICCReaderPtr reader = TagReaderOver(data);
    qvICCTextDescriptionTag read;
    read.Read(reader, 0);
    EXPECT_EQ(read.GetScriptCodeString(), "abcd");
    EXPECT_EQ(reader->GetStream()->GetPosition(), 91u);

    reader = TagReaderOver(data);
    // With size 40 the text, which ends before offset 29, is complete, and only the padding is cut
    // off by the tag's end.
    read.Read(reader, 40);
    EXPECT_EQ(reader->GetStream()->GetPosition(), 40u);
}

TEST(qvICCTextDescriptionTag, MalformedData) {
    Bytes scriptTooLong = Desc("", 0, {}, 0, "");
    // 68 is one more than the field can hold, so the count is refused although the tag itself has
    // its full 91 bytes.
    scriptTooLong[23] = 68;
    const Bytes asciiPastTag = ByteBuilder().Head("desc").U32(1000).Text("abc").Zeros(80);
    // 0x40000000 units need 0x80000000 bytes, which no longer fits a signed 32-bit integer; the
    // count has to be checked before it is used as a length.
    const Bytes unicodePastTag = ByteBuilder().Head("desc").U32(1).U8(0).U32(0).U32(0x40000000).Zeros(80);
    struct Case {
        const char* name;
        Bytes bytes;
        // 0 means that the size is not given. The same bytes then fail with 37 instead of 121002,
        // because the stream and not the tag runs out.
        uint32_t size;
        int32_t code;
    } cases[] = {
        {"size 7", Desc("", 0, {}, 0, ""), 7, 121002},
        {"ScriptCode count 68", scriptTooLong, 91, 121002},
        {"ASCII count past the tag", asciiPastTag, 95, 121002},
        {"Unicode count past the tag", unicodePastTag, 100, 121002},
        // Without a size the data present bounds the counts.
        {"ASCII count past the data", asciiPastTag, 0, 37},
        {"Unicode count past the data", unicodePastTag, 0, 37},
        {"wrong type", ByteBuilder().Head("mluc").Zeros(83), 91, 121001},
        {"truncated", ByteBuilder().Head("desc").U32(1), 0, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_QV_CODE(ReadAs<qvICCTextDescriptionTag>(c.bytes, c.size), c.code);
    }
}

TEST(qvICCTextDescriptionTag, LanguageRules) {
    qvICCTextDescriptionTagPtr tag = qvICCTextDescriptionTag::Create();
    // English counts as present from the start, and language 0 does not match anything in a new
    // tag.
    EXPECT_TRUE(tag->HasString(qvICCLanguageEnglish));
    EXPECT_FALSE(tag->HasString(0));
    EXPECT_FALSE(tag->HasString(kFrench));
    // Only the Unicode description counts as a localized string, so the ASCII text set next does
    // not add to this number.
    EXPECT_EQ(tag->GetLocalizedStringCount(), 0u);

    tag->SetString("ascii");
    // A call with a language other than English fills the Unicode description and leaves the ASCII
    // text alone.
    tag->SetString(kFrench, kFrance, "fran\xC3\xA7" "ais");
    EXPECT_EQ(tag->GetString(), "ascii");
    EXPECT_EQ(tag->GetString(kFrench), "fran\xC3\xA7" "ais");
    EXPECT_EQ(tag->GetString(qvICCLanguageEnglish), "ascii");
    EXPECT_EQ(tag->GetString(kGerman), "");
    // The country is not kept: the text was set for France, is found with country 0, and is
    // reported with country 0 below.
    EXPECT_TRUE(tag->HasString(kFrench, 0));

    // country starts at 1 so that the 0 expected below proves it was written.
    uint16_t language = 0, country = 1;
    std::string text;
    tag->GetLocalizedString(0, language, country, text);
    EXPECT_EQ(language, kFrench);
    EXPECT_EQ(country, 0);
    EXPECT_EQ(text, "fran\xC3\xA7" "ais");
    EXPECT_QV_CODE(tag->GetLocalizedString(1, language, country, text), 29);

    // An English Unicode description is preferred for "en".
    tag->SetString(qvICCLanguageEnglish, 0, "unicode");
    EXPECT_EQ(tag->GetString(qvICCLanguageEnglish), "unicode");
    // Emptying the ASCII text makes the plain getter fall back to the English Unicode description.
    tag->SetString("");
    EXPECT_EQ(tag->GetString(), "unicode");

    tag->RemoveString(qvICCLanguageEnglish, 0);
    EXPECT_EQ(tag->GetLocalizedStringCount(), 0u);
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte, so the text is
    // refused.
    EXPECT_QV_CODE(tag->SetString(kFrench, 0, "\xC3\x28"), 27);
}

// ------------------------------------------------------------ 'mluc'

TEST(qvICCMultiLocalizedUnicodeTag, EmptyTagIs16Bytes) {
    // The record size of 12 is written even when no records follow.
    const Bytes empty = ByteBuilder().Head("mluc").U32(0).U32(12);
    EXPECT_EQ(TagBytesOf(*qvICCMultiLocalizedUnicodeTag::Create()), empty);
    ExpectRoundTrip<qvICCMultiLocalizedUnicodeTag>(empty);
}

TEST(qvICCMultiLocalizedUnicodeTag, SharedTextsAreWrittenOnce) {
    qvICCMultiLocalizedUnicodeTagPtr tag = qvICCMultiLocalizedUnicodeTag::Create();
    tag->SetString(qvICCLanguageEnglish, qvICCCountryUS, "AB");
    tag->SetString(kFrench, kFrance, "C");
    tag->SetString(kGerman, 0, "AB");
    // Three records end at 16 + 3 * 12 = 52, where "AB" starts; "C" follows at 56. The German
    // record points back to 52, so the element ends at 58 instead of 62.
    const Bytes expected = ByteBuilder()
                               .Head("mluc").U32(3).U32(12)
                               .U16(qvICCLanguageEnglish).U16(qvICCCountryUS).U32(4).U32(52)
                               .U16(kFrench).U16(kFrance).U32(2).U32(56)
                               .U16(kGerman).U16(0).U32(4).U32(52)
                               .U16('A').U16('B').U16('C');
    EXPECT_EQ(TagBytesOf(*tag), expected);
    ExpectRoundTrip<qvICCMultiLocalizedUnicodeTag>(expected);
}

TEST(qvICCMultiLocalizedUnicodeTag, RecordSizeIsTheStride) {
    // Records of 16 bytes put the second one at 32 and the texts at 48. A reader that stepped by
    // 12 would take the four padding bytes for the start of the second record.
    const Bytes tag = ByteBuilder()
                          .Head("mluc").U32(2).U32(16)
                          .U16(kFrench).U16(kFrance).U32(2).U32(48).Zeros(4)
                          .U16(kGerman).U16(0).U32(3).U32(50).Zeros(4)
                          .U16('x').U16('y').U8(0);
    auto read = ReadAs<qvICCMultiLocalizedUnicodeTag>(tag);
    EXPECT_EQ(read->GetString(kFrench), "x");
    EXPECT_EQ(read->GetString(kGerman), "y");  // the odd last byte is not read
}

TEST(qvICCMultiLocalizedUnicodeTag, ReaderEndsAfterTheFurthestString) {
    // The last record's string lies before the first record's: the reader
    // ends after the furthest byte read, where whatever follows the tag starts.
    const Bytes tag = ByteBuilder()
                          .Head("mluc").U32(2).U32(12)
                          .U16(kFrench).U16(kFrance).U32(2).U32(42)
                          .U16(kGerman).U16(0).U32(2).U32(40)
                          .U16('x').U16('y');
    qvICCReaderPtr reader = TagReaderOver(tag);
    qvICCMultiLocalizedUnicodeTag read;
    read.Read(reader, 0);
    EXPECT_EQ(read.GetString(kFrench), "y");
    EXPECT_EQ(read.GetString(kGerman), "x");
    // The text for French ends at 44 but is read first; stopping after the last record's text
    // would leave the reader at 42.
    EXPECT_EQ(reader->GetStream()->GetPosition(), 44u);
}

TEST(qvICCMultiLocalizedUnicodeTag, LanguageAndCountryLookup) {
    qvICCMultiLocalizedUnicodeTagPtr tag = qvICCMultiLocalizedUnicodeTag::Create();
    tag->SetString(kFrench, kFrance, "France");
    tag->SetString(kFrench, 0x4341, "Canada");
    // Without a language the text goes where the plain getter finds it, even though two French
    // texts were stored before.
    tag->SetString("US");
    EXPECT_EQ(tag->GetString(), "US");
    EXPECT_EQ(tag->GetString(kFrench, 0x4341), "Canada");
    EXPECT_EQ(tag->GetString(kFrench, 0x4245), "France");  // first of the language
    EXPECT_EQ(tag->GetString(kGerman, 0), "");
    EXPECT_TRUE(tag->HasString(kFrench));
    // HasString wants the exact pair when a country is given, while GetString above falls back to
    // the first text of the language.
    EXPECT_FALSE(tag->HasString(kFrench, 0x4245));

    // Setting a pair again moves it to the end with the new text.
    tag->SetString(kFrench, kFrance, "Francia");
    uint16_t language, country;
    std::string text;
    // The order is now Canada, US, France, so the new text has index 2. Index 3 fails, which shows
    // that the old entry was replaced and not kept beside it.
    tag->GetLocalizedString(2, language, country, text);
    EXPECT_EQ(language, kFrench);
    EXPECT_EQ(country, kFrance);
    EXPECT_EQ(text, "Francia");
    EXPECT_QV_CODE(tag->GetLocalizedString(3, language, country, text), 29);
    EXPECT_QV_CODE(tag->SetScriptCodeString(0, ""), 23);

    qvICCTagPtr clone = tag->Clone();
    // Emptying the original must not reach the clone, which keeps its three strings.
    tag->RemoveAllStrings();
    EXPECT_EQ(qvCountedPointerCast<qvICCStringTag>(clone)->GetLocalizedStringCount(), 3u);
}

TEST(qvICCMultiLocalizedUnicodeTag, MalformedData) {
    struct Case {
        const char* name;
        Bytes bytes;
        // 0 means that the size is not given. For the huge count, 16 + 12 * 0xFFFFFFFF would wrap
        // to 4 in 32 bits and seem to fit into 40, so the product must not be formed that way. A
        // record size of 0 makes any count seem to fit and is refused by itself.
        uint32_t size;
        int32_t code;
    } cases[] = {
        {"size 15", ByteBuilder().Head("mluc").U32(0).U32(12), 15, 121002},
        {"string past the tag",
         ByteBuilder().Head("mluc").U32(1).U32(12).U16(1).U16(2).U32(4).U32(28).U16('a').U16('b'), 31, 121002},
        {"huge count", ByteBuilder().Head("mluc").U32(0xFFFFFFFF).U32(12).Zeros(12), 40, 121002},
        {"huge count, size not given", ByteBuilder().Head("mluc").U32(0xFFFFFFFF).U32(12).Zeros(12), 0, 37},
        {"records overlap", ByteBuilder().Head("mluc").U32(1000).U32(0).Zeros(12), 28, 121002},
        {"string past the data",
         ByteBuilder().Head("mluc").U32(1).U32(12).U16(1).U16(2).U32(0x7FFFFFF0).U32(28), 0, 37},
        {"wrong type", ByteBuilder().Head("desc").U32(0).U32(12), 16, 121001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_QV_CODE(ReadAs<qvICCMultiLocalizedUnicodeTag>(c.bytes, c.size), c.code);
    }
}

TEST(qvICCMultiLocalizedUnicodeTag, OverlappingStringsCannotMultiplyMemory) {
    // 4000 records that all point at one long string: a small tag that would
    // hold 4000 copies of it is refused.
    ByteBuilder b;
    const uint32_t count = 4000;
    // The records end at 16 + 48000 = 48016 and the whole tag has 88016 bytes, yet separate copies
    // would take 4000 * 40000 = 160 million bytes.
    const uint32_t textOffset = 16 + 12 * count;
    const uint32_t textBytes = 40000;
    b.Head("mluc").U32(count).U32(12);
    // Each record is valid alone, and shared texts are legal, so only a limit on the sum of the
    // lengths can refuse this tag.
    for (uint32_t i = 0; i < count; ++i) b.U16(1).U16(2).U32(textBytes).U32(textOffset);
    b.Zeros(textBytes);
    EXPECT_QV_CODE(ReadAs<qvICCMultiLocalizedUnicodeTag>(b), 121002);
}
