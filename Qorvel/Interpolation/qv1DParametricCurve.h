// The five function types of the ICC parametric curve, clamped to 0 to 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Interpolation/qv1DFunction.h"

class qv1DParametricCurve : public qv1DFunction {
public:
    // "1dpc"
    static constexpr uint32_t kClassCode = 0x31647063u;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint16_t kUnsetType = 65535;

    qv1DParametricCurve(const uint16_t& type, const std::vector<double>& parameters);
    qv1DParametricCurve(const qv1DParametricCurve& other) = default;
    explicit qv1DParametricCurve(const qvDictionary& dictionary);
    qv1DParametricCurve& operator=(const qv1DParametricCurve& other) = default;
    ~qv1DParametricCurve() override;

    double Evaluate(const double& x) const override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    // Parameters g, a, b, c, d, e, f as far as the type uses them (1, 3, 4, 5
    // or 7 of them for types 0 to 4).
    void SetParameters(const uint16_t& type, const std::vector<double>& parameters);

    uint16_t GetCurveID() const { return curveID; }
    const std::vector<double>& GetParameters() const { return vdParameters; }
    double GetThreshold() const { return threshold; }

    // Number of parameters of a function type; 0 for an unknown type.
    static size_t ParameterCount(uint16_t type);

private:
    uint16_t curveID;
    std::vector<double> vdParameters;
    double threshold;
};
