// The lightbox tool: the target and lightbox luminance measured with the
// application's instrument, and the lamp level set automatically over the
// lightbox's serial port until the paper shows the target luminance. The
// tool panel keeps its fields as texts (the application draws them).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "JNSerialComm.h"

class MeasurementDeviceController;
class NewZUCalls;
class PreferenceControl;
class SLWorkLogger;
class LighBoxToolPanel;

class LightboxController {
public:
    LightboxController();
    ~LightboxController();

    void SetMeasurementDeviceController(MeasurementDeviceController* controller) {
        _measurementDeviceController = controller;
    }
    void SetNewZUCalls(NewZUCalls* calls) { _newZUCallsPtr = calls; }
    void SetSender(LighBoxToolPanel* panel) { _sender = panel; }
    // The instrument of this run only (an index; below 0, the one the
    // settings name): initDevice makes it active, and no setting changes.
    void SetRunMeasurementDevice(int index) { _runMeasurementDevice = index; }

    bool measureTarget(std::string& value);
    bool measure(std::string& value);
    bool autoSet(std::string& value);
    bool canAutoSet();
    bool initDevice();

    int TargetY() const { return m_Target_Y; }
    int64_t LastResponse() const { return _rep; }

    // The gain of a pass (level percent per luminance unit) and the next
    // lamp level: limited to 0..100 and rounded half up.
    static double AutoSetGain(bool firstPass, double level, double change);
    static int AutoSetLevel(double level, double step);
    // Passes of one automatic setting before it gives up.
    static constexpr int kMaxAutoSetPasses = 40;
    // The driver file whose presence tells that the lightbox's USB serial
    // driver is installed (under the system root), or Linux's driver.
    static std::string DriverPath();
    // The lightbox's port as the automatic setting looks for it: the
    // settings' pattern, else the default one; empty when none is found.
    std::string FindPort();

private:
    bool Measure(double xyz[3]);
    bool MeasuredLuminance(double& y);

    MeasurementDeviceController* _measurementDeviceController = nullptr;
    NewZUCalls* _newZUCallsPtr = nullptr;
    int _runMeasurementDevice = -1;  // below 0: the settings' instrument
    int m_Target_Y = 0;
    bool m_HasTarget = false;
    JNSerialComm m_jnPort;
    std::unique_ptr<PreferenceControl> _pref;
    LighBoxToolPanel* _sender = nullptr;
    int64_t _rep = 0;
    SLWorkLogger* _logger;
};

class LighBoxToolPanel {
public:
    explicit LighBoxToolPanel(LightboxController* controller);

    void orderFront(std::function<void()> lightboxToolQuit);
    void measureTarget();
    void measure();
    void autoSet();
    void save();
    void close();
    void orderOut();
    void updateAutoSetValue(const std::string& value) { _lightboxPanelSetting = value; }
    bool quitSettingUICheck();
    bool IsVisible() const { return visible_; }

    // The panel's fields.
    std::string _targetLuminance, _lightboxLuminance, _lightboxPanelSetting, _customedLigtboxSetting;
    std::string _autoSetCheckbox = "0";

private:
    LightboxController* _lightboxController;
    std::string m_Target_BR, m_useBR;
    std::function<void()> _sender;
    bool visible_ = false;
    SLWorkLogger* _logger;
};
