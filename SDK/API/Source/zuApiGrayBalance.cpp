// The exported grey-balance calls: a table's output moved along its grey
// axis towards given curves, and the grey balance read back as curve
// handles; with the curve conversions between the callers' units and the
// table's encoding.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiEditorSupport.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "API/Source/zuApiGradation.h"
#include "API/zuApi.h"
#include "ColorEditors/qvAdjustGrayBalance.h"
#include "ICC/qvICCLutTags.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuProfile.h"

namespace {

constexpr uint32_t kGreyCallLab = qvICCSignature("Lab ");
const std::vector<double> kDefaultGreyKnots = {0.0, 0.05, 0.25, 0.5, 0.75, 0.97, 1.0};
const std::vector<double> kGreyLevels = {0, 0.0625, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.9375, 1};

// x and y are matching knots and values. SetKnots may raise qvException, so callers run this
// inside a try block that turns it into 13.
qvCurvePtr zuGreyKnotCurve(bool linear, const std::vector<double>& x, const std::vector<double>& y) {
    qvCurvePtr curve(new qvCurve(linear, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
    curve->SetKnots(x, y);
    return curve;
}

// Dereferences the tag, so it may be called only after GetLutTag has returned 0.
bool zuIsLut16(const qvICCLookupTableTagPtr& tag) { return tag->GetTypeSignature() == qvICCLut16Tag::kTypeSignature; }

// One converted curve per given curve: knots at positions, values the given
// curve at the matching points; 13 for an empty curve, out then unchanged.
int32_t zuResampledCurves(const std::vector<double>& positions, const std::vector<double>& points,
                          const std::vector<qvCurvePtr>& curves, std::vector<qvCurvePtr>& out) {
    // positions and points must have equal length, since values is sized by points and then paired
    // with positions. No given curves is not an error: out becomes empty and the result is 0.
    std::vector<qvCurvePtr> made;
    std::vector<double> values(points.size());
    for (const qvCurvePtr& curve : curves) {
        if (curve.IsEmpty()) return 13;
        for (size_t k = 0; k < points.size(); ++k) values[k] = curve->Evaluate(points[k]);
        made.push_back(zuGreyKnotCurve(false, positions, values));
    }
    out.swap(made);
    return 0;
}

}  // namespace

// The table is stored point by point, and its first channel supplies the knots shared by all the
// curves made from the others. A table with one channel therefore succeeds with no curves. In mode
// 0 the data does not shape the curves, yet it must still be present and finite.
int32_t zuConvertGrayTableToCurves(uint32_t mode, const zuDoubleList* table, std::vector<qvCurvePtr>& out) {
    const uint32_t n = table->channels, points = table->points;
    // The mode 0 limit also keeps the index into the 7 default knots in range.
    if (n == 0 || points < 2 || (mode == 0 && points > kDefaultGreyKnots.size())) return 13;
    if (table->data == nullptr) return 13;
    // Raises an exception rather than returning 13, and stands outside the try block, so a NaN or
    // infinity reaches the caller as an exception.
    zuCheckFiniteList("grayTable", *table);
    std::vector<std::vector<double>> rows(n, std::vector<double>(points));
    // Turns the interleaved points into one row per channel: with n = 4, channel 1 of point 2 is
    // data[2 * 4 + 1] = data[9]. In mode 0 every row gets the same default knots, which makes each
    // curve an identity; 3 points give 0, 0.05, 0.25.
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t p = 0; p < points; ++p) rows[j][p] = mode == 0 ? kDefaultGreyKnots[p] : table->data[p * n + j];
    std::vector<qvCurvePtr> made;
    try {
        // Starts at 1 because row 0 is the grey levels. These curves are built with the linear
        // flag set, unlike the other curves made in the conversions here.
        for (uint32_t j = 1; j < n; ++j) made.push_back(zuGreyKnotCurve(true, rows[0], rows[j]));
    } catch (const qvException&) {
        return 13;
    }
    out.swap(made);
    return 0;
}

// The reverse direction of zuConvertPCSCurvesToLab: the three curves are sampled at each grey
// level, the triple is encoded as one colour, and the encoded channels become the new values. The
// knots stay grey levels; only the values change units. Curves after the third are ignored.
int32_t zuConvertLabCurvesToPCS(uint32_t intent, uint32_t table, const qvICCProfilePtr& profile,
                                const std::vector<qvCurvePtr>& curves, std::vector<qvCurvePtr>& out) {
    try {
        qvICCLookupTableTagPtr tag;
        if (qvEditFunctions::GetLutTag(intent, table, profile, tag) != 0) return 13;
        if (curves.size() < 3) return 13;
        const bool lut16 = zuIsLut16(tag);
        std::vector<std::vector<double>> rows(3, std::vector<double>(kGreyLevels.size()));
        std::vector<double> lab(3), encoded(3);
        for (size_t k = 0; k < kGreyLevels.size(); ++k) {
            for (size_t c = 0; c < 3; ++c) {
                if (curves[c].IsEmpty()) return 13;
                lab[c] = curves[c]->Evaluate(kGreyLevels[k]);
            }
            // The lut16 scaling by 257/256 has to come before the encoding. L* 100 becomes
            // 100.390625, and a* 127 becomes 255 / 255 * 255.99609375 - 128 = 127.99609375.
            if (lut16) {
                lab[0] *= 1.00390625;
                for (size_t c = 1; c < 3; ++c) lab[c] = (lab[c] + 128.0) / 255.0 * 255.99609375 - 128.0;
            }
            qvEditFunctions::EncodePCS(lab, tag, kGreyCallLab, encoded);
            for (size_t c = 0; c < 3; ++c) rows[c][k] = encoded[c];
        }
        std::vector<qvCurvePtr> made;
        for (size_t c = 0; c < 3; ++c) made.push_back(zuGreyKnotCurve(false, kGreyLevels, rows[c]));
        out.swap(made);
    } catch (const qvException&) {
        return 13;
    }
    return 0;
}

// Here the curves' input axis changes units, not their values. Each lightness is encoded to find
// its new knot position, and the given curve's value at that lightness is kept there. Any number
// of curves is converted, each in the same way.
int32_t zuConvertLightnessCurvesToPCS(uint32_t intent, uint32_t table, const qvICCProfilePtr& profile,
                                      const std::vector<qvCurvePtr>& curves, std::vector<qvCurvePtr>& out) {
    try {
        qvICCLookupTableTagPtr tag;
        if (qvEditFunctions::GetLutTag(intent, table, profile, tag) != 0) return 13;
        const bool lut16 = zuIsLut16(tag);
        std::vector<double> l(33), e(33), encoded(3);
        for (uint32_t k = 0; k <= 32; ++k) {
            // Steps of 100/32: k = 16 gives L* 50 and k = 32 gives 100.
            l[k] = 3.125 * k;
            // Neutral colours are encoded, with a* and b* at 0, and only the first encoded channel
            // is used.
            qvEditFunctions::EncodePCS({lut16 ? l[k] * 1.00390625 : l[k], 0.0, 0.0}, tag, kGreyCallLab, encoded);
            e[k] = encoded[0];
        }
        // Called inside the try block, so a qvException from evaluating a curve or setting its
        // knots also ends as 13.
        return zuResampledCurves(e, l, curves, out);
    } catch (const qvException&) {
        return 13;
    }
}

// The opposite change of axis: even steps of encoded lightness are decoded to L*, which become the
// knots, while the values are read from the given curves at the encoded steps.
int32_t zuConvertPCSCurvesToLightness(uint32_t intent, uint32_t table, const qvICCProfilePtr& profile,
                                      const std::vector<qvCurvePtr>& curves, std::vector<qvCurvePtr>& out) {
    try {
        qvICCLookupTableTagPtr tag;
        if (qvEditFunctions::GetLutTag(intent, table, profile, tag) != 0) return 13;
        const bool lut16 = zuIsLut16(tag);
        std::vector<double> x(33), l(33), lab(3);
        for (uint32_t k = 0; k <= 32; ++k) {
            x[k] = k == 32 ? 1.0 : k / 32.0;
            qvEditFunctions::DecodePCS({x[k], 0.0, 0.0}, tag, kGreyCallLab, lab);
            // Undoes the 1.00390625 used when encoding for a lut16 tag, so a decoded 100.390625 is
            // placed at knot 100.
            l[k] = lut16 ? lab[0] * (256.0 / 257.0) : lab[0];
        }
        return zuResampledCurves(l, x, curves, out);
    } catch (const qvException&) {
        return 13;
    }
}

namespace {

// The output channel count of the selected table, or 0 without one.
uint32_t zuTableOutputs(uint32_t intent, uint32_t table, const qvICCProfilePtr& profile) {
    qvICCLookupTableTagPtr tag;
    if (qvEditFunctions::GetLutTag(intent, table, profile, tag) != 0) return 0;
    return tag->GetNumOutputs();
}

}  // namespace

extern "C" {

zuStatus zuEditProfileGrayBalance(zuHandle* key, uint32_t intent, uint32_t table, uint32_t mode,
                                  const zuDoubleList* grayTable, const zuHandleList* curves,
                                  const zuColorCorrectionRanges* ranges, zuHandle* profile) {
    zuProfile* p = nullptr;
    zuProfile* reference = nullptr;
    // This runs before Require has tested the arguments, so a null ranges must be handled here.
    zuHandle* referenceHandle = ranges != nullptr ? ranges->referenceProfile : nullptr;
    return zuCall("zuEditProfileGrayBalance", key)
        .Require(grayTable, curves, ranges, profile)
        .Use(profile, p)
        .Use(referenceHandle, reference, zuUseOptional | zuUseIgnoreFault)
        .Run([&] {
            const uint32_t editIntent = zuClampIntent(intent);
            const uint32_t editTable = zuClampTable(table);
            const qvICCProfilePtr edited = p->GetObject();
            const qvEditRangeRecord record =
                zuRangeRecord(*ranges, reference != nullptr ? reference->GetObject() : edited);
            // Modes 0, 1 and 2 pass unchanged, and 3 or more becomes 1. The grey table conversion
            // can take the raw mode because it only distinguishes 0 from the rest.
            const uint32_t editorMode = mode >= 3 ? 1u : mode;
            std::vector<qvCurvePtr> grey;
            if (zuConvertGrayTableToCurves(mode, grayTable, grey) != 0) return 13;
            zuLockList locks;
            std::vector<qvCurvePtr> given, converted;
            zuTakeCurveList(*curves, locks, given, "invalid gray balance curves", 0);
            // Every count is checked, and every curve converted, before the editor runs.
            const int32_t status =
                editTable == DeviceToPCSTable
                    ? zuConvertLabCurvesToPCS(editIntent, editTable, edited, given, converted)
                    : zuConvertLightnessCurvesToPCS(editIntent, editTable, edited, given, converted);
            if (status != 0) return 13;
            // Other tables need at least one curve per output: with four outputs, three curves are
            // refused and five are accepted. The Lab conversion has already insisted on three
            // curves, so that branch needs no such test.
            if (editTable != DeviceToPCSTable && converted.size() < zuTableOutputs(editIntent, editTable, edited))
                return 13;
            // The editor works in the table's encoding, so it receives the converted curves and
            // not the given ones.
            auto editor = zuMakeEditor<qvAdjustGrayBalance>(edited, editTable, editIntent, editorMode, grey);
            editor.Edit(edited, converted, record);
            return 0;
        });
}

zuStatus zuGetProfileGrayBalanceCurves(zuHandle* key, zuHandle* profile, uint32_t table, uint32_t mode,
                                       const zuDoubleList* grayTable, uint32_t intent, zuHandleList* outCurves) {
    zuProfile* p = nullptr;
    return zuCall("zuGetProfileGrayBalanceCurves", key)
        .Require(profile, grayTable, outCurves)
        .Use(profile, p)
        .Run([&] {
            const uint32_t editTable = zuClampTable(table);
            const uint32_t editorMode = mode >= 3 ? 1u : mode;
            const uint32_t editIntent = zuClampIntent(intent);
            const qvICCProfilePtr read = p->GetObject();
            std::vector<qvCurvePtr> grey;
            if (zuConvertGrayTableToCurves(mode, grayTable, grey) != 0) return 13;
            const uint32_t count = outCurves->channels;
            // Tested before the editor is built; a null array is accepted only with a count of 0.
            if (count != 0 && outCurves->data == nullptr) return 13;
            std::vector<double> positions(33);
            for (uint32_t k = 0; k <= 32; ++k) positions[k] = k == 32 ? 1.0 : k / 32.0;
            auto editor = zuMakeEditor<qvAdjustGrayBalance>(read, editTable, editIntent, editorMode, grey);
            // The AToB read samples its three PCS channels; another table's
            // read at most its output channels.
            const uint32_t available = editTable == DeviceToPCSTable ? 3u : editor.GetLutHandler()->GetOutputChannelCount();
            if (count > available) return 13;
            // The Lab conversion needs all three channels to decode a colour, so three are sampled
            // even if the caller asks for one. For another table only the requested curves are
            // sampled, and a count of 0 leads to an empty, successful result.
            const uint32_t sampled = editTable == DeviceToPCSTable ? 3u : count;
            std::vector<qvCurvePtr> tableCurves(sampled), converted;
            // The curves come back in the table's encoding, sampled at the 33 positions.
            for (uint32_t i = 0; i < sampled; ++i) editor.GetGrayBalanceCurve(tableCurves[i], positions, editTable, i);
            const int32_t status =
                editTable == DeviceToPCSTable
                    ? zuConvertPCSCurvesToLab(editIntent, editTable, positions, read, tableCurves, converted)
                    : zuConvertPCSCurvesToLightness(editIntent, editTable, read, tableCurves, converted);
            if (status != 0) return status;
            // Handles are made only after all sampling and conversion has succeeded. For
            // DeviceToPCSTable a count of 1 returns just the L* curve.
            for (uint32_t i = 0; i < count; ++i)
                outCurves->data[i] =
                    zuNewHandle(std::make_unique<zuCurve>(converted[i]), "zuGetProfileGrayBalanceCurves");
            return 0;
        });
}

}  // extern "C"
