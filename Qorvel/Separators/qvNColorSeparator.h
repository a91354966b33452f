// The separator of printing processes of five to seven colorants: cyan,
// magenta, yellow and black in channels 0 to 3, then one to three extra
// colorants. Black follows the black-generation curve of the CMYK part's
// neutral axis; the extra colorants enter through the gamut surface, whose
// point in the colour's direction blends into the start of a weighted
// least-squares search; a fixed sequence of walks, searches and
// replacements then keeps the total ink within TAC.
//
// Colours are media-relative Lab. A separation writes the target and drives
// the minimiser held here, so a separator serves one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "GamutGeometry/qvPotentialGamut.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Minimization/qvLevenbergMarquardt.h"
#include "Minimization/qvObjectiveFunction.h"
#include "Separators/qvColorantSelectionSettings.h"
#include "Separators/qvGCRNeutralAxisCurve.h"
#include "Separators/qvSeparator.h"

class qvNColorSeparator : public qvSeparator, public qvObjectiveFunction {
public:
    explicit qvNColorSeparator(const qvDeviceSpace& space);
    qvNColorSeparator(const qvNColorSeparator&) = delete;
    qvNColorSeparator& operator=(const qvNColorSeparator&) = delete;
    ~qvNColorSeparator() override;

    // Builds the media-relative model, the bounds, the neutral-axis curve of
    // the CMYK part and the potential gamut of the whole process, from the
    // settings present now.
    void Initialize(const qvCountedPointer<qvForwardModel>& model);

    // The remaining colour difference, at most 1000; negative when the search
    // ended farther than 0.01 from the colour. The start is not used.
    double Separate(const qvLabTriple& target, qvDeviceCoord& device) override;
    double Separate(const qvDeviceCoord& start, const qvLabTriple& target, qvDeviceCoord& device) override;
    // The separation of a colour that stays close to a given one (a
    // neighbour's, say): the search toward the colour starts from start and
    // is held near it, channels start does not use staying at none; then the
    // ink limit. Returns as Separate.
    double SeparateNear(const qvDeviceCoord& start, const qvLabTriple& colour, qvDeviceCoord& device);
    // Whether the device values sum to at most TAC.
    bool CheckSeparation(const qvLabTriple& target, const qvDeviceCoord& start, qvDeviceCoord& device) override;

    // The objective: Lab(x) - target, then (reference - x) * weight, from a
    // composite vector of the device values, the weight and the reference.
    double Residuals(const qvParameterVector& parameters, std::vector<double>& residuals) override;

    // The neutral point (L, 0, 0) of a lightness.
    qvLabTriple NeutralPoint(double lightness) const;
    // The black of a neutral colour: the black curve at its darkness, within
    // [0, BlackMax].
    double GetNeutralBlack(const qvLabTriple& neutral) const;
    // Brings a separation over the ink limit within it; returns the new total.
    double ReduceInkTotal(const qvLabTriple& target, qvDeviceCoord& device);
    // Raises channel j (3 to 6) along the curve of constant colour while the
    // total falls; returns the new total.
    double ReduceInkAlongCurve(uint32_t channel, const qvLabTriple& target, qvDeviceCoord& device);
    // Raises channel j in small steps, matching the colour with the used
    // process colorants, while the colour stays within 0.25 of its start.
    void ReduceInkBySearch(uint32_t channel, const qvParameterVector& pattern, const qvLabTriple& target,
                           qvDeviceCoord& device);

    qvColorantSelectionSettings settings;
    int32_t redChannel = -1;
    int32_t greenChannel = -1;
    int32_t blueChannel = -1;
    qvCountedPointer<qvLevenbergMarquardt> minimizer;
    qvLabTriple target{0.0, 0.0, 0.0};
    double neutralDepth = 1.0;
    qvGCRNeutralAxisCurvePtr neutralAxisCurve;
    qvCountedPointer<qvPotentialGamut> gamut;
    qv1DLinearInterpolator blackCurve;
    qvDeviceCoord lowerBounds;
    qvDeviceCoord upperBounds;

private:
    double Total(const qvDeviceCoord& device) const;
    double Distance(const qvDeviceCoord& device, const qvLabTriple& colour);
    // The search toward the colour from the start in device, held near it
    // (channels the start does not use stay at none); returns the distance
    // reached. parameters holds the device values as its first part.
    double SearchFrom(qvDeviceCoord& device, const qvLabTriple& colour, qvCompositeParameterVector& parameters);
    // The ink limit, then the remaining difference (negative when E, the
    // search's distance, missed the colour).
    double Finish(const qvLabTriple& colour, double E, qvDeviceCoord& device);
    // Every channel within [0, 1], the total within TAC.
    void KeepWithinLimits(qvDeviceCoord& device) const;

    // The device values the objective evaluates, kept for the next call.
    qvDeviceCoord residualDevice;
};
