/*
 * Fills a polygon with points, triangulates them and optionally evens them out. TriangulatePolygon
 * gathers outline samples and table points, then alternates between BuildNeighbourLists,
 * RelaxPoints and a new diagram. Triangles and neighbour lists hold indices into points, so any
 * change to points calls for a new diagram before those indices are used again. RelaxPoints drops
 * the outline samples, and its caller appends them again after every pass.
 */
#include "GamutGeometry/qvPolygonTriangulation.h"

#include <algorithm>
#include <cmath>

#include "GamutGeometry/VoronoiDiagram.h"

namespace {

// Outline samples at the sampling distance: every edge's samples but its last.
void PolygonOutlineSamples(const qvPlanarPolygon& polygon, double d,
                           std::vector<qvPlanePoint>& outline) {
    std::vector<qvPlanePoint> edge;
    for (uint32_t k = 0; k < polygon.vertices.size(); ++k) {
        polygon.SampleEdge(k, edge, d);
        // The last sample of an edge is the first of the next, so leaving it out avoids duplicate
        // sites. SampleEdge yields at least two points, so end() - 1 is valid.
        outline.insert(outline.end(), edge.begin(), edge.end() - 1);
    }
}

void PolygonDelaunay(VoronoiDiagram& diagram, const std::vector<qvPlanePoint>& points,
                     const qvPlanarPolygon& polygon) {
    diagram.Generate(points, polygon.minX - 0.125, polygon.maxX + 0.125, polygon.minY - 0.125,
                     polygon.maxY + 0.125, 0.001);
}

}  // namespace

void TriangulatePolygon(const qvPlanarPolygon& polygon, const qvPolygonSampling* sampling,
                        std::vector<qvPlanePoint>& points, qvSiteTriangles& triangles,
                        int32_t iterations) {
    const double d = sampling->distance;
    std::vector<qvPlanePoint> outline;
    PolygonOutlineSamples(polygon, d, outline);
    points.insert(points.end(), outline.begin(), outline.end());

    // Interior points from the table, scaled to the density of d.
    const double inverse = 1.0 / (d * d);
    // Infinity, NaN and values too large for uint32_t are caught before the cast, whose result
    // would otherwise be undefined.
    uint32_t count = inverse >= 4294967296.0 || !(inverse == inverse) ? 4294967295u
                                                                        : static_cast<uint32_t>(inverse);
    if (count >= qvBlueNoiseTableSize + 1) count = qvBlueNoiseTableSize;
    count = std::max<uint32_t>(count, 4);
    // Stretches the square filled by the first count table points to the unit square. For d =
    // 0.125, count = 64 and f = sqrt(2415 / 64), about 6.14, while those points reach up to
    // sqrt(64 / 2415), about 0.163.
    const double f = std::max(1.0, std::sqrt(double(qvBlueNoiseTableSize) / double(count)));
    for (uint32_t k = 0; k < count; ++k) {
        const qvPlanePoint candidate{f * qvBlueNoiseTable[k][0], f * qvBlueNoiseTable[k][1], -1};
        // Contains goes first: it is false for a polygon of fewer than two vertices, for which
        // DistanceToBoundary throws. The 0.4 * d gap keeps table points from crowding the outline
        // samples.
        if (polygon.Contains(candidate, 0) && polygon.DistanceToBoundary(candidate) > 0.4 * d)
            points.push_back(candidate);
    }

    VoronoiDiagram diagram;
    diagram.collectTriangles = true;
    diagram.collectEdges = false;
    PolygonDelaunay(diagram, points, polygon);
    if (iterations != 0) {
        const int32_t passes = iterations < 0 ? -iterations : iterations;
        const bool converge = iterations < 0;
        bool more = true;
        double firstMove = 1.0;
        // The lists are emptied for each pass but keep their room, sparing
        // the allocations of growing them again.
        qvNeighbourLists neighbours;
        for (int32_t pass = 0; pass < passes && more; ++pass) {
            // BuildNeighbourLists adds to what the lists already hold, so neighbours from the
            // previous pass would survive without this.
            for (std::vector<uint32_t>& list : neighbours) list.clear();
            BuildNeighbourLists(static_cast<uint32_t>(points.size()), diagram.triangles, neighbours);
            const double move = RelaxPoints(polygon, neighbours, points);
            if (pass == 0) {
                // A first move of zero is replaced by 1 to keep the ratio below defined, and it
                // ends the loop whatever the sign of iterations.
                firstMove = move != 0.0 ? move : 1.0;
                if (move == 0.0) more = false;
            }
            // Later moves are measured against the first: after a first move of 0.05, a move under
            // 0.001 stops the loop. The flag is only read at the next pass, so the diagram is
            // still rebuilt for the points just moved.
            if (converge && (move / firstMove < 0.02 || move < 6e-5)) more = false;
            points.insert(points.end(), outline.begin(), outline.end());
            diagram.Reset(false);
            PolygonDelaunay(diagram, points, polygon);
        }
    }
    triangles = diagram.triangles;
}

double RelaxPoints(const qvPlanarPolygon& polygon, const qvNeighbourLists& neighbours,
                   std::vector<qvPlanePoint>& points) {
    // Results go to a separate list because the neighbour indices refer to the old positions,
    // which must stay in place until every point has been handled.
    std::vector<qvPlanePoint> relaxed;
    relaxed.reserve(points.size());
    double largest = 0.0;
    qvPlanePoint centroid;
    for (uint32_t i = 0; i < points.size(); ++i) {
        const qvPlanePoint& p = points[i];
        if (!polygon.Contains(p, 0) || !(polygon.DistanceToBoundary(p) > 0.001)) continue;
        static const std::vector<uint32_t> kNone;
        if (!ComputeCellCentroid(points, i, i < neighbours.size() ? neighbours[i] : kNone, centroid))
            continue;
        // ComputeCellCentroid sets only x and y, so the id is set here.
        centroid.id = -1;
        const double dx = centroid.x - p.x, dy = centroid.y - p.y;
        // Squared lengths are compared and the root is taken once, at the end.
        largest = std::max(largest, dx * dx + dy * dy);
        relaxed.push_back(centroid);
    }
    points.swap(relaxed);
    return std::sqrt(largest);
}

bool ComputeCellCentroid(const std::vector<qvPlanePoint>& points, uint32_t i,
                         const std::vector<uint32_t>& neighbours, qvPlanePoint& centroid) {
    centroid.x = 0.0;
    centroid.y = 0.0;
    const size_t m = neighbours.size();
    if (m == 0) return true;
    const qvPlanePoint& a = points[i];
    // By descending angle around the site (a stable insertion sort of the key).
    std::vector<std::pair<double, uint32_t>> order;
    order.reserve(m);
    for (uint32_t n : neighbours) {
        if (n >= points.size()) return false;
        // Subtracting the angle from a full turn makes ascending keys mean descending angles, so
        // neighbours next to each other in order are next to each other around the site.
        const double key = 6.28318530717959 - std::atan2(points[n].y - a.y, points[n].x - a.x);
        size_t j = order.size();
        order.emplace_back(key, n);
        while (j > 0 && order[j - 1].first > key) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = {key, n};
    }
    double sx = 0.0, sy = 0.0;
    for (size_t k = 0; k < m; ++k) {
        const qvPlanePoint& p = points[order[k].second];
        const qvPlanePoint& q = points[order[(k + 1) % m].second];
        // D is zero when the site and both neighbours lie on one line, which has no circumcentre.
        // A single neighbour is paired with itself and ends here too.
        const double D = 2.0 * ((q.y - p.y) * (p.x - a.x) - (q.x - p.x) * (p.y - a.y));
        if (D == 0.0) return false;
        // rp is |p|^2 - |a|^2 and rq the same for q; the circumcentre c solves 2c.(p - a) = rp and
        // 2c.(q - a) = rq. For a = (0, 0), p = (2, 0), q = (0, 2): D = 8, rp = rq = 4, and the
        // centre is (1, 1).
        const double rp = (a.x + p.x) * (p.x - a.x) + (a.y + p.y) * (p.y - a.y);
        const double rq = (a.x + q.x) * (q.x - a.x) + (a.y + q.y) * (q.y - a.y);
        sx += ((q.y - a.y) * rp - rq * (p.y - a.y)) / D;
        sy += ((p.x - a.x) * rq - rp * (q.x - a.x)) / D;
    }
    centroid.x = sx / double(m);
    centroid.y = sy / double(m);
    return true;
}

void BuildNeighbourLists(uint32_t count, const qvSiteTriangles& triangles,
                         qvNeighbourLists& lists) {
    lists.resize(count);
    const size_t sites = lists.size();
    // Each list is given its room at once (two entries for every triangle of
    // its site, at most), so that it grows in place.
    std::vector<uint32_t> room(sites, 0);
    for (const auto& t : triangles) {
        for (const uint32_t site : t) {
            if (site < sites) room[site] += 2;
        }
    }
    for (size_t site = 0; site < sites; ++site) lists[site].reserve(lists[site].size() + room[site]);
    auto add = [&](uint32_t site, uint32_t neighbour) {
        // Only the owner of a list is range-checked. A neighbour number beyond the points can
        // still be stored, and ComputeCellCentroid then returns false for it.
        if (site >= sites) return;
        std::vector<uint32_t>& list = lists[site];
        const uint32_t* held = list.data();
        const size_t size = list.size();
        // Two triangles sharing an edge report the same neighbour twice. Triangles {0, 1, 2} and
        // {0, 2, 3} reserve four entries for site 0 but leave it 1, 2, 3.
        for (size_t k = 0; k < size; ++k) {
            if (held[k] == neighbour) return;
        }
        list.push_back(neighbour);
    };
    for (const auto& t : triangles) {
        add(t[0], t[1]);
        add(t[0], t[2]);
        add(t[1], t[0]);
        add(t[1], t[2]);
        add(t[2], t[0]);
        add(t[2], t[1]);
    }
}
