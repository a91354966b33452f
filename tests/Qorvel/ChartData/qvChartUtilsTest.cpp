// Paper and solid spectra of spectral charts.
#include <gtest/gtest.h>

#include <vector>

#include "ChartData/qvChartUtils.h"
#include "ChartData/qvSpectralChartData.h"

namespace {

qvDeviceCoord ChartUtilsCoord(const std::vector<double>& v) {
    qvDeviceCoord c(static_cast<uint32_t>(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) c[i] = v[i];
    return c;
}

struct Patch {
    std::vector<double> device;
    double reflectance;  // flat spectrum
};

// Gives each patch a flat spectrum, so an average over patches is the same plain number at each
// wavelength. The new chart passes to the counted pointer on return. EXPECT is used because a
// fatal ASSERT needs a function that returns void.
qvCountedPointer<qvChartData> SpectralChart(const std::vector<Patch>& patches) {
    const qvDeviceSpace space(std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta});
    std::vector<qvDeviceCoord> coords;
    std::vector<qvStdSpectrum> spectra;
    for (const Patch& p : patches) {
        coords.push_back(ChartUtilsCoord(p.device));
        spectra.push_back(qvStdSpectrum(p.reflectance));
    }
    auto* chart = new qvSpectralChartData(1);
    EXPECT_TRUE(chart->SetSpectralData(space, coords, spectra));
    return qvCountedPointer<qvChartData>(chart);
}

TEST(qvChartUtils, PaperAndSolidSpectraWithinTolerance) {
    // Four patches count as paper: 0.8, 0.9, 0.7 and 1.0 average 3.4 / 4 = 0.85. A channel at
    // 0.00005 still passes and one at 0.0002 does not, so the tolerance lies between the two.
    const qvChartUtils utils(SpectralChart({
        {{0, 0}, 0.8},
        {{0.0002, 0}, 0.1},  // too far from paper
        {{0, 0}, 0.9},
        {{0.00005, 0.00005}, 0.7},
        {{0.99995, 0}, 0.2},
        {{1, 0.5}, 0.05},  // not a solid of either channel
        {{0, 0}, 1.0},
    }));
    qvStdSpectrum spectrum(-1.0);
    ASSERT_TRUE(utils.qvAveragePaperSpectrum(spectrum));
    for (uint32_t i = 0; i < 36; ++i) EXPECT_DOUBLE_EQ(spectrum[i], 0.85);
    // For channel 0 the 0.99995 patch passes as a solid, while {1, 0.5} drops out because its
    // other channel is inked. One patch is left, hence 0.2.
    ASSERT_TRUE(utils.qvAverageSolidSpectrum(0, spectrum));
    EXPECT_DOUBLE_EQ(spectrum[7], 0.2);

    // No solid of channel 1, no channel 2: false and nothing written.
    const qvStdSpectrum before = spectrum;
    EXPECT_FALSE(utils.qvAverageSolidSpectrum(1, spectrum));
    EXPECT_FALSE(utils.qvAverageSolidSpectrum(2, spectrum));
    EXPECT_EQ(spectrum, before);
}

TEST(qvChartUtils, WithoutSpectralChart) {
    const qvChartUtils noPaper(SpectralChart({{{1, 0}, 0.2}, {{0.5, 0}, 0.4}}));
    qvStdSpectrum spectrum;
    EXPECT_FALSE(noPaper.qvAveragePaperSpectrum(spectrum));
    EXPECT_TRUE(noPaper.qvAverageSolidSpectrum(0, spectrum));

    // Holds a paper patch and a cyan solid but only Lab values, so the refusals below come from
    // the missing spectra and not from missing patches.
    auto* colorimetric = new qvChartData();
    const std::vector<qvDeviceCoord> coords = {ChartUtilsCoord({0.0}), ChartUtilsCoord({1.0})};
    const std::vector<qvLabTriple> lab = {{95, 0, 0}, {50, -30, -40}};
    ASSERT_TRUE(colorimetric->SetLabData(qvDeviceSpace(std::vector<qvColorant>{qvColorantCyan}),
                                         coords, lab));
    qvChartUtils utils{qvCountedPointer<qvChartData>(colorimetric)};
    EXPECT_FALSE(utils.qvAveragePaperSpectrum(spectrum));
    EXPECT_FALSE(utils.qvAverageSolidSpectrum(0, spectrum));
    // A null chart is refused, and the extraction after it fails with its output pointer still
    // empty.
    EXPECT_FALSE(utils.SetChart(qvCountedPointer<qvChartData>()));
    qvCountedPointer<qvSpectralChartData> sub;
    EXPECT_FALSE(utils.ExtractPatches(sub, ChartUtilsCoord({0})));
    EXPECT_TRUE(sub.IsEmpty());
}

}  // namespace
