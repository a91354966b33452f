// The system check's work mode: its settings, the portal server's rendering
// of the check page, the chart to show made from it, the calibrator's CMYK
// image of the chart and the local imitation of the server's rendering.
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "CocoaDisplayUtilities.h"
#include "FileConversionUtilities.h"
#include "HTTPTool.h"
#include "NewZUCalls.h"
#include "SLBase64.h"
#include "SLCalibrator.h"
#include "SLUtils2.h"
#include "SLXLogs.h"
#include "SLXSettingsStores.h"
#include "ServerRenderedImage.h"
#include "qvpClock.h"
#include "qvpPaths.h"
#include "qvpPlist.h"

namespace {

const char* const kSysCheckClass = "SLCalibrator";
const char* const kSysCheckRequest = "getImageDataFromServer";

// Takes the engine's last error as a string, empty when there is no client, so callers can put it
// straight into a log line.
std::string SysCheckEngineError(NewZUCalls* client) {
    std::string error;
    if (client) client->GetLastErrorText(error);
    return error;
}

// A setting of "SystemSetting.plist" (opened once for all of them) as its
// whole number, read as every reader reads it (its default when the file
// holds no such key); none, with why naming the file or the key and the
// value, when the file cannot be read or holds no setting of the key.
std::optional<long> SysCheckSetting(PreferenceControl& prefs, const char* key, std::string& why) {
    std::optional<qvpPlist> value;
    // False means the store itself failed, and the reason is its own. A key the file lacks is no
    // failure: the value stays empty, goes on as a null pointer and gets its default. The final
    // cast drops any fraction.
    if (!prefs.getPref(value, key)) {
        why = prefs.lastError();
        return std::nullopt;
    }
    const std::optional<double> number = SLXSystemSettingNumber(key, value ? &*value : nullptr, &why);
    if (!number) return std::nullopt;
    return static_cast<long>(*number);
}

}  // namespace

// Reads the source first and the other two settings only when the source is 0. True therefore has
// two meanings: standard profile with target and light source filled in, or another source with
// both left empty.
bool SLCalibrator::initSystemCheckPrefs() {
    // Emptied before anything can fail, so no value of an earlier check survives. If the target is
    // read but the light source is not, the light source stays empty and getImageDataFromServer
    // still refuses.
    _reasultRGBPNGData.clear();
    _colorTarget.clear();
    _lightSourceIndex.clear();
    // A file that holds a value that is no setting of any key is not taken
    // at all: the store's own reason names the key and the value.
    std::unique_ptr<PreferenceControl> prefs = PreferenceControl::initWithPreferenceType(1);
    if (!prefs) {
        _logger->logWithType(1, "System check settings lost: %s", PreferenceControl::lastInitError().c_str());
        return false;
    }
    std::string why;
    const std::optional<long> source = SysCheckSetting(*prefs, "systemCheckSource", why);
    if (!source) {
        _logger->logWithType(1, "System check source type lost: %s", why.c_str());
        return false;
    }
    // A source other than 0 counts as read successfully. It is getImageDataFromServer that then
    // ends the check, because the flag is false.
    if (*source != 0) {
        _logger->logWithType(0, "Use Default CMYK Profile : NO");
        _bUseStandardCMYKProfile = false;
        return true;
    }
    _bUseStandardCMYKProfile = true;
    // The settings' rule takes a colour target only as one of the three
    // CMYK targets of the menu (0 to 2): any other value is no setting, and
    // its reason is the store's.
    static const char* const kTargets[] = {"FOGRA 39", "SWOP C3", "SWOP C5"};
    const std::optional<long> target = SysCheckSetting(*prefs, "colorTarget", why);
    // The range is tested before the value indexes the table: 1 gives "SWOP C3", while 3 would be
    // past the end and is refused.
    if (!target || *target < 0 || *target >= static_cast<long>(std::size(kTargets))) {
        _logger->logWithType(1, "Color target lost: %s", why.c_str());
        return false;
    }
    // The profile is the same for all three targets; only the target's name differs, and that name
    // is what the server is sent.
    _CMYKReadProfileName = kSystemCheckTargetProfile;
    _colorTarget = kTargets[*target];
    const std::optional<long> light = SysCheckSetting(*prefs, "lightSource", why);
    if (!light) {
        _logger->logWithType(1, "Light source lost: %s", why.c_str());
        return false;
    }
    // Kept as text because it is sent as a request parameter. Index 0 becomes "0", which is not
    // empty, so an empty string can stand for a light source that was not read.
    _lightSourceIndex = std::to_string(*light);
    _logger->logWithType(0, "Use Default CMYK Profile : Yes\n Color Target : %s\n Light Source : %s",
                         _colorTarget.c_str(), _lightSourceIndex.c_str());
    return true;
}

// Runs the check in order: settings, then the chart from the server, then the pass/fail set-up.
// Each step needs what the one before it left in the members, so the first failure ends the run.
bool SLCalibrator::systemCheck() {
    _logger->setType(2);
    workInit();
    _logger->logWithType(4, "System Check : Start");
    _logger->logWithType(4, "1. Initialize system check preferences.");
    if (!initSystemCheckPrefs()) {
        _logger->logWithType(1, "InitSystemCheck Failed");
        return false;
    }
    _logger->logWithType(4, "2. Request image data from server and make related CGAT file.");
    if (!getImageDataFromServer()) {
        _logger->logWithType(1, "GetImageDataFromServer Failed");
        return false;
    }
    // Reached only when the server's chart has been written, loaded and found to have three
    // channels, so confirmPassFailInit starts with that chart in place.
    setModes(false, false, false, true, true);
    _measureOperation = 0;
    return confirmPassFailInit();
}

// Goes from settings to a loaded RGB chart: log in, load the CMYK chart, send the check page, keep
// the returned PNG in _reasultRGBPNGData, turn it into a chart file and load that file. True only
// if the loaded chart has three channels.
bool SLCalibrator::getImageDataFromServer() {
    // A check without the standard target has nothing to render: refused
    // before anything is sent.
    if (!_bUseStandardCMYKProfile || _colorTarget.empty() || _lightSourceIndex.empty()) {
        _logger->logWithType(1, "%s: %s: no colour target or light source for the check", kSysCheckClass,
                             kSysCheckRequest);
        return false;
    }
    // Runs before any connection, so the local rendering can be made even when the server cannot
    // be reached. It returns nothing: its failures are logged and the check goes on.
    printSimulatedServerRenderedData();

    _logger->logWithType(4, "%s: %s: 1. Check the connection with Quessa server", kSysCheckClass, kSysCheckRequest);
    HTTPToolSettings settings;
    std::string settingsError;
    std::vector<std::string> settingsNotes;
    const bool loaded = HTTPToolSettings::Load(settings, settingsError, &settingsNotes);
    // The notes are logged before the result is tested, so they also appear when loading fails.
    for (const std::string& note : settingsNotes) _logger->logWithType(4, "Note: %s", note.c_str());
    if (!loaded) {
        // A portal settings file that is there names the server: the check
        // never goes to the built-in address in its place.
        _logger->logWithType(1, "%s", settingsError.c_str());
        CocoaCommonUtilities::showAlert("The system check cannot connect to the server: " + settingsError);
        return false;
    }
    HTTPTool http(settings);
    std::optional<HTTPToolError> error;
    // A failed login may come with or without an error. With a message the alert ends in " failed:
    // " and that message; without one it ends in " was refused".
    if (!http.login(settings.loginURL, settings.userName, settings.password, error)) {
        _logger->logWithType(1, "Connecting to the server failed.");
        if (error) _logger->logWithType(1, "Error: %s", error->message.c_str());
        // The alert's sentence is finished with what to check: the server
        // asked, what it answered and the file that names it.
        const std::string folder = SLXSettingsFolder();
        const std::string file = folder.empty() ? std::string("PortalSetting.plist") : folder + "/PortalSetting.plist";
        std::string what = "server's address and login in " + file + " (\"LoginURL\", \"UserName\", " +
                           "\"Password\"): the login at " +
                           (settings.loginURL.empty() ? std::string("(no address)") : settings.loginURL) +
                           (error && !error->message.empty() ? " failed: " + error->message : " was refused");
        CocoaCommonUtilities::showAlert("Failed to connect to the server. Please check the " + what);
        return false;
    }

    _logger->logWithType(4, "%s: %s: 2. Make source image data for test.", kSysCheckClass, kSysCheckRequest);
    std::vector<uint8_t> cmykImage;
    // Besides writing the TIFF, this step loads the check chart into the engine client.
    // makeRGBCGATFileForMeasuring later takes its patch count and names from that chart, so this
    // must come before it.
    if (!makeSourceCMYKData(cmykImage) || cmykImage.empty()) {
        _logger->logWithType(1, "Make source tiff failed");
        return false;
    }

    _logger->logWithType(4, "%s: %s: 3. Request result data from server.", kSysCheckClass, kSysCheckRequest);
    std::vector<uint8_t> page;
    // The request carries this ready-made PDF page in Base64, which is why "FileFormat" is "pdf".
    if (!qvpReadWholeFile(qvpApplicationResources() + "/CMYK_Image.p1.pdf", page)) {
        _logger->logWithType(1, "The check page \"CMYK_Image.p1.pdf\" cannot be read");
        return false;
    }
    const std::map<std::string, std::string> params = {{"FileFormat", "pdf"},
                                                       {"ColorTarget", _colorTarget},
                                                       {"LightSource", _lightSourceIndex},
                                                       {"Base64string", SLBase64Encode(page.data(), page.size())}};
    // The map iterates by sorted key, with "Base64string" first; this list holds the names in the
    // order written here, with the page last.
    const std::vector<std::string> keys = {"FileFormat", "ColorTarget", "LightSource", "Base64string"};
    // Cleared so that the error logged below can only come from this request and not from the
    // login.
    error.reset();
    const std::optional<std::string> reply = http.sendHTTPRequestTo(settings.apiURL, params, keys, error);
    std::vector<uint8_t> png;
    // A missing reply is passed as an empty view, so one status covers every outcome. The view
    // points into the reply, which must stay alive during the call.
    const ServerReplyStatus status = CheckServerRenderReply(reply ? std::string_view(*reply) : std::string_view(), png);
    if (status != ServerReplyStatus::Ok) {
        if (status == ServerReplyStatus::NoReply) {
            _logger->logWithType(1, "Send http request failed.");
            if (error) _logger->logWithType(1, "Error: %s", error->message.c_str());
        } else if (status == ServerReplyStatus::ErrorReply) {
            _logger->logWithType(1, "API return false.");
        } else {
            _logger->logWithType(1, "Error on getting server result.");
        }
        CocoaCommonUtilities::showMessage(ServerReplyMessage(status));
        return false;
    }
    // makeRGBCGATFileForMeasuring reads the image from this member, so it is set before that call.
    // No return lies between here and the clearing at the end, so success and failure both empty
    // it.
    _reasultRGBPNGData = png;
    qvpGetClock()->Sleep(3.0);

    // For inspection: the server's image as received and tagged with the
    // intermediate and with the display's profile.
    const std::string folder = ImageFolder();
    qvpMakeFolders(folder);
    qvpWriteFileAtomic(folder + "/RGB_ServerRendered_NoProfile_Image.PNG", std::string(png.begin(), png.end()));
    CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
    // A local copy, so finding the display for the inspection image leaves _displayID as it is.
    qvpDisplayID display = _displayID;
    if (_viewController) _viewController->getDisplayID(&display);
    const std::pair<const char*, std::string> tagged[] = {
        {"RGB_ServerRendered_SMPTE_Image.PNG", qvpApplicationResources() + "/" + kSystemCheckIntermediateProfile},
        {"RGB_ServerRendered_MonitorProfile_Image.PNG",
         utilities ? utilities->getCurrentDisplayProfile(display) : std::string()}};
    for (const auto& [name, profilePath] : tagged) {
        std::vector<uint8_t> profile, out;
        // With no path, or a file that cannot be read, the profile stays empty and
        // ServerImageTagged decides. A refusal costs only that inspection image: it is logged, and
        // the check continues.
        if (!profilePath.empty()) qvpReadWholeFile(profilePath, profile);
        std::string why;
        if (ServerImageTagged(png, profile, out, why))
            qvpWriteFileAtomic(folder + "/" + name, std::string(out.begin(), out.end()));
        else
            _logger->logWithType(1, "%s cannot be written: %s", name, why.c_str());
    }

    _logger->logWithType(4, "%s: %s: 4. Make test CGAT file with the result image data.", kSysCheckClass,
                         kSysCheckRequest);
    // From here failures go into a flag instead of returning, so that the stored PNG is released
    // at the single exit.
    bool ok = makeRGBCGATFileForMeasuring();
    if (!ok) _logger->logWithType(1, "Make RGB CGAT file failed.");
    // Starts at 0, so a load that reports no channel count is refused, just as a CMYK chart with 4
    // would be.
    uint32_t channels = 0;
    if (ok && !loadCGATFile(&channels)) {
        _logger->logWithType(1, "loadCGATFiles failed.");
        ok = false;
    }
    if (ok && channels != 3) {
        _logger->logWithType(1, "CGATFile not RGB");
        ok = false;
    }
    _reasultRGBPNGData.clear();
    return ok;
}

// Loads the check chart, collects the four device values of each patch in chart order, draws them
// as a TIFF in the image folder and returns that file's bytes. The output is emptied first, so an
// early failure leaves it empty.
bool SLCalibrator::makeSourceCMYKData(std::vector<uint8_t>& data) {
    data.clear();
    _CGATSFileReadPathName = qvpApplicationResources() + "/" + kSystemCheckChart;
    if (!readCGATS()) {
        _logger->logWithType(1, "load CGATFile failed.");
        return false;
    }
    NewZUCalls* client = Client();
    uint32_t patches = 0;
    if (!client || !client->GetNumberOfPatches(patches)) {
        _isCalibrated = false;
        return false;
    }
    std::vector<std::vector<double>> colours;
    for (uint32_t i = 0; i < patches; ++i) {
        std::vector<double> values;
        // One patch without exactly four values fails the whole chart: leaving it out would shift
        // every later patch by one place.
        if (!client->GetPatchDeviceValues(i, values) || values.size() != 4) {
            _logger->logWithType(1, "get DeviceCoord failed");
            return false;
        }
        colours.push_back(values);
    }
    const std::string folder = ImageFolder();
    if (!qvpMakeFolders(folder)) return false;
    const std::string path = folder + "/CMYK_Image.tif";
    FileConversionUtilities files;
    if (!files.createAllColorTiffImageWithColor(colours, path, kServerPatchCellPixels)) return false;
    return qvpReadWholeFile(path, data);
}

// Takes one RGB triple per patch from the server's PNG and uses it twice. The monitor link turns
// the triples into display values for the chart to measure; the intermediate profile's model turns
// them into XYZ for a second file. Index i means the same patch in each list.
bool SLCalibrator::makeRGBCGATFileForMeasuring() {
    NewZUCalls* client = Client();
    uint32_t patches = 0;
    if (!client || !client->GetNumberOfPatches(patches)) {
        _logger->logWithType(1, "GetNumberOfPatches failed");
        return false;
    }
    std::vector<std::array<double, 3>> server;
    std::string why;
    // The loop below reads entries 0 to patches - 1, so it depends on success here meaning a
    // triple for each patch.
    if (!ServerImageRGBValues(_reasultRGBPNGData, patches, server, why)) {
        _logger->logWithType(1, "%s", why.c_str());
        CocoaCommonUtilities::showMessage("Cannot create image from PNG file from server.");
        return false;
    }
    std::vector<std::vector<double>> serverRGB;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < patches; ++i) {
        serverRGB.push_back({server[i][0], server[i][1], server[i][2]});
        std::string name;
        // The name is added whatever the call returns, which keeps the names in step with the
        // colours.
        client->GetPatchName(i, name);
        names.push_back(name);
    }
    if (!client->LoadIntermediateProfile(qvpApplicationResources() + "/" + kSystemCheckIntermediateProfile)) {
        _logger->logWithType(1, "Read Intermediate RGB Profile failed : %s", SysCheckEngineError(client).c_str());
        return false;
    }
    CocoaDisplayUtilities* utilities = _slUtils ? _slUtils->cocoaDisplayUtilities() : nullptr;
    // Updates the member from the window, so the monitor profile loaded next belongs to the
    // display the window is on now.
    if (_viewController) _viewController->getDisplayID(&_displayID);
    if (!utilities || !client->LoadMonitorProfile(utilities->getCurrentDisplayProfile(_displayID))) {
        _logger->logWithType(1, "Read Monitor RGB Profile failed.%s", SysCheckEngineError(client).c_str());
        return false;
    }
    // The call takes no arguments and works from what the client holds, so both profiles have to
    // be loaded before it.
    if (!client->CreateMonitorLink()) {
        _logger->logWithType(1, "Create DVL between Intermediate RGB profile and monitor profile failed.");
        _logger->logWithType(1, "%s", SysCheckEngineError(client).c_str());
        return false;
    }
    std::vector<std::vector<double>> display;
    // Sized in advance to one row of three per patch. The size is compared again after the call,
    // because the rows are later paired with the names by index.
    display.assign(serverRGB.size(), std::vector<double>(3, 0.0));
    if (!client->ApplyMonitorLink(serverRGB, display) || display.size() != serverRGB.size()) {
        _logger->logWithType(1, "Could not get RGBDisplay from RGBIntermediate Using DVL");
        return false;
    }
    // Snapped before the write, so the chart file and the patches later loaded from it hold these
    // values and not the link's raw output.
    for (auto& v : display)
        for (double& x : v) x = SnapTo8Bits(x);
    _CGATSFileSavePathName = SupportFolder() + "/ServerRenderedRGBData.cgt";
    // The chart has display values but no measurements yet, so zeros fill its XYZ columns.
    const std::vector<std::vector<double>> zeros(display.size(), std::vector<double>(3, 0.0));
    if (!client->WriteXYZLabCGATS(_CGATSFileSavePathName, display, zeros, names, true)) {
        _logger->logWithType(1, "SaveXYZChart failed : %s", SysCheckEngineError(client).c_str());
        return false;
    }
    if (!client->LoadIntermediateProfile(qvpApplicationResources() + "/" + kSystemCheckIntermediateProfile)) {
        _logger->logWithType(1, "ReadPrinterProfile failed : %s", SysCheckEngineError(client).c_str());
        return false;
    }
    std::vector<std::vector<double>> xyz;
    if (!client->EvalIntermediateModelToXYZ(serverRGB, xyz)) {
        _logger->logWithType(1, "LabToDisplayDeviceCoords failed.");
        return false;
    }
    // The second file pairs the server's RGB with its computed XYZ. The suffix is added to the
    // full name, giving "ServerRenderedRGBData.cgt.ServerCheckMeasured.cgt". Failing to write it
    // does not fail the method.
    client->WriteXYZLabCGATS(_CGATSFileSavePathName + ".ServerCheckMeasured.cgt", serverRGB, xyz, names, true);
    // Hands the display chart, not the second file, to loadCGATFile, which getImageDataFromServer
    // calls next.
    _CGATSFileReadPathName = _CGATSFileSavePathName;
    return true;
}

// Imitates the server locally: the chart's CMYK values go through a link from the target profile
// to the intermediate RGB, and the result is written as a PNG. Any failed step ends it without an
// image.
void SLCalibrator::printSimulatedServerRenderedData() {
    NewZUCalls* client = Client();
    if (!client) return;
    const std::string chart = qvpApplicationResources() + "/" + kSystemCheckChart;
    // A failed load is only logged here; the patch count asked for below decides whether to go on.
    if (!client->LoadChart(chart)) _logger->logWithType(1, "ReadChart failed : %s", ChartError(chart).c_str());
    std::vector<std::vector<double>> cmyk, intermediate;
    std::vector<std::string> names;
    uint32_t patches = 0;
    if (!client->GetNumberOfPatches(patches)) {
        _isCalibrated = false;
        return;
    }
    if (!SystemCheckChartCMYK(cmyk, names)) return;
    if (!client->LoadPrinterProfile(qvpApplicationResources() + "/" + kSystemCheckTargetProfile)) {
        _logger->logWithType(1, "ReadPrinterProfile failed : %s", SysCheckEngineError(client).c_str());
        return;
    }
    if (!client->CreateLightCorrectedModel(0)) {
        _logger->logWithType(1, "CreateSLLightCorrectedForwardModelFromPrinterProfileUsingIndex failed : %s",
                             SysCheckEngineError(client).c_str());
        return;
    }
    if (!client->LoadIntermediateProfile(qvpApplicationResources() + "/" + kSystemCheckIntermediateProfile)) {
        _logger->logWithType(1, "Read Intermediate RGB Profile failed : %s", SysCheckEngineError(client).c_str());
        return;
    }
    // Like the monitor link, this takes no arguments, so the printer profile, its light-corrected
    // model and the intermediate profile are prepared first.
    if (!client->CreateProofLink()) {
        _logger->logWithType(1, "Create DVL between Intermediate RGB profile and monitor profile failed.");
        return;
    }
    intermediate.assign(cmyk.size(), std::vector<double>(3, 0.0));
    // The size test keeps one RGB row per CMYK patch, so the image is not drawn from a short list.
    if (!client->ApplyProofLink(cmyk, intermediate) || intermediate.size() != cmyk.size()) {
        _logger->logWithType(1, "Could not get RGBIntermediate from PrinterDeviceCoords Using DVL");
        return;
    }
    WriteSimulatedRendering(intermediate, "RGB_SimulatedServerRendered_Image.PNG");
}
