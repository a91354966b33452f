// The data view of a monitor or system check: L*a*b* target and measured
// and the grey errors; no luminance.
#pragma once

#include <mutex>

#include "MeasureDataDisplay.h"

// Overrides no luminance member of MeasureDataDisplay, so the base class's own versions answer
// calls made through that interface.
class MeasurePasDataViewController : public MeasureDataDisplay {
public:
    void setTargetLstar(float value) override;
    void setTargetAstar(float value) override;
    void setTargetBstar(float value) override;
    void setMeasuredLstar(float value) override;
    void setMeasuredAstar(float value) override;
    void setMeasuredBstar(float value) override;
    void setMaxGrayError(float value) override;
    void setAverageGrayError(float value) override;

    float getTargetLstar() const;
    float getTargetAstar() const;
    float getTargetBstar() const;
    float getMeasuredLstar() const;
    float getMeasuredAstar() const;
    float getMeasuredBstar() const;
    float getMaxGrayErr() const;
    float getAvgGrayErr() const;

    void initialize();

private:
    // kFieldCount must stay last: the enumerators count from 0, so it equals the number of slots,
    // 8 here, and sizes _fields.
    enum Field {
        kLMeasured, kLTarget, kAMeasured, kATarget, kBMeasured, kBTarget, kGrayErrMax, kGrayErrAvg, kFieldCount
    };
    void Set(Field field, float value);
    float Get(Field field) const;

    // Mutable so that the const Get can lock it.
    mutable std::mutex mutex_;
    float _fields[kFieldCount] = {};
};
