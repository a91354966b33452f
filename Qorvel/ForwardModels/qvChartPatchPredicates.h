// Tests that classify a chart patch by its device coordinate, for selecting
// patches. A channel is in use when its value is not exactly 0.0 (-0.0 is
// 0.0; NaN is in use and is not 1.0). None allocates or raises.
#pragma once

#include "ColorSpaces/qvDeviceCoord.h"

// Paper, solids and their overprints (every value 0.0 or 1.0), and patches
// with exactly one channel in use.
bool qvIsPrimaryOrSingleColorantPatch(const qvDeviceCoord& coord);
// Paper and patches with exactly one channel in use.
bool qvIsPaperOrSingleColorantPatch(const qvDeviceCoord& coord);
// No channel in use after the fourth.
bool qvHasNoExtraChannel(const qvDeviceCoord& coord);
// At least one channel in use after the fourth.
bool qvHasExtraChannel(const qvDeviceCoord& coord);
