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
        // The type-1 store writes the missing file with its seven defaults,
        // under the store's lock (taken after this store released it).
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
    qvpPlist d;
    switch (SLXStoreRead(_plistPath, d)) {
    case SLXStoreReadResult::Loaded: _prefs = std::move(d); break;
    case SLXStoreReadResult::Unparsable:
        // The damaged file is kept aside; the store starts empty.
        _prefs = qvpPlist::MakeDictionary();
        SLXStoreWrite(_plistPath, *_prefs);
        break;
    default: _prefs.reset(); break;
    }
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
