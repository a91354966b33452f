#include "SystemSettingsControl.h"

#include <mutex>

#include "SLXSettingsStores.h"

SystemSettingsControl* SystemSettingsControl::sharedSysSettingControl() {
    static std::once_flag once;
    static std::unique_ptr<SystemSettingsControl> instance;
    std::call_once(once, [] { instance = init(); });
    return instance.get();
}

std::unique_ptr<SystemSettingsControl> SystemSettingsControl::init() {
    std::string folder = SLXSettingsFolder();
    if (folder.empty()) return nullptr;
    std::unique_ptr<SystemSettingsControl> control(new SystemSettingsControl(folder + "/SystemSetting.plist"));
    control->loadSysSettingsFromDisk();
    if (!control->_prefs) {
        // The type-1 store writes the missing file with its seven defaults
        // (a damaged one kept aside), under the store's lock (taken after
        // this store released it).
        if (!PreferenceControl::initWithPreferenceType(1)) return nullptr;
        control->loadSysSettingsFromDisk();
        if (!control->_prefs) return nullptr;
    }
    return control;
}

void SystemSettingsControl::loadSysSettingsFromDisk() {
    SLXStoreLock lock(_plistPath);
    if (!lock.IsLocked()) {
        _prefs.reset();
        return;
    }
    // A read writes nothing: a damaged file leaves no settings and stays as
    // it is (the creation sets it aside and writes the defaults).
    qvpPlist d;
    if (SLXStoreRead(_plistPath, d) == SLXStoreReadResult::Loaded) _prefs = std::move(d);
    else _prefs.reset();
}

bool SystemSettingsControl::getPref(std::optional<qvpPlist>& value, const std::string& key) {
    loadSysSettingsFromDisk();
    value.reset();
    if (!_prefs) return false;
    if (const qvpPlist* v = _prefs->Find(key)) value = *v;
    return true;
}

bool SystemSettingsControl::setPref(const qvpPlist& value, const std::string& key) {
    if (!_prefs) return false;
    _prefs->Set(key, value);
    return true;
}

bool SystemSettingsControl::saveSysSettingData() {
    if (!_prefs) return false;
    SLXStoreLock lock(_plistPath);
    return lock.IsLocked() && SLXStoreWrite(_plistPath, *_prefs);
}
