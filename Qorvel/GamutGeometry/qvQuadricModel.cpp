#include "GamutGeometry/qvQuadricModel.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "Utilities/qvException.h"

namespace {
constexpr double kQuadricModelSingular = 0.0001;
constexpr uint32_t kQuadricModelProgressEvery = 1000;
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

void qvQuadricModel::IndexTriangles(const std::vector<qvTriangle3>& triangles, std::vector<qvPoint3>& verticesOut,
                                    std::vector<uint32_t>& indices,
                                    std::vector<std::pair<uint32_t, uint32_t>>& edgeList) {
    verticesOut.clear();
    indices.clear();
    edgeList.clear();
    if (triangles.size() > UINT32_MAX / 3) throw qvArgumentOutOfRangeException("Too many triangles", QV_HERE);
    std::map<std::tuple<double, double, double>, uint32_t> ids;
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const qvTriangle3& t : triangles) {
        uint32_t k[3];
        for (int c = 0; c < 3; ++c) {
            const auto key = std::make_tuple(t.p[c].x, t.p[c].y, t.p[c].z);
            auto it = ids.find(key);
            if (it == ids.end()) {
                it = ids.emplace(key, uint32_t(verticesOut.size())).first;
                verticesOut.push_back(t.p[c]);
            }
            k[c] = it->second;
            indices.push_back(k[c]);
        }
        for (int e = 0; e < 3; ++e) {
            const std::pair<uint32_t, uint32_t> edge{std::min(k[e], k[(e + 1) % 3]), std::max(k[e], k[(e + 1) % 3])};
            if (seen.insert(edge).second) edgeList.push_back(edge);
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
    for (uint32_t f = 0; f < faces.size(); ++f) {
        faces[f] = {indices[3 * f], indices[3 * f + 1], indices[3 * f + 2]};
        for (uint32_t v : faces[f]) vertexFaces[v].insert(f);
    }
    InitializeQuadrics();
    edges.reserve(edgeList.size());
    for (const auto& [a, b] : edgeList) {
        Edge e;
        e.id = uint32_t(edges.size());
        e.va = a;
        e.vb = b;
        ComputeEdgeCost(e);
        edges.push_back(e);
        vertexEdges[a].insert(e.id);
        vertexEdges[b].insert(e.id);
        EnqueueEdge(e);
    }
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

// Heap order: the greater entry sinks, so the cheapest (then smallest id) is on top.
bool qvQuadricModel::QueueLater(const QueueEntry& x, const QueueEntry& y) {
    return x.cost > y.cost || (!(y.cost > x.cost) && x.id > y.id);
}

void qvQuadricModel::EnqueueEdge(const Edge& edge) {
    if (queued.size() <= edge.id) {
        queued.resize(size_t(edge.id) + 1, 0);
        queueStamps.resize(size_t(edge.id) + 1, 0);
    }
    if (queued[edge.id] != 0) return;  // already queued (the ordered set kept one pair)
    queued[edge.id] = 1;
    ++queuedCount;
    queue.push_back({edge.cost, edge.id, ++queueStamps[edge.id]});
    std::push_heap(queue.begin(), queue.end(), QueueLater);
    if (queue.size() > 4 * queuedCount + 4096) CompactQueue();
}

void qvQuadricModel::DequeueEdge(const Edge& edge) {
    if (edge.id >= queued.size() || queued[edge.id] == 0) return;
    queued[edge.id] = 0;
    --queuedCount;
}

void qvQuadricModel::CompactQueue() {
    std::vector<QueueEntry> live;
    live.reserve(queuedCount);
    for (const QueueEntry& e : queue)
        if (queued[e.id] != 0 && queueStamps[e.id] == e.stamp) live.push_back(e);
    queue.swap(live);
    std::make_heap(queue.begin(), queue.end(), QueueLater);
}

bool qvQuadricModel::PopCheapest(uint32_t& id) {
    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end(), QueueLater);
        const QueueEntry e = queue.back();
        queue.pop_back();
        if (queued[e.id] == 0 || queueStamps[e.id] != e.stamp) continue;  // dequeued since
        queued[e.id] = 0;
        --queuedCount;
        id = e.id;
        return true;
    }
    return false;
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
        const auto it = vertexFaces.find(v);
        if (it == vertexFaces.end()) continue;
        for (uint32_t f : it->second) {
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
    std::set<uint32_t>& facesA = vertexFaces[va];
    std::set<uint32_t>& facesB = vertexFaces[vb];
    facesA.insert(facesB.begin(), facesB.end());
    facesB.clear();
    // Dead faces are skipped everywhere and never live again: they leave the
    // set, so that a vertex that absorbs many collapses stays cheap to visit.
    for (auto it = facesA.begin(); it != facesA.end();) {
        const uint32_t f = *it;
        if (IsAlive(f)) {
            for (uint32_t& v : faces[f])
                if (v == vb) v = va;
            if (IsAlive(f)) {
                ++it;
                continue;
            }
            --liveFaces;
        }
        it = facesA.erase(it);
    }
    std::set<uint32_t> neighbours;
    for (uint32_t v : {va, vb})
        for (uint32_t e : vertexEdges[v]) {
            const Edge& x = edges[e];
            neighbours.insert(x.va == v ? x.vb : x.va);
        }
    neighbours.erase(va);
    neighbours.erase(vb);
    std::set<uint32_t>& edgesA = vertexEdges[va];
    std::set<uint32_t>& edgesB = vertexEdges[vb];
    edgesA.insert(edgesB.begin(), edgesB.end());
    edgesB.clear();
    std::set<uint32_t> kept;
    for (uint32_t id : edgesA) {
        Edge& e = edges[id];
        DequeueEdge(e);
        if (e.va == vb) e.va = va;
        if (e.vb == vb) e.vb = va;
        const uint32_t o = e.va == va ? e.vb : e.va;
        if (neighbours.erase(o) != 0) {
            ComputeEdgeCost(e);
            EnqueueEdge(e);
            kept.insert(id);
        } else if (o != va) {
            vertexEdges[o].erase(id);
        }
    }
    edgesA.swap(kept);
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
    while (liveFaces > targetFaces && queuedCount > 0 && PopCheapest(id)) {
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
