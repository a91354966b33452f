// ICC device links through the colorant changes and the join of two links.
// Input: one byte of settings (the amount of the added colorant in the low
// two bits: 0, 0.25, 0.5 or 1; "ICCversion" 2 when bit 2 is set), the first
// profile's length (32 bits, little-endian), the first profile, the second
// profile's length and the second profile (a length of 0: the first again).
// The first gains a colorant and loses its white; the two are joined at
// "Quality" 0 (when each is at most 16 KB: the join runs every node of the
// first's table through both, so larger tables would make a run long), and
// the join gains a colorant and loses its white in turn. Every call must
// answer with a status, never crash.
#include <cstdint>
#include <vector>

#include "API/zuApi.h"
#include "zuFuzzSupport.h"

namespace {

// Both modifiers on one link; their results are released.
void LinkChangesModify(zuHandle* key, zuHandle* link, double amount) {
    zuHandle* out = nullptr;
    if (zuProfileAddColorant(key, link, amount, &out) == 0) zuRelease(out);
    out = nullptr;
    if (zuProfileRemoveWhite(key, link, &out) == 0) zuRelease(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zuFuzzKey fuzzKey;
    zuHandle* key = fuzzKey.key;
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    ++data;
    --size;
    std::vector<uint8_t> firstBytes, secondBytes;
    if (!zuFuzzTake(data, size, firstBytes) || !zuFuzzTake(data, size, secondBytes)) return 0;
    zuHandle* first = zuFuzzLoadProfile(key, firstBytes);
    if (first == nullptr) return 0;
    zuHandle* second = secondBytes.empty() ? nullptr : zuFuzzLoadProfile(key, secondBytes);
    if (second == nullptr) {
        second = first;
        zuRetain(second);
    }
    const double amounts[] = {0.0, 0.25, 0.5, 1.0};
    const double amount = amounts[settings & 3];
    LinkChangesModify(key, first, amount);
    zuHandle* options = nullptr;
    constexpr size_t kJoinBytes = 16384;
    if (firstBytes.size() <= kJoinBytes && secondBytes.size() <= kJoinBytes && zuCreateDictionary(key, &options) == 0) {
        zuAddDictionarySInt32(key, options, "Quality", 0);
        if (settings & 4) zuAddDictionarySInt32(key, options, "ICCversion", 2);
        zuHandle* joined = nullptr;
        if (zuCreateDeviceLinkProfileFrom2DVLs(key, first, second, options, nullptr, nullptr, &joined) == 0) {
            LinkChangesModify(key, joined, amount);
            zuRelease(joined);
        }
        zuRelease(options);
    }
    zuRelease(second);
    zuRelease(first);
    return 0;
}
