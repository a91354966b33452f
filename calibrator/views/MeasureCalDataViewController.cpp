/*
 * Keeps the numbers of the data view in one array indexed by Field; the public setters and getters
 * only name their slot. Set turns the float into text, and a block on the main thread reads the
 * text back and stores it. One mutex guards the array and both indicator values, so a getter may
 * run on another thread than the block.
 */
#include "MeasureCalDataViewController.h"

#include "SLNumberText.h"
#include "qvpMainThread.h"

void MeasureCalDataViewController::Set(Field field, float value, bool indicator) {
    // The value reaches the field through its "%f" text, on the main thread.
    const std::string text = SLFormatFixed(static_cast<double>(value));
    qvpPerformOnMainThread(
        [this, field, text, indicator] {
            // Locked inside the block, not in Set: a lock held across the wait would keep the
            // block from ever finishing.
            std::lock_guard<std::mutex> lock(mutex_);
            // The field holds the rounded text value, not the argument: 0.12345678 is kept as
            // about 0.123457 and 0.0000004 as 0. Infinity also reads back as 0, while NaN stays
            // NaN.
            const float shown = SLFloatValue(text);
            if (indicator) _indicator = shown;
            _fields[field] = shown;
        },
        true);
}

float MeasureCalDataViewController::Get(Field field) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _fields[field];
}

void MeasureCalDataViewController::setTargetLstar(float value) { Set(kLTarget, value, false); }
void MeasureCalDataViewController::setTargetAstar(float value) { Set(kATarget, value, false); }
void MeasureCalDataViewController::setTargetBstar(float value) { Set(kBTarget, value, false); }
void MeasureCalDataViewController::setMeasuredLstar(float value) { Set(kLMeasured, value, false); }
void MeasureCalDataViewController::setMeasuredAstar(float value) { Set(kAMeasured, value, false); }
void MeasureCalDataViewController::setMeasuredBstar(float value) { Set(kBMeasured, value, false); }
void MeasureCalDataViewController::setMaxGrayError(float value) { Set(kGrayErrMax, value, false); }
void MeasureCalDataViewController::setAverageGrayError(float value) { Set(kGrayErrAvg, value, false); }
// The two luminance setters share one level: a target of 160 followed by a measured 158.5 leaves
// the indicator at 158.5.
void MeasureCalDataViewController::setMeasuredLuminance(float value) { Set(kLuminanceMeasured, value, true); }
void MeasureCalDataViewController::setTargetLuminance(float value) { Set(kLuminanceTarget, value, true); }

float MeasureCalDataViewController::getTargetLstar() const { return Get(kLTarget); }
float MeasureCalDataViewController::getTargetAstar() const { return Get(kATarget); }
float MeasureCalDataViewController::getTargetBstar() const { return Get(kBTarget); }
float MeasureCalDataViewController::getMeasuredLstar() const { return Get(kLMeasured); }
float MeasureCalDataViewController::getMeasuredAstar() const { return Get(kAMeasured); }
float MeasureCalDataViewController::getMeasuredBstar() const { return Get(kBMeasured); }
float MeasureCalDataViewController::getMaxGrayError() const { return Get(kGrayErrMax); }
float MeasureCalDataViewController::getAverageGrayError() const { return Get(kGrayErrAvg); }
float MeasureCalDataViewController::getMeasuredLuminance() const { return Get(kLuminanceMeasured); }
float MeasureCalDataViewController::getTargetLuminance() const { return Get(kLuminanceTarget); }

float MeasureCalDataViewController::IndicatorValue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _indicator;
}

float MeasureCalDataViewController::IndicatorCriticalValue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _indicatorCritical;
}

// Zeroes the fields but leaves _indicator alone, so the level keeps the last luminance until one
// is set again.
void MeasureCalDataViewController::initialize() {
    std::lock_guard<std::mutex> lock(mutex_);
    _indicatorCritical = 100.0f;
    for (float& f : _fields) f = 0.0f;
}
