// EDA curves made from the tint ramps of measured charts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ChartData/qvDensityChartData.h"
#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvEDAColorimetric.h"
#include "ColorSpaces/qvSpectralConvert.h"
#include "Curves/qvEDACurve.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

using V = std::vector<double>;

// Channel numbers in the helpers follow this order: 0 cyan, 1 magenta, 2 yellow, 3 black. Solid()
// picks its spectrum by that number and ExpectedEDA() its filter or component.
const qvDeviceSpace kCMYK(std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta,
                                                  qvColorantYellow, qvColorantBlack});
// Ascending, without 0 and ending at the solid. The paper patches supply tint 0, and code that
// looks up the solid by position relies on 1.0 coming last.
const V kTints = {0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 1.0};

// The printed dot area of a tint.
double DotArea(double t) {
    // Leaves 0 and 1 where they are and lifts the middle: a tint of 0.5 prints as 0.5 + 0.2 * 0.25
    // = 0.55.
    return t + 0.2 * t * (1 - t);
}

qvDeviceCoord Coord(const V& v) {
    qvDeviceCoord c(static_cast<uint32_t>(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) c[i] = v[i];
    return c;
}

qvStdSpectrum Paper() {
    qvStdSpectrum p;
    // The slight rise from 0.85 to 0.885 gives a solid that is flat over a band one clear sample
    // of highest contrast. For black at 0.04 that is sample 35, where the ratio is 0.885 / 0.04,
    // about 22.1.
    for (uint32_t i = 0; i < 36; ++i) p[i] = 0.85 + 0.001 * i;
    return p;
}

qvStdSpectrum Solid(uint32_t channel) {
    const qvStdSpectrum p = Paper();
    qvStdSpectrum s;
    for (uint32_t i = 0; i < 36; ++i) {
        // The solids absorb in different bands, so a curve built from the wrong filter, sample or
        // component gives other values. Black is the default case and is flat.
        switch (channel) {
            case 0:
                s[i] = i < 12 ? 0.55 * p[i] : i < 20 ? 0.35 * p[i] : 0.06;
                break;
            case 1:
                s[i] = (i >= 10 && i <= 22) ? 0.07 : 0.7 * p[i];
                break;
            case 2:
                s[i] = i < 12 ? 0.05 : 0.85 * p[i];
                break;
            default:
                s[i] = 0.04;
                break;
        }
    }
    return s;
}

// Ink over paper mixed sample by sample as P^(1-a) S^a.
qvStdSpectrum Tint(uint32_t channel, double t) {
    // Gives the paper at t = 0 and the solid at t = 1. In between it is darker than a linear mix:
    // black at 0.5 has a = 0.55, so sample 0 is 0.85^0.45 * 0.04^0.55, about 0.158, where a linear
    // mix would give about 0.405.
    const qvStdSpectrum p = Paper(), s = Solid(channel);
    const double a = DotArea(t);
    qvStdSpectrum r;
    for (uint32_t i = 0; i < 36; ++i) r[i] = std::pow(p[i], 1 - a) * std::pow(s[i], a);
    return r;
}

// The defaults describe a complete chart; a test changes one field to take away or spoil one
// thing.
struct ChartShape {
    bool paper = true;
    // Tints above this are dropped in all four channels, so 0.9 leaves the chart without solids.
    double lastTint = 1.0;    // highest tint of each ramp
    bool overprint = true;    // a patch inked in two channels
    // The default -1 matches no channel. When set, the channel's whole ramp is given the paper
    // spectrum, not just its solid.
    int solidLikePaper = -1;  // channel whose solid is the paper
};

// Paper twice, a ramp per channel and a two-channel patch.
qvSpectralChartData SpectralChart(const ChartShape& shape = {}) {
    // Both vectors grow together, because a patch is matched to its spectrum by index. The full
    // chart has 35 patches: 2 of paper, 4 ramps of 8 and the overprint.
    std::vector<qvDeviceCoord> coords;
    std::vector<qvStdSpectrum> spectra;
    if (shape.paper) {
        coords.push_back(Coord({0, 0, 0, 0}));
        spectra.push_back(Paper());
    }
    for (uint32_t c = 0; c < 4; ++c) {
        for (double t : kTints) {
            if (t > shape.lastTint) continue;
            V device(4, 0.0);
            device[c] = t;
            coords.push_back(Coord(device));
            spectra.push_back(static_cast<int>(c) == shape.solidLikePaper ? Paper() : Tint(c, t));
        }
    }
    // At 0.01 this patch is darker than any solid, so it would visibly bend a cyan or magenta
    // curve if it were taken for a 0.5 tint.
    if (shape.overprint) {
        coords.push_back(Coord({0.5, 0.5, 0, 0}));
        spectra.push_back(qvStdSpectrum(0.01));
    }
    // The second paper patch closes the chart, so a channel's ramp ends with paper and its solid
    // is the entry before the last.
    if (shape.paper) {
        coords.push_back(Coord({0, 0, 0, 0}));
        spectra.push_back(Paper());
    }
    qvSpectralChartData chart(1);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and can't be used in
    // a function that returns the chart.
    EXPECT_TRUE(chart.SetSpectralData(kCMYK, coords, spectra));
    return chart;
}

// The channel's ramp in chart order, paper patches included.
void Ramp(const qvSpectralChartData& chart, uint32_t channel, V& tints,
          std::vector<qvStdSpectrum>& spectra, std::vector<qvDensity>& densities) {
    tints.clear();
    spectra.clear();
    densities.clear();
    for (size_t i = 0; i < chart.GetDeviceCoords().size(); ++i) {
        const qvDeviceCoord& d = chart.GetDeviceCoords()[i];
        // Only the other three channels are tested. A paper patch has zeros there too, so it joins
        // the ramp of whichever channel is asked for, while the overprint joins none.
        bool others = true;
        for (uint32_t c = 0; c < 4; ++c)
            if (c != channel && d[c] != 0.0) others = false;
        if (!others) continue;
        tints.push_back(d[channel]);
        spectra.push_back(chart.GetSpectra()[i]);
        // The chart was given spectra only, so these densities are the ones it reports itself;
        // method 0 is checked against them.
        densities.push_back(chart.GetDensities()[i]);
    }
}

// Murray-Davies from the paper, solid and tint densities.
double MurrayDavies(double paper, double solid, double tint) {
    // Yields 0 when the tint equals the paper and 1 when it equals the solid. With paper 0, solid
    // 1 and tint 0.5 it is (1 - 0.316) / (1 - 0.1), about 0.76. Paper and solid must differ or the
    // divisor is zero.
    return (1 - std::pow(10.0, paper - tint)) / (1 - std::pow(10.0, paper - solid));
}

// The EDA values each method should give, worked out from the ramp directly.
V ExpectedEDA(int method, uint32_t channel, const V& tints,
              const std::vector<qvStdSpectrum>& spectra, const std::vector<qvDensity>& densities) {
    const qvStdSpectrum p = Paper(), s = Solid(channel);
    V eda;
    if (method == 0) {
        const uint32_t f = channel;  // the process colorant's own filter
        // The ramp starts with paper and ends with paper, so the solid is at size() - 2. This
        // holds only for a ramp taken from a chart with both paper patches and a full set of
        // tints.
        const double paper = densities.front()[f], solid = densities[tints.size() - 2][f];
        for (size_t i = 0; i < tints.size(); ++i)
            eda.push_back(tints[i] == 0 ? 0.0 : MurrayDavies(paper, solid, densities[i][f]));
    } else if (method == 1) {
        // Method 1 works at the sample where paper and solid differ most in density, which is
        // where their ratio peaks. The strict comparison keeps the first of equal samples.
        uint32_t best = 0;
        for (uint32_t i = 1; i < 36; ++i)
            if (p[i] / s[i] > p[best] / s[best]) best = i;
        const double dp = -std::log10(p[best]), ds = -std::log10(s[best]);
        for (size_t i = 0; i < tints.size(); ++i)
            eda.push_back(tints[i] == 0 ? 0.0
                                        : MurrayDavies(dp, ds, -std::log10(spectra[i][best])));
    } else if (method == 2) {
        // Method 2 compares sums of reflectance relative to paper. Paper itself sums to 36, which
        // makes its value 0, and the solid's own sum makes its value 1.
        double solidSum = 0;
        for (uint32_t i = 0; i < 36; ++i) solidSum += s[i] / p[i];
        for (const qvStdSpectrum& t : spectra) {
            double sum = 0;
            for (uint32_t i = 0; i < 36; ++i) sum += t[i] / p[i];
            eda.push_back((36 - sum) / (36 - solidSum));
        }
    } else {
        qvSpectralConvert convert;
        // Methods 3 and 4 share the steps from here on; method 4 only adds the conversion of XYZ
        // by qvEDAColorimetric.
        auto value = [&](const qvStdSpectrum& x) {
            const qvXYZ xyz = convert.SpectralToXYZ(x);
            V v = {xyz.x, xyz.y, xyz.z};
            return method == 4 ? qvEDAColorimetric(v) : v;
        };
        // Cyan, magenta and yellow use components 0, 1 and 2, and black shares component 1 with
        // magenta.
        const uint32_t k = channel == 2 ? 2 : channel == 0 ? 0 : 1;
        const V pv = value(p), sv = value(s);
        for (const qvStdSpectrum& t : spectra)
            eda.push_back((pv[k] - value(t)[k]) / (pv[k] - sv[k]));
    }
    return eda;
}

// Compares the start of the curve exactly and then 41 points from 0 to 1 in steps of 0.025. A
// tolerance of 0.0 demands equal values.
void ExpectSameCurve(const qvCurve& a, const qvCurve& b, double tolerance) {
    EXPECT_EQ(a.x1, b.x1);
    EXPECT_EQ(a.y0, b.y0);
    for (int i = 0; i <= 40; ++i)
        EXPECT_NEAR(a.Evaluate(i / 40.0), b.Evaluate(i / 40.0), tolerance);
}

qvDictionary Method(int32_t method) {
    qvDictionary o;
    o.AddSInt32("EDAChartUseMethod", method);
    return o;
}

TEST(qvCreateEDACurve, EveryMethodFitsItsEDAValues) {
    const qvSpectralChartData chart = SpectralChart();
    for (uint32_t channel = 0; channel < 4; ++channel) {
        V tints;
        std::vector<qvStdSpectrum> spectra;
        std::vector<qvDensity> densities;
        Ramp(chart, channel, tints, spectra, densities);
        // Eight tints and two paper patches. It is fatal because ExpectedEDA() finds paper and
        // solid by their position in the ramp.
        ASSERT_EQ(tints.size(), kTints.size() + 2);
        for (int method = 0; method <= 4; ++method) {
            SCOPED_TRACE(testing::Message() << "channel " << channel << " method " << method);
            const qvDictionary options = Method(method);
            const auto curve = qvCreateEDACurve(chart, channel, options);
            const V eda = ExpectedEDA(method, channel, tints, spectra, densities);
            // Fitting the hand-computed values with the same options leaves the EDA values as the
            // only possible source of a difference, so the tolerance need only cover rounding.
            const auto expected = qvCreateEDACurveSpatial(tints, eda, &options);
            ExpectSameCurve(*curve, *expected, 1e-9);
            // Inks that mix as P^(1-a) S^a absorb more than their dot area.
            EXPECT_GT(curve->Evaluate(0.5), DotArea(0.5));
            EXPECT_LT(curve->Evaluate(0.5), 1.0);
        }
    }
}

TEST(qvCreateEDACurve, DensityChartRecoversDotArea) {
    // Densities that Murray-Davies maps back to the dot areas exactly.
    const qvDensity paper(0.05, 0.06, 0.07, 0.06), solid(1.4, 0.5, 0.2, 0.6);
    std::vector<qvDeviceCoord> coords = {Coord({0, 0, 0, 0})};
    std::vector<qvDensity> densities = {paper};
    for (double t : kTints) {
        coords.push_back(Coord({t, 0, 0, 0}));
        qvDensity d;
        // This is MurrayDavies() solved for the tint density. In filter 0 at t = 0.5 the area is
        // 0.55, so d = 0.05 - log10(1 - 0.55 * (1 - 10^-1.35)), about 0.374. At t = 1 it gives
        // back the solid.
        for (uint32_t f = 0; f < 4; ++f)
            d[f] =
                paper[f] - std::log10(1 - DotArea(t) * (1 - std::pow(10.0, paper[f] - solid[f])));
        densities.push_back(d);
    }
    qvDensityChartData chart(1);
    ASSERT_TRUE(chart.SetDensityData(kCMYK, coords, densities));

    const auto curve = qvCreateEDACurve(chart, 0, qvDictionary());
    // Empty options select the density method, the one that a chart without spectra can serve. The
    // tolerance leaves room for the fit between knots.
    for (double t : kTints) EXPECT_NEAR(curve->Evaluate(t), DotArea(t), 2e-3) << t;

    for (int method = 1; method <= 4; ++method) {
        const char* names[] = {"", "qvKey_EDACurveUseMaxWLDensity=1", "IBNV method", "XYZ method",
                               "RGB method"};
        std::string message = std::string("qvCreateEDACurve with ") + names[method] +
                              " requires a chart with spectral data";
        if (method == 1) message += " and matching the size";
        EXPECT_EQ(Failure([&] { qvCreateEDACurve(chart, 0, Method(method)); }),
                  std::make_pair(27, message));
    }
}

TEST(qvCreateEDACurve, MethodSelection) {
    const qvSpectralChartData chart = SpectralChart();
    // Knot heights are compared exactly, which tells which method ran without repeating its
    // arithmetic.
    auto knots = [&](const qvDictionary& o) {
        return qvCreateEDACurve(chart, 0, o)->interpolator->GetYArray();
    };
    const V method0 = knots(Method(0)), method1 = knots(Method(1)), method3 = knots(Method(3));
    // If these curves were equal, the table below could not tell the methods apart.
    ASSERT_NE(method0, method1);
    ASSERT_NE(method0, method3);

    struct Case {
        int32_t maxWL;   // -100: absent
        int32_t method;  // -100: absent
        const V* expected;
    };
    // EDACurveUseMaxWLDensity = 1 turns method 0 or an absent method into method 1, but an
    // explicit 3 wins over it. The value 2 has no such effect, and the methods 5 and -1 fall back
    // to method 0.
    const Case cases[] = {
        {1, -100, &method1}, {1, 0, &method1},     {1, 3, &method3},       {2, -100, &method0},
        {-100, 5, &method0}, {-100, -1, &method0}, {-100, -100, &method0},
    };
    for (const Case& c : cases) {
        qvDictionary o;
        if (c.maxWL != -100) o.AddSInt32("EDACurveUseMaxWLDensity", c.maxWL);
        if (c.method != -100) o.AddSInt32("EDAChartUseMethod", c.method);
        EXPECT_EQ(knots(o), *c.expected) << c.maxWL << " " << c.method;
    }
    // An item of another type counts as absent.
    qvDictionary typed;
    // Were the double 3.0 read, the result would be method 3; since it is passed over, the
    // maximum-wavelength item decides.
    typed.AddDouble("EDAChartUseMethod", 3.0, false);
    typed.AddSInt32("EDACurveUseMaxWLDensity", 1);
    EXPECT_EQ(knots(typed), method1);
}

// Magenta is used because the overprint has 0.5 of it, so a selection that looked at this channel
// alone would let the patch in. The zero tolerance requires identical curves.
TEST(qvCreateEDACurve, OnlyTheChannelsRampEntersTheCurve) {
    ChartShape without;
    without.overprint = false;
    const qvSpectralChartData a = SpectralChart(), b = SpectralChart(without);
    for (int method = 0; method <= 4; ++method) {
        ExpectSameCurve(*qvCreateEDACurve(a, 1, Method(method)),
                        *qvCreateEDACurve(b, 1, Method(method)), 0.0);
    }
}

TEST(qvCreateEDACurve, ChartFailures) {
    const qvSpectralChartData chart = SpectralChart();
    EXPECT_EQ(Failure([&] { qvCreateEDACurve(chart, 4, Method(0)); }),
              std::make_pair(27, std::string("qvCreateEDACurve with uChannel greater than number "
                                             "channels in the densityChart")));
    // Channel 3 is the last valid index, so this call must succeed where channel 4 above is
    // refused.
    EXPECT_EQ(Failure([&] { qvCreateEDACurve(chart, 3, Method(2)); }).first, 0);

    ChartShape noSolid;
    noSolid.lastTint = 0.9;
    const qvSpectralChartData withoutSolid = SpectralChart(noSolid);
    ChartShape noPaper;
    noPaper.paper = false;
    const qvSpectralChartData withoutPaper = SpectralChart(noPaper);
    // A missing solid gives this message with all five methods, a missing paper only with method
    // 0. The other four name themselves and ask for both patches.
    const std::string empty = "Attempt to Average an empty Vector";
    const char* names[] = {"", "qvKey_EDACurveUseMaxWLDensity=1", "IBNV method", "XYZ method",
                           "RGB method"};
    for (int method = 0; method <= 4; ++method) {
        SCOPED_TRACE(method);
        EXPECT_EQ(Failure([&] { qvCreateEDACurve(withoutSolid, 0, Method(method)); }),
                  std::make_pair(27, empty));
        const std::string noPaperMessage =
            method == 0 ? empty
                        : std::string("qvCreateEDACurve with ") + names[method] +
                              " requires a chart with both paper white and solid patches";
        EXPECT_EQ(Failure([&] { qvCreateEDACurve(withoutPaper, 0, Method(method)); }),
                  std::make_pair(27, noPaperMessage));
    }

    // A solid that looks like the paper gives no EDA value instead of non-finite knots.
    ChartShape flat;
    flat.solidLikePaper = 2;
    // With yellow's ramp equal to paper, the paper-to-solid difference that the methods divide by
    // vanishes. Only the error code is checked.
    const qvSpectralChartData flatChart = SpectralChart(flat);
    for (int method = 0; method <= 4; ++method) {
        EXPECT_EQ(Failure([&] { qvCreateEDACurve(flatChart, 2, Method(method)); }).first, 27)
            << method;
    }

    qvDictionary badTriple = Method(3);
    badTriple.AddDoubleList("Discontinuity", {0.0, 0.1}, true);
    EXPECT_EQ(Failure([&] { qvCreateEDACurve(chart, 0, badTriple); }),
              std::make_pair(27, std::string("Discontinuity array must have 3 doubles")));
}

TEST(qvCreateEDACurve, ExplicitDiscontinuityWorksOnACopy) {
    const qvSpectralChartData chart = SpectralChart();
    qvDictionary options = Method(2);
    options.AddDoubleList("Discontinuity", {0.0, 0.0, 0.0}, false);
    // The three numbers stand in the order of the Discontinuity list: y0 first, then x1. They take
    // precedence over the zeros stored in the options.
    const auto curve = qvCreateEDACurve(chart, 0, &options, 0.0, 0.1, 0.05);
    EXPECT_EQ(curve->x1, 0.1);
    EXPECT_EQ(curve->y0, 0.0);
    // The point 0.05 lies below x1 = 0.1, where the curve stays at y0.
    EXPECT_EQ(curve->Evaluate(0.05), 0.0);

    qvDictionary expectedOptions = Method(2);
    expectedOptions.AddDoubleList("Discontinuity", {0.0, 0.1, 0.05}, true);
    ExpectSameCurve(*curve, *qvCreateEDACurve(chart, 0, expectedOptions), 0.0);

    const V* kept = nullptr;
    ASSERT_EQ(options.GetDoubleList("Discontinuity", kept), 0);
    // The caller's list must still hold its zeros, although the curve was built with other values.
    EXPECT_EQ(*kept, (V{0.0, 0.0, 0.0}));

    const auto withoutOptions = qvCreateEDACurve(chart, 0, nullptr, 0.0, 0.1, 0.05);
    EXPECT_EQ(withoutOptions->x1, 0.1);
}

}  // namespace
