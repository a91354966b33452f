// The engine's tone curve: a function of one input, normally in 0 to 1, held
// as the knots of a one-dimensional interpolator, with a step at its start.
// Below its start x1 the curve returns the constant y0; from x1 on it follows
// its knots, whose value at x1 is the curve's y1.
#pragma once

#include <cstdint>
#include <vector>

#include "Interpolation/qv1DFunction.h"
#include "Interpolation/qv1DInterpolator.h"
#include "System/qvCountedPointer.h"

class qvDictionary;
class qvPath;

class qvCurve {
public:
    // How far a shaped curve's value at x1 may differ from the requested y1.
    // Any other stored value behaves as ALLOW_NO_CHANGE_FROM_Y1.
    enum AllowY1ChangeEnum : uint32_t {
        ALLOW_NO_CHANGE_FROM_Y1 = 0,
        ALLOW_INCREASE_ONLY = 1,
        ALLOW_DECREASE_ONLY = 2,
        ALLOW_BOTH = 3
    };

    // "curv"
    static constexpr uint32_t kClassCode = 0x63757276u;
    static constexpr uint32_t kVersion = 1;

    // From parameters: a straight or shaped rise from (x1, y1) to (1, 1). The
    // arguments (false, ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1) give the identity.
    qvCurve(bool linearInterpolateMode, AllowY1ChangeEnum allowY1ChangeMode, double y0, double x1,
            double y1, double highlightContrast);
    // From knot lists, shaped by the parameters when y1 is not 0.
    qvCurve(bool linearInterpolateMode, const std::vector<double>& xKnots,
            const std::vector<double>& yKnots, AllowY1ChangeEnum allowY1ChangeMode, double y0,
            double x1, double y1, double highlightContrast);
    // From the knots of a knot interpolator (linear or Hermite); any other
    // function raises qvArgumentException.
    qvCurve(const qvCountedPointer<qv1DFunction>& function, bool linearInterpolateMode, double y0,
            double x1);
    // Deep copy: the copy owns its own interpolator.
    qvCurve(const qvCurve& other);
    // Restored from its dictionary form.
    explicit qvCurve(const qvDictionary& dictionary);
    // Deep copy, as the copy constructor.
    qvCurve& operator=(const qvCurve& other);

    // A new copy in a new counted pointer.
    virtual qvCountedPointer<qvCurve> Clone() const;
    virtual ~qvCurve();

    // Rebuilds the curve from parameters; leaves highlightContrast and
    // allowY1ChangeMode as they were.
    void Initialize(bool linearInterpolateMode, AllowY1ChangeEnum allowY1ChangeMode, double y0,
                    double x1, double y1, double highlightContrast);
    // Rebuilds the curve from knot lists and parameters.
    void InitializeFromKnots(bool linearInterpolateMode, const std::vector<double>& xKnots,
                             const std::vector<double>& yKnots,
                             AllowY1ChangeEnum allowY1ChangeMode, double y0, double x1, double y1,
                             double highlightContrast);
    // Replaces the knots, then trims them at x1 when x1 is above 0.
    void SetKnots(const std::vector<double>& xKnots, const std::vector<double>& yKnots);
    // Makes the knot list start at (x1, value at x1).
    void TrimKnotsBelowX1();

    // The curve's value at x: y0 below x1 unless the threshold is ignored,
    // else the interpolator's value. Reads only; allocates nothing.
    double Evaluate(const double& x, const bool& ignoreThreshold = false) const {
        if (!ignoreThreshold && x < x1) return y0;
        return interpolator->EvaluateDirect(x);
    }
    // The values at each x of the list, in order.
    std::vector<double> Evaluate(const std::vector<double>& x,
                                 const bool& ignoreThreshold = false) const;

    // A new curve that inverts this one, whose Y knots must rise strictly.
    // The two arguments do not affect the result.
    qvCountedPointer<qvCurve> CreateInverseCurve(bool flag = false, int count = 0) const;

    // Switches the Hermite interpolator's no-overshoot option on.
    void ApplyNoOvershoot();

    // Dictionary form and curve data files. Load trims the knots at an x1
    // above 0 (TrimKnotsBelowX1) unless the dictionary says they are held as
    // they stand, which Save says of a curve whose knots the trim would
    // change (a step to 0 keeps its knots below x1): a saved curve loads back
    // as itself, and a dictionary without that item loads as it always has.
    void Load(const qvDictionary& dictionary);
    void Save(qvDictionary& dictionary) const;
    void LoadCurveDataFile(const qvPath& path);
    void SaveCurveDataFile(const qvPath& path) const;

    // Shaping: installs a new interpolator of 256 knots from x1 to 1 made
    // from the base; may move x1.
    void ShapeFromBase(const qvCountedPointer<qv1DInterpolator>& base,
                       AllowY1ChangeEnum allowY1ChangeMode, double x1, double y1,
                       double highlightContrast);
    // Continues the interpolator's knots down to start with eight
    // extrapolated knots.
    bool ExtendKnotsToStart(const double& start, const qvCountedPointer<qv1DInterpolator>& interp);
    // The same on the curve's own knots.
    bool ExtendKnotsToStart(const double& start);
    // Knot lists starting at (x1, value at x1), then the interpolator's knots
    // from x1 + 1e-7 on; appended to xKnots and yKnots.
    void KnotsFromX1(double x1, const qvCountedPointer<qv1DInterpolator>& interp,
                     std::vector<double>& xKnots, std::vector<double>& yKnots) const;

    // Resampling: n evenly spaced positions from x1 to the last knot into X,
    // the curve's values there (threshold ignored) into Y.
    void ResampleKnots(std::vector<double>& xKnots, std::vector<double>& yKnots,
                       int32_t n) const;
    // Resamples the curve at the knot count its sharpest bend needs within the
    // tolerance (never fewer knots than X holds, never more than 4096).
    static std::vector<double>& AdaptKnotCount(const qvCurve& curve, std::vector<double>& xKnots,
                                               std::vector<double>& yKnots, uint32_t& count,
                                               double tolerance);
    // Makes every segment rise by at least fraction times the mean slope.
    void EnforceMinimumSlope(const double& fraction);

    // Read directly by other parts of the engine.
    qvCountedPointer<qv1DInterpolator> interpolator;
    double y0;
    double x1;
    bool linearInterpolateMode;
    bool invertedCurve;
    double highlightContrast;
    AllowY1ChangeEnum allowY1ChangeMode;

private:
    // A new, empty interpolator of the kind linearInterpolateMode selects.
    qvCountedPointer<qv1DInterpolator> NewInterpolator() const;
    // A deep copy of an interpolator of the given kind.
    static qvCountedPointer<qv1DInterpolator> CopyInterpolator(const qv1DInterpolator& source,
                                                               bool linear);
};

// AdaptKnotCount for bare knot lists, through a temporary Hermite curve.
std::vector<double>& qvAdaptKnotCount(std::vector<double>& xKnots, std::vector<double>& yKnots,
                                      uint32_t& count, double tolerance);
