/*
 * Passes cyan, magenta and yellow through and derives black from their sum, so that black takes a
 * fixed share of the total ink. The fraction is the only state of its own, and the constructor,
 * SetKFraction and Load each run it through the same range check before storing it. DeviceToDevice
 * relies on that check for its division.
 */
#include "CoordinateTransforms/qvAddFixedKFracDeviceCoordTransformation.h"

#include <algorithm>

#include "CoordinateTransforms/qvCoordinateTransformationFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"

namespace {

qvDeviceCoordTransformation* FixedKFracFromDictionary(const qvDictionary& dictionary) {
    return new qvAddFixedKFracDeviceCoordTransformation(dictionary);
}

// Registration runs as a side effect of initialising this constant, so the factory can create the
// class from a saved dictionary.
const bool kFixedKFracRegistered =
    (qvCoordinateTransformationFactory::RegisterDictionaryConstructor(
         qvAddFixedKFracDeviceCoordTransformation::kClassCode, &FixedKFracFromDictionary),
     true);

void FixedKFracCheck(double fraction) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well.
    if (!(fraction >= 0.0 && fraction <= 1.0))
        throw qvArgumentInvalidException("Black fraction must lie between 0 and 1", QV_HERE);
}

}  // namespace

qvAddFixedKFracDeviceCoordTransformation::qvAddFixedKFracDeviceCoordTransformation(double fraction)
    : qvDeviceCoordTransformation(qvDeviceSpace::FromSignature(0x434D5920u /* 'CMY ' */),
                                  qvDeviceSpace::CMYKSpace) {
    (void)kFixedKFracRegistered;
    FixedKFracCheck(fraction);
    KFraction = fraction;
}

qvAddFixedKFracDeviceCoordTransformation::qvAddFixedKFracDeviceCoordTransformation(
    const qvDictionary& dictionary)
    : qvDeviceCoordTransformation(qvDeviceSpace::NoneSpace, qvDeviceSpace::NoneSpace) {
    qvAddFixedKFracDeviceCoordTransformation::Load(dictionary);
}

qvAddFixedKFracDeviceCoordTransformation::~qvAddFixedKFracDeviceCoordTransformation() = default;

qvCountedPointer<qvDeviceCoordTransformation> qvAddFixedKFracDeviceCoordTransformation::
    CloneReference() const {
    return qvCountedPointer<qvDeviceCoordTransformation>(
        new qvAddFixedKFracDeviceCoordTransformation(*this));
}

void qvAddFixedKFracDeviceCoordTransformation::SetKFraction(double fraction) {
    // The check throws before the assignment, so a refused value leaves the former fraction in
    // place.
    FixedKFracCheck(fraction);
    KFraction = fraction;
}

bool qvAddFixedKFracDeviceCoordTransformation::DeviceToDevice(const qvDeviceCoord& in,
                                                              qvDeviceCoord& out) const {
    if (in.GetNumChannels() != 3 || out.GetNumChannels() != 4) {
        qvLogger::Log(1, "*** qvAddFixedKFracDeviceCoordTransformation::DeviceToDevice failed ***");
        return false;
    }
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    // Solving K = f(S + K) for ink sum S gives K = S * f / (1 - f). With c = m = y = 0.2 and f =
    // 0.25, K = 0.6 * 0.25 / 0.75 = 0.2, a quarter of the total 0.8. A fraction of 1 would divide
    // by zero, so it gives full black whatever the inks are. Once black is capped at 1 its share
    // falls below f: inks of 1, 1, 1 with f = 0.5 give 1 out of 4.
    if (KFraction == 1.0)
        out[3] = 1.0;
    else
        out[3] = std::min(1.0, (in[0] + in[1] + in[2]) * KFraction / (1.0 - KFraction));
    return true;
}

qvDeviceCoord qvAddFixedKFracDeviceCoordTransformation::InvertDiscontinuities(
    const qvDeviceCoord&) const {
    throw qvInvalidOperationException(
        "Attempt to InvertDiscontinuities on a qvAddFixedKFracDeviceCoordTransformation", QV_HERE);
}

void qvAddFixedKFracDeviceCoordTransformation::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    // An unreadable id or version becomes 0, which fails the comparison below.
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    const qvDictionary* base = nullptr;
    double fraction = 0.0;
    if (id != kClassCode || version != kVersion || dictionary.GetDictionary("base", base) != 0 ||
        base == nullptr || dictionary.GetDouble("KFraction", fraction) != 0)
        throw qvFileFormatException(
            "Invalid qvAddFixedKFracDeviceCoordTransformation dictionary version", QV_HERE);
    // Checked before the base is loaded, so a fraction out of range leaves the whole object as it
    // was.
    FixedKFracCheck(fraction);
    qvDeviceCoordTransformation::Load(*base);
    KFraction = fraction;
}

void qvAddFixedKFracDeviceCoordTransformation::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvDeviceCoordTransformation::Save(base);
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddDouble("KFraction", KFraction, false);
    if (status != 0) throw qvException(status, QV_HERE);
}
