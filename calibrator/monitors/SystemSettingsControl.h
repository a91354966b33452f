// The store of "SystemSetting.plist", the settings all monitors share:
// "lifeSpan", "lightSource", "measurementDevice", "systemCheckSource",
// "colorTarget", "TargetY" and "LuminosityMode", every value a text.
//
// A thin layer over the frameworks' settings stores (SLXSettingsStores.h):
// the file is created with its seven defaults by the same code, and every
// read and write holds the store's lock and writes through a temporary file
// and a rename, so it never races PreferenceControl's writers of the file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "qvpPlist.h"

class SystemSettingsControl {
public:
    // The process's store, made on first use (once, whatever the threads);
    // null when it could not be made.
    static SystemSettingsControl* sharedSysSettingControl();
    // A store of its own: makes the folder and, when the file is missing,
    // writes it with the seven defaults; null when either fails.
    static std::unique_ptr<SystemSettingsControl> init();

    // Reloads the file; false when it cannot be read, otherwise the key's
    // value (none when absent).
    bool getPref(std::optional<qvpPlist>& value, const std::string& key);
    // Sets the value in memory only (false when no settings are loaded); the
    // file changes with saveSysSettingData.
    bool setPref(const qvpPlist& value, const std::string& key);
    // Writes the settings to the file.
    bool saveSysSettingData();
    // Reads the file: a file that does not parse gives empty settings, one
    // that cannot be read none.
    void loadSysSettingsFromDisk();

    const std::string& plistPath() const { return _plistPath; }

private:
    explicit SystemSettingsControl(std::string path) : _plistPath(std::move(path)) {}

    std::optional<qvpPlist> _prefs;
    std::string _plistPath;
};
