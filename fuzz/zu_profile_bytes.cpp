// Two ICC profiles and a byte list through the exported byte-list calls.
// Input: one byte of settings (list channels 1..8 in the low three bits plus
// one, source intent in bits 3..4, destination intent in bits 5..6), the
// source profile's length (32 bits, little-endian), the source profile, the
// destination profile's length, the destination profile (a length of 0: the
// source again), then the pixel bytes (at most 512 points). Every call must
// answer with a status, never crash or touch memory past its lists.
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
    const uint32_t channels = (settings & 7u) + 1;
    const int32_t sourceIntent = (settings >> 3) & 3, destinationIntent = (settings >> 5) & 3;
    uint32_t points = static_cast<uint32_t>(size / channels);
    if (points > 512) points = 512;
    // Exactly sized copies, so that a read or write past a list is seen.
    std::vector<uint8_t> pixels(data, data + size_t(points) * channels);

    zuHandle* source = zuFuzzLoadProfile(key, sourceBytes);
    if (source == nullptr) return 0;
    zuHandle* destination = destinationBytes.empty() ? source : zuFuzzLoadProfile(key, destinationBytes);
    if (destination == nullptr) {
        zuRelease(source);
        return 0;
    }
    zuByteList in{channels, points, pixels.empty() ? nullptr : pixels.data()};
    std::vector<uint8_t> lab(size_t(points) * 3 + (points == 0));
    zuByteList labList{3, points, lab.data()};
    (void)zuApplyProfilesABxByteBuffer(key, &in, source, sourceIntent, &labList);
    uint32_t outChannels = 0, pcsChannels = 0;
    if (zuGetProfileNumChannels(key, destination, &outChannels, &pcsChannels) != 0 || outChannels > 15)
        outChannels = 3;
    std::vector<uint8_t> out(size_t(points) * outChannels + (points == 0 || outChannels == 0));
    zuByteList outList{outChannels, points, out.data()};
    (void)zuApplyProfilesABxBAxByteBuffer(key, source, sourceIntent, &in, destination, destinationIntent, &outList);
    if (destination != source) zuRelease(destination);
    zuRelease(source);
    return 0;
}
