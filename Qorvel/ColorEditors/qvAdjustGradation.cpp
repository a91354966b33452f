/*
 * Applies a tone change to the curves on one side of a profile's lookup table and puts a rebuilt
 * tag into the profile. Edit drives the work: it analyses the present curves, computes a new curve
 * for each channel, brings shorter ones to a common knot count and has BuildLutTag join them with
 * the untouched parts of the old tag. The analysis fills lists indexed by channel that the later
 * steps read, so it must run first. GetGradationCurves is the reading counterpart: it trims flat
 * ends and raises slopes for editing, and the rebuild puts flat ends and the first-knot jump back.
 */
#include "ColorEditors/qvAdjustGradation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qv1DHermiteInterpolator.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qvDetectDiscontinuity.h"

namespace {

constexpr uint32_t kGradationXYZ = qvICCSignature("XYZ ");
// Used in two ways: as the least rise over a whole curve and as the slope given to
// EnforceMinimumSlope. A curve from 0.5 to 0.501 rises by 0.001 and so counts as flat.
constexpr double kGradationMinimumSlope = 0.002;

bool GradationIsLut8(const qvICCLookupTableTag& tag) { return tag.GetTypeSignature() == qvICCLut8Tag::kTypeSignature; }

// The knots of one curve of a table side; a curve that is not a sampled
// table (gamma, parametric, missing) is refused.
void GradationSideKnots(const qvICCLookupTableTag& tag, uint32_t side, uint32_t channel, std::vector<double>& x,
               std::vector<double>& y) {
    const bool output = side == OutputSide;
    const bool present = output ? tag.HasOutputCurves() : tag.HasInputCurves();
    const qvICCConstCurveFunctionTagPtr curve =
        present ? (output ? tag.GetOutputCurve(uint8_t(channel)) : tag.GetInputCurve(uint8_t(channel)))
                : qvICCConstCurveFunctionTagPtr();
    qvCountedPointer<qv1DFunction> function;
    if (!curve.IsEmpty()) function = qvICCCurveFactory::CreateFunction(*curve);
    // A missing curve and a function of another kind both end as a null pointer here, so one test
    // refuses both.
    const auto* linear = function.IsEmpty() ? nullptr : dynamic_cast<const qv1DLinearInterpolator*>(function.Get());
    if (linear == nullptr)
        throw qvArgumentInvalidException("Invalid curve type, probably a parameterized curve", QV_HERE);
    if (linear->GetNumKnots() < 2) throw qvArgumentInvalidException("At least two knot points required", QV_HERE);
    // Copied out, because function may be released when this returns.
    x = linear->GetXArray();
    y = linear->GetYArray();
}

uint32_t GradationSideChannels(const qvICCLookupTableTag& tag, uint32_t side) {
    return side == OutputSide ? tag.GetNumOutputs() : tag.GetNumInputs();
}

// The grid has one dimension per table input, so a channel beyond them has no grid points and
// gives 0, as does a tag without a grid.
uint32_t GradationGridPoints(const qvICCLookupTableTag& tag, uint32_t channel) {
    if (!tag.HasCLUT() || tag.GetCLUT().IsEmpty()) return 0;
    const qvGridIndices& grid = tag.GetCLUT()->GetGridIndices();
    if (channel >= grid.GetNumChannels()) return 0;
    return static_cast<uint32_t>(grid.GetChannelGridSpec(channel).size());
}

// Tells whether a curve may be trimmed, steepened or resampled. The first test drops nearly flat
// curves, the second falling ones; only the end knots count, so dips between them go unnoticed.
bool GradationRising(const std::vector<double>& x, const std::vector<double>& y) {
    const double dy = y.back() - y.front();
    const double dx = x.back() - x.front();
    return std::fabs(dy) >= kGradationMinimumSlope && dy / dx > 0.0;
}

double GradationClamp(double v) { return v > 1.0 ? 1.0 : (v < 0.0 ? 0.0 : v); }

qvCurvePtr GradationLinearCurve(const std::vector<double>& x, const std::vector<double>& y) {
    qvCurvePtr c(new qvCurve(true, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
    c->SetKnots(x, y);
    return c;
}

qvCountedPointer<qv1DFunction> GradationLinearFunction(const std::vector<double>& x, const std::vector<double>& y) {
    qvCountedPointer<qv1DLinearInterpolator> f(new qv1DLinearInterpolator());
    f->SetKnots(x, y);
    return qvCountedPointer<qv1DFunction>(f);
}

// Callers still clamp what this gives to 0..1, since the knots themselves may lie outside that
// range.
qvCountedPointer<qv1DHermiteInterpolator> GradationHermite(const std::vector<double>& x,
                                                             const std::vector<double>& y) {
    qvCountedPointer<qv1DHermiteInterpolator> h(new qv1DHermiteInterpolator());
    h->SetNoOvershoot(true);
    h->SetKnots(x, y);
    return h;
}

// The message of the rebuild's range checks, cut as a 127-character buffer cuts it.
std::string GradationMessage(const std::string& text) { return text.size() > 126 ? text.substr(0, 126) : text; }

}  // namespace

qvAdjustGradation::qvAdjustGradation(const qvICCProfilePtr& profile, const ProfileTable& table, const uint32_t& intent,
                                     const ProfileTableSide& side)
    : qvEditFunctions(profile, table, intent, side) {
    // Must precede CheckTableFormat, which reads m_PCS.
    m_PCS = GetProfilePCS(profile);
    CheckTableFormat();
}

qvAdjustGradation::~qvAdjustGradation() {}

// True where device values enter the table. Only on this side is a jump near the start of the
// curve looked for.
bool qvAdjustGradation::InputSlopeCondition() const {
    return m_TableSide == InputSide && (m_ProfileTable == DeviceToPCSTable || m_ProfileTable == DeviceToDeviceTable);
}

// True where device values leave the table. Only on this side are flat ends looked for and
// trimmed.
bool qvAdjustGradation::OutputTrimCondition() const {
    return m_TableSide == OutputSide && (m_ProfileTable == PCSToDeviceTable || m_ProfileTable == DeviceToDeviceTable);
}

// Sets the knot count to which a table curve is resampled when the change curve has more knots
// than it. Sides carrying device values take 256; for sides carrying PCS values the count depends
// on the PCS and the tag type. A combination outside both groups is refused at construction,
// before any edit.
void qvAdjustGradation::CheckTableFormat() {
    const uint32_t t = m_ProfileTable, s = m_TableSide;
    if (t == DeviceToDeviceTable || (t == PCSToDeviceTable && s == OutputSide) ||
        (t == DeviceToPCSTable && s == InputSide)) {
        m_ResampleCount = 256;
        return;
    }
    if ((t == PCSToDeviceTable && s == InputSide) || (t == DeviceToPCSTable && s == OutputSide)) {
        if (m_PCS == kGradationXYZ) {
            m_ResampleCount = 256;
            return;
        }
        switch (m_LutTag->GetTypeSignature()) {
            case qvICCLutBtoATag::kTypeSignature:
            case qvICCLutAtoBTag::kTypeSignature: m_ResampleCount = 256; return;
            case qvICCLut16Tag::kTypeSignature: m_ResampleCount = 258; return;
            case qvICCLut8Tag::kTypeSignature:
                m_ResampleCount = 256;
                // Set here just for the PCS sides; AnalyseTableCurves sets the flag again from the
                // tag type for either side.
                m_IsLut8 = true;
                return;
            default: throw qvNotSupportedException("Unsupported Profile Table", QV_HERE);
        }
    }
    throw qvNotSupportedException("Unsupported Flow", QV_HERE);
}

// Returns the status of GetLutTag and leaves curves and lutTag alone when it is not zero. With
// detect the input curves keep their jump as x1, y1 and y0; without it the curves of an 8-bit tag
// are resampled instead.
int32_t qvAdjustGradation::GetGradationCurves(uint32_t side, uint32_t intent, uint32_t table,
                                              const qvICCProfilePtr& profile, qvICCLookupTableTagPtr& lutTag,
                                              std::vector<qvCurvePtr>& curves, bool detect) {
    qvICCLookupTableTagPtr tag;
    const int32_t status = qvEditFunctions::GetLutTag(intent, table, profile, tag);
    if (status != 0) return status;
    const qvICCLookupTableTag& t = *tag;
    const uint32_t n = GradationSideChannels(t, side);
    const bool inputSlope = side == InputSide && (table == DeviceToPCSTable || table == DeviceToDeviceTable);
    const bool trimming = side == OutputSide && (table == PCSToDeviceTable || table == DeviceToDeviceTable);
    const bool detection = inputSlope && detect;
    const bool resampling = GradationIsLut8(t) && !detect;
    // Every curve is read before the list changes, so a refused curve leaves it as it was.
    std::vector<qvCurvePtr> read(n);
    std::vector<double> x, y;
    for (uint32_t i = 0; i < n; ++i) {
        GradationSideKnots(t, side, i, x, y);
        qvCurvePtr curve(new qvCurve(true, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
        if (detection) {
            int32_t index = 0;
            double x1 = 0.0, y1 = 0.0, y0 = 0.0;
            // Zero means no jump was found; the outputs are then cleared so that the curve starts
            // plainly at the origin.
            if (qvDetectDiscontinuity(x, y, index, x1, y1, y0, GradationGridPoints(t, i)) == 0) x1 = y1 = y0 = 0.0;
            curve = qvCurvePtr(new qvCurve(true, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, y0, x1, y1, 1.0));
        }
        curve->SetKnots(x, y);
        // Flat and falling curves stay exactly as read, matching the rebuild, which also leaves
        // them unchanged. For the others the order matters: resampling comes last so that its
        // samples include the trimming or the raised slope.
        if (GradationRising(x, y)) {
            if (trimming) TrimFlatEnds(*curve);
            if (inputSlope) curve->EnforceMinimumSlope(kGradationMinimumSlope);
            if (resampling) ResampleCurve(*curve);
        }
        read[i] = curve->Clone();
    }
    curves.swap(read);
    lutTag = tag;
    return 0;
}

// Finds the last knot before the curve leaves its first value and the first knot at which it
// reaches its final value. With values 0, 0, 0, 0.1 at the start, iStart is 2. A true result does
// not promise iStart < iEnd: on a constant curve the two searches pass each other, so callers
// check the indices.
bool qvAdjustGradation::FindFlatEnds(const qvCurve& curve, double& xStart, double& xEnd, uint32_t& iStart,
                                     uint32_t& iEnd) {
    const std::vector<double>& X = curve.interpolator->GetXArray();
    const std::vector<double>& Y = curve.interpolator->GetYArray();
    const uint32_t n = static_cast<uint32_t>(std::min(X.size(), Y.size()));
    iStart = iEnd = 0;
    if (n == 0) return false;
    xStart = X[0];
    xEnd = X[n - 1];
    for (uint32_t k = 0; k + 1 < n; ++k) {
        xStart = X[k];
        iStart = k;
        if (Y[k + 1] > Y[0]) break;
    }
    if (n >= 2) {
        for (uint32_t j = n - 1; j >= 1; --j) {
            xEnd = X[j];
            iEnd = j;
            if (Y[n - 1] > Y[j - 1]) break;
        }
    }
    // Both searches stopped at once, so neither end is flat.
    if (xStart == X[0] && xEnd == X[n - 1]) return false;
    // The test reaches m = n/100 knots into the curve; below 100 knots that
    // position would lie past the end, and such curves are not trimmed.
    const uint32_t m = n / 100;
    if (m == 0) return false;
    // Both ends must be flat for at least m knots and one of them for longer. With 256 knots m is
    // 2: indices 5 and 250 pass, 2 and 254 do not, and 5 and 255 fail because the upper end is not
    // flat.
    return iStart >= m && iEnd <= n - m && (xStart > X[m] || X[n - m] > xEnd);
}

// Stretches the part between the flat ends over the whole range 0..1. Indices 5 and 250 give s =
// 245 and 246 knots, where old knot 5 moves to 0 and old knot 250 to 1. RestoreFlatEnds does the
// reverse.
void qvAdjustGradation::TrimFlatEnds(qvCurve& curve) {
    double xStart = 0.0, xEnd = 1.0;
    uint32_t iStart = 0, iEnd = 0;
    if (!FindFlatEnds(curve, xStart, xEnd, iStart, iEnd)) return;
    // Catches the constant curve, whose indices are crossed; s would wrap around as an unsigned
    // number.
    if (iEnd <= iStart) return;
    const std::vector<double> Y(curve.interpolator->GetYArray());
    const uint32_t s = iEnd - iStart;
    std::vector<double> x(s + 1), y(s + 1);
    for (uint32_t j = 0; j <= s; ++j) {
        x[j] = j == s ? 1.0 : double(j) / double(s);
        y[j] = Y[iStart + j];
    }
    curve.SetKnots(x, y);
    curve.EnforceMinimumSlope(kGradationMinimumSlope);
}

void qvAdjustGradation::ResampleCurve(qvCurve& curve) {
    std::vector<double> x;
    qvMakeEquallySpacedKnots(x, 30, 0.0, 1.0);
    // Sampled at 30 positions, 1/29 apart, before the assignment below replaces the curve the
    // samples come from.
    const std::vector<double> y = curve.Evaluate(x);
    curve = qvCurve(false, x, y, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0);
}

// Builds a new tag of the old tag's type: new curves on the edited side, everything else from the
// old tag. It needs the knot counts that ComputeNewCurves leaves in m_KnotCounts, since each curve
// tag is made with its channel's count.
void qvAdjustGradation::BuildLutTag(const std::vector<qvCountedPointer<qv1DFunction>>& curves,
                                    qvICCLookupTableTagPtr& lutTag) {
    const qvICCLookupTableTag& old = *m_LutTag;
    const uint32_t type = old.GetTypeSignature();
    if (m_TableSide != InputSide && m_TableSide != OutputSide)
        throw qvArgumentInvalidException("Invalid Table Side", QV_HERE);
    const uint32_t sideChannels = m_TableSide == InputSide ? m_InputChannels : m_OutputChannels;
    if (curves.size() < sideChannels || m_KnotCounts.size() < sideChannels)
        throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
    // One new curve tag per channel of the edited side.
    std::vector<qvICCCurveFunctionTagPtr> made(sideChannels);
    for (uint32_t i = 0; i < sideChannels; ++i) {
        if (curves[i].IsEmpty()) throw qvArgumentInvalidException("Invalid Curve", QV_HERE);
        made[i] = qvICCCurveFactory::CreateTag(*curves[i], m_KnotCounts[i]);
    }
    if (type == qvICCLutBtoATag::kTypeSignature || type == qvICCLutAtoBTag::kTypeSignature) {
        qvICCLookupTableTagPtr tag;
        if (type == qvICCLutBtoATag::kTypeSignature)
            tag = qvICCLookupTableTagPtr(qvICCLutBtoATag::Create(m_InputChannels, m_OutputChannels));
        else
            tag = qvICCLookupTableTagPtr(qvICCLutAtoBTag::Create(m_InputChannels, m_OutputChannels));
        qvICCLookupTableTag& source = *m_LutTag;
        // In these two types the grid, matrix and curve sets are optional, so each is carried over
        // only when the old tag has it.
        if (old.HasCLUT()) tag->SetCLUT(source.GetCLUT());
        if (old.HasMatrix()) tag->SetMatrix(source.GetMatrix());
        if (old.HasMCurves())
            for (uint32_t i = 0; i < 3; ++i) tag->SetMCurve(i, source.GetMCurve(uint8_t(i)));
        if (m_TableSide == InputSide) {
            if (old.HasOutputCurves())
                for (uint32_t i = 0; i < m_OutputChannels; ++i)
                    tag->SetOutputCurve(i, source.GetOutputCurve(uint8_t(i)));
            for (uint32_t i = 0; i < m_InputChannels; ++i) tag->SetInputCurve(i, made[i]);
        } else {
            if (old.HasInputCurves())
                for (uint32_t i = 0; i < m_InputChannels; ++i) tag->SetInputCurve(i, source.GetInputCurve(uint8_t(i)));
            for (uint32_t i = 0; i < m_OutputChannels; ++i) tag->SetOutputCurve(i, made[i]);
        }
        lutTag = tag;
        return;
    }
    if (type == qvICCLut16Tag::kTypeSignature || type == qvICCLut8Tag::kTypeSignature) {
        qvICCLookupTableTag& source = *m_LutTag;
        // The lut8 and lut16 formats use the same number of grid points in every dimension, so the
        // first channel's number serves for all.
        const uint8_t grid = m_GridPoints.empty() ? 0 : uint8_t(m_GridPoints[0]);
        qvICCLookupTableTagPtr tag;
        if (type == qvICCLut16Tag::kTypeSignature) {
            const auto& oldLut16 = static_cast<const qvICCLut16Tag&>(old);
            // A lut16 tag stores one entry count for all its input tables and one for all its
            // output tables. The edited side takes the count of channel 0, the other side keeps
            // the old tag's count.
            const uint16_t inEntries =
                m_TableSide == InputSide ? uint16_t(m_KnotCounts[0]) : oldLut16.GetInputEntries();
            const uint16_t outEntries =
                m_TableSide == InputSide ? oldLut16.GetOutputEntries() : uint16_t(m_KnotCounts[0]);
            tag = qvICCLookupTableTagPtr(
                qvICCLut16Tag::Create(m_InputChannels, m_OutputChannels, grid, inEntries, outEntries));
        } else {
            tag = qvICCLookupTableTagPtr(qvICCLut8Tag::Create(m_InputChannels, m_OutputChannels, grid));
        }
        tag->SetCLUT(source.GetCLUT());
        // The matrix applies to XYZ input; the rebuilt tag keeps it.
        tag->SetMatrix(source.GetMatrix());
        for (uint32_t i = 0; i < m_InputChannels; ++i)
            tag->SetInputCurve(i, m_TableSide == InputSide ? made[i] : source.GetInputCurve(uint8_t(i)));
        for (uint32_t i = 0; i < m_OutputChannels; ++i)
            tag->SetOutputCurve(i, m_TableSide == OutputSide ? made[i] : source.GetOutputCurve(uint8_t(i)));
        lutTag = tag;
        return;
    }
    throw qvNotSupportedException("Unsupported Profile Table", QV_HERE);
}

// ---------------------------------------------------------------------------
// The edit

void qvAdjustGradation::Edit(const qvICCProfilePtr& profile, const std::vector<qvCurvePtr>& current,
                             const std::vector<qvCurvePtr>& change) {
    // These three calls prepare what ComputeNewCurves reads: the largest knot count, the lists of
    // curve properties and the number of channels. The last must also precede the checks below,
    // which compare against it.
    m_MaxTableEntries = FindMaxTableEntries(profile);
    AnalyseTableCurves(profile);
    SelectChannelCount();
    // Both lists must hold a curve for every channel of the side.
    if (current.size() != change.size()) throw qvArgumentOutOfRangeException("Unmatched size", QV_HERE);
    if (current.size() < m_ChannelCount)
        throw qvArgumentOutOfRangeException("Fewer curves than channels of the table side", QV_HERE);
    for (uint32_t i = 0; i < m_ChannelCount; ++i)
        if (current[i].IsEmpty() || change[i].IsEmpty()) throw qvArgumentInvalidException("Invalid Curve", QV_HERE);
    m_KnotCounts.assign(m_ChannelCount, 0);
    std::vector<qvCountedPointer<qv1DFunction>> curves(m_ChannelCount);
    ComputeNewCurves(current, change, curves);
    qvICCLookupTableTagPtr tag;
    BuildLutTag(curves, tag);
    // The profile is changed only here, so an exception in any earlier step leaves it as it was.
    // m_LutTag is not replaced, and a second Edit on the same object starts again from the table
    // read at construction.
    profile->SetTag(m_LutTagSignature, qvICCTagPtr(tag));
}

// The edit reads the table through the construction's copy of the profile's
// tag (the profile is the one the object was made on), not a new copy.
uint32_t qvAdjustGradation::FindMaxTableEntries(const qvICCProfilePtr&) const {
    const qvICCLookupTableTag& t = *m_LutTag;
    uint32_t largest = 0;
    std::vector<double> x, y;
    for (uint32_t i = 0; i < GradationSideChannels(t, m_TableSide); ++i) {
        GradationSideKnots(t, m_TableSide, i, x, y);
        largest = std::max(largest, static_cast<uint32_t>(x.size()));
    }
    return largest;
}

void qvAdjustGradation::AnalyseTableCurves(const qvICCProfilePtr&) {
    // Cleared first because the loop below appends; a repeated edit would otherwise still read the
    // first run's entries.
    for (auto* list : {&m_HasFlatEnds, &m_FlatStartIndex, &m_FlatEndIndex, &m_FlatOrFalling, &m_HasDiscontinuity,
                       &m_DiscontinuityIndex})
        list->clear();
    for (auto* list : {&m_FlatStartX, &m_FlatEndX, &m_DiscontinuityX1, &m_DiscontinuityY1, &m_DiscontinuityY0})
        list->clear();
    const qvICCLookupTableTag& t = *m_LutTag;
    m_FirstInputGridPoints = GradationGridPoints(t, 0);
    m_IsLut8 = GradationIsLut8(t);
    // Jumps are not looked for in 8-bit tables, so their channels take the paths for curves
    // without one.
    const bool detection = InputSlopeCondition() && !m_IsLut8;
    const bool trimming = OutputTrimCondition();
    std::vector<qvCurvePtr> kept;
    std::vector<double> X, Y;
    for (uint32_t i = 0; i < GradationSideChannels(t, m_TableSide); ++i) {
        GradationSideKnots(t, m_TableSide, i, X, Y);
        const double dy = Y.back() - Y.front();
        // The opposite of GradationRising, kept as a flag: such a channel goes through the edit
        // unchanged.
        m_FlatOrFalling.push_back(std::fabs(dy) < kGradationMinimumSlope || dy / (X.back() - X.front()) <= 0.0 ? 1 : 0);
        int32_t index = 0;
        double x1 = 0.0, y1 = 0.0, y0 = 0.0;
        const bool found = detection && qvDetectDiscontinuity(X, Y, index, x1, y1, y0, GradationGridPoints(t, i)) != 0;
        // Every list gets an entry for every channel, neutral when nothing was found, so that a
        // channel number is a valid index into all of them.
        m_HasDiscontinuity.push_back(found ? 1 : 0);
        // A negative index is raised to 0 before it becomes unsigned.
        m_DiscontinuityIndex.push_back(found ? uint32_t(std::max(index, 0)) : 0);
        m_DiscontinuityX1.push_back(found ? x1 : 0.0);
        m_DiscontinuityY1.push_back(found ? y1 : 0.0);
        m_DiscontinuityY0.push_back(found ? y0 : 0.0);
        const qvCurvePtr curve = GradationLinearCurve(X, Y);
        double xStart = 0.0, xEnd = 1.0;
        uint32_t iStart = 0, iEnd = 0;
        const bool flat = trimming && FindFlatEnds(*curve, xStart, xEnd, iStart, iEnd);
        m_FlatStartX.push_back(flat ? xStart : 0.0);
        m_FlatEndX.push_back(flat ? xEnd : 1.0);
        m_FlatStartIndex.push_back(flat ? iStart : 0);
        m_FlatEndIndex.push_back(flat ? iEnd : 0);
        m_HasFlatEnds.push_back(flat ? 1 : 0);
        kept.push_back(curve);
    }
    m_TableCurves.swap(kept);
}

void qvAdjustGradation::SelectChannelCount() {
    if (m_TableSide == OutputSide)
        m_ChannelCount = m_OutputChannels;
    else if (m_TableSide == InputSide)
        m_ChannelCount = m_InputChannels;
    else
        throw qvArgumentInvalidException("Invalid Table Side", QV_HERE);
}

void qvAdjustGradation::ComputeNewCurves(const std::vector<qvCurvePtr>& current, const std::vector<qvCurvePtr>& change,
                                         std::vector<qvCountedPointer<qv1DFunction>>& curves) {
    // The choice holds for all channels together. If no change curve has more than two knots, the
    // current curves are written back as they are; a single change curve with three or more makes
    // every channel combine its table curve with its change.
    bool writeBack = true;
    for (uint32_t i = 0; i < m_ChannelCount; ++i)
        if (change[i]->interpolator->GetNumKnots() > 2) writeBack = false;
    for (uint32_t i = 0; i < m_ChannelCount; ++i) {
        uint32_t count = 0;
        curves[i] = ComputeNewCurve(current[i], change[i], count, i, writeBack);
        m_KnotCounts[i] = count;
    }
    // The common count is the larger of the old table's and the longest new curve's. If one
    // channel of a 256-entry table is rebuilt with 4081 knots, the shorter rising channels are
    // resampled to 4081 as well.
    uint32_t M = m_MaxTableEntries;
    for (uint32_t c : m_KnotCounts) M = std::max(M, c);
    std::vector<double> X;
    for (uint32_t i = 0; i < m_ChannelCount; ++i) {
        // Flat or falling channels keep their own knots and count.
        if (m_KnotCounts[i] >= M || m_FlatOrFalling[i] != 0) continue;
        const auto& knots = dynamic_cast<const qv1DInterpolator&>(*curves[i]);
        const auto h = GradationHermite(knots.GetXArray(), knots.GetYArray());
        qvMakeEquallySpacedKnots(X, M, 0.0, 1.0);
        std::vector<double> Y(M);
        for (uint32_t k = 0; k < M; ++k) Y[k] = GradationClamp(h->Evaluate(X[k]));
        curves[i] = GradationLinearFunction(X, Y);
        m_KnotCounts[i] = M;
    }
}

// Works in three stages: pick the base curve, give it back the form it has in the table, then
// apply the change. Without writeBack the base is the table's own curve, which already has that
// form, so the second stage is skipped.
qvCountedPointer<qv1DFunction> qvAdjustGradation::ComputeNewCurve(const qvCurvePtr& current, const qvCurvePtr& change,
                                                                  uint32_t& knotCount, uint32_t channel,
                                                                  bool writeBack) {
    const qvCurve& table = *m_TableCurves[channel];
    if (m_FlatOrFalling[channel] != 0) {
        knotCount = table.interpolator->GetNumKnots();
        return GradationLinearFunction(table.interpolator->GetXArray(), table.interpolator->GetYArray());
    }
    const qvCurve& A = *current;
    qvCurve c(writeBack ? A : table);
    bool tableForm = writeBack;
    if (writeBack) {
        const bool trim = OutputTrimCondition();
        // The table had no jump but the current curve now starts at x1. Rounding x1 down to a
        // multiple of 1/4080 puts it on a knot of the 4081-knot curve: 0.0101 * 4080 = 41.2
        // becomes 41/4080, which is knot 41.
        if (!trim && m_HasDiscontinuity[channel] == 0 && A.x1 != 0.0) {
            const double q = std::floor(A.x1 * 4080.0) / 4080.0;
            RebuildFromFirstKnot(c, 4081, q, c.Evaluate(q, true), A.y0);
            tableForm = false;
        } else if (m_HasDiscontinuity[channel] == 1 && !trim) {
            RebuildFromFirstKnot(c, m_MaxTableEntries, m_DiscontinuityX1[channel], m_DiscontinuityY1[channel],
                                 m_DiscontinuityY0[channel]);
            tableForm = false;
        } else if (trim && A.x1 != 0.0) {
            std::vector<double> x(1, 0.0), y(1, 0.0);
            x.insert(x.end(), A.interpolator->GetXArray().begin(), A.interpolator->GetXArray().end());
            y.insert(y.end(), A.interpolator->GetYArray().begin(), A.interpolator->GetYArray().end());
            c.Initialize(c.linearInterpolateMode, qvCurve::ALLOW_BOTH, 0.0, 0.0, 0.0, 0.5);
            c.SetKnots(x, y);
        }
    }
    if (tableForm) {
        // The indices must differ, since RestoreFlatEnds divides by the distance between the two
        // ends.
        if (m_HasFlatEnds[channel] == 1 && m_FlatStartIndex[channel] != m_FlatEndIndex[channel]) {
            RestoreFlatEnds(c, m_FlatStartIndex[channel], m_FlatEndIndex[channel], m_FlatStartX[channel],
                            m_FlatEndX[channel]);
        } else {
            const uint32_t E = m_MaxTableEntries;
            std::vector<double> X, Y(E);
            qvMakeEquallySpacedKnots(X, E, 0.0, 1.0);
            uint32_t cursor = 0;
            // The ends are pinned to exactly 0 and 1. The positions rise with k, as the shared
            // cursor needs.
            for (uint32_t k = 0; k < E; ++k)
                Y[k] = k == 0 ? 0.0 : (k + 1 == E ? 1.0 : EvaluateNearKnot(c, cursor, X[k]));
            c.Initialize(c.linearInterpolateMode, qvCurve::ALLOW_BOTH, 0.0, 0.0, 0.0, 0.5);
            c.SetKnots(X, Y);
        }
    }
    std::vector<double> XB(c.interpolator->GetXArray()), YB(c.interpolator->GetYArray());
    uint32_t K = static_cast<uint32_t>(XB.size());
    if (!writeBack) {
        const qv1DInterpolator& D = *change->interpolator;
        // With fewer knots than the change curve, the table curve could not follow all its bends.
        // A table curve of 17 knots under a change of 33 is therefore first resampled to
        // m_ResampleCount knots.
        if (K < D.GetNumKnots()) {
            const uint32_t R = m_ResampleCount;
            if (K <= 2) {
                qvMakeEquallySpacedKnots(XB, R, 0.0, 1.0);
                YB = XB;
            } else {
                const auto h = GradationHermite(XB, YB);
                qvMakeEquallySpacedKnots(XB, R, 0.0, 1.0);
                YB.resize(R);
                for (uint32_t k = 0; k < R; ++k) YB[k] = GradationClamp(h->Evaluate(XB[k]));
            }
            K = R;
        }
        const auto hd = GradationHermite(D.GetXArray(), D.GetYArray());
        // The change acts on the table's output, so the new curve is change(table(x)). A knot at
        // 0.4 with a change that takes 0.4 to 0.45 ends at 0.45, and the x positions stay.
        for (double& v : YB) v = GradationClamp(hd->Evaluate(v));
    } else {
        for (double& v : YB) v = GradationClamp(v);
    }
    knotCount = K;
    return GradationLinearFunction(XB, YB);
}

// Replaces c by n evenly spaced knots that hold y0 up to the first knot and follow the curve from
// there. The start xs rarely falls on the even grid, so the nearby knot gets a value that makes
// the line to its successor pass through the wanted point. c itself may already be steepened when
// a range check raises an exception.
void qvAdjustGradation::RebuildFromFirstKnot(qvCurve& c, uint32_t n, double x1, double y1, double y0) const {
    if (n < 2) throw qvArgumentOutOfRangeException("At least two knot points required", QV_HERE);
    const double step = 1.0 / double(n - 1);
    // Starts less than one knot step apart count as the same; then the given x1 is used, otherwise
    // the curve's own.
    const bool match = std::fabs(c.x1 - x1) < step;
    const double xs = match ? x1 : c.x1;
    // Step between grid points on the first input; without a usable grid the step of a 17-point
    // grid is taken.
    const double g = m_FirstInputGridPoints >= 2 ? 1.0 / double(m_FirstInputGridPoints - 1) : 0.0625;
    const double gq = std::floor(g * 65535.0);
    // A curve starting at the origin without a jump needs no rebuild and keeps its knots and their
    // number.
    if (y0 == 0.0 && xs == 0.0) return;
    const double L = c.interpolator->GetXArray().back();
    std::vector<double> G;
    qvMakeEquallySpacedKnots(G, n, 0.0, L);
    double xn0 = xs;
    // Snaps to the last even knot not beyond xs, but never to knot 0, which must hold y0. With n =
    // 256 and xs = 0.01, knot 3 at 0.01176 is the first beyond, so xn0 is knot 2 at 0.00784.
    if (step >= xs) {
        xn0 = step;
    } else {
        for (uint32_t k = 1; k < n; ++k)
            if (G[k] > xs) {
                xn0 = G[k - 1];
                break;
            }
    }
    // The snapped knot's line reaches to the knot after it, which must exist.
    for (uint32_t k = 0; k < n; ++k)
        if (!(k == 0 || G[k] < xn0 - 1e-7) && std::fabs(xn0 - G[k]) < 0.5 / double(n - 1) && k + 1 >= n)
            throw qvArgumentOutOfRangeException("The first knot lies on the curve's last knot", QV_HERE);
    // Steepened before Y1 is read, so that Y1 and the later samples come from the same curve.
    c.EnforceMinimumSlope(kGradationMinimumSlope);
    const double Y1 = c.Evaluate(c.x1, match);
    const auto code = [](double v) { return uint16_t(uint32_t(v * 65535.0 + 0.5)); };
    // A start value is refused if it differs from y1 even as a 16-bit code and lies below both y1
    // and the first grid step. With 33 grid points that step is 2047/65535, about 0.0312: for y1 =
    // 0.05 a Y1 of 0.02 is refused and 0.04 is accepted.
    if (Y1 != y1 && code(Y1) != code(y1) && std::min(gq / 65535.0, y1) > Y1) {
        char text[512];
        std::snprintf(text, sizeof text, "Trying to change Y1 %f to be lower than grid size based minY1 %f\n", Y1,
                      y1);
        throw qvArgumentOutOfRangeException(GradationMessage(text), QV_HERE);
    }
    if (xs - step > c.x1 || c.x1 > 0.1) {
        char text[512];
        std::snprintf(text, sizeof text,
                      "Trying to change X1 %f out of range, [max 0.1], original X1 %f  (diff = %f) "
                      "bQuantizedX1Match %s\n",
                      c.x1, x1, c.x1 - x1, match ? "true" : "false");
        throw qvArgumentOutOfRangeException(GradationMessage(text), QV_HERE);
    }
    std::vector<double> values(n);
    for (uint32_t k = 0; k < n; ++k) {
        const double xk = G[k];
        if (k == 0 || xk < xn0 - 1e-7) {
            values[k] = y0;
        } else if (std::fabs(xn0 - xk) < 0.5 / double(n - 1)) {
            const double xn = G[k + 1] * L;
            const double yn = c.Evaluate(xn, match);
            // The value at xk for which the line to (xn, yn) passes through (xs, Y1). With xk =
            // 0.02, xs = 0.025, xn = 0.03, Y1 = 0.10 and yn = 0.12 it is (0.001 - 0.0006) / 0.005
            // = 0.08, and halfway to 0.12 lies 0.10.
            values[k] = ((xn - xk) * Y1 - yn * (xs - xk)) / (xn - xs);
        } else {
            values[k] = c.Evaluate(xk, match);
        }
    }
    // Only now may c be replaced, since the values above were all read from it.
    c = qvCurve(true, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0);
    c.SetKnots(G, values);
}

// Squeezes the trimmed curve back between xStart and xEnd and fills both sides with its end
// values, except knot 0, which is set to 0. With 256 knots and ends at 5 and 250, knot 100 reads
// the curve at 95/245 = 0.388.
void qvAdjustGradation::RestoreFlatEnds(qvCurve& c, uint32_t iStart, uint32_t iEnd, double xStart,
                                        double xEnd) const {
    const double ys = c.Evaluate(0.0);
    const double ye = c.interpolator->GetYArray().back();
    std::vector<double> X, Y(m_MaxTableEntries);
    qvMakeEquallySpacedKnots(X, m_MaxTableEntries, 0.0, 1.0);
    uint32_t cursor = 0;
    for (uint32_t k = 0; k < m_MaxTableEntries; ++k) {
        if (k == 0)
            Y[k] = 0.0;
        else if (k < iStart)
            Y[k] = ys;
        else if (k > iEnd)
            Y[k] = ye;
        else
            Y[k] = EvaluateNearKnot(c, cursor, (X[k] - xStart) / (xEnd - xStart));
    }
    c.SetKnots(X, Y);
}

// Returns a knot's stored value when x practically hits it, so that rounding in x does not disturb
// table values, and interpolates otherwise. The cursor only moves forward, which saves a search
// per call but needs calls with rising x and a cursor starting at 0.
double qvAdjustGradation::EvaluateNearKnot(const qvCurve& c, uint32_t& cursor, double x) const {
    // A thousandth of the table's knot step, about 0.0000039 for 256 entries; the lower bound of 2
    // keeps the divisor from being 0.
    const double t = 0.001 / double(std::max(m_MaxTableEntries, 2u) - 1);
    const std::vector<double>& X = c.interpolator->GetXArray();
    const std::vector<double>& Y = c.interpolator->GetYArray();
    if (X.empty()) return c.Evaluate(x);
    // After a hit on the last knot the cursor stands one past the end, so it is brought back
    // before use.
    uint32_t k = std::min<uint32_t>(cursor, uint32_t(X.size() - 1));
    if (std::fabs(x - X[k]) < t) {
        cursor = k + 1;
        return Y[k];
    }
    // x lies before the cursor's knot, between two knots; the cursor stays for the next call.
    if (X[k] > x) return c.Evaluate(x);
    while (k + 1 < X.size() && x > X[k] + t) ++k;
    cursor = k;
    if (std::fabs(x - X[k]) <= t) {
        cursor = k + 1;
        return Y[k];
    }
    return c.Evaluate(x);
}
