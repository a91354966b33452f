/*
 * Samples one polytope face in device space, runs the samples through the forward model and
 * appends the resulting Lab triangles. With two or more channels the face polygon is triangulated
 * and its corners mapped to device values; with one channel the face is an interval cut into equal
 * steps. Both paths fill a local list that is merged into the member at the end, after which the
 * lightness range is rebuilt.
 */
#include "GamutGeometry/qvGamutHyperplane.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Utilities/qvException.h"

void qvGamutHyperplane::Compute(qvForwardModel& model, const qvPolytopeFace& face,
                                const qvPolygonSampling* sampling) {
    const uint32_t n = model.GetNumChannels();
    if (n == 0)
        throw qvInvalidOperationException("Forward model must have at least one channel.", QV_HERE);
    // Collected apart from the member, so an exception during sampling leaves earlier triangles
    // untouched.
    std::vector<qvLabTriangle> added;
    qvLabTriangle work;
    qvDeviceCoord device(n);
    qvLabTriple lab;
    if (n >= 2) {
        if (face.polygon.empty())
            throw qvInvalidOperationException("No polygon vertices for gamut hyperplane.", QV_HERE);
        qvPlanarPolygon polygon;
        for (const qvPlanePoint& v : face.polygon) polygon.AddVertex(v);
        std::vector<qvPlanePoint> points;
        qvSiteTriangles sites;
        TriangulatePolygon(polygon, sampling, points, sites, -25);
        std::vector<double> values(n, 0.0);
        added.reserve(sites.size());
        for (const auto& t : sites) {
            for (int32_t c = 0; c < 3; ++c) {
                face.MapToDevice(points[t[c]], values);
                // Channels that values does not cover become 0, and the rest are held to 0..1
                // before evaluation.
                for (uint32_t i = 0; i < n; ++i)
                    device[i] = std::clamp(i < values.size() ? values[i] : 0.0, 0.0, 1.0);
                model.Evaluate(device, lab);
                work.SetVertex(c, qvLabVertex(lab, device));
            }
            added.push_back(work);
        }
    } else {
        const double d = sampling->distance;
        // Written as a negation so that NaN is rejected too.
        if (!(d > 0.0001))
            throw qvArgumentInvalidException("Sampling distance smaller than allowable minimum.",
                                             QV_HERE);
        const double start = face.origin.empty() ? 0.0 : face.origin[0];
        const double length = face.width;
        const double steps = std::trunc(length / d + 0.5);
        // Bounded before the cast, since converting an out-of-range double is undefined; a count
        // of 0 adds no triangles.
        const uint32_t count = steps > 0.0 && steps < 1e7 ? static_cast<uint32_t>(steps) : 0;
        if (count > 0) {
            // Stretched to fit the width: length 1 and d 0.3 give 3 steps of 0.333.
            const double step = length / count;
            added.reserve(count);
            for (uint32_t i = 0; i < count; ++i) {
                device[0] = start + i * step;
                model.Evaluate(device, lab);
                const qvLabVertex a(lab, device);
                device[0] = start + (i + 1) * step;
                model.Evaluate(device, lab);
                const qvLabVertex b(lab, device);
                // A segment is stored as a zero-area triangle by repeating b.
                work.SetVertices(a, b, b);
                added.push_back(work);
            }
        }
    }
    if (triangles.empty())
        triangles.swap(added);
    else
        triangles.insert(triangles.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    // Inverted start values let the first vertex set both; with no triangles they stay.
    minLightness = 200.0;
    maxLightness = -100.0;
    for (const qvLabTriangle& t : triangles)
        for (int32_t c = 0; c < 3; ++c) {
            const double L = t.GetVertex(c).lab.L;
            minLightness = std::min(minLightness, L);
            maxLightness = std::max(maxLightness, L);
        }
}
