// Reads arbitrary bytes through the read side of the cipher and zip streams.
// The first byte chooses the stack: 0 cipher then zip (a model file), 1 zip
// alone, 2 cipher alone; the second chooses the read pattern. Anything may be
// raised as an engine exception; nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Cryptography/qvBlowfish.h"
#include "System/qvCypherStream.h"
#include "System/qvMemoryStream.h"
#include "System/qvZipStream.h"
#include "Utilities/qvException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int stack = data[0] % 3;
    const uint32_t piece = 1u + (data[1] * 257u) % 20000u;
    std::vector<uint8_t> bytes(data + 2, data + size);
    try {
        qvStreamPtr top = bytes.empty()
                              ? qvStreamPtr(qvMemoryStream::Create())
                              : qvStreamPtr(qvMemoryStream::Create(
                                    bytes.data(), static_cast<uint32_t>(bytes.size()), true, false));
        if (stack != 1) {
            const std::string key = qvCypherStream::GetDefaultKey();
            top = qvCypherStream::Create(
                qvBlowfish::Create(reinterpret_cast<const uint8_t*>(key.data()),
                                   static_cast<uint32_t>(key.size())),
                top, 0);
        }
        if (stack != 2) top = qvZipStream::Create(top, 0);
        std::vector<uint8_t> buffer(piece);
        uint64_t total = 0;
        for (;;) {
            uint32_t n = (data[1] & 1) ? top->Read(buffer) : (top->ReadByte() < 0 ? 0u : 1u);
            if (n == 0) break;
            total += n;
            if (total > (64u << 20)) break;  // deflate can expand about 1000-fold
        }
    } catch (const qvException&) {
    }
    return 0;
}
