/*
 * Computes a weight for one coordinate, either the constant 1 or a smooth hump between two limits.
 * The constructor fixes the shape by storing one coefficient for the constant or four for a cubic,
 * and Evaluate picks its path from that count. The public full-weight flags can be set after
 * construction and override the limits of a hump.
 */
#include "ColorEditors/qvMathBellFunction.h"

#include <cmath>
#include <numbers>

qvMathBellFunction::qvMathBellFunction(const double& left, const double& right,
                                       const double& center, const bool& isBell,
                                       const double& amplitude, const bool& flatBelowCenter,
                                       const double& leftExponent, const double& rightExponent)
    : m_LeftLimit(left),
      m_RightLimit(right),
      m_Center(center),
      m_IsBell(isBell),
      m_Amplitude(amplitude),
      m_LeftExponent(leftExponent),
      m_RightExponent(rightExponent),
      m_FlatBelowCenter(flatBelowCenter) {
    // A constant skips the limit checks below, so it may carry reversed or equal limits.
    if (!isBell) {
        m_Coefficients = {1.0};
        return;
    }
    m_RightWidth = right - center;
    m_LeftWidth = center - left;
    m_Coefficients = {1.0, 0.0, -3.0, 2.0};
    if (left > right)
        throw qvArgumentOutOfRangeException("Left Limit larger than Right Limit", QV_HERE);
    if (center > right || left > center)
        throw qvArgumentOutOfRangeException("Internal Point outside Interval", QV_HERE);
    if (left == right) throw qvArgumentOutOfRangeException("Empty Interval", QV_HERE);
}

qvMathBellFunction::~qvMathBellFunction() {}

qvCountedPointer<qvMathBellFunction> qvMathBellFunction::Clone() const {
    return qvCountedPointer<qvMathBellFunction>(new qvMathBellFunction(*this));
}

double qvMathBellFunction::Evaluate(const double& value, int32_t mode) const {
    if (m_Coefficients.size() == 1) return m_Coefficients[0];
    const double L = m_LeftLimit, R = m_RightLimit, M = m_Center;
    double x = value;
    // An angle moves by one turn only if that lands it inside: with limits 5.5 and 7.0, 0.2
    // becomes about 6.48.
    if (mode == 2 && !(x >= L && x <= R)) {
        const double twoPi = 2.0 * std::numbers::pi;
        if (x - twoPi >= L && x - twoPi <= R)
            x -= twoPi;
        else if (x + twoPi >= L && x + twoPi <= R)
            x += twoPi;
    }
    // These tests precede the limit test, so the weight is 1, not the amplitude, even past a
    // limit.
    if (M >= x && m_FullBelowCenter) return 1.0;
    if (x >= M && m_FullAboveCenter) return 1.0;
    if (x < L || x > R) return 0.0;
    double t, exponent;
    if (x <= M) {
        // A centre on the limit gives zero width; t = 0 then yields the peak without a division.
        t = m_LeftWidth != 0.0 ? (M - x) / m_LeftWidth : 0.0;
        if (m_FlatBelowCenter) return m_Amplitude;
        exponent = m_LeftExponent;
    } else {
        t = m_RightWidth != 0.0 ? (x - M) / m_RightWidth : 0.0;
        exponent = m_RightExponent;
    }
    const std::vector<double>& c = m_Coefficients;
    // At t = 0.5 this gives 1 - 0.75 + 0.25 = 0.5, and at t = 1 it gives 0.
    const double p = ((c[3] * t + c[2]) * t + c[1]) * t + c[0];
    return std::pow(p, exponent) * m_Amplitude;
}
