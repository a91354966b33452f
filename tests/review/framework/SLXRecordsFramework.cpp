// A stand-in monitor-information framework for the agent's status pass: it
// answers the records of the file named by SLX_TEST_RECORDS (raw 696-byte
// records, as many as the file holds), the calibrator as installed and
// light source 1.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "MonitorInfo9.h"

namespace {
std::vector<MonitorInfo9_t> SLXTestRecords() {
    std::vector<MonitorInfo9_t> records;
    const char* path = std::getenv("SLX_TEST_RECORDS");
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return records;
    MonitorInfo9_t record;
    while (records.size() < 64 && std::fread(&record, sizeof record, 1, f) == 1) records.push_back(record);
    std::fclose(f);
    return records;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t HasSLX() { return 1; }
extern "C" __attribute__((visibility("default"))) int32_t GetLightSource() { return 1; }
extern "C" __attribute__((visibility("default"))) int32_t GetSLXMonitorsInfo9(MonitorInfo9_t* out, int32_t maximum) {
    const std::vector<MonitorInfo9_t> records = SLXTestRecords();
    if (!out) return static_cast<int32_t>(records.size());
    int32_t n = 0;
    for (; n < maximum && static_cast<size_t>(n) < records.size(); ++n) out[n] = records[static_cast<size_t>(n)];
    return n;
}
