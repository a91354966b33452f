#include "ObjectClasses/zuCallbacks.h"

#include <memory>

#include "Utilities/qvException.h"

namespace {
thread_local bool tZuCallbacksInside = false;
}  // namespace

void zuProgressFunction::Update(const double& percent) {
    if (m_Callback == nullptr) return;
    const int32_t rounded = static_cast<int32_t>(percent + 0.5);
    if (m_Callback(rounded, m_UserData) == 0) {
        printStackTrace();
        throw qvCancelledException("operation cancelled", QV_HERE);
    }
}

void zuLogger::Write(int32_t level, const std::string& line) {
    if (m_Callback == nullptr || tZuCallbacksInside) return;
    struct Inside {
        Inside() { tZuCallbacksInside = true; }
        ~Inside() { tZuCallbacksInside = false; }
    } inside;
    m_Callback(static_cast<uint32_t>(level), line.c_str(), m_UserData);
}

bool zuLogger::InCallback() { return tZuCallbacksInside; }

void zuSetLoggingCallback(int32_t level, zuLoggingCallback callback, void* userData) {
    qvLogger::RemoveAllLoggers();
    if (callback == nullptr) return;
    auto logger = std::make_unique<zuLogger>(callback, userData);
    qvLogger::SetLevel(level);
    qvLogger::RegisterLogger(logger.release());
}
