// Building blocks of equivalent dot area (EDA): the fraction of the way from
// paper to solid that a tint's measurement has gone, taken from spectra
// (IBNV), from one tristimulus component or from one component of a linear
// RGB.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorSpaces/qvRGB.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "ColorSpaces/qvXYZ.h"

class qvForwardModel;

// D50 XYZ to linear ROMM RGB: the list must hold exactly X, Y, Z, else
// qvArgumentInvalidException without a message.
std::vector<double> qvEDAColorimetric(const std::vector<double>& xyz);

// The component (0, 1 or 2) that serves the channel's colorant: Cyan 0,
// Magenta 1, Yellow 2, Black 1; any other colorant the first largest value.
uint32_t qvEDASelectXYZComponent(const std::vector<double>& xyz, uint32_t channel,
                                 const qvDeviceSpace& space);
uint32_t qvEDASelectRGBComponent(const qvRGB& rgb, uint32_t channel, const qvDeviceSpace& space);

// The model's XYZ of the channel's solid (1 in the channel, 0 elsewhere) and
// of the paper (all 0). The evaluation's success flag is not looked at. A
// channel at or beyond the model's channel count throws
// qvArgumentOutOfRangeException.
qvXYZ qvEDASolidXYZ(qvForwardModel& model, uint32_t channel);
qvXYZ qvEDAPaperXYZ(qvForwardModel& model);

// (paper - tint) / (paper - solid); paper equal to solid throws
// qvArgumentInvalidException.
double qvEDARatio(double paper, double solid, double tint);

// EDA of spectra relative to a paper spectrum, summed over the 36 samples.
class qvIBNVConvert {
public:
    explicit qvIBNVConvert(const qvStdSpectrum& paperSpectrum);
    virtual ~qvIBNVConvert();

    // (N - sum tint/paper) / (N - sum solid/paper), N = sum paper/paper. A
    // zero paper sample, or a solid no different from the paper, throws
    // qvArgumentInvalidException.
    double Convert(const qvStdSpectrum& tint, const qvStdSpectrum& solid) const;

private:
    qvStdSpectrum paper;
};
