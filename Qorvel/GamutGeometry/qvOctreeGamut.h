// Gamut object answering inside tests, segment crossings and closest surface
// points directly on the triangle surface, kept in a classified octree.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "GamutGeometry/qvSpatialTree.h"
#include "GamutGeometry/qvSurfaceMesh.h"

class qvOctreeGamutNode : public qvSpatialTree<qvOctreeGamutNode, qvLabTriple, qvLabTriangle> {
public:
    qvOctreeGamutNode() = default;
    qvOctreeGamutNode(const qvLabBox& rootBox, uint32_t maxDepthIn, uint32_t maxTrianglesIn)
        : qvSpatialTree(rootBox, maxDepthIn, maxTrianglesIn) {}
    ~qvOctreeGamutNode() override = default;

    // Leaf where the last closest-point search starting in this leaf ended;
    // only a start hint, so concurrent queries may update it freely.
    mutable std::atomic<const qvOctreeGamutNode*> cachedNode{nullptr};
    // Hue arcs of the box for the CIEDE2000 bound, set by the first
    // CIEDE2000 query after the mesh.
    qvDeltaE2000BoxArcs hueArcs{};
    // The part of the box the surface can reach: the box clipped to the
    // bounding boxes of the triangles met in it (of its searchable leaves).
    qvLabTriple contentMin{}, contentMax{};
    // A slab holding that content: slabLo <= n . x <= slabHi for the unit
    // normal n (0 when there is none), set with the hue arcs.
    qvLabTriple slabNormal{};
    double slabLo = 0.0, slabHi = 0.0;
    // A leaf's triangles packed for the closest-point search: entries
    // [firstItem, firstItem + itemCount) of the gamut's item array.
    uint32_t firstItem = 0;
    uint32_t itemCount = 0;
    // Bit i set: child i holds surface (neither inside nor outside).
    uint32_t searchableChildren = 0;
    // Bit i set: child i is searchable and has triangles to search (set
    // with the hue arcs).
    uint32_t contentChildren = 0;
};

class qvOctreeGamut : public qvOctreeGamutNode, public qvGamutObject {
public:
    qvOctreeGamut();
    ~qvOctreeGamut() override;

    qvSurfaceMeshPtr GetSurfaceMesh() const override { return surfaceMesh; }
    // Rebuilds the tree; the root box grows to enclose a mesh reaching beyond
    // the Lab root box. Non-finite corners or corners beyond 1e5 are refused.
    void SetSurfaceMesh(const qvSurfaceMeshPtr& mesh) override;
    const qvCountedPointer<qvDistanceMeasure>& GetDistanceMeasure() const override {
        return distanceMeasure;
    }
    void SetDistanceMeasure(const qvCountedPointer<qvDistanceMeasure>& measure) override {
        distanceMeasure = measure;
    }
    const qvLabTriangleListPtr& GetTriangles() const override;
    double GetStepSize() const override;
    bool IsInside(const qvLabTriple& p) const override;
    bool IntersectSegment(const qvLabTriple& from, const qvLabTriple& to,
                          qvLabTriple& hit) const override;
    using qvGamutObject::MapToSurface;
    // Raises qvInvalidOperationException when the tree holds no triangle.
    void MapToSurface(const qvLabTriple& p, qvLabTriple& surface, qvDeviceCoord& device,
                      double* distance) const override;

    qvCountedPointer<qvDistanceMeasure> distanceMeasure;
    qvSurfaceMeshPtr surfaceMesh;

private:
    struct Query;
    // Corner positions and boxes of the mesh's triangles, packed for building
    // the tree and for the closest-point search.
    using Corners = qvTriangleCorners;
    using Bounds = qvTriangleBounds;
    // A triangle of a leaf with its bounding box, side by side so that a
    // leaf's scan reads one block of memory.
    struct Item {
        qvLabTriple centre;  // of a disc around the triangle, in its plane
        qvLabTriple normal;  // unit normal of the plane (0 for a degenerate triangle)
        double radius, radius2;  // radius of the disc and its square
        uint32_t index;      // in the mesh's triangle list
    };
    void PrepareSearch(qvOctreeGamutNode& node);
    std::vector<Item> items;
    std::vector<qvTriangleSetUp> setUps;  // of each triangle, for the Euclidean search
    std::vector<qvTriangleEdges> edges;   // of each leaf's triangles, for the segment tests
    std::vector<Corners> corners;
    std::vector<Bounds> cornerBounds;             // bounding box of each triangle
    // A triangle as the CIEDE2000 search reads it, in one block: its
    // bounding box first (all the cheap test reads), corners and hue arcs.
    struct alignas(64) DeltaE2000Triangle {
        qvLabTriple lo, hi;
        qvLabTriple v[3];
        qvDeltaE2000BoxArcs arcs;
    };
    std::vector<DeltaE2000Triangle> deltaE2000Triangles;
    // The hue arcs (the triangles' and the nodes') are made on first need.
    mutable std::mutex hueArcsMutex;
    mutable std::atomic<bool> hueArcsReady{false};
    void ReleaseTables();
    void PrepareHueArcs() const;
    bool PrepareNodeHueArcs(qvOctreeGamutNode& node, qvLabTriple& area);
    bool HasNeighbourInState(const qvOctreeGamutNode& leaf, uint32_t mask) const;
    void MarkOuterBoundary(qvOctreeGamutNode& node);
    void Prune(qvOctreeGamutNode& node);
    double FindFirstCrossing(const qvOctreeGamutNode& node, const Segment& s, qvLabTriple& hit,
                             double best) const;
    double MeasureLeaf(const qvOctreeGamutNode& leaf, Query& query) const;
    void MeasureLeafEuclidean(const qvOctreeGamutNode& leaf, Query& query) const;
    void SearchClosestEuclidean(const qvOctreeGamutNode& node, Query& query) const;
    double NodeDistance(const qvOctreeGamutNode& node, const Query& query,
                        qvDeltaE2000Weights* weights = nullptr) const;
    void SearchClosest(const qvOctreeGamutNode& node, double nodeDistance, Query& query) const;
    void SearchClosestByDeltaE2000(const qvOctreeGamutNode* start, Query& query) const;
};
