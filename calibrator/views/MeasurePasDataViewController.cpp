/*
 * Stores the values of a check in _fields, one slot for each setter and getter pair. A new value
 * travels as decimal text to the main thread and is stored there under the mutex that Get also
 * takes. Unlike the setters, initialize() writes the slots directly on the calling thread.
 */
#include "MeasurePasDataViewController.h"

#include <string>

#include "SLNumberText.h"
#include "qvpMainThread.h"

void MeasurePasDataViewController::Set(Field field, float value) {
    // Widening to double is exact, so precision is lost in the six-decimal text: 2.3456789 is kept
    // as about 2.345679.
    const std::string text = SLFormatFixed(static_cast<double>(value));
    qvpPerformOnMainThread(
        [this, field, text] {
            // The lock belongs to the block because Set waits for it; taken in Set, it would leave
            // both threads hanging.
            std::lock_guard<std::mutex> lock(mutex_);
            _fields[field] = SLFloatValue(text);
        },
        true);
}

float MeasurePasDataViewController::Get(Field field) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return _fields[field];
}

void MeasurePasDataViewController::setTargetLstar(float value) { Set(kLTarget, value); }
void MeasurePasDataViewController::setTargetAstar(float value) { Set(kATarget, value); }
void MeasurePasDataViewController::setTargetBstar(float value) { Set(kBTarget, value); }
void MeasurePasDataViewController::setMeasuredLstar(float value) { Set(kLMeasured, value); }
void MeasurePasDataViewController::setMeasuredAstar(float value) { Set(kAMeasured, value); }
void MeasurePasDataViewController::setMeasuredBstar(float value) { Set(kBMeasured, value); }
void MeasurePasDataViewController::setMaxGrayError(float value) { Set(kGrayErrMax, value); }
void MeasurePasDataViewController::setAverageGrayError(float value) { Set(kGrayErrAvg, value); }

float MeasurePasDataViewController::getTargetLstar() const { return Get(kLTarget); }
float MeasurePasDataViewController::getTargetAstar() const { return Get(kATarget); }
float MeasurePasDataViewController::getTargetBstar() const { return Get(kBTarget); }
float MeasurePasDataViewController::getMeasuredLstar() const { return Get(kLMeasured); }
float MeasurePasDataViewController::getMeasuredAstar() const { return Get(kAMeasured); }
float MeasurePasDataViewController::getMeasuredBstar() const { return Get(kBMeasured); }
float MeasurePasDataViewController::getMaxGrayErr() const { return Get(kGrayErrMax); }
float MeasurePasDataViewController::getAvgGrayErr() const { return Get(kGrayErrAvg); }

void MeasurePasDataViewController::initialize() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Runs over the whole array, so a slot added to Field is cleared without a change here.
    for (float& f : _fields) f = 0.0f;
}
