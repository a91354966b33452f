// A chain of device-coordinate transformations: a coordinate goes through
// each element in order. The chain keeps its discontinuity record up to date
// as elements are appended.
#pragma once

#include <cstdint>
#include <vector>

#include "CoordinateTransforms/qvDeviceCoordTransformation.h"

class qvCompositeDeviceCoordTransformation : public qvDeviceCoordTransformation {
public:
    // "cdct"
    static constexpr uint32_t kClassCode = 0x63646374u;
    static constexpr uint32_t kVersion = 1;

    // Appends a clone of each element in order; an empty list raises
    // qvArgumentInvalidException.
    explicit qvCompositeDeviceCoordTransformation(
        const std::vector<qvDeviceCoordTransformationPtr>& elements);
    // The other chain behind the embedding of the channels whose flag is set
    // (the others held at 0).
    qvCompositeDeviceCoordTransformation(const qvCompositeDeviceCoordTransformation& other,
                                         const std::vector<bool>& mask);
    explicit qvCompositeDeviceCoordTransformation(const qvDictionary& dictionary);
    ~qvCompositeDeviceCoordTransformation() override;

    qvCountedPointer<qvDeviceCoordTransformation> CloneReference() const override;
    bool DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const override;
    qvDeviceCoord InvertDiscontinuities(const qvDeviceCoord& positions) const override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
    // Appends a clone of the transformation and recomputes the discontinuities.
    virtual void AppendChild(const qvDeviceCoordTransformationPtr& transformation);
    // Not available: raises qvNotImplementedException.
    virtual void RemoveChild(const qvDeviceCoordTransformationPtr& transformation);

    const std::vector<qvDeviceCoordTransformationPtr>& GetElements() const { return elements; }
    bool AllInvertible() const { return allInvertible; }

private:
    // The base part of another chain, no elements.
    explicit qvCompositeDeviceCoordTransformation(const qvDeviceCoordTransformation& basePart);
    void SizeStages() const;

    std::vector<qvDeviceCoordTransformationPtr> elements;
    bool allInvertible;
    // The output of each element during DeviceToDevice.
    mutable std::vector<qvDeviceCoord> stages;
};
