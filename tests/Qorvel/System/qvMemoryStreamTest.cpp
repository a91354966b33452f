/*
 * Checks the growing byte buffer behind memory streams, then the stream that reads and writes
 * through it. The stream keeps a position while size and bytes live in the handle, so writes
 * enlarge the handle, and a handle given by the caller sees the stream's output. Fixed and
 * inaccessible handles restrict what the stream may do, and refusals are compared by their engine
 * code.
 */
#include "System/qvMemoryStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {
// The engine code an operation raised, or 0 when it raised nothing.
std::vector<uint8_t> Bytes(const qvMemoryStreamPtr& s) {
    // The bytes are copied out, so the result is unaffected by later writes to the stream.
    qvMemoryHandlePtr h = s->GetHandle();
    return std::vector<uint8_t>(h->GetData(), h->GetData() + h->GetSize());
}
}  // namespace

TEST(qvMemoryHandle, GrowthAndShrinkFollowCapacityRule) {
    qvMemoryHandlePtr h = qvMemoryHandle::Create();
    std::vector<uint32_t> capacities;
    // Asking for one byte more each time reveals the jumps. The expected row fits the larger of
    // the requested size and one and a half times the old capacity, rounded down: 9 gives 13, 13
    // gives 19, and 1 gives 2 because 1.5 rounds down to 1.
    for (uint32_t n = 1; n <= 42; ++n) {
        h->SetSize(n);
        if (capacities.empty() || capacities.back() != h->GetCapacity())
            capacities.push_back(h->GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 3, 4, 6, 9, 13, 19, 28, 42}));

    // Shrinking from 1000 to 500 keeps the capacity, while 400 cuts it to 528, which leaves 128
    // spare bytes. The kept content has to survive either way.
    struct Case { uint32_t to, capacity; } cases[] = {{400, 528}, {500, 1000}, {1000, 1000}};
    for (const Case& c : cases) {
        qvMemoryHandlePtr big = qvMemoryHandle::Create();
        big->SetSize(1000);
        for (uint32_t i = 0; i < 1000; ++i) big->GetData()[i] = static_cast<uint8_t>(i);
        big->SetSize(c.to);
        EXPECT_EQ(big->GetCapacity(), c.capacity) << c.to;
        EXPECT_EQ(big->GetSize(), c.to);
        for (uint32_t i = 0; i < c.to; ++i) ASSERT_EQ(big->GetData()[i], static_cast<uint8_t>(i));
    }
    // Size 0 gives up the block altogether, so the data pointer becomes null.
    h->SetSize(0);
    EXPECT_EQ(h->GetCapacity(), 0u);
    EXPECT_EQ(h->GetData(), nullptr);
}

TEST(qvMemoryHandle, FixedHandlesRefuseResizingAndHideInaccessibleBytes) {
    uint8_t bytes[4] = {1, 2, 3, 4};
    qvMemoryHandlePtr fixed = qvMemoryHandle::Create(bytes, 4, true, false);
    EXPECT_FALSE(fixed->IsResizable());
    EXPECT_EQ(Failure([&] { fixed->SetSize(2); }).first, 23);
    EXPECT_EQ(Failure([&] { fixed->Clear(); }).first, 23);
    EXPECT_EQ(Failure([] { qvMemoryHandle::Create(nullptr, 4, true, false); }).first, 28);

    qvMemoryHandlePtr hidden = qvMemoryHandle::Create(bytes, 4, false, false);
    // Hidden bytes cannot be reached through GetData, yet Clone still copies them and gives an
    // accessible, resizable handle.
    EXPECT_EQ(Failure([&] { hidden->GetData(); }).first, 21);
    qvMemoryHandlePtr copy = qvMemoryHandle::Clone(hidden);
    EXPECT_TRUE(copy->IsResizable() && copy->IsAccessible());
    EXPECT_EQ(std::vector<uint8_t>(copy->GetData(), copy->GetData() + 4),
              (std::vector<uint8_t>{1, 2, 3, 4}));

    // An owned array is released by the handle (checked by the leak sanitizer).
    qvMemoryHandlePtr owned = qvMemoryHandle::Create(new uint8_t[8], 8, true, true);
    EXPECT_EQ(owned->GetSize(), 8u);
}

TEST(qvMemoryStream, ByteWritesGrowTheHandle) {
    qvMemoryStreamPtr s = qvMemoryStream::Create();
    for (int i = 0; i < 10; ++i) s->WriteByte(static_cast<uint8_t>(i));
    EXPECT_EQ(s->GetLength(), 10u);
    qvMemoryHandlePtr h = s->GetHandle();
    // Ten single-byte writes follow the growth row above: 1, 2, 3, 4, 6, 9, 13.
    EXPECT_EQ(h->GetCapacity(), 13u);
    s->Write(std::string("ab"));
    EXPECT_EQ(h->GetSize(), 12u);  // the handle follows later writes

    s->SetPosition(0);
    std::vector<uint8_t> read(20, 0xEE);
    EXPECT_EQ(s->Read(read), 12u);
    EXPECT_EQ(read[9], 9);
    EXPECT_EQ(read[11], 'b');
    EXPECT_EQ(read[12], 0xEE);  // a short read leaves the tail alone
    EXPECT_EQ(s->ReadByte(), -1);
    uint8_t b = 7;
    EXPECT_FALSE(s->ReadByte(b));
    EXPECT_EQ(b, 7);
    EXPECT_EQ(s->Read(read), 0u);
}

TEST(qvMemoryStream, PositioningAlignmentAndLength) {
    qvMemoryStreamPtr s = qvMemoryStream::Create();
    s->SetLength(10);
    struct { uint32_t from, to; } aligns[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}};
    for (auto a : aligns) {
        s->SetPosition(a.from);
        s->AlignPosition(4);
        EXPECT_EQ(s->GetPosition(), a.to) << a.from;
    }
    s->SetPosition(5);
    s->PadTo(4, 0xAB);
    EXPECT_EQ(s->GetPosition(), 8u);
    s->PadTo(4, 0xCD);
    EXPECT_EQ(s->GetPosition(), 8u);
    EXPECT_EQ(Bytes(s)[5], 0xAB);
    EXPECT_EQ(Bytes(s)[7], 0xAB);
    EXPECT_EQ(Failure([&] { s->AlignPosition(0); }).first, 27);
    EXPECT_EQ(Failure([&] { s->PadTo(0, 0); }).first, 27);

    s->Seek(-2, 2);
    EXPECT_EQ(s->GetPosition(), 8u);
    s->Seek(-3, 1);
    EXPECT_EQ(s->GetPosition(), 5u);
    EXPECT_EQ(Failure([&] { s->Seek(-1, 0); }).first, 29);
    // Moving past the end lengthens a growable stream, here from 10 to 15.
    s->Seek(5, 2);
    EXPECT_EQ(s->GetLength(), 15u);

    // Cutting below the position pulls it back to the new end, from 8 to 3.
    s->SetPosition(8);
    s->SetLength(3);
    EXPECT_EQ(s->GetLength(), 3u);
    EXPECT_EQ(s->GetPosition(), 3u);
}

TEST(qvMemoryStream, FixedBufferLimits) {
    uint8_t bytes[4] = {};
    qvMemoryStreamPtr s = qvMemoryStream::Create(bytes, 4, true, false);
    const uint8_t data[4] = {1, 2, 3, 4};
    s->Write(data, 4);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(Failure([&] { s->WriteByte(5); }).first, 23);
    // Position 3 plus 2 bytes ends at 5, beyond the 4 available. With UINT32_MAX the 32-bit sum
    // would wrap to 2 and seem to fit. The last check shows that a refused write copies nothing: a
    // partial one would have put 1 into bytes[3].
    s->SetPosition(3);
    EXPECT_EQ(Failure([&] { s->Write(data, 2); }).first, 29);
    // A count that would wrap the 32-bit end position is refused, not copied.
    EXPECT_EQ(Failure([&] { s->Write(data, UINT32_MAX); }).first, 29);
    EXPECT_EQ(Failure([&] { s->SetPosition(5); }).first, 29);
    EXPECT_EQ(Failure([&] { s->SetLength(2); }).first, 23);
    EXPECT_FALSE(s->CanSetLength());
    EXPECT_EQ(bytes[3], 4);
}

TEST(qvMemoryStream, InaccessibleHandle) {
    uint8_t bytes[4] = {1, 2, 3, 4};
    qvMemoryStreamPtr s = qvMemoryStream::Create(bytes, 4, false, false);
    EXPECT_FALSE(s->CanWrite());
    EXPECT_EQ(Failure([&] { s->WriteByte(1); }).first, 23);
    EXPECT_EQ(Failure([&] { s->Write(bytes, 1); }).first, 23);
    EXPECT_EQ(Failure([&] { s->ReadByte(); }).first, 21);
    // At the end there is no byte to fetch, so Read returns 0 without touching the hidden data,
    // whereas the read at position 0 raised 21.
    s->SetPosition(4);
    uint8_t out[2];
    EXPECT_EQ(s->Read(out, 2), 0u);
}

TEST(qvMemoryStream, ClosedStreamAndSharedHandles) {
    qvMemoryHandlePtr h = qvMemoryHandle::Create();
    qvMemoryStreamPtr shared = qvMemoryStream::Create(h);
    // GetHandle works on a stream that made its own handle and refuses with 21 on one built over
    // the caller's.
    EXPECT_EQ(Failure([&] { shared->GetHandle(); }).first, 21);
    shared->Write(std::string("xyz"));
    EXPECT_EQ(h->GetSize(), 3u);
    EXPECT_EQ(Failure([] { qvMemoryStream::Create(qvMemoryHandlePtr()); }).first, 28);

    qvMemoryStreamPtr s = qvMemoryStream::Create();
    s->Close();
    s->Close();
    uint8_t b = 0;
    const std::vector<std::function<void()>> uses = {
        [&] { s->ReadByte(); },        [&] { s->ReadByte(b); },      [&] { s->Read(&b, 1); },
        [&] { s->WriteByte(1); },      [&] { s->Write(&b, 1); },     [&] { s->GetPosition(); },
        [&] { s->SetPosition(0); },    [&] { s->Seek(0, 0); },       [&] { s->AlignPosition(4); },
        [&] { s->PadTo(4, 0); },       [&] { s->GetLength(); },      [&] { s->SetLength(0); },
        [&] { s->Flush(); },           [&] { s->CanRead(); },        [&] { s->CanWrite(); },
        [&] { s->CanSeek(); },         [&] { s->CanSetLength(); },   [&] { s->GetHandle(); }};
    for (size_t i = 0; i < uses.size(); ++i) EXPECT_EQ(Failure(uses[i]).first, 38) << i;
    // Empty vectors and strings call nothing, even on a closed stream.
    std::vector<uint8_t> none;
    EXPECT_EQ(Failure([&] { s->Write(none); s->Write(std::string()); s->Read(none); }).first, 0);
}
