// Multidimensional table interpolation: 3 -> 3 and 4 -> 3 tables evaluated
// multilinearly and on simplices. The "Mevals/s" counter gives millions of
// evaluations per second.
#include "Interpolation/qvMDLinearInterpolator.h"
#include "Interpolation/qvMDSimplexInterpolator.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// BuildTable pushes exactly this many values per grid node, so its formulas and this count must
// change together.
constexpr uint32_t kOutputs = 3;

// Needs at least three inputs, since the formulas read x[2], and at least two nodes, since the
// spacing divides by nodes - 1. With 17 nodes, node 4 sits at 0.25.
template <class T>
T BuildTable(uint32_t inputs, uint32_t nodes) {
    T interp(inputs, kOutputs);
    std::vector<double> positions(nodes);
    for (uint32_t i = 0; i < nodes; ++i) positions[i] = double(i) / double(nodes - 1);
    for (uint32_t c = 0; c < inputs; ++c) interp.SetChannelGridSpec(c, positions);
    qvGridIndices grid = interp.GetGrid();
    std::vector<double> knots;
    knots.reserve(grid.GetNumElements() * kOutputs);
    // Knots follow the grid's element order, three outputs together: 17^3 nodes give 14,739
    // values.
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<double>& x = grid.GetNodeCoordinates(e);
        double sum = 0.0;
        for (double v : x) sum += v;
        knots.push_back(100.0 * std::pow(1.0 - x[0], 1.8) * (1.0 - 0.2 * sum));
        knots.push_back(60.0 * (x[0] - x[1]) + 10.0 * x[inputs - 1]);
        knots.push_back(40.0 * (x[1] - x[2]) * (1.0 - 0.5 * x[inputs - 1]));
    }
    interp.SetKnotValues(knots);
    return interp;
}

template <class T>
void Evaluate(benchmark::State& state) {
    const uint32_t inputs = static_cast<uint32_t>(state.range(0));
    const uint32_t nodes = static_cast<uint32_t>(state.range(1));
    T interp = BuildTable<T>(inputs, nodes);

    // A fixed cloud of points, so every evaluation lands in a different cell.
    constexpr size_t kPoints = 4096;
    std::vector<double> points(kPoints * inputs);
    uint32_t seed = 12345;
    for (double& p : points) {
        // The unsigned product wraps modulo 2^32 by design. The top 24 bits divided by 2^24 then
        // give a point in [0, 1), inside the grid.
        seed = seed * 1664525u + 1013904223u;
        p = double(seed >> 8) / double(1u << 24);
    }
    std::vector<double> in(inputs), out(kOutputs);
    size_t next = 0;
    for (auto _ : state) {
        const double* p = &points[next * inputs];
        for (uint32_t c = 0; c < inputs; ++c) in[c] = p[c];
        interp.Interpolate(in, out);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat memory as read and changed, so the writes to out cannot be
        // removed.
        benchmark::ClobberMemory();
        next = (next + 1) % kPoints;
    }
    // kIsRate divides by elapsed time: 2,000,000 iterations in half a second show as 4.
    state.counters["Mevals/s"] =
        benchmark::Counter(double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(Evaluate<qvMDLinearInterpolator>)->Name("Linear/3to3")->Args({3, 17});
BENCHMARK(Evaluate<qvMDSimplexInterpolator>)->Name("Simplex/3to3")->Args({3, 17});
// Fewer nodes per input keep the four-input table near the other's size: 6,561 nodes against
// 4,913.
BENCHMARK(Evaluate<qvMDLinearInterpolator>)->Name("Linear/4to3")->Args({4, 9});
BENCHMARK(Evaluate<qvMDSimplexInterpolator>)->Name("Simplex/4to3")->Args({4, 9});
