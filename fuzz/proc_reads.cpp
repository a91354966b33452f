// The watchdog's reads of /proc: a process's "stat" line (is it a zombie?)
// and the name of a running process from its "cmdline", else its "comm".
// The input is the three files, each a part with a 16-bit length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SLWatchdog.h"
#include "qvFuzzScratch.h"
#include "qvpProcesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::string stat, cmdline, comm;
    qvFuzzPart(data, size, stat);
    qvFuzzPart(data, size, cmdline);
    qvFuzzPart(data, size, comm);
    watchdog::SLWatchdogStatIsZombie(stat);
    const std::vector<uint8_t> args(cmdline.begin(), cmdline.end()), command(comm.begin(), comm.end());
    const std::string fromArgs = qvpProcessName(args, {});
    // A name from the arguments is the last part of a path.
    if (fromArgs.find('/') != std::string::npos || fromArgs.find('\0') != std::string::npos) std::abort();
    const std::string name = qvpProcessName(args, command);
    if (!fromArgs.empty() && name != fromArgs) std::abort();
    // The command name loses its line feeds.
    if (fromArgs.empty() && !name.empty() && name.back() == '\n') std::abort();
    return 0;
}
