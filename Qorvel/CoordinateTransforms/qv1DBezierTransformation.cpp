/*
 * Samples one cubic Bezier curve per channel into knots and passes them to the base class, which
 * builds the curves from its knot-list form.
 */
#include "CoordinateTransforms/qv1DBezierTransformation.h"

#include <vector>

#include "Minimization/qvParameterVector.h"

namespace {

constexpr uint32_t kBezierSegments = 50;

double qvBezierClamp(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

}  // namespace

qv1DBezierTransformation::qv1DBezierTransformation(const qvDeviceSpace& input,
                                                   const qvDeviceSpace& output)
    : qv1DTransformation(input, output) {}

qv1DBezierTransformation::~qv1DBezierTransformation() = default;

bool qv1DBezierTransformation::SetParameters(const qvParameterVector& params) {
    const uint32_t channels = inputDeviceSpace.GetNumChannels();
    if (params.GetParameterCount() != 2 * channels) return false;
    // The base class reads knot lists only for a build type other than 0, so this must be set
    // before the call at the end.
    m_BuildType = 1;
    std::vector<qvParameterVector> parts;
    parts.reserve(channels);
    std::vector<double> knots(2 * (kBezierSegments + 1));
    for (uint32_t i = 0; i < channels; ++i) {
        const double a = params.GetValue(2 * i);
        const double b = params.GetValue(2 * i + 1);
        for (uint32_t k = 0; k <= kBezierSegments; ++k) {
            const double t = static_cast<double>(k) / kBezierSegments;
            const double cube = t * t * t;
            // The two middle Bezier weights add up to 3t(1 - t) because both inner control points
            // coincide. With t = 0.5 and a = 0.25, x is 0.125 + 0.25 * 0.75 = 0.3125.
            const double inner = 3.0 * t * (1.0 - t);
            knots[k] = qvBezierClamp(cube + a * inner);
            // The x values fill the first half and the y values the second, which is how the base
            // class splits a part.
            knots[kBezierSegments + 1 + k] = qvBezierClamp(cube + b * inner);
        }
        parts.emplace_back(knots);
    }
    return qv1DTransformation::SetParameters(qvCompositeParameterVector(parts));
}
