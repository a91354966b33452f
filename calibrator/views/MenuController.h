// The calibrator's menu bar: the settings menu (light source, system-check
// source, colour target), help, the lightbox tool and bringing back the
// main window. Menu items are kept as their states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class LighBoxToolPanel;
class SettingController;
class SLCalibrator;
class SLWorkLogger;

class MenuController {
public:
    struct Item {
        int64_t tag = 0;
        bool on = false;
        bool enabled = true;
        bool hasAction = true;
    };

    // Submenus with the tags of their items (the layout's); the system-check
    // submenu's items 1 and 2 are the colour-target and chart-file items.
    MenuController(std::vector<int64_t> lightSourceTags = {0, 1, 2},
                   std::vector<int64_t> systemCheckTags = {0, 1}, std::vector<int64_t> colorTargetTags = {0, 1, 2});

    void setSettingController(SettingController* controller) { _settingController = controller; }
    void setCalibrator(SLCalibrator* calibrator) { _calibrator = calibrator; }
    void setLightboxToolPanel(LighBoxToolPanel* panel) { _lightboxToolPanel = panel; }

    void awakeFromNib();
    void selectLightSource(size_t index);
    void selectSysCheckTarget(size_t index);
    void selectColorTarget(size_t index);
    void selectCGATFile() {}
    void lightboxTool();
    void showSLWindow() { _mainWindowShown = true; }
    void lightboxToolQuit() { _mainWindowShown = true; }

    const std::vector<Item>& lightSourceItems() const { return _lightSource; }
    const std::vector<Item>& systemCheckItems() const { return _systemCheck; }
    const std::vector<Item>& colorTargetItems() const { return _colorTarget; }
    const Item& colorTargetChoiceItem() const { return _colorTargetChoice; }
    const Item& chartFileItem() const { return _chartFile; }
    bool mainWindowShown() const { return _mainWindowShown; }

private:
    static void Tick(std::vector<Item>& menu, size_t index);

    std::vector<Item> _lightSource, _systemCheck, _colorTarget;
    Item _colorTargetChoice, _chartFile;
    LighBoxToolPanel* _lightboxToolPanel = nullptr;
    SettingController* _settingController = nullptr;
    SLCalibrator* _calibrator = nullptr;
    bool _mainWindowShown = true;
    SLWorkLogger* _logger;
};
