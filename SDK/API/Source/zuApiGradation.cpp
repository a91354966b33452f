// The exported gradation calls: the curves of one side of a profile's
// lookup table read out as curve handles, edited by change curves, or
// replaced by given curves.
#include "API/Source/zuApiGradation.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiEditorSupport.h"
#include "API/Source/zuApiFrame.h"
#include "API/zuApi.h"
#include "ICC/qvICCLutTags.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuProfile.h"

// Each knot is run through the first three table curves, the three results are decoded together as
// one Lab colour, and the decoded channels become the curve values at that knot. DecodePCS takes a
// whole colour, so all three curves are needed even if a caller wants only one result.
int32_t zuConvertPCSCurvesToLab(uint32_t intent, uint32_t table, const std::vector<double>& knots,
                                const qvICCProfilePtr& profile, const std::vector<qvCurvePtr>& tableCurves,
                                std::vector<qvCurvePtr>& out) {
    static const double kDefaultKnots[] = {0, 0.0625, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.9375, 1};
    // Fewer than 4 given knots are replaced altogether, not filled up: 3 knots give the 11
    // defaults, 4 knots are used as they are.
    const std::vector<double> used =
        knots.size() >= 4 ? knots : std::vector<double>(std::begin(kDefaultKnots), std::end(kDefaultKnots));
    const size_t n = used.size();
    // Row 0 holds the knots and rows 1 to 3 the L*, a* and b* values, hence the c + 1 when they
    // are filled.
    std::vector<std::vector<double>> rows(4, std::vector<double>(n));
    try {
        qvICCLookupTableTagPtr tag;
        const int32_t status = qvEditFunctions::GetLutTag(intent, table, profile, tag);
        if (status != 0) return status;
        if (tableCurves.size() < 3) return 13;
        // The curves are dereferenced in the sampling loop, so an empty one has to be refused
        // first.
        for (size_t c = 0; c < 3; ++c)
            if (tableCurves[c].IsEmpty()) return 13;
        const bool lut16 = tag->GetTypeSignature() == qvICCLut16Tag::kTypeSignature;
        std::vector<double> encoded(3), lab(3);
        for (size_t k = 0; k < n; ++k) {
            const double t = used[k];
            for (size_t c = 0; c < 3; ++c) encoded[c] = tableCurves[c]->Evaluate(t);
            qvEditFunctions::DecodePCS(encoded, tag, qvICCSignature("Lab "), lab);
            // For a lut16 tag the decoded values shrink by 256/257, L* directly and a* and b*
            // measured from -128. L* 100.390625 becomes 100, and a* 127.99609375 becomes
            // 255.99609375 / 255.99609375 * 255 - 128 = 127. zuConvertLabCurvesToPCS applies the
            // reciprocal factor, so the two must be changed together.
            if (lut16) {
                lab[0] *= 256.0 / 257.0;
                for (size_t c = 1; c < 3; ++c) lab[c] = (lab[c] + 128.0) / 255.99609375 * 255.0 - 128.0;
            }
            rows[0][k] = t;
            for (size_t c = 0; c < 3; ++c) rows[c + 1][k] = lab[c];
        }
        std::vector<qvCurvePtr> made;
        for (size_t c = 1; c <= 3; ++c) {
            qvCurvePtr curve(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0));
            curve->SetKnots(rows[0], rows[c]);
            made.push_back(curve);
        }
        // The swap comes after the last step that can fail, which is what keeps out unchanged on
        // an error.
        out.swap(made);
    } catch (const qvException&) {
        // Only qvException is turned into a status; an exception of another type passes on to the
        // caller.
        return 13;
    }
    return 0;
}

namespace {

// The PCS is the output side (nonzero) of a device-to-PCS table and the input side (0) of a
// PCS-to-device table. For other table values neither side counts as PCS.
bool zuIsPCSSide(uint32_t table, uint32_t side) {
    return (side != 0 && table == DeviceToPCSTable) || (side == 0 && table == PCSToDeviceTable);
}

// The edit and the put: the given curves are change curves (edit) or the
// curves to store (put, with identity change curves).
int32_t zuRunGradation(bool put, uint32_t intent, uint32_t table, uint32_t side, const zuHandleList& list,
                       const qvICCProfilePtr& profile) {
    const uint32_t editIntent = zuClampIntent(intent);
    const uint32_t editTable = zuClampTable(table);
    const uint32_t editSide = side != 0 ? 1u : 0u;
    // The refusal comes before the profile's curves are read or the caller's handles are taken.
    // With DeviceToPCSTable, side 1 ends here and side 0 goes on.
    if (zuIsPCSSide(editTable, editSide)) throw zuApiException(13, "Editing Gradation Curves in PCS is prohibited.");
    std::vector<qvCurvePtr> tableCurves;
    qvICCLookupTableTagPtr tag;
    qvAdjustGradation::GetGradationCurves(editSide, editIntent, editTable, profile, tag, tableCurves, true);
    zuLockList locks;
    std::vector<qvCurvePtr> given;
    zuTakeCurveList(list, locks, given, "Incorrect size of change curves.", 13);
    // The caller has to give one curve for each curve of the chosen side: a side with four curves
    // refuses both three and five.
    if (given.size() != tableCurves.size())
        throw zuApiException(13, "Mismatched size of change curves and selected table.");
    auto editor = zuMakeEditor<qvAdjustGradation>(profile, editTable, editIntent, editSide);
    if (put) {
        // Edit takes base curves and change curves. In a put the given curves are the base, so
        // each is paired with an identity change curve and nothing further is applied to it.
        std::vector<qvCurvePtr> identity;
        for (size_t i = 0; i < given.size(); ++i)
            identity.push_back(qvCurvePtr(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)));
        editor.Edit(profile, given, identity);
    } else {
        // In an edit the curves just read from the table are the base, and the caller's curves act
        // as the changes to them.
        editor.Edit(profile, tableCurves, given);
    }
    return 0;
}

}  // namespace

extern "C" {

zuStatus zuGetGradationCurves(zuHandle* key, zuHandle* profile, uint32_t table, uint32_t tableSide, uint32_t intent,
                              zuHandleList* outCurves) {
    // Filled in by Use, and read only inside the Run body.
    zuProfile* p = nullptr;
    return zuCall("zuGetGradationCurves", key)
        .Require(profile, outCurves)
        .Use(profile, p)
        .Run([&] {
            const uint32_t editIntent = zuClampIntent(intent);
            const uint32_t editTable = zuClampTable(table);
            const uint32_t side = tableSide != 0 ? 1u : 0u;
            const qvICCProfilePtr read = p->GetObject();
            std::vector<qvCurvePtr> curves;
            qvICCLookupTableTagPtr tag;
            int32_t status = qvAdjustGradation::GetGradationCurves(side, editIntent, editTable, read, tag, curves, true);
            if (status != 0) return status;
            if (zuIsPCSSide(editTable, side)) {
                // The 33 positions are steps of 1/32, so k = 8 gives 0.25. Being more than 3, they
                // are used as the knots in place of the defaults.
                std::vector<double> positions(33);
                for (uint32_t k = 0; k <= 32; ++k) positions[k] = double(k) / 32.0;
                std::vector<qvCurvePtr> lab;
                status = zuConvertPCSCurvesToLab(editIntent, editTable, positions, read, curves, lab);
                if (status != 0) return status;
                // From here on there are exactly three curves, in the order L*, a*, b*, so a
                // request for a fourth is refused below.
                curves.swap(lab);
            }
            // A count above the curves read, or without an array, is refused
            // before any handle is made.
            if (outCurves->channels > curves.size()) return 13;
            // A request for 0 curves needs no array and succeeds without writing anything.
            if (outCurves->channels != 0 && outCurves->data == nullptr) return 13;
            // A count below the number of curves read is allowed and returns the first ones.
            for (uint32_t i = 0; i < outCurves->channels; ++i)
                outCurves->data[i] = zuNewHandle(std::make_unique<zuCurve>(curves[i]), "zuGetGradationCurves");
            return 0;
        });
}

zuStatus zuEditProfileGradation(zuHandle* key, uint32_t intent, uint32_t table, uint32_t tableSide,
                                const zuHandleList* curves, zuHandle* profile) {
    zuProfile* p = nullptr;
    return zuCall("zuEditProfileGradation", key)
        .Require(curves, profile)
        .Use(profile, p)
        .Run([&] { return zuRunGradation(false, intent, table, tableSide, *curves, p->GetObject()); });
}

zuStatus zuPutGradationCurves(zuHandle* key, uint32_t intent, uint32_t table, uint32_t tableSide,
                              const zuHandleList* curves, zuHandle* profile) {
    zuProfile* p = nullptr;
    return zuCall("zuPutGradationCurves", key)
        .Require(curves, profile)
        .Use(profile, p)
        .Run([&] { return zuRunGradation(true, intent, table, tableSide, *curves, p->GetObject()); });
}

}  // extern "C"
