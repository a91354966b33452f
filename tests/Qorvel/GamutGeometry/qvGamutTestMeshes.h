// Meshes for the gamut-geometry tests: the RGB cube's surface mapped to Lab
// by a function, the mesh validity check every test runs on the meshes it
// builds, and brute-force oracles (inside by ray parity, nearest point).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "GamutGeometry/qvLabGeometry.h"
#include "GamutGeometry/qvSurfaceMesh.h"

using qvRGBToLab = std::function<qvLabTriple(double, double, double)>;

// sRGB (D65 white, Lab relative to it) and a ProPhoto-like wide gamut (D50).
inline qvLabTriple GamutTestXYZToLab(double X, double Y, double Z, const double white[3]) {
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    const double fx = f(X / white[0]), fy = f(Y / white[1]), fz = f(Z / white[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

inline qvLabTriple GamutTestSRGB(double r, double g, double b) {
    auto lin = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double R = lin(r), G = lin(g), B = lin(b);
    static const double white[3] = {0.95047, 1.0, 1.08883};
    return GamutTestXYZToLab(0.4124564 * R + 0.3575761 * G + 0.1804375 * B,
                             0.2126729 * R + 0.7151522 * G + 0.0721750 * B,
                             0.0193339 * R + 0.1191920 * G + 0.9503041 * B, white);
}

inline qvLabTriple GamutTestWide(double r, double g, double b) {
    const double R = std::pow(r, 1.8), G = std::pow(g, 1.8), B = std::pow(b, 1.8);
    static const double white[3] = {0.9642, 1.0, 0.8249};
    return GamutTestXYZToLab(0.7976749 * R + 0.1351917 * G + 0.0313534 * B,
                             0.2880402 * R + 0.7118741 * G + 0.0000857 * B, 0.8252100 * B, white);
}

// The six faces of the RGB cube, n x n squares each, two triangles per
// square, wound so the normals point out of the cube.
inline qvLabTriangleListPtr GamutTestCubeMesh(const qvRGBToLab& toLab, int n) {
    qvLabTriangleListPtr list(new qvLabTriangleList);
    auto vertex = [&](const std::array<double, 3>& rgb) {
        qvDeviceCoord d(3);
        for (int c = 0; c < 3; ++c) d[c] = rgb[c];
        return qvLabVertex(toLab(rgb[0], rgb[1], rgb[2]), d);
    };
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int side = 0; side < 2; ++side) {
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    auto at = [&](int di, int dj) {
                        std::array<double, 3> rgb{};
                        rgb[axis] = side;
                        rgb[u] = double(i + di) / n;
                        rgb[v] = double(j + dj) / n;
                        return vertex(rgb);
                    };
                    qvLabVertex a = at(0, 0), b = at(1, 0), c = at(1, 1), d = at(0, 1);
                    qvLabTriangle t1, t2;
                    if (side == 1) {
                        t1.SetVertices(a, b, c);
                        t2.SetVertices(a, c, d);
                    } else {
                        t1.SetVertices(a, c, b);
                        t2.SetVertices(a, d, c);
                    }
                    list->push_back(t1);
                    list->push_back(t2);
                }
        }
    }
    return list;
}

inline qvSurfaceMeshPtr GamutTestMesh(const qvLabTriangleListPtr& list) {
    qvSurfaceMeshPtr mesh(new qvSurfaceMesh);
    mesh->SetTriangles(list);
    return mesh;
}

inline double GamutTestSignedVolume(const qvLabTriangleList& list) {
    double v = 0.0;
    for (const qvLabTriangle& t : list) {
        const qvLabTriple &p = t.vertices[0].lab, &q = t.vertices[1].lab, &r = t.vertices[2].lab;
        v += (p.L * (q.a * r.b - q.b * r.a) - p.a * (q.L * r.b - q.b * r.L) +
              p.b * (q.L * r.a - q.a * r.L)) / 6.0;
    }
    return v;
}

// The cells of GamutTestWeld's hash map.
struct GamutTestCellHash {
    size_t operator()(const std::array<long long, 3>& c) const {
        const auto u = [](long long v) { return static_cast<unsigned long long>(v); };
        return size_t(u(c[0]) * 73856093ULL ^ u(c[1]) * 19349663ULL ^ u(c[2]) * 83492791ULL);
    }
};

// A copy whose corners within tolerance of a corner met before take its
// position exactly (meshes assembled from separately sampled faces).
inline qvLabTriangleList GamutTestWeld(const qvLabTriangleList& list, double tolerance) {
    std::unordered_map<std::array<long long, 3>, std::vector<qvLabTriple>, GamutTestCellHash> cells;
    auto weld = [&](const qvLabTriple& p) {
        const long long x = std::llround(p.L / tolerance), y = std::llround(p.a / tolerance),
                        z = std::llround(p.b / tolerance);
        for (long long i = x - 1; i <= x + 1; ++i)
            for (long long j = y - 1; j <= y + 1; ++j)
                for (long long k = z - 1; k <= z + 1; ++k) {
                    auto it = cells.find({i, j, k});
                    if (it == cells.end()) continue;
                    for (const qvLabTriple& q : it->second)
                        if (std::fabs(q.L - p.L) <= tolerance && std::fabs(q.a - p.a) <= tolerance &&
                            std::fabs(q.b - p.b) <= tolerance)
                            return q;
                }
        cells[{x, y, z}].push_back(p);
        return p;
    };
    qvLabTriangleList out = list;
    for (qvLabTriangle& t : out) {
        qvLabVertex v[3];
        for (int c = 0; c < 3; ++c) {
            v[c] = t.GetVertex(c);
            v[c].lab = weld(v[c].lab);
        }
        t.SetVertices(v[0], v[1], v[2]);
    }
    return out;
}

// Empty when the mesh is valid: vertices welded within 1e-5, every edge in
// exactly two triangles, consistently oriented (outward when asked; with
// asBuilt false it is enough that the triangles can be so oriented), no
// zero-area triangle, no two triangles without a shared vertex intersecting.
inline std::string GamutTestCheckMesh(const qvLabTriangleList& list, bool outward, bool asBuilt = true) {
    std::vector<std::array<double, 3>> positions;
    for (const qvLabTriangle& t : list)
        for (const qvLabVertex& v : t.vertices) positions.push_back({v.lab.L, v.lab.a, v.lab.b});
    // The order of std::array's operator< (the first coordinates that are
    // not equal decide), written out: the test helpers run unoptimised.
    auto before = [](const std::array<double, 3>& x, const std::array<double, 3>& y) {
        return x[0] < y[0] || (x[0] == y[0] && (x[1] < y[1] || (x[1] == y[1] && x[2] < y[2])));
    };
    std::sort(positions.begin(), positions.end(), before);
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (size_t i = 0; i < positions.size(); ++i)
        for (size_t j = i + 1; j < positions.size() && positions[j][0] - positions[i][0] < 1e-5; ++j) {
            const double da = positions[j][1] - positions[i][1], db = positions[j][2] - positions[i][2];
            const double dl = positions[j][0] - positions[i][0];
            if (dl * dl + da * da + db * db < 1e-10) return "vertices not welded";
        }
    auto id = [&](const qvLabTriple& p) {
        const std::array<double, 3> key{p.L, p.a, p.b};
        return int(std::lower_bound(positions.begin(), positions.end(), key, before) - positions.begin());
    };
    // Directed edges (from, to) as from * 2^32 + to, sorted below: the order
    // of the pairs.
    auto edgeKey = [](int from, int to) { return uint64_t(uint32_t(from)) << 32 | uint32_t(to); };
    std::vector<uint64_t> directed;
    std::vector<std::array<int, 3>> ids;
    for (const qvLabTriangle& t : list) {
        std::array<int, 3> k{id(t.vertices[0].lab), id(t.vertices[1].lab), id(t.vertices[2].lab)};
        if (k[0] == k[1] || k[1] == k[2] || k[2] == k[0]) return "triangle with repeated corner";
        const qvLabTriple &p = t.vertices[0].lab, &q = t.vertices[1].lab, &r = t.vertices[2].lab;
        const double e1[3] = {q.L - p.L, q.a - p.a, q.b - p.b}, e2[3] = {r.L - p.L, r.a - p.a, r.b - p.b};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        if (std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) <= 1e-12) return "zero-area triangle";
        for (int e = 0; e < 3; ++e) directed.push_back(edgeKey(k[e], k[(e + 1) % 3]));
        ids.push_back(k);
    }
    if (asBuilt) {
        // Each directed edge once, and its reverse there too, in edge order.
        std::sort(directed.begin(), directed.end());
        const uint64_t* const edge = directed.data();
        const size_t edgeCount = directed.size();
        for (size_t i = 0, j = 0; i < edgeCount; i = j) {
            for (j = i; j < edgeCount && edge[j] == edge[i]; ++j) {
            }
            if (j - i != 1) return "edge not consistently oriented";
            if (!std::binary_search(directed.begin(), directed.end(), edge[i] << 32 | edge[i] >> 32)) return "open edge";
        }
    } else {
        // Every undirected edge in two triangles, and a choice of flips that
        // orients every pair of neighbours consistently. The uses of each
        // edge (smaller corner first) in edge order, each edge's in triangle
        // order.
        struct EdgeUse {
            uint64_t edge;
            size_t triangle;
            bool ascending;
        };
        std::vector<EdgeUse> useList;
        useList.reserve(3 * ids.size());
        for (size_t t = 0; t < ids.size(); ++t)
            for (int e = 0; e < 3; ++e) {
                const int a = ids[t][e], b = ids[t][(e + 1) % 3];
                useList.push_back({edgeKey(std::min(a, b), std::max(a, b)), t, a < b});
            }
        std::stable_sort(useList.begin(), useList.end(),
                         [](const EdgeUse& x, const EdgeUse& y) { return x.edge < y.edge; });
        const EdgeUse* const use = useList.data();
        const size_t useCount = useList.size();
        for (size_t i = 0, j = 0; i < useCount; i = j) {
            for (j = i; j < useCount && use[j].edge == use[i].edge; ++j) {
            }
            if (j - i != 2) return j - i < 2 ? "open edge" : "edge in more than two triangles";
        }
        std::vector<int> flip(ids.size(), -1);
        std::vector<std::vector<std::pair<size_t, bool>>> next(ids.size());
        for (size_t i = 0; i < useCount; i += 2) {
            // Same direction in both: one of the two must be flipped.
            const bool differ = use[i].ascending == use[i + 1].ascending;
            next[use[i].triangle].push_back({use[i + 1].triangle, differ});
            next[use[i + 1].triangle].push_back({use[i].triangle, differ});
        }
        for (size_t start = 0; start < ids.size(); ++start) {
            if (flip[start] >= 0) continue;
            flip[start] = 0;
            std::vector<size_t> stack{start};
            while (!stack.empty()) {
                const size_t t = stack.back();
                stack.pop_back();
                for (const auto& [u, differ] : next[t]) {
                    const int want = flip[t] ^ (differ ? 1 : 0);
                    if (flip[u] < 0) {
                        flip[u] = want;
                        stack.push_back(u);
                    } else if (flip[u] != want) {
                        return "mesh not orientable";
                    }
                }
            }
        }
    }
    if (outward && !(GamutTestSignedVolume(list) > 0.0)) return "mesh not oriented outward";
    // Non-adjacent triangles must not intersect: an edge of one piercing the
    // other. The pairs tested are those of a sweep in order of least
    // lightness (the later one's least lightness at most the earlier one's
    // greatest) whose boxes meet and which share no corner. A grid of cells
    // over the boxes finds them without visiting every other triangle of a
    // lightness band; a mesh with a coordinate that is no finite number, or
    // whose boxes would fill too many cells, is swept pair by pair instead.
    // The test helpers run unoptimised: the loops below read flat arrays.
    const size_t count = list.size();
    std::vector<size_t> order(count);
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t x, size_t y) { return list[x].minLightness < list[y].minLightness; });
    std::vector<size_t> rankOf(count);
    std::vector<double> lightRange(2 * count);  // least and greatest lightness
    // Each triangle's box, lower corner then upper, and its corners' ids.
    std::vector<double> boxData(6 * count);
    std::vector<int> idData(3 * count);
    size_t* const rank = rankOf.data();
    double* const range = lightRange.data();
    double* const box = boxData.data();
    int* const corner = idData.data();
    bool finite = true;
    for (size_t oi = 0; oi < count; ++oi) rank[order[oi]] = oi;
    for (size_t t = 0; t < count; ++t) {
        const qvLabTriangle& triangle = list[t];
        range[2 * t] = triangle.minLightness;
        range[2 * t + 1] = triangle.maxLightness;
        finite = finite && std::isfinite(triangle.minLightness) && std::isfinite(triangle.maxLightness);
        double* const b = box + 6 * t;
        b[0] = b[1] = b[2] = 1e300;
        b[3] = b[4] = b[5] = -1e300;
        for (const qvLabVertex& v : triangle.vertices) {
            const double p[3] = {v.lab.L, v.lab.a, v.lab.b};
            for (int c = 0; c < 3; ++c) {
                b[c] = std::min(b[c], p[c]), b[c + 3] = std::max(b[c + 3], p[c]);
                finite = finite && std::isfinite(p[c]);
            }
        }
        for (int c = 0; c < 3; ++c) corner[3 * t + c] = ids[t][c];
    }
    // Whether triangles i and j, a pair of the sweep or not, are tested and
    // intersect.
    auto intersect = [&](size_t i, size_t j) {
        const size_t x = rank[i] < rank[j] ? i : j, y = x == i ? j : i;
        if (!(range[2 * y] <= range[2 * x + 1])) return false;
        const int *kx = corner + 3 * x, *ky = corner + 3 * y;
        for (int a = 0; a < 3; ++a)
            if (kx[a] == ky[0] || kx[a] == ky[1] || kx[a] == ky[2]) return false;
        const double *bx = box + 6 * x, *by = box + 6 * y;
        for (int c = 0; c < 3; ++c)
            if (bx[c + 3] < by[c] || by[c + 3] < bx[c]) return false;
        const qvLabTriangle &tx = list[x], &ty = list[y];
        for (int e = 0; e < 3; ++e) {
            if (qvSegmentHitsTriangle(ty, tx.vertices[e].lab, tx.vertices[(e + 1) % 3].lab) ||
                qvSegmentHitsTriangle(tx, ty.vertices[e].lab, ty.vertices[(e + 1) % 3].lab))
                return true;
        }
        return false;
    };
    // The grid: cells about twice the mean box size, at most 128 along an
    // axis; each triangle in every cell its box meets. A pair is tested in
    // the first cell (in each axis) that both boxes meet.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300}, mean = 0.0;
    for (size_t t = 0; t < count; ++t) {
        const double* const b = box + 6 * t;
        double size = 0.0;
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], b[c]), hi[c] = std::max(hi[c], b[c + 3]);
            size = std::max(size, b[c + 3] - b[c]);
        }
        mean += size;
    }
    mean = count > 0 ? mean / double(count) : 0.0;
    long long dims[3] = {1, 1, 1};
    double cell[3] = {1.0, 1.0, 1.0};
    for (int c = 0; c < 3 && finite && count > 0; ++c) {
        const double extent = hi[c] - lo[c];
        if (extent > 0.0 && mean > 0.0) dims[c] = (long long)std::clamp(std::ceil(extent / (2.0 * mean)), 1.0, 128.0);
        cell[c] = extent > 0.0 ? extent / double(dims[c]) : 1.0;
    }
    std::vector<long long> cellSpan(6 * count);  // each box's first and last cell along each axis
    long long* const span = cellSpan.data();
    size_t entries = 0;
    for (size_t t = 0; t < count && finite; ++t) {
        const double* const b = box + 6 * t;
        long long cells = 1;
        for (int c = 0; c < 3; ++c) {
            const double top = double(dims[c] - 1);
            const long long first = (long long)std::clamp(std::floor((b[c] - lo[c]) / cell[c]), 0.0, top);
            const long long last = (long long)std::clamp(std::floor((b[c + 3] - lo[c]) / cell[c]), 0.0, top);
            span[6 * t + c] = first, span[6 * t + c + 3] = last;
            cells *= last - first + 1;
        }
        entries += size_t(cells);
    }
    if (!finite || entries > 64 * count + (size_t(1) << 20)) {
        for (size_t oi = 0; oi < count; ++oi) {
            const size_t x = order[oi];
            for (size_t oj = oi + 1; oj < count && range[2 * order[oj]] <= range[2 * x + 1]; ++oj)
                if (intersect(x, order[oj])) return "non-adjacent triangles intersect";
        }
        return "";
    }
    // (cell, triangle) entries sorted by cell, then triangle.
    std::vector<std::pair<long long, size_t>> inCell;
    inCell.reserve(entries);
    for (size_t t = 0; t < count; ++t) {
        const long long* const s = span + 6 * t;
        for (long long i = s[0]; i <= s[3]; ++i)
            for (long long j = s[1]; j <= s[4]; ++j)
                for (long long k = s[2]; k <= s[5]; ++k) inCell.push_back({(i * dims[1] + j) * dims[2] + k, t});
    }
    std::sort(inCell.begin(), inCell.end());
    const std::pair<long long, size_t>* const entry = inCell.data();
    for (size_t begin = 0, end = 0; begin < entries; begin = end) {
        const long long key = entry[begin].first;
        for (end = begin; end < entries && entry[end].first == key; ++end) {
        }
        const long long at[3] = {key / (dims[1] * dims[2]), key / dims[2] % dims[1], key % dims[2]};
        for (size_t u = begin; u < end; ++u)
            for (size_t w = u + 1; w < end; ++w) {
                const size_t i = entry[u].second, j = entry[w].second;
                const long long *si = span + 6 * i, *sj = span + 6 * j;
                bool first = true;
                for (int c = 0; c < 3; ++c) first = first && at[c] == std::max(si[c], sj[c]);
                if (first && intersect(i, j)) return "non-adjacent triangles intersect";
            }
    }
    return "";
}

// Random Lab points in the box of a mesh, widened by margin.
inline std::vector<qvLabTriple> GamutTestPointsAround(const qvLabTriangleList& list, double margin, int count,
                                                      uint32_t seed) {
    qvLabTriple lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    for (const auto& t : list)
        for (const auto& v : t.vertices) {
            lo = {std::min(lo.L, v.lab.L), std::min(lo.a, v.lab.a), std::min(lo.b, v.lab.b)};
            hi = {std::max(hi.L, v.lab.L), std::max(hi.a, v.lab.a), std::max(hi.b, v.lab.b)};
        }
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<qvLabTriple> out;
    for (int i = 0; i < count; ++i)
        out.push_back({lo.L - margin + u(rng) * (hi.L - lo.L + 2 * margin),
                       lo.a - margin + u(rng) * (hi.a - lo.a + 2 * margin),
                       lo.b - margin + u(rng) * (hi.b - lo.b + 2 * margin)});
    return out;
}

// Inside by the parity of crossings of a ray in an irrational direction.
inline bool GamutTestInsideByParity(const qvLabTriangleList& list, const qvLabTriple& p) {
    const qvLabTriple q{p.L + 1000.0 * 0.5773, p.a + 1000.0 * 0.6123, p.b + 1000.0 * 0.5402};
    int crossings = 0;
    for (const qvLabTriangle& t : list)
        if (qvSegmentHitsTriangle(t, p, q)) ++crossings;
    return (crossings & 1) != 0;
}

inline double GamutTestNearest(const qvLabTriangleList& list, const qvLabTriple& p, qvLabTriple& out) {
    double best = 1e300;
    for (const qvLabTriangle& t : list) {
        qvLabTriple x;
        const double d = qvClosestPointOnTriangle(t, p, x);
        if (d < best) best = d, out = x;
    }
    return best;
}

// GamutTestNearest for many points on one list: a tree of the triangles'
// boxes, built once, leaves out the triangles whose box is farther than the
// nearest found so far (with a margin well above the rounding of the
// distances). It returns what GamutTestNearest returns: the least distance,
// and the point on the first triangle in list order to have it (and, when
// asked, that triangle's index).
class GamutTestNearestFinder {
public:
    explicit GamutTestNearestFinder(const qvLabTriangleList& list) : list_(list), order_(list.size()) {
        std::vector<Box> boxes(list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            order_[i] = i;
            for (const qvLabVertex& v : list[i].vertices) boxes[i].Grow(v.lab);
        }
        if (!list.empty()) Build(boxes, 0, list.size());
    }

    double Nearest(const qvLabTriple& p, qvLabTriple& out, size_t* triangle = nullptr) const {
        double best = 1e300;
        size_t first = list_.size();
        if (!nodes_.empty()) Visit(0, p, best, first, out);
        if (triangle != nullptr) *triangle = first;
        return best;
    }

private:
    struct Box {
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        void Grow(const qvLabTriple& p) {
            const double v[3] = {p.L, p.a, p.b};
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
        }
        void Grow(const Box& b) {
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], b.lo[k]), hi[k] = std::max(hi[k], b.hi[k]);
        }
        double SquaredDistance(const qvLabTriple& p) const {
            const double v[3] = {p.L, p.a, p.b};
            double d = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double e = std::max({lo[k] - v[k], 0.0, v[k] - hi[k]});
                d += e * e;
            }
            return d;
        }
    };
    struct Node {
        Box box;
        size_t begin = 0, end = 0, left = 0, right = 0;
    };

    size_t Build(const std::vector<Box>& boxes, size_t begin, size_t end) {
        const size_t index = nodes_.size();
        nodes_.emplace_back();
        Box box;
        for (size_t i = begin; i < end; ++i) box.Grow(boxes[order_[i]]);
        size_t left = 0, right = 0;
        if (end - begin > 4) {
            int axis = 0;
            for (int k = 1; k < 3; ++k)
                if (box.hi[k] - box.lo[k] > box.hi[axis] - box.lo[axis]) axis = k;
            const size_t middle = begin + (end - begin) / 2;
            std::nth_element(order_.begin() + long(begin), order_.begin() + long(middle), order_.begin() + long(end),
                             [&](size_t x, size_t y) {
                                 return boxes[x].lo[axis] + boxes[x].hi[axis] < boxes[y].lo[axis] + boxes[y].hi[axis];
                             });
            left = Build(boxes, begin, middle);
            right = Build(boxes, middle, end);
        }
        Node& node = nodes_[index];
        node.box = box, node.begin = begin, node.end = end, node.left = left, node.right = right;
        return index;
    }

    void Visit(size_t index, const qvLabTriple& p, double& best, size_t& first, qvLabTriple& out) const {
        const Node& node = nodes_[index];
        if (node.box.SquaredDistance(p) > best * (1.0 + 1e-9) + 1e-6) return;
        if (node.left == 0) {
            for (size_t i = node.begin; i < node.end; ++i) {
                qvLabTriple x;
                const double d = qvClosestPointOnTriangle(list_[order_[i]], p, x);
                if (d < best || (d == best && order_[i] < first)) best = d, first = order_[i], out = x;
            }
            return;
        }
        const bool leftFirst = nodes_[node.left].box.SquaredDistance(p) <= nodes_[node.right].box.SquaredDistance(p);
        Visit(leftFirst ? node.left : node.right, p, best, first, out);
        Visit(leftFirst ? node.right : node.left, p, best, first, out);
    }

    const qvLabTriangleList& list_;
    std::vector<size_t> order_;
    std::vector<Node> nodes_;
};
