/*
 * Inverts a profile's forward model by bounded search to find device values that keep a colour or
 * reach a chosen lightness. The first class takes the Lab of the point, holds black at a slightly
 * changed value and searches the other channels for that same Lab; the difference in device values
 * is the vector. The second makes the model media-relative and walks twice from the point, each
 * device value found being the start of the search for the next lightness.
 */
#include "ColorEditors/qvEditFindManifoldVector.h"

#include <algorithm>
#include <cmath>

#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "Minimization/qvParameterVector.h"

namespace {
uint32_t BlackChannelOf(const qvForwardModel& model) {
    uint32_t index = 3;
    // The index is set again after a failed search, so the result is 3 whatever the call left in
    // it.
    if (!model.m_DeviceSpace.FindColorant(qvColorantBlack, index)) index = 3;
    return index;
}

qvDeviceCoord CoordOf(const std::vector<double>& values) {
    qvDeviceCoord c(static_cast<uint32_t>(values.size()));
    for (uint32_t i = 0; i < c.GetNumChannels(); ++i) c[i] = values[i];
    return c;
}

// Every channel searched within its bounds (limited to [0, 1]).
void SetSearchBounds(qvSearchBasedSeparator& separator, const std::vector<double>& lower,
                     const std::vector<double>& upper, const qvDeviceCoord& start) {
    const uint32_t n = static_cast<uint32_t>(lower.size());
    qvParameterVector parameters(n);
    for (uint32_t i = 0; i < n; ++i) {
        const double lo = std::clamp(lower[i], 0.0, 1.0), hi = std::clamp(upper[i], 0.0, 1.0);
        // The start is pulled into its own window, so it satisfies the bounds even where the
        // window was cut at 0 or 1.
        parameters.SetParameter(i, std::clamp(start[i], lo, hi), qvParameterBounded, lo, hi);
    }
    separator.SetParameterVector(parameters);
}
}  // namespace

qvEditFindManifoldVector::qvEditFindManifoldVector(const qvICCProfilePtr& profile,
                                                   const std::vector<double>& devicePoint) {
    if (profile.IsEmpty()) return;
    const qvForwardModelPtr model = qvForwardModelFactory::CreateFromProfile(*profile);
    const uint32_t n = model->GetNumChannels();
    if (devicePoint.size() != n) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
    qvLabTriple target;
    const qvDeviceCoord start = CoordOf(devicePoint);
    model->Evaluate(start, target);
    point = devicePoint;
    blackChannel = BlackChannelOf(*model);
    // With three channels the fallback index 3 is out of range and the search is skipped;
    // blackChannel is already set by then.
    if (blackChannel >= n) return;
    separator = qvSearchBasedSeparatorPtr(new qvSearchBasedSeparator(model, false));
    double black = devicePoint[blackChannel];
    // Black moves up by 0.005, or down when there is no room above: 0.3 becomes 0.305 and 0.997
    // becomes 0.992.
    black = std::clamp(black >= 0.995 ? black - 0.005 : black + 0.005, 0.0, 1.0);
    qvParameterVector parameters(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (i == blackChannel)
            parameters.SetParameter(i, black, qvParameterFixed, black, black);
        else
            parameters.SetParameter(i, std::clamp(devicePoint[i], 0.0, 1.0), qvParameterBounded, 0.0, 1.0);
    }
    separator->SetParameterVector(parameters);
    qvDeviceCoord device = start;
    device[blackChannel] = black;
    separator->Separate(target, device);
    manifoldVector.resize(n);
    // The black entry is the step itself, so its sign tells which way black was moved.
    for (uint32_t i = 0; i < n; ++i) manifoldVector[i] = device[i] - devicePoint[i];
    found = true;
}

qvEditFindManifoldVector::~qvEditFindManifoldVector() {}

bool qvEditFindManifoldVector::GetVector(std::vector<double>& out) const {
    // When nothing was found the member is empty, and out is emptied too.
    if (&out != &manifoldVector) out = manifoldVector;
    return found;
}

qvEditFindLstarManifoldVector::qvEditFindLstarManifoldVector(const qvICCProfilePtr& profile,
                                                             const std::vector<double>& devicePoint) {
    if (profile.IsEmpty()) return;
    const qvForwardModelPtr model = qvForwardModelFactory::CreateFromProfile(*profile);
    // The connector makes the searched lightness relative to the media white, so that L* 100 is
    // the medium's own white.
    const qvCountedPointer<qvConnector> connector(new qvAbsoluteToRelativeConnector(
        model->m_ConvertXYZLab.GetReferenceWhite(), model->m_MediaWhite));
    relativeModel = qvForwardModelPtr(new qvConnectedForwardModel(model, connector));
    channelCount = relativeModel->GetNumChannels();
    separator = qvSearchBasedSeparatorPtr(new qvSearchBasedSeparator(relativeModel, false));
    point = devicePoint;
    if (devicePoint.size() != channelCount)
        throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
    blackChannel = BlackChannelOf(*model);
    if (blackChannel >= channelCount && channelCount < 3) return;
    double sum = 0.0;
    for (double v : devicePoint) sum += v;
    // Walk divides by this sum, so a point without colorant has to stop here; the form of the test
    // also catches NaN.
    if (!(sum > 0.0))
        throw qvArgumentInvalidException("Device value without colorant", QV_HERE);
    qvLabTriple start;
    relativeModel->Evaluate(CoordOf(devicePoint), start);
    lightnessMap[start.L] = CoordOf(devicePoint);
    Walk(-1, start);
    Walk(+1, start);
    found = true;
}

qvEditFindLstarManifoldVector::~qvEditFindLstarManifoldVector() {}

void qvEditFindLstarManifoldVector::Walk(int direction, const qvLabTriple& start) {
    const uint32_t n = channelCount;
    double sum = 0.0;
    for (double v : point) sum += v;
    std::vector<double> step(n), lower(n), upper(n);
    // The step shares 0.06 among the channels by their part of the colorant, plus a trace that
    // lets an empty channel move. For (0.3, 0.1, 0, 0) the steps are 0.04505, 0.01505, 0.00005 and
    // 0.00005.
    for (uint32_t i = 0; i < n; ++i) step[i] = 0.06 * point[i] / sum + 5e-05;
    qvDeviceCoord cur = CoordOf(point);
    qvLabTriple target = start;
    for (int s = 0; s < 101; ++s) {
        double curSum = 0.0;
        bool high = false;
        for (uint32_t i = 0; i < n; ++i) {
            curSum += cur[i];
            high = high || cur[i] > 0.85;
        }
        if (high)
            for (double& v : step) v = std::max(v, 0.01 * curSum);
        // The window opens to one side only: a darker step may only add colorant and a lighter one
        // may only remove it.
        for (uint32_t i = 0; i < n; ++i) {
            lower[i] = direction < 0 ? cur[i] : cur[i] - step[i];
            upper[i] = direction < 0 ? cur[i] + step[i] : cur[i];
        }
        SetSearchBounds(*separator, lower, upper, cur);
        // The clamp makes the last target exactly 0 or 100, which the equality test ending the
        // loop relies on. From 52.4 the darker walk visits 51.4, 50.4 and so on to 0.4, then 0.
        target.L = std::clamp(target.L + direction, 0.0, 100.0);
        target.a = start.a;
        target.b = start.b;
        // Up to six tries are made per lightness, each starting from the last result. An error
        // above 0.05 widens the window by 0.001, 0.004, 0.009 and so on, and the widening is added
        // to step, so later lightnesses begin with a wider window. An error between 0.002 and 0.05
        // repeats the search in the same window.
        for (int r = 0; r <= 5; ++r) {
            const double e = separator->Separate(target, cur);
            if (e > 0.05) {
                const double w = double((r + 1) * (r + 1)) * 0.001;
                for (uint32_t i = 0; i < n; ++i) {
                    if (direction < 0)
                        upper[i] += w;
                    else
                        lower[i] -= w;
                    step[i] = std::min(step[i] + w, 1.0);
                }
                SetSearchBounds(*separator, lower, upper, cur);
            }
            if (!(e > 0.002)) break;
        }
        // The value is stored whatever error the last try left.
        lightnessMap[target.L] = cur;
        if (target.L == (direction < 0 ? 0.0 : 100.0)) break;
    }
}
