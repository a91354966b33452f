/*
 * Turns the engine's display model into a profile on disk, installs it, and later checks the
 * display against that model. Building and installing go together in a bounded loop that reads the
 * installed profile back. The check runs in two stages: one measures each chart patch and fills
 * parallel lists of device values and readings, the other compares those lists with the model's
 * targets, so the second depends on the state the first leaves. The engine client holds the model
 * and the chart, and the calls return false when it is absent.
 */
#include "SLProfileTool.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "CocoaDisplayUtilities.h"
#include "MeasureDataDisplay.h"
#include "MonitorController.h"
#include "NewZUCalls.h"
#include "SLUtils2.h"
#include "SLXLogs.h"
#include "qvpPlist.h"

namespace {
const char* const kProfileToolClass = "SLProfileTool";
const char* const kProfileToolModelCheck = "confirmPassFailOfMeasurementsWithModel:";

// Gives an empty text without a client, so it can be used directly in log calls.
std::string ProfileToolErrorText(NewZUCalls* client) {
    std::string text;
    if (client) client->GetLastErrorText(text);
    return text;
}
}  // namespace

// The gamma is set only after the base preferences load, and each successful call puts it back to
// 2.2.
bool SLProfileTool::initPrefs() {
    if (!MonitorProofPassFail::initPrefs()) return false;
    _targetGamma = 2.2f;
    return true;
}

std::string SLProfileTool::monitorIDString() const {
    return _monitorController ? _monitorController->monitorIDString() : std::string();
}

// The same gamma goes to all three channels, so the model has no separate red, green or blue curve
// target.
std::vector<double> SLProfileTool::TargetGammas() const {
    const double g = _targetGamma;
    return {g, g, g};
}

bool SLProfileTool::createModelFromChart() {
    NewZUCalls* client = Client();
    if (!client) return false;
    if (client->InitializeDisplayCalibrator(TargetGammas())) return true;
    _logger->logWithType(1, "Error setting target gamma - software error - should not occur\n%s",
                         ProfileToolErrorText(client).c_str());
    return false;
}

// Builds the profile in the engine, adds video curves where they are needed and writes the file.
// The profile's name is the file name without folder or extension: "/p/Display_001.icc" gives
// "Display_001".
bool SLProfileTool::CreateICCProfileFromTargetModelAndSave(const std::string& path) {
    NewZUCalls* client = Client();
    _profileWriteError.clear();
    if (path.empty() || !client) return false;
    const std::string name = std::filesystem::path(path).stem().string();
    if (!client->CreateCalibrationProfile(name)) return false;
    // A monitor that corrects its video signal internally needs no curves in the profile. Without
    // a controller that ability is unknown and the curves are included.
    if (!_monitorController || !_monitorController->SupportsInternalVideoCorrection()) {
        std::vector<double> red(256, 0.0), green(256, 0.0), blue(256, 0.0);
        if (!client->GetCalibratedVideoCurves(red, green, blue, 1)) {
            _logger->logWithType(1, "Error creating the video correction for gray scale calibration");
            return false;
        }
        if (!client->SetMonitorProfileVideoCurves(red, green, blue)) return false;
    }
    // The engine writes the file itself: it writes a temporary that only
    // becomes the profile once it is complete and on disk.
    // A hidden profile (the one that bridges two installs) is the user's
    // alone, as the writer's own temporaries are.
    std::string why;
    // Searching backwards from position 0 can match only at the start, so this tests for a leading
    // dot: ".bridge.icc" is written with mode 0600, "Display_001.icc" with 0644.
    const bool hidden = std::filesystem::path(path).filename().string().rfind('.', 0) == 0;
    const bool saved = qvpWriteFileAtomicWith(
        path,
        [client](const std::string& temporary, std::string& reason) {
            // Cleared first so that an error number left by an earlier call is not reported as the
            // cause of this failure.
            errno = 0;
            if (client->SaveMonitorProfile(temporary)) return true;
            // Copied at once, because later calls may change errno. If it is still zero the system
            // gave no reason, and the engine's own text is used instead.
            const int error = errno;
            reason = error != 0 ? std::strerror(error) : ProfileToolErrorText(client);
            return false;
        },
        hidden ? 0600 : 0644, &why);
    if (saved) return true;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    _profileWriteError = "the profile could not be written to the folder " + folder + " (" + why + ")";
    _logger->logWithType(1, "%s: %s: %s could not be written: %s (engine: %s)", kProfileToolClass,
                         "CreateICCProfileFromTargetModelAndSave:", path.c_str(), why.c_str(),
                         ProfileToolErrorText(client).c_str());
    return false;
}

// Each round rebuilds the file, installs it, reads the display's current profile back and shows a
// black patch; success needs the last two to hold. A profile that cannot be written ends the work
// at once, while one the display did not take leads to another round, up to kMaxProfileRounds.
bool SLProfileTool::CreateAndSetProfile(const std::string& path) {
    CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
    if (!utilities) return false;
    for (int round = 0; round < kMaxProfileRounds; ++round) {
        if (_cancelRequested) return false;
        if (!CreateICCProfileFromTargetModelAndSave(path)) return false;
        utilities->SetCurrentDisplayProfile(_displayID, path);
        // The paths are compared as plain text, so the caller's path must be spelled the way the
        // display utilities report it.
        if (utilities->getCurrentDisplayProfile(_displayID) != path) continue;
        if (displayPatchColorForProfileCheck(0.0f, 0.0f, 0.0f)) return true;
    }
    _logger->logWithType(1, "%s: %s: the display did not take the profile %s after %d attempts", kProfileToolClass,
                         "CreateAndSetProfile:", path.c_str(), kMaxProfileRounds);
    return false;
}

bool SLProfileTool::CreateTemplateTargetModel() {
    NewZUCalls* client = Client();
    if (client && client->CreateTemplateProfile(TargetGammas())) return true;
    _logger->logWithType(1, "Can't create template model for use in Calibrator");
    return false;
}

// Continues the numbering from the first listed name that contains the identifier. For identifier
// "ABC" and the names "x.icc", "ABC_007.icc", "ABC_012.icc" the result ends in "ABC_008.icc": the
// first is skipped, the second decides and the third is not looked at. With no match or an empty
// identifier the suffix is "_000".
std::string SLProfileTool::MakeDefaultProfileNameFrom(const std::string& folder, const std::string& identifier,
                                                       const std::vector<std::string>& names) {
    const std::string base = folder + "/" + identifier;
    std::string suffix = "_000";
    for (const std::string& name : names) {
        if (identifier.empty() || name.find(identifier) == std::string::npos) continue;
        const std::string stem = std::filesystem::path(name).stem().string();
        // Only the last three characters of the stem are read as the number; a shorter stem is
        // taken whole.
        const std::string digits = stem.size() > 3 ? stem.substr(stem.size() - 3) : stem;
        char* end = nullptr;
        long n = std::strtol(digits.c_str(), &end, 10);
        // When no digits could be read the count starts from zero, so "ABC_old.icc" leads to
        // "_001".
        if (end == digits.c_str()) n = 0;
        // Keeps the new number within three digits: 998 gives "_999", while 999 or a negative
        // reading such as "-12" leaves "_000".
        if (n >= 0 && n < 999) {
            char text[8];
            std::snprintf(text, sizeof text, "_%03ld", n + 1);
            suffix = text;
        }
        break;
    }
    return base + suffix + ".icc";
}

std::string SLProfileTool::makeDefaultProfileName() {
    const std::string folder = CocoaDisplayUtilities::ProfileFolder();
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code passed in, a folder that cannot be opened gives an empty listing instead
    // of an exception, and the name then ends in "_000".
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    return MakeDefaultProfileNameFrom(folder, monitorIDString(), names);
}

// Loads the chart, confirms the display white, then shows and measures every patch, saves the data
// and passes the filled lists to determinePassFailUsingModel. A cancel or a failed measurement
// returns false without a verdict.
bool SLProfileTool::confirmPassFailOfMeasurementsWithModel() {
    NewZUCalls* client = Client();
    if (!client) return false;
    _logger->logWithType(4, "%s: %s: 1. Read CGAT File and load the chart data.", kProfileToolClass,
                         kProfileToolModelCheck);
    if (!readCGATS()) {
        _logger->logWithType(1, "Error reading CGATs file for pass/fail");
        return false;
    }
    // The lists are matched by patch index later, so entries left from an earlier run would pair
    // readings with the wrong patches.
    m_vvdDevCoords.clear();
    m_vvdDisplayDevCoords.clear();
    m_vvdSpectra.clear();
    m_vvdXYZ.clear();
    m_vsSampleIDs.clear();
    uint32_t channels = 0;
    if (!client->GetNumberOfChannels(channels)) {
        _logger->logWithType(1, "Error reading CGATs file for number of channels for pass/fail : %s",
                             ProfileToolErrorText(client).c_str());
        return false;
    }
    _logger->logWithType(4, "%s: %s: 2. Measure and confirm display White.", kProfileToolClass,
                         kProfileToolModelCheck);
    if (!measureAndConfirmDisplayWhiteXYZ()) {
        _logger->logWithType(1, "Measure And Confirm Display White failed");
        return false;
    }
    _logger->logWithType(4, "%s: %s: 3. Go through the color in the chart and measure.", kProfileToolClass,
                         kProfileToolModelCheck);
    uint32_t patches = 0;
    // An unreadable count is treated as an empty chart, for which determinePassFailUsingModel
    // gives no verdict.
    if (!client->GetNumberOfPatches(patches)) patches = 0;
    std::vector<double> d50;
    client->GetD50WhiteXYZ(d50);
    std::vector<std::vector<double>> targets;
    const int32_t type = DeviceType();
    for (uint32_t i = 0; i < patches; ++i) {
        if (_cancelRequested) return false;
        std::vector<double> device;
        std::string name;
        if (!client->GetPatchDeviceValues(i, device) || device.size() < channels) return false;
        client->GetPatchName(i, name);
        m_vsSampleIDs.push_back(name);
        std::vector<double> rgb = device;
        // Three-channel values go to the display as they are. Others, such as four-channel ones,
        // pass through the printer model to Lab and from there to monitor values.
        if (channels != 3) {
            std::vector<double> lab;
            if (!client->EvalPrinterModelToLab(device, lab)) {
                _logger->logWithType(1, "PrinterDeviceCoordsToLab failed");
                return false;
            }
            if (!client->LabToMonitorDevice(lab, rgb) || rgb.size() < 3) {
                _logger->logWithType(1, "LabToDisplayDeviceCoords failed");
                return false;
            }
        }
        rgb.resize(3);
        if (!displayPatchColor(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]),
                               true))
            return false;
        std::vector<double> xyz;
        // The device type picks both the measurement and the list it fills: 1 stores spectra, 0
        // stores XYZ. The verdict uses the same type to choose the list it reads, so the two must
        // agree.
        if (type == 1) {
            if (!measureAverageSpectrum()) return false;
            m_vvdSpectra.push_back(_CurrentAverageSpectrum);
            if (!client->EmissiveSpectrumToXYZ(_CurrentAverageSpectrum, xyz)) return false;
        } else if (type == 0) {
            if (!measureAverageXYZ()) return false;
            m_vvdXYZ.push_back(_currentAverageXYZ);
            xyz = _currentAverageXYZ;
        } else {
            return false;
        }
        m_vvdDevCoords.push_back(device);
        m_vvdDisplayDevCoords.push_back(rgb);
        std::vector<double> lab;
        // The readings are shown relative to the measured display white and the targets relative
        // to D50. These numbers are for the data view only; the verdict computes its own Lab
        // values.
        if (_dataDisplayView && client->XYZToLab(xyz, lab, _DisplayWhiteXYZ, false)) {
            _dataDisplayView->setPatchNumber(i, patches);
            _dataDisplayView->setMeasuredLstar(static_cast<float>(lab[0]));
            _dataDisplayView->setMeasuredAstar(static_cast<float>(lab[1]));
            _dataDisplayView->setMeasuredBstar(static_cast<float>(lab[2]));
        }
        std::vector<double> target;
        // The target is computed from the monitor values actually shown, not from the chart's
        // original device values.
        if (!client->ConvertDeviceToXYZTarget(rgb, target)) return false;
        targets.push_back(target);
        if (_dataDisplayView && client->XYZToLab(target, lab, d50, false)) {
            _dataDisplayView->setTargetLstar(static_cast<float>(lab[0]));
            _dataDisplayView->setTargetAstar(static_cast<float>(lab[1]));
            _dataDisplayView->setTargetBstar(static_cast<float>(lab[2]));
        }
    }
    // Without a save path the check ends here, after all the measuring, with no verdict. A failure
    // to write one of the files below is only logged and does not stop the comparison.
    if (_CGATSFileSavePathName.empty()) return false;
    if (!saveMeasuredDataCGATS(_CGATSFileSavePathName))
        _logger->logWithType(1, "Save pass/fail measured data to CGATS failed");
    if (!client->WriteDeviceLabXYZCGATS(_CGATSFileSavePathName + ".targetXYZLab.cgt", m_vvdDevCoords, targets,
                                        !_bUseReflective))
        _logger->logWithType(1, "Save pass/fail target data(targetXYZLab) to CGATS failed");
    std::vector<std::vector<double>> measured;
    for (size_t i = 0; i < m_vvdDevCoords.size(); ++i) {
        std::vector<double> xyz;
        if (MeasuredXYZ(i, type, xyz)) measured.push_back(xyz);
    }
    if (!client->WriteDeviceLabXYZCGATS(_CGATSFileSavePathName + ".MeasXYZLab.cgt", m_vvdDevCoords, measured,
                                        !_bUseReflective))
        _logger->logWithType(1, "Save pass/fail measured data(MeasXYZLab) to CGATS failed");
    _logger->logWithType(4, "%s: %s: 4. Compare and determine pass or fail.", kProfileToolClass,
                         kProfileToolModelCheck);
    return determinePassFailUsingModel();
}

// Without grey patches the grey rule counts as met. The limits are strict: a white difference
// equal to kWhiteLimit does not hold, and a maximum equal to kMaxLimit counts as exceeded.
bool SLProfileTool::ChromaticFailure(const SLPassFailFigures& figures) {
    const bool grayOK = figures.grayCount == 0 ||
                        (figures.grayMax < kGrayMaxLimit && figures.grayAverage < kGrayAverageLimit);
    return grayOK && figures.white < kWhiteLimit && figures.max >= kMaxLimit;
}

// Compares each stored reading with the model's target for the same patch, gathers the maximum and
// the grey figures, and lets Judge decide. It needs the lists that
// confirmPassFailOfMeasurementsWithModel fills.
bool SLProfileTool::determinePassFailUsingModel() {
    NewZUCalls* client = Client();
    _logger->logWithType(4, "determinePassFailUsingModel...");
    uint32_t channels = 0;
    if (!client || !client->GetNumberOfChannels(channels)) {
        _logger->logWithType(1, "Error reading number of channels from CGATs");
        return false;
    }
    // The model converts monitor values, so for charts without three channels the converted values
    // are used in place of the chart's own.
    const std::vector<std::vector<double>>& devices = channels == 3 ? m_vvdDevCoords : m_vvdDisplayDevCoords;
    const int32_t type = DeviceType();
    const size_t measuredCount = type == 1 ? m_vvdSpectra.size() : m_vvdXYZ.size();
    // Guards both the division by the patch count and the pairing by index: 20 patches with 19
    // readings give no verdict.
    if (devices.empty() || measuredCount < devices.size()) {
        _logger->logWithType(1, "Only %zu measured colours for %zu patches: no verdict", measuredCount,
                             devices.size());
        return false;
    }
    SLPassFailFigures figures;
    figures.white = WhiteDifference();
    std::vector<double> targetWhite;
    // Full red, green and blue give the model's own white. Targets are taken relative to it and
    // readings relative to the measured display white; the difference between the whites enters
    // separately through figures.white.
    if (!client->ConvertDeviceToXYZTarget({1.0, 1.0, 1.0}, targetWhite)) return false;
    double sum = 0, graySum = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        std::vector<double> xyz, measuredLab, target, targetLab;
        if (!MeasuredXYZ(i, type, xyz) || !client->XYZToLab(xyz, measuredLab, _DisplayWhiteXYZ, true)) return false;
        if (!client->ConvertDeviceToXYZTarget(devices[i], target) ||
            !client->XYZToLab(target, targetLab, targetWhite, true))
            return false;
        const double dE = DeltaE(targetLab, measuredLab);
        _logger->logWithType(3, "DeltaE = %f", dE);
        sum += dE;
        if (!(dE <= figures.max)) figures.max = dE;
        const std::vector<double>& d = devices[i];
        // Grey means exactly equal values, black and white included: (0.5, 0.5, 0.5) counts, (0.5,
        // 0.5, 0.51) enters only the overall figures.
        if (d.size() >= 3 && d[0] == d[1] && d[1] == d[2]) {
            graySum += dE;
            ++figures.grayCount;
            if (!(dE <= figures.grayMax)) figures.grayMax = dE;
        }
    }
    // Differences of 1.0, 3.0 and 2.0 with the first and last patch grey give a grey average of
    // 1.5 and an overall average of 2.0. The overall average is only logged and is not part of the
    // figures that are judged.
    figures.grayAverage = figures.grayCount ? graySum / static_cast<double>(figures.grayCount) : 0.0;
    const double average = sum / static_cast<double>(devices.size());
    _logger->logWithType(3,
                         "dDeltaEGrayBalanceMax = %4.2f\n dDeltaEGrayBalanceAve = %4.2f\n dDeltaEWhite = %4.2f\n "
                         "dDeltaEmax = %4.2f\n dDeltaEAve = %4.2f",
                         figures.grayMax, figures.grayAverage, figures.white, figures.max, average);
    if (figures.grayCount == 0) _logger->logWithType(2, "No grey patch compared: the grey rules are skipped");
    const SLPassFailVerdict verdict = Judge(figures);
    if (verdict.pass) {
        _logger->logWithType(2, "Monitor Proofing System still accurate");
        CocoaCommonUtilities::showMessage("Monitor Proofing System still accurate");
        return true;
    }
    // The flag is only ever cleared here; a pass or another kind of failure leaves it unchanged.
    if (ChromaticFailure(figures)) _bIsCalibratedChromatic = false;
    _logger->logWithType(2, "%s", verdict.message.c_str());
    CocoaCommonUtilities::showMessage(verdict.message);
    return false;
}
