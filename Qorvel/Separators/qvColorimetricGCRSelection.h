// Colorimetric grey-component replacement for CMYK models: a neutral gets
// the black of the neutral-axis black curve at its lightness; a chromatic
// colour a black between that and the black the gamut surface holds where a
// ray from the neutral axis through the colour leaves the gamut, blended by
// BlackWidth and the hue. With a bend (BendPosition), colours darker than the
// bend lightness move towards a colorimetric search started from per-channel
// neutral curves built for the dark end.
//
// Calling order: construct; SetForwardModel; assign settings (and
// gamutMappingSettings); optionally SetPureBlack; Initialize; hand it to a
// CMYK separator. One thread at a time; each worker initialises its own.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorantConstraints/qv1DPureBlackColorantConstraint.h"
#include "ColorantConstraints/qv1DPureBlackLabConstraint.h"
#include "ForwardModels/qvForwardModel.h"
#include "GamutGeometry/qvPotentialGamut.h"
#include "GamutMapping/qvGamutMappingSettings.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Separators/qv1DColorantSelection.h"
#include "Separators/qvColorantSelectionSettings.h"
#include "Separators/qvGCRNeutralAxisCurve.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "System/qvCountedPointer.h"

class qvColorimetricGCRSelection : public qv1DColorantSelection {
public:
    qvColorimetricGCRSelection();
    ~qvColorimetricGCRSelection() override;

    // Writes TAC (0.5..7) and BlackMax (0.3..1) from the bounds into the
    // settings and clears `initialized`. An empty model raises
    // qvArgumentInvalidException "Forward model not specified", one other
    // than four channels "Must be a 4-channel forward model". Empty bounds:
    // 0..1 per channel, sum limit 4. A model other than the one held drops
    // the potential gamut, so that the next initialisation rebuilds it.
    void SetForwardModel(const qvCountedPointer<qvForwardModel>& model,
                         const qvCountedPointer<qvPolytopeBounds>& deviceBounds = qvCountedPointer<qvPolytopeBounds>());
    // Builds the black curve, the potential gamut (when none is held), the
    // pure-black Lab constraint (PureBlackNeutral 2, replacing one added by
    // an earlier run) and, with a bend, the dark-end neutral curves.
    void Initialize();
    // Creates the pure-black constraint once and sets its black floor.
    void SetPureBlack(const bool& flag);
    // The destination value of the source paper (absolute colorimetric
    // links): kept here and in the pure-black constraint when there is one.
    void SetMediaWhiteDeviceCoord(const qvDeviceCoord& value);
    // A selection for another worker: the same settings, curves and state,
    // the potential gamut and the curves shared (they are only read), its
    // own constraints and searches, on the given model (empty: this one's).
    // Constraints added by a caller, other than minimum-dot constraints,
    // cannot be copied: qvNotSupportedException.
    qvCountedPointer<qvColorimetricGCRSelection> Clone(
        const qvCountedPointer<qvForwardModel>& model = qvCountedPointer<qvForwardModel>()) const;

    bool Select(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& candidate) override;
    qvLabTriple MapTarget(const qvLabTriple& target) override;
    // The colorimetric black of the target; "Must be initialized first"
    // (qvInvalidOperationException) before Initialize. False only when the
    // gamut's exterior point could not be found.
    bool SuggestValue(const qvDeviceCoord& source, const qvLabTriple& target, double& value,
                      bool& keep) override;
    bool Refine(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& candidate) override;
    double SelectValue(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvInterval& range) override;

    // The blend of the neutral black k0 and the surface black kP at the
    // relative chroma s with the blend width q.
    static double BlendBlack(double k0, double kP, double q, double s);
    // The lightness of the ray origin at darkness t with blend width q.
    static double RayOriginLightness(double L, double t, double q, double extent);
    // The lightness of the bend and the weight of the common result against
    // the dark-end search at lightness L (0 up to a third of the way from the
    // darkest neutral to the bend, 1 at the bend).
    static double BendLightness(double bendPosition, double extent);
    static double BendWeight(double L, double bendPosition, double extent);

    bool IsInitialized() const { return initialized; }
    double GetExtent() const { return extent; }
    const qvCountedPointer<qvForwardModel>& GetForwardModel() const { return forwardModel; }
    const qvCountedPointer<qvGCRNeutralAxisCurve>& GetNeutralAxisCurve() const { return neutralAxisCurve; }
    const qvCountedPointer<qvPotentialGamut>& GetPotentialGamut() const { return potentialGamut; }
    const qv1DLinearInterpolator& GetBlackCurve() const { return blackCurve; }
    const qvCountedPointer<qv1DPureBlackColorantConstraint>& GetPureBlackConstraint() const {
        return pureBlackConstraint;
    }
    const qvCountedPointer<qv1DPureBlackLabConstraint>& GetPureBlackLabConstraint() const {
        return pureBlackLabConstraint;
    }
    const std::vector<qvCountedPointer<qv1DLinearInterpolator>>& GetNeutralChannelCurves() const {
        return neutralChannelCurves;
    }

    // Prints failed exterior-point searches to standard output; nothing sets it.
    bool traceOutput;
    qvColorantSelectionSettings settings;
    qvGamutMappingSettings gamutMappingSettings;
    qvDeviceCoord pureBlackBaseCoordinate;

private:
    // The darkness of a lightness.
    double Darkness(double L) const;
    void BuildDarkEndCurves();

    qvCountedPointer<qvForwardModel> forwardModel;
    bool initialized;
    double extent;
    qvCountedPointer<qvGCRNeutralAxisCurve> neutralAxisCurve;
    qvCountedPointer<qvPotentialGamut> potentialGamut;
    qv1DLinearInterpolator blackCurve;
    qvCountedPointer<qv1DPureBlackColorantConstraint> pureBlackConstraint;
    qvCountedPointer<qv1DPureBlackLabConstraint> pureBlackLabConstraint;
    std::vector<qvCountedPointer<qv1DLinearInterpolator>> neutralChannelCurves;

    // The dark-end search of Select, built at initialisation with a bend.
    qvCountedPointer<qvSearchBasedSeparator> bendSeparator;
    qvParameterVector bendParameters;
    qvDeviceCoord bendStart;
    qvDeviceCoord bendSearch;
    std::vector<double> bendParameter;
    qvDeviceCoord exteriorDevice;
};

typedef qvCountedPointer<qvColorimetricGCRSelection> qvColorimetricGCRSelectionPtr;
