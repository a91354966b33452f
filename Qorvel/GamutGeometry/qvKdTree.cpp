/*
 * Walks the tree depth first, near side before far side, and tests a node's own point after its
 * children. Callback and walk share one bound, so each accepted point can prune what follows.
 */
#include "GamutGeometry/qvKdTree.h"

namespace {
void KdTreeSearchNode(const qvKdTree& tree, uint32_t i, const float q[3],
                      qvKdTreeCallback& callback, float& bound) {
    // Descend along the near side iteratively where possible, recursing only
    // into the far side, so depth stays the tree's height.
    const qvKdTreeNode& node = tree.nodes[i];
    const uint32_t axis = node.packed & 3u;
    if (axis < 3) {
        const float s = node.split;
        const float d = q[axis] - s;
        const float d2 = d * d;
        const bool hasLow = (node.packed & 4u) != 0 && i + 1 < tree.count;
        const uint32_t high = node.packed >> 3;
        // A child must have a higher index than its parent, so the recursion ends even on a
        // malformed link.
        const bool hasHigh = high < tree.count && high > i;
        if (s >= q[axis]) {
            if (hasLow) KdTreeSearchNode(tree, i + 1, q, callback, bound);
            // No point beyond the split is closer than d2, and the near side may already have
            // shrunk the bound: at distance 3 from the split, d2 = 9 skips this side once the
            // bound is 4.
            if (bound > d2 && hasHigh) KdTreeSearchNode(tree, high, q, callback, bound);
        } else {
            if (hasHigh) KdTreeSearchNode(tree, high, q, callback, bound);
            if (bound > d2 && hasLow) KdTreeSearchNode(tree, i + 1, q, callback, bound);
        }
    }
    const qvKdTreePoint& p = tree.points[i];
    const float dx = q[0] - p.x, dy = q[1] - p.y, dz = q[2] - p.z;
    const float dist = (dx * dx + dy * dy) + dz * dz;
    if (bound > dist) callback.Visit(p, &dist, &bound);
}
}  // namespace

void SearchKdTree(const qvKdTree& tree, const float query[3], qvKdTreeCallback& callback,
                  float& bound) {
    if (tree.count == 0 || tree.nodes == nullptr || tree.points == nullptr) return;
    KdTreeSearchNode(tree, 0, query, callback, bound);
}
