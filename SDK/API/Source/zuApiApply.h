// The engine objects the profile-application calls build from a profile for
// one call, and the channel counts they read from its header.
#pragma once

#include <algorithm>
#include <cstdint>

#include "ForwardModels/qvForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "Separators/qvSeparator.h"

// Channels of the header's data colour space; an unknown signature (Lab and
// XYZ among them) raises qvArgumentInvalidException (27).
uint32_t zuProfileInputChannels(const qvICCProfile& profile);
// 3 for a Lab or XYZ connection space, else the channels of the device space
// named there (a device link's destination); the same refusal.
uint32_t zuProfileOutputChannels(const qvICCProfile& profile);

// The model of the profile's device-to-connection side for the intent: the
// lookup-table model, else the matrix/TRC model, else (withOneChannel, for a
// one-channel profile) the one-channel model. The engine failures of the
// attempts are dropped; when none builds, zuApiException 13 "Unable to
// initialize profile".
qvCountedPointer<qvForwardModel> zuBuildProfileModel(const qvICCProfile& profile, int32_t intent,
                                                     bool withOneChannel);
// The separator of the connection-to-device side, in the same way: the
// lookup-table separator, else the matrix/TRC separator, else the one-channel
// separator.
qvCountedPointer<qvSeparator> zuBuildProfileSeparator(const qvICCProfile& profile, int32_t intent,
                                                      bool withOneChannel);

// The byte rules of the byte-list calls.
// The 256 quotients i / 255 (a division: 255 gives exactly 1.0).
struct zuByteQuotients {
    zuByteQuotients() {
        for (int i = 0; i < 256; ++i) value[i] = static_cast<double>(i) / 255.0;
    }
    double value[256];
};

// 0 below 0 (and for NaN), else the integer part of min(x, 255).
inline uint8_t zuLimitedByte(double x) {
    if (!(x >= 0.0)) return 0;
    return static_cast<uint8_t>(std::min(x, 255.0));
}
// Lab bytes: L* x 2.55 + 0.5; a* and b*: (value + 128) + 0.5; both limited.
inline uint8_t zuLabLightnessByte(double L) { return zuLimitedByte(L * 2.55 + 0.5); }
inline uint8_t zuLabOpponentByte(double v) { return zuLimitedByte((v + 128.0) + 0.5); }
// A device value in 0..1: v x 255 + 0.5, truncated.
inline uint8_t zuDeviceByte(double v) { return zuLimitedByte(v * 255.0 + 0.5); }
