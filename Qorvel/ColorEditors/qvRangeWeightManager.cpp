/*
 * Turns a colour, and then a device value, into the weight with which an edit applies. The setters
 * build bells, GetWeight combines them as a geometric mean, and GetDeviceWeight lowers a given
 * weight in place by device distance. A neighbourhood bell can only raise either result. The range
 * mode must be set before SetEditRadius, which builds the a*b* bell in mode 0 alone, and SetRange
 * must precede GetWeight. The lightness and chroma constant flags are kept as members, so a later
 * SetRange applies them to its new bells.
 */
#include "ColorEditors/qvRangeWeightManager.h"

#include <cmath>
#include <numbers>

namespace {
constexpr double kWeightTwoPi = 2.0 * std::numbers::pi;

// Gives a hue of 2 pi as 0, unlike TurnHue, which keeps it.
double WrapHue(double h) {
    const double r = std::fmod(h, kWeightTwoPi);
    return r < 0.0 ? r + kWeightTwoPi : r;
}

// The hue brought into [0, 2 pi] by whole turns; 2 pi itself stays.
double TurnHue(double h) {
    while (h > kWeightTwoPi) h -= kWeightTwoPi;
    while (h < 0.0) h += kWeightTwoPi;
    return h;
}

void LabOf(const qvLCh& c, double& a, double& b) {
    a = c.chroma * std::cos(c.hue);
    b = c.chroma * std::sin(c.hue);
}
}  // namespace

qvRangeWeightManager::qvRangeWeightManager() {}

qvRangeWeightManager::~qvRangeWeightManager() {}

qvRangeWeightManager::BellPtr qvRangeWeightManager::RadiusBell(double radius, double peak) {
    // The centre sits on the left limit, so the peak is at distance 0. A radius of 0 or less
    // raises the bell's exception.
    return BellPtr(new qvMathBellFunction(0.0, radius, 0.0, true, peak, false, 1.0, 1.0));
}

void qvRangeWeightManager::SetEditRadius(const double& radius, const double& peak) {
    if (rangeMode == 0) {
        BellPtr bell = RadiusBell(radius, peak);
        // Distances never fall below the centre 0, so this flag gives weight 1 at every distance.
        if (abPlaneConstant) bell->m_FullAboveCenter = true;
        abBell = bell;
    }
    editRadius = radius;
}

void qvRangeWeightManager::SetDeviceRadius(const double& radius, const double& peak) {
    BellPtr bell = RadiusBell(radius, strength != 1.0 ? strength : peak);
    if (abPlaneConstant) bell->m_FullAboveCenter = true;
    deviceBell = bell;
    deviceRadius = radius;
}

void qvRangeWeightManager::SetNeighbourhood(const std::vector<double>& centreValues,
                                            const double& radius,
                                            const std::vector<double>& scales) {
    // Built first, so that a bad radius raises before the stored centre and scales change.
    BellPtr bell = RadiusBell(radius, 1.0);
    neighbourhoodCentre = centreValues;
    neighbourhoodScales = scales;
    neighbourhoodRadius = radius;
    neighbourhoodBell = bell;
}

void qvRangeWeightManager::SetLightnessMap(const std::map<double, qvDeviceCoord>& map) {
    if (&map != &lightnessMap) lightnessMap = map;
}

void qvRangeWeightManager::SetStrength(double value) {
    // With a neighbourhood, neither the stored strength nor the other bells change.
    if (!neighbourhoodBell.IsEmpty()) {
        neighbourhoodBell->SetAmplitude(value);
        return;
    }
    strength = value;
    for (size_t i = 0; i < bells.size() && i < limited.size(); ++i)
        if (limited[i] && bells[i]) bells[i]->SetAmplitude(value);
    if (!abBell.IsEmpty()) abBell->SetAmplitude(value);
    if (!deviceBell.IsEmpty()) deviceBell->SetAmplitude(value);
}

void qvRangeWeightManager::SetLightnessUpperConstant() {
    lightnessUpperConstant = true;
    if (bells.size() == 3) bells[0]->m_FullAboveCenter = true;
}

void qvRangeWeightManager::SetLightnessLowerConstant() {
    lightnessLowerConstant = true;
    if (bells.size() == 3) bells[0]->m_FullBelowCenter = true;
}

void qvRangeWeightManager::SetChromaUpperConstant() {
    chromaUpperConstant = true;
    if (bells.size() == 3) bells[1]->m_FullAboveCenter = true;
}

void qvRangeWeightManager::SetChromaLowerConstant() {
    chromaLowerConstant = true;
    if (bells.size() == 3) bells[1]->m_FullBelowCenter = true;
}

void qvRangeWeightManager::SetAbPlaneConstant() {
    abPlaneConstant = true;
    if (!abBell.IsEmpty()) abBell->m_FullAboveCenter = true;
}

void qvRangeWeightManager::SetRange(const qvLCh& lowValue, const qvLCh& highValue,
                                    const qvLCh& centreValue, const std::vector<bool>& limitedRows,
                                    const double& peak, const bool& chromaFlatBelow) {
    if (limitedRows.size() != 3)
        throw qvArgumentInvalidException("Range Data size does not match Number of channels in PCS Space",
                                         QV_HERE);
    low = lowValue;
    high = highValue;
    centre = centreValue;
    low.hue = WrapHue(low.hue);
    high.hue = WrapHue(high.hue);
    centre.hue = WrapHue(centre.hue);
    if (limitedRows[2]) {
        const double lo = low.hue, hi = high.hue, mid = centre.hue;
        // The two flags are decided only when the hue bounds differ and the centre is not outside
        // them. For a range through 0, outside means the gap between high and low.
        bool unchanged = hi == lo;
        if (hi > lo) unchanged = mid < lo || mid > hi;
        if (hi < lo) unchanged = hi < mid && mid < lo;
        if (!unchanged) {
            hueWraps = lo > hi;
            centreAboveBounds = mid > lo && mid > hi;
        }
    }
    limited = limitedRows;
    limitedCount = 0;
    for (bool l : limited) limitedCount += l ? 1 : 0;
    // New slots are null until filled. If a bell's constructor throws on the first call, null
    // slots remain, and GetWeight reports the range as not set.
    bells.resize(limited.size());
    bells[0] = std::make_unique<qvMathBellFunction>(low.lightness, high.lightness, centre.lightness,
                                                    limited[0], peak, false, 1.0, 1.0);
    bells[1] = std::make_unique<qvMathBellFunction>(low.chroma, high.chroma, centre.chroma,
                                                    limited[1], peak, chromaFlatBelow, 1.0, 1.0);
    bells[0]->m_FullAboveCenter = lightnessUpperConstant;
    bells[0]->m_FullBelowCenter = lightnessLowerConstant;
    bells[1]->m_FullAboveCenter = chromaUpperConstant;
    bells[1]->m_FullBelowCenter = chromaLowerConstant;
    hueLower = low.hue;
    hueUpper = high.hue;
    // The bell needs ascending limits, so one bound moves by a turn. For low 5.5 and high 0.5,
    // centre 6.0 gives 5.5 to about 6.78, and centre 0.2 gives about -0.78 to 0.5.
    if (hueWraps) {
        if (centreAboveBounds)
            hueUpper = high.hue + kWeightTwoPi;
        else
            hueLower = low.hue - kWeightTwoPi;
    }
    bells[2] = std::make_unique<qvMathBellFunction>(hueLower, hueUpper, centre.hue, limited[2], peak,
                                                    false, 1.0, 1.0);
}

void qvRangeWeightManager::GetWeight(const qvLCh& colour, double* weight) const {
    if (bells.size() != 3 || !bells[0] || !bells[1] || !bells[2])
        throw qvInvalidOperationException("Range not set", QV_HERE);
    double h = TurnHue(colour.hue);
    const bool inside = (high.hue > low.hue && low.hue <= h && h <= high.hue) ||
                        (high.hue < low.hue && (h >= low.hue || h <= high.hue));
    // Brings the hue towards the shifted interval. With limits 5.5 to 6.78, hue 0.2 becomes 6.48;
    // hue 5.8 becomes 12.08, which mode 2 of Evaluate turns back to 5.8.
    if (limited[2] && inside && hueWraps) {
        if (h > 0.0 && centreAboveBounds)
            h += kWeightTwoPi;
        else if (h > low.hue && !centreAboveBounds)
            h -= kWeightTwoPi;
    }
    const double wL = bells[0]->Evaluate(colour.lightness, 0);
    double w;
    if (rangeMode == 1) {
        const double wC = bells[1]->Evaluate(colour.chroma, 0);
        const double wh = bells[2]->Evaluate(h, 2);
        // The root counts only limited coordinates, as the others contribute exactly 1: two
        // weights of 0.5 give 0.5, not 0.25. With none limited the exponent would divide by zero,
        // so the weight is set to 1.
        w = limitedCount > 0 ? std::pow(wL * wC * wh, 1.0 / double(limitedCount)) : 1.0;
    } else {
        if (abBell.IsEmpty()) throw qvInvalidOperationException("Edit radius not set", QV_HERE);
        double ca, cb, xa, xb;
        LabOf(centre, ca, cb);
        LabOf(colour, xa, xb);
        // The root is always over two weights, so with lightness unlimited an a*b* weight of 0.25
        // gives 0.5.
        w = std::sqrt(wL * abBell->Evaluate(std::hypot(ca - xa, cb - xb), 0));
    }
    if (!neighbourhoodBell.IsEmpty() && !neighbourhoodInDeviceSpace) {
        if (neighbourhoodCentre.size() < 3 || neighbourhoodScales.size() < 3)
            throw qvArgumentInvalidException("Neighbourhood does not match Number of channels in PCS Space",
                                             QV_HERE);
        double lab[3] = {colour.lightness, 0.0, 0.0};
        LabOf(colour, lab[1], lab[2]);
        double d = 0.0;
        // The scales are divisors, so none may be 0.
        for (int i = 0; i < 3; ++i) d += std::pow((neighbourhoodCentre[i] - lab[i]) / neighbourhoodScales[i], 2);
        const double wn = neighbourhoodBell->Evaluate(std::sqrt(d), 0);
        if (wn > w) w = wn;
    }
    *weight = w;
}

void qvRangeWeightManager::GetDeviceWeight(const std::vector<double>& reference,
                                           const std::vector<double>& device, double* weight,
                                           double lightness) const {
    if (device.size() != reference.size())
        throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
    const size_t n = device.size();
    const bool neighbourhood = !neighbourhoodBell.IsEmpty() && !neighbourhoodInDeviceSpace;
    if (neighbourhood && (neighbourhoodCentre.size() < n || neighbourhoodScales.size() < n))
        throw qvArgumentInvalidException("Neighbourhood does not match Number of channels in Device Space",
                                         QV_HERE);
    // *weight is input as well as output, and it is written only after the checks have passed.
    double w = *weight;
    if (!deviceBell.IsEmpty()) {
        double dist = 0.0;
        if (lightnessMap.empty()) {
            if (n < 4)
                throw qvArgumentInvalidException("Device Space has fewer than four channels", QV_HERE);
            // f scales the first four channels to the reference's total, so dist reflects a
            // difference in total, not in mix. Four device values of 0.2 and a reference total of
            // 1.2 give f = 1.5, steps of 0.1 and dist 0.2. The small term keeps f finite when the
            // device values are all 0.
            const double f = (reference[0] + reference[1] + reference[2] + reference[3] + 1e-7) /
                             (device[0] + device[1] + device[2] + device[3] + 1e-7);
            for (size_t i = 0; i < 4; ++i) dist += std::pow(device[i] * f - device[i], 2);
        } else {
            // The first entry at or above the lightness (at most 100); past the
            // map's last key, its last entry.
            auto it = lightnessMap.lower_bound(std::min(lightness, 100.0));
            if (it == lightnessMap.end()) --it;
            const qvDeviceCoord& target = it->second;
            if (target.GetNumChannels() != n || target.GetCoords().size() != n)
                throw qvArgumentInvalidException("Data size does not match Number of channels in Device Space",
                                                 QV_HERE);
            for (size_t i = 0; i < n; ++i) dist += std::pow(device[i] - target[uint32_t(i)], 2);
        }
        dist = std::sqrt(dist);
        // The factor is 1 at lightness 80, 2 at 90 and 3 at 100, so it sets in without a jump and
        // the same device difference counts for more in light colours.
        if (lightness > 80.0) dist *= 3.0 - (100.0 - lightness) / 10.0;
        const double wd = deviceBell->Evaluate(dist, 0);
        // The geometric mean softens the drop: w 0.64 and wd 0.16 give 0.32. Where wd is 0 the
        // result is 0.
        if (wd < w) w = std::sqrt(wd * w);
    }
    *weight = w;
    // Runs after the store because it reads *weight. It does not test the device-space flag
    // itself, so the condition here must.
    if (neighbourhood) ApplyNeighbourhood(device, weight);
}

void qvRangeWeightManager::ApplyNeighbourhood(const std::vector<double>& point, double* weight) const {
    if (neighbourhoodBell.IsEmpty()) return;
    const size_t n = point.size();
    if (neighbourhoodCentre.size() < n || neighbourhoodScales.size() < n)
        throw qvArgumentInvalidException("Neighbourhood does not match Number of channels in Device Space",
                                         QV_HERE);
    double d = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = (point[i] - neighbourhoodCentre[i]) / neighbourhoodScales[i];
        d += t * t;
    }
    const double wn = neighbourhoodBell->Evaluate(std::sqrt(d), 0);
    // Takes the larger value, so a point where the bell gives 0 keeps its weight.
    if (wn > *weight) *weight = wn;
}
