/*
 * Applies contrast, brightness and saturation changes to a Lab colour by way of linear RGB.
 * Convert stretches lightness from the black-to-white range to 0..100, goes through XYZ to RGB,
 * runs each channel through the inverse tone curve, an exposure factor and the curve again, and
 * then retraces the path to Lab. The setters check ranges and keep the saturation value and its
 * inverse in step; Convert picks one of the two by direction. Save stores the settings, and Load
 * checks all of them before it changes the object.
 */
#include "Connectors/qvROMMTonescaleAdjustConnector.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Connectors/qvLocalLabConvert.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {

const qvXYZ kROMMTonescaleWhite(96.4202880859375, 100.0, 82.49053955078125);

// NaN fails both comparisons and is returned as it is.
double ROMMTonescaleClamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

// The reference tone curve and its inverse.
double ROMMTonescaleTone(double y) {
    // The pieces meet at their limits, and the inverse below switches at the matching outputs:
    // 10.6778 * 0.00342 = 0.036518076, and an input of 0.4 gives about 0.647. A change to a limit
    // or coefficient here must be carried over there.
    if (y <= 0.00342) return 10.6778 * y;
    if (y <= 0.4) return 1.0446 * std::pow(y, 0.45) - 0.0446;
    return 1.0 - 0.7298 * std::exp(-1.816 * y);
}

double ROMMTonescaleScene(double v) {
    if (v < 0.036518076) return v / 10.6778;
    if (v < 0.6470350877288905) return std::pow((v + 0.0446) / 1.0446, 2.2222222222222223);
    if (v < 1.0) return std::log((1.0 - v) / 0.7298) / -1.816;
    // The curve approaches 1 without reaching it, so 1 has no exact inverse and the logarithm
    // above would be taken of 0. 6.0 stands in for it, where the curve is already about 0.99999.
    return 6.0;
}

}  // namespace

qvROMMTonescaleAdjustConnector::qvROMMTonescaleAdjustConnector() {
    convertXYZLab.SetReferenceWhite(kROMMTonescaleWhite);
}

qvROMMTonescaleAdjustConnector::qvROMMTonescaleAdjustConnector(const qvROMMTonescaleAdjustConnector& other)
    : qvConnector(other),
      whiteL(other.whiteL),
      blackL(other.blackL),
      contrastBoost(other.contrastBoost),
      brightnessBoost(other.brightnessBoost),
      saturationValue(other.saturationValue),
      inverseSaturationValue(other.inverseSaturationValue),
      satBeforeTone(other.satBeforeTone),
      isInverse(other.isInverse) {
    // Convert relies on this white, so the copy sets it itself and does not depend on what the
    // base class copies.
    convertXYZLab.SetReferenceWhite(kROMMTonescaleWhite);
}

qvROMMTonescaleAdjustConnector::~qvROMMTonescaleAdjustConnector() = default;

qvCountedPointer<qvConnector> qvROMMTonescaleAdjustConnector::CloneReference() const {
    return qvCountedPointer<qvConnector>(new qvROMMTonescaleAdjustConnector(*this));
}

void qvROMMTonescaleAdjustConnector::SetWhiteAndBlackPoint(const double& white, const double& black) {
    // The range is never empty: a white point at or below the black point
    // would make Convert divide by a zero (or negative) width.
    if (!(white <= 100.0) || black >= white)
        throw qvArgumentInvalidException("Specified white point L* outside allowable range.", QV_HERE);
    // The negated form is also true for NaN. A NaN black passes the test above, since black >=
    // white is then false, and is caught here.
    if (!(black >= 0.0)) {
        // The new white point stays, unless it would not lie above the
        // black point already held.
        if (white > blackL) whiteL = white;
        throw qvArgumentInvalidException("Specified black point L* outside allowable range.", QV_HERE);
    }
    whiteL = white;
    blackL = black;
}

void qvROMMTonescaleAdjustConnector::SetContrastBoost(const double& boost) {
    if (!(boost >= -1.0 && boost <= 2.0))
        throw qvArgumentInvalidException("Requested contrast boost outside allowable range.", QV_HERE);
    contrastBoost = boost;
}

void qvROMMTonescaleAdjustConnector::SetBrightnessBoost(const double& boost) {
    if (!(boost >= -1.0 && boost <= 3.0))
        throw qvArgumentInvalidException("Requested brightness boost outside allowable range.", QV_HERE);
    brightnessBoost = boost;
}

void qvROMMTonescaleAdjustConnector::SetSaturationBoost(const double& boost) {
    if (!(boost >= -1.0 && boost <= 1.0))
        throw qvArgumentInvalidException("Requested saturation boost outside allowable range.", QV_HERE);
    // A fifth of the request is kept: a boost of 1 is stored as 0.2, which AdjustSaturation
    // applies as a factor of 1.2.
    saturationValue = boost / 5.0;
    // Convert reads the inverse value without recomputing it, so it has to be renewed whenever
    // saturationValue changes.
    inverseSaturationValue = InverseSaturation(saturationValue);
}

double qvROMMTonescaleAdjustConnector::InverseSaturation(double s) {
    // The fraction below gives about 0.0017 at 0, so 0 is returned directly to keep no change
    // exactly no change. The setter reaches down to -0.2; values at or below -0.5 can come from
    // Load and get the fixed result 1.
    if (s == 0.0) return 0.0;
    if (s <= -0.5) return 1.0;
    const double n = ((((-1.3747164162774212 * s + 3.153937635153884) * s - 7.046634685765601) * s +
                       0.1704018253801129) * s - 0.41410545524468995) * s + 0.0007809864729071241;
    const double d = (((1.6013920988625012 * s + 9.671314565947165) * s + 9.728679842246837) * s +
                      0.8159109662060449) * s + 0.4566373781221267;
    return n / d;
}

void qvROMMTonescaleAdjustConnector::AdjustSaturation(double rgb[3], double value) {
    // The channels are rounded to integers from 0 to 16383, which only suits input in 0..1;
    // Convert clamps before the first possible call.
    const int64_t r = int64_t(int32_t(rgb[0] * 16383.0 + 0.5));
    const int64_t g = int64_t(int32_t(rgb[1] * 16383.0 + 0.5));
    const int64_t b = int64_t(int32_t(rgb[2] * 16383.0 + 0.5));
    // Greys have no saturation to change. Past this return the largest channel lies above the mean
    // and the smallest below it, so both divisors below are positive.
    if (r == g && g == b) return;
    const int64_t sum = r + g + b;
    const int64_t mx = std::max({r, g, b});
    const int64_t mn = std::min({r, g, b});
    // f is the factor 1 + value in units of 1/16384. It is lowered where needed so that the
    // largest channel does not pass full scale and the smallest does not fall below 0, which
    // limits all three channels alike and keeps the hue from shifting through clipping.
    int64_t f = int64_t((value + 1.0) * 16384.0);
    if (3 * mx - sum != 0) f = std::min(f, ((49148 - sum) * 16384) / (3 * mx - sum));
    if (sum - 3 * mn != 0) f = std::min(f, (sum * 16384) / (sum - 3 * mn));
    for (int i = 0; i < 3; ++i) {
        // Each channel's distance from the mean is scaled by f, and 24576 adds half a 14-bit step.
        // With a value of 0.2, (0.5, 0.25, 0.25) becomes about (0.533, 0.233, 0.233): the gap
        // grows from 0.25 to 0.30 and the sum stays about 1.
        const double v = ((3.0 * 16383.0 * rgb[i] - double(sum)) * double(f) + double(sum) * 16384.0 + 24576.0) /
                         (3.0 * 16384.0 * 16383.0);
        rgb[i] = ROMMTonescaleClamp01(v);
    }
}

bool qvROMMTonescaleAdjustConnector::Convert(const qvDeviceCoord&, const qvLabTriple& in, qvLabTriple& out) {
    const double w = whiteL, k = blackL;
    qvLabTriple lab = in;
    // The setter and Load keep K < W, so the width below is never 0.
    if (lab.L < k) lab.L = k;
    if (lab.L > w) lab.L = w;
    // With black 10 and white 90, an L* of 30 becomes 25; the last step of this method maps 25
    // back to 30.
    lab.L = (lab.L - k) / (w - k) * 100.0;
    const qvXYZ xyz = qvLocalLabtoXYZ(convertXYZLab, lab);
    const double x = xyz.x / 100.0, y = xyz.y / 100.0, z = xyz.z / 100.0;
    // Colours outside the RGB gamut are clamped here, because the fractional powers below would
    // turn a negative channel into NaN.
    double rgb[3] = {ROMMTonescaleClamp01(1.345913307131296 * x - 0.2555985503237739 * y - 0.0511 * z),
                     ROMMTonescaleClamp01(-0.544564923524297 * x + 1.5081914460028 * y + 0.0205 * z),
                     ROMMTonescaleClamp01(1.212260224561144 * z)};
    // The inverse has to undo the steps in the opposite order: saturation applied before the tone
    // step going forward is undone after it, and the other way round. Hence the four tests around
    // the loop, of which at most one holds.
    if (!isInverse && satBeforeTone && saturationValue != 0.0) AdjustSaturation(rgb, saturationValue);
    if (isInverse && !satBeforeTone && inverseSaturationValue != 0.0)
        AdjustSaturation(rgb, inverseSaturationValue);
    const double sign = isInverse ? -1.0 : 1.0;
    const double gamma = 2.9845 * (1.0 + 0.2 * contrastBoost);
    const double p = isInverse ? 1.0 / gamma : 0.3350644999162339;
    const double q = isInverse ? 2.9845 : gamma;
    // The first factor is brightness: a boost of 1 multiplies scene values by 2^0.3, about 1.23.
    // The second offsets the change of gamma so that, without a brightness boost, a channel of 0.1
    // comes out as 0.1 at each allowed contrast; at contrast 0 it is 1.
    const double exposure = std::pow(2.0, sign * 0.3 * brightnessBoost) *
                            std::pow((std::pow(0.1, 1.0 / gamma) + 0.0446) / 0.5069123552663567,
                                     sign * 2.2222222222222223);
    for (double& c : rgb) {
        const double scene = ROMMTonescaleScene(std::pow(c, p)) * exposure;
        c = scene <= 0.0 ? 0.0 : std::pow(ROMMTonescaleTone(scene), q);
    }
    if (!isInverse && !satBeforeTone && saturationValue != 0.0) AdjustSaturation(rgb, saturationValue);
    if (isInverse && satBeforeTone && inverseSaturationValue != 0.0)
        AdjustSaturation(rgb, inverseSaturationValue);
    const qvXYZ back(100.0 * (0.7976873707700646 * rgb[0] + 0.135186906225188 * rgb[1] +
                              0.03133856271040078 * rgb[2]),
                     100.0 * (0.2880221627108282 * rgb[0] + 0.7118579342797919 * rgb[1] +
                              0.0001029852000900049 * rgb[2]),
                     100.0 * 0.8249053955078125 * rgb[2]);
    out = qvLocalXYZtoLab(convertXYZLab, back);
    out.L = k + (w - k) * out.L / 100.0;
    return true;
}

void qvROMMTonescaleAdjustConnector::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvConnector::Save(base);
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    // "BlackL" carries the white point and "WhiteL" the black point: stored
    // dictionaries depend on it.
    if (status == 0) status = dictionary.AddDouble("BlackL", whiteL, false);
    if (status == 0) status = dictionary.AddDouble("WhiteL", blackL, false);
    if (status == 0) status = dictionary.AddDouble("GammaBoost", contrastBoost, false);
    if (status == 0) status = dictionary.AddDouble("BrightBoost", brightnessBoost, false);
    // The value is written as applied, already divided by 5. Its inverse is not written; Load
    // computes it again.
    if (status == 0) status = dictionary.AddDouble("SatBoost", saturationValue, false);
    if (status == 0) status = dictionary.AddUInt32("SatBeforeTone", satBeforeTone ? 1u : 0u);
    if (status == 0) status = dictionary.AddUInt32("IsInverse", isInverse ? 1u : 0u);
    if (status != 0) throw qvException(status, QV_HERE);
}

void qvROMMTonescaleAdjustConnector::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion)
        throw qvFileFormatException("Invalid qvROMMTonescaleAdjustConnector dictionary version", QV_HERE);
    const char* malformed = "qvROMMTonescaleAdjustConnector dictionary malformed";
    const qvDictionary* base = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr)
        throw qvFileFormatException(malformed, QV_HERE);
    // Each number is checked against the range its setter takes before
    // anything is stored. The saturation value is stored as applied, so it
    // may reach the setter's own request range (the inverse of a strong
    // desaturation is 1); beyond it the 14-bit step has no meaning.
    struct Stored {
        const char* key;
        double lowest, highest;
        double value;
    };
    // The checks and assignments below address these entries by position, so their order must not
    // change.
    Stored stored[] = {{"BlackL", 0.0, 100.0, 0.0},
                       {"WhiteL", 0.0, 100.0, 0.0},
                       {"GammaBoost", -1.0, 2.0, 0.0},
                       {"BrightBoost", -1.0, 3.0, 0.0},
                       {"SatBoost", -1.0, 1.0, 0.0}};
    for (Stored& item : stored)
        if (dictionary.GetDouble(item.key, item.value) != 0) throw qvFileFormatException(malformed, QV_HERE);
    uint32_t before = 0, inverse = 0;
    if (dictionary.GetUInt32("SatBeforeTone", before) != 0) throw qvFileFormatException(malformed, QV_HERE);
    if (dictionary.GetUInt32("IsInverse", inverse) != 0) throw qvFileFormatException(malformed, QV_HERE);
    // The negated range test also refuses NaN.
    for (const Stored& item : stored)
        if (!(item.value >= item.lowest && item.value <= item.highest))
            throw qvFileFormatException(std::string("qvROMMTonescaleAdjustConnector dictionary \"") + item.key +
                                            "\" outside allowable range.",
                                        QV_HERE);
    // "BlackL" holds the white point and "WhiteL" the black point.
    if (!(stored[0].value > stored[1].value))
        throw qvFileFormatException(
            "qvROMMTonescaleAdjustConnector dictionary white point L* (\"BlackL\") not above its black point L* "
            "(\"WhiteL\").",
            QV_HERE);
    // The base last, as it is stored; into a spare connector first, so that
    // a base that does not load changes nothing either.
    qvROMMTonescaleAdjustConnector loaded;
    loaded.qvConnector::Load(*base);
    // The base part read into the spare object reaches this one through its converter; the
    // assignments after it are plain copies of checked values.
    convertXYZLab = loaded.convertXYZLab;
    whiteL = stored[0].value;
    blackL = stored[1].value;
    contrastBoost = stored[2].value;
    brightnessBoost = stored[3].value;
    saturationValue = stored[4].value;
    // A stored flag counts as set when it is exactly 1; other numbers read as false.
    satBeforeTone = before == 1;
    isInverse = inverse == 1;
    inverseSaturationValue = InverseSaturation(saturationValue);
}
