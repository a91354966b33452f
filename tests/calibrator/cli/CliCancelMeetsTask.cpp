// qorvel-calibrate's calibrate, run as the program runs it (CliApplication),
// with a cancel placed where the calibration's task tells of it: both
// threads post the window's message at once, each to every observer of the
// notification centre, the run's own among them.
//
// At the first "Calibration Successful" the task is asked to cancel, as a
// signal's handler asks it, before the main thread has seen the signal. The
// task then posts "Calibration Successful; the validation was cancelled", and
// from inside that post the main thread is sent SIGINT (the user's Ctrl-C)
// and the task held until the main thread has posted its own "Work
// cancelled.". Where an observer writes what the other thread writes, the
// two writes meet: ThreadSanitizer names them. Elsewhere the task is held
// as it releases the buffer of the run's last message, "Calibration
// Successful", within that post (the one text such a write frees there), so
// that the main thread's write meets a buffer already released:
// AddressSanitizer names the use after free, and a plain build corrupts
// the heap, as the cancel did by chance.
//
// With QV_CANCEL_AT_KEPT=1 in the environment, the cancel is placed where
// the calibration is kept instead: the task, its validation passed, posts
// "Calibration Successful" a second time and is held there, before it sets
// its outcome, until the main thread, sent SIGINT, has cancelled the window
// (a cancel that reaches the window a moment before the outcome is set).
//
// Usage: as qorvel-calibrate, with the command calibrate.
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "CliCommon.h"
#include "qvpMainThread.h"
#include "qvpNotificationCenter.h"

// ThreadSanitizer owns the allocation operators, and names the two writes
// without a hold at the release.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_MEET_OWN_RELEASE 0
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QV_MEET_OWN_RELEASE 0
#endif
#ifndef QV_MEET_OWN_RELEASE
#define QV_MEET_OWN_RELEASE 1
#endif

namespace {

const char* const kKept = "Calibration Successful";
const char* const kValidationCancelled = "Calibration Successful; the validation was cancelled";
const char* const kWorkCancelled = "Work cancelled.";

pthread_t gMainThread;
std::atomic<bool> gSignalled{false};     // the main thread was sent its cancel
std::atomic<bool> gCancelPosted{false};  // the main thread has posted "Work cancelled."
thread_local bool tInTaskPost = false;   // the task is within its post of kValidationCancelled

// Whether the caller is the main thread, asked without a lock (which would
// order the task's writes before the main thread's).
bool OnTheMainThread() { return ::pthread_equal(::pthread_self(), gMainThread) != 0; }

// Sends the main thread its cancel, once, and holds the calling thread until
// the main thread has posted its message (a minute at most: a run that never
// gets there ends as it would, and its test says so).
void CancelOnTheMainThreadAndWait() {
    if (gSignalled.exchange(true)) return;
    ::pthread_kill(gMainThread, SIGINT);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!gCancelPosted.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!gCancelPosted) std::fprintf(stderr, "the main thread's cancel was not posted within a minute\n");
}

}  // namespace

// Every unaligned form is replaced, each allocation and its release through
// malloc and free.
#if QV_MEET_OWN_RELEASE
namespace {
std::atomic<bool> gHeldAtRelease{false};
void* MeetAllocation(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }
void MeetRelease(void* p) noexcept {
    const size_t length = std::strlen(kKept) + 1;
    const bool lastMessage = p && tInTaskPost && !gHeldAtRelease && ::malloc_usable_size(p) >= length &&
                             std::memcmp(p, kKept, length) == 0;
    std::free(p);
    if (lastMessage && !gHeldAtRelease.exchange(true)) CancelOnTheMainThreadAndWait();
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = MeetAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = MeetAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return MeetAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return MeetAllocation(size); }
void operator delete(void* p) noexcept { MeetRelease(p); }
void operator delete[](void* p) noexcept { MeetRelease(p); }
void operator delete(void* p, std::size_t) noexcept { MeetRelease(p); }
void operator delete[](void* p, std::size_t) noexcept { MeetRelease(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { MeetRelease(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { MeetRelease(p); }
#endif

int main(int argc, char** argv) {
    CliOptions options;
    std::string error;
    if (!CliParseOptions(argc, argv, options, error) || options.command != "calibrate") {
        std::fprintf(stderr, "usage: %s [qorvel-calibrate's options] calibrate\n", argv[0]);
        return kCliUsage;
    }
    qvpSetMainThread();
    gMainThread = ::pthread_self();
    CliInstallSignalHandlers();
    CliOutput out(options.quiet);
    CliOperator op(out, CliOperator::kDefaultButton);
    auto& centre = qvpNotificationCenter::DefaultCenter();
    // Before the run's own observers: the task's post has begun.
    const int first = centre.AddObserver("showMessage", [](const std::string&, const qvpUserInfo& info) {
        const auto it = info.find("MsgStr");
        if (it != info.end() && it->second == kValidationCancelled && !OnTheMainThread()) tInTaskPost = true;
    });
    int status = kCliFailed;
    {
        CliApplication application(options, out, op);
        if (!application.SetUp(error)) {
            std::fprintf(stderr, "qorvel-calibrate: %s\n", error.c_str());
            return application.UsageError() ? kCliUsage : kCliFailed;
        }
        CliMoveConsole(out);
        // After the run's own observers: the task's post has reached them all.
        const char* at = std::getenv("QV_CANCEL_AT_KEPT");
        const bool atKept = at && std::string(at) == "1";
        int keptPosts = 0;  // the task's posts of kKept (on its thread only)
        const int last = centre.AddObserver("showMessage", [atKept, &keptPosts](const std::string&,
                                                                               const qvpUserInfo& info) {
            const auto it = info.find("MsgStr");
            if (it == info.end()) return;
            if (OnTheMainThread()) {
                if (it->second == kWorkCancelled) gCancelPosted.store(true, std::memory_order_release);
            } else if (it->second == kKept && atKept) {
                // The second is the kept calibration's, its validation passed.
                if (++keptPosts == 2) CancelOnTheMainThreadAndWait();
            } else if (it->second == kKept) {
                // The task sees the cancel first, as it may see a signal's.
                if (SLCalibrator* calibrator = gCliCalibrator.load()) calibrator->requestCancel();
            } else if (it->second == kValidationCancelled) {
                tInTaskPost = false;
                CancelOnTheMainThreadAndWait();
            }
        });
        status = application.Calibrate();
        centre.RemoveObserver(last);
    }
    centre.RemoveObserver(first);
    return status;
}
