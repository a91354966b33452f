// Running processes (from /proc) and a launcher.
#pragma once

#include <cstdint>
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

// The name of a process from the bytes of its /proc/<pid>/cmdline (its
// arguments, each ended by a zero), else of its /proc/<pid>/comm (the
// kernel's short command name, ended by a line feed); empty when neither
// gives one.
std::string qvpProcessName(const std::vector<uint8_t>& cmdline, const std::vector<uint8_t>& comm);

// Starts the program at path, detached from the caller. An application
// folder "X.app" runs "X.app/X" when present. True when it started.
bool qvpLaunchApplication(const std::string& path);
