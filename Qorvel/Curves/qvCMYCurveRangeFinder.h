// How far the colour printed at the current cyan, magenta and yellow values
// can move when the three transfer curves change at those values only: the
// lowest and highest lightness reachable at the current a*, b*, and the
// largest chroma radius reachable in given hue directions at the current L*.
// A colour is reachable when the separator finds CMY values for it within
// each channel's knot window (remaining difference at most 0.01) and each
// curve, changed at its current value by the difference found, still rises
// strictly; a search that falls short is started again from further points
// of the windows before a colour counts as out of reach.
#pragma once

#include <cstdint>
#include <vector>

#include "ColorSpaces/qvDeviceCoord.h"
#include "ColorSpaces/qvLab.h"
#include "Curves/qvCurve.h"
#include "ForwardModels/qvForwardModel.h"
#include "Minimization/qvParameterVector.h"
#include "System/qvCountedPointer.h"

class qvDictionary;
class qvSearchBasedSeparator;

class qvCMYCurveRangeFinder {
public:
    // A remaining colour difference at most this counts as reached.
    static constexpr double kReachedResidual = 0.01;
    // The searches halve their step until it is no longer above this.
    static constexpr double kStepLimit = 0.025;

    // knots: lower knot, current value, upper knot for cyan, magenta and
    // yellow (9 values); curves: at least 3 (cyan, magenta, yellow; further
    // curves are kept and not used). The options are not read. Channels from
    // the fourth on are held at 0.
    qvCMYCurveRangeFinder(const qvCountedPointer<qvForwardModel>& model,
                          const std::vector<qvCountedPointer<qvCurve>>& curves,
                          const std::vector<double>& knots, const qvDictionary* options);
    ~qvCMYCurveRangeFinder();
    qvCMYCurveRangeFinder(const qvCMYCurveRangeFinder&) = delete;
    qvCMYCurveRangeFinder& operator=(const qvCMYCurveRangeFinder&) = delete;

    // Bisection over L* from 0 (or 100) at the current a*, b*; never above
    // (below) the current L*. Probes are clamped to L* 0..100.
    double FindMinLightness();
    double FindMaxLightness();
    // One radius per angle (radians, 0 along +a*), measured from the current
    // a*, b*; 0 where nothing is reachable.
    std::vector<double> FindMaxRadii(const std::vector<double>& angles);

    // Whether a search that ended this far from its target reached it.
    static bool IsResidualReached(double residual) { return residual <= kReachedResidual; }
    // Whether the target is reachable: searches from the values that last
    // reached a target, then from the operating point, the middle and the
    // corners of the knot windows, until one reaches it.
    bool IsReachable(const qvLabTriple& target);

    const qvLabTriple& GetCurrentLab() const { return currentLab; }
    // Number of reachability tests run so far.
    uint32_t GetTestCount() const { return testCount; }

private:
    // One search from start; true when it reaches the target with every
    // changed curve still rising.
    bool Accepts(const qvLabTriple& target, const qvDeviceCoord& start);

    qvCountedPointer<qvForwardModel> model;
    qvCountedPointer<qvSearchBasedSeparator> separator;
    std::vector<qvCountedPointer<qvCurve>> curves;
    uint32_t channelCount;
    qvLabTriple currentLab;
    qvDeviceCoord foundDevice;
    qvDeviceCoord currentDevice;
    qvDeviceCoord reachedDevice;
    std::vector<qvDeviceCoord> starts;
    std::vector<double> knotX[3];
    std::vector<double> knotChange[3];
    std::vector<double> evalX;
    std::vector<double> evalY;
    qvParameterVector parameters;
    uint32_t testCount = 0;
};
