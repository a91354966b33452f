/*
 * Round-trips sample bytes through qvZipStream, where access 2 compresses into the stream beneath
 * and access 0 decompresses from it. Compress collects the packed bytes from a memory handle, Over
 * wraps bytes as a rewound source, and ReadAll drains a reader until it returns nothing. A writer
 * has to be closed before its output is looked at, since Flush alone moves nothing into the
 * handle. The refusal tests compare the error code that Failure returns first.
 */
#include "System/qvZipStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "Cryptography/qvBlowfish.h"
#include "System/qvCypherStream.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {
// Compressible text-like bytes with some variety.
std::vector<uint8_t> Sample(size_t n) {
    // The seed is fixed, so equal sizes give equal bytes and a test can call this again instead of
    // keeping a copy. Bits 16 to 19 of x pick one of 16 characters: the first step gives x =
    // 3554416254, x >> 16 is 54236, its low four bits are 12, and the byte is '0'. With 16
    // symbols, about four bits per byte suffice, so the data is sure to shrink.
    std::vector<uint8_t> bytes(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245 + 12345;
        bytes[i] = static_cast<uint8_t>("abcdefgh <>\n0123"[(x >> 16) & 15]);
    }
    return bytes;
}

std::vector<uint8_t> Contents(const qvMemoryHandlePtr& h) {
    if (h->GetSize() == 0) return {};
    return std::vector<uint8_t>(h->GetData(), h->GetData() + h->GetSize());
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& plain) {
    qvMemoryHandlePtr h = qvMemoryHandle::Create();
    qvZipStreamPtr z = qvZipStream::Create(qvMemoryStream::Create(h), 2);
    // The handle is kept apart from the stream so that the result can still be read after Close,
    // which is what delivers the compressed bytes.
    z->Write(plain);
    z->Close();
    return Contents(h);
}

qvStreamPtr Over(const std::vector<uint8_t>& bytes) {
    qvMemoryStreamPtr s = qvMemoryStream::Create();
    s->Write(bytes);
    // Writing leaves the position at the end; without the rewind a reader would find no data.
    s->SetPosition(0);
    return s;
}

std::vector<uint8_t> ReadAll(const qvStreamPtr& s) {
    std::vector<uint8_t> all, chunk(7000);
    // Only the n bytes just read are appended, because the last read may fill less of the chunk:
    // 100000 bytes are fourteen chunks of 7000 and one of 2000 if each read fills its chunk.
    for (uint32_t n; (n = s->Read(chunk)) > 0;) all.insert(all.end(), chunk.begin(), chunk.begin() + n);
    return all;
}
}  // namespace

TEST(qvZipStream, OneZlibStreamThatReadsBack) {
    const std::vector<uint8_t> plain = Sample(100000);
    const std::vector<uint8_t> packed = Compress(plain);
    ASSERT_GE(packed.size(), 2u);
    // 0x78 means deflate with a 32 KB window and 0x9C the default level; together 0x789C is 30876,
    // a multiple of 31 as the zlib header requires.
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0x9C);
    EXPECT_LT(packed.size(), plain.size());

    std::vector<uint8_t> unpacked(plain.size());
    // In and out: the room available before the call, the bytes produced after it.
    uLongf length = unpacked.size();
    ASSERT_EQ(uncompress(unpacked.data(), &length, packed.data(), packed.size()), Z_OK);
    EXPECT_EQ(length, plain.size());
    EXPECT_EQ(unpacked, plain);

    qvZipStreamPtr r = qvZipStream::Create(Over(packed), 0);
    // A reader's length is that of the packed data beneath it, not of the plain bytes it will
    // deliver.
    EXPECT_EQ(r->GetLength(), packed.size());
    EXPECT_EQ(ReadAll(r), plain);
    EXPECT_EQ(r->ReadByte(), -1);

    // Written byte by byte, read byte by byte.
    qvMemoryHandlePtr h = qvMemoryHandle::Create();
    qvZipStreamPtr w = qvZipStream::Create(qvMemoryStream::Create(h), 2);
    for (uint8_t b : plain) w->WriteByte(b);
    w->Close();
    qvZipStreamPtr r2 = qvZipStream::Create(qvMemoryStream::Create(h), 0);
    std::vector<uint8_t> back;
    // The result stays an int until it is tested, so that the end mark -1 cannot be confused with
    // the byte 0xFF.
    for (int b; (b = r2->ReadByte()) >= 0;) back.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(back, plain);
}

TEST(qvZipStream, EmptyDataAndFlushAndPosition) {
    // No data gives no output, not even a zlib header, and an empty source reads as a normal end.
    // A lone header, by contrast, counts as truncated.
    EXPECT_TRUE(Compress({}).empty());
    qvZipStreamPtr r = qvZipStream::Create(Over({}), 0);
    EXPECT_EQ(r->ReadByte(), -1);

    qvMemoryHandlePtr h = qvMemoryHandle::Create();
    qvZipStreamPtr w = qvZipStream::Create(qvMemoryStream::Create(h), 2);
    w->Write(Sample(1000));
    w->Flush();
    EXPECT_EQ(h->GetSize(), 0u);
    EXPECT_EQ(w->GetPosition(), 0u);
    w->Close();
    EXPECT_GT(h->GetSize(), 0u);
}

TEST(qvZipStream, CreationAndUnsupportedOperations) {
    uint8_t fixed[4] = {};
    qvStreamPtr hidden = qvMemoryStream::Create(fixed, 4, false, false);
    // A null stream beneath gives 28; an access other than 0 or 2, or a stream that does not suit
    // the access, gives 27.
    EXPECT_EQ(Failure([] { qvZipStream::Create(qvStreamPtr(), 0); }).first, 28);
    EXPECT_EQ(Failure([] { qvZipStream::Create(qvMemoryStream::Create(), 1); }).first, 27);
    EXPECT_EQ(Failure([&] { qvZipStream::Create(hidden, 2); }).first, 27);

    for (int access : {0, 2}) {
        qvZipStreamPtr z = qvZipStream::Create(qvMemoryStream::Create(), access);
        EXPECT_FALSE(z->CanSeek());
        const std::vector<std::function<void()>> refused = {
            [&] { z->SetPosition(0); }, [&] { z->Seek(0, 0); }, [&] { z->AlignPosition(4); },
            [&] { z->PadTo(4, 0); }, [&] { access == 0 ? z->WriteByte(1) : (void)z->ReadByte(); }};
        // The label joins access and index: "24" is a writer that failed to refuse operation 4,
        // its ReadByte.
        for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(Failure(refused[i]).first, 23) << access << i;
    }
    qvZipStreamPtr r = qvZipStream::Create(qvMemoryStream::Create(), 0);
    EXPECT_EQ(Failure([&] { r->SetLength(0); }).first, 23);
}

TEST(qvZipStream, CorruptTruncatedOrForeignDataRaises) {
    const std::vector<uint8_t> good = Compress(Sample(50000));
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    // The last four bytes are the Adler-32 checksum, so the deflate data stays complete and only
    // the check is missing.
    std::vector<uint8_t> noTrailer(good.begin(), good.end() - 4);
    std::vector<uint8_t> damaged = good;
    // Starting at 10 leaves the two header bytes intact, so the fault is met inside the compressed
    // data.
    for (size_t i = 10; i < 40; ++i) damaged[i] ^= 0xA5;
    std::vector<uint8_t> badChecksum = good;
    badChecksum.back() ^= 1;
    // It starts with 0x74 0x68; 0x7468 is 29800, which leaves 9 when divided by 31, so the header
    // check already fails.
    const std::string text = "this is plain text, not zlib data";
    struct Case { const char* what; std::vector<uint8_t> data; } cases[] = {
        {"truncated", truncated},
        {"no trailer", noTrailer},
        {"damaged", damaged},
        {"bad checksum", badChecksum},
        {"foreign", std::vector<uint8_t>(text.begin(), text.end())},
        {"header only", {0x78, 0x9C}},
    };
    for (const Case& c : cases) {
        qvZipStreamPtr r = qvZipStream::Create(Over(c.data), 0);
        // The failure has to last: a second read raises again instead of reporting a normal end.
        EXPECT_EQ(Failure([&] { ReadAll(r); }).first, 210000) << c.what;
        EXPECT_EQ(Failure([&] { r->ReadByte(); }).first, 210000) << c.what;  // and again
    }
    // Bytes after the end of the zlib stream are not read.
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0x55);
    EXPECT_EQ(ReadAll(qvZipStream::Create(Over(trailing), 0)), Sample(50000));
}

TEST(qvZipStream, WritingAfterCloseIsReported) {
    qvZipStreamPtr w = qvZipStream::Create(qvMemoryStream::Create(), 2);
    w->Write(Sample(10));
    w->Close();
    EXPECT_EQ(Failure([&] { w->Write(Sample(20000)); }).first, 38);
}

TEST(qvZipStream, StackedOnCipherStream) {
    const std::vector<uint8_t> plain = Sample(70000);
    const std::string key = qvCypherStream::GetDefaultKey();
    auto algorithm = [&] {
        return qvBlowfish::Create(reinterpret_cast<const uint8_t*>(key.data()),
                                  static_cast<uint32_t>(key.size()));
    };
    qvMemoryHandlePtr h = qvMemoryHandle::Create();
    {
        // Data is compressed first and encrypted second; the reading stack below nests in the same
        // order to undo it. Each stack gets its own cipher object made from the same key.
        qvStreamPtr top = qvZipStream::Create(
            qvCypherStream::Create(algorithm(), qvMemoryStream::Create(h), 2), 2);
        top->Write(plain);
        top->Close();
    }
    // Blowfish works on blocks of 8 bytes, so the stored size is a multiple of 8 whatever length
    // the zlib stream had.
    EXPECT_EQ(h->GetSize() % 8, 0u);
    qvStreamPtr top =
        qvZipStream::Create(qvCypherStream::Create(algorithm(), qvMemoryStream::Create(h), 0), 0);
    EXPECT_EQ(ReadAll(top), plain);
}
