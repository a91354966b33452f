// Running processes (from /proc) and a launcher.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct qvpProcessInfo {
    pid_t pid = 0;
    // The program's name: the last component of its first argument without
    // an ".app" ending, else the kernel's short command name.
    std::string name;
};

std::vector<qvpProcessInfo> qvpRunningProcesses();

// Starts the program at path, detached from the caller. An application
// folder "X.app" runs "X.app/X" when present. True when it started.
bool qvpLaunchApplication(const std::string& path);
