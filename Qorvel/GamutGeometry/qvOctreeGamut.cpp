#include "GamutGeometry/qvOctreeGamut.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "Utilities/qvException.h"

namespace {
// Visit stamps of the triangles measured during one closest-point query, per
// thread: a triangle is measured when its stamp differs from the query's.
struct OctreeGamutStamps {
    std::vector<uint64_t> stamps;
    uint64_t current = 0;
};
thread_local OctreeGamutStamps gOctreeGamutStamps;

// An entry of the best-first search by CIEDE2000: a node, or a triangle met
// in a leaf, with the lower bound of its difference; equal bounds keep the
// order they were met in.
struct OctreeGamutCandidate {
    double bound;
    uint32_t order;
    uint32_t weights;  // a node's entry in gOctreeGamutWeights
    const qvOctreeGamutNode* node;  // the node, or the leaf the triangle was met in
    const qvLabTriangle* triangle;  // none for a node
};
struct OctreeGamutCandidateLater {
    bool operator()(const OctreeGamutCandidate& x, const OctreeGamutCandidate& y) const {
        return x.bound > y.bound || (!(y.bound > x.bound) && x.order > y.order);
    }
};
thread_local std::vector<OctreeGamutCandidate> gOctreeGamutCandidates;
// The least weights of the difference over the content of each node met
// (qvDeltaE2000LowerBoundOnBox), by the order of its entry.
thread_local std::vector<qvDeltaE2000Weights> gOctreeGamutWeights;

// The measure's values at the fit samples met during one query, per thread:
// neighbouring triangles share corners and edge midpoints (the same Lab
// values bit for bit), so each is measured once. Entries of older queries
// count as empty; a full probe run just measures again.
struct OctreeGamutSampleCache {
    struct Entry {
        uint64_t stamp;
        qvLabTriple x;
        double value;
    };
    static constexpr int kBits = 12;
    static constexpr int kProbes = 8;
    std::vector<Entry> entries;
    uint64_t current = 0;

    void Begin() {
        if (entries.empty()) entries.assign(size_t(1) << kBits, Entry{0, {}, 0.0});
        if (++current == 0) {
            for (Entry& e : entries) e.stamp = 0;
            current = 1;
        }
    }
    template <class Measure>
    double Value(const qvLabTriple& x, Measure&& measure) {
        uint64_t bits[3];
        std::memcpy(&bits[0], &x.L, 8);
        std::memcpy(&bits[1], &x.a, 8);
        std::memcpy(&bits[2], &x.b, 8);
        const uint64_t h = (bits[0] * 0x9E3779B97F4A7C15ull) ^ (bits[1] * 0xC2B2AE3D27D4EB4Full) ^
                           (bits[2] * 0x165667B19E3779F9ull);
        size_t slot = size_t(h >> (64 - kBits));
        for (int probe = 0; probe < kProbes; ++probe, slot = (slot + 1) & (entries.size() - 1)) {
            Entry& e = entries[slot];
            if (e.stamp != current) {
                e.stamp = current;
                e.x = x;
                e.value = measure(x);
                return e.value;
            }
            if (std::memcmp(&e.x, &x, sizeof x) == 0) return e.value;
        }
        return measure(x);
    }
};
thread_local OctreeGamutSampleCache gOctreeGamutSampleCache;


// CIEDE2000 (kL = kC = kH = 1) from a fixed colour, as qvDeltaE2000Distance
// computes it but with the hue angles taken from vectors: the hue
// difference from the dot and cross products of the primed a*b* vectors and
// the mean hue from their bisector, so one arc tangent instead of two and no
// sine of the half difference. Cases where those forms lose their meaning
// (a colour on the neutral axis, hues half a turn apart) go to the measure.
struct OctreeGamutDeltaE2000 {
    qvLabTriple point;
    double chroma = 0.0;
    const qvDistanceMeasure* measure = nullptr;
    qvDeltaE2000Weighting weighting;

    static constexpr double kToDegrees = 57.29577951471995;
    static constexpr double k25To7 = qvDeltaE2000Weighting::k25To7;

    OctreeGamutDeltaE2000(const qvLabTriple& p, const qvDistanceMeasure* m)
        : point(p), chroma(std::sqrt(p.a * p.a + p.b * p.b)), measure(m) {}

    double operator()(const qvLabTriple& x) const {
        auto pow7 = [](double v) {
            const double v2 = v * v;
            return v2 * v2 * v2 * v;
        };
        const double c2 = std::sqrt(x.a * x.a + x.b * x.b);
        const double cab7 = pow7(0.5 * (chroma + c2));
        const double g = 0.5 * (1.0 - std::sqrt(cab7 / (cab7 + k25To7)));
        const double ap1 = point.a * (1.0 + g), ap2 = x.a * (1.0 + g);
        const double cp1 = std::sqrt(ap1 * ap1 + point.b * point.b);
        const double cp2 = std::sqrt(ap2 * ap2 + x.b * x.b);
        const double product = cp1 * cp2;
        const double dot = ap1 * ap2 + point.b * x.b, cross = ap1 * x.b - point.b * ap2;
        const double ua = ap1 / cp1 + ap2 / cp2, ub = point.b / cp1 + x.b / cp2;
        const double n = std::sqrt(ua * ua + ub * ub);
        if (!(product > 0.0) || !(n > 1e-6) || !std::isfinite(product))
            return measure->SquaredDistance(point, x);
        // 2 sqrt(C1' C2') sin(dh / 2) squared is 2 (C1' C2' - dot); for hues
        // less than a quarter turn apart that difference is cross^2 / (C1' C2'
        // + dot), which keeps its precision where the hues nearly agree.
        const double spread = dot > 0.0 ? cross * cross / (product + dot) : product - dot;
        double dHp = std::sqrt(std::max(0.0, 2.0 * spread));
        if (cross < 0.0) dHp = -dHp;
        const double cosH = ua / n, sinH = ub / n;
        // The rotation term only counts for mean hues within 155 degrees of
        // 275 on the scale 0..360: not below 120 degrees (cos 120 is -0.5).
        const bool rotation = !(sinH >= 0.0 && cosH > -0.49);
        double meanHue = 0.0;
        if (rotation) {
            meanHue = std::atan2(sinH, cosH) * kToDegrees;
            if (meanHue < 0.0) meanHue += 360.0;
        }
        double terms[3], rt;
        weighting.Terms(cosH, sinH, meanHue, 0.5 * (cp1 + cp2), 0.5 * (point.L + x.L), point.L - x.L, cp2 - cp1, dHp,
                        terms, rt, rotation);
        const double t0 = terms[0], t1 = terms[1], t2 = terms[2];
        return t0 * t0 + t1 * t1 + t2 * t2 + rt * t1 * t2;
    }
};

constexpr double kOctreeGamutCornerLimit = 1e5;
// Node budget of the tree per surface triangle (plus a fixed allowance).
constexpr size_t kOctreeGamutNodesPerTriangle = 16;
constexpr size_t kOctreeGamutNodeAllowance = 65536;
// For measures other than CIEDE2000 the box distance by the measure is a
// fitted estimate, not a lower bound: a
// large cell's fit can overestimate it by far. Cells are pruned only when the
// estimate exceeds the best squared distance by this factor (twice in distance).
constexpr double kOctreeGamutMeasureBoxFactor = 0.25;
}  // namespace

void qvFitRootBox(const qvLabBox& base, uint32_t baseDepth, const qvLabTriple& lo,
                  const qvLabTriple& hi, qvLabBox& box, uint32_t& depth) {
    box = base;
    depth = baseDepth;
    while (!(box.Contains(lo) && box.Contains(hi)) && depth < 64) {
        box = qvLabBox(box.centre, {box.halfSize.L * 2.0, box.halfSize.a * 2.0, box.halfSize.b * 2.0});
        ++depth;
    }
}

struct qvOctreeGamut::Query {
    qvLabTriple point;
    qvLabTriple out;
    double best = DBL_MAX;
    const qvOctreeGamutNode* skip = nullptr;
    const qvOctreeGamutNode* bestLeaf = nullptr;
    const qvLabTriangle* bestTriangle = nullptr;
    const qvLabTriangle* base = nullptr;
    const qvDistanceMeasure* measure = nullptr;
    qvDeltaE2000Query ciede;  // the point prepared for the CIEDE2000 bounds
    // This thread's visit stamps and the query's stamp.
    uint64_t* stamps = nullptr;
    uint64_t current = 0;
    // CIEDE2000 has a sound lower bound over boxes, so the search by it is exact.
    bool ciede2000 = false;
};

qvOctreeGamut::qvOctreeGamut() : qvOctreeGamutNode(kLabRootBox, 8, 20) {}

qvOctreeGamut::~qvOctreeGamut() {
    surfaceMesh = qvSurfaceMeshPtr();
    distanceMeasure = qvCountedPointer<qvDistanceMeasure>();
}

// Empties the tree and gives back the memory of every table built from the
// last mesh; the hue arcs are to be made again.
void qvOctreeGamut::ReleaseTables() {
    Clear();
    std::vector<Corners>().swap(corners);
    std::vector<Bounds>().swap(cornerBounds);
    std::vector<DeltaE2000Triangle>().swap(deltaE2000Triangles);
    hueArcsReady.store(false, std::memory_order_relaxed);
    std::vector<Item>().swap(items);
    edgeTable = nullptr;
    cornerTable = nullptr;
    boundsTable = nullptr;
    tableBase = nullptr;
    std::vector<qvTriangleEdges>().swap(edges);
    std::vector<qvTriangleSetUp>().swap(setUps);
}

void qvOctreeGamut::SetSurfaceMesh(const qvSurfaceMeshPtr& mesh) {
    if (mesh.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // Check the corners before anything changes.
    qvLabTriple lo{DBL_MAX, DBL_MAX, DBL_MAX}, hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    const bool hasList = !mesh->triangles.IsEmpty();
    if (hasList) {
        for (const qvLabTriangle& t : *mesh->triangles)
            for (const qvLabVertex& v : t.vertices) {
                const qvLabTriple& p = v.lab;
                if (!(std::fabs(p.L) <= kOctreeGamutCornerLimit &&
                      std::fabs(p.a) <= kOctreeGamutCornerLimit &&
                      std::fabs(p.b) <= kOctreeGamutCornerLimit))
                    throw qvArgumentOutOfRangeException(
                        "Surface mesh corner is not a finite Lab value within 1e5", QV_HERE);
                lo = {std::min(lo.L, p.L), std::min(lo.a, p.a), std::min(lo.b, p.b)};
                hi = {std::max(hi.L, p.L), std::max(hi.a, p.a), std::max(hi.b, p.b)};
            }
    }
    if (!(surfaceMesh.Get() == mesh.Get())) surfaceMesh = mesh;
    ReleaseTables();
    cachedNode.store(nullptr, std::memory_order_relaxed);
    box = kLabRootBox;
    maxDepth = 8;
    if (!hasList || mesh->triangles->empty()) return;
    qvFitRootBox(kLabRootBox, 8, lo, hi, box, maxDepth);
    corners.resize(surfaceMesh->triangles->size());
    cornerBounds.resize(corners.size());
    setUps.resize(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        Corners& k3 = corners[i];
        for (int k = 0; k < 3; ++k) k3.v[k] = (*surfaceMesh->triangles)[i].vertices[k].lab;
        const qvLabTriple* v = k3.v;
        Bounds& c = cornerBounds[i];
        c.lo = {std::min(v[0].L, std::min(v[1].L, v[2].L)), std::min(v[0].a, std::min(v[1].a, v[2].a)),
                std::min(v[0].b, std::min(v[1].b, v[2].b))};
        c.hi = {std::max(v[0].L, std::max(v[1].L, v[2].L)), std::max(v[0].a, std::max(v[1].a, v[2].a)),
                std::max(v[0].b, std::max(v[1].b, v[2].b))};
        qvPrepareTriangle(v[0], v[1], v[2], setUps[i]);
    }
    cornerTable = corners.data();
    boundsTable = cornerBounds.data();
    tableBase = surfaceMesh->triangles->data();
    nodesLeft = kOctreeGamutNodesPerTriangle * surfaceMesh->triangles->size() + kOctreeGamutNodeAllowance;
    try {
        for (const qvLabTriangle& t : *surfaceMesh->triangles) Insert(&t);
        // The inside walks and crossings read each leaf's triangles from one
        // block; Prune below only drops leaves, which keeps the others' blocks.
        PackEdges(edges);
        edgeTable = edges.data();
    } catch (...) {
        ReleaseTables();
        surfaceMesh = qvSurfaceMeshPtr();
        throw;
    }
    ClassifyLeaves();
    MarkOuterBoundary(*this);
    Prune(*this);
    items.reserve(CountLeafEntries());
    PrepareSearch(*this);
}

// The hue arcs only the CIEDE2000 search reads, made by its first query
// after each SetSurfaceMesh: concurrent first queries wait for one of them.
void qvOctreeGamut::PrepareHueArcs() const {
    const std::lock_guard<std::mutex> lock(hueArcsMutex);
    if (hueArcsReady.load(std::memory_order_relaxed)) return;
    // Queries run on a gamut that is otherwise not changed meanwhile; these
    // members are written once, before any query reads them.
    qvOctreeGamut& self = const_cast<qvOctreeGamut&>(*this);
    self.deltaE2000Triangles.resize(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        DeltaE2000Triangle& t = self.deltaE2000Triangles[i];
        t.lo = cornerBounds[i].lo;
        t.hi = cornerBounds[i].hi;
        for (int k = 0; k < 3; ++k) t.v[k] = corners[i].v[k];
        qvDeltaE2000PrepareTriangle(corners[i].v, cornerBounds[i].lo, cornerBounds[i].hi, t.arcs);
    }
    qvLabTriple area;
    self.PrepareNodeHueArcs(self, area);
    hueArcsReady.store(true, std::memory_order_release);
}

namespace {
// The bounding box of the part of triangle v inside the box [lo, hi]
// (clipped plane by plane), widened a little for rounding and kept within
// the triangle's own box clipped to [lo, hi]; false when nothing is left.
bool OctreeGamutClippedBounds(const qvLabTriple (&v)[3], const qvLabTriple& lo, const qvLabTriple& hi,
                              const qvLabTriple& triLo, const qvLabTriple& triHi, qvLabTriple& outLo,
                              qvLabTriple& outHi, const qvLabTriple& normal, double& along0, double& along1) {
    // A triangle clipped by six planes has at most nine corners.
    qvLabTriple poly[12], next[12];
    int n = 3;
    for (int i = 0; i < 3; ++i) poly[i] = v[i];
    auto axis = [](const qvLabTriple& x, int k) { return k == 0 ? x.L : (k == 1 ? x.a : x.b); };
    for (int plane = 0; plane < 6 && n > 0; ++plane) {
        const int k = plane >> 1;
        const bool upper = (plane & 1) != 0;
        const double limit = upper ? axis(hi, k) : axis(lo, k);
        auto inside = [&](const qvLabTriple& x) { return upper ? axis(x, k) <= limit : axis(x, k) >= limit; };
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const qvLabTriple& a = poly[i];
            const qvLabTriple& b = poly[(i + 1) % n];
            const bool ina = inside(a), inb = inside(b);
            if (ina) next[m++] = a;
            if (ina != inb) {
                const double t = (limit - axis(a, k)) / (axis(b, k) - axis(a, k));
                next[m++] = {a.L + t * (b.L - a.L), a.a + t * (b.a - a.a), a.b + t * (b.b - a.b)};
            }
        }
        n = m;
        for (int i = 0; i < n; ++i) poly[i] = next[i];
    }
    if (n == 0) return false;
    for (int i = 0; i < n; ++i) {
        const double d = normal.L * poly[i].L + normal.a * poly[i].a + normal.b * poly[i].b;
        along0 = std::min(along0, d);
        along1 = std::max(along1, d);
    }
    qvLabTriple l = poly[0], h = poly[0];
    for (int i = 1; i < n; ++i) {
        l = {std::min(l.L, poly[i].L), std::min(l.a, poly[i].a), std::min(l.b, poly[i].b)};
        h = {std::max(h.L, poly[i].L), std::max(h.a, poly[i].a), std::max(h.b, poly[i].b)};
    }
    const double room = 1e-9 * (std::fabs(hi.L - lo.L) + std::fabs(hi.a - lo.a) + std::fabs(hi.b - lo.b) + 1.0);
    outLo = {std::max({l.L - room, lo.L, triLo.L}), std::max({l.a - room, lo.a, triLo.a}),
             std::max({l.b - room, lo.b, triLo.b})};
    outHi = {std::min({h.L + room, hi.L, triHi.L}), std::min({h.a + room, hi.a, triHi.a}),
             std::min({h.b + room, hi.b, triHi.b})};
    return !(outLo.L > outHi.L || outLo.a > outHi.a || outLo.b > outHi.b) &&
           std::isfinite(outLo.L + outLo.a + outLo.b + outHi.L + outHi.a + outHi.b);
}
}  // namespace

// The content box and slab of each searchable node and its hue arcs; false
// for a node with no triangle to search, which the CIEDE2000 search then
// skips. area gets the sum of the content's area vectors (its mean normal).
bool qvOctreeGamut::PrepareNodeHueArcs(qvOctreeGamutNode& node, qvLabTriple& area) {
    qvLabTriple lo{DBL_MAX, DBL_MAX, DBL_MAX}, hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    auto merge = [&](const qvLabTriple& a, const qvLabTriple& b) {
        lo = {std::min(lo.L, a.L), std::min(lo.a, a.a), std::min(lo.b, a.b)};
        hi = {std::max(hi.L, b.L), std::max(hi.a, b.a), std::max(hi.b, b.b)};
    };
    bool any = false;
    area = {0.0, 0.0, 0.0};
    node.contentChildren = 0;
    node.slabNormal = {0.0, 0.0, 0.0};
    auto unit = [](const qvLabTriple& x) {
        const double length = std::sqrt(x.L * x.L + x.a * x.a + x.b * x.b);
        return length > 0.0 && std::isfinite(length) ? qvLabTriple{x.L / length, x.a / length, x.b / length}
                                                      : qvLabTriple{0.0, 0.0, 0.0};
    };
    double slab0 = DBL_MAX, slab1 = -DBL_MAX;
    if (node.children != nullptr) {
        qvLabTriple childArea[8];
        for (int i = 0; i < 8; ++i) {
            qvOctreeGamutNode& c = node.children[i];
            if (PrepareNodeHueArcs(c, childArea[i]) && c.state != eInside && c.state != eOutside) {
                merge(c.contentMin, c.contentMax);
                node.contentChildren |= 1u << i;
                area = {area.L + childArea[i].L, area.a + childArea[i].a, area.b + childArea[i].b};
                any = true;
            }
        }
        // The children's content boxes projected on the mean normal.
        const qvLabTriple n = unit(area);
        for (uint32_t mask = node.contentChildren; mask != 0; mask &= mask - 1) {
            const qvOctreeGamutNode& c = node.children[__builtin_ctz(mask)];
            const double l = n.L * (n.L >= 0.0 ? c.contentMin.L : c.contentMax.L) +
                             n.a * (n.a >= 0.0 ? c.contentMin.a : c.contentMax.a) +
                             n.b * (n.b >= 0.0 ? c.contentMin.b : c.contentMax.b);
            const double h = n.L * (n.L >= 0.0 ? c.contentMax.L : c.contentMin.L) +
                             n.a * (n.a >= 0.0 ? c.contentMax.a : c.contentMin.a) +
                             n.b * (n.b >= 0.0 ? c.contentMax.b : c.contentMin.b);
            slab0 = std::min(slab0, l);
            slab1 = std::max(slab1, h);
        }
        node.slabNormal = n;
    } else {
        for (const qvLabTriangle* t : node.triangles) {
            const qvTriangleSetUp& u = setUps[size_t(t - surfaceMesh->triangles->data())];
            const qvLabTriple cross{u.e0.a * u.e1.b - u.e0.b * u.e1.a, u.e0.b * u.e1.L - u.e0.L * u.e1.b,
                                    u.e0.L * u.e1.a - u.e0.a * u.e1.L};
            if (std::isfinite(cross.L + cross.a + cross.b))
                area = {area.L + cross.L, area.a + cross.a, area.b + cross.b};
        }
        const qvLabTriple n = unit(area);
        const qvLabTriple& bl = node.box.minimum;
        const qvLabTriple& bh = node.box.maximum;
        for (const qvLabTriangle* t : node.triangles) {
            const size_t index = size_t(t - surfaceMesh->triangles->data());
            const Bounds& k = cornerBounds[index];
            qvLabTriple cl, ch;
            if (!OctreeGamutClippedBounds(corners[index].v, bl, bh, k.lo, k.hi, cl, ch, n, slab0, slab1)) {
                // Rounding lost the part inside: the triangle's box within
                // the node's, and its corners on the normal.
                cl = {std::max(k.lo.L, bl.L), std::max(k.lo.a, bl.a), std::max(k.lo.b, bl.b)};
                ch = {std::min(k.hi.L, bh.L), std::min(k.hi.a, bh.a), std::min(k.hi.b, bh.b)};
                if (!(cl.L <= ch.L && cl.a <= ch.a && cl.b <= ch.b)) {
                    cl = bl;
                    ch = bh;
                }
                for (const qvLabTriple& x : corners[index].v) {
                    const double d = n.L * x.L + n.a * x.a + n.b * x.b;
                    slab0 = std::min(slab0, d);
                    slab1 = std::max(slab1, d);
                }
            }
            merge(cl, ch);
            any = true;
        }
        node.slabNormal = n;
    }
    node.contentMin = lo;
    node.contentMax = hi;
    if (any) {
        qvDeltaE2000PrepareBox(lo, hi, node.hueArcs);
        // The chroma range and hue arcs of the triangles (a leaf's) or of
        // the children's content where those are narrower than the box's.
        std::vector<const qvDeltaE2000BoxArcs*> parts;
        if (node.children != nullptr) {
            for (uint32_t mask = node.contentChildren; mask != 0; mask &= mask - 1)
                parts.push_back(&node.children[__builtin_ctz(mask)].hueArcs);
        } else {
            for (const qvLabTriangle* t : node.triangles)
                parts.push_back(&deltaE2000Triangles[size_t(t - surfaceMesh->triangles->data())].arcs);
        }
        qvDeltaE2000MergeArcs(parts.data(), parts.size(), node.hueArcs);
    }
    // A little room for rounding, and no slab where it is not a number.
    const double room = 1e-9 * (std::fabs(slab0) + std::fabs(slab1) + 1.0);
    node.slabLo = slab0 - room;
    node.slabHi = slab1 + room;
    if (!any || !(node.slabLo <= node.slabHi) || !std::isfinite(node.slabLo + node.slabHi))
        node.slabNormal = {0.0, 0.0, 0.0};
    return any;
}

void qvOctreeGamut::PrepareSearch(qvOctreeGamutNode& node) {
    node.searchableChildren = 0;
    node.firstItem = uint32_t(items.size());
    node.itemCount = 0;
    if (node.children != nullptr) {
        for (int i = 0; i < 8; ++i) {
            PrepareSearch(node.children[i]);
            const uint32_t state = node.children[i].state;
            if (state != eInside && state != eOutside) node.searchableChildren |= 1u << i;
        }
        return;
    }
    for (const qvLabTriangle* t : node.triangles) {
        const uint32_t index = uint32_t(t - surfaceMesh->triangles->data());
        const qvLabTriple* v = corners[index].v;
        Item item;
        item.index = index;
        item.centre = {(v[0].L + v[1].L + v[2].L) / 3.0, (v[0].a + v[1].a + v[2].a) / 3.0,
                       (v[0].b + v[1].b + v[2].b) / 3.0};
        item.radius2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double dL = v[k].L - item.centre.L, da = v[k].a - item.centre.a, db = v[k].b - item.centre.b;
            item.radius2 = std::max(item.radius2, dL * dL + da * da + db * db);
        }
        // A little room for rounding: the disc must hold the triangle.
        item.radius2 *= 1.0 + 1e-9;
        item.radius = std::sqrt(item.radius2);
        const qvTriangleSetUp& u = setUps[index];
        qvLabTriple n{u.e0.a * u.e1.b - u.e0.b * u.e1.a, u.e0.b * u.e1.L - u.e0.L * u.e1.b,
                      u.e0.L * u.e1.a - u.e0.a * u.e1.L};
        const double length = std::sqrt(n.L * n.L + n.a * n.a + n.b * n.b);
        if (u.degenerate || !(length > 0.0) || !std::isfinite(length))
            n = {0.0, 0.0, 0.0};  // the disc becomes a ball
        else
            n = {n.L / length, n.a / length, n.b / length};
        item.normal = n;
        items.push_back(item);
    }
    node.itemCount = uint32_t(node.triangles.size());
}

const qvLabTriangleListPtr& qvOctreeGamut::GetTriangles() const {
    if (surfaceMesh.IsEmpty()) throw qvInvalidOperationException(QV_HERE);
    return surfaceMesh->triangles;
}

double qvOctreeGamut::GetStepSize() const {
    if (surfaceMesh.IsEmpty()) throw qvInvalidOperationException(QV_HERE);
    return surfaceMesh->stepSize;
}

bool qvOctreeGamut::HasNeighbourInState(const qvOctreeGamutNode& leaf, uint32_t mask) const {
    for (int direction = 0; direction < 6; ++direction) {
        const qvOctreeGamutNode* n = leaf.FindNeighbour(direction, leaf.box.centre);
        if (n == nullptr || (n->state & mask) != 0) return true;
    }
    if (leaf.parent == nullptr) return true;
    const qvLabTriple small = leaf.SmallestHalfSize();
    const qvLabTriple step{leaf.box.halfSize.L + small.L, leaf.box.halfSize.a + small.a,
                           leaf.box.halfSize.b + small.b};
    for (int corner = 0; corner < 8; ++corner) {
        const qvLabTriple target{leaf.box.centre.L + ((corner & 4) ? step.L : -step.L),
                                 leaf.box.centre.a + ((corner & 2) ? step.a : -step.a),
                                 leaf.box.centre.b + ((corner & 1) ? step.b : -step.b)};
        const qvOctreeGamutNode* n = leaf.FindContainingLeaf(target);
        if (n == nullptr || (n->state & mask) != 0) return true;
    }
    return false;
}

void qvOctreeGamut::MarkOuterBoundary(qvOctreeGamutNode& node) {
    if (node.children != nullptr) {
        for (int i = 0; i < 8; ++i) MarkOuterBoundary(node.children[i]);
        return;
    }
    if (node.state == eBoundary && HasNeighbourInState(node, eOutside)) node.state = eOuterBoundary;
}

void qvOctreeGamut::Prune(qvOctreeGamutNode& node) {
    if (node.children != nullptr) {
        int inside = 0;
        for (int i = 0; i < 8; ++i) {
            Prune(node.children[i]);
            if (node.children[i].state == eInside) ++inside;
        }
        if (inside == 8) {
            delete[] node.children;
            node.children = nullptr;
            node.state = eInside;
        }
        return;
    }
    if (node.state == eBoundary && !HasNeighbourInState(node, eOutside | eOuterBoundary)) {
        node.state = eInside;
        std::vector<const qvLabTriangle*>().swap(node.triangles);
    }
}

bool qvOctreeGamut::IsInside(const qvLabTriple& p) const {
    const qvOctreeGamutNode* leaf = FindLeaf(p);
    if (leaf == nullptr) return false;
    return !leaf->IsOutside(p);
}

double qvOctreeGamut::FindFirstCrossing(const qvOctreeGamutNode& node, const Segment& s, qvLabTriple& hit,
                                        double best) const {
    if (node.state == eInside || node.state == eOutside) return best;
    if (!SegmentHitsBox(node.box, s)) return best;
    qvLabTriple scratch;
    if (!(qvClosestPointOnBox(node.box, s.p, scratch) < best)) return best;
    if (node.children == nullptr) {
        // A segment too short for a direction crosses no triangle.
        if (!s.moving || edgeTable == nullptr) return best;
        double nearest = DBL_MAX;
        qvLabTriple nearestPoint;
        const qvTriangleEdges* e = edgeTable + node.firstEdge;
        for (size_t i = 0, n = node.triangles.size(); i < n; ++i) {
            qvLabTriple crossing;
            if (!qvIntersectSegmentTriangle(e[i], s.p, s.dir, s.length, crossing)) continue;
            const double d = (crossing.L - s.p.L) * (crossing.L - s.p.L) +
                             (crossing.a - s.p.a) * (crossing.a - s.p.a) +
                             (crossing.b - s.p.b) * (crossing.b - s.p.b);
            if (d < nearest) {
                nearest = d;
                nearestPoint = crossing;
            }
        }
        if (nearest < best) {
            hit = nearestPoint;
            return nearest;
        }
        return best;
    }
    for (int i = 0; i < 8; ++i) best = FindFirstCrossing(node.children[i], s, hit, best);
    return best;
}

bool qvOctreeGamut::IntersectSegment(const qvLabTriple& from, const qvLabTriple& to,
                                     qvLabTriple& hit) const {
    // The segment's steps, inverses and direction once for the whole search.
    return FindFirstCrossing(*this, MakeSegment(from, to), hit, DBL_MAX) != DBL_MAX;
}

// By the measure (other than CIEDE2000, which searches best first).
double qvOctreeGamut::MeasureLeaf(const qvOctreeGamutNode& leaf, Query& query) const {
    double leafBest = DBL_MAX;
    for (const qvLabTriangle* t : leaf.triangles) {
        uint64_t& stamp = query.stamps[size_t(t - query.base)];
        if (stamp == query.current) continue;
        stamp = query.current;
        qvLabTriple x;
        const double d = qvClosestPointOnTriangleByMeasure(*t, query.point, x, distanceMeasure);
        if (d < leafBest) {
            leafBest = d;
            if (d < query.best) {
                query.best = d;
                query.out = x;
                query.bestTriangle = t;
                query.bestLeaf = &leaf;
            }
        }
    }
    return leafBest;
}

void qvOctreeGamut::MeasureLeafEuclidean(const qvOctreeGamutNode& leaf, Query& query) const {
    const qvLabTriple p = query.point;
    const Item* item = items.data() + leaf.firstItem;
    const Item* end = item + leaf.itemCount;
    for (; item != end; ++item) {
        // The bound only shrinks: a triangle whose box is not closer never
        // wins, here or in another leaf, so it need not be marked as measured.
        // The squared distance to the disc around the triangle: the height
        // over its plane and how far the foot lies beyond the rim.
        const double dL = p.L - item->centre.L, da = p.a - item->centre.a, db = p.b - item->centre.b;
        const double h = dL * item->normal.L + da * item->normal.a + db * item->normal.b;
        const double h2 = h * h;
        const double rho2 = dL * dL + da * da + db * db - h2;
        double bound = h2;
        if (rho2 > item->radius2) {
            const double beyond = std::sqrt(rho2) - item->radius;
            bound += beyond * beyond;
        }
        if (!(bound * (1.0 - 1e-9) < query.best)) continue;
        uint64_t& stamp = query.stamps[item->index];
        if (stamp == query.current) continue;
        stamp = query.current;
        const qvTriangleSetUp& t = setUps[item->index];
        double s = 0.0, r = 0.0;
        double d = 0.0;
        if (t.degenerate) {
            const qvLabTriple* v = corners[item->index].v;
            d = qvClosestTriangleParameters(v[0], v[1], v[2], p, s, r);
        } else {
            d = qvClosestTriangleParameters(t, p, s, r);
        }
        if (d < query.best) {
            // (e0 and e1 are v1 - v0 and v2 - v0 exactly as computed here before.)
            query.best = d;
            query.out = {t.v0.L + s * t.e0.L + r * t.e1.L, t.v0.a + s * t.e0.a + r * t.e1.a,
                         t.v0.b + s * t.e0.b + r * t.e1.b};
            query.bestTriangle = query.base + item->index;
            query.bestLeaf = &leaf;
        }
    }
}

void qvOctreeGamut::SearchClosestEuclidean(const qvOctreeGamutNode& node, Query& query) const {
    if (node.children == nullptr) {
        if (&node != query.skip) MeasureLeafEuclidean(node, query);
        return;
    }
    // Children nearest first, so the bound shrinks early and prunes the rest.
    // The squared distances to the lower and upper halves of the box along
    // each axis give those to the eight children without reading them.
    const qvLabTriple& p = query.point;
    const qvLabBox& b = node.box;
    auto halves = [](double x, double lo, double mid, double hi, double (&out)[2]) {
        const double d0 = std::clamp(x, lo, mid) - x, d1 = std::clamp(x, mid, hi) - x;
        out[0] = d0 * d0;
        out[1] = d1 * d1;
    };
    double dL[2], da[2], db[2];
    halves(p.L, b.minimum.L, b.centre.L, b.maximum.L, dL);
    halves(p.a, b.minimum.a, b.centre.a, b.maximum.a, da);
    halves(p.b, b.minimum.b, b.centre.b, b.maximum.b, db);
    double distance[8];
    int order[8];
    int count = 0;
    for (uint32_t mask = node.searchableChildren; mask != 0; mask &= mask - 1) {
        const int i = __builtin_ctz(mask);
        const double d = dL[i >> 2] + da[(i >> 1) & 1] + db[i & 1];
        if (!(d < query.best)) continue;
        int k = count++;
        while (k > 0 && distance[k - 1] > d) {
            distance[k] = distance[k - 1];
            order[k] = order[k - 1];
            --k;
        }
        distance[k] = d;
        order[k] = i;
    }
    for (int k = 0; k < count; ++k) {
        if (!(distance[k] < query.best)) break;
        SearchClosestEuclidean(node.children[order[k]], query);
    }
}

double qvOctreeGamut::NodeDistance(const qvOctreeGamutNode& node, const Query& query,
                                   qvDeltaE2000Weights* weights) const {
    if (node.state == eInside || node.state == eOutside || &node == query.skip) return DBL_MAX;
    if (query.ciede2000) {
        if (!(node.contentMin.L <= node.contentMax.L)) return DBL_MAX;  // nothing to search
        qvDeltaE2000Weights w;
        double bound =
            qvDeltaE2000LowerBoundOnBox(node.contentMin, node.contentMax, node.hueArcs, query.ciede, query.best, &w);
        if (weights != nullptr) *weights = w;
        if (!(bound < query.best)) return bound;
        // The weighted distances to the content's slab: the least of a
        // quadratic form over the plane n . x = c is (n . p - c)^2 over
        // n' W^-1 n, with n in the form's frame.
        const qvLabTriple& n = node.slabNormal;
        const qvLabTriple& p = query.point;
        const double along = n.L * p.L + n.a * p.a + n.b * p.b;
        const double gap = std::max(0.0, node.slabLo - along) + std::max(0.0, along - node.slabHi);
        if (gap > 0.0) {
            const double nL2 = n.L * n.L / w.lightness;
            double spread = w.chroma > 0.0 ? nL2 + (n.a * n.a + n.b * n.b) / w.chroma : DBL_MAX;
            if (w.across > 0.0 && w.along > 0.0) {
                const double nv = n.a * query.ciede.hueA + n.b * query.ciede.hueB;
                const double nu = n.b * query.ciede.hueA - n.a * query.ciede.hueB;
                spread = std::min(spread, nL2 + nv * nv / w.along + nu * nu / w.across);
            }
            const double slab = gap * gap / spread * (1.0 - 1e-9);
            if (slab > bound) bound = slab;
        }
        return bound;
    }
    qvLabTriple scratch;
    return kOctreeGamutMeasureBoxFactor *
           qvClosestPointOnBoxByMeasure(node.box, query.point, scratch, distanceMeasure);
}

void qvOctreeGamut::SearchClosest(const qvOctreeGamutNode& node, double nodeDistance,
                                  Query& query) const {
    if (!(nodeDistance < query.best)) return;
    if (node.children == nullptr) {
        MeasureLeaf(node, query);
        return;
    }
    // Children nearest first, so the bound shrinks early and prunes the rest.
    double distance[8];
    int order[8];
    for (int i = 0; i < 8; ++i) {
        distance[i] = NodeDistance(node.children[i], query);
        int k = i;
        while (k > 0 && distance[order[k - 1]] > distance[i]) {
            order[k] = order[k - 1];
            --k;
        }
        order[k] = i;
    }
    for (int k = 0; k < 8; ++k) {
        const int i = order[k];
        if (!(distance[i] < query.best)) break;
        SearchClosest(node.children[i], distance[i], query);
    }
}

void qvOctreeGamut::SearchClosestByDeltaE2000(const qvOctreeGamutNode* start, Query& query) const {
    // The start leaf's triangle nearest in Lab gives the first difference
    // to beat: its fit enters the search ahead of everything (bound -1).
    Query euclid;
    euclid.point = query.point;
    euclid.base = query.base;
    euclid.stamps = query.stamps;
    euclid.current = query.current;
    if (start->children == nullptr) MeasureLeafEuclidean(*start, euclid);
    OctreeGamutStamps& stamps = gOctreeGamutStamps;
    if (++stamps.current == 0) {
        std::fill(stamps.stamps.begin(), stamps.stamps.end(), 0);
        stamps.current = 1;
    }
    query.current = stamps.current;
    // Best first: nodes and triangles in the order of their lower bounds,
    // each node opened and each triangle fitted only while its bound is below
    // the best difference found; the first bound not below it ends the search.
    std::vector<OctreeGamutCandidate>& heap = gOctreeGamutCandidates;
    OctreeGamutSampleCache& cache = gOctreeGamutSampleCache;
    cache.Begin();
    const OctreeGamutDeltaE2000 deltaE(query.point, query.measure);
    auto measure = [&deltaE](const qvLabTriple& x) { return deltaE(x); };
    heap.clear();
    uint32_t order = 0;
    std::vector<qvDeltaE2000Weights>& nodeWeights = gOctreeGamutWeights;
    nodeWeights.clear();
    // A node enters with its weights, a triangle (met in leaf node) without.
    auto push = [&](double bound, const qvOctreeGamutNode* node, const qvLabTriangle* triangle,
                    const qvDeltaE2000Weights* weights) {
        uint32_t entry = 0;
        if (weights != nullptr) {
            entry = uint32_t(nodeWeights.size());
            nodeWeights.push_back(*weights);
        }
        heap.push_back({bound, order++, entry, node, triangle});
        std::push_heap(heap.begin(), heap.end(), OctreeGamutCandidateLater());
    };
    if (euclid.bestTriangle != nullptr) {
        query.stamps[size_t(euclid.bestTriangle - query.base)] = query.current;
        push(-1.0, euclid.bestLeaf, euclid.bestTriangle, nullptr);
    }
    {
        qvDeltaE2000Weights weights;
        const double bound = NodeDistance(*this, query, &weights);
        if (bound < query.best) push(bound, this, nullptr, &weights);
    }
    uint32_t bestOrder = UINT32_MAX;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), OctreeGamutCandidateLater());
        const OctreeGamutCandidate c = heap.back();
        heap.pop_back();
        if (!(c.bound < query.best)) break;
        if (c.triangle != nullptr) {
            // qvClosestPointOnTriangleByMeasure with the shared samples measured once.
            const qvLabTriple* v = deltaE2000Triangles[size_t(c.triangle - query.base)].v;
            qvLabTriple samples[7];
            qvTriangleFitSamples(v[0], v[1], v[2], samples);
            double value[7];
            for (int i = 0; i < 7; ++i)
                value[i] = i == 3 ? measure(samples[i]) : cache.Value(samples[i], measure);
            qvLabTriple x;
            const double d = qvFitClosestPointOnTriangle(v[0], v[1], v[2], samples, value, x, measure);
            if (d < query.best || (d == query.best && c.order < bestOrder)) {
                query.best = d;
                query.out = x;
                query.bestTriangle = c.triangle;
                query.bestLeaf = c.node;
                bestOrder = c.order;
            }
            continue;
        }
        const qvOctreeGamutNode& node = *c.node;
        if (node.children != nullptr) {
            // A child's content lies within this node's, where its weights
            // hold: those give a cheap first bound. (The children's data is
            // fetched ahead, so that their misses overlap.)
            for (uint32_t mask = node.contentChildren; mask != 0; mask &= mask - 1) {
                const qvOctreeGamutNode& child = node.children[__builtin_ctz(mask)];
                __builtin_prefetch(&child.contentMin);
                __builtin_prefetch(&child.hueArcs);
                __builtin_prefetch(reinterpret_cast<const char*>(&child.hueArcs) + 64);
            }
            for (uint32_t mask = node.contentChildren; mask != 0; mask &= mask - 1) {
                const qvOctreeGamutNode& child = node.children[__builtin_ctz(mask)];
                if (!(qvDeltaE2000WeighedBound(nodeWeights[c.weights], query.ciede, child.contentMin, child.contentMax) <
                      query.best))
                    continue;
                qvDeltaE2000Weights weights;
                const double bound = NodeDistance(child, query, &weights);
                if (bound < query.best) push(bound, &child, nullptr, &weights);
            }
            continue;
        }
        for (const qvLabTriangle* t : node.triangles) {
            const size_t index = size_t(t - query.base);
            __builtin_prefetch(&query.stamps[index]);
            __builtin_prefetch(&deltaE2000Triangles[index]);
        }
        for (const qvLabTriangle* t : node.triangles) {
            const size_t index = size_t(t - query.base);
            uint64_t& stamp = query.stamps[index];
            if (stamp == query.current) continue;
            const DeltaE2000Triangle& k = deltaE2000Triangles[index];
            // The part of the triangle in this leaf lies in its box within
            // the leaf's content: if that cannot win the triangle is left
            // unmarked, as its other parts may lie in other leaves.
            const qvLabTriple lo{std::max(k.lo.L, node.contentMin.L), std::max(k.lo.a, node.contentMin.a),
                                 std::max(k.lo.b, node.contentMin.b)};
            const qvLabTriple hi{std::min(k.hi.L, node.contentMax.L), std::min(k.hi.a, node.contentMax.a),
                                 std::min(k.hi.b, node.contentMax.b)};
            if (!(qvDeltaE2000WeighedBound(nodeWeights[c.weights], query.ciede, lo, hi) < query.best)) continue;
            stamp = query.current;
            const double bound = qvDeltaE2000LowerBoundOnTriangle(k.v, k.lo, k.hi, k.arcs, query.ciede, query.best);
            if (bound < query.best) push(bound, &node, t, nullptr);
        }
    }
    // The search compared the vector form's values; the distance reported is
    // the measure's own at the point found (they differ by rounding only).
    if (query.bestTriangle != nullptr) query.best = query.measure->SquaredDistance(query.point, query.out);
}

void qvOctreeGamut::MapToSurface(const qvLabTriple& p, qvLabTriple& surface,
                                 qvDeviceCoord& device, double* distance) const {
    if (surfaceMesh.IsEmpty() || surfaceMesh->triangles.IsEmpty() ||
        surfaceMesh->triangles->empty())
        throw qvInvalidOperationException("The gamut has no surface triangles to map to",
                                          QV_HERE);
    Query query;
    query.point = p;
    query.measure = distanceMeasure.Get();
    query.ciede2000 = dynamic_cast<const qvDeltaE2000Distance*>(query.measure) != nullptr;
    if (query.ciede2000 && !hueArcsReady.load(std::memory_order_acquire)) PrepareHueArcs();
    if (query.ciede2000) qvDeltaE2000PrepareQuery(p, query.ciede);
    query.base = surfaceMesh->triangles->data();
    OctreeGamutStamps& stamps = gOctreeGamutStamps;
    if (stamps.stamps.size() < surfaceMesh->triangles->size())
        stamps.stamps.resize(surfaceMesh->triangles->size(), 0);
    if (++stamps.current == 0) {
        std::fill(stamps.stamps.begin(), stamps.stamps.end(), 0);
        stamps.current = 1;
    }
    query.stamps = stamps.stamps.data();
    query.current = stamps.current;
    // A start cell inside the tree's box.
    qvLabTriple q;
    if (query.measure != nullptr && !box.Contains(p))
        qvClosestPointOnBoxByMeasure(box, p, q, distanceMeasure);
    else
        qvClosestPointOnBox(box, p, q);
    const qvOctreeGamutNode* leaf = FindLeaf(q);
    if (leaf == nullptr) leaf = this;  // rounding at the box's edge
    const qvOctreeGamutNode* start = leaf->cachedNode.load(std::memory_order_relaxed);
    if (start == nullptr) {
        if (!leaf->triangles.empty()) {
            start = leaf;
        } else {
            start = leaf->parent != nullptr ? leaf->parent : leaf;
            for (;;) {
                if (start->children == nullptr) break;
                const qvOctreeGamutNode* next = nullptr;
                for (int i = 0; i < 8 && next == nullptr; ++i) {
                    const qvOctreeGamutNode& c = start->children[i];
                    if (c.children != nullptr || !c.triangles.empty()) next = &c;
                }
                if (next == nullptr) break;
                start = next;
            }
        }
    }
    if (query.ciede2000) {
        SearchClosestByDeltaE2000(start, query);
    } else if (query.measure != nullptr) {
        // The closest point by a colour difference usually lies near the
        // Euclidean one: measuring that leaf first gives a tight bound.
        Query euclid;
        euclid.point = p;
        euclid.base = query.base;
        euclid.stamps = query.stamps;
        euclid.current = query.current;
        if (start->children == nullptr) MeasureLeafEuclidean(*start, euclid);
        euclid.skip = start->children == nullptr ? start : nullptr;
        SearchClosestEuclidean(*this, euclid);
        if (++stamps.current == 0) {
            std::fill(stamps.stamps.begin(), stamps.stamps.end(), 0);
            stamps.current = 1;
        }
        query.current = stamps.current;
        if (euclid.bestLeaf != nullptr) MeasureLeaf(*euclid.bestLeaf, query);
    }
    if (query.measure == nullptr) {
        if (start->children == nullptr) MeasureLeafEuclidean(*start, query);
        query.skip = start->children == nullptr ? start : nullptr;
        SearchClosestEuclidean(*this, query);
    } else if (!query.ciede2000) {
        if (start->children == nullptr) MeasureLeaf(*start, query);
        query.skip = start->children == nullptr ? start : nullptr;
        SearchClosest(*this, NodeDistance(*this, query), query);
    }
    if (query.bestTriangle == nullptr)
        throw qvInvalidOperationException("The gamut has no surface triangles to map to",
                                          QV_HERE);
    leaf->cachedNode.store(query.bestLeaf, std::memory_order_relaxed);
    if (distance != nullptr) *distance = query.best;
    surface = query.out;
    double w[3];
    query.bestTriangle->GetBarycentricWeights(surface, w);
    const qvLabVertex* v = query.bestTriangle->vertices;
    const uint32_t n = v[0].deviceCoord.GetNumChannels();
    if (device.GetNumChannels() != n) device = qvDeviceCoord(n);
    for (uint32_t c = 0; c < n; ++c) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k)
            if (c < v[k].deviceCoord.GetNumChannels()) sum += w[k] * v[k].deviceCoord[c];
        device[c] = std::clamp(sum, 0.0, 1.0);
    }
}
