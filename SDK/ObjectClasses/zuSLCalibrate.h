// The display calibrator behind an "SLca" handle: one display calibration
// state, shared through a counted pointer.
#pragma once

#include "ObjectClasses/zuObject.h"
#include "SLCalibrator/qvSLCalibrate.h"

class zuSLCalibrate : public TzuObject<qvSLCalibrate> {
public:
    static constexpr uint32_t kHandleType = zuFourCC("SLca");

    explicit zuSLCalibrate(const qvCountedPointer<qvSLCalibrate>& state)
        : TzuObject<qvSLCalibrate>(state) {}
    ~zuSLCalibrate() override;
};
