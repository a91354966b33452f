/*
 * Interpolates linearly inside one grid cell: it starts at the knot of the cell's lowest corner
 * and steps along the channels in order of falling fraction, adding the knot difference of a step
 * times that step's fraction. InterpolateCell turns cell indices into an offset into the knot
 * array and hands over to InterpolateAt, which gathers the channel strides and picks the walk that
 * suits the channel counts. The class adds no state to its base: Save and Load nest the base's
 * dictionary in one that carries this class's id and version.
 */
#include "Interpolation/qvMDSimplexInterpolator.h"

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

#include <utility>

namespace {
constexpr uint32_t kSimplexInterpolatorClassCode = 0x6D647378;  // "mdsx"
constexpr uint32_t kSimplexInterpolatorVersion = 1;

// Turns a non-zero dictionary status into an exception, so a failed add ends Save instead of
// leaving a dictionary with an entry missing.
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

void qvMDSimplexInterpolator::Prepare() {}

void qvMDSimplexInterpolator::InterpolateCell(const std::vector<uint32_t>& cells,
                                              const std::vector<double>& f,
                                              std::vector<double>& output) {
    EnsureCellSearch();
    // The outputs of one knot lie side by side, so the node number times the output count is the
    // knot's offset: node 5 with three outputs starts at value 15.
    InterpolateAt(grid.GetElementIndex(cells) * numOutChannels, cells.data(), f.data(),
                  output.data());
}

namespace {
// The walk from the cell's lowest corner along the channels, largest
// fraction first. The order is an insertion sort, which keeps channels of
// equal fractions in order and stays within the arrays whatever the
// fractions (not-a-number included). N is the input count when it is known
// at compile time (0 otherwise), M likewise the output count.
template <size_t N, size_t M>
inline void SimplexWalk(size_t n, size_t m, const double* p, const uint64_t* strides,
                        const double* f, double* output) {
    if constexpr (N != 0) n = N;
    if constexpr (M != 0) m = M;
    uint64_t stepOffsets[qvMDInterpolator::kMaxInputs];
    double stepFractions[qvMDInterpolator::kMaxInputs];
    for (size_t i = 0; i < n; ++i) {
        const uint64_t offset = strides[i];
        const double fraction = f[i];
        size_t j = i;
        // The strides move together with their fractions: fractions 0.2, 0.7, 0.5 end as 0.7, 0.5,
        // 0.2, with the strides of channels 1, 2, 0.
        while (j > 0 && stepFractions[j - 1] < fraction) {
            stepOffsets[j] = stepOffsets[j - 1];
            stepFractions[j] = stepFractions[j - 1];
            --j;
        }
        stepOffsets[j] = offset;
        stepFractions[j] = fraction;
    }
    if constexpr (M != 0) {
        // The sum is built in a local array and written out at the end, so the compiler need not
        // assume that a write to output changes the knots.
        double o[M];
        for (size_t k = 0; k < M; ++k) o[k] = p[k];
        for (size_t s = 0; s < n; ++s) {
            const double* q = p + stepOffsets[s];
            const double fs = stepFractions[s];
            // Example with one output, fractions 0.7 and 0.2 and corners 10, 20, 26 along the
            // path: 10 + 10 * 0.7 + 6 * 0.2 = 18.2, the same as weighting the corners by 0.3, 0.5
            // and 0.2.
            for (size_t k = 0; k < M; ++k) o[k] = o[k] + (q[k] - p[k]) * fs;
            // The next offset counts from the corner just reached, so after the last step p stands
            // on the cell's highest corner.
            p = q;
        }
        for (size_t k = 0; k < M; ++k) output[k] = o[k];
    } else {
        for (size_t k = 0; k < m; ++k) output[k] = p[k];
        for (size_t s = 0; s < n; ++s) {
            const double* q = p + stepOffsets[s];
            const double fs = stepFractions[s];
            for (size_t k = 0; k < m; ++k) output[k] = output[k] + (q[k] - p[k]) * fs;
            p = q;
        }
    }
}

// One step of SimplexWalk's insertion sort on registers: moves the later
// entry ahead when its fraction is larger; true when it moved.
inline bool SimplexOrderStep(uint64_t& offsetA, double& fractionA, uint64_t& offsetB,
                             double& fractionB) {
    if (!(fractionA < fractionB)) return false;
    std::swap(offsetA, offsetB);
    std::swap(fractionA, fractionB);
    return true;
}

// SimplexWalk for three or four inputs and three outputs, on registers.
template <size_t N>
inline void SimplexWalkN3(const double* p, const uint64_t* strides, const double* f,
                          double* output) {
    static_assert(N == 3 || N == 4);
    // With three inputs the caller has not filled strides[3], so it is not read and the fourth
    // entry stays a dummy.
    uint64_t o0 = strides[0], o1 = strides[1], o2 = strides[2], o3 = N == 4 ? strides[3] : 0;
    double f0 = f[0], f1 = f[1], f2 = f[2], f3 = N == 4 ? f[3] : 0.0;
    SimplexOrderStep(o0, f0, o1, f1);
    // An entry sinks forward until it meets one that is not smaller: 0.2, 0.5, 0.9 becomes 0.5,
    // 0.2, 0.9, then 0.5, 0.9, 0.2, then 0.9, 0.5, 0.2.
    if (SimplexOrderStep(o1, f1, o2, f2)) SimplexOrderStep(o0, f0, o1, f1);
    if constexpr (N == 4) {
        if (SimplexOrderStep(o2, f2, o3, f3) && SimplexOrderStep(o1, f1, o2, f2))
            SimplexOrderStep(o0, f0, o1, f1);
    }
    double v0 = p[0], v1 = p[1], v2 = p[2];
    auto walk = [&](uint64_t offset, double fraction) {
        const double* q = p + offset;
        v0 = v0 + (q[0] - p[0]) * fraction;
        v1 = v1 + (q[1] - p[1]) * fraction;
        v2 = v2 + (q[2] - p[2]) * fraction;
        p = q;
    };
    walk(o0, f0);
    walk(o1, f1);
    walk(o2, f2);
    if constexpr (N == 4) walk(o3, f3);
    output[0] = v0;
    output[1] = v1;
    output[2] = v2;
}
}  // namespace

// knotIndex is the offset of the lowest corner's first output value, not a node number. The walk
// reads the upper neighbour on each channel even when the fraction is 0, so the cell must not
// start at a channel's last node.
void qvMDSimplexInterpolator::InterpolateAt(uint64_t knotIndex, const uint32_t*, const double* f,
                                            double* output) {
    const size_t n = grid.GetNumChannels();
    const size_t m = numOutChannels;
    uint64_t strides[kMaxInputs];
    for (size_t i = 0; i < n; ++i) strides[i] = KnotStride(static_cast<uint32_t>(i));
    const double* p = knotValues.data() + knotIndex;
    if (m == 3 && n == 3) return SimplexWalkN3<3>(p, strides, f, output);
    if (m == 3 && n == 4) return SimplexWalkN3<4>(p, strides, f, output);
    if (m == 3) return SimplexWalk<0, 3>(n, m, p, strides, f, output);
    SimplexWalk<0, 0>(n, m, p, strides, f, output);
}

void qvMDSimplexInterpolator::Save(qvDictionary& dict) const {
    qvDictionary baseDict;
    qvMDInterpolator::Save(baseDict);
    CheckMDSimplexInterpolator(dict.AddUInt32("id", kSimplexInterpolatorClassCode));
    CheckMDSimplexInterpolator(dict.AddUInt32("version", kSimplexInterpolatorVersion));
    CheckMDSimplexInterpolator(dict.AddDictionary("base", baseDict));
}

void qvMDSimplexInterpolator::Load(const qvDictionary& dict) {
    // Both start at 0, which matches neither constant, so a read that leaves them untouched ends
    // in the format exception below.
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
