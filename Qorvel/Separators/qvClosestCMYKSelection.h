// Black generation that picks, among the CMYK values printing the target,
// the one nearest to a reference CMYK value. Black counts by the squared
// ratio of the reference's smallest chromatic value to its black: a strong
// chromatic reference with little black pulls the black hard towards the
// reference's, a black-only reference leaves black almost free.
// One thread at a time.
#pragma once

#include "ForwardModels/qvForwardModel.h"
#include "Separators/qv1DColorantSelection.h"
#include "System/qvCountedPointer.h"

class qvClosestCMYKSelection : public qv1DColorantSelection {
public:
    qvClosestCMYKSelection();
    ~qvClosestCMYKSelection() override;

    // qvArgumentInvalidException "Forward model not specified" or "Must be a
    // 4-channel forward model". Empty bounds: 0..1 per channel, sum limit 4.
    void SetForwardModel(const qvCountedPointer<qvForwardModel>& model,
                         const qvCountedPointer<qvPolytopeBounds>& deviceBounds = qvCountedPointer<qvPolytopeBounds>());

    // Zoom search over the admissible black for the nearest manifold point.
    bool Select(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& candidate) override;
    bool Refine(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& candidate) override;
    double SelectValue(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvInterval& range) override;

    // A selection for another worker: the same model, bounds, reference and
    // values. Constraints added by a caller cannot be copied:
    // qvNotSupportedException.
    qvCountedPointer<qvClosestCMYKSelection> Clone() const;

    // The weighted squared distance of a candidate from the reference.
    double Distance(const qvDeviceCoord& candidate) const;

    const qvCountedPointer<qvForwardModel>& GetForwardModel() const { return forwardModel; }

    // The value to come close to; set before each colour, with at least as
    // many channels as the candidates.
    qvDeviceCoord referenceCMYK;
    // Written by the spot-recipe builder; nothing here reads them.
    double blackStart;
    double blackStrength;
    double shapeValue;
    double shapeSpare;
    bool shapeSet;

private:
    qvCountedPointer<qvForwardModel> forwardModel;
    qv1DCompositeSolutionRegion searchRegion;
    qvDeviceCoord sample;
    std::vector<double> point;
};

typedef qvCountedPointer<qvClosestCMYKSelection> qvClosestCMYKSelectionPtr;
