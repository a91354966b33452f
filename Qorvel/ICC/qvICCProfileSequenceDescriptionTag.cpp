#include "ICC/qvICCProfileSequenceDescriptionTag.h"

#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"

QV_ICC_DEFAULT_TAG_FACTORY(qvICCProfileSequenceDescriptionTag);

namespace {

constexpr uint32_t kDescType = qvICCSignature("desc");
constexpr uint32_t kMlucType = qvICCSignature("mluc");
// Bytes before an entry's manufacturer description.
constexpr uint32_t kEntryHeadSize = 20;
// The smallest entry: its head and two empty 'mluc' descriptions.
constexpr uint64_t kSmallestEntry = kEntryHeadSize + 16 + 16;

uint32_t Peek(const qvICCReaderPtr& reader) {
    const uint32_t position = reader->GetStream()->GetPosition();
    uint32_t value = 0;
    reader->ReadUInt32(value);
    reader->GetStream()->SetPosition(position);
    return value;
}

bool IsDescriptionType(uint32_t signature) {
    return signature == kDescType || signature == kMlucType;
}

// Looks for a description signature at the current position and at the next
// `further` positions, byte by byte (writers pad to even and to 4-byte
// boundaries: LittleCMS pads a 93-byte 'desc' with 3 bytes); leaves the
// stream at the one found.
void FindDescription(const qvICCReaderPtr& reader, uint32_t further) {
    for (uint32_t k = 0; k <= further; ++k) {
        const uint32_t position = reader->GetStream()->GetPosition();
        if (IsDescriptionType(Peek(reader))) return;
        if (k < further) qvICCMoveTo(reader, uint64_t(position) + 1);
    }
    throw qvICCTagDataException(QV_HERE);
}

qvICCStringTagPtr ReadDescription(const qvICCReaderPtr& reader,
                                  const qvICCTagRegistryPtr& registry) {
    const uint32_t type = Peek(reader);
    qvICCStringTagPtr tag = qvCountedPointerCast<qvICCStringTag>(registry->Create(type));
    if (tag.IsEmpty()) throw qvICCTagCreateException(QV_HERE);
    tag->Read(reader, 0);
    return tag;
}

// Bytes of text a description holds.
uint64_t TextBytes(const qvICCStringTagPtr& tag) {
    if (auto* mluc = dynamic_cast<const qvICCMultiLocalizedUnicodeTag*>(tag.Get())) {
        uint64_t bytes = 0;
        for (const auto& record : mluc->GetRecords()) bytes += record.GetText().size() * 2;
        return bytes;
    }
    if (auto* desc = dynamic_cast<const qvICCTextDescriptionTag*>(tag.Get())) {
        return desc->GetASCIIDescription().size() + desc->GetUnicodeDescription().size() * 2 +
               desc->GetScriptCodeString().size();
    }
    return 0;
}

qvICCStringTagPtr CloneDescription(const qvICCStringTagPtr& tag) {
    if (tag.IsEmpty()) return tag;
    return qvCountedPointerCast<qvICCStringTag>(tag->Clone());
}

}  // namespace

qvICCProfileDescription::qvICCProfileDescription()
    : manufacturerDescription_(qvICCMultiLocalizedUnicodeTag::Create()),
      modelDescription_(qvICCMultiLocalizedUnicodeTag::Create()) {}

qvICCProfileDescription::qvICCProfileDescription(
    uint32_t manufacturer, uint32_t model, const std::pair<uint32_t, uint32_t>& attributes,
    uint32_t technology, const qvICCStringTagPtr& manufacturerDescription,
    const qvICCStringTagPtr& modelDescription)
    : manufacturer_(manufacturer),
      model_(model),
      attributes_(attributes),
      technology_(technology),
      manufacturerDescription_(manufacturerDescription),
      modelDescription_(modelDescription) {
    if (manufacturerDescription.IsEmpty() || modelDescription.IsEmpty()) {
        throw qvArgumentNullException(QV_HERE);
    }
    if (manufacturerDescription->GetTypeSignature() != modelDescription->GetTypeSignature()) {
        throw qvArgumentInvalidException(QV_HERE);
    }
}

qvICCProfileDescription qvICCProfileDescription::DeepCopy() const {
    qvICCProfileDescription copy(*this);
    copy.manufacturerDescription_ = CloneDescription(manufacturerDescription_);
    copy.modelDescription_ = CloneDescription(modelDescription_);
    return copy;
}

void qvICCProfileDescription::Read(const qvICCReaderPtr& reader) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // The entry starts 20 bytes before its manufacturer description. An
    // entry without padding is taken as it lies, so that device fields that
    // happen to hold a description signature cannot mislead the search;
    // otherwise a padding of up to 30 bytes before the entry is passed over.
    const uint32_t start = reader->GetStream()->GetPosition();
    bool unpadded = false;
    if (qvICCRemaining(reader) >= kEntryHeadSize + 4) {
        reader->GetStream()->SetPosition(start + kEntryHeadSize);
        unpadded = IsDescriptionType(Peek(reader));
        reader->GetStream()->SetPosition(start);
    }
    if (!unpadded) {
        FindDescription(reader, 50);
        const uint32_t found = reader->GetStream()->GetPosition();
        if (found < kEntryHeadSize) throw qvICCTagDataException(QV_HERE);
        reader->GetStream()->SetPosition(found - kEntryHeadSize);
    }

    reader->ReadUInt32(manufacturer_);
    reader->ReadUInt32(model_);
    reader->ReadUInt32(attributes_.first);
    reader->ReadUInt32(attributes_.second);
    reader->ReadUInt32(technology_);

    const qvICCTagRegistryPtr& registry = qvICCTagRegistry::GetInstance();
    qvICCStringTagPtr manufacturerDescription = ReadDescription(reader, registry);
    // A gap of up to 12 bytes before the model description.
    FindDescription(reader, 12);
    qvICCStringTagPtr modelDescription = ReadDescription(reader, registry);
    manufacturerDescription_ = manufacturerDescription;
    modelDescription_ = modelDescription;
}

void qvICCProfileDescription::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    writer->WriteUInt32(manufacturer_);
    writer->WriteUInt32(model_);
    writer->WriteUInt32(attributes_.first);
    writer->WriteUInt32(attributes_.second);
    writer->WriteUInt32(technology_);
    manufacturerDescription_->Write(writer);
    modelDescription_->Write(writer);
}

qvICCProfileSequenceDescriptionTag::qvICCProfileSequenceDescriptionTag(
    const qvICCProfileSequenceDescriptionTag& other)
    : qvICCTag(other) {
    descriptions_.reserve(other.descriptions_.size());
    for (const qvICCProfileDescription& d : other.descriptions_) {
        descriptions_.push_back(d.DeepCopy());
    }
}

qvICCProfileSequenceDescriptionTag& qvICCProfileSequenceDescriptionTag::operator=(
    const qvICCProfileSequenceDescriptionTag& other) {
    if (this != &other) {
        std::vector<qvICCProfileDescription> copies;
        copies.reserve(other.descriptions_.size());
        for (const qvICCProfileDescription& d : other.descriptions_) copies.push_back(d.DeepCopy());
        descriptions_.swap(copies);
    }
    return *this;
}

qvICCProfileSequenceDescriptionTagPtr qvICCProfileSequenceDescriptionTag::Create() {
    return qvICCProfileSequenceDescriptionTagPtr(new qvICCProfileSequenceDescriptionTag());
}

void qvICCProfileSequenceDescriptionTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (size >= 1 && size < 12) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    uint32_t count = 0;
    reader->ReadUInt32(count);
    descriptions_.clear();

    // Every entry takes at least kSmallestEntry bytes of the tag (or, with
    // the size not given, of the data left).
    const uint64_t present = size != 0 ? uint64_t(size) - 12 : qvICCRemaining(reader);
    if (kSmallestEntry * count > present) throw qvICCTagDataException(QV_HERE);
    // Texts may be shared by overlapping strings; what the entries hold
    // together is bounded by the bytes present.
    const uint64_t textBudget = 16 * (present + 12) + 65536;
    uint64_t textBytes = 0;

    for (uint32_t i = 0; i < count; ++i) {
        qvICCProfileDescription description;
        description.Read(reader);
        textBytes += TextBytes(description.GetManufacturerDescription()) +
                     TextBytes(description.GetModelDescription());
        if (textBytes > textBudget) throw qvICCTagDataException(QV_HERE);
        descriptions_.push_back(description);
    }
}

void qvICCProfileSequenceDescriptionTag::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    qvICCWriteTagStart(writer, kTypeSignature);
    writer->WriteUInt32(static_cast<uint32_t>(descriptions_.size()));
    for (const qvICCProfileDescription& d : descriptions_) d.Write(writer);
}

qvICCTagPtr qvICCProfileSequenceDescriptionTag::Clone() const {
    return qvICCTagPtr(new qvICCProfileSequenceDescriptionTag(*this));
}
