// A stopwatch of wall time and processor time, in seconds.
#pragma once

#include <ctime>

class qvTimer {
public:
    qvTimer();
    // Records the time of day and the processor clock; both elapsed values become 0.
    void Start();
    // Measures both elapsed values from the last start; may be called repeatedly.
    void Stop();
    double GetElapsedTime() const { return elapsedTime_; }
    double GetProcessorTime() const { return processorTime_; }

private:
    double elapsedTime_ = 0.0;
    double processorTime_ = 0.0;
    std::clock_t startClock_ = 0;
    long long startSeconds_ = 0;
    long long startMicroseconds_ = 0;
};
