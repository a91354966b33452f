// Black generation of the single-point CMYK iteration: the point of the
// solution manifold nearest, in device values, to the CMYK value a step
// starts from (a descent along the manifold from that value's black).
// One thread at a time.
#pragma once

#include <cstdint>

#include "ColorantConstraints/qv1DPureBlackColorantConstraint.h"
#include "ColorantConstraints/qv1DPureChromaticColorantConstraint.h"
#include "Separators/qv1DColorantSelection.h"
#include "System/qvCountedPointer.h"

class qvIterationSelection : public qv1DColorantSelection {
public:
    qvIterationSelection();
    ~qvIterationSelection() override;

    // Configures the constraint members that are set; failures raise
    // qvException "Unable to initialize black selection function".
    void Initialize();

    bool Select(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& candidate) override;
    bool IsFeasible(const qvLabTriple& target, const qvDeviceCoord& source, const qvDeviceCoord& candidate) override;
    // The black of the start value; keep flag false.
    bool SuggestValue(const qvDeviceCoord& source, const qvLabTriple& target, double& value, bool& keep) override;
    bool Refine(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& candidate) override;
    double SelectValue(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvInterval& range) override;

    bool IsInitialized() const { return initialized; }
    const qvDeviceCoord& GetStartValue() const { return startValue; }

    uint32_t sourceBlackChannel;
    qvDeviceCoord referenceValue;
    qvCountedPointer<qv1DPureBlackColorantConstraint> pureBlackConstraint;
    qvCountedPointer<qv1DPureChromaticColorantConstraint> pureChromaticConstraint;

private:
    // The squared device distance of the manifold at k from the start value.
    double DistanceAt(const qvSolutionManifold& manifold, double k);

    bool initialized;
    qvDeviceCoord startValue;
    qvDeviceCoord entry;
    qvDeviceCoord probe;
    std::vector<double> probeParameter;
};

typedef qvCountedPointer<qvIterationSelection> qvIterationSelectionPtr;
