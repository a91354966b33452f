// The main window's controller: the work modes (calibration, monitor check,
// system check) and the settings mode, the task of the chosen mode with its
// hand-shakes between the task and the user (Go, Continue, result
// confirmation, cancel), the messages, alerts and instructions that the
// calibrator posts, the window's place among the displays, the display under
// the window and the progress indicator.
//
// Two runs: the main-thread run (doMainTaskST, continueMainTaskST,
// resultConfirmST) runs the task on the main thread; the worker-thread run
// (doMainTask, continueMainTask, resultConfirm, endMainTask) runs it on one
// worker thread per task and hands control back and forth through one
// condition variable with two flags. Every change to the window that the
// task causes is made on the main thread (qvpPerformOnMainThread).
//
// Without a window system the window is a frame in global display
// coordinates (y downwards, as the displays' bounds), its controls are
// states, the drawers are shown texts and alerts are questions answered
// through the platform's alert responder (a terminal or a scripted
// operator). Shown texts also go to an optional line output.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WorkflowViews.h"
#include "qvpDisplay.h"

class ImageDisplayViewController;
class InstructionViewController;
class MeasureCalDataViewController;
class MeasurePasDataViewController;
class SettingController;
class SettingViewController;
class SLCalibrator;
class SLWorkLogger;
class TiffBitmapData;

class ViewController : public CalibrationView {
public:
    // Work modes and task results.
    enum { kModeCalibrate = 1, kModeMonitorCheck = 2, kModeSystemCheck = 3, kModeSetting = 4 };
    enum { kResultSucceeded = 0, kResultFailed = 1, kResultCancelled = 2 };
    // A control's state.
    struct Button {
        std::string title;
        bool enabled = true;
        bool hidden = false;
        bool marked = false;  // red title
        int64_t tag = 0;
    };
    typedef std::function<void(const std::string& line)> LineOutput;

    ViewController();
    ~ViewController() override;

    // Outlets of the window layout (not owned).
    void setCalibrator(SLCalibrator* calibrator) { _calibrator = calibrator; }
    void setImageDisplayViewController(ImageDisplayViewController* c) { _imageDisplayViewController = c; }
    void setInstructionViewController(InstructionViewController* c) { _instructionViewController = c; }
    void setMeasureCalDataViewController(MeasureCalDataViewController* c) { _measureCalDataViewController = c; }
    void setMeasurePasDataViewController(MeasurePasDataViewController* c) { _measurePasDataViewController = c; }
    void setSettingViewController(SettingViewController* c) { _settingViewController = c; }
    void setSettingController(SettingController* c) { _settingController = c; }
    void setLineOutput(LineOutput output);
    // The window's size (the layout's); its place comes from start-up.
    void setWindowSize(double width, double height);

    // Start-up: observers, mode 1, the initial state, the window centred on
    // the first display.
    void awakeFromNib();

    // Actions.
    void setWorkMode(int64_t tag);
    void doSetting();
    void doMainTask();
    void doMainTaskST();
    void continueMainTask();
    void continueMainTaskST();
    void endMainTask();
    void resultConfirm();
    void resultConfirmST();
    void endSetting();
    void save();

    // Offered to the workflow.
    bool displayPatchColor(const std::vector<uint8_t>& profile, std::array<uint8_t, 3> color) override;
    bool displayPatchColor(const std::vector<uint8_t>& profile, const TiffBitmapData& bitmap);
    bool refreshImage() override;
    bool getDisplayID(qvpDisplayID* display) override;
    bool getDisplayID(qvpDisplayID* display, const qvpDisplayBounds& rect);
    void updateIndicator() override;

    // State, for the front and the tests.
    int64_t workMode() const;
    int64_t calResult() const;
    double indicator() const;
    std::string messageText() const;
    bool messageDrawerOpen() const;
    std::string alertText() const;
    int lowerView() const;  // 0 common, 1 settings, 2 working
    Button goButton() const;
    Button modeButton(int64_t tag) const;  // 1 to 4
    Button endButtonCal() const;
    Button endButtonPas() const;
    qvpDisplayBounds windowFrame() const;
    bool windowMovable() const;
    // Whether a worker-thread task is running (from Go until its end).
    bool taskRunning() const;
    // Whether the worker waits for Continue or for the result confirmation.
    bool waitingForContinue() const;
    bool waitingForResultConfirmation() const;
    // Waits for the worker of the last task to end (the main thread runs
    // handed work meanwhile); false after the timeout (seconds).
    bool joinTask(double timeoutSeconds);

    // Window positions.
    void centerWindowWithScreen(qvpDisplayID screen);
    void centerWindowInCurrentScreen();
    qvpDisplayID getNextScreen();
    void changeScreen();
    // The origin of the waiting windows.
    std::array<double, 2> getWaitingWindowPos();

private:
    std::string Text(const std::string& key) const;
    void Output(const std::string& line);
    void ShowMessage(const std::string& text);
    void ShowAlert(const std::string& text);
    void focusButton(int64_t tag);
    void setInitViewStatus();
    void showView(int index);
    void showViewST(int index);
    void ShowViewNow(int index);
    void maintaskWillStart();
    void maintaskWillStartST();
    void initComplete();
    void showTaskResultST();
    void messageDrawerDidClose();
    void doMainTaskBackground();
    void waitUntilContinueClicked();
    void waitUntilResultConfirmed();
    void maintaskDidEnd();
    void disableCancelButton();
    qvpDisplayID ScreenOfWindow() const;
    Button* ButtonOfTag(int64_t tag);
    void Redraw() {}

    SLCalibrator* _calibrator = nullptr;
    ImageDisplayViewController* _imageDisplayViewController = nullptr;
    InstructionViewController* _instructionViewController = nullptr;
    MeasureCalDataViewController* _measureCalDataViewController = nullptr;
    MeasurePasDataViewController* _measurePasDataViewController = nullptr;
    SettingViewController* _settingViewController = nullptr;
    SettingController* _settingController = nullptr;
    LineOutput _output;

    mutable std::mutex _stateMutex;  // guards the window state below
    Button _calibrateButton, _monitorCheckButton, _systemCheckButton, _settingButton;
    Button _goButton, _endButtonCal, _endButtonPas;
    bool _goRunsOnWorker = false;  // Continue's action: continueMainTask (worker) or continueMainTaskST
    std::string _messageText;
    bool _messageDrawerOpen = false;
    std::string _alertText;
    int _lowerView = 0;
    int64_t _currentButton = 0, _lastButton = 0;
    int64_t _workMod = 0;
    std::atomic<int64_t> _calResult{1};
    double _indicator = 0;
    qvpDisplayBounds _window{0, 0, 1000, 800};
    bool _windowMovable = true;

    std::thread _backgroundThread;
    std::atomic<bool> _backgroundCancelled{false};
    std::atomic<bool> _taskRunning{false};
    mutable std::mutex _blockMutex;
    std::condition_variable _blockCondition;
    bool _continueClicked = false;
    bool _resultConfirmed = false;
    bool _waitingForContinue = false;
    bool _waitingForResult = false;

    std::vector<int> _observers;
    SLWorkLogger* _logger;
};
