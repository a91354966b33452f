// A small dense matrix of doubles held row by row, with the few operations the
// numeric code needs: identity, products with matrices and vectors, transpose,
// diagonal, sub-matrix, removal of rows and columns, and the inverse of a 3x3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class qvMatrix {
public:
    // Largest element count a matrix may hold.
    static constexpr uint64_t kMaxElements = uint64_t(1) << 28;

    // 0x0 without values.
    qvMatrix();
    // rows x columns with 1.0 at (i, i) for i below the smaller count, 0.0 elsewhere.
    qvMatrix(uint32_t rows, uint32_t columns);
    // rows x columns, every element the value.
    qvMatrix(uint32_t rows, uint32_t columns, double value);
    qvMatrix(const qvMatrix& other);
    qvMatrix& operator=(const qvMatrix& other);
    virtual ~qvMatrix();

    // Every element 0.0, then 1.0 at (i, i) for i below the smaller count.
    void SetIdentity();
    // Becomes rows x columns with every element `value`, in the storage it
    // has when that is large enough.
    void Reshape(uint32_t rows, uint32_t columns, double value);
    // Room for `count` elements, so that reshaping within it allocates nothing.
    void Reserve(size_t count) { values.reserve(count); }
    // Becomes the 3x3 inverse of the nine row-major values.
    void Invert3x3(const std::vector<double>& m);
    // Writes row `row` into the first `columns` entries of the list (not resized).
    void GetRow(uint32_t row, std::vector<double>& out) const;
    // product := this x b; product must already be rows x b.columns.
    void Multiply(const qvMatrix& b, qvMatrix& product) const;
    // y := this x x; x holds `columns` values, y `rows` values.
    void Multiply(const std::vector<double>& x, std::vector<double>& y) const;
    // t(j, i) := this(i, j); t must already be columns x rows.
    void Transpose(qvMatrix& t) const;
    // The list becomes the min(rows, columns) diagonal elements.
    void GetDiagonal(std::vector<double>& diagonal) const;
    // s becomes the block [firstRow, endRow) x [firstColumn, endColumn).
    void GetSubMatrix(qvMatrix& s, uint32_t firstRow, uint32_t firstColumn, uint32_t endRow,
                      uint32_t endColumn) const;
    // Keeps the rows and columns whose flag is false, in order.
    void RemoveRowsAndColumns(const std::vector<bool>& rowFlags,
                              const std::vector<bool>& columnFlags);

    uint32_t GetRows() const { return rows; }
    uint32_t GetColumns() const { return columns; }
    const std::vector<double>& GetValues() const { return values; }

    // Element (r, c); the caller keeps r below rows and c below columns.
    double& operator()(uint32_t r, uint32_t c) { return values[size_t(r) * columns + c]; }
    double operator()(uint32_t r, uint32_t c) const { return values[size_t(r) * columns + c]; }

private:
    // Element count of a rows x columns matrix; raises when it is too large.
    static size_t ElementCount(uint32_t rows, uint32_t columns);

    uint32_t rows;
    uint32_t columns;
    std::vector<double> values;
};
