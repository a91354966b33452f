/*
 * Checks how qv2DGridExtractor reduces a list of two-channel patches to a rectangular grid in
 * which each node has a patch. GridOf builds lists with known gaps, and the first test compares
 * the knots and node table left by the constructor with expected ones. The second removes rows and
 * columns by hand, prunes until nothing is left and feeds in values that are not numbers. Node
 * table entries are indices into the patch list, so the expected numbers follow from GridOf's row
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ForwardModels/qv2DGridExtractor.h"
#include "qvTestSupport.h"

namespace {

qvDeviceCoord GridPair(double x, double y) {
    qvDeviceCoord d(2);
    d[0] = x;
    d[1] = y;
    return d;
}

// The full rows x columns grid at values i/10 and j/10, in row order,
// without the listed (row, column) nodes.
std::vector<qvDeviceCoord> GridOf(int rows, int columns, std::vector<std::pair<int, int>> missing = {}) {
    // In a full grid node (i, j) gets index i * columns + j; each missing node moves the later
    // ones down by one.
    std::vector<qvDeviceCoord> list;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            if (std::find(missing.begin(), missing.end(), std::make_pair(i, j)) == missing.end())
                list.push_back(GridPair(i / 10.0, j / 10.0));
    return list;
}

TEST(qv2DGridExtractor, PrunesToTheLargestCompleteGrid) {
    std::vector<qvDeviceCoord> stray = GridOf(4, 4);
    // The stray adds a row at 0.35 with one of four nodes filled, while its column 0.2 already
    // exists. That row is the sparsest line and goes.
    stray.push_back(GridPair(0.35, 0.2));
    std::vector<qvDeviceCoord> twice = GridOf(2, 2);
    // The node (0.1, 0.1) is now at indices 3 and 4; the table must keep 3.
    twice.push_back(GridPair(0.1, 0.1));
    std::vector<qvDeviceCoord> shuffled = GridOf(3, 3);
    // Knots must still come out ascending, while the node table follows the list: node (0, 0) is
    // index 8 here.
    std::reverse(shuffled.begin(), shuffled.end());
    struct Case {
        const char* what;
        std::vector<qvDeviceCoord> patches;
        std::vector<double> x, y;
    };
    const std::vector<Case> cases = {
        {"full 4 by 4", GridOf(4, 4), {0, 0.1, 0.2, 0.3}, {0, 0.1, 0.2, 0.3}},
        // Row and column fills both 0.8, equal axes: the column goes.
        {"5 by 5 without (2, 3)", GridOf(5, 5, {{2, 3}}), {0, 0.1, 0.2, 0.3, 0.4}, {0, 0.1, 0.2, 0.4}},
        // Row fill 0.8 below the column fill 5/6: the row goes.
        {"6 by 5 without (1, 2)", GridOf(6, 5, {{1, 2}}), {0, 0.2, 0.3, 0.4, 0.5}, {0, 0.1, 0.2, 0.3, 0.4}},
        {"4 by 4 and a stray patch", stray, {0, 0.1, 0.2, 0.3}, {0, 0.1, 0.2, 0.3}},
        {"one node twice", twice, {0, 0.1}, {0, 0.1}},
        {"reversed order", shuffled, {0, 0.1, 0.2}, {0, 0.1, 0.2}},
        {"no patches", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qv2DGridExtractor grid(c.patches);
        // The sizes are asserted first because the loops below index the knots by the expected
        // lengths.
        ASSERT_EQ(grid.xKnots.size(), c.x.size());
        ASSERT_EQ(grid.yKnots.size(), c.y.size());
        for (size_t i = 0; i < c.x.size(); ++i) EXPECT_DOUBLE_EQ(grid.xKnots[i], c.x[i]);
        for (size_t j = 0; j < c.y.size(); ++j) EXPECT_DOUBLE_EQ(grid.yKnots[j], c.y[j]);
        EXPECT_TRUE(grid.IsComplete());
        ASSERT_EQ(grid.nodeTable.size(), c.x.size());
        // Every node holds the first patch with exactly its two values.
        for (size_t i = 0; i < c.x.size(); ++i) {
            ASSERT_EQ(grid.nodeTable[i].size(), c.y.size());
            for (size_t j = 0; j < c.y.size(); ++j) {
                // Finds the expected index by a plain search. It compares with ==, so the knots
                // must be the patches' values unchanged, not rounded or averaged.
                int32_t first = -1;
                for (size_t p = 0; p < c.patches.size() && first < 0; ++p)
                    if (c.patches[p][0] == grid.xKnots[i] && c.patches[p][1] == grid.yKnots[j])
                        first = static_cast<int32_t>(p);
                EXPECT_EQ(grid.nodeTable[i][j], first);
            }
        }
        EXPECT_EQ(grid.GetKnots(0), grid.xKnots);
        EXPECT_EQ(grid.GetKnots(1), grid.yKnots);
    }
    const qv2DGridExtractor full(GridOf(4, 4));
    // Row 2, column 3 of four columns: 2 * 4 + 3 = 11.
    EXPECT_EQ(full.nodeTable[2][3], 11);
    // Only axes 0 and 1 exist; any other number must fail with code 29.
    EXPECT_EQ(Failure([&] { full.GetKnots(2); }).first, 29);
    EXPECT_EQ(Failure([&] { full.GetKnots(-1); }).first, 29);
}

TEST(qv2DGridExtractor, LineRemovalAndValuesThatAreNoNumbers) {
    qv2DGridExtractor grid(GridOf(3, 4));
    // Rows run from 0 to 2 and columns from 0 to 3, so both calls are one past the end and must
    // leave the grid as it is.
    grid.RemoveRow(3);
    grid.RemoveColumn(4);
    EXPECT_EQ(grid.nodeTable.size(), 3u);
    EXPECT_EQ(grid.yKnots.size(), 4u);
    grid.RemoveColumn(0);
    // Removing a column also lowers each row's count, here from 4 to 3.
    EXPECT_EQ(grid.columnCounts, (std::vector<uint64_t>{3, 3, 3}));
    EXPECT_EQ(grid.rowCounts, (std::vector<uint64_t>{3, 3, 3}));
    grid.RemoveRow(1);
    EXPECT_EQ(grid.xKnots, (std::vector<double>{0.0, 0.2}));
    // After column 0 and row 1 are gone, this node is row 2, column 1 of the original list: 2 * 4
    // + 1 = 9.
    EXPECT_EQ(grid.nodeTable[1][0], 9);
    // Pruning goes on even when the grid is complete, until one axis is empty; an empty grid
    // counts as complete.
    while (grid.PruneSparsest()) {
    }
    EXPECT_TRUE(grid.IsComplete());
    EXPECT_TRUE(grid.yKnots.empty() || grid.xKnots.empty());

    // A value that is not a number is a line of its own, never a complete one.
    std::vector<qvDeviceCoord> patches = GridOf(2, 2);
    // NaN is unequal even to itself. Taken as one value, these two patches would fill a complete
    // third row; as two rows each has one of two nodes and is pruned.
    patches.push_back(GridPair(NAN, 0.0));
    patches.push_back(GridPair(NAN, 0.1));
    qv2DGridExtractor withNaN(patches);
    EXPECT_EQ(withNaN.xKnots, (std::vector<double>{0.0, 0.1}));
    EXPECT_TRUE(withNaN.IsComplete());
}

}  // namespace
