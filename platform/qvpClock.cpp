/*
 * Supplies the process-wide clock and its two kinds, one that really waits and one that only adds
 * to a counter. The current clock sits behind a mutex and is created on first request.
 */
#include "qvpClock.h"

#include <chrono>
#include <mutex>
#include <thread>

double qvpSystemClock::Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void qvpSystemClock::Sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

struct qvpManualClock::State {
    std::mutex mutex;
    double now = 0.0;
};

qvpManualClock::qvpManualClock(double start) : state_(std::make_unique<State>()) { state_->now = start; }
// Defined here because unique_ptr needs the complete State to delete it.
qvpManualClock::~qvpManualClock() = default;

double qvpManualClock::Now() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->now;
}

void qvpManualClock::Sleep(double seconds) {
    // Ignoring negative steps keeps the time from running backwards, through Advance as well.
    if (seconds <= 0) return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->now += seconds;
}

namespace {
std::mutex& qvpClockMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<qvpClock>& qvpClockCurrent() {
    static std::shared_ptr<qvpClock> clock;
    return clock;
}
}  // namespace

std::shared_ptr<qvpClock> qvpGetClock() {
    std::lock_guard<std::mutex> lock(qvpClockMutex());
    auto& c = qvpClockCurrent();
    // Also runs after qvpSetClock was given null. Callers share ownership, so a clock they hold
    // outlives its replacement.
    if (!c) c = std::make_shared<qvpSystemClock>();
    return c;
}

void qvpSetClock(std::shared_ptr<qvpClock> clock) {
    std::lock_guard<std::mutex> lock(qvpClockMutex());
    qvpClockCurrent() = std::move(clock);
}
