/*
 * Tests qvSpectralNeugebauerModelBuilder from its chart check to a finished fit. Device rows are
 * turned into a chart of a simulated press by Print, the builder makes a model from that chart,
 * and Score gives the colour differences between model and press. The first two tests need no fit:
 * they cover the required patches, the starting model and the n-factor's place in the parameter
 * vector. The last one fits the small chart through PressBModel, which keeps its result for the
 * whole run, and on request a much longer one.
 */
#include "ForwardModels/qvAdjustableModelBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "CoordinateTransforms/qvDeviceCoordTransformation.h"
#include "ForwardModels/qvSpectralKubelkaMunkForwardModel.h"
#include "ForwardModels/qvSpectralNeugebauerForwardModel.h"
#include "ForwardModels/qvTransformedSpectralForwardModel.h"
#include "ModelBuilders/qvCellularModelBuilder.h"
#include "Qorvel/ForwardModels/SpectralPressBChart.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"
#include "qvTestSupport.h"

namespace qvAdjustableModelBuilderTest {

typedef qvCountedPointer<qvSpectralForwardModel> SpectralPtr;
typedef qvCountedPointer<qvSpectralNeugebauerForwardModel> NeugebauerPtr;

using namespace qvSpectralPressBChart;

// Processor time, not elapsed time; only the difference between two calls has a meaning.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Press B fitted on the small chart without the cellular pre-model, once.
const NeugebauerPtr& PressBModel() {
    // A function-local static, so the first caller pays for the fit and later ones share the
    // result. The pointer lets callers change the shared model, so a test that alters it should
    // work on PressBCopy.
    static const NeugebauerPtr model = [] {
        qvAdjustableModelBuilder builder;
        builder.useCellularModel = false;
        qvProgressFunction progress;
        const auto chart = SpectralPressBChart();
        return qvCountedPointerCast<qvSpectralNeugebauerForwardModel>(builder.BuildForwardModel(*chart, progress));
    }();
    return model;
}

// A fresh copy of the press B model.
SpectralPtr PressBCopy() { return qvCountedPointerCast<qvSpectralForwardModel>(PressBModel()->Clone()); }

// Works on its own copy of the rows and removes each one equal to `gone`. The comparison is on the
// coordinates themselves; if nothing matches, the list comes back whole.
std::vector<qvDeviceCoord> Without(std::vector<qvDeviceCoord> rows, const qvDeviceCoord& gone) {
    rows.erase(std::remove(rows.begin(), rows.end(), gone), rows.end());
    return rows;
}

// The length of the list sets the number of channels: {0, 0, 0.4, 0} is a four-channel patch with
// 40 % of the third.
qvDeviceCoord Coord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

TEST(qvSpectralNeugebauerModelBuilder, ChartTestAndInitialModel) {
    const std::vector<qvDeviceCoord> rows = SpectralPressBChartRows();
    qvSpectralNeugebauerModelBuilder builder;
    // Turned off so that the builder's own patch test decides, not the cellular builder's.
    builder.useCellularModel = false;
    EXPECT_TRUE(builder.IsChartSupported(*Print(rows, PressB)));
    // Without one channel's 40 % step the chart is refused, although the
    // primaries are all there.
    const auto noStep = Print(Without(rows, Coord({0, 0, 0.4, 0})), PressB);
    EXPECT_FALSE(builder.IsChartSupported(*noStep));
    // The starting model needs just the primaries, the 16 corners of CMYK, so it can be made from
    // a chart that IsChartSupported refuses.
    EXPECT_EQ(builder.CreateInitialModel(noStep)->GetNumChannels(), 4u);
    // Without a primary: refused, and the initial model fails.
    const auto noCorner = Print(Without(rows, Coord({1, 0, 1, 1})), PressB);
    EXPECT_FALSE(builder.IsChartSupported(*noCorner));
    EXPECT_EQ(Failure([&] { builder.CreateInitialModel(noCorner); }),
              std::make_pair(27, std::string("Chart missing required patches")));
    // A chart without spectra is never supported.
    qvChartData lab;
    // The row set is the complete one, so missing spectra are the only reason left for a refusal.
    lab.SetLabData(qvDeviceSpace::CMYKSpace, rows, std::vector<qvLabTriple>(rows.size()));
    EXPECT_FALSE(builder.IsChartSupported(lab));
    // With the cellular pre-model, the cellular builder's test decides.
    builder.useCellularModel = true;
    qvCellularModelBuilder cellular;
    const auto chart = Print(rows, PressB);
    // Compared with the cellular builder's own answer instead of a fixed value, so this holds
    // whichever way that builder decides.
    EXPECT_EQ(builder.IsChartSupported(*chart), cellular.IsChartSupported(*chart));
    EXPECT_EQ(builder.IsChartSupported(*noStep), false);

    // Three channels: the primaries in corner order, the last channel fastest;
    // a corner measured twice gives the averaged spectrum.
    std::vector<qvDeviceCoord> corners;
    std::vector<qvStdSpectrum> spectra;
    // The bits of e are the channel values, highest bit first: e = 5 is binary 101 and gives the
    // patch {1, 0, 1} with spectrum value 0.6.
    for (uint32_t e = 0; e < 8; ++e) {
        corners.push_back(Coord({double(e >> 2 & 1), double(e >> 1 & 1), double(e & 1)}));
        spectra.push_back(qvStdSpectrum(0.1 + 0.1 * e));
    }
    // Measures corner 1 a second time. Its values 0.2 and 0.4 average to the 0.3 expected below.
    corners.push_back(Coord({0, 0, 1}));
    spectra.push_back(qvStdSpectrum(0.4));
    qvCountedPointer<qvSpectralChartData> three(new qvSpectralChartData(3));
    three->SetSpectralData(qvDeviceSpace::CMYSpace, corners, spectra);
    // Nine ids for nine rows: the repeated corner counts as a sample of its own.
    three->SetSampleIds({"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    const NeugebauerPtr model =
        qvCountedPointerCast<qvSpectralNeugebauerForwardModel>(builder.CreateInitialModel(three));
    // Asserted, not just expected, because the loop below reads all eight primaries.
    ASSERT_EQ(model->GetPrimaries().size(), 8u);
    for (uint32_t e = 0; e < 8; ++e) {
        const double expected = e == 1 ? 0.3 : 0.1 + 0.1 * e;
        EXPECT_NEAR(model->GetPrimaries()[e][0], expected, 1e-12) << e;
    }
    // No fit has run yet, so this is the starting value of the n-factor.
    EXPECT_EQ(model->GetNFactor(), 2.0);
}

TEST(qvSpectralNeugebauerModelBuilder, NFactorPart) {
    qvSpectralNeugebauerModelBuilder builder;
    builder.SetPartLayout(4);
    // Read after SetPartLayout, which is given the channel count. The n-factor is the last part,
    // so a full vector has part + 1 entries.
    const uint32_t part = builder.firstModelPart;
    const qvSpectralChartBasedModelBuilder::ModelPtr model(
        new qvSpectralNeugebauerForwardModel(qvDeviceSpace::CMYKSpace));
    qvCompositeParameterVector parameters;
    // The mask has one flag per part; false keeps that part fixed during a fit.
    builder.SetupParameterVector(std::vector<bool>(part + 1, false), model, parameters);
    ASSERT_EQ(parameters.GetPartCount(), part + 1);
    double lower = 0, upper = 0;
    parameters.GetPart(part).GetBounds(0, lower, upper);
    // A fixed part still carries the model's value and the fitting bounds.
    EXPECT_EQ(parameters.GetPart(part).GetStatus(0), qvParameterFixed);
    EXPECT_EQ(parameters.GetPart(part).GetValue(0), 2.0);
    EXPECT_EQ(lower, 1.25);
    EXPECT_EQ(upper, 5.0);
    // A fixed part leaves the model alone.
    parameters.GetPart(part).SetValue(0, 3.0);
    builder.ApplyModelParameters(parameters, model);
    EXPECT_EQ(dynamic_cast<qvSpectralNeugebauerForwardModel&>(*model).GetNFactor(), 2.0);
    std::vector<bool> mask(part + 1, false);
    // Frees the n-factor alone. The vector is reused from above, and its count staying at part + 1
    // shows that setup replaces the old parts instead of appending.
    mask[part] = true;
    builder.SetupParameterVector(mask, model, parameters);
    EXPECT_EQ(parameters.GetPartCount(), part + 1);
    EXPECT_EQ(parameters.GetPart(part).GetStatus(0), qvParameterBounded);
    // The model clamps what it is given to [0.5, 50].
    for (const auto& [value, stored] : std::vector<std::pair<double, double>>{{0.3, 0.5}, {70, 50}, {1.7, 1.7}}) {
        qvCompositeParameterVector written;
        builder.SetupParameterVector(mask, model, written);
        // Set as a free parameter with the wide range 0 to 100, because the fitting bounds 1.25 to
        // 5 do not include 0.3 or 70. Only this way do those values reach the model's own clamp;
        // 1.7 lies inside it and passes unchanged.
        written.GetPart(part).SetParameter(0, value, qvParameterFree, 0, 100);
        builder.ApplyModelParameters(written, model);
        EXPECT_EQ(dynamic_cast<qvSpectralNeugebauerForwardModel&>(*model).GetNFactor(), stored) << value;
    }
    // Another model class, and a wrong part count.
    const qvSpectralChartBasedModelBuilder::ModelPtr km(
        new qvSpectralKubelkaMunkForwardModel(qvDeviceSpace::CMYKSpace));
    // The n-factor exists only in the Neugebauer model, so setup and apply both refuse another
    // class, and apply also refuses a null pointer, with the same error.
    const auto invalid = std::make_pair(27, std::string("Invalid model type"));
    EXPECT_EQ(Failure([&] { builder.SetupParameterVector(mask, km, parameters); }), invalid);
    EXPECT_EQ(Failure([&] { builder.ApplyModelParameters(parameters, km); }), invalid);
    EXPECT_EQ(Failure([&] { builder.ApplyModelParameters(parameters, qvSpectralChartBasedModelBuilder::ModelPtr()); }),
              invalid);
    // Claims two model parts where the builder places one. The call fails with code 24, yet the
    // vector then holds part + 1 parts: they are placed before the count is checked.
    builder.modelPartCount = 2;
    qvCompositeParameterVector placed;
    EXPECT_EQ(Failure([&] { builder.SetupParameterVector(mask, model, placed); }),
              std::make_pair(24, std::string("Incorrect number of parameters")));
    EXPECT_EQ(placed.GetPartCount(), part + 1);
}

// Press B lies in the model's family. The small chart without the cellular
// pre-model, always; FOGRA39L's training rows with and without the pre-model,
// scored on its hold-out rows, with QV_SPECTRAL_FULL=1.
TEST(qvSpectralNeugebauerModelBuilder, PressB) {
    const std::vector<qvDeviceCoord> holdOut = SpectralPressBRandomRows(200, 99);
    // Taken before PressBModel so that the fit is included. If something else has already called
    // it, the time printed covers little more than the scoring.
    const double start = CpuSeconds();
    const NeugebauerPtr& model = PressBModel();
    const Figures f = Score(*model, holdOut, PressB);
    std::printf("press B, small chart: %.1f s CPU, n-factor %.4f, random dE00 mean %.3f max %.3f\n",
                CpuSeconds() - start, model->GetNFactor(), f.mean, f.max);
    EXPECT_LE(f.mean, 0.25);
    EXPECT_LE(f.max, 0.8);
    // The fitted n-factor must stay within the builder's fitting limits, which are narrower than
    // the model's own clamp.
    EXPECT_GE(model->GetNFactor(), qvSpectralNeugebauerModelBuilder::kMinFittedNFactor);
    EXPECT_LE(model->GetNFactor(), qvSpectralNeugebauerModelBuilder::kMaxFittedNFactor);

    // Any value of the variable turns the long part on, even 0. Without the variable or the FOGRA
    // file the test ends here as passed, not as skipped.
    if (std::getenv("QV_SPECTRAL_FULL") == nullptr || !std::filesystem::exists(kFogra)) return;
    const auto chart = Print(FograRows().training, PressB);
    // Both runs use the same training chart and hold-out rows, so their printed figures compare
    // directly.
    for (const bool cellular : {false, true}) {
        qvSpectralNeugebauerModelBuilder builder;
        builder.useCellularModel = cellular;
        qvProgressFunction progress;
        const double begin = CpuSeconds();
        const auto built = builder.BuildForwardModel(*chart, progress);
        const Figures full = Score(*built, FograRows().holdOut, PressB);
        const auto* neugebauer = dynamic_cast<qvSpectralNeugebauerForwardModel*>(built.Get());
        // Stops the test before the n-factor is read through a null pointer, should the builder
        // return another model class.
        ASSERT_NE(neugebauer, nullptr);
        std::printf("press B, FOGRA39L, cellular pre-model %d: %.1f s CPU, n-factor %.4f, hold-out dE00 mean %.3f "
                    "max %.3f\n",
                    cellular, CpuSeconds() - begin, neugebauer->GetNFactor(), full.mean, full.max);
        // The limits are wider with the pre-model: mean 0.5 against 0.15 and maximum 2.5 against
        // 0.8.
        EXPECT_LE(full.mean, cellular ? 0.5 : 0.15);
        EXPECT_LE(full.max, cellular ? 2.5 : 0.8);
    }
}

}  // namespace qvAdjustableModelBuilderTest
