// Feeds arbitrary bytes as a Photoshop image-resource block to the image's
// parser (the first byte gives the image's channel count), and rebuilds and
// re-reads the channel resources of what it accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "AdobeImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // One image for the whole run: parsing and building replace its state.
    static AdobeImage image;
    image.m_samplesPerPixel = static_cast<uint16_t>(data[0] % 12);
    const int32_t result = image.ParseResourceBlock(data + 1, static_cast<uint32_t>(size - 1));
    if (result != 0 && result != 8 && result != 9) std::abort();
    if (result == 0 && image.m_samplesPerPixel > 4) {
        const size_t extra = image.m_samplesPerPixel - 4u;
        std::vector<std::string> names = image.m_channelNames;
        names.resize(extra);
        std::vector<ImageResourceDisplayInfoStructureObsolete> colours = image.m_channelColours;
        colours.resize(extra);
        if (!image.BuildResourceBlock(names, colours)) std::abort();
        if (image.ParseResourceBlock(image.m_builtBlock, image.m_resourceBlockLength) != 0) std::abort();
    }
    return 0;
}
