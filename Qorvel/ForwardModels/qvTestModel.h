// A spectral printing model that needs no measurement: built-in reflectance
// spectra of a paper and of solid inks, combined by an absorption law with
// the Saunderson surface correction. A known, smooth model for exercising the
// rest of the engine.
#pragma once

#include <vector>

#include "ColorSpaces/qvDeviceSpace.h"
#include "ForwardModels/qvSpectralForwardModel.h"

class qvTestModel : public qvSpectralForwardModel {
public:
    // "fmxx"
    static constexpr uint32_t kClassCode = 0x666D7878u;
    static constexpr uint32_t kVersion = 1;

    // Colorants Cyan to Purple, each at most once; anything else raises
    // qvArgumentInvalidException.
    explicit qvTestModel(const std::vector<qvColorant>& colorants);
    qvTestModel(const qvTestModel& other);
    qvTestModel(const qvTestModel& source, const std::vector<bool>& keep);
    explicit qvTestModel(const qvDictionary& dictionary);
    ~qvTestModel() override;

    // Always true; the coordinate needs one value per channel (missing values
    // count as 0).
    bool EvaluateSpectrum(const qvDeviceCoord& device, qvStdSpectrum& spectrum) override;
    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;
    qvCountedPointer<qvForwardModel> Clone() const override;

    // Internal paper reflectance and per-ink absorption from measured-like
    // spectra; the media white becomes the paper's XYZ.
    void SetSpectra(const qvStdSpectrum& paper, const std::vector<qvStdSpectrum>& solids,
                    double k1, double k2);

    // The built-in spectra: the paper, and the solid of a colorant (false
    // for colorants outside Cyan to Purple).
    static const qvStdSpectrum& PaperSpectrum();
    static bool SolidSpectrum(qvColorant colorant, qvStdSpectrum& solid);

    double m_Gamma;
    qvStdSpectrum m_Rp;
    std::vector<qvStdSpectrum> m_Ks;
    double m_K1;
    double m_K2;

private:
    qvStdSpectrum m_Absorption;
};
