/*
 * Turns a Lab colour into the tint of a one-channel model and the colour that this tint gives. The
 * constructor samples the model once and derives two forms of its curve: a polyline with
 * precomputed per-segment values, and a ramp model addressed by normalized path length. A
 * conversion of a one-channel coordinate first looks in the store of answers; on a miss, Map picks
 * a tint through the separator, the polyline or the ramp, as the mode asks. Whatever the mode, the
 * forward model is evaluated last, so the colour returned belongs to the tint returned.
 */
#include "GamutMapping/qvMonochromaticGamutMapping.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "ColorSpaces/qvDeviceSpace.h"
#include "GamutMapping/qvInverseSquareBlend.h"
#include "Utilities/qvException.h"

namespace {

// Tied to the divisor 100.0 in the constructor: 101 samples put the last tint at exactly 1.
constexpr uint32_t kMonoCurveSamples = 101;
// Tied to the divisor 50.0 in Map: 51 samples cover path lengths 0 to 1 with both ends.
constexpr uint32_t kMonoBlendSamples = 51;
constexpr double kMonoGrowth = 4.0 / 3.0;
constexpr double kMonoToleranceCeiling = 10.0;

double MonoDot(const qvLabTriple& x, const qvLabTriple& y) { return x.L * y.L + x.a * y.a + x.b * y.b; }
qvLabTriple MonoSub(const qvLabTriple& x, const qvLabTriple& y) { return {x.L - y.L, x.a - y.a, x.b - y.b}; }

// Squared distance from p to the segment from a to b.
double MonoSegmentSquaredDistance(const qvLabTriple& p, const qvLabTriple& a, const qvLabTriple& b) {
    const qvLabTriple d = MonoSub(b, a);
    const qvLabTriple e = MonoSub(p, a);
    // The projection is compared with s before any division, so a segment of zero length leaves
    // here with t = 0. For a = (0, 0, 0), b = (10, 0, 0), p = (3, 4, 0): t = 30, s = 100, u = 0.3
    // and the result is 16.
    const double t = MonoDot(e, d);
    if (t <= 0.0) return MonoDot(e, e);
    const double s = MonoDot(d, d);
    if (t >= s) {
        const qvLabTriple f = MonoSub(p, b);
        return MonoDot(f, f);
    }
    const double u = t / s;
    const qvLabTriple f{e.L - u * d.L, e.a - u * d.a, e.b - u * d.b};
    return MonoDot(f, f);
}

// One marking pass of the Ramer-Douglas-Peucker method with tolerance tau.
void MonoMark(const std::vector<qvLabTriple>& p, double tau, std::vector<bool>& marked) {
    marked.assign(p.size(), false);
    // Both ends stay whatever the tolerance, so p must not be empty.
    marked.front() = marked.back() = true;
    struct Range {
        size_t i, j;
    };
    std::vector<Range> pending{{0, p.size() - 1}};
    while (!pending.empty()) {
        Range r = pending.back();
        pending.pop_back();
        // Refine(i, j): recurse on the left part, continue with the right one.
        while (r.j > r.i + 1) {
            double largest = 0.0;
            size_t k = r.i;
            // The strict comparison keeps the first of equally distant points. When the split
            // below happens, k lies strictly between i and j, so both parts are shorter and the
            // loop ends.
            for (size_t m = r.i + 1; m < r.j; ++m) {
                const double d = MonoSegmentSquaredDistance(p[m], p[r.i], p[r.j]);
                if (d > largest) largest = d, k = m;
            }
            if (!(largest > tau * tau)) break;
            marked[k] = true;
            // The right part waits on the stack while r narrows to the left part. A range is
            // judged by its own points alone, so the order does not affect the marks.
            pending.push_back({k, r.j});
            r.j = k;
        }
    }
}

}  // namespace

qvMonochromaticGamutMapping::qvMonochromaticGamutMapping(const qvCountedPointer<qvForwardModel>& destination,
                                                         double boundA, double boundB)
    : model(destination), scratch(1), sample(1) {
    if (model.IsEmpty()) throw qvArgumentNullException("No forward model specified", QV_HERE);
    separator = qvCountedPointer<qvMonochromaticSeparator>(new qvMonochromaticSeparator());
    separator->SetForwardModel(model, boundA, boundB);

    std::vector<qvDeviceCoord> tints(kMonoCurveSamples, qvDeviceCoord(1));
    std::vector<qvLabTriple> colours(kMonoCurveSamples);
    for (uint32_t i = 0; i < kMonoCurveSamples; ++i) {
        tints[i][0] = i / 100.0;
        model->Evaluate(tints[i], colours[i]);
    }
    // Simplify reads this as its starting tolerance, in Lab units, and may raise it;
    // ProjectOntoPolyline later uses the raised value as its stopping distance.
    tolerance = 0.1;
    Simplify(colours);

    qvLabTriple white{0.0, 0.0, 0.0};
    model->Evaluate(qvDeviceCoord(1), white);
    rampModel = qvCountedPointer<qvMonochromaticForwardModel>(new qvMonochromaticForwardModel(qvDeviceSpace::GraySpace));
    rampModel->SetFromData(white, tints, colours);
}

qvMonochromaticGamutMapping::~qvMonochromaticGamutMapping() = default;

// The tolerance grows by 4/3 per pass until few enough points are marked. From 0.1, sixteen
// growths give about 9.98; the next gives 13.3, beyond the ceiling of 10, so the marking is
// settled with 9.98.
void qvMonochromaticGamutMapping::Simplify(const std::vector<qvLabTriple>& points) {
    std::vector<bool> marked;
    const size_t m = points.size() - 1;
    if (m <= kMaxSegments) {
        marked.assign(points.size(), true);
    } else {
        double tau = tolerance;
        for (;;) {
            MonoMark(points, tau, marked);
            const size_t count = static_cast<size_t>(std::count(marked.begin(), marked.end(), true));
            if (count - 1 <= kMaxSegments) break;
            tau *= kMonoGrowth;
            tolerance = tau;
            if (!(kMonoToleranceCeiling > tau)) {
                // The last pass used the tolerance before this growth.
                if (tau > kMonoToleranceCeiling) tolerance = tau / kMonoGrowth;
                MonoMark(points, tolerance, marked);
                break;
            }
        }
    }
    polyline.clear();
    // Each marked point closes the segment begun at the marked point before it. The last point is
    // always marked, so the polyline reaches the end of the curve.
    size_t previous = 0;
    for (size_t k = 1; k < points.size(); ++k) {
        if (!marked[k]) continue;
        qvLabLineSegment segment;
        segment.SetEndpoints(qvLabVertex(points[previous]), qvLabVertex(points[k]));
        polyline.push_back(segment);
        previous = k;
    }
    pieces.clear();
    for (const qvLabLineSegment& segment : polyline) {
        Piece piece;
        piece.A = segment.endpoints[0].lab;
        piece.B = segment.endpoints[1].lab;
        piece.d = MonoSub(piece.B, piece.A);
        piece.squaredLength = MonoDot(piece.d, piece.d);
        piece.length = std::sqrt(piece.squaredLength);
        // Compared by bits because FieldAndDistance then reuses the distance to the shared end in
        // place of computing it; equal bits make the reused value identical.
        piece.joinsPrevious = !pieces.empty() && std::memcmp(&pieces.back().B, &piece.A, sizeof piece.A) == 0;
        pieces.push_back(piece);
    }
}

// Works on a member copy, so the caller's coordinate keeps its value and the tint found is
// dropped.
bool qvMonochromaticGamutMapping::Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) {
    scratch = device;
    return ConvertWithDeviceCoord(in, out, scratch);
}

size_t qvMonochromaticGamutMapping::KeyHash::operator()(const Key& key) const {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    // The state is mixed again after each component, so exchanging L*, a* and b* generally changes
    // the hash. Key equality still compares all bits, so a collision costs time but never returns
    // a wrong answer.
    for (const uint64_t bits : key.bits) {
        h ^= bits + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
    }
    return static_cast<size_t>(h ^ (h >> 31));
}

// The settings can be written directly from outside, so a change is noticed only by this
// comparison. Any change empties the whole store, even one that the current mode does not use.
void qvMonochromaticGamutMapping::CheckRememberedSettings() {
    const double now[5] = {static_cast<double>(mappingMode), maximumLightness, minimumLightness, lightnessWeight,
                           maximumStep};
    if (std::memcmp(now, rememberedSettings, sizeof now) != 0) {
        remembered.clear();
        std::memcpy(rememberedSettings, now, sizeof now);
    }
}

bool qvMonochromaticGamutMapping::ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                                         qvDeviceCoord& device) {
    if (device.GetNumChannels() == 0) device = qvDeviceCoord(1);
    // An answer holds the tint of channel 0 only, so coordinates with more channels bypass the
    // store.
    if (device.GetNumChannels() != 1) {
        Map(in, out, device);
        return true;
    }
    CheckRememberedSettings();
    Key key;
    // The key is taken before Map writes out, so it holds the requested colour even if in and out
    // are the same object. By bits, 0.0 and -0.0 are separate keys.
    std::memcpy(&key.bits[0], &in.L, sizeof(double));
    std::memcpy(&key.bits[1], &in.a, sizeof(double));
    std::memcpy(&key.bits[2], &in.b, sizeof(double));
    if (const auto found = remembered.find(key); found != remembered.end()) {
        out = found->second.out;
        device[0] = found->second.tint;
        return true;
    }
    Map(in, out, device);
    // A full store evicts nothing: later new colours are computed each time.
    if (remembered.size() < kMaxRemembered) remembered.emplace(key, Answer{out, device[0]});
    return true;
}

void qvMonochromaticGamutMapping::Map(const qvLabTriple& in, qvLabTriple& out, qvDeviceCoord& device) {
    qvForwardModel& destination = *model;
    switch (mappingMode) {
        case kDirectSeparation:
            separator->Separate(in, device);
            destination.Evaluate(device, out);
            break;
        case kPolylineProjection:
            out = ProjectOntoPolyline(in);
            separator->Separate(out, device);
            destination.Evaluate(device, out);
            break;
        case kLightnessRamp: {
            // Only L* counts here. With limits 0 and 100, L* 75 gives t = 0.75 and a path length
            // of 0.25 from the paper end. The limits must differ, as their difference is the
            // divisor.
            const double L = in.L < minimumLightness ? minimumLightness : std::min(maximumLightness, in.L);
            const double t = (L - minimumLightness) / (maximumLightness - minimumLightness);
            rampModel->DeviceCoordForNormArcLength(device, 1.0 - t);
            destination.Evaluate(device, out);
            break;
        }
        default: {
            // Samples at distances 1 and 2 weigh 1 and 0.25. The blend generally lies off the
            // curve, hence the separation and the evaluation that follow it.
            qvInverseSquareBlend blend(in);
            for (uint32_t j = 0; j < kMonoBlendSamples; ++j) {
                rampModel->DeviceCoordForNormArcLength(sample, j / 50.0);
                qvLabTriple c{0.0, 0.0, 0.0};
                rampModel->Evaluate(sample, c);
                if (blend.Add(c)) break;
            }
            out = blend.Result();
            separator->Separate(out, device);
            destination.Evaluate(device, out);
            break;
        }
    }
}

qvLabTriple qvMonochromaticGamutMapping::PolylineField(const qvLabTriple& p) const {
    double distance = 0.0;
    return FieldAndDistance(p, distance);
}

// Each segment adds the gradient of ln((s + len) / (s - len)), where s is the sum of the distances
// from p to its ends; this is the pull of a uniformly charged line. For A = (0, 0, 0), B = (0, 6,
// 0), p = (4, 3, 0): s = 10, D = 1600, f = -0.0075, and g is (-0.3, 0, 0), straight towards the
// segment.
qvLabTriple qvMonochromaticGamutMapping::FieldAndDistance(const qvLabTriple& p, double& distance) const {
    qvLabTriple g{0.0, 0.0, 0.0};
    // The distance is the root of the least squared distance to a segment,
    // which is the least of the roots; a segment of zero length lies at no
    // distance from anything.
    double least = HUGE_VAL;
    bool touching = false;
    double previousR2 = 0.0, previousSquaredR2 = 0.0;
    for (const Piece& piece : pieces) {
        const qvLabTriple& A = piece.A;
        const qvLabTriple& B = piece.B;
        const qvLabTriple pa = MonoSub(p, A);
        // Joined segments share an end, and so its distance from p.
        double squaredR1 = previousSquaredR2, r1 = previousR2;
        if (!piece.joinsPrevious) {
            squaredR1 = MonoDot(pa, pa);
            r1 = std::sqrt(squaredR1);
        }
        const qvLabTriple pb = MonoSub(p, B);
        const double squaredR2 = MonoDot(pb, pb);
        const double r2 = std::sqrt(squaredR2);
        previousR2 = r2;
        previousSquaredR2 = squaredR2;

        if (!(piece.squaredLength > 0.0)) {
            touching = true;
        } else {
            const qvLabTriple& d = piece.d;
            const double t = MonoDot(pa, d) / piece.squaredLength;
            double squared = 0.0;
            if (t < 0.0) {
                squared = squaredR1;
            } else if (t > 1.0) {
                squared = squaredR2;
            } else {
                const qvLabTriple e{p.L - (A.L + t * d.L), p.a - (A.a + t * d.a), p.b - (A.b + t * d.b)};
                squared = MonoDot(e, e);
            }
            least = std::min(least, squared);
        }

        const double len = piece.length;
        const double s = r1 + r2;
        const double D = (s + len) * (s - len) * r1 * r2;
        // D vanishes when p is at an end or on the segment, where the field has no finite value;
        // that segment then adds nothing.
        if (D == 0.0) continue;
        const double f = -2.0 * len / D;
        g.L += f * (p.L * s - B.L * r1 - A.L * r2);
        g.a += f * (p.a * s - B.a * r1 - A.a * r2);
        g.b += f * (p.b * s - B.b * r1 - A.b * r2);
    }
    distance = touching ? 0.0 : least < HUGE_VAL ? std::sqrt(least) : DBL_MAX;
    return g;
}

qvLabTriple qvMonochromaticGamutMapping::ProjectOntoPolyline(const qvLabTriple& in) const {
    qvLabTriple q = in;
    for (uint32_t steps = 0;;) {
        double d = DBL_MAX;
        qvLabTriple g = FieldAndDistance(q, d);
        // A weight below one turns the path away from lightness changes and towards changes in a*
        // and b*.
        g.L *= lightnessWeight;
        const double n = std::sqrt(MonoDot(g, g));
        // Guards the division by n: where the pulls cancel, or there are no segments, the walk
        // stops where it is.
        if (n < 1e-12) break;
        const double f = std::min(maximumStep, d) / n;
        q = {q.L + f * g.L, q.a + f * g.a, q.b + f * g.b};
        if (!(d > tolerance)) break;
        if (++steps >= kMaxProjectionSteps) break;
    }
    return q;
}
