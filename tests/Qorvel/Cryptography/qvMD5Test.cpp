/*
 * Checks the MD5 functions against known digests, with the text given whole and in pieces. Digest
 * runs the order the context needs, one Init, then the Updates, then one Final, and Hex turns the
 * 16 bytes into lower-case text for comparison. Final must also leave the context zeroed.
 */
#include "Cryptography/qvMD5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {
std::string Hex(const uint8_t digest[16]) {
    std::string text;
    // Two digits and the terminating zero that snprintf writes.
    char two[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        text += two;
    }
    return text;
}

// Digest of the text fed in pieces of the given size (0: one call).
std::string Digest(const std::string& text, size_t piece) {
    qvMD5Context context;
    qvMD5Init(&context);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (piece == 0) {
        qvMD5Update(&context, bytes, static_cast<uint32_t>(text.size()));
    } else {
        // The last piece may be shorter: 1000 bytes in sevens end with 6. Empty text skips the
        // loop, so Final directly follows Init.
        for (size_t at = 0; at < text.size(); at += piece) {
            size_t n = std::min(piece, text.size() - at);
            qvMD5Update(&context, bytes + at, static_cast<uint32_t>(n));
        }
    }
    uint8_t digest[16];
    qvMD5Final(digest, &context);
    return Hex(digest);
}

struct KnownAnswer {
    const char* text;
    const char* digest;
};

// The test suite of RFC 1321.
const KnownAnswer kSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
     "0",
     "57edf4a22be3c955ac49da2e2107b67a"},
};
}  // namespace

TEST(qvMD5, KnownAnswersInOneCallAndInPieces) {
    for (const KnownAnswer& k : kSuite) {
        // 63, 64 and 65 lie around the 64-byte block, so a piece ends just before, on or just
        // after its border.
        for (size_t piece : {0, 1, 3, 63, 64, 65}) {
            EXPECT_EQ(Digest(k.text, piece), k.digest) << '"' << k.text << "\" piece " << piece;
        }
    }
}

TEST(qvMD5, LongInputAcrossBlockBordersAndClearedContext) {
    // 1000 bytes fill 15 blocks and leave 40 bytes over.
    std::string text;
    for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
    const std::string whole = Digest(text, 0);
    EXPECT_EQ(whole, "303fb697b589019cb3edba04b794e575");
    EXPECT_EQ(Digest(text, 7), whole);
    EXPECT_EQ(Digest(text, 129), whole);

    qvMD5Context context;
    qvMD5Init(&context);
    qvMD5Update(&context, reinterpret_cast<const uint8_t*>("abc"), 3);
    uint8_t digest[16];
    qvMD5Final(digest, &context);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&context);
    // Stops at the first byte that is not zero and prints its offset.
    for (size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(raw[i], 0) << i;
}
