/*
 * Reads and writes the small ICC tag types whose layout is a fixed record or a plain run of equal
 * elements. Each Read checks the reader and the element size, consumes the 8-byte tag start, then
 * fills the fields; Write emits the same fields in the same order. Where the number of elements
 * follows from the data, it is checked against the size and the bytes left before storage is set
 * aside. Clone goes through the copy constructor.
 */
#include "ICC/qvICCSimpleTags.h"

#include "Utilities/qvException.h"

namespace {

void CheckSimpleTagReader(const qvICCReaderPtr& reader) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
}

void CheckSimpleTagWriter(const qvICCWriterPtr& writer) {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
}

// Element access and width for the array tags.
template <class T> struct ArrayElement;
// The general template is only declared, so an array tag of a type without a specialisation fails
// to compile.
template <> struct ArrayElement<uint8_t> {
    static void Read(const qvICCReaderPtr& r, uint8_t& v) { r->ReadUInt8(v); }
    static void Write(const qvICCWriterPtr& w, uint8_t v) { w->WriteUInt8(v); }
};
template <> struct ArrayElement<uint16_t> {
    static void Read(const qvICCReaderPtr& r, uint16_t& v) { r->ReadUInt16(v); }
    static void Write(const qvICCWriterPtr& w, uint16_t v) { w->WriteUInt16(v); }
};
template <> struct ArrayElement<uint32_t> {
    static void Read(const qvICCReaderPtr& r, uint32_t& v) { r->ReadUInt32(v); }
    static void Write(const qvICCWriterPtr& w, uint32_t v) { w->WriteUInt32(v); }
};
template <> struct ArrayElement<int32_t> {
    static void Read(const qvICCReaderPtr& r, int32_t& v) { r->ReadInt32(v); }
    static void Write(const qvICCWriterPtr& w, int32_t v) { w->WriteInt32(v); }
};

}  // namespace

// ---- 'XYZ '

void qvICCXYZArrayTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    CheckSimpleTagReader(reader);
    // Must come before the subtraction below, which is unsigned: a size of 4 would wrap to
    // 4294967292.
    if (size < 8) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    uint32_t count = (size - 8) / 12;
    // The size must be the start plus whole 12-byte triples. 32 gives count 2 and passes; 30 gives
    // count 1, which accounts for only 20 bytes, and is refused.
    if (8 + 12 * static_cast<uint64_t>(count) != size) throw qvICCTagDataException(QV_HERE);
    // The size comes from the file, so the bytes must be present before the vector grows to match
    // it.
    qvICCRequire(reader, 12 * static_cast<uint64_t>(count));
    xyzs_.assign(count, qvICCFixedXYZNumber());
    for (auto& xyz : xyzs_) xyz.Read(reader);
}

void qvICCXYZArrayTag::Write(const qvICCWriterPtr& writer) const {
    CheckSimpleTagWriter(writer);
    qvICCWriteTagStart(writer, kTypeSignature);
    // No count is written; a reader derives it from the element size.
    for (const auto& xyz : xyzs_) xyz.Write(writer);
}

qvICCTagPtr qvICCXYZArrayTag::Clone() const { return qvICCTagPtr(new qvICCXYZArrayTag(*this)); }

qvICCXYZArrayTagPtr qvICCXYZArrayTag::Create() { return qvICCXYZArrayTagPtr(new qvICCXYZArrayTag()); }

qvICCFixedXYZNumber& qvICCXYZArrayTag::GetXYZ(uint32_t index) {
    if (index >= xyzs_.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    return xyzs_[index];
}

const qvICCFixedXYZNumber& qvICCXYZArrayTag::GetXYZ(uint32_t index) const {
    if (index >= xyzs_.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    return xyzs_[index];
}

// ---- 'chrm'

void qvICCChromacityTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    CheckSimpleTagReader(reader);
    if (size < 12) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    uint16_t count = 0;
    reader->ReadUInt16(count);
    reader->ReadUInt16(colorantType_);
    // Unlike the XYZ array, this type stores its count, so the size is only an upper bound and
    // trailing bytes are accepted: 3 entries need 36 bytes, so a size of 40 passes and 32 throws.
    if (12 + 8 * static_cast<uint64_t>(count) > size) throw qvICCTagDataException(QV_HERE);
    qvICCRequire(reader, 8 * static_cast<uint64_t>(count));
    xys_.assign(count, qvICCFixedXYNumber());
    for (auto& xy : xys_) xy.Read(reader);
}

void qvICCChromacityTag::Write(const qvICCWriterPtr& writer) const {
    CheckSimpleTagWriter(writer);
    qvICCWriteTagStart(writer, kTypeSignature);
    uint16_t count = static_cast<uint16_t>(xys_.size());
    writer->WriteUInt16(count);
    writer->WriteUInt16(colorantType_);
    // Runs to the 16-bit count just written rather than to the vector's size, so the entries match
    // the stored count.
    for (uint16_t i = 0; i < count; ++i) xys_[i].Write(writer);
}

qvICCTagPtr qvICCChromacityTag::Clone() const { return qvICCTagPtr(new qvICCChromacityTag(*this)); }

// ---- 'sig '

void qvICCSignatureTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    CheckSimpleTagReader(reader);
    // The 8-byte start and one 4-byte signature.
    if (size != 12) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    reader->ReadUInt32(signature_);
}

void qvICCSignatureTag::Write(const qvICCWriterPtr& writer) const {
    CheckSimpleTagWriter(writer);
    qvICCWriteTagStart(writer, kTypeSignature);
    writer->WriteUInt32(signature_);
}

qvICCTagPtr qvICCSignatureTag::Clone() const { return qvICCTagPtr(new qvICCSignatureTag(*this)); }

qvICCSignatureTagPtr qvICCSignatureTag::Create(uint32_t signature) {
    qvICCSignatureTagPtr tag(new qvICCSignatureTag());
    tag->signature_ = signature;
    return tag;
}

// ---- 'data'

void qvICCDataTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    CheckSimpleTagReader(reader);
    if (size < 12) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    uint32_t flag = 0;
    reader->ReadUInt32(flag);
    // Any flag other than 1 counts as not binary, and Write then stores 0: a flag of 2 comes back
    // as 0.
    binary_ = flag == 1;
    // The payload is whatever follows the start and the flag; a size of 12 leaves it empty.
    qvICCRequire(reader, size - 12);
    data_.resize(size - 12);
    reader->ReadBytes(data_.data(), size - 12);
}

void qvICCDataTag::Write(const qvICCWriterPtr& writer) const {
    CheckSimpleTagWriter(writer);
    qvICCWriteTagStart(writer, kTypeSignature);
    writer->WriteUInt32(binary_ ? 1 : 0);
    writer->WriteBytes(data_.data(), static_cast<uint32_t>(data_.size()));
}

qvICCTagPtr qvICCDataTag::Clone() const { return qvICCTagPtr(new qvICCDataTag(*this)); }

// ---- 'dtim'

void qvICCDateTimeTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    CheckSimpleTagReader(reader);
    // The 8-byte start and a 12-byte date and time.
    if (size != 20) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    dateTime_.Read(reader);
}

void qvICCDateTimeTag::Write(const qvICCWriterPtr& writer) const {
    CheckSimpleTagWriter(writer);
    qvICCWriteTagStart(writer, kTypeSignature);
    dateTime_.Write(writer);
}

qvICCTagPtr qvICCDateTimeTag::Clone() const { return qvICCTagPtr(new qvICCDateTimeTag(*this)); }

qvICCDateTimeTagPtr qvICCDateTimeTag::Create() { return qvICCDateTimeTagPtr(new qvICCDateTimeTag()); }

// ---- 'meas'

void qvICCMeasurementTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    CheckSimpleTagReader(reader);
    // 8 bytes of start, three numbers of the backing at 4 bytes each, and four more 4-byte fields:
    // 8 + 12 + 16 = 36.
    if (size != 36) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    reader->ReadUInt32(observer_);
    backing_.Read(reader);
    reader->ReadUInt32(geometry_);
    reader->ReadUInt32(flare_);
    reader->ReadUInt32(illuminant_);
}

void qvICCMeasurementTag::Write(const qvICCWriterPtr& writer) const {
    CheckSimpleTagWriter(writer);
    qvICCWriteTagStart(writer, kTypeSignature);
    writer->WriteUInt32(observer_);
    backing_.Write(writer);
    writer->WriteUInt32(geometry_);
    writer->WriteUInt32(flare_);
    writer->WriteUInt32(illuminant_);
}

qvICCTagPtr qvICCMeasurementTag::Clone() const { return qvICCTagPtr(new qvICCMeasurementTag(*this)); }

qvICCMeasurementTagPtr qvICCMeasurementTag::Create() {
    return qvICCMeasurementTagPtr(new qvICCMeasurementTag());
}

// ---- 'view'

void qvICCViewingConditionsTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    CheckSimpleTagReader(reader);
    // The same total as 'meas' but another layout: 8 bytes of start, two 12-byte XYZ values and
    // the 4-byte illuminant type.
    if (size != 36) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    illuminant_.Read(reader);
    surround_.Read(reader);
    reader->ReadUInt32(illuminantType_);
}

void qvICCViewingConditionsTag::Write(const qvICCWriterPtr& writer) const {
    CheckSimpleTagWriter(writer);
    qvICCWriteTagStart(writer, kTypeSignature);
    illuminant_.Write(writer);
    surround_.Write(writer);
    writer->WriteUInt32(illuminantType_);
}

qvICCTagPtr qvICCViewingConditionsTag::Clone() const {
    return qvICCTagPtr(new qvICCViewingConditionsTag(*this));
}

qvICCViewingConditionsTagPtr qvICCViewingConditionsTag::Create() {
    return qvICCViewingConditionsTagPtr(new qvICCViewingConditionsTag());
}

// ---- arrays

template <class T, uint32_t Signature>
void qvICCArrayTag<T, Signature>::Read(const qvICCReaderPtr& reader, uint32_t size) {
    CheckSimpleTagReader(reader);
    if (size < 8) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    uint32_t count = (size - 8) / static_cast<uint32_t>(sizeof(T));
    // Refuses a size that ends inside an element. With 2-byte elements, 14 gives count 3 and
    // passes, while 13 gives count 2, or 12 bytes, and throws. With 1-byte elements every size
    // from 8 up fits.
    if (8 + sizeof(T) * static_cast<uint64_t>(count) != size) throw qvICCTagDataException(QV_HERE);
    qvICCRequire(reader, sizeof(T) * static_cast<uint64_t>(count));
    // Replaces earlier values, so a tag can be read again; a size of 8 leaves the array empty.
    values_.assign(count, T());
    for (auto& v : values_) ArrayElement<T>::Read(reader, v);
}

template <class T, uint32_t Signature>
void qvICCArrayTag<T, Signature>::Write(const qvICCWriterPtr& writer) const {
    CheckSimpleTagWriter(writer);
    qvICCWriteTagStart(writer, kTypeSignature);
    for (T v : values_) ArrayElement<T>::Write(writer, v);
}

// The member bodies are in this file, so other files can link only to the instantiations listed
// here; a new array type needs a line here and, for a new element type, an ArrayElement
// specialisation. The 'sf32' values stay raw s15Fixed16 integers, with 1.0 held as 65536.
template class qvICCArrayTag<int32_t, qvICCSignature("sf32")>;
template class qvICCArrayTag<uint32_t, qvICCSignature("uf32")>;
template class qvICCArrayTag<uint8_t, qvICCSignature("ui08")>;
template class qvICCArrayTag<uint16_t, qvICCSignature("ui16")>;
// Shares its element type with 'uf32'; the signature argument alone makes them separate classes,
// so a cast to one does not accept the other.
template class qvICCArrayTag<uint32_t, qvICCSignature("ui32")>;
