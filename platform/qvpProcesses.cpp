/*
 * Lists processes by walking the numeric entries of /proc, and starts programs through a
 * short-lived middle process. Both jobs share one helper that cuts a path to its last component
 * and drops an ".app" ending: the listing applies it to the first argument, the launcher uses it
 * to find the program inside a folder. No state is kept between calls.
 */
#include "qvpProcesses.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qvpPlist.h"

extern char** environ;

namespace {

std::string qvpProcessesBaseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // "/opt/Foo.app" gives "Foo"; a component that is just ".app" stays whole, so the cut does not
    // leave an empty name.
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".app") == 0) base.resize(base.size() - 4);
    return base;
}

}  // namespace

std::string qvpProcessName(const std::vector<uint8_t>& cmdline, const std::vector<uint8_t>& comm) {
    std::string name;
    if (!cmdline.empty()) {
        std::string arg0(reinterpret_cast<const char*>(cmdline.data()),
                         std::find(cmdline.begin(), cmdline.end(), uint8_t(0)) - cmdline.begin());
        name = qvpProcessesBaseName(arg0);
    }
    if (name.empty()) {
        name.assign(comm.begin(), comm.end());
        while (!name.empty() && name.back() == '\n') name.pop_back();
    }
    return name;
}

std::vector<qvpProcessInfo> qvpRunningProcesses() {
    std::vector<qvpProcessInfo> list;
    DIR* dir = ::opendir("/proc");
    if (!dir) return list;
    while (struct dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        bool digits = *n != '\0';
        for (const char* p = n; *p; ++p)
            if (!std::isdigit(static_cast<unsigned char>(*p))) digits = false;
        if (!digits) continue;
        qvpProcessInfo info;
        info.pid = static_cast<pid_t>(std::atol(n));
        std::vector<uint8_t> cmdline, comm;
        std::string base = std::string("/proc/") + n;
        // A process can end between the directory read and this one; a failed read counts as an
        // empty command line.
        if (!qvpReadWholeFile(base + "/cmdline", cmdline)) cmdline.clear();
        info.name = qvpProcessName(cmdline, comm);
        // The short name is read only when the command line gave none, as for kernel threads,
        // whose cmdline is empty.
        if (info.name.empty() && qvpReadWholeFile(base + "/comm", comm)) info.name = qvpProcessName(cmdline, comm);
        if (!info.name.empty()) list.push_back(info);
    }
    ::closedir(dir);
    return list;
}

bool qvpLaunchApplication(const std::string& path) {
    std::string program = path;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    // This holds for a folder without the ending too: "/opt/Foo" runs "/opt/Foo/Foo".
    if (S_ISDIR(st.st_mode)) program = path + "/" + qvpProcessesBaseName(path);
    if (::access(program.c_str(), X_OK) != 0) return false;
    // Double fork, so the program is not left as the caller's child.
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::setsid();
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        // The middle process exits at once, and its exit status tells the caller whether the spawn
        // worked.
        int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
        ::_exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    // The wait also reaps the middle process; a signal that interrupts it only starts it again.
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
