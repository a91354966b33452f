// The data view of a running task: target and measured L*, a*, b*, the
// grey-balance errors and, in a calibration, the luminance. The workflow
// sets the values from its work-task thread.
#pragma once

#include <cstdint>

class MeasureDataDisplay {
public:
    virtual ~MeasureDataDisplay() = default;
    virtual void setTargetLstar(float value) = 0;
    virtual void setTargetAstar(float value) = 0;
    virtual void setTargetBstar(float value) = 0;
    virtual void setMeasuredLstar(float value) = 0;
    virtual void setMeasuredAstar(float value) = 0;
    virtual void setMeasuredBstar(float value) = 0;
    virtual void setMaxGrayError(float value) = 0;
    virtual void setAverageGrayError(float value) = 0;
    // Optional: a view that shows no luminance answers false and ignores them.
    virtual bool RespondsToLuminance() const { return false; }
    virtual void setMeasuredLuminance(float) {}
    virtual void setTargetLuminance(float) {}
    // The patch the next measured values are of: its place in the chart
    // being measured (from 0) and the chart's number of patches. Optional.
    virtual void setPatchNumber(uint32_t, uint32_t) {}
};
