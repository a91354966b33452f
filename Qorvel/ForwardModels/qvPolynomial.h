// A polynomial in several real variables: a list of monomials, each an
// exponent tuple (one exponent per variable) with a coefficient. Evaluation
// fills per-variable power tables held in the object, so one polynomial is
// evaluated by one thread at a time; copies are independent.
#pragma once

#include <cstdint>
#include <vector>

class qvPolynomial {
public:
    typedef std::vector<uint32_t> Tuple;

    // Highest exponent a tuple may give a variable.
    static constexpr uint32_t kMaxExponent = 1u << 16;

    qvPolynomial();
    // Copies the tuples and then the coefficients.
    qvPolynomial(const qvPolynomial& other);
    qvPolynomial& operator=(const qvPolynomial& other);
    virtual ~qvPolynomial();

    // Replaces the exponent tuples; an empty list changes nothing. All tuples
    // must have the length of the first.
    void SetExponents(const std::vector<Tuple>& tuples);
    // SetExponents, then the coefficients; an empty coefficient list keeps the
    // coefficients held before. There must be no more coefficients than tuples.
    void SetTerms(const std::vector<Tuple>& tuples, const std::vector<double>& coefficients);

    // The value at the point, one value per variable. Allocates nothing.
    double Evaluate(const std::vector<double>& values);

    const std::vector<Tuple>& GetExponents() const { return exponents; }
    const std::vector<double>& GetCoefficients() const { return coefficients; }
    // Number of variables: the length of the first tuple, 0 without tuples.
    uint32_t GetVariableCount() const { return static_cast<uint32_t>(highest.size()); }

private:
    std::vector<Tuple> exponents;
    std::vector<double> coefficients;
    std::vector<std::vector<double>> powers;
    std::vector<uint32_t> highest;
};
