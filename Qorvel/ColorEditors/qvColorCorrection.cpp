/*
 * Changes a table's grid so that one colour gets a new answer, with a weight that falls off around
 * it. Edit drives the work: it sets the ranges and colours, measures the grid cell around the from
 * colour, derives the output delta and the weights, solves that cell's corners, walks the grid and
 * writes the solved corners over it. The order matters, since later steps read members that
 * earlier ones filled. Nodes of device-input tables get a weighted delta added to their value,
 * while nodes of BToA tables have their colour moved and separated again.
 */
#include "ColorEditors/qvColorCorrection.h"

#include <algorithm>
#include <cmath>

#include "ColorEditors/qvEditFindManifoldVector.h"
#include "ICC/qvICCLutTags.h"
#include "Utilities/qvFormatString.h"
#include "Utilities/qvLogger.h"

namespace {
constexpr uint32_t kCorrectionLab = qvICCSignature("Lab ");
constexpr uint32_t kCorrectionXYZ = qvICCSignature("XYZ ");

bool IsLut8(const qvICCLookupTableTagPtr& tag) {
    return !tag.IsEmpty() && tag->GetTypeSignature() == qvICCLut8Tag::kTypeSignature;
}

bool IsLut16(const qvICCLookupTableTagPtr& tag) {
    return !tag.IsEmpty() && tag->GetTypeSignature() == qvICCLut16Tag::kTypeSignature;
}

void RequireCount(size_t count, size_t expected) {
    if (count != expected) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
}

// The hue is in radians, as the cosine and sine in NormalizeWeights expect. The order of the atan2
// arguments is b*, then a*.
qvLCh CorrectionLCh(const double lab[3]) {
    qvLCh c(lab[0], std::hypot(lab[1], lab[2]), std::atan2(lab[2], lab[1]));
    c.NormalizeHue();
    return c;
}

// The corner k of a cell of n channels: channel c at its upper node when
// bit (n - 1 - c) is set, the last channel fastest.
void CornerIndices(uint32_t k, uint32_t n, std::vector<uint32_t>& indices) {
    // With n = 4, k = 5 is binary 0101 and gives the indices {0, 1, 0, 1}.
    indices.resize(n);
    for (uint32_t c = 0; c < n; ++c) indices[c] = (k >> (n - 1 - c)) & 1u;
}
}  // namespace

qvColorCorrection::qvColorCorrection(const qvICCProfilePtr& profile, const ProfileTable& table,
                                     const uint32_t& intent, const ProfileTableSide& side)
    : qvEditFunctions(profile, table, intent, side) {
    m_PCS = GetProfilePCS(profile);
    ComputeGridSteps();
    m_LutHandler = CreateLutHandler(m_LutTag, m_ProfileTable);
    // Later steps call the handler without testing it, so an empty one has to stop the
    // construction here.
    if (m_LutHandler.IsEmpty()) throw qvNotSupportedException("Unsupported Matrix Profile", QV_HERE);
    m_NodeOffsets = GetInputOffsets();
    try {
        ReadMediaWhitePoint(profile);
    } catch (const qvException&) {
        // A profile without a readable media white is edited media-relative.
    }
}

qvColorCorrection::~qvColorCorrection() {}

// Fills the range rows and the range flags from the dictionary, whose getters return 0 on success.
// Optional keys that cannot be read keep their defaults, but LchMax, LchMin and IsLimited have to
// be there with three entries each. A problem with one of these lists is logged at once and thrown
// only at the end, so a single call reports all three.
void qvColorCorrection::ReadOptions(const qvCountedPointer<qvDictionary>& options, qvEditRangeRecord& ranges,
                                    int32_t& rangeMode, double& editRadius) {
    const qvDictionary& d = *options;
    int32_t value = 0;
    if (d.GetSInt32("RangeMode", value) == 0) rangeMode = value;
    m_LimitDeviceSpaceRange = 1;
    if (d.GetSInt32("LimitDeviceSpaceRange", value) != 0)
        qvLogger::Log(3, "[qvKey_LimitDeviceSpaceRange] --> Not in dictionary, or error, so will default to ON");
    else if (value == 1)
        m_LimitDeviceSpaceRange = 0;
    editRadius = 0.0;
    double radius = 0.0;
    if (d.GetDouble("EditRadius", radius) == 0) editRadius = radius;
    // Range mode 0 works with a radius around the colour, so a missing, zero or negative one
    // becomes 7. Other modes may keep 0, because EditWithOptions passes the radius on only in mode
    // 0.
    if (rangeMode == 0 && editRadius <= 0.0) editRadius = 7.0;
    if (d.GetSInt32("abPlaneConstant", value) == 0 && value == 1) {
        // Each constant flag goes to two places, the weights and m_RangeAdjust. The cell ranges
        // start as copies of the latter, so setting just one would let the weights and the range
        // tests disagree.
        m_RangeWeights.SetAbPlaneConstant();
        m_RangeAdjust.abPlaneConstant = true;
    }
    const std::vector<double>* lchMax = nullptr;
    const std::vector<double>* lchMin = nullptr;
    const std::vector<int32_t>* isLimited = nullptr;
    if (d.GetDoubleList("LchMax", lchMax) != 0 || lchMax == nullptr) {
        qvLogger::Log(1, "[qvKey_LchMax] --> {We must have a max L* value, in all cases}");
        lchMax = nullptr;
    } else if (lchMax->size() != 3) {
        qvLogger::Log(1, "[qvKey_LchMax] --> {qvKey_LchMax array must have 3 doubles}");
        lchMax = nullptr;
    }
    if (d.GetDoubleList("LchMin", lchMin) != 0 || lchMin == nullptr) {
        qvLogger::Log(1, "[qvKey_LchMin] --> {We must have a min L* value, in all cases}");
        lchMin = nullptr;
    } else if (lchMin->size() != 3) {
        qvLogger::Log(1, "[qvKey_LchMin] --> {qvKey_LchMin array must have 3 doubles}");
        lchMin = nullptr;
    }
    if (d.GetSInt32List("IsLimited", isLimited) != 0 || isLimited == nullptr) {
        qvLogger::Log(1, "[qvKey_IsLimited] --> {We must have a isLimited for L* value, in all cases}");
        isLimited = nullptr;
    } else if (isLimited->size() != 3) {
        qvLogger::Log(1, "[qvKey_IsLimited] --> {qvKey_IsLimited array must have 3 ints}");
        isLimited = nullptr;
    }
    if (d.GetSInt32("L_UpperRangeConstant", value) == 0 && value == 1) {
        m_RangeWeights.SetLightnessUpperConstant();
        m_RangeAdjust.lightnessUpperConstant = true;
    }
    if (d.GetSInt32("L_LowerRangeConstant", value) == 0 && value == 1) {
        m_RangeWeights.SetLightnessLowerConstant();
        m_RangeAdjust.lightnessLowerConstant = true;
    }
    if (d.GetSInt32("C_UpperRangeConstant", value) == 0 && value == 1) {
        m_RangeWeights.SetChromaUpperConstant();
        m_RangeAdjust.chromaUpperConstant = true;
    }
    if (d.GetSInt32("C_LowerRangeConstant", value) == 0 && value == 1) {
        m_RangeWeights.SetChromaLowerConstant();
        m_RangeAdjust.chromaLowerConstant = true;
    }
    // Without all three lists there is no range to edit within.
    if (lchMax == nullptr || lchMin == nullptr || isLimited == nullptr)
        throw qvArgumentInvalidException("Range Data size does not match Number of channels in PCS Space",
                                         QV_HERE);
    ranges.rowCount = 3;
    ranges.rows.resize(3);
    for (uint32_t i = 0; i < 3; ++i) {
        // In mode 0 only lightness can be limited: an IsLimited of {1, 1, 1} gives limited, free,
        // free. Other modes take the three entries as they are. The bounds are copied in either
        // case.
        ranges.rows[i].limited = (rangeMode != 0 || i == 0) && (*isLimited)[i] != 0;
        ranges.rows[i].lower = (*lchMin)[i];
        ranges.rows[i].upper = (*lchMax)[i];
    }
}

// Runs Edit with settings from one dictionary and reports in another what the edit used and found.
// The results are added after Edit returns, so an exception leaves that dictionary without them.
void qvColorCorrection::EditWithOptions(const qvICCProfilePtr& profile, const qvICCProfilePtr& referenceProfile,
                                        const std::vector<double>& from, const std::vector<double>& to,
                                        const qvCountedPointer<qvDictionary>& options,
                                        const qvCountedPointer<qvDictionary>& results) {
    qvEditRangeRecord record;
    record.rowCount = 3;
    record.rows.resize(3);
    // Without a separate reference, the edited profile itself supplies the colours by which a
    // device table's range is judged.
    record.referenceProfile = referenceProfile.IsEmpty() ? profile : referenceProfile;
    m_LimitDeviceSpaceRange = 1;
    int32_t rangeMode = 1;
    double editRadius = 0.0;
    ReadOptions(options, record, rangeMode, editRadius);
    if (rangeMode == 0) SetRangeMode(0u, editRadius);
    Edit(profile, from, to, record);

    qvDictionary& r = *results;
    if (rangeMode == 0) r.AddDouble("EditRadius", m_CellRange.GetRadius(), false);
    const qvLCh& high = m_CellRange.GetHigh();
    const qvLCh& low = m_CellRange.GetLow();
    r.AddDoubleList("LchMax", {high.lightness, high.chroma, high.hue}, false);
    r.AddDoubleList("LchMin", {low.lightness, low.chroma, low.hue}, false);
    // The flag is inverted here: 1 reports a failure. It is left out for 8-bit tables, which
    // CheckWhitePoint excuses from the corner test.
    if (!ExaminedTagIsLut8()) r.AddSInt32("WhitePointFail", 1 - int32_t(m_WhitePointOK));
    r.AddSInt32("WPCloseToEdit", m_WPCloseToEdit);
    std::vector<double> suggest = m_SuggestEditLocation, maxChange = m_MaxChangeLocation;
    if (m_ProfileTable == PCSToDeviceTable) {
        // For a BToA table the two locations are PCS colours relative to the media white, so they
        // are encoded, made absolute and decoded again. Copies are converted, which leaves the
        // members relative. For device tables the locations are device values and go out
        // unchanged.
        for (std::vector<double>* list : {&suggest, &maxChange}) {
            // Edit skips SetupEditRanges for an all-zero from colour, so the suggested location
            // can still be empty.
            if (list->size() < 3) continue;
            std::vector<double> e(3), a(3);
            EncodePCS(*list, m_LutTag, m_PCS, e);
            ToAbsoluteEncoding(e, a);
            DecodePCS(a, m_LutTag, m_PCS, *list);
        }
    }
    r.AddDoubleList("SuggestEditLocation", suggest, false);
    r.AddDoubleList("MaxChangeLocation", maxChange, false);
    if (m_LimitDeviceSpaceRange) r.AddDouble("A2BCoordRangeRadiusLimit", m_RangeWeights.GetDeviceRadius(), false);
}

// The white is checked in the table's own tag for BToA and in the reference tag for device inputs,
// so the 8-bit test has to look at the same one.
bool qvColorCorrection::ExaminedTagIsLut8() const {
    return m_ProfileTable == PCSToDeviceTable ? IsLut8(m_LutTag) : IsLut8(m_ReferenceLutTag);
}

// Both colours arrive in the table's encoding, from on the input side; SetEditColors decides what
// to means. The profile receives the tag in the last statement, after the whole grid has been
// worked out.
void qvColorCorrection::Edit(const qvICCProfilePtr& profile, const std::vector<double>& from,
                             const std::vector<double>& to, const qvEditRangeRecord& ranges) {
    if (m_ProfileTable == DeviceToPCSTable || m_ProfileTable == DeviceToDeviceTable) {
        m_ReferenceProfile = ranges.referenceProfile;
        m_ReferencePCS = GetProfilePCS(m_ReferenceProfile);
    }
    SetEditRanges(ranges, from);
    SetEditColors(from, to);
    m_WhitePointOK = CheckWhitePoint() ? 1 : 0;
    const bool zeros = std::all_of(from.begin(), from.end(), [](double v) { return v == 0.0; });
    // For an all-zero from colour no cell is measured. Both cell ranges are then simply the range
    // set above, and the limits and centre keep their earlier values.
    if (zeros) {
        m_CellRange = m_RangeAdjust;
        m_HalfCellRange = m_RangeAdjust;
    } else {
        SetupEditRanges();
        m_LowerLimits = m_RangeAdjust.GetLow();
        m_UpperLimits = m_RangeAdjust.GetHigh();
        m_CenterPoint = m_CenterLCh;
        m_LowerLimits.NormalizeHue();
        m_UpperLimits.NormalizeHue();
        m_CenterPoint.NormalizeHue();
    }
    ComputeOutputDelta();
    // The weights take m_RangeAdjust only now, after SetupEditRanges has stretched it over the
    // cell around the from colour. Set earlier, they would fall off by the narrower range the
    // caller gave.
    SetWeightRanges(m_RangeAdjust.GetLow(), m_RangeAdjust.GetHigh(), m_CenterLCh, m_LimitedChannels, 1.0,
                    m_FlatChromaBelowCenter);
    m_RangeWeights.SetEditRadius(m_RangeAdjust.GetRadius(), 1.0);
    std::vector<double> centre;
    if (m_ProfileTable == PCSToDeviceTable) {
        // Only the box's centre is wanted here. The measuring resets and stretches the range it is
        // given, so it gets a copy and m_RangeAdjust keeps its value.
        qvRangeAdjust copy = m_RangeAdjust;
        bool neutral = false;
        const qvDeviceEditHypercube box = MeasureEditRegion(0.0, true, copy, m_LutTag, m_PCS, neutral);
        std::vector<double> cell;
        box.GetCellCenter(cell);
        std::vector<double> pcs(cell.size());
        m_LutHandler->InvertInputStageBtoA(pcs, cell);
        centre.assign(pcs.size(), 0.0);
        DecodePCS(pcs, m_LutTag, m_PCS, centre);
        m_RangeWeights.SetNeighbourhood(centre, 2.4, m_GridSteps);
    } else {
        std::vector<double> g(m_FromColor.size());
        m_LutHandler->ApplyInputCurves(m_FromColor, g);
        centre.resize(g.size());
        for (size_t c = 0; c < g.size(); ++c) {
            const double s = m_GridSteps[c];
            // This is the centre of the cell that holds the from colour. With a step of 0.0625, a
            // position of 0.4 lies in cell 6, which starts at 0.375, and gives 0.40625. A position
            // of 1.0 would give 1.03125 and is clamped to 1.0.
            centre[c] = std::clamp(std::floor(g[c] / s) * s + 0.5 * s, 0.0, 1.0);
        }
        m_RangeWeights.SetNeighbourhood(centre, 1.5, m_GridSteps);
        m_RangeWeights.SetNeighbourhoodInDeviceSpace(true);
    }
    NormalizeWeights();
    // The cell is solved before the walk, because EditGrid ends by copying the solved corners into
    // the values.
    SolveLocalCell();
    // The walk works on a copy of the grid values. The table takes them back only when the walk is
    // complete, so an exception on the way leaves the stored grid as it was.
    qvICCLookupTablePtr table = m_LutTag->GetCLUT();
    std::vector<double> values;
    table->GetValues(values);
    EditGrid(values, true);
    table->SetValues(values);
    profile->SetTag(m_LutTagSignature, m_Tag);
}

void qvColorCorrection::OutputInversion(const std::vector<double>& from, const std::vector<double>& to) {
    m_ToOutput.assign(to.size(), 0.0);
    if (m_ProfileTable == PCSToDeviceTable)
        m_LutHandler->InvertOutputCurves(to, m_ToOutput);
    else
        m_LutHandler->InvertOutputStageAtoB(to, m_ToOutput);
    std::vector<double> full(m_OutputChannels), grid(m_OutputChannels);
    m_LutHandler->EvaluateBtoA(from, full);
    m_LutHandler->EvaluateGridBtoA(from, grid);
    // Where a BToA table already gives exactly the wanted value, the grid's present value replaces
    // the inverted one. The channel's delta is then exactly zero, and rounding in the curve
    // inversion cannot move it.
    for (size_t c = 0; c < to.size() && c < full.size(); ++c)
        if (to[c] - full[c] == 0.0) m_ToOutput[c] = grid[c];
}

// Brings both colours to the grid: m_FromGrid is the position in it, and m_FromOutput and
// m_ToOutput are values before the output curves, because only the grid is edited. On the input
// side, to is another input colour whose answer is taken over. On the output side, and for an AToB
// table, it is the wanted answer itself.
void qvColorCorrection::SetEditColors(const std::vector<double>& from, const std::vector<double>& to) {
    m_FromColor = from;
    m_ToColor = to;
    const size_t nIn = m_InputChannels, nOut = m_OutputChannels;
    if (m_ProfileTable == DeviceToDeviceTable) {
        RequireCount(from.size(), nIn);
        m_FromGrid.assign(nIn, 0.0);
        m_LutHandler->ApplyInputCurves(from, m_FromGrid);
        m_FromOutput.assign(nOut, 0.0);
        m_LutHandler->EvaluateGridAtoB(from, m_FromOutput);
        if (m_TableSide == InputSide) {
            RequireCount(to.size(), nIn);
            m_ToOutput.assign(nOut, 0.0);
            m_LutHandler->EvaluateGridAtoB(to, m_ToOutput);
        } else if (m_TableSide == OutputSide) {
            RequireCount(to.size(), nOut);
            OutputInversion(from, to);
        } else {
            throw qvNotSupportedException("Unsupported Profile Table Side ", QV_HERE);
        }
    } else if (m_ProfileTable == PCSToDeviceTable) {
        RequireCount(from.size(), nIn);
        std::vector<double> f(nIn);
        ToRelativeEncoding(from, f);
        f.resize(nIn);
        m_FromGrid.assign(nIn, 0.0);
        m_LutHandler->ApplyInputStageBtoA(f, m_FromGrid);
        m_FromOutput.assign(nOut, 0.0);
        m_LutHandler->EvaluateGridBtoA(f, m_FromOutput);
        // The absolute colorimetric intent, 3, has no table of its own and uses the media-relative
        // one, so the delta vector is asked for intent 1.
        m_DeltaColorVector = qvCountedPointer<qvB2ADeltaColorVector>(
            new qvB2ADeltaColorVector(m_Profile, m_RenderingIntent == 3 ? 1u : m_RenderingIntent));
        if (m_TableSide == OutputSide) {
            RequireCount(to.size(), nOut);
            OutputInversion(f, to);
            std::vector<double> p(nIn), pcs;
            DecodePCS(m_FromGrid, m_LutTag, m_PCS, p);
            GridToPCSValues(p, pcs);
            if (m_PCS == kCorrectionXYZ)
                m_DeltaColorVector->SetReferenceXYZ(pcs, to);
            else
                m_DeltaColorVector->SetReferenceLab(pcs, to);
        } else if (m_TableSide == InputSide) {
            RequireCount(to.size(), nIn);
            std::vector<double> t(nIn);
            ToRelativeEncoding(to, t);
            t.resize(nIn);
            m_ToOutput.assign(nOut, 0.0);
            m_LutHandler->EvaluateGridBtoA(t, m_ToOutput);
            std::vector<double> p(nIn), pcs, q(nIn);
            DecodePCS(from, m_LutTag, m_PCS, p);
            GridToPCSValues(p, pcs);
            DecodePCS(to, m_LutTag, m_PCS, q);
            m_DeltaColorVector->SetColourPair(pcs, q);
        } else {
            throw qvNotSupportedException("Unsupported Profile Table Side ", QV_HERE);
        }
        // Only Apply reads this flag, so setting it after the reference setters is early enough.
        // It raises the lightness limit from 100 to 100 * 65535 / 65280 = 100.390625, without
        // which the top nodes of a 16-bit table would be pulled down.
        if (IsLut16(m_LutTag)) m_DeltaColorVector->legacyLabEncoding = true;
    } else if (m_ProfileTable == DeviceToPCSTable) {
        RequireCount(from.size(), nIn);
        m_FromGrid.assign(nIn, 0.0);
        m_LutHandler->ApplyInputCurves(from, m_FromGrid);
        m_FromOutput.assign(nOut, 0.0);
        m_LutHandler->EvaluateGridAtoB(from, m_FromOutput);
        RequireCount(to.size(), nOut);
        std::vector<double> t(to.size());
        ToRelativeEncoding(to, t);
        t.resize(nOut);
        m_ToOutput.assign(nOut, 0.0);
        m_LutHandler->InvertOutputStageAtoB(t, m_ToOutput);
    } else {
        throw qvNotSupportedException("Unsupported Flow (Table Type)", QV_HERE);
    }
}

std::vector<double> qvColorCorrection::CellSizes() const {
    std::vector<double> sizes;
    // A channel with 17 grid points has 16 cells, each 1/16 = 0.0625 wide. The division needs at
    // least two points per channel.
    for (uint32_t c = 0; c < m_InputChannels; ++c) sizes.push_back(1.0 / double(m_GridPoints[c] - 1));
    return sizes;
}

// Finds the white by asking the reference table: of all ones and all zeros, the one with the
// higher first output channel wins. This serves RGB, where ones are white, as well as inks, where
// zeros are. A tie picks the zeros.
std::vector<double> qvColorCorrection::DeviceTableWhite() {
    const size_t n = m_ReferenceLutHandler->GetInputChannelCount();
    std::vector<double> ones(n, 1.0), zeros(n, 0.0);
    std::vector<double> r1(m_ReferenceLutHandler->GetOutputChannelCount()), r0(r1.size());
    m_ReferenceLutHandler->EvaluateGridAtoB(ones, r1);
    m_ReferenceLutHandler->EvaluateGridAtoB(zeros, r0);
    return r1[0] > r0[0] ? ones : zeros;
}

// The result is true when the white falls on a grid corner, where a single node holds it. An 8-bit
// table passes without the corner. A Lab BToA table also needs the white's first channel at
// exactly 1.0 after the input curves.
bool qvColorCorrection::CheckWhitePoint() {
    std::vector<double> w;
    bool c1 = true;
    qvLutHandlerPtr examined;
    if (m_ProfileTable == DeviceToPCSTable || m_ProfileTable == DeviceToDeviceTable) {
        w = DeviceTableWhite();
        examined = m_ReferenceLutHandler;
    } else {
        std::vector<double> white(3);
        ComputeTableWhite(m_LutTag, m_PCS, white);
        w.assign(m_InputChannels, 0.0);
        m_LutHandler->ApplyInputCurves(white, w);
        c1 = w[0] == 1.0 || m_PCS != kCorrectionLab;
        examined = m_LutHandler;
    }
    qvDeviceEditHypercube box(examined, m_ProfileTable, CellSizes(), !ExaminedTagIsLut8());
    box.PositionAroundPoint(w, 0.0);
    std::vector<double> suggestion;
    bool onCorner = false;
    box.CheckReferencePoint(w, 1.0, w, suggestion, onCorner);
    return c1 && (ExaminedTagIsLut8() || onCorner);
}

void qvColorCorrection::ComputeOutputDelta() {
    RequireCount(m_ToOutput.size(), m_FromOutput.size());
    m_OutputDelta.resize(m_FromOutput.size());
    for (size_t i = 0; i < m_FromOutput.size(); ++i) m_OutputDelta[i] = m_ToOutput[i] - m_FromOutput[i];
}

// Puts a box around m_FromGrid and stretches the range until it holds the colour at each corner.
// An offset of 0 measures the cell itself, and 0.5 a box of 2.0 * 0.5 + 1.0 = 2 cells a side. The
// caller gets the box back for the white point test.
qvDeviceEditHypercube qvColorCorrection::MeasureEditRegion(double offset, bool resetRange, qvRangeAdjust& range,
                                                           const qvICCLookupTableTagPtr& tag, uint32_t pcs,
                                                           bool& neutral) {
    qvDeviceEditHypercube box(m_LutHandler, m_ProfileTable, CellSizes(), !IsLut8(m_LutTag));
    box.PositionAroundPoint(m_FromGrid, offset);
    box.ComputeCornerValues(2.0 * offset + 1.0);
    // A reset range starts at the centre colour alone with a tiny radius, so it ends up describing
    // the corners and not the caller's limits.
    if (resetRange) {
        range.SetRange(m_CenterLCh, m_CenterLCh, m_CenterLCh, {true, true, true});
        range.SetRangeMode(0);
        range.SetRadius(0.001);
    }
    double minimum[3] = {1e10, 1e10, 1e10}, maximum[3] = {-1e10, -1e10, -1e10};
    std::vector<double> lab(3);
    for (uint32_t k = 0; k < uint32_t(box.GetCornerCount()); ++k) {
        const std::vector<double> values = box.GetCornerValues(k);
        if (values.size() < 3) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
        const std::vector<double> three(values.begin(), values.begin() + 3);
        DecodePCS(three, tag, pcs, lab);
        if (m_ReferencePCS == kCorrectionXYZ) XYZToLab(lab, lab);
        for (int c = 0; c < 3; ++c) {
            minimum[c] = std::min(minimum[c], lab[c]);
            maximum[c] = std::max(maximum[c], lab[c]);
        }
        double in[3] = {lab[0], lab[1], lab[2]}, out[3] = {lab[0], lab[1], lab[2]};
        GridToPCS(in, out);
        range.ExtendRange(out);
    }
    // The cell surrounds the neutral axis when both a* and b* take either sign over the corners:
    // a* from -3 to 2 gives a product of -6. A minimum or maximum of exactly 0 does not count.
    neutral = range.GetRangeMode() != 0 && maximum[1] * minimum[1] < 0.0 && maximum[2] * minimum[2] < 0.0;
    return box;
}

void qvColorCorrection::SetupEditRanges() {
    if (m_ProfileTable == DeviceToPCSTable || m_ProfileTable == DeviceToDeviceTable)
        SetupDeviceTableRanges();
    else if (m_ProfileTable == PCSToDeviceTable)
        SetupPCSTableRanges();
    else
        throw qvNotSupportedException("Unsupported Profile Table Type ", QV_HERE);
}

namespace {
// The range's chroma minimum at 0, for a cell around the neutral axis.
void IncludeNeutral(qvRangeAdjust& range) {
    // Corners around the neutral axis can all have some chroma, say 3 to 6, though greys lie
    // between them. With 3 as the lower end those greys would fall outside the range.
    qvLCh low = range.GetLow();
    low.chroma = 0.0;
    // The copy keeps the arguments from referring into the range that SetRange is changing.
    const qvRangeAdjust before = range;
    range.SetRange(low, before.GetCentre(), before.GetHigh(), before.GetLimited());
    range.neutralIncluded = true;
}
}  // namespace

// Builds three ranges. m_CellRange is the caller's range stretched over the from colour's cell,
// and m_HalfCellRange covers only a box two cells wide. m_RangeAdjust becomes the caller's range
// stretched over that wider box; it is changed last because the other two start as copies of it.
void qvColorCorrection::SetupDeviceTableRanges() {
    bool aroundNeutral = false, unused = false;
    m_CellRange = m_RangeAdjust;
    const qvDeviceEditHypercube box =
        MeasureEditRegion(0.0, false, m_CellRange, m_ReferenceLutTag, m_ReferencePCS, aroundNeutral);
    m_HalfCellRange = m_RangeAdjust;
    MeasureEditRegion(0.5, true, m_HalfCellRange, m_ReferenceLutTag, m_ReferencePCS, unused);
    const std::vector<double> w = DeviceTableWhite();
    bool onCorner = false;
    std::vector<double> suggestion;
    // This flag makes SolveLocalCell leave a device table's cell unsolved, so that fitting the
    // from colour does not drag the nearby white along.
    m_WPCloseToEdit = box.CheckReferencePoint(m_FromGrid, 1.0, w, suggestion, onCorner) ? 1 : 0;
    m_SuggestEditLocation.assign(suggestion.size(), 0.0);
    // The suggestion is a grid position, so the inverse input curves turn it into device values
    // the caller can use.
    m_LutHandler->InvertInputCurves(m_SuggestEditLocation, suggestion);
    MeasureEditRegion(0.5, false, m_RangeAdjust, m_ReferenceLutTag, m_ReferencePCS, unused);
    if (aroundNeutral) IncludeNeutral(m_RangeAdjust);
}

// A BToA table has colours as its inputs, so the measuring uses its own tag and PCS and needs no
// reference profile. As with device tables, m_RangeAdjust is stretched last.
void qvColorCorrection::SetupPCSTableRanges() {
    bool aroundNeutral = false, unused = false;
    m_CellRange = m_RangeAdjust;
    const qvDeviceEditHypercube box = MeasureEditRegion(0.0, false, m_CellRange, m_LutTag, m_PCS, aroundNeutral);
    m_HalfCellRange = m_RangeAdjust;
    MeasureEditRegion(0.0, false, m_HalfCellRange, m_LutTag, m_PCS, unused);
    std::vector<double> white(3), w(m_InputChannels);
    ComputeTableWhite(m_LutTag, m_PCS, white);
    m_LutHandler->ApplyInputCurves(white, w);
    bool onCorner = false;
    std::vector<double> suggestion;
    m_WPCloseToEdit = box.CheckReferencePoint(m_FromGrid, 1.0, w, suggestion, onCorner) ? 1 : 0;
    std::vector<double> decoded(suggestion.size());
    DecodePCS(suggestion, m_LutTag, m_PCS, decoded);
    GridToPCSValues(decoded, m_SuggestEditLocation);
    MeasureEditRegion(0.5, false, m_RangeAdjust, m_LutTag, m_PCS, unused);
    if (aroundNeutral) IncludeNeutral(m_RangeAdjust);
}

// Works out the edit scale at the from colour and gives it to the weights as their strength. It
// runs after the ranges, radius and neighbourhood are set. For a BToA table the point is rebuilt
// from LCh: lightness 50, chroma 10 and hue 0 give {50, 10, 0}.
void qvColorCorrection::NormalizeWeights() {
    std::vector<double> x;
    if (m_ProfileTable == PCSToDeviceTable) {
        qvLCh c = m_CenterLCh;
        PCSToGridLCh(c);
        x = {c.lightness, c.chroma * std::cos(c.hue), c.chroma * std::sin(c.hue)};
    } else if (m_ProfileTable == DeviceToPCSTable || m_ProfileTable == DeviceToDeviceTable) {
        x = m_FromGrid;
    } else {
        throw qvNotSupportedException("Unsupported Flow", QV_HERE);
    }
    double s = 1.0;
    ComputeEditScale(x, s);
    m_RangeWeights.SetStrength(s);
}

void qvColorCorrection::ConvertToGridSpace() {
    qvEditFunctions::ConvertToGridSpace();
    std::vector<double> t;
    if (m_ProfileTable == PCSToDeviceTable) {
        // Each member is both source and target of its conversion, so the old value is first
        // copied to t.
        t = m_FromGrid;
        m_LutHandler->ApplyInputStageBtoA(t, m_FromGrid);
        t = m_FromOutput;
        m_LutHandler->InvertOutputCurves(t, m_FromOutput);
        t = m_ToOutput;
        m_LutHandler->InvertOutputCurves(t, m_ToOutput);
    } else if (m_ProfileTable == DeviceToPCSTable || m_ProfileTable == DeviceToDeviceTable) {
        t = m_FromGrid;
        m_LutHandler->ApplyInputCurves(t, m_FromGrid);
        t = m_FromOutput;
        m_LutHandler->InvertOutputStageAtoB(t, m_FromOutput);
        t = m_ToOutput;
        m_LutHandler->InvertOutputStageAtoB(t, m_ToOutput);
    } else {
        throw qvNotSupportedException("Unsupported Flow", QV_HERE);
    }
}

void qvColorCorrection::GetNodeInput(std::vector<double>& input, const std::vector<uint32_t>& nodeIndices,
                                     const std::vector<double>& steps) const {
    input.resize(m_InputChannels);
    // This reverses the index calculation in EditConnectedNodes. With a step of 0.0625 and no
    // offset, index 6 lies at 0.375.
    for (uint32_t c = 0; c < m_InputChannels; ++c) input[c] = double(nodeIndices[c]) * steps[c] - m_NodeOffsets[c];
}

// Adds the weighted output delta to what the grid gives at the node, so a value of 0.60 with
// weight 0.5 and delta 0.04 becomes 0.62. The input is a grid position, after the input curves.
void qvColorCorrection::EditDeviceNode(const std::vector<double>& input, std::vector<double>& output) {
    double w = 1.0;
    const double L = NodeWeightAtoB(input, w);
    // With four or more channels, quite different device values can show the same colour. The
    // colour weight alone would move them all alike, so the distance from the from colour in
    // device space counts too, and both points go back through the input curves for that.
    if (m_LimitDeviceSpaceRange && m_InputChannels >= 4) {
        m_NodeDevice.resize(input.size());
        m_LutHandler->InvertInputCurves(m_NodeDevice, input);
        m_FromDevice.resize(m_FromGrid.size());
        m_LutHandler->InvertInputCurves(m_FromDevice, m_FromGrid);
        m_RangeWeights.GetDeviceWeight(m_FromDevice, m_NodeDevice, &w, L);
        // The neighbourhood of the edit cell is never lowered.
        m_RangeWeights.ApplyNeighbourhood(input, &w);
    }
    output.resize(m_OutputChannels);
    m_LutHandler->InterpolateGrid(input, output);
    const bool allZero = std::all_of(input.begin(), input.end(), [](double v) { return v == 0.0; });
    const bool allOne = std::all_of(input.begin(), input.end(), [](double v) { return v == 1.0; });
    // A node at the all-zero or all-one corner with a first output within 0.1 of 1.0 is taken for
    // the white. It keeps its value, so the edit cannot tint it.
    if ((allZero || allOne) && std::fabs(output[0] - 1.0) < 0.1) w = 0.0;
    for (size_t c = 0; c < output.size(); ++c)
        output[c] = std::clamp(output[c] + w * m_OutputDelta[c], 0.0, 1.0);
    // In the 16-bit legacy Lab encoding L* 100 is code 65280, not 65535, so an edit must not lift
    // the lightness above that.
    if (m_ProfileTable == DeviceToPCSTable && IsLut16(m_LutTag) && !m_WhiteLowersLightness)
        output[0] = std::clamp(output[0], 0.0, 65280.0 / 65535.0);
}

// Weighs the node by its colour, moves the colour and separates it again. The new device values
// thus come from a separation and not from a delta added to the channels.
void qvColorCorrection::EditLabNode(const std::vector<double>& input, std::vector<double>& output) {
    const double lab[3] = {input[0], input[1], input[2]};
    double p[3] = {0.0, 0.0, 0.0};
    GridToPCS(lab, p);
    qvLCh pcsLCh;
    GridToPCSLCh(CorrectionLCh(lab), pcsLCh);
    double w = 0.0;
    m_RangeWeights.GetWeight(pcsLCh, &w);
    m_NodeLab.resize(3);
    EncodePCS(input, m_LutTag, m_PCS, m_NodeLab);
    double sum = 0.0;
    // The node's distance from the white is summed over the channels and compared with 2e-5,
    // because rounding in the encoding can prevent an exact match. Weight 0 then keeps the white
    // as it is.
    for (size_t c = 0; c < 3 && c < m_WhiteGridPosition.size(); ++c) sum += std::fabs(m_NodeLab[c] - m_WhiteGridPosition[c]);
    if (m_WhiteGridPosition.size() >= 3 && sum < 2e-5) w = 0.0;
    output.resize(m_OutputChannels);
    // Nodes outside the edit are read straight from the grid, since separating them again could
    // give other device values for the same colour.
    if (w <= 0.0) {
        m_LutHandler->InterpolateGrid(m_NodeLab, output);
        return;
    }
    const qvDeviceCoord& moved = m_DeltaColorVector->Apply(p, w);
    for (uint32_t c = 0; c < m_OutputChannels && c < moved.GetNumChannels(); ++c) output[c] = moved[c];
}

// The node is converted to Lab first, because the weights and the delta both work there. A weight
// of 0 still goes through Apply, which then separates the colour unmoved.
void qvColorCorrection::EditXYZNode(const std::vector<double>& input, std::vector<double>& output) {
    std::vector<double>& lab = m_NodeLab;
    lab.resize(3);
    XYZToLab(input, lab);
    const double l[3] = {lab[0], lab[1], lab[2]};
    qvLCh pcsLCh;
    GridLabToPCSLCh(l, pcsLCh);
    double w = 0.0;
    m_RangeWeights.GetWeight(pcsLCh, &w);
    double p[3] = {0.0, 0.0, 0.0};
    GridToPCS(l, p);
    const qvDeviceCoord& moved = m_DeltaColorVector->Apply(p, w);
    output.resize(m_OutputChannels);
    for (uint32_t c = 0; c < m_OutputChannels && c < moved.GetNumChannels(); ++c) output[c] = moved[c];
}

// Solves the corners of the cell that holds the from colour so that interpolating there gives
// m_ToOutput. They start from the weighted edit the walk would give them. Up to 30 passes then add
// the remaining error and hold each corner near its unedited value, which baseline keeps. The
// result stays in m_LocalModel for WriteLocalCell.
void qvColorCorrection::SolveLocalCell() {
    const uint32_t nIn = m_InputChannels, nOut = m_OutputChannels;
    const bool bToA = m_ProfileTable == PCSToDeviceTable;
    m_LocalModel.Initialize(nIn, nOut);
    m_LocalGrid.SetNumChannels(nIn);
    // The cell's value is matched where a reader finds the from colour:
    // colour management modules interpolate a grid at 16-bit inputs, and a
    // node such as k/16 is no 16-bit code, so the node is read up to 8/65536
    // of a cell beside itself. Matched at the exact node, the cell's slopes
    // across that offset move what the reader gets by several codes. The
    // point stays in the cell that holds the from colour.
    std::vector<double> read(nIn);
    for (uint32_t c = 0; c < nIn; ++c) {
        const double G1 = double(m_GridPoints[c] - 1);
        double lo = std::floor(m_FromGrid[c] * G1) / G1;
        // A position of 1.0 is the last node, with no cell above it, so the cell below is used:
        // with 17 points, lo goes from 16/16 to 15/16.
        if (lo >= 1.0) lo -= 1.0 / G1;
        // With 17 points the node 6/16 = 0.375 lies at 24575.625 on the 16-bit scale. It is
        // rounded to code 24576, which reads at about 0.3750057.
        const double code = std::floor(std::clamp(m_FromGrid[c], 0.0, 1.0) * 65535.0 + 0.5) / 65535.0;
        read[c] = std::clamp(code, lo, lo + 1.0 / G1);
        const std::vector<double> nodes = {lo, lo + 1.0 / G1};
        m_LocalGrid.SetChannelGridSpec(c, nodes);
        m_LocalModel.SetChannelGridSpec(c, nodes);
    }
    // The copy is made after the grid specs are set, so both models cover the same cell while
    // their knot values differ.
    qvMDSimplexInterpolator baseline(m_LocalModel);
    const uint32_t M = 1u << nIn;
    int64_t whiteCorner = -1;
    std::vector<double> cmin(nOut, 1.0), cmax(nOut, 0.0), orig(nOut), edited, x(nIn);
    std::vector<uint32_t> indices;
    for (uint32_t k = 0; k < M; ++k) {
        CornerIndices(k, nIn, indices);
        const std::vector<double> corner = m_LocalGrid.GetNodeCoordinates(indices);
        // A corner is a grid position. The BToA node edits expect decoded PCS values, while the
        // device node edit takes the position as it is.
        if (bToA)
            DecodePCS(corner, m_LutTag, m_PCS, x);
        else
            x = corner;
        // The white's corner gets no correction in the passes below. If the cell does not hold the
        // white, the index stays -1 and matches no corner.
        if (corner == m_WhiteGridPosition) whiteCorner = k;
        m_LutHandler->InterpolateGrid(corner, orig);
        if (!bToA)
            EditDeviceNode(x, edited);
        else if (m_PCS == kCorrectionXYZ)
            EditXYZNode(x, edited);
        else
            EditLabNode(x, edited);
        if (bToA) {
            for (uint32_t c = 0; c < nOut; ++c) {
                cmin[c] = std::min(cmin[c], edited[c]);
                cmax[c] = std::max(cmax[c], edited[c]);
            }
        }
        m_LocalModel.SetKnotValue(indices, edited);
        baseline.SetKnotValue(indices, orig);
    }
    // Bounds of the corners' search per output channel.
    const double gridStep = 1.0 / double(m_GridPoints[0]);
    std::vector<double> white(nOut, 0.0), b(nOut), floorValue(nOut), step(nOut);
    if (bToA && m_WhiteGridPosition.size() == nIn) m_LutHandler->InterpolateGrid(m_WhiteGridPosition, white);
    for (uint32_t c = 0; c < nOut; ++c) {
        // A BToA corner should not fall below the white's value unless an edited corner already
        // lies lower. For device tables the white stays at zero here, which makes the floor 0.
        b[c] = white[c];
        floorValue[c] = white[c];
        if (cmin[c] < white[c]) b[c] = floorValue[c] = cmin[c];
        // Device tables never update cmin and cmax from 1 and 0, so the span is 1 and the middle
        // 0.5. The bounds become 0 and 1, and the step 0.5.
        double span = std::fabs(cmax[c] - cmin[c]), mid = 0.5 * (cmax[c] + cmin[c]);
        // Corners that hardly differ do not show how far they may move, so the wanted delta serves
        // as the width.
        if (span < 0.1 * gridStep) {
            span = m_OutputDelta[c];
            mid = cmin[c] + span / 2.0;
        }
        // The band is 1.4 times as wide as the corners' spread. Corners from 0.40 to 0.60 over a
        // white of 0 get bounds of 0.36 and 0.64 and a step of 0.14.
        const double half = 0.7 * span;
        cmin[c] = std::max(std::min(mid - half, 1.0), floorValue[c]);
        cmax[c] = std::max(std::min(mid + half, 1.0), floorValue[c]);
        step[c] = std::max(std::fabs(cmax[c] - cmin[c]), 0.01 * gridStep) / 2.0;
    }
    double D = 0.0;
    for (double d : m_OutputDelta) D = std::max(D, std::fabs(d));
    // No channel of a corner may move more than 2.5 times the largest delta from its baseline:
    // deltas of 0.02 and -0.04 give a limit of 0.1.
    D *= 2.5;
    // An 8-bit table cannot store differences much below 1/255, so about half of that is close
    // enough.
    const double tolerance = IsLut8(m_LutTag) ? 1.0 / 512.0 : 1e-6;
    if (m_WPCloseToEdit == 0 || bToA) {
        double maxErr = 1000.0;
        bool limitHit = false;
        std::vector<double> y(nOut), err(nOut), v(nOut), o(nOut);
        for (int i = 0; i <= 29 && maxErr > tolerance; ++i) {
            m_LocalModel.Interpolate(read, y);
            // Interpolation weights add up to 1, so adding the error to all corners would correct
            // the reading in one pass. The fixed white corner and the clamps take part of that
            // away: if the white has a weight of 0.25, a quarter of the error is left for the next
            // pass.
            for (uint32_t c = 0; c < nOut; ++c) err[c] = m_ToOutput[c] - y[c];
            for (uint32_t k = 0; k < M; ++k) {
                CornerIndices(k, nIn, indices);
                m_LocalModel.GetKnotValue(indices, v);
                if (int64_t(k) != whiteCorner) {
                    for (uint32_t c = 0; c < nOut; ++c) {
                        v[c] += err[c];
                        if (bToA)
                            v[c] = v[c] < 0.98 * b[c] ? 0.98 * b[c] : std::min(v[c], cmax[c]);
                        else
                            v[c] = std::clamp(v[c], 0.0, 1.0);
                    }
                }
                baseline.GetKnotValue(indices, o);
                for (uint32_t c = 0; c < nOut; ++c) {
                    if (std::fabs(v[c] - o[c]) > D) {
                        // The first pass keeps its clamped value; later passes
                        // hold the corner one step from its baseline.
                        if (i >= 1) v[c] = v[c] - o[c] >= 0.0 ? o[c] + step[c] : o[c] - step[c];
                        v[c] = std::min(std::max(v[c], b[c]), 1.0);
                        limitHit = true;
                    }
                }
                m_LocalModel.SetKnotValue(indices, v);
            }
            m_LocalModel.Interpolate(read, y);
            maxErr = 0.0;
            for (uint32_t c = 0; c < nOut; ++c) maxErr = std::max(maxErr, std::fabs(m_ToOutput[c] - y[c]));
            // After a corner has hit the limit the solving stops, accepting the remaining error
            // rather than bending the cell further.
            if (limitHit) break;
        }
    }
    // The corner that changed most.
    double largest = -1e10;
    std::vector<double> v(nOut), o(nOut), at;
    for (uint32_t k = 0; k < M; ++k) {
        CornerIndices(k, nIn, indices);
        m_LocalModel.GetKnotValue(indices, v);
        baseline.GetKnotValue(indices, o);
        double sum = 0.0;
        for (uint32_t c = 0; c < nOut; ++c) sum += (o[c] - v[c]) * (o[c] - v[c]);
        // The start value lies below any sum of squares, so a corner is recorded even if nothing
        // changed. Among equal changes the first is kept.
        if (sum > largest) {
            largest = sum;
            at = m_LocalGrid.GetNodeCoordinates(indices);
        }
    }
    m_MaxChangeLocation.assign(nIn, 0.0);
    // The corner is a grid position, so the input stage is undone to report a PCS colour or device
    // values.
    if (bToA) {
        std::vector<double> pcs(nIn);
        m_LutHandler->InvertInputStageBtoA(pcs, at);
        DecodePCS(pcs, m_LutTag, m_PCS, m_MaxChangeLocation);
    } else {
        m_LutHandler->InvertInputCurves(m_MaxChangeLocation, at);
    }
}

// Visits all nodes for BToA tables and when the device limit is off; otherwise it edits only nodes
// connected to the from colour. The values hold nOut numbers per node, so with four outputs node
// 10 starts at 40.
void qvColorCorrection::EditGrid(std::vector<double>& values, bool writeLocal) {
    qvGridIndices grid = m_LutTag->GetCLUT()->GetGridIndices();
    const uint32_t nOut = m_OutputChannels;
    const uint64_t count = grid.GetNumElements();
    if (values.size() != count * nOut) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
    const bool bToA = m_ProfileTable == PCSToDeviceTable;
    if (!m_LimitDeviceSpaceRange || bToA) {
        for (uint64_t n = 0; n < count; ++n) {
            GetNodeInput(m_NodeInput, grid.GetNodeIndices(n), m_GridSteps);
            if (!bToA)
                EditDeviceNode(m_NodeInput, m_NodeOutput);
            else if (m_PCS == kCorrectionXYZ)
                EditXYZNode(m_NodeInput, m_NodeOutput);
            else
                EditLabNode(m_NodeInput, m_NodeOutput);
            for (uint32_t c = 0; c < nOut; ++c) values[n * nOut + c] = std::clamp(m_NodeOutput[c], 0.0, 1.0);
        }
    } else {
        if (m_InputChannels > 3) {
            qvEditHyperPlane plane;
            std::vector<double> d(m_FromGrid.size());
            m_LutHandler->InvertInputCurves(d, m_FromGrid);
            const qvEditFindManifoldVector manifold(m_ReferenceProfile, d);
            const qvEditFindLstarManifoldVector lightness(m_ReferenceProfile, d);
            std::vector<double> vector;
            // The plane passes through the from colour's device values. How far one can go on it
            // before the colour leaves the range becomes the device radius of the weights. If no
            // vector or plane is found, the weights keep their earlier radius.
            if (manifold.GetVector(vector) && plane.Set(vector, d, manifold.blackChannel)) {
                double r = FindRangeRadius(m_HalfCellRange, plane);
                // A radius of no more than one grid division from the first range is dropped in
                // favour of the cell range's. If that finds nothing either, the result is negative
                // and no radius is set.
                if (r <= 1.0 / double(m_GridPoints[0])) r = FindRangeRadius(m_CellRange, plane);
                if (r > 0.0) m_RangeWeights.SetDeviceRadius(r, 1.0);
                m_RangeWeights.SetLightnessMap(lightness.lightnessMap);
            }
        }
        EditConnectedNodes(values, grid);
    }
    // The solved corners go in last, because the walk has put its own weighted values at the same
    // nodes.
    if (writeLocal) WriteLocalCell(values);
}

// Starts at the lower corner of the from colour's cell, which is edited without a range test.
// Nodes that are not collected keep their values.
void qvColorCorrection::EditConnectedNodes(std::vector<double>& values, qvGridIndices& grid) {
    const std::vector<double> offsets = GetInputOffsets();
    std::vector<uint32_t> k(m_InputChannels);
    for (uint32_t c = 0; c < m_InputChannels; ++c) {
        const double index = std::floor((m_FromGrid[c] + offsets[c]) / m_GridSteps[c]);
        // The clamp comes before the cast, because converting a negative double to an unsigned
        // integer is undefined.
        k[c] = static_cast<uint32_t>(std::clamp(index, 0.0, double(m_GridPoints[c] - 1)));
    }
    const uint64_t start = grid.GetElementIndex(k);
    std::vector<uint64_t> nodes;
    CollectConnectedNodes(start, nodes, grid);
    const uint32_t nOut = m_OutputChannels;
    for (uint64_t node : nodes) {
        GetNodeInput(m_NodeInput, grid.GetNodeIndices(node), m_GridSteps);
        EditDeviceNode(m_NodeInput, m_NodeOutput);
        for (uint32_t c = 0; c < nOut; ++c) values[node * nOut + c] = std::clamp(m_NodeOutput[c], 0.0, 1.0);
    }
}

// A flood fill that steps one node at a time along one channel and goes on only from nodes within
// the edit range. A region with similar colours but a different ink mix is left out if only
// out-of-range nodes connect it to the start. The explicit stack avoids deep recursion on large
// grids.
void qvColorCorrection::CollectConnectedNodes(uint64_t start, std::vector<uint64_t>& nodes, qvGridIndices& grid) {
    const uint64_t count = grid.GetNumElements();
    m_Visited.assign(count, 0);
    m_Stack.clear();
    m_Stack.reserve(count);
    nodes.clear();
    nodes.reserve(count);
    m_Stack.push_back(start);
    nodes.push_back(start);
    m_Visited[start] = 1;
    std::vector<uint32_t> u(m_InputChannels);
    while (!m_Stack.empty()) {
        const uint64_t node = m_Stack.back();
        m_Stack.pop_back();
        u = grid.GetNodeIndices(node);
        for (uint32_t c = 0; c < m_InputChannels; ++c) {
            for (int side = 0; side < 2; ++side) {
                // The indices are unsigned, so stepping down from 0 would wrap round to a huge
                // index.
                if (side == 0 && u[c] == 0) continue;
                if (side == 1 && u[c] + 1 >= m_GridPoints[c]) continue;
                m_Neighbour = u;
                m_Neighbour[c] = side == 0 ? u[c] - 1 : u[c] + 1;
                const uint64_t e = grid.GetElementIndex(m_Neighbour);
                if (m_Visited[e]) continue;
                // Marking the node before the range test means that one outside the range is
                // evaluated only once, however many neighbours lead to it.
                m_Visited[e] = 1;
                if (IsNodeInEditRange(m_Neighbour)) {
                    m_Stack.push_back(e);
                    nodes.push_back(e);
                }
            }
        }
    }
}

// Asks the reference table for the node's colour and tests it against m_CellRange. The shared node
// buffers serve as scratch space here, so EditConnectedNodes finishes collecting before it fills
// them for the edit.
bool qvColorCorrection::IsNodeInEditRange(const std::vector<uint32_t>& nodeIndices) {
    GetNodeInput(m_NodeInput, nodeIndices, m_GridSteps);
    m_NodeDevice.resize(m_NodeInput.size());
    m_LutHandler->InvertInputCurves(m_NodeDevice, m_NodeInput);
    m_NodeOutput.resize(m_ReferenceLutHandler->GetOutputChannelCount());
    m_ReferenceLutHandler->InterpolateGrid(m_NodeDevice, m_NodeOutput);
    m_NodeOutput.resize(3);
    m_NodeLab.resize(3);
    DecodePCS(m_NodeOutput, m_ReferenceLutTag, m_ReferencePCS, m_NodeLab);
    if (m_PCS == kCorrectionXYZ) XYZToLab(m_NodeLab, m_NodeLab);
    qvLCh lch;
    GridToPCSLCh(CorrectionLCh(m_NodeLab.data()), lch);
    return m_CellRange.IsInRange(lch);
}

// Walks outward along each direction of the plane in steps of 0.001, up to 1.499, testing both
// sides. A direction ends at its first point outside the range, and the largest distance still
// inside is returned. If no point is inside, the result is -99999, which EditGrid rejects.
double qvColorCorrection::FindRangeRadius(const qvRangeAdjust& range, const qvEditHyperPlane& hyperplane) {
    double best = -99999.0;
    std::vector<double> out(m_ReferenceLutHandler->GetOutputChannelCount()), lab(3);
    const auto inside = [&](const std::vector<double>& point) {
        m_ReferenceLutHandler->EvaluateAtoB(point, out);
        const std::vector<double> three(out.begin(), out.begin() + 3);
        DecodePCS(three, m_ReferenceLutTag, m_ReferencePCS, lab);
        if (m_ReferencePCS == kCorrectionXYZ) XYZToLab(lab, lab);
        return range.IsInRange(lab.data());
    };
    for (uint32_t j = 0; j < hyperplane.GetNumDirections(); ++j) {
        for (int i = 0; i < 1500; ++i) {
            const double t = i / 1000.0;
            if (!inside(hyperplane.GetPoint(j, t))) break;
            best = std::max(best, t);
            if (!inside(hyperplane.GetPoint(j, -t))) break;
            best = std::max(best, t);
        }
    }
    return best;
}

// Copies the solved corners into the grid values, 16 of them for a four-channel input. The
// position found for a corner already counts single values, so it is not multiplied by nOut.
void qvColorCorrection::WriteLocalCell(std::vector<double>& values) {
    const uint32_t nIn = m_InputChannels, nOut = m_OutputChannels;
    std::vector<uint32_t> indices;
    std::vector<double> knots(nOut);
    for (uint32_t k = 0; k < (1u << nIn); ++k) {
        CornerIndices(k, nIn, indices);
        m_LocalModel.GetKnotValue(indices, knots);
        const std::vector<double> coordinates = m_LocalGrid.GetNodeCoordinates(indices);
        uint64_t position = 0;
        GridNodeOffset(coordinates, position);
        // The test covers the node's whole run of outputs, so nothing is written past the end of
        // the list.
        if (position + nOut > values.size()) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
        for (uint32_t c = 0; c < nOut; ++c) values[position + c] = std::clamp(knots[c], 0.0, 1.0);
    }
}
