/*
 * Checks colour-difference metrics on pairs of Lab values against published tables and reference
 * numbers. Distance gives the difference itself, while SquaredDistance gives its square and can
 * also split it into signed components, so the tests verify that both forms agree and that the
 * components add up to the square. The first argument is the reference, which matters for CMC,
 * where swapping the samples changes the result. Metrics are called through the base class where
 * several kinds run in one loop.
 */
#include "ColorSpaces/qvDistanceMeasure.h"

#include "Utilities/qvException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// The expected difference is rounded to four decimals, as published.
struct Pair {
    qvLabTriple s1;
    qvLabTriple s2;
    double expected;
};

// The published CIEDE2000 test data (Sharma, Wu and Dalal, 2005).
const Pair kSharma[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

// Half a unit in the fourth decimal, the most that rounding the published values can account for.
constexpr double kFourDecimals = 0.00005;

TEST(qvDeltaE2000Distance, PublishedTableToFourDecimalsInBothOrders) {
    qvDeltaE2000Distance metric;
    std::vector<double> components;
    for (size_t i = 0; i < std::size(kSharma); ++i) {
        const Pair& p = kSharma[i];
        // Counted from 1, so a failure names the pair by its position in the table.
        SCOPED_TRACE(i + 1);
        EXPECT_NEAR(metric.Distance(p.s1, p.s2), p.expected, kFourDecimals);
        // CIEDE2000 is symmetric, so swapping the samples must not change the result.
        EXPECT_NEAR(metric.Distance(p.s2, p.s1), p.expected, kFourDecimals);
        const double squared = metric.SquaredDistance(p.s1, p.s2, components);
        ASSERT_EQ(components.size(), 4u);
        EXPECT_DOUBLE_EQ(squared, metric.SquaredDistance(p.s1, p.s2));
        // The rotation term can be negative. Its component is a root that keeps the sign, so c3 *
        // |c3| gives the term back, where a plain square would turn a reduction into an increase.
        const double c3 = components[3];
        EXPECT_NEAR(components[0] * components[0] + components[1] * components[1] +
                        components[2] * components[2] + c3 * std::fabs(c3),
                    squared, 1e-9 * (1.0 + squared));
    }
}

TEST(qvDeltaE2000Distance, ComponentsOfAKnownPair) {
    // Pair 1: equal lightness, so only the chroma, hue and rotation terms remain.
    qvDeltaE2000Distance metric;
    // The wrong length and the filler values show that the call resizes and overwrites the vector
    // and does not append to it.
    std::vector<double> components(17, 9.0);
    metric.SquaredDistance(kSharma[0].s1, kSharma[0].s2, components);
    ASSERT_EQ(components.size(), 4u);
    EXPECT_EQ(components[0], 0.0);
    // Components are sample 2 minus sample 1; the chroma rises from about 79.8 to 82.7.
    EXPECT_GT(components[1], 0.0);  // sample 2 has more chroma
    EXPECT_NE(components[2], 0.0);
    EXPECT_NE(components[3], 0.0);  // blue region: the rotation term acts
    components.clear();
    // A neutral colour has no defined hue. Comparing it with itself must still give zeros and no
    // NaN, here starting from an empty vector.
    metric.SquaredDistance(kSharma[6].s1, kSharma[6].s1, components);
    EXPECT_EQ(components, std::vector<double>({0.0, 0.0, 0.0, 0.0}));
}

struct MetricCase {
    const char* name;
    // Calls go through the base class, so the result depends on the virtual functions being
    // overridden. Sharing lets one metric serve several rows.
    std::shared_ptr<qvDistanceMeasure> metric;
    qvLabTriple s1;
    qvLabTriple s2;
    double expected;
};

std::shared_ptr<qvDistanceMeasure> Cmc(bool oneToOne) {
    auto m = std::make_shared<qvDeltaECMCDistance>();
    // The ratio affects the lightness term only: 1:1 doubles its contribution against 2:1, from
    // 4.5943 to 9.1885.
    m->oneToOne = oneToOne;
    return m;
}

TEST(qvDistanceMeasure, ReferenceValues) {
    const auto e76 = std::make_shared<qvDistanceMeasure>();
    // The chroma weight uses the mean chroma of both samples, which makes this variant symmetric:
    // 10 / (1 + 0.045 * 5) = 8.1633 in either order.
    const auto e94 = std::make_shared<qvDeltaE1994Distance>();
    const auto lch = std::make_shared<qvWeightedLChDistance>();
    // For CMC at L = 50 the lightness weight is 0.040975 * 50 / (1 + 0.01765 * 50) = 1.0883, so 10
    // / (2 * 1.0883) = 4.5943. Below L = 16 it is fixed at 0.511, giving 2 / 1.022 = 1.9569. A
    // neutral reference has the chroma weight 0.638, so a chroma step of 5 gives 7.8370; with the
    // samples swapped the reference has chroma 5 and the result drops to 5.3340.
    const MetricCase cases[] = {
        {"CIE76", e76, {50, 0, 0}, {60, 0, 0}, 10.0},
        {"CIE94 chroma", e94, {50, 0, 0}, {50, 10, 0}, 8.1633},
        {"CIE94 chroma swapped", e94, {50, 10, 0}, {50, 0, 0}, 8.1633},
        {"CIE94 lightness", e94, {50, 20, 0}, {60, 20, 0}, 10.0},
        {"CIE94 hue", e94, {50, 3, 4}, {50, 0, 5}, 2.9417},
        {"CMC 2:1", Cmc(false), {50, 0, 0}, {60, 0, 0}, 4.5943},
        {"CMC 1:1", Cmc(true), {50, 0, 0}, {60, 0, 0}, 9.1885},
        {"CMC dark reference", Cmc(false), {10, 0, 0}, {12, 0, 0}, 1.9569},
        {"CMC neutral reference", Cmc(false), {50, 0, 0}, {50, 3, 4}, 7.8370},
        {"CMC chromatic reference", Cmc(false), {50, 3, 4}, {50, 0, 0}, 5.3340},
        {"weighted LCh", lch, {50, 10, 0}, {50, 0, 10}, std::sqrt(200.0)},
        {"equal colours 76", e76, {40, 5, -7}, {40, 5, -7}, 0.0},
        {"equal colours 94", e94, {40, 5, -7}, {40, 5, -7}, 0.0},
        {"equal colours 2000", std::make_shared<qvDeltaE2000Distance>(), {40, 5, -7}, {40, 5, -7}, 0.0},
        {"equal colours CMC", Cmc(false), {40, 5, -7}, {40, 5, -7}, 0.0},
        {"equal colours LCh", lch, {40, 5, -7}, {40, 5, -7}, 0.0},
    };
    for (const MetricCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.metric->Distance(c.s1, c.s2), c.expected, kFourDecimals);
        std::vector<double> components;
        const double squared = c.metric->SquaredDistance(c.s1, c.s2, components);
        EXPECT_DOUBLE_EQ(squared, c.metric->SquaredDistance(c.s1, c.s2));
        ASSERT_GE(components.size(), 3u);
        double sum = 0.0;
        for (double v : components) sum += v * std::fabs(v);
        // With three components a sign only tells the direction, so -10 still adds 100 and the sum
        // is taken again with plain squares.
        if (components.size() == 3) {
            sum = 0.0;
            for (double v : components) sum += v * v;
        }
        EXPECT_NEAR(sum, squared, 1e-9 * (1.0 + squared));
    }
}

TEST(qvDistanceMeasure, SignedComponents) {
    qvDistanceMeasure e76;
    std::vector<double> components;
    e76.SquaredDistance({50, 0, 0}, {60, 0, 0}, components);
    // The sign follows sample 2 minus sample 1, so a lighter second sample is positive.
    EXPECT_EQ(components, std::vector<double>({10.0, 0.0, 0.0}));
    e76.SquaredDistance({60, 0, 0}, {50, 0, 0}, components);
    EXPECT_EQ(components, std::vector<double>({-10.0, 0.0, 0.0}));

    qvWeightedLChDistance lch;
    lch.SquaredDistance({50, 10, 0}, {50, 0, 10}, components);
    ASSERT_EQ(components.size(), 3u);
    // The size is the straight distance between the two points, since lightness and chroma are
    // equal.
    EXPECT_NEAR(components[2], -std::sqrt(200.0), 1e-12);  // counter-clockwise: negative
    lch.SquaredDistance({50, 0, 10}, {50, 10, 0}, components);
    EXPECT_NEAR(components[2], std::sqrt(200.0), 1e-12);
}

TEST(qvDeltaECMCDistance, HueBranchBoundaries) {
    // The hue weight T recovered from the hue component of a pure hue
    // difference at chroma 10; 164 and 345 degrees take the 0.56 branch.
    struct Case {
        double hue;
        double t;
    };
    // Hues from 164 to 345 degrees use 0.56 + |0.2 cos(h + 168)|, others 0.36 + |0.4 cos(h + 35)|.
    // At 164 the first gives 0.56 + 0.2 * 0.883 = 0.7366. The branches differ by only about 0.002
    // near the borders, hence the small tolerance below.
    const Case cases[] = {{164.0, 0.736590}, {163.9, 0.738434}, {345.0, 0.738201}, {345.1, 0.735638}};
    qvDeltaECMCDistance metric;
    auto atHue = [](double degrees) {
        const double r = degrees * 3.1415926535 / 180.0;
        return qvLabTriple{50.0, 10.0 * std::cos(r), 10.0 * std::sin(r)};
    };
    const double c1 = 10.0;
    const double sc = 0.0638 * c1 / (1.0 + 0.0131 * c1) + 0.638;
    // The fourth power of the chroma 10 is 1e4, which makes f about 0.917.
    const double f = std::sqrt(1e4 / (1e4 + 1900.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hue);
        const qvLabTriple ref = atHue(c.hue);
        // Only the reference hue selects the branch, and a step of 0.001 degrees is small enough
        // to act as a pure hue difference.
        const qvLabTriple other = atHue(c.hue + 0.001);
        std::vector<double> components;
        metric.SquaredDistance(ref, other, components);
        // Lightness and chroma are equal, so the whole a, b distance is hue difference, and
        // dividing it by the component yields the hue weight.
        const double dH = std::hypot(ref.a - other.a, ref.b - other.b);
        const double sh = dH / components[2];
        // Solves sh = sc * (f * T + 1 - f) for T.
        EXPECT_NEAR((sh / sc - 1.0 + f) / f, c.t, 2e-6);
    }
}

TEST(qvWeightedLChDistance, Weights) {
    qvWeightedLChDistance metric;
    EXPECT_NEAR(metric.Distance({50, 10, 0}, {50, 0, 10}), std::sqrt(200.0), 1e-12);
    metric.SetWeights({1, 1, 0});
    // The two colours differ in hue alone, so a hue weight of zero leaves nothing.
    EXPECT_EQ(metric.Distance({50, 10, 0}, {50, 0, 10}), 0.0);
    metric.SetWeights({2, 1, 0.5, 9});
    // Entries beyond the third are dropped, while a list that is too short is refused and the
    // earlier weights stay.
    EXPECT_EQ(metric.GetWeights(), std::vector<double>({2, 1, 0.5}));
    EXPECT_THROW(metric.SetWeights({3, 3}), qvArgumentInvalidException);
    EXPECT_EQ(metric.GetWeights(), std::vector<double>({2, 1, 0.5}));
    // With unit weights the result equals CIE 1976 up to rounding.
    metric.SetWeights({1, 1, 1});
    qvDistanceMeasure e76;
    for (const Pair& p : kSharma) {
        // Both metrics measure the same length, one along a and b and the other along chroma and
        // hue, so only rounding separates them.
        EXPECT_NEAR(metric.Distance(p.s1, p.s2), e76.Distance(p.s1, p.s2), 1e-9);
    }
}

}  // namespace
