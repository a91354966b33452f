/*
 * Converts between an element's linear number, its node index per channel and its coordinates, on
 * a grid whose channels have their own position lists. The setters replace positions in gridSpec,
 * and Recount derives gridSizes and numElements from them, so the three stay in step. The lookups
 * treat the element number as a mixed-radix number whose digits are the node indices. Load builds
 * a second grid, checks it and then assigns it over this one. A change of channel count empties
 * the lists, so positions must be set again before lookups.
 */
#include "Interpolation/qvGridIndices.h"

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

#include <limits>
#include <new>
#include <utility>

namespace {
constexpr uint32_t kGridIndicesClassCode = 0x67726964;  // "grid"
constexpr uint32_t kGridIndicesVersion = 1;

void CheckGridIndices(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

// Product of the node counts; false when it does not fit in 64 bits.
bool ElementCount(const std::vector<uint32_t>& sizes, uint64_t& count) {
    uint64_t product = 1;
    for (uint32_t size : sizes) {
        // Dividing first avoids the overflow it tests for. Sixteen channels of 16 nodes would need
        // 2^64 and are refused, while 15 nodes each still fit. A size of 0 skips the division and
        // makes the product 0; an empty list gives 1.
        if (size != 0 && product > std::numeric_limits<uint64_t>::max() / size) return false;
        product *= size;
    }
    count = product;
    return true;
}
}  // namespace

qvGridIndices::qvGridIndices() = default;

// The base constructor's call to Resize runs the base version, because the derived part does not
// exist yet. The lists therefore have to be sized here.
qvGridIndices::qvGridIndices(uint32_t count) : qvGridIndicesBase(count) { Resize(); }

qvGridIndices::~qvGridIndices() = default;

// Drops all positions, so each channel has 0 nodes until a setter runs. The result holders are
// just sized, since a successful lookup writes each of their entries.
void qvGridIndices::Resize() {
    gridSizes.assign(numChannels, 0);
    gridSpec.assign(numChannels, std::vector<double>());
    nodeIndices.resize(numChannels);
    nodeCoordinates.resize(numChannels);
    elementIndex = 0;
}

// A count of 3 gives 0, 0.5, 1, and the last position is exactly 1 because it is a number divided
// by itself. A count of 1 gives a single 0 and avoids dividing by 0; a count of 0 gives an empty
// list.
std::vector<double> qvGridIndices::UniformPositions(uint32_t count) {
    std::vector<double> positions(count);
    if (count == 1) positions[0] = 0.0;
    for (uint32_t i = 0; count > 1 && i < count; ++i)
        positions[i] = static_cast<double>(i) / static_cast<double>(count - 1);
    return positions;
}

// Must follow each change to gridSpec. The callers have already proved that the product fits;
// ElementCount leaves count untouched when it does not.
void qvGridIndices::Recount() {
    gridSizes.resize(numChannels);
    for (uint32_t c = 0; c < numChannels; ++c)
        gridSizes[c] = static_cast<uint32_t>(gridSpec[c].size());
    uint64_t count = 0;
    ElementCount(gridSizes, count);  // checked by the setters beforehand
    numElements = count;
}

void qvGridIndices::SetUniformGrid(uint32_t count) { SetAllChannelsGridSpec(UniformPositions(count)); }

void qvGridIndices::SetAllChannelsGridSpec(const std::vector<double>& positions) {
    // Node counts are kept in 32 bits, so the size is checked before the cast below.
    if (positions.size() > std::numeric_limits<uint32_t>::max())
        throw qvArgumentOutOfRangeException("Too many grid nodes", QV_HERE);
    uint64_t count = 0;
    // The product is tested on the sizes the grid would get, before anything is changed, so a
    // refused call leaves the old grid intact.
    if (!ElementCount(std::vector<uint32_t>(numChannels, static_cast<uint32_t>(positions.size())),
                      count))
        throw qvArgumentOutOfRangeException("Too many grid nodes", QV_HERE);
    gridSpec.assign(numChannels, positions);
    nodeIndices.resize(numChannels);
    nodeCoordinates.resize(numChannels);
    Recount();
}

void qvGridIndices::SetChannelUniformGrid(uint32_t channel, uint32_t count) {
    SetChannelGridSpec(channel, UniformPositions(count));
}

void qvGridIndices::SetChannelGridSpec(uint32_t channel, const std::vector<double>& positions) {
    if (channel >= numChannels) throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    if (positions.size() > std::numeric_limits<uint32_t>::max())
        throw qvArgumentOutOfRangeException("Too many grid nodes", QV_HERE);
    // The new size is tried on a copy, for the same reason as in SetAllChannelsGridSpec. While
    // some channel still has no positions the product is 0, so numElements stays 0 until the last
    // channel is filled.
    std::vector<uint32_t> sizes = gridSizes;
    sizes[channel] = static_cast<uint32_t>(positions.size());
    uint64_t count = 0;
    if (!ElementCount(sizes, count))
        throw qvArgumentOutOfRangeException("Too many grid nodes", QV_HERE);
    gridSpec[channel] = positions;
    Recount();
}

bool qvGridIndices::HasEqualNodeCounts() const {
    // With no channels the loop body does not run, so front() is not called on an empty list.
    for (uint32_t size : gridSizes)
        if (size != gridSizes.front()) return false;
    return true;
}

const std::vector<double>& qvGridIndices::GetChannelGridSpec(uint32_t channel) const {
    if (channel >= numChannels) throw qvArgumentOutOfRangeException("Invalid channel", QV_HERE);
    return gridSpec[channel];
}

const uint64_t& qvGridIndices::GetElementIndex(const std::vector<uint32_t>& indices) {
    if (indices.size() != numChannels)
        throw qvArgumentInvalidException("Incorrect number of channels specified", QV_HERE);
    // Multiplies and adds channel by channel: sizes 2, 3, 4 with indices 1, 2, 3 give 1, then 1 *
    // 3 + 2 = 5, then 5 * 4 + 3 = 23, the last of 24 elements. The result cannot overflow because
    // the setters made sure the product of the sizes fits.
    uint64_t e = 0;
    for (uint32_t c = 0; c < numChannels; ++c) {
        if (indices[c] >= gridSizes[c])
            throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
        e += indices[c];
        if (c + 1 < numChannels) e *= gridSizes[c + 1];
    }
    elementIndex = e;
    return elementIndex;
}

const std::vector<uint32_t>& qvGridIndices::GetNodeIndices(uint64_t element) {
    uint64_t r = element;
    // Undoes GetElementIndex from the fastest channel upwards: with sizes 2, 3, 4, element 23
    // gives 23 % 4 = 3, then 5 % 3 = 2, and leaves 1 for channel 0. The size test keeps the
    // remainder from dividing by 0.
    for (uint32_t c = numChannels; c-- > 1;) {
        if (gridSizes[c] == 0) throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
        nodeIndices[c] = static_cast<uint32_t>(r % gridSizes[c]);
        r /= gridSizes[c];
    }
    if (numChannels == 0) {
        // The one node of a grid without channels.
        if (r != 0) throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
    } else {
        // What is left for channel 0 exposes an element past the end: 24 on the same grid leaves
        // 2, which is not below its size of 2.
        if (r >= gridSizes[0]) throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
        nodeIndices[0] = static_cast<uint32_t>(r);
    }
    return nodeIndices;
}

const std::vector<double>& qvGridIndices::GetNodeCoordinates(const std::vector<uint32_t>& indices) {
    if (indices.size() != numChannels)
        throw qvArgumentInvalidException("Incorrect number of channels specified", QV_HERE);
    for (uint32_t c = 0; c < numChannels; ++c) {
        if (indices[c] >= gridSizes[c])
            throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
        nodeCoordinates[c] = gridSpec[c][indices[c]];
    }
    return nodeCoordinates;
}

// Splits the number as GetNodeIndices does but looks up positions directly, so the nodeIndices
// holder keeps its last result. With positions 0, 1 and 0, 0.5, 1, element 4 gives 4 % 3 = 1 and 4
// / 3 = 1, hence the coordinates 1 and 0.5.
const std::vector<double>& qvGridIndices::GetNodeCoordinates(uint64_t element) {
    uint64_t r = element;
    for (uint32_t c = numChannels; c-- > 1;) {
        if (gridSizes[c] == 0) throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
        const uint64_t i = r % gridSizes[c];
        nodeCoordinates[c] = gridSpec[c][i];
        r /= gridSizes[c];
    }
    if (numChannels == 0) {
        if (r != 0) throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
    } else {
        if (r >= gridSizes[0]) throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
        nodeCoordinates[0] = gridSpec[0][r];
    }
    return nodeCoordinates;
}

void qvGridIndices::Save(qvDictionary& dict) const {
    qvDictionary baseDict;
    qvGridIndicesBase::Save(baseDict);
    // The channels are written one after another into a flat list that gridSizes later cuts apart:
    // 0, 1 and 0, 0.5, 1 become 0, 1, 0, 0.5, 1 with sizes 2, 3.
    std::vector<double> positions;
    for (const std::vector<double>& channel : gridSpec)
        positions.insert(positions.end(), channel.begin(), channel.end());
    CheckGridIndices(dict.AddUInt32("id", kGridIndicesClassCode));
    CheckGridIndices(dict.AddUInt32("version", kGridIndicesVersion));
    CheckGridIndices(dict.AddDictionary("base", baseDict));
    CheckGridIndices(dict.AddUInt32List("gridSizes", gridSizes));
    CheckGridIndices(dict.AddDoubleList("gridSpec", positions, true));
}

void qvGridIndices::Load(const qvDictionary& dict) {
    // Sizes come from the dictionary, so a failed allocation is reported as a library exception;
    // other exceptions pass through unchanged.
    try {
        LoadLayout(dict);
    } catch (const std::bad_alloc&) {
        throw qvOutOfMemoryException("Not enough memory to restore the grid", QV_HERE);
    }
}

void qvGridIndices::LoadLayout(const qvDictionary& dict) {
    uint32_t id = 0;
    uint32_t version = 0;
    dict.GetUInt32("id", id);
    dict.GetUInt32("version", version);
    if (id != kGridIndicesClassCode || version != kGridIndicesVersion)
        throw qvFileFormatException("Invalid qvGridIndices dictionary version", QV_HERE);

    const qvDictionary* baseDict = nullptr;
    const std::vector<uint32_t>* sizes = nullptr;
    const std::vector<double>* positions = nullptr;
    if (dict.GetDictionary("base", baseDict) != 0 || baseDict == nullptr ||
        dict.GetUInt32List("gridSizes", sizes) != 0 || sizes == nullptr ||
        dict.GetDoubleList("gridSpec", positions) != 0 || positions == nullptr)
        throw qvFileFormatException("qvGridIndices dictionary malformed", QV_HERE);

    // The layout is built aside and taken over only once it is consistent, so a
    // failed restore never leaves counts that disagree with the position lists.
    qvGridIndices loaded;
    // The qualified name calls the base version. A plain Load would dispatch back to this class
    // and expect its layout in the base dictionary.
    loaded.qvGridIndicesBase::Load(*baseDict);
    // The base Load stores the channel count without a range check, so the limit of kMaxChannels
    // is applied here.
    if (loaded.numChannels != sizes->size() || loaded.numChannels > kMaxChannels)
        throw qvFileFormatException("qvGridIndices dictionary malformed (grid dimensions invalid)",
                                    QV_HERE);
    // Summed in 64 bits, where at most 16 counts of 32 bits cannot wrap.
    uint64_t total = 0;
    for (uint32_t size : *sizes) total += size;
    uint64_t count = 0;
    const bool fits = ElementCount(*sizes, count);
    // The base stores the low 32 bits of the element count, so just those are compared: two
    // channels of 65537 nodes have 4295098369 elements, stored as 131073. A grid without channels
    // may hold 0, after SetNumChannels, or 1, after Recount.
    const bool countMatches =
        loaded.numChannels == 0 ? loaded.numElements <= 1
                                : fits && static_cast<uint32_t>(count) == loaded.numElements;
    if (total != positions->size() || !countMatches)
        throw qvFileFormatException("qvGridIndices dictionary malformed", QV_HERE);

    // The base Load set the channel count without calling Resize, so gridSpec needs its entries
    // before they are filled.
    loaded.Resize();
    loaded.gridSizes = *sizes;
    auto next = positions->begin();
    for (uint32_t c = 0; c < loaded.numChannels; ++c) {
        // The total checked above equals the length of the list, so next cannot run past its end.
        loaded.gridSpec[c].assign(next, next + (*sizes)[c]);
        next += (*sizes)[c];
    }
    // Replaces the 32-bit count from the base with the full product.
    if (loaded.numChannels != 0) loaded.numElements = count;
    *this = std::move(loaded);
}
