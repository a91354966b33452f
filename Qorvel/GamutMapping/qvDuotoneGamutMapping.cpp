/*
 * Maps Lab colours to ones that a two-channel model can print. The constructor samples the faces
 * of the device bounds into a triangle surface and takes the usable lightness range from it. Each
 * conversion chooses a target colour according to mappingMode, lets the separator find device
 * values for it, and evaluates the model at those values. The slice of the surface is kept between
 * calls and cut again when the lightness changes.
 */
#include "GamutMapping/qvDuotoneGamutMapping.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "GamutGeometry/qvGamutHyperplane.h"
#include "GamutMapping/qvInverseSquareBlend.h"
#include "Utilities/qvException.h"

namespace {

constexpr double kDuotoneSampling = 0.05;
constexpr double kDuotoneLightnessMargin = 0.05;
// A reservation hint; a face with more triangles still fits, since the insertion grows the vector.
constexpr size_t kDuotoneTrianglesPerFace = 882;
// The golden-ratio step of the blend's second device value.
constexpr double kDuotoneGolden = 0.6180339887498949;

}  // namespace

qvDuotoneGamutMapping::qvDuotoneGamutMapping(const qvCountedPointer<qvForwardModel>& destination,
                                             const qvCountedPointer<qvPolytopeBounds>& deviceBounds)
    : model(destination), bounds(deviceBounds), sliceLightness(std::numeric_limits<double>::quiet_NaN()),
      scratch(2), sample(2) {
    if (model.IsEmpty() || model->GetNumChannels() != 2)
        throw qvInvalidOperationException("Forward model with wrong number of channels passed to duotone gamut mapper.",
                                          QV_HERE);
    separator = qvCountedPointer<qvDuotoneSeparator>(new qvDuotoneSeparator(model, bounds));
    if (bounds.IsEmpty()) throw qvNullPointerException("No device bounds for the duotone gamut mapper", QV_HERE);
    const qvPolytope polytope(*bounds);
    const qvPolygonSampling sampling{kDuotoneSampling};
    for (const qvPolytopeFace& face : polytope.faces) {
        surface.reserve(surface.size() + kDuotoneTrianglesPerFace);
        qvGamutHyperplane plane;
        plane.Compute(*model, face, &sampling);
        surface.insert(surface.end(), plane.triangles.begin(), plane.triangles.end());
    }
    // Both start far outside the Lab lightness range, so the first vertex replaces them.
    double low = 500.0, high = -500.0;
    for (const qvLabTriangle& t : surface)
        for (const qvLabVertex& v : t.vertices) {
            low = std::min(low, v.lab.L);
            high = std::max(high, v.lab.L);
        }
    // A plane at the very extreme would barely touch the sheet, so the range is drawn in: 20 to 95
    // becomes 20.05 to 94.95.
    minimumLightness = low + kDuotoneLightnessMargin;
    maximumLightness = high - kDuotoneLightnessMargin;
    stopDistance = 0.1;
}

qvDuotoneGamutMapping::~qvDuotoneGamutMapping() = default;

bool qvDuotoneGamutMapping::Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) {
    // The caller's coordinate stays unchanged; the device values found end up in scratch and are
    // overwritten by the next call.
    scratch = device;
    return ConvertWithDeviceCoord(in, out, scratch);
}

void qvDuotoneGamutMapping::BlendPosition(uint32_t k, const qvPolytopeBounds& b, qvDeviceCoord& device) {
    // A Fibonacci lattice over the bounds: the first value steps evenly from
    // the lower to the upper bound, the second by the golden ratio.
    const double u = k / double(kBlendSamples - 1);
    const double v = std::fmod(k * kDuotoneGolden, 1.0);
    // With bounds 0 to 1, k = 0 gives (0, 0), k = 1 gives (0.02, 0.618) and k = 50 gives (1,
    // 0.902).
    device[0] = b.minimum[0] + u * (b.maximum[0] - b.minimum[0]);
    device[1] = b.minimum[1] + v * (b.maximum[1] - b.minimum[1]);
}

bool qvDuotoneGamutMapping::ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out, qvDeviceCoord& device) {
    if (device.GetNumChannels() == 0) device = qvDeviceCoord(model->GetNumChannels());
    qvForwardModel& destination = *model;
    if (mappingMode == kDirectSeparation) {
        separator->Separate(in, device);
    } else if (mappingMode == kSampledBlend) {
        qvInverseSquareBlend blend(in);
        for (uint32_t k = 0; k < kBlendSamples; ++k) {
            BlendPosition(k, *bounds, sample);
            qvLabTriple c{0.0, 0.0, 0.0};
            destination.Evaluate(sample, c);
            // A true result from Add ends the sampling early.
            if (blend.Add(c)) break;
        }
        out = blend.Result();
        separator->Separate(out, device);
    } else {
        // With a range of 20.05 to 94.95, L = 10 becomes 20.05 and L = 97 becomes 94.95. A NaN
        // fails both comparisons and ends at the maximum.
        const double L = minimumLightness > in.L ? minimumLightness : std::min(maximumLightness, in.L);
        out = ProjectOntoSlice({L, in.a, in.b});
        separator->Separate(out, device);
    }
    // Replaces the target with the colour the model gives for the device values found, so out and
    // device agree.
    destination.Evaluate(device, out);
    return true;
}

void qvDuotoneGamutMapping::CutSlice(double lightness) {
    slice.clear();
    for (const qvLabTriangle& t : surface) {
        const int32_t n = t.ClipAtLightness(lightness, clipped);
        // clipped is a reused buffer, of which the first n entries belong to this triangle.
        for (int32_t k = 0; k < n; ++k) slice.push_back(clipped[static_cast<size_t>(k)]);
    }
    sliceLightness = lightness;
    ++sliceCuts;
}

qvLabTriple qvDuotoneGamutMapping::ProjectOntoSlice(const qvLabTriple& p) {
    // sliceLightness starts as NaN, which equals nothing, so the first call cuts a slice.
    if (!(p.L == sliceLightness)) CutSlice(p.L);
    qvLabTriple q = p;
    for (uint32_t steps = 0;;) {
        // The field of the slice's segments; it has no lightness component.
        double ga = 0.0, gb = 0.0;
        for (const qvLabLineSegment& segment : slice) {
            const qvLabTriple& A = segment.endpoints[0].lab;
            const qvLabTriple& B = segment.endpoints[1].lab;
            const double r1 = std::sqrt((q.L - A.L) * (q.L - A.L) + (q.a - A.a) * (q.a - A.a) + (q.b - A.b) * (q.b - A.b));
            const double r2 = std::sqrt((q.L - B.L) * (q.L - B.L) + (q.a - B.a) * (q.a - B.a) + (q.b - B.b) * (q.b - B.b));
            const double len = std::sqrt((B.L - A.L) * (B.L - A.L) + (B.a - A.a) * (B.a - A.a) + (B.b - A.b) * (B.b - A.b));
            const double s = r1 + r2;
            const double D = (s + len) * (s - len) * r1 * r2;
            // D is zero when q lies on the segment, where the field is singular; the term is left
            // out.
            if (D == 0.0) continue;
            // The inverse-square pull of a uniform segment in closed form. For ends (-1, 0) and
            // (1, 0) and q = (0, 1), D = 8 and f = -0.5, giving (0, -1.414), straight towards the
            // segment.
            const double f = -2.0 * len / D;
            ga += f * (q.a * s - B.a * r1 - A.a * r2);
            gb += f * (q.b * s - B.b * r1 - A.b * r2);
        }
        const double n = std::sqrt(ga * ga + gb * gb);
        // Pulls that cancel, or an empty slice, leave no direction to follow, so q stays where it
        // is.
        if (n < 1e-12) break;
        double d = DBL_MAX;
        for (const qvLabLineSegment& segment : slice) d = std::min(d, segment.DistanceToPoint(q));
        // A step no longer than the distance to the nearest segment cannot jump across the curve.
        const double f = std::min(maximumStep, d) / n;
        q.a += f * ga;
        q.b += f * gb;
        // d was measured before the move, so a point already within stopDistance still takes one
        // last step. The negated test also ends the loop on NaN.
        if (!(d > stopDistance)) break;
        if (++steps >= kMaxProjectionSteps) break;
    }
    return q;
}
