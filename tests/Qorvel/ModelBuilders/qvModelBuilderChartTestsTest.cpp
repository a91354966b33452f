#include "ModelBuilders/qvModelBuilderChartTests.h"

#include <gtest/gtest.h>

#include <vector>

#include "ChartData/qvSpectralChartData.h"
#include "ForwardModels/qvCellularForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvPolynomialForwardModel.h"
#include "System/qvProgressFunction.h"
#include "qvTestSupport.h"

namespace {

// A spectral chart of the corners of the device cube with at most `solids`
// channels at 1, and a mid tint, leaving out one corner when asked.
qvCountedPointer<qvSpectralChartData> ChartTestsCorners(uint32_t n, uint32_t solids, int skip = -1) {
    std::vector<qvDeviceCoord> coords;
    std::vector<qvStdSpectrum> spectra;
    for (uint32_t index = 0; index < (1u << n); ++index) {
        qvDeviceCoord d(n);
        uint32_t count = 0;
        for (uint32_t c = 0; c < n; ++c) {
            d[c] = (index >> c) & 1u;
            count += (index >> c) & 1u;
        }
        if (count > solids || static_cast<int>(index) == skip) continue;
        coords.push_back(d);
        spectra.push_back(qvStdSpectrum(0.9 / (1.0 + count)));
    }
    coords.push_back(qvDeviceCoord(n));
    coords.back()[0] = 0.5;
    spectra.push_back(qvStdSpectrum(0.5));
    auto* chart = new qvSpectralChartData(1);
    chart->SetSpectralData(qvDeviceSpace(n), coords, spectra);
    return qvCountedPointer<qvSpectralChartData>(chart);
}

TEST(qvModelBuilderChartTests, SpectralCornersAndFactoryChoice) {
    EXPECT_TRUE(qvIsSpectralRBFChart(*ChartTestsCorners(3, 2)));
    // A missing two-solid overprint (channels 0 and 1) fails; the three-solid one is not needed.
    EXPECT_FALSE(qvIsSpectralRBFChart(*ChartTestsCorners(3, 2, 3)));
    EXPECT_TRUE(qvIsSpectralRBFChart(*ChartTestsCorners(4, 2)));
    qvChartData colorimetric;
    const qvCountedPointer<qvSpectralChartData> spectral = ChartTestsCorners(3, 2);
    colorimetric.SetLabData(spectral->GetDeviceSpace(), spectral->GetDeviceCoords(), spectral->GetLabValues());
    EXPECT_FALSE(qvIsSpectralRBFChart(colorimetric));
    EXPECT_FALSE(qvIsP2PChart(colorimetric));
    EXPECT_FALSE(qvIsCellularChart(colorimetric));  // no charts for generic colorants

    // Five channels, not a cell chart but passing the corner test: the ECG
    // builder's cellular model on its 3,750 nodes; without the corners the
    // polynomial builder takes the chart.
    qvProgressFunction progress(0.0, 100.0);
    const qvCountedPointer<qvForwardModel> ecg = qvForwardModelFactory::CreateFromChart(*ChartTestsCorners(5, 2), progress);
    const auto* cellular = dynamic_cast<const qvCellularForwardModel*>(ecg.Get());
    ASSERT_NE(cellular, nullptr);
    EXPECT_EQ(cellular->GetGrid().GetGrid().GetNumElements(), 3750u);
    const qvCountedPointer<qvForwardModel> polynomial =
        qvForwardModelFactory::CreateFromChart(*ChartTestsCorners(5, 2, 3), progress);
    EXPECT_NE(dynamic_cast<const qvPolynomialForwardModel*>(polynomial.Get()), nullptr);
}

}  // namespace
