// The run's locks: the display's, which keeps a second run of the same
// display away, and the system settings', which all displays share: a run
// holds them shared while it works with them, and a change of them needs
// them alone.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "CliCommon.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"
#include "qvpPaths.h"

namespace {

// A link on the way to the settings folder that names nothing (a dotfiles
// checkout not made), named with what it names; empty where there is none.
std::string CliLinkToNothing(const std::string& folder) {
    for (std::filesystem::path at(folder); at.has_relative_path(); at = at.parent_path()) {
        struct stat info;
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode) || ::stat(at.c_str(), &info) == 0) continue;
        std::error_code fault;
        const std::filesystem::path target = std::filesystem::read_symlink(at, fault);
        return "the settings folder " + CliPath(folder) + " cannot be made: " +
               (at.string() == folder ? std::string("it is") : CliPath(at.string()) + " is") + " a link to " +
               CliPath(target.string()) + ", which does not exist";
    }
    return std::string();
}

}  // namespace

std::string CliNoSettingsFolder() {
    // The folder as the stores name it, before it is made.
    const std::string folder = SLXSettingsFolderPath();
    if (folder.empty()) return "the settings folder cannot be found (no home folder)";
    if (std::string link = CliLinkToNothing(folder); !link.empty()) return link;
    std::string why;
    if (!qvpMakeWritableFolder(folder, why))
        return "the settings folder " + CliPath(folder) + " cannot be made (" + why + ")";
    return "the settings folder " + CliPath(folder) + " cannot be made";
}

std::string CliApplication::SettingsFolder() const {
    if (!options_.readOnly) return SLXSettingsFolder();
    // A reader makes nothing: the folder as it is, missing or not. One on a
    // link to nothing is had by no command (CliNoSettingsFolder names it).
    const std::string folder = SLXSettingsFolderPath();
    return folder.empty() || !CliLinkToNothing(folder).empty() ? std::string() : folder;
}

std::string CliApplication::StorePath(int type) const {
    if (!options_.readOnly) return SLXSettingsStorePath(type);
    const char* name = type == 0 ? "MonitorInfo.plist"
                       : type == 1 ? "SystemSetting.plist"
                       : type == 2 ? "LightboxSetting.plist"
                                   : nullptr;
    const std::string folder = SettingsFolder();
    return name && !folder.empty() ? folder + "/" + name : std::string();
}

std::string CliApplication::PrefsPath(const std::string& identifier) const {
    if (!options_.readOnly) return SettingController::MonitorPrefsPath(identifier);
    const std::string folder = SettingsFolder();
    return folder.empty() ? std::string() : folder + "/" + SLXMonitorFileName(identifier) + ".plist";
}

// The lock of the display for this run: an advisory lock on a file in
// the settings folder, held until the process ends. A second run of the
// same display is refused rather than left to change it at once.
bool CliApplication::LockDisplay(std::string& error) {
    const std::string identifier = MonitorIdentifier(display_);
    const std::string folder = SLXSettingsFolder();
    if (folder.empty()) {
        error = CliNoSettingsFolder() + ": nothing was changed";
        return false;
    }
    const std::string path = folder + "/" + SLXMonitorFileName(identifier) + ".lock";
    lockFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) {
        error = "cannot write to the settings folder " + CliPath(folder) + " (" + std::strerror(errno) +
                "): nothing was changed";
        return false;
    }
    while (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error = "cannot lock " + CliPath(path) + " (" + std::strerror(errno) + ")";
            return false;
        }
        char text[32] = {0};
        const ssize_t n = ::pread(lockFd_, text, sizeof(text) - 1, 0);
        const long holder = n > 0 ? std::strtol(text, nullptr, 10) : 0;
        error = CliFormat("display %u is in use by another run", display_) +
                (holder > 0 ? CliFormat(" (process %ld)", holder) : std::string()) +
                ": nothing was changed; run again when it has ended";
        return false;
    }
    // The holder's number serves only the message of a refused run, so
    // a failure to write it is no failure of the lock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lockFd_, 0) == 0) (void)::pwrite(lockFd_, pid.data(), pid.size(), 0);
    return true;
}

// The lock of the system settings: an advisory lock on a file of its own in
// the settings folder (not the settings file's, which each read and write
// takes for a moment), held until the process ends. Every run that works on
// a display holds it shared: its calibration is made with the luminance
// mode, target and instrument it started with. A change of the system
// settings holds it alone, so it is refused while any display's run is
// going, rather than being lost under it or leaving that run's calibration
// made to settings that no longer hold.
bool CliApplication::HoldSystemSettings(bool change, std::string& error) {
    if (systemLockFd_ >= 0 && !change) return true;
    const std::string folder = SLXSettingsFolder();
    if (folder.empty()) {
        error = CliNoSettingsFolder() + ": nothing was changed";
        return false;
    }
    const std::string path = folder + "/SystemSettingInUse.lock";
    if (systemLockFd_ < 0) systemLockFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (systemLockFd_ < 0) {
        error = "cannot write to the settings folder " + CliPath(folder) + " (" + std::strerror(errno) +
                "): nothing was changed";
        return false;
    }
    while (::flock(systemLockFd_, (change ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error = "cannot lock " + CliPath(path) + " (" + std::strerror(errno) + ")";
            return false;
        }
        error = change ? "the system settings, which all displays share, are in use by the run of another display: "
                         "nothing was changed; run again when it has ended"
                       : "the system settings, which all displays share, are being changed by another run: nothing "
                         "was changed; run again when it has ended";
        return false;
    }
    return true;
}
