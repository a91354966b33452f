/*
 * Builds single-ink primaries from tone ramps and checks how well they predict, and which charts
 * are refused. Ramps are sampled from two synthetic presses, thinned to every second step, turned
 * into one-channel charts and handed to the builder; the resulting primary is then compared with
 * the full ramp in Lab. The second test covers the builder's state: repeated builds must not
 * influence each other, and a builder that has built nothing refuses its later stages. Errors are
 * compared by code and message through Failure.
 */
#include "SpectralModels/qvSpectralPrimaryBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "ChartData/qvSpectralChartData.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvTestModel.h"
#include "Minimization/qvParameterVector.h"
#include "Utilities/qvDictionary.h"
#include "qvDictionaryText.h"
#include "qvSpectralPressB.h"
#include "qvTestSupport.h"

namespace {

// A one-channel spectral chart of the given amounts and spectra.
qvSpectralChartData PrimaryBuilderChart(const std::vector<double>& amounts,
                                        const std::vector<qvStdSpectrum>& spectra, uint32_t channels = 1) {
    // Only the first channel receives the amount. With more channels the chart is still well
    // formed, which is what the refusal of a two-channel chart needs.
    qvSpectralChartData chart(3);
    std::vector<qvDeviceCoord> coords;
    for (double a : amounts) {
        qvDeviceCoord d(channels);
        if (channels > 0) d[0] = a;
        coords.push_back(d);
    }
    // An EXPECT is used because the fatal ASSERT macros work only in functions that return void.
    EXPECT_TRUE(chart.SetSpectralData(qvDeviceSpace(channels), coords, spectra));
    return chart;
}

// The 51-step ramp of one channel of a press: amounts k / 50.
struct PrimaryBuilderRamp {
    // Runs parallel to spectra: entry k of both belongs to the same step.
    std::vector<double> amounts;
    std::vector<qvStdSpectrum> spectra;
};

PrimaryBuilderRamp PrimaryBuilderRampOf(const std::function<qvStdSpectrum(const qvDeviceCoord&)>& press,
                                        uint32_t channel) {
    PrimaryBuilderRamp ramp;
    // Counting in integers makes the last amount exactly 1.0; adding 0.02 repeatedly could miss it
    // through rounding.
    for (int k = 0; k <= 50; ++k) {
        qvDeviceCoord d(4);
        d[channel] = k / 50.0;
        ramp.amounts.push_back(k / 50.0);
        ramp.spectra.push_back(press(d));
    }
    return ramp;
}

// Each ramp of presses A and B, built from its even steps, is predicted at
// every step within 0.2 Delta E 2000 on average and 0.8 at worst between the
// steps it was built from.
TEST(qvSpectralPrimaryBuilder, RampsOfTwoKnownPresses) {
    qvTestModel a(std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    const qvSpectralPressB b;
    // Gives both presses one signature, although one fills an output argument and the other
    // returns its spectrum. The lambdas hold references, so both press objects must outlive this
    // array.
    const std::function<qvStdSpectrum(const qvDeviceCoord&)> presses[2] = {
        [&](const qvDeviceCoord& d) {
            qvStdSpectrum s;
            a.EvaluateSpectrum(d, s);
            return s;
        },
        [&](const qvDeviceCoord& d) { return b.Spectrum(d); },
    };
    qvSpectralConvert convert;
    qvDeltaE2000Distance de00;
    // One builder serves all eight ramps, so anything left over from an earlier ramp would spoil a
    // later one.
    qvSpectralPrimaryBuilder builder;
    for (int press = 0; press < 2; ++press) {
        for (uint32_t channel = 0; channel < 4; ++channel) {
            const PrimaryBuilderRamp ramp = PrimaryBuilderRampOf(presses[press], channel);
            std::vector<double> amounts;
            std::vector<qvStdSpectrum> spectra;
            // Even steps give 26 patches at 0, 0.04 and so on up to 1.0, so paper and solid are
            // both included. The 25 odd steps, 0.02 to 0.98, stay unseen by the builder.
            for (size_t k = 0; k < ramp.amounts.size(); k += 2) {
                amounts.push_back(ramp.amounts[k]);
                spectra.push_back(ramp.spectra[k]);
            }
            const qvCountedPointer<qvSpectralPrimary> primary = builder.Build(PrimaryBuilderChart(amounts, spectra));
            ASSERT_TRUE(primary->IsInterpolated());
            // The mean runs over all 51 steps, including those used for building, while the
            // maximum looks only at the unseen ones, where interpolation has to prove itself.
            double sum = 0.0, oddMax = 0.0;
            for (size_t k = 0; k < ramp.amounts.size(); ++k) {
                const qvLabTriple want = convert.SpectralToLab(ramp.spectra[k]);
                const qvLabTriple got = convert.SpectralToLab(primary->ComputeSpectrum(ramp.amounts[k]));
                const double de = de00.Distance(want, got);
                sum += de;
                if (k % 2 == 1) oddMax = std::max(oddMax, de);
            }
            const double mean = sum / ramp.amounts.size();
            // The printed channel counts from 1, whereas the failure messages below count from 0.
            std::printf("press %c channel %u: mean %.4f, odd steps max %.4f dE00\n", "AB"[press], channel + 1,
                        mean, oddMax);
            EXPECT_LE(mean, 0.2) << press << " " << channel;
            EXPECT_LE(oddMax, 0.8) << press << " " << channel;
            // Beyond full coverage the primary carries on to 1.3 and stays there.
            EXPECT_EQ(primary->ComputeSpectrum(1.5), primary->ComputeSpectrum(1.3));
        }
    }
}

TEST(qvSpectralPrimaryBuilder, RefusalsAndRepeatedBuilds) {
    qvTestModel a(std::vector<qvColorant>{qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    // Prints the magenta ink alone, since index 1 is magenta in the colorant list above.
    auto magenta = [&](double v) {
        qvDeviceCoord d(4);
        d[1] = v;
        qvStdSpectrum s;
        a.EvaluateSpectrum(d, s);
        return s;
    };
    std::vector<double> amounts;
    std::vector<qvStdSpectrum> spectra;
    for (int k = 0; k <= 10; ++k) {
        amounts.push_back(k / 10.0);
        spectra.push_back(magenta(k / 10.0));
    }
    const qvSpectralChartData chart = PrimaryBuilderChart(amounts, spectra);

    // Two builds in a row equal a fresh builder's.
    qvSpectralPrimaryBuilder builder;
    // The result is dropped on purpose: this build only leaves the builder in a used state for the
    // next one.
    builder.Build(chart);
    qvDictionary second, fresh;
    builder.Build(chart)->Save(second);
    // The primaries are compared through their saved text, which covers everything that Save
    // writes and not just a few spectra.
    qvSpectralPrimaryBuilder().Build(chart)->Save(fresh);
    EXPECT_EQ(DictionaryText(second), DictionaryText(fresh));

    const qvStdSpectrum paper = magenta(0);
    std::vector<qvStdSpectrum> two = spectra;
    // Built by hand from two paper patches with coordinates of length zero, so the channel count
    // is the only thing for Build to object to.
    qvSpectralChartData noChannels(3);
    noChannels.SetSpectralData(qvDeviceSpace::NoneSpace, std::vector<qvDeviceCoord>(2, qvDeviceCoord(0)),
                               {paper, paper});
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t code;
        const char* message;
    };
    // All calls share the builder that has already built twice, and each must reach its own error
    // even after the refusals before it. Charts with unusable input give code 27; charts with too
    // few tints give code 24.
    const Case cases[] = {
        {"two channels", [&] { builder.Build(PrimaryBuilderChart(amounts, spectra, 2)); }, 27,
         "Must be single channel chart data"},
        {"no channels", [&] { builder.Build(noChannels); }, 27, "Must be single channel chart data"},
        {"no paper", [&] { builder.Build(PrimaryBuilderChart({0.5, 1.0}, {magenta(0.5), magenta(1)})); }, 27,
         "Attempt to calculate MedianDistanceWeightedMean of vector with no samples"},
        {"same paper and solid", [&] { builder.BuildFromPaperAndSolid(paper, paper, chart); }, 27,
         "Solid and Paper spectra must be different"},
        {"no tints above 0.74",
         [&] {
             // Six patches are not enough here, because nothing lies between 0.6 and 1 and the
             // repeated solid does not stand in for a dark tint.
             builder.Build(PrimaryBuilderChart({0, 0.2, 0.4, 0.6, 1, 1},
                                               {paper, magenta(0.2), magenta(0.4), magenta(0.6), magenta(1),
                                                magenta(1)}));
         },
         24, "Too few data points for requested polynomial order"},
        {"few tints",
         [&] {
             // Here 0.8 and 0.9 do lie above 0.74, yet three tints between paper and solid still
             // end in the same refusal.
             builder.Build(PrimaryBuilderChart({0, 0.3, 0.8, 0.9, 1},
                                               {paper, magenta(0.3), magenta(0.8), magenta(0.9), magenta(1)}));
         },
         24, "Too few data points for requested polynomial order"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure(c.call), std::make_pair(c.code, std::string(c.message))) << c.what;
    }
    // Never given a chart. Both stages below work on what an earlier build leaves behind, so they
    // must throw, each with its own message, and not run on empty data.
    qvSpectralPrimaryBuilder idle;
    qvCompositeParameterVector parameters;
    EXPECT_EQ(Failure([&] { idle.MakeParameterVector(true, true, parameters); }),
              std::make_pair(27, std::string("Invalid object")));
    EXPECT_EQ(Failure([&] { idle.BuildBandCurves(); }), std::make_pair(27, std::string("Invalid function data")));
}

}  // namespace
