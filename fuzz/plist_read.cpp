// Fuzzes the property-list reader (XML and binary) and the XML writer on
// whatever it accepts.
#include <cstddef>
#include <cstdint>

#include "qvpPlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvpPlist value;
    std::string error;
    if (qvpPlistParse(data, size, value, &error)) {
        std::string xml = qvpPlistToXML(value);
        qvpPlist again;
        qvpPlistParse(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), again);
    }
    return 0;
}
