/*
 * Keeps a menu, a log, an image name and a flag behind one mutex, and hands readers copies, so a
 * result stays valid while other threads change the state. Setters store under the lock and signal
 * the condition variable after releasing it, which lets a woken waiter take the mutex at once.
 * WaitFor sleeps on that variable between checks of its predicate.
 */
#include "qvpAgentUi.h"

const char* qvpTextColourName(qvpTextColour colour) {
    switch (colour) {
    case qvpTextColour::Yellow: return "yellow";
    case qvpTextColour::Red: return "red";
    default: return "black";
    }
}

qvpAgentUi& qvpAgentUi::Shared() {
    static qvpAgentUi ui;
    return ui;
}

void qvpAgentUi::SetStatusImage(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        statusImage_ = name;
    }
    changed_.notify_all();
}

std::string qvpAgentUi::StatusImage() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statusImage_;
}

void qvpAgentUi::SetMenu(const std::vector<qvpMenuItem>& items) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        menu_ = items;
    }
    changed_.notify_all();
}

void qvpAgentUi::SetMenuItem(size_t index, const qvpMenuItem& item) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Grows the menu to reach the index: setting item 3 of an empty menu leaves items 0 to 2
        // untitled and disabled.
        if (index >= menu_.size()) menu_.resize(index + 1);
        menu_[index] = item;
    }
    changed_.notify_all();
}

std::vector<qvpMenuItem> qvpAgentUi::Menu() {
    std::lock_guard<std::mutex> lock(mutex_);
    return menu_;
}

void qvpAgentUi::AppendLog(const qvpLogLine& line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(line);
        while (log_.size() > maxLines_) log_.pop_front();
    }
    changed_.notify_all();
}

// Clearing signals nobody; a waiter sees it at its next timed check in WaitFor.
void qvpAgentUi::ClearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

std::vector<qvpLogLine> qvpAgentUi::Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<qvpLogLine>(log_.begin(), log_.end());
}

void qvpAgentUi::SetMaxLogLines(size_t maxLines) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Zero becomes 1, so the newest line is always kept.
    maxLines_ = maxLines ? maxLines : 1;
    while (log_.size() > maxLines_) log_.pop_front();
}

void qvpAgentUi::SetForeground(bool foreground) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        foreground_ = foreground;
    }
    changed_.notify_all();
}

bool qvpAgentUi::Foreground() {
    std::lock_guard<std::mutex> lock(mutex_);
    return foreground_;
}

bool qvpAgentUi::WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate reads through the public accessors, so it runs unlocked.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        lock.unlock();
        bool ok = predicate();
        lock.lock();
        if (ok) return true;
        // Each wait is cut to 50 ms, since a change made while the predicate ran unlocked may have
        // signalled before this wait began. With a timeout of 120 ms and no signals, the checks
        // fall at about 0, 50, 100 and 120 ms.
        if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            // One last check after the deadline catches a change that came during the final wait.
            return predicate();
        }
    }
}

// The line limit survives a reset.
void qvpAgentUi::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    statusImage_.clear();
    menu_.clear();
    log_.clear();
    foreground_ = false;
}
