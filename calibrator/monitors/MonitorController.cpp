/*
 * Finds the attached displays, picks a monitor module for the chosen one and routes brightness,
 * grey-scale tables and white balance to it. BuildMonitorList fills parallel lists, and
 * initWithDisplayID takes one entry from them, creates or reuses the module for its kind and makes
 * that module current. Later calls go to the current module, so the ones that need it fail until a
 * display has been initialised. The tone tables last set or read are kept here, because
 * white-point changes made through the video table rescale those copies. White-point arithmetic
 * itself is delegated to the NewZUCalls object.
 */
#include "MonitorController.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <mutex>

#include "CocoaDisplayUtilities.h"
#include "EizoMonitorModule.h"
#include "GenericMonitorModule.h"
#include "NewZUCalls.h"
#include "RIRMonitorModules.h"
#include "SLXLogs.h"
#include "SLXMonitorIdentity.h"


namespace {
constexpr size_t MonitorControllerTableSize = 256;

// Guards the registry below, which hands out a bare reference; code that touches the map must hold
// this lock for as long as it uses it.
std::mutex& MonitorControllerRegistryMutex() {
    static std::mutex m;
    return m;
}
std::map<MonitorController::ModuleKind, MonitorController::ModuleFactory>& MonitorControllerRegistry() {
    // Built on first use, so RegisterModule can be called from another file's static initialiser
    // without depending on initialisation order.
    static std::map<MonitorController::ModuleKind, MonitorController::ModuleFactory> registry = {
        {MonitorController::kGenericModule, [] { return std::make_unique<GenericMonitorModule>(); }},
        {MonitorController::kEizoModule, [] { return std::make_unique<EizoMonitorModule>(); }},
        {MonitorController::kRIRPAModule, [] { return std::make_unique<RIRPAMonitorModule>(); }},
        {MonitorController::kRIREAModule, [] { return std::make_unique<RIREAMonitorModule>(); }}};
    return registry;
}
const char* MonitorControllerKindName(MonitorController::ModuleKind kind) {
    switch (kind) {
    case MonitorController::kRIRPAModule: return "RIRPAMonitorModule";
    case MonitorController::kRIREAModule: return "RIREAMonitorModule";
    case MonitorController::kEizoModule: return "EizoMonitorModule";
    default: return "GenericMonitorModule";
    }
}
}  // namespace

// Replaces the factory already stored for the kind. Controllers that have created their module of
// this kind keep it, since they consult the registry only while they have none.
void MonitorController::RegisterModule(ModuleKind kind, ModuleFactory factory) {
    std::lock_guard<std::mutex> lock(MonitorControllerRegistryMutex());
    MonitorControllerRegistry()[kind] = std::move(factory);
}

MonitorController::ModuleKind MonitorController::ModuleKindFor(const std::string& vendor, const std::string& model,
                                                               const std::string& identifier) {
    // rfind with position 0 is a prefix test: a model text starting with "EA" gets kRIREAModule,
    // while one with "EA" further in gets kRIRPAModule.
    if (vendor == "RIR") return model.rfind("EA", 0) == 0 ? kRIREAModule : kRIRPAModule;
    if (vendor == "ENC") return identifier.find("CG21_") != std::string::npos ? kGenericModule : kEizoModule;
    return kGenericModule;
}

MonitorController::MonitorController() : _logger(SLWorkLogger::sharedLogger()) { InitParams(); }
MonitorController::~MonitorController() = default;

// Restores neutral tone and scaling parameters: no black offset, full maximum, gamma 1 and no
// cross-influence between the two white-balance axes. The stored tables, the target white point
// and the last white-balance deltas are not touched.
void MonitorController::InitParams() {
    for (int c = 0; c < 3; ++c) {
        _channelBlackOffset[c] = 0.0f;
        _channelMax[c] = 1.0f;
        _gammaCorr[c] = 1.0f;
    }
    _scaleDeltaA = _scaleDeltaB = 1.0f;
    _scaleDeltaAcontamination = _scaleDeltaBcontamination = 0.0f;
    _bMayCrashWhenQueriedWithDDCCI = false;
    _bCanHandleRGBVideoTableDiscontinuities = true;
    _bFastAdjustModeEnabled = false;
}

void MonitorController::LogError(const char* method, const char* text) {
    _logger->logWithType(1, "%s: %s: %s", "MonitorController", method, text);
}

bool MonitorController::SetNewZUCalls(NewZUCalls* calls) {
    _newZUCallsPtr = calls;
    return true;
}

bool MonitorController::SetCocoaDisplayUtilities(CocoaDisplayUtilities* utilities) {
    _cocoaDisplayUtilitiesPtr = utilities;
    return true;
}

// Takes effect at the next calculateLuts; tables already built or sent stay as they are. A channel
// outside 0 to 2 is ignored, which keeps the array writes in bounds.
void MonitorController::SetToneParameters(int channel, float blackOffset, float maximum, float gamma) {
    if (channel < 0 || channel > 2) return;
    _channelBlackOffset[channel] = blackOffset;
    _channelMax[channel] = maximum;
    _gammaCorr[channel] = gamma;
}

// Rebuilds eight lists that share one index: entry i of each describes the same display. A display
// that is skipped must be skipped before the first push_back, or the lists would drift apart and a
// later lookup would pair one display with another's bus or model.
bool MonitorController::BuildMonitorList() {
    auto backend = qvpDisplays();
    std::vector<qvpDisplayID> active;
    if (backend->ActiveDisplays(MonitorControllerMaxDisplays, active) != 0) return true;
    _displayIDList.clear();
    _displayBusList.clear();
    _displaySerialStringList.clear();
    _mayCrashWithDDCIList.clear();
    _mayRespondToApplescriptList.clear();
    _monitorIDStringList.clear();
    _manufacturerStringList.clear();
    _modelStringList.clear();
    for (qvpDisplayID id : active) {
        uint32_t count = 0;
        // A display without an I2C interface cannot carry DDC/CI, so it gets no entry and
        // initWithDisplayID will refuse it.
        if (backend->I2CInterfaceCount(id, count) != 0 || count == 0) continue;
        uint32_t bus = 0;
        char vendor[4] = {}, model[14] = {}, serial[14] = {};
        uint16_t product = 0;
        uint64_t serialNumber = 0;
        std::string identifier;
        if (get_monitor_info(id, bus, vendor, model, serial, product, serialNumber, nullptr, &identifier) != 0)
            continue;
        // strnlen bounds the length by the array, so a text that fills it without a terminating
        // zero is still read correctly.
        std::string serialText(serial, strnlen(serial, sizeof serial));
        // Without a serial text the numeric serial stands in, so a serial number of 12345 is
        // stored as "12345".
        if (serialText.empty()) {
            char number[24];
            std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(serialNumber));
            serialText = number;
        }
        std::string vendorText(vendor, strnlen(vendor, sizeof vendor));
        _displayIDList.push_back(id);
        _displayBusList.push_back(bus);
        _displaySerialStringList.push_back(serialText);
        // Marks every display with vendor code ENC; initWithDisplayID narrows this down to those
        // handled by the generic module.
        _mayCrashWithDDCIList.push_back(vendorText == "ENC");
        _mayRespondToApplescriptList.push_back(false);
        _monitorIDStringList.push_back(identifier);
        _manufacturerStringList.push_back(vendorText);
        _modelStringList.push_back(std::string(model, strnlen(model, sizeof model)));
    }
    return true;
}

// Emptying the identifier list is enough to make EntryOf find nothing and MonitorCount return 0.
// The other lists keep their entries until the next BuildMonitorList.
void MonitorController::ReleaseMonitorList() {
    _displayIDList.clear();
    _displayBusList.clear();
}

// Returns the shared list index, or -1 for a display that is not listed. The second condition
// keeps the index valid for the identifier list as well.
int MonitorController::EntryOf(qvpDisplayID display) const {
    for (size_t i = 0; i < _displayIDList.size(); ++i)
        if (_displayIDList[i] == display && i < _monitorIDStringList.size()) return static_cast<int>(i);
    return -1;
}

// Makes a display current without choosing a module or contacting the monitor. The list is rebuilt
// first, so an index from an earlier build must not be reused afterwards.
bool MonitorController::setDisplayIDWithoutInit(qvpDisplayID display) {
    _currentDisplayID = display;
    if (!BuildMonitorList()) {
        LogError("setDisplayID:", "BuildMonitorList failed");
        return false;
    }
    int e = EntryOf(display);
    if (e < 0) return true;
    _currentDisplayBus = _displayBusList[e];
    _currentDisplaySerialString = _displaySerialStringList[e];
    _currentDisplayModelString = _modelStringList[e];
    _monitorIDString = _monitorIDStringList[e];
    return true;
}

bool MonitorController::initWithDisplayID(qvpDisplayID display, bool initDisplay, bool setupForFirstCalibration) {
    _currentDisplayID = display;
    if (!BuildMonitorList()) {
        LogError("initWithDisplayID", "BuildMonitorList failed");
        return false;
    }
    int e = EntryOf(display);
    if (e < 0) return false;
    ModuleKind kind = ModuleKindFor(_manufacturerStringList[e], _modelStringList[e], _monitorIDStringList[e]);
    // Modules are cached per kind, so switching between two displays of the same kind reuses one
    // module object. operator[] inserts an empty slot if there is none yet.
    auto& module = _modules[kind];
    if (!module) {
        ModuleFactory factory;
        {
            // The factory is copied under the lock but called after it is released, so a factory
            // may itself call RegisterModule without a deadlock.
            std::lock_guard<std::mutex> lock(MonitorControllerRegistryMutex());
            auto it = MonitorControllerRegistry().find(kind);
            if (it != MonitorControllerRegistry().end()) factory = it->second;
        }
        if (factory) module = factory();
        if (!module) {
            // Removes the empty slot inserted above. The reference to it is dead from here on, and
            // the branch returns without using it again.
            _modules.erase(kind);
            _logger->logWithType(1, "%s: %s: %s is not available", "MonitorController", "initWithDisplayID",
                                 MonitorControllerKindName(kind));
            return false;
        }
    }
    _currentDisplayBus = _displayBusList[e];
    _currentDisplaySerialString = _displaySerialStringList[e];
    _currentDisplayModelString = _modelStringList[e];
    _monitorIDString = _monitorIDStringList[e];
    _bMayRespondToApplescript = _mayRespondToApplescriptList[e];
    // The module becomes current before the remaining checks, so CurrentModule already returns it
    // when one of them fails. Callers have to go by the return value.
    _monitorModule = module.get();
    _bCanHandleRGBVideoTableDiscontinuities = false;
    // EIZO CG21 models go to the generic module, which must leave them alone.
    _bMayCrashWhenQueriedWithDDCCI = _mayCrashWithDDCIList[e] && kind == kGenericModule;
    // A factory registered for the generic kind may supply another class, hence the checked cast.
    // The flag has to be set before initWithDisplayIDAndBus below, so that the module knows it by
    // the time it starts up.
    if (auto* generic = dynamic_cast<GenericMonitorModule*>(_monitorModule))
        generic->setMayCrashWhenQueriedWithDDCCI(_bMayCrashWhenQueriedWithDDCCI);
    if (!_cocoaDisplayUtilitiesPtr) {
        LogError("initWithDisplayID", "_cocoaDisplayUtilitiesPtr not initlized");
        return false;
    }
    if (initDisplay && _bMayRespondToApplescript) {
        LogError("initWithDisplayID", "initAppleScriptBrightnessControl failed");
        return false;
    }
    _monitorModule->SetCocoaDisplayUtilities(_cocoaDisplayUtilitiesPtr);
    // Without initDisplay the module is selected and given its utilities, but its own
    // initialisation is not run.
    if (!initDisplay) return true;
    if (!_monitorModule->initWithDisplayIDAndBus(display, _currentDisplayBus, _currentDisplaySerialString,
                                                 _currentDisplayModelString, setupForFirstCalibration)) {
        LogError("initWithDisplayID", "Unable to establish communication with monitor");
        return false;
    }
    return true;
}

bool MonitorController::SupportsInternalVideoCorrection() {
    return _monitorModule && _monitorModule->SupportsInternalVideoCorrection();
}

bool MonitorController::setLuminance(float L) {
    if (!_monitorModule || !_monitorModule->setLuminance(L)) {
        LogError("setLuminance", "setLuminance failed");
        return false;
    }
    // Remembered only after the module accepted the value, so a failed call keeps the previous
    // one.
    _relativeLuminance = L;
    return true;
}

bool MonitorController::getLuminance(float* L) { return _monitorModule && _monitorModule->getLuminance(L); }

bool MonitorController::closeLuminance() { return true; }

// A module that does not offer saving yields false, the same answer as a failed save or no module
// at all.
bool MonitorController::saveSettings() {
    return _monitorModule && _monitorModule->RespondsToSaveMonitorSettings() && _monitorModule->saveMonitorSettings();
}

// The size of each incoming table sets its resolution, and its contents are overwritten; an empty
// table stays empty. Black offset and maximum shape the ends: with offset 0.1, maximum 0.8 and
// gamma 1, the first entry is (0 * 0.9 + 0.1) * 0.8 = 0.08 and the last is (1 * 0.9 + 0.1) * 0.8 =
// 0.8.
bool MonitorController::calculateLuts(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue) {
    std::vector<double>* tables[3] = {&red, &green, &blue};
    for (int c = 0; c < 3; ++c) {
        std::vector<double>& t = *tables[c];
        if (t.empty()) continue;
        const float last = static_cast<float>(t.size() - 1);
        const double b = _channelBlackOffset[c], m = _channelMax[c];
        for (size_t i = 0; i < t.size(); ++i) {
            // A table with one entry has last = 0, so its position is fixed at 0 to avoid dividing
            // 0 by 0.
            float p = t.size() == 1 ? 0.0f : static_cast<float>(i) / last;
            double power = static_cast<double>(std::pow(p, _gammaCorr[c]));
            t[i] = (power * (1.0 - b) + b) * m;
        }
    }
    return true;
}

bool MonitorController::initLuts() {
    std::vector<double> r(MonitorControllerTableSize, 0.0), g(r), b(r);
    calculateLuts(r, g, b);
    return setGrayScaleLuts(r, g, b);
}

bool MonitorController::scaleRGBLuts(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue,
                                     double Rmax, double Gmax, double Bmax) {
    // Each table keeps its shape; its end moves to its gain times the
    // brightest end. A table without an end above 0 cannot be scaled.
    if (red.empty() || green.empty() || blue.empty()) return false;
    // The ends are copied before the loops, because each loop also rewrites the last entry it
    // divides by. With ends 0.8, 0.5 and 0.4 and gains 1, 0.9 and 0.5, the brightest end is 0.8
    // and the new ends are 0.8, 0.72 and 0.4; a green entry of 0.25 becomes 0.36. Repeating the
    // call with the same gains changes nothing further as long as the largest gain is 1.
    const double r = red.back(), g = green.back(), b = blue.back();
    // Written as a negated comparison so that NaN is rejected along with 0 and negative ends.
    if (!(r > 0) || !(g > 0) || !(b > 0)) {
        LogError("scaleRGBLuts", "table ends at 0, cannot be scaled");
        return false;
    }
    const double M = std::max({r, g, b});
    for (double& v : red) v = v * (Rmax * M) / r;
    for (double& v : green) v = v * (Gmax * M) / g;
    for (double& v : blue) v = v * (Bmax * M) / b;
    return true;
}

bool MonitorController::setGrayScaleLuts(std::vector<double> red, std::vector<double> green, std::vector<double> blue) {
    // The copies are stored before the module is asked, so they hold the requested tables even
    // when sending them fails.
    _redToneLut = red;
    _greenToneLut = green;
    _blueToneLut = blue;
    if (!_monitorModule || !_monitorModule->setGrayScaleLuts(red, green, blue)) {
        LogError("setGrayScaleLuts", "setGrayScaleLuts failed");
        return false;
    }
    return true;
}

bool MonitorController::getGrayScaleLuts(std::vector<double>& red, std::vector<double>& green,
                                         std::vector<double>& blue) {
    if (!_monitorModule || !_monitorModule->getGrayScaleLuts(red, green, blue)) {
        LogError("getGrayScaleLuts", "getGrayScaleLuts failed");
        return false;
    }
    // Stored only after a successful read. This makes the call a way to refresh the copies that
    // white-balance scaling starts from.
    _redToneLut = red;
    _greenToneLut = green;
    _blueToneLut = blue;
    return true;
}

void MonitorController::SetWhitePoint(float x, float y) {
    _targetx = x;
    _targety = y;
}

void MonitorController::setScaleDeltaAB(float a, float b, float ac, float bc) {
    _scaleDeltaA = a;
    _scaleDeltaB = b;
    _scaleDeltaAcontamination = ac;
    _scaleDeltaBcontamination = bc;
}

// Reports the deltas last requested outside fast-adjust mode; nothing is read from the monitor.
// Either pointer may be null.
bool MonitorController::getWhiteBalanceCorrection(float* deltaA, float* deltaB) {
    if (deltaA) *deltaA = _wpDeltaA;
    if (deltaB) *deltaB = _wpDeltaB;
    return true;
}

// The white-point corrections are computed by the engine client's display
// calibrator; without a client they fail like a refused computation.
bool MonitorController::CalculateWhitePointCorrectionRGBmax(double& r, double& g, double& b, int flag, double dA,
                                                            double dB, const char* method) {
    if (!_newZUCallsPtr || !_newZUCallsPtr->CalculateWhitePointCorrectionRGBmax(r, g, b, flag, dA, dB)) {
        LogError(method, "CalculateWhitePointCorrectionRGBmax failed");
        return false;
    }
    return true;
}

bool MonitorController::CalculateWhitePointCorrectionCIExy(double& x, double& y, double dA, double dB,
                                                           const char* method) {
    if (!_newZUCallsPtr || !_newZUCallsPtr->CalculateWhitePointCorrectionCIExy(x, y, dA, dB)) {
        LogError(method, "CalculateWhitePointCorrectionCIExy failed");
        return false;
    }
    return true;
}

// Rescales the stored tables in place and writes them straight to the video table, bypassing the
// module. The tables must have been set or read before, since scaleRGBLuts refuses empty ones.
bool MonitorController::scaleLinearVideoLuts(double dA, double dB) {
    double R = 1.0, G = 1.0, B = 1.0;
    if (!CalculateWhitePointCorrectionRGBmax(R, G, B, 0, dA, dB, "scaleLinearVideoLuts:")) return false;
    if (!scaleRGBLuts(_redToneLut, _greenToneLut, _blueToneLut, R, G, B)) return false;
    if (!_cocoaDisplayUtilitiesPtr || !_cocoaDisplayUtilitiesPtr->SetCurrentDisplayVideoTable(
                                          _currentDisplayID, _redToneLut, _greenToneLut, _blueToneLut)) {
        LogError("scaleLinearVideoLuts:", "SetCurrentDisplayVideoTable failed");
        return false;
    }
    return true;
}

bool MonitorController::setWhiteBalanceCorrection(float dA, float dB) {
    _logger->logWithType(4, "%s: %s: setWhiteBalanceCorrection deltaA : %f, deltaB : %f", "MonitorController",
                         "setWhiteBalanceCorrection", static_cast<double>(dA), static_cast<double>(dB));
    // In fast-adjust mode the deltas stay at their last regular values. They are the base from
    // which fastAdjust measures, so overwriting them would make each difference 0.
    if (!_bFastAdjustModeEnabled) {
        _wpDeltaA = dA;
        _wpDeltaB = dB;
    }
    // Each axis is weighted and takes a share of the other. With a scale of 0.5 and a
    // contamination of 0.1, deltas of 2 and -1 give wA = 0.5 * 2 + 0.1 * -1 = 0.9.
    const float wA = _scaleDeltaA * dA + _scaleDeltaAcontamination * dB;
    const float wB = _scaleDeltaB * dB + _scaleDeltaBcontamination * dA;
    const char* method = "setWhiteBalanceCorrection";
    if (!_monitorModule) return false;
    // Passes on only the change since the last regular correction: with stored deltas 2 and -1, a
    // request for 3 and -1 shifts the tables by 1 and 0.
    auto fastAdjust = [&] {
        if (!scaleLinearVideoLuts(static_cast<float>(dA - _wpDeltaA), static_cast<float>(dB - _wpDeltaB))) {
            LogError(method, "scaleLinearVideoLuts failed");
            return false;
        }
        return true;
    };
    // The means are tried in a fixed order: a white point set in the monitor, then RGB gains in
    // the monitor, then the tone tables. A module offering the first never reaches the other two.
    if (_monitorModule->RespondsToWhiteBalanceCorrection()) {
        if (_bFastAdjustModeEnabled) return fastAdjust();
        double x = _targetx, y = _targety;
        if (!CalculateWhitePointCorrectionCIExy(x, y, wA, wB, method)) return false;
        if (!_monitorModule->setWhiteBalanceCorrection(static_cast<float>(x), static_cast<float>(y))) {
            LogError(method, "setWhiteBalanceCorrection failed");
            return false;
        }
        return true;
    }
    if (_monitorModule->RespondsToRGBgains() && _monitorModule->SupportsRGBMaxCorrection()) {
        if (_bFastAdjustModeEnabled) return fastAdjust();
        double R = 1.0, G = 1.0, B = 1.0;
        if (!CalculateWhitePointCorrectionRGBmax(R, G, B, 0, wA, wB, method)) return false;
        if (!_monitorModule->setRGBgains(static_cast<float>(R), static_cast<float>(G), static_cast<float>(B))) {
            LogError(method, "setRGBgains failed");
            return false;
        }
        return true;
    }
    double R = 1.0, G = 1.0, B = 1.0;
    // The table route uses the plain deltas, not the weighted ones, and passes flag 1 where the
    // other computations of gains pass 0.
    if (!CalculateWhitePointCorrectionRGBmax(R, G, B, 1, dA, dB, method)) return false;
    // The stored tables need to be in place already, through initLuts or a set or get of 256-entry
    // tables; otherwise there is nothing to scale.
    if (_redToneLut.size() != MonitorControllerTableSize) {
        LogError(method, "Video luts not initialized");
        return false;
    }
    if (!scaleRGBLuts(_redToneLut, _greenToneLut, _blueToneLut, R, G, B)) return false;
    return setGrayScaleLuts(_redToneLut, _greenToneLut, _blueToneLut);
}

// The flag is stored even without a module. What follows prepares the video table or the stored
// tables for the new mode; failures are only logged, as the method returns nothing.
void MonitorController::setFastAdjustModeEnabled(bool enabled) {
    _bFastAdjustModeEnabled = enabled;
    if (!_monitorModule) return;
    const char* method = "setFastAdjustModeEnabled:";
    std::vector<double> r, g, b;
    if (enabled && _monitorModule->RespondsToWhiteBalanceCorrection()) {
        r.assign(MonitorControllerTableSize, 0.0);
        g = r;
        b = r;
        // The channel maxima go back to 1 and stay there, so later calls to calculateLuts use them
        // too.
        for (float& m : _channelMax) m = 1.0f;
        if (!calculateLuts(r, g, b)) LogError(method, "calculateLuts failed");
        if (!_cocoaDisplayUtilitiesPtr ||
            !_cocoaDisplayUtilitiesPtr->SetCurrentDisplayVideoTable(_currentDisplayID, r, g, b))
            LogError(method, "SetCurrentDisplayVideoTable failed");
    } else if (!enabled && _monitorModule->RespondsToWhiteBalanceCorrection()) {
        if (!_cocoaDisplayUtilitiesPtr ||
            !_cocoaDisplayUtilitiesPtr->SetCurrentDisplayVideoTable(_currentDisplayID, {}, {}, {}))
            LogError(method, "SetCurrentDisplayVideoTable failed");
    } else if (!enabled && _monitorModule->RespondsToRGBgains()) {
        if (!_monitorModule->SupportsRGBMaxCorrection()) return;
        // The read refreshes the stored tables first, because scaleLinearVideoLuts works on those
        // and not on the local vectors.
        if (!getGrayScaleLuts(r, g, b) || !scaleLinearVideoLuts(0, 0)) LogError(method, "scaleLinearVideoLuts failed");
    } else {
        // Reached when enabling for a module without white-point control, or when disabling for
        // one with neither control. Reading is enough here: it loads the stored tables that later
        // scaling starts from.
        if (!getGrayScaleLuts(r, g, b)) LogError(method, "scaleLinearVideoLuts failed");
    }
}

bool MonitorController::readCurrentRGBmaxLutValues(bool read) {
    if (!read) {
        for (float& m : _channelMax) m = 1.0f;
        return true;
    }
    if (!_monitorModule) return false;
    // When the module corrects white inside the monitor, the table ends carry no correction to
    // pick up, so the channel maxima are left alone.
    if (_monitorModule->RespondsToRGBgains() ? _monitorModule->SupportsRGBMaxCorrection()
                                              : _monitorModule->RespondsToWhiteBalanceCorrection())
        return true;
    std::vector<double> r, g, b;
    if (!getGrayScaleLuts(r, g, b) || r.empty() || g.empty() || b.empty()) return false;
    // The last entry of a table is its maximum for calculateLuts: a red table ending at 0.92 makes
    // the next calculated red table end at 0.92 as well.
    _channelMax[0] = static_cast<float>(r.back());
    _channelMax[1] = static_cast<float>(g.back());
    _channelMax[2] = static_cast<float>(b.back());
    return true;
}
