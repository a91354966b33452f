/*
 * Checks the conversion between XYZ and Lab, with its optional correction, white point and Y
 * scale, and the Lab and LCh value types. Expected values come from the CIE formulas or from small
 * exact numbers, so a failure points to one branch or rule. Hues are in radians throughout. Each
 * test builds its own converter, so no setting carries over.
 */
#include "ColorSpaces/qvCIELabConvert.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ColorSpaces/qvLab.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A correction that shifts L* by 10: visible in both directions.
class ShiftCorrection : public qvVisualCorrection {
public:
    qvVisualCorrectionPtr Clone() const override { return qvVisualCorrectionPtr(new ShiftCorrection(*this)); }
    qvLabTriple Correct(const qvLabTriple& lab) override { return {lab.L + 10.0, lab.a, lab.b}; }
    qvLabTriple InverseCorrect(const qvLabTriple& lab) override { return {lab.L - 10.0, lab.a, lab.b}; }
};

TEST(qvCIELabConvert, WhiteAndBlack) {
    qvCIELabConvert convert;
    const qvLabTriple& white = convert.XYZtoLab(qvD50White);
    EXPECT_NEAR(white.L, 100.0, 1e-12);
    EXPECT_NEAR(white.a, 0.0, 1e-12);
    EXPECT_NEAR(white.b, 0.0, 1e-12);

    // The shift would turn L* 0 into 10, or into -10 on the way back, so the exact zeros below
    // show that black bypasses the correction both ways.
    convert.SetVisualCorrection(qvVisualCorrectionPtr(new ShiftCorrection));
    const qvLabTriple& black = convert.XYZtoLab(qvXYZ(0, 0, 0));
    EXPECT_EQ(black.L, 0.0);
    EXPECT_EQ(black.a, 0.0);
    EXPECT_EQ(black.b, 0.0);
    const qvXYZ& zero = convert.LabtoXYZ({0, 0, 0});
    EXPECT_EQ(zero.x, 0.0);
    EXPECT_EQ(zero.y, 0.0);
    EXPECT_EQ(zero.z, 0.0);
    // The correction applies to every other colour.
    EXPECT_NEAR(convert.XYZtoLab(qvD50White).L, 110.0, 1e-12);
}

TEST(qvCIELabConvert, LinearSegmentBoundary) {
    qvCIELabConvert convert;
    const double epsilon = 216.0 / 24389.0;
    // At epsilon the linear branch; just above, the cube root. Both near L = 8.
    const double atEpsilon = convert.XYZtoLab(qvXYZ(0, epsilon * 100.0, 0)).L;
    // The linear branch worked out: 841/108 * 216/24389 is 2/29, plus 4/29 gives 6/29, and 116 *
    // 6/29 - 16 = 8.
    EXPECT_NEAR(atEpsilon, 116.0 * (841.0 / 108.0 * epsilon + 4.0 / 29.0) - 16.0, 1e-12);
    const double above = convert.XYZtoLab(qvXYZ(0, std::nextafter(epsilon, 1.0) * 100.0, 0)).L;
    EXPECT_NEAR(atEpsilon, 8.0, 1e-9);
    EXPECT_NEAR(above, 8.0, 1e-9);
}

TEST(qvCIELabConvert, RoundTripsAcrossBothBranches) {
    qvCIELabConvert convert;
    // The second and fourth samples have Y/100 of 0.0004 and 0.008, below epsilon (about 0.00886),
    // so they take the linear branch; the others' Y takes the cube root.
    const qvXYZ samples[] = {{41.24, 21.26, 1.93}, {0.05, 0.04, 0.09}, {96.0, 100.0, 82.0},
                             {0.5, 0.8, 0.2}, {18.0, 19.0, 40.0}};
    for (const qvXYZ& xyz : samples) {
        const qvLabTriple lab = convert.XYZtoLab(xyz);
        const qvXYZ back = convert.LabtoXYZ(lab);
        EXPECT_NEAR(back.x, xyz.x, 1e-10);
        EXPECT_NEAR(back.y, xyz.y, 1e-10);
        EXPECT_NEAR(back.z, xyz.z, 1e-10);
    }
    const qvXYZ& grey = convert.LabtoXYZ({50, 0, 0});
    // For L* 50, (50 + 16) / 116 cubed is about 0.184, so Y is about 18.4. With a and b zero, X
    // and Z are the same fraction of the white.
    const double y = 100.0 * std::pow(66.0 / 116.0, 3);
    EXPECT_NEAR(grey.y, y, 1e-12);
    EXPECT_NEAR(grey.x, y * qvD50White.x / 100.0, 1e-12);
    EXPECT_NEAR(grey.z, y * qvD50White.z / 100.0, 1e-12);
}

TEST(qvCIELabConvert, YscaleAndWhite) {
    qvCIELabConvert convert;
    convert.SetYscale(1.0);
    const qvLabTriple& lab = convert.XYZtoLab(qvXYZ(qvD50White.x / 100, 1.0, qvD50White.z / 100));
    EXPECT_NEAR(lab.L, 100.0, 1e-12);
    EXPECT_NEAR(lab.a, 0.0, 1e-12);

    qvCIELabConvert other;
    // A zero X has no reciprocal, so the D50 value is expected to stay in both the white and its
    // stored inverse.
    other.SetReferenceWhite(qvXYZ(0, 100, 82));
    EXPECT_EQ(other.GetReferenceWhite().x, qvD50White.x);
    EXPECT_EQ(other.GetInvReferenceWhite().x, 1.0 / qvD50White.x);
    other.SetReferenceWhite(qvXYZ(95, 100, 108));
    EXPECT_EQ(other.GetReferenceWhite().z, 108.0);
    EXPECT_EQ(other.GetInvReferenceWhite().z, 1.0 / 108.0);
}

TEST(qvCIELabConvert, CopyDropsAndAssignmentClonesTheCorrection) {
    qvCIELabConvert source;
    source.SetVisualCorrection(qvVisualCorrectionPtr(new ShiftCorrection));
    qvCIELabConvert copy(source);
    EXPECT_TRUE(copy.GetVisualCorrection().IsEmpty());
    qvCIELabConvert assigned;
    // This has to be a separate statement: initialising at the declaration would call the copy
    // constructor, which drops the correction.
    assigned = source;
    ASSERT_FALSE(assigned.GetVisualCorrection().IsEmpty());
    EXPECT_NE(assigned.GetVisualCorrection().Get(), source.GetVisualCorrection().Get());
    // The clone must keep its dynamic type, which depends on the override of Clone.
    EXPECT_NE(dynamic_cast<ShiftCorrection*>(assigned.GetVisualCorrection().Get()), nullptr);
}

TEST(qvLab, LazyPolarForm) {
    // Hue 7 is more than one turn: GetLCh reduces it to about 0.717, while the stored form keeps
    // 7.
    qvLab fromLCh(qvLCh(50, 10, 7));
    EXPECT_NEAR(fromLCh.GetLCh().hue, 7 - 2 * kPi, 1e-12);
    EXPECT_EQ(fromLCh.GetStoredLCh().hue, 7.0);
    EXPECT_NEAR(fromLCh.GetA(), 10 * std::cos(7.0), 1e-12);

    // atan2 of -0.0 and a negative a is -pi, which must come out as +pi.
    qvLab negativeZero(qvLabTriple{50, -10, -0.0});
    EXPECT_NEAR(negativeZero.GetLCh().hue, kPi, 1e-12);

    qvLab black(qvLabTriple{0, 0, 0});
    EXPECT_EQ(black.GetLCh().chroma, 0.0);
    EXPECT_EQ(black.GetLCh().hue, 0.0);

    qvLab lab;
    lab.SetLab({60, 3, 4});
    // Read before GetLCh, which fills in the polar form on demand.
    EXPECT_FALSE(lab.IsLChValid());
    EXPECT_NEAR(lab.GetLCh().chroma, 5.0, 1e-12);
    EXPECT_TRUE(lab.IsLabValid() && lab.IsLChValid());
}

TEST(qvLCh, NormalizeHueAndDistance) {
    // The range is half open: a full turn becomes 0, and 13 needs two turns removed.
    const double cases[][2] = {{-0.5, 2 * kPi - 0.5}, {0.0, 0.0}, {2 * kPi, 0.0}, {13.0, 13.0 - 4 * kPi}};
    for (const auto& c : cases) {
        qvLCh lch(50, 1, c[0]);
        lch.NormalizeHue();
        EXPECT_NEAR(lch.hue, c[1], 1e-12) << c[0];
    }
    EXPECT_NEAR(LabDistanceSquared(qvLCh(50, 20, 1.0), qvLCh(50, 20, 1.0 + 2 * kPi)), 0.0, 1e-20);
    // Chroma differs by 3 and lightness by 4, so the square is 9 + 16.
    EXPECT_NEAR(LabDistanceSquared(qvLCh(50, 3, 0), qvLCh(54, 0, 0)), 25.0, 1e-12);
    EXPECT_EQ(qvLCh(std::vector<double>{1, 2, 3, 4}).hue, 3.0);
}

}  // namespace
