/*
 * Loads one lookup table of a profile and provides the colour conversions, range limits and node
 * weights for editing it. The constructor clones the table's tag, builds its handler and locates
 * the white on the grid. SetEditRanges then fixes the centre and limits in LCh, for device tables
 * by evaluating a reference table that the weighting needs afterwards. ComputeGridSteps must
 * precede ComputeEditScale, which weighs the corners of the cell around a point and derives the
 * factor that lifts the weight there towards 1. Values pass between Lab or XYZ, their normalised
 * encoding and grid positions, and scratch vectors in the members are reused between calls.
 */
#include "ColorEditors/qvEditFunctions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ColorEditors/qvAB_LutHandler.h"
#include "ColorEditors/qvAMB_LutHandler.h"
#include "ColorEditors/qvBA_LutHandler.h"
#include "ColorEditors/qvBMA_LutHandler.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "Connectors/qvRelativeToAbsoluteConnector.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "Interpolation/qvGridIndices.h"

namespace {
constexpr uint32_t kLab = qvICCSignature("Lab ");
constexpr uint32_t kXYZ = qvICCSignature("XYZ ");
constexpr uint32_t kLink = qvICCSignature("link");
constexpr uint32_t kMonitor = qvICCSignature("mntr");
constexpr uint32_t kMediaWhite = qvICCSignature("wtpt");
// The XYZ value that an encoding of 1.0 stands for: 100 times (1 + 32767/32768), the top of the
// ICC 16-bit XYZ number format.
constexpr double kXYZScale = 199.9969482421875;
constexpr double kEditTwoPi = 2.0 * std::numbers::pi;

enum class TagKind { BtoA, AtoB, Lut16, Lut8, Other };

TagKind KindOf(const qvICCLookupTableTag& tag) {
    switch (tag.GetTypeSignature()) {
        case qvICCLutBtoATag::kTypeSignature: return TagKind::BtoA;
        case qvICCLutAtoBTag::kTypeSignature: return TagKind::AtoB;
        case qvICCLut16Tag::kTypeSignature: return TagKind::Lut16;
        case qvICCLut8Tag::kTypeSignature: return TagKind::Lut8;
        default: return TagKind::Other;
    }
}

// The Lab factors of a table: L, a and b ranges.
void LabRanges(const qvICCLookupTableTag& tag, double r[3]) {
    const TagKind kind = KindOf(tag);
    if (kind == TagKind::Other) throw qvNotSupportedException("Unsupported Profile Table", QV_HERE);
    // A lut16 table uses the older 16-bit Lab encoding, in which L* 100 is code 65280 and not
    // 65535. Its ranges are therefore larger by 65535/65280 = 1.00390625, giving 100.390625 and
    // 255.99609375.
    const bool legacy = kind == TagKind::Lut16;
    r[0] = legacy ? 100.390625 : 100.0;
    r[1] = r[2] = legacy ? 255.99609375 : 255.0;
}

void RequireSize(bool condition) {
    if (!condition) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
}

qvLCh LChOf(const double lab[3]) {
    // Hue is in radians throughout, and atan2 can return a negative angle, hence the
    // normalisation.
    qvLCh c(lab[0], std::hypot(lab[1], lab[2]), std::atan2(lab[2], lab[1]));
    c.NormalizeHue();
    return c;
}

void LabOf(const qvLCh& c, double lab[3]) {
    lab[0] = c.lightness;
    lab[1] = c.chroma * std::cos(c.hue);
    lab[2] = c.chroma * std::sin(c.hue);
}

qvXYZ D50() { return qvCIELabConvert().GetReferenceWhite(); }

bool Positive(const std::vector<double>& w) { return w.size() >= 3 && w[0] > 0.0 && w[1] > 0.0 && w[2] > 0.0; }

// Lab through a white-point connector of the media white (D50 otherwise).
template <class Connector>
void ThroughConnector(const std::vector<double>& mediaWhite, const std::vector<double>& in,
                      std::vector<double>& out) {
    // The output is not resized here, so it needs room for three values. It is written only after
    // the conversion, which lets callers pass one vector as both input and output.
    RequireSize(in.size() >= 3 && out.size() >= 3);
    Connector connector(D50(), Positive(mediaWhite) ? qvXYZ(mediaWhite[0], mediaWhite[1], mediaWhite[2]) : D50());
    qvLabTriple result;
    connector.Convert(qvDeviceCoord(), qvLabTriple{in[0], in[1], in[2]}, result);
    out[0] = result.L;
    out[1] = result.a;
    out[2] = result.b;
}

// The D50 converter of the conversions below, made once: a converter holds a
// counted pointer, whose count a new converter would allocate per colour.
const qvCIELabConvert& D50Lab() {
    static const qvCIELabConvert convert;
    return convert;
}
}  // namespace

qvEditFunctions::qvEditFunctions() : m_PCS(kLab), m_ReferencePCS(kLab), m_LutTagSignature(qvICCSignature("A2B1")) {}

qvEditFunctions::qvEditFunctions(const qvICCProfilePtr& profile, const ProfileTable& table,
                                 const uint32_t& intent, const ProfileTableSide& side)
    : qvEditFunctions() {
    // The order matters from here on: choosing the tag reads m_ProfileTable, and the white at the
    // end needs the tag, the channel counts and the grid points.
    m_Profile = profile;
    const qvICCProfile& constProfile = *profile;
    const bool link = constProfile.GetHeader().GetDeviceClass() == kLink;
    if (link && table != DeviceToDeviceTable)
        throw qvArgumentInvalidException(
            "Profile is a device link, ProfileTable request must be DeviceToDeviceTable", QV_HERE);
    m_ProfileTable = table;
    m_RenderingIntent = intent;
    // Intent 3 is absolute colorimetric and needs the media white. A device link gets it later,
    // from the reference profile in ResolveEditPoint.
    if (!link && intent == 3) ReadMediaWhitePoint(profile);
    m_TableSide = side;
    m_LutTagSignature = SelectLutTagSignature(intent, table);
    // A matrix/TRC profile has no table to edit.
    if (!constProfile.HasTag(m_LutTagSignature) &&
        (constProfile.HasTag(qvICCSignature("rTRC")) || constProfile.HasTag(qvICCSignature("kTRC"))))
        throw qvNotSupportedException("Unsupported Matrix Profile", QV_HERE);
    CloneLutTag(profile, m_LutTagSignature, m_Tag, m_LutTag);
    // The tag exists but is no lookup table, so the cast in CloneLutTag gave an empty pointer.
    if (m_LutTag.IsEmpty()) throw qvNotSupportedException("Unsupported Matrix Profile", QV_HERE);
    const qvICCLookupTableTag& tag = *m_LutTag;
    m_InputChannels = tag.GetNumInputs();
    m_OutputChannels = tag.GetNumOutputs();
    // Without a CLUT the grid points stay empty, and the methods that need them raise "Unmatched
    // size".
    if (tag.HasCLUT() && !tag.GetCLUT().IsEmpty()) {
        const qvGridIndices& grid = tag.GetCLUT()->GetGridIndices();
        m_GridPoints.clear();
        for (uint32_t c = 0; c < m_InputChannels && c < grid.GetNumChannels(); ++c)
            m_GridPoints.push_back(static_cast<uint32_t>(grid.GetChannelGridSpec(c).size()));
    }
    // The local vector is dropped; what the call is for here is the handler, the white's grid
    // position and the white flags it leaves in the members.
    std::vector<double> white(3);
    ComputeTableWhite(m_LutTag, m_PCS, white);
}

qvEditFunctions::~qvEditFunctions() {}

// Takes a Lab colour at the grid to the Lab colour it stands for outside the table's curves. For
// device tables the grid's values are on the output side, so the reference table's output stage is
// applied; for a BToA table the grid is on the input side, so the input stage is inverted. With a
// PCS other than Lab or XYZ, out is left untouched, which is why the callers fill it with zeros
// first.
void qvEditFunctions::GridToPCS(const double in[3], double out[3]) {
    std::vector<double>& lab = m_WorkLab;
    std::vector<double>& e = m_WorkEncoded;
    std::vector<double>& xyz = m_WorkXYZ;
    lab.assign(in, in + 3);
    e.resize(3);
    xyz.resize(3);
    if (m_ProfileTable == DeviceToPCSTable || m_ProfileTable == DeviceToDeviceTable) {
        if (m_ReferenceLutHandler.IsEmpty()) throw qvInvalidOperationException("No reference table", QV_HERE);
        std::vector<double>& o = m_WorkOutput;
        o.resize(m_ReferenceLutHandler->GetOutputChannelCount());
        if (m_ReferencePCS == kLab) {
            EncodePCS(lab, m_ReferenceLutTag, m_ReferencePCS, e);
            m_ReferenceLutHandler->ApplyOutputStageAtoB(e, o);
            DecodePCS(o, m_ReferenceLutTag, m_ReferencePCS, lab);
        } else if (m_ReferencePCS == kXYZ) {
            // The stage works on encoded values of the reference's own PCS, so Lab has to pass
            // through XYZ before it and back after it.
            LabToXYZ(lab, xyz);
            EncodePCS(xyz, m_ReferenceLutTag, m_ReferencePCS, e);
            m_ReferenceLutHandler->ApplyOutputStageAtoB(e, o);
            DecodePCS(o, m_ReferenceLutTag, m_ReferencePCS, xyz);
            XYZToLab(xyz, lab);
        } else {
            return;
        }
    } else if (m_ProfileTable == PCSToDeviceTable) {
        if (m_PCS == kLab) {
            EncodePCS(lab, m_LutTag, m_PCS, e);
            // The encoded vector is converted in place, being both source and destination.
            m_LutHandler->InvertInputStageBtoA(e, e);
            DecodePCS(e, m_LutTag, m_PCS, lab);
        } else if (m_PCS == kXYZ) {
            LabToXYZ(lab, xyz);
            EncodePCS(xyz, m_LutTag, m_PCS, e);
            m_LutHandler->InvertInputStageBtoA(e, e);
            DecodePCS(e, m_LutTag, m_PCS, xyz);
            XYZToLab(xyz, lab);
        } else {
            return;
        }
    } else {
        throw qvNotSupportedException("Unsupported Profile Flow", QV_HERE);
    }
    std::copy(lab.begin(), lab.begin() + 3, out);
}

uint32_t qvEditFunctions::SelectLutTagSignature(uint32_t intent, ProfileTable table) const {
    // Intent 3 shares the tables of intent 1, since ICC absolute colorimetry is computed from the
    // media-relative table and the media white.
    static const char* const aToB[] = {"A2B0", "A2B1", "A2B2", "A2B1"};
    static const char* const bToA[] = {"B2A0", "B2A1", "B2A2", "B2A1"};
    // The BToA choice reads m_ProfileTable and not the argument, so the member has to be set
    // before the call.
    const bool byIntent = table == DeviceToPCSTable || m_ProfileTable == PCSToDeviceTable;
    // This check also guards the two name arrays, which have four entries each.
    if (byIntent && intent > 3) throw qvNotSupportedException("Unsupported Rendering Intent", QV_HERE);
    const char* name = "A2B0";
    if (table == DeviceToPCSTable)
        name = aToB[intent];
    else if (m_ProfileTable == PCSToDeviceTable)
        name = bToA[intent];
    // The cast restores the array type of five characters, terminator included, that the signature
    // function takes from a literal.
    return qvICCSignature(*reinterpret_cast<const char(*)[5]>(name));
}

// Reports a missing or unsuitable tag through the return value 13 instead of an exception, and
// leaves lutTag as it was in that case. An intent above 3 or a table above 2 falls back to A2B1.
// Exceptions other than the one for a missing tag pass through.
int32_t qvEditFunctions::GetLutTag(uint32_t intent, uint32_t table, const qvICCProfilePtr& profile,
                                   qvICCLookupTableTagPtr& lutTag) {
    uint32_t signature = qvICCSignature("A2B1");
    if (intent <= 3 && table <= 2) {
        static const char* const aToB[] = {"A2B0", "A2B1", "A2B2", "A2B1"};
        static const char* const bToA[] = {"B2A0", "B2A1", "B2A2", "B2A1"};
        const char* name = table == DeviceToPCSTable ? aToB[intent]
                           : table == PCSToDeviceTable ? bToA[intent]
                                                        : "A2B0";
        signature = qvICCSignature(*reinterpret_cast<const char(*)[5]>(name));
    }
    qvICCTagPtr tag;
    qvICCLookupTableTagPtr cast;
    try {
        CloneLutTag(profile, signature, tag, cast);
    } catch (const qvICCTagNotFoundException&) {
        return 13;
    }
    if (cast.IsEmpty()) return 13;
    lutTag = cast;
    return 0;
}

void qvEditFunctions::CloneLutTag(const qvICCProfilePtr& profile, uint32_t signature, qvICCTagPtr& tag,
                                  qvICCLookupTableTagPtr& lutTag) {
    const qvICCProfile& constProfile = *profile;
    const qvICCConstTagPtr found = constProfile.GetTag(signature);
    if (found.IsEmpty()) throw qvICCTagNotFoundException(QV_HERE);
    // Edits go to the clone, so the profile keeps its own tag until an edited one is stored. Both
    // outputs refer to the same clone, and neither is changed if the tag is missing.
    const qvICCTagPtr clone = found->Clone();
    tag = clone;
    lutTag = qvCountedPointerCast<qvICCLookupTableTag>(clone);
}

// Pairs the tag type with the direction of the table: the AToB and BToA types serve one direction
// each, lut8 and lut16 serve both. A type that does not fit the direction gives an empty handler,
// which callers must test for, while an unknown direction throws.
qvLutHandlerPtr qvEditFunctions::CreateLutHandler(const qvICCLookupTableTagPtr& lutTag, uint32_t table) {
    if (lutTag.IsEmpty()) throw qvNotSupportedException("Unsupported Matrix Profile", QV_HERE);
    const TagKind kind = KindOf(*lutTag);
    if (table == DeviceToPCSTable || table == DeviceToDeviceTable) {
        if (kind == TagKind::AtoB) return qvLutHandlerPtr(new qvAMB_LutHandler(lutTag));
        if (kind == TagKind::Lut16 || kind == TagKind::Lut8) return qvLutHandlerPtr(new qvAB_LutHandler(lutTag));
        return qvLutHandlerPtr();
    }
    if (table == PCSToDeviceTable) {
        if (kind == TagKind::BtoA) return qvLutHandlerPtr(new qvBMA_LutHandler(lutTag));
        if (kind == TagKind::Lut16 || kind == TagKind::Lut8) return qvLutHandlerPtr(new qvBA_LutHandler(lutTag));
        return qvLutHandlerPtr();
    }
    throw qvNotSupportedException("Unsupported Profile Flow", QV_HERE);
}

void qvEditFunctions::ReadMediaWhitePoint(const qvICCProfilePtr& profile) {
    if (profile.IsEmpty())
        throw qvFormatException("Required Profile to get Media White Point was not present", QV_HERE);
    const qvICCProfile& constProfile = *profile;
    if (!constProfile.HasTag(kMediaWhite))
        throw qvFormatException("Required Media White Point tag not in ICC profile", QV_HERE);
    const qvICCConstTagPtr tag = constProfile.GetTag(kMediaWhite);
    const auto* xyz = dynamic_cast<const qvICCXYZArrayTag*>(tag.Get());
    // One entry is enough here and the first is used; ComputeTableWhite insists on exactly one.
    if (xyz == nullptr || xyz->GetCount() == 0)
        throw qvFormatException("Invalid White Point Tag in ICC profile", QV_HERE);
    qvICCXYZConverter converter;
    const qvXYZ& white = converter.FromFixedXYZ(xyz->GetXYZ(0));
    m_MediaWhite = {white.x, white.y, white.z};
}

uint32_t qvEditFunctions::GetProfilePCS(const qvICCProfilePtr& profile) {
    const qvICCProfile& constProfile = *profile;
    return constProfile.GetHeader().GetPCS();
}

void qvEditFunctions::ComputeTableWhite(const qvICCLookupTableTagPtr& lutTag, uint32_t pcs,
                                        std::vector<double>& white) {
    const qvICCProfile& profile = *m_Profile;
    const qvICCProfileHeader& header = profile.GetHeader();
    qvICCXYZConverter converter;
    qvXYZ ref = converter.FromFixedXYZ(header.GetIlluminant());
    // An illuminant with a component that is not positive is replaced by D50, as it is used as a
    // divisor below.
    if (!(ref.x > 0.0 && ref.y > 0.0 && ref.z > 0.0)) ref = D50();
    qvXYZ w = ref;
    const uint32_t deviceClass = header.GetDeviceClass();
    // Only absolute colorimetry of a profile that is neither link nor monitor uses the media
    // white; otherwise w stays the illuminant.
    if (m_RenderingIntent == 3 && deviceClass != kLink && deviceClass != kMonitor) {
        if (!profile.HasTag(kMediaWhite))
            throw qvFormatException("Required white point tag not found in ICC profile", QV_HERE);
        const qvICCConstTagPtr tag = profile.GetTag(kMediaWhite);
        const auto* xyz = dynamic_cast<const qvICCXYZArrayTag*>(tag.Get());
        if (xyz == nullptr || xyz->GetCount() != 1)
            throw qvFormatException("Invalid white point tag in ICC profile", QV_HERE);
        w = converter.FromFixedXYZ(xyz->GetXYZ(0));
    }
    qvCIELabConvert convertB;
    // With w as its own reference white, its Lab value is 100, 0, 0.
    if (w.x > 0.0 && w.y > 0.0 && w.z > 0.0) convertB.SetReferenceWhite(w);
    double s[3];
    std::vector<double> alt(3, 0.0);
    white.assign(3, 0.0);
    if (pcs == kLab) {
        const bool legacy = !lutTag.IsEmpty() && KindOf(*lutTag) == TagKind::Lut16;
        s[0] = 100.0 * (legacy ? 1.00390625 : 1.0);
        s[1] = s[2] = 255.0 * (legacy ? 1.00390625 : 1.0);
        const qvLabTriple lab = convertB.XYZtoLab(w);
        white = {s[0] * lab.L / 100.0, lab.a + 128.0, lab.b + 128.0};
        // The same Lab white without the lut16 factor. An a* of 0 encodes as 128/255 = 0.50196
        // here, but as 128/255.99609375 = 0.50001 in a lut16 table.
        alt = {lab.L / 100.0, (lab.a + 128.0) / 255.0, (lab.b + 128.0) / 255.0};
    } else {
        // Dividing by these factors cancels w: each component of the result is the illuminant's
        // divided by kXYZScale.
        s[0] = kXYZScale * w.x / ref.x;
        s[1] = kXYZScale * w.y / ref.y;
        s[2] = kXYZScale * w.z / ref.z;
        white = {w.x, w.y, w.z};
    }
    for (int i = 0; i < 3; ++i) white[i] /= s[i];
    // The handler has to exist before the grid position is worked out below.
    m_LutHandler = CreateLutHandler(m_LutTag, m_ProfileTable);
    if (m_LutHandler.IsEmpty()) throw qvNotSupportedException("Unsupported Matrix Profile", QV_HERE);
    if (m_ProfileTable == PCSToDeviceTable) {
        m_WhiteSnappedInV4Encoding = false;
        std::vector<double> p;
        const bool ok1 = SnapToGridNode(white, p);
        m_WhiteGridPosition = p;
        const bool ok2 = SnapToGridNode(alt, p);
        // For a Lab table the second encoding wins only if it falls on a node and the table's own
        // encoding does not. If neither does, the node nearest to the first stays.
        if (!ok1 && ok2) {
            m_WhiteGridPosition = p;
            m_WhiteSnappedInV4Encoding = true;
        }
    } else if (m_ProfileTable == DeviceToPCSTable) {
        const uint32_t n = qvDeviceSpace::FromSignature(header.GetColorSpace()).GetNumChannels();
        // The white is the all-zeros or all-ones device value, whichever gives the larger first
        // output; a tie keeps all ones. Typically that means zeros for an ink device and ones for
        // a display.
        std::vector<double> d(n, 0.0), r1(m_OutputChannels), r2(m_OutputChannels);
        m_LutHandler->EvaluateAtoB(d, r1);
        d.assign(n, 1.0);
        m_LutHandler->EvaluateAtoB(d, r2);
        if (r2[0] < r1[0]) d.assign(n, 0.0);
        m_LutHandler->EvaluateGridAtoB(d, r1);
        m_LutHandler->EvaluateAtoB(d, r2);
        // Both evaluations are made at the white itself, and the flag records that EvaluateAtoB
        // gives the lower lightness.
        if (r2[0] < r1[0]) m_WhiteLowersLightness = true;
        m_WhiteGridPosition.assign(n, 0.0);
        // Grid positions lie behind the input curves, so the device white has to pass through
        // them.
        m_LutHandler->ApplyInputCurves(d, m_WhiteGridPosition);
    }
}

bool qvEditFunctions::SnapToGridNode(const std::vector<double>& encoded, std::vector<double>& position) {
    if (m_ProfileTable != PCSToDeviceTable) return false;
    if (m_LutHandler.IsEmpty()) m_LutHandler = CreateLutHandler(m_LutTag, m_ProfileTable);
    std::vector<double> g(m_LutHandler->GetInputChannelCount());
    RequireSize(encoded.size() == g.size() && m_GridPoints.size() >= g.size() && g.size() >= 3);
    m_LutHandler->ApplyInputStageBtoA(encoded, g);
    // Values are rounded to 16-bit codes before they are compared with the nodes.
    for (int i = 0; i < 3; ++i) g[i] = std::floor(g[i] * 65535.0 + 0.5) / 65535.0;
    const TagKind kind = KindOf(*m_LutTag);
    // Two code values of the table's encoding are tolerated: about 0.0078 for lut8 and 0.00003 for
    // the others.
    const double tolerance = kind == TagKind::Lut8    ? 2.0 / 255.0
                             : kind == TagKind::Lut16 ? 2.0 / 65280.0
                                                      : 2.0 / 65535.0;
    position.clear();
    bool ok = true;
    for (uint32_t c = 0; c < m_InputChannels; ++c) {
        const double G = double(m_GridPoints[c]);
        const double x = g[c];
        // Adding half a 16-bit code keeps a value just below a node from falling into the cell
        // beneath it.
        const double i = std::floor((G - 1.0) * (x + 0.5 / 65535.0));
        const auto d = [&](double k) { return std::fabs(x - k / (G - 1.0)); };
        double k;
        // Compares the nodes i - 1, i and i + 1 and takes the nearest. With 33 points and x =
        // 0.50196, i is 16 and node 16 at 0.5 is nearest, 0.00196 away. That passes for lut8 and
        // fails for the finer tolerances.
        if (d(i + 1) > d(i - 1))
            k = d(i - 1) > d(i) ? i : i - 1;
        else
            k = d(i + 1) > d(i) ? i : i + 1;
        // The distance is taken before k is limited to the grid, and the position is filled in
        // even when the result is false.
        const double distance = d(k);
        k = std::clamp(k, 0.0, G - 1.0);
        position.push_back(k / (G - 1.0));
        if (distance > tolerance) ok = false;
    }
    return ok;
}

void qvEditFunctions::ComputeGridSteps() {
    RequireSize(m_GridPoints.size() >= m_InputChannels);
    m_GridSteps.assign(m_InputChannels, 0.0);
    // Steps are in the units of the table's input: 0 to 1 for device values, Lab or XYZ units
    // otherwise. With 33 points, L* steps are 100/32 = 3.125, or 100.390625/32 = 3.1372 for lut16;
    // a device channel with 17 points has steps of 0.0625.
    double range[16];
    if (m_ProfileTable == DeviceToPCSTable || m_ProfileTable == DeviceToDeviceTable) {
        std::fill(range, range + 16, 1.0);
    } else if (m_ProfileTable == PCSToDeviceTable) {
        if (m_PCS == kXYZ) {
            std::fill(range, range + 16, kXYZScale);
        } else {
            RequireSize(m_InputChannels == 3);
            LabRanges(*m_LutTag, range);
        }
    } else {
        throw qvNotSupportedException("Unsupported Flow", QV_HERE);
    }
    for (uint32_t c = 0; c < m_InputChannels && c < 16; ++c) {
        // A channel with a single point has no interval, and the division below would be by zero.
        if (m_GridPoints[c] < 2) throw qvArgumentOutOfRangeException("Invalid grid", QV_HERE);
        m_GridSteps[c] = range[c] / double(m_GridPoints[c] - 1);
    }
}

void qvEditFunctions::GridToPCSValues(const std::vector<double>& in, std::vector<double>& out) {
    if (in.size() != 3) throw qvNotSupportedException("Received incorrect size", QV_HERE);
    // The comparison relies on DeviceToDeviceTable being the highest of the supported table
    // values.
    if (m_ProfileTable > DeviceToDeviceTable) throw qvNotSupportedException("Unsupported Profile Flow", QV_HERE);
    double o[3] = {0.0, 0.0, 0.0};
    GridToPCS(in.data(), o);
    out.assign(o, o + 3);
}

void qvEditFunctions::GridToPCSLCh(const qvLCh& in, qvLCh& out) {
    double lab[3], mapped[3] = {0.0, 0.0, 0.0};
    LabOf(in, lab);
    GridToPCS(lab, mapped);
    out = LChOf(mapped);
}

void qvEditFunctions::GridLabToPCSLCh(const double in[3], qvLCh& out) {
    double mapped[3] = {0.0, 0.0, 0.0};
    GridToPCS(in, mapped);
    out = LChOf(mapped);
}

// The counterpart of the BToA branch of GridToPCS: the input stage is applied here where that one
// inverts it. It uses the edited table's own handler and PCS, and leaves lch unchanged for a PCS
// other than Lab or XYZ.
void qvEditFunctions::PCSToGridLCh(qvLCh& lch) {
    double lab[3];
    LabOf(lch, lab);
    std::vector<double> v(lab, lab + 3), e(3), xyz(3);
    if (m_PCS == kLab) {
        EncodePCS(v, m_LutTag, m_PCS, e);
        m_LutHandler->ApplyInputStageBtoA(e, e);
        DecodePCS(e, m_LutTag, m_PCS, v);
    } else if (m_PCS == kXYZ) {
        LabToXYZ(v, xyz);
        EncodePCS(xyz, m_LutTag, m_PCS, e);
        m_LutHandler->ApplyInputStageBtoA(e, e);
        DecodePCS(e, m_LutTag, m_PCS, xyz);
        XYZToLab(xyz, v);
    } else {
        return;
    }
    lch = LChOf(v.data());
}

void qvEditFunctions::SetRangeMode(const uint32_t& mode, const double& radius) {
    m_RangeMode = mode;
    m_EditRadius = radius;
    m_RangeAdjust.SetRangeMode(mode);
    m_RangeWeights.SetRangeMode(mode);
    // The radius reaches the two range objects in mode 0 only; in other modes it is just
    // remembered in m_EditRadius.
    if (mode == 0) {
        m_RangeWeights.SetEditRadius(radius, 1.0);
        m_RangeAdjust.SetRadius(radius);
    }
}

void qvEditFunctions::SetWeightRanges(const qvLCh& lower, const qvLCh& upper, const qvLCh& centre,
                                      const std::vector<bool>& limited, const double& amplitude,
                                      const bool& flag) {
    m_RangeWeights.SetRange(lower, upper, centre, limited, amplitude, flag);
}

void qvEditFunctions::EncodePCS(const std::vector<double>& values, const qvICCLookupTableTagPtr& lutTag,
                                const uint32_t& pcs, std::vector<double>& encoded) {
    if (pcs == kXYZ) {
        RequireSize(encoded.size() >= values.size());
        // XYZ needs no tag, whereas the Lab ranges below depend on its type.
        for (size_t i = 0; i < values.size(); ++i) encoded[i] = values[i] / kXYZScale;
        return;
    }
    if (pcs != kLab) throw qvNotSupportedException("Unsupported PCS Space", QV_HERE);
    double r[3];
    LabRanges(*lutTag, r);
    RequireSize(values.size() >= 3 && encoded.size() >= 3);
    // The inputs are copied first, so values and encoded may be the same vector. Nothing is
    // clamped: L* 50 with a* 0 encodes as 0.5 and 0.50196 in a table without the lut16 factor, and
    // colours out of range give results outside 0 to 1.
    const double L = values[0], a = values[1], b = values[2];
    encoded[0] = L / r[0];
    encoded[1] = (a + 128.0) / r[1];
    encoded[2] = (b + 128.0) / r[2];
}

void qvEditFunctions::DecodePCS(const std::vector<double>& encoded, const qvICCLookupTableTagPtr& lutTag,
                                const uint32_t& pcs, std::vector<double>& values) {
    if (pcs == kXYZ) {
        RequireSize(values.size() >= encoded.size());
        for (size_t i = 0; i < encoded.size(); ++i) values[i] = encoded[i] * kXYZScale;
        return;
    }
    if (pcs != kLab) throw qvNotSupportedException("Unsupported PCS Space", QV_HERE);
    double r[3];
    LabRanges(*lutTag, r);
    RequireSize(encoded.size() >= 3 && values.size() >= 3);
    // Copied first for the same reason as in EncodePCS, whose exact inverse this is. Components
    // after the third are ignored for Lab.
    const double e0 = encoded[0], e1 = encoded[1], e2 = encoded[2];
    values[0] = r[0] * e0;
    values[1] = r[1] * e1 - 128.0;
    values[2] = r[2] * e2 - 128.0;
}

void qvEditFunctions::LabToXYZ(const std::vector<double>& lab, std::vector<double>& xyz) {
    RequireSize(lab.size() >= 3 && xyz.size() >= 3);
    const qvXYZ r = D50Lab().ConvertLabtoXYZ(qvLabTriple{lab[0], lab[1], lab[2]});
    xyz[0] = r.x;
    xyz[1] = r.y;
    xyz[2] = r.z;
}

void qvEditFunctions::XYZToLab(const std::vector<double>& xyz, std::vector<double>& lab) {
    RequireSize(lab.size() >= 3 && xyz.size() >= 3);
    // The result goes through a local, so a vector may be converted onto itself, as
    // ResolveEditPoint does.
    const qvLabTriple r = D50Lab().ConvertXYZtoLab(qvXYZ(xyz[0], xyz[1], xyz[2]));
    lab[0] = r.L;
    lab[1] = r.a;
    lab[2] = r.b;
}

void qvEditFunctions::ToRelativeLabValue(const std::vector<double>& lab, std::vector<double>& out) const {
    ThroughConnector<qvAbsoluteToRelativeConnector>(m_MediaWhite, lab, out);
}

void qvEditFunctions::ToAbsoluteLabValue(const std::vector<double>& lab, std::vector<double>& out) const {
    ThroughConnector<qvRelativeToAbsoluteConnector>(m_MediaWhite, lab, out);
}

void qvEditFunctions::ToRelativeXYZValue(const std::vector<double>& xyz, std::vector<double>& out) const {
    // The white-point connectors work on Lab, so XYZ makes the detour through it and back.
    std::vector<double> lab(3);
    XYZToLab(xyz, lab);
    ToRelativeLabValue(lab, lab);
    LabToXYZ(lab, out);
}

void qvEditFunctions::ToAbsoluteXYZValue(const std::vector<double>& xyz, std::vector<double>& out) const {
    std::vector<double> lab(3);
    XYZToLab(xyz, lab);
    ToAbsoluteLabValue(lab, lab);
    LabToXYZ(lab, out);
}

void qvEditFunctions::ToRelativeLChValue(const std::vector<double>& lch, std::vector<double>& out) const {
    RequireSize(lch.size() >= 3 && out.size() >= 3);
    // The third component is a hue in radians. The inputs are used up before out is written, which
    // allows the in-place call in ToRelativeLCh.
    double lab[3];
    LabOf(qvLCh(lch[0], lch[1], lch[2]), lab);
    std::vector<double> v(lab, lab + 3);
    ToRelativeLabValue(v, v);
    const qvLCh c = LChOf(v.data());
    out[0] = c.lightness;
    out[1] = c.chroma;
    out[2] = c.hue;
}

void qvEditFunctions::ToRelativeLab(std::vector<double>& lab) const { ToRelativeLabValue(lab, lab); }

void qvEditFunctions::ToRelativeLCh(std::vector<double>& lch) const { ToRelativeLChValue(lch, lch); }

void qvEditFunctions::ToRelativeEncoding(const std::vector<double>& encoded, std::vector<double>& out) const {
    std::vector<double> lab(3), xyz(3);
    if (m_PCS == kXYZ) {
        // The input is a Lab encoding even when the table's PCS is XYZ; only the output is in the
        // table's PCS. The XYZ case therefore converts for each intent, with the white-point step
        // added for intent 3 alone.
        DecodePCS(encoded, m_LutTag, kLab, lab);
        LabToXYZ(lab, xyz);
        if (m_RenderingIntent == 3) ToRelativeXYZValue(xyz, xyz);
        EncodePCS(xyz, m_LutTag, kXYZ, out);
    } else if (m_RenderingIntent != 3) {
        // A plain copy suffices: the PCS does not change and values are already media-relative.
        out = encoded;
    } else {
        DecodePCS(encoded, m_LutTag, m_PCS, lab);
        ToRelativeLabValue(lab, lab);
        EncodePCS(lab, m_LutTag, m_PCS, out);
    }
}

void qvEditFunctions::ToAbsoluteEncoding(const std::vector<double>& encoded, std::vector<double>& out) const {
    std::vector<double> lab(3), xyz(3);
    if (m_PCS == kXYZ) {
        // As in ToRelativeEncoding, the input is Lab-encoded and the result uses the table's PCS.
        DecodePCS(encoded, m_LutTag, kLab, lab);
        LabToXYZ(lab, xyz);
        if (m_RenderingIntent == 3) ToAbsoluteXYZValue(xyz, xyz);
        EncodePCS(xyz, m_LutTag, kXYZ, out);
    } else if (m_RenderingIntent != 3) {
        out = encoded;
    } else {
        DecodePCS(encoded, m_LutTag, m_PCS, lab);
        ToAbsoluteLabValue(lab, lab);
        EncodePCS(lab, m_LutTag, m_PCS, out);
    }
}

void qvEditFunctions::SetEditRanges(const qvEditRangeRecord& record, const std::vector<double>& coordinates) {
    // The rows are lightness, chroma and hue, in that order.
    if (record.rowCount != 3 || record.rows.size() < record.rowCount)
        throw qvArgumentInvalidException("Range Data size does not match Number of channels in PCS Space",
                                         QV_HERE);
    if (coordinates.size() != m_InputChannels)
        throw qvArgumentInvalidException("Coordinates Data size does not match Space Dimension", QV_HERE);
    std::vector<double> lower = {record.rows[0].lower, record.rows[1].lower, record.rows[2].lower};
    std::vector<double> upper = {record.rows[0].upper, record.rows[1].upper, record.rows[2].upper};
    std::vector<double> centre(3);
    if (m_ProfileTable == PCSToDeviceTable) {
        // For a BToA table the coordinates are an encoded Lab colour whatever the PCS; for the
        // other tables they are device values that need the reference table to become a colour.
        DecodePCS(coordinates, m_LutTag, kLab, centre);
        // For the absolute intent the centre and both limits move to media-relative values
        // together, so the comparisons below stay meaningful.
        if (m_RenderingIntent == 3) {
            ToRelativeLab(centre);
            ToRelativeLCh(lower);
            ToRelativeLCh(upper);
        }
    } else {
        ResolveEditPoint(record, coordinates, centre, lower, upper);
        if (m_ProfileTable == DeviceToDeviceTable && !record.referenceProfile.IsEmpty())
            m_ReferenceProfile = record.referenceProfile;
    }
    // Two sets are kept: the points and limits are what the checks below work on, while the LCh
    // copies with normalised hue go to the range object.
    m_CenterPoint = LChOf(centre.data());
    m_LowerLimits = qvLCh(lower[0], lower[1], lower[2]);
    m_UpperLimits = qvLCh(upper[0], upper[1], upper[2]);
    m_CenterLCh = m_CenterPoint;
    m_LowerLCh = m_LowerLimits;
    m_UpperLCh = m_UpperLimits;
    m_CenterLCh.NormalizeHue();
    m_LowerLCh.NormalizeHue();
    m_UpperLCh.NormalizeHue();
    m_LimitedChannels.clear();
    m_LimitedCount = 0;
    for (uint32_t r = 0; r < 3; ++r) {
        m_LimitedChannels.push_back(record.rows[r].limited);
        m_LimitedCount += record.rows[r].limited ? 1 : 0;
    }
    m_RangeAdjust.SetRange(m_LowerLCh, m_CenterLCh, m_UpperLCh, m_LimitedChannels);
    const auto check = [](double lo, double up, double mid, const char* reversed, const char* below,
                          const char* above) {
        // Equal values pass, so a limit may lie on the centre. Channels that are not limited are
        // not checked.
        if (lo > up) throw qvArgumentOutOfRangeException(reversed, QV_HERE);
        if (lo > mid) throw qvArgumentOutOfRangeException(below, QV_HERE);
        if (mid > up) throw qvArgumentOutOfRangeException(above, QV_HERE);
    };
    if (m_LimitedChannels[0])
        check(m_LowerLimits.lightness, m_UpperLimits.lightness, m_CenterPoint.lightness,
              "Luminance Left Limit larger than Right Limit",
              "Luminance Left Limit larger than Central (Input) Point",
              "Luminance Right Limit smaller than Central (Input) Point");
    if (m_LimitedChannels[1])
        check(m_LowerLimits.chroma, m_UpperLimits.chroma, m_CenterPoint.chroma,
              "Chroma Left Limit larger than Right Limit",
              "Chroma Left Limit larger than Central (Input) Point",
              "Chroma Right Limit smaller than Central (Input) Point");
    if (m_LimitedChannels[2]) {
        const auto turn = [](double& h) {
            // Brings a hue into 0 to 2 pi. The count of 64 turns bounds the loop for huge or
            // infinite values.
            for (int k = 0; k < 64 && h > kEditTwoPi; ++k) h -= kEditTwoPi;
            for (int k = 0; k < 64 && h < 0.0; ++k) h += kEditTwoPi;
        };
        turn(m_UpperLimits.hue);
        turn(m_LowerLimits.hue);
        const double U = m_UpperLimits.hue, Lo = m_LowerLimits.hue, mid = m_CenterPoint.hue;
        // A lower limit above the upper one means a range running through hue 0. With limits 5.8
        // and 0.5, centres of 6.1 and 0.2 are accepted and 3.0 is not. Equal limits are refused.
        const bool accepted = (U > Lo && Lo <= mid && mid <= U) || (Lo > U && (mid >= Lo || mid <= U));
        if (!accepted)
            throw qvArgumentOutOfRangeException("Hue range did not enclose Central (Input) Point", QV_HERE);
        m_HueRangeWraps = Lo > U;
        // Can be true only for a wrapped range, where it tells on which side of hue 0 the centre
        // lies: in the example above, true for 6.1 and false for 0.2.
        m_CenterAboveHueLimits = mid > U && mid > Lo;
    }
}

void qvEditFunctions::ResolveEditPoint(const qvEditRangeRecord& record, const std::vector<double>& coordinates,
                                       std::vector<double>& centre, std::vector<double>& lower,
                                       std::vector<double>& upper) {
    qvICCTagPtr tag;
    // The reference table is the one with the same signature as the edited table. Its tag, handler
    // and PCS stay in members because GridToPCS and NodeWeightAtoB read them for device tables.
    CloneLutTag(record.referenceProfile, m_LutTagSignature, tag, m_ReferenceLutTag);
    m_ReferenceLutHandler = CreateLutHandler(m_ReferenceLutTag, m_ProfileTable);
    if (m_ReferenceLutHandler.IsEmpty()) throw qvNotSupportedException("Unsupported Matrix Profile", QV_HERE);
    m_ReferencePCS = GetProfilePCS(record.referenceProfile);
    std::vector<double> e(m_ReferenceLutHandler->GetOutputChannelCount());
    m_ReferenceLutHandler->EvaluateAtoB(coordinates, e);
    RequireSize(e.size() >= 3);
    // Decoding needs only the first three outputs, and its XYZ path would otherwise ask for more
    // room than centre has.
    e.resize(3);
    centre.assign(3, 0.0);
    DecodePCS(e, m_ReferenceLutTag, m_ReferencePCS, centre);
    if (m_ReferencePCS == kXYZ) XYZToLab(centre, centre);
    if (m_RenderingIntent == 3) {
        const qvICCProfile& constProfile = *m_Profile;
        // The constructor reads no media white for a link, so it must be read before the limits
        // are converted.
        if (constProfile.GetHeader().GetDeviceClass() == kLink) ReadMediaWhitePoint(record.referenceProfile);
        // Only the limits are converted. The centre comes from the table, whose values are already
        // relative to the media white.
        RelativeRangeLimits(record, lower, upper);
    }
}

void qvEditFunctions::RelativeRangeLimits(const qvEditRangeRecord& record, std::vector<double>& lower,
                                          std::vector<double>& upper) const {
    ToRelativeLCh(lower);
    ToRelativeLCh(upper);
    const qvEditRangeRow& c = record.rows[1];
    const qvEditRangeRow& h = record.rows[2];
    if (h.limited) {
        // Converting between whites can give a neutral colour some chroma. A lower limit of
        // practically 0 is put back to 0, so that neutrals stay in range.
        if (c.lower < 0.01) lower[1] = 0.0;
    } else {
        // With hue unlimited the range has to reach the neutral axis, and hue limits of exactly 0
        // are kept at 0 instead of taking the angle the conversion produced.
        lower[1] = 0.0;
        if (h.lower == 0.0) lower[2] = 0.0;
        if (h.upper == 0.0) upper[2] = 0.0;
    }
    // Without a chroma limit the row's chroma says nothing useful about hue, and near 0 the shift
    // of white would dominate the angle. The hue limits are therefore converted at chroma 50. This
    // comes last because it replaces the hues set above.
    if (!c.limited) {
        std::vector<double> lo = {record.rows[0].lower, 50.0, h.lower};
        std::vector<double> up = {record.rows[0].upper, 50.0, h.upper};
        ToRelativeLCh(lo);
        ToRelativeLCh(up);
        lower[2] = lo[2];
        upper[2] = up[2];
    }
}

std::vector<double> qvEditFunctions::GetInputOffsets() const {
    std::vector<double> offsets(m_InputChannels, 0.0);
    // A node's coordinate is its index times the step minus this offset, so a* and b* begin at
    // -128.
    if (m_ProfileTable == PCSToDeviceTable && m_PCS == kLab && offsets.size() >= 3) offsets[1] = offsets[2] = 128.0;
    return offsets;
}

void qvEditFunctions::NodeWeight(const std::vector<double>& node, double& weight) {
    // For a BToA table the node itself is a colour, in Lab or XYZ units. It is taken through
    // GridToPCSLCh first, because the ranges are given in colours outside the input curves.
    if (m_ProfileTable == PCSToDeviceTable) {
        std::vector<double> lab(3);
        RequireSize(node.size() >= 3);
        if (m_PCS == kXYZ)
            XYZToLab(node, lab);
        else
            std::copy(node.begin(), node.begin() + 3, lab.begin());
        qvLCh mapped;
        GridToPCSLCh(LChOf(lab.data()), mapped);
        m_RangeWeights.GetWeight(mapped, &weight);
        return;
    }
    NodeWeightAtoB(node, weight);
}

double qvEditFunctions::NodeWeightAtoB(const std::vector<double>& node, double& weight) {
    weight = 1.0;
    if (m_ReferenceLutHandler.IsEmpty()) throw qvInvalidOperationException("No reference table", QV_HERE);
    std::vector<double>& x = m_WorkDevice;
    x.resize(node.size());
    // Here the first argument receives the result: the node, a position behind the input curves,
    // becomes the device value that the reference table is evaluated at.
    m_LutHandler->InvertInputCurves(x, node);
    std::vector<double>& y = m_WorkOutput;
    // Restored to full size on each call, since the vector is cut to three values below.
    y.resize(m_ReferenceLutHandler->GetOutputChannelCount());
    m_ReferenceLutHandler->EvaluateGridAtoB(x, y);
    RequireSize(y.size() >= 3);
    std::vector<double>& pcs = m_WorkLab;
    pcs.resize(3);
    y.resize(3);
    DecodePCS(y, m_ReferenceLutTag, m_ReferencePCS, pcs);
    if (m_ReferencePCS == kXYZ) XYZToLab(pcs, pcs);
    const qvLCh lch = LChOf(pcs.data());
    m_RangeWeights.GetWeight(lch, &weight);
    // Edits of device tables centre the neighbourhood on grid coordinates.
    if (m_RangeWeights.IsNeighbourhoodInDeviceSpace()) m_RangeWeights.ApplyNeighbourhood(node, &weight);
    // The lightness the reference table gives at the node is returned along with the weight,
    // saving callers a second evaluation.
    return lch.lightness;
}

double qvEditFunctions::BuildLocalWeightGrid(const std::vector<uint32_t>& cell, const std::vector<double>& steps,
                                             qvMDSimplexInterpolator& interpolator,
                                             const std::vector<double>& offsets) {
    const uint32_t n = m_InputChannels;
    RequireSize(cell.size() >= n && steps.size() >= n && offsets.size() >= n && m_GridPoints.size() >= n);
    qvGridIndices grid(n);
    for (uint32_t i = 0; i < n; ++i) {
        const double G = double(m_GridPoints[i]), s = steps[i], o = offsets[i];
        double top = (G - 1.0) * s - o;
        if (top < 0.0) top = (G - 1.0) * s;
        double lo = double(cell[i]) * s - o;
        // The last node has no neighbour above, so its cell is moved down by one. With 33 points
        // and L* steps of 3.125, index 32 starts at 100 and becomes the cell from 96.875 to 100.
        // The exact comparison works because both sides come from the same expression.
        if (lo == top) lo -= s;
        const std::vector<double> positions = {lo, lo + s};
        grid.SetChannelGridSpec(i, positions);
        interpolator.SetChannelGridSpec(i, positions);
    }
    // A cell has one corner for each combination of lower and upper nodes: 8 for three channels,
    // 16 for four.
    const uint64_t count = uint64_t(1) << n;
    std::vector<double> knots(count);
    double largest = 0.0;
    for (uint64_t e = 0; e < count; ++e) {
        const std::vector<double> node = grid.GetNodeCoordinates(e);
        NodeWeight(node, knots[e]);
        // The first corner sets the maximum. The result lets EditScaleFor limit the strongest
        // corner.
        if (e == 0 || knots[e] > largest) largest = knots[e];
    }
    interpolator.SetKnotValues(knots);
    return largest;
}

void qvEditFunctions::ComputeEditScale(const std::vector<double>& point, double& scale, bool exactReciprocal) {
    const std::vector<double> offsets = GetInputOffsets();
    // The steps are empty until ComputeGridSteps has run, and the call fails here in that case.
    RequireSize(point.size() == m_InputChannels && m_GridSteps.size() >= m_InputChannels &&
                m_GridPoints.size() >= m_InputChannels);
    std::vector<double> x = point;
    // The point is given in Lab even for an XYZ table, while its nodes are spaced in XYZ.
    if (m_ProfileTable == PCSToDeviceTable && m_PCS == kXYZ) LabToXYZ(point, x);
    if (m_ProfileTable > DeviceToDeviceTable) throw qvNotSupportedException("Unsupported Flow", QV_HERE);
    std::vector<uint32_t> cell(m_InputChannels);
    for (uint32_t i = 0; i < m_InputChannels; ++i) {
        // With a step of 7.96875, an a* of 10 gives (10 + 128) / 7.96875 = 17.3 and so cell 17.
        // The clamp keeps colours outside the grid in its border cells.
        const double c = std::floor((x[i] + offsets[i]) / m_GridSteps[i]);
        cell[i] = static_cast<uint32_t>(std::clamp(c, 0.0, double(m_GridPoints[i] - 1)));
    }
    qvMDSimplexInterpolator interpolator(m_InputChannels, 1);
    const double m = BuildLocalWeightGrid(cell, m_GridSteps, interpolator, offsets);
    std::vector<double> w(1);
    // The weight is interpolated as the table itself would be, so it is the share of a change at
    // the corners that arrives at the point.
    interpolator.Interpolate(x, w);
    scale = EditScaleFor(w[0], m, exactReciprocal);
}

double qvEditFunctions::EditScaleFor(double w, double m, bool exactReciprocal) {
    // No weight at the point: a change there cannot be scaled up to it.
    if (!(w > 0.0)) return 0.0;
    double s = 1.0;
    if (exactReciprocal) {
        s = 1.0 / w;
    } else if (std::fabs(1.0 - w) > 1e-5) {
        double e = 1.0 - w;
        // Approaches 1/w by adding the remaining error, which shrinks by the factor 1 - w each
        // round. For w = 0.8, s goes 1, 1.2, 1.24, 1.248 and on towards 1.25. The limit of 40
        // rounds leaves small weights well short of the reciprocal: w = 0.01 ends near 33.8 and
        // not 100.
        for (int k = 0; k < 40; ++k) {
            s = s + e;
            e = 1.0 - s * w;
            if (std::fabs(e) <= 1e-5) break;
        }
    }
    // No corner may be scaled beyond 2. With w = 0.3 and m = 0.9 the reciprocal 3.33 would give
    // 3.0 at the strongest corner, so s becomes 2.22 and the point itself reaches only 0.67.
    if (m * s > 2.0) s = 2.0 / m;
    return s;
}

void qvEditFunctions::GridNodeOffset(const std::vector<double>& position, uint64_t& offset) const {
    RequireSize(position.size() == m_InputChannels && m_GridPoints.size() >= m_InputChannels);
    uint64_t index = 0;
    for (uint32_t c = 0; c < m_InputChannels; ++c) {
        const double G = double(m_GridPoints[c]);
        // Positions are expected on nodes; the 0.1 absorbs rounding, so that 15.9999 still counts
        // as node 16. The test that follows also rejects NaN.
        const double idx = std::floor(position[c] * (G - 1.0) + 0.1);
        if (!(idx >= 0.0 && idx <= G - 1.0)) throw qvArgumentOutOfRangeException("Invalid channel index", QV_HERE);
        // The first channel varies slowest. With 33 points in each of three channels, node (1, 0,
        // 2) has index 1 * 1089 + 0 * 33 + 2 = 1091.
        index = index * m_GridPoints[c] + static_cast<uint64_t>(idx);
    }
    // Each node holds one value per output channel, so with four outputs node 1091 starts at value
    // 4364.
    offset = index * m_OutputChannels;
}

void qvEditFunctions::ReverseValues(std::vector<double>& values) { std::reverse(values.begin(), values.end()); }
