#include "API/Source/zuApiFiles.h"

#include <string>

#include "Utilities/qvAtomicFile.h"
#include "Utilities/qvPath.h"

bool zuSavePathUsable(const char* path) {
    const std::string text = qvPath(path).GetString();
    if (text.empty() || text.back() == '/') return false;
    const qvPathType type = qvPath::GetType(text);
    return type == eFile || type == eDoesNotExist;
}

int32_t zuSaveBeside(zuCall& call, const char* path, const char* invalidMessage,
                     const std::function<int32_t(const qvStreamPtr&)>& write) {
    if (!zuSavePathUsable(path)) {
        call.SetMessage(invalidMessage);
        return ZU_ERR_INVALID_PATH;
    }
    std::string renameError;
    const int32_t written = qvWriteFileAtomically(qvPath(path).GetString(), write, &renameError);
    if (!renameError.empty()) {
        call.SetMessage("failed to delete and rename temporary to output file path (" + renameError + ")");
        return ZU_ERR_INVALID_PATH;
    }
    return written;
}
