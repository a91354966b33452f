/*
 * Converts Lab to the IPT opponent space and back through XYZ and LMS. Each direction is a matrix,
 * a per-channel transfer curve and a second matrix; InverseCorrect applies the inverse steps in
 * reverse order. BuildMatrices must have filled the four matrices first, which the constructors
 * see to through Initialize.
 */
#include "GamutMapping/qvIPTVisualCorrection.h"

#include <cmath>

#include "ColorSpaces/qvColorPersistence.h"
#include "ColorSpaces/qvLMSConvert.h"
#include "ColorSpaces/qvRGB.h"
#include "GamutMapping/qvVisualCorrectionFactory.h"
#include "GamutMapping/qvVisualCorrectionLab.h"

namespace {

// The published IPT opponent rows P and T.
constexpr double kIPTRowP[3] = {4.455, -4.851, 0.396};
// Like the P row, this row sums to zero (0.8056 + 0.3572 - 1.1628), so three equal channel values
// give zero for both opponent coordinates.
constexpr double kIPTRowT[3] = {0.8056, 0.3572, -1.1628};

// in and out must be different arrays, because out[0] is written before the later rows read in[0].
inline void IPTApply(const qvMatrix& m, const double in[3], double out[3]) {
    for (uint32_t i = 0; i < 3; ++i) out[i] = m(i, 0) * in[0] + m(i, 1) * in[1] + m(i, 2) * in[2];
}

qvVisualCorrectionPtr IPTVisualCorrectionCreate(const qvDictionary& dictionary) {
    return qvVisualCorrectionPtr(new qvIPTVisualCorrection(dictionary));
}

const bool kIPTVisualCorrectionRegistered =
    (qvVisualCorrectionFactory::RegisterCreator(qvVisualCorrection::kIPTCode,
                                                &IPTVisualCorrectionCreate),
     true);

}  // namespace

qvIPTVisualCorrection::qvIPTVisualCorrection() : qvVisualCorrection() {
    (void)kIPTVisualCorrectionRegistered;
    Initialize();
}

qvIPTVisualCorrection::qvIPTVisualCorrection(const qvDictionary& dictionary)
    : qvVisualCorrection() {
    Read(dictionary);
    Initialize();
}

qvIPTVisualCorrection::~qvIPTVisualCorrection() = default;

// The matrices come from fixed numbers, so a newly built object equals this one and nothing needs
// copying.
qvCountedPointer<qvVisualCorrection> qvIPTVisualCorrection::Clone() const {
    return qvCountedPointer<qvVisualCorrection>(new qvIPTVisualCorrection());
}

bool qvIPTVisualCorrection::Initialize() {
    BuildMatrices({0.49, 0.5, 1.3, 1.2});
    return true;
}

// p needs at least four entries, which are read unchecked. The first two weight L and M in the
// first row and S takes the rest: 1 - 0.49 - 0.5 = 0.01, so equal channels keep their value as I.
// The last two scale the P and T rows; a zero there would leave the matrix without an inverse.
void qvIPTVisualCorrection::BuildMatrices(const std::vector<double>& p) {
    qvMatrix toLMS, toXYZ;
    qvLMSConvert::BuildMatrices(toLMS, toXYZ);
    qvMatrix n(3, 3, 0.0);
    n(0, 0) = p[0];
    n(0, 1) = p[1];
    n(0, 2) = 1.0 - p[0] - p[1];
    for (uint32_t j = 0; j < 3; ++j) {
        n(1, j) = p[2] * kIPTRowP[j];
        n(2, j) = p[3] * kIPTRowT[j];
    }
    qvMatrix nInverse(3, 3, 0.0);
    qvRGB::InvertMatrix(n, nInverse);
    xyzToLMS = toLMS;
    lmsToXYZ = toXYZ;
    lmsToIPT = n;
    iptToLMS = nInverse;
}

// Linear near zero and a power curve above, as in ITU-R BT.709: 0.01 gives 0.045 and 1 gives 1.
// Working on the magnitude and restoring the sign matters because pow of a negative base with a
// fractional exponent is NaN.
double qvIPTVisualCorrection::Transfer(double t) {
    const double magnitude = std::fabs(t);
    if (magnitude <= 0.018) return 4.5 * t;
    return std::copysign(1.099 * std::pow(magnitude, 0.45) - 0.099, t);
}

double qvIPTVisualCorrection::InverseTransfer(double t) {
    const double magnitude = std::fabs(t);
    // The limit is the forward one after its slope, 4.5 * 0.018 = 0.081. The factors are 1 / 4.5
    // here and 1 / 1.099 and 1 / 0.45 below, so 0.045 returns to 0.01.
    if (magnitude <= 0.081) return t * 0.2222222222222222;
    return std::copysign(std::pow((magnitude + 0.099) * 0.9099181073703367, 2.2222222222222223), t);
}

qvLabTriple qvIPTVisualCorrection::Correct(const qvLabTriple& lab) {
    const qvXYZ xyz = qvVisualCorrectionLab::LabtoXYZ(lab);
    // XYZ is divided by 100 to suit the transfer curve, whose fixed point is 1.
    const double scaled[3] = {xyz.x / 100.0, xyz.y / 100.0, xyz.z / 100.0};
    double lms[3];
    IPTApply(xyzToLMS, scaled, lms);
    for (double& v : lms) v = Transfer(v);
    double ipt[3];
    IPTApply(lmsToIPT, lms, ipt);
    // The result travels in a Lab triple: L carries I, a carries P and b carries T, each times
    // 100. Channel values of 1, 1, 1 after the curve give (100, 0, 0).
    return qvLabTriple{100.0 * ipt[0], 100.0 * ipt[1], 100.0 * ipt[2]};
}

qvLabTriple qvIPTVisualCorrection::InverseCorrect(const qvLabTriple& ipt) {
    const double v[3] = {ipt.L / 100.0, ipt.a / 100.0, ipt.b / 100.0};
    double lms[3];
    // This yields channel values still under the transfer curve, so the curve must be undone
    // before the matrix to XYZ is applied.
    IPTApply(iptToLMS, v, lms);
    for (double& value : lms) value = InverseTransfer(value);
    double xyz[3];
    IPTApply(lmsToXYZ, lms, xyz);
    return qvVisualCorrectionLab::XYZtoLab(qvXYZ(100.0 * xyz[0], 100.0 * xyz[1], 100.0 * xyz[2]));
}

void qvIPTVisualCorrection::Read(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kIPTCode, kVersion, "qvIPTVisualCorrection");
}

// Writes the same id and version that Read checks; the matrices are not saved because Initialize
// rebuilds them.
void qvIPTVisualCorrection::Write(qvDictionary& dictionary) const {
    QV_CHECK_ADD(dictionary.AddUInt32("id", kIPTCode));
    QV_CHECK_ADD(dictionary.AddUInt32("version", kVersion));
}
