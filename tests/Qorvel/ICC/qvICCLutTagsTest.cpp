/*
 * Checks the older lookup tags with the signatures 'mft1' (8-bit) and 'mft2' (16-bit). Both have a
 * fixed order: head, matrix, input tables, CLUT, output tables, with no offsets, so the channel,
 * grid and entry counts determine the size exactly. The tests compare written tags with hand-built
 * bytes and feed in counts that do not fit the size. They also check that the setters refuse
 * curves and tables which this layout could not hold.
 */
#include "ICC/qvICCLutTags.h"

#include "qvICCTagBytes.h"

namespace {

// The head of a lut8/lut16 tag with an identity matrix.
ByteBuilder LutHead(const char (&type)[5], uint8_t inputs, uint8_t outputs, uint8_t grid) {
    // 48 bytes: 8 for the type, three counts and a zero byte, then nine matrix numbers. A lut16
    // tag adds two 16-bit entry counts, which the tests append themselves.
    ByteBuilder b;
    b.Head(type).U8(inputs).U8(outputs).U8(grid).U8(0);
    for (int i = 0; i < 9; ++i) b.U32(i % 4 == 0 ? 0x10000 : 0);
    return b;
}

}  // namespace

TEST(qvICCLutTags, SizesFollowTheCounts) {
    const Bytes lut8 = TagBytesOf(*qvICCLut8Tag::Create(3, 3, 17));
    const Bytes lut16 = TagBytesOf(*qvICCLut16Tag::Create(3, 3, 17, 256, 256));
    // lut8 takes 48 + 3 * 256 + 4913 * 3 + 3 * 256 = 16323 bytes. lut16 takes 52 plus twice the
    // same 16275 values, 32602. One byte less is refused, and extra bytes at the end are ignored.
    EXPECT_EQ(lut8.size(), 16323u);
    EXPECT_EQ(lut16.size(), 32602u);

    ReadAs<qvICCLut8Tag>(lut8, 16323);
    EXPECT_QV_CODE(ReadAs<qvICCLut8Tag>(lut8, 16322), 121002);
    Bytes longer = lut16;
    longer.resize(lut16.size() + 5);
    EXPECT_EQ(ReadAs<qvICCLut16Tag>(longer)->GetNumOutputs(), 3);
    EXPECT_QV_CODE(ReadAs<qvICCLut16Tag>(lut16, 32601), 121002);
}

TEST(qvICCLutTags, CreateGivesZeroTablesAndIdentityMatrix) {
    // Two inputs, one output, 3 grid points, then 4 entries in each input table and 5 in each
    // output table.
    qvICCLut16TagPtr tag = qvICCLut16Tag::Create(2, 1, 3, 4, 5);
    auto input = qvCountedPointerCast<const qvICCCurveTag>(
        static_cast<const qvICCLut16Tag&>(*tag).GetInputCurve(1));
    ASSERT_FALSE(input.IsEmpty());
    EXPECT_EQ(input->GetPoints(), std::vector<double>(4, 0.0));
    EXPECT_EQ(qvCountedPointerCast<qvICCCurveTag>(tag->GetOutputCurve(0))->GetPointCount(), 5u);
    EXPECT_TRUE(tag->GetMatrix().IsIdentity());
    EXPECT_EQ(tag->GetCLUT()->GetPrecision(), 2);
    EXPECT_TRUE(tag->HasInputCurves() && tag->HasOutputCurves() && tag->HasCLUT() && tag->HasMatrix());
    EXPECT_FALSE(tag->HasMCurves());
    // M curves have no place in these tags, so getting and setting them both fail, even with a
    // valid index.
    EXPECT_QV_CODE(tag->GetMCurve(0), 23);
    EXPECT_QV_CODE(tag->SetMCurve(0, qvICCCurveTag::Create()), 23);
    EXPECT_QV_CODE(tag->GetInputCurve(2), 29);
    EXPECT_QV_CODE(qvICCLut8Tag::Create(0, 3, 17), 29);
    EXPECT_QV_CODE(qvICCLut8Tag::Create(3, 3, 0), 29);
}

TEST(qvICCLutTags, TablesReadAndWriteExactly) {
    ByteBuilder lut8 = LutHead("mft1", 1, 1, 2);
    for (int i = 0; i < 256; ++i) lut8.U8(static_cast<uint8_t>(i));
    lut8.U8(0).U8(255);
    // The output table runs backwards, so swapping input and output tables would show in the
    // bytes.
    for (int i = 0; i < 256; ++i) lut8.U8(static_cast<uint8_t>(255 - i));
    auto read8 = ReadAs<qvICCLut8Tag>(lut8);
    auto curve = qvCountedPointerCast<qvICCCurveTag>(read8->GetInputCurve(0));
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(curve->GetPoint(i), i / 255.0);
    EXPECT_EQ(TagBytesOf(*read8), lut8.bytes);

    ByteBuilder lut16 = LutHead("mft2", 1, 2, 2);
    // Three entries per input table and two per output table. The CLUT between them has 2 grid
    // points * 2 outputs = 4 values, and the two output tables share the last four numbers.
    lut16.U16(3).U16(2);
    lut16.U16(0).U16(0x1234).U16(0xFFFF);
    for (int i = 0; i < 4; ++i) lut16.U16(static_cast<uint16_t>(i * 1000));
    lut16.U16(7).U16(8).U16(9).U16(10);
    auto read16 = ReadAs<qvICCLut16Tag>(lut16);
    EXPECT_EQ(qvCountedPointerCast<qvICCCurveTag>(read16->GetInputCurve(0))->GetPoint(1), 0x1234 / 65535.0);
    EXPECT_EQ(TagBytesOf(*read16), lut16.bytes);
    EXPECT_EQ(TagBytesOf(*read16->Clone()), lut16.bytes);
}

TEST(qvICCLutTags, EmptyTablesOfLut16) {
    ByteBuilder b = LutHead("mft2", 1, 1, 1);
    // No input entries and two output entries: 0x8000 is the single CLUT value and must not be
    // taken for a table entry.
    b.U16(0).U16(2).U16(0x8000).U16(0xFFFF).U16(0x0102);
    auto tag = ReadAs<qvICCLut16Tag>(b);
    EXPECT_EQ(qvCountedPointerCast<qvICCCurveTag>(tag->GetInputCurve(0))->GetPointCount(), 0u);
    EXPECT_EQ(TagBytesOf(*tag), b.bytes);
}

TEST(qvICCLutTags, MalformedData) {
    const Bytes lut8 = TagBytesOf(*qvICCLut8Tag::Create(1, 1, 2));
    // The signature is checked before the size, and the channel and grid counts before the size
    // they imply: 17 outputs would need far more than 600 bytes but fail with 29. The huge tables
    // would take 4194324 bytes against a stated 100000.
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t size;
        int32_t code;
        bool lut16;
    } cases[] = {
        {"lut8 size 47", lut8, 47, 121002, false},
        {"lut16 size 51", TagBytesOf(*qvICCLut16Tag::Create(1, 1, 2, 2, 2)), 51, 121002, true},
        {"lut16 read by lut8", TagBytesOf(*qvICCLut16Tag::Create(1, 1, 2, 2, 2)), 60, 121001, false},
        {"no inputs", LutHead("mft1", 0, 1, 2).Zeros(600), 600, 29, false},
        {"17 outputs", LutHead("mft1", 1, 17, 2).Zeros(600), 600, 29, false},
        {"no grid points", LutHead("mft1", 1, 1, 0).Zeros(600), 600, 29, false},
        // 16 inputs of 255 points: refused from the size, nothing set aside.
        {"huge grid", LutHead("mft2", 16, 16, 255).U16(4096).U16(4096).Zeros(64), 1000, 121002, true},
        {"huge tables", LutHead("mft2", 16, 16, 1).U16(0xFFFF).U16(0xFFFF).Zeros(64), 100000, 121002, true},
        {"data shorter than the size", Bytes(lut8.begin(), lut8.end() - 10), static_cast<uint32_t>(lut8.size()), 37, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lut16) EXPECT_QV_CODE(ReadAs<qvICCLut16Tag>(c.bytes, c.size), c.code);
        else EXPECT_QV_CODE(ReadAs<qvICCLut8Tag>(c.bytes, c.size), c.code);
    }
    ReadAs<qvICCLut8Tag>(TagBytesOf(*qvICCLut8Tag::Create(2, 1, 1)));  // one grid point is fine
}

TEST(qvICCLutTags, SettersCheckWhatTheyKeep) {
    qvICCLut8TagPtr tag = qvICCLut8Tag::Create(3, 3, 9);
    qvICCCurveFunctionTagPtr old = tag->GetInputCurve(0);
    // An 8-bit tag stores 256 samples per curve, so a parametric curve or one with 255 points
    // cannot be kept. After these refusals the old curve is still in place.
    EXPECT_QV_CODE(tag->SetInputCurve(0, qvICCParametricCurveTag::Create(0, {1.0})), 27);
    EXPECT_QV_CODE(tag->SetInputCurve(0, qvICCCurveTag::Create(255u)), 27);
    EXPECT_QV_CODE(tag->SetInputCurve(0, qvICCCurveFunctionTagPtr()), 28);
    EXPECT_QV_CODE(tag->SetOutputCurve(3, qvICCCurveTag::Create(256u)), 29);
    EXPECT_TRUE(tag->GetInputCurve(0) == old);
    qvICCCurveTagPtr replacement = qvICCCurveTag::Create(256u);
    tag->SetInputCurve(0, replacement);
    replacement->SetPoint(1, 1.0);
    // Byte 49 is entry 1 of the first input table, right behind the 48-byte head. The point was
    // set after the curve was handed over, so later changes to a curve reach the tag.
    EXPECT_EQ(TagBytesOf(*tag)[48 + 1], 255);  // shared, not copied

    // The CLUT must have the tag's precision and channel counts. Its grid must also be the same in
    // each direction, as the head has a single byte for it, so 9 x 9 x 17 is refused. A different
    // even grid is fine, and byte 10 of the head follows it to 33.
    EXPECT_QV_CODE(tag->SetCLUT(qvICCLookupTable::Create(3, 3, 9, 2)), 27);
    EXPECT_QV_CODE(tag->SetCLUT(qvICCLookupTable::Create(2, 3, 9, 1)), 27);
    EXPECT_QV_CODE(tag->SetCLUT(qvICCLookupTablePtr()), 28);
    qvICCLookupTablePtr uneven = qvICCLookupTable::Create();
    uneven->Initialize(3, 3);
    uneven->Read(TagReaderOver(ByteBuilder().U8(9).U8(9).U8(17).Zeros(13).U8(1).Zeros(3).Zeros(9 * 9 * 17 * 3)), true);
    EXPECT_QV_CODE(tag->SetCLUT(uneven), 27);
    tag->SetCLUT(qvICCLookupTable::Create(3, 3, 33, 1));
    EXPECT_EQ(tag->GetGridPoints(), 33);
    EXPECT_EQ(TagBytesOf(*tag)[10], 33);
}

TEST(qvICCLutTags, WriteClampsAndDropsOffsets) {
    qvICCLut16TagPtr tag = qvICCLut16Tag::Create(1, 1, 2, 2, 2);
    qvICCCurveTagPtr input = qvICCCurveTag::Create(std::vector<double>{-0.5, 1.00001});
    tag->SetInputCurve(0, input);
    tag->SetMatrix(qvICCMatrix(std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7}));
    const Bytes written = TagBytesOf(*tag);
    // Out of range entries are clamped to the ends, never wrapped.
    EXPECT_EQ(Bytes(written.begin() + 52, written.begin() + 56), Bytes({0, 0, 0xFF, 0xFF}));
    auto read = ReadAs<qvICCLut16Tag>(written);
    // The layout has room for nine matrix numbers only, so the offsets 5, 6 and 7 are lost on
    // writing and the matrix reads back as the identity.
    EXPECT_TRUE(read->GetMatrix().IsIdentity());

    // Tags made without counts have nothing to lay out, and writing them fails.
    EXPECT_QV_CODE(TagBytesOf(*qvICCLut16Tag::Create()), 19);
    EXPECT_QV_CODE(TagBytesOf(qvICCLut8Tag()), 19);
}
