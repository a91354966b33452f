// Process-wide settings of the frame functions, read by tests.
#pragma once

#include <string>

// The test folder set by zuSetTestDirectory (empty until set).
std::string zuGetTestDirectory();
// The flag set by zuTurnTestingOn.
bool zuIsTestingOn();
