/*
 * Reads and sets a display's video table and colour profile, and moves its brightness slider
 * through the system's display settings. Table and profile calls go to the qvpDisplays backend,
 * while loading or copying a profile goes through the engine client given to SetNewZUCalls.
 * Brightness control has an order: initAppleScriptBrightnessControl must first find the settings
 * window lying on the wanted display, and setBrightness and getBrightness then address the slider
 * by that window's stored name. Failures come back as false or an empty path, mostly with a log
 * line, or with an alert where the user has to act.
 */
#include "CocoaDisplayUtilities.h"
#include "NewZUCalls.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "SLXLogs.h"
#include "qvpClock.h"
#include "qvpPaths.h"

namespace {
constexpr size_t CocoaDisplayUtilitiesTableSize = 256;
}  // namespace

std::string CocoaDisplayUtilities::ProfileFolder() { return qvpUserFolderPath(qvpUserFolder::Profiles); }

// Sets the logger that the other methods use without a null check, so an object has to come from
// here before they are called.
std::unique_ptr<CocoaDisplayUtilities> CocoaDisplayUtilities::Create() {
    std::unique_ptr<CocoaDisplayUtilities> u(new CocoaDisplayUtilities);
    u->_logger = SLWorkLogger::sharedLogger();
    return u;
}

// Null is accepted: loadDisplayProfile and CopyDisplayProfile test the pointer before each use.
bool CocoaDisplayUtilities::SetNewZUCalls(NewZUCalls* calls) {
    _newZUCallsPtr = calls;
    return true;
}

bool CocoaDisplayUtilities::getCurrentDisplayVideoTable(qvpDisplayID display, std::vector<double>& red,
                                                        std::vector<double>& green, std::vector<double>& blue) {
    // The backend works in floats, so the table is read into locals first. The caller's vectors
    // change only once all three channels are known to hold 256 entries.
    std::vector<float> r, g, b;
    if (!qvpDisplays()->GetVideoTable(display, r, g, b) || r.size() != CocoaDisplayUtilitiesTableSize ||
        g.size() != CocoaDisplayUtilitiesTableSize || b.size() != CocoaDisplayUtilitiesTableSize) {
        _logger->logWithType(1, "Error getting video correction");
        return false;
    }
    red.assign(r.begin(), r.end());
    green.assign(g.begin(), g.end());
    blue.assign(b.begin(), b.end());
    return true;
}

// An empty red asks for the linear table, whatever green and blue hold. Otherwise all three
// channels need exactly 256 entries; other sizes are logged and refused before the backend is
// called.
bool CocoaDisplayUtilities::SetCurrentDisplayVideoTable(qvpDisplayID display, const std::vector<double>& red,
                                                        const std::vector<double>& green,
                                                        const std::vector<double>& blue) {
    auto backend = qvpDisplays();
    if (red.empty()) {
        std::vector<float> linear(CocoaDisplayUtilitiesTableSize);
        // Entry 0 gives 0.0 and entry 255 gives 1.0, so the last index, not the table size, is the
        // divisor.
        for (size_t i = 0; i < linear.size(); ++i) linear[i] = static_cast<float>(i / 255.0);
        if (!backend->SetVideoTable(display, linear, linear, linear)) {
            _logger->logWithType(1, "Error setting linear video correction");
            return false;
        }
        return true;
    }
    if (red.size() == CocoaDisplayUtilitiesTableSize && green.size() == CocoaDisplayUtilitiesTableSize &&
        blue.size() == CocoaDisplayUtilitiesTableSize) {
        std::vector<float> r(red.begin(), red.end()), g(green.begin(), green.end()), b(blue.begin(), blue.end());
        if (!backend->SetVideoTable(display, r, g, b)) {
            _logger->logWithType(1, "Error setting video correction");
            return false;
        }
        return true;
    }
    _logger->logWithType(1, "Video Table Size incorrect");
    return false;
}

std::string CocoaDisplayUtilities::getCurrentDisplayProfile(qvpDisplayID display) {
    return DisplayProfilePath(display);
}

// Returns an empty string when the backend has no profile path. A plain path is passed on
// untouched, so a percent sign in it is not taken for an escape.
std::string CocoaDisplayUtilities::DisplayProfilePath(qvpDisplayID display) {
    std::string path;
    if (!qvpDisplays()->ProfilePath(display, path)) return std::string();
    // A file URL gives its path, percent escapes replaced.
    if (path.rfind("file://", 0) == 0) {
        std::string raw = path.substr(7), out;
        for (size_t i = 0; i < raw.size(); ++i) {
            // Both digits must exist and be hexadecimal, which also keeps std::stoi from throwing;
            // any other percent sign is copied as it is. The casts matter because isxdigit is
            // undefined for negative char values.
            if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
                out.push_back(static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16)));
                // Skips the two digits; the loop's own increment steps past the percent sign.
                i += 2;
            } else {
                out.push_back(raw[i]);
            }
        }
        path = out;
    }
    return path;
}

// Has no return value, so a missing client or a failed load shows only in the log.
void CocoaDisplayUtilities::loadDisplayProfile(const std::string& path) {
    if (!_newZUCallsPtr) {
        _logger->logWithType(1, "%s: %s: %s", "CocoaDisplayUtilities", "loadDisplayProfile", "no engine client");
        return;
    }
    if (!_newZUCallsPtr->LoadMonitorProfile(path)) {
        std::string error;
        _newZUCallsPtr->GetLastErrorText(error);
        _logger->logWithType(1, "%s: %s: %s%s", "CocoaDisplayUtilities", "loadDisplayProfile",
                             "LoadMonitorProfile failed:", error.c_str());
    }
}

bool CocoaDisplayUtilities::SetCurrentDisplayProfile(qvpDisplayID display, const std::string& path) {
    _logger->logWithType(0, "Set monitor profile : %s", path.c_str());
    // The profile is assigned where it lies: no file is copied, so none of
    // the user's is overwritten, and a profile put back is the very path the
    // display had.
    std::error_code ec;
    // The error_code overload reports a file system error as false instead of throwing. An empty
    // path or a directory is turned down here, before the backend is asked and before the wait
    // below.
    if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::path(path), ec)) return false;
    bool set = qvpDisplays()->SetProfilePath(display, path);
    if (!set) _logger->logWithType(1, "Failed to set color profile for display");
    // The wait also follows a refused assignment, so the caller is held up in both cases.
    qvpGetClock()->Sleep(3.0);
    // A profile the system refused is not in force: the caller must know.
    return set;
}

bool CocoaDisplayUtilities::CopyDisplayProfile(const std::string& input, const std::string& output,
                                               std::vector<double> red, std::vector<double> green,
                                               std::vector<double> blue) {
    if (!_newZUCallsPtr) {
        _logger->logWithType(1, "%s: %s: %s", "CocoaDisplayUtilities", "CopyDisplayProfile",
                             "no engine client (NewZUCalls)");
        return false;
    }
    // The order matters: the curves go into the profile just loaded, and the save writes that
    // profile out. The first failing step stops the chain, so the output is not written unless the
    // load and the curves both succeeded.
    return _newZUCallsPtr->LoadMonitorProfile(input) && _newZUCallsPtr->SetMonitorProfileVideoCurves(red, green, blue) &&
           _newZUCallsPtr->SaveMonitorProfile(output);
}

// True means that the query worked, not that a display was found: a point on no display gives 0.
// If several displays share the point, the first one listed is taken.
bool CocoaDisplayUtilities::getDisplayIDUsingMouse(double x, double y, qvpDisplayID* display) {
    std::vector<qvpDisplayID> found;
    if (qvpDisplays()->DisplaysWithPoint(x, y, 4, found) != 0) {
        _logger->logWithType(1, "%s: %s: Quartz error - contact Ilse Varn (see About window)", "CocoaDisplayUtilities",
                             "getDisplayIDUsingMouse");
        return false;
    }
    if (display) *display = found.empty() ? 0 : found[0];
    return true;
}

// ---- brightness through the system's display settings ----

namespace {
// Some callers append this text from its second character after a lower-case "p" to continue a
// sentence, so it has to keep beginning with "Please".
const char* const CocoaDisplayUtilitiesPermission =
    "Please add Solvane Zuvevur Calibrator to the list of Apps in <Allow the apps below to control your computer> in "
    "System Prefs->Security&Privacy->Accessibility. If Solvane Zuvevur Calibrator is already on the list, uncheck and "
    "recheck the application";

// A script that returns nothing counts as success, as does a boolean true; a boolean false or a
// number does not. Callers test for Failed first, because that case gets an alert rather than a
// log line.
bool CocoaDisplayUtilitiesDone(const qvpScriptReply& r) {
    return r.kind == qvpScriptReply::Null || (r.kind == qvpScriptReply::Boolean && r.boolean);
}
}  // namespace

// Appends to the caller's list instead of replacing it, and leaves it alone on failure.
bool CocoaDisplayUtilities::getListOfWindowNames(std::vector<std::string>& names) {
    std::vector<std::string> found;
    if (!qvpDisplaySettingsWindowNames(found)) return false;
    names.insert(names.end(), found.begin(), found.end());
    return true;
}

bool CocoaDisplayUtilities::getListOfWindowOrigins(std::vector<std::pair<double, double>>& origins) {
    std::vector<std::pair<double, double>> found;
    if (!qvpDisplaySettingsWindowOrigins(found)) return false;
    // Positions come back as whole numbers.
    for (auto& o : found) origins.emplace_back(static_cast<int32_t>(o.first), static_cast<int32_t>(o.second));
    return true;
}

bool CocoaDisplayUtilities::closeBrightnessWindow() {
    qvpScriptReply r = qvpDisplaySettingsQuit();
    if (r.kind == qvpScriptReply::Failed) {
        CocoaCommonUtilities::showAlert(std::string("Error in closeBrightnessWindow: ") + CocoaDisplayUtilitiesPermission);
        return false;
    }
    if (!CocoaDisplayUtilitiesDone(r)) {
        _logger->logWithType(1, "Error: Can't close brightness window");
        return false;
    }
    return true;
}

// Finds the one settings window whose origin lies on the given display and remembers its name for
// the slider calls. Names and origins come from separate queries and are matched by index, so both
// lists must be in the same order. The stored name changes only on success; each failing return
// leaves the earlier one in place.
bool CocoaDisplayUtilities::initAppleScriptBrightnessControl(qvpDisplayID display) {
    if (!closeBrightnessWindow()) {
        CocoaCommonUtilities::showAlert(std::string("Error in closeBrightnessWindow: ") + CocoaDisplayUtilitiesPermission);
        return false;
    }
    std::vector<std::string> names;
    if (!getListOfWindowNames(names)) {
        CocoaCommonUtilities::showAlert(std::string("Error in getListOfWindowNames: ") + CocoaDisplayUtilitiesPermission +
                                        ".");
        return false;
    }
    std::vector<std::pair<double, double>> origins;
    if (!getListOfWindowOrigins(origins)) {
        CocoaCommonUtilities::showAlert(std::string("Error in getListOfWindowOrigins: ") +
                                        CocoaDisplayUtilitiesPermission);
        return false;
    }
    int matches = 0;
    std::string found;
    // The two queries may return lists of different lengths; only indexes present in both can be
    // paired.
    const size_t count = std::min(names.size(), origins.size());
    for (size_t i = 0; i < count; ++i) {
        std::vector<qvpDisplayID> under;
        if (qvpDisplays()->DisplaysWithPoint(origins[i].first, origins[i].second, 4, under) != qvpDisplayOK) {
            _logger->logWithType(1, "Monitor OS X prefs window error - contact Ilse Varn (see About window)");
            return false;
        }
        // An origin that lies on several displays cannot tell which one the window controls. The
        // user is asked to move it, then the origins are read afresh and this window is looked up
        // once more.
        if (under.size() >= 2) {
            CocoaCommonUtilities::showAlert(
                "Do not allow monitor pref window to overlap more than one display. Reposition and hit OK");
            origins.clear();
            // The new list may be shorter than the old one, so index i is checked again before it
            // is used.
            if (!getListOfWindowOrigins(origins) || origins.size() <= i) return false;
            if (qvpDisplays()->DisplaysWithPoint(origins[i].first, origins[i].second, 4, under) != qvpDisplayOK) {
                _logger->logWithType(1, "Monitor OS X prefs window error - contact Ilse Varn (see About window)");
                return false;
            }
        }
        if (!under.empty() && under[0] == display) {
            found = names[i];
            ++matches;
        }
    }
    // No match leaves no slider to address, and two or more leave it open which window controls
    // the display, so anything but exactly one is refused.
    if (matches != 1) {
        CocoaCommonUtilities::showAlert(
            "Please position each Display Preference Window on the display that it controls and then try to calibrate "
            "again. Please do NOT gather all preference windows into one location");
        return false;
    }
    _displayPrefsWindowName = found;
    return true;
}

// Works only after initAppleScriptBrightnessControl has stored a window name; without one it
// returns false with no alert or log line.
bool CocoaDisplayUtilities::setBrightness(float value) {
    if (_displayPrefsWindowName.empty()) return false;
    char text[32];
    // The slider value is passed as text with three decimals: 0.5 becomes "0.500" and 0.12345
    // becomes "0.123".
    std::snprintf(text, sizeof text, "%4.3f", static_cast<double>(value));
    qvpScriptReply r = qvpDisplaySettingsSetSlider(_displayPrefsWindowName, text);
    if (r.kind == qvpScriptReply::Failed) {
        CocoaCommonUtilities::showAlert(
            "Error in setBrightness: If external Cinema Display, please confirm USB is connected to CPU, that brightness "
            "slider works in prefs window, and that automatically adjust brightness is disabled.");
        CocoaCommonUtilities::showAlert(std::string("If these are OK, p") + (CocoaDisplayUtilitiesPermission + 1));
        return false;
    }
    if (!CocoaDisplayUtilitiesDone(r)) {
        _logger->logWithType(1, "Error: Can't set brightness");
        return false;
    }
    return true;
}

// Needs the stored window name, as setBrightness does. The caller's value is written only when the
// reply is a number, and a null pointer may be passed just to test whether the slider can be read.
bool CocoaDisplayUtilities::getBrightness(float* value) {
    if (_displayPrefsWindowName.empty()) return false;
    qvpScriptReply r = qvpDisplaySettingsGetSlider(_displayPrefsWindowName);
    if (r.kind == qvpScriptReply::Failed) {
        CocoaCommonUtilities::showAlert(
            "Error in getBrightness: If external Cinema Display, please confirm USB is connected to CPU and that "
            "brightness slider works in prefs window, and that automatically adjust brightness is disabled.");
        CocoaCommonUtilities::showAlert(std::string("If these are OK, p") + (CocoaDisplayUtilitiesPermission + 1));
        return false;
    }
    if (r.kind == qvpScriptReply::Null) return false;
    double v = 0;
    if (!isNumericValue(r, &v)) return false;
    if (value) *value = static_cast<float>(v);
    return true;
}

// Goes by the reply's kind alone, so a boolean is not taken as 0 or 1. The output is left
// untouched when the answer is false.
bool CocoaDisplayUtilities::isNumericValue(const qvpScriptReply& reply, double* value) {
    if (reply.kind != qvpScriptReply::Number) return false;
    if (value) *value = reply.number;
    return true;
}

bool CocoaDisplayUtilities::setListOfWindowsToSingleOrigin(const std::pair<double, double>* point) {
    if (!point) return false;
    // Coordinates lose their fraction here, as they do in getListOfWindowOrigins.
    qvpScriptReply r = qvpDisplaySettingsGatherWindows(static_cast<int>(point->first), static_cast<int>(point->second));
    if (r.kind == qvpScriptReply::Failed) {
        CocoaCommonUtilities::showAlert(std::string("Error in setListOfWindowsToSingleOrigin: If these are OK, p") +
                                        (CocoaDisplayUtilitiesPermission + 1));
        return false;
    }
    if (!CocoaDisplayUtilitiesDone(r)) {
        _logger->logWithType(1, "%s: %s: Can't set position of pref windows", "CocoaDisplayUtilities",
                             "setListOfWindowsToSingleOrigin");
        return false;
    }
    return true;
}

// The display number is not used, and the result is true in every case.
bool CocoaDisplayUtilities::OpenDisplayPreferencePanelWithDisplayID(qvpDisplayID) {
    // The colour tab of the settings window: nothing in the stand-in
    // settings to open, and the outcome is not looked at.
    std::vector<std::string> names;
    qvpDisplaySettingsWindowNames(names);
    qvpDisplaySettingsQuit();
    return true;
}
