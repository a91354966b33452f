/*
 * Moves an outside colour along an average of directions to the gamut instead of straight to the
 * closest point, which softens jumps between neighbouring colours. The first conversion prepares
 * the direction sets, the search radii, a neutral centre and the gamut's bounding box. Each
 * outside colour then starts from its closest surface point, adds rays that hit the surface,
 * weighted by inverse squared distance, and follows the mean direction. The closest point remains
 * the fallback.
 */
#include "GamutMapping/qvSmoothedMinDistanceMapping.h"

#include <cmath>

#include "Utilities/qvException.h"

namespace {

double SmoothedMinDistanceNorm(const qvLabTriple& v) {
    return std::sqrt(v.L * v.L + v.a * v.a + v.b * v.b);
}

qvLabTriple SmoothedMinDistanceScaled(const qvLabTriple& v, double s) {
    return qvLabTriple{v.L * s, v.a * s, v.b * s};
}

}  // namespace

qvSmoothedMinDistanceMapping::qvSmoothedMinDistanceMapping() = default;

qvSmoothedMinDistanceMapping::~qvSmoothedMinDistanceMapping() = default;

// Spreads n unit vectors, for n of 2 or more, along a spiral from the -L pole to the +L pole. The
// poles are added apart because 1 - h * h would be zero there and divide by zero. For n = 50 the
// first inner point has h = -0.959 and phi = 1.80.
void qvSmoothedMinDistanceMapping::BuildDirectionSet(uint32_t n, std::vector<qvLabTriple>& set) {
    set.clear();
    set.reserve(n);
    set.push_back(qvLabTriple{-1.0, 0.0, 0.0});
    double phi = 0.0;
    for (uint32_t k = 2; k + 1 <= n; ++k) {
        const double h = 2.0 * double(k - 1) / double(n - 1) - 1.0;
        const double theta = std::acos(h);
        phi = std::fmod(phi + 3.6 / std::sqrt((1.0 - h * h) * double(n)), 6.283185307179588);
        set.push_back(qvLabTriple{h, std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi)});
    }
    if (n > 1) set.push_back(qvLabTriple{1.0, 0.0, 0.0});
}

void qvSmoothedMinDistanceMapping::BuildDirectionSets() {
    // One count per entry of distanceRadii, plus one for everything farther. A distant gamut fills
    // a smaller angle, so more directions are needed for enough to hit it.
    static const uint32_t kCounts[6] = {50, 100, 500, 1000, 2000, 4000};
    directionSets.assign(6, {});
    for (int i = 0; i < 6; ++i) BuildDirectionSet(kCounts[i], directionSets[size_t(i)]);
}

void qvSmoothedMinDistanceMapping::ComputeGamutBox() {
    const qvLabTriangleListPtr& list = RequireGamut().GetTriangles();
    if (list.IsEmpty() || list->empty())
        throw qvInvalidOperationException("The gamut has no surface triangles", QV_HERE);
    qvLabTriple lo = (*list)[0].GetVertex(0).lab;
    qvLabTriple hi = lo;
    for (const qvLabTriangle& t : *list)
        for (int32_t v = 0; v < 3; ++v) {
            const qvLabTriple& p = t.GetVertex(v).lab;
            lo.L = std::min(lo.L, p.L), hi.L = std::max(hi.L, p.L);
            lo.a = std::min(lo.a, p.a), hi.a = std::max(hi.a, p.a);
            lo.b = std::min(lo.b, p.b), hi.b = std::max(hi.b, p.b);
        }
    const qvLabTriple half{(hi.L - lo.L) / 2.0, (hi.a - lo.a) / 2.0, (hi.b - lo.b) / 2.0};
    gamutBox = qvLabBox(qvLabTriple{lo.L + half.L, lo.a + half.a, lo.b + half.b}, half);
}

void qvSmoothedMinDistanceMapping::Prepare() {
    const qvGamutObject& gamut = RequireGamut();
    gamut.IntersectSegment(qvLabTriple{85.0, 0.0, 0.0}, qvLabTriple{0.0, 0.0, 0.0}, neutralCentre);
    // Halfway between the crossing's L* and 100: a crossing at 20 gives 60.
    neutralCentre.L = neutralCentre.L * 0.5 + 50.0;
    distanceRadii = {5.0, 12.0, 25.0, 60.0, 100.0};
    BuildDirectionSets();
    ComputeGamutBox();
    preparationPending = false;
}

bool qvSmoothedMinDistanceMapping::ConvertWithDeviceCoord(const qvLabTriple& in, qvLabTriple& out,
                                                          qvDeviceCoord& device) {
    const qvGamutObject& gamut = RequireGamut();
    // Concurrent first callers wait until preparation is complete. If it throws, the next call
    // tries again.
    std::call_once(prepared, [this] { Prepare(); });
    const qvLabTriple c = in;
    if (gamut.IsInside(c)) {
        if (device.GetNumChannels() != 0) device = qvDeviceCoord();
        out = c;
        return true;
    }
    qvLabTriple p;
    double d2 = 0.0;
    gamut.MapToSurface(c, p, device, &d2);
    if (!(d2 > 0.0)) {
        // The colour is on the surface: the closest point is the answer.
        out = p;
        return false;
    }
    const qvLabTriple toP{p.L - c.L, p.a - c.a, p.b - c.b};
    // The closest point enters first with weight 1 / d2, so weights is never zero, and without any
    // ray hits the mean still points at p.
    qvLabTriple sum = SmoothedMinDistanceScaled(toP, 1.0 / (SmoothedMinDistanceNorm(toP) * d2));
    double weights = 1.0 / d2;
    // Set 5 serves distances of 100 and more. For d2 = 100, 25 is too small but 144 is enough,
    // which selects set 1 with 100 directions.
    size_t set = 5;
    for (size_t i = 0; i < distanceRadii.size(); ++i)
        if (d2 < distanceRadii[i] * distanceRadii[i]) {
            set = i;
            break;
        }
    qvLabTriple u{neutralCentre.L - c.L, neutralCentre.a - c.a, neutralCentre.b - c.b};
    const double uNorm = SmoothedMinDistanceNorm(u);
    if (uNorm > 0.0) u = SmoothedMinDistanceScaled(u, 1.0 / uNorm);
    bool single = false;
    qvLabTriple singleDirection;
    for (const qvLabTriple& w : directionSets[set]) {
        // Only the half of the sphere facing the neutral centre is searched. If the colour is that
        // centre, u stays zero and no direction is skipped.
        if (w.L * u.L + w.a * u.a + w.b * u.b < 0.0) continue;
        const qvLabTriple far{c.L + 500.0 * w.L, c.a + 500.0 * w.a, c.b + 500.0 * w.b};
        // The box test spares the surface intersection for rays that cannot hit.
        if (!qvSegmentHitsBox(gamutBox, c, far)) continue;
        qvLabTriple q;
        if (!gamut.IntersectSegment(c, far, q)) continue;
        const double l2 = (q.L - c.L) * (q.L - c.L) + (q.a - c.a) * (q.a - c.a) + (q.b - c.b) * (q.b - c.b);
        // A hit at the colour itself would have infinite weight, so its direction alone decides.
        if (!(l2 > 0.0)) {
            single = true;
            singleDirection = w;
            break;
        }
        sum.L += w.L / l2, sum.a += w.a / l2, sum.b += w.b / l2;
        weights += 1.0 / l2;
    }
    qvLabTriple m = single ? singleDirection : SmoothedMinDistanceScaled(sum, 1.0 / weights);
    const double mNorm = SmoothedMinDistanceNorm(m);
    if (mNorm > 0.0) m = SmoothedMinDistanceScaled(m, 1.0 / mNorm);
    qvLabTriple hit;
    if (mNorm > 0.0 &&
        gamut.IntersectSegment(c, qvLabTriple{c.L + 500.0 * m.L, c.a + 500.0 * m.a, c.b + 500.0 * m.b}, hit)) {
        qvLabTriple nearest;
        // Replaces the coordinate obtained for p, so that device goes with the new hit. In the
        // fallback below, device still goes with p.
        gamut.MapToSurface(hit, nearest, device, nullptr);
        out = hit;
    } else {
        out = p;
    }
    return false;
}
