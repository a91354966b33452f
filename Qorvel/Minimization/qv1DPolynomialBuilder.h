// Least-squares fit of a one-variable polynomial of chosen degree to sampled
// data, passing exactly through given fixed points (Lagrange conditions,
// solved by singular value decomposition). Fits one data channel, or several
// that share their abscissae, in one go.
#pragma once

#include <cstdint>
#include <vector>

#include "ForwardModels/qvPolynomial.h"
#include "System/qvCountedPointer.h"

class qv1DPolynomialBuilder {
public:
    // The degree, clamped to 1..9.
    explicit qv1DPolynomialBuilder(uint32_t degreesOfFreedom);
    qv1DPolynomialBuilder(const qv1DPolynomialBuilder& other) = default;
    qv1DPolynomialBuilder& operator=(const qv1DPolynomialBuilder& other) = default;
    virtual ~qv1DPolynomialBuilder();

    // The polynomial of degree m_uDegreesOfFreedom nearest to (x, y) in least
    // squares that passes through every fixed point (u, w).
    qvCountedPointer<qvPolynomial> Build(const std::vector<double>& x,
                                         const std::vector<double>& y,
                                         const std::vector<double>& u,
                                         const std::vector<double>& w) const;
    // One polynomial per channel of y; fixedValues holds one list per channel
    // (each as long as u) or is empty when u is.
    std::vector<qvCountedPointer<qvPolynomial>> Build(
        const std::vector<double>& x, const std::vector<std::vector<double>>& y,
        const std::vector<double>& u, const std::vector<std::vector<double>>& fixedValues) const;

    // The degree, 1 to 9.
    uint32_t m_uDegreesOfFreedom;
    // Ridge weight added to the normal equations for every coefficient but the
    // constant one; 0 after construction, set directly by callers.
    double m_dRegularization;
};
