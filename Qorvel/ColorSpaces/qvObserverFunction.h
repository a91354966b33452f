// The three colour-matching functions of a standard observer.
#pragma once

#include "ColorSpaces/qvStdSpectrum.h"

class qvDictionary;

class qvObserverFunction {
public:
    constexpr qvObserverFunction(const double (&x)[qvStdSpectrum::kNumSamples],
                                 const double (&y)[qvStdSpectrum::kNumSamples],
                                 const double (&z)[qvStdSpectrum::kNumSamples])
        : xObserver(x), yObserver(y), zObserver(z) {}
    constexpr qvObserverFunction(const qvObserverFunction&) = default;
    qvObserverFunction& operator=(const qvObserverFunction& other);
    constexpr virtual ~qvObserverFunction() = default;

    const qvStdSpectrum& GetX() const { return xObserver; }
    const qvStdSpectrum& GetY() const { return yObserver; }
    const qvStdSpectrum& GetZ() const { return zObserver; }

    // Reads the nested "xObserver", "yObserver" and "zObserver"; any of them
    // missing throws qvFileFormatException "qvObserverFunction dictionary
    // malformed" before anything changes.
    void Load(const qvDictionary& dictionary);
    void Save(qvDictionary& dictionary) const;

private:
    qvStdSpectrum xObserver;
    qvStdSpectrum yObserver;
    qvStdSpectrum zObserver;
};
