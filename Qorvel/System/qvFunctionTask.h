// A task that runs a function on a worker thread (qvThread) and keeps what
// the function raised, for the thread that waits for it to raise again.
#pragma once

#include <exception>
#include <functional>
#include <utility>

#include "System/qvRunnable.h"

class qvFunctionTask : public qvRunnable {
public:
    explicit qvFunctionTask(std::function<void()> work) : work_(std::move(work)) {}
    void Run() override {
        try {
            work_();
            completed = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }

    // After the thread has ended: raises what the function raised.
    void Rethrow() const {
        if (failure) std::rethrow_exception(failure);
    }

    bool completed = false;
    std::exception_ptr failure;

private:
    std::function<void()> work_;
};
