// ICC number types: XYZNumber, the chromaticity pair, dateTimeNumber and the
// 16-bit PCS coordinate of colorant and named-colour entries; and the
// encoders from doubles to the fixed-point and integer forms of ICC files.
#pragma once

#include <cstdint>

#include "ICC/qvBinaryReader.h"
#include "ICC/qvBinaryWriter.h"

// Encoders. Each rounds v × scale to the nearest integer, ties away from zero
// (trunc(v × scale ± 0.5)), and clamps the result to the type's range, so a
// value just outside the range is written as the nearest end instead of
// wrapping around. NaN is written as 0.
int32_t qvICCEncodeInt32(double v, double scale);
uint32_t qvICCEncodeUInt32(double v, double scale);
uint16_t qvICCEncodeUInt16(double v, double scale);
uint8_t qvICCEncodeUInt8(double v, double scale);

// s15Fixed16Number and u16Fixed16Number from a double.
inline int32_t qvICCToS15Fixed16(double v) { return qvICCEncodeInt32(v, 65536.0); }
inline uint32_t qvICCToU16Fixed16(double v) { return qvICCEncodeUInt32(v, 65536.0); }

class qvICCFixedXYZNumber {
public:
    qvICCFixedXYZNumber() = default;
    qvICCFixedXYZNumber(double x, double y, double z) : x_(x), y_(y), z_(z) {}

    void Read(const qvICCReaderPtr& reader);
    void Write(const qvICCWriterPtr& writer) const;

    void GetXYZ(double& x, double& y, double& z) const {
        x = x_;
        y = y_;
        z = z_;
    }
    double GetX() const { return x_; }
    double GetY() const { return y_; }
    double GetZ() const { return z_; }
    void SetX(double v) { x_ = v; }
    void SetY(double v) { y_ = v; }
    void SetZ(double v) { z_ = v; }

    bool operator==(const qvICCFixedXYZNumber& other) const = default;

private:
    double x_ = 0.0;
    double y_ = 0.0;
    double z_ = 0.0;
};

class qvICCFixedXYNumber {
public:
    qvICCFixedXYNumber() = default;
    qvICCFixedXYNumber(double x, double y) : x_(x), y_(y) {}

    void Read(const qvICCReaderPtr& reader);
    void Write(const qvICCWriterPtr& writer) const;

    double GetX() const { return x_; }
    double GetY() const { return y_; }
    void SetX(double v) { x_ = v; }
    void SetY(double v) { y_ = v; }

    bool operator==(const qvICCFixedXYNumber& other) const = default;

private:
    double x_ = 0.0;
    double y_ = 0.0;
};

class qvICCDateTime {
public:
    qvICCDateTime() = default;
    qvICCDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hours, uint16_t minutes,
                  uint16_t seconds)
        : year_(year), month_(month), day_(day), hours_(hours), minutes_(minutes),
          seconds_(seconds) {}

    // The current date and time in UTC; all fields 0 when the clock cannot be
    // broken down. Thread-safe.
    static qvICCDateTime Now();
    // The UTC breakdown of a calendar time (seconds since the epoch).
    static qvICCDateTime FromTime(int64_t secondsSinceEpoch);

    void Read(const qvICCReaderPtr& reader);
    void Write(const qvICCWriterPtr& writer) const;

    void GetDate(uint16_t& year, uint16_t& month, uint16_t& day) const {
        year = year_;
        month = month_;
        day = day_;
    }
    uint16_t GetYear() const { return year_; }
    uint16_t GetMonth() const { return month_; }
    uint16_t GetDay() const { return day_; }
    uint16_t GetHours() const { return hours_; }
    uint16_t GetMinutes() const { return minutes_; }
    uint16_t GetSeconds() const { return seconds_; }

    bool operator==(const qvICCDateTime& other) const = default;

private:
    uint16_t year_ = 0;
    uint16_t month_ = 0;
    uint16_t day_ = 0;
    uint16_t hours_ = 0;
    uint16_t minutes_ = 0;
    uint16_t seconds_ = 0;
};

// Three 16-bit PCS values; the encoding (version 4 Lab, legacy Lab or XYZ) is
// the caller's choice and is not recorded. Encoders clamp to 0..65535.
class qvICCPCSCoordinate {
public:
    qvICCPCSCoordinate() = default;
    qvICCPCSCoordinate(uint16_t v0, uint16_t v1, uint16_t v2) : values_{v0, v1, v2} {}

    // L* 0, a* 0, b* 0 in the version 4 Lab encoding.
    static qvICCPCSCoordinate LabOrigin() { return qvICCPCSCoordinate(0, 32896, 32896); }
    // A coordinate from L*a*b* in the version 4 encoding.
    static qvICCPCSCoordinate FromLab(double L, double a, double b);

    void SetValues(uint16_t v0, uint16_t v1, uint16_t v2) {
        values_[0] = v0;
        values_[1] = v1;
        values_[2] = v2;
    }
    void GetValues(uint16_t& v0, uint16_t& v1, uint16_t& v2) const {
        v0 = values_[0];
        v1 = values_[1];
        v2 = values_[2];
    }

    void SetLab(double L, double a, double b);
    void GetLab(double& L, double& a, double& b) const;
    void SetLabV2(double L, double a, double b);
    // The version 2 (legacy) Lab encoding: L* = e1 x 100 / 65280,
    // a* = e2 / 256 - 128, b* = e3 / 256 - 128.
    void GetLabV2(double& L, double& a, double& b) const;
    void SetXYZ(double x, double y, double z);
    void GetXYZ(double& x, double& y, double& z) const;

    void Read(const qvICCReaderPtr& reader);
    void Write(const qvICCWriterPtr& writer) const;

    bool operator==(const qvICCPCSCoordinate& other) const = default;

private:
    uint16_t values_[3] = {0, 0, 0};
};
