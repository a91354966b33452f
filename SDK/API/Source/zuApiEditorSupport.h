// What the exported editor calls share: the clamps of intent and table, and
// an editor made on a profile with matrix/TRC profiles refused as an
// argument fault.
#pragma once

#include <cstdint>

#include "API/Source/zuApiFrame.h"
#include "ColorEditors/qvEditFunctions.h"

// The calls' clamps: intents above 3 are 3, tables above 2 the AToB table.
inline uint32_t zuClampIntent(uint32_t intent) { return intent >= 3 ? 3u : intent; }
inline uint32_t zuClampTable(uint32_t table) { return table >= 3 ? 0u : table; }

// An editor made on the profile; a profile without lookup tables (matrix/TRC)
// is refused with the argument status 13.
template <class Editor>
Editor zuMakeEditor(const qvICCProfilePtr& profile, uint32_t table, uint32_t intent, uint32_t side) {
    try {
        return Editor(profile, table, intent, side);
    } catch (const qvNotSupportedException& e) {
        if (e.GetMessage() == "Unsupported Matrix Profile") throw zuApiException(13, e.GetMessage());
        throw;
    }
}
