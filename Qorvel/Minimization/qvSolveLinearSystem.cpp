/*
 * Factors the matrix in place with scaled partial pivoting, then solves by forward and back
 * substitution in the right-hand side's own storage. The short overload supplies temporary scale
 * and pivot lists to the long one. Shape and zero-row checks come first, because the factorisation
 * overwrites the matrix.
 */
#include "Minimization/qvSolveLinearSystem.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace {
constexpr double kTinyPivot = 1e-20;
}

bool qvSolveLinearSystem(std::vector<std::vector<double>>& a, std::vector<double>& b) {
    std::vector<double> scale;
    std::vector<size_t> pivot;
    return qvSolveLinearSystem(a, b, scale, pivot);
}

bool qvSolveLinearSystem(std::vector<std::vector<double>>& a, std::vector<double>& b,
                         std::vector<double>& scale, std::vector<size_t>& pivot) {
    const size_t n = b.size();
    if (a.size() != n) return false;
    for (const std::vector<double>& row : a)
        if (row.size() != n) return false;
    // An empty system counts as solved.
    if (n == 0) return true;

    // Implicit scaling: the reciprocal of each row's largest magnitude. A row
    // without a non-zero entry fails before anything is changed.
    scale.resize(n);
    for (size_t i = 0; i < n; ++i) {
        double big = 0.0;
        for (size_t j = 0; j < n; ++j) {
            const double v = std::fabs(a[i][j]);
            if (v > big) big = v;
        }
        if (big == 0.0) return false;
        scale[i] = 1.0 / big;
    }

    // Crout's method with partial pivoting; rows are swapped in A.
    pivot.resize(n);
    for (size_t j = 0; j < n; ++j) {
        for (size_t i = 0; i < j; ++i) {
            double sum = a[i][j];
            for (size_t k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double big = 0.0;
        size_t imax = j;
        for (size_t i = j; i < n; ++i) {
            double sum = a[i][j];
            for (size_t k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const double figure = scale[i] * std::fabs(sum);
            // Compares pivots relative to their row's size, and >= gives a tie to the later row:
            // for rows (2, 1) and (4, 3) both figures are 1, so the second row is chosen.
            if (figure >= big) {
                big = figure;
                imax = i;
            }
        }
        if (j != imax) {
            std::swap(a[imax], a[j]);
            // Row imax now holds the old row j, so it needs that row's scale; scale[j] is not read
            // again.
            scale[imax] = scale[j];
        }
        pivot[j] = imax;
        // Keeps the divisions below finite. A singular matrix without a zero row therefore still
        // returns true, with very large values likely in the solution.
        if (a[j][j] == 0.0) a[j][j] = kTinyPivot;
        if (j + 1 < n) {
            const double inverse = 1.0 / a[j][j];
            for (size_t i = j + 1; i < n; ++i) a[i][j] *= inverse;
        }
    }

    // Forward substitution, unscrambling the permutation as it goes and
    // starting at the first non-zero entry of the right-hand side.
    bool started = false;
    size_t first = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t ip = pivot[i];
        // Replays the row swaps on b in the order they were made; the unit diagonal of the lower
        // factor needs no division.
        double sum = b[ip];
        b[ip] = b[i];
        if (started) {
            for (size_t j = first; j < i; ++j) sum -= a[i][j] * b[j];
        } else if (sum != 0.0) {
            started = true;
            first = i;
        }
        b[i] = sum;
    }
    // Back substitution.
    for (size_t i = n; i-- > 0;) {
        double sum = b[i];
        for (size_t j = i + 1; j < n; ++j) sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
    return true;
}
