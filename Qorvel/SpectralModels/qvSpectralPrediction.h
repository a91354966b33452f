// The fit of a plausible reflectance spectrum to a CIELab aim: a start
// spectrum is changed by a fixed schedule of smooth, bounded adjustments (one
// scale factor, additive components of 2, 3 and 5 knots, a wavelength
// shift), each fitted by Levenberg-Marquardt while the earlier ones stay
// fixed, and never raised above an envelope spectrum.
#pragma once

#include <vector>

#include "ColorSpaces/qvSpectralConvert.h"
#include "ColorSpaces/qvStdSpectrum.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Minimization/qvObjectiveFunction.h"

class qvCompositeParameterVector;

class qvSpectralPrediction : public qvObjectiveFunction {
public:
    // Parts of the parameter vector, by index.
    enum : uint32_t {
        kTargetPart = 0,
        kBasePart = 1,
        kScalePart = 2,
        kBroadPart = 3,
        kMediumPart = 4,
        kFinePart = 5,
        kShiftPart = 6
    };

    // D50 and the 2 degree observer, interpolators without overshoot.
    qvSpectralPrediction();
    // The given illuminant and observer; plain Hermite interpolators.
    qvSpectralPrediction(const qvStdSpectrum& illuminant, const qvObserverFunction& observer);
    ~qvSpectralPrediction() override;

    // The envelope becomes target; the base spectrum is scaled by
    // target / reference sample by sample.
    void SetTargetSpectrum(const qvStdSpectrum& reference, const qvStdSpectrum& target);
    // The spectrum fitted to the aim from start, clamped into [1e-6, 2].
    qvStdSpectrum Fit(const qvStdSpectrum& start, const qvLabTriple& lab);

    // Target minus predicted L*, a*, b*, then the fine component's and the
    // shift's knot values times 0.1 while they are being fitted. The vector
    // must be a composite holding at least the target and base parts.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;
    const qvStdSpectrum& PredictSpectrum(const qvCompositeParameterVector& parameters);
    const qvStdSpectrum& ComponentSpectrum(const qvParameterVector& knots);

    qvSpectralConvert spectralConvert;
    qvStdSpectrum targetSpectrum;
    qvStdSpectrum scaleSpectrum;
    double predictedLab[3];

private:
    qvStdSpectrum componentSpectrum;
    qv1DHermiteInterpolator componentInterpolator;
    qvStdSpectrum predictedSpectrum;
    qv1DHermiteInterpolator shiftInterpolator;
    qv1DHermiteInterpolator resampleInterpolator;
    std::vector<double> knotX;
    std::vector<double> knotY;
    std::vector<double> samplePositions;
    std::vector<double> sampleValues;
};
