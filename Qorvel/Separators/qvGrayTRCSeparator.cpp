/*
 * Turns a Lab target into one grey device value by passing a single lightness quantity through the
 * inverted profile curve. The constructor checks the header, builds a forward model from the
 * profile, and takes from it both the curve and the flag that says what the curve yields. Separate
 * then converts the target, evaluates the stored inverse and clips the result.
 */
#include "Separators/qvGrayTRCSeparator.h"

#include <cmath>

#include "ColorSpaces/qvLabCurve.h"
#include "ForwardModels/qvGrayTRCForwardModel.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "Separators/qvMatrixTRCSeparator.h"
#include "Utilities/qvException.h"

qvGrayTRCSeparator::qvGrayTRCSeparator(const qvICCProfile& profile, uint32_t intent)
    : qvSeparator(qvDeviceSpace::GraySpace), renderingIntent(kNoIntent) {
    try {
        const qvICCProfileHeader& header = profile.GetHeader();
        if (header.GetColorSpace() != qvICCSignature("GRAY") ||
            (header.GetPCS() != qvICCSignature("XYZ ") && header.GetPCS() != qvICCSignature("Lab "))) {
            throw qvArgumentInvalidException("Not an ICC Grayscale TRC profile", QV_HERE);
        }
        qvMatrixTRCForwardModel::RegisterTagFactories(false);
        deviceSpace = qvDeviceSpace::FromSignature(header.GetColorSpace());
        renderingIntent = intent;
        SetProfileWhites(profile, intent);
        qvCountedPointer<qvGrayTRCForwardModel> model(new qvGrayTRCForwardModel(profile, intent));
        SetForwardModel(qvCountedPointer<qvForwardModel>(model));
        // Flag and curve have to come from the same model: Separate chooses the quantity it feeds
        // to the inverse by this flag.
        curveGivesLightness = model->curveGivesLightness;
        InvertCurve(*model->curve);
    } catch (const qvException&) {
        throw;
    } catch (...) {
        throw qvUnknownException(QV_HERE);
    }
}

qvGrayTRCSeparator::~qvGrayTRCSeparator() = default;

void qvGrayTRCSeparator::InvertCurve(const qv1DFunction& curve) {
    inverseCurve =
        qvMatrixTRCSeparator::InvertCurveFunction(curve, "Gamma == 0.0 or Offset == 1.0");
    // The evaluator gets the bare pointer while inverseCurve holds the counted reference, so the
    // evaluator must be attached again whenever inverseCurve changes.
    trcEvaluator.Attach(inverseCurve.Get(), true);
}

double qvGrayTRCSeparator::Separate(const qvLabTriple& target, qvDeviceCoord& device) {
    if (inverseCurve.IsEmpty()) throw qvInvalidOperationException("Separator not initialised", QV_HERE);
    if (device.GetNumChannels() < 1) {
        throw qvArgumentInvalidException("Device coordinate needs one channel", QV_HERE);
    }
    // With a white of Y = 100, L* = 50 gives Y of about 18.4: linear is then about 0.184 for a
    // luminance curve and 0.5 for a lightness curve.
    const qvXYZ& xyz = labConvert.LabtoXYZ(target);
    // The curve's own quantity: the luminance, or with a Lab connection L* / 100.
    const double linear =
        curveGivesLightness ? (116.0 * qvLabCurve::Forward(xyz.y / 100.0) - 16.0) / 100.0 : xyz.y / 100.0;
    // inverseCurve is public and may have been replaced since the last call, so the evaluator is
    // matched to it here.
    if (!trcEvaluator.Serves(inverseCurve.Get())) trcEvaluator.Attach(inverseCurve.Get(), true);
    double value = trcEvaluator.Evaluate(linear);
    // Below black a power curve has no value: such colours separate as 0 does.
    if (std::isnan(value) && linear < 0.0) value = trcEvaluator.Evaluate(0.0);
    device[0] = value;
    // Only channel 0 was computed; further channels keep the caller's values, limited to 0..1. A
    // NaN fails both comparisons and passes through.
    for (uint32_t j = 0; j < device.GetNumChannels(); ++j) {
        if (device[j] < 0.0) device[j] = 0.0;
        else if (device[j] > 1.0) device[j] = 1.0;
    }
    return 0.0;
}

double qvGrayTRCSeparator::Separate(const qvDeviceCoord&, const qvLabTriple& target,
                                    qvDeviceCoord& device) {
    return Separate(target, device);
}
