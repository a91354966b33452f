/*
 * Works out where the user's, the system's and the application's folders lie, and creates folders
 * on request. User folders come from the environment and the user-dirs file afresh at each call,
 * with the home folder as the fallback. The system root override, the resources folder and the
 * version texts are process-wide state behind one mutex. Paths are handled as plain text: folders
 * lose their trailing slashes first, so that a slash and the rest can be joined on. An empty text
 * stands for an unknown folder.
 */
#include "qvpPaths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Guards both the root override and the application info. The accessors below hand out references
// without locking, so the caller must hold this mutex while using them. It is not recursive: a
// function that takes it must not be called with it held.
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
    // Tells a folder set to an empty text from one never set; only the latter lets the environment
    // variable count.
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

// An XDG base directory: the variable when it holds an absolute path, else
// the fallback under the home folder (empty without a home folder).
std::string qvpPathsBase(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && *value == '/') return qvpPathsTrimSlash(value);
    const std::string home = qvpHomeFolder();
    return home.empty() ? std::string() : home + "/" + fallback;
}

// The first 64 KiB of a small text file; empty when it cannot be read.
std::string qvpPathsReadSmallFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n = 0;
    while (text.size() < (64u << 10) && (n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            // A read interrupted by a signal is tried again; after another error the text read so
            // far is kept.
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// A folder of the user-dirs file ("user-dirs.dirs" in the settings folder,
// lines like XDG_PICTURES_DIR="$HOME/Pictures"): its value in double
// quotes, "$HOME/..." or an absolute path, backslash escapes undone; empty
// when the key is missing or its value of another form.
std::string qvpPathsUserDir(const std::string& key) {
    const std::string config = qvpPathsBase("XDG_CONFIG_HOME", ".config");
    if (config.empty()) return std::string();
    const std::string text = qvpPathsReadSmallFile(config + "/user-dirs.dirs");
    std::string found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // For a last line without a line end this goes past the text's size, which ends the loop.
        at = end + 1;
        size_t i = line.find_first_not_of(" \t");
        // The comparison takes in the equals sign and the opening quote, so a longer key with the
        // same beginning, a commented-out line or blanks around the equals sign do not match.
        if (i == std::string::npos || line.compare(i, key.size() + 2, key + "=\"") != 0) continue;
        i += key.size() + 2;
        std::string value;
        bool closed = false;
        for (; i < line.size(); ++i) {
            // A backslash takes the next character as it is, so an escaped quote does not close
            // the value.
            if (line[i] == '\\' && i + 1 < line.size()) value.push_back(line[++i]);
            else if (line[i] == '"') {
                closed = true;
                break;
            } else value.push_back(line[i]);
        }
        // A line without its closing quote is passed over and leaves an earlier find standing,
        // unlike a closed value of an unusable form, which clears it below.
        if (!closed) continue;
        // The last assignment holds, as when the shell reads the file.
        if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
            const std::string home = qvpHomeFolder();
            // Dropping the five characters of "$HOME" leaves the slash and the rest: with the home
            // /home/u, "$HOME/Pictures" gives /home/u/Pictures, and "$HOME/" gives /home/u itself.
            found = home.empty() ? std::string() : home + qvpPathsTrimSlash(value.substr(5));
        } else if (value.size() > 1 && value.front() == '/') {
            found = qvpPathsTrimSlash(value);
        } else {
            found.clear();
        }
    }
    return found;
}

// Matches whole path components: for the folder "Library/Logs", the path "Library/Logs/a" gives
// the rest "/a", the folder itself gives an empty rest, and "Library/Logs2" is refused. On false,
// rest is left as it was.
bool qvpPathsUnder(const std::string& path, const std::string& folder, std::string& rest) {
    if (path.compare(0, folder.size(), folder) != 0) return false;
    if (path.size() == folder.size()) {
        rest.clear();
        return true;
    }
    if (path[folder.size()] != '/') return false;
    rest = path.substr(folder.size());
    return true;
}

}  // namespace

std::string qvpHomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return qvpPathsTrimSlash(home);
    struct passwd pw;
    struct passwd* result = nullptr;
    char buffer[4096];
    // The lookup can return 0 with a null result when the user has no entry, so both are checked.
    // The entry's texts lie in the local buffer and are copied into a string before it goes.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
        return qvpPathsTrimSlash(result->pw_dir);
    return std::string();
}

std::string qvpSystemRoot() {
    {
        std::lock_guard<std::mutex> lock(qvpPathsMutex());
        // The override wins over the environment, and is copied out while the lock is held.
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
    // The root is empty for "/", so the slash added here makes "/Library/Logs" of "Library/Logs",
    // or "/tmp/x/Library/Logs" under the root /tmp/x.
    return qvpSystemRoot() + "/" + rel;
}

std::string qvpHomePath(const std::string& relative) {
    std::string rel = relative;
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    return qvpHomeFolder() + "/" + rel;
}

std::string qvpUserFolderPath(qvpUserFolder folder) {
    switch (folder) {
        case qvpUserFolder::Settings:
            return qvpPathsBase("XDG_CONFIG_HOME", ".config");
        case qvpUserFolder::Logs:
            return qvpPathsBase("XDG_STATE_HOME", ".local/state");
        case qvpUserFolder::Profiles: {
            const std::string data = qvpPathsBase("XDG_DATA_HOME", ".local/share");
            // An unknown base stays empty instead of turning into "/icc".
            return data.empty() ? data : data + "/icc";
        }
        case qvpUserFolder::Pictures: {
            std::string pictures = qvpPathsUserDir("XDG_PICTURES_DIR");
            if (pictures.empty()) {
                const std::string home = qvpHomeFolder();
                if (!home.empty()) pictures = home + "/Pictures";
            }
            return pictures;
        }
        case qvpUserFolder::Cache:
            return qvpPathsBase("XDG_CACHE_HOME", ".cache");
    }
    return std::string();
}

std::string qvpUserPath(const std::string& relative) {
    std::string rel = relative;
    while (!rel.empty() && rel.front() == '/') rel.erase(rel.begin());
    // No entry here is a parent of another, so their order does not matter; one added inside
    // another's folder would have to come before it.
    static const std::pair<const char*, qvpUserFolder> kMapped[] = {
        {"Library/Application Support", qvpUserFolder::Settings},
        {"Library/Logs", qvpUserFolder::Logs},
        {"Library/ColorSync/Profiles", qvpUserFolder::Profiles},
        {"Pictures", qvpUserFolder::Pictures},
    };
    std::string rest;
    for (const auto& [original, folder] : kMapped) {
        if (!qvpPathsUnder(rel, original, rest)) continue;
        const std::string base = qvpUserFolderPath(folder);
        // The rest is empty or starts with a slash, so it is joined on directly:
        // "Library/Logs/run.txt" becomes /home/u/.local/state/run.txt when the home is /home/u and
        // XDG_STATE_HOME is unset.
        return base.empty() ? base : base + rest;
    }
    const std::string home = qvpHomeFolder();
    return home.empty() ? home : home + "/" + rel;
}

bool qvpMakeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    std::string current;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        // Each round takes a longer prefix, parents first: "/a/b" gives an empty text, which is
        // skipped, then "/a", then "/a/b".
        current = path.substr(0, next);
        pos = next + 1;
        if (current.empty()) continue;
        // A folder already there, or made by another process meanwhile, is no failure. A file
        // gives EEXIST too, which is why the finished path is checked below.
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
    // A file with no name, which a killed process cannot leave behind.
    int fd = ::open(path.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // These errors mean that the kernel or the file system does not offer unnamed files, so the
    // named probe decides. Others, such as a missing permission or a full disk, are the answer
    // itself.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        why = std::strerror(errno);
        return false;
    }
    // A file system without unnamed files: a private, hidden probe, gone at
    // once.
    std::string probe = path + "/.writable.XXXXXX";
    // mkstemp writes the name it chose over the six X's in place, so probe then holds the name to
    // unlink.
    fd = ::mkstemp(probe.data());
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
    // A folder set by the application wins over the environment variable, even when it is empty.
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
    // Both texts change under one hold of the lock, and the getters return copies, so a later
    // change does not touch a text already handed out.
    qvpPathsApp().shortVersion = shortVersion;
    qvpPathsApp().buildVersion = buildVersion;
}
