// A bell-shaped weight over an interval of one colour coordinate: the
// amplitude at an inner point, falling smoothly (1 - 3t^2 + 2t^3, raised to a
// per-side exponent) to 0 at both limits. A function that is not a bell is the
// constant 1. Evaluation only reads the object.
#pragma once

#include <vector>

#include "System/qvCountedPointer.h"

// A plain function of one double, the base of the edits' weighting functions.
class qvMathUnaryFunction {
public:
    virtual ~qvMathUnaryFunction() = default;
};

class qvMathBellFunction : public qvMathUnaryFunction {
public:
    // Raises qvArgumentOutOfRangeException for a bell whose limits are
    // reversed ("Left Limit larger than Right Limit"), whose centre lies
    // outside them ("Internal Point outside Interval") or whose interval is
    // empty ("Empty Interval").
    qvMathBellFunction(const double& left, const double& right, const double& center,
                       const bool& isBell, const double& amplitude, const bool& flatBelowCenter,
                       const double& leftExponent, const double& rightExponent);
    qvMathBellFunction(const qvMathBellFunction& other) = default;
    qvMathBellFunction& operator=(const qvMathBellFunction& other) = default;

    virtual qvCountedPointer<qvMathBellFunction> Clone() const;
    ~qvMathBellFunction() override;

    // Mode 2 takes x as an angle in radians, tried also 2 pi lower and higher.
    double Evaluate(const double& x, int32_t mode) const;

    // Every value at or below (above) the centre weighs 1; set by the range weights.
    bool m_FullBelowCenter = false;
    bool m_FullAboveCenter = false;

    double GetLeftLimit() const { return m_LeftLimit; }
    double GetRightLimit() const { return m_RightLimit; }
    double GetCenter() const { return m_Center; }
    double GetAmplitude() const { return m_Amplitude; }
    bool IsBell() const { return m_IsBell; }
    void SetAmplitude(double amplitude) { m_Amplitude = amplitude; }

private:
    double m_LeftLimit;
    double m_RightLimit;
    double m_Center;
    bool m_IsBell;
    double m_Amplitude;
    double m_LeftExponent;
    double m_RightExponent;
    double m_RightWidth = 0.0;
    double m_LeftWidth = 0.0;
    bool m_FlatBelowCenter;
    std::vector<double> m_Coefficients;
};
