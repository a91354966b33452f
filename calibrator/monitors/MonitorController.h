// The workflow's one handle on the monitor being calibrated: the monitor
// list, the choice of the monitor module, brightness, grey-scale tables and
// white balance.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MonitorModule.h"
#include "qvpDisplay.h"

// The controller works with the first this many displays the system lists;
// the command line's set-up names a later one as beyond them.
inline constexpr uint32_t MonitorControllerMaxDisplays = 10;

// Forward declarations suffice because the class holds only pointers to these types.
class CocoaDisplayUtilities;
class NewZUCalls;
class SLWorkLogger;

// Set the two helper objects first, then call initWithDisplayID, and only then use brightness,
// tables or white balance. The class has no locking of its own for its members, so calls on one
// controller must not overlap; only the module registry is shared between controllers and guarded.
class MonitorController {
public:
    // Module kinds, chosen by the monitor's EDID.
    enum ModuleKind { kGenericModule, kRIRPAModule, kRIREAModule, kEizoModule };
    // Returns a new module whose ownership passes to the controller; an empty result makes
    // initWithDisplayID fail.
    typedef std::function<std::unique_ptr<MonitorModule>()> ModuleFactory;
    // Module classes plug in by kind; the generic module is registered from
    // the start.
    static void RegisterModule(ModuleKind kind, ModuleFactory factory);
    // The kind for a vendor code, model text and monitor identifier.
    static ModuleKind ModuleKindFor(const std::string& vendor, const std::string& model, const std::string& identifier);

    MonitorController();
    ~MonitorController();
    void InitParams();

    // The pointer is kept, not owned, so the object has to outlive its use here. White-point
    // corrections fail while it is null.
    bool SetNewZUCalls(NewZUCalls* calls);
    // Also kept without ownership. initWithDisplayID refuses to finish without it, so it has to be
    // set beforehand.
    bool SetCocoaDisplayUtilities(CocoaDisplayUtilities* utilities);

    bool initWithDisplayID(qvpDisplayID display, bool initDisplay, bool setupForFirstCalibration);
    bool setDisplayIDWithoutInit(qvpDisplayID display);
    bool BuildMonitorList();
    // Returns a reference to the member, whose text changes when another display is selected.
    const std::string& monitorIDString() const { return _monitorIDString; }
    void ReleaseMonitorList();

    bool SupportsInternalVideoCorrection();
    // True until initWithDisplayID selects a module, which turns it off; InitParams turns it on
    // again.
    bool canHandleRGBVideoTableDiscontinuities() const { return _bCanHandleRGBVideoTableDiscontinuities; }
    bool setLuminance(float relativeLuminance);
    bool getLuminance(float* relativeLuminance);
    bool closeLuminance();
    bool saveSettings();

    bool initLuts();
    bool calculateLuts(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue);
    // Works on the caller's tables only; nothing is sent to the display.
    bool scaleRGBLuts(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue, double Rmax,
                      double Gmax, double Bmax);
    // Takes the tables by value, so the stored tables can themselves be passed in.
    bool setGrayScaleLuts(std::vector<double> red, std::vector<double> green, std::vector<double> blue);
    bool getGrayScaleLuts(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue);

    void SetWhitePoint(float x, float y);
    void setScaleDeltaAB(float scaleDeltaA, float scaleDeltaB, float scaleDeltaAcontamination,
                         float scaleDeltaBcontamination);
    bool setWhiteBalanceCorrection(float deltaA, float deltaB);
    bool getWhiteBalanceCorrection(float* deltaA, float* deltaB);
    bool scaleLinearVideoLuts(double dDeltaAStar, double dDeltaBStar);
    void setFastAdjustModeEnabled(bool enabled);
    bool fastAdjustModeEnabled() const { return _bFastAdjustModeEnabled; }
    // With false the channel maxima return to 1; with true they are taken from the current tables
    // where the module needs that.
    bool readCurrentRGBmaxLutValues(bool read);

    // Tone-table parameters per channel (0 red, 1 green, 2 blue).
    void SetToneParameters(int channel, float blackOffset, float maximum, float gamma);
    // Null until a module has been selected. The controller keeps ownership, so the caller must
    // not delete it.
    MonitorModule* CurrentModule() const { return _monitorModule; }
    qvpDisplayID CurrentDisplayID() const { return _currentDisplayID; }
    uint32_t CurrentDisplayBus() const { return _currentDisplayBus; }
    const std::string& CurrentDisplaySerialString() const { return _currentDisplaySerialString; }
    const std::string& CurrentDisplayModelString() const { return _currentDisplayModelString; }
    size_t MonitorCount() const { return _displayIDList.size(); }
    bool MayCrashWhenQueriedWithDDCCI() const { return _bMayCrashWhenQueriedWithDDCCI; }

private:
    bool CalculateWhitePointCorrectionRGBmax(double& r, double& g, double& b, int flag, double dA, double dB,
                                             const char* method);
    bool CalculateWhitePointCorrectionCIExy(double& x, double& y, double dA, double dB, const char* method);
    void LogError(const char* method, const char* text);
    int EntryOf(qvpDisplayID display) const;

    // Owns the modules, at most one per kind. A created module stays until the controller is
    // destroyed, which keeps _monitorModule valid.
    std::map<ModuleKind, std::unique_ptr<MonitorModule>> _modules;
    float _relativeLuminance = 0;
    // The last white-balance deltas requested outside fast-adjust mode, and the base for
    // differences while it is on.
    float _wpDeltaA = 0, _wpDeltaB = 0;
    // The three arrays are indexed by channel: 0 red, 1 green, 2 blue.
    float _channelBlackOffset[3] = {0, 0, 0};
    float _channelMax[3] = {1, 1, 1};
    float _gammaCorr[3] = {1, 1, 1};
    // The tables last set or read, then rescaled in place by white-balance changes; they can
    // therefore differ from what a caller passed in.
    std::vector<double> _redToneLut, _greenToneLut, _blueToneLut;

    // This list and the seven after it share one index and are filled together by
    // BuildMonitorList.
    std::vector<qvpDisplayID> _displayIDList;
    std::vector<uint32_t> _displayBusList;
    std::vector<std::string> _displaySerialStringList;
    std::vector<bool> _mayCrashWithDDCIList;
    std::vector<bool> _mayRespondToApplescriptList;
    std::vector<std::string> _monitorIDStringList;
    std::vector<std::string> _manufacturerStringList;
    std::vector<std::string> _modelStringList;
    // Set as soon as a display is requested, before it is known to be in the list.
    qvpDisplayID _currentDisplayID = 0;
    uint32_t _currentDisplayBus = 0;
    std::string _currentDisplaySerialString;
    std::string _currentDisplayModelString;

    NewZUCalls* _newZUCallsPtr = nullptr;
    CocoaDisplayUtilities* _cocoaDisplayUtilitiesPtr = nullptr;
    bool _bMayCrashWhenQueriedWithDDCCI = false;
    bool _bMayRespondToApplescript = false;
    bool _bCanHandleRGBVideoTableDiscontinuities = true;
    std::string _monitorIDString;
    // Points into _modules and owns nothing.
    MonitorModule* _monitorModule = nullptr;
    // Target white point as x and y, the starting values for the correction computed in
    // setWhiteBalanceCorrection.
    float _targetx = 0, _targety = 0;
    float _scaleDeltaA = 1, _scaleDeltaB = 1;
    // Share of the other axis's delta mixed into each axis; 0 keeps the two independent.
    float _scaleDeltaAcontamination = 0, _scaleDeltaBcontamination = 0;
    bool _bFastAdjustModeEnabled = false;
    SLWorkLogger* _logger;
};
