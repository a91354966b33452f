// The current profile of a display: its path and its description.
#pragma once

#include <string>

#include "qvpDisplay.h"

// A file URL's path with its percent escapes decoded; a plain path as it is.
// Empty when the location, or its decoded path, holds a NUL.
std::string SLXDecodeProfileLocation(const std::string& location);
// The profile's description ('desc' tag) read with the engine's ICC reader;
// false when the file cannot be read as a profile or has no description.
bool SLXProfileDescription(const std::string& path, std::string& description);
// The decoded path of the display's profile; false when it has none.
bool SLXDisplayProfilePath(qvpDisplayID display, std::string& path);
