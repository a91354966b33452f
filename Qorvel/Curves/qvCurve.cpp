/*
 * Holds a tone curve as a constant y0 below x1 and an interpolator over knots from there up.
 * Construction from a line or from given knots mostly ends in ShapeFromBase, which bends a base
 * curve to the wanted value at x1 and stores 256 samples of it. Inversion swaps the knot lists
 * after AdaptKnotCount has chosen how densely to sample them. Most methods use the interpolator
 * without checking it, so each way of building a curve has to set one. SetKnots trims at x1, while
 * code that calls the interpolator's own SetKnots keeps lower knots; Save and Load preserve that
 * difference.
 */
#include "Curves/qvCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"

namespace {
// Tolerance of the knot-count rule used by inversion.
constexpr double kInverseTolerance = 0.00015;
// Samples of the knot-count rule, and the most knots it gives.
constexpr int32_t kAdaptSamples = 4096;
constexpr uint32_t kMaxKnots = 4096;
// Largest half-width of the knot-count rule's window search.
constexpr int32_t kMaxHalfWidth = 408;
// Knots of a shaped curve.
constexpr int kShapeSamples = 256;
// Knots closer than this above x1 are replaced by the knot at x1.
constexpr double kNearEqual = 1e-7;
// The dictionary item that says the knots are held as they stand, none
// trimmed at x1 on loading. Written only for a curve whose knots the trim
// would change (knots below x1, or closer above it than the trim keeps), so
// the dictionaries of every other curve stay as they always were, and a
// dictionary without it loads as it always has.
const char kUntrimmedKnots[] = "untrimmedKnots";

qvCountedPointer<qv1DInterpolator> NewHermite(bool noOvershoot) {
    qv1DHermiteInterpolator* hermite = new qv1DHermiteInterpolator();
    qvCountedPointer<qv1DInterpolator> result(hermite);
    if (noOvershoot) hermite->SetNoOvershoot(true);
    return result;
}

// A new interpolator of the selected kind; a Hermite one with no-overshoot on.
qvCountedPointer<qv1DInterpolator> NewWorking(bool linear) {
    if (linear) return qvCountedPointer<qv1DInterpolator>(new qv1DLinearInterpolator());
    return NewHermite(true);
}
}  // namespace

// ---------------------------------------------------------------------------
// Construction and copying

qvCurve::qvCurve(bool linear, AllowY1ChangeEnum mode, double y0_, double x1_, double y1,
                 double contrast)
    : y0(y0_),
      x1(x1_),
      linearInterpolateMode(linear),
      invertedCurve(false),
      highlightContrast(contrast),
      allowY1ChangeMode(mode) {
    // Initialize stores neither the contrast nor the mode in the members; the initialiser list
    // above is the only place where they are kept.
    Initialize(linear, mode, y0_, x1_, y1, contrast);
}

qvCurve::qvCurve(bool linear, const std::vector<double>& xKnots,
                 const std::vector<double>& yKnots, AllowY1ChangeEnum mode, double y0_, double x1_,
                 double y1, double contrast)
    : y0(y0_),
      x1(x1_),
      linearInterpolateMode(linear),
      invertedCurve(false),
      highlightContrast(contrast),
      allowY1ChangeMode(mode) {
    InitializeFromKnots(linear, xKnots, yKnots, mode, y0_, x1_, y1, contrast);
}

qvCurve::qvCurve(const qvCountedPointer<qv1DFunction>& function, bool linear, double y0_,
                 double x1_)
    : y0(y0_),
      x1(x1_),
      linearInterpolateMode(linear),
      invertedCurve(false),
      highlightContrast(1.0),
      allowY1ChangeMode(ALLOW_NO_CHANGE_FROM_Y1) {
    const qv1DInterpolator* knots = dynamic_cast<const qv1DInterpolator*>(function.Get());
    if (knots == nullptr)
        throw qvArgumentException("Invalid qv1DFunction specified in qvCurve init", QV_HERE);
    // The wanted value is the one the function already has at x1, so shaping aims at no change
    // there. If that value is exactly 0, InitializeFromKnots keeps the given knots instead of
    // replacing them by samples.
    const double y1 = knots->Evaluate(x1_);
    // Copies: the curve keeps no reference to the function.
    const std::vector<double> xKnots(knots->GetXArray());
    const std::vector<double> yKnots(knots->GetYArray());
    InitializeFromKnots(linear, xKnots, yKnots, ALLOW_NO_CHANGE_FROM_Y1, y0_, x1_, y1, 1.0);
}

qvCurve::qvCurve(const qvCurve& other)
    : interpolator(CopyInterpolator(*other.interpolator, other.linearInterpolateMode)),
      y0(other.y0),
      x1(other.x1),
      linearInterpolateMode(other.linearInterpolateMode),
      invertedCurve(other.invertedCurve),
      highlightContrast(other.highlightContrast),
      allowY1ChangeMode(other.allowY1ChangeMode) {
    // CopyInterpolator may have built a new Hermite interpolator with no-overshoot off, so it is
    // switched on here whatever the source was.
    ApplyNoOvershoot();
}

qvCurve::qvCurve(const qvDictionary& dictionary)
    : y0(0.0),
      x1(0.0),
      linearInterpolateMode(false),
      invertedCurve(false),
      highlightContrast(1.0),
      allowY1ChangeMode(ALLOW_NO_CHANGE_FROM_Y1) {
    // Load falls back on the contrast and mode already in the members when the dictionary lacks
    // them, so the defaults above must be set first.
    Load(dictionary);
}

qvCurve& qvCurve::operator=(const qvCurve& other) {
    if (this == &other) return *this;
    interpolator = CopyInterpolator(*other.interpolator, other.linearInterpolateMode);
    y0 = other.y0;
    x1 = other.x1;
    linearInterpolateMode = other.linearInterpolateMode;
    // Reads linearInterpolateMode and the new interpolator, so both have to be assigned before
    // this call.
    ApplyNoOvershoot();
    invertedCurve = other.invertedCurve;
    highlightContrast = other.highlightContrast;
    allowY1ChangeMode = other.allowY1ChangeMode;
    return *this;
}

qvCountedPointer<qvCurve> qvCurve::Clone() const { return qvCountedPointer<qvCurve>(new qvCurve(*this)); }

qvCurve::~qvCurve() {}

qvCountedPointer<qv1DInterpolator> qvCurve::NewInterpolator() const {
    if (linearInterpolateMode)
        return qvCountedPointer<qv1DInterpolator>(new qv1DLinearInterpolator());
    return NewHermite(false);
}

qvCountedPointer<qv1DInterpolator> qvCurve::CopyInterpolator(const qv1DInterpolator& source,
                                                             bool linear) {
    if (linear) {
        if (const auto* s = dynamic_cast<const qv1DLinearInterpolator*>(&source))
            return qvCountedPointer<qv1DInterpolator>(new qv1DLinearInterpolator(*s));
    } else {
        if (const auto* s = dynamic_cast<const qv1DHermiteInterpolator*>(&source))
            return qvCountedPointer<qv1DInterpolator>(new qv1DHermiteInterpolator(*s));
    }
    // An interpolator of the other kind: its knots in a new one of the
    // requested kind.
    qvCountedPointer<qv1DInterpolator> result =
        linear ? qvCountedPointer<qv1DInterpolator>(new qv1DLinearInterpolator())
               : NewHermite(false);
    // A source with fewer than two knots gives an interpolator that has not been given any.
    if (source.GetNumKnots() >= 2) result->SetKnots(source.GetXArray(), source.GetYArray());
    return result;
}

void qvCurve::ApplyNoOvershoot() {
    if (linearInterpolateMode) return;
    if (auto* hermite = dynamic_cast<qv1DHermiteInterpolator*>(interpolator.Get()))
        hermite->SetNoOvershoot(true);
}

// ---------------------------------------------------------------------------
// Initialisation

void qvCurve::Initialize(bool linear, AllowY1ChangeEnum mode, double y0_, double x1_, double y1,
                         double contrast) {
    y0 = y0_;
    x1 = x1_;
    linearInterpolateMode = linear;
    invertedCurve = false;
    // A wanted value of exactly 0 needs no shaping: two knots run from (x1, 0) to (1, 1). With x1
    // at 0.1 in linear mode, an input of 0.55 gives 0.5. Mode and contrast have no effect in this
    // branch.
    if (y1 == 0.0) {
        interpolator = NewInterpolator();
        ApplyNoOvershoot();
        interpolator->SetKnots(std::vector<double>{x1_, 1.0}, std::vector<double>{0.0, 1.0});
        return;
    }
    qvCountedPointer<qv1DInterpolator> base = NewHermite(false);
    base->SetKnots(std::vector<double>{0.0, 1.0}, std::vector<double>{0.0, 1.0});
    ShapeFromBase(base, mode, x1_, y1, contrast);
}

void qvCurve::InitializeFromKnots(bool linear, const std::vector<double>& xKnots,
                                  const std::vector<double>& yKnots, AllowY1ChangeEnum mode,
                                  double y0_, double x1_, double y1, double contrast) {
    if (y1 == 0.0) {
        // Called for the members and the interpolator it sets; its two knots are replaced at once.
        // The new knots bypass the curve's own SetKnots, so those below x1 stay and can still be
        // read when the threshold is ignored.
        Initialize(linear, mode, y0_, x1_, 0.0, contrast);
        interpolator->SetKnots(xKnots, yKnots);
        if (interpolator->GetXArray()[0] != 0.0) ExtendKnotsToStart(0.0, interpolator);
        return;
    }
    y0 = y0_;
    x1 = x1_;
    linearInterpolateMode = linear;
    invertedCurve = false;
    qvCountedPointer<qv1DInterpolator> working = NewWorking(linear);
    working->SetKnots(xKnots, yKnots);
    // The base must reach down to 0 before anything is evaluated at x1, which may lie below the
    // first given knot.
    if (working->GetXArray()[0] != 0.0) ExtendKnotsToStart(0.0, working);
    // In this mode ShapeFromBase takes the base's own value at x1 as its target, so the base is
    // first cut to begin exactly there.
    if (mode == ALLOW_BOTH) {
        std::vector<double> x, y;
        KnotsFromX1(x1_, working, x, y);
        working->SetKnots(x, y);
    }
    ShapeFromBase(working, mode, x1_, y1, contrast);
}

// ---------------------------------------------------------------------------
// Knots

void qvCurve::SetKnots(const std::vector<double>& xKnots, const std::vector<double>& yKnots) {
    interpolator->SetKnots(xKnots, yKnots);
    // With x1 at 0 or below the knots are stored as given, even if they start elsewhere.
    if (x1 > 0.0) TrimKnotsBelowX1();
}

void qvCurve::TrimKnotsBelowX1() {
    std::vector<double> x, y;
    KnotsFromX1(x1, interpolator, x, y);
    interpolator->SetKnots(x, y);
}

// Appends to the output lists, so callers pass empty ones that are not the interpolator's own
// arrays. The first knot is interpolated at start, and the others follow if they lie far enough
// above it: start 0.1 with knots at 0, 0.05, 0.2 and 1 gives 0.1, 0.2 and 1.
void qvCurve::KnotsFromX1(double start, const qvCountedPointer<qv1DInterpolator>& interp,
                          std::vector<double>& xKnots, std::vector<double>& yKnots) const {
    xKnots.push_back(start);
    yKnots.push_back(interp->Evaluate(start));
    const std::vector<double>& xs = interp->GetXArray();
    const std::vector<double>& ys = interp->GetYArray();
    const size_t n = std::min(xs.size(), ys.size());
    for (size_t i = 0; i < n; ++i) {
        if (xs[i] >= start + kNearEqual) {
            xKnots.push_back(xs[i]);
            yKnots.push_back(ys[i]);
        }
    }
}

std::vector<double> qvCurve::Evaluate(const std::vector<double>& x,
                                      const bool& ignoreThreshold) const {
    std::vector<double> result(x.size());
    const size_t n = x.size();
    const double* in = x.data();
    double* out = result.data();
    // Ignoring the threshold sends inputs below x1 to the interpolator too; resampling relies on
    // this to read the knots' own values and never y0.
    if (ignoreThreshold) {
        if (n > 0) interpolator->EvaluateDirect(in, out, n);
        return result;
    }
    // Inputs below x1 take y0; the interpolator is looked up at the first
    // input that reaches it.
    const qv1DInterpolator* knots = nullptr;
    for (size_t i = 0; i < n; ++i) {
        if (in[i] < x1) {
            out[i] = y0;
            continue;
        }
        if (knots == nullptr) knots = &*interpolator;
        out[i] = knots->EvaluateDirect(in[i]);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Inversion

qvCountedPointer<qvCurve> qvCurve::CreateInverseCurve(bool, int) const {
    std::vector<double> x(interpolator->GetXArray());
    std::vector<double> y(interpolator->GetYArray());
    // The y values become the inverse's x knots, so they must rise strictly. The negated test also
    // rejects values that are not numbers.
    for (size_t i = 1; i < y.size(); ++i)
        if (!(y[i] > y[i - 1]))
            throw qvInvalidOperationException("Attempt to invert a non-monotonic curve", QV_HERE);

    uint32_t count1 = 0;
    AdaptKnotCount(*this, x, y, count1, kInverseTolerance);

    // Input and output trade places at the threshold: the inverse starts at this curve's value at
    // x1 and should give x1 there. The knots built by this constructor are replaced just below.
    // Neither unnamed argument of the method has any influence.
    qvCountedPointer<qvCurve> inverse(new qvCurve(linearInterpolateMode, ALLOW_NO_CHANGE_FROM_Y1,
                                                  y0, interpolator->Evaluate(x1), x1, 1.0));
    inverse->invertedCurve = true;
    inverse->SetKnots(y, x);

    // An inverse is steep where the curve is flat and may need more knots than the curve did. This
    // pass is run for count2 alone: when that is larger, the curve itself is sampled again with
    // that many knots and the lists are swapped anew; otherwise the first inverse stands.
    uint32_t count2 = 0;
    AdaptKnotCount(*inverse, x, y, count2, kInverseTolerance);
    if (count2 > count1) {
        ResampleKnots(x, y, static_cast<int32_t>(count2));
        inverse->SetKnots(y, x);
    }
    return inverse;
}

// ---------------------------------------------------------------------------
// Shaping

void qvCurve::ShapeFromBase(const qvCountedPointer<qv1DInterpolator>& base,
                            AllowY1ChangeEnum mode, double start, double y1, double h) {
    // Holds the base alive when it is the curve's own interpolator.
    const qvCountedPointer<qv1DInterpolator> keep(base);
    // Each sample is the base plus two weighted corrections. The local one is a parabola worth dy
    // at start that fades to 0 at xEnd; the proportional one shrinks the distance to 1 by a fixed
    // share. The weights w and p add up to 1 when dy is not 0, so the curve meets the wanted value
    // at start.
    const qv1DInterpolator& b = *keep;
    const double f1 = b.Evaluate(start);

    double yt;
    // A mode that forbids the change makes yt equal to f1. Then dy is 0, both weights become 0 and
    // the result is the base resampled: a base value of 0.1 with y1 at 0.05 stays 0.1 under
    // ALLOW_INCREASE_ONLY.
    switch (mode) {
        case ALLOW_INCREASE_ONLY: yt = f1 < y1 ? y1 : f1; break;
        case ALLOW_DECREASE_ONLY: yt = y1 > f1 ? f1 : y1; break;
        case ALLOW_BOTH: yt = f1; break;
        default: yt = y1; break;
    }

    const double dy = yt - f1;
    const double s = (b.Evaluate(start + 1e-5) - f1) / 1e-5;
    // Holding the contrast below 1 keeps t apart from a nonzero s, since s - t is the divisor of
    // xc below.
    const double hCap = std::min(h, 0.999);
    const double t = dy < -1e-5 ? s / hCap : s * hCap;

    double r = 1.0;
    // r compares the start slope with s when the parabola stretches all the way to 1, inverted for
    // a downward shift. It is the gentlest change the local correction can make alone.
    if (s != 0.0 && start != 1.0) r = 1.0 - (2.0 * dy / (1.0 - start)) / s;
    if (dy < 0.0) r = 1.0 / r;

    double xEnd;
    // Ending the parabola at xc makes the start slope t. For the line y = x with start 0, y1 0.1
    // and h 0.5: s is 1, t is 0.5, dy is 0.1 and xc is 0.4. The sample at 0.2 then gets a quarter
    // of dy and becomes 0.225.
    const double xc = 2.0 * dy / (s - t) + start;
    // The correction runs to 1 when xc falls outside start to 1 or the base is nearly flat at
    // start. The negated slope test also catches a slope that is not a number.
    if (start > xc || xc > 1.0 || r > 1.0 || !(std::fabs(s) > 0.21) || r < 0.0) {
        xEnd = 1.0;
    } else if (!(h > r)) {
        xEnd = xc;
    } else {
        const double t2 = dy < -1e-5 ? s / r : s * r;
        const double xc2 = 2.0 * dy / (s - t2) + start;
        xEnd = start > xc2 ? start : std::min(1.0, xc2);
    }

    double w = 0.0;
    // A contrast between r and 1 mixes both corrections. In the example of y = x raised to 0.1, r
    // is 0.8: h 0.9 gives w 0.5, h 1 gives the proportional part alone, and h at or below 0.8 the
    // parabola alone.
    if (!(dy == 0.0 || r == 1.0)) w = std::clamp((1.0 - h) / (1.0 - r), 0.0, 1.0);
    const double p = dy == 0.0 ? 0.0 : 1.0 - w;

    // No shift at the start needs no proportional correction (this also covers a
    // base that is already 1 there, where the quotient would be 0/0).
    const double q = y1 == f1 ? 0.0 : 1.0 - (1.0 - y1) / (1.0 - f1);
    // A base that is 1 at the start gives no finite proportional correction.
    if (start != xEnd && !std::isfinite(q))
        throw qvArgumentInvalidException("Cannot shape a curve from a base whose value at x1 is 1",
                                         QV_HERE);

    std::vector<double> xs, ys;
    xs.reserve(kShapeSamples);
    ys.reserve(kShapeSamples);
    // These defaults make the test firstX > lastNegX fail when no sample is negative or when all
    // are, so only a curve that begins below 0 and then comes up to it goes on to the second
    // stage.
    double lastNegX = 1.0, lastNegY = 1.0;
    double firstX = 0.0, firstY = 0.0;
    bool seenNonNegative = false;
    // Without this test, a correction of almost no width would divide by nearly 0 when u is
    // computed.
    const bool local = std::fabs(start - xEnd) >= kNearEqual;
    for (int i = 0; i < kShapeSamples; ++i) {
        const double x = i * (1.0 - start) / 255.0 + start;
        const double fb = b.Evaluate(x);
        double c = 0.0;
        if (x < xEnd && local) {
            const double u = (x - xEnd) / (start - xEnd);
            c = u * u * dy;
        }
        const double g = start == xEnd ? 0.0 : (1.0 - fb) * q;
        const double y = fb + w * c + p * g;
        xs.push_back(x);
        ys.push_back(y);
        if (!seenNonNegative) {
            if (y < 0.0) {
                lastNegX = x;
                lastNegY = y;
            } else {
                firstX = x;
                firstY = y;
                seenNonNegative = true;
            }
        }
    }

    interpolator = NewInterpolator();
    ApplyNoOvershoot();
    interpolator->SetKnots(xs, ys);

    if (!(firstX > lastNegX)) return;
    // Straight-line estimate of where the curve leaves 0. Samples (0.10, -0.01) and (0.11, 0.03)
    // give a slope of 4 and v close to 0.1025.
    const double m = (firstY - lastNegY) / (firstX - lastNegX);
    if (!(m > 0.0)) return;
    double v = (1e-9 - (firstY - firstX * m)) / m;

    // With x1 at 0 the temporary curve keeps all knots, including the negative ones, which the
    // inverse needs to find the crossing.
    qvCurve temporary(linearInterpolateMode, ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0);
    temporary.SetKnots(xs, ys);
    const std::vector<double>& ty = temporary.interpolator->GetYArray();
    // CreateInverseCurve throws for knots that do not rise strictly, so such a curve keeps the
    // straight-line estimate.
    bool rising = true;
    for (size_t i = 1; i < ty.size() && rising; ++i) rising = ty[i] > ty[i - 1];
    if (rising) {
        qvCountedPointer<qvCurve> inverse = temporary.CreateInverseCurve(false, 4096);
        double z = 1e-9;
        for (int k = 0; k < 11; ++k) {
            // The inverse is resampled from 0 while these knots start at the
            // step, so a step barely below 0 can leave it no finite value
            // there: the straight-line estimate then stands.
            const double found = inverse->Evaluate(z);
            if (!std::isfinite(found)) break;
            v = found;
            z += 1e-9;
            // Asks the inverse for slightly higher outputs until the curve itself confirms at
            // least 1e-9 at v. After eleven tries the last value found is used.
            if (k < 10 && temporary.Evaluate(v) >= 1e-9) break;
        }
    }

    xs.clear();
    ys.clear();
    for (int i = 0; i < kShapeSamples; ++i) {
        const double x = i * (1.0 - v) / 255.0 + v;
        xs.push_back(x);
        ys.push_back(temporary.Evaluate(x));
    }
    interpolator->SetKnots(xs, ys);
    // The start moves to the crossing, so x1 can end up above the value the caller gave, and
    // inputs below it now take y0. The new knots begin at v and need no trimming.
    x1 = v;
}

bool qvCurve::ExtendKnotsToStart(const double& start,
                                 const qvCountedPointer<qv1DInterpolator>& interp) {
    if (interp->GetNumKnots() < 2)
        throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
    // Taken once, before the loop: the knots inserted below change the first x, but the spacing
    // has to come from the original one.
    const double xf = interp->GetXArray()[0];
    static const double kReach[3] = {0.035, 0.045, 0.06};
    // Adds eight knots in front, walking down to start. With start 0 and a first knot at 0.08 they
    // land at 0.07, 0.06 and so on to 0. Each pass extrapolates from the knot the last one added.
    for (int k = 7; k >= 0; --k) {
        double xn = start + k * 0.125 * (xf - start);
        xn = std::min(xn, xf);
        if (xn < start) xn = start;
        const double xa = interp->GetXArray()[0];
        double sum = 0.0;
        for (double d : kReach) {
            const double fa = interp->Evaluate(xa);
            const double xs = xa + 0.0001;
            double s = (interp->Evaluate(xs) - fa) / (xs - xa);
            s = std::clamp(s, 0.0, 20.0);
            const double xc = xa + d;
            const double fc = interp->Evaluate(xc);
            // Bends a parabola through the first knot, with the clamped slope there, so that it
            // meets the curve at distance d. The three distances give three estimates at xn, and
            // the new knot takes their mean.
            const double a = (fc - fa - s * (xc - xa)) / ((xc - xa) * (xc - xa));
            sum += fa + s * (xn - xa) + a * (xn - xa) * (xn - xa);
        }
        std::vector<double> x(interp->GetXArray());
        std::vector<double> y(interp->GetYArray());
        x.insert(x.begin(), xn);
        y.insert(y.begin(), sum / 3.0);
        interp->SetKnots(x, y);
    }
    return true;
}

bool qvCurve::ExtendKnotsToStart(const double& start) {
    // Works on a separate interpolator, so the curve is unchanged if the extension throws. The
    // result is stored without trimming, since SetKnots would cut the new knots off again at an x1
    // above 0.
    qvCountedPointer<qv1DInterpolator> working = NewWorking(linearInterpolateMode);
    working->SetKnots(interpolator->GetXArray(), interpolator->GetYArray());
    ExtendKnotsToStart(start, working);
    interpolator->SetKnots(working->GetXArray(), working->GetYArray());
    return true;
}

// ---------------------------------------------------------------------------
// Resampling and minimum slope

void qvCurve::ResampleKnots(std::vector<double>& xKnots, std::vector<double>& yKnots,
                            int32_t n) const {
    if (n < 1) throw qvArgumentOutOfRangeException("Knot count must be at least 1", QV_HERE);
    const double last = interpolator->GetXArray().empty() ? x1 : interpolator->GetXArray().back();
    xKnots.assign(static_cast<size_t>(n), 0.0);
    double* xs = xKnots.data();
    if (n == 1) {
        xs[0] = last;
    } else {
        const double step = (last - x1) / (n - 1);
        for (int32_t i = 0; i < n; ++i) xs[i] = x1 + i * step;
        // Sets the end exactly, because x1 + i * step may miss the last knot by a rounding error.
        xs[n - 1] = last;
    }
    yKnots = Evaluate(xKnots, true);
}

// Only the size of the incoming lists matters; the new knots are read from the curve, between its
// x1 and its last knot. The rule finds the sharpest bend, measures how wide a straight piece can
// be there, and turns that width into a count.
std::vector<double>& qvCurve::AdaptKnotCount(const qvCurve& curve, std::vector<double>& xKnots,
                                             std::vector<double>& yKnots, uint32_t& count,
                                             double tolerance) {
    const size_t n = xKnots.size();
    count = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
    // Two knots stay as they are, and count is 2.
    if (n == 2) return xKnots;

    std::vector<double> xs, ys;
    curve.ResampleKnots(xs, ys, kAdaptSamples);
    const int32_t N = kAdaptSamples;

    std::vector<double> slope(N - 1);
    for (int32_t i = 0; i + 1 < N; ++i) slope[i] = (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
    double minSlope = slope[0], maxSlope = slope[0], minAbs = std::fabs(slope[0]);
    for (double s : slope) {
        minSlope = std::min(minSlope, s);
        maxSlope = std::max(maxSlope, s);
        minAbs = std::min(minAbs, std::fabs(s));
    }
    // True when every slope lies between 0.3 and 0.7; such a curve gets its count rounded in
    // smaller units.
    const bool gentle = minSlope > 0.3 && minAbs > 0.3 && maxSlope < 0.7;

    auto curvature = [&](int32_t i) { return (slope[i + 1] - slope[i]) / (xs[i + 2] - xs[i + 1]); };
    int32_t iMin = 0, iMax = 0;
    double cMin = curvature(0), cMax = cMin;
    for (int32_t i = 1; i + 2 < N; ++i) {
        const double c = curvature(i);
        if (c < cMin) {
            cMin = c;
            iMin = i;
        }
        if (c > cMax) {
            cMax = c;
            iMax = i;
        }
    }
    // The strongest bend counts whichever way it turns. The window below is centred next to it,
    // where straight pieces fit worst.
    const int32_t bend = std::fabs(cMax) > std::fabs(cMin) ? iMax : iMin;
    const int32_t k = bend + 2;

    int32_t best = 1;
    for (int32_t w = 1; w <= kMaxHalfWidth; ++w) {
        const int32_t lo = std::max(k - w, 0);
        const int32_t hi = std::min(k + w, N - 1);
        // Chord across the window. The window widens sample by sample until some point strays from
        // the chord by more than the tolerance, and best keeps the last width that passed.
        const double m = (ys[hi] - ys[lo]) / (xs[hi] - xs[lo]);
        double deviation = 0.0;
        for (int32_t p = std::max(k - w, 1); p <= std::min(k + w, N - 1); ++p) {
            const double d = std::fabs(ys[p] - (ys[lo] + (xs[p] - xs[lo]) * m));
            // A missing value (no slope through equal inputs) counts as too far.
            if (!(d <= deviation)) deviation = std::isnan(d) ? HUGE_VAL : d;
        }
        if (!(deviation <= tolerance)) break;
        best = w;
    }

    // The count is rounded up to a multiple of unit. A best of 100 gives q 40 and 100 knots, or 60
    // for a gentle curve; 20 gives q 204 and 256 knots; 1 gives 4352, which is cut to 4096. The
    // result is not below the incoming number of knots, unless that exceeds 4096.
    const uint32_t q = static_cast<uint32_t>(N) / static_cast<uint32_t>(best);
    const uint32_t unit = gentle ? 30u : (q < 100u ? 100u : 256u);
    uint32_t result = (q / unit + 1u) * unit;
    const uint32_t lower =
        n >= 2 ? static_cast<uint32_t>(std::min<size_t>(n, kMaxKnots)) : 2u;
    result = result < lower ? lower : std::min(result, kMaxKnots);

    count = result;
    curve.ResampleKnots(xKnots, yKnots, static_cast<int32_t>(result));
    return xKnots;
}

void qvCurve::EnforceMinimumSlope(const double& fraction) {
    const std::vector<double> x(interpolator->GetXArray());
    const std::vector<double> y(interpolator->GetYArray());
    const size_t m = std::min(x.size(), y.size());
    if (m < 2) throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
    const size_t last = m - 1;
    const double S = (y[last] - y[0]) / (x[last] - x[0]);
    if (!(S > 0.0))
        throw qvArgumentInvalidException("Negatively sloped curve where slope must be positive",
                                         QV_HERE);
    // The least slope allowed is a share of the mean slope. With a fraction up to 1 there is
    // always room for it between the two end knots, which this method leaves at their values.
    const double M = S * fraction;

    // One pass pushes knots up from the left, the other pushes them down from the right, and their
    // mean spreads the change. For x 0, 0.25, 0.5, 1 and y 0, 0.4, 0.4, 1 with fraction 0.5, the
    // passes give 0.4, 0.525 and 0.275, 0.4. The means 0.3375 and 0.4625 rise at exactly 0.5.
    std::vector<double> a(y), b(y);
    if (m >= 3) {
        for (size_t j = 1; j + 1 < m; ++j) {
            const double low = a[j - 1] + (x[j] - x[j - 1]) * M;
            const double high = y[last] - (x[last] - x[j]) * M;
            a[j] = a[j] < low ? low : std::min(high, a[j]);
        }
        for (size_t j = m - 2; j >= 1; --j) {
            const double low = y[0] + (x[j] - x[0]) * M;
            const double high = b[j + 1] - (x[j + 1] - x[j]) * M;
            b[j] = b[j] < low ? low : std::min(high, b[j]);
        }
    }
    std::vector<double> r(y);
    for (size_t j = 1; j + 1 < m; ++j) r[j] = (a[j] + b[j]) * 0.5;
    // Goes through SetKnots, so an x1 above 0 also trims the result.
    SetKnots(x, r);
}

std::vector<double>& qvAdaptKnotCount(std::vector<double>& xKnots, std::vector<double>& yKnots,
                                      uint32_t& count, double tolerance) {
    if (xKnots.size() < 2 || yKnots.empty())
        throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
    // Wraps the lists in a Hermite curve that starts at their first x, since the rule samples a
    // curve. The shape built here is discarded by SetKnots on the next line.
    qvCurve temporary(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, xKnots[0], yKnots[0], 1.0);
    temporary.SetKnots(xKnots, yKnots);
    std::vector<double> x(xKnots), y(yKnots);
    uint32_t n = 0;
    qvCurve::AdaptKnotCount(temporary, x, y, n, tolerance);
    // The caller's lists and count change only after the rule has finished, so an exception leaves
    // them as they were.
    xKnots.swap(x);
    yKnots.swap(y);
    count = n;
    return xKnots;
}

// ---------------------------------------------------------------------------
// Dictionary form and curve data files

void qvCurve::Save(qvDictionary& dictionary) const {
    // Turns a nonzero status into an exception. Items added before the failure stay in the
    // dictionary.
    auto check = [](int32_t status) {
        if (status != 0) throw qvException(status, QV_HERE);
    };
    check(dictionary.AddUInt32("id", kClassCode));
    check(dictionary.AddUInt32("version", kVersion));
    check(dictionary.AddDouble("y0", y0, true));
    check(dictionary.AddDouble("x1", x1, true));
    check(dictionary.AddUInt8("linearInterpolateMode", linearInterpolateMode ? 1 : 0));
    check(dictionary.AddUInt8("invertedCurve", invertedCurve ? 1 : 0));
    check(dictionary.AddDoubleList("XKnots", interpolator->GetXArray(), true));
    check(dictionary.AddDoubleList("YKnots", interpolator->GetYArray(), true));
    check(dictionary.AddDouble("highlightContrast", highlightContrast, true));
    check(dictionary.AddDouble("allowY1ChangeMode", static_cast<double>(allowY1ChangeMode), true));
    // Loading trims the knots at an x1 above 0: a curve whose knots that
    // changes (a step to 0 keeps the knots below its x1) says they are held
    // as they stand, so that it loads back as the curve saved.
    bool untrimmed = false;
    if (x1 > 0.0) {
        std::vector<double> x, y;
        KnotsFromX1(x1, interpolator, x, y);
        // Runs the same trim as Load and compares: knots at 0, 0.5 and 1 with x1 at 0.1 would come
        // back as 0.1, 0.5 and 1, so they need the mark.
        untrimmed = x != interpolator->GetXArray() || y != interpolator->GetYArray();
    }
    // A dictionary used for an earlier save may still hold the mark; left there, it would stop the
    // trim for this curve.
    if (untrimmed) check(dictionary.AddUInt8(kUntrimmedKnots, 1));
    else if (dictionary.FindItem(kUntrimmedKnots)) check(dictionary.RemoveItem(kUntrimmedKnots));
}

void qvCurve::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    if (dictionary.GetUInt32("id", id) != 0 || dictionary.GetUInt32("version", version) != 0 ||
        id != kClassCode || version != kVersion)
        throw qvFileFormatException(QV_HERE);

    // Everything is read and the new knots set up before any member changes:
    // a restore that fails leaves the curve as it was.
    double newY0 = 0.0, newX1 = 0.0;
    uint8_t linear = 0, inverted = 0, untrimmed = 0;
    const std::vector<double>* xKnots = nullptr;
    const std::vector<double>* yKnots = nullptr;
    if (dictionary.GetDouble("y0", newY0) != 0 || dictionary.GetDouble("x1", newX1) != 0 ||
        dictionary.GetUInt8("linearInterpolateMode", linear) != 0 ||
        dictionary.GetUInt8OrDefault("invertedCurve", inverted, 0) != 0 ||
        dictionary.GetUInt8OrDefault(kUntrimmedKnots, untrimmed, 0) != 0 ||
        dictionary.GetDoubleList("XKnots", xKnots) != 0 ||
        dictionary.GetDoubleList("YKnots", yKnots) != 0 || xKnots == nullptr || yKnots == nullptr)
        throw qvFileFormatException(QV_HERE);

    // Contrast and mode are optional: when either cannot be read, the curve keeps the value it
    // has.
    double contrast = highlightContrast;
    double stored = 0.0;
    if (dictionary.GetDouble("highlightContrast", stored) == 0) contrast = stored;
    AllowY1ChangeEnum mode = allowY1ChangeMode;
    if (dictionary.GetDouble("allowY1ChangeMode", stored) == 0) {
        // Values that have no unsigned integer behave as the default mode.
        mode = stored >= 0.0 && stored < 4294967296.0
                   ? static_cast<AllowY1ChangeEnum>(static_cast<uint32_t>(stored))
                   : ALLOW_NO_CHANGE_FROM_Y1;
    }

    // A linear interpolator, or a Hermite one with no-overshoot on.
    qvCountedPointer<qv1DInterpolator> knots = NewWorking(linear != 0);
    // Has to come before the trim, which evaluates these knots at the new x1.
    knots->SetKnots(*xKnots, *yKnots);
    // Knots held as they stand (see Save) are not trimmed.
    if (newX1 > 0.0 && untrimmed == 0) {
        std::vector<double> x, y;
        KnotsFromX1(newX1, knots, x, y);
        knots->SetKnots(x, y);
    }

    y0 = newY0;
    x1 = newX1;
    linearInterpolateMode = linear != 0;
    invertedCurve = inverted != 0;
    highlightContrast = contrast;
    allowY1ChangeMode = mode;
    interpolator = knots;
}

void qvCurve::SaveCurveDataFile(const qvPath& path) const {
    qvDictionary dictionary;
    Save(dictionary);
    int32_t status;
    // Folds a thrown file error into the status path, so callers get a qvException with the same
    // message either way.
    try {
        status = dictionary.SaveToFile(path);
    } catch (const qvIOException&) {
        // A file that cannot be created.
        status = 17;
    }
    if (status != 0) throw qvException(status, "Unable to save curve data file.", QV_HERE);
}

// A failed read throws before Load is called, and Load changes members only at its end, so the
// curve survives an unreadable or malformed file.
void qvCurve::LoadCurveDataFile(const qvPath& path) {
    qvDictionary dictionary;
    const int32_t status = dictionary.LoadFromFile(path);
    if (status != 0) throw qvException(status, "Unable to read curve data file.", QV_HERE);
    Load(dictionary);
}
