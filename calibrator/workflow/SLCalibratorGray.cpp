// The grey-scale step: calibrated video tables, grey patches measured in
// passes until the engine accepts every one, and the model check of a
// monitor calibrated before.
#include "MeasureDataDisplay.h"
#include "NewZUCalls.h"
#include "SLCalibrator.h"
#include "SLLocalizedText.h"
#include "SLXLogs.h"
#include "qvpClock.h"
#include "qvpPaths.h"

namespace {
const char* const kGrayClass = "SLCalibrator";
const char* const kGrayMethod = "CalibrateGrayScaleSingleCalculation:";
const char* const kGrayVideoText =
    "This version of Mac OS or this monitor is not properly supporting RGB video correction. Check Mac OS "
    "Prefs->Accessibility->Display to make sure contrast adjust is off. Otherwise, third party software may be "
    "involved - may need to reload OS, run SL calibrator, and carefully add other applications to identify problem.";

// Compares exactly, so a channel that is only a rounding step away from the level does not match.
// Callers pass the level as a quotient such as 128.0 / 255.0, and device values of fewer than
// three channels never match.
bool GrayIsLevel(const std::vector<double>& device, double level) {
    return device.size() >= 3 && device[0] == level && device[1] == level && device[2] == level;
}
}  // namespace

// Decides whether a pass measures a patch. A patch without an accepted flag is measured, and so is
// one beyond the end of the flag list. The first and last patches and the greys at 1/255 and
// 128/255 are measured in every pass, even when already accepted. With count 10, patches 0 and 9
// therefore return true whatever their flags say.
bool SLCalibrator::MeasureGrayPatchAgain(const std::vector<bool>& done, size_t patch, size_t count,
                                         const std::vector<double>& device) {
    if (patch >= done.size() || !done[patch]) return true;
    if (patch == 0 || patch + 1 == count) return true;
    return GrayIsLevel(device, 1.0 / 255.0) || GrayIsLevel(device, 128.0 / 255.0);
}

// Marks the neighbours of a failed patch as failed too, so the next pass measures them again with
// it. {1,1,0,1,1} becomes {1,0,0,0,1}. A failure at either end of the list stays as it is but does
// not spread inwards, since the loop visits only interior patches.
std::vector<bool> SLCalibrator::WidenGrayFailures(const std::vector<bool>& flags) {
    std::vector<bool> widened = flags;
    // A list this short has no patch with a neighbour on both sides, so it is returned unchanged.
    if (flags.size() < 3) return widened;
    for (size_t i = 1; i + 1 < flags.size(); ++i) {
        // Reads the original flags, not the widened copy. Otherwise a neighbour just cleared would
        // count as a failure at the next index, and one bad patch would clear everything after it.
        if (flags[i]) continue;
        widened[i - 1] = false;
        widened[i + 1] = false;
    }
    return widened;
}

// Runs one pass: loads the tables, measures white, then shows and reads the patches that
// MeasureGrayPatchAgain selects, and finally saves the readings and reads them back. The sample
// members are replaced only after the last patch, so a pass that is cancelled or fails midway
// leaves the previous samples in place.
bool SLCalibrator::MeasureGrayPatches() {
    NewZUCalls* client = Client();
    if (!client) return false;
    // The model's XYZ for full white is the Lab reference for the targets, while the measured
    // patches use the white read in this pass. Each side is thus judged against its own white.
    std::vector<double> targetWhite;
    if (!client->ConvertDeviceToXYZTarget({1.0, 1.0, 1.0}, targetWhite)) return false;
    ShowWaiting(true);
    if (!CreateAndSetVideoLuts(true)) {
        ShowWaiting(false);
        return false;
    }
    pause();
    ShowWaiting(false);
    std::vector<double> white;
    if (!displayPatchColor(1.0f, 1.0f, 1.0f, true) || !MeasurePatchXYZ(white)) return false;
    const std::vector<double>& black = _referenceBlackXYZ;
    const int32_t type = DeviceType();
    // Patch 0 takes its values from this stored black instead of a reading. With device type 1 its
    // spectrum is needed as well, because that is what goes into the saved samples.
    if (black.size() < 3 || (type == 1 && _referenceBlackSpectrum.empty())) {
        _logger->logWithType(1, "%s: %s: the display's black was not measured", kGrayClass, kGrayMethod);
        return false;
    }
    // The white used as Lab reference goes through the same drift adjustment as the patches, so
    // both are on the same footing when compared.
    std::vector<double> labWhite = white;
    if (!client->AdjustXYZForDrift(labWhite, white, black)) return false;
    std::vector<std::vector<double>> devices, spectra, xyzs;
    std::vector<std::string> names;
    uint32_t patches = 0;
    if (!client->GetNumberOfPatches(patches)) {
        _isCalibrated = false;
        return false;
    }
    _logger->logWithType(4, "Display and measure patches Start.");
    for (uint32_t i = 0; i < patches; ++i) {
        if (_cancelRequested) return false;
        std::vector<double> device;
        if (!client->GetPatchDeviceValues(i, device) || device.size() < 3) {
            _isCalibrated = false;
            return false;
        }
        device.resize(3);
        // A skipped patch adds nothing to the lists. Device values, names and readings must stay
        // parallel, one entry for each patch measured, so a new skip condition belongs before the
        // first push_back.
        if (!MeasureGrayPatchAgain(_vbDone, i, patches, device)) continue;
        std::string name;
        devices.push_back(device);
        if (!client->GetPatchName(i, name)) {
            _isCalibrated = false;
            return false;
        }
        names.push_back(name);
        if (!displayPatchColor(static_cast<float>(device[0]), static_cast<float>(device[1]),
                               static_cast<float>(device[2]), true))
            return false;
        std::vector<double> xyz;
        // Black is shown but not read: the reference black stands in for it. The other patches are
        // measured here, and type 1 stores spectra while the other type stores XYZ, which leaves
        // one of the two lists empty.
        if (i == 0) {
            qvpGetClock()->Sleep(3.0);
            xyz = black;
            if (type == 1) spectra.push_back(_referenceBlackSpectrum);
            else xyzs.push_back(black);
        } else {
            if (!MeasurePatchXYZ(xyz)) return false;
            if (type == 1) spectra.push_back(_CurrentAverageSpectrum);
            else xyzs.push_back(_currentAverageXYZ);
        }
        // A negative Y suggests that the black reference of the instrument no longer fits, so the
        // pass stops before the value reaches the Lab conversion.
        if (xyz[1] < 0) {
            CocoaCommonUtilities::showAlert(SLLocalizedString(
                "Measuring negative values for luminosity - please start over to recalibrate black for measurement "
                "device"));
            return false;
        }
        std::vector<double> measuredLab, target, targetLab;
        if (!client->AdjustXYZForDrift(xyz, white, black) || !client->XYZToLab(xyz, measuredLab, labWhite, true) ||
            !client->ConvertDeviceToXYZTarget(device, target) ||
            !client->XYZToLab(target, targetLab, targetWhite, true))
            return false;
        if (_dataDisplayView) {
            // For black the measured value is displayed as its own target, so the view shows no
            // error for a patch that the limit below does not judge either.
            const std::vector<double>& shownTarget = i == 0 ? measuredLab : targetLab;
            _dataDisplayView->setPatchNumber(i, patches);
            _dataDisplayView->setMeasuredLstar(static_cast<float>(measuredLab[0]));
            _dataDisplayView->setMeasuredAstar(static_cast<float>(measuredLab[1]));
            _dataDisplayView->setMeasuredBstar(static_cast<float>(measuredLab[2]));
            _dataDisplayView->setTargetLstar(static_cast<float>(shownTarget[0]));
            _dataDisplayView->setTargetAstar(static_cast<float>(shownTarget[1]));
            _dataDisplayView->setTargetBstar(static_cast<float>(shownTarget[2]));
        }
        _logger->logWithType(3,
                             "Patch %d : DeviceCoord(%f, %f, %f), LabTarget(%f, %f, %f), LabMeasured(%f, %f, %f)",
                             static_cast<int>(i), device[0], device[1], device[2], targetLab[0], targetLab[1],
                             targetLab[2], measuredLab[0], measuredLab[1], measuredLab[2]);
        const double dE = DeltaE(targetLab, measuredLab);
        // This limit catches a display whose video tables do not take effect as expected, and ends
        // the whole step. Ordinary deviations are left to EvaluateGrayScaleStatus after the pass.
        if (i != 0 && !GrayPatchWithinLimit(dE)) {
            CocoaCommonUtilities::showAlert(kGrayVideoText);
            _logger->logWithType(1, "%s", kGrayVideoText);
            _logger->logWithType(1, "DeltaE = %f, Patch number : %d", dE, static_cast<int>(i));
            return false;
        }
    }
    _logger->logWithType(4, "Display and measure patches End.");
    m_vvdDevCoords = devices;
    m_vvdSpectra = spectra;
    m_vvdXYZ = xyzs;
    m_vsSampleIDs = names;
    if (!saveMeasuredDataCGATS(_CGATSFileSavePathName)) {
        _logger->logWithType(1, "Error saving grayscale data.");
        return false;
    }
    if (!readMeasuredDataCGATS(_CGATSFileSavePathName)) {
        _logger->logWithType(1, "Error reading back saved grayscale data : %s", ErrorText().c_str());
        return false;
    }
    return true;
}

// Repeats measure, evaluate and remodel until no patch is flagged as failed or the pass limit is
// reached. A monitor calibrated before first gets a model check, and only if that fails in a way
// the grey scale can mend does it go through the passes. The default chart has to be read first,
// since the patch count and the flags come from it.
bool SLCalibrator::CalibrateGrayScaleSingleCalculation() {
    NewZUCalls* client = Client();
    if (!client) return false;
    _logger->logWithType(4, "--------------CalibrateGrayScaleSingleCalculation...-------------");
    _logger->logWithType(4, "%s: %s: 1. Read CGATs to get test color.", kGrayClass, kGrayMethod);
    if (!readDefaultCGATS("RGBCGATS27.txt")) {
        _isCalibrated = false;
        return false;
    }
    _CGATSFileSavePathName = GrayPassDataPath();
    qvpMakeFolders(qvpUserPath("Library/Logs"));
    uint32_t patches = 0;
    if (!client->GetNumberOfPatches(patches)) {
        _isCalibrated = false;
        return false;
    }
    // With every flag false, the first pass measures the complete chart.
    _vbDone.assign(patches, false);
    _logger->logWithType(4, "%s: %s: 2. If the monitor is still calibrated, rebuild model using the latest data.",
                         kGrayClass, kGrayMethod);
    // On failure the calibrated flag is cleared, so a later run takes the path for a new monitor,
    // including MeasureDeltaABWhite and CalibrateUpdate in RunCalibration.
    if (_isCalibrated && !RebuildPreviousModel()) {
        _logger->logWithType(1, "%s: %s: RebuildPreviousModel failed - must start over", kGrayClass, kGrayMethod);
        CocoaCommonUtilities::showAlert("RebuildPreviousModel failed - must start over");
        _isCalibrated = false;
        return false;
    }
    _logger->logWithType(4, "%s: %s: 3. Measure gray patches.", kGrayClass, kGrayMethod);
    for (int pass = 0;; ++pass) {
        if (_cancelRequested) return false;
        if (_isCalibrated) {
            _logger->logWithType(4, "%s: %s: The monitor is calibrated", kGrayClass, kGrayMethod);
            _logger->logWithType(4, "%s: %s: Check if the monitor is still accurate using a simple modal.", kGrayClass,
                                 kGrayMethod);
            ShowWaiting(true);
            if (!CreateAndSetVideoLuts(true)) {
                ShowWaiting(false);
                _logger->logWithType(1, "CreateAndSetVideoLuts failed");
                return false;
            }
            pause();
            ShowWaiting(false);
            // The check needs a colour chart and its own save path. Both replace the grey-scale
            // settings, which is why they are put back further down before any grey patch is
            // measured.
            _CGATSFileReadPathName = qvpApplicationResources() + "/RGBCGATS11withCMY.txt";
            _CGATSFileSavePathName = ColorCheckDataPath();
            // Set to true beforehand because it is read after the check: a false value then means
            // that the check found the colours themselves off, not just the grey scale.
            _bIsCalibratedChromatic = true;
            if (confirmPassFailOfMeasurementsWithModel()) return true;
            // Grey passes do not make up for a colour shift, so the stored history is cleared and
            // the user has to start a new calibration.
            if (!_bIsCalibratedChromatic) {
                if (_settingController) _settingController->clearHistory();
                _logger->logWithType(1, "Must compensate for monitor aging");
                CocoaCommonUtilities::showAlert("Please calibrate again - must compensate for monitor aging");
                return false;
            }
            // Only the grey scale is off. Clearing the flag keeps the next round from repeating
            // the check, and this round goes on to measure with the grey chart loaded again.
            _isCalibrated = false;
            if (!readDefaultCGATS("RGBCGATS27.txt")) return false;
            _CGATSFileSavePathName = GrayPassDataPath();
        }
        // Tested after the model check and before measuring, so exactly kMaxGrayPasses passes can
        // be measured: with a limit of 5, passes 0 to 4 run and pass 5 ends here.
        if (pass >= kMaxGrayPasses) {
            _logger->logWithType(1, "%s: %s: The grey scale did not reach its targets in %d passes", kGrayClass,
                                 kGrayMethod, kMaxGrayPasses);
            CocoaCommonUtilities::showAlert("The grey scale could not be calibrated");
            return false;
        }
        if (!MeasureGrayPatches()) return false;
        double average = 0, largest = 0;
        std::vector<bool> flags;
        if (!client->EvaluateGrayScaleStatus(average, largest, flags)) {
            _logger->logWithType(1, "%s: %s: EvaluateGrayScaleStatus failed - unexpected software error : %s",
                                 kGrayClass, kGrayMethod, ErrorText().c_str());
            return false;
        }
        _vbDone = flags;
        if (_dataDisplayView) {
            _dataDisplayView->setAverageGrayError(static_cast<float>(average));
            _dataDisplayView->setMaxGrayError(static_cast<float>(largest));
        }
        _logger->logWithType(3, "%s: %s: pass %d: average grey error %f, largest %f", kGrayClass, kGrayMethod,
                             pass + 1, average, largest);
        bool all = true;
        for (bool flag : _vbDone) all = all && flag;
        if (_vbDone.empty() || all) return true;
        // Widened only after the acceptance test, so it affects what is measured next and not
        // whether the scale passes.
        _vbDone = WidenGrayFailures(_vbDone);
        // The chart file collects readings over the passes, while the pass file holds only the
        // latest ones. The path is copied because the merge and the final read both need the pass
        // file.
        const std::string chart = WhiteCorrectedDataPath(), latest = _CGATSFileSavePathName;
        if (!readMeasuredDataCGATS(chart)) {
            _logger->logWithType(1, "%s: %s: Error reading back saved gray scale data : %s", kGrayClass, kGrayMethod,
                                 ErrorText().c_str());
            return false;
        }
        if (!client->MergeMeasuredChart(latest, chart)) {
            _logger->logWithType(1, "%s: %s: Error trying to append latest data to previous data : %s", kGrayClass,
                                 kGrayMethod, ErrorText().c_str());
            return false;
        }
        if (!readMeasuredDataCGATS(chart))
            _logger->logWithType(1, "%s: %s: Error reading back data with new data appended : %s", kGrayClass,
                                 kGrayMethod, ErrorText().c_str());
        // The model is rebuilt from the merged chart, so the tables loaded at the start of the
        // next pass can benefit from all readings so far.
        if (!createModelFromChart()) return false;
        if (!readMeasuredDataCGATS(latest)) {
            _logger->logWithType(1, "%s: %s: Error reading back saved most recent gray scale data : %s", kGrayClass,
                                 kGrayMethod, ErrorText().c_str());
            return false;
        }
    }
}
