// A tag element kept as its bytes (type signature and reserved bytes
// included), for types no factory knows; written back unchanged.
#pragma once

#include <cstdint>

#include "ICC/qvICCTag.h"
#include "System/qvMemoryHandle.h"

class qvICCRawTag;
typedef qvCountedPointer<qvICCRawTag> qvICCRawTagPtr;

class qvICCRawTag : public qvICCTag {
public:
    // A raw tag over a new empty growable memory handle.
    static qvICCRawTagPtr Create();

    explicit qvICCRawTag(const qvMemoryHandlePtr& data) : data_(data) {}
    // Clones share the memory handle: they see every later change of the bytes.
    qvICCRawTag(const qvICCRawTag& other);

    const qvMemoryHandlePtr& GetData() const { return data_; }

    // Takes size bytes from the reader's position as they are.
    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    // Writes the held bytes unchanged, in one stream write.
    void Write(const qvICCWriterPtr& writer) const override;
    // The first four bytes; '????' when fewer are held.
    uint32_t GetTypeSignature() const override;
    qvICCTagPtr Clone() const override;

private:
    qvMemoryHandlePtr data_;
};
