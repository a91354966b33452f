/*
 * Stores the elements in one row-major list whose length equals rows times columns, the rule that
 * the unchecked element access depends on. Operations that change the shape store the values first
 * and the counts afterwards, so a failed allocation does not leave new counts over old storage.
 * Products and transposes do not resize their target; they raise when its shape does not fit.
 * Where an output is also an operand, the work is done on a copy or by swapping in place.
 */
#include "PointInversion/qvMatrix.h"

#include <algorithm>
#include <new>

#include "Utilities/qvException.h"

namespace {
const char* const kSizeMismatch = "Incorrect matrix size, did not match";
}  // namespace

size_t qvMatrix::ElementCount(uint32_t rows, uint32_t columns) {
    // Two 32-bit counts multiply without wrapping in 64 bits, so the limit sees the true size:
    // 65536 x 65536 gives 2^32 here and is refused, where 32-bit arithmetic would give 0.
    const uint64_t count = uint64_t(rows) * uint64_t(columns);
    if (count > kMaxElements) {
        throw qvArgumentOutOfRangeException("Matrix size too large", QV_HERE);
    }
    return static_cast<size_t>(count);
}

qvMatrix::qvMatrix() : rows(0), columns(0) {}

qvMatrix::qvMatrix(uint32_t rows_, uint32_t columns_) : rows(0), columns(0) {
    Reshape(rows_, columns_, 0.0);
    SetIdentity();
}

qvMatrix::qvMatrix(uint32_t rows_, uint32_t columns_, double value) : rows(0), columns(0) {
    Reshape(rows_, columns_, value);
}

qvMatrix::qvMatrix(const qvMatrix& other) = default;

qvMatrix& qvMatrix::operator=(const qvMatrix& other) {
    if (this == &other) return *this;
    values = other.values;
    rows = other.rows;
    columns = other.columns;
    return *this;
}

qvMatrix::~qvMatrix() {}

void qvMatrix::Reshape(uint32_t rows_, uint32_t columns_, double value) {
    const size_t count = ElementCount(rows_, columns_);
    try {
        values.assign(count, value);
    } catch (const std::bad_alloc&) {
        // A failed allocation is reported with the same text as a count over the limit, but as a
        // different exception type.
        throw qvOutOfMemoryException("Matrix size too large", QV_HERE);
    }
    rows = rows_;
    columns = columns_;
}

void qvMatrix::SetIdentity() {
    std::fill(values.begin(), values.end(), 0.0);
    // For a 3 x 4 matrix n is 3, so the last column stays zero.
    const uint32_t n = std::min(rows, columns);
    for (uint32_t i = 0; i < n; ++i) (*this)(i, i) = 1.0;
}

void qvMatrix::Invert3x3(const std::vector<double>& m) {
    if (m.size() != 9) throw qvArgumentInvalidException("Incorrect matrix size", QV_HERE);
    // The nine expressions below are the transposed cofactors divided by this determinant. For a
    // diagonal of 2, 4, 5 it is 40, and the first element becomes 4 * 5 / 40 = 0.5. The test
    // against zero is exact, so a nearly singular matrix still gets an inverse, with large
    // elements.
    const double det = m[0] * m[4] * m[8] + m[1] * m[5] * m[6] + m[2] * m[3] * m[7] -
                       m[0] * m[5] * m[7] - m[1] * m[3] * m[8] - m[2] * m[4] * m[6];
    if (det == 0.0) throw qvDivideByZeroException("Singular matrix", QV_HERE);
    // Built aside first: m may be this matrix's own values.
    const std::vector<double> inverse = {
        (m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
        (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
        (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
        (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
        (m[0] * m[4] - m[1] * m[3]) / det};
    values = inverse;
    rows = 3;
    columns = 3;
}

void qvMatrix::GetRow(uint32_t row, std::vector<double>& out) const {
    // The list may be longer than a row; entries past the last column keep their values.
    if (row >= rows || out.size() < columns) {
        throw qvArgumentOutOfRangeException("Matrix row out of range", QV_HERE);
    }
    for (uint32_t j = 0; j < columns; ++j) out[j] = (*this)(row, j);
}

void qvMatrix::Multiply(const qvMatrix& b, qvMatrix& product) const {
    if (b.rows != columns || product.rows != rows || product.columns != b.columns) {
        throw qvArgumentInvalidException(kSizeMismatch, QV_HERE);
    }
    // Writing product(i, j) while an operand still has to be read from the same storage would
    // spoil the later sums.
    if (&product == this || &product == &b) {
        // The result overlaps an operand: work on a copy of it.
        qvMatrix result(product);
        // The copy has the right shape and its own address, so this call takes the direct path
        // below. Both operands stay unchanged until the swap.
        Multiply(b, result);
        product.values.swap(result.values);
        return;
    }
    for (uint32_t i = 0; i < rows; ++i) {
        for (uint32_t j = 0; j < b.columns; ++j) {
            double sum = 0.0;
            for (uint32_t k = 0; k < columns; ++k) sum += (*this)(i, k) * b(k, j);
            product(i, j) = sum;
        }
    }
}

void qvMatrix::Multiply(const std::vector<double>& x, std::vector<double>& y) const {
    if (x.size() != columns || y.size() != rows) {
        throw qvArgumentInvalidException(kSizeMismatch, QV_HERE);
    }
    // With one list for both, y[0] would overwrite x[0] before the second row reads it. The size
    // check lets this case through for square matrices only.
    if (&x == &y) {
        const std::vector<double> copy(x);
        Multiply(copy, y);
        return;
    }
    for (uint32_t i = 0; i < rows; ++i) {
        double sum = 0.0;
        for (uint32_t k = 0; k < columns; ++k) sum += (*this)(i, k) * x[k];
        y[i] = sum;
    }
}

void qvMatrix::Transpose(qvMatrix& t) const {
    if (t.rows != columns || t.columns != rows) {
        throw qvArgumentInvalidException(kSizeMismatch, QV_HERE);
    }
    // Visiting the pairs above the diagonal swaps each pair once; running over the whole matrix
    // would swap twice and restore the original.
    if (&t == this) {
        // Only a square matrix gets here.
        for (uint32_t i = 0; i < rows; ++i)
            for (uint32_t j = i + 1; j < columns; ++j) std::swap(t(i, j), t(j, i));
        return;
    }
    for (uint32_t i = 0; i < rows; ++i)
        for (uint32_t j = 0; j < columns; ++j) t(j, i) = (*this)(i, j);
}

void qvMatrix::GetDiagonal(std::vector<double>& diagonal) const {
    const uint32_t n = std::min(rows, columns);
    diagonal.resize(n);
    for (uint32_t i = 0; i < n; ++i) diagonal[i] = (*this)(i, i);
}

void qvMatrix::GetSubMatrix(qvMatrix& s, uint32_t firstRow, uint32_t firstColumn, uint32_t endRow,
                            uint32_t endColumn) const {
    // Rejecting an end before its start also keeps the unsigned differences below from wrapping.
    // Equal start and end are accepted and give an empty block.
    if (endRow < firstRow || endColumn < firstColumn || endRow > rows || endColumn > columns) {
        throw qvArgumentInvalidException(kSizeMismatch, QV_HERE);
    }
    const uint32_t r = endRow - firstRow;
    const uint32_t c = endColumn - firstColumn;
    // The block is built aside, so s may be this matrix itself.
    std::vector<double> block(size_t(r) * c);
    for (uint32_t i = 0; i < r; ++i)
        for (uint32_t j = 0; j < c; ++j)
            block[size_t(i) * c + j] = (*this)(firstRow + i, firstColumn + j);
    s.values.swap(block);
    s.rows = r;
    s.columns = c;
}

void qvMatrix::RemoveRowsAndColumns(const std::vector<bool>& rowFlags,
                                    const std::vector<bool>& columnFlags) {
    if (rowFlags.size() != rows || columnFlags.size() != columns) {
        throw qvArgumentInvalidException(kSizeMismatch, QV_HERE);
    }
    uint32_t keptRows = 0;
    uint32_t keptColumns = 0;
    for (bool f : rowFlags) keptRows += f ? 0 : 1;
    for (bool f : columnFlags) keptColumns += f ? 0 : 1;
    // Elements are collected in row order, which is already the layout of the smaller matrix: a 3
    // x 4 with one row and one column flagged leaves 2 x 3, six elements.
    std::vector<double> kept;
    kept.reserve(size_t(keptRows) * keptColumns);
    for (uint32_t i = 0; i < rows; ++i) {
        if (rowFlags[i]) continue;
        for (uint32_t j = 0; j < columns; ++j)
            if (!columnFlags[j]) kept.push_back((*this)(i, j));
    }
    // The matrix first changes here, so a failed reserve above leaves it as it was.
    values.swap(kept);
    rows = keptRows;
    columns = keptColumns;
}
