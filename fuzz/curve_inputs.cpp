// Curves read from outside. The first byte picks the input, the rest is it:
//   0 a transfer-curve set's XML text (qvCurveSet::FromXML, and Load of the
//     same text as a file): a set that loads saves to text that loads to the
//     same metadata and curves (the same knot text and kind of
//     interpolation, the same value at every x, compared as numbers);
//   1 an ICC profile whose video-card gamma curves are read
//     (zuSLGetProfileVideoCurves), written back (zuSLSetProfileVideoCurves),
//     saved and loaded: the curves read after each step are those written,
//     to the 16 bits of a table entry.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "Curves/qvCurveSet.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"
#include "qvFuzzScratch.h"
#include "zuFuzzSupport.h"

namespace {

typedef qvFuzzScratch CurveFuzzFolder;

const CurveFuzzFolder& Folder() {
    static CurveFuzzFolder folder("qv_curve_fuzz");
    return folder;
}

// Everything a set holds: its metadata, its curves as their knot text and
// kind of interpolation, and their values from -0.5 to 1.5 and around x1.
// The values are compared as numbers: the writer writes a knot of -0 as 0,
// which gives the same values.
struct SetContents {
    std::vector<std::string> text;
    std::vector<double> values;

    bool operator!=(const SetContents& other) const {
        if (text != other.text || values.size() != other.values.size()) return true;
        const double* a = values.data();
        const double* b = other.values.data();
        for (size_t i = 0; i < values.size(); ++i)
            if (!(a[i] == b[i]) && !(std::isnan(a[i]) && std::isnan(b[i]))) return true;
        return false;
    }
};

// Values taken of each curve: the grid, then x1 and the doubles either side.
constexpr size_t kGrid = 129;
constexpr size_t kValuesPerCurve = kGrid + 3;

SetContents Contents(qvCurveSet& set) {
    SetContents all;
    all.text = set.GetMetaData();
    for (uint32_t i = 0; i < set.GetNumCurves(); ++i) {
        const std::vector<std::string>& meta = set.GetCurveMetaData(i);
        all.text.insert(all.text.end(), meta.begin(), meta.end());
        all.text.push_back("|");
    }
    const std::vector<std::string> names = set.GetCurveNames();
    // No std::vector<double> grows here: the linker may take the harness's
    // unoptimised copies of its functions for the engine's.
    std::vector<double> values(names.size() * kValuesPerCurve, 0.0);
    all.values.swap(values);
    double* value = all.values.data();
    for (const std::string& name : names) {
        qvCurve curve = qvCurveSetEntry().curve;
        all.text.push_back(name + "=" + qvCurveSet::CurveToText(set.GetCurve(name, curve)));
        all.text.push_back(curve.linearInterpolateMode ? "linear" : "hermite");
        for (size_t k = 0; k < kGrid; ++k) *value++ = curve.Evaluate((static_cast<double>(k) - 32.0) / 64.0);
        for (double v : {curve.x1, std::nextafter(curve.x1, -HUGE_VAL), std::nextafter(curve.x1, HUGE_VAL)})
            *value++ = std::isfinite(curve.x1) ? curve.Evaluate(v) : 0.0;
    }
    return all;
}

void CurveSet(const std::string& text) {
    qvCurveSet set;
    try {
        if (set.FromXML(text) != qvCurveSet::kOK) return;
    } catch (const qvException&) {
        return;
    }
    std::string saved;
    if (set.ToXML(saved) != qvCurveSet::kOK) return;  // a key that is no XML name is refused
    qvCurveSet again;
    if (again.FromXML(saved) != qvCurveSet::kOK || Contents(again) != Contents(set)) std::abort();
    // The same through a file.
    const qvPath file(Folder().path + "/again.xml");
    qvCurveSet loaded;
    if (again.Save(file) != qvCurveSet::kOK || loaded.Load(file) != qvCurveSet::kOK ||
        Contents(loaded) != Contents(set))
        std::abort();
}

bool Near(const std::vector<double>& a, const std::vector<double>& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - b[i]) <= 1.0 / 131070.0 + 1e-12)) return false;
    return true;
}

void VideoCurves(zuHandle* key, std::vector<uint8_t>& bytes) {
    zuHandle* profile = zuFuzzLoadProfile(key, bytes);
    if (profile == nullptr) return;
    std::vector<double> curves(3 * 256, -1.0);
    zuDoubleList list{3, 256, curves.data()};
    zuDoubleList* listPtr = &list;
    uint32_t kind = 0;
    if (zuSLGetProfileVideoCurves(key, profile, nullptr, &kind, &listPtr) != 0) {
        zuRelease(profile);
        return;
    }
    // Table entries hold 0..1.
    for (double& v : curves) v = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
    std::vector<double> back(curves.size(), -1.0);
    zuDoubleList backList{3, 256, back.data()};
    zuDoubleList* backPtr = &backList;
    if (zuSLSetProfileVideoCurves(key, profile, nullptr, &list) != 0 ||
        zuSLGetProfileVideoCurves(key, profile, nullptr, &kind, &backPtr) != 0 || kind != 0 || !Near(curves, back))
        std::abort();
    const std::string path = Folder().path + "/profile.icc";
    std::remove(path.c_str());
    zuHandle* reloaded = nullptr;
    if (zuSaveProfile(key, profile, path.c_str()) == 0) {
        std::vector<double> again(curves.size(), -1.0);
        zuDoubleList againList{3, 256, again.data()};
        zuDoubleList* againPtr = &againList;
        if (zuLoadProfile(key, path.c_str(), &reloaded) != 0 ||
            zuSLGetProfileVideoCurves(key, reloaded, nullptr, &kind, &againPtr) != 0 || again != back)
            std::abort();  // a saved profile that does not load, or other curves
        zuRelease(reloaded);
    }
    zuRelease(profile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zuFuzzKey fuzzKey;
    Folder();
    unsigned which = 0;
    if (!qvFuzzSelect(data, size, 2, which)) return 0;
    if (which == 0) {
        CurveSet(std::string(reinterpret_cast<const char*>(data), size));
    } else {
        std::vector<uint8_t> bytes(data, data + size);
        VideoCurves(fuzzKey.key, bytes);
    }
    return 0;
}
