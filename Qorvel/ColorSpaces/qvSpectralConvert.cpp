#include "ColorSpaces/qvSpectralConvert.h"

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
    illuminant = other.illuminant;
    observer = other.observer;
    ComputeWeights();
    return *this;
}

qvSpectralConvert::~qvSpectralConvert() = default;

void qvSpectralConvert::ComputeWeights() {
    weightY = illuminant * observer.GetY();
    const double k = weightY.Sum() / 100.0;
    weightY = weightY / k;
    weightX = (illuminant * observer.GetX()) / k;
    weightZ = (illuminant * observer.GetZ()) / k;
    const qvStdSpectrum ones(1.0);
    xyzResult = qvXYZ(weightX.Dot(ones), weightY.Dot(ones), weightZ.Dot(ones));
    if (xyzResult.x > 0.0 && xyzResult.y > 0.0 && xyzResult.z > 0.0) {
        labConvert.SetReferenceWhite(xyzResult);
    }
}

const qvXYZ& qvSpectralConvert::SpectralToXYZ(const qvStdSpectrum& reflectance) {
    xyzResult.x = weightX.Dot(reflectance);
    xyzResult.y = weightY.Dot(reflectance);
    xyzResult.z = weightZ.Dot(reflectance);
    return xyzResult;
}

const qvLabTriple& qvSpectralConvert::SpectralToLab(const qvStdSpectrum& reflectance) {
    labResult = labConvert.XYZtoLab(SpectralToXYZ(reflectance));
    return labResult;
}
