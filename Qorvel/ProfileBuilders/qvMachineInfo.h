// A description of the computer that builds a profile, for the private
// machine-information tag 'Tmch': processor, model, memory, SSE2, cores and
// operating-system version. The values come from a replaceable source; the
// default one reads Linux's own interfaces (no shell is run).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "System/qvCountedPointer.h"
#include "Utilities/qvDictionary.h"

class qvMachineInfoSource {
public:
    virtual ~qvMachineInfoSource() {}
    virtual std::string GetCpuBrand() = 0;
    virtual std::string GetModel() = 0;
    virtual uint64_t GetMemoryBytes() = 0;
    virtual bool HasSSE2() = 0;
    virtual uint32_t GetPhysicalCores() = 0;
    virtual uint32_t GetLogicalCores() = 0;
    // The operating system's product version as a command would print it
    // (normally one line ended by a line feed).
    virtual std::string GetVersionOutput() = 0;
};

// The host's values: /proc/cpuinfo, the DMI product name, sysinfo, the sysfs
// CPU topology, the processor's SSE2 flag and /etc/os-release.
class qvLinuxMachineInfoSource : public qvMachineInfoSource {
public:
    std::string GetCpuBrand() override;
    std::string GetModel() override;
    uint64_t GetMemoryBytes() override;
    bool HasSSE2() override;
    uint32_t GetPhysicalCores() override;
    uint32_t GetLogicalCores() override;
    std::string GetVersionOutput() override;
};

// Replaces the source (an empty pointer restores the host's); returns the
// previous one.
std::shared_ptr<qvMachineInfoSource> qvSetMachineInfoSource(std::shared_ptr<qvMachineInfoSource> source);

// A new dictionary in place of the one held: "CpuType", "Model",
// "Memory(MB)", "HasSSE", "NumPhysicalCores", "NumLogicalCores", "OSVer".
void qvGetMachineInfo(qvCountedPointer<qvDictionary>& info);
// qvGetMachineInfo, then "size_t size" (the size type's width in bits).
void qvAddMachineInfo(qvCountedPointer<qvDictionary>& info);
