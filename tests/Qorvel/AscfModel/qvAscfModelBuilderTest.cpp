/*
 * Checks the ASCF model builder at two levels. Tests of single steps fill the builder's public
 * members by hand, call one step and compare the members or the model it changed. Tests of whole
 * builds make a chart from a press model with stated parameters, or read a measured chart, fit it
 * and compare colours or saved text. Helpers at the top make small presses and charts, and those
 * in the middle handle reference data, timing and colour differences. The chart fixture fits one
 * model before its tests run, and they share that result, so a test that needs changes works on a
 * copy.
 */
#include "AscfModel/qvAscfModelBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ModelBuilders/qvPolynomialModelBuilder.h"
#include "ForwardModels/qvTestModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"
#include "qvFograWedge.h"

namespace qvAscfModelBuilderTest {

// The spectrum for channel k depends on k alone, not on n, so Solids(2) equals the first two
// entries of Solids(3). The first argument runs 0.15, 0.35, 0.55, 0.25, 0.45 and repeats from k =
// 5, where 1.3 * k still tells the spectra apart.
std::vector<qvStdSpectrum> Solids(uint32_t n) {
    std::vector<qvStdSpectrum> solids;
    for (uint32_t k = 0; k < n; ++k) solids.push_back(qvTestSpectrum(0.15 + 0.5 * ((k * 7) % 5) / 5.0, 0.12, 1.3 * k));
    return solids;
}

// The paper is a parameter so that a test can pair the usual solids with a default-constructed
// paper spectrum. With the default, presses of different channel counts share their paper and
// their leading solids, which the parameter transfer test relies on.
qvCountedPointer<qvSpectralReflectanceModel> Press(uint32_t n, const qvStdSpectrum& paper = qvTestSpectrum(0.86, 0.02, 0.0)) {
    qvCountedPointer<qvSpectralReflectanceModel> m(new qvSpectralReflectanceModel(qvDeviceSpace(n)));
    m->SetPrimarySpectra(paper, Solids(n));
    return m;
}

// Makes a new model and a new reflectance model on each call, so a test can change its model
// without affecting another.
qvCountedPointer<qvAscfModel> Model(uint32_t n) {
    qvCountedPointer<qvAscfModel> model(new qvAscfModel(n, qvDeviceSpace(n)));
    model->SetSpectralReflectanceModel(Press(n));
    return model;
}

// The length of the list sets the channel count, so zeros must be written out: Coord({0.5, 0}) has
// two channels and Coord({0.5}) has one.
qvDeviceCoord Coord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// A chart of the given device values and Lab values over n generic channels.
qvCountedPointer<qvChartData> Chart(const std::vector<qvDeviceCoord>& coords, const std::vector<qvLabTriple>& labs) {
    // The first row decides the channel count, and at(0) throws std::out_of_range for an empty
    // list. EXPECT is used because an ASSERT macro cannot stand in a function that returns a
    // value.
    qvCountedPointer<qvChartData> chart(new qvChartData());
    EXPECT_TRUE(chart->SetLabData(qvDeviceSpace(coords.at(0).GetNumChannels()), coords, labs));
    return chart;
}

// Stands in for the part of a build that takes over the chart, so that one step can be called
// alone. The model and the training patches are not set here; a test whose step reads them must
// supply them.
void UseChart(qvAscfModelBuilder& builder, const qvCountedPointer<qvChartData>& chart) {
    builder.m_Chart = chart;
    builder.m_NumChartPatches = chart->GetPatchCount();
    builder.m_NumChannels = chart->GetDeviceSpace().GetNumChannels();
}

// Turns a model's saved dictionary into text, so two models can be compared by everything they
// save and not just by their colours at some points.
std::string Text(const qvForwardModel& model) {
    qvDictionary d;
    model.Save(d);
    return DictionaryText(d);
}

TEST(qvAscfModelBuilder, FrameDefaultsSpecAndModelTest) {
    qvAscfModelBuilder b;
    EXPECT_EQ(b.m_MaxNonZeroChannels, 11u);
    EXPECT_EQ(b.m_ProgressStart, 1.0);
    EXPECT_EQ(b.m_ProgressEnd, 100.0);
    EXPECT_TRUE(b.m_UseOverprintCorrections);
    EXPECT_TRUE(b.m_EnableMDHermiteInterpolator);
    EXPECT_TRUE(b.m_UpdateModelWithSpotBase);
    EXPECT_FALSE(b.m_Discontinuous || b.m_FitLightnessOnly || b.m_EqualTintTrainingOnly || b.m_EnoughTints);
    EXPECT_TRUE(b.m_Model.IsEmpty() && b.m_ResultModel.IsEmpty() && b.m_Chart.IsEmpty());
    EXPECT_EQ(b.m_NumChannels + b.m_NumCombinations + b.m_CurrentChannel + b.m_ObjectiveMode, 0u);
    EXPECT_EQ(b.m_SelectMin.GetNumChannels(), 0u);
    EXPECT_EQ(b.m_LabConvert.GetReferenceWhite().y, qvCIELabConvert().GetReferenceWhite().y);

    // Switched on, the lists must pair up; switched off, they are left alone.
    bool on = true;
    // EXPECT_THROW looks at the exception's type and not at its message. The inner handler
    // therefore checks the message and throws again; without that second throw the macro would
    // report that nothing was thrown.
    EXPECT_THROW(
        {
            try {
                b.SetDiscontinuousSpec(on, {0.01, 0.02}, {0.03});
            } catch (const qvArgumentInvalidException& e) {
                EXPECT_EQ(e.GetMessage(), "Mismatch in discontinuous spec");
                throw;
            }
        },
        qvArgumentInvalidException);
    // The refused call must have stored nothing: one given min dot too many may not leave half a
    // spec behind.
    EXPECT_TRUE(b.m_MinDots.empty());
    b.SetDiscontinuousSpec(on, {0.01, 0.02}, {0.03, 0.04});
    EXPECT_EQ(b.m_MinDotBumps, (std::vector<double>{0.03, 0.04}));
    bool off = false;
    // One min dot against no bumps would be a mismatch if switched on. Here it is accepted, the
    // flag goes off and the lists of the earlier call stay as they were.
    b.SetDiscontinuousSpec(off, {0.5}, {});
    EXPECT_FALSE(b.m_Discontinuous);
    EXPECT_EQ(b.m_MinDots, (std::vector<double>{0.01, 0.02}));

    const qvCountedPointer<qvForwardModel> empty;
    // Addresses are compared, not contents: for an empty pointer the function must hand back a
    // reference to its own argument.
    EXPECT_EQ(&qvAscfModelBuilder::GetAscfModel(empty), &empty);
    // Declared with the base model's pointer type on purpose. A pointer to qvAscfModel would have
    // to be converted into a temporary for the call, and the address could then not match.
    const qvCountedPointer<qvForwardModel> ascf = Model(2);
    EXPECT_EQ(&qvAscfModelBuilder::GetAscfModel(ascf), &ascf);
    const qvCountedPointer<qvForwardModel> other(new qvTestModel(std::vector<qvColorant>{qvColorantCyan}));
    EXPECT_TRUE(qvAscfModelBuilder::GetAscfModel(other).IsEmpty());
}

// Paper and single-solid readings far from the rounded average are left out
// of the average; when every reading is, the mean of all of them counts.
TEST(qvAscfModelBuilder, AveragesLeaveOutStrayPaperReadings) {
    // The readings bracket the cut-off. For 95, 94 and 80 the mean is 89.67 and the distances are
    // 5.33, 4.33 and 9.67, so only 80 goes. For 95 and 80 both lie 7.5 away and both would go,
    // which brings in the mean of all of them.
    struct Case {
        std::vector<double> readings;
        std::vector<double> kept;
    };
    const Case cases[] = {
        {{95.0, 80.0}, {95.0, 80.0}},  // both 7.5 from 87.5: every reading left out
        {{95.0, 94.0, 80.0}, {95.0, 94.0}},
        {{95.0}, {95.0}},
    };
    for (const Case& c : cases) {
        std::vector<qvDeviceCoord> coords;
        std::vector<qvLabTriple> labs;
        for (double l : c.readings) {
            coords.push_back(Coord({0, 0}));
            labs.push_back({l, 1.0, -2.0});
        }
        // A tint beside the paper rows: it must not enter the paper's average, since the lookup
        // goes by device value.
        coords.push_back(Coord({0.5, 0}));
        labs.push_back({60.0, 3.0, 4.0});
        qvAscfModelBuilder b;
        UseChart(b, Chart(coords, labs));
        qvCIELabConvert convert;
        double y = 0.0;
        // The kept readings are averaged as Y and not as L. The two differ because L follows a
        // cube root of Y: the mean of several L values is not the L of their mean light.
        for (double l : c.kept) y += convert.LabtoXYZ({l, 1.0, -2.0}).y / c.kept.size();
        const qvLabTriple mean = b.GetAverageMeasuredLab(Coord({0, 0}));
        // L depends on Y alone, so X and Z can be given as 0 when the expected lightness is worked
        // out.
        EXPECT_NEAR(mean.L, convert.ConvertXYZtoLab(qvXYZ(0, y, 0)).L, 1e-6) << c.readings.size();
        double rounded = 0.0;
        // This one is the plain mean of L over every reading, strays included. The match to 1e-9
        // means the result itself is not rounded: 95, 94 and 80 must give 89.666..., not 90.
        for (double l : c.readings) rounded += l / c.readings.size();
        EXPECT_NEAR(b.GetRoundedAverageLab(Coord({0, 0})).L, rounded, 1e-9);
    }
    // No match gives zero; tints are never left out.
    qvAscfModelBuilder b;
    UseChart(b, Chart({Coord({0.5, 0}), Coord({0.5, 0})}, {{60, 0, 0}, {40, 0, 0}}));
    EXPECT_EQ(b.GetAverageMeasuredLab(Coord({0.2, 0})).L, 0.0);
    // The readings 60 and 40 each lie 10 from their mean, further than the paper reading that was
    // dropped above. A result over 40 shows that the 60 still counts for a tint.
    EXPECT_GT(b.GetAverageMeasuredLab(Coord({0.5, 0})).L, 40.0);
}

TEST(qvAscfModelBuilder, SelectionModes) {
    // Each case gives a mode, the builder members that the mode may read, and patches that must be
    // taken or refused. In the masks bit k stands for channel k, counted from 0.
    struct Case {
        const char* name;
        uint32_t mode;
        uint32_t combination, channel, tintMask, limit;
        std::vector<qvDeviceCoord> taken, refused;
    };
    // Refused patches mostly differ from a taken one in a single respect. For "tint on solids" the
    // mask 0b0101 asks for channels 0 and 2 at full and channel 1 as the tint: {1, 0.5, 1, 0}
    // passes, while a tint of 0.9, a solid of 0.99 or 0.01 in channel 3 fails. With a limit of 3,
    // channel 3 lies past the limit and may hold just a trace: 0.01 passes and 0.02 does not.
    const std::vector<Case> cases = {
        {"equal tints", 2, 0, 0, 0, 4, {Coord({0.3, 0.3, 0.3, 0}), Coord({1, 0.3, 0, 0.3})},
         {Coord({0.3, 0.3, 0.3, 0.01}), Coord({0.3, 0.4, 0, 0})}},
        {"equal tints below the limit", 2, 0, 0, 0, 3, {Coord({0.3, 0.3, 0.3, 0})}, {Coord({0.3, 0.3, 0.3, 0.3})}},
        {"near neutral", 5, 0, 0, 0, 0, {Coord({0.5, 0.55, 0.45, 0}), Coord({0, 0, 0, 0})},
         {Coord({0.5, 0.62, 0.5, 0}), Coord({0.5, 0, 0.5, 0}), Coord({0.5, 0.5, 0.5, 0.1})}},
        {"tint on solids", 8, 0b0101, 1, 0, 4, {Coord({1, 0.5, 1, 0})},
         {Coord({1, 0.9, 1, 0}), Coord({1, 0.5, 0.99, 0}), Coord({1, 0.5, 1, 0.01})}},
        {"anything below 0.8 on solids", 9, 0b0001, 0, 0, 3, {Coord({1, 0.8, 0.2, 0.01}), Coord({1, 0, 0, 0})},
         {Coord({1, 0.81, 0, 0}), Coord({0.9, 0, 0, 0}), Coord({1, 0, 0, 0.02})}},
        {"mid tones on solids", 10, 0b0001, 0, 0b0010, 4, {Coord({1, 0.2, 0.01, 0}), Coord({1, 0.8, 0, 0})},
         {Coord({1, 0.1, 0, 0}), Coord({1, 0.5, 0.02, 0})}},
        {"mid tones and solids", 11, 0, 0, 0, 4, {Coord({1, 0.5, 0, 0}), Coord({1, 1, 1, 0})},
         {Coord({1, 0.3, 0, 0}), Coord({0, 0, 0, 1}), Coord({0.8, 0, 0, 0})}},
        {"overprint ramp", 14, 0b0001, 1, 0b0010, 4, {Coord({0.21, 0.2, 0, 0}), Coord({1, 0.8, 0, 0})},
         {Coord({0.2, 0.5, 0, 0}), Coord({1, 0.5, 0.001, 0}), Coord({1, 0.81, 0, 0})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvAscfModelBuilder b;
        b.m_NumChannels = 4;
        b.m_CurrentCombination = c.combination;
        b.m_CurrentChannel = c.channel;
        b.m_TintChannelMask = c.tintMask;
        b.m_SelectChannelLimit = c.limit;
        // Refused patches go in first, and each patch gets 50 plus its position as lightness. The
        // Lab value thus names its patch: after two refused ones the first taken patch carries L =
        // 52. This catches a selection that copies patches and Lab values from different
        // positions.
        for (const auto* list : {&c.refused, &c.taken}) {
            for (const qvDeviceCoord& d : *list) {
                b.m_TrainingPatches.push_back(d);
                b.m_TrainingLabs.push_back({50.0 + b.m_TrainingLabs.size(), 0, 0});
            }
        }
        // A leftover entry that a selection with clearing must remove. If it stayed, the sizes
        // checked below would be one too large.
        b.m_SelectedPatches.push_back(Coord({9, 9, 9, 9}));
        b.m_SelectedLabs.push_back({});
        b.SelectTrainingPatches(true, c.mode);
        ASSERT_EQ(b.m_SelectedPatches.size(), c.taken.size());
        ASSERT_EQ(b.m_SelectedLabs.size(), c.taken.size());
        for (size_t i = 0; i < c.taken.size(); ++i) {
            EXPECT_TRUE(b.m_SelectedPatches[i] == c.taken[i]) << i;
            EXPECT_EQ(b.m_SelectedLabs[i].L, 50.0 + c.refused.size() + i);
        }
        // Without clearing the selection grows.
        b.SelectTrainingPatches(false, c.mode);
        EXPECT_EQ(b.m_SelectedPatches.size(), 2 * c.taken.size());
    }
}

TEST(qvAscfModelBuilder, RangeAndNodeSelections) {
    qvAscfModelBuilder b;
    b.m_NumChannels = 3;
    // Four of these patches have ink in channel 2 alone or none at all; {0.1, 0, 0.3} and {0, 0.2,
    // 0} put ink into the other two channels.
    const std::vector<qvDeviceCoord> patches = {Coord({0, 0, 0}), Coord({0, 0, 0.3}), Coord({0.1, 0, 0.3}),
                                                Coord({0, 0, 1}),  Coord({0, 0.2, 0}), Coord({0, 0, 0.7})};
    b.m_TrainingPatches = patches;
    b.m_TrainingLabs.resize(patches.size());
    b.m_SelectMin = qvDeviceCoord(3);
    // With a maximum of 0 for channels 0 and 1, any ink there takes a patch out of the range.
    b.m_SelectMax = Coord({0, 0, 1});
    // The low end 2 lies above the high end -2, so no value falls between them and nothing is
    // excluded.
    b.m_SelectExcludeLow = Coord({2, 2, 2});
    b.m_SelectExcludeHigh = Coord({-2, -2, -2});
    b.SelectTrainingPatches(true, 6);
    ASSERT_EQ(b.m_SelectedPatches.size(), 4u);
    // The selection keeps the training order, so the last patch of the list that fits, {0, 0,
    // 0.7}, comes fourth.
    EXPECT_TRUE(b.m_SelectedPatches[3] == Coord({0, 0, 0.7}));
    // An excluded interval drops the values strictly inside it.
    b.m_SelectExcludeLow = Coord({2, 2, 0.3});
    b.m_SelectExcludeHigh = Coord({-2, -2, 1.0});
    // The open interval from 0.3 to 1.0 in channel 2 removes 0.7, while 0.3 and 1.0 themselves
    // stay: three of the four are left.
    b.SelectTrainingPatches(true, 0);
    EXPECT_EQ(b.m_SelectedPatches.size(), 3u);
    // At most m_MaxNonZeroChannels inked channels.
    b.m_SelectMax = Coord({1, 1, 1});
    b.m_SelectExcludeLow = Coord({2, 2, 2});
    b.m_MaxNonZeroChannels = 1;
    b.SelectTrainingPatches(true, 17);
    // The range now admits all six patches, and the limit of one inked channel removes {0.1, 0,
    // 0.3}. The paper, with no ink, passes.
    EXPECT_EQ(b.m_SelectedPatches.size(), 5u);

    // The lower neighbourhood of the node (0.5, 1) of a three-knot grid.
    qvAscfModelBuilder g;
    g.m_Model = Model(2);
    g.m_Model->SetMDDotGainInterp(3, 0);
    ASSERT_EQ(qvAscfModelBuilder::GetMDDotGainInterpKnots(*g.m_Model, 0), (std::vector<double>{0, 0.5, 1}));
    g.m_GridIndices = qvCountedPointer<qvGridIndices>(new qvGridIndices(2));
    g.m_GridIndices->SetAllChannelsGridSpec({0, 0.5, 1});
    // The node is named by its knot indices: 1 is the knot 0.5 and 2 is the knot 1.0.
    g.m_CurrentGridPoint = static_cast<uint32_t>(g.m_GridIndices->GetElementIndex({1, 2}));
    g.m_TrainingPatches = {Coord({0.6, 1}), Coord({0.2, 1}), Coord({0.05, 1}), Coord({0.5, 1}), Coord({0.3, 0.9})};
    g.m_TrainingLabs.resize(5);
    // Taken are 0.2, which is 0.3 below the node, and the node itself. Refused are 0.6, which lies
    // above it, 0.05, which is 0.45 below it, and {0.3, 0.9}, whose second channel is not at the
    // node's 1.
    g.SelectTrainingPatches(true, 12);
    ASSERT_EQ(g.m_SelectedPatches.size(), 2u);
    EXPECT_TRUE(g.m_SelectedPatches[0] == Coord({0.2, 1}));
    EXPECT_TRUE(g.m_SelectedPatches[1] == Coord({0.5, 1}));
    // Five knots narrow the neighbourhood to 0.19.
    g.m_Model->SetMDDotGainInterp(0, 0);
    // Asking for 0 knots gives a grid of five. Their positions are read back and not assumed, and
    // the index grid must be set to the same knots or the node index would point elsewhere.
    const std::vector<double> five = qvAscfModelBuilder::GetMDDotGainInterpKnots(*g.m_Model, 0);
    ASSERT_EQ(five.size(), 5u);
    g.m_GridIndices->SetAllChannelsGridSpec(five);
    g.m_CurrentGridPoint = static_cast<uint32_t>(g.m_GridIndices->GetElementIndex({2, 4}));
    const double k = five[2];
    // Offsets from the middle knot on both sides of the limit: 0.18 below is inside, 0.2 below is
    // outside, and 0.01 above is refused because just the lower side counts.
    g.m_TrainingPatches = {Coord({k - 0.18, 1}), Coord({k - 0.2, 1}), Coord({k + 0.01, 1}), Coord({k, 1})};
    g.m_TrainingLabs.resize(4);
    g.SelectTrainingPatches(true, 12);
    ASSERT_EQ(g.m_SelectedPatches.size(), 2u);
    EXPECT_TRUE(g.m_SelectedPatches[0] == Coord({k - 0.18, 1}));
}

// The min dot is sampled in place of the last grid point below it; the
// curves have the model's own channel count.
TEST(qvAscfModelBuilder, ChannelCurveTransformationHoldsTheMinDot) {
    qvAscfModelBuilder b;
    b.m_Model = Model(3);
    // Disagrees with the three-channel model on purpose. If the curve count came from the builder
    // and not from the model, there would be seven curves.
    b.m_NumChannels = 7;
    qvAscfModel& model = *b.m_Model;
    // Just under level 12 of 255. On the sampling grid of 4080 steps this is 192 - 0.408 =
    // 191.592, so it falls between grid points 191 and 192.
    const double m = 12.0 / 255.0 - 0.0001;
    model.SetMinDot(m, 2);
    model.SetMinDotBump(12.0 / 255.0, 2);
    model.SetMinDot(0.0, 1);
    model.SetDotGain(0.15, 1);
    model.InitializeLinearDeviceCoordSpace(true);
    b.BuildChannelCurveTransformation();
    EXPECT_TRUE(model.GetLinearSpaceInitialized());
    const auto* t = dynamic_cast<const qvCurveDeviceCoordTransformation*>(b.m_ChannelCurveTransformation.Get());
    ASSERT_NE(t, nullptr);
    // The curves are counted from 0 and the model's separations from 1: the min dot set for
    // separation 2 appears in curve 1.
    ASSERT_EQ(t->m_vcpCurve.size(), 3u);
    model.SetLinearSpaceInitialized(false);
    const auto map = [&](uint32_t c, double v) {
        qvDeviceCoord d(3);
        d[c] = v;
        return model.ToLinearDeviceCoord(d)[c];
    };
    // Pins the number that the samples below depend on: grid point 191 is the last one under the
    // min dot. With another min dot or grid the choice of points would have to change.
    ASSERT_EQ(std::floor(m * 4080), 191.0);
    // The curves keep the mapping (they are reshaped from the min dot up)
    // and give 0 below the min dot.
    const qvCurve& second = *t->m_vcpCurve[1];
    // Exact equality: the curve must start at the min dot itself and not at the nearest grid
    // point, which would shift the jump by up to one step.
    EXPECT_EQ(second.x1, m);
    EXPECT_EQ(second.Evaluate(m - 1e-6), 0.0);
    EXPECT_NEAR(second.Evaluate(m), map(1, m), 1e-4);
    for (uint32_t i : {193u, 400u, 2000u, 4080u}) EXPECT_NEAR(second.Evaluate(i / 4080.0), map(1, i / 4080.0), 1e-4) << i;
    // A separation with a min dot of 0 keeps its whole range, so low grid points, 191 among them,
    // still follow the model's mapping.
    for (uint32_t i : {0u, 1u, 191u, 3000u}) {
        EXPECT_NEAR(t->m_vcpCurve[0]->Evaluate(i / 4080.0), map(0, i / 4080.0), 1e-4) << i;
    }
    EXPECT_EQ(t->m_vcpCurve[0]->x1, 0.0);
}

TEST(qvAscfModelBuilder, LoadModelTakesAscfAndWrappedModels) {
    qvCountedPointer<qvAscfModel> source = Model(3);
    source->SetMinDot(0.03, 2);
    source->SetMinDotBump(0.05, 2);
    source->SetDotGain(0.12, 3);
    source->InitializeLinearDeviceCoordSpace(true);
    qvDictionary saved;
    source->Save(saved);
    // Either version number must load. The saved dictionary is written anew for each round and its
    // version replaced before loading.
    for (uint32_t version : {0u, 7u}) {
        qvDictionary d;
        source->Save(d);
        ASSERT_EQ(d.AddUInt32("version", version), 0);
        qvAscfModelBuilder b;
        // Set against its default so that the check below can tell that loading switches it on
        // again.
        b.m_UseOverprintCorrections = false;
        const qvCountedPointer<qvForwardModel> loaded = b.LoadModel(d);
        ASSERT_FALSE(loaded.IsEmpty());
        EXPECT_EQ(loaded.Get(), b.m_ResultModel.Get());
        // The result and the working model must be one object, not two copies, or later changes to
        // the model would not reach the result.
        EXPECT_EQ(loaded.Get(), static_cast<qvForwardModel*>(b.m_Model.Get()));
        EXPECT_EQ(b.m_NumChannels, 3u);
        EXPECT_EQ(b.m_MaxNonZeroChannels, 3u);
        // Lists kept per separation have an extra entry 0 ahead of separations 1 to 3, hence four
        // entries for three channels.
        EXPECT_EQ(b.m_EnabledChannels, std::vector<bool>(4, true));
        ASSERT_EQ(b.m_MinDots.size(), 4u);
        for (uint32_t s = 0; s <= 3; ++s) {
            EXPECT_EQ(b.m_MinDots[s], b.m_Model->GetMinDot(s));
            EXPECT_EQ(b.m_MinDotBumps[s], b.m_Model->GetMinDotBump(s));
        }
        EXPECT_NEAR(b.m_MinDots[2], 0.03, 1e-6);
        EXPECT_TRUE(b.m_Discontinuous);
        EXPECT_TRUE(b.m_UseOverprintCorrections);
        EXPECT_TRUE(Text(*loaded) == Text(*qvCountedPointer<qvForwardModel>(new qvAscfModel(saved))));
    }
    // Another id, or no version: nothing, and no exception.
    {
        qvDictionary noVersion;
        source->Save(noVersion);
        noVersion.RemoveItem("version");
        qvDictionary other;
        source->Save(other);
        ASSERT_EQ(other.AddUInt32("id", 0x666D636Cu), 0);
        for (const qvDictionary* d : {&noVersion, &other}) {
            qvAscfModelBuilder b;
            b.m_UseOverprintCorrections = false;
            EXPECT_TRUE(b.LoadModel(*d).IsEmpty());
            EXPECT_TRUE(b.m_Model.IsEmpty());
            // The two refusals differ in what they leave behind. Without a version the flag stays
            // off; with a version and a foreign id it is already on, so the flag is set after the
            // version is read and before the id is judged.
            EXPECT_EQ(b.m_UseOverprintCorrections, d == &other);
        }
    }
    // Inside a transformed model saved with the linear channel space on, the
    // copy comes back with it off and its bump recomputed.
    {
        qvAscfModelBuilder maker;
        // A copy, because the switch set below would otherwise change the source model.
        maker.m_Model = qvCountedPointer<qvAscfModel>(new qvAscfModel(*source));
        // The curves are built while the linear channel space is still off, and it is switched on
        // afterwards. From then on the wrapping applies the curves ahead of the model.
        maker.BuildChannelCurveTransformation();
        maker.m_Model->SetUseLinearChannelSpace(true);
        EXPECT_FALSE(maker.m_Model->IsMinDotBumpActive());
        const qvTransformedForwardModel wrapped(maker.m_ChannelCurveTransformation, maker.m_Model);
        qvDictionary d;
        wrapped.Save(d);
        qvAscfModelBuilder b;
        const qvCountedPointer<qvForwardModel> loaded = b.LoadModel(d);
        ASSERT_NE(dynamic_cast<qvTransformedForwardModel*>(loaded.Get()), nullptr);
        ASSERT_FALSE(b.m_Model.IsEmpty());
        EXPECT_FALSE(b.m_Model->GetUseLinearChannelSpace());
        EXPECT_TRUE(b.m_Model->IsMinDotBumpActive());
        // For a wrapped model the loader leaves the channel count and min dot lists at their
        // defaults, unlike for a bare ASCF model above.
        EXPECT_EQ(b.m_NumChannels, 0u);
        EXPECT_TRUE(b.m_MinDots.empty());
        // The wrapped model must still save as it did, although the builder's model had its switch
        // turned off. That holds only if the builder works on a copy.
        EXPECT_TRUE(Text(*loaded) == Text(wrapped));
    }
    // A transformed model around another kind of model.
    {
        const qvCountedPointer<qvForwardModel> inner(
            new qvTestModel(std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta}));
        std::vector<qvCountedPointer<qvCurve>> curves;
        for (int c = 0; c < 2; ++c) {
            // One curve for each of the two colorants, as the transformation is made for the inner
            // model's device space.
            curves.push_back(qvCountedPointer<qvCurve>(
                new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1)));
        }
        const qvCountedPointer<qvDeviceCoordTransformation> identity(
            new qvCurveDeviceCoordTransformation(inner->m_DeviceSpace, curves));
        qvDictionary d;
        qvTransformedForwardModel(identity, inner).Save(d);
        qvAscfModelBuilder b;
        // A bare model of another kind gives an empty pointer, but here the wrapping is recognised
        // and there is no ASCF model inside it, which ends in an exception. Callers must expect
        // both outcomes.
        EXPECT_THROW(b.LoadModel(d), qvNullPointerException);
    }
}

TEST(qvAscfModelBuilder, ChartChecks) {
    qvAscfModelBuilder b;
    // Equal tints, at most 500 % in all.
    const std::vector<qvDeviceCoord> patches = {Coord({0.3, 0.3, 0.3, 0.3, 0.3}), Coord({0.3, 0.4, 0, 0, 0}),
                                                Coord({1, 1, 1, 1, 1}), Coord({1, 0.5, 0, 0.5, 0})};
    const std::vector<qvLabTriple> labs(4, qvLabTriple{50, 0, 0});
    std::vector<qvDeviceCoord> train, rest;
    std::vector<qvLabTriple> trainLabs, restLabs;
    ASSERT_TRUE(b.SplitEqualTintPatches(patches, labs, train, trainLabs, rest, restLabs));
    ASSERT_EQ(train.size(), 3u);
    EXPECT_TRUE(train[1] == patches[2]);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_TRUE(rest[0] == patches[1]);
    EXPECT_EQ(restLabs.size(), 1u);
    // One Lab value for four patches: lists of different lengths are refused by the return value,
    // not by an exception.
    EXPECT_FALSE(b.SplitEqualTintPatches(patches, {labs[0]}, train, trainLabs, rest, restLabs));

    b.m_NumChannels = 3;
    // Two to the power of the channel count: each combination is a mask with one bit per channel.
    b.m_NumCombinations = 8;
    b.m_EnabledChannels.assign(4, true);
    EXPECT_FALSE(b.FindSolidCombinations({Coord({0, 0, 0}), Coord({1, 1, 0}), Coord({1, 0.5, 0})}));
    EXPECT_TRUE(b.m_HasSolidOverprints);
    // Entry m stands for the mask m. {1, 1, 0} marks 3, and {1, 0.5, 0} marks 1, because a channel
    // below full sets no bit. The result is false as long as one of the eight is not found.
    EXPECT_EQ(b.m_SolidCombinations, (std::vector<bool>{true, true, false, true, false, false, false, false}));
    std::vector<qvDeviceCoord> all;
    // Walks through all corners of the cube: m = 5 gives {1, 0, 1}.
    for (uint32_t m = 0; m < 8; ++m) all.push_back(Coord({double(m & 1), double((m >> 1) & 1), double(m >> 2)}));
    EXPECT_TRUE(b.FindSolidCombinations(all));

    // Tint coverage: six single tints of each channel are enough, five are
    // not unless more than five patches tint the first three channels.
    struct Case {
        uint32_t singles, triples;
        bool result, enough, three;
    };
    // The return value asks for less than the flag: with five single tints per channel it is true
    // while `enough` is false. One single tint per channel plus six three-channel tints sets all
    // three, and a lone three-channel tint without single ones makes the result false.
    for (const Case& c : {Case{6, 0, true, true, false}, Case{5, 0, true, false, false},
                          Case{1, 6, true, true, true}, Case{0, 1, false, false, true}}) {
        std::vector<qvDeviceCoord> p;
        for (uint32_t k = 0; k < 3; ++k) {
            for (uint32_t i = 1; i <= c.singles; ++i) {
                qvDeviceCoord d(3);
                d[k] = i / 10.0;
                p.push_back(d);
            }
        }
        for (uint32_t i = 0; i < c.triples; ++i) p.push_back(Coord({0.2, 0.3, 0.1 + 0.1 * i}));
        bool enough = false, three = false;
        EXPECT_EQ(b.CheckTintCoverage(p, enough, three), c.result) << c.singles << " " << c.triples;
        EXPECT_EQ(enough, c.enough) << c.singles << " " << c.triples;
        EXPECT_EQ(three, c.three) << c.singles << " " << c.triples;
    }
    // A disabled channel is not asked for.
    std::vector<qvDeviceCoord> twoOnly;
    for (uint32_t i = 1; i <= 6; ++i) {
        twoOnly.push_back(Coord({i / 10.0, 0, 0}));
        twoOnly.push_back(Coord({0, i / 10.0, 0}));
    }
    bool enough = false, three = false;
    EXPECT_FALSE(b.CheckTintCoverage(twoOnly, enough, three));
    // Entry 3 is the third channel, since entry 0 comes before the channels. That channel has no
    // tints here, so the same patches now suffice.
    b.m_EnabledChannels[3] = false;
    EXPECT_TRUE(b.CheckTintCoverage(twoOnly, enough, three));
    EXPECT_TRUE(enough);
}

// A smooth start gives the min dot 1/255; a first printed level that jumps
// more than 3 per level sets it there and marks the process discontinuous.
TEST(qvAscfModelBuilder, DetectMinDots) {
    std::vector<qvDeviceCoord> coords = {Coord({0, 0})};
    std::vector<qvLabTriple> labs = {{95, 0, 0}};
    // Device values are whole levels of 255, so a detected min dot can be stated as a level.
    for (uint32_t j = 1; j <= 19; ++j) {
        coords.push_back(Coord({j / 255.0, 0}));
        labs.push_back({95.0 - 0.5 * j, 0, -0.2 * j});
        // The second ink prints nothing below level 12 and starts there at L = 79, while the first
        // ink has 89 at the same level. Against the paper's 95 that is a drop of 16 in place of 6.
        if (j >= 12) {
            coords.push_back(Coord({0, j / 255.0}));
            labs.push_back({85.0 - 0.5 * j, 2, 0});
        }
    }
    qvAscfModelBuilder b;
    UseChart(b, Chart(coords, labs));
    b.m_Model = Model(2);
    b.DetectMinDots();
    EXPECT_TRUE(b.m_Discontinuous);
    // The min dot is set 0.0001 under the detected level and the bump at the level itself, so a
    // device value exactly on the level counts as printed.
    EXPECT_DOUBLE_EQ(b.m_Model->GetMinDot(1), 1.0 / 255 - 0.0001);
    EXPECT_DOUBLE_EQ(b.m_Model->GetMinDotBump(1), 1.0 / 255);
    EXPECT_DOUBLE_EQ(b.m_Model->GetMinDot(2), 12.0 / 255 - 0.0001);
    EXPECT_DOUBLE_EQ(b.m_Model->GetMinDotBump(2), 12.0 / 255);
    // Without the jump, no discontinuity.
    for (size_t i = 0; i < coords.size(); ++i) {
        // Puts the second ink on the same smooth line as the first; multiplying by 255 gives the
        // level back. The levels below 12 are still absent from the chart, so it is the jump and
        // not the gap that makes a process discontinuous.
        if (coords[i][1] > 0) labs[i].L = 95.0 - 0.5 * coords[i][1] * 255;
    }
    UseChart(b, Chart(coords, labs));
    b.DetectMinDots();
    // The same builder is used again, so detection must clear the flag that the first run set.
    EXPECT_FALSE(b.m_Discontinuous);
    EXPECT_DOUBLE_EQ(b.m_Model->GetMinDotBump(2), 1.0 / 255);
}

// Between models with the same paper and solids every separation takes the
// parameters of its own source separation; combinations the source lacks
// and the grid's boundary nodes keep the destination's values.
TEST(qvAscfModelBuilder, TransferModelParameters) {
    qvAscfModelBuilder b;
    const qvCountedPointer<qvAscfModel> source = Model(2);
    source->SetBaseN2Factor(1.7);
    // Separations 1 and 2 get different values throughout, so a mix-up between them would show in
    // the comparison.
    source->SetDotGain(0.11, 1);
    source->SetDotGain(0.27, 2);
    source->SetMinDot(0.02, 2);
    source->SetMinDotBump(0.04, 2);
    source->SetDotGainRGBCorr(1, 2, {0.1, -0.05, 0.02}, 0.45);
    source->SetDotGainRGBCorr(2, 1, {-0.1, 0.05, 0.03}, 0.55);
    source->SetChannelCurves2({0, 0.1, 0.2, 0.4, 0.6, 0.8, 0.9, 1}, {0, 0.12, 0.23, 0.42, 0.62, 0.81, 0.9, 1}, 2);
    // One inner node and one corner node are moved from their places; the first must arrive in the
    // destination and the second must not.
    source->SetMDDotGainInterpKnotValue({2, 4}, {0.55, 0.97});
    source->SetMDDotGainInterpKnotValue({4, 4}, {0.9, 0.9});
    source->SetEnableMDHermiteInterpolator(true);

    // The destination has the source's press and a third separation.
    qvCountedPointer<qvAscfModel> destination(new qvAscfModel(3, qvDeviceSpace(3)));
    // The first two solids and the paper are those of the source's press, so the transferred
    // values can be expected to match to 1e-12.
    destination->SetSpectralReflectanceModel(Press(3));
    // Combination 6 is the mask of channels 1 and 2. The source has no channel 2 and hence nothing
    // to offer for it, so this value must survive.
    destination->SetDotGainRGBCorr(1, 6, {0.2, 0.2, 0.2}, 0.4);
    destination->SetMDDotGainInterpKnotValue({4, 4, 0}, {0.8, 0.8, 0.0});
    ASSERT_TRUE(b.TransferModelParameters(source, destination));
    const qvAscfModel& d = *destination;
    EXPECT_EQ(d.GetBaseN2Factor(), 1.7);
    for (uint32_t s = 1; s <= 2; ++s) {
        EXPECT_NEAR(d.GetDotGain(s), source->GetDotGain(s), 1e-12) << s;
        EXPECT_NEAR(d.GetMinDot(s), source->GetMinDot(s), 1e-12) << s;
        EXPECT_NEAR(d.GetMinDotBump(s), source->GetMinDotBump(s), 1e-12) << s;
        std::vector<double> inS, outS, inD, outD;
        source->GetChannelCurveValues(inS, outS, s);
        d.GetChannelCurveValues(inD, outD, s);
        ASSERT_EQ(outD.size(), outS.size());
        for (size_t i = 0; i < outS.size(); ++i) EXPECT_NEAR(outD[i], outS[i], 1e-12) << s << " " << i;
        // The masks 0 to 3 cover every combination of the source's two channels.
        for (uint32_t p = 0; p < 4; ++p) {
            EXPECT_NEAR(d.GetDotGainRGBCorrCenter(s, p), source->GetDotGainRGBCorrCenter(s, p), 1e-12) << s << " " << p;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(d.GetDotGainRGBCorr(s, p)[k], source->GetDotGainRGBCorr(s, p)[k], 1e-12);
            }
        }
    }
    EXPECT_EQ(d.GetDotGainRGBCorrCenter(1, 6), 0.4);
    EXPECT_EQ(d.GetDotGainRGBCorr(1, 6)[0], 0.2);
    EXPECT_TRUE(d.GetEnableMDHermiteInterpolator());
    std::vector<double> v(3);
    destination->GetMDDotGainInterpKnotValue({2, 4, 1}, v);
    // The first two coordinates come from the source's node {2, 4}. The third belongs to a channel
    // the source lacks and stays at its own knot.
    EXPECT_EQ(v, (std::vector<double>{0.55, 0.97, qvAscfModelBuilder::GetMDDotGainInterpKnots(d, 2)[1]}));
    destination->GetMDDotGainInterpKnotValue({4, 4, 0}, v);
    // Node {4, 4, 0} lies on the grid's boundary, so the source's 0.9 and 0.9 for {4, 4} may not
    // replace it.
    EXPECT_EQ(v, (std::vector<double>{0.8, 0.8, 0.0}));

    // A destination paper without reflectance in some component.
    qvCountedPointer<qvAscfModel> dark = Model(2);
    // Swaps just the paper and keeps the solids; a paper of zero reflectance would be a divisor in
    // the transfer.
    dark->ReplaceSpectralReflectanceModel(Press(2, qvStdSpectrum()));
    EXPECT_THROW(b.TransferModelParameters(source, dark), qvDivideByZeroException);
    // A source with more channels than the destination is refused, while the reverse case above is
    // allowed.
    EXPECT_THROW(b.TransferModelParameters(Model(3), Model(2)), qvArgumentInvalidException);
}

// On a colorimetric chart the tint spectra mix paper and solid by the
// tints' colorimetric strength after a leading paper entry; on a spectral
// chart the measured spectra pass unchanged.
TEST(qvAscfModelBuilder, UpdateSeparationSpectra) {
    qvAscfModelBuilder b;
    b.m_Model = Model(2);
    qvAscfModel& model = *b.m_Model;
    b.m_NumChannels = 2;
    // The level 0.25 occurs twice to see that repeated tints give a single node.
    for (double v : {0.0, 0.1, 0.25, 0.25, 0.4, 0.55, 0.7, 0.85, 1.0}) {
        b.m_TrainingPatches.push_back(Coord({0, v}));
        b.m_TrainingLabs.push_back({});
    }
    // Ink in both channels: this patch belongs to no single separation and may not add a node at
    // 0.3.
    b.m_TrainingPatches.push_back(Coord({0.3, 0.3}));
    b.m_TrainingLabs.push_back({});
    // The separation is counted from 0 here, unlike for dot gains and min dots: 1 is the channel
    // that carries the ramp, and with two channels 2 is already out of range.
    ASSERT_TRUE(b.UpdateSeparationSpectra(1));
    std::vector<double> nodes;
    std::vector<qvStdSpectrum> spectra;
    model.GetSpectralChannelInterpolator(nodes, spectra, 1);
    // The paper appears once at 0 although the training patches also hold a row with 0.
    EXPECT_EQ(nodes, (std::vector<double>{0, 0.1, 0.25, 0.4, 0.55, 0.7, 0.85, 1.0}));
    const qvStdSpectrum paper = model.GetSpectralReflectanceModel()->ComputeSpectrum(Coord({0, 0}));
    const qvStdSpectrum solid = model.GetSpectralReflectanceModel()->ComputeSpectrum(Coord({0, 1}));
    for (uint32_t j = 0; j < 36; ++j) {
        EXPECT_NEAR(spectra[0][j], paper[j], 1e-12);
        EXPECT_NEAR(spectra.back()[j], solid[j], 1e-9);
    }
    // The middle tints lie between paper and solid, darker as they rise.
    for (size_t i = 1; i + 1 < spectra.size(); ++i) EXPECT_LT(spectra[i][18], spectra[i - 1][18] + 1e-12) << i;
    EXPECT_THROW(b.UpdateSeparationSpectra(2), qvArgumentOutOfRangeException);
}

// ---------------------------------------------------------------------------
// Fits of whole charts. The full FOGRA39L figures run with QV_ASCF_FIT_FULL=1; a
// smaller chart of the same rows runs always.

const char* const kFogra = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kTR002 = "/usr/share/color/icc/TR002.ti3";

// The variable's presence counts and not its value, so setting it to 0 also selects the full run.
bool Full() { return std::getenv("QV_ASCF_FIT_FULL") != nullptr; }

// Processor time of the whole process, not of one thread: time spent in builds that run side by
// side is added up.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Rounds each channel to thousandths, so values from two files that differ in their last digits
// still get the same key. {0.5, 1} becomes "500,1000,"; the commas keep neighbouring numbers
// apart.
std::string Key(const qvDeviceCoord& d) {
    std::string key;
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) key += std::to_string(std::lround(d[c] * 1000)) + ",";
    return key;
}

// FOGRA39L's rows; the hold-out: rows whose CMYK occurs once and is not in
// TR002's set, every fourth from the first, the first 162.
struct FograData {
    // Stays empty when either reference file is absent, and the fixture takes that as its sign to
    // skip.
    qvCountedPointer<qvChartData> chart;
    std::vector<qvDeviceCoord> rows;
    // Runs parallel to the rows: true where a row is held out.
    std::vector<bool> held;
};

const FograData& Fogra() {
    // The files are read on the first call and kept for the process. A function-local static is
    // initialised once even if threads call at the same time.
    static const FograData data = [] {
        FograData f;
        if (!std::filesystem::exists(kFogra) || !std::filesystem::exists(kTR002)) return f;
        qvCGATSReader reader;
        f.chart = reader.ReadChartData(qvPath(kFogra));
        const qvCountedPointer<qvChartData> tr002 = reader.ReadChartData(qvPath(kTR002));
        std::set<std::string> inTR002;
        for (const qvDeviceCoord& d : tr002->GetDeviceCoords()) inTR002.insert(Key(d));
        std::map<std::string, int> counts;
        f.rows = f.chart->GetDeviceCoords();
        // All rows must be counted before the next loop asks whether one is unique.
        for (const qvDeviceCoord& d : f.rows) ++counts[Key(d)];
        int candidate = 0, held = 0;
        for (const qvDeviceCoord& d : f.rows) {
            const bool eligible = counts[Key(d)] == 1 && inTR002.count(Key(d)) == 0;
            // The order of the terms matters: the candidate number moves on for eligible rows
            // alone, as && stops at the first false term. Held are candidates 0, 4, 8 and so on,
            // which puts the 162nd at number 644.
            const bool hold = eligible && candidate++ % 4 == 0 && held < 162;
            held += hold ? 1 : 0;
            f.held.push_back(hold);
        }
        return f;
    }();
    return data;
}

// The small chart: the paper, solids, overprints of solids and one-channel
// ramps of FOGRA39L, and every `step`-th of its other rows.
std::vector<qvDeviceCoord> SmallRows(const std::vector<qvDeviceCoord>& rows, size_t step) {
    std::vector<qvDeviceCoord> small;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Key rows are kept whatever their position, and the original order is preserved.
        if (qvTestFograKeyRow(rows[i]) || i % step == 0) small.push_back(rows[i]);
    }
    return small;
}

// The known press: the test press's paper and ink spectra, N2 1.8, stated
// dot gains and channel curves, neutral overprint corrections.
qvCountedPointer<qvAscfModel> KnownModel() {
    // Built once, and each call returns a pointer to the same model. Tests compare fits against
    // it, so none may change it.
    static const qvCountedPointer<qvAscfModel> known = [] {
        qvTestModel press({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
        qvStdSpectrum paper;
        // A device value with no ink gives the paper spectrum; the loop below reads each solid
        // with one channel at 1.
        press.EvaluateSpectrum(qvDeviceCoord(4), paper);
        std::vector<qvStdSpectrum> solids(4);
        for (uint32_t k = 0; k < 4; ++k) {
            qvDeviceCoord d(4);
            d[k] = 1.0;
            press.EvaluateSpectrum(d, solids[k]);
        }
        qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(qvDeviceSpace::CMYKSpace));
        srm->SetPrimarySpectra(paper, solids);
        qvCountedPointer<qvAscfModel> m(new qvAscfModel(4, qvDeviceSpace::CMYKSpace));
        m->SetBaseN2Factor(1.8);
        m->SetSpectralReflectanceModel(srm);
        const double gains[4] = {0.14, 0.17, 0.12, 0.2};
        for (uint32_t s = 1; s <= 4; ++s) m->SetDotGain(gains[s - 1], s);
        std::vector<double> in, out;
        m->GetChannelCurveValues(in, out, 2);
        // The two end nodes keep their values. In between the curve rises by at most 0.03, so 0.5
        // becomes about 0.53, and the cap of 0.99 keeps inner nodes below the end at 1.
        for (size_t i = 1; i + 1 < out.size(); ++i) out[i] = std::min(0.99, in[i] + 0.03 * std::sin(3.1 * in[i]));
        m->SetChannelCurves2(in, out, 2);
        m->GetChannelCurveValues(in, out, 4);
        // The black curve bends the other way, 0.5 becoming about 0.48, with a floor of 0 for the
        // lowest nodes.
        for (size_t i = 1; i + 1 < out.size(); ++i) out[i] = std::max(0.0, in[i] - 0.02 * std::sin(3.1 * in[i]));
        m->SetChannelCurves2(in, out, 4);
        m->InitializeLinearDeviceCoordSpace(true);
        return m;
    }();
    return known;
}

// The chart holds the model's own answers without noise, so whatever difference a fit shows is due
// to the fit.
qvCountedPointer<qvChartData> LabChart(qvForwardModel& model, const std::vector<qvDeviceCoord>& rows) {
    std::vector<qvLabTriple> labs(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) model.Evaluate(rows[i], labs[i]);
    qvCountedPointer<qvChartData> chart(new qvChartData());
    EXPECT_TRUE(chart->SetLabData(qvDeviceSpace::CMYKSpace, rows, labs));
    return chart;
}

// Each call uses a builder of its own, so no state passes from one fit to the next and two threads
// can call it together. The time is written only if a place for it is given.
qvCountedPointer<qvForwardModel> Fit(const qvChartData& chart, double* seconds = nullptr) {
    qvAscfModelBuilder builder;
    qvProgressFunction progress;
    const double start = CpuSeconds();
    qvCountedPointer<qvForwardModel> model = builder.BuildForwardModel(chart, progress);
    if (seconds != nullptr) *seconds = CpuSeconds() - start;
    return model;
}

struct Figures {
    double mean = 0, max = 0;
};

// Each difference is divided by the count as it is added, so an empty list leaves both figures at
// 0 and never divides by zero.
Figures Compare(qvForwardModel& model, qvForwardModel& truth, const std::vector<qvDeviceCoord>& points) {
    qvDeltaE2000Distance de00;
    Figures f;
    for (const qvDeviceCoord& d : points) {
        qvLabTriple a, b;
        model.Evaluate(d, a);
        truth.Evaluate(d, b);
        const double e = de00.Distance(a, b);
        f.mean += e / points.size();
        f.max = std::max(f.max, e);
    }
    return f;
}

// The same figures against measured values; `labs` must hold one entry for each point, in the same
// order.
Figures Against(qvForwardModel& model, const std::vector<qvDeviceCoord>& points, const std::vector<qvLabTriple>& labs) {
    qvDeltaE2000Distance de00;
    Figures f;
    for (size_t i = 0; i < points.size(); ++i) {
        qvLabTriple a;
        model.Evaluate(points[i], a);
        const double e = de00.Distance(a, labs[i]);
        f.mean += e / points.size();
        f.max = std::max(f.max, e);
    }
    return f;
}

std::vector<qvDeviceCoord> RandomPoints(uint32_t count) {
    // A fixed seed gives the same points on each run, so the limits are checked against the same
    // figures.
    std::mt19937 random(47);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<qvDeviceCoord> points;
    // The four draws stand in a braced list, which fixes their order from left to right; as plain
    // function arguments their order would be open.
    for (uint32_t i = 0; i < count; ++i) points.push_back(Coord({unit(random), unit(random), unit(random), unit(random)}));
    return points;
}

// The 16 corners of the CMYK cube, bit c of m giving channel c: m = 9 is cyan with black, m = 0
// the paper.
std::vector<qvDeviceCoord> Primaries() {
    std::vector<qvDeviceCoord> points;
    for (uint32_t m = 0; m < 16; ++m) {
        points.push_back(Coord({double(m & 1), double((m >> 1) & 1), double((m >> 2) & 1), double(m >> 3)}));
    }
    return points;
}

// A build can return the ASCF model itself or one wrapped in a transformation. The result refers
// into the model passed in, which must outlive it. Any other kind of model makes the reference
// cast throw std::bad_cast.
const qvAscfModel& Inner(const qvForwardModel& model) {
    const auto* t = dynamic_cast<const qvTransformedForwardModel*>(&model);
    const qvForwardModel& inner = t != nullptr ? *t->GetForwardModel() : model;
    return dynamic_cast<const qvAscfModel&>(inner);
}

// The fit is slow, so it is done once for the suite and shared through static members. Without the
// reference files each test of this fixture is skipped, including those that build the two-ink
// chart and need no file.
class qvAscfModelBuilderChart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaves the shared pointers empty; SetUp then skips before a test can use them.
        if (Fogra().chart.IsEmpty()) return;
        rows = Full() ? Fogra().rows : SmallRows(Fogra().rows, 6);
        knownChart = LabChart(*KnownModel(), rows);
        fitted = Fit(*knownChart, &fitSeconds);
    }
    static void TearDownTestSuite() {
        // Released here and not left to the destruction of statics at exit, whose order across
        // source files is not fixed.
        fitted.Reset();
        knownChart.Reset();
    }
    void SetUp() override {
        if (Fogra().chart.IsEmpty()) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
    }
    static std::vector<qvDeviceCoord> rows;
    static qvCountedPointer<qvChartData> knownChart;
    static qvCountedPointer<qvForwardModel> fitted;
    static double fitSeconds;
};

std::vector<qvDeviceCoord> qvAscfModelBuilderChart::rows;
qvCountedPointer<qvChartData> qvAscfModelBuilderChart::knownChart;
qvCountedPointer<qvForwardModel> qvAscfModelBuilderChart::fitted;
double qvAscfModelBuilderChart::fitSeconds = 0.0;

// At full size: 2,000 random device values. The small chart checks its own
// rows (its grid nodes see too few patches to predict the rows it leaves
// out, which are printed).
TEST_F(qvAscfModelBuilderChart, KnownModelRecovered) {
    ASSERT_FALSE(fitted.IsEmpty());
    qvAscfModel& known = *KnownModel();
    // Rows of the full chart that the fit did not see, found by key so that a repeated row does
    // not count as unseen. At full size there are none, and the figures printed for them are 0.
    std::vector<qvDeviceCoord> others;
    std::set<std::string> used;
    for (const qvDeviceCoord& d : rows) used.insert(Key(d));
    for (const qvDeviceCoord& d : Fogra().rows) {
        if (used.count(Key(d)) == 0) others.push_back(d);
    }
    // At full size the points lie between the chart's rows, so the check covers interpolation as
    // well as the fitted rows.
    const std::vector<qvDeviceCoord> points = Full() ? RandomPoints(2000) : rows;
    const Figures figures = Compare(*fitted, known, points);
    const Figures left = Compare(*fitted, known, others);
    const Figures primaries = Compare(*fitted, known, Primaries());
    const double n2 = Inner(*fitted).GetBaseN2Factor();
    std::printf("known model, %zu rows, %.1f s CPU: dE00 at %zu %s mean %.3f max %.3f, at the %zu other rows mean "
                "%.3f max %.3f; primaries max %.3f; N2 %.3f\n",
                rows.size(), fitSeconds, points.size(), Full() ? "random points" : "chart rows", figures.mean,
                figures.max, others.size(), left.mean, left.max, primaries.max, n2);
    EXPECT_LE(figures.mean, 0.3);
    EXPECT_LE(figures.max, 1.5);
    EXPECT_LE(primaries.max, 0.5);
    // The known model was given 1.8, so this checks a recovered parameter and not just matching
    // colours: a wrong factor could be hidden by other dot gains.
    EXPECT_NEAR(n2, 1.8, 0.1);
}

// A two-ink press on an 11 x 11 chart, small enough to build three times.
qvCountedPointer<qvChartData> TwoInkChart() {
    qvTestModel press({qvColorantCyan, qvColorantMagenta});
    qvStdSpectrum paper, cyan, magenta;
    press.EvaluateSpectrum(Coord({0, 0}), paper);
    press.EvaluateSpectrum(Coord({1, 0}), cyan);
    press.EvaluateSpectrum(Coord({0, 1}), magenta);
    qvDeviceSpace space(2);
    qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(space));
    srm->SetPrimarySpectra(paper, {cyan, magenta});
    qvAscfModel model(2, space);
    model.SetBaseN2Factor(1.8);
    model.SetSpectralReflectanceModel(srm);
    // Only the first ink gets its own dot gain, which makes the two channels differ.
    model.SetDotGain(0.15, 1);
    model.InitializeLinearDeviceCoordSpace(true);
    std::vector<qvDeviceCoord> rows;
    std::vector<qvLabTriple> labs;
    for (int i = 0; i <= 10; ++i) {
        for (int j = 0; j <= 10; ++j) {
            rows.push_back(Coord({i / 10.0, j / 10.0}));
            labs.emplace_back();
            model.Evaluate(rows.back(), labs.back());
        }
    }
    qvCountedPointer<qvChartData> chart(new qvChartData());
    EXPECT_TRUE(chart->SetLabData(space, rows, labs));
    return chart;
}

// Two builds at once give what one build gives: FOGRA39L's rows of the
// known press at full size, a two-ink chart otherwise.
TEST_F(qvAscfModelBuilderChart, ConcurrentBuildsMatchOne) {
    const qvCountedPointer<qvChartData> chart = Full() ? knownChart : TwoInkChart();
    const double start = CpuSeconds();
    // At full size the suite's fit serves as the single build, which is why the line printed below
    // counts two builds there and three otherwise.
    const qvCountedPointer<qvForwardModel> single = Full() ? fitted : Fit(*chart);
    ASSERT_FALSE(single.IsEmpty());
    const std::string one = Text(*single);
    qvCountedPointer<qvForwardModel> results[2];
    std::thread workers[2];
    // Each thread writes to its own slot and reads the shared chart. The index is captured by
    // value because the loop goes on changing it while the threads run; the results are read after
    // both have been joined.
    for (int w = 0; w < 2; ++w) workers[w] = std::thread([w, &results, &chart] { results[w] = Fit(*chart); });
    for (std::thread& t : workers) t.join();
    std::printf("%d builds of %u rows: %.1f s CPU\n", Full() ? 2 : 3, chart->GetPatchCount(), CpuSeconds() - start);
    qvDeviceCoord d(single->GetNumChannels());
    std::mt19937 random(3);
    for (const qvCountedPointer<qvForwardModel>& r : results) {
        ASSERT_FALSE(r.IsEmpty());
        EXPECT_TRUE(Text(*r) == one);
        for (int k = 0; k < 50; ++k) {
            for (uint32_t c = 0; c < d.GetNumChannels(); ++c) d[c] = std::uniform_real_distribution<double>()(random);
            qvLabTriple a, b;
            r->Evaluate(d, a);
            single->Evaluate(d, b);
            // Compared bit by bit without a tolerance, so even a different order of additions in
            // one of the builds would show.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        }
    }
}

// The progress the build reports.
class ProgressLog : public qvProgressFunction {
public:
    ProgressLog() : qvProgressFunction(0.0, 100.0) {}
    // Records the values in the order they arrive, so a test can look for a stage as well as for
    // the last report.
    void Update(const double& percent) override { reports.push_back(percent); }
    std::vector<double> reports;
};

TEST_F(qvAscfModelBuilderChart, BuildChecksItsChart) {
    const qvCountedPointer<qvChartData> full = TwoInkChart();
    // A discontinuous spec must have one entry per channel; one that has is
    // replaced by the detection.
    {
        qvAscfModelBuilder b;
        bool on = true;
        // The two lists pair up, so the setter accepts them. Three entries for two channels can be
        // noticed only once the chart is known, which is in Build.
        b.SetDiscontinuousSpec(on, {0.01, 0.02, 0.03}, {0.02, 0.03, 0.04});
        EXPECT_THROW(
            {
                try {
                    b.Build(*full);
                } catch (const qvArgumentInvalidException& e) {
                    EXPECT_EQ(e.GetMessage(), "Mismatch in discontinuous spec and chart");
                    throw;
                }
            },
            qvArgumentInvalidException);
    }
    // Without patches that tint one channel only, the dot-gain stages are
    // skipped and 25 is reported.
    std::vector<qvDeviceCoord> rows;
    std::vector<qvLabTriple> labs;
    for (uint32_t i = 0; i < full->GetPatchCount(); ++i) {
        const qvDeviceCoord& d = full->GetDeviceCoords()[i];
        // Adds two truth values to count the channels strictly between 0 and 1.
        const int tints = (d[0] > 0 && d[0] < 1) + (d[1] > 0 && d[1] < 1);
        // Drops rows such as {0.5, 0} and {0.5, 1}. Of the 121 rows 36 go, and the solids, their
        // overprint and the rows with two tints remain.
        if (tints == 1) continue;
        rows.push_back(d);
        labs.push_back(full->GetLabValues()[i]);
    }
    qvCountedPointer<qvChartData> chart(new qvChartData());
    ASSERT_TRUE(chart->SetLabData(qvDeviceSpace(2), rows, labs));
    qvAscfModelBuilder b;
    bool on = true;
    // One entry per channel, so the build accepts the spec; its values must still not appear in
    // the result.
    b.SetDiscontinuousSpec(on, {0.01, 0.02}, {0.05, 0.06});
    ProgressLog progress;
    const qvCountedPointer<qvForwardModel> model = b.BuildForwardModel(*chart, progress);
    ASSERT_FALSE(model.IsEmpty());
    EXPECT_FALSE(b.m_AllChannelsHaveTints);
    EXPECT_TRUE(b.m_HasSolidOverprints);
    EXPECT_EQ(b.m_MaxNonZeroChannels, 2u);
    EXPECT_EQ(b.m_NumTrainingPatches, rows.size());
    // Three entries for two channels: the detection has written lists with an entry 0 in front, in
    // place of the two values given.
    ASSERT_EQ(b.m_MinDots.size(), 3u);
    // Level 1 less 0.0001, and not the 0.01 from the spec.
    EXPECT_DOUBLE_EQ(b.m_MinDots[1], 1.0 / 255 - 0.0001);
    EXPECT_EQ(model.Get(), static_cast<qvForwardModel*>(b.m_Model.Get()));
    // With the dot-gain stages skipped, both gains stay at 0.2.
    for (uint32_t s = 1; s <= 2; ++s) EXPECT_EQ(b.m_Model->GetDotGain(s), 0.2) << s;
    EXPECT_NE(std::find(progress.reports.begin(), progress.reports.end(), 25.0), progress.reports.end());
    EXPECT_EQ(progress.reports.back(), 100.0);
}

// Presses of one ink, and with QV_ASCF_FIT_FULL=1 of three and eight (the last
// without dot-gain grids; its spectral fit takes seconds), are fitted to
// their own one-ink ramps, solid overprints and mixed tints.
TEST(qvAscfModelBuilder, BuildsEveryInkCount) {
    for (uint32_t n : {1u, 3u, 8u}) {
        if (n > 1 && !Full()) continue;
        SCOPED_TRACE(n);
        const double start = CpuSeconds();
        qvAscfModel press(n, qvDeviceSpace(n));
        press.SetBaseN2Factor(1.6);
        press.SetSpectralReflectanceModel(Press(n));
        // Gains grow with the separation's number, from 0.12 for the first to 0.26 for the eighth,
        // so no two are alike.
        for (uint32_t s = 1; s <= n; ++s) press.SetDotGain(0.1 + 0.02 * s, s);
        press.InitializeLinearDeviceCoordSpace(true);
        std::vector<qvDeviceCoord> rows;
        // Overprints of the first three inks at most: a full set for eight inks would take 256
        // rows and here takes 8.
        for (uint32_t m = 0; m < (1u << std::min(n, 3u)); ++m) {
            qvDeviceCoord d(n);
            for (uint32_t c = 0; c < std::min(n, 3u); ++c) d[c] = (m >> c) & 1u;
            rows.push_back(d);
        }
        for (uint32_t c = 0; c < n; ++c) {
            for (uint32_t j = 1; j <= 10; ++j) {
                qvDeviceCoord d(n);
                d[c] = j / 10.0;
                rows.push_back(d);
                // At j = 3, 6 and 9 the next ink is added at 0.85, 0.7 and 0.55. The single tint
                // was copied into the list before, so changing the coordinate does not touch it.
                if (c + 1 < n && j % 3 == 0) {
                    d[c + 1] = 1.0 - j / 20.0;
                    rows.push_back(d);
                }
            }
            // Gives each pair of neighbouring inks a solid overprint, also beyond the third ink.
            // Some rows now occur twice, such as the solids of the first three inks, and the build
            // must cope with that.
            if (c + 1 < n) {
                qvDeviceCoord pair(n);
                pair[c] = pair[c + 1] = 1.0;
                rows.push_back(pair);
            }
        }
        std::vector<qvLabTriple> labs(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) press.Evaluate(rows[i], labs[i]);
        qvCountedPointer<qvChartData> chart(new qvChartData());
        ASSERT_TRUE(chart->SetLabData(qvDeviceSpace(n), rows, labs));
        qvAscfModelBuilder b;
        qvProgressFunction progress;
        const qvCountedPointer<qvForwardModel> model = b.BuildForwardModel(*chart, progress);
        ASSERT_FALSE(model.IsEmpty());
        // The Hermite grid must be on exactly as long as the ink count stays within the model's
        // limit.
        EXPECT_EQ(b.m_Model->GetEnableMDHermiteInterpolator(), n <= qvAscfModel::kMaxGridSeparations);
        const Figures f = Against(*model, rows, labs);
        std::printf("%u inks, %zu rows: %.1f s CPU, dE00 mean %.3f max %.3f\n", n, rows.size(), CpuSeconds() - start,
                    f.mean, f.max);
        EXPECT_LE(f.mean, 0.5);
        EXPECT_LE(f.max, 3.0);
    }
}

// A spectral chart builds through the spectral fit, and each separation's
// tint spectra are the measured ones, without an added paper entry.
TEST(qvAscfModelBuilder, SpectralChartGivesMeasuredTintSpectra) {
    qvTestModel press({qvColorantCyan, qvColorantMagenta});
    std::vector<qvDeviceCoord> rows;
    std::vector<qvStdSpectrum> spectra;
    for (int i = 0; i <= 10; ++i) {
        for (int j = 0; j <= 10; ++j) {
            // The second channel runs fastest, so the first eleven rows are its ramp with no ink
            // in the first. The comparison of spectra below uses this.
            rows.push_back(Coord({i / 10.0, j / 10.0}));
            spectra.emplace_back();
            press.EvaluateSpectrum(rows.back(), spectra.back());
        }
    }
    qvSpectralChartData chart(3);
    ASSERT_TRUE(chart.SetSpectralData(qvDeviceSpace(2), rows, spectra));
    qvAscfModelBuilder b;
    qvProgressFunction progress;
    ASSERT_FALSE(b.BuildForwardModel(chart, progress).IsEmpty());
    // Shows that the builder took the chart as a spectral one, although it was passed in by its
    // common interface.
    ASSERT_FALSE(b.m_SpectralChart.IsEmpty());
    std::vector<double> nodes;
    std::vector<qvStdSpectrum> tints;
    b.m_Model->GetSpectralChannelInterpolator(nodes, tints, 1);
    // Eleven nodes for eleven levels, the ramp's own paper row being the first.
    ASSERT_EQ(nodes.size(), 11u);
    for (int j = 0; j <= 10; ++j) {
        // The nodes are rounded to whole levels of 255: 0.5 gives 127.5 + 0.5 = 128, so the node
        // is 128/255 = 0.50196 and not 0.5.
        EXPECT_NEAR(nodes[j], std::floor(j / 10.0 * 255 + 0.5) / 255, 1e-12);
        for (uint32_t k = 0; k < 36; ++k) EXPECT_NEAR(tints[j][k], spectra[j][k], 1e-12) << j << " " << k;
    }
    // A chart without channels is refused.
    qvAscfModelBuilder empty;
    EXPECT_THROW(empty.Build(qvSpectralChartData(3)), qvArgumentInvalidException);
}

// A built model, as the ASCF model and inside its min-dot wrapping, goes
// through its dictionary and the loader unchanged.
TEST_F(qvAscfModelBuilderChart, BuiltModelsRoundTrip) {
    ASSERT_FALSE(fitted.IsEmpty());
    qvAscfModelBuilder wrapper;
    // A copy of the fitted model, as the suite's own is shared and the lines below change it.
    wrapper.m_Model = qvCountedPointer<qvAscfModel>(new qvAscfModel(Inner(*fitted)));
    wrapper.m_Model->SetUseLinearChannelSpace(false);
    wrapper.m_Model->SetMinDot(0.02, 3);
    wrapper.m_Model->SetMinDotBump(0.05, 3);
    // The curves are built after the min dot and bump are set and before the linear channel space
    // is switched on, the same order as in the loading test.
    wrapper.BuildChannelCurveTransformation();
    wrapper.m_Model->SetUseLinearChannelSpace(true);
    const qvCountedPointer<qvForwardModel> wrapped(
        new qvTransformedForwardModel(wrapper.m_ChannelCurveTransformation, wrapper.m_Model));
    const std::vector<qvDeviceCoord> points = RandomPoints(50);
    qvDeltaE2000Distance de00;
    for (const qvCountedPointer<qvForwardModel>& model : {fitted, wrapped}) {
        qvDictionary saved;
        model->Save(saved);
        qvAscfModelBuilder b;
        const qvCountedPointer<qvForwardModel> loaded = b.LoadModel(saved);
        ASSERT_FALSE(loaded.IsEmpty());
        // (Compared as a flag: a diff of the texts would take minutes.)
        EXPECT_TRUE(Text(*loaded) == DictionaryText(saved));
        double worst = 0.0;
        for (const qvDeviceCoord& d : points) {
            qvLabTriple a, c;
            loaded->Evaluate(d, a);
            model->Evaluate(d, c);
            worst = std::max(worst, de00.Distance(a, c));
        }
        // Equal text does not prove equal colours, as values derived on loading are not part of
        // it; hence the comparison at random points.
        EXPECT_LE(worst, 1e-3);
    }
}

// FOGRA39L itself: the fit to the whole chart, and the fit without the
// hold-out rows predicting them, beside the cellular and polynomial models.
TEST_F(qvAscfModelBuilderChart, Fogra39Measured) {
    if (!Full()) GTEST_SKIP() << "QV_ASCF_FIT_FULL=1 runs the measured chart";
    const FograData& f = Fogra();
    const std::vector<qvLabTriple>& labs = f.chart->GetLabValues();
    double seconds = 0.0;
    const qvCountedPointer<qvForwardModel> self = Fit(*f.chart, &seconds);
    ASSERT_FALSE(self.IsEmpty());
    const Figures selfFit = Against(*self, f.rows, labs);
    std::vector<qvDeviceCoord> primaries;
    std::vector<qvLabTriple> primaryLabs;
    for (const qvDeviceCoord& p : Primaries()) {
        for (size_t i = 0; i < f.rows.size(); ++i) {
            // Corners hold just 0 and 1, so exact comparison is enough. A corner measured several
            // times adds each of its readings.
            if (f.rows[i] == p) {
                primaries.push_back(p);
                primaryLabs.push_back(labs[i]);
            }
        }
    }
    const Figures primaryFit = Against(*self, primaries, primaryLabs);
    std::vector<qvDeviceCoord> trainRows, heldRows;
    std::vector<qvLabTriple> trainLabs, heldLabs;
    // Splits rows and Lab values by the same flag, so the two lists of each part stay in step.
    // Held rows are unique in the chart, so no second reading of them is left in the training
    // part.
    for (size_t i = 0; i < f.rows.size(); ++i) {
        (f.held[i] ? heldRows : trainRows).push_back(f.rows[i]);
        (f.held[i] ? heldLabs : trainLabs).push_back(labs[i]);
    }
    // If the installed file has other rows, the hold-out changes and the limits below lose their
    // meaning, so the test stops here.
    ASSERT_EQ(heldRows.size(), 162u);
    qvCountedPointer<qvChartData> training(new qvChartData());
    ASSERT_TRUE(training->SetLabData(qvDeviceSpace::CMYKSpace, trainRows, trainLabs));
    const qvCountedPointer<qvForwardModel> ascf = Fit(*training);
    ASSERT_FALSE(ascf.IsEmpty());
    const Figures holdOut = Against(*ascf, heldRows, heldLabs);
    std::printf("FOGRA39L ASCF: %.1f s CPU; self-fit mean %.3f max %.3f, primaries max %.3f; hold-out mean %.3f max %.3f\n",
                seconds, selfFit.mean, selfFit.max, primaryFit.max, holdOut.mean, holdOut.max);
    qvProgressFunction progress;
    // The other two models are fitted to the same training rows and judged on the same hold-out.
    // Their figures are printed for comparison and have no limits.
    const qvCountedPointer<qvForwardModel> cellular = qvForwardModelFactory::CreateFromChart(*training, progress);
    qvPolynomialModelBuilder polynomialBuilder(4, 6);
    const qvCountedPointer<qvForwardModel> polynomial = polynomialBuilder.BuildForwardModel(*training, progress);
    for (const auto& [name, model] : {std::pair<const char*, qvCountedPointer<qvForwardModel>>{"cellular", cellular},
                                      {"polynomial", polynomial}}) {
        // A builder that returns no model leaves its line out and does not fail the test.
        if (model.IsEmpty()) continue;
        const Figures h = Against(*model, heldRows, heldLabs);
        std::printf("  %s model hold-out: mean %.3f max %.3f\n", name, h.mean, h.max);
    }
    EXPECT_LE(selfFit.mean, 0.6);
    EXPECT_LE(selfFit.max, 3.0);
    EXPECT_LE(primaryFit.max, 1.5);
    // The hold-out may be slightly worse on average than the fit to its own rows, 0.7 against 0.6,
    // while the largest difference has the same limit of 3.
    EXPECT_LE(holdOut.mean, 0.7);
    EXPECT_LE(holdOut.max, 3.0);
}

}  // namespace qvAscfModelBuilderTest
