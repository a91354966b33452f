// The i1Pro (and i1Pro 3) preferences: illuminant, observer, density
// standard, scaling and mode of the model. The panel's controls are kept as
// their selected values (the application draws them); a value that no
// control offers shows the "not found" alert.
#pragma once

#include <cstdint>
#include <string>

class EyeOneModel;
class EyeOneController;

class EyeOnePreferencesController {
public:
    EyeOnePreferencesController() = default;
    virtual ~EyeOnePreferencesController() = default;

    void setEyeOneModel(EyeOneModel* model, EyeOneController* controller, int32_t mode);
    void updateMode(int32_t mode);
    void updateIlluminant();
    void updateObserver();
    void updateDensitySpec();
    void updateScaling();
    // The change actions: the control's new value.
    void changeIlluminant(int32_t tag);
    void changeObserver(int32_t tag);
    void changeDensitySpec(int32_t tag);
    void setScaling(bool on);
    void changeMode(int32_t index);
    // Whether a change may be applied: an instrument is connected.
    bool activateMeasurementMode();

    // The panel's controls.
    int32_t illuminantCell = -1, observerCell = -1, densitySpecCell = -1, modeItem = -1;
    bool scaleBox = false;

protected:
    EyeOneModel* theModel = nullptr;
    EyeOneController* theEyeOneController = nullptr;
};

// The i1Pro 3 panel: its model and controller come from its connections.
class EyeOne3PreferencesController : public EyeOnePreferencesController {
public:
    void Connect(EyeOneModel* model, EyeOneController* controller) {
        theModel = model;
        theEyeOneController = controller;
    }
};
