/*
 * Reads and writes the named colour tag: a fixed head, then one record per colour. The tag's Read
 * takes the device value count from the head and hands it to each entry, which keeps it as the
 * length of its vector; Write holds that length against the tag's count before it writes the
 * entry.
 */
#include "ICC/qvICCNamedColorTag.h"

#include "ICC/qvICCFixedText.h"
#include "ICC/qvICCTagFactory.h"

QV_ICC_DEFAULT_TAG_FACTORY(qvICCNamedColorTag);

namespace {
// 8 bytes of tag start, three 4-byte numbers and two 32-byte names: 8 + 12 + 64 = 84.
constexpr uint32_t kNamedColorHeadSize = 84;
constexpr uint32_t kNameSize = 32;
}  // namespace

void qvICCNamedColorEntry::Read(const qvICCReaderPtr& reader, uint32_t deviceCoordinateCount) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    rootName_ = qvICCReadFixedText(reader, kNameSize);
    pcs_.Read(reader);
    // Checked here as well as in the tag, since Read is public and the count sizes the vector
    // below.
    qvICCRequire(reader, uint64_t(deviceCoordinateCount) * 2);
    deviceValues_.assign(deviceCoordinateCount, 0);
    reader->ReadArray(deviceValues_.data(), deviceCoordinateCount);
}

void qvICCNamedColorEntry::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    qvICCWriteFixedText(writer, rootName_, kNameSize);
    pcs_.Write(writer);
    writer->WriteArray(deviceValues_.data(), static_cast<uint32_t>(deviceValues_.size()));
}

void qvICCNamedColorTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (size < kNamedColorHeadSize) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    uint32_t colorCount = 0;
    reader->ReadUInt32(vendorFlags_);
    reader->ReadUInt32(colorCount);
    reader->ReadUInt32(deviceCoordinateCount_);
    colors_.clear();
    prefix_ = qvICCReadFixedText(reader, kNameSize);
    suffix_ = qvICCReadFixedText(reader, kNameSize);

    // Every colour record must fit in the tag; the test divides so that no
    // product can overflow.
    const uint64_t recordSize = 38 + 2 * uint64_t(deviceCoordinateCount_);
    // A record takes 32 name bytes, 6 PCS bytes and 2 per device value. With 4 device values that
    // is 46, so a tag of 176 bytes holds (176 - 84) / 46 = 2 colours; a count of 3 gives 92 / 3 =
    // 30, less than 46, and throws.
    if (colorCount != 0 && recordSize > (size - kNamedColorHeadSize) / colorCount) {
        throw qvICCTagDataException(QV_HERE);
    }
    qvICCRequire(reader, recordSize * colorCount);
    colors_.reserve(colorCount);
    for (uint32_t i = 0; i < colorCount; ++i) {
        qvICCNamedColorEntry entry;
        entry.Read(reader, deviceCoordinateCount_);
        colors_.push_back(std::move(entry));
    }
}

void qvICCNamedColorTag::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    qvICCWriteTagStart(writer, kTypeSignature);
    writer->WriteUInt32(vendorFlags_);
    writer->WriteUInt32(static_cast<uint32_t>(colors_.size()));
    writer->WriteUInt32(deviceCoordinateCount_);
    qvICCWriteFixedText(writer, prefix_, kNameSize);
    qvICCWriteFixedText(writer, suffix_, kNameSize);
    for (const qvICCNamedColorEntry& color : colors_) {
        // The count is written once for the whole tag, so an entry of another length would shift
        // the records after it. The head and earlier entries are already in the stream when this
        // throws.
        if (color.GetDeviceCoordinateCount() != deviceCoordinateCount_) {
            throw qvInvalidOperationException(QV_HERE);
        }
        color.Write(writer);
    }
}

qvICCTagPtr qvICCNamedColorTag::Clone() const {
    return qvICCTagPtr(new qvICCNamedColorTag(*this));
}
