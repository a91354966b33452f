// PR-650 replies as the serial line might deliver them: the first byte
// picks the status text or the measurement record, the rest is the reply.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "PR650Module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* reply = data + 1;
    const size_t n = size - 1;
    if (data[0] & 1) {
        int32_t status = PR650ReplyStatus(reinterpret_cast<const char*>(reply), n);
        if (status != kPR650ExchangeFailed && (status < -999999999 || status > 999999999)) __builtin_trap();
        return 0;
    }
    PR650Record record;
    bool checksumOK = false;
    bool unpacked = PR650UnpackRecord(reply, n, record, checksumOK);
    if (unpacked != (n >= kPR650RecordOffset + kPR650RecordSize)) __builtin_trap();
    if (unpacked) {
        double out[36];
        PR650Resample(record.spectrum, out);
    }
    return 0;
}
