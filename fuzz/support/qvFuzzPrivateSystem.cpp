// Linked into every fuzz target that reaches the calibrator's, the monitor
// frameworks' or the review agent's files: before the first input the
// process gets a system of its own in a scratch folder of the run. HOME, the
// XDG folders beneath it and the system root (QORVEL_SYSTEM_ROOT, where
// "/Library/Logs/..." and the other system folders go) point into the
// scratch, so nothing is written outside it; a target may still point HOME
// or the root at a folder of its own. The loggers keep nothing: the work
// logger has no file (its lines go to the system log) and the system log's
// sink drops every line, so a long campaign does not fill the scratch.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "SLXLogs.h"
#include "../qvFuzzPrivateSystem.h"
#include "../qvFuzzScratch.h"
#include "qvpSystemLog.h"

namespace {

struct qvFuzzPrivateSystem {
    std::optional<qvFuzzScratch> scratch{std::in_place, "qv_fuzz_system"};
    qvFuzzPrivateSystem() {
        const std::string home = scratch->path + "/home";
        const std::pair<const char*, std::string> folders[] = {
            {"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_STATE_HOME", home + "/.local/state"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"QORVEL_SYSTEM_ROOT", scratch->path + "/root"},
        };
        for (const auto& [name, value] : folders)
            if (::setenv(name, value.c_str(), 1) != 0) std::abort();
        qvpSetSystemLogSink([](const std::string&) {});
        SLWorkLogger::sharedLogger()->setType(-1);
    }
};

qvFuzzPrivateSystem gFuzzPrivateSystem;

}  // namespace

void qvFuzzLeavePrivateSystem() { gFuzzPrivateSystem.scratch.reset(); }
