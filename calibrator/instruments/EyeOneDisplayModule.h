// The i1Display 3 colorimeter: its model over the instrument library, the
// controller that retries a reading once, and the module that averages XYZ
// readings.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "InstrumentModule.h"

class SLWorkLogger;

// Owns the library session and the device handle. Copying is disabled because two copies would
// both shut the library down on destruction.
class EyeOneDisplayModel {
public:
    EyeOneDisplayModel();
    ~EyeOneDisplayModel();
    EyeOneDisplayModel(const EyeOneDisplayModel&) = delete;
    EyeOneDisplayModel& operator=(const EyeOneDisplayModel&) = delete;

    // Can be called again while a device is open: the old handle is closed before the device is
    // looked up anew.
    bool openDevice();
    bool closeDevice();
    // X, Y, Z of one reading (single precision), the settings sent first.
    bool readXYZ(std::vector<float>& xyz);
    void setNewZUCallsPtr(NewZUCalls* calls) { _NewZUCallsPtr = calls; }
    int32_t LastStatus() const { return _lastStatus; }

private:
    NewZUCalls* _NewZUCallsPtr = nullptr;
    // Zero means that no handle is held.
    uint64_t _devHndl = 0;
    // Result of the latest library call that reported a status; 0 is success.
    int32_t _lastStatus = 0;
    bool _initialized = false;
    SLWorkLogger* _logger;
};

class EyeOneDisplayController {
public:
    explicit EyeOneDisplayController(EyeOneDisplayModel* model) : theModel(model) {}
    // One reading, tried at most twice; empty when both fail.
    std::vector<float> getXYZ();
    bool loadDevice() { return theModel->openDevice(); }
    bool unloadDevice() { return theModel->closeDevice(); }
    void setNewZUCallsPtr(NewZUCalls* calls) { theModel->setNewZUCallsPtr(calls); }
    bool getCommandPerformedOK() const { return commandPerformedOK; }

private:
    // Not owned: the model must outlive the controller.
    EyeOneDisplayModel* theModel;
    // Outcome of the last getXYZ; loading and unloading the device do not change it.
    bool commandPerformedOK = true;
};

// Presents the colorimeter through the InstrumentModule interface. Device and reading calls go
// through the controller, while the mode and the display white are simply stored here for
// measureXYZ to pass on.
class EyeOneDisplayModule : public InstrumentModule {
public:
    EyeOneDisplayModule();
    ~EyeOneDisplayModule() override;

    int32_t tag() const override { return _measureMode; }
    bool SetNewZUCalls(NewZUCalls* calls) override;
    // Accepts any number and sends nothing to the instrument; the value is used at the next
    // measureXYZ and is also what tag() reports.
    bool SetMode(int32_t mode) override {
        _measureMode = mode;
        return true;
    }
    void setDisplayWhite(std::vector<double> white) override { _DisplayWhiteXYZ = std::move(white); }
    // Reports success without contacting the instrument.
    bool Calibrate() override { return true; }
    bool RespondsToLoadDevice() const override { return true; }
    bool loadDevice() override { return _eyeOneDisplayController->loadDevice(); }
    bool unloadDevice() override { return _eyeOneDisplayController->unloadDevice(); }
    bool RespondsToGetXYZ() const override { return true; }
    std::vector<double> getXYZ() override;

    bool measureXYZ();
    const std::vector<double>& DisplayWhite() const { return _DisplayWhiteXYZ; }
    uint32_t WindowSize() const { return _uiNumXYZSamples; }
    EyeOneDisplayModel* Model() const { return model_.get(); }

private:
    // Declared before the controller, which points to it: members are destroyed in reverse order,
    // so the controller goes first.
    std::unique_ptr<EyeOneDisplayModel> model_;
    std::unique_ptr<EyeOneDisplayController> _eyeOneDisplayController;
    int32_t _measureMode = 0;
    NewZUCalls* _newZUCallsPtr = nullptr;
    // Result of the last averaging, returned by getXYZ.
    std::vector<double> _currentXYZ;
    uint32_t _uiNumXYZSamples = 0;
    std::vector<double> _DisplayWhiteXYZ;
    SLWorkLogger* _logger;
};
