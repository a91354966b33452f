#include "GamutGeometry/qvQuadricModel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "System/qvThread.h"
#include "Utilities/qvException.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
constexpr double kQuadricModelSingular = 0.0001;
// The fetch-ahead hints read the records they fetch from. Under the address
// sanitizer each of those reads is checked, which costs more than the misses
// the hints spare: there they are left out (they change nothing else).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kQuadricModelFetchAhead = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kQuadricModelFetchAhead = false;
#else
constexpr bool kQuadricModelFetchAhead = true;
#endif
#else
constexpr bool kQuadricModelFetchAhead = true;
#endif
// Below this many items a set-up loop stays on the calling thread.
constexpr size_t kQuadricModelPartsFrom = 65536;
constexpr uint32_t kQuadricModelProgressEvery = 1000;
constexpr uint32_t kQuadricModelNotQueued = UINT32_MAX;
constexpr size_t kQuadricModelArity = 4;

// Whether moving corner v of the triangle (v, p, q) to target takes it
// across the opposite edge p -> q: qvTriangleEdgeNormal(t, 1) of the
// triangle, on the corners themselves rather than a copy of them.
[[gnu::always_inline]] inline bool QuadricModelCrossesOpposite(const qvPoint3& v, const qvPoint3& p, const qvPoint3& q,
                                                               const qvPoint3& target) {
    const qvPoint3 e = qvSub(q, p);
    const qvPoint3 m = qvNormalised(qvCross(e, qvCross(qvSub(p, v), qvSub(q, p))));
    return qvDot(m, qvSub(p, target)) < 0.0;
}
}  // namespace

qvQuadricModel::Quadric qvQuadricModel::Quadric::FromPlane(const qvPlane3& plane, double weight) {
    const double a = plane.normal.x, b = plane.normal.y, c = plane.normal.z, d = plane.d;
    Quadric q;
    const double k[10] = {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
    std::copy(k, k + 10, q.k);
    q.w = weight;
    return q;
}

qvQuadricModel::Quadric& qvQuadricModel::Quadric::operator+=(const Quadric& other) {
    for (int i = 0; i < 10; ++i) k[i] += other.k[i];
    w += other.w;
    return *this;
}

namespace {
// Quadric::OptimalPoint, inlined in every build (the checked build's
// included): the edge costs ask it for every edge a collapse touches.
[[gnu::always_inline]] inline bool QuadricModelOptimalPoint(const qvQuadricModel::Quadric& q, qvPoint3& p) {
    auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double* const k = q.k;
    const double a00 = k[0], a01 = k[1], a02 = k[2], a11 = k[4], a12 = k[5], a22 = k[7];
    const double r0 = -k[3], r1 = -k[6], r2 = -k[8];
    const double det = det3(a00, a01, a02, a01, a11, a12, a02, a12, a22);
    if (!(std::fabs(det) > kQuadricModelSingular)) return false;
    p.x = det3(r0, a01, a02, r1, a11, a12, r2, a12, a22) / det;
    p.y = det3(a00, r0, a02, a01, r1, a12, a02, r2, a22) / det;
    p.z = det3(a00, a01, r0, a01, a11, r1, a02, a12, r2) / det;
    return true;
}
}  // namespace

bool qvQuadricModel::Quadric::OptimalPoint(qvPoint3& p) const { return QuadricModelOptimalPoint(*this, p); }

namespace {
// Open-addressing hash slots for welding (vertex ids) and for the edge list
// (edge keys); the capacity is a power of two at least twice the entries.
inline size_t QuadricModelSlots(size_t entries) {
    size_t capacity = 16;
    while (capacity < 2 * entries) capacity *= 2;
    return capacity;
}

inline uint64_t QuadricModelMix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// Bits of a coordinate with -0 taken as +0, so that the two weld as equal
// doubles do.
inline uint64_t QuadricModelBits(double v) {
    if (v == 0.0) v = 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}
}  // namespace

namespace {
// Runs work(first, end) over [0, count) in contiguous parts, one per
// processor up to three, the further parts on threads. Each item is worked
// on by itself, so the result is the same for any number of parts.
template <class Work>
void QuadricModelInParts(size_t count, Work&& work) {
    const size_t parts = count < kQuadricModelPartsFrom
                             ? 1
                             : size_t(std::clamp<int32_t>(qvGetProcessorCount(), 1, 3));
    auto run = [&](size_t part) { work(count * part / parts, count * (part + 1) / parts); };
    if (parts == 1)
        run(0);
    else if (parts == 2)
        qvRunBeside([&]() { run(1); }, [&]() { run(0); });
    else
        qvRunBeside([&]() { run(2); }, [&]() { qvRunBeside([&]() { run(1); }, [&]() { run(0); }); });
}
}  // namespace

namespace {
constexpr size_t kQuadricModelHugePage = size_t(2) << 20;
constexpr size_t kQuadricModelHugeFrom = size_t(4) << 20;
}  // namespace

void* qvLargeArrayAllocateBytes(size_t bytes, size_t alignment) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kQuadricModelHugeFrom && bytes <= SIZE_MAX - kQuadricModelHugePage) {
        const size_t rounded = (bytes + kQuadricModelHugePage - 1) / kQuadricModelHugePage * kQuadricModelHugePage;
        void* p = std::aligned_alloc(kQuadricModelHugePage, rounded);
        if (p == nullptr) throw std::bad_alloc();
        madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
        return p;
    }
#endif
    return ::operator new(bytes, std::align_val_t(std::max(alignment, alignof(std::max_align_t))));
}

void qvLargeArrayFreeBytes(void* p, size_t bytes, size_t alignment) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes >= kQuadricModelHugeFrom && bytes <= SIZE_MAX - kQuadricModelHugePage) {
        std::free(p);
        return;
    }
#endif
    ::operator delete(p, std::align_val_t(std::max(alignment, alignof(std::max_align_t))));
}

void qvMeshEdgeLister::Reserve(size_t vertexCount, size_t edgeCount) {
    firstEdge.reserve(vertexCount);
    edgeList.reserve(edgeCount);
    nextEdge.reserve(edgeCount);
}

void qvMeshEdgeLister::AddFace(const uint32_t k[3]) {
    for (int e = 0; e < 3; ++e) {
        const uint32_t a = std::min(k[e], k[(e + 1) % 3]), b = std::max(k[e], k[(e + 1) % 3]);
        uint32_t id = firstEdge[a];
        while (id != UINT32_MAX && edgeList[id].second != b) id = nextEdge[id];
        if (id != UINT32_MAX) continue;
        nextEdge.push_back(firstEdge[a]);
        firstEdge[a] = uint32_t(edgeList.size());
        edgeList.emplace_back(a, b);
    }
}

void qvQuadricModel::IndexTriangles(const std::vector<qvTriangle3>& triangles, std::vector<qvPoint3>& verticesOut,
                                    std::vector<uint32_t>& indices,
                                    std::vector<std::pair<uint32_t, uint32_t>>& edgeList) {
    verticesOut.clear();
    indices.clear();
    edgeList.clear();
    if (triangles.size() > UINT32_MAX / 3) throw qvArgumentOutOfRangeException("Too many triangles", QV_HERE);
    // Vertices are equal when their three coordinates compare equal; a
    // coordinate that is not a number equals nothing, so such a corner is a
    // vertex of its own. Vertices are found through a hash table that grows
    // as they come.
    constexpr uint32_t kEmpty = UINT32_MAX;
    const size_t corners = 3 * triangles.size();
    std::vector<uint32_t> vertexSlots(QuadricModelSlots(corners / 8 + 8), kEmpty);
    size_t vertexMask = vertexSlots.size() - 1;
    auto hashOf = [](const qvPoint3& p) {
        return size_t(QuadricModelMix(QuadricModelBits(p.x) ^
                                      QuadricModelMix(QuadricModelBits(p.y) ^ QuadricModelMix(QuadricModelBits(p.z)))));
    };
    qvMeshEdgeLister lister(edgeList);
    // Room as a closed mesh needs it (about one vertex per six corners, one
    // edge per two); reserving touches no memory.
    indices.reserve(corners);
    verticesOut.reserve(corners / 4 + 3);
    lister.Reserve(corners / 4 + 3, corners / 2 + 3);
    for (const qvTriangle3& t : triangles) {
        uint32_t k[3];
        for (int c = 0; c < 3; ++c) {
            const qvPoint3& p = t.p[c];
            size_t slot = hashOf(p) & vertexMask;
            for (;;) {
                const uint32_t id = vertexSlots[slot];
                if (id == kEmpty) {
                    vertexSlots[slot] = uint32_t(verticesOut.size());
                    k[c] = uint32_t(verticesOut.size());
                    verticesOut.push_back(p);
                    lister.AddVertex();
                    break;
                }
                const qvPoint3& q = verticesOut[id];
                if (q.x == p.x && q.y == p.y && q.z == p.z) {
                    k[c] = id;
                    break;
                }
                slot = (slot + 1) & vertexMask;
            }
            if (2 * verticesOut.size() > vertexSlots.size()) {
                std::vector<uint32_t>(2 * vertexSlots.size(), kEmpty).swap(vertexSlots);
                vertexMask = vertexSlots.size() - 1;
                for (uint32_t id = 0; id < verticesOut.size(); ++id) {
                    size_t at = hashOf(verticesOut[id]) & vertexMask;
                    while (vertexSlots[at] != kEmpty) at = (at + 1) & vertexMask;
                    vertexSlots[at] = id;
                }
            }
            indices.push_back(k[c]);
        }
        lister.AddFace(k);
    }
}

qvQuadricModel::qvQuadricModel(const std::vector<qvTriangle3>& triangles) {
    std::vector<uint32_t> indices;
    std::vector<std::pair<uint32_t, uint32_t>> edgeList;
    IndexTriangles(triangles, vertices, indices, edgeList);
    Build(indices, edgeList);
}

qvQuadricModel::qvQuadricModel(std::vector<qvPoint3> verticesIn, const std::vector<uint32_t>& indices,
                               const std::vector<std::pair<uint32_t, uint32_t>>& edgeList)
    : vertices(std::move(verticesIn)) {
    if (indices.size() % 3 != 0) throw qvArgumentInvalidException("Face indices do not come in threes", QV_HERE);
    if (indices.size() / 3 > UINT32_MAX / 3 || vertices.size() >= UINT32_MAX || edgeList.size() >= UINT32_MAX)
        throw qvArgumentOutOfRangeException("Too many triangles", QV_HERE);
    const size_t n = vertices.size();
    for (uint32_t v : indices)
        if (v >= n) throw qvArgumentOutOfRangeException("Face index beyond the vertices", QV_HERE);
    for (const auto& [a, b] : edgeList)
        if (a > b || b >= n) throw qvArgumentOutOfRangeException("Edge end beyond the vertices", QV_HERE);
    Build(indices, edgeList);
}

void qvQuadricModel::QueueStorageDelete::operator()(QueueEntry* p) const {
    qvLargeArrayFreeBytes(p, bytes, 64);
}

void qvQuadricModel::Build(const std::vector<uint32_t>& indices,
                           const std::vector<std::pair<uint32_t, uint32_t>>& edgeList) {
    const size_t n = vertices.size();
    quadrics.resize(n);
    faces.resize(indices.size() / 3);
    liveFaces = uint32_t(faces.size());
    vertexFaces.resize(n);
    vertexEdges.resize(n);
    vertexMark.assign(n, 0);
    // Each list gets a block of the pool sized to its count and a little
    // room, so that most collapses rewrite it in place.
    auto layOut = [](qvLargeArray<VertexList>& lists, qvLargeArray<uint32_t>& pool) {
        size_t offset = 0;
        for (VertexList& list : lists) {
            list.offset = offset;
            list.capacity = list.size + 4;
            list.size = 0;
            offset += list.capacity;
        }
        // Room for the lists that move: reserving touches no memory, and the
        // pool then grows without being copied.
        pool.reserve(2 * offset);
        pool.resize(offset);
    };
    for (size_t f = 0; f < faces.size(); ++f) {
        const uint32_t a = indices[3 * f], b = indices[3 * f + 1], c = indices[3 * f + 2];
        faces[f] = {a, b, c};
        ++vertexFaces[a].size;
        if (b != a) ++vertexFaces[b].size;
        if (c != a && c != b) ++vertexFaces[c].size;
    }
    for (const auto& [a, b] : edgeList) {
        ++vertexEdges[a].size;
        if (b != a) ++vertexEdges[b].size;
    }
    layOut(vertexFaces, facePool);
    layOut(vertexEdges, edgePool);
    for (uint32_t f = 0; f < faces.size(); ++f) {
        const Face& face = faces[f];
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = face[k];
            if ((k >= 1 && v == face[0]) || (k == 2 && v == face[1])) continue;
            VertexList& list = vertexFaces[v];
            ListData(facePool, list)[list.size++] = f;
        }
    }
    InitializeQuadrics();
    // The edges, their lists and their queue entries in id order; the costs
    // (each read from its two quadrics alone) in parts.
    const size_t m = edgeList.size();
    edges.resize(m);
    QueueReserve(m);
    queuePosition.resize(m);
    for (size_t id = 0; id < m; ++id) {
        const auto& [a, b] = edgeList[id];
        Edge& e = edges[id];
        e.id = uint32_t(id);
        e.va = a;
        e.vb = b;
        VertexList& la = vertexEdges[a];
        ListData(edgePool, la)[la.size++] = e.id;
        if (b != a) {
            VertexList& lb = vertexEdges[b];
            ListData(edgePool, lb)[lb.size++] = e.id;
        }
    }
    QuadricModelInParts(m, [this](size_t first, size_t end) {
        for (size_t id = first; id < end; ++id) {
            Edge& e = edges[id];
            ComputeEdgeCost(e);
            queue[id] = MakeQueueEntry(QueueKey(e.cost), e.id);
            queuePosition[id] = uint32_t(id);
        }
    });
    queueSize = m;
    // Heap order over the whole queue at once, the last parent first.
    for (size_t at = queueSize / kQuadricModelArity + 1; at-- > 0;)
        if (at < queueSize) QueueSiftDown(at, queue[at]);
}

void qvQuadricModel::ListAssign(qvLargeArray<uint32_t>& pool, VertexList& list, VertexList& spare, const uint32_t* ids,
                                uint32_t n) {
    if (n > list.capacity) {
        if (spare.capacity >= n) {
            std::swap(list, spare);
        } else {
            list.offset = pool.size();
            list.capacity = n <= UINT32_MAX / 2 ? 2 * n : n;
            pool.resize(pool.size() + list.capacity);
        }
    }
    std::copy(ids, ids + n, ListData(pool, list));
    list.size = n;
}

void qvQuadricModel::InitializeQuadrics() {
    for (Quadric& q : quadrics) q = Quadric();
    for (const Face& f : faces) {
        const qvTriangle3 t{{vertices[f[0]], vertices[f[1]], vertices[f[2]]}};
        const Quadric q = Quadric::FromPlane(qvTrianglePlane(t), qvTriangleArea(t));
        for (uint32_t v : f) quadrics[v] += q;
    }
}

namespace {
// An edge's target and cost, the target stored coordinate by coordinate.
[[gnu::always_inline]] inline void QuadricModelChoose(qvQuadricModel::Edge& edge, const qvPoint3& p, double cost) {
    edge.target.x = p.x;
    edge.target.y = p.y;
    edge.target.z = p.z;
    edge.cost = cost;
}
}  // namespace

void qvQuadricModel::ComputeEdgeCost(Edge& edge) {
    // The sum of both ends' quadrics, made in place rather than copied and
    // added to, and the target stored coordinate by coordinate: in the
    // checked build a copy of a record is a checked block copy. The same sums.
    const Quadric& qa = quadrics[edge.va];
    const Quadric& qb = quadrics[edge.vb];
    const Quadric q{{qa.k[0] + qb.k[0], qa.k[1] + qb.k[1], qa.k[2] + qb.k[2], qa.k[3] + qb.k[3], qa.k[4] + qb.k[4],
                     qa.k[5] + qb.k[5], qa.k[6] + qb.k[6], qa.k[7] + qb.k[7], qa.k[8] + qb.k[8], qa.k[9] + qb.k[9]},
                    qa.w + qb.w};
    qvPoint3 target;
    if (QuadricModelOptimalPoint(q, target)) {
        QuadricModelChoose(edge, target, q.Error(target));
        return;
    }
    const qvPoint3& pa = vertices[edge.va];
    const qvPoint3& pb = vertices[edge.vb];
    const qvPoint3 pm = qvScale(qvAdd(pa, pb), 0.5);
    const double ca = q.Error(pa), cb = q.Error(pb), cm = q.Error(pm);
    // The cost is the error at the chosen point, already at hand.
    if (ca > cm) {
        if (cb > cm)
            QuadricModelChoose(edge, pm, cm);
        else
            QuadricModelChoose(edge, pb, cb);
    } else {
        if (cb > ca)
            QuadricModelChoose(edge, pa, ca);
        else
            QuadricModelChoose(edge, pb, cb);
    }
}

void qvQuadricModel::QueueReserve(size_t capacity) {
    if (capacity <= queueCapacity && queueStorage) return;
    capacity = std::max(capacity, queueSize);
    // Entry i of the heap sits at storage index i + 3: the children 4i + 1
    // to 4i + 4 then start on a 64-byte boundary.
    constexpr size_t kLead = kQuadricModelArity - 1;
    const size_t bytes = (capacity + kLead) * sizeof(QueueEntry);
    std::unique_ptr<QueueEntry[], QueueStorageDelete> storage(
        static_cast<QueueEntry*>(qvLargeArrayAllocateBytes(bytes, 64)), QueueStorageDelete{bytes});
    if (queueSize > 0) std::copy(queue, queue + queueSize, storage.get() + kLead);
    queueStorage = std::move(storage);
    queue = queueStorage.get() + kLead;
    queueCapacity = capacity;
}

// An integer of the same order as the cost: -0 as +0, and every cost that is
// not a number after every other.
uint64_t qvQuadricModel::QueueKey(double cost) {
    if (std::isnan(cost)) return UINT64_MAX;
    if (cost == 0.0) cost = 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &cost, sizeof bits);
    constexpr uint64_t kSign = uint64_t(1) << 63;
    return (bits & kSign) != 0 ? ~bits : bits | kSign;
}

void qvQuadricModel::QueueSiftUp(size_t at, QueueEntry entry) {
    // The heap and the positions are read through locals: in the checked
    // build each read of a member is a checked access of the object.
    QueueEntry* const heap = queue;
    uint32_t* const position = queuePosition.data();
    while (at > 0) {
        const size_t parent = (at - 1) / kQuadricModelArity;
        const QueueEntry up = heap[parent];
        if (!QueueBefore(entry, up)) break;
        heap[at] = up;
        position[QueueEntryId(up)] = uint32_t(at);
        at = parent;
    }
    heap[at] = entry;
    position[QueueEntryId(entry)] = uint32_t(at);
}

void qvQuadricModel::QueueSiftDown(size_t at, QueueEntry entry) {
    const size_t n = queueSize;
    QueueEntry* const heap = queue;  // read through locals, as in QueueSiftUp
    uint32_t* const position = queuePosition.data();
    for (;;) {
        const size_t first = at * kQuadricModelArity + 1;
        if (first >= n) break;
        size_t best = first;
        QueueEntry least = heap[first];
        if (first + kQuadricModelArity <= n) {
            // The grandchildren's lines are fetched while the children are
            // compared, whichever child the entry then follows.
            const size_t grand = first * kQuadricModelArity + 1;
            for (size_t g = grand; g < n && g < grand + kQuadricModelArity * kQuadricModelArity; g += kQuadricModelArity)
                __builtin_prefetch(heap + g);
            // Four children, one cache line: the least of them without
            // branching on their order.
            const QueueEntry c0 = heap[first], c1 = heap[first + 1], c2 = heap[first + 2], c3 = heap[first + 3];
            const bool b01 = c1 < c0, b23 = c3 < c2;
            const QueueEntry m01 = b01 ? c1 : c0, m23 = b23 ? c3 : c2;
            const size_t i01 = first + b01, i23 = first + 2 + b23;
            const bool b = m23 < m01;
            least = b ? m23 : m01;
            best = b ? i23 : i01;
        } else {
            for (size_t c = first + 1; c < n; ++c)
                if (heap[c] < least) {
                    least = heap[c];
                    best = c;
                }
        }
        if (!(least < entry)) break;
        heap[at] = least;
        position[QueueEntryId(least)] = uint32_t(at);
        at = best;
    }
    heap[at] = entry;
    position[QueueEntryId(entry)] = uint32_t(at);
}

void qvQuadricModel::EnqueueEdge(const Edge& edge) {
    if (queuePosition.size() <= edge.id) queuePosition.resize(size_t(edge.id) + 1, kQuadricModelNotQueued);
    if (queuePosition[edge.id] != kQuadricModelNotQueued) return;  // already queued (the ordered set kept one pair)
    if (queueSize == queueCapacity) QueueReserve(std::max<size_t>(16, 2 * queueCapacity));
    const QueueEntry entry = MakeQueueEntry(QueueKey(edge.cost), edge.id);
    ++queueSize;
    QueueSiftUp(queueSize - 1, entry);
}

void qvQuadricModel::DequeueEdge(const Edge& edge) {
    if (edge.id >= queuePosition.size() || queuePosition[edge.id] == kQuadricModelNotQueued) return;
    const size_t at = queuePosition[edge.id];
    queuePosition[edge.id] = kQuadricModelNotQueued;
    const QueueEntry last = queue[--queueSize];
    if (at == queueSize) return;
    // The last entry fills the hole, moving up or down as its order asks.
    if (at > 0 && QueueBefore(last, queue[(at - 1) / kQuadricModelArity]))
        QueueSiftUp(at, last);
    else
        QueueSiftDown(at, last);
}

void qvQuadricModel::QueueMove(const Edge& edge) {
    if (edge.id >= queuePosition.size() || queuePosition[edge.id] == kQuadricModelNotQueued) {
        EnqueueEdge(edge);
        return;
    }
    const size_t at = queuePosition[edge.id];
    const QueueEntry entry = MakeQueueEntry(QueueKey(edge.cost), edge.id);
    if (at > 0 && QueueBefore(entry, queue[(at - 1) / kQuadricModelArity]))
        QueueSiftUp(at, entry);
    else
        QueueSiftDown(at, entry);
}

bool qvQuadricModel::PopCheapest(uint32_t& id) {
    if (queueSize == 0) return false;
    id = QueueEntryId(queue[0]);
    queuePosition[id] = kQuadricModelNotQueued;
    const QueueEntry last = queue[--queueSize];
    if (queueSize > 0) QueueSiftDown(0, last);
    return true;
}

void qvQuadricModel::Rotate(uint32_t face, uint32_t v, uint32_t& p, uint32_t& q) const {
    const Face& f = faces[face];
    const int i = f[0] == v ? 0 : (f[1] == v ? 1 : 2);
    p = f[(i + 1) % 3];
    q = f[(i + 2) % 3];
}

bool qvQuadricModel::CrossesOppositeEdge(uint32_t face, const qvPoint3& target, uint32_t v) const {
    uint32_t p, q;
    Rotate(face, v, p, q);
    return QuadricModelCrossesOpposite(vertices[v], vertices[p], vertices[q], target);
}

bool qvQuadricModel::FlipsNormal(uint32_t face, const qvPoint3& target, uint32_t v) const {
    uint32_t p, q;
    Rotate(face, v, p, q);
    const qvTriangle3 before{{vertices[v], vertices[p], vertices[q]}};
    const qvTriangle3 after{{target, vertices[p], vertices[q]}};
    return qvDot(qvTriangleNormal(before), qvTriangleNormal(after)) < 0.0;
}

bool qvQuadricModel::IsCollapseValid(const Edge& edge) const {
    // CrossesOppositeEdge for each live face of either end without the
    // other, on arrays read once: in the checked build each read of a
    // member is a checked access of the object.
    const Face* const faceData = faces.data();
    const qvPoint3* const points = vertices.data();
    const uint32_t* const pool = facePool.data();
    const VertexList* const lists = vertexFaces.data();
    const qvPoint3& target = edge.target;
    for (int side = 0; side < 2; ++side) {
        const uint32_t v = side == 0 ? edge.va : edge.vb, other = side == 0 ? edge.vb : edge.va;
        const VertexList& list = lists[v];
        const uint32_t* ids = pool + list.offset;
        const uint32_t count = list.size;
        const qvPoint3& pv = points[v];
        for (uint32_t k = 0; k < count; ++k) {
            const Face& face = faceData[ids[k]];
            const uint32_t f0 = face[0], f1 = face[1], f2 = face[2];
            if (!(f0 != f1 && f1 != f2 && f2 != f0)) continue;  // a dead face
            if (f0 == other || f1 == other || f2 == other) continue;
            // The corners after v, as Rotate gives them.
            const uint32_t p = f0 == v ? f1 : (f1 == v ? f2 : f0);
            const uint32_t q = f0 == v ? f2 : (f1 == v ? f0 : f1);
            if (QuadricModelCrossesOpposite(pv, points[p], points[q], target)) return false;
        }
    }
    return true;
}

void qvQuadricModel::CollapseEdge(Edge& edge) {
    const uint32_t va = edge.va, vb = edge.vb;
    vertices[va] = edge.target;
    quadrics[va] += quadrics[vb];
    VertexList& facesA = vertexFaces[va];
    VertexList& facesB = vertexFaces[vb];
    VertexList& edgesA = vertexEdges[va];
    VertexList& edgesB = vertexEdges[vb];
    // Scratch sized for the lists of both ends.
    const size_t faceRoom = size_t(facesA.size) + facesB.size, edgeRoom = size_t(edgesA.size) + edgesB.size;
    if (keptFaces.size() < faceRoom) keptFaces.resize(2 * faceRoom);
    if (mergedEdges.size() < edgeRoom) mergedEdges.resize(2 * edgeRoom);
    if (keptEdges.size() < edgeRoom) keptEdges.resize(2 * edgeRoom);
    // The live faces of both vertices, vb replaced by va. Dead faces are
    // skipped everywhere and never live again: they leave the list, so that
    // a vertex that absorbs many collapses stays cheap to visit. A face of
    // both ends is met twice: it dies at its first visit.
    uint32_t* const faceOut = keptFaces.data();
    uint32_t faceCount = 0;
    Face* const faceData = faces.data();  // read once, as in IsCollapseValid
    const uint32_t* const facePoolData = facePool.data();
    uint32_t died = 0;
    for (const VertexList* list : {&facesA, &facesB}) {
        const uint32_t* ids = facePoolData + list->offset;
        const uint32_t count = list->size;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t f = ids[k];
            Face& face = faceData[f];
            if (!(face[0] != face[1] && face[1] != face[2] && face[2] != face[0])) continue;  // dead
            for (uint32_t& x : face)
                if (x == vb) x = va;
            if (face[0] != face[1] && face[1] != face[2] && face[2] != face[0])
                faceOut[faceCount++] = f;
            else
                ++died;
        }
    }
    liveFaces -= died;
    facesB.size = 0;
    ListAssign(facePool, facesA, facesB, faceOut, faceCount);
    // The edges of both ends in id order; the quadrics of their other ends
    // and their queue places are fetched together rather than one miss at a
    // time.
    const uint32_t* idsA = ListData(edgePool, edgesA);
    const uint32_t* idsB = ListData(edgePool, edgesB);
    uint32_t* const merged = mergedEdges.data();
    const uint32_t mergedCount =
        uint32_t(std::set_union(idsA, idsA + edgesA.size, idsB, idsB + edgesB.size, merged) - merged);
    edgesB.size = 0;
    for (uint32_t k = 0; kQuadricModelFetchAhead && k < mergedCount; ++k) {
        const uint32_t id = merged[k];
        const Edge& x = edges[id];
        const uint32_t o = x.va == va || x.va == vb ? x.vb : x.va;
        const char* q = reinterpret_cast<const char*>(&quadrics[o]);
        __builtin_prefetch(q);
        __builtin_prefetch(q + sizeof(Quadric) - 1);
        if (id < queuePosition.size()) __builtin_prefetch(&queuePosition[id]);
        __builtin_prefetch(&vertexEdges[o]);
    }
    if (upcoming < edges.size()) PrefetchLists(edges[upcoming]);
    // The first edge to each neighbour stays, at its new cost; a second edge
    // to a neighbour already kept, and the collapsed edge itself, go. The
    // neighbours met so far carry this collapse's mark.
    if (++markStamp == 0) {
        std::fill(vertexMark.begin(), vertexMark.end(), 0);
        markStamp = 1;
    }
    uint32_t* const keptOut = keptEdges.data();
    uint32_t keptCount = 0;
    // The arrays this loop reads, taken once (in the checked build each read
    // of a member is a checked access of the object); the queue's steps
    // below change none of them.
    Edge* const edgeData = edges.data();
    uint32_t* const mark = vertexMark.data();
    const uint32_t stamp = markStamp;
    VertexList* const edgeLists = vertexEdges.data();
    uint32_t* const pool = edgePool.data();
    for (uint32_t k = 0; k < mergedCount; ++k) {
        const uint32_t id = merged[k];
        Edge& e = edgeData[id];
        if (e.va == vb) e.va = va;
        if (e.vb == vb) e.vb = va;
        const uint32_t o = e.va == va ? e.vb : e.va;
        if (o != va && mark[o] != stamp) {
            // Dequeued and queued again at its new cost: moved within the
            // queue in one step.
            mark[o] = stamp;
            ComputeEdgeCost(e);
            QueueMove(e);
            keptOut[keptCount++] = id;
            continue;
        }
        DequeueEdge(e);
        if (o != va) {
            VertexList& list = edgeLists[o];
            uint32_t* ids = pool + list.offset;
            uint32_t* const end = ids + list.size;
            uint32_t* const at = std::lower_bound(ids, end, id);
            if (at != end && *at == id) {
                std::copy(at + 1, end, at);
                --list.size;
            }
        }
    }
    ListAssign(edgePool, edgesA, edgesB, keptOut, keptCount);
}

void qvQuadricModel::PrefetchVertices(const Edge& edge) const {
    if (!kQuadricModelFetchAhead) return;
    for (const uint32_t v : {edge.va, edge.vb}) {
        if (v >= vertices.size()) continue;
        __builtin_prefetch(&vertexFaces[v]);
        __builtin_prefetch(&vertexEdges[v]);
        __builtin_prefetch(&vertices[v]);
        const char* q = reinterpret_cast<const char*>(&quadrics[v]);
        __builtin_prefetch(q);
        __builtin_prefetch(q + sizeof(Quadric) - 1);
    }
}

void qvQuadricModel::PrefetchLists(const Edge& edge) const {
    if (!kQuadricModelFetchAhead) return;
    for (const uint32_t v : {edge.va, edge.vb}) {
        if (v >= vertices.size()) continue;
        __builtin_prefetch(facePool.data() + vertexFaces[v].offset);
        __builtin_prefetch(edgePool.data() + vertexEdges[v].offset);
    }
}

void qvQuadricModel::PrefetchRecords(const Edge& edge) const {
    if (!kQuadricModelFetchAhead) return;
    for (const uint32_t v : {edge.va, edge.vb}) {
        if (v >= vertices.size()) continue;
        const VertexList& faceList = vertexFaces[v];
        const uint32_t* faceIds = ListData(facePool, faceList);
        for (uint32_t k = 0; k < faceList.size; ++k) __builtin_prefetch(&faces[faceIds[k]]);
        const VertexList& edgeList = vertexEdges[v];
        const uint32_t* edgeIds = ListData(edgePool, edgeList);
        for (uint32_t k = 0; k < edgeList.size; ++k) __builtin_prefetch(&edges[edgeIds[k]]);
    }
}

void qvQuadricModel::Simplify(uint32_t targetFaces, const qvCountedPointer<qvProgressFunction>& progress) {
    qvProgressFunction* report = progress.IsEmpty() ? nullptr : progress.Get();
    if (report != nullptr) report->Update(report->m_RangeStart);
    if (targetFaces == 0) {
        if (report != nullptr) report->Update(report->m_RangeEnd);
        return;
    }
    const double total = liveFaces > targetFaces ? double(liveFaces - targetFaces) : 1.0;
    uint32_t taken = 0;
    uint32_t id = 0;
    uint32_t fetched = UINT32_MAX;  // the edge whose faces and edges were last fetched
    while (liveFaces > targetFaces && PopCheapest(id)) {
        // The edge now cheapest is most likely the next to go: its data is
        // fetched from memory, step by step, while this one collapses.
        const uint32_t next = queueSize > 0 ? QueueEntryId(queue[0]) : UINT32_MAX;
        if (kQuadricModelFetchAhead && next != UINT32_MAX) __builtin_prefetch(&edges[next]);
        Edge& e = edges[id];
        if (fetched != id) PrefetchRecords(e);
        const bool valid = e.va != e.vb && IsCollapseValid(e);
        if (next != UINT32_MAX) PrefetchVertices(edges[next]);
        upcoming = next;
        if (valid) CollapseEdge(e);
        upcoming = UINT32_MAX;
        if (next != UINT32_MAX) PrefetchRecords(edges[next]);
        fetched = next;
        if (report != nullptr && ++taken % kQuadricModelProgressEvery == 0) {
            const double left = liveFaces > targetFaces ? double(liveFaces - targetFaces) : 0.0;
            const double p = std::clamp((total - left) * 100.0 / total, 0.0, 100.0);
            report->Update(report->m_RangeStart + (report->m_RangeEnd - report->m_RangeStart) * p / 100.0);
        }
    }
    if (report != nullptr) report->Update(report->m_RangeEnd);
}

void qvQuadricModel::GetTriangles(std::vector<qvTriangle3>& out) const {
    out.clear();
    for (uint32_t f = 0; f < faces.size(); ++f)
        if (IsAlive(f)) out.push_back({{vertices[faces[f][0]], vertices[faces[f][1]], vertices[faces[f][2]]}});
}
