/*
 * Adds three weighted correction terms to x and limits the sum to 0 to 1. The weights live in
 * params, which the constructors, SetParameters and Load keep at exactly three entries, because
 * Evaluate indexes it without a bounds check. With all weights 0 the curve is the identity within
 * that range.
 */
#include "Interpolation/qv1DTR015Curve.h"

#include "Interpolation/qv1DFunctionPersistence.h"

namespace {
constexpr const char* kTR015CurveName = "qv1DTR015Curve";
}

qv1DTR015Curve::qv1DTR015Curve() : params(3, 0.0) {}

qv1DTR015Curve::qv1DTR015Curve(const qvDictionary& dictionary) : params(3, 0.0) {
    qv1DTR015Curve::Load(dictionary);
}

qv1DTR015Curve::~qv1DTR015Curve() {}

void qv1DTR015Curve::SetParameters(const std::vector<double>& parameters) {
    if (parameters.size() != 3)
        throw qvArgumentInvalidException("Incorrect number of parameters", QV_HERE);
    params = parameters;
}

void qv1DTR015Curve::SetParameters(const double& p0, const double& p1, const double& p2) {
    // Goes through the list overload, so the weights are stored in one place.
    SetParameters(std::vector<double>{p0, p1, p2});
}

double qv1DTR015Curve::Evaluate(const double& x) const {
    // Each term peaks at about 0.01 between 0 and 1, so a weight of 1 moves the curve by roughly
    // one hundredth at most. t1 is largest at 0.5, t2 changes sign there, and t3 is 0 there.
    const double t1 = (-0.04 * x) * (x - 1.0);
    const double t2 = ((0.21 * x) * (x - 1.0)) * (x - 0.5);
    const double t3 = (((-0.64 * x) * (x - 1.0)) * (x - 0.5)) * (x - 0.5);
    // With weights 10, 0, 0 and x = 0.5, t1 is 0.01 and y is 0.6. A weight of 100 would give 1.5,
    // which the limit below turns into 1. Regrouping the sum can change the last bits of the
    // result.
    const double y = (params[2] * t3 + (params[1] * t2 + params[0] * t1)) + x;
    if (y < 0.0) return 0.0;
    if (y > 1.0) return 1.0;
    return y;
}

void qv1DTR015Curve::Save(qvDictionary& dictionary) const {
    using namespace qv1DFunctionPersistence;
    qvDictionary base;
    qv1DFunction::Save(base);
    AddHeader(dictionary, kClassCode, kVersion);
    Check(dictionary.AddDictionary("base", base));
    Check(dictionary.AddDoubleList("params", params, true));
}

void qv1DTR015Curve::Load(const qvDictionary& dictionary) {
    using namespace qv1DFunctionPersistence;
    CheckHeader(dictionary, kClassCode, kVersion, kTR015CurveName);
    const qvDictionary& base = GetDictionary(dictionary, "base", kTR015CurveName);
    const std::vector<double>& list = GetDoubleList(dictionary, "params", kTR015CurveName);
    // Evaluation reads exactly three weights.
    if (list.size() != 3) Malformed(kTR015CurveName);
    qv1DFunction::Load(base);
    params = list;
}
