/*
 * Holds a table of output values over a rectangular grid and finds, for a given point, the cell
 * and the fractions from which a derived class interpolates. The grid comes first, since
 * Initialize and SetChannelGridSpec discard the knot values; the setters then fill the table.
 * Interpolate clamps the point, builds the search tables on first use and hands the cell on
 * through InterpolateAt. Every grid change has to go with ForgetCellSearch, while Prepare and
 * KnotValueChanged tell derived classes that their own precomputed data is stale.
 */
#include "Interpolation/qvMDInterpolator.h"

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace {
constexpr uint32_t kInterpolatorClassCode = 0x6D642020;  // "md  "
constexpr uint32_t kInterpolatorVersion = 1;

void CheckMDDictionary(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

[[noreturn]] void Malformed() {
    throw qvFileFormatException("qvMDInterpolator dictionary malformed", QV_HERE);
}

// Number of knot values of a full table; false when it cannot be held.
// Largest knot table accepted: 2^31 values (16 GiB). Anything larger is refused
// up front rather than left to the allocator, which may overcommit and fail later.
constexpr uint64_t kMaxKnotValues = uint64_t(1) << 31;

bool KnotCount(uint64_t numElements, uint32_t numOutChannels, uint64_t& count) {
    // Dividing the maximum shows whether the product would wrap before it is formed; 0 outputs
    // skip the division and give a count of 0. A grid of 129 nodes in each of 4 channels has
    // 276922881 nodes: 3 outputs are accepted, 8 give 2215383048 values and are refused.
    if (numOutChannels != 0 && numElements > std::numeric_limits<uint64_t>::max() / numOutChannels)
        return false;
    count = numElements * numOutChannels;
    return count <= kMaxKnotValues;
}

// The value list must already have its exact size, because the callers copy into or out of it
// without resizing.
void CheckChannelCount(const std::vector<uint32_t>& nodeIndices, uint32_t numChannels,
                       const std::vector<double>& values, uint32_t numOutChannels) {
    if (nodeIndices.size() != numChannels || values.size() != numOutChannels)
        throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
}
}  // namespace

qvMDInterpolator::qvMDInterpolator() = default;

qvMDInterpolator::qvMDInterpolator(uint32_t numInputs, uint32_t numOutputs) {
    Initialize(numInputs, numOutputs);
}

// The search tables are left out, since channelIndex holds pointers into the other object's lists.
qvMDInterpolator::qvMDInterpolator(const qvMDInterpolator& other)
    : numOutChannels(other.numOutChannels),
      grid(other.grid),
      knotValues(other.knotValues),
      cellIndices(other.cellIndices),
      fractions(other.fractions) {}

qvMDInterpolator& qvMDInterpolator::operator=(const qvMDInterpolator& other) {
    if (this != &other) {
        numOutChannels = other.numOutChannels;
        grid = other.grid;
        knotValues = other.knotValues;
        cellIndices = other.cellIndices;
        fractions = other.fractions;
    }
    // The search tables still describe the grid held before the assignment.
    ForgetCellSearch();
    return *this;
}

qvMDInterpolator::~qvMDInterpolator() = default;

// Nothing is derived from the knot values at this level. An override has to drop whatever it
// computed from them.
void qvMDInterpolator::Prepare() {}

void qvMDInterpolator::Initialize(uint32_t numInputs, uint32_t numOutputs) {
    // Checked before any member changes. Interpolate relies on the input limit for its fixed
    // arrays.
    if (numInputs > kMaxInputs || numOutputs > kMaxOutputs)
        throw qvArgumentOutOfRangeException("Too many channels specified for grid", QV_HERE);
    numOutChannels = numOutputs;
    grid.SetNumChannels(numInputs);
    // Two nodes per channel make a single cell. With the table empty, evaluation returns 0 until
    // values are set.
    grid.SetUniformGrid(2);
    knotValues.clear();
    cellIndices.resize(numInputs);
    fractions.resize(numInputs);
    ForgetCellSearch();
    Prepare();
}

void qvMDInterpolator::SetChannelGridSpec(uint32_t channel, const std::vector<double>& positions) {
    if (channel >= grid.GetNumChannels())
        throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    if (positions.size() < 2)
        throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
    // Equal neighbours are allowed and describe a jump. With positions 0, 0.5, 0.5, 1 the input
    // 0.5 falls into the third cell at fraction 0 and so takes the values of the upper of the two
    // nodes.
    for (size_t i = 1; i < positions.size(); ++i)
        if (positions[i] < positions[i - 1])
            throw qvArgumentInvalidException("X knot values are not monotonically increasing",
                                             QV_HERE);
    grid.SetChannelGridSpec(channel, positions);
    // A different node count moves values to other indices, so the whole table goes, not just this
    // channel's part. Set the positions of all channels before any values.
    knotValues.clear();
    ForgetCellSearch();
    Prepare();
}

void qvMDInterpolator::CreateKnotValues() {
    // An existing table is kept, which lets the setters call this every time.
    if (!knotValues.empty()) return;
    uint64_t count = 0;
    if (!KnotCount(grid.GetNumElements(), numOutChannels, count))
        throw qvOutOfMemoryException("Knot table too large", QV_HERE);
    try {
        // A count beyond what a vector can ever hold raises length_error instead of bad_alloc,
        // hence the two handlers.
        knotValues.assign(static_cast<size_t>(count), 0.0);
    } catch (const std::bad_alloc&) {
        throw qvOutOfMemoryException("Knot table too large", QV_HERE);
    } catch (const std::length_error&) {
        throw qvOutOfMemoryException("Knot table too large", QV_HERE);
    }
}

void qvMDInterpolator::GetKnotValue(const std::vector<uint32_t>& nodeIndices,
                                    std::vector<double>& values) {
    CheckChannelCount(nodeIndices, grid.GetNumChannels(), values, numOutChannels);
    // Without a table the caller's values stay as they were passed in.
    if (knotValues.empty()) return;
    const uint64_t k = grid.GetElementIndex(nodeIndices) * numOutChannels;
    // Tested by subtraction because k + numOutChannels could wrap; the first condition keeps the
    // difference itself from wrapping.
    if (k >= knotValues.size() || knotValues.size() - k < numOutChannels)
        throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
    std::copy_n(knotValues.begin() + static_cast<ptrdiff_t>(k), numOutChannels, values.begin());
}

void qvMDInterpolator::SetKnotValue(const std::vector<uint32_t>& nodeIndices,
                                    const std::vector<double>& values) {
    CheckChannelCount(nodeIndices, grid.GetNumChannels(), values, numOutChannels);
    // The first value set creates the table, with 0 at the other nodes.
    CreateKnotValues();
    const uint64_t k = grid.GetElementIndex(nodeIndices) * numOutChannels;
    if (k >= knotValues.size() || knotValues.size() - k < numOutChannels)
        throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
    std::copy(values.begin(), values.end(), knotValues.begin() + static_cast<ptrdiff_t>(k));
    // Marks everything derived as stale even though one node changed; SetKnotValueAt gives derived
    // classes the chance to update less.
    Prepare();
}

void qvMDInterpolator::SetKnotValues(const std::vector<double>& values) {
    CreateKnotValues();
    // The list holds the outputs of one node side by side, nodes in element order: 3 inputs with 2
    // nodes each and 3 outputs need 8 * 3 = 24 values.
    if (values.size() != knotValues.size())
        throw qvArgumentInvalidException("Incorrect specification of knots", QV_HERE);
    std::copy(values.begin(), values.end(), knotValues.begin());
    Prepare();
}

void qvMDInterpolator::SetKnotValueAt(uint64_t index, double value) {
    // Does not create the table, so every index is refused while it is empty.
    if (index >= knotValues.size())
        throw qvArgumentOutOfRangeException("Invalid knot value index", QV_HERE);
    // The same value, bit for bit, leaves everything derived from it as it is.
    if (std::memcmp(&knotValues[index], &value, sizeof value) == 0) return;
    knotValues[index] = value;
    // With 3 outputs, index 7 is output 1 of node 2. The division is never by 0, since an accepted
    // index implies a table with outputs.
    KnotValueChanged(index / numOutChannels);
}

void qvMDInterpolator::KnotValueChanged(uint64_t) { Prepare(); }

void qvMDInterpolator::ForgetCellSearch() {
    cellSearchReady = false;
    cornerOffsets.clear();
}

void qvMDInterpolator::PrepareCellSearch() {
    const uint32_t numInputs = grid.GetNumChannels();
    channelIndex.assign(numInputs, ChannelIndex());
    searchPositions.clear();
    searchInverseWidths.clear();
    std::vector<size_t> firsts(numInputs);
    // Strides count single values and grow from the last channel, which varies fastest. Sizes 3, 4
    // and 5 with 3 outputs give knot strides of 60, 15 and 3.
    uint64_t stride = numOutChannels;
    for (uint32_t c = numInputs; c-- > 0;) {
        const std::vector<double>& p = grid.GetChannelGridSpec(c);
        const size_t n = p.size();
        ChannelIndex& index = channelIndex[c];
        // Channels are appended in reverse order, so each one's starting place is noted for the
        // pointers set further down.
        firsts[c] = searchPositions.size();
        // At least two positions per channel are required, or this unsigned difference would wrap.
        index.lastCell = n - 2;
        index.knotStride = stride;
        stride *= n;
        searchPositions.insert(searchPositions.end(), p.begin(), p.end());
        // A cell of zero width gets 0, so a point in it lies at its lower node.
        for (size_t i = 1; i < n; ++i)
            searchInverseWidths.push_back(p[i] > p[i - 1] ? 1.0 / (p[i] - p[i - 1]) : 0.0);
        // Padding that gives both lists the same length, so one offset serves both.
        searchInverseWidths.push_back(0.0);
        // Positions on equal steps are indexed directly: every position within
        // a quarter step of its place keeps the estimate within one cell.
        const double step = (p[n - 1] - p[0]) / double(n - 1);
        // Two positions leave only one cell and nothing to search. A step so small that its
        // reciprocal overflows is left to the bisection.
        if (n >= 3 && step > 0.0 && std::isfinite(step) && std::isfinite(1.0 / step)) {
            // Positions 0, 0.2, 0.5, 0.75, 1 have step 0.25 and pass, as 0.2 is off by 0.05,
            // within the allowed 0.0625. Positions 0, 0.2, 1 do not: 0.2 is off by 0.3 and 0.125
            // is allowed.
            bool equal = true;
            for (size_t i = 0; i < n && equal; ++i)
                equal = std::fabs(p[i] - (p[0] + double(i) * step)) <= 0.25 * step;
            index.equalSteps = equal;
            index.origin = p[0];
            index.inverseStep = 1.0 / step;
        }
    }
    // The lists are complete: their addresses hold until the next preparation.
    for (uint32_t c = 0; c < numInputs; ++c) {
        channelIndex[c].positions = searchPositions.data() + firsts[c];
        channelIndex[c].inverseWidths = searchInverseWidths.data() + firsts[c];
    }
    // Each corner's node indices are 0 or 1 per channel, so its element index in the real grid is
    // its distance from the cell's lowest corner. Sizes 3, 4 and 5 give 0, 1, 5, 6, 20, 21, 25 and
    // 26.
    qvGridIndices unitCell(numInputs);
    unitCell.SetUniformGrid(2);
    const uint64_t corners = uint64_t(1) << numInputs;
    cornerOffsets.resize(corners);
    for (uint64_t e = 0; e < corners; ++e)
        cornerOffsets[e] = grid.GetElementIndex(unitCell.GetNodeIndices(e));
    cellIndices.assign(numInputs, 0);
    fractions.assign(numInputs, 0.0);
    cellOutput.assign(numOutChannels, 0.0);
    // Set last, so an exception on the way leaves the tables to be built again.
    cellSearchReady = true;
}

void qvMDInterpolator::Interpolate(const std::vector<double>& input, std::vector<double>& output) {
    if (input.size() != grid.GetNumChannels() || output.size() != numOutChannels)
        throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
    Interpolate(input.data(), output.data());
}

// The lengths cannot be checked here: the caller provides one value per input channel and room for
// every output.
void qvMDInterpolator::Interpolate(const double* input, double* output) {
    if (knotValues.empty()) {
        std::fill_n(output, numOutChannels, 0.0);
        return;
    }
    if (!cellSearchReady) PrepareCellSearch();
    const size_t numInputs = channelIndex.size();
    // With no inputs there is no cell, and the first node's values are the result.
    if (numInputs == 0) {
        std::copy_n(knotValues.begin(), numOutChannels, output);
        return;
    }
    uint32_t cells[kMaxInputs];
    double f[kMaxInputs];
    uint64_t knotIndex = 0;
    const ChannelIndex* index = channelIndex.data();
    for (size_t c = 0; c < numInputs; ++c) {
        const double* p = index[c].positions;
        const size_t last = index[c].lastCell;
        // Points outside the grid are moved to its edge, infinities included. Not-a-number fails
        // both comparisons and passes through.
        double x = input[c];
        if (p[0] > x)
            x = p[0];
        else
            x = std::min(x, p[last + 1]);
        // The cell is the last of 0 .. n - 2 whose lower node is at or below
        // x (cell 0 when none is, as for not-a-number).
        size_t j;
        // The estimate may be one cell off and is then corrected by stepping. With positions 0,
        // 0.2, 0.5, 0.75, 1 the input 0.22 gives 0.88, so cell 0, and the step up finds cell 1.
        if (index[c].equalSteps) {
            double guess = (x - index[c].origin) * index[c].inverseStep;
            // Written as a negation to catch not-a-number too, which must not reach the integer
            // conversion.
            if (!(guess >= 0.0)) guess = 0.0;
            j = std::min(static_cast<size_t>(guess), last);
            while (j > 0 && !(p[j] <= x)) --j;
            while (j < last && p[j + 1] <= x) ++j;
        } else {
            // Bisection for the first of p[1] .. p[n-1] above x (written without
            // branches on the data); its index less 1 is the cell, the last cell
            // when no position is above x.
            const double* first = p + 1;
            // With positions 0, 0.1, 0.5, 1 and x = 0.6, first moves from p[1] to p[2] and stays
            // there as len goes 3, 2, 1. Since p[2] is not above x, the next line gives j = 2 + 1
            // - 1 = 2.
            for (size_t len = last + 1; len > 1;) {
                const size_t half = len / 2;
                first = first[half] <= x ? first + half : first;
                len -= half;
            }
            j = static_cast<size_t>(first - p) + (*first <= x ? 1 : 0) - 1;
            // An input at the highest position would otherwise get a cell that has no upper node;
            // it belongs to the last cell, at its upper end.
            if (j > last) j = last;
        }
        cells[c] = static_cast<uint32_t>(j);
        f[c] = (x - p[j]) * index[c].inverseWidths[j];
        // Sums to the index of the first output value at the cell's lowest corner.
        knotIndex += j * index[c].knotStride;
    }
    InterpolateAt(knotIndex, cells, f, output);
}

// Default route for classes that only implement InterpolateCell, which works on lists. The three
// member lists got their sizes in PrepareCellSearch, so no allocation happens here.
void qvMDInterpolator::InterpolateAt(uint64_t, const uint32_t* cells, const double* f,
                                     double* output) {
    const size_t n = channelIndex.size();
    std::copy_n(cells, n, cellIndices.begin());
    std::copy_n(f, n, fractions.begin());
    InterpolateCell(cellIndices, fractions, cellOutput);
    std::copy_n(cellOutput.begin(), numOutChannels, output);
}

// An empty table is stored as an empty list, which LoadTable accepts. The search tables are not
// stored, as they follow from the grid.
void qvMDInterpolator::Save(qvDictionary& dict) const {
    qvDictionary gridDict;
    grid.Save(gridDict);
    CheckMDDictionary(dict.AddUInt32("id", kInterpolatorClassCode));
    CheckMDDictionary(dict.AddUInt32("version", kInterpolatorVersion));
    CheckMDDictionary(dict.AddDictionary("gridDef", gridDict));
    CheckMDDictionary(dict.AddDoubleList("knotValues", knotValues, true));
    CheckMDDictionary(dict.AddUInt32("numOutChannels", numOutChannels));
}

void qvMDInterpolator::Load(const qvDictionary& dict) {
    try {
        LoadTable(dict);
    } catch (const std::bad_alloc&) {
        throw qvOutOfMemoryException("Not enough memory to restore the table", QV_HERE);
    }
}

void qvMDInterpolator::LoadTable(const qvDictionary& dict) {
    uint32_t id = 0;
    uint32_t version = 0;
    dict.GetUInt32("id", id);
    dict.GetUInt32("version", version);
    if (id != kInterpolatorClassCode || version != kInterpolatorVersion)
        throw qvFileFormatException("Invalid qvMDInterpolator dictionary version", QV_HERE);

    const qvDictionary* gridDict = nullptr;
    const std::vector<double>* values = nullptr;
    uint32_t outputs = 0;
    if (dict.GetDictionary("gridDef", gridDict) != 0 || gridDict == nullptr ||
        dict.GetDoubleList("knotValues", values) != 0 || values == nullptr ||
        dict.GetUInt32("numOutChannels", outputs) != 0)
        Malformed();

    // Everything evaluation relies on is checked before anything is taken over:
    // the channel limits, at least two non-decreasing positions per input, and
    // either no knot values or one full set per node.
    qvGridIndices loadedGrid;
    // Loaded into a local object, so a malformed grid leaves the current one untouched.
    loadedGrid.Load(*gridDict);
    if (outputs > kMaxOutputs || loadedGrid.GetNumChannels() > kMaxInputs) Malformed();
    for (uint32_t c = 0; c < loadedGrid.GetNumChannels(); ++c) {
        const std::vector<double>& p = loadedGrid.GetChannelGridSpec(c);
        if (p.size() < 2) Malformed();
        for (size_t i = 1; i < p.size(); ++i)
            if (p[i] < p[i - 1]) Malformed();
    }
    uint64_t count = 0;
    // The list must match the count exactly: a 3 x 4 x 5 grid with 3 outputs needs 180 values.
    if (!values->empty() &&
        (!KnotCount(loadedGrid.GetNumElements(), outputs, count) || count != values->size()))
        Malformed();

    numOutChannels = outputs;
    grid = std::move(loadedGrid);
    knotValues = *values;
    // Prepare is not called here, so a derived class that keeps precomputed data must reset it in
    // its own Load.
    ForgetCellSearch();
    cellIndices.assign(grid.GetNumChannels(), 0);
    fractions.assign(grid.GetNumChannels(), 0.0);
}
