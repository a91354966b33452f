// The exported ASCF calls on a printing condition's model (FOGRA39L's). Each
// call family has a block of its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "API/zuApi.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ForwardModels/qvAscfModelBuilder.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Utilities/qvPath.h"

// ---------------------------------------------------------------------------
// zuCreateUpdatedAscf: FOGRA39L's model brought to TR003 through the rows of
// the media wedge, the paper base first and then every separation (the model
// is fitted to FOGRA39L once; under the sanitizers to its paper, solids,
// ramps and every eighth other row).
namespace {

const char* const kAscfUpdateBenchFogra = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kAscfUpdateBenchTR003 = "/usr/share/color/icc/TR003.ti3";
const char* const kAscfUpdateBenchWedge = "/usr/share/color/argyll/ref/FograStrip3_3.ti2";

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAscfUpdateBenchReduced = true;
#else
constexpr bool kAscfUpdateBenchReduced = false;
#endif
#else
constexpr bool kAscfUpdateBenchReduced = false;
#endif

std::string AscfUpdateBenchKey(double c, double m, double y, double k) {
    return std::to_string(std::lround(c * 10)) + "," + std::to_string(std::lround(m * 10)) + "," +
           std::to_string(std::lround(y * 10)) + "," + std::to_string(std::lround(k * 10));
}

struct AscfUpdateBenchData {
    qvCountedPointer<qvForwardModel> model;
    qvCountedPointer<qvChartData> wedge;
};

const AscfUpdateBenchData& AscfUpdateBenchSetUp() {
    static const AscfUpdateBenchData data = [] {
        AscfUpdateBenchData d;
        for (const char* path : {kAscfUpdateBenchFogra, kAscfUpdateBenchTR003, kAscfUpdateBenchWedge}) {
            if (!std::filesystem::exists(path)) return d;
        }
        std::set<std::string> patches;
        std::ifstream in(kAscfUpdateBenchWedge);
        std::string line;
        bool rows = false;
        while (std::getline(in, line)) {
            if (line.rfind("BEGIN_DATA_FORMAT", 0) == 0) continue;
            if (line.rfind("BEGIN_DATA", 0) == 0) rows = true;
            if (line.rfind("END_DATA", 0) == 0) rows = false;
            std::istringstream fields(line);
            std::string id, location;
            double c, m, y, k;
            if (rows && fields >> id >> location >> c >> m >> y >> k) patches.insert(AscfUpdateBenchKey(c, m, y, k));
        }
        qvCGATSReader reader;
        const qvCountedPointer<qvChartData> fogra = reader.ReadChartData(qvPath(kAscfUpdateBenchFogra));
        const qvCountedPointer<qvChartData> tr003 = reader.ReadChartData(qvPath(kAscfUpdateBenchTR003));
        std::vector<qvDeviceCoord> wedgeRows, trainingRows;
        std::vector<qvLabTriple> wedgeLabs, trainingLabs;
        for (size_t i = 0; i < tr003->GetDeviceCoords().size(); ++i) {
            const qvDeviceCoord& p = tr003->GetDeviceCoords()[i];
            if (patches.count(AscfUpdateBenchKey(p[0] * 100, p[1] * 100, p[2] * 100, p[3] * 100)) == 0) continue;
            wedgeRows.push_back(p);
            wedgeLabs.push_back(tr003->GetLabValues()[i]);
        }
        for (size_t i = 0; i < fogra->GetDeviceCoords().size(); ++i) {
            const qvDeviceCoord& p = fogra->GetDeviceCoords()[i];
            uint32_t inked = 0;
            bool corner = true;
            for (uint32_t c = 0; c < 4; ++c) {
                inked += p[c] > 0.0 ? 1 : 0;
                corner = corner && (p[c] == 0.0 || p[c] == 1.0);
            }
            if (!kAscfUpdateBenchReduced || corner || inked <= 1 || i % 8 == 0) {
                trainingRows.push_back(p);
                trainingLabs.push_back(fogra->GetLabValues()[i]);
            }
        }
        qvCountedPointer<qvChartData> training(new qvChartData());
        d.wedge = qvCountedPointer<qvChartData>(new qvChartData());
        if (!training->SetLabData(qvDeviceSpace::CMYKSpace, trainingRows, trainingLabs) ||
            !d.wedge->SetLabData(qvDeviceSpace::CMYKSpace, wedgeRows, wedgeLabs)) {
            return AscfUpdateBenchData();
        }
        qvAscfModelBuilder builder;
        qvProgressFunction progress;
        d.model = builder.BuildForwardModel(*training, progress);
        return d;
    }();
    return data;
}

void BM_zuCreateUpdatedAscf_Wedge(benchmark::State& state) {
    const AscfUpdateBenchData& data = AscfUpdateBenchSetUp();
    if (data.model.IsEmpty()) {
        state.SkipWithError("FOGRA39L.ti3, TR003.ti3 or FograStrip3_3.ti2 is not installed");
        return;
    }
    zuHandle* key = zuCreateKey();
    zuHandle* model = zuNewHandle(std::make_unique<zuAscf>(data.model), "bench");
    zuHandle* chart = zuNewHandle(std::make_unique<zuChartData>(data.wedge), "bench");
    zuHandle* paperOptions = nullptr;
    zuHandle* allOptions = nullptr;
    zuCreateDictionary(key, &paperOptions);
    zuCreateDictionary(key, &allOptions);
    zuHandleObject<zuDictionary>(paperOptions)->Get().AddSInt32("UpdatePaperBaseOnly", 1);
    zuHandleObject<zuDictionary>(paperOptions)->Get().AddString("PaperBaseName", "TR003");
    for (auto _ : state) {
        zuHandle* paper = nullptr;
        zuHandle* updated = nullptr;
        if (zuCreateUpdatedAscf(key, model, chart, paperOptions, nullptr, nullptr, &paper) != 0 ||
            zuCreateUpdatedAscf(key, paper, chart, allOptions, nullptr, nullptr, &updated) != 0) {
            state.SkipWithError("update failed");
            zuRelease(paper);
            break;
        }
        zuRelease(updated);
        zuRelease(paper);
    }
    zuRelease(allOptions);
    zuRelease(paperOptions);
    zuRelease(chart);
    zuRelease(model);
    zuRelease(key);
}

BENCHMARK(BM_zuCreateUpdatedAscf_Wedge)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
// --- end of zuCreateUpdatedAscf ---
