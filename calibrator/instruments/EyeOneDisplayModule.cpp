/*
 * Reads XYZ from an i1Display through the i1d3 library in three layers. The model initializes the
 * library, holds the device handle and performs one reading; the controller repeats a failed
 * reading once; the module hands the controller to SLMeasureAverage as its source of readings. A
 * device has to be opened through loadDevice before XYZ is requested, since the reading path does
 * not open one. Failures travel upwards as false or as an empty vector, with the library's code
 * kept in _lastStatus.
 */
#include "EyeOneDisplayModule.h"

#include "SLAveragedReading.h"
#include "SLXLogs.h"
#include "qvpInstruments.h"

EyeOneDisplayModel::EyeOneDisplayModel() : _logger(SLWorkLogger::sharedLogger()) {}

EyeOneDisplayModel::~EyeOneDisplayModel() {
    // The library is shut down only if this model managed to initialize it.
    if (_initialized) i1d3Destroy();
}

bool EyeOneDisplayModel::openDevice() {
    if (!_initialized) {
        _lastStatus = i1d3Initialize();
        if (_lastStatus != 0) {
            CocoaCommonUtilities::showAlert("I1Display could not initialize.");
            _logger->logWithType(1, "%s: %s: I1Display initialization failure. Error code:%d", "EyeOneDisplayModel",
                                 "openDevice", _lastStatus);
            return false;
        }
        // Set after success only, so a failed initialization is tried again at the next open, and
        // a successful one is not repeated when the device is reopened.
        _initialized = true;
    }
    // A handle left from an earlier open is closed first. If that fails the open is given up,
    // because going on would overwrite the handle that still needs closing.
    if (_devHndl && !closeDevice()) {
        _logger->logWithType(1, "%s: %s: Close last handle failed.", "EyeOneDisplayModel", "openDevice");
        return false;
    }
    if (i1d3GetNumberOfDevices() == 0) {
        _logger->logWithType(1, "%s: %s: I1Display has not been connected.", "EyeOneDisplayModel", "openDevice");
        CocoaCommonUtilities::showAlert(
            "Did not find any EyeOneDisplay Devices. Please check the device type, or make sure the device has been "
            "pluginned");
        return false;
    }
    i1d3Handle handle = 0;
    // Index 0: with several instruments attached, the first one listed is used.
    _lastStatus = i1d3GetDeviceHandle(0, &handle);
    if (_lastStatus != 0) {
        _logger->logWithType(1, "%s: %s: I1Display option i1d3GetDeviceHandle failed. Error code:%d",
                             "EyeOneDisplayModel", "openDevice", _lastStatus);
        return false;
    }
    _devHndl = handle;
    _lastStatus = i1d3DeviceOpen(_devHndl);
    if (_lastStatus == 0) return true;
    // One more try with the same handle before the failure is logged.
    _lastStatus = i1d3DeviceOpen(_devHndl);
    if (_lastStatus == 0) return true;
    _logger->logWithType(1, "%s: %s: I1Display option i1d3DeviceOpen failed. Error code:%d", "EyeOneDisplayModel",
                         "openDevice", _lastStatus);
    return false;
}

bool EyeOneDisplayModel::closeDevice() {
    _lastStatus = i1d3DeviceClose(_devHndl);
    if (_lastStatus != 0) {
        _logger->logWithType(1, "%s: %s: I1Display option i1d3DeviceClose failed. Error code:%d", "EyeOneDisplayModel",
                             "closeDevice", _lastStatus);
        return false;
    }
    // Cleared only after a successful close; after a failure the handle stays, so the close can be
    // tried again.
    _devHndl = 0;
    return true;
}

// The settings are sent before every reading, so a reading does not depend on what was set
// earlier. The first failing call ends the sequence, and xyz is assigned only at the end, so it
// keeps its old content on failure.
bool EyeOneDisplayModel::readXYZ(std::vector<float>& xyz) {
    // Reads _lastStatus at the time it is called, which is why each condition below stores the
    // status before testing it.
    auto failed = [&](const char* call) {
        _logger->logWithType(1, "%s: %s: I1Display option %s failed. Error code:%d", "EyeOneDisplayModel", "readXYZ",
                             call, _lastStatus);
        return false;
    };
    if ((_lastStatus = i1d3SetIntegrationTime(_devHndl, 1.0)) != 0) return failed("i1d3SetIntegrationTime");
    if ((_lastStatus = i1d3SetTargetLCDTime(_devHndl, 1.0)) != 0) return failed("i1d3SetTargetLCDTime");
    if ((_lastStatus = i1d3SetMeasurementMode(_devHndl, 1)) != 0) return failed("i1d3SetMeasurementMode");
    // The measuring call needs a place for its Yxy result, but the values returned come from
    // i1d3GetLastMeasurement.
    i1d3Yxy_t unused;
    if ((_lastStatus = i1d3Measure(_devHndl, 1, 1, &unused)) != 0) return failed("i1d3Measure");
    double v[3] = {0, 0, 0};
    if ((_lastStatus = i1d3GetLastMeasurement(_devHndl, 1, 1, v)) != 0) return failed("i1d3GetLastMeasurement");
    xyz = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
    return true;
}

std::vector<float> EyeOneDisplayController::getXYZ() {
    std::vector<float> xyz;
    commandPerformedOK = false;
    for (int attempt = 0; attempt < 2 && !commandPerformedOK; ++attempt) commandPerformedOK = theModel->readXYZ(xyz);
    return commandPerformedOK ? xyz : std::vector<float>{};
}

// The controller receives a raw pointer to the model, so model_ must be built first. Members are
// built in the order of their declaration in the class, not in the order of this list.
EyeOneDisplayModule::EyeOneDisplayModule()
    : model_(std::make_unique<EyeOneDisplayModel>()),
      _eyeOneDisplayController(std::make_unique<EyeOneDisplayController>(model_.get())),
      _logger(SLWorkLogger::sharedLogger()) {}

EyeOneDisplayModule::~EyeOneDisplayModule() = default;

bool EyeOneDisplayModule::SetNewZUCalls(NewZUCalls* calls) {
    _newZUCallsPtr = calls;
    _eyeOneDisplayController->setNewZUCallsPtr(calls);
    return true;
}

bool EyeOneDisplayModule::measureXYZ() {
    SLAveragingRules rules;
    rules.spectral = false;
    rules.singleInReflectance = true;
    rules.className = "EyeOneDisplayModule";
    rules.methodName = "measureXYZ";
    return SLMeasureAverage(
        _newZUCallsPtr, _measureMode, _DisplayWhiteXYZ, {}, rules,
        [this] {
            // A failed reading reaches the averaging as an empty vector; a good one is widened
            // from float to double.
            std::vector<float> r = _eyeOneDisplayController->getXYZ();
            return std::vector<double>(r.begin(), r.end());
        },
        _currentXYZ, _uiNumXYZSamples);
}

std::vector<double> EyeOneDisplayModule::getXYZ() {
    if (!measureXYZ()) return {};
    // measureXYZ leaves its result in _currentXYZ, which is handed out only when the averaging
    // reports success.
    return _currentXYZ;
}
