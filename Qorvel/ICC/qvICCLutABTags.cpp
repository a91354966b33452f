/*
 * Reads, writes, copies and completes the lookup tags that chain A curves, a CLUT, M curves, a
 * matrix and B curves in one direction or the other. Initialize sizes the curve sets from the
 * channel counts and marks each element absent; the setters and Read then store elements and raise
 * their flags. These flags decide which getters work, whether the set is one of the four accepted
 * combinations, and which elements Write puts out. Read fills in missing identity elements before
 * it judges the set, while Write takes the set as it is.
 */
#include "ICC/qvICCLutABTags.h"

#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"

QV_ICC_DEFAULT_TAG_FACTORY(qvICCLutAtoBTag);
QV_ICC_DEFAULT_TAG_FACTORY(qvICCLutBtoATag);

namespace {

constexpr uint32_t kHeadSize = 32;

uint64_t Position(const qvICCReaderPtr& reader) { return reader->GetStream()->GetPosition(); }

// Moves on to the next multiple of 4 of the stream position; beyond the end
// of the tag is a data error. The stream is never moved past its own end.
void AlignWithin(const qvICCReaderPtr& reader, uint64_t end) {
    const uint64_t aligned = (Position(reader) + 3) & ~uint64_t(3);
    if (aligned > end) throw qvICCTagDataException(QV_HERE);
    const uint64_t length = reader->GetStream()->GetLength();
    reader->GetStream()->SetPosition(static_cast<uint32_t>(aligned < length ? aligned : length));
}

qvICCCurveFunctionTagPtr CloneCurve(const qvICCCurveFunctionTagPtr& curve) {
    if (curve.IsEmpty()) return curve;
    return qvCountedPointerCast<qvICCCurveFunctionTag>(curve->Clone());
}

}  // namespace

qvICCLutABTagBase::qvICCLutABTagBase(bool aToB) : aToB_(aToB), matrix_(qvICCMatrix::GetIdentity()) {}

qvICCLutABTagBase::qvICCLutABTagBase(const qvICCLutABTagBase& other)
    : qvICCLookupTableTag(other),
      aToB_(other.aToB_),
      inputs_(other.inputs_),
      outputs_(other.outputs_),
      matrix_(other.matrix_),
      hasInput_(other.hasInput_),
      hasOutput_(other.hasOutput_),
      hasM_(other.hasM_),
      hasCLUT_(other.hasCLUT_),
      hasMatrix_(other.hasMatrix_) {
    // Curves and CLUT are cloned, not shared. The writable getters hand out the tag's own
    // elements, so with shared ones an edit to the copy would alter the source.
    for (const auto& c : other.inputCurves_) inputCurves_.push_back(CloneCurve(c));
    for (const auto& c : other.outputCurves_) outputCurves_.push_back(CloneCurve(c));
    for (const auto& c : other.mCurves_) mCurves_.push_back(CloneCurve(c));
    if (!other.clut_.IsEmpty()) clut_ = qvICCLookupTable::Clone(other.clut_);
}

void qvICCLutABTagBase::Initialize(uint8_t inputs, uint8_t outputs) {
    clut_ = qvICCLookupTablePtr();
    inputs_ = inputs;
    outputs_ = outputs;
    inputCurves_.assign(inputs, qvICCCurveFunctionTagPtr());
    outputCurves_.assign(outputs, qvICCCurveFunctionTagPtr());
    // M curves sit beside the matrix, on the output side from A to B and on the input side from B
    // to A: a tag from 4 to 3 channels in the first direction and one from 3 to 4 in the second
    // both have 3.
    mCurves_.assign(aToB_ ? outputs : inputs, qvICCCurveFunctionTagPtr());
    matrix_ = qvICCMatrix::GetIdentity();
    hasInput_ = hasOutput_ = hasM_ = hasCLUT_ = hasMatrix_ = false;
}

// ------------------------------------------------------------ elements

namespace {

qvICCCurveFunctionTagPtr CurveAt(const std::vector<qvICCCurveFunctionTagPtr>& curves, bool flag,
                                 uint8_t channel) {
    // One flag covers the whole set, so it can be up while this channel is still empty, as after
    // storing only channel 0 of 3; the result is then an empty pointer.
    if (!flag) throw qvNotSupportedException(QV_HERE);
    if (channel >= curves.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    return curves[channel];
}

void StoreCurve(std::vector<qvICCCurveFunctionTagPtr>& curves, bool& flag, uint32_t channel,
                const qvICCCurveFunctionTagPtr& curve) {
    // Both tests come before any change, so a refused curve leaves the set and its flag as they
    // were. The pointer is stored without copying the curve, which stays shared with the caller.
    if (channel >= curves.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    if (curve.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    curves[channel] = curve;
    flag = true;
}

}  // namespace

qvICCConstCurveFunctionTagPtr qvICCLutABTagBase::GetInputCurve(uint8_t channel) const {
    return CurveAt(inputCurves_, hasInput_, channel);
}

qvICCConstCurveFunctionTagPtr qvICCLutABTagBase::GetOutputCurve(uint8_t channel) const {
    return CurveAt(outputCurves_, hasOutput_, channel);
}

qvICCConstCurveFunctionTagPtr qvICCLutABTagBase::GetMCurve(uint8_t channel) const {
    return CurveAt(mCurves_, hasM_, channel);
}

qvICCConstLookupTablePtr qvICCLutABTagBase::GetCLUT() const {
    if (!hasCLUT_ || clut_.IsEmpty()) throw qvNotSupportedException(QV_HERE);
    return clut_;
}

const qvICCMatrix& qvICCLutABTagBase::GetMatrix() const {
    if (!hasMatrix_) throw qvNotSupportedException(QV_HERE);
    return matrix_;
}

qvICCCurveFunctionTagPtr qvICCLutABTagBase::GetInputCurve(uint8_t channel) {
    return CurveAt(inputCurves_, hasInput_, channel);
}

qvICCCurveFunctionTagPtr qvICCLutABTagBase::GetOutputCurve(uint8_t channel) {
    return CurveAt(outputCurves_, hasOutput_, channel);
}

qvICCCurveFunctionTagPtr qvICCLutABTagBase::GetMCurve(uint8_t channel) {
    return CurveAt(mCurves_, hasM_, channel);
}

qvICCLookupTablePtr qvICCLutABTagBase::GetCLUT() {
    if (!hasCLUT_ || clut_.IsEmpty()) throw qvNotSupportedException(QV_HERE);
    return clut_;
}

qvICCMatrix& qvICCLutABTagBase::GetMatrix() {
    if (!hasMatrix_) throw qvNotSupportedException(QV_HERE);
    return matrix_;
}

void qvICCLutABTagBase::SetInputCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) {
    StoreCurve(inputCurves_, hasInput_, channel, curve);
}

void qvICCLutABTagBase::SetOutputCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) {
    StoreCurve(outputCurves_, hasOutput_, channel, curve);
}

void qvICCLutABTagBase::SetMCurve(uint32_t channel, const qvICCCurveFunctionTagPtr& curve) {
    StoreCurve(mCurves_, hasM_, channel, curve);
}

void qvICCLutABTagBase::SetCLUT(const qvICCLookupTablePtr& table) {
    if (table.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // The channel counts of the table are not compared with the tag's until Write.
    clut_ = table;
    hasCLUT_ = true;
}

void qvICCLutABTagBase::SetMatrix(const qvICCMatrix& matrix) {
    matrix_ = matrix;
    hasMatrix_ = true;
}

// ------------------------------------------------------------ element sets

bool qvICCLutABTagBase::IsValidSet() const {
    const bool a = HasA();
    const bool b = HasB();
    // B curves belong to each accepted set: B alone; M, matrix and B; A, CLUT and B; or all five.
    // A CLUT with B but no A fits none of them, and Read then calls CompleteSet.
    if (!b) return false;
    if (!a && !hasCLUT_ && !hasM_ && !hasMatrix_) return true;  // 1
    if (!a && !hasCLUT_ && hasM_ && hasMatrix_) return true;    // 2
    if (a && hasCLUT_ && !hasM_ && !hasMatrix_) return true;    // 3
    return a && hasCLUT_ && hasM_ && hasMatrix_;                // 4
}

void qvICCLutABTagBase::FillIdentity(CurveSet& curves, bool& flag) {
    for (uint32_t i = 0; i < curves.size(); ++i) {
        // Each position gets its own identity object; one shared object would let an edit to one
        // channel change the others.
        StoreCurve(curves, flag, i, qvICCCurveTag::Create());
    }
}

void qvICCLutABTagBase::CompleteSet() {
    // This pair is settled first because the last line relies on both flags. A missing matrix
    // needs only its flag, as matrix_ still holds the identity from Initialize. A matrix with B
    // gains M curves, and a CLUT alone gains A and B curves. A curves without a CLUT cannot be
    // completed to a valid set, and Read refuses them.
    if (hasMatrix_ && !hasM_) FillIdentity(mCurves_, hasM_);
    else if (hasM_ && !hasMatrix_) hasMatrix_ = true;
    if (hasCLUT_) {
        if (!hasInput_) FillIdentity(inputCurves_, hasInput_);
        if (!hasOutput_) FillIdentity(outputCurves_, hasOutput_);
    }
    if (hasM_ && hasMatrix_ && !HasB()) FillIdentity(BCurves(), HasB());
}

// ------------------------------------------------------------ file form

void qvICCLutABTagBase::ReadCurves(const qvICCReaderPtr& reader, CurveSet& curves, uint64_t end) {
    const qvICCTagRegistryPtr& registry = qvICCTagRegistry::GetInstance();
    for (qvICCCurveFunctionTagPtr& position : curves) {
        // Peeks at the type signature to choose the class, then goes back, because the curve's own
        // Read starts at its signature.
        const uint32_t at = reader->GetStream()->GetPosition();
        uint32_t type = 0;
        reader->ReadUInt32(type);
        reader->GetStream()->SetPosition(at);
        qvICCCurveFunctionTagPtr curve =
            qvCountedPointerCast<qvICCCurveFunctionTag>(registry->Create(type));
        if (curve.IsEmpty()) throw qvICCTagTypeException(QV_HERE);
        // The tag holds no size for an embedded curve, so 0 is passed and the curve finds its
        // length from its own count or function type. A 'curv' with 3 entries takes 18 bytes, and
        // from an aligned start the step below skips 2 more.
        curve->Read(reader, 0);
        position = curve;
        AlignWithin(reader, end);
    }
}

void qvICCLutABTagBase::Read(const qvICCReaderPtr& reader, uint32_t size) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (size < kHeadSize) throw qvICCTagDataException(QV_HERE);
    const uint64_t start = Position(reader);
    // Kept in 64 bits so that neither this sum nor start + offset below can wrap.
    const uint64_t end = start + size;
    qvICCReadTagStart(reader, GetTypeSignature());
    uint8_t inputs = 0;
    uint8_t outputs = 0;
    reader->ReadUInt8(inputs);
    reader->ReadUInt8(outputs);
    // Has to precede the elements: it sizes the curve sets that ReadCurves walks through and drops
    // whatever the tag held.
    Initialize(inputs, outputs);
    qvICCSkip(reader, 2);
    uint32_t offsetB = 0, offsetMatrix = 0, offsetM = 0, offsetCLUT = 0, offsetA = 0;
    reader->ReadUInt32(offsetB);
    reader->ReadUInt32(offsetMatrix);
    reader->ReadUInt32(offsetM);
    reader->ReadUInt32(offsetCLUT);
    reader->ReadUInt32(offsetA);

    // Offsets count from the tag's first byte, and 0 stands for an absent element. With the tag at
    // 1000 and a size of 200, offset 32 leads to 1032 and offset 201 is a data error.
    auto moveToElement = [&](uint32_t offset) {
        if (start + offset > end) throw qvICCTagDataException(QV_HERE);
        qvICCMoveTo(reader, start + offset);
    };

    if (offsetB != 0) {
        moveToElement(offsetB);
        HasB() = true;
        ReadCurves(reader, BCurves(), end);
    }
    if (offsetMatrix != 0) {
        moveToElement(offsetMatrix);
        matrix_.Read(reader, true);
        hasMatrix_ = true;
        AlignWithin(reader, end);
    }
    if (offsetM != 0) {
        moveToElement(offsetM);
        hasM_ = true;
        ReadCurves(reader, mCurves_, end);
    }
    if (offsetCLUT != 0) {
        moveToElement(offsetCLUT);
        qvICCLookupTablePtr clut = qvICCLookupTable::Create();
        clut->Initialize(inputs_, outputs_);
        clut->Read(reader, true);
        clut_ = clut;
        hasCLUT_ = true;
        AlignWithin(reader, end);
    }
    if (offsetA != 0) {
        moveToElement(offsetA);
        HasA() = true;
        ReadCurves(reader, ACurves(), end);
    }

    if (!IsValidSet()) CompleteSet();
    if (!IsValidSet()) throw qvICCTagDataException(QV_HERE);
}

void qvICCLutABTagBase::WriteCurves(const qvICCWriterPtr& writer, const CurveSet& curves) const {
    for (const qvICCCurveFunctionTagPtr& curve : curves) {
        curve->Write(writer);
        writer->GetStream()->PadTo(4, 0);
    }
}

void qvICCLutABTagBase::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (!IsValidSet()) throw qvInvalidOperationException(QV_HERE);
    if (hasCLUT_) {
        if (clut_.IsEmpty()) throw qvInvalidOperationException(QV_HERE);
        // A table attached by SetCLUT may have other channel counts than the tag, but the file
        // states the counts only once, in the tag head.
        if (clut_->GetNumInputs() != inputs_ || clut_->GetNumOutputs() != outputs_) {
            throw qvNotSupportedException(QV_HERE);
        }
    }
    // Every position of a present curve set must hold a curve; tested before
    // anything is written.
    const std::pair<const CurveSet*, bool> sets[] = {
        {&inputCurves_, hasInput_}, {&outputCurves_, hasOutput_}, {&mCurves_, hasM_}};
    for (const auto& [curves, present] : sets) {
        if (!present) continue;
        for (const auto& curve : *curves) {
            if (curve.IsEmpty()) throw qvInvalidOperationException(QV_HERE);
        }
    }

    const qvStreamPtr& stream = writer->GetStream();
    const uint32_t start = stream->GetPosition();
    qvICCWriteTagStart(writer, GetTypeSignature());
    writer->WriteUInt8(inputs_);
    writer->WriteUInt8(outputs_);
    writer->WriteUInt16(0);
    const uint32_t offsetsAt = stream->GetPosition();
    // Leaves room for five 4-byte offsets, known only once the elements are written. The first
    // element thus lies at start + 32, so the offset of an element that is present is never 0.
    stream->SetPosition(offsetsAt + 20);

    uint32_t offsetB = 0, offsetMatrix = 0, offsetM = 0, offsetCLUT = 0, offsetA = 0;
    if (HasB()) {
        offsetB = stream->GetPosition() - start;
        WriteCurves(writer, BCurves());
    }
    if (hasMatrix_) {
        offsetMatrix = stream->GetPosition() - start;
        matrix_.Write(writer, true);
    }
    if (hasM_) {
        offsetM = stream->GetPosition() - start;
        WriteCurves(writer, mCurves_);
    }
    if (hasCLUT_) {
        offsetCLUT = stream->GetPosition() - start;
        clut_->Write(writer, true);
        stream->PadTo(4, 0);
    }
    if (HasA()) {
        offsetA = stream->GetPosition() - start;
        WriteCurves(writer, ACurves());
    }

    const uint32_t end = stream->GetPosition();
    stream->SetPosition(offsetsAt);
    writer->WriteUInt32(offsetB);
    writer->WriteUInt32(offsetMatrix);
    writer->WriteUInt32(offsetM);
    writer->WriteUInt32(offsetCLUT);
    writer->WriteUInt32(offsetA);
    // Goes back to the end so that the next write follows the tag instead of overwriting its first
    // element.
    stream->SetPosition(end);
}

// ------------------------------------------------------------ the two tags

qvICCLutAtoBTagPtr qvICCLutAtoBTag::Create(uint8_t inputs, uint8_t outputs) {
    qvICCLutAtoBTagPtr tag(new qvICCLutAtoBTag());
    // The curve sets have no positions until this call, so a curve setter used before it would
    // raise an out-of-range exception. The new tag has no elements, and Write refuses it until at
    // least the B curves are set.
    tag->Initialize(inputs, outputs);
    return tag;
}

qvICCTagPtr qvICCLutAtoBTag::Clone() const { return qvICCTagPtr(new qvICCLutAtoBTag(*this)); }

qvICCLutBtoATagPtr qvICCLutBtoATag::Create(uint8_t inputs, uint8_t outputs) {
    qvICCLutBtoATagPtr tag(new qvICCLutBtoATag());
    tag->Initialize(inputs, outputs);
    return tag;
}

qvICCTagPtr qvICCLutBtoATag::Clone() const { return qvICCTagPtr(new qvICCLutBtoATag(*this)); }
