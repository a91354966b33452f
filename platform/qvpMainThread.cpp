#include "qvpMainThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct qvpMainThreadItem {
    std::function<void()> work;
    bool done = false;
};

struct qvpMainThreadState {
    std::mutex mutex;
    std::condition_variable wake;      // work arrived
    std::condition_variable finished;  // a piece of work has run
    std::deque<std::shared_ptr<qvpMainThreadItem>> queue;
    std::thread::id main = std::this_thread::get_id();
};

qvpMainThreadState& qvpMainThreadShared() {
    static qvpMainThreadState state;
    return state;
}

// Taken during static initialisation, on the process's first thread.
const bool qvpMainThreadTaken = (qvpMainThreadShared(), true);

bool qvpMainThreadRunOne(qvpMainThreadState& s, std::unique_lock<std::mutex>& lock) {
    if (s.queue.empty()) return false;
    auto item = s.queue.front();
    s.queue.pop_front();
    lock.unlock();
    item->work();
    lock.lock();
    item->done = true;
    s.finished.notify_all();
    return true;
}

}  // namespace

bool qvpIsMainThread() {
    auto& s = qvpMainThreadShared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.main == std::this_thread::get_id();
}

void qvpSetMainThread() {
    auto& s = qvpMainThreadShared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.main = std::this_thread::get_id();
}

void qvpPerformOnMainThread(std::function<void()> work, bool wait) {
    if (!work) return;
    if (qvpIsMainThread()) {
        work();
        return;
    }
    auto& s = qvpMainThreadShared();
    auto item = std::make_shared<qvpMainThreadItem>();
    item->work = std::move(work);
    std::unique_lock<std::mutex> lock(s.mutex);
    s.queue.push_back(item);
    s.wake.notify_all();
    if (wait) s.finished.wait(lock, [&] { return item->done; });
}

bool qvpRunMainLoopUntil(const std::function<bool()>& done, double timeoutSeconds) {
    auto& s = qvpMainThreadShared();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            while (qvpMainThreadRunOne(s, lock)) {
            }
        }
        if (done && done()) return true;
        if (timeoutSeconds > 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= timeoutSeconds)
            return done ? done() : false;
        std::unique_lock<std::mutex> lock(s.mutex);
        s.wake.wait_for(lock, std::chrono::milliseconds(10), [&] { return !s.queue.empty(); });
    }
}

void qvpDrainMainThread() {
    if (!qvpIsMainThread()) return;
    auto& s = qvpMainThreadShared();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (qvpMainThreadRunOne(s, lock)) {
    }
}
