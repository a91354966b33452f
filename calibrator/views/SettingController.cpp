#include "SettingController.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "CocoaDisplayUtilities.h"
#include "MonitorController.h"
#include "NewZUCalls.h"
#include "SLCalibrator.h"
#include "SLLocalizedText.h"
#include "SLNumberText.h"
#include "SLUtils2.h"
#include "SLXDate.h"
#include "SLXLogs.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"
#include "qvpPlistSlipNotes.h"
#include "qvpSystemLog.h"

const char* const SettingController::kMonitorPrefsKeys[14] = {
    "DeltaTargetAstar",  "DeltaTargetBstar", "OriginalProfilePathAndName", "CurrentAStarWhiteCorrection",
    "CurrentBStarWhiteCorrection", "IsCalibrated", "MeasuredY100", "MeasuredY50", "MeasuredY0", "Luminance",
    "ScaleDeltaA", "ScaleDeltaB", "ScaleDeltaAcontamination", "ScaleDeltaBcontamination"};

const char* const SettingController::kWorkingFileSuffixes[6] = {
    "WhiteCorrectedData.cgt",      "WhiteCorrectedData.cgt.XYZLab.cgt", "NativeData.cgt",
    "NativeData.cgt.XYZLab.cgt",   "NativeData.cgt.LabXYZ.cgt",         "WhiteCorrectedData.cgt.LabXYZ.cgt"};

namespace {

// A string value of a dictionary, none when missing or not a string.
std::optional<std::string> SettingsText(const qvpPlist& dict, const char* key) {
    const qvpPlist* v = dict.Find(key);
    if (!v || !v->IsString()) return std::nullopt;
    return v->GetString();
}

// A number of a display's own settings file, read by its key's rule
// (SLXDisplaySettingNumber) whatever element holds it; none when missing
// or no number of its key.
std::optional<double> SettingsNumber(const qvpPlist& dict, const char* key) {
    const qvpPlist* v = dict.Find(key);
    return v ? SLXDisplaySettingNumber(key, *v) : std::nullopt;
}

// A value of a display's own settings file as the log shows it: a text as
// written, a number as its text; none when missing.
std::optional<std::string> SettingsLogText(const qvpPlist& dict, const char* key) {
    const qvpPlist* v = dict.Find(key);
    if (!v) return std::nullopt;
    if (v->IsString()) return v->GetString();
    const std::optional<double> number = SLXDisplaySettingNumber(key, *v);
    return number ? SLFormatFixed(*number) : std::string("(no number)");
}

// A system setting as the file holds it, read as every reader of the
// system settings reads it (SLXSystemSettingNumber): a key the file does
// not hold reads as its default, a text as it is written and a number as
// its text. ok is false when the file cannot be read, or when the value is
// no number of its kind (a file damaged since it was opened).
std::optional<std::string> SettingsPref(PreferenceControl& prefs, const char* key, bool& ok) {
    std::optional<qvpPlist> value;
    ok = prefs.getPref(value, key);
    if (!ok) return std::nullopt;
    const std::optional<double> number = SLXSystemSettingNumber(key, value ? &*value : nullptr);
    ok = number.has_value();
    if (!ok) return std::nullopt;
    if (std::string(key) != "TargetY") return SLFormatInt(static_cast<long long>(*number));
    if (value && value->IsString()) return value->GetString();
    // The shortest text that reads back as the same number.
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, *number);
    return std::string(text, r.ptr);
}

}  // namespace

bool SettingController::SettingsFileUnreadable(const std::string& path, std::string& reason) {
    std::vector<uint8_t> bytes;
    if (path.empty() || qvpReadWholeFile(path, bytes) || errno == ENOENT) return false;
    reason = qvpReadFailure(errno);
    return true;
}

SettingController::SettingController() : _logger(SLWorkLogger::sharedLogger()) {}

SettingController::~SettingController() {
    if (auto backend = _callbackBackend.lock())
        backend->RemoveReconfiguration(&SettingController::ReconfigurationCallback, this);
}

std::string SettingController::MonitorPrefsPath(const std::string& identifier) {
    return SLXSettingsFolder() + "/" + SLXMonitorFileName(identifier) + ".plist";
}

std::string SettingController::LightSourceName(int code) {
    switch (code) {
        case 0: return "\"ISO_3664_D50\"";
        case 1: return "\"GTI\"";
        case 2: return "\"JUST Normlicht\"";
        default: return "";
    }
}

std::string SettingController::MonitorIdentifier() const {
    return _monitorController ? _monitorController->monitorIDString() : std::string();
}

void SettingController::initMonPrefs() {
    // A display without preferences has no white offset: the offset of the
    // display looked at before is not carried over to it.
    _deltaTargetAStar = _deltaTargetBStar = 0;
    _originalProfilePathAndName.reset();
    _currentAStarWhiteCorrection = std::string("0");
    _currentBStarWhiteCorrection = std::string("0");
    _isCalibrated = false;
    _marksKept = false;
    _measuredY100 = _measuredY50 = _measuredY0 = 0;
    _luminance = 1.0f;
    _scaleDeltaA = _scaleDeltaB = 1.0f;
    _scaleDeltaAcontamination = _scaleDeltaBcontamination = 0;
}

void SettingController::initSysPrefs() {
    _targetY = 160.0;
    _measurementDeviceIndex = 0;
    _systemChanged |= kChangedTarget | kChangedDevice;
}

void SettingController::ReconfigurationCallback(qvpDisplayID, uint32_t flags, void* user) {
    auto* self = static_cast<SettingController*>(user);
    if (!(flags & qvpDisplayAddFlag)) return;
    if (self->_holdMonitorInfo) {
        self->_monitorInfoPending = true;
        return;
    }
    self->makeMonitorInfoData();
}

void SettingController::holdMonitorInfoData(bool hold) {
    _holdMonitorInfo = hold;
    if (!hold && _monitorInfoPending) {
        _monitorInfoPending = false;
        makeMonitorInfoData();
    }
}

void SettingController::awakeFromNib() {
    initMonPrefs();
    initSysPrefs();
    _displayID = 0;
    if (auto backend = qvpDisplays()) {
        backend->RegisterReconfiguration(&SettingController::ReconfigurationCallback, this);
        _callbackBackend = backend;
    } else {
        qvpSystemLogFormat("Error %d", qvpDisplayFailure);
    }
    makeMonitorInfoData();
    loadPrefs();
    loadSystemPrefs();
    if (_slCalibrator) _slCalibrator->setMeasurementDeviceIndex(CalibratorInstrument());
}

bool SettingController::makeMonitorInfoData() {
    auto backend = qvpDisplays();
    std::vector<qvpDisplayID> displays;
    // Every active display gets its record, however many the desk has: a
    // run works on any of them, and its calibration is recorded in it.
    if (!backend || backend->ActiveDisplays(kMonitorInfoDisplays, displays) != qvpDisplayOK) {
        CocoaCommonUtilities::showAlert("Error finding display ID for prefs");
        return false;
    }
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    for (qvpDisplayID display : displays) {
        if (!_monitorController) break;
        if (_slUtils) {
            _monitorController->SetCocoaDisplayUtilities(_slUtils->cocoaDisplayUtilities());
            _monitorController->SetNewZUCalls(_slUtils->newZUCalls());
        }
        _monitorController->initWithDisplayID(display, false, true);
        const std::string identifier = _monitorController->monitorIDString();
        if (identifier.empty() || !store) continue;
        qvpPlist record;
        if (store->loadMonitorData(identifier, record)) continue;
        record = SLXNewRecord(identifier, SLXFormatDate(SLXNow(), kSLXRecordDatePattern));
        if (!store->saveMonitorData(record))
            _logger->logWithType(1, "The monitor record of %s could not be saved", identifier.c_str());
    }
    return true;
}

bool SettingController::loadPrefs() {
    const std::string path = MonitorPrefsPath(MonitorIdentifier());
    _readError.clear();
    std::vector<uint8_t> bytes;
    if (!qvpReadWholeFile(path, bytes)) {
        if (errno != ENOENT) {
            _readError = "cannot read " + path + " (" + qvpReadFailure(errno) + ")";
            _logger->logWithType(1, "Load Prefs from Monitor %s failed: %s", MonitorIdentifier().c_str(),
                                 _readError.c_str());
        }
        return false;
    }
    qvpPlist dict;
    if (!qvpPlistParseFile(path, bytes.data(), bytes.size(), dict, nullptr, qvpPlistRoot::Dictionary) ||
        !dict.IsDictionary())
        return false;
    // A white offset its owner wrote that is no offset is not taken for
    // one, nor replaced by none: the file is the owner's to mend.
    const std::vector<SLXSettingFault> faults = SLXDisplaySettingFaults(dict);
    if (!faults.empty() && !_mendingOffsets) {
        _readError = "the display's settings file " + path + " holds a value that is no setting (" + faults.front().why +
                     ")";
        _logger->logWithType(1, "Load Prefs from Monitor %s failed: %s", MonitorIdentifier().c_str(),
                             _readError.c_str());
        return false;
    }
    // A display is calibrated only where its settings file and its record
    // both say so (a run cut between their writes leaves it not
    // calibrated) and the system settings are still those it was
    // calibrated under. Held marks were written here, and are not read
    // back.
    if (!_marksHeld) {
        const std::string identifier = MonitorIdentifier();
        const SLXCalibrationReading reading =
            identifier.empty() ? SLXCalibrationReading() : SLXDisplayCalibration(identifier);
        _isCalibrated = reading.calibrated;
        _marksKept = reading.marked && !reading.calibrated;
    }
    const auto deltaA = SettingsLogText(dict, "DeltaTargetAstar");
    const auto deltaB = SettingsLogText(dict, "DeltaTargetBstar");
    // Offsets being mended are none until the mend writes them.
    _deltaTargetAStar = faults.empty() ? SettingsNumber(dict, "DeltaTargetAstar").value_or(0.0) : 0.0;
    _deltaTargetBStar = faults.empty() ? SettingsNumber(dict, "DeltaTargetBstar").value_or(0.0) : 0.0;
    _originalProfilePathAndName = SettingsText(dict, "OriginalProfilePathAndName");
    // The white corrections are handed on as text, read when applied by
    // the file's one number reader: a number element as the text the
    // calibrator would have written for it, one that holds no number as 0,
    // which every reader takes it for.
    const auto correction = [&dict](const char* key) -> std::optional<std::string> {
        if (const auto text = SettingsText(dict, key)) return text;
        if (!dict.Find(key)) return std::nullopt;
        return SLFormatFixed(SettingsNumber(dict, key).value_or(0.0));
    };
    _currentAStarWhiteCorrection = correction("CurrentAStarWhiteCorrection");
    _currentBStarWhiteCorrection = correction("CurrentBStarWhiteCorrection");
    const auto y100 = SettingsLogText(dict, "MeasuredY100");
    const auto y50 = SettingsLogText(dict, "MeasuredY50");
    const auto y0 = SettingsLogText(dict, "MeasuredY0");
    const auto luminance = SettingsLogText(dict, "Luminance");
    // The files keep 0 for a luminance never measured.
    _measuredY100 = static_cast<float>(SettingsNumber(dict, "MeasuredY100").value_or(0.0));
    _measuredY50 = static_cast<float>(SettingsNumber(dict, "MeasuredY50").value_or(0.0));
    _measuredY0 = static_cast<float>(SettingsNumber(dict, "MeasuredY0").value_or(0.0));
    _luminance = static_cast<float>(SettingsNumber(dict, "Luminance").value_or(0.0));
    auto scale = [&](const char* key, float missing, float& field) {
        auto v = SettingsLogText(dict, key);
        if (v) {
            field = static_cast<float>(SettingsNumber(dict, key).value_or(0.0));
        } else {
            field = missing;
            _isCalibrated = false;
        }
        return v ? *v : SLFormatFixed(missing);
    };
    const std::string scaleA = scale("ScaleDeltaA", 1.0f, _scaleDeltaA);
    const std::string scaleB = scale("ScaleDeltaB", 1.0f, _scaleDeltaB);
    const std::string contA = scale("ScaleDeltaAcontamination", 0.0f, _scaleDeltaAcontamination);
    const std::string contB = scale("ScaleDeltaBcontamination", 0.0f, _scaleDeltaBcontamination);
    auto text = [](const std::optional<std::string>& v) { return v ? v->c_str() : "(null)"; };
    _logger->logWithType(
        3,
        "Load Prefs from Monitor %s\n DeltaTargetAstar : %s\n DeltaTargetBstar : %s\n OriginalProfilePathAndName : "
        "%s\n CurrentAStarWhiteCorrection : %s\n CurrentBStarWhiteCorrection : %s\n IsCalibrated : %s\n "
        "MeasuredY100 : %s\n MeasuredY50 : %s\n MeasuredY0 : %s\n Luminance : %s\nScaleDeltaA : %s\nScaleDeltaB : "
        "%s\nScaleDeltaAcontamination : %s\nScaleDeltaBcontamination : %s",
        MonitorIdentifier().c_str(), text(deltaA), text(deltaB), text(_originalProfilePathAndName),
        text(_currentAStarWhiteCorrection), text(_currentBStarWhiteCorrection),
        SLFormatInt(_isCalibrated ? 1 : 0).c_str(), text(y100), text(y50), text(y0), text(luminance),
        scaleA.c_str(), scaleB.c_str(), contA.c_str(), contB.c_str());
    return true;
}

bool SettingController::savePrefs() {
    const std::string identifier = MonitorIdentifier();
    const std::string path = MonitorPrefsPath(identifier);
    double deltaA = _deltaTargetAStar, deltaB = _deltaTargetBStar;
    if (_slCalibrator) _slCalibrator->getDeltaTargetWhite(&deltaA, &deltaB);
    // The file as it is: the note it keeps, and the white offset its marks
    // were made with. Marks kept under settings that moved go with a new
    // white offset, which only a calibration makes good.
    qvpPlist file;
    const bool read = SLXStoreRead(path, file) == SLXStoreReadResult::Loaded;
    if (_marksKept && !_isCalibrated && read) {
        const auto held = [&file](const char* key) { return SettingsNumber(file, key).value_or(0.0); };
        if (std::fabs(held("DeltaTargetAstar") - deltaA) > 5e-7 || std::fabs(held("DeltaTargetBstar") - deltaB) > 5e-7)
            _marksKept = false;
    }
    const std::string values[14] = {SLFormatFixed(deltaA),
                                    SLFormatFixed(deltaB),
                                    _originalProfilePathAndName.value_or(""),
                                    _currentAStarWhiteCorrection.value_or("0.0"),
                                    _currentBStarWhiteCorrection.value_or("0.0"),
                                    SLFormatInt((_isCalibrated || _marksKept) && !_marksHeld ? 1 : 0),
                                    SLFormatFixed(_measuredY100),
                                    SLFormatFixed(_measuredY50),
                                    SLFormatFixed(_measuredY0),
                                    SLFormatFixed(_luminance),
                                    SLFormatFixed(_scaleDeltaA),
                                    SLFormatFixed(_scaleDeltaB),
                                    SLFormatFixed(_scaleDeltaAcontamination),
                                    SLFormatFixed(_scaleDeltaBcontamination)};
    qvpPlist dict = qvpPlist::MakeDictionary();
    for (int i = 0; i < 14; ++i) dict.Set(kMonitorPrefsKeys[i], qvpPlist::String(values[i]));
    // A calibration keeps, in the same write as its mark, the system
    // settings it was made under: it holds only while they are stored.
    // Every other save (marks kept under settings that moved among them)
    // keeps the note the file holds: the settings the display's
    // calibration was made under, whatever they are now.
    if (values[5] == "1") {
        if (_calibrationSave && _isCalibrated && _marksKept && _slCalibrator) {
            // Calibrated anew where the marks were kept under settings that
            // moved: the record says not calibrated before the file notes
            // the settings of this calibration (it says calibrated again
            // once the profile is in place), and a run that fails leaves it so.
            if (!_slCalibrator->setIsCalibrated(false)) NoteWriteFailure(_slCalibrator->recordError());
            _slCalibrator->setCalibratedState(true);
            _marksKept = false;
        }
        const bool kept = !(_calibrationSave && _isCalibrated) && read && SLXCopyCalibrationNote(dict, file);
        SLXCalibrationSettings under;
        if (_calibratedUnder) under = *_calibratedUnder;
        if (!kept && (_calibratedUnder || SLXStoredCalibrationSettings(under))) SLXSetCalibrationNote(dict, under);
    }
    // A key the calibrator does not know (a later release's, a person's) is
    // not its to drop: kept as the file holds it. So is a number the
    // calibrator keeps for itself that the file holds as no number ("264,19"),
    // which every reader takes for 0, where 0 is all the save has for it.
    if (read) {
        const std::vector<std::string>& known = SLXDisplaySettingKeys();
        for (const auto& [key, value] : file.GetDictionary())
            if (std::find(known.begin(), known.end(), key) == known.end()) dict.Set(key, value);
        for (int i = 0; i < 14; ++i) {
            const char* key = kMonitorPrefsKeys[i];
            const qvpPlist* held = file.Find(key);
            const std::optional<double> saved = SLXDisplaySettingNumber(key, qvpPlist::String(values[i]));
            if (held && std::string_view(key).substr(0, 11) != "DeltaTarget" && saved && *saved == 0.0 &&
                !SLXDisplaySettingNumber(key, *held))
                dict.Set(key, *held);
        }
    }
    std::string why = "no settings folder", xml;
    const bool writable = qvpPlistToXML(dict, xml, &why);
    if (writable && xml.empty()) {
        CocoaCommonUtilities::showAlert(SLLocalizedString("SETTING_ERROR_6"));
        return false;
    }
    if (!writable || SLXSettingsFolder().empty() || !qvpWriteFileAtomic(path, xml, 0644, &why)) {
        // A save its text was refused for is a write not made, noted as the
        // writer notes one.
        if (!writable) qvpNoteWriteRefused(path, why);
        _storeError = "cannot write " + path + " (" + why + ")";
        NoteWriteFailure(_storeError);
        // The write is checked: a preference file that is not on disk is
        // not reported as saved.
        _logger->logWithType(1, "Save Prefs to Monitor %s failed: %s could not be written: %s", identifier.c_str(),
                             path.c_str(), why.c_str());
        CocoaCommonUtilities::showAlert(SLLocalizedString("SETTING_ERROR_6"));
        return false;
    }
    _logger->logWithType(3,
                         "Save Prefs to Monitor %s\n DeltaTargetAstar : %s\n DeltaTargetBstar : %s\n "
                         "OriginalProfilePathAndName : %s\n CurrentAStarWhiteCorrection : %s\n "
                         "CurrentBStarWhiteCorrection : %s\n IsCalibrated : %s\n MeasuredY100 : %s\n MeasuredY50 : "
                         "%s\n MeasuredY0 : %s\n ScaleDeltaA : %s\n ScaleDeltaB : %s\n Luminance : %s",
                         identifier.c_str(), values[0].c_str(), values[1].c_str(), values[2].c_str(),
                         values[3].c_str(), values[4].c_str(), values[5].c_str(), values[6].c_str(),
                         values[7].c_str(), values[8].c_str(), values[10].c_str(), values[11].c_str(),
                         values[9].c_str());
    _storeError.clear();
    return true;
}

bool SettingController::loadSystemPrefs() {
    _readError.clear();
    auto prefs = PreferenceControl::initWithPreferenceType(1);
    // Settings that cannot be read (nor made, where missing) are taken for
    // none: nothing is loaded, and the reason is kept.
    if (!prefs) {
        _readError = PreferenceControl::lastInitError();
        if (_readError.empty()) _readError = "cannot read " + SLXSettingsStorePath(1);
        _logger->logWithType(1, "Load System Preference failed: %s", _readError.c_str());
        return false;
    }
    bool ok = true, read = true;
    std::optional<std::string> lifeSpan, device, mode, target;
    lifeSpan = SettingsPref(*prefs, "lifeSpan", read);
    if (!read) ok = false;
    if (ok) {
        device = SettingsPref(*prefs, "measurementDevice", read);
        if (!read) ok = false;
    }
    if (ok) {
        mode = SettingsPref(*prefs, "LuminosityMode", read);
        if (!read) ok = false;
    }
    if (ok) {
        target = SettingsPref(*prefs, "TargetY", read);
        if (!read) ok = false;
    }
    if (!ok) {
        _readError = prefs->lastError().empty() ? "cannot read " + prefs->plistPath() : prefs->lastError();
        _logger->logWithType(1, "Load System Preference failed: %s", _readError.c_str());
        return false;
    }
    // The settings as the file holds them, a calibration's note of them.
    {
        qvpPlist stored = qvpPlist::MakeDictionary();
        if (mode) stored.Set("LuminosityMode", qvpPlist::String(*mode));
        if (target) stored.Set("TargetY", qvpPlist::String(*target));
        if (device) stored.Set("measurementDevice", qvpPlist::String(*device));
        _calibratedUnder = SLXCalibrationSettingsOf(&stored);
    }
    if (!target || SLDoubleValue(*target) == 0.0) {
        std::optional<std::string> fallback = defaultTargetY();
        if (!fallback) return false;
        target = SLDoubleValue(*fallback) == 0.0 ? SLFormatFixed(160.0) : *fallback;
    }
    _lifeSpan = lifeSpan ? SLIntValue(*lifeSpan) : 0;
    _measurementDeviceIndex = static_cast<uint32_t>(device ? SLIntValue(*device) : 0);
    _luminosityMode = mode ? SLIntValue(*mode) : 0;
    _targetY = SLDoubleValue(*target);
    _systemChanged = 0;
    _logger->logWithType(3,
                         "Load System Preference \n lifeSpan : %s\n measurementDeviceIndex : %s\n luminosityMode : "
                         "%s\n targetY : %s",
                         SLFormatInt(_lifeSpan).c_str(), SLFormatInt(_measurementDeviceIndex).c_str(),
                         SLFormatInt(_luminosityMode).c_str(), SLFormatFixed(_targetY).c_str());
    return ok;
}

std::optional<std::string> SettingController::defaultTargetY() {
    auto backend = qvpDisplays();
    std::vector<qvpDisplayID> displays;
    if (backend) backend->ActiveDisplays(5, displays);
    // The current display's own preferences are loaded only after the
    // others were read: reading those leaves it where it is.
    const double target = StoredDefaultTarget();
    const qvpDisplayID current = _displayID != 0 ? _displayID : (displays.empty() ? 0 : displays.front());
    if (!getCurrentPrefs(current)) return std::nullopt;
    return SLFormatFixed(target);
}

double SettingController::StoredDefaultTarget() {
    auto backend = qvpDisplays();
    std::vector<qvpDisplayID> displays;
    if (backend) backend->ActiveDisplays(5, displays);
    float smallest = 0.0f;
    for (qvpDisplayID display : displays) {
        auto prefs = StoredPrefs(display);
        if (!prefs) continue;
        const float maxLum = SLFloatValue((*prefs)["MaxLum"]);
        if (maxLum != 0.0f && (smallest == 0.0f || maxLum < smallest)) smallest = maxLum;
    }
    return static_cast<double>(smallest) * 0.9;
}

bool SettingController::saveSystemPrefs() {
    // Only what was changed here is written: a calibration, which changes
    // none of these, writes none back over what another run stored.
    SystemPrefsChange change;
    if (_systemChanged & kChangedLifeSpan) change.lifeSpan = _lifeSpan;
    if (_systemChanged & kChangedDevice) change.measurementDevice = _measurementDeviceIndex;
    if (_systemChanged & kChangedMode) change.luminosityMode = _luminosityMode;
    if (_systemChanged & kChangedTarget) change.targetY = _targetY;
    std::string error;
    bool startedOver = false;
    const bool ok = StoreSystemPrefs(change, error, &startedOver);
    // Every display started over, this one too: it is not written back as
    // calibrated.
    if (startedOver) {
        _isCalibrated = false;
        _marksKept = false;
        if (_slCalibrator && !_slCalibrator->setIsCalibrated(false)) NoteWriteFailure(_slCalibrator->recordError());
    }
    if (!ok) NoteWriteFailure(error);
    _storeError = ok ? std::string() : error;
    if (_systemChanged) _systemStoreError = _storeError;
    // What a calibration from now on is made under: the file as written.
    if (ok && _systemChanged) {
        SLXCalibrationSettings stored;
        if (SLXStoredCalibrationSettings(stored)) _calibratedUnder = stored;
        else _calibratedUnder.reset();
    }
    if (ok) _systemChanged = 0;
    const std::string target = SLFormatFixed(_luminosityMode == 1 ? 0.0 : _targetY);
    _logger->logWithType(3,
                         "Save System Preference \n lifeSpan : %s\n measurementDeviceIndex : %s\n luminosityMode : "
                         "%s\n targetY : %s",
                         SLFormatInt(_lifeSpan).c_str(), SLFormatInt(_measurementDeviceIndex).c_str(),
                         SLFormatInt(_luminosityMode).c_str(), target.c_str());
    return ok;
}

std::optional<double> SettingController::TargetWithMode(int64_t mode, const qvpPlist* storedTarget) {
    if (mode == 1) return 0.0;
    const std::optional<double> held = SLXSystemSettingNumber("TargetY", storedTarget);
    if (mode != 2 || !held || *held != 0.0) return std::nullopt;
    const double fallback = StoredDefaultTarget();
    return fallback == 0.0 ? 160.0 : fallback;
}

bool SettingController::StoreSystemPrefs(const SystemPrefsChange& change, std::string& error, bool* startedOver) {
    if (startedOver) *startedOver = false;
    auto prefs = PreferenceControl::initWithPreferenceType(1);
    if (!prefs) {
        error = PreferenceControl::lastInitError();
        return false;
    }
    if (!change.lifeSpan && !change.measurementDevice && !change.luminosityMode && !change.targetY) return true;
    // A display calibrated before its file kept the note of the settings
    // of its calibration holds under those stored now: noted before they
    // move (the command line's runs have done so at their start).
    std::vector<std::string> noted;
    if (!SLXNoteCalibrationsUnderStoredSettings(noted, error)) return false;
    for (const std::string& path : noted)
        SLWorkLogger::sharedLogger()->logWithType(4, "Noted the settings of the calibration in %s", path.c_str());
    bool read = true, readAll = true;
    const auto storedMode = SettingsPref(*prefs, "LuminosityMode", read);
    readAll = readAll && read;
    const auto storedDevice = SettingsPref(*prefs, "measurementDevice", read);
    readAll = readAll && read;
    const auto storedTarget = SettingsPref(*prefs, "TargetY", read);
    // What is changed is decided on the settings as stored: settings that
    // cannot be read are not written over with values taken for them.
    if (!readAll || !read) {
        error = prefs->lastError().empty() ? "cannot read " + prefs->plistPath() : prefs->lastError();
        return false;
    }
    const bool modeChanged = change.luminosityMode && storedMode && SLIntValue(*storedMode) != *change.luminosityMode;
    const bool deviceChanged = change.measurementDevice && storedDevice &&
                               SLIntValue(*storedDevice) != static_cast<int>(*change.measurementDevice);
    if (modeChanged || deviceChanged) {
        if (!prefs->startOverAllExistedMonitor()) {
            error = prefs->lastError();
            return false;
        }
        // The records say so too: they are what the status, a check and a
        // calibration's quick path read.
        SLXMonInfoControl* records = SLXMonInfoControl::sharedMonInfoControl();
        if (!records || !records->startOverAllMonitors()) {
            error = records ? SLXMonInfoControl::lastError() : SLXMonInfoControl::lastInitError();
            return false;
        }
        if (startedOver) *startedOver = true;
        SLWorkLogger::sharedLogger()->logWithType(4, "Start over all existed monitor.");
    }
    // The target goes with the mode: none kept with the maximum luminance,
    // and a fixed one from the stored displays when none is kept.
    std::optional<double> target = change.targetY;
    const int64_t mode = change.luminosityMode ? *change.luminosityMode
                                               : (storedMode ? SLIntValue(*storedMode) : 1);
    if (mode == 1) {
        if (change.luminosityMode || target) target = 0.0;
    } else if (change.luminosityMode && !target) {
        const std::optional<qvpPlist> held =
            storedTarget ? std::optional<qvpPlist>(qvpPlist::String(*storedTarget)) : std::nullopt;
        target = TargetWithMode(mode, held ? &*held : nullptr);
    }
    bool ok = true;
    if (ok && change.lifeSpan) ok = prefs->setPref(qvpPlist::String(SLFormatInt(*change.lifeSpan)), "lifeSpan");
    if (ok && change.measurementDevice)
        ok = prefs->setPref(qvpPlist::String(SLFormatInt(static_cast<int>(*change.measurementDevice))),
                            "measurementDevice");
    // Each write leaves settings every reader takes: a fixed mode finds its
    // target in place (the maximum luminance reads none), and the maximum
    // luminance is in place before its target goes to 0.
    const bool targetFirst = target && mode == 2;
    if (ok && targetFirst) ok = prefs->setPref(qvpPlist::String(SLFormatFixed(*target)), "TargetY");
    if (ok && change.luminosityMode)
        ok = prefs->setPref(qvpPlist::String(SLFormatInt(static_cast<int>(*change.luminosityMode))), "LuminosityMode");
    if (ok && target && !targetFirst) ok = prefs->setPref(qvpPlist::String(SLFormatFixed(*target)), "TargetY");
    if (!ok) error = prefs->lastError();
    return ok;
}

bool SettingController::getPrefs() {
    if (!_slCalibrator) return true;
    if (!_slCalibrator->setLuminosityMode(_luminosityMode))
        CocoaCommonUtilities::showAlert(SLLocalizedString("SETTING_ERROR_7"));
    double Y = 0, x = 0, y = 0;
    _slCalibrator->getTargetYxy(&Y, &x, &y);
    _slCalibrator->setTargetYxy(_targetY, x, y);
    _slCalibrator->setDeltaTargetWhite(_deltaTargetAStar, _deltaTargetBStar);
    // Marks kept under settings that moved are not written over.
    if (_marksKept && !_isCalibrated) _slCalibrator->setCalibratedState(false);
    else if (!_slCalibrator->setIsCalibrated(_isCalibrated)) NoteWriteFailure(_slCalibrator->recordError());
    _slCalibrator->setLuminosityCalcValues(_measuredY100, _measuredY50, _measuredY0);
    _slCalibrator->setLuminance(_luminance);
    if (_currentAStarWhiteCorrection && _currentBStarWhiteCorrection)
        _slCalibrator->setCurrentAStarBStarWhiteCorrection(
            SLXDisplaySettingNumber("CurrentAStarWhiteCorrection", qvpPlist::String(*_currentAStarWhiteCorrection))
                .value_or(0.0),
            SLXDisplaySettingNumber("CurrentBStarWhiteCorrection", qvpPlist::String(*_currentBStarWhiteCorrection))
                .value_or(0.0));
    else
        CocoaCommonUtilities::showAlert(SLLocalizedString("SETTING_ERROR_8"));
    _slCalibrator->setMeasurementDeviceIndex(CalibratorInstrument());
    _slCalibrator->setScaleDeltaABValues(_scaleDeltaA, _scaleDeltaB, _scaleDeltaAcontamination,
                                         _scaleDeltaBcontamination);
    return true;
}

bool SettingController::setPrefs() {
    if (!_slCalibrator) return true;
    _isCalibrated = _slCalibrator->isCalibrated();
    _slCalibrator->getLuminosityCalcValues(&_measuredY100, &_measuredY50, &_measuredY0);
    _luminance = _slCalibrator->luminance();
    double a = 0, b = 0;
    _slCalibrator->getCurrentAStarBStarWhiteCorrection(&a, &b);
    _currentAStarWhiteCorrection = SLFormatFixed(a);
    _currentBStarWhiteCorrection = SLFormatFixed(b);
    _slCalibrator->getScaleDeltaABValues(&_scaleDeltaA, &_scaleDeltaB, &_scaleDeltaAcontamination,
                                         &_scaleDeltaBcontamination);
    _slCalibrator->getDeltaTargetWhite(&_deltaTargetAStar, &_deltaTargetBStar);
    return true;
}

bool SettingController::setDisplayID(qvpDisplayID display) {
    _displayID = display;
    bool ok = false;
    if (_monitorController) {
        if (_slUtils) {
            _monitorController->SetCocoaDisplayUtilities(_slUtils->cocoaDisplayUtilities());
            _monitorController->SetNewZUCalls(_slUtils->newZUCalls());
        }
        ok = _monitorController->initWithDisplayID(display, false, false);
    }
    if (ok) {
        _logger->logWithType(4, "Choose Monitor %s", MonitorIdentifier().c_str());
        return true;
    }
    CocoaCommonUtilities::showAlert(SLLocalizedString("SETTING_ERROR_9"));
    _logger->logWithType(1, "Unable to setup the monitor");
    return false;
}

std::optional<SettingController::Texts> SettingController::StoredPrefs(qvpDisplayID display) {
    MonitorController probe;
    probe.setDisplayIDWithoutInit(display);
    const std::string identifier = probe.monitorIDString();
    if (identifier.empty()) return std::nullopt;
    // Read only: a missing settings folder is not made.
    const std::string folder = SLXSettingsFolderPath();
    qvpPlist dict;
    const std::string path = folder + "/" + SLXMonitorFileName(identifier) + ".plist";
    if (folder.empty() || !qvpPlistReadNotedFile(path, dict, nullptr, qvpPlistRoot::Dictionary) ||
        !dict.IsDictionary())
        dict = qvpPlist::MakeDictionary();
    // A white offset that is no offset is not read as one.
    if (!SLXDisplaySettingFaults(dict).empty()) return std::nullopt;
    auto value = [&dict](const char* key) { return SLFormatFixed(SettingsNumber(dict, key).value_or(0.0)); };
    return Texts{{"DeltaTargetAStar", value("DeltaTargetAstar")},
                 {"DeltaTargetBStar", value("DeltaTargetBstar")},
                 {"MaxLum", value("MeasuredY100")}};
}

std::optional<SettingController::Texts> SettingController::getCurrentPrefs(qvpDisplayID display) {
    if (_displayID != 0 && display != _displayID) {
        auto prefs = StoredPrefs(display);
        if (!prefs) _logger->logWithType(1, "Set Display ID failed");
        return prefs;
    }
    if (!setDisplayID(display)) {
        _logger->logWithType(1, "Set Display ID failed");
        return std::nullopt;
    }
    // A file that is there but cannot be read is no missing one: nothing
    // is taken in its place.
    if (!loadPrefs()) {
        if (!_readError.empty()) return std::nullopt;
        initMonPrefs();
    }
    getPrefs();
    _prefsSaved = true;
    return Texts{{"DeltaTargetAStar", SLFormatFixed(_deltaTargetAStar)},
                 {"DeltaTargetBStar", SLFormatFixed(_deltaTargetBStar)},
                 {"MaxLum", SLFormatFixed(_measuredY100)}};
}

SettingController::Texts SettingController::getSystemPrefs() {
    loadSystemPrefs();
    return Texts{{"LuminosityMode", SLFormatInt(_luminosityMode)},
                 {"TargetY", SLFormatFixed(_targetY)},
                 {"LifeSpan", SLFormatInt(_lifeSpan)},
                 {"MeasurementDevice", SLFormatInt(_measurementDeviceIndex)}};
}

bool SettingController::loadPrefsToCalibrator() {
    // A settings file that is missing is made with its defaults as it is
    // opened: one that is there but cannot be read stops the task, left as
    // it is, rather than being replaced by defaults the task would then
    // work to (nor is anything written that was not read).
    if (!loadSystemPrefs()) {
        if (_readError.empty()) _readError = "the system settings " + SLXSettingsStorePath(1) + " could not be read";
        return false;
    }
    setDisplayID(_displayID);
    if (!loadPrefs()) {
        if (!_readError.empty()) return false;
        initMonPrefs();
        if (!savePrefs()) return false;
    }
    return getPrefs();
}

bool SettingController::savePrefsFromCalibrator() {
    setPrefs();
    _calibrationSave = true;
    const bool saved = savePrefs();
    _calibrationSave = false;
    return saved && saveSystemPrefs();
}

bool SettingController::doSetting(qvpDisplayID display) {
    _displayID = display;
    _prefsSaved = true;
    return true;
}

void SettingController::changeTargetY(double targetY) {
    _targetY = targetY;
    _systemChanged |= kChangedTarget;
    if (_slCalibrator) {
        double Y = 0, x = 0, y = 0;
        _slCalibrator->getTargetYxy(&Y, &x, &y);
        _slCalibrator->setTargetYxy(targetY, x, y);
    }
    _prefsSaved = false;
}

void SettingController::changeLumMode(int mode) {
    _luminosityMode = mode;
    _systemChanged |= kChangedMode;
    if (_slCalibrator && !_slCalibrator->setLuminosityMode(mode))
        CocoaCommonUtilities::showAlert(SLLocalizedString("SETTING_ERROR_7"));
    _prefsSaved = false;
}

void SettingController::changeMeaDevive(int index) {
    _measurementDeviceIndex = static_cast<uint32_t>(index);
    _systemChanged |= kChangedDevice;
    if (_slCalibrator) _slCalibrator->setMeasurementDeviceIndex(index);
    _prefsSaved = false;
}

void SettingController::setRunInstrument(int index) {
    _runInstrument = index;
    if (_slCalibrator) _slCalibrator->setMeasurementDeviceIndex(CalibratorInstrument());
}

void SettingController::changeLifeSpan(int days) {
    _lifeSpan = days;
    _systemChanged |= kChangedLifeSpan;
    _prefsSaved = false;
}

bool SettingController::isCalibrated() const { return _slCalibrator && _slCalibrator->isCalibrated(); }

bool SettingController::changeDeltaTargetAstarBstar(double aStar, double bStar) {
    if (!isCalibrated()) {
        CocoaCommonUtilities::showAlert(SLLocalizedString("SETTING_ERROR_1"));
        return false;
    }
    // The same white applied again (a preview) is no new one.
    double a = 0, b = 0;
    _slCalibrator->getDeltaTargetWhite(&a, &b);
    const bool moved = std::fabs(a - aStar) > 5e-7 || std::fabs(b - bStar) > 5e-7;
    _slCalibrator->setDeltaTargetWhite(aStar, bStar);
    if (!_slCalibrator->applyDeltaTargetWhite(_displayID)) {
        CocoaCommonUtilities::showAlert(SLLocalizedString("SETTING_ERROR_2"));
        return false;
    }
    _prefsSaved = false;
    if (moved) _whiteChanged = true;
    return true;
}

bool SettingController::setDeltaTargetFastAdjustMode(bool enabled) {
    if (!isCalibrated()) {
        CocoaCommonUtilities::showAlert(SLLocalizedString("SETTING_ERROR_1"));
        return false;
    }
    if (_monitorController) _monitorController->setFastAdjustModeEnabled(enabled);
    if (!_slCalibrator->applyDeltaTargetWhite(_displayID)) {
        CocoaCommonUtilities::showAlert(SLLocalizedString("SETTING_ERROR_2"));
        return false;
    }
    return true;
}

bool SettingController::initMonitorForSetting(qvpDisplayID display, bool fastAdjustModeEnabled) {
    if (!_slCalibrator || !_slCalibrator->initDisplayForSetting(display, fastAdjustModeEnabled)) {
        CocoaCommonUtilities::showAlert("Unable to init monitor for setting.");
        return false;
    }
    return true;
}

bool SettingController::ReadsCalibrated(const std::string& identifier) {
    return !identifier.empty() && SLXDisplayCalibration(identifier).calibrated;
}

void SettingController::holdCalibratedMarks() {
    _marksHeld = true;
    if (_slCalibrator) _slCalibrator->holdCalibratedRecord(true);
}

bool SettingController::releaseCalibratedMarks() {
    _marksHeld = false;
    if (_slCalibrator) _slCalibrator->holdCalibratedRecord(false);
    if (!_isCalibrated) return true;
    if (!savePrefs()) return false;
    if (_slCalibrator && !_slCalibrator->setIsCalibrated(true)) {
        _storeError = SLXMonInfoControl::lastError().empty() ? "the record of " + MonitorIdentifier() +
                                                                   " could not be saved"
                                                             : SLXMonInfoControl::lastError();
        return false;
    }
    return true;
}

bool SettingController::save(bool needsCalibration) {
    const bool calibrated = isCalibrated();
    if (calibrated) {
        setDeltaTargetFastAdjustMode(false);
        setDeltaTargetFastAdjustMode(true);
    }
    // Only a new white asks for a new calibration of this display here:
    // the shared settings treat every display alike (a new luminance mode
    // or instrument starts each over as it is stored; after a new target
    // each reads by the note of the settings its calibration was made
    // under), and a display not calibrated only because they moved keeps
    // its marks.
    if (needsCalibration && _whiteChanged) _marksKept = false;
    else if (needsCalibration && calibrated && !_marksHeld) _marksKept = true;
    if (needsCalibration) _whiteChanged = false;
    _isCalibrated = calibrated && !needsCalibration;
    if (_marksKept && !_isCalibrated) {
        if (_slCalibrator) _slCalibrator->setCalibratedState(false);
    } else if (_slCalibrator && !_slCalibrator->setIsCalibrated(_isCalibrated)) {
        NoteWriteFailure(_slCalibrator->recordError());
    }
    if (!saveSystemPrefs() || !savePrefs()) return false;
    KeepMarks();
    _prefsSaved = true;
    return true;
}

void SettingController::KeepMarks() {
    // Kept marks read again by the rule: the settings may have come back to
    // those the display was calibrated under.
    if (!_marksKept || _marksHeld) return;
    const std::string identifier = MonitorIdentifier();
    _isCalibrated = ReadsCalibrated(identifier);
    if (!_isCalibrated) return;
    _marksKept = false;
    if (_slCalibrator) _slCalibrator->setCalibratedState(true);
}

void SettingController::changeLightSource(int code) {
    auto prefs = PreferenceControl::initWithPreferenceType(1);
    bool read = false;
    std::optional<std::string> old;
    if (prefs) old = SettingsPref(*prefs, "lightSource", read);
    if (!read) {
        CocoaCommonUtilities::showAlert("Get LightSource Failed");
        return;
    }
    if (!prefs->setPref(qvpPlist::String(SLFormatInt(code)), "lightSource"))
        CocoaCommonUtilities::showAlert("Set LightSource Failed");
    _logger->logWithType(4, "Change LightSource from %s to %s",
                         LightSourceName(old ? SLIntValue(*old) : -1).c_str(), LightSourceName(code).c_str());
}

bool SettingController::clearHistory() {
    const std::string identifier = _slCalibrator ? _slCalibrator->monitorIDString() : MonitorIdentifier();
    // A history that cannot be marked cleared is not cleared: the working
    // files stay, and the reason is kept for the caller.
    if (auto prefs = PreferenceControl::initWithMonitor(identifier)) {
        if (!prefs->setPref(qvpPlist::String("0"), "IsCalibrated")) {
            _storeError = prefs->lastError();
            return false;
        }
    } else if (std::string reason; SettingsFileUnreadable(MonitorPrefsPath(identifier), reason)) {
        // A file that cannot be read is not written over.
        _storeError = "cannot read " + MonitorPrefsPath(identifier) + " (" + reason + ")";
        return false;
    }
    _isCalibrated = false;
    _marksKept = false;
    _measuredY100 = _measuredY50 = _measuredY0 = 0;
    _scaleDeltaA = _scaleDeltaB = 1.0f;
    _scaleDeltaAcontamination = _scaleDeltaBcontamination = 0;
    _deltaTargetAStar = _deltaTargetBStar = 0;
    // The file takes the offsets from the calibrator: they go there too.
    // A record that cannot be marked is a history not cleared: the working
    // files stay.
    std::string unrecorded;
    if (_slCalibrator) {
        _slCalibrator->setDeltaTargetWhite(0, 0);
        if (!_slCalibrator->setIsCalibrated(false)) unrecorded = _slCalibrator->recordError();
    }
    if (!savePrefs()) return false;
    if (!unrecorded.empty()) {
        _storeError = unrecorded;
        return false;
    }
    _logger->logWithType(3, "  Save Prefs to Monitor %s\n IsCalibrated : %s", identifier.c_str(), "0");
    const std::string folder = SLXSettingsFolder();
    const std::string stem = SLXMonitorFileName(identifier);
    for (const char* suffix : kWorkingFileSuffixes) {
        std::error_code ec;
        std::filesystem::remove(folder + "/" + stem + suffix, ec);
    }
    return true;
}
