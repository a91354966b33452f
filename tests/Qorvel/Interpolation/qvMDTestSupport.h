// Shared checks for the grid and multidimensional interpolator tests.
#pragma once

#include "Utilities/qvException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Runs `action` and expects an engine exception with the given code and message.
inline void ExpectEngineError(const std::function<void()>& action, int32_t code,
                              const std::string& message) {
    try {
        action();
        ADD_FAILURE() << "no exception; expected " << code << " \"" << message << "\"";
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), code) << e.GetMessage();
        EXPECT_EQ(e.GetMessage(), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "library exception escaped: " << e.what();
    }
}
