// A paper reflectance spectrum made up for a CIELab aim: a built-in reference
// paper with a gain and a linear tilt, plus a built-in optical-brightener
// emission band, fitted to the aim by Levenberg-Marquardt and refined by the
// spectral prediction fit. An aim close to the present paper blends towards
// that paper first, so small changes keep its spectral shape.
//
// Every call writes work values inside the object: one object serves one
// thread at a time.
#pragma once

#include "ColorSpaces/qvSpectralConvert.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "Minimization/qvObjectiveFunction.h"

class qvCompositeParameterVector;

class qvPaperSpectralPrediction : public qvObjectiveFunction {
public:
    // Parts of the parameter vector, by index: the aim (three fixed values),
    // the gain and tilt of the reference paper, the brightener amount.
    enum : uint32_t { kTargetPart = 0, kPaperPart = 1, kBrightenerPart = 2 };

    qvPaperSpectralPrediction(const qvStdSpectrum& illuminant, const qvObserverFunction& observer);
    ~qvPaperSpectralPrediction() override;

    // Aim minus predicted L*, a*, b*; the vector must be a composite of the
    // three parts. Returns the extra term 0.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;

    // reference * (gain + tilt * i / 35) + amount * brightener at sample i,
    // clamped into [1e-6, 2].
    const qvStdSpectrum& ComputeSpectrum(const qvCompositeParameterVector& parameters);
    // The staged fit of the paper model to the aim, refined to reach it.
    qvStdSpectrum FitToLab(const qvLabTriple& target);
    // A paper spectrum with the aim's Lab: the fitted one when its Lab lies
    // 2 or more from the current paper's, else refined from a blend of it with
    // the current paper.
    qvStdSpectrum PredictPaperSpectrum(const qvStdSpectrum& currentPaper, const qvLabTriple& target);

    const qvStdSpectrum& GetReferencePaper() const { return referencePaper; }
    const qvStdSpectrum& GetBrightenerProfile() const { return brightenerProfile; }

    qvSpectralConvert spectralConvert;
    double predictedLab[3];

private:
    void InitBuiltInSpectra();

    qvStdSpectrum referencePaper;
    qvStdSpectrum brightenerProfile;
    qvStdSpectrum predictedSpectrum;
};
