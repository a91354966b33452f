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

namespace {
// Along the first channel between the two halves of the corners, then
// halving along each further channel. `values` holds 2^(n-1) m entries.
// N and M are the input and output counts when known at compile time.
template <size_t N, size_t M>
inline void MultilinearReduce(size_t n, size_t m, const double* knots, const uint64_t* corners,
                              const double* f, double* values, double* output) {
    if constexpr (N != 0) n = N;
    if constexpr (M != 0) m = M;
    size_t h = size_t(1) << (n - 1);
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
        for (size_t i = 0; i < half; ++i) values[i] = (1.0 - fc) * values[i] + fc * values[i + half];
    }
    for (size_t k = 0; k < m; ++k) output[k] = values[k];
}

// MultilinearReduce for three or four inputs, one output at a time on
// registers, with the same operations in the same order.
template <size_t N>
inline void MultilinearReduceN(size_t m, const double* knots, const uint64_t* corners,
                               const double* f, double* output) {
    static_assert(N == 3 || N == 4);
    constexpr size_t h = size_t(1) << (N - 1);
    uint64_t lo[h], hi[h];
    for (size_t j = 0; j < h; ++j) {
        lo[j] = corners[j] * m;
        hi[j] = corners[j + h] * m;
    }
    const double f0 = f[0], f1 = f[1], f2 = f[2];
    auto mix = [](double a, double b, double fc) { return (1.0 - fc) * a + fc * b; };
    for (size_t k = 0; k < m; ++k) {
        const double* v = knots + k;
        auto edge = [&](size_t j) { return (v[hi[j]] - v[lo[j]]) * f0 + v[lo[j]]; };
        if constexpr (N == 3) {
            double a0 = edge(0), a1 = edge(1), a2 = edge(2), a3 = edge(3);
            a0 = mix(a0, a2, f1);
            a1 = mix(a1, a3, f1);
            output[k] = mix(a0, a1, f2);
        } else {
            const double f3 = f[3];
            double a0 = edge(0), a1 = edge(1), a2 = edge(2), a3 = edge(3);
            double a4 = edge(4), a5 = edge(5), a6 = edge(6), a7 = edge(7);
            a0 = mix(a0, a4, f1);
            a1 = mix(a1, a5, f1);
            a2 = mix(a2, a6, f1);
            a3 = mix(a3, a7, f1);
            a0 = mix(a0, a2, f2);
            a1 = mix(a1, a3, f2);
            output[k] = mix(a0, a1, f3);
        }
    }
}
}  // namespace

void qvMDLinearInterpolator::InterpolateAt(uint64_t knotIndex, const uint32_t*, const double* f,
                                           double* output) {
    const size_t n = grid.GetNumChannels();
    const size_t m = numOutChannels;
    const double* knots = knotValues.data() + knotIndex;
    const uint64_t* corners = cornerOffsets.data();
    if (n == 3) return MultilinearReduceN<3>(m, knots, corners, f, output);
    if (n == 4) return MultilinearReduceN<4>(m, knots, corners, f, output);
    const size_t size = (size_t(1) << (n - 1)) * m;
    if (cellValues.size() != size) cellValues.resize(size);
    MultilinearReduce<0, 0>(n, m, knots, corners, f, cellValues.data(), output);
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
