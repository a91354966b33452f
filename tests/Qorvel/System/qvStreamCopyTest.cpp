/*
 * Checks stream copying with memory streams and with a source that runs dry early. A copy starts
 * at the source's position, writes at the destination's position and puts the source back
 * afterwards. The amount is fixed from the source length at the start, so delivering less is an
 * error and growth during the copy is ignored.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {
// A seekable source that claims more bytes than it delivers, like a file cut
// short while it is copied.
class ShortSource : public qvStream {
public:
    explicit ShortSource(uint32_t delivered) : left(delivered) {}
    int ReadByte() override { return -1; }
    bool ReadByte(uint8_t&) override { return false; }
    // Only counts bytes and leaves the buffer unfilled. With 50000 left, requests of 30000 return
    // 30000, 20000 and then 0.
    uint32_t Read(uint8_t*, uint32_t count) override {
        uint32_t n = count < left ? count : left;
        left -= n;
        return n;
    }
    void WriteByte(uint8_t) override {}
    void Write(const uint8_t*, uint32_t) override {}
    uint32_t GetPosition() override { return 0; }
    void SetPosition(uint32_t) override {}
    void Seek(int32_t, int) override {}
    void AlignPosition(uint32_t) override {}
    void PadTo(uint32_t, uint8_t) override {}
    // Together with position 0 this promises 100000 bytes, whatever left holds.
    uint32_t GetLength() override { return 100000; }
    void SetLength(uint32_t) override {}
    void Flush() override {}
    void Close() override {}
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool CanSeek() override { return true; }
    bool CanSetLength() override { return false; }
    uint32_t left;
};
}  // namespace

TEST(qvStreamCopy, CopiesFromPositionAndRestoresIt) {
    qvMemoryStreamPtr source = qvMemoryStream::Create();
    std::vector<uint8_t> data(40000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    source->Write(data);
    source->SetPosition(100);
    qvMemoryStreamPtr destination = qvMemoryStream::Create();
    // The leading byte shows that writing starts at the destination's own position: 1 + 39900 =
    // 39901.
    destination->WriteByte(0xFF);
    qvStream::Copy(destination, source);
    EXPECT_EQ(source->GetPosition(), 100u);
    EXPECT_EQ(destination->GetLength(), 39901u);
    qvMemoryHandlePtr h = destination->GetHandle();
    EXPECT_TRUE(std::equal(data.begin() + 100, data.end(), h->GetData() + 1));
}

TEST(qvStreamCopy, RefusesBadArgumentsAndShortSources) {
    qvStreamPtr s = qvMemoryStream::Create();
    EXPECT_EQ(Failure([&] { qvStream::Copy(qvStreamPtr(), s); }).first, 28);
    EXPECT_EQ(Failure([&] { qvStream::Copy(s, qvStreamPtr()); }).first, 28);
    EXPECT_EQ(Failure([&] { qvStream::Copy(s, s); }).first, 27);

    qvStreamPtr cut(new ShortSource(50000));
    EXPECT_EQ(Failure([&] { qvStream::Copy(s, cut); }).first, 37);
    // Bytes that arrived before the shortage stay in the destination; nothing is rolled back.
    EXPECT_EQ(s->GetLength(), 50000u);

    // Two streams over one handle: the copy stops at the length found at the start.
    qvMemoryHandlePtr h = qvMemoryHandle::Create();
    qvStreamPtr a = qvMemoryStream::Create(h);
    qvStreamPtr b = qvMemoryStream::Create(h);
    a->Write(std::vector<uint8_t>(20000, 1));
    // Here a stands at 20000 and b at 0, so what is written through a also lengthens what b can
    // read. Without the fixed amount the copy would chase its own output.
    qvStream::Copy(a, b);
    EXPECT_EQ(h->GetSize(), 40000u);
}
