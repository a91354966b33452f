// Fuzzes the property-list reader (XML and binary): whatever it accepts is
// written as XML, and that text must load to the same values, with no slip
// of form; the slips of a text read are a handful, each on a line of it, and
// a text refused has none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qvFuzzPlistSupport.h"
#include "qvpPlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvpPlist value;
    std::string error;
    std::vector<qvpPlistSlip> slips;
    if (!qvpPlistParse(data, size, value, &error, &slips)) {
        if (!slips.empty()) std::abort();
        return 0;
    }
    if (slips.size() > 8) std::abort();
    for (const qvpPlistSlip& slip : slips)
        if (slip.line == 0 || slip.line > size + 1 || slip.what.empty()) std::abort();
    // One save and one load: the large lists the reader takes cost most in
    // the writing, and only those of a few MB of text are saved.
    if (qvFuzzPlistWeight(value, kQvFuzzPlistSavedWeight) > kQvFuzzPlistSavedWeight) return 0;
    qvpPlist again;
    const std::string xml = qvpPlistToXML(value);
    if (!qvpPlistParse(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), again, &error, &slips) ||
        !slips.empty() || !qvFuzzPlistSame(value, again))
        std::abort();
    return 0;
}
