// Brightness (a lightness gamma), contrast (an S curve) and saturation (a
// chroma curve relative to the gamut's boundary chroma at the colour's
// lightness and hue) within a lightness range.
#pragma once

#include "Connectors/qvConnector.h"
#include "GamutGeometry/qvSurfaceMesh.h"
#include "Interpolation/qv1DLinearInterpolator.h"

class qvSaturationAndContrastConnector : public qvConnector {
public:
    // Saturation into [-1, 1], contrast [-1, 2], brightness [-1, 3]; the
    // inverse (forward false) negates all three, and its chroma curve is the
    // inverse of the forward curve of the same settings. The gamut may be
    // empty only while saturation is 0 (no chroma step then).
    qvSaturationAndContrastConnector(const qvGamutObjectPtr& gamut, const double& saturation,
                                     const double& contrast, const double& brightness,
                                     const double& upperLightness, const double& lowerLightness,
                                     const bool& forward);
    ~qvSaturationAndContrastConnector() override;

    qvCountedPointer<qvConnector> CloneReference() const override;
    // True.
    bool Convert(const qvDeviceCoord& device, const qvLabTriple& in, qvLabTriple& out) override;

    bool forward = true;
    double saturation = 0.0;
    double contrast = 0.0;
    double brightness = 0.0;
    double lightnessGamma = 1.0;
    double upperLightness = 100.0;
    double lowerLightness = 0.0;
    qvCountedPointer<qv1DLinearInterpolator> chromaCurve;
    qvGamutObjectPtr gamut;

private:
    void BuildChromaCurve();
};
