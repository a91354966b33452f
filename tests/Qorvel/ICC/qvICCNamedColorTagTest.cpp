/*
 * Feeds hand-built 'ncl2' bytes to qvICCNamedColorTag and compares the fields read, the bytes
 * written back and the error codes. Colour records go into a builder that puts the 84-byte head in
 * front of them, so a test can state counts that disagree with the records it supplies.
 * Well-formed tags must come back byte for byte; a prefix that fills its whole field is the
 * exception.
 */
#include "ICC/qvICCNamedColorTag.h"

#include "qvICCTagBytes.h"

namespace {

// The prefix padding is clamped, so a 32-character prefix fills its field without a terminating
// zero. The suffix padding is not: more than 32 characters would wrap the unsigned subtraction.
Bytes NamedColors(uint32_t colorCount, uint32_t deviceCount, const Bytes& records,
                  const std::string& prefix = "P", const std::string& suffix = "") {
    return ByteBuilder()
        .Head("ncl2").U32(0x12345678).U32(colorCount).U32(deviceCount)
        .Text(prefix).Zeros(32 - std::min<size_t>(prefix.size(), 32))
        .Text(suffix).Zeros(32 - suffix.size())
        .Raw(records);
}

// A record takes 32 + 6 bytes plus 2 for each device value: 44 bytes for three values, 38 for
// none. The name may have at most 32 characters.
Bytes Record(const std::string& name, std::initializer_list<uint16_t> device) {
    ByteBuilder b;
    b.Text(name).Zeros(32 - name.size()).U16(100).U16(200).U16(300);
    for (uint16_t v : device) b.U16(v);
    return b;
}

}  // namespace

TEST(qvICCNamedColorTag, ReadsAndWritesColours) {
    const Bytes tag = NamedColors(
        2, 3, ByteBuilder().Raw(Record("Red", {1, 2, 3})).Raw(Record("", {4, 5, 6})), "PMS ", " C");
    ASSERT_EQ(tag.size(), 84u + 2 * 44);
    auto read = ReadAs<qvICCNamedColorTag>(tag);
    EXPECT_EQ(read->GetVendorFlags(), 0x12345678u);
    EXPECT_EQ(read->GetDeviceCoordinateCount(), 3u);
    EXPECT_EQ(read->GetPrefix(), "PMS ");
    EXPECT_EQ(read->GetSuffix(), " C");
    ASSERT_EQ(read->GetColorCount(), 2u);
    std::string name;
    qvICCPCSCoordinate pcs;
    std::vector<uint16_t> device;
    read->GetColors()[0].GetValues(name, pcs, device);
    EXPECT_EQ(name, "Red");
    EXPECT_EQ(pcs, qvICCPCSCoordinate(100, 200, 300));
    EXPECT_EQ(device, (std::vector<uint16_t>{1, 2, 3}));
    read->GetColors()[1].GetValues(name, pcs, device);
    EXPECT_EQ(name, "");
    EXPECT_EQ(TagBytesOf(*read), tag);
    EXPECT_EQ(TagBytesOf(*read->Clone()), tag);
}

TEST(qvICCNamedColorTag, EdgeForms) {
    ExpectRoundTrip<qvICCNamedColorTag>(NamedColors(0, 3, {}));
    ExpectRoundTrip<qvICCNamedColorTag>(NamedColors(1, 0, Record("x", {})));

    // With no terminator in the field, 31 characters are kept and the last byte is written as
    // zero, so this input does not round-trip.
    auto longPrefix = ReadAs<qvICCNamedColorTag>(NamedColors(0, 0, {}, std::string(32, 'p')));
    EXPECT_EQ(longPrefix->GetPrefix(), std::string(31, 'p'));
    EXPECT_EQ(TagBytesOf(*longPrefix), NamedColors(0, 0, {}, std::string(31, 'p')));
}

TEST(qvICCNamedColorTag, MalformedData) {
    const Bytes two = NamedColors(2, 3, ByteBuilder().Raw(Record("a", {1, 2, 3})).Raw(Record("b", {4, 5, 6})));
    // The 84-byte head and two 44-byte records make 172 bytes, so size 171 is one short. For
    // 0x80000000 device values, 2 * count is 0 in 32 bits and the record would seem to need only
    // 38 bytes. Size 84 + 2038 agrees with 1000 device values, so that case fails later, when the
    // data runs out: 37 instead of 121002.
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t size;
        int32_t code;
    } cases[] = {
        {"record does not fit", two, 171, 121002},
        {"size below the head", two, 83, 121002},
        {"size 0", two, 0, 121002},
        // Products that wrap even 64 bits are refused.
        {"huge counts", NamedColors(0xFFFFFFFF, 0xFFFFFFFF, {}), 84 + 4000, 121002},
        {"huge device count", NamedColors(1, 0x80000000, Record("a", {})), 200, 121002},
        {"data shorter than the size", NamedColors(1, 1000, Record("a", {})), 84 + 2038, 37},
        {"wrong type", ByteBuilder().Head("clrt").Zeros(76), 84, 121001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_QV_CODE(ReadAs<qvICCNamedColorTag>(c.bytes, c.size), c.code);
    }
}
