// Singular value decomposition, back substitution, Cholesky factor and the
// ridge-regularised least-squares solve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ForwardModels/qvSingularValueDecomposition.h"
#include "PointInversion/qvMatrix.h"

namespace {

using V = std::vector<double>;

// Fills the matrix row by row; values must hold at least rows * columns numbers.
qvMatrix From(uint32_t rows, uint32_t columns, const V& values) {
    qvMatrix m(rows, columns, 0.0);
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < columns; ++j) m(i, j) = values[i * columns + j];
    return m;
}

// U diag(w) V' reproduces the input; w is non-negative.
void ExpectReconstructs(const qvMatrix& input) {
    // The decomposition overwrites its first argument with U, so it works on a copy and the input
    // stays available for the comparison. V comes back untransposed, which is why the sum reads
    // v(j, k).
    const uint32_t m = input.GetRows(), n = input.GetColumns();
    qvMatrix u = input;
    V w(n, 0.0);
    qvMatrix v(n, n, 0.0);
    ASSERT_TRUE(qvSingularValueDecomposition(u, m, n, w, v));
    for (double s : w) EXPECT_GE(s, 0.0);
    for (uint32_t i = 0; i < m; ++i) {
        for (uint32_t j = 0; j < n; ++j) {
            double sum = 0.0;
            for (uint32_t k = 0; k < n; ++k) sum += u(i, k) * w[k] * v(j, k);
            EXPECT_NEAR(sum, input(i, j), 1e-12) << i << "," << j;
        }
    }
}

TEST(qvSingularValueDecomposition, Decomposes) {
    qvMatrix a = From(2, 2, {3, 0, 0, -2});
    V w(2, 0.0);
    qvMatrix v(2, 2, 0.0);
    ASSERT_TRUE(qvSingularValueDecomposition(a, 2, 2, w, v));
    // The input is diagonal with 3 and -2. Singular values are not negative, so the second is 2
    // and its sign moves into the vectors.
    EXPECT_NEAR(w[0], 3.0, 1e-15);
    EXPECT_NEAR(w[1], 2.0, 1e-15);

    ExpectReconstructs(From(5, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10, 0.5, -1, 2, 3, 3, 3}));
    ExpectReconstructs(From(3, 3, {1, 2, 3, 2, 4, 6, 1, 0, 1}));  // rank 2
    ExpectReconstructs(From(2, 4, {1, 2, 3, 4, 0, 1, 0, 1}));     // wide
    ExpectReconstructs(qvMatrix(4, 4, 0.0));
}

TEST(qvSingularValueDecomposition, RefusesWithoutChanging) {
    // Fewer than two columns are refused with false, and the matrix and w must keep the values
    // they were filled with.
    for (uint32_t n : {0u, 1u}) {
        qvMatrix a(3, n, 2.0);
        V w(n, 5.0);
        qvMatrix v(n, n, 5.0);
        EXPECT_FALSE(qvSingularValueDecomposition(a, 3, n, w, v));
        EXPECT_EQ(a.GetValues(), V(3 * n, 2.0));
        EXPECT_EQ(w, V(n, 5.0));
    }
    qvMatrix a = From(2, 2, {1, std::numeric_limits<double>::quiet_NaN(), 0, 1});
    V w(2, 0.0);
    qvMatrix v(2, 2, 0.0);
    EXPECT_FALSE(qvSingularValueDecomposition(a, 2, 2, w, v));
    qvMatrix small(2, 2, 1.0);
    V shortW(1, 0.0);
    // A w that is too short for the columns throws, unlike the refusals above, which return false.
    EXPECT_ANY_THROW(qvSingularValueDecomposition(small, 2, 2, shortW, v));
}

TEST(qvSVDBackSubstitution, SolvesAndSkipsZeroValues) {
    // The rows are (1, t) for t = 0, 1, 2, and the right side 1, 3, 5 lies on 1 + 2 t, so the
    // solution is 1 and 2.
    const qvMatrix input = From(3, 2, {1, 0, 1, 1, 1, 2});
    qvMatrix u = input;
    V w(2, 0.0);
    qvMatrix v(2, 2, 0.0);
    ASSERT_TRUE(qvSingularValueDecomposition(u, 3, 2, w, v));
    V x;
    qvSVDBackSubstitution(u, w, v, 3, 2, {1, 3, 5}, x);
    EXPECT_NEAR(x[0], 1.0, 1e-12);
    EXPECT_NEAR(x[1], 2.0, 1e-12);

    // A singular direction is ignored instead of divided by.
    qvMatrix s = From(2, 2, {1, 1, 1, 1});
    ASSERT_TRUE(qvSingularValueDecomposition(s, 2, 2, w, v));
    // Rounding may leave a tiny value where the exact one is 0, and dividing by it would swamp the
    // result. Set to exactly zero, it is skipped. The answer (1, 1) is then the shortest vector
    // with x0 + x1 = 2.
    for (double& value : w)
        if (std::fabs(value) < 1e-12) value = 0.0;
    qvSVDBackSubstitution(s, w, v, 2, 2, {2, 2}, x);
    EXPECT_TRUE(std::isfinite(x[0]) && std::isfinite(x[1]));
    EXPECT_NEAR(x[0], 1.0, 1e-12);
    EXPECT_NEAR(x[1], 1.0, 1e-12);
}

TEST(CholeskyFactor, FullAndShortened) {
    const qvMatrix a = From(3, 3, {4, 2, 2, 2, 5, 3, 2, 3, 6});
    qvMatrix l;
    // The exact factor has the rows (2, 0, 0), (1, 2, 0) and (1, 1, 2).
    CholeskyFactor(a, l);
    ASSERT_EQ(l.GetColumns(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (uint32_t k = 0; k < 3; ++k) sum += l(i, k) * l(j, k);
            EXPECT_NEAR(sum, a(i, j), 1e-12);
            if (j > i) {
                EXPECT_EQ(l(i, j), 0.0);
            }
        }
    }
    // Two identical columns: the factor stops at the second of them.
    CholeskyFactor(From(3, 3, {1, 1, 0, 1, 1, 0, 0, 0, 1}), l);
    // The second pivot is 1 - 1 * 1 = 0, which ends the factor even though the third column is
    // independent. The row count stays at 3.
    EXPECT_EQ(l.GetRows(), 3u);
    EXPECT_EQ(l.GetColumns(), 1u);
    CholeskyFactor(From(2, 2, {-1, 0, 0, 1}), l);
    // A negative first pivot leaves no columns at all.
    EXPECT_EQ(l.GetColumns(), 0u);

    qvMatrix p;
    LowerTransposeProduct(From(3, 2, {1, 0, 2, 3, 4, 5}), p);
    // The product is the transposed matrix times the matrix: 1 + 4 + 16 = 21, 2 * 3 + 4 * 5 = 26
    // and 9 + 25 = 34.
    EXPECT_EQ(p.GetValues(), (V{21, 26, 26, 34}));
}

TEST(qvRidgeLeastSquares, MatchesNormalEquations) {
    // y = 1 + 2 t - t^2 sampled exactly: the solve recovers it.
    qvMatrix x(5, 3, 0.0);
    V y(5);
    for (uint32_t i = 0; i < 5; ++i) {
        const double t = 0.25 * i;
        x(i, 0) = 1.0;
        x(i, 1) = t;
        x(i, 2) = t * t;
        y[i] = 1.0 + 2.0 * t - t * t;
    }
    std::vector<V> c;
    bool ill = false;
    ASSERT_TRUE(qvRidgeLeastSquares(x, 0.0, {y}, c, ill));
    EXPECT_FALSE(ill);
    EXPECT_NEAR(c[0][0], 1.0, 1e-10);
    EXPECT_NEAR(c[0][1], 2.0, 1e-10);
    EXPECT_NEAR(c[0][2], -1.0, 1e-10);

    // The ridge leaves the constant term alone: with a huge lambda only it remains.
    ASSERT_TRUE(qvRidgeLeastSquares(x, 1e12, {V(5, 3.0)}, c, ill));
    EXPECT_NEAR(c[0][0], 3.0, 1e-6);
    EXPECT_NEAR(c[0][1], 0.0, 1e-6);

    // Identical columns: cut factor, still a coefficient per column, equal ones.
    qvMatrix d(4, 3, 0.0);
    for (uint32_t i = 0; i < 4; ++i) {
        d(i, 0) = 1.0;
        // The right side below is 1 + 2 i, so the two equal columns must share the slope of 2, one
        // half each.
        d(i, 1) = d(i, 2) = double(i);
    }
    // Reset first, so that a true value afterwards comes from this call.
    ill = false;
    ASSERT_TRUE(qvRidgeLeastSquares(d, 0.0, {V{1, 3, 5, 7}}, c, ill));
    EXPECT_TRUE(ill);
    ASSERT_EQ(c[0].size(), 3u);
    EXPECT_NEAR(c[0][1], c[0][2], 1e-9);
    EXPECT_NEAR(c[0][0], 1.0, 1e-9);
    EXPECT_NEAR(c[0][1] + c[0][2], 2.0, 1e-9);

    // A factor of fewer than two columns makes the solve fail.
    ill = false;
    // Both columns are all ones, so the factor is cut after one column. The call returns false and
    // still sets the flag.
    EXPECT_FALSE(qvRidgeLeastSquares(qvMatrix(3, 2, 1.0), 0.0, {V{1, 1, 1}}, c, ill));
    EXPECT_TRUE(ill);
}

}  // namespace
