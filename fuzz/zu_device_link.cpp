// Two ICC profiles through the static device-link call at "Quality" 0.
// Input: one byte of settings (rendering intent in the low two bits,
// "BlackPointCompensation" in bit 2, "ICCversion" 2 when bit 3 is set), the
// source profile's length (32 bits, little-endian), the source profile, the
// destination profile's length and the destination profile (a length of 0:
// the source again). Every call must answer with a status, never crash.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "API/zuApi.h"
#include "zuFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zuFuzzKey fuzzKey;
    zuHandle* key = fuzzKey.key;
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    ++data;
    --size;
    std::vector<uint8_t> sourceBytes, destinationBytes;
    if (!zuFuzzTake(data, size, sourceBytes) || !zuFuzzTake(data, size, destinationBytes))
        return 0;
    zuHandle* source = zuFuzzLoadProfile(key, sourceBytes);
    if (source == nullptr) return 0;
    zuHandle* destination = destinationBytes.empty() ? nullptr : zuFuzzLoadProfile(key, destinationBytes);
    if (destination == nullptr) {
        destination = source;
        zuRetain(destination);
    }
    zuHandle* options = nullptr;
    if (zuCreateDictionary(key, &options) == 0) {
        zuAddDictionarySInt32(key, options, "Quality", 0);
        zuAddDictionarySInt32(key, options, "LinkType", 1);
        zuAddDictionarySInt32(key, options, "RenderingIntent", settings & 3);
        zuAddDictionarySInt32(key, options, "BlackPointCompensation", (settings >> 2) & 1);
        if (settings & 8) zuAddDictionarySInt32(key, options, "ICCversion", 2);
        zuHandle* link = nullptr;
        if (zuCreateDeviceLinkProfileFromProfiles(key, source, destination, options, nullptr, nullptr, &link) == 0) {
            // The link must take device values of its source.
            uint32_t in = 0, out = 0;
            if (zuGetProfileNumChannels(key, link, &in, &out) == 0 && in > 0 && in <= 15 && out > 0 && out <= 15) {
                std::vector<double> device(in, 0.5), result(out, 0.0);
                zuDoubleList d{in, 1, device.data()}, r{out, 1, result.data()};
                zuApplyDeviceLink(key, &d, link, &r);
            }
            zuRelease(link);
        }
        zuRelease(options);
    }
    zuRelease(destination);
    zuRelease(source);
    return 0;
}
