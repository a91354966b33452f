// The frame functions: version, keys and last error, logging, reference
// counts and the testing settings.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "API/Source/zuApiEngine.h"
#include "API/Source/zuApiFrame.h"
#include "ObjectClasses/zuCallbacks.h"
#include "ObjectClasses/zuKey.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "Utilities/qvPath.h"

#ifndef QV_ENGINE_VERSION
#error "QV_ENGINE_VERSION must give the engine's version text"
#endif

namespace {

char gZuApiEngineVersion[256];
std::atomic<bool> gZuApiEngineVersionRead{false};
std::mutex gZuApiEngineVersionMutex;

std::atomic<bool> gZuApiEngineTesting{false};
std::mutex gZuApiEngineTestMutex;
std::string gZuApiEngineTestFolder;

// Loggers may not change while a logging callback runs: the callback's own
// logger would go away under it.
void ZuApiEngineRefuseInCallback() {
    if (zuLogger::InCallback())
        throw qvInvalidOperationException("loggers cannot change inside a logging callback",
                                          QV_HERE);
}

}  // namespace

std::string zuGetTestDirectory() {
    std::lock_guard<std::mutex> lock(gZuApiEngineTestMutex);
    return gZuApiEngineTestFolder;
}

bool zuIsTestingOn() { return gZuApiEngineTesting.load(); }

extern "C" {

const char* zuGetVersion(void) {
    if (gZuApiEngineVersionRead.load(std::memory_order_acquire)) return gZuApiEngineVersion;
    try {
        std::lock_guard<std::mutex> lock(gZuApiEngineVersionMutex);
        if (gZuApiEngineVersionRead.load(std::memory_order_relaxed)) return gZuApiEngineVersion;
        size_t length = 0;
        zuCall("zuGetVersion").Run([&] {
            const char* text = QV_ENGINE_VERSION;
            length = std::min<size_t>(std::strlen(text), 255);
            std::memcpy(gZuApiEngineVersion, text, length);
            gZuApiEngineVersion[length] = '\0';
            return length != 0 ? 0 : ZU_ERR_OUT_OF_MEMORY;
        });
        if (length != 0) zuLogApiCall(3, gZuApiEngineVersion, 0);
        gZuApiEngineVersionRead.store(length != 0, std::memory_order_release);
    } catch (...) {
    }
    return gZuApiEngineVersion;
}

zuHandle* zuCreateKey(void) {
    zuHandle* handle = nullptr;
    zuCall call("zuCreateKey");
    call.SetExceptionStatus(ZU_ERR_OUT_OF_MEMORY);
    call.Run([&] {
        std::unique_ptr<zuKey> key(new zuKey());
        handle = zuCreateHandle(zuTypeKey, key.get(), "zuCreateKey");
        key.release();
        return 0;
    });
    return handle;
}

zuStatus zuGetLastError(zuHandle* key, int32_t* outCode, const char** outMessage) {
    zuCall call("zuGetLastError", key, zuCall::kNoStore | zuCall::kInfoClosing);
    zuKey* k = call.Key();
    return call.Run([&] {
        if (outCode != nullptr) *outCode = k->GetLastErrorCode();
        if (outMessage != nullptr) *outMessage = k->GetMessage();
        return 0;
    });
}

zuStatus zuAddLoggingCallback(int32_t level, zuLoggingCallback callback, void* userData) {
    return zuCall("zuAddLoggingCallback", zuCall::kQuietFailures).Run([&] {
        ZuApiEngineRefuseInCallback();
        zuSetLoggingCallback(level, callback, userData);
        return 0;
    });
}

zuStatus zuAddFileLogging(int32_t level, const char* path, uint32_t mode) {
    return zuCall("zuAddFileLogging", zuCall::kQuietFailures).Require(path).Run([&] {
        const qvPath file(path);
        const std::string text = file.GetString();
        if (level < 1 || level > 4 || mode > 4) return ZU_ERR_ARGUMENT;
        if (file.GetType() == eInvalidPath) return ZU_ERR_LOG_FOLDER;
        ZuApiEngineRefuseInCallback();
        qvLogger::SetUpFileLogging(text, static_cast<int32_t>(mode));
        qvLogger::SetLevel(level);
        return 0;
    });
}

zuStatus zuSetLoggingLevel(int32_t level) {
    return zuCall("zuSetLoggingLevel", zuCall::kQuietFailures).Run([&] {
        qvLogger::SetLevel(level);
        return 0;
    });
}

zuStatus zuGetAllocatedCount(uint32_t* outCount) {
    zuCall call("zuGetAllocatedCount", zuCall::kQuietFailures);
    return call.Require(outCount).Run([&] {
        const int64_t count = zuMemoryMapAccess::GetAllocatedCount();
        *outCount = static_cast<uint32_t>(count);
        if (qvLogger::IsLogged(3))
            call.SetClosingText("zuGetAllocatedCount unReleasedObjCount=" +
                                std::to_string(static_cast<int32_t>(count)));
        return 0;
    });
}

zuStatus zuRelease(zuHandle* handle) {
    zuCall call("zuRelease");
    const bool logged = qvLogger::IsLogged(3);
    // The line names the handle only when its last reference went.
    const auto closingText = [&](uint32_t type, uint64_t serial) {
        if (!logged) return;
        const std::string letters = zuTypeText(type);
        char text[96];
        std::snprintf(text, sizeof text, "zuRelease serial_id=%ld obj_type=%s",
                      static_cast<long>(serial), letters.c_str());
        call.SetClosingText(text);
    };
    closingText(zuFourCC("UNKN"), 0);
    return call.Require(handle).Run([&] {
        uint32_t type = 0;
        uint64_t serial = 0;
        const int32_t status = zuReleaseHandle(handle, &type, &serial);
        if (serial != 0) closingText(type, serial);
        return status;
    });
}

zuStatus zuRetain(zuHandle* handle) {
    return zuCall("zuRetain").Require(handle).Run([&] { return zuRetainHandle(handle); });
}

zuStatus zuGetRetainCount(zuHandle* handle, uint32_t* outCount) {
    return zuCall("zuGetRetainCount").Require(handle, outCount).Run([&] {
        return zuGetHandleRetainCount(handle, outCount);
    });
}

zuStatus zuSetTestDirectory(const char* path) {
    return zuCall("zuSetTestDirectory").Require(path).Run([&] {
        qvPath folder(path);
        const qvPath program(eProgramDirectory);
        const qvPathType type = folder.GetType();
        if (type == eDoesNotExist) {
            const qvPath parent = folder.GetDirectory();
            if (!parent.CreateSubdirectory(folder.GetFileName())) folder = program;
        } else if (type != eDirectory) {
            folder = program;
        }
        qvPath resolved;
        if (resolved.SetPath(folder) != eDirectory) resolved = program;
        std::lock_guard<std::mutex> lock(gZuApiEngineTestMutex);
        gZuApiEngineTestFolder = resolved.GetString();
        return 0;
    });
}

zuStatus zuTurnTestingOn(int32_t on) {
    return zuCall("zuTurnTestingOn").Run([&] {
        gZuApiEngineTesting.store(on != 0);
        return 0;
    });
}

zuStatus zuRunning64Bit(zuHandle* key, uint8_t* outFlag1, uint8_t* outFlag2) {
    return zuCall("zuRunning64Bit", key).Require(outFlag1, outFlag2).Run([&] {
        const uint8_t is64 = sizeof(void*) == 8 ? 1 : 0;
        *outFlag1 = is64;
        *outFlag2 = is64;
        return 0;
    });
}

}  // extern "C"
