// Octree of Lab triangles over CIELAB with a classification of its leaves
// (on the surface, inside, outside). The template argument Node is the
// concrete node class deriving from this template, so children are created
// of that class. The tree refers to the triangles; it does not own them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "GamutGeometry/qvLabGeometry.h"
#include "Utilities/qvException.h"

enum qvSpatialTreeNodeState : uint32_t {
    eUnclassified = 1,
    eBoundary = 2,
    eOuterBoundary = 4,
    eInside = 8,
    eOutside = 16,
};

// The root cell of the gamut trees: centre (50, 0, 0), half sizes (64, 128, 128).
inline const qvLabBox kLabRootBox{{50.0, 0.0, 0.0}, {64.0, 128.0, 128.0}};

// The root box (and depth) that encloses [lo, hi]: base doubled about its
// centre, one level deeper per doubling, so the smallest cell keeps its size.
// A box that already encloses the range is kept.
void qvFitRootBox(const qvLabBox& base, uint32_t baseDepth, const qvLabTriple& lo,
                  const qvLabTriple& hi, qvLabBox& box, uint32_t& depth);

template <class Node, class Point, class Triangle>
class qvSpatialTree {
public:
    qvSpatialTree(const qvLabBox& rootBox, uint32_t maxDepthIn, uint32_t maxTrianglesIn)
        : maxDepth(maxDepthIn), maxTriangles(maxTrianglesIn), box(rootBox), root(this) {}
    qvSpatialTree(const qvSpatialTree&) = delete;
    qvSpatialTree& operator=(const qvSpatialTree&) = delete;
    virtual ~qvSpatialTree() { delete[] children; }

    bool HasChildren() const { return children != nullptr; }
    bool IsLeaf() const { return children == nullptr; }

    void Subdivide() {
        if (root->nodesLeft < 8)
            throw qvOutOfMemoryException("The gamut tree exceeds its node budget", __FILE__,
                                         static_cast<uint32_t>(__LINE__));
        root->nodesLeft -= 8;
        Node* made = new Node[8];
        const qvLabTriple half{box.halfSize.L * 0.5, box.halfSize.a * 0.5, box.halfSize.b * 0.5};
        for (int i = 0; i < 8; ++i) {
            Node& child = made[i];
            child.maxDepth = maxDepth;
            child.maxTriangles = maxTriangles;
            child.depth = depth + 1;
            const qvLabTriple centre{box.centre.L + ((i & 4) ? half.L : -half.L),
                                     box.centre.a + ((i & 2) ? half.a : -half.a),
                                     box.centre.b + ((i & 1) ? half.b : -half.b)};
            child.box = qvLabBox(centre, half);
            child.root = root;
            child.parent = Self();
            child.state = eUnclassified;
        }
        children = made;
    }

    // qvTriangleOverlapsBox, from the root's packed corners and bounds when
    // it has them (the same answers without reading the triangles): the
    // bounds part most triangles from the box first, as that test would.
    bool Overlaps(const Triangle* triangle) const {
        if (root->cornerTable == nullptr) return qvTriangleOverlapsBox(*triangle, box);
        const size_t i = size_t(triangle - root->tableBase);
        const qvTriangleBounds& k = root->boundsTable[i];
        const qvLabTriple& c = box.centre;
        const qvLabTriple& h = box.halfSize;
        if (k.lo.L - c.L > h.L || k.hi.L - c.L < -h.L || k.lo.a - c.a > h.a || k.hi.a - c.a < -h.a ||
            k.lo.b - c.b > h.b || k.hi.b - c.b < -h.b)
            return false;
        return qvTriangleOverlapsBox(root->cornerTable[i].v, box);
    }

    void Insert(const Triangle* triangle) {
        if (triangle == nullptr || !Overlaps(triangle)) return;
        if (children != nullptr) {
            for (int i = 0; i < 8; ++i) children[i].Insert(triangle);
            return;
        }
        if (triangles.empty()) triangles.reserve(maxTriangles);
        if (triangles.size() >= maxTriangles && depth != maxDepth) {
            Subdivide();
            for (int i = 0; i < 8; ++i) {
                for (const Triangle* held : triangles) children[i].Insert(held);
                children[i].Insert(triangle);
            }
            std::vector<const Triangle*>().swap(triangles);
            return;
        }
        triangles.push_back(triangle);
    }

    int ChildIndex(const Point& p) const {
        return 4 * (p.L >= box.centre.L) + 2 * (p.a >= box.centre.a) + (p.b >= box.centre.b);
    }

    const Node* Descend(const Point& p) const {
        const Node* node = Self();
        while (node->children != nullptr && node->depth != maxDepth)
            node = &node->children[node->ChildIndex(p)];
        return node;
    }

    const Node* FindLeaf(const Point& p) const {
        if (!box.Contains(p)) return nullptr;
        return Descend(p);
    }

    // Half sizes of the smallest cell of the tree.
    qvLabTriple SmallestHalfSize() const {
        const double scale = std::ldexp(1.0, -int(root->maxDepth));
        return {root->box.halfSize.L * scale, root->box.halfSize.a * scale,
                root->box.halfSize.b * scale};
    }

    // The leaf containing target, found by climbing from this node's parent
    // and descending again; none beyond the root.
    const Node* FindContainingLeaf(const Point& target) const {
        const Node* node = parent;
        while (node != nullptr && !node->box.Contains(target)) node = node->parent;
        if (node == nullptr) return nullptr;
        return node->Descend(target);
    }

    const Node* FindNeighbour(int direction, const Point& p) const {
        if (direction < 0 || direction > 5) return nullptr;
        const qvLabTriple small = SmallestHalfSize();
        Point target = p;
        const double sign = (direction & 1) ? 1.0 : -1.0;
        switch (direction / 2) {
        case 0: target.L = box.centre.L + sign * (small.L + box.halfSize.L); break;
        case 1: target.a = box.centre.a + sign * (small.a + box.halfSize.a); break;
        default: target.b = box.centre.b + sign * (small.b + box.halfSize.b); break;
        }
        return FindContainingLeaf(target);
    }

    void ClassifyLeaves() {
        if (children != nullptr) {
            for (int i = 0; i < 8; ++i) children[i].ClassifyLeaves();
            return;
        }
        if (!triangles.empty())
            state = eBoundary;
        else if (state == eUnclassified || state == eBoundary)
            state = IsOutside(box.centre) ? eOutside : eInside;
    }

    bool IsOutside(const Point& p) const {
        if (state == eInside) return false;
        if (state == eOutside) return true;
        for (int direction = 0; direction < 6; ++direction) {
            Point target = p;
            const qvLabBox& rb = root->box;
            switch (direction) {
            case 0: target.L = rb.minimum.L; break;
            case 1: target.L = rb.maximum.L; break;
            case 2: target.a = rb.minimum.a; break;
            case 3: target.a = rb.maximum.a; break;
            case 4: target.b = rb.minimum.b; break;
            default: target.b = rb.maximum.b; break;
            }
            qvLabTriple dir;
            double length = 0.0;
            const bool moving = qvSegmentDirection(p, target, dir, length);
            const Node* node = Self();
            bool blocked = false;
            while (!blocked) {
                if (node->state == eOutside) return true;
                if (node->state == eInside) break;
                if (moving && node->LeafHits(p, dir, length)) blocked = true;
                if (blocked) break;
                node = node->FindNeighbour(direction, p);
                if (node == nullptr) return true;
            }
        }
        const double r = RayLength();
        static const double kOffsets[12][3] = {{1, 1, 0},  {-1, -1, 0}, {1, -1, 0}, {-1, 1, 0},
                                               {1, 0, 1},  {-1, 0, -1}, {1, 0, -1}, {-1, 0, 1},
                                               {0, 1, 1},  {0, -1, -1}, {0, 1, -1}, {0, -1, 1}};
        for (const auto& o : kOffsets) {
            Point q = p;
            q.L += r * o[0];
            q.a += r * o[1];
            q.b += r * o[2];
            // A meeting in this leaf (which the search from the root reaches,
            // as the segment starts in it) answers without that search; else
            // the search need not test this leaf again.
            Segment s = MakeSegment(p, q);
            const bool met = s.moving && LeafHits(p, s.dir, s.length);
            s.skip = this;
            if (!met && !root->MeetsSurface(s)) return true;
        }
        return false;
    }

    // Length of the diagonal rays of the inside test: 1.1 x the root box's diagonal.
    double RayLength() const {
        const qvLabBox& rb = root->box;
        const double dL = rb.maximum.L - rb.minimum.L, da = rb.maximum.a - rb.minimum.a,
                     db = rb.maximum.b - rb.minimum.b;
        return 1.1 * std::sqrt(dL * dL + da * da + db * db);
    }

    bool SegmentMeetsSurface(const Point& p, const Point& q) const {
        return MeetsSurface(MakeSegment(p, q));
    }

    // Whether the segment from p (unit direction dir, length) meets one of
    // this leaf's triangles: from the root's packed edges when it has them
    // (the same answers from one block of memory), else from the triangles.
    bool LeafHits(const Point& p, const qvLabTriple& dir, double length) const {
        if (root->edgeTable != nullptr) {
            const qvTriangleEdges* e = root->edgeTable + firstEdge;
            for (size_t i = 0, n = triangles.size(); i < n; ++i)
                if (qvSegmentHitsTriangle(e[i], p, dir, length)) return true;
            return false;
        }
        for (const Triangle* t : triangles)
            if (qvSegmentHitsTriangle(*t, p, dir, length)) return true;
        return false;
    }

    // Packs the edges of every leaf's triangles into out, leaf after leaf,
    // and points each leaf at its block. A leaf's block then holds its
    // triangles in order as long as the tree is not changed (dropping a
    // leaf's triangles or its children keeps the blocks of the others).
    // The root reads them once edgeTable is set to out.data().
    void PackEdges(std::vector<qvTriangleEdges>& out) {
        if (this == root) out.reserve(out.size() + CountLeafEntries());
        if (children != nullptr) {
            for (int i = 0; i < 8; ++i) children[i].PackEdges(out);
            return;
        }
        firstEdge = out.size();
        for (const Triangle* t : triangles) {
            const qvLabTriple* v =
                root->cornerTable != nullptr ? root->cornerTable[t - root->tableBase].v : nullptr;
            const qvLabTriple& v0 = v != nullptr ? v[0] : t->vertices[0].lab;
            const qvLabTriple& v1 = v != nullptr ? v[1] : t->vertices[1].lab;
            const qvLabTriple& v2 = v != nullptr ? v[2] : t->vertices[2].lab;
            out.push_back({v0, {v1.L - v0.L, v1.a - v0.a, v1.b - v0.b}, {v2.L - v0.L, v2.a - v0.a, v2.b - v0.b}});
        }
    }

    // The number of triangle entries of the leaves (a triangle counts once
    // per leaf holding it).
    size_t CountLeafEntries() const {
        if (children == nullptr) return triangles.size();
        size_t count = 0;
        for (int i = 0; i < 8; ++i) count += children[i].CountLeafEntries();
        return count;
    }

    // Destroys the children and forgets the triangles; the node becomes an
    // unclassified leaf.
    void Clear() {
        delete[] children;
        children = nullptr;
        std::vector<const Triangle*>().swap(triangles);
        state = eUnclassified;
    }

    uint32_t maxDepth = 0;
    uint32_t maxTriangles = 0;
    uint32_t depth = 0;
    qvLabBox box;
    std::vector<const Triangle*> triangles;
    Node* children = nullptr;
    const qvSpatialTree* root = nullptr;
    const Node* parent = nullptr;
    uint32_t state = eUnclassified;
    // Nodes the tree may still create (read and counted on the root); a
    // budget keeps piles of coincident triangles from splitting without end.
    mutable size_t nodesLeft = SIZE_MAX;
    // Optional, on the root: the edges packed by PackEdges; a leaf's block
    // starts at firstEdge and holds as many entries as it has triangles.
    const qvTriangleEdges* edgeTable = nullptr;
    size_t firstEdge = 0;
    // Optional, on the root: the corners and bounding box of each triangle,
    // indexed by its offset from tableBase (every triangle of the tree lies
    // in that array); both tables or neither.
    const qvTriangleCorners* cornerTable = nullptr;
    const qvTriangleBounds* boundsTable = nullptr;
    const Triangle* tableBase = nullptr;

protected:
    qvSpatialTree() = default;

    // A segment with its per-axis steps and their inverses, computed once
    // for the whole search; the box test gives exactly qvSegmentHitsBox's
    // answer (it divides by the same inverse).
    struct Segment {
        Point p, q;
        double d[3];
        double inv[3];
        int flip;  // child bits flipped on the axes the segment runs down
        qvLabTriple dir;  // the triangle tests' unit direction and length
        double length;
        bool moving;      // false: too short for any triangle test to succeed
        const qvSpatialTree* skip;  // a leaf known to hold no meeting triangle
    };

    static Segment MakeSegment(const Point& p, const Point& q) {
        Segment s;
        s.p = p;
        s.q = q;
        const double d[3] = {q.L - p.L, q.a - p.a, q.b - p.b};
        for (int k = 0; k < 3; ++k) {
            s.d[k] = d[k];
            s.inv[k] = d[k] == 0.0 ? 0.0 : 1.0 / d[k];
        }
        s.flip = 4 * (q.L < p.L) + 2 * (q.a < p.a) + (q.b < p.b);
        s.length = 0.0;
        s.moving = qvSegmentDirection(p, q, s.dir, s.length);
        s.skip = nullptr;
        return s;
    }

    static bool SegmentHitsBox(const qvLabBox& b, const Segment& s) {
        return SegmentHitsBox(b.minimum, b.maximum, s);
    }

    [[gnu::always_inline]] static bool SegmentHitsBox(const qvLabTriple& minimum, const qvLabTriple& maximum,
                                                      const Segment& s) {
        const double pk[3] = {s.p.L, s.p.a, s.p.b};
        const double lo[3] = {minimum.L, minimum.a, minimum.b};
        const double hi[3] = {maximum.L, maximum.a, maximum.b};
        double entry = 0.0, exit = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double n0 = lo[k] - pk[k], n1 = hi[k] - pk[k];
            double t0 = -1.7976931348623157e308, t1 = 1.7976931348623157e308;
            if (s.d[k] == 0.0) {
                if (n0 > 0.0 || n1 < 0.0) return false;
            } else {
                const double inv = s.inv[k];
                t0 = n0 == 0.0 ? 0.0 : n0 * inv;
                t1 = n1 == 0.0 ? 0.0 : n1 * inv;
                if (inv < 0.0) std::swap(t0, t1);
            }
            if (!(t0 <= t1)) return false;
            if (k == 0) {
                entry = t0;
                exit = t1;
            } else {
                if (entry > t1 || t0 > exit) return false;
                entry = std::max(entry, t0);
                exit = std::min(exit, t1);
            }
        }
        return exit >= 0.0 && entry <= 1.0;
    }

    bool MeetsSurface(const Segment& s) const { return SegmentHitsBox(box, s) && MeetsSurfaceInBox(s); }

    // MeetsSurface for a node whose box the segment is known to meet.
    bool MeetsSurfaceInBox(const Segment& s) const {
        if (state == eOutside) return false;
        if (state == eInside) return true;
        if (children != nullptr) {
            // Children front to back along the segment, so a meeting near
            // its start ends the search early. Their boxes are worked out
            // here as Subdivide made them (the same values), so a child the
            // segment misses is never read.
            const qvLabTriple half{box.halfSize.L * 0.5, box.halfSize.a * 0.5, box.halfSize.b * 0.5};
            for (int k = 0; k < 8; ++k) {
                const int i = k ^ s.flip;
                const qvLabTriple centre{box.centre.L + ((i & 4) ? half.L : -half.L),
                                         box.centre.a + ((i & 2) ? half.a : -half.a),
                                         box.centre.b + ((i & 1) ? half.b : -half.b)};
                const qvLabTriple lo{centre.L - half.L, centre.a - half.a, centre.b - half.b};
                const qvLabTriple hi{centre.L + half.L, centre.a + half.a, centre.b + half.b};
                if (SegmentHitsBox(lo, hi, s) && children[i].MeetsSurfaceInBox(s)) return true;
            }
            return false;
        }
        if (!s.moving || this == s.skip) return false;
        return LeafHits(s.p, s.dir, s.length);
    }

    Node* Self() { return static_cast<Node*>(this); }
    const Node* Self() const { return static_cast<const Node*>(this); }
};
