// CMY range calls: the lightness range and chroma radii reachable by changing
// the cyan, magenta and yellow curves at their operating points, against a
// brute-force scan of the knot windows (on the test model, and on a real
// CMYK profile scanned through LittleCMS); the checks and their order; the
// search's own rules.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "Curves/qvCMYCurveRangeFinder.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuForwardModel.h"
#include "qvCalibrationPresses.h"
#include "zuCurveTestSupport.h"

namespace {

constexpr int kZuCrSteps = 81;
const char* const kZuCrProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// What the scan found: the L* range at the current a*, b* and the largest
// radius per angle at the current L*.
struct ZuCrScan {
    double minL = 1e9, maxL = -1e9;
    std::vector<double> radii;
};

// Scans the knot windows on an 81-step grid per channel (black 0). A point
// counts when every curve, changed at its operating point by the difference,
// still rises; for the lightness range its a*, b* lie within 0.1 of the
// current colour, for a radius its L* within 0.1 and its distance from the
// ray within 0.2 (the ray's points are a curve through the grid: a looser
// tube keeps enough of them near its end).
ZuCrScan ZuCrBruteForce(const std::function<void(const std::vector<double>&, std::vector<double>&)>& lab,
                        const std::array<double, 9>& knots, const std::array<std::vector<bool>, 3>& rising,
                        const std::vector<double>& angles) {
    std::vector<double> device(4 * kZuCrSteps * kZuCrSteps * kZuCrSteps), out, current;
    size_t p = 0;
    for (int c = 0; c < kZuCrSteps; ++c)
        for (int m = 0; m < kZuCrSteps; ++m)
            for (int y = 0; y < kZuCrSteps; ++y, ++p) {
                const int idx[3] = {c, m, y};
                for (int k = 0; k < 3; ++k)
                    device[4 * p + k] = knots[3 * k] + (knots[3 * k + 2] - knots[3 * k]) * idx[k] / (kZuCrSteps - 1);
                device[4 * p + 3] = 0.0;
            }
    lab(device, out);
    lab({knots[1], knots[4], knots[7], 0.0}, current);
    ZuCrScan scan;
    scan.radii.assign(angles.size(), 0.0);
    scan.minL = scan.maxL = current[0];
    p = 0;
    for (int c = 0; c < kZuCrSteps; ++c)
        for (int m = 0; m < kZuCrSteps; ++m)
            for (int y = 0; y < kZuCrSteps; ++y, ++p) {
                if (!rising[0][c] || !rising[1][m] || !rising[2][y]) continue;
                const double L = out[3 * p], da = out[3 * p + 1] - current[1], db = out[3 * p + 2] - current[2];
                if (std::abs(da) <= 0.1 && std::abs(db) <= 0.1) {
                    scan.minL = std::min(scan.minL, L);
                    scan.maxL = std::max(scan.maxL, L);
                }
                if (std::abs(L - current[0]) > 0.2) continue;
                for (size_t i = 0; i < angles.size(); ++i) {
                    const double along = da * std::cos(angles[i]) + db * std::sin(angles[i]);
                    const double across = -da * std::sin(angles[i]) + db * std::cos(angles[i]);
                    if (along > 0 && std::abs(across) <= 0.2) scan.radii[i] = std::max(scan.radii[i], along);
                }
            }
    return scan;
}

class zuCurveRangeCallsTest : public zuCurveTestBase {
protected:
    zuHandle* Gamma(double gamma) {
        std::vector<double> xy;
        for (int i = 0; i <= 10; ++i) xy.insert(xy.end(), {i / 10.0, std::pow(i / 10.0, gamma)});
        zuDoubleList list{2, 11, xy.data()};
        zuHandle* c = nullptr;
        uint32_t flag = 0;
        EXPECT_EQ(zuCreateCurveByKnotPoints(key, &list, nullptr, &c, &flag), 0) << key.Message();
        return Keep(c);
    }
    // Whether the curve, changed at knots[1] to value v, still rises.
    std::vector<bool> Rising(zuHandle* curve, const double* knots, int steps = kZuCrSteps) {
        std::vector<bool> rising;
        for (int i = 0; i < steps; ++i) {
            const double v = knots[0] + (knots[2] - knots[0]) * i / (steps - 1);
            std::vector<double> change{knots[0], 0, knots[1], v - knots[1], knots[2], 0}, x{0.5}, y{0};
            zuDoubleList k{2, 3, change.data()}, in{1, 1, x.data()}, out{1, 1, y.data()};
            uint32_t flag = 0;
            EXPECT_EQ(zuEvalCurve(key, curve, &k, &in, nullptr, &out, &flag), 0);
            rising.push_back(flag == 1);
        }
        return rising;
    }
    void Compare(zuHandle* model, const std::function<void(const std::vector<double>&, std::vector<double>&)>& lab,
                 double lightnessTolerance, double radiusTolerance) {
        zuHandle* curves[3] = {Gamma(0.7), Gamma(1.0), Gamma(1.4)};
        std::array<double, 9> knots{0.3, 0.4, 0.5, 0.4, 0.5, 0.6, 0.2, 0.3, 0.4};
        const std::vector<double> angles{0.3, 1.9, 3.5, 5.1};
        const std::array<std::vector<bool>, 3> rising{Rising(curves[0], &knots[0]), Rising(curves[1], &knots[3]),
                                                      Rising(curves[2], &knots[6])};
        const ZuCrScan scan = ZuCrBruteForce(lab, knots, rising, angles);
        zuHandleList list{3, 0, curves};
        zuDoubleList k{1, 9, knots.data()};
        double low = -1, high = -1;
        ASSERT_EQ(zuCurveCMYLRange(key, model, &list, &k, nullptr, &low, &high), 0) << key.Message();
        EXPECT_NEAR(low, scan.minL, lightnessTolerance);
        EXPECT_NEAR(high, scan.maxL, lightnessTolerance);
        std::vector<double> a = angles, r(4, -1);
        zuDoubleList al{1, 4, a.data()}, rl{1, 4, r.data()};
        zuDoubleList* rp = &rl;
        ASSERT_EQ(zuCurveCMYRRange(key, model, &list, &k, &al, nullptr, &rp), 0) << key.Message();
        for (size_t i = 0; i < angles.size(); ++i) EXPECT_NEAR(r[i], scan.radii[i], radiusTolerance) << angles[i];
        RecordProperty("lightness", std::to_string(low) + ".." + std::to_string(high) + " scan " +
                                        std::to_string(scan.minL) + ".." + std::to_string(scan.maxL));
    }

};

// The test model: the ranges against the scan of its own evaluation.
TEST_F(zuCurveRangeCallsTest, TestModelAgainstScan) {
    zuHandle* model = Model({0, 1, 2, 3});
    Compare(
        model,
        [&](const std::vector<double>& device, std::vector<double>& out) {
            std::vector<double> in = device;
            out.assign(in.size() / 4 * 3, 0.0);
            zuDoubleList i{4, static_cast<uint32_t>(in.size() / 4), in.data()}, o{3, i.points, out.data()};
            ASSERT_EQ(zuEvalForwardModel(key, model, &i, &o), 0);
        },
        0.3, 0.5);
}

// A real CMYK profile: the engine's model of it against LittleCMS's
// absolute colorimetric transform of the scan.
TEST_F(zuCurveRangeCallsTest, ProfileAgainstLittleCMS) {
    // About 8 s under the sanitizers: run with QV_CMY_RANGE_FULL=1.
    if (std::getenv("QV_CMY_RANGE_FULL") == nullptr) GTEST_SKIP() << "QV_CMY_RANGE_FULL=1 runs the profile scan";
    if (!std::filesystem::exists(kZuCrProfile)) GTEST_SKIP() << kZuCrProfile << " is not installed";
    zuHandle* profile = nullptr;
    ASSERT_EQ(zuLoadProfile(key, kZuCrProfile, &profile), 0) << key.Message();
    Keep(profile);
    zuHandle* model = nullptr;
    ASSERT_EQ(zuCreateForwardModelFromProfile(key, profile, nullptr, &model), 0) << key.Message();
    Keep(model);
    cmsHPROFILE cmyk = cmsOpenProfileFromFile(kZuCrProfile, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    Compare(
        model,
        [&](const std::vector<double>& device, std::vector<double>& out) {
            std::vector<double> percent(device.size());
            std::transform(device.begin(), device.end(), percent.begin(), [](double v) { return 100.0 * v; });
            out.assign(device.size() / 4 * 3, 0.0);
            cmsDoTransform(t, percent.data(), out.data(), static_cast<cmsUInt32Number>(device.size() / 4));
        },
        0.6, 0.8);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
}

// The ranges found within a window where the colour's neighbours on the
// scan's grid are sparse: a plain scan misses the ends by up to an L* unit,
// so each grid point is moved onto the wanted plane by its cell's linear
// step (central differences of the grid) before it counts. L* range at the
// current a*, b*; per angle the radius at the current L* on the ray. A
// moved point counts when its step stays within one grid step per channel
// and each curve still rises at the grid values on both sides of it.
struct ZuCrRefined {
    double minL = 1e9, maxL = -1e9;
    std::vector<double> radii;
};

ZuCrRefined ZuCrRefinedScan(const std::function<void(const std::vector<double>&, std::vector<double>&)>& lab,
                            const std::array<double, 9>& knots, const std::array<std::vector<bool>, 3>& rising,
                            const std::vector<double>& angles) {
    const int n = int(rising[0].size());
    std::vector<double> device(4 * size_t(n) * n * n), out, current;
    double h[3];
    for (int k = 0; k < 3; ++k) h[k] = (knots[3 * k + 2] - knots[3 * k]) / (n - 1);
    for (int c = 0, p = 0; c < n; ++c)
        for (int m = 0; m < n; ++m)
            for (int y = 0; y < n; ++y, ++p) {
                const int idx[3] = {c, m, y};
                for (int k = 0; k < 3; ++k) device[4 * p + k] = knots[3 * k] + h[k] * idx[k];
                device[4 * p + 3] = 0.0;
            }
    lab(device, out);
    lab({knots[1], knots[4], knots[7], 0.0}, current);
    ZuCrRefined scan;
    scan.minL = scan.maxL = current[0];
    scan.radii.assign(angles.size(), 0.0);
    const int stride[3] = {n * n, n, 1};
    // The moved point's objective for two constraints g (values and
    // gradients) and an objective f; false when the step leaves the cell or
    // the window.
    const auto moved = [&](const int idx[3], const double g[2], const double dg[2][3], double f, const double df[3],
                           double& result) {
        double A[2][2] = {};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 3; ++k) A[i][j] += dg[i][k] * dg[j][k];
        const double det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
        if (!(std::abs(det) > 1e-12)) return false;
        const double u = (-g[0] * A[1][1] + g[1] * A[0][1]) / det, v = (-g[1] * A[0][0] + g[0] * A[1][0]) / det;
        result = f;
        for (int k = 0; k < 3; ++k) {
            const double step = u * dg[0][k] + v * dg[1][k];
            if (std::abs(step) > h[k]) return false;
            const double t = idx[k] + step / h[k];
            const int below = int(std::floor(t)), above = int(std::ceil(t));
            if (below < 0 || above > n - 1 || !rising[k][size_t(below)] || !rising[k][size_t(above)]) return false;
            result += df[k] * step;
        }
        return true;
    };
    for (int c = 1; c < n - 1; ++c)
        for (int m = 1; m < n - 1; ++m)
            for (int y = 1; y < n - 1; ++y) {
                const int idx[3] = {c, m, y};
                const int p = c * stride[0] + m * stride[1] + y;
                double grad[3][3];  // grad[Lab component][channel]
                for (int k = 0; k < 3; ++k)
                    for (int j = 0; j < 3; ++j)
                        grad[j][k] = (out[3 * (p + stride[k]) + j] - out[3 * (p - stride[k]) + j]) / (2.0 * h[k]);
                const double L = out[3 * p], da = out[3 * p + 1] - current[1], db = out[3 * p + 2] - current[2];
                if (std::abs(da) < 2.0 && std::abs(db) < 2.0) {
                    const double g[2] = {da, db};
                    const double dg[2][3] = {{grad[1][0], grad[1][1], grad[1][2]}, {grad[2][0], grad[2][1], grad[2][2]}};
                    double r = 0.0;
                    if (moved(idx, g, dg, L, grad[0], r)) {
                        scan.minL = std::min(scan.minL, r);
                        scan.maxL = std::max(scan.maxL, r);
                    }
                }
                if (std::abs(L - current[0]) > 2.0) continue;
                for (size_t i = 0; i < angles.size(); ++i) {
                    const double cs = std::cos(angles[i]), sn = std::sin(angles[i]);
                    const double along = da * cs + db * sn, across = -da * sn + db * cs;
                    if (std::abs(across) > 2.0 || along < 0.0) continue;
                    double dAcross[3], dAlong[3];
                    for (int k = 0; k < 3; ++k) {
                        dAcross[k] = -grad[1][k] * sn + grad[2][k] * cs;
                        dAlong[k] = grad[1][k] * cs + grad[2][k] * sn;
                    }
                    const double g[2] = {L - current[0], across};
                    const double dg[2][3] = {{grad[0][0], grad[0][1], grad[0][2]}, {dAcross[0], dAcross[1], dAcross[2]}};
                    double r = 0.0;
                    if (moved(idx, g, dg, along, dAlong, r)) scan.radii[i] = std::max(scan.radii[i], r);
                }
            }
    return scan;
}

// The ranges of the test model (gamma 2.1) with identity curves, against
// the refined scan: the searches must not stop short of the ends.
TEST_F(zuCurveRangeCallsTest, RangesReachTheEndsOfTheRefinedScan) {
    const qvCountedPointer<qvForwardModel> press(qvCalibrationPress(2.1, false));
    zuHandle* model = Keep(zuNewHandle(std::make_unique<zuForwardModel>(press->Clone()), "test"));
    zuHandle* identity = Keep(zuNewHandle(
        std::make_unique<zuCurve>(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1)), "test"));
    zuHandle* curves[3] = {identity, identity, identity};
    std::array<double, 9> knots{0.3, 0.4, 0.5, 0.25, 0.35, 0.45, 0.2, 0.3, 0.4};
    const double pi = std::numbers::pi;
    const std::vector<double> angles{0.0, 0.5 * pi, pi, 1.5 * pi};
    // 61 steps per window: the moved points need no finer grid.
    const std::array<std::vector<bool>, 3> rising{Rising(identity, &knots[0], 61), Rising(identity, &knots[3], 61),
                                                  Rising(identity, &knots[6], 61)};
    const ZuCrRefined scan = ZuCrRefinedScan(
        [&](const std::vector<double>& device, std::vector<double>& out) {
            std::vector<double> in = device;
            out.assign(in.size() / 4 * 3, 0.0);
            zuDoubleList i{4, static_cast<uint32_t>(in.size() / 4), in.data()}, o{3, i.points, out.data()};
            ASSERT_EQ(zuEvalForwardModel(key, model, &i, &o), 0);
        },
        knots, rising, angles);
    zuHandleList list{3, 0, curves};
    zuDoubleList k{1, 9, knots.data()};
    double low = -1, high = -1;
    ASSERT_EQ(zuCurveCMYLRange(key, model, &list, &k, nullptr, &low, &high), 0) << key.Message();
    EXPECT_NEAR(low, scan.minL, 0.3);
    EXPECT_NEAR(high, scan.maxL, 0.3);
    std::vector<double> a = angles, r(4, -1);
    zuDoubleList al{1, 4, a.data()}, rl{1, 4, r.data()};
    zuDoubleList* rp = &rl;
    ASSERT_EQ(zuCurveCMYRRange(key, model, &list, &k, &al, nullptr, &rp), 0) << key.Message();
    std::string radii;
    for (size_t i = 0; i < angles.size(); ++i) {
        EXPECT_NEAR(r[i], scan.radii[i], 0.5) << angles[i];
        radii += std::to_string(r[i]) + " (scan " + std::to_string(scan.radii[i]) + ") ";
    }
    RecordProperty("lightness", std::to_string(low) + ".." + std::to_string(high) + " scan " +
                                    std::to_string(scan.minL) + ".." + std::to_string(scan.maxL));
    RecordProperty("radii", radii);
}

// The checks in their order, with their statuses and messages; a bad
// dictionary handle is no fault; success leaves the key's last error.
TEST_F(zuCurveRangeCallsTest, Checks) {
    zuHandle* model = Model({0, 1, 2, 3});
    zuHandle* c = Gamma(1.0);
    zuHandle* three[3] = {c, c, c};
    zuHandle* withNull[3] = {c, nullptr, c};
    zuHandle* withModel[3] = {c, model, c};
    zuHandleList list{3, 0, three}, two{2, 0, three}, nullCurve{3, 0, withNull}, modelCurve{3, 0, withModel},
        noArray{3, 0, nullptr};
    std::vector<double> knots{0.2, 0.4, 0.6, 0.2, 0.4, 0.6, 0.2, 0.4, 0.6}, angles{0, 1, 2, 3}, radii(4, -1);
    zuDoubleList k{1, 9, knots.data()}, k8{1, 8, knots.data()}, a4{1, 4, angles.data()}, a0{1, 0, angles.data()},
        r3{1, 3, radii.data()}, r4{1, 4, radii.data()};
    double low = -1, high = -1;
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t status;
        const char* message;
    };
    zuDoubleList* r3p = &r3;
    zuDoubleList* r4p = &r4;
    zuDoubleList* nullp = nullptr;
    const std::vector<Case> cases = {
        {"null out", [&] { return zuCurveCMYLRange(key, model, &list, &k, nullptr, &low, nullptr); }, 13,
         "Invalid NULL parameter"},
        {"null result list", [&] { return zuCurveCMYRRange(key, model, &list, &k, &a4, nullptr, &nullp); }, 13,
         "Invalid NULL parameter"},
        {"eight knots, two curves", [&] { return zuCurveCMYLRange(key, model, &two, &k8, nullptr, &low, &high); }, -104,
         "inKnotXPoints: invalid number of points, 9 required"},
        {"two curves", [&] { return zuCurveCMYLRange(key, model, &two, &k, nullptr, &low, &high); }, 13,
         "Curve set must contain at least 3 curves"},
        {"no curve array", [&] { return zuCurveCMYLRange(key, model, &noArray, &k, nullptr, &low, &high); }, 13, ""},
        {"null curve", [&] { return zuCurveCMYLRange(key, model, &nullCurve, &k, nullptr, &low, &high); }, -102,
         "invalid existing transfer curve"},
        {"model as curve", [&] { return zuCurveCMYLRange(key, model, &modelCurve, &k, nullptr, &low, &high); }, -103,
         "invalid existing transfer curve"},
        {"curve as model", [&] { return zuCurveCMYLRange(key, c, &list, &k, nullptr, &low, &high); }, -103,
         "invalid forward model"},
        {"three radii for four angles", [&] { return zuCurveCMYRRange(key, model, &list, &k, &a4, nullptr, &r3p); },
         -104, "*outMaxRadii: invalid number of points, 4 required"},
        {"no angles", [&] { return zuCurveCMYRRange(key, model, &list, &k, &a0, nullptr, &r4p); }, -104,
         "inAnglesInRadians: invalid number of points, at least 1 required"},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(t.call(), t.status) << t.what;
        EXPECT_NE(key.Message().find(t.message), std::string::npos) << t.what << ": " << key.Message();
    }
    EXPECT_EQ(low, -1);
    EXPECT_EQ(radii, std::vector<double>(4, -1));
    // Success keeps the last error; a bad dictionary changes nothing.
    ASSERT_EQ(zuCurveCMYLRange(key, model, &list, &k, nullptr, &low, &high), 0);
    EXPECT_EQ(key.Code(), -104);
    double low2 = -1, high2 = -1;
    ASSERT_EQ(zuCurveCMYLRange(key, model, &list, &k, c, &low2, &high2), 0);
    EXPECT_EQ(low2, low);
    EXPECT_EQ(high2, high);
    EXPECT_LE(low, high);
}

// The search's rules: the number of tests per bisection, radii from the
// current colour inside the a*, b* window, probes kept within L* 0..100 and
// the residual limit itself counting as reached.
// A grey CMY press whose lightness, within the knot windows 0.1..0.9, runs
// past both ends of L* 0..100 (128 to -32); a* and b* stay 0.
class ZuCrOverreachingModel : public qvForwardModel {
public:
    ZuCrOverreachingModel() : qvForwardModel(qvDeviceSpace::CMYSpace, qvConnectSpace::LabSpace) {}
    ZuCrOverreachingModel(const ZuCrOverreachingModel&) = default;
    qvCountedPointer<qvForwardModel> Clone() const override {
        return qvCountedPointer<qvForwardModel>(new ZuCrOverreachingModel(*this));
    }
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        lab.L = 48.0 - 200.0 * ((d[0] + d[1] + d[2]) / 3.0 - 0.5);
        lab.a = lab.b = 0.0;
        return true;
    }
};

// The lightness searches probe only L* 0..100, so a press that reaches past
// either end reports the end itself.
TEST_F(zuCurveRangeCallsTest, LightnessProbesStayWithinZeroToHundred) {
    const qvCountedPointer<qvForwardModel> model(new ZuCrOverreachingModel());
    const qvCountedPointer<qvCurve> identity(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    qvCMYCurveRangeFinder finder(model, {identity, identity, identity}, {0.1, 0.5, 0.9, 0.1, 0.5, 0.9, 0.1, 0.5, 0.9},
                                 nullptr);
    ASSERT_NEAR(finder.GetCurrentLab().L, 48.0, 1e-9);
    EXPECT_EQ(finder.FindMinLightness(), 0.0);
    EXPECT_EQ(finder.FindMaxLightness(), 100.0);
}

TEST_F(zuCurveRangeCallsTest, SearchRules) {
    EXPECT_TRUE(qvCMYCurveRangeFinder::IsResidualReached(0.01));
    EXPECT_FALSE(qvCMYCurveRangeFinder::IsResidualReached(std::nextafter(0.01, 1.0)));
    zuHandle* modelHandle = Model({0, 1, 2});
    const qvCountedPointer<qvForwardModel> model = zuHandleObject<zuForwardModel>(modelHandle)->GetObject()->Clone();
    const qvCountedPointer<qvCurve> identity(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    const std::vector<qvCountedPointer<qvCurve>> curves{identity, identity, identity};
    // Paper as the current colour: the whole cube is open.
    const std::vector<double> knots{0, 0, 1, 0, 0, 1, 0, 0, 1};
    const auto tests = [](double step) {
        uint32_t n = 0;
        for (; step > qvCMYCurveRangeFinder::kStepLimit; step *= 0.5) ++n;
        return n;
    };
    {
        qvCMYCurveRangeFinder finder(model, curves, knots, nullptr);
        const double L0 = finder.GetCurrentLab().L;
        const double low = finder.FindMinLightness();
        EXPECT_EQ(finder.GetTestCount(), tests(0.5 * L0));
        EXPECT_GE(low, 0.0);
        EXPECT_LE(low, L0);
        const uint32_t before = finder.GetTestCount();
        EXPECT_GE(finder.FindMaxLightness(), L0);
        EXPECT_EQ(finder.GetTestCount() - before, tests(0.5 * (100 - L0)));
    }
    EXPECT_EQ(tests(50.0), 11u);
    EXPECT_EQ(tests(64.0), 12u);
    {
        // From paper (a* and b* near 0) the first radius at angle 0 lies
        // outside the window and costs no test; at an angle whose first
        // candidate is inside every round is a test.
        qvCMYCurveRangeFinder finder(model, curves, knots, nullptr);
        const qvLabTriple& lab = finder.GetCurrentLab();
        ASSERT_LT(std::abs(lab.a), 1.0);
        ASSERT_LT(std::abs(lab.b), 10.0);
        const std::vector<double> radii = finder.FindMaxRadii({0.0});
        EXPECT_LT(finder.GetTestCount(), 12u);
        EXPECT_LT(radii[0], 127.0 - lab.a);
        const uint32_t before = finder.GetTestCount();
        finder.FindMaxRadii({std::atan2(1.0, 1.0)});
        EXPECT_EQ(finder.GetTestCount() - before, 12u);
    }
}

}  // namespace
