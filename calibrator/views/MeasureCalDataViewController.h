// The data view of a calibration: L*a*b* target and measured, grey errors
// and the luminance with its level indicator. Each setter passes its value
// through "%f" text and updates the field on the main thread, waiting.
#pragma once

#include <mutex>
#include <string>

#include "MeasureDataDisplay.h"

class MeasureCalDataViewController : public MeasureDataDisplay {
public:
    void setTargetLstar(float value) override;
    void setTargetAstar(float value) override;
    void setTargetBstar(float value) override;
    void setMeasuredLstar(float value) override;
    void setMeasuredAstar(float value) override;
    void setMeasuredBstar(float value) override;
    void setMaxGrayError(float value) override;
    void setAverageGrayError(float value) override;
    bool RespondsToLuminance() const override { return true; }
    void setMeasuredLuminance(float value) override;
    void setTargetLuminance(float value) override;

    float getTargetLstar() const;
    float getTargetAstar() const;
    float getTargetBstar() const;
    float getMeasuredLstar() const;
    float getMeasuredAstar() const;
    float getMeasuredBstar() const;
    float getMaxGrayError() const;
    float getAverageGrayError() const;
    float getMeasuredLuminance() const;
    float getTargetLuminance() const;
    // The level indicator: the luminance set last, measured or target.
    float IndicatorValue() const;
    float IndicatorCriticalValue() const;

    // Run each time the window shows the view for a task.
    void initialize();

private:
    enum Field {
        kLuminanceMeasured, kLuminanceTarget, kLMeasured, kLTarget, kAMeasured, kATarget,
        kBMeasured, kBTarget, kGrayErrMax, kGrayErrAvg, kFieldCount
    };
    void Set(Field field, float value, bool indicator);
    float Get(Field field) const;

    mutable std::mutex mutex_;
    float _fields[kFieldCount] = {};
    float _indicator = 0.0f;
    float _indicatorCritical = 0.0f;
};
