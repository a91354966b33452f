/*
 * Turns doubles into the clamped integers of ICC files and back, and reads and writes the small
 * records built from them. The encoders share one rounding function, so NaN and out-of-range input
 * end the same way in each. XYZ and chromaticity objects hold doubles and round on Write; dates
 * and PCS coordinates hold the 16-bit numbers themselves, so Lab and XYZ values are already
 * rounded when they are set.
 */
#include "ICC/qvICCNumbers.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "Utilities/qvException.h"

namespace {

// trunc(v × scale ± 0.5), clamped to [lo, hi]; NaN gives 0.
double RoundClamped(double v, double scale, double lo, double hi) {
    double scaled = v * scale;
    if (std::isnan(scaled)) return 0.0;
    // The half is added away from zero before the cut: 2.5 gives trunc(3.0) = 3 and -2.5 gives
    // trunc(-3.0) = -3.
    double r = std::trunc(scaled + (v < 0 ? -0.5 : 0.5));
    // Clamping must come before the callers' casts, because converting a double outside the
    // integer's range is undefined in C++. Infinities end at lo or hi here too.
    if (r < lo) return lo;
    if (r > hi) return hi;
    return r;
}

void CheckReader(const qvICCReaderPtr& reader) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
}

void CheckWriter(const qvICCWriterPtr& writer) {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
}

}  // namespace

int32_t qvICCEncodeInt32(double v, double scale) {
    // Example with scale 65536: 1.5 gives 98304, while 32768.0 gives 2147483648 and is clamped to
    // 2147483647.
    return static_cast<int32_t>(RoundClamped(v, scale, -2147483648.0, 2147483647.0));
}

uint32_t qvICCEncodeUInt32(double v, double scale) {
    return static_cast<uint32_t>(RoundClamped(v, scale, 0.0, 4294967295.0));
}

uint16_t qvICCEncodeUInt16(double v, double scale) {
    return static_cast<uint16_t>(RoundClamped(v, scale, 0.0, 65535.0));
}

uint8_t qvICCEncodeUInt8(double v, double scale) {
    return static_cast<uint8_t>(RoundClamped(v, scale, 0.0, 255.0));
}

// ---- qvICCFixedXYZNumber

void qvICCFixedXYZNumber::Read(const qvICCReaderPtr& reader) {
    CheckReader(reader);
    int32_t n = 0;
    reader->ReadInt32(n);
    // A 32-bit integer divided by 65536.0 is exact in a double, so Read followed by Write gives
    // back the same number.
    x_ = n / 65536.0;
    reader->ReadInt32(n);
    y_ = n / 65536.0;
    reader->ReadInt32(n);
    z_ = n / 65536.0;
}

void qvICCFixedXYZNumber::Write(const qvICCWriterPtr& writer) const {
    CheckWriter(writer);
    writer->WriteInt32(qvICCToS15Fixed16(x_));
    writer->WriteInt32(qvICCToS15Fixed16(y_));
    writer->WriteInt32(qvICCToS15Fixed16(z_));
}

// ---- qvICCFixedXYNumber

void qvICCFixedXYNumber::Read(const qvICCReaderPtr& reader) {
    CheckReader(reader);
    uint32_t n = 0;
    // Unsigned, unlike the XYZ numbers: values from 0 to just under 65536 can be stored, and Write
    // turns a negative one into 0.
    reader->ReadUInt32(n);
    x_ = n / 65536.0;
    reader->ReadUInt32(n);
    y_ = n / 65536.0;
}

void qvICCFixedXYNumber::Write(const qvICCWriterPtr& writer) const {
    CheckWriter(writer);
    writer->WriteUInt32(qvICCToU16Fixed16(x_));
    writer->WriteUInt32(qvICCToU16Fixed16(y_));
}

// ---- qvICCDateTime

qvICCDateTime qvICCDateTime::FromTime(int64_t secondsSinceEpoch) {
    std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
    struct tm broken {};
    if (gmtime_r(&t, &broken) == nullptr) return qvICCDateTime();
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become year 2024, month 1.
    return qvICCDateTime(static_cast<uint16_t>(broken.tm_year + 1900),
                         static_cast<uint16_t>(broken.tm_mon + 1),
                         static_cast<uint16_t>(broken.tm_mday),
                         static_cast<uint16_t>(broken.tm_hour),
                         static_cast<uint16_t>(broken.tm_min),
                         static_cast<uint16_t>(broken.tm_sec));
}

qvICCDateTime qvICCDateTime::Now() {
    return FromTime(static_cast<int64_t>(std::time(nullptr)));
}

void qvICCDateTime::Read(const qvICCReaderPtr& reader) {
    CheckReader(reader);
    reader->ReadUInt16(year_);
    reader->ReadUInt16(month_);
    reader->ReadUInt16(day_);
    reader->ReadUInt16(hours_);
    reader->ReadUInt16(minutes_);
    reader->ReadUInt16(seconds_);
}

void qvICCDateTime::Write(const qvICCWriterPtr& writer) const {
    CheckWriter(writer);
    writer->WriteUInt16(year_);
    writer->WriteUInt16(month_);
    writer->WriteUInt16(day_);
    writer->WriteUInt16(hours_);
    writer->WriteUInt16(minutes_);
    writer->WriteUInt16(seconds_);
}

// ---- qvICCPCSCoordinate

qvICCPCSCoordinate qvICCPCSCoordinate::FromLab(double L, double a, double b) {
    qvICCPCSCoordinate c;
    c.SetLab(L, a, b);
    return c;
}

void qvICCPCSCoordinate::SetLab(double L, double a, double b) {
    // The scaling is done in the argument, so the encoder only rounds and clamps. L 50 gives
    // 32767.5 and is stored as 32768; a 0 gives 128 x 257 = 32896; a 127 gives 65535, the top of
    // the range.
    values_[0] = qvICCEncodeUInt16(L * 65535.0 / 100.0, 1.0);
    values_[1] = qvICCEncodeUInt16((a + 128.0) * 257.0, 1.0);
    values_[2] = qvICCEncodeUInt16((b + 128.0) * 257.0, 1.0);
}

void qvICCPCSCoordinate::GetLab(double& L, double& a, double& b) const {
    // Inverse of SetLab up to rounding: the 32768 stored for L 50 comes back as about 50.0008.
    L = values_[0] * 100.0 / 65535.0;
    a = values_[1] / 257.0 - 128.0;
    b = values_[2] / 257.0 - 128.0;
}

void qvICCPCSCoordinate::GetLabV2(double& L, double& a, double& b) const {
    // L 100 is 65280 here, so a stored 65535 decodes to 100.390625. Reading version 4 numbers this
    // way shifts the colour, as nothing in the object tells the encodings apart.
    L = values_[0] * 100.0 / 65280.0;
    a = values_[1] / 256.0 - 128.0;
    b = values_[2] / 256.0 - 128.0;
}

void qvICCPCSCoordinate::SetLabV2(double L, double a, double b) {
    values_[0] = qvICCEncodeUInt16(L * 65280.0 / 100.0, 1.0);
    values_[1] = qvICCEncodeUInt16((a + 128.0) * 256.0, 1.0);
    values_[2] = qvICCEncodeUInt16((b + 128.0) * 256.0, 1.0);
}

void qvICCPCSCoordinate::SetXYZ(double x, double y, double z) {
    // 1.0 is stored as 32768, so the largest value is 65535 / 32768, just under 2; 2.0 is clamped
    // to 65535 and negative values to 0.
    values_[0] = qvICCEncodeUInt16(x, 32768.0);
    values_[1] = qvICCEncodeUInt16(y, 32768.0);
    values_[2] = qvICCEncodeUInt16(z, 32768.0);
}

void qvICCPCSCoordinate::GetXYZ(double& x, double& y, double& z) const {
    x = values_[0] / 32768.0;
    y = values_[1] / 32768.0;
    z = values_[2] / 32768.0;
}

void qvICCPCSCoordinate::Read(const qvICCReaderPtr& reader) {
    CheckReader(reader);
    reader->ReadArray(values_, 3);
}

void qvICCPCSCoordinate::Write(const qvICCWriterPtr& writer) const {
    CheckWriter(writer);
    writer->WriteArray(values_, 3);
}
