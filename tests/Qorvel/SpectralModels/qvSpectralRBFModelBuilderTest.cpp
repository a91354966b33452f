/*
 * Tests the builders that turn a measured chart into a press model: the spectral one, and the
 * cellular and lookup-table ones that are compared with it. Charts are printed by functions that
 * give a spectrum for a device value, so predictions can also be scored at points no chart
 * contains. The spectral builder's steps are followed in turn: patches are grouped by a rounded
 * key, the primaries are picked from the groups, missing overprints are synthesised, and the whole
 * is fitted. Tests on the FOGRA rows are skipped without the data files, and Full() selects larger
 * charts and, for some tests, tighter limits.
 */
#include "SpectralModels/qvSpectralRBFModelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ForwardModels/qvCellularForwardModel.h"
#include "SpectralModels/qvDVNManifoldModelBuilder.h"
#include "SpectralModels/qvECGChartModelBuilder.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "SpectralModels/qvSpectralKubelkaMunkModelBuilder.h"
#include "SpectralModels/qvSpectralRBFForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "SpectralModels/qvTransformedSpectralForwardModel.h"
#include "Interpolation/qvGridIndices.h"
#include "Minimization/qvParameterVector.h"
#include "Utilities/qvDictionary.h"
#include "qvSpectralPressBChart.h"
#include "qvTestSupport.h"

namespace qvRBFBuilderTest {

using namespace qvSpectralPressBChart;
using Builder = qvSpectralRBFModelBuilder;

// Values are copied as given, without clamping, so that the key tests can pass negative numbers,
// numbers above 1 and NaN.
qvDeviceCoord Coord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// Every node of a grid with these levels on each of n channels, the last
// channel varying fastest.
std::vector<qvDeviceCoord> Nodes(uint32_t n, const std::vector<double>& levels) {
    qvGridIndices grid(n);
    grid.SetAllChannelsGridSpec(levels);
    std::vector<qvDeviceCoord> nodes;
    // With two channels and levels {0, 1} the order is (0, 0), (0, 1), (1, 0), (1, 1). The node
    // with all channels at the last level comes last, and a test below relies on this when it
    // drops (1, 1, 1) with pop_back.
    for (uint64_t k = 0; k < grid.GetNumElements(); ++k) {
        const std::vector<double>& at = grid.GetNodeCoordinates(k);
        qvDeviceCoord d(n);
        for (uint32_t c = 0; c < n; ++c) d[c] = at[c];
        nodes.push_back(d);
    }
    return nodes;
}

// Counts the channels that are exactly 1, so (1, 0.5, 1) gives 2. A value of 0.999, or the double
// just below 1, does not count.
uint32_t Solids(const qvDeviceCoord& d) {
    uint32_t count = 0;
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) count += d[c] == 1.0 ? 1 : 0;
    return count;
}

// The comparison is exact: (1, 1, 0.999) is no corner, although its patch key is the same as that
// of (1, 1, 1).
bool IsCorner(const qvDeviceCoord& d) {
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) {
        if (d[c] != 0.0 && d[c] != 1.0) return false;
    }
    return true;
}

// The test model of the first n of C, M, Y, K, Orange, Red, Violet.
struct TestPress {
    explicit TestPress(uint32_t n) {
        // n must not be larger than 7, because the colorants are taken from the range all to all +
        // n of this array.
        const qvColorant all[7] = {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack,
                                   qvColorantOrange, qvColorantGreen, qvColorantViolet};
        model.reset(new qvTestModel(std::vector<qvColorant>(all, all + n)));
    }
    qvStdSpectrum operator()(const qvDeviceCoord& d) const {
        qvStdSpectrum s;
        model->EvaluateSpectrum(d, s);
        return s;
    }
    const qvDeviceSpace& Space() const { return model->m_DeviceSpace; }
    // Shared ownership makes a copy of a TestPress cheap, as when it is passed on by value: the
    // copies use one model. The pointer also lets the const call operator use evaluation methods
    // that are not const.
    std::shared_ptr<qvTestModel> model;
};

qvCountedPointer<qvSpectralChartData> PrintBy(const TestPress& press, const std::vector<qvDeviceCoord>& coords) {
    return Print(coords, press, press.Space());
}

// Press B with the test model's Orange as a fifth ink over it.
qvStdSpectrum PressBOrange(const qvDeviceCoord& d) {
    static const TestPress five(5);
    const qvStdSpectrum cmyk = PressB(Coord({d[0], d[1], d[2], d[3]}));
    const qvStdSpectrum orange = five(Coord({0, 0, 0, 0, d[4]}));
    const qvStdSpectrum& paper = qvTestModel::PaperSpectrum();
    qvStdSpectrum s;
    // Both spectra contain the paper, so it is divided out once. With 0.4 for CMYK, 0.45 for
    // orange and 0.9 for the paper the result is 0.4 * 0.45 / 0.9 = 0.2; where the orange spectrum
    // equals the paper, press B comes out unchanged.
    for (uint32_t j = 0; j < 36; ++j) s[j] = cmyk[j] * orange[j] / paper[j];
    return s;
}

std::vector<qvDeviceCoord> RandomPoints(size_t count, uint32_t n, uint32_t seed) {
    // The engine's sequence for a seed is fixed by the C++ standard, but the way the distribution
    // maps it to doubles is not. The points repeat from run to run, yet may differ with another
    // standard library.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<qvDeviceCoord> points;
    for (size_t i = 0; i < count; ++i) {
        qvDeviceCoord d(n);
        for (uint32_t c = 0; c < n; ++c) d[c] = unit(random);
        points.push_back(d);
    }
    return points;
}

// Both files are required. The tests that use the press B rows ask this first, before they touch
// the rows or the shared model.
bool HaveFogra() { return std::filesystem::exists(kFogra) && std::filesystem::exists(kIT873); }

// The rows press B is printed on: FOGRA39L's training rows, or (always on)
// every sixth of them with every Neugebauer primary.
const std::vector<qvDeviceCoord>& PressBRows() {
    static const std::vector<qvDeviceCoord> rows = [] {
        const std::vector<qvDeviceCoord>& training = FograRows().training;
        if (Full()) return training;
        std::vector<qvDeviceCoord> r;
        for (size_t k = 0; k < training.size(); ++k) {
            // Rows 0, 6, 12 and so on are kept. The corner test adds the primaries that this
            // thinning would drop; without it the builder would refuse the chart or synthesise
            // overprints that were in fact printed.
            if (k % 6 == 0 || IsCorner(training[k])) r.push_back(training[k]);
        }
        return r;
    }();
    return rows;
}

// Press B's model by the builder, built once, with its CPU time.
struct Built {
    qvCountedPointer<qvForwardModel> model;
    double seconds = 0;
};

const Built& PressBModel() {
    static const Built built = [] {
        Built b;
        // The measured time covers printing the chart as well as fitting, because Print runs
        // inside the timed stretch.
        const double start = CpuSeconds();
        Builder builder;
        qvProgressFunction progress(0.0, 100.0);
        b.model = builder.BuildForwardModel(*Print(PressBRows(), PressB), progress);
        b.seconds = CpuSeconds() - start;
        return b;
    }();
    return built;
}

void Report(const char* what, const Figures& f) {
    std::cout << "[ figures  ] " << what << ": dE00 mean " << f.mean << ", max " << f.max << std::endl;
}

TEST(qvSpectralRBFModelBuilder, DeviceKeysAndPatchGroups) {
    // A key has a space and three digits for each channel. The rows fit a value clamped to 0..1,
    // multiplied by 255 and rounded: 0.998 gives 254.49 and so 254, 0.5 gives 127.5 and so 128,
    // 0.4999 gives 127.47 and so 127. NaN counts as 0.
    const struct {
        qvDeviceCoord device;
        const char* key;
    } keys[] = {
        {Coord({1, 0, 0.5}), " 255 000 128"},
        {Coord({0.998}), " 254"},
        {Coord({1.0}), " 255"},
        {Coord({0.4999}), " 127"},
        {Coord({0.5001}), " 128"},
        {Coord({0.501}), " 128"},
        {Coord({-0.3, 1.7}), " 000 255"},
        {Coord({std::nan(""), 0.01}), " 000 003"},
        {Coord({0, 0, 0, 0, 0, 0, 1}), " 000 000 000 000 000 000 255"},
    };
    for (const auto& k : keys) EXPECT_EQ(Builder::DeviceCoordKey(k.device), k.key) << k.key;

    // 0.5, 0.501 and 0.5001 fall into one group that keeps the first device
    // values; 0.4999 into another. The patch at (1, 1, 0.999) has the key of
    // the corner (1, 1, 1) but is no primary.
    const TestPress press(3);
    const std::vector<qvDeviceCoord> coords = {Coord({0.5, 0, 0}), Coord({0, 0, 0}),      Coord({0.501, 0, 0}),
                                               Coord({0.4999, 0, 0}), Coord({0.5001, 0, 0}), Coord({1, 1, 0.999}),
                                               Coord({1, 0, 0}),      Coord({0, 0, 0})};
    const auto chart = PrintBy(press, coords);
    const Builder::PatchGroupMap groups = Builder::BuildPatchGroupMap(*chart);
    // The eight patches fall into groups of three (key 128), one (key 127), two (paper), one (the
    // near corner) and one (1, 0, 0).
    ASSERT_EQ(groups.size(), 5u);
    const Builder::PatchGroup& half = groups.at(" 128 000 000");
    EXPECT_EQ(half.device[0], 0.5);
    ASSERT_EQ(half.spectra.size(), 3u);
    // Spectra stay in chart order within a group, so the second member is chart patch 2, the one
    // at (0.501, 0, 0).
    EXPECT_EQ(half.spectra[1][10], chart->GetSpectra()[2][10]);
    EXPECT_EQ(groups.at(" 127 000 000").spectra.size(), 1u);
    EXPECT_EQ(groups.at(" 000 000 000").spectra.size(), 2u);
    EXPECT_EQ(groups.at(" 255 255 255").device[2], 0.999);

    const auto primaries = Builder::CreatePrimariesChart(chart->GetDeviceSpace(), groups);
    // Two of the five groups are primaries. The group with the key 255 255 255 is left out because
    // its stored device value is (1, 1, 0.999): the choice goes by device values, not by the
    // rounded key.
    EXPECT_EQ(primaries->GetSampleIds(), (std::vector<std::string>{" 000 000 000", " 255 000 000"}));
    EXPECT_EQ(primaries->GetDeviceCoords()[1], Coord({1, 0, 0}));
    EXPECT_EQ(primaries->GetDensityStandard(), 3u);
}

TEST(qvSpectralRBFModelBuilder, RefusesChartsItCannotModel) {
    const TestPress three(3);
    const TestPress four(4);
    std::vector<qvDeviceCoord> lowCorners;  // at most two solids
    for (const qvDeviceCoord& d : Nodes(4, {0, 1})) {
        if (Solids(d) <= 2) lowCorners.push_back(d);
    }
    std::vector<qvDeviceCoord> withoutCM = lowCorners;
    // erase needs an iterator to an element, so the search has to succeed. It does, because (1, 1,
    // 0, 0) has two solids and is therefore in the list.
    withoutCM.erase(std::find(withoutCM.begin(), withoutCM.end(), Coord({1, 1, 0, 0})));
    const auto spectral = PrintBy(four, lowCorners);
    qvCountedPointer<qvChartData> colorimetric(new qvChartData());
    // Device space and coordinates are those of a chart the builders can work with; the spectra
    // alone are left out, so the refusal has to come from their absence.
    colorimetric->SetLabData(spectral->GetDeviceSpace(), spectral->GetDeviceCoords(), spectral->GetLabValues());
    // The corners of at most two solids, with flat spectra; the first
    // two-solid one only next to 1 when asked (equal under the device-value
    // comparison of the chart test, but no primary).
    auto cornersOf = [](uint32_t n, bool nudged = false) {
        std::vector<qvDeviceCoord> r;
        for (const qvDeviceCoord& d : Nodes(n, {0, 1})) {
            if (Solids(d) <= 2) r.push_back(d);
        }
        for (qvDeviceCoord& d : r) {
            if (!nudged || Solids(d) != 2) continue;
            // nextafter gives the largest double below 1, about 1.1e-16 away. The patch thus fails
            // an exact comparison with 1 but passes one that allows a small tolerance.
            for (uint32_t c = 0; c < n; ++c) d[c] = d[c] == 1.0 ? std::nextafter(1.0, 0.0) : d[c];
            break;
        }
        std::vector<qvStdSpectrum> s;
        // The flat spectra darken with each solid: 0.9 for paper, 0.45 for one solid and 0.3 for
        // two.
        for (const qvDeviceCoord& d : r) s.push_back(qvStdSpectrum(0.9 / (1.0 + Solids(d))));
        qvCountedPointer<qvSpectralChartData> chart(new qvSpectralChartData(3));
        chart->SetSpectralData(qvDeviceSpace(n), r, s);
        return qvCountedPointer<qvChartData>(chart);
    };
    const std::pair<int32_t, std::string> invalid = {27, "Invalid chart"};
    const std::pair<int32_t, std::string> channels = {29, "Unsupported number of channels"};
    const struct {
        const char* what;
        qvCountedPointer<qvChartData> chart;
        bool supported;
        // The expected outcome of building with each builder, where a zero code means success. It
        // is kept apart from supported because a chart can pass IsChartSupported and still be
        // refused by the build, as the two-channel and eight-channel ones are.
        std::pair<int32_t, std::string> rbf, ecg, dvn;
    } cases[] = {
        {"Lab only", colorimetric, false, invalid, invalid, invalid},
        {"no cyan-magenta overprint", qvCountedPointer<qvChartData>(PrintBy(four, withoutCM)), false, invalid,
         invalid, invalid},
        {"two channels", cornersOf(2), true, channels, invalid, invalid},
        {"three channels", qvCountedPointer<qvChartData>(PrintBy(three, Nodes(3, {0, 1}))), true, {0, ""}, invalid,
         invalid},
        {"five channels", cornersOf(5), true, {0, ""}, {0, ""}, invalid},
        {"a two-solid overprint next to 1", cornersOf(5, true), true, invalid, invalid, invalid},
        {"eight channels", cornersOf(8), true, channels, channels, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvProgressFunction progress(0.0, 100.0);
        Builder rbf;
        qvECGChartModelBuilder ecg;
        qvDVNManifoldModelBuilder dvn;
        EXPECT_EQ(rbf.IsChartSupported(*c.chart), c.supported);
        EXPECT_EQ(ecg.IsChartSupported(*c.chart), c.supported);
        // The manifold builder supports none of the charts in this table, not even the complete
        // three-channel one; its accepted case follows after the loop.
        EXPECT_FALSE(dvn.IsChartSupported(*c.chart));
        // The build is tried even where IsChartSupported said no, since a builder has to raise the
        // error itself when a caller skips that question.
        EXPECT_EQ(Failure([&] { rbf.BuildForwardModel(*c.chart, progress); }), c.rbf);
        EXPECT_EQ(Failure([&] { ecg.BuildForwardModel(*c.chart, progress); }), c.ecg);
        EXPECT_EQ(Failure([&] { dvn.BuildForwardModel(*c.chart, progress); }), c.dvn);
    }
    // The manifold builder takes a four-channel chart the spectral builder
    // takes.
    qvDVNManifoldModelBuilder dvn;
    EXPECT_TRUE(dvn.IsChartSupported(*spectral));
}

// A three-channel chart without (1, 1, 1) and with replicates: the fit runs
// on the merged patches and the synthesised corner, beside a measured patch
// whose key is the corner's.
TEST(qvSpectralRBFModelBuilder, FitsMergedPatchesAndTheSynthesisedCorner) {
    const TestPress press(3);
    std::vector<qvDeviceCoord> coords = Nodes(3, {0, 0.5, 1});
    coords.pop_back();  // (1, 1, 1)
    coords.push_back(Coord({1, 1, 0.999}));
    coords.push_back(Coord({0.5, 0.5, 0.5}));
    // 0.50001 * 255 is just above 127.5 and rounds to 128, so this patch and the one before it
    // join the node (0.5, 0.5, 0.5). The 29 printed patches become 27 groups, and the synthesised
    // corner makes 28 vertices.
    coords.push_back(Coord({0.50001, 0.5, 0.5}));
    const auto chart = PrintBy(press, coords);
    Builder builder;
    qvProgressFunction progress(0.0, 100.0);
    const qvCountedPointer<qvForwardModel> built = builder.BuildForwardModel(*chart, progress);
    auto* model = dynamic_cast<qvSpectralRBFForwardModel*>(built.Get());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetNFactor(), 2.0);
    // 26 nodes, (1, 1, 0.999) and the synthesised corner; the replicates
    // merged. Without sample identifiers the same patches are fitted.
    EXPECT_EQ(model->GetInterpolator()->GetNumVertices(), 28u);
    qvSpectralChartData anonymous(*chart);
    anonymous.SetSampleIds(std::vector<std::string>(coords.size(), ""));
    Builder again;
    const qvCountedPointer<qvForwardModel> fromAnonymous = again.BuildForwardModel(anonymous, progress);
    const auto* unnamed = dynamic_cast<const qvSpectralRBFForwardModel*>(fromAnonymous.Get());
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->GetInterpolator()->GetNumVertices(), 28u);
    qvLabTriple corner, near;
    model->Evaluate(Coord({1, 1, 1}), corner);
    model->Evaluate(Coord({1, 1, 0.999}), near);
    qvDeltaE2000Distance de00;
    // The points are 0.001 apart in one channel, but one rests on a synthesised spectrum and the
    // other on a printed one. A poor synthesis would show as a colour jump between them.
    EXPECT_LT(de00.Distance(corner, near), 3.0);

    // The synthesised corner is exactly the one primary the completion adds.
    std::vector<qvDeviceCoord> devices;
    std::vector<qvStdSpectrum> spectra;
    std::vector<std::string> names;
    const auto primaries =
        Builder::CreatePrimariesChart(chart->GetDeviceSpace(), Builder::BuildPatchGroupMap(*chart));
    // The three lists run in parallel: entry k of devices, spectra and names describes the same
    // added primary. Primaries the chart already has are not repeated in them.
    Builder::CompletePrimaries(primaries, 3, devices, spectra, names);
    EXPECT_EQ(names, std::vector<std::string>{" 255 255 255"});
    EXPECT_EQ(devices, std::vector<qvDeviceCoord>{Coord({1, 1, 1})});
    qvStdSpectrum fitted;
    model->EvaluateSpectrum(Coord({1, 1, 1}), fitted);
    for (uint32_t j = 0; j < 36; ++j) EXPECT_NEAR(fitted[j], spectra[0][j], 1e-5) << j;
}

// Behind discontinuities the fitted model is wrapped as a transformed
// spectral model and predicts the chart at the patches' device values.
TEST(qvSpectralRBFModelBuilder, BuildsBehindDiscontinuities) {
    const TestPress press(3);
    const auto chart = PrintBy(press, Nodes(3, {0, 0.5, 1}));
    Builder builder;
    // This has to come before the build, because the builder decides there whether to wrap the
    // fitted model. Both lists have one entry for each channel.
    builder.SetDiscontinuities(chart->GetDeviceSpace(), true, {0.02, 0.02, 0.02}, {0.05, 0.05, 0.05});
    qvProgressFunction progress(0.0, 100.0);
    const qvCountedPointer<qvForwardModel> built = builder.BuildForwardModel(*chart, progress);
    auto* transformed = dynamic_cast<qvTransformedSpectralForwardModel*>(built.Get());
    ASSERT_NE(transformed, nullptr);
    EXPECT_NE(dynamic_cast<qvSpectralRBFForwardModel*>(transformed->GetForwardModel().Get()), nullptr);
    qvStdSpectrum s;
    // (0.5, 1, 0) is one of the 27 printed nodes, so the fit has seen this very patch. That is why
    // a bound as tight as 1e-5 can be asked for.
    transformed->EvaluateSpectrum(Coord({0.5, 1, 0}), s);
    const qvStdSpectrum truth = press(Coord({0.5, 1, 0}));
    for (uint32_t j = 0; j < 36; ++j) EXPECT_NEAR(s[j], truth[j], 1e-5) << j;
}

// Press B's primaries without its five overprints of three and four solids:
// the three-solid ones are synthesised first, then the four-solid one from
// them.
TEST(qvSpectralRBFModelBuilder, SynthesisesPressBOverprints) {
    std::vector<qvDeviceCoord> present;
    // Of the 16 corners, 1 + 4 + 6 = 11 have at most two solids and are printed. The other five,
    // four with three solids and one with four, are left for the synthesis.
    for (const qvDeviceCoord& d : Nodes(4, {0, 1})) {
        if (Solids(d) <= 2) present.push_back(d);
    }
    const auto chart = Print(present, PressB);
    std::vector<qvDeviceCoord> devices;
    std::vector<qvStdSpectrum> spectra;
    std::vector<std::string> names;
    Builder::CompletePrimaries(Builder::CreatePrimariesChart(chart->GetDeviceSpace(), Builder::BuildPatchGroupMap(*chart)),
                               4, devices, spectra, names);
    EXPECT_EQ(names, (std::vector<std::string>{" 000 255 255 255", " 255 000 255 255", " 255 255 000 255",
                                               " 255 255 255 000", " 255 255 255 255"}));
    ASSERT_EQ(devices.size(), 5u);
    qvSpectralConvert convert;
    qvDeltaE2000Distance de00;
    double worst = 0;
    for (size_t k = 0; k < devices.size(); ++k) {
        // The press function can also print the corners the chart lacks, so each synthesised
        // spectrum is compared with a true one.
        const double e = de00.Distance(convert.ConvertToLab(spectra[k]), convert.ConvertToLab(PressB(devices[k])));
        std::cout << "[ figures  ] synthesised" << names[k] << ": dE00 " << e << std::endl;
        worst = std::max(worst, e);
    }
    EXPECT_LT(worst, 4.0);
}

// Missing primaries of five or more solids are synthesised with the weight
// 0.5 (four or fewer take 0.8): the five-ink corner of a chart that has every
// primary up to four solids is the synthesis at 0.5 from the same
// Kubelka-Munk model.
TEST(qvSpectralRBFModelBuilder, SynthesisesFiveSolidCornersAtHalfWeight) {
    const TestPress five(5);
    std::vector<qvDeviceCoord> present;
    // This keeps 31 of the 32 corners, which leaves (1, 1, 1, 1, 1) as the one primary to add.
    for (const qvDeviceCoord& d : Nodes(5, {0, 1})) {
        if (Solids(d) <= 4) present.push_back(d);
    }
    const auto primaries =
        Builder::CreatePrimariesChart(five.Space(), Builder::BuildPatchGroupMap(*PrintBy(five, present)));
    std::vector<qvDeviceCoord> devices;
    std::vector<qvStdSpectrum> spectra;
    std::vector<std::string> names;
    Builder::CompletePrimaries(primaries, 5, devices, spectra, names);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(Solids(devices[0]), 5u);

    qvSpectralKubelkaMunkModelBuilder kubelkaMunk;
    // The Kubelka-Munk model is set up from the primaries and optimised before it is used for the
    // synthesis. The exact comparison below holds only if this repeats what the builder does, and
    // if the optimisation gives the same result on each run.
    const auto model = kubelkaMunk.CreateInitialModel(primaries);
    qvCompositeParameterVector parameters;
    kubelkaMunk.OptimizeModel(model, qvSpectralKubelkaMunkModelBuilder::ChartPtr(primaries), parameters);
    const auto synthesised = [&](double weight) {
        // Each weight works on groups of its own, because SynthesizeOverprint stores its result in
        // the map. The primaries have no group with this key, so the front spectrum is the
        // synthesised one.
        Builder::PatchGroupMap groups = Builder::BuildPatchGroupMap(*primaries);
        Builder::SynthesizeOverprint(devices[0], *model, weight, groups);
        return groups.at(Builder::DeviceCoordKey(devices[0])).spectra.front();
    };
    EXPECT_EQ(spectra[0], synthesised(0.5));
    // This shows that the weight makes a difference for this corner; without it, the match at 0.5
    // would not rule out 0.8.
    EXPECT_NE(spectra[0], synthesised(0.8));
}

// The model of press B on FOGRA39L's layout, on its hold-out rows and at
// random CMYK values.
TEST(qvSpectralRBFModelBuilder, ModelsPressB) {
    if (!HaveFogra()) GTEST_SKIP() << "FOGRA39L.ti3 or TR002.ti3 is not installed";
    const Built& built = PressBModel();
    std::cout << "[ figures  ] " << PressBRows().size() << " rows, build " << built.seconds << " s CPU" << std::endl;
    const Figures held = Score(*built.model, FograRows().holdOut, PressB);
    const Figures random = Score(*built.model, RandomPoints(2000, 4, 17), PressB);
    Report("hold-out", held);
    Report("2000 random", random);
    const bool full = Full();
    // The thinned chart keeps about one row in six, so its patches lie further apart and the
    // limits are wider, for example a hold-out mean of 0.1 instead of 0.05.
    EXPECT_LE(held.mean, full ? 0.05 : 0.1);
    EXPECT_LE(held.max, full ? 0.5 : 1.0);
    EXPECT_LE(random.mean, full ? 0.1 : 0.5);
    EXPECT_LE(random.max, full ? 1.0 : 4.0);

    // Without its five overprints of three and four solids, which the
    // builder then synthesises.
    std::vector<qvDeviceCoord> rows;
    for (const qvDeviceCoord& d : PressBRows()) {
        // Tints stay in the chart, including those close to the removed overprints. Only corners
        // with three or four solids are dropped.
        if (!IsCorner(d) || Solids(d) <= 2) rows.push_back(d);
    }
    Builder builder;
    qvProgressFunction progress(0.0, 100.0);
    const qvCountedPointer<qvForwardModel> completed = builder.BuildForwardModel(*Print(rows, PressB), progress);
    const Figures heldCompleted = Score(*completed, FograRows().holdOut, PressB);
    Report("without the 3- and 4-solid overprints, hold-out", heldCompleted);
    // The corner figures are printed for the reader and have no limit; the check that follows is
    // on the hold-out mean.
    Report("without the 3- and 4-solid overprints, corners", Score(*completed, Nodes(4, {0, 1}), PressB));
    EXPECT_LE(heldCompleted.mean, 1.0);
}

TEST(qvECGChartModelBuilder, SamplingGrids) {
    const struct {
        uint32_t channels;
        uint64_t nodes;
    } sizes[] = {{4, 750}, {5, 3750}, {6, 15000}, {7, 60000}};
    // The node count is the product of the level counts. Four channels give 5 * 5 * 5 * 6 = 750,
    // the fifth multiplies this by 5, and the sixth and seventh by 4 each, up to 60000.
    for (const auto& s : sizes) EXPECT_EQ(qvECGChartModelBuilder::SamplingGrid(s.channels).GetNumElements(), s.nodes);
    const qvGridIndices grid = qvECGChartModelBuilder::SamplingGrid(7);
    EXPECT_EQ(grid.GetChannelGridSpec(0), (std::vector<double>{0, 0.3, 0.5, 0.75, 1}));
    EXPECT_EQ(grid.GetChannelGridSpec(3), (std::vector<double>{0, 0.2, 0.4, 0.6, 0.8, 1}));
    EXPECT_EQ(grid.GetChannelGridSpec(4), (std::vector<double>{0, 0.3, 0.5, 0.75, 1}));
    EXPECT_EQ(grid.GetChannelGridSpec(5), (std::vector<double>{0, 0.4, 0.7, 1}));
    EXPECT_EQ(grid.GetChannelGridSpec(6), (std::vector<double>{0, 0.4, 0.7, 1}));
}

// The cellular model of press B holds the spectral model's Lab at its 750
// nodes and follows the press between them.
TEST(qvECGChartModelBuilder, SamplesTheSpectralModelOfPressB) {
    if (!HaveFogra()) GTEST_SKIP() << "FOGRA39L.ti3 or TR002.ti3 is not installed";
    const double start = CpuSeconds();
    qvECGChartModelBuilder builder;
    qvProgressFunction progress(0.0, 100.0);
    const qvCountedPointer<qvForwardModel> built = builder.BuildForwardModel(*Print(PressBRows(), PressB), progress);
    std::cout << "[ figures  ] ECG build " << CpuSeconds() - start << " s CPU" << std::endl;
    auto* cellular = dynamic_cast<qvCellularForwardModel*>(built.Get());
    ASSERT_NE(cellular, nullptr);
    EXPECT_EQ(cellular->GetNFactor(), 2.0);
    qvGridIndices grid = qvECGChartModelBuilder::SamplingGrid(4);
    ASSERT_EQ(grid.GetNumElements(), 750u);
    double worst = 0;
    for (uint64_t k = 0; k < grid.GetNumElements(); ++k) {
        const std::vector<double>& at = grid.GetNodeCoordinates(k);
        const qvDeviceCoord d = Coord({at[0], at[1], at[2], at[3]});
        qvLabTriple mine, spectral;
        cellular->Evaluate(d, mine);
        // The shared spectral model was fitted to the same rows, so it serves as the reference for
        // the one the ECG builder samples. At the nodes the two may differ by little more than
        // rounding.
        PressBModel().model->Evaluate(d, spectral);
        worst = std::max({worst, std::fabs(mine.L - spectral.L), std::fabs(mine.a - spectral.a),
                          std::fabs(mine.b - spectral.b)});
    }
    EXPECT_LT(worst, 1e-6);
    const Figures random = Score(*built, RandomPoints(2000, 4, 23), PressB);
    Report("ECG, 2000 random", random);
    // Random points fall between the nodes, where the cellular model interpolates, so these limits
    // are far wider than the 1e-6 asked for at the nodes.
    EXPECT_LE(random.mean, 0.6);
    EXPECT_LE(random.max, 3.0);
}

// Five channels that fail the cellular chart test go to the ECG builder.
TEST(qvECGChartModelBuilder, FiveChannelsThroughTheFactory) {
    // The space is copied here, because Space() returns a reference into a model owned by the
    // temporary TestPress, which is gone at the end of this statement.
    const qvDeviceSpace space = TestPress(5).Space();
    const auto chart = Print(Nodes(5, {0, 0.4, 1}), PressBOrange, space);
    qvProgressFunction progress(0.0, 100.0);
    const double start = CpuSeconds();
    const qvCountedPointer<qvForwardModel> built = qvForwardModelFactory::CreateFromChart(*chart, progress);
    std::cout << "[ figures  ] five-channel ECG build " << CpuSeconds() - start << " s CPU" << std::endl;
    auto* cellular = dynamic_cast<qvCellularForwardModel*>(built.Get());
    ASSERT_NE(cellular, nullptr);
    EXPECT_EQ(cellular->GetNumChannels(), 5u);
    // The chart has 3^5 = 243 patches, while the grid has the 3750 nodes of the ECG sampling grid
    // for five channels. The count thus shows that the model was sampled and not laid directly on
    // the chart's own nodes.
    EXPECT_EQ(cellular->GetGrid().GetGrid().GetNumElements(), 3750u);
    const Figures random = Score(*built, RandomPoints(500, 5, 29), PressBOrange);
    Report("five-channel ECG, 500 random", random);
    EXPECT_LE(random.mean, 1.5);
}

// The lookup-table model of the manifold builder against the spectral model
// it tabulates: (always on) built directly from the {0, 0.4, 1} nodes, and
// (full size) chosen by the factory for the CMYK compact chart with
// "DVNManifoldModel" 1.
TEST(qvDVNManifoldModelBuilder, TabulatesTheSpectralModel) {
    const auto chart = Print(Full() ? qvEngineStandardCharts().CreateChartInkings("CMYK Compact chart")
                                    : Nodes(4, {0.0, 0.4, 1.0}),
                             PressB);
    qvDictionary options;
    // The option is read by the factory, so it matters only in the full-size run; the small run on
    // 3^4 = 81 patches calls the manifold builder itself.
    options.AddSInt32("DVNManifoldModel", 1);
    qvProgressFunction progress(0.0, 100.0);
    const double start = CpuSeconds();
    qvDVNManifoldModelBuilder builder;
    const qvCountedPointer<qvForwardModel> built = Full()
                                                       ? qvForwardModelFactory::CreateFromChart(*chart, progress, options)
                                                       : builder.BuildForwardModel(*chart, progress);
    std::cout << "[ figures  ] DVN build on " << chart->GetPatchCount() << " patches " << CpuSeconds() - start
              << " s CPU" << std::endl;
    ASSERT_NE(dynamic_cast<qvLutAtoBForwardModel*>(built.Get()), nullptr);
    Builder spectralBuilder;
    // The reference is a second spectral fit to the same chart. The differences therefore measure
    // what the table loses against that model, and leave out the error of the fit against the
    // press.
    const qvCountedPointer<qvForwardModel> spectral = spectralBuilder.BuildForwardModel(*chart, progress);
    qvDeltaE2000Distance de00;
    double mean = 0, worst = 0;
    const std::vector<qvDeviceCoord> points = RandomPoints(2000, 4, 31);
    for (const qvDeviceCoord& d : points) {
        qvLabTriple table, model;
        built->Evaluate(d, table);
        spectral->Evaluate(d, model);
        const double e = de00.Distance(table, model);
        // Dividing each term by the number of points makes the running sum end as the mean.
        mean += e / points.size();
        worst = std::max(worst, e);
    }
    std::cout << "[ figures  ] DVN against its spectral model: dE00 mean " << mean << ", max " << worst << std::endl;
    EXPECT_LE(mean, 0.3);
    EXPECT_LE(worst, 2.0);
}

// A four-channel chart that passes the cellular chart test but is not
// spectral is refused by the manifold builder the factory chose.
TEST(qvDVNManifoldModelBuilder, FactoryRefusesAColorimetricChart) {
    const auto chart = Print(qvEngineStandardCharts().CreateChartInkings("CMYK Compact chart"), PressB);
    qvChartData colorimetric;
    // The device coordinates are kept, so a test of the chart's layout still sees the compact
    // chart; only the spectra are missing.
    colorimetric.SetLabData(chart->GetDeviceSpace(), chart->GetDeviceCoords(), chart->GetLabValues());
    qvDictionary options;
    options.AddSInt32("DVNManifoldModel", 1);
    qvProgressFunction progress(0.0, 100.0);
    // Through the factory the failure has code 23 and its own text, whereas the manifold builder
    // called directly on a Lab-only chart gives code 27 and "Invalid chart".
    EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateFromChart(colorimetric, progress, options); }),
              std::make_pair(23, std::string("Chart contents insufficient for building model")));
}

}  // namespace qvRBFBuilderTest
