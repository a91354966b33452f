/*
 * Turns device coordinates, one coverage per separation, into Lab colours by mixing the stored
 * colours of solid overprints in proportion to the area each one covers.
 * SetSpectralReflectanceModel has to run first: it computes the overprint colours and the paper
 * white, then InitializeKVP lays out identity curves and correction grids. An evaluation passes
 * each partly printed channel through curves and dot gain, weights the overprint combinations,
 * sums their colours in a power space for three bands and converts the result to XYZ and Lab.
 * Intermediate results sit in member buffers, so one model cannot serve two evaluations at the
 * same time. Save and Load carry the state through a dictionary, and the copy constructor uses the
 * same route.
 */
#include "AscfModel/qvAscfModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

QV_REGISTER_FORWARD_MODEL(qvAscfModel);

namespace {

// ComputeXYZ counts a channel above kAscfLow as printed, and one between kAscfLow and kAscfSolid
// as partly printed. The curves and dot gain act only strictly between kAscfLow and kAscfHigh. If
// no channel is partly printed, the stored overprint colour is used directly.
constexpr double kAscfLow = 1e-7;
constexpr double kAscfHigh = 0.99999;
constexpr double kAscfSolid = 0.999;
// A bump and a min dot that differ by less than one step of 255 are not treated as a jump by
// DeriveDiscontinuities.
constexpr double kAscfBumpThreshold = 1.0 / 255.0;
constexpr uint32_t kAscfPowSize = 1000;
// The scales put the ends of POW's range on the last table entries: base 1 times 999 is row 999,
// and exponent 5 times 199.8 is column 999. They depend on kAscfPowSize, so the three constants
// have to change together.
constexpr double kAscfPowBaseScale = 999.0;
constexpr double kAscfPowExponentScale = 199.8;
// Tint-spectrum interpolators hold at most this many nodes in a file.
constexpr size_t kAscfMaxTintNodes = 1024;

// Index 0 belongs to the paper and 1 to 8 to the separations. Equal angles form pairs between inks
// 1 to 4 and inks from 5 up: by default 5 goes with 1, 6 with 2, 7 with 4 and 8 with 3.
const double kAscfScreenAngles[] = {0.0, 15.0, 75.0, 0.0, 45.0, 15.0, 75.0, 45.0, 0.0};
const std::vector<double> kAscfChannelKnots = {0.0, 0.1, 0.2, 0.35, 0.5, 0.7, 0.9, 1.0};
const std::vector<double> kAscfChannelKnots2 = {0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 0.95, 1.0};
const std::vector<double> kAscfCoarseKnots = {0.0, 0.5, 1.0};
const std::vector<double> kAscfFiveNodes = {0.0, 0.2, 0.4, 0.7, 1.0};
const std::vector<double> kAscfThreeNodes = {0.0, 0.5, 1.0};

// Evenly spaced values from 0 to exactly 1, since the last entry is a number divided by itself.
// AscfGrid(21) steps by 0.05. The count must be at least 2, because count - 1 is the divisor.
std::vector<double> AscfGrid(uint32_t count) {
    std::vector<double> g(count);
    for (uint32_t i = 0; i < count; ++i) g[i] = static_cast<double>(i) / static_cast<double>(count - 1);
    return g;
}

const std::vector<double>& AscfAdjustKnots() {
    static const std::vector<double> knots = AscfGrid(21);
    return knots;
}

// The power table shared by every model: entry i * 1000 + j holds
// (i / 999)^(j / 199.8). Built once, never changed.
const std::vector<double>& AscfPowTable() {
    // The language builds a function-local static once even when several threads arrive together.
    // The table has a million doubles, about 8 MB, and therefore is shared instead of being held
    // per model.
    static const std::vector<double> table = [] {
        std::vector<double> t(size_t{kAscfPowSize} * kAscfPowSize);
        for (uint32_t i = 0; i < kAscfPowSize; ++i) {
            for (uint32_t j = 0; j < kAscfPowSize; ++j) {
                t[size_t{i} * kAscfPowSize + j] =
                    std::pow(static_cast<double>(i) / kAscfPowBaseScale, static_cast<double>(j) / kAscfPowExponentScale);
            }
        }
        return t;
    }();
    return table;
}

// A value as the dictionary text writes and reads it back.
double AscfSixDecimals(double v) {
    char text[64];
    // The default min dot 1e-7 comes back as 0, and 0.0123456 comes back as 0.012346.
    std::snprintf(text, sizeof text, "%0.6f", v);
    return std::strtod(text, nullptr);
}

std::string AscfKey(const char* stem, uint32_t i) { return std::string(stem) + std::to_string(i); }

// The dictionary's Add calls report failure by a non-zero status; this turns it into an exception
// so that Save cannot end quietly with an entry left out.
void AscfCheck(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

[[noreturn]] void AscfMalformed() { throw qvFileFormatException("qvAscfModel dictionary malformed", QV_HERE); }

// Fetches a required list. The exact size and the finite values are checked here, which is what
// lets Load index the result without further tests. The reference points at the dictionary's own
// list, so it is valid only as long as the dictionary is left alone.
const std::vector<double>& AscfList(const qvDictionary& d, const char* key, size_t size) {
    const std::vector<double>* list = nullptr;
    if (d.GetDoubleList(key, list) != 0 || list == nullptr || list->size() != size) AscfMalformed();
    for (double v : *list) {
        if (!std::isfinite(v)) AscfMalformed();
    }
    return *list;
}

// A missing key gives nullptr, and Load then falls back to a default. A key that is present with
// the wrong size or a value that is not finite is still an error.
const std::vector<double>* AscfOptionalList(const qvDictionary& d, const char* key, size_t size) {
    const std::vector<double>* list = nullptr;
    if (d.GetDoubleList(key, list) != 0 || list == nullptr) return nullptr;
    if (list->size() != size) AscfMalformed();
    for (double v : *list) {
        if (!std::isfinite(v)) AscfMalformed();
    }
    return list;
}

// Cuts row s from s * width up to (s + 1) * width. The flat list must hold rows * width values;
// Load has made sure of that through AscfList and AscfOptionalList.
std::vector<std::vector<double>> AscfRows(const std::vector<double>& flat, uint32_t rows, uint32_t width) {
    std::vector<std::vector<double>> out(rows);
    for (uint32_t s = 0; s < rows; ++s) out[s].assign(flat.begin() + size_t{s} * width, flat.begin() + size_t{s + 1} * width);
    return out;
}

// The reverse of AscfRows. Rows shorter than width are filled with 0 and longer ones are cut, so
// the result has rows * width values whatever the rows hold: {0, 1} at width 3 becomes 0, 1, 0.
std::vector<double> AscfFlatten(const std::vector<std::vector<double>>& rows, uint32_t width) {
    std::vector<double> flat;
    for (const std::vector<double>& row : rows) {
        for (uint32_t k = 0; k < width; ++k) flat.push_back(k < row.size() ? row[k] : 0.0);
    }
    return flat;
}

// The knot-value count that a nested Hermite grid dictionary declares; the
// dictionary is refused unless it equals `expected` (or, with `expected` 0,
// is a multiple of `outputs` of at most kAscfMaxTintNodes nodes).
void AscfCheckKnotValues(const qvDictionary& hermite, size_t expected, size_t outputs) {
    // The values sit one level down, in the interpolator's nested "base" dictionary. Counting them
    // here lets Load refuse a wrong grid before it changes the model.
    const qvDictionary* d = nullptr;
    if (hermite.GetDictionary("base", d) != 0 || d == nullptr) AscfMalformed();
    const std::vector<double>* values = nullptr;
    if (d->GetDoubleList("knotValues", values) != 0 || values == nullptr) AscfMalformed();
    if (expected != 0) {
        if (values->size() != expected) AscfMalformed();
    } else if (values->size() % outputs != 0 || values->size() / outputs > kAscfMaxTintNodes) {
        AscfMalformed();
    }
}

// Raises the inflection error of `format` (filled with the separation and
// the input) when value i does not rise above value i - 1.
template <class X>
void AscfRequireRising(const std::vector<double>& y, size_t i, const char* format, uint32_t sep, X x) {
    // Index 0 has no predecessor and returns before y[i - 1] is read. Equal neighbours and NaN
    // fail the comparison as well and raise, since such a list cannot be turned into an inverse
    // curve.
    if (i == 0 || y[i] > y[i - 1]) return;
    char text[240];
    // x goes through a variadic call, so its type must fit the second conversion in format: an int
    // for %d, a double for %f.
    std::snprintf(text, sizeof text, format, static_cast<int>(sep), x);
    throw qvArgumentInvalidException(text, QV_HERE);
}

// Uses the knots as both inputs and outputs, so each knot maps to itself.
qv1DHermiteInterpolator AscfIdentity(const std::vector<double>& knots) {
    qv1DHermiteInterpolator c;
    c.SetNoOvershoot(true);
    c.SetKnots(knots, knots);
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

qvAscfModel::qvAscfModel(uint32_t numSeps, const qvDeviceSpace& space)
    : qvForwardModel(space, qvConnectSpace::LabSpace) {
    // Checked before SetDefaults shifts by numSeps and sizes tables that double with each
    // separation.
    if (numSeps > kMaxSeparations) {
        throw qvArgumentOutOfRangeException("Too many separations for an ASCF model", QV_HERE);
    }
    InitializeMembers();
    // Set here and not in SetDefaults: Load stores the factor from the dictionary before it calls
    // SetDefaults, which must leave it alone.
    BaseN2Factor = 1.5;
    SetDefaults(numSeps, space);
}

qvAscfModel::qvAscfModel(const qvDictionary& dictionary)
    : qvForwardModel(qvDeviceSpace::NoneSpace, qvConnectSpace::UnknownSpace) {
    InitializeMembers();
    m_LinearSpaceInitialized = true;
    Load(dictionary);
}

qvAscfModel::qvAscfModel(const qvAscfModel& other)
    : qvForwardModel(other.m_DeviceSpace, other.m_ConnectSpace) {
    InitializeMembers();
    // The copy is made by saving the other model and loading the result, so the source must be
    // complete enough for Save. Buffers and last results are not carried over.
    SetDefaults(other.NumSeps, other.m_DeviceSpace);
    {
        qvDictionary d;
        other.Save(d);
        Load(d);
    }
    if (!HasLinearDeviceCoordSpace()) {
        throw qvArgumentInvalidException("Linear coordinates not enabled - Please Report Design Bug to Tarvo",
                                         QV_HERE);
    }
}

qvAscfModel::~qvAscfModel() = default;

qvCountedPointer<qvForwardModel> qvAscfModel::Clone() const {
    // The unique_ptr owns the copy until the counted pointer has been built, so an exception in
    // between does not leak it. The release then leaves the counted pointer as the one owner.
    std::unique_ptr<qvAscfModel> copy(new qvAscfModel(*this));
    qvCountedPointer<qvForwardModel> result(copy.get());
    copy.release();
    return result;
}

void qvAscfModel::InitializeMembers() {
    RGBchromaticities = qvRGB();
    m_LabConvert = qvCIELabConvert();
    m_LastXYZ = qvXYZ(0.0, 0.0, 0.0);
}

void qvAscfModel::SetDefaults(uint32_t numSeps, const qvDeviceSpace& space) {
    // Sizes the per-separation lists, overprint tables and work buffers, but builds no curves or
    // grids; that is InitializeKVP's part. It also drops the chart text, which Load therefore
    // keeps aside.
    if (numSeps > kMaxSeparations) {
        throw qvArgumentOutOfRangeException("Too many separations for an ASCF model", QV_HERE);
    }
    m_DeviceSpace = space;
    m_ConnectSpace = qvConnectSpace::LabSpace;
    m_MediaWhite = qvD50White;
    m_ConvertXYZLab = qvCIELabConvert(qvD50White);
    m_DiscontinuityType = 0;
    m_XDiscontinuities = qvDeviceCoord(0);
    m_ChartData = qvCountedPointer<std::string>();
    m_MinDotBumpActive = false;

    MDDotGainInterp = 0;
    MDDotGainInterpMode = 0;
    version = kVersion;
    NumSeps = numSeps;
    // Per-separation lists have one row more than there are inks: row 0 is the paper and row s is
    // ink s. Device coordinates, KeepDim and the tint interpolators count from 0 instead, hence
    // the many s - 1 indices.
    const uint32_t rows = numSeps + 1;
    DotGain.assign(rows, 0.2);
    MinDot.assign(rows, 1e-7);
    MinDotBump.assign(rows, 1e-7);
    ScreenAngles.resize(rows);
    // A negative angle means that the ink takes no part in pairing; separations beyond the nine
    // listed rows get it.
    for (uint32_t s = 0; s < rows; ++s) ScreenAngles[s] = s < 9 ? kAscfScreenAngles[s] : -1.0;
    PaperBaseName = "Measured";
    m_LinearCoordinatesEnabled = false;
    UseLinearChannelSpace = false;
    m_LinearSpaceInitialized = true;
    m_LabConvert = qvCIELabConvert();
    // A combination code has bit 0 for the paper and bit s for ink s. With 4 separations there are
    // 16 permutations and the largest code is 31. Codes are kept in 16 bits, which leaves room for
    // up to 15 inks beside the paper bit.
    NumPermutations = 1u << numSeps;
    m_MaxPermutationCode = static_cast<uint16_t>((1u << (numSeps + 1)) - 1u);
    m_MultiLayerR.assign(size_t{m_MaxPermutationCode} + 1, {0.0, 0.0, 0.0});
    m_MultiLayerRN2.assign(size_t{m_MaxPermutationCode} + 1, {0.0, 0.0, 0.0});
    m_MultiLayerRValid.assign(size_t{m_MaxPermutationCode} + 1, false);
    // Called for its side effect: the shared power table is built during set-up and not inside the
    // first evaluation.
    AscfPowTable();
    // Work buffers get their size here so that an evaluation can write into them without
    // allocating. The product and weight tables have one entry for each combination of inks,
    // 2^numSeps.
    m_Coverages.resize(numSeps, 0.0);
    m_CoverageWork.resize(numSeps, 0.0);
    m_WeightCoverages.resize(numSeps, 0.0);
    m_WeightWork.resize(numSeps, 0.0);
    m_GainWork.resize(size_t{3} * numSeps, 0.0);
    m_CubicWork.resize(numSeps, 0.0);
    m_ProductWork.resize(size_t{1} << numSeps, 0.0);
    m_CodeWeightWork.resize(size_t{1} << numSeps, 0.0);
    m_MDWork.resize(numSeps, 0.0);
    m_MDOut.resize(numSeps, 0.0);
    // These counts match the lengths of the default knot tables, 8, 8, 3 and 21, and also the row
    // widths that Load expects.
    NumKnots = 8;
    NumKnots2 = 8;
    NumCoarseKnots = 3;
    NumAdjustKnots = 21;
    KeepDim.assign(numSeps, true);
    Misregistration = 0.45;
}

// ---------------------------------------------------------------------------
// Per-separation access

void qvAscfModel::CheckSep(uint32_t sep) const {
    // Index 0, the paper row, is accepted along with 1 to NumSeps.
    if (sep > NumSeps) throw qvArgumentOutOfRangeException("Invalid separation index", QV_HERE);
}

void qvAscfModel::SetDotGain(double value, const uint32_t& sep) {
    CheckSep(sep);
    // An evaluation reads DotGain directly and so sees the new value at once. The coarse channel
    // curves and the inverse tables hold the gain with which they were built.
    DotGain[sep] = value;
}

double qvAscfModel::GetDotGain(const uint32_t& sep) const {
    CheckSep(sep);
    return DotGain[sep];
}

void qvAscfModel::SetMinDot(double value, const uint32_t& sep) {
    CheckSep(sep);
    // Written as a negated comparison so that NaN is refused too. A min dot of 1 would make the
    // divisor 1 - m in ApplyChannelCurves zero.
    if (!(value < 1.0)) throw qvArgumentInvalidException("Min dot must lie below 1", QV_HERE);
    MinDot[sep] = value;
}

double qvAscfModel::GetMinDot(const uint32_t& sep) const {
    CheckSep(sep);
    return MinDot[sep];
}

double qvAscfModel::GetMinDotBump(const uint32_t& sep) const {
    CheckSep(sep);
    return MinDotBump[sep];
}

void qvAscfModel::SetScreenAngle(double value, const uint32_t& sep) {
    CheckSep(sep);
    // Pairing compares angles for exact equality: 45 pairs with 45 but not with 45.01. A negative
    // value takes an ink from 1 to 4 out of pairing.
    ScreenAngles[sep] = value;
}

void qvAscfModel::SetDotGainRGBCorr(const uint32_t& sep, uint32_t combination, const std::array<double, 3>& corr,
                                    double center) {
    CheckSep(sep);
    // The combination index is a code without its paper bit, so bit 0 is ink 1: inks 1 and 3
    // around ink 2 give 5. The tables are empty until InitializeKVP has run, and the size test
    // then refuses the call.
    if (sep >= DotGainRGBCorr.size() || combination >= NumPermutations) {
        throw qvArgumentOutOfRangeException("Invalid combination index", QV_HERE);
    }
    // Stored as given. ComputeXYZ limits the correction to at most 0.24 and the centre to 0.37 to
    // 0.63 when it reads them.
    DotGainRGBCorr[sep][combination] = corr;
    DotGainRGBCorrCenter[sep][combination] = center;
}

void qvAscfModel::DeriveDiscontinuities() {
    m_MinDotBumpActive = false;
    m_DiscontinuityType = 0;
    m_XDiscontinuities = qvDeviceCoord(0);
    for (uint32_t s = 1; s <= NumSeps; ++s) {
        // One separation is enough to switch the jump on: a min dot of 0.02 with a bump of 0.03
        // differs by 0.01, more than 1/255. The defaults, both 1e-7, leave it off.
        if (std::fabs(MinDotBump[s] - MinDot[s]) >= kAscfBumpThreshold) m_MinDotBumpActive = true;
    }
    if (!m_MinDotBumpActive) return;
    m_DiscontinuityType = 1;
    m_XDiscontinuities = qvDeviceCoord(NumSeps);
    // Once the jump is active, each channel gets its min dot as position, including channels whose
    // own bump does not differ.
    for (uint32_t s = 1; s <= NumSeps; ++s) m_XDiscontinuities[s - 1] = MinDot[s];
}

void qvAscfModel::SetMinDotBump(double value, const uint32_t& sep) {
    CheckSep(sep);
    MinDotBump[sep] = value;
    DeriveDiscontinuities();
}

void qvAscfModel::SetUseLinearChannelSpace(bool useLinearChannelSpace) {
    UseLinearChannelSpace = useLinearChannelSpace;
    if (useLinearChannelSpace) {
        // Linear coordinates are values that have already passed DeviceTransform, where the jump
        // at the min dot is handled, so no discontinuity is reported for them. Switching back
        // derives the positions again from the min dots.
        m_MinDotBumpActive = false;
        m_DiscontinuityType = 0;
        m_XDiscontinuities = qvDeviceCoord(0);
        return;
    }
    DeriveDiscontinuities();
}

void qvAscfModel::SetKeepDim(const std::vector<bool>& keep) {
    if (keep.size() != NumSeps) throw qvArgumentInvalidException("One flag per separation required", QV_HERE);
    KeepDim = keep;
}

std::vector<double> qvAscfModel::GetRGBChromaticities() const { return RGBchromaticities.GetPrimaries(); }

void qvAscfModel::SetOriginalAscf(const qvCountedPointer<qvForwardModel>& model) {
    // An empty pointer means that this model takes a snapshot of itself. A model of another class
    // clears the stored original, and an ASCF model is copied in full, so later changes to the
    // argument do not show here.
    if (model.IsEmpty()) {
        OriginalAscf = qvCountedPointer<qvAscfModel>(new qvAscfModel(*this));
        return;
    }
    const qvAscfModel* source = dynamic_cast<const qvAscfModel*>(model.Get());
    if (source == nullptr) {
        OriginalAscf = qvCountedPointer<qvAscfModel>();
        return;
    }
    OriginalAscf = qvCountedPointer<qvAscfModel>(new qvAscfModel(*source));
}

// ---------------------------------------------------------------------------
// Spectral reflectance model and overprint colours

bool qvAscfModel::SetSpectralReflectanceModel(const qvCountedPointer<qvSpectralReflectanceModel>& model) {
    // The old model is dropped before the checks, so a refused argument leaves none set.
    SpectralReflectanceModel = qvCountedPointer<qvSpectralReflectanceModel>();
    if (model.IsEmpty()) throw qvNullPointerException("No spectral reflectance model", QV_HERE);
    if (model->GetNumChannels() != NumSeps) {
        throw qvArgumentInvalidException("Spectral reflectance model has another channel count", QV_HERE);
    }
    SpectralReflectanceModel = model->Clone();
    if (SpectralReflectanceModel.IsEmpty()) {
        throw qvArgumentInvalidException("Can't copy spectral reflectance model", QV_HERE);
    }
    // The order matters. InitializeKVP builds the inverse N2 curves from the overprint colours, so
    // these must exist first. It also puts curves, gain corrections and grids back to their
    // neutral state, which is why Load restores its own values after this call.
    ResetOverprintFlags();
    InitializeOverprintRGB();
    UpdatePaperXYZ();
    InitializeKVP();
    return true;
}

void qvAscfModel::ReplaceSpectralReflectanceModel(const qvCountedPointer<qvSpectralReflectanceModel>& model) {
    // Unlike SetSpectralReflectanceModel, this keeps the curves, gains, grids and tint
    // interpolators and renews just the overprint colours, the paper white and the device space.
    // An empty model or a wrong channel count is refused before the old one is replaced.
    if (model.IsEmpty()) throw qvNullPointerException("No spectral reflectance model", QV_HERE);
    if (model->GetNumChannels() != NumSeps) {
        throw qvArgumentInvalidException("Spectral reflectance model has another channel count", QV_HERE);
    }
    SpectralReflectanceModel = model->Clone();
    if (SpectralReflectanceModel.IsEmpty()) {
        throw qvArgumentInvalidException("Can't copy spectral reflectance model", QV_HERE);
    }
    m_DeviceSpace = SpectralReflectanceModel->GetDeviceSpace();
    ResetOverprintFlags();
    InitializeOverprintRGB();
    UpdatePaperXYZ();
}

qvCountedPointer<qvSpectralReflectanceModel> qvAscfModel::GetSpectralReflectanceModel() const {
    if (SpectralReflectanceModel.IsEmpty()) return SpectralReflectanceModel;
    // Hands out a clone, so a caller cannot alter the model from which the overprint colours were
    // computed.
    return SpectralReflectanceModel->Clone();
}

void qvAscfModel::ResetOverprintFlags() { m_MultiLayerRValid.assign(size_t{m_MaxPermutationCode} + 1, false); }

void qvAscfModel::InitializeOverprintRGB() {
    const qvSpectralReflectanceModel& srm = *SpectralReflectanceModel;
    const double e = 1.0 / BaseN2Factor;
    qvDeviceCoord d(NumSeps);
    std::vector<double> rgb(3);
    // The flags are cleared before any spectrum is computed. If a computation throws midway,
    // colours from an earlier model or N2 factor are not taken for current ones.
    for (uint32_t k = 1; k <= m_MaxPermutationCode; k += 2) m_MultiLayerRValid[k] = false;
    for (uint32_t k = 1; k <= m_MaxPermutationCode; k += 2) {
        // Odd codes only, since the paper bit belongs to every overprint. Code 7, binary 111, is
        // inks 1 and 2 solid on paper and sets the first two channels to 1.
        for (uint32_t s = 1; s <= NumSeps; ++s) d[s - 1] = (k >> s) & 1u ? 1.0 : 0.0;
        const qvXYZ& xyz = m_SpectralConvert.SpectralToXYZ(srm.ComputeSpectrum(d));
        RGBchromaticities.XYZtoRGB(xyz, rgb);
        for (int c = 0; c < 3; ++c) {
            // A colour outside the primaries can have a negative component, which has no real
            // fractional power; it is clipped to 0.
            const double v = rgb[c] < 0.0 ? 0.0 : rgb[c];
            m_MultiLayerR[k][c] = v;
            // Stored already raised to 1 / BaseN2Factor, the space in which ComputeXYZ sums the
            // colours. A change of the factor therefore needs this table rebuilt, as
            // SetBaseN2Factor does.
            m_MultiLayerRN2[k][c] = POW(v, e);
        }
        m_MultiLayerRValid[k] = true;
    }
}

void qvAscfModel::UpdatePaperXYZ() {
    const qvDeviceCoord paper(NumSeps);
    m_MediaWhite = m_SpectralConvert.SpectralToXYZ(SpectralReflectanceModel->ComputeSpectrum(paper));
}

qvRGB qvAscfModel::CalculateMultiLayerR(uint16_t code) const {
    // Even codes stay invalid, because InitializeOverprintRGB fills odd ones. The size test comes
    // first so that the flag lookup stays inside the vector.
    if (code >= m_MultiLayerRValid.size() || !m_MultiLayerRValid[code]) {
        throw qvArgumentInvalidException("CalculateMultiLayerR not initialized", QV_HERE);
    }
    qvRGB r(RGBchromaticities);
    r.r = m_MultiLayerR[code][0];
    r.g = m_MultiLayerR[code][1];
    r.b = m_MultiLayerR[code][2];
    return r;
}

qvXYZ qvAscfModel::ToXYZ(const double* rgb) const {
    const qvMatrix& m = RGBchromaticities.GetRGBToXYZ();
    double out[3];
    for (uint32_t r = 0; r < 3; ++r) out[r] = 100.0 * (m(r, 0) * rgb[0] + m(r, 1) * rgb[1] + m(r, 2) * rgb[2]);
    return qvXYZ(out[0], out[1], out[2]);
}

double qvAscfModel::POW(const double& x, const double& e) {
    // Approximates x^e by interpolating between the four nearest table entries. For x = 0.25 and e
    // = 1.5 the positions are 249.75 and 299.7, so rows 249 and 250 and columns 299 and 300 are
    // mixed with fractions 0.75 and 0.7.
    if (x <= 0.0) return 0.0;
    // Outside the table's range, or for a NaN exponent, the exact library power is used.
    if (x > 1.0 || e < 0.0 || e > 5.0 || !(e == e)) return std::pow(x, e);
    const double u = x * kAscfPowBaseScale;
    const double v = e * kAscfPowExponentScale;
    const uint32_t i = static_cast<uint32_t>(u);
    const uint32_t j = static_cast<uint32_t>(v);
    if (i + 1 > kAscfPowSize || j + 1 > kAscfPowSize) {
        throw qvArgumentInvalidException("Exceeded array in POW - Please Report Design Bug to Tarvo", QV_HERE);
    }
    const double tu = u - i;
    const double tv = v - j;
    const double* t = AscfPowTable().data();
    const double* row = t + size_t{i} * kAscfPowSize;
    // Needs a further row and a further column. With x = 1 the row is already 999, and with e = 5
    // the column is, so the cases below interpolate along one direction or return the corner
    // entry, without reading past the table.
    if (i + 1 <= 999 && j + 1 != kAscfPowSize) {
        const double* next = row + kAscfPowSize;
        const double a = (1.0 - tu) * row[j] + tu * next[j];
        const double b = (1.0 - tu) * row[j + 1] + tu * next[j + 1];
        return (1.0 - tv) * a + tv * b;
    }
    if (j + 1 != kAscfPowSize) return (1.0 - tv) * row[j] + tv * row[j + 1];
    if (i + 1 <= 999) return (1.0 - tu) * row[j] + tu * row[size_t{kAscfPowSize} + j];
    return row[j];
}

void qvAscfModel::SetBaseN2Factor(double value) {
    // The negated test refuses NaN together with zero and negative values; the factor is used as a
    // divisor and as an exponent.
    if (!(value > 0.0) || !std::isfinite(value)) throw qvArgumentInvalidException("Invalid N2 factor", QV_HERE);
    BaseN2Factor = value;
    // Without a spectral model there is nothing to rebuild, and the factor takes effect when one
    // is set. Otherwise both the stored powers and the inverse curves depend on it; the colours
    // come first because the curves read them.
    if (SpectralReflectanceModel.IsEmpty()) return;
    InitializeOverprintRGB();
    createInverseN2FactorCurves();
}

// ---------------------------------------------------------------------------
// Curves

void qvAscfModel::ResetFamily(CurveFamily& family, uint32_t rows, const std::vector<double>& knots) {
    // The curves go back to the identity, but existing tables keep their old samples while the row
    // count is unchanged. A setKnots call for the row has to follow before its table is read.
    family.curves.assign(rows, AscfIdentity(knots));
    if (family.luts.size() != rows) family.luts.assign(rows, std::vector<double>(kLutSize, 0.0));
}

void qvAscfModel::setKnots(CurveFamily& family, const std::vector<double>& x, const std::vector<double>& y,
                           uint32_t sep) {
    if (sep >= family.curves.size() || sep >= family.luts.size()) {
        throw qvArgumentOutOfRangeException("Invalid separation index", QV_HERE);
    }
    qv1DHermiteInterpolator& curve = family.curves[sep];
    // Empty knots mean that the curve stays as it is and only its table is sampled again. Load
    // relies on this for curves that it has restored as whole objects.
    if (!x.empty()) {
        curve.SetNoOvershoot(true);
        curve.SetKnots(x, y);
    }
    std::vector<double>& lut = family.luts[sep];
    if (lut.size() != kLutSize) throw qvArgumentInvalidException("Lut wrong size in qvAscfModel::setKnots()", QV_HERE);
    // Sample i stands at i / 999, while evaluateSplines scales by the table size less one. The two
    // agree for a table of 1000 entries, so the size and this divisor belong together.
    for (uint32_t i = 0; i < kLutSize; ++i) lut[i] = curve.Evaluate(static_cast<double>(i) / 999.0);
}

double qvAscfModel::evaluateSplines(const CurveFamily& family, uint32_t sep, double x) const {
    // While the model is being set up, the flag is off and the curve itself is evaluated, so that
    // derived curves are not built from sampled ones. Afterwards the table is read.
    if (!m_LinearSpaceInitialized) return family.curves[sep].Evaluate(x);
    // In table mode both ends pass through unchanged, whatever the curve gives there. This also
    // keeps j + 1 inside the table. With 1000 entries, x = 0.5 gives t = 499.5 and takes the mean
    // of entries 499 and 500.
    if (x <= 0.0 || x >= 1.0) return x;
    const std::vector<double>& lut = family.luts[sep];
    const double t = static_cast<double>(lut.size() - 1) * x;
    const size_t j = static_cast<size_t>(t);
    if (j + 1 >= kLutSize || j + 1 >= lut.size()) {
        throw qvArgumentInvalidException("Exceeded array in evaluateSplines - Please Report Design Bug to Tarvo",
                                         QV_HERE);
    }
    const double f = t - static_cast<double>(j);
    return (1.0 - f) * lut[j] + f * lut[j + 1];
}

void qvAscfModel::SetChannelCurves2(const std::vector<double>& x, const std::vector<double>& y, const uint32_t& sep) {
    CheckSep(sep);
    // While m_LinearSpaceInitialized is set, ApplyChannelCurves reads the combined
    // m_LinearSpaceCurves in place of this curve. The new knots enter that path once
    // InitializeLinearDeviceCoordSpace has run again.
    setKnots(m_ChannelCurves2, x, y, sep);
    CurveValsIn2[sep] = x;
    CurveValsOut2[sep] = y;
    // One count serves all separations: Save writes each row at this width, and Load reads rows of
    // 8.
    NumKnots2 = static_cast<uint32_t>(x.size());
}

void qvAscfModel::SetCoarseCurve(const std::vector<double>& x, const std::vector<double>& y, const uint32_t& sep) {
    CheckSep(sep);
    setKnots(m_CoarseCurves, x, y, sep);
    CoarseCurveValsIn[sep] = x;
    CoarseCurveValsOut[sep] = y;
    // As with NumKnots2, the count applies to all rows; Load reads rows of 3 here.
    NumCoarseKnots = static_cast<uint32_t>(x.size());
}

void qvAscfModel::GetChannelCurveValues(std::vector<double>& in, std::vector<double>& out, const uint32_t& sep) const {
    // The lists are empty until InitializeKVP has filled them; before that, at() throws
    // std::out_of_range.
    CheckSep(sep);
    in = CurveValsIn2.at(sep);
    out = CurveValsOut2.at(sep);
}

void qvAscfModel::GetCoarseChannelCurveValues(std::vector<double>& in, std::vector<double>& out,
                                              const uint32_t& sep) const {
    CheckSep(sep);
    in = CoarseCurveValsIn.at(sep);
    out = CoarseCurveValsOut.at(sep);
}

double qvAscfModel::ApplyChannelCurves(qvDeviceCoord& d, uint32_t sep, double g, double floor) const {
    double v = d[sep - 1];
    // The combined curve already holds the four curves and the min dot scaling below, but neither
    // the inverse N2 curve nor the dot gain. Those two follow for both branches.
    if (m_LinearSpaceInitialized) {
        v = evaluateSplines(m_LinearSpaceCurves, sep, v);
    } else {
        v = evaluateSplines(m_AdjustCurves, sep, v);
        v = evaluateSplines(m_CoarseCurves, sep, v);
        v = evaluateSplines(m_ChannelCurves, sep, v);
        v = evaluateSplines(m_ChannelCurves2, sep, v);
        const double m = MinDot[sep];
        // Maps the range from m to 1 onto floor to 1. With m = 0.02 and floor = 0.05, an input of
        // 0.02 gives 0.05, 0.51 gives 0.525 and 1 stays 1.
        v = (v - m) * (1.0 - floor) / (1.0 - m) + floor;
    }
    // Bare paper and solids get no gain, so they still meet the stored overprint colours exactly.
    if (v > kAscfLow && v < kAscfHigh) {
        const double u = evaluateSplines(m_InverseN2FactorCurves, sep, v);
        if (g < 0.22) {
            // A parabola that adds g at the midpoint and nothing at the ends: u = 0.5 with g = 0.2
            // gives 0.7.
            v = u + 4.0 * g * u * (1.0 - u);
        } else {
            // One parabola falls near u = 1 once g exceeds 0.25. Large gains are therefore split:
            // first the fixed 0.22, as 0.88 is 4 * 0.22, then the rest on that result. For g =
            // 0.3, u = 0.5 gives 0.72 and then about 0.785. At g = 0.22 the second step adds
            // nothing, so the two branches meet.
            const double w = u + 0.88 * u * (1.0 - u);
            v = w + 4.0 * (g - 0.22) * w * (1.0 - w);
        }
    }
    // The negated comparison also turns NaN into 0.
    if (!(v > 0.0)) v = 0.0;
    if (v > 1.0) v = 1.0;
    // The result goes back into the caller's coordinate as well as being returned, so callers pass
    // a scratch coordinate.
    d[sep - 1] = v;
    return v;
}

double qvAscfModel::DeviceTransform(qvDeviceCoord& scratch, uint32_t sep, double v, double g, double bump) const {
    const double m = MinDot[sep];
    double r;
    // At or above the min dot, or without a bump, the curves apply, with the bump as the value
    // reached at the min dot. Below it, a ramp replaces them.
    if (bump < kAscfLow || v >= m) {
        scratch[sep - 1] = v;
        r = ApplyChannelCurves(scratch, sep, g, bump);
    } else {
        // The ramp has two parts that meet at 0.001: a shallow one from 0 to m - 0.001 and a steep
        // one over the last 0.001 up to the bump. With m = 0.02 and bump = 0.05, 0.0095 gives
        // 0.0005 and 0.0195 gives 0.0255. Because the values still rise below the min dot, the
        // whole transform can be inverted, which a flat step would prevent.
        const double m1 = m - 0.001;
        if (v >= m1) {
            r = 0.001 + (bump - 0.001) * (1.0 - (m - v) / 0.001);
        } else {
            r = 0.001 * (1.0 - (m1 - v) / m1);
        }
    }
    if (!(r > 0.0)) r = 0.0;
    if (r > 1.0) r = 1.0;
    return r;
}

double qvAscfModel::DeviceTransform(uint32_t sep, double v, double g, double bump) {
    // Uses the member coordinate as scratch; the const overload takes one from its caller, which
    // is how ToLinearDeviceCoord can remain const. m_AdjustCoord needs NumSeps channels before
    // this is called.
    return DeviceTransform(m_AdjustCoord, sep, v, g, bump);
}

bool qvAscfModel::createInverseN2FactorCurves() {
    // Code 1 is the bare paper. Without its colour nothing can be computed, and the caller gets
    // false instead of an exception.
    if (m_MultiLayerRValid.size() < 2 || !m_MultiLayerRValid[1]) return false;
    const std::array<double, 3> paper = m_MultiLayerR[1];
    const double yp = ToXYZ(paper.data()).y;
    ResetFamily(m_InverseN2FactorCurves, NumSeps + 1, AscfGrid(25));
    m_InverseN2FactorValsIn.assign(NumSeps + 1, std::vector<double>(25, 0.0));
    m_InverseN2FactorValsOut.assign(NumSeps + 1, std::vector<double>(25, 0.0));
    const double e = 1.0 / BaseN2Factor;
    const std::vector<double> t = AscfGrid(25);
    for (uint32_t s = 1; s <= NumSeps; ++s) {
        // Bit s for the ink plus bit 0 for the paper: ink 2 alone is code 5.
        const uint16_t code = static_cast<uint16_t>((1u << s) + 1u);
        const qvRGB solid = CalculateMultiLayerR(code);
        const double solidRGB[3] = {solid.r, solid.g, solid.b};
        const double ys = ToXYZ(solidRGB).y;
        std::vector<double> y(25);
        for (uint32_t i = 0; i < 25; ++i) {
            double mix[3];
            for (int c = 0; c < 3; ++c) {
                // Mixes paper and solid in the 1 / BaseN2Factor space, as an evaluation does, then
                // goes back to plain values. With paper 1, solid 0 and a factor of 1.5, half
                // coverage gives 0.5^1.5, about 0.354.
                const double v = POW(solidRGB[c], e) * t[i] + POW(paper[c], e) * (1.0 - t[i]);
                mix[c] = POW(v, BaseN2Factor);
            }
            // The share of the way in Y from paper to solid: 0.354 between 1 and 0 is about 0.646.
            // If the solid has the same Y as the paper, the divisor is 0 and the infinite or NaN
            // results fail the rising check.
            y[i] = (ToXYZ(mix).y - yp) / (ys - yp);
            AscfRequireRising(y, i,
                              "Error in qvAscfModel::createInverseN2FactorCurves():  inflection error for "
                              "sep=%d,curveValsIndex=%d\n",
                              s, static_cast<int>(i));
        }
        // Outputs serve as knots and coverages as values, so the curve runs backwards: 0.646 leads
        // to 0.5. Applied before the mixing, it cancels the bend that the power space adds to a
        // single ink's tint in Y.
        setKnots(m_InverseN2FactorCurves, y, t, s);
        m_InverseN2FactorValsIn[s] = y;
        m_InverseN2FactorValsOut[s] = t;
    }
    return true;
}

bool qvAscfModel::InitializeLinearDeviceCoordSpace(bool buildCoarseChannelCurves) {
    // Switches evaluateSplines to the exact curves and ApplyChannelCurves to the full chain of
    // curves. The flag is set again at the end and stays off if the function returns false or
    // throws.
    m_LinearSpaceInitialized = false;
    const std::vector<double> gridA = AscfGrid(4081);
    const std::vector<double> gridB = AscfGrid(25);
    const uint32_t rows = NumSeps + 1;
    if (m_AdjustCoord.GetNumChannels() != NumSeps) m_AdjustCoord = qvDeviceCoord(NumSeps);
    ResetFamily(m_LinearSpaceCurves, rows, gridA);
    // The inverse N2 curves are put back to the identity before the linear curves are sampled.
    // Otherwise their effect would be baked in here and applied a second time by
    // ApplyChannelCurves.
    ResetFamily(m_InverseN2FactorCurves, rows, gridB);
    std::vector<double> y(gridA.size());
    for (uint32_t s = 1; s <= NumSeps; ++s) {
        // Gain 0 keeps the dot gain out of the combined curve, so that it can be added for each
        // evaluation from the current DotGain.
        for (size_t i = 0; i < gridA.size(); ++i) y[i] = DeviceTransform(s, gridA[i], 0.0, MinDotBump[s]);
        setKnots(m_LinearSpaceCurves, gridA, y, s);
    }
    // Runs after the linear curves are done and before the coarse ones, which include the inverse
    // N2 step.
    if (!createInverseN2FactorCurves()) return false;
    if (buildCoarseChannelCurves) {
        ResetFamily(m_CoarseChannelCurves, rows, gridB);
        ResetFamily(m_CoarseChannelCurvesInverse, rows, gridB);
        std::vector<double> yb(gridB.size());
        for (uint32_t s = 1; s <= NumSeps; ++s) {
            for (size_t i = 0; i < gridB.size(); ++i) {
                // These curves take a device value all the way to its coverage, including inverse
                // N2 and dot gain. They have to rise at each node, because the next loop turns
                // them round.
                yb[i] = DeviceTransform(s, gridB[i], DotGain[s], MinDotBump[s]);
                AscfRequireRising(yb, i,
                                  "Error in qvAscfModel::InitializeLinearDeviceCoordSpace(): "
                                  "AdjustAndTruncateDeviceVals inflection error for sep=%d,curveValsIn=%f\n",
                                  s, gridB[i]);
            }
            setKnots(m_CoarseChannelCurves, gridB, yb, s);
        }
        for (uint32_t s = 1; s <= NumSeps; ++s) {
            for (size_t i = 0; i < gridB.size(); ++i) {
                // The inverse takes its knots from the finished coarse curve, not from the raw
                // transform, so the two undo each other at the nodes.
                yb[i] = evaluateSplines(m_CoarseChannelCurves, s, gridB[i]);
                AscfRequireRising(yb, i,
                                  "Error in qvAscfModel::InitializeLinearDeviceCoordSpace(): "
                                  "m_CoarseChannelCurves inflection error for sep=%d,curveValsIn=%f\n",
                                  s, gridB[i]);
            }
            setKnots(m_CoarseChannelCurvesInverse, yb, gridB, s);
        }
    }
    // The flags change only after all curves stand, so a failed build does not switch evaluation
    // to half-filled tables.
    m_LinearCoordinatesEnabled = true;
    UseLinearChannelSpace = false;
    m_LinearSpaceInitialized = true;
    return true;
}

qvDeviceCoord qvAscfModel::ToLinearDeviceCoord(const qvDeviceCoord& device) const {
    if (device.GetNumChannels() != NumSeps) {
        throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
    }
    qvDeviceCoord result(device);
    qvDeviceCoord scratch(NumSeps);
    // Gain 0 again: ComputeEffectiveCoverages adds the dot gain itself for linear input, and
    // including it here would apply it twice.
    for (uint32_t s = 1; s <= NumSeps; ++s) result[s - 1] = DeviceTransform(scratch, s, result[s - 1], 0.0, MinDotBump[s]);
    return result;
}

void qvAscfModel::InitializeKVP() {
    // Puts curves, gain corrections, tint interpolators and grids into their neutral starting
    // state. The spectral model and the overprint colours must be there already, since the inverse
    // N2 curves and the tint spectra come from them.
    const uint32_t n = NumSeps;
    const uint32_t rows = n + 1;
    // The counts can come from SetChannelCurves2 and SetCoarseCurve, which accept other knot
    // lists. A count beyond a default table would make the prefixes below run past its end, and a
    // curve needs two knots.
    if (NumKnots > 8 || NumKnots2 > 8 || NumCoarseKnots > 3 || NumAdjustKnots > 21 || NumKnots < 2 ||
        NumKnots2 < 2 || NumCoarseKnots < 2 || NumAdjustKnots < 2) {
        throw qvArgumentInvalidException("Knot counts exceed the identity tables", QV_HERE);
    }
    const std::vector<double> k1(kAscfChannelKnots.begin(), kAscfChannelKnots.begin() + NumKnots);
    const std::vector<double> k2(kAscfChannelKnots2.begin(), kAscfChannelKnots2.begin() + NumKnots2);
    const std::vector<double> k3(kAscfCoarseKnots.begin(), kAscfCoarseKnots.begin() + NumCoarseKnots);
    const std::vector<double> k4(AscfAdjustKnots().begin(), AscfAdjustKnots().begin() + NumAdjustKnots);
    const std::vector<double> k5 = AscfGrid(1000);
    const std::vector<double> k6 = AscfGrid(256);
    CurveFamily* tables[] = {&m_ChannelCurves,       &m_ChannelCurves2,
                             &m_CoarseCurves,        &m_AdjustCurves,
                             &m_LinearSpaceCurves,   &m_CoarseChannelCurves,
                             &m_CoarseChannelCurvesInverse, &m_InverseN2FactorCurves,
                             &m_InverseLuts};
    // The tables start as zeros; sampling by setKnots fills them. That of m_InverseLuts stays zero
    // until InitializeInverseLuts or Load runs, while its curve is already the identity, which is
    // what GetSeparationTintSpectrum reads.
    for (CurveFamily* f : tables) f->luts.assign(rows, std::vector<double>(kLutSize, 0.0));
    m_ChannelCurves.curves.assign(rows, AscfIdentity(k1));
    m_ChannelCurves2.curves.assign(rows, AscfIdentity(k2));
    m_InverseN2FactorCurves.curves.assign(rows, AscfIdentity(k5));
    m_InverseLuts.curves.assign(rows, AscfIdentity(k6));
    m_CoarseCurves.curves.assign(rows, AscfIdentity(k3));
    m_AdjustCurves.curves.assign(rows, AscfIdentity(k4));
    m_LinearSpaceCurves.curves.assign(rows, AscfIdentity(AscfGrid(2)));
    m_CoarseChannelCurves.curves.assign(rows, AscfIdentity(AscfGrid(25)));
    m_CoarseChannelCurvesInverse.curves.assign(rows, AscfIdentity(AscfGrid(25)));
    m_InverseN2FactorValsIn.assign(rows, std::vector<double>(25, 0.0));
    m_InverseN2FactorValsOut.assign(rows, std::vector<double>(25, 0.0));
    CurveValsIn.assign(rows, k1);
    CurveValsOut.assign(rows, k1);
    CurveValsIn2.assign(rows, k2);
    CurveValsOut2.assign(rows, k2);
    CoarseCurveValsIn.assign(rows, k3);
    CoarseCurveValsOut.assign(rows, k3);
    AdjustCurveValsIn.assign(rows, k4);
    AdjustCurveValsOut.assign(rows, k4);
    for (uint32_t s = 0; s <= n; ++s) {
        // Empty knots: the identity curves were assigned above, and this only samples them into
        // the tables.
        setKnots(m_ChannelCurves, {}, {}, s);
        setKnots(m_ChannelCurves2, {}, {}, s);
        setKnots(m_CoarseCurves, {}, {}, s);
        setKnots(m_AdjustCurves, {}, {}, s);
    }
    DotGain[0] = 0.0;
    MinDot[0] = 1e-7;
    MinDotBump[0] = 1e-7;
    // Zero correction for each ink, combination and band, with the peak in the middle, so that
    // ComputeXYZ leaves the coverages as they are.
    DotGainRGBCorr.assign(rows, std::vector<std::array<double, 3>>(NumPermutations, {0.0, 0.0, 0.0}));
    DotGainRGBCorrCenter.assign(rows, std::vector<double>(NumPermutations, 0.5));
    m_AdjustCoord = qvDeviceCoord(n);
    m_WorkCoord = qvDeviceCoord(n);
    m_InputCoord = qvDeviceCoord(n);
    m_BandSums = {0.0, 0.0, 0.0};
    // Passing true also builds the coarse curves and their inverse, which the grid correction
    // uses.
    if (!InitializeLinearDeviceCoordSpace(true)) {
        throw qvArgumentInvalidException("Could not initialize KVP - Please Report Design Bug to Tarvo", QV_HERE);
    }
    // Tint interpolators start as the straight line from the paper to the
    // separation's solid, so that every model holds knot values to save.
    const qvStdSpectrum paperSpectrum = SpectralReflectanceModel->ComputeSpectrum(qvDeviceCoord(n));
    // Tint interpolators count from 0, so entry i belongs to ink i + 1.
    for (uint32_t i = 0; i < n; ++i) {
        qvCountedPointer<qvMDHermiteInterpolator> tint(new qvMDHermiteInterpolator(1, qvStdSpectrum::kNumSamples));
        qvDeviceCoord d(n);
        d[i] = 1.0;
        const qvStdSpectrum solidSpectrum = SpectralReflectanceModel->ComputeSpectrum(d);
        std::vector<double> values(2 * qvStdSpectrum::kNumSamples);
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
            // Node 0 holds the paper spectrum and node 1 the solid's, one after the other in the
            // flat list.
            values[j] = paperSpectrum[j];
            values[qvStdSpectrum::kNumSamples + j] = solidSpectrum[j];
        }
        tint->SetKnotValues(values);
        tint->SetNoOvershoot(true);
        MDHermiteInterpolatorSpectralChannel.push_back(tint);
    }
    // The grids are emptied first, so that a model with too many separations is left without any.
    // A grid of five nodes per axis has 5^n nodes, 625 for four inks, which is why the count is
    // limited.
    ClearMDGrids();
    if (n >= 1 && n <= kMaxGridSeparations) {
        MDHermiteInterpolator = qvCountedPointer<qvMDHermiteInterpolator>(new qvMDHermiteInterpolator(n, n));
        m_MDLinearInterpolator = qvCountedPointer<qvMDLinearInterpolator>(new qvMDLinearInterpolator(n, n));
        MD3ptHermiteInterpolator = qvCountedPointer<qvMDHermiteInterpolator>(new qvMDHermiteInterpolator(n, n));
        for (uint32_t c = 0; c < n; ++c) {
            MDHermiteInterpolator->SetChannelGridSpec(c, kAscfFiveNodes);
            m_MDLinearInterpolator->SetChannelGridSpec(c, kAscfFiveNodes);
            MD3ptHermiteInterpolator->SetChannelGridSpec(c, kAscfThreeNodes);
        }
        // The identity: every node holds its own coordinates.
        for (qvMDInterpolator* md : {static_cast<qvMDInterpolator*>(MDHermiteInterpolator.Get()),
                                     static_cast<qvMDInterpolator*>(m_MDLinearInterpolator.Get()),
                                     static_cast<qvMDInterpolator*>(MD3ptHermiteInterpolator.Get())}) {
            qvGridIndices grid = md->GetGrid();
            std::vector<double> values(grid.GetNumElements() * n);
            for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
                const std::vector<double>& x = grid.GetNodeCoordinates(e);
                // The n outputs of a node stand together, starting at e * n.
                std::copy(x.begin(), x.end(), values.begin() + static_cast<std::ptrdiff_t>(e * n));
            }
            md->SetKnotValues(values);
        }
        MDHermiteInterpolator->SetNoOvershoot(true);
        MD3ptHermiteInterpolator->SetNoOvershoot(true);
        // With a single separation this pointer stays empty, so its users test it separately from
        // the other grids.
        if (n >= 2) m_MDQuadraticInterpolator = qvCountedPointer<qvMDQuadraticInterp>(new qvMDQuadraticInterp(n, n));
    }
    EnableMDHermiteInterpolator = false;
}

void qvAscfModel::ClearMDGrids() {
    MDHermiteInterpolator = qvCountedPointer<qvMDHermiteInterpolator>();
    MD3ptHermiteInterpolator = qvCountedPointer<qvMDHermiteInterpolator>();
    m_MDLinearInterpolator = qvCountedPointer<qvMDLinearInterpolator>();
    m_MDQuadraticInterpolator = qvCountedPointer<qvMDQuadraticInterp>();
}

void qvAscfModel::InitializeInverseLuts() {
    const std::vector<double> x = AscfGrid(256);
    std::vector<double> y(256);
    std::vector<double> c(NumSeps);
    // The exact curves are used here, as in GetSeparationTintSpectrum, which reads the result.
    m_LinearSpaceInitialized = false;
    for (uint32_t s = 1; s <= NumSeps; ++s) {
        for (uint32_t u = 0; u < 256; ++u) {
            qvDeviceCoord d(NumSeps);
            d[s - 1] = x[u];
            // One ink at a time with the others at 0. The flag for partial printing is passed as
            // true even at the end points, so the curves are not skipped for the values between.
            ComputeEffectiveCoverages(d, true, NumSeps, c);
            y[u] = c[s - 1];
            AscfRequireRising(y, u,
                              "Error in qvAscfModel::InitializeInverseLuts(): m_ChannelCurves inflection error for "
                              "sep=%d,curveValsIn=%f\n",
                              s, x[u]);
        }
        // Coverages become the knots and device values the outputs: the curve leads from an
        // effective coverage back to the device value that produced it.
        setKnots(m_InverseLuts, y, x, s);
    }
    m_LinearSpaceInitialized = true;
}

// ---------------------------------------------------------------------------
// Evaluation

double qvAscfModel::DotGainCubic(double p, double x) {
    // Finds the cubic that is 0 at x = 0 and x = 1 and has a flat point of height 1 at p. For p =
    // 0.5, t is 0, so e is 0 and a is -4, which gives 4x(1 - x). Other values of p shift the peak
    // to one side.
    const double t = 2.0 * p - 1.0;
    const double q = (p * 3.0) * p - 1.0;
    const double a = 1.0 / (p * ((p - 1.0) - (p * p - 1.0) * t / q));
    const double e = -(t * a) / q;
    return a * x * x + e * x * x * x - (a + e) * x;
}

double qvAscfModel::ComputeCombinationWeight(const std::vector<double>& c, uint16_t code, uint32_t count,
                                             bool skipPairing, double m) const {
    // Although the method is const, it works in two shared member buffers. A models screens of
    // equal angle printing on top of each other, B the same screens printing side by side, and m
    // mixes the two.
    std::vector<double>& A = m_WeightCoverages;
    std::vector<double>& B = m_WeightWork;
    const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(std::min(c.size(), A.size())));
    for (uint32_t k = 0; k < n; ++k) A[k] = B[k] = c[k];
    double w = m;
    // Pairs join an ink from 1 to 4 with one from 5 up, so up to four inks there are none. A and B
    // then stay equal and the result is the plain product.
    if (!skipPairing && n > 4) {
        const bool offDot = m > 0.0;
        if (offDot) w = std::min(std::max(m, 0.0), 1.0);
        for (uint32_t r = 1; r <= 4; ++r) {
            if (ScreenAngles[r] < 0.0) continue;
            const bool br = (code >> r) & 1u;
            for (uint32_t s = 5; s <= n; ++s) {
                if (ScreenAngles[s] != ScreenAngles[r]) continue;
                const bool bs = (code >> s) & 1u;
                double& a = A[r - 1];
                double& b = A[s - 1];
                // The two coverages are replaced so that the plain product at the end yields the
                // overlap wanted. With a = 0.3 and b = 0.5 printed on top of each other, both inks
                // cover 0.3, the first alone 0, the second alone 0.2 and neither 0.5. Setting the
                // larger one to 1 makes the product for both the smaller coverage.
                if (br && bs) {
                    if (a <= b) b = 1.0; else a = 1.0;
                } else if (br) {
                    a = a > b ? a - b : 0.0;
                    b = 0.0;
                } else if (bs) {
                    b = b > a ? b - a : 0.0;
                    a = 0.0;
                } else {
                    if (b < a) b = 0.0; else a = 0.0;
                }
                if (!offDot) continue;
                double& ba = B[r - 1];
                double& bb = B[s - 1];
                const double sum = ba + bb;
                // Side by side, the inks overlap only where they do not fit: max(sum - 1, 0). With
                // 0.3 and 0.5, both cover 0, the first alone 0.3, the second alone 0.5 and neither
                // 0.2. With 0.7 and 0.6 the overlap is 0.3.
                if (br && bs) {
                    if (sum >= 1.0) {
                        if (ba <= bb) { ba = sum - 1.0; bb = 1.0; } else { bb = sum - 1.0; ba = 1.0; }
                    } else {
                        ba = 0.0;
                        bb = 0.0;
                    }
                } else if (br) {
                    if (sum >= 1.0) ba = 1.0 - bb;
                    bb = 0.0;
                } else if (bs) {
                    if (sum >= 1.0) bb = 1.0 - ba;
                    ba = 0.0;
                } else if (sum >= 1.0) {
                    if (bb < ba) { ba = 1.0; bb = 0.0; } else { bb = 1.0; ba = 0.0; }
                } else {
                    if (bb < ba) { ba = sum; bb = 0.0; } else { bb = sum; ba = 0.0; }
                }
            }
        }
    }
    double pa = 1.0;
    double pb = 1.0;
    for (uint32_t k = 1; k <= n; ++k) {
        const bool set = (code >> k) & 1u;
        // An ink in the code contributes its coverage, one outside it the uncovered rest. Code
        // bits start at 1 because bit 0 is the paper.
        pa *= set ? A[k - 1] : 1.0 - A[k - 1];
        pb *= set ? B[k - 1] : 1.0 - B[k - 1];
    }
    return w * pb + (1.0 - w) * pa;
}

bool qvAscfModel::ScreensPaired(uint32_t count) const {
    // The tests here mirror those in ComputeCombinationWeight and have to stay in step with them:
    // a false result sends ComputeXYZ to the product table, which knows nothing of pairs.
    if (count <= 4) return false;
    for (uint32_t r = 1; r <= 4; ++r) {
        if (ScreenAngles[r] < 0.0) continue;
        for (uint32_t s = 5; s <= count; ++s) {
            if (ScreenAngles[s] == ScreenAngles[r]) return true;
        }
    }
    return false;
}

void qvAscfModel::CombinationProducts(const std::vector<double>& c, uint32_t count) {
    // Ink by ink, as ComputeCombinationWeight multiplies: starting from 1,
    // then ink 1's factor, ink 2's, and so on.
    double* t = m_ProductWork.data();
    t[0] = 1.0;
    // The table doubles with each ink; bit i of the index says whether ink i + 1 prints. For
    // coverages 0.3 and 0.6 it ends as 0.28, 0.12, 0.42 and 0.18.
    for (uint32_t i = 0; i < count; ++i) {
        const double on = c[i];
        const double off = 1.0 - c[i];
        const uint32_t half = 1u << i;
        for (uint32_t j = 0; j < half; ++j) {
            // The upper half is written first, as it needs t[j] before that is scaled by the
            // uncovered share.
            t[j + half] = t[j] * on;
            t[j] *= off;
        }
    }
}

void qvAscfModel::ComputeEffectiveCoverages(const qvDeviceCoord& d, bool partial, uint32_t count,
                                            std::vector<double>& coverages) {
    // The caller may pass m_InputCoord itself; copying it onto itself is skipped.
    if (&d != &m_InputCoord) m_InputCoord = d;
    m_WorkCoord = m_InputCoord;
    qvDeviceCoord& w = m_WorkCoord;
    // Channels above count are passed on as they stand. ComputeXYZ gives its highest printed ink,
    // so those are unprinted there.
    const uint32_t h = std::min(count, NumSeps);
    if (partial && !UseLinearChannelSpace) {
        for (uint32_t s = 1; s <= h; ++s) {
            const double v = d[s - 1];
            if (v > kAscfLow && v < kAscfHigh) {
                // The transform works on its own scratch coordinate, so w changes only by this
                // assignment. A negative bump counts as none.
                w[s - 1] = DeviceTransform(s, w[s - 1], DotGain[s], std::max(MinDotBump[s], 0.0));
            }
        }
    } else if (partial) {
        // Linear input has the curves and the inverse N2 step behind it, so only the dot gain is
        // applied, by the same formula as in ApplyChannelCurves; a change to one must be made in
        // both.
        for (uint32_t s = 1; s <= h; ++s) {
            const double v = d[s - 1];
            if (v > kAscfLow && v < kAscfHigh) {
                const double u = w[s - 1];
                const double g = DotGain[s];
                if (g < 0.22) {
                    w[s - 1] = u + 4.0 * g * u * (1.0 - u);
                } else {
                    const double x = u + 0.88 * u * (1.0 - u);
                    w[s - 1] = x + 4.0 * (g - 0.22) * x * (1.0 - x);
                }
            }
        }
    }
    // Filled before the grid correction, so that the coverages keep these values if no
    // interpolator writes to them.
    for (uint32_t s = 0; s < NumSeps; ++s) m_Coverages[s] = w[s];
    if (EnableMDHermiteInterpolator && partial) {
        // The grid's nodes are laid out over device values. The coverages are led back through the
        // inverse coarse curves, corrected on the grid and brought forward again by the coarse
        // curves.
        for (uint32_t s = 1; s <= h; ++s) m_MDWork[s - 1] = evaluateSplines(m_CoarseChannelCurvesInverse, s, w[s - 1]);
        for (uint32_t s = h + 1; s <= NumSeps; ++s) m_MDWork[s - 1] = w[s - 1];
        InterpolateMDDotGain(m_MDWork, m_Coverages);
        for (uint32_t s = 1; s <= h; ++s) m_Coverages[s - 1] = evaluateSplines(m_CoarseChannelCurves, s, m_Coverages[s - 1]);
    }
    // ComputeXYZ passes m_Coverages itself, which is already up to date then.
    if (&coverages != &m_Coverages) {
        coverages.resize(NumSeps);
        std::copy(m_Coverages.begin(), m_Coverages.end(), coverages.begin());
    }
}

bool qvAscfModel::ComputeXYZ(const qvDeviceCoord& d, qvXYZ& xyz) {
    if (d.GetNumChannels() != NumSeps) {
        throw qvArgumentInvalidException("Incorrect number of channels in parameter", QV_HERE);
    }
    if (&d != &m_InputCoord) m_InputCoord = d;
    // K collects the printed inks as a code and starts with the paper bit. Coverages 1, 0 and 0.5
    // give 1 + 2 + 8 = 11, with ink 3 as the highest and partial set by the 0.5.
    uint32_t K = 1;
    uint32_t highest = 1;
    bool partial = false;
    for (uint32_t s = 1; s <= NumSeps; ++s) {
        const double v = d[s - 1];
        if (v > kAscfLow) {
            K += 1u << s;
            highest = s;
            if (v < kAscfSolid) partial = true;
        }
    }
    K &= 0xFFFFu;
    // Tints need the paper's colour. Before the overprint colours are computed the method reports
    // false here, while solids raise an exception further down.
    if (partial && (m_MultiLayerRValid.size() < 2 || !m_MultiLayerRValid[1])) return false;
    if (NumSeps == 0) highest = 0;
    ComputeEffectiveCoverages(m_InputCoord, partial, highest, m_Coverages);
    if (!partial) {
        // The stored overprint colour itself: a qvRGB copy would allocate.
        if (K >= m_MultiLayerRValid.size() || !m_MultiLayerRValid[K]) {
            throw qvArgumentInvalidException("CalculateMultiLayerR not initialized", QV_HERE);
        }
        // Solids need no mixing: the stored colour is exact, while summing and raising it back
        // through the power table would only approximate it.
        m_SolidRGB = m_MultiLayerR[K];
        m_LastRGB = m_SolidRGB;
        xyz = ToXYZ(m_LastRGB.data());
        return true;
    }
    // The weights of the codes do not depend on the band. Without paired
    // screens a code's weight is its product of c or 1 - c over the inks,
    // read from one table of products per set of coverages.
    const std::vector<double>& c = m_Coverages;
    const uint32_t n = std::min<uint32_t>(
        highest, static_cast<uint32_t>(std::min(c.size(), m_WeightCoverages.size())));
    const bool paired = ScreensPaired(n);
    // Repeats the limit that ComputeCombinationWeight puts on its mix for more than four inks, so
    // both routes work with the same factor.
    const double misregistration = !paired && n > 4 && Misregistration > 0.0
                                       ? std::min(std::max(Misregistration, 0.0), 1.0)
                                       : Misregistration;
    const double rest = 1.0 - misregistration;
    const uint32_t mask = (1u << n) - 1u;
    const double* const products = m_ProductWork.data();
    double* const weights = m_CodeWeightWork.data();
    // Its results are copied into the weights below, because the band loop overwrites the product
    // table.
    if (!paired) CombinationProducts(c, n);
    double total = 0.0;
    for (uint32_t k = 1; k <= K; k += 2) {
        // Skips codes with an ink that is not printed. For K = 11 the codes 1, 3, 9 and 11 remain,
        // while 5 and 7 contain ink 2.
        if ((k & ~K & 0xFFFFu) != 0) continue;
        double w;
        if (paired) {
            w = ComputeCombinationWeight(c, static_cast<uint16_t>(k), highest, false, Misregistration);
        } else {
            // Dropping the paper bit turns the code into an index of the product table; the mask
            // keeps it within the n inks.
            const double p = products[(k >> 1) & mask];
            w = misregistration * p + rest * p;
        }
        weights[k >> 1] = w;
        total += w;
    }
    // The combinations divide up the whole area, so their weights add up to 1. The margin covers
    // inks below kAscfLow, which are left out of K, and rounding.
    if (total < 0.99 || total > 1.01) throw qvArgumentInvalidException("dTestSum != 1.0", QV_HERE);
    // Each partly printed ink's peak and three bands' gains, summed over the
    // codes in their order; then its cubic, which does not depend on the band.
    for (uint32_t i = 1; i <= highest; ++i) {
        const double x = c[i - 1];
        if (!(x > kAscfLow && x < kAscfHigh)) continue;
        const double* const centre = DotGainRGBCorrCenter[i].data();
        const std::array<double, 3>* const corr = DotGainRGBCorr[i].data();
        // Clears the paper bit and the ink's own bit, so a code with the ink and one without it
        // look up the same entry. For ink 2, codes 3 and 7 both lead to index 1, ink 1 alone.
        const uint32_t others = ~1u & ~(1u << i);
        double peak = 0.0, gain0 = 0.0, gain1 = 0.0, gain2 = 0.0;
        for (uint32_t k = 1; k <= K; k += 2) {
            if ((k & ~K & 0xFFFFu) != 0) continue;
            const double w = weights[k >> 1];
            const uint32_t other = (k & others) >> 1;
            // The ink's peak and gains are averages over the combinations around it, weighted by
            // area. The limits are applied to each entry before averaging, so the averaged peak
            // also lies in 0.37 to 0.63 apart from the weights' small error.
            peak += w * std::min(std::max(centre[other], 0.37), 0.63);
            gain0 += w * std::min(corr[other][0], 0.24);
            gain1 += w * std::min(corr[other][1], 0.24);
            gain2 += w * std::min(corr[other][2], 0.24);
        }
        m_GainWork[3 * (i - 1)] = gain0;
        m_GainWork[3 * (i - 1) + 1] = gain1;
        m_GainWork[3 * (i - 1) + 2] = gain2;
        m_CubicWork[i - 1] = DotGainCubic(peak, x);
    }
    // Each band gets its own coverages, since the gain differs by band, and thus its own weights.
    // The copy starts from the common coverages each time, so one band's gain does not carry into
    // the next.
    for (int b = 0; b < 3; ++b) {
        std::copy(c.begin(), c.end(), m_CoverageWork.begin());
        for (uint32_t i = 1; i <= highest; ++i) {
            const double x = c[i - 1];
            if (!(x > kAscfLow && x < kAscfHigh)) continue;
            // The cubic has height 1 at its peak, so the gain is the coverage added there; the
            // shift fades to 0 towards paper and solid.
            m_CoverageWork[i - 1] = x + m_GainWork[3 * (i - 1) + b] * m_CubicWork[i - 1];
        }
        double sum = 0.0;
        if (paired) {
            for (uint32_t k = 1; k <= K; k += 2) {
                if ((k & ~K & 0xFFFFu) != 0) continue;
                const double w = ComputeCombinationWeight(m_CoverageWork, static_cast<uint16_t>(k), highest, false,
                                                          Misregistration);
                // Combinations with hardly any area are left out of the sum. The table route below
                // applies the same limit.
                if (w > 1e-6) sum += w * m_MultiLayerRN2[k][b];
            }
        } else {
            CombinationProducts(m_CoverageWork, n);
            // The sum starts at +0 and so never holds -0: adding +0 for a
            // code of no weight leaves it as it is.
            for (uint32_t k = 1; k <= K; k += 2) {
                if ((k & ~K & 0xFFFFu) != 0) continue;
                const double p = products[(k >> 1) & mask];
                const double w = misregistration * p + rest * p;
                sum += w > 1e-6 ? w * m_MultiLayerRN2[k][b] : 0.0;
            }
        }
        m_BandSums[b] = sum;
    }
    // Undoes the 1 / BaseN2Factor power of the stored colours, once the sum over the combinations
    // is complete.
    for (int b = 0; b < 3; ++b) m_LastRGB[b] = POW(m_BandSums[b], BaseN2Factor);
    xyz = ToXYZ(m_LastRGB.data());
    return true;
}

bool qvAscfModel::Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) {
    // On false, lab is left untouched.
    if (!ComputeXYZ(device, m_LastXYZ)) return false;
    lab = m_LabConvert.XYZtoLab(m_LastXYZ);
    return true;
}

qvLabTriple qvAscfModel::EvaluateLinear(const qvDeviceCoord& linear) {
    qvLabTriple lab{};
    const bool saved = UseLinearChannelSpace;
    // Sets the member directly and not through SetUseLinearChannelSpace, so the discontinuities
    // keep describing the normal mode. The old value is put back on return and on an exception.
    UseLinearChannelSpace = true;
    try {
        // A model that is not ready yields a zero Lab here, not an error.
        if (!Evaluate(linear, lab)) lab = qvLabTriple{};
    } catch (...) {
        UseLinearChannelSpace = saved;
        throw;
    }
    UseLinearChannelSpace = saved;
    return lab;
}

// ---------------------------------------------------------------------------
// Tint spectra

qvStdSpectrum qvAscfModel::GetSeparationTintSpectrum(double value, uint32_t sep) {
    // sep counts from 0 in this method, as a channel index; the curve rows are reached with sep +
    // 1.
    if (sep >= NumSeps || sep >= MDHermiteInterpolatorSpectralChannel.size()) {
        throw qvArgumentOutOfRangeException("Invalid separation index", QV_HERE);
    }
    const bool saved = m_LinearSpaceInitialized;
    // Turns on the exact curves, the state in which InitializeInverseLuts sampled them. The flag
    // is restored on both ways out, since ordinary evaluation depends on it.
    m_LinearSpaceInitialized = false;
    qvStdSpectrum result;
    try {
        qvDeviceCoord d(NumSeps);
        d[sep] = value;
        ComputeEffectiveCoverages(d, true, NumSeps, m_Coverages);
        // Leads the effective coverage back to the device scale on which the tint nodes are
        // placed.
        const double u = evaluateSplines(m_InverseLuts, sep + 1, m_Coverages[sep]);
        std::vector<double> out(qvStdSpectrum::kNumSamples);
        MDHermiteInterpolatorSpectralChannel[sep]->Interpolate(std::vector<double>{u}, out);
        result = qvStdSpectrum(out);
    } catch (...) {
        m_LinearSpaceInitialized = saved;
        throw;
    }
    m_LinearSpaceInitialized = saved;
    return result;
}

void qvAscfModel::SetSpectralChannelInterpolator(const std::vector<double>& nodes,
                                                 const std::vector<qvStdSpectrum>& spectra, uint32_t sep) {
    if (sep >= MDHermiteInterpolatorSpectralChannel.size()) {
        throw qvArgumentOutOfRangeException("Invalid separation index", QV_HERE);
    }
    // Extra spectra are ignored; a shortage is refused before the grid is changed.
    if (spectra.size() < nodes.size()) throw qvArgumentInvalidException("Too few spectra for the nodes", QV_HERE);
    qvMDHermiteInterpolator& md = *MDHermiteInterpolatorSpectralChannel[sep];
    // The grid comes first, because the knot values are addressed by node index. The limit on
    // overshoot is applied again once the last value is in.
    md.SetChannelGridSpec(0, nodes);
    std::vector<double> values(qvStdSpectrum::kNumSamples);
    for (uint32_t j = 0; j < nodes.size(); ++j) {
        for (uint32_t k = 0; k < qvStdSpectrum::kNumSamples; ++k) values[k] = spectra[j][k];
        md.SetKnotValue({j}, values);
    }
    md.SetNoOvershoot(true);
}

void qvAscfModel::GetSpectralChannelInterpolator(std::vector<double>& nodes, std::vector<qvStdSpectrum>& spectra,
                                                 uint32_t sep) const {
    if (sep >= MDHermiteInterpolatorSpectralChannel.size()) {
        throw qvArgumentOutOfRangeException("Invalid separation index", QV_HERE);
    }
    qvMDHermiteInterpolator& md = *MDHermiteInterpolatorSpectralChannel[sep];
    // Node positions and spectra come back in the same order, so the two lists can be given to
    // SetSpectralChannelInterpolator unchanged.
    nodes = md.GetGrid().GetChannelGridSpec(0);
    spectra.clear();
    std::vector<double> values(qvStdSpectrum::kNumSamples);
    for (uint32_t j = 0; j < nodes.size(); ++j) {
        md.GetKnotValue({j}, values);
        spectra.push_back(qvStdSpectrum(values));
    }
}

// ---------------------------------------------------------------------------
// Multidimensional dot-gain correction

void qvAscfModel::SetEnableMDHermiteInterpolator(bool enable) {
    // Without grids the correction has no values to work with, so it can be switched off for such
    // a model but not on.
    if (enable && !HasMDDotGainGrids()) {
        throw qvNotSupportedException("No multidimensional dot-gain grid for this separation count", QV_HERE);
    }
    EnableMDHermiteInterpolator = enable;
}

void qvAscfModel::SetMDDotGainInterpKnotValue(const std::vector<uint32_t>& node, const std::vector<double>& values) {
    if (!HasMDDotGainGrids()) return;
    // Writes to the grid that MDDotGainInterp selects, whatever the mode: 0 has five nodes per
    // axis, 1 the same nodes with linear interpolation, 2 three nodes, and 3 is the quadratic.
    // Without grids, or for another number, the call has no effect.
    switch (MDDotGainInterp) {
        case 0: MDHermiteInterpolator->SetKnotValue(node, values); MDHermiteInterpolator->SetNoOvershoot(true); break;
        case 1: m_MDLinearInterpolator->SetKnotValue(node, values); break;
        case 2:
            MD3ptHermiteInterpolator->SetKnotValue(node, values);
            MD3ptHermiteInterpolator->SetNoOvershoot(true);
            break;
        case 3:
            if (!m_MDQuadraticInterpolator.IsEmpty()) m_MDQuadraticInterpolator->SetValuesAtNode(node, values);
            break;
        default: break;
    }
}

void qvAscfModel::GetMDDotGainInterpKnotValue(const std::vector<uint32_t>& node, std::vector<double>& values) {
    // values is left as it was when there is no grid to read.
    if (!HasMDDotGainGrids()) return;
    switch (MDDotGainInterp) {
        case 0: MDHermiteInterpolator->GetKnotValue(node, values); break;
        case 1: m_MDLinearInterpolator->GetKnotValue(node, values); break;
        case 2: MD3ptHermiteInterpolator->GetKnotValue(node, values); break;
        case 3:
            if (!m_MDQuadraticInterpolator.IsEmpty()) m_MDQuadraticInterpolator->GetValuesAtNode(node, values);
            break;
        default: break;
    }
}

void qvAscfModel::SetMDDotGainInterp(uint32_t kind, uint32_t mode) {
    const uint32_t curKind = MDDotGainInterp;
    const uint32_t curMode = MDDotGainInterpMode;
    // The same non-zero mode ends the call even if kind differs.
    if (mode != 0 && mode == curMode) return;
    if (mode == 0 && curMode == 0 && kind == curKind) return;
    // Node values move over only while the mode stays zero or stays non-zero. In other cases the
    // newly selected grids show the values they already held.
    const bool carry = HasMDDotGainGrids() && ((mode == 0 && curMode == 0) || (mode != 0 && curMode != 0));
    if (carry) {
        const uint32_t n = NumSeps;
        std::vector<double> buffer(n, 0.0);
        qvGridIndices five = MDHermiteInterpolator->GetGrid();
        qvGridIndices three = MD3ptHermiteInterpolator->GetGrid();
        const bool quad = !m_MDQuadraticInterpolator.IsEmpty();
        // Which transfers run on each grid.
        bool h0to1 = false, q3to1 = false, l1to0 = false, h2to3 = false, q3to2 = false;
        if (mode == 0) {
            // Not each change of kind has a transfer. Between 0 and 2, for instance, nothing is
            // copied, and the chosen grid keeps its own values.
            h0to1 = kind == 1 && curKind == 0;
            q3to1 = kind == 1 && curKind == 3 && quad;
            l1to0 = kind == 0 && curKind == 1;
            h2to3 = kind == 3 && curKind == 2 && quad;
            q3to2 = kind == 2 && curKind == 3 && quad;
        } else {
            // Mode 1 uses the three-node and five-node Hermite grids, mode 2 the quadratic and the
            // linear one. Each is filled from its counterpart in the mode being left.
            h0to1 = mode == 2;
            l1to0 = mode == 1;
            h2to3 = mode == 2 && kind == 3 && quad;
            q3to2 = mode == 1 && quad;
        }
        for (uint64_t e = 0; e < five.GetNumElements() && (h0to1 || q3to1 || l1to0); ++e) {
            const std::vector<uint32_t> node = five.GetNodeIndices(e);
            if (h0to1) {
                MDHermiteInterpolator->GetKnotValue(node, buffer);
                m_MDLinearInterpolator->SetKnotValue(node, buffer);
            } else if (q3to1) {
                // The quadratic has no values at the five-node positions, so it is evaluated at
                // their coordinates instead of being copied.
                const std::vector<double> x = five.GetNodeCoordinates(e);
                m_MDQuadraticInterpolator->Evaluate(x, buffer);
                m_MDLinearInterpolator->SetKnotValue(node, buffer);
            } else {
                m_MDLinearInterpolator->GetKnotValue(node, buffer);
                MDHermiteInterpolator->SetKnotValue(node, buffer);
            }
        }
        // Changed knot values call for the overshoot limit to be set again on the Hermite grid.
        if (l1to0) MDHermiteInterpolator->SetNoOvershoot(true);
        for (uint64_t e = 0; e < three.GetNumElements() && (h2to3 || q3to2); ++e) {
            const std::vector<uint32_t> node = three.GetNodeIndices(e);
            if (h2to3) {
                MD3ptHermiteInterpolator->GetKnotValue(node, buffer);
                m_MDQuadraticInterpolator->SetValuesAtNode(node, buffer);
            } else {
                m_MDQuadraticInterpolator->GetValuesAtNode(node, buffer);
                MD3ptHermiteInterpolator->SetKnotValue(node, buffer);
            }
        }
        if (q3to2) MD3ptHermiteInterpolator->SetNoOvershoot(true);
    }
    MDDotGainInterp = kind;
    MDDotGainInterpMode = mode;
}

void qvAscfModel::InterpolateMDDotGain(const std::vector<double>& in, std::vector<double>& out) {
    // out stays unchanged if nothing matches; ComputeEffectiveCoverages has filled it beforehand
    // for that reason.
    if (!HasMDDotGainGrids()) return;
    const bool quad = !m_MDQuadraticInterpolator.IsEmpty();
    switch (MDDotGainInterpMode) {
        case 0:
            switch (MDDotGainInterp) {
                case 0: MDHermiteInterpolator->Interpolate(in.data(), out.data()); break;
                case 1: m_MDLinearInterpolator->Interpolate(in.data(), out.data()); break;
                case 2: MD3ptHermiteInterpolator->Interpolate(in.data(), out.data()); break;
                case 3:
                    if (quad) m_MDQuadraticInterpolator->Evaluate(in, out);
                    break;
                default: break;
            }
            break;
        case 1:
            // Modes 1 and 2 chain two grids, a coarse one first and a five-node one on its result,
            // with m_MDOut in between.
            MD3ptHermiteInterpolator->Interpolate(in.data(), m_MDOut.data());
            MDHermiteInterpolator->Interpolate(m_MDOut.data(), out.data());
            break;
        case 2:
            if (quad) {
                m_MDQuadraticInterpolator->Evaluate(in, m_MDOut);
                m_MDLinearInterpolator->Interpolate(m_MDOut.data(), out.data());
            }
            break;
        default: break;
    }
}

// ---------------------------------------------------------------------------
// Parameters

bool qvAscfModel::GetParams(qvDictionary& dictionary) const {
    int32_t code = 0;
    // A missing code counts as 0 and so leads to false with nothing added.
    if (dictionary.GetSInt32("ParameterCode", code) != 0) code = 0;
    if (code != 0x1000) return false;
    std::vector<double> values{MinDot[0]};
    for (uint32_t s = 1; s <= NumSeps; ++s) {
        if (KeepDim[s - 1]) values.push_back(MinDot[s]);
    }
    AscfCheck(dictionary.AddDoubleList("Parameters", values, false));
    return true;
}

bool qvAscfModel::SetParams(const qvDictionary& dictionary) {
    int32_t code = 0;
    if (dictionary.GetSInt32("ParameterCode", code) != 0) return false;
    if (code != 0x1000) return false;
    const std::vector<double>* list = nullptr;
    if (dictionary.GetDoubleList("Parameters", list) != 0 || list == nullptr) return false;
    const size_t kept = static_cast<size_t>(std::count(KeepDim.begin(), KeepDim.end(), true));
    if (list->size() < kept) throw qvArgumentInvalidException("Too few parameters for the kept separations", QV_HERE);
    // The list is checked as a whole before the first min dot changes, so a bad value leaves the
    // model as it was.
    for (double v : *list) {
        if (!std::isfinite(v) || !(v < 1.0)) throw qvArgumentInvalidException("Min dot must lie below 1", QV_HERE);
    }
    size_t next = 0;
    for (uint32_t s = 1; s <= NumSeps; ++s) {
        if (KeepDim[s - 1]) MinDot[s] = (*list)[next++];
    }
    // The discontinuity positions are the min dots, so they must follow the change; in linear
    // space they stay cleared.
    if (UseLinearChannelSpace) {
        SetUseLinearChannelSpace(true);
    } else {
        DeriveDiscontinuities();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Dictionary

void qvAscfModel::Save(qvDictionary& dictionary) const {
    const uint32_t rows = NumSeps + 1;
    // A model without a spectral model or curves could not be restored by Load, so it is refused
    // here. The grids are demanded only for separation counts that have them.
    if (SpectralReflectanceModel.IsEmpty() || MDHermiteInterpolatorSpectralChannel.size() < NumSeps ||
        m_InverseLuts.curves.size() != rows || m_CoarseChannelCurves.curves.size() != rows ||
        m_CoarseChannelCurvesInverse.curves.size() != rows || CurveValsIn.size() != rows ||
        (NumSeps <= kMaxGridSeparations && NumSeps >= 1 &&
         (MDHermiteInterpolator.IsEmpty() || MD3ptHermiteInterpolator.IsEmpty()))) {
        throw qvArgumentInvalidException("ASCF model is not complete enough to be saved", QV_HERE);
    }
    qvDictionary base, hermite, hermite3, srm;
    qvForwardModel::Save(base);
    if (m_XDiscontinuities.GetNumChannels() != 0) {
        // The positions are the min dots, which the file holds to six
        // decimals: saved as they will be restored.
        qvDeviceCoord positions(m_XDiscontinuities);
        for (uint32_t c = 0; c < positions.GetNumChannels(); ++c) positions[c] = AscfSixDecimals(positions[c]);
        qvDictionary saved;
        positions.Save(saved);
        AscfCheck(base.AddDictionary("XDiscontinuities", saved));
    }
    if (!MDHermiteInterpolator.IsEmpty()) MDHermiteInterpolator->Save(hermite);
    if (!MD3ptHermiteInterpolator.IsEmpty()) MD3ptHermiteInterpolator->Save(hermite3);
    SpectralReflectanceModel->Save(srm);
    std::vector<double> corr, center;
    for (uint32_t s = 0; s < rows; ++s) {
        // Order: row, then combination, then band. Load finds the entry again at s * perms + p,
        // times 3 for the bands.
        for (uint32_t p = 0; p < NumPermutations; ++p) {
            for (int b = 0; b < 3; ++b) corr.push_back(DotGainRGBCorr[s][p][b]);
            center.push_back(DotGainRGBCorrCenter[s][p]);
        }
    }
    std::vector<uint32_t> keep;
    for (bool k : KeepDim) keep.push_back(k ? 1u : 0u);
    qvDictionary original;
    if (!OriginalAscf.IsEmpty()) {
        // At most one level of originals: the original is saved without its own.
        const qvAscfModel* source = OriginalAscf.Get();
        std::unique_ptr<qvAscfModel> stripped;
        // The stripped copy is made from a copy because the stored original itself must not change
        // in a const method.
        if (!source->OriginalAscf.IsEmpty()) {
            stripped.reset(new qvAscfModel(*source));
            stripped->OriginalAscf = qvCountedPointer<qvAscfModel>();
            source = stripped.get();
        }
        source->Save(original);
    }

    // Emptied only now, after the nested objects have been saved on the side, so an exception from
    // one of them leaves the caller's dictionary intact.
    dictionary.RemoveAllItems();
    AscfCheck(dictionary.AddUInt32("id", kClassCode));
    AscfCheck(dictionary.AddUInt32("version", version));
    AscfCheck(dictionary.AddDictionary("base", base));
    if (!MDHermiteInterpolator.IsEmpty()) AscfCheck(dictionary.AddDictionary("MDHermiteInterpolator", hermite));
    if (!MD3ptHermiteInterpolator.IsEmpty()) {
        AscfCheck(dictionary.AddDictionary("MD3ptHermiteInterpolator", hermite3));
    }
    AscfCheck(dictionary.AddDictionary("SpectralReflectanceModel", srm));
    AscfCheck(dictionary.AddUInt32("NumSeps", NumSeps));
    AscfCheck(dictionary.AddUInt32("NumPermutations", NumPermutations));
    AscfCheck(dictionary.AddUInt32("NumKnots", NumKnots));
    AscfCheck(dictionary.AddUInt32("NumKnots2", NumKnots2));
    AscfCheck(dictionary.AddUInt32("NumCoarseKnots", NumCoarseKnots));
    AscfCheck(dictionary.AddUInt32("NumAdjustKnots", NumAdjustKnots));
    AscfCheck(dictionary.AddDouble("BaseN2Factor", BaseN2Factor, false));
    AscfCheck(dictionary.AddDoubleList("DotGain", DotGain, false));
    AscfCheck(dictionary.AddDoubleList("MinDot", MinDot, false));
    AscfCheck(dictionary.AddDoubleList("MinDotBump", MinDotBump, false));
    AscfCheck(dictionary.AddDoubleList("ScreenAngles", ScreenAngles, false));
    AscfCheck(dictionary.AddString("PaperBaseName", PaperBaseName));
    AscfCheck(dictionary.AddDouble("Misregistration", Misregistration, false));
    AscfCheck(dictionary.AddDoubleList("DotGainRGBCorrCenter", center, false));
    AscfCheck(dictionary.AddDoubleList("DotGainRGBCorr", corr, false));
    AscfCheck(dictionary.AddDoubleList("RGBchromaticities", GetRGBChromaticities(), false));
    AscfCheck(dictionary.AddDoubleList("CurveValsIn", AscfFlatten(CurveValsIn, NumKnots), false));
    AscfCheck(dictionary.AddDoubleList("CurveValsOut", AscfFlatten(CurveValsOut, NumKnots), false));
    AscfCheck(dictionary.AddDoubleList("CurveValsIn2", AscfFlatten(CurveValsIn2, NumKnots2), false));
    AscfCheck(dictionary.AddDoubleList("CurveValsOut2", AscfFlatten(CurveValsOut2, NumKnots2), false));
    AscfCheck(dictionary.AddDoubleList("CoarseCurveValsIn", AscfFlatten(CoarseCurveValsIn, NumCoarseKnots), false));
    AscfCheck(dictionary.AddDoubleList("CoarseCurveValsOut", AscfFlatten(CoarseCurveValsOut, NumCoarseKnots), false));
    AscfCheck(dictionary.AddDoubleList("AdjustCurveValsIn", AscfFlatten(AdjustCurveValsIn, NumAdjustKnots), false));
    AscfCheck(dictionary.AddDoubleList("AdjustCurveValsOut", AscfFlatten(AdjustCurveValsOut, NumAdjustKnots), false));
    AscfCheck(dictionary.AddUInt32("DisableEmpiricalCorrections", 1000));
    AscfCheck(dictionary.AddUInt32("EnableMDHermiteInterpolator", EnableMDHermiteInterpolator ? 1u : 0u));
    AscfCheck(dictionary.AddUInt32("MDDotGainInterp", MDDotGainInterp));
    AscfCheck(dictionary.AddUInt32("MDDotGainInterpMode", MDDotGainInterpMode));
    AscfCheck(dictionary.AddUInt32("UseLinearChannelSpace", UseLinearChannelSpace ? 1u : 0u));
    AscfCheck(dictionary.AddUInt32List("KeepDim", keep));
    // Tint keys run from 0 to NumSeps - 1, while the curve keys below include the paper row and
    // run to NumSeps.
    for (uint32_t i = 0; i < NumSeps; ++i) {
        qvDictionary d;
        MDHermiteInterpolatorSpectralChannel[i]->Save(d);
        AscfCheck(dictionary.AddDictionary(AscfKey("MDHermiteInterpolatorSpectralChannel", i), d));
    }
    const std::pair<const char*, const CurveFamily*> curves[] = {{"InverseLut", &m_InverseLuts},
                                                                 {"CoarseChannelCurves", &m_CoarseChannelCurves},
                                                                 {"CoarseChannelCurvesInverse", &m_CoarseChannelCurvesInverse}};
    for (const auto& [stem, family] : curves) {
        for (uint32_t i = 0; i < rows; ++i) {
            qvDictionary d;
            family->curves[i].Save(d);
            AscfCheck(dictionary.AddDictionary(AscfKey(stem, i), d));
        }
    }
    if (!OriginalAscf.IsEmpty()) AscfCheck(dictionary.AddDictionary("OriginalAscf", original));
}

void qvAscfModel::Load(const qvDictionary& dictionary) {
    uint32_t id = 0;
    if (dictionary.GetUInt32("id", id) != 0 || id != kClassCode) {
        throw qvFileFormatException("Dictionary does not hold a qvAscfModel", QV_HERE);
    }
    const qvDictionary* base = nullptr;
    const qvDictionary* srmDict = nullptr;
    uint32_t numSeps = 0, numPermutations = 0, numKnots = 0, numKnots2 = 0, numCoarse = 0;
    double n2 = 0.0;
    if (dictionary.GetDictionary("base", base) != 0 || base == nullptr ||
        dictionary.GetUInt32("NumSeps", numSeps) != 0 || dictionary.GetUInt32("NumPermutations", numPermutations) != 0 ||
        dictionary.GetUInt32("NumKnots", numKnots) != 0 || dictionary.GetUInt32("NumKnots2", numKnots2) != 0 ||
        dictionary.GetDouble("BaseN2Factor", n2) != 0 || dictionary.GetUInt32("NumCoarseKnots", numCoarse) != 0) {
        AscfMalformed();
    }
    // The separation count is bounded before it is used to shift. The permutation count must be
    // the matching power of two, 16 for 4 separations, because the correction lists are sized by
    // it.
    if (numSeps < 1 || numSeps > kMaxSeparations || numPermutations != (1u << numSeps) || !std::isfinite(n2) ||
        !(n2 >= 0.2 && n2 <= 100.0)) {
        AscfMalformed();
    }
    if (dictionary.GetDictionary("SpectralReflectanceModel", srmDict) != 0 || srmDict == nullptr) {
        throw qvFileFormatException("Can't read spectral solid model", QV_HERE);
    }
    const uint32_t rows = numSeps + 1;
    const size_t perms = numPermutations;
    // Every list and nested object is checked before anything is built.
    const std::vector<double>& dotGain = AscfList(dictionary, "DotGain", rows);
    const std::vector<double>& minDot = AscfList(dictionary, "MinDot", rows);
    const std::vector<double>& minDotBump = AscfList(dictionary, "MinDotBump", rows);
    const std::vector<double>* screenAngles = AscfOptionalList(dictionary, "ScreenAngles", rows);
    std::string paperName;
    double misregistration = 0.0;
    if (dictionary.GetString("PaperBaseName", paperName) != 0 ||
        dictionary.GetDouble("Misregistration", misregistration) != 0 || !std::isfinite(misregistration)) {
        AscfMalformed();
    }
    const std::vector<double>& center = AscfList(dictionary, "DotGainRGBCorrCenter", rows * perms);
    const std::vector<double>& corr = AscfList(dictionary, "DotGainRGBCorr", rows * perms * 3);
    const std::vector<double>& chroma = AscfList(dictionary, "RGBchromaticities", 6);
    // The row widths are fixed at 8, 3 and 21, the lengths of the default knot tables.
    const std::vector<double>& in1 = AscfList(dictionary, "CurveValsIn", size_t{rows} * 8);
    const std::vector<double>& out1 = AscfList(dictionary, "CurveValsOut", size_t{rows} * 8);
    const std::vector<double>* in2 = AscfOptionalList(dictionary, "CurveValsIn2", size_t{rows} * 8);
    const std::vector<double>* out2 = AscfOptionalList(dictionary, "CurveValsOut2", size_t{rows} * 8);
    const std::vector<double>& inC = AscfList(dictionary, "CoarseCurveValsIn", size_t{rows} * 3);
    const std::vector<double>& outC = AscfList(dictionary, "CoarseCurveValsOut", size_t{rows} * 3);
    const std::vector<double>* inA = AscfOptionalList(dictionary, "AdjustCurveValsIn", size_t{rows} * 21);
    const std::vector<double>* outA = AscfOptionalList(dictionary, "AdjustCurveValsOut", size_t{rows} * 21);
    for (uint32_t s = 0; s < rows; ++s) {
        // As in SetMinDot, 1 - m must not become 0.
        if (!(minDot[s] < 1.0)) AscfMalformed();
    }
    uint32_t enableMD = 0, interp = 0, interpMode = 0, useLinear = 0;
    const bool hasEnable = dictionary.GetUInt32("EnableMDHermiteInterpolator", enableMD) == 0;
    if (hasEnable && enableMD > 1) {
        throw qvArgumentInvalidException("Error reading _Dict_EnableMDHermiteInterpolator_", QV_HERE);
    }
    if (dictionary.GetUInt32("MDDotGainInterp", interp) != 0 ||
        dictionary.GetUInt32("MDDotGainInterpMode", interpMode) != 0) {
        throw qvArgumentInvalidException("Error reading _Dict_EnableMDHermiteInterpolator_", QV_HERE);
    }
    const bool hasLinear = dictionary.GetUInt32("UseLinearChannelSpace", useLinear) == 0;
    if (hasLinear && useLinear > 1) {
        throw qvArgumentInvalidException("Error reading _Dict_UseLinearChannelSpace_", QV_HERE);
    }
    const std::vector<uint32_t>* keepList = nullptr;
    if (dictionary.GetUInt32List("KeepDim", keepList) == 0 && keepList != nullptr && keepList->size() != numSeps) {
        AscfMalformed();
    }
    const qvDictionary* hermite = nullptr;
    const qvDictionary* hermite3 = nullptr;
    dictionary.GetDictionary("MDHermiteInterpolator", hermite);
    dictionary.GetDictionary("MD3ptHermiteInterpolator", hermite3);
    // Models beyond the grid limit are saved without grids, so a grid or a switched-on correction
    // contradicts the separation count.
    if (numSeps > kMaxGridSeparations) {
        if (hermite != nullptr || hermite3 != nullptr || enableMD != 0) AscfMalformed();
    } else {
        // Each node holds one value per separation: four separations need 4 * 625 = 2500 values
        // for the five-node grid and 4 * 81 = 324 for the three-node one.
        size_t five = numSeps, three = numSeps;
        for (uint32_t c = 0; c < numSeps; ++c) {
            five *= 5;
            three *= 3;
        }
        if (hermite != nullptr) AscfCheckKnotValues(*hermite, five, numSeps);
        if (hermite3 != nullptr) AscfCheckKnotValues(*hermite3, three, numSeps);
    }
    std::vector<const qvDictionary*> tints(numSeps, nullptr);
    for (uint32_t i = 0; i < numSeps; ++i) {
        if (dictionary.GetDictionary(AscfKey("MDHermiteInterpolatorSpectralChannel", i), tints[i]) != 0 ||
            tints[i] == nullptr) {
            AscfMalformed();
        }
        AscfCheckKnotValues(*tints[i], 0, qvStdSpectrum::kNumSamples);
    }
    const char* stems[] = {"InverseLut", "CoarseChannelCurves", "CoarseChannelCurvesInverse"};
    std::vector<qv1DHermiteInterpolator> restored[3];
    for (int f = 0; f < 3; ++f) {
        for (uint32_t i = 0; i < rows; ++i) {
            const qvDictionary* d = nullptr;
            if (dictionary.GetDictionary(AscfKey(stems[f], i), d) != 0 || d == nullptr) AscfMalformed();
            // The curves are built as local objects first, so a bad one is found while the model
            // is still unchanged.
            restored[f].emplace_back(*d);
            if (restored[f].back().GetNumKnots() < 2) AscfMalformed();
        }
    }
    qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(*srmDict));
    if (srm->GetNumChannels() != numSeps) AscfMalformed();
    qvCountedPointer<qvAscfModel> original;
    const qvDictionary* originalDict = nullptr;
    if (dictionary.GetDictionary("OriginalAscf", originalDict) == 0 && originalDict != nullptr) {
        // The original goes through this same method by way of its constructor. Save writes it
        // without an original of its own, so the nesting ends there.
        original = qvCountedPointer<qvAscfModel>(new qvAscfModel(*originalDict));
    }

    // From here on members change. What was refused above leaves an existing model as it was.
    qvForwardModel::Load(*base);
    if (m_DeviceSpace.GetNumChannels() != numSeps) AscfMalformed();
    // Must be in place before SetSpectralReflectanceModel, which raises the overprint colours to
    // the inverse of this factor.
    BaseN2Factor = n2;
    // The set-up drops the chart text that the base fields just restored.
    const qvCountedPointer<std::string> chartData = m_ChartData;
    SetDefaults(numSeps, m_DeviceSpace);
    m_ChartData = chartData;
    OriginalAscf = original;
    // InitializeKVP appends one tint interpolator per ink, so the list is emptied first to keep
    // entry i with ink i + 1.
    MDHermiteInterpolatorSpectralChannel.clear();
    // The primaries come before the spectral model, as the overprint colours are converted with
    // them.
    RGBchromaticities.SetPrimaries(chroma);
    SetSpectralReflectanceModel(srm);
    // Restored after SetSpectralReflectanceModel because its set-up overwrites row 0 of these
    // lists and clears the gain corrections.
    DotGain = dotGain;
    MinDot = minDot;
    MinDotBump = minDotBump;
    if (screenAngles != nullptr) {
        ScreenAngles = *screenAngles;
    } else {
        ScreenAngles.assign(rows, -1.0);
    }
    PaperBaseName = paperName;
    SetMisregistration(misregistration);
    DeriveDiscontinuities();
    for (uint32_t s = 0; s < rows; ++s) {
        for (uint32_t p = 0; p < perms; ++p) {
            const size_t at = size_t{s} * perms + p;
            DotGainRGBCorrCenter[s][p] = center[at];
            DotGainRGBCorr[s][p] = {corr[3 * at], corr[3 * at + 1], corr[3 * at + 2]};
        }
    }
    m_LabConvert = qvCIELabConvert();
    m_LinearSpaceInitialized = false;
    CurveValsIn = AscfRows(in1, rows, 8);
    CurveValsOut = AscfRows(out1, rows, 8);
    // Inputs and outputs belong together, so if one of the two lists is missing, both are replaced
    // by the identity.
    if (in2 != nullptr && out2 != nullptr) {
        CurveValsIn2 = AscfRows(*in2, rows, 8);
        CurveValsOut2 = AscfRows(*out2, rows, 8);
    } else {
        CurveValsIn2.assign(rows, kAscfChannelKnots2);
        CurveValsOut2.assign(rows, kAscfChannelKnots2);
    }
    CoarseCurveValsIn = AscfRows(inC, rows, 3);
    CoarseCurveValsOut = AscfRows(outC, rows, 3);
    if (inA != nullptr && outA != nullptr) {
        AdjustCurveValsIn = AscfRows(*inA, rows, 21);
        AdjustCurveValsOut = AscfRows(*outA, rows, 21);
    } else {
        AdjustCurveValsIn.assign(rows, AscfAdjustKnots());
        AdjustCurveValsOut.assign(rows, AscfAdjustKnots());
    }
    try {
        for (uint32_t s = 0; s < rows; ++s) {
            setKnots(m_ChannelCurves, CurveValsIn[s], CurveValsOut[s], s);
            setKnots(m_ChannelCurves2, CurveValsIn2[s], CurveValsOut2[s], s);
            setKnots(m_CoarseCurves, CoarseCurveValsIn[s], CoarseCurveValsOut[s], s);
            setKnots(m_AdjustCurves, AdjustCurveValsIn[s], AdjustCurveValsOut[s], s);
        }
    } catch (const qvException&) {
        AscfMalformed();
    }
    if (hermite != nullptr && !MDHermiteInterpolator.IsEmpty()) MDHermiteInterpolator->Load(*hermite);
    if (hermite3 != nullptr && !MD3ptHermiteInterpolator.IsEmpty()) MD3ptHermiteInterpolator->Load(*hermite3);
    for (uint32_t i = 0; i < numSeps; ++i) {
        MDHermiteInterpolatorSpectralChannel[i]->Load(*tints[i]);
        const qvGridIndices& g = MDHermiteInterpolatorSpectralChannel[i]->GetGrid();
        // A tint takes one input and returns a full spectrum; GetSeparationTintSpectrum reads that
        // many samples without asking.
        if (g.GetNumChannels() != 1 ||
            MDHermiteInterpolatorSpectralChannel[i]->GetNumOutChannels() != qvStdSpectrum::kNumSamples) {
            AscfMalformed();
        }
    }
    for (const qvCountedPointer<qvMDHermiteInterpolator>& md : {MDHermiteInterpolator, MD3ptHermiteInterpolator}) {
        if (md.IsEmpty()) continue;
        if (md->GetGrid().GetNumChannels() != numSeps || md->GetNumOutChannels() != numSeps) AscfMalformed();
    }
    m_InverseLuts.curves = restored[0];
    m_CoarseChannelCurves.curves = restored[1];
    m_CoarseChannelCurvesInverse.curves = restored[2];
    for (uint32_t s = 1; s < rows; ++s) {
        // Only samples the restored curves into the tables. Row 0 is left out because the inks
        // start at row 1.
        setKnots(m_InverseLuts, {}, {}, s);
        setKnots(m_CoarseChannelCurves, {}, {}, s);
        setKnots(m_CoarseChannelCurvesInverse, {}, {}, s);
    }
    EnableMDHermiteInterpolator = enableMD == 1;
    MDDotGainInterp = interp;
    MDDotGainInterpMode = interpMode;
    // Passing false keeps the coarse curves just restored from the dictionary; true would compute
    // them anew and overwrite them.
    if (!InitializeLinearDeviceCoordSpace(false)) {
        throw qvArgumentInvalidException("Could not initialize KVP - Please Report Design Bug to Tarvo", QV_HERE);
    }
    m_LinearSpaceInitialized = true;
    if (hasLinear) {
        // Comes after InitializeLinearDeviceCoordSpace, which clears this flag, and also clears
        // the discontinuities again when linear space is on.
        SetUseLinearChannelSpace(useLinear == 1);
    } else {
        UseLinearChannelSpace = false;
    }
    if (keepList != nullptr) {
        for (size_t i = 0; i < keepList->size(); ++i) KeepDim[i] = (*keepList)[i] == 1;
    }
}
