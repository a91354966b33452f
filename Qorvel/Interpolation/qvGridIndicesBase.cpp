/*
 * Holds the channel count and element count of a grid and stores them in a dictionary.
 * SetNumChannels is the checked way to change the channel count: it clears the element count and
 * lets the derived class rebuild its lists through Resize. Load fills the two fields directly, so
 * the derived class has to check the range and size its lists itself.
 */
#include "Interpolation/qvGridIndicesBase.h"

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {
constexpr uint32_t kGridIndicesBaseClassCode = 0x67722020;  // "gr  "
constexpr uint32_t kGridIndicesBaseVersion = 1;

void CheckGridIndicesBase(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}
}  // namespace

qvGridIndicesBase::qvGridIndicesBase() = default;

qvGridIndicesBase::qvGridIndicesBase(uint32_t count) : numChannels(count), numElements(0) {
    // During construction the virtual Resize call inside resolves to the empty version of this
    // class, so a derived constructor must size its own lists.
    SetNumChannels(count);
}

qvGridIndicesBase::~qvGridIndicesBase() = default;

void qvGridIndicesBase::SetNumChannels(const uint32_t& count) {
    if (count > kMaxChannels)
        throw qvArgumentOutOfRangeException("Too many channels specified for grid", QV_HERE);
    numChannels = count;
    numElements = 0;
    // Comes after the new count is stored, because the override in qvGridIndices sizes its lists
    // from numChannels.
    Resize();
}

void qvGridIndicesBase::Resize() {}

void qvGridIndicesBase::Save(qvDictionary& dict) const {
    CheckGridIndicesBase(dict.AddUInt32("id", kGridIndicesBaseClassCode));
    CheckGridIndicesBase(dict.AddUInt32("version", kGridIndicesBaseVersion));
    CheckGridIndicesBase(dict.AddUInt32("numChannels", numChannels));
    // Keeps the low 32 bits of the count; a derived class that allows larger grids has to restore
    // the full value, as qvGridIndices does from its node counts.
    CheckGridIndicesBase(dict.AddUInt32("numElements", static_cast<uint32_t>(numElements)));
}

void qvGridIndicesBase::Load(const qvDictionary& dict) {
    uint32_t id = 0;
    uint32_t version = 0;
    dict.GetUInt32("id", id);
    dict.GetUInt32("version", version);
    if (id != kGridIndicesBaseClassCode || version != kGridIndicesBaseVersion)
        throw qvFileFormatException("Invalid qvGridIndicesBase dictionary version", QV_HERE);
    // Writes straight into the field, so a failure further down leaves the new channel count with
    // the old element count. qvGridIndices therefore loads into a separate object.
    if (dict.GetUInt32("numChannels", numChannels) != 0)
        throw qvFileFormatException("qvGridIndicesBase dictionary malformed", QV_HERE);
    uint32_t elements = 0;
    if (dict.GetUInt32("numElements", elements) != 0)
        throw qvFileFormatException("qvGridIndicesBase dictionary malformed", QV_HERE);
    numElements = elements;
}
