// The printer maker's named-colour exception tag: layout, round trip, bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ICC/qvPellixNamedColorExceptionTag.h"
#include "ICCTestUtil.h"
#include "Utilities/qvException.h"

namespace {

void PutName(Bytes& b, const std::string& name) {
    // The field is zero-padded to 32 bytes. A name of 32 characters leaves no terminator, and a
    // longer one is cut.
    for (size_t i = 0; i < 32; ++i) b.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

void PutZeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }

Bytes Header(uint32_t entries, uint32_t n) {
    // The signature part, the two counts and 32 zero bytes give the fixed 48 bytes in front of the
    // first entry.
    Bytes b = TagStart("P-EX");
    Put32(b, entries);
    Put32(b, n);
    PutZeros(b, 32);
    return b;
}

// An entry's fixed part with values base, base + 1, ...
void PutEntry(Bytes& b, const std::string& name, uint32_t overrides, uint32_t flags, uint32_t n,
              uint16_t base) {
    // An entry takes 32 + 4 + 4 + 4n + 16 bytes, which is 72 for n = 4. Its overrides are not
    // included and must be appended right after it, before the next entry.
    PutName(b, name);
    Put32(b, overrides);
    Put32(b, flags);
    // Two lists of n values stand back to back: GetEntry returns the first n as off and the next n
    // as over.
    for (uint32_t i = 0; i < 2 * n; ++i) Put16(b, static_cast<uint16_t>(base + i));
    PutZeros(b, 16);
}

void PutOverride(Bytes& b, const std::string& id, uint32_t n, uint16_t base, uint8_t flags) {
    // The identifier has its length in front and no terminator, so an override takes 4 + length +
    // 2n + 1 bytes.
    Put32(b, static_cast<uint32_t>(id.size()));
    b.insert(b.end(), id.begin(), id.end());
    for (uint32_t i = 0; i < n; ++i) Put16(b, static_cast<uint16_t>(base + i));
    b.push_back(flags);
}

const std::string kLongId = "0123456789abcdef0123456789ABCDEF";  // 32 bytes

// Two named colours with N = 4: one plain, one with two profile overrides.
Bytes SampleTag() {
    Bytes b = Header(2, 4);
    PutEntry(b, "Cyan", 0, 0x25, 4, 100);
    // Starting at 65528, the eight values end exactly at 65535, so the top of the 16-bit range is
    // covered without a wrap.
    PutEntry(b, "Spot 123", 2, 0x0F, 4, 65528);
    PutOverride(b, kLongId, 4, 7, 0x81);
    PutOverride(b, "short", 4, 9, 0x00);
    return b;
}

qvPellixNamedColorExceptionTag ReadTag(const Bytes& bytes) {
    qvPellixNamedColorExceptionTag tag;
    tag.Read(ReaderOver(bytes), static_cast<uint32_t>(bytes.size()));
    return tag;
}

TEST(qvPellixTag, ReadsEntriesAndWritesThemBackUnchanged) {
    const Bytes bytes = SampleTag();
    // The parts are header, plain entry, entry with its long override, and short override: 48 + 72
    // + 117 + 18 = 255 bytes.
    ASSERT_EQ(bytes.size(), 48u + 72u + (72u + 4 + 32 + 8 + 1) + (4 + 5 + 8 + 1));
    const qvPellixNamedColorExceptionTag tag = ReadTag(bytes);
    EXPECT_EQ(tag.GetEntryCount(), 2u);
    EXPECT_EQ(tag.GetDeviceCoordinateCount(), 4u);
    EXPECT_EQ(WriteTag(tag), bytes);
    // Comparing the clone's written bytes covers the nested override lists too, without a check
    // per field.
    EXPECT_EQ(WriteTag(*qvCountedPointerCast<qvPellixNamedColorExceptionTag>(tag.Clone())), bytes);

    // The outputs start with recognisable values: an index past the end must return false and
    // leave them as they are.
    std::string name = "untouched";
    uint32_t flags = 99;
    std::vector<uint16_t> off{1}, over{1};
    std::vector<std::string> ids{"old"};
    std::vector<std::vector<uint16_t>> values{{1}};
    std::vector<uint8_t> profileFlags{1};
    EXPECT_FALSE(tag.GetEntry(2, name, flags, off, over, ids, values, profileFlags));
    EXPECT_EQ(name, "untouched");
    EXPECT_EQ(ids, std::vector<std::string>{"old"});

    ASSERT_TRUE(tag.GetEntry(1, name, flags, off, over, ids, values, profileFlags));
    EXPECT_EQ(name, "Spot 123");
    EXPECT_EQ(flags, 0x0Fu);
    EXPECT_EQ(off, (std::vector<uint16_t>{65528, 65529, 65530, 65531}));
    EXPECT_EQ(over, (std::vector<uint16_t>{65532, 65533, 65534, 65535}));
    EXPECT_EQ(ids, (std::vector<std::string>{kLongId, "short"}));
    EXPECT_EQ(values, (std::vector<std::vector<uint16_t>>{{7, 8, 9, 10}, {9, 10, 11, 12}}));
    EXPECT_EQ(profileFlags, (std::vector<uint8_t>{0x81, 0x00}));

    // Entry 0 is read after entry 1 into the same variables, so the empty lists prove that
    // GetEntry replaces old contents instead of appending.
    ASSERT_TRUE(tag.GetEntry(0, name, flags, off, over, ids, values, profileFlags));
    EXPECT_EQ(name, "Cyan");
    EXPECT_EQ(flags, 0x25u);
    EXPECT_TRUE(ids.empty() && values.empty() && profileFlags.empty());
}

TEST(qvPellixTag, EmptyTagAndNameField) {
    // N is kept and written back even if there are no entries that use it.
    const Bytes empty = Header(0, 7);
    const qvPellixNamedColorExceptionTag none = ReadTag(empty);
    EXPECT_EQ(none.GetEntryCount(), 0u);
    EXPECT_EQ(none.GetDeviceCoordinateCount(), 7u);
    EXPECT_EQ(WriteTag(none), empty);

    Bytes longName = Header(1, 1);
    PutEntry(longName, std::string(32, 'A'), 0, 0, 1, 0);
    const qvPellixNamedColorExceptionTag tag = ReadTag(longName);
    // All 32 bytes of the field are filled, yet 31 characters come back: the last byte is never
    // part of the name.
    EXPECT_EQ(tag.m_vEntries[0].m_strColorantNameRoot, std::string(31, 'A'));
}

TEST(qvPellixTag, DefaultFactoryCreatesIt) {
    const qvICCTagFactoryPtr& factory = qvICCDefaultTagFactory::GetInstance();
    EXPECT_TRUE(factory->IsSupported(qvICCSignature("P-EX")));
    qvICCTagPtr tag = factory->Create(qvICCSignature("P-EX"));
    ASSERT_FALSE(tag.IsEmpty());
    EXPECT_EQ(tag->GetTypeSignature(), qvICCSignature("P-EX"));
    EXPECT_NE(qvCountedPointerCast<qvPellixNamedColorExceptionTag>(tag).Get(), nullptr);
}

TEST(qvPellixTag, BadDataRaisesEngineExceptions) {
    auto truncated = [] {
        Bytes b = SampleTag();
        // The three bytes cut off are the last override's flag byte and its final value, so
        // reading fails only at the very end.
        b.resize(b.size() - 3);
        return b;
    };
    auto withCounts = [](uint32_t entries, uint32_t n) {
        Bytes b = Header(entries, n);
        // The header claims n, but the entry is built with one value per list when n is large,
        // which keeps the test data small.
        PutEntry(b, "X", 0, 0, n < 8 ? n : 1, 0);
        return b;
    };
    // The claimed count and identifier length are followed by just 16 zero bytes, so a reader that
    // trusted them would run past the data.
    auto overrides = [](uint32_t count, uint32_t idLength) {
        Bytes b = Header(1, 2);
        PutEntry(b, "X", count, 0, 2, 0);
        Put32(b, idLength);
        PutZeros(b, 16);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t size;  // 0: the byte count
        int32_t code;
    };
    const Case cases[] = {
        {"size 47", Header(0, 1), 47, 121002},
        {"other signature", [] { Bytes b = Header(0, 1); b[0] = 'Q'; return b; }(), 0, 121001},
        {"truncated", truncated(), 0, 37},
        {"huge entry count", withCounts(0xFFFFFFFFu, 4), 0, 37},
        {"huge N", withCounts(1, 0xFFFFFFFFu), 0, 37},
        {"N = 0", withCounts(1, 0), 0, 121002},
        {"huge override count", overrides(0xFFFFFFFFu, 4), 0, 37},
        {"huge identifier", overrides(1, 0xFFFFFFF0u), 0, 37},
        {"L = 0", overrides(1, 0), 0, 121002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvPellixNamedColorExceptionTag tag;
        try {
            // Apart from the first case, the size passed is the real byte count.
            tag.Read(ReaderOver(c.bytes), c.size ? c.size : static_cast<uint32_t>(c.bytes.size()));
            // Without this line a Read that accepts the bad data would let the case pass
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const qvException& e) {
            EXPECT_EQ(e.GetCode(), c.code);
        }
    }
    qvPellixNamedColorExceptionTag tag;
    EXPECT_THROW(tag.Read(qvICCReaderPtr(), 100), qvArgumentNullException);
    EXPECT_THROW(tag.Write(qvICCWriterPtr()), qvArgumentNullException);
}

TEST(qvPellixTag, WriteRefusesWhatCannotBeReadBack) {
    const qvPellixNamedColorExceptionTag good = ReadTag(SampleTag());
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(qvPellixNamedColorExceptionTag&);
    };
    const Case cases[] = {
        {"N = 0", [](qvPellixNamedColorExceptionTag& t) { t.m_uDeviceCoordinateCount = 0; }},
        {"short list",
         [](qvPellixNamedColorExceptionTag& t) { t.m_vEntries[0].m_vColorOverrideDeviceCoords.pop_back(); }},
        {"empty identifier",
         [](qvPellixNamedColorExceptionTag& t) { t.m_vEntries[1].m_vProfileOverrides[1].m_vProfileID.clear(); }},
        {"override list",
         [](qvPellixNamedColorExceptionTag& t) { t.m_vEntries[1].m_vProfileOverrides[0].m_vDeviceCoords.push_back(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case spoils its own copy, so one defect cannot hide behind the one before.
        qvPellixNamedColorExceptionTag tag = good;
        c.spoil(tag);
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        EXPECT_THROW(tag.Write(qvICCWriterPtr(new qvICCWriter(stream))), qvICCTagDataException);
        // Nothing may reach the stream before the tag has been checked as a whole: even a defect
        // in the last override must leave it empty.
        EXPECT_EQ(stream->GetLength(), 0u);
    }
}

}  // namespace
