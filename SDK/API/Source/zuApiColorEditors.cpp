// The exported colour-correction calls: the colours brought into the
// selected table's encoding, then the colour-correction editor run on the
// profile behind the handle.
#include <cstdint>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "API/zuApi.h"
#include "ColorEditors/qvColorCorrection.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuProfile.h"

namespace {

// The Lab colour in the Lab encoding of the table of the intent: 0, or 13
// when the table is missing or unusable or the colour too short.
int32_t zuEncodeLabForLutTag(uint32_t intent, uint32_t table, const qvICCProfilePtr& profile,
                             const std::vector<double>& lab, std::vector<double>& encoded) {
    encoded.resize(3, 0.0);
    try {
        qvICCLookupTableTagPtr tag;
        if (qvEditFunctions::GetLutTag(intent, table, profile, tag) != 0) return 13;
        if (lab.size() < 3) return 13;
        qvEditFunctions::EncodePCS(lab, tag, qvICCSignature("Lab "), encoded);
    } catch (const qvException&) {
        return 13;
    }
    return 0;
}

// The colour list's first point (channels values); a count without data is refused.
bool zuColourOf(const zuDoubleList* list, std::vector<double>& colour) {
    if (list->channels != 0 && list->data == nullptr) return false;
    colour.assign(list->data, list->data + list->channels);
    return true;
}

// What both calls hand the editor: the intent (at most 3), the table (3 or
// more is 0), the side and both colours as the editor takes them.
struct zuCorrectionInput {
    uint32_t intent;
    uint32_t table;
    int32_t side;
    std::vector<double> from, to;
};

// Both colours as the editor takes them; 0 or the encoding's 13.
int32_t zuEditColours(uint32_t intent, uint32_t table, int32_t targetInOutputSpace, const qvICCProfilePtr& profile,
                      const zuDoubleList* source, const zuDoubleList* target, std::vector<double>& from,
                      std::vector<double>& to) {
    if (!zuColourOf(source, from) || !zuColourOf(target, to)) return 13;
    std::vector<double> encoded;
    if (table == PCSToDeviceTable) {
        if (zuEncodeLabForLutTag(intent, PCSToDeviceTable, profile, from, encoded) != 0) return 13;
        from = encoded;
    }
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
    input.intent = intent >= 3 ? 3u : intent;
    input.table = table >= 3 ? 0u : table;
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
    zuHandle* referenceHandle = ranges != nullptr ? ranges->referenceProfile : nullptr;
    return zuCall("zuEditProfileColorCorrection", key)
        .Require(source, target, ranges, profile)
        .Use(profile, p)
        .Use(referenceHandle, reference, zuUseOptional | zuUseIgnoreFault)
        .Run([&] {
            const qvICCProfilePtr edited = p->GetObject();
            zuCorrectionInput in;
            const int32_t status = zuPrepareCorrection(intent, table, targetInOutputSpace, edited, source, target, in);
            if (status != 0) return status;
            qvEditRangeRecord record;
            record.rowCount = 3;
            for (const qvLChRange& r : ranges->ranges)
                record.rows.push_back(qvEditRangeRow{r.isLimited != 0, r.minimum, r.maximum});
            record.referenceProfile = reference != nullptr ? reference->GetObject() : edited;
            qvColorCorrection editor(edited, in.table, in.intent, uint32_t(in.side));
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
        .Use(results, r)
        .Use(referenceProfile, reference, zuUseOptional | zuUseIgnoreFault)
        .Run([&] {
            const qvICCProfilePtr edited = p->GetObject();
            zuCorrectionInput in;
            const int32_t status = zuPrepareCorrection(intent, table, targetInOutputSpace, edited, source, target, in);
            if (status != 0) return status;
            qvColorCorrection editor(edited, in.table, in.intent, uint32_t(in.side));
            editor.EditWithOptions(edited, reference != nullptr ? reference->GetObject() : qvICCProfilePtr(),
                                   in.from, in.to, o->GetPointer(), r->GetPointer());
            return 0;
        });
}

}  // extern "C"
