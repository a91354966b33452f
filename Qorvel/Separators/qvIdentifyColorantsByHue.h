// Standard colorant identities for the generic channels of a forward model
// (Unknown, COL_1 ... COL_15), from the lightness, chroma and hue angle of
// each channel's solid (that channel at 1, every other at 0) as the model
// predicts it.
#pragma once

#include <cstdint>

class qvDeviceSpace;
class qvForwardModel;

// When the model's device space has a generic channel, assigns to colorants
// a device space of the identified colorants; otherwise leaves it untouched
// (callers pass a copy of the model's device space). A named channel keeps
// its colorant. A generic one becomes Gray (L* above 40) or Black when its
// solid's chroma is below 12, else Red, Yellow, Green, Cyan, Blue or
// Magenta by hue. Of two channels of one colorant the one whose solid hue
// lies nearer that colorant's reference hue keeps it and the other takes
// the nearest of the six chromatic colorants that no channel holds. Three or
// more channels of one colorant, or two when every candidate is taken, raise
// qvInvalidOperationException; a solid whose L*a*b* is not finite raises
// qvArgumentInvalidException; colorants is then unchanged. Evaluates the model,
// so the model is not shared with another thread meanwhile.
void qvIdentifyColorantsByHue(qvForwardModel& model, qvDeviceSpace& colorants);

// The hue angle in [0, 2 pi) of the solid of one channel; a channel beyond
// the model's raises qvArgumentOutOfRangeException.
double qvSolidHueAngle(qvForwardModel& model, uint32_t channel);
