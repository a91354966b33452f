/*
 * Takes a measurement task from the press of Go to the confirmed result, either on the main thread
 * or on a worker that stops twice to wait for the user. The worker hands its window changes to the
 * main thread and blocks until they are done; the user's presses come back to it as flags under
 * _blockMutex. Window state sits under _stateMutex, which is not recursive, so methods copy what
 * they need and release it before calling out. Each stage leaves the button or drawer state that
 * the next press is checked against. The display helpers place the window by the display under its
 * centre.
 */
#include "ViewController.h"

#include <cmath>

#include "ImageDisplayViewController.h"
#include "InstructionViewController.h"
#include "MeasureCalDataViewController.h"
#include "MeasurePasDataViewController.h"
#include "SLCalibrator.h"
#include "SLLocalizedText.h"
#include "SLXLogs.h"
#include "SettingController.h"
#include "SettingViewController.h"
#include "qvpAlert.h"
#include "qvpClock.h"
#include "qvpMainThread.h"
#include "qvpNotificationCenter.h"
#include "qvpSystemLog.h"

ViewController::ViewController() : _logger(SLWorkLogger::sharedLogger()) {
    _calibrateButton.title = "Calibrate";
    _monitorCheckButton.title = "Monitor Check";
    _systemCheckButton.title = "System Check";
    _settingButton.title = "";
    // This title is more than a label: continueMainTask and continueMainTaskST compare it with
    // "Continue" to decide whether a press is expected, so a changed wording has to be changed
    // there as well.
    _goButton.title = "Go";
    _endButtonCal.title = "Cancel";
    _endButtonPas.title = "Cancel";
}

ViewController::~ViewController() {
    // The handlers capture this, so they are removed before anything else is torn down.
    for (int token : _observers) qvpNotificationCenter::DefaultCenter().RemoveObserver(token);
    if (_backgroundThread.joinable()) {
        // A task still running: let it end without a user.
        {
            std::lock_guard<std::mutex> lock(_blockMutex);
            // Both flags are set because the worker may be in either wait. Setting them under the
            // mutex keeps the change from slipping in between the worker's test of a flag and its
            // sleep.
            _continueClicked = _resultConfirmed = true;
        }
        _blockCondition.notify_all();
        // joinTask keeps serving the main loop, which a plain join would not do: the worker's
        // closing steps are handed to this thread and wait for it.
        joinTask(0);
    }
}

void ViewController::setLineOutput(LineOutput output) {
    std::lock_guard<std::mutex> lock(_stateMutex);
    _output = std::move(output);
}

void ViewController::setWindowSize(double width, double height) {
    std::lock_guard<std::mutex> lock(_stateMutex);
    _window.width = width;
    _window.height = height;
}

// Copies the callback under the lock and calls it after the release, so an output that reads
// window state, for example through goButton(), does not lock _stateMutex twice on one thread.
// With no output set the line is dropped.
void ViewController::Output(const std::string& line) {
    LineOutput output;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        output = _output;
    }
    if (output) output(line);
}

// Takes no lock itself: callers hold _stateMutex for the call and for as long as they use the
// pointer. A tag outside 1 to 4, such as the initial 0, gives null.
ViewController::Button* ViewController::ButtonOfTag(int64_t tag) {
    switch (tag) {
        case kModeCalibrate: return &_calibrateButton;
        case kModeMonitorCheck: return &_monitorCheckButton;
        case kModeSystemCheck: return &_systemCheckButton;
        case kModeSetting: return &_settingButton;
        default: return nullptr;
    }
}

void ViewController::awakeFromNib() {
    if (_imageDisplayViewController) _imageDisplayViewController->awakeFromNib();
    if (_instructionViewController) _instructionViewController->awakeFromNib();
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _calibrateButton.tag = kModeCalibrate;
        _monitorCheckButton.tag = kModeMonitorCheck;
        _systemCheckButton.tag = kModeSystemCheck;
        _settingButton.tag = kModeSetting;
        _systemCheckButton.hidden = true;
        _systemCheckButton.enabled = false;
    }
    // At start-up _workMod is still 0, so setWorkMode skips its way out of the settings mode and
    // goes straight to marking the calibrate button.
    setWorkMode(kModeCalibrate);
    setInitViewStatus();
    // Centring uses the window's size, so setWindowSize has to come before this call to have an
    // effect on the place. With no active display the window keeps the place it has.
    if (auto backend = qvpDisplays()) {
        std::vector<qvpDisplayID> displays;
        if (backend->ActiveDisplays(16, displays) == qvpDisplayOK && !displays.empty())
            centerWindowWithScreen(displays.front());
    }
    auto& centre = qvpNotificationCenter::DefaultCenter();
    // The tokens are kept for the destructor, which has to remove these handlers. A notification
    // without the expected key shows an empty text instead of being ignored.
    _observers.push_back(centre.AddObserver("showAlert", [this](const std::string&, const qvpUserInfo& info) {
        auto it = info.find("AlertStr");
        ShowAlert(it == info.end() ? std::string() : it->second);
    }));
    _observers.push_back(centre.AddObserver("showMessage", [this](const std::string&, const qvpUserInfo& info) {
        auto it = info.find("MsgStr");
        ShowMessage(it == info.end() ? std::string() : it->second);
    }));
}

// The text is captured by value and the caller waits until it is shown, so messages posted by the
// worker appear in step with its work.
void ViewController::ShowMessage(const std::string& text) {
    qvpPerformOnMainThread(
        [this, text] {
            {
                std::lock_guard<std::mutex> lock(_stateMutex);
                _messageText = text;
            }
            Output("Message: " + text);
        },
        true);
}

void ViewController::ShowAlert(const std::string& text) {
    // The alert holds up whoever asked for it until it is answered.
    qvpPerformOnMainThread(
        [this, text] {
            {
                std::lock_guard<std::mutex> lock(_stateMutex);
                _alertText = text;
                // The window is held in place while the question is open. The lock ends with this
                // block because the modal run lasts until the answer, and every state getter would
                // block for that time.
                _windowMovable = false;
            }
            Output("Alert: " + text);
            qvpAlert alert;
            alert.messageText = text;
            alert.buttons = {"OK"};
            qvpRunAlertModal(alert);
            std::lock_guard<std::mutex> lock(_stateMutex);
            _windowMovable = true;
        },
        true);
}

// Moves the mark from the old button to the new one. Unmarking comes first, so choosing the button
// that is already current leaves it marked; a tag without a button only clears the old mark.
void ViewController::focusButton(int64_t tag) {
    std::lock_guard<std::mutex> lock(_stateMutex);
    if (Button* current = ButtonOfTag(_currentButton)) current->marked = false;
    if (Button* next = ButtonOfTag(tag)) next->marked = true;
    _currentButton = tag;
}

// Leaving the settings mode can be refused: if the settings panel does not end, the method returns
// before anything has changed, and mode, mark and view stay as they were.
void ViewController::setWorkMode(int64_t tag) {
    if (workMode() == kModeSetting) {
        if (_settingViewController && !_settingViewController->endSetting()) return;
        {
            std::lock_guard<std::mutex> lock(_stateMutex);
            _settingButton.enabled = true;
        }
        showViewST(0);
    }
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _workMod = tag;
    }
    focusButton(tag);
    CocoaCommonUtilities::showInstruction(SLLocalizedString("INSTRUCTION_1"));
}

// Puts the window back into its idle state. The worker calls this too once its result is
// confirmed, hence the hand-over to the main thread; inside it ShowViewNow can be called directly.
void ViewController::setInitViewStatus() {
    qvpPerformOnMainThread(
        [this] {
            {
                std::lock_guard<std::mutex> lock(_stateMutex);
                _endButtonPas.enabled = true;
                _settingButton.enabled = _monitorCheckButton.enabled = _calibrateButton.enabled = true;
                _goButton.enabled = true;
                _goButton.title = "Go";
                _messageDrawerOpen = false;
            }
            CocoaCommonUtilities::showInstruction(SLLocalizedString("INSTRUCTION_1"));
            if (_imageDisplayViewController) _imageDisplayViewController->setInitImage();
            ShowViewNow(0);
        },
        true);
}

// Does the switching for showView, which hands it to the main thread, and for showViewST, whose
// callers are already there. The mode is read before the lock is taken because workMode() locks
// the same mutex.
void ViewController::ShowViewNow(int index) {
    const int64_t mode = workMode();
    // Entering the working view initializes the data view of the current mode first, so the mode
    // must be set before view 2 is asked for.
    if (index == 2) {
        if (mode == kModeCalibrate && _measureCalDataViewController) _measureCalDataViewController->initialize();
        if ((mode == kModeMonitorCheck || mode == kModeSystemCheck) && _measurePasDataViewController)
            _measurePasDataViewController->initialize();
    }
    // Only 0, 1 and 2 are views; any other index leaves the shown one in place.
    if (index < 0 || index > 2) return;
    std::lock_guard<std::mutex> lock(_stateMutex);
    _lowerView = index;
}

void ViewController::showView(int index) {
    qvpPerformOnMainThread([this, index] { ShowViewNow(index); }, true);
}

void ViewController::showViewST(int index) { ShowViewNow(index); }

void ViewController::doSetting() {
    if (_settingViewController) _settingViewController->setSender(this);
    qvpDisplayID display = 0;
    // The settings apply to one display, so a window on none or across several stops here with
    // mode, mark and view untouched.
    if (!getDisplayID(&display)) return;
    if (workMode() == kModeSetting) return;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // The way back from the settings. The mode test above protects it: a second press while
        // the settings are open would otherwise store the settings button as the one to return to.
        _lastButton = _currentButton;
    }
    focusButton(kModeSetting);
    showViewST(1);
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _workMod = kModeSetting;
    }
    if (_settingViewController && !_settingViewController->startSetting(display))
        _logger->logWithType(1, "startSetting failed");
}

// Button tags and work modes share the numbers 1 to 4, so one remembered tag restores both: if the
// settings were opened from the monitor check, _lastButton is 2, and mark and mode both return to
// 2. If the panel refuses to end, nothing changes here.
void ViewController::endSetting() {
    if (!_settingViewController || !_settingViewController->endSetting()) return;
    int64_t last;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        last = _lastButton;
    }
    focusButton(last);
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _settingButton.enabled = true;
    }
    showViewST(0);
    std::lock_guard<std::mutex> lock(_stateMutex);
    _workMod = last;
}

void ViewController::save() {
    if (_settingViewController) _settingViewController->save();
}

// ---- the main-thread run ----

void ViewController::maintaskWillStartST() {
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _settingButton.enabled = _monitorCheckButton.enabled = _systemCheckButton.enabled = false;
        _calibrateButton.enabled = _goButton.enabled = false;
        _windowMovable = false;
        _indicator = 0;
    }
    // Called after the block above has released _stateMutex, since reading the frame and moving
    // the window each lock it again.
    centerWindowInCurrentScreen();
}

void ViewController::initComplete() {
    CocoaCommonUtilities::showInstruction(SLLocalizedString("INSTRUCTION_2"));
    updateIndicator();
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _goButton.enabled = true;
        _goButton.title = "Continue";
        // Both runs show the same Continue button; this flag tells them apart. With false,
        // continueMainTaskST takes the press and continueMainTask ignores it.
        _goRunsOnWorker = false;
    }
    Output("Ready: press Continue");
}

// First half of the main-thread run: prepares the task and returns with Continue offered, so the
// thread is free until the press. A failed preparation skips that stage and goes straight to the
// result.
void ViewController::doMainTaskST() {
    _calResult = kResultFailed;
    maintaskWillStartST();
    if (_calibrator) {
        _calibrator->clearCancel();
        _calibrator->setViewController(this);
    }
    bool ok = _calibrator != nullptr;
    // Without a calibrator the switch gets 0 and takes the default with ok still false, so
    // _calibrator is not touched and the run ends as failed.
    switch (ok ? workMode() : 0) {
        case kModeCalibrate:
            _calibrator->setDataDisplayView(_measureCalDataViewController);
            ok = _calibrator->slCalibrate();
            break;
        case kModeMonitorCheck:
            _calibrator->setDataDisplayView(_measurePasDataViewController);
            ok = _calibrator->monSelfCheck();
            break;
        case kModeSystemCheck:
            _calibrator->setDataDisplayView(_measurePasDataViewController);
            ok = _calibrator->systemCheck();
            break;
        default: break;
    }
    if (ok) {
        initComplete();
    } else {
        _calResult = kResultFailed;
        showTaskResultST();
    }
}

void ViewController::continueMainTaskST() {
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // Test and change of the title happen under one lock, so a second press finds "Go" and
        // returns without measuring again.
        if (_goButton.title != "Continue" || !_goButton.enabled || _goRunsOnWorker) return;
        _goButton.title = "Go";
        _goButton.enabled = true;
        _endButtonCal.hidden = _endButtonPas.hidden = true;
    }
    showViewST(2);
    if (_imageDisplayViewController) _imageDisplayViewController->setWorkingImage();
    // Measures on the calling thread, so this method returns only when the patches are done or the
    // measuring has failed.
    const bool ok = _calibrator && _calibrator->displayAndMeasurePatches();
    _calResult = ok ? kResultSucceeded : kResultFailed;
    showTaskResultST();
}

// Opening the drawer is what makes resultConfirmST accept a press; the result itself must already
// be in _calResult, as it chooses the end image.
void ViewController::showTaskResultST() {
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _windowMovable = true;
        _messageDrawerOpen = true;
    }
    if (_imageDisplayViewController) _imageDisplayViewController->setTaskEndImage(_calResult);
}

void ViewController::resultConfirmST() {
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // A confirmation with no result on show, or a second one for the same result, ends here
        // and so cannot move the window another display along.
        if (!_messageDrawerOpen) return;
        _messageDrawerOpen = false;
    }
    messageDrawerDidClose();
}

// After a successful calibration the window moves on to the next display before the controls are
// released; after a check or a failure it stays where it is.
void ViewController::messageDrawerDidClose() {
    if (workMode() == kModeCalibrate && _calResult == kResultSucceeded) changeScreen();
    setInitViewStatus();
}

// ---- the worker-thread run ----

void ViewController::maintaskWillStart() {
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        _settingButton.enabled = _monitorCheckButton.enabled = _systemCheckButton.enabled = false;
        _calibrateButton.enabled = _goButton.enabled = false;
        _indicator = 0;
    }
    // Assigning to a std::thread that is still joinable terminates the program, so the previous
    // worker is joined first. The wait is short, because clearing _taskRunning is that worker's
    // last step and doMainTask has already seen it cleared.
    if (_backgroundThread.joinable()) _backgroundThread.join();
}

// Starts the worker-thread run and returns at once; a press while a task is running is ignored.
void ViewController::doMainTask() {
    if (_taskRunning) return;
    maintaskWillStart();
    // The cancel marks of the last run are cleared before _taskRunning is set. endMainTask ignores
    // requests until then, so a request for the new task is not wiped.
    _backgroundCancelled = false;
    _calResult = kResultFailed;
    if (_calibrator) _calibrator->clearCancel();
    if (_settingController) _settingController->holdMonitorInfoData(true);
    // Set here and not in the worker, so taskRunning() is true as soon as doMainTask returns and a
    // second press cannot start another thread.
    _taskRunning = true;
    _backgroundThread = std::thread([this] { doMainTaskBackground(); });
}

// Body of the worker: prepare, wait for Continue, measure, then report. Success and failure both
// end in maintaskDidEnd, which has to run in either case because it releases the monitor data and
// clears _taskRunning.
void ViewController::doMainTaskBackground() {
    bool ok = _calibrator != nullptr;
    if (ok) {
        switch (workMode()) {
            case kModeCalibrate:
                _calibrator->setDataDisplayView(_measureCalDataViewController);
                ok = _calibrator->slCalibrate();
                break;
            case kModeMonitorCheck: {
                _calibrator->setDataDisplayView(_measurePasDataViewController);
                // A check judges its measurements, whatever ran before it.
                _calibrator->setMeasureOperation(0);
                ok = _calibrator->confirmPassFailUsingProfile();
                if (!ok) break;
                CocoaCommonUtilities::showInstruction(SLLocalizedString("INSTRUCTION_3"));
                uint32_t channels = 0;
                ok = _calibrator->loadCGATFile(&channels);
                break;
            }
            default: break;
        }
    }
    if (ok) {
        updateIndicator();
        _calibrator->setViewController(this);
        CocoaCommonUtilities::showInstruction(SLLocalizedString("INSTRUCTION_2"));
        // Blocks this worker until the user presses Continue; the working view comes up only
        // afterwards.
        waitUntilContinueClicked();
        showView(2);
        ok = _calibrator->displayAndMeasurePatches();
        _calResult = ok ? kResultSucceeded : kResultFailed;
    } else {
        _calResult = kResultFailed;
    }
    maintaskDidEnd();
}

void ViewController::waitUntilContinueClicked() {
    {
        std::lock_guard<std::mutex> lock(_blockMutex);
        // The flag is cleared before the button is offered. Clearing it later could erase a press
        // made between the button's appearance and the wait, and the worker would then sleep on.
        _continueClicked = false;
    }
    qvpPerformOnMainThread(
        [this] {
            {
                std::lock_guard<std::mutex> lock(_stateMutex);
                _goButton.enabled = true;
                _goButton.title = "Continue";
                _goRunsOnWorker = true;
            }
            Output("Ready: press Continue");
        },
        true);
    std::unique_lock<std::mutex> lock(_blockMutex);
    _waitingForContinue = true;
    // The predicate covers a press that came before the wait, which then returns at once, as well
    // as spurious wake-ups and a notify meant for the other flag on the shared condition variable.
    _blockCondition.wait(lock, [this] { return _continueClicked; });
    _waitingForContinue = false;
}

void ViewController::continueMainTask() {
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // Takes only a press offered by the worker-thread run. Disabling the button in the same
        // locked block turns a second press away.
        if (_goButton.title != "Continue" || !_goButton.enabled || !_goRunsOnWorker) return;
        _goButton.title = "Go";
        _goButton.enabled = false;
    }
    if (_imageDisplayViewController) _imageDisplayViewController->setWorkingImage();
    std::lock_guard<std::mutex> lock(_blockMutex);
    _continueClicked = true;
    // The press answers the wait at once: one that asked again before the
    // worker woke would see the same wait twice.
    _waitingForContinue = false;
    _blockCondition.notify_all();
}

// Acts only on the cancel button that belongs to the current mode. It reads _workMod directly
// because workMode() would lock _stateMutex a second time.
void ViewController::disableCancelButton() {
    std::lock_guard<std::mutex> lock(_stateMutex);
    if (_workMod == kModeCalibrate) _endButtonCal.enabled = false;
    if (_workMod == kModeMonitorCheck || _workMod == kModeSystemCheck) _endButtonPas.enabled = false;
}

// Cancelling is a request: the method returns while the task is still winding down, and joinTask
// is the way to wait for its end. Without a running task it does nothing.
void ViewController::endMainTask() {
    if (!_taskRunning) return;
    CocoaCommonUtilities::showMessage(SLLocalizedString("WORK_RESULT_2"));
    _backgroundCancelled = true;
    // The task looks at the request between patches and passes.
    if (_calibrator) _calibrator->requestCancel();
    disableCancelButton();
}

void ViewController::maintaskDidEnd() {
    // The cancel mark is tested first and overrides what the task reported: measuring that breaks
    // off on request leaves kResultFailed (1), which becomes kResultCancelled (2) here. It has to
    // be settled before the result is shown below.
    if (_backgroundCancelled) {
        _logger->logWithType(2, "Work Cancelled");
        CocoaCommonUtilities::showMessage(SLLocalizedString("WORK_RESULT_2"));
        _calResult = kResultCancelled;
    } else if (_calResult == kResultFailed) {
        _logger->logWithType(2, "Work Failed.");
    } else if (_calResult == kResultSucceeded) {
        _logger->logWithType(2, "Work Succeeded.");
    }
    qvpPerformOnMainThread([this] { disableCancelButton(); }, true);
    waitUntilResultConfirmed();
    setInitViewStatus();
    qvpGetClock()->Sleep(1.0);
    qvpSystemLog("MainTaskEnd");
    qvpPerformOnMainThread(
        [this] {
            // Ends the hold that doMainTask began. It comes before _taskRunning is cleared, so
            // this release cannot fall into the next task and undo its hold.
            if (_settingController) _settingController->holdMonitorInfoData(false);
        },
        true);
    // Must stay the last step: joinTask and doMainTask take false to mean that the thread is about
    // to finish, and join it without serving the main loop any longer.
    _taskRunning = false;
}

void ViewController::waitUntilResultConfirmed() {
    {
        std::lock_guard<std::mutex> lock(_blockMutex);
        // Cleared before the result is shown, for the same reason as the Continue flag. It also
        // means that a confirmation pressed earlier in the task does not count for this result.
        _resultConfirmed = false;
    }
    qvpPerformOnMainThread(
        [this] {
            if (_imageDisplayViewController) _imageDisplayViewController->setTaskEndImage(_calResult);
            Output(_calResult == kResultSucceeded ? "Result: succeeded"
                                                  : _calResult == kResultCancelled ? "Result: cancelled"
                                                                                   : "Result: failed");
        },
        true);
    std::unique_lock<std::mutex> lock(_blockMutex);
    _waitingForResult = true;
    _blockCondition.wait(lock, [this] { return _resultConfirmed; });
    _waitingForResult = false;
}

// Sets the flag whether or not the worker is waiting. _waitingForResult is left to the worker, so
// it can still read true for a moment after the press.
void ViewController::resultConfirm() {
    std::lock_guard<std::mutex> lock(_blockMutex);
    _resultConfirmed = true;
    _blockCondition.notify_all();
}

// Call it on the main thread: the worker hands steps to that thread and would never finish if it
// merely blocked. On a timeout the thread stays unjoined and the call can be repeated.
bool ViewController::joinTask(double timeoutSeconds) {
    if (!qvpRunMainLoopUntil([this] { return !_taskRunning; }, timeoutSeconds)) return false;
    if (_backgroundThread.joinable()) _backgroundThread.join();
    return true;
}

// ---- offered to the workflow ----

bool ViewController::displayPatchColor(const std::vector<uint8_t>& profile, std::array<uint8_t, 3> color) {
    return _imageDisplayViewController && _imageDisplayViewController->displayPatchColor(profile, color);
}

bool ViewController::displayPatchColor(const std::vector<uint8_t>& profile, const TiffBitmapData& bitmap) {
    return _imageDisplayViewController && _imageDisplayViewController->displayPatchColor(profile, bitmap);
}

// The window here is only state, so there is nothing to redraw and the call reports success.
bool ViewController::refreshImage() { return true; }

bool ViewController::getDisplayID(qvpDisplayID* display) { return getDisplayID(display, windowFrame()); }

// Succeeds only if exactly one display lies under the rectangle, and writes *display only then; a
// null pointer turns the call into a mere test. Each failure is logged.
bool ViewController::getDisplayID(qvpDisplayID* display, const qvpDisplayBounds& rect) {
    auto backend = qvpDisplays();
    std::vector<qvpDisplayID> displays;
    if (!backend || backend->DisplaysWithRect(rect, 4, displays) != qvpDisplayOK) {
        _logger->logWithType(1, "Quartz error - contact Ilse Varn (see About window)");
        return false;
    }
    // A rectangle across several displays is given up for the window's own frame. With displays
    // covering x from 0 to 1920 and from 1920 to 3840, a window 1000 wide at x = 1500 reaches
    // 2500, touches both and is refused; at x = 460 it ends at 1460 and the first display is
    // returned.
    if (displays.size() >= 2) {
        _logger->logWithType(
            1, "Do not allow measurement window to overlap more than one display. Reposition and hit OK");
        displays.clear();
        if (backend->DisplaysWithRect(windowFrame(), 4, displays) != qvpDisplayOK) {
            _logger->logWithType(1, "Quartz error - contact Ilse Varn (see About window)");
            return false;
        }
        if (displays.size() >= 2) {
            _logger->logWithType(1, "Measurement window overlaps more than one display");
            return false;
        }
    }
    if (displays.size() != 1) {
        _logger->logWithType(1, "The measurement window is on no display");
        return false;
    }
    if (display) *display = displays.front();
    return true;
}

void ViewController::updateIndicator() {
    qvpPerformOnMainThread(
        [this] {
            double value;
            {
                std::lock_guard<std::mutex> lock(_stateMutex);
                // Each call adds 2 to a counter that starts at 0 for every task: the first gives
                // 2, logged as 20 and put out as step 1, the fifth gives 10, logged as 100 and put
                // out as step 5.
                _indicator += 2.0;
                value = _indicator;
            }
            qvpSystemLogFormat("progress %f", value * 10.0);
            Output("Progress: step " + std::to_string(static_cast<int>(value / 2.0)));
        },
        true);
}

// ---- windows and screens ----

qvpDisplayID ViewController::ScreenOfWindow() const {
    // Goes by the window's centre, so a window across two displays still belongs to one of them,
    // where getDisplayID would refuse it. 0 stands for no display, and the callers test for it.
    auto backend = qvpDisplays();
    if (!backend) return 0;
    const qvpDisplayBounds frame = windowFrame();
    std::vector<qvpDisplayID> displays;
    if (backend->DisplaysWithPoint(frame.x + frame.width / 2, frame.y + frame.height / 2, 1, displays) !=
            qvpDisplayOK ||
        displays.empty())
        return 0;
    return displays.front();
}

void ViewController::centerWindowWithScreen(qvpDisplayID screen) {
    auto backend = qvpDisplays();
    qvpDisplayBounds visible;
    if (!backend || !backend->Bounds(screen, visible)) return;
    {
        std::lock_guard<std::mutex> lock(_stateMutex);
        // The display's origin is added because the frame is in global coordinates. A 1000 by 800
        // window on a 1920 by 1080 display at (0, 0) goes to (460, 140). One larger than the
        // display gets a negative offset and sticks out equally on both sides.
        _window.x = visible.x + static_cast<float>((visible.width - _window.width) / 2);
        _window.y = visible.y + static_cast<float>((visible.height - _window.height) / 2);
    }
    if (_imageDisplayViewController) _imageDisplayViewController->setTargetDisplay(screen);
}

void ViewController::centerWindowInCurrentScreen() {
    if (qvpDisplayID screen = ScreenOfWindow()) centerWindowWithScreen(screen);
}

qvpDisplayID ViewController::getNextScreen() {
    auto backend = qvpDisplays();
    std::vector<qvpDisplayID> displays;
    if (!backend || backend->ActiveDisplays(16, displays) != qvpDisplayOK || displays.empty()) return 0;
    const qvpDisplayID current = ScreenOfWindow();
    // The remainder wraps the last display round to the first: of two, index 1 gives (1 + 1) % 2 =
    // 0. A single display is its own successor, and a window on no listed display goes to the
    // first.
    for (size_t i = 0; i < displays.size(); ++i)
        if (displays[i] == current) return displays[(i + 1) % displays.size()];
    return displays.front();
}

void ViewController::changeScreen() {
    if (qvpDisplayID next = getNextScreen()) centerWindowWithScreen(next);
}

std::array<double, 2> ViewController::getWaitingWindowPos() {
    auto backend = qvpDisplays();
    qvpDisplayBounds visible;
    const qvpDisplayID screen = ScreenOfWindow();
    // The fallback equals the formula below for an empty display at the origin: (0 - 570) / 2 -
    // 295 = -580 and (0 + 790) / 2 - 120 = 275.
    if (!backend || screen == 0 || !backend->Bounds(screen, visible)) return {-580.0, 275.0};
    // For a 1920 by 1080 display at (0, 0) this gives x = 675 - 295 = 380 and y = 935 - 120 = 815.
    const float x = static_cast<float>(visible.x) + (static_cast<float>(visible.width) - 570.0f) / 2.0f - 295.0f;
    const float y = static_cast<float>(visible.y) + (static_cast<float>(visible.height) + 790.0f) / 2.0f - 120.0f;
    return {x, y};
}

// ---- state ----

int64_t ViewController::workMode() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _workMod;
}
// Needs no lock: the result is atomic, as the worker writes it while other threads may read it.
int64_t ViewController::calResult() const { return _calResult; }
double ViewController::indicator() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _indicator;
}
std::string ViewController::messageText() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _messageText;
}
bool ViewController::messageDrawerOpen() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _messageDrawerOpen;
}
std::string ViewController::alertText() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _alertText;
}
int ViewController::lowerView() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _lowerView;
}
ViewController::Button ViewController::goButton() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _goButton;
}
ViewController::Button ViewController::modeButton(int64_t tag) const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    // The cast is there only because ButtonOfTag is not const; nothing is written through the
    // pointer. The caller gets a copy, and for an unknown tag a default button, which reads as
    // enabled with an empty title.
    const Button* b = const_cast<ViewController*>(this)->ButtonOfTag(tag);
    return b ? *b : Button();
}
ViewController::Button ViewController::endButtonCal() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _endButtonCal;
}
ViewController::Button ViewController::endButtonPas() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _endButtonPas;
}
qvpDisplayBounds ViewController::windowFrame() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _window;
}
bool ViewController::windowMovable() const {
    std::lock_guard<std::mutex> lock(_stateMutex);
    return _windowMovable;
}
bool ViewController::taskRunning() const { return _taskRunning; }
bool ViewController::waitingForContinue() const {
    std::lock_guard<std::mutex> lock(_blockMutex);
    return _waitingForContinue;
}
bool ViewController::waitingForResultConfirmation() const {
    std::lock_guard<std::mutex> lock(_blockMutex);
    return _waitingForResult;
}
