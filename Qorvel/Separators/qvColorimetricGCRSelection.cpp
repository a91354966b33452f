/*
 * Chooses black by blending two values: the black of the neutral axis at the target's lightness,
 * and the black found on the gamut boundary in the target's direction. Initialize must run after
 * SetForwardModel and before a value is suggested; it builds the neutral curve, the potential
 * gamut and, if a bend is set, the dark-end curves. SuggestValue computes the blend, SelectValue
 * fits it into the colour's black range, and Select reworks colours at or below the bend with a
 * search. blackCurve and extent are shared by these steps, and the members used in the search are
 * overwritten for each dark colour.
 */
#include "Separators/qvColorimetricGCRSelection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ColorantConstraints/qv1DMinimumDotPercentColorantConstraint.h"
#include "GamutMapping/qvGamutMappingBuilder.h"
#include "GamutMapping/qvVisualCorrection.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

// NaN passes through: it is not below zero, and std::min keeps its first argument when the
// comparison fails.
double GCRSelectionClamp01(double x) { return x < 0.0 ? 0.0 : std::min(x, 1.0); }

constexpr double kGCRSelectionTwoPi = 6.283185307179586476925286766559;

}  // namespace

qvColorimetricGCRSelection::qvColorimetricGCRSelection()
    : qv1DColorantSelection(),
      traceOutput(false),
      settings(),
      gamutMappingSettings(),
      pureBlackBaseCoordinate(4),
      forwardModel(),
      initialized(false),
      extent(0.0),
      bendParameters(4),
      bendStart(4),
      bendSearch(4),
      bendParameter(1, 0.0),
      exteriorDevice(4) {
    // The logging facility is made now, not at the first node that asks
    // whether to log.
    (void)qvLogger::IsLogged(4);
    // Replaces the 0.75 the settings start with. At 0.5 the hue term in SuggestValue has its full
    // swing and the lightness term its full effect.
    settings.BlackWidth = 0.5;
}

qvColorimetricGCRSelection::~qvColorimetricGCRSelection() {}

void qvColorimetricGCRSelection::SetForwardModel(const qvCountedPointer<qvForwardModel>& model,
                                                 const qvCountedPointer<qvPolytopeBounds>& deviceBounds) {
    // The potential gamut belongs to the model: another model rebuilds it.
    const bool sameModel = model.Get() != nullptr && model.Get() == forwardModel.Get();
    // From here a throw leaves the selection without a model. The comparison above has to come
    // first, since this drops the old pointer.
    forwardModel.Reset();
    if (!sameModel) potentialGamut.Reset();
    if (model.IsEmpty()) throw qvArgumentInvalidException("Forward model not specified", QV_HERE);
    if (model->GetNumChannels() != 4)
        throw qvArgumentInvalidException("Must be a 4-channel forward model", QV_HERE);
    uint32_t k = 3;
    SetSelectedChannel(model->m_DeviceSpace.FindColorant(qvColorantBlack, k) ? k : 3);
    SetBounds(deviceBounds.IsEmpty() ? qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(4u)) : deviceBounds);
    // The limits in the settings are overwritten from the bounds, so a caller's own TAC or
    // BlackMax must be set after this call. A sum limit of 3.2 gives TAC 3.2; one above 7 gives 7.
    settings.TAC = bounds->sumLimit < 0.5 ? 0.5 : std::min(bounds->sumLimit, 7.0);
    const double m = bounds->maximum[selectedChannel];
    settings.BlackMax = m < 0.3 ? 0.3 : std::min(m, 1.0);
    forwardModel = model;
    // SuggestValue throws until Initialize has run for this model.
    initialized = false;
}

// The first call creates and adds the constraint, even for false; later calls only switch its
// floor. Initialize fills in its channel, maximum black and base coordinate.
void qvColorimetricGCRSelection::SetPureBlack(const bool& flag) {
    if (pureBlackConstraint.IsEmpty()) {
        pureBlackConstraint = qvCountedPointer<qv1DPureBlackColorantConstraint>(new qv1DPureBlackColorantConstraint());
        AddConstraint(qvCountedPointer<qv1DColorantConstraint>(pureBlackConstraint));
    }
    pureBlackConstraint->blackFloor = flag;
}

void qvColorimetricGCRSelection::SetMediaWhiteDeviceCoord(const qvDeviceCoord& value) {
    if (&value == &pureBlackBaseCoordinate) return;
    pureBlackBaseCoordinate = value;
    // Passed on at once, so a constraint that already exists does not wait for the next
    // Initialize.
    if (!pureBlackConstraint.IsEmpty()) pureBlackConstraint->baseCoordinate = value;
}

qvCountedPointer<qvColorimetricGCRSelection> qvColorimetricGCRSelection::Clone(
    const qvCountedPointer<qvForwardModel>& model) const {
    const qvCountedPointer<qvForwardModel>& m = model.IsEmpty() ? forwardModel : model;
    if (m.IsEmpty()) throw qvInvalidOperationException("A selection without a forward model cannot be cloned", QV_HERE);
    // Counts the constraints Clone knows how to copy. Pure black plus two minimum-dot constraints
    // make three; a fourth of another kind makes the totals differ, and Clone refuses instead of
    // dropping it silently.
    size_t own = size_t(!pureBlackConstraint.IsEmpty()) + size_t(!pureBlackLabConstraint.IsEmpty());
    for (const qv1DColorantConstraintPtr& held : constraints.GetConstraints())
        if (dynamic_cast<const qv1DMinimumDotPercentColorantConstraint*>(held.Get()) != nullptr) ++own;
    if (constraints.GetConstraints().size() != own)
        throw qvNotSupportedException("Colorant constraints added to the selection cannot be cloned", QV_HERE);
    qvCountedPointer<qvColorimetricGCRSelection> c(new qvColorimetricGCRSelection());
    // Comes before the copies below because it overwrites TAC and BlackMax in the settings and
    // clears initialized.
    c->SetForwardModel(m, bounds);
    c->settings = settings;
    c->gamutMappingSettings = gamutMappingSettings;
    c->pureBlackBaseCoordinate = pureBlackBaseCoordinate;
    c->traceOutput = traceOutput;
    c->refine = refine;
    c->extent = extent;
    // The axis curve, the gamut and the channel curves are shared through their pointers.
    // Initialize puts new objects in place of the curves and does not alter the shared ones, so
    // initializing one selection again leaves its clones' curves as they are.
    c->neutralAxisCurve = neutralAxisCurve;
    c->potentialGamut = potentialGamut;
    c->blackCurve = blackCurve;
    c->neutralChannelCurves = neutralChannelCurves;
    // The constraints in the order this selection holds them.
    for (const qv1DColorantConstraintPtr& held : constraints.GetConstraints()) {
        if (const auto* dots = dynamic_cast<const qv1DMinimumDotPercentColorantConstraint*>(held.Get())) {
            qvCountedPointer<qv1DMinimumDotPercentColorantConstraint> copy(new qv1DMinimumDotPercentColorantConstraint());
            copy->minimumDot = dots->minimumDot;
            c->AddConstraint(qv1DColorantConstraintPtr(copy));
        } else if (held.Get() == pureBlackConstraint.Get()) {
            // Creates the clone's constraint and adds it at this point of the loop, which keeps
            // the order; the remaining fields are then copied over.
            c->SetPureBlack(pureBlackConstraint->blackFloor);
            qv1DPureBlackColorantConstraint& to = *c->pureBlackConstraint;
            const qv1DPureBlackColorantConstraint& from = *pureBlackConstraint;
            to.SetChannel(from.GetChannel());
            to.sourceBlackChannel = from.sourceBlackChannel;
            to.baseCoordinate = from.baseCoordinate;
            to.maximumBlack = from.maximumBlack;
            to.chromaRamp = from.chromaRamp;
            to.solidBlackThreshold = from.solidBlackThreshold;
        } else {
            // After the count above, only the Lab constraint is left for this branch.
            c->pureBlackLabConstraint = qvCountedPointer<qv1DPureBlackLabConstraint>(
                new qv1DPureBlackLabConstraint(pureBlackLabConstraint->destinationSpace));
            c->pureBlackLabConstraint->SetChannel(pureBlackLabConstraint->GetChannel());
            c->pureBlackLabConstraint->maximumBlack = pureBlackLabConstraint->maximumBlack;
            c->pureBlackLabConstraint->neutralThreshold = pureBlackLabConstraint->neutralThreshold;
            c->AddConstraint(qvCountedPointer<qv1DColorantConstraint>(c->pureBlackLabConstraint));
        }
    }
    if (!bendSeparator.IsEmpty()) {
        // The separator is made anew and not shared, because Select loads it with new parameters
        // for each dark colour.
        c->bendSeparator = qvCountedPointer<qvSearchBasedSeparator>(new qvSearchBasedSeparator(m, false));
        c->bendParameters = bendParameters;
        c->bendSeparator->SetParameterVector(c->bendParameters);
        c->bendStart = bendStart;
        c->bendSearch = bendSearch;
    }
    c->initialized = initialized;
    return c;
}

// Builds what SuggestValue and Select read. The neutral axis comes first, as the dark-end curves
// need its black curve and extent; initialized is set last, so a throw on the first run leaves the
// selection unusable instead of half built.
void qvColorimetricGCRSelection::Initialize() {
    if (forwardModel.IsEmpty())
        throw qvInvalidOperationException("The selection needs a forward model before it is initialized", QV_HERE);
    const uint32_t ch = selectedChannel;

    neutralAxisCurve.Reset();
    neutralAxisCurve = qvCountedPointer<qvGCRNeutralAxisCurve>(new qvGCRNeutralAxisCurve());
    neutralAxisCurve->SetForwardModel(forwardModel);
    neutralAxisCurve->settings = settings;
    neutralAxisCurve->initialized = false;
    neutralAxisCurve->InitializeNeutralAxis();
    // Kept as a member of its own because BuildDarkEndCurves gives it new knots.
    blackCurve = neutralAxisCurve->blackCurve;
    extent = neutralAxisCurve->extent;

    // Built once for a model and kept over repeated initialization, with the gamut settings that
    // held at the time of the build.
    if (potentialGamut.IsEmpty()) {
        qvGamutMappingBuilder builder;
        builder.visualCorrection = qvVisualCorrectionPtr(new qvVisualCorrection());
        builder.ClearMappings();
        builder.settings = gamutMappingSettings;
        builder.SetGamutDefinition(forwardModel, bounds);
        builder.useRestrictedGamut = settings.RestrictedGamutSurface;
        builder.restrictedGamutOptions = settings.RestrictedGamutOptions;
        builder.ClearMappings();
        const qvGamutObjectPtr gamut = builder.CreatePotentialGamut(
            false, qvCountedPointer<qvProgressFunction>(new qvProgressFunction(0.0, 100.0)));
        potentialGamut = qvCountedPointerCast<qvPotentialGamut>(gamut);
        // The cast comes back empty when the builder's object is of another kind.
        if (potentialGamut.IsEmpty())
            throw qvInvalidOperationException("The gamut-mapping builder gave no potential gamut", QV_HERE);
    }

    if (settings.PureBlackNeutral == 2) {
        // A repeated initialisation replaces the constraint of the earlier one.
        if (!pureBlackLabConstraint.IsEmpty()) RemoveConstraint(pureBlackLabConstraint.Get());
        pureBlackLabConstraint.Reset();
        pureBlackLabConstraint =
            qvCountedPointer<qv1DPureBlackLabConstraint>(new qv1DPureBlackLabConstraint(forwardModel->m_DeviceSpace));
        const double threshold = settings.NeutralThreshold;
        pureBlackLabConstraint->neutralThreshold = threshold < 0.3 ? 0.3 : std::min(threshold, 10.0);
        AddConstraint(qvCountedPointer<qv1DColorantConstraint>(pureBlackLabConstraint));
    }

    if (!pureBlackConstraint.IsEmpty()) {
        pureBlackConstraint->SetChannel(ch);
        pureBlackConstraint->maximumBlack = GCRSelectionClamp01(settings.BlackMax);
        pureBlackConstraint->baseCoordinate = pureBlackBaseCoordinate;
    }

    // Empty curves and no separator switch off the dark-end part of Select, so the results of an
    // earlier bend have to go before the test below.
    neutralChannelCurves.clear();
    bendSeparator.Reset();
    // The 0.05 is the offset that BendLightness subtracts; -1.0, for no bend, fails the test.
    if (settings.BendPosition >= 0.05) BuildDarkEndCurves();
    initialized = true;
}

// Samples the neutral axis at 101 steps of darkness, then replaces the steps beyond the bend: the
// chromatic channels are led smoothly to zero and the result is searched again so that it prints
// the neutral. The finished table becomes the channel curves and the new black curve.
void qvColorimetricGCRSelection::BuildDarkEndCurves() {
    const uint32_t n = forwardModel->GetNumChannels();
    const uint32_t ch = selectedChannel;
    // Only the first n - 1 channels get an extrapolator below, so black has to be the one left
    // over.
    if (ch != n - 1)
        throw qvNotSupportedException("The dark-end neutral curves need black as the last channel", QV_HERE);
    // The bend as a table index: 0.85 gives 80. It must be at least 5, as the six knots start at b
    // - 5, and at most 99, so that the last knot stays below the one added at 1.0.
    const int32_t b = int32_t((settings.BendPosition - 0.05) * 100.0 + 0.5);
    if (b < 5 || b > 99) throw qvArgumentOutOfRangeException("The bend position lies outside 0.1 to 1.04", QV_HERE);

    std::vector<std::vector<double>> table(n);
    {
        qv1DContinuation continuation;
        continuation.SetForwardModel(forwardModel);
        std::vector<double> values(n), k(1);
        for (int32_t i = 0; i <= 100; ++i) {
            const double x = i / 100.0;
            // Step 0 is L 100 and step 100 the dark end of the axis. With extent 0.9, x = 0.5
            // gives L 55; Darkness is the inverse.
            const qvLabTriple neutral{(1.0 - x * extent) * 100.0, 0.0, 0.0};
            k[0] = blackCurve.Evaluate(qvGCRNeutralAxisCurve::EvaluateStartRamp(x, 0.0));
            continuation.Solve(neutral);
            const qvCountedPointer<qvSolutionManifold>& manifold = continuation.GetSolutionManifold();
            if (manifold.IsEmpty()) throw qvInvalidOperationException("The continuation gave no manifold", QV_HERE);
            manifold->Evaluate(k, values);
            // Negative values and traces below a millionth are stored as exact zeros.
            for (uint32_t c = 0; c < n; ++c) table[c].push_back(values[c] < 0.000001 ? 0.0 : values[c]);
        }
    }

    std::vector<qv1DHermiteInterpolator> extrapolation(n - 1);
    {
        std::vector<double> x, y;
        for (uint32_t c = 0; c + 1 < n; ++c) {
            x.clear();
            y.clear();
            // Six steps up to the bend give the curve its direction. For b = 80 these are 0.75 to
            // 0.80, followed by the knot at 1.0 where the ink is gone.
            for (int32_t j = b - 5; j <= b; ++j) {
                x.push_back(j / 100.0);
                y.push_back(table[c][j]);
            }
            x.push_back(1.0);
            y.push_back(0.0);
            extrapolation[c].SetNoOvershoot(true);
            extrapolation[c].SetKnots(x, y);
        }
    }

    qvParameterVector pv(n);
    for (uint32_t c = 0; c < n; ++c) pv.SetParameter(c, 0.0, qvParameterBounded, 0.0, 1.0);
    qvSearchBasedSeparator search(forwardModel, false);
    search.SetParameterVector(pv);
    qvDeviceCoord d(n);
    for (int32_t i = b + 1; i <= 100; ++i) {
        const double x = i / 100.0;
        const qvLabTriple neutral{(1.0 - x * extent) * 100.0, 0.0, 0.0};
        // The starting point of the search: black from the axis curve, the other channels from
        // their extrapolation.
        for (uint32_t c = 0; c < n; ++c) d[c] = c == ch ? blackCurve.Evaluate(x) : extrapolation[c].Evaluate(x);
        // Pinning channel 2 leaves three free channels for the three Lab coordinates, so the
        // search has no spare channel to trade ink with.
        pv.SetParameter(2, d[2], qvParameterFixed, d[2], d[2]);
        search.SetParameterVector(pv);
        search.Separate(neutral, d);
        for (uint32_t c = 0; c < n; ++c) table[c][i] = d[c];
    }

    for (uint32_t c = 0; c < n; ++c) {
        qvCountedPointer<qv1DLinearInterpolator> curve(new qv1DLinearInterpolator());
        curve->SetKnots(table[c], 0.0, 1.0);
        neutralChannelCurves.push_back(curve);
    }
    // Has to wait until here: the loop over the dark steps still reads the old black curve.
    blackCurve.SetKnots(table[ch], 0.0, 1.0);

    // The dark-end search of Select, made once so that selections allocate nothing.
    bendSeparator = qvCountedPointer<qvSearchBasedSeparator>(new qvSearchBasedSeparator(forwardModel, false));
    bendParameters = qvParameterVector(n);
    for (uint32_t c = 0; c < n; ++c) bendParameters.SetParameter(c, 0.0, qvParameterBounded, 0.0, 1.0);
    bendSeparator->SetParameterVector(bendParameters);
    bendStart = qvDeviceCoord(n);
    bendSearch = qvDeviceCoord(n);
}

double qvColorimetricGCRSelection::Darkness(double L) const {
    // Without a usable extent, NaN included, there is no scale to divide by: white counts as 0 and
    // anything darker as 1.
    if (!(extent > 0.0)) return L < 100.0 ? 1.0 : 0.0;
    return GCRSelectionClamp01((100.0 - L) / (100.0 * extent));
}

// A cubic in s that runs from k0 at s = 0 to kP at s = 1 with slopes s1 and s2 at the ends; q
// shapes how long black holds on. For k0 = 0.8, kP = 0 and s = 0.5 it gives 0.1 at q = 0, 0.4 at q
// = 0.5 and 0.7 at q = 1.
double qvColorimetricGCRSelection::BlendBlack(double k0, double kP, double q, double s) {
    const double sel = kP < k0 ? q : 1.0 - q;
    const double delta = kP - k0;
    const double m3 = 3.0 * delta;
    // The starting slope is held between -3 and 0, so a blend towards more black starts flat.
    const double s1 = std::min(0.0, std::max(-3.0, GCRSelectionClamp01(1.0 - 2.0 * sel) * m3));
    const double s2 = GCRSelectionClamp01(2.0 * sel - 1.0) * m3;
    return k0 + s * (s1 + s * ((m3 - s2 - 2.0 * s1) + s * (s1 + s2 - 2.0 * delta)));
}

// Places the ray's origin on the neutral axis, between the target's lightness and halfway down to
// the dark end. With L 50 and extent 0.9 it is 30 while q and t are at most 0.75, and 50 once
// either reaches 1.
double qvColorimetricGCRSelection::RayOriginLightness(double L, double t, double q, double extentIn) {
    const double m = q > t ? q : t;
    const double r = m < 0.75 ? 0.75 : std::min(m, 1.0);
    const double f = 0.5 + 2.0 * (r - 0.75);
    return f * L + (1.0 - f) * 100.0 * (1.0 - extentIn);
}

double qvColorimetricGCRSelection::BendLightness(double bendPosition, double extentIn) {
    // Bend 0.85 with extent 0.9 gives L 28, the same lightness as step 80 of the dark-end table.
    return 100.0 * (1.0 - (bendPosition - 0.05) * extentIn);
}

// The share of the ordinary selection in the dark: 1 at and above the bend, 0 over the darkest
// third, with a smooth step between. For a bend at L 28 and a dark end at 10, L 22 gives 0.5 and L
// 16 or below gives 0.
double qvColorimetricGCRSelection::BendWeight(double L, double bendPosition, double extentIn) {
    const double Lb = BendLightness(bendPosition, extentIn);
    const double Lk = 100.0 * (1.0 - extentIn);
    if (L > Lb) return 1.0;
    // With no distance between the bend and the dark end, the division below would have no valid
    // divisor.
    if (!(Lb > Lk)) return 0.0;
    const double x = (L - Lk) / (Lb - Lk);
    const double x1 = x < 0.0 ? -0.5 : 1.5 * std::min(x, 1.0) - 0.5;
    const double x2 = GCRSelectionClamp01(x1);
    return x2 * x2 * (3.0 - 2.0 * x2);
}

// Writes value and keep even when it returns false; a failed boundary search then leaves the
// neutral-axis black as the suggestion. keep turns false only when a bend is set and the target
// lies below it.
bool qvColorimetricGCRSelection::SuggestValue(const qvDeviceCoord&, const qvLabTriple& target, double& value,
                                              bool& keep) {
    if (!initialized) throw qvInvalidOperationException("Must be initialized first", QV_HERE);
    if (!std::isfinite(target.L) || !std::isfinite(target.a) || !std::isfinite(target.b))
        throw qvArgumentInvalidException("The target colour is not a finite Lab colour", QV_HERE);
    const double L = target.L, a = target.a, bb = target.b;
    const double t = Darkness(L);
    const double k0 = blackCurve.Evaluate(t);
    double black = k0;
    bool result = true;
    if (!potentialGamut.IsEmpty()) {
        double h = std::atan2(bb, a);
        if (h < 0.0) h += kGCRSelectionTwoPi;
        const double w = settings.BlackWidth;
        // The hue shifts the width by an amount that cannot leave 0 to 1. With width 0.8 the swing
        // is 0.2, so u runs from 0.6 where b is positive and a is zero to 1.0 on the opposite
        // side.
        const double u = GCRSelectionClamp01(w - std::sin(h) * (0.5 - std::fabs(0.5 - w)));
        const double v = GCRSelectionClamp01(2.0 * (1.0 - w));
        // Lowers the width towards white. For a width of 0.5 or less, v is 1 and g is 0 at white,
        // 0.5 halfway and 1 at the dark end; at width 1, v is 0 and g stays 1.
        const double g = GCRSelectionClamp01(1.0 + v * (t - 1.0 - 2.0 * v * t * (t * t - 1.5 * t + 0.5)));
        const double q = g * u;
        const qvLabTriple origin{RayOriginLightness(L, t, q, extent), 0.0, 0.0};
        const double cab = std::sqrt(a * a + bb * bb);
        // A neutral target keeps k0, since it has no chroma to give the blend a direction.
        if (cab > 0.000001) {
            qvLabTriple P;
            // The channel count is part of the test because exteriorDevice is indexed with the
            // black channel below.
            const bool found = potentialGamut->FindOuterBoundaryPoint(origin, target, P, exteriorDevice) &&
                               exteriorDevice.GetNumChannels() > selectedChannel;
            if (!found) {
                if (traceOutput) {
                    std::printf("ExteriorPoint() failed\t\t%.2f\t%.2f\t%.2f\t\t%.2f\t%.2f\t%.2f\n", origin.L,
                                origin.a, origin.b, L, a, bb);
                    std::fflush(stdout);
                }
                if (qvLogger::IsLogged(4)) {
                    char line[128];
                    std::snprintf(line, sizeof line, "[ExtPt] --> {%lf, %lf, %lf}", L, a, bb);
                    qvLogger::Log(4, line);
                }
                result = false;
            } else {
                const double kP = exteriorDevice[selectedChannel];
                const double dL = P.L - L, da = P.a - a, db = P.b - bb;
                const double d = std::sqrt(dL * dL + da * da + db * db);
                // How far the colour has come towards the boundary. Chroma 30 with 10 left to go
                // gives 0.75; on the boundary s is 1 and the boundary's black is taken.
                const double s = GCRSelectionClamp01(cab / (d + cab));
                black = BlendBlack(k0, kP, q, s);
            }
        }
    }
    value = black < 0.0 ? 0.0 : std::min(black, settings.BlackMax);
    keep = true;
    if (settings.BendPosition >= 0.05) keep = L >= BendLightness(settings.BendPosition, extent);
    return result;
}

double qvColorimetricGCRSelection::SelectValue(qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                               qvInterval& range) {
    double kmin = 0.0, kmax = 0.0;
    manifold.colorantRanges.GetRange(selectedChannel, kmin, kmax);
    const double hi = kmax < 0.0 ? 0.0 : std::min(settings.BlackMax, kmax);
    const double lo = kmin < 0.0 ? 0.0 : std::min(hi, kmin);
    // With practically no freedom the suggestion is skipped and range keeps what the caller put in
    // it; the end taken depends on which half the range lies in.
    if (hi - lo < 0.0001) return hi < 0.5 ? lo : hi;
    double k = 0.0;
    bool keep = false;
    // The return value and keep are not used: after a failed boundary search k still holds the
    // neutral-axis black, which is then clamped into the range.
    SuggestValue(source, manifold.targetColor, k, keep);
    range.lower = lo;
    range.upper = hi;
    return k < lo ? lo : std::min(hi, k);
}

// The base class makes the ordinary choice. At or below the bend a second solution is searched
// from the dark-end curves and mixed in by BendWeight, so the result leaves the ordinary one
// gradually as the colour darkens.
bool qvColorimetricGCRSelection::Select(qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                        qvDeviceCoord& result) {
    bool ok = qv1DColorantSelection::Select(manifold, source, result);
    if (!neutralChannelCurves.empty() && !bendSeparator.IsEmpty()) {
        const uint32_t n = 4;
        const uint32_t ch = selectedChannel;
        double kmin = 0.0, kmax = 0.0;
        manifold.colorantRanges.GetRange(ch, kmin, kmax);
        const qvLabTriple target = manifold.targetColor;
        const double t = Darkness(target.L);
        if (target.L <= BendLightness(settings.BendPosition, extent) && result.GetNumChannels() >= n) {
            const double w = BendWeight(target.L, settings.BendPosition, extent);
            for (uint32_t c = 0; c < n; ++c) {
                // The chromatic channels start from the neutral curves, black halfway between the
                // chosen value and the most the colour allows: 0.6 chosen and 1.0 allowed give
                // 0.8.
                const double start = c == ch ? (result[ch] + kmax) / 2.0 : neutralChannelCurves[c]->Evaluate(t);
                bendStart[c] = start;
                bendParameters.SetParameter(c, start, qvParameterBounded, 0.0, 1.0);
            }
            const double lower = std::min(result[ch], settings.BlackMax);
            // Narrows the 0 to 1 bounds the loop gave black: the search may add black but not go
            // below the ordinary choice, as far as BlackMax permits.
            bendParameters.SetParameter(ch, bendStart[ch], qvParameterBounded, lower, settings.BlackMax);
            bendSeparator->SetParameterVector(bendParameters);
            bendSearch = bendStart;
            bendSeparator->Separate(target, bendSearch);
            for (uint32_t c = 0; c < n; ++c) result[c] = w * result[c] + (1.0 - w) * bendSearch[c];
            // A mix of two device values need not print the target, so it is solved again. At
            // weight 0 the result is purely the search's own answer and can stay.
            if (w > 0.0) {
                const double k = result[ch];
                if (k < kmin || k > kmax) {
                    // The manifold has no point for a black outside its range, so the search takes
                    // over, starting from the mix.
                    bendSeparator->Separate(target, result);
                } else {
                    bendParameter[0] = k;
                    manifold.EvaluateDeviceCoord(bendParameter, result);
                }
            }
        }
    }
    // Comes last so that the ink limit applies to the mixed result; it is skipped when the base
    // selection failed.
    if (refine) ok = ok && Refine(manifold, source, result);
    return ok;
}

bool qvColorimetricGCRSelection::Refine(qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                        qvDeviceCoord& candidate) {
    // The total ink is brought down first, and the pure-black search then works on the reduced
    // candidate.
    if (!tacConstraint.IsSatisfied(manifold.targetColor, source, candidate))
        tacConstraint.ReduceToTAC(manifold, candidate);
    if (!pureBlackConstraint.IsEmpty()) pureBlackConstraint->SeparateBySearch(manifold, source, candidate);
    return true;
}

qvLabTriple qvColorimetricGCRSelection::MapTarget(const qvLabTriple& target) {
    // The constraint comes from Initialize with PureBlackNeutral at 2, or from Clone; without it
    // the target stays as it is.
    if (pureBlackLabConstraint.IsEmpty()) return target;
    return pureBlackLabConstraint->CompressNeutralChroma(target);
}
