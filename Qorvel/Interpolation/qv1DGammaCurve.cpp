/*
 * Evaluates a power law with one stored exponent, and saves or restores it with the header of its
 * base class nested inside.
 */
#include "Interpolation/qv1DGammaCurve.h"

#include <cmath>

#include "Interpolation/qv1DFunctionPersistence.h"

namespace {
constexpr const char* kName = "qv1DGammaCurve";
}

qv1DGammaCurve::qv1DGammaCurve(const double& value) : gamma(1.0) { SetGamma(value); }

qv1DGammaCurve::qv1DGammaCurve(const qvDictionary& dictionary) : gamma(1.0) {
    qv1DGammaCurve::Load(dictionary);
}

qv1DGammaCurve::~qv1DGammaCurve() {}

void qv1DGammaCurve::SetGamma(const double& value) {
    // The negated form also rejects NaN, which fails both comparisons.
    if (!(value >= 0.05 && value <= 20.0))
        throw qvArgumentOutOfRangeException("Unsupported gamma value", QV_HERE);
    gamma = value;
}

// With gamma 2.2, an x of 0.5 gives about 0.218. A negative x with a fractional gamma gives NaN.
double qv1DGammaCurve::Evaluate(const double& x) const { return std::pow(x, gamma); }

void qv1DGammaCurve::Save(qvDictionary& dictionary) const {
    using namespace qv1DFunctionPersistence;
    qvDictionary base;
    qv1DFunction::Save(base);
    AddHeader(dictionary, kClassCode, kVersion);
    Check(dictionary.AddDictionary("base", base));
    Check(dictionary.AddDouble("gamma", gamma, true));
}

void qv1DGammaCurve::Load(const qvDictionary& dictionary) {
    using namespace qv1DFunctionPersistence;
    CheckHeader(dictionary, kClassCode, kVersion, kName);
    const qvDictionary& base = GetDictionary(dictionary, "base", kName);
    const double value = GetDouble(dictionary, "gamma", kName);
    // The base header is verified before gamma is assigned, so a dictionary that raises an
    // exception leaves the curve unchanged.
    qv1DFunction::Load(base);
    gamma = value;
}
