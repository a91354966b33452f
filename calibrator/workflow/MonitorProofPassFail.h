// The calibrator's task object for every measurement run on the display:
// it shows the patches of a check chart in the measure window, measures
// each one (or checks the pixels under the pointer), keeps the device and
// measured values, writes them as CGATS files and judges pass or fail. Its
// own task (displayAndMeasurePatches) is the monitor check and the
// measuring half of the system check; the calibration reuses its set-up and
// measuring primitives.
//
// Files: MonitorProofPassFail.cpp (life cycle, instrument, task flow),
// MonitorProofPassFailPatches.cpp (patch display and pixel checks),
// MonitorProofPassFailCGATS.cpp (charts and measured data),
// MonitorProofPassFailConfirm.cpp (one-pass confirmation with a profile),
// MonitorProofPassFailVerdicts.cpp (the pass/fail judgements).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "InstrumentModule.h"
#include "SLGeometry.h"
#include "WorkflowViews.h"
#include "qvpDisplay.h"

class MeasureDataDisplay;
class MeasurementDeviceController;
class NewZUCalls;
class SLUtils2;
class SLWorkLogger;

// The figures a verdict is taken on, and the verdict of the pass/fail rules.
struct SLPassFailFigures {
    double grayMax = 0;     // largest difference over the grey patches
    double grayAverage = 0; // their mean
    size_t grayCount = 0;   // grey patches compared (0: the grey rules are skipped)
    double white = 0;       // measured white against the target white
    double max = 0;         // largest difference over all patches
    bool withWhite = true;  // whether the white rule applies
};
struct SLPassFailVerdict {
    bool pass = false;
    std::string message;  // the first failing rule's text; empty on a pass
};
// One verdict reached by the task: its figures and result, kept for the
// closing report.
struct SLPassFailRecord {
    SLPassFailFigures figures;
    SLPassFailVerdict verdict;
};

class MonitorProofPassFail : public MeasurementSender {
public:
    // The limits; the grey maximum's is the largest double below 1.8.
    static constexpr double kMaxLimit = 4.5;
    static constexpr double kWhiteLimit = 1.5;
    static constexpr double kGrayMaxLimit = 1.7999999999999998;
    static constexpr double kGrayAverageLimit = 1.5;

    MonitorProofPassFail();
    ~MonitorProofPassFail() override;

    // Outlets of the window layout (not owned).
    void setSLUtils(SLUtils2* utils) { _slUtils = utils; }
    void setMeasurementDeviceController(MeasurementDeviceController* c) { _measurementDeviceController = c; }
    void setSettingController(CalibrationSettings* c) { _settingController = c; }
    void setDataDisplayView(MeasureDataDisplay* view) { _dataDisplayView = view; }
    void setViewController(CalibrationView* controller) { _viewController = controller; }

    // Life cycle: false when the log or image folders cannot be made.
    bool init();
    virtual bool initPrefs();
    bool confirmPassFailInit();
    bool confirmPassFailInitEnd();
    bool initMeasurementDevice();
    bool measureAverageXYZ();
    bool measureAverageSpectrum();
    bool measureAndConfirmDisplayWhiteXYZ();
    void setTargetYxy(double Y, double x, double y);
    void getTargetYxy(double* Y, double* x, double* y) const;
    void setFileName(const std::string& path) { _CGATSFileReadPathName = path; }
    const std::string& fileName() const { return _CGATSFileReadPathName; }
    bool identifyMonitorAndProfile(SLPoint screenPoint);
    bool pause();
    bool processEndWithResult(bool result);
    bool displayAndMeasurePatches() override;

    // Patch display and pixel checks.
    bool displayPatchColor(float red, float green, float blue, bool bCheckPixels);
    bool displayPatchColorForProfileCheck(float red, float green, float blue);
    bool checkDisplayedPixels(const std::vector<uint64_t>& expected);
    bool checkDisplayedColor(const std::vector<uint8_t>& expected);
    bool checkDisplayedPixelsWithMouse(const std::vector<uint64_t>& expected, SLPoint location);
    bool initDisplayBitmapsForValidation();

    // Charts and measured data.
    bool loadCGATFile(uint32_t* channels);
    bool readCGATS();
    bool readDefaultCGATS(const std::string& name);
    bool saveMeasuredDataCGATS(const std::string& path);
    bool readMeasuredDataCGATS(const std::string& path);
    // The path written, empty on failure.
    std::string makeTargetCGATFileForMonitorCheck();

    // The system check's target files (paths, empty on failure): the
    // server's rendering rendered locally into the intermediate RGB space,
    // and the check chart through the whole proof chain to the display.
    std::string makeTargetCGATFileForServerCheck();
    std::string makeTargetCGATFileForSystemCheck();
    // The system check's resources.
    static constexpr const char* kSystemCheckChart = "ISO 12647-7_56patch.cgt.txt";
    static constexpr const char* kSystemCheckIntermediateProfile = "SMPTE_240_D50.icm";
    static constexpr const char* kSystemCheckTargetProfile = "fogra39L_PW.icc";
    static constexpr const char* kSystemCheckTemplateImage = "TemplateRGBImage.PNG";
    // The folder of the check's images: the resource string "Tiff Template
    // Path" ("/Pictures/...") taken under the user's pictures folder
    // (qvpUserPath); made when an image is written.
    static std::string ImageFolder();

    // One-pass confirmation with a profile.
    bool confirmPassFailOfMeasurementsUsingProfile();
    bool loadImageProfile(const std::string& path);
    const std::string& iccPressProfileName() const { return _ICCPressProfileName; }

    // Verdicts.
    bool determinePassFailUsingProfile();
    bool determinePassFailUsingCGATMeasured(const std::string& measuredPath, const std::string& targetPath);
    bool determinePassFailUsingCGATCalcFromBitmap(const std::string& measuredPath, const std::string& targetPath);
    // The rules: a figure that is not a number fails; without grey patches
    // the grey rules are skipped; the first failing rule gives the message.
    static SLPassFailVerdict Judge(const SLPassFailFigures& figures);
    // CIE 1976 colour difference.
    static double DeltaE(const std::vector<double>& a, const std::vector<double>& b);
    // A patch is grey when |a*| and |b*| of its target are both below 5.
    static bool IsGray(const std::vector<double>& lab);
    // The verdicts reached since the last clear, in order (the front reads
    // them once the task has ended).
    const std::vector<SLPassFailRecord>& verdicts() const { return _verdicts; }
    void clearVerdicts() { _verdicts.clear(); }
    // The patch being measured and the patch count of the chart shown (read
    // on the task's thread, e.g. from the data view).
    uint32_t currentPatch() const { return _iPatch; }
    uint32_t numberOfPatches() const { return _iNumPatches; }

    // Cancel, asked for by the window: checked between patches.
    void requestCancel() { _cancelRequested = true; }
    void clearCancel() { _cancelRequested = false; }
    bool cancelRequested() const { return _cancelRequested; }

    // The run's state, for the window and the subclasses.
    qvpDisplayID displayID() const { return _displayID; }
    void setDisplayID(qvpDisplayID display) { _displayID = display; }
    const std::vector<double>& displayWhiteXYZ() const { return _DisplayWhiteXYZ; }
    void setDisplayWhiteXYZ(const std::vector<double>& white) { _DisplayWhiteXYZ = white; }
    const std::string& savePathName() const { return _CGATSFileSavePathName; }
    void setSavePathName(const std::string& path) { _CGATSFileSavePathName = path; }
    void setMeasureOperation(int32_t operation) { _measureOperation = operation; }
    int32_t measureOperation() const { return _measureOperation; }
    void setModes(bool reflective, bool hardCopy, bool mouse, bool systemCheck, bool updateIndicator);
    void setMeasurementDevice(int32_t index) { _measurementDevice = index; }
    // Where the pointer is (screen coordinates) for the mouse-picked mode.
    void setPointerLocation(SLPoint location) { _pointerLocation = location; }
    int32_t measurementDevice() const { return _measurementDevice; }
    // The lists of the run (measured patches in chart order).
    std::vector<std::vector<double>> m_vvdDevCoords;
    std::vector<std::vector<double>> m_vvdSpectra;
    std::vector<std::vector<double>> m_vvdXYZ;
    std::vector<std::string> m_vsSampleIDs;
    std::vector<std::vector<double>> m_vvdDisplayDevCoords;

    // The folder of the measured data and the captures.
    static std::string SupportFolder();
    // Patch of 8 bits: truncation of value x 255 + 0.5, over 255.
    static double SnapTo8Bits(double value);

protected:
    NewZUCalls* Client() const;
    // Why a chart could not be read: the engine's words, else the file
    // with the system's reason (or that the engine gave none).
    std::string ChartError(const std::string& path) const;
    int32_t DeviceType() const;
    // Prepares patch i into _devCoord and _outDevCoord; false after logging.
    bool PreparePatch(uint32_t patch);
    bool ShowCurrentPatch(const char* failureText);
    bool EndRun(bool result) { return processEndWithResult(result); }
    bool CurrentProfileData(std::vector<uint8_t>& data);
    // Captures a rectangle of the display (global coordinates) and averages
    // its pixels; the code of the first failure, 0 on success.
    int CaptureAverage(const qvpDisplayBounds& rect, uint64_t average[3], uint32_t& width, uint32_t& height,
                       std::vector<uint8_t>& pixels);
    // "CaptureRect.PNG" of the capture and "CaptureDisplay.PNG" of the display.
    void WriteCaptures(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels);
    // Shows a patch and, with check, compares the centre with it (as bytes
    // or as integers) up to ten times.
    bool DisplayAndCheck(float red, float green, float blue, bool check, bool bytes);
    bool CheckCentre(const uint64_t expected[3]);
    // The display's current video tables against the video curves of the
    // engine client's monitor profile (a formula tag stands for the
    // identity), within the 16-bit step of the tables; NoTable when the
    // display's table cannot be read or is empty.
    enum class VideoTableMatch { Same, NoTable, DifferentSize, DifferentValue };
    VideoTableMatch CompareVideoTableWithProfile();
    // The measured XYZ of patch i from the run's lists (by instrument type);
    // false when there is none.
    bool MeasuredXYZ(size_t i, int32_t type, std::vector<double>& xyz);
    SLPassFailVerdict ReportVerdict(const SLPassFailFigures& figures, bool passMessage, const char* passText);
    // White difference of the measured display white against the target
    // white (x, y of the target at Y 100, moved by the user's white offset),
    // both as Lab against their own luminance without re-expression.
    double WhiteDifference();
    // The user's offset of the target white in a*, b* (none here; the
    // calibrator's settings give one).
    virtual void TargetWhiteOffset(double& aStar, double& bStar) const {
        aStar = 0;
        bStar = 0;
    }
    // The system check's proof chain. The light-source index from its text
    // (false for a text that is no index).
    bool LightSourceIndex(uint32_t& index) const;
    // CMYK values and names of the loaded check chart's patches.
    bool SystemCheckChartCMYK(std::vector<std::vector<double>>& cmyk, std::vector<std::string>& names);
    // The intermediate profile and the target profile (and, with monitor,
    // the display's current profile) loaded into the engine client.
    bool LoadSystemCheckProfiles(bool monitor);
    // Light-corrected printer model, proof link and the CMYK values through it.
    bool ProofChainIntermediate(const std::vector<std::vector<double>>& cmyk,
                                std::vector<std::vector<double>>& intermediate);
    // The template image with the first 54 patches' intermediate RGB, as a
    // PNG in the image folder.
    bool WriteSimulatedRendering(const std::vector<std::vector<double>>& intermediate, const std::string& fileName);
    // The verdict's prediction through the proof chain for the loaded check
    // chart: 1 done, 0 failed (the task ended), -1 no rendering (no verdict).
    int SystemCheckPrediction(std::vector<std::vector<double>>& predictedXYZ,
                              std::vector<std::vector<double>>& predictedLab);

    std::string _ICCPressProfileName;
    std::string _CGATSFileReadPathName;
    std::string _CGATSFileSavePathName;
    MeasurementDeviceController* _measurementDeviceController = nullptr;
    int32_t _measureOperation = 0;
    qvpDisplayID _displayID = 0;
    float _targetY = 160.0f, _targetx = 0, _targety = 0;
    std::vector<double> _DisplayWhiteXYZ;
    std::vector<double> _CurrentAverageSpectrum;
    std::vector<double> _currentAverageXYZ;
    SLUtils2* _slUtils = nullptr;
    bool _bUseReflective = false;
    bool _bMeasureHardCopy = false;
    bool _bUpdateIndicator = false;
    uint32_t _iPatch = 0;
    bool _bInitDone = false;
    uint32_t _uNumberOfChannels = 0;
    uint32_t _iNumPatches = 0;
    std::vector<double> _outDevCoord;
    std::vector<double> _devCoord;
    bool _bSelectPatchesWithMouse = false;
    bool _bSystemCheck = false;
    int32_t _measurementDevice = 0;
    CalibrationSettings* _settingController = nullptr;
    MeasureDataDisplay* _dataDisplayView = nullptr;
    CalibrationView* _viewController = nullptr;
    bool _bUseStandardCMYKProfile = false;
    std::string _CMYKReadProfileName;
    std::string _colorTarget;
    std::string _lightSourceIndex;
    SLWorkLogger* _logger = nullptr;
    std::atomic<bool> _cancelRequested{false};
    SLPoint _pointerLocation;
    std::vector<SLPassFailRecord> _verdicts;
    bool _systemCheckServerResult = true;
};
