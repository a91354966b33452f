/*
 * Checks a display by showing a chart's patches one after another, recording a reading for each,
 * saving the readings and comparing them with target values. confirmPassFailInit prepares the
 * instrument, and displayAndMeasurePatches does the run. When the user has to act between patches,
 * that method returns after showing each one and is called again to go on. _bInitDone and _iPatch
 * carry the position from call to call, and the collected vectors grow with it. A system check
 * adds a comparison of the server's rendering before the patches and two comparisons after them.
 */
#include "MonitorProofPassFail.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "CocoaDisplayUtilities.h"
#include "MeasureDataDisplay.h"
#include "MeasurementDeviceController.h"
#include "NewZUCalls.h"
#include "SLUtils2.h"
#include "SLXLogs.h"
#include "qvpClock.h"
#include "qvpMainThread.h"
#include "qvpPaths.h"

namespace {
const char* const kMPPFClass = "MonitorProofPassFail";
const char* const kMPPFTask = "displayAndMeasurePatches:";
}  // namespace

MonitorProofPassFail::MonitorProofPassFail() : _logger(SLWorkLogger::sharedLogger()) {}

MonitorProofPassFail::~MonitorProofPassFail() = default;

// Null as long as there is no _slUtils, which is why the setup steps test the result before using
// it.
NewZUCalls* MonitorProofPassFail::Client() const { return _slUtils ? _slUtils->newZUCalls() : nullptr; }

// Looks for the most telling reason first: the engine's own text unless it is blank, then the
// system's error if the file cannot be read, then a fixed sentence. The result is therefore never
// empty.
std::string MonitorProofPassFail::ChartError(const std::string& path) const {
    std::string error;
    if (NewZUCalls* client = Client()) client->GetLastErrorText(error);
    if (error.find_first_not_of(" \t\r\n") != std::string::npos) return error;
    if (::access(path.c_str(), R_OK) != 0) return path + " (" + std::strerror(errno) + ")";
    return path + " (the engine gave no reason)";
}

// Without a controller the answer is -1, which matches neither type 0 (XYZ) nor type 1 (spectrum),
// so the measuring code treats it as a failed reading.
int32_t MonitorProofPassFail::DeviceType() const {
    return _measurementDeviceController ? _measurementDeviceController->getDeviceType() : -1;
}

std::string MonitorProofPassFail::SupportFolder() { return qvpUserPath("Library/Application Support/Solvane Zuvevur"); }

// Rounds to the nearest of the 8-bit levels: 0.5 becomes 128 / 255, about 0.502. Values above 1
// are not cut to 1.
double MonitorProofPassFail::SnapTo8Bits(double value) {
    const double scaled = value * 255.0 + 0.5;
    // Written as a negation so that NaN, for which every comparison is false, also gives 0.
    if (!(scaled > 0)) return 0.0;
    // Keeps the conversion to uint32_t in range; a larger double would make it undefined.
    if (scaled >= 4294967295.0) return 4294967295.0 / 255.0;
    return static_cast<double>(static_cast<uint32_t>(scaled)) / 255.0;
}

// init and the end of a run clear the first three modes, so they have to be set after init and
// again for another run.
void MonitorProofPassFail::setModes(bool reflective, bool hardCopy, bool mouse, bool systemCheck,
                                    bool updateIndicator) {
    _bUseReflective = reflective;
    _bMeasureHardCopy = hardCopy;
    _bSelectPatchesWithMouse = mouse;
    _bSystemCheck = systemCheck;
    _bUpdateIndicator = updateIndicator;
}

// Fails only when the log folder cannot be made, and then leaves the modes and the target white as
// they were. The chart to read starts as the one in the application's resources.
bool MonitorProofPassFail::init() {
    if (!_logger) _logger = SLWorkLogger::sharedLogger();
    _measureOperation = 0;
    _CGATSFileSavePathName.clear();
    _ICCPressProfileName.clear();
    _CMYKReadProfileName.clear();
    _displayID = 0;
    _CGATSFileReadPathName = qvpApplicationResources() + "/RGBCGATS11withCMY.txt";
    if (!qvpMakeFolders(qvpUserPath("Library/Logs/Tarvo"))) return false;
    _bUseReflective = _bMeasureHardCopy = _bSelectPatchesWithMouse = false;
    initPrefs();
    return true;
}

// The target white is luminance 160 at the chromaticity of D50, found as X and Y over the sum of
// all three: (96.42, 100, 82.49) gives about x 0.3457 and y 0.3585. The constants stand in when
// there is no engine to ask.
bool MonitorProofPassFail::initPrefs() {
    _targetY = 160.0f;
    std::vector<double> d50{NewZUCalls::kD50X, NewZUCalls::kD50Y, NewZUCalls::kD50Z};
    if (NewZUCalls* client = Client()) client->GetD50WhiteXYZ(d50);
    const double sum = d50[0] + d50[1] + d50[2];
    _targetx = static_cast<float>(d50[0] / sum);
    _targety = static_cast<float>(d50[1] / sum);
    // With no white stored, the next reading does not hand an earlier display's white to the
    // instrument.
    _DisplayWhiteXYZ.clear();
    return true;
}

void MonitorProofPassFail::setTargetYxy(double Y, double x, double y) {
    _targetY = static_cast<float>(Y);
    _targetx = static_cast<float>(x);
    _targety = static_cast<float>(y);
}

// Each pointer may be null when the caller does not want that value.
void MonitorProofPassFail::getTargetYxy(double* Y, double* x, double* y) const {
    if (Y) *Y = _targetY;
    if (x) *x = _targetx;
    if (y) *y = _targety;
}

bool MonitorProofPassFail::confirmPassFailInit() {
    // Picking with the mouse compares screen pixels, so no instrument has to be loaded.
    if (_bSelectPatchesWithMouse) return true;
    return initMeasurementDevice();
}

bool MonitorProofPassFail::confirmPassFailInitEnd() {
    CocoaCommonUtilities::showInstruction(
        _bUseReflective ? "Position Device on first patch to be measured from chart"
                        : "Position Measurement Window and Device in Center of Display and Hit space bar when ready");
    // Makes the next displayAndMeasurePatches start with its setup instead of going on with an
    // earlier chart.
    _bInitDone = false;
    return true;
}

// The mode and the white are set before the device is loaded, and calibration comes last. Each
// step can end the sequence, so a true result means that all of them succeeded.
bool MonitorProofPassFail::initMeasurementDevice() {
    _logger->logWithType(0, "measurement device index: %d", _measurementDevice);
    MeasurementDeviceController* device = _measurementDeviceController;
    if (!device || !device->SetMeasurementDevice(_measurementDevice)) {
        _logger->logWithType(1, "%s: %s: Invalid Measurement device set in Preferences", kMPPFClass,
                             "initMeasurementDevice");
        CocoaCommonUtilities::showMessage("Invalid Measurement device set in Preferences");
        return false;
    }
    if (!device->SetNewZUCalls(Client())) return false;
    if (!device->SetMode(_bUseReflective ? kInstrumentModeReflectance : kInstrumentModeEmission)) return false;
    device->SetSender(this);
    // D50 is scaled to the target luminance: for 160 each component is multiplied by 1.6.
    device->setDisplayWhite({NewZUCalls::kD50X * _targetY / 100.0, NewZUCalls::kD50Y * _targetY / 100.0,
                             NewZUCalls::kD50Z * _targetY / 100.0});
    if (!device->loadDevice()) {
        _logger->logWithType(1, "Load measurement device failed.");
        CocoaCommonUtilities::showMessage("load measurement device failed.");
        return false;
    }
    if (!device->Calibrate()) {
        _logger->logWithType(1, "%s: %s: Cannot initialize device - probably communication error", kMPPFClass,
                             "initMeasurementDevice");
        CocoaCommonUtilities::showMessage("Cannot initialize device - probably communication error");
        return false;
    }
    return true;
}

// Hands the display white to the instrument once one is known, which is not yet so while the white
// itself is being measured. A failed reading keeps the previous _currentAverageXYZ.
bool MonitorProofPassFail::measureAverageXYZ() {
    if (!_measurementDeviceController) return false;
    if (_DisplayWhiteXYZ.size() == 3) _measurementDeviceController->setDisplayWhite(_DisplayWhiteXYZ);
    std::vector<double> xyz = _measurementDeviceController->getXYZ();
    if (xyz.size() < 3) return false;
    _currentAverageXYZ = xyz;
    return true;
}

bool MonitorProofPassFail::measureAverageSpectrum() {
    if (!_measurementDeviceController) return false;
    if (_DisplayWhiteXYZ.size() == 3) _measurementDeviceController->setDisplayWhite(_DisplayWhiteXYZ);
    std::vector<double> spectrum = _measurementDeviceController->getSpectrum();
    if (spectrum.empty()) return false;
    _CurrentAverageSpectrum = spectrum;
    return true;
}

double MonitorProofPassFail::WhiteDifference() {
    NewZUCalls* client = Client();
    // NaN stands for a difference that could not be computed. The caller's test for 0.9 or more is
    // false for NaN, so no warning is logged in that case.
    if (!client || _DisplayWhiteXYZ.size() != 3) return std::nan("");
    std::vector<double> target;
    if (!client->YxyToXYZ(target, 100.0, _targetx, _targety)) return std::nan("");
    std::vector<double> measuredLab, targetLab;
    if (!client->XYZToLab(_DisplayWhiteXYZ, measuredLab, _DisplayWhiteXYZ, false) ||
        !client->XYZToLab(target, targetLab, target, false) || targetLab.size() < 3)
        return std::nan("");
    // An offset the user chose is part of the target.
    double offsetA = 0, offsetB = 0;
    TargetWhiteOffset(offsetA, offsetB);
    targetLab[1] += offsetA;
    targetLab[2] += offsetB;
    return DeltaE(measuredLab, targetLab);
}

// Has to run before the patches, because their L*a*b* values are computed relative to the white
// stored here. A type 1 device gives a spectrum, converted as emitted light. A white far from the
// target is only logged; just a failed display or reading ends the run.
bool MonitorProofPassFail::measureAndConfirmDisplayWhiteXYZ() {
    if (!displayPatchColor(1.0f, 1.0f, 1.0f, true)) {
        _logger->logWithType(1, "displayPatchColor failed");
        return false;
    }
    const int32_t type = DeviceType();
    if (type == 0) {
        if (!measureAverageXYZ()) {
            _logger->logWithType(1, "measureAverageXYZ failed");
            return false;
        }
        _DisplayWhiteXYZ = _currentAverageXYZ;
    } else if (type == 1) {
        if (!measureAverageSpectrum()) {
            _logger->logWithType(1, "measureAverageSpectrum failed");
            return false;
        }
        std::vector<double> xyz;
        NewZUCalls* client = Client();
        if (!client || !client->EmissiveSpectrumToXYZ(_CurrentAverageSpectrum, xyz)) {
            _logger->logWithType(1, "measureAverageSpectrum failed");
            return false;
        }
        _DisplayWhiteXYZ = xyz;
    } else {
        _logger->logWithType(1, "measureAverageXYZ failed");
        return false;
    }
    const double shift = WhiteDifference();
    if (shift >= 0.9)
        _logger->logWithType(1, "Warning - white shifted from target white by deltaE= %4.2f - will continue", shift);
    return true;
}

// Picks the display under the given point and loads that display's current profile, so the profile
// follows the screen the user points at.
bool MonitorProofPassFail::identifyMonitorAndProfile(SLPoint screenPoint) {
    CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
    if (!utilities || !utilities->getDisplayIDUsingMouse(screenPoint.x, screenPoint.y, &_displayID)) return false;
    utilities->loadDisplayProfile(utilities->getCurrentDisplayProfile(_displayID));
    return true;
}

bool MonitorProofPassFail::pause() {
    // Waits briefly and then runs the work queued for the main thread, which would otherwise stay
    // pending while a caller waits in a loop.
    qvpGetClock()->Sleep(0.1);
    qvpDrainMainThread();
    return true;
}

bool MonitorProofPassFail::processEndWithResult(bool result) {
    _bInitDone = false;
    _bUseReflective = _bMeasureHardCopy = _bSelectPatchesWithMouse = false;
    // Done before the cancellation test, so a cancelled task gives up the instrument too.
    if (_measurementDeviceController) _measurementDeviceController->unloadDevice();
    if (_cancelRequested) return result;  // the window reports a cancelled task itself
    if (_bSystemCheck) {
        CocoaCommonUtilities::showMessage(result ? "Soft Proofing System is accurate." : "System Check failed.");
    } else if (_measureOperation != 1) {
        CocoaCommonUtilities::showMessage(result ? "Monitor Proofing System still accurate" : "Monitor check failed.");
    }
    return result;
}

// Fills _devCoord with the chart's own values and _outDevCoord with the RGB to show. A
// three-channel chart is shown as it is. Other charts go through the printer model to L*a*b* and
// from there to monitor RGB, so a CMYK patch appears as the colour it would print.
bool MonitorProofPassFail::PreparePatch(uint32_t patch) {
    NewZUCalls* client = Client();
    std::vector<double> device;
    if (client) client->GetPatchDeviceValues(patch, device);
    // A patch with too few values, or none at all, is filled up with zeros, so the vector covers
    // every channel of the chart.
    if (device.size() < _uNumberOfChannels) device.resize(_uNumberOfChannels, 0.0);
    _devCoord = device;
    if (_uNumberOfChannels == 3) {
        _outDevCoord = _devCoord;
    } else {
        std::vector<double> lab;
        if (!client || !client->EvalPrinterModelToLab(_devCoord, lab)) {
            _logger->logWithType(1, "PrinterDeviceCoordsToLab failed.");
            return false;
        }
        std::vector<double> rgb;
        if (!client->LabToMonitorDevice(lab, rgb) || rgb.size() < 3) {
            _logger->logWithType(1, "LabToDisplayDeviceCoords failed.");
            return false;
        }
        _outDevCoord = rgb;
    }
    // ShowCurrentPatch reads exactly three elements without testing the size.
    _outDevCoord.resize(3, 0.0);
    // The target is later computed from these same values, so they must equal what an 8-bit
    // display can show: 0.25 becomes 64 / 255, about 0.251. A hard copy is not read from the
    // screen and keeps its exact values.
    if (!_bMeasureHardCopy)
        for (double& v : _outDevCoord) v = SnapTo8Bits(v);
    return true;
}

bool MonitorProofPassFail::ShowCurrentPatch(const char* failureText) {
    if (!displayPatchColor(static_cast<float>(_outDevCoord[0]), static_cast<float>(_outDevCoord[1]),
                           static_cast<float>(_outDevCoord[2]), !_bSelectPatchesWithMouse)) {
        _logger->logWithType(1, "%s", failureText);
        return false;
    }
    return true;
}

// Without user action between patches, one call does the whole run. In the reflective, hard-copy
// and mouse modes the first call only shows patch 0, and each later call records the patch on show
// and brings up the next, so a chart of 3 patches takes 4 calls. A true result from the earlier
// calls means only that the run can go on.
bool MonitorProofPassFail::displayAndMeasurePatches() {
    NewZUCalls* client = Client();
    std::vector<double> d50{NewZUCalls::kD50X, NewZUCalls::kD50Y, NewZUCalls::kD50Z};
    if (client) client->GetD50WhiteXYZ(d50);

    bool serverResult = true;
    if (_bSystemCheck && !_bInitDone) {
        // The server check: the server's rendering against the same chart
        // rendered here, both through the intermediate profile.
        const std::string target = makeTargetCGATFileForServerCheck();
        if (target.empty()) {
            _logger->logWithType(1, "makeTargetCGATFileForServerCheck failed.");
            return EndRun(false);
        }
        std::string measured = target;
        // Turns each "Target" in the path into "Measured", so "Target.txt" becomes "Measured.txt".
        // The search goes on 8 characters further, just behind the inserted word.
        for (size_t at = measured.find("Target"); at != std::string::npos; at = measured.find("Target", at + 8))
            measured.replace(at, 6, "Measured");
        serverResult = determinePassFailUsingCGATCalcFromBitmap(measured, target);
        // Kept in a member because the comparison runs only in the first call, while the final
        // verdict may fall in a later one.
        _systemCheckServerResult = serverResult;
        // The chart to show again: the display RGB of the server's rendering.
        uint32_t channels = 0;
        if (!loadCGATFile(&channels) || channels != 3) {
            _logger->logWithType(1, "loadCGATFiles failed.");
            return EndRun(false);
        }
    } else if (_bSystemCheck) {
        serverResult = _systemCheckServerResult;
    }
    if (_bUpdateIndicator && _viewController) _viewController->updateIndicator();

    if (_cancelRequested) {
        _logger->logWithType(2, "%s: %s: cancelled before the first patch", kMPPFClass, kMPPFTask);
        return EndRun(false);
    }
    if (!_bInitDone) {
        _logger->logWithType(4, "%s: %s: 1. Read CGATS File and load the Chart Data if needed.", kMPPFClass, kMPPFTask);
        if (!client || !client->GetNumberOfChannels(_uNumberOfChannels)) {
            std::string error;
            if (client) client->GetLastErrorText(error);
            _logger->logWithType(1, "%s", error.c_str());
            return EndRun(false);
        }
        _logger->logWithType(0, "numOfChartChannel = %d", _uNumberOfChannels);
        // Tested before the channel count is used to size the vectors below.
        if (_uNumberOfChannels == 0 || _uNumberOfChannels > 15) {
            _logger->logWithType(1, "%s: %s: a chart of %u channels cannot be shown", kMPPFClass, kMPPFTask,
                                 _uNumberOfChannels);
            return EndRun(false);
        }
        _devCoord.assign(_uNumberOfChannels, 0.0);
        _outDevCoord.assign(3, 0.0);
        _logger->logWithType(4, "%s: %s: 2. Initial the Display Bitmap.", kMPPFClass, kMPPFTask);
        if (!initDisplayBitmapsForValidation()) {
            _logger->logWithType(1, "initDisplayBitmapsForValidation failed");
            return EndRun(false);
        }
        // Also forgets the display white, so it has to come before the white is measured. Emptying
        // the vectors keeps readings of an earlier run out of the saved file.
        initPrefs();
        m_vvdDevCoords.clear();
        m_vvdSpectra.clear();
        m_vvdXYZ.clear();
        m_vsSampleIDs.clear();
        m_vvdDisplayDevCoords.clear();
        _logger->logWithType(4, "%s: %s: 3. Measure and confirm display White if needed.", kMPPFClass, kMPPFTask);
        if (!_bUseReflective && !_bSelectPatchesWithMouse) {
            if (!measureAndConfirmDisplayWhiteXYZ()) {
                _logger->logWithType(1, "measureAndConfirmDisplayWhiteXYZ failed");
                return EndRun(false);
            }
        } else {
            // Reflected colours and mouse checks have no measured display white, so D50 serves as
            // the reference.
            _DisplayWhiteXYZ = d50;
        }
        _logger->logWithType(4, "%s: %s: 4. Go through the color in the chart and measure if needed.", kMPPFClass,
                             kMPPFTask);
        uint32_t patches = 0;
        // A failed count is treated as an empty chart, which ends the run below.
        if (!client->GetNumberOfPatches(patches)) patches = 0;
        _iNumPatches = patches;
        _logger->logWithType(0, "numOfPatches = %d", _iNumPatches);
        _iPatch = 0;
        // From here on a new call skips the setup and goes straight to the patch loop.
        _bInitDone = true;
        if (_iNumPatches == 0) {
            _logger->logWithType(1, "%s: %s: the chart has no patches", kMPPFClass, kMPPFTask);
            return EndRun(false);
        }
        if (!PreparePatch(0)) return EndRun(false);
        if (!ShowCurrentPatch("displayPatchColor failed.")) return EndRun(false);
        // The user must first place the device on the patch, so the call ends here, and the next
        // one takes the reading.
        if (_bUseReflective) {
            _measurementDeviceController->SetUseButton(true);
            return EndRun(true);
        }
        if (_bMeasureHardCopy || _bSelectPatchesWithMouse) return EndRun(true);
    }

    if (_bUpdateIndicator && _viewController) _viewController->updateIndicator();
    _logger->logWithType(4, "Start getting test samples to create forwardmodal.");
    // At the top of each round patch _iPatch is already on show, put there by the setup or by the
    // previous round. A round records it and then shows the following one.
    while (_iPatch < _iNumPatches) {
        if (_cancelRequested) {
            _logger->logWithType(2, "%s: %s: cancelled before patch %u", kMPPFClass, kMPPFTask, _iPatch);
            return EndRun(false);
        }
        const int32_t type = DeviceType();
        if (!_bSelectPatchesWithMouse) {
            bool measured = false;
            if (type == 0) measured = measureAverageXYZ();
            else if (type == 1) measured = measureAverageSpectrum();
            if (!measured) {
                _logger->logWithType(1, "Measure opration failed.");
                return EndRun(false);
            }
        } else {
            // The display is identified once, at the first patch, and its profile is loaded before
            // any pixels are compared.
            if (_iPatch == 0) identifyMonitorAndProfile(_pointerLocation);
            std::vector<uint64_t> expected(3);
            // Turns the shown RGB back into whole 8-bit levels: 64 / 255 gives 64 again.
            for (int c = 0; c < 3; ++c) expected[c] = static_cast<uint64_t>(_outDevCoord[c] * 255.0 + 0.5);
            if (!checkDisplayedPixelsWithMouse(expected, _pointerLocation)) {
                _logger->logWithType(1, "Pixel Values Do Not Agree with Choice of Profile and CGATS device values.");
                CocoaCommonUtilities::showAlert(
                    "Pixel Values Do Not Agree with Choice of Profile and CGATS device values");
                return EndRun(false);
            }
        }
        // The vectors are filled side by side, one entry a patch, so the same index means the same
        // patch in each. The device type decides whether the reading goes to the XYZ or the
        // spectrum list.
        m_vvdDevCoords.push_back(_devCoord);
        if (type == 0) m_vvdXYZ.push_back(_currentAverageXYZ);
        else if (type == 1) m_vvdSpectra.push_back(_CurrentAverageSpectrum);
        m_vvdDisplayDevCoords.push_back(_outDevCoord);
        std::string name;
        client->GetPatchName(_iPatch, name);
        m_vsSampleIDs.push_back(name);

        if (!_bSelectPatchesWithMouse) {
            std::vector<double> xyz;
            bool haveXYZ = false;
            if (type == 0) {
                xyz = _currentAverageXYZ;
                haveXYZ = true;
            } else if (type == 1) {
                haveXYZ = _bUseReflective ? client->ReflectiveSpectrumToXYZ(_CurrentAverageSpectrum, xyz)
                                          : client->EmissiveSpectrumToXYZ(_CurrentAverageSpectrum, xyz);
            }
            // These values serve the data view alone. If the conversion fails, the view is not
            // updated, but the run goes on. They are relative to the stored display white, whereas
            // the target values below are relative to D50.
            std::vector<double> lab;
            if (haveXYZ && client->XYZToLab(xyz, lab, _DisplayWhiteXYZ, true) && _dataDisplayView) {
                _dataDisplayView->setMeasuredLstar(static_cast<float>(lab[0]));
                _dataDisplayView->setMeasuredAstar(static_cast<float>(lab[1]));
                _dataDisplayView->setMeasuredBstar(static_cast<float>(lab[2]));
            }
        }
        std::vector<std::vector<double>> target;
        // The target comes from the monitor model for the RGB really shown, after rounding, and
        // not from the chart's original values.
        if (!client->EvalMonitorModelToXYZ({_outDevCoord}, target) || target.empty()) {
            _logger->logWithType(1, "DeviceCoordListToXYZDisplay failed.");
            return EndRun(false);
        }
        std::vector<double> targetLab;
        if (client->XYZToLab(target[0], targetLab, d50, true) && _dataDisplayView) {
            _dataDisplayView->setTargetLstar(static_cast<float>(targetLab[0]));
            _dataDisplayView->setTargetAstar(static_cast<float>(targetLab[1]));
            _dataDisplayView->setTargetBstar(static_cast<float>(targetLab[2]));
        }
        // After the last patch there is nothing more to show, so the loop ends and the same call
        // goes on to save and compare.
        if (_iPatch + 1 < _iNumPatches) {
            if (!PreparePatch(_iPatch + 1)) return EndRun(false);
            if (!ShowCurrentPatch("DisplayPatchColor failed.")) return EndRun(false);
            if (_bUseReflective) {
                _measurementDeviceController->SetUseButton(true);
                // Advanced before returning, because the next call records the patch that has just
                // been shown.
                ++_iPatch;
                return EndRun(true);
            }
            if (_bMeasureHardCopy || _bSelectPatchesWithMouse) {
                ++_iPatch;
                return EndRun(true);
            }
        }
        ++_iPatch;
    }
    _logger->logWithType(4, "End getting test samples to create forwardmodal ");
    if (_bUpdateIndicator && _viewController) _viewController->updateIndicator();

    // The comparisons below read the readings back from this file, so a run without a path for it
    // cannot be judged, and saving has to come first.
    if (_CGATSFileSavePathName.empty()) {
        _logger->logWithType(1, "_CGATSFileSavePathName data lost.");
        return EndRun(false);
    }
    saveMeasuredDataCGATS(_CGATSFileSavePathName);
    _logger->logWithType(4, "%s: %s: 5. Compare and determine pass or fail if needed.", kMPPFClass, kMPPFTask);

    bool checkResult = true;
    if (_bSystemCheck) {
        // The client check (the display against its profile for the RGB
        // shown) and the system check (against the whole proof chain).
        const std::string shown = _CGATSFileReadPathName, measured = _CGATSFileSavePathName;
        const std::string monitorTarget = makeTargetCGATFileForMonitorCheck();
        // An empty path means that the target could not be made and counts as a failed check. The
        // system check is carried out even when this one fails, so both comparisons get their
        // turn.
        const bool clientResult =
            !monitorTarget.empty() && determinePassFailUsingCGATMeasured(measured, monitorTarget);
        const std::string systemTarget = makeTargetCGATFileForSystemCheck();
        if (systemTarget.empty()) _logger->logWithType(1, "makeTargetCGATFileForSystemCheck failed.");
        const bool systemResult = !systemTarget.empty() && determinePassFailUsingCGATMeasured(measured, systemTarget);
        _CGATSFileReadPathName = shown;
        checkResult = clientResult && systemResult;
    } else if (_measureOperation == 0) {
        checkResult = determinePassFailUsingProfile();
    }

    // Returns the instrument and the instance to their resting state, so the next call begins a
    // new run and the modes must be chosen again.
    if (_bUseReflective && _measurementDeviceController) _measurementDeviceController->SetUseButton(false);
    _bInitDone = false;
    _bUseReflective = _bMeasureHardCopy = _bSelectPatchesWithMouse = false;
    if (_bUpdateIndicator && _viewController) _viewController->updateIndicator();
    // A failed server comparison does not stop the patches from being measured; it counts only
    // here, where it makes the whole result false.
    return EndRun(serverResult && checkResult);
}
