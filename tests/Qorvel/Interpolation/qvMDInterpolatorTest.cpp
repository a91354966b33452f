/*
 * Checks the values, limits and error codes of the linear, Hermite and simplex interpolators.
 * Typed tests state what the three kinds share: node values, clamping, exactness for simple
 * functions and independence of copies; the plain tests below them cover setter errors, the layout
 * of the knot table and the slopes of the Hermite kind. Tables are mostly filled from a function
 * of the node coordinates through FillInterpolator, so expected results can be computed from the
 * same function. Positions have to be set before knot values, because new positions discard the
 * values.
 */
#include "Interpolation/qvMDHermiteInterpolator.h"
#include "Interpolation/qvMDLinearInterpolator.h"
#include "Interpolation/qvMDSimplexInterpolator.h"

#include "Qorvel/Interpolation/qvMDTestSupport.h"
#include "Utilities/qvDictionary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace {

using InterpValues = std::vector<double>;
using InterpNodes = std::vector<uint32_t>;

// Sets every node's knot values from a function of the node's coordinates.
void FillInterpolator(qvMDInterpolator& interp, const std::function<InterpValues(const InterpValues&)>& f) {
    // The values are gathered in element order and set in one call. f has to return one value per
    // output, or the total no longer matches the table and SetKnotValues refuses it.
    qvGridIndices grid = interp.GetGrid();
    InterpValues all;
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const InterpValues v = f(grid.GetNodeCoordinates(e));
        all.insert(all.end(), v.begin(), v.end());
    }
    interp.SetKnotValues(all);
}

// Two inputs on non-uniform grids, three outputs, irregular knot values.
template <class T>
T Irregular2D() {
    // The grid has 3 x 4 = 12 nodes, so the table holds 36 values. Uneven spacing and unrelated
    // outputs make a mixed-up channel, cell or output visible in the results.
    T interp(2, 3);
    interp.SetChannelGridSpec(0, {0.0, 0.3, 1.0});
    interp.SetChannelGridSpec(1, {-1.0, 0.0, 0.5, 2.0});
    FillInterpolator(interp, [](const InterpValues& x) {
        return InterpValues{std::sin(3 * x[0]) + x[1] * x[1], std::exp(x[0] - x[1]), 7.0 * x[0] * x[1]};
    });
    return interp;
}

// Sizes the output from the interpolator, as Interpolate does not resize it and refuses a wrong
// length.
InterpValues EvalInterpolator(qvMDInterpolator& interp, const InterpValues& x) {
    InterpValues out(interp.GetNumOutChannels());
    interp.Interpolate(x, out);
    return out;
}

template <class T>
class qvMDInterpolatorAll : public ::testing::Test {};
using AllInterpolatorKinds = ::testing::Types<qvMDLinearInterpolator, qvMDHermiteInterpolator, qvMDSimplexInterpolator>;
TYPED_TEST_SUITE(qvMDInterpolatorAll, AllInterpolatorKinds);

TYPED_TEST(qvMDInterpolatorAll, NewTableIsUnitCubeWithoutKnots) {
    TypeParam interp(3, 4);
    EXPECT_EQ(interp.GetGrid().GetNumElements(), 8u);
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(interp.GetGrid().GetChannelGridSpec(c), (InterpValues{0.0, 1.0}));
    EXPECT_TRUE(interp.GetKnotValues().empty());
    // Filled with 5 so that the zeros must have been written by Interpolate; a table without knots
    // evaluates to 0 for each output.
    InterpValues out(4, 5.0);
    interp.Interpolate({0.2, 0.5, 0.9}, out);
    EXPECT_EQ(out, InterpValues(4, 0.0));
    // Reading a knot value of an empty table leaves the output alone.
    InterpValues kept(4, 3.0);
    interp.GetKnotValue({1, 0, 1}, kept);
    EXPECT_EQ(kept, InterpValues(4, 3.0));
}

TYPED_TEST(qvMDInterpolatorAll, ReturnsKnotValuesAtNodesAndClampsOutside) {
    TypeParam interp = Irregular2D<TypeParam>();
    qvGridIndices grid = interp.GetGrid();
    InterpValues knot(3);
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const InterpNodes nodes = grid.GetNodeIndices(e);
        interp.GetKnotValue(nodes, knot);
        // At a node the weights of the other nodes vanish, so the stored knot must come back, up
        // to rounding. This includes nodes on the upper edges, where no further cell begins.
        const InterpValues at = EvalInterpolator(interp, grid.GetNodeCoordinates(e));
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(at[k], knot[k], 1e-12) << "element " << e;
    }
    // Each pair holds a point beyond the grid and the same point with its coordinates moved to the
    // nearest end position. Infinite inputs are included because arithmetic on them before
    // clamping could yield a NaN.
    const struct {
        InterpValues outside, inside;
    } clamps[] = {
        {{-5.0, 0.2}, {0.0, 0.2}},  {{4.0, 0.2}, {1.0, 0.2}},   {{0.6, -9.0}, {0.6, -1.0}},
        {{0.6, 9.0}, {0.6, 2.0}},   {{-1.0, 99.0}, {0.0, 2.0}}, {{INFINITY, -INFINITY}, {1.0, -1.0}},
    };
    // Exact equality holds because both calls work on the same coordinates once the outside ones
    // are clamped.
    for (const auto& c : clamps) EXPECT_EQ(EvalInterpolator(interp, c.outside), EvalInterpolator(interp, c.inside));
}

TYPED_TEST(qvMDInterpolatorAll, OneInputIsTheStraightLineOrHermiteCurve) {
    TypeParam interp(1, 1);
    interp.SetChannelGridSpec(0, {0.0, 1.0, 2.0});
    interp.SetKnotValues({0.0, 1.0, 0.0});
    const bool hermite = std::is_same_v<TypeParam, qvMDHermiteInterpolator>;
    // Hermite slopes there: 1.5, 0 and -1.5.
    const struct {
        double x, linear, cubic;
    } cases[] = {{0.5, 0.5, 0.6875}, {1.5, 0.5, 0.6875}, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {2.0, 0.0, 0.0}};
    // For the first case the Hermite cubic starts at 0 with slope 1.5 and reaches 1 with slope 0,
    // so at the middle it is 0.5 + (1.5 - 0) / 8 = 0.6875.
    for (const auto& c : cases)
        EXPECT_NEAR(EvalInterpolator(interp, {c.x})[0], hermite ? c.cubic : c.linear, 1e-15) << c.x;
}

TYPED_TEST(qvMDInterpolatorAll, ReproducesFunctionsLinearInEveryInput) {
    TypeParam interp(3, 2);
    interp.SetChannelGridSpec(0, {0.0, 0.2, 0.7, 1.0});
    interp.SetChannelGridSpec(1, {-2.0, 3.0});
    interp.SetChannelGridSpec(2, {0.0, 0.5, 1.0});
    // Simplex interpolation is exact only for affine functions, the others for
    // multilinear ones (Hermite when it carries the slopes linearly).
    constexpr bool simplex = std::is_same_v<TypeParam, qvMDSimplexInterpolator>;
    auto f = [](const InterpValues& x) {
        // The products of two inputs are left out for the simplex kind. At (0.65, -1.5, 0.75) they
        // add -0.975 + 2.25 = 1.275, so the first output is 8.45 for the other kinds and 7.175 for
        // simplex. The lambda needs no capture because simplex is a compile-time constant.
        const double cross = simplex ? 0.0 : x[0] * x[1] - 2.0 * x[1] * x[2];
        return InterpValues{1.0 + 2.0 * x[0] - 3.0 * x[1] + 0.5 * x[2] + cross, 4.0 - x[2]};
    };
    FillInterpolator(interp, f);
    // A new Hermite interpolator does not carry its slopes linearly. The flag is switched on here
    // by editing the saved form and loading it back, which keeps the grid and the knots.
    if (std::is_same_v<TypeParam, qvMDHermiteInterpolator>) {
        qvDictionary dict;
        interp.Save(dict);
        dict.AddSInt32("linSlopes", 1);
        interp.Load(dict);
    }
    for (const InterpValues& x : {InterpValues{0.1, 0.0, 0.3}, InterpValues{0.65, -1.5, 0.75}, InterpValues{0.99, 2.9, 0.01}}) {
        const InterpValues got = EvalInterpolator(interp, x), want = f(x);
        for (size_t k = 0; k < 2; ++k) EXPECT_NEAR(got[k], want[k], 1e-12);
    }
}

TYPED_TEST(qvMDInterpolatorAll, SixteenInputsAndThirtySixOutputs) {
    // The largest accepted shape: two positions on 16 inputs give 2^16 = 65536 nodes. The node
    // count is checked for the Hermite kind too, before it leaves the test.
    TypeParam interp(16, 36);
    EXPECT_EQ(interp.GetGrid().GetNumElements(), 65536u);
    if (std::is_same_v<TypeParam, qvMDHermiteInterpolator>) return;  // slopes of 2.4M knots: too slow here
    FillInterpolator(interp, [](const InterpValues& x) {
        InterpValues v(36);
        // Affine in the inputs, so the simplex kind is exact as well, and different for each
        // output. With the inputs set below, output 17 is 17 + 0.1 - 2 * 0.75 = 15.6.
        for (size_t k = 0; k < 36; ++k) v[k] = double(k) + x[k % 16] - 2.0 * x[15 - k % 16];
        return v;
    });
    InterpValues x(16);
    for (size_t c = 0; c < 16; ++c) x[c] = 0.05 * double(c + 1);
    const InterpValues out = EvalInterpolator(interp, x);
    for (size_t k = 0; k < 36; ++k) EXPECT_NEAR(out[k], double(k) + x[k % 16] - 2.0 * x[15 - k % 16], 1e-12);
}

TYPED_TEST(qvMDInterpolatorAll, CopiesEvaluateIndependentlyOnWorkerThreads) {
    TypeParam shared = Irregular2D<TypeParam>();
    std::vector<InterpValues> points;
    // The two periods, 17 and 23, share no factor, so the 200 points are all different; they cover
    // 0 to 1 and -1 to 2, the full range of both channels.
    for (int i = 0; i < 200; ++i) points.push_back({(i % 17) / 16.0, -1.0 + (i % 23) * 3.0 / 22.0});
    std::vector<InterpValues> serial;
    for (const InterpValues& p : points) serial.push_back(EvalInterpolator(shared, p));

    // Sized before the threads start, so the outer vector is not reallocated while workers append
    // to their own entries.
    std::vector<std::vector<InterpValues>> results(4);
    std::vector<std::thread> workers;
    // The copy is made in the capture, on this thread, before the worker starts, so no worker
    // touches shared. The lambda is mutable because evaluation needs a non-const interpolator, and
    // w is captured by value because the loop goes on changing it.
    for (size_t w = 0; w < results.size(); ++w)
        workers.emplace_back([&, w, own = TypeParam(shared)]() mutable {
            for (const InterpValues& p : points) results[w].push_back(EvalInterpolator(own, p));
        });
    // The results may be read only after the joins. They must equal the serial ones exactly, since
    // the same operations run on the same numbers.
    for (std::thread& t : workers) t.join();
    for (const auto& r : results) EXPECT_EQ(r, serial);

    // Changing a copy leaves the original alone, and assignment takes the table over.
    TypeParam copy(shared);
    // Knot 0 is the first output at node (0, -1), which is also points[0]. If the copy shared its
    // table, the original would give 1000 there in place of 1.
    copy.SetKnotValueAt(0, 1000.0);
    EXPECT_EQ(EvalInterpolator(shared, points[0]), serial[0]);
    // Starts with one input and one output, so evaluating a two-input point works only if the
    // assignment brings the shape along with the knots.
    TypeParam assigned(1, 1);
    assigned = shared;
    EXPECT_EQ(EvalInterpolator(assigned, points[5]), serial[5]);
}

TEST(qvMDInterpolator, SetterAndEvaluationErrors) {
    // Three inputs with two positions each make 8 nodes, and two outputs make 16 knot values.
    // Hence 15 values are one short and 16 is the first invalid knot index.
    qvMDLinearInterpolator interp(3, 2);
    // The cases run in order on the same interpolator. Code 29 goes with counts and indices out of
    // range, code 27 with lists of the wrong length or with unusable positions.
    const struct {
        const char* what;
        std::function<void()> action;
        int32_t code;
        const char* message;
    } cases[] = {
        {"17 inputs", [] { qvMDSimplexInterpolator(17, 3); }, 29, "Too many channels specified for grid"},
        {"37 outputs", [&] { interp.Initialize(3, 37); }, 29, "Too many channels specified for grid"},
        {"positions out of order", [&] { interp.SetChannelGridSpec(0, {0.0, 1.0, 0.5}); }, 27,
         "X knot values are not monotonically increasing"},
        {"a single position", [&] { interp.SetChannelGridSpec(1, {0.5}); }, 27,
         "At least two knot points required"},
        {"channel out of range", [&] { interp.SetChannelGridSpec(3, {0.0, 1.0}); }, 29, "Invalid channel"},
        {"wrong knot count", [&] { interp.SetKnotValues(InterpValues(15)); }, 27, "Incorrect specification of knots"},
        {"two node indices on three inputs", [&] { InterpValues v(2); interp.GetKnotValue({0, 1}, v); }, 27,
         "Incorrect number of channels in parameter"},
        {"three values for two outputs", [&] { interp.SetKnotValue({0, 1, 0}, InterpValues(3)); }, 27,
         "Incorrect number of channels in parameter"},
        {"node index beyond the grid", [&] { interp.SetKnotValue({0, 2, 0}, InterpValues(2)); }, 29,
         "Invalid channel index"},
        {"knot index beyond the table", [&] { interp.SetKnotValueAt(16, 1.0); }, 29, "Invalid knot value index"},
        {"short input", [&] { InterpValues out(2); interp.Interpolate({0.1, 0.2}, out); }, 27,
         "Incorrect number of channels in parameter"},
        {"unsized output", [&] { InterpValues out; interp.Interpolate({0.1, 0.2, 0.3}, out); }, 27,
         "Incorrect number of channels in parameter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectEngineError(c.action, c.code, c.message);
    }
    // The limits themselves, 16 inputs and 36 outputs, are accepted; one more of either is refused
    // above.
    EXPECT_NO_THROW(qvMDLinearInterpolator(16, 36));
}

TEST(qvMDInterpolator, KnotValuesFollowTheGrid) {
    qvMDLinearInterpolator interp(2, 1);
    // A failing node index still leaves the zero table it created.
    ExpectEngineError([&] { interp.SetKnotValue({2, 0}, {1.0}); }, 29, "Invalid channel index");
    EXPECT_EQ(interp.GetKnotValues(), InterpValues(4, 0.0));
    // Node (1, 0) lies at index 1 * 2 + 0 = 2, because the last channel runs fastest.
    interp.SetKnotValue({1, 0}, {8.0});
    EXPECT_EQ(interp.GetKnotValues(), (InterpValues{0.0, 0.0, 8.0, 0.0}));
    // At the centre of the cell the four nodes weigh 0.25 each: 0.25 * 8 = 2.
    EXPECT_DOUBLE_EQ(EvalInterpolator(interp, {0.5, 0.5})[0], 2.0);

    // Equal neighbouring positions are accepted; new positions drop every knot value.
    interp.SetChannelGridSpec(0, {0.0, 0.5, 0.5, 1.0});
    EXPECT_TRUE(interp.GetKnotValues().empty());
    EXPECT_EQ(interp.GetGrid().GetNumElements(), 8u);
    // Along channel 0 the table reads 0, 1, 5, 6, with a jump from 1 to 5 at the doubled position
    // 0.5; channel 1 makes no difference.
    interp.SetKnotValues({0, 0, 1, 1, 5, 5, 6, 6});
    // On the doubled position the upper of the two nodes counts, giving 5 and not 1. Below it the
    // first cell runs from 0 to 1, so 0.25 gives 0.5.
    EXPECT_DOUBLE_EQ(EvalInterpolator(interp, {0.5, 0.3})[0], 5.0);
    EXPECT_DOUBLE_EQ(EvalInterpolator(interp, {0.25, 0.3})[0], 0.5);

    // A table too large to hold is refused with the engine's code.
    qvMDLinearInterpolator huge(16, 36);
    // Eight positions on 16 channels make 8^16 = 2^48 nodes, or about 10^16 values with 36
    // outputs. The grid alone is accepted; the refusal comes when knot values are set.
    for (uint32_t c = 0; c < 16; ++c) huge.SetChannelGridSpec(c, {0, 1, 2, 3, 4, 5, 6, 7});
    // The empty list has the wrong length too, but the size of the table is reported first.
    ExpectEngineError([&] { huge.SetKnotValues({}); }, 15, "Knot table too large");
}

TEST(qvMDHermiteInterpolator, NoOvershootKeepsFlatSegmentsFlat) {
    qvMDHermiteInterpolator interp(1, 1);
    interp.SetChannelGridSpec(0, {0.0, 1.0, 2.0});
    interp.SetKnotValues({0.0, 0.0, 10.0});
    // The cubic at the middle is 0 + (-2.5 - 5) / 8 = -0.9375, although both knots of the segment
    // are 0.
    EXPECT_LT(EvalInterpolator(interp, {0.5})[0], 0.0);  // slopes -2.5, 5, 12.5 dip below 0
    // The evaluation above has already built the slopes, so the change of flag must lead to new
    // ones; stale slopes would fail the exact zeros below. Switching the flag off again checks the
    // same in the other direction.
    interp.SetNoOvershoot(true);
    EXPECT_TRUE(interp.IsNoOvershoot());
    for (double x : {0.1, 0.5, 0.9}) EXPECT_EQ(EvalInterpolator(interp, {x})[0], 0.0);
    // The middle value is 5 + (0 - 15) / 8 = 3.125. With the unrestricted slopes 5 and 12.5 it
    // would be 4.0625.
    EXPECT_NEAR(EvalInterpolator(interp, {1.5})[0], 3.125, 1e-12);  // slopes 0 and 15 on [1, 2]
    interp.SetNoOvershoot(false);
    EXPECT_LT(EvalInterpolator(interp, {0.5})[0], 0.0);
}

TEST(qvMDHermiteInterpolator, TwoInputsFollowTheTensorProductScheme) {
    // f = x^2 y on nodes 0, 1, 2 along both inputs. Slopes along x at x = 1 and 2
    // are 2y and 3.5y (inner average and natural end); along y they are x^2.
    qvMDHermiteInterpolator interp(2, 1);
    interp.SetChannelGridSpec(0, {0.0, 1.0, 2.0});
    interp.SetChannelGridSpec(1, {0.0, 1.0, 2.0});
    FillInterpolator(interp, [](const InterpValues& x) { return InterpValues{x[0] * x[0] * x[1]}; });
    // Cubic on a cell of width 1 that takes the values y0 and y1 with slopes d0 and d1 at t = 0
    // and t = 1. The unit width is why slopes enter without scaling; t = 1 gives d + y0 = y1.
    auto herm = [](double y0, double y1, double d0, double d1, double t) {
        const double d = y1 - y0;
        return (((d0 - 2 * d + d1) * t + (-2 * d0 + 3 * d - d1)) * t + d0) * t + y0;
    };
    const double fx = 0.25, fy = 0.6;  // the point (1.25, 1.6) in the cell of the nodes (1, 1)
    // First step of the scheme: interpolate along x on the two rows y = 1 and y = 2. Both the
    // values and the slopes double from one row to the other, so the results are 1.5859375 and
    // 3.171875.
    const double atY1 = herm(1.0, 4.0, 2.0, 3.5, fx);
    const double atY2 = herm(2.0, 8.0, 4.0, 7.0, fx);
    // Slopes along y carried to x = 1.25: cubically by default, linearly with linSlopes.
    const double cubic = herm(atY1, atY2, herm(1.0, 4.0, 2.0, 3.5, fx), herm(1.0, 4.0, 4.0, 7.0, fx), fy);
    // The slopes along y are 1 at x = 1 and 4 at x = 2 on both rows, so the straight line gives
    // 1.75 twice. The result is 2.529625, against 2.520625 for the cubic carrying.
    const double linear = herm(atY1, atY2, 1.0 + 3.0 * fx, 1.0 + 3.0 * fx, fy);
    EXPECT_FALSE(interp.HasLinearSlopes());
    EXPECT_NEAR(EvalInterpolator(interp, {1.25, 1.6})[0], cubic, 1e-12);

    qvDictionary dict;
    interp.Save(dict);
    dict.AddSInt32("linSlopes", 1);
    // Starts from the default object, so grid, knots and the edited flag all have to come from the
    // dictionary.
    qvMDHermiteInterpolator restored;
    restored.Load(dict);
    EXPECT_TRUE(restored.HasLinearSlopes());
    EXPECT_NEAR(EvalInterpolator(restored, {1.25, 1.6})[0], linear, 1e-12);
    // Guards the test itself: at a point where both schemes agree, the two comparisons above could
    // not tell them apart.
    EXPECT_NE(cubic, linear);
}

}  // namespace
