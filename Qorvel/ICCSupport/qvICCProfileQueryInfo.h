// The colorant names of a profile's channels and the colour of each colorant
// printed alone, for the profile's own colour space or a device link's
// output space.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ICC/qvICCProfile.h"

// Returns 0; failures are raised. labValues and colorantNameList are
// emptied first; deviceSpaceID is set only where the answer gives it.
// A device profile whose colorant table does not give every channel's
// colour needs the profile's forward model, which is not yet part of the
// engine: that case raises qvNotImplementedException.
int32_t qvGetColorantNamesList(const qvICCProfilePtr& profile, bool outputSpace,
                               bool& isDeviceLink, std::vector<std::array<double, 3>>& labValues,
                               std::vector<std::string>& colorantNameList,
                               std::string& deviceSpaceID);
