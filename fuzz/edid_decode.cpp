// Fuzzes the EDID decoder and the texts made from its results.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "SLXMonitorIdentity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so a read past the end is caught.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(bytes.get(), data, size);
    char vendor[4], model[14], serial[14];
    uint16_t productCode = 0;
    uint64_t serialNumber = 0;
    int status = decypher_EDID_info(size ? bytes.get() : nullptr, size, vendor, model, serial, productCode,
                                    serialNumber);
    if (status == 0) {
        if (std::strlen(vendor) != 3 || std::strlen(model) > 13 || std::strlen(serial) > 13) __builtin_trap();
        std::string type = SLXComposeMonitorType(vendor, model, productCode);
        std::string id = SLXComposeMonitorIdentifier(type, serial, serialNumber);
        std::string file = SLXMonitorFileName(id);
        if (file.find('/') != std::string::npos || file[0] == '.') __builtin_trap();
    }
    return 0;
}
