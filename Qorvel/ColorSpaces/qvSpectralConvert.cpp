/*
 * Turns reflectance spectra into XYZ and Lab through dot products with three weighting spectra
 * derived from the illuminant and the observer. Whatever sets those two must then call
 * ComputeWeights, as the constructors, assignment and Load do; otherwise the weights and the Lab
 * white go stale. The Spectral methods keep their results in member buffers, while the Convert
 * methods return values and change nothing. Save writes only the illuminant and observer, because
 * the rest can be rebuilt from them.
 */
#include "ColorSpaces/qvSpectralConvert.h"

#include "ColorSpaces/qvColorPersistence.h"

qvSpectralConvert::qvSpectralConvert()
    : illuminant(*qvDefaultIlluminant), observer(*qvDefaultObserver) {
    ComputeWeights();
}

qvSpectralConvert::qvSpectralConvert(const qvStdSpectrum& illuminant_,
                                     const qvObserverFunction& observer_)
    : illuminant(illuminant_), observer(observer_) {
    ComputeWeights();
}

qvSpectralConvert::qvSpectralConvert(const qvSpectralConvert& other)
    : illuminant(other.illuminant), observer(other.observer) {
    ComputeWeights();
}

qvSpectralConvert& qvSpectralConvert::operator=(const qvSpectralConvert& other) {
    if (this == &other) return *this;
    // labConvert is not assigned: this object keeps its own, and ComputeWeights only gives it a
    // new white.
    illuminant = other.illuminant;
    observer = other.observer;
    ComputeWeights();
    return *this;
}

qvSpectralConvert::~qvSpectralConvert() = default;

void qvSpectralConvert::ComputeWeights() {
    weightY = illuminant * observer.GetY();
    // k scales the Y weights to sum to 100: a raw sum of 1250 gives k = 12.5. X and Z share this
    // k, which preserves the ratios between the three.
    const double k = weightY.Sum() / 100.0;
    weightY = weightY / k;
    weightX = (illuminant * observer.GetX()) / k;
    weightZ = (illuminant * observer.GetZ()) / k;
    const qvStdSpectrum ones(1.0);
    // A reflectance of 1 in every sample yields the white point. This overwrites xyzResult, so a
    // reference returned earlier by SpectralToXYZ sees the white.
    xyzResult = qvXYZ(weightX.Dot(ones), weightY.Dot(ones), weightZ.Dot(ones));
    // With a zero, negative or NaN component the test fails and the Lab converter keeps its
    // previous white.
    if (xyzResult.x > 0.0 && xyzResult.y > 0.0 && xyzResult.z > 0.0) {
        labConvert.SetReferenceWhite(xyzResult);
    }
}

const qvXYZ& qvSpectralConvert::SpectralToXYZ(const qvStdSpectrum& reflectance) {
    xyzResult = ConvertToXYZ(reflectance);
    return xyzResult;
}

qvXYZ qvSpectralConvert::ConvertToXYZ(const qvStdSpectrum& reflectance) const {
    return qvXYZ(weightX.Dot(reflectance), weightY.Dot(reflectance), weightZ.Dot(reflectance));
}

qvLabTriple qvSpectralConvert::ConvertToLab(const qvStdSpectrum& reflectance) const {
    return labConvert.ConvertXYZtoLab(ConvertToXYZ(reflectance));
}

const qvLabTriple& qvSpectralConvert::SpectralToLab(const qvStdSpectrum& reflectance) {
    // The call is virtual, so an override of SpectralToXYZ also determines this Lab value;
    // ConvertToLab does not go through it. Both result buffers are overwritten.
    labResult = labConvert.XYZtoLab(SpectralToXYZ(reflectance));
    return labResult;
}

void qvSpectralConvert::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, "qvSpectralConvert");
    const qvDictionary* illuminantDictionary = qvColorPersistence::Nested(dictionary, "illuminant");
    const qvDictionary* observerDictionary = qvColorPersistence::Nested(dictionary, "observer");
    // Both nested dictionaries are looked up before either member is touched.
    if (illuminantDictionary == nullptr || observerDictionary == nullptr) {
        qvColorPersistence::ThrowMalformed("qvSpectralConvert");
    }
    illuminant.Load(*illuminantDictionary);
    observer.Load(*observerDictionary);
    ComputeWeights();
}

void qvSpectralConvert::Save(qvDictionary& dictionary) const {
    QV_CHECK_ADD(dictionary.AddUInt32("id", kClassCode));
    QV_CHECK_ADD(dictionary.AddUInt32("version", kVersion));
    qvDictionary illuminantDictionary;
    illuminant.Save(illuminantDictionary);
    qvDictionary observerDictionary;
    observer.Save(observerDictionary);
    QV_CHECK_ADD(dictionary.AddDictionary("illuminant", illuminantDictionary));
    QV_CHECK_ADD(dictionary.AddDictionary("observer", observerDictionary));
}
