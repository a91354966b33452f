/*
 * Turns emissive spectra into absolute XYZ by integrating against the observer held in the base
 * class and dividing by a scale factor. That factor is derived from the emissive units, so both
 * change together in one setter, which construction and loading also go through. Saving nests the
 * base class state beside the units and leaves the factor out.
 */
#include "ColorSpaces/qvEmissiveSpectralConvert.h"

#include "ColorSpaces/qvColorPersistence.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace {
// 683.002 lm/W times 10 nm, as evaluated in double precision.
constexpr double kLuminousEfficacyStep = 6830.0199999999995;
}  // namespace

qvEmissiveSpectralConvert::qvEmissiveSpectralConvert() : qvSpectralConvert() {
    SetEmissiveUnits(kDefaultEmissiveUnits);
}

qvEmissiveSpectralConvert::qvEmissiveSpectralConvert(const qvStdSpectrum& illuminant,
                                                     const qvObserverFunction& observer)
    : qvSpectralConvert(illuminant, observer) {
    SetEmissiveUnits(kDefaultEmissiveUnits);
}

qvEmissiveSpectralConvert::qvEmissiveSpectralConvert(const qvEmissiveSpectralConvert& other)
    : qvSpectralConvert(other), emissiveUnits(other.emissiveUnits), scaleFactor(other.scaleFactor) {}

// The result buffer is not assigned, so a reference returned earlier by this object keeps its old
// values until the next conversion.
qvEmissiveSpectralConvert& qvEmissiveSpectralConvert::operator=(
    const qvEmissiveSpectralConvert& other) {
    if (this == &other) return *this;
    qvSpectralConvert::operator=(other);
    emissiveUnits = other.emissiveUnits;
    scaleFactor = other.scaleFactor;
    return *this;
}

qvEmissiveSpectralConvert::~qvEmissiveSpectralConvert() = default;

void qvEmissiveSpectralConvert::SetEmissiveUnits(const double& units) {
    // Written as a negated comparison so that NaN is refused along with zero and negative units.
    if (!(units > 0.0)) {
        throw qvArgumentInvalidException("Scale factor must be greater than 0.0", QV_HERE);
    }
    emissiveUnits = units;
    // Must follow every change of units; the default 1000 gives about 0.1464.
    scaleFactor = units / kLuminousEfficacyStep;
}

// Dividing by the factor means larger units give smaller XYZ: a dot product of 10 gives 68.3002 at
// 1000 units and 34.1501 at 2000. The shared buffer makes concurrent calls on one object
// unsuitable.
const qvXYZ& qvEmissiveSpectralConvert::SpectralToXYZ(const qvStdSpectrum& spectrum) {
    result.x = observer.GetX().Dot(spectrum) / scaleFactor;
    result.y = observer.GetY().Dot(spectrum) / scaleFactor;
    result.z = observer.GetZ().Dot(spectrum) / scaleFactor;
    return result;
}

void qvEmissiveSpectralConvert::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion,
                                          "qvEmissiveSpectralConvert");
    const qvDictionary* base = qvColorPersistence::Nested(dictionary, "base");
    double units = 0.0;
    if (base == nullptr || dictionary.GetDouble("emissiveUnits", units) != 0) {
        qvColorPersistence::ThrowMalformed("qvEmissiveSpectralConvert");
    }
    // Bad units are refused before anything is loaded, so the object stays as it was.
    if (!(units > 0.0)) {
        throw qvArgumentInvalidException("Scale factor must be greater than 0.0", QV_HERE);
    }
    // The base loads first, so if it throws, the units and factor here are still the old ones.
    qvSpectralConvert::Load(*base);
    SetEmissiveUnits(units);
}

void qvEmissiveSpectralConvert::Save(qvDictionary& dictionary) const {
    // A separate dictionary keeps the base class's keys apart from the id and version written
    // here.
    qvDictionary base;
    qvSpectralConvert::Save(base);
    QV_CHECK_ADD(dictionary.AddUInt32("id", kClassCode));
    QV_CHECK_ADD(dictionary.AddUInt32("version", kVersion));
    QV_CHECK_ADD(dictionary.AddDictionary("base", base));
    QV_CHECK_ADD(dictionary.AddDouble("emissiveUnits", emissiveUnits, false));
}
