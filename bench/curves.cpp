// Knot curves: evaluation of curves of 21 and 4096 knots, and inversion.
#include <benchmark/benchmark.h>

#include <vector>

#include "Curves/qvCurve.h"

namespace {

// A rising Hermite curve through n knots on 0 to 1.
qvCurve RisingCurve(int n) {
    // At least two knots are needed, since the spacing divides by n - 1.
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = i / (n - 1.0);
        // The slope, 0.6 + 0.8x, is positive throughout, so the curve can be inverted. At x = 0.5
        // it gives 0.4.
        y[i] = x[i] * (0.6 + 0.4 * x[i]);
    }
    qvCurve curve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1);
    curve.SetKnots(x, y);
    return curve;
}

void BM_Evaluate(benchmark::State& state) {
    const qvCurve curve = RisingCurve(static_cast<int>(state.range(0)));
    double x = 0.0, sum = 0.0;
    for (auto _ : state) {
        sum += curve.Evaluate(x);
        // The small step moves the lookup through all parts of the curve, and the wrap below keeps
        // x within 0 to 1.
        x += 0.000731;
        if (x > 1.0) x -= 1.0;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Evaluate)->Arg(21)->Arg(4096);

void BM_CreateInverseCurve(benchmark::State& state) {
    const qvCurve curve = RisingCurve(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(curve.CreateInverseCurve(false, 0));
}
BENCHMARK(BM_CreateInverseCurve)->Arg(21)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
