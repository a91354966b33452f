// Colorant identification by the hue of each channel's solid: the hue classes
// and their bounds, channels that share a colorant, refused models, and the
// inks of real and LittleCMS-made printer profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ColorSpaces/qvDeviceSpace.h"
#include "ForwardModels/qvForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Qorvel/Separators/ColorantHueProfiles.h"
#include "Separators/qvIdentifyColorantsByHue.h"
#include "qvTestSupport.h"

namespace {

// Solid i evaluates to solids[i]; anything else to paper white. Without
// solids it leaves the result alone.
class HueSolidsModel : public qvForwardModel {
public:
    // The connection space is Lab, so the triples in solids are used as given, without conversion.
    HueSolidsModel(const std::vector<qvColorant>& colorants, std::vector<qvLabTriple> solids)
        : qvForwardModel(qvDeviceSpace(colorants), qvConnectSpace(qvConnectSpace::kLabSignature)),
          solids_(std::move(solids)) {}
    // Returns false before touching lab when there are no solids, so the caller keeps whatever it
    // had put there.
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        if (solids_.empty()) return false;
        // White is set first and then overwritten, so a partial tint such as 0.5 stays white. If
        // several channels are at exactly 1.0, the last one wins.
        lab = {100.0, 0.0, 0.0};
        for (uint32_t i = 0; i < d.GetNumChannels(); ++i)
            if (d[i] == 1.0) lab = solids_[i];
        return true;
    }

private:
    // One Lab value per channel, in channel order. Evaluate indexes it by channel without a bounds
    // check, so a list that is not empty needs an entry for each channel that may reach 1.0.
    std::vector<qvLabTriple> solids_;
};

// Hue angle in radians, from 0 up to a full turn. atan2 gives negative angles below the a axis,
// and these are moved up by 2 pi: a = 0, b = -1 gives -1.5708 and so 4.7124.
double HueOf(double a, double b) {
    const double h = std::atan2(b, a);
    return h < 0.0 ? h + 6.28318530717959 : h;
}

// A Lab value of the given lightness and chroma whose hue angle, as the
// identification computes it, is exactly h.
qvLabTriple LabAtHue(double L, double chroma, double h) {
    // Rounding in cos, sin and atan2 can leave the hue a few units in the last place away from h,
    // which matters for cases that sit exactly on a class bound.
    double a = chroma * std::cos(h), b = chroma * std::sin(h);
    // Moves b by one representable double at a time. A larger b raises the hue when a is positive
    // and lowers it when a is negative, so the direction depends on both comparisons. At hue 2.0,
    // where a is negative, a hue that is too large also moves b upwards.
    for (int step = 0; step < 1000 && HueOf(a, b) != h; ++step)
        b = std::nextafter(b, (HueOf(a, b) < h) == (a > 0.0) ? 1e9 : -1e9);
    // The search stops after 1000 steps, so a hue that was not reached is reported here and
    // doesn't silently test the wrong side of a bound.
    EXPECT_EQ(HueOf(a, b), h) << "no Lab value of hue " << h;
    return {L, a, b};
}

constexpr qvColorant C = qvColorantCyan, M = qvColorantMagenta, Y = qvColorantYellow,
                     K = qvColorantBlack, R = qvColorantRed, G = qvColorantGreen,
                     B = qvColorantBlue, Gy = qvColorantGray, X = qvColorantCOL_1;

// Works on a copy of the model's own device space, which the identification updates in place.
// Channels it leaves alone therefore come back with the colorant the model gave them.
std::vector<qvColorant> Identify(qvForwardModel& model) {
    qvDeviceSpace colorants = model.m_DeviceSpace;
    qvIdentifyColorantsByHue(model, colorants);
    return colorants.GetColorants();
}

// Each upper bound belongs to the class below it: 1.04 is still Red and 1.0401 is Yellow. Magenta
// wraps through zero, from above 5.59 to 0.08. Below chroma 12 the hue is ignored and lightness
// decides between Black and Gray.
TEST(qvIdentifyColorantsByHue, HueClassesAndTheirBounds) {
    struct Case {
        qvLabTriple lab;
        qvColorant want;
    } cases[] = {
        {{50.0, 12.0, 0.0}, M},  // chroma exactly 12 is chromatic
        {LabAtHue(40.0, 11.99, 2.0), K},
        {LabAtHue(40.0, 5.0, 2.0), K},  // L* exactly 40 is dark
        {LabAtHue(40.01, 5.0, 2.0), Gy},
        {LabAtHue(60.0, 40.0, 0.08), M},
        {LabAtHue(60.0, 40.0, 0.0801), R},
        {LabAtHue(60.0, 40.0, 1.04), R},
        {LabAtHue(60.0, 40.0, 1.0401), Y},
        {LabAtHue(60.0, 40.0, 2.01), Y},
        {LabAtHue(60.0, 40.0, 3.14), G},
        {LabAtHue(60.0, 40.0, 3.1401), C},
        {LabAtHue(60.0, 40.0, 4.54), C},
        {LabAtHue(60.0, 40.0, 5.59), B},
        {LabAtHue(60.0, 40.0, 5.5901), M},
    };
    for (const Case& c : cases) {
        // With a single generic channel no two channels can compete for a colorant, so the result
        // shows the classification alone.
        HueSolidsModel model({X}, {c.lab});
        EXPECT_EQ(Identify(model), std::vector<qvColorant>{c.want})
            << c.lab.L << " " << c.lab.a << " " << c.lab.b;
    }
    // A model that predicts nothing leaves (0, 0, 0): Black.
    HueSolidsModel silent({X, qvColorantUnknown}, {});
    // Both channels read as Black at hue 0. The first keeps it, and the second gets Magenta, the
    // chromatic class that contains hue 0.
    EXPECT_EQ(Identify(silent), (std::vector<qvColorant>{K, M}));
}

// A channel that loses its colorant is expected to take a free one close to its hue. For solids at
// 5.3, 5.5 and 6.1, the first two fall in Blue and the third in Magenta. The one at 5.5 loses
// Blue, finds Magenta held, and goes on to Red, the next class around the circle.
TEST(qvIdentifyColorantsByHue, ChannelsThatShareAColorant) {
    const qvColorant X2 = qvColorantCOL_1 + 1, X3 = qvColorantCOL_1 + 2, X4 = qvColorantCOL_1 + 3;
    struct Case {
        const char* what;
        // colorants, solids and want run in the same channel order. A named colorant in the first
        // list can still change: with Cyan at 3.5 beside a generic channel at 4.0, the generic one
        // takes Cyan and the named one becomes Green.
        std::vector<qvColorant> colorants;
        std::vector<qvLabTriple> solids;
        std::vector<qvColorant> want;
    } cases[] = {
        {"generic CMYK",
         {X, X2, X3, X4},
         {LabAtHue(55, 50, 3.84), LabAtHue(48, 70, 5.93), LabAtHue(89, 90, 1.57), {20, 3, 2}},
         {C, M, Y, K}},
        {"two cyans: the farther becomes Blue",
         {X, X2},
         {LabAtHue(55, 50, 3.9), LabAtHue(50, 50, 4.4)},
         {C, B}},
        {"two cyans, the nearer second",
         {X, X2},
         {LabAtHue(50, 50, 4.4), LabAtHue(55, 50, 3.9)},
         {B, C}},
        {"two dark neutrals: the one nearer hue 0 stays Black",
         {X, X2},
         {LabAtHue(20, 5, 3.0), LabAtHue(15, 5, 0.3)},
         {G, K}},
        {"two grays", {X, X2}, {LabAtHue(70, 5, 6.0), LabAtHue(80, 5, 5.0)}, {Gy, B}},
        {"a generic channel beside a named one of its hue",
         {C, X},
         {LabAtHue(55, 50, 3.5), LabAtHue(55, 50, 4.0)},
         {G, C}},
        {"one generic channel among named ones",
         {C, M, Y, X},
         {LabAtHue(55, 50, 2.0), LabAtHue(48, 70, 2.0), LabAtHue(89, 90, 2.0), {18, 1, 1}},
         {C, M, Y, K}},
        {"a reassigned channel skips a colorant a later channel holds",
         {X, X2, X3},
         {LabAtHue(55, 50, 5.3), LabAtHue(55, 50, 5.5), LabAtHue(55, 50, 6.1)},
         {B, R, M}},
        {"a reassigned channel skips a colorant a named channel holds",
         {X, X2, G},
         {LabAtHue(55, 50, 3.9), LabAtHue(55, 50, 3.3), LabAtHue(55, 50, 2.4)},
         {C, Y, G}},
    };
    for (const Case& c : cases) {
        HueSolidsModel model(c.colorants, c.solids);
        EXPECT_EQ(Identify(model), c.want) << c.what;
    }

    // Named channels only: the caller's space stays as it came.
    HueSolidsModel named({C, M, Y, K}, {{50, 0, 0}, {50, 0, 0}, {50, 0, 0}, {50, 0, 0}});
    // RGB differs from the model's CMYK in both colorants and channel count, so any write to the
    // caller's space would show.
    qvDeviceSpace untouched = qvDeviceSpace::RGBSpace;
    qvIdentifyColorantsByHue(named, untouched);
    EXPECT_EQ(untouched, qvDeviceSpace::RGBSpace);
}

// A refusal must leave the caller's space unchanged, so every case checks the error code and then
// the space that was passed in.
TEST(qvIdentifyColorantsByHue, RefusedModels) {
    const qvColorant X2 = qvColorantCOL_1 + 1, X3 = qvColorantCOL_1 + 2;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        // The three yellow hues all lie between 1.04 and 2.01. Two channels in one class can be
        // resolved, as the sharing cases show, but three are refused.
        std::vector<qvLabTriple> solids;
    } cases[] = {
        {"three yellows", {LabAtHue(89, 90, 1.5), LabAtHue(85, 60, 1.6), LabAtHue(80, 70, 1.9)}},
        {"a solid without a colour", {LabAtHue(89, 90, 1.5), {nan, 0, 0}, LabAtHue(50, 50, 4.0)}},
    };
    for (const Case& c : cases) {
        HueSolidsModel model({X, X2, X3}, c.solids);
        qvDeviceSpace colorants = qvDeviceSpace::CMYSpace;
        // Only the second case has a NaN in its second solid, so that value selects the expected
        // code: 27 for the solid without a colour, 24 for the unresolved sharing.
        const int want = std::isnan(c.solids[1].L) ? 27 : 24;
        EXPECT_EQ(Failure([&] { qvIdentifyColorantsByHue(model, colorants); }).first, want) << c.what;
        EXPECT_EQ(colorants, qvDeviceSpace::CMYSpace) << c.what;
    }
    // Two dark neutrals beside all six chromatic colorants: nothing is left
    // for the one that loses Black.
    std::vector<qvColorant> eight;
    for (int i = 0; i < 8; ++i) eight.push_back(qvColorantCOL_1 + i);
    // The first six hues fill Red, Yellow, Green, Cyan, Blue and Magenta in turn. The last two
    // solids are both dark neutrals; 0.3 is nearer hue 0 and keeps Black, which leaves the one at
    // 3.0 without a free colorant.
    HueSolidsModel crowded(eight, {LabAtHue(50, 50, 0.51), LabAtHue(80, 70, 1.57),
                                   LabAtHue(50, 50, 2.44), LabAtHue(55, 50, 3.84),
                                   LabAtHue(30, 50, 5.24), LabAtHue(48, 70, 5.93),
                                   LabAtHue(20, 5, 3.0), LabAtHue(15, 5, 0.3)});
    qvDeviceSpace untouched = qvDeviceSpace::CMYSpace;
    EXPECT_EQ(Failure([&] { qvIdentifyColorantsByHue(crowded, untouched); }).first, 24);
    EXPECT_EQ(untouched, qvDeviceSpace::CMYSpace);
    HueSolidsModel model({X, X2}, {LabAtHue(50, 50, 4.0), LabAtHue(50, 50, 1.0)});
    // Channels are counted from zero: index 1 is the second solid, and index 2 equals the channel
    // count and is refused.
    EXPECT_DOUBLE_EQ(qvSolidHueAngle(model, 1), 1.0);
    EXPECT_EQ(Failure([&] { qvSolidHueAngle(model, 2); }).first, 29);
}

// The names of the identified colorants of a model whose device space is
// made generic first.
std::vector<std::string> NamesOfGeneric(qvForwardModel& model) {
    // This replaces the device space of the caller's model for good, keeping only the channel
    // count, so names known from the profile can't help the identification.
    model.m_DeviceSpace = qvDeviceSpace(model.GetNumChannels());
    return qvDeviceSpace(Identify(model)).GetColorantNames();
}

TEST(qvIdentifyColorantsByHue, InksOfPrinterModelsAndProfiles) {
    typedef std::vector<std::string> Names;
    // LittleCMS-made profiles of 7, 6 and 4 inks in scrambled orders; orange
    // reads as Red and violet as Blue.
    struct Made {
        // The order of the inks is the channel order of the profile, and want follows the same
        // order. The scrambled lists show that the names come from the colours and not from
        // channel positions.
        std::vector<ColorantHueInk> inks;
        Names want;
    } made[] = {
        {{kHueInkCyan, kHueInkMagenta, kHueInkYellow, kHueInkBlack, kHueInkOrange, kHueInkGreen,
          kHueInkViolet},
         {"Cyan", "Magenta", "Yellow", "Black", "Red", "Green", "Blue"}},
        {{kHueInkBlack, kHueInkOrange, kHueInkCyan, kHueInkGreen, kHueInkYellow, kHueInkMagenta},
         {"Black", "Red", "Cyan", "Green", "Yellow", "Magenta"}},
        {{kHueInkYellow, kHueInkMagenta, kHueInkCyan, kHueInkBlack},
         {"Yellow", "Magenta", "Cyan", "Black"}},
    };
    for (const Made& m : made) {
        qvICCProfilePtr profile = LutOracleRead(ColorantHueProfile(m.inks));
        qvForwardModelPtr model = qvForwardModelFactory::CreateFromProfile(*profile);
        // The profile itself must already yield generic colorants; otherwise the names could have
        // come from its header.
        EXPECT_TRUE(model->m_DeviceSpace.HasGenericColorants());
        EXPECT_EQ(NamesOfGeneric(*model), m.want);
    }

    // Debian's profiles, their spaces taken for generic ones.
    struct Installed {
        const char* path;
        Names want;
    } installed[] = {
        {"/usr/share/color/icc/ghostscript/default_cmyk.icc",
         {"Cyan", "Magenta", "Yellow", "Black"}},
        {"/usr/share/color/icc/ghostscript/ps_cmyk.icc", {"Cyan", "Magenta", "Yellow", "Black"}},
        {"/usr/share/color/icc/colord/sRGB.icc", {"Red", "Green", "Blue"}},
        {"/usr/share/color/icc/colord/AdobeRGB1998.icc", {"Red", "Green", "Blue"}},
    };
    for (const Installed& i : installed) {
        const std::vector<uint8_t> bytes = ColorantHueFile(i.path);
        // A missing profile counts as a failure and not as a skip, and the loop goes on so that
        // the remaining profiles are still tested.
        if (bytes.empty()) {
            ADD_FAILURE() << i.path << " is missing (tools/deps.sh installs it)";
            continue;
        }
        // The profile pointer is a temporary here, so the model must work without the caller
        // holding on to the profile.
        qvForwardModelPtr model = qvForwardModelFactory::CreateFromProfile(*LutOracleRead(bytes));
        EXPECT_EQ(NamesOfGeneric(*model), i.want) << i.path;
    }
}

}  // namespace
