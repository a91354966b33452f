// Adapters from the caller's plain callbacks to the engine's progress and
// logger interfaces.
#pragma once

#include <cstdint>
#include <string>

#include "API/zuApi.h"
#include "System/qvProgressFunction.h"
#include "Utilities/qvLogger.h"

// Reports progress to a caller's callback (null: reports go nowhere); an
// answer of 0 ends the operation with qvCancelledException (14).
class zuProgressFunction : public qvProgressFunction {
public:
    zuProgressFunction(zuProgressCallback callback, void* userData)
        : qvProgressFunction(0.0, 100.0), m_Callback(callback), m_UserData(userData) {}
    ~zuProgressFunction() override {}
    void Update(const double& percent) override;

    zuProgressCallback m_Callback;
    void* m_UserData;
};

// Passes every logged line to a caller's callback. Lines logged while the
// callback runs on the same thread (by engine calls the callback makes) are
// not passed back into it.
class zuLogger : public qvLogger {
public:
    zuLogger(zuLoggingCallback callback, void* userData)
        : m_Callback(callback), m_UserData(userData) {}
    ~zuLogger() override {}
    void Write(int32_t level, const std::string& line) override;

    // Whether a logging callback is running on this thread.
    static bool InCallback();

    zuLoggingCallback m_Callback;
    void* m_UserData;
};

// Removes every logger; with a callback, sets the level and installs it.
void zuSetLoggingCallback(int32_t level, zuLoggingCallback callback, void* userData);
