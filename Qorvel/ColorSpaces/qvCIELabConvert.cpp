#include "ColorSpaces/qvCIELabConvert.h"

#include <cmath>

namespace {
constexpr double kEpsilon = 216.0 / 24389.0;       // (6/29)^3
constexpr double kSlope = 841.0 / 108.0;           // 1 / (3 (6/29)^2)
constexpr double kOffset = 4.0 / 29.0;
constexpr double kDelta = 6.0 / 29.0;
constexpr double kInverseSlope = 108.0 / 841.0;    // 3 (6/29)^2
constexpr double kOneThird = 0.3333333333333333;

inline double Forward(double t) {
    return t > kEpsilon ? std::pow(t, kOneThird) : kSlope * t + kOffset;
}

inline double Inverse(double f) {
    return f > kDelta ? f * f * f : (f - kOffset) * kInverseSlope;
}

inline qvXYZ Reciprocal(const qvXYZ& white) {
    return qvXYZ(1.0 / white.x, 1.0 / white.y, 1.0 / white.z);
}
}  // namespace

qvCIELabConvert::qvCIELabConvert()
    : referenceWhite(qvD50White), invReferenceWhite(Reciprocal(qvD50White)) {}

qvCIELabConvert::qvCIELabConvert(const qvXYZ& white)
    : referenceWhite(white), invReferenceWhite(Reciprocal(white)) {}

qvCIELabConvert::qvCIELabConvert(const qvCIELabConvert& other)
    : referenceWhite(other.referenceWhite),
      invReferenceWhite(other.invReferenceWhite),
      Yscale(other.Yscale) {}

qvCIELabConvert& qvCIELabConvert::operator=(const qvCIELabConvert& other) {
    if (this == &other) return *this;
    referenceWhite = other.referenceWhite;
    invReferenceWhite = other.invReferenceWhite;
    Yscale = other.Yscale;
    if (!other.visualCorrection.IsEmpty()) visualCorrection = other.visualCorrection->Clone();
    return *this;
}

void qvCIELabConvert::SetReferenceWhite(const qvXYZ& white) {
    if (white.x > 0.0 && white.y > 0.0 && white.z > 0.0) {
        referenceWhite = white;
        invReferenceWhite = Reciprocal(white);
    }
}

void qvCIELabConvert::SetVisualCorrection(const qvVisualCorrectionPtr& correction) {
    if (correction.IsEmpty()) {
        visualCorrection = qvVisualCorrectionPtr();
    } else {
        visualCorrection = correction->Clone();
    }
}

const qvLabTriple& qvCIELabConvert::XYZtoLab(const qvXYZ& xyz) {
    labResult = qvLabTriple{0.0, 0.0, 0.0};
    if (xyz.x == 0.0 && xyz.y == 0.0 && xyz.z == 0.0) return labResult;
    const double s = 100.0 / Yscale;
    const double fx = Forward(xyz.x * s * invReferenceWhite.x);
    const double fy = Forward(xyz.y * s * invReferenceWhite.y);
    const double fz = Forward(xyz.z * s * invReferenceWhite.z);
    labResult.L = 116.0 * fy - 16.0;
    labResult.a = (fx - fy) * 500.0;
    labResult.b = (fy - fz) * 200.0;
    if (qvVisualCorrection* correction = visualCorrection.Get()) {
        labResult = correction->Correct(labResult);
    }
    return labResult;
}

const qvXYZ& qvCIELabConvert::LabtoXYZ(const qvLabTriple& input) {
    xyzResult = qvXYZ(0.0, 0.0, 0.0);
    if (input.L == 0.0 && input.a == 0.0 && input.b == 0.0) return xyzResult;
    qvLabTriple lab = input;
    if (qvVisualCorrection* correction = visualCorrection.Get()) {
        lab = correction->InverseCorrect(lab);
    }
    const double fy = (lab.L + 16.0) / 116.0;
    const double fx = lab.a / 500.0 + fy;
    const double fz = lab.b / -200.0 + fy;
    const double scale = Yscale / 100.0;
    xyzResult.x = scale * (referenceWhite.x * Inverse(fx));
    xyzResult.y = scale * (referenceWhite.y * Inverse(fy));
    xyzResult.z = scale * (referenceWhite.z * Inverse(fz));
    return xyzResult;
}
