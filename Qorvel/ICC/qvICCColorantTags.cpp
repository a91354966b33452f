/*
 * Reads and writes two tags that share a layout: a tag start, a 32-bit count, then that many
 * fixed-size elements. Both Read methods pass through ReadCountedHead, which checks the count
 * against the tag size before any storage is sized from it. The order tag then takes its bytes as
 * one block, while the table tag lets each entry read itself.
 */
#include "ICC/qvICCColorantTags.h"

#include "ICC/qvICCFixedText.h"
#include "ICC/qvICCTagFactory.h"

QV_ICC_DEFAULT_TAG_FACTORY(qvICCColorantOrderTag);
QV_ICC_DEFAULT_TAG_FACTORY(qvICCColorantTableTag);

namespace {

// Reads the common head of both tags and returns the count after checking
// that count elements of elementSize bytes fit in the tag.
uint32_t ReadCountedHead(const qvICCReaderPtr& reader, uint32_t size, uint32_t typeSignature,
                         uint64_t elementSize) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // The tag start and the four-byte count take 12 bytes together.
    if (size < 12) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, typeSignature);
    uint32_t count = 0;
    reader->ReadUInt32(count);
    // elementSize is 64 bits wide, so the product cannot wrap even for the largest count. Two
    // table entries need 12 + 38 * 2 = 88 bytes; a larger size is accepted and the rest stays
    // unread.
    if (12 + elementSize * count > size) throw qvICCTagDataException(QV_HERE);
    qvICCRequire(reader, elementSize * count);
    return count;
}

}  // namespace

void qvICCColorantOrderTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    const uint32_t count = ReadCountedHead(reader, size, kTypeSignature, 1);
    // Replaces the old order before the bytes arrive, so a short read throws with zeros already in
    // place.
    order_.assign(count, 0);
    reader->ReadBytes(order_.data(), count);
}

void qvICCColorantOrderTag::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    qvICCWriteTagStart(writer, kTypeSignature);
    writer->WriteUInt32(static_cast<uint32_t>(order_.size()));
    writer->WriteBytes(order_.data(), static_cast<uint32_t>(order_.size()));
}

qvICCTagPtr qvICCColorantOrderTag::Clone() const {
    return qvICCTagPtr(new qvICCColorantOrderTag(*this));
}

void qvICCColorantTableEntry::SetName(const std::string& name) {
    // The file field has 32 bytes, so the limit leaves room for at least one terminating zero. A
    // rejected name leaves the old one in force.
    if (name.size() >= 32) throw qvArgumentInvalidException(QV_HERE);
    name_ = name;
}

void qvICCColorantTableEntry::Read(const qvICCReaderPtr& reader) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // The name must consume exactly 32 bytes, because the PCS values follow directly and kFileSize
    // counts on it.
    name_ = qvICCReadFixedText(reader, 32);
    pcs_.Read(reader);
}

void qvICCColorantTableEntry::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    qvICCWriteFixedText(writer, name_, 32);
    pcs_.Write(writer);
}

qvICCColorantTableTagPtr qvICCColorantTableTag::Create() {
    return qvICCColorantTableTagPtr(new qvICCColorantTableTag());
}

void qvICCColorantTableTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    const uint32_t count =
        ReadCountedHead(reader, size, kTypeSignature, qvICCColorantTableEntry::kFileSize);
    // Cleared only after the head has passed its checks, so a bad head keeps the old entries. A
    // failure inside the loop leaves those read so far.
    entries_.clear();
    entries_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        qvICCColorantTableEntry entry;
        entry.Read(reader);
        entries_.push_back(entry);
    }
}

void qvICCColorantTableTag::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    qvICCWriteTagStart(writer, kTypeSignature);
    writer->WriteUInt32(static_cast<uint32_t>(entries_.size()));
    for (const qvICCColorantTableEntry& entry : entries_) entry.Write(writer);
}

qvICCTagPtr qvICCColorantTableTag::Clone() const {
    return qvICCTagPtr(new qvICCColorantTableTag(*this));
}

// The reference points into the vector; AddEntry or Read may invalidate it.
qvICCColorantTableEntry& qvICCColorantTableTag::GetEntry(uint32_t index) {
    if (index >= entries_.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    return entries_[index];
}

const qvICCColorantTableEntry& qvICCColorantTableTag::GetEntry(uint32_t index) const {
    if (index >= entries_.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    return entries_[index];
}
