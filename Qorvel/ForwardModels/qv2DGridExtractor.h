// The largest complete rectangular grid in the patches of a two-colour chart:
// the distinct values of each channel become grid lines, each node records
// the first patch that sits on it, and the emptiest line goes, one at a
// time, until every node of what remains has a patch.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"

class qv2DGridExtractor {
public:
    // Extracts the grid of the coordinates' first two channels (each must
    // have at least two); the list is not kept.
    explicit qv2DGridExtractor(const std::vector<qvDeviceCoord>& coordinates);
    virtual ~qv2DGridExtractor();

    void Extract(const std::vector<qvDeviceCoord>& coordinates);
    void CountNodes();
    // An index past the last line does nothing.
    void RemoveRow(uint32_t row);
    void RemoveColumn(uint32_t column);
    // Removes the least filled row or column; false when a knot list is empty.
    bool PruneSparsest();
    // True when there is no row or every row is full.
    bool IsComplete();
    // xKnots for axis 0, yKnots for axis 1; any other axis raises
    // qvArgumentOutOfRangeException.
    const std::vector<double>& GetKnots(int32_t axis) const;

    std::vector<double> xKnots;
    std::vector<double> yKnots;
    // One row per x knot, one entry per y knot: the index of the patch on the
    // node, or -1.
    std::vector<std::vector<int32_t>> nodeTable;
    std::vector<uint64_t> rowCounts;
    std::vector<uint64_t> columnCounts;
};
