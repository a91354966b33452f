// The nearest stored point through the kd-tree walk against a brute-force
// scan in the same float arithmetic.
#include "GamutGeometry/qvKdClosestPointFinder.h"

#include <gtest/gtest.h>

#include <random>

#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

// Narrows each coordinate to float before subtracting and sums L, a and b in this fixed order.
// Float addition depends on grouping, so another order could round differently and break the exact
// comparisons made with this value.
float KdFinderTestDistance(const qvLabTriple& lab, const float q[3]) {
    const float dx = q[0] - float(lab.L), dy = q[1] - float(lab.a), dz = q[2] - float(lab.b);
    return (dx * dx + dy * dy) + dz * dz;
}

}  // namespace

TEST(FindNearestStoredPoint, EqualsBruteForce) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> l(0, 100), ab(-100, 100);
    std::vector<std::pair<qvDeviceCoord, qvLabTriple>> items;
    // Repeats can chain: item 19 copies item 9, which itself copied item 4.
    for (uint32_t i = 0; i < 100000; ++i) {
        qvDeviceCoord d(4);
        // The item's index travels in channel 0, so a found device value leads back to its entry
        // in items.
        d[0] = i;
        // Every tenth item repeats an earlier colour: ties.
        const qvLabTriple lab = i % 10 == 9 ? items[i / 2].second : qvLabTriple{l(rng), ab(rng), ab(rng)};
        items.emplace_back(d, lab);
    }
    const qvCountedPointer<qvKdItemSource> source(new qvKdPairListSource(items));
    for (double radius : {1e9, 2.0, 0.0}) {
        const FindNearestStoredPoint finder(source, radius);
        ASSERT_EQ(finder.nodes.size(), items.size());
        int found = 0;
        for (int k = 0; k < 300; ++k) {
            // Queries on stored colours too, and some far outside.
            const qvLabTriple q = k % 3 == 0 ? items[size_t(k) * 311].second
                                  : k % 3 == 1 ? qvLabTriple{l(rng), ab(rng), ab(rng)}
                                               : qvLabTriple{l(rng) + 300, ab(rng), ab(rng)};
            const float qf[3] = {float(q.L), float(q.a), float(q.b)};
            // The squared radius is the starting bound and the comparison below is strict. With
            // radius 0 even a query lying on a stored colour finds nothing.
            float best = float(radius * radius);
            bool any = false;
            for (const auto& item : items) {
                const float d = KdFinderTestDistance(item.second, qf);
                if (best > d) best = d, any = true;
            }
            qvDeviceCoord device(4);
            qvLabTriple lab;
            double d2 = -1.0;
            ASSERT_EQ(finder.Find(q, device, lab, d2), any) << radius << " " << k;
            if (!any) continue;
            ++found;
            // Compares distances and not items, because with repeated colours the tree may return
            // another copy than the scan met first.
            EXPECT_EQ(KdFinderTestDistance(lab, qf), best);
            EXPECT_EQ(items[size_t(device[0])].second.L, lab.L);
            // The reported distance is squared and computed in double from the unrounded colours,
            // although the search itself compares floats.
            EXPECT_EQ(d2, (lab.L - q.L) * (lab.L - q.L) + (lab.a - q.a) * (lab.a - q.a) + (lab.b - q.b) * (lab.b - q.b));
        }
        if (radius == 0.0) {
            EXPECT_EQ(found, 0);  // bound 0 visits nothing
        } else if (radius == 1e9) {
            EXPECT_EQ(found, 300);
        } else {
            // The 100 queries placed on stored colours hit at distance 0, so passing 100 takes
            // hits among the random ones too. The 100 shifted queries have L* of at least 300,
            // some 200 from any stored colour.
            EXPECT_GT(found, 100);
            EXPECT_LT(found, 300);  // far queries miss the radius
        }
    }
    const FindNearestStoredPoint finder(source, 50.0);
    qvDeviceCoord device(4);
    qvLabTriple lab;
    double d2;
    // The outputs are constructed outside the counted lambda, so only allocations made during the
    // searches count.
    if (qvAllocationCountingAvailable()) {
        EXPECT_EQ(qvAllocationsOf([&] {
                      for (int k = 0; k < 100; ++k) finder.Find({50.0 + k * 0.1, 3, -4}, device, lab, d2);
                  }),
                  0);
    }
}

TEST(FindNearestStoredPoint, SmallTreesAndBadInput) {
    const auto one = [](const qvLabTriple& lab) {
        return qvCountedPointer<qvKdItemSource>(
            new qvKdPairListSource({{qvDeviceCoord(1), lab}}));
    };
    const FindNearestStoredPoint single(one({50, 0, 0}), 10.0);
    // Low bits of 3 mark a leaf; 0 to 2 would name a split axis.
    EXPECT_EQ(single.nodes[0].packed & 3u, 3u);
    qvDeviceCoord device;
    qvLabTriple lab;
    double d2 = 0;
    // The bound is 10 * 10 = 100; this query gives 25, the next one exactly 100.
    EXPECT_TRUE(single.Find({55, 0, 0}, device, lab, d2));
    EXPECT_EQ(d2, 25.0);
    EXPECT_FALSE(single.Find({60, 0, 0}, device, lab, d2));  // exactly at the radius: not taken
    // An empty source is valid and finds nothing, whereas a null one fails on construction.
    const FindNearestStoredPoint empty(qvCountedPointer<qvKdItemSource>(new qvKdPairListSource({})), 10.0);
    EXPECT_FALSE(empty.Find({0, 0, 0}, device, lab, d2));
    EXPECT_EQ(Failure([&] { FindNearestStoredPoint f(one({NAN, 0, 0}), 1.0); }).first, 27);
    EXPECT_EQ(Failure([&] { FindNearestStoredPoint f(qvCountedPointer<qvKdItemSource>(), 1.0); }).first, 28);
    EXPECT_EQ(Failure([&] { qvKdPairListSource({}).GetItem(0, device, lab); }).first, 29);
    // The callback keeps the first of two equal distances.
    qvKdClosestPointFinder finder;
    float bound = 100.0f, d = 4.0f;
    finder.Visit(qvKdTreePoint{0, 0, 0, 1}, &d, &bound);
    // The first visit lowered bound to 4, and 4 is not below 4, so payload 1 stays.
    finder.Visit(qvKdTreePoint{0, 0, 0, 2}, &d, &bound);
    EXPECT_EQ(finder.point.payload, 1u);
    EXPECT_EQ(bound, 4.0f);
    finder.Reset();
    EXPECT_FALSE(finder.found);
}
