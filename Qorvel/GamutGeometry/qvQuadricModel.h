// Reduction of a closed triangle mesh to a coarse one by repeated edge
// collapse, cheapest quadric error first.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "GamutGeometry/qvSurfaceMeshPotential.h"
#include "System/qvCountedPointer.h"
#include "System/qvProgressFunction.h"

class qvQuadricModel {
public:
    // Upper triangle of a symmetric 4 x 4 matrix (k00 k01 k02 k03 k11 k12 k13
    // k22 k23 k33) and a weight.
    struct Quadric {
        double k[10] = {};
        double w = 1.0;
        static Quadric FromPlane(const qvPlane3& plane, double weight);
        Quadric& operator+=(const Quadric& other);
        double Error(const qvPoint3& p) const;
        // False when the 3 x 3 system is (nearly) singular.
        bool OptimalPoint(qvPoint3& p) const;
    };
    struct Edge {
        uint32_t id = 0;
        uint32_t va = 0;
        uint32_t vb = 0;
        double cost = 0.0;
        qvPoint3 target;
    };
    using Face = std::array<uint32_t, 3>;

    explicit qvQuadricModel(const std::vector<qvTriangle3>& triangles);
    qvQuadricModel(const qvQuadricModel&) = delete;
    qvQuadricModel& operator=(const qvQuadricModel&) = delete;
    virtual ~qvQuadricModel() = default;

    void Simplify(uint32_t targetFaces, const qvCountedPointer<qvProgressFunction>& progress);
    void GetTriangles(std::vector<qvTriangle3>& out) const;
    uint32_t GetLiveFaceCount() const { return liveFaces; }

    // Vertices welded by exact equality and numbered in order of first
    // appearance; three indices per triangle; undirected edges (smaller
    // index first) in order of first appearance.
    static void IndexTriangles(const std::vector<qvTriangle3>& triangles, std::vector<qvPoint3>& vertices,
                               std::vector<uint32_t>& indices,
                               std::vector<std::pair<uint32_t, uint32_t>>& edgeList);

    const std::vector<qvPoint3>& GetVertices() const { return vertices; }
    const std::vector<Edge>& GetEdges() const { return edges; }

protected:
    virtual void CollapseEdge(Edge& edge);
    virtual void ComputeEdgeCost(Edge& edge);
    virtual void InitializeQuadrics();
    virtual void EnqueueEdge(const Edge& edge);
    virtual void DequeueEdge(const Edge& edge);
    virtual bool IsCollapseValid(const Edge& edge) const;
    virtual bool CrossesOppositeEdge(uint32_t face, const qvPoint3& target, uint32_t v) const;
    virtual bool FlipsNormal(uint32_t face, const qvPoint3& target, uint32_t v) const;

    std::vector<qvPoint3> vertices;
    std::vector<Edge> edges;
    std::vector<Face> faces;
    std::vector<Quadric> quadrics;
    // Per vertex: its edge ids in ascending order, and its faces (any
    // order; dead faces leave the list when the vertex next collapses).
    std::vector<std::vector<uint32_t>> vertexEdges;
    std::vector<std::vector<uint32_t>> vertexFaces;
    // The queue of (cost, edge id), cheapest first, then smallest id (a cost
    // that is not a number after every other): a four-ary heap that knows
    // where each edge stands, so edges leave it at once when dequeued.
    struct QueueEntry {
        double cost;
        uint32_t id;
    };
    std::vector<QueueEntry> queue;
    std::vector<uint32_t> queuePosition;  // per edge: its heap index, or none
    bool loading = false;                 // construction: heap order made at its end
    uint32_t liveFaces = 0;
    // Scratch of CollapseEdge, kept to spare allocations.
    std::vector<uint32_t> mergedEdges;
    std::vector<uint32_t> keptEdges;
    std::vector<uint32_t> neighbourScratch;

private:
    bool IsAlive(uint32_t face) const {
        const Face& f = faces[face];
        return f[0] != f[1] && f[1] != f[2] && f[2] != f[0];
    }
    static bool QueueBefore(const QueueEntry& x, const QueueEntry& y);
    bool PopCheapest(uint32_t& id);
    void QueuePlace(size_t at, const QueueEntry& entry);
    // Dequeue and enqueue again at the edge's new cost, in one move.
    void QueueMove(const Edge& edge);
    void QueueSiftUp(size_t at, QueueEntry entry);
    void QueueSiftDown(size_t at, QueueEntry entry);
    // The face's corners rotated so that v comes first.
    void Rotate(uint32_t face, uint32_t v, uint32_t& p, uint32_t& q) const;
};
