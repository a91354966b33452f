// The nearest stored point of the search-based separator's seeds: a float
// kd-tree over the items' Lab values (every low child right after its
// parent), walked by SearchKdTree with the nearest-point callback.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "GamutGeometry/qvKdTree.h"
#include "System/qvCountedPointer.h"

// Keeps the first point met at the smallest squared distance and shrinks the
// walk's bound to it.
class qvKdClosestPointFinder : public qvKdTreeCallback {
public:
    qvKdClosestPointFinder() = default;
    ~qvKdClosestPointFinder() override;
    void Visit(const qvKdTreePoint& point, const float* squaredDistance, float* bound) override;
    void Reset() override;

    bool found = false;
    qvKdTreePoint point;
    double squaredDistance = 0.0;
};

// Item i's device values and Lab value.
class qvKdItemSource {
public:
    virtual ~qvKdItemSource() = default;
    virtual uint32_t GetCount() const = 0;
    virtual void GetItem(uint32_t item, qvDeviceCoord& device, qvLabTriple& lab) const = 0;
};

class qvKdPairListSource : public qvKdItemSource {
public:
    explicit qvKdPairListSource(std::vector<std::pair<qvDeviceCoord, qvLabTriple>> itemsIn)
        : items(std::move(itemsIn)) {}
    uint32_t GetCount() const override { return uint32_t(items.size()); }
    // An item number beyond the list raises qvArgumentOutOfRangeException.
    void GetItem(uint32_t item, qvDeviceCoord& device, qvLabTriple& lab) const override;

    std::vector<std::pair<qvDeviceCoord, qvLabTriple>> items;
};

class FindNearestStoredPoint {
public:
    // Builds the tree over every item of the source (at most 2^29 - 1 items;
    // Lab values must be finite). An empty source gives an empty tree.
    FindNearestStoredPoint(const qvCountedPointer<qvKdItemSource>& source, double radius);

    // The item nearest to the query within the radius: its device values, Lab
    // value and squared (double) distance to the query. False when none lies
    // strictly within the radius. Allocation-free once device has the items'
    // channel count.
    bool Find(const qvLabTriple& query, qvDeviceCoord& device, qvLabTriple& lab, double& squaredDistance) const;

    double radius;
    qvCountedPointer<qvKdItemSource> itemSource;
    std::vector<qvKdTreeNode> nodes;
    std::vector<qvKdTreePoint> points;

};
