// Black generations for CMYK-to-CMYK device links, where every colour comes
// with its source CMYK. Maintain-K keeps the visual weight of the source
// black: a curve maps the source black to the destination black whose
// black-only tint drops as far from paper white; a source without cyan,
// magenta and yellow gets the most black the manifold allows. The ink saver
// adds black above the maintained black for dark colours, by a strength and
// a start, towards the most black the manifold allows.
//
// Calling order: construct; set both models; Initialize; switch on the
// constraints; Initialize again; hand it to a CMYK separator. One thread at
// a time; the models are only read.
#pragma once

#include <cstdint>

#include "ColorantConstraints/qv1DPureBlackColorantConstraint.h"
#include "ColorantConstraints/qv1DPureChromaticColorantConstraint.h"
#include "ForwardModels/qvForwardModel.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Separators/qv1DColorantSelection.h"
#include "System/qvCountedPointer.h"

class qvMaintainKSelection : public qv1DColorantSelection {
public:
    qvMaintainKSelection();
    ~qvMaintainKSelection() override;

    // qvArgumentInvalidException "Source model not specified" or "Must be a
    // 4-channel source model"; clears `initialized`.
    void SetSourceModel(const qvCountedPointer<qvForwardModel>& model);
    // "Destination model not specified" or "Must be a 4-channel destination
    // model". Empty bounds: 0..1 per channel, sum limit 4.
    void SetDestinationModel(const qvCountedPointer<qvForwardModel>& model,
                             const qvCountedPointer<qvPolytopeBounds>& deviceBounds = qvCountedPointer<qvPolytopeBounds>());
    // Builds the black curve and configures the constraints; failures raise
    // qvException "Unable to initialize black selection function" with the
    // cause inside.
    void Initialize();

    void SetPureBlack(const bool& strict);
    virtual void SetPureChromatic(const bool& strict);
    void SetPureRichChromatic(const bool& strict);
    void SetNoAddBlack(const bool& strict);
    void SetPureYellow(const bool& strict);
    void SetMaintainBlack100();
    // The destination value of the source paper (absolute colorimetric
    // links): kept here and in each constraint the selection holds.
    void SetMediaWhiteDeviceCoord(const qvDeviceCoord& value);

    bool Select(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& candidate) override;
    bool IsFeasible(const qvLabTriple& target, const qvDeviceCoord& source, const qvDeviceCoord& candidate) override;
    bool SuggestValue(const qvDeviceCoord& source, const qvLabTriple& target, double& value, bool& keep) override;
    bool Refine(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& candidate) override;
    double SelectValue(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvInterval& range) override;

    bool IsInitialized() const { return initialized; }
    uint32_t GetSourceBlackChannel() const { return sourceBlackChannel; }
    double GetChromaticTolerance() const { return chromaticTolerance; }
    const qv1DLinearInterpolator& GetBlackCurve() const { return blackCurve; }
    const qvCountedPointer<qvForwardModel>& GetSourceModel() const { return sourceModel; }
    const qvCountedPointer<qvForwardModel>& GetDestinationModel() const { return destinationModel; }
    const qvCountedPointer<qv1DPureBlackColorantConstraint>& GetPureBlackConstraint() const {
        return pureBlackConstraint;
    }
    const qvCountedPointer<qv1DPureChromaticColorantConstraint>& GetPureChromaticConstraint() const {
        return pureChromaticConstraint;
    }

protected:
    // The shared pure-chromatic constraint, created on first use.
    qv1DPureChromaticColorantConstraint& PureChromatic();
    bool SourceHasDiscontinuities() const;
    double BoundsMaximum() const;

    qvCountedPointer<qvForwardModel> sourceModel;
    qvCountedPointer<qvForwardModel> destinationModel;
    uint32_t sourceBlackChannel;
    qvDeviceCoord referenceValue;
    double chromaticTolerance;
    bool initialized;
    qv1DLinearInterpolator blackCurve;
    qvCountedPointer<qv1DPureBlackColorantConstraint> pureBlackConstraint;
    qvCountedPointer<qv1DPureChromaticColorantConstraint> pureChromaticConstraint;

private:
    qvDeviceCoord entry;
};

class qvInkSaverSelection : public qvMaintainKSelection {
public:
    qvInkSaverSelection();
    ~qvInkSaverSelection() override;

    // The maintained black; the keep flag only for strength and start both 0.
    bool SuggestValue(const qvDeviceCoord& source, const qvLabTriple& target, double& value, bool& keep) override;
    double SelectValue(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvInterval& range) override;
    void SetPureChromatic(const bool& strict) override;
    // The ramp start of the pure-chromatic constraint from the tolerance
    // (clamped to 0..0.1), then SetPureChromatic.
    void SetPureChromaticWithTolerance(const bool& strict, const double& tolerance);

    // The share of the ink saving, from the maintained black at
    // darkness t towards the largest black.
    static double SavingShare(double t, double strength, double start);

    double blackStrength;
    double blackStart;
    double GetRichBlackDarkness() const { return richBlackDarkness; }

private:
    double richBlackDarkness;
    qvDeviceCoord richBlack;
};

typedef qvCountedPointer<qvMaintainKSelection> qvMaintainKSelectionPtr;
typedef qvCountedPointer<qvInkSaverSelection> qvInkSaverSelectionPtr;
