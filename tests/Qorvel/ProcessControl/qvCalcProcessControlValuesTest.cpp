// Process control on flat-spectrum charts: a flat reflectance R reads the
// density -log10(R) through every filter, so every figure has a closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ProcessControl/qvCalcProcessControlValues.h"
#include "Utilities/qvException.h"

namespace {

// One tint per colorant, and one reflectance that holds at all wavelengths.
struct PCPatch {
    std::vector<double> device;
    double reflectance;
};

qvDeviceCoord PCCoord(const std::vector<double>& v) {
    qvDeviceCoord c(static_cast<uint32_t>(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) c[i] = v[i];
    return c;
}

// Coordinates and spectra are parallel lists, so patch i of the chart is patches[i]. Each device
// vector needs one value per colorant, two by default.
qvCountedPointer<qvSpectralChartData> PCChart(const std::vector<PCPatch>& patches,
                                              std::vector<qvColorant> colorants = {qvColorantCyan,
                                                                                   qvColorantMagenta}) {
    const qvDeviceSpace space(colorants);
    std::vector<qvDeviceCoord> coords;
    std::vector<qvStdSpectrum> spectra;
    for (const PCPatch& p : patches) {
        coords.push_back(PCCoord(p.device));
        spectra.push_back(qvStdSpectrum(p.reflectance));
    }
    auto* chart = new qvSpectralChartData(1);
    EXPECT_TRUE(chart->SetSpectralData(space, coords, spectra));
    return qvCountedPointer<qvSpectralChartData>(chart);
}

// Reflectance 0.1 gives 1 and 0.05 about 1.301; r must be above 0.
double PCD(double r) { return -std::log10(r); }

// Paper 0.8, cyan solid 0.1, magenta solid 0.2, cyan 75 % 0.25, the
// overprint of both solids 0.05.
const std::vector<PCPatch> kPCStrip = {
    {{0, 0}, 0.8}, {{1, 0}, 0.1}, {{0, 1}, 0.2}, {{0.75, 0}, 0.25}, {{1, 1}, 0.05}};

// Figures and source codes of one calculation, both with one entry per requested patch.
struct PCRun {
    std::vector<std::vector<double>> rows;
    std::vector<int32_t> codes;
};

// Runs a whole calculation with cyan printed before magenta. A negative best leaves
// DensityBestChannel out of the dictionary, and the density then takes one slot in a row instead
// of four.
PCRun PCCalculate(const qvCountedPointer<qvSpectralChartData>& strip,
                  const qvCountedPointer<qvSpectralChartData>& full, const std::vector<int32_t>& types,
                  const std::vector<std::vector<double>>& patches, int32_t best = -1) {
    qvCountedPointer<qvDictionary> options(new qvDictionary);
    options->AddSInt32List("ProcCtl_CalcType", types);
    if (best >= 0) options->AddSInt32("DensityBestChannel", best);
    std::vector<qvDeviceCoord> coords;
    for (const auto& p : patches) coords.push_back(PCCoord(p));
    PCRun run;
    qvCalcProcessControlValues calc;
    calc.CalculateProcessControlValues(qvCountedPointer<qvChartData>(strip), qvCountedPointer<qvChartData>(full),
                                       {0, 1}, coords, options, qvDensityStatusA, run.rows);
    const std::vector<int32_t>* codes = nullptr;
    EXPECT_EQ(options->GetSInt32List("ResultsUsedCharaterizationData", codes), 0);
    // The list is copied because options, which the pointer was obtained from, is released when
    // this function returns.
    if (codes) run.codes = *codes;
    return run;
}

}  // namespace

TEST(qvCalcProcessControlValues, ClassifyTintReadsTheLaydownBackwards) {
    // NaN counts as ink: {nan, 0, 1} has two inked channels, with channel 0 at the bottom.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Top is the inked channel printed last and bottom the one printed first. With inks in
    // channels 1 and 3, the order 0 1 2 3 gives top 3 and bottom 1, and the reverse order swaps
    // them. A single ink is both.
    const struct {
        std::vector<int32_t> laydown;
        std::vector<double> coord;
        uint32_t inked;
        int32_t top, bottom;
    } cases[] = {
        {{0, 1, 2, 3}, {0, 0.5, 0, 1}, 2, 3, 1},
        {{3, 2, 1, 0}, {0, 0.5, 0, 1}, 2, 1, 3},
        {{0, 1}, {0, 1, 1}, 2, 1, 2},  // channel 2 not in the order: ties by index
        {{0, 1, 2}, {0.2, 0, 0}, 1, 0, 0},
        {{0, 1, 2}, {nan, 0, 1}, 2, 2, 0},
    };
    for (const auto& c : cases) {
        qvCalcProcessControlValues calc;
        calc.SetLaydownOrder(c.laydown);
        int32_t top = -1, bottom = -1;
        EXPECT_EQ(calc.ClassifyTint(PCCoord(c.coord), top, bottom), c.inked);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(bottom, c.bottom);
    }
}

TEST(qvCalcProcessControlValues, PatchLookUpPrefersTheStrip) {
    // The cyan patch at 0.99995 stands for a solid that is slightly off, which a request for 1
    // must still find.
    const auto strip = PCChart({{{0, 0}, 0.8}, {{0.99995, 0}, 0.1}, {{0.5, 0}, 0.1}, {{0.5, 0}, 0.5}});
    const auto full = PCChart({{{0, 0}, 0.7}, {{0, 1}, 0.2}});
    const qvCountedPointer<qvSpectralChartData> none;
    const struct {
        const char* what;
        qvCountedPointer<qvSpectralChartData> strip, full;
        std::vector<double> coord;
        // 0 means found in the strip, 1 that the search went on to the characterization chart,
        // even if it found nothing there, and 2 that there was no such chart to go on to.
        int32_t code;
        int patches;       // -1: no chart
        // Reflectances are averaged before the logarithm: 0.1 and 0.5 give 0.3, density 0.523,
        // while averaging the two densities would give 0.651.
        double density;    // of the found patches' mean spectrum
    } cases[] = {
        {"in both", strip, full, {0, 0}, 0, 1, PCD(0.8)},
        {"clamped upper bound", strip, full, {1, 0}, 0, 1, PCD(0.1)},
        {"characterization only", strip, full, {0, 1}, 1, 1, PCD(0.2)},
        {"in neither", strip, full, {0.3, 0.3}, 1, 0, 0},
        {"no characterization", strip, none, {0.3, 0.3}, 2, -1, 0},
        {"two patches: density of the mean spectrum", strip, none, {0.5, 0}, 0, 2, PCD(0.3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvCalcProcessControlValues calc;
        calc.SetCharts(c.strip, c.full);
        calc.SetDensityType(qvDensityStatusA);
        qvCountedPointer<qvSpectralChartData> found;
        EXPECT_EQ(calc.FindPatchData(found, PCCoord(c.coord)), c.code);
        // An empty chart and no chart are different results, so a null pointer is mapped to -1
        // before the comparison.
        ASSERT_EQ(found ? static_cast<int>(static_cast<const qvChartData&>(*found).GetPatchCount()) : -1, c.patches);
        if (c.patches > 0) {
            qvStdSpectrum mean;
            ASSERT_TRUE(qvCalcProcessControlValues::AverageSpectrum(found, mean));
            // Any of the filters would do here, since a flat spectrum has the same density in
            // each.
            EXPECT_NEAR(qvDensityConvert(qvDensityStatusA).SpectralToDensity(mean)[3], c.density, 1e-9);
        }
        if (c.patches == 0) {
            // A chart without patches has no mean, so averaging throws instead of returning a
            // spectrum.
            qvStdSpectrum mean;
            EXPECT_THROW(qvCalcProcessControlValues::AverageSpectrum(found, mean), qvArgumentOutOfRangeException);
        }
    }
}

TEST(qvCalcProcessControlValues, WorkedFigures) {
    const auto strip = PCChart(kPCStrip);
    const auto full = PCChart({{{0, 0}, 0.8}, {{0.5, 0.5}, 0.3}});
    const qvCountedPointer<qvSpectralChartData> none;
    // Solid density 1 against 0.602 for the 75 % tint gives a contrast of about 39.8.
    const double pc = (PCD(0.1) - PCD(0.25)) / PCD(0.1) * 100;
    // The density formula (1 - 0.25 / 0.8) / (1 - 0.1 / 0.8), multiplied through by the paper's
    // 0.8: 0.55 / 0.7, about 0.786.
    const double dot = (0.8 - 0.25) / (0.8 - 0.1);
    // The overprint adds 0.301 to the cyan printed first, and magenta alone adds 0.602 to the
    // paper.
    const double trap = std::log10(0.1 / 0.05) / std::log10(0.8 / 0.2) * 100;  // 50
    const struct {
        const char* what;
        qvCountedPointer<qvSpectralChartData> full;
        std::vector<int32_t> types;
        int32_t best;
        std::vector<double> patch;
        // Figures follow the order of types. A figure that cannot be had is -1 in every slot it
        // would fill, so four densities and a contrast make five. Type 7 adds no slot for a patch
        // that is found, but one -1 for a missing patch.
        std::vector<double> row;
        // Code 2 also marks a patch that is in the strip but has the wrong number of inks for the
        // requested figure, such as dot area on an overprint.
        int32_t code;
    } cases[] = {
        {"density and print contrast", none, {0, 3}, -1, {0.75, 0}, {PCD(0.25), pc}, 0},
        {"all four densities", none, {0, 3}, 1, {0.75, 0}, {PCD(0.25), PCD(0.25), PCD(0.25), PCD(0.25), pc}, 0},
        {"missing, four densities", none, {0, 3}, 1, {0.4, 0}, {-1, -1, -1, -1, -1}, 2},
        {"dot area", none, {1}, -1, {0.75, 0}, {dot}, 0},
        {"trap", none, {2}, -1, {1, 1}, {trap}, 0},
        {"trap of one ink", none, {2}, -1, {0.75, 0}, {-1}, 2},
        {"dot area of two inks", none, {1, 3}, -1, {1, 1}, {-1, -1}, 2},
        {"unknown type", none, {7, 0}, -1, {0.75, 0}, {PCD(0.25)}, 0},
        {"unknown type, missing", none, {7, 0}, -1, {0.4, 0}, {-1, -1}, 2},
        {"no types", none, {}, -1, {0.75, 0}, {}, 0},
        {"from the characterization chart", full, {0}, -1, {0.5, 0.5}, {PCD(0.3)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PCRun run = PCCalculate(strip, c.full, c.types, {c.patch}, c.best);
        ASSERT_EQ(run.rows.size(), 1u);
        ASSERT_EQ(run.rows[0].size(), c.row.size());
        for (size_t i = 0; i < c.row.size(); ++i) EXPECT_NEAR(run.rows[0][i], c.row[i], 1e-9) << i;
        EXPECT_EQ(run.codes, std::vector<int32_t>{c.code});
    }
    // An empty patch list is no error and gives no rows and no codes.
    const PCRun empty = PCCalculate(strip, none, {0}, {});
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_TRUE(empty.codes.empty());
}

TEST(qvCalcProcessControlValues, PaperWhiteRuleAndRefusals) {
    const auto noPaper = PCChart({{{1, 0}, 0.1}, {{0, 1}, 0.2}, {{0.75, 0}, 0.25}});
    // One type never needs the paper white: dot area against zero densities.
    const PCRun lone = PCCalculate(noPaper, {}, {1}, {{0.75, 0}});
    ASSERT_EQ(lone.rows.size(), 1u);
    // Zero paper density means reflectance 1, so the figure is 0.75 / 0.9, about 0.833. The code
    // is 2 although a figure was calculated.
    EXPECT_NEAR(lone.rows[0][0], (1 - 0.25) / (1 - 0.1), 1e-9);
    EXPECT_EQ(lone.codes, std::vector<int32_t>{2});
    // Density followed by dot area also runs without a paper patch, while the list {1, 0} is
    // refused in the table below.
    EXPECT_EQ(PCCalculate(noPaper, {}, {0, 1}, {{0.75, 0}}).rows.size(), 1u);

    const auto cmy = PCChart({{{0, 0, 0}, 0.8}}, {qvColorantCyan, qvColorantMagenta, qvColorantYellow});
    qvCountedPointer<qvChartData> plain(new qvChartData());
    // Returns the message of the refusal, or an empty string when the call goes through, which
    // matches none of the expected texts. Asking for types needs options as well, since the list
    // is added to that dictionary.
    auto refusal = [](qvCountedPointer<qvChartData> strip, qvCountedPointer<qvChartData> full, bool options,
                      bool types, std::vector<int32_t> list) {
        qvCountedPointer<qvDictionary> d(options ? new qvDictionary : nullptr);
        if (types) d->AddSInt32List("ProcCtl_CalcType", list);
        // The 42 is a marker: a refusal must leave the caller's rows untouched.
        std::vector<std::vector<double>> rows = {{42}};
        qvCalcProcessControlValues calc;
        try {
            // No patches are requested, so the refusals come from checking the arguments and not
            // from a patch look-up.
            calc.CalculateProcessControlValues(strip, full, {0, 1}, {}, d, 1, rows);
        } catch (const qvArgumentInvalidException& e) {
            EXPECT_EQ(rows, std::vector<std::vector<double>>{{42}});
            // The case without options has no dictionary to look into; in the others a refused
            // call must not have written its codes.
            if (d) {
                EXPECT_FALSE(d->FindItem("ResultsUsedCharaterizationData"));
            }
            return e.GetMessage();
        }
        return std::string();
    };
    // The calculation takes base chart pointers, so the spectral charts are converted here, and a
    // chart without spectra can be passed in the same way.
    const qvCountedPointer<qvChartData> s(PCChart(kPCStrip)), np(noPaper), c3(cmy), none;
    const struct {
        const char* what;
        std::string message;
        std::string want;
    } cases[] = {
        {"no options", refusal(s, none, false, false, {}),
         "qvCalculateProcessControlValues requires some tests and other data being requested in the dictionary"},
        {"no types", refusal(s, none, true, false, {}),
         "qvCalculateProcessControlValues requires some tests being requested in the dictionary"},
        {"no spectral chart", refusal(plain, none, true, true, {0}),
         "qvCalculateProcessControlValues requires at least one of the charts to be a spectral chart, with "
         "spectral wavelength values"},
        {"device spaces differ", refusal(s, c3, true, true, {0}),
         "qvCalculateProcessControlValues requires the 2 charts have matching DeviceSpaces"},
        {"paper white needed", refusal(np, none, true, true, {1, 0}),
         "qvCalculateProcessControlValues requires paper white for one of the tests specified"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.message, c.want) << c.what;
}
