// What the exported editor calls share: the clamps of intent and table, and
// an editor made on a profile with matrix/TRC profiles refused as an
// argument fault.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "API/Source/zuApiBuildOptions.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "API/zuApi.h"
#include "ColorEditors/qvEditFunctions.h"
#include "ObjectClasses/zuCurve.h"

// The calls' clamps: intents above 3 are 3, tables above 2 the AToB table.
inline uint32_t zuClampIntent(uint32_t intent) { return intent >= 3 ? 3u : intent; }
inline uint32_t zuClampTable(uint32_t table) { return table >= 3 ? 0u : table; }

// The editor's range record of the caller's three ranges.
inline qvEditRangeRecord zuRangeRecord(const zuColorCorrectionRanges& ranges, const qvICCProfilePtr& reference) {
    for (const qvLChRange& r : ranges.ranges) {
        zuCheckFinite("ranges", r.minimum);
        zuCheckFinite("ranges", r.maximum);
    }
    qvEditRangeRecord record;
    record.rowCount = 3;
    for (const qvLChRange& r : ranges.ranges) record.rows.push_back(qvEditRangeRow{r.isLimited != 0, r.minimum, r.maximum});
    record.referenceProfile = reference;
    return record;
}

// An editor made on the profile (with the editor's further arguments); a
// profile without lookup tables (matrix/TRC) is refused with the argument
// status 13.
template <class Editor, class... Rest>
Editor zuMakeEditor(const qvICCProfilePtr& profile, uint32_t table, uint32_t intent, const Rest&... rest) {
    try {
        return Editor(profile, table, intent, rest...);
    } catch (const qvNotSupportedException& e) {
        if (e.GetMessage() == "Unsupported Matrix Profile") throw zuApiException(13, e.GetMessage());
        throw;
    }
}

// The curves of a list of "Curv" handles, in list order. A count without
// handles, a null handle, one failing its check or one without a curve
// raises zuApiException with the message and faultStatus (or, when that is
// 0, the check's own status; -102 for null). The curve objects are locked
// for the call in the frame's order (by address, each once).
inline void zuTakeCurveList(const zuHandleList& list, zuLockList& locks, std::vector<qvCountedPointer<qvCurve>>& curves,
                            const char* message, int32_t faultStatus) {
    if (list.channels != 0 && list.data == nullptr) throw zuApiException(13, message);
    std::vector<zuCurve*> objects;
    for (uint32_t i = 0; i < list.channels; ++i) {
        zuHandle* handle = list.data[i];
        int32_t status = handle == nullptr ? ZU_ERR_INVALID_HANDLE : zuCheckHandle(zuTypeCurve, handle);
        zuCurve* curve = status == 0 ? zuHandleObject<zuCurve>(handle) : nullptr;
        if (status == 0 && curve == nullptr) status = ZU_ERR_INVALID_HANDLE;
        if (status != 0) throw zuApiException(faultStatus != 0 ? faultStatus : status, message);
        objects.push_back(curve);
    }
    std::vector<zuCurve*> ordered(objects);
    std::sort(ordered.begin(), ordered.end(), std::less<zuCurve*>());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    for (zuCurve* c : ordered) locks.Lock(c);
    for (zuCurve* c : objects) curves.push_back(c->GetObject());
}
