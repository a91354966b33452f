// Separation of a target colour into the CMYK values of a four-channel
// printing model under a black generation: the colorant selection maps the
// target and suggests its black, a search polishes the first guess with the
// black held, the continuation traces the solution manifold of the target and
// the selection picks a point of it, with fallbacks that raise black, reduce
// the total ink or take the manifold's point of largest black.
//
// A separator writes into its continuation (the manifold) and its selection
// (working values): one thread at a time, each worker with a separator, a
// continuation and a selection of its own. The forward model may be shared.
#pragma once

#include <cstdint>

#include "PointInversion/qv1DContinuation.h"
#include "Separators/qv1DColorantSelection.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "Separators/qvSeparator.h"
#include "System/qvCountedPointer.h"

class qvCMYKSeparator : public qvSeparator {
public:
    // On the CMYK device space; black channel 3.
    qvCMYKSeparator();
    qvCMYKSeparator(const qvCMYKSeparator&) = delete;
    qvCMYKSeparator& operator=(const qvCMYKSeparator&) = delete;
    ~qvCMYKSeparator() override;

    // The incoming values of `result` are both the start point and the first
    // guess (one value per channel).
    double Separate(const qvLabTriple& target, qvDeviceCoord& result) override;
    // Returns the remaining colour difference (at most 1000), negated when
    // markBlackAdjustment is set and the black had to be adjusted.
    double Separate(const qvDeviceCoord& start, const qvLabTriple& target,
                    qvDeviceCoord& result) override;
    // True without a selection; otherwise the selection's IsFeasible.
    bool CheckSeparation(const qvLabTriple& target, const qvDeviceCoord& start,
                         qvDeviceCoord& value) override;

    // Shares the continuation and builds the polishing search on its model:
    // chromatic channels searched inside the bounds, black held.
    void SetContinuationMethod(const qvCountedPointer<qv1DContinuation>& continuation);
    // Shares the selection and takes its bounds. A selection whose selected
    // channel is not the black channel raises qvArgumentInvalidException
    // "Inconsistent specification of black index" (it stays stored).
    void SetColorantSelection(const qvCountedPointer<qv1DColorantSelection>& selection);
    // The device space of the start points (a device link's source).
    void SetSourceDeviceSpace(const qvDeviceSpace& space);
    // A separator for another worker, separating exactly as this one: its own
    // continuation and a clone of the colorimetric GCR selection (on the
    // given model, empty: this one's) or of the closest-CMYK selection (on
    // its own model). Another kind of selection raises
    // qvNotSupportedException.
    qvCountedPointer<qvCMYKSeparator> Clone(
        const qvCountedPointer<qvForwardModel>& model = qvCountedPointer<qvForwardModel>()) const;

    // The search's refinement of one value; returns its colour difference.
    double PolishBySearch(bool skipFreeBlack, const qvDeviceCoord& start, const qvLabTriple& target,
                          qvDeviceCoord& value, bool& keepBlack);

    // The returned difference: at most 1000, negated when negative is set
    // (and then at least 0.000001 in size, so that the sign survives).
    static double SignedDifference(double e, bool negative);

    const qvCountedPointer<qv1DContinuation>& GetContinuationMethod() const { return continuationMethod; }
    const qvCountedPointer<qv1DColorantSelection>& GetColorantSelection() const { return colorantSelection; }
    const qvCountedPointer<qvSearchBasedSeparator>& GetSearchSeparator() const { return searchSeparator; }
    const qvDeviceCoord& GetLowerLimits() const { return lowerLimits; }
    const qvDeviceCoord& GetUpperLimits() const { return upperLimits; }
    uint32_t GetBlackChannel() const { return blackChannel; }
    uint32_t GetSourceBlackChannel() const { return sourceBlackChannel; }
    double GetTolerance() const { return tolerance; }
    bool IsBendActive() const { return bendActive; }

    // Set by the profile and device-link builders: a colour whose black had
    // to be adjusted returns a negative difference.
    bool markBlackAdjustment;

private:
    // Euclidean Lab distance of the model's colour of v from the target.
    double ColourDifference(const qvDeviceCoord& v, const qvLabTriple& target);
    // The bounds of the selection, checked to cover four channels.
    const qvPolytopeBounds& SelectionBounds() const;
    // One search stage of the polish.
    void PolishStage(qvSearchBasedSeparator& search, qvParameterVector& pv, const qvDeviceCoord& start,
                     const qvLabTriple& target, qvDeviceCoord& trial, qvDeviceCoord& value, double& best,
                     bool& feasible, bool& replaced, bool newton);
    // The path of a result that prints the target (A, T and R).
    void SeparateOnManifold(const qvDeviceCoord& start, const qvLabTriple& target,
                            qvDeviceCoord& result, double e, bool& keepBlack, bool& feasible,
                            bool& adjusted);
    // The path of a result that does not (B).
    void SeparateOutOfReach(const qvDeviceCoord& start, const qvLabTriple& target,
                            qvDeviceCoord& result, double e, bool& adjusted);
    // The largest black of the continuation's manifold.
    double ManifoldBlackMaximum();

    uint32_t sourceBlackChannel;
    uint32_t blackChannel;
    double tolerance;
    bool bendActive;
    qvDeviceCoord lowerLimits;
    qvDeviceCoord upperLimits;
    qvCountedPointer<qv1DContinuation> continuationMethod;
    qvCountedPointer<qv1DColorantSelection> colorantSelection;
    qvCountedPointer<qvSearchBasedSeparator> searchSeparator;
    // The polish's stages with black free search on a separator of their
    // own, so that neither minimiser resizes its work between stages.
    qvCountedPointer<qvSearchBasedSeparator> freeSearchSeparator;

    // Working values, kept so that a separation allocates nothing.
    qvLabTriple predicted;
    qvDeviceCoord work;
    qvDeviceCoord anchor;
    qvDeviceCoord startCopy;
    qvDeviceCoord trial;
    qvDeviceCoord polishWork;
    qvParameterVector pvOriginal;
    qvParameterVector pvWork;
    qvParameterVector pvFree;
    std::vector<double> parameter;
};

typedef qvCountedPointer<qvCMYKSeparator> qvCMYKSeparatorPtr;
