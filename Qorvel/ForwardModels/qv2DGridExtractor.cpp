/*
 * Finds a full rectangular grid in a scattered list of coordinates. Extract collects the distinct
 * first and second components as knots, records for each pair which coordinate sits there, and
 * then drops the emptiest row or column until no node is missing. Knots, table and counts must
 * change together: the removal methods recount, because the next pruning choice reads the counts.
 */
#include "ForwardModels/qv2DGridExtractor.h"

#include <algorithm>

#include "Utilities/qvException.h"

namespace {

// Sorted, and of every run of equal values the first; a value that is not a
// number equals nothing and always stays.
// Values that are not numbers go after the others.
void GridDistinct(std::vector<double>& knots) {
    // Values that are not numbers would break the ordering that sort needs, so they are set aside
    // first: 0.5, NaN, 0, 0.5 becomes 0, 0.5, NaN.
    const auto numbers = std::stable_partition(knots.begin(), knots.end(), [](double v) { return v == v; });
    std::sort(knots.begin(), numbers);
    const auto end = std::unique(knots.begin(), numbers);
    knots.erase(end, numbers);
}

}  // namespace

qv2DGridExtractor::qv2DGridExtractor(const std::vector<qvDeviceCoord>& coordinates) { Extract(coordinates); }

qv2DGridExtractor::~qv2DGridExtractor() = default;

void qv2DGridExtractor::Extract(const std::vector<qvDeviceCoord>& coordinates) {
    xKnots.clear();
    yKnots.clear();
    for (const qvDeviceCoord& c : coordinates) {
        xKnots.push_back(c[0]);
        yKnots.push_back(c[1]);
    }
    GridDistinct(xKnots);
    GridDistinct(yKnots);
    nodeTable.assign(xKnots.size(), std::vector<int32_t>(yKnots.size(), -1));
    // The exact comparison works because the knots are copies of the input components. The first
    // of duplicate coordinates wins, and a pair without a coordinate keeps -1. A knot that is not
    // a number matches nothing, which leaves an empty line for pruning.
    for (size_t i = 0; i < xKnots.size(); ++i)
        for (size_t j = 0; j < yKnots.size(); ++j)
            for (size_t p = 0; p < coordinates.size(); ++p)
                if (coordinates[p][0] == xKnots[i] && coordinates[p][1] == yKnots[j]) {
                    nodeTable[i][j] = static_cast<int32_t>(p);
                    break;
                }
    CountNodes();
    bool pruned = true;
    // Each pass that prunes removes one row or column, so the loop ends at the latest when the
    // grid is empty.
    while (!rowCounts.empty()) {
        const bool complete = std::all_of(rowCounts.begin(), rowCounts.end(),
                                          [&](uint64_t n) { return n == yKnots.size(); });
        if (complete || !pruned) break;
        pruned = PruneSparsest();
        CountNodes();
    }
}

void qv2DGridExtractor::CountNodes() {
    rowCounts.assign(nodeTable.size(), 0);
    columnCounts.assign(yKnots.size(), 0);
    for (size_t i = 0; i < nodeTable.size(); ++i)
        for (size_t j = 0; j < nodeTable[i].size() && j < columnCounts.size(); ++j)
            if (nodeTable[i][j] >= 0) ++rowCounts[i], ++columnCounts[j];
}

void qv2DGridExtractor::RemoveRow(uint32_t row) {
    if (row >= nodeTable.size()) return;
    nodeTable.erase(nodeTable.begin() + row);
    xKnots.erase(xKnots.begin() + row);
    CountNodes();
}

void qv2DGridExtractor::RemoveColumn(uint32_t column) {
    if (column >= yKnots.size()) return;
    for (std::vector<int32_t>& r : nodeTable) r.erase(r.begin() + column);
    yKnots.erase(yKnots.begin() + column);
    CountNodes();
}

// Compares fill fractions, not counts: with 3 rows, 2 columns and one node missing, the weakest
// row is 1/2 full and the weakest column 2/3, so the row goes and a full 2 by 2 grid remains. On a
// tie the longer side gives way, and a square loses a column.
bool qv2DGridExtractor::PruneSparsest() {
    if (xKnots.empty() || yKnots.empty()) return false;
    const double rows = static_cast<double>(nodeTable.size());
    const double columns = static_cast<double>(yKnots.size());
    double rowFill = 2.0, columnFill = 2.0;
    uint32_t row = 0, column = 0;
    for (size_t i = 0; i < rowCounts.size(); ++i)
        if (rowCounts[i] / columns < rowFill) rowFill = rowCounts[i] / columns, row = static_cast<uint32_t>(i);
    for (size_t j = 0; j < columnCounts.size(); ++j)
        if (columnCounts[j] / rows < columnFill) columnFill = columnCounts[j] / rows, column = static_cast<uint32_t>(j);
    if (columnFill > rowFill) RemoveRow(row);
    else if (rowFill > columnFill) RemoveColumn(column);
    else if (rows > columns) RemoveRow(row);
    else RemoveColumn(column);
    return true;
}

// An empty grid counts as complete, as there is no row to fall short.
bool qv2DGridExtractor::IsComplete() {
    CountNodes();
    return std::all_of(rowCounts.begin(), rowCounts.end(), [&](uint64_t n) { return n == yKnots.size(); });
}

// The reference is to the live knots, so a later Extract or removal changes what the caller sees.
const std::vector<double>& qv2DGridExtractor::GetKnots(int32_t axis) const {
    if (axis == 0) return xKnots;
    if (axis == 1) return yKnots;
    throw qvArgumentOutOfRangeException("Grid axis must be 0 or 1", QV_HERE);
}
