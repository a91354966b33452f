// Running a program again in its own user, network, mount and PID namespaces
// (unshare(1); no privileges needed where the kernel allows user namespaces),
// where it has the loopback ports to itself and sees no process it did not
// start. Header only: the tests and the fuzz targets share it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Set in the environment of the run inside the namespaces.
inline constexpr const char* kSLXOwnNamespacesMark = "QORVEL_TEST_OWN_NAMESPACES";
inline constexpr const char* kSLXUnshare = "/usr/bin/unshare --user --map-root-user --net --pid --fork --mount-proc";

inline bool SLXInOwnNamespaces() {
    const char* inside = std::getenv(kSLXOwnNamespacesMark);
    return inside && *inside;
}

// An empty text when such namespaces can be had, else why not.
inline std::string SLXOwnNamespacesMissing() {
    if (::access("/usr/bin/unshare", X_OK) != 0)
        return "/usr/bin/unshare is missing: the run needs its own network and PID namespaces";
    std::string probe(kSLXUnshare);
    probe += " /bin/true > /dev/null 2>&1";
    if (std::system(probe.c_str()) != 0)
        return "user, network and PID namespaces are not allowed here: the run needs its own";
    return std::string();
}

// A new network namespace starts with its loopback interface down.
inline bool SLXLoopbackUp() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct ifreq request;
    std::memset(&request, 0, sizeof request);
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = short(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

inline std::string SLXShellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The shell command that runs program with args in new namespaces, marked. A
// shell is the namespace's first process: it reaps the programs the run
// starts detached once they end.
inline std::string SLXOwnNamespacesCommand(const std::string& program, const std::vector<std::string>& args) {
    std::string command = "env " + std::string(kSLXOwnNamespacesMark) + "=1 " + kSLXUnshare +
                          " /bin/sh -c '\"$0\" \"$@\" & wait $!' " + SLXShellQuoted(program);
    for (const std::string& a : args) command += " " + SLXShellQuoted(a);
    return command;
}
