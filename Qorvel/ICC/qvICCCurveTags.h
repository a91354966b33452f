// One-dimensional curve tags: 'curv' (identity, gamma or table) and 'para'
// (parametric functions 0 to 4), behind the common curve interface.
#pragma once

#include <cstdint>
#include <vector>

#include "ICC/qvICCTag.h"

class qvICCCurveFunctionTag : public qvICCTag {
public:
    // Maps [0, 1] into [0, 1]; the input and the result are clamped.
    virtual double Evaluate(double x) const = 0;
    virtual bool IsIdentity() const = 0;
    // true: makes the curve the identity; false: no change.
    virtual void SetIdentity(bool identity) = 0;
};

typedef qvCountedPointer<qvICCCurveFunctionTag> qvICCCurveFunctionTagPtr;

class qvICCCurveTag;
typedef qvCountedPointer<qvICCCurveTag> qvICCCurveTagPtr;

// No entries: identity; one entry: a gamma exponent; two or more: equally
// spaced samples on [0, 1], each on the 0..1 scale.
class qvICCCurveTag : public qvICCCurveFunctionTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("curv");

    qvICCCurveTag() = default;

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    double Evaluate(double x) const override;
    bool IsIdentity() const override { return points_.empty(); }
    void SetIdentity(bool identity) override {
        if (identity) points_.clear();
    }
    virtual bool IsGamma() const { return points_.size() == 1; }

    static qvICCCurveTagPtr Create();
    static qvICCCurveTagPtr Create(uint32_t count);
    static qvICCCurveTagPtr Create(const std::vector<double>& points);
    static qvICCCurveTagPtr Create(double gamma);

    uint32_t GetPointCount() const { return static_cast<uint32_t>(points_.size()); }
    double GetPoint(uint32_t index) const;
    void SetPoint(uint32_t index, double value);
    const std::vector<double>& GetPoints() const { return points_; }
    std::vector<double>& GetPoints() { return points_; }
    void SetPoints(const std::vector<double>& points) { points_ = points; }
    // The gamma of a gamma curve, 1.0 for the identity; a table raises
    // qvNotSupportedException.
    double GetGamma() const;

private:
    std::vector<double> points_;
};

class qvICCParametricCurveTag;
typedef qvCountedPointer<qvICCParametricCurveTag> qvICCParametricCurveTagPtr;

// Function types and their parameters:
//   0: g                     y = t^g
//   1: g a b                 y = (a t + b)^g for t >= -b/a, else 0
//   2: g a b c               y = (a t + b)^g + c for t >= -b/a, else c
//   3: g a b c d             y = (a t + b)^g for t >= d, else c t
//   4: g a b c d e f         y = (a t + b)^g + e for t >= d, else c t + f
class qvICCParametricCurveTag : public qvICCCurveFunctionTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("para");

    qvICCParametricCurveTag() = default;

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    double Evaluate(double x) const override;
    bool IsIdentity() const override {
        return functionType_ == 0 && parameters_.size() == 1 && parameters_[0] == 1.0;
    }
    void SetIdentity(bool identity) override {
        if (!identity) return;
        functionType_ = 0;
        parameters_.assign(1, 1.0);
    }

    // Holds both unchanged; nothing is tested until the tag is written or evaluated.
    static qvICCParametricCurveTagPtr Create(uint16_t functionType,
                                             const std::vector<double>& parameters);

    uint16_t GetFunctionType() const { return functionType_; }
    const std::vector<double>& GetParameters() const { return parameters_; }
    // The parameter count of the function type; a type outside 0..4 raises
    // qvNotSupportedException.
    uint32_t GetParameterCount() const;
    // qvNotSupportedException unless the parameters are as many as the type needs.
    void CheckParameterCount() const;

private:
    uint16_t functionType_ = 0;
    std::vector<double> parameters_;
};
