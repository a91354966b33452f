// Evaluation of a knot curve allocates nothing and serves several readers at
// once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "Curves/qvCurve.h"
#include "qvAllocationCounter.h"


namespace {

// A shaped Hermite curve with a threshold, and its 4096-knot inverse.
struct Curves {
    // The curve jumps at its x1 of 0.1: it gives y0, 0.05, below that point.
    qvCurve shaped{false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.05, 0.1, 0.2, 0.5};
    // Built from shaped, so it must stay declared after it: members are initialised in declaration
    // order.
    qvCountedPointer<qvCurve> inverse = shaped.CreateInverseCurve(false, 4096);
};

TEST(qvCurveEvaluate, AllocatesNothing) {
    const Curves c;
    double sink = 0.0;
    // Taken once the curves exist, so their own allocations stay out of the difference checked
    // after the loop.
    const long before = static_cast<long>(qvTotalAllocations());
    for (int i = 0; i <= 1000; ++i) {
        const double x = i / 1000.0;
        sink += c.shaped.Evaluate(x) + c.shaped.Evaluate(x, true) + c.inverse->Evaluate(x);
    }
    EXPECT_EQ(static_cast<long>(qvTotalAllocations()) - before, 0);
    // False only for NaN, so this also checks that no sample spoils the sum.
    EXPECT_TRUE(sink == sink);
}

TEST(qvCurveEvaluate, ConcurrentReadersSeeTheSameValues) {
    const Curves c;
    constexpr int kSamples = 20001;
    std::vector<double> expected(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        // The threads must compute x by this same expression, because their results are compared
        // for exact equality.
        const double x = i / (kSamples - 1.0);
        expected[i] = c.shaped.Evaluate(x) + c.inverse->Evaluate(x);
    }

    constexpr int kThreads = 8;
    // One counter for each thread, sized before any starts: no two threads write the same element,
    // and the vector never reallocates under them.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is shared by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round)
                for (int i = 0; i < kSamples; ++i) {
                    // Each thread walks the samples from its own offset.
                    const int j = (i + t * 2503) % kSamples;
                    const double x = j / (kSamples - 1.0);
                    if (c.shaped.Evaluate(x) + c.inverse->Evaluate(x) != expected[j]) ++mismatches[t];
                }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

}  // namespace
