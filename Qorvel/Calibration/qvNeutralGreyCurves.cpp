// The neutral-grey method of the colorimetric calibration: transfer curves
// built along the neutral greys of source and destination (balance 0), or
// channel by channel from accumulated colour differences (balances 1 and 2).
#include <algorithm>
#include <cmath>
#include <limits>

#include "Calibration/qvColorimetricCurveCalibration.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "CoordinateTransforms/qvSubCoordTransformation.h"
#include "Curves/qvCurveCascade.h"
#include "Curves/qvFit1DCurve.h"
#include "Curves/qvSCTVCurve.h"
#include "ForwardModels/qvContinuousForwardModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "GamutGeometry/qvPolytope.h"
#include "GamutGeometry/qvPotentialGamut.h"
#include "GamutMapping/qvGamutMappingBuilder.h"
#include "GamutMapping/qvGamutMappingSettings.h"
#include "GamutMapping/qvVisualCorrection.h"
#include "Minimization/qv1DPolynomialBuilder.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"
#include "Utilities/qvLogger.h"

namespace {

typedef qvCountedPointer<qvCurve> NgCurvePtr;

// Source side for a destination channel that has no source ramp to follow: the driver uses it
// where the channel index reaches S, which for balance 2 means every channel. The curve starts at
// (0, 0), so it brings no onset of its own into AlignCurveOnset.
NgCurvePtr NgDefaultCurve() {
    return NgCurvePtr(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
}

// The curve's value at its onset, from its knots.
double NgY1(const qvCurve& curve) { return curve.Evaluate(curve.x1, true); }

// The cast to unsigned folds negative numbers into the same test as large ones: -1 becomes
// 4294967295 and 4 stays 4, and both give ALLOW_BOTH. An out-of-range option therefore selects the
// least restrictive mode and raises nothing, while 0 to 3 map straight onto the enumeration.
qvCurve::AllowY1ChangeEnum NgMode(int32_t value) {
    return static_cast<uint32_t>(value) > 3 ? qvCurve::ALLOW_BOTH : static_cast<qvCurve::AllowY1ChangeEnum>(value);
}

// Plain Euclidean distance in Lab. The searches in MakeNeutralCurve measure their error with it
// whatever distance type the options choose, so their limits of 0.05 and 0.01 keep the same
// meaning.
double NgDistance(const qvLabTriple& a, const qvLabTriple& b) {
    return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
}

// Turns a refused evaluation into an exception, so that no caller goes on to calculate with a Lab
// value the model did not fill in.
qvLabTriple NgEvaluate(qvForwardModel& model, const qvDeviceCoord& device) {
    qvLabTriple lab;
    if (!model.Evaluate(device, lab)) {
        throw qvInvalidOperationException("Forward model cannot evaluate a calibration colour", QV_HERE);
    }
    return lab;
}

// The aim colour at darkness d between a light and a dark end.
qvLabTriple NgAim(double d, const qvLabTriple& light, const qvLabTriple& dark, double t0) {
    // Lightness falls linearly with d, while a and b fade as squares. The light end's tint runs
    // out at d = 0.75 and the dark end's tint starts at t0. With t0 = 0.4 and d = 0.5, w1 is 0.333
    // and w2 is 0.167, so the aim carries 11% of the light tint and 2.8% of the dark one. With the
    // default t0 of 0.75 the two parts do not overlap and the middle branch is not reached.
    qvLabTriple aim;
    aim.L = light.L - (light.L - dark.L) * d;
    const double w1 = 1.0 - d / 0.75;
    // The driver holds t0 between 0.4 and 0.8, which keeps this divisor away from zero. A caller
    // that passes t0 itself has to keep it below 1.
    const double w2 = (d - t0) / (1.0 - t0);
    if (d <= t0) {
        aim.a = light.a * w1 * w1;
        aim.b = light.b * w1 * w1;
    } else if (d < 0.75) {
        aim.a = light.a * w1 * w1 + dark.a * w2 * w2;
        aim.b = light.b * w1 * w1 + dark.b * w2 * w2;
    } else {
        aim.a = dark.a * w2 * w2;
        aim.b = dark.b * w2 * w2;
    }
    return aim;
}

// Whether four samples allow an extrapolation: device values all distinct
// and every number finite.
bool NgExtrapolationUsable(const std::vector<double>& x, const std::vector<double>& v, uint32_t n) {
    // The sizes are tested before any element is read, so short vectors give false and no access
    // beyond the end.
    if (n < 4 || x.size() < n || v.size() < n) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(v[i])) return false;
        // Device values are the divisor in the two-point extrapolation and the abscissa of the
        // fits, so one repeated value is enough to refuse the set. Repeated darknesses are
        // allowed.
        for (uint32_t j = 0; j < i; ++j)
            if (v[i] == v[j]) return false;
    }
    return true;
}

// The lowest, middle and highest of cyan, magenta and yellow by value.
void NgRankChannels(const qvDeviceCoord& s, uint32_t& lowest, uint32_t& middle, uint32_t& highest) {
    // Ties are split on purpose by mixing <= for the lowest with > for the highest. For three
    // equal values lowest becomes 2 and highest stays 0, which leaves 1 for the middle, so the
    // three indices still differ. With 0.2, 0.1 and 0.3 the result is lowest 1, highest 2 and
    // middle 0.
    lowest = s[1] <= s[0] ? 1 : 0;
    if (s[2] <= s[lowest]) lowest = 2;
    highest = s[1] > s[0] ? 1 : 0;
    if (s[2] > s[highest]) highest = 2;
    if (lowest == 2 || highest == 2) {
        middle = (lowest == 0 || highest == 0) ? 1 : 0;
        // The comparisons are false for a value that is not a number, so both searches can end on
        // the same channel. OrderCMYOnsets tests for such a ranking and then leaves the onsets
        // alone.
        if (lowest == highest) middle = 0;
    } else {
        middle = 2;
    }
}

// Channel label for trace text, taken from an explicit index. It differs from ChannelLabel, which
// reads currentChannel and adds the number for channels beyond black.
std::string NgLabel(uint32_t c) {
    static const char* const kNames[4] = {"Cya", "Mag", "Yel", "Blk"};
    return c < 4 ? std::string(kNames[c]) : std::string("Clr");
}

}  // namespace

// Depends on currentChannel, which the driver sets to 0 before its channel loop and raises after
// each SmoothCurve call. Moving that increment would put the wrong label on the smoothing trace.
std::string qvColorimetricCurveCalibration::ChannelLabel() const {
    switch (currentChannel) {
        case 0: return "Cya";
        case 1: return "Mag";
        case 2: return "Yel";
        case 3: return "Blk";
        default: return qvFormatString("Clr%d", currentChannel);
    }
}

// ---------------------------------------------------------------------------
// Separate-channel balance curves.

void qvColorimetricCurveCalibration::MakeAccumulatedDifferenceCurve(const qvCountedPointer<qvForwardModel>& model,
                                                                    uint32_t channel,
                                                                    const qvCountedPointer<qvDistanceMeasure>& measure,
                                                                    qvCountedPointer<qvCurve>& result) const {
    // Walks one channel from its onset to full strength with all other channels at 0, adds up the
    // colour difference of each of the 91 steps, and divides by the total. The result maps device
    // value to the share of the ramp's whole colour change, from 0 at the onset to 1 at full
    // strength. The driver builds such a curve for both processes and joins them where the shares
    // agree.
    if (model.IsEmpty() || measure.IsEmpty()) throw qvArgumentNullException("Model or measure missing", QV_HERE);
    const uint32_t n = model->GetNumChannels();
    if (channel >= n) throw qvArgumentInvalidException("Channel beyond the model's channels", QV_HERE);
    double x0 = 0.0;
    // The onset is taken over only for models of discontinuity type 1 that list this channel.
    // Otherwise the ramp starts at 0.
    if (model->m_DiscontinuityType == 1 && channel < model->m_XDiscontinuities.GetNumChannels()) {
        x0 = model->m_XDiscontinuities[channel];
    }
    qvDeviceCoord coord(n);
    coord[channel] = x0;
    // The first reference colour is the one at the onset, not the paper. The jump from paper to
    // the first printable amount is therefore left out of the sum, and ds[0] is 0.
    qvLabTriple previous = NgEvaluate(*model, coord);
    std::vector<double> xs(92), ds(92);
    xs[0] = x0;
    ds[0] = 0.0;
    for (uint32_t k = 1; k <= 91; ++k) {
        // Equal steps over the part of the ramp that prints. With x0 = 0.09 each step is 0.01, so
        // k = 1 gives 0.10 and k = 91 gives 1.
        const double x = k * (1.0 - x0) / 91.0 + x0;
        coord[channel] = x;
        const qvLabTriple lab = NgEvaluate(*model, coord);
        xs[k] = x;
        // Differences are taken between neighbouring samples and not against the start, so a ramp
        // that turns in hue goes on gaining even where its lightness hardly changes.
        ds[k] = measure->Distance(lab, previous);
        previous = lab;
    }
    // Replaces the calculated end, which rounding can leave slightly off 1, so that the last knot
    // sits exactly at full strength.
    xs[91] = 1.0;
    for (uint32_t k = 1; k <= 91; ++k) ds[k] += ds[k - 1];
    const double total = ds[91];
    // Written as a negated comparison so that a total that is not a number fails too; the second
    // test catches an infinite sum. Both must come before the division that follows.
    if (!(total > 0.0) || !std::isfinite(total)) {
        throw qvDivideByZeroException(qvFormatString("Channel %u shows no colour change along its ramp", channel),
                                      QV_HERE);
    }
    for (double& d : ds) d /= total;
    ds[91] = 1.0;
    NgCurvePtr curve(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, x0, x0, 1.0));
    curve->SetKnots(xs, ds);
    result = curve;
}

qvCountedPointer<qvCurve> qvColorimetricCurveCalibration::AlignCurveOnset(const qvCountedPointer<qvCurve>& source,
                                                                          const qvCountedPointer<qvCurve>& inverseDestination,
                                                                          int32_t mode, double highlightContrast) const {
    // Gives the source curve a start that the destination can print. The source maps device value
    // to depth and inverseDestination maps depth back to device value, so xA and yB1 are both
    // device onsets, while yA1 and xB are both depths. The curve restarts at the later device
    // onset, at a depth chosen by mode, and the caller feeds the result into inverseDestination.
    const qvCurve& a = *source;
    const qvCurve& b = *inverseDestination;
    const double xA = a.x1;
    const double yA1 = NgY1(a);
    const double xB = b.x1;
    const double yB1 = NgY1(b);
    const double xm = std::max(xA, yB1);
    NgCurvePtr result;
    // Neither side has an onset, so there is nothing to move. A clone is still needed because the
    // slope step below changes the curve in place.
    if (xm <= 0.0) {
        result = source->Clone();
    } else {
        // The depth at the new onset may not lie below the first depth the destination reaches.
        // With xA = 0.02 and yB1 = 0.05 the curve restarts at 0.05; if the source has depth 0.03
        // there and xB is 0.04, v becomes 0.04.
        const double v = std::max(a.Evaluate(xm), xB);
        qvCurve::AllowY1ChangeEnum allow = qvCurve::ALLOW_NO_CHANGE_FROM_Y1;
        double y1 = v;
        // This case comes before the modes: a source with an onset against a destination that
        // starts at 0 uses ALLOW_BOTH whatever the caller asked for. Otherwise mode 0 starts at
        // the destination's first depth, mode 1 does not go below the source's own onset depth,
        // and modes 2 and 3 keep v.
        if (xA > 0.0 && yB1 < 1e-6) {
            allow = qvCurve::ALLOW_BOTH;
        } else if (mode == 0) {
            y1 = xB;
        } else if (mode == 1) {
            y1 = std::max(v, yA1);
        }
        result = NgCurvePtr(new qvCurve(false, a.interpolator->GetXArray(), a.interpolator->GetYArray(), allow, a.y0,
                                        xm, y1, highlightContrast));
    }
    result->EnforceMinimumSlope(0.02);
    return result;
}

// ---------------------------------------------------------------------------
// Curve smoothing.

std::vector<double> qvColorimetricCurveCalibration::SlopeLimitSamples(double s, uint32_t n, const std::vector<double>& xs,
                                                                      const std::vector<double>& ys) const {
    // Evens out the steps of a sampled curve. Samples must arrive from dark to light, so ys falls
    // with the index, and the result comes back in the same order. Steps are limited on the part
    // above 0.5, rescaled so that the curve still runs from its light value to 1, and corrected
    // towards the input's level at 0.54. The strength s runs from 0, which turns off the fixed
    // step limits, to 1, which applies them in full.
    if (n < 2 || xs.size() < n || ys.size() < n) {
        throw qvArgumentInvalidException("Slope limiting needs at least two samples", QV_HERE);
    }
    // A curve that does not rise from its onset to its end has nothing to
    // share out: the scale below would be undefined or meaningless.
    if (!(ys[0] > ys[n - 1])) throw qvDivideByZeroException("Curve to smooth does not rise", QV_HERE);
    std::vector<double> r(n);
    // r[i] is the rise between sample i and its lighter neighbour. The last sample has no such
    // neighbour and borrows the step before it, so that the loop has a value to work with; it is
    // set to 0 before the steps are added up.
    for (uint32_t i = 0; i + 1 < n; ++i) r[i] = ys[i] - ys[i + 1];
    r[n - 1] = r[n - 2];
    // A curve that rises by 1 over n samples has steps of about 1/n, so these limits are roughly
    // 0.45 and 1.55 times the average step. For n = 101 they are 0.00446 and 0.01535.
    const double lo = 0.45 / n;
    const double hi = 1.55 / n;
    // Limits relative to the local average. At s = 1 a step may lie between 0.82 and 1.75 times
    // that average; at s = 0 the upper factor grows to 10.5 and the lower one drops to 0, so
    // ordinary steps pass unchanged.
    const double up = 1.75 * (6.0 - 5.0 * s);
    const double low = 0.82 * s;
    double carry = 0.0;
    // Runs from the light end to the dark end, so each step meets neighbours that are already
    // limited, and what is cut off moves towards the dark end. The loop stops at 1, which also
    // keeps the unsigned counter from wrapping; r[0] gets its floor afterwards.
    for (uint32_t i = n - 1; i >= 1; --i) {
        if (!(xs[i] > 0.5)) continue;
        // A fifth of the carried amount goes into this step. A positive remainder is passed on at
        // 80%, while a negative one is dropped after this single use, so a shortfall affects one
        // neighbour and an excess is spread over many.
        r[i] += 0.2 * carry;
        carry = std::max(0.0, 0.8 * carry);
        if (r[i] <= lo) {
            // Blends between the limit and the original step. With s = 1 the step lands on the
            // limit, with s = 0 it stays as it was, and with s = 0.5 it goes half way; the upper
            // limit below works the same way.
            r[i] = lo - (lo - r[i]) * (1.0 - s);
        } else if (r[i] >= hi) {
            // The average covers this step and the nine lighter ones next to it. The test on n
            // keeps the unsigned subtraction from wrapping, and i < n - 20 keeps the window inside
            // the vector and away from the lightest samples.
            r[i] = hi - (hi - r[i]) * (1.0 - s);
        } else if (n >= 20 && i < n - 20) {
            double m = 0.0;
            for (uint32_t k = i; k < i + 10; ++k) m += r[k];
            m /= 10.0;
            if (r[i] > up * m) {
                // Sixty per cent of what is cut off goes into the carry. With an average of 0.008
                // and a factor of 1.75 the limit is 0.014, so a step of 0.015 loses 0.001 and
                // hands on 0.0006. The lower limit below does the same with a negative amount.
                carry += 0.6 * (r[i] - up * m);
                r[i] = up * m;
            } else if (r[i] < low * m) {
                carry += 0.6 * (r[i] - low * m);
                r[i] = low * m;
            }
        }
    }
    r[0] = std::max(r[0], lo);
    // n samples have only n - 1 steps between them, so the borrowed last entry must not count in
    // the total.
    r[n - 1] = 0.0;
    double total = 0.0;
    for (double step : r) total += step;
    if (!(total > 0.0) || !std::isfinite(total)) {
        throw qvDivideByZeroException("Curve to smooth does not rise", QV_HERE);
    }
    // Limiting changes the sum of the steps. This factor makes them add up again to the distance
    // from the lightest value to 1, so both ends of the curve stay in place.
    const double scale = (1.0 - ys[n - 1]) / total;
    for (double& step : r) step *= scale;
    std::vector<double> z(n);
    // Rebuilds the curve from light to dark, which is why the steps are read from the back. The
    // final entry is set outright to remove rounding from the sum.
    z[0] = ys[n - 1];
    for (uint32_t k = 1; k < n; ++k) z[k] = z[k - 1] + r[n - 1 - k];
    z[n - 1] = 1.0;

    // Shift back onto the input at 0.54.
    std::vector<double> xa(xs.begin(), xs.begin() + n);
    // Both input columns are turned so that they rise, matching the order of z. From here to the
    // last reversal, index k means the same sample in xa, ya and z.
    std::vector<double> ya(ys.begin(), ys.begin() + n);
    if (xa.front() > xa.back()) std::reverse(xa.begin(), xa.end());
    if (ya.front() > ya.back()) std::reverse(ya.begin(), ya.end());
    // Plain linear curves through the given knots (the knot constructor would
    // extend knots that start away from 0, which a value below 0 cannot take).
    auto linear = [](double x1, const std::vector<double>& x, const std::vector<double>& y) {
        qvCurve curve(true, qvCurve::ALLOW_BOTH, 0.0, x1, 0.0, 1.0);
        curve.SetKnots(x, y);
        return curve;
    };
    const qvCurve c1 = linear(xa.front(), xa, ya);
    const qvCurve c2 = linear(xa.front(), xa, z);
    // How far the limited curve has moved from the input at 0.54. Adding this amount there, and
    // less on either side, puts the level back without undoing the limited steps.
    const double delta = c1.Evaluate(0.54) - c2.Evaluate(0.54);
    const double v = *std::min_element(ya.begin(), ya.end());
    // The correction rises from 0 at v to delta at 0.54 and falls to 0 at 1, so the end point
    // keeps its value of 1. The test keeps the three knots in rising order.
    if (v < 0.54) {
        const qvCurve correction = linear(0.0, {v, 0.54, 1.0}, {0.0, delta, 0.0});
        for (uint32_t k = 0; k < n; ++k) z[k] += correction.Evaluate(xa[k]);
    }
    std::reverse(z.begin(), z.end());
    return z;
}

void qvColorimetricCurveCalibration::SlopeLimitCurve(double s, qvCurve& curve, uint32_t n) const {
    if (n < 2) throw qvArgumentInvalidException("Slope limiting needs at least two samples", QV_HERE);
    // Samples the curve evenly from its onset to 1, passes the samples through SlopeLimitSamples
    // and writes them back as knots. The curve is changed in place, so SmoothCurve hands in a
    // copy.
    const double x1 = curve.x1;
    std::vector<double> x(n), y(n);
    double u = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0) u += 1.0 / (n - 1);
        x[i] = (1.0 - x1) * u + x1;
        y[i] = curve.Evaluate(x[i]);
    }
    // SlopeLimitSamples expects the dark end first, so both columns are reversed on the way in and
    // the result is reversed on the way out.
    std::vector<double> xr(x.rbegin(), x.rend());
    std::vector<double> yr(y.rbegin(), y.rend());
    std::vector<double> z = SlopeLimitSamples(s, n, xr, yr);
    std::reverse(z.begin(), z.end());
    // The position is built by repeated addition and may end slightly off 1. An end close to 1 is
    // moved onto it; an end further away gets an extra knot, so that the curve finishes at (1, 1)
    // in both cases.
    if (x.back() >= 0.99) {
        x.back() = 1.0;
        z.back() = 1.0;
    } else {
        x.push_back(1.0);
        z.push_back(1.0);
    }
    curve.SetKnots(x, z);
}

qvCountedPointer<qvCurve> qvColorimetricCurveCalibration::FitCurvePiece(const qvCurve& curve, uint32_t dof, double lo,
                                                                        double hi, double xa, double xb, double ya,
                                                                        double yb) const {
    // Fits one polynomial to 101 even samples of the curve between lo and hi, with (xa, ya) and
    // (xb, yb) handed to the builder as separate points. SmoothCurve gives neighbouring pieces the
    // same shared point, for example 0.5 with y50. The polynomial is then tabulated at the sample
    // positions, so the caller gets an ordinary curve that is backed by samples only from lo to
    // hi.
    qv1DPolynomialBuilder builder(dof);
    builder.m_dRegularization = 5e-05;
    std::vector<double> x(101), y(101);
    const double step = (hi - lo) / 100.0;
    for (uint32_t k = 0; k <= 100; ++k) {
        x[k] = k * step + lo;
        y[k] = curve.Evaluate(x[k]);
    }
    const qvCountedPointer<qvPolynomial> p = builder.Build(x, y, {xa, xb}, {ya, yb});
    if (p.IsEmpty()) throw qvInvalidOperationException("Smoothing polynomial could not be fitted", QV_HERE);
    std::vector<double> point(1);
    for (uint32_t k = 0; k <= 100; ++k) {
        point[0] = x[k];
        y[k] = p->Evaluate(point);
    }
    return NgCurvePtr(new qvCurve(false, x, y, qvCurve::ALLOW_BOTH, 0.0, 0.0, 0.0, 1.0));
}

qvCountedPointer<qvCurve> qvColorimetricCurveCalibration::SmoothCurve(const qvCountedPointer<qvCurve>& curve,
                                                                      double heavySmoothing) {
    // Smooths in three stages: slope limiting on a copy S, three overlapping polynomial pieces
    // joined into T, and a final table of 101 knots that can mix S back in. The onset x1 is taken
    // from the input and kept throughout.
    const double x1 = curve->x1;
    qvCurve S(*curve);
    // At least 101 samples are used, so a curve with few knots is still sampled finely, and one
    // with more keeps its own count. This number also sets the step limits in SlopeLimitSamples.
    const uint32_t n = std::max<uint32_t>(static_cast<uint32_t>(S.interpolator->GetXArray().size()), 101u);
    SlopeLimitCurve(heavySmoothing, S, n);

    const double ya = S.Evaluate(x1);
    const double y50 = S.Evaluate(0.5);
    const double y75 = S.Evaluate(0.75);
    // Each piece is fitted 0.15 beyond the points where it meets its neighbours. The blend zones
    // below, 0.4 to 0.6 and 0.65 to 0.85, therefore lie inside the fitted range of both pieces
    // involved. Widening a zone without widening the fits would read a piece outside its samples.
    const NgCurvePtr p1 = FitCurvePiece(S, 7, x1, 0.5 + 0.15, x1, 0.5, ya, y50);
    const NgCurvePtr p2 = FitCurvePiece(S, 7, 0.5 - 0.15, 0.75 + 0.15, 0.5, 0.75, y50, y75);
    const NgCurvePtr p3 = FitCurvePiece(S, 7, 0.75 - 0.15, 1.0, 0.75, 1.0, y75, 1.0);
    std::vector<double> tx(201), ty(201);
    for (uint32_t k = 0; k <= 200; ++k) {
        const double x = k * (1.0 - x1) / 200.0 + x1;
        double y;
        if (x < 0.4) {
            y = p1->Evaluate(x);
        } else if (x < 0.6) {
            // Linear cross-fade, so one piece takes over from the other without a jump. At x =
            // 0.45 t is 0.25, and the result is 75% of the first piece and 25% of the second.
            const double t = (x - 0.4) / 0.2;
            y = (1.0 - t) * p1->Evaluate(x) + t * p2->Evaluate(x);
        } else if (x < 0.65) {
            y = p2->Evaluate(x);
        } else if (x < 0.85) {
            const double t = (x - 0.65) / 0.2;
            y = (1.0 - t) * p2->Evaluate(x) + t * p3->Evaluate(x);
        } else {
            y = p3->Evaluate(x);
        }
        tx[k] = x;
        ty[k] = y;
    }
    qvCurve T(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, x1, x1, 1.0);
    T.SetKnots(tx, ty);

    std::vector<double> rx(101), ry(101);
    for (uint32_t i = 0; i < 100; ++i) {
        const double x = i * (1.0 - x1) / 100.0 + x1;
        double y = T.Evaluate(x);
        // Mixing with S applies only to curves that start at 0; a curve with an onset takes T as
        // it is. smoothingPercent then sets the share of T, where 1 means T alone and 0 means the
        // slope-limited curve alone.
        if (x1 == 0.0) {
            if (smoothingPercentSet) y = (1.0 - smoothingPercent) * S.Evaluate(x) + smoothingPercent * y;
            // The light end is kept free of the polynomial: below 0.2 the slope-limited curve is
            // used unchanged, and up to 0.5 it fades out. At x = 0.35 both count one half.
            if (x < 0.2) {
                y = S.Evaluate(x);
            } else if (x < 0.5) {
                y = y * (x - 0.2) / 0.3 + S.Evaluate(x) * (0.5 - x) / 0.3;
            }
        }
        rx[i] = x;
        ry[i] = y;
    }
    // The loop stops at 99 so that the last knot can be set to exactly (1, 1), whatever the
    // polynomials give there.
    rx[100] = 1.0;
    ry[100] = 1.0;
    // A curve with an onset gets back the start value of the curve passed in, which the smoothing
    // may have moved. The limits keep it from being negative or higher than the next knot, so the
    // first step does not fall.
    if (x1 > 0.0) ry[0] = std::min(std::max(NgY1(*curve), 0.0), ry[1]);
    NgCurvePtr result(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, x1, x1, 1.0));
    result->SetKnots(rx, ry);

    if (verbose > 0) {
        const std::string label = ChannelLabel();
        std::string text = qvFormatString(
            "\n = = = qvColorimetricCurveCalibration::SmoothCurve The Smoothing Curves intermediate values = = = test "
            "case \t %d\n%s\tx1\t%f\tPolyParam\t%f\t%d\t%d\t%s\n",
            verbose - 1, label.c_str(), x1, 5e-05, 7, 7, "ThreePiece");
        text += qvFormatString("%s X \t Orig \t Poly7disc5cont \t Combined\n", label.c_str());
        for (uint32_t i = 0; i <= 100; ++i) {
            const double x = i * (1.0 - x1) / 100.0 + x1;
            text += qvFormatString("%10.6f \t %10.6f \t %10.6f \t %10.6f\n", x, S.Evaluate(x), T.Evaluate(x),
                                   result->Evaluate(x));
        }
        Trace(text);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Anchor colours.

void qvColorimetricCurveCalibration::PickAnchorColors(const qvCountedPointer<qvForwardModel>& sourceModel,
                                                      const qvCountedPointer<qvForwardModel>& destinationModel,
                                                      const qvLabTriple& desiredAnchor, qvLabTriple& cmyAnchor,
                                                      qvLabTriple& blackAnchor) {
    // Chooses one CMY anchor and one black anchor that both processes can reach well inside their
    // range. Paper, solid CMY and solid black are measured on each model, and the lightness of the
    // desired colour is moved into the range common to both. Its a and b stay as given.
    double lp[2], lcmy[2], lk[2];
    const qvForwardModel* models[2] = {sourceModel.Get(), destinationModel.Get()};
    for (int m = 0; m < 2; ++m) {
        qvForwardModel& model = const_cast<qvForwardModel&>(*models[m]);
        const uint32_t n = model.GetNumChannels();
        if (n < 4) throw qvArgumentInvalidException("Anchor colours need cyan, magenta, yellow and black", QV_HERE);
        qvDeviceCoord coord(n);
        lp[m] = NgEvaluate(model, coord).L;
        coord[0] = coord[1] = coord[2] = 1.0;
        lcmy[m] = NgEvaluate(model, coord).L;
        // The three inks must be taken back to 0 before black is set, or lk would measure black
        // printed on top of them.
        coord[0] = coord[1] = coord[2] = 0.0;
        coord[3] = 1.0;
        lk[m] = NgEvaluate(model, coord).L;
    }
    // For each model the allowed lightness lies between 30% and 70% of the way from solid to
    // paper. Paper at 95 and a solid at 25 allow 46 to 74; paper at 82 and a solid at 45 allow
    // 56.1 to 70.9. Together they leave 56.1 to 70.9, so a desired 54 is raised to 56.1. If the
    // ranges do not meet, the lower bound is tested first and wins.
    auto pick = [&](const double solid[2]) {
        double lower = -std::numeric_limits<double>::infinity();
        double upper = std::numeric_limits<double>::infinity();
        for (int m = 0; m < 2; ++m) {
            lower = std::max(lower, solid[m] + 0.3 * (lp[m] - solid[m]));
            upper = std::min(upper, solid[m] + 0.7 * (lp[m] - solid[m]));
        }
        qvLabTriple anchor = desiredAnchor;
        if (lower > anchor.L) {
            anchor.L = lower;
        } else if (anchor.L > upper) {
            anchor.L = upper;
        }
        return anchor;
    };
    // Both anchors are calculated before either output is written, so the second one does not
    // depend on the first even if an output is the same object as desiredAnchor.
    const qvLabTriple cmy = pick(lcmy);
    const qvLabTriple black = pick(lk);
    cmyAnchor = cmy;
    blackAnchor = black;
    if (verbose > 0) {
        Trace(qvFormatString("\n = = = qvColorimetricCurveCalibration::PickAnchorColors = = = Test Case: %d\n",
                             verbose - 1) +
              qvFormatString("DesiredAnchorColor\t %f\t %f\t %f\n", desiredAnchor.L, desiredAnchor.a,
                             desiredAnchor.b) +
              qvFormatString("CMYAnchorColor\t %f\t %f\t %f\n", cmy.L, cmy.a, cmy.b) +
              qvFormatString("BlackAnchorColor\t %f\t %f\t %f\n", black.L, black.a, black.b));
    }
}

// ---------------------------------------------------------------------------
// Curve onset and extrapolation.

void qvColorimetricCurveCalibration::OrderCMYOnsets(const qvDeviceCoord& s, double onsets[3]) {
    // An ink that is stronger in the lightest separation is expected to start at a smaller
    // darkness, so the order wanted is highest, middle, lowest. Only the middle onset is changed.
    uint32_t lowest = 0, middle = 0, highest = 0;
    NgRankChannels(s, lowest, middle, highest);
    if (lowest == highest || middle == lowest || middle == highest) return;
    // With 0.02 for the highest and 0.05 for the lowest, a middle onset of 0.01 is raised to
    // 0.0201 and one of 0.06 is lowered to 0.0499. The margin of 0.0001 keeps the onsets from
    // coinciding, and only one of the two changes is made per call.
    const double bound = onsets[highest] + 0.0001;
    if (onsets[middle] < bound) {
        onsets[middle] = bound;
    } else {
        onsets[middle] = std::min(onsets[lowest] - 0.0001, onsets[middle]);
    }
}

double qvColorimetricCurveCalibration::CalcBestY1Extrapolation(double target, const std::vector<double>& x,
                                                               const std::vector<double>& v, uint32_t n) {
    // Estimates the darkness x at the device value target from samples of x over v. Two estimates
    // are averaged: the line through samples 0 and 1, and a fit over the samples, either straight
    // or quadratic. Callers test the samples first with the same function, so they skip the
    // extrapolation and do not run into this exception.
    if (!NgExtrapolationUsable(x, v, n)) {
        throw qvDivideByZeroException("Extrapolation needs four samples of distinct device values", QV_HERE);
    }
    // The line through the first two samples, read at target. With darkness 0.10 at device value
    // 0.05, darkness 0.12 at 0.06 and a target of 0.03, p is 0.10 - 0.02 * 0.02 / 0.01 = 0.06.
    const double p = x[0] - (v[0] - target) * (x[1] - x[0]) / (v[1] - v[0]);
    double m = 0.0, q = 0.0, sL = 0.0;
    qvFit1DCurve::FitLine(static_cast<int32_t>(n) - 2, v, x, m, q, sL);
    const double line = m * target + q;
    double a = 0.0, b = 0.0, c = 0.0, sQ = 0.0;
    qvFit1DCurve::FitQuadratic(static_cast<int32_t>(n) - 2, v, x, a, b, c, sQ);
    const double quad = a * target * target + b * target + c;
    double result = (p + line) / 2.0;
    // The quadratic replaces the straight fit only when its sQ is no larger than sL and its value
    // is above 0 and below v[0]. Otherwise the average with the straight line stands.
    if (sQ <= sL && quad > 0.0 && quad < v[0]) result = (p + quad) / 2.0;
    if (verbose > 0) {
        Trace(qvFormatString("Curve extrapolateEQL\t Used \t %f \tWend2PtY \t %f \t QuadExtrapY \t %f \t LinExtY \t %f "
                             "\t LinSlope \t %f \t a2 \t %f \t b1 \t %f \t c0 \t %f\n",
                             result, p, quad, line, m, a, b, c));
    }
    return result;
}

void qvColorimetricCurveCalibration::ExtendToDiscontinuity(std::vector<std::vector<double>>& xCopies,
                                                           std::vector<std::vector<double>>& values,
                                                           const qvDeviceCoord& s, const qvDeviceCoord& disc,
                                                           const qvCountedPointer<qvForwardModel>& model,
                                                           const qvLabTriple& whiteLab, const qvLabTriple& darkLab,
                                                           double onsets[3]) {
    // Adds the point at which each of the three inks starts to print. The lists still run from
    // dark to light here, so their last entries are the lightest samples and the new points belong
    // at the back. MakeNeutralCurve reverses the lists afterwards; calling this after the reversal
    // would put the onset at the wrong end.
    Trace("= = = Extend/extrapolate down to the discontinuity as needed for each curve\n");
    uint32_t lowest = 0, middle = 0, highest = 0;
    NgRankChannels(s, lowest, middle, highest);
    const std::vector<double>& xs = xCopies[0];
    // Copied now, because xs refers to the first channel's own list, which grows at the end of
    // this method.
    const double xLast = xs.empty() ? 0.0 : xs.back();
    qvDeviceCoord solo(model->GetNumChannels());
    solo[highest] = disc[highest];
    // Darkness of the strongest ink of the lightest separation, printed alone at its onset. It is
    // the starting value and the lower limit for all three onsets. The divisor was found to be
    // positive in MakeNeutralCurve before this call.
    const double dSolo = (whiteLab.L - NgEvaluate(*model, solo).L) / (whiteLab.L - darkLab.L);
    for (uint32_t c = 0; c < 3; ++c) {
        onsets[c] = dSolo;
        // An ink whose lightest separation lies below its own onset has no samples leading down to
        // that onset, so it keeps the solo darkness.
        if (s[c] < disc[c]) continue;
        const std::vector<double>& v = values[c];
        const std::vector<double>& x = xCopies[c];
        if (v.size() < 4 || x.size() < 4) continue;
        std::vector<double> X(4), V(4);
        for (uint32_t k = 0; k < 4; ++k) {
            // Takes the four lightest samples and puts the lightest first, so the two-point line
            // in the extrapolation runs through the two samples nearest the onset.
            X[k] = x[x.size() - 1 - k];
            V[k] = v[v.size() - 1 - k];
        }
        if (!NgExtrapolationUsable(X, V, 4)) continue;
        const double e = CalcBestY1Extrapolation(disc[c], X, V, 4);
        // The estimate is held between the solo darkness and the lightest scanned sample. Without
        // the upper limit the added point could be darker than the sample next to it, and the
        // curve would turn back.
        if (std::isfinite(e)) onsets[c] = std::min(xLast, std::max(dSolo, e));
    }
    // Must come before the points are appended, since the lists take whatever onsets holds at that
    // moment.
    OrderCMYOnsets(s, onsets);
    for (uint32_t c = 0; c < 3; ++c) {
        xCopies[c].push_back(onsets[c]);
        values[c].push_back(disc[c]);
    }
    if (verbose > 0) {
        Trace(qvFormatString("Line %d added point to the Darkness->DeviceCoord points for each curve Curves", 2968) +
              "\nThis is to make sure we maintain the relative order between CMY as we hit the disc" +
              "\nchannel \t Xmin \t DarknessVal " + qvFormatString("\nCyan \t %f \t %f ", disc[0], onsets[0]) +
              qvFormatString("\nMag \t %f \t %f ", disc[1], onsets[1]) +
              qvFormatString("\nYellow \t %f \t %f ", disc[2], onsets[2]) + "\n");
    }
}

void qvColorimetricCurveCalibration::FixCurveOnset(double minBlkValDiff, const qvDeviceCoord& disc, std::vector<double>& K,
                                                   std::vector<double>& x) {
    // Removes a flat start from the black samples. K holds device values and x their darknesses,
    // both rising. Leading samples that lie too close together are dropped from working copies, a
    // curve M is drawn through the rest, and the first samples are moved half way towards M. K and
    // x are written only at the end, so each early return leaves them as they came.
    const double disc3 = disc.GetNumChannels() > 3 ? disc[3] : 0.0;
    Trace(qvFormatString("\nFixCurveOnset \t minBlkValDiff \t %f \t modelDiscCoordX[3] \t %f\n", minBlkValDiff, disc3));
    if (K.size() != x.size() || K.size() < 4) return;
    std::vector<double> Kw = K, xw = x;
    uint32_t dropped = 0;
    // Drops the lightest sample while the step to the next is smaller than the smallest regular
    // step. With a limit of 0.006, darknesses 0, 0.001 and 0.009 lose the 0 and then stop, because
    // the next step is 0.008. At most four are dropped and at least four remain, which the
    // extrapolation needs.
    while (dropped < 4 && xw.size() > 4 && xw[1] - xw[0] < minBlkValDiff) {
        Trace(qvFormatString("ChkAdjDiffTooSmallDrop \t Black vdKwork \t %14.10f \t dBlackVal \t %14.10f \n", Kw[0],
                             xw[0]));
        Kw.erase(Kw.begin());
        xw.erase(xw.begin());
        ++dropped;
    }
    const std::vector<double> V = {Kw[3], Kw[2], Kw[1], Kw[0]};
    const std::vector<double> X = {xw[3], xw[2], xw[1], xw[0]};
    Trace(qvFormatString("kdropped \t %d \t *vdK.begin() \t %f \t *vdBlkVwork.begin() \t %f\n", static_cast<int>(dropped),
                         K[0], xw[0]));
    std::vector<double> newK = K, newX = x;
    if (disc3 != 0.0) {
        if (dropped == 0) return;
        if (!NgExtrapolationUsable(X, V, 4)) return;
        const double newKY1 = CalcBestY1Extrapolation(disc3, X, V, 4);
        Trace(qvFormatString("CalcBestY1Extrapolation \t newKY1 \t %f\n", newKY1));
        if (!std::isfinite(newKY1)) return;
        // If the extrapolated onset lies too close to the first retained sample, that sample gives
        // way to it, so the flat step just removed is not brought back.
        if (xw[0] - newKY1 < minBlkValDiff) {
            Trace(qvFormatString("AdjDiffExtrapolatedTooSmallDrop \t Black vdKwork \t %14.10f \t dBlackVal \t %14.10f \n",
                                 Kw[0], xw[0]));
            Kw.erase(Kw.begin());
            xw.erase(xw.begin());
        }
        // The extrapolated onset goes into the working copies only. It shapes M but does not
        // become a sample of its own in the result.
        xw.insert(xw.begin(), newKY1);
        Kw.insert(Kw.begin(), disc3);
        // A continuous black has to start at the origin. The caller skips steps that hardly
        // darken, so the sample at 0 can be absent; it is added to the result as well as to the
        // working copies.
        Trace(qvFormatString("AddExtrapolatedPoint \t Black vdKwork \t %14.10f \t dBlackVal \t %14.10f \n", disc3, x[0]));
    } else if (K[0] != 0.0) {
        newK.insert(newK.begin(), 0.0);
        newX.insert(newX.begin(), 0.0);
        Kw.insert(Kw.begin(), 0.0);
        xw.insert(xw.begin(), 0.0);
        Trace("Black is continuous, so we needed to add back the origin point for the darkness curve that was dropped\n");
    }
    if (dropped >= 1) {
        // The origin can also be lost through the dropping above while K still holds it. M needs
        // it back so that it starts at 0.
        if (disc3 == 0.0 && Kw[0] != 0.0) {
            Kw.insert(Kw.begin(), 0.0);
            xw.insert(xw.begin(), 0.0);
        }
        for (size_t i = 1; i < Kw.size(); ++i) {
            // Knots for M must rise strictly in device value. Leaving here keeps the caller's
            // samples unchanged.
            if (!(Kw[i] > Kw[i - 1])) return;
        }
        const qvCurve M(true, Kw, xw, qvCurve::ALLOW_BOTH, 0.0, disc3, xw[0], 1.0);
        Trace(qvFormatString("bItsDisc \t %s\n", disc3 != 0.0 ? "true" : "false") +
              qvFormatString("Created Modified KCurve \t X1 \t %14.10f \t first retained BlkVal \t %14.10f \n", disc3,
                             xw[0]));
        // Covers the dropped samples and the four after them, so the change runs out into the
        // regular part of the curve. A sample at 0.002 where M gives 0.006 becomes 0.004. The size
        // test guards short lists.
        for (uint32_t i = 0; i < dropped + 4 && i < newX.size(); ++i) {
            const double m = M.Evaluate(newK[i]);
            const double former = newX[i];
            newX[i] = (newX[i] + m) / 2.0;
            Trace(qvFormatString("ReworkPoint %d \t %14.10f \t %14.10f \t vdBlackVals \t %14.10f \t modifiedBlkCurve \t "
                                 "%14.10f \n",
                                 static_cast<int>(i), newK[i], newX[i], former, m));
        }
    }
    K.swap(newK);
    x.swap(newX);
}

// ---------------------------------------------------------------------------
// Neutral curve construction.

bool qvColorimetricCurveCalibration::MakeCMYGamut(const qvCountedPointer<qvForwardModel>& model,
                                                  const qvDeviceCoord& coordinate, qvGamutObjectPtr& gamut) {
    // Builds the gamut of cyan, magenta and yellow alone, from the onsets in coordinate up to full
    // strength, for the boundary search in MakeNeutralCurve. The inks are looked up by colorant
    // and not by position. If one is absent the method returns false before gamut is touched, and
    // the caller keeps its first estimate.
    uint32_t ci = 0, mi = 0, yi = 0;
    const qvDeviceSpace& space = model->m_DeviceSpace;
    if (!space.FindColorant(qvColorantCyan, ci) || !space.FindColorant(qvColorantMagenta, mi) ||
        !space.FindColorant(qvColorantYellow, yi)) {
        return false;
    }
    const qvCountedPointer<qvPolytopeBounds> bounds(new qvPolytopeBounds(
        {coordinate[ci], coordinate[mi], coordinate[yi]}, {1.0, 1.0, 1.0}, 3, 3.0));
    // The sub-model feeds cyan, magenta and yellow; every other channel is 0.
    const qvDeviceCoord defaults(model->GetNumChannels());
    const qvDeviceCoordTransformationPtr sub(
        new qvSubCoordTransformation(qvDeviceSpace::CMYSpace, space, defaults));
    const qvForwardModelPtr subModel(new qvTransformedForwardModel(sub, model));
    qvGamutMappingBuilder builder;
    builder.visualCorrection = qvVisualCorrectionPtr(new qvVisualCorrection());
    builder.settings.mappingMethod = 3;
    builder.settings.SetDistanceMeasureType(0);
    builder.SetGamutDefinition(subModel, bounds);
    gamut = builder.CreatePotentialGamut(false, qvCountedPointer<qvProgressFunction>(new qvProgressFunction(0.0, 100.0)));
    return true;
}

void qvColorimetricCurveCalibration::MakeLessWobblyCurve(const qvCurve& curve, qvCurve& result) const {
    // Redraws a curve through 17 points, close together in the light fifth and wide apart above
    // it, so small ripples of the searched curve drop out while the highlights keep their shape.
    static const double kT[17] = {0, 0.02, 0.04, 0.06, 0.08, 0.1, 0.12, 0.14, 0.16, 0.18, 0.2, 0.35, 0.5, 0.65, 0.75, 0.9, 1.0};
    const double o = curve.x1;
    std::vector<double> t(17), v(17);
    for (int k = 0; k < 17; ++k) {
        // Stretches the fixed positions over the range from the curve's onset to 1, so the first
        // point falls on the onset and the last on 1.
        t[k] = kT[k] * (1.0 - o) + o;
        const double value = curve.Evaluate(t[k]);
        // Holds each value at 0 or above and below a line that reaches 1 only at the end. At t =
        // 0.9 the limit is 0.99375, so no ink reaches full strength before the curve's end.
        v[k] = value < 0.0 ? 0.0 : std::min(value, 1.0 - (1.0 - t[k]) / 16.0);
    }
    // Copying the curve first carries its onset and other settings into the result; only the knots
    // are replaced.
    qvCurve made(curve);
    made.SetKnots(t, v);
    result = made;
}

qvCountedPointer<qvCurve> qvColorimetricCurveCalibration::MakeBendCurve(double x0, double a) const {
    // Maps input 0.5 to the darkness of the anchor colour, with straight behaviour at both ends.
    // Source and destination curves are bent with the same anchor colour, so the middle of both
    // scales means the same target lightness although their darkness scales differ. The knots are
    // in order only while x0 is below 0.5.
    NgCurvePtr bend(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, x0, x0, 1.0));
    bend->SetKnots({x0, 0.5, 1.0}, {x0, a, 1.0});
    return bend;
}

void qvColorimetricCurveCalibration::MakeNeutralCurve(const std::string& name, const qvCountedPointer<qvForwardModel>& model,
                                                      const qvLabTriple& cmyAnchor, const qvLabTriple& blackAnchor,
                                                      std::vector<qvCountedPointer<qvCurve>>& curves, double t0) {
    // Builds, for one process, the curves from a darkness scale to device values. Cyan, magenta
    // and yellow come from a search along the neutral line between the lightest printable grey and
    // their solid overprint; black comes from its own ramp. Each is sampled as device value to
    // darkness, made steep enough, inverted, redrawn with fewer points and joined to a bend that
    // puts the anchor at 0.5. Channels beyond black get a plain curve from their onset.
    const uint32_t n = model->GetNumChannels();
    if (n < 4 || curves.size() < 4) {
        throw qvArgumentInvalidException("Neutral curves need cyan, magenta, yellow and black", QV_HERE);
    }
    qvForwardModel& m = *model;
    // Continuous search model and discontinuities.
    qvDeviceCoord disc(n);
    qvForwardModelPtr searchModel;
    const bool discontinuous = m.m_DiscontinuityType == 1;
    if (discontinuous) {
        for (uint32_t c = 0; c < n && c < m.m_XDiscontinuities.GetNumChannels(); ++c) disc[c] = m.m_XDiscontinuities[c];
        // The search works on a continuous version of the model, because a jump at the onset would
        // get in its way. Colours that are reported or compared still come from the real model m.
        // If no continuous version can be made, a clone of the model is searched instead.
        qvCreateContinuousForwardModel(model, searchModel, 0);
        if (searchModel.IsEmpty()) {
            qvLogger::Log(2, "Danger ===  ====  could not create a continuous forward model");
            searchModel = model->Clone();
        }
    } else {
        searchModel = model->Clone();
    }
    qvSearchBasedSeparator separator(searchModel, true);
    qvParameterVector space(n);
    // Cyan, magenta and yellow may move between their onset and 1. Black and all further channels
    // are fixed at 0, so the greys found are made from the three inks alone.
    for (uint32_t c = 0; c < n; ++c) {
        if (c < 3) {
            space.SetParameter(c, 1.0, qvParameterBounded, disc[c], 1.0);
        } else {
            space.SetParameter(c, 0.0, qvParameterFixed, 0.0, 1.0);
        }
    }
    separator.SetParameterVector(space);

    qvDeviceCoord coord(n);
    const qvLabTriple whiteLab = NgEvaluate(m, coord);
    for (uint32_t c = 0; c < 3; ++c) coord[c] = disc[c];
    const qvLabTriple discLab = NgEvaluate(m, coord);
    for (uint32_t c = 0; c < 3; ++c) coord[c] = 1.0;
    const qvLabTriple darkLab = NgEvaluate(m, coord);
    // Checked before cmyDarkness is first used, since this difference is its divisor. The negated
    // form also rejects a lightness that is not a number.
    if (!(whiteLab.L - darkLab.L > 0.0)) {
        throw qvDivideByZeroException("Cyan, magenta and yellow do not darken the paper", QV_HERE);
    }
    // Darkness relative to this process: 0 for the paper and 1 for the three solid inks. With
    // paper at 95 and the overprint at 25, a lightness of 60 gives 0.5.
    auto cmyDarkness = [&](double L) { return (whiteLab.L - L) / (whiteLab.L - darkLab.L); };
    std::string trace;
    if (verbose > 0) {
        trace += qvFormatString("= = = Function: MakeNeutralCurve %s = = =\n", name.c_str());
        trace += qvFormatString("MakeNeutralCurve:\twhiteLab \t %f \t %f \t %f \n", whiteLab.L, whiteLab.a, whiteLab.b);
        trace += qvFormatString("MakeNeutralCurve:\tdarkLab  \t %f \t %f \t %f \n", darkLab.L, darkLab.a, darkLab.b);
        trace += qvFormatString("MakeNeutralCurve:\tdiscLab  \t %f \t %f \t %f \n", discLab.L, discLab.a, discLab.b);
    }

    // Light end of the neutral line.
    qvLabTriple neutralLab = whiteLab;
    // A continuous process can start its greys at the paper. With onsets the inks cannot fade to
    // nothing, so the lightest printable grey is searched for here and replaces the paper as the
    // light end of the scan.
    if (discontinuous) {
        double f = cmyDarkness(discLab.L);
        neutralLab = NgAim(f, whiteLab, darkLab, t0);
        qvDeviceCoord neutralDC(n);
        // Start of the search when no gamut point is found: twice each onset, which moves the inks
        // clear of their lower limit.
        for (uint32_t c = 0; c < 3; ++c) neutralDC[c] = 2.0 * disc[c];
        qvGamutObjectPtr gamut;
        qvDeviceCoord cmyDisc(n);
        for (uint32_t c = 0; c < 3; ++c) cmyDisc[c] = disc[c];
        // Asks the CMY gamut for the boundary point between the current aim and the paper. If it
        // is found, its colour becomes the aim and its device values the starting point of the
        // search.
        if (MakeCMYGamut(model, cmyDisc, gamut)) {
            const auto* potential = dynamic_cast<const qvPotentialGamut*>(gamut.Get());
            qvLabTriple found;
            qvDeviceCoord device;
            if (potential != nullptr && potential->FindOuterBoundaryPoint(neutralLab, whiteLab, found, device) &&
                device.GetNumChannels() >= 3) {
                neutralLab = found;
                for (uint32_t c = 0; c < 3; ++c) neutralDC[c] = device[c];
                if (verbose > 0) {
                    trace += "neutralCMYcoord \t ";
                    for (uint32_t c = 0; c < device.GetNumChannels(); ++c) trace += qvFormatString(" \t %f", device[c]);
                    trace += qvFormatString(" \t neutralLab \t %f \t %f \t %f\n", found.L, found.a, found.b);
                }
            }
        }
        if (verbose > 0) {
            trace += "Init neutralDC \t ";
            for (uint32_t c = 0; c < n; ++c) trace += qvFormatString(" \t %f", neutralDC[c]);
            trace += "\n";
        }
        // Repeats until aim and printed colour agree: separate the aim, see what the real model
        // gives, take that darkness as the new position, and place the aim on the neutral line
        // again. It ends when the distance is below 0.05, or after 18 passes with the last aim
        // reached.
        for (int pass = 0; pass < 18; ++pass) {
            separator.Separate(neutralLab, neutralDC);
            const qvLabTriple u = NgEvaluate(m, neutralDC);
            const double e = NgDistance(u, neutralLab);
            const double chroma = std::sqrt((neutralLab.a - u.a) * (neutralLab.a - u.a) +
                                            (neutralLab.b - u.b) * (neutralLab.b - u.b));
            if (verbose > 0) {
                trace += qvFormatString("scale\t %f \t ", f) + "neutralDC \t ";
                for (uint32_t c = 0; c < n; ++c) trace += qvFormatString(" \t %f", neutralDC[c]);
                trace += qvFormatString(" \t MakeNeutralCurve:\t neutralLab \t %f \t %f \t %f \t ", neutralLab.L,
                                        neutralLab.a, neutralLab.b);
                trace += qvFormatString("neutralLabUpdate \t %f \t %f \t %f\n", u.L, u.a, u.b);
            }
            double next = cmyDarkness(u.L);
            // If the printed colour is still more than 1 away in a and b but the darkness hardly
            // grows, the aim is pushed darker so that the search does not stand still. A chroma
            // error of 2 moves f by 0.002.
            if (chroma > 1.0 && next - f < 0.0002) next = f + 0.001 * chroma;
            f = next;
            // Done before the test for the end, so neutralLab lies on the neutral line at the
            // latest f even when the loop stops here.
            neutralLab = NgAim(f, whiteLab, darkLab, t0);
            if (e < 0.05) break;
        }
    }

    if (verbose > 0) {
        trace += qvFormatString("MakeNeutralCurve:\tneutralLab \t %f \t %f \t %f \n", neutralLab.L, neutralLab.a,
                                neutralLab.b);
        trace += "MakeNeutralCurve:\tDiscontinuities";
        for (uint32_t c = 0; c < n; ++c) trace += qvFormatString(" \t %f", disc[c]);
        trace += "\n";
        trace += qvFormatString("\n = = = test case %d \t Line %d \t %s", verbose - 1, 2676, name.c_str());
        trace += "\n = = = MakeInitialNeutralMapping = Search from dark to light for CMY coordinates that produce Lab "
                 "on the neutral line from our darkLab to WhiteLab";
        trace += "\n = = = qvColorimetricCurveCalibration::MakeNeutralCurve = Darkness->DeviceCoord Curves = = =\n";
        trace += "\nvd[i] \t ptLab.L() \t ptLab.a() \t ptLab.b()  \t ptDC[0] \t ptDC[1] \t ptDC[2] \t ptDC[3] \t "
                 "colorError\n";
    }

    // The scan from dark to light.
    double t[101];
    // Repeated addition leaves small rounding errors, so the last position is set to exactly 1;
    // the scan below starts with it.
    t[0] = 0.0;
    for (int i = 1; i <= 99; ++i) t[i] = t[i - 1] + 0.01;
    t[100] = 1.0;
    std::vector<double> xList, rList;
    std::vector<std::vector<double>> values(3);
    qvDeviceCoord work(n);
    for (int i = 100; i >= 0; --i) {
        const double d = t[i];
        const qvLabTriple aim = NgAim(d, neutralLab, darkLab, t0);
        // Lightness lost since the light end, as a share of the paper's lightness. The depth curve
        // below stores it against darkness and the anchor is looked up with the same formula, so
        // the two must be changed together.
        const double r = (neutralLab.L - aim.L) / whiteLab.L;
        // The solid end is known without a search: all three inks at 1, darkness 1.
        if (i == 100) {
            xList.push_back(1.0);
            for (auto& v : values) v.push_back(1.0);
            rList.push_back(r);
            continue;
        }
        // Close to the solid the search is left out, and the curves run straight from the last
        // accepted grey to the solid point.
        if (d > 0.92) continue;
        // Each search starts from the same middle values and not from the previous result, so one
        // poor separation does not spoil the following ones.
        for (uint32_t c = 0; c < 3; ++c) work[c] = 0.5;
        separator.Separate(aim, work);
        const qvLabTriple u = NgEvaluate(m, work);
        const double e = NgDistance(u, aim);
        double largest = 0.0;
        for (uint32_t c = 0; c < n; ++c) largest = std::max(largest, work[c]);
        if (verbose > 0) {
            trace += qvFormatString("%f \t %f \t %f \t %f \t %f \t %f \t %17.14f \t %17.14f \t %17.14f \t \n", d, aim.L,
                                    aim.a, aim.b, work[0], work[1], work[2], work[3], e);
        }
        // Only greys that are matched closely and keep every channel below 0.9 become samples. The
        // darkness stored is measured from the paper and not from the light end: with paper at 95,
        // light end at 91, solid at 25 and d = 0.5, the aim has lightness 58 and is stored at
        // 0.529, not at 0.5.
        if (e < 0.01 && largest < 0.9) {
            xList.push_back(cmyDarkness(aim.L));
            for (uint32_t c = 0; c < 3; ++c) values[c].push_back(work[c]);
            rList.push_back(r);
        }
    }
    if (verbose > 0) trace += "\n";
    Trace(trace);
    trace.clear();
    // One copy per ink, because each ink gets its own onset point. xList stays without these
    // points, so that it still matches rList entry by entry.
    std::vector<std::vector<double>> xCopies(3, xList);
    double onsets[3] = {0.0, 0.0, 0.0};
    // work still holds the separation of the last pass, at d = 0, and serves as the lightest
    // separation. The scan therefore has to end at the light end.
    if (discontinuous) ExtendToDiscontinuity(xCopies, values, work, disc, model, whiteLab, darkLab, onsets);
    std::reverse(xList.begin(), xList.end());
    std::reverse(rList.begin(), rList.end());
    for (uint32_t c = 0; c < 3; ++c) {
        std::reverse(xCopies[c].begin(), xCopies[c].end());
        std::reverse(values[c].begin(), values[c].end());
    }

    // Cyan, magenta and yellow: device value to darkness, then inverted.
    std::vector<NgCurvePtr> working(3);
    std::vector<double> g(101);
    for (uint32_t c = 0; c < 3; ++c) {
        qvCurve w(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, disc[c], disc[c], 1.0);
        w.SetKnots(values[c], xCopies[c]);
        for (int k = 0; k <= 100; ++k) g[k] = disc[c] + (1.0 - disc[c]) * k / 100.0;
        // The uneven samples are read off on an even grid of 101 points before the slope is
        // raised, so the minimum slope applies over equal steps. Without it a flat stretch would
        // give one darkness for many device values and could not be inverted.
        const std::vector<double> y = w.Evaluate(g);
        w.SetKnots(g, y);
        w.EnforceMinimumSlope(0.1);
        working[c] = w.CreateInverseCurve(false, 4096);
    }
    qvCurve depth(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0);
    depth.SetKnots(xList, rList);
    depth.EnforceMinimumSlope(0.002);
    const NgCurvePtr depthInverse = depth.CreateInverseCurve(false, 4096);
    // Finds where the CMY anchor lies on the darkness scale by running the depth curve backwards.
    // With paper and light end at 95, an anchor at 54 has depth 41 / 95 = 0.43.
    const double aCMY = depthInverse->Evaluate((neutralLab.L - cmyAnchor.L) / whiteLab.L);

    // Black alone.
    coord = qvDeviceCoord(n);
    coord[3] = 1.0;
    const qvLabTriple blackLab = NgEvaluate(m, coord);
    if (!(whiteLab.L - blackLab.L > 0.0)) throw qvDivideByZeroException("Black does not darken the paper", QV_HERE);
    // Leaves coord[3] at the value passed in. The ramp loop relies on this when it evaluates coord
    // again straight after a call.
    auto blackDarkness = [&](double b) {
        coord[3] = b;
        return (whiteLab.L - NgEvaluate(m, coord).L) / (whiteLab.L - blackLab.L);
    };
    if (verbose > 0) {
        trace += qvFormatString("\n\n = = = MakeInitialBlackMapping qvColorimetricCurveCalibration::MakeNeutralCurve "
                                "Black Curve Line %d\n",
                                3097);
        trace += "Now lets build the black curve  L->coord\n\ni \t Black vdK \t dBlackVal \t L \t a \t b \n";
    }
    std::vector<double> kValues, kDark;
    // Larger than any step between two darknesses, so the first step that is looked at replaces
    // it.
    double minBlkValDiff = 99.0;
    std::vector<double> b(101);
    for (int k = 0; k <= 100; ++k) b[k] = disc[3] + k * (1.0 - disc[3]) / 100.0;
    for (int k = 0; k <= 100; ++k) {
        double xk = blackDarkness(b[k]);
        if (k < 100) {
            coord[3] = b[k];
            const double lk = NgEvaluate(m, coord).L;
            // This call moves coord to the next ramp position, so lNext on the following line is
            // the lightness there and not at b[k]. Changing the order of these lines would compare
            // a lightness with itself.
            const double y = blackDarkness(b[k + 1]);
            const double lNext = NgEvaluate(m, coord).L;
            // Ramp positions from which the next step darkens by less than 0.05 are left out,
            // because they would make flat spots in the curve.
            if (lk - lNext < 0.05) continue;
            // The smallest darkness step is looked for only beyond the first ten positions, so the
            // flat start does not set the very measure by which FixCurveOnset judges it.
            if (k > 10) minBlkValDiff = std::min(minBlkValDiff, y - xk);
        }
        if (xk <= 0.0) {
            xk = 0.0;
        } else if (xk >= 0.9) {
            // The ramp is sampled only up to darkness 0.9 and the solid is added after the loop.
            // The position at full strength has darkness 1 and so ends here, which means the solid
            // is not entered twice.
            break;
        }
        kValues.push_back(b[k]);
        kDark.push_back(xk);
        if (verbose > 0) {
            coord[3] = b[k];
            const qvLabTriple lab = NgEvaluate(m, coord);
            trace += qvFormatString("%d \t %f \t %f \t %f \t %f \t %f \n", k, b[k], xk, lab.L, lab.a, lab.b);
        }
    }
    kValues.push_back(1.0);
    kDark.push_back(1.0);
    if (verbose > 0) {
        trace += "finished build the black curve  L->coord\n";
        trace += "black curve  FixCurveOnset, so we do not get flat spots in highlight region";
        Trace(trace);
        trace.clear();
    }
    FixCurveOnset(minBlkValDiff, disc, kValues, kDark);
    Trace("finished black curve  FixCurveOnset\n");
    qvCurve wk(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, disc[3], disc[3], 1.0);
    wk.SetKnots(kValues, kDark);
    // Same route as for the three inks, an even grid and then the inverse, but with a lower
    // minimum slope. The slope is raised before the resampling here.
    wk.EnforceMinimumSlope(0.02);
    const std::vector<double> yk = wk.Evaluate(b);
    wk.SetKnots(b, yk);
    const NgCurvePtr blackWorking = wk.CreateInverseCurve(false, 4096);

    // Final curves: the bend applied first, then the less wobbly curve.
    std::vector<NgCurvePtr> made(4);
    // The bend for the three inks starts at 0, while the one for black further down starts where
    // the black curve itself starts.
    const NgCurvePtr bendCMY = MakeBendCurve(0.0, aCMY);
    for (uint32_t c = 0; c < 3; ++c) {
        qvCurve lessWobbly(*working[c]);
        MakeLessWobblyCurve(*working[c], lessWobbly);
        made[c] = qvCreateCascadeCurve(*bendCMY, lessWobbly, 2);
    }
    qvCurve lessWobblyK(*blackWorking);
    MakeLessWobblyCurve(*blackWorking, lessWobblyK);
    // Position of the black anchor on the scale from paper to solid black, the same ratio as
    // blackDarkness. With paper at 95, black at 15 and an anchor at 54 it is 41 / 80 = 0.5125.
    const double aK = (blackAnchor.L - whiteLab.L) / (blackLab.L - whiteLab.L);
    const NgCurvePtr bendK = MakeBendCurve(blackWorking->x1, aK);
    made[3] = qvCreateCascadeCurve(*bendK, lessWobblyK, 2);
    if (verbose > 0) {
        std::vector<qvCurve> lessWobbly;
        for (uint32_t c = 0; c < 3; ++c) {
            lessWobbly.push_back(*working[c]);
            MakeLessWobblyCurve(*working[c], lessWobbly.back());
        }
        lessWobbly.push_back(lessWobblyK);
        const qvCurve* originals[4] = {working[0].Get(), working[1].Get(), working[2].Get(), blackWorking.Get()};
        const qvCurve* bends[4] = {bendCMY.Get(), bendCMY.Get(), bendCMY.Get(), bendK.Get()};
        std::string table = "\n = = = qvColorimetricCurveCalibration::MakeNeutralCurve final curves (disc may not be "
                            "evident here), and the bend function used";
        table += qvFormatString("\ntest case %d \t Line %d \t %s", verbose - 1, 3202, name.c_str());
        table += qvFormatString("\nMakeBendCurve does a sort of psuedo perceptual scaling Curve slope limits %f %f", 1.75,
                                0.82);
        table += "\nThe COrig etc, are as close as possible to the orig 'profile eval' L*->coord curves, at the evaluated "
                 "x values\nThe ClessWob etc, are the L*->coord curves, but less wobbly\nThe CWBend etc, are the final "
                 "curves, but smoothed, with bend applied, at the evaluated x values\nThe cbend, etc, are the actual bend "
                 "curves\nqvCreateCascadeCurve was called for cascading the bend curve with the L*->coord curve we "
                 "calculated";
        table += "\n\ndx \t COrig\t MOrig \t YOrig \t KOrig \t \t ClessWob\t MlessWob \t YlessWob \t KlessWob \t \t dx "
                 "\t CWBend \t MWBend  \t YWBend \t KWBend  \t  \t dx  \t cbend \t mbend \t ybend \t kbend\n";
        for (int j = 0; j <= 200; ++j) {
            double x = j / 200.0;
            for (int c = 0; c < 3; ++c)
                if (std::fabs(x - onsets[c]) < 0.0025) x = onsets[c];
            table += qvFormatString("%f \t %f \t %f \t %f \t %f", x, originals[0]->Evaluate(x, true),
                                    originals[1]->Evaluate(x, true), originals[2]->Evaluate(x, true),
                                    originals[3]->Evaluate(x, true));
            table += qvFormatString(" \t %f \t %f \t %f \t %f \t %f", originals[3]->Evaluate(x, true),
                                    lessWobbly[0].Evaluate(x, true), lessWobbly[1].Evaluate(x, true),
                                    lessWobbly[2].Evaluate(x, true), lessWobbly[3].Evaluate(x, true));
            table += qvFormatString(" \t  \t %f \t %f \t %f \t %f \t %f", x, made[0]->Evaluate(x, true),
                                    made[1]->Evaluate(x, true), made[2]->Evaluate(x, true), made[3]->Evaluate(x, true));
            table += qvFormatString(" \t  \t %f \t %f \t %f \t %f \t %f\n", x, bends[0]->Evaluate(x, true),
                                    bends[1]->Evaluate(x, true), bends[2]->Evaluate(x, true), bends[3]->Evaluate(x, true));
        }
        Trace(table + "\n");
    }
    // The output is written after all four curves exist, so an exception further up leaves the
    // caller's curves as they were.
    for (uint32_t c = 0; c < 4; ++c) curves[c] = made[c];
    // Channels beyond black get a curve from their own onset to 1. The driver later replaces the
    // destination's, and the source's too where both processes name the same colorant there;
    // otherwise this source curve remains in use.
    for (size_t c = 4; c < curves.size(); ++c) {
        const double onset = c < n ? disc[static_cast<uint32_t>(c)] : 0.0;
        curves[c] = NgCurvePtr(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, onset, onset, 1.0));
    }
}

// ---------------------------------------------------------------------------
// Modified source for neutral CMY greys.

std::vector<qvCountedPointer<qvCurve>> qvColorimetricCurveCalibration::MakeModifiedSource_eNeutralCMYGrays(
    double highlightContrast, const std::vector<qvCountedPointer<qvCurve>>& sourceCurves,
    const std::vector<qvCountedPointer<qvCurve>>& destinationCurves, int32_t allowY1Change) {
    // Fits the source curves to the onsets of the destination. Both sets arrive as darkness to
    // device value and are inverted, a mapping from source darkness to destination darkness is
    // made for each channel, and the source is passed through it. The result maps source device
    // value to a darkness that the driver feeds straight into the destination curves.
    const size_t n = sourceCurves.size();
    if (destinationCurves.size() < n) {
        throw qvArgumentInvalidException("MakeModifiedSource_eNeutralCMYGrays needs a destination curve per source curve",
                                         QV_HERE);
    }
    const qvCurve::AllowY1ChangeEnum mode = NgMode(allowY1Change);
    const bool mayRise = mode == qvCurve::ALLOW_INCREASE_ONLY || mode == qvCurve::ALLOW_BOTH;
    std::string trace;
    if (verbose > 0) {
        trace += qvFormatString("\n = =  = MakeModifiedSource_eNeutralCMYGrays mapping function test case %d line %d\n",
                                verbose - 1, 3860);
        trace += qvFormatString("AllowY1ChangeEnum: %d\n", allowY1Change);
        trace += " = = = Original/Individual mapping functions, HERE we INVERT L*->coord to be DC->L* so X1's are device "
                 "coord\n";
        trace += "  \t X1 \t Y1f \t dX1c (max of Src or Dest X1 DC)\n";
    }
    std::vector<NgCurvePtr> A(n), B(n), M(n);
    std::vector<double> dX1c(n);
    for (size_t i = 0; i < n; ++i) {
        A[i] = sourceCurves[i]->CreateInverseCurve(false, 4096);
        B[i] = destinationCurves[i]->CreateInverseCurve(false, 4096);
        const double xs = A[i]->x1;
        const double xd = B[i]->x1;
        // Device value at which the channel will start: the larger onset by default, or with
        // method 1 the source's own onset when it has one. For onsets of 0.02 in the source and
        // 0.05 in the destination this gives 0.05 or 0.02.
        dX1c[i] = std::max(xs, xd);
        if (selectX1Method == 1) dX1c[i] = xs > 0.0 ? xs : xd;
        const double srcY = A[i]->Evaluate(dX1c[i]);
        const double dstY1 = B[i]->Evaluate(xd);
        // The mapping sends the source's darkness at the start to the destination's first
        // darkness. In the modes that allow an increase it is not mapped to less than the source
        // already has.
        const double mappedY1 = mayRise ? std::max(srcY, dstY1) : dstY1;
        NgCurvePtr mapping(new qvCurve(false, mode, 0.0, srcY, mappedY1, highlightContrast));
        std::vector<double> x = mapping->interpolator->GetXArray();
        std::vector<double> y = mapping->interpolator->GetYArray();
        uint32_t count = 0;
        qvCurve::AdaptKnotCount(*mapping, x, y, count, 1e-6);
        mapping->SetKnots(x, y);
        M[i] = mapping;
        if (verbose > 0) {
            trace += qvFormatString("%s \t MakeModifiedSource_eNeutralCMYGrays test case %d\n",
                                    NgLabel(static_cast<uint32_t>(i)).c_str(), verbose - 1);
            trace += qvFormatString("SrcCurveDevToL \t %17.14f \t %17.14f \t %17.14f\n", xs, srcY, dX1c[i]);
            trace += qvFormatString("DstCurveDevToL \t %17.14f \t %17.14f \n", xd, dstY1);
            trace += qvFormatString("MappingCurve \t %17.14f \t %17.14f \n", srcY, mappedY1);
        }
    }
    // The first knots of a curve, as "%d \t %17.14f \t %17.14f \n" lines.
    auto knotLines = [](const qvCurve& curve, size_t count) {
        std::string text;
        const auto& kx = curve.interpolator->GetXArray();
        const auto& ky = curve.interpolator->GetYArray();
        for (size_t k = 0; k < count && k < kx.size(); ++k)
            text += qvFormatString("%d \t %17.14f \t %17.14f \n", static_cast<int>(k), kx[k], ky[k]);
        return text;
    };
    if (verbose > 0) {
        trace += qvFormatString("Just created the mapping curves line %d\nknot \t x newmappingCurves \t y newmappingCurves\n",
                                3925);
        for (size_t i = 0; i < n; ++i) {
            trace += qvFormatString("Mapping curve  %d\nknot \t numKnots\t x newmappingCurves \t y newmappingCurves\n",
                                    static_cast<int>(i));
            trace += knotLines(*M[i], 5) + "\n";
        }
    }
    // The choice below reads the mappings of the first three channels, so fewer cannot be handled.
    // The trace is written first, so that it is still there after the exception.
    if (n < 3) {
        Trace(trace);
        throw qvArgumentInvalidException("MakeModifiedSource_eNeutralCMYGrays requires at least the CMY channels, the "
                                         "channel count was too small.",
                                         QV_HERE);
    }
    int chosen = -1;
    std::vector<NgCurvePtr> mapping = M;
    // In the modes that allow an increase, cyan, magenta and yellow share one mapping. Separate
    // mappings would change the three inks differently at the same darkness and tint the grey.
    if (mayRise) {
        // The largest of the three starting points is a place where all three mappings are
        // defined, so their values can be compared there. The highest wins; on a tie magenta goes
        // before yellow and cyan before both, so 0.04, 0.05 and 0.05 select magenta.
        const double dX1max = std::max({0.0, M[0]->x1, M[1]->x1, M[2]->x1});
        const double g0 = M[0]->Evaluate(dX1max), g1 = M[1]->Evaluate(dX1max), g2 = M[2]->Evaluate(dX1max);
        chosen = g2 > std::max(g0, g1) ? 2 : (g1 > g0 ? 1 : 0);
        const double dMin = std::min({M[chosen]->x1, M[0]->x1, M[1]->x1, M[2]->x1});
        NgCurvePtr overall = M[chosen];
        std::string extension;
        // The shared mapping must reach down to the earliest start of the three. If the chosen one
        // starts later, it is extended along a line through its first knots: with slope 0.8,
        // intercept 0.01 and dMin = 0.02 the new first point is (0.02, 0.026).
        if (M[chosen]->x1 > dMin) {
            const std::vector<double>& kx = M[chosen]->interpolator->GetXArray();
            const std::vector<double>& ky = M[chosen]->interpolator->GetYArray();
            double slope = 0.0, intercept = 0.0, spread = 0.0;
            if (kx.size() >= 7) {
                qvFit1DCurve::FitLine(5, kx, ky, slope, intercept, spread);
            } else if (kx.size() >= 2) {
                // Too few knots for the line: continue the first segment.
                slope = (ky[1] - ky[0]) / (kx[1] - kx[0]);
                intercept = ky[0] - slope * kx[0];
            }
            const double newY1 = dMin * slope + intercept;
            std::vector<double> x = kx, y = ky;
            x.insert(x.begin(), dMin);
            y.insert(y.begin(), newY1);
            // A new curve is made, so M keeps the mapping as it was calculated.
            overall = NgCurvePtr(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, dMin, newY1, 1.0));
            overall->SetKnots(x, y);
            std::vector<double> rx = overall->interpolator->GetXArray();
            std::vector<double> ry = overall->interpolator->GetYArray();
            uint32_t count = 0;
            qvCurve::AdaptKnotCount(*overall, rx, ry, count, 1e-6);
            overall->SetKnots(rx, ry);
            if (verbose > 0) {
                extension += qvFormatString("\nMakeModifiedSource_eNeutralCMYGrays theChosenMappingCurve: %d line %d\n"
                                            "Modified Mapping curve\n \t X1 \t  newY1 \n",
                                            chosen, 4040);
                extension += qvFormatString(
                    "Insert new X1 at dtheMinMapCurveX1, newY1 the rest should be from curve %d\n", chosen);
                extension += qvFormatString("newX1 point \t %17.14f  \t %17.14f\n", dMin, newY1);
                static const char* const ordinals[4] = {"first knot  ", "second knot ", "third knot  ", "fourth knot  "};
                for (size_t k = 1; k <= 4 && k < x.size(); ++k)
                    extension += qvFormatString("%s\t %17.14f \t %17.14f\n", ordinals[k - 1], x[k], y[k]);
                extension += qvFormatString("theOverallMapCurve resampled numKnots now %d\n",
                                            static_cast<int>(overall->interpolator->GetXArray().size()));
                extension += knotLines(*overall, 5);
            }
        } else if (verbose > 0) {
            extension += qvFormatString("\nSimply using theChosenMappingCurve %d numKNots: %d line: %d \n", chosen,
                                        static_cast<int>(M[chosen]->interpolator->GetXArray().size()), 4065);
        }
        // Only the three inks share the mapping; black keeps its own.
        for (int c = 0; c < 3; ++c) mapping[c] = overall;
        if (verbose > 0) {
            trace += qvFormatString("Making a match set overallMapping curve line %d \ttheChosenMappingCurve \t %d \t "
                                    "dX1max \t %17.14f \t dtheMinMapCurveX1 \t %17.14f \n",
                                    4012, chosen, dX1max, dMin);
            trace += extension;
        }
    } else if (verbose > 0) {
        trace += qvFormatString("\nSimply using the individual MappingCurves line: %d \n", 4071);
    }
    if (verbose > 0) {
        trace += qvFormatString("MakeModifiedSource_eNeutralCMYGrays newmappingCurves vCurvResultsDevToL Src Curves after "
                                "Cascade Line %d\n",
                                4078);
        trace += "Channel \t ModSrcX1 \t ModSrcY1 \t DestLtoDev_X1 \t Orig_SrcX1 \t Orig_SrcY1 \t MapX1 \t MapY1 \t "
                 "MaxX1ofSrcorDest\n";
    }
    std::vector<NgCurvePtr> result(n);
    for (size_t i = 0; i < n; ++i) {
        NgCurvePtr q = qvCreateCascadeCurve(*A[i], *mapping[i], 1);
        const int index = static_cast<int>(i);
        if (verbose > 0) {
            trace += qvFormatString("%d c  \t %17.14f    \t %17.14f   \t %17.14f    \t %17.14f   \t %17.14f    \t "
                                    "%17.14f   \t %17.14f   \t %17.14f\n",
                                    index, q->x1, NgY1(*q), destinationCurves[i]->x1, A[i]->x1, NgY1(*A[i]),
                                    mapping[i]->x1, NgY1(*mapping[i]), dX1c[i]);
            trace += "knot \t x newSrc\t y newSrc\n" + knotLines(*q, 5) + "\n";
        }
        // A curve that starts before the agreed device value is cut to start there. The chosen
        // channel then begins exactly at the destination's first darkness, and the others at their
        // own value at that point. In the modes without an increase chosen stays -1, so each
        // channel takes its own value.
        const bool moved = q->x1 < dX1c[i];
        if (moved) {
            const double y = index == chosen ? destinationCurves[i]->x1 : q->Evaluate(dX1c[i]);
            q = NgCurvePtr(new qvCurve(false, q->interpolator->GetXArray(), q->interpolator->GetYArray(),
                                       qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, dX1c[i], y, 1.0));
        }
        q->EnforceMinimumSlope(0.02);
        if (verbose > 0) {
            trace += qvFormatString("%d f %s  \t %17.14f    \t %17.14f   \t %17.14f    \t %17.14f   \t %17.14f    \t "
                                    "%17.14f   \t %17.14f\n",
                                    index, moved ? "modX1" : "NoMod", q->x1, NgY1(*q), destinationCurves[i]->x1, A[i]->x1,
                                    NgY1(*A[i]), mapping[i]->x1, NgY1(*mapping[i]));
            trace += "knot \t x newSrc\t y newSrc\n" + knotLines(*q, 5) + "\n";
        }
        result[i] = q;
    }
    if (verbose > 0) {
        trace += qvFormatString("end of MakeModifiedSource_eNeutralCMYGrays: Print the first few values of the modified "
                                "DevCoord->L* curves test %d line %d\n",
                                verbose - 1, 4127);
        for (size_t i = 0; i < n; ++i) {
            const std::string label = NgLabel(static_cast<uint32_t>(i));
            trace += qvFormatString("%s src tint \t %s src L* \t %s dst Coord \t ", label.c_str(), label.c_str(),
                                    label.c_str());
        }
        trace += "\n";
        for (int j = 0; j < 15; ++j) {
            for (size_t i = 0; i < n; ++i) {
                const double x = result[i]->x1 + (1.0 - result[i]->x1) * j / 200.0;
                const double L = result[i]->Evaluate(x);
                trace += qvFormatString("%17.14f \t %17.14f \t %17.14f \t", x, L, destinationCurves[i]->Evaluate(L));
            }
            trace += "\n";
        }
    }
    Trace(trace);
    return result;
}

// ---------------------------------------------------------------------------
// The neutral-grey driver.

void qvColorimetricCurveCalibration::CreateTransferCurveSetForNeutralGrays(
    const qvCountedPointer<qvForwardModel>& sourceModel, const qvCountedPointer<qvForwardModel>& destinationModel,
    const std::vector<qvCountedPointer<qvCurve>>& existingCurves, const qvCountedPointer<qvDictionary>& options,
    std::vector<qvCountedPointer<qvCurve>>& resultCurves) {
    // Runs the whole neutral-grey computation: read and check the options, build source and
    // destination curves according to the balance type, join them for each channel, add the
    // existing curve, smooth, and hand over the set. Balance 0 uses neutral greys for the first
    // four channels and tone curves for the rest; balances 1 and 2 treat every channel alone.
    const uint32_t D = destinationModel->GetNumChannels();
    uint32_t S = sourceModel->GetNumChannels();
    const qvDeviceSpace sourceSpace = sourceModel->m_DeviceSpace;
    const qvDeviceSpace destinationSpace = destinationModel->m_DeviceSpace;
    selectX1Method = 0;

    double darkness = 0.75;
    double heavy = 1.0;
    // Models with fewer than four channels cannot supply CMY greys and black, so the default falls
    // back to separate channels. An explicit option can still ask for 0 and then has to pass the
    // checks below.
    int32_t balance = (D < 4 || S < 4) ? 1 : 0;
    double highlightContrast = 0.7;
    int32_t allowY1Change = 1;
    int32_t distanceType = 0;
    const qvDictionary& d = *options;
    d.GetDouble("qvKey_NeutralDarkness", darkness);
    // This value becomes t0 in NgAim, where 1 - t0 is a divisor; the upper limit of 0.8 keeps it
    // away from zero.
    darkness = std::min(0.8, std::max(0.4, darkness));
    smoothingPercentSet = false;
    {
        double pct = 1.0;
        const int32_t status = d.GetDouble("smoothpct", pct);
        // A missing key counts as set with the full value 1, which leaves the smoothed curve as it
        // is. Any other status leaves the flag off, so SmoothCurve skips the mixing and
        // smoothingPercent is not read.
        if (status == 0 || status == qvDictionaryKeyNotFound) {
            smoothingPercent = pct;
            smoothingPercentSet = true;
        }
    }
    d.GetDouble("HeavyCurveSmoothing", heavy);
    // SlopeLimitSamples uses this as a blending share, so a value outside 0 to 1 would push steps
    // beyond their limits or away from them.
    heavy = std::min(1.0, std::max(0.0, heavy));
    d.GetSInt32("NeutralBalanceType", balance);
    d.GetDouble("HighlightContrast", highlightContrast);
    d.GetSInt32("AllowY1Change", allowY1Change);
    d.GetSInt32("SelectX1Method", selectX1Method);
    const int32_t alignMode = NgMode(allowY1Change);

    // Every check before any curve is built.
    if (balance < 0 || balance > 2) {
        throw qvArgumentInvalidException(qvFormatString("NeutralBalanceType must be 0, 1 or 2 (%d)", balance), QV_HERE);
    }
    // The order matters as well as the presence of the inks, because the neutral-grey methods
    // address cyan, magenta, yellow and black as channels 0 to 3.
    auto isCMYK = [](const qvDeviceSpace& space) {
        return space.GetNumChannels() >= 4 && space.GetColorant(0) == qvColorantCyan &&
               space.GetColorant(1) == qvColorantMagenta && space.GetColorant(2) == qvColorantYellow &&
               space.GetColorant(3) == qvColorantBlack;
    };
    if (balance == 0 && (!isCMYK(sourceSpace) || !isCMYK(destinationSpace))) {
        throw qvArgumentInvalidException(
            "NeutralBalanceType 0 needs cyan, magenta, yellow and black in the first four channels of both models",
            QV_HERE);
    }
    // Channels beyond black are compared by name with the source channel of the same index, so the
    // source needs at least as many channels as the destination.
    if (balance == 0 && D > S) {
        throw qvArgumentInvalidException(
            qvFormatString("NeutralBalanceType 0 needs a source channel for destination channel %u", S), QV_HERE);
    }
    CheckModelColours(sourceModel, "source");
    CheckModelColours(destinationModel, "destination");

    if (verbose > 0) {
        std::string text = qvFormatString(
            "\n\n =Start Case %d = = = = = = = qvColorimetricCurveCalibration::CreateTransferCurveSetForNeutralGrays = = "
            "= = = = = = \n",
            verbose - 1);
        text += qvFormatString("qvKey_HighlightContrast: %f\n", highlightContrast);
        text += qvFormatString("qvKey_SelectX1Method: %s\n", selectX1Method == 0 ? "eMaximumX1" : "eNonzeroSourceX1");
        if (smoothingPercentSet) {
            text += qvFormatString("qvKey_SmoothingPercentUse: \t %f \t HeavySmoothing \t %f\n", smoothingPercent, heavy);
        } else {
            text += qvFormatString("qvKey_SmoothingPercentUse: off \t HeavySmoothing \t %f\n", heavy);
        }
        static const char* const kModes[4] = {"qvCurve::ALLOW_NO_CHANGE_FROM_Y1\n", "qvCurve::ALLOW_INCREASE_ONLY\n",
                                              "qvCurve::ALLOW_DECREASE_ONLY\n", "qvCurve::ALLOW_BOTH\n"};
        if (allowY1Change >= 0 && allowY1Change <= 3) {
            text += kModes[allowY1Change];
        } else {
            text += qvFormatString(" = =  Bad = = Bogus qvCurve::AllowY1ChangeEnum = %d\n", allowY1Change);
        }
        const qvCountedPointer<qvForwardModel> models[2] = {sourceModel, destinationModel};
        const char* const kPrefix[2] = {"inSrcForwardModel", "inDstForwardModel"};
        for (int k = 0; k < 2; ++k) {
            qvForwardModel& model = *models[k];
            const uint32_t channels = model.m_XDiscontinuities.GetNumChannels();
            qvDeviceCoord zero(model.GetNumChannels());
            for (uint32_t c = 0; c < channels && c < model.GetNumChannels(); ++c) {
                qvDeviceCoord solo(model.GetNumChannels());
                solo[c] = model.m_XDiscontinuities[c];
                const double step = NgDistance(NgEvaluate(model, zero), NgEvaluate(model, solo));
                text += qvFormatString("%s chan \t %d \t\t X1 \t %17.14f \t X1stepdE \t %17.14f\n", kPrefix[k],
                                       static_cast<int>(c), model.m_XDiscontinuities[c], step);
            }
        }
        Trace(text, true);
    }
    d.GetSInt32("DistanceMeasureType", distanceType);
    // With no source channels left, each channel takes the default curve as its source side, and
    // balance 2 depends on the destination's ramps alone. This has to stay above the comparison of
    // S and D below, which balance 2 passes because of it.
    if (balance == 2) S = 0;
    qvCountedPointer<qvDistanceMeasure> measure;
    switch (distanceType) {
        case 1: measure = qvCountedPointer<qvDistanceMeasure>(new qvDeltaE1994Distance()); break;
        case 2: measure = qvCountedPointer<qvDistanceMeasure>(new qvDeltaE2000Distance()); break;
        case 3: measure = qvCountedPointer<qvDistanceMeasure>(new qvDeltaECMCDistance()); break;
        case 4: measure = qvCountedPointer<qvDistanceMeasure>(new qvWeightedLChDistance()); break;
        // Type 0 and unknown numbers both end at the base measure, so a wrong number raises no
        // error.
        default: measure = qvCountedPointer<qvDistanceMeasure>(new qvDistanceMeasure()); break;
    }
    Trace(qvFormatString("Distance Measure Type: %d\n", distanceType));
    // The loop below uses one existing curve per destination channel by index, so a set of another
    // size is refused before any curve is built.
    if (!existingCurves.empty() && existingCurves.size() != D) {
        throw qvArgumentInvalidException(
            "CreateTransferCurveSetForNeutralGrays requires inExistingTransferCurveSet to be either empty or have the "
            "same number of entries as destination channels",
            QV_HERE);
    }
    if (D <= 4 && S > D) {
        throw qvArgumentInvalidException(
            "CreateTransferCurveSetForNeutralGrays requires at least as many destination channels as source channels",
            QV_HERE);
    }
    for (const auto& curve : existingCurves) {
        if (curve.IsEmpty()) throw qvArgumentNullException("Existing transfer curve missing", QV_HERE);
    }

    std::vector<NgCurvePtr> sourceCurves(D), destinationCurves(D), modified;
    if (balance == 0) {
        qvLabTriple desired;
        // Starting point for both anchors: a neutral mid grey. PickAnchorColors changes only its
        // lightness.
        desired.L = 54.0;
        desired.a = 0.0;
        desired.b = 0.0;
        qvLabTriple cmyAnchor, blackAnchor;
        PickAnchorColors(sourceModel, destinationModel, desired, cmyAnchor, blackAnchor);
        Trace(std::string(80, '=') + "\n = = = Call MakeNeutralCurve for Source Model = = = \n");
        // Both processes get the same two anchors and the same darkness setting. This is what
        // makes equal positions on the two scales comparable when the curves are joined.
        MakeNeutralCurve("Source", sourceModel, cmyAnchor, blackAnchor, sourceCurves, darkness);
        Trace("\n = = = Call MakeNeutralCurve for Destination Model = = = \n");
        MakeNeutralCurve("Destination", destinationModel, cmyAnchor, blackAnchor, destinationCurves, darkness);
        if (verbose > 0) {
            std::string text = "\n = = = TableDarknessCurves: qvColorimetricCurveCalibration::CreateTransferCurveSetForNeutralGrays = = =\n";
            text += qvFormatString("Test Case: %d line %d\n", verbose - 1, 5431);
            text += "This only prints the possible first 200 knots in the transfer curves,\nthe source and destination "
                    "darkness to device coordinate knots of every channel,\nside by side, one row per knot index.\n";
            size_t rows = 201;
            for (uint32_t c = 0; c < D; ++c) {
                const size_t k = sourceCurves[c]->interpolator->GetXArray().size();
                text += qvFormatString("Curve %d \t %d \t points\n", static_cast<int>(c), static_cast<int>(k));
                rows = std::min(rows, k);
            }
            for (uint32_t c = 0; c < D; ++c) {
                text += qvFormatString(" SrcDark[%d] \t SrcDevCoord[%d] \t DstDark[%d] \t DstDevCoord[%d] \t ", c, c, c, c);
            }
            text += "\n";
            for (size_t r = 0; r < rows; ++r) {
                for (uint32_t c = 0; c < D; ++c) {
                    for (const NgCurvePtr* curve : {&sourceCurves[c], &destinationCurves[c]}) {
                        const auto& kx = (*curve)->interpolator->GetXArray();
                        const auto& ky = (*curve)->interpolator->GetYArray();
                        text += r < kx.size() ? qvFormatString("%17.14f \t %17.14f \t ", kx[r], ky[r]) : std::string(" \t  \t ");
                    }
                }
                text += "\n";
            }
            Trace(text);
        }
        // Only the first four channels go through the grey mapping; further channels are joined
        // one by one in the loop below.
        const std::vector<NgCurvePtr> cmyk(sourceCurves.begin(), sourceCurves.begin() + 4);
        const std::vector<NgCurvePtr> cmykDestination(destinationCurves.begin(), destinationCurves.begin() + 4);
        modified = MakeModifiedSource_eNeutralCMYGrays(highlightContrast, cmyk, cmykDestination, allowY1Change);
    }

    // The curves on each side of a channel's transfer curve, for its trace.
    NgCurvePtr sourceSide, destinationSide;
    // Joins two curves that both lead from device value to depth: the destination is inverted, the
    // source gets a start the destination can print, and the chain runs from source device value
    // through depth to destination device value. It also records the two sides for the trace, so
    // these always belong to the latest call.
    auto compose = [&](const NgCurvePtr& f, const NgCurvePtr& g) {
        f->CreateInverseCurve(false, 4096);
        const NgCurvePtr gInverse = g->CreateInverseCurve(false, 4096);
        const NgCurvePtr aligned = AlignCurveOnset(f, gInverse, alignMode, highlightContrast);
        sourceSide = aligned;
        destinationSide = gInverse;
        return qvCreateCascadeCurve(*aligned, *gInverse, 3);
    };
    std::vector<NgCurvePtr> results(D);
    currentChannel = 0;
    for (uint32_t c = 0; c < D; ++c) {
        NgCurvePtr T;
        if (balance != 0) {
            if (c < S) {
                MakeAccumulatedDifferenceCurve(sourceModel, c, measure, sourceCurves[c]);
            } else {
                sourceCurves[c] = NgDefaultCurve();
            }
            MakeAccumulatedDifferenceCurve(destinationModel, c, measure, destinationCurves[c]);
            T = compose(sourceCurves[c], destinationCurves[c]);
        } else if (c < 4) {
            // The destination curve already leads from darkness to device value here, so it is
            // joined directly. Passing it through compose would invert it once more.
            T = qvCreateCascadeCurve(*modified[c], *destinationCurves[c], 3);
            sourceSide = modified[c];
            destinationSide = destinationCurves[c];
        } else {
            // The source ramp is measured only when both processes name the same colorant in this
            // channel. Otherwise the plain curve that MakeNeutralCurve left there serves as the
            // source.
            if (sourceSpace.GetColorantName(c) == destinationSpace.GetColorantName(c)) {
                sourceCurves[c] = qvCreateSCTVCurve(sourceModel, c);
            }
            destinationCurves[c] = qvCreateSCTVCurve(destinationModel, c);
            T = compose(sourceCurves[c], destinationCurves[c]);
        }
        if (verbose > 0) {
            std::string text = qvFormatString("%s\tuChannel\t%d\tTransCurveDisc\t%17.14f\tDestCurveDisc\t%17.14f\n",
                                              NgLabel(c).c_str(), static_cast<int>(c), T->x1, destinationSide->x1);
            text += "SourceTint\tSourceL\tDestL\tDestTint\tTransCurveOut\n";
            for (int i = 0; i <= 100; ++i) {
                const double t = T->x1 + i * (1.0 - T->x1) / 100.0;
                double side = sourceSide->Evaluate(t);
                // A value within 0.00001 of the destination's start is set onto it, so the table
                // shows the onset and not a value just before it.
                if (std::fabs(side - destinationSide->x1) < 1e-5) side = destinationSide->x1;
                text += qvFormatString("%17.14f\t%17.14f\t%17.14f\t%17.14f\t%17.14f\n", t, sourceSide->Evaluate(t), side,
                                       destinationSide->Evaluate(side), T->Evaluate(t));
            }
            Trace(text);
        }
        // The new curve is applied first and its result goes into the existing one. Smoothing
        // follows on the combined curve, so it also covers ripples that the existing curve brings
        // in.
        if (!existingCurves.empty()) T = qvCreateCascadeCurve(*T, *existingCurves[c], 3);
        T = SmoothCurve(T, heavy);
        ++currentChannel;
        // Comes last because smoothing could leave stretches that are nearly flat.
        T->EnforceMinimumSlope(0.05);
        results[c] = T;
    }

    if (verbose > 0) {
        double lo = 1.0, hi = 0.0;
        for (const auto& curve : results) {
            lo = std::min(lo, curve->x1);
            hi = std::max(hi, curve->x1);
        }
        // If all onsets agree to within one step of a 16-bit scale, the table starts at the onset;
        // otherwise it starts at the earliest one.
        if (!(hi - lo > 1.0 / 65535.0)) lo = hi;
        std::string text = qvFormatString("\n = = = TableFinalTransferCurves test case %d\nX1 \t ", verbose - 1);
        for (const auto& curve : results) text += qvFormatString("%17.14f \t ", curve->x1);
        text += "\nY1 \t ";
        for (const auto& curve : results) text += qvFormatString("%17.14f \t ", NgY1(*curve));
        text += "\n";
        for (uint32_t c = 0; c < D; ++c) text += qvFormatString("%sChannel%d", c == 0 ? " Tint \t " : " \t ", c);
        text += "\n";
        for (int i = 0; i <= 100; ++i) {
            const double t = lo + i * (1.0 - lo) / 100.0;
            text += qvFormatString("%17.14f", t);
            for (const auto& curve : results) text += qvFormatString(" \t %17.14f", curve->Evaluate(t));
            text += "\n";
        }
        Trace(text);
    }
    // The swap is the only write to the caller's vector, so an exception anywhere above leaves it
    // unchanged.
    resultCurves.swap(results);
}
