// A task that a worker thread runs.
#pragma once

class qvRunnable {
public:
    virtual ~qvRunnable() {}
    virtual void Run() = 0;
};
