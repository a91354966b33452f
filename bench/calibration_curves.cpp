// Colorimetric transfer curves from the source test model (tone exponent
// 1.75) to press A (2.1): whole calibrations by curve type and intent, and one
// evaluation of the fitting objective over the 283 weighted patches.
#include <benchmark/benchmark.h>

#include <vector>

#include "Calibration/qvCalibrationAlgorithm.h"
#include "Calibration/qvColorimetricCurveCalibration.h"
#include "CoordinateTransforms/qv1DTransformation.h"
#include "ForwardModels/qvTestModel.h"
#include "Utilities/qvDictionary.h"

namespace {

// Times the fitting of colorimetric transfer curves between two four-ink test models that differ
// only in m_Gamma. One benchmark runs a complete calibration per iteration on cloned models. The
// other wires up the objective by hand, with the source model, patches and weights taken from one
// calibration object, and times SumOfSquares at a fixed parameter point, so no search is included.
qvCountedPointer<qvForwardModel> BenchPress(double gamma) {
    qvTestModel* model = new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    model->m_Gamma = gamma;
    return qvCountedPointer<qvForwardModel>(model);
}

// Arguments: curve type (2 runs the neutral greys), rendering intent.
void BM_Calibration(benchmark::State& state) {
    const qvCountedPointer<qvForwardModel> source = BenchPress(1.75), press = BenchPress(2.1);
    qvCountedPointer<qvDictionary> options(new qvDictionary());
    options->AddSInt32("CalibrationCurveType", static_cast<int32_t>(state.range(0)));
    options->AddSInt32("RenderingIntent", static_cast<int32_t>(state.range(1)));
    for (auto _ : state) {
        qvColorimetricCurveCalibration calibration;
        std::vector<qvCountedPointer<qvCurve>> curves;
        // Both models are cloned on every pass, so the calibration is never handed the shared
        // source and press; the cost of cloning falls inside the measured time.
        calibration.CreateTransferCurveSetByColorimetry(source->Clone(), press->Clone(), {}, options, curves,
                                                        qvCountedPointer<qvProgressFunction>());
        benchmark::DoNotOptimize(curves.data());
    }
}
// Each pair is type then intent, so the last one repeats curve type 0 with intent 0 instead of 1.
BENCHMARK(BM_Calibration)
    ->ArgNames({"type", "intent"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

void BM_ObjectiveEvaluation(benchmark::State& state) {
    qvColorimetricCurveCalibration calibration;
    calibration.sourceCalibrationModel = calibration.MakeCalibrationModel(BenchPress(1.75), 1, {});
    const qvCountedPointer<qvForwardModel> destination = calibration.MakeCalibrationModel(BenchPress(2.1), 1, {});
    calibration.MakeCalibrationPatches(0);
    qv1DTransformation correction(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace);
    std::vector<qvParameterVector> parts;
    for (int c = 0; c < 4; ++c) {
        // Every channel gets the same twelve numbers, two rising runs of six from 0 to 1, which
        // makes 48 parameters over the four parts.
        parts.push_back(qvParameterVector(std::vector<double>{0, 0.1, 0.25, 0.5, 0.75, 1, 0, 0.15, 0.3, 0.56, 0.79, 1}));
    }
    qvCompositeParameterVector parameters(parts);
    qvDistanceMeasure measure;
    qvAccumulator accumulator;
    qvCalibrationAlgorithm objective;
    objective.SetModel(destination);
    objective.SetTargetModel(calibration.sourceCalibrationModel);
    objective.SetPatches(calibration.calibrationPatches);
    objective.SetWeights(calibration.patchWeights);
    objective.useWeights = true;
    objective.SetDistanceMeasure(&measure);
    objective.SetAccumulator(&accumulator);
    objective.SetTransformation(&correction);
    // An untimed first evaluation keeps any one-off set-up out of the loop below.
    objective.SumOfSquares(parameters);
    for (auto _ : state) benchmark::DoNotOptimize(objective.SumOfSquares(parameters));
    // One item is one patch, so the reported rate is patches per second, not evaluations.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(calibration.calibrationPatches.size()));
}
BENCHMARK(BM_ObjectiveEvaluation)->Unit(benchmark::kMillisecond);

}  // namespace
