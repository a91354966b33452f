// The calibrator's gateway to a display's graphics-side state: its video
// table, its current profile (found, loaded into the engine client,
// installed), and the display under a point.
//
// Profiles are installed the direct way: the file is made the display's
// profile where it lies. The calibrator writes its own profiles into the
// user's ICC folder ($XDG_DATA_HOME/icc, else ~/.local/share/icc).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvpDisplay.h"
#include "qvpDisplaySettings.h"

class NewZUCalls;
class SLWorkLogger;

class CocoaDisplayUtilities {
public:
    // The profile folder is made where a profile is written (which names
    // the folder and the reason when it cannot be), not here.
    static std::unique_ptr<CocoaDisplayUtilities> Create();

    bool SetNewZUCalls(NewZUCalls* calls);

    // 256 entries per table, 0..1, entry i for input level i.
    bool getCurrentDisplayVideoTable(qvpDisplayID display, std::vector<double>& red, std::vector<double>& green,
                                     std::vector<double>& blue);
    // An empty red table sets a linear table; otherwise each table must
    // hold 256 entries, passed on unclamped.
    bool SetCurrentDisplayVideoTable(qvpDisplayID display, const std::vector<double>& red,
                                     const std::vector<double>& green, const std::vector<double>& blue);
    // The path of the display's current profile (empty when it has none).
    std::string getCurrentDisplayProfile(qvpDisplayID display);
    static std::string DisplayProfilePath(qvpDisplayID display);
    void loadDisplayProfile(const std::string& path);
    bool SetCurrentDisplayProfile(qvpDisplayID display, const std::string& path);
    bool CopyDisplayProfile(const std::string& input, const std::string& output, std::vector<double> red,
                            std::vector<double> green, std::vector<double> blue);
    bool getDisplayIDUsingMouse(double x, double y, qvpDisplayID* display);

    // Brightness through the system's display settings: the settings window
    // that controls the display is found first; its slider is then set and
    // read (0..1).
    bool initAppleScriptBrightnessControl(qvpDisplayID display);
    bool setBrightness(float value);
    bool getBrightness(float* value);
    bool closeBrightnessWindow();
    bool getListOfWindowNames(std::vector<std::string>& names);
    bool getListOfWindowOrigins(std::vector<std::pair<double, double>>& origins);
    bool setListOfWindowsToSingleOrigin(const std::pair<double, double>* point);
    bool OpenDisplayPreferencePanelWithDisplayID(qvpDisplayID display);
    static bool isNumericValue(const qvpScriptReply& reply, double* value);
    const std::string& DisplayPrefsWindowName() const { return _displayPrefsWindowName; }

    // The folder profiles are installed into.
    static std::string ProfileFolder();

private:
    CocoaDisplayUtilities() = default;

    NewZUCalls* _newZUCallsPtr = nullptr;
    std::string _displayPrefsWindowName;
    SLWorkLogger* _logger = nullptr;
};
