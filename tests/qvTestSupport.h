// Helpers shared by the engine's test programs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <algorithm>
#include <cmath>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "Cryptography/qvMD5.h"
#include "ICC/qvICCProfile.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"

// Runs f and returns the code and message of the engine exception it raised,
// or {0, ""} when it raised none.
template <class F>
std::pair<int32_t, std::string> Failure(F&& f) {
    try {
        f();
    } catch (const qvException& e) {
        return {e.GetCode(), e.GetMessage()};
    }
    return {0, ""};
}

// Runs f and returns the message of the exception of class E it raised,
// "other: " and the description for any other engine exception, or
// "no exception".
template <class E, class F>
std::string qvTestMessage(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.GetMessage();
    } catch (const qvException& e) {
        return "other: " + e.GetDescription();
    }
    return "no exception";
}

// The bytes of a profile as it saves them.
inline std::vector<uint8_t> qvTestProfileBytes(qvICCProfile& profile) {
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    profile.Save(out);
    std::vector<uint8_t> bytes(out->GetLength());
    out->SetPosition(0);
    out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// The version 4 profile ID of profile bytes: the MD5 of the bytes with the
// flags, the rendering intent and the ID itself zeroed.
inline std::vector<uint8_t> qvTestProfileID(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> zeroed = bytes;
    if (zeroed.size() < 100) return {};
    std::fill(zeroed.begin() + 44, zeroed.begin() + 48, 0);
    std::fill(zeroed.begin() + 64, zeroed.begin() + 68, 0);
    std::fill(zeroed.begin() + 84, zeroed.begin() + 100, 0);
    qvMD5Context md5;
    std::vector<uint8_t> digest(16);
    qvMD5Init(&md5);
    qvMD5Update(&md5, zeroed.data(), static_cast<uint32_t>(zeroed.size()));
    qvMD5Final(digest.data(), &md5);
    return digest;
}

// A smooth test spectrum: mean + swing * sin(0.17 j + phase) at sample j,
// held at floor or above.
inline qvStdSpectrum qvTestSpectrum(double mean, double swing, double phase, double floor = 0.01) {
    qvStdSpectrum r;
    for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) r[j] = std::max(floor, mean + swing * std::sin(0.17 * j + phase));
    return r;
}

// A device value of as many channels as values.
inline qvDeviceCoord qvTestCoord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// A CMYK device value.
inline qvDeviceCoord qvTestCmyk(double c, double m, double y, double k) {
    qvDeviceCoord d(4);
    d[0] = c;
    d[1] = m;
    d[2] = y;
    d[3] = k;
    return d;
}
