// The XYZ/Lab conversions of a qvCIELabConvert computed into the caller's own
// variables, so that a connector shared by several threads converts without
// writing into its conversion's result buffers. The visual correction, when
// the conversion holds one, is called as the conversion would call it.
#pragma once

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvLabCurve.h"

inline qvLabTriple qvLocalXYZtoLab(const qvCIELabConvert& convert, const qvXYZ& xyz) {
    if (xyz.x == 0.0 && xyz.y == 0.0 && xyz.z == 0.0) return qvLabTriple{0.0, 0.0, 0.0};
    const double s = 100.0 / convert.GetYscale();
    const qvXYZ& inverse = convert.GetInvReferenceWhite();
    const double fx = qvLabCurve::Forward(xyz.x * s * inverse.x);
    const double fy = qvLabCurve::Forward(xyz.y * s * inverse.y);
    const double fz = qvLabCurve::Forward(xyz.z * s * inverse.z);
    qvLabTriple lab{116.0 * fy - 16.0, (fx - fy) * 500.0, (fy - fz) * 200.0};
    if (qvVisualCorrection* correction = convert.GetVisualCorrection().Get()) lab = correction->Correct(lab);
    return lab;
}

inline qvXYZ qvLocalLabtoXYZ(const qvCIELabConvert& convert, const qvLabTriple& input) {
    if (input.L == 0.0 && input.a == 0.0 && input.b == 0.0) return qvXYZ(0.0, 0.0, 0.0);
    qvLabTriple lab = input;
    if (qvVisualCorrection* correction = convert.GetVisualCorrection().Get())
        lab = correction->InverseCorrect(lab);
    const double fy = (lab.L + 16.0) / 116.0;
    const double fx = lab.a / 500.0 + fy;
    const double fz = lab.b / -200.0 + fy;
    const double scale = convert.GetYscale() / 100.0;
    const qvXYZ& white = convert.GetReferenceWhite();
    return qvXYZ(scale * white.x * qvLabCurve::Inverse(fx), scale * white.y * qvLabCurve::Inverse(fy),
                 scale * white.z * qvLabCurve::Inverse(fz));
}
