// Helpers shared by the ICC tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "ICC/qvICCTag.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "System/qvMemoryStream.h"

typedef std::vector<uint8_t> Bytes;

inline qvMemoryStreamPtr StreamOver(const Bytes& bytes) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    // An empty vector may have a null data pointer, so nothing is written for it.
    if (!bytes.empty()) stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // Reading starts at the current position, which is at the end after the write.
    stream->SetPosition(0);
    return stream;
}

inline Bytes BytesOf(const qvMemoryStreamPtr& stream) {
    qvMemoryHandlePtr handle = stream->GetHandle();
    // Returns early so that no pointer range is formed from an empty handle.
    if (handle->GetSize() == 0) return Bytes();
    return Bytes(handle->GetData(), handle->GetData() + handle->GetSize());
}

inline qvICCReaderPtr ReaderOver(const Bytes& bytes) {
    return qvICCReaderPtr(new qvICCReader(StreamOver(bytes)));
}

inline Bytes WriteTag(const qvICCTag& tag) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    // The writer is a temporary, while the stream is held here and can still be read after it is
    // gone.
    tag.Write(qvICCWriterPtr(new qvICCWriter(stream)));
    return BytesOf(stream);
}

// Appends big-endian values.
inline void Put32(Bytes& b, uint32_t v) {
    // Highest byte first: 0x01020304 appends 1, 2, 3, 4.
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
// The array reference accepts only four characters plus the terminator, so a signature of another
// length does not compile.
inline void PutSig(Bytes& b, const char (&sig)[5]) { Put32(b, qvICCSignature(sig)); }

// Element start: type signature and reserved bytes.
inline Bytes TagStart(const char (&sig)[5]) {
    Bytes b;
    PutSig(b, sig);
    Put32(b, 0);
    return b;
}

// Registers the default tag factory for the test's duration.
class DefaultFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    }
    // The registry is a shared instance, and Clear also drops factories that a test registered
    // itself.
    void TearDown() override { qvICCTagRegistry::GetInstance()->Clear(); }
};
