/*
 * Checks the stream that enciphers on the way into an inner stream and deciphers on the way out.
 * Mode 2 writes and mode 0 reads, and the helpers Encipher and Decipher run a whole buffer through
 * each. Data is gathered into pieces of 16384 bytes, and closing adds the padding, so the
 * enciphered bytes are complete only after Close or destruction. Errors are compared by the
 * exception code that Failure returns, which is 0 when nothing was raised.
 */
#include "System/qvCypherStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Cryptography/qvBlowfish.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {
qvCryptographyAlgorithmPtr CypherKey(const std::string& key = "a test key") {
    return qvBlowfish::Create(reinterpret_cast<const uint8_t*>(key.data()),
                              static_cast<uint32_t>(key.size()));
}

// Byte i is i * 31 + 7 modulo 256, so the pattern starts 7, 38, 69 and repeats only after 256
// bytes. Lost, doubled or swapped blocks therefore show up in a comparison.
std::vector<uint8_t> CypherPattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    return bytes;
}

std::vector<uint8_t> CypherContents(const qvMemoryHandlePtr& h) {
    return std::vector<uint8_t>(h->GetData(), h->GetData() + h->GetSize());
}

// Enciphers the plain bytes through a write stream; the enciphered bytes.
std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain, const qvCryptographyAlgorithmPtr& key) {
    qvMemoryHandlePtr h = qvMemoryHandle::Create();
    qvCypherStreamPtr c = qvCypherStream::Create(key, qvMemoryStream::Create(h), 2);
    c->Write(plain);
    // Closing writes the last padded block, so the handle may only be read afterwards. The handle
    // is held here separately because the inner stream is closed along with the outer one.
    c->Close();
    return CypherContents(h);
}

// Deciphers through a read stream, reading with Read in pieces of the given size.
std::vector<uint8_t> Decipher(std::vector<uint8_t> data, const qvCryptographyAlgorithmPtr& key,
                              uint32_t piece = 1000) {
    qvMemoryStreamPtr inner = qvMemoryStream::Create();
    inner->Write(data);
    // Writing left the position at the end, and deciphering begins where the inner stream stands.
    inner->SetPosition(0);
    qvCypherStreamPtr c = qvCypherStream::Create(key, inner, 0);
    // When reading, the length is that of the enciphered data, padding included; the plain length
    // isn't known until the last block has been deciphered.
    EXPECT_EQ(c->GetLength(), data.size());
    std::vector<uint8_t> plain, chunk(piece);
    for (;;) {
        uint32_t n = c->Read(chunk);
        plain.insert(plain.end(), chunk.begin(), chunk.begin() + n);
        // A Read that gives less than a full piece marks the end. If the plain length is a
        // multiple of the piece, as with 8 bytes read by 8, one more Read returns 0 and ends the
        // loop.
        if (n < piece) break;
    }
    EXPECT_EQ(c->ReadByte(), -1);
    return plain;
}
}  // namespace

TEST(qvCypherStream, PaddedLengthsAndRoundTrips) {
    // Between 1 and 8 bytes are always added, so 7 bytes fill one block but 8 need a second one,
    // and empty input still gives a block. The sizes 16383 and 16384 do the same at the edge of
    // the stream's internal piece.
    struct Case { size_t plain, enciphered; } cases[] = {
        {0, 8}, {1, 8}, {7, 8}, {8, 16}, {9, 16}, {16383, 16384}, {16384, 16392}, {40000, 40008}};
    for (const Case& c : cases) {
        std::vector<uint8_t> plain = CypherPattern(c.plain);
        std::vector<uint8_t> enciphered = Encipher(plain, CypherKey());
        ASSERT_EQ(enciphered.size(), c.enciphered) << c.plain;
        // ECB over the whole file gives the plain data and its padding.
        std::vector<uint8_t> raw = enciphered;
        CypherKey()->Decrypt(raw.data(), raw.data(), static_cast<uint32_t>(raw.size()));
        // Each added byte holds the number of bytes added: 9 plain bytes become 16, so the last
        // seven are all 7.
        const uint8_t pad = static_cast<uint8_t>(c.enciphered - c.plain);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), raw.begin())) << c.plain;
        for (size_t i = c.plain; i < raw.size(); ++i) ASSERT_EQ(raw[i], pad) << c.plain;
        // The sizes are a single byte, exactly one block, a length that isn't a multiple of 8, and
        // one larger than the internal piece, so reads end inside blocks as well as across pieces.
        for (uint32_t piece : {1u, 8u, 5000u, 20000u})
            EXPECT_EQ(Decipher(enciphered, CypherKey(), piece), plain) << c.plain << " by " << piece;
    }
}

TEST(qvCypherStream, BytewiseWritingAndDestructionWithoutClose) {
    qvMemoryHandlePtr h = qvMemoryHandle::Create();
    qvMemoryStreamPtr inner = qvMemoryStream::Create(h);
    std::vector<uint8_t> plain = CypherPattern(20000);
    {
        qvCypherStreamPtr c = qvCypherStream::Create(CypherKey(), inner, 2);
        for (uint8_t b : plain) c->WriteByte(b);
        // The length stays 0 while writing, even after a piece has been passed on; only the
        // position moves, and in whole pieces rather than with each byte written.
        EXPECT_EQ(c->GetLength(), 0u);
        EXPECT_EQ(c->GetPosition(), 16384u);  // one full piece handed on so far
    }
    EXPECT_EQ(Failure([&] { inner->CanRead(); }).first, 38);  // closed by the cipher stream
    // 20000 is a multiple of 8, so the destructor had to write the remaining bytes and a whole
    // block of padding.
    EXPECT_EQ(h->GetSize(), 20008u);

    qvCypherStreamPtr r = qvCypherStream::Create(CypherKey(), qvMemoryStream::Create(h), 0);
    std::vector<uint8_t> back;
    for (int b; (b = r->ReadByte()) >= 0;) back.push_back(static_cast<uint8_t>(b));
    EXPECT_EQ(back, plain);
    uint8_t byte = 0;
    EXPECT_FALSE(r->ReadByte(byte));
}

TEST(qvCypherStream, CreationAndUnsupportedOperations) {
    qvStreamPtr memory = qvMemoryStream::Create();
    uint8_t fixed[8] = {};
    qvStreamPtr readOnly = qvMemoryStream::Create(fixed, 8, false, false);
    EXPECT_EQ(Failure([&] { qvCypherStream::Create(qvCryptographyAlgorithmPtr(), memory, 2); }).first, 28);
    EXPECT_EQ(Failure([&] { qvCypherStream::Create(CypherKey(), qvStreamPtr(), 2); }).first, 28);
    EXPECT_EQ(Failure([&] { qvCypherStream::Create(CypherKey(), memory, 1); }).first, 27);
    EXPECT_EQ(Failure([&] { qvCypherStream::Create(CypherKey(), readOnly, 2); }).first, 27);

    qvCypherStreamPtr w = qvCypherStream::Create(CypherKey(), memory, 2);
    uint8_t b = 0;
    // A writing stream can't go back or leave gaps, so reading, positioning, padding and setting
    // the length are each refused with 23, not ignored.
    const std::vector<std::function<void()>> refused = {
        [&] { w->ReadByte(); },      [&] { w->Read(&b, 1); },   [&] { w->SetPosition(0); },
        [&] { w->Seek(0, 0); },      [&] { w->AlignPosition(4); }, [&] { w->PadTo(4, 0); },
        [&] { w->SetLength(0); }};
    for (size_t i = 0; i < refused.size(); ++i) EXPECT_EQ(Failure(refused[i]).first, 23) << i;
    EXPECT_FALSE(w->CanRead() || w->CanSeek() || w->CanSetLength());
    EXPECT_EQ(Failure([&] { w->Write(nullptr, 1); }).first, 28);
    w->Close();
    // A second Close must do nothing and not raise, unlike the other calls on a closed stream
    // below.
    w->Close();
    EXPECT_EQ(Failure([&] { w->GetPosition(); }).first, 38);
    EXPECT_EQ(Failure([&] { w->Flush(); }).first, 38);
    // More than one internal piece, so the data can't just wait in the buffer and has to meet the
    // closed inner stream.
    EXPECT_EQ(Failure([&] { w->Write(std::vector<uint8_t>(20000, 1)); }).first, 38);

    qvStreamPtr enciphered = qvMemoryStream::Create();
    enciphered->Write(Encipher(CypherPattern(3), CypherKey()));
    enciphered->SetPosition(0);
    qvCypherStreamPtr r = qvCypherStream::Create(CypherKey(), enciphered, 0);
    EXPECT_EQ(Failure([&] { r->WriteByte(1); }).first, 23);
    EXPECT_EQ(Failure([&] { r->Read(nullptr, 1); }).first, 28);
    // The three plain bytes share one block, so this first read deciphers all of them and leaves
    // two in the buffer.
    EXPECT_EQ(r->ReadByte(), CypherPattern(3)[0]);
    r->Close();
    // Bytes already deciphered are still delivered; more need the closed inner stream.
    EXPECT_EQ(r->ReadByte(), CypherPattern(3)[1]);
    EXPECT_EQ(r->ReadByte(), CypherPattern(3)[2]);
    // The end isn't reported as -1 here, because finding it would take another look at the inner
    // stream, which is closed.
    EXPECT_EQ(Failure([&] { r->ReadByte(); }).first, 38);
}

TEST(qvCypherStream, DamagedDataOrWrongKeyRaises) {
    // 100 bytes become 104 with four bytes of padding. The changed byte, at index 101, lies in the
    // last block and spoils its padding. Without that block the data ends in plain byte 95, which
    // is 136 and so no valid pad length.
    const std::vector<uint8_t> good = Encipher(CypherPattern(100), CypherKey());
    std::vector<uint8_t> cut = good;
    cut.resize(101);
    std::vector<uint8_t> flipped = good;
    flipped[good.size() - 3] ^= 0x40;
    std::vector<uint8_t> shortened(good.begin(), good.end() - 8);  // padding block lost
    struct Case { const char* what; std::vector<uint8_t> data; std::string key; } cases[] = {
        {"wrong key", good, "another key"},
        {"not whole blocks", cut, "a test key"},
        {"changed last block", flipped, "a test key"},
        {"missing padding", shortened, "a test key"},
        {"empty", {}, "a test key"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Failure([&] { Decipher(c.data, CypherKey(c.key)); }).first, 210000) << c.what;
    }

    // Hand-made last blocks: only 1 to 8 equal pad bytes are accepted.
    struct Pad { std::vector<uint8_t> block; int32_t code; size_t plain; } pads[] = {
        {{1, 2, 3, 4, 5, 6, 7, 1}, 0, 7},         {{8, 8, 8, 8, 8, 8, 8, 8}, 0, 0},
        {{9, 9, 9, 9, 9, 3, 3, 3}, 0, 5},         {{1, 2, 3, 4, 5, 6, 7, 0}, 210000, 0},
        {{9, 9, 9, 9, 9, 9, 9, 9}, 210000, 0},    {{1, 2, 3, 4, 5, 6, 2, 3}, 210000, 0},
        {{1, 2, 3, 4, 5, 6, 7, 255}, 210000, 0},
    };
    for (const Pad& p : pads) {
        std::vector<uint8_t> data = p.block;
        // Enciphered directly and not through the stream, which would add a valid padding block of
        // its own after the hand-made one.
        CypherKey()->Encrypt(data.data(), data.data(), 8);
        std::vector<uint8_t> plain;
        int32_t code = Failure([&] { plain = Decipher(data, CypherKey()); }).first;
        EXPECT_EQ(code, p.code) << int(p.block[7]);
        if (code == 0) {
            EXPECT_EQ(plain, std::vector<uint8_t>(p.block.begin(), p.block.begin() + p.plain));
        }
    }

    // Damage keeps being reported; it never reads as a clean end.
    qvMemoryStreamPtr inner = qvMemoryStream::Create();
    inner->Write(flipped);
    inner->SetPosition(0);
    qvCypherStreamPtr r = qvCypherStream::Create(CypherKey(), inner, 0);
    uint8_t buffer[200];
    // The whole read raises, although the blocks before the damaged one could be deciphered; the
    // caller isn't given a shortened result.
    EXPECT_EQ(Failure([&] { r->Read(buffer, 200); }).first, 210000);
    EXPECT_EQ(Failure([&] { r->ReadByte(); }).first, 210000);
}

TEST(qvCypherStream, DefaultModelKeySetting) {
    // The key setting belongs to the whole process, so the built-in key is kept here and set again
    // at the end for the tests that follow.
    const std::string builtIn = qvCypherStream::GetDefaultKey();
    ASSERT_EQ(builtIn.size(), 32u);
    for (char ch : builtIn) EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'));

    setenv("QORVEL_MODEL_KEY", "from the environment", 1);
    EXPECT_EQ(qvCypherStream::GetDefaultKey(), "from the environment");
    // A key set by the program takes precedence over the environment variable, which is still set
    // at this point.
    qvCypherStream::SetDefaultKey("set by the program");
    EXPECT_EQ(qvCypherStream::GetDefaultKey(), "set by the program");
    EXPECT_EQ(Failure([] { qvCypherStream::SetDefaultKey(""); }).first, 27);
    unsetenv("QORVEL_MODEL_KEY");
    qvCypherStream::SetDefaultKey(builtIn);
    EXPECT_EQ(qvCypherStream::GetDefaultKey(), builtIn);
}
