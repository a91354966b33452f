#include "Utilities/qvPath.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "Utilities/qvFormatString.h"

namespace {
// realpath(3); false when the text does not resolve.
bool Resolve(const std::string& text, std::string& resolved) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(text.c_str(), nullptr), &std::free);
    if (!real) return false;
    resolved = real.get();
    return true;
}

bool EndsWithSlash(const std::string& text) { return !text.empty() && text.back() == '/'; }

bool IsFolder(const std::string& text) {
    struct stat info;
    return stat(text.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ProgramFolder() {
    char buffer[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) return std::string();
    std::string real;
    if (!Resolve(std::string(buffer, static_cast<size_t>(n)), real)) return std::string();
    const size_t slash = real.rfind('/');
    if (slash == std::string::npos) return std::string();
    return real.substr(0, slash + 1);
}
}  // namespace

qvPath::qvPath() = default;

qvPath::qvPath(const std::string& path) : path_(ConvertSeparators(path)) {}

qvPath::qvPath(qvPathLocation location) { SetToLocation(location); }

qvPath::qvPath(const qvPath& other) : path_(other.path_) {}

qvPath& qvPath::operator=(const qvPath& other) {
    path_ = other.path_;
    return *this;
}

qvPath::~qvPath() = default;

std::string qvPath::ConvertSeparators(const std::string& text) {
    std::string result = text;
    size_t at;
    while ((at = result.find("..\\")) != std::string::npos) result.replace(at, 3, "../");
    while ((at = result.find('\\')) != std::string::npos) result[at] = '/';
    return result;
}

qvPathType qvPath::GetType(const std::string& text) {
    std::string name = text;
    // The root folder keeps its only "/".
    if (name.size() > 1 && name.back() == '/') name.pop_back();
    struct stat info;
    if (stat(name.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return eDirectory;
        if (S_ISREG(info.st_mode)) return eFile;
        return eSpecial;
    }
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        return IsFolder(name.substr(0, slash + 1)) ? eDoesNotExist : eInvalidPath;
    return eDoesNotExist;
}

std::string qvPath::GetRealPath(const std::string& text) {
    std::string resolved;
    if (Resolve(text, resolved)) return resolved;
    std::string candidate;
    if (!text.empty() && text[0] == '/') {
        candidate = text;
    } else {
        std::string current;
        if (Resolve(".", current)) {
            candidate = current;
            if (!EndsWithSlash(candidate)) candidate += '/';
            candidate += text;
        } else {
            candidate = text;
        }
    }
    const size_t slash = candidate.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::string folder;
        if (Resolve(candidate.substr(0, slash), folder)) return candidate;
    }
    return text;
}

qvPathType qvPath::GetType() const { return GetType(path_); }

qvPathType qvPath::SetRealPath(const std::string& text) {
    path_ = GetRealPath(text);
    const qvPathType type = GetType(path_);
    if (type == eDirectory && !EndsWithSlash(path_)) path_ += '/';
    return type;
}

qvPathType qvPath::SetPath(const std::string& text) { return SetRealPath(ConvertSeparators(text)); }

qvPathType qvPath::SetPath(const qvPath& other) { return SetRealPath(other.path_); }

qvPathType qvPath::SetToLocation(qvPathLocation location) {
    switch (location) {
    case eProgramDirectory: {
        std::string folder = ProgramFolder();
        if (!EndsWithSlash(folder)) folder += '/';
        return SetRealPath(folder);
    }
    case eCurrentDirectory:
        path_ = GetRealPath(".");
        if (!EndsWithSlash(path_)) path_ += '/';
        return eDirectory;
    case eSharedUsersDirectory:
        return SetRealPath("/Users/Shared/");
    }
    return eDirectory;
}

qvPathType qvPath::Append(const std::string& component) {
    if (!EndsWithSlash(path_)) path_ += '/';
    path_ += ConvertSeparators(component);
    return GetType(path_);
}

qvPath qvPath::GetDirectory() const {
    qvPath folder;
    size_t slash = std::string::npos;
    if (!path_.empty()) {
        size_t from = path_.size() - 1;
        if (path_[from] == '/') {
            if (from == 0) from = std::string::npos;  // nothing before the ending "/"
            else --from;
        }
        if (from != std::string::npos) slash = path_.rfind('/', from);
    }
    if (slash == std::string::npos) folder.SetToLocation(eCurrentDirectory);
    else folder.SetRealPath(path_.substr(0, slash + 1));
    return folder;
}

std::string qvPath::GetFileName() const {
    const size_t slash = path_.rfind('/');
    if (slash == std::string::npos) return path_;
    return path_.substr(slash + 1);
}

std::string qvPath::GetUnusedNumberedPath() {
    if (GetType() != eFile) {
        numberedPath_ = path_;
        return numberedPath_;
    }
    const std::string folder = GetDirectory().GetString();
    const std::string name = GetFileName();
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    numberedPath_.clear();
    for (int number = 1; number <= 99; ++number) {
        const std::string candidate =
            extension.empty()
                ? qvFormatString("%s%s%05d", folder.c_str(), base.c_str(), number)
                : qvFormatString("%s%s%05d.%s", folder.c_str(), base.c_str(), number,
                                 extension.c_str());
        qvPath trial;
        if (trial.SetPath(candidate) == eDoesNotExist) {
            numberedPath_ = trial.path_;
            break;
        }
    }
    return numberedPath_;
}

bool qvPath::CreateSubdirectory(const std::string& name, qvPath* result) const {
    std::string candidate = path_;
    if (!EndsWithSlash(candidate)) candidate += '/';
    candidate += ConvertSeparators(name);
    const qvPathType type = result != nullptr ? result->SetRealPath(candidate) : GetType(candidate);
    if (type != eDoesNotExist) return type == eDirectory;
    const std::string target = result != nullptr ? result->path_ : candidate;
    if (mkdir(target.c_str(), 0755) != 0) return false;
    if (result != nullptr) result->SetRealPath(target);  // now a folder: resolved with "/"
    return true;
}

FILE* qvPath::OpenFile(const char* mode) const {
    if (path_.empty() || mode == nullptr) return nullptr;
    return std::fopen(path_.c_str(), mode);
}

bool qvPath::RemoveFile() const {
    if (path_.empty() || GetType() != eFile) return false;
    return std::remove(path_.c_str()) == 0;
}

bool qvPath::Rename(const std::string& newName) {
    const std::string converted = ConvertSeparators(newName);
    qvPath target;
    target.SetPath(converted);
    if (target.GetDirectory().GetString() != GetDirectory().GetString()) return false;
    const bool renamed = std::rename(path_.c_str(), converted.c_str()) == 0;
    SetRealPath(converted);
    return renamed;
}

std::vector<std::string> qvPath::ListDirectory(const std::string& filter) const {
    std::vector<std::string> names;
    if (GetType() != eDirectory) return names;
    DIR* folder = opendir(path_.c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (filter.empty() || name.find(filter) != std::string::npos) names.push_back(name);
    }
    closedir(folder);
    return names;
}
