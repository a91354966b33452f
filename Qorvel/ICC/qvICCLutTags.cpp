/*
 * Builds, reads, writes and copies the lut8 and lut16 tags, which share all their logic in a base
 * class that depends on a precision of one or two bytes. Create, Initialize and ReadTag all size
 * the tag through InitializeTables; until that has run, a tag has no curves and no CLUT, and
 * WriteTag throws. The head is written from the stored counts, not from the tables, so the setters
 * accept only curves and CLUTs that match those counts. Getters and setters share objects with the
 * caller, while Clone copies them.
 */
#include "ICC/qvICCLutTags.h"

#include "ICC/qvICCNumbers.h"
#include "ICC/qvICCTagFactory.h"

QV_ICC_DEFAULT_TAG_FACTORY(qvICCLut8Tag);
QV_ICC_DEFAULT_TAG_FACTORY(qvICCLut16Tag);

namespace {

// 2^40 exceeds any 32-bit tag size, so a count held at this cap still fails the size test in
// ReadTag.
constexpr uint64_t kLutTagTooLarge = uint64_t(1) << 40;

// gridPoints^inputs, capped far above any size a tag can have.
uint64_t NodeCount(uint8_t inputs, uint8_t gridPoints) {
    uint64_t nodes = 1;
    // Stopping at the cap keeps the product within 64 bits: nodes is below 2^40 before each step
    // and grows at most 255 times, so it stays below 2^48. With 3 inputs and 33 grid points the
    // result is 33 * 33 * 33 = 35937.
    for (uint8_t i = 0; i < inputs && nodes < kLutTagTooLarge; ++i) nodes *= gridPoints;
    return nodes < kLutTagTooLarge ? nodes : kLutTagTooLarge;
}

// ReadTag needs this before it computes sizes from the file's counts, and InitializeTables before
// it creates anything. A single grid point is accepted; zero is not, since it would leave a CLUT
// without nodes.
void CheckCounts(uint8_t inputs, uint8_t outputs, uint8_t gridPoints) {
    if (inputs < 1 || inputs > qvICCLookupTable::kMaxChannels) {
        throw qvArgumentOutOfRangeException(QV_HERE);
    }
    if (outputs < 1 || outputs > qvICCLookupTable::kMaxChannels) {
        throw qvArgumentOutOfRangeException(QV_HERE);
    }
    if (gridPoints == 0) throw qvArgumentOutOfRangeException(QV_HERE);
}

// Wraps the same curve in a pointer to const; nothing is cloned.
qvICCConstCurveFunctionTagPtr AsConst(const qvICCCurveTagPtr& curve) {
    return qvICCConstCurveFunctionTagPtr(curve);
}

}  // namespace

// ------------------------------------------------------------ shared part

qvICCLutTagBase::qvICCLutTagBase(uint8_t precision) : precision_(precision) {}

qvICCLutTagBase::qvICCLutTagBase(const qvICCLutTagBase& other)
    : qvICCLookupTableTag(other),
      inputEntries_(other.inputEntries_),
      outputEntries_(other.outputEntries_),
      precision_(other.precision_),
      inputs_(other.inputs_),
      outputs_(other.outputs_),
      gridPoints_(other.gridPoints_),
      matrix_(other.matrix_) {
    // Curves can be edited through the non-const getters, so sharing them would let a change to
    // one tag show up in its copy. Clone returns a general tag pointer, hence the cast back, and
    // an empty position stays empty.
    auto cloneCurves = [](const std::vector<qvICCCurveTagPtr>& curves) {
        std::vector<qvICCCurveTagPtr> copies;
        for (const qvICCCurveTagPtr& c : curves) {
            copies.push_back(c.IsEmpty() ? qvICCCurveTagPtr()
                                         : qvCountedPointerCast<qvICCCurveTag>(c->Clone()));
        }
        return copies;
    };
    inputCurves_ = cloneCurves(other.inputCurves_);
    outputCurves_ = cloneCurves(other.outputCurves_);
    // A tag that was never initialized has no CLUT, and its copy has none either.
    if (!other.clut_.IsEmpty()) clut_ = qvICCLookupTable::Clone(other.clut_);
}

void qvICCLutTagBase::InitializeTables(uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                                       uint16_t inputEntries, uint16_t outputEntries) {
    CheckCounts(inputs, outputs, gridPoints);
    // The CLUT is created before any member changes, so if this throws the tag keeps its former
    // content.
    qvICCLookupTablePtr clut = qvICCLookupTable::Create(inputs, outputs, gridPoints, precision_);
    inputs_ = inputs;
    outputs_ = outputs;
    gridPoints_ = gridPoints;
    inputEntries_ = inputEntries;
    outputEntries_ = outputEntries;
    inputCurves_.clear();
    outputCurves_.clear();
    for (uint8_t i = 0; i < inputs; ++i) inputCurves_.push_back(qvICCCurveTag::Create(uint32_t(inputEntries)));
    for (uint8_t o = 0; o < outputs; ++o) {
        outputCurves_.push_back(qvICCCurveTag::Create(uint32_t(outputEntries)));
    }
    clut_ = clut;
    matrix_ = qvICCMatrix::GetIdentity();
}

void qvICCLutTagBase::ReadTag(const qvICCReaderPtr& reader, uint32_t size, uint32_t typeSignature) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // The head is 48 bytes for lut8: 8 for the tag start, 4 for the counts and the reserved byte,
    // and 36 for the matrix. The two 16-bit entry counts of lut16 bring it to 52.
    if (size < HeadSize()) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, typeSignature);
    uint8_t inputs = 0;
    uint8_t outputs = 0;
    uint8_t gridPoints = 0;
    uint8_t reserved = 0;
    reader->ReadUInt8(inputs);
    reader->ReadUInt8(outputs);
    reader->ReadUInt8(gridPoints);
    reader->ReadUInt8(reserved);
    CheckCounts(inputs, outputs, gridPoints);

    // The matrix goes into a local because InitializeTables resets matrix_ to the identity, and
    // because a tag that fails the size checks below must not alter this object.
    qvICCMatrix matrix;
    matrix.Read(reader, false);
    // These lengths hold for lut8, whose head stores no entry counts; for lut16 they are
    // overwritten.
    uint16_t inputEntries = 256;
    uint16_t outputEntries = 256;
    if (precision_ == 2) {
        reader->ReadUInt16(inputEntries);
        reader->ReadUInt16(outputEntries);
    }

    // The whole tag must fit in its size before any table is set up.
    const uint64_t clutBytes = uint64_t(precision_) * outputs * NodeCount(inputs, gridPoints);
    // The sums are done in 64 bits so that large counts cannot wrap. For a lut16 with 3 inputs, 3
    // outputs, 17 grid points and 256 entries per table, the tables take 2 * (768 + 768) = 3072
    // bytes and the CLUT 2 * 3 * 4913 = 29478, so with the head 32602 bytes are needed.
    const uint64_t tableBytes =
        uint64_t(precision_) * (uint64_t(inputs) * inputEntries + uint64_t(outputs) * outputEntries);
    const uint64_t needed = HeadSize() + tableBytes + clutBytes;
    // A size larger than needed is accepted, and the extra bytes are left unread.
    if (needed > size) throw qvICCTagDataException(QV_HERE);
    // The head has been consumed by now, so only the remainder is asked of the reader.
    qvICCRequire(reader, needed - HeadSize());

    InitializeTables(inputs, outputs, gridPoints, inputEntries, outputEntries);
    matrix_ = matrix;
    // The stored order is input tables, CLUT, output tables. There are no offsets between them, so
    // each read must end exactly where the next begins.
    ReadTables(reader, inputCurves_, inputEntries);
    clut_->Read(reader, false);
    ReadTables(reader, outputCurves_, outputEntries);
}

// Fills curves that InitializeTables has already created with this number of entries; their points
// are assigned in place, not appended. One buffer serves them all because they have the same
// length.
void qvICCLutTagBase::ReadTables(const qvICCReaderPtr& reader,
                                 std::vector<qvICCCurveTagPtr>& curves, uint16_t entries) {
    std::vector<uint8_t> bytes(size_t(entries) * precision_);
    const double scale = precision_ == 1 ? 255.0 : 65535.0;
    for (qvICCCurveTagPtr& curve : curves) {
        reader->ReadBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
        std::vector<double>& points = curve->GetPoints();
        for (uint32_t i = 0; i < entries; ++i) {
            // Two-byte entries are big-endian: 0x80 0x00 gives 32768, which becomes 32768 / 65535,
            // about 0.50001. A one-byte 128 becomes 128 / 255, about 0.502. The largest code maps
            // to exactly 1.0 in both.
            const uint32_t s = precision_ == 1 ? bytes[i] : (bytes[2 * i] << 8) | bytes[2 * i + 1];
            points[i] = s / scale;
        }
    }
}

void qvICCLutTagBase::WriteTag(const qvICCWriterPtr& writer, uint32_t typeSignature) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // Catches a tag that was neither initialized nor read, before anything is written.
    if (clut_.IsEmpty()) throw qvNullPointerException(QV_HERE);
    qvICCWriteTagStart(writer, typeSignature);
    writer->WriteUInt8(inputs_);
    writer->WriteUInt8(outputs_);
    writer->WriteUInt8(gridPoints_);
    writer->WriteUInt8(0);
    matrix_.Write(writer, false);
    // ReadTag expects these counts only at two-byte precision; writing them for lut8 would shift
    // all the tables that follow.
    if (precision_ == 2) {
        writer->WriteUInt16(inputEntries_);
        writer->WriteUInt16(outputEntries_);
    }
    WriteTables(writer, inputCurves_, inputEntries_);
    clut_->Write(writer, false);
    WriteTables(writer, outputCurves_, outputEntries_);
}

// The inverse of ReadTables, with the same scales and byte order. It takes the number of points
// from entries and not from the curve, which is why CheckedCurve insists on matching lengths.
void qvICCLutTagBase::WriteTables(const qvICCWriterPtr& writer,
                                  const std::vector<qvICCCurveTagPtr>& curves,
                                  uint16_t entries) const {
    std::vector<uint8_t> bytes(size_t(entries) * precision_);
    for (const qvICCCurveTagPtr& curve : curves) {
        if (curve.IsEmpty()) throw qvNullPointerException(QV_HERE);
        for (uint32_t i = 0; i < entries; ++i) {
            const double v = curve->GetPoint(i);
            if (precision_ == 1) {
                bytes[i] = qvICCEncodeUInt8(v, 255.0);
            } else {
                const uint16_t s = qvICCEncodeUInt16(v, 65535.0);
                bytes[2 * i] = static_cast<uint8_t>(s >> 8);
                bytes[2 * i + 1] = static_cast<uint8_t>(s & 0xFF);
            }
        }
        writer->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
}

// The bound is the vector's size, so on a tag that was never initialized every channel throws.
qvICCConstCurveFunctionTagPtr qvICCLutTagBase::GetInputCurve(uint8_t channel) const {
    if (channel >= inputCurves_.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    return AsConst(inputCurves_[channel]);
}

qvICCConstCurveFunctionTagPtr qvICCLutTagBase::GetOutputCurve(uint8_t channel) const {
    if (channel >= outputCurves_.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    return AsConst(outputCurves_[channel]);
}

// These tags have no M curves, as HasMCurves reports. Callers that handle lookup-table tags in
// general must test that first, because this throws rather than returning an empty pointer.
qvICCConstCurveFunctionTagPtr qvICCLutTagBase::GetMCurve(uint8_t) const {
    throw qvNotSupportedException(QV_HERE);
}

// Returns the tag's own curve, so changing its points changes what WriteTag stores. Its number of
// points must stay equal to the tag's entry count.
qvICCCurveFunctionTagPtr qvICCLutTagBase::GetInputCurve(uint8_t channel) {
    if (channel >= inputCurves_.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    return inputCurves_[channel];
}

qvICCCurveFunctionTagPtr qvICCLutTagBase::GetOutputCurve(uint8_t channel) {
    if (channel >= outputCurves_.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    return outputCurves_[channel];
}

qvICCCurveFunctionTagPtr qvICCLutTagBase::GetMCurve(uint8_t) {
    throw qvNotSupportedException(QV_HERE);
}

// Only sampled curves can be stored here: another kind of curve function makes the cast come back
// empty and is rejected. The length must equal the tag's count, so a 1024-point curve is refused
// by a lut8. The accepted curve is not cloned and stays shared with the caller.
qvICCCurveTagPtr qvICCLutTagBase::CheckedCurve(const qvICCCurveFunctionTagPtr& curve,
                                               uint16_t entries) const {
    if (curve.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    qvICCCurveTagPtr table = qvCountedPointerCast<qvICCCurveTag>(curve);
    if (table.IsEmpty()) throw qvArgumentInvalidException(QV_HERE);
    if (table->GetPointCount() != entries) throw qvArgumentInvalidException(QV_HERE);
    return table;
}

void qvICCLutTagBase::SetInputCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) {
    // InitializeTables creates exactly one curve per input, so this test also keeps the index
    // inside the vector.
    if (channel >= inputs_) throw qvArgumentOutOfRangeException(QV_HERE);
    inputCurves_[channel] = CheckedCurve(curve, inputEntries_);
}

void qvICCLutTagBase::SetOutputCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) {
    if (channel >= outputs_) throw qvArgumentOutOfRangeException(QV_HERE);
    outputCurves_[channel] = CheckedCurve(curve, outputEntries_);
}

void qvICCLutTagBase::SetMCurve(uint32_t, const qvICCCurveFunctionTagPtr&) {
    throw qvNotSupportedException(QV_HERE);
}

void qvICCLutTagBase::SetCLUT(const qvICCLookupTablePtr& table) {
    if (table.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // Setting the CLUT that is already in place does nothing and skips the checks.
    if (table.Get() == clut_.Get()) return;
    if (table->GetNumInputs() != inputs_) throw qvArgumentInvalidException(QV_HERE);
    if (table->GetNumOutputs() != outputs_) throw qvArgumentInvalidException(QV_HERE);
    // The precision must match because one value covers both the tables and the CLUT in the size
    // ReadTag works out.
    if (table->GetPrecision() != precision_) throw qvArgumentInvalidException(QV_HERE);
    const qvGridIndices& grid = table->GetGridIndices();
    // The head has a single byte for the grid points of all inputs, so a grid of, say, 17 x 17 x 9
    // cannot be stored.
    if (!grid.HasEqualNodeCounts()) throw qvArgumentInvalidException(QV_HERE);
    const std::vector<uint32_t>& sizes = grid.GetGridSizes();
    if (!sizes.empty()) gridPoints_ = static_cast<uint8_t>(sizes[0] & 0xFF);
    clut_ = table;
}

// ------------------------------------------------------------ lut8

qvICCLut8TagPtr qvICCLut8Tag::Create(uint8_t inputs, uint8_t outputs, uint8_t gridPoints) {
    qvICCLut8TagPtr tag(new qvICCLut8Tag());
    tag->Initialize(inputs, outputs, gridPoints);
    return tag;
}

// Both table lengths are fixed, matching the 256 that ReadTag assumes for one-byte precision.
void qvICCLut8Tag::Initialize(uint8_t inputs, uint8_t outputs, uint8_t gridPoints) {
    InitializeTables(inputs, outputs, gridPoints, kEntries, kEntries);
}

void qvICCLut8Tag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    ReadTag(reader, size, kTypeSignature);
}

void qvICCLut8Tag::Write(const qvICCWriterPtr& writer) const { WriteTag(writer, kTypeSignature); }

// The implicit copy constructor runs the base's deep copy, so the clone shares no curve or CLUT
// with this tag.
qvICCTagPtr qvICCLut8Tag::Clone() const { return qvICCTagPtr(new qvICCLut8Tag(*this)); }

// ------------------------------------------------------------ lut16

qvICCLut16TagPtr qvICCLut16Tag::Create() { return qvICCLut16TagPtr(new qvICCLut16Tag()); }

qvICCLut16TagPtr qvICCLut16Tag::Create(uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                                       uint16_t inputEntries, uint16_t outputEntries) {
    qvICCLut16TagPtr tag(new qvICCLut16Tag());
    tag->Initialize(inputs, outputs, gridPoints, inputEntries, outputEntries);
    return tag;
}

// Calling this again drops the earlier curves, CLUT and matrix; curves set before it are lost.
void qvICCLut16Tag::Initialize(uint8_t inputs, uint8_t outputs, uint8_t gridPoints,
                               uint16_t inputEntries, uint16_t outputEntries) {
    InitializeTables(inputs, outputs, gridPoints, inputEntries, outputEntries);
}

// The entry counts come from the tag's head and replace any given to Initialize.
void qvICCLut16Tag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    ReadTag(reader, size, kTypeSignature);
}

void qvICCLut16Tag::Write(const qvICCWriterPtr& writer) const { WriteTag(writer, kTypeSignature); }

qvICCTagPtr qvICCLut16Tag::Clone() const { return qvICCTagPtr(new qvICCLut16Tag(*this)); }
