// A file-system path with "/" separators, its classification and the file
// operations the engine needs. Operations report through their results and
// never raise.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum qvPathType {
    eInvalidPath = -2,   // its folder part does not exist or is not a folder
    eDoesNotExist = -1,  // nothing of that name, but its folder exists (or it has none)
    eFile = 0,           // a regular file
    eDirectory = 1,      // a folder
    eSpecial = 2         // anything else: device, socket, pipe
};

enum qvPathLocation {
    eProgramDirectory = 0,      // the folder of the running program
    eCurrentDirectory = 1,      // the current working folder
    eSharedUsersDirectory = 2   // "/Users/Shared/"
};

class qvPath {
public:
    qvPath();
    explicit qvPath(const std::string& path);
    explicit qvPath(qvPathLocation location);
    qvPath(const qvPath& other);
    qvPath& operator=(const qvPath& other);
    virtual ~qvPath();

    static std::string ConvertSeparators(const std::string& text);
    static qvPathType GetType(const std::string& text);
    static std::string GetRealPath(const std::string& text);

    qvPathType GetType() const;
    qvPathType SetRealPath(const std::string& text);
    qvPathType SetPath(const std::string& text);
    qvPathType SetPath(const qvPath& other);
    qvPathType SetToLocation(qvPathLocation location);
    qvPathType Append(const std::string& component);

    std::string GetString() const { return path_; }
    qvPath GetDirectory() const;
    std::string GetFileName() const;

    // The path itself when it names no regular file; otherwise the first free
    // name "<folder><base><nnnnn>[.<ext>]" for the numbers 1 to 99. Returns an
    // empty string when every one of those names is taken.
    std::string GetUnusedNumberedPath();

    // Creates the folder <this>/<name> (mode 0755, less the umask) when it does
    // not exist; true when the folder exists afterwards. The resolved folder is
    // stored into result when one is given.
    bool CreateSubdirectory(const std::string& name, qvPath* result = nullptr) const;

    // The opened file, or null for an empty path or when opening fails.
    FILE* OpenFile(const char* mode) const;
    bool RemoveFile() const;
    bool Rename(const std::string& newName);
    std::vector<std::string> ListDirectory(const std::string& filter) const;

private:
    std::string path_;
    std::string numberedPath_;
};
