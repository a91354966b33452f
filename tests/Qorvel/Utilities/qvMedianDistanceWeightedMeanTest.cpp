/*
 * Checks a robust mean that plays down outlying samples, on Lab colours, spectra and densities.
 * What a test can expect depends on the list length: short lists and lists of equal samples have
 * exact answers, five unequal samples get a bracket, and 31 or more go through the split into
 * thirds. Lab builds inputs and ExpectLab compares results; neither keeps state, so the tests do
 * not depend on their order.
 */
#include "Utilities/qvMedianDistanceWeightedMean.h"

#include <gtest/gtest.h>

#include "Utilities/qvException.h"

namespace {

qvLabTriple Lab(double L, double a = 0, double b = 0) { return qvLabTriple{L, a, b}; }

void ExpectLab(const qvLabTriple& got, const qvLabTriple& want) {
    EXPECT_NEAR(got.L, want.L, 1e-12);
    EXPECT_NEAR(got.a, want.a, 1e-12);
    EXPECT_NEAR(got.b, want.b, 1e-12);
}

}  // namespace

TEST(qvMedianDistanceWeightedMean, SmallListsFollowTheirOwnRules) {
    struct Case {
        const char* what;
        std::vector<qvLabTriple> samples;
        qvLabTriple expected;
    };
    // In the row 50, 50, 60 the side opposite 60 joins two equal samples and has length 0, so 60
    // gets weight 0 and the result is 50, not the plain mean 53.3. Three equal samples make every
    // side 0, which leaves no weight to divide by, and sample 1 is the answer.
    const Case cases[] = {
        {"one sample", {Lab(40, 1, 2)}, Lab(40, 1, 2)},
        {"two samples: midpoint", {Lab(40), Lab(60, 10)}, Lab(50, 5)},
        {"three: opposite-side weights", {Lab(50), Lab(50), Lab(60)}, Lab(50)},
        {"three equal: sample 1", {Lab(20), Lab(20), Lab(20)}, Lab(20)},
        {"A A A B: outlier weight 0", {Lab(50), Lab(50), Lab(50), Lab(90, 20)}, Lab(50)},
        {"A A B B: midpoint", {Lab(40), Lab(40), Lab(60), Lab(60)}, Lab(50)},
        {"ten equal", std::vector<qvLabTriple>(10, Lab(33, -4, 7)), Lab(33, -4, 7)},
    };
    for (const Case& c : cases) {
        // ExpectLab reports the same source lines whichever row fails, so the trace has to name
        // the row.
        SCOPED_TRACE(c.what);
        ExpectLab(qvMedianDistanceWeightedMean(c.samples), c.expected);
    }
}

TEST(qvMedianDistanceWeightedMean, FiveSamplesTakeTheLowerMiddleRatio) {
    // Weights of five samples are the third smallest of six ratios. With one
    // far outlier every inlier's weight is well above the outlier's.
    const std::vector<qvLabTriple> samples = {Lab(50), Lab(51), Lab(49), Lab(50.5), Lab(80)};
    const qvLabTriple mean = qvMedianDistanceWeightedMean(samples);
    // A plain mean would be 280.5 / 5 = 56.1, outside this bracket.
    EXPECT_GT(mean.L, 49.0);
    EXPECT_LT(mean.L, 51.0);
}

TEST(qvMedianDistanceWeightedMean, LongListsAreSplitInThree) {
    // 31 samples: parts of 10, 10 and 11, each robustly averaged, then the
    // three results by the three-sample rule.
    std::vector<qvLabTriple> samples(31, Lab(50));
    samples[30] = Lab(100);  // lone outlier in the last part
    const qvLabTriple mean = qvMedianDistanceWeightedMean(samples);
    ExpectLab(mean, Lab(50));

    std::vector<qvLabTriple> many(93, Lab(12, 3, 4));
    ExpectLab(qvMedianDistanceWeightedMean(many), Lab(12, 3, 4));
}

TEST(qvMedianDistanceWeightedMean, SpectraAndDensities) {
    qvStdSpectrum a, b;
    for (int i = 0; i < 36; ++i) {
        a[i] = 0.2;
        b[i] = 0.4;
    }
    const qvStdSpectrum mid = qvMedianDistanceWeightedMean(std::vector<qvStdSpectrum>{a, b});
    // (0.2 + 0.4) / 2 need not equal the literal 0.3 in binary floating point, hence the small
    // tolerance.
    for (int i = 0; i < 36; ++i) EXPECT_NEAR(mid[i], 0.3, 1e-15);

    qvDensity d1, d2;
    d1[0] = 1.0;
    d2[0] = 1.0;
    const qvDensity same = qvMedianDistanceWeightedMean(std::vector<qvDensity>{d1, d2, d1, d2});
    EXPECT_NEAR(same[0], 1.0, 1e-15);
}

TEST(qvMedianDistanceWeightedMean, EmptyListIsRefused) {
    try {
        qvMedianDistanceWeightedMean(std::vector<qvLabTriple>{});
        // Reached when nothing is thrown. An exception of another type passes the handler by and
        // fails the test as well.
        FAIL();
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), 27);
        EXPECT_EQ(e.GetMessage(),
                  "Attempt to calculate MedianDistanceWeightedMean of vector with no samples");
        EXPECT_EQ(e.GetModuleName(), "Utilities/qvMedianDistanceWeightedMean.cpp");
    }
}
