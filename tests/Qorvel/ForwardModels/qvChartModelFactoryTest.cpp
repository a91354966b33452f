// Models from charts: the builder choice, the options and the messages, with
// builders registered by the test; and the chart type of a model's chart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChartData/qvChartData.h"
#include "SpectralModels/qvDVNManifoldModelBuilder.h"
#include "SpectralModels/qvECGChartModelBuilder.h"
#include "ForwardModels/qvForwardModelChartType.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvPolynomialForwardModel.h"
#include "ModelBuilders/qvCellularModelBuilder.h"
#include "ModelBuilders/qvDuotoneModelBuilder.h"
#include "ModelBuilders/qvMonochromaticModelBuilder.h"
#include "ModelBuilders/qvPolynomialModelBuilder.h"
#include "ForwardModels/qvTestModel.h"
#include "ModelBuilders/qvChartBasedModelBuilder.h"
#include "Utilities/qvDictionary.h"
#include "qvTestSupport.h"

namespace {

// Filled by the recording builders' Build, so that a test can tell after CreateFromChart which
// builder ran and with which settings.
struct Record {
    std::string kind;
    // Counts the chart handed to the builder, which on the single-channel road has fewer channels
    // than the chart given to the factory.
    uint32_t channels = 0;
    std::vector<double> x, y;
    bool autoDetect = false;
    bool transformation = false;
};
// Holds the latest Build only. A call that fails before Build leaves the values of the call
// before, so compare it after a call that built something.
Record gLast;
// The answers of IsChartSupported. They are globals because the factory is given plain function
// pointers, which carry no state into the builders they make.
bool gCellularAccepts = true;
bool gECGAccepts = true;
bool gOthersAccept = true;

// One class per builder kind: the template argument gives each kind its own Make function to
// register and picks its name.
template <int Kind>
class Recorder : public qvChartBasedModelBuilder {
public:
    // Indexed by Kind, so the order must follow the numbers that SetUp pairs with the enumerators:
    // 0 for monochrome up to 5 for the DVN manifold.
    static constexpr const char* kNames[] = {"mono", "duo", "poly", "cellular", "ecg", "dvn"};
    // Ignores the chart and answers from the flags. The comparisons need Recorder<3> and
    // Recorder<4> to match the values of kCellularBuilder and kECGBuilder; otherwise the wrong
    // flag would steer a builder.
    bool IsChartSupported(const qvChartData&) override {
        if (Kind == qvForwardModelFactory::kCellularBuilder) return gCellularAccepts;
        if (Kind == qvForwardModelFactory::kECGBuilder) return gECGAccepts;
        return gOthersAccept;
    }
    // Copies the settings the factory put into the base class before the call, then returns a
    // fixed two-ink model whatever the chart, so tests here judge the choice and the settings and
    // not the model's colours.
    qvCountedPointer<qvForwardModel> Build(const qvChartData& chart) override {
        gLast.kind = kNames[Kind];
        gLast.channels = chart.GetDeviceSpace().GetNumChannels();
        gLast.x = m_XDiscontinuities;
        gLast.autoDetect = m_DiscontinuityAutoDetect;
        // Keeps only whether a transformation was set, not what it does.
        gLast.transformation = !m_DiscontinuityTransformation.IsEmpty();
        return qvCountedPointer<qvForwardModel>(new qvTestModel({qvColorantCyan, qvColorantMagenta}));
    }
    static qvChartBasedModelBuilder* Make(uint32_t) { return new Recorder<Kind>(); }
};

class Canceller : public qvProgressFunction {
public:
    // Records the value before it may throw, so the report that cancels is in the list too. A
    // report of exactly 0 does not cancel.
    void Update(const double& percent) override {
        reports.push_back(percent);
        if (cancel && percent > 0.0) throw qvCancelledException("stop", QV_HERE);
    }
    std::vector<double> reports;
    bool cancel = false;
};

// Builds one ramp per channel at 0, 0.5 and 1, so 4 channels give 12 patches. Every channel
// reaches full ink, which the factory demands of a chart, and no patch mixes two inks.
qvChartData Chart(uint32_t channels) {
    std::vector<qvDeviceCoord> coords;
    std::vector<qvXYZ> xyz;
    for (uint32_t c = 0; c < channels; ++c) {
        for (double v : {0.0, 0.5, 1.0}) {
            qvDeviceCoord d(channels);
            d[c] = v;
            coords.push_back(d);
            // The colour depends on the amount and not on the channel: 0.5 gives XYZ 55, 55, 50
            // for any ink.
            xyz.push_back(qvXYZ(80 - 50 * v, 85 - 60 * v, 70 - 40 * v));
        }
    }
    qvChartData chart;
    chart.SetXYZData(qvDeviceSpace(channels), coords, xyz);
    return chart;
}

// Swaps the factory's builders for recorders. The registration is static and outlives the fixture,
// so TearDown has to put the engine's builders back for tests that run later.
class qvForwardModelChartFactory : public ::testing::Test {
protected:
    void SetUp() override {
        using F = qvForwardModelFactory;
        F::RegisterChartBuilder(F::kMonochromeBuilder, &Recorder<0>::Make);
        F::RegisterChartBuilder(F::kDuotoneBuilder, &Recorder<1>::Make);
        F::RegisterChartBuilder(F::kPolynomialBuilder, &Recorder<2>::Make);
        F::RegisterChartBuilder(F::kCellularBuilder, &Recorder<3>::Make);
        F::RegisterChartBuilder(F::kECGBuilder, &Recorder<4>::Make);
        F::RegisterChartBuilder(F::kDVNManifoldBuilder, &Recorder<5>::Make);
        // Needed for each test, because a test may leave the flags changed: the last case of
        // ChoosesTheBuilder ends with the cellular and ECG answers false.
        gCellularAccepts = gECGAccepts = gOthersAccept = true;
        gLast = Record();
    }
    void TearDown() override {
        // Clears all six kinds first. This must come before the registrations below, which it
        // would otherwise wipe out. The whole method can run twice, as it does when
        // OptionsAndMessages calls it itself.
        for (uint32_t k = 0; k < 6; ++k) {
            qvForwardModelFactory::RegisterChartBuilder(
                static_cast<qvForwardModelFactory::ChartBuilderKind>(k), nullptr);
        }
        qvForwardModelFactory::RegisterChartBuilder(qvForwardModelFactory::kPolynomialBuilder,
                                                    &qvPolynomialModelBuilder::CreateForChart);
        qvForwardModelFactory::RegisterChartBuilder(qvForwardModelFactory::kMonochromeBuilder,
                                                    &qvMonochromaticModelBuilder::CreateForChart);
        qvForwardModelFactory::RegisterChartBuilder(qvForwardModelFactory::kDuotoneBuilder,
                                                    &qvDuotoneModelBuilder::CreateForChart);
        qvForwardModelFactory::RegisterChartBuilder(qvForwardModelFactory::kCellularBuilder,
                                                    &qvCellularModelBuilder::CreateForChart);
        qvForwardModelFactory::RegisterChartBuilder(qvForwardModelFactory::kECGBuilder,
                                                    &qvECGChartModelBuilder::CreateForChart);
        qvForwardModelFactory::RegisterChartBuilder(qvForwardModelFactory::kDVNManifoldBuilder,
                                                    &qvDVNManifoldModelBuilder::CreateForChart);
    }
    qvProgressFunction progress;
};

TEST_F(qvForwardModelChartFactory, ChoosesTheBuilder) {
    struct Case {
        uint32_t channels;
        bool cellular, ecg;
        // The value of the DVNManifoldModel option. It is written for 0 as well, so a present but
        // zero option must count as off.
        int32_t dvn;
        const char* kind;
    };
    // One and two channels have their own builders, and three take the polynomial one even if the
    // cellular builder would accept. From four on, a willing cellular builder wins, or the DVN one
    // if the option is 1. With cellular refusing, the four-channel case falls to polynomial
    // despite the option, six channels go to ECG, and seven with both refusing go to polynomial.
    const Case cases[] = {
        {1, true, true, 0, "mono"},      {2, true, true, 0, "duo"},
        {3, true, true, 0, "poly"},      {4, true, true, 0, "cellular"},
        {4, true, true, 1, "dvn"},       {4, false, true, 1, "poly"},
        {5, true, true, 0, "cellular"},  {6, false, true, 0, "ecg"},
        {7, false, false, 1, "poly"},
    };
    for (const Case& c : cases) {
        gCellularAccepts = c.cellular;
        gECGAccepts = c.ecg;
        qvDictionary options;
        options.AddSInt32("DVNManifoldModel", c.dvn);
        qvCountedPointer<qvForwardModel> model =
            qvForwardModelFactory::CreateFromChart(Chart(c.channels), progress, options);
        // The record is not reset between cases. Neighbouring rows expect different kinds, so a
        // name left over from the row before cannot pass.
        EXPECT_EQ(gLast.kind, c.kind) << c.channels;
        // Fails only if the chart has text and the model carries none: the factory must hand the
        // chart's data on to the model it returns.
        EXPECT_FALSE(model->GetChartData().IsEmpty() && !Chart(c.channels).GetChartText().IsEmpty());
    }
}

TEST_F(qvForwardModelChartFactory, OptionsAndMessages) {
    qvDictionary xy;
    // Four positions for the four channels of the chart; the lengths are compared with the channel
    // count.
    xy.AddDoubleList("XDiscontinuities", {0.1, 0.2, 0.3, 0.4}, true);
    xy.AddDoubleList("YDiscontinuities", {0.5, 0.5, 0.5, 0.5}, false);
    xy.AddSInt32("DiscontinuityAutoDetect", 1);
    qvForwardModelFactory::CreateFromChart(Chart(4), progress, xy);
    EXPECT_TRUE(gLast.transformation);
    EXPECT_TRUE(gLast.autoDetect);
    // X alone (Y of another length is dropped): the build finds the output
    // positions from the chart and carries the transformation.
    qvDictionary x = xy;
    x.AddDoubleList("YDiscontinuities", {0.5}, false);
    qvForwardModelFactory::CreateFromChart(Chart(4), progress, x);
    EXPECT_TRUE(gLast.transformation);

    // The single-channel road: the ramp of channel 2, one channel.
    qvDictionary single;
    // The index counts from 0, so 2 is the third of the four channels.
    single.AddSInt32("MonochromaticModelChannel", 2);
    qvForwardModelFactory::CreateFromChart(Chart(4), progress, single);
    // The builder is chosen after the chart is reduced to one channel: a four-channel chart would
    // otherwise have gone to the cellular recorder.
    EXPECT_EQ(gLast.kind, "mono");
    EXPECT_EQ(gLast.channels, 1u);

    qvDictionary onlyY;
    // Three values fit a three-channel chart, yet Y without X is refused as a mismatch, whereas a
    // Y of wrong length beside a good X is merely dropped.
    onlyY.AddDoubleList("YDiscontinuities", {0.5, 0.5, 0.5}, true);
    qvDictionary tooFar;
    // One past the last index of a three-channel chart, the smallest value that must be refused.
    tooFar.AddSInt32("MonochromaticModelChannel", 3);
    struct Case {
        uint32_t channels;
        // Points at the dictionaries above, which have to stay in scope as long as the table is
        // used.
        const qvDictionary* options;
        int32_t code;
        const char* message;
    };
    const qvDictionary none;
    const Case cases[] = {
        {8, &none, 23, "Cannot build 8 channel model"},
        {3, &onlyY, 27, "Mismatch of number of discontinuities and number of channels in chart"},
        {3, &tooFar, 27, "Requested single-channel index greater than number of channels in chart"},
    };
    for (const Case& c : cases) {
        // Failure runs the call and gives back the error's code and message as a pair.
        EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateFromChart(Chart(c.channels), progress, *c.options); }),
                  std::make_pair(c.code, std::string(c.message)));
    }
    // Makes the duotone recorder refuse a chart that has the right channel count, so the message
    // comes from the IsChartSupported answer.
    gOthersAccept = false;
    EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateFromChart(Chart(2), progress); }).second,
              "Chart contents insufficient for building duotone model");
    // Must be set back before the three-channel call below, whose polynomial recorder answers from
    // the same flag.
    gOthersAccept = true;
    gCellularAccepts = true;
    Canceller cancelling;
    cancelling.m_RangeStart = 10;
    cancelling.m_RangeEnd = 20;
    cancelling.cancel = true;
    // The exception thrown inside Update says "stop", but what comes out of the factory is code 14
    // with its own text.
    EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateFromChart(Chart(5), cancelling); }),
              std::make_pair(14, std::string("Operation cancelled")));
    Canceller watching;
    watching.m_RangeStart = 10;
    watching.m_RangeEnd = 20;
    qvForwardModelFactory::CreateFromChart(Chart(3), watching);
    // Reports are scaled into the range 10 to 20: 10.1 lies one hundredth of the way along, and 20
    // is the end. The comparison is exact, so a change in the scaling arithmetic or in the number
    // of reports shows up here.
    EXPECT_EQ(watching.reports, (std::vector<double>{10, 10, 10.1, 20, 20}));

    // Without the test builders: the engine's own polynomial builder, and the
    // duotone builder's chart test.
    TearDown();
    qvCountedPointer<qvForwardModel> model = qvForwardModelFactory::CreateFromChart(Chart(3), progress);
    // The recorders return a qvTestModel, so this cast succeeds only if the engine's own builder
    // made the model.
    EXPECT_NE(dynamic_cast<qvPolynomialForwardModel*>(model.Get()), nullptr);
    // The chart holds two single-ink ramps and no overprint. The engine's duotone builder refuses
    // it by itself, with the flag still set to accept.
    EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateFromChart(Chart(2), progress); }),
              std::make_pair(23, std::string("Chart contents insufficient for building duotone model")));
}

// A chart that never prints a channel beyond half, or with a measurement
// beyond any colour, is refused before a builder runs, naming the channel or
// the row: otherwise a full profile would come of it with status 0.
TEST_F(qvForwardModelChartFactory, ChartsThatCannotGiveAFaithfulModelAreRefused) {
    struct Case {
        const char* what;
        std::vector<double> reach;  // the largest value of each channel
        double aStar;                // a* of the fifth patch
        // 0 stands for a chart that must be accepted.
        int32_t code;
        std::string message;
    };
    // The limit is strict: a channel reaching 0.5 is refused and one reaching 0.51 passes.
    // Messages count channels from 1, and when both yellow and black fall short the first is
    // named.
    const Case cases[] = {
        {"black never printed", {1, 1, 1, 0}, 0, 23,
         "Chart contents insufficient for building model: no patch prints more than half of channel 4 (Black)"},
        {"cyan and magenta only", {1, 1, 0, 0}, 0, 23,
         "Chart contents insufficient for building model: no patch prints more than half of channel 3 (Yellow)"},
        {"yellow at half at most", {1, 1, 0.5, 1}, 0, 23,
         "Chart contents insufficient for building model: no patch prints more than half of channel 3 (Yellow)"},
        {"a* of 1e300", {1, 1, 1, 1}, 1e300, 27, "Chart measurement out of range: a* of 1e+300 in row 5 (sample P5)"},
        {"every channel past half", {1, 0.51, 1, 1}, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<qvDeviceCoord> coords;
        std::vector<qvLabTriple> lab;
        std::vector<std::string> ids;
        for (uint32_t k = 0; k < 4; ++k) {
            for (double v : {0.0, 0.25, 0.5, 1.0}) {
                qvDeviceCoord d(4);
                d[k] = v * c.reach[k];
                // Pushed before the next two lines on purpose: they use the list's size as the
                // patch number, counted from 1.
                coords.push_back(d);
                // Patch 5 is the zero step of the second channel, the only one that gets the
                // case's a*. It becomes row 5 and sample P5 in the message.
                lab.push_back(qvLabTriple{95 - 50 * d[k], coords.size() == 5 ? c.aStar : 0.0, -2.0});
                ids.push_back("P" + std::to_string(coords.size()));
            }
        }
        qvChartData chart;
        // The chart itself takes even 1e300, so the refusal expected below comes from the factory.
        // The recorders accept everything in this test and cannot be its source either.
        ASSERT_TRUE(chart.SetLabData(qvDeviceSpace::CMYKSpace, coords, lab));
        chart.SetSampleIds(ids);
        if (c.code == 0) {
            EXPECT_FALSE(qvForwardModelFactory::CreateFromChart(chart, progress).IsEmpty());
        } else {
            EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateFromChart(chart, progress); }),
                      std::make_pair(c.code, c.message));
        }
    }
}

// The standard charts of the test: a P2P51-like chart of four patches.
class SmallCharts : public qvStandardChartSource {
public:
    // An unknown name gives an empty list.
    std::vector<qvDeviceCoord> CreateChartInkings(const std::string& name) const override {
        std::vector<qvDeviceCoord> patches;
        if (name == "CMYK P2P51 chart") {
            for (double v : {0.0, 1.0}) {
                qvDeviceCoord d(4);
                d[0] = v;
                // The push stores a copy, so setting black afterwards leaves the earlier patch
                // alone: the pass for 1.0 gives 1 0 0 0 and then 1 0 0 1.
                patches.push_back(d);
                d[3] = v;
                patches.push_back(d);
            }
        }
        // These charts are a magenta ramp in 40 steps, from 0 to 39/39. The model's chart below
        // has no magenta at all, so they cannot be mistaken for its source.
        if (name == "CMYK P2P25 chart" || name == "CMYK [IT8.7/3 chart]" ||
            name == "CMYK Compact chart") {
            patches.assign(40, qvDeviceCoord(4));
            for (size_t i = 0; i < patches.size(); ++i) patches[i][1] = i / 39.0;
        }
        return patches;
    }
    std::vector<std::string> FindAvailableCharts(uint32_t) const override { return {}; }
};

TEST(qvIdentifyForwardModelChartType, ReadsTheModelsChart) {
    qvCountedPointer<qvForwardModel> model(new qvTestModel({qvColorantCyan, qvColorantMagenta}));
    // A model without chart data fails with code 19; only the code is compared.
    EXPECT_EQ(Failure([&] {
                  qvIdentifyForwardModelChartType(model, qvCountedPointer<qvDictionary>(), SmallCharts());
              }).first,
              19);
    // Inks are in percent here, while the standard inkings run from 0 to 1, so 100 0 0 100 has to
    // be recognised as the patch 1 0 0 1.
    model->SetChartData(qvCountedPointer<std::string>(new std::string(
        "CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K "
        "XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\nNUMBER_OF_SETS 4\nBEGIN_DATA\n1 0 0 0 0 80 85 70\n"
        "2 0 0 0 100 5 5 5\n3 100 0 0 0 20 30 60\n4 100 0 0 100 2 2 3\nEND_DATA\n")));
    EXPECT_EQ(qvIdentifyForwardModelChartType(model, qvCountedPointer<qvDictionary>(), SmallCharts()),
              qvChartTypeP2P51);
}

}  // namespace
