/*
 * Forwards each request to the one instrument module that is currently selected.
 * SetMeasurementDevice makes the selection, and until it has succeeded the other calls fall back
 * to a fixed answer: false, an empty reading, or true for loading and unloading. Optional requests
 * are first checked against the module's RespondsTo queries. The modules are used through their
 * common base, so a selection is just a change of pointer.
 */
#include "MeasurementDeviceController.h"

#include "EyeOneDisplayModule.h"
#include "EyeOneModule.h"
#include "PR650Module.h"
#include "SLXLogs.h"

MeasurementDeviceController::MeasurementDeviceController(EyeOneModule* eyeOne, PR650Module* pr650,
                                                         EyeOneDisplayModule* eyeOneDisplay, EyeOne3Module* eyeOne3)
    : _eyeOneModule(eyeOne),
      _PR650Module(pr650),
      _eyeOneDisplayModule(eyeOneDisplay),
      _eyeOne3Module(eyeOne3),
      _logger(SLWorkLogger::sharedLogger()) {}

// Switches the pointer and the device type only. Engine client, mode and sender are not handed to
// the newly chosen module, so those setters have to be called again after a switch.
bool MeasurementDeviceController::SetMeasurementDevice(int index) {
    InstrumentModule* chosen = nullptr;
    switch (index) {
        case 0: chosen = _eyeOneModule; break;
        case 1: chosen = _eyeOne3Module; break;
        case 2: chosen = _eyeOneDisplayModule; break;
        // An unknown index keeps the current module, and the result tells whether there is one.
        default: return _measDeviceModule != nullptr;
    }
    // An absent module leaves the previous selection and its device type in place.
    if (!chosen) return false;
    _measDeviceModule = chosen;
    _deviceType = index == 2 ? 0 : 1;
    return true;
}

bool MeasurementDeviceController::SetNewZUCalls(NewZUCalls* calls) {
    _newZUCallsPtr = calls;
    // The pointer is remembered even with no module selected, but false is returned then.
    return _measDeviceModule && _measDeviceModule->SetNewZUCalls(calls);
}

bool MeasurementDeviceController::SetMode(int32_t mode) { return _measDeviceModule && _measDeviceModule->SetMode(mode); }

// The i1Pro 3 module is a separate object, so it fails the pointer comparison and gets no white
// although it derives from the same class.
void MeasurementDeviceController::setDisplayWhite(std::vector<double> white) {
    // Only the i1Pro module judges its readings against the display's white.
    if (_measDeviceModule && _measDeviceModule == static_cast<InstrumentModule*>(_eyeOneModule))
        _measDeviceModule->setDisplayWhite(std::move(white));
}

void MeasurementDeviceController::SetSender(MeasurementSender* sender) {
    _sender = sender;
    if (_measDeviceModule && _measDeviceModule->RespondsToSetSender()) _measDeviceModule->SetSender(sender);
}

void MeasurementDeviceController::SetUseButton(bool use) {
    if (_measDeviceModule && _measDeviceModule->RespondsToSetUseButton()) _measDeviceModule->SetUseButton(use);
}

// True also when there is no module or it needs no loading, so a caller can treat false as a real
// failure to load.
bool MeasurementDeviceController::loadDevice() {
    if (_measDeviceModule && _measDeviceModule->RespondsToLoadDevice()) return _measDeviceModule->loadDevice();
    return true;
}

bool MeasurementDeviceController::unloadDevice() {
    // There is no separate query for unloading; a module that answers RespondsToLoadDevice is
    // expected to handle both.
    if (_measDeviceModule && _measDeviceModule->RespondsToLoadDevice()) return _measDeviceModule->unloadDevice();
    return true;
}

// False covers three cases: no module, a module that cannot tell, and an instrument without the
// filter.
bool MeasurementDeviceController::isUVCut() {
    return _measDeviceModule && _measDeviceModule->RespondsToIsUVCut() && _measDeviceModule->isUVCut();
}

// The filter is only logged and has no effect on the calibration. A module that cannot tell about
// it gets no log line.
bool MeasurementDeviceController::Calibrate() {
    if (!_measDeviceModule) return false;
    if (_measDeviceModule->RespondsToIsUVCut()) {
        if (_measDeviceModule->isUVCut())
            _logger->logWithType(0, "%s: %s: Measurement device does have a UV cut filter",
                                 "MeasurementDeviceController", "Calibrate");
        else
            _logger->logWithType(0, "%s: %s: Measurement device does not have a UV cut filter",
                                 "MeasurementDeviceController", "Calibrate");
    }
    return _measDeviceModule->Calibrate();
}

// No RespondsToGetXYZ test is needed, because the base class's default already returns an empty
// vector. getSpectrum relies on the same.
std::vector<double> MeasurementDeviceController::getXYZ() {
    return _measDeviceModule ? _measDeviceModule->getXYZ() : std::vector<double>{};
}

std::vector<double> MeasurementDeviceController::getSpectrum() {
    return _measDeviceModule ? _measDeviceModule->getSpectrum() : std::vector<double>{};
}
