// A separator that combines the ways of finding device values for one
// target: an optional CMYK stage (a CMYK separator with colorimetric GCR or
// closest-CMYK black generation, seen through per-channel minimum-dot
// curves), then a search over every on/off combination of the search
// model's channels from four start points each, keeping the candidate whose
// colour comes closest (optionally also the one that moves least from the
// previous result). The spot-colour recipe generator is its creator.
//
// A separation changes the pending parameter vector and the working state of
// the searches: one thread per separator; Clone gives another worker its own.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "CoordinateTransforms/qvCurveDeviceCoordTransformation.h"
#include "GamutGeometry/qvPolytope.h"
#include "Minimization/qvParameterVector.h"
#include "Separators/qvCMYKSeparator.h"
#include "Separators/qvColorantSelection.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "Separators/qvSeparator.h"

class qvUberSeparator : public qvSeparator {
public:
    // A difference at which the search stops early.
    static constexpr double kEnoughSearch = 5.1e-05;
    // A CMYK stage result this close ends the separation.
    static constexpr double kEnoughCMYKStage = 0.009;
    // The difference reported when no candidate was taken.
    static constexpr double kNoCandidate = 999.0;
    // How far a candidate's values may sum above the bounds' limit.
    static constexpr double kSumLimitSlack = 1e-9;

    // On the search model's device space; no combinations until Initialize.
    explicit qvUberSeparator(const qvDeviceSpace& space);
    qvUberSeparator(const qvUberSeparator&) = delete;
    qvUberSeparator& operator=(const qvUberSeparator&) = delete;
    ~qvUberSeparator() override;

    // Sets the separator up; may be called again and replaces everything.
    // The CMYK stage runs when the CMYK model's channels are all C, M, Y or
    // K, searchOnly is false and the selection is a colorimetric GCR (which
    // is given the stage model and initialised here) or a closest-CMYK one
    // (used as prepared). keepContinuity holds only for a CMYK model. Empty
    // models or bounds raise qvArgumentNullException, bounds with fewer
    // minimums or maximums than the search model has channels
    // qvArgumentInvalidException, before anything changes. Returns true.
    bool Initialize(const qvCountedPointer<qvForwardModel>& searchModel,
                    const qvCountedPointer<qvForwardModel>& cmykModel,
                    const qvCountedPointer<qvPolytopeBounds>& bounds,
                    const qvCountedPointer<qvColorantSelection>& selection,
                    const qvCountedPointer<qvDistanceMeasure>& measure, const qvXYZ& white,
                    bool searchOnly, bool absoluteMatch, bool keepContinuity);

    // Channels the vector fixes (status 2) stay at its values for the next
    // separation only. A vector of another parameter count than the search
    // model's channels raises qvArgumentNullException and is not kept.
    void SetParameterVector(const qvCountedPointer<qvParameterVector>& parameters);

    // `result` holds on entry the first start point of the search (when its
    // values sum above 0) and the reference of the continuity penalty; on
    // return the values found. A candidate whose values sum above the
    // bounds' limit is taken only when no candidate within it was (the CMYK
    // stage keeps the limit through its selection). Returns the remaining
    // Lab distance (999 when no candidate was taken).
    double Separate(const qvLabTriple& target, qvDeviceCoord& result) override;
    // The start point is not used.
    double Separate(const qvDeviceCoord& start, const qvLabTriple& target,
                    qvDeviceCoord& result) override;

    // A separator for another worker that separates exactly as this one, on
    // clones of the models; the bounds, the combinations and the GCR
    // selection's gamut are shared (only read).
    qvCountedPointer<qvUberSeparator> Clone() const;

    // The continuity penalty of x against previous (see Separate).
    static double ContinuityPenalty(const qvDeviceCoord& previous, const qvDeviceCoord& x);

    const std::vector<qvParameterVector>& GetCombinations() const { return combinations; }
    const qvCountedPointer<qvParameterVector>& GetPendingParameterVector() const { return pendingParameterVector; }
    const qvCountedPointer<qvCMYKSeparator>& GetCMYKSeparator() const { return cmykSeparator; }
    const qvCountedPointer<qvCurveDeviceCoordTransformation>& GetMinimumDotTransform() const {
        return minimumDotTransform;
    }
    bool HasCMYKStage() const { return cmykFirst; }
    bool IsAbsoluteMatch() const { return absoluteMatch; }
    bool KeepsContinuity() const { return keepContinuity; }

private:
    // The connectors, the search and, with cmykFirst, the minimum-dot curves
    // and the stage model, from the members.
    void BuildParts();
    // Appends the 2^n on/off combinations over the channel order.
    void Enumerate(const std::vector<uint32_t>& order, uint32_t depth, qvParameterVector& working);
    // The candidate list of a separation with a pending vector.
    void BuildPendingCandidates();
    // |model(x) - lab|.
    double Difference(qvForwardModel& model, const qvDeviceCoord& x, const qvLabTriple& lab);

    qvCountedPointer<qvParameterVector> pendingParameterVector;
    std::vector<qvParameterVector> combinations;
    qvCountedPointer<qvForwardModel> searchModel;
    qvCountedPointer<qvForwardModel> cmykModel;
    qvCountedPointer<qvForwardModel> cmykStageModel;
    qvCountedPointer<qvPolytopeBounds> deviceBounds;
    qvCountedPointer<qvDistanceMeasure> distanceMeasure;
    qvCountedPointer<qvCMYKSeparator> cmykSeparator;
    qvCountedPointer<qvSeparator> searchSeparator;
    qvCountedPointer<qvCurveDeviceCoordTransformation> minimumDotTransform;
    qvCountedPointer<qvAbsoluteToRelativeConnector> minimumDotWhiteConnector;
    qvCountedPointer<qvAbsoluteToRelativeConnector> targetConnector;
    qvCountedPointer<qvAbsoluteToRelativeConnector> cmykMediaConnector;
    qvXYZ targetWhite;
    bool cmykFirst;
    bool absoluteMatch;
    bool keepContinuity;

    // Working values of a separation, kept so that it allocates little.
    std::vector<qvParameterVector> pendingCandidates;
    qvDeviceCoord previous;
    qvDeviceCoord stageValue;
    qvDeviceCoord working;
    qvDeviceCoord trial;
    qvDeviceCoord overLimit;
    qvLabTriple predicted;
};

typedef qvCountedPointer<qvUberSeparator> qvUberSeparatorPtr;
