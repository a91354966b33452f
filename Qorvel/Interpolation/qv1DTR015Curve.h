// The identity bent by weighted quadratic, cubic and quartic terms that vanish
// at 0 and 1, clamped to 0 to 1.
#pragma once

#include <vector>

#include "Interpolation/qv1DFunction.h"

class qv1DTR015Curve : public qv1DFunction {
public:
    // "1d15"
    static constexpr uint32_t kClassCode = 0x31643135u;
    static constexpr uint32_t kVersion = 1;

    qv1DTR015Curve();
    qv1DTR015Curve(const qv1DTR015Curve& other) = default;
    explicit qv1DTR015Curve(const qvDictionary& dictionary);
    qv1DTR015Curve& operator=(const qv1DTR015Curve& other) = default;
    ~qv1DTR015Curve() override;

    double Evaluate(const double& x) const override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // Exactly three weights.
    void SetParameters(const std::vector<double>& parameters);
    void SetParameters(const double& p0, const double& p1, const double& p2);
    const std::vector<double>& GetParameters() const { return params; }

private:
    std::vector<double> params;
};
