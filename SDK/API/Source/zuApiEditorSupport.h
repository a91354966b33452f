// What the exported editor calls share: the clamps of intent and table, and
// an editor made on a profile with matrix/TRC profiles refused as an
// argument fault.
#pragma once

#include <cstdint>

#include "API/Source/zuApiFrame.h"
#include "API/zuApi.h"
#include "ColorEditors/qvEditFunctions.h"

// The calls' clamps: intents above 3 are 3, tables above 2 the AToB table.
inline uint32_t zuClampIntent(uint32_t intent) { return intent >= 3 ? 3u : intent; }
inline uint32_t zuClampTable(uint32_t table) { return table >= 3 ? 0u : table; }

// The editor's range record of the caller's three ranges.
inline qvEditRangeRecord zuRangeRecord(const zuColorCorrectionRanges& ranges, const qvICCProfilePtr& reference) {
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
