/*
 * Turns a subclass's residuals into a sum of squares and differentiates that sum by finite
 * differences. Gradient picks the analytic or the numeric route from derivativeMode; the numeric
 * one moves one parameter at a time, calls SumOfSquares and puts the value back. These calls share
 * member scratch lists, so one object serves one thread at a time.
 */
#include "Minimization/qvObjectiveFunction.h"

#include <cmath>

#include "Utilities/qvException.h"

qvObjectiveFunction::qvObjectiveFunction()
    : derivativeMode(kNumericDerivatives), derivativeTries(6) {
    residuals.reserve(32);
}

// Only the settings are copied; the scratch lists are refilled before each use, so they start
// empty.
qvObjectiveFunction::qvObjectiveFunction(const qvObjectiveFunction& other)
    : derivativeMode(other.derivativeMode), derivativeTries(other.derivativeTries) {
    residuals.reserve(32);
}

qvObjectiveFunction& qvObjectiveFunction::operator=(const qvObjectiveFunction& other) {
    derivativeMode = other.derivativeMode;
    derivativeTries = other.derivativeTries;
    return *this;
}

qvObjectiveFunction::~qvObjectiveFunction() {}

double qvObjectiveFunction::SumOfSquares(const qvParameterVector& parameters) {
    Residuals(parameters, residuals);
    double sum = 0.0;
    for (double r : residuals) sum += r * r;
    return sum;
}

// A subclass that sets kAnalyticDerivatives must override this, since Gradient then has no numeric
// fallback.
bool qvObjectiveFunction::AnalyticGradient(qvParameterVector&, std::vector<double>&, bool) {
    throw qvNotImplementedException("Analytic gradient not implemented", QV_HERE);
}

bool qvObjectiveFunction::Gradient(qvParameterVector& parameters, std::vector<double>& gradient,
                                   bool skipFixed) {
    if (derivativeMode == kAnalyticDerivatives)
        return AnalyticGradient(parameters, gradient, skipFixed);
    return NumericGradient(parameters, gradient, skipFixed);
}

bool qvObjectiveFunction::NumericGradient(qvParameterVector& parameters,
                                          std::vector<double>& gradient, bool skipFixed) {
    const double f0 = SumOfSquares(parameters);
    parameters.GetFreeBounds(lowerScratch, upperScratch);
    const uint32_t n = parameters.GetParameterCount();
    const size_t fullLength = skipFixed ? parameters.GetFreeCount() : n;

    double s = 1e-6;
    bool backward = false;
    gradient.clear();
    // Step factors run 1e-6, 1e-5 and so on, up to 0.1 with the default six tries; a try is
    // abandoned at its first derivative below 1e-7 in size.
    for (uint32_t attempt = 0; attempt < derivativeTries; ++attempt) {
        gradient.clear();
        backward = false;
        bool endedEarly = false;
        uint32_t k = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const qvParameterStatus st = parameters.GetStatus(i);
            if (st == qvParameterFixed) {
                if (!skipFixed) gradient.push_back(0.0);
                continue;
            }
            const double x = parameters.GetValue(i);
            // k counts only unfixed parameters, matching the order of the bounds lists. With
            // bounds 0 and 2 and s = 1e-5, h is 2e-5; a free x of -3 gives a negative h, which
            // falls back to s.
            const double scale = (st == qvParameterBounded) ? upperScratch[k] - lowerScratch[k] : x;
            double h = scale * s;
            if (h < 1e-6) h = s;
            if (x + h > upperScratch[k]) {
                parameters.SetValue(i, x - h);
                backward = true;
            } else {
                parameters.SetValue(i, x + h);
            }
            // The step is read back because SetValue may clamp a bounded value.
            const double d = parameters.GetValue(i) - x;
            const double f1 = SumOfSquares(parameters);
            parameters.SetValue(i, x);
            double divisor = d;
            // Keeps the divisor away from zero; d = 0 gives -1e-6.
            if (std::fabs(d) < 1e-6) divisor = d > 0.0 ? 1e-6 : -1e-6;
            const double g = (f1 - f0) / divisor;
            gradient.push_back(g);
            ++k;
            if (std::fabs(g) < 1e-7) {
                endedEarly = true;
                break;
            }
        }
        if (!endedEarly) return backward;
        s *= 10.0;
    }
    // Every try stopped at a small derivative: keep the last try's entries and
    // pad the rest with zeros.
    gradient.resize(fullLength, 0.0);
    return backward;
}

double qvObjectiveFunction::WorkerResiduals(uint32_t, const std::vector<double>&, std::vector<double>&) {
    throw qvNotImplementedException("The objective has no residual workers", QV_HERE);
}
