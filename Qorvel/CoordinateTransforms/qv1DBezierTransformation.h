// Per-channel curve transformation whose curve for each channel is the cubic
// Bezier curve from (0, 0) to (1, 1) with both inner control points at (a, b),
// set from the two numbers a and b of the channel.
#pragma once

#include "CoordinateTransforms/qv1DTransformation.h"

class qv1DBezierTransformation : public qv1DTransformation {
public:
    // The spaces must have the same channel count.
    qv1DBezierTransformation(const qvDeviceSpace& input, const qvDeviceSpace& output);
    ~qv1DBezierTransformation() override;

    // Two values (a, b) per input channel, channel by channel; false, nothing
    // changed, for any other count. Each curve gets 51 knots sampled along
    // the Bezier curve, clamped to [0, 1].
    bool SetParameters(const qvParameterVector& params) override;
};
