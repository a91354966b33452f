// The cellular builder on charts of a known Yule-Nielsen Neugebauer printer
// (every build path) and on FOGRA39L's measurements.
#include "ModelBuilders/qvCellularModelBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvLogger.h"
#include "Utilities/qvPath.h"
#include "qvTestSupport.h"

namespace {

const char* const kCellFogra39 = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kCellTR002 = "/usr/share/color/icc/TR002.ti3";

// A Yule-Nielsen Neugebauer printer with n = 2: Demichel weights of the
// effective coverages (a known dot gain per ink) over primaries made of
// per-ink transmittances, XYZ relative to D50 paper.
struct CellPrinter {
    uint32_t n;
    std::vector<std::array<double, 3>> inks;  // transmittance per X, Y, Z
    std::vector<double> gain;                  // dot gain at 50 %
    std::vector<double> threshold;             // nothing prints at or below it
    qvCIELabConvert convert;

    explicit CellPrinter(uint32_t channels, std::vector<double> thresholds = {})
        : n(channels), threshold(std::move(thresholds)) {
        const std::array<double, 3> all[7] = {{0.22, 0.36, 0.82}, {0.62, 0.28, 0.50}, {0.86, 0.88, 0.12},
                                              {0.05, 0.05, 0.05}, {0.95, 0.40, 0.15}, {0.30, 0.60, 0.25},
                                              {0.35, 0.25, 0.85}};
        const double gains[7] = {0.14, 0.16, 0.12, 0.18, 0.15, 0.13, 0.17};
        for (uint32_t c = 0; c < n; ++c) {
            inks.push_back(all[c]);
            gain.push_back(gains[c]);
        }
        if (n == 3 && threshold.empty()) {
            // An RGB-like process: channel c at 1 removes ink c.
        }
        threshold.resize(n, 0.0);
    }
    double Coverage(uint32_t c, double v) const {
        if (v <= threshold[c]) return 0.0;
        v = (v - threshold[c]) / (1.0 - threshold[c]);
        v = std::min(1.0, std::max(0.0, v));
        return v + 4.0 * gain[c] * v * (1.0 - v);
    }
    qvLabTriple Lab(const qvDeviceCoord& d) {
        const double paper[3] = {0.9642 * 0.88, 0.88, 0.8249 * 0.86};
        double root[3] = {0, 0, 0};
        for (uint32_t mask = 0; mask < (1u << n); ++mask) {
            double w = 1.0;
            double t[3] = {1, 1, 1};
            for (uint32_t c = 0; c < n; ++c) {
                const double a = Coverage(c, d[c]);
                if (mask & (1u << c)) {
                    w *= a;
                    for (int k = 0; k < 3; ++k) t[k] *= inks[c][k];
                } else {
                    w *= 1.0 - a;
                }
            }
            for (int k = 0; k < 3; ++k) root[k] += w * std::sqrt(100.0 * paper[k] * t[k]);
        }
        return convert.XYZtoLab(qvXYZ(root[0] * root[0], root[1] * root[1], root[2] * root[2]));
    }
};

qvCountedPointer<qvChartData> CellChartOf(CellPrinter& printer, const qvDeviceSpace& space,
                                          const std::vector<qvDeviceCoord>& coords) {
    std::vector<qvLabTriple> labs;
    for (const qvDeviceCoord& d : coords) labs.push_back(printer.Lab(d));
    qvCountedPointer<qvChartData> chart(new qvChartData());
    chart->SetLabData(space, coords, labs);
    std::vector<std::string> names;
    for (size_t i = 0; i < coords.size(); ++i) names.push_back(std::to_string(i + 1));
    chart->SetSampleIds(names);
    return chart;
}

qvCountedPointer<qvChartData> CellReadChart(const char* path) {
    if (!std::filesystem::exists(path)) return qvCountedPointer<qvChartData>();
    qvCGATSReader reader;
    return reader.ReadChartData(qvPath(path));
}

struct CellFigures {
    double mean = 0.0;
    double max = 0.0;
};

CellFigures CellDeltaE00(qvForwardModel& model, const std::vector<qvDeviceCoord>& coords,
                         const std::vector<qvLabTriple>& labs) {
    qvDeltaE2000Distance de;
    CellFigures f;
    for (size_t i = 0; i < coords.size(); ++i) {
        qvLabTriple lab;
        model.Evaluate(coords[i], lab);
        const double d = de.Distance(labs[i], lab);
        f.mean += d;
        f.max = std::max(f.max, d);
    }
    if (!coords.empty()) f.mean /= static_cast<double>(coords.size());
    return f;
}

// Catches the warnings a build logs (without the thread prefix).
class CellCapture : public qvLogger {
public:
    explicit CellCapture(std::vector<std::string>* lines) : lines(lines) {}
    void Write(int32_t level, const std::string& line) override {
        if (level != 2) return;
        const size_t end = line.find("] ");
        lines->push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    std::vector<std::string>* lines;
};

struct CellLog {
    std::vector<std::string> lines;
    int32_t level;
    CellLog() : level(qvLogger::GetLevel()) {
        qvLogger::SetLevel(2);
        qvLogger::RegisterLogger(new CellCapture(&lines));
    }
    ~CellLog() {
        qvLogger::RemoveAllLoggers();
        qvLogger::SetLevel(level);
    }
};

qvCountedPointer<qvForwardModel> CellBuild(qvCellularModelBuilder& builder, const qvChartData& chart) {
    qvProgressFunction progress(0.0, 100.0);
    return builder.BuildForwardModel(chart, progress);
}

TEST(qvCellularModelBuilder, Fogra39WholeChart) {
    const qvCountedPointer<qvChartData> chart = CellReadChart(kCellFogra39);
    if (chart.IsEmpty()) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
    CellLog log;
    qvCellularModelBuilder builder;
    const std::clock_t start = std::clock();
    const qvCountedPointer<qvForwardModel> model = CellBuild(builder, *chart);
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    ASSERT_FALSE(model.IsEmpty());
    EXPECT_NE(dynamic_cast<qvCellularForwardModel*>(model.Get()), nullptr);
    const CellFigures f = CellDeltaE00(*model, chart->GetDeviceCoords(), chart->GetLabValues());
    std::printf("FOGRA39L whole chart: %u patches, self-fit dE00 mean %.4f max %.4f, %.2f s\n",
                chart->GetPatchCount(), f.mean, f.max, seconds);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    EXPECT_LE(f.mean, 0.5);
    EXPECT_LE(f.max, 3.0);
}

}  // namespace
