/*
 * Blends the knot values at the 2^n corners of a grid cell into m outputs, one input channel after
 * another. InterpolateCell turns cell indices into a position in knotValues and hands over to
 * InterpolateAt, which takes a register version for three or four inputs and otherwise a general
 * reduction through the scratch list cellValues. Grid, knot values and corner offsets belong to
 * the base class. Save nests the base's table in a dictionary of its own, and Load checks id and
 * version before the base reads that table back.
 */
#include "Interpolation/qvMDLinearInterpolator.h"

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr uint32_t kLinearInterpolatorClassCode = 0x6D646C6E;  // "mdln"
constexpr uint32_t kLinearInterpolatorVersion = 1;

// Turns a non-zero dictionary status into an exception, so Save stops at the first entry that
// cannot be added.
void CheckMDLinearInterpolator(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}
}  // namespace

qvMDLinearInterpolator::qvMDLinearInterpolator() = default;

qvMDLinearInterpolator::qvMDLinearInterpolator(uint32_t numInputs, uint32_t numOutputs)
    : qvMDInterpolator(numInputs, numOutputs) {}

// cellValues is left out: the copy starts with an empty scratch list, which InterpolateAt sizes
// when it needs it.
qvMDLinearInterpolator::qvMDLinearInterpolator(const qvMDLinearInterpolator& other)
    : qvMDInterpolator(other) {}

qvMDLinearInterpolator::~qvMDLinearInterpolator() = default;

// No result is kept in cellValues between evaluations, so clearing it loses nothing.
void qvMDLinearInterpolator::Prepare() { cellValues.clear(); }

void qvMDLinearInterpolator::InterpolateCell(const std::vector<uint32_t>& cells,
                                             const std::vector<double>& f,
                                             std::vector<double>& output) {
    // InterpolateAt reads KnotStride, and so channelIndex, without a check of its own; the search
    // data must be built first.
    EnsureCellSearch();
    // The element index counts nodes, while knotValues holds numOutChannels values per node: node
    // 5 with 3 outputs starts at 15.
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
    // n must be at least 1, or the shift count wraps. Corners j and j + h differ in channel 0
    // alone, the most significant bit of the corner number.
    size_t h = size_t(1) << (n - 1);
    const double f0 = f[0];
    for (size_t j = 0; j < h; ++j) {
        const double* lo = knots + corners[j] * m;
        const double* hi = knots + corners[j + h] * m;
        for (size_t k = 0; k < m; ++k) values[j * m + k] = (hi[k] - lo[k]) * f0 + lo[k];
    }
    // With two inputs, one output, corner values 0, 10, 4, 14 and f = (0.25, 0.5), the pass above
    // leaves 1 and 11, and this loop gives 0.5 * 1 + 0.5 * 11 = 6.
    for (size_t c = 1; c < n; ++c) {
        h /= 2;
        const double fc = f[c];
        const size_t half = h * m;
        // Writes stay below half and the second operand lies at or above it, so the list can be
        // halved in place.
        for (size_t i = 0; i < half; ++i) values[i] = (1.0 - fc) * values[i] + fc * values[i + half];
    }
    for (size_t k = 0; k < m; ++k) output[k] = values[k];
}

// MultilinearReduce for three or four inputs, one output at a time on
// registers, with the same operations in the same order. `strides` are the
// channels' distances in the knot values: the cell's corners lie at sums of
// them, in the order of the corner offsets (channel 0 most significant).
template <size_t N, size_t M>
inline void MultilinearReduceN(size_t m, const double* knots, const uint64_t* strides,
                               const double* f, double* output) {
    static_assert(N == 3 || N == 4);
    if constexpr (M != 0) m = M;
    // These strides already count the outputs, unlike the corner offsets in MultilinearReduce,
    // which are multiplied by m there.
    const uint64_t s0 = strides[0], s1 = strides[1], s2 = strides[2];
    const double f0 = f[0], f1 = f[1], f2 = f[2];
    auto mix = [](double a, double b, double fc) { return (1.0 - fc) * a + fc * b; };
    size_t k = 0;
#if defined(__SSE2__)
    // Outputs 0 and 1 side by side: the same operations on each lane.
    if constexpr (N == 3 && M == 3) {
        const __m128d one = _mm_set1_pd(1.0), w0 = _mm_set1_pd(f0);
        const __m128d w1 = _mm_set1_pd(f1), w2 = _mm_set1_pd(f2);
        auto edge2 = [&](uint64_t offset) {
            // An unaligned load, because nodes lie three doubles apart and an address need not be
            // a multiple of 16.
            const __m128d lo = _mm_loadu_pd(knots + offset);
            const __m128d hi = _mm_loadu_pd(knots + offset + s0);
            return _mm_add_pd(_mm_mul_pd(_mm_sub_pd(hi, lo), w0), lo);
        };
        auto mix2 = [&](__m128d a, __m128d b, __m128d w) {
            return _mm_add_pd(_mm_mul_pd(_mm_sub_pd(one, w), a), _mm_mul_pd(w, b));
        };
        __m128d a0 = edge2(0), a1 = edge2(s2), a2 = edge2(s1), a3 = edge2(s1 + s2);
        a0 = mix2(a0, a2, w1);
        a1 = mix2(a1, a3, w1);
        _mm_storeu_pd(output, mix2(a0, a1, w2));
        // The third output is left to the scalar loop.
        k = 2;
    }
#endif
    for (; k < m; ++k) {
        const double* v = knots + k;
        // Along channel 0 from the corner at `offset`.
        auto edge = [&](uint64_t offset) { return (v[offset + s0] - v[offset]) * f0 + v[offset]; };
        if constexpr (N == 3) {
            // a0 to a3 stand for channels 1 and 2 at 00, 01, 10, 11, so entries two apart are
            // mixed along channel 1 and then neighbours along channel 2.
            double a0 = edge(0), a1 = edge(s2), a2 = edge(s1), a3 = edge(s1 + s2);
            a0 = mix(a0, a2, f1);
            a1 = mix(a1, a3, f1);
            output[k] = mix(a0, a1, f2);
        } else {
            const uint64_t s3 = strides[3];
            const double f3 = f[3];
            // Channels 1, 2 and 3 are the bits 4, 2 and 1 of the number after a: mixing pairs
            // entries four apart, then two apart, then neighbours.
            double a0 = edge(0), a1 = edge(s3), a2 = edge(s2), a3 = edge(s2 + s3);
            double a4 = edge(s1), a5 = edge(s1 + s3), a6 = edge(s1 + s2), a7 = edge(s1 + s2 + s3);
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
    if (n == 3 || n == 4) {
        uint64_t strides[4];
        for (size_t c = 0; c < n; ++c) strides[c] = KnotStride(static_cast<uint32_t>(c));
        if (n == 3 && m == 3) return MultilinearReduceN<3, 3>(m, knots, strides, f, output);
        if (n == 4 && m == 3) return MultilinearReduceN<4, 3>(m, knots, strides, f, output);
        if (n == 3) return MultilinearReduceN<3, 0>(m, knots, strides, f, output);
        return MultilinearReduceN<4, 0>(m, knots, strides, f, output);
    }
    // Five inputs and three outputs need 16 * 3 = 48 values. The list is resized when that size
    // changes, not per point.
    const size_t size = (size_t(1) << (n - 1)) * m;
    if (cellValues.size() != size) cellValues.resize(size);
    MultilinearReduce<0, 0>(n, m, knots, corners, f, cellValues.data(), output);
}

void qvMDLinearInterpolator::Save(qvDictionary& dict) const {
    qvDictionary baseDict;
    qvMDInterpolator::Save(baseDict);
    CheckMDLinearInterpolator(dict.AddUInt32("id", kLinearInterpolatorClassCode));
    CheckMDLinearInterpolator(dict.AddUInt32("version", kLinearInterpolatorVersion));
    CheckMDLinearInterpolator(dict.AddDictionary("base", baseDict));
}

void qvMDLinearInterpolator::Load(const qvDictionary& dict) {
    // Both start at 0, so a value the dictionary does not deliver fails the comparison below.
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
    // The loaded table may have other channel counts, so the scratch list is dropped.
    Prepare();
}
