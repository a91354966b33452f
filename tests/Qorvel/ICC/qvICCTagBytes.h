// Test helpers: build tag bytes, read a tag from bytes, write a tag to bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ICC/qvICCTag.h"
#include "System/qvMemoryStream.h"

typedef std::vector<uint8_t> Bytes;

// Appends big-endian numbers and raw text to a byte list.
class ByteBuilder {
public:
    ByteBuilder& U8(uint8_t v) { bytes.push_back(v); return *this; }
    ByteBuilder& U16(uint16_t v) { U8(v >> 8); return U8(v & 0xFF); }
    ByteBuilder& U32(uint32_t v) { U16(v >> 16); return U16(v & 0xFFFF); }
    ByteBuilder& Sig(const char (&s)[5]) { return U32(qvICCSignature(s)); }
    // A type signature followed by the 4 reserved bytes.
    ByteBuilder& Head(const char (&s)[5]) { Sig(s); return U32(0); }
    ByteBuilder& Text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); return *this; }
    ByteBuilder& Zeros(size_t n) { bytes.insert(bytes.end(), n, 0); return *this; }
    ByteBuilder& Raw(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); return *this; }
    operator Bytes() const { return bytes; }
    Bytes bytes;
};

inline qvStreamPtr TagStreamOver(const Bytes& bytes) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

inline qvICCReaderPtr TagReaderOver(const Bytes& bytes) {
    return qvICCReaderPtr(new qvICCReader(TagStreamOver(bytes)));
}

// Reads a tag of class T from the bytes with the given directory size.
template <class T>
qvCountedPointer<T> ReadAs(const Bytes& bytes, uint32_t size) {
    qvCountedPointer<T> tag(new T());
    tag->Read(TagReaderOver(bytes), size);
    return tag;
}

template <class T>
qvCountedPointer<T> ReadAs(const Bytes& bytes) {
    return ReadAs<T>(bytes, static_cast<uint32_t>(bytes.size()));
}

inline Bytes StreamBytes(const qvMemoryStreamPtr& stream) {
    qvMemoryHandlePtr handle = stream->GetHandle();
    const uint8_t* data = handle->GetData();
    return Bytes(data, data + stream->GetLength());
}

inline Bytes TagBytesOf(const qvICCTag& tag) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    tag.Write(qvICCWriterPtr(new qvICCWriter(stream)));
    return StreamBytes(stream);
}

// Reads the bytes as T and writes the tag again: the bytes must come back unchanged.
template <class T>
void ExpectRoundTrip(const Bytes& bytes) {
    qvCountedPointer<T> tag = ReadAs<T>(bytes);
    EXPECT_EQ(TagBytesOf(*tag), bytes);
}

// Expects the call to raise an engine exception with the code and an empty message.
#define EXPECT_QV_CODE(statement, expectedCode)                                   \
    do {                                                                          \
        try {                                                                     \
            statement;                                                            \
            ADD_FAILURE() << "no exception from " #statement;                     \
        } catch (const qvException& e) {                                          \
            EXPECT_EQ(e.GetCode(), expectedCode) << e.GetDescription();           \
            EXPECT_EQ(e.GetMessage(), "");                                        \
        }                                                                         \
    } while (0)
