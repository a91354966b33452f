/*
 * Converts between XYZ and cone responses with a pair of mutually inverse matrices built once at
 * construction. Both directions are plain matrix products that work on values divided by 100 and
 * scale back afterwards. The matrices depend on constants alone, so persistence only writes and
 * checks an identity and a version.
 */
#include "ColorSpaces/qvLMSConvert.h"

#include "ColorSpaces/qvColorPersistence.h"
#include "ColorSpaces/qvRGB.h"

namespace {

// Hunt-Pointer-Estevez, equal-energy normalisation, rows L, M, S.
constexpr double kLMSConvertHPE[3][3] = {{0.38971, 0.68898, -0.07868},
                                         {-0.22981, 1.18340, 0.04641},
                                         {0.0, 0.0, 1.0}};

}  // namespace

void qvLMSConvert::BuildMatrices(qvMatrix& toLMS, qvMatrix& toXYZ) {
    qvMatrix h(3, 3, 0.0);
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) h(i, j) = kLMSConvertHPE[i][j];
    qvMatrix hInverse(3, 3, 0.0);
    qvRGB::InvertMatrix(h, hInverse);
    // Brought to Y = 1, the scale on which the matrices are defined.
    std::vector<double> white{qvD50White.x / 100.0, qvD50White.y / 100.0, qvD50White.z / 100.0};
    std::vector<double> w(3);
    h.Multiply(white, w);
    qvMatrix d(3, 3, 0.0);
    // Each row is divided by its own response to white, so white maps to 1 in L, M and S. The S
    // row of H is (0, 0, 1), so its factor is simply 1 / white Z.
    for (uint32_t i = 0; i < 3; ++i) d(i, i) = 1.0 / w[i];
    qvMatrix dh(3, 3, 0.0), inner(3, 3, 0.0), forward(3, 3, 0.0);
    d.Multiply(h, dh);
    // Algebraically the chain reduces to D x H. Shortening it could change the last bits of the
    // matrix and of its inverse.
    hInverse.Multiply(dh, inner);
    h.Multiply(inner, forward);
    qvMatrix inverse(3, 3, 0.0);
    qvRGB::InvertMatrix(forward, inverse);
    // Assigned last, so an inversion that throws leaves both outputs untouched.
    toLMS = forward;
    toXYZ = inverse;
}

qvLMSConvert::qvLMSConvert() : xyzToLMS(), lmsToXYZ() { Initialize(); }

qvLMSConvert::qvLMSConvert(const qvLMSConvert& other)
    : xyzToLMS(other.xyzToLMS), lmsToXYZ(other.lmsToXYZ) {}

qvLMSConvert::~qvLMSConvert() = default;

// A derived class must override this, or its clone will be a plain qvLMSConvert.
qvCountedPointer<qvLMSConvert> qvLMSConvert::Clone() const {
    return qvCountedPointer<qvLMSConvert>(new qvLMSConvert(*this));
}

bool qvLMSConvert::Initialize() {
    BuildMatrices(xyzToLMS, lmsToXYZ);
    return true;
}

qvLMSTriple qvLMSConvert::XYZtoLMS(const qvXYZ& xyz) const {
    const qvMatrix& m = xyzToLMS;
    const double x = xyz.x / 100.0, y = xyz.y / 100.0, z = xyz.z / 100.0;
    qvLMSTriple lms;
    lms.L = 100.0 * (m(0, 0) * x + m(0, 1) * y + m(0, 2) * z);
    lms.M = 100.0 * (m(1, 0) * x + m(1, 1) * y + m(1, 2) * z);
    lms.S = 100.0 * (m(2, 0) * x + m(2, 1) * y + m(2, 2) * z);
    return lms;
}

qvXYZ qvLMSConvert::LMStoXYZ(const qvLMSTriple& lms) const {
    const qvMatrix& m = lmsToXYZ;
    // The medium response is called md because m is already the matrix.
    const double l = lms.L / 100.0, s = lms.S / 100.0, md = lms.M / 100.0;
    return qvXYZ(100.0 * (m(0, 0) * l + m(0, 1) * md + m(0, 2) * s),
                 100.0 * (m(1, 0) * l + m(1, 1) * md + m(1, 2) * s),
                 100.0 * (m(2, 0) * l + m(2, 1) * md + m(2, 2) * s));
}

void qvLMSConvert::Load(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kClassCode, kVersion, "qvLMSConvert");
}

void qvLMSConvert::Save(qvDictionary& dictionary) const {
    QV_CHECK_ADD(dictionary.AddUInt32("id", kClassCode));
    QV_CHECK_ADD(dictionary.AddUInt32("version", kVersion));
}
