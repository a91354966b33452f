// Base of the one-dimensional curve fits (polynomial and Hermite): the fit
// settings, the measured data and the data preparation every fit runs before
// it minimises: data below a discontinuity dropped, equal x merged, highlight
// outliers pulled toward a line, a start value estimated and put in front,
// and x mapped through the discontinuity curve.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Curves/qvCurve.h"
#include "Minimization/qvMinimization.h"
#include "Minimization/qvObjectiveFunction.h"
#include "System/qvCountedPointer.h"

class qvFit1DCurve : public qvObjectiveFunction {
public:
    // One trial line and parabola of the start-value estimation.
    struct StartTrial {
        double lineStart = 0.0;
        double quadStart = 0.0;
        double quadA = 0.0;
        double quadB = 0.0;
        double quadC = 0.0;
        double lineDeviation = 0.0;
        double lineA = 0.0;
        double lineSlope = 0.0;
        double lineIntercept = 0.0;
        double quadDeviation = 0.0;
        double lineSpreadRatio = 0.0;
        double quadSpreadRatio = 0.0;
    };

    qvFit1DCurve();
    // A copy owns its own discontinuity curve and starts without a minimiser
    // (a minimiser is bound to the object it minimises).
    qvFit1DCurve(const qvFit1DCurve& other);
    qvFit1DCurve& operator=(const qvFit1DCurve& other);
    ~qvFit1DCurve() override;

    // The objective value, the sum of the derived fit's squared residuals.
    double SumOfSquares(const qvParameterVector& parameters) override = 0;
    // Fits a curve to the parallel lists x and y.
    virtual qvCountedPointer<qvCurve> Fit(const std::vector<double>& x,
                                          const std::vector<double>& y) = 0;
    // 0 selects the derived fit's default; otherwise 1 (2 when neither end-point
    // flag is set) to 4096, else qvArgumentException.
    virtual void SetDegreesOfFreedom(int32_t degreesOfFreedom);

    // Sets or clears the discontinuity: on, a linear curve from (startX,
    // startValue) to (1, 1) that is 0 below startX.
    void SetDiscontinuity(const bool& on, double startX, double startValue);

    // Mean of the ys whose x lies within 1e-5 of x; 0 when there is none.
    static double AverageYAt(double x, const std::vector<double>& xs,
                             const std::vector<double>& ys);
    // weight * (excess above upper squared + shortfall below lower squared).
    static double BoundPenalty(const double& value, const double& lower, const double& upper,
                               double weight);

    // Prepares fitX and fitY (and rewrites xData, yData, the domain and the
    // start fields) from the lists Fit received; knot positions are mapped
    // onto the discontinuity's range and pruned in place.
    void PrepareFitData(const std::vector<double>& x, const std::vector<double>& y,
                        std::vector<double>& knotPositions);

    // Highlight outlier rejection: points near the first x that lie far from
    // the highlight line, or after which the data fall steeply, are pulled
    // toward that line. outX and outY receive the result.
    static void OutlierRejection(const std::vector<double>& x, const std::vector<double>& y,
                                 std::vector<double>& outX, std::vector<double>& outY);
    // Least-squares line through the points 0 to n; outputs unchanged when no
    // line is fitted (fewer than 3 points, or n + 1 not below the list
    // length). True when the points span less than 0.08 in x.
    static bool FitLine(int32_t n, const std::vector<double>& x, const std::vector<double>& y,
                        double& slope, double& intercept, double& spread);
    // Sample standard deviation of the line's values over the points 0 to n - 1.
    static double FittedValueSpread(double slope, double intercept, int32_t n,
                                    const std::vector<double>& x);

    // Start value at x1 and its bounds from the highlight data.
    static void EstimateStartValue(const std::vector<double>& fitX, const std::vector<double>& fitY,
                                   double x1, double c, bool discontinuityOn,
                                   std::vector<double>& knotPositions, double& onsetX,
                                   double& startLower, double& startUpper, double& startValue,
                                   bool& constrainStart);
    // Least-squares parabola through the points 0 to n (all outputs 0 when
    // none is fitted). True when the points span less than 0.08 in x.
    static bool FitQuadratic(int32_t n, const std::vector<double>& x,
                             const std::vector<double>& y, double& a, double& b, double& c,
                             double& spread);
    // Residual deviation and spread ratio of a parabola over the points 0 to n - 1.
    static void EvaluateFitQuality(int32_t n, const std::vector<double>& x,
                                   const std::vector<double>& y, double a, double b, double c,
                                   double& deviation, double& spreadRatio);
    // Index where a steep onset of the data ends; 0 when none is found.
    static int32_t FindSlopeBreak(const std::vector<double>& x, const std::vector<double>& y);
    // Mean start value and deviation of the trials that fit better than the
    // median trial; false when no trial qualifies.
    static bool SelectStartValue(double x1, const std::vector<StartTrial>& trials,
                                 double& startMean, double& deviationMean);

    // Sample standard deviation (divisor n - 1) of the values; 0 below 2 values.
    static double SampleStandardDeviation(const std::vector<double>& values);

protected:
    // The result curve of a derived fit: segments + 1 knots evenly spaced from
    // the start (the discontinuity's x1, else xMin) to xMax, each with the
    // fitted function's value at the knot (mapped through the discontinuity
    // curve when one is set); the end values pinned when the end points are
    // constrained; the discontinuity's y0 and x1 carried over; raised to the
    // minimum slope when monotonic.
    qvCountedPointer<qvCurve> BuildResultCurve(uint32_t segments,
                                               const std::function<double(double)>& fitted) const;

public:
    // Settings and working state, read and written by the derived fits.
    bool yEndPointsConstrained;
    bool yStartKeptAtDiscontinuity;
    double onsetX;
    double xMin;
    double xMax;
    double yStart;
    double yEnd;
    bool monotonic;
    double yMin;
    double yMax;
    int32_t degreesOfFreedom;
    double smoothing;
    std::vector<double> xData;
    std::vector<double> yData;
    bool discontinuityOn;
    qvCountedPointer<qvCurve> discontinuityCurve;
    std::vector<double> fitX;
    std::vector<double> fitY;
    qvCountedPointer<qvMinimization> minimizer;
    bool constrainStart;
    double startValue;
    double startLower;
    double startUpper;
};
