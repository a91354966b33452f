/*
 * Makes the inverse of a curve by its dynamic type: gamma becomes 1 / gamma, a parametric curve
 * gets new parameters, and a knot table has its x and y exchanged. For the exchanged x knots to
 * rise, InvertTable first asks IsStrictlyMonotonic and HasRepeatedEndExtremum what shape the table
 * has, and calls ConstrainSlope for one that rises overall but has level or dipping parts. The
 * source curve is not changed.
 */
#include "ColorEditors/qvInvertCurve.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DParametricCurve.h"

namespace {
// The flat-table threshold, the slope of a table under two knots, the step of
// the fallback knots and the slope fraction kept by ConstrainSlope.
constexpr double kSmall = 0.002;

// Tries four cases in order: strictly monotonic, repeated end extremes, flat or falling, and
// rising with level or dipping parts. HasRepeatedEndExtremum raises for a table whose extremes are
// not at its ends, so no case has to handle one.
qvCountedPointer<qv1DFunction> InvertTable(const qv1DLinearInterpolator& table) {
    bool mono = false, ends = false;
    IsStrictlyMonotonic(table, mono);
    HasRepeatedEndExtremum(table, ends);
    const std::vector<double>& X = table.GetXArray();
    const std::vector<double>& Y = table.GetYArray();
    const size_t n = std::min(X.size(), Y.size());
    double slope = kSmall;
    bool flat = false;
    if (X.size() >= 2) {
        const double delta = Y[n - 1] - Y[0];
        slope = delta / (X[n - 1] - X[0]);
        flat = std::fabs(delta) < kSmall;
    }
    qv1DLinearInterpolator* inverse = new qv1DLinearInterpolator();
    qvCountedPointer<qv1DFunction> result(inverse);
    if (n == 0) return result;
    std::vector<double> newX, newY;
    if (mono) {
        newX = Y;
        newY = X;
        // A falling table would give falling x knots, so both arrays are reversed: y 1, 0.4, 0
        // over x 0, 0.5, 1 becomes x 0, 0.4, 1 with y 1, 0.5, 0.
        if (Y[n - 1] <= Y[0]) {
            std::reverse(newX.begin(), newX.end());
            std::reverse(newY.begin(), newY.end());
        }
    } else if (ends) {
        // f stops at the last knot of the leading level run and l at the first of the trailing
        // one. For y 0, 0, 0.5, 1, 1 over x 0, 0.25, 0.5, 0.75, 1 they are 1 and 3, giving x 0,
        // 0.5, 1 and y 0.25, 0.5, 0.75.
        size_t f = 0;
        while (f + 1 < n && Y[f + 1] == Y[f]) ++f;
        size_t l = n - 1;
        while (l >= 1 && Y[l - 1] == Y[l]) --l;
        if (Y[l] > Y[f]) {
            for (size_t i = f; i <= l; ++i) {
                newX.push_back(Y[i]);
                newY.push_back(X[i]);
            }
        } else {
            for (size_t i = l + 1; i-- > f;) {
                newX.push_back(Y[i]);
                newY.push_back(X[i]);
            }
        }
    } else if (flat || slope <= 0.0) {
        // A constant table also ends here. The y values cannot serve as rising x knots, so evenly
        // spaced ones replace them: three knots get 0, 0.002 and 0.004.
        for (size_t i = 0; i < n; ++i) newX.push_back(double(i) * kSmall);
        newY = X;
    } else {
        std::vector<double> x(X), y(Y);
        // Works on a copy, since y is changed in place. The least slope keeps level knots from
        // sharing one x in the inverse.
        ConstrainSlope(kSmall, x, y);
        newX = y;
        newY = X;
    }
    inverse->SetKnots(newX, newY);
    return result;
}

// Callers pass the whole condition, including an a below 0, so this exception also reports falling
// curves.
void RequireNonZero(bool bad) {
    if (bad) throw qvDivideByZeroException("Invalid parameter specified", QV_HERE);
}

qvCountedPointer<qv1DFunction> InvertParametric(const qv1DParametricCurve& curve) {
    const uint16_t type = curve.GetCurveID();
    const std::vector<double>& p = curve.GetParameters();
    if (type > 4) throw qvNotSupportedException("Unsupported parametric curve type", QV_HERE);
    // p is indexed only after its length fits the type, which the line above limits to 0 to 4.
    if (p.size() != qv1DParametricCurve::ParameterCount(type))
        throw qvArgumentInvalidException("Incorrect number of parameters specified", QV_HERE);
    const double g = p[0];
    std::vector<double> q;
    uint16_t resultType = 4;
    switch (type) {
        case 0:
            RequireNonZero(g == 0.0);
            resultType = 0;
            q = {1.0 / g};
            break;
        case 1: {
            // A falling curve (a below 0) has no inverse of this form.
            const double a = p[1], b = p[2];
            RequireNonZero(a <= 0.0 || g == 0.0);
            // Y = (a X + b)^g solves to X = (Y / a^g)^(1/g) - b / a. The last term needs an added
            // constant, which type 1 lacks, so the result is of type 4.
            q = {1.0 / g, 1.0 / std::pow(a, g), 0.0, 0.0, 0.0, -b / a, 0.0};
            break;
        }
        case 2: {
            const double a = p[1], b = p[2], c = p[3];
            RequireNonZero(a <= 0.0 || g == 0.0);
            const double ag = 1.0 / std::pow(a, g);
            resultType = 2;
            // The constant c moves inside the power and -b / a takes its place. With g 2, a 2, b 0
            // and c 1, 0.5 maps to 2, and q = {0.5, 0.25, -0.25, 0} maps 2 back to 0.5.
            q = {1.0 / g, ag, -c * ag, -b / a};
            break;
        }
        case 3: {
            const double a = p[1], b = p[2], c = p[3], d = p[4];
            RequireNonZero(a <= 0.0 || g == 0.0 || c == 0.0);
            // The linear part below d inverts to Y / c, and the border moves to its image, c * d.
            // A c of 0 would make that part level, with no inverse.
            q = {1.0 / g, 1.0 / std::pow(a, g), 0.0, 1.0 / c, c * d, -b / a, 0.0};
            break;
        }
        default: {
            const double a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
            RequireNonZero(a <= 0.0 || g == 0.0 || c == 0.0);
            const double ag = 1.0 / std::pow(a, g);
            // With g 2, a 2, b 1, c 4, d 0.5, e 1 and f 3, the border moves to 4 * 0.5 + 3 = 5,
            // where both parts of the inverse give 0.5.
            q = {1.0 / g, ag, -e * ag, 1.0 / c, c * d + f, -b / a, -f / c};
            break;
        }
    }
    return qvCountedPointer<qv1DFunction>(new qv1DParametricCurve(resultType, q));
}
}  // namespace

qvCountedPointer<qv1DFunction> InvertCurve(const qv1DFunction& curve) {
    // An object of a derived class does not match its base here, so each static_cast below is to
    // the object's exact class.
    const std::type_info& type = typeid(curve);
    if (type == typeid(qv1DGammaCurve)) {
        const double gamma = static_cast<const qv1DGammaCurve&>(curve).GetGamma();
        if (gamma == 0.0) throw qvDivideByZeroException("Invalid parameter specified", QV_HERE);
        return qvCountedPointer<qv1DFunction>(new qv1DGammaCurve(1.0 / gamma));
    }
    if (type == typeid(qv1DLinearInterpolator))
        return InvertTable(static_cast<const qv1DLinearInterpolator&>(curve));
    if (type == typeid(qv1DParametricCurve))
        return InvertParametric(static_cast<const qv1DParametricCurve&>(curve));
    throw qvNotImplementedException("Curve type not implemented", QV_HERE);
}

void IsStrictlyMonotonic(const qv1DLinearInterpolator& table, bool& result) {
    const std::vector<double>& Y = table.GetYArray();
    const size_t n = Y.size();
    if (n <= 1) {
        result = true;
        return;
    }
    // Equal end values count as falling; a falling run cannot return to its start, so such a table
    // gives false.
    const bool rising = Y[n - 1] > Y[0];
    for (size_t i = 1; i < n; ++i) {
        if (rising ? !(Y[i] > Y[i - 1]) : !(Y[i - 1] > Y[i])) {
            result = false;
            return;
        }
    }
    result = true;
}

void HasRepeatedEndExtremum(const qv1DLinearInterpolator& table, bool& result) {
    const std::vector<double>& Y = table.GetYArray();
    if (Y.empty()) {
        result = false;
        return;
    }
    const auto [lo, hi] = std::minmax_element(Y.begin(), Y.end());
    const double m = *lo, M = *hi;
    const bool atEnds = (Y.front() == m && Y.back() == M) || (Y.front() == M && Y.back() == m);
    if (!atEnds) throw qvInvalidOperationException("Max/Min not at interval ends", QV_HERE);
    const auto countOf = [&](double v) { return std::count(Y.begin(), Y.end(), v); };
    // Values are compared exactly. 0, 0, 1 gives true, while a constant table gives false because
    // its smallest and largest values are the same.
    result = M != m && (countOf(m) > 1 || countOf(M) > 1);
}

// Two passes each make a list that rises by at least m per unit of x, so their mean does too. With
// fraction 0.002, x 0 to 4 and y 0, 2, 2, 3, 4, m is 0.002 and the two knots at 2 become 1.999 and
// 2.001.
void ConstrainSlope(const double& fraction, const std::vector<double>& x, std::vector<double>& y) {
    const size_t n = y.size();
    if (n < 2 || x.size() != n)
        throw qvArgumentInvalidException("ConstrainSlope: At least two knot points required",
                                         QV_HERE);
    const double s = (y[n - 1] - y[0]) / (x[n - 1] - x[0]);
    if (!(s > 0.0))
        throw qvArgumentInvalidException(
            "ConstrainSlope: Negatively sloped curve where slope must be positive", QV_HERE);
    if (n == 2) return;
    const double m = s * fraction;
    const double first = y[0], last = y[n - 1];
    std::vector<double> lo(y), hi(y);
    for (size_t c = 0; c + 2 < n; ++c) {
        const double lower = lo[c] + m * (x[c + 1] - x[c]);
        // Leaves enough height for the remaining knots to reach last at the least slope.
        const double upper = last - m * (x[n - 1] - x[c + 1]);
        lo[c + 1] = lo[c + 1] < lower ? lower : std::min(upper, lo[c + 1]);
    }
    // Runs downwards because upper depends on the hi[k + 1] just settled. Stopping at 1 leaves the
    // end knots as they were.
    for (size_t k = n - 2; k >= 1; --k) {
        const double lower = first + m * (x[k] - x[0]);
        const double upper = hi[k + 1] - m * (x[k + 1] - x[k]);
        hi[k] = hi[k] < lower ? lower : std::min(upper, hi[k]);
        y[k] = (lo[k] + hi[k]) * 0.5;
    }
}
