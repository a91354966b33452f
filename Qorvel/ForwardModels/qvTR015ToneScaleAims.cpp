/*
 * Works out grey aims: the device values for a tone, and the Lab colour that tone should print.
 * The two Lab getters share TR015Aim and differ in the curve and the constant k, which belong
 * together as a pair. The constructor sets the curves' parameters, and the getters then read them
 * and keep no state of their own.
 */
#include "ForwardModels/qvTR015ToneScaleAims.h"

#include <algorithm>
#include <cmath>

#include "ColorSpaces/qvXYZ.h"
#include "Connectors/qvLocalLabConvert.h"

namespace {

double TR015Clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

qvLabTriple TR015Aim(double t, const qv1DTR015Curve& curve, double k, const qvLabTriple& paper,
                     const qvLabTriple& solid) {
    const qvCIELabConvert convert(qvD50White);
    const qvXYZ p = qvLocalLabtoXYZ(convert, paper);
    const qvXYZ s = qvLocalLabtoXYZ(convert, solid);
    const double xp = p.x / 100.0, yp = p.y / 100.0, zp = p.z / 100.0, ys = s.y / 100.0;
    const double xw = qvD50White.x / 100.0, yw = qvD50White.y / 100.0, zw = qvD50White.z / 100.0;
    const double tc = TR015Clamp01(t);
    const double r = ys / yp;
    const double q = TR015Clamp01(std::pow(0.3 * std::cbrt(r) + 0.7, 3.0));
    const double f = curve.Evaluate(tc);
    double v = TR015Clamp01(1.0 - k * f);
    // Bends the dark end to land on the measured solid: where f is 1 the power's base is 1 and v
    // becomes 1 - d, which is ys / yp for a solid no lighter than the paper. The test q > v also
    // keeps that base positive.
    if (q > v) {
        const double d = TR015Clamp01(1.0 - r);
        const double e = d - k;
        v = v - e * std::pow((q - v) / (q - 1.0 + k), 0.5 * d + 1.0);
    }
    const double y = TR015Clamp01(v * yp);
    // A solid as light as the paper leaves no range to blend the
    // chromaticity over: the aim keeps the paper's.
    const double blend = yp != ys ? (y - ys) / (yp - ys) : 1.0;
    // blend is 1 at the paper's Y, which returns the paper's own colour, and 0 at the solid's Y,
    // which leaves a D50 neutral.
    const qvXYZ aim(100.0 * (xw * y + blend * (xp - yp * xw)), 100.0 * (yw * y),
                    100.0 * (zw * y + blend * (zp - yp * zw)));
    return qvLocalXYZtoLab(convert, aim);
}

}  // namespace

qvTR015ToneScaleAims::qvTR015ToneScaleAims() {
    compositeCurve.SetParameters(24.321, 2.246, 0.67);
    blackCurve.SetParameters(19.421, 0.967, 0.555);
}

qvTR015ToneScaleAims::~qvTR015ToneScaleAims() = default;

qvDeviceCoord qvTR015ToneScaleAims::GetCompositeGrayCoord(const double& t) const {
    const double c = TR015Clamp01(t);
    qvDeviceCoord d(4);
    d[0] = c;
    // At c = 0.5 this gives 0.4, and at c = 1 it reaches 1.
    d[1] = d[2] = ((0.294 * c - 0.041) * c + 0.747) * c;
    return d;
}

qvDeviceCoord qvTR015ToneScaleAims::GetBlackCoord(const double& t) const {
    qvDeviceCoord d(4);
    d[3] = TR015Clamp01(t);
    return d;
}

qvLabTriple qvTR015ToneScaleAims::GetCompositeAimLab(const double& t, const qvLabTriple& paper,
                                                     const qvLabTriple& solid) const {
    return TR015Aim(t, compositeCurve, 0.956649, paper, solid);
}

qvLabTriple qvTR015ToneScaleAims::GetBlackAimLab(const double& t, const qvLabTriple& paper,
                                                 const qvLabTriple& solid) const {
    return TR015Aim(t, blackCurve, 0.978223, paper, solid);
}
