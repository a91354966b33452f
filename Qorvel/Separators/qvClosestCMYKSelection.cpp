/*
 * Picks a CMYK value by searching along black, the one free parameter of the target's solution
 * manifold. SelectValue gives a first black and the admissible range, the constraints cut that
 * range down, and Select then zooms in on the point with the smallest Distance from referenceCMYK.
 * SetForwardModel has to come before a selection, and referenceCMYK has to be set before Select.
 * The search region, sample and point are members reused from call to call.
 */
#include "Separators/qvClosestCMYKSelection.h"

#include <algorithm>

#include "Utilities/qvException.h"

qvClosestCMYKSelection::qvClosestCMYKSelection()
    : qv1DColorantSelection(),
      referenceCMYK(),
      blackStart(0.0),
      blackStrength(1.0),
      shapeValue(0.5),
      shapeSpare(1.0),
      shapeSet(false),
      sample(4),
      point(1, 0.0) {}

qvClosestCMYKSelection::~qvClosestCMYKSelection() {}

void qvClosestCMYKSelection::SetForwardModel(const qvCountedPointer<qvForwardModel>& model,
                                             const qvCountedPointer<qvPolytopeBounds>& deviceBounds) {
    // The old model is dropped before the checks, so a throw leaves the selection without a model.
    forwardModel.Reset();
    if (model.IsEmpty()) throw qvArgumentInvalidException("Forward model not specified", QV_HERE);
    if (model->GetNumChannels() != 4) throw qvArgumentInvalidException("Must be a 4-channel forward model", QV_HERE);
    SetBounds(deviceBounds.IsEmpty()
                  ? qvCountedPointer<qvPolytopeBounds>(new qvPolytopeBounds(model->GetNumChannels()))
                  : deviceBounds);
    uint32_t k = 3;
    // Black is looked up in the device space; without a black colorant the last of the four
    // channels takes its place.
    SetSelectedChannel(model->m_DeviceSpace.FindColorant(qvColorantBlack, k) ? k : 3);
    forwardModel = model;
    shapeSet = false;
}

qvCountedPointer<qvClosestCMYKSelection> qvClosestCMYKSelection::Clone() const {
    if (!constraints.GetConstraints().empty())
        throw qvNotSupportedException("Colorant constraints added to the selection cannot be cloned", QV_HERE);
    qvCountedPointer<qvClosestCMYKSelection> c(new qvClosestCMYKSelection());
    // SetForwardModel clears shapeSet, so the values are copied after it. A selection without a
    // model gives a clone without one.
    if (!forwardModel.IsEmpty()) c->SetForwardModel(forwardModel, bounds);
    c->refine = refine;
    c->referenceCMYK = referenceCMYK;
    c->blackStart = blackStart;
    c->blackStrength = blackStrength;
    c->shapeValue = shapeValue;
    c->shapeSpare = shapeSpare;
    c->shapeSet = shapeSet;
    return c;
}

double qvClosestCMYKSelection::SelectValue(qvSolutionManifold& manifold, const qvDeviceCoord& source,
                                           qvInterval& range) {
    const double kmax = bounds->maximum.at(selectedChannel);
    double mn = 0.0, mx = 0.0;
    manifold.colorantRanges.GetRange(selectedChannel, mn, mx);
    const double hi = mx < 0.0 ? 0.0 : std::min(kmax, mx);
    const double lo = mn < 0.0 ? 0.0 : std::min(hi, mn);
    // A range this narrow offers no choice, so it resolves to its lower end in the light half and
    // its upper end in the dark half: 0.99995 to 1.0 gives 1.0. The caller's range stays unwritten
    // here.
    if (hi - lo < 0.0001) return hi < 0.5 ? lo : hi;
    double v = 0.0;
    bool keep = false;
    SuggestValue(source, manifold.targetColor, v, keep);
    range.lower = lo;
    range.upper = hi;
    return v < lo ? lo : std::min(hi, v);
}

double qvClosestCMYKSelection::Distance(const qvDeviceCoord& e) const {
    const uint32_t n = e.GetNumChannels();
    const uint32_t ch = selectedChannel;
    if (referenceCMYK.GetNumChannels() < n)
        throw qvInvalidOperationException("The reference value needs one value per channel of the candidates",
                                          QV_HERE);
    double m = 1.0;
    for (uint32_t i = 0; i < n; ++i)
        if (i != ch) m = std::min(m, referenceCMYK[i]);
    const double k = ch < n ? referenceCMYK[ch] : 1.0;
    // The small terms keep the division defined when the reference has no black. A reference of
    // 0.6, 0.5, 0.5 with black 0.1 gives a ratio near 5 and a weight near 25; an all-zero
    // reference gives 10 and 100.
    const double r = (m + 0.0001) / (k + 0.00001);
    const double f = r * r;
    double d = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const double diff = referenceCMYK[i] - e[i];
        d += i == ch ? f * diff * diff : diff * diff;
    }
    return d;
}

bool qvClosestCMYKSelection::Select(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& d) {
    const double kmax = bounds->maximum.at(selectedChannel);
    qvInterval range(1.0, 0.0);
    point[0] = SelectValue(manifold, source, range);
    manifold.EvaluateDeviceCoord(point, d);
    range.upper = range.upper < 0.0 ? 0.0 : std::min(kmax, range.upper);
    // The region still holds the previous colour's intervals. The interval goes in first because
    // the TAC limit and then the added constraints restrict what is already there, starting from
    // the d just evaluated.
    searchRegion.Clear();
    searchRegion.AddInterval(range);
    tacConstraint.RestrictSolutionRegion(manifold, source, d, searchRegion);
    constraints.RestrictSolutionRegion(manifold, source, d, searchRegion);

    const std::vector<double>& pr = manifold.GetParameterRange();
    // With no parameter range both ends start at 0 and clamp to the same value, so the first pass
    // evaluates that single point and stops.
    const double p0 = pr.size() >= 2 ? pr[0] : 0.0;
    const double p1 = pr.size() >= 2 ? pr[1] : 0.0;
    const double rlo = searchRegion.GetMinimum(), rhi = searchRegion.GetMaximum();
    double ue = p1 < rlo ? rlo : std::min(rhi, p1);
    ue = ue < 0.0 ? 0.0 : std::min(kmax, ue);
    double le = p0 < rlo ? rlo : std::min(rhi, p0);
    le = le < 0.0 ? 0.0 : std::min(ue, le);

    uint32_t b = 0;
    // A pass takes ten equally spaced samples and keeps one step on either side of the best, so
    // the width shrinks to 2/9, or to 1/9 at an end. Starting from width 1, interior picks fall
    // below 5e-8 on the twelfth pass; 20 is the ceiling.
    for (uint32_t pass = 0; pass < 20; ++pass) {
        if (ue == le) {
            point[0] = le;
            manifold.EvaluateDeviceCoord(point, d);
            break;
        }
        const double w = ue - le;
        double best = 999.0;
        if (sample.GetNumChannels() != d.GetNumChannels()) sample = qvDeviceCoord(d.GetNumChannels());
        for (uint32_t j = 0; j <= 9; ++j) {
            const double x = le + j * w / 9.0;
            if (!searchRegion.Contains(x)) continue;
            point[0] = x;
            manifold.EvaluateDeviceCoord(point, sample);
            const double dist = Distance(sample);
            if (dist < best) {
                best = dist;
                b = j;
            }
        }
        point[0] = le + b * w / 9.0;
        manifold.EvaluateDeviceCoord(point, d);
        const double newUpper = le + std::min(b + 1, 9u) * w / 9.0;
        // The test on b avoids the unsigned wrap of 0 - 1.
        const double newLower = le + (b >= 1 ? b - 1 : 0u) * w / 9.0;
        if (newUpper - newLower <= 5e-8) break;
        ue = newUpper;
        le = newLower;
    }
    qvSnapDeviceValues(d);
    for (uint32_t i = 0; i < d.GetNumChannels(); ++i) d[i] = std::min(1.0, std::max(0.0, d[i]));
    return true;
}

bool qvClosestCMYKSelection::Refine(qvSolutionManifold& manifold, const qvDeviceCoord& source, qvDeviceCoord& d) {
    if (!tacConstraint.IsSatisfied(manifold.targetColor, source, d)) tacConstraint.ReduceToTAC(manifold, d);
    return true;
}
