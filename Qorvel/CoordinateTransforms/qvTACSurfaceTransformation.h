// Adds as black what the total-ink limit leaves: TAC minus the sum of the
// input values, held to the black limit. When the remainder exceeds the black
// limit the largest value (black on a tie with black) is reduced by the
// excess. Saved as "ctts"; cannot invert discontinuities.
//
// DeviceToDevice writes a working list held in the object: one object
// converts on one thread at a time; each worker uses its own CloneReference.
#pragma once

#include <vector>

#include "CoordinateTransforms/qvDeviceCoordTransformation.h"

class qvTACSurfaceTransformation : public qvDeviceCoordTransformation {
public:
    // "ctts"
    static constexpr uint32_t kClassCode = 0x63747473u;
    static constexpr uint32_t kVersion = 1;

    explicit qvTACSurfaceTransformation(const qvDictionary& dictionary);
    qvTACSurfaceTransformation(const qvTACSurfaceTransformation& other) = default;
    ~qvTACSurfaceTransformation() override;

    qvCountedPointer<qvDeviceCoordTransformation> CloneReference() const override;
    // Always true; an input with more channels than the output space, or an
    // output space without channels, raises qvArgumentInvalidException. out is
    // sized to the output space. Allocates nothing once out has that size.
    bool DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const override;
    // Raises qvInvalidOperationException.
    qvDeviceCoord InvertDiscontinuities(const qvDeviceCoord& positions) const override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    double TACLimit = 0.0;
    double BlackLimit = 0.0;

private:
    // One value per output channel once loaded.
    mutable std::vector<double> workValues;
};
