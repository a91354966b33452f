// CMY to CMYK with black a fixed fraction of the total ink: black makes up
// KFraction of c + m + y + black until it reaches 1. Saved as "ctkf"; cannot
// invert discontinuities.
#pragma once

#include "CoordinateTransforms/qvDeviceCoordTransformation.h"

class qvAddFixedKFracDeviceCoordTransformation : public qvDeviceCoordTransformation {
public:
    // "ctkf"
    static constexpr uint32_t kClassCode = 0x63746B66u;
    static constexpr uint32_t kVersion = 1;

    // CMY to CMYK. A fraction outside 0..1 raises qvArgumentInvalidException.
    explicit qvAddFixedKFracDeviceCoordTransformation(double fraction);
    explicit qvAddFixedKFracDeviceCoordTransformation(const qvDictionary& dictionary);
    qvAddFixedKFracDeviceCoordTransformation(const qvAddFixedKFracDeviceCoordTransformation& other) =
        default;
    ~qvAddFixedKFracDeviceCoordTransformation() override;

    qvCountedPointer<qvDeviceCoordTransformation> CloneReference() const override;
    // False, out untouched and a line in the log, unless in has 3 channels
    // and out 4. Reads only; allocates nothing.
    bool DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const override;
    // Raises qvInvalidOperationException.
    qvDeviceCoord InvertDiscontinuities(const qvDeviceCoord& positions) const override;
    // A saved fraction outside 0..1 raises qvArgumentInvalidException.
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    double GetKFraction() const { return KFraction; }
    // A fraction outside 0..1 raises qvArgumentInvalidException.
    void SetKFraction(double fraction);

private:
    double KFraction = 0.0;
};
