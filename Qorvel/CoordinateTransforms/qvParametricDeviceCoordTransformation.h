// The base of transformations described by a set of parameters. It adds its
// own dictionary layer ("ctpr") around the base form.
#pragma once

#include "CoordinateTransforms/qvDeviceCoordTransformation.h"

class qvParametricDeviceCoordTransformation : public qvDeviceCoordTransformation {
public:
    // "ctpr"
    static constexpr uint32_t kClassCode = 0x63747072u;
    static constexpr uint32_t kVersion = 1;

    using qvDeviceCoordTransformation::qvDeviceCoordTransformation;
    qvParametricDeviceCoordTransformation(const qvParametricDeviceCoordTransformation&) = default;
    qvParametricDeviceCoordTransformation& operator=(
        const qvParametricDeviceCoordTransformation&) = default;
    ~qvParametricDeviceCoordTransformation() override;

    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
};
