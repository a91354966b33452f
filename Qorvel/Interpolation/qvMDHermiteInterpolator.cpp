/*
 * Evaluates a grid cell by reducing its corners one channel at a time with cubics. Node slopes are
 * brought up to date lazily: Prepare and KnotValueChanged only mark what is stale, and
 * InterpolateCellAt recomputes it before reading any slope. The cell, the fractions and the corner
 * offsets come from the base class's Interpolate, which prepares its search tables first.
 * Evaluation writes slopes and work vectors held in the object, so concurrent callers each need
 * their own copy.
 */
#include "Interpolation/qvMDHermiteInterpolator.h"

#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

#include <new>

namespace {
constexpr uint32_t kHermiteInterpolatorClassCode = 0x6D646872;  // "mdhr"
constexpr uint32_t kHermiteInterpolatorVersion = 1;

void CheckHermiteDictionary(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

// The cubic through y0 (t = 0) and y1 (t = 1) with the derivatives d0 and d1
// with respect to t; y1 from t = 1 on (and for t not a number).
inline double Herm(double y0, double y1, double d0, double d1, double t) {
    // With y0 = 0, y1 = 1, both derivatives 0 and t = 0.5 the leading coefficients are -2 and 3,
    // which gives ((-2 * 0.5 + 3) * 0.5 + 0) * 0.5 + 0 = 0.5.
    if (1.0 > t) {
        const double d = y1 - y0;
        return (((d0 - 2.0 * d + d1) * t + (-2.0 * d0 + 3.0 * d - d1)) * t + d0) * t + y0;
    }
    return y1;
}

// The tensor-product reduction of one cell, with the channel and output
// counts known at compile time (the same operations in the same order as the
// general loop below): corners' values and cross slopes along channel 0,
// then halving the corners channel by channel.
template <size_t N, size_t M, bool Lin>
void HermiteCellKernel(const double* knots, const double* const* sl, const uint64_t* corners, uint64_t b,
                       const double* f, const double* width, double* output) {
    // Channel 0 has the largest stride, so corners j and j + H differ in channel 0 alone; for N =
    // 3 the pairs are 0-4, 1-5, 2-6 and 3-7.
    constexpr size_t H = size_t(1) << (N - 1);
    double values[H * M];
    double cs[N][H * M];
    const double f0 = f[0];
    const double h0 = width[0];
    for (size_t j = 0; j < H; ++j) {
        const uint64_t lo = (b + corners[j]) * M;
        const uint64_t hi = (b + corners[j + H]) * M;
        for (size_t k = 0; k < M; ++k) {
            // Stored slopes are per unit of the input coordinate, while Herm takes them per unit
            // of t: a slope of 2 in a cell 0.25 wide becomes 0.5.
            const double d0 = sl[0][lo + k] * h0;
            const double d1 = sl[0][hi + k] * h0;
            values[j * M + k] = Herm(knots[lo + k], knots[hi + k], d0, d1, f0);
            for (size_t c = 1; c < N; ++c) {
                const double sLo = sl[c][lo + k];
                const double sHi = sl[c][hi + k];
                // The slopes of the channels still to be reduced are carried along to the point's
                // place in channel 0, because the later passes start from there.
                cs[c][j * M + k] = Lin ? (sHi - sLo) * f0 + sLo : Herm(sLo, sHi, d0, d1, f0);
            }
        }
    }
    size_t h = H;
    for (size_t c = 1; c < N; ++c) {
        h /= 2;
        const double fc = f[c];
        const double hc = width[c];
        // The reduction works in place: a pass writes index i after reading i and i + h * M, so
        // nothing is overwritten before it is read. For N = 3 the corners go from 4 to 2 to 1.
        for (size_t i = 0; i < h * M; ++i) {
            const size_t lo = i;
            const size_t hi = i + h * M;
            const double d0 = cs[c][lo] * hc;
            const double d1 = cs[c][hi] * hc;
            values[lo] = Herm(values[lo], values[hi], d0, d1, fc);
            for (size_t c2 = c + 1; c2 < N; ++c2) {
                double* s2 = cs[c2];
                s2[lo] = Lin ? (1.0 - fc) * s2[lo] + fc * s2[hi] : Herm(s2[lo], s2[hi], d0, d1, fc);
            }
        }
    }
    for (size_t k = 0; k < M; ++k) output[k] = values[k];
}

template <size_t N>
bool HermiteCellFixed(bool lin, size_t m, const double* knots, const double* const* sl, const uint64_t* corners,
                      uint64_t b, const double* f, const double* width, double* output) {
    // On false nothing has been written and the caller has to run the general loop.
    if (m != 3) return false;
    if (lin) {
        HermiteCellKernel<N, 3, true>(knots, sl, corners, b, f, width, output);
    } else {
        HermiteCellKernel<N, 3, false>(knots, sl, corners, b, f, width, output);
    }
    return true;
}
}  // namespace

qvMDHermiteInterpolator::qvMDHermiteInterpolator() = default;

// While the base constructor runs, its Initialize reaches the base version of Prepare, not the
// override here. That is enough, because slopesReady starts out false through its member
// initializer.
qvMDHermiteInterpolator::qvMDHermiteInterpolator(uint32_t numInputs, uint32_t numOutputs)
    : qvMDInterpolator(numInputs, numOutputs) {}

// The line interpolator and the work vectors are left out because they are filled before each use.
// Slopes are copied together with their pending nodes, so a copy need not compute the whole grid
// again.
qvMDHermiteInterpolator::qvMDHermiteInterpolator(const qvMDHermiteInterpolator& other)
    : qvMDInterpolator(other),
      linSlopes(other.linSlopes),
      isNoOvershoot(other.isNoOvershoot),
      slopesReady(other.slopesReady),
      slopes(other.slopes),
      pendingNodes(other.pendingNodes) {}

qvMDHermiteInterpolator::~qvMDHermiteInterpolator() = default;

namespace {
// Changed nodes beyond which the whole grid's slopes are computed again.
constexpr size_t kHermitePendingNodeLimit = 32;
}  // namespace

void qvMDHermiteInterpolator::Prepare() {
    slopesReady = false;
    // The coming whole-grid pass covers the queued nodes as well.
    pendingNodes.clear();
}

void qvMDHermiteInterpolator::KnotValueChanged(uint64_t element) {
    // Without valid slopes the next evaluation computes the whole grid anyway, so single nodes
    // need no record.
    if (!slopesReady) return;
    if (pendingNodes.size() >= kHermitePendingNodeLimit) {
        Prepare();
        return;
    }
    // Writing the outputs of one node in turn reports the same element each time, so three values
    // make one entry. Only the last entry is compared; a node that is returned to later is queued
    // twice, which costs time but gives the same slopes.
    if (!pendingNodes.empty() && pendingNodes.back() == element) return;
    // A copied list may have less capacity than its source, so the reservation is checked here
    // too.
    if (pendingNodes.capacity() < kHermitePendingNodeLimit) pendingNodes.reserve(kHermitePendingNodeLimit);
    pendingNodes.push_back(element);
}

// Gathers the line one output at a time from the interleaved table, lets the one-dimensional
// interpolator derive the slopes, and scatters them back to the same places. slopes[c] must
// already have its full size.
void qvMDHermiteInterpolator::ComputeLineSlopes(uint32_t c, uint64_t first, uint64_t stride) {
    const std::vector<double>& positions = grid.GetChannelGridSpec(c);
    const uint64_t n = positions.size();
    const size_t m = numOutChannels;
    if (line.GetNoOvershoot() != isNoOvershoot) line.SetNoOvershoot(isNoOvershoot);
    std::vector<double>& values = lineValues;
    values.resize(n);
    for (size_t k = 0; k < m; ++k) {
        for (uint64_t t = 0; t < n; ++t) values[t] = knotValues[(first + t * stride) * m + k];
        line.SetKnots(positions, values);
        const std::vector<double>& lineSlopes = line.GetSlopes();
        for (uint64_t t = 0; t < n; ++t) slopes[c][(first + t * stride) * m + k] = lineSlopes[t];
    }
}

// Recovers the node's index in each channel from the element index, the last channel varying
// fastest, and steps back to the start of the line. On a 3 x 4 x 5 grid element 37 is node (1, 3,
// 2), and its lines start at elements 17, 22 and 35.
void qvMDHermiteInterpolator::ComputeNodeSlopes(uint64_t element) {
    const uint32_t numInputs = grid.GetNumChannels();
    const std::vector<uint32_t>& sizes = grid.GetGridSizes();
    uint64_t stride = 1;
    for (uint32_t c = numInputs; c-- > 0;) {
        const uint64_t index = (element / stride) % sizes[c];
        ComputeLineSlopes(c, element - index * stride, stride);
        stride *= sizes[c];
    }
}

void qvMDHermiteInterpolator::SetNoOvershoot(bool flag) {
    if (flag == isNoOvershoot) return;
    isNoOvershoot = flag;
    Prepare();
}

void qvMDHermiteInterpolator::ComputeSlopes() {
    const uint32_t numInputs = grid.GetNumChannels();
    const uint64_t numElements = grid.GetNumElements();
    const std::vector<uint32_t>& sizes = grid.GetGridSizes();
    slopes.resize(numInputs);
    // The filler is overwritten below, since each node lies on exactly one grid line per channel.
    for (std::vector<double>& channel : slopes) channel.assign(knotValues.size(), -999.0);
    for (uint32_t c = 0; c < numInputs; ++c) {
        const uint64_t n = sizes[c];
        // Element distance between neighbouring nodes along channel c, and the
        // number of grid lines on each side of it in element order.
        uint64_t stride = 1;
        for (uint32_t c2 = c + 1; c2 < numInputs; ++c2) stride *= sizes[c2];
        // On a 3 x 4 x 5 grid channel 1 has stride 5 and 60 / (5 * 4) = 3 outer blocks, so its 15
        // lines start at elements 0-4, 20-24 and 40-44.
        const uint64_t outer = numElements / (stride * n);
        for (uint64_t o = 0; o < outer; ++o) {
            for (uint64_t i = 0; i < stride; ++i) ComputeLineSlopes(c, o * n * stride + i, stride);
        }
    }
    pendingNodes.clear();
    // Reserving now spares KnotValueChanged the allocation later.
    pendingNodes.reserve(kHermitePendingNodeLimit);
}

void qvMDHermiteInterpolator::InterpolateCell(const std::vector<uint32_t>& cells,
                                              const std::vector<double>& f,
                                              std::vector<double>& output) {
    InterpolateCellAt(grid.GetElementIndex(cells), cells.size(), cells.data(), f.data(), output.data());
}

void qvMDHermiteInterpolator::InterpolateAt(uint64_t knotIndex, const uint32_t* cells, const double* f,
                                            double* output) {
    // The knot index counts single values, so the division gives the element index without
    // remainder. Interpolate returns early on an empty table, so the output count it comes with is
    // not 0.
    InterpolateCellAt(knotIndex / numOutChannels, grid.GetNumChannels(), cells, f, output);
}

void qvMDHermiteInterpolator::InterpolateCellAt(uint64_t b, size_t n, const uint32_t* cells, const double* f,
                                                double* output) {
    const size_t m = numOutChannels;
    // The upper limit keeps n within the fixed arrays below, and n = 0 would make the shift by n -
    // 1 wrap.
    if (n == 0 || n > kMaxInputs) throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
    if (!slopesReady || slopes.size() != n) {
        try {
            ComputeSlopes();
            slopesReady = true;
        } catch (const std::bad_alloc&) {
            // Partly built slopes are dropped, so the next evaluation starts over.
            slopes.clear();
            slopesReady = false;
            throw qvOutOfMemoryException("Not enough memory for the slopes", QV_HERE);
        }
    } else if (!pendingNodes.empty()) {
        for (uint64_t element : pendingNodes) ComputeNodeSlopes(element);
        // Cleared only after the loop, so that nodes stay queued if an exception ends it.
        pendingNodes.clear();
    }
    const double* sl[kMaxInputs];
    double width[kMaxInputs];
    for (size_t c = 0; c < n; ++c) {
        sl[c] = slopes[c].data();
        const std::vector<double>& p = grid.GetChannelGridSpec(static_cast<uint32_t>(c));
        // The search yields at most the last cell, so the node above always exists.
        width[c] = p[cells[c] + 1] - p[cells[c]];
    }
    // Three outputs (colour values) over three to five channels run a kernel
    // of fixed size on the stack.
    const double* knotData = knotValues.data();
    const uint64_t* cornerData = cornerOffsets.data();
    if ((n == 3 && HermiteCellFixed<3>(linSlopes, m, knotData, sl, cornerData, b, f, width, output)) ||
        (n == 4 && HermiteCellFixed<4>(linSlopes, m, knotData, sl, cornerData, b, f, width, output)) ||
        (n == 5 && HermiteCellFixed<5>(linSlopes, m, knotData, sl, cornerData, b, f, width, output))) {
        return;
    }
    size_t h = size_t(1) << (n - 1);
    // The work vectors keep their size between calls, so repeated evaluation of the same shape
    // does not allocate.
    cellValues.resize(h * m);
    if (cellSlopes.size() != n) cellSlopes.resize(n);
    double* cs[kMaxInputs];
    for (size_t c = 0; c < n; ++c) {
        std::vector<double>& channel = cellSlopes[c];
        if (channel.size() != h * m) channel.resize(h * m);
        cs[c] = channel.data();
    }
    const double* knots = knotValues.data();
    const double* s0 = sl[0];
    double* values = cellValues.data();
    const uint64_t* corners = cornerOffsets.data();

    const double f0 = f[0];
    const double h0 = width[0];
    // The same reduction as in HermiteCellKernel, step for step. A change to one belongs in the
    // other too, or results would depend on the number of channels and outputs.
    for (size_t j = 0; j < h; ++j) {
        const uint64_t lo = (b + corners[j]) * m;
        const uint64_t hi = (b + corners[j + h]) * m;
        for (size_t k = 0; k < m; ++k) {
            const double d0 = s0[lo + k] * h0;
            const double d1 = s0[hi + k] * h0;
            values[j * m + k] = Herm(knots[lo + k], knots[hi + k], d0, d1, f0);
            for (size_t c = 1; c < n; ++c) {
                const double sLo = sl[c][lo + k];
                const double sHi = sl[c][hi + k];
                cs[c][j * m + k] = linSlopes ? (sHi - sLo) * f0 + sLo : Herm(sLo, sHi, d0, d1, f0);
            }
        }
    }
    for (size_t c = 1; c < n; ++c) {
        h /= 2;
        const double fc = f[c];
        const double hc = width[c];
        // Read throughout the pass; the inner loop starts at c + 1 and so leaves it unchanged.
        const double* reducing = cs[c];
        for (size_t i = 0; i < h * m; ++i) {
            const size_t lo = i;
            const size_t hi = i + h * m;
            const double d0 = reducing[lo] * hc;
            const double d1 = reducing[hi] * hc;
            values[lo] = Herm(values[lo], values[hi], d0, d1, fc);
            for (size_t c2 = c + 1; c2 < n; ++c2) {
                double* s = cs[c2];
                s[lo] = linSlopes ? (1.0 - fc) * s[lo] + fc * s[hi] : Herm(s[lo], s[hi], d0, d1, fc);
            }
        }
    }
    // One corner is left by now, so the first m entries are the result. With n = 1 the first loop
    // alone gets there.
    for (size_t k = 0; k < m; ++k) output[k] = values[k];
}

// The base table goes into a nested dictionary because both levels use the keys "id" and
// "version". Slopes are not stored; they follow from the table and the options.
void qvMDHermiteInterpolator::Save(qvDictionary& dict) const {
    qvDictionary baseDict;
    qvMDInterpolator::Save(baseDict);
    CheckHermiteDictionary(dict.AddUInt32("id", kHermiteInterpolatorClassCode));
    CheckHermiteDictionary(dict.AddUInt32("version", kHermiteInterpolatorVersion));
    CheckHermiteDictionary(dict.AddDictionary("base", baseDict));
    CheckHermiteDictionary(dict.AddSInt32("linSlopes", linSlopes ? 1 : 0));
    CheckHermiteDictionary(dict.AddSInt32("isNoOvershoot", isNoOvershoot ? 1 : 0));
}

void qvMDHermiteInterpolator::Load(const qvDictionary& dict) {
    uint32_t id = 0;
    uint32_t version = 0;
    // Both variables start at 0, which matches neither constant, so the statuses are not looked
    // at.
    dict.GetUInt32("id", id);
    dict.GetUInt32("version", version);
    if (id != kHermiteInterpolatorClassCode || version != kHermiteInterpolatorVersion)
        throw qvFileFormatException("Invalid qvMDHermiteInterpolator dictionary version", QV_HERE);
    const qvDictionary* baseDict = nullptr;
    int32_t noOvershoot = 0;
    if (dict.GetDictionary("base", baseDict) != 0 || baseDict == nullptr ||
        dict.GetSInt32("isNoOvershoot", noOvershoot) != 0)
        throw qvFileFormatException("qvMDHermiteInterpolator dictionary malformed", QV_HERE);
    int32_t linear = 1;
    // A dictionary without this entry gets linear slopes, whereas a newly constructed object has
    // them off.
    if (dict.GetSInt32("linSlopes", linear) != 0) linear = 1;
    // Runs before the two options are assigned, so a malformed base table throws with them
    // unchanged.
    qvMDInterpolator::Load(*baseDict);
    linSlopes = linear != 0;
    isNoOvershoot = noOvershoot != 0;
    // The base Load does not call Prepare; without this call old slopes would be applied to the
    // new table.
    Prepare();
}
