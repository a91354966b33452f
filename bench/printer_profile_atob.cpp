// A printer profile built by qvBuildPrinterProfile on its AToB-only road from
// the polynomial model of FOGRA39L under light-correction index 0: the inner
// AToB-only profile at 17^4 nodes, then the CMYK profile that takes its table
// over, on 1 and 4 workers.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "ChartReaders/qvCGATSReader.h"
#include "Connectors/qvSLLightCorrectionConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ModelBuilders/qvPolynomialModelBuilder.h"
#include "ProfileBuilders/qvPrinterProfileBuilder.h"
#include "Utilities/qvPath.h"

namespace {

const char* const kPrinterProfileBenchFogra = "/usr/share/color/icc/FOGRA39L.ti3";

qvForwardModelPtr PrinterProfileBenchModel() {
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(kPrinterProfileBenchFogra));
    std::unique_ptr<qvChartBasedModelBuilder> fitter(qvPolynomialModelBuilder::CreateForChart(4));
    qvProgressFunction progress(0.0, 100.0);
    const qvForwardModelPtr fitted = fitter->BuildForwardModel(*chart, progress);
    qvCountedPointer<qvSLLightCorrectionConnector> light(new qvSLLightCorrectionConnector(0));
    light->m_DirectionIsForward = false;
    return qvForwardModelPtr(new qvConnectedForwardModel(fitted, qvCountedPointer<qvConnector>(light)));
}

void BM_PrinterProfileAToBOnlyFogra39(benchmark::State& state) {
    if (!std::filesystem::exists(kPrinterProfileBenchFogra)) {
        state.SkipWithError("FOGRA39L.ti3 missing");
        return;
    }
    const qvForwardModelPtr model = PrinterProfileBenchModel();
    qvDictionary options;
    options.AddSInt32("AToBOnly", 1);
    qvSetDeviceProfileProcessorCount(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(qvBuildPrinterProfile(model, options, qvProgressFunctionPtr()));
    qvSetDeviceProfileProcessorCount(-1);
}
BENCHMARK(BM_PrinterProfileAToBOnlyFogra39)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
