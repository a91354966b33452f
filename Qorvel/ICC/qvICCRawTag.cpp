/*
 * Holds a tag element as one block of bytes in a counted memory handle, which Read fills and Write
 * sends out. The type signature is not stored apart but taken from the first bytes on request.
 */
#include "ICC/qvICCRawTag.h"

#include "Utilities/qvException.h"

qvICCRawTagPtr qvICCRawTag::Create() { return qvICCRawTagPtr(new qvICCRawTag(qvMemoryHandle::Create())); }

qvICCRawTag::qvICCRawTag(const qvICCRawTag& other) : qvICCTag(other), data_(other.data_) {
    if (data_.IsEmpty()) throw qvNotSupportedException(QV_HERE);
}

void qvICCRawTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // The bytes carry no length of their own, so the directory's size is the only guide and 0
    // cannot mean "unknown".
    if (size == 0) throw qvArgumentInvalidException(QV_HERE);
    if (data_.IsEmpty() || !data_->IsResizable()) throw qvNotSupportedException(QV_HERE);
    // The element must lie in the data before any storage is set aside for it.
    qvICCRequire(reader, size);
    data_->SetSize(size);
    reader->ReadBytes(data_->GetData(), size);
}

void qvICCRawTag::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (data_.IsEmpty()) throw qvNotSupportedException(QV_HERE);
    uint32_t size = data_->GetSize();
    // An empty tag writes nothing, not even a signature.
    if (size != 0) writer->GetStream()->Write(data_->GetData(), size);
}

uint32_t qvICCRawTag::GetTypeSignature() const {
    if (data_.IsEmpty() || data_->GetSize() < 4) return qvICCSignature("????");
    const uint8_t* b = data_->GetData();
    return qvBEByteOrderPolicy::ToUInt32(b);
}

qvICCTagPtr qvICCRawTag::Clone() const { return qvICCTagPtr(new qvICCRawTag(*this)); }
