/*
 * Supplies the steps that tag readers and writers share: the eight-byte element start, and bounded
 * movement through the stream. Checks against the stream's length come before any move or storage,
 * so a bad count or offset ends in an exception.
 */
#include "ICC/qvICCTag.h"

#include "Utilities/qvException.h"

std::string qvICCSignatureText(uint32_t signature) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>((signature >> (24 - 8 * i)) & 0xFF);
    return text;
}

void qvICCReadTagStart(const qvICCReaderPtr& reader, uint32_t expectedType) {
    uint32_t type = 0;
    reader->ReadUInt32(type);
    if (type != expectedType) throw qvICCTagTypeException(QV_HERE);
    qvICCSkip(reader, 4);
}

void qvICCWriteTagStart(const qvICCWriterPtr& writer, uint32_t typeSignature) {
    writer->WriteUInt32(typeSignature);
    writer->WriteUInt32(0);
}

void qvICCSkip(const qvICCReaderPtr& reader, uint32_t count) {
    uint8_t scratch[256];
    while (count > 0) {
        // Works in pieces of at most 256 bytes, so a large count needs no large buffer: 600 is
        // read as 256, 256 and 88.
        uint32_t n = count < sizeof(scratch) ? count : static_cast<uint32_t>(sizeof(scratch));
        reader->ReadBytes(scratch, n);
        count -= n;
    }
}

uint64_t qvICCRemaining(const qvICCReaderPtr& reader) {
    const qvStreamPtr& stream = reader->GetStream();
    uint64_t length = stream->GetLength();
    uint64_t position = stream->GetPosition();
    // A position past the end gives 0; the plain unsigned subtraction would wrap to a huge count.
    return position < length ? length - position : 0;
}

void qvICCRequire(const qvICCReaderPtr& reader, uint64_t byteCount) {
    if (qvICCRemaining(reader) < byteCount) throw qvEndOfStreamException(QV_HERE);
}

void qvICCMoveTo(const qvICCReaderPtr& reader, uint64_t position) {
    const qvStreamPtr& stream = reader->GetStream();
    if (position > stream->GetLength()) throw qvEndOfStreamException(QV_HERE);
    stream->SetPosition(static_cast<uint32_t>(position));
}
