/*
 * Computes a slope for each knot and evaluates the cubic that matches the values and slopes at
 * both ends of a segment. Changing knots or the limiter flag reaches Prepare, which computes the
 * slopes first and then lays out the segments from them. Open curves are evaluated from those
 * segments, while cyclic ones have none and go through the base class to EvaluateSegment. Load and
 * assignment install existing slopes instead and rebuild only the segments.
 */
#include "Interpolation/qv1DHermiteInterpolator.h"

#include <cmath>

#include "Interpolation/qv1DFunctionPersistence.h"

namespace {
constexpr const char* kHermiteInterpolatorName = "qv1DHermiteInterpolator";
}

qv1DHermiteInterpolator::qv1DHermiteInterpolator() : noOvershoot(false) {}

qv1DHermiteInterpolator::qv1DHermiteInterpolator(const qv1DHermiteInterpolator& other)
    : qv1DInterpolator(other),
      slopes(other.slopes),
      noOvershoot(other.noOvershoot) {}

qv1DHermiteInterpolator::qv1DHermiteInterpolator(const qvDictionary& dictionary)
    : noOvershoot(false) {
    qv1DHermiteInterpolator::Load(dictionary);
}

// The flag is copied first because the base assignment calls Prepare, which computes slopes with
// it. Those slopes are then replaced by the other object's, which may have come from a dictionary,
// and the segments are rebuilt to match.
qv1DHermiteInterpolator& qv1DHermiteInterpolator::operator=(const qv1DHermiteInterpolator& other) {
    if (this == &other) return *this;
    noOvershoot = other.noOvershoot;
    qv1DInterpolator::operator=(other);
    slopes = other.slopes;
    BuildSegments(slopes);
    return *this;
}

qv1DHermiteInterpolator::~qv1DHermiteInterpolator() {}

void qv1DHermiteInterpolator::Reserve(uint32_t knots) {
    xArray.reserve(knots);
    yArray.reserve(knots);
    segments.reserve(knots);
    slopes.reserve(knots);
    slopeDifferences.reserve(knots);
    slopeLimits.reserve(knots);
}

void qv1DHermiteInterpolator::SetNoOvershoot(const bool& flag) {
    noOvershoot = flag;
    Prepare();
}

// Evaluates the cubic by Horner's rule, with the slopes scaled by the width h to the unit variable
// u. With values 0 and 1, both slopes 0 and u = 0.25, it gives (-2 * 0.25 + 3) * 0.25 * 0.25 =
// 0.15625.
double qv1DHermiteInterpolator::EvaluateSegment(const uint32_t& i0, const uint32_t& i1,
                                                const double& t) const {
    double h, u;
    if (!SegmentFraction(i0, i1, t, h, u)) return yArray[i1];
    const double d = yArray[i1] - yArray[i0];
    const double a = h * slopes[i0];
    const double b = h * slopes[i1];
    return (((a - 2.0 * d + b) * u + (-2.0 * a + 3.0 * d - b)) * u + a) * u + yArray[i0];
}

double qv1DHermiteInterpolator::Evaluate(const double& x) const {
    // Cyclic curves take the general path with its wrapping.
    return segments.empty() ? qv1DInterpolator::Evaluate(x) : EvaluateSegments(x);
}

void qv1DHermiteInterpolator::Prepare() {
    ComputeSlopes();
    BuildSegments(slopes);
}

void qv1DHermiteInterpolator::ComputeSlopes() {
    const uint32_t n = numKnots;
    slopes.resize(n);
    if (n < 2) return;
    const std::vector<double>& x = xArray;
    const std::vector<double>& y = yArray;
    auto secant = [&](uint32_t j) { return (y[j + 1] - y[j]) / (x[j + 1] - x[j]); };
    // With both slopes equal to the secant, the cubic and quadratic terms cancel and the segment
    // is a straight line.
    if (n == 2) {
        slopes[0] = slopes[1] = secant(0);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) slopes[i] = 0.0;
    for (uint32_t i = 1; i + 1 < n; ++i) {
        const double before = secant(i - 1);
        const double after = secant(i);
        // This is the slope at the middle knot of the parabola through three knots; the nearer
        // neighbour weighs more. For x = 0, 1, 3 and y = 0, 1, 5 the secants are 1 and 2, giving 1
        // + 1 * 1 / 3 = 1.333.
        slopes[i] = before + (after - before) * (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    }

    // Scratch kept with the interpolator: setting new knot values of the
    // same count allocates nothing.
    std::vector<double>& dy = slopeDifferences;
    std::vector<double>& limit = slopeLimits;
    // For an open curve the last entries stay zero, since no segment follows the last knot.
    dy.assign(n, 0.0);
    limit.assign(n, 0.0);
    if (noOvershoot) {
        for (uint32_t j = 0; j + 1 < n; ++j) {
            dy[j] = y[j + 1] - y[j];
            limit[j] = 3.0 * dy[j] / (x[j + 1] - x[j]);
        }
        if (isCyclic) {
            dy[n - 1] = y[0] - y[n - 1];
            limit[n - 1] = 3.0 * dy[n - 1] / (x[0] + cycleLength - x[n - 1]);
        }
        // A knot where the curve turns or touches a flat segment gets slope zero, so that the
        // cubic does not swing past it. The last slope of an open curve is zeroed here too, but is
        // set again below.
        for (uint32_t i = 1; i < n; ++i)
            if (dy[i - 1] * dy[i] <= 0.0) slopes[i] = 0.0;
        // Interior slopes are capped at three times the secant on either side. For y = 0, 1, 11 at
        // x = 0, 1, 2 the slope 5.5 passes the limit 30 of the right segment and is cut to 3 by
        // the left one.
        for (uint32_t i = 1; i < n; ++i)
            if (std::fabs(slopes[i]) > std::fabs(limit[i])) slopes[i] = limit[i];
        for (uint32_t i = 1; i < n; ++i)
            if (std::fabs(slopes[i]) > std::fabs(limit[i - 1])) slopes[i] = limit[i - 1];
    }

    if (!isCyclic) {
        // This makes the second derivative zero at the end knot. With the limiter on, the
        // neighbour's slope lies between 0 and three secants, so the end slope lies between 0 and
        // 1.5 secants and needs no cap of its own.
        slopes[0] = (3.0 * secant(0) - slopes[1]) * 0.5;
        slopes[n - 1] = (3.0 * secant(n - 2) - slopes[n - 2]) * 0.5;
    } else {
        // Across the seam the end knots are neighbours, so these secants span it with the cycle
        // length added. For a cycle of 360, a last knot at 300 and a second at 60, the width is 60
        // + 360 - 300 = 120.
        slopes[0] = (y[1] - y[n - 1]) / (x[1] + cycleLength - x[n - 1]);
        slopes[n - 1] = (y[0] - y[n - 2]) / (x[0] + cycleLength - x[n - 2]);
        if (noOvershoot) {
            if (dy[n - 1] * dy[0] <= 0.0) slopes[0] = 0.0;
            if (std::fabs(limit[n - 1]) < std::fabs(slopes[0])) slopes[0] = limit[n - 1];
        }
    }
}

void qv1DHermiteInterpolator::Save(qvDictionary& dictionary) const {
    using namespace qv1DFunctionPersistence;
    qvDictionary base;
    qv1DInterpolator::Save(base);
    AddHeader(dictionary, kClassCode, kVersion);
    Check(dictionary.AddDictionary("base", base));
    Check(dictionary.AddDoubleList("slopes", slopes, true));
    Check(dictionary.AddSInt32("noOvershoot", noOvershoot ? 1 : 0));
}

void qv1DHermiteInterpolator::Load(const qvDictionary& dictionary) {
    using namespace qv1DFunctionPersistence;
    CheckHeader(dictionary, kClassCode, kVersion, kHermiteInterpolatorName);
    const qvDictionary& base = GetDictionary(dictionary, "base", kHermiteInterpolatorName);
    std::vector<double> restoredSlopes = GetDoubleList(dictionary, "slopes", kHermiteInterpolatorName);
    const bool restoredFlag = GetSInt32(dictionary, "noOvershoot", kHermiteInterpolatorName) != 0;
    Restored knots = Read(base);
    // Every knot needs its slope.
    if (restoredSlopes.size() != knots.numKnots) Malformed(kHermiteInterpolatorName);
    // Everything that can be rejected has been read into locals by now, so a bad dictionary
    // changes nothing. The stored slopes are kept as they are, and the segments need both knots
    // and slopes in place.
    Take(std::move(knots));
    slopes = std::move(restoredSlopes);
    noOvershoot = restoredFlag;
    BuildSegments(slopes);
}
