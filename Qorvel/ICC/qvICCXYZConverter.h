// Converts between the engine's XYZ triples (0..100) and ICC XYZ numbers
// (0..1, multiples of 1/65536). Each conversion overwrites the converter's
// result of that direction and returns a reference to it; make one converter
// per thread.
#pragma once

#include "ColorSpaces/qvXYZ.h"
#include "ICC/qvICCNumbers.h"

class qvICCXYZConverter {
public:
    qvICCXYZConverter() = default;
    virtual ~qvICCXYZConverter() {}

    // Each component v / 100 quantised to n / 65536, n = round16(v / 100)
    // clamped to the signed 32-bit range.
    const qvICCFixedXYZNumber& ToFixedXYZ(double x, double y, double z);
    const qvICCFixedXYZNumber& ToFixedXYZ(const qvXYZ& xyz) { return ToFixedXYZ(xyz.x, xyz.y, xyz.z); }
    // Each component × 100.
    const qvXYZ& FromFixedXYZ(const qvICCFixedXYZNumber& number);

private:
    qvXYZ xyz_;
    qvICCFixedXYZNumber number_;
};
