// Arbitrary bytes as a curve file (first byte even) or a transfer-curve-set
// file (odd), through the exported calls: zuLoadCurve or
// zuLoadTransferCurveSet, then every getter of what loaded, a save and a load
// of the saved file. A load that fails hands out no handle; what loads
// answers every getter, saves and loads again, and the loaded copy saves to
// the same bytes (so the file kept every number). Nothing may crash, hang or
// read out of bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "API/zuApi.h"

namespace {

struct ZuCurveFilesFuzzFolder {
    std::string path;
    ZuCurveFilesFuzzFolder() {
        char pattern[] = "/tmp/zu_curve_files_fuzz_XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path = std::string(pattern) + "/";
    }
    ~ZuCurveFilesFuzzFolder() {
        for (const char* name : {"in", "out", "again"}) std::remove((path + name).c_str());
        rmdir(path.c_str());
    }
};

void ZuCurveFilesFuzzWrite(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

std::string ZuCurveFilesFuzzRead(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) std::abort();
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

void ZuCurveFilesFuzzCurve(zuHandle* key, zuHandle* curve) {
    double y0 = 0, x1 = 0, y1 = 0;
    if (zuReadCurveDiscontinuity(key, curve, &y0, &x1, &y1) != 0) std::abort();
    std::vector<double> x{-0.5, 0.0, 0.25, 0.5, 0.75, 1.0, 1.5}, y(x.size());
    zuDoubleList in{1, static_cast<uint32_t>(x.size()), x.data()}, out{1, static_cast<uint32_t>(y.size()), y.data()};
    uint32_t flag = 0;
    if (zuEvalCurve(key, curve, nullptr, &in, nullptr, &out, &flag) != 0) std::abort();
    std::vector<double> knots{0.25, 0.0, 0.5, 0.01, 0.75, 0.0};
    zuDoubleList k{2, 3, knots.data()};
    zuEvalCurve(key, curve, &k, &in, nullptr, &out, &flag);
    double low = 0, high = 0;
    zuEvalKnotPointRange(key, curve, &k, 1, nullptr, &low, &high, &flag);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZuCurveFilesFuzzFolder folder;
    static zuHandle* key = zuCreateKey();
    if (size < 1 || size > 200000) return 0;
    const std::string in = folder.path + "in", out = folder.path + "out", again = folder.path + "again";
    ZuCurveFilesFuzzWrite(in, data + 1, size - 1);
    std::remove(out.c_str());
    std::remove(again.c_str());
    if (data[0] % 2 == 0) {
        zuHandle* curve = nullptr;
        if (zuLoadCurve(key, in.c_str(), &curve) != 0) {
            if (curve != nullptr) std::abort();
            return 0;
        }
        if (curve == nullptr) std::abort();
        ZuCurveFilesFuzzCurve(key, curve);
        zuHandle* loaded = nullptr;
        if (zuSaveCurve(key, curve, out.c_str()) != 0 || zuLoadCurve(key, out.c_str(), &loaded) != 0) std::abort();
        ZuCurveFilesFuzzCurve(key, loaded);
        if (zuSaveCurve(key, loaded, again.c_str()) != 0 ||
            ZuCurveFilesFuzzRead(out) != ZuCurveFilesFuzzRead(again))
            std::abort();
        zuRelease(loaded);
        zuRelease(curve);
        return 0;
    }
    zuHandle* set = nullptr;
    if (zuLoadTransferCurveSet(key, in.c_str(), &set) != 0) {
        if (set != nullptr) std::abort();
        return 0;
    }
    if (set == nullptr) std::abort();
    zuHandle* dictionary = nullptr;
    if (zuCreateDictionary(key, &dictionary) != 0) std::abort();
    if (zuGetTransferCurvesSetMetaData(key, dictionary, set) != 0) std::abort();
    uint32_t count = 0;
    if (zuGetNumberOfTransferCurves(key, set, &count) != 0) std::abort();
    zuHandle* names = nullptr;
    if (zuGetTransferCurveNames(key, set, &names) != 0) std::abort();
    for (uint32_t i = 0; i < count && i < 64; ++i) {
        char name[4096];
        uint32_t length = sizeof name;
        if (zuGetStringListItem(key, names, i, &length, name) != 0) continue;
        zuHandle* params = nullptr;
        if (zuCreateDictionary(key, &params) != 0) std::abort();
        zuAddDictionaryString(key, params, "Separation", name);
        zuHandle* curve = nullptr;
        const zuStatus status = zuGetTransferCurve(key, params, set, &curve);
        if (status == 0) {
            ZuCurveFilesFuzzCurve(key, curve);
            zuRelease(curve);
        } else if (name[0] != '\0') {
            std::abort();
        }
        zuRelease(params);
    }
    // A set that saves loads again; one whose keys are no XML names is refused.
    const zuStatus saved = zuSaveTransferCurveSet(key, set, out.c_str());
    if (saved == 0) {
        zuHandle* loaded = nullptr;
        uint32_t loadedCount = 0;
        if (zuLoadTransferCurveSet(key, out.c_str(), &loaded) != 0 ||
            zuGetNumberOfTransferCurves(key, loaded, &loadedCount) != 0 || loadedCount != count)
            std::abort();
        if (zuSaveTransferCurveSet(key, loaded, again.c_str()) != 0 ||
            ZuCurveFilesFuzzRead(out) != ZuCurveFilesFuzzRead(again))
            std::abort();
        zuRelease(loaded);
    } else if (saved != 27) {
        std::abort();
    }
    zuRelease(names);
    zuRelease(dictionary);
    zuRelease(set);
    return 0;
}
