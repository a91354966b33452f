/*
 * Keeps the knots, the cyclic mode and the caches built from them, and leaves the arithmetic
 * within a segment to derived classes. New knots are validated, stored and indexed before the
 * virtual Prepare lets a derived class refresh its own data. Evaluate wraps or clamps the
 * position, finds the segment and calls EvaluateSegment. Restoring takes another path: Read checks
 * a dictionary into a separate record and Take moves it in without Prepare, so a derived class
 * must then install its own data.
 */
#include "Interpolation/qv1DInterpolator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Interpolation/qv1DFunctionPersistence.h"

namespace {
constexpr const char* kInterpolatorName = "qv1DInterpolator";
// Whole cycles removed one at a time before the remainder is taken directly.
constexpr int kCycleSteps = 64;
}  // namespace

qv1DInterpolator::qv1DInterpolator() : numKnots(0), isCyclic(false), cycleLength(0.0) {}

// Copies the segments and the step index as they are. Prepare is not called, since a virtual call
// from a constructor would not reach the derived class.
qv1DInterpolator::qv1DInterpolator(const qv1DInterpolator& other)
    : qv1DFunction(other),
      numKnots(other.numKnots),
      xArray(other.xArray),
      yArray(other.yArray),
      isCyclic(other.isCyclic),
      cycleLength(other.cycleLength),
      segments(other.segments),
      segmentsStart{other.segmentsStart[0], other.segmentsStart[1]},
      segmentsEnd{other.segmentsEnd[0], other.segmentsEnd[1]},
      equalSteps(other.equalSteps),
      stepOrigin(other.stepOrigin),
      inverseStep(other.inverseStep) {}

qv1DInterpolator& qv1DInterpolator::operator=(const qv1DInterpolator& other) {
    if (this == &other) return *this;
    numKnots = other.numKnots;
    xArray = other.xArray;
    yArray = other.yArray;
    isCyclic = other.isCyclic;
    cycleLength = other.cycleLength;
    // The old segments belong to the replaced knots and must go before Prepare, because evaluation
    // uses them whenever the list is not empty.
    segments.clear();
    IndexKnots();
    // Keeps derived data (slopes) in step with the knots, whatever the classes.
    Prepare();
    return *this;
}

qv1DInterpolator::~qv1DInterpolator() {}

void qv1DInterpolator::Prepare() {}

void qv1DInterpolator::SetKnots(const std::vector<double>& positions,
                                const std::vector<double>& values) {
    if (positions.size() < 2)
        throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
    if (positions.size() != values.size())
        throw qvArgumentInvalidException("X and Y knot arrays must be same length", QV_HERE);
    if (positions.size() > std::numeric_limits<uint32_t>::max())
        throw qvArgumentOutOfRangeException("Too many knot points", QV_HERE);
    // Equal neighbours are accepted; SegmentFraction handles the zero width they produce.
    for (size_t i = 1; i < positions.size(); ++i)
        if (positions[i] < positions[i - 1])
            throw qvArgumentInvalidException("X knot values are not monotonically increasing",
                                             QV_HERE);
    // The span must be strictly shorter than the cycle, so that the wrap segment has a positive
    // width. Knots from 0 to 300 in a cycle of 360 leave 60 for it; knots from 0 to 360 are
    // refused.
    if (isCyclic && std::fabs(positions.back() - positions.front()) >= cycleLength)
        throw qvArgumentOutOfRangeException(
            "Specified cycle length is shorter than specified X range", QV_HERE);
    // A caller may pass this object's own lists, as returned by GetXArray or GetYArray, which then
    // need no copy.
    if (&positions != &xArray) xArray = positions;
    if (&values != &yArray) yArray = values;
    numKnots = static_cast<uint32_t>(positions.size());
    segments.clear();
    IndexKnots();
    Prepare();
}

void qv1DInterpolator::BuildSegments(const std::vector<double>& slopes) {
    segments.clear();
    const uint32_t n = numKnots;
    // Leaving the list empty sends evaluation down the general path, which is the one that wraps
    // cyclic positions.
    if (isCyclic || n < 2 || xArray.size() != n || yArray.size() != n || slopes.size() != n) return;
    segments.resize(n - 1);
    for (uint32_t i = 0; i + 1 < n; ++i) {
        Segment& s = segments[i];
        s.x0 = xArray[i];
        s.x1 = xArray[i + 1];
        s.h = s.x1 - s.x0;
        s.y0 = yArray[i];
        s.y1 = yArray[i + 1];
        // These are EvaluateSegment's coefficients, worked out once per segment. For h = 2, values
        // 0 and 1 and slopes 1 and 0: a = 2, b = 0, c3 = 0 and c2 = -1, so u = 0.5 gives (-0.5 +
        // 2) * 0.5 = 0.75.
        const double d = s.y1 - s.y0;
        s.a = s.h * slopes[i];
        const double b = s.h * slopes[i + 1];
        s.c3 = s.a - 2.0 * d + b;
        s.c2 = -2.0 * s.a + 3.0 * d - b;
    }
    segmentsStart[0] = xArray[0];
    segmentsStart[1] = yArray[0];
    segmentsEnd[0] = xArray[n - 1];
    segmentsEnd[1] = yArray[n - 1];
}

void qv1DInterpolator::IndexKnots() {
    equalSteps = false;
    const uint32_t n = numKnots;
    // With two knots the search has no candidates to bisect and returns knot 1 at once, so an
    // index would gain nothing.
    if (n < 3 || xArray.size() != n) return;
    const double first = xArray[0];
    const double step = (xArray[n - 1] - first) / double(n - 1);
    // Rejects coincident knots, NaN, and steps so small that their reciprocal overflows.
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(1.0 / step)) return;
    // Every knot within a quarter step of its place keeps the estimate of
    // SegmentEnd within one knot of the bound.
    for (uint32_t i = 0; i < n; ++i)
        if (!(std::fabs(xArray[i] - (first + double(i) * step)) <= 0.25 * step)) return;
    stepOrigin = first;
    // Lets a lookup replace the search by one multiplication: for knots 0, 10, 20, 30 and t = 17,
    // 1.7 + 1 truncates to 2, the knot at 20. The flag is set last, once both values are valid.
    inverseStep = 1.0 / step;
    equalSteps = true;
}

void qv1DInterpolator::SetKnots(const std::vector<double>& values, const double& xMin,
                                const double& xMax) {
    const size_t n = values.size();
    if (n < 2) throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
    const double step = (xMax - xMin) / static_cast<double>(n - 1);
    // Also refuses a reversed or empty range and NaN limits.
    if (!(step > 0.0)) throw qvArgumentInvalidException("Invalid X range specified", QV_HERE);
    std::vector<double> positions(n);
    // Multiplying by the index avoids the rounding drift of repeated addition.
    for (size_t i = 0; i < n; ++i) positions[i] = static_cast<double>(i) * step + xMin;
    const std::vector<double> copy(values);  // values may be this object's own list
    SetKnots(positions, copy);
}

void qv1DInterpolator::SetCyclic(const bool& cyclic, const double& length) {
    // Segments laid out for an open curve would otherwise keep bypassing the wrapping in Evaluate.
    segments.clear();
    isCyclic = cyclic;
    cycleLength = cyclic ? length : 0.0;
    if (numKnots >= 2 && isCyclic && std::fabs(xArray[numKnots - 1] - xArray[0]) >= cycleLength)
        throw qvArgumentOutOfRangeException(
            "Specified cycle length is shorter than specified X range", QV_HERE);
    Prepare();
}

double qv1DInterpolator::Evaluate(const double& x) const {
    const uint32_t n = numKnots;
    // Without a segment to interpolate on, the curve acts as the identity.
    if (n < 2) return x;
    if (std::isnan(x)) return x;
    double t = x;
    const double first = xArray[0];
    const double last = xArray[n - 1];
    if (isCyclic) {
        const double length = cycleLength;
        if (!(length > 0.0) || !std::isfinite(length) || !std::isfinite(t))
            return std::numeric_limits<double>::quiet_NaN();
        int steps = 0;
        while (t >= first + length && steps++ < kCycleSteps) t -= length;
        // Positions many cycles away finish with one remainder, which bounds the work of the loop
        // above.
        if (t >= first + length) t = first + std::fmod(t - first, length);
        steps = 0;
        while (t < first && steps++ < kCycleSteps) t += length;
        // fmod keeps the sign of its first argument, so a cycle is added back. With first = 0 and
        // length 360, x = -30000 reaches -6960 after 64 steps; the remainder -120 becomes 240.
        if (t < first) t = first + (std::fmod(t - first, length) + length);
        // Between the last knot and the next cycle's first, the curve runs on the wrap segment,
        // marked by an end index below the start index.
        if (t >= last) return EvaluateSegment(n - 1, 0, t);
    }
    // Besides holding the curve constant outside the knots, these tests ensure that t is strictly
    // inside them, as SegmentEnd requires.
    if (t <= first) return yArray[0];
    if (t >= last) return yArray[n - 1];
    const uint32_t i1 = SegmentEnd(t);
    return EvaluateSegment(i1 - 1, i1, t);
}

bool qv1DInterpolator::SegmentFraction(uint32_t i0, uint32_t i1, double t, double& h,
                                       double& u) const {
    h = xArray[i1] - xArray[i0];
    // On the wrap segment from 300 to 0 in a cycle of 360, h is -300 + 360 = 60, and t = 330 gives
    // u = 0.5.
    if (i1 < i0) h += cycleLength;
    // u is left unset here, so a caller must not use it after a false result.
    if (h == 0.0) return false;
    u = (t - xArray[i0]) / h;
    return u < 1.0;
}

void qv1DInterpolator::Save(qvDictionary& dictionary) const {
    using namespace qv1DFunctionPersistence;
    qvDictionary base;
    qv1DFunction::Save(base);
    AddHeader(dictionary, kClassCode, kVersion);
    Check(dictionary.AddDictionary("base", base));
    Check(dictionary.AddDoubleList("xArray", xArray, true));
    Check(dictionary.AddDoubleList("yArray", yArray, true));
    Check(dictionary.AddUInt32("numKnots", numKnots));
    Check(dictionary.AddSInt32("isCyclic", isCyclic ? 1 : 0));
    Check(dictionary.AddDouble("cycleLength", cycleLength, true));
}

qv1DInterpolator::Restored qv1DInterpolator::Read(const qvDictionary& dictionary) {
    using namespace qv1DFunctionPersistence;
    CheckHeader(dictionary, kClassCode, kVersion, kInterpolatorName);
    const qvDictionary& base = GetDictionary(dictionary, "base", kInterpolatorName);
    Restored r;
    r.xArray = GetDoubleList(dictionary, "xArray", kInterpolatorName);
    r.yArray = GetDoubleList(dictionary, "yArray", kInterpolatorName);
    r.numKnots = GetUInt32(dictionary, "numKnots", kInterpolatorName);
    r.isCyclic = GetSInt32(dictionary, "isCyclic", kInterpolatorName) != 0;
    r.cycleLength = GetDouble(dictionary, "cycleLength", kInterpolatorName);
    // A knot count that disagrees with the lists would lead evaluation past
    // their ends.
    if (r.xArray.size() != r.numKnots || r.yArray.size() != r.numKnots) Malformed(kInterpolatorName);
    // The base Load only checks its header and stores nothing, so Read leaves the object
    // untouched.
    qv1DFunction::Load(base);
    return r;
}

// Expects a record that Read has checked. The segments are dropped with the old knots, and a
// derived class that uses them must build them again afterwards.
void qv1DInterpolator::Take(Restored&& r) {
    numKnots = r.numKnots;
    xArray = std::move(r.xArray);
    yArray = std::move(r.yArray);
    isCyclic = r.isCyclic;
    cycleLength = r.cycleLength;
    segments.clear();
    IndexKnots();
}

void qv1DInterpolator::Load(const qvDictionary& dictionary) {
    // Nothing changes unless the whole dictionary is sound; restoring never
    // prepares.
    Take(Read(dictionary));
}
