// A forward model of a three-channel input device such as a scanner: three
// tone curves linearise the device values, a 3 x 3 matrix takes them to XYZ,
// and a correction over six hue sectors of the raw device values is added;
// XYZ is clamped to [0, 100]. Its parameters come only from a dictionary
// ("fmsc"); nothing in the engine fits them.
//
// Evaluation keeps its work values on the stack and allocates nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "ForwardModels/qvForwardModel.h"
#include "Interpolation/qv1DHermiteInterpolator.h"

class qvScannerForwardModel : public qvForwardModel {
public:
    // "fmsc"
    static constexpr uint32_t kClassCode = 0x666D7363u;
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kNumCurves = 3;
    static constexpr uint32_t kMatrixSize = 9;
    // Six hue sectors of four coefficients each.
    static constexpr uint32_t kNumCoefficients = 24;

    explicit qvScannerForwardModel(const qvDictionary& dictionary);
    qvScannerForwardModel(const qvScannerForwardModel& other);
    ~qvScannerForwardModel() override;

    qvCountedPointer<qvForwardModel> Clone() const override;
    // Lab of EvaluateXYZ's XYZ; (0, 0, 0) and false when not initialised.
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    // XYZ (0, 0, 0) and false when not initialised; a coordinate of fewer
    // than three values raises qvArgumentInvalidException.
    bool EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) override;
    // The hue-sector correction of the raw device values (at least three).
    qvXYZ NonLinearCorrection(const qvDeviceCoord& device) const;

    // Refuses (qvFileFormatException) a wrong id or version, a missing key,
    // a matrix of other than 9 values, coefficient lists of other than 24 and
    // a curve count other than 3; the model's own parameters are then
    // unchanged.
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    bool IsInitialized() const { return m_Initialized; }
    const std::vector<double>& GetMatrix() const { return m_Matrix; }

private:
    std::vector<qv1DHermiteInterpolator> m_Curves;
    std::vector<double> m_Matrix;
    std::vector<double> m_XNonLinearCoefs;
    std::vector<double> m_YNonLinearCoefs;
    std::vector<double> m_ZNonLinearCoefs;
    bool m_Initialized = false;
};
