// The system's display settings as a scripted application: opening its
// Displays pane shows one window per active display (named "Display <id>",
// at the display's origin plus 40, 40 unless moved), each with a brightness
// slider bound to that display's own brightness parameter (the simulated
// display's, or Linux's /sys/class/backlight device). Scripting it needs the
// user's permission to control the computer. Every "delay" waits on the
// process clock.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "qvpDisplay.h"

// What a script gave back: nothing (it failed), the null value, a boolean,
// or a number.
struct qvpScriptReply {
    enum Kind { Failed, Null, Boolean, Number } kind = Failed;
    bool boolean = false;
    double number = 0.0;
};

void qvpDisplaySettingsSetPermitted(bool permitted);
// Moves window index (in the order listed) to an origin; a negative index
// forgets every move.
void qvpDisplaySettingsMoveWindow(int index, double x, double y);

// Opening the pane and listing its windows; false when the script fails.
bool qvpDisplaySettingsWindowNames(std::vector<std::string>& names);
bool qvpDisplaySettingsWindowOrigins(std::vector<std::pair<double, double>>& origins);
qvpScriptReply qvpDisplaySettingsQuit();
// The slider of the named window; the value as the script writes it.
qvpScriptReply qvpDisplaySettingsSetSlider(const std::string& window, const std::string& value);
qvpScriptReply qvpDisplaySettingsGetSlider(const std::string& window);
// Every window moved to one origin.
qvpScriptReply qvpDisplaySettingsGatherWindows(int x, int y);
// The scripts run so far (tests).
std::vector<std::string> qvpDisplaySettingsScripts();
