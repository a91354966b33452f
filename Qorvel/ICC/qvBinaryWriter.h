// Writes numbers of a byte order to a shared stream, one stream write per
// value. The writer checks nothing itself; what the stream raises passes on.
#pragma once

#include <cstdint>

#include "ICC/qvByteOrderPolicy.h"
#include "System/qvCountedPointer.h"
#include "System/qvStream.h"
#include "Utilities/qvException.h"

template <class ByteOrderPolicy>
class qvBinaryWriter {
public:
    explicit qvBinaryWriter(const qvStreamPtr& stream) : stream_(stream) {
        // Checked once here, so the write methods use the stream without testing it.
        if (stream_.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    }
    virtual ~qvBinaryWriter() {}

    const qvStreamPtr& GetStream() const { return stream_; }

    void WriteUInt8(uint8_t value) { stream_->Write(&value, 1); }
    // The policy fixes the byte order whatever the host's own is: big-endian sends 0x1234 as 12
    // 34.
    void WriteUInt16(uint16_t value) {
        uint8_t b[2];
        ByteOrderPolicy::FromUInt16(value, b);
        stream_->Write(b, 2);
    }
    void WriteUInt32(uint32_t value) {
        uint8_t b[4];
        ByteOrderPolicy::FromUInt32(value, b);
        stream_->Write(b, 4);
    }
    // The cast keeps the two's complement bits, so -2 is written as FF FF FF FE in big-endian
    // order.
    void WriteInt32(int32_t value) { WriteUInt32(static_cast<uint32_t>(value)); }
    // The array overloads write the elements alone; a caller whose format needs a count must write
    // it first.
    void WriteArray(const uint8_t* values, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) WriteUInt8(values[i]);
    }
    void WriteArray(const uint16_t* values, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) WriteUInt16(values[i]);
    }
    void WriteArray(const uint32_t* values, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) WriteUInt32(values[i]);
    }
    void WriteBytes(const uint8_t* data, uint32_t count) {
        // One stream write for the whole block. A zero count never reaches the stream, so data may
        // then be null, as with an empty vector.
        if (count != 0) stream_->Write(data, count);
    }

private:
    qvStreamPtr stream_;
};

typedef qvBinaryWriter<qvBEByteOrderPolicy> qvICCWriter;
typedef qvCountedPointer<qvICCWriter> qvICCWriterPtr;
