// ICC bytes through the profile query and tag calls: the header, text tags
// (the separation estimate, which separates thousands of colours, is left
// out), build information, description and copyright (read, then
// changed and read again), profile IDs of the handle and of the bytes,
// colorant names of both sides, named colours and the named-colour
// exceptions of every entry. Input: the profile's bytes. Every call must
// answer with a status, never crash, leak or touch memory past its lists.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "API/zuApi.h"
#include "zuFuzzSupport.h"

namespace {

// Releases the handle when the call gave one.
void ZuFuzzDrop(zuHandle*& h) {
    if (h != nullptr) zuRelease(h);
    h = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zuFuzzKey fuzzKey;
    zuHandle* key = fuzzKey.key;
    // Exactly sized, so that a read past the bytes is seen.
    std::vector<uint8_t> bytes(data, data + size);
    {
        uint8_t stored[16], computed[16];
        zuByteList buffer{static_cast<uint32_t>(bytes.size()), 0, bytes.empty() ? nullptr : bytes.data()};
        (void)zuGetProfileIDFromBuffer(key, &buffer, stored, computed);
    }
    zuHandle* p = zuFuzzLoadProfile(key, bytes);
    if (p == nullptr) return 0;
    zuHandle* h = nullptr;
    (void)zuGetHeaderFromProfile(key, p, &h);
    ZuFuzzDrop(h);
    (void)zuLoadTBLDDictionaryFromProfile(key, p, &h);
    ZuFuzzDrop(h);

    std::vector<char> text(64);
    for (const char* signature : {"cprt", "desc", "Tbld", "targ"}) {
        uint32_t textSize = static_cast<uint32_t>(text.size());
        (void)zuGetTextTagsFromProfile(key, p, signature, &textSize, text.data());
    }
    (void)zuAddTextTagsToProfile(key, p, "targ", "fuzz");
    (void)zuDeleteTextTagFromProfile(key, p, "cprt");

    zuHandle *t = nullptr, *c = nullptr, *l = nullptr;
    if (zuGetProfileDescriptionTag(key, p, &t, &c, &l) == 0) {
        (void)zuChangeProfileDescriptionTag(key, p, t, c, l);
        ZuFuzzDrop(t), ZuFuzzDrop(c), ZuFuzzDrop(l);
        (void)zuGetProfileDescriptionTag(key, p, &t, &c, &l);
    }
    ZuFuzzDrop(t), ZuFuzzDrop(c), ZuFuzzDrop(l);
    if (zuGetProfileCopyrightTag(key, p, &t, &c, &l) == 0) (void)zuChangeProfileCopyrightTag(key, p, t, c, l);
    ZuFuzzDrop(t), ZuFuzzDrop(c), ZuFuzzDrop(l);

    uint8_t id[16];
    (void)zuGenerateProfileID(key, p, id);
    (void)zuReadProfileID(key, p, id);
    uint32_t contains = 0;
    (void)zuProfileContainsTag(key, p, 0x6E636C32u, &contains);

    // Both sides, with room for the largest device space.
    std::vector<double> labs(3 * 16);
    zuDoubleList labList{3, 16, labs.data()};
    for (uint32_t side = 0; side < 2; ++side) {
        uint32_t isLink = 0, idSize = 64;
        (void)zuGetColorantNamesList(key, p, side, &isLink, &labList, &h, &idSize, text.data());
        ZuFuzzDrop(h);
    }

    zuHandle* options = nullptr;
    (void)zuCreateDictionary(key, &options);
    uint32_t flag = 0, m = 0, dc = 0;
    if (options != nullptr &&
        zuGetNamedColorProfileLists(key, p, options, nullptr, nullptr, nullptr, &flag, &m, &dc) == 0 && m <= 4096 &&
        dc <= 64) {
        std::vector<double> lab(3 * size_t(m) + 1), device(size_t(dc) * m + 1);
        zuDoubleList labs2{3, m, lab.data()}, devices{dc, m, device.data()};
        (void)zuGetNamedColorProfileLists(key, p, options, &h, &labs2, &devices, &flag, &m, &dc);
        ZuFuzzDrop(h);
    }
    ZuFuzzDrop(options);

    uint32_t entries = 0;
    if (zuGetPellixPEXTagDimensions(key, p, nullptr, &entries, &dc) == 0 && dc <= 64) {
        // Every entry, and one past the end.
        for (uint32_t index = 0; index <= entries && index < 64; ++index) {
            uint32_t overrides = 0, dc2 = 0;
            if (zuGetPellixPEXEntryDimensions(key, p, nullptr, &index, &overrides, &dc2) != 0) break;
            if (overrides > 4096) continue;
            uint32_t nameSize = 32, flags = 0;
            char name[32];
            std::vector<double> off(dc + 1), over(dc + 1), per(size_t(dc) * overrides + 1);
            std::vector<uint8_t> perFlags(overrides + 1);
            zuDoubleList offList{dc, 1, off.data()}, overList{dc, 1, over.data()}, perList{dc, overrides, per.data()};
            zuByteList flagList{overrides, 1, perFlags.data()};
            (void)zuGetPellixPEXEntry(key, p, nullptr, &index, &nameSize, name, &flags, &offList, &overList, &h,
                                      &perList, &flagList);
            ZuFuzzDrop(h);
        }
    }
    zuRelease(p);
    return 0;
}
