#include "Interpolation/qvMDLinearInterpolator.h"

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {
constexpr uint32_t kLinearInterpolatorClassCode = 0x6D646C6E;  // "mdln"
constexpr uint32_t kLinearInterpolatorVersion = 1;

void CheckMDLinearInterpolator(int32_t status) {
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
    const size_t n = cells.size();
    const size_t m = numOutChannels;
    size_t h = size_t(1) << (n - 1);
    cellValues.resize(h * m);
    const uint64_t b = grid.GetElementIndex(cells);
    const double* knots = knotValues.data();
    double* values = cellValues.data();

    const double f0 = f[0];
    for (size_t j = 0; j < h; ++j) {
        const double* lo = knots + (b + cornerOffsets[j]) * m;
        const double* hi = knots + (b + cornerOffsets[j + h]) * m;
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
    CheckMDLinearInterpolator(dict.AddUInt32("id", kLinearInterpolatorClassCode));
    CheckMDLinearInterpolator(dict.AddUInt32("version", kLinearInterpolatorVersion));
    CheckMDLinearInterpolator(dict.AddDictionary("base", baseDict));
}

void qvMDLinearInterpolator::Load(const qvDictionary& dict) {
    uint32_t id = 0;
    uint32_t version = 0;
    dict.GetUInt32("id", id);
    dict.GetUInt32("version", version);
    if (id != kLinearInterpolatorClassCode || version != kLinearInterpolatorVersion)
        throw qvFileFormatException("Invalid qvMDLinearInterpolator dictionary version", QV_HERE);
    const qvDictionary* baseDict = nullptr;
    if (dict.GetDictionary("base", baseDict) != 0 || baseDict == nullptr)
        throw qvFileFormatException("qvMDLinearInterpolator dictionary malformed", QV_HERE);
    qvMDInterpolator::Load(*baseDict);
    Prepare();
}
