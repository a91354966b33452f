/*
 * Talks to the i1Pro and i1Pro 3 through thin Lib wrappers and turns their spectra into values for
 * the controllers. Most settings are text options, so tables translate between the program's
 * numbers and the library's names in both directions. setMode calls deviceIsConnected, which finds
 * and opens an instrument when needed; the other calls use the handle it leaves in mDevHndl and
 * fail or return a neutral value without one. The order is therefore setMode, then calibration or
 * measurement, then reading. setMode also sets isEmissiveMode, which decides whether spectra are
 * scaled by whiteRefScaleFactor and how they become XYZ.
 */
#include "EyeOneModel.h"

#include <cstdlib>
#include <cstring>

#include "NewZUCalls.h"
#include "SLXLogs.h"
#include "qvpInstruments.h"
#include "qvpNotificationCenter.h"

namespace {

// The position is the mode number, so the order must not change. The first five names also serve
// the way back in ModeNumber.
const char* const EyeOneModelModes[7] = {"AmbientLightSpot",  "AmbientLightScan",    "EmissionSpot",
                                         "ReflectanceSpot",   "ReflectanceScan",     "DualReflectanceSpot",
                                         "DualReflectanceScan"};
// The position is the illuminant's number. Number 10 has no name: setIlluminant refuses it and
// illuminant skips it.
const char* const EyeOneModelIlluminants[12] = {"A",  "B",   "C",  "D50", "D55", "D65",
                                                "D75", "F2", "F7", "F11", nullptr, "Emission"};
const char* const EyeOneModelObservers[2] = {"TwoDegree", "TenDegree"};

// Pairs a number with its option name, because the numbers of this model have gaps (0 to 4, then 8
// and 9) and cannot serve as positions in an array.
struct EyeOne3ModelMode {
    int32_t mode;
    const char* value;
};
const EyeOne3ModelMode EyeOne3ModelModes[7] = {{0, "AmbientLightSpot"}, {1, "ReflectanceM3Spot"},
                                               {2, "EmissionSpot"},     {3, "ReflectanceSpot"},
                                               {4, "ReflectanceScan"},  {8, "ReflectanceM3Scan"},
                                               {9, "EmissionScan"}};

}  // namespace

EyeOneModel::EyeOneModel() : _logger(SLWorkLogger::sharedLogger()) {}

// ---- the library of each model ----
int32_t EyeOneModel::LibGetDevices(const uint64_t** d, int32_t* c) { return I1_GetDevices(d, c); }
// These wrappers are the one place where the I1_ functions are called, so the logic further down
// can be written without naming a library.
int32_t EyeOneModel::LibOpenDevice(uint64_t d) { return I1_OpenDevice(d); }
int32_t EyeOneModel::LibCloseDevice(uint64_t d) { return I1_CloseDevice(d); }
int32_t EyeOneModel::LibGetConnectionStatus(uint64_t d) { return I1_GetConnectionStatus(d); }
int32_t EyeOneModel::LibGetOption(uint64_t d, const char* k, char* b, uint32_t* s) { return I1_GetOption(d, k, b, s); }
int32_t EyeOneModel::LibSetOption(uint64_t d, const char* k, const char* v) { return I1_SetOption(d, k, v); }
int32_t EyeOneModel::LibGetGlobalOption(const char* k, char* b, uint32_t* s) { return I1_GetGlobalOption(k, b, s); }
int32_t EyeOneModel::LibCalibrate(uint64_t d) { return I1_Calibrate(d); }
int32_t EyeOneModel::LibTriggerMeasurement(uint64_t d) { return I1_TriggerMeasurement(d); }
int32_t EyeOneModel::LibGetSpectrum(uint64_t d, float s[36], int32_t i) { return I1_GetSpectrum(d, s, i); }
int32_t EyeOneModel::LibGetTriStimulus(uint64_t d, float v[3], int32_t i) { return I1_GetTriStimulus(d, v, i); }
int32_t EyeOneModel::LibGetNumberOfAvailableSamples(uint64_t d) { return I1_GetNumberOfAvailableSamples(d); }
int32_t EyeOneModel::LibGetButtonStatusD(uint64_t d) { return I1_GetButtonStatusD(d); }

// The same set of wrappers over the I1PRO3_ functions. A wrapper added for one model needs its
// counterpart here.
int32_t EyeOne3Model::LibGetDevices(const uint64_t** d, int32_t* c) { return I1PRO3_GetDevices(d, c); }
int32_t EyeOne3Model::LibOpenDevice(uint64_t d) { return I1PRO3_OpenDevice(d); }
int32_t EyeOne3Model::LibCloseDevice(uint64_t d) { return I1PRO3_CloseDevice(d); }
int32_t EyeOne3Model::LibGetConnectionStatus(uint64_t d) { return I1PRO3_GetConnectionStatus(d); }
int32_t EyeOne3Model::LibGetOption(uint64_t d, const char* k, char* b, uint32_t* s) {
    return I1PRO3_GetOption(d, k, b, s);
}
int32_t EyeOne3Model::LibSetOption(uint64_t d, const char* k, const char* v) { return I1PRO3_SetOption(d, k, v); }
int32_t EyeOne3Model::LibGetGlobalOption(const char* k, char* b, uint32_t* s) {
    return I1PRO3_GetGlobalOption(k, b, s);
}
int32_t EyeOne3Model::LibCalibrate(uint64_t d) { return I1PRO3_Calibrate(d); }
int32_t EyeOne3Model::LibTriggerMeasurement(uint64_t d) { return I1PRO3_TriggerMeasurement(d); }
int32_t EyeOne3Model::LibGetSpectrum(uint64_t d, float s[36], int32_t i) { return I1PRO3_GetSpectrum(d, s, i); }
int32_t EyeOne3Model::LibGetTriStimulus(uint64_t d, float v[3], int32_t i) { return I1PRO3_GetTriStimulus(d, v, i); }
int32_t EyeOne3Model::LibGetNumberOfAvailableSamples(uint64_t d) { return I1PRO3_GetNumberOfAvailableSamples(d); }
int32_t EyeOne3Model::LibGetButtonStatusD(uint64_t d) { return I1PRO3_GetButtonStatusD(d); }

// ---- modes ----
const char* EyeOneModel::ModeValue(int32_t mode) const {
    // Null for a number outside the table; setMode takes that as a refusal.
    return mode >= 0 && mode < 7 ? EyeOneModelModes[mode] : nullptr;
}
int32_t EyeOneModel::ModeNumber(const std::string& value) const {
    // The dual names share the numbers of the plain reflectance modes, so the way back is not
    // exact: mode 5 is sent as DualReflectanceSpot and read back as 3.
    if (value == "DualReflectanceSpot") return 3;
    if (value == "DualReflectanceScan") return 4;
    for (int32_t m = 0; m < 5; ++m)
        if (value == EyeOneModelModes[m]) return m;
    return -1;
}
const char* EyeOne3Model::ModeValue(int32_t mode) const {
    for (const auto& m : EyeOne3ModelModes)
        if (m.mode == mode) return m.value;
    return nullptr;
}
int32_t EyeOne3Model::ModeNumber(const std::string& value) const {
    for (const auto& m : EyeOne3ModelModes)
        if (value == m.value) return m.mode;
    return -1;
}

// On failure value keeps what it held, so callers that skip the result must start with an empty
// string, as EyeOne3Model::mode does.
bool EyeOneModel::GetOption(const char* key, std::string& value) {
    char buffer[256] = {};
    uint32_t size = sizeof buffer;
    if (!mDevHndl || LibGetOption(mDevHndl, key, buffer, &size) != 0) return false;
    // Guarantees an end for the string even if the library fills the whole buffer.
    buffer[sizeof buffer - 1] = '\0';
    value = buffer;
    return true;
}

bool EyeOneModel::SetOption(const char* key, const char* value) {
    return mDevHndl && LibSetOption(mDevHndl, key, value) == 0;
}

// More than a query: when the current handle does not report status 3, it is closed, the devices
// are listed again and the first one is opened and set up. A call can therefore change both
// mDevHndl and the instrument's mode.
bool EyeOneModel::deviceIsConnected() {
    if (mDevHndl && LibGetConnectionStatus(mDevHndl) == 3) return true;
    if (mDevHndl) LibCloseDevice(mDevHndl);
    const uint64_t* devices = nullptr;
    int32_t count = 0;
    if (LibGetDevices(&devices, &count) != 0 || count <= 0 || !devices) {
        // Forgetting the closed handle makes later calls fail at their own handle test instead of
        // reaching the library.
        mDevHndl = 0;
        return false;
    }
    mDevHndl = devices[0];
    if (LibOpenDevice(mDevHndl) != 0) {
        // An open failure is announced to observers together with the library's error text. The
        // result still depends on the connection status asked for below.
        qvpNotificationCenter::DefaultCenter().Post(std::string(NotificationPrefix()) + "DeviceAttachedNotification",
                                                    {{std::string(NotificationPrefix()) + "DeviceErrorKey", lastError()}});
    } else {
        setupNewDevice();
    }
    return LibGetConnectionStatus(mDevHndl) == 3;
}

// Gives a newly opened instrument a starting mode: ReflectanceSpot if it is offered, otherwise the
// first mode in the list. With "EmissionSpot;AmbientLightSpot" the choice is EmissionSpot.
void EyeOneModel::setupNewDevice() {
    std::string modes;
    if (!GetOption("AvailableMeasurementModes", modes)) return;
    bool hasReflectance = false;
    size_t start = 0;
    // Walks the names between semicolons. For "EmissionSpot;ReflectanceSpot" the pieces are 0 to
    // 12 and 13 to 28, then start becomes 29, past the size of 28, and the loop ends. A start
    // equal to the size is still valid and yields an empty piece.
    while (start <= modes.size()) {
        size_t end = modes.find(';', start);
        if (end == std::string::npos) end = modes.size();
        // Compares the whole piece, so DualReflectanceSpot does not pass for ReflectanceSpot.
        if (modes.compare(start, end - start, "ReflectanceSpot") == 0) hasReflectance = true;
        start = end + 1;
    }
    std::string first = modes.substr(0, modes.find(';'));
    SetOption("MeasurementMode", hasReflectance ? "ReflectanceSpot" : first.c_str());
}

bool EyeOneModel::setMode(int32_t mode) {
    // Must come before the option is sent, since opening a device here selects a mode of its own
    // that would replace the requested one.
    if (!deviceIsConnected()) return false;
    isEmissiveMode = mode == 2;
    const char* value = ModeValue(mode);
    return value && SetOption("MeasurementMode", value);
}

// Asks the instrument instead of remembering the last setMode; -1 stands for an unreadable option
// or an unknown name.
int32_t EyeOneModel::mode() {
    std::string value;
    if (!GetOption("MeasurementMode", value)) return -1;
    return ModeNumber(value);
}

// Same order as in the base model, with each request logged and an unknown number reported before
// anything is sent.
bool EyeOne3Model::setMode(int32_t mode) {
    if (!deviceIsConnected()) return false;
    isEmissiveMode = mode == 2;
    const char* value = ModeValue(mode);
    if (!value) {
        _logger->logWithType(1, "%s: %s: undefine mode : %d", "EyeOne3Model", "setMode", mode);
        return false;
    }
    _logger->logWithType(0, "%s: %s: set mode : %d", "EyeOne3Model", "setMode", mode);
    return SetOption("MeasurementMode", value);
}

int32_t EyeOne3Model::mode() {
    std::string value;
    // A failed read leaves value empty, which matches no table entry, so it ends as -1 and is
    // logged as an undefined mode.
    GetOption("MeasurementMode", value);
    _logger->logWithType(0, "%s: %s: i1 mode : %s", "EyeOne3Model", "mode", value.c_str());
    int32_t m = ModeNumber(value);
    if (m < 0) _logger->logWithType(1, "%s: %s: i1 undefined mode: %s", "EyeOne3Model", "mode", value.c_str());
    return m;
}

bool EyeOneModel::doCalibrate() {
    // Without a handle the status is -1, so a missing device takes the same logged failure path as
    // a library error.
    int32_t status = mDevHndl ? LibCalibrate(mDevHndl) : -1;
    if (status == 0) {
        // Posted on success only; observers hear nothing of a failed calibration.
        qvpNotificationCenter::DefaultCenter().Post(std::string(NotificationPrefix()) + "CalibratedNotification", {});
        return true;
    }
    _logger->logWithType(1, "%s: %s: i1 calibrate failed : %d", ModelName(), "doCalibrate", status);
    return false;
}

bool EyeOneModel::doMeasurement() { return mDevHndl && LibTriggerMeasurement(mDevHndl) == 0; }

// Demands more than 60 left before expiry: "90" counts as calibrated, "60" does not. Text that is
// not a number becomes 0 in atol and so counts as not calibrated. The controller's button handler
// uses this to choose between measuring and calibrating.
bool EyeOneModel::isCalibrated() {
    std::string value;
    if (!GetOption("TimeUntilCalibrationExpire", value)) return false;
    return std::atol(value.c_str()) > 60;
}

bool EyeOneModel::buttonIsPressed() { return mDevHndl && LibGetButtonStatusD(mDevHndl) != 1001; }

// Builds one message from three global options, which need no device handle, so it also works
// after a failed open. With the text "no reply", error "X" and number "5" the result is "no
// reply", a line break, then "Error X (5)". An option that cannot be read leaves its place empty.
std::string EyeOneModel::lastError() {
    auto global = [&](const char* key) {
        char buffer[512] = {};
        uint32_t size = sizeof buffer;
        if (LibGetGlobalOption(key, buffer, &size) != 0) return std::string();
        buffer[sizeof buffer - 1] = '\0';
        return std::string(buffer);
    };
    std::string error = global("LastError"), text = global("LastErrorText"), number = global("LastErrorNumber");
    return text + "\nError " + error + " (" + number + ")";
}

// Returns 36 values, or an empty vector without a handle or when the library refuses; in that case
// the last minimum and maximum stay as they were.
std::vector<double> EyeOneModel::spectrumAtSample(int32_t sample) {
    float values[36] = {};
    if (!mDevHndl || LibGetSpectrum(mDevHndl, values, sample) != 0) return {};
    lastMinValue = 100.0f;
    lastMaxValue = -100.0f;
    std::vector<double> out;
    out.reserve(36);
    for (float v : values) {
        // Scaled before the minimum and maximum are taken, so those match the values returned:
        // with a factor of 2, a reading of 0.5 counts as 1.
        if (isEmissiveMode) v *= whiteRefScaleFactor;
        if (v < lastMinValue) lastMinValue = v;
        if (v > lastMaxValue) lastMaxValue = v;
        out.push_back(v);
    }
    return out;
}

// Computes one number from a sample's spectrum. colorSpace selects Lab (0), xyY (1), XYZ (2) or
// density (3), and component the position within it, so value(1, 2, 0) is Y of sample 0. Failures
// give 0, which cannot be told from a true zero; an unknown colorSpace gives -1.
float EyeOneModel::value(int32_t component, int32_t colorSpace, int32_t sample) {
    if (!_NewZUCallsPtr) return 0.0f;
    uint32_t samples = 0;
    _NewZUCallsPtr->GetNumberOfSpectralSamples(samples);
    // The instrument delivers 36 bands, so the conversion has to be set up for the same number.
    if (samples != 36) return 0.0f;
    float values[36] = {};
    if (!mDevHndl || LibGetSpectrum(mDevHndl, values, sample) != 0) return 0.0f;
    std::vector<double> spectrum(values, values + 36);
    if (isEmissiveMode)
        for (double& v : spectrum) v *= whiteRefScaleFactor;
    std::vector<double> xyz;
    if (isEmissiveMode) _NewZUCallsPtr->EmissiveSpectrumToXYZ(spectrum, xyz);
    else _NewZUCallsPtr->ReflectiveSpectrumToXYZ(spectrum, xyz);
    // Component 3 is let through here because density has four values; the three-part spaces
    // reject it themselves. The size test catches a conversion that produced no XYZ.
    if (component < 0 || component > 3 || xyz.size() != 3) return 0.0f;
    switch (colorSpace) {
        case 0: {
            if (component > 2) return 0.0f;
            std::vector<double> lab;
            if (!_NewZUCallsPtr->XYZToLab(xyz, lab, {}, false) || lab.size() != 3) return 0.0f;
            return static_cast<float>(lab[component]);
        }
        case 1: {
            if (component > 2) return 0.0f;
            // For XYZ of 20, 30, 50 the sum is 100, so the components are 0.2, 0.3 and, for
            // component 2, Y itself, 30. A sum of zero gives 0 instead of a division by zero.
            double sum = xyz[0] + xyz[1] + xyz[2];
            if (component == 2) return static_cast<float>(xyz[1]);
            return sum != 0 ? static_cast<float>(xyz[component] / sum) : 0.0f;
        }
        case 2: return component > 2 ? 0.0f : static_cast<float>(xyz[component]);
        case 3: {
            // Density is computed for non-emissive modes only.
            if (isEmissiveMode) return 0.0f;
            std::vector<double> d;
            if (!_NewZUCallsPtr->SpectrumToDensity(spectrum, static_cast<uint32_t>(m_DensitySpec), d) || d.size() != 4)
                return 0.0f;
            return static_cast<float>(d[component]);
        }
        default: return -1.0f;
    }
}

// Any failure, including a sample number outside the available range, returns the default colour.
SLInstrumentColor EyeOneModel::colorAtSample(int32_t sample) {
    SLInstrumentColor black;
    float v[3];
    if (!mDevHndl || sample < 0 || sample >= LibGetNumberOfAvailableSamples(mDevHndl)) return black;
    // The colour space has to be chosen before the values are fetched, because they are read as
    // RGB. The short-circuit also ensures that v is used only after a successful fetch.
    if (!SetOption("ColorSpaceDescription.Type", "RGB") || LibGetTriStimulus(mDevHndl, v, sample) != 0) return black;
    // Brings values from a 0 to 255 scale to 0 to 1: 51 becomes 0.2.
    return {v[0] / 255.0, v[1] / 255.0, v[2] / 255.0, 1.0};
}

int32_t EyeOneModel::numberOfSamples() { return mDevHndl ? LibGetNumberOfAvailableSamples(mDevHndl) : 0; }

// Marks the mode the instrument is in now, not one passed by the caller. Only modes 0 to 4 have a
// flag, so -1 and the i1Pro 3 modes 8 and 9 are refused.
bool EyeOneModel::setScalable(bool scalable) {
    int32_t m = mode();
    if (m < 0 || m > 4) return false;
    isModeScalable[m] = scalable;
    return true;
}

bool EyeOneModel::isScalable() {
    int32_t m = mode();
    return m >= 0 && m <= 4 && isModeScalable[m];
}

// The measured limits are given only for a mode marked scalable; otherwise this and the next
// method yield the fixed range 0 to 1.
float EyeOneModel::getLastMinValue() { return isScalable() ? lastMinValue : 0.0f; }
float EyeOneModel::getLastMaxValue() { return isScalable() ? lastMaxValue : 1.0f; }

bool EyeOneModel::setIlluminant(int32_t index) {
    if (index < 0 || index > 11 || !EyeOneModelIlluminants[index]) return false;
    return SetOption("Colorimetric.Illumination", EyeOneModelIlluminants[index]);
}

int32_t EyeOneModel::illuminant() {
    std::string value;
    if (!GetOption("Colorimetric.Illumination", value)) return -1;
    for (int32_t i = 0; i < 12; ++i)
        if (EyeOneModelIlluminants[i] && value == EyeOneModelIlluminants[i]) return i;
    return -1;
}

bool EyeOneModel::setObserver(int32_t index) {
    if (index < 0 || index > 1) return false;
    return SetOption("Colorimetric.Observer", EyeOneModelObservers[index]);
}

// Returns 0 for TwoDegree, 1 for TenDegree, and -1 if the option cannot be read or holds another
// name.
int32_t EyeOneModel::observer() {
    std::string value;
    if (!GetOption("Colorimetric.Observer", value)) return -1;
    for (int32_t i = 0; i < 2; ++i)
        if (value == EyeOneModelObservers[i]) return i;
    return -1;
}

bool EyeOneModel::isUVCut() {
    // The instrument says whether it has the filter in the option's value.
    std::string value;
    // A failed read counts as no filter, the same as any value other than "1".
    return GetOption("HasUVcutFilter", value) && value == "1";
}
