/*
 * Adjusts Lab colours in two steps: a lightness curve between two limits, then a chroma curve
 * scaled to the gamut boundary at the new lightness. Hue is kept. The constructor fixes the signs
 * of the settings and builds the chroma curve, and Convert then only evaluates them. An inverse
 * object runs the same steps with negated settings and a swapped chroma curve.
 */
#include "Connectors/qvSaturationAndContrastConnector.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

qvSaturationAndContrastConnector::qvSaturationAndContrastConnector(
    const qvGamutObjectPtr& gamutIn, const double& saturationIn, const double& contrastIn,
    const double& brightnessIn, const double& upperLightnessIn, const double& lowerLightnessIn,
    const bool& forwardIn)
    : forward(forwardIn), gamut(gamutIn) {
    saturation = std::clamp(saturationIn, -1.0, 1.0);
    contrast = std::clamp(contrastIn, -1.0, 2.0);
    brightness = std::clamp(brightnessIn, -1.0, 3.0);
    // Must precede the exponent below, which depends on the sign of brightness. Opposite
    // brightness values give reciprocal exponents: 1 gives 0.85, -1 gives 1/0.85.
    if (!forward) saturation = -saturation, contrast = -contrast, brightness = -brightness;
    lightnessGamma = 1.0 - 0.15 * std::fabs(brightness);
    if (brightness < 0.0) lightnessGamma = 1.0 / lightnessGamma;
    upperLightness = upperLightnessIn;
    lowerLightness = lowerLightnessIn;
    BuildChromaCurve();
}

qvSaturationAndContrastConnector::~qvSaturationAndContrastConnector() = default;

qvCountedPointer<qvConnector> qvSaturationAndContrastConnector::CloneReference() const {
    // The constructor arguments that give this object again.
    const double sign = forward ? 1.0 : -1.0;
    // The stored values are already negated for an inverse. A contrast given as 2 is stored as -2;
    // passed on without the sign it would be clamped to -1.
    return qvCountedPointer<qvConnector>(new qvSaturationAndContrastConnector(
        gamut, sign * saturation, sign * contrast, sign * brightness, upperLightness,
        lowerLightness, forward));
}

void qvSaturationAndContrastConnector::BuildChromaCurve() {
    // The inverse undoes the forward adjustment of the same settings: its
    // curve is the forward curve (of the saturation as given, before the
    // negation) with the knots swapped. Swapping the knots of the negated
    // saturation's curve as well would invert twice and give back roughly
    // the forward curve, so the inverse would saturate again.
    const double s = 0.4 * (forward ? saturation : -saturation);
    std::vector<double> x(100), y(100);
    for (int i = 0; i < 100; ++i) {
        const double t = double(i) / 99.0;
        x[size_t(i)] = t;
        // The ends 0 and 1 stay fixed, and y rises strictly for s within -0.4 to 0.4, so the
        // swapped knots are increasing too. With s = 0.4, t = 0.5 gives 0.3 + 0.35 = 0.65.
        y[size_t(i)] = (1.0 - s) * t + s * (t * t * t - 3.0 * t * t + 3.0 * t);
    }
    chromaCurve = qvCountedPointer<qv1DLinearInterpolator>(new qv1DLinearInterpolator());
    if (forward)
        chromaCurve->SetKnots(x, y);
    else
        chromaCurve->SetKnots(y, x);
    chromaCurve->SetCyclic(false, 1.0);
}

bool qvSaturationAndContrastConnector::Convert(const qvDeviceCoord&, const qvLabTriple& in,
                                               qvLabTriple& out) {
    // The copy keeps the input readable when out is the same object as in.
    const qvLabTriple input = in;
    out = input;
    double lightness = input.L;
    // The strict limits also guarantee a positive range and a power base between 0 and 1.
    if (lowerLightness < input.L && input.L < upperLightness) {
        const double range = upperLightness - lowerLightness;
        const double q = std::pow((input.L - lowerLightness) / range, lightnessGamma);
        // The sine term vanishes at q = 0, 0.5 and 1. With contrast 1, q = 0.25 becomes 0.20 and
        // 0.75 becomes 0.80.
        lightness = (q + 0.05 * contrast * std::sin(2.0 * M_PI * q - M_PI)) * range + lowerLightness;
        out.L = lightness;
    }
    if (saturation == 0.0) return true;  // the chroma curve is the identity
    // A gamut is needed only when saturation is not zero.
    if (gamut.IsEmpty())
        throw qvInvalidOperationException("qvSaturationAndContrastConnector has no gamut", QV_HERE);
    const double h = std::atan2(input.b, input.a);
    const double c = std::sqrt(input.a * input.a + input.b * input.b);
    const qvLabTriple grey{lightness, 0.0, 0.0};
    bool inside = false;
    if (lowerLightness <= lightness && lightness <= upperLightness) {
        qvLabTriple hit;
        // Inside means that neither the segment to grey nor one at a slightly scaled hue angle
        // meets the boundary.
        inside = !gamut->IntersectSegment(qvLabTriple{lightness, c * std::cos(h), c * std::sin(h)}, grey, hit) &&
                 !gamut->IntersectSegment(
                     qvLabTriple{lightness, c * std::cos(h * 0.999), c * std::sin(h * 0.999)}, grey, hit);
    }
    qvLabTriple boundary;
    if (!gamut->IntersectSegment(qvLabTriple{lightness, 300.0 * std::cos(h), 300.0 * std::sin(h)}, grey,
                                 boundary))
        return true;
    const double cmax = std::sqrt(boundary.a * boundary.a + boundary.b * boundary.b);
    // Other colours keep their a and b. With cmax 80, c 40 and saturation 1, forward gives about
    // 52.
    if (inside && cmax > c && cmax > 0.0) {
        const double mapped = cmax * chromaCurve->Evaluate(c / cmax);
        out.a = std::cos(h) * mapped;
        out.b = std::sin(h) * mapped;
    }
    return true;
}
