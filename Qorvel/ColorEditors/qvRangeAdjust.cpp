/*
 * Keeps a colour range, widens it by further colours and tests colours against it. Bound hues are
 * wrapped by whole turns when they are set or copied, because the interval test compares them
 * directly and reads low above high as a range through hue 0. The mode and the limited flags must
 * be set before extending, since they choose which bounds move.
 */
#include "ColorEditors/qvRangeAdjust.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Utilities/qvException.h"

namespace {
constexpr double kRangeTwoPi = 2.0 * std::numbers::pi;

void Wrap(qvLCh& c) {
    // fmod keeps the sign of its input, so a negative hue needs one more turn: -0.5 becomes about
    // 5.78.
    const double r = std::fmod(c.hue, kRangeTwoPi);
    c.hue = r < 0.0 ? r + kRangeTwoPi : r;
}

qvLCh ToLCh(const double lab[3]) {
    qvLCh c(lab[0], std::hypot(lab[1], lab[2]), std::atan2(lab[2], lab[1]));
    Wrap(c);
    return c;
}

double ABDistance(const qvLCh& x, const qvLCh& y) {
    // Measured on a* and b*, so that hues just either side of 0 count as near.
    return std::hypot(x.chroma * std::cos(x.hue) - y.chroma * std::cos(y.hue),
                      x.chroma * std::sin(x.hue) - y.chroma * std::sin(y.hue));
}
}  // namespace

qvRangeAdjust::qvRangeAdjust() {}

qvRangeAdjust::qvRangeAdjust(const qvRangeAdjust& other) { *this = other; }

qvRangeAdjust& qvRangeAdjust::operator=(const qvRangeAdjust& other) {
    if (this == &other) return *this;
    rangeMode = other.rangeMode;
    limited = other.limited;
    radius = other.radius;
    low = other.low;
    high = other.high;
    centre = other.centre;
    Wrap(low);
    Wrap(high);
    Wrap(centre);
    neutralIncluded = other.neutralIncluded;
    lightnessUpperConstant = other.lightnessUpperConstant;
    lightnessLowerConstant = other.lightnessLowerConstant;
    chromaUpperConstant = other.chromaUpperConstant;
    chromaLowerConstant = other.chromaLowerConstant;
    abPlaneConstant = other.abPlaneConstant;
    return *this;
}

qvRangeAdjust::~qvRangeAdjust() {}

void qvRangeAdjust::SetRange(const qvLCh& lowValue, const qvLCh& centreValue,
                             const qvLCh& highValue, const std::vector<bool>& limitedRows) {
    if (limitedRows.size() != 3)
        throw qvArgumentInvalidException("Range Data size does not match Number of channels in PCS Space",
                                         QV_HERE);
    low = lowValue;
    centre = centreValue;
    high = highValue;
    Wrap(low);
    Wrap(centre);
    Wrap(high);
    limited = limitedRows;
}

bool qvRangeAdjust::HueInside(double h) const {
    while (h > kRangeTwoPi) h -= kRangeTwoPi;
    while (h < 0.0) h += kRangeTwoPi;
    // With low 5.5 and high 0.5 the range runs through 0: hues 6.0 and 0.2 are inside, 3.0 is
    // outside.
    return (high.hue > low.hue && low.hue <= h && h <= high.hue) ||
           (high.hue < low.hue && (h >= low.hue || h <= high.hue));
}

void qvRangeAdjust::ExtendRange(const qvLCh& colour) {
    if (Limited(0)) {
        low.lightness = std::min(low.lightness, colour.lightness);
        high.lightness = std::max(high.lightness, colour.lightness);
    }
    // Besides lightness, mode 0 grows only the radius and leaves the chroma and hue bounds as they
    // are.
    if (rangeMode == 0) {
        radius = std::max(radius, ABDistance(colour, centre));
        return;
    }
    if (Limited(1)) {
        low.chroma = std::min(low.chroma, colour.chroma);
        high.chroma = std::max(high.chroma, colour.chroma);
    }
    if (HueInside(colour.hue) || !Limited(2)) return;
    // The three points share one lightness and chroma, so only hue decides which bound is nearer.
    // The floor of 5 keeps them apart when the range is close to grey.
    const double Lm = 0.5 * (low.lightness + high.lightness);
    const double Cm = std::max(5.0, 0.5 * (low.chroma + high.chroma));
    const qvLCh lowPoint(Lm, Cm, low.hue), highPoint(Lm, Cm, high.hue), point(Lm, Cm, colour.hue);
    const double dLow = LabDistanceSquared(point, lowPoint);
    const double dHigh = LabDistanceSquared(point, highPoint);
    // The nearer bound moves, and a tie moves high. With bounds 0.2 and 1.0, hue 6.2 is nearer to
    // low across 0, so the range becomes 6.2 to 1.0.
    if (dHigh > dLow)
        low.hue = colour.hue;
    else
        high.hue = colour.hue;
}

void qvRangeAdjust::ExtendRange(const double lab[3]) { ExtendRange(ToLCh(lab)); }

bool qvRangeAdjust::IsInRange(const qvLCh& colour) const {
    // A bound itself is outside, matching a bell, whose curve reaches 0 there; a constant flag
    // opens its side.
    if (Limited(0) && colour.lightness <= low.lightness && !lightnessLowerConstant) return false;
    if (Limited(0) && colour.lightness >= high.lightness && !lightnessUpperConstant) return false;
    if (rangeMode == 0) return !(ABDistance(colour, centre) >= radius && !abPlaneConstant);
    if (Limited(1) && colour.chroma <= low.chroma && !chromaLowerConstant) return false;
    if (Limited(1) && colour.chroma >= high.chroma && !chromaUpperConstant) return false;
    if (Limited(2) && !HueInside(colour.hue)) return false;
    return true;
}

bool qvRangeAdjust::IsInRange(const double lab[3]) const { return IsInRange(ToLCh(lab)); }
