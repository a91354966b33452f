// The exported colour-correction, black-point and white-point calls: the
// colours brought into the selected table's encoding, then the editors run
// on the profile behind the handle.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "API/Source/zuApiEditorSupport.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "API/zuApi.h"
#include "ColorEditors/qvAdjustBlackPoint.h"
#include "ColorEditors/qvAdjustWhitePoint.h"
#include "ColorEditors/qvColorCorrection.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuProfile.h"

namespace {

// The Lab colour in the Lab encoding of the table of the intent: 0, or 13
// when the table is missing or unusable or the colour too short.
int32_t zuEncodeLabForLutTag(uint32_t intent, uint32_t table, const qvICCProfilePtr& profile,
                             const std::vector<double>& lab, std::vector<double>& encoded) {
    // Gives the encoder a destination of three values, also when the caller passes an empty
    // vector.
    encoded.resize(3, 0.0);
    // A qvException from the lookup or the encoding becomes the same 13 as a missing table, so
    // callers have a single failure code to handle.
    try {
        qvICCLookupTableTagPtr tag;
        if (qvEditFunctions::GetLutTag(intent, table, profile, tag) != 0) return 13;
        // A list of two channels, for example, ends here before the encoder could read a third
        // value.
        if (lab.size() < 3) return 13;
        qvEditFunctions::EncodePCS(lab, tag, qvICCSignature("Lab "), encoded);
    } catch (const qvException&) {
        return 13;
    }
    return 0;
}

// The colour list's first point (channels values); a count without data is refused.
bool zuColourOf(const zuDoubleList* list, std::vector<double>& colour) {
    // Zero channels with a null pointer passes and gives an empty colour, which the Lab encoder
    // later refuses if it needs it. The point count is not looked at: of a list of five points
    // only the first is taken.
    if (list->channels != 0 && list->data == nullptr) return false;
    colour.assign(list->data, list->data + list->channels);
    return true;
}

// What both calls hand the editor: the intent (at most 3), the table (3 or
// more is 0), the side and both colours as the editor takes them.
struct zuCorrectionInput {
    // Intent and table are stored after clamping. The editor must be built with these and not with
    // the caller's raw arguments, because the colours were encoded for exactly this table.
    uint32_t intent;
    uint32_t table;
    // Held to 0 for the table's input side or 1 for its output side.
    int32_t side;
    // Lab colours are already in the table's encoding here, while device colours are the caller's
    // plain values.
    std::vector<double> from, to;
};

// Both colours as the editor takes them; 0 or the encoding's 13.
int32_t zuEditColours(uint32_t intent, uint32_t table, int32_t targetInOutputSpace, const qvICCProfilePtr& profile,
                      const zuDoubleList* source, const zuDoubleList* target, std::vector<double>& from,
                      std::vector<double>& to) {
    if (!zuColourOf(source, from) || !zuColourOf(target, to)) return 13;
    // The lists are rewrapped as a single point, so only the values that will be used are checked.
    // A NaN in a later point does not fail the call.
    zuCheckFiniteList("source", zuDoubleList{source->channels, 1, source->data});
    zuCheckFiniteList("target", zuDoubleList{target->channels, 1, target->data});
    std::vector<double> encoded;
    // The source is always on the table's input side. That is Lab for PCSToDeviceTable, which
    // needs encoding, and device values otherwise, which pass unchanged.
    if (table == PCSToDeviceTable) {
        if (zuEncodeLabForLutTag(intent, PCSToDeviceTable, profile, from, encoded) != 0) return 13;
        // Copied, because encoded is used again for the target below.
        from = encoded;
    }
    // The target is Lab on the input side of PCSToDeviceTable or on the output side of
    // DeviceToPCSTable. With PCSToDeviceTable and side 1, for example, the source is encoded above
    // and the target stays as device values.
    if ((targetInOutputSpace == 0 && table == PCSToDeviceTable) ||
        (targetInOutputSpace == 1 && table == DeviceToPCSTable)) {
        if (zuEncodeLabForLutTag(intent, table, profile, to, encoded) != 0) return 13;
        to = encoded;
    }
    return 0;
}

int32_t zuPrepareCorrection(uint32_t intent, uint32_t table, int32_t targetInOutputSpace,
                            const qvICCProfilePtr& profile, const zuDoubleList* source, const zuDoubleList* target,
                            zuCorrectionInput& input) {
    input.intent = zuClampIntent(intent);
    input.table = zuClampTable(table);
    // Any nonzero argument, such as -1 or 7, becomes 1. The encoding step compares with exactly 0
    // and 1, so a raw 7 would leave a Lab target unencoded.
    input.side = targetInOutputSpace != 0 ? 1 : 0;
    return zuEditColours(input.intent, input.table, input.side, profile, source, target, input.from, input.to);
}

}  // namespace

extern "C" {

zuStatus zuEditProfileColorCorrection(zuHandle* key, uint32_t intent, uint32_t table, int32_t targetInOutputSpace,
                                      const zuDoubleList* source, const zuDoubleList* target,
                                      const zuColorCorrectionRanges* ranges, zuHandle* profile) {
    zuProfile* p = nullptr;
    zuProfile* reference = nullptr;
    // This runs before Require has tested the pointers, so ranges may still be null here.
    zuHandle* referenceHandle = ranges != nullptr ? ranges->referenceProfile : nullptr;
    return zuCall("zuEditProfileColorCorrection", key)
        .Require(source, target, ranges, profile)
        .Use(profile, p)
        .Use(referenceHandle, reference, zuUseOptional | zuUseIgnoreFault)
        .Run([&] {
            const qvICCProfilePtr edited = p->GetObject();
            zuCorrectionInput in;
            // All input is clamped, checked and encoded before an editor exists, so a bad colour
            // returns before Edit has touched the profile.
            const int32_t status = zuPrepareCorrection(intent, table, targetInOutputSpace, edited, source, target, in);
            if (status != 0) return status;
            // The reference profile is optional and its faults are ignored. When it is absent or
            // unusable the ranges are built against the edited profile itself.
            const qvEditRangeRecord record =
                zuRangeRecord(*ranges, reference != nullptr ? reference->GetObject() : edited);
            auto editor = zuMakeEditor<qvColorCorrection>(edited, in.table, in.intent, uint32_t(in.side));
            editor.Edit(edited, in.from, in.to, record);
            return 0;
        });
}

zuStatus zuEditProfileColorCorrectionMode(zuHandle* key, uint32_t intent, uint32_t table,
                                          int32_t targetInOutputSpace, const zuDoubleList* source,
                                          const zuDoubleList* target, zuHandle* profile, zuHandle* referenceProfile,
                                          zuHandle* options, zuHandle* results) {
    zuProfile* p = nullptr;
    zuDictionary* o = nullptr;
    zuDictionary* r = nullptr;
    zuProfile* reference = nullptr;
    return zuCall("zuEditProfileColorCorrectionMode", key)
        .Require(source, target, profile, options, results)
        .Use(profile, p)
        .Use(options, o)
        .Use(results, r, zuUseAnyNumbers)
        .Use(referenceProfile, reference, zuUseOptional | zuUseIgnoreFault)
        .Run([&] {
            // From here the steps match zuEditProfileColorCorrection, but the editor takes its
            // settings from the options dictionary and gets the results dictionary in place of a
            // range record.
            const qvICCProfilePtr edited = p->GetObject();
            zuCorrectionInput in;
            const int32_t status = zuPrepareCorrection(intent, table, targetInOutputSpace, edited, source, target, in);
            if (status != 0) return status;
            auto editor = zuMakeEditor<qvColorCorrection>(edited, in.table, in.intent, uint32_t(in.side));
            // Without a usable reference an empty pointer is passed, whereas the range-based call
            // substitutes the edited profile.
            editor.EditWithOptions(edited, reference != nullptr ? reference->GetObject() : qvICCProfilePtr(),
                                   in.from, in.to, o->GetPointer(), r->GetPointer());
            return 0;
        });
}

}  // extern "C"

namespace {

// The Lab of a colour in the Lab encoding of the table of the intent: 0, or
// 13 when the table is missing or unusable.
int32_t zuDecodeLabFromLutTag(uint32_t intent, uint32_t table, const qvICCProfilePtr& profile,
                              std::vector<double>& lab, const std::vector<double>& encoded) {
    lab.resize(3, 0.0);
    try {
        qvICCLookupTableTagPtr tag;
        const int32_t status = qvEditFunctions::GetLutTag(intent, table, profile, tag);
        // The lookup's own status is passed on unchanged, while the encoding counterpart turns
        // each failure into 13.
        if (status != 0) return status;
        qvEditFunctions::DecodePCS(encoded, tag, qvICCSignature("Lab "), lab);
    } catch (const qvException&) {
        return 13;
    }
    return 0;
}

// The count follows from the colour space in the profile header, so a CMYK profile gives 4. It
// sizes the device vectors of the black-point calls and decides how long the caller's device lists
// must be.
uint32_t zuDeviceChannels(const qvICCProfilePtr& profile) {
    const qvICCProfile& p = *profile;
    return qvDeviceSpace::FromSignature(p.GetHeader().GetColorSpace()).GetNumChannels();
}

}  // namespace

extern "C" {

zuStatus zuGetProfileBlackPoint(zuHandle* key, zuHandle* profile, uint32_t intent, uint32_t table,
                                zuDoubleList* outDeviceValues, zuDoubleList* outLab) {
    zuProfile* p = nullptr;
    return zuCall("zuGetProfileBlackPoint", key)
        .Require(profile, outDeviceValues, outLab)
        .Use(profile, p)
        .Run([&] {
            const uint32_t editIntent = zuClampIntent(intent);
            const qvICCProfilePtr edited = p->GetObject();
            const uint32_t channels = zuDeviceChannels(edited);
            const uint32_t editTable = zuClampTable(table);
            // The editor serves only for searching here. No Edit follows, so the side is simply 0.
            auto editor = zuMakeEditor<qvAdjustBlackPoint>(edited, editTable, editIntent, 0u);
            std::vector<double> pcs(3, 0.0), device(channels, 0.0), lab;
            // Fills both views of the black point: pcs in the table's encoding and device as
            // channel values. That is why pcs has to be decoded with the same intent and table
            // before it is returned as Lab.
            editor.FindBlackPoint(edited, pcs, device);
            const int32_t decoded = zuDecodeLabFromLutTag(editIntent, editTable, edited, lab, pcs);
            if (decoded != 0) return decoded;
            // Both lists are checked before either is written.
            if (outDeviceValues->channels != channels || outDeviceValues->data == nullptr || outLab->channels != 3 ||
                outLab->data == nullptr)
                return 13;
            // The channel count was matched above, so the vector fits the first point of the
            // caller's list.
            std::copy(device.begin(), device.end(), outDeviceValues->data);
            std::copy(lab.begin(), lab.end(), outLab->data);
            return 0;
        });
}

zuStatus zuEditProfileBlackPoint(zuHandle* key, uint32_t intent, uint32_t table, int32_t targetInOutputSpace,
                                 const zuDoubleList* target, const zuColorCorrectionRanges* ranges,
                                 zuHandle* profile) {
    zuProfile* p = nullptr;
    return zuCall("zuEditProfileBlackPoint", key)
        .Require(target, ranges, profile)
        .Use(profile, p)
        .Run([&] {
            const uint32_t editIntent = zuClampIntent(intent);
            const qvICCProfilePtr edited = p->GetObject();
            const uint32_t channels = zuDeviceChannels(edited);
            const uint32_t editTable = zuClampTable(table);
            const int32_t side = targetInOutputSpace != 0 ? 1 : 0;
            qvEditRangeRecord record = zuRangeRecord(*ranges, edited);
            // Switches off the limit of the third row whatever the caller's ranges say. It must
            // follow zuRangeRecord, which fills the record.
            record.rows[2].limited = false;
            const uint32_t expected = editTable == PCSToDeviceTable ? channels : 3u;
            if (target->channels != expected) throw zuApiException(13, "Number of channels missmatch.");
            // Tested before the values are checked and copied, as both steps read expected numbers
            // from data.
            if (target->data == nullptr) return 13;
            zuCheckFiniteList("target", zuDoubleList{expected, 1, target->data});
            std::vector<double> to(target->data, target->data + expected);
            if ((side == 0 && editTable == PCSToDeviceTable) || (side == 1 && editTable == DeviceToPCSTable)) {
                std::vector<double> encoded;
                if (zuEncodeLabForLutTag(editIntent, editTable, edited, to, encoded) != 0) return 13;
                to = encoded;
            }
            auto editor = zuMakeEditor<qvAdjustBlackPoint>(edited, editTable, editIntent, uint32_t(side));
            std::vector<double> pcs(3, 0.0), device(channels, 0.0);
            // The edit needs a starting colour, and it is the profile's present black point, so it
            // has to be found before Edit changes the table.
            editor.FindBlackPoint(edited, pcs, device);
            // The starting colour is given on the table's input side: pcs for PCSToDeviceTable,
            // device values otherwise. The search already delivers pcs in the table's encoding, so
            // only the caller's target went through the encoder.
            editor.Edit(edited, editTable == PCSToDeviceTable ? pcs : device, to, record);
            return 0;
        });
}

zuStatus zuGetProfileWhitePoint(zuHandle* key, zuHandle* profile, int32_t outputForm, zuDoubleList* outWhitePoint) {
    zuProfile* p = nullptr;
    return zuCall("zuGetProfileWhitePoint", key)
        .Require(profile, outWhitePoint)
        .Use(profile, p)
        .Run([&] {
            const qvICCProfilePtr edited = p->GetObject();
            // Reading through a const reference selects the const accessors, which fits a call
            // that only looks at the profile.
            const qvICCProfile& constProfile = *edited;
            const uint32_t wtpt = qvICCSignature("wtpt");
            // A profile without the tag gives a plain 13, while a tag that is present but unusable
            // throws with a message.
            if (!constProfile.HasTag(wtpt)) return 13;
            const qvICCConstTagPtr tag = constProfile.GetTag(wtpt);
            // The cast yields null when the tag is stored as another type, which the next test
            // reports.
            const auto* xyzTag = dynamic_cast<const qvICCXYZArrayTag*>(tag.Get());
            if (xyzTag == nullptr) throw zuApiException(50001, "White Point Tag was Null");
            // front() on an empty array is undefined, so this has to come first.
            if (xyzTag->GetXYZs().empty())
                throw zuApiException(ZU_ERR_INTERNAL, "White Point Tag holds no XYZ number");
            const qvICCFixedXYZNumber& first = xyzTag->GetXYZs().front();
            qvICCXYZConverter converter;
            const qvXYZ xyz = converter.FromFixedXYZ(first);
            qvCIELabConvert convert;
            const qvLabTriple lab = convert.XYZtoLab(xyz);
            // Only the value 1 asks for device values. Every other form returns Lab.
            if (outputForm == 1) {
                if (outWhitePoint->channels != zuDeviceChannels(edited)) return 13;
                double labValues[3] = {lab.L, lab.a, lab.b};
                // The list only points at the local array, which stays alive until the nested call
                // has returned.
                const zuDoubleList labList{3, 1, labValues};
                // The conversion goes through the exported call with the caller's own handles, and
                // its status becomes the result of this one.
                return zuApplyProfileBAx(key, &labList, profile, 3, outWhitePoint);
            }
            if (outWhitePoint->channels != 3 || outWhitePoint->data == nullptr) return 13;
            outWhitePoint->data[0] = lab.L;
            outWhitePoint->data[1] = lab.a;
            outWhitePoint->data[2] = lab.b;
            return 0;
        });
}

zuStatus zuEditProfileWhitePoint(zuHandle* key, const zuDoubleList* whitePoint, zuHandle* profile) {
    zuProfile* p = nullptr;
    return zuCall("zuEditProfileWhitePoint", key)
        .Require(whitePoint, profile)
        .Use(profile, p)
        .Run([&] {
            const qvICCProfilePtr edited = p->GetObject();
            const qvICCProfile& constProfile = *edited;
            if (constProfile.GetHeader().GetDeviceClass() == qvICCSignature("link"))
                throw zuApiException(13, "Cannot handle Whitepoint edit for device links.");
            // Exactly one point is required here, unlike the correction calls, which ignore the
            // point count.
            if (whitePoint->channels != 3 || whitePoint->points != 1 || whitePoint->data == nullptr) return 13;
            zuCheckFiniteList("whitePoint", *whitePoint);
            const std::vector<double> lab(whitePoint->data, whitePoint->data + 3);
            qvICCLookupTableTagPtr tag;
            // The encoding must suit the table that the editor below changes, so the lookup uses
            // the same table and intent 3. It stands outside the try block: its status is returned
            // as it is and its exceptions are not reformatted.
            const int32_t status = qvEditFunctions::GetLutTag(3, PCSToDeviceTable, edited, tag);
            if (status != 0) return status;
            try {
                std::vector<double> encoded(3);
                qvEditFunctions::EncodePCS(lab, tag, qvICCSignature("Lab "), encoded);
                qvAdjustWhitePoint editor(edited, PCSToDeviceTable, 3u);
                editor.Edit(edited, encoded);
            } catch (const qvException& e) {
                // Failures of the encoding or the edit are rethrown with this place attached,
                // where the other edit calls turn encoding failures into 13.
                throw qvFormatException(e, QV_HERE);
            }
            return 0;
        });
}

}  // extern "C"
