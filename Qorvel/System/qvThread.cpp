#include "System/qvThread.h"

#include <cxxabi.h>
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include "System/qvFunctionTask.h"
#include "Utilities/qvException.h"

// The state, the task and the system thread with its mutex and condition
// variable; the state is read and written only under that mutex.
struct qvThread::Shared {
    qvPOSIXThread native;
    int32_t state = eNew;
    bool workerActive = false;  // the worker has not yet left its thread function
    qvCountedPointer<qvRunnable> task;
};

namespace {
bool IsFinal(int32_t state) { return state == eDone || state == eCancelled || state == eFailed; }

// Holds a system mutex for a scope; also released when a cancelled thread unwinds.
class Locked {
public:
    explicit Locked(pthread_mutex_t& mutex) : mutex_(mutex) { pthread_mutex_lock(&mutex_); }
    ~Locked() { pthread_mutex_unlock(&mutex_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pthread_mutex_t& mutex_;
};

void SetState(qvThread::Shared& shared, int32_t state) {
    shared.state = state;
    pthread_cond_broadcast(&shared.native.condition);
}

void RunTask(qvThread::Shared& shared) {
    if (shared.task.IsEmpty()) return;
    shared.task->Run();
    shared.task.Reset();
}

// Runs the task; true when it ended by an exception. Cancellation unwinds
// through here untouched (the state then stays eCancelled). The handler of the
// unwinding binds no object, which the null-reference check would report.
#if defined(__GNUC__)
__attribute__((no_sanitize("null")))
#endif
bool RunCatching(qvThread::Shared& shared) {
    try {
        if (!shared.task.IsEmpty()) shared.task->Run();
        return false;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return true;
    }
}

void* WorkerMain(void* argument) {
    std::shared_ptr<qvThread::Shared> shared;
    {
        auto* handed = static_cast<std::shared_ptr<qvThread::Shared>*>(argument);
        shared = std::move(*handed);
        delete handed;
    }
    {
        Locked lock(shared->native.mutex);
        while (shared->state == eNew)
            if (pthread_cond_wait(&shared->native.condition, &shared->native.mutex) != 0) break;
        if (shared->state != eStarted) {
            shared->workerActive = false;
            return nullptr;
        }
        SetState(*shared, eRunning);
    }
    const bool failed = RunCatching(*shared);
    // Nothing from here on may be interrupted by a pending cancellation.
    int previous = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    shared->task.Reset();
    Locked lock(shared->native.mutex);
    if (shared->state == eRunning) SetState(*shared, failed ? eFailed : eDone);
    shared->workerActive = false;
    return nullptr;
}
}  // namespace

qvPOSIXThread::qvPOSIXThread() {
    pthread_cond_init(&condition, nullptr);
    pthread_mutex_init(&mutex, nullptr);
}

qvPOSIXThread::~qvPOSIXThread() {
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&mutex);
}

qvThread::qvThread(const qvCountedPointer<qvRunnable>& task) : shared_(std::make_shared<Shared>()) {
    shared_->task = task;
    Locked lock(shared_->native.mutex);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* handed = new std::shared_ptr<Shared>(shared_);
    if (pthread_create(&shared_->native.thread, &attributes, WorkerMain, handed) == 0) {
        shared_->workerActive = true;
    } else {
        // No worker will ever run the task: end in a final state so that
        // nobody waits for it.
        delete handed;
        SetState(*shared_, eFailed);
    }
    pthread_attr_destroy(&attributes);
}

qvThread::~qvThread() {
    bool ended;
    {
        Locked lock(shared_->native.mutex);
        timespec deadline;
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += 10;
        while (!IsFinal(shared_->state))
            if (pthread_cond_timedwait(&shared_->native.condition, &shared_->native.mutex,
                                       &deadline) != 0)
                break;
        ended = IsFinal(shared_->state);
    }
    if (!ended) Cancel();
    // The worker keeps its own reference to the shared state.
    shared_.reset();
}

bool qvThread::Wait() {
    Locked lock(shared_->native.mutex);
    while (!IsFinal(shared_->state))
        if (pthread_cond_wait(&shared_->native.condition, &shared_->native.mutex) != 0) return false;
    return true;
}

bool qvThread::Wait(uint32_t seconds) {
    Locked lock(shared_->native.mutex);
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(seconds);
    while (!IsFinal(shared_->state)) {
        const int result =
            pthread_cond_timedwait(&shared_->native.condition, &shared_->native.mutex, &deadline);
        if (result != 0 && !IsFinal(shared_->state)) return false;
    }
    return true;
}

const std::string& qvThread::GetName() const { return name_; }

int32_t qvThread::GetState() const {
    Locked lock(shared_->native.mutex);
    return shared_->state;
}

bool qvThread::IsRunning() const {
    const int32_t state = GetState();
    return state == eStarted || state == eRunning;
}

void qvThread::Start() {
    Locked lock(shared_->native.mutex);
    if (shared_->state == eNew) SetState(*shared_, eStarted);
}

bool qvThread::Cancel() {
    Locked lock(shared_->native.mutex);
    const int32_t state = shared_->state;
    if (state == eNew || state == eStarted || state == eRunning) {
        // A worker that has already left must not be cancelled: its handle may be reused.
        if (shared_->workerActive) pthread_cancel(shared_->native.thread);
        SetState(*shared_, eCancelled);
    }
    return true;
}

void qvThread::Run() { RunTask(*shared_); }

int32_t qvGetProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int32_t>(count) : 1;
}

void qvRunBeside(const std::function<void()>& beside, const std::function<void()>& here) {
    const qvCountedPointer<qvFunctionTask> task(new qvFunctionTask(beside));
    qvThread thread{qvCountedPointer<qvRunnable>(task)};
    thread.Start();
    try {
        here();
    } catch (...) {
        thread.Wait();
        throw;
    }
    thread.Wait();
    task->Rethrow();
    if (!task->completed) throw qvInvalidOperationException("A task beside this thread did not complete", QV_HERE);
}
