// Forward model of multivariate polynomials: three Lab polynomials (L*, a*,
// b*) in all device channels, optionally behind one device-value polynomial
// per channel that corrects the device values first. Without device-value
// polynomials a chroma expansion tied to the fourth channel divides a* and b*
// by 1 + 0.1 e x[3]. Evaluation writes the polynomials' power tables: one
// model is evaluated by one thread at a time; each worker gets a Clone.
#pragma once

#include <cstdint>
#include <vector>

#include "ForwardModels/qvForwardModel.h"
#include "ForwardModels/qvPolynomial.h"

class qvDictionary;

class qvPolynomialForwardModel : public qvForwardModel {
public:
    // "fmpl"
    static constexpr uint32_t kClassCode = 0x666D706Cu;
    static constexpr uint32_t kVersion = 1;

    // No polynomials, expansion factor 0, Lab connection space.
    explicit qvPolynomialForwardModel(const qvDeviceSpace& device);
    // Restores a saved model; a malformed dictionary raises qvFileFormatException.
    explicit qvPolynomialForwardModel(const qvDictionary& dictionary);
    qvPolynomialForwardModel(const qvPolynomialForwardModel& other);
    ~qvPolynomialForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    // Always true for a coordinate of the model's channel count; false (Lab 0)
    // for any other. Allocates nothing.
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    void SetDCsPolynomials(const std::vector<qvPolynomial>& polynomials);
    void SetLabPolynomials(const std::vector<qvPolynomial>& polynomials);
    const std::vector<qvPolynomial>& GetDCsPolynomials() const { return m_DCsPolynomials; }
    const std::vector<qvPolynomial>& GetLabPolynomials() const { return m_LabPolynomials; }
    // The media white: the all-0 or the all-1 prediction, whichever is lighter
    // (Y), the all-1 one on a tie.
    void SetMediaWhiteFromModel();

    // Chroma expansion tied to the fourth channel; 0 means none.
    double m_ExpansionFactor;

private:
    // Polynomials that share one tuple list, evaluated together: each
    // monomial is formed once and multiplied by every polynomial's
    // coefficient, in the order of the single polynomial's evaluation, so the
    // results are the same to the last bit. A monomial is its powers
    // multiplied left to right, where powers 0 multiply by exactly 1: so it
    // is the monomial without its last variable (a term, or an extra one)
    // times that variable's power, one multiplication each.
    struct SharedTerms {
        bool valid = false;
        uint32_t variables = 0;
        uint32_t terms = 0;
        std::vector<uint32_t> highest;
        std::vector<uint32_t> offsets;    // of each variable's powers
        std::vector<double> coefficients; // polynomial by polynomial
        std::vector<double> powers;
        // Monomial 0 is 1; the terms' follow from 1, then the extra ones.
        // Step by step, parents first: monomial target = monomial parent x
        // power factor.
        struct Step {
            uint32_t target, parent, factor;
        };
        std::vector<Step> steps;
        std::vector<double> monomials;
        void Prepare(const std::vector<qvPolynomial>& polynomials);
        void Evaluate(const double* x, double* out, size_t count);
    };
    void PrepareEvaluation();

    std::vector<qvPolynomial> m_DCsPolynomials;
    std::vector<qvPolynomial> m_LabPolynomials;
    // The corrected device values of the evaluation in progress.
    std::vector<double> m_Corrected;
    SharedTerms m_LabTerms;
    SharedTerms m_DCsTerms;
};
