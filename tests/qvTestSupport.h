// Helpers shared by the engine's test programs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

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
