/*
 * Looks up texts by key in one table for the whole process, guarded by one mutex. Both public
 * functions take the lock first and then reach the table.
 */
#include "SLLocalizedText.h"

#include <mutex>

namespace {

// A local static is built on first use, so lookups work even during the start-up of other static
// objects.
std::mutex& LocalizedMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns the shared table itself, so the caller must hold LocalizedMutex for as long as it uses
// the reference.
std::map<std::string, std::string>& LocalizedTable() {
    static std::map<std::string, std::string> table = {
        {"INSTRUCTION_1", "Choose a task and press Go."},
        {"INSTRUCTION_2", "Place the instrument on the measure window, then press Continue."},
        {"INSTRUCTION_3", "Loading the check chart."},
        {"WORK_RESULT_2", "Work cancelled."},
        {"WORK_ERROR_2", "The task could not be started."},
        {"SETTING_ERROR_1", "Please calibrate the monitor before changing its white point."},
        {"SETTING_ERROR_2", "The white point of the monitor could not be changed."},
        {"SETTING_ERROR_3", "Saving the monitor settings failed (values)."},
        {"SETTING_ERROR_4", "Saving the monitor settings failed (keys)."},
        {"SETTING_ERROR_5", "Saving the monitor settings failed (dictionary)."},
        {"SETTING_ERROR_6", "Saving the monitor settings failed (property list)."},
        {"SETTING_ERROR_7", "The luminance mode could not be set."},
        {"SETTING_ERROR_8", "The white correction of the monitor is missing."},
        {"SETTING_ERROR_9", "The chosen monitor could not be set up."},
    };
    return table;
}

}  // namespace

// The text is copied while the lock is held, so a later replacement cannot disturb it.
std::string SLLocalizedString(const std::string& key) {
    std::lock_guard<std::mutex> lock(LocalizedMutex());
    auto& table = LocalizedTable();
    auto it = table.find(key);
    return it == table.end() ? key : it->second;
}

// Replaces rather than merges: built-in texts absent from the new table are gone.
void SLSetLocalizedStrings(const std::map<std::string, std::string>& table) {
    std::lock_guard<std::mutex> lock(LocalizedMutex());
    LocalizedTable() = table;
}
