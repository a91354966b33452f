// The one clock of the stand-in layers: every wait of the simulated
// hardware and of the code driving it goes through it, and the simulated
// display's drift follows it. Tests put a manual clock in place, whose
// waits advance its time at once.
#pragma once

#include <memory>

class qvpClock {
public:
    virtual ~qvpClock() = default;
    // Seconds since an arbitrary origin, never decreasing.
    virtual double Now() = 0;
    // Waits the given seconds (nothing for zero or less).
    virtual void Sleep(double seconds) = 0;
};

// The steady clock of the machine, waiting for real.
class qvpSystemClock : public qvpClock {
public:
    double Now() override;
    void Sleep(double seconds) override;
};

// A clock whose time moves only by Sleep and Advance; thread-safe.
class qvpManualClock : public qvpClock {
public:
    explicit qvpManualClock(double start = 0.0);
    ~qvpManualClock() override;
    double Now() override;
    void Sleep(double seconds) override;
    void Advance(double seconds) { Sleep(seconds); }

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The clock in use (the system clock unless one was set).
std::shared_ptr<qvpClock> qvpGetClock();
// Sets the clock of this process; null returns to the system clock.
void qvpSetClock(std::shared_ptr<qvpClock> clock);
