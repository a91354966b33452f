// Evaluation of a prepared table must not allocate. This program counts
// allocations and checks that no allocation
// happens during evaluation once the first evaluation has set up the caches.
#include "Interpolation/qvMDHermiteInterpolator.h"
#include "Interpolation/qvMDLinearInterpolator.h"
#include "Interpolation/qvMDSimplexInterpolator.h"

#include <gtest/gtest.h>

#include "qvAllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>


#if defined(__SANITIZE_ADDRESS__)
// The too-large-table test needs a failed allocation to come back as
// std::bad_alloc rather than end the program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

template <class T>
class qvMDInterpolatorAllocation : public ::testing::Test {};
using AllKinds = ::testing::Types<qvMDLinearInterpolator, qvMDHermiteInterpolator, qvMDSimplexInterpolator>;
TYPED_TEST_SUITE(qvMDInterpolatorAllocation, AllKinds);

TYPED_TEST(qvMDInterpolatorAllocation, EvaluationAllocatesNothingAfterSetUp) {
    for (uint32_t inputs : {3u, 4u}) {
        TypeParam interp(inputs, 3);
        for (uint32_t c = 0; c < inputs; ++c) interp.SetChannelGridSpec(c, {0.0, 0.2, 0.5, 0.9, 1.0});
        std::vector<double> knots(interp.GetGrid().GetNumElements() * 3);
        for (size_t i = 0; i < knots.size(); ++i) knots[i] = double(i % 7) * 0.3 - double(i % 5);
        interp.SetKnotValues(knots);
        std::vector<double> in(inputs, 0.5), out(3);
        interp.Interpolate(in, out);  // builds the caches (and the Hermite slopes)

        const uint64_t before = qvTotalAllocations();
        for (int i = 0; i < 1000; ++i) {
            for (uint32_t c = 0; c < inputs; ++c) in[c] = double((i * (c + 3)) % 101) / 90.0 - 0.05;
            interp.Interpolate(in, out);
        }
        EXPECT_EQ(qvTotalAllocations() - before, 0u) << inputs << " inputs";
    }
}

}  // namespace
