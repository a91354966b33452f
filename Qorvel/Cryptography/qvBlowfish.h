// The Blowfish block cipher (64-bit blocks, 16 rounds) in electronic-codebook
// mode, block halves read and written most significant byte first.
#pragma once

#include "Cryptography/qvCryptographyAlgorithm.h"

class qvBlowfish : public qvCryptographyAlgorithm {
public:
    // A Blowfish with its key schedule computed from the key.
    static qvCryptographyAlgorithmPtr Create(const uint8_t* key, uint32_t length);

    void SetKey(const uint8_t* key, uint32_t length) override;
    void Encrypt(const uint8_t* input, uint8_t* output, uint32_t length) override;
    void Decrypt(const uint8_t* input, uint8_t* output, uint32_t length) override;
    uint32_t GetBlockSize() override { return 8; }
    ~qvBlowfish() override = default;

private:
    qvBlowfish() = default;
    uint32_t F(uint32_t x) const;
    void EncryptBlock(uint32_t& left, uint32_t& right) const;
    void DecryptBlock(uint32_t& left, uint32_t& right) const;
    static void CheckBuffers(const uint8_t* input, uint8_t* output, uint32_t length);

    uint32_t P[18] = {};
    uint32_t S[4][256] = {};
};
