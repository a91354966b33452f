#include "Curves/qvEDACurve.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {
// Slope fraction that the adjusted target's segments rise by at least.
constexpr double kAdjustedMinimumSlope = 0.02;
// Where the target's highlight slope is read.
constexpr double kHighlightSlopeAt = 0.2;
// Limits of the blend end.
constexpr double kBlendEndLow = 0.1;
constexpr double kBlendEndHigh = 0.8;
}  // namespace

qvCountedPointer<qvCurve> qvCreateAdjustedEDATargetCurve(const qvCurve& target,
                                                         const qvCurve& edaCurve,
                                                         const qvDictionary* options) {
    double contrast = 0.5;
    if (options != nullptr) options->GetDoubleOrDefault("HighlightContrast", contrast, 0.5);

    const double s = edaCurve.x1;
    if (s <= 0.0) return qvCountedPointer<qvCurve>(new qvCurve(target));

    const std::vector<double>& xa = target.interpolator->GetXArray();
    const std::vector<double>& ya = target.interpolator->GetYArray();
    const size_t k = std::min(xa.size(), ya.size());
    auto a = [&](double x) { return target.Evaluate(x); };
    const double bs = edaCurve.interpolator->Evaluate(s);
    const double as = a(s);

    std::vector<double> newX = {s};
    std::vector<double> newY;
    newX.reserve(k + 1);
    newY.reserve(k + 1);
    if (bs <= as) {
        newY.push_back(as);
        for (size_t j = 0; j < k; ++j) {
            if (xa[j] > s) {
                newX.push_back(xa[j]);
                newY.push_back(ya[j]);
            }
        }
    } else {
        newY.push_back(bs);
        const double g = a(kHighlightSlopeAt) / kHighlightSlopeAt;
        if (contrast == 1.0) {
            throw qvArgumentInvalidException(
                "HighlightContrast of 1 leaves the adjusted EDA target blend undefined", QV_HERE);
        }
        if (g == 0.0) {
            throw qvArgumentInvalidException(
                "Target EDA curve without highlight slope leaves the blend undefined", QV_HERE);
        }
        const double t = 0.5 * bs + (bs - g * contrast * s) / ((1.0 - contrast) * g);
        const double e = t < kBlendEndLow ? kBlendEndLow : std::min(t, kBlendEndHigh);
        const double ae = a(e);
        for (size_t j = 1; j < k; ++j) {
            const double xj = xa[j];
            if (!(xj > s)) continue;
            double value = ya[j];
            // Only knots before the blend end (which then lies above s) blend.
            if (xj < e) {
                const double u = std::clamp((xj - s) / (e - s), 0.0, 1.0);
                const double w = ((1.0 - std::cos(std::numbers::pi * u)) * 0.5 + u) * 0.5;
                const double line = bs + (ae - bs) * (xj - s) / (e - s);
                const double blended = w * ya[j] + (1.0 - w) * line;
                if (blended > ya[j]) value = blended;
            }
            newX.push_back(xj);
            newY.push_back(value);
        }
    }

    qvCountedPointer<qvCurve> result(new qvCurve(edaCurve));
    result->SetKnots(newX, newY);
    result->EnforceMinimumSlope(kAdjustedMinimumSlope);
    return result;
}
