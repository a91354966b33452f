// Helpers shared by the engine's test programs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
