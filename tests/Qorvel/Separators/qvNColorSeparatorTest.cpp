// The N-colour separator on the test models of six and seven inks (sampled
// into draft AToB tables, as the profile builder samples its model): neutral
// points, round trips of colours inside the gamut, the ink limit and the
// repairs of its last step and of a gamut ray that misses the surface.
#include "Separators/qvNColorSeparator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ForwardModels/qvTestModel.h"
#include "ProfileBuilders/qvPrinterProfileBuilder.h"
#include "Utilities/qvDictionary.h"
#include "qvTestSupport.h"

namespace {

using Colorants = std::vector<qvColorant>;
const Colorants kCMYKOG{qvColorantCyan,  qvColorantMagenta, qvColorantYellow,
                        qvColorantBlack, qvColorantOrange,  qvColorantGreen};
const Colorants kCMYKOGV{qvColorantCyan,   qvColorantMagenta, qvColorantYellow, qvColorantBlack,
                         qvColorantOrange, qvColorantGreen,   qvColorantViolet};

// One separator per model and ink limit, set up once for the program.
qvNColorSeparator& Separator(const Colorants& colorants, double tac) {
    static std::map<std::pair<size_t, double>, qvCountedPointer<qvNColorSeparator>> made;
    qvCountedPointer<qvNColorSeparator>& s = made[{colorants.size(), tac}];
    if (s.IsEmpty()) {
        const qvForwardModelPtr model =
            qvPrinterProfileBuilder::SampleAsTableModel(qvForwardModelPtr(new qvTestModel(colorants)), 0);
        s = qvCountedPointer<qvNColorSeparator>(new qvNColorSeparator(model->m_DeviceSpace));
        s->settings.TAC = tac;
        s->Initialize(model);
    }
    return *s;
}

double DeltaE(const qvLabTriple& a, const qvLabTriple& b) {
    return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
}

double Total(const qvDeviceCoord& d) {
    double total = 0;
    for (uint32_t c = 0; c < d.GetNumChannels(); ++c) total += d[c];
    return total;
}

// Colours inside the separator's gamut, drawn evenly from the Lab box.
std::vector<qvLabTriple> InGamut(qvNColorSeparator& s, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<qvLabTriple> colours;
    while (int(colours.size()) < count) {
        const qvLabTriple lab{100 * unit(random), 200 * unit(random) - 100, 200 * unit(random) - 100};
        if (s.gamut->IsInside(lab)) colours.push_back(lab);
    }
    return colours;
}

TEST(qvNColorSeparator, ColoursInsideTheGamutComeBackWithinTheLimit) {
    struct Case {
        const Colorants* colorants;
        double tac;
        const char* name;
    };
    for (const Case& c : {Case{&kCMYKOG, 3.0, "CMYKOG, TAC 3.0"}, Case{&kCMYKOGV, 7.0, "CMYKOGV, TAC 7.0"}}) {
        SCOPED_TRACE(c.name);
        qvNColorSeparator& s = Separator(*c.colorants, c.tac);
        EXPECT_EQ(s.redChannel, 4);
        EXPECT_EQ(s.greenChannel, 5);
        EXPECT_EQ(s.blueChannel, c.colorants->size() == 7 ? 6 : -1);
        const uint32_t n = uint32_t(c.colorants->size());
        int within = 0;
        const std::vector<qvLabTriple> colours = InGamut(s, 300, 17);
        for (const qvLabTriple& target : colours) {
            qvDeviceCoord out;
            const double result = s.Separate(target, out);
            ASSERT_EQ(out.GetNumChannels(), n);
            qvLabTriple printed;
            s.forwardModel->Evaluate(out, printed);
            const double e = DeltaE(printed, target);
            if (e <= 0.01) ++within;
            EXPECT_NEAR(std::fabs(result), std::max(e, result < 0 ? 1e-6 : 0.0), 1e-9);
            EXPECT_LE(Total(out), c.tac);
            for (uint32_t i = 0; i < n; ++i) {
                EXPECT_GE(out[i], 0.0);
                EXPECT_LE(out[i], i == 3 ? s.settings.BlackMax : 1.0);
            }
        }
        std::printf("[ %s ] %d of %zu colours inside the gamut within 0.01\n", c.name, within, colours.size());
        EXPECT_GE(within, 297);
    }
}

// Colours of device values up to twice the limit: every separation keeps to
// the limit, and the shift this costs is reported.
TEST(qvNColorSeparator, NothingPassesTheLimit) {
    qvNColorSeparator& s = Separator(kCMYKOG, 3.0);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double sum = 0, worst = 0;
    int over = 0;
    for (int i = 0; i < 150; ++i) {
        qvDeviceCoord d(6);
        for (uint32_t c = 0; c < 6; ++c) d[c] = unit(random);
        if (Total(d) <= 3.0) continue;
        ++over;
        qvLabTriple target, printed;
        s.forwardModel->Evaluate(d, target);
        qvDeviceCoord out;
        s.Separate(target, out);
        EXPECT_LE(Total(out), 3.0);
        EXPECT_TRUE(s.CheckSeparation(target, d, out));
        for (uint32_t c = 0; c < 6; ++c) EXPECT_GE(out[c], 0.0);
        s.forwardModel->Evaluate(out, printed);
        sum += DeltaE(printed, target);
        worst = std::max(worst, DeltaE(printed, target));
    }
    ASSERT_GT(over, 50);
    std::printf("[ TAC 3.0 ] %d colours of totals above 3: shift mean %.2f, max %.2f dE76\n", over, sum / over, worst);
}

TEST(qvNColorSeparator, NeutralPointsAndNeutralBlack) {
    qvNColorSeparator& s = Separator(kCMYKOG, 3.0);
    const double g = s.neutralDepth;
    ASSERT_GT(g, 0.0);
    ASSERT_LE(g, 1.0);
    const double saved = s.settings.BlackWidth;
    struct Case {
        double width, lightness, neutral;
    };
    const Case cases[] = {
        {0.75, 100.0, 100.0},                        // d = 0
        {0.75, 120.0, 100.0},                        // above the white
        {0.2, 100.0 - 50.0 * g, 100.0 - 50.0 * g},   // d = 0.5, whatever the width
        {0.75, 100.0 - 100.0 * g, 100.0 - 100.0 * g},  // d = 1
        {0.75, 100.0 - 100.0 * g - 5.0, 100.0 - 100.0 * g},  // darker than the axis
        {1.0, 100.0 - 20.0 * g, 100.0 - 20.0 * g},   // width 1 keeps the lightness
        {1.0, 100.0 - 90.0 * g, 100.0 - 90.0 * g},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lightness);
        s.settings.BlackWidth = c.width;
        const qvLabTriple p = s.NeutralPoint(c.lightness);
        EXPECT_NEAR(p.L, c.neutral, 1e-9);
        EXPECT_EQ(p.a, 0.0);
        EXPECT_EQ(p.b, 0.0);
    }
    // Below half the axis the neutral is darker than the colour, above it lighter.
    s.settings.BlackWidth = 0.5;
    EXPECT_LT(s.NeutralPoint(100.0 - 25.0 * g).L, 100.0 - 25.0 * g);
    EXPECT_GT(s.NeutralPoint(100.0 - 75.0 * g).L, 100.0 - 75.0 * g);
    s.settings.BlackWidth = saved;
    for (double L : {100.0, 80.0, 50.0, 20.0, 0.0}) {
        const double k = s.GetNeutralBlack(qvLabTriple{L, 0, 0});
        EXPECT_GE(k, 0.0);
        EXPECT_LE(k, s.settings.BlackMax);
    }
    EXPECT_EQ(s.GetNeutralBlack(qvLabTriple{100, 0, 0}), std::clamp(s.blackCurve.Evaluate(0.0), 0.0, 1.0));
}

TEST(qvNColorSeparator, LimitRepairsRaysThatMissAndRefusals) {
    qvNColorSeparator& s = Separator(kCMYKOG, 3.0);
    // Black alone past the limit: the others give way and black stops just
    // below it; no channel goes negative.
    const double tac = s.settings.TAC;
    s.settings.TAC = 0.5;
    qvDeviceCoord d(6);
    const double values[] = {0.3, 0.3, 0.3, 1.0, 0.0, 0.0};
    for (uint32_t c = 0; c < 6; ++c) d[c] = values[c];
    const double total = s.ReduceInkTotal(qvLabTriple{10, 0, 0}, d);
    s.settings.TAC = tac;
    EXPECT_NEAR(total, 0.5 - 7.5e-6, 1e-12);
    for (uint32_t c = 0; c < 6; ++c) EXPECT_EQ(d[c], c == 3 ? 0.5 - 7.5e-6 : 0.0) << c;

    // Colours above the paper white: the ray from the white through them can
    // miss the gamut, and the search then starts from the neutral solution.
    qvLabTriple bright{0, 0, 0};
    bool missed = false;
    for (const qvLabTriple candidate : {qvLabTriple{120, 0, 0}, qvLabTriple{110, 1, 0}, qvLabTriple{104, 3, -2},
                                        qvLabTriple{101, 6, -4}, qvLabTriple{100.5, -5, 5}}) {
        qvLabTriple hit;
        qvDeviceCoord surface;
        if (!s.gamut->FindOuterBoundaryPoint(s.NeutralPoint(candidate.L), candidate, hit, surface)) {
            bright = candidate;
            missed = true;
            break;
        }
    }
    ASSERT_TRUE(missed);
    qvDeviceCoord out;
    const double result = s.Separate(bright, out);
    ASSERT_EQ(out.GetNumChannels(), 6u);
    EXPECT_TRUE(std::isfinite(result));
    EXPECT_LT(result, 0.0);
    for (uint32_t c = 0; c < 6; ++c) {
        EXPECT_GE(out[c], 0.0);
        EXPECT_LE(out[c], 1.0);
    }

    // The ink-limit test accepts a total equal to the limit.
    qvDeviceCoord atLimit(6);
    atLimit[0] = 1.0;
    atLimit[3] = 1.0;
    atLimit[4] = 1.0;
    EXPECT_TRUE(s.CheckSeparation(bright, atLimit, atLimit));
    atLimit[5] = 1e-9;
    EXPECT_FALSE(s.CheckSeparation(bright, atLimit, atLimit));

    for (uint32_t channel : {0u, 2u, 7u}) {
        EXPECT_EQ(Failure([&] { s.ReduceInkAlongCurve(channel, bright, d); }),
                  std::make_pair(29, std::string("Invalid channel specified")));
    }
    std::vector<double> residuals;
    EXPECT_EQ(Failure([&] { s.Residuals(qvParameterVector(6), residuals); }).first, 20);
    qvNColorSeparator fresh(qvDeviceSpace(6));
    EXPECT_EQ(Failure([&] { fresh.Separate(bright, out); }).first, 24);
}

}  // namespace
