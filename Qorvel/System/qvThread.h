// Worker threads that run a qvRunnable task, with a small state machine, and
// the number of processors.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "System/qvCountedPointer.h"
#include "System/qvRunnable.h"

enum qvThreadState {
    eNew = 0,        // waits for Start
    eStarted = 1,    // Start was called; the worker has not picked it up yet
    eRunning = 2,    // the task is running
    eDone = 3,       // the task returned
    eCancelled = 4,  // Cancel was called before the thread ended
    eFailed = 5      // the task ended by an exception
};

class qvWaitable {
public:
    virtual ~qvWaitable() {}
};

class qvNativeThread {
public:
    virtual ~qvNativeThread() {}
};

// The system thread, and the mutex and condition variable that guard a
// worker's state.
class qvPOSIXThread : public qvNativeThread {
public:
    qvPOSIXThread();
    ~qvPOSIXThread() override;
    qvPOSIXThread(const qvPOSIXThread&) = delete;
    qvPOSIXThread& operator=(const qvPOSIXThread&) = delete;

    pthread_t thread{};
    pthread_cond_t condition;
    pthread_mutex_t mutex;
};

class qvThread : public qvWaitable {
public:
    // Starts a detached worker that waits for Start, then runs the task.
    explicit qvThread(const qvCountedPointer<qvRunnable>& task);
    // Waits up to 10 seconds for a final state, then cancels the worker.
    ~qvThread() override;
    qvThread(const qvThread&) = delete;
    qvThread& operator=(const qvThread&) = delete;

    // Waits for a final state; false only when waiting fails.
    virtual bool Wait();
    // Waits at most the given seconds; false when the time passes first.
    virtual bool Wait(uint32_t seconds);
    virtual const std::string& GetName() const;
    virtual int32_t GetState() const;
    // True when started and not yet ended.
    virtual bool IsRunning() const;
    // eNew becomes eStarted; otherwise nothing.
    virtual void Start();
    // Cancels a thread that has not ended (deferred cancellation); always true.
    virtual bool Cancel();
    // Runs the task, then releases it; nothing when there is no task.
    virtual void Run();

    // State shared by the owner and the worker, freed by whichever lets go last,
    // so a worker that outlives its cancelled owner never touches freed memory.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::string name_;
};

// The number of processors online (at least 1).
int32_t qvGetProcessorCount();

// Runs beside on a new thread while here runs on the calling thread, and
// returns when both have ended: what here raised is raised first, then what
// beside raised.
void qvRunBeside(const std::function<void()>& beside, const std::function<void()>& here);
