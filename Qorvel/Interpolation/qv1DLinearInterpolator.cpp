/*
 * Evaluates one segment as the straight line between its two knots and leaves the knots to
 * qv1DInterpolator, so copying, saving and loading pass through to that base.
 */
#include "Interpolation/qv1DLinearInterpolator.h"

#include "Interpolation/qv1DFunctionPersistence.h"

namespace {
constexpr const char* kLinearInterpolatorName = "qv1DLinearInterpolator";
}

qv1DLinearInterpolator::qv1DLinearInterpolator() {}

qv1DLinearInterpolator::qv1DLinearInterpolator(const qv1DLinearInterpolator& other)
    : qv1DInterpolator(other) {}

qv1DLinearInterpolator::qv1DLinearInterpolator(const qvDictionary& dictionary) {
    qv1DLinearInterpolator::Load(dictionary);
}

qv1DLinearInterpolator& qv1DLinearInterpolator::operator=(const qv1DLinearInterpolator& other) {
    qv1DInterpolator::operator=(other);
    return *this;
}

qv1DLinearInterpolator::~qv1DLinearInterpolator() {}

double qv1DLinearInterpolator::EvaluateSegment(const uint32_t& i0, const uint32_t& i1,
                                               const double& t) const {
    double h, u;
    // u weighs the knot at i1: with y values 2 and 6 and u = 0.25 the result is 2 + 0.25 * 4 = 3.
    // When SegmentFraction returns false, u is not used and the value at i1 stands for the
    // segment.
    if (!SegmentFraction(i0, i1, t, h, u)) return yArray[i1];
    return yArray[i0] + u * (yArray[i1] - yArray[i0]);
}

void qv1DLinearInterpolator::Save(qvDictionary& dictionary) const {
    using namespace qv1DFunctionPersistence;
    qvDictionary base;
    // The base state goes into a nested dictionary of its own, which keeps its entries apart from
    // the header written here.
    qv1DInterpolator::Save(base);
    AddHeader(dictionary, kClassCode, kVersion);
    Check(dictionary.AddDictionary("base", base));
}

void qv1DLinearInterpolator::Load(const qvDictionary& dictionary) {
    using namespace qv1DFunctionPersistence;
    CheckHeader(dictionary, kClassCode, kVersion, kLinearInterpolatorName);
    const qvDictionary& base = GetDictionary(dictionary, "base", kLinearInterpolatorName);
    qv1DInterpolator::Load(base);
}
