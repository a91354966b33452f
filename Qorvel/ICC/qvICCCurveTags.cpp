/*
 * Reads, writes and evaluates one-dimensional curves held either as a point list or as a function
 * type with its parameters. Read turns the fixed-point numbers of the file into doubles and Write
 * turns them back, so evaluation and editing work on doubles alone. The length of the point list
 * decides how a sampled curve is read, written and evaluated, while a parametric curve needs a
 * parameter count that agrees with its function type, which is tested on reading, writing and
 * evaluating. Both Evaluate methods clamp the argument first and the result last.
 */
#include "ICC/qvICCCurveTags.h"

#include <cmath>

#include "ICC/qvICCNumbers.h"
#include "Utilities/qvException.h"

namespace {

// Evaluate applies this to its argument and its result, so a zero input with a negative exponent,
// for which pow gives infinity, ends as 1.
double ClampUnit(double v) {
    if (v > 1.0) return 1.0;
    return v > 0.0 ? v : 0.0;  // NaN gives 0
}

}  // namespace

// ---- qvICCCurveTag

void qvICCCurveTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // A size of 0 means that the caller does not know it, as for curves embedded in a lookup tag;
    // 12 bytes are the tag start and the count.
    if (size != 0 && size < 12) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    uint32_t count = 0;
    reader->ReadUInt32(count);
    // Worked out in 64 bits, since a count of 0xFFFFFFFF needs 8589934602 bytes and would wrap in
    // 32.
    uint64_t needed = 12 + 2 * static_cast<uint64_t>(count);
    if (size != 0 && size < needed) throw qvICCTagDataException(QV_HERE);
    // Never set aside more entries than the data holds.
    qvICCRequire(reader, needed - 12);
    if (count == 0) {
        SetIdentity(true);
        return;
    }
    std::vector<uint16_t> raw(count);
    reader->ReadArray(raw.data(), count);
    points_.resize(count);
    if (count == 1) {
        // A single entry is an exponent in steps of 1/256, not a sample: 0x0233 is 563 / 256 =
        // 2.19921875.
        points_[0] = raw[0] / 256.0;
    } else {
        for (uint32_t i = 0; i < count; ++i) points_[i] = raw[i] / 65535.0;
    }
}

void qvICCCurveTag::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    qvICCWriteTagStart(writer, kTypeSignature);
    writer->WriteUInt32(GetPointCount());
    if (IsGamma()) {
        writer->WriteUInt16(qvICCEncodeUInt16(points_[0], 256.0));
        return;
    }
    for (double v : points_) writer->WriteUInt16(qvICCEncodeUInt16(v, 65535.0));
}

qvICCTagPtr qvICCCurveTag::Clone() const { return qvICCTagPtr(new qvICCCurveTag(*this)); }

double qvICCCurveTag::Evaluate(double x) const {
    double t = ClampUnit(x);
    if (IsIdentity()) return t;
    double y;
    size_t n = points_.size();
    if (n == 1) {
        y = std::pow(t, points_[0]);
    } else {
        double pos = t * static_cast<double>(n - 1);
        size_t i = static_cast<size_t>(pos);
        // At t = 1 the position is the last point, which has no right neighbour to blend with.
        // Elsewhere, points 0, 0.2, 1 at x = 0.75 give pos 1.5, i 1 and 0.2 + 0.5 * 0.8 = 0.6.
        if (i >= n - 1) {
            y = points_[n - 1];
        } else {
            y = points_[i] + (pos - static_cast<double>(i)) * (points_[i + 1] - points_[i]);
        }
    }
    return ClampUnit(y);
}

qvICCCurveTagPtr qvICCCurveTag::Create() { return qvICCCurveTagPtr(new qvICCCurveTag()); }

// The points start at 0 until they are set; a count of 1 makes a gamma curve with exponent 0, and
// a count of 0 the identity.
qvICCCurveTagPtr qvICCCurveTag::Create(uint32_t count) {
    qvICCCurveTagPtr curve(new qvICCCurveTag());
    curve->points_.assign(count, 0.0);
    return curve;
}

qvICCCurveTagPtr qvICCCurveTag::Create(const std::vector<double>& points) {
    qvICCCurveTagPtr curve(new qvICCCurveTag());
    curve->points_ = points;
    return curve;
}

qvICCCurveTagPtr qvICCCurveTag::Create(double gamma) {
    qvICCCurveTagPtr curve(new qvICCCurveTag());
    curve->points_.assign(1, gamma);
    return curve;
}

double qvICCCurveTag::GetPoint(uint32_t index) const {
    if (index >= points_.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    return points_[index];
}

void qvICCCurveTag::SetPoint(uint32_t index, double value) {
    if (index >= points_.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    points_[index] = value;
}

double qvICCCurveTag::GetGamma() const {
    if (IsGamma()) return points_[0];
    if (IsIdentity()) return 1.0;
    throw qvNotSupportedException(QV_HERE);
}

// ---- qvICCParametricCurveTag

void qvICCParametricCurveTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (size != 0 && size < 12) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    reader->ReadUInt16(functionType_);
    qvICCSkip(reader, 2);
    // With a known size, every whole 4-byte word after the 12-byte head is a parameter: size 24
    // gives 3, which suits type 1 and is refused for the others by CheckParameterCount. Without
    // one, the function type alone sets the count.
    uint32_t count = size != 0 ? (size - 12) / 4 : GetParameterCount();
    qvICCRequire(reader, 4 * static_cast<uint64_t>(count));
    parameters_.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        int32_t n = 0;
        reader->ReadInt32(n);
        parameters_[i] = n / 65536.0;
    }
    CheckParameterCount();
}

void qvICCParametricCurveTag::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // Tested before the first byte goes out, so a mismatch leaves the stream untouched.
    CheckParameterCount();
    qvICCWriteTagStart(writer, kTypeSignature);
    writer->WriteUInt16(functionType_);
    writer->WriteUInt16(0);
    for (double p : parameters_) writer->WriteInt32(qvICCToS15Fixed16(p));
}

qvICCTagPtr qvICCParametricCurveTag::Clone() const {
    return qvICCTagPtr(new qvICCParametricCurveTag(*this));
}

uint32_t qvICCParametricCurveTag::GetParameterCount() const {
    static const uint32_t counts[5] = {1, 3, 4, 5, 7};
    int16_t type = static_cast<int16_t>(functionType_);
    if (type < 0 || type > 4) throw qvNotSupportedException(QV_HERE);
    return counts[type];
}

void qvICCParametricCurveTag::CheckParameterCount() const {
    if (parameters_.size() != GetParameterCount()) throw qvNotSupportedException(QV_HERE);
}

double qvICCParametricCurveTag::Evaluate(double x) const {
    CheckParameterCount();
    double t = ClampUnit(x);
    if (IsIdentity()) return t;
    const std::vector<double>& p = parameters_;
    double g = p[0];
    double y;
    switch (functionType_) {
        case 0:
            y = std::pow(t, g);
            break;
        case 1:
            // A threshold that is not a number (a = b = 0) takes the second branch.
            y = (t >= -p[2] / p[1]) ? std::pow(p[1] * t + p[2], g) : 0.0;
            break;
        case 2:
            y = (t >= -p[2] / p[1]) ? std::pow(p[1] * t + p[2], g) + p[3] : p[3];
            break;
        case 3:
            y = (t >= p[4]) ? std::pow(p[1] * t + p[2], g) : p[3] * t;
            break;
        case 4:
            y = (t >= p[4]) ? std::pow(p[1] * t + p[2], g) + p[5] : p[3] * t + p[6];
            break;
        default:
            throw qvNotSupportedException(QV_HERE);
    }
    return ClampUnit(y);
}

qvICCParametricCurveTagPtr qvICCParametricCurveTag::Create(uint16_t functionType,
                                                           const std::vector<double>& parameters) {
    qvICCParametricCurveTagPtr tag(new qvICCParametricCurveTag());
    tag->functionType_ = functionType;
    tag->parameters_ = parameters;
    return tag;
}
