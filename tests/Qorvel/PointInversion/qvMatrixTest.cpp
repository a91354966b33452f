// The dense matrix: construction, products, transpose, blocks and the 3x3 inverse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PointInversion/qvMatrix.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

using V = std::vector<double>;

// Fills row by row: element (1, 0) of a 2x3 matrix comes from values[3]. The list must hold at
// least rows * columns numbers.
qvMatrix From(uint32_t rows, uint32_t columns, const V& values) {
    qvMatrix m(rows, columns, 0.0);
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < columns; ++j) m(i, j) = values[i * columns + j];
    return m;
}

TEST(qvMatrix, Construction) {
    // Without a fill value the constructor sets ones where row equals column, for oblong sizes
    // too. Element (1, 1) is at index 4 with three columns and at index 3 with two.
    EXPECT_EQ(qvMatrix(2, 3).GetValues(), (V{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(qvMatrix(3, 2).GetValues(), (V{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(qvMatrix(2, 2, 7.5).GetValues(), (V{7.5, 7.5, 7.5, 7.5}));
    const qvMatrix empty;
    EXPECT_EQ(empty.GetRows(), 0u);
    EXPECT_TRUE(empty.GetValues().empty());

    qvMatrix m = From(2, 2, {1, 2, 3, 4});
    m.SetIdentity();
    EXPECT_EQ(m.GetValues(), (V{1, 0, 0, 1}));
    // Assignment through an alias of the same object must keep the values, which a copy that
    // released its storage first would lose.
    qvMatrix& self = m;
    m = self;
    EXPECT_EQ(m.GetValues(), (V{1, 0, 0, 1}));

    // A size whose element count cannot be held is refused, not allocated.
    EXPECT_EQ(Failure([] { qvMatrix huge(4000000000u, 4000000000u); }).first, 29);
}

TEST(qvMatrix, Invert3x3) {
    qvMatrix m;
    // The matrix starts empty and takes its 3x3 size from the call.
    m.Invert3x3({1, 0, 0, 0, 1, 0, 0, 0, 1});
    EXPECT_EQ(m.GetValues(), (V{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    m.Invert3x3({2, 0, 0, 0, 4, 0, 0, 0, 8});
    // Powers of two have exact reciprocals, so plain equality holds here.
    EXPECT_EQ(m.GetValues(), (V{0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125}));

    // The determinant is 2 * 11 - 1 * 4 = 18, so the inverse has entries that doubles cannot hold
    // exactly; the product with the original is compared within 1e-15 instead.
    const V general = {2, 1, 0, 1, 3, 1, 0, 1, 4};
    m.Invert3x3(general);
    const qvMatrix a = From(3, 3, general);
    qvMatrix product(3, 3, 0.0);
    a.Multiply(m, product);
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) EXPECT_NEAR(product(i, j), i == j ? 1.0 : 0.0, 1e-15);

    qvMatrix kept = From(2, 2, {1, 2, 3, 4});
    // Two equal rows make the determinant exactly 0: -3 + 12 - 9.
    EXPECT_EQ(Failure([&] { kept.Invert3x3({1, 2, 3, 1, 2, 3, 4, 5, 6}); }),
              std::make_pair(31, std::string("Singular matrix")));
    EXPECT_EQ(Failure([&] { kept.Invert3x3(V(8, 1.0)); }),
              std::make_pair(27, std::string("Incorrect matrix size")));
    // Both refusals must come before anything is stored, the size included.
    EXPECT_EQ(kept.GetValues(), (V{1, 2, 3, 4})) << "unchanged after a failure";
}

TEST(qvMatrix, ProductsAndTranspose) {
    const qvMatrix a = From(2, 3, {1, 2, 3, 4, 5, 6});
    const qvMatrix b = From(3, 2, {7, 8, 9, 10, 11, 12});
    qvMatrix p(2, 2, -1.0);
    // The first element is 1 * 7 + 2 * 9 + 3 * 11 = 58. The -1 fill shows that results replace old
    // contents and are not added to them.
    a.Multiply(b, p);
    EXPECT_EQ(p.GetValues(), (V{58, 64, 139, 154}));

    V y(2, 0.0);
    a.Multiply(V{1, 0, -1}, y);
    EXPECT_EQ(y, (V{-2, -2}));

    qvMatrix t(3, 2, 0.0);
    a.Transpose(t);
    EXPECT_EQ(t.GetValues(), (V{1, 4, 2, 5, 3, 6}));

    // A square matrix times itself into itself.
    qvMatrix s = From(2, 2, {1, 1, 0, 1});
    s.Multiply(s, s);
    EXPECT_EQ(s.GetValues(), (V{1, 2, 0, 1}));

    const std::string mismatch = "Incorrect matrix size, did not match";
    qvMatrix wrong(2, 3, 0.0);
    const std::pair<int32_t, std::string> expected{27, mismatch};
    // The four calls break one size rule each: inner dimensions 3 and 2, a 2x3 output for a 2x2
    // product, two numbers for three columns, and a transpose target that is not 3x2.
    EXPECT_EQ(Failure([&] { a.Multiply(qvMatrix(2, 2), p); }), expected);
    EXPECT_EQ(Failure([&] { a.Multiply(b, wrong); }), expected);
    EXPECT_EQ(Failure([&] { a.Multiply(V{1, 2}, y); }), expected);
    EXPECT_EQ(Failure([&] { a.Transpose(wrong); }), expected);
    EXPECT_EQ(p.GetValues(), (V{58, 64, 139, 154}));
}

TEST(qvMatrix, RowsDiagonalAndBlocks) {
    qvMatrix a = From(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // A longer output keeps its length, and elements past the last column are left alone.
    V row(4, -1.0);
    a.GetRow(1, row);
    EXPECT_EQ(row, (V{4, 5, 6, -1}));
    V diagonal;
    // An oblong matrix has as many diagonal elements as its shorter side, here two.
    From(2, 3, {1, 2, 3, 4, 5, 6}).GetDiagonal(diagonal);
    EXPECT_EQ(diagonal, (V{1, 5}));

    qvMatrix s;
    // Arguments are first row, first column, end row, end column, with the ends excluded: rows 1
    // and 2, columns 0 and 1.
    a.GetSubMatrix(s, 1, 0, 3, 2);
    EXPECT_EQ(s.GetRows(), 2u);
    EXPECT_EQ(s.GetValues(), (V{4, 5, 7, 8}));
    // Equal row bounds are a valid empty block that keeps its two columns; a start past its end,
    // or an end past the matrix, is refused below.
    a.GetSubMatrix(s, 1, 1, 1, 3);
    EXPECT_EQ(s.GetRows(), 0u);
    EXPECT_EQ(s.GetColumns(), 2u);
    EXPECT_EQ(Failure([&] { a.GetSubMatrix(s, 2, 0, 1, 1); }).first, 27);
    EXPECT_EQ(Failure([&] { a.GetSubMatrix(s, 0, 0, 4, 1); }).first, 27);

    qvMatrix r = a;
    r.RemoveRowsAndColumns({false, false, false}, {false, false, false});
    EXPECT_EQ(r.GetValues(), a.GetValues());
    // True marks what goes: dropping row 1 and column 0 leaves 2, 3 and 8, 9.
    r.RemoveRowsAndColumns({false, true, false}, {true, false, false});
    EXPECT_EQ(r.GetRows(), 2u);
    EXPECT_EQ(r.GetValues(), (V{2, 3, 8, 9}));
    // The flags must match the current size, which is 2x2 after the previous removal.
    r.RemoveRowsAndColumns({true, true}, {false, false});
    EXPECT_EQ(r.GetRows(), 0u);
    EXPECT_EQ(Failure([&] { a.RemoveRowsAndColumns({true}, {false, false, false}); }).first, 27);
}

}  // namespace
