#include "Interpolation/qvMDSimplexInterpolator.h"

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {
constexpr uint32_t kSimplexInterpolatorClassCode = 0x6D647378;  // "mdsx"
constexpr uint32_t kSimplexInterpolatorVersion = 1;

void CheckMDSimplexInterpolator(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}
}  // namespace

qvMDSimplexInterpolator::qvMDSimplexInterpolator() = default;

qvMDSimplexInterpolator::qvMDSimplexInterpolator(uint32_t numInputs, uint32_t numOutputs)
    : qvMDInterpolator(numInputs, numOutputs) {}

qvMDSimplexInterpolator::qvMDSimplexInterpolator(const qvMDSimplexInterpolator& other)
    : qvMDInterpolator(other) {}

qvMDSimplexInterpolator& qvMDSimplexInterpolator::operator=(const qvMDSimplexInterpolator& other) {
    qvMDInterpolator::operator=(other);
    return *this;
}

qvMDSimplexInterpolator::~qvMDSimplexInterpolator() = default;

void qvMDSimplexInterpolator::Prepare() { simplexSteps.clear(); }

void qvMDSimplexInterpolator::InterpolateCell(const std::vector<uint32_t>& cells,
                                              const std::vector<double>& f,
                                              std::vector<double>& output) {
    const size_t n = f.size();
    const size_t m = numOutChannels;
    simplexSteps.resize(n);
    for (size_t c = 0; c < n; ++c)
        simplexSteps[c] = {cornerOffsets[size_t(1) << (n - 1 - c)] * m, f[c]};
    // Largest fraction first. At most 16 entries: an insertion sort, which also
    // stays within the vector whatever the fractions (not-a-number included).
    for (size_t i = 1; i < n; ++i) {
        const std::pair<uint64_t, double> entry = simplexSteps[i];
        size_t j = i;
        while (j > 0 && simplexSteps[j - 1].second < entry.second) {
            simplexSteps[j] = simplexSteps[j - 1];
            --j;
        }
        simplexSteps[j] = entry;
    }

    const double* knots = knotValues.data();
    uint64_t p = grid.GetElementIndex(cells) * m;
    for (size_t k = 0; k < m; ++k) output[k] = knots[p + k];
    for (size_t s = 0; s < n; ++s) {
        const uint64_t q = p + simplexSteps[s].first;
        const double fs = simplexSteps[s].second;
        for (size_t k = 0; k < m; ++k) output[k] = output[k] + (knots[q + k] - knots[p + k]) * fs;
        p = q;
    }
}

void qvMDSimplexInterpolator::Save(qvDictionary& dict) const {
    qvDictionary baseDict;
    qvMDInterpolator::Save(baseDict);
    CheckMDSimplexInterpolator(dict.AddUInt32("id", kSimplexInterpolatorClassCode));
    CheckMDSimplexInterpolator(dict.AddUInt32("version", kSimplexInterpolatorVersion));
    CheckMDSimplexInterpolator(dict.AddDictionary("base", baseDict));
}

void qvMDSimplexInterpolator::Load(const qvDictionary& dict) {
    uint32_t id = 0;
    uint32_t version = 0;
    dict.GetUInt32("id", id);
    dict.GetUInt32("version", version);
    if (id != kSimplexInterpolatorClassCode || version != kSimplexInterpolatorVersion)
        throw qvFileFormatException("Invalid qvMDSimplexInterpolator dictionary version", QV_HERE);
    const qvDictionary* baseDict = nullptr;
    if (dict.GetDictionary("base", baseDict) != 0 || baseDict == nullptr)
        throw qvFileFormatException("qvMDSimplexInterpolator dictionary malformed", QV_HERE);
    qvMDInterpolator::Load(*baseDict);
    Prepare();
}
