/*
 * Keeps the tick and enabled states of the settings menus and passes each choice on. The select
 * methods take a position in a submenu, tick that item and then hand on its tag: the light source
 * to the setting controller, the others to the system settings. awakeFromNib restores only the
 * light source tick.
 */
#include "MenuController.h"

#include <optional>

#include "LightboxController.h"
#include "SLCalibrator.h"
#include "SLNumberText.h"
#include "SLXLogs.h"
#include "SLXSettingsStores.h"
#include "SettingController.h"

namespace {
std::vector<MenuController::Item> MenuItems(const std::vector<int64_t>& tags) {
    std::vector<MenuController::Item> items;
    for (int64_t tag : tags) items.push_back(MenuController::Item{tag, false, true, true});
    return items;
}
}  // namespace

MenuController::MenuController(std::vector<int64_t> lightSourceTags, std::vector<int64_t> systemCheckTags,
                               std::vector<int64_t> colorTargetTags)
    : _lightSource(MenuItems(lightSourceTags)),
      _systemCheck(MenuItems(systemCheckTags)),
      _colorTarget(MenuItems(colorTargetTags)),
      _logger(SLWorkLogger::sharedLogger()) {}

void MenuController::Tick(std::vector<Item>& menu, size_t index) {
    // Ticks one item and clears the rest, so a submenu shows a single choice.
    for (size_t i = 0; i < menu.size(); ++i) menu[i].on = i == index;
}

void MenuController::awakeFromNib() {
    for (Item& item : _lightSource) item.on = false;
    // Settings that cannot be read tick no light source.
    int index = -1;
    if (auto prefs = PreferenceControl::initWithPreferenceType(1)) {
        std::optional<qvpPlist> value;
        if (prefs->getPref(value, "lightSource"))
            index = static_cast<int>(SLXSystemSettingNumber("lightSource", value ? &*value : nullptr).value_or(-1));
    }
    // The stored number serves as a position here, while selectLightSource hands on a tag, so each
    // tag must equal its position, as in the default 0, 1, 2. A stored 2 ticks the third item; -1
    // ticks none.
    if (index >= 0 && static_cast<size_t>(index) < _lightSource.size())
        _lightSource[static_cast<size_t>(index)].on = true;
}

void MenuController::selectLightSource(size_t index) {
    if (index >= _lightSource.size()) return;
    Tick(_lightSource, index);
    if (_settingController) _settingController->changeLightSource(static_cast<int>(_lightSource[index].tag));
}

void MenuController::selectSysCheckTarget(size_t index) {
    if (index >= _systemCheck.size()) return;
    Tick(_systemCheck, index);
    const int64_t tag = _systemCheck[index].tag;
    if (auto prefs = PreferenceControl::initWithPreferenceType(1))
        prefs->setPref(qvpPlist::String(SLFormatInt(tag)), "systemCheckSource");
    // Tag 0 enables the colour target choice and shuts the chart file item; with tag 1 it is the
    // other way round.
    _colorTargetChoice.enabled = tag == 0;
    _chartFile.hasAction = tag != 0;
    _chartFile.enabled = tag != 0;
}

void MenuController::selectColorTarget(size_t index) {
    if (index >= _colorTarget.size()) return;
    Tick(_colorTarget, index);
    if (auto prefs = PreferenceControl::initWithPreferenceType(1))
        prefs->setPref(qvpPlist::String(SLFormatInt(_colorTarget[index].tag)), "colorTarget");
}

void MenuController::lightboxTool() {
    if (!_calibrator || !_calibrator->initMeasurementDevice()) return;
    // Cleared before the panel comes up, so a quit callback, however early, has the last word and
    // shows the window again.
    _mainWindowShown = false;
    if (_lightboxToolPanel) _lightboxToolPanel->orderFront([this] { lightboxToolQuit(); });
}
