// Reduction of a closed triangle mesh to a coarse one by repeated edge
// collapse, cheapest quadric error first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "GamutGeometry/qvSurfaceMeshPotential.h"
#include "System/qvCountedPointer.h"
#include "System/qvProgressFunction.h"

// Storage for the model's large arrays: blocks of several megabytes are
// asked of the system in 2 MB pages where it offers them, sparing the page
// faults and address-translation misses of the collapses' scattered reads.
template <class T>
struct qvLargeArrayAllocator {
    using value_type = T;
    qvLargeArrayAllocator() = default;
    template <class U>
    qvLargeArrayAllocator(const qvLargeArrayAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(qvLargeArrayAllocate(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, size_t n) { qvLargeArrayFree(p, n * sizeof(T), alignof(T)); }
    template <class U>
    bool operator==(const qvLargeArrayAllocator<U>&) const {
        return true;
    }
    static void* qvLargeArrayAllocate(size_t bytes, size_t alignment);
    static void qvLargeArrayFree(void* p, size_t bytes, size_t alignment);
};
void* qvLargeArrayAllocateBytes(size_t bytes, size_t alignment);
void qvLargeArrayFreeBytes(void* p, size_t bytes, size_t alignment);
template <class T>
void* qvLargeArrayAllocator<T>::qvLargeArrayAllocate(size_t bytes, size_t alignment) {
    return qvLargeArrayAllocateBytes(bytes, alignment);
}
template <class T>
void qvLargeArrayAllocator<T>::qvLargeArrayFree(void* p, size_t bytes, size_t alignment) {
    qvLargeArrayFreeBytes(p, bytes, alignment);
}
template <class T>
using qvLargeArray = std::vector<T, qvLargeArrayAllocator<T>>;

// The undirected edges of faces given one by one, each listed once as
// (smaller end, larger end) in order of first appearance; the edges of a
// face are taken as (0, 1), (1, 2), (2, 0). Vertices are announced as they
// get their numbers.
class qvMeshEdgeLister {
public:
    explicit qvMeshEdgeLister(std::vector<std::pair<uint32_t, uint32_t>>& edgeListIn) : edgeList(edgeListIn) {}
    void Reserve(size_t vertexCount, size_t edgeCount);
    void AddVertex() { firstEdge.push_back(UINT32_MAX); }
    void AddFace(const uint32_t k[3]);

private:
    std::vector<std::pair<uint32_t, uint32_t>>& edgeList;
    std::vector<uint32_t> firstEdge;  // per vertex: its latest edge as the smaller end
    std::vector<uint32_t> nextEdge;   // per edge: the one listed before it at that end
};

class qvQuadricModel final {
public:
    // Upper triangle of a symmetric 4 x 4 matrix (k00 k01 k02 k03 k11 k12 k13
    // k22 k23 k33) and a weight.
    struct Quadric {
        double k[10] = {};
        double w = 1.0;
        static Quadric FromPlane(const qvPlane3& plane, double weight);
        Quadric& operator+=(const Quadric& other);
        // Inlined in every build, the checked build's included: the edge
        // costs call it for every edge a collapse touches.
        [[gnu::always_inline]] double Error(const qvPoint3& p) const {
            const double x = p.x, y = p.y, z = p.z;
            const double e = k[0] * x * x + 2 * k[1] * x * y + 2 * k[2] * x * z + 2 * k[3] * x + k[4] * y * y +
                             2 * k[5] * y * z + 2 * k[6] * y + k[7] * z * z + 2 * k[8] * z + k[9];
            return e * w;
        }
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
    // The same model from a mesh already indexed as IndexTriangles gives it
    // (vertices, three indices per face, undirected edges smaller end first
    // in order of first appearance), so a caller that builds its mesh on a
    // grid need not weld it again. Indices and edge ends are checked.
    qvQuadricModel(std::vector<qvPoint3> vertices, const std::vector<uint32_t>& indices,
                   const std::vector<std::pair<uint32_t, uint32_t>>& edgeList);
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
    const qvLargeArray<Edge>& GetEdges() const { return edges; }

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
    qvLargeArray<Edge> edges;
    qvLargeArray<Face> faces;
    qvLargeArray<Quadric> quadrics;
    // Per vertex: its edge ids in ascending order, and its faces (any order;
    // dead faces leave the list when the vertex next collapses). Each list is
    // a block of a shared pool with room to grow in place; a list that
    // outgrows its block moves to a larger one at the pool's end.
    struct VertexList {
        size_t offset = 0;
        uint32_t size = 0;
        uint32_t capacity = 0;
    };
    qvLargeArray<uint32_t> edgePool;
    qvLargeArray<uint32_t> facePool;
    qvLargeArray<VertexList> vertexEdges;
    qvLargeArray<VertexList> vertexFaces;
    // The queue of edges, cheapest first, then smallest id (a cost that is
    // not a number after every other): a four-ary heap that knows where each
    // edge stands, so edges leave it at once when dequeued. The cost is kept
    // as an integer key of the same order; the heap's storage is laid out so
    // that the four children of an entry share one 64-byte line.
    // The key in the high 64 bits, the edge id in the low ones: one
    // comparison orders by cost, then id.
    using QueueEntry = unsigned __int128;
    [[gnu::always_inline]] static QueueEntry MakeQueueEntry(uint64_t key, uint32_t id) {
        return QueueEntry(key) << 64 | id;
    }
    [[gnu::always_inline]] static uint32_t QueueEntryId(QueueEntry entry) { return uint32_t(entry); }
    struct QueueStorageDelete {
        size_t bytes;  // zero when value-initialised
        void operator()(QueueEntry* p) const;
    };
    std::unique_ptr<QueueEntry[], QueueStorageDelete> queueStorage;
    QueueEntry* queue = nullptr;  // entry 0 of the heap within the storage
    size_t queueSize = 0;
    size_t queueCapacity = 0;
    qvLargeArray<uint32_t> queuePosition;  // per edge: its heap index, or none
    uint32_t liveFaces = 0;
    // Scratch of CollapseEdge, kept to spare allocations; vertexMark marks
    // the neighbours of the collapsing pair with the collapse's stamp.
    std::vector<uint32_t> mergedEdges;
    std::vector<uint32_t> keptEdges;
    std::vector<uint32_t> keptFaces;
    qvLargeArray<uint32_t> vertexMark;
    uint32_t markStamp = 0;
    // While Simplify collapses an edge: the edge most likely to go next,
    // whose lists CollapseEdge fetches ahead.
    uint32_t upcoming = UINT32_MAX;

private:
    [[gnu::always_inline]] bool IsAlive(uint32_t face) const {
        const Face& f = faces[face];
        return f[0] != f[1] && f[1] != f[2] && f[2] != f[0];
    }
    // Sets up faces, quadrics, lists, edges and the queue from the indexed mesh.
    void Build(const std::vector<uint32_t>& indices, const std::vector<std::pair<uint32_t, uint32_t>>& edgeList);
    [[gnu::always_inline]] uint32_t* ListData(qvLargeArray<uint32_t>& pool, const VertexList& list) {
        return pool.data() + list.offset;
    }
    [[gnu::always_inline]] const uint32_t* ListData(const qvLargeArray<uint32_t>& pool, const VertexList& list) const {
        return pool.data() + list.offset;
    }
    // Replaces a vertex's list by n ids (not from the pool), taking the
    // block of spare, an emptied list, when its own is too small.
    void ListAssign(qvLargeArray<uint32_t>& pool, VertexList& list, VertexList& spare, const uint32_t* ids,
                    uint32_t n);
    // Hints that bring an edge's vertex records, then their lists, into the
    // cache ahead of its collapse; they change nothing.
    void PrefetchVertices(const Edge& edge) const;
    void PrefetchLists(const Edge& edge) const;
    // The faces and edge records of an edge's vertices, before it collapses.
    void PrefetchRecords(const Edge& edge) const;
    void QueueReserve(size_t capacity);
    static uint64_t QueueKey(double cost);
    [[gnu::always_inline]] static bool QueueBefore(QueueEntry x, QueueEntry y) { return x < y; }
    bool PopCheapest(uint32_t& id);
    // Dequeue and enqueue again at the edge's new cost, in one move.
    void QueueMove(const Edge& edge);
    void QueueSiftUp(size_t at, QueueEntry entry);
    void QueueSiftDown(size_t at, QueueEntry entry);
    // The face's corners rotated so that v comes first.
    void Rotate(uint32_t face, uint32_t v, uint32_t& p, uint32_t& q) const;
};
