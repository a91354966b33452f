// The settings panel's logic: target luminance and luminance mode, the
// white-point offset in a* and b* (sliders, text fields, a click into the
// white-point chart), preview, instrument, life span, the display chosen
// among the connected ones, clearing the history and saving. Every change
// goes through the settings controller. The controls are kept as their
// values (text fields as texts).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "WhitePointColorView.h"
#include "qvpDisplay.h"

class SettingController;
class SLWorkLogger;
class ViewController;

class SettingViewController {
public:
    SettingViewController();
    ~SettingViewController();

    void setSettingController(SettingController* controller) { _settingController = controller; }
    void setSender(ViewController* sender) { _sender = sender; }

    void awakeFromNib();
    bool startSetting(qvpDisplayID display);
    bool endSetting();
    void save();
    bool isSetting() const { return _setting; }

    // Actions of the controls: the control's new value comes with the call.
    void changeTargetYSlider(double value);
    void changeTargetYText(const std::string& text);
    void changeLumMode(int64_t tag);
    void changeDeltaTargetAstarSlider(double value);
    void changeDeltaTargetBstarSlider(double value);
    void changeDeltaTargetAstarText(const std::string& text);
    void changeDeltaTargetBstarText(const std::string& text);
    // A click into the white-point chart, in the chart's coordinates.
    void changeDeltaTargetABstarImage(SLPoint point);
    void preview(bool on);
    void changeMeaDevive(int index);
    void changeLifespanDays(const std::string& text);
    void clearHistory();
    void chooseMonitor(qvpDisplayID display);

    // The chart spans -30 to 30 in both offsets over its frame.
    static void ChartPointToOffsets(SLPoint point, double width, double height, double* aStar, double* bStar);
    static SLPoint OffsetsToChartPoint(double aStar, double bStar, double width, double height);
    // The frames of the thumbnails of n displays, the one being set at index
    // current (x, y, width, height).
    static std::array<SLRect, 4> ThumbnailFrames(uint32_t count, uint32_t current);

    // The controls' values.
    std::string targetLuminosityText() const { return _targetLuminosity; }
    double targetLuminositySlider() const { return _targetLuminositySlider; }
    bool targetControlsEnabled() const { return _targetEnabled; }
    std::string deltaAStarText() const { return _deltaAStar; }
    std::string deltaBStarText() const { return _deltaBStar; }
    double deltaAStarSlider() const { return _deltaAStarSlider; }
    double deltaBStarSlider() const { return _deltaBStarSlider; }
    std::string lifespanText() const { return _lifespan; }
    int measurementDevice() const { return _measurementDevice; }
    int64_t luminosityMode() const { return _luminosityMode; }
    bool previewOn() const { return _preview; }
    WhitePointColorView& colorView() { return _colorView; }
    void setLifespanText(const std::string& text) { _lifespan = text; }
    void setTargetLuminosityText(const std::string& text) { _targetLuminosity = text; }
    void setDeltaTexts(const std::string& a, const std::string& b) {
        _deltaAStar = a;
        _deltaBStar = b;
    }
    bool needNotCalibrate() const { return _needNotCalibrate; }
    qvpDisplayID displayID() const { return _displayID; }

private:
    static void ReconfigurationCallback(qvpDisplayID display, uint32_t flags, void* user);
    bool getMonitorList();
    bool getSysPrefs();
    bool getPrefs();
    bool applyWhitePoint(double aStar, double bStar);
    bool quitSettingUICheck();
    void updateWithStarA(double aStar, double bStar);
    void changeWhitePointImage();
    void readFromWhitePointImage();
    void uiUpdate();
    bool NotCalibrated();
    void RefuseNotCalibrated();
    bool startSetting();

    WhitePointColorView _colorView{300, 300};
    double _deltaAStarSlider = 0, _deltaBStarSlider = 0;
    std::string _deltaAStar = "0", _deltaBStar = "0";
    int64_t _luminosityMode = 1;
    std::string _targetLuminosity = "160";
    double _targetLuminositySlider = 160;
    bool _targetEnabled = false;
    int _measurementDevice = 0;
    std::string _lifespan;
    SettingController* _settingController = nullptr;
    bool _preview = false;
    qvpDisplayID _displayID = 0;
    uint32_t _displayCount = 0;
    qvpDisplayID _activeMonitors[4] = {0, 0, 0, 0};
    std::array<SLRect, 4> _rects{};
    bool _setting = false;
    bool b_preview = false;
    bool b_fastAdjustMode = true;
    double v_deltaAStarNew = 0, v_deltaBStarNew = 0;
    double v_deltaAStar = 0, v_deltaBStar = 0;
    bool _needNotCalibrate = true;
    ViewController* _sender = nullptr;
    std::weak_ptr<qvpDisplayBackend> _callbackBackend;  // where the callback is registered
    SLWorkLogger* _logger;
};
