// The N-colour printer profile builder: its models, its narrowed options,
// the ink limit from the options to the device bounds, the caller's models
// given back (also after a build that ended without Finish), and the
// factory's route to it. Whole profiles are built by the SDK's N-colour
// profile test and the spot and N-colour benchmark.
#include "ProfileBuilders/qvNColorPrinterProfileBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "ProfileBuilders/qvPrinterProfileBuildingFactory.h"
#include "Separators/qvNColorSeparator.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvDictionary.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

using Colorants = std::vector<qvColorant>;

// A five-ink table model (orange, and no black when asked), sampled once.
qvForwardModelPtr FiveInkTable(bool black) {
    static qvForwardModelPtr made[2];
    qvForwardModelPtr& m = made[black ? 1 : 0];
    if (m.IsEmpty()) {
        const Colorants inks = black ? Colorants{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack,
                                                 qvColorantOrange}
                                     : Colorants{qvColorantCyan, qvColorantMagenta, qvColorantYellow,
                                                 qvColorantOrange, qvColorantGreen};
        m = qvPrinterProfileBuilder::SampleAsTableModel(qvForwardModelPtr(new qvTestModel(inks)), 0);
    }
    return m;
}

class Reports : public qvProgressFunction {
public:
    void Update(const double& value) override { values.push_back(value); }
    std::vector<double> values;
};

// A six-channel model whose discontinuity the printer builder refuses.
class TornModel : public qvForwardModel {
public:
    TornModel() : qvForwardModel(qvDeviceSpace::FromSignature(qvICCSignature("6CLR")), qvConnectSpace::LabSpace) {
        m_DiscontinuityType = 2;
    }
    bool Evaluate(const qvDeviceCoord&, qvLabTriple& lab) override {
        lab = qvLabTriple{50.0, 0.0, 0.0};
        return true;
    }
};

TEST(qvNColorPrinterProfileBuilder, ModelsAndNarrowedOptions) {
    qvNColorPrinterProfileBuilder b;
    EXPECT_FALSE(b.m_SmoothB2ATables);
    const qvForwardModelPtr five = FiveInkTable(true);
    b.SetForwardModel(five);
    const qvForwardModelPtr cmyk(
        new qvTestModel(Colorants{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
    EXPECT_EQ(Failure([&] { b.SetForwardModel(cmyk); }),
              std::make_pair(27, std::string("Forward model color space incompatible with N-color profile builder")));
    EXPECT_EQ(b.m_ForwardModel.Get(), five.Get());
    b.SetForwardModel(qvForwardModelPtr());
    EXPECT_TRUE(b.m_ForwardModel.IsEmpty());

    struct Case {
        const char* name;
        std::function<void(qvDictionary&)> fill;
        double tac;
    };
    const Case cases[] = {
        {"TAC 9", [](qvDictionary& d) { d.AddDouble("TAC", 9.0, false); }, 7.0},
        {"TAC 0.2", [](qvDictionary& d) { d.AddDouble("TAC", 0.2, false); }, 0.5},
        {"TAC -3", [](qvDictionary& d) { d.AddDouble("TAC", -3.0, false); }, 0.5},
        {"TAC 4.25", [](qvDictionary& d) { d.AddDouble("TAC", 4.25, false); }, 4.25},
        {"saturation asked for",
         [](qvDictionary& d) {
             d.AddSInt32("BuildSaturationA2B", 1);
             d.AddSInt32("BuildSaturationB2A", 1);
         },
         7.0},
        {"saturation as doubles",
         [](qvDictionary& d) {
             d.AddDouble("BuildSaturationA2B", 1.0, false);
             d.AddDouble("BuildSaturationB2A", 1.0, false);
         },
         7.0},
        {"balances, restricted gamut and bend",
         [](qvDictionary& d) {
             d.AddDouble("YellowGreenBalance", 0.5, false);
             d.AddDouble("RedYellowBalance", -0.5, false);
             d.AddDouble("CyanMagentaBalance", 0.25, false);
             d.AddSInt32("RestrictedGamutSurface", 1);
             d.AddDouble("BendPosition", 0.8, false);
         },
         7.0},
    };
    qvNColorPrinterProfileBuilder plain;
    qvDictionary plainSettings;
    plain.m_PerceptualSettings.Write(plainSettings);
    plain.m_ColorantSelectionSettings.Write(plainSettings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvNColorPrinterProfileBuilder x;
        x.SetForwardModel(five);
        qvDictionary options;
        c.fill(options);
        const std::string before = DictionaryText(options);
        x.SetParameters(options);
        EXPECT_EQ(DictionaryText(options), before);
        EXPECT_EQ(x.m_ColorantSelectionSettings.TAC, c.tac);
        EXPECT_FALSE(x.m_BuildSaturationA2B);
        EXPECT_FALSE(x.m_BuildSaturationB2A);
        EXPECT_TRUE(x.m_BuildPerceptualB2A);
        EXPECT_FALSE(x.m_RestrictedGamutSurface);
        x.m_ColorantSelectionSettings.TAC = 7.0;
        qvDictionary settings;
        x.m_PerceptualSettings.Write(settings);
        x.m_ColorantSelectionSettings.Write(settings);
        EXPECT_EQ(DictionaryText(settings), DictionaryText(plainSettings));
    }
}

TEST(qvNColorPrinterProfileBuilder, InkLimitBoundsAndTheCallersModels) {
    struct Case {
        bool black;
        double tac, blackMax;
        uint32_t blackChannel;
    };
    // TAC 9 is 7 after the options and 5, the channel count, after Initialize.
    for (const Case& c : {Case{true, 9.0, 0.8, 3}, Case{false, 3.5, 0.6, 3}}) {
        SCOPED_TRACE(c.black);
        const qvForwardModelPtr table = FiveInkTable(c.black);
        qvNColorPrinterProfileBuilder b;
        b.SetForwardModel(table);
        qvDictionary options;
        options.AddSInt32("AToBOnly", 1);
        options.AddDouble("TAC", c.tac, false);
        options.AddDouble("BlackMax", c.blackMax, false);
        b.SetParameters(options);
        EXPECT_EQ(b.m_ColorantSelectionSettings.TAC, std::min(c.tac, 7.0));
        qvCountedPointer<Reports> reports(new Reports);
        b.Initialize(reports);
        EXPECT_EQ(b.m_ColorantSelectionSettings.TAC, std::min(c.tac, 5.0));
        ASSERT_FALSE(b.m_DeviceBounds.IsEmpty());
        EXPECT_EQ(b.m_DeviceBounds->sumLimit, std::min(c.tac, 5.0));
        for (uint32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(b.m_DeviceBounds->maximum[i], i == c.blackChannel ? c.blackMax : 1.0) << i;
        }
        // A table model is used as it is: no sampling and no 1 % report;
        // with no BToA table asked for, no separator.
        EXPECT_EQ(b.m_ForwardModel.Get(), table.Get());
        EXPECT_EQ(reports->values, (std::vector<double>{0.0, 100.0}));
        EXPECT_TRUE(b.m_Separator.IsEmpty());
        EXPECT_FALSE(b.m_SeparationModel.IsEmpty());

        // A build that ended without Finish: the next Initialize starts from
        // the caller's models again, and Finish gives them back.
        b.Initialize(reports);
        b.Finish(reports);
        EXPECT_EQ(b.m_ForwardModel.Get(), table.Get());
        EXPECT_TRUE(b.m_SeparationModel.IsEmpty());
        EXPECT_TRUE(b.m_DeviceBounds.IsEmpty());
        EXPECT_TRUE(b.m_OriginalForwardModel.IsEmpty());
        EXPECT_TRUE(b.m_OriginalSeparationModel.IsEmpty());
    }
}

// A whole (AToB-only) build: no saturation tables; the private tags with
// the limited TAC, the settings without the ignored keys, the version, the
// machine.
TEST(qvNColorPrinterProfileBuilder, BuildAndMachineInformation) {
    qvNColorPrinterProfileBuilder b;
    b.SetForwardModel(FiveInkTable(true));
    qvDictionary options;
    options.AddSInt32("AToBOnly", 1);
    options.AddSInt32("Quality", 0);
    options.AddDouble("TAC", 9.0, false);
    options.AddDouble("Brightness", 0.5, false);
    options.AddDouble("YellowGreenBalance", 0.5, false);
    options.AddDouble("BendPosition", 0.8, false);
    b.SetParameters(options);
    const qvICCProfilePtr profile = qvRunProfileBuilder(&b, qvProgressFunctionPtr(new qvProgressFunction()));
    EXPECT_TRUE(profile->HasTag(qvICCSignature("A2B0")));
    EXPECT_TRUE(profile->HasTag(qvICCSignature("B2A1")));
    EXPECT_FALSE(profile->HasTag(qvICCSignature("A2B2")));
    EXPECT_FALSE(profile->HasTag(qvICCSignature("B2A2")));
    qvDictionary build, machine;
    ASSERT_TRUE(qvProfileBuilder::GetDictionaryTag(*profile, qvProfileBuilder::kBuildInfoTag, build));
    ASSERT_TRUE(qvProfileBuilder::GetDictionaryTag(*profile, qvProfileBuilder::kMachineInfoTag, machine));
    double tac = 0, brightness = 0;
    EXPECT_EQ(build.GetDouble("TAC", tac), 0);
    EXPECT_EQ(tac, 5.0);
    EXPECT_EQ(build.GetDouble("Brightness", brightness), 0);
    EXPECT_EQ(brightness, 0.5);
    std::string version;
    EXPECT_EQ(build.GetString("Version", version), 0);
    EXPECT_EQ(version, "Auto 1.1.0.4561");
    for (const char* key : {"RestrictedGamutSurface", "BendPosition", "YellowGreenBalance", "RedYellowBalance",
                            "CyanMagentaBalance"}) {
        EXPECT_FALSE(build.FindItem(key)) << key;
    }
    const qvDictionary* inner = nullptr;
    EXPECT_EQ(machine.GetDictionary("MachineInfo", inner), 0);
    EXPECT_EQ(machine.GetItems().size(), 1u);
    EXPECT_EQ(b.m_ForwardModel.Get(), FiveInkTable(true).Get());
}

TEST(qvNColorPrinterProfileBuilder, FactoryRoutesFiveToSevenInksHere) {
    for (const uint32_t space : {qvICCSignature("5CLR"), qvICCSignature("6CLR"), qvICCSignature("7CLR")}) {
        qvPrinterBuilderKind kind = qvPrinterBuilderKind::CMYK;
        ASSERT_TRUE(qvPrinterBuilderKindOf(space, kind));
        EXPECT_EQ(kind, qvPrinterBuilderKind::NColor) << space;
    }
    // The N-colour builder samples the model (its 1 % report, of the
    // driver's range for Initialize) before the inner printer builder
    // refuses the torn model.
    qvCountedPointer<Reports> reports(new Reports);
    EXPECT_EQ(Failure([&] { qvBuildPrinterProfile(qvForwardModelPtr(new TornModel), qvDictionary(), reports); }),
              std::make_pair(23, std::string("Printer profile creation of a non-planar discontinuous forward model")));
    EXPECT_EQ(reports->values, (std::vector<double>{0.0, 0.0, 0.02}));
}

}  // namespace
