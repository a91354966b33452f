#include "Interpolation/qvMDSimplexInterpolator.h"

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {
constexpr uint32_t kClassCode = 0x6D647378;  // "mdsx"
constexpr uint32_t kVersion = 1;

void Check(int32_t status) {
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

void qvMDSimplexInterpolator::Prepare() {}

void qvMDSimplexInterpolator::InterpolateCell(const std::vector<uint32_t>& cells,
                                              const std::vector<double>& f,
                                              std::vector<double>& output) {
    InterpolateAt(grid.GetElementIndex(cells) * numOutChannels, cells.data(), f.data(),
                  output.data());
}

void qvMDSimplexInterpolator::InterpolateAt(uint64_t knotIndex, const uint32_t*, const double* f,
                                            double* output) {
    const size_t n = grid.GetNumChannels();
    const size_t m = numOutChannels;
    // Per input channel: the distance in the knot values between neighbouring
    // nodes along it, and the point's fraction along it; largest fraction
    // first. At most 16 entries: an insertion sort, which keeps channels of
    // equal fractions in order and stays within the array whatever the
    // fractions (not-a-number included).
    uint64_t stepOffsets[kMaxInputs];
    double stepFractions[kMaxInputs];
    for (size_t i = 0; i < n; ++i) {
        const uint64_t offset = KnotStride(static_cast<uint32_t>(i));
        const double fraction = f[i];
        size_t j = i;
        while (j > 0 && stepFractions[j - 1] < fraction) {
            stepOffsets[j] = stepOffsets[j - 1];
            stepFractions[j] = stepFractions[j - 1];
            --j;
        }
        stepOffsets[j] = offset;
        stepFractions[j] = fraction;
    }

    const double* knots = knotValues.data();
    const double* p = knots + knotIndex;
    if (m == 3) {
        double o0 = p[0], o1 = p[1], o2 = p[2];
        for (size_t s = 0; s < n; ++s) {
            const double* q = p + stepOffsets[s];
            const double fs = stepFractions[s];
            o0 = o0 + (q[0] - p[0]) * fs;
            o1 = o1 + (q[1] - p[1]) * fs;
            o2 = o2 + (q[2] - p[2]) * fs;
            p = q;
        }
        output[0] = o0;
        output[1] = o1;
        output[2] = o2;
        return;
    }
    for (size_t k = 0; k < m; ++k) output[k] = p[k];
    for (size_t s = 0; s < n; ++s) {
        const double* q = p + stepOffsets[s];
        const double fs = stepFractions[s];
        for (size_t k = 0; k < m; ++k) output[k] = output[k] + (q[k] - p[k]) * fs;
        p = q;
    }
}

void qvMDSimplexInterpolator::Save(qvDictionary& dict) const {
    qvDictionary baseDict;
    qvMDInterpolator::Save(baseDict);
    Check(dict.AddUInt32("id", kClassCode));
    Check(dict.AddUInt32("version", kVersion));
    Check(dict.AddDictionary("base", baseDict));
}

void qvMDSimplexInterpolator::Load(const qvDictionary& dict) {
    uint32_t id = 0;
    uint32_t version = 0;
    dict.GetUInt32("id", id);
    dict.GetUInt32("version", version);
    if (id != kClassCode || version != kVersion)
        throw qvFileFormatException("Invalid qvMDSimplexInterpolator dictionary version", QV_HERE);
    const qvDictionary* baseDict = nullptr;
    if (dict.GetDictionary("base", baseDict) != 0 || baseDict == nullptr)
        throw qvFileFormatException("qvMDSimplexInterpolator dictionary malformed", QV_HERE);
    qvMDInterpolator::Load(*baseDict);
    Prepare();
}
