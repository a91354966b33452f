/*
 * Derives the P and S tables from a key, then enciphers or deciphers buffers eight bytes at a
 * time. Create runs SetKey, which fills both tables; Encrypt and Decrypt only read them. Nothing
 * is carried from block to block, so under one key equal input blocks give equal output blocks.
 */
#include "Cryptography/qvBlowfish.h"

#include <cstring>

#include "Cryptography/qvBlowfishTables.h"
#include "Utilities/qvException.h"

namespace {
inline uint32_t LoadBig(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void StoreBig(uint32_t v, uint8_t* p) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
}  // namespace

qvCryptographyAlgorithmPtr qvBlowfish::Create(const uint8_t* key, uint32_t length) {
    qvCryptographyAlgorithmPtr algorithm(new qvBlowfish());
    algorithm->SetKey(key, length);
    return algorithm;
}

// Starts again from the constant tables, so an object can be rekeyed. Bad arguments raise before
// any table changes and leave the earlier key in force.
void qvBlowfish::SetKey(const uint8_t* key, uint32_t length) {
    if (key == nullptr) throw qvArgumentNullException(QV_HERE);
    if (length == 0) throw qvArgumentInvalidException(QV_HERE);
    std::memcpy(P, qvBlowfishTables::kInitialP, sizeof(P));
    std::memcpy(S, qvBlowfishTables::kInitialS, sizeof(S));
    uint32_t k = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t word = 0;
        for (int j = 0; j < 4; ++j) {
            word = (word << 8) | key[k];
            // The key bytes repeat until the 72 bytes of P are covered: a 3-byte key gives words
            // from bytes 0 1 2 0, then 1 2 0 1.
            k = k + 1 == length ? 0 : k + 1;
        }
        P[i] ^= word;
    }
    uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        // Each result goes into the table before the next call, which already enciphers with it,
        // so the order of these passes fixes the schedule.
        EncryptBlock(left, right);
        P[i] = left;
        P[i + 1] = right;
    }
    for (int box = 0; box < 4; ++box) {
        for (int i = 0; i < 256; i += 2) {
            EncryptBlock(left, right);
            S[box][i] = left;
            S[box][i + 1] = right;
        }
    }
}

inline uint32_t qvBlowfish::F(uint32_t x) const {
    return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
}

void qvBlowfish::EncryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= P[i];
        r ^= F(l);
        r ^= P[i + 1];
        l ^= F(r);
    }
    // The halves cross over here, which lets DecryptBlock run the same rounds with P taken from 17
    // down to 0.
    left = r ^ P[17];
    right = l ^ P[16];
}

void qvBlowfish::DecryptBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= P[i];
        r ^= F(l);
        r ^= P[i - 1];
        l ^= F(r);
    }
    left = r ^ P[0];
    right = l ^ P[1];
}

void qvBlowfish::CheckBuffers(const uint8_t* input, uint8_t* output, uint32_t length) {
    if (input == nullptr || output == nullptr) throw qvArgumentNullException(QV_HERE);
    if (length % 8 != 0) throw qvArgumentInvalidException(QV_HERE);
}

void qvBlowfish::Encrypt(const uint8_t* input, uint8_t* output, uint32_t length) {
    CheckBuffers(input, output, length);
    for (uint32_t i = 0; i < length; i += 8) {
        // Both halves are read before either is written, which is what allows converting in place.
        uint32_t left = LoadBig(input + i), right = LoadBig(input + i + 4);
        EncryptBlock(left, right);
        StoreBig(left, output + i);
        StoreBig(right, output + i + 4);
    }
}

void qvBlowfish::Decrypt(const uint8_t* input, uint8_t* output, uint32_t length) {
    CheckBuffers(input, output, length);
    for (uint32_t i = 0; i < length; i += 8) {
        uint32_t left = LoadBig(input + i), right = LoadBig(input + i + 4);
        DecryptBlock(left, right);
        StoreBig(left, output + i);
        StoreBig(right, output + i + 4);
    }
}
