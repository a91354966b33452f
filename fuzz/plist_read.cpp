// Fuzzes the property-list reader (XML and binary): whatever it accepts is
// written as XML, and that text must load to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "qvFuzzPlistSupport.h"
#include "qvpPlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvpPlist value;
    std::string error;
    if (!qvpPlistParse(data, size, value, &error)) return 0;
    qvpPlist again;
    if (!qvFuzzPlistReload(value, again) || !qvFuzzPlistSame(value, again)) std::abort();
    return 0;
}
