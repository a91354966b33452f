// Permission bits that count for root as well. Root (and root of a user
// namespace, as the tests' own namespaces make it) reads, writes and looks
// in folders past their permission bits by two capabilities,
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH; without them it meets the bits
// as any user does, wherever the test's files and the build lie (below
// root's own 0700 home as well: root owns it). The tests of a file that is
// there but cannot be read or written give it mode 000 and run the code
// under test without the two, in the test's own thread
// (qvPermissionBitsCount) or in a program it starts (qvPermissionBitsCommand).
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "qvTestTempFolder.h"

extern char** environ;

// While in scope, the calling thread meets files by their permission bits
// even as root: the two overrides are dropped from its effective
// capabilities and taken back at the end (they stay permitted). A file at
// mode 000 then cannot be opened by the code under test, run in this thread.
class qvPermissionBitsCount {
public:
    qvPermissionBitsCount() {
        if (::syscall(SYS_capget, &header_, old_) != 0) return;
        __user_cap_data_struct reduced[2] = {old_[0], old_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~qvPermissionBitsCount() {
        if (dropped_) ::syscall(SYS_capset, &header_, old_);
    }
    // Whether path can still be opened for reading from this thread (the
    // overrides could not be dropped): a test of an unreadable file then has
    // nothing to show.
    static bool StillReadable(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    // Whether a new file can still be made in folder from this thread, its
    // mode taking no writes (the overrides could not be dropped); the file
    // made to find out is removed again.
    static bool StillWritable(const std::string& folder) {
        const std::string probe = folder + "/.qvpermissions-probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        ::close(fd);
        ::unlink(probe.c_str());
        return true;
    }
    qvPermissionBitsCount(const qvPermissionBitsCount&) = delete;
    qvPermissionBitsCount& operator=(const qvPermissionBitsCount&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct old_[2]{};
    bool dropped_ = false;
};

// The exit status of a program run with its output discarded (-1: it could
// not be started, or had not ended within 30 s and was killed).
inline int qvPermissionBitsStatus(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ended < 0) return -1;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// How a program is started so that it meets files by their permission bits:
// command, the command that starts it (its path and arguments follow);
// empty with whyNot empty where a program started as it is meets them
// already (an ordinary user); empty with whyNot set, the reason, where
// neither way holds here (the rows that need it are skips).
struct qvPermissionBitsWay {
    std::vector<std::string> command;
    std::string whyNot;
};

// The way of this process, decided once by a file at mode 000 that each
// way tries to read: as it is, else through setpriv, which takes the two
// overrides out of the bounding and inheritable sets, so that the program's
// own start gives it neither (root's start fills its capabilities from those
// two sets) and it cannot take them back, nor can any program it starts.
inline const qvPermissionBitsWay& qvPermissionBitsCommand() {
    static const qvPermissionBitsWay* const way = [] {
        auto* found = new qvPermissionBitsWay;
        std::string folder = qvTestTempPattern("qvpermissions.XXXXXX");
        if (!::mkdtemp(folder.data())) {
            found->whyNot = "no folder can be made in " + folder + " to try a file at mode 000 in";
            return found;
        }
        const std::string probe = folder + "/mode-000";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
        const bool made = fd >= 0 && ::write(fd, "x", 1) == 1;
        if (fd >= 0) ::close(fd);
        const std::vector<std::string> setpriv = {"/usr/bin/setpriv",
                                                  "--bounding-set=-dac_override,-dac_read_search",
                                                  "--inh-caps=-dac_override,-dac_read_search", "--"};
        // The way starts a program, and the file is refused to it.
        const auto refused = [&probe](const std::vector<std::string>& command) {
            std::vector<std::string> runs = command, reads = command;
            runs.push_back("/bin/true");
            reads.insert(reads.end(), {"/bin/cat", probe});
            return qvPermissionBitsStatus(runs) == 0 && qvPermissionBitsStatus(reads) > 0;
        };
        if (!made) {
            found->whyNot = "no file at mode 000 can be made in " + folder;
        } else if (refused({})) {
            // Nothing to drop.
        } else if (refused(setpriv)) {
            found->command = setpriv;
        } else {
            found->whyNot = "a program started here reads a file at mode 000, with /usr/bin/setpriv dropping "
                            "CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH as well";
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        return found;
    }();
    return *way;
}
