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
// colour answers with the solids its forward model predicts, and names the
// colorants of a space of generic ones by their hue (a profile no model can
// be built from raises the model factory's exception). A device link never
// builds a model.
int32_t qvGetColorantNamesList(const qvICCProfilePtr& profile, bool outputSpace,
                               bool& isDeviceLink, std::vector<std::array<double, 3>>& labValues,
                               std::vector<std::string>& colorantNameList,
                               std::string& deviceSpaceID);
