/*
 * Evaluates a power curve that, for types 1 to 4, has a separate branch below a threshold, and
 * limits the result to 0 to 1. SetParameters checks the type and the parameter count, derives the
 * threshold and stores the parameters. Evaluate then picks its formula from these three fields.
 * Save and Load carry the same fields through a dictionary, the threshold included.
 */
#include "Interpolation/qv1DParametricCurve.h"

#include <cmath>

#include "Interpolation/qv1DFunctionPersistence.h"

namespace {
constexpr const char* kParametricCurveName = "qv1DParametricCurve";
}

size_t qv1DParametricCurve::ParameterCount(uint16_t type) {
    // Indexed by type. The 0 for an unknown type equals the size of an empty list, so
    // SetParameters, Evaluate and Load also test the type itself.
    static constexpr size_t kCounts[5] = {1, 3, 4, 5, 7};
    return type < 5 ? kCounts[type] : 0;
}

qv1DParametricCurve::qv1DParametricCurve(const uint16_t& type,
                                         const std::vector<double>& parameters)
    : curveID(kUnsetType), threshold(0.0) {
    SetParameters(type, parameters);
}

// Starts as type 0 with exponent 1, the identity within 0 to 1, so the fields agree with each
// other before Load replaces them.
qv1DParametricCurve::qv1DParametricCurve(const qvDictionary& dictionary)
    : curveID(0), vdParameters(1, 1.0), threshold(0.0) {
    qv1DParametricCurve::Load(dictionary);
}

qv1DParametricCurve::~qv1DParametricCurve() {}

void qv1DParametricCurve::SetParameters(const uint16_t& type,
                                        const std::vector<double>& parameters) {
    curveID = type;
    if (type > 4) {
        curveID = kUnsetType;
        throw qvNotSupportedException("Unsupported parametric curve type", QV_HERE);
    }
    if (parameters.size() != ParameterCount(type))
        throw qvArgumentInvalidException("Incorrect number of parameters specified", QV_HERE);
    if (type == 1 || type == 2) {
        if (parameters[1] == 0.0)
            throw qvDivideByZeroException("Invalid parameter specified", QV_HERE);
        // The power branch starts where a * x + b is 0: a = 2 and b = -1 give 0.5. Types 3 and 4
        // bring the threshold as parameter d, and for type 0 Evaluate does not read it.
        threshold = -parameters[2] / parameters[1];
    } else if (type == 3 || type == 4) {
        threshold = parameters[4];
    }
    vdParameters = parameters;
}

double qv1DParametricCurve::Evaluate(const double& x) const {
    if (curveID > 4)
        throw qvNotSupportedException("Unsupported parametric curve type", QV_HERE);
    // After a rejected SetParameters the type may be one the stored parameters
    // do not serve.
    if (vdParameters.size() < ParameterCount(curveID))
        throw qvArgumentInvalidException("Incorrect number of parameters specified", QV_HERE);
    const double* p = vdParameters.data();
    const double g = p[0];
    double value;
    if (curveID == 0) {
        value = std::pow(x, g);
    } else if (x >= threshold) {
        // Type 3 with g = 2, a = 1, b = 0, c = 0.5 and d = 0.5 gives 0.8 * 0.8 = 0.64 at x = 0.8,
        // and 0.5 * 0.25 = 0.125 on the linear branch at x = 0.25.
        value = std::pow(p[1] * x + p[2], g);
        if (curveID == 2) value += p[3];
        if (curveID == 4) value += p[5];
    } else {
        switch (curveID) {
            case 1: value = 0.0; break;
            case 2: value = p[3]; break;
            case 3: value = p[3] * x; break;
            default: value = p[3] * x + p[6]; break;
        }
    }
    // A NaN, as std::pow gives for a negative base with a fractional exponent, fails both
    // comparisons and is returned as it is.
    if (value < 0.0) return 0.0;
    if (value > 1.0) return 1.0;
    return value;
}

void qv1DParametricCurve::Save(qvDictionary& dictionary) const {
    using namespace qv1DFunctionPersistence;
    qvDictionary base;
    qv1DFunction::Save(base);
    AddHeader(dictionary, kClassCode, kVersion);
    Check(dictionary.AddDictionary("base", base));
    Check(dictionary.AddDoubleList("vdParameters", vdParameters, true));
    Check(dictionary.AddUInt16("curveID", curveID));
    Check(dictionary.AddDouble("threshold", threshold, true));
}

void qv1DParametricCurve::Load(const qvDictionary& dictionary) {
    using namespace qv1DFunctionPersistence;
    CheckHeader(dictionary, kClassCode, kVersion, kParametricCurveName);
    const qvDictionary& base = GetDictionary(dictionary, "base", kParametricCurveName);
    const std::vector<double>& list = GetDoubleList(dictionary, "vdParameters", kParametricCurveName);
    const uint16_t type = GetUInt16(dictionary, "curveID", kParametricCurveName);
    const double restoredThreshold = GetDouble(dictionary, "threshold", kParametricCurveName);
    // A known type must come with its parameters; an unknown one is kept and
    // refused when evaluated.
    if (type <= 4 && list.size() != ParameterCount(type)) Malformed(kParametricCurveName);
    // This class's fields change after the reads and the count check, so a dictionary refused
    // there leaves them as they were. The threshold is taken as stored, not derived again from the
    // parameters.
    qv1DFunction::Load(base);
    curveID = type;
    threshold = restoredThreshold;
    vdParameters = list;
}
