// The command layer over the i1Pro (and i1Pro 3) model: mode selection,
// plaque calibration, triggered measurements and spectra, with the alert
// and the log line of each failure; and the poll of the instrument's button.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EyeOneModel.h"
#include "InstrumentModule.h"

class SLWorkLogger;

// Whatever selects a mode: the controller reads the mode from its tag.
class SLModeSender {
public:
    virtual ~SLModeSender() = default;
    virtual int32_t tag() const = 0;
};

class EyeOneController {
public:
    explicit EyeOneController(EyeOneModel* model);
    virtual ~EyeOneController();
    EyeOneController(const EyeOneController&) = delete;
    EyeOneController& operator=(const EyeOneController&) = delete;

    virtual void onSelectMode(const SLModeSender& sender);
    void onCalibrate();
    bool triggerMeasurement();
    void onMeasure() { commandPerformedOK = triggerMeasurement(); }
    // The spectrum of sample 0, or empty after two failed triggers (or when
    // the instrument keeps delivering zeros).
    std::vector<double> getMeasurement();
    bool getCommandPerformedOK() const { return commandPerformedOK; }
    bool isUVCut() { return theModel->isUVCut(); }
    void setNewZUCallsPtr(NewZUCalls* calls) { theModel->setNewZUCallsPtr(calls); }
    void setWhiteRefScaleFactor(float factor) { theModel->setWhiteRefScaleFactor(factor); }
    void onMeasureWhiteRef();
    void deviceButtonPressed();
    // The instrument window's hooks: the slider's value picks the sample in
    // the scan modes (1 and 4); the mode is set again first.
    void updateGraphics(int32_t sliderValue);
    void updateGraphicsWithSample(int32_t) {}
    void startTimer();
    void stopTimer();
    void checkDeviceButton();
    void setUseButton(bool use) { _bUseButton = use; }
    void SetSender(MeasurementSender* sender) { _sender = sender; }
    int32_t ActiveMode() const { return activeMode; }
    EyeOneModel* Model() const { return theModel; }

    // Re-reads of an all-zero spectrum before getMeasurement gives up.
    static constexpr int kZeroSpectrumRereads = 10;

protected:
    virtual const char* ControllerName() const { return "EyeOneController"; }
    virtual const char* CommunicationAlert() const { return "Communication error - try unplugging and replugging EyeOne"; }
    virtual const char* CalibrationAlert() const { return "Calibration failed, Please check if the EyeOne is connected."; }

    EyeOneModel* theModel;
    int32_t activeMode = 2;
    std::atomic<bool> commandPerformedOK{true};
    MeasurementSender* _sender = nullptr;
    std::atomic<bool> _bUseButton{false};
    SLWorkLogger* _logger;

private:
    std::thread timer_;
    std::mutex timerMutex_;
    std::condition_variable timerWake_;
    bool timerStop_ = false;
};

class EyeOne3Controller : public EyeOneController {
public:
    explicit EyeOne3Controller(EyeOne3Model* model) : EyeOneController(model) {}
    void onSelectMode(const SLModeSender& sender) override;

protected:
    const char* ControllerName() const override { return "EyeOne3Controller"; }
    const char* CommunicationAlert() const override {
        return "Communication error - try unplugging and replugging EyeOne3";
    }
    const char* CalibrationAlert() const override {
        return "Calibration failed, Please check if the EyeOne3 is connected.";
    }
};
