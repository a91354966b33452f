// The base of forward models that predict a reflectance spectrum: a derived
// class supplies EvaluateSpectrum, and this base turns the spectrum into XYZ
// and Lab under its illuminant and observer.
//
// qvForwardModel is a virtual base: the most-derived class constructs it
// (with its spaces) before this part, and this part only adjusts it.
#pragma once

#include "ColorSpaces/qvSpectralConvert.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "ForwardModels/qvForwardModel.h"

class qvSpectralForwardModel : public virtual qvForwardModel {
public:
    // "fmsp" (only ever nested as the "base" of a concrete class)
    static constexpr uint32_t kClassCode = 0x666D7370u;
    static constexpr uint32_t kVersion = 1;

    // D50 and the 2 degree observer; the model's converter takes the
    // conversion's white.
    qvSpectralForwardModel();
    // The illuminant and observer of the other model.
    qvSpectralForwardModel(const qvSpectralForwardModel& other);
    ~qvSpectralForwardModel() override;

    virtual bool EvaluateSpectrum(const qvDeviceCoord& device, qvStdSpectrum& spectrum) = 0;
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override;
    bool EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

    qvSpectralConvert m_SpectralConvert;

protected:
    qvStdSpectrum m_ScratchSpectrum;
};
