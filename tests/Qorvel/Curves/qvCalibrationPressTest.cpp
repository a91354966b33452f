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
#include <thread>
#include <tuple>
#include <vector>

#include "Calibration/qvCalibrationAlgorithm.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "CoordinateTransforms/qv1DTransformation.h"
#include "Curves/qvCurveCascade.h"
#include "ForwardModels/qvTestModel.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "Utilities/qvDictionary.h"
#include "qvCalibrationPresses.h"

namespace {

typedef qvCountedPointer<qvCurve> CpCurve;
typedef std::vector<CpCurve> CpCurves;

const double kCpExact = 1.75 / 2.1;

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

class qvCalibrationPressTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        source = new qvCountedPointer<qvForwardModel>(qvCalibrationPress(1.75, false));
        pressA = new qvCountedPointer<qvForwardModel>(qvCalibrationPress(2.1, false));
        pressB = new qvCountedPointer<qvForwardModel>(qvCalibrationPress(1.95, true));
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

bool CpFull() { return std::getenv("QV_CALIBRATION_FULL") != nullptr; }

CpCurves CpIdentityCurves() {
    CpCurves curves;
    for (int c = 0; c < 4; ++c) curves.push_back(CpCurve(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1)));
    return curves;
}

// A press that prints nothing below its per-channel onsets and jumps to the
// colour of the tint 0.1 there: press A, each channel mapped from
// [onset, 1] onto [0.1, 1].
class CpJumpModel : public qvForwardModel {
public:
    CpJumpModel(const qvCountedPointer<qvForwardModel>& inner, const double onsets[4])
        : qvForwardModel(*inner), m_Inner(inner->Clone()), m_Work(4) {
        m_DiscontinuityType = 1;
        m_XDiscontinuities = qvDeviceCoord(4);
        for (uint32_t c = 0; c < 4; ++c) m_XDiscontinuities[c] = onsets[c];
    }
    CpJumpModel(const CpJumpModel& other)
        : qvForwardModel(other), m_Inner(other.m_Inner->Clone()), m_Work(4) {}
    qvCountedPointer<qvForwardModel> Clone() const override {
        return qvCountedPointer<qvForwardModel>(new CpJumpModel(*this));
    }
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        for (uint32_t c = 0; c < 4; ++c) {
            const double x0 = m_XDiscontinuities[c];
            m_Work[c] = d[c] < x0 ? 0.0 : 0.1 + 0.9 * (d[c] - x0) / (1.0 - x0);
        }
        return m_Inner->Evaluate(m_Work, lab);
    }

private:
    qvCountedPointer<qvForwardModel> m_Inner;
    qvDeviceCoord m_Work;
};

class CpRecordingProgress : public qvProgressFunction {
public:
    CpRecordingProgress() : qvProgressFunction(0.0, 100.0) {}
    void Update(const double& percent) override { reports.push_back(percent); }
    std::vector<double> reports;
};

CpCurves CpCalibrateWith(const qvCountedPointer<qvForwardModel>& source,
                         const qvCountedPointer<qvForwardModel>& destination, int32_t type, int32_t balance,
                         const CpCurves& existing, const qvCountedPointer<qvProgressFunction>& progress,
                         int32_t intent = 1, double heavySmoothing = 1.0) {
    qvCountedPointer<qvDictionary> options(new qvDictionary());
    options->AddDouble("HeavyCurveSmoothing", heavySmoothing, true);
    options->AddSInt32("CalibrationCurveType", type);
    options->AddSInt32("RenderingIntent", intent);
    if (balance >= 0) options->AddSInt32("NeutralBalanceType", balance);
    qvColorimetricCurveCalibration calibration;
    CpCurves curves;
    calibration.CreateTransferCurveSetByColorimetry(source->Clone(), destination->Clone(), existing, options, curves,
                                                    progress);
    return curves;
}

// One calibration (intent 1, no existing curves) with its progress reports,
// made once per run: the tests and the figures of one press share it.
struct CpRun {
    CpCurves curves;
    std::vector<double> reports;
};

const CpRun& CpCachedRun(const qvCountedPointer<qvForwardModel>& source, const qvCountedPointer<qvForwardModel>& destination,
                         int32_t type, int32_t balance) {
    static std::map<std::tuple<const qvForwardModel*, const qvForwardModel*, int32_t, int32_t>, CpRun> runs;
    const auto key = std::make_tuple(source.Get(), destination.Get(), type, balance);
    auto found = runs.find(key);
    if (found == runs.end()) {
        qvCountedPointer<CpRecordingProgress> progress(new CpRecordingProgress());
        CpRun run;
        run.curves = CpCalibrateWith(source, destination, type, balance, {}, qvCountedPointer<qvProgressFunction>(progress));
        run.reports = progress->reports;
        found = runs.emplace(key, run).first;
    }
    return found->second;
}

double CpWorstAgainst(const CpCurves& curves, double exponent, double from = 0.03) {
    double worst = 0.0;
    for (const CpCurve& c : curves)
        for (int i = 0; i <= 200; ++i) {
            const double x = from + (1.0 - from) * i / 200.0;
            worst = std::max(worst, std::fabs(c->Evaluate(x) - std::pow(x, exponent)));
        }
    return worst;
}

// Press A: every method against the exact curve and in colour.
TEST_F(qvCalibrationPressTest, PressACurvesFollowTheExactAnswer) {
    struct Case {
        const char* name;
        int32_t type, balance;
        double curveBound, meanBound, maxBound;
        bool always;
    };
    const Case cases[] = {{"type 0", 0, -1, 0.015, 0.15, 0.6, true},
                          {"balance 0", 2, 0, 0.02, 0.25, 1.0, true},
                          {"balance 1", 2, 1, 0.02, 0.25, 1.0, true},
                          {"type 1", 1, -1, 0.03, 0.4, 1.2, false}};
    for (const Case& c : cases) {
        if (!c.always && !CpFull()) continue;
        const CpRun& run = CpCachedRun(*source, *pressA, c.type, c.balance);
        const CpCurves& curves = run.curves;
        const std::vector<double>& reports = run.reports;
        ASSERT_EQ(curves.size(), 4u) << c.name;
        EXPECT_LE(CpWorstAgainst(curves, kCpExact), c.curveBound) << c.name;
        const CpStats stats = CpJudge(*source, *pressA, curves);
        EXPECT_LE(stats.mean, c.meanBound) << c.name;
        EXPECT_LE(stats.max, c.maxBound) << c.name;
        for (const CpCurve& curve : curves) {
            const auto& y = curve->interpolator->GetYArray();
            for (size_t i = 1; i < y.size(); ++i) EXPECT_GT(y[i], y[i - 1]) << c.name;
        }
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), 100.0) << c.name;
        if (c.type != 2) {
            // The relative intent: 1 after the source model, 2 after the
            // destination's, then the fit up to 100.
            ASSERT_GE(reports.size(), 4u);
            EXPECT_EQ(reports[0], 0.0);
            EXPECT_EQ(reports[1], 1.0);
            EXPECT_EQ(reports[2], 2.0);
            for (double r : reports) EXPECT_LE(r, 100.0);
        }
    }
}

// One process on both sides gives the identity.
TEST_F(qvCalibrationPressTest, SameModelsGiveTheIdentity) {
    const std::pair<int32_t, int32_t> cases[] = {{2, 0}, {2, 1}, {0, -1}, {1, -1}};
    for (const auto& c : cases) {
        if (c.first != 2 && !CpFull()) continue;
        const CpCurves curves = CpCalibrateWith(*source, *source, c.first, c.second, {}, {});
        EXPECT_LE(CpWorstAgainst(curves, 1.0, 0.0), 0.005) << c.first << " " << c.second;
    }
}

// Existing curves E: the neutral-grey method applies E after its curve T; the
// fitted correction comes after E. E here holds the midtones down, so that
// it does not commute with the power curve T.
TEST_F(qvCalibrationPressTest, ExistingCurvesKeepEachMethodsOrder) {
    CpCurves existing;
    std::vector<double> x(41), y(41);
    for (int i = 0; i <= 40; ++i) {
        x[i] = i / 40.0;
        y[i] = 0.3 * x[i] + 0.7 * std::pow(x[i], 8.0);
    }
    for (int c = 0; c < 4; ++c) existing.push_back(CpCurve(new qvCurve(false, x, y, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1)));
    auto e = [](double v) { return 0.3 * v + 0.7 * std::pow(v, 8.0); };
    auto t = [](double v) { return std::pow(v, kCpExact); };
    // Light smoothing, so that the limiter keeps the steep top of E.
    const CpCurves plain = CpCalibrateWith(*source, *pressA, 2, 1, {}, {}, 1, 0.0);
    const CpCurves identity = CpCalibrateWith(*source, *pressA, 2, 1, CpIdentityCurves(), {}, 1, 0.0);
    const CpCurves withE = CpCalibrateWith(*source, *pressA, 2, 1, existing, {}, 1, 0.0);
    double sameAsPlain = 0.0, eAfterT = 0.0, tAfterE = 0.0;
    for (int i = 3; i <= 100; ++i) {
        const double v = i / 100.0;
        sameAsPlain = std::max(sameAsPlain, std::fabs(identity[1]->Evaluate(v) - plain[1]->Evaluate(v)));
        eAfterT = std::max(eAfterT, std::fabs(withE[1]->Evaluate(v) - e(t(v))));
        tAfterE = std::max(tAfterE, std::fabs(withE[1]->Evaluate(v) - t(e(v))));
    }
    EXPECT_LE(sameAsPlain, 1e-9);
    EXPECT_LE(eAfterT, 0.01);
    EXPECT_GT(tAfterE, 0.025);
    std::printf("E after T within %.4f, T after E %.4f\n", eAfterT, tAfterE);

    // The other methods against their own curves T without E: the neutral
    // greys and the per-channel balance give E after T, the fitted Bezier
    // correction comes after E.
    struct Case {
        int32_t type, balance;
        bool always;
    };
    for (const Case& c : {Case{2, 2, true}, Case{2, 0, false}, Case{1, -1, false}}) {
        if (!c.always && !CpFull()) continue;
        const double smoothing = c.type == 2 ? 0.0 : 1.0;
        const CpCurves own = CpCalibrateWith(*source, *pressA, c.type, c.balance, {}, {}, 1, smoothing);
        const CpCurves chained = CpCalibrateWith(*source, *pressA, c.type, c.balance, existing, {}, 1, smoothing);
        double expectedOrder = 0.0, otherOrder = 0.0;
        for (int i = 3; i <= 100; ++i) {
            const double v = i / 100.0;
            const double eThenT = own[1]->Evaluate(e(v)), tThenE = e(own[1]->Evaluate(v));
            const double got = chained[1]->Evaluate(v);
            expectedOrder = std::max(expectedOrder, std::fabs(got - (c.type == 2 ? tThenE : eThenT)));
            otherOrder = std::max(otherOrder, std::fabs(got - (c.type == 2 ? eThenT : tThenE)));
        }
        std::printf("type %d balance %d: the expected order within %.4f, the other order %.4f\n", c.type, c.balance,
                    expectedOrder, otherOrder);
        EXPECT_LE(expectedOrder, 0.01) << c.type << " " << c.balance;
        EXPECT_GT(otherOrder, 0.025) << c.type << " " << c.balance;
    }
    if (!CpFull()) return;
    const CpCurves fitted = CpCalibrateWith(*source, *pressA, 0, -1, existing, {});
    double correctionAfterE = 0.0, correctionBeforeE = 0.0;
    for (int i = 3; i <= 100; ++i) {
        const double v = i / 100.0;
        correctionAfterE = std::max(correctionAfterE, std::fabs(fitted[0]->Evaluate(v) - t(e(v))));
        correctionBeforeE = std::max(correctionBeforeE, std::fabs(fitted[0]->Evaluate(v) - e(t(v))));
    }
    EXPECT_LE(correctionAfterE, 0.01);
    EXPECT_GT(correctionBeforeE, 0.025);
}

// Each worker calibrates on its own copies: the same curves on every thread.
TEST_F(qvCalibrationPressTest, CalibrationsOnTwoThreadsGiveIdenticalCurves) {
    const int32_t type = CpFull() ? 0 : 2;
    CpCurves results[2];
    std::thread workers[2];
    for (int k = 0; k < 2; ++k) {
        const qvCountedPointer<qvForwardModel> s = (*source)->Clone(), d = (*pressB)->Clone();
        workers[k] = std::thread([&results, k, s, d, type] { results[k] = CpCalibrateWith(s, d, type, 1, {}, {}); });
    }
    for (auto& w : workers) w.join();
    ASSERT_EQ(results[0].size(), 4u);
    ASSERT_EQ(results[1].size(), 4u);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(results[0][c]->interpolator->GetXArray(), results[1][c]->interpolator->GetXArray());
        EXPECT_EQ(results[0][c]->interpolator->GetYArray(), results[1][c]->interpolator->GetYArray());
    }
}

// The weighted objective of the generated patches on the true models (Lab
// relative to each paper), for curves applied to the patches.
double CpTrueObjective(const qvCountedPointer<qvForwardModel>& source, const qvCountedPointer<qvForwardModel>& destination,
                       const CpCurves& curves) {
    qvColorimetricCurveCalibration patches;
    qvColorimetricCurveCalibration maker;
    patches.sourceCalibrationModel = maker.MakeCalibrationModel(source, 1, {});
    patches.MakeCalibrationPatches(0);
    CpRelative src(source), dst(destination);
    double sum = 0.0;
    for (size_t i = 0; i < patches.calibrationPatches.size(); ++i) {
        const qvDeviceCoord& p = patches.calibrationPatches[i];
        qvDeviceCoord q(4);
        for (uint32_t c = 0; c < 4; ++c) q[c] = curves.empty() ? p[c] : curves[c]->Evaluate(p[c]);
        const qvLabTriple a = src(p), b = dst(q);
        sum += patches.patchWeights[i] * ((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
    }
    return sum;
}

// Paper white and the CMY solid of a model.
void CpWhiteAndDark(qvForwardModel& model, qvLabTriple& white, qvLabTriple& dark) {
    model.Evaluate(qvDeviceCoord(4), white);
    qvDeviceCoord solid(4);
    solid[0] = solid[1] = solid[2] = 1.0;
    model.Evaluate(solid, dark);
}

// The neutral line of a model at a darkness, as the neutral-grey method aims
// at it (light end paper white, dark end the CMY solid, t0 0.75).
qvLabTriple CpNeutralAim(qvForwardModel& model, double d) {
    qvLabTriple white, dark;
    CpWhiteAndDark(model, white, dark);
    qvLabTriple aim;
    aim.L = white.L - (white.L - dark.L) * d;
    const double w1 = 1.0 - d / 0.75, w2 = (d - 0.75) / 0.25;
    aim.a = d <= 0.75 ? white.a * w1 * w1 : dark.a * w2 * w2;
    aim.b = d <= 0.75 ? white.b * w1 * w1 : dark.b * w2 * w2;
    return aim;
}

// The CMY darkness of a lightness on a model.
double CpCMYDarkness(qvForwardModel& model, double L) {
    qvLabTriple white, dark;
    CpWhiteAndDark(model, white, dark);
    return (white.L - L) / (white.L - dark.L);
}

// Press B has no exact answer: the fit beats the identity and the independent
// inversion on its own objective, and the neutral-grey curves keep the
// source's greys on the destination's neutral line.
TEST_F(qvCalibrationPressTest, PressBFitBeatsIdentityAndInversion) {
    if (!CpFull()) GTEST_SKIP() << "set QV_CALIBRATION_FULL=1 to run";
    const CpCurves& fitted = CpCachedRun(*source, *pressB, 0, -1).curves;
    const double fit = CpTrueObjective(*source, *pressB, fitted);
    const double identity = CpTrueObjective(*source, *pressB, {});
    const double inversion = CpTrueObjective(*source, *pressB, CpInversion(*source, *pressB));
    std::printf("press B weighted objective: fit %.3f identity %.3f inversion %.3f\n", fit, identity, inversion);
    EXPECT_LT(fit, identity);
    EXPECT_LT(fit, inversion);

    const CpCurves& neutral = CpCachedRun(*source, *pressB, 2, 0).curves;
    qvCountedPointer<qvForwardModel> src = (*source)->Clone(), dst = (*pressB)->Clone();
    qvSearchBasedSeparator separator(src, true);
    qvParameterVector space(4);
    for (uint32_t c = 0; c < 3; ++c) space.SetParameter(c, 1.0, qvParameterBounded, 0.0, 1.0);
    space.SetParameter(3, 0.0, qvParameterFixed, 0.0, 1.0);
    separator.SetParameterVector(space);
    double worst = 0.0, uncorrected = 0.0;
    for (int i = 0; i <= 17; ++i) {
        const double d = 0.05 + 0.05 * i;
        qvDeviceCoord grey(4);
        grey[0] = grey[1] = grey[2] = 0.5;
        separator.Separate(CpNeutralAim(*src, d), grey);
        qvDeviceCoord printed(4);
        for (uint32_t c = 0; c < 4; ++c) printed[c] = neutral[c]->Evaluate(grey[c]);
        qvLabTriple onPress, plain;
        dst->Evaluate(printed, onPress);
        dst->Evaluate(grey, plain);
        // The destination's neutral line at the darkness the colour printed.
        const qvLabTriple aim = CpNeutralAim(*dst, CpCMYDarkness(*dst, onPress.L));
        const qvLabTriple plainAim = CpNeutralAim(*dst, CpCMYDarkness(*dst, plain.L));
        worst = std::max({worst, std::fabs(onPress.a - aim.a), std::fabs(onPress.b - aim.b)});
        uncorrected = std::max({uncorrected, std::fabs(plain.a - plainAim.a), std::fabs(plain.b - plainAim.b)});
    }
    std::printf("press B neutral greys: a*, b* within %.3f of the destination line (uncorrected %.3f)\n", worst, uncorrected);
    EXPECT_LE(worst, 0.5);
    EXPECT_GT(uncorrected, 2.0);
}

// The figures of the closing note: mean, 95th percentile and maximum CIEDE2000
// of the identity, the independent inversion and each method on both presses
// (a method's time is 0 when an earlier test of the run made its curves).
TEST_F(qvCalibrationPressTest, ColourDifferenceTable) {
    if (!CpFull()) GTEST_SKIP() << "set QV_CALIBRATION_FULL=1 to run";
    struct Method {
        const char* name;
        int32_t type, balance;
    };
    const Method methods[] = {{"type 0", 0, -1}, {"type 1", 1, -1}, {"balance 0", 2, 0}, {"balance 1", 2, 1}, {"balance 2", 2, 2}};
    for (int press = 0; press < 2; ++press) {
        const auto& dst = press == 0 ? *pressA : *pressB;
        const CpStats id = CpJudge(*source, dst, {});
        const CpStats inv = CpJudge(*source, dst, CpInversion(*source, dst));
        std::printf("press %c | identity | %.3f | %.3f | %.3f\n", 'A' + press, id.mean, id.p95, id.max);
        std::printf("press %c | inversion | %.3f | %.3f | %.3f\n", 'A' + press, inv.mean, inv.p95, inv.max);
        for (const Method& m : methods) {
            // The restricted Bezier fit on press B runs its last, joint stage
            // for about a minute under the sanitizers (tens of thousands of
            // objective evaluations): only with QV_CALIBRATION_FULL=2.
            if (press == 1 && m.type == 1 && std::string(std::getenv("QV_CALIBRATION_FULL")) != "2") {
                std::printf("press B | %s | set QV_CALIBRATION_FULL=2 for this row\n", m.name);
                continue;
            }
            const auto start = std::chrono::steady_clock::now();
            const CpCurves& curves = CpCachedRun(*source, dst, m.type, m.balance).curves;
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const CpStats s = CpJudge(*source, dst, curves);
            std::printf("press %c | %s | %.3f | %.3f | %.3f | %.1f s\n", 'A' + press, m.name, s.mean, s.p95, s.max, seconds);
        }
    }
}

// The perceptual intent reports 25 after the source model and 50 after the
// destination's.
TEST_F(qvCalibrationPressTest, PerceptualIntentProgress) {
    if (!CpFull()) GTEST_SKIP() << "set QV_CALIBRATION_FULL=1 to run";
    qvCountedPointer<CpRecordingProgress> progress(new CpRecordingProgress());
    CpCurves curves;
    try {
        curves = CpCalibrateWith(*source, *pressA, 0, -1, {}, qvCountedPointer<qvProgressFunction>(progress), 0);
    } catch (const qvException& e) {
        FAIL() << e.GetDescription();
    }
    ASSERT_EQ(curves.size(), 4u);
    const auto& r = progress->reports;
    EXPECT_NE(std::find(r.begin(), r.end(), 25.0), r.end());
    EXPECT_NE(std::find(r.begin(), r.end(), 50.0), r.end());
    EXPECT_EQ(r.back(), 100.0);
    EXPECT_TRUE(std::is_sorted(r.begin(), r.end()));
}

// A destination that does not print below small tints: every curve starts at
// the channel's onset (the restricted Bezier form of type 1 has no onset)
// and still rises to (1, 1). The neutral-grey balances
// run on press A with the onsets set on it; the per-channel balance and the
// fitted types on a press that really jumps at its onsets.
TEST_F(qvCalibrationPressTest, DiscontinuousDestination) {
    qvCountedPointer<qvForwardModel> press = (*pressA)->Clone();
    press->m_DiscontinuityType = 1;
    press->m_XDiscontinuities = qvDeviceCoord(4);
    const double onsets[4] = {0.02, 0.03, 0.02, 0.04};
    for (uint32_t c = 0; c < 4; ++c) press->m_XDiscontinuities[c] = onsets[c];
    const qvCountedPointer<qvForwardModel> jumping(new CpJumpModel(*pressA, onsets));
    struct Case {
        int32_t type, balance;
        bool jumps, always;
    };
    // The neutral greys' search of the CMY gamut (balance 0) takes about ten
    // seconds under the sanitizers, the fitted types a few: full runs only.
    const Case cases[] = {{2, 1, false, true}, {2, 2, true, true}, {2, 0, false, false},
                          {0, -1, true, false}, {1, -1, true, false}};
    for (const Case& c : cases) {
        if (!c.always && !CpFull()) continue;
        SCOPED_TRACE(testing::Message() << "type " << c.type << " balance " << c.balance);
        const CpCurves curves = CpCalibrateWith(*source, c.jumps ? jumping : press, c.type, c.balance, {}, {});
        ASSERT_EQ(curves.size(), 4u);
        for (uint32_t ch = 0; ch < 4; ++ch) {
            // Onsets are rounded down to steps of 1/65535; the fitted
            // spline's first knot is the onset; the Bezier form has none.
            const auto& x = curves[ch]->interpolator->GetXArray();
            if (c.type != 1) { EXPECT_NEAR(c.type == 2 ? curves[ch]->x1 : x.front(), onsets[ch], 2.0 / 65535.0) << ch; }
            EXPECT_NEAR(curves[ch]->Evaluate(1.0), 1.0, 1e-9);
            // The neutral greys land on the exact answer of press A.
            if (!c.jumps) { EXPECT_NEAR(curves[ch]->Evaluate(0.5), std::pow(0.5, kCpExact), 0.02) << ch; }
            const auto& y = curves[ch]->interpolator->GetYArray();
            for (size_t i = 1; i < y.size(); ++i) EXPECT_GT(y[i], y[i - 1]);
        }
    }
}

}  // namespace
