// The solution manifold of a target colour for a CMYK model (black last):
// an initial point by search, a predictor-corrector path follower toward
// more and less black, a direct search at fixed black values where the path
// turns back, and one interpolating function per channel over black built
// from the sorted and pruned knots.
//
// One thread per continuation; the model is only evaluated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ColorSpaces/qvXYZ.h"
#include "Minimization/qvParameterVector.h"
#include "PointInversion/qvContinuationMethod.h"
#include "PointInversion/qvMatrix.h"
#include "ColorantConstraints/qv1DCompositeSolutionRegion.h"

class qvSearchBasedSeparator;

class qv1DContinuation : public qvContinuationMethod {
public:
    // TracePath results.
    enum : int32_t {
        kTraceStopped = 0,
        kTraceReachedEnd = 1,
        kTraceReversed = 4,
        kTraceNoModel = 6,
        kTraceIllConditioned = 7,
        kTraceZeroPivot = 8
    };
    static constexpr uint32_t kMaxJacobians = 2000;
    static constexpr uint32_t kReservedKnots = 1024;

    qv1DContinuation();
    qv1DContinuation(const qv1DContinuation&) = delete;
    qv1DContinuation& operator=(const qv1DContinuation&) = delete;
    ~qv1DContinuation() override;

    // Shares the model with the manifold and sizes the working point and
    // the limits (0 and 1) to its channels.
    void SetForwardModel(const qvCountedPointer<qvForwardModel>& model) override;
    // SolveWithin the object's limits.
    void Solve(const qvLabTriple& target) override;
    // A model other than four channels raises qvInvalidOperationException.
    bool SolveWithin(const qvLabTriple& target, const qvDeviceCoord& lower, const qvDeviceCoord& upper);
    // Traces from the start point when it prints the target within the
    // threshold (or skipCheck is set); otherwise the manifold is the
    // extended curve around the start point.
    bool SolveFrom(const qvDeviceCoord& start, const qvLabTriple& target, const qvDeviceCoord& lower,
                   const qvDeviceCoord& upper, bool skipCheck);

    // The steps, public for callers that drive them and for checks.
    bool FindInitialPoint(qvDeviceCoord& point);
    int32_t TracePath(const std::vector<double>& start, const qvDeviceCoord& lower,
                      const qvDeviceCoord& upper, bool storeStart, double direction);
    void TraceManifold(const std::vector<double>& start, const qvDeviceCoord& lower,
                       const qvDeviceCoord& upper);
    void DirectSearch(std::vector<std::vector<double>>& points, const qvDeviceCoord& lower,
                      const qvDeviceCoord& upper, std::vector<double>& distances, uint32_t samples,
                      double lowest, double highest);
    void SortPruneAndRefineKnots(uint32_t parameterChannel, const qvDeviceCoord& lower,
                                 const qvDeviceCoord& upper);
    void PruneKnots(const qvDeviceCoord& lower, const qvDeviceCoord& upper, bool& firstOutside,
                    bool& lastOutside);
    bool Bisection(double a, double b, double& endpoint, const qvDeviceCoord& lower,
                   const qvDeviceCoord& upper);
    void MakeExtendedPointSpaceCurve(const std::vector<double>& point, const qvDeviceCoord& lower,
                                     const qvDeviceCoord& upper);
    void BuildChannelFunctions();

    const qvDeviceCoord& GetLowerLimits() const { return lowerLimits; }
    const qvDeviceCoord& GetUpperLimits() const { return upperLimits; }
    const std::vector<qv1DHermiteInterpolator>& GetChannelFunctions() const { return channelFunctions; }

    // Device points in the order found; rebuilt on every solve.
    std::vector<std::vector<double>> knots;
    // Largest Lab distance at which a point prints the target.
    double distanceThreshold;
    // Writes the trace to the engine log.
    bool verbose;

private:
    void CheckModel() const;
    void StartGuess(std::vector<double>& w) const;
    double SquaredDistance(const std::vector<double>& x);
    bool Inside(const std::vector<double>& x, const qvDeviceCoord& lower, const qvDeviceCoord& upper) const;
    // Jt (n x 3) by central differences at x clamped to [0, 1].
    void ComputeJacobian(const std::vector<double>& x);
    // QR of Jt into factor and rotations; false on a zero pivot.
    bool Factorize(double& condition);
    // The point the channel functions give at s.
    void FunctionsAt(double s, std::vector<double>& p) const;
    // Tries black k/25 for k = 13 ... 0, 14 ... 25; true when a point within
    // the threshold is found.
    bool FixedBlackLoop(qvSearchBasedSeparator& separator, qvParameterVector& space,
                        qvDeviceCoord& trial, qvDeviceCoord& point, double& best);
    void Trace(const std::string& text) const;
    // A fixed text: nothing is built unless the trace is on.
    void Trace(const char* text) const;
    std::string Values(const std::vector<double>& v) const;
    // The searches on the model, made once per model: all channels free, and
    // black fixed (the fixed-black loop and the direct search), so that
    // neither minimiser changes size between searches.
    qvSearchBasedSeparator& FreeSearch();
    qvSearchBasedSeparator& FixedBlackSearch();
    // Sizes the working storage (with the model) for paths of up to
    // kReservedKnots knots: solves within that allocate nothing.
    void ReserveWorkspace();
    // Gives the channel functions to the manifold, whose copies keep the
    // same room, with the target.
    void HandOverChannelFunctions();
    // Empties the knot list, keeping the knots' storage for the next ones.
    void ReleaseKnots();
    // Appends a knot with the values of v (from the kept storage when any).
    void AddKnot(const std::vector<double>& v);
    // Stable sort of the knots by their last value.
    void SortKnots();
    // The same for any list of points: its storage goes to the kept
    // storage, and points are appended from it.
    void ReleaseList(std::vector<std::vector<double>>& list);
    void PoolPush(std::vector<std::vector<double>>& list, const std::vector<double>& v);

    qvXYZ targetXYZ;
    qvLabTriple target;
    qvDeviceCoord workingPoint;
    std::vector<qv1DHermiteInterpolator> channelFunctions;
    qvDeviceCoord lowerLimits;
    qvDeviceCoord upperLimits;
    qv1DSolutionManifold* manifold;

    qvMatrix jacobian;
    qvMatrix factor;
    qvMatrix rotations;
    std::vector<double> u, t, y, z, delta, scratch;

    // Working storage kept between solves, so that a continuation that has
    // solved a few colours allocates nothing more on its main paths.
    qvCountedPointer<qvSearchBasedSeparator> freeSearch;
    qvCountedPointer<qvSearchBasedSeparator> fixedBlackSearch;
    qvParameterVector searchSpace;
    qvDeviceCoord initialPoint;
    qvDeviceCoord initialTrial;
    std::vector<double> guess;
    std::vector<double> extendedPoint;
    bool functionsBuilt = false;
    std::vector<std::vector<double>> spareKnots;
    std::vector<std::vector<double>> sortedKnots;
    std::vector<uint32_t> knotOrder;
    std::vector<uint32_t> knotMerge;
    std::vector<double> functionX;
    std::vector<double> functionY;
    // The direct search after a path reversal.
    std::vector<std::vector<double>> directSamples;
    std::vector<std::vector<double>> directAccepted;
    std::vector<std::vector<double>> directPolish;
    std::vector<std::vector<double>> directInside;
    std::vector<std::vector<double>> directOutside;
    std::vector<std::vector<double>> directMerged;
    std::vector<double> directDistances;
    std::vector<double> directPolishDistances;
    std::vector<double> directStart;
    qvDeviceCoord directPoint;
};
