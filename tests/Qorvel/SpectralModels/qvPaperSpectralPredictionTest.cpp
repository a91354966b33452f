#include "SpectralModels/qvPaperSpectralPrediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ForwardModels/qvTestModel.h"
#include "Minimization/qvParameterVector.h"
#include "ChartPaperLab.h"

namespace qvPaperSpectralPredictionTest {

double DeltaE(const qvLabTriple& x, const qvLabTriple& y) {
    return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

qvPaperSpectralPrediction MakePrediction() {
    return qvPaperSpectralPrediction(*qvDefaultIlluminant, *qvDefaultObserver);
}

qvCompositeParameterVector Parameters(const qvLabTriple& aim, double gain, double tilt, double amount) {
    qvCompositeParameterVector p;
    p.AppendChild(qvParameterVector(std::vector<double>{aim.L, aim.a, aim.b}));
    p.AppendChild(qvParameterVector(std::vector<double>{gain, tilt}));
    p.AppendChild(qvParameterVector(std::vector<double>{amount}));
    return p;
}

// The paper model's spectrum at chosen parameters, sample by sample.
TEST(qvPaperSpectralPrediction, PaperModelSpectrum) {
    qvPaperSpectralPrediction prediction = MakePrediction();
    const qvLabTriple aim{95.0, 0.0, -2.0};
    struct Case {
        double gain, tilt, amount;
        uint32_t sample;
        double expected;
    };
    const Case cases[] = {
        {1.0, 0.0, 0.1, 5, 0.92633},          // the start values at 430 nm
        {1.0, 0.0, 0.1, 35, 0.88383},         // no brightener from 630 nm on
        {1.0, 0.0, 0.0, 0, 0.440331},         // the bare reference paper
        {0.9, 0.1, 0.0, 0, 0.9 * 0.440331},   // the tilt adds nothing at 380 nm
        {0.9, 0.1, 0.0, 35, 1.0 * 0.88383},   // and its whole value at 730 nm
        {0.9, 0.07, 0.0, 14, (0.9 + 0.07 * 14 / 35.0) * 0.85721},
        {3.0, 0.0, 0.0, 35, 2.0},             // clamped above
        {-1.0, 0.0, 0.0, 20, 1e-6},           // and below, negatives included
        {0.0, 0.0, 0.0, 20, 1e-6},
    };
    for (const Case& c : cases) {
        const qvStdSpectrum& s = prediction.ComputeSpectrum(Parameters(aim, c.gain, c.tilt, c.amount));
        EXPECT_NEAR(s[c.sample], c.expected, 1e-12) << c.gain << " " << c.tilt << " " << c.amount << " @" << c.sample;
    }
    EXPECT_EQ(prediction.GetBrightenerProfile()[5], 1.0);
    EXPECT_EQ(prediction.GetBrightenerProfile()[25], 0.0);
}

// The residuals are aim minus predicted Lab, whatever the buffer held.
TEST(qvPaperSpectralPrediction, ResidualsAreTheAimMinusThePrediction) {
    qvPaperSpectralPrediction prediction = MakePrediction();
    qvSpectralConvert convert;
    const qvLabTriple aim{93.0, 1.0, -4.0};
    const qvCompositeParameterVector p = Parameters(aim, 1.05, -0.02, 0.2);
    const qvLabTriple lab = convert.SpectralToLab(prediction.ComputeSpectrum(p));
    for (size_t length : {0u, 2u, 3u, 9u}) {
        std::vector<double> r(length, 7.0);
        EXPECT_EQ(prediction.Residuals(p, r), 0.0);
        ASSERT_EQ(r.size(), 3u);
        EXPECT_NEAR(r[0], aim.L - lab.L, 1e-12);
        EXPECT_NEAR(r[1], aim.a - lab.a, 1e-12);
        EXPECT_NEAR(r[2], aim.b - lab.b, 1e-12);
        EXPECT_NEAR(prediction.predictedLab[0], lab.L, 1e-12);
    }
    EXPECT_NEAR(prediction.SumOfSquares(p),
                (aim.L - lab.L) * (aim.L - lab.L) + (aim.a - lab.a) * (aim.a - lab.a) +
                    (aim.b - lab.b) * (aim.b - lab.b),
                1e-9);
}

// The papers of the charts that Debian installs, from the test model's paper:
// each aim within 10 is reached, aims that the paper model reaches within 2
// of the present paper by the blend, the others by the paper model alone.
TEST(qvPaperSpectralPrediction, ReachesThePapersOfInstalledCharts) {
    const std::string folder = "/usr/share/color/icc";
    const char* const files[] = {"FOGRA28L.ti3", "FOGRA29L.ti3", "FOGRA30L.ti3", "FOGRA39L.ti3", "FOGRA40L.ti3",
                                 "TR002.ti3",    "TR003.ti3",    "TR005.ti3",    "TR006.ti3"};
    const qvStdSpectrum& current = qvTestModel::PaperSpectrum();
    qvSpectralConvert convert;
    const qvLabTriple currentLab = convert.SpectralToLab(current);
    qvPaperSpectralPrediction prediction = MakePrediction();
    uint32_t blended = 0;
    uint32_t modelled = 0;
    std::vector<qvLabTriple> aims;
    for (const char* name : files) {
        qvLabTriple aim;
        if (!std::filesystem::exists(folder + "/" + name) || !ChartPaperLab(folder + "/" + name, aim)) continue;
        const double distance = DeltaE(aim, currentLab);
        std::printf("%s paper %.2f %.2f %.2f, %.2f from the present paper\n", name, aim.L, aim.a, aim.b, distance);
        if (distance <= 10.0) aims.push_back(aim);
    }
    if (aims.empty()) GTEST_SKIP() << "no chart of icc-profiles-free is installed";
    aims.push_back(currentLab);  // no change at all
    for (const qvLabTriple& aim : aims) {
        const bool same = DeltaE(aim, currentLab) == 0.0;
        const qvStdSpectrum fitted = prediction.FitToLab(aim);
        const bool blend = DeltaE(convert.SpectralToLab(fitted), currentLab) < 2.0;
        const qvStdSpectrum result = prediction.PredictPaperSpectrum(current, aim);
        EXPECT_LE(DeltaE(convert.SpectralToLab(result), aim), 0.05) << aim.L << " " << aim.a << " " << aim.b;
        double away = 0.0;
        for (uint32_t j = 0; j < 36; ++j) away = std::max(away, std::fabs(result[j] - fitted[j]));
        if (same) {
            // The blend is all but the present paper, already on the aim.
            for (uint32_t j = 0; j < 36; ++j) EXPECT_NEAR(result[j], current[j], 1e-4) << j;
        }
        if (blend) {
            ++blended;
        } else {
            ++modelled;
            // Nothing blended in: the refined fit of the paper model.
            EXPECT_EQ(away, 0.0) << aim.L;
        }
    }
    EXPECT_GT(blended, 0u);
    EXPECT_GT(modelled, 0u);
}

}  // namespace qvPaperSpectralPredictionTest
