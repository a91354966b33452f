// Device links beside LittleCMS: a link written by the peer from two
// profiles, and our link compared with the peer's transform of the two.
//
// A device link written by LittleCMS from two profiles (relative
// colorimetric, unoptimised, to RGB in doubles), as a profile in memory;
// empty where a profile does not open or the link is not made.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ObjectClasses/zuObject.h"
#include "ObjectClasses/zuProfile.h"
#include "System/qvMemoryStream.h"

// The bytes of the profile behind a "Prof" handle, for the peer to open.
inline std::vector<uint8_t> zuPeerProfileBytes(zuHandle* profile) {
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    zuHandleObject<zuProfile>(profile)->GetObject()->Save(out);
    std::vector<uint8_t> bytes(out->GetLength());
    out->SetPosition(0);
    out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// The device link LittleCMS writes of a transform (the version and flags
// of cmsTransform2DeviceLink), as a profile in memory; empty without one.
inline std::vector<uint8_t> zuPeerLinkOf(cmsHTRANSFORM t, double version, cmsUInt32Number flags) {
    std::vector<uint8_t> bytes;
    cmsHPROFILE link = t ? cmsTransform2DeviceLink(t, version, flags) : nullptr;
    cmsUInt32Number size = 0;
    if (link && cmsSaveProfileToMem(link, nullptr, &size)) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(link, bytes.data(), &size)) bytes.clear();
    }
    if (link) cmsCloseProfile(link);
    return bytes;
}

inline std::vector<uint8_t> zuPeerLinkBytes(const char* from, cmsUInt32Number inFormat, const char* to) {
    cmsHPROFILE s = cmsOpenProfileFromFile(from, "r"), d = cmsOpenProfileFromFile(to, "r");
    cmsHTRANSFORM t = s && d ? cmsCreateTransform(s, inFormat, d, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                                  cmsFLAGS_NOOPTIMIZE)
                             : nullptr;
    const std::vector<uint8_t> bytes = zuPeerLinkOf(t, 4.3, cmsFLAGS_NOOPTIMIZE);
    if (t) cmsDeleteTransform(t);
    if (s) cmsCloseProfile(s);
    if (d) cmsCloseProfile(d);
    return bytes;
}

// What the peer logged while comparing.
inline std::vector<std::string> deviceLinkPeerMessages;
inline void DeviceLinkPeerError(cmsContext, cmsUInt32Number, const char* text) { deviceLinkPeerMessages.push_back(text); }

struct DeviceLinkFigures {
    size_t points = 0;
    double within1 = 0.0;  // fraction of channel values within 1 code
    int worstCode = 0;
    double meanDE = 0.0, maxDE = 0.0;
};

// Our link, applied by LittleCMS, against LittleCMS's transform of the two
// profiles at the same intent: 8-bit codes and ΔE76 in the destination's Lab,
// on a grid of 17 points per source channel (RGB or CMYK) and 20,000 random
// values. insideOnly keeps the values the peer maps inside the destination's
// range (no clipping).
inline DeviceLinkFigures DeviceLinkCompare(const std::vector<uint8_t>& link, const std::vector<uint8_t>& source,
                                    const std::vector<uint8_t>& destination, int intent, bool insideOnly) {
    cmsSetLogErrorHandler(DeviceLinkPeerError);
    // Without a link, the peer's own resampling of the chain into a table of
    // 33 points per channel stands in for ours.
    cmsHPROFILE l = link.empty() ? nullptr : cmsOpenProfileFromMem(link.data(), static_cast<cmsUInt32Number>(link.size()));
    cmsHPROFILE s = cmsOpenProfileFromMem(source.data(), static_cast<cmsUInt32Number>(source.size()));
    cmsHPROFILE d = cmsOpenProfileFromMem(destination.data(), static_cast<cmsUInt32Number>(destination.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    DeviceLinkFigures f;
    EXPECT_TRUE((l || link.empty()) && s && d);
    if (!((l || link.empty()) && s && d)) return f;
    // The peer reads CMYK doubles as percentages.
    const bool cmyk = cmsGetColorSpace(s) == cmsSigCmykData;
    const int I = cmyk ? 4 : 3;
    const double scale = cmyk ? 100.0 : 1.0;
    const cmsUInt32Number inDouble = cmyk ? TYPE_CMYK_DBL : TYPE_RGB_DBL;
    const cmsUInt32Number inWord = cmyk ? TYPE_CMYK_16 : TYPE_RGB_16;
    cmsHTRANSFORM ours = l ? cmsCreateTransform(l, inDouble, nullptr, TYPE_RGB_DBL, intent, cmsFLAGS_NOOPTIMIZE)
                           : cmsCreateTransform(s, inWord, d, TYPE_RGB_16, intent,
                                                cmsFLAGS_FORCE_CLUT | cmsFLAGS_GRIDPOINTS(cmyk ? 17 : 33));
    cmsHTRANSFORM peer = cmsCreateTransform(s, inDouble, d, TYPE_RGB_DBL, intent, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM toLab = cmsCreateTransform(d, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_NOOPTIMIZE);
    EXPECT_TRUE(ours && peer && toLab);
    std::vector<double> in;
    size_t gridCount = 1;
    for (int c = 0; c < I; ++c) gridCount *= 17;
    for (size_t k = 0; k < gridCount; ++k)
        for (size_t c = 0, rest = k; c < static_cast<size_t>(I); ++c, rest /= 17) in.push_back((rest % 17) / 16.0);
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 20000 * I; ++i) in.push_back(unit(random));
    size_t n = in.size() / I;
    for (double& v : in) v *= scale;
    std::vector<double> a(3 * n), b(3 * n);
    if (l) {
        cmsDoTransform(ours, in.data(), a.data(), static_cast<cmsUInt32Number>(n));
    } else {
        std::vector<uint16_t> words(in.size()), result(3 * n);
        for (size_t i = 0; i < in.size(); ++i) words[i] = static_cast<uint16_t>(std::lround(in[i] / scale * 65535.0));
        cmsDoTransform(ours, words.data(), result.data(), static_cast<cmsUInt32Number>(n));
        for (size_t i = 0; i < result.size(); ++i) a[i] = result[i] / 65535.0;
    }
    cmsDoTransform(peer, in.data(), b.data(), static_cast<cmsUInt32Number>(n));
    // Inside: the peer leaves every channel off the range's ends, and the
    // colour it reaches is the source colour.
    std::vector<bool> inside(n, true);
    if (insideOnly) {
        cmsHTRANSFORM sourceLab = cmsCreateTransform(s, inDouble, lab, TYPE_Lab_DBL, intent, cmsFLAGS_NOOPTIMIZE);
        std::vector<double> want(3 * n), got(3 * n), clipped(b);
        for (double& v : clipped) v = std::clamp(v, 0.0, 1.0);
        // Both sides' colours at the link's intent.
        cmsHTRANSFORM destinationLab =
            cmsCreateTransform(d, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, intent, cmsFLAGS_NOOPTIMIZE);
        cmsDoTransform(sourceLab, in.data(), want.data(), static_cast<cmsUInt32Number>(n));
        cmsDoTransform(destinationLab, clipped.data(), got.data(), static_cast<cmsUInt32Number>(n));
        cmsDeleteTransform(sourceLab);
        cmsDeleteTransform(destinationLab);
        for (size_t i = 0; i < n; ++i) {
            double e = 0.0;
            for (int c = 0; c < 3; ++c) {
                e += (want[3 * i + c] - got[3 * i + c]) * (want[3 * i + c] - got[3 * i + c]);
                inside[i] = inside[i] && b[3 * i + c] > 1e-4 && b[3 * i + c] < 1.0 - 1e-4;
            }
            inside[i] = inside[i] && e < 1.0;
        }
    }
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!inside[i]) continue;
        for (int c = 0; c < 3; ++c) {
            a[3 * kept + c] = std::clamp(a[3 * i + c], 0.0, 1.0);
            b[3 * kept + c] = std::clamp(b[3 * i + c], 0.0, 1.0);
        }
        ++kept;
    }
    n = kept;
    std::vector<double> labA(3 * n), labB(3 * n);
    cmsDoTransform(toLab, a.data(), labA.data(), static_cast<cmsUInt32Number>(n));
    cmsDoTransform(toLab, b.data(), labB.data(), static_cast<cmsUInt32Number>(n));
    size_t good = 0;
    for (size_t i = 0; i < 3 * n; ++i) {
        const int diff = std::abs(static_cast<int>(std::lround(a[i] * 255.0)) - static_cast<int>(std::lround(b[i] * 255.0)));
        good += diff <= 1;
        f.worstCode = std::max(f.worstCode, diff);
    }
    f.points = n;
    f.within1 = n == 0 ? 0.0 : static_cast<double>(good) / (3 * n);
    for (size_t i = 0; i < n; ++i) {
        const double dL = labA[3 * i] - labB[3 * i], da = labA[3 * i + 1] - labB[3 * i + 1],
                     db = labA[3 * i + 2] - labB[3 * i + 2];
        const double e = std::sqrt(dL * dL + da * da + db * db);
        f.meanDE += e / n;

        f.maxDE = std::max(f.maxDE, e);
    }
    cmsDeleteTransform(ours);
    cmsDeleteTransform(peer);
    cmsDeleteTransform(toLab);
    if (l) cmsCloseProfile(l);
    cmsCloseProfile(s);
    cmsCloseProfile(d);
    cmsCloseProfile(lab);
    return f;
}
