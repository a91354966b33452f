// Plausibility checks of patch measurements and of whole charts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ChartConditioning/qvMeasurementDataCheck.h"
#include "Utilities/qvException.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

qvDeviceCoord DataCheckCoord(std::vector<double> v) {
    qvDeviceCoord c(static_cast<uint32_t>(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) c[i] = v[i];
    return c;
}

qvLabTriple LCh(double L, double C, double hueDegrees) {
    const double h = hueDegrees * kPi / 180.0;
    return qvLabTriple{L, C * std::cos(h), C * std::sin(h)};
}

// Neutral paper of L* 95 that the bounds below start from. With a solid of L* 50, a tint t is
// expected at 95 - 45 t.
const qvLabTriple kPaper{95, 0, 0};

// Result 0 passes a patch, 1 refuses it as unusable (a negative L*, or ink in a channel that has
// no solid), and 2 calls the colour implausible for its device value.
TEST(qvMeasurementCheck, LabPatches) {
    // Channel 0: grey solid L* 50; channel 1: chromatic solid at hue 0.
    const std::vector<qvLabTriple> solids = {{50, 0, 0}, LCh(50, 60, 0)};
    struct Case {
        const char* name;
        qvDeviceCoord device;
        qvLabTriple lab;
        int32_t result;
    };
    // The tolerance is 35. A half tint is expected at 72.5, so 37.5 and 107.5 still pass and 37.4
    // fails. Paper gets half the tolerance downwards: 95 - 17.5 = 77.5. The failing hue row sits
    // on the expected lightness, 95 - 0.31 * 45 = 81.05, so that hue alone decides. The solid has
    // hue 0, and the angle is tested for the tint of 0.31 at chroma 30, but not for the tint of
    // 0.3 or at chroma 20.
    const Case cases[] = {
        {"negative L*", DataCheckCoord({0.5, 0}), {-0.1, 0, 0}, 1},
        {"paper too dark", DataCheckCoord({0, 0}), {75, 0, 0}, 2},
        {"paper at the bound", DataCheckCoord({0, 0}), {77.5, 0, 0}, 0},
        {"paper plausible", DataCheckCoord({0, 0}), {78, 0, 0}, 0},
        {"paper too coloured", DataCheckCoord({0, 0}), {90, 30.5, 0}, 2},
        {"tint lower bound", DataCheckCoord({0.5, 0}), {37.5, 0, 0}, 0},
        {"tint upper bound", DataCheckCoord({0.5, 0}), {107.5, 0, 0}, 0},
        {"tint too dark", DataCheckCoord({0.5, 0}), {37.4, 0, 0}, 2},
        {"no hue test at 0.3", DataCheckCoord({0, 0.3}), LCh(81.5, 30, 100), 0},
        {"hue 100 degrees off", DataCheckCoord({0, 0.31}), LCh(81.05, 30, 100), 2},
        {"hue 80 degrees off", DataCheckCoord({0, 0.31}), LCh(81.05, 30, 80), 0},
        {"pale patch, no hue test", DataCheckCoord({0, 0.31}), LCh(81.05, 20, 180), 0},
        {"overprint too light", DataCheckCoord({0.5, 0.5}), {72.5 + 35.1, 0, 0}, 2},
        {"overprint at the light bound", DataCheckCoord({0.5, 0.5}), {72.5 + 35, 0, 0}, 0},
        {"overprint too dark", DataCheckCoord({1, 1}), {0, 0, 0}, 0},
        {"inked channel without solid", DataCheckCoord({0, 0, 0.5}), {50, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvCheckLabMeasurement(c.device, c.lab, solids, kPaper, 35), c.result);
    }
    // With a smaller tolerance the lower overprint bound bites.
    EXPECT_EQ(qvCheckLabMeasurement(DataCheckCoord({0.2, 0.2}), {60, 0, 0}, solids, kPaper, 5), 2);
    // The same overprint passes at 74 and fails at 60, so its lower bound at tolerance 5 lies
    // between the two. In the table above, the tolerance of 35 let even L* 0 pass for two full
    // solids.
    EXPECT_EQ(qvCheckLabMeasurement(DataCheckCoord({0.2, 0.2}), {74, 0, 0}, solids, kPaper, 5), 0);
}

TEST(qvMeasurementCheck, XYZSpectralAndDensityPatches) {
    const std::vector<qvLabTriple> solids = {{58.31, -37.64, -45.38}};
    EXPECT_EQ(qvCheckXYZMeasurement(DataCheckCoord({0}), qvXYZ(-0.01, 50, 50), solids, kPaper, 35), 1);
    EXPECT_EQ(qvCheckXYZMeasurement(DataCheckCoord({0}), qvXYZ(96.42, 100, 82.49), solids, kPaper, 35), 0);

    struct SpectrumCase {
        double largest;
        double smallest;
        int32_t result;
    };
    // Both limits are inclusive: samples of 20 and -0.1 are still taken as readings, while 20.01
    // and -0.11 give result 1.
    const SpectrumCase spectra[] = {
        {20.0, 0.9, 2}, {20.01, 0.9, 1}, {0.9, -0.11, 1}, {0.9, -0.1, 0},
    };
    for (const SpectrumCase& c : spectra) {
        SCOPED_TRACE(c.largest);
        double values[36];
        for (double& v : values) v = 0.9;
        // The extremes sit in the first and the last of the 36 samples, so a search that skips
        // either end would miss one.
        values[0] = c.smallest;
        values[35] = c.largest;
        // Near-white paper passes the Lab check; the huge sample makes it implausible.
        const int32_t result =
            qvCheckSpectralMeasurement(DataCheckCoord({0}), qvStdSpectrum(values), solids, kPaper, 35);
        // A result of 1 depends on the sample limits and is compared exactly. For the other rows
        // it only matters that the limits did not refuse the spectrum, so 0 and 2 are not told
        // apart.
        if (c.result == 1) {
            EXPECT_EQ(result, 1);
        } else {
            EXPECT_NE(result, 1);
        }
    }

    const double zeros[36] = {};
    EXPECT_EQ(qvCheckSpectralMeasurement(DataCheckCoord({0}), qvStdSpectrum(zeros), solids, kPaper, 35), 1);

    struct DensityCase {
        const char* name;
        qvDeviceCoord device;
        qvDensity densities;
        int32_t result;
    };
    // The densities stand in the order red, green, blue, visual filter. Paper may reach 0.4 in all
    // four. A full cyan solid must have its largest density in the red filter, so a visual density
    // of 1.5 over 1.4 fails; at 80 % ink that order is not tested and the same reading passes.
    const DensityCase densities[] = {
        {"negative", DataCheckCoord({0}), qvDensity(-0.01, 0, 0, 0), 1},
        {"above 10", DataCheckCoord({1}), qvDensity(10.5, 0, 0, 0), 1},
        {"paper 0.41", DataCheckCoord({0}), qvDensity(0.1, 0.41, 0.1, 0.1), 2},
        {"paper 0.4", DataCheckCoord({0}), qvDensity(0.4, 0.4, 0.4, 0.4), 0},
        {"cyan, red largest", DataCheckCoord({1}), qvDensity(1.4, 0.5, 0.3, 0.6), 0},
        {"cyan, visual largest", DataCheckCoord({1}), qvDensity(1.4, 0.5, 0.3, 1.5), 2},
        {"cyan at 80 %", DataCheckCoord({0.8}), qvDensity(1.4, 0.5, 0.3, 1.5), 0},
    };
    for (const DensityCase& c : densities) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvCheckDensityMeasurement(c.device, c.densities, solids), c.result);
    }
    // Magenta and yellow solids select the green and blue filters.
    EXPECT_EQ(qvCheckDensityMeasurement(DataCheckCoord({1}), qvDensity(0.3, 1.2, 0.6, 0.9), {{47.83, 75.43, 0.93}}), 0);
    EXPECT_EQ(qvCheckDensityMeasurement(DataCheckCoord({1}), qvDensity(0.3, 0.6, 1.2, 0.9), {{47.83, 75.43, 0.93}}), 2);
    EXPECT_EQ(qvCheckDensityMeasurement(DataCheckCoord({1}), qvDensity(0.1, 0.1, 1.0, 0.2), {{90.61, -5.42, 98.75}}), 0);
}

// A plain mean and no standard charts, in place of the engine's services.
class NoCharts : public qvStandardChartSource {
public:
    std::vector<qvDeviceCoord> CreateChartInkings(const std::string&) const override {
        throw qvNotSupportedException("Unsupported chart", QV_HERE);
    }
    std::vector<std::string> FindAvailableCharts(uint32_t) const override { return {}; }
};

// Each term is divided before it is added, so the sum is already the mean, and an empty list gives
// the default triple without a division by zero. The sum relies on a default triple being zero.
qvLabTriple Mean(const std::vector<qvLabTriple>& list) {
    qvLabTriple m;
    for (const qvLabTriple& v : list) {
        m.L += v.L / list.size();
        m.a += v.a / list.size();
        m.b += v.b / list.size();
    }
    return m;
}

const NoCharts kNoCharts;
const qvChartCheckServices kServices{&Mean, &kNoCharts};

struct Patch {
    std::vector<double> device;
    qvLabTriple lab;
};

qvChartData DataCheckChart(const qvDeviceSpace& space, const std::vector<Patch>& patches) {
    std::vector<qvDeviceCoord> coords;
    std::vector<qvLabTriple> labs;
    for (const Patch& p : patches) {
        coords.push_back(DataCheckCoord(p.device));
        labs.push_back(p.lab);
    }
    qvChartData chart;
    chart.SetLabData(space, coords, labs);
    return chart;
}

// Status 1 stands for implausible paper, 2 for a solid with the wrong colour, 3 for failed patches
// and 0 for none of these. When a solid and a tint both fail, as in the case of the yellow cyan,
// the solid's status is reported and the tint is still flagged.
TEST(qvMeasurementCheck, ChartStatusAndFlags) {
    const qvLabTriple cyan{57, -36, -44};
    const qvLabTriple magenta{48, 74, -1};
    const qvLabTriple yellow{90, -5, 95};
    const qvLabTriple black{15, 0, 0};
    auto base = [&]() {
        return std::vector<Patch>{{{0, 0, 0, 0}, {94, 0, -1}}, {{1, 0, 0, 0}, cyan},
                                  {{0, 1, 0, 0}, magenta},     {{0, 0, 1, 0}, yellow},
                                  {{0, 0, 0, 1}, black},       {{0.5, 0, 0, 0}, {76, -18, -22}}};
    };
    struct Case {
        const char* name;
        std::vector<Patch> patches;
        uint32_t status;
        std::vector<bool> flags;
    };
    std::vector<Patch> darkPaper = base();
    // Against this paper the cyan tint is expected at (40 + 57) / 2 = 48.5, and its 76 stays below
    // 48.5 + 35 = 83.5.
    darkPaper[0].lab = {40, 0, 0};
    std::vector<Patch> greenCyan = base();
    // The solid now has hue 90, while the tint stays near 231 degrees, about 141 degrees away.
    greenCyan[1].lab = {57, 0, 60};
    std::vector<Patch> badTint = base();
    badTint[5].lab = {20, -18, -22};
    std::vector<Patch> replicates = base();
    // With the one in base() this makes five replicates. An L* of 50 would pass the range check,
    // since the tint is expected at (94 + 57) / 2 = 75.5 and may fall to 40.5; it is rejected
    // because it stands apart from the other four.
    for (double L : {76.0, 75.0, 77.0, 50.0}) replicates.push_back({{0.5, 0, 0, 0}, {L, -18, -22}});
    const Case cases[] = {
        {"plausible", base(), 0, {true, true, true, true, true, true}},
        // The patches are judged against the measured paper, so they pass.
        {"dark paper", darkPaper, 1, {true, true, true, true, true, true}},
        // The cyan tint is judged against the yellowish measured solid.
        {"cyan looks yellow", greenCyan, 2, {true, true, true, true, true, false}},
        {"tint too dark", badTint, 3, {true, true, true, true, true, false}},
        {"replicate outlier", replicates, 3,
         {true, true, true, true, true, true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start at values that no case expects, so the check has to write them.
        uint32_t status = 99;
        bool standard = true;
        const std::vector<bool> flags = qvCheckChartMeasurements(
            DataCheckChart(qvDeviceSpace::CMYKSpace, c.patches), status, standard, false, 35, kServices);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(flags, c.flags);
        EXPECT_FALSE(standard);
    }
}

TEST(qvMeasurementCheck, OptionsDefaultsAndFailures) {
    // Without paper and solid patches the reference paper and default inks serve.
    const qvChartData tints = DataCheckChart(qvDeviceSpace::CMYKSpace, {{{0.5, 0, 0, 0}, {76, -18, -22}},
                                                              {{0, 0.5, 0, 0}, {20, 37, 0}}});
    uint32_t status = 99;
    bool standard = true;
    qvDictionary options;
    EXPECT_EQ(qvMeasurementDataCheck(tints, status, &options, standard, kServices),
              (std::vector<bool>{true, false}));
    EXPECT_EQ(status, 3u);
    // A tolerance of 60 lets the dark magenta tint pass.
    options.AddDouble("Tolerance", 60.0, false);
    EXPECT_EQ(qvMeasurementDataCheck(tints, status, &options, standard, kServices),
              (std::vector<bool>{true, true}));
    // An item of another type leaves the default.
    qvDictionary wrongType;
    wrongType.AddUInt32("Tolerance", 60);
    EXPECT_EQ(qvMeasurementDataCheck(tints, status, &wrongType, standard, kServices),
              (std::vector<bool>{true, false}));
    // With the physical model on, the tolerance goes to the model: the patch
    // checks keep 35 and the dark magenta tint fails them again.
    options.AddSInt32("PhysicalModel", 1);
    EXPECT_FALSE(qvMeasurementDataCheck(tints, status, &options, standard, kServices)[1]);
    EXPECT_EQ(status, 3u);

    // A generic colorant has no default colour.
    const qvChartData generic = DataCheckChart(qvDeviceSpace(2), {{{0, 0}, {95, 0, 0}}});
    // The only patch is bare paper, so both inks lack a solid and would need a default colour. The
    // exception is caught by hand because its code and message are compared as well.
    try {
        qvCheckChartMeasurements(generic, status, standard, false, 35, kServices);
        FAIL() << "no exception";
    } catch (const qvInvalidOperationException& e) {
        EXPECT_EQ(e.GetCode(), 24);
        EXPECT_EQ(e.GetMessage(), "Cannot determine default color for non-standard ink!");
    }
    // An empty chart has nothing to judge.
    qvChartData empty;
    EXPECT_TRUE(qvCheckChartMeasurements(empty, status, standard, false, 35, kServices).empty());
    EXPECT_EQ(status, 0u);
}

}  // namespace
