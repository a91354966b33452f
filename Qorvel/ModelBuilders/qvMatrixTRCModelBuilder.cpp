/*
 * Fits a matrix and tone-curve model to an RGB chart in two stages. Build scales the averaged
 * solid patches to a white Y of 100 and derives primaries, black levels and curves directly;
 * OptimizeModel may then refine gammas and black levels, with the minimizer calling back into
 * Residuals. Trial values go through SetParameters into the shared model, whose Lab values are
 * compared with the chart's. White, primaries and curves are members used by building, fitting and
 * model editing alike, so whiteXYZ must be set before SetPrimaryChromaticities, and primaries and
 * curves before SetColorants.
 */
#include "ModelBuilders/qvMatrixTRCModelBuilder.h"

#include <algorithm>
#include <cmath>

#include "Interpolation/qv1DParametricCurve.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Utilities/qvException.h"

namespace {

qvDeviceCoord qvMatrixTRCModelBuilderRGB(double r, double g, double b) {
    qvDeviceCoord d(3);
    d[0] = r;
    d[1] = g;
    d[2] = b;
    return d;
}

// Projects XYZ to chromaticity: (41, 21, 2) sums to 64 and gives x = 0.641, y = 0.328. The sum
// must not be zero; (0, 0, 0) gives NaN twice.
void qvMatrixTRCModelBuilderXY(const qvXYZ& c, double& x, double& y) {
    const double s = c.x + c.y + c.z;
    x = c.x / s;
    y = c.y / s;
}

bool qvMatrixTRCModelBuilderHas(const qvChartData& chart, const qvDeviceCoord& d) {
    for (const qvDeviceCoord& c : chart.GetDeviceCoords()) {
        if (c == d) return true;
    }
    return false;
}

}  // namespace

qvMatrixTRCModelBuilder::qvMatrixTRCModelBuilder()
    : redChromaticity(2, 0.0),
      greenChromaticity(2, 0.0),
      blueChromaticity(2, 0.0),
      gammas(3, 2.2),
      blackOffsets(3, 0.0),
      whiteXYZ(0, 0, 0),
      scaleToMediaWhite(true),
      lastObjective(0.0),
      lastRunFailed(false) {}

qvMatrixTRCModelBuilder::~qvMatrixTRCModelBuilder() = default;

bool qvMatrixTRCModelBuilder::IsChartSupported(const qvChartData& c) {
    return qvMatrixTRCModelBuilderHas(c, qvMatrixTRCModelBuilderRGB(1, 0, 0)) &&
           qvMatrixTRCModelBuilderHas(c, qvMatrixTRCModelBuilderRGB(0, 1, 0)) &&
           qvMatrixTRCModelBuilderHas(c, qvMatrixTRCModelBuilderRGB(0, 0, 1)) &&
           qvMatrixTRCModelBuilderHas(c, qvMatrixTRCModelBuilderRGB(1, 1, 1));
}

// One match is returned as it is, and no match gives (0, 0, 0), which Build takes as an unlit
// black or refuses as a white. The shorter of the two lists sets the range, so a chart without XYZ
// values also ends at zero.
qvXYZ qvMatrixTRCModelBuilder::GetAverageXYZ(const qvDeviceCoord& device, const qvChartData& c) {
    const auto& coords = c.GetDeviceCoords();
    const auto& xyz = c.GetXYZValues();
    const size_t n = std::min(coords.size(), xyz.size());
    double sum[3] = {0, 0, 0};
    size_t count = 0;
    for (size_t p = 0; p < n; ++p) {
        if (!(coords[p] == device)) continue;
        sum[0] += xyz[p].x;
        sum[1] += xyz[p].y;
        sum[2] += xyz[p].z;
        ++count;
    }
    if (count >= 2) return qvXYZ(sum[0] / count, sum[1] / count, sum[2] / count);
    return qvXYZ(sum[0], sum[1], sum[2]);
}

qvXYZ qvMatrixTRCModelBuilder::GetFirstPatchXYZ(const qvDeviceCoord& device, const qvChartData& c) {
    const auto& coords = c.GetDeviceCoords();
    const auto& xyz = c.GetXYZValues();
    const size_t n = std::min(coords.size(), xyz.size());
    for (size_t p = 0; p < n; ++p) {
        if (coords[p] == device) return xyz[p];
    }
    return qvXYZ(0, 0, 0);
}

// Tests whether the red, green and blue patches add up to white. The three differences are all
// divided by the white's Y: a Y sum of 98 against a white of 100 gives 0.02 and passes a tolerance
// of 0.03. Without a white patch the quotients are infinite or NaN, and a finite tolerance then
// gives false.
bool qvMatrixTRCModelBuilder::IsAdditive(const qvChartData& c, double tolerance) {
    const qvXYZ r = GetFirstPatchXYZ(qvMatrixTRCModelBuilderRGB(1, 0, 0), c);
    const qvXYZ g = GetFirstPatchXYZ(qvMatrixTRCModelBuilderRGB(0, 1, 0), c);
    const qvXYZ b = GetFirstPatchXYZ(qvMatrixTRCModelBuilderRGB(0, 0, 1), c);
    const qvXYZ w = GetFirstPatchXYZ(qvMatrixTRCModelBuilderRGB(1, 1, 1), c);
    const double dX = std::fabs(r.x + g.x + b.x - w.x) / w.y;
    const double dY = std::fabs(r.y + g.y + b.y - w.y) / w.y;
    const double dZ = std::fabs(r.z + g.z + b.z - w.z) / w.y;
    return tolerance > dX && tolerance > dY && tolerance > dZ;
}

qvCountedPointer<qvForwardModel> qvMatrixTRCModelBuilder::Build(const qvChartData& c) {
    // The checks that can refuse the chart come before the first member is written, so a refused
    // chart leaves the earlier model and state in place.
    if (!(c.GetDeviceSpace() == qvDeviceSpace::RGBSpace)) return qvCountedPointer<qvForwardModel>();
    // Without red, green, blue and a lit white every value below would be
    // a division by zero.
    if (!IsChartSupported(c)) return qvCountedPointer<qvForwardModel>();
    const qvXYZ white = GetAverageXYZ(qvMatrixTRCModelBuilderRGB(1, 1, 1), c);
    if (!(white.y > 0.0) || !std::isfinite(white.y)) return qvCountedPointer<qvForwardModel>();

    model = qvCountedPointer<qvMatrixTRCForwardModel>(new qvMatrixTRCForwardModel());
    chart = c;
    whiteXYZ = white;
    qvXYZ r = GetAverageXYZ(qvMatrixTRCModelBuilderRGB(1, 0, 0), c);
    qvXYZ g = GetAverageXYZ(qvMatrixTRCModelBuilderRGB(0, 1, 0), c);
    qvXYZ b = GetAverageXYZ(qvMatrixTRCModelBuilderRGB(0, 0, 1), c);
    qvXYZ k = GetAverageXYZ(qvMatrixTRCModelBuilderRGB(0, 0, 0), c);
    // The factor is taken before the loop because the loop rescales whiteXYZ too. A white of Y =
    // 250 gives s = 0.4, and a black of Y = 0.5 becomes 0.2.
    const double s = 100.0 / whiteXYZ.y;
    for (qvXYZ* v : {&r, &g, &b, &whiteXYZ, &k}) *v = qvXYZ(v->x * s, v->y * s, v->z * s);
    // This needs the scaled whiteXYZ and replaces blackOffsets with the black patch's share of
    // each primary. The tone curves are built from those offsets, so they have to come second.
    InitializePrimaries({r, g, b}, k);
    SetToneCurves(std::vector<double>(gammas), std::vector<double>(blackOffsets));
    model->SetColorants(qvD50White, whiteXYZ, primaries[0], redCurve, primaries[1], greenCurve,
                        primaries[2], blueCurve, scaleToMediaWhite);
    // An absent or unlit black patch has k.y = 0; the model then keeps the derived primaries and
    // the gammas the builder already holds.
    if (k.y > 0.0) {
        if (!OptimizeModel()) {
            model = qvCountedPointer<qvMatrixTRCForwardModel>();
            return qvCountedPointer<qvForwardModel>();
        }
    }
    return qvCountedPointer<qvForwardModel>(new qvMatrixTRCForwardModel(*model));
}

void qvMatrixTRCModelBuilder::InvertMatrix3x3(const std::vector<double>& m,
                                              std::vector<double>& inverse) {
    if (m.size() != 9) throw qvArgumentInvalidException("Incorrect matrix size", QV_HERE);
    // The entries are copied to locals first, so inverse may be the same vector as m.
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
                 i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (det == 0.0 || !std::isfinite(det)) {
        throw qvDivideByZeroException("Singular drive matrix", QV_HERE);
    }
    inverse.assign({(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                    (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                    (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det});
}

// Chromaticities and black levels are found in turns, because each depends on the other: the
// levels are the black patch expressed in the primaries, and taking black out of the patches needs
// the levels.
bool qvMatrixTRCModelBuilder::InitializePrimaries(const std::vector<qvXYZ>& measured,
                                                  const qvXYZ& black) {
    if (measured.size() < 3) throw qvArgumentInvalidException("Three primaries required", QV_HERE);
    // First estimate: on an additive display patch j is its full primary plus the other two at
    // black level, so subtracting the whole black leaves (1 - k) times that primary, and a scale
    // factor does not alter x and y.
    auto minus = [&black](const qvXYZ& p) { return qvXYZ(p.x - black.x, p.y - black.y, p.z - black.z); };
    double c[6];
    for (int j = 0; j < 3; ++j) qvMatrixTRCModelBuilderXY(minus(measured[j]), c[2 * j], c[2 * j + 1]);
    SetPrimaryChromaticities(c[0], c[1], c[2], c[3], c[4], c[5]);
    rgbSpace.XYZtoRGB(black, blackOffsets);
    for (int round = 0; round < 3; ++round) {
        const std::vector<double>& k = blackOffsets;
        // Rows are channels and columns are patches: the red patch drives red at 1, green at k[1]
        // and blue at k[2]. With black levels of 0 this is the identity, and the patches are the
        // primaries themselves.
        const std::vector<double> drive = {1, k[0], k[0], k[1], 1, k[1], k[2], k[2], 1};
        std::vector<double> inverse(9, 0.0);
        InvertMatrix3x3(drive, inverse);
        // Each measured primary is the full primary plus the black light of
        // the other two channels: P = C A. The patches are taken as measured;
        // scaling each to its full primary's luminance first would break that
        // relation and bias the chromaticities found.
        const qvXYZ* v = measured.data();
        qvXYZ q[3];
        for (int j = 0; j < 3; ++j) {
            double x = 0, y = 0, z = 0;
            // C is P times the inverse, so inverse[3 * i + j] weighs measured patch i in full
            // primary j. Swapped indices would give other primaries as soon as the black levels
            // differ between channels.
            for (int i = 0; i < 3; ++i) {
                x += inverse[3 * i + j] * v[i].x;
                y += inverse[3 * i + j] * v[i].y;
                z += inverse[3 * i + j] * v[i].z;
            }
            q[j] = qvXYZ(x, y, z);
        }
        // New chromaticities change how black splits into the channels, so the offsets are
        // computed again, for the next round or, after the last one, for the tone curves.
        for (int j = 0; j < 3; ++j) qvMatrixTRCModelBuilderXY(q[j], c[2 * j], c[2 * j + 1]);
        SetPrimaryChromaticities(c[0], c[1], c[2], c[3], c[4], c[5]);
        rgbSpace.XYZtoRGB(black, blackOffsets);
    }
    return true;
}

// Chromaticities carry no luminance; it follows from whiteXYZ, because the three primaries have to
// add up to the white. Both go into rgbSpace before the primaries are read back, and a later
// change of whiteXYZ reaches them through another call.
bool qvMatrixTRCModelBuilder::SetPrimaryChromaticities(double xr, double yr, double xg, double yg,
                                                       double xb, double yb) {
    redChromaticity = {xr, yr};
    greenChromaticity = {xg, yg};
    blueChromaticity = {xb, yb};
    rgbSpace.SetWhite(whiteXYZ);
    rgbSpace.SetPrimaries({xr, yr, xg, yg, xb, yb});
    primaries = {rgbSpace.RGBtoXYZ(std::vector<double>{1, 0, 0}),
                 rgbSpace.RGBtoXYZ(std::vector<double>{0, 1, 0}),
                 rgbSpace.RGBtoXYZ(std::vector<double>{0, 0, 1})};
    return true;
}

// Each curve is (a x)^gamma + k with a = (1 - k)^(1 / gamma), so that full drive comes out at 1.
// For gamma 2 and k = 0.04, a is about 0.98, and x = 0.5 gives 0.04 + 0.96 * 0.25 = 0.28.
// InitializeFromModel reads gamma and k back from parameters 0 and 3, so both places must keep the
// same parameter order.
void qvMatrixTRCModelBuilder::SetToneCurves(const std::vector<double>& g,
                                            const std::vector<double>& k) {
    if (g.size() < 3 || k.size() < 3) {
        throw qvArgumentInvalidException("Three gammas and black levels required", QV_HERE);
    }
    gammas = g;
    blackOffsets = k;
    qvCountedPointer<qv1DFunction>* curves[3] = {&redCurve, &greenCurve, &blueCurve};
    for (int c = 0; c < 3; ++c) {
        const double gamma = gammas[c];
        const double black = blackOffsets[c];
        *curves[c] = qvCountedPointer<qv1DFunction>(new qv1DParametricCurve(
            2, {gamma, std::pow(1.0 - black, 1.0 / gamma), 0.0, black}));
    }
}

// Loads an existing model's white, chromaticities, gammas and black levels into the members.
// Curves must have the parametric form that SetToneCurves makes; another curve type gives false,
// while an empty pointer throws.
bool qvMatrixTRCModelBuilder::InitializeFromModel(
    const qvCountedPointer<qvMatrixTRCForwardModel>& m) {
    if (m.IsEmpty()) throw qvNullPointerException(QV_HERE);
    whiteXYZ = m->m_MediaWhite;
    const std::vector<double>& mx = m->matrix;
    if (mx.size() != 9 || m->curves.size() < 3) return false;
    qvXYZ p[3];
    for (int j = 0; j < 3; ++j) p[j] = qvXYZ(mx[j], mx[3 + j], mx[6 + j]);
    // X, Y and Z are scaled separately so that the three matrix columns add up to the media white.
    // An X sum of 96 under a white X of 48 halves the X values, while Y and Z get their own
    // factors.
    const double kX = whiteXYZ.x / (p[0].x + p[1].x + p[2].x);
    const double kY = whiteXYZ.y / (p[0].y + p[1].y + p[2].y);
    const double kZ = whiteXYZ.z / (p[0].z + p[1].z + p[2].z);
    for (qvXYZ& v : p) v = qvXYZ(v.x * kX, v.y * kY, v.z * kZ);
    std::vector<double> g(3), k(3);
    for (int c = 0; c < 3; ++c) {
        const auto* curve = dynamic_cast<const qv1DParametricCurve*>(m->curves[c].Get());
        if (curve == nullptr || curve->GetParameters().size() < 4) return false;
        g[c] = curve->GetParameters()[0];
        k[c] = curve->GetParameters()[3];
    }
    double xy[6];
    for (int j = 0; j < 3; ++j) qvMatrixTRCModelBuilderXY(p[j], xy[2 * j], xy[2 * j + 1]);
    SetPrimaryChromaticities(xy[0], xy[1], xy[2], xy[3], xy[4], xy[5]);
    SetToneCurves(g, k);
    return true;
}

qvCountedPointer<qvMatrixTRCForwardModel> qvMatrixTRCModelBuilder::CreateModelWithGammas(
    const qvCountedPointer<qvMatrixTRCForwardModel>& m, const std::vector<double>& g) {
    if (!m.IsEmpty()) {
        qvCountedPointer<qvMatrixTRCForwardModel> copy(new qvMatrixTRCForwardModel(*m));
        if (!InitializeFromModel(m)) return qvCountedPointer<qvMatrixTRCForwardModel>();
        // The three channels share the largest black level: {0.002, 0.004, 0.003} becomes 0.004
        // for each.
        const double top = *std::max_element(blackOffsets.begin(), blackOffsets.end());
        SetToneCurves(g, std::vector<double>(3, top));
        copy->SetColorants(qvD50White, whiteXYZ, primaries[0], redCurve, primaries[1], greenCurve,
                           primaries[2], blueCurve, scaleToMediaWhite);
        return copy;
    }
    qvCountedPointer<qvMatrixTRCForwardModel> created(new qvMatrixTRCForwardModel());
    qvRGB space;
    // With no model to start from, a local space supplies the primaries, so rgbSpace and primaries
    // keep their values. SetToneCurves still replaces the member curves, gammas and black levels,
    // here with zero black.
    space.SetPrimaries({0.64, 0.33, 0.21, 0.71, 0.15, 0.06});
    qvXYZ r = space.RGBtoXYZ(std::vector<double>{1, 0, 0});
    qvXYZ gr = space.RGBtoXYZ(std::vector<double>{0, 1, 0});
    qvXYZ b = space.RGBtoXYZ(std::vector<double>{0, 0, 1});
    const qvXYZ w = space.RGBtoXYZ(std::vector<double>{1, 1, 1});
    SetToneCurves(g, std::vector<double>(3, 0.0));
    const double s = 100.0 / w.y;
    for (qvXYZ* v : {&r, &gr, &b}) *v = qvXYZ(v->x * s, v->y * s, v->z * s);
    created->SetColorants(qvD50White, qvD50White, r, redCurve, gr, greenCurve, b, blueCurve, false);
    return created;
}

// Rewrites m in place. The chromaticities are taken while primaries still belong to the old white;
// once whiteXYZ is replaced, SetPrimaryChromaticities works out new luminances for them. The
// colours of the primaries stay, and their balance shifts.
bool qvMatrixTRCModelBuilder::ChangeModelWhite(const qvCountedPointer<qvMatrixTRCForwardModel>& m,
                                               const qvXYZ& white) {
    if (!InitializeFromModel(m)) return false;
    double xy[6];
    for (int j = 0; j < 3; ++j) qvMatrixTRCModelBuilderXY(primaries[j], xy[2 * j], xy[2 * j + 1]);
    whiteXYZ = white;
    SetPrimaryChromaticities(xy[0], xy[1], xy[2], xy[3], xy[4], xy[5]);
    m->SetColorants(qvD50White, whiteXYZ, primaries[0], redCurve, primaries[1], greenCurve,
                    primaries[2], blueCurve, scaleToMediaWhite);
    return true;
}

bool qvMatrixTRCModelBuilder::GetToneParameters(const qvCountedPointer<qvMatrixTRCForwardModel>& m,
                                                std::vector<double>& g, std::vector<double>& k) {
    if (!InitializeFromModel(m)) return false;
    g = gammas;
    k = blackOffsets;
    return true;
}

// Fit.

void qvMatrixTRCModelBuilder::CreateParameterParts(std::vector<qvParameterVector>& parts) {
    auto part = [](const std::vector<bool>& fixed, const std::vector<double>& values, double lo,
                   double hi) {
        // An empty flag list yields an empty part, whose values SetParameters then leaves as they
        // are. Otherwise there must be one flag per value, as the status list is built from the
        // flags and the bounds from the values.
        if (fixed.empty()) return qvParameterVector(0u);
        qvParameterVector p(values);
        p.SetBounds(std::vector<double>(values.size(), lo), std::vector<double>(values.size(), hi));
        p.SetValues(values);
        std::vector<qvParameterStatus> status;
        for (bool f : fixed) status.push_back(f ? 2u : 1u);
        p.SetStatus(status);
        return p;
    };
    parts.push_back(part(fixedGammas, gammas, 1.0, 3.0));
    parts.push_back(part(fixedBlackOffsets, blackOffsets, 0.000001, 0.05));
}

bool qvMatrixTRCModelBuilder::OptimizeModel() {
    const uint32_t n = model->GetNumChannels();
    fixedGammas.assign(n, false);
    fixedBlackOffsets.assign(n, false);
    RunMinimization();
    if (lastRunFailed || !std::isfinite(lastObjective)) return false;
    // The model takes the minimiser's final values, not those of its last
    // trial evaluation.
    SetParameters(lastParameters);
    return std::isfinite(ComputeLabResiduals(scratchResiduals));
}

// Minimize works on lastParameters itself, where OptimizeModel picks up the fitted values.
// OptimizeModel has to fill the fixed flags before this runs.
void qvMatrixTRCModelBuilder::RunMinimization() {
    std::vector<qvParameterVector> parts;
    CreateParameterParts(parts);
    lastParameters = qvCompositeParameterVector(parts);
    qvLevenbergMarquardt minimizer(this);
    minimizer.maxIterations = 100;
    minimizer.relativeTolerance = 0.005;
    minimizer.restart = false;
    lastObjective = minimizer.Minimize(lastParameters);
    lastRunFailed = minimizer.LinearSolveFailed();
}

// Runs for each trial of the fit and once more for the final values. A part without free values
// leaves the current gammas or black levels standing, which is why the copies start from the
// members. The colorants are set every time because SetToneCurves makes new curve objects.
void qvMatrixTRCModelBuilder::SetParameters(const qvParameterVector& parameters) {
    const auto* composite = dynamic_cast<const qvCompositeParameterVector*>(&parameters);
    if (composite == nullptr) {
        throw qvDynamicCastException("A composite parameter vector is required", QV_HERE);
    }
    if (model.IsEmpty()) throw qvNullPointerException(QV_HERE);
    std::vector<double> g = gammas;
    std::vector<double> k = blackOffsets;
    if (composite->GetPartCount() > 0 && composite->GetPart(0).GetFreeCount() > 0) {
        composite->GetPart(0).GetValues(g);
    }
    if (composite->GetPartCount() > 1 && composite->GetPart(1).GetFreeCount() > 0) {
        composite->GetPart(1).GetValues(k);
    }
    SetToneCurves(g, k);
    model->SetColorants(qvD50White, whiteXYZ, primaries[0], redCurve, primaries[1], greenCurve,
                        primaries[2], blueCurve, scaleToMediaWhite);
}

bool qvMatrixTRCModelBuilder::EvaluateModel(const qvDeviceCoord& device, qvLabTriple& lab) {
    if (model.IsEmpty()) throw qvNullPointerException(QV_HERE);
    return model->Evaluate(device, lab);
}

// Subtracts the measured Lab from the model's prediction. With 10 patches, patch 4 fills entries
// 4, 14 and 24. A chart without patches gives an empty vector and a sum of 0.
double qvMatrixTRCModelBuilder::ComputeLabResiduals(std::vector<double>& residuals) {
    const uint32_t n = chart.GetPatchCount();
    const auto& coords = chart.GetDeviceCoords();
    const auto& labs = chart.GetLabValues();
    if (coords.size() < n || labs.size() < n) {
        throw qvArgumentOutOfRangeException("Chart lists shorter than its patch count", QV_HERE);
    }
    residuals.resize(3 * static_cast<size_t>(n));
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        qvLabTriple lab;
        EvaluateModel(coords[i], lab);
        const double dL = lab.L - labs[i].L;
        const double da = lab.a - labs[i].a;
        const double db = lab.b - labs[i].b;
        residuals[i] = dL;
        residuals[n + i] = da;
        residuals[2 * static_cast<size_t>(n) + i] = db;
        sum += dL * dL + da * da + db * db;
    }
    return sum;
}

double qvMatrixTRCModelBuilder::ComputeResiduals(const qvParameterVector& parameters,
                                                 std::vector<double>& residuals) {
    SetParameters(parameters);
    return ComputeLabResiduals(residuals);
}

// Has the side effect of ComputeResiduals: the builder's model, curves, gammas and black levels
// stay at the values tried.
double qvMatrixTRCModelBuilder::ComputeFitError(const qvParameterVector& parameters) {
    return ComputeResiduals(parameters, scratchResiduals);
}

double qvMatrixTRCModelBuilder::SumOfSquares(const qvParameterVector& parameters) {
    return ComputeFitError(parameters);
}

double qvMatrixTRCModelBuilder::Residuals(const qvParameterVector& parameters,
                                          std::vector<double>& residuals) {
    ComputeResiduals(parameters, residuals);
    return 0.0;  // no extra term beyond the residuals
}
