/*
 * Moves black into the chromatic channels for CMYK values with at least one chromatic channel at
 * exactly 0 and one at exactly 1, and leaves other values alone. DeviceToDevice copies its input
 * and runs ApplyRestriction on the copy, which works out a version without black and blends it
 * with the original by a weight taken from the ink amounts. The two free functions build such a
 * transformation for a forward model and wrap both in a new model; the options variant settles the
 * seven parameters and then calls the other. Save and Load keep these parameters under the same
 * keys.
 */
#include "CoordinateTransforms/qvRestrictedGamutTransform.h"

#include <algorithm>
#include <cmath>

#include "ForwardModels/qvTransformedForwardModel.h"
#include "Utilities/qvException.h"

namespace {

double RestrictedGamutClamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

}  // namespace

qvRestrictedGamutTransform::qvRestrictedGamutTransform(const qvDeviceSpace& space, double blackMaxIn,
                                                       double tacIn, double bandWidthIn,
                                                       double tacBlendMidpointIn,
                                                       double blackTACWeightIn,
                                                       double yellowTACModifierIn,
                                                       double blendFuncParamIn)
    : qvDeviceCoordTransformation(space, space),
      blackTACWeight(blackTACWeightIn),
      tacBlendMidpoint(tacBlendMidpointIn),
      blackMax(blackMaxIn),
      tac(tacIn),
      bandWidth(bandWidthIn),
      yellowTACModifier(yellowTACModifierIn),
      blendFuncParam(blendFuncParamIn) {}

qvRestrictedGamutTransform::qvRestrictedGamutTransform(const qvDictionary& dictionary)
    : qvDeviceCoordTransformation(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace) {
    qvRestrictedGamutTransform::Load(dictionary);
}

qvRestrictedGamutTransform::~qvRestrictedGamutTransform() = default;

qvCountedPointer<qvDeviceCoordTransformation> qvRestrictedGamutTransform::CloneReference() const {
    return qvCountedPointer<qvDeviceCoordTransformation>(new qvRestrictedGamutTransform(*this));
}

void qvRestrictedGamutTransform::ApplyRestriction(double* v) const {
    const double c = v[0], m = v[1], y = v[2], k = v[3];
    // Values without black, with black above blackMax - 0.005 or with total ink above tac - 0.02
    // stay as they are. With the defaults that means k over 0.995 or a sum over 3.98.
    if (k > blackMax - 0.005 || k == 0.0 || c + m + y + k > tac - 0.02) return;
    int zeros = 0, ones = 0;
    for (int i = 0; i < 3; ++i) {
        zeros += v[i] == 0.0;
        ones += v[i] == 1.0;
    }
    // The accepted counts of zeros and ones are 1 and 1, 2 and 1, and 1 and 2, which amounts to at
    // least one of each. The comparisons are exact: a channel at 0.999 does not count as a one.
    if (!(((zeros == 1 || zeros == 2) && ones == 1) || (zeros == 1 && ones == 2))) return;
    const double t = c + m + y + blackTACWeight * k;
    double c2, m2, y2, s = 1.0;
    if (c == 1.0) {
        // Folding black into a channel as m * (1 - k) + k equals 1 - (1 - m) * (1 - k), so the
        // result stays between m and 1: m = 0.5 with k = 0.2 gives 0.6. The full channel cannot
        // take more and stays at 1.
        c2 = 1.0, m2 = RestrictedGamutClamp01(m * (1.0 - k) + k), y2 = RestrictedGamutClamp01(y * (1.0 - k) + k);
    } else if (m == 1.0) {
        c2 = RestrictedGamutClamp01(c * (1.0 - k) + k), m2 = 1.0, y2 = RestrictedGamutClamp01(y * (1.0 - k) + k);
    } else {
        // The test above guarantees a one among the three, so here it is y, which needs no
        // folding. The modifier moves the midpoint of the ink ramp for this case only, from 1.8 to
        // 2.16 with the defaults.
        c2 = RestrictedGamutClamp01(c * (1.0 - k) + k), m2 = RestrictedGamutClamp01(m * (1.0 - k) + k), y2 = y;
        s = yellowTACModifier;
    }
    const double b = std::min(2.0 * bandWidth, 1.33333);
    // The ramp has width b and is centred on the scaled midpoint. The defaults give b = 0.7 and e
    // = 1.45, so f1 climbs from 0 at t = 1.45 to 1 at t = 2.15.
    const double e = s * tacBlendMidpoint - b / 2.0;
    // The outer tests come before the division: with bandWidth 0, b is 0 and they turn the ramp
    // into a step at e. The ramp over k below is guarded in the same way.
    double f1 = t <= e ? 0.0 : (t >= e + b ? 1.0 : std::pow((t - e) / b, blendFuncParam));
    // A NaN factor is taken as 0, which means full folding; otherwise it would spread into all
    // four channels.
    if (f1 < 0.0 || std::isnan(f1)) f1 = 0.0;
    double f2 = k <= 0.0 ? 0.0 : (k >= bandWidth ? 1.0 : std::pow(k / bandWidth, blendFuncParam));
    if (f2 < 0.0 || std::isnan(f2)) f2 = 0.0;
    // Weight 1 keeps the original and weight 0 removes all black. With the defaults, (1, 0.5, 0,
    // 0.2) has t = 1.95, f1 = 0.714, f2 = 0.571 and w = 0.408, and becomes about (1, 0.559, 0.118,
    // 0.082).
    const double w = f1 * f2;
    v[0] = w * c + (1.0 - w) * c2;
    v[1] = w * m + (1.0 - w) * m2;
    v[2] = w * y + (1.0 - w) * y2;
    v[3] = w * k;
}

bool qvRestrictedGamutTransform::DeviceToDevice(const qvDeviceCoord& in, qvDeviceCoord& out) const {
    // The width is checked first because ApplyRestriction reads and writes four elements without
    // knowing a count. Passing the same object as in and out is allowed and restricts it in place.
    if (in.GetNumChannels() != 4)
        throw qvArgumentInvalidException(
            "The restricted-gamut transformation takes four-channel values", QV_HERE);
    if (&out != &in) out = in;
    ApplyRestriction(out.Data());
    return true;
}

qvDeviceCoord qvRestrictedGamutTransform::InvertDiscontinuities(const qvDeviceCoord&) const {
    throw qvInvalidOperationException(
        "Attempt to InvertDiscontinuities on a Restricted Gamut Transform", QV_HERE);
}

void qvRestrictedGamutTransform::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDeviceCoordTransformation::Save(base);
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDouble("RestrictedGamutBlackTACWeight", blackTACWeight, false);
    if (status == 0) status = dictionary.AddDouble("RestrictedGamutTACBlendMidpoint", tacBlendMidpoint, false);
    if (status == 0) status = dictionary.AddDouble("RestrictedGamutBandWidth", bandWidth, false);
    if (status == 0) status = dictionary.AddDouble("TAC", tac, false);
    if (status == 0) status = dictionary.AddDouble("BlackMax", blackMax, false);
    if (status == 0) status = dictionary.AddDouble("RestrictedGamutYellowTACModifier", yellowTACModifier, false);
    if (status == 0) status = dictionary.AddDouble("RestrictedGamutBlendFuncParam", blendFuncParam, false);
    if (status != 0) throw qvException(status, QV_HERE);
}

void qvRestrictedGamutTransform::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion)
        throw qvFileFormatException("Invalid qvRestrictedGamutTransform dictionary version", QV_HERE);
    const qvDictionary* base = nullptr;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr)
        throw qvFileFormatException("qvRestrictedGamutTransform dictionary malformed", QV_HERE);
    // Each key is required here and must match its name in Save, whereas the options function
    // below falls back to a default for an absent one.
    const std::pair<const char*, double*> keys[] = {
        {"RestrictedGamutBlackTACWeight", &blackTACWeight},
        {"RestrictedGamutTACBlendMidpoint", &tacBlendMidpoint},
        {"RestrictedGamutBandWidth", &bandWidth},
        {"TAC", &tac},
        {"BlackMax", &blackMax},
        {"RestrictedGamutYellowTACModifier", &yellowTACModifier},
        {"RestrictedGamutBlendFuncParam", &blendFuncParam}};
    for (const auto& key : keys)
        if (dictionary.GetDouble(key.first, *key.second) != 0)
            throw qvFileFormatException("qvRestrictedGamutTransform dictionary malformed", QV_HERE);
    qvDeviceCoordTransformation::Load(*base);
    // The base form has to be loaded before its spaces can be checked against the four channels
    // that ApplyRestriction works on.
    if (inputDeviceSpace.GetNumChannels() != 4 || outputDeviceSpace.GetNumChannels() != 4)
        throw qvFileFormatException("qvRestrictedGamutTransform dictionary malformed", QV_HERE);
}

void qvCreateRestrictedGamutModel(const qvCountedPointer<qvForwardModel>& model,
                                  qvCountedPointer<qvForwardModel>& restrictedModel,
                                  qvDeviceCoordTransformationPtr& transform, double blackMax,
                                  double tac, double bandWidth, double tacBlendMidpoint,
                                  double blackTACWeight, double yellowTACModifier,
                                  double blendFuncParam) {
    if (model.IsEmpty()) throw qvArgumentNullException("No forward model specified", QV_HERE);
    if (model->GetNumChannels() != 4)
        throw qvArgumentInvalidException("A restricted gamut needs a four-channel model", QV_HERE);
    // The model's device space serves as both input and output space. The transformation comes
    // first because the new model is built from it, and its parameters are taken here without a
    // range check.
    transform = qvDeviceCoordTransformationPtr(new qvRestrictedGamutTransform(
        model->m_DeviceSpace, blackMax, tac, bandWidth, tacBlendMidpoint, blackTACWeight,
        yellowTACModifier, blendFuncParam));
    restrictedModel = qvCountedPointer<qvForwardModel>(new qvTransformedForwardModel(transform, model));
}

void qvCreateRestrictedGamutModelFromOptions(const qvCountedPointer<qvForwardModel>& model,
                                             qvCountedPointer<qvForwardModel>& restrictedModel,
                                             qvDeviceCoordTransformationPtr& transform,
                                             const qvCountedPointer<qvDictionary>& options) {
    double blackMax = 1.0, tac = 4.0, bandWidth = 0.35, midpoint = 1.8, weight = 2.25,
           yellow = 1.2, blend = 1.0;
    if (!options.IsEmpty()) {
        const qvDictionary& d = *options;
        double v = 0.0;
        // Out-of-range options are treated in two ways: BlackMax and TAC move to the nearest
        // limit, so a TAC of 1.5 becomes 2.000001, while the band width, midpoint and yellow
        // modifier return to their defaults, so a band width of 1.4 becomes 0.35 and not 1. The
        // weight and the blend exponent are taken as given.
        if (d.GetDouble("BlackMax", v) == 0) blackMax = std::clamp(v, 0.0, 1.0);
        if (d.GetDouble("TAC", v) == 0) tac = std::clamp(v, 2.000001, 4.0);
        if (d.GetDouble("RestrictedGamutBandWidth", v) == 0) bandWidth = (v < 0.0 || v > 1.0) ? 0.35 : v;
        if (d.GetDouble("RestrictedGamutTACBlendMidpoint", v) == 0) midpoint = (v < 0.0 || v > 4.0) ? 1.8 : v;
        if (d.GetDouble("RestrictedGamutBlackTACWeight", v) == 0) weight = v;
        if (d.GetDouble("RestrictedGamutYellowTACModifier", v) == 0) yellow = v < 1.0 ? 1.2 : v;
        if (d.GetDouble("RestrictedGamutBlendFuncParam", v) == 0) blend = v;
    }
    qvCreateRestrictedGamutModel(model, restrictedModel, transform, blackMax, tac, bandWidth,
                                 midpoint, weight, yellow, blend);
}
