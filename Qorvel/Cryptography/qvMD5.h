// The MD5 message digest (RFC 1321): initialise a context, feed bytes in any
// number of pieces, then finish into a 16-byte digest.
#pragma once

#include <cstdint>

struct qvMD5Context {
    uint32_t state[4];   // chaining words of the running digest
    uint32_t count[2];   // bits fed so far, low word first
    uint8_t buffer[64];  // bytes of the current incomplete block
};

void qvMD5Init(qvMD5Context* context);
void qvMD5Update(qvMD5Context* context, const uint8_t* input, uint32_t length);
// Writes the digest and then clears the whole context to zero bytes.
void qvMD5Final(uint8_t digest[16], qvMD5Context* context);
