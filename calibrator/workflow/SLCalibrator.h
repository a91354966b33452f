// The calibrator object: the one task object of the main window. It runs
// the monitor check through its verification base and keeps the settings
// that a calibration finds for the current monitor (white-point offsets and
// corrections, measured luminances, scales), which the settings controller
// moves between the preference files and this object.
//
// The calibration run and its steps are spread over SLCalibratorRun.cpp
// (the run), SLCalibratorStart.cpp (start and display models),
// SLCalibratorWhite.cpp (white point), SLCalibratorLuminance.cpp,
// SLCalibratorUpdate.cpp (33-patch update), SLCalibratorGray.cpp (grey
// scale), SLCalibratorVideoLuts.cpp (display set-up and video tables),
// SLCalibratorRecord.cpp (record, curve check, restore),
// SLCalibratorTestBitmap.cpp and SystemCheck.cpp (the system check's work
// mode: its settings, the portal server's rendering and the chart to show).
#pragma once

#include <atomic>

#include <string>
#include <vector>

#include "SLProfileTool.h"

class MonitorController;

class SLCalibrator : public SLProfileTool {
public:
    // Bounds of the loops that the display or the engine could keep going.
    static constexpr int kMaxProfileChecks = 5;
    static constexpr int kMaxWhiteSteps = 40;
    static constexpr int kMaxLuminanceSteps = 40;
    static constexpr int kMaxSettlingReadings = 30;
    static constexpr int kMaxGrayPasses = 12;
    // A patch of a grey pass further than this from its target stops the step.
    static constexpr double kGrayPatchLimit = 4.0;
    // Stability of the calibrated white, judged on its chromaticity (a*, b*
    // at its own L* 100): the instruments' light noise moves L* more than a
    // steady white does. The white is unstable when the mean of two averaged
    // readings, kWhiteStabilityWait seconds apart, lies kWhiteStabilityLimit
    // or more from where the white loop ended, or when the loop's end and the
    // two readings show a trend of kWhiteDriftLimit a*b* per minute or more
    // that has moved the white by more than two averaged readings' scatter
    // (kWhiteDriftMinimum).
    static constexpr double kWhiteStabilityLimit = 0.9;
    static constexpr double kWhiteStabilityWait = 120.0;
    static constexpr double kWhiteDriftLimit = 0.45;
    static constexpr double kWhiteDriftMinimum = 0.6;
    // times in seconds (loop end, first, second); ab the a*, b* of each.
    static bool WhiteIsStable(const double times[3], const double ab[3][2], double& moved, double& perMinute);

    SLCalibrator();

    bool init();
    // Work-mode entries.
    bool slCalibrate();
    bool monSelfCheck();
    bool systemCheck();
    bool confirmPassFailUsingProfile();
    bool confirmExternalPassFailUsingProfile();
    bool confirmPassFailHardCopyUsingProfileEmissive();
    bool confirmPassFailHardCopyUsingProfileReflective();
    bool displayAndMeasurePatches() override;
    bool workInit() { return true; }
    // Ends a task: its work log is closed and what it changed of the
    // display is kept (KeepDisplayState; a failure is logged).
    void workEnd();
    // Keeps what this process changed of a display (its monitor's
    // settings, its video table) beyond the process; false with the reason.
    // The one way the calibrator and its fronts keep a display's state.
    static bool KeepDisplayState(qvpDisplayID display, std::string* why);
    void initParams();
    bool initPrefs() override;
    bool savePrefs();

    std::string getMonitorIDStringWithDisplayID(qvpDisplayID display);

    // The calibration record of the monitor (calibrated flag; date and
    // profile name with a calibrated flag and a name).
    bool updateCalStatus(bool calibrated, const std::string& profileName);
    // What the last failed write of the record met (the file and the
    // reason); empty after a successful one.
    const std::string& recordError() const { return _recordError; }
    bool setIsCalibrated(bool calibrated);
    // While held, the record is written as not calibrated whatever the
    // calibrator holds: a change that is not yet in force on the display
    // is never recorded as calibrated. The settings hold it (and release
    // it once the change is kept).
    void holdCalibratedRecord(bool hold) { _recordHeld = hold; }
    bool isCalibrated() const { return _isCalibrated; }
    // The calibrator's state alone, its record left as it is (marks kept
    // while the settings the display was calibrated under moved).
    void setCalibratedState(bool calibrated) { _isCalibrated = calibrated; }
    bool displayIsInitialized() const { return _displayIsInitialized; }

    // Settings of the current monitor.
    void setLuminosityCalcValues(float y100, float y50, float y0);
    void getLuminosityCalcValues(float* y100, float* y50, float* y0) const;
    void setScaleDeltaABValues(float a, float b, float aContamination, float bContamination);
    void getScaleDeltaABValues(float* a, float* b, float* aContamination, float* bContamination) const;
    float luminance() const { return _luminance; }
    void setLuminance(float value) { _luminance = value; }
    int32_t getMeasurementDeviceIndex() const { return _measurementDevice; }
    void setMeasurementDeviceIndex(int32_t index) { _measurementDevice = index; }
    int64_t luminosityMode() const { return _luminosityMode; }
    bool setLuminosityMode(int64_t mode) {
        _luminosityMode = mode;
        return true;
    }
    void setDeltaTargetWhite(double aStar, double bStar);
    // The offset counts where the display shows it: not while a white loop
    // has set the correction without it.
    void TargetWhiteOffset(double& aStar, double& bStar) const override {
        aStar = _whiteOffsetWithheld ? 0.0 : _deltaTarget_aStar;
        bStar = _whiteOffsetWithheld ? 0.0 : _deltaTarget_bStar;
    }
    void getDeltaTargetWhite(double* aStar, double* bStar) const;
    void setCurrentAStarBStarWhiteCorrection(double aStar, double bStar);
    void getCurrentAStarBStarWhiteCorrection(double* aStar, double* bStar) const;

    // The measurements a monitor's calibration keeps for the next one: the
    // native chart its display model is reloaded from, and the
    // white-corrected chart its grey step rebuilds the model from.
    static std::string NativeDataPathFor(const std::string& monitorID);
    static std::string WhiteCorrectedDataPathFor(const std::string& monitorID);
    // The profiles a monitor's calibration writes in the profiles folder:
    // its own, by the name its identity gives a file, and the temporary one
    // the display is put on while its own is replaced (gone at the run's
    // end, whatever the outcome).
    static std::string ProfilePathIn(const std::string& folder, const std::string& monitorID);
    static std::string TemporaryProfilePathIn(const std::string& folder);
    // The working files every display's calibration writes at the top of the
    // user's logs folder, each with its companions named after it (".XYZLab.cgt",
    // ".MeasXYZLab.cgt", ...): the latest grey pass and the quick path's model
    // check.
    static std::string GrayPassDataPath();
    static std::string ColorCheckDataPath();

    // Steps of the calibration run.
    bool initDisplayForSetting(qvpDisplayID display, bool fastAdjustModeEnabled);
    bool applyDeltaTargetWhite(qvpDisplayID display);
    bool initSystemCheckPrefs();
    // The system check's preparation.
    bool getImageDataFromServer();
    bool makeSourceCMYKData(std::vector<uint8_t>& data);
    bool makeRGBCGATFileForMeasuring();
    void printSimulatedServerRenderedData();
    bool CalibrateInit();
    bool RebuildPreviousModel();
    bool MeasureDeltaABWhite();
    bool CalibrateWhitePoint();
    bool CalibrateLuminance();
    bool CalibrateUpdate();
    bool checkVideoCurve();
    bool restoreOriginalState();
    void testBitmapDisplay(void* sender);
    bool TestBitmapDisplay();
    bool CalibrateGrayScaleSingleCalculation();
    bool MeasureGrayPatches();
    bool initDisplayBitmapsForCalibration(qvpDisplayID display);
    bool CreateAndSetVideoLuts(bool option);
    static void CreateGammaLuts(std::vector<double>& red, std::vector<double>& green, std::vector<double>& blue,
                                const std::vector<double>& gammas);
    bool ValidateCalibrationAndProfile();
    // The outcome of the last calibration run. A validation that fails or is
    // cancelled keeps the calibration: its profile is installed and recorded.
    // kValidationNotDone: the calibration is installed and recorded, but the
    // new profile could not be loaded to validate it.
    enum Outcome {
        kNotRun,
        kSucceeded,
        kValidationFailed,
        kFailed,
        kCancelled,
        kValidationCancelled,
        kValidationNotDone
    };
    Outcome lastOutcome() const { return _outcome; }
    // Whether the run is in its closing validation pass.
    bool validating() const { return _validating; }

    // The arithmetic of the steps.
    // The inverse of a white response (m11, m21: a*, b* per unit of a*
    // correction; m12, m22: per unit of b*): scale a, scale b, a and b
    // contamination; false when the response cannot be inverted.
    static bool InvertWhiteResponse(double m11, double m21, double m12, double m22, float scales[4]);
    // The user's white offset (a, b) re-expressed through a white response.
    static void ReexpressWhiteOffset(double m11, double m21, double m12, double m22, double& a, double& b);
    // A grey patch of a pass is close enough to its target.
    static bool GrayPatchWithinLimit(double deltaE) { return deltaE <= kGrayPatchLimit; }
    // Two successive luminance readings agree (relative to the later one).
    static bool LuminanceIsStable(double previous, double current);
    // Whether a grey patch is measured again in the next pass.
    static bool MeasureGrayPatchAgain(const std::vector<bool>& done, size_t patch, size_t count,
                                      const std::vector<double>& device);
    // The flags with each failure (other than the first and last patch)
    // spread to its neighbours.
    static std::vector<bool> WidenGrayFailures(const std::vector<bool>& flags);

    const std::string& originalProfilePath() const { return _originalProfileNameAndPath; }
    const std::vector<double>& referenceBlackXYZ() const { return _referenceBlackXYZ; }
    const std::vector<bool>& grayDone() const { return _vbDone; }
    void getWhiteScales(float scales[4]) const {
        scales[0] = _scaleDeltaA;
        scales[1] = _scaleDeltaB;
        scales[2] = _scaleDeltaAcontamination;
        scales[3] = _scaleDeltaBcontamination;
    }

private:
    bool RunCalibration();
    bool FailRun(const char* message, const char* line);
    // Measures the white patch (shown first when asked) into _DisplayWhiteXYZ.
    bool MeasureWhite(bool show);
    // Measures the displayed patch: its XYZ (and spectrum for a spectral
    // instrument).
    bool MeasurePatchXYZ(std::vector<double>& xyz);
    bool WhiteLab(const std::vector<double>& xyz, std::vector<double>& lab);
    // Confirms the display white and fails when it moved from where the
    // white loop ended (or, with a white offset, from where the offset
    // took it: ApplyWhiteOffset).
    bool ConfirmWhiteStable();
    // Applies the user's white offset in the run (applyDeltaTargetWhite)
    // and, with one, measures the white it gives: the reference of the
    // stability checks in place of the white loop's last reading. False
    // when that white cannot be measured.
    bool ApplyWhiteOffset();
    bool MeasureLuminance(double& Y);
    void ShowWaiting(bool shown);
    // Whether the display read as calibrated (the one rule) with this profile.
    bool RecordCalibratedWith(const std::string& profilePath);
    std::string NativeDataPath() const;
    std::string WhiteCorrectedDataPath() const;
    std::string ErrorText();

    std::vector<bool> _vbDone;
    std::vector<uint8_t> _reasultRGBPNGData;  // the server's PNG while the chart to show is made
    std::atomic<Outcome> _outcome{kNotRun};  // read by the front while the run goes on
    // A white loop set the correction without the user's offset, which
    // applyDeltaTargetWhite puts back.
    bool _whiteOffsetWithheld = false;
    std::vector<double> _whiteLoopEndXYZ;
    double _whiteLoopEndTime = 0;
    bool _originalProfileSaved = false;
    std::atomic<bool> _validating{false};
    // The record said calibrated, with the profile then in force, before the
    // run: a run that puts that profile back leaves the record saying so.
    bool _originalRecordCalibrated = false;
    bool _recordHeld = false;  // the record is written not calibrated (holdCalibratedRecord)
    // What the last failed write of the record met (the file and the
    // system's reason); empty after a successful one.
    std::string _recordError;
    // The monitor's brightness before the run, put back with the profile.
    bool _originalLuminanceSaved = false;
    float _originalLuminance = 0;
    bool _validationPassed = false;
    std::vector<double> _redVideoLutsOriginal, _greenVideoLutsOriginal, _blueVideoLutsOriginal;
    std::vector<double> _referenceBlackXYZ, _referenceBlackSpectrum;
    void* _sender = nullptr;
    int64_t _luminosityMode = 1;
    double _deltaTarget_aStar = 0, _deltaTarget_bStar = 0;
    float _currentAStarWhiteCorrection = 0, _currentBStarWhiteCorrection = 0;
    bool _isCalibrated = false;
    bool _displayIsInitialized = false;
    float _measuredY100 = 0, _measuredY50 = 0, _measuredY0 = 0;
    float _luminance = 1.0f;
    float _scaleDeltaA = 1, _scaleDeltaB = 1, _scaleDeltaAcontamination = 0, _scaleDeltaBcontamination = 0;
    bool _initializedWithNativeMeasurementData = false;
    std::string _originalProfileNameAndPath;
};
