/*
 * Checks the fitting of a spectral Neugebauer press model and the later adjustment of its paper,
 * solids and tints. A model fitted once on the synthetic press B chart is shared, and tests that
 * change a model work on clones of it. The adjustment tests read the current values from
 * GetModelParameters as a dictionary, shift some of them, hand them back through ModifyModel and
 * compare sampled spectra before and after. Errors are compared as a pair of code and message,
 * where 0 and an empty message mean success. The order of the checks is part of what is tested, so
 * many requests break more than one rule on purpose.
 */
#include "SpectralModels/qvAdjustableModelBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "CoordinateTransforms/qv1DTransformation.h"
#include "Curves/qvCurve.h"
#include "SpectralModels/qvSpectralKubelkaMunkForwardModel.h"
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"
#include "SpectralModels/qvTransformedSpectralForwardModel.h"
#include "ModelBuilders/qvCellularModelBuilder.h"
#include "Qorvel/SpectralModels/SpectralPressBChart.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"
#include "qvTestSupport.h"

namespace qvAdjustableModelBuilderTest {

// Copying one of these pointers shares the model and does not duplicate it. A test that is going
// to modify a model therefore needs a clone, or it would change the model under the other holders.
typedef qvCountedPointer<qvSpectralForwardModel> SpectralPtr;
typedef qvCountedPointer<qvSpectralNeugebauerForwardModel> NeugebauerPtr;

using namespace qvSpectralPressBChart;

// Processor time of the process, not wall time, so waiting does not count. The value has meaning
// as a difference between two calls, and the tests print it without setting a limit on it.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Press B fitted on the small chart without the cellular pre-model, once.
const NeugebauerPtr& PressBModel() {
    // The static is filled on the first call, so the first test to ask pays for the fit and later
    // ones get the same object. Nothing may modify it, because the result of a test would then
    // depend on which tests ran before.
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

// The rows come in by value, so the caller's list keeps its patch and can be thinned again for the
// next case. Repeats of the patch go too, since remove drops all equal rows and erase then cuts
// the leftover tail.
std::vector<qvDeviceCoord> Without(std::vector<qvDeviceCoord> rows, const qvDeviceCoord& gone) {
    rows.erase(std::remove(rows.begin(), rows.end(), gone), rows.end());
    return rows;
}

// The channel count follows from the length of the list: four values give a CMYK coordinate, three
// a CMY one. The index is advanced by hand because an initializer list has no subscript.
qvDeviceCoord Coord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

TEST(qvSpectralNeugebauerModelBuilder, ChartTestAndInitialModel) {
    const std::vector<qvDeviceCoord> rows = SpectralPressBChartRows();
    qvSpectralNeugebauerModelBuilder builder;
    builder.useCellularModel = false;
    EXPECT_TRUE(builder.IsChartSupported(*Print(rows, PressB)));
    // Without one channel's 40 % step the chart is refused, although the
    // primaries are all there.
    const auto noStep = Print(Without(rows, Coord({0, 0, 0.4, 0})), PressB);
    EXPECT_FALSE(builder.IsChartSupported(*noStep));
    // The initial model needs just the primaries, so a chart that the support test refuses can
    // still start a four-channel model. The two checks are separate, and a caller that wants the
    // tint steps guaranteed has to ask IsChartSupported.
    EXPECT_EQ(builder.CreateInitialModel(noStep)->GetNumChannels(), 4u);
    // Without a primary: refused, and the initial model fails.
    const auto noCorner = Print(Without(rows, Coord({1, 0, 1, 1})), PressB);
    EXPECT_FALSE(builder.IsChartSupported(*noCorner));
    EXPECT_EQ(Failure([&] { builder.CreateInitialModel(noCorner); }),
              std::make_pair(27, std::string("Chart missing required patches")));
    // A chart without spectra is never supported.
    qvChartData lab;
    // The device rows are the same ones that were accepted above, so the missing spectra are the
    // sole reason for the refusal. The Lab values themselves are default ones and play no part.
    lab.SetLabData(qvDeviceSpace::CMYKSpace, rows, std::vector<qvLabTriple>(rows.size()));
    EXPECT_FALSE(builder.IsChartSupported(lab));
    // With the cellular pre-model, the cellular builder's test decides.
    builder.useCellularModel = true;
    qvCellularModelBuilder cellular;
    const auto chart = Print(rows, PressB);
    // The two answers are compared with each other instead of with a fixed value, so this keeps
    // holding if the cellular builder changes what it asks of a chart.
    EXPECT_EQ(builder.IsChartSupported(*chart), cellular.IsChartSupported(*chart));
    EXPECT_EQ(builder.IsChartSupported(*noStep), false);

    // Three channels: the primaries in corner order, the last channel fastest;
    // a corner measured twice gives the averaged spectrum.
    std::vector<qvDeviceCoord> corners;
    std::vector<qvStdSpectrum> spectra;
    // The bits of e give the corner, with bit 2 as the first channel and bit 0 as the last. For e
    // = 6 the corner is (1, 1, 0) and its spectrum is made from 0.1 + 0.6 = 0.7, so each primary
    // can be told from its neighbours.
    for (uint32_t e = 0; e < 8; ++e) {
        corners.push_back(Coord({double(e >> 2 & 1), double(e >> 1 & 1), double(e & 1)}));
        spectra.push_back(qvStdSpectrum(0.1 + 0.1 * e));
    }
    // Corner (0, 0, 1) is e = 1 and already has 0.2 from the loop. This second reading of 0.4 must
    // bring the primary to (0.2 + 0.4) / 2 = 0.3, which is the exception in the expected values
    // below.
    corners.push_back(Coord({0, 0, 1}));
    spectra.push_back(qvStdSpectrum(0.4));
    qvCountedPointer<qvSpectralChartData> three(new qvSpectralChartData(3));
    three->SetSpectralData(qvDeviceSpace::CMYSpace, corners, spectra);
    // Nine rows need nine ids: the repeated corner is a sample of its own and is merged when the
    // primaries are formed, not when the chart is filled.
    three->SetSampleIds({"1", "2", "3", "4", "5", "6", "7", "8", "9"});
    const NeugebauerPtr model =
        qvCountedPointerCast<qvSpectralNeugebauerForwardModel>(builder.CreateInitialModel(three));
    // This has to be an ASSERT, as the loop below indexes the primaries up to 7 and would read
    // past the end of a shorter list.
    ASSERT_EQ(model->GetPrimaries().size(), 8u);
    for (uint32_t e = 0; e < 8; ++e) {
        const double expected = e == 1 ? 0.3 : 0.1 + 0.1 * e;
        EXPECT_NEAR(model->GetPrimaries()[e][0], expected, 1e-12) << e;
    }
    // An n-factor of 2 is the starting point before any fitting.
    EXPECT_EQ(model->GetNFactor(), 2.0);
}

TEST(qvSpectralNeugebauerModelBuilder, NFactorPart) {
    qvSpectralNeugebauerModelBuilder builder;
    // The layout for four channels is set before firstModelPart is read, because the test takes
    // the index of the n-factor part from the builder afterwards.
    builder.SetPartLayout(4);
    const uint32_t part = builder.firstModelPart;
    const qvSpectralChartBasedModelBuilder::ModelPtr model(
        new qvSpectralNeugebauerForwardModel(qvDeviceSpace::CMYKSpace));
    qvCompositeParameterVector parameters;
    // The mask holds one flag per part, and its last flag belongs to the n-factor. With the flag
    // off the part is still placed, but as fixed, with the model's current value of 2 and the
    // fitting bounds 1.25 to 5.
    builder.SetupParameterVector(std::vector<bool>(part + 1, false), model, parameters);
    ASSERT_EQ(parameters.GetPartCount(), part + 1);
    double lower = 0, upper = 0;
    parameters.GetPart(part).GetBounds(0, lower, upper);
    EXPECT_EQ(parameters.GetPart(part).GetStatus(0), qvParameterFixed);
    EXPECT_EQ(parameters.GetPart(part).GetValue(0), 2.0);
    EXPECT_EQ(lower, 1.25);
    EXPECT_EQ(upper, 5.0);
    // A fixed part leaves the model alone.
    parameters.GetPart(part).SetValue(0, 3.0);
    builder.ApplyModelParameters(parameters, model);
    EXPECT_EQ(dynamic_cast<qvSpectralNeugebauerForwardModel&>(*model).GetNFactor(), 2.0);
    std::vector<bool> mask(part + 1, false);
    mask[part] = true;
    // The same vector is filled a second time. Its count must stay at part + 1, so setting up
    // replaces the earlier parts and does not append to them.
    builder.SetupParameterVector(mask, model, parameters);
    EXPECT_EQ(parameters.GetPartCount(), part + 1);
    EXPECT_EQ(parameters.GetPart(part).GetStatus(0), qvParameterBounded);
    // The model clamps what it is given to [0.5, 50].
    for (const auto& [value, stored] : std::vector<std::pair<double, double>>{{0.3, 0.5}, {70, 50}, {1.7, 1.7}}) {
        // The model is carried from one round to the next, so the setup also runs while the
        // n-factor is 0.5 and then 50, both outside the fitting bounds of 1.25 to 5, and has to
        // cope with them.
        qvCompositeParameterVector written;
        builder.SetupParameterVector(mask, model, written);
        // The value is written as a free parameter with the range 0 to 100, because the bounded
        // one from the setup stops at 1.25 and 5. That way 0.3 and 70 reach the model, whose own
        // clamp turns them into 0.5 and 50.
        written.GetPart(part).SetParameter(0, value, qvParameterFree, 0, 100);
        builder.ApplyModelParameters(written, model);
        EXPECT_EQ(dynamic_cast<qvSpectralNeugebauerForwardModel&>(*model).GetNFactor(), stored) << value;
    }
    // Another model class, and a wrong part count.
    const qvSpectralChartBasedModelBuilder::ModelPtr km(
        new qvSpectralKubelkaMunkForwardModel(qvDeviceSpace::CMYKSpace));
    const auto invalid = std::make_pair(27, std::string("Invalid model type"));
    // Setting up and applying both refuse a model of another class with the same error, and
    // applying treats a null model pointer the same way.
    EXPECT_EQ(Failure([&] { builder.SetupParameterVector(mask, km, parameters); }), invalid);
    EXPECT_EQ(Failure([&] { builder.ApplyModelParameters(parameters, km); }), invalid);
    EXPECT_EQ(Failure([&] { builder.ApplyModelParameters(parameters, qvSpectralChartBasedModelBuilder::ModelPtr()); }),
              invalid);
    // Claiming two model parts makes the mask one flag too short for the layout.
    builder.modelPartCount = 2;
    qvCompositeParameterVector placed;
    EXPECT_EQ(Failure([&] { builder.SetupParameterVector(mask, model, placed); }),
              std::make_pair(24, std::string("Incorrect number of parameters")));
    // The mismatch is reported after the parts have been placed, so the vector is already filled
    // when the call fails. A caller must not take a failed setup to mean an untouched vector.
    EXPECT_EQ(placed.GetPartCount(), part + 1);
}

// Press B lies in the model's family. The small chart without the cellular
// pre-model, always; FOGRA39L's training rows with and without the pre-model,
// scored on its hold-out rows, with QV_SPECTRAL_FULL=1.
TEST(qvSpectralNeugebauerModelBuilder, PressB) {
    const std::vector<qvDeviceCoord> holdOut = SpectralPressBRandomRows(200, 99);
    // The clock starts before the model is asked for, so the printed time covers the fit and the
    // scoring. If an earlier test already caused the fit, just the scoring remains in it.
    const double start = CpuSeconds();
    const NeugebauerPtr& model = PressBModel();
    const Figures f = Score(*model, holdOut, PressB);
    std::printf("press B, small chart: %.1f s CPU, n-factor %.4f, random dE00 mean %.3f max %.3f\n",
                CpuSeconds() - start, model->GetNFactor(), f.mean, f.max);
    // The bounds are on colour differences over 200 rows, mean and worst case apart, so one badly
    // predicted colour cannot hide behind a good average.
    EXPECT_LE(f.mean, 0.15);
    EXPECT_LE(f.max, 0.8);
    // Fitted alone after the TR 015 curves, the n-factor stayed near 2.
    EXPECT_NEAR(model->GetNFactor(), qvSpectralPressB::kN, 0.01);

    // The plain return leaves the test as passed, not as skipped. The variable is tested for being
    // set, whatever its value, and the data file must exist as well.
    if (std::getenv("QV_SPECTRAL_FULL") == nullptr || !std::filesystem::exists(kFogra)) return;
    const auto chart = Print(FograRows().training, PressB);
    for (const bool cellular : {false, true}) {
        // A new builder is made for each round so that no state of the fit without the pre-model
        // reaches the one with it.
        qvSpectralNeugebauerModelBuilder builder;
        builder.useCellularModel = cellular;
        qvProgressFunction progress;
        const double begin = CpuSeconds();
        const auto built = builder.BuildForwardModel(*chart, progress);
        const Figures full = Score(*built, FograRows().holdOut, PressB);
        const auto* neugebauer = dynamic_cast<qvSpectralNeugebauerForwardModel*>(built.Get());
        ASSERT_NE(neugebauer, nullptr);
        std::printf("press B, FOGRA39L, cellular pre-model %d: %.1f s CPU, n-factor %.4f, hold-out dE00 mean %.3f "
                    "max %.3f\n",
                    cellular, CpuSeconds() - begin, neugebauer->GetNFactor(), full.mean, full.max);
        // The run with the cellular pre-model has wider limits, 0.5 and 2.5 against 0.15 and 0.8,
        // so the two fits are not expected to reach the same accuracy.
        EXPECT_LE(full.mean, cellular ? 0.5 : 0.15);
        EXPECT_LE(full.max, cellular ? 2.5 : 0.8);
    }
}

typedef std::vector<std::vector<double>> Rows2D;

// The filler 0.5 is finite, so a block made with it can fail a request by its shape but not by its
// values.
Rows2D Block(size_t rows, size_t length, double value = 0.5) { return Rows2D(rows, std::vector<double>(length, value)); }

// The checks of an adjustment request in their order: each step changes the
// request and names the check that fails next.
TEST(qvAdjustableModelBuilder, SpecificationChecksInOrder) {
    const uint32_t n = 4;
    qvDictionary spec;
    // The old item is removed first so that a step can replace what an earlier step stored under
    // the same key. On the first use the key is absent, and removing it then must do no harm.
    auto rows = [&](const char* key, Rows2D value) {
        spec.RemoveItem(key);
        spec.AddDouble2DList(key, value);
    };
    auto list = [&](const char* key, std::vector<double> value) {
        spec.RemoveItem(key);
        spec.AddDoubleList(key, value, true);
    };
    auto gone = [&](const char* key) { spec.RemoveItem(key); };
    // The number of rows is right and a row other than the first has the wrong length, so the
    // check on the row count passes and the one on lengths has to look beyond row 0. The two
    // blocks below are built the same way, the last one with a row that is too long.
    Rows2D shortRow = Block(4, 36);
    shortRow[2].resize(35);
    Rows2D shortLab = Block(4, 3);
    shortLab[1].resize(2);
    Rows2D longTint = Block(4, 36);
    longTint[3].resize(37);
    // The request is carried from step to step, so the order of the entries matters. A step often
    // breaks a later rule too: the 9 by 9 solid Lab block has a wrong shape, but a density list is
    // present as well, and the one-key rule must be the error reported. Tint locations such as 7
    // and -3 pass here because this function checks their count, not their range.
    const struct {
        std::function<void()> change;
        const char* message;
    } steps[] = {
        {[&] { rows("AdjustPaperLab", Block(1, 3)), rows("AdjustPaperSpect", Block(1, 36)); },
         "Only one paper adjustment specification allowed"},
        {[&] { gone("AdjustPaperLab"), rows("AdjustPaperSpect", Block(2, 36)); },
         "Incorrect number of paper spectra specified"},
        {[&] { rows("AdjustPaperSpect", Block(1, 31)); }, "Incorrect paper spectrum specified"},
        {[&] { gone("AdjustPaperSpect"), rows("AdjustPaperLab", Block(2, 3)); },
         "Incorrect number of paper Labs specified"},
        {[&] { rows("AdjustPaperLab", Block(1, 4)); }, "Incorrect paper Lab specified"},
        {[&] { rows("AdjustPaperLab", Block(1, 3)), rows("AdjustSolidLab", Block(9, 9)),
               list("AdjustSolidDensity", {1}); },
         "Only one solid adjustment specification allowed"},
        {[&] { gone("AdjustSolidLab"), gone("AdjustSolidDensity"), rows("AdjustSolidSpect", Block(3, 36)); },
         "Incorrect number of solid spectral channels"},
        {[&] { rows("AdjustSolidSpect", shortRow); }, "Incorrect solid spectrum"},
        {[&] { gone("AdjustSolidSpect"), rows("AdjustSolidLab", Block(3, 3)); },
         "Incorrect number of solid Lab channels"},
        {[&] { rows("AdjustSolidLab", shortLab); }, "Incorrect solid Lab"},
        {[&] { gone("AdjustSolidLab"), list("AdjustSolidDensity", {1, 1, 1}); },
         "Incorrect number of solid density channels"},
        {[&] { list("AdjustSolidDensity", {1, 1, 1, 1}), list("AdjustTintTVI", {1}),
               rows("AdjustTintSpect", Block(1, 1)); },
         "Only one TVI adjustment specification allowed"},
        {[&] { gone("AdjustTintSpect"), list("AdjustTintX", {0.5, 0.5, 0.5}); }, "Incorrect number of TVI x channels"},
        {[&] { list("AdjustTintX", {0, 1, 7, -3}), list("AdjustTintTVI", {0, 0, 0, 0, 0}); },
         "Incorrect number of TVI channels"},
        {[&] { gone("AdjustTintTVI"), rows("AdjustTintSpect", Block(3, 36)); },
         "Incorrect number of tint spectral channels"},
        {[&] { rows("AdjustTintSpect", longTint); }, "Incorrect tint spectrum"},
        {[&] { rows("AdjustTintSpect", Block(4, 36)); }, ""},
    };
    // An empty request is valid, since no key is mandatory.
    EXPECT_EQ(Failure([&] { qvAdjustableModelBuilder::ValidateSpecification(n, spec); }).first, 0);
    for (const auto& step : steps) {
        step.change();
        const auto failure = Failure([&] { qvAdjustableModelBuilder::ValidateSpecification(n, spec); });
        EXPECT_EQ(failure.second, step.message);
        // Testing the first character tells an empty message from a real one: an empty one expects
        // code 0, the others 27.
        EXPECT_EQ(failure.first, *step.message ? 27 : 0) << step.message;
    }
}

// Keys of another item type count for the one-key-per-group rule and skip
// their shape checks; values that are not finite are refused with their
// key's shape message (the tint locations are left to the range tests).
TEST(qvAdjustableModelBuilder, SpecificationItemTypesAndNonFiniteValues) {
    const uint32_t n = 2;
    // Every case gets a fresh dictionary, so nothing is left over from the one before, and just
    // the message is returned for comparison.
    auto failure = [&](const std::function<void(qvDictionary&)>& fill) {
        qvDictionary spec;
        fill(spec);
        return Failure([&] { qvAdjustableModelBuilder::ValidateSpecification(n, spec); }).second;
    };
    EXPECT_EQ(failure([](qvDictionary& d) { d.AddDoubleList("AdjustPaperSpect", {1, 2}, false); }), "");
    EXPECT_EQ(failure([](qvDictionary& d) { d.AddString("AdjustSolidLab", "x"); }), "");
    // The plain list has the wrong item type and the 5 by 5 block the wrong shape, yet the error
    // is about having two keys. The group rule is therefore applied before the shapes are looked
    // at.
    EXPECT_EQ(failure([](qvDictionary& d) {
                  d.AddDoubleList("AdjustPaperSpect", {1}, false);
                  d.AddDouble2DList("AdjustPaperLab", Block(5, 5));
              }),
              "Only one paper adjustment specification allowed");
    EXPECT_EQ(failure([](qvDictionary& d) {
                  d.AddDouble2DList("AdjustSolidDensity", Block(2, 2));
                  d.AddDouble2DList("AdjustSolidSpect", Block(2, 36));
              }),
              "Only one solid adjustment specification allowed");
    EXPECT_EQ(failure([](qvDictionary& d) { d.AddDouble2DList("AdjustTintTVI", Block(1, 1)); }), "");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The sizes are the valid ones for two channels, so a block fails by the inserted value alone.
    // Keys with twoD false take a plain list, held here as a single row.
    const struct {
        const char* key;
        bool twoD;
        size_t rows, length;
        const char* message;
    } keys[] = {
        {"AdjustPaperSpect", true, 1, 36, "Incorrect paper spectrum specified"},
        {"AdjustPaperLab", true, 1, 3, "Incorrect paper Lab specified"},
        {"AdjustSolidSpect", true, 2, 36, "Incorrect solid spectrum"},
        {"AdjustSolidLab", true, 2, 3, "Incorrect solid Lab"},
        {"AdjustSolidDensity", false, 1, 2, "Incorrect number of solid density channels"},
        {"AdjustTintTVI", false, 1, 2, "Incorrect number of TVI channels"},
        {"AdjustTintSpect", true, 2, 36, "Incorrect tint spectrum"},
        {"AdjustTintX", false, 1, 2, ""},
    };
    for (const auto& k : keys) {
        for (double bad : {nan, inf, -inf}) {
            Rows2D values = Block(k.rows, k.length);
            // The bad value goes into the last place of the last row, so a scan that stops after
            // the first row or the first value would miss it.
            values.back().back() = bad;
            EXPECT_EQ(failure([&](qvDictionary& d) {
                          k.twoD ? d.AddDouble2DList(k.key, values) : d.AddDoubleList(k.key, values[0], true);
                      }),
                      k.message)
                << k.key << " " << bad;
        }
    }
}

TEST(qvAdjustableModelBuilder, AdjustableModels) {
    const qvDeviceCoordTransformationPtr identity(
        new qv1DTransformation(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace));
    const SpectralPtr km(new qvSpectralKubelkaMunkForwardModel(qvDeviceSpace::CMYKSpace));
    EXPECT_TRUE(qvAdjustableModelBuilder::IsAdjustableModel(PressBCopy()));
    EXPECT_TRUE(qvAdjustableModelBuilder::IsAdjustableModel(
        SpectralPtr(new qvTransformedSpectralForwardModel(identity, PressBCopy()))));
    // Wrapping does not make a model adjustable: the model inside the transformation decides. A
    // null pointer gets a plain false and not an error, so callers can ask before checking for
    // null.
    EXPECT_FALSE(qvAdjustableModelBuilder::IsAdjustableModel(
        SpectralPtr(new qvTransformedSpectralForwardModel(identity, km))));
    EXPECT_FALSE(qvAdjustableModelBuilder::IsAdjustableModel(km));
    EXPECT_FALSE(qvAdjustableModelBuilder::IsAdjustableModel(SpectralPtr()));
}

// The eight keys with their shapes and values, and the checks of
// the arguments in their order.
TEST(qvAdjustableModelBuilder, ModelParameters) {
    qvAdjustableModelBuilder builder;
    const SpectralPtr model = PressBCopy();
    int32_t type = 3;
    // An empty list of tint locations stands for 0.5 in each channel, which the check of
    // AdjustTintX below confirms.
    const qvCountedPointer<qvDictionary> p = builder.GetModelParameters(model, {}, type);
    // The eight keys and nothing else (the dictionary keeps its keys sorted).
    std::vector<std::string> found;
    for (const auto& item : p->GetItems()) found.push_back(item.first);
    std::vector<std::string> sorted = {"AdjustPaperSpect", "AdjustPaperLab",     "AdjustTintX",
                                       "AdjustSolidSpect", "AdjustSolidLab",     "AdjustSolidDensity",
                                       "AdjustTintSpect",  "AdjustTintTVI"};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(found, sorted);
    const std::vector<std::vector<double>>* rows = nullptr;
    const std::vector<double>* values = nullptr;
    ASSERT_EQ(p->GetDouble2DList("AdjustPaperSpect", rows), 0);
    qvStdSpectrum paper;
    // A coordinate made from a count alone has no ink in it, so this is the spectrum of the bare
    // paper.
    model->EvaluateSpectrum(qvDeviceCoord(4), paper);
    // Exact equality is intended, because the dictionary must hold the model's own output for the
    // paper without rounding or conversion.
    EXPECT_EQ(*rows, Rows2D{paper.GetSamples()});
    ASSERT_EQ(p->GetDoubleList("AdjustTintX", values), 0);
    EXPECT_EQ(*values, std::vector<double>(4, 0.5));
    // Filters red, green, blue and visual for C, M, Y and K.
    qvDensityConvert status(qvDensityStatusT);
    ASSERT_EQ(p->GetDouble2DList("AdjustSolidSpect", rows), 0);
    ASSERT_EQ(p->GetDoubleList("AdjustSolidDensity", values), 0);
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ((*values)[c], status.SpectralToDensity(qvStdSpectrum((*rows)[c]))[c]) << c;
    }
    // Density type 6: the single-wavelength density where paper / solid is
    // largest, for every channel.
    builder.densityType = 6;
    // The values 0.35 and 0.65 are the ends of the allowed range and count as inside it.
    const qvCountedPointer<qvDictionary> narrow = builder.GetModelParameters(model, {0.35, 0.65, 0.4, 0.6}, type);
    ASSERT_EQ(narrow->GetDoubleList("AdjustSolidDensity", values), 0);
    for (uint32_t c = 0; c < 4; ++c) {
        // The rows still point to the solid spectra of the first dictionary, while the densities
        // now come from the second one. The first must therefore stay alive here, and the
        // comparison works because the solids depend on neither the density type nor the tint
        // locations.
        const qvStdSpectrum solid((*rows)[c]);
        EXPECT_EQ((*values)[c], status.SpectralToDensityAtWavelength(solid, status.FindMaxDensityWavelength(paper, solid)));
    }
    ASSERT_EQ(narrow->GetDoubleList("AdjustTintX", values), 0);
    EXPECT_EQ(*values, (std::vector<double>{0.35, 0.65, 0.4, 0.6}));

    // Checks, in their order.
    const qvDeviceCoordTransformationPtr identity(
        new qv1DTransformation(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace));
    const SpectralPtr km(new qvSpectralKubelkaMunkForwardModel(qvDeviceSpace::CMYKSpace));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Several entries break a later rule as well, to pin the order. A single location with density
    // type 0 has a wrong count too, yet the density type is reported. Types 1 and 6 get past that
    // check while 0 and 7 do not. The NaN entry matters because NaN compares false with both ends,
    // so a test for being below 0.35 or above 0.65 would let it through.
    const struct {
        SpectralPtr model;
        std::vector<double> x;
        int32_t type;
        int32_t code;
        const char* message;
    } cases[] = {
        {SpectralPtr(), {}, 0, 27, "Invalid forward model"},
        {km, {}, 3, 27, "Invalid forward model"},
        {model, {1}, 0, 27, "Invalid density specification"},
        {model, {1}, 7, 27, "Invalid density specification"},
        {model, {0.5}, 1, 27, "Incorrect number of channels"},
        {model, {0.5, 0.5, 0.5, 0.3499999}, 6, 29, "Specified tint inking for TVI calculation out of range"},
        {model, {0.6500001, 0.5, 0.5, 0.5}, 3, 29, "Specified tint inking for TVI calculation out of range"},
        {model, {0.5, nan, 0.5, 0.5}, 3, 29, "Specified tint inking for TVI calculation out of range"},
        {SpectralPtr(new qvTransformedSpectralForwardModel(identity, model)), {0.35, 0.65, 0.35, 0.65}, 3, 0, ""},
    };
    for (const auto& c : cases) {
        // The call gets a local variable, so the constant table is not handed over for writing.
        int32_t t = c.type;
        EXPECT_EQ(Failure([&] { builder.GetModelParameters(c.model, c.x, t); }), std::make_pair(c.code, std::string(c.message)))
            << c.message;
    }
}

// The model's every spectrum that the parameters and adjustments read.
std::vector<qvStdSpectrum> Spectra(qvSpectralForwardModel& model) {
    std::vector<qvStdSpectrum> spectra;
    // The arguments are fixed so that repeated calls evaluate the same 30 coordinates in the same
    // order. The comparisons between two results go by index and depend on that.
    for (const qvDeviceCoord& d : SpectralPressBRandomRows(30, 5)) {
        qvStdSpectrum s;
        model.EvaluateSpectrum(d, s);
        spectra.push_back(s);
    }
    return spectra;
}

// Gives the largest absolute difference over all samples of all spectra. The length of the first
// list drives the loop, so the second must be at least as long, which holds for two results of
// Spectra. Two empty lists give 0.
double MaxDifference(const std::vector<qvStdSpectrum>& a, const std::vector<qvStdSpectrum>& b) {
    double most = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) most = std::max(most, std::fabs(a[k][j] - b[k][j]));
    }
    return most;
}

// A cast to a reference throws std::bad_cast for another class instead of giving null. A
// transformed model is not unwrapped, so pass its inner model. The result is valid for as long as
// some pointer keeps the model alive.
qvSpectralNeugebauerForwardModel& Neugebauer(const SpectralPtr& model) {
    return dynamic_cast<qvSpectralNeugebauerForwardModel&>(*model);
}

// The value y nearest above (or below, for a negative change) x + change whose
// difference from x is at most |change|: a change of exactly the limit where
// the doubles allow it.
double Moved(double x, double change) {
    // The sum is rounded, so its distance from x can come out a little above the wanted change,
    // and a request meant to sit at the limit would be refused. The loop steps back towards x one
    // double at a time until the distance fits. For x = 50 and a change of 20 the sum is 70, the
    // distance is exactly 20 and no step is taken.
    double y = x + change;
    while (std::fabs(y - x) > std::fabs(change)) y = std::nextafter(y, x);
    return y;
}

// The model pointer is passed by reference because a modification may replace the object it points
// to, as it does for transformed models. After a call, use the pointer that was passed in and not
// an older copy.
std::pair<int32_t, std::string> Modify(qvAdjustableModelBuilder& builder, const qvDictionary& spec, SpectralPtr& model) {
    return Failure([&] { builder.ModifyModel(spec, model); });
}

// The tint locations and the model are checked before anything changes.
TEST(qvAdjustableModelModification, TintLocationsAndModels) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SpectralPtr km(new qvSpectralKubelkaMunkForwardModel(qvDeviceSpace::CMYKSpace));
    // The Kubelka-Munk entries show that the tint locations are checked before the class of the
    // model: with bad locations that model gives the location error, and with good ones it gives
    // the model error. An empty list means that the request carries no AdjustTintX key.
    const struct {
        SpectralPtr model;
        std::vector<double> x;
        int32_t code;
        const char* message;
    } cases[] = {
        {SpectralPtr(), {}, 28, "Invalid model"},
        {km, {0.5, 0.5, 0.5, 0.3499999}, 29, "TVI x location out of allowed range"},
        {km, {0.5, nan, 0.5, 0.5}, 29, "TVI x location out of allowed range"},
        {km, {0.5, 0.5, 0.5, 0.6500001}, 29, "TVI x location out of allowed range"},
        {km, {0.5, 0.5, 0.5}, 27, "Incorrect number of TVI x channels"},
        {km, {0.5, 0.5, 0.5, 0.5}, 28, "Invalid model"},
        {PressBCopy(), {0.35, 0.65, 0.35, 0.65}, 0, ""},
    };
    for (const auto& c : cases) {
        qvAdjustableModelBuilder builder;
        qvDictionary spec;
        if (!c.x.empty()) spec.AddDoubleList("AdjustTintX", c.x, false);
        // The table is constant and the call needs a pointer it may replace, so it works on a
        // copy.
        SpectralPtr model = c.model;
        EXPECT_EQ(Modify(builder, spec, model), std::make_pair(c.code, std::string(c.message))) << c.message;
        if (c.code == 0) { EXPECT_EQ(builder.tviX, c.x); }
    }
    // Tint locations are kept from the last modification: a model of another
    // channel count then needs its own.
    qvAdjustableModelBuilder builder;
    SpectralPtr four = PressBCopy();
    ASSERT_EQ(Modify(builder, qvDictionary(), four).first, 0);
    EXPECT_EQ(builder.tviX, std::vector<double>(4, 0.5));
    // The builder still holds four locations from the call before, and the empty request brings
    // none for this two-channel model, so the counts disagree.
    SpectralPtr two(new qvSpectralNeugebauerForwardModel(qvDeviceSpace::GenericSpaces[1]));
    EXPECT_EQ(Modify(builder, qvDictionary(), two), std::make_pair(27, std::string("Incorrect number of channels")));
}

// Every modification starts from the model as fitted: an empty one removes
// the adjustments, and the limits are measured from the fitted model.
TEST(qvAdjustableModelModification, StartsFromTheFittedModel) {
    qvAdjustableModelBuilder builder;
    SpectralPtr model = PressBCopy();
    const std::vector<qvStdSpectrum> fitted = Spectra(*model);
    int32_t type = 3;
    const qvCountedPointer<qvDictionary> current = builder.GetModelParameters(model, {}, type);
    const std::vector<std::vector<double>>* rows = nullptr;
    ASSERT_EQ(current->GetDouble2DList("AdjustPaperLab", rows), 0);
    // The values are copied because the pointer is redirected to a newer dictionary inside the
    // loop, while both rounds must shift from the fitted paper.
    const std::vector<double> paper = (*rows)[0];
    // 8 below the fitted paper's L*, then 8 above it: 16 from the adjusted
    // paper, 8 from the fitted one.
    for (double change : {-8.0, 8.0}) {
        qvDictionary spec;
        spec.AddDouble2DList("AdjustPaperLab", {{paper[0] + change, paper[1], paper[2]}});
        // The second round shows which paper the limit is measured from. Seen from the paper
        // lowered by 8 the request is a move of 16, beyond the paper limit of 10, while from the
        // fitted paper it is 8 and passes.
        ASSERT_EQ(Modify(builder, spec, model).first, 0) << change;
        const qvCountedPointer<qvDictionary> now = builder.GetModelParameters(model, {}, type);
        ASSERT_EQ(now->GetDouble2DList("AdjustPaperLab", rows), 0);
        EXPECT_NEAR((*rows)[0][0], paper[0] + change, 0.05);
    }
    // The adjustment must be plainly visible first, otherwise the return to the fitted spectra
    // after the empty request would prove nothing.
    EXPECT_GT(MaxDifference(Spectra(*model), fitted), 1e-3);
    ASSERT_EQ(Modify(builder, qvDictionary(), model).first, 0);
    // A delta of 1.0 is the neutral one, so the adjustment itself is gone and not merely balanced
    // by a second one.
    for (const qvStdSpectrum& delta : Neugebauer(model).GetPrimaryDeltas()) EXPECT_EQ(delta, qvStdSpectrum(1.0));
    EXPECT_LE(MaxDifference(Spectra(*model), fitted), 1e-12);
}

// Each limit is accepted at exactly its value and refused just beyond it,
// the model then keeping its earlier adjustments.
TEST(qvAdjustableModelModification, Limits) {
    qvAdjustableModelBuilder builder;
    // This model is never modified. Each case clones it, so the current values read below stay
    // valid as the starting point for all of them.
    SpectralPtr base = PressBCopy();
    int32_t type = 3;
    const qvCountedPointer<qvDictionary> current = builder.GetModelParameters(base, {}, type);
    const std::vector<std::vector<double>>* paperLab = nullptr;
    const std::vector<std::vector<double>>* solidLab = nullptr;
    const std::vector<double>* density = nullptr;
    const std::vector<double>* tvi = nullptr;
    ASSERT_EQ(current->GetDouble2DList("AdjustPaperLab", paperLab), 0);
    ASSERT_EQ(current->GetDouble2DList("AdjustSolidLab", solidLab), 0);
    ASSERT_EQ(current->GetDoubleList("AdjustSolidDensity", density), 0);
    ASSERT_EQ(current->GetDoubleList("AdjustTintTVI", tvi), 0);
    // A paper adjustment the refusals must leave in place.
    qvDictionary earlier;
    earlier.AddDouble2DList("AdjustPaperLab", {{(*paperLab)[0][0] - 2, (*paperLab)[0][1], (*paperLab)[0][2]}});
    // Each entry builds a request that moves a single number by the given change and repeats the
    // current values elsewhere, so the size of the request is the change itself. The directions
    // differ: the paper and density values go down, the solid Lab value goes up.
    const struct {
        const char* name;
        std::function<void(qvDictionary&, double)> fill;
        double limit;
        const char* message;
    } limits[] = {
        {"paper Lab",
         [&](qvDictionary& d, double change) {
             std::vector<double> lab = (*paperLab)[0];
             lab[2] = Moved(lab[2], -change);
             d.AddDouble2DList("AdjustPaperLab", {lab});
         },
         10.0, "Requested adjustment too large"},
        {"solid Lab",
         [&](qvDictionary& d, double change) {
             Rows2D labs = *solidLab;
             labs[0][0] = Moved(labs[0][0], change);
             d.AddDouble2DList("AdjustSolidLab", labs);
         },
         20.0, "Solid Lab adjustment out of allowed range"},
        {"solid density",
         [&](qvDictionary& d, double change) {
             std::vector<double> values = *density;
             values[0] = Moved(values[0], -change);
             d.AddDoubleList("AdjustSolidDensity", values, true);
         },
         0.3, "Solid density adjustment out of allowed range"},
    };
    for (const auto& l : limits) {
        // With the density limit this means a change of 0.3, which is accepted, and one of
        // 0.300001, which is refused.
        for (const double beyond : {0.0, 1e-6}) {
            // At the limit on the fitted model; beyond it on one adjusted before.
            SpectralPtr model = qvCountedPointerCast<qvSpectralForwardModel>(base->Clone());
            if (beyond > 0) { ASSERT_EQ(Modify(builder, earlier, model).first, 0); }
            // Taken after the earlier adjustment, so a refusal that fell back to the fitted model
            // would show up as a difference.
            const std::vector<qvStdSpectrum> before = Spectra(*model);
            qvDictionary spec;
            l.fill(spec, l.limit + beyond);
            const auto failure = Modify(builder, spec, model);
            if (beyond == 0.0) {
                EXPECT_EQ(failure.first, 0) << l.name << " " << failure.second;
            } else {
                EXPECT_EQ(failure, std::make_pair(29, std::string(l.message))) << l.name;
                // The difference must be exactly 0, not just small: a refused request puts the old
                // state back and does not compute it again.
                EXPECT_EQ(MaxDifference(Spectra(*model), before), 0.0) << l.name;
            }
        }
    }
    // TVI: a change of 0.31 is refused and leaves the model; the same holds
    // for one computed from tint spectra.
    SpectralPtr model = qvCountedPointerCast<qvSpectralForwardModel>(base->Clone());
    ASSERT_EQ(Modify(builder, earlier, model).first, 0);
    // These spectra serve both refusals below. That works because the first one has to leave the
    // model as it was, which is checked before the second request is sent.
    const std::vector<qvStdSpectrum> before = Spectra(*model);
    qvDictionary tvis;
    std::vector<double> aims = *tvi;
    aims[2] += 0.31;
    tvis.AddDoubleList("AdjustTintTVI", aims, false);
    EXPECT_EQ(Modify(builder, tvis, model), std::make_pair(29, std::string("TVI adjustment out of allowed range")));
    EXPECT_EQ(MaxDifference(Spectra(*model), before), 0.0);
    qvDictionary tints;
    std::vector<std::vector<double>> spectra;
    // The other three channels get their current tint at 0.5 from the fitted model, so they ask
    // for no change and black alone causes the refusal.
    for (uint32_t c = 0; c < 4; ++c) {
        qvDeviceCoord d(4);
        d[c] = c == 3 ? 0.0 : 0.5;  // black's tint as light as the paper: TVI -0.5
        qvStdSpectrum s;
        base->EvaluateSpectrum(d, s);
        spectra.push_back(s.GetSamples());
    }
    tints.AddDouble2DList("AdjustTintSpect", spectra);
    EXPECT_EQ(Modify(builder, tints, model), std::make_pair(29, std::string("TVI adjustment out of allowed range")));
    EXPECT_EQ(MaxDifference(Spectra(*model), before), 0.0);
}

// Asking for the current values of the paper, the solids and the tints, as
// the parameters give them, leaves the model where it is.
TEST(qvAdjustableModelModification, UnchangedCurrentValues) {
    qvAdjustableModelBuilder builder;
    SpectralPtr model = PressBCopy();
    const std::vector<qvStdSpectrum> fitted = Spectra(*model);
    int32_t type = 3;
    const qvCountedPointer<qvDictionary> current = builder.GetModelParameters(model, {}, type);
    // Each group is given by one key, as a second paper or solid key would be refused. Paper and
    // solids go in as spectra and the tints as TVI values, so all three adjustments run in one
    // request.
    qvDictionary spec;
    const std::vector<std::vector<double>>* rows = nullptr;
    const std::vector<double>* values = nullptr;
    ASSERT_EQ(current->GetDouble2DList("AdjustPaperSpect", rows), 0);
    spec.AddDouble2DList("AdjustPaperSpect", *rows);
    ASSERT_EQ(current->GetDouble2DList("AdjustSolidSpect", rows), 0);
    spec.AddDouble2DList("AdjustSolidSpect", *rows);
    ASSERT_EQ(current->GetDoubleList("AdjustTintTVI", values), 0);
    spec.AddDoubleList("AdjustTintTVI", *values, true);
    ASSERT_EQ(Modify(builder, spec, model), std::make_pair(0, std::string()));
    // The adjustments are computed and not skipped for equal values, so a small rounding
    // difference of up to 1e-9 is allowed here.
    EXPECT_LE(MaxDifference(Spectra(*model), fitted), 1e-9);
}

// The curves of a channel, sampled.
std::vector<double> CurveSamples(const qvSpectralNeugebauerForwardModel& model) {
    // A curve gives 101 values, at 0, 0.01 and so on up to 1 with both ends included, and the
    // curves follow one another in one list. Four curves make 404 values.
    std::vector<double> samples;
    for (const qv1DHermiteInterpolator& curve : model.m_AdjTVICurves) {
        for (int i = 0; i <= 100; ++i) samples.push_back(curve.Evaluate(i / 100.0));
    }
    return samples;
}

// A TVI change of 0.31 after a paper and a solid change of the same request:
// the deltas and curves that the model carried come back bit for bit.
TEST(qvAdjustableModelModification, FailureRestores) {
    qvAdjustableModelBuilder builder;
    SpectralPtr model = PressBCopy();
    int32_t type = 3;
    const qvCountedPointer<qvDictionary> current = builder.GetModelParameters(model, {}, type);
    const std::vector<std::vector<double>>* paper = nullptr;
    const std::vector<double>* density = nullptr;
    const std::vector<double>* tvi = nullptr;
    ASSERT_EQ(current->GetDouble2DList("AdjustPaperLab", paper), 0);
    ASSERT_EQ(current->GetDoubleList("AdjustSolidDensity", density), 0);
    ASSERT_EQ(current->GetDoubleList("AdjustTintTVI", tvi), 0);
    // Earlier adjustments of every kind.
    qvDictionary earlier;
    earlier.AddDouble2DList("AdjustPaperLab", {{(*paper)[0][0], (*paper)[0][1] + 1, (*paper)[0][2] - 2}});
    std::vector<double> aims = *density;
    aims[1] += 0.05;
    earlier.AddDoubleList("AdjustSolidDensity", aims, true);
    std::vector<double> tvis = *tvi;
    tvis[0] += 0.02;
    earlier.AddDoubleList("AdjustTintTVI", tvis, true);
    ASSERT_EQ(Modify(builder, earlier, model), std::make_pair(0, std::string()));
    // The reference looks at the object behind the model pointer. A model that is not wrapped is
    // adjusted in place, so the reference also shows the state after the failed request.
    const qvSpectralNeugebauerForwardModel& neugebauer = Neugebauer(model);
    const std::vector<qvStdSpectrum> deltas = neugebauer.GetPrimaryDeltas();
    const std::vector<double> curves = CurveSamples(neugebauer);
    // If the earlier TVI change had left curves that are zero throughout, a failure that simply
    // cleared them would look like a proper restore. The check also fails for an empty list.
    ASSERT_NE(curves, std::vector<double>(curves.size(), 0.0));

    qvDictionary request;
    // The paper and density changes are small enough to be accepted, so the work is well under way
    // when the TVI change of 0.31 is refused. Density and TVI start again from the fitted values
    // and not from the earlier aims.
    request.AddDouble2DList("AdjustPaperLab", {{(*paper)[0][0] - 1, (*paper)[0][1], (*paper)[0][2] + 1}});
    aims = *density;
    aims[0] -= 0.1;
    request.AddDoubleList("AdjustSolidDensity", aims, true);
    tvis = *tvi;
    tvis[3] += 0.31;
    request.AddDoubleList("AdjustTintTVI", tvis, true);
    // A second pointer keeps the object alive, so the identity check and the reference taken above
    // stay valid even if the call were to replace the model.
    const SpectralPtr held = model;
    EXPECT_EQ(Modify(builder, request, model), std::make_pair(29, std::string("TVI adjustment out of allowed range")));
    EXPECT_EQ(model.Get(), held.Get());
    EXPECT_EQ(neugebauer.GetPrimaryDeltas(), deltas);
    const std::vector<double> restored = CurveSamples(neugebauer);
    // Comparing the bytes is stricter than comparing the values, as it also tells 0.0 from -0.0.
    // Both lists have the same length because the number of curves and sample points does not
    // change.
    EXPECT_EQ(std::memcmp(restored.data(), curves.data(), curves.size() * sizeof(double)), 0);
}

// A transformed model comes back as a new transformed model around an
// adjusted copy; the model passed in and its inner model stay as they were.
// The tint locations go through the transformation.
TEST(qvAdjustableModelModification, TransformedModels) {
    // The plain pointer is needed to set the curve of one channel. The counted pointer made from
    // it below takes over the ownership, so it must not be deleted here.
    auto* curves = new qv1DTransformation(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace);
    curves->m_ChannelMap[1] =
        qvCurve(true, {0.0, 0.5, 1.0}, {0.0, 0.4, 1.0}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1);
    const qvDeviceCoordTransformationPtr transform(curves);
    const SpectralPtr inner = PressBCopy();
    const SpectralPtr source(new qvTransformedSpectralForwardModel(transform, inner));
    const std::vector<qvStdSpectrum> sourceSpectra = Spectra(*source);
    qvAdjustableModelBuilder builder;
    int32_t type = 3;
    const qvCountedPointer<qvDictionary> current = builder.GetModelParameters(source, {}, type);
    const std::vector<std::vector<double>>* paper = nullptr;
    ASSERT_EQ(current->GetDouble2DList("AdjustPaperLab", paper), 0);
    qvDictionary spec;
    spec.AddDouble2DList("AdjustPaperLab", {{(*paper)[0][0] - 2, (*paper)[0][1], (*paper)[0][2]}});
    // Both pointers share one object at this point. The call must give this one a new object and
    // leave the source alone, which the checks below test from both sides.
    SpectralPtr model = source;
    ASSERT_EQ(Modify(builder, spec, model), std::make_pair(0, std::string()));
    ASSERT_NE(model.Get(), source.Get());
    const auto* result = dynamic_cast<qvTransformedSpectralForwardModel*>(model.Get());
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result->GetSpectralModel().Get(), inner.Get());
    // The transformation is shared between the old and the new model and not copied, so changing
    // its curves later would affect both.
    EXPECT_EQ(result->GetTransform().Get(), transform.Get());
    // Exact equality shows that the source was not adjusted and then restored by calculation.
    EXPECT_EQ(Spectra(*source), sourceSpectra);
    for (const qvStdSpectrum& delta : Neugebauer(inner).GetPrimaryDeltas()) EXPECT_EQ(delta, qvStdSpectrum(1.0));
    EXPECT_GT(MaxDifference(Spectra(*model), sourceSpectra), 1e-3);
    EXPECT_EQ(builder.tviX, std::vector<double>(4, 0.5));
    // The builder keeps the locations as requested and, next to them, as the inner model sees
    // them. The curve on channel 1 maps 0.5 to 0.4, and the channels without a curve keep 0.5.
    EXPECT_EQ(builder.innerTviX, (std::vector<double>{0.5, 0.4, 0.5, 0.5}));
}

}  // namespace qvAdjustableModelBuilderTest
