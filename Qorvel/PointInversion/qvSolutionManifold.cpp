/*
 * Evaluates a curve of device values through one interpolating function per channel and derives
 * the curve's ranges from the knots of those functions. The ranges are a stored result: evaluation
 * does not refresh them, so they describe the functions as they were at the last UpdateRanges.
 * SetChannelFunctions does both steps in the right order.
 */
#include "PointInversion/qvSolutionManifold.h"

#include <algorithm>

qvSolutionManifold::qvSolutionManifold()
    : colorantRanges(), targetColor(), dimension(0), parameterRange(), forwardModel() {}

qvSolutionManifold::~qvSolutionManifold() {}

void qvSolutionManifold::SetForwardModel(const qvCountedPointer<qvForwardModel>& model) {
    if (model.Get() == forwardModel.Get()) return;
    forwardModel = model;
}

qv1DSolutionManifold::qv1DSolutionManifold() { dimension = 1; }

qv1DSolutionManifold::~qv1DSolutionManifold() {}

uint32_t qv1DSolutionManifold::GetParameterChannel() const {
    return channelFunctions.empty() ? 0 : uint32_t(channelFunctions.size() - 1);
}

bool qv1DSolutionManifold::Evaluate(const std::vector<double>& parameter,
                                    std::vector<double>& values) const {
    // The list must hold at least one value; further ones are ignored.
    const double t = parameter[0];
    const size_t n = std::min(channelFunctions.size(), values.size());
    for (size_t i = 0; i < n; ++i) values[i] = channelFunctions[i].EvaluateDirect(t);
    return true;
}

bool qv1DSolutionManifold::EvaluateDeviceCoord(const std::vector<double>& parameter,
                                               qvDeviceCoord& point) const {
    const double t = parameter[0];
    const uint32_t n = std::min(uint32_t(channelFunctions.size()), point.GetNumChannels());
    // Also stops a point without channels here, for which GetNumChannels() - 1 below would wrap.
    if (n == 0) return true;
    for (uint32_t i = 0; i < n; ++i) point[i] = channelFunctions[i].EvaluateDirect(t);
    // Written after the loop to replace the interpolated value, so no interpolation error enters
    // the parameter.
    point[point.GetNumChannels() - 1] = t;
    return true;
}

void qv1DSolutionManifold::UpdateRanges() {
    const size_t n = channelFunctions.size();
    if (n == 0) return;
    colorantRanges.values.resize(2 * n);
    for (size_t i = 0; i < n; ++i) {
        // The inverted start lets the first knot in [0, 1] settle both ends: knots 0.7 and 0.2
        // give 0.2 and 0.7. A function without knots keeps the inverted pair 1, 0.
        double lo = 1.0, hi = 0.0;
        for (double y : channelFunctions[i].GetYArray()) {
            if (y < lo) lo = y;
            if (y > hi) hi = y;
        }
        colorantRanges.values[2 * i] = lo;
        colorantRanges.values[2 * i + 1] = hi;
    }
    parameterRange.resize(2);
    // The last function belongs to the parameter channel, so its range is the parameter's.
    parameterRange[0] = colorantRanges.values[2 * (n - 1)];
    parameterRange[1] = colorantRanges.values[2 * (n - 1) + 1];
}

void qv1DSolutionManifold::ReserveRanges(size_t channels) {
    colorantRanges.values.reserve(2 * channels);
    parameterRange.reserve(2);
}

void qv1DSolutionManifold::SetChannelFunctions(const std::vector<qv1DHermiteInterpolator>& functions) {
    if (&functions != &channelFunctions) channelFunctions = functions;
    UpdateRanges();
}
