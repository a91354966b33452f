#include "GamutGeometry/qvQuadricModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Utilities/qvException.h"

namespace {
constexpr double kQuadricModelSingular = 0.0001;
constexpr uint32_t kQuadricModelProgressEvery = 1000;
constexpr uint32_t kQuadricModelNotQueued = UINT32_MAX;
constexpr size_t kQuadricModelArity = 4;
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

double qvQuadricModel::Quadric::Error(const qvPoint3& p) const {
    const double x = p.x, y = p.y, z = p.z;
    const double e = k[0] * x * x + 2 * k[1] * x * y + 2 * k[2] * x * z + 2 * k[3] * x + k[4] * y * y +
                     2 * k[5] * y * z + 2 * k[6] * y + k[7] * z * z + 2 * k[8] * z + k[9];
    return e * w;
}

bool qvQuadricModel::Quadric::OptimalPoint(qvPoint3& p) const {
    auto det3 = [](double a, double b, double c, double d, double e, double f, double g, double h, double i) {
        return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    };
    const double a00 = k[0], a01 = k[1], a02 = k[2], a11 = k[4], a12 = k[5], a22 = k[7];
    const double r0 = -k[3], r1 = -k[6], r2 = -k[8];
    const double det = det3(a00, a01, a02, a01, a11, a12, a02, a12, a22);
    if (!(std::fabs(det) > kQuadricModelSingular)) return false;
    p.x = det3(r0, a01, a02, r1, a11, a12, r2, a12, a22) / det;
    p.y = det3(a00, r0, a02, a01, r1, a12, a02, r2, a22) / det;
    p.z = det3(a00, a01, r0, a01, a11, r1, a02, a12, r2) / det;
    return true;
}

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
    // as they come; edges through a chain per smaller end.
    constexpr uint32_t kEmpty = UINT32_MAX;
    const size_t corners = 3 * triangles.size();
    std::vector<uint32_t> vertexSlots(QuadricModelSlots(corners / 8 + 8), kEmpty);
    size_t vertexMask = vertexSlots.size() - 1;
    auto hashOf = [](const qvPoint3& p) {
        return size_t(QuadricModelMix(QuadricModelBits(p.x) ^
                                      QuadricModelMix(QuadricModelBits(p.y) ^ QuadricModelMix(QuadricModelBits(p.z)))));
    };
    std::vector<uint32_t> firstEdge;  // per vertex: its latest edge as the smaller end
    std::vector<uint32_t> nextEdge;   // per edge: the one listed before it at that end
    // Room as a closed mesh needs it (about one vertex per six corners, one
    // edge per two); reserving touches no memory.
    indices.reserve(corners);
    verticesOut.reserve(corners / 4 + 3);
    firstEdge.reserve(corners / 4 + 3);
    edgeList.reserve(corners / 2 + 3);
    nextEdge.reserve(corners / 2 + 3);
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
                    firstEdge.push_back(kEmpty);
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
        for (int e = 0; e < 3; ++e) {
            const uint32_t a = std::min(k[e], k[(e + 1) % 3]), b = std::max(k[e], k[(e + 1) % 3]);
            uint32_t id = firstEdge[a];
            while (id != kEmpty && edgeList[id].second != b) id = nextEdge[id];
            if (id != kEmpty) continue;
            nextEdge.push_back(firstEdge[a]);
            firstEdge[a] = uint32_t(edgeList.size());
            edgeList.emplace_back(a, b);
        }
    }
}

qvQuadricModel::qvQuadricModel(const std::vector<qvTriangle3>& triangles) {
    std::vector<uint32_t> indices;
    std::vector<std::pair<uint32_t, uint32_t>> edgeList;
    IndexTriangles(triangles, vertices, indices, edgeList);
    quadrics.resize(vertices.size());
    faces.resize(triangles.size());
    liveFaces = uint32_t(faces.size());
    vertexFaces.resize(vertices.size());
    vertexEdges.resize(vertices.size());
    {
        // Each list sized once: corners per vertex, and edge ends.
        std::vector<uint32_t> count(vertices.size(), 0);
        for (uint32_t v : indices) ++count[v];
        for (size_t v = 0; v < vertices.size(); ++v) vertexFaces[v].reserve(count[v]);
        std::fill(count.begin(), count.end(), 0);
        for (const auto& [a, b] : edgeList) ++count[a], ++count[b];
        for (size_t v = 0; v < vertices.size(); ++v) vertexEdges[v].reserve(count[v]);
    }
    for (uint32_t f = 0; f < faces.size(); ++f) {
        faces[f] = {indices[3 * f], indices[3 * f + 1], indices[3 * f + 2]};
        for (uint32_t v : faces[f]) {
            std::vector<uint32_t>& list = vertexFaces[v];
            if (list.empty() || list.back() != f) list.push_back(f);
        }
    }
    InitializeQuadrics();
    edges.reserve(edgeList.size());
    queue.reserve(edgeList.size());
    queuePosition.assign(edgeList.size(), kQuadricModelNotQueued);
    loading = true;
    for (const auto& [a, b] : edgeList) {
        Edge e;
        e.id = uint32_t(edges.size());
        e.va = a;
        e.vb = b;
        ComputeEdgeCost(e);
        edges.push_back(e);
        vertexEdges[a].push_back(e.id);
        if (b != a) vertexEdges[b].push_back(e.id);
        EnqueueEdge(e);
    }
    loading = false;
    // Heap order over the whole queue at once, the last parent first.
    for (size_t at = queue.size() / kQuadricModelArity + 1; at-- > 0;)
        if (at < queue.size()) QueueSiftDown(at, queue[at]);
}

void qvQuadricModel::InitializeQuadrics() {
    for (Quadric& q : quadrics) q = Quadric();
    for (const Face& f : faces) {
        const qvTriangle3 t{{vertices[f[0]], vertices[f[1]], vertices[f[2]]}};
        const Quadric q = Quadric::FromPlane(qvTrianglePlane(t), qvTriangleArea(t));
        for (uint32_t v : f) quadrics[v] += q;
    }
}

void qvQuadricModel::ComputeEdgeCost(Edge& edge) {
    Quadric q = quadrics[edge.va];
    q += quadrics[edge.vb];
    qvPoint3 target;
    if (q.OptimalPoint(target)) {
        edge.target = target;
        edge.cost = q.Error(target);
        return;
    }
    const qvPoint3 pa = vertices[edge.va], pb = vertices[edge.vb];
    const qvPoint3 pm = qvScale(qvAdd(pa, pb), 0.5);
    const double ca = q.Error(pa), cb = q.Error(pb), cm = q.Error(pm);
    if (ca > cm)
        edge.target = cb > cm ? pm : pb;
    else
        edge.target = cb > ca ? pa : pb;
    edge.cost = q.Error(edge.target);
}

// Cheapest first, then smallest id; costs that are not numbers last.
bool qvQuadricModel::QueueBefore(const QueueEntry& x, const QueueEntry& y) {
    if (x.cost < y.cost) return true;
    if (y.cost < x.cost) return false;
    const bool xNaN = std::isnan(x.cost), yNaN = std::isnan(y.cost);
    if (xNaN != yNaN) return yNaN;
    return x.id < y.id;
}

void qvQuadricModel::QueuePlace(size_t at, const QueueEntry& entry) {
    queue[at] = entry;
    queuePosition[entry.id] = uint32_t(at);
}

void qvQuadricModel::QueueSiftUp(size_t at, QueueEntry entry) {
    while (at > 0) {
        const size_t parent = (at - 1) / kQuadricModelArity;
        if (!QueueBefore(entry, queue[parent])) break;
        QueuePlace(at, queue[parent]);
        at = parent;
    }
    QueuePlace(at, entry);
}

void qvQuadricModel::QueueSiftDown(size_t at, QueueEntry entry) {
    const size_t n = queue.size();
    for (;;) {
        const size_t first = at * kQuadricModelArity + 1;
        if (first >= n) break;
        size_t best = first;
        const size_t last = std::min(first + kQuadricModelArity, n);
        for (size_t c = first + 1; c < last; ++c)
            if (QueueBefore(queue[c], queue[best])) best = c;
        if (!QueueBefore(queue[best], entry)) break;
        QueuePlace(at, queue[best]);
        at = best;
    }
    QueuePlace(at, entry);
}

void qvQuadricModel::EnqueueEdge(const Edge& edge) {
    if (queuePosition.size() <= edge.id) queuePosition.resize(size_t(edge.id) + 1, kQuadricModelNotQueued);
    if (queuePosition[edge.id] != kQuadricModelNotQueued) return;  // already queued (the ordered set kept one pair)
    const QueueEntry entry{edge.cost, edge.id};
    queue.push_back(entry);
    if (loading)
        queuePosition[edge.id] = uint32_t(queue.size() - 1);
    else
        QueueSiftUp(queue.size() - 1, entry);
}

void qvQuadricModel::DequeueEdge(const Edge& edge) {
    if (edge.id >= queuePosition.size() || queuePosition[edge.id] == kQuadricModelNotQueued) return;
    const size_t at = queuePosition[edge.id];
    queuePosition[edge.id] = kQuadricModelNotQueued;
    const QueueEntry last = queue.back();
    queue.pop_back();
    if (at == queue.size()) return;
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
    const QueueEntry entry{edge.cost, edge.id};
    if (at > 0 && QueueBefore(entry, queue[(at - 1) / kQuadricModelArity]))
        QueueSiftUp(at, entry);
    else
        QueueSiftDown(at, entry);
}

bool qvQuadricModel::PopCheapest(uint32_t& id) {
    if (queue.empty()) return false;
    id = queue.front().id;
    queuePosition[id] = kQuadricModelNotQueued;
    const QueueEntry last = queue.back();
    queue.pop_back();
    if (!queue.empty()) QueueSiftDown(0, last);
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
    const qvTriangle3 t{{vertices[v], vertices[p], vertices[q]}};
    const qvPoint3 m = qvTriangleEdgeNormal(t, 1);
    return qvDot(m, qvSub(vertices[p], target)) < 0.0;
}

bool qvQuadricModel::FlipsNormal(uint32_t face, const qvPoint3& target, uint32_t v) const {
    uint32_t p, q;
    Rotate(face, v, p, q);
    const qvTriangle3 before{{vertices[v], vertices[p], vertices[q]}};
    const qvTriangle3 after{{target, vertices[p], vertices[q]}};
    return qvDot(qvTriangleNormal(before), qvTriangleNormal(after)) < 0.0;
}

bool qvQuadricModel::IsCollapseValid(const Edge& edge) const {
    for (int side = 0; side < 2; ++side) {
        const uint32_t v = side == 0 ? edge.va : edge.vb, other = side == 0 ? edge.vb : edge.va;
        for (uint32_t f : vertexFaces[v]) {
            if (!IsAlive(f)) continue;
            const Face& face = faces[f];
            if (face[0] == other || face[1] == other || face[2] == other) continue;
            if (CrossesOppositeEdge(f, edge.target, v)) return false;
        }
    }
    return true;
}

void qvQuadricModel::CollapseEdge(Edge& edge) {
    const uint32_t va = edge.va, vb = edge.vb;
    vertices[va] = edge.target;
    quadrics[va] += quadrics[vb];
    std::vector<uint32_t>& facesA = vertexFaces[va];
    std::vector<uint32_t>& facesB = vertexFaces[vb];
    facesA.insert(facesA.end(), facesB.begin(), facesB.end());
    std::vector<uint32_t>().swap(facesB);
    // Dead faces are skipped everywhere and never live again: they leave the
    // list, so that a vertex that absorbs many collapses stays cheap to
    // visit. A face of both ends is listed twice: it dies at its first visit.
    size_t keptFaces = 0;
    for (const uint32_t f : facesA) {
        if (!IsAlive(f)) continue;
        for (uint32_t& v : faces[f])
            if (v == vb) v = va;
        if (IsAlive(f))
            facesA[keptFaces++] = f;
        else
            --liveFaces;
    }
    facesA.resize(keptFaces);
    // The other ends of the edges of both vertices, each once.
    std::vector<uint32_t>& neighbours = neighbourScratch;
    neighbours.clear();
    for (uint32_t v : {va, vb})
        for (uint32_t e : vertexEdges[v]) {
            const Edge& x = edges[e];
            const uint32_t o = x.va == v ? x.vb : x.va;
            if (o != va && o != vb && std::find(neighbours.begin(), neighbours.end(), o) == neighbours.end())
                neighbours.push_back(o);
        }
    std::vector<uint32_t>& edgesA = vertexEdges[va];
    std::vector<uint32_t>& edgesB = vertexEdges[vb];
    mergedEdges.clear();
    std::set_union(edgesA.begin(), edgesA.end(), edgesB.begin(), edgesB.end(), std::back_inserter(mergedEdges));
    std::vector<uint32_t>().swap(edgesB);
    keptEdges.clear();
    for (uint32_t id : mergedEdges) {
        Edge& e = edges[id];
        if (e.va == vb) e.va = va;
        if (e.vb == vb) e.vb = va;
        const uint32_t o = e.va == va ? e.vb : e.va;
        const auto n = std::find(neighbours.begin(), neighbours.end(), o);
        if (n != neighbours.end()) {
            // Dequeued and queued again at its new cost: moved within the
            // queue in one step.
            *n = neighbours.back();
            neighbours.pop_back();
            ComputeEdgeCost(e);
            QueueMove(e);
            keptEdges.push_back(id);
            continue;
        }
        DequeueEdge(e);
        if (o != va) {
            std::vector<uint32_t>& list = vertexEdges[o];
            const auto at = std::lower_bound(list.begin(), list.end(), id);
            if (at != list.end() && *at == id) list.erase(at);
        }
    }
    edgesA.assign(keptEdges.begin(), keptEdges.end());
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
    while (liveFaces > targetFaces && PopCheapest(id)) {
        Edge& e = edges[id];
        if (e.va != e.vb && IsCollapseValid(e)) CollapseEdge(e);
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
