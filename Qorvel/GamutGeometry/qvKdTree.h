// Nearest-point walk over a kd-tree of single-precision points. The tree is
// laid out in one node array, every low child right after its parent; every
// node carries one point. The walk hands each point closer than the bound to
// a callback, which may shrink the bound.
#pragma once

#include <cstdint>

struct qvKdTreeNode {
    float split = 0.0f;
    // Bits 0-1: split axis (3: no split); bit 2: the low child exists and is
    // the next node; bits 3-31: the high child's index (>= node count: none).
    uint32_t packed = 3;
};

struct qvKdTreePoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t payload = 0;
};

struct qvKdTree {
    const qvKdTreeNode* nodes = nullptr;
    const qvKdTreePoint* points = nullptr;
    uint32_t count = 0;
};

class qvKdTreeCallback {
public:
    virtual ~qvKdTreeCallback() = default;
    virtual void Visit(const qvKdTreePoint& point, const float* squaredDistance, float* bound) = 0;
    virtual void Reset() = 0;
};

// Walks from node 0; the bound ends at the smallest accepted squared distance.
void SearchKdTree(const qvKdTree& tree, const float query[3], qvKdTreeCallback& callback,
                  float& bound);
