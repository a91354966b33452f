// DDC/CI Get VCP Feature replies as a monitor might send them: the first
// byte picks the code asked for, the rest is the reply as read.
#include <cstddef>
#include <cstdint>

#include "StdMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint16_t current = 0, maximum = 0;
    int32_t rc = SLDDCParseVCPReply(data + 1, size - 1, data[0], &current, &maximum);
    if (rc == 0 && (size < 12 || maximum != ((data[7] << 8) | data[8]))) __builtin_trap();
    return 0;
}
