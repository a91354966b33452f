/*
 * Collects facts about the processor, memory and system into a dictionary, by way of a replaceable
 * source object. qvGetMachineInfo takes the current source, made on first use as the Linux one,
 * and queries it after the mutex is released, so the mutex guards the pointer and not the queries.
 * A text or memory size that the Linux source cannot read comes back as an empty string or 0.
 */
#include "ProfileBuilders/qvMachineInfo.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

namespace {

std::mutex machineInfoMutex;
std::shared_ptr<qvMachineInfoSource> machineInfoSource;

std::string MachineInfoTrim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A missing, unreadable or empty file gives an empty string, so callers cannot tell these cases
// apart.
std::string MachineInfoReadLine(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::string();
    return MachineInfoTrim(line);
}

// Returns a shared copy, so a source replaced during a query lives until that query ends.
std::shared_ptr<qvMachineInfoSource> MachineInfoCurrentSource() {
    std::lock_guard<std::mutex> lock(machineInfoMutex);
    if (!machineInfoSource) machineInfoSource = std::make_shared<qvLinuxMachineInfoSource>();
    return machineInfoSource;
}

}  // namespace

std::string qvLinuxMachineInfoSource::GetCpuBrand() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = MachineInfoTrim(line.substr(0, colon));
        // The key's name differs between processor architectures. The first match wins, and the
        // value keeps any later colons.
        if (key == "model name" || key == "Model" || key == "cpu model")
            return MachineInfoTrim(line.substr(colon + 1));
    }
    return std::string();
}

std::string qvLinuxMachineInfoSource::GetModel() {
    return MachineInfoReadLine("/sys/class/dmi/id/product_name");
}

uint64_t qvLinuxMachineInfoSource::GetMemoryBytes() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    // totalram counts units of mem_unit bytes; both are widened first so that the product is taken
    // in 64 bits.
    return static_cast<uint64_t>(info.totalram) * static_cast<uint64_t>(info.mem_unit);
}

bool qvLinuxMachineInfoSource::HasSSE2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2") != 0;
#else
    return false;
#endif
}

uint32_t qvLinuxMachineInfoSource::GetPhysicalCores() {
    // Core ids can repeat across packages, and hardware threads of a core share one, so distinct
    // pairs are counted: 8 processors with two threads per core give 4. If no core id can be read,
    // the logical count is used.
    std::set<std::pair<std::string, std::string>> cores;
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    for (long cpu = 0; cpu < count && cpu < 4096; ++cpu) {
        const std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        const std::string package = MachineInfoReadLine((base + "physical_package_id").c_str());
        const std::string core = MachineInfoReadLine((base + "core_id").c_str());
        if (!core.empty()) cores.emplace(package, core);
    }
    return static_cast<uint32_t>(cores.empty() ? GetLogicalCores() : cores.size());
}

uint32_t qvLinuxMachineInfoSource::GetLogicalCores() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<uint32_t>(count) : 0;
}

std::string qvLinuxMachineInfoSource::GetVersionOutput() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0) continue;
        std::string value = MachineInfoTrim(line.substr(11));
        // Drops one pair of matching quotes; the size test keeps a lone quote from counting as
        // both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value + "\n";
    }
    return std::string();
}

// Returns null if no source was set or made yet. Passing null brings the Linux source back at the
// next query.
std::shared_ptr<qvMachineInfoSource> qvSetMachineInfoSource(std::shared_ptr<qvMachineInfoSource> source) {
    std::lock_guard<std::mutex> lock(machineInfoMutex);
    std::shared_ptr<qvMachineInfoSource> previous = std::move(machineInfoSource);
    machineInfoSource = std::move(source);
    return previous;
}

void qvGetMachineInfo(qvCountedPointer<qvDictionary>& info) {
    info = qvCountedPointer<qvDictionary>(new qvDictionary());
    const std::shared_ptr<qvMachineInfoSource> source = MachineInfoCurrentSource();
    qvDictionary& d = *info;
    d.AddString("CpuType", source->GetCpuBrand());
    d.AddString("Model", source->GetModel());
    // Shifting by 20 turns bytes into units of 2^20: 8589934592 becomes 8192.
    d.AddUInt32("Memory(MB)", static_cast<uint32_t>(source->GetMemoryBytes() >> 20));
    d.AddString("HasSSE", source->HasSSE2() ? "true" : "false");
    d.AddUInt32("NumPhysicalCores", source->GetPhysicalCores());
    d.AddUInt32("NumLogicalCores", source->GetLogicalCores());
    // At most 2047 bytes of the output; its first line feed is removed.
    std::string version = source->GetVersionOutput();
    if (version.size() > 2047) version.resize(2047);
    const size_t feed = version.find('\n');
    if (feed != std::string::npos) version.erase(feed, 1);
    d.AddString("OSVer", version);
}

// qvGetMachineInfo replaces the dictionary, so entries in the one passed in are not carried over,
// and the extra entry has to be added after that call.
void qvAddMachineInfo(qvCountedPointer<qvDictionary>& info) {
    qvGetMachineInfo(info);
    info->AddUInt32("size_t size", static_cast<uint32_t>(sizeof(size_t) * 8));
}
