// Reflectance spectra to XYZ and CIELab under one illuminant and observer,
// and the standard observers and illuminants.
#pragma once

#include <cstdint>

#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvObserverFunction.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "ColorSpaces/qvXYZ.h"

class qvDictionary;

// 0: CIE 1931 2 degree, 1: CIE 1964 10 degree.
extern const qvObserverFunction qvStdObservers[2];
// D50, D65, A, F8, F11.
extern const qvStdSpectrum qvStdIlluminants[5];
extern const qvStdSpectrum* const qvDefaultIlluminant;
extern const qvObserverFunction* const qvDefaultObserver;

// Results are returned by reference to buffers inside the object: one
// converter serves one thread at a time; copies are independent.
class qvSpectralConvert {
public:
    static constexpr uint32_t kClassCode = 0x63737273;  // "csrs"
    static constexpr uint32_t kVersion = 1;

    qvSpectralConvert();
    qvSpectralConvert(const qvStdSpectrum& illuminant, const qvObserverFunction& observer);
    // Copies the illuminant and observer only; the Lab converter starts fresh.
    qvSpectralConvert(const qvSpectralConvert& other);
    qvSpectralConvert& operator=(const qvSpectralConvert& other);
    virtual ~qvSpectralConvert();

    // XYZ on the scale where the perfect reflector has Y = 100.
    virtual const qvXYZ& SpectralToXYZ(const qvStdSpectrum& reflectance);
    const qvLabTriple& SpectralToLab(const qvStdSpectrum& reflectance);
    // The reflective XYZ and Lab of this converter, written to no buffer:
    // callable from several threads at once.
    qvXYZ ConvertToXYZ(const qvStdSpectrum& reflectance) const;
    qvLabTriple ConvertToLab(const qvStdSpectrum& reflectance) const;

    virtual void Load(const qvDictionary& dictionary);
    virtual void Save(qvDictionary& dictionary) const;

    // Rebuilds the weighting spectra and the Lab converter's white.
    void ComputeWeights();

    const qvStdSpectrum& GetIlluminant() const { return illuminant; }
    const qvObserverFunction& GetObserver() const { return observer; }
    qvCIELabConvert& GetLabConvert() { return labConvert; }
    const qvCIELabConvert& GetLabConvert() const { return labConvert; }

protected:
    qvStdSpectrum illuminant;
    qvObserverFunction observer;
    qvCIELabConvert labConvert;
    qvStdSpectrum weightX;
    qvStdSpectrum weightY;
    qvStdSpectrum weightZ;
    qvLabTriple labResult;
    qvXYZ xyzResult;
};
