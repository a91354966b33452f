/*
 * Tests points against a planar polygon, measures distances to its outline and spaces points along
 * its edges. Edges are implicit: each vertex joins the next and the last joins the first.
 * AddVertex is the only method here that changes the polygon, growing the box together with the
 * list, so a vertex pushed straight into vertices would leave the box behind.
 */
#include "GamutGeometry/qvPlanarPolygon.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

void qvPlanarPolygon::AddVertex(const qvPlanePoint& vertex) {
    vertices.push_back(vertex);
    if (vertices.size() == 1) {
        // The box starts at the first vertex, not at the origin.
        minX = maxX = vertex.x;
        minY = maxY = vertex.y;
        return;
    }
    minX = std::min(minX, vertex.x);
    maxX = std::max(maxX, vertex.x);
    minY = std::min(minY, vertex.y);
    maxY = std::max(maxY, vertex.y);
}

bool qvPlanarPolygon::Contains(const qvPlanePoint& point, uint32_t mode) const {
    if (mode == 1)
        return point.x >= minX && point.x <= maxX && point.y >= minY && point.y <= maxY;
    if (mode != 0) return true;
    bool found = false;
    const size_t n = vertices.size();
    // j trails i by one and starts at the last vertex, so the closing edge is tested too. With no
    // vertices n - 1 wraps, but the loop body never runs.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const qvPlanePoint& vi = vertices[i];
        const qvPlanePoint& vj = vertices[j];
        // Each edge owns its lower end but not its upper one, so a vertex shared by two edges is
        // not counted twice. A horizontal edge never passes, which keeps the division below away
        // from zero.
        if ((vi.y <= point.y && point.y < vj.y) || (vj.y <= point.y && point.y < vi.y)) {
            const double x = (point.y - vi.y) * (vj.x - vi.x) / (vj.y - vi.y) + vi.x;
            if (x > point.x) found = !found;
        }
    }
    return found;
}

double qvPlanarPolygon::DistanceToSegment(const qvPlanePoint& a, const qvPlanePoint& b,
                                          const qvPlanePoint& p) {
    double nx = 0.0, ny = 0.0;
    // Vertical and horizontal edges are handled apart because the slope or its inverse would
    // divide by zero. Two equal ends land here as well and give the distance to that point.
    if (a.x == b.x) {
        nx = a.x;
        ny = std::clamp(p.y, std::min(a.y, b.y), std::max(a.y, b.y));
    } else if (a.y == b.y) {
        nx = std::clamp(p.x, std::min(a.x, b.x), std::max(a.x, b.x));
        ny = a.y;
    } else {
        const double m = (b.y - a.y) / (b.x - a.x);
        const double c = a.y - a.x * m;
        const double mp = -1.0 / m;
        // The edge's line meets its perpendicular through p here. For a = (0, 0), b = (2, 2), p =
        // (0, 2): m = 1, c = 0, mp = -1, so x0 = 2 / 2 = 1.
        const double x0 = (p.y - mp * p.x - c) / (m - mp);
        const double y0 = m * x0 + c;
        const qvPlanePoint& hi = a.x > b.x ? a : b;
        const qvPlanePoint& lo = a.x > b.x ? b : a;
        if (x0 > hi.x) {
            nx = hi.x;
            ny = hi.y;
        } else if (x0 < lo.x) {
            nx = lo.x;
            ny = lo.y;
        } else {
            nx = x0;
            ny = y0;
        }
    }
    return std::sqrt((p.y - ny) * (p.y - ny) + (p.x - nx) * (p.x - nx));
}

double qvPlanarPolygon::DistanceToBoundary(const qvPlanePoint& point) const {
    const size_t n = vertices.size();
    if (n < 2)
        throw qvArgumentOutOfRangeException("A polygon boundary needs at least two vertices",
                                            QV_HERE);
    double best = DistanceToSegment(vertices[n - 1], vertices[0], point);
    for (size_t i = 0; i + 1 < n; ++i)
        best = std::min(best, DistanceToSegment(vertices[i], vertices[i + 1], point));
    return best;
}

void qvPlanarPolygon::SampleEdge(uint32_t edge, std::vector<qvPlanePoint>& output,
                                 double spacing) const {
    const size_t n = vertices.size();
    if (edge >= n)
        throw qvArgumentOutOfRangeException("Polygon edge index is beyond the last vertex",
                                            QV_HERE);
    const qvPlanePoint& a = vertices[edge];
    const qvPlanePoint& b = vertices[(edge + 1) % n];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double count = std::floor(std::sqrt(dx * dx + dy * dy) / spacing + 0.5) + 1.0;
    // The negated comparisons also reject NaN, and they run before count is converted to an
    // integer.
    if (!(spacing > 0.0) || !(count < 1e7))
        throw qvArgumentOutOfRangeException(
            "Polygon edge spacing must be positive and give fewer than 1e7 points", QV_HERE);
    // Two points at least, so m - 1 is never zero. Length 1 at spacing 0.3 gives floor(3.83) + 1 =
    // 4 points, 1/3 apart.
    const size_t m = std::max<size_t>(size_t(count), 2);
    output.clear();
    for (size_t s = 0; s < m; ++s) {
        const double f = double(s) / double(m - 1);
        output.push_back({a.x + dx * f, a.y + dy * f, -1});
    }
}
