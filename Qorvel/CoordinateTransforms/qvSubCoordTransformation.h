// Embeds a coordinate of a sub-space of colorants into a larger device
// space: each output channel whose colorant the input space has takes that
// input value, every other output channel its default value.
#pragma once

#include <cstdint>
#include <vector>

#include "CoordinateTransforms/qvDeviceCoordTransformation.h"

class qvSubCoordTransformation : public qvDeviceCoordTransformation {
public:
    // "ctsb"
    static constexpr uint32_t kClassCode = 0x63747362u;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kUnfed = 0xFFFFFFFFu;

    // The defaults need one value per output channel.
    qvSubCoordTransformation(const qvDeviceSpace& input, const qvDeviceSpace& output,
                             const qvDeviceCoord& defaults);
    qvSubCoordTransformation(const qvSubCoordTransformation& other) = default;
    explicit qvSubCoordTransformation(const qvDictionary& dictionary);
    ~qvSubCoordTransformation() override;

    qvCountedPointer<qvDeviceCoordTransformation> CloneReference() const override;
    // Raises qvArgumentInvalidException for coordinates of the wrong size.
    bool DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const override;
    qvDeviceCoord InvertDiscontinuities(const qvDeviceCoord& positions) const override;
    bool IsPerChannel() const override;
    // Checks the restored lists against both spaces.
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    qvDeviceCoord defaultCoords;
    std::vector<uint32_t> channelIndex;
};
