// The portal server's render reply as it may arrive: the first byte picks
// the patch count, the rest is the reply text (Base64 of a PNG), read through
// the reply checks and the PNG into the patch grid.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ServerRenderedImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint32_t patches = data[0] < 200 ? data[0] : 54;
    std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<uint8_t> png;
    if (CheckServerRenderReply(reply, png) != ServerReplyStatus::Ok) return 0;
    std::vector<std::array<double, 3>> rgb;
    std::string error;
    if (ServerImageRGBValues(png, patches, rgb, error)) {
        if (rgb.size() != patches) __builtin_trap();
        for (const auto& v : rgb)
            for (double x : v)
                if (!(x >= 0.0 && x <= 1.0)) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
