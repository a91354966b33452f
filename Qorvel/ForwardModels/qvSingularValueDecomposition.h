// Dense linear algebra of the least-squares fits: the singular value
// decomposition (Golub-Reinsch) with its back substitution, a Cholesky
// factorisation that stops at a failing pivot, the product of a lower
// trapezoidal matrix's transpose with itself, and the ridge-regularised
// least-squares solve built on them.
#pragma once

#include <cstdint>
#include <vector>

#include "PointInversion/qvMatrix.h"

// Decomposes the m x n matrix a in place: a becomes U (m x n), w the n
// singular values (non-negative, unsorted), v the n x n matrix V, so that the
// input is U diag(w) V-transpose. w must hold n values and v be n x n. False
// when n < 2 (nothing changed), when the input is not finite, or when a
// singular value does not converge (a, w and v then hold partial results).
// Wrongly sized arguments raise qvArgumentInvalidException.
bool qvSingularValueDecomposition(qvMatrix& a, uint32_t m, uint32_t n, std::vector<double>& w,
                                  qvMatrix& v);

// Solves A x = b in the least-squares sense from a decomposition; singular
// values that are exactly 0 are skipped. b holds m values; x receives n.
void qvSVDBackSubstitution(const qvMatrix& u, const std::vector<double>& w, const qvMatrix& v,
                           uint32_t m, uint32_t n, const std::vector<double>& b,
                           std::vector<double>& x);

// Lower-triangular factor of the symmetric matrix a (only its upper triangle
// is read); cut to the columns before the first pivot at or below
// 1e-9 times the smallest positive diagonal element.
void CholeskyFactor(const qvMatrix& a, qvMatrix& l);

// p becomes the q x q matrix of sums over rows r >= max(i, k) of
// m(r, i) m(r, k): M-transpose M for a lower-trapezoidal M.
void LowerTransposeProduct(const qvMatrix& m, qvMatrix& p);

// Ridge-regularised least squares: for each target y (one value per row of
// x), the coefficients c of (X'X + lambda I') c = X'y, where I' leaves the
// first diagonal element out. illConditioned is set when the Cholesky factor
// stops short or the decomposition fails; false (coefficients unchanged)
// when the decomposition fails.
bool qvRidgeLeastSquares(const qvMatrix& x, double lambda,
                         const std::vector<std::vector<double>>& targets,
                         std::vector<std::vector<double>>& coefficients, bool& illConditioned);
