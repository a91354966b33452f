// A spectral forward model behind a device-coordinate transformation: device
// values are transformed, then the inner spectral model predicts the
// spectrum, Lab or XYZ of the transformed values. Saved under "fmst"; the
// factory wraps the sub-channel copies of spectral models in it.
//
// Evaluation writes work coordinates inside the model; one model serves one
// thread at a time (give every worker its own Clone).
#pragma once

#include <cstdint>
#include <vector>

#include "ForwardModels/qvSpectralForwardModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"

class qvTransformedSpectralForwardModel : public qvTransformedForwardModel, public qvSpectralForwardModel {
public:
    // "fmst"
    static constexpr uint32_t kClassCode = 0x666D7374u;
    static constexpr uint32_t kVersion = 1;

    // Both shared. An empty transformation or model raises the transformed
    // model's qvArgumentException.
    qvTransformedSpectralForwardModel(const qvDeviceCoordTransformationPtr& transformation,
                                      const qvCountedPointer<qvSpectralForwardModel>& model);
    qvTransformedSpectralForwardModel(const qvTransformedSpectralForwardModel& other);
    // The source restricted to the device channels whose flag is set.
    qvTransformedSpectralForwardModel(const qvTransformedSpectralForwardModel& source,
                                      const std::vector<bool>& mask);
    explicit qvTransformedSpectralForwardModel(const qvDictionary& dictionary);
    ~qvTransformedSpectralForwardModel() override;

    qvForwardModelPtr Clone() const override;
    // A model that is not spectral is kept as the inner model but raises
    // qvArgumentException "Invalid Spectral Forward Model specified"; the
    // spectral model is then empty.
    void SetForwardModel(const qvForwardModelPtr& model) override;
    // False without a spectral model, or when a step reports failure (the
    // spectrum is still filled from the transformed values).
    bool EvaluateSpectrum(const qvDeviceCoord& device, qvStdSpectrum& spectrum) override;
    // The transformation, then the inner model's Lab.
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    // Evaluate, converted with the model's own XYZ and Lab conversion.
    bool EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    const qvCountedPointer<qvSpectralForwardModel>& GetSpectralModel() const { return m_SpectralModel; }

private:
    qvCountedPointer<qvSpectralForwardModel> m_SpectralModel;
    qvDeviceCoord m_SpectralWork;
};
