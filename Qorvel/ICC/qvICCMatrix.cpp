/*
 * Keeps a 3x3 matrix and three offsets as doubles, moves them to and from 16.16 fixed-point
 * numbers, and applies them to three-value inputs. Read and the nine-number constructor leave
 * exact multiples of 1/65536, while SetValues stores its doubles as given, so those are rounded
 * and clamped when Write encodes them.
 */
#include "ICC/qvICCMatrix.h"

#include <cmath>

#include "ICC/qvICCNumbers.h"
#include "Utilities/qvException.h"

qvICCMatrix::qvICCMatrix() { values_.fill(0.0); }

qvICCMatrix::qvICCMatrix(const std::vector<double>& values) {
    values_.fill(0.0);
    SetValues(values);
}

qvICCMatrix::qvICCMatrix(double e0, double e1, double e2, double e3, double e4, double e5,
                         double e6, double e7, double e8) {
    const double e[9] = {e0, e1, e2, e3, e4, e5, e6, e7, e8};
    values_.fill(0.0);
    // Rounding here makes a constructed matrix equal to the same matrix read back from a file: 0.1
    // becomes 6554 and is kept as 0.100006103515625.
    for (int i = 0; i < 9; ++i) values_[i] = qvICCToS15Fixed16(e[i]) / 65536.0;
}

const qvICCMatrix& qvICCMatrix::GetIdentity() {
    static const qvICCMatrix identity(1, 0, 0, 0, 1, 0, 0, 0, 1);
    return identity;
}

void qvICCMatrix::Read(const qvICCReaderPtr& reader, bool withOffsets) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    const int count = withOffsets ? 12 : 9;
    for (int i = 0; i < count; ++i) {
        int32_t n = 0;
        reader->ReadInt32(n);
        values_[i] = n / 65536.0;
    }
    // An object can be read into again, so offsets left from an earlier Read must be cleared.
    if (!withOffsets) {
        for (int i = 9; i < 12; ++i) values_[i] = 0.0;
    }
}

void qvICCMatrix::Write(const qvICCWriterPtr& writer, bool withOffsets) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    const int count = withOffsets ? 12 : 9;
    // Values beyond the fixed-point range are clamped, not rejected: 40000.0 is written as
    // 2147483647, which reads back as slightly less than 32768.
    for (int i = 0; i < count; ++i) writer->WriteInt32(qvICCToS15Fixed16(values_[i]));
}

std::vector<double> qvICCMatrix::Apply(const std::vector<double>& in) const {
    std::vector<double> out;
    ApplyInPlace(in, out);
    return out;
}

void qvICCMatrix::ApplyInPlace(const std::vector<double>& in, std::vector<double>& out) const {
    if (in.size() != 3) throw qvArgumentInvalidException(QV_HERE);
    // The inputs are copied first because in and out may be one vector: out[0] would otherwise
    // replace x0 before rows 1 and 2 use it.
    const double x0 = in[0];
    const double x1 = in[1];
    const double x2 = in[2];
    out.resize(3);
    for (int r = 0; r < 3; ++r) {
        out[r] = values_[3 * r] * x0 + values_[3 * r + 1] * x1 + values_[3 * r + 2] * x2 +
                 values_[9 + r];
    }
}

double qvICCMatrix::GetElement(uint32_t row, uint32_t column) const {
    if (row >= 3 || column >= 3) throw qvArgumentOutOfRangeException(QV_HERE);
    return values_[3 * row + column];
}

double qvICCMatrix::GetOffset(uint32_t index) const {
    if (index >= 3) throw qvArgumentOutOfRangeException(QV_HERE);
    return values_[9 + index];
}

void qvICCMatrix::SetValues(const std::vector<double>& values) {
    if (values.size() != 9 && values.size() != 12) throw qvArgumentInvalidException(QV_HERE);
    for (size_t i = 0; i < 12; ++i) values_[i] = i < values.size() ? values[i] : 0.0;
}

bool qvICCMatrix::IsIdentity() const { return *this == GetIdentity(); }
