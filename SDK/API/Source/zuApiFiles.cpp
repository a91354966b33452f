#include "API/Source/zuApiFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "Utilities/qvAtomicFile.h"
#include "Utilities/qvPath.h"

bool zuSavePathUsable(const char* path) {
    const std::string text = qvPath(path).GetString();
    if (text.empty() || text.back() == '/') return false;
    // What counts is the file a link names, as the writer replaces that.
    const std::string target = qvAtomicFileTarget(text);
    struct stat info;
    if (::stat(target.c_str(), &info) == 0) return S_ISREG(info.st_mode);
    // A path that cannot be looked at for another reason than a missing
    // name (a folder on the way the caller cannot enter, ...) is left to
    // the writer, whose refusal names the file and the system's reason.
    if (errno != ENOENT && errno != ENOTDIR) return true;
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos) return true;
    const std::string folder = slash == 0 ? std::string("/") : target.substr(0, slash);
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    return errno != ENOENT && errno != ENOTDIR;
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
