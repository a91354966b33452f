// CIELab against the engine's D50 white (Yscale 100, no visual correction),
// computed exactly as qvCIELabConvert computes it, for the visual corrections:
// these run inside a Lab converter on every conversion, may serve several
// threads at once and must not allocate, so they keep no converter of their own.
#pragma once

#include "ColorSpaces/qvLab.h"
#include "ColorSpaces/qvLabCurve.h"
#include "ColorSpaces/qvXYZ.h"

namespace qvVisualCorrectionLab {

inline qvLabTriple XYZtoLab(const qvXYZ& xyz) {
    if (xyz.x == 0.0 && xyz.y == 0.0 && xyz.z == 0.0) return qvLabTriple{0.0, 0.0, 0.0};
    using qvLabCurve::Forward;
    const double fx = Forward(xyz.x * (1.0 / qvD50White.x));
    const double fy = Forward(xyz.y * (1.0 / qvD50White.y));
    const double fz = Forward(xyz.z * (1.0 / qvD50White.z));
    return qvLabTriple{116.0 * fy - 16.0, (fx - fy) * 500.0, (fy - fz) * 200.0};
}

inline qvXYZ LabtoXYZ(const qvLabTriple& lab) {
    if (lab.L == 0.0 && lab.a == 0.0 && lab.b == 0.0) return qvXYZ(0.0, 0.0, 0.0);
    using qvLabCurve::Inverse;
    const double fy = (lab.L + 16.0) / 116.0;
    const double fx = lab.a / 500.0 + fy;
    const double fz = lab.b / -200.0 + fy;
    return qvXYZ(qvD50White.x * Inverse(fx), qvD50White.y * Inverse(fy), qvD50White.z * Inverse(fz));
}

}  // namespace qvVisualCorrectionLab
