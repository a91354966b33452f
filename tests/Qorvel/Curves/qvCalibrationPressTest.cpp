// Transfer curves between two synthetic presses built on the test model.
// The source prints with the model's own tone exponent 1.75. Press A has the
// same inks and paper with the exponent 2.1, so the exact transfer curve is
// x^(1.75/2.1) on every channel; press B has a cyan shifted 4 nm to the red,
// a weaker magenta and the exponent 1.95, and no exact answer. The curves are
// judged on the models themselves, in Lab relative to each press's paper.
#include "Calibration/qvColorimetricCurveCalibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Calibration/qvCalibrationAlgorithm.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "CoordinateTransforms/qv1DTransformation.h"
#include "Curves/qvCurveCascade.h"
#include "ForwardModels/qvTestModel.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "Utilities/qvDictionary.h"

namespace {

typedef qvCountedPointer<qvCurve> CpCurve;
typedef std::vector<CpCurve> CpCurves;

const double kCpExact = 1.75 / 2.1;

qvCountedPointer<qvTestModel> CpModel(double gamma, bool pressB) {
    qvCountedPointer<qvTestModel> model(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
    model->m_Gamma = gamma;
    if (pressB) {
        const qvStdSpectrum& paper = qvTestModel::PaperSpectrum();
        std::vector<qvStdSpectrum> solids(4);
        for (uint32_t c = 0; c < 4; ++c) qvTestModel::SolidSpectrum(qvColorantCyan + static_cast<qvColorant>(c), solids[c]);
        // Cyan 4 nm to the red: each sample takes the value 4 nm below it.
        const qvStdSpectrum cyan = solids[0];
        for (uint32_t i = 1; i < 36; ++i) solids[0][i] = cyan[i] - 0.4 * (cyan[i] - cyan[i - 1]);
        for (uint32_t i = 0; i < 36; ++i) solids[1][i] = std::pow(paper[i], 0.1) * std::pow(solids[1][i], 0.9);
        model->SetSpectra(paper, solids, 0.04, 0.6);
    }
    return model;
}

// Lab relative to the model's own paper.
struct CpRelative {
    explicit CpRelative(const qvCountedPointer<qvForwardModel>& m) : model(m) {
        qvDeviceCoord zero(4);
        model->EvaluateXYZ(zero, paper);
    }
    qvLabTriple operator()(const qvDeviceCoord& d) {
        qvXYZ xyz;
        model->EvaluateXYZ(d, xyz);
        const double x = xyz.x / paper.x, y = xyz.y / paper.y, z = xyz.z / paper.z;
        auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
        qvLabTriple lab;
        lab.L = 116.0 * f(y) - 16.0;
        lab.a = 500.0 * (f(x) - f(y));
        lab.b = 200.0 * (f(y) - f(z));
        return lab;
    }
    qvCountedPointer<qvForwardModel> model;
    qvXYZ paper;
};

// The judged patches: the source's neutral greys, the four single-colour and
// the three two-colour ramps, tints up to 0.9.
std::vector<qvDeviceCoord> CpJudgedPatches(const qvCountedPointer<qvForwardModel>& source) {
    std::vector<qvDeviceCoord> patches;
    CpRelative rel(source);
    qvCountedPointer<qvForwardModel> shared(source->Clone());
    qvSearchBasedSeparator separator(shared, false);
    qvParameterVector space(4);
    for (uint32_t c = 0; c < 3; ++c) space.SetParameter(c, 0.5, qvParameterBounded, 0.0, 1.0);
    space.SetParameter(3, 0.0, qvParameterFixed, 0.0, 1.0);
    separator.SetParameterVector(space);
    qvDeviceCoord dark(4);
    dark[0] = dark[1] = dark[2] = 0.9;
    qvLabTriple darkLab;
    shared->Evaluate(dark, darkLab);
    qvLabTriple white;
    shared->Evaluate(qvDeviceCoord(4), white);
    for (int i = 1; i <= 10; ++i) {
        qvLabTriple target;
        target.L = white.L + (darkLab.L - white.L) * i / 10.0;
        target.a = 0.0;
        target.b = 0.0;
        qvDeviceCoord d(3);
        d[0] = d[1] = d[2] = 0.09 * i;
        separator.Separate(target, d);
        qvDeviceCoord p(4);
        for (uint32_t c = 0; c < 3; ++c) p[c] = d[c];
        patches.push_back(p);
    }
    for (int i = 1; i <= 9; ++i) {
        const double x = 0.1 * i;
        for (uint32_t c = 0; c < 4; ++c) {
            qvDeviceCoord p(4);
            p[c] = x;
            patches.push_back(p);
        }
        for (const auto& pair : {std::pair<int, int>{0, 1}, {0, 2}, {1, 2}}) {
            qvDeviceCoord p(4);
            p[pair.first] = x;
            p[pair.second] = x;
            patches.push_back(p);
        }
    }
    return patches;
}

struct CpStats {
    double mean = 0.0, p95 = 0.0, max = 0.0;
};

CpStats CpJudge(const qvCountedPointer<qvForwardModel>& source, const qvCountedPointer<qvForwardModel>& destination,
                const CpCurves& curves) {
    CpRelative src(source), dst(destination);
    const std::vector<qvDeviceCoord> patches = CpJudgedPatches(source);
    qvDeltaE2000Distance de;
    std::vector<double> d;
    for (const qvDeviceCoord& p : patches) {
        qvDeviceCoord q(4);
        for (uint32_t c = 0; c < 4; ++c) q[c] = curves.empty() ? p[c] : curves[c]->Evaluate(p[c]);
        d.push_back(de.Distance(src(p), dst(q)));
    }
    std::sort(d.begin(), d.end());
    CpStats s;
    for (double v : d) s.mean += v;
    s.mean /= d.size();
    s.p95 = d[static_cast<size_t>(std::ceil(0.95 * d.size())) - 1];
    s.max = d.back();
    return s;
}

// The independent method: each channel's tone curve as the CIE 1976
// difference accumulated along its ramp, normalised, and the destination's
// inverted by bisection.
CpCurves CpInversion(const qvCountedPointer<qvForwardModel>& source,
                     const qvCountedPointer<qvForwardModel>& destination) {
    auto tone = [](const qvCountedPointer<qvForwardModel>& m, uint32_t c) {
        CpRelative rel(m);
        std::vector<double> acc(201, 0.0);
        qvDeviceCoord d(4);
        qvLabTriple prev = rel(d);
        for (int i = 1; i <= 200; ++i) {
            d[c] = i / 200.0;
            const qvLabTriple lab = rel(d);
            acc[i] = acc[i - 1] + std::sqrt((lab.L - prev.L) * (lab.L - prev.L) + (lab.a - prev.a) * (lab.a - prev.a) +
                                            (lab.b - prev.b) * (lab.b - prev.b));
            prev = lab;
        }
        for (double& v : acc) v /= acc.back();
        return acc;
    };
    CpCurves curves;
    for (uint32_t c = 0; c < 4; ++c) {
        const std::vector<double> s = tone(source, c), t = tone(destination, c);
        std::vector<double> x(201), y(201);
        for (int i = 0; i <= 200; ++i) {
            x[i] = i / 200.0;
            const size_t k = std::lower_bound(t.begin(), t.end(), s[i]) - t.begin();
            if (k == 0) {
                y[i] = 0.0;
            } else {
                const double f = (s[i] - t[k - 1]) / (t[k] - t[k - 1]);
                y[i] = (k - 1 + f) / 200.0;
            }
        }
        curves.push_back(CpCurve(new qvCurve(true, x, y, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
    }
    return curves;
}

struct CpRun {
    CpCurves curves;
    double seconds = 0.0;
};

CpRun CpCalibrate(const qvCountedPointer<qvForwardModel>& source, const qvCountedPointer<qvForwardModel>& destination,
                  int32_t type, int32_t balance, int32_t intent) {
    qvCountedPointer<qvDictionary> options(new qvDictionary());
    options->AddSInt32("CalibrationCurveType", type);
    options->AddSInt32("RenderingIntent", intent);
    if (balance >= 0) options->AddSInt32("NeutralBalanceType", balance);
    qvColorimetricCurveCalibration calibration;
    CpRun run;
    const auto start = std::chrono::steady_clock::now();
    calibration.CreateTransferCurveSetByColorimetry(source->Clone(), destination->Clone(), {}, options, run.curves,
                                                    qvCountedPointer<qvProgressFunction>());
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

class qvCalibrationPressTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        source = new qvCountedPointer<qvForwardModel>(CpModel(1.75, false));
        pressA = new qvCountedPointer<qvForwardModel>(CpModel(2.1, false));
        pressB = new qvCountedPointer<qvForwardModel>(CpModel(1.95, true));
    }
    static void TearDownTestSuite() {
        delete source;
        delete pressA;
        delete pressB;
    }
    static qvCountedPointer<qvForwardModel>* source;
    static qvCountedPointer<qvForwardModel>* pressA;
    static qvCountedPointer<qvForwardModel>* pressB;
};

qvCountedPointer<qvForwardModel>* qvCalibrationPressTest::source = nullptr;
qvCountedPointer<qvForwardModel>* qvCalibrationPressTest::pressA = nullptr;
qvCountedPointer<qvForwardModel>* qvCalibrationPressTest::pressB = nullptr;

TEST_F(qvCalibrationPressTest, Explore) {
    struct Method {
        const char* name;
        int32_t type, balance;
    };
    const Method methods[] = {{"type 0", 0, -1}, {"type 1", 1, -1}, {"balance 0", 2, 0}, {"balance 1", 2, 1}};
    for (int press = 0; press < 2; ++press) {
        const auto& dst = press == 0 ? *pressA : *pressB;
        CpStats id = CpJudge(*source, dst, {});
        CpStats inv = CpJudge(*source, dst, CpInversion(*source, dst));
        std::printf("press %c identity %.3f %.3f %.3f inversion %.3f %.3f %.3f\n", 'A' + press, id.mean, id.p95, id.max,
                    inv.mean, inv.p95, inv.max);
        for (const Method& m : methods) {
            CpRun run = CpCalibrate(*source, dst, m.type, m.balance, 1);
            CpStats s = CpJudge(*source, dst, run.curves);
            double worst = 0.0;
            for (const CpCurve& c : run.curves)
                for (int i = 3; i <= 100; ++i) worst = std::max(worst, std::fabs(c->Evaluate(i / 100.0) - std::pow(i / 100.0, kCpExact)));
            std::printf("press %c %s %.2fs mean %.3f p95 %.3f max %.3f curve-vs-T %.4f\n", 'A' + press, m.name, run.seconds,
                        s.mean, s.p95, s.max, worst);
        }
    }
}

}  // namespace
