/*
 * Holds the grid values of a colour lookup table in one memory block and moves them between the
 * big-endian file form, native integers and doubles. Initialize fixes the channel counts and
 * clears the rest; Read or the sized Create then supplies grid, precision and block, which have to
 * agree. CheckPrecision tests that agreement before values are converted or a node is addressed,
 * so a table that was only initialized raises an exception there. Sizes are computed in 64 bits
 * with a cap and compared with the 32-bit limit before storage is set aside.
 */
#include "ICC/qvICCLookupTable.h"

#include <cstring>

#include "ICC/qvICCNumbers.h"
#include "ICC/qvICCTag.h"
#include "Utilities/qvException.h"

namespace {

// Larger than any value block that fits in 32 bits; products are capped here
// so that no size computation can wrap.
constexpr uint64_t kTooLarge = uint64_t(1) << 33;

// Once a product reaches the cap it stays there unless a factor is 0, which still gives 0. The
// zero test also keeps kTooLarge / b from dividing by zero.
uint64_t CappedProduct(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0) return 0;
    if (a >= kTooLarge || b >= kTooLarge || a > kTooLarge / b) return kTooLarge;
    return a * b;
}

// precision x outputs x the product of the node counts, capped at kTooLarge.
uint64_t BlockBytes(uint8_t precision, uint8_t outputs, const std::vector<uint32_t>& nodeCounts) {
    // Two bytes, 3 outputs and 17 nodes on each of 4 inputs give 6 * 83521 = 501126.
    uint64_t bytes = uint64_t(precision) * outputs;
    for (uint32_t n : nodeCounts) bytes = CappedProduct(bytes, n);
    return bytes;
}

}  // namespace

qvICCLookupTablePtr qvICCLookupTable::Create() { return qvICCLookupTablePtr(new qvICCLookupTable()); }

qvICCLookupTablePtr qvICCLookupTable::Create(uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                                             uint8_t precision) {
    if (inputs < 1 || inputs > kMaxChannels) throw qvArgumentOutOfRangeException(QV_HERE);
    if (outputs < 1 || outputs > kMaxChannels) throw qvArgumentOutOfRangeException(QV_HERE);
    if (precision != 1 && precision != 2) throw qvArgumentOutOfRangeException(QV_HERE);
    if (gridPoints == 0) throw qvArgumentOutOfRangeException(QV_HERE);
    const uint64_t bytes =
        BlockBytes(precision, outputs, std::vector<uint32_t>(inputs, gridPoints));
    if (bytes > UINT32_MAX) throw qvArgumentOutOfRangeException(QV_HERE);

    qvICCLookupTablePtr table(new qvICCLookupTable());
    // Initialize has to come first, as it sets the precision to 0 and replaces the grid.
    table->Initialize(inputs, outputs);
    table->precision_ = precision;
    table->grid_.SetUniformGrid(gridPoints);
    table->AllocateValues(static_cast<uint32_t>(bytes));
    return table;
}

qvICCLookupTablePtr qvICCLookupTable::Clone(const qvICCLookupTablePtr& table) {
    if (table.IsEmpty()) throw qvNullPointerException(QV_HERE);
    qvICCLookupTablePtr copy(new qvICCLookupTable());
    copy->inputs_ = table->inputs_;
    copy->outputs_ = table->outputs_;
    copy->precision_ = table->precision_;
    copy->grid_ = table->grid_;
    // The value block is duplicated so that editing one table leaves the other alone; a table
    // without a block gives a copy without one.
    if (!table->values_.IsEmpty()) copy->values_ = qvMemoryHandle::Clone(table->values_);
    return copy;
}

void qvICCLookupTable::Initialize(uint8_t inputs, uint8_t outputs) {
    if (inputs < 1 || inputs > kMaxChannels) throw qvArgumentOutOfRangeException(QV_HERE);
    if (outputs < 1 || outputs > kMaxChannels) throw qvArgumentOutOfRangeException(QV_HERE);
    inputs_ = inputs;
    outputs_ = outputs;
    // Precision 0 marks a table without values; CheckPrecision refuses it until the precision
    // becomes 1 or 2.
    precision_ = 0;
    grid_ = qvGridIndices(inputs);
    values_ = qvMemoryHandlePtr();
}

void qvICCLookupTable::AllocateValues(uint32_t byteCount) {
    values_ = qvMemoryHandle::Create();
    values_->SetSize(byteCount);
    if (byteCount != 0) std::memset(values_->GetData(), 0, byteCount);
}

uint32_t qvICCLookupTable::GetValueCount() const {
    const uint64_t count = BlockBytes(1, outputs_, grid_.GetGridSizes());
    // Saturates rather than wraps, so an oversized grid cannot look like a small one.
    return count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
}

uint32_t qvICCLookupTable::GetDataSize() const {
    const uint64_t bytes = BlockBytes(precision_, outputs_, grid_.GetGridSizes());
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

const uint8_t* qvICCLookupTable::Data() const {
    if (values_.IsEmpty()) throw qvNotSupportedException(QV_HERE);
    return values_->GetData();
}

uint8_t* qvICCLookupTable::Data() {
    if (values_.IsEmpty()) throw qvNotSupportedException(QV_HERE);
    return values_->GetData();
}

void qvICCLookupTable::CheckPrecision() const {
    if (precision_ != 1 && precision_ != 2) throw qvNotSupportedException(QV_HERE);
    // A table whose block does not hold every value (never read) has no values.
    if (values_.IsEmpty() || values_->GetSize() != GetDataSize()) {
        throw qvNotSupportedException(QV_HERE);
    }
}

void qvICCLookupTable::Read(const qvICCReaderPtr& reader, bool withGridHeader) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (withGridHeader) {
        // The header has 16 grid bytes whatever the number of inputs; the first inputs_ of them
        // count and the rest are ignored. Initialize limits inputs_ to 16, which keeps the index
        // in range.
        uint8_t gridPoints[16];
        reader->ReadBytes(gridPoints, 16);
        for (uint32_t channel = 0; channel < inputs_; ++channel) {
            grid_.SetChannelUniformGrid(channel, gridPoints[channel]);
        }
        reader->ReadUInt8(precision_);
        qvICCSkip(reader, 3);
    }
    const uint64_t count = BlockBytes(1, outputs_, grid_.GetGridSizes());
    if (count == 0) throw qvNotSupportedException(QV_HERE);
    if (precision_ != 1 && precision_ != 2) throw qvNotSupportedException(QV_HERE);
    // A count already at the cap stays at the cap here and fails the 32-bit test below.
    const uint64_t bytes = CappedProduct(count, precision_);
    // The values must be present before any storage is set aside for them.
    if (bytes > UINT32_MAX) throw qvICCTagDataException(QV_HERE);
    qvICCRequire(reader, bytes);
    // The bare form reuses a block of the right size; the header form takes a new one, since grid
    // and precision may have just changed.
    if (withGridHeader || values_.IsEmpty() || values_->GetSize() != bytes) {
        AllocateValues(static_cast<uint32_t>(bytes));
    }

    uint8_t* data = values_->GetData();
    reader->ReadBytes(data, static_cast<uint32_t>(bytes));
    // Swaps in place: value i is built from bytes 2i and 2i + 1, both read before the result is
    // stored over the same two bytes. The bytes 0x12 0x34 become 0x1234 on a host of either byte
    // order.
    if (precision_ == 2) {
        uint16_t* values = reinterpret_cast<uint16_t*>(data);
        for (uint64_t i = 0; i < count; ++i) {
            values[i] = static_cast<uint16_t>((data[2 * i] << 8) | data[2 * i + 1]);
        }
    }
}

void qvICCLookupTable::Write(const qvICCWriterPtr& writer, bool withGridHeader) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    const uint32_t count = GetValueCount();
    if (count == 0) throw qvNotSupportedException(QV_HERE);
    if (withGridHeader) {
        uint8_t head[20] = {};
        const std::vector<uint32_t>& sizes = grid_.GetGridSizes();
        for (uint32_t channel = 0; channel < inputs_ && channel < sizes.size(); ++channel) {
            head[channel] = static_cast<uint8_t>(sizes[channel] & 0xFF);
        }
        head[16] = precision_;
        writer->WriteBytes(head, 20);
    }
    CheckPrecision();
    const uint8_t* data = Data();
    if (precision_ == 1) {
        writer->WriteBytes(data, count);
        return;
    }
    const uint16_t* values = reinterpret_cast<const uint16_t*>(data);
    // The big-endian bytes go into a separate buffer, because the table is const and its own block
    // must stay native.
    std::vector<uint8_t> bytes(size_t(count) * 2);
    for (uint32_t i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(values[i] >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(values[i] & 0xFF);
    }
    writer->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void qvICCLookupTable::GetValues(std::vector<double>& values) const {
    CheckPrecision();
    const uint32_t count = GetValueCount();
    values.resize(count);
    const uint8_t* data = Data();
    if (precision_ == 1) {
        for (uint32_t i = 0; i < count; ++i) values[i] = data[i] / 255.0;
    } else {
        const uint16_t* v = reinterpret_cast<const uint16_t*>(data);
        for (uint32_t i = 0; i < count; ++i) values[i] = v[i] / 65535.0;
    }
}

void qvICCLookupTable::SetValues(const std::vector<double>& values) {
    if (values.size() != GetValueCount()) throw qvArgumentInvalidException(QV_HERE);
    CheckPrecision();
    uint8_t* data = Data();
    if (precision_ == 1) {
        for (size_t i = 0; i < values.size(); ++i) data[i] = qvICCEncodeUInt8(values[i], 255.0);
    } else {
        uint16_t* v = reinterpret_cast<uint16_t*>(data);
        for (size_t i = 0; i < values.size(); ++i) v[i] = qvICCEncodeUInt16(values[i], 65535.0);
    }
}

void qvICCLookupTable::SetValues(bool extendedRange, const std::vector<double>& values) {
    if (!extendedRange || precision_ != 2) {
        SetValues(values);
        return;
    }
    if (values.size() != GetValueCount()) throw qvArgumentInvalidException(QV_HERE);
    CheckPrecision();
    uint16_t* v = reinterpret_cast<uint16_t*>(Data());
    for (size_t i = 0; i < values.size(); ++i) {
        // A value of 0 becomes 25 / 255 and is stored as 6425, while 1 becomes 230 / 255 and is
        // stored as 59110; this leaves room for inputs from about -0.122 to 1.122 before clamping.
        double u = (205.0 * values[i] + 25.0) / 255.0;
        // Written as a negated test so that a value that is not a number also becomes 0.
        if (!(u > 0.0)) u = 0.0;
        if (u > 1.0) u = 1.0;
        v[i] = static_cast<uint16_t>(u * 65535.0 + 0.5);
    }
}

uint64_t qvICCLookupTable::NodeOffset(const std::vector<uint32_t>& nodeIndices) const {
    // Counts values, not bytes: with 3 outputs, element 5 starts at value 15, which is byte 30 of
    // a 16-bit block. Callers therefore cast to the value type before adding it.
    return grid_.GetElementIndex(nodeIndices) * outputs_;
}

void qvICCLookupTable::GetGridPointValues(const std::vector<uint32_t>& nodeIndices,
                                          std::vector<double>& values) const {
    CheckPrecision();
    const uint64_t first = NodeOffset(nodeIndices);
    values.resize(outputs_);
    if (precision_ == 1) {
        const uint8_t* v = Data() + first;
        for (uint32_t o = 0; o < outputs_; ++o) values[o] = v[o] / 255.0;
    } else {
        const uint16_t* v = reinterpret_cast<const uint16_t*>(Data()) + first;
        for (uint32_t o = 0; o < outputs_; ++o) values[o] = v[o] / 65535.0;
    }
}

void qvICCLookupTable::SetGridPointValues(const std::vector<uint32_t>& nodeIndices,
                                          const std::vector<double>& values) {
    if (values.size() != outputs_) throw qvArgumentInvalidException(QV_HERE);
    CheckPrecision();
    const uint64_t first = NodeOffset(nodeIndices);
    if (precision_ == 1) {
        uint8_t* v = Data() + first;
        for (uint32_t o = 0; o < outputs_; ++o) v[o] = qvICCEncodeUInt8(values[o], 255.0);
    } else {
        uint16_t* v = reinterpret_cast<uint16_t*>(Data()) + first;
        for (uint32_t o = 0; o < outputs_; ++o) v[o] = qvICCEncodeUInt16(values[o], 65535.0);
    }
}

// The pointer leads into the table's own block, to outputs_ native values, and must not be kept
// across Initialize or a Read that replaces the block.
const uint16_t* qvICCLookupTable::GetGridPointData16(
    const std::vector<uint32_t>& nodeIndices) const {
    if (precision_ != 2) throw qvNotSupportedException(QV_HERE);
    CheckPrecision();
    return reinterpret_cast<const uint16_t*>(Data()) + NodeOffset(nodeIndices);
}

// Numbers written through this pointer are raw 0..65535 values and bypass the encoding done by
// SetGridPointValues.
uint16_t* qvICCLookupTable::GetGridPointData16(const std::vector<uint32_t>& nodeIndices) {
    if (precision_ != 2) throw qvNotSupportedException(QV_HERE);
    CheckPrecision();
    return reinterpret_cast<uint16_t*>(Data()) + NodeOffset(nodeIndices);
}
