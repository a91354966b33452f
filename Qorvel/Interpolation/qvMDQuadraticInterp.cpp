/*
 * Evaluates output c as a parabola along input c whose mid value is itself interpolated over the
 * other inputs. Channel does the work for both Evaluate and EvaluateChannel: it gathers the other
 * inputs, reduces block c of the knot values by one channel per pass, and bends the identity by
 * the mid value found. The node accessors address the same blocks through OtherElementIndex.
 * Constructor and Load both pass CheckCounts before Build, which sizes the knot blocks and the
 * work lists that Channel relies on.
 */
#include "Interpolation/qvMDQuadraticInterp.h"

#include <cmath>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

void CheckMDQuadraticInterp(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

[[noreturn]] void ThrowChannelCount() {
    throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
}

// The result fits 64 bits up to n = 40; CheckCounts keeps n at 16 or less, which gives at most
// 43046721.
uint64_t PowerOfThree(uint32_t n) {
    uint64_t p = 1;
    for (uint32_t i = 0; i < n; ++i) p *= 3;
    return p;
}

// The parabola through (0, p0), (0.5, p1), (1, p2) at x.
inline double Quadratic(double p0, double p1, double p2, double x) {
    // The chord from p0 to p2 plus a bump 4x(1 - x), which is 0 at both ends and 1 at 0.5, times
    // the height of p1 above the chord. For (0, 0.7, 1) at x = 0.25: 0.2 * 0.75 + 0.25 = 0.4.
    return (p1 - ((p2 - p0) * 0.5 + p0)) * 4.0 * x * (1.0 - x) + (p2 - p0) * x + p0;
}

// As Quadratic, but a node position takes its value without arithmetic.
inline double ReduceStep(double p0, double p1, double p2, double x) {
    // Exact comparison is meant: at x = 1 the formula computes (p2 - p0) + p0, which rounding can
    // move off p2.
    if (x == 0.0) return p0;
    if (x == 0.5) return p1;
    if (x == 1.0) return p2;
    return Quadratic(p0, p1, p2, x);
}

}  // namespace

qvMDQuadraticInterp::qvMDQuadraticInterp(uint32_t numIn, uint32_t numOut) {
    CheckCounts(numIn, numOut);
    Build(numIn, numOut);
}

qvMDQuadraticInterp::~qvMDQuadraticInterp() = default;

void qvMDQuadraticInterp::CheckCounts(uint32_t numIn, uint32_t numOut) {
    if (numIn > kMaxInChannels || numOut > kMaxOutChannels)
        throw qvArgumentOutOfRangeException("Too many channels specified for grid", QV_HERE);
    // Build and Channel subtract 2 from the input count in unsigned arithmetic, which would wrap
    // for a smaller one.
    if (numIn < 2) throw qvArgumentOutOfRangeException("Too few channels specified for grid", QV_HERE);
    // Output c uses input c as its own channel, so both lists are indexed by the same c.
    if (numOut != numIn)
        throw qvArgumentInvalidException("Output channel count differs from input channel count", QV_HERE);
}

void qvMDQuadraticInterp::Build(uint32_t numIn, uint32_t numOut) {
    numInChannels = numIn;
    numOutChannels = numOut;
    numNodes = PowerOfThree(numIn);
    knotValues.assign(numOut, std::vector<double>(numNodes, 0.5));
    // The first pass in Channel turns 3^(N-1) values into 3^(N-2), the longest list it writes.
    work.assign(PowerOfThree(numIn - 2), 0.0);
    others.assign(numIn - 1, 0.0);
}

const std::vector<double>& qvMDQuadraticInterp::GetKnots() {
    static const std::vector<double> knots{0.0, 0.5, 1.0};
    return knots;
}

double qvMDQuadraticInterp::EvaluateChannel(const std::vector<double>& input, uint32_t c) {
    if (input.size() != numInChannels) ThrowChannelCount();
    if (c >= numOutChannels) throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
    return Channel(input, c);
}

double qvMDQuadraticInterp::Channel(const std::vector<double>& input, uint32_t c) {
    const double v = input[c];
    // The parabola is fixed at both ends, so the other inputs have no influence here.
    if (v == 0.0 || v == 1.0) return v;
    const uint32_t numOthers = numInChannels - 1;
    for (uint32_t i = 0, k = 0; i < numInChannels; ++i)
        if (i != c) others[k++] = input[i];

    // The last other channel is the least significant digit: node n of the
    // j-channel grid with that channel at r is entry 3n + r of the grid of
    // j + 1 channels, so each reduction reads three neighbours and may write
    // over the list it reads.
    const double* values = knotValues[c].data();
    // With N = 3 and c = 1, others holds inputs 0 and 2: one pass at input 2 turns 9 values into
    // 3, and input 0 is left for the last step. With N = 2 the loop does not run and the knots are
    // read directly.
    for (uint32_t j = numOthers - 1; j >= 1; --j) {
        const double x = others[j];
        uint64_t count = 1;
        for (uint32_t i = 0; i < j; ++i) count *= 3;
        double* reduced = work.data();
        for (uint64_t n = 0; n < count; ++n)
            reduced[n] = ReduceStep(values[3 * n], values[3 * n + 1], values[3 * n + 2], x);
        values = reduced;
    }
    const double q = Quadratic(values[0], values[1], values[2], others[0]);
    if (v == 0.5) return q;
    // The parabola through (0, 0), (0.5, q), (1, 1). With q = 0.6 and v = 0.25 it gives 0.1 * 0.75
    // + 0.25 = 0.325; q = 0.5 returns v.
    return (q - 0.5) * 4.0 * v * (1.0 - v) + v;
}

void qvMDQuadraticInterp::Evaluate(const std::vector<double>& input, std::vector<double>& output) {
    if (input.size() != numInChannels || output.size() != numOutChannels) ThrowChannelCount();
    // input and output must be different lists: output[c] is stored before later channels read the
    // input.
    for (uint32_t c = 0; c < numOutChannels; ++c) output[c] = Channel(input, c);
}

uint64_t qvMDQuadraticInterp::OtherElementIndex(const std::vector<uint32_t>& nodeIndices,
                                                uint32_t c) const {
    uint64_t e = 0;
    for (uint32_t i = 0; i < numInChannels; ++i) {
        if (i == c) continue;
        if (nodeIndices[i] > 2) throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
        // Builds a base-3 number from the other channels' indices: node (2, 1, 0) with c = 1 gives
        // 2 * 3 + 0 = 6.
        e = e * 3 + nodeIndices[i];
    }
    if (e >= knotValues[c].size()) throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
    return e;
}

void qvMDQuadraticInterp::GetValuesAtNode(const std::vector<uint32_t>& nodeIndices,
                                          std::vector<double>& values) const {
    if (nodeIndices.size() != numInChannels || values.size() != numOutChannels) ThrowChannelCount();
    for (uint32_t c = 0; c < numOutChannels; ++c) {
        if (nodeIndices[c] == 0)
            values[c] = 0.0;
        else if (nodeIndices[c] == 1)
            values[c] = knotValues[c][OtherElementIndex(nodeIndices, c)];
        else
            values[c] = 1.0;
    }
}

void qvMDQuadraticInterp::SetValuesAtNode(const std::vector<uint32_t>& nodeIndices,
                                          const std::vector<double>& values) {
    if (nodeIndices.size() != numInChannels || values.size() != numOutChannels) ThrowChannelCount();
    for (uint32_t c = 0; c < numInChannels; ++c) {
        // Computed even when nothing is stored, because it checks the indices. A bad index throws
        // before the first store: channel 0 checks the others, and a bad index 0 stores nothing
        // itself and is caught at channel 1.
        const uint64_t e = OtherElementIndex(nodeIndices, c);
        if (nodeIndices[c] == 1) knotValues[c][e] = values[c];
    }
}

void qvMDQuadraticInterp::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    dictionary.GetUInt32("id", id);
    dictionary.GetUInt32("version", version);
    if (id != kClassCode || version != kVersion)
        throw qvFileFormatException("Invalid qvMDQuadraticInterp dictionary version", QV_HERE);
    auto malformed = [] {
        return qvFileFormatException("qvMDQuadraticInterp dictionary malformed", QV_HERE);
    };
    const std::vector<double>* list = nullptr;
    uint32_t numIn = 0, numOut = 0;
    if (dictionary.GetDoubleList("knotValues", list) != 0 || list == nullptr ||
        dictionary.GetUInt32("numInChannels", numIn) != 0 ||
        dictionary.GetUInt32("numOutChannels", numOut) != 0)
        throw malformed();
    // Must precede PowerOfThree and Build, which rely on the limits it sets.
    CheckCounts(numIn, numOut);
    // The list is already in memory: a length that matches bounds what the
    // interpolator allocates.
    const uint64_t nodes = PowerOfThree(numIn);
    if (list->size() != nodes * numOut) throw malformed();
    for (double v : *list)
        if (!std::isfinite(v)) throw malformed();

    Build(numIn, numOut);
    // The blocks lie one after another, as Save writes them: with two channels a block has 9
    // entries, and entry 4 of channel 1 is number 13.
    for (uint32_t c = 0; c < numOut; ++c)
        for (uint64_t e = 0; e < nodes; ++e) knotValues[c][e] = (*list)[c * nodes + e];
}

void qvMDQuadraticInterp::Save(qvDictionary& dictionary) const {
    std::vector<double> flat;
    flat.reserve(numNodes * numOutChannels);
    for (const auto& block : knotValues) flat.insert(flat.end(), block.begin(), block.end());
    CheckMDQuadraticInterp(dictionary.AddUInt32("id", kClassCode));
    CheckMDQuadraticInterp(dictionary.AddUInt32("version", kVersion));
    CheckMDQuadraticInterp(dictionary.AddDoubleList("knotValues", flat, true));
    CheckMDQuadraticInterp(dictionary.AddUInt32("numInChannels", numInChannels));
    CheckMDQuadraticInterp(dictionary.AddUInt32("numOutChannels", numOutChannels));
}

void qvMDQuadraticInterp::Prepare() {}
