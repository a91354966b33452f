#include "qvpPaths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex& qvpPathsMutex() {
    static std::mutex m;
    return m;
}
std::string& qvpPathsRootOverride() {
    static std::string root;
    return root;
}
struct qvpPathsAppInfo {
    std::string resources;
    std::string shortVersion;
    std::string buildVersion;
    bool resourcesSet = false;
};
qvpPathsAppInfo& qvpPathsApp() {
    static qvpPathsAppInfo info;
    return info;
}

std::string qvpPathsTrimSlash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

std::string qvpHomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return qvpPathsTrimSlash(home);
    struct passwd pw;
    struct passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return qvpPathsTrimSlash(result->pw_dir);
    return std::string();
}

std::string qvpSystemRoot() {
    {
        std::lock_guard<std::mutex> lock(qvpPathsMutex());
        if (!qvpPathsRootOverride().empty()) return qvpPathsRootOverride();
    }
    const char* env = std::getenv("QORVEL_SYSTEM_ROOT");
    if (env && *env) return qvpPathsTrimSlash(env);
    return std::string();
}

void qvpSetSystemRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(qvpPathsMutex());
    qvpPathsRootOverride() = qvpPathsTrimSlash(root);
}

std::string qvpSystemPath(const std::string& relative) {
    std::string rel = relative;
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    return qvpSystemRoot() + "/" + rel;
}

std::string qvpHomePath(const std::string& relative) {
    std::string rel = relative;
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    return qvpHomeFolder() + "/" + rel;
}

bool qvpMakeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    std::string current;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        current = path.substr(0, next);
        pos = next + 1;
        if (current.empty()) continue;
        if (::mkdir(current.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool qvpMakeWritableFolder(const std::string& path, std::string& why) {
    if (!qvpMakeFolders(path)) {
        struct stat st;
        why = ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? "a file is in the way"
                                                                    : std::string(std::strerror(errno));
        return false;
    }
    std::string probe = path + "/.writable.XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string qvpApplicationResources() {
    std::lock_guard<std::mutex> lock(qvpPathsMutex());
    if (qvpPathsApp().resourcesSet) return qvpPathsApp().resources;
    const char* env = std::getenv("QORVEL_RESOURCES");
    return env ? qvpPathsTrimSlash(env) : std::string();
}

void qvpSetApplicationResources(const std::string& folder) {
    std::lock_guard<std::mutex> lock(qvpPathsMutex());
    qvpPathsApp().resources = qvpPathsTrimSlash(folder);
    qvpPathsApp().resourcesSet = true;
}

std::string qvpApplicationShortVersion() {
    std::lock_guard<std::mutex> lock(qvpPathsMutex());
    return qvpPathsApp().shortVersion;
}

std::string qvpApplicationBuildVersion() {
    std::lock_guard<std::mutex> lock(qvpPathsMutex());
    return qvpPathsApp().buildVersion;
}

void qvpSetApplicationVersions(const std::string& shortVersion, const std::string& buildVersion) {
    std::lock_guard<std::mutex> lock(qvpPathsMutex());
    qvpPathsApp().shortVersion = shortVersion;
    qvpPathsApp().buildVersion = buildVersion;
}
