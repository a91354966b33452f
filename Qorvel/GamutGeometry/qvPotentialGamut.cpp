/*
 * Turns a surface mesh into an octree of its triangles and a field around them, then moves colours
 * onto the surface along that field. Build must have succeeded with a field before MapToSurface,
 * which otherwise throws. MapToSurface tries TraceToSurface with growing back-off lengths and
 * falls back on NearestSurfacePoint; both take their moves from Step, search the octree for what a
 * move reached, and blend device values from the triangle found. The octree keeps pointers into
 * the triangle list of surfaceMesh, so that list must stay alive and unmoved while the tree is in
 * use. Search distances are squared, with DBL_MAX for nothing found.
 */
#include "GamutGeometry/qvPotentialGamut.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "GamutGeometry/qvHeightFieldMesh.h"
#include "GamutGeometry/qvQuadricModel.h"
#include "System/qvThread.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {
// Left squared so that the searches can compare distances without a root: offsets of 3 and 4 on
// two axes give 25.
inline double PotentialGamutDistance2(const qvLabTriple& x, const qvLabTriple& y) {
    return (x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b);
}
inline qvLabTriple PotentialGamutAdd(const qvLabTriple& x, const qvLabTriple& y) {
    return {x.L + y.L, x.a + y.a, x.b + y.b};
}
inline qvLabTriple PotentialGamutScale(const qvLabTriple& x, double s) { return {x.L * s, x.a * s, x.b * s}; }
inline bool PotentialGamutFinite(const qvLabTriple& x) {
    return std::isfinite(x.L) && std::isfinite(x.a) && std::isfinite(x.b);
}
// Half sizes are doubled first, so the result spans the whole box: half sizes 50, 100, 100 give
// the root of 100² + 200² + 200², which is 300.
inline double PotentialGamutDiagonal(const qvLabBox& box) {
    const qvLabTriple d{2 * box.halfSize.L, 2 * box.halfSize.a, 2 * box.halfSize.b};
    return std::sqrt(d.L * d.L + d.a * d.a + d.b * d.b);
}

// Corners beyond this are refused rather than fitted with a root box.
constexpr double kPotentialGamutCornerLimit = 1e5;
// With the allowance below this sets the node budget of a tree: 1000 triangles give 16 * 1000 +
// 65536 = 81536.
constexpr size_t kPotentialGamutNodesPerTriangle = 16;
constexpr size_t kPotentialGamutNodeAllowance = 65536;
// Just below 4 pi: a solid angle above it means the point is inside.
constexpr float kPotentialGamutInsideAngle = 12.56636f;
// Bounds each attractor set's share of a step, so that a colour close to an attractor is not
// thrown far past the surface.
constexpr double kPotentialGamutAttractionCap = 5.0;
// Origin of the escape direction used when the field gives none at the starting colour.
const qvLabTriple kPotentialGamutCentre{50.0, 0.0, 0.0};

// Attraction in field order (a*, b*, L*) toward points, weighted, its largest
// component capped; false when not finite.
bool PotentialGamutAttraction(const std::vector<qvLabTriple>& points, double weight,
                              const qvPoint3& q, qvPoint3& out) {
    out = {};
    size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Two points at a time: each point's term with the arithmetic of the
    // plain loop below, added to the sum in the same order.
    const __m128d qx = _mm_set1_pd(q.x), qy = _mm_set1_pd(q.y), qz = _mm_set1_pd(q.z);
    const __m128d w = _mm_set1_pd(weight);
    // An odd last point is left to the plain loop, which goes on from i; an empty list enters
    // neither loop.
    for (; i + 1 < points.size(); i += 2) {
        const qvLabTriple& P0 = points[i];
        const qvLabTriple& P1 = points[i + 1];
        // _mm_set_pd takes the high lane first, so P0 lands in lane 0 and its term is added before
        // that of P1 below.
        const __m128d dx = _mm_sub_pd(_mm_set_pd(P1.a, P0.a), qx);
        const __m128d dy = _mm_sub_pd(_mm_set_pd(P1.b, P0.b), qy);
        const __m128d dz = _mm_sub_pd(_mm_set_pd(P1.L, P0.L), qz);
        const __m128d r =
            _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy)), _mm_mul_pd(dz, dz)));
        // Weight over r cubed, times the offset of length r, gives a pull of weight / r²: weight
        // 1000 pulls with 2.5 at distance 20, and with 10 at distance 10, which the cap then
        // reduces.
        const __m128d f = _mm_div_pd(w, _mm_mul_pd(_mm_mul_pd(r, r), r));
        alignas(16) double tx[2], ty[2], tz[2];
        _mm_store_pd(tx, _mm_mul_pd(dx, f));
        _mm_store_pd(ty, _mm_mul_pd(dy, f));
        _mm_store_pd(tz, _mm_mul_pd(dz, f));
        out.x += tx[0], out.y += ty[0], out.z += tz[0];
        out.x += tx[1], out.y += ty[1], out.z += tz[1];
    }
#endif
    for (; i < points.size(); ++i) {
        const qvLabTriple& P = points[i];
        const qvPoint3 d = qvSub({P.a, P.b, P.L}, q);
        const double r = qvLength(d);
        qvAddTo(out, qvScale(d, weight / (r * r * r)));
    }
    // A point exactly at q has r = 0, and its zero offset times an infinite factor is not a
    // number; the caller then drops this whole set for the step.
    if (std::isnan(out.x) || std::isnan(out.y) || std::isnan(out.z)) return false;
    const double m = std::max(std::fabs(out.x), std::max(std::fabs(out.y), std::fabs(out.z)));
    // All three components shrink by one factor, so the direction of the pull survives: (10, 4, 0)
    // becomes (5, 2, 0).
    if (m > kPotentialGamutAttractionCap) out = qvScale(out, kPotentialGamutAttractionCap / m);
    return true;
}

void PotentialGamutLog(const char* head, const qvLabTriple& x, const qvLabTriple& y) {
    // Tested before formatting, so that mapping many colours costs no text work when the level is
    // off.
    if (!qvLogger::IsLogged(4)) return;
    char text[256];
    std::snprintf(text, sizeof text, "%s --> {%lf, %lf, %lf} - {%lf, %lf, %lf}", head, x.L, x.a,
                  x.b, y.L, y.a, y.b);
    qvLogger::Log(4, text);
}
}  // namespace

// ---- searches ----

double qvPotentialGamutNode::FindFirstCrossing(const qvLabTriple& p, const qvLabTriple& q,
                                               qvLabTriple& point, const qvLabTriangle** triangle,
                                               double best) const {
    Segment s;
    const qvLabTriple d{q.L - p.L, q.a - p.a, q.b - p.b};
    s.p[0] = p.L, s.p[1] = p.a, s.p[2] = p.b;
    s.d[0] = d.L, s.d[1] = d.a, s.d[2] = d.b;
    // A zero component gets a placeholder reciprocal of 0; the box test handles such an axis
    // separately and does not read it.
    for (int k = 0; k < 3; ++k) s.inverse[k] = s.d[k] == 0.0 ? 0.0 : 1.0 / s.d[k];
    return FirstCrossing(s, p, q, point, triangle, best);
}

// The tests of qvSegmentHitsBox and qvClosestPointOnBox, with the same
// arithmetic, on the prepared segment.
double qvPotentialGamutNode::FirstCrossing(const Segment& s, const qvLabTriple& p, const qvLabTriple& q,
                                           qvLabTriple& point, const qvLabTriangle** triangle,
                                           double best) const {
    // Leaves wholly on one side of the surface end the search here; a leaf in another state goes
    // on to its triangles.
    if (IsLeaf() && (state == eInside || state == eOutside)) return best;
    {
        const double lo[3] = {box.minimum.L, box.minimum.a, box.minimum.b};
        const double hi[3] = {box.maximum.L, box.maximum.a, box.maximum.b};
        double entry = 0.0, exit = 0.0;
        // Slab test: each axis gives the range of t in which p + t * d lies between the two box
        // faces, and the ranges are intersected. A segment from L* 0 to 100 meets a box from 25 to
        // 50 for t from 0.25 to 0.5.
        for (int k = 0; k < 3; ++k) {
            const double n0 = lo[k] - s.p[k], n1 = hi[k] - s.p[k];
            double t0 = -DBL_MAX, t1 = DBL_MAX;
            if (s.d[k] == 0.0) {
                // Parallel to this pair of faces: the start must lie between them, and the range
                // then stays unbounded.
                if (n0 > 0.0 || n1 < 0.0) return best;
            } else {
                // A start lying on the face gives exactly 0; multiplying could yield 0 times
                // infinity when the direction is so small that its reciprocal overflows.
                t0 = n0 == 0.0 ? 0.0 : n0 * s.inverse[k];
                t1 = n1 == 0.0 ? 0.0 : n1 * s.inverse[k];
                if (s.inverse[k] < 0.0) std::swap(t0, t1);
            }
            // Written as a negation so that a range that is not a number is rejected too.
            if (!(t0 <= t1)) return best;
            if (k == 0) {
                entry = t0;
                exit = t1;
            } else {
                if (entry > t1 || t0 > exit) return best;
                entry = std::max(entry, t0);
                exit = std::min(exit, t1);
            }
        }
        // The line meets the box; the segment does so only if the common range overlaps 0 to 1.
        if (!(exit >= 0.0 && entry <= 1.0)) return best;
    }
    {
        const double dL = std::clamp(p.L, box.minimum.L, box.maximum.L) - p.L;
        const double da = std::clamp(p.a, box.minimum.a, box.maximum.a) - p.a;
        const double db = std::clamp(p.b, box.minimum.b, box.maximum.b) - p.b;
        // Nothing within the box can be nearer to p than the box itself, so a box no nearer than
        // the best crossing is skipped. A start inside the box has distance 0.
        if (!(dL * dL + da * da + db * db < best)) return best;
    }
    if (children != nullptr) {
        // The best distance goes from child to child, so a crossing found early prunes the later
        // ones.
        for (int i = 0; i < 8; ++i) best = children[i].FirstCrossing(s, p, q, point, triangle, best);
        return best;
    }
    for (const qvLabTriangle* t : triangles) {
        qvLabTriple crossing;
        if (!qvIntersectSegmentTriangle(*t, p, q, crossing)) continue;
        const double d = PotentialGamutDistance2(p, crossing);
        // Strictly nearer, which is what keeps the first triangle met when two share an edge that
        // is hit.
        if (d < best) {
            best = d;
            point = crossing;
            if (triangle != nullptr) *triangle = t;
        }
    }
    return best;
}

// Descends in child order and prunes by the distance from p to the box; passing a finite best
// limits the search to points nearer than that.
double qvPotentialGamutNode::FindClosestPoint(const qvLabTriple& p, qvLabTriple& point,
                                              const qvLabTriangle** triangle, double best) const {
    if (IsLeaf() && (state == eInside || state == eOutside)) return best;
    qvLabTriple scratch;
    if (!(qvClosestPointOnBox(box, p, scratch) < best)) return best;
    if (children != nullptr) {
        for (int i = 0; i < 8; ++i) best = children[i].FindClosestPoint(p, point, triangle, best);
        return best;
    }
    for (const qvLabTriangle* t : triangles) {
        qvLabTriple nearest;
        const double d = qvClosestPointOnTriangle(*t, p, nearest);
        if (d < best) {
            best = d;
            point = nearest;
            if (triangle != nullptr) *triangle = t;
        }
    }
    return best;
}

// Unlike FindClosestPoint it visits just the boxes the segment enters, so it can return best
// unchanged although the surface passes close by.
double qvPotentialGamutNode::FindClosestToSegment(const qvLabTriple& p, const qvLabTriple& q,
                                                  qvLabTriple& point, const qvLabTriangle** triangle,
                                                  double best) const {
    if (IsLeaf() && (state == eInside || state == eOutside)) return best;
    if (!qvSegmentHitsBox(box, p, q)) return best;
    qvLabTriple scratch;
    if (!(qvClosestPointOnBox(box, p, scratch) < best)) return best;
    if (children != nullptr) {
        for (int i = 0; i < 8; ++i) best = children[i].FindClosestToSegment(p, q, point, triangle, best);
        return best;
    }
    for (const qvLabTriangle* t : triangles) {
        qvLabTriple onTriangle, onSegment;
        const double d = qvClosestPointsOfSegmentAndTriangle(*t, p, q, onTriangle, onSegment);
        if (d < best) {
            best = d;
            // The triangle's end of the closest pair is kept, so the result lies on the surface
            // and not on the segment.
            point = onTriangle;
            if (triangle != nullptr) *triangle = t;
        }
    }
    return best;
}

// ---- the gamut ----

qvPotentialGamut::qvPotentialGamut() : qvPotentialGamutNode(kLabRootBox, 8, 20) {
    // Two empty lists select the default profile, so that Step has knots to evaluate before any
    // caller sets its own.
    SetLightnessProfile({}, {});
    diagonal = PotentialGamutDiagonal(box);
}

// The nodes are cleared while surfaceMesh, whose triangles they point to, still exists: members
// are destroyed after this body.
qvPotentialGamut::~qvPotentialGamut() { Clear(); }

// The empty pointer is static because a reference to it is handed out.
const qvCountedPointer<qvDistanceMeasure>& qvPotentialGamut::GetDistanceMeasure() const {
    static const qvCountedPointer<qvDistanceMeasure> kNone;
    return kNone;
}

void qvPotentialGamut::SetDistanceMeasure(const qvCountedPointer<qvDistanceMeasure>&) {}

// Throws without a mesh. The pointer returned may itself be empty, since Build accepts a mesh that
// has no triangle list.
const qvLabTriangleListPtr& qvPotentialGamut::GetTriangles() const {
    if (surfaceMesh.IsEmpty()) throw qvInvalidOperationException(QV_HERE);
    return surfaceMesh->triangles;
}

// On false, hit keeps its former value.
bool qvPotentialGamut::IntersectSegment(const qvLabTriple& from, const qvLabTriple& to,
                                        qvLabTriple& hit) const {
    return FindFirstCrossing(from, to, hit, nullptr, DBL_MAX) < DBL_MAX;
}

void qvPotentialGamut::SetSurfaceMesh(const qvSurfaceMeshPtr& mesh) {
    Build(mesh, true, 80, qvCountedPointer<qvProgressFunction>(new qvProgressFunction(0.0, 100.0)));
}

// A colour for which FindLeaf finds no leaf counts as outside; otherwise the leaf that holds it
// decides.
bool qvPotentialGamut::IsInside(const qvLabTriple& p) const {
    const qvPotentialGamutNode* leaf = FindLeaf(p);
    if (leaf == nullptr) return false;
    return !leaf->IsOutside(p);
}

void qvPotentialGamut::Build(const qvSurfaceMeshPtr& mesh, bool field) {
    Build(mesh, field, 80, qvCountedPointer<qvProgressFunction>(new qvProgressFunction(0.0, 100.0)));
}

void qvPotentialGamut::Build(const qvSurfaceMeshPtr& mesh, bool field,
                             const qvCountedPointer<qvProgressFunction>& progress) {
    Build(mesh, field, 80, progress);
}

// The corner checks come before any change, so a refused mesh leaves the former surface and field
// in place. A failure later on empties the object instead. A faceCount of 0 keeps the field mesh
// unsimplified.
void qvPotentialGamut::Build(const qvSurfaceMeshPtr& mesh, bool field, uint32_t faceCount,
                             const qvCountedPointer<qvProgressFunction>& progress) {
    if (mesh.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // Check the corners before anything changes.
    qvLabTriple lo{DBL_MAX, DBL_MAX, DBL_MAX}, hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    const bool hasList = !mesh->triangles.IsEmpty() && !mesh->triangles->empty();
    if (hasList)
        for (const qvLabTriangle& t : *mesh->triangles)
            for (const qvLabVertex& v : t.vertices) {
                const qvLabTriple& p = v.lab;
                // Negated comparisons, so that a coordinate that is not a number is refused as
                // well.
                if (!(std::fabs(p.L) <= kPotentialGamutCornerLimit &&
                      std::fabs(p.a) <= kPotentialGamutCornerLimit &&
                      std::fabs(p.b) <= kPotentialGamutCornerLimit))
                    throw qvArgumentOutOfRangeException(
                        "Surface mesh corner is not a finite Lab value within 1e5", QV_HERE);
                lo = {std::min(lo.L, p.L), std::min(lo.a, p.a), std::min(lo.b, p.b)};
                hi = {std::max(hi.L, p.L), std::max(hi.a, p.a), std::max(hi.b, p.b)};
            }
    if (!(surfaceMesh.Get() == mesh.Get())) surfaceMesh = mesh;
    Clear();
    box = kLabRootBox;
    maxDepth = 8;
    // Without triangles lo and hi still hold their starting extremes, so the standard root box and
    // depth are kept.
    if (hasList) qvFitRootBox(kLabRootBox, 8, lo, hi, box, maxDepth);
    // Taken again because the box may have changed; FindOuterBoundaryPoint relies on it to start
    // beyond the box.
    diagonal = PotentialGamutDiagonal(box);
    fieldBuilt = field;
    // Emptied at once, so that neither a failure nor a build without a field leaves the former
    // surface's field behind.
    potential.SetTriangles({});
    // The tree of the surface's triangles; where there is a second
    // processor it is made on a thread while this one makes the field,
    // which reads nothing of it.
    auto makeTree = [this, hasList]() {
        if (hasList) {
            // The budget is set before the first Insert, which may already split nodes.
            nodesLeft = kPotentialGamutNodesPerTriangle * surfaceMesh->triangles->size() +
                        kPotentialGamutNodeAllowance;
            for (const qvLabTriangle& t : *surfaceMesh->triangles) Insert(&t);
        }
        // Must follow the last Insert, and runs for an empty list too, because the searches and
        // IsInside depend on the leaf states.
        ClassifyLeaves();
    };
    // The field comes from a coarse mesh of the same gamut: the surface
    // re-meshed as a height field over the a*b* plane (closed and facing
    // outward whatever the surface's own triangles), simplified to the face
    // count.
    std::vector<qvTriangle3> fieldTriangles;
    auto makeField = [&]() {
        std::vector<qvPoint3> vertices;
        std::vector<uint32_t> indices;
        std::vector<std::pair<uint32_t, uint32_t>> edgeList;
        BuildHeightFieldMeshIndexed(*mesh->triangles, vertices, indices, edgeList);
        qvQuadricModel model(std::move(vertices), indices, edgeList);
        // The model has copied the indices and edges into its own records; swapping with an empty
        // vector releases their memory before the long simplification, which clear() would not.
        std::vector<uint32_t>().swap(indices);
        std::vector<std::pair<uint32_t, uint32_t>>().swap(edgeList);
        model.Simplify(faceCount, progress);
        model.GetTriangles(fieldTriangles);
    };
    // If either part throws, the half-filled tree and the mesh are both dropped, so MapToSurface
    // then throws instead of searching an incomplete surface.
    try {
        if (field && hasList && qvGetProcessorCount() > 1) {
            qvRunBeside(makeTree, makeField);
        } else {
            makeTree();
            if (field && hasList) makeField();
        }
    } catch (...) {
        Clear();
        surfaceMesh = qvSurfaceMeshPtr();
        throw;
    }
    // Set after both parts have finished; without a field the list is empty.
    potential.SetTriangles(fieldTriangles);
}

// The order is L*, a*, b*, as Step reads them, whereas the field itself is in order a*, b*, L*.
void qvPotentialGamut::SetStepWeights(const double w[3], double scale) {
    for (int k = 0; k < 3; ++k) stepWeights[k] = scale * w[k];
}

// Checks everything before assigning, so a refused call changes nothing. The sign of h is dropped.
// Zero attempts is allowed and sends each colour straight to NearestSurfacePoint.
void qvPotentialGamut::SetTraceParameters(uint32_t attemptsIn, uint32_t insideStepLimitIn,
                                          uint32_t stepLimitIn, double h) {
    if (insideStepLimitIn == 0 || stepLimitIn == 0) throw qvArgumentInvalidException(QV_HERE);
    if (h == 0.0 || !std::isfinite(h)) throw qvArgumentInvalidException(QV_HERE);
    attempts = attemptsIn;
    insideStepLimit = insideStepLimitIn;
    stepLimit = stepLimitIn;
    stepH = std::fabs(h);
}

void qvPotentialGamut::SetLightnessProfile(const std::vector<double>& x, const std::vector<double>& y) {
    if (!x.empty() && x.size() == y.size())
        lightnessProfile.SetKnots(x, y);
    else
        lightnessProfile.SetKnots({0.0, 5.0, 50.0, 95.0, 100.0}, {0.5, 0.5, 1.0, 1.5, 1.5});
    lightnessProfile.SetNoOvershoot(true);
}

// Keeps copies of both point lists. Weights are limited to 0 to 1 and scaled by 1000, so 0.5 is
// stored as 500; a negative weight or one that is not a number becomes 0, which turns its set off
// in Step.
void qvPotentialGamut::SetAttractors(double firstWeightIn, const std::vector<qvLabTriple>& firstPoints,
                                     double secondWeightIn, const std::vector<qvLabTriple>& secondPoints) {
    auto clamp = [](double w) { return (w > 0.0 ? std::min(w, 1.0) : 0.0) * 1000.0; };
    firstWeight = clamp(firstWeightIn);
    secondWeight = clamp(secondWeightIn);
    firstPointSet = firstPoints;
    secondPointSet = secondPoints;
}

// Blends the three corners' device values by the barycentric weights of p. No triangle, or a first
// corner without channels, gives an empty device, which is how callers report a miss.
void qvPotentialGamut::InterpolateDeviceCoord(const qvLabTriangle* triangle, const qvLabTriple& p,
                                              qvDeviceCoord& device) {
    const uint32_t channels = triangle == nullptr ? 0 : triangle->vertices[0].deviceCoord.GetNumChannels();
    if (channels == 0) {
        device = qvDeviceCoord();
        return;
    }
    double w[3];
    triangle->GetBarycentricWeights(p, w);
    // Copying a sized coordinate into the caller's reuses its storage: a
    // mapping that converts colour after colour allocates nothing.
    thread_local qvDeviceCoord sized;
    if (sized.GetNumChannels() != channels) sized = qvDeviceCoord(channels);
    if (device.GetNumChannels() != channels) device = sized;
    for (uint32_t c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            const qvDeviceCoord& dc = triangle->vertices[k].deviceCoord;
            // The first corner sets the channel count; a corner with fewer channels adds 0 for
            // those it lacks. Weights 0.2, 0.3, 0.5 on values 1, 0, 0.5 give 0.2 + 0 + 0.25 =
            // 0.45.
            sum += w[k] * (c < dc.GetNumChannels() ? dc[c] : 0.0);
        }
        device[c] = sum;
    }
}

// Finds the move d from p: the field's direction scaled per axis, plus the attractors' pull. False
// means the field has no usable direction here, and d is then left unwritten.
bool qvPotentialGamut::Step(const qvLabTriple& p, qvLabTriple& d, float& omega) const {
    const qvPoint3 q{p.a, p.b, p.L};
    const qvPoint3 f = potential.GetFieldAndSolidAngle(q, omega);
    // Only the direction is kept, so step length does not depend on the field's strength. A field
    // of zero length divides to not-a-number and is caught next.
    const qvPoint3 u = qvDivide(f, qvLength(f));
    if (std::isnan(u.x) || std::isnan(u.y) || std::isnan(u.z)) return false;
    qvPoint3 attraction;
    if (firstWeight > 0.0 && !PotentialGamutAttraction(firstPointSet, firstWeight, q, attraction))
        attraction = {};
    qvPoint3 second;
    if (secondWeight > 0.0 && PotentialGamutAttraction(secondPointSet, secondWeight, q, second))
        qvAddTo(attraction, second);
    const double g = lightnessProfile.Evaluate(p.L);
    // Back to Lab order: z of the field is L*, x is a*, y is b*. The profile acts on the field's
    // L* part alone; with default weights a field pointing straight up moves 2.5 at L* 50, where
    // the factor is 1, and 1.25 at L* 5, where it is 0.5.
    d = {attraction.z + u.z * stepWeights[0] * g, attraction.x + u.x * stepWeights[1],
         attraction.y + u.y * stepWeights[2]};
    return true;
}

// Walks from x until a move crosses the surface; s is the back-off of the first move. Distance is
// measured from the start of the crossing move, not from x, so MapToSurface works out its own.
bool qvPotentialGamut::TraceToSurface(const qvLabTriple& x, qvLabTriple& y, qvDeviceCoord& device,
                                      double& distance, double s) const {
    if (stepLimit == 0) return false;
    qvLabTriple p = x, prev = x, d{0.0, 0.0, 0.0};
    uint32_t inside = 0;
    bool coincident = false;
    const qvLabTriangle* triangle = nullptr;
    for (uint32_t i = 1; i <= stepLimit; ++i) {
        float omega = 0.0f;
        qvLabTriple step;
        if (!Step(p, step, omega)) {
            // No direction at the start, or again right after an escape: move straight away from
            // the centre by 1 / s, which is 200 for s = 0.005, and look for a crossing on the way.
            if (i == 1 || coincident) {
                qvLogger::Log(4, "[x] --> coincident query point");
                const qvLabTriple away{x.L - kPotentialGamutCentre.L, x.a - kPotentialGamutCentre.a,
                                       x.b - kPotentialGamutCentre.b};
                const double r = std::sqrt(away.L * away.L + away.a * away.a + away.b * away.b);
                d = PotentialGamutScale(away, 1.0 / (r * s));
                p = PotentialGamutAdd(prev, d);
                distance = FindFirstCrossing(prev, p, y, &triangle, DBL_MAX);
                coincident = true;
                if (distance < DBL_MAX) break;
            } else {
                // Retry from the same prev with half the move. The shorter segment is part of one
                // already searched without a crossing, so no new search is needed.
                d = PotentialGamutScale(d, 0.5);
                p = PotentialGamutAdd(prev, d);
            }
            continue;
        }
        // Once one point has been found inside, each later step counts, even if the angle drops
        // again; this ends walks that circle within the surface.
        if (inside > 0 || omega > kPotentialGamutInsideAngle) {
            if (++inside > insideStepLimit) return false;
        }
        d = step;
        if (i == 1) {
            const double len = std::sqrt(d.L * d.L + d.a * d.a + d.b * d.b);
            // The first segment starts s behind x, so that a colour lying on the surface, or just
            // past it, is still crossed.
            prev = PotentialGamutAdd(p, PotentialGamutScale(d, -s / len));
        } else {
            prev = p;
        }
        p = PotentialGamutAdd(p, d);
        distance = FindFirstCrossing(prev, p, y, &triangle, DBL_MAX);
        if (distance < DBL_MAX) break;
        coincident = false;
    }
    // The step limit ran out without a crossing.
    if (triangle == nullptr) return false;
    InterpolateDeviceCoord(triangle, y, device);
    return true;
}

// Fallback that always leaves an answer: it starts from the surface point nearest to x, then walks
// the field again and replaces that point whenever a move passes nearer to the surface than the
// best distance so far.
void qvPotentialGamut::NearestSurfacePoint(const qvLabTriple& x, qvLabTriple& y, qvDeviceCoord& device,
                                           double& distance) const {
    const qvLabTriangle* best = nullptr;
    distance = FindClosestPoint(x, y, &best, DBL_MAX);
    const double s = stepH;
    qvLabTriple p = x, prev = x, d{0.0, 0.0, 0.0};
    uint32_t inside = 0;
    bool coincident = false;
    for (uint32_t i = 1; i <= stepLimit; ++i) {
        prev = p;
        float omega = 0.0f;
        qvLabTriple step;
        if (!Step(p, step, omega)) {
            if (i == 1 || coincident) {
                const qvLabTriple away{x.L - kPotentialGamutCentre.L, x.a - kPotentialGamutCentre.a,
                                       x.b - kPotentialGamutCentre.b};
                const double r = std::sqrt(away.L * away.L + away.a * away.a + away.b * away.b);
                d = PotentialGamutScale(away, 1.0 / (r * s));
                coincident = true;
            } else {
                d = PotentialGamutScale(d, 0.5);
            }
        } else {
            if (inside > 0 || omega > kPotentialGamutInsideAngle) {
                // Running out of inside steps ends the walk but keeps the best point, where
                // TraceToSurface gives up.
                if (++inside > insideStepLimit) break;
            }
            d = step;
            coincident = false;
        }
        p = PotentialGamutAdd(prev, d);
        qvLabTriple point;
        const qvLabTriangle* triangle = nullptr;
        // The best distance so far is the bound, so y and its triangle change together and only on
        // improvement.
        const double r = FindClosestToSegment(prev, p, point, &triangle, distance);
        if (r < distance) {
            y = point;
            best = triangle;
            distance = r;
            // Near enough to stop: the squared distance is compared, so 0.005 means about 0.07 in
            // Lab units.
            if (distance <= s) break;
        }
    }
    InterpolateDeviceCoord(best, y, device);
}

void qvPotentialGamut::MapToSurface(const qvLabTriple& x, qvLabTriple& y, qvDeviceCoord& device,
                                    double* distance) const {
    if (surfaceMesh.IsEmpty() || !fieldBuilt || surfaceMesh->triangles.IsEmpty() ||
        surfaceMesh->triangles->empty())
        throw qvInvalidOperationException(QV_HERE);
    if (!PotentialGamutFinite(x))
        throw qvArgumentOutOfRangeException("Colour to map is not a finite Lab value", QV_HERE);
    double d2 = DBL_MAX;
    bool found = false;
    for (uint32_t k = 1; k <= attempts && !found; ++k) {
        device = qvDeviceCoord();
        // Attempt k backs off k times stepH: 0.005, 0.01, 0.015 and 0.02 by default. The first
        // success ends the loop, and later ones are logged with their number.
        if (TraceToSurface(x, y, device, d2, k * stepH)) {
            found = true;
            if (k >= 2) {
                char head[32];
                std::snprintf(head, sizeof head, "[%u]", k);
                PotentialGamutLog(head, x, y);
            }
        }
    }
    if (!found) {
        NearestSurfacePoint(x, y, device, d2);
        PotentialGamutLog("[x]", x, y);
    }
    // Squared, and taken from x itself, because d2 refers to the segment that found the point.
    if (distance != nullptr) *distance = PotentialGamutDistance2(x, y);
}

// Points a and b must differ, since the direction is divided by their distance.
bool qvPotentialGamut::FindOuterBoundaryPoint(const qvLabTriple& a, const qvLabTriple& b, qvLabTriple& y,
                                              qvDeviceCoord& device) const {
    const qvLabTriple span{b.L - a.L, b.a - a.a, b.b - a.b};
    const double length = std::sqrt(span.L * span.L + span.a * span.a + span.b * span.b);
    // One whole box diagonal past b, so for b within the root box this point cannot lie inside it.
    // With a at L* 50, b at L* 60 and a diagonal of 300 it lies at L* 360.
    const qvLabTriple far = PotentialGamutAdd(b, PotentialGamutScale(span, diagonal / length));
    const qvLabTriangle* triangle = nullptr;
    // Searched backwards: the crossing nearest to the far point is the outermost one seen from a.
    const double r = FindFirstCrossing(far, a, y, &triangle, DBL_MAX);
    InterpolateDeviceCoord(triangle, y, device);
    return r < DBL_MAX;
}
