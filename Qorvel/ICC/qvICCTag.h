// The abstract ICC tag and the helpers every tag class reads and writes with.
#pragma once

#include <cstdint>
#include <string>

#include "ICC/qvBinaryReader.h"
#include "ICC/qvBinaryWriter.h"
#include "System/qvCountedPointer.h"

// A four-character ICC signature as its big-endian 32-bit value:
// qvICCSignature("curv") == 0x63757276.
constexpr uint32_t qvICCSignature(const char (&text)[5]) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// The four characters of a signature, most significant byte first.
std::string qvICCSignatureText(uint32_t signature);

class qvICCTag;
typedef qvCountedPointer<qvICCTag> qvICCTagPtr;

// One tag element. Read is called with the reader's stream at the element's
// type signature and the element's size from the tag directory (0: size not
// given, for tags nested in other tags). Write writes the whole element, type
// signature and reserved bytes first, and nothing after its contents.
//
// Every concrete tag class exposes its type signature as the static member
// kTypeSignature, which its factory (qvICCTagFactoryClass) dispatches on.
class qvICCTag {
public:
    virtual void Read(const qvICCReaderPtr& reader, uint32_t size) = 0;
    virtual void Write(const qvICCWriterPtr& writer) const = 0;
    virtual uint32_t GetTypeSignature() const = 0;
    virtual qvICCTagPtr Clone() const = 0;
    virtual ~qvICCTag() {}
};

// Reads the type signature and the 4 reserved bytes of an element: a type
// other than expectedType raises qvICCTagTypeException; too few bytes raise
// qvEndOfStreamException.
void qvICCReadTagStart(const qvICCReaderPtr& reader, uint32_t expectedType);

// Writes the type signature and 4 zero reserved bytes.
void qvICCWriteTagStart(const qvICCWriterPtr& writer, uint32_t typeSignature);

// Skips count bytes by reading them, so that skipping never moves past the
// end of the data (a growable stream would otherwise grow): fewer bytes left
// raise qvEndOfStreamException.
void qvICCSkip(const qvICCReaderPtr& reader, uint32_t count);

// Bytes left between the stream's position and its end.
uint64_t qvICCRemaining(const qvICCReaderPtr& reader);

// Raises qvEndOfStreamException unless at least byteCount bytes are left.
// Readers call it before setting aside storage for a count read from a file.
void qvICCRequire(const qvICCReaderPtr& reader, uint64_t byteCount);

// Moves to an absolute position within the data; a position beyond the end
// raises qvEndOfStreamException instead of growing the stream.
void qvICCMoveTo(const qvICCReaderPtr& reader, uint64_t position);
