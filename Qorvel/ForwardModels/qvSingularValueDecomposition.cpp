#include "ForwardModels/qvSingularValueDecomposition.h"

#include <algorithm>
#include <cmath>

#include "Utilities/qvException.h"

namespace {
// Most passes one singular value may take; the last one that has not
// converged ends the decomposition.
constexpr int kMaxPasses = 1000;

// |a| sqrt(1 + (|b| / |a|)^2) with the larger magnitude as a.
double Distance(double a, double b) {
    const double absA = std::fabs(a);
    const double absB = std::fabs(b);
    if (absA > absB) {
        const double r = absB / absA;
        return absA * std::sqrt(1.0 + r * r);
    }
    if (absB == 0.0) return 0.0;
    const double r = absA / absB;
    return absB * std::sqrt(1.0 + r * r);
}

double WithSignOf(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

bool Negligible(double x, double anorm) { return std::fabs(x) + anorm == anorm; }
}  // namespace

bool qvSingularValueDecomposition(qvMatrix& a, uint32_t m, uint32_t n, std::vector<double>& w,
                                  qvMatrix& v) {
    if (n < 2) return false;
    if (a.GetRows() != m || a.GetColumns() != n || w.size() != n || v.GetRows() != n ||
        v.GetColumns() != n) {
        throw qvArgumentInvalidException("Incorrect matrix size, did not match", QV_HERE);
    }
    for (double value : a.GetValues()) {
        if (!std::isfinite(value)) return false;
    }

    const int M = static_cast<int>(m);
    const int N = static_cast<int>(n);
    // The elements of a and v through their storage: the matrix's element
    // call (of a class with a virtual destructor) costs more than the
    // arithmetic in a checked build. Same elements, same operations.
    double* const aValues = M > 0 ? &a(0, 0) : nullptr;
    double* const vValues = &v(0, 0);
    const auto A = [aValues, n](int r, int c) -> double& { return aValues[size_t(r) * n + size_t(c)]; };
    const auto V = [vValues, n](int r, int c) -> double& { return vValues[size_t(r) * n + size_t(c)]; };
    std::vector<double> rv1(n, 0.0);
    double g = 0.0, scale = 0.0, anorm = 0.0;
    double s = 0.0, f = 0.0, h = 0.0;
    int l = 0;

    // Householder reduction to upper bidiagonal form.
    for (int i = 0; i < N; ++i) {
        l = i + 1;
        rv1[i] = scale * g;
        g = s = scale = 0.0;
        if (i < M) {
            for (int k = i; k < M; ++k) scale += std::fabs(A(k, i));
            if (scale != 0.0) {
                for (int k = i; k < M; ++k) {
                    A(k, i) /= scale;
                    s += A(k, i) * A(k, i);
                }
                f = A(i, i);
                g = -WithSignOf(std::sqrt(s), f);
                h = f * g - s;
                A(i, i) = f - g;
                for (int j = l; j < N; ++j) {
                    s = 0.0;
                    for (int k = i; k < M; ++k) s += A(k, i) * A(k, j);
                    f = s / h;
                    for (int k = i; k < M; ++k) A(k, j) += f * A(k, i);
                }
                for (int k = i; k < M; ++k) A(k, i) *= scale;
            }
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        if (i < M && i != N - 1) {
            for (int k = l; k < N; ++k) scale += std::fabs(A(i, k));
            if (scale != 0.0) {
                for (int k = l; k < N; ++k) {
                    A(i, k) /= scale;
                    s += A(i, k) * A(i, k);
                }
                f = A(i, l);
                g = -WithSignOf(std::sqrt(s), f);
                h = f * g - s;
                A(i, l) = f - g;
                for (int k = l; k < N; ++k) rv1[k] = A(i, k) / h;
                for (int j = l; j < M; ++j) {
                    s = 0.0;
                    for (int k = l; k < N; ++k) s += A(j, k) * A(i, k);
                    for (int k = l; k < N; ++k) A(j, k) += s * rv1[k];
                }
                for (int k = l; k < N; ++k) A(i, k) *= scale;
            }
        }
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }

    // Right-hand transformations into V.
    for (int i = N - 1; i >= 0; --i) {
        if (i < N - 1) {
            if (g != 0.0) {
                for (int j = l; j < N; ++j) V(j, i) = (A(i, j) / A(i, l)) / g;
                for (int j = l; j < N; ++j) {
                    s = 0.0;
                    for (int k = l; k < N; ++k) s += A(i, k) * V(k, j);
                    for (int k = l; k < N; ++k) V(k, j) += s * V(k, i);
                }
            }
            for (int j = l; j < N; ++j) V(i, j) = V(j, i) = 0.0;
        }
        V(i, i) = 1.0;
        g = rv1[i];
        l = i;
    }

    // Left-hand transformations into A, which becomes U.
    for (int i = std::min(M, N) - 1; i >= 0; --i) {
        l = i + 1;
        g = w[i];
        for (int j = l; j < N; ++j) A(i, j) = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j < N; ++j) {
                s = 0.0;
                for (int k = l; k < M; ++k) s += A(k, i) * A(k, j);
                f = (s / A(i, i)) * g;
                for (int k = i; k < M; ++k) A(k, j) += f * A(k, i);
            }
            for (int j = i; j < M; ++j) A(j, i) *= g;
        } else {
            for (int j = i; j < M; ++j) A(j, i) = 0.0;
        }
        A(i, i) += 1.0;
    }

    // Diagonalisation of the bidiagonal form.
    for (int k = N - 1; k >= 0; --k) {
        for (int pass = 1; pass <= kMaxPasses; ++pass) {
            bool cancel = true;
            int nm = 0;
            for (l = k; l >= 0; --l) {
                nm = l - 1;
                // rv1[0] is always 0, so the search ends at l = 0 at the latest.
                if (l == 0 || Negligible(rv1[l], anorm)) {
                    cancel = false;
                    break;
                }
                if (Negligible(w[nm], anorm)) break;
            }
            if (cancel) {
                double c = 0.0;
                s = 1.0;
                for (int i = l; i <= k; ++i) {
                    f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (Negligible(f, anorm)) break;
                    g = w[i];
                    h = Distance(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 0; j < M; ++j) {
                        const double y = A(j, nm);
                        const double z = A(j, i);
                        A(j, nm) = y * c + z * s;
                        A(j, i) = z * c - y * s;
                    }
                }
            }
            double z = w[k];
            if (l == k) {
                if (z < 0.0) {
                    w[k] = -z;
                    for (int j = 0; j < N; ++j) V(j, k) = -V(j, k);
                }
                break;
            }
            if (pass == kMaxPasses) return false;
            double x = w[l];
            nm = k - 1;
            double y = w[nm];
            g = rv1[nm];
            h = rv1[k];
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = Distance(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + WithSignOf(g, f))) - h)) / x;
            double c = 1.0;
            s = 1.0;
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = Distance(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 0; jj < N; ++jj) {
                    x = V(jj, j);
                    z = V(jj, i);
                    V(jj, j) = x * c + z * s;
                    V(jj, i) = z * c - x * s;
                }
                z = Distance(f, h);
                w[j] = z;
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 0; jj < M; ++jj) {
                    y = A(jj, j);
                    z = A(jj, i);
                    A(jj, j) = y * c + z * s;
                    A(jj, i) = z * c - y * s;
                }
            }
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
    }

    // A degenerate rotation (a zero divisor in a sweep) shows as non-finite
    // results: report it as a failed decomposition.
    for (double value : w)
        if (!std::isfinite(value)) return false;
    for (double value : v.GetValues())
        if (!std::isfinite(value)) return false;
    for (double value : a.GetValues())
        if (!std::isfinite(value)) return false;
    return true;
}

void qvSVDBackSubstitution(const qvMatrix& u, const std::vector<double>& w, const qvMatrix& v,
                           uint32_t m, uint32_t n, const std::vector<double>& b,
                           std::vector<double>& x) {
    if (n == 0) return;
    if (u.GetRows() != m || u.GetColumns() != n || w.size() != n || v.GetRows() != n ||
        v.GetColumns() != n || b.size() != m) {
        throw qvArgumentInvalidException("Incorrect matrix size, did not match", QV_HERE);
    }
    std::vector<double> t(n, 0.0);
    for (uint32_t j = 0; j < n; ++j) {
        if (w[j] == 0.0) continue;
        double s = 0.0;
        for (uint32_t i = 0; i < m; ++i) s += u(i, j) * b[i];
        t[j] = s / w[j];
    }
    x.resize(n);
    for (uint32_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (uint32_t k = 0; k < n; ++k) s += v(j, k) * t[k];
        x[j] = s;
    }
}

void CholeskyFactor(const qvMatrix& a, qvMatrix& l) {
    const uint32_t n = a.GetRows();
    if (a.GetColumns() != n) {
        throw qvArgumentInvalidException("Incorrect matrix size, did not match", QV_HERE);
    }
    qvMatrix factor(n, n, 0.0);
    uint32_t done = n;
    if (n > 0) {
        double d0 = a(0, 0);
        for (uint32_t i = 1; i < n; ++i) {
            const double d = a(i, i);
            if (d > 0.0) d0 = std::min(d0, d);
        }
        const double tol = d0 * 1e-9;
        for (uint32_t j = 0; j < n && done == n; ++j) {
            const double* fj = &factor(j, 0);
            for (uint32_t i = j; i < n; ++i) {
                double value = a(j, i);
                const double* fi = &factor(i, 0);
                for (uint32_t k = j; k-- > 0;) value -= fj[k] * fi[k];
                if (i == j) {
                    // A NaN pivot fails as well.
                    if (!(value > tol)) {
                        done = j;
                        break;
                    }
                    factor(j, j) = std::sqrt(value);
                } else {
                    factor(i, j) = value / factor(j, j);
                }
            }
        }
    }
    if (done == n) {
        l = factor;
    } else {
        factor.GetSubMatrix(l, 0, 0, n, done);
    }
}

void LowerTransposeProduct(const qvMatrix& m, qvMatrix& p) {
    const uint32_t rows = m.GetRows();
    const uint32_t q = m.GetColumns();
    qvMatrix result(q, q, 0.0);
    const double* mv = m.GetValues().data();
    for (uint32_t i = 0; i < q; ++i) {
        for (uint32_t k = 0; k < q; ++k) {
            double sum = 0.0;
            for (uint32_t r = std::max(i, k); r < rows; ++r) sum += mv[size_t(r) * q + k] * mv[size_t(r) * q + i];
            result(i, k) = sum;
        }
    }
    p = result;
}

bool qvRidgeLeastSquares(const qvMatrix& x, double lambda,
                         const std::vector<std::vector<double>>& targets,
                         std::vector<std::vector<double>>& coefficients, bool& illConditioned) {
    const uint32_t rows = x.GetRows();
    const uint32_t n = x.GetColumns();
    for (const std::vector<double>& y : targets) {
        if (y.size() != rows) {
            throw qvArgumentInvalidException("Incorrect matrix size, did not match", QV_HERE);
        }
    }
    // A = X-transpose X, accumulated row by row of X: every element sums
    // x(r, i) x(r, j) over the rows in increasing order, as the product of
    // the transpose with X does, without forming the transpose.
    qvMatrix a(n, n, 0.0);
    const std::vector<double>& xv = x.GetValues();
    // A's rows through a pointer: the matrix's element call (of a class with
    // a virtual destructor) costs more than the product in a checked build.
    double* av = n > 0 ? &a(0, 0) : nullptr;
    for (uint32_t r = 0; r < rows; ++r) {
        const double* row = xv.data() + size_t(r) * n;
        for (uint32_t i = 0; i < n; ++i) {
            const double xi = row[i];
            double* ai = av + size_t(i) * n;
            for (uint32_t j = i; j < n; ++j) ai[j] += xi * row[j];
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < i; ++j) a(i, j) = a(j, i);
    }
    for (uint32_t i = 1; i < n; ++i) a(i, i) += lambda;

    qvMatrix l;
    CholeskyFactor(a, l);
    const uint32_t j = l.GetColumns();
    if (j < n) illConditioned = true;

    qvMatrix u;
    LowerTransposeProduct(l, u);
    std::vector<double> w(j, 0.0);
    qvMatrix v(j, j, 0.0);
    if (!qvSingularValueDecomposition(u, j, j, w, v)) {
        illConditioned = true;
        return false;
    }

    std::vector<std::vector<double>> result;
    result.reserve(targets.size());
    std::vector<double> b(n, 0.0);
    std::vector<double> z(j, 0.0);
    std::vector<double> x1;
    std::vector<double> x2;
    for (const std::vector<double>& y : targets) {
        // b = X-transpose y, summed over the rows in increasing order.
        std::fill(b.begin(), b.end(), 0.0);
        double* bv = b.data();
        const double* yv = y.data();
        for (uint32_t r = 0; r < rows; ++r) {
            const double* row = xv.data() + size_t(r) * n;
            for (uint32_t i = 0; i < n; ++i) bv[i] += row[i] * yv[r];
        }
        for (uint32_t k = 0; k < j; ++k) {
            double s = 0.0;
            for (uint32_t r = k; r < n; ++r) s += l(r, k) * b[r];
            z[k] = s;
        }
        qvSVDBackSubstitution(u, w, v, j, j, z, x1);
        qvSVDBackSubstitution(u, w, v, j, j, x1, x2);
        std::vector<double> c(n, 0.0);
        for (uint32_t r = 0; r < n; ++r) {
            double s = 0.0;
            const uint32_t last = std::min(r, j - 1);
            for (uint32_t k = 0; k <= last; ++k) s += l(r, k) * x2[k];
            c[r] = s;
        }
        result.push_back(c);
    }
    coefficients.swap(result);
    return true;
}
