// The display calibration engine on one core: conversions through the light
// correction connector, the display model fit of a 33-patch chart and the
// display calibration profile built from its calibrated model.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ChartData/qvChartData.h"
#include "ColorSpaces/qvRGB.h"
#include "Connectors/qvSLLightCorrectionConnector.h"
#include "ModelBuilders/qvSLModelBuilder.h"
#include "ProfileBuilders/qvSLDisplayProfileBuilder.h"

namespace {

std::vector<qvXYZ> DisplayCalibrationColours() {
    std::vector<qvXYZ> out;
    // The index is read as three base-16 digits, which gives a 16 x 16 x 16 grid. Index 291 has
    // the digits 3, 2 and 1 from the lowest up, hence x 21.5, y 16.6 and z 9.8. The largest values
    // are 87.5, 92 and 77.
    for (int i = 0; i < 4096; ++i) {
        out.emplace_back(5.0 + (i % 16) * 5.5, 5.0 + ((i / 16) % 16) * 5.8, 5.0 + (i / 256) * 4.8);
    }
    return out;
}

void BM_LightCorrectionConvertXYZ(benchmark::State& state) {
    qvSLLightCorrectionConnector connector(1);
    // The benchmark argument selects the direction: 1 runs the connector forward and 0 runs it
    // backward.
    connector.m_DirectionIsForward = state.range(0) != 0;
    const std::vector<qvXYZ> colours = DisplayCalibrationColours();
    qvXYZ out;
    for (auto _ : state) {
        for (const qvXYZ& xyz : colours) {
            connector.ConvertXYZ(qvDeviceCoord(0), xyz, out);
            // The same output object is overwritten by each conversion, so every result is marked
            // as used before the next one replaces it.
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(colours.size()));
}
BENCHMARK(BM_LightCorrectionConvertXYZ)->Arg(1)->Arg(0);

qvDeviceCoord DisplayCalibrationRGB(double r, double g, double b) {
    qvDeviceCoord d(3);
    d[0] = r;
    d[1] = g;
    d[2] = b;
    return d;
}

// A display with bumped tone curves and mixtures 1 % short of their sum.
qvChartData DisplayCalibrationChart() {
    const double gamma[3] = {2.35, 2.25, 2.15};
    qvRGB space;
    space.SetWhite(qvXYZ(96.0, 100.0, 115.0));
    space.SetPrimaries({0.66, 0.33, 0.29, 0.61, 0.15, 0.065});
    std::vector<qvDeviceCoord> coords;
    // The three bits of c switch the channels on and off, giving the eight corners of the cube; c
    // = 5 is red with blue.
    for (int c = 0; c < 8; ++c) coords.push_back(DisplayCalibrationRGB(c & 1, (c >> 1) & 1, (c >> 2) & 1));
    for (int i = 1; i < 8; ++i) coords.push_back(DisplayCalibrationRGB(i / 8.0, i / 8.0, i / 8.0));
    for (int i = 1; i < 16; i += 2) {
        const double v = i / 16.0;
        coords.push_back(DisplayCalibrationRGB(v, 0, 0));
        coords.push_back(DisplayCalibrationRGB(0, v, 0));
        coords.push_back(DisplayCalibrationRGB(0, 0, v));
    }
    // There are 8 corners, 7 greys and 24 ramp patches, 39 in all. Cutting to 33 drops the last
    // six, the ramps at 13/16 and 15/16. The order of the loops above decides which patches
    // remain.
    coords.resize(33);
    std::vector<qvXYZ> xyz;
    for (const qvDeviceCoord& d : coords) {
        std::vector<double> linear(3);
        for (int c = 0; c < 3; ++c) {
            // A channel at 0 still gives 0.0015, the black level, and a channel at 1 gives 1. The
            // sine term vanishes at both ends and lifts the middle; at 0.5 it adds 0.0075 before
            // scaling.
            linear[c] = 0.0015 + 0.9985 * (std::pow(d[c], gamma[c]) +
                                           0.015 * std::sin(3.14159265358979 * d[c]) * d[c]);
        }
        // A copy is sorted because the patch has to keep its channel order. The middle value is
        // zero when only one channel is lit, so pure ramps lose nothing, while white is scaled by
        // 0.99.
        double sorted[3] = {d[0], d[1], d[2]};
        std::sort(sorted, sorted + 3);
        const qvXYZ v = space.RGBtoXYZ(linear);
        const double k = 1.0 - 0.01 * sorted[1];
        xyz.emplace_back(v.x * k, v.y * k, v.z * k);
    }
    qvChartData chart;
    // Patches and measurements are matched by index, so both lists must have the same length and
    // order.
    chart.SetXYZData(qvDeviceSpace::RGBSpace, coords, xyz);
    return chart;
}

void BM_DisplayModel33Patches(benchmark::State& state) {
    const qvChartData chart = DisplayCalibrationChart();
    for (auto _ : state) {
        // A new builder in each iteration makes every fit start from the chart alone.
        qvSLModelBuilder builder;
        benchmark::DoNotOptimize(builder.Build(chart));
    }
}
BENCHMARK(BM_DisplayModel33Patches)->Unit(benchmark::kMillisecond);

// The calibration profile of the calibrated 33-patch display model (gamma 2.2,
// the display's non-neutral light correction): 16-bit 33-point A2B1 and
// 65-point B2A1 tables.
void BM_DisplayCalibrationProfile(benchmark::State& state) {
    qvSLModelBuilder builder;
    const qvCountedPointer<qvForwardModel> display = builder.Build(DisplayCalibrationChart());
    // The display model is fitted once and calibrated once, before the loop, so only the building
    // of the profile is timed.
    const qvCountedPointer<qvForwardModel> calibrated =
        builder.CreateModelWithGammas(display, {2.2, 2.2, 2.2});
    const qvProgressFunctionPtr silent(new qvProgressFunction());
    for (auto _ : state) {
        qvSLDisplayProfileBuilder profileBuilder;
        profileBuilder.SetForwardModel(calibrated);
        profileBuilder.SetVersion(0x02100000u);
        benchmark::DoNotOptimize(qvRunProfileBuilder(&profileBuilder, silent));
    }
}
BENCHMARK(BM_DisplayCalibrationProfile)->Unit(benchmark::kMillisecond);

}  // namespace
