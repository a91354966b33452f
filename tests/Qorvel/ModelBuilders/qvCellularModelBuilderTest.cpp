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
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ChartInkings/qvChartInkingsFactory.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "ModelBuilders/qvPolynomialModelBuilder.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"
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

// The engine's standard charts, with the 1728-patch grid as the RGB compact chart.
class CellCharts : public qvStandardChartSource {
public:
    std::vector<qvDeviceCoord> CreateChartInkings(const std::string& name) const override {
        if (name == "RGB Compact chart") return qvChartInkingsFactory::CreateChartInkings("RGB 1728 chart");
        return qvEngineStandardCharts().CreateChartInkings(name);
    }
    std::vector<std::string> FindAvailableCharts(uint32_t channels) const override {
        return qvEngineStandardCharts().FindAvailableCharts(channels);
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


// Every build path on charts of the known printer: the path taken (model
// class), the warnings logged, the fit at 2,000 random device values and at
// the primaries, or at the chart for the P2P model.
TEST(qvCellularModelBuilder, KnownPrinterPaths) {
    const qvCountedPointer<qvChartData> fogra = CellReadChart(kCellFogra39);
    const qvCountedPointer<qvChartData> tr002 = CellReadChart(kCellTR002);
    std::vector<qvDeviceCoord> rgbGrid;
    for (int r = 0; r < 12; ++r)
        for (int g = 0; g < 12; ++g)
            for (int b = 0; b < 12; ++b) {
                qvDeviceCoord d(3);
                d[0] = r / 11.0;
                d[1] = g / 11.0;
                d[2] = b / 11.0;
                rgbGrid.push_back(d);
            }
    const qvDeviceSpace cmykr(std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                                      qvColorantBlack, qvColorantRed});
    struct Case {
        const char* name;
        qvDeviceSpace space;
        std::vector<qvDeviceCoord> coords;
        std::vector<double> thresholds;  // discontinuities of the printer
        bool transformed;
        std::vector<std::string> warnings;
        bool p2p;
        double randomMax;     // dE00 at 2,000 random device values
        double primariesMax;  // dE00 at the Neugebauer primaries
    };
    std::vector<Case> cases = {
        {"compact CMYK", qvDeviceSpace::CMYKSpace,
         qvChartInkingsFactory::CreateChartInkings("CMYK Compact chart"), {}, false, {}, false, 2.5, 1.1},
        {"P2P51", qvDeviceSpace::CMYKSpace, qvChartInkingsFactory::CreateChartInkings("CMYK P2P51 chart"), {},
         false, {}, true, 0.0, 0.0},
        {"RGB grid of 1728", qvDeviceSpace::RGBSpace, rgbGrid, {}, false, {}, false, 2.5, 0.5},
        {"CMYKR compact", cmykr, qvChartInkingsFactory::CreateChartInkings("CMYKR Compact chart"), {}, false, {},
         false, 2.5, 1.1},
    };
    if (!fogra.IsEmpty()) {
        cases.push_back({"FOGRA39L values (ECI2002)", qvDeviceSpace::CMYKSpace, fogra->GetDeviceCoords(), {}, false,
                         {}, false, 2.5, 0.5});
        cases.push_back({"FOGRA39L values, printing from 0.05", qvDeviceSpace::CMYKSpace, fogra->GetDeviceCoords(),
                         {0.05, 0.05, 0.05, 0.05}, true, {}, false, 2.5, 0.5});
    }
    if (!tr002.IsEmpty()) {
        cases.push_back({"IT8.7/3 set alone", qvDeviceSpace::CMYKSpace, tr002->GetDeviceCoords(), {}, false, {},
                         false, 4.5, 0.6});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellPrinter printer(c.space.GetNumChannels(), c.thresholds);
        const qvCountedPointer<qvChartData> chart = CellChartOf(printer, c.space, c.coords);
        CellLog log;
        const CellCharts charts;
        qvCellularModelBuilder builder(&charts);
        if (!c.thresholds.empty()) {
            builder.SetDiscontinuities(c.space, true, c.thresholds, std::vector<double>(c.thresholds.size(), 0.0));
        }
        const std::clock_t start = std::clock();
        qvCountedPointer<qvForwardModel> model = CellBuild(builder, *chart);
        const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        ASSERT_FALSE(model.IsEmpty());
        EXPECT_EQ(dynamic_cast<qvTransformedForwardModel*>(model.Get()) != nullptr, c.transformed);
        EXPECT_EQ(log.lines, c.warnings);
        const uint32_t n = c.space.GetNumChannels();
        if (c.p2p) {
            const CellFigures f = CellDeltaE00(*model, chart->GetDeviceCoords(), chart->GetLabValues());
            std::printf("%s: %u patches, chart dE00 mean %.3f max %.3f, %.2f s\n", c.name,
                        chart->GetPatchCount(), f.mean, f.max, seconds);
            EXPECT_LE(f.mean, 1.5);
            continue;
        }
        std::mt19937 random(7);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        std::vector<qvDeviceCoord> points;
        std::vector<qvLabTriple> truth;
        for (int i = 0; i < 2000; ++i) {
            qvDeviceCoord d(n);
            for (uint32_t ch = 0; ch < n; ++ch) d[ch] = unit(random);
            points.push_back(d);
            truth.push_back(printer.Lab(d));
        }
        std::vector<qvDeviceCoord> corners;
        std::vector<qvLabTriple> cornerTruth;
        for (uint32_t mask = 0; mask < (1u << n); ++mask) {
            qvDeviceCoord d(n);
            for (uint32_t ch = 0; ch < n; ++ch) d[ch] = (mask >> ch) & 1u;
            corners.push_back(d);
            cornerTruth.push_back(printer.Lab(d));
        }
        const CellFigures random2000 = CellDeltaE00(*model, points, truth);
        const CellFigures primaries = CellDeltaE00(*model, corners, cornerTruth);
        std::printf("%s: %u patches, random dE00 mean %.3f max %.3f, primaries max %.3f, %.2f s\n", c.name,
                    chart->GetPatchCount(), random2000.mean, random2000.max, primaries.max, seconds);
        EXPECT_LE(random2000.mean, 0.5);
        EXPECT_LE(random2000.max, c.randomMax);
        EXPECT_LE(primaries.max, c.primariesMax);
    }
}


// Cancels once the progress reaches its threshold.
class CellCancel : public qvProgressFunction {
public:
    explicit CellCancel(double at) : qvProgressFunction(0.0, 100.0), at(at) {}
    void Update(const double& percent) override {
        if (percent >= at && thrownAt == 0) {
            thrownAt = std::clock();
            throw qvCancelledException("Operation cancelled", QV_HERE);
        }
    }
    double at;
    std::clock_t thrownAt = 0;
};

// A cancellation at any stage (staged creation, refinement) ends the build
// promptly with qvCancelledException.
TEST(qvCellularModelBuilder, CancelEndsTheBuild) {
    CellPrinter printer(4);
    const qvCountedPointer<qvChartData> chart = CellChartOf(
        printer, qvDeviceSpace::CMYKSpace, qvChartInkingsFactory::CreateChartInkings("CMYK Compact chart"));
    for (double at : {10.0, 30.0, 60.0, 85.0}) {
        SCOPED_TRACE(at);
        qvCellularModelBuilder builder;
        CellCancel cancel(at);
        const auto failure = Failure([&] { builder.BuildForwardModel(*chart, cancel); });
        const double seconds = double(std::clock() - cancel.thrownAt) / CLOCKS_PER_SEC;
        EXPECT_EQ(failure.first, 14);
        EXPECT_NE(cancel.thrownAt, 0);
        EXPECT_LE(seconds, 0.1);
    }
}

// Hold-out: of FOGRA39L's rows whose CMYK occurs once and is not in the
// IT8.7/3 set, every fourth from the first, the first 162; the model of the
// other rows predicts them. Printed beside the polynomial model on the same split.
TEST(qvCellularModelBuilder, Fogra39HoldOut) {
    const qvCountedPointer<qvChartData> chart = CellReadChart(kCellFogra39);
    const qvCountedPointer<qvChartData> it873 = CellReadChart(kCellTR002);
    if (chart.IsEmpty() || it873.IsEmpty()) GTEST_SKIP() << "FOGRA39L.ti3 or TR002.ti3 not installed";
    auto key = [](const qvDeviceCoord& d) {
        std::string text;
        return d.ToString(text, 3);
    };
    std::map<std::string, int> counts;
    for (const qvDeviceCoord& d : chart->GetDeviceCoords()) ++counts[key(d)];
    std::set<std::string> inIT873;
    for (const qvDeviceCoord& d : it873->GetDeviceCoords()) inIT873.insert(key(d));
    std::vector<uint32_t> candidates;
    for (uint32_t i = 0; i < chart->GetPatchCount(); ++i) {
        const std::string k = key(chart->GetDeviceCoords()[i]);
        if (counts[k] == 1 && inIT873.count(k) == 0) candidates.push_back(i);
    }
    std::set<uint32_t> held;
    for (size_t i = 0; i < candidates.size() && held.size() < 162; i += 4) held.insert(candidates[i]);
    ASSERT_EQ(held.size(), 162u);
    std::vector<qvDeviceCoord> fitCoords, heldCoords;
    std::vector<qvLabTriple> fitLabs, heldLabs;
    for (uint32_t i = 0; i < chart->GetPatchCount(); ++i) {
        (held.count(i) ? heldCoords : fitCoords).push_back(chart->GetDeviceCoords()[i]);
        (held.count(i) ? heldLabs : fitLabs).push_back(chart->GetLabValues()[i]);
    }
    qvChartData fit(chart->GetReferenceWhite());
    fit.SetLabData(chart->GetDeviceSpace(), fitCoords, fitLabs);
    fit.SetSampleIds(std::vector<std::string>(fitCoords.size()));  // a chart without names
    CellLog log;
    qvCellularModelBuilder builder;
    qvCountedPointer<qvForwardModel> model;
    const auto failure = Failure([&] { model = CellBuild(builder, fit); });
    ASSERT_EQ(failure.first, 0) << failure.second;
    EXPECT_TRUE(log.lines.empty());
    std::unique_ptr<qvChartBasedModelBuilder> polynomial(qvPolynomialModelBuilder::CreateForChart(4));
    qvProgressFunction progress(0.0, 100.0);
    const qvCountedPointer<qvForwardModel> poly = polynomial->BuildForwardModel(fit, progress);
    const CellFigures self = CellDeltaE00(*model, fitCoords, fitLabs);
    const CellFigures out = CellDeltaE00(*model, heldCoords, heldLabs);
    const CellFigures polySelf = CellDeltaE00(*poly, fitCoords, fitLabs);
    const CellFigures polyOut = CellDeltaE00(*poly, heldCoords, heldLabs);
    std::printf("FOGRA39L hold-out: %zu fitted, %zu held; cellular fit mean %.4f max %.4f, held mean %.4f max "
                "%.4f; polynomial fit mean %.4f max %.4f, held mean %.4f max %.4f\n",
                fitCoords.size(), heldCoords.size(), self.mean, self.max, out.mean, out.max, polySelf.mean,
                polySelf.max, polyOut.mean, polyOut.max);
    EXPECT_LE(out.mean, 0.8);
    EXPECT_LE(out.max, 3.5);
}

}  // namespace
