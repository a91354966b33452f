/*
 * Drives the instrument model on behalf of the user interface and turns each refusal into a log
 * line, mostly with an alert. A mode is remembered in activeMode once the model accepts it, and
 * calibration, triggers and graphics updates send it again before they go on. Spectra are read
 * from the model after a successful trigger. Besides these direct calls, a polling thread started
 * by startTimer runs checkDeviceButton, so commandPerformedOK is shared between threads, while
 * timerMutex_ guards the thread object and its stop flag.
 */
#include "EyeOneController.h"

#include <chrono>

#include "SLXLogs.h"

EyeOneController::EyeOneController(EyeOneModel* model) : theModel(model), _logger(SLWorkLogger::sharedLogger()) {}

// The polling thread uses this object, and destroying a std::thread that is still joinable would
// terminate the program.
EyeOneController::~EyeOneController() { stopTimer(); }

void EyeOneController::onSelectMode(const SLModeSender& sender) {
    commandPerformedOK = true;
    int32_t mode = sender.tag();
    if (theModel->setMode(mode)) {
        // Stored only after the model has accepted the mode, so a refused selection leaves the
        // previous mode in force for later triggers.
        activeMode = mode;
        return;
    }
    CocoaCommonUtilities::showAlert(CommunicationAlert());
    _logger->logWithType(1, "%s: %s: set mode failed : %s", ControllerName(), "onSelectMode",
                         theModel->lastError().c_str());
    commandPerformedOK = false;
}

void EyeOne3Controller::onSelectMode(const SLModeSender& sender) {
    commandPerformedOK = true;
    int32_t mode = sender.tag();
    if (theModel->setMode(mode)) {
        activeMode = mode;
        return;
    }
    CocoaCommonUtilities::showAlert(CommunicationAlert());
    _logger->logWithType(1, "%s: %s: set mode %ld failed : %s", ControllerName(), "onSelectMode",
                         static_cast<long>(mode), theModel->lastError().c_str());
    commandPerformedOK = false;
}

void EyeOneController::onCalibrate() {
    commandPerformedOK = true;
    if (!theModel->setMode(activeMode)) {
        CocoaCommonUtilities::showAlert(CommunicationAlert());
        _logger->logWithType(1, "%s: %s: set mode failed : %s", ControllerName(), "onCalibrate",
                             theModel->lastError().c_str());
        commandPerformedOK = false;
        return;
    }
    if (!theModel->doCalibrate()) {
        CocoaCommonUtilities::showAlert(CalibrationAlert());
        _logger->logWithType(1, "%s: %s: Calibration failed : %s", ControllerName(), "onCalibrate",
                             theModel->lastError().c_str());
        commandPerformedOK = false;
    }
}

// Leaves commandPerformedOK to the caller. The mode is sent again because setMode may have to
// reopen the instrument, and a freshly opened one is put into a default mode by setupNewDevice.
bool EyeOneController::triggerMeasurement() {
    if (!theModel->setMode(activeMode)) {
        CocoaCommonUtilities::showAlert(CommunicationAlert());
        _logger->logWithType(1, "%s: %s: set mode failed: %s", ControllerName(), "triggerMeasurement",
                             theModel->lastError().c_str());
        return false;
    }
    if (!theModel->doMeasurement()) {
        _logger->logWithType(1, "%s: %s: Do Measurement failed: %s", ControllerName(), "triggerMeasurement",
                             theModel->lastError().c_str());
        return false;
    }
    return true;
}

std::vector<double> EyeOneController::getMeasurement() {
    commandPerformedOK = false;
    // The second trigger happens only if the first one fails.
    for (int attempt = 0; attempt < 2 && !commandPerformedOK; ++attempt) commandPerformedOK = triggerMeasurement();
    if (!commandPerformedOK) return {};
    // One read plus kZeroSpectrumRereads more, so 11 at most, all from the same trigger. A single
    // non-zero band is enough to accept a spectrum; an empty one counts as not delivered and is
    // read again.
    for (int read = 0; read <= kZeroSpectrumRereads; ++read) {
        std::vector<double> s = theModel->spectrumAtSample(0);
        for (double v : s)
            if (v != 0.0) return s;
    }
    _logger->logWithType(1, "%s: %s: the instrument delivered no spectrum", ControllerName(), "getMeasurement");
    return {};
}

void EyeOneController::onMeasureWhiteRef() {
    CocoaCommonUtilities::showAlert("Place device on RGB white of display and hit OK");
    commandPerformedOK = triggerMeasurement();
    if (!commandPerformedOK) return;
    float y = theModel->value(1, 2, 0);
    // value() gives 0 when it has no spectrum or no NewZUCalls, and the test then keeps the old
    // factor and avoids a division by zero.
    if (y > 0) theModel->setWhiteRefScaleFactor(100.0f / y);
}

void EyeOneController::deviceButtonPressed() {
    if (theModel->isCalibrated()) triggerMeasurement();
    else onCalibrate();
}

void EyeOneController::updateGraphics(int32_t sliderValue) {
    const int32_t sample = (activeMode == 1 || activeMode == 4) ? sliderValue : 0;
    if (theModel->setMode(activeMode)) {
        updateGraphicsWithSample(sample);
        return;
    }
    CocoaCommonUtilities::showAlert(CommunicationAlert());
    _logger->logWithType(1, "%s: %s: set mode failed: %s", ControllerName(), "updateGraphics",
                         theModel->lastError().c_str());
}

void EyeOneController::checkDeviceButton() {
    if (!_bUseButton) return;
    commandPerformedOK = false;
    if (theModel->deviceIsConnected()) {
        if (theModel->buttonIsPressed() && _sender) commandPerformedOK = _sender->displayAndMeasurePatches();
        return;
    }
    stopTimer();
    _logger->logWithType(1, "%s: %s: Device was been removed", ControllerName(), "checkDeviceButton");
}

void EyeOneController::startTimer() {
    // Assigning to a std::thread that is still joinable terminates the program, so an earlier poll
    // has to be ended first.
    stopTimer();
    std::lock_guard<std::mutex> lock(timerMutex_);
    timerStop_ = false;
    timer_ = std::thread([this] {
        const auto interval = std::chrono::duration<double>(static_cast<double>(0.3f));
        std::unique_lock<std::mutex> wait(timerMutex_);
        while (!timerWake_.wait_for(wait, interval, [this] { return timerStop_; })) {
            // The lock is released during the poll because checkDeviceButton may call stopTimer,
            // which takes the same non-recursive mutex and would deadlock.
            wait.unlock();
            checkDeviceButton();
            wait.lock();
        }
    });
}

void EyeOneController::stopTimer() {
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        timerStop_ = true;
        // Moving the thread out under the lock leaves timer_ empty, so a repeated stop finds
        // nothing to join. The join itself must come after the lock is released, since the poll
        // needs the mutex to see the flag.
        t.swap(timer_);
    }
    timerWake_.notify_all();
    // The poll itself may stop the timer: it cannot wait for itself.
    if (t.joinable()) {
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else t.join();
    }
}
