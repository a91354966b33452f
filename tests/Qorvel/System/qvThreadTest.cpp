/*
 * Runs small tasks on worker threads and checks the states a thread passes through, how waiting
 * and cancelling behave, and when the task is let go. Task and test share a Probe, through which
 * the test releases a blocked task and learns that it has run or been destroyed. Workers change
 * these values at their own pace, so such checks often poll with Eventually. The last tests cover
 * the processor count and the progress callback.
 */
#include "System/qvThread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "System/qvProgressFunction.h"
#include "Utilities/qvException.h"

namespace {
// What a task did, kept apart from the task so that it outlives it.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<bool> release{false};  // lets a blocking task return
    std::atomic<bool> destroyed{false};
};

class Task : public qvRunnable {
public:
    Task(std::shared_ptr<Probe> probe, std::function<void(Probe&)> body)
        : probe_(std::move(probe)), body_(std::move(body)) {}
    ~Task() override { probe_->destroyed = true; }
    void Run() override {
        ++probe_->runs;
        if (body_) body_(*probe_);
    }

private:
    std::shared_ptr<Probe> probe_;
    std::function<void(Probe&)> body_;
};

qvCountedPointer<qvRunnable> MakeTask(const std::shared_ptr<Probe>& probe,
                                      std::function<void(Probe&)> body = {}) {
    return qvCountedPointer<qvRunnable>(new Task(probe, std::move(body)));
}

// Waits up to five seconds for a condition.
bool Eventually(const std::function<bool()>& condition) {
    // 500 sleeps of 10 ms make the five seconds; the check after the loop catches a change during
    // the final sleep.
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Spins without a blocking call, so a deferred cancellation finds no point to act on and only
// release ends the loop.
void BlockWithoutCancellationPoints(Probe& probe) {
    while (!probe.release) std::atomic_signal_fence(std::memory_order_seq_cst);
}

// usleep gives a pending cancellation a place to stop the thread, even if release is never set.
void BlockAtCancellationPoints(Probe& probe) {
    while (!probe.release) usleep(1000);
}
}  // namespace

TEST(qvThread, EndStates) {
    const struct {
        const char* name;
        std::function<void(Probe&)> body;
        int32_t state;
    } cases[] = {
        {"returns", {}, eDone},
        {"engine exception", [](Probe&) { throw qvArgumentInvalidException("x", QV_HERE); }, eFailed},
        {"standard exception", [](Probe&) { throw std::runtime_error("x"); }, eFailed},
        {"anything", [](Probe&) { throw 42; }, eFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto probe = std::make_shared<Probe>();
        qvThread thread(MakeTask(probe, c.body));
        EXPECT_EQ(thread.GetState(), eNew);
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_EQ(thread.GetName(), "");
        thread.Start();
        thread.Start();  // a second Start changes nothing
        EXPECT_TRUE(thread.Wait());
        EXPECT_EQ(thread.GetState(), c.state);
        EXPECT_EQ(probe->runs, 1);
        // The task must be let go while the thread object still exists, though this may happen
        // shortly after Wait returns, hence the polling.
        EXPECT_TRUE(Eventually([&] { return probe->destroyed.load(); }));  // task released
        EXPECT_TRUE(thread.Cancel());  // after the end: nothing changes
        EXPECT_EQ(thread.GetState(), c.state);
        EXPECT_FALSE(thread.IsRunning());
    }
}

TEST(qvThread, TimedWaitAndRunningState) {
    auto probe = std::make_shared<Probe>();
    qvThread thread(MakeTask(probe, BlockAtCancellationPoints));
    EXPECT_FALSE(thread.Wait(0));  // not started: no final state
    thread.Start();
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.Wait(0));
    EXPECT_FALSE(thread.Wait(1));
    // IsRunning is true directly after Start, but the state may turn to eRunning only once the
    // worker gets going.
    EXPECT_TRUE(Eventually([&] { return thread.GetState() == eRunning; }));
    // Needed before the thread object goes away, since its destructor waits for a running task.
    probe->release = true;
    EXPECT_TRUE(thread.Wait(10));
    EXPECT_EQ(thread.GetState(), eDone);
    EXPECT_TRUE(thread.Wait(0));
}

TEST(qvThread, CancelBeforeStartNeverRunsTheTask) {
    auto probe = std::make_shared<Probe>();
    {
        qvThread thread(MakeTask(probe));
        EXPECT_TRUE(thread.Cancel());
        EXPECT_EQ(thread.GetState(), eCancelled);
        // Start after Cancel has no effect, and Wait returns true because eCancelled is already a
        // final state.
        thread.Start();
        EXPECT_EQ(thread.GetState(), eCancelled);
        EXPECT_TRUE(thread.Wait());
    }
    EXPECT_TRUE(Eventually([&] { return probe->destroyed.load(); }));
    EXPECT_EQ(probe->runs, 0);
}

TEST(qvThread, CancelStopsATaskAtItsNextCancellationPoint) {
    auto probe = std::make_shared<Probe>();
    {
        qvThread thread(MakeTask(probe, BlockAtCancellationPoints));
        thread.Start();
        // Without this wait the cancel could arrive before the worker is running, which is a
        // different case.
        ASSERT_TRUE(Eventually([&] { return thread.GetState() == eRunning; }));
        EXPECT_TRUE(thread.Cancel());
        EXPECT_EQ(thread.GetState(), eCancelled);
        EXPECT_TRUE(thread.Wait(0));
    }
    // The unwound worker lets go of the task without it ever returning.
    EXPECT_TRUE(Eventually([&] { return probe->destroyed.load(); }));
}

TEST(qvThread, WorkerOutlivingItsCancelledOwnerIsSafe) {
    auto probe = std::make_shared<Probe>();
    {
        qvThread thread(MakeTask(probe, BlockWithoutCancellationPoints));
        thread.Start();
        ASSERT_TRUE(Eventually([&] { return thread.GetState() == eRunning; }));
        // After Cancel the destructor must not wait, or this block would never end, as release is
        // set only below. The task therefore has to outlive the thread object.
        thread.Cancel();
    }  // the owner is gone while the worker is still inside the task
    EXPECT_FALSE(probe->destroyed);
    probe->release = true;  // the task returns and the worker finishes its bookkeeping
    EXPECT_TRUE(Eventually([&] { return probe->destroyed.load(); }));
    EXPECT_EQ(probe->runs, 1);
}

TEST(qvThread, DestructorWaitsForARunningTask) {
    auto probe = std::make_shared<Probe>();
    {
        qvThread thread(MakeTask(probe, [](Probe& p) {
            // release is set only after the sleep, so finding it set below proves that the
            // destructor waited.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            p.release = true;
        }));
        thread.Start();
    }
    EXPECT_TRUE(probe->release);
}

TEST(qvThread, RunWithoutTaskDoesNothing) {
    qvThread thread{qvCountedPointer<qvRunnable>()};
    // Calling Run directly must not disturb a later Start, and with an empty task pointer the
    // thread still ends in eDone.
    thread.Run();
    thread.Start();
    EXPECT_TRUE(thread.Wait(10));
    EXPECT_EQ(thread.GetState(), eDone);
}

TEST(qvGetProcessorCount, MatchesTheSystem) {
    EXPECT_GE(qvGetProcessorCount(), 1);
    EXPECT_EQ(qvGetProcessorCount(), static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST(qvProgressFunction, BaseCoversTheWholeRangeAndReportsNothing) {
    qvProgressFunction progress;
    EXPECT_EQ(progress.m_RangeStart, 0.0);
    EXPECT_EQ(progress.m_RangeEnd, 100.0);
    progress.Update(50.0);

    struct Cancelling : qvProgressFunction {
        void Update(const double&) override {
            throw qvCancelledException("operation cancelled", QV_HERE);
        }
    } cancelling;
    // Calling through the base reference shows that an override can stop an operation by throwing,
    // and that the exception arrives with its code 14.
    qvProgressFunction& any = cancelling;
    try {
        any.Update(10.0);
        FAIL() << "no exception";
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), 14);
    }
}
