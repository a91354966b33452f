// The evaluation paths of the table and knot interpolators (direct indexing
// of equal steps, precomputed strides, in-place Hermite segments) against
// straightforward reference implementations, on 100,000 inputs each: random
// points, exact nodes, both sides of every cell border, the bounds, 0 and 1,
// and points just outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qvMDLinearInterpolator.h"
#include "Interpolation/qvMDSimplexInterpolator.h"
#include "Utilities/qvDictionary.h"

namespace {

// Absolute for references up to magnitude 1, relative above that; see FastEvalClose.
constexpr double kTolerance = 1e-12;

// A coordinate for a channel with the given positions, of a random kind.
double FastEvalInput(const std::vector<double>& p, std::mt19937_64& random) {
    const double lo = p.front(), hi = p.back(), range = hi - lo;
    const size_t k = std::uniform_int_distribution<size_t>(0, p.size() - 1)(random);
    const double inf = std::numeric_limits<double>::infinity();
    // Eight kinds are equally likely, and the default takes two of them, so a quarter of the
    // inputs are spread over the range plus 5 percent on both sides. The neighbouring doubles from
    // nextafter catch a wrong choice of cell at a border, and at the first or last position they
    // can also land just outside.
    switch (std::uniform_int_distribution<int>(0, 7)(random)) {
        case 0: return p[k];
        case 1: return std::nextafter(p[k], -inf);
        case 2: return std::nextafter(p[k], inf);
        case 3: return random() % 2 ? 0.0 : 1.0;
        case 4: return random() % 2 ? lo - 1e-12 * range : hi + 1e-12 * range;
        case 5: return random() % 2 ? lo - 0.3 * range : hi + 0.3 * range;
        default: return std::uniform_real_distribution<double>(lo - 0.05 * range, hi + 0.05 * range)(random);
    }
}

bool FastEvalClose(double value, double reference) {
    // A NaN on either side makes the comparison false and counts as a mismatch.
    return std::fabs(value - reference) <= kTolerance * std::max(1.0, std::fabs(reference));
}

// ---- tables

struct TableCase {
    const char* name;
    std::vector<std::vector<double>> positions;  // per input channel
    uint32_t outputs;
};

// Needs n of at least 2, since the divisor is n - 1. Dividing per element, and not adding up
// steps, makes the last position exactly 1.
std::vector<double> Even(int n) {
    std::vector<double> p(n);
    for (int i = 0; i < n; ++i) p[i] = double(i) / double(n - 1);
    return p;
}

// The reference: the cell by a linear scan, the fractions by division.
struct ReferenceTable {
    std::vector<std::vector<double>> p;
    uint32_t m;
    // Outputs of one node lie together: output k of a node is at Element(node) * m + k.
    std::vector<double> knots;

    // The last channel varies fastest. With channel sizes 7, 11 and 2, node {1, 2, 1} gives (1 *
    // 11 + 2) * 2 + 1 = 27.
    uint64_t Element(const std::vector<size_t>& node) const {
        uint64_t e = 0;
        for (size_t c = 0; c < p.size(); ++c) e = e * p[c].size() + node[c];
        return e;
    }
    void Locate(const std::vector<double>& x, std::vector<size_t>& cell, std::vector<double>& f) const {
        for (size_t c = 0; c < p.size(); ++c) {
            const std::vector<double>& q = p[c];
            const double v = std::clamp(x[c], q.front(), q.back());
            size_t j = 0;
            // Stopping before the last position keeps j + 1 valid; an input at the upper bound
            // gets the last cell with fraction 1. At the repeated 0.5 of the uneven table the scan
            // ends on the second one, so the cell of zero width is passed over.
            for (size_t k = 1; k + 1 < q.size(); ++k)
                if (q[k] <= v) j = k;
            cell[c] = j;
            const double width = q[j + 1] - q[j];
            // Guards the division where the chosen cell has no width, as with equal positions at
            // the end of a channel.
            f[c] = width > 0.0 ? (v - q[j]) / width : 0.0;
        }
    }
    std::vector<double> Simplex(const std::vector<double>& x) const {
        const size_t n = p.size();
        std::vector<size_t> cell(n), order(n);
        std::vector<double> f(n);
        Locate(x, cell, f);
        std::iota(order.begin(), order.end(), size_t(0));
        // Channels are stepped in order of falling fraction, which picks the simplex containing
        // the point. For fractions 0.2 and 0.7 the path is (0,0), (0,1), (1,1) with weights 0.3,
        // 0.5 and 0.2. For equal fractions the node between them cancels out, so their order
        // changes the result by rounding at most.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return f[a] > f[b]; });
        std::vector<double> out(m);
        std::vector<size_t> node = cell;
        for (uint32_t k = 0; k < m; ++k) out[k] = knots[Element(node) * m + k];
        for (size_t s = 0; s < n; ++s) {
            const uint64_t before = Element(node);
            ++node[order[s]];
            const uint64_t after = Element(node);
            for (uint32_t k = 0; k < m; ++k)
                out[k] += (knots[after * m + k] - knots[before * m + k]) * f[order[s]];
        }
        return out;
    }
    std::vector<double> Multilinear(const std::vector<double>& x) const {
        const size_t n = p.size();
        std::vector<size_t> cell(n), node(n);
        std::vector<double> f(n), out(m, 0.0);
        Locate(x, cell, f);
        // Bit c of corner chooses the upper node in channel c. Corner 5 in three channels takes
        // the upper node in channels 0 and 2, with weight f0 * (1 - f1) * f2.
        for (uint32_t corner = 0; corner < (1u << n); ++corner) {
            double w = 1.0;
            for (size_t c = 0; c < n; ++c) {
                const bool up = (corner >> c) & 1u;
                node[c] = cell[c] + (up ? 1 : 0);
                w *= up ? f[c] : 1.0 - f[c];
            }
            for (uint32_t k = 0; k < m; ++k) out[k] += w * knots[Element(node) * m + k];
        }
        return out;
    }
};

const TableCase kTableCases[] = {
    {"3 to 3, 17 equal steps", {Even(17), Even(17), Even(17)}, 3},
    {"4 to 3, 9 equal steps", {Even(9), Even(9), Even(9), Even(9)}, 3},
    // Uneven steps with a cell of zero width, steps off their places by up to
    // a fifth, and a channel of two nodes.
    {"3 to 5, uneven",
     {{0.0, 0.1, 0.15, 0.5, 0.5, 0.9, 1.0},
      {0.0, 0.11, 0.19, 0.32, 0.4, 0.5, 0.6, 0.69, 0.8, 0.91, 1.0},
      {0.0, 1.0}},
     5},
    {"2 to 1, off the unit range", {{-1.0, 0.5, 3.0}, {2.0, 2.5, 3.0, 3.5, 4.0}}, 1},
};

template <class T>
void CompareTable(bool simplex) {
    // A fixed seed repeats the same sequence on each run, so a reported input index can be found
    // again.
    std::mt19937_64 random(20261213);
    constexpr int kInputs = 100000;
    for (const TableCase& c : kTableCases) {
        const uint32_t n = static_cast<uint32_t>(c.positions.size());
        T interp(n, c.outputs);
        // Positions come before the knot values because they set the grid size; three channels of
        // 17 nodes give 4913 nodes, hence 14739 values for three outputs.
        for (uint32_t ch = 0; ch < n; ++ch) interp.SetChannelGridSpec(ch, c.positions[ch]);
        std::vector<double> knots(interp.GetGrid().GetNumElements() * c.outputs);
        for (double& k : knots) k = std::uniform_real_distribution<double>(-2.0, 2.0)(random);
        interp.SetKnotValues(knots);
        const ReferenceTable reference{c.positions, c.outputs, knots};

        std::vector<double> in(n), out(c.outputs), raw(c.outputs);
        int failures = 0;
        for (int i = 0; i < kInputs / int(std::size(kTableCases)); ++i) {
            for (uint32_t ch = 0; ch < n; ++ch) in[ch] = FastEvalInput(c.positions[ch], random);
            interp.Interpolate(in, out);
            interp.Interpolate(in.data(), raw.data());
            const std::vector<double> expected = simplex ? reference.Simplex(in) : reference.Multilinear(in);
            for (uint32_t k = 0; k < c.outputs; ++k) {
                // The vector and pointer overloads must agree exactly; the tolerance applies just
                // to the reference.
                if (raw[k] != out[k] || !FastEvalClose(out[k], expected[k])) {
                    // Every mismatch is counted, but at most five per table are printed.
                    if (++failures <= 5)
                        ADD_FAILURE() << c.name << " output " << k << " at input " << i << ": "
                                      << out[k] << " (raw " << raw[k] << ") against " << expected[k];
                }
            }
        }
        EXPECT_EQ(failures, 0) << c.name;
    }
}

TEST(qvFastEvaluation, SimplexTablesMatchTheReference) { CompareTable<qvMDSimplexInterpolator>(true); }

TEST(qvFastEvaluation, MultilinearTablesMatchTheReference) { CompareTable<qvMDLinearInterpolator>(false); }

// ---- knot interpolators

struct KnotCase {
    const char* name;
    std::vector<double> x;
};

std::vector<double> Jittered(int n, std::mt19937_64& random) {
    std::vector<double> x = Even(n);
    const double step = 1.0 / (n - 1);
    // The end positions stay fixed. Two neighbours moving towards each other by a fifth of a step
    // each still leave 0.6 of it, so the order survives.
    for (int i = 1; i + 1 < n; ++i) x[i] += std::uniform_real_distribution<double>(-0.2, 0.2)(random) * step;
    return x;
}

// The reference value: the segment by a linear scan, the cubic in Hermite
// basis form from the interpolator's own slopes, or a straight line.
double ReferenceKnotValue(const std::vector<double>& x, const std::vector<double>& y,
                          const std::vector<double>* slopes, double t) {
    const size_t n = x.size();
    if (t <= x[0]) return y[0];
    if (t >= x[n - 1]) return y[n - 1];
    // Finds the first knot beyond t, or the last knot. At a repeated position such as 0.3, 0.3,
    // 0.31 it passes both equal knots, so the value of the later one applies.
    size_t i1 = 1;
    while (i1 < n - 1 && x[i1] <= t) ++i1;
    const size_t i0 = i1 - 1;
    const double h = x[i1] - x[i0];
    if (h == 0.0) return y[i1];
    const double u = (t - x[i0]) / h;
    // Rounding can bring the fraction up to 1, and the knot value is then returned exactly.
    if (u >= 1.0) return y[i1];
    if (slopes == nullptr) return y[i0] + u * (y[i1] - y[i0]);
    // Slopes are per unit of x while u runs from 0 to 1 over the segment, so each slope is
    // multiplied by the width h.
    const double u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * y[i0] + (u3 - 2 * u2 + u) * h * (*slopes)[i0] +
           (-2 * u3 + 3 * u2) * y[i1] + (u3 - u2) * h * (*slopes)[i1];
}

TEST(qvFastEvaluation, KnotInterpolatorsMatchTheReference) {
    std::mt19937_64 random(4096);
    const KnotCase cases[] = {
        {"4096 equal steps", Even(4096)},
        {"50 steps off their places", Jittered(50, random)},
        {"uneven with a repeated knot", {0.0, 0.02, 0.3, 0.3, 0.31, 0.7, 1.0}},
        {"two knots", {0.25, 0.75}},
        {"three knots", {-1.0, 0.0, 2.0}},
    };
    for (const KnotCase& c : cases) {
        std::vector<double> y(c.x.size());
        // The term depending on i gives the repeated knots at 0.3 different values, 0.2 and 0
        // above the sine, and so a real jump.
        for (size_t i = 0; i < y.size(); ++i) y[i] = std::sin(3.0 * c.x[i]) + 0.1 * double(i % 3);
        qv1DHermiteInterpolator hermite;
        hermite.SetKnots(c.x, y);
        qv1DHermiteInterpolator limited;
        limited.SetNoOvershoot(true);
        limited.SetKnots(c.x, y);
        qv1DLinearInterpolator linear;
        linear.SetKnots(c.x, y);
        // The increment comes last in the && chain of the check below, so it runs for mismatches
        // alone.
        int failures = 0;
        for (int i = 0; i < 100000 / int(std::size(cases)); ++i) {
            const double t = FastEvalInput(c.x, random);
            const double values[3] = {hermite.Evaluate(t), limited.Evaluate(t), linear.Evaluate(t)};
            // Slopes come from the object under test, so this compares the evaluation and not the
            // slope calculation.
            const double expected[3] = {ReferenceKnotValue(c.x, y, &hermite.GetSlopes(), t),
                                        ReferenceKnotValue(c.x, y, &limited.GetSlopes(), t),
                                        ReferenceKnotValue(c.x, y, nullptr, t)};
            // Around a repeated knot the unlimited slopes are not finite, and
            // so are both values.
            for (int k = 0; k < 3; ++k)
                if (!FastEvalClose(values[k], expected[k]) &&
                    !(!std::isfinite(values[k]) && !std::isfinite(expected[k])) && ++failures <= 5)
                    ADD_FAILURE() << c.name << " kind " << k << " at " << t << ": " << values[k]
                                  << " against " << expected[k];
        }
        EXPECT_EQ(failures, 0) << c.name;
    }
}

// Copies, assignment and restoring keep the direct indexing in step with the
// knots they take.
TEST(qvFastEvaluation, CopiedAndReplacedKnotsIndexAfresh) {
    qv1DHermiteInterpolator even;
    std::vector<double> y(64);
    for (size_t i = 0; i < y.size(); ++i) y[i] = double(i * i);
    even.SetKnots(y, 0.0, 1.0);
    qv1DHermiteInterpolator uneven;
    std::vector<double> x(64);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::pow(double(i) / 63.0, 3.0);
    uneven.SetKnots(x, y);

    qv1DHermiteInterpolator copy(even);
    // The target has held evenly spaced knots. Direct indexing left over from them would put t =
    // 0.5 in segment 31, while with cubed positions it belongs to segment 50, as (50/63)^3 is just
    // below 0.5.
    copy = uneven;
    qvDictionary saved;
    uneven.Save(saved);
    qv1DHermiteInterpolator restored(saved);
    // Starts below the first knot and ends above the last, so the clamped ends are covered too.
    for (double t = -0.01; t < 1.01; t += 0.0007) {
        const double expected = ReferenceKnotValue(x, y, &uneven.GetSlopes(), t);
        EXPECT_TRUE(FastEvalClose(copy.Evaluate(t), expected)) << t;
        EXPECT_TRUE(FastEvalClose(restored.Evaluate(t), expected)) << t;
    }
}

}  // namespace
