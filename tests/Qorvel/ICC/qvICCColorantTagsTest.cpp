/*
 * Checks how the colorant order and colorant table tags are read from bytes and written back.
 * ByteBuilder assembles the tag bytes, ReadAs parses them with a stated tag size, and TagBytesOf
 * writes the tag again for a byte-for-byte comparison. Failures are compared by numeric code,
 * which tells a bad size from a wrong signature and from data that end too early.
 */
#include "ICC/qvICCColorantTags.h"

#include "qvICCTagBytes.h"

namespace {

Bytes ColorantOrder(uint32_t count, std::initializer_list<uint8_t> numbers) {
    ByteBuilder b;
    b.Head("clro").U32(count);
    for (uint8_t n : numbers) b.U8(n);
    return b;
}

// One table entry takes 38 bytes: a 32-byte name field filled up with zeros, then three 16-bit
// coordinates. The name may have at most 32 bytes, because 32 - name.size() is unsigned and would
// wrap for a longer one.
Bytes Entry(const std::string& name, uint16_t v0, uint16_t v1, uint16_t v2) {
    return ByteBuilder().Text(name).Zeros(32 - name.size()).U16(v0).U16(v1).U16(v2);
}

}  // namespace

TEST(qvICCColorantOrderTag, SizeMustHoldTheCount) {
    const Bytes tag = ColorantOrder(3, {2, 0, 1});
    auto read = ReadAs<qvICCColorantOrderTag>(tag, 15);
    EXPECT_EQ(read->GetOrder(), (std::vector<uint8_t>{2, 0, 1}));
    EXPECT_EQ(TagBytesOf(*read), tag);

    Bytes padded = tag;
    padded.push_back(0);
    // A spare byte after the 12 + 3 bytes in use is accepted and ignored, while a size of 14
    // cannot hold three numbers and is refused.
    EXPECT_EQ(ReadAs<qvICCColorantOrderTag>(padded, 16)->GetOrder().size(), 3u);
    EXPECT_QV_CODE(ReadAs<qvICCColorantOrderTag>(tag, 14), 121002);
}

TEST(qvICCColorantTags, EmptyListsAreTwelveBytes) {
    ExpectRoundTrip<qvICCColorantOrderTag>(ColorantOrder(0, {}));
    ExpectRoundTrip<qvICCColorantTableTag>(ByteBuilder().Head("clrt").U32(0));
}

TEST(qvICCColorantTableTag, ReadsAndWritesEntries) {
    const Bytes tag = ByteBuilder()
                          .Head("clrt")
                          .U32(2)
                          .Raw(Entry("Cyan", 32768, 32896, 32896))
                          .Raw(Entry("", 1, 2, 3));
    ASSERT_EQ(tag.size(), 88u);
    auto read = ReadAs<qvICCColorantTableTag>(tag);
    ASSERT_EQ(read->GetCount(), 2u);
    EXPECT_EQ(read->GetEntry(0).GetName(), "Cyan");
    EXPECT_EQ(read->GetEntry(0).GetPCSCoordinate(), qvICCPCSCoordinate(32768, 32896, 32896));
    EXPECT_EQ(read->GetEntry(1).GetName(), "");
    EXPECT_EQ(TagBytesOf(*read), tag);
    EXPECT_QV_CODE(read->GetEntry(2), 29);
}

TEST(qvICCColorantTableTag, MalformedData) {
    const Bytes two = ByteBuilder().Head("clrt").U32(2).Raw(Entry("A", 0, 0, 0)).Raw(Entry("B", 0, 0, 0));
    // The wrapping count is 113025456. Times 38 it is 2^32 + 32, so a 32-bit product would be 32
    // and seem to fit in 100 bytes. In the last case the size of 50 does match one entry (12 +
    // 38), so the failure comes from having only 22 bytes of data.
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t size;
        int32_t code;
    } cases[] = {
        {"one byte short", two, 87, 121002},
        {"size 0", two, 0, 121002},
        {"size below the head", two, 11, 121002},
        // A huge count is refused from the size alone, before anything is set aside.
        {"huge count", ByteBuilder().Head("clrt").U32(0x7FFFFFFF).Zeros(88), 100, 121002},
        {"count times entry size wraps 32 bits", ByteBuilder().Head("clrt").U32(0x6BCA1B0).Zeros(88), 100, 121002},
        {"wrong type", ByteBuilder().Head("clro").U32(0), 12, 121001},
        {"data ends before the size", ByteBuilder().Head("clrt").U32(1).Zeros(10), 50, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_QV_CODE(ReadAs<qvICCColorantTableTag>(c.bytes, c.size), c.code);
    }
    EXPECT_QV_CODE(qvICCColorantTableTag().Read(qvICCReaderPtr(), 12), 28);
}

TEST(qvICCColorantTableEntry, NameField) {
    // The last of the 32 bytes is not taken as a letter, so a full field gives a name of 31.
    struct Case {
        const char* name;
        Bytes field;
        std::string expected;
    } cases[] = {
        {"terminated", ByteBuilder().Text("Cyan").Zeros(28), "Cyan"},
        {"32 letters keep 31", ByteBuilder().Text(std::string(32, 'x')), std::string(31, 'x')},
        {"stops at the first zero", ByteBuilder().Text("Cy").U8(0).Text("an").Zeros(27), "Cy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvICCColorantTableEntry entry;
        entry.Read(TagReaderOver(ByteBuilder().Raw(c.field).U16(1).U16(2).U16(3)));
        EXPECT_EQ(entry.GetName(), c.expected);
    }
}

TEST(qvICCColorantTableEntry, SetNameRefusesThirtyTwoBytes) {
    qvICCColorantTableEntry entry;
    entry.SetName(std::string(31, 'a'));
    // 31 letters leave room for a closing zero in the 32-byte field. The refused call must leave
    // the earlier name in place.
    EXPECT_QV_CODE(entry.SetName(std::string(32, 'b')), 27);
    EXPECT_EQ(entry.GetName(), std::string(31, 'a'));
}

TEST(qvICCColorantTableTag, CreateAddWriteGolden) {
    qvICCColorantTableTagPtr tag = qvICCColorantTableTag::Create();
    qvICCColorantTableEntry entry;
    entry.SetName("Cyan");
    entry.SetPCSCoordinate(qvICCPCSCoordinate(32768, 32896, 32896));
    tag->AddEntry(entry);
    const Bytes expected = ByteBuilder().Head("clrt").U32(1).Text("Cyan").Zeros(28)
                               .U8(0x80).U8(0x00).U8(0x80).U8(0x80).U8(0x80).U8(0x80);
    EXPECT_EQ(TagBytesOf(*tag), expected);

    // The source is renamed after cloning, so the clone keeps the old bytes only if it has entries
    // of its own.
    qvICCTagPtr clone = tag->Clone();
    tag->GetEntry(0).SetName("Magenta");
    EXPECT_EQ(TagBytesOf(*clone), expected);
}
