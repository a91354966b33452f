/*
 * Builds a kd-tree over an item source's Lab values and finds the item nearest to a query within a
 * fixed radius. The constructor copies the values in single precision with the item number as
 * payload. Find runs the tree walk with a local callback, then asks the source for the winner by
 * number, so the source must keep its items unchanged.
 */
#include "GamutGeometry/qvKdClosestPointFinder.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

namespace {

// Appends the subtree of items[begin, end) in walk order: the median on the
// axis of largest spread at the node, the lower part next, the upper after.
void KdFinderBuild(const std::vector<qvKdTreePoint>& items, std::vector<uint32_t>& order, uint32_t begin,
                   uint32_t end, std::vector<qvKdTreeNode>& nodes, std::vector<qvKdTreePoint>& points) {
    const uint32_t index = uint32_t(nodes.size());
    nodes.emplace_back();
    points.emplace_back();
    if (end - begin == 1) {
        nodes[index].packed = 3u | (0xFFFFFFF8u);  // no split, no children
        points[index] = items[order[begin]];
        return;
    }
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (uint32_t i = begin; i < end; ++i) {
        const qvKdTreePoint& p = items[order[i]];
        const float v[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
    }
    uint32_t axis = 0;
    for (uint32_t a = 1; a < 3; ++a)
        if (hi[a] - lo[a] > hi[axis] - lo[axis]) axis = a;
    const auto coordinate = [&](uint32_t item) {
        const qvKdTreePoint& p = items[item];
        return axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
    };
    // Four items give middle = begin + 2: two go low, one goes high, and the high child lands at
    // index + 3. A pair has only a low child.
    const uint32_t middle = begin + (end - begin) / 2;
    // This partitions without sorting; items equal to the split may fall on either side.
    std::nth_element(order.begin() + begin, order.begin() + middle, order.begin() + end,
                     [&](uint32_t x, uint32_t y) { return coordinate(x) < coordinate(y); });
    points[index] = items[order[middle]];
    nodes[index].split = coordinate(order[middle]);
    uint32_t packed = axis;
    if (middle > begin) {
        packed |= 4u;
        KdFinderBuild(items, order, begin, middle, nodes, points);
    }
    // Known only now, because the low subtree has just taken the slots after this node; 0x1FFFFFFF
    // marks no high child.
    const uint32_t high = middle + 1 < end ? uint32_t(nodes.size()) : 0x1FFFFFFFu;
    if (middle + 1 < end) KdFinderBuild(items, order, middle + 1, end, nodes, points);
    nodes[index].packed = packed | (high << 3);
}

}  // namespace

qvKdClosestPointFinder::~qvKdClosestPointFinder() = default;

void qvKdClosestPointFinder::Visit(const qvKdTreePoint& p, const float* distance, float* bound) {
    // The first report is kept whatever its distance; later ones must be strictly closer, so a tie
    // keeps the earlier point.
    if (found && !(double(*distance) < squaredDistance)) return;
    found = true;
    point = p;
    squaredDistance = double(*distance);
    *bound = *distance;
}

// The old point and distance may stay: with found false, the next Visit overwrites both.
void qvKdClosestPointFinder::Reset() { found = false; }

void qvKdPairListSource::GetItem(uint32_t item, qvDeviceCoord& device, qvLabTriple& lab) const {
    if (item >= items.size()) throw qvArgumentOutOfRangeException("No such stored item", QV_HERE);
    device = items[item].first;
    lab = items[item].second;
}

FindNearestStoredPoint::FindNearestStoredPoint(const qvCountedPointer<qvKdItemSource>& source, double radiusIn)
    : radius(radiusIn), itemSource(source) {
    if (source.IsEmpty()) throw qvArgumentNullException("No item source given", QV_HERE);
    const uint32_t n = source->GetCount();
    // Node indices must fit the 29 bits above the flags and stay below 0x1FFFFFFF, the mark for no
    // child.
    if (n >= (1u << 29) - 1) throw qvArgumentOutOfRangeException("Too many items for the kd-tree", QV_HERE);
    std::vector<qvKdTreePoint> items(n);
    qvDeviceCoord device;
    for (uint32_t i = 0; i < n; ++i) {
        qvLabTriple lab;
        source->GetItem(i, device, lab);
        // A NaN would break the strict ordering std::nth_element relies on.
        if (!std::isfinite(lab.L) || !std::isfinite(lab.a) || !std::isfinite(lab.b))
            throw qvArgumentInvalidException("A stored Lab value is not finite", QV_HERE);
        items[i] = qvKdTreePoint{float(lab.L), float(lab.a), float(lab.b), i};
    }
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
    nodes.reserve(n);
    points.reserve(n);
    if (n > 0) KdFinderBuild(items, order, 0, n, nodes, points);
}

bool FindNearestStoredPoint::Find(const qvLabTriple& query, qvDeviceCoord& device, qvLabTriple& lab,
                                  double& squaredDistance) const {
    if (nodes.empty()) return false;
    const float q[3] = {float(query.L), float(query.a), float(query.b)};
    // The walk accepts only distances below this, so with radius 5 a point at squared distance
    // exactly 25 is not found.
    float bound = float(radius * radius);
    qvKdClosestPointFinder finder;
    const qvKdTree tree{nodes.data(), points.data(), uint32_t(nodes.size())};
    SearchKdTree(tree, q, finder, bound);
    if (!finder.found) return false;
    itemSource->GetItem(finder.point.payload, device, lab);
    // Recomputed in double from the source's values, not the tree's rounded copies.
    squaredDistance = (lab.L - query.L) * (lab.L - query.L) + (lab.a - query.a) * (lab.a - query.a) +
                      (lab.b - query.b) * (lab.b - query.b);
    return true;
}
