// The N-colour printer profile builder: its models, its narrowed options,
// the ink limit from the options to the device bounds, the caller's models
// given back (also after a build that ended without Finish), and the
// factory's route to it. Whole profiles are built by the SDK's N-colour
// profile test and the spot and N-colour benchmark.
#include "ProfileBuilders/qvNColorPrinterProfileBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "ForwardModels/qvTestModel.h"
#include "GamutMapping/qvGamutMappingBuilder.h"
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
// A separator that answers the nodes of a BToA grid in turn with two
// separations of the same total, so that neighbouring nodes differ.
class AlternatingSeparator : public qvSeparator {
public:
    AlternatingSeparator(std::vector<double> even, std::vector<double> odd)
        : qvSeparator(qvDeviceSpace(uint32_t(even.size()))), values{std::move(even), std::move(odd)} {}
    double Separate(const qvLabTriple&, qvDeviceCoord& device) override {
        const std::vector<double>& v = values[calls++ % 2];
        device = qvDeviceCoord(uint32_t(v.size()));
        for (uint32_t c = 0; c < v.size(); ++c) device[c] = v[c];
        return 0.0;
    }
    double Separate(const qvDeviceCoord&, const qvLabTriple& target, qvDeviceCoord& device) override {
        return Separate(target, device);
    }
    std::vector<double> values[2];
    uint64_t calls = 0;
};

// Nodes at the limit with full ink in a channel that their neighbours print
// less of: between the nodes, where a table interpolates the values stored
// past full ink, the total stays within the limit too (the midpoint of an
// edge is the mean of its two stored nodes, on every interpolation).
TEST(qvNColorPrinterProfileBuilder, InkLimitHoldsBetweenNodes) {
    struct Case {
        double tac;
        std::vector<double> even, odd;
    };
    const Case cases[] = {
        {3.0, {1.0, 1.0, 0.5, 0.0, 0.5}, {0.6, 0.9, 0.5, 0.5, 0.5}},
        {2.5, {1.0, 0.0, 1.0, 0.5, 0.0}, {0.5, 0.5, 0.5, 0.5, 0.5}},
        {3.8, {1.0, 1.0, 1.0, 0.8, 0.0}, {1.0, 0.3, 1.0, 0.5, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tac);
        qvNColorPrinterProfileBuilder b;
        b.SetForwardModel(FiveInkTable(true));
        qvDictionary options;
        options.AddSInt32("AToBOnly", 1);
        options.AddDouble("TAC", c.tac, false);
        b.SetParameters(options);
        b.Initialize(qvProgressFunctionPtr(new qvProgressFunction()));
        const uint32_t G = 5;
        b.m_B2AGridPoints = G;
        b.m_TableIntent = qvPrinterProfileBuilder::kPlaceholderIntent;
        bool no = false;
        const qvICCLookupTableTagPtr tag = qvCountedPointerCast<qvICCLookupTableTag>(
            b.BuildB2A(qvCountedPointer<qvGamutMapping>(), qvSeparatorPtr(new AlternatingSeparator(c.even, c.odd)),
                       qvProgressFunctionPtr(), no, no));
        b.Finish(qvProgressFunctionPtr(new qvProgressFunction()));
        ASSERT_FALSE(tag.IsEmpty());
        std::vector<double> v;
        tag->GetCLUT()->GetValues(v);
        ASSERT_EQ(v.size(), size_t(G) * G * G * 5);
        const auto decoded = [&](const double* stored) {
            double sum = 0.0;
            for (uint8_t ch = 0; ch < 5; ++ch) sum += tag->GetOutputCurve(ch)->Evaluate(stored[ch]);
            return sum;
        };
        double worstNode = 0.0, worstBetween = 0.0;
        double mean[5];
        for (uint32_t e = 0; e < G * G * G; ++e) {
            worstNode = std::max(worstNode, decoded(&v[e * 5]));
            const uint32_t L = e / (G * G), a = (e / G) % G, bb = e % G;
            for (const uint32_t step : {G * G, G, 1u}) {
                const uint32_t at = step == 1 ? bb : step == G ? a : L;
                if (at + 1 >= G) continue;
                for (uint32_t ch = 0; ch < 5; ++ch) mean[ch] = (v[e * 5 + ch] + v[(e + step) * 5 + ch]) / 2.0;
                worstBetween = std::max(worstBetween, decoded(mean));
            }
        }
        EXPECT_LE(worstNode, c.tac + 0.001);
        EXPECT_LE(worstBetween, c.tac + 0.001);
        // Full ink still prints full ink at its node.
        EXPECT_NEAR(tag->GetOutputCurve(0)->Evaluate(v[(1 * G * G + 1 * G + 1) * 5]), c.odd[0], 1e-4);
        EXPECT_NEAR(tag->GetOutputCurve(0)->Evaluate(v[(1 * G * G + 1 * G + 2) * 5]), c.even[0], 1e-4);
    }
}

// CMYK-only colours whose BToA1 cell mixed separations of other inks: the
// 5^3 nodes of a 33-point table around the colour are separated as the
// builder separates them (nodes the colorimetric mapping moves onto the
// separator's gamut surface given its device values) and revisited as in a
// colorimetric table; the cell's interpolation, decoded and printed by the
// model, comes back within the bound. Cases: light reds of the seven-ink
// model (TAC 3.5, BlackMax 0.9) beside magenta with a little blue (7 dE00
// with no revisit, 1.7 with the jumps of a quarter of full ink alone), and
// a shadow of the six-ink orange-green model (TAC 3.0) darker than the
// mapping's black, between mapped and separated nodes (2.5).
TEST(qvNColorPrinterProfileBuilder, CellsOfColoursTheProcessInksReachKeepTheirInks) {
    struct Process {
        std::vector<qvColorant> colorants;
        double tac, blackMax;
    };
    const Process seven{{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack, qvColorantRed,
                         qvColorantGreen, qvColorantBlue},
                        3.5,
                        0.9};
    const Process six{{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack, qvColorantOrange,
                       qvColorantGreen},
                      3.0,
                      1.0};
    struct Case {
        const Process* process;
        std::vector<double> cmyk;
        double bound;
        bool mapping;  // whether the block reaches out of the gamut
    };
    const Case cases[] = {
        {&seven, {0.084, 0.654, 0.121, 0.070}, 1.5, false},
        {&seven, {0.027, 0.647, 0.111, 0.085}, 1.5, false},
        {&six, {0.962, 0.940, 0.098, 0.988}, 2.0, true},
    };
    std::vector<qv1DLinearInterpolator> shapers, inverses;
    qvDeviceProfileBuilder::CreateLabShaperCurves(0x04000000u, shapers, inverses);
    const uint32_t full = 33, G = 5;
    // The separator and mapping of a process, built once for the rows that
    // share it: a separation depends only on the colour and the start, never
    // on the separations before it (the minimiser restarts its damping and
    // iterations on each search, and the gamut's ray search is const).
    struct Built {
        const Process* process;
        bool maps;
        qvCountedPointer<qvNColorSeparator> separator;
        std::unique_ptr<qvGamutMappingBuilder> mapper;
        qvCountedPointer<qvGamutMapping> mapping;
    };
    std::vector<Built> built;
    built.reserve(std::size(cases));
    const auto buildFor = [&built](const Case& c) -> Built& {
        for (Built& b : built) {
            if (b.process == c.process && b.maps == c.mapping) return b;
        }
        const uint32_t n = uint32_t(c.process->colorants.size());
        const qvForwardModelPtr table =
            qvPrinterProfileBuilder::SampleAsTableModel(qvForwardModelPtr(new qvTestModel(c.process->colorants)), 0);
        qvCountedPointer<qvNColorSeparator> separator(new qvNColorSeparator(table->m_DeviceSpace));
        separator->settings.TAC = c.process->tac;
        separator->settings.BlackMax = c.process->blackMax;
        separator->Initialize(table);
        // The colorimetric mapping as the builder makes it.
        std::vector<double> maximum(n, 1.0);
        maximum[3] = c.process->blackMax;
        auto mapper = std::make_unique<qvGamutMappingBuilder>();
        mapper->SetGamutDefinition(table, qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(
                                              std::vector<double>(n, 0.0), maximum, n, c.process->tac)));
        mapper->SetMappingSurface(separator->GetGamutObject());
        const qvCountedPointer<qvGamutMapping> mapping =
            c.mapping ? mapper->GetColorimetricMapping(qvProgressFunctionPtr()) : qvCountedPointer<qvGamutMapping>();
        built.push_back(Built{c.process, c.mapping, separator, std::move(mapper), mapping});
        return built.back();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmyk[3]);
        const uint32_t n = uint32_t(c.process->colorants.size());
        const Built& shared = buildFor(c);
        const qvCountedPointer<qvNColorSeparator>& separator = shared.separator;
        const qvCountedPointer<qvGamutMapping>& mapping = shared.mapping;
        qvVisualCorrection& correction = *shared.mapper->visualCorrection;
        qvForwardModel& model = *separator->forwardModel;
        qvDeviceCoord device(n);
        for (uint32_t k = 0; k < 4; ++k) device[k] = c.cmyk[k];
        qvLabTriple colour;
        model.Evaluate(device, colour);
        // The cell of the 33-point table holding the colour, and a block of
        // 5 nodes per axis around it within the table.
        const double position[3] = {(full - 1) * shapers[0].Evaluate(colour.L / 100.0),
                                    (full - 1) * shapers[1].Evaluate((colour.a + 128.0) / 255.0),
                                    (full - 1) * shapers[2].Evaluate((colour.b + 128.0) / 255.0)};
        uint32_t first[3], inBlock[3];
        double fraction[3];
        for (int axis = 0; axis < 3; ++axis) {
            const uint32_t cell = uint32_t(position[axis]);
            first[axis] = std::min(std::max(cell, 2u) - 2, full - G);
            inBlock[axis] = cell - first[axis];
            fraction[axis] = position[axis] - cell;
        }
        std::vector<qvLabTriple> colours(G * G * G), targets(G * G * G);
        std::vector<bool> mapped(G * G * G, false);
        std::vector<double> grid(G * G * G * n);
        qvDeviceCoord out;
        for (uint32_t e = 0; e < G * G * G; ++e) {
            const uint32_t node[3] = {first[0] + e / (G * G), first[1] + (e / G) % G, first[2] + e % G};
            colours[e] = qvLabTriple{100.0 * inverses[0].Evaluate(node[0] / (full - 1.0)),
                                     255.0 * inverses[1].Evaluate(node[1] / (full - 1.0)) - 128.0,
                                     255.0 * inverses[2].Evaluate(node[2] / (full - 1.0)) - 128.0};
            qvDeviceCoord surface;
            qvLabTriple onSurface;
            if (!mapping.IsEmpty()) mapping->ConvertWithDeviceCoord(correction.Correct(colours[e]), onSurface, surface);
            if (surface.GetNumChannels() == n) {
                mapped[e] = true;
                targets[e] = correction.InverseCorrect(onSurface);
                out = surface;
            } else {
                targets[e] = colours[e];
                qvDeviceCoord start(n);
                separator->Separate(start, targets[e], out);
            }
            qvPrinterProfileBuilder::EncodeSeparatedNode(out, &grid[e * n], false);
        }
        qvNColorPrinterProfileBuilder b;
        b.m_TableIntent = 1;
        b.RefineB2AGrid(separator, G, n, colours, targets, mapped, grid);
        // Trilinear interpolation of the cell, then the output curves' clip.
        qvDeviceCoord printed(n);
        for (uint32_t ch = 0; ch < n; ++ch) {
            double v = 0.0;
            for (uint32_t corner = 0; corner < 8; ++corner) {
                double w = 1.0;
                uint32_t e = 0;
                for (int axis = 0; axis < 3; ++axis) {
                    const uint32_t up = (corner >> axis) & 1u;
                    w *= up ? fraction[axis] : 1.0 - fraction[axis];
                    e = e * G + inBlock[axis] + up;
                }
                v += w * grid[e * n + ch];
            }
            printed[ch] = std::clamp(v, 0.0, 1.0);
        }
        qvLabTriple back;
        model.Evaluate(printed, back);
        const double e00 = qvDeltaE2000Distance().Distance(colour, back);
        std::printf("[ %.3f/%.3f/%.3f/%.3f ] Lab %.2f/%.2f/%.2f back %.2f/%.2f/%.2f, %.3f dE00\n", c.cmyk[0],
                    c.cmyk[1], c.cmyk[2], c.cmyk[3], colour.L, colour.a, colour.b, back.L, back.a, back.b, e00);
        EXPECT_LE(e00, c.bound);
    }
}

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
