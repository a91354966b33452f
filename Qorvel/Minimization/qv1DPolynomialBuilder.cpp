/*
 * Fits polynomials by solving one symmetric linear system that joins the least-squares normal
 * equations with one extra row and column per fixed point. Both Build overloads clamp the degree,
 * check the abscissae, then call Decompose once and Solve per channel. This split works because
 * the matrix depends only on the abscissae, the degree and the ridge weight, while the data values
 * enter through the right-hand side alone.
 */
#include "Minimization/qv1DPolynomialBuilder.h"

#include <algorithm>
#include <cmath>

#include "ForwardModels/qvSingularValueDecomposition.h"
#include "PointInversion/qvMatrix.h"
#include "Utilities/qvException.h"

namespace {
constexpr uint32_t kMinDegree = 1;
constexpr uint32_t kMaxDegree = 9;

// The decomposed constraint system shared by all channels of one fit.
struct System {
    uint32_t p = 0;  // coefficients
    uint32_t m = 0;  // fixed points
    // Kept after the decomposition because Solve needs it to project each channel's data onto the
    // coefficients.
    qvMatrix vandermondeT;  // p x n
    // Receives the assembled matrix and is overwritten by its left factor during the
    // decomposition.
    qvMatrix u;
    std::vector<double> w;
    qvMatrix v;
};

// Each fixed point uses up one coefficient. A cubic has p = 4, so four fixed points are accepted
// and a fifth throws.
void CheckFixedCount(uint32_t p, size_t fixedCount) {
    if (fixedCount > p) {
        throw qvInvalidOperationException(
            "More fixed points requested than allowed degrees of freedom", QV_HERE);
    }
}

// Samples and fixed points are pooled, since both pin down the curve. For a cubic (p = 4), samples
// at 0, 0.5 and 1 with a fixed point at 0.25 give four distinct values and pass; with a fixed
// point at 0 only three remain and it throws.
void CheckDistinct(uint32_t p, const std::vector<double>& x, const std::vector<double>& u) {
    std::vector<double> all;
    all.reserve(x.size() + u.size());
    all.insert(all.end(), x.begin(), x.end());
    all.insert(all.end(), u.begin(), u.end());
    // Only finite abscissae can be fitted; a NaN would also defeat the count.
    for (double value : all) {
        if (!std::isfinite(value)) {
            throw qvArgumentInvalidException("Polynomial abscissae must be finite", QV_HERE);
        }
    }
    std::sort(all.begin(), all.end());
    // std::unique drops only equal neighbours, so the values have to be sorted first. Equality is
    // exact.
    const size_t distinct =
        static_cast<size_t>(std::unique(all.begin(), all.end()) - all.begin());
    if (distinct < p) {
        throw qvInvalidOperationException("Too few data points for requested polynomial order",
                                          QV_HERE);
    }
}

// Builds the Lagrange system of the fit and decomposes it.
void Decompose(uint32_t degree, double lambda, const std::vector<double>& x,
               const std::vector<double>& u, System& s) {
    const uint32_t p = degree + 1;
    const uint32_t m = static_cast<uint32_t>(u.size());
    const uint32_t n = static_cast<uint32_t>(x.size());
    qvMatrix a(n, p, 0.0);
    for (uint32_t i = 0; i < n; ++i) {
        a(i, 0) = 1.0;
        for (uint32_t j = 1; j < p; ++j) a(i, j) = a(i, j - 1) * x[i];
    }
    qvMatrix at(p, n, 0.0);
    a.Transpose(at);
    qvMatrix normal(p, p, 0.0);
    at.Multiply(a, normal);
    // The ridge starts at index 1, so a large weight flattens the curve towards a constant level
    // instead of pulling that level to zero.
    for (uint32_t j = 1; j < p; ++j) normal(j, j) += lambda;

    const uint32_t size = p + m;
    qvMatrix k(size, size, 0.0);
    for (uint32_t i = 0; i < p; ++i)
        for (uint32_t j = 0; j < p; ++j) k(i, j) = normal(i, j);
    // Each fixed point adds its powers as a border row and the mirrored column, with zeros left in
    // the corner block. For degree 2 and a fixed point at 0.5 the row is 1, 0.5, 0.25, 0. The
    // unknowns after the p coefficients are the Lagrange multipliers.
    for (uint32_t f = 0; f < m; ++f) {
        k(0, p + f) = k(p + f, 0) = 1.0;
        double power = 1.0;
        for (uint32_t j = 0; j < degree; ++j) {
            power *= u[f];
            k(j + 1, p + f) = k(p + f, j + 1) = power;
        }
    }

    s.p = p;
    s.m = m;
    s.vandermondeT = at;
    s.w.assign(size, 0.0);
    s.v = qvMatrix(size, size, 0.0);
    s.u = k;
    if (!qvSingularValueDecomposition(s.u, size, size, s.w, s.v)) {
        // Arithmetic failures with no class of their own are raised by the
        // root class with the arithmetic code.
        throw qvException(30, "Singular value decomposition of the polynomial system failed",
                          QV_HERE);
    }
}

// Solves for one channel and wraps the coefficients in a polynomial.
qvCountedPointer<qvPolynomial> Solve(const System& s, const std::vector<double>& y,
                                     const std::vector<double>* fixedValues) {
    const uint32_t size = s.p + s.m;
    std::vector<double> rhs(s.p, 0.0);
    s.vandermondeT.Multiply(y, rhs);
    // The fixed values must follow the p projected entries, in the order of the border rows. A
    // null list occurs only without fixed points, when p entries already fill the system.
    if (fixedValues != nullptr) rhs.insert(rhs.end(), fixedValues->begin(), fixedValues->end());
    std::vector<double> solution;
    qvSVDBackSubstitution(s.u, s.w, s.v, size, size, rhs, solution);

    std::vector<qvPolynomial::Tuple> tuples(s.p);
    // Term j is the j-th power, matching the column order of the matrix.
    for (uint32_t j = 0; j < s.p; ++j) tuples[j] = qvPolynomial::Tuple{j};
    // The multipliers at the end of the solution are dropped.
    const std::vector<double> coefficients(solution.begin(), solution.begin() + s.p);
    qvCountedPointer<qvPolynomial> result(new qvPolynomial());
    result->SetTerms(tuples, coefficients);
    return result;
}
}  // namespace

qv1DPolynomialBuilder::qv1DPolynomialBuilder(uint32_t degreesOfFreedom)
    : m_uDegreesOfFreedom(std::clamp(degreesOfFreedom, kMinDegree, kMaxDegree)),
      m_dRegularization(0.0) {}

qv1DPolynomialBuilder::~qv1DPolynomialBuilder() {}

qvCountedPointer<qvPolynomial> qv1DPolynomialBuilder::Build(const std::vector<double>& x,
                                                            const std::vector<double>& y,
                                                            const std::vector<double>& u,
                                                            const std::vector<double>& w) const {
    // The field is public: keep a degree written there within the clamp.
    const uint32_t degree = std::clamp(m_uDegreesOfFreedom, kMinDegree, kMaxDegree);
    const uint32_t p = degree + 1;
    // The order of the checks decides which exception is seen: too many fixed points is reported
    // before unequal array lengths.
    CheckFixedCount(p, u.size());
    if (x.size() != y.size()) {
        throw qvArgumentInvalidException("X and Y data arrays must be the same size", QV_HERE);
    }
    if (u.size() != w.size()) {
        throw qvArgumentInvalidException("X and Y fixed point arrays must be the same size",
                                         QV_HERE);
    }
    CheckDistinct(p, x, u);
    System s;
    Decompose(degree, m_dRegularization, x, u, s);
    return Solve(s, y, &w);
}

std::vector<qvCountedPointer<qvPolynomial>> qv1DPolynomialBuilder::Build(
    const std::vector<double>& x, const std::vector<std::vector<double>>& y,
    const std::vector<double>& u, const std::vector<std::vector<double>>& fixedValues) const {
    const uint32_t degree = std::clamp(m_uDegreesOfFreedom, kMinDegree, kMaxDegree);
    const uint32_t p = degree + 1;
    CheckFixedCount(p, u.size());
    CheckDistinct(p, x, u);
    System s;
    Decompose(degree, m_dRegularization, x, u, s);

    std::vector<qvCountedPointer<qvPolynomial>> result;
    result.reserve(y.size());
    // A bad channel throws and discards the polynomials already built. Lists in fixedValues beyond
    // the last channel are not read, and with no channels the result is empty, though the
    // abscissae are still checked.
    for (size_t c = 0; c < y.size(); ++c) {
        if (x.size() != y[c].size()) {
            throw qvArgumentInvalidException("X and Y data arrays must be the same size", QV_HERE);
        }
        const std::vector<double>* fixed = c < fixedValues.size() ? &fixedValues[c] : nullptr;
        // Each channel needs one fixed value per fixed abscissa.
        if ((fixed != nullptr && fixed->size() != u.size()) || (fixed == nullptr && !u.empty())) {
            throw qvArgumentInvalidException("X and Y fixed point arrays must be the same size",
                                             QV_HERE);
        }
        result.push_back(Solve(s, y[c], fixed));
    }
    return result;
}
