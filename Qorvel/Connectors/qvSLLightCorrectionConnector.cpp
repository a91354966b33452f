/*
 * Corrects colours for a display's viewing light in three stages: a per-channel tone step, a shift
 * of the six hue corners, and a change of white. The last two keep the RGB numbers and change the
 * RGB space they are read in, choosing among prepared spaces by hue sextant or by smallest
 * channel. SetAdobeRGBSpace puts all stages in a neutral state and comes first; the white and
 * offset setters then rebuild the spaces they affect. Conversions read the prepared state without
 * changing it, and run the stages forward or in reverse as m_DirectionIsForward says.
 */
#include "Connectors/qvSLLightCorrectionConnector.h"

#include <cmath>
#include <string>

#include "ColorSpaces/qvLabCurve.h"
#include "Connectors/qvConnectorFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_CONNECTOR(qvSLLightCorrectionConnector);

namespace {

const double qvSLLightCorrectionPi = 3.14159265358979323846;

const std::vector<double>& qvSLLightCorrectionAdobePrimaries() {
    // Chromaticities as x, y pairs in the order red, green, blue, the layout the space-building
    // methods also write.
    static const std::vector<double> primaries{0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
    return primaries;
}

// The built-in corrections: lift, 3 lifts, 3 exponents, display white a* b*,
// adaptation white a* b*, six Lab offsets of the corners, scale.
const double qvSLLightCorrectionBuiltIn[3][30] = {
    {0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {0.005, 0, 0, 0, 1, 1, 1, 2, -3, 0, 0,
     -0.137829, -5.3317, -4.48011, 1.50117, -0.752012, 3.322, 0.0703674, 13.5683, -1.40788,
     -1.66057, 5.02163, 0.627871, 2.83362, 0.838813, 0.471772, 0.734512, 0.48638, -3.1038, 1},
    {0.005, 0.003, 0, 0, 1, 1, 1, -3.5, 0, 0, -3,
     0, 0, 0, 0, 3, 5, 0, 0, 0, 0, -5, 0, 0, -5, 0, 0, 0, 0, 1}};

typedef std::array<double, 3> qvSLLightCorrectionTriple;

// The nine values of a space's 3x3 matrix, row by row. A table of a display
// profile converts every node through several spaces, so the values are read
// once a conversion, not element by element.
const double* qvSLLightCorrectionMatrix(const qvMatrix& m) {
    const std::vector<double>& values = m.GetValues();
    // The callers index nine values through the raw pointer, so any other size is refused here.
    // The pointer stays valid only while the matrix keeps its values.
    if (values.size() != 9) throw qvArgumentInvalidException("Incorrect matrix size", QV_HERE);
    return values.data();
}

qvSLLightCorrectionTriple qvSLLightCorrectionToRGB(const qvRGB& space, const qvXYZ& xyz) {
    const double* m = qvSLLightCorrectionMatrix(space.GetXYZToRGB());
    const bool clip = space.GetClipNegative();
    qvSLLightCorrectionTriple rgb;
    for (uint32_t i = 0; i < 3; ++i) {
        double v = (m[3 * i] * xyz.x + m[3 * i + 1] * xyz.y + m[3 * i + 2] * xyz.z);
        if (clip && v < 0.0) v = 0.0;
        // XYZ runs to 100 for white and RGB to 1, so this direction divides by 100 and the reverse
        // multiplies by it.
        rgb[i] = v / 100.0;
    }
    return rgb;
}

qvXYZ qvSLLightCorrectionToXYZ(const qvRGB& space, const qvSLLightCorrectionTriple& rgb) {
    const double* m = qvSLLightCorrectionMatrix(space.GetRGBToXYZ());
    double out[3];
    for (uint32_t i = 0; i < 3; ++i) {
        out[i] = 100.0 * (m[3 * i] * rgb[0] + m[3 * i + 1] * rgb[1] + m[3 * i + 2] * rgb[2]);
    }
    return qvXYZ(out[0], out[1], out[2]);
}

int qvSLLightCorrectionHueSextant(const qvSLLightCorrectionTriple& c, double e) {
    const double r = c[0], g = c[1], b = c[2];
    // Sextant j lies between corners j and j + 1 of the order red, yellow, green, cyan, blue,
    // magenta; (0.2, 0.9, 0.5) has green over blue over red and gives 2. The tolerance e lets
    // nearly equal channels count as ordered, and the first match wins, so greys give 0.
    if (r + e >= g && r + e >= b && g + e >= b) return 0;
    if (g + e >= r && g + e >= b && r + e >= b) return 1;
    if (g + e >= r && g + e >= b && b + e >= r) return 2;
    if (b + e >= g && b + e >= r && g + e >= r) return 3;
    if (b + e >= r && b + e >= g && r + e >= g) return 4;
    if (r + e >= b && r + e >= g && b + e >= g) return 5;
    // Numbers always satisfy one of the six orders; this return is for NaN, which fails each
    // comparison.
    return 0;
}

int qvSLLightCorrectionMinChannel(const qvSLLightCorrectionTriple& c, double e) {
    // Ties go to the lowest index, so a grey gives 0. With a positive e, a channel that rounding
    // left slightly above the smallest still counts as smallest.
    for (int k = 0; k < 3; ++k) {
        bool smallest = true;
        for (int o = 0; o < 3; ++o) {
            if (o != k && c[k] > c[o] + e) smallest = false;
        }
        if (smallest) return k;
    }
    return 0;
}

void qvSLLightCorrectionChromaticity(const qvXYZ& v, double& x, double& y) {
    const double sum = v.x + v.y + v.z;
    x = v.x / sum;
    y = v.y / sum;
}

qvLCh qvSLLightCorrectionPolar(const qvLabTriple& lab) {
    double h = std::atan2(lab.b, lab.a);
    if (h < 0.0) h += 2.0 * qvSLLightCorrectionPi;
    // A tiny negative angle plus a full turn can round to exactly 2 pi, which this brings back to
    // 0 so that the hue stays below a full turn.
    if (h >= 2.0 * qvSLLightCorrectionPi) h -= 2.0 * qvSLLightCorrectionPi;
    return qvLCh(lab.L, std::hypot(lab.a, lab.b), h);
}

[[noreturn]] void qvSLLightCorrectionMalformed() {
    throw qvFileFormatException("qvSLLightCorrectionConnector dictionary malformed", QV_HERE);
}

const std::vector<double>& qvSLLightCorrectionList(const qvDictionary& d, const char* key,
                                                   size_t minimum) {
    // The reference returned points to the list the dictionary handed out, so it must not outlive
    // the dictionary.
    const std::vector<double>* list = nullptr;
    if (d.GetDoubleList(key, list) != 0 || list == nullptr) qvSLLightCorrectionMalformed();
    if (list->size() < minimum) {
        throw qvFileFormatException(std::string("qvSLLightCorrectionConnector ") + key +
                                        " holds too few values",
                                    QV_HERE);
    }
    return *list;
}

}  // namespace

qvSLLightCorrectionConnector::qvSLLightCorrectionConnector(int32_t index) {
    if (index < 0 || index > 2) {
        throw qvArgumentInvalidException("Invalid light correction index", QV_HERE);
    }
    const double* v = qvSLLightCorrectionBuiltIn[index];
    // The base space has to be set first: SetCorrectionLab converts Lab whites and corner colours
    // with the white and matrices set up here.
    SetAdobeRGBSpace(qvSLLightCorrectionAdobePrimaries(), qvD50White);
    std::vector<qvLabTriple> offsets(6);
    for (int j = 0; j < 6; ++j) offsets[j] = qvLabTriple{v[11 + 3 * j], v[12 + 3 * j], v[13 + 3 * j]};
    SetCorrectionLab(v[0], {v[1], v[2], v[3]}, {v[4], v[5], v[6]}, v[7], v[8], v[9], v[10], offsets,
                     v[29]);
    m_IsScaledToMediaWhite = true;
}

// Takes the layout of the built-in rows, but with the six offsets as lightness, chroma and hue,
// the hue in radians, and with six primary chromaticities added at 30 to 35. That makes 36 values
// the least it can read.
qvSLLightCorrectionConnector::qvSLLightCorrectionConnector(const std::vector<double>& p) {
    if (p.size() < 36) {
        throw qvArgumentInvalidException("Light correction parameters need 36 values", QV_HERE);
    }
    SetAdobeRGBSpace(std::vector<double>(p.begin() + 30, p.begin() + 36), qvD50White);
    std::vector<qvLCh> offsets(6);
    for (int j = 0; j < 6; ++j) offsets[j] = qvLCh(p[11 + 3 * j], p[12 + 3 * j], p[13 + 3 * j]);
    SetCorrectionLCh(p[0], {p[1], p[2], p[3]}, {p[4], p[5], p[6]}, p[7], p[8], p[9], p[10], offsets,
                     p[29]);
    m_IsScaledToMediaWhite = true;
}

qvSLLightCorrectionConnector::qvSLLightCorrectionConnector(const qvXYZ& white,
                                                           const std::vector<double>& xyData,
                                                           const std::vector<qvXYZ>& deltaXYZ) {
    if (xyData.size() < 6 || deltaXYZ.size() < 6) {
        throw qvArgumentInvalidException(
            "Light correction needs six primary chromaticities and six offsets", QV_HERE);
    }
    SetAdobeRGBSpace(std::vector<double>(xyData.begin(), xyData.begin() + 6), white);
    // The offsets are taken as XYZ differences. Lift, exponents and whites stay neutral from the
    // call above, so the hue-corner shift is the one stage that alters colours here.
    m_Delta_xyzData.assign(deltaXYZ.begin(), deltaXYZ.begin() + 6);
    m_DeltaSpaceForSelectiveAdjust = 0;
    BuildSelectiveAdjustSpaces();
    // SetAdobeRGBSpace sets the direction to forward, so this must come after it.
    m_DirectionIsForward = false;
    m_IsScaledToMediaWhite = true;
}

// Fields are copied one by one, the prepared spaces included, so a clone converts without
// rebuilding anything. A new field left out here would start at its default in each clone.
qvSLLightCorrectionConnector::qvSLLightCorrectionConnector(const qvSLLightCorrectionConnector& o)
    : qvConnector(o),
      m_DirectionIsForward(o.m_DirectionIsForward),
      m_LabConvert(o.m_LabConvert),
      m_AdobeRGB(o.m_AdobeRGB),
      m_CorrectedWhiteRGB(o.m_CorrectedWhiteRGB),
      m_VarnCARGB(o.m_VarnCARGB),
      m_SelectiveAdjustRGB(o.m_SelectiveAdjustRGB),
      m_BPCAdobeRGB(o.m_BPCAdobeRGB),
      m_BPCgrayAdobeRGB(o.m_BPCgrayAdobeRGB),
      m_GammaGrayAdobeRGB(o.m_GammaGrayAdobeRGB),
      m_DisplayWhiteVarnCAXYZ(o.m_DisplayWhiteVarnCAXYZ),
      m_DisplayWhiteXYZ(o.m_DisplayWhiteXYZ),
      m_Delta_xyzData(o.m_Delta_xyzData),
      m_Delta_labData(o.m_Delta_labData),
      m_Delta_lchData(o.m_Delta_lchData),
      m_DeltaSpaceForSelectiveAdjust(o.m_DeltaSpaceForSelectiveAdjust),
      m_Adobe_xyData(o.m_Adobe_xyData),
      m_AdobeWhiteXYZ(o.m_AdobeWhiteXYZ),
      m_IsScaledToMediaWhite(o.m_IsScaledToMediaWhite) {}

qvSLLightCorrectionConnector::qvSLLightCorrectionConnector(const qvDictionary& dictionary) {
    // Gives the spaces, lists and converter a complete neutral state before Load replaces it.
    SetAdobeRGBSpace(qvSLLightCorrectionAdobePrimaries(), qvD50White);
    Load(dictionary);
}

qvSLLightCorrectionConnector::~qvSLLightCorrectionConnector() = default;

qvCountedPointer<qvConnector> qvSLLightCorrectionConnector::CloneReference() const {
    return qvCountedPointer<qvConnector>(new qvSLLightCorrectionConnector(*this));
}

// The converter's own formulas, worked on local values so that conversions
// never write into the shared converter (it holds no visual correction).
qvLabTriple qvSLLightCorrectionConnector::LabOf(const qvXYZ& xyz) const {
    // Black is passed through as exact zeros here and in XYZOf, so it survives a round trip
    // without rounding residue.
    if (xyz.x == 0.0 && xyz.y == 0.0 && xyz.z == 0.0) return qvLabTriple{0.0, 0.0, 0.0};
    const qvXYZ& inv = m_LabConvert.GetInvReferenceWhite();
    const double s = 100.0 / m_LabConvert.GetYscale();
    const double fx = qvLabCurve::Forward(xyz.x * s * inv.x);
    const double fy = qvLabCurve::Forward(xyz.y * s * inv.y);
    const double fz = qvLabCurve::Forward(xyz.z * s * inv.z);
    return qvLabTriple{116.0 * fy - 16.0, (fx - fy) * 500.0, (fy - fz) * 200.0};
}

qvXYZ qvSLLightCorrectionConnector::XYZOf(const qvLabTriple& lab) const {
    if (lab.L == 0.0 && lab.a == 0.0 && lab.b == 0.0) return qvXYZ(0.0, 0.0, 0.0);
    const qvXYZ& w = m_LabConvert.GetReferenceWhite();
    const double fy = (lab.L + 16.0) / 116.0;
    const double fx = lab.a / 500.0 + fy;
    const double fz = lab.b / -200.0 + fy;
    const double scale = m_LabConvert.GetYscale() / 100.0;
    return qvXYZ(scale * (w.x * qvLabCurve::Inverse(fx)), scale * (w.y * qvLabCurve::Inverse(fy)),
                 scale * (w.z * qvLabCurve::Inverse(fz)));
}

// Resets the connector to a neutral forward correction around one white and one set of primaries.
// All the prepared spaces start equal to m_AdobeRGB, so reading RGB numbers in one and writing
// them in another changes nothing until the setters rebuild them.
void qvSLLightCorrectionConnector::SetAdobeRGBSpace(const std::vector<double>& xy,
                                                    const qvXYZ& white) {
    m_Adobe_xyData = xy;
    m_AdobeWhiteXYZ = white;
    for (qvRGB* space : {&m_AdobeRGB, &m_CorrectedWhiteRGB}) {
        space->SetWhite(white);
        space->SetPrimaries(xy);
        space->SetClipNegative(false);
    }
    m_DirectionIsForward = true;
    m_BPCAdobeRGB = 0.0;
    m_BPCgrayAdobeRGB.assign(3, 0.0);
    m_GammaGrayAdobeRGB.assign(3, 1.0);
    m_LabConvert.SetReferenceWhite(white);
    m_VarnCARGB.resize(3);
    m_SelectiveAdjustRGB.resize(6);
    for (std::vector<qvRGB>* list : {&m_VarnCARGB, &m_SelectiveAdjustRGB}) {
        for (qvRGB& space : *list) {
            space.SetWhite(white);
            space.SetPrimaries(xy);
            space.SetClipNegative(false);
        }
    }
    m_DisplayWhiteVarnCAXYZ = white;
    m_DisplayWhiteXYZ = white;
    m_DeltaSpaceForSelectiveAdjust = 0;
    // resize fills only the entries it adds, so offsets already held survive a second call, while
    // the spaces above are reset.
    m_Delta_xyzData.resize(6, qvXYZ(0.0, 0.0, 0.0));
    m_Delta_labData.resize(6, qvLabTriple{});
    m_Delta_lchData.resize(6, qvLCh(0.0));
}

void qvSLLightCorrectionConnector::SetCorrectionLab(
    double lift, const std::vector<double>& lifts, const std::vector<double>& exponents,
    double displayA, double displayB, double adaptA, double adaptB,
    const std::vector<qvLabTriple>& offsets, double scale) {
    m_BPCAdobeRGB = lift;
    m_BPCgrayAdobeRGB = lifts;
    m_GammaGrayAdobeRGB = exponents;
    double x = 0.0, y = 0.0;
    // The a* and b* pair at L* 100 is reduced to a chromaticity, since the setter fixes the
    // luminance itself. The display white goes first, because setting the adaptation white ends by
    // combining both and building the spaces for it.
    qvSLLightCorrectionChromaticity(XYZOf(qvLabTriple{100.0, displayA, displayB}), x, y);
    SetDisplayWhite(x, y);
    qvSLLightCorrectionChromaticity(XYZOf(qvLabTriple{100.0, adaptA, adaptB}), x, y);
    SetDisplayWhiteVarnCA(x, y);
    SetDeltaLab(offsets, scale);
}

void qvSLLightCorrectionConnector::SetCorrectionLCh(
    double lift, const std::vector<double>& lifts, const std::vector<double>& exponents,
    double displayA, double displayB, double adaptA, double adaptB,
    const std::vector<qvLCh>& offsets, double scale) {
    m_BPCAdobeRGB = lift;
    m_BPCgrayAdobeRGB = lifts;
    m_GammaGrayAdobeRGB = exponents;
    double x = 0.0, y = 0.0;
    qvSLLightCorrectionChromaticity(XYZOf(qvLabTriple{100.0, displayA, displayB}), x, y);
    SetDisplayWhite(x, y);
    qvSLLightCorrectionChromaticity(XYZOf(qvLabTriple{100.0, adaptA, adaptB}), x, y);
    SetDisplayWhiteVarnCA(x, y);
    // With another number of offsets, the ones already held and their spaces stay as they are.
    if (offsets.size() == 6 && m_Delta_lchData.size() == 6) {
        for (size_t j = 0; j < 6; ++j) {
            m_Delta_lchData[j] = qvLCh(scale * offsets[j].lightness, scale * offsets[j].chroma,
                                       scale * offsets[j].hue);
        }
        // Mode 2 makes the build read the LCh list. It turns the offsets into m_Delta_xyzData,
        // while m_Delta_labData keeps its earlier contents.
        m_DeltaSpaceForSelectiveAdjust = 2;
        BuildSelectiveAdjustSpaces();
    }
}

void qvSLLightCorrectionConnector::SetDisplayWhite(double x, double y) {
    const double yw = m_AdobeWhiteXYZ.y;
    // Rebuilds XYZ from a chromaticity at the luminance of the Adobe white. For x = y = 0.3 and a
    // luminance of 100 this gives (100, 100, 133.3).
    m_DisplayWhiteXYZ = qvXYZ(x / y * yw, yw, (1.0 - x - y) / y * yw);
    FinishDisplayWhite();
}

void qvSLLightCorrectionConnector::SetDisplayWhite(const qvXYZ& xyz) {
    // Scales the white to the luminance of the Adobe white, so that its Lab value has L* 100 and
    // differs from neutral in a* and b* alone.
    const double k = m_AdobeWhiteXYZ.y / xyz.y;
    m_DisplayWhiteXYZ = qvXYZ(xyz.x * k, xyz.y * k, xyz.z * k);
    FinishDisplayWhite();
}

void qvSLLightCorrectionConnector::FinishDisplayWhite() {
    const double yw = m_AdobeWhiteXYZ.y;
    const qvLabTriple d = LabOf(m_DisplayWhiteXYZ);
    // The adaptation white is brought to the same luminance too, so the a* and b* of both whites
    // are taken at one lightness and can be added.
    const double k = yw / m_DisplayWhiteVarnCAXYZ.y;
    m_DisplayWhiteVarnCAXYZ =
        qvXYZ(m_DisplayWhiteVarnCAXYZ.x * k, m_DisplayWhiteVarnCAXYZ.y * k, m_DisplayWhiteVarnCAXYZ.z * k);
    const qvLabTriple v = LabOf(m_DisplayWhiteVarnCAXYZ);
    // The shifts of the two whites add up. The third built-in correction has display (-3.5, 0) and
    // adaptation (0, -3), so its corrected white lies at a* -3.5 and b* -3.
    m_CorrectedWhiteRGB.SetWhite(XYZOf(qvLabTriple{100.0, d.a + v.a, d.b + v.b}));
    m_CorrectedWhiteRGB.SetPrimaries(m_AdobeRGB.GetPrimaries());
}

void qvSLLightCorrectionConnector::SetDisplayWhiteVarnCA(double x, double y) {
    m_DisplayWhiteVarnCAXYZ = qvXYZ(x / y * 100.0, 100.0, (1.0 - x - y) / y * 100.0);
    FinishDisplayWhiteVarnCA();
}

void qvSLLightCorrectionConnector::SetDisplayWhiteVarnCA(const qvXYZ& xyz) {
    m_DisplayWhiteVarnCAXYZ = xyz;
    FinishDisplayWhiteVarnCA();
}

void qvSLLightCorrectionConnector::FinishDisplayWhiteVarnCA() {
    const qvLabTriple d = LabOf(m_DisplayWhiteXYZ);
    const qvLabTriple v = LabOf(m_DisplayWhiteVarnCAXYZ);
    m_CorrectedWhiteRGB.SetWhite(XYZOf(qvLabTriple{100.0, d.a + v.a, d.b + v.b}));
    m_CorrectedWhiteRGB.SetPrimaries(m_Adobe_xyData);
    // These spaces are rebuilt here and not in FinishDisplayWhite, which can rescale the
    // adaptation white. SetCorrectionLab, SetCorrectionLCh and Load therefore set the display
    // white first and this one second.
    BuildVarnCASpaces();
}

void qvSLLightCorrectionConnector::SetDeltaLab(const std::vector<qvLabTriple>& offsets,
                                               double scale) {
    // Load passes m_Delta_labData itself as the offsets. Resizing it to its own size changes
    // nothing, and each new triple is complete before it replaces the old one. The build below
    // reads six entries, so at least six must be given.
    m_Delta_labData.resize(offsets.size());
    for (size_t j = 0; j < offsets.size(); ++j) {
        m_Delta_labData[j] =
            qvLabTriple{scale * offsets[j].L, scale * offsets[j].a, scale * offsets[j].b};
    }
    m_DeltaSpaceForSelectiveAdjust = 1;
    BuildSelectiveAdjustSpaces();
    ComputeDeltaLCh();
}

// Prepares three spaces, the one with index k serving colours whose smallest channel is k. Such a
// colour is a grey plus amounts of the other two primaries, so those two are taken from a space
// with the adaptation white, and primary k is whatever is left to reach the Adobe white.
void qvSLLightCorrectionConnector::BuildVarnCASpaces() {
    qvRGB t;
    t.SetWhite(m_DisplayWhiteVarnCAXYZ);
    t.SetPrimaries(m_Adobe_xyData);
    qvXYZ p[3];
    for (int k = 0; k < 3; ++k) {
        qvSLLightCorrectionTriple unit{0.0, 0.0, 0.0};
        unit[k] = 1.0;
        p[k] = qvSLLightCorrectionToXYZ(t, unit);
    }
    const qvXYZ& w = m_AdobeWhiteXYZ;
    for (int k = 0; k < 3; ++k) {
        const qvXYZ& a = p[(k + 1) % 3];
        const qvXYZ& b = p[(k + 2) % 3];
        const qvXYZ q(w.x - a.x - b.x, w.y - a.y - b.y, w.z - a.z - b.z);
        std::vector<double> xy(6);
        // Chromaticities are enough to fix the space: its white was set earlier, and the three
        // primaries were chosen to add up to that white, which determines their scale.
        for (int c = 0; c < 3; ++c) qvSLLightCorrectionChromaticity(c == k ? q : p[c], xy[2 * c], xy[2 * c + 1]);
        m_VarnCARGB[k].SetPrimaries(xy);
    }
}

void qvSLLightCorrectionConnector::CornerColours(qvXYZ c[6]) const {
    const qvXYZ r = qvSLLightCorrectionToXYZ(m_AdobeRGB, {1.0, 0.0, 0.0});
    const qvXYZ g = qvSLLightCorrectionToXYZ(m_AdobeRGB, {0.0, 1.0, 0.0});
    const qvXYZ b = qvSLLightCorrectionToXYZ(m_AdobeRGB, {0.0, 0.0, 1.0});
    // The order follows the hue circle: red, yellow, green, cyan, blue, magenta. The mixed corners
    // are sums of their two primaries. Offsets, sextant numbers and adjusted spaces all share this
    // numbering.
    c[0] = r;
    c[1] = qvXYZ(r.x + g.x, r.y + g.y, r.z + g.z);
    c[2] = g;
    c[3] = qvXYZ(g.x + b.x, g.y + b.y, g.z + b.z);
    c[4] = b;
    c[5] = qvXYZ(b.x + r.x, b.y + r.y, b.z + r.z);
}

// Moves the six corners by their offsets, then builds one RGB space for each sextant in which the
// two moved corners at its ends and the unmoved white have simple coordinates. The mode says in
// which form the offsets are held; m_AdobeRGB, the converter's white and the matching offset list
// must be set before the call.
void qvSLLightCorrectionConnector::BuildSelectiveAdjustSpaces() {
    qvXYZ c[6];
    CornerColours(c);
    qvXYZ a[6];
    for (int j = 0; j < 6; ++j) {
        switch (m_DeltaSpaceForSelectiveAdjust) {
            case 1: {
                const qvLabTriple lab = LabOf(c[j]);
                const qvLabTriple& d = m_Delta_labData[j];
                a[j] = XYZOf(qvLabTriple{lab.L + d.L, lab.a + d.a, lab.b + d.b});
                break;
            }
            case 2: {
                const qvLCh lch = qvSLLightCorrectionPolar(LabOf(c[j]));
                const qvLCh& d = m_Delta_lchData[j];
                double h = lch.hue + d.hue;
                // fmod keeps the sign of its argument, so a negative sum needs one more turn to
                // land in 0..2 pi.
                h = std::fmod(h, 2.0 * qvSLLightCorrectionPi);
                if (h < 0.0) h += 2.0 * qvSLLightCorrectionPi;
                const double chroma = lch.chroma + d.chroma;
                a[j] = XYZOf(qvLabTriple{lch.lightness + d.lightness, chroma * std::cos(h),
                                         chroma * std::sin(h)});
                break;
            }
            default:
                a[j] = qvXYZ(c[j].x + m_Delta_xyzData[j].x, c[j].y + m_Delta_xyzData[j].y,
                             c[j].z + m_Delta_xyzData[j].z);
                break;
        }
        if (m_DeltaSpaceForSelectiveAdjust == 1 || m_DeltaSpaceForSelectiveAdjust == 2) {
            // Offsets given in Lab or LCh are turned into XYZ differences, the form Save stores.
            // Resetting the mode to 0 after the loop makes a later rebuild start from these and
            // not apply the Lab or LCh offsets again.
            m_Delta_xyzData[j] = qvXYZ(a[j].x - c[j].x, a[j].y - c[j].y, a[j].z - c[j].z);
        }
    }
    m_DeltaSpaceForSelectiveAdjust = 0;
    const qvXYZ& w = m_AdobeWhiteXYZ;
    for (int j = 0; j < 6; ++j) {
        // m is the primary at or just before corner j, n the next one around and t the third.
        const int m = j / 2, n = (m + 1) % 3, t = (m + 2) % 3;
        qvXYZ q[3];
        if (j % 2 == 0) {
            // Even j starts at a primary. For j = 0, red is the moved red, green is moved yellow
            // minus moved red, and blue is the white minus moved yellow, so (1, 0, 0), (1, 1, 0)
            // and (1, 1, 1) land on moved red, moved yellow and white.
            q[m] = a[j];
            q[n] = qvXYZ(a[j + 1].x - a[j].x, a[j + 1].y - a[j].y, a[j + 1].z - a[j].z);
        } else {
            // Odd j ends at a primary. The index wraps, so j = 5 uses red as its end: red is the
            // moved red, and blue is moved magenta minus moved red.
            q[n] = a[(j + 1) % 6];
            q[m] = qvXYZ(a[j].x - q[n].x, a[j].y - q[n].y, a[j].z - q[n].z);
        }
        q[t] = qvXYZ(w.x - q[n].x - q[m].x, w.y - q[n].y - q[m].y, w.z - q[n].z - q[m].z);
        std::vector<double> xy(6);
        for (int k = 0; k < 3; ++k) qvSLLightCorrectionChromaticity(q[k], xy[2 * k], xy[2 * k + 1]);
        m_SelectiveAdjustRGB[j].SetPrimaries(xy);
    }
}

void qvSLLightCorrectionConnector::ComputeDeltaLCh() {
    qvXYZ c[6];
    CornerColours(c);
    m_Delta_lchData.resize(6, qvLCh(0.0));
    for (size_t j = 0; j < 6 && j < m_Delta_labData.size(); ++j) {
        const qvLabTriple l1 = LabOf(c[j]);
        const qvLabTriple& d = m_Delta_labData[j];
        const qvLCh p1 = qvSLLightCorrectionPolar(l1);
        const qvLCh p2 = qvSLLightCorrectionPolar(qvLabTriple{l1.L + d.L, l1.a + d.a, l1.b + d.b});
        // The hue difference is left unwrapped. Going from 6.2 to 0.1 gives -6.1, and adding that
        // to 6.2 and reducing it as the build does returns 0.1.
        m_Delta_lchData[j] =
            qvLCh(p2.lightness - p1.lightness, p2.chroma - p1.chroma, p2.hue - p1.hue);
    }
}

qvXYZ qvSLLightCorrectionConnector::GrayToneForward(const qvXYZ& v) const {
    if (m_GammaGrayAdobeRGB.size() != 3) {
        throw qvArgumentInvalidException("m_GammaGrayAdobeRGB size incorrect", QV_HERE);
    }
    qvSLLightCorrectionTriple rgb = qvSLLightCorrectionToRGB(m_AdobeRGB, v);
    const double b = m_BPCAdobeRGB;
    for (int i = 0; i < 3; ++i) {
        double c = rgb[i];
        const double g = m_BPCgrayAdobeRGB[i];
        // Spaces here do not clip, so channels can be negative; those skip the power, which would
        // give NaN for a fractional exponent, and are treated linearly.
        if (c >= 0.0) c = std::pow(c, m_GammaGrayAdobeRGB[i]);
        // Black is raised to b + g and white stays at 1. With b = 0.005, g = 0 and exponent 1, 0
        // becomes 0.005 and 0.5 becomes 0.5025.
        rgb[i] = g + (b + (1.0 - b - g) * c);
    }
    return qvSLLightCorrectionToXYZ(m_AdobeRGB, rgb);
}

qvXYZ qvSLLightCorrectionConnector::GrayToneInverse(const qvXYZ& v) const {
    if (m_GammaGrayAdobeRGB.size() != 3) {
        throw qvArgumentInvalidException("m_GammaGrayAdobeRGB size incorrect", QV_HERE);
    }
    qvSLLightCorrectionTriple rgb = qvSLLightCorrectionToRGB(m_AdobeRGB, v);
    const double b = m_BPCAdobeRGB;
    for (int i = 0; i < 3; ++i) {
        const double c = rgb[i];
        const double g = m_BPCgrayAdobeRGB[i];
        // Undoes the lift first and the exponent second: 0.5025 with b = 0.005 and g = 0 gives
        // 0.4975 / 0.995 = 0.5. Values at or below the lift stay linear, matching the negative
        // channels of the forward step.
        double r = (c - b - g) / (1.0 - b - g);
        if (c > b + g) r = std::pow(r, 1.0 / m_GammaGrayAdobeRGB[i]);
        rgb[i] = r;
    }
    return qvSLLightCorrectionToXYZ(m_AdobeRGB, rgb);
}

qvXYZ qvSLLightCorrectionConnector::SelectiveAdjustForward(const qvXYZ& v) const {
    // The last sextant whose space places the colour in it: sought from the
    // last, the first found is the one.
    bool chosen = false;
    qvSLLightCorrectionTriple rgb{0.0, 0.0, 0.0};
    for (int j = 5; j >= 0 && !chosen; --j) {
        const qvSLLightCorrectionTriple t = qvSLLightCorrectionToRGB(m_SelectiveAdjustRGB[j], v);
        // A space counts only if the colour, expressed in it, falls into that space's own sextant.
        // The tolerance keeps a colour on the border between two sextants from being missed by
        // both through rounding.
        if (qvSLLightCorrectionHueSextant(t, 1e-11) == j) {
            rgb = t;
            chosen = true;
        }
    }
    if (!chosen) throw qvArgumentInvalidException("Incorrect matrix size, did not match", QV_HERE);
    // The RGB numbers stay and the space changes: a moved red reads (1, 0, 0) in space 0 and
    // leaves as the plain red of m_AdobeRGB. White is (1, 1, 1) in all of them and does not move.
    return qvSLLightCorrectionToXYZ(m_AdobeRGB, rgb);
}

qvXYZ qvSLLightCorrectionConnector::SelectiveAdjustInverse(const qvXYZ& v) const {
    const qvSLLightCorrectionTriple rgb = qvSLLightCorrectionToRGB(m_AdobeRGB, v);
    // No search is needed in this direction: the RGB numbers are known before the space is chosen,
    // and their order names the sextant.
    return qvSLLightCorrectionToXYZ(m_SelectiveAdjustRGB[qvSLLightCorrectionHueSextant(rgb, 0.0)], rgb);
}

qvXYZ qvSLLightCorrectionConnector::VarnCAForward(const qvXYZ& v) const {
    // The corrected white reads (1, 1, 1) here and leaves as the Adobe white, because the three
    // target spaces share that white.
    const qvSLLightCorrectionTriple rgb = qvSLLightCorrectionToRGB(m_CorrectedWhiteRGB, v);
    return qvSLLightCorrectionToXYZ(m_VarnCARGB[qvSLLightCorrectionMinChannel(rgb, 0.0)], rgb);
}

qvXYZ qvSLLightCorrectionConnector::VarnCAInverse(const qvXYZ& v) const {
    qvSLLightCorrectionTriple rgb{0.0, 0.0, 0.0};
    for (int k = 0; k < 3; ++k) {
        const qvSLLightCorrectionTriple t = qvSLLightCorrectionToRGB(m_VarnCARGB[k], v);
        // Each space is tried and the last one that fits wins. If none fits, rgb stays zero and
        // the result is black, where SelectiveAdjustForward throws instead.
        if (qvSLLightCorrectionMinChannel(t, 1e-11) == k) rgb = t;
    }
    return qvSLLightCorrectionToXYZ(m_CorrectedWhiteRGB, rgb);
}

bool qvSLLightCorrectionConnector::ConvertXYZ(const qvDeviceCoord&, const qvXYZ& in, qvXYZ& out) {
    double s[3] = {1.0, 1.0, 1.0};
    // Without this flag the input is taken as relative to D50 and is scaled component by component
    // to the Adobe white that the stages work with. The same factors are divided out at the end.
    if (!m_IsScaledToMediaWhite) {
        s[0] = m_AdobeWhiteXYZ.x / qvD50White.x;
        s[1] = m_AdobeWhiteXYZ.y / qvD50White.y;
        s[2] = m_AdobeWhiteXYZ.z / qvD50White.z;
    }
    qvXYZ v(in.x * s[0], in.y * s[1], in.z * s[2]);
    if (m_DirectionIsForward) {
        v = VarnCAForward(SelectiveAdjustForward(GrayToneForward(v)));
    } else {
        // Each stage is undone in the opposite order, starting with the white that the forward
        // path applied last.
        v = GrayToneInverse(SelectiveAdjustInverse(VarnCAInverse(v)));
    }
    double r[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
        // The limits apply before the scale is divided out. The negated test also turns NaN into
        // 0, so neither NaN nor a negative value leaves this method unless a scale factor brings
        // it in.
        if (r[i] > 999.0) r[i] = 999.0;
        if (!(r[i] >= 0.0)) r[i] = 0.0;
        r[i] /= s[i];
    }
    out = qvXYZ(r[0], r[1], r[2]);
    return true;
}

bool qvSLLightCorrectionConnector::Convert(const qvDeviceCoord& device, const qvLabTriple& in,
                                           qvLabTriple& out) {
    qvXYZ result;
    // The result flag is not needed, since ConvertXYZ returns true or throws. Both Lab values are
    // relative to the Adobe white, the one m_LabConvert was given.
    ConvertXYZ(device, XYZOf(in), result);
    out = LabOf(result);
    return true;
}

void qvSLLightCorrectionConnector::Save(qvDictionary& dictionary) const {
    qvDictionary base;
    qvConnector::Save(base);
    std::vector<double> white{m_AdobeWhiteXYZ.x, m_AdobeWhiteXYZ.y, m_AdobeWhiteXYZ.z};
    int32_t status = dictionary.AddUInt32("id", kClassCode);
    if (status == 0) status = dictionary.AddUInt32("version", kVersion);
    if (status == 0) status = dictionary.AddDictionary("base", base);
    if (status == 0) status = dictionary.AddUInt32("m_DirectionIsForward", m_DirectionIsForward ? 1 : 0);
    if (status == 0) status = dictionary.AddUInt32("m_IsScaledToMediaWhite", m_IsScaledToMediaWhite ? 1 : 0);
    if (status == 0) status = dictionary.AddDouble("m_BPCAdobeRGB", m_BPCAdobeRGB, false);
    if (status == 0) status = dictionary.AddDoubleList("m_BPCgrayAdobeRGB", m_BPCgrayAdobeRGB, false);
    if (status == 0) status = dictionary.AddDoubleList("m_GammaGrayAdobeRGB", m_GammaGrayAdobeRGB, false);
    if (status == 0) status = dictionary.AddDoubleList("m_AdobeWhiteXYZ", white, false);
    if (status == 0) status = dictionary.AddDoubleList("m_Adobe_xyData", m_Adobe_xyData, false);
    // The builds leave the mode at 0, and the offsets in use are written separately as XYZ below.
    if (status == 0) status = dictionary.AddUInt32("m_DeltaSpaceForSelectiveAdjust", 0);
    if (status != 0) throw qvException(status, QV_HERE);

    // The spaces' values and the offsets all go into one nested dictionary,
    // so the last of each stands (sextant space 5, the magenta offset).
    qvDictionary rgb;
    for (const qvRGB& space : m_SelectiveAdjustRGB) space.Save(rgb);
    for (const qvXYZ& offset : m_Delta_xyzData) offset.Save(rgb);
    qvDictionary varn;
    m_DisplayWhiteVarnCAXYZ.Save(varn);
    qvDictionary display;
    m_DisplayWhiteXYZ.Save(display);
    std::vector<double> lab;
    // Three numbers for each offset, so six offsets give the 18 values that Load requires as a
    // minimum.
    for (const qvLabTriple& d : m_Delta_labData) lab.insert(lab.end(), {d.L, d.a, d.b});
    std::vector<double> xyz;
    for (const qvXYZ& d : m_Delta_xyzData) xyz.insert(xyz.end(), {d.x, d.y, d.z});
    status = dictionary.AddDictionary("RGBDictSave", rgb);
    if (status == 0) status = dictionary.AddDictionary("DisplayWhiteVarnCADictSave", varn);
    if (status == 0) status = dictionary.AddDictionary("DisplayWhiteDictSave", display);
    if (status == 0) status = dictionary.AddDoubleList("m_Delta_labData", lab, false);
    // The hue-corner offsets in use, whatever form they were given in, so a
    // restored connector keeps its correction.
    if (status == 0) status = dictionary.AddDoubleList("m_Delta_xyzDataInUse", xyz, true);
    if (status != 0) throw qvException(status, QV_HERE);
}

void qvSLLightCorrectionConnector::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    uint32_t version = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", version) != 0) version = 0;
    if (id != kClassCode || version != kVersion) {
        throw qvFileFormatException("Invalid qvSLLightCorrectionConnector dictionary version", QV_HERE);
    }
    // Everything is read and checked before anything changes.
    const qvDictionary* base = nullptr;
    const qvDictionary* rgb = nullptr;
    const qvDictionary* display = nullptr;
    const qvDictionary* varn = nullptr;
    uint32_t forward = 0, deltaSpace = 0;
    double lift = 0.0;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetUInt32("m_DirectionIsForward", forward) != 0 ||
        dictionary.GetDouble("m_BPCAdobeRGB", lift) != 0) {
        qvSLLightCorrectionMalformed();
    }
    // A minimum of 0 lets an exponent list of any length load; the tone methods check for exactly
    // three when a colour is converted.
    const std::vector<double>& gamma = qvSLLightCorrectionList(dictionary, "m_GammaGrayAdobeRGB", 0);
    const std::vector<double>& lifts = qvSLLightCorrectionList(dictionary, "m_BPCgrayAdobeRGB", 3);
    const std::vector<double>& white = qvSLLightCorrectionList(dictionary, "m_AdobeWhiteXYZ", 3);
    const std::vector<double>& xy = qvSLLightCorrectionList(dictionary, "m_Adobe_xyData", 6);
    if (dictionary.GetDictionary("RGBDictSave", rgb) != 0 || rgb == nullptr ||
        dictionary.GetDictionary("DisplayWhiteDictSave", display) != 0 || display == nullptr ||
        dictionary.GetDictionary("DisplayWhiteVarnCADictSave", varn) != 0 || varn == nullptr ||
        dictionary.GetUInt32("m_DeltaSpaceForSelectiveAdjust", deltaSpace) != 0) {
        qvSLLightCorrectionMalformed();
    }
    const std::vector<double>& lab = qvSLLightCorrectionList(dictionary, "m_Delta_labData", 18);
    const std::vector<double>* xyzInUse = nullptr;
    // This item is optional. Without it the XYZ offsets are derived from the Lab list at the end.
    if (dictionary.FindItem("m_Delta_xyzDataInUse")) {
        xyzInUse = &qvSLLightCorrectionList(dictionary, "m_Delta_xyzDataInUse", 18);
    }
    qvXYZ displayWhite, varnWhite;
    displayWhite.Load(*display);
    varnWhite.Load(*varn);
    qvRGB spaceCheck;
    // The nested values are loaded into a spare space first, so that an unreadable dictionary
    // throws here, before the members change.
    spaceCheck.Load(*rgb);
    uint32_t scaled = 1;
    if (dictionary.GetUInt32("m_IsScaledToMediaWhite", scaled) != 0) scaled = 1;

    // From here on the object changes. The base goes first, so if it throws, the fields of this
    // class still hold their old values.
    qvConnector::Load(*base);
    m_DirectionIsForward = forward == 1;
    m_BPCAdobeRGB = lift;
    m_BPCgrayAdobeRGB.assign(lifts.begin(), lifts.begin() + 3);
    m_GammaGrayAdobeRGB = gamma;
    m_Adobe_xyData.assign(xy.begin(), xy.begin() + 6);
    m_AdobeWhiteXYZ = qvXYZ(white[0], white[1], white[2]);
    // The converter's white must be in place before the display whites are set below, because
    // their Lab values are computed from it.
    m_LabConvert.SetReferenceWhite(m_AdobeWhiteXYZ);
    m_AdobeRGB.SetWhite(m_AdobeWhiteXYZ);
    m_CorrectedWhiteRGB.SetWhite(m_AdobeWhiteXYZ);
    m_AdobeRGB.SetPrimaries(m_Adobe_xyData);
    m_CorrectedWhiteRGB.SetPrimaries(m_Adobe_xyData);
    m_AdobeRGB.SetClipNegative(false);
    m_CorrectedWhiteRGB.SetClipNegative(false);
    m_VarnCARGB.resize(3);
    m_SelectiveAdjustRGB.resize(6);
    for (std::vector<qvRGB>* list : {&m_VarnCARGB, &m_SelectiveAdjustRGB}) {
        for (qvRGB& space : *list) {
            space.SetWhite(m_AdobeWhiteXYZ);
            space.SetPrimaries(m_Adobe_xyData);
            space.SetClipNegative(false);
            // The one stored set of values goes into all nine spaces. The rebuilds below then give
            // each of them its own primaries.
            space.Load(*rgb);
        }
    }
    m_DisplayWhiteXYZ = displayWhite;
    m_DisplayWhiteVarnCAXYZ = varnWhite;
    // Setting the stored whites again through the setters recomputes the corrected white and the
    // adaptation spaces, which are not stored in usable form one by one.
    SetDisplayWhite(m_DisplayWhiteXYZ);
    SetDisplayWhiteVarnCA(m_DisplayWhiteVarnCAXYZ);
    m_IsScaledToMediaWhite = scaled == 1;
    m_Delta_labData.assign(6, qvLabTriple{});
    for (size_t j = 0; j < 6; ++j) m_Delta_labData[j] = qvLabTriple{lab[3 * j], lab[3 * j + 1], lab[3 * j + 2]};
    // The stored XYZ offsets are preferred because they hold the correction even when it was given
    // as LCh or XYZ and the Lab list does not reflect it. The LCh list is still computed from the
    // Lab list.
    if (xyzInUse != nullptr) {
        m_Delta_xyzData.assign(6, qvXYZ(0.0, 0.0, 0.0));
        for (size_t j = 0; j < 6; ++j) {
            m_Delta_xyzData[j] = qvXYZ((*xyzInUse)[3 * j], (*xyzInUse)[3 * j + 1], (*xyzInUse)[3 * j + 2]);
        }
        m_DeltaSpaceForSelectiveAdjust = 0;
        BuildSelectiveAdjustSpaces();
        ComputeDeltaLCh();
    } else {
        m_DeltaSpaceForSelectiveAdjust = deltaSpace;
        // The scale is 1 because the stored Lab offsets already include the scale they were set
        // with. SetDeltaLab selects the Lab mode itself and rebuilds the six spaces and the LCh
        // list.
        SetDeltaLab(m_Delta_labData, 1.0);
    }
}
