#include "GamutGeometry/qvHeightFieldMesh.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "GamutGeometry/qvQuadricModel.h"
#include "System/qvThread.h"

namespace {
constexpr double kHeightFieldMinArea = 0.05;
constexpr double kHeightFieldMaxGradient = 65535.0;
constexpr size_t kHeightFieldReserve = 30000;
// Face indices from which the two maps are drawn on two threads.
constexpr size_t kHeightFieldThreadFrom = 30000;
}  // namespace

qvRasterizationContext::qvRasterizationContext(uint32_t widthIn, uint32_t heightIn, uint16_t emptyValueIn)
    : emptyValue(emptyValueIn) {
    if (widthIn == 0 || heightIn == 0) return;
    width = widthIn;
    height = heightIn;
    heights.assign(size_t(width) * height, emptyValue);
}

bool qvRasterizationContext::RasterizeTriangle(const qvTriangle3& triangle, uint32_t mode) {
    if (heights.empty()) return false;
    qvPoint3 v[3] = {triangle.p[0], triangle.p[1], triangle.p[2]};
    for (const qvPoint3& p : v)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return true;
    std::sort(v, v + 3, [](const qvPoint3& a, const qvPoint3& b) { return a.y < b.y; });
    const double e1x = v[1].x - v[0].x, e1y = v[1].y - v[0].y, e1z = v[1].z - v[0].z;
    const double e2x = v[2].x - v[0].x, e2y = v[2].y - v[0].y, e2z = v[2].z - v[0].z;
    const double area2 = e1x * e2y - e2x * e1y;
    if (!(std::fabs(area2) >= kHeightFieldMinArea)) return true;
    double dzdx = (e1z * e2y - e2z * e1y) / area2, dzdy = (e2z * e1x - e1z * e2x) / area2;
    if (!(std::fabs(dzdx) <= kHeightFieldMaxGradient)) dzdx = dzdy = 0.0;
    // Rows whose centre lies in [top, bottom), clipped to the raster.
    const double rowFirst = std::max(0.0, std::ceil(v[0].y - 0.5));
    const double rowEnd = std::min(double(height), std::ceil(v[2].y - 0.5));
    const double maxValue = double(emptyValue) - 1.0;
    for (double r = rowFirst; r < rowEnd; r += 1.0) {
        const double cy = r + 0.5;
        // The long edge v0-v2 and the short edge of the part holding cy.
        const double xl = v[0].x + (v[2].x - v[0].x) * (cy - v[0].y) / (v[2].y - v[0].y);
        double xs;
        if (cy < v[1].y)
            xs = v[0].x + (v[1].x - v[0].x) * (cy - v[0].y) / (v[1].y - v[0].y);
        else
            xs = v[1].x + (v[2].x - v[1].x) * (cy - v[1].y) / (v[2].y - v[1].y);
        const double left = std::min(xl, xs), right = std::max(xl, xs);
        const double colFirst = std::max(0.0, std::ceil(left - 0.5));
        const double colEnd = std::min(double(width), std::ceil(right - 0.5));
        const size_t row = size_t(r) * width;
        for (double c = colFirst; c < colEnd; c += 1.0) {
            const double z = v[0].z + dzdx * (c + 0.5 - v[0].x) + dzdy * (cy - v[0].y);
            // Rounded to the nearest step, kept within the stored range.
            const double fixed = std::min(std::floor(z * 2048.0 + 1024.0), double(INT_MAX));
            const double rounded = std::floor(fixed / 2048.0);
            const uint16_t value = uint16_t(std::clamp(std::isnan(rounded) ? 0.0 : rounded, 0.0, maxValue));
            uint16_t& cell = heights[row + size_t(c)];
            if (cell == emptyValue || (mode == 0 ? value > cell : value < cell)) cell = value;
        }
    }
    return true;
}

namespace {
// A corner of the raster at one of its two heights.
struct HeightFieldCorner {
    uint32_t row;
    uint32_t column;
    uint16_t height;
};

// The triangles of one map, cell by cell, row by row, columns left to right:
// emit(a, b, c) for each, wound counter-clockwise seen from +L* on the top
// map and the other way on the bottom map.
template <class Emit>
void HeightFieldTriangulate(const qvRasterizationContext& map, uint32_t half, bool top, Emit&& emit) {
    const uint32_t n = std::min(map.width, map.height);
    if (n < 2) return;
    auto add = [&](const HeightFieldCorner& a, const HeightFieldCorner& b, const HeightFieldCorner& c) {
        if (top)
            emit(a, b, c);
        else
            emit(c, b, a);
    };
    for (uint32_t i = 0; i + 1 < n; ++i)
        for (uint32_t j = 0; j + 1 < n; ++j) {
            const uint16_t h00 = map.At(i, j), h01 = map.At(i, j + 1), h10 = map.At(i + 1, j),
                           h11 = map.At(i + 1, j + 1);
            const bool v00 = h00 != map.emptyValue, v01 = h01 != map.emptyValue, v10 = h10 != map.emptyValue,
                       v11 = h11 != map.emptyValue;
            const int count = v00 + v01 + v10 + v11;
            if (count < 3) continue;
            const HeightFieldCorner c00{i, j, h00}, c01{i, j + 1, h01}, c10{i + 1, j, h10}, c11{i + 1, j + 1, h11};
            if (count == 4) {
                if ((j < half) == (i < half)) {
                    add(c01, c11, c00);
                    add(c11, c10, c00);
                } else {
                    add(c01, c10, c00);
                    add(c01, c11, c10);
                }
            } else if (!v11) {
                add(c01, c10, c00);
            } else if (!v10) {
                add(c01, c11, c00);
            } else if (!v01) {
                add(c11, c10, c00);
            } else {
                add(c01, c11, c10);
            }
        }
}

// A wall quad split as its heights ask: p0, p1 the top points, p2, p3 the
// bottom points below them; an edge whose two heights agree has no wall.
template <class Emit>
void HeightFieldAddWallQuad(const HeightFieldCorner& p0, const HeightFieldCorner& p1, const HeightFieldCorner& p2,
                            const HeightFieldCorner& p3, Emit&& emit) {
    if (p0.height == p2.height) {
        if (p1.height != p3.height) emit(p0, p1, p3);
    } else if (p1.height == p3.height) {
        emit(p0, p1, p2);
    } else {
        emit(p0, p1, p2);
        emit(p1, p3, p2);
    }
}

template <class Emit>
void HeightFieldWalls(const qvRasterizationContext& top, const qvRasterizationContext& bottom, Emit&& emit) {
    const uint32_t n = std::min(std::min(top.width, top.height), std::min(bottom.width, bottom.height));
    if (n < 2) return;
    // A wall between corners (ra, ca) and (rb, cb) facing (fa, fb) in (a*, b*).
    auto wall = [&](uint32_t ra, uint32_t ca, uint32_t rb, uint32_t cb, double fa, double fb) {
        if (bottom.At(ra, ca) == bottom.emptyValue || bottom.At(rb, cb) == bottom.emptyValue) return;
        // The normal of (A_top, B_top, A_bottom) is B - A turned a quarter
        // counter-clockwise; swap the ends when it faces away.
        const double da = double(cb) - double(ca), db = double(rb) - double(ra);
        if (-db * fa + da * fb < 0) {
            std::swap(ra, rb);
            std::swap(ca, cb);
        }
        HeightFieldAddWallQuad(HeightFieldCorner{ra, ca, top.At(ra, ca)}, HeightFieldCorner{rb, cb, top.At(rb, cb)},
                               HeightFieldCorner{ra, ca, bottom.At(ra, ca)},
                               HeightFieldCorner{rb, cb, bottom.At(rb, cb)}, emit);
    };
    for (uint32_t i = 0; i + 1 < n; ++i)
        for (uint32_t j = 0; j + 1 < n; ++j) {
            const bool v00 = top.At(i, j) != top.emptyValue, v01 = top.At(i, j + 1) != top.emptyValue,
                       v10 = top.At(i + 1, j) != top.emptyValue, v11 = top.At(i + 1, j + 1) != top.emptyValue;
            const int mask = v00 | v01 << 1 | v10 << 2 | v11 << 3;
            switch (mask) {
            case 0b0011: wall(i, j, i, j + 1, 0, 1); break;           // c00 c01: +b*
            case 0b0101: wall(i, j, i + 1, j, 1, 0); break;           // c00 c10: +a*
            case 0b1010: wall(i, j + 1, i + 1, j + 1, -1, 0); break;  // c01 c11: -a*
            case 0b1100: wall(i + 1, j, i + 1, j + 1, 0, -1); break;  // c10 c11: -b*
            case 0b0111: wall(i, j + 1, i + 1, j, 1, 1); break;       // c11 missing
            case 0b1011: wall(i, j, i + 1, j + 1, -1, 1); break;      // c10 missing
            case 0b1101: wall(i, j, i + 1, j + 1, 1, -1); break;      // c01 missing
            case 0b1110: wall(i, j + 1, i + 1, j, -1, -1); break;     // c00 missing
            default: break;
            }
        }
}

// The top and the bottom map of the surface, rasterised in raster space.
void HeightFieldRasterize(const qvLabTriangleList& triangles, const CoordConverter& converter,
                          qvRasterizationContext& top, qvRasterizationContext& bottom) {
    std::vector<qvTriangle3> field;
    field.reserve(triangles.size());
    for (const qvLabTriangle& t : triangles) {
        qvTriangle3 f;
        for (int k = 0; k < 3; ++k) f.p[k] = {t.vertices[k].lab.a, t.vertices[k].lab.b, t.vertices[k].lab.L};
        field.push_back(f);
    }
    std::vector<qvPoint3> vertices;
    std::vector<uint32_t> faces;
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    qvQuadricModel::IndexTriangles(field, vertices, faces, edges);
    for (qvPoint3& v : vertices)
        v = {(v.x + converter.offset) * converter.scale, (v.y + converter.offset) * converter.scale,
             v.z * converter.heightScale};
    // The two maps read the same triangles and write apart: where there is
    // a second processor the bottom one is drawn on a thread meanwhile.
    auto draw = [&](int pass) {
        for (size_t f = 0; f + 2 < faces.size(); f += 3) {
            const qvTriangle3 t{{vertices[faces[f]], vertices[faces[f + 1]], vertices[faces[f + 2]]}};
            (pass == 0 ? top : bottom).RasterizeTriangle(t, uint32_t(pass));
        }
    };
    if (faces.size() < kHeightFieldThreadFrom || qvGetProcessorCount() < 2) {
        draw(0);
        draw(1);
        return;
    }
    qvRunBeside([&draw]() { draw(1); }, [&draw]() { draw(0); });
}
}  // namespace

void TriangulateHeightField(const qvRasterizationContext& map, std::vector<qvHeightFieldPolygon>& polygons,
                            const CoordConverter& converter, bool top) {
    HeightFieldTriangulate(map, converter.gridSize / 2, top,
                           [&](const HeightFieldCorner& a, const HeightFieldCorner& b, const HeightFieldCorner& c) {
                               polygons.push_back({converter.CornerPoint(a.row, a.column, a.height),
                                                   converter.CornerPoint(b.row, b.column, b.height),
                                                   converter.CornerPoint(c.row, c.column, c.height)});
                           });
}

void BuildHeightFieldWalls(const qvRasterizationContext& top, const qvRasterizationContext& bottom,
                           std::vector<qvHeightFieldPolygon>& polygons, const CoordConverter& converter) {
    HeightFieldWalls(top, bottom, [&](const HeightFieldCorner& a, const HeightFieldCorner& b, const HeightFieldCorner& c) {
        polygons.push_back({converter.CornerPoint(a.row, a.column, a.height),
                            converter.CornerPoint(b.row, b.column, b.height),
                            converter.CornerPoint(c.row, c.column, c.height)});
    });
}

void BuildHeightFieldMesh(const qvLabTriangleList& triangles, std::vector<qvTriangle3>& out) {
    const CoordConverter converter;
    qvRasterizationContext top(converter.gridSize, converter.gridSize, 65535);
    qvRasterizationContext bottom(converter.gridSize, converter.gridSize, 65535);
    HeightFieldRasterize(triangles, converter, top, bottom);
    // Room for every polygon up front: each covered corner starts at most
    // two top and two bottom triangles and two wall triangles.
    const size_t covered = size_t(std::count_if(top.heights.begin(), top.heights.end(),
                                                [&](uint16_t h) { return h != top.emptyValue; }));
    std::vector<qvHeightFieldPolygon> polygons;
    polygons.reserve(std::max(kHeightFieldReserve, 6 * covered));
    TriangulateHeightField(top, polygons, converter, true);
    TriangulateHeightField(bottom, polygons, converter, false);
    BuildHeightFieldWalls(top, bottom, polygons, converter);
    out.reserve(out.size() + polygons.size());
    for (const qvHeightFieldPolygon& p : polygons) out.push_back({{p[0], p[1], p[2]}});
}

void BuildHeightFieldMeshIndexed(const qvLabTriangleList& triangles, std::vector<qvPoint3>& vertices,
                                 std::vector<uint32_t>& indices, std::vector<std::pair<uint32_t, uint32_t>>& edgeList) {
    vertices.clear();
    indices.clear();
    edgeList.clear();
    const CoordConverter converter;
    const uint32_t n = converter.gridSize;
    qvRasterizationContext top(n, n, 65535);
    qvRasterizationContext bottom(n, n, 65535);
    HeightFieldRasterize(triangles, converter, top, bottom);
    // Points of different corners differ in a* or b*, and the two points of
    // one corner are one when its heights agree: a vertex is a corner and a
    // height, numbered when first met in the order the triangles come.
    std::vector<uint32_t> vertexOf(2 * size_t(n) * n, UINT32_MAX);
    const size_t covered = size_t(std::count_if(top.heights.begin(), top.heights.end(),
                                                [&](uint16_t h) { return h != top.emptyValue; }));
    qvMeshEdgeLister lister(edgeList);
    vertices.reserve(2 * covered);
    indices.reserve(18 * covered);
    lister.Reserve(2 * covered, 9 * covered);
    auto vertexId = [&](const HeightFieldCorner& c) {
        const size_t cell = size_t(c.row) * n + c.column;
        uint32_t& id = vertexOf[2 * cell + (c.height == top.heights[cell] ? 0 : 1)];
        if (id == UINT32_MAX) {
            id = uint32_t(vertices.size());
            vertices.push_back(converter.CornerPoint(c.row, c.column, c.height));
            lister.AddVertex();
        }
        return id;
    };
    auto emit = [&](const HeightFieldCorner& a, const HeightFieldCorner& b, const HeightFieldCorner& c) {
        const uint32_t k[3] = {vertexId(a), vertexId(b), vertexId(c)};
        indices.insert(indices.end(), k, k + 3);
        lister.AddFace(k);
    };
    HeightFieldTriangulate(top, n / 2, true, emit);
    HeightFieldTriangulate(bottom, n / 2, false, emit);
    HeightFieldWalls(top, bottom, emit);
}
