// What the calibration and validation workflow asks of the window and of the
// settings while it runs. The workflow owns these two narrow interfaces and
// the views implement them, so that the workflow knows nothing of the views.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qvpDisplay.h"

// The main window, as the workflow sees it.
class CalibrationView {
public:
    virtual ~CalibrationView() = default;
    // The display the window stands on; false when it cannot be told.
    virtual bool getDisplayID(qvpDisplayID* display) = 0;
    // Redraws the progress indicator from the workflow's state.
    virtual void updateIndicator() = 0;
    // Shows a patch of one colour, converted through the given display
    // profile; false when it could not be shown.
    virtual bool displayPatchColor(const std::vector<uint8_t>& profile, std::array<uint8_t, 3> color) = 0;
    // Draws the patch shown last again.
    virtual bool refreshImage() = 0;
};

// The settings controller, as the workflow sees it.
class CalibrationSettings {
public:
    virtual ~CalibrationSettings() = default;
    virtual void setCurrentDisplayID(qvpDisplayID display) = 0;
    // The stored settings of the current display into the calibrator, and back.
    virtual bool loadPrefsToCalibrator() = 0;
    virtual bool savePrefsFromCalibrator() = 0;
    // Stores the settings the workflow changed; false when they could not be stored.
    virtual bool setPrefs() = 0;
    virtual bool clearHistory() = 0;
    virtual bool setDeltaTargetFastAdjustMode(bool enabled) = 0;
};
