#include "Utilities/qvTimer.h"

#include <sys/time.h>

qvTimer::qvTimer() { Start(); }

void qvTimer::Start() {
    timeval now{};
    gettimeofday(&now, nullptr);
    startSeconds_ = now.tv_sec;
    startMicroseconds_ = now.tv_usec;
    startClock_ = std::clock();
    elapsedTime_ = 0.0;
    processorTime_ = 0.0;
}

void qvTimer::Stop() {
    timeval now{};
    gettimeofday(&now, nullptr);
    const std::clock_t clockNow = std::clock();
    elapsedTime_ = static_cast<double>(now.tv_sec - startSeconds_) +
                   static_cast<double>(now.tv_usec - startMicroseconds_) / 1e6;
    processorTime_ = static_cast<double>(clockNow - startClock_) / CLOCKS_PER_SEC;
}
