/*
 * Checks the 'mAB ' and 'mBA ' tags, which chain B curves, a matrix, M curves, a CLUT and A curves
 * through offsets in a 32-byte head. ABHead and small byte helpers lay out whole tags by hand, and
 * these are compared with what the setters and Write produce. Reading fills in elements that an
 * incomplete set lacks, while writing refuses incomplete sets. The B curves are the output curves
 * of 'mAB ' but the input curves of 'mBA ', and the A curves are the other way round.
 */
#include "ICC/qvICCLutABTags.h"

#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "qvICCTagBytes.h"

namespace {

// The shortest curve, 12 bytes with a count of 0. The offsets in the tests below are counted in
// units of it.
const Bytes kIdentityCurve = ByteBuilder().Head("curv").U32(0);

// The 32-byte head of an 'mAB '/'mBA ' tag.
ByteBuilder ABHead(const char (&type)[5], uint8_t inputs, uint8_t outputs, uint32_t b,
                   uint32_t matrix, uint32_t m, uint32_t clut, uint32_t a) {
    // Offsets count from the start of the tag, and 0 means the element is absent. Their order in
    // the head is B, matrix, M, CLUT, A, and the elements themselves may lie in any order behind
    // it.
    ByteBuilder head;
    head.Head(type).U8(inputs).U8(outputs).U16(0).U32(b).U32(matrix).U32(m).U32(clut).U32(a);
    return head;
}

ByteBuilder IdentityCurves(int count) {
    ByteBuilder b;
    for (int i = 0; i < count; ++i) b.Raw(kIdentityCurve);
    return b;
}

Bytes IdentityMatrixBytes() {
    ByteBuilder b;
    // Elements 0, 4 and 8 are the diagonal and 9 to 11 the offsets. The 48 bytes matter for the
    // positions in the heads.
    for (int i = 0; i < 12; ++i) b.U32(i < 9 && i % 4 == 0 ? 0x10000 : 0);
    return b;
}

class qvICCLutABTest : public testing::Test {
protected:
    // Runs once, before the suite's first test, so the default tag factory is registered by the
    // time any tag with embedded curves is read.
    static void SetUpTestSuite() {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    }
};

}  // namespace

TEST_F(qvICCLutABTest, ThreeIdentityBCurvesWrite68Bytes) {
    qvICCLutAtoBTagPtr tag = qvICCLutAtoBTag::Create(3, 3);
    for (uint32_t c = 0; c < 3; ++c) tag->SetOutputCurve(c, qvICCCurveTag::Create());
    const Bytes expected = ByteBuilder().Raw(ABHead("mAB ", 3, 3, 32, 0, 0, 0, 0)).Raw(IdentityCurves(3));
    ASSERT_EQ(expected.size(), 68u);
    EXPECT_EQ(TagBytesOf(*tag), expected);

    auto read = ReadAs<qvICCLutAtoBTag>(expected);
    EXPECT_TRUE(read->HasOutputCurves());
    EXPECT_FALSE(read->HasInputCurves() || read->HasMCurves() || read->HasCLUT() || read->HasMatrix());
    EXPECT_TRUE(read->GetOutputCurve(2)->IsIdentity());

    // The same content as 'mBA ' differs only in the signature.
    qvICCLutBtoATagPtr bToA = qvICCLutBtoATag::Create(3, 3);
    for (uint32_t c = 0; c < 3; ++c) bToA->SetInputCurve(c, qvICCCurveTag::Create());
    // Only the two middle letters of the signature change, because the same three curves sit at
    // the same offset in both tags.
    Bytes expectedBA = expected;
    expectedBA[1] = 'B';
    expectedBA[2] = 'A';
    EXPECT_EQ(TagBytesOf(*bToA), expectedBA);
    ExpectRoundTrip<qvICCLutBtoATag>(expectedBA);
}

TEST_F(qvICCLutABTest, CurvesArePaddedToFourBytes) {
    qvICCLutAtoBTagPtr tag = qvICCLutAtoBTag::Create(1, 2);
    tag->SetOutputCurve(0, qvICCCurveTag::Create(2.2));
    tag->SetOutputCurve(1, qvICCCurveTag::Create());
    const Bytes written = TagBytesOf(*tag);
    // The gamma curve is 14 bytes long and gets 2 zero bytes, so the second curve starts at 32 +
    // 16 = 48. Reading has to skip the same padding, or it would look for that curve at 46.
    const Bytes expected = ByteBuilder()
                               .Raw(ABHead("mAB ", 1, 2, 32, 0, 0, 0, 0))
                               .Head("curv").U32(1).U16(0x0233).Zeros(2)
                               .Raw(kIdentityCurve);
    EXPECT_EQ(written, expected);
    auto read = ReadAs<qvICCLutAtoBTag>(written);
    EXPECT_TRUE(read->GetOutputCurve(1)->IsIdentity());
    EXPECT_EQ(TagBytesOf(*read), written);
}

TEST_F(qvICCLutABTest, ClutSetLayout) {
    qvICCLutAtoBTagPtr tag = qvICCLutAtoBTag::Create(2, 3);
    for (uint32_t c = 0; c < 2; ++c) tag->SetInputCurve(c, qvICCParametricCurveTag::Create(0, {1.0}));
    for (uint32_t c = 0; c < 3; ++c) tag->SetOutputCurve(c, qvICCCurveTag::Create());
    // 2 x 2 nodes with 3 outputs are 12 one-byte values, and 1.0 is stored as 0xFF. With the
    // 20-byte grid header the element takes 32 bytes, already a multiple of 4.
    qvICCLookupTablePtr clut = qvICCLookupTable::Create(2, 3, 2, 1);
    clut->SetValues(std::vector<double>(12, 1.0));
    tag->SetCLUT(clut);
    const Bytes written = TagBytesOf(*tag);
    // B curves at 32 (3 x 12 bytes), CLUT at 68 (20 + 12 bytes), A curves at 100.
    const Bytes expected = ByteBuilder()
                               .Raw(ABHead("mAB ", 2, 3, 32, 0, 0, 68, 100))
                               .Raw(IdentityCurves(3))
                               .U8(2).U8(2).Zeros(14).U8(1).Zeros(3).Raw(Bytes(12, 0xFF))
                               .Head("para").U16(0).U16(0).U32(0x10000)
                               .Head("para").U16(0).U16(0).U32(0x10000);
    EXPECT_EQ(written, expected);
    ExpectRoundTrip<qvICCLutAtoBTag>(expected);
    EXPECT_QV_CODE(tag->GetMCurve(0), 23);
    EXPECT_QV_CODE(tag->GetMatrix(), 23);

    auto clone = qvCountedPointerCast<qvICCLutAtoBTag>(tag->Clone());
    qvCountedPointerCast<qvICCParametricCurveTag>(tag->GetInputCurve(0))->SetIdentity(true);
    clut->SetValues(std::vector<double>(12, 0.0));
    // A curve and the CLUT were changed after cloning, so the clone matches the old bytes only if
    // it copied the elements and not just the pointers.
    EXPECT_EQ(TagBytesOf(*clone), expected);
}

TEST_F(qvICCLutABTest, FullSetRoundTrip) {
    qvICCLutBtoATagPtr tag = qvICCLutBtoATag::Create(3, 1);
    for (uint32_t c = 0; c < 3; ++c) {
        // With 3 inputs and 1 output, 'mBA ' takes three B curves, three M curves and one A curve.
        tag->SetInputCurve(c, qvICCCurveTag::Create(std::vector<double>{0.0, 0.25, 1.0}));
        tag->SetMCurve(c, qvICCCurveTag::Create(1.8));
    }
    tag->SetOutputCurve(0, qvICCCurveTag::Create());
    tag->SetMatrix(qvICCMatrix(std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5, -0.5, 0.25}));
    tag->SetCLUT(qvICCLookupTable::Create(3, 1, 3, 2));
    const Bytes written = TagBytesOf(*tag);
    auto read = ReadAs<qvICCLutBtoATag>(written);
    EXPECT_TRUE(read->HasMCurves() && read->HasMatrix() && read->HasCLUT());
    EXPECT_EQ(read->GetMatrix().GetOffset(1), -0.5);
    // Bytes are compared rather than doubles, because gammas such as 1.8 are rounded when written.
    EXPECT_EQ(TagBytesOf(*read), written);
}

TEST_F(qvICCLutABTest, ReadCompletesElementSets) {
    const Bytes matrix = IdentityMatrixBytes();
    // The offsets follow from the element sizes: a matrix at 32 ends at 80, and three 12-byte
    // curves at 32 end at 68. The flags list what the tag must report after reading, including the
    // elements that were added. The last case has no output positions, yet its B set still counts
    // as present.
    struct Case {
        const char* name;
        bool aToB;
        Bytes bytes;
        bool input, output, m, clut, hasMatrix;
    } cases[] = {
        // 'mAB ': M curves and matrix only: identity B curves are added.
        {"mAB M and matrix", true,
         ByteBuilder().Raw(ABHead("mAB ", 3, 3, 0, 32, 80, 0, 0)).Raw(matrix).Raw(IdentityCurves(3)),
         false, true, true, false, true},
        // 'mAB ' M curves without a matrix: the identity matrix is added.
        {"mAB M and B", true,
         ByteBuilder().Raw(ABHead("mAB ", 3, 3, 32, 0, 68, 0, 0)).Raw(IdentityCurves(6)),
         false, true, true, false, true},
        // 'mBA ' 3 in, 4 out, matrix and B curves: three identity M curves.
        {"mBA matrix and B", false,
         ByteBuilder().Raw(ABHead("mBA ", 3, 4, 32, 68, 0, 0, 0)).Raw(IdentityCurves(3)).Raw(matrix),
         true, false, true, false, true},
        // A CLUT alone gets identity A and B curves.
        {"CLUT alone", true,
         ByteBuilder().Raw(ABHead("mAB ", 1, 1, 0, 0, 0, 32, 0)).U8(2).Zeros(15).U8(1).Zeros(3).U8(0).U8(255).Zeros(2),
         true, true, false, true, false},
        // No B offset, but no B positions either: set 1 without curves.
        {"no outputs", true, ByteBuilder().Raw(ABHead("mAB ", 1, 0, 32, 0, 0, 0, 0)),
         false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvICCLookupTableTagPtr tag;
        if (c.aToB) tag = ReadAs<qvICCLutAtoBTag>(c.bytes);
        else tag = ReadAs<qvICCLutBtoATag>(c.bytes);
        EXPECT_EQ(tag->HasInputCurves(), c.input);
        EXPECT_EQ(tag->HasOutputCurves(), c.output);
        EXPECT_EQ(tag->HasMCurves(), c.m);
        EXPECT_EQ(tag->HasCLUT(), c.clut);
        EXPECT_EQ(tag->HasMatrix(), c.hasMatrix);
        if (c.hasMatrix) {
            EXPECT_TRUE(tag->GetMatrix().IsIdentity());
        }
        // What was completed is written back.
        const Bytes written = TagBytesOf(*tag);
        // The written form now contains the added elements, so reading and writing it once more
        // must change nothing.
        if (c.aToB) {
            EXPECT_EQ(TagBytesOf(*ReadAs<qvICCLutAtoBTag>(written)), written);
        } else {
            EXPECT_EQ(TagBytesOf(*ReadAs<qvICCLutBtoATag>(written)), written);
        }
    }
}

TEST_F(qvICCLutABTest, MalformedData) {
    const Bytes curves = IdentityCurves(3);
    // Two cases put an offset of 68 in a 68-byte tag. If further bytes follow, the curves are
    // refused for lying outside the tag; if none follow, the data run out first and the code is
    // 37. With size 60 the third curve, at 56 to 68, crosses the end. The huge CLUT needs about 33
    // million bytes, less than the claimed 2^30, so only the real data length can stop it.
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t size;
        int32_t code;
    } cases[] = {
        {"size 31", ByteBuilder().Raw(ABHead("mAB ", 3, 3, 32, 0, 0, 0, 0)).Raw(curves), 31, 121002},
        {"no element", ByteBuilder().Raw(ABHead("mAB ", 3, 3, 0, 0, 0, 0, 0)), 32, 121002},
        {"A curves without CLUT", ByteBuilder().Raw(ABHead("mAB ", 3, 3, 32, 0, 0, 0, 32)).Raw(curves), 68, 121002},
        {"curve of another type", ByteBuilder().Raw(ABHead("mAB ", 1, 1, 32, 0, 0, 0, 0)).Head("XYZ ").Zeros(12), 52, 121001},
        {"offset beyond the tag", ByteBuilder().Raw(ABHead("mAB ", 3, 3, 69, 0, 0, 0, 0)).Raw(curves), 68, 121002},
        {"offset at the end of the tag", ByteBuilder().Raw(ABHead("mAB ", 3, 3, 68, 0, 0, 0, 0)).Raw(curves).Raw(curves), 68, 121002},
        {"offset at the end of the data", ByteBuilder().Raw(ABHead("mAB ", 3, 3, 68, 0, 0, 0, 0)).Raw(curves), 68, 37},
        {"curves past the tag end", ByteBuilder().Raw(ABHead("mAB ", 3, 3, 32, 0, 0, 0, 0)).Raw(curves), 60, 121002},
        {"CLUT with 17 inputs", ByteBuilder().Raw(ABHead("mAB ", 17, 1, 32, 0, 0, 52, 0)).Raw(kIdentityCurve).Zeros(40), 92, 29},
        {"huge CLUT", ByteBuilder().Raw(ABHead("mAB ", 3, 1, 32, 0, 0, 44, 0)).Raw(kIdentityCurve).U8(255).U8(255).U8(255).Zeros(13).U8(2).Zeros(3), 1u << 30, 37},
        {"huge curve count", ByteBuilder().Raw(ABHead("mAB ", 1, 1, 32, 0, 0, 0, 0)).Head("curv").U32(0x7FFFFFFF), 1000, 37},
        {"wrong type", ByteBuilder().Raw(ABHead("mBA ", 3, 3, 32, 0, 0, 0, 0)).Raw(curves), 68, 121001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_QV_CODE(ReadAs<qvICCLutAtoBTag>(c.bytes, c.size), c.code);
    }
}

TEST_F(qvICCLutABTest, WriteChecksBeforeWriting) {
    qvICCLutAtoBTagPtr matrixOnly = qvICCLutAtoBTag::Create(3, 3);
    matrixOnly->SetMatrix(qvICCMatrix::GetIdentity());
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    // A matrix needs its curves around it. The set is checked as a whole before the first byte
    // goes out, so the stream stays empty on failure.
    EXPECT_QV_CODE(matrixOnly->Write(qvICCWriterPtr(new qvICCWriter(stream))), 24);
    EXPECT_EQ(stream->GetLength(), 0u);

    qvICCLutAtoBTagPtr missing = qvICCLutAtoBTag::Create(3, 3);
    // One of three output curves is set, and the gaps are not filled with identities as they are
    // on reading.
    missing->SetOutputCurve(0, qvICCCurveTag::Create());
    EXPECT_QV_CODE(TagBytesOf(*missing), 24);

    qvICCLutAtoBTagPtr wrongClut = qvICCLutAtoBTag::Create(3, 3);
    for (uint32_t c = 0; c < 3; ++c) {
        wrongClut->SetInputCurve(c, qvICCCurveTag::Create());
        wrongClut->SetOutputCurve(c, qvICCCurveTag::Create());
    }
    // SetCLUT accepts a table with 4 inputs in a tag with 3. The mismatch is found on writing.
    wrongClut->SetCLUT(qvICCLookupTable::Create(4, 3, 2, 1));
    EXPECT_QV_CODE(TagBytesOf(*wrongClut), 23);

    EXPECT_QV_CODE(missing->SetOutputCurve(3, qvICCCurveTag::Create()), 29);
    EXPECT_QV_CODE(missing->SetOutputCurve(1, qvICCCurveFunctionTagPtr()), 28);
    EXPECT_QV_CODE(missing->SetCLUT(qvICCLookupTablePtr()), 28);
    // An absent set fails with 23 and a position out of range with 29. A free position in a set
    // that has been started gives an empty pointer instead, so callers must check for one.
    EXPECT_QV_CODE(missing->GetInputCurve(0), 23);
    EXPECT_QV_CODE(missing->GetOutputCurve(3), 29);
    EXPECT_TRUE(missing->GetOutputCurve(1).IsEmpty());
}
