/*
 * Checks the sampled and the parametric curve tags: their byte form, their evaluation and the
 * exceptions they raise. CurvBytes and ParaBytes build raw tags that are read through ReaderOver
 * with a tag size, and WriteTag gives the bytes to compare. A size of 0 makes Read go by the
 * content alone, so several tests read the same bytes with a real size and with 0 to tell size
 * errors from data errors.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ICC/qvICCCurveTags.h"
#include "ICCTestUtil.h"

namespace {

// The count is taken from the entries, so the result is 12 + 2n bytes and consistent in itself.
// Tests that need a false count build their bytes by hand.
Bytes CurvBytes(std::vector<uint16_t> entries) {
    Bytes b = TagStart("curv");
    Put32(b, static_cast<uint32_t>(entries.size()));
    for (uint16_t e : entries) Put16(b, e);
    return b;
}

// Parameters are raw 16.16 fixed-point numbers: 65536 is 1.0 and 0x20000 is 2.0. The tag takes 12
// + 4n bytes, whatever number of parameters the type calls for.
Bytes ParaBytes(uint16_t type, std::vector<int32_t> params) {
    Bytes b = TagStart("para");
    Put16(b, type);
    Put16(b, 0);
    for (int32_t p : params) Put32(b, static_cast<uint32_t>(p));
    return b;
}

}  // namespace

TEST(qvICCCurveTagTest, GoldenBytes) {
    qvICCCurveTag identity;
    // A curve without entries is the identity. It evaluates to exactly its input and reports a
    // gamma of 1.
    Bytes twelve = CurvBytes({});
    identity.Read(ReaderOver(twelve), 12);
    EXPECT_TRUE(identity.IsIdentity());
    EXPECT_EQ(identity.Evaluate(0.3), 0.3);
    EXPECT_EQ(identity.GetGamma(), 1.0);
    EXPECT_EQ(WriteTag(identity), twelve);
    EXPECT_EQ(WriteTag(*qvICCCurveTag::Create()).size(), 12u);

    qvICCCurveTag gamma;
    // A single entry is a gamma with 8 fraction bits: 0x01CD is 461, and 461 / 256 = 1.80078125.
    // The other way round, 2.2 * 256 = 563.2 is rounded to 563, which is 0x0233.
    gamma.Read(ReaderOver(CurvBytes({0x01CD})), 14);
    EXPECT_EQ(gamma.GetGamma(), 1.80078125);
    EXPECT_EQ(WriteTag(gamma), CurvBytes({0x01CD}));
    EXPECT_EQ(WriteTag(*qvICCCurveTag::Create(2.2)), CurvBytes({0x0233}));

    // Entries: 1.0 -> 65535, 0.5 -> 32768 (tie up), out of range clamped, not wrapped.
    EXPECT_EQ(WriteTag(*qvICCCurveTag::Create(std::vector<double>{1.0, 0.5, 1.00001, -0.1})),
              CurvBytes({65535, 32768, 65535, 0}));
}

TEST(qvICCCurveTagTest, EvaluateTablesAndClamping) {
    qvICCCurveTag linear;
    linear.Read(ReaderOver(CurvBytes({0, 65535})), 0);
    for (double x : {0.0, 0.1, 0.5, 0.99, 1.0}) EXPECT_NEAR(linear.Evaluate(x), x, 1e-15);

    auto three = qvICCCurveTag::Create(std::vector<double>{0, 32768 / 65535.0, 1.0});
    // With three points the input 0.25 lies halfway between the first two, so the result is half
    // of the middle value.
    EXPECT_DOUBLE_EQ(three->Evaluate(0.25), 0.5 * 32768 / 65535.0);
    auto above = qvICCCurveTag::Create(std::vector<double>{0.5, 1.5});
    EXPECT_EQ(above->Evaluate(1.0), 1.0);
    // Inputs outside 0..1 give the value at the nearer end, for tables and gammas alike.
    for (const qvICCCurveTagPtr& c : {three, above, qvICCCurveTag::Create(2.2)}) {
        EXPECT_EQ(c->Evaluate(-0.5), c->Evaluate(0.0));
        EXPECT_EQ(c->Evaluate(1.5), c->Evaluate(1.0));
    }
}

TEST(qvICCCurveTagTest, ReadFailures) {
    qvICCCurveTag c;
    EXPECT_THROW(c.Read(qvICCReaderPtr(), 12), qvArgumentNullException);
    EXPECT_THROW(c.Read(ReaderOver(CurvBytes({})), 11), qvICCTagDataException);
    // One entry needs 14 bytes, so a size of 12 contradicts the count. The next line reads the
    // same bytes with size 0, where there is no size to contradict.
    EXPECT_THROW(c.Read(ReaderOver(CurvBytes({0x100})), 12), qvICCTagDataException);
    EXPECT_NO_THROW(c.Read(ReaderOver(CurvBytes({0x100})), 0));
    EXPECT_EQ(c.GetGamma(), 1.0);
    EXPECT_THROW(c.Read(ReaderOver(ParaBytes(0, {65536})), 16), qvICCTagTypeException);
    // A count far larger than the data: no huge allocation, an end-of-data error.
    Bytes huge = TagStart("curv");
    Put32(huge, 0xFFFFFFFF);
    EXPECT_THROW(c.Read(ReaderOver(huge), 0), qvEndOfStreamException);
    // The count needs 12 + 2 * 0xFFFFFFFF bytes, more than even the largest size. In 32 bits that
    // sum would wrap to 10 and pass.
    EXPECT_THROW(c.Read(ReaderOver(huge), 0xFFFFFFFF), qvICCTagDataException);
    EXPECT_THROW(c.Read(ReaderOver({'c', 'u', 'r', 'v', 0, 0}), 12), qvEndOfStreamException);

    auto table = qvICCCurveTag::Create(3u);
    EXPECT_THROW(table->GetGamma(), qvNotSupportedException);
    EXPECT_THROW(table->GetPoint(3), qvArgumentOutOfRangeException);
    EXPECT_THROW(table->SetPoint(3, 0.0), qvArgumentOutOfRangeException);
}

TEST(qvICCParametricCurveTagTest, Evaluate) {
    // The type 1 curve has its threshold at -b/a = 0.5, with 0 below it. The first type 3 case
    // sits right on the threshold 0.04045 and must take the power branch; 0.04 takes the linear
    // one. Type 4 adds 0.2 below its threshold and 0.1 above: 0.25 + 0.2 = 0.45 and 0.75 + 0.1 =
    // 0.85.
    struct Case {
        uint16_t type;
        std::vector<double> params;
        double x, y;
    } cases[] = {
        {0, {2.0}, 0.5, 0.25},
        {1, {1, 2, -1}, 0.25, 0.0},
        {1, {1, 2, -1}, 0.75, 0.5},
        {3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}, 0.04045,
         std::pow((0.04045 + 0.055) / 1.055, 2.4)},
        {3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}, 0.04, 0.04 / 12.92},
        {2, {1, 0, 0, 0.25}, 0.5, 0.25},  // threshold not a number: second branch
        {4, {1, 1, 0, 1, 0.5, 0.1, 0.2}, 0.25, 0.45},
        {4, {1, 1, 0, 1, 0.5, 0.1, 0.2}, 0.75, 0.85},
    };
    for (const Case& c : cases) {
        auto tag = qvICCParametricCurveTag::Create(c.type, c.params);
        EXPECT_NEAR(tag->Evaluate(c.x), c.y, 1e-12) << "type " << c.type << " x " << c.x;
    }
    EXPECT_TRUE(qvICCParametricCurveTag::Create(0, {1.0})->IsIdentity());
    // Type 1 needs three parameters. Create accepts a wrong number, and the mismatch shows up on
    // Evaluate and on writing.
    auto bad = qvICCParametricCurveTag::Create(1, {2.0});
    EXPECT_THROW(bad->Evaluate(0.5), qvNotSupportedException);
    EXPECT_THROW(WriteTag(*bad), qvNotSupportedException);
}

TEST(qvICCParametricCurveTagTest, ReadAndWrite) {
    Bytes type0 = ParaBytes(0, {0x20000, 0, 0});  // 24 bytes: three parameters
    qvICCParametricCurveTag p;
    // Size 24 claims three parameters where type 0 has one, so it is refused. With size 0 the type
    // alone sets the number, the other two are left unread, and writing gives 16 bytes.
    EXPECT_THROW(p.Read(ReaderOver(type0), 24), qvNotSupportedException);
    EXPECT_NO_THROW(p.Read(ReaderOver(type0), 0));
    EXPECT_EQ(p.GetParameters(), std::vector<double>{2.0});
    EXPECT_EQ(WriteTag(p), ParaBytes(0, {0x20000}));
    EXPECT_THROW(p.Read(ReaderOver(ParaBytes(5, {0})), 16), qvNotSupportedException);
    EXPECT_THROW(p.Read(ReaderOver(ParaBytes(5, {0})), 0), qvNotSupportedException);
    EXPECT_THROW(p.Read(ReaderOver(ParaBytes(0, {0})), 8), qvICCTagDataException);
    // The size says more parameters than the data holds.
    EXPECT_THROW(p.Read(ReaderOver(ParaBytes(4, {0})), 0xFFFFFFF0), qvEndOfStreamException);
}

TEST(qvICCCurveFunctionTagTest, CloneIsIndependent) {
    auto curve = qvICCCurveTag::Create(std::vector<double>{0.0, 1.0});
    qvICCTagPtr clone = curve->Clone();
    curve->SetIdentity(true);
    auto back = qvCountedPointerCast<qvICCCurveFunctionTag>(clone);
    ASSERT_FALSE(back.IsEmpty());
    // A table from 0 to 1 maps inputs to themselves but does not count as the identity, so false
    // here shows that SetIdentity on the source did not reach the clone.
    EXPECT_FALSE(back->IsIdentity());
    EXPECT_TRUE(qvCountedPointerCast<qvICCParametricCurveTag>(clone).IsEmpty());
}
