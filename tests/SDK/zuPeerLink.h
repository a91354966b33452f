// A device link written by LittleCMS from two profiles (relative
// colorimetric, unoptimised, to RGB in doubles), as a profile in memory;
// empty where a profile does not open or the link is not made.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> zuPeerLinkBytes(const char* from, cmsUInt32Number inFormat, const char* to) {
    std::vector<uint8_t> bytes;
    cmsHPROFILE s = cmsOpenProfileFromFile(from, "r"), d = cmsOpenProfileFromFile(to, "r");
    cmsHTRANSFORM t = s && d ? cmsCreateTransform(s, inFormat, d, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                                  cmsFLAGS_NOOPTIMIZE)
                             : nullptr;
    cmsHPROFILE link = t ? cmsTransform2DeviceLink(t, 4.3, cmsFLAGS_NOOPTIMIZE) : nullptr;
    cmsUInt32Number size = 0;
    if (link && cmsSaveProfileToMem(link, nullptr, &size)) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(link, bytes.data(), &size)) bytes.clear();
    }
    if (link) cmsCloseProfile(link);
    if (t) cmsDeleteTransform(t);
    if (s) cmsCloseProfile(s);
    if (d) cmsCloseProfile(d);
    return bytes;
}
