// A block cipher as used by the cipher stream: a key schedule and block-wise
// encipherment of buffers whose length is a multiple of the block size.
#pragma once

#include <cstdint>

#include "System/qvCountedPointer.h"

class qvCryptographyAlgorithm {
public:
    virtual void SetKey(const uint8_t* key, uint32_t length) = 0;
    // Input and output may be the same buffer.
    virtual void Encrypt(const uint8_t* input, uint8_t* output, uint32_t length) = 0;
    virtual void Decrypt(const uint8_t* input, uint8_t* output, uint32_t length) = 0;
    virtual uint32_t GetBlockSize() = 0;
    virtual ~qvCryptographyAlgorithm() {}
};

typedef qvCountedPointer<qvCryptographyAlgorithm> qvCryptographyAlgorithmPtr;
