/*
 * Finds the limits of lightness and chroma by probing target colours with a step that halves after
 * each probe. The constructor evaluates the current colour, builds the fixed list of starts and
 * bounds the separator to the knot windows. Each probe goes through IsReachable, which tries
 * Accepts from one start after another. The last successful device values are kept in
 * reachedDevice and seed the next probe, whichever search makes it. Probes also share scratch
 * members, so one object serves one search at a time.
 */
#include "Curves/qvCMYCurveRangeFinder.h"

#include <algorithm>
#include <cmath>

#include "Curves/qvCurveKnotPoints.h"
#include "Separators/qvSearchBasedSeparator.h"
#include "Utilities/qvException.h"

qvCMYCurveRangeFinder::qvCMYCurveRangeFinder(const qvCountedPointer<qvForwardModel>& model_,
                                             const std::vector<qvCountedPointer<qvCurve>>& curves_,
                                             const std::vector<double>& knots, const qvDictionary*)
    : model(model_), curves(curves_), channelCount(0) {
    if (model.IsEmpty()) throw qvArgumentNullException("The CMY range needs a forward model", QV_HERE);
    if (curves.size() < 3 || knots.size() != 9)
        throw qvArgumentInvalidException("The CMY range needs 3 curves and 9 knot values", QV_HERE);
    for (const qvCountedPointer<qvCurve>& c : curves)
        if (c.IsEmpty()) throw qvArgumentNullException("The CMY range needs every curve", QV_HERE);
    channelCount = model->GetNumChannels();
    if (channelCount < 3) throw qvArgumentInvalidException("The CMY range needs a model of at least 3 channels", QV_HERE);
    separator = qvCountedPointer<qvSearchBasedSeparator>(new qvSearchBasedSeparator(model, true));
    foundDevice = qvDeviceCoord(channelCount);
    currentDevice = qvDeviceCoord(channelCount);
    for (uint32_t c = 0; c < 3; ++c) {
        knotX[c].assign(knots.begin() + 3 * c, knots.begin() + 3 * c + 3);
        // The outer two changes stay 0 for good; Accepts writes only the middle one, so a curve
        // moves at its current value while the window's end knots stay put.
        knotChange[c].assign(3, 0.0);
        currentDevice[c] = knotX[c][1];
    }
    model->Evaluate(currentDevice, currentLab);
    reachedDevice = currentDevice;
    // Further starts of a search that ends short of its target: the
    // operating point, the middle of the knot windows and the corners of the
    // windows drawn a tenth inwards.
    starts.push_back(currentDevice);
    for (uint32_t corner = 0; corner <= 8; ++corner) {
        // Bit c of corner picks the upper end for channel c, and 8 means the middle. For a window
        // of 0.2 to 0.6 the inset ends are 0.24 and 0.56.
        qvDeviceCoord d(channelCount);
        for (uint32_t c = 0; c < 3; ++c) {
            const double lo = knotX[c][0], hi = knotX[c][2];
            d[c] = corner == 8 ? 0.5 * (lo + hi) : ((corner >> c & 1) != 0 ? hi - 0.1 * (hi - lo) : lo + 0.1 * (hi - lo));
        }
        // The middle of windows centred on the operating point is that point.
        if (!(d == currentDevice)) starts.push_back(d);
    }
    parameters = qvParameterVector(channelCount);
    for (uint32_t c = 0; c < channelCount; ++c) {
        if (c < 3) parameters.SetParameter(c, 0.0, qvParameterBounded, knotX[c][0], knotX[c][2]);
        else parameters.SetParameter(c, 0.0, qvParameterFixed, 0.0, 1.0);
    }
    separator->SetParameterVector(parameters);
}

qvCMYCurveRangeFinder::~qvCMYCurveRangeFinder() = default;

bool qvCMYCurveRangeFinder::Accepts(const qvLabTriple& target, const qvDeviceCoord& start) {
    // foundDevice goes in as the start and comes back as the values found. reachedDevice takes
    // them only after the residual and all three curves pass, so a failed search never spoils the
    // next start.
    foundDevice = start;
    const double residual = separator->Separate(target, foundDevice);
    if (!IsResidualReached(residual)) return false;
    for (uint32_t k = 0; k < 3; ++k) {
        knotChange[k][1] = foundDevice[k] - currentDevice[k];
        bool rising = true;
        qvEvalChangedCurve(*curves[k], knotX[k], knotChange[k], evalX, evalY, rising);
        if (!rising) return false;
    }
    reachedDevice = foundDevice;
    return true;
}

bool qvCMYCurveRangeFinder::IsReachable(const qvLabTriple& target) {
    // Counts targets, not searches: one target may cost a search from each start.
    ++testCount;
    // A local search from one point stops at the windows' walls or in a
    // valley short of colours that other values reach: the last values that
    // reached their target first, then the fixed starts.
    if (Accepts(target, reachedDevice)) return true;
    // The search that just failed started from reachedDevice.
    const qvDeviceCoord tried = reachedDevice;
    for (const qvDeviceCoord& start : starts)
        if (!(start == tried) && Accepts(target, start)) return true;
    return false;
}

double qvCMYCurveRangeFinder::FindMinLightness() {
    double best = currentLab.L;
    // The first probe is the extreme itself, and later ones move by a halving step. A current L*
    // of 60 gives steps from 30 down to about 0.029, eleven probes; a current L* of 0 gives no
    // probe and returns 0. The result is a lightness that was reached, or the current one.
    double step = 0.5 * best;
    double L = 0.0;
    while (step > kStepLimit) {
        const double probe = std::clamp(L, 0.0, 100.0);
        if (IsReachable({probe, currentLab.a, currentLab.b})) {
            best = std::min(best, probe);
            L -= step;
        } else {
            L += step;
        }
        step *= 0.5;
    }
    return best;
}

double qvCMYCurveRangeFinder::FindMaxLightness() {
    double best = currentLab.L;
    double step = 0.5 * (100.0 - best);
    double L = 100.0;
    while (step > kStepLimit) {
        const double probe = std::clamp(L, 0.0, 100.0);
        if (IsReachable({probe, currentLab.a, currentLab.b})) {
            best = std::max(best, probe);
            L += step;
        } else {
            L -= step;
        }
        step *= 0.5;
    }
    return best;
}

std::vector<double> qvCMYCurveRangeFinder::FindMaxRadii(const std::vector<double>& angles) {
    std::vector<double> radii;
    radii.reserve(angles.size());
    for (const double h : angles) {
        // Twelve probes per angle, with steps from 64 to 0.03125. If none succeeds, r is 0.0625 at
        // the last probe, so a tested radius is always above 0 and best stays 0.
        double best = 0.0, r = 128.0, step = 64.0;
        const double c = std::cos(h), s = std::sin(h);
        while (step > kStepLimit) {
            const double a = currentLab.a + r * c;
            const double b = currentLab.b + r * s;
            // A point outside the a*, b* limits counts as a miss without a search and does not
            // raise the test count.
            if (a > -128.0 && a < 127.0 && b > -128.0 && b < 127.0 && IsReachable({currentLab.L, a, b})) {
                best = std::max(best, r);
                r += step;
            } else {
                r -= step;
            }
            step *= 0.5;
        }
        radii.push_back(best);
    }
    return radii;
}
