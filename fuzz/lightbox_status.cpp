// Lightbox status replies as the serial line might deliver them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "JNSerialComm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reply(reinterpret_cast<const char*>(data), size);
    int level = -1, second = -1;
    bool failed = JNSerialComm::ParseStatus(reply, &level, &second);
    // Three and five digits at most.
    if (level < -99 || level > 999 || second < -9999 || second > 99999) __builtin_trap();
    if (!failed && size < 22 && reply.find('\0') == std::string::npos && reply.size() < 8) __builtin_trap();
    return 0;
}
