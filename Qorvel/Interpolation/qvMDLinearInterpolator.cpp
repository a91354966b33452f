#include "Interpolation/qvMDLinearInterpolator.h"

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {
constexpr uint32_t kClassCode = 0x6D646C6E;  // "mdln"
constexpr uint32_t kVersion = 1;

void Check(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}
}  // namespace

qvMDLinearInterpolator::qvMDLinearInterpolator() = default;

qvMDLinearInterpolator::qvMDLinearInterpolator(uint32_t numInputs, uint32_t numOutputs)
    : qvMDInterpolator(numInputs, numOutputs) {}

qvMDLinearInterpolator::qvMDLinearInterpolator(const qvMDLinearInterpolator& other)
    : qvMDInterpolator(other) {}

qvMDLinearInterpolator::~qvMDLinearInterpolator() = default;

void qvMDLinearInterpolator::Prepare() { cellValues.clear(); }

void qvMDLinearInterpolator::InterpolateCell(const std::vector<uint32_t>& cells,
                                             const std::vector<double>& f,
                                             std::vector<double>& output) {
    InterpolateAt(grid.GetElementIndex(cells) * numOutChannels, cells.data(), f.data(),
                  output.data());
}

void qvMDLinearInterpolator::InterpolateAt(uint64_t knotIndex, const uint32_t*, const double* f,
                                           double* output) {
    const size_t n = grid.GetNumChannels();
    const size_t m = numOutChannels;
    size_t h = size_t(1) << (n - 1);
    if (cellValues.size() != h * m) cellValues.resize(h * m);
    const double* knots = knotValues.data() + knotIndex;
    const uint64_t* corners = cornerOffsets.data();
    double* values = cellValues.data();

    // Along the first channel between the two halves of the corners, then
    // halving along each further channel.
    const double f0 = f[0];
    for (size_t j = 0; j < h; ++j) {
        const double* lo = knots + corners[j] * m;
        const double* hi = knots + corners[j + h] * m;
        for (size_t k = 0; k < m; ++k) values[j * m + k] = (hi[k] - lo[k]) * f0 + lo[k];
    }
    for (size_t c = 1; c < n; ++c) {
        h /= 2;
        const double fc = f[c];
        const size_t half = h * m;
        for (size_t i = 0; i < half; ++i)
            values[i] = (1.0 - fc) * values[i] + fc * values[i + half];
    }
    for (size_t k = 0; k < m; ++k) output[k] = values[k];
}

void qvMDLinearInterpolator::Save(qvDictionary& dict) const {
    qvDictionary baseDict;
    qvMDInterpolator::Save(baseDict);
    Check(dict.AddUInt32("id", kClassCode));
    Check(dict.AddUInt32("version", kVersion));
    Check(dict.AddDictionary("base", baseDict));
}

void qvMDLinearInterpolator::Load(const qvDictionary& dict) {
    uint32_t id = 0;
    uint32_t version = 0;
    dict.GetUInt32("id", id);
    dict.GetUInt32("version", version);
    if (id != kClassCode || version != kVersion)
        throw qvFileFormatException("Invalid qvMDLinearInterpolator dictionary version", QV_HERE);
    const qvDictionary* baseDict = nullptr;
    if (dict.GetDictionary("base", baseDict) != 0 || baseDict == nullptr)
        throw qvFileFormatException("qvMDLinearInterpolator dictionary malformed", QV_HERE);
    qvMDInterpolator::Load(*baseDict);
    Prepare();
}
