// The forward model of a calibrated display: per-channel correction curves
// (a device-coordinate transformation) in front of the fitted display model.
// It behaves as the transformed model it derives from and gives that
// combination its own id, "fmmv", and dictionary wrapper.
#pragma once

#include <cstdint>

#include "ForwardModels/qvTransformedForwardModel.h"

class qvSLForwardModel : public qvTransformedForwardModel {
public:
    // "fmmv"
    static constexpr uint32_t kClassCode = 0x666D6D76u;
    static constexpr uint32_t kVersion = 1;

    // Fails as the transformed model does: "Invalid Forward Model specified",
    // "Invalid Transform specified", "Device space mismatch".
    qvSLForwardModel(const qvDeviceCoordTransformationPtr& transform,
                     const qvForwardModelPtr& model);
    // Independent copies of the transformation and the inner model.
    qvSLForwardModel(const qvSLForwardModel& other);
    // Restores a saved display model.
    explicit qvSLForwardModel(const qvDictionary& dictionary);
    ~qvSLForwardModel() override;

    qvForwardModelPtr Clone() const override;
    // "id" 'fmmv', "version" 1 and "base", the transformed model's dictionary;
    // anything else raises qvFileFormatException.
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
};
