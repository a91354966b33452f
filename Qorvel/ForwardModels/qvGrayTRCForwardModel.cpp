/*
 * Turns one grey device value into XYZ or Lab by running it through a tone curve and scaling the
 * media white with the result. The curve, the lightness flag and the white come from a profile,
 * from a dictionary through Load, or from a copied model. EvaluateXYZ combines them, and Evaluate
 * converts its XYZ to Lab against the reference white held in m_ConvertXYZLab. Save writes the
 * form that Load reads back, and the profile and dictionary constructors are registered with the
 * factory during static initialisation.
 */
#include "ForwardModels/qvGrayTRCForwardModel.h"

#include "ColorSpaces/qvLabCurve.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCXYZConverter.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qv1DFunctionFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvGrayTRCForwardModel);

static const bool qvGrayTRCForwardModelProfileRegistered = [] {
    qvForwardModelFactory::RegisterProfileConstructor(
        qvGrayTRCForwardModel::kClassCode,
        [](const qvICCProfile& profile, uint32_t intent) -> qvForwardModel* {
            return new qvGrayTRCForwardModel(profile, intent);
        });
    return true;
}();

// The connection space stays XYZ even for a Lab profile, because EvaluateXYZ turns lightness into
// luminance before it scales the white.
qvGrayTRCForwardModel::qvGrayTRCForwardModel(const qvICCProfile& profile, uint32_t intent)
    : qvForwardModel(qvDeviceSpace::GraySpace, qvConnectSpace::XYZSpace),
      renderingIntent(kNoIntent) {
    const qvICCProfileHeader& header = profile.GetHeader();
    const uint32_t pcs = header.GetPCS();
    if (header.GetColorSpace() != qvICCSignature("GRAY") ||
        (pcs != qvICCSignature("XYZ ") && pcs != qvICCSignature("Lab "))) {
        throw qvArgumentInvalidException("Not an ICC TRC profile", QV_HERE);
    }
    curveGivesLightness = pcs == qvICCSignature("Lab ");
    try {
        qvMatrixTRCForwardModel::RegisterTagFactories(false);
        qvICCXYZConverter converter;
        // The illuminant has to be set before the next lines read it back as the default media
        // white.
        m_ConvertXYZLab.SetReferenceWhite(converter.FromFixedXYZ(header.GetIlluminant()));
        renderingIntent = intent;
        m_MediaWhite = m_ConvertXYZLab.GetReferenceWhite();
        // Intent 3 is absolute colorimetric, so a printer's curve scales the measured paper white
        // from 'wtpt'; other device classes and intents keep the illuminant.
        if (header.GetDeviceClass() == qvICCSignature("prtr") && intent == 3) {
            m_MediaWhite = ReadXYZTag(profile, qvICCSignature("wtpt"));
        }
        curve = ReadCurveTag(profile, qvICCSignature("kTRC"));
    } catch (const qvException&) {
        throw;
    } catch (...) {
        throw qvUnknownException(QV_HERE);
    }
}

qvGrayTRCForwardModel::qvGrayTRCForwardModel(const qvGrayTRCForwardModel& other)
    : qvForwardModel(other), renderingIntent(other.renderingIntent), curveGivesLightness(other.curveGivesLightness) {
    if (other.curve.IsEmpty()) throw qvNullPointerException(QV_HERE);
    curve = qvICCCurveFactory::CloneFunction(*other.curve);
}

qvGrayTRCForwardModel::qvGrayTRCForwardModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::GraySpace, qvConnectSpace::XYZSpace),
      renderingIntent(kNoIntent) {
    qvGrayTRCForwardModel::Load(dictionary);
}

qvGrayTRCForwardModel::~qvGrayTRCForwardModel() = default;

qvXYZ qvGrayTRCForwardModel::ReadXYZTag(const qvICCProfile& profile, uint32_t signature) {
    return qvMatrixTRCForwardModel::ReadXYZTag(profile, signature);
}

qvCountedPointer<qv1DFunction> qvGrayTRCForwardModel::ReadCurveTag(const qvICCProfile& profile,
                                                                   uint32_t signature) {
    return qvMatrixTRCForwardModel::ReadCurveTag(profile, signature);
}

qvCountedPointer<qvForwardModel> qvGrayTRCForwardModel::Clone() const {
    return qvCountedPointer<qvForwardModel>(new qvGrayTRCForwardModel(*this));
}

bool qvGrayTRCForwardModel::EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) {
    if (device.GetNumChannels() < 1 || curve.IsEmpty()) {
        xyz = qvXYZ(0.0, 0.0, 0.0);
        return false;
    }
    // The evaluator is attached on first use and again whenever the public curve member points to
    // another object, so replacing the curve needs no extra call.
    if (!trcEvaluator.Serves(curve.Get())) trcEvaluator.Attach(curve.Get());
    // With a lightness curve, a result of 0.5 means L* 50: (50 + 16) / 116 = 0.569, whose inverse
    // is about 0.184 of the white's luminance.
    double t = trcEvaluator.Evaluate(device[0]);
    // L* / 100 of a neutral grey to its luminance relative to the white.
    if (curveGivesLightness) t = qvLabCurve::Inverse((100.0 * t + 16.0) / 116.0);
    xyz = qvXYZ(t * m_MediaWhite.x, t * m_MediaWhite.y, t * m_MediaWhite.z);
    return true;
}

bool qvGrayTRCForwardModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    qvXYZ xyz;
    // On failure xyz is (0, 0, 0), so lab still receives a defined value while the caller gets
    // false.
    const bool ok = EvaluateXYZ(device, xyz);
    lab = qvTRCXYZtoLab(m_ConvertXYZLab, xyz);
    return ok;
}

void qvGrayTRCForwardModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0, version = 0, pcs = 0;
    if (dictionary.GetUInt32("id", id) != 0 || dictionary.GetUInt32("version", version) != 0 || id != kClassCode ||
        (version != kVersion && version != kLightnessVersion)) {
        throw qvFileFormatException("", QV_HERE);
    }
    // Version 2 has to name its Lab connection; version 1 is read as a luminance curve without
    // looking at "pcs".
    if (version == kLightnessVersion &&
        (dictionary.GetUInt32("pcs", pcs) != 0 || pcs != qvICCSignature("Lab "))) {
        throw qvFileFormatException("", QV_HERE);
    }
    const qvDictionary* base = nullptr;
    int32_t intent = 0;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetSInt32("renderingIntent", intent) != 0) {
        throw qvFileFormatException("", QV_HERE);
    }
    qvForwardModel::Load(*base);
    renderingIntent = static_cast<uint32_t>(intent);
    curveGivesLightness = version == kLightnessVersion;
    const qvDictionary* stored = nullptr;
    if (dictionary.GetDictionary("curve", stored) != 0 || stored == nullptr) {
        curve = qvCountedPointer<qv1DFunction>();
        throw qvFileFormatException("Couldn't get curve", QV_HERE);
    }
    // The old curve is dropped first, so if the factory raises, the model has no curve instead of
    // an old one paired with the new flag and white.
    curve = qvCountedPointer<qv1DFunction>();
    curve = qv1DFunctionFactory::CreateFromDictionary(*stored);
}

void qvGrayTRCForwardModel::Save(qvDictionary& dictionary) const {
    // Checked before anything is added, so a model without a curve leaves the dictionary
    // untouched.
    if (curve.IsEmpty()) throw qvNullPointerException(QV_HERE);
    qvDictionary base;
    qvForwardModel::Save(base);
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", curveGivesLightness ? kLightnessVersion : kVersion);
    if (status == 0 && curveGivesLightness) status = dictionary.AddUInt32("pcs", qvICCSignature("Lab "));
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) {
        // Stored signed and cast back in Load; kNoIntent fits in a positive int32 and survives the
        // round trip.
        status = dictionary.AddSInt32("renderingIntent", static_cast<int32_t>(renderingIntent));
    }
    if (status != 0) throw qvException(status, QV_HERE);
    qvDictionary stored;
    curve->Save(stored);
    status = dictionary.AddDictionary("curve", stored);
    if (status != 0) throw qvException(status, QV_HERE);
}
