// The cellular builder on charts of a known Yule-Nielsen Neugebauer printer
// (every build path) and on FOGRA39L's measurements.
#include "ModelBuilders/qvCellularModelBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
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
#include "Minimization/qvParameterVector.h"
#include "ModelBuilders/qvPolynomialModelBuilder.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "Utilities/qvPath.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"
#include "Qorvel/ModelBuilders/qvFogra39CellularModel.h"

namespace {

// Tests that need these measurement files skip, or leave out the cases built on them, when a file
// is not installed.
const char* const kCellFogra39 = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kCellTR002 = "/usr/share/color/icc/TR002.ti3";

// A Yule-Nielsen Neugebauer printer with n = 2: Demichel weights of the
// effective coverages (a known dot gain per ink) over primaries made of
// per-ink transmittances, XYZ relative to D50 paper.
struct CellPrinter {
    uint32_t n;
    std::vector<std::array<double, 3>> inks;  // transmittance per X, Y, Z
    // Added to the coverage at a device value of 0.5: a gain of 0.14 prints 0.64 there.
    std::vector<double> gain;                  // dot gain at 50 %
    std::vector<double> threshold;             // nothing prints at or below it
    qvCIELabConvert convert;

    // The tables hold seven inks, so channels must not exceed 7. The first four entries serve as
    // cyan, magenta, yellow and black in CMYK charts, whatever the device space of the chart is
    // called.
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
        // Channels without a given threshold get 0 and so print from just above zero.
        threshold.resize(n, 0.0);
    }
    // Stretches the range above the threshold to 0..1 and adds a parabola that vanishes at both
    // ends, so paper and solid are unaffected by the gain. With threshold 0.05 and gain 0.14, the
    // value 0.525 becomes 0.5 and then 0.5 + 4 * 0.14 * 0.25 = 0.64. The curve rises all the way
    // to 1 as long as the gain is below 0.25, which holds for all seven gains.
    double Coverage(uint32_t c, double v) const {
        if (v <= threshold[c]) return 0.0;
        v = (v - threshold[c]) / (1.0 - threshold[c]);
        v = std::min(1.0, std::max(0.0, v));
        return v + 4.0 * gain[c] * v * (1.0 - v);
    }
    // Sums over the 2^n overprints, where bit c of the mask says that ink c is printed. The weight
    // is the product of a for printed and 1 - a for unprinted inks, so the weights add up to 1.
    // Square roots of XYZ are averaged and the result squared, which is the n = 2 of the model.
    // The solid of the first ink, for example, has only the mask 1 with weight 1, giving Y = 100 *
    // 0.88 * 0.36 = 31.68.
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
    // Colours are computed in the order of the coordinates, because patch i of the chart pairs
    // coordinate i with Lab value i. Sample names count from 1.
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
    // A missing file gives an empty pointer instead of an exception, so callers have to test
    // IsEmpty before using the chart.
    if (!std::filesystem::exists(path)) return qvCountedPointer<qvChartData>();
    qvCGATSReader reader;
    return reader.ReadChartData(qvPath(path));
}

struct CellFigures {
    double mean = 0.0;
    double max = 0.0;
};

// The mean field first collects the sum and is divided at the end. With no coordinates both
// figures stay 0 and the division by zero is avoided. Both lists must be in the same order, as
// labs[i] is the reference for coords[i].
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

// The engine's standard charts, with the 1728-patch grid as the RGB compact chart.
class CellCharts : public qvStandardChartSource {
public:
    // A chart passes the cellular chart test by holding the compact chart that this source returns
    // for its process. Redirecting the RGB name lets the 12 x 12 x 12 grid of the RGB path case
    // pass; all other names go to the engine's charts unchanged.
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
    // The factory's model of the chart is the default cellular builder's
    // (shared with the factory's choice case).
    const qvFogra39CellularModel* fogra = qvFogra39CellularModel::Get();
    if (fogra == nullptr) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
    const qvCountedPointer<qvChartData>& chart = fogra->chart;
    const std::vector<std::string>& warnings = fogra->warnings;
    const double seconds = fogra->seconds;
    ASSERT_FALSE(fogra->model.IsEmpty());
    EXPECT_NE(dynamic_cast<qvCellularForwardModel*>(fogra->model.Get()), nullptr);
    // The fixture's model is shared with another test, so the evaluation works on a clone of it.
    const qvCountedPointer<qvForwardModel> model = fogra->model->Clone();
    const CellFigures f = CellDeltaE00(*model, chart->GetDeviceCoords(), chart->GetLabValues());
    std::printf("FOGRA39L whole chart: %u patches, self-fit dE00 mean %.4f max %.4f, %.2f s\n",
                chart->GetPatchCount(), f.mean, f.max, seconds);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // These limits are wider than the pair further down and catch a badly broken fit. A mean of
    // 0.3, say, passes here but fails at 0.11, which marks a loss of quality only.
    EXPECT_LE(f.mean, 0.5);
    EXPECT_LE(f.max, 3.0);
    // A printer profile's AToB1 table made from this model inherits its fit.
    // The refinement ends at mean 0.099, max 0.665 (the 3 % tints over 40 %
    // black, and the CMY overprints over 80 % black); one that lets the coarse
    // slice of the 80 % black level replace the finer nodes ends at max 0.83.
    EXPECT_LE(f.mean, 0.11);
    EXPECT_LE(f.max, 0.7);
}


// Result of one build, kept together so that a shared build and a fresh one can be judged by the
// same checks. The seconds are processor time taken with std::clock, which on a build with several
// workers adds up the time of all threads.
struct CellBuilt {
    qvCountedPointer<qvForwardModel> model;
    std::vector<std::string> warnings;
    double seconds = 0.0;
};

// The compact CMYK chart of the known printer, built once per program with
// one Jacobian worker: the compact path case and the worker test share it.
const CellBuilt& CellCompactBuilt() {
    // A local static is initialised on the first call only, so whichever test comes first pays for
    // the build and the order of the tests does not matter. The builder, its chart source and the
    // chart end with the lambda; the model is used long after that and must stand on its own.
    static const CellBuilt built = [] {
        CellPrinter printer(4);
        const qvCountedPointer<qvChartData> chart =
            CellChartOf(printer, qvDeviceSpace::CMYKSpace, qvChartInkingsFactory::CreateChartInkings("CMYK Compact chart"));
        CellBuilt result;
        // The log has to exist before the build starts, and its lines are copied into the result
        // before it goes out of scope.
        CellLog log;
        const CellCharts charts;
        qvCellularModelBuilder builder(&charts);
        const std::clock_t start = std::clock();
        result.model = CellBuild(builder, *chart);
        result.seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        result.warnings = log.lines;
        return result;
    }();
    return built;
}

// One chart and what the build should make of it. The transformed flag expects a
// qvTransformedForwardModel around the result, warnings is the exact list expected in the log, and
// p2p selects the check at the chart's own patches in place of the one at random points.
struct CellPathCase {
    const char* name;
    qvDeviceSpace space;
    std::vector<qvDeviceCoord> coords;
    std::vector<double> thresholds;  // discontinuities of the printer
    bool transformed;
    std::vector<std::string> warnings;
    bool p2p;
};

// The charts of every build path, printed by the known printer.
std::vector<CellPathCase> CellPathCases() {
    const qvCountedPointer<qvChartData> fogra = CellReadChart(kCellFogra39);
    const qvCountedPointer<qvChartData> tr002 = CellReadChart(kCellTR002);
    std::vector<qvDeviceCoord> rgbGrid;
    for (int r = 0; r < 12; ++r)
        for (int g = 0; g < 12; ++g)
            for (int b = 0; b < 12; ++b) {
                qvDeviceCoord d(3);
                // Twelve levels per channel, 0/11 to 11/11, so that both end values are hit
                // exactly and the grid holds 1728 patches.
                d[0] = r / 11.0;
                d[1] = g / 11.0;
                d[2] = b / 11.0;
                rgbGrid.push_back(d);
            }
    const qvDeviceSpace cmykr(std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                                      qvColorantBlack, qvColorantRed});
    // The position in this list is the test parameter. The compact CMYK case must stay first,
    // because KnownPrinter takes the shared build for parameter 0. The cases that depend on
    // installed files are appended last, so a missing file shifts or shortens only the tail and
    // leaves the indices of the first four alone.
    std::vector<CellPathCase> cases = {
        {"compact CMYK", qvDeviceSpace::CMYKSpace,
         qvChartInkingsFactory::CreateChartInkings("CMYK Compact chart"), {}, false, {}, false},
        {"P2P51", qvDeviceSpace::CMYKSpace, qvChartInkingsFactory::CreateChartInkings("CMYK P2P51 chart"), {},
         false, {}, true},
        {"RGB grid of 1728", qvDeviceSpace::RGBSpace, rgbGrid, {}, false, {}, false},
        {"CMYKR compact", cmykr, qvChartInkingsFactory::CreateChartInkings("CMYKR Compact chart"), {}, false, {},
         false},
    };
    if (!fogra.IsEmpty()) {
        cases.push_back({"FOGRA39L values (ECI2002)", qvDeviceSpace::CMYKSpace, fogra->GetDeviceCoords(), {}, false,
                         {}, false});
        // The same device values on a printer whose inks start above 0.05. The builder is told of
        // the thresholds, and the model is then expected inside a transform.
        cases.push_back({"FOGRA39L values, printing from 0.05", qvDeviceSpace::CMYKSpace, fogra->GetDeviceCoords(),
                         {0.05, 0.05, 0.05, 0.05}, true, {}, false});
    }
    if (!tr002.IsEmpty()) {
        cases.push_back({"IT8.7/3 set alone", qvDeviceSpace::CMYKSpace, tr002->GetDeviceCoords(), {}, false, {},
                         false});
    }
    return cases;
}

// Every build path on charts of the known printer: the path taken (model
// class), the warnings logged, the fit at 2,000 random device values and at
// the primaries, or at the chart for the P2P model.
class qvCellularModelBuilderPaths : public ::testing::TestWithParam<int> {};

TEST_P(qvCellularModelBuilderPaths, KnownPrinter) {
    const std::vector<CellPathCase> cases = CellPathCases();
    // The parameter range is fixed at seven while the list depends on installed files, so an index
    // past the end is skipped instead of read.
    if (GetParam() >= static_cast<int>(cases.size())) GTEST_SKIP() << "FOGRA39L.ti3 or TR002.ti3 not installed";
    std::vector<CellPathCase> one = {cases[static_cast<size_t>(GetParam())]};
    for (CellPathCase& c : one) {
        SCOPED_TRACE(c.name);
        CellPrinter printer(c.space.GetNumChannels(), c.thresholds);
        const qvCountedPointer<qvChartData> chart = CellChartOf(printer, c.space, c.coords);
        CellBuilt built;
        if (GetParam() == 0) {
            built = CellCompactBuilt();
        } else {
            CellLog log;
            const CellCharts charts;
            qvCellularModelBuilder builder(&charts);
            if (!c.thresholds.empty()) {
                // The printer and the builder get the same thresholds. The second list gives 0 for
                // each channel, the device value from which printing starts once the unprinted
                // range is cut away.
                builder.SetDiscontinuities(c.space, true, c.thresholds,
                                           std::vector<double>(c.thresholds.size(), 0.0));
            }
            const std::clock_t start = std::clock();
            built.model = CellBuild(builder, *chart);
            built.seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
            built.warnings = log.lines;
        }
        const qvCountedPointer<qvForwardModel> model = built.model;
        const double seconds = built.seconds;
        ASSERT_FALSE(model.IsEmpty());
        // The pointer cast gives null for another class, so this compares the path actually taken
        // with the expected one in both directions: a transform that is missing and one that
        // should not be there both fail.
        EXPECT_EQ(dynamic_cast<qvTransformedForwardModel*>(model.Get()) != nullptr, c.transformed);
        EXPECT_EQ(built.warnings, c.warnings);
        const uint32_t n = c.space.GetNumChannels();
        if (c.p2p) {
            // The P2P case is judged at the patches it was fitted to, with a wider mean limit of
            // 1.5 and no limit on the maximum. The continue below keeps it away from the random
            // points and the primaries.
            const CellFigures f = CellDeltaE00(*model, chart->GetDeviceCoords(), chart->GetLabValues());
            std::printf("%s: %u patches, chart dE00 mean %.3f max %.3f, %.2f s\n", c.name,
                        chart->GetPatchCount(), f.mean, f.max, seconds);
            EXPECT_LE(f.mean, 1.5);
            continue;
        }
        // The fixed seed gives the same 2,000 points on each run, so the limits below are compared
        // with repeatable figures. The points lie anywhere in the device cube, mostly between the
        // patches, and so test the interpolation rather than the fit.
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
        // Bit ch of the mask sets channel ch to 0 or 1: mask 5 is the overprint of channels 0 and
        // 2. Random points hardly come near these corners, where errors of the solids would show,
        // so they are checked apart.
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
        EXPECT_LE(random2000.max, 2.5);
        EXPECT_LE(primaries.max, 0.5);
    }
}

// Parameters 0 to 6: four cases that need no file, two on the FOGRA39L values and one on the
// IT8.7/3 set.
INSTANTIATE_TEST_SUITE_P(Charts, qvCellularModelBuilderPaths, ::testing::Range(0, 7));


// Cancels once the progress reaches its threshold.
class CellCancel : public qvProgressFunction {
public:
    explicit CellCancel(double at) : qvProgressFunction(0.0, 100.0), at(at) {}
    // Throws on the first report at or above the threshold and records the moment. The test for
    // thrownAt == 0 keeps a later report, made while the build is winding down, from throwing a
    // second time or moving the recorded moment.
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
    // The percentages are spread over the build so that the exception starts in different stages.
    for (double at : {10.0, 30.0, 60.0, 85.0}) {
        SCOPED_TRACE(at);
        qvCellularModelBuilder builder;
        CellCancel cancel(at);
        const auto failure = Failure([&] { builder.BuildForwardModel(*chart, cancel); });
        // Measures from the throw inside Update to the return of the build, which is the time
        // taken to unwind. Work that went on after the cancellation would show up here.
        const double seconds = double(std::clock() - cancel.thrownAt) / CLOCKS_PER_SEC;
        // Failure returns the code and message of the exception, with code 0 when nothing was
        // thrown; 14 is the code of a cancellation. The next check shows that the build did report
        // a percentage at or above the threshold.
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
    // Patches are matched by their text and not by comparing doubles. Both charts have to go
    // through this same function, or equal device values could end up under different keys.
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
        // A repeated patch would leave its twin in the fitted set and make the prediction look
        // better than it is, and the IT8.7/3 patches are kept for the fit as well.
        if (counts[k] == 1 && inIT873.count(k) == 0) candidates.push_back(i);
    }
    std::set<uint32_t> held;
    // The entries 0, 4, 8 and so on up to 644 are taken, so at least 645 candidates are needed to
    // reach 162. The assertion below stops the test if there are fewer.
    for (size_t i = 0; i < candidates.size() && held.size() < 162; i += 4) held.insert(candidates[i]);
    ASSERT_EQ(held.size(), 162u);
    std::vector<qvDeviceCoord> fitCoords, heldCoords;
    std::vector<qvLabTriple> fitLabs, heldLabs;
    // One pass over the chart splits coordinates and Lab values by the same condition, so both
    // pairs of lists stay aligned and in chart order.
    for (uint32_t i = 0; i < chart->GetPatchCount(); ++i) {
        (held.count(i) ? heldCoords : fitCoords).push_back(chart->GetDeviceCoords()[i]);
        (held.count(i) ? heldLabs : fitLabs).push_back(chart->GetLabValues()[i]);
    }
    // The reference white is taken over from the full chart, so that the fitted part is
    // interpreted under the same white as the held-out Lab values.
    qvChartData fit(chart->GetReferenceWhite());
    fit.SetLabData(chart->GetDeviceSpace(), fitCoords, fitLabs);
    fit.SetSampleIds(std::vector<std::string>(fitCoords.size()));  // a chart without names
    CellLog log;
    qvCellularModelBuilder builder;
    qvCountedPointer<qvForwardModel> model;
    const auto failure = Failure([&] { model = CellBuild(builder, fit); });
    ASSERT_EQ(failure.first, 0) << failure.second;
    EXPECT_TRUE(log.lines.empty());
    // The polynomial model is fitted to the same rows for comparison. Its figures are printed but
    // not checked, so a change in that builder cannot fail this test through its accuracy.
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
    // Wider than the limits of the whole-chart test, because these patches took no part in the
    // fit.
    EXPECT_LE(out.mean, 0.8);
    EXPECT_LE(out.max, 3.5);
}


// A chart source whose compact chart of every process is the paper patch, so
// that any chart holding it passes the chart test.
class CellPaperCharts : public qvStandardChartSource {
public:
    // The length of the name before the first space serves as the number of channels: "CMYK
    // Compact chart" has its space at position 4 and gives one four-channel patch with all values
    // 0. This works only for process names with one letter per channel. Names with any other
    // ending throw, which leaves the compact chart as the only one this source knows.
    std::vector<qvDeviceCoord> CreateChartInkings(const std::string& name) const override {
        const size_t space = name.find(' ');
        if (name.substr(space + 1) != "Compact chart") throw qvNotSupportedException("Unsupported chart", QV_HERE);
        return {qvDeviceCoord(static_cast<uint32_t>(space))};
    }
    std::vector<std::string> FindAvailableCharts(uint32_t) const override { return {}; }
};

// Exposes the progress pace of the base.
class CellProbe : public qvCellularModelBuilder {
public:
    using qvCellularModelBuilder::qvCellularModelBuilder;
    // Reads the protected pace after a build. The values are still there when the build was
    // cancelled, which is how the cases below get at them without waiting for a whole fit.
    double Rate() const { return m_ProgressStepRate; }
    double Minimum() const { return m_ProgressMinimumStep; }
};

// The corners of the device cube and a mid patch, printed by the known printer.
qvCountedPointer<qvChartData> CellCornerChart(const qvDeviceSpace& space) {
    const uint32_t n = space.GetNumChannels();
    std::vector<qvDeviceCoord> coords;
    // Adds 2^n patches with the paper first: 16 for CMYK, 256 for eight channels.
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
        qvDeviceCoord d(n);
        for (uint32_t c = 0; c < n; ++c) d[c] = (mask >> c) & 1u;
        coords.push_back(d);
    }
    // The printer knows seven inks, so on an eight-channel chart the last channel has no effect on
    // the colours. That is enough for the refusal of eight channels, which does not depend on
    // them.
    CellPrinter printer(std::min(n, 7u));
    return CellChartOf(printer, space, coords);
}

TEST(qvCellularModelBuilder, ChannelsBlackAndPace) {
    const CellPaperCharts charts;
    const qvDeviceSpace noBlack(std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                                        qvColorantRed, qvColorantGreen});
    const qvDeviceSpace eight(std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                                      qvColorantBlack, qvColorantRed, qvColorantGreen,
                                                      qvColorantBlue, qvColorantOrange});
    struct Case {
        const char* name;
        qvDeviceSpace space;
        int32_t code;
        std::string message;
        double rate, minimum;
    };
    // The first two spaces are refused with codes 27 and 29 before a pace matters, so their rate
    // of 0 means that it is not compared. The others get past those checks and are stopped by the
    // cancellation, after which rate and minimum step depend on the channel count. GenericSpaces
    // is indexed by the channel count less one, so entry 4 has five channels.
    const std::vector<Case> cases = {
        {"no black", noBlack, 27, "Unable to find black channel", 0, 0},
        {"eight channels", eight, 29, "Unsupported number of channels", 0, 0},
        {"three", qvDeviceSpace::CMYSpace, 14, "Operation cancelled", 1.0, 0.5},
        {"four", qvDeviceSpace::CMYKSpace, 14, "Operation cancelled", 2.0, 0.2},
        {"five", qvDeviceSpace::GenericSpaces[4], 14, "Operation cancelled", 1.8, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellProbe builder(&charts);
        const qvCountedPointer<qvChartData> chart = CellCornerChart(c.space);
        // Cancelled at the first step of the build, once the pace is set.
        CellCancel progress(1.5);
        const auto failure = Failure([&] { builder.BuildForwardModel(*chart, progress); });
        EXPECT_EQ(failure.first, c.code);
        EXPECT_EQ(failure.second, c.message);
        if (c.rate > 0) {
            EXPECT_EQ(builder.Rate(), c.rate);
            EXPECT_EQ(builder.Minimum(), c.minimum);
        }
    }
    // Without the chart source's compact chart the chart is refused.
    qvCellularModelBuilder engine;
    qvProgressFunction progress(0.0, 100.0);
    // The default source asks for the real compact chart, of which the sixteen corners are only a
    // part. The same kind of chart passed above with the paper patch as its compact chart.
    EXPECT_EQ(Failure([&] { engine.BuildForwardModel(*CellCornerChart(qvDeviceSpace::CMYKSpace), progress); }),
              std::make_pair(27, std::string("Invalid chart")));
}

TEST(qvCellularModelBuilder, SoftClipAndObjective) {
    // A model that predicts the same Lab everywhere.
    qvCellularForwardModel flat(qvDeviceSpace::CMYSpace);
    qvGridIndices grid(3);
    grid.SetUniformGrid(2);
    // Two levels on three channels make eight nodes, all with the same Lab value, so any device
    // value gives the same prediction.
    flat.SetGrid(grid, std::vector<qvLabTriple>(8, qvLabTriple{50, 0, 0}));
    qvLabTriple p;
    // The reference is what the model returns, not the 50, 0, 0 put in, so a small change in the
    // conversion cannot upset the comparison.
    flat.Evaluate(qvDeviceCoord(3), p);
    struct Case {
        double d, expected;
        bool changed;
    };
    // Limits 10 and 15: up to 10 kept, from 20 on 15, a cubic between.
    const std::vector<Case> cases = {{0.0, 0.0, false}, {6.0, 6.0, false}, {10.0, 10.0, false},
                                     {15.0, 13.75, true}, {20.0, 15.0, true}, {40.0, 15.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        // The deviation is laid along L and b in the proportion 0.6 to 0.8, which makes its length
        // exactly d. Clipping must shorten it and keep its direction, so the same factors apply to
        // the expected length. A cubic with slope 1 at 10 and slope 0 at 20 gives, halfway, 0.5 *
        // 10 + 0.125 * 10 + 0.5 * 15 = 13.75, the value expected for d = 15.
        std::vector<qvLabTriple> labs = {{p.L + 0.6 * c.d, p.a, p.b - 0.8 * c.d}};
        EXPECT_EQ(qvCellularModelBuilder::SoftClipMeasurements(flat, {qvDeviceCoord(3)}, labs, 10.0, 15.0), c.changed);
        EXPECT_NEAR(labs[0].L - p.L, 0.6 * c.expected, 1e-9);
        EXPECT_NEAR(labs[0].b - p.b, -0.8 * c.expected, 1e-9);
    }
    std::vector<qvLabTriple> none;
    // With nothing to clip, the result is false.
    EXPECT_FALSE(qvCellularModelBuilder::SoftClipMeasurements(flat, {}, none, 10, 15));

    qvCellularModelBuilder builder;
    // Called on a builder with no fit running, the objective has neither chart nor model to work
    // on and must fail with code 20.
    EXPECT_EQ(Failure([&] { builder.SumOfSquares(qvParameterVector(3)); }).first, 20);
}

TEST(qvCellularModelBuilder, NodeMeasurementsAndCurves) {
    qvCellularModelBuilder builder;
    // A node at half the fourth channel keeps 60 % of the measured deviation.
    qvCellularForwardModel flat(qvDeviceSpace::CMYKSpace);
    qvGridIndices corners(4);
    corners.SetUniformGrid(2);
    flat.SetGrid(corners, std::vector<qvLabTriple>(16, qvLabTriple{50, 0, 0}));
    qvLabTriple q;
    flat.Evaluate(qvDeviceCoord(4), q);
    qvDeviceCoord half(4);
    half[3] = 0.5;
    qvChartData chart;
    // The only patch lies exactly on the only node of the grid below and is 10 units of L* lighter
    // than the model predicts.
    chart.SetLabData(qvDeviceSpace::CMYKSpace, {half}, {qvLabTriple{q.L + 10, q.a, q.b}});
    qvGridIndices one(4);
    for (uint32_t c = 0; c < 3; ++c) one.SetChannelGridSpec(c, {0.0});
    one.SetChannelGridSpec(3, {0.5});
    std::vector<qvLabTriple> out;
    builder.GetNodeMeasurements(&chart, &flat, one, out);
    ASSERT_EQ(out.size(), 1u);
    // With a model given, 0.6 * 10 = 6 remains of the deviation.
    EXPECT_NEAR(out[0].L - q.L, 6.0, 1e-9);
    // Without a model there is nothing to damp against, so the measured value is returned whole.
    // The output list is reused and must be refilled, not extended.
    builder.GetNodeMeasurements(&chart, nullptr, one, out);
    EXPECT_NEAR(out[0].L - q.L, 10.0, 1e-9);
    // With neither chart nor model there is no source for the node's value, and the call fails.
    EXPECT_EQ(Failure([&] { builder.GetNodeMeasurements(nullptr, nullptr, one, out); }),
              std::make_pair(27, std::string("Required patches missing from chart")));
    // The staged creation starts from the sixteen corners: a chart without
    // its four-colour black fails before any fit.
    {
        CellPrinter printer(4);
        std::vector<qvDeviceCoord> compact = qvChartInkingsFactory::CreateChartInkings("CMYK Compact chart");
        // remove_if drops all patches with four solids, so a repeated patch cannot stand in for
        // the missing corner.
        compact.erase(std::remove_if(compact.begin(), compact.end(),
                                     [](const qvDeviceCoord& d) {
                                         return d[0] == 1 && d[1] == 1 && d[2] == 1 && d[3] == 1;
                                     }),
                      compact.end());
        const qvCountedPointer<qvChartData> noBlack = CellChartOf(printer, qvDeviceSpace::CMYKSpace, compact);
        qvCellularModelBuilder staged;
        // Set by hand, because calling CreateCellularModel directly goes past BuildForwardModel.
        staged.m_BlackChannel = 3;
        // Starts as true so that the check after the failure proves the call had reset it before
        // it threw.
        bool highError = true;
        EXPECT_EQ(Failure([&] { staged.CreateCellularModel(*noBlack, highError, true); }),
                  std::make_pair(27, std::string("Required patches missing from chart")));
        EXPECT_FALSE(highError);
    }

    // Curve knots across a discontinuity at 0.3 (printing from 0 at 0.3).
    builder.SetDiscontinuities(qvDeviceSpace::CMYKSpace, true, {0.3, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0});
    qvCellularForwardModel model(qvDeviceSpace::CMYKSpace);
    // Seven knots are asked for and eight come back: the discontinuity adds one at 1e-6, directly
    // after 0. The jump thereby lies between the first two knots, and the following segments
    // remain free to follow the printed part of the ramp.
    builder.InitCurves(model, {0.0, 0.1, 0.2, 0.4, 0.6, 0.8, 1.0});
    const std::vector<double> knots = model.GetCurveKnots(0);
    ASSERT_EQ(knots.size(), 8u);
    EXPECT_EQ(knots[0], 0.0);
    EXPECT_EQ(knots[1], 1e-6);  // the image of 0.3 is 0
    EXPECT_NEAR(knots[2], 0.1, 1e-9);
    EXPECT_EQ(knots[7], 1.0);

    // Grid levels by channel count and patch count.
    qvCellularModelBuilder levels;
    std::vector<std::vector<double>> result;
    qvChartData cmy;
    // All patches are equal, so only their number can decide the levels. 4096 is 16 x 16 x 16, and
    // 0.467, 0.8 and 0.2 are its levels 7/15, 12/15 and 3/15. The order is compared too: both ends
    // first, then the inner levels. With 1000 patches no set of levels is found and the chart is
    // refused.
    std::vector<qvDeviceCoord> coords(4096, qvDeviceCoord(3));
    cmy.SetLabData(qvDeviceSpace::CMYSpace, coords, std::vector<qvLabTriple>(4096));
    levels.GetGridLevels(cmy, false, result);
    EXPECT_EQ(result[0], (std::vector<double>{0, 1, 0.467, 0.8, 0.2}));
    coords.resize(1000);
    cmy.SetLabData(qvDeviceSpace::CMYSpace, coords, std::vector<qvLabTriple>(1000));
    EXPECT_EQ(Failure([&] { levels.GetGridLevels(cmy, false, result); }),
              std::make_pair(23, std::string("Unsupported chart")));
}

TEST(qvCellularModelBuilder, FitsOfModelsAndSlices) {
    CellPrinter printer(3);
    std::vector<qvDeviceCoord> coords;
    for (int c = 0; c <= 4; ++c)
        for (int m = 0; m <= 4; ++m)
            for (int y = 0; y <= 4; ++y) {
                qvDeviceCoord d(3);
                d[0] = c / 4.0;
                d[1] = m / 4.0;
                d[2] = y / 4.0;
                coords.push_back(d);
            }
    const qvCountedPointer<qvChartData> chart = CellChartOf(printer, qvDeviceSpace::CMYSpace, coords);
    qvCellularModelBuilder builder;
    qvCellularForwardModel model(qvDeviceSpace::CMYSpace);
    builder.InitCurves(model, {0.0, 0.1, 0.2, 0.4, 0.6, 0.8, 1.0});
    qvGridIndices grid(3);
    // The levels 0, 0.5 and 1 all occur in the chart's five steps of 0.25, so each of the 27 nodes
    // has a patch of its own and can be read without a model.
    grid.SetUniformGrid(3);
    std::vector<qvLabTriple> labs;
    // The labs must come from this same grid object, as SetGrid pairs them with the nodes by
    // element number.
    builder.GetNodeMeasurements(chart.Get(), nullptr, grid, labs);
    model.SetGrid(grid, labs);
    // Seven knots: five values fitted, the end knots keep theirs.
    builder.FitCurves(*chart, model);
    const std::vector<double> fitted = model.GetCurveValues(0);
    EXPECT_EQ(fitted.front(), 0.0);
    EXPECT_EQ(fitted.back(), 1.0);
    // The knot at 0.4 started with the value 0.4, so a different value shows that the inner knots
    // did move.
    EXPECT_NE(fitted[3], 0.4);
    // A mask fixing every node frees them all.
    const std::vector<double> before = model.GetGrid().GetKnotValues();
    builder.FitModel(*chart, model, std::vector<bool>(27, true), {});
    // Each node has three values, 81 in all, and more than 40 of them have to move. If the full
    // mask had been taken literally, none would.
    size_t moved = 0;
    for (size_t i = 0; i < before.size(); ++i) moved += before[i] != model.GetGrid().GetKnotValues()[i];
    EXPECT_GT(moved, before.size() / 2);
    double average = 0, maximum = 0;
    qvChartBasedModelBuilder::ComputeAverageAndMaxDeltaE(*chart, model, average, maximum);
    EXPECT_LT(average, 1.0);

    // A slice merged with weight 1.0 gives the matching nodes the slice's
    // values; 0.8 moves them 80 % of the way.
    qvCellularForwardModel slice(qvDeviceSpace(2));
    qvGridIndices sliceGrid(2);
    sliceGrid.SetUniformGrid(2);
    slice.SetGrid(sliceGrid, {{60, 0, 0}, {50, 10, 0}, {40, 0, 10}, {30, 5, 5}});
    for (double weight : {1.0, 0.8}) {
        SCOPED_TRACE(weight);
        // A fresh copy for each weight, so that the second merge does not start from the result of
        // the first.
        qvCellularForwardModel target(model);
        std::vector<qvLabTriple> current;
        builder.GetNodeMeasurements(nullptr, &target, grid, current);
        builder.MergeSliceModel(slice, grid, {true, false, true}, {0.0, 0.5, 0.0}, target, weight);
        std::vector<qvLabTriple> merged;
        builder.GetNodeMeasurements(nullptr, &target, grid, merged);
        qvGridIndices nodes = grid;
        for (uint64_t e = 0; e < nodes.GetNumElements(); ++e) {
            const std::vector<double> p = nodes.GetNodeCoordinates(e);
            // Nodes off the plane of the slice must keep their values. The exact comparison is
            // sound because 0.5 has an exact binary form and is a level of the grid.
            if (p[1] != 0.5) {
                EXPECT_NEAR(merged[e].L, current[e].L, 1e-6);
                continue;
            }
            qvDeviceCoord at(2);
            // Leaves out the fixed channel: channels 0 and 2 of the node become 0 and 1 of the
            // slice.
            at[0] = p[0];
            at[1] = p[2];
            qvLabTriple s;
            slice.Evaluate(at, s);
            // With weight 0.8, a slice value of 60 over a current 50 gives 0.8 * 60 + 0.2 * 50 =
            // 58; with 1.0 the current value drops out.
            EXPECT_NEAR(merged[e].L, weight * s.L + (1 - weight) * current[e].L, 1e-6);
        }
    }
}

TEST(qvCellularModelBuilder, P2PRefusals) {
    CellPrinter printer(4);
    const std::vector<qvDeviceCoord> p2p = qvChartInkingsFactory::CreateChartInkings("CMYK P2P51 chart");
    qvCellularModelBuilder builder;
    // Only CMYK charts take the P2P fit.
    EXPECT_TRUE(builder.BuildFromP2PChart(*CellCornerChart(qvDeviceSpace::CMYSpace)).IsEmpty());
    const qvDeviceSpace cmykr(std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                                      qvColorantBlack, qvColorantRed});
    EXPECT_TRUE(builder.BuildFromP2PChart(*CellCornerChart(cmykr)).IsEmpty());

    struct Case {
        const char* name;
        std::function<void(std::vector<qvDeviceCoord>&, std::vector<qvLabTriple>&)> change;
        int32_t code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no solid black",
         [](std::vector<qvDeviceCoord>& d, std::vector<qvLabTriple>& l) {
             // Runs from the back, so that an erased entry does not shift those still to be
             // visited. Both lists lose the same position, or the colours would move to the wrong
             // patches.
             for (size_t i = d.size(); i-- > 0;) {
                 if (d[i][0] == 0 && d[i][1] == 0 && d[i][2] == 0 && d[i][3] == 1) {
                     d.erase(d.begin() + i);
                     l.erase(l.begin() + i);
                 }
             }
         },
         27, "Required patches missing from chart"},
        {"a flat cyan ramp",
         [](std::vector<qvDeviceCoord>& d, std::vector<qvLabTriple>& l) {
             // All patches without magenta, yellow and black get the colour of the first patch, so
             // the cyan ramp no longer moves through colour space and its curve has length zero.
             for (size_t i = 0; i < d.size(); ++i)
                 if (d[i][1] == 0 && d[i][2] == 0 && d[i][3] == 0) l[i] = l[0];
         },
         // The ramp's own model refuses it before its arc length is taken.
         31, "Zero arc length encountered for monochromatic model space curve."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits its own copy of the coordinates; the shared list stays complete for the
        // next one.
        std::vector<qvDeviceCoord> coords = p2p;
        std::vector<qvLabTriple> labs;
        for (const qvDeviceCoord& d : coords) labs.push_back(printer.Lab(d));
        c.change(coords, labs);
        qvChartData chart;
        chart.SetLabData(qvDeviceSpace::CMYKSpace, coords, labs);
        std::vector<std::string> names;
        for (size_t i = 0; i < coords.size(); ++i) names.push_back(std::to_string(i));
        chart.SetSampleIds(names);
        EXPECT_EQ(Failure([&] { builder.BuildFromP2PChart(chart); }), std::make_pair(c.code, c.message));
    }
}

TEST(qvCellularModelBuilder, RefinementGridCases) {
    qvCellularModelBuilder builder;
    struct Case {
        uint32_t patches;
        bool compact;
        std::vector<double> knots, cyan, black;
    };
    // The first two cases stand on either side of the limit of 1400 patches, where the curve knots
    // go from seven to nine. The compact flag gives the nine knots with only 630 patches, together
    // with coarser levels for black.
    const std::vector<Case> cases = {
        {1399, false, {0, 0.03, 0.2, 0.4, 0.7, 0.9, 1}, {0, 0.2, 0.4, 0.7, 1}, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {1400, false, {0, 0.03, 0.1, 0.2, 0.4, 0.6, 0.8, 0.9, 1}, {0, 0.2, 0.5, 0.8, 1}, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {630, true, {0, 0.03, 0.1, 0.2, 0.4, 0.6, 0.8, 0.9, 1}, {0, 0.2, 0.4, 0.7, 1}, {0, 0.2, 0.4, 0.7, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patches);
        qvChartData chart;
        // All patches are paper: the choice rests on the number of patches and the flag, not on
        // what was measured.
        chart.SetLabData(qvDeviceSpace::CMYKSpace, std::vector<qvDeviceCoord>(c.patches, qvDeviceCoord(4)),
                         std::vector<qvLabTriple>(c.patches));
        qvGridIndices grid;
        // The curve knots are returned, while the node levels come back through the grid argument.
        EXPECT_EQ(builder.GetRefinementGrid(chart, c.compact, grid), c.knots);
        EXPECT_EQ(grid.GetChannelGridSpec(0), c.cyan);
        EXPECT_EQ(grid.GetChannelGridSpec(3), c.black);
    }
}


// Turns the coordinates of a grid node into a device value that the printer can evaluate.
qvDeviceCoord CellCoordOf(const std::vector<double>& v) {
    qvDeviceCoord d(static_cast<uint32_t>(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) d[i] = v[i];
    return d;
}

// The objective allocates nothing after its first call: node values and curve
// values change in place, and the grid's slopes are recomputed in its lists.
TEST(qvCellularModelBuilder, ResidualsAllocateOnlyOnce) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    CellPrinter printer(4);
    const qvCountedPointer<qvChartData> chart = CellCornerChart(qvDeviceSpace::CMYKSpace);
    qvCellularModelBuilder builder;
    qvCellularForwardModel model(qvDeviceSpace::CMYKSpace);
    builder.InitCurves(model, {0.0, 0.1, 0.2, 0.4, 0.6, 0.8, 1.0});
    qvGridIndices grid(4);
    grid.SetUniformGrid(3);
    std::vector<qvLabTriple> labs;
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        labs.push_back(printer.Lab(CellCoordOf(grid.GetNodeCoordinates(e))));
    }
    model.SetGrid(grid, labs);
    model.SetFreeNodeParameters({});
    // The objective reads its parameters in this order: part 0 holds the free node values, parts 1
    // to 4 the curve values of the channels. Another order would put node colours into the curves.
    std::vector<qvParameterVector> parts(5);
    parts[0] = qvParameterVector(model.m_FreeNodeValues);
    for (uint32_t c = 0; c < 4; ++c) parts[1 + c] = qvParameterVector(model.GetCurveValues(c));
    qvCompositeParameterVector parameters(parts);
    // The builder only borrows chart and model through these pointers, which a fit would otherwise
    // provide. They are cleared at the end, before the objects they point to are gone.
    builder.m_FitChart = chart.Get();
    builder.m_FitModel = &model;
    std::vector<double> residuals;
    // This first call fills the lists and sizes the residuals, so it stays outside the count.
    builder.Residuals(parameters, residuals);
    const long allocations = qvAllocationsOf([&] {
        for (int k = 0; k < 5; ++k) {
            // Moves both kinds of parameter: index 3 is the first value of the second node, and
            // the next line sets knot 2 of the first curve. Without a change the calls might have
            // nothing to recompute and the count would prove little.
            parameters.SetValue(3, parameters.GetValue(3) * 0.99);
            parameters.SetValue(static_cast<uint32_t>(model.m_FreeNodeValues.size()) + 2, 0.25);
            builder.Residuals(parameters, residuals);
        }
    });
    builder.m_FitChart = nullptr;
    builder.m_FitModel = nullptr;
    EXPECT_EQ(allocations, 0);
    // Three residuals for each patch, 48 for the sixteen corners.
    EXPECT_EQ(residuals.size(), 3u * chart->GetPatchCount());
}


// Within a fit the objective re-evaluates only the patches that changed node
// values and curve knots can move: after every kind of change (one node, one
// curve knot, the same values again, the whole vector) its residuals equal a
// fresh evaluation of every patch, bit for bit.
TEST(qvCellularModelBuilder, ResidualsOfChangedParametersEqualAFullEvaluation) {
    CellPrinter printer(4);
    const qvCountedPointer<qvChartData> chart = CellChartOf(
        printer, qvDeviceSpace::CMYKSpace, qvChartInkingsFactory::CreateChartInkings("CMYK Compact chart"));
    qvCellularForwardModel model(qvDeviceSpace::CMYKSpace);
    qvCellularModelBuilder setUp;
    setUp.InitCurves(model, {0.0, 0.1, 0.2, 0.4, 0.6, 0.8, 1.0});
    qvGridIndices grid(4);
    // Four levels on four channels give 256 nodes and 768 node values, after which the curve
    // values follow with seven for each channel.
    grid.SetUniformGrid(4);
    std::vector<qvLabTriple> labs;
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        labs.push_back(printer.Lab(CellCoordOf(grid.GetNodeCoordinates(e))));
    }
    model.SetGrid(grid, labs);
    // Taken before the objective runs, since that writes the parameters into the model. The
    // comparison models below start from this unchanged copy.
    const qvCellularForwardModel start(model);
    std::vector<qvParameterVector> parts(5);
    parts[0] = qvParameterVector(model.m_FreeNodeValues);
    for (uint32_t c = 0; c < 4; ++c) parts[1 + c] = qvParameterVector(model.GetCurveValues(c));
    qvCompositeParameterVector parameters(parts);
    const uint32_t nodeCount = static_cast<uint32_t>(model.m_FreeNodeValues.size());

    qvCellularModelBuilder builder;
    builder.m_FitChart = chart.Get();
    builder.m_FitModel = &model;
    std::vector<double> residuals;
    builder.Residuals(parameters, residuals);
    struct Change {
        const char* name;
        std::vector<uint32_t> indices;  // parameters moved by 0.01
    };
    // Nodes at corners, edges and the middle of the grid (three values each),
    // inner and end knots of the curves, and everything at once.
    std::vector<uint32_t> all(parameters.GetParameterCount());
    for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    // A node value has the index 3 * node + component. Node 85 is 64 + 16 + 4 + 1, level 1 on all
    // four channels, and node 170 is level 2 on all of them. Knot k of curve c is nodeCount + 7 *
    // c + k, so nodeCount + 3 * 7 + 3 is knot 3 of black. The case without indices calls the
    // objective with unchanged parameters.
    const std::vector<Change> changes = {
        {"first node", {0}},          {"inner node", {3 * 85 + 1}}, {"last node", {nodeCount - 1}},
        {"edge node", {3 * 2 + 2}},   {"same values", {}},          {"two nodes", {3 * 21, 3 * 170 + 2}},
        {"curve knot 1", {nodeCount + 1}}, {"curve knot 3 of black", {nodeCount + 3 * 7 + 3}},
        {"curve knot 5", {nodeCount + 7 + 5}}, {"node and knot", {3 * 42, nodeCount + 14 + 2}},
        {"everything", all},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // The shifts add up from case to case, so each call has to continue from the state left by
        // the one before, as in a real fit.
        for (uint32_t i : change.indices) parameters.SetValue(i, parameters.GetValue(i) + 0.01);
        builder.Residuals(parameters, residuals);
        // A new model and a new builder carry nothing over from earlier calls and therefore have
        // to evaluate all patches.
        qvCellularForwardModel fresh(start);
        fresh.SetFreeNodeParameters({});
        qvCellularModelBuilder full;
        full.m_FitChart = chart.Get();
        full.m_FitModel = &fresh;
        std::vector<double> expected;
        full.Residuals(parameters, expected);
        full.m_FitChart = nullptr;
        full.m_FitModel = nullptr;
        // Ends the test on a difference in size, since the comparison below reads as many bytes
        // from both lists.
        ASSERT_EQ(residuals.size(), expected.size());
        // Compares bits and not values within a tolerance: the partial evaluation must carry out
        // the same arithmetic in the same order as the full one.
        EXPECT_EQ(std::memcmp(residuals.data(), expected.data(), residuals.size() * sizeof(double)), 0);
    }
    builder.m_FitChart = nullptr;
    builder.m_FitModel = nullptr;
}

// A corner refit frees a block of 3 x 3 x 3 nodes of the first three channels:
// code 0 the light corner less the paper node (26 nodes), a code naming a
// channel the three highest nodes of that channel (27 nodes, which needs the
// seven-node grid). Every node starts 3 units of L* too light; freed nodes are
// pulled back towards the chart, all others keep their values.
TEST(qvCellularModelBuilder, CornerRefitsFreeTheirBlock) {
    CellPrinter printer(3);
    const std::vector<double> seven = {0.0, 0.1, 0.2, 0.4, 0.7, 0.85, 1.0};
    const std::vector<double> five = {0.0, 0.2, 0.4, 0.7, 1.0};
    struct Case {
        const char* name;
        const std::vector<double>* nodes;
        uint32_t code;
        int32_t failure;
        // Says by node indices whether a node belongs to the block. It is empty for the case that
        // is expected to fail and must be tested before it is called.
        std::function<bool(const std::vector<uint32_t>&)> freed;
    };
    // On seven levels, the indices 0 to 2 and 4 to 6 do not overlap and leave level 3 between
    // them. On five levels, the three highest would be 2 to 4 and share level 2 with the light
    // block, and the refit is refused with code 29.
    auto low = [](uint32_t i) { return i <= 2; };
    auto high = [](uint32_t i) { return i >= 4; };
    const std::vector<Case> cases = {
        {"light corner", &seven, 0, 0,
         [&](const std::vector<uint32_t>& e) {
             return low(e[0]) && low(e[1]) && low(e[2]) && (e[0] + e[1] + e[2] > 0);
         }},
        {"cyan corner", &seven, 4, 0,
         [&](const std::vector<uint32_t>& e) { return high(e[0]) && low(e[1]) && low(e[2]); }},
        {"cyan corner on five nodes", &five, 4, 29, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvCellularModelBuilder builder;
        qvCellularForwardModel model(qvDeviceSpace::CMYSpace);
        builder.InitCurves(model, {0.0, 0.1, 0.2, 0.4, 0.6, 0.8, 1.0});
        qvGridIndices grid(3);
        for (uint32_t ch = 0; ch < 3; ++ch) grid.SetChannelGridSpec(ch, *c.nodes);
        std::vector<qvLabTriple> labs;
        for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
            qvLabTriple lab = printer.Lab(CellCoordOf(grid.GetNodeCoordinates(e)));
            lab.L += 3.0;
            labs.push_back(lab);
        }
        model.SetGrid(grid, labs);
        std::vector<qvLabTriple> before;
        // Read through the model, as is the second reading after the refit, so that both lists are
        // formed in the same way and their difference comes from the refit alone.
        builder.GetNodeMeasurements(nullptr, &model, grid, before);
        // The chart holds the nodes of the block (and the paper).
        std::vector<qvDeviceCoord> coords;
        for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
            const std::vector<uint32_t>& index = grid.GetNodeIndices(e);
            // Element 0 is the paper node. It is added in each case, also where it lies outside
            // the block, and the empty function is not called.
            if (e == 0 || (c.freed && c.freed(index))) coords.push_back(CellCoordOf(grid.GetNodeCoordinates(e)));
        }
        const qvCountedPointer<qvChartData> chart = CellChartOf(printer, qvDeviceSpace::CMYSpace, coords);
        const auto failure = Failure([&] { builder.RefitCornerNodes(*chart, c.code, model, 0.8); });
        EXPECT_EQ(failure.first, c.failure) << failure.second;
        // After a refusal there is no refit to measure.
        if (c.failure != 0) continue;
        std::vector<qvLabTriple> after;
        builder.GetNodeMeasurements(nullptr, &model, grid, after);
        uint32_t moved = 0;
        for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
            const double shift = after[e].L - before[e].L;
            if (c.freed(grid.GetNodeIndices(e))) {
                ++moved;
                // The nodes start 3 too light, and each freed one must come down by more than 0.5.
                // The full 3 is not asked for.
                EXPECT_LT(shift, -0.5) << "node " << e;
            } else {
                EXPECT_NEAR(shift, 0.0, 1e-6) << "node " << e;
            }
        }
        // The block has 3 * 3 * 3 = 27 nodes, one fewer where the paper node is in it.
        EXPECT_EQ(moved, c.code == 0 ? 26u : 27u);
    }
}

// The ramp refit fits the single-channel ramps of the first four channels,
// and on charts of fewer than seven channels then every channel's ramp.
TEST(qvCellularModelBuilder, RampRefitsBySevenChannels) {
    // Six and seven channels are the two sides of the limit: with six, all ramps are fitted, with
    // seven only those of channels 0 to 3.
    for (uint32_t n : {6u, 7u}) {
        SCOPED_TRACE(n);
        const qvDeviceSpace& space = qvDeviceSpace::GenericSpaces[n - 1];
        const qvCountedPointer<qvChartData> chart = CellCornerChart(space);
        CellPrinter printer(n);
        qvCellularModelBuilder builder;
        qvCellularForwardModel model(space);
        builder.InitCurves(model, {0.0, 0.1, 0.2, 0.4, 0.6, 0.8, 1.0});
        qvGridIndices grid(n);
        // With two levels the nodes are exactly the corners, so each of them has its patch in the
        // corner chart.
        grid.SetUniformGrid(2);
        std::vector<qvLabTriple> labs;
        for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
            qvLabTriple lab = printer.Lab(CellCoordOf(grid.GetNodeCoordinates(e)));
            // Moves the nodes away from the measurements, so that a ramp which is fitted has to
            // change its solid.
            lab.L += 3.0;
            labs.push_back(lab);
        }
        model.SetGrid(grid, labs);
        // A copy is needed here, because the reference taken after the refit shows the changed
        // values.
        const std::vector<double> before = model.GetGrid().GetKnotValues();
        builder.RefitRampNodes(*chart, model);
        const std::vector<double>& after = model.GetGrid().GetKnotValues();
        // The solid of channel c is the node with 1 in channel c only.
        for (uint32_t c = 0; c < n; ++c) {
            std::vector<uint32_t> index(n, 0);
            index[c] = 1;
            const uint64_t e = grid.GetElementIndex(index);
            const bool fitted = c < 4 || n < 7;
            // Each node has three consecutive values, and the second is compared. The check works
            // both ways: with seven channels, the solids of channels 4 to 6 must remain exactly as
            // they were.
            EXPECT_EQ(after[3 * e + 1] != before[3 * e + 1], fitted) << "channel " << c;
        }
    }
}

// Jacobian columns on four workers give the model of one worker, bit for bit.
TEST(qvCellularModelBuilder, JacobianWorkersBuildTheSameModel) {
    CellPrinter printer(4);
    const qvCountedPointer<qvChartData> chart = CellChartOf(
        printer, qvDeviceSpace::CMYKSpace, qvChartInkingsFactory::CreateChartInkings("CMYK Compact chart"));
    // The one-worker model is the shared compact build, so only the build with four workers is
    // made here.
    std::vector<qvCountedPointer<qvForwardModel>> models = {CellCompactBuilt().model};
    ASSERT_FALSE(models.back().IsEmpty());
    qvCellularModelBuilder builder;
    builder.m_JacobianWorkers = 4;
    models.push_back(CellBuild(builder, *chart));
    ASSERT_FALSE(models.back().IsEmpty());
    // Casting to a reference throws if a build returned another kind of model, which ends the test
    // before anything is compared.
    const auto& a = dynamic_cast<qvCellularForwardModel&>(*models[0]);
    const auto& b = dynamic_cast<qvCellularForwardModel&>(*models[1]);
    // The byte comparison below takes its length from the first model, so equal sizes have to be
    // assured first.
    ASSERT_EQ(a.GetGrid().GetKnotValues().size(), b.GetGrid().GetKnotValues().size());
    EXPECT_EQ(std::memcmp(a.GetGrid().GetKnotValues().data(), b.GetGrid().GetKnotValues().data(),
                          a.GetGrid().GetKnotValues().size() * sizeof(double)),
              0);
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(dynamic_cast<qvCellularForwardModel&>(*models[0]).GetCurveValues(c),
                  dynamic_cast<qvCellularForwardModel&>(*models[1]).GetCurveValues(c));
    }
}


TEST(qvCellularModelBuilder, ChartTests) {
    CellPrinter printer(4);
    auto inkings = [](const char* name) { return qvChartInkingsFactory::CreateChartInkings(name); };
    std::vector<qvDeviceCoord> both = inkings("CMYK Compact chart");
    const std::vector<qvDeviceCoord> p2p25 = inkings("CMYK P2P25 chart");
    // Joined, the patches of both charts satisfy both tests, which shows that one kind does not
    // exclude the other.
    both.insert(both.end(), p2p25.begin(), p2p25.end());
    std::vector<qvDeviceCoord> wide;
    for (const qvDeviceCoord& d : inkings("CMYK P2P51 chart")) {
        // The P2P patches are carried over to five channels with the last left at 0. The chart
        // holds all of them, yet it is not a P2P chart, as its process is not CMYK, nor does it
        // contain the compact CMYKR chart.
        qvDeviceCoord e(5);
        for (uint32_t c = 0; c < 4; ++c) e[c] = d[c];
        wide.push_back(e);
    }
    const qvDeviceSpace cmykr(std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                                      qvColorantBlack, qvColorantRed});
    struct Case {
        const char* name;
        qvDeviceSpace space;
        std::vector<qvDeviceCoord> coords;
        bool cellular, p2p;
    };
    const std::vector<Case> cases = {
        {"P2P51", qvDeviceSpace::CMYKSpace, inkings("CMYK P2P51 chart"), false, true},
        {"compact and P2P25", qvDeviceSpace::CMYKSpace, both, true, true},
        {"CMYKR holding P2P51", cmykr, wide, false, false},
        {"CMYKR compact", cmykr, inkings("CMYKR Compact chart"), true, false},
    };
    qvCellularModelBuilder builder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CellPrinter p(c.space.GetNumChannels());
        const qvCountedPointer<qvChartData> chart = CellChartOf(p, c.space, c.coords);
        EXPECT_EQ(builder.IsCellularChart(*chart), c.cellular);
        EXPECT_EQ(builder.IsP2PChart(*chart), c.p2p);
        // A chart is supported as soon as one of the two tests accepts it; the widened chart fails
        // both and is refused.
        EXPECT_EQ(builder.IsChartSupported(*chart), c.cellular || c.p2p);
    }
    const qvCountedPointer<qvChartData> it873 = CellReadChart(kCellTR002);
    if (!it873.IsEmpty()) {
        // The IT8.7/3 set also counts as a cellular chart, though it is not one of the engine's
        // compact charts; the check is left out when the file is not installed.
        EXPECT_TRUE(builder.IsCellularChart(*it873));
    }
}

}  // namespace
