/*
 * Converts CIELab to opponent coordinates and back, using matrices that Initialize derives from
 * the constant tables below. Correct goes from Lab through XYZ and white-relative RGB to
 * compressed channels and then mixes them; InverseCorrect undoes the same steps in reverse order.
 * Both constructors call Initialize, so the matrices are ready before any conversion. During
 * static initialization the class also registers its creator, through which the factory rebuilds
 * it from a dictionary.
 */
#include "GamutMapping/qvVarnRGBVisualCorrection.h"

#include <cmath>

#include "ColorSpaces/qvColorPersistence.h"
#include "GamutMapping/qvVisualCorrectionFactory.h"
#include "GamutMapping/qvVisualCorrectionLab.h"

namespace {

// The primaries, one column each, rows X, Y, Z, each scaled to Y = 1.
constexpr double kVarnRGBPrimaries[3][3] = {
    {3.9309530202166036, -0.14939567849581933, -0.18673244303745387},
    {1.0, 1.0, 1.0},
    {-0.4439441477406102, -0.04923597981070156, -7.9748274619123265}};

// Rows achromatic, red-green, yellow-blue.
constexpr double kVarnRGBOpponent[3][3] = {
    {0.620907234239853, 0.630907234239853, -0.2518144684797059},
    {1.0, -1.0, 0.0},
    {0.5, 0.5, -1.0}};

// InverseCorrect divides by these factors, so none may be zero. The first one turns an achromatic
// value of 0..1 into the 0..100 range of L*.
constexpr double kVarnRGBScale[3] = {100.0, 270.0, 180.0};

// (6/29)^3 and 24389 / 2700: the lightness function's linear part on 0..1.
constexpr double kVarnRGBThreshold = 0.008856451679035631;
// Threshold times slope is 0.08, the value at which the two branches of CompressChannel meet and
// at which ExpandChannel switches.
constexpr double kVarnRGBSlope = 9.032962962962962;

qvMatrix VarnRGBMatrixOf(const double (&values)[3][3]) {
    qvMatrix m(3, 3, 0.0);
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t j = 0; j < 3; ++j) m(i, j) = values[i][j];
    return m;
}

// in and out must be different arrays, because out[0] is written before the later rows read in[0].
inline void VarnRGBApply(const qvMatrix& m, const double in[3], double out[3]) {
    for (uint32_t i = 0; i < 3; ++i) out[i] = m(i, 0) * in[0] + m(i, 1) * in[1] + m(i, 2) * in[2];
}

qvVisualCorrectionPtr VarnRGBVisualCorrectionCreate(const qvDictionary& dictionary) {
    return qvVisualCorrectionPtr(new qvVarnRGBVisualCorrection(dictionary));
}

// The comma expression runs the registration for its side effect and yields true. It does not
// depend on the order in which source files are initialized, because the registry is created on
// first use.
const bool kVarnRGBVisualCorrectionRegistered =
    (qvVisualCorrectionFactory::RegisterCreator(qvVisualCorrection::kVarnRGBCode,
                                                &VarnRGBVisualCorrectionCreate),
     true);

}  // namespace

qvVarnRGBVisualCorrection::qvVarnRGBVisualCorrection() : qvVisualCorrection() {
    (void)kVarnRGBVisualCorrectionRegistered;
    Initialize();
}

qvVarnRGBVisualCorrection::qvVarnRGBVisualCorrection(const qvDictionary& dictionary)
    : qvVisualCorrection() {
    // The base is default-constructed on purpose: its dictionary constructor would run the base
    // Read, which is declared to accept only the identity code.
    Read(dictionary);
    Initialize();
}

qvVarnRGBVisualCorrection::~qvVarnRGBVisualCorrection() = default;

qvCountedPointer<qvVisualCorrection> qvVarnRGBVisualCorrection::Clone() const {
    // A fresh object equals this one, since all state comes from constants and Read stores
    // nothing.
    return qvCountedPointer<qvVisualCorrection>(new qvVarnRGBVisualCorrection());
}

bool qvVarnRGBVisualCorrection::Initialize() {
    const qvMatrix p = VarnRGBMatrixOf(kVarnRGBPrimaries);
    qvMatrix pInverse(3, 3, 0.0);
    qvRGB::InvertMatrix(p, pInverse);
    const double d50[3] = {qvD50White.x, qvD50White.y, qvD50White.z};
    double s[3];
    // Solves for the amount of each primary that adds up to the D50 white. Scaling the columns of
    // p by these amounts makes equal RGB values neutral.
    VarnRGBApply(pInverse, d50, s);
    qvMatrix scale(3, 3, 0.0);
    for (uint32_t i = 0; i < 3; ++i) scale(i, i) = s[i] / 100.0;
    qvMatrix toXYZ(3, 3, 0.0);
    p.Multiply(scale, toXYZ);
    qvMatrix toRGB(3, 3, 0.0);
    qvRGB::InvertMatrix(toXYZ, toRGB);
    const qvMatrix q = VarnRGBMatrixOf(kVarnRGBOpponent);
    qvMatrix qInverse(3, 3, 0.0);
    qvRGB::InvertMatrix(q, qInverse);
    rgbToXYZ = toXYZ;
    xyzToRGB = toRGB;
    rgbToOpponent = q;
    opponentToRGB = qInverse;
    double white[3];
    // Needs xyzToRGB, stored just above. The white goes in on the 0..100 scale, while Correct
    // works on 0..1, hence the division by 100 below; each channel comes out as 1 apart from
    // rounding.
    VarnRGBApply(xyzToRGB, d50, white);
    whiteRGB.r = white[0] / 100.0;
    whiteRGB.g = white[1] / 100.0;
    whiteRGB.b = white[2] / 100.0;
    return true;
}

// The linear branch also takes negative channels, for which pow with a fractional exponent would
// return NaN. An input of 0.125 has the cube root 0.5 and gives 0.58 - 0.16 = 0.42.
double qvVarnRGBVisualCorrection::CompressChannel(double t) {
    if (t < kVarnRGBThreshold) return t * kVarnRGBSlope;
    return 1.16 * std::pow(t, 1.0 / 3.0) - 0.16;
}

// Undoes CompressChannel: 0.42 gives u = 0.5 and so 0.125 again.
double qvVarnRGBVisualCorrection::ExpandChannel(double t) {
    if (t < 0.08) return t / kVarnRGBSlope;
    const double u = (t + 0.16) / 1.16;
    return u * u * u;
}

qvLabTriple qvVarnRGBVisualCorrection::Correct(const qvLabTriple& lab) {
    const qvXYZ xyz = qvVisualCorrectionLab::LabtoXYZ(lab);
    const double scaled[3] = {xyz.x / 100.0, xyz.y / 100.0, xyz.z / 100.0};
    double rgb[3];
    VarnRGBApply(xyzToRGB, scaled, rgb);
    rgb[0] = CompressChannel(rgb[0] / whiteRGB.r);
    rgb[1] = CompressChannel(rgb[1] / whiteRGB.g);
    rgb[2] = CompressChannel(rgb[2] / whiteRGB.b);
    double o[3];
    // The first opponent row sums to 1 and the other two to 0, so three equal channels of 0.42
    // become (42, 0, 0) after scaling.
    VarnRGBApply(rgbToOpponent, rgb, o);
    return qvLabTriple{kVarnRGBScale[0] * o[0], kVarnRGBScale[1] * o[1], kVarnRGBScale[2] * o[2]};
}

qvLabTriple qvVarnRGBVisualCorrection::InverseCorrect(const qvLabTriple& corrected) {
    const double v[3] = {corrected.L / kVarnRGBScale[0], corrected.a / kVarnRGBScale[1],
                         corrected.b / kVarnRGBScale[2]};
    double rgb[3];
    VarnRGBApply(opponentToRGB, v, rgb);
    rgb[0] = ExpandChannel(rgb[0]) * whiteRGB.r;
    rgb[1] = ExpandChannel(rgb[1]) * whiteRGB.g;
    rgb[2] = ExpandChannel(rgb[2]) * whiteRGB.b;
    double xyz[3];
    VarnRGBApply(rgbToXYZ, rgb, xyz);
    return qvVisualCorrectionLab::XYZtoLab(qvXYZ(100.0 * xyz[0], 100.0 * xyz[1], 100.0 * xyz[2]));
}

// Only validates; there are no settings to load.
void qvVarnRGBVisualCorrection::Read(const qvDictionary& dictionary) {
    qvColorPersistence::CheckIdAndVersion(dictionary, kVarnRGBCode, kVersion,
                                          "qvVarnRGBVisualCorrection");
}

void qvVarnRGBVisualCorrection::Write(qvDictionary& dictionary) const {
    QV_CHECK_ADD(dictionary.AddUInt32("id", kVarnRGBCode));
    QV_CHECK_ADD(dictionary.AddUInt32("version", kVersion));
}
