// The matrix element of the lookup-table tags: a 3x3 matrix, row by row
// (values 0 to 8), and three offsets, one per output row (values 9 to 11).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ICC/qvBinaryReader.h"
#include "ICC/qvBinaryWriter.h"

class qvICCMatrix {
public:
    // Twelve zeros.
    qvICCMatrix();
    // From 9 values (the 3x3 part, offsets 0) or 12; other lengths raise
    // qvArgumentInvalidException.
    explicit qvICCMatrix(const std::vector<double>& values);
    // The 3x3 part row by row, each value rounded to the nearest multiple of
    // 1/65536 (ties away from zero); offsets 0.
    qvICCMatrix(double e0, double e1, double e2, double e3, double e4, double e5, double e6,
                double e7, double e8);

    // The shared identity: 1 on the diagonal, 0 elsewhere, offsets included.
    static const qvICCMatrix& GetIdentity();

    // Nine s15Fixed16 numbers, and the three offsets when withOffsets is set.
    void Read(const qvICCReaderPtr& reader, bool withOffsets);
    void Write(const qvICCWriterPtr& writer, bool withOffsets) const;

    // out_r = sum_c e[3r + c] x_c + e[9 + r]; the input must hold 3 values.
    std::vector<double> Apply(const std::vector<double>& in) const;
    // The same into out (resized to 3); in and out may be the same list.
    void ApplyInPlace(const std::vector<double>& in, std::vector<double>& out) const;

    double GetElement(uint32_t row, uint32_t column) const;
    double GetOffset(uint32_t index) const;
    // 9 values (offsets become 0) or 12; other lengths raise qvArgumentInvalidException.
    void SetValues(const std::vector<double>& values);
    const std::array<double, 12>& GetValues() const { return values_; }

    // Whether all twelve values equal the identity's exactly.
    bool IsIdentity() const;

    bool operator==(const qvICCMatrix& other) const = default;

private:
    std::array<double, 12> values_;
};
