#include "SpectralModels/qvSpectralPrediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "ChartData/qvChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ForwardModels/qvTestModel.h"
#include "Minimization/qvParameterVector.h"
#include "Utilities/qvPath.h"
#include "qvAllocationCounter.h"

namespace qvSpectralPredictionTest {

double DeltaE(const qvLabTriple& x, const qvLabTriple& y) {
    return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

qvStdSpectrum Smooth(double level, double slope) {
    qvStdSpectrum s;
    for (uint32_t j = 0; j < 36; ++j) s[j] = level + slope * (j / 35.0 - 0.5);
    return s;
}

// A narrow peak far above any envelope, away from the components' knots.
qvStdSpectrum Peak(double at) {
    qvStdSpectrum s;
    for (uint32_t j = 0; j < 36; ++j) {
        const double d = (j / 35.0 - at) / 0.05;
        s[j] = 0.2 + 1.75 * std::exp(-d * d);
    }
    return s;
}

TEST(qvSpectralPrediction, StagesKeepTheirStartOnAMatchAndTheEnvelopeHolds) {
    qvSpectralPrediction prediction;
    qvSpectralConvert convert;
    // A start whose colour is the aim: nothing moves.
    const qvStdSpectrum start = Smooth(0.5, 0.2);
    const qvLabTriple aim = convert.SpectralToLab(start);
    const qvStdSpectrum same = prediction.Fit(start, aim);
    for (uint32_t j = 0; j < 36; ++j) EXPECT_NEAR(same[j], start[j], 1e-6) << j;

    struct Case {
        qvStdSpectrum envelope;  // both arguments of SetTargetSpectrum, or the default
        bool setEnvelope;
        qvStdSpectrum start;
        qvLabTriple aim;
        double slack;  // how far the shift and the components may reshape a peak
    };
    const qvLabTriple light{90.0, 2.0, -3.0};
    const qvLabTriple dark{30.0, 20.0, -20.0};
    // Flat envelopes: the components, held within the gap at their knots,
    // and the shift of a flat spectrum cannot cross them anywhere.
    const Case cases[] = {
        // Aiming lighter than the envelope allows.
        {qvStdSpectrum(0.6), true, qvStdSpectrum(0.3), light, 0.0},
        {qvStdSpectrum(1.25), false, qvStdSpectrum(0.9), light, 0.0},
        // Starts so far above the envelope that the scale's upper bound lies
        // below 0.5: the scale is held there, not at 0.5.
        {qvStdSpectrum(0.6), true, qvStdSpectrum(1.99), light, 0.0},
        {qvStdSpectrum(0.3), true, Smooth(1.9, 0.1), dark, 0.0},
        // Narrow peaks away from the knots: held at half their height they
        // would end far above the envelope.
        {qvStdSpectrum(0.3), true, Peak(0.08), dark, 0.1},
        {qvStdSpectrum(0.5), true, Peak(0.95), dark, 0.1},
    };
    for (const Case& c : cases) {
        qvSpectralPrediction p;
        if (c.setEnvelope) p.SetTargetSpectrum(c.envelope, c.envelope);
        const qvStdSpectrum fitted = p.Fit(c.start, c.aim);
        for (uint32_t j = 0; j < 36; ++j) {
            EXPECT_LE(fitted[j], c.envelope[j] + c.slack + 1e-9) << &c - cases << " " << j;
            EXPECT_GE(fitted[j], 1e-6);
        }
    }

    // Residuals: three colour terms, then the fine component's and the
    // shift's values times 0.1 while they are free.
    qvCompositeParameterVector v;
    qvParameterVector target(std::vector<double>{50.0, 0.0, 0.0});
    target.SetStatus(std::vector<qvParameterStatus>(3, qvParameterFixed));
    v.AppendChild(target);
    qvParameterVector base(start.GetSamples());
    base.SetStatus(std::vector<qvParameterStatus>(36, qvParameterFixed));
    v.AppendChild(base);
    v.AppendChild(qvParameterVector(std::vector<double>{1.0}));
    v.AppendChild(qvParameterVector(std::vector<double>{0.0, 0.0}));
    v.AppendChild(qvParameterVector(std::vector<double>{0.0, 0.0, 0.0}));
    v.AppendChild(qvParameterVector(std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5}));
    std::vector<double> r;
    prediction.Residuals(v, r);
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0], 50.0 - prediction.predictedLab[0]);
    EXPECT_GT(prediction.predictedLab[0], aim.L) << "the fine component adds 0.1 to 0.5";
    EXPECT_NEAR(r[7], 0.05, 1e-15);
    v.AppendChild(qvParameterVector(std::vector<double>(5, 0.0)));
    if (qvAllocationCountingAvailable()) {
        prediction.Residuals(v, r);
        EXPECT_EQ(qvAllocationsOf([&] { prediction.Residuals(v, r); }), 0);
    }
    EXPECT_EQ(r.size(), 13u);
}

// FOGRA39L's measured Lab values fitted from the CMYK test model's spectra
// at the same CMYK: every eighth patch, all 1617 with QV_SPECTRAL_FULL=1.
TEST(qvSpectralPrediction, FitsFogra39FromTheTestModel) {
    const char* path = "/usr/share/color/icc/FOGRA39L.ti3";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed";
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(path));
    ASSERT_EQ(chart->GetPatchCount(), 1617u);
    const uint32_t step = std::getenv("QV_SPECTRAL_FULL") != nullptr ? 1 : 8;
    qvTestModel model({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack});
    qvSpectralPrediction prediction;
    qvSpectralConvert convert;
    std::vector<double> errors;
    for (uint32_t i = 0; i < chart->GetPatchCount(); i += step) {
        qvStdSpectrum start;
        model.EvaluateSpectrum(chart->GetDeviceCoords()[i], start);
        const qvLabTriple& aim = chart->GetLabValues()[i];
        errors.push_back(DeltaE(convert.SpectralToLab(prediction.Fit(start, aim)), aim));
    }
    std::sort(errors.begin(), errors.end());
    const double p99 = errors[static_cast<size_t>(0.99 * (errors.size() - 1))];
    std::printf("%zu fits: 99 %% within %.4f, max %.4f dE76\n", errors.size(), p99, errors.back());
    EXPECT_LE(p99, 0.05);
    EXPECT_LE(errors.back(), 0.5);
}

}  // namespace qvSpectralPredictionTest
