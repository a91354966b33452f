/*
 * Builds the two-dimensional faces that bound a box of channel values cut by a limit on their sum.
 * Each face is a plane patch: origin plus x times direction1 plus y times direction2, with an
 * outline in x and y. The qvPolytope constructor drives the work in a fixed order: box faces,
 * clipping, removal of faces beyond the limit, sections along the limit, then cleanup of the
 * outlines. The state of a face records its fate: 0 whole, 1 clipped, 2 lying on the limit, -1 to
 * be removed.
 */
#include "GamutGeometry/qvPolytope.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Utilities/qvException.h"

namespace {
void PolytopeCheckLengths(const std::vector<double>& minimum, const std::vector<double>& maximum) {
    if (minimum.size() != maximum.size())
        throw qvArgumentInvalidException(
            "Polytope bounds need as many maximum values as minimum values", QV_HERE);
    // Channel choices are enumerated as bits of a uint32_t, with shifts of up to n - 2, so the
    // channel count has to stay below the width of that type.
    if (minimum.size() > 30)
        throw qvArgumentOutOfRangeException("Polytope bounds support at most 30 channels",
                                            QV_HERE);
}

int PolytopeBits(uint32_t m) { return std::popcount(m); }

// Rounds to a multiple of 1e-8, so that points differing only by rounding noise usually become
// exactly equal: 0.123456789 becomes 0.12345679.
double PolytopeSnap(double x) { return std::floor(x * 1e8 + 0.5) * 1e-8; }

// The twelve edges of the box of three channels: -1 marks the free axis, 0 an
// axis at its low end, 1 an axis at its extent.
const int kPolytopeEdges[12][3] = {{-1, 0, 0}, {-1, 0, 1}, {-1, 1, 0}, {-1, 1, 1},
                                   {0, -1, 0}, {0, -1, 1}, {1, -1, 0}, {1, -1, 1},
                                   {0, 0, -1}, {0, 1, -1}, {1, 0, -1}, {1, 1, -1}};
}  // namespace

// The unit box with no effective restriction: every channel may be active, and a sum limit equal
// to the channel count makes qvPolytope skip clipping.
qvPolytopeBounds::qvPolytopeBounds(const uint32_t& numChannels)
    : maxActiveChannels(numChannels),
      sumLimit(double(numChannels)),
      minimum(numChannels, 0.0),
      maximum(numChannels, 1.0) {}

qvPolytopeBounds::qvPolytopeBounds(const std::vector<double>& minimumIn,
                                   const std::vector<double>& maximumIn,
                                   uint32_t maxActiveChannelsIn, double sumLimitIn)
    : maxActiveChannels(maxActiveChannelsIn),
      sumLimit(sumLimitIn),
      minimum(minimumIn),
      maximum(maximumIn) {
    PolytopeCheckLengths(minimum, maximum);
}

void qvPolytopeFace::MapToDevice(const qvPlanePoint& point, std::vector<double>& device) const {
    const size_t n = origin.size();
    // The vector grows when too short but is never shrunk, so entries past the face's channels
    // keep their old values.
    if (device.size() < n) device.resize(n);
    for (size_t c = 0; c < n; ++c)
        device[c] = std::clamp(origin[c] + point.x * direction1[c] + point.y * direction2[c], 0.0, 1.0);
}

void qvPolytopeFace::SamplePoints(std::vector<std::vector<double>>& points) const {
    points.clear();
    std::vector<qvPlanePoint> corners;
    const std::vector<qvPlanePoint>* outline = &polygon;
    // An empty outline stands for the whole width by height rectangle, the same convention that
    // clipping and the constructor use.
    if (polygon.empty()) {
        corners = {{0, 0, -1}, {0, height, -1}, {width, height, -1}, {width, 0, -1}};
        outline = &corners;
    }
    for (const qvPlanePoint& p : *outline) {
        std::vector<double> device;
        MapToDevice(p, device);
        points.push_back(std::move(device));
    }
}

qvPolytope::qvPolytope(const qvPolytopeBounds& bounds) {
    // Bounds built from a channel count alone have not been through this check, so it is made here
    // before anything is indexed or shifted.
    PolytopeCheckLengths(bounds.minimum, bounds.maximum);
    faces.clear();
    const uint32_t n = static_cast<uint32_t>(bounds.minimum.size());
    numChannels = n;
    const double S = bounds.sumLimit;
    if (n == 0) return;
    if (n == 1) {
        // One channel gives a segment rather than an area. With minimum 0, maximum 1 and limit 0.7
        // it is 0.7 long and has state 1; a limit below the minimum leaves no face.
        const double w = std::min(bounds.maximum[0], S) - bounds.minimum[0];
        if (w >= 0.0) {
            qvPolytopeFace face;
            face.direction1 = {1.0};
            face.direction2 = {0.0};
            face.origin = {bounds.minimum[0]};
            face.width = w;
            face.height = 0.0;
            face.polygon = {{0, 0, -1}, {w, 0, -1}};
            face.state = S < bounds.maximum[0] ? 1 : 0;
            faces.push_back(std::move(face));
        }
        return;
    }
    AddBoxFaces(bounds);
    // The sum of n channels that reach at most 1 cannot exceed n, so a limit within 0.001 of n or
    // above counts as none.
    if (double(n) - 0.001 > S) {
        ClipBySumLimit(S);
        faces.erase(std::remove_if(faces.begin(), faces.end(),
                                   [](const qvPolytopeFace& f) { return f.state < 0; }),
                    faces.end());
        // Must follow the clipping: the origin of a section lies on the limit itself, so
        // ClipBySumLimit would mark such a face for removal.
        AddSumLimitFaces(bounds);
    }
    for (qvPolytopeFace& face : faces) {
        if (face.polygon.empty())
            face.polygon = {{0, 0, -1}, {0, face.height, -1}, {face.width, face.height, -1},
                            {face.width, 0, -1}};
        std::vector<qvPlanePoint> snapped;
        snapped.reserve(face.polygon.size());
        for (const qvPlanePoint& p : face.polygon) {
            const qvPlanePoint s{PolytopeSnap(p.x), PolytopeSnap(p.y), -1};
            // A section through a box corner finds that corner once for each edge meeting there. A
            // unit cube cut at sum 1 yields nine points, of which three are distinct. Comparing
            // with all kept points, not just the last, removes repeats wherever they stand.
            const bool repeated = std::any_of(snapped.begin(), snapped.end(), [&](const qvPlanePoint& o) {
                return o.x == s.x && o.y == s.y;
            });
            if (snapped.empty() || !repeated) snapped.push_back(s);
        }
        face.polygon = std::move(snapped);
    }
}

void qvPolytope::AddBoxFaces(const qvPolytopeBounds& bounds) {
    const uint32_t n = numChannels;
    // The two free axes count as active, which leaves this many other channels that may sit at
    // their maximum. The signed type lets a limit of 0 or 1 go negative instead of wrapping.
    const int64_t allowed = int64_t(bounds.maxActiveChannels) - 2;
    if (allowed < 0) return;
    // One bit for each channel that is not free. The shift needs n >= 2, which holds because the
    // constructor returns earlier for 0 and 1. Four channels give 6 pairs times 4 masks, so 24
    // faces, or 18 when only three channels may be active.
    const uint32_t maskCount = 1u << (n - 2);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = i + 1; j < n; ++j) {
            for (uint32_t m = 0; m < maskCount; ++m) {
                if (PolytopeBits(m) > allowed) continue;
                qvPolytopeFace face;
                face.direction1.assign(n, 0.0);
                face.direction2.assign(n, 0.0);
                face.origin.assign(n, 0.0);
                face.direction1[i] = 1.0;
                face.direction2[j] = 1.0;
                face.origin[i] = bounds.minimum[i];
                face.origin[j] = bounds.minimum[j];
                // Counts only the channels that are held fixed. With n = 4, i = 0 and j = 2, bit 0
                // belongs to channel 1 and bit 1 to channel 3.
                uint32_t bit = 0;
                for (uint32_t c = 0; c < n; ++c) {
                    if (c == i || c == j) continue;
                    face.origin[c] = ((m >> bit) & 1u) ? bounds.maximum[c] : bounds.minimum[c];
                    ++bit;
                }
                face.width = bounds.maximum[i] - bounds.minimum[i];
                face.height = bounds.maximum[j] - bounds.minimum[j];
                face.state = 0;
                faces.push_back(std::move(face));
            }
        }
    }
}

// Relies on the faces being box faces: their directions are single axes, so the sum at (x, y) is s
// + x + y and the limit becomes the line x + y = r.
void qvPolytope::ClipBySumLimit(double S) {
    for (qvPolytopeFace& face : faces) {
        double s = 0.0;
        for (double o : face.origin) s += o;
        // The origin has the smallest sum of its face, so here the limit leaves at most that one
        // point.
        if (s >= S) {
            face.state = -1;
            continue;
        }
        if (S >= s + face.width + face.height) continue;
        const double r = S - s;
        face.polygon.clear();
        face.polygon.push_back({0, 0, -1});
        // The corners are listed around the outline, and each side is either cut by the line or
        // kept whole. For width = height = 1 and r = 1.5 they are (0, 0), (0, 1), (0.5, 1), (1,
        // 0.5), (1, 0).
        if (face.height >= r) {
            face.polygon.push_back({0, r, -1});
        } else {
            face.polygon.push_back({0, face.height, -1});
            face.polygon.push_back({r - face.height, face.height, -1});
        }
        if (face.width >= r) {
            face.polygon.push_back({r, 0, -1});
        } else {
            face.polygon.push_back({face.width, r - face.width, -1});
            face.polygon.push_back({face.width, 0, -1});
        }
        face.state = 1;
    }
}

// Cuts the box of channels i, j and k with the plane where their sum is r and appends the section
// to faces. The other channels stay 0 in the origin, and the caller has to fill them in. Returns
// false, appending nothing, when the plane misses the box or only touches its lowest or highest
// corner.
bool qvPolytope::AddCrossSection(uint32_t i, uint32_t j, uint32_t k, double r,
                                 const std::vector<double>& minimum,
                                 const std::vector<double>& maximum) {
    const uint32_t axes[3] = {i, j, k};
    const double lo[3] = {minimum[i], minimum[j], minimum[k]};
    const double hi[3] = {maximum[i], maximum[j], maximum[k]};
    if (lo[0] + lo[1] + lo[2] >= r || r >= hi[0] + hi[1] + hi[2]) return false;
    const double e[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const double rr = r - (lo[0] + lo[1] + lo[2]);
    const double s2 = std::sqrt(2.0), s6 = std::sqrt(6.0);
    // U and V are perpendicular unit vectors whose components each add up to 0, so moving along
    // them leaves the channel sum unchanged.
    const double U[3] = {-1.0 / s2, 1.0 / s2, 0.0};
    const double V[3] = {1.0 / s6, 1.0 / s6, -2.0 / s6};
    double umin = 10000.0, vmin = 10000.0, umax = -10000.0, vmax = -10000.0;
    std::vector<qvPlanePoint> outline;
    for (const auto& edge : kPolytopeEdges) {
        double low = 0.0;
        int freeAxis = 0;
        for (int a = 0; a < 3; ++a) {
            if (edge[a] == 1) low += e[a];
            if (edge[a] == -1) freeAxis = a;
        }
        const double high = low + e[freeAxis];
        // Along an edge the sum runs from low to high. Both ends are included, so a corner on the
        // plane is found by several edges; the constructor removes the repeats later.
        if (low > rr || rr > high) continue;
        double q[3];
        for (int a = 0; a < 3; ++a) q[a] = edge[a] == 1 ? e[a] : 0.0;
        q[freeAxis] = rr - low;
        const double u = q[0] * U[0] + q[1] * U[1] + q[2] * U[2];
        const double v = q[0] * V[0] + q[1] * V[1] + q[2] * V[2];
        outline.push_back({u, v, -1});
        umin = std::min(umin, u);
        umax = std::max(umax, u);
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
    }
    // Points with v >= 0 come first by rising u, the rest by falling u. For a unit cube at rr =
    // 1.2 the upper u values, times sqrt(2), are -1, -0.8, 0.8, 1 and the lower ones 0.2, -0.2, a
    // walk around the hexagon. This depends on the sign of v, so it has to precede the shift
    // below.
    if (outline.size() >= 2)
        std::stable_sort(outline.begin(), outline.end(), [](const qvPlanePoint& a, const qvPlanePoint& b) {
            const bool upperA = a.y >= 0.0, upperB = b.y >= 0.0;
            if (upperA != upperB) return upperA;
            return upperA ? a.x < b.x : a.x > b.x;
        });
    for (qvPlanePoint& p : outline) {
        p.x -= umin;
        p.y -= vmin;
    }
    const size_t n = minimum.size();
    qvPolytopeFace face;
    face.direction1.assign(n, 0.0);
    face.direction2.assign(n, 0.0);
    face.origin.assign(n, 0.0);
    for (int a = 0; a < 3; ++a) {
        face.direction1[axes[a]] = U[a];
        face.direction2[axes[a]] = V[a];
        // rr / 3 on each axis is the point of the plane where u = v = 0. Adding umin and vmin
        // along U and V undoes the shift of the outline, so every outline point still maps to its
        // place on the box edge.
        face.origin[axes[a]] = lo[a] + umin * U[a] + vmin * V[a] + rr / 3.0;
    }
    face.width = umax - umin;
    face.height = vmax - vmin;
    face.polygon = std::move(outline);
    face.state = 2;
    faces.push_back(std::move(face));
    return true;
}

void qvPolytope::AddSumLimitFaces(const qvPolytopeBounds& bounds) {
    const uint32_t n = numChannels;
    const double S = bounds.sumLimit;
    const int64_t A = bounds.maxActiveChannels;
    // With equal bounds on all channels, a section depends only on how many other channels are at
    // their maximum, so it can be computed once and copied to every triple.
    bool uniform = true;
    for (uint32_t c = 0; c < n; ++c)
        if (std::fabs(bounds.minimum[c] - bounds.minimum[0]) > 1e-5 ||
            std::fabs(bounds.maximum[c] - bounds.maximum[0]) > 1e-5)
            uniform = false;
    const uint32_t maskCount = n < 4 ? 1u : (1u << (n - 3));
    if (!uniform) {
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = i + 1; j < n; ++j)
                for (uint32_t k = j + 1; k < n; ++k)
                    for (uint32_t m = 0; m < maskCount; ++m) {
                        // The three cut channels are active, which leaves A - 3 for the others; a
                        // negative result rejects every mask.
                        if (PolytopeBits(m) > A - 3) continue;
                        std::vector<double> p(n, 0.0);
                        uint32_t bit = 0;
                        double sum = 0.0;
                        for (uint32_t c = 0; c < n; ++c) {
                            if (c == i || c == j || c == k) continue;
                            p[c] = ((m >> bit) & 1u) ? bounds.maximum[c] : bounds.minimum[c];
                            sum += p[c];
                            ++bit;
                        }
                        const double r = S - sum;
                        if (r > 0.0 && AddCrossSection(i, j, k, r, bounds.minimum, bounds.maximum))
                            for (uint32_t c = 0; c < n; ++c) faces.back().origin[c] += p[c];
                    }
        return;
    }
    if (n < 3) return;
    const double lo = bounds.minimum[0], hi = bounds.maximum[0];
    const std::vector<double> mins(n, lo), maxs(n, hi);
    // t is the number of fixed channels at hi. For n = 4, lo = 0, hi = 1 and S = 3.5, t = 0 leaves
    // r = 3.5, beyond the reach of three channels, and is skipped, while t = 1 leaves 2.5 and
    // gives faces.
    for (uint32_t t = 0; t + 3 <= n; ++t) {
        if (int64_t(t) + 3 > A) break;
        const double r = S - (double(t) * hi + double(n - 3 - t) * lo);
        if (r <= 0.0) break;
        if (!AddCrossSection(0, 1, 2, r, mins, maxs)) continue;
        if (n == 3) return;
        // Copied before the pop, which would invalidate a reference. The section leaves the list
        // because it lacks the values of the fixed channels; the loops below add the finished face
        // for channels 0, 1 and 2 along with the others.
        const qvPolytopeFace tmpl = faces.back();
        faces.pop_back();
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = i + 1; j < n; ++j)
                for (uint32_t k = j + 1; k < n; ++k)
                    for (uint32_t m = 0; m < maskCount; ++m) {
                        // r was computed for exactly t channels at hi, so masks with another bit
                        // count belong to another round of the outer loop.
                        if (uint32_t(PolytopeBits(m)) != t) continue;
                        qvPolytopeFace face = tmpl;
                        face.direction1.assign(n, 0.0);
                        face.direction2.assign(n, 0.0);
                        face.origin.assign(n, 0.0);
                        const uint32_t axes[3] = {i, j, k};
                        for (int a = 0; a < 3; ++a) {
                            face.direction1[axes[a]] = tmpl.direction1[a];
                            face.direction2[axes[a]] = tmpl.direction2[a];
                            face.origin[axes[a]] = tmpl.origin[a];
                        }
                        uint32_t bit = 0;
                        for (uint32_t c = 0; c < n; ++c) {
                            if (c == i || c == j || c == k) continue;
                            face.origin[c] = ((m >> bit) & 1u) ? hi : lo;
                            ++bit;
                        }
                        faces.push_back(std::move(face));
                    }
    }
}
