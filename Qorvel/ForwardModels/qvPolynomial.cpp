/*
 * Holds a sum of monomials and evaluates it from tables of powers. SetExponents sizes one table
 * per variable to that variable's highest exponent, which lets Evaluate fill and index the tables
 * without allocating. There may be fewer coefficients than tuples; the tuples left over then add
 * nothing.
 */
#include "ForwardModels/qvPolynomial.h"

#include "Utilities/qvException.h"

qvPolynomial::qvPolynomial() {}

qvPolynomial::qvPolynomial(const qvPolynomial& other) {
    // Sizes the power tables afresh; their contents need no copying, since Evaluate refills them.
    SetExponents(other.exponents);
    if (!other.coefficients.empty()) coefficients = other.coefficients;
}

qvPolynomial& qvPolynomial::operator=(const qvPolynomial& other) {
    if (this == &other) return *this;
    SetExponents(other.exponents);
    if (!other.coefficients.empty()) coefficients = other.coefficients;
    return *this;
}

qvPolynomial::~qvPolynomial() {}

void qvPolynomial::SetExponents(const std::vector<Tuple>& tuples) {
    if (tuples.empty()) return;
    // Checked before anything changes: every tuple as long as the first, and
    // no exponent so large that its power table cannot be held.
    const size_t n = tuples.front().size();
    std::vector<uint32_t> newHighest(n, 0);
    for (const Tuple& t : tuples) {
        if (t.size() != n) {
            throw qvArgumentInvalidException("Polynomial exponent tuples must have equal length",
                                             QV_HERE);
        }
        for (size_t k = 0; k < n; ++k) {
            if (t[k] > kMaxExponent) {
                throw qvArgumentOutOfRangeException("Polynomial exponent too large", QV_HERE);
            }
            if (t[k] > newHighest[k]) newHighest[k] = t[k];
        }
    }
    // Evaluate pairs each coefficient with the tuple of the same index, so surplus coefficients
    // must go.
    if (coefficients.size() > tuples.size()) coefficients.resize(tuples.size());
    // The caller may pass this object's own list, as obtained from GetExponents.
    if (&tuples != &exponents) exponents = tuples;
    highest.swap(newHighest);
    powers.resize(n);
    // Exponents run from 0 to the highest. Tuples (2, 0) and (1, 3) need tables of 3 and 4
    // entries.
    for (size_t k = 0; k < n; ++k) powers[k].assign(size_t(highest[k]) + 1, 0.0);
}

void qvPolynomial::SetTerms(const std::vector<Tuple>& tuples,
                            const std::vector<double>& coefficients_) {
    // An empty tuple list keeps the present tuples, so the count is checked against those.
    const size_t tupleCount = tuples.empty() ? exponents.size() : tuples.size();
    if (coefficients_.size() > tupleCount) {
        throw qvArgumentInvalidException("More polynomial coefficients than exponent tuples",
                                         QV_HERE);
    }
    SetExponents(tuples);
    if (!coefficients_.empty()) coefficients = coefficients_;
}

double qvPolynomial::Evaluate(const std::vector<double>& values) {
    if (values.size() != highest.size() && !coefficients.empty()) {
        throw qvArgumentInvalidException("Incorrect number of polynomial variables", QV_HERE);
    }
    const size_t n = values.size() < highest.size() ? values.size() : highest.size();
    for (size_t k = 0; k < n; ++k) {
        std::vector<double>& table = powers[k];
        table[0] = 1.0;
        for (uint32_t e = 1; e <= highest[k]; ++e) table[e] = values[k] * table[e - 1];
    }
    if (coefficients.empty()) return 0.0;
    double sum = 0.0;
    for (size_t t = 0; t < coefficients.size(); ++t) {
        const Tuple& tuple = exponents[t];
        // For 2 x^2 y at (3, 5) the tables give 9 and 5, and the term is 9 * 5 * 2 = 90.
        double p = tuple.empty() ? 1.0 : powers[0][tuple[0]];
        for (size_t k = 1; k < tuple.size(); ++k) p = p * powers[k][tuple[k]];
        p = p * coefficients[t];
        sum = sum + p;
    }
    return sum;
}
