// Emissive spectra (light sources, display patches) to absolute XYZ.
#pragma once

#include <cstdint>

#include "ColorSpaces/qvSpectralConvert.h"

// Integrates a spectrum against the observer's colour-matching functions
// alone (no illuminant, no white normalisation) and divides by
// emissiveUnits / 6830.02 (683.002 lm/W times the 10 nm step). With the
// default units of 1000, mW/(sr m^2 nm) give Y in cd/m^2.
class qvEmissiveSpectralConvert : public qvSpectralConvert {
public:
    static constexpr uint32_t kClassCode = 0x63736573;  // "cses"
    static constexpr uint32_t kVersion = 1;
    static constexpr double kDefaultEmissiveUnits = 1000.0;

    qvEmissiveSpectralConvert();
    qvEmissiveSpectralConvert(const qvStdSpectrum& illuminant, const qvObserverFunction& observer);
    // The result buffer starts at zero in the copy.
    qvEmissiveSpectralConvert(const qvEmissiveSpectralConvert& other);
    qvEmissiveSpectralConvert& operator=(const qvEmissiveSpectralConvert& other);
    ~qvEmissiveSpectralConvert() override;

    // Units not greater than 0 throw qvArgumentInvalidException and keep the
    // previous units.
    void SetEmissiveUnits(const double& units);
    double GetEmissiveUnits() const { return emissiveUnits; }

    // Returns a buffer inside the object that the next call overwrites.
    const qvXYZ& SpectralToXYZ(const qvStdSpectrum& spectrum) override;

    void Load(const qvDictionary& dictionary) override;
    void Save(qvDictionary& dictionary) const override;

private:
    double emissiveUnits = kDefaultEmissiveUnits;
    double scaleFactor = kDefaultEmissiveUnits / 6830.0199999999995;
    qvXYZ result;
};
