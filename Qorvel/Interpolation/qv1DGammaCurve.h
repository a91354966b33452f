// The power law x^gamma.
#pragma once

#include "Interpolation/qv1DFunction.h"

// Its whole state is one exponent, with nothing derived from it, so the defaulted copies are
// complete and a change of gamma needs no further preparation.
class qv1DGammaCurve : public qv1DFunction {
public:
    // "1dgc"
    static constexpr uint32_t kClassCode = 0x31646763u;
    static constexpr uint32_t kVersion = 1;

    explicit qv1DGammaCurve(const double& gamma);
    qv1DGammaCurve(const qv1DGammaCurve& other) = default;
    explicit qv1DGammaCurve(const qvDictionary& dictionary);
    qv1DGammaCurve& operator=(const qv1DGammaCurve& other) = default;
    ~qv1DGammaCurve() override;

    double Evaluate(const double& x) const override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // Accepts 0.05 to 20 inclusive.
    void SetGamma(const double& gamma);
    double GetGamma() const { return gamma; }

private:
    // Both constructors start it at 1.0, the identity, before SetGamma or Load supplies the value.
    double gamma;
};
