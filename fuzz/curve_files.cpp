// Arbitrary bytes, through the exported calls, as (first byte modulo 3):
//   0 a curve file: zuLoadCurve;
//   1 a transfer-curve-set file: zuLoadTransferCurveSet;
//   2 the knots and options of zuCreateCurveByKnotPoints, as text: numbers
//     in pairs (x, y), and among them the options "D y0 x1 y1"
//     (Discontinuity), "A n" (AllowY1Change) and "H c" (HighlightContrast),
//     and "S" followed by one blank and the rest of its line, the separation
//     the curve goes into a set under (else "Cyan");
// then the getters of what loaded or was made, a save and a load of the
// saved file. A load that fails hands out no handle. A curve that loads or
// is made answers every getter and saves to a curve file that loads back to
// the same curve (the same value at every x) and saves again to the same
// bytes. It goes into a set made through the calls, and a set that saves (a
// loaded one too) loads back to the same names and the same curves under
// them, the same value at every x; one that does not save is refused with 27
// and leaves no file. Nothing may crash, hang or read out of bounds.
//
// A first byte of 3, 4 or 5 also asks the first curve of the input for a
// change's preview (zuEvalCurve with knots) and a knot-point range
// (zuEvalKnotPointRange): each builds changed curves, the range one at every
// trial of its search, which costs some fifty times the rest of an input,
// so the other inputs leave them out (and a mutated first byte seldom asks
// for them). The files live in a memory-backed folder (the writer syncs
// each file).
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "qvFuzzScratch.h"

namespace {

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

// The getters of a curve; with changes, a change's preview and a
// knot-point range too.
void ZuCurveFilesFuzzCurve(zuHandle* key, zuHandle* curve, bool changes) {
    double y0 = 0, x1 = 0, y1 = 0;
    if (zuReadCurveDiscontinuity(key, curve, &y0, &x1, &y1) != 0) std::abort();
    std::vector<double> x{-0.5, 0.0, 0.25, 0.5, 0.75, 1.0, 1.5}, y(x.size());
    zuDoubleList in{1, static_cast<uint32_t>(x.size()), x.data()}, out{1, static_cast<uint32_t>(y.size()), y.data()};
    uint32_t flag = 0;
    if (zuEvalCurve(key, curve, nullptr, &in, nullptr, &out, &flag) != 0) std::abort();
    if (!changes) return;
    std::vector<double> knots{0.25, 0.0, 0.5, 0.01, 0.75, 0.0};
    zuDoubleList k{2, 3, knots.data()};
    zuEvalCurve(key, curve, &k, &in, nullptr, &out, &flag);
    double low = 0, high = 0;
    zuEvalKnotPointRange(key, curve, &k, 1, nullptr, &low, &high, &flag);
}

// The harness grows no std::vector<double> (push_back, insert): the linker
// may take the harness's unoptimised copies of those functions for the
// engine's own, which slows every curve call down.

// The curve's values at x from -0.5 to 1.5 and at each of the positions
// given (x1 among them), just below and just above them.
std::vector<double> ZuCurveFilesFuzzValues(zuHandle* key, zuHandle* curve, const double* at, size_t atCount,
                                           double x1) {
    const size_t grid = 129;
    std::vector<double> x(grid + 3 * (atCount + 1), 0.0);
    double* p = x.data();
    for (size_t k = 0; k < grid; ++k) p[k] = (static_cast<double>(k) - 32.0) / 64.0;
    size_t n = grid;
    for (size_t i = 0; i <= atCount; ++i) {
        const double v = i < atCount ? at[i] : x1;
        if (!std::isfinite(v)) continue;
        p[n++] = v;
        p[n++] = std::nextafter(v, -HUGE_VAL);
        p[n++] = std::nextafter(v, HUGE_VAL);
    }
    std::vector<double> y(n, 0.0);
    zuDoubleList in{1, static_cast<uint32_t>(n), x.data()}, out{1, static_cast<uint32_t>(n), y.data()};
    uint32_t flag = 0;
    if (zuEvalCurve(key, curve, nullptr, &in, nullptr, &out, &flag) != 0) std::abort();
    return y;
}

// Whether two lists hold equal values (not-a-number where the other has it).
bool ZuCurveFilesFuzzSame(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    const double* p = a.data();
    const double* q = b.data();
    for (size_t i = 0; i < a.size(); ++i)
        if (!(p[i] == q[i]) && !(std::isnan(p[i]) && std::isnan(q[i]))) return false;
    return true;
}

// The curve of the separation in the set, or null when the call refuses.
zuHandle* ZuCurveFilesFuzzGet(zuHandle* key, zuHandle* set, const char* separation) {
    zuHandle* params = nullptr;
    if (zuCreateDictionary(key, &params) != 0) std::abort();
    zuAddDictionaryString(key, params, "Separation", separation);
    zuHandle* curve = nullptr;
    if (zuGetTransferCurve(key, params, set, &curve) != 0) curve = nullptr;
    zuRelease(params);
    return curve;
}

// The separation names of the set's curves, in order.
std::vector<std::string> ZuCurveFilesFuzzNames(zuHandle* key, zuHandle* set) {
    uint32_t count = 0;
    zuHandle* list = nullptr;
    if (zuGetNumberOfTransferCurves(key, set, &count) != 0 || zuGetTransferCurveNames(key, set, &list) != 0)
        std::abort();
    std::vector<std::string> names(count);
    for (uint32_t i = 0; i < count; ++i) {
        char name[4096];
        uint32_t length = sizeof name;
        if (zuGetStringListItem(key, list, i, &length, name) == 0) names.data()[i] = name;
        else names.data()[i] = "<" + std::to_string(length) + " bytes>";
    }
    zuRelease(list);
    return names;
}

// Saves the set to out: a set that saves loads back with the same names and
// curves
// under the separations (each the same value at every x, the positions given
// too) and saves again to the same bytes; one that does not save is refused
// with 27 and leaves no file.
void ZuCurveFilesFuzzSaveAndLoad(zuHandle* key, zuHandle* set, const std::vector<std::string>& separations,
                                 const double* at, size_t atCount, const std::string& out,
                                 const std::string& again) {
    std::remove(out.c_str());
    std::remove(again.c_str());
    const zuStatus saved = zuSaveTransferCurveSet(key, set, out.c_str());
    if (saved != 0) {
        struct stat info;
        if (saved != 27 || stat(out.c_str(), &info) == 0) std::abort();
        return;
    }
    zuHandle* loaded = nullptr;
    if (zuLoadTransferCurveSet(key, out.c_str(), &loaded) != 0 || loaded == nullptr) std::abort();
    uint32_t count = 0, loadedCount = 0;
    if (zuGetNumberOfTransferCurves(key, set, &count) != 0 ||
        zuGetNumberOfTransferCurves(key, loaded, &loadedCount) != 0 || loadedCount != count)
        std::abort();
    if (ZuCurveFilesFuzzNames(key, loaded) != ZuCurveFilesFuzzNames(key, set)) std::abort();
    for (const std::string& separation : separations) {
        zuHandle* before = ZuCurveFilesFuzzGet(key, set, separation.c_str());
        zuHandle* after = ZuCurveFilesFuzzGet(key, loaded, separation.c_str());
        if ((before == nullptr) != (after == nullptr)) std::abort();
        if (before != nullptr) {
            double y0 = 0, x1 = 0, y1 = 0;
            if (zuReadCurveDiscontinuity(key, before, &y0, &x1, &y1) != 0) std::abort();
            if (!ZuCurveFilesFuzzSame(ZuCurveFilesFuzzValues(key, before, at, atCount, x1),
                                      ZuCurveFilesFuzzValues(key, after, at, atCount, x1)))
                std::abort();
            zuRelease(before);
            zuRelease(after);
        }
    }
    if (zuSaveTransferCurveSet(key, loaded, again.c_str()) != 0 ||
        ZuCurveFilesFuzzRead(out) != ZuCurveFilesFuzzRead(again))
        std::abort();
    zuRelease(loaded);
}

// Saves the curve to a curve file, which loads back to the same curve (the
// same value at every x, the positions given too) and saves again to the
// same bytes.
void ZuCurveFilesFuzzCurveFile(zuHandle* key, zuHandle* curve, const double* at, size_t atCount,
                               const std::string& out, const std::string& again) {
    std::remove(out.c_str());
    std::remove(again.c_str());
    zuHandle* loaded = nullptr;
    if (zuSaveCurve(key, curve, out.c_str()) != 0 || zuLoadCurve(key, out.c_str(), &loaded) != 0) std::abort();
    double y0 = 0, x1 = 0, y1 = 0;
    if (zuReadCurveDiscontinuity(key, curve, &y0, &x1, &y1) != 0) std::abort();
    if (!ZuCurveFilesFuzzSame(ZuCurveFilesFuzzValues(key, curve, at, atCount, x1),
                              ZuCurveFilesFuzzValues(key, loaded, at, atCount, x1)))
        std::abort();
    if (zuSaveCurve(key, loaded, again.c_str()) != 0 || ZuCurveFilesFuzzRead(out) != ZuCurveFilesFuzzRead(again))
        std::abort();
    zuRelease(loaded);
}

// A new set made through the calls holding the curve under the separation.
void ZuCurveFilesFuzzSetOf(zuHandle* key, zuHandle* curve, const std::string& separation, const double* at,
                           size_t atCount, const std::string& out, const std::string& again) {
    zuHandle* set = nullptr;
    zuHandle* params = nullptr;
    if (zuCreateTransferCurveSet(key, nullptr, &set) != 0 || zuCreateDictionary(key, &params) != 0) std::abort();
    zuAddDictionaryString(key, params, "Separation", separation.c_str());
    if (zuAddTransferCurve(key, set, params, curve) != 0) std::abort();
    const std::vector<std::string> separations(1, separation);
    ZuCurveFilesFuzzSaveAndLoad(key, set, separations, at, atCount, out, again);
    zuRelease(params);
    zuRelease(set);
}

// A knot curve made from the text (see above): the words "D", "A" and "H"
// take the next three, one and one numbers as their option, the word "S"
// the rest of its line as the separation, every other number is a knot
// coordinate (an unpaired last one is dropped). The first numbers, knots or
// options, are also evaluated at.
void ZuCurveFilesFuzzMade(zuHandle* key, const std::string& text, bool changes, const std::string& out,
                          const std::string& again) {
    zuHandle* options = nullptr;
    if (zuCreateDictionary(key, &options) != 0) std::abort();
    // A number takes one byte and a separator: no more numbers than that.
    std::vector<double> knots(text.size() / 2 + 2, 0.0);
    double* k = knots.data();
    size_t knotCount = 0;
    const size_t kMostAt = 64;
    double at[kMostAt];
    size_t atCount = 0;
    std::string separation = "Cyan";
    char option = 0;
    double values[3] = {0, 0, 0};
    int need = 0, have = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (p < end) {
        if (separator(*p)) {
            ++p;
            continue;
        }
        const char* q = p;
        while (q < end && !separator(*q)) ++q;
        const size_t length = static_cast<size_t>(q - p);
        const char word = *p;
        double v = 0.0;
        const auto result = std::from_chars(p, q, v);
        p = q;
        if (length == 1 && word == 'S') {
            // The rest of the line after one blank, a TAB or a CR: blanks,
            // TABs, CRs and other bytes the name holds stay in it.
            const char* from = p < end && *p != '\n' ? p + 1 : p;
            const char* to = from;
            while (to < end && *to != '\n') ++to;
            // A name with a byte 0 ends there, as the call reads it.
            separation.assign(from, to);
            separation = separation.c_str();
            if (separation.empty()) separation = "Cyan";
            p = to;
            option = 0;
            continue;
        }
        if (length == 1 && (word == 'D' || word == 'A' || word == 'H')) {
            option = word;
            need = word == 'D' ? 3 : 1;
            have = 0;
            continue;
        }
        if (result.ec != std::errc() || result.ptr != q) {
            option = 0;
            continue;
        }
        if (atCount < kMostAt) at[atCount++] = v;
        if (option == 0) {
            k[knotCount++] = v;
            continue;
        }
        values[have++] = v;
        if (have < need) continue;
        if (option == 'D') zuAddDictionaryDoubles(key, options, "Discontinuity", 3, values);
        else if (option == 'A') zuAddDictionarySInt32(key, options, "AllowY1Change", static_cast<int32_t>(std::fmod(v, 8.0)));
        else zuAddDictionaryDouble(key, options, "HighlightContrast", v);
        option = 0;
    }
    zuDoubleList list{2, static_cast<uint32_t>(knotCount / 2), k};
    zuHandle* curve = nullptr;
    uint32_t increasing = 0;
    if (knotCount >= 2 && zuCreateCurveByKnotPoints(key, &list, options, &curve, &increasing) == 0) {
        ZuCurveFilesFuzzCurve(key, curve, changes);
        ZuCurveFilesFuzzCurveFile(key, curve, at, atCount, out, again);
        ZuCurveFilesFuzzSetOf(key, curve, separation, at, atCount, out, again);
        zuRelease(curve);
    } else if (curve != nullptr) {
        std::abort();
    }
    zuRelease(options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qvFuzzScratch folder("zu_curve_files_fuzz");
    static zuHandle* key = zuCreateKey();
    if (size < 1 || size > 200000) return 0;
    const std::string in = folder.path + "/in", out = folder.path + "/out", again = folder.path + "/again";
    ZuCurveFilesFuzzWrite(in, data + 1, size - 1);
    std::remove(out.c_str());
    std::remove(again.c_str());
    const bool changes = data[0] / 3 == 1;
    if (data[0] % 3 == 2) {
        ZuCurveFilesFuzzMade(key, std::string(reinterpret_cast<const char*>(data + 1), size - 1), changes, out,
                             again);
        return 0;
    }
    if (data[0] % 3 == 0) {
        zuHandle* curve = nullptr;
        if (zuLoadCurve(key, in.c_str(), &curve) != 0) {
            if (curve != nullptr) std::abort();
            return 0;
        }
        if (curve == nullptr) std::abort();
        ZuCurveFilesFuzzCurve(key, curve, changes);
        ZuCurveFilesFuzzCurveFile(key, curve, nullptr, 0, out, again);
        ZuCurveFilesFuzzSetOf(key, curve, "Cyan", nullptr, 0, out, again);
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
            ZuCurveFilesFuzzCurve(key, curve, changes && i == 0);
            zuRelease(curve);
        } else if (name[0] != '\0') {
            std::abort();
        }
        zuRelease(params);
    }
    // A set that saves loads again to the same curves; one whose keys are no
    // XML names, or with a curve no file keeps, is refused.
    const uint32_t named = count < 64 ? count : 64;
    std::vector<std::string> separations(named);
    for (uint32_t i = 0; i < named; ++i) {
        char name[4096];
        uint32_t length = sizeof name;
        if (zuGetStringListItem(key, names, i, &length, name) == 0) separations.data()[i] = name;
    }
    ZuCurveFilesFuzzSaveAndLoad(key, set, separations, nullptr, 0, out, again);
    zuRelease(names);
    zuRelease(dictionary);
    zuRelease(set);
    return 0;
}
