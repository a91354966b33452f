// Reads numbers of a byte order from a shared stream. The reader has no
// position of its own: positioning goes through GetStream(). A read that gets
// fewer bytes than it needs raises qvEndOfStreamException and stores nothing.
#pragma once

#include <cstdint>

#include "ICC/qvByteOrderPolicy.h"
#include "System/qvCountedPointer.h"
#include "System/qvStream.h"
#include "Utilities/qvException.h"

template <class ByteOrderPolicy>
class qvBinaryReader {
public:
    explicit qvBinaryReader(const qvStreamPtr& stream) : stream_(stream) {
        if (stream_.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    }
    virtual ~qvBinaryReader() {}

    const qvStreamPtr& GetStream() const { return stream_; }

    void ReadUInt8(uint8_t& value) {
        uint8_t b[1];
        Fetch(b, 1);
        value = b[0];
    }
    void ReadUInt16(uint16_t& value) {
        uint8_t b[2];
        Fetch(b, 2);
        value = ByteOrderPolicy::ToUInt16(b);
    }
    void ReadUInt32(uint32_t& value) {
        uint8_t b[4];
        Fetch(b, 4);
        value = ByteOrderPolicy::ToUInt32(b);
    }
    void ReadInt32(int32_t& value) {
        uint32_t u;
        ReadUInt32(u);
        value = static_cast<int32_t>(u);
    }
    // Element by element; a short read in element k leaves elements 0..k-1 stored.
    void ReadArray(uint8_t* values, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) ReadUInt8(values[i]);
    }
    void ReadArray(uint16_t* values, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) ReadUInt16(values[i]);
    }
    void ReadArray(uint32_t* values, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) ReadUInt32(values[i]);
    }
    // One stream read for the whole block.
    void ReadBytes(uint8_t* buffer, uint32_t count) {
        if (count == 0) return;
        if (stream_->Read(buffer, count) != count) throw qvEndOfStreamException(QV_HERE);
    }

private:
    void Fetch(uint8_t* b, uint32_t width) {
        if (stream_->Read(b, width) != width) throw qvEndOfStreamException(QV_HERE);
    }

    qvStreamPtr stream_;
};

typedef qvBinaryReader<qvBEByteOrderPolicy> qvICCReader;
typedef qvCountedPointer<qvICCReader> qvICCReaderPtr;
