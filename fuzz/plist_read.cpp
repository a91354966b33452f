// Fuzzes the property-list reader (XML and binary): whatever it accepts is
// written as XML, and that text must load to the same values, with no slip
// of form; the slips of a text read are each on a line of it, in order, each
// kind said once, and a text refused has none.
#include <algorithm>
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
    // Each slip stands on a line of the text: no further than its line ends
    // (a byte 0x0A or 0x0D each, which counts a UTF-16 text's too) allow,
    // in the order of their lines, and each kind is said once, so no two
    // slips have the same words.
    const size_t lines = 1 + size_t(std::count(data, data + size, '\n')) + size_t(std::count(data, data + size, '\r'));
    for (size_t k = 0; k < slips.size(); ++k) {
        const qvpPlistSlip& slip = slips[k];
        if (slip.line == 0 || slip.line > lines || slip.what.empty()) std::abort();
        if (k > 0 && (slip.line < slips[k - 1].line)) std::abort();
        for (size_t j = 0; j < k; ++j)
            if (slips[j].what == slip.what) std::abort();
    }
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
