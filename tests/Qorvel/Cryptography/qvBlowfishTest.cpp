/*
 * Checks the Blowfish cipher against known vectors, then its handling of several blocks, long keys
 * and bad arguments. A cipher is created from a key pointer and a length in bytes; Encrypt and
 * Decrypt take source, destination and byte count, and the two buffers may be the same. FromHex
 * turns the table's text into bytes. Failure gives the error code first: 27 for a bad length, 28
 * for a null pointer, 0 for success.
 */
#include "Cryptography/qvBlowfish.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {
// Two digits make one byte, so "4EF9" gives 0x4E, 0xF9. Testing i + 1 against the size skips an
// odd last digit and also holds for an empty string, where size() - 1 would wrap around.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Each string has 16 hex digits, which is one 8-byte key or block.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// The published electronic-codebook test vectors for 8-byte keys.
const Vector kEcb[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};
}  // namespace

TEST(qvBlowfish, PublishedEcbVectors) {
    for (const Vector& v : kEcb) {
        std::vector<uint8_t> key = FromHex(v.key), plain = FromHex(v.plain);
        qvCryptographyAlgorithmPtr bf = qvBlowfish::Create(key.data(), 8);
        EXPECT_EQ(bf->GetBlockSize(), 8u);
        // Holds the ciphertext first and is then overwritten with the decrypted text.
        std::vector<uint8_t> out(8);
        bf->Encrypt(plain.data(), out.data(), 8);
        // The plaintext is printed too because several rows share a key.
        EXPECT_EQ(out, FromHex(v.cipher)) << v.key << ' ' << v.plain;
        bf->Decrypt(out.data(), out.data(), 8);  // in place
        EXPECT_EQ(out, plain) << v.key;
    }
}

// Three equal plaintext blocks must give three equal ciphertext blocks; any chaining from one
// block to the next would make the later ones differ.
TEST(qvBlowfish, BuffersAreIndependentBlocks) {
    std::vector<uint8_t> key(8, 0);
    qvCryptographyAlgorithmPtr bf = qvBlowfish::Create(key.data(), 8);
    std::vector<uint8_t> buffer(24, 0);
    bf->Encrypt(buffer.data(), buffer.data(), 24);
    for (int block = 0; block < 3; ++block)
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 8 * block, buffer.begin() + 8 * block + 8),
                  FromHex("4EF997456198DD78"));
    bf->Decrypt(buffer.data(), buffer.data(), 24);
    EXPECT_EQ(buffer, std::vector<uint8_t>(24, 0));
}

TEST(qvBlowfish, KeyLengthsAndArgumentChecks) {
    std::vector<uint8_t> long1(80), long2(80);
    // The cast keeps the low eight bits: i = 20 gives 261, stored as 5.
    for (int i = 0; i < 80; ++i) long1[i] = long2[i] = static_cast<uint8_t>(i * 13 + 1);
    long2[75] ^= 0xFF;  // beyond the 72nd byte: no effect
    std::vector<uint8_t> a(8, 0x5A), b(8, 0x5A);
    // The keys agree in bytes 0 to 71 and differ at index 75. Equal ciphertexts therefore show
    // that an 80-byte key is accepted and only its first 72 bytes count.
    qvBlowfish::Create(long1.data(), 72)->Encrypt(a.data(), a.data(), 8);
    qvBlowfish::Create(long2.data(), 80)->Encrypt(b.data(), b.data(), 8);
    EXPECT_EQ(a, b);

    // A key of three bytes is accepted, so the length need not be a multiple of the block size or
    // of four.
    qvCryptographyAlgorithmPtr bf = qvBlowfish::Create(long1.data(), 3);
    uint8_t buffer[16] = {};
    EXPECT_EQ(Failure([&] { qvBlowfish::Create(long1.data(), 0); }).first, 27);
    // The length is valid here, so the code can only come from the pointer.
    EXPECT_EQ(Failure([&] { qvBlowfish::Create(nullptr, 8); }).first, 28);
    // Twelve bytes are one and a half blocks; a partial block is refused, not padded.
    EXPECT_EQ(Failure([&] { bf->Encrypt(buffer, buffer, 12); }).first, 27);
    EXPECT_EQ(Failure([&] { bf->Decrypt(buffer, buffer, 12); }).first, 27);
    EXPECT_EQ(Failure([&] { bf->Encrypt(nullptr, buffer, 8); }).first, 28);
    EXPECT_EQ(Failure([&] { bf->Decrypt(buffer, nullptr, 8); }).first, 28);
    // Zero bytes are a whole number of blocks, so the call succeeds with nothing to do.
    EXPECT_EQ(Failure([&] { bf->Encrypt(buffer, buffer, 0); }).first, 0);
}
