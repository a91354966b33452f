// The abstract base of the transformations that carry a device coordinate of
// one device space (the input space) to a device coordinate of another (the
// output space) without passing through colour, with the discontinuity
// positions every transformation carries.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "System/qvCountedPointer.h"

class qvDictionary;

class qvDeviceCoordTransformation {
public:
    // "ctdv"
    static constexpr uint32_t kClassCode = 0x63746476u;
    static constexpr uint32_t kVersion = 1;

    // No discontinuities.
    qvDeviceCoordTransformation(const qvDeviceSpace& input, const qvDeviceSpace& output);
    qvDeviceCoordTransformation(const qvDeviceCoordTransformation& other) = default;
    // The channels of the source's input space whose flag is set; the output
    // space is the source's.
    qvDeviceCoordTransformation(const qvDeviceCoordTransformation& source,
                                const std::vector<bool>& keep);
    qvDeviceCoordTransformation& operator=(const qvDeviceCoordTransformation& other) = default;

    virtual ~qvDeviceCoordTransformation();
    // A new, independent copy (the way each worker gets its own).
    virtual qvCountedPointer<qvDeviceCoordTransformation> CloneReference() const;
    // Transforms in into out (sized to the output space); true when out holds
    // the result.
    virtual bool DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const = 0;
    // The input positions that the transformation carries onto the given
    // output positions.
    virtual qvDeviceCoord InvertDiscontinuities(const qvDeviceCoord& positions) const = 0;
    // Whether every output channel depends on at most one input channel.
    virtual bool IsPerChannel() const;
    virtual void Load(const qvDictionary& dictionary);
    virtual void Save(qvDictionary& dictionary) const;

    qvDeviceSpace inputDeviceSpace;
    qvDeviceSpace outputDeviceSpace;
    // 0 none, 1 one position per input channel, 2 non-planar.
    uint32_t DiscontinuityType;
    qvDeviceCoord XDiscontinuities;
};

typedef qvCountedPointer<qvDeviceCoordTransformation> qvDeviceCoordTransformationPtr;
