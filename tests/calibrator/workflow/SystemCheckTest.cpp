// The system check on the simulated display: the local imitation of the
// server's rendering against LittleCMS, and the whole check (server, client
// and system verdicts) against a loopback portal that renders the check page
// with LittleCMS, on a display its profile describes and on a drifted one.
#include <lcms2.h>

#include <cmath>
#include <filesystem>

#include "CalibratorWorkflowTestSupport.h"
#include "ColorConverterController.h"
#include "NewZUCalls.h"
#include "PortalTestServer.h"
#include "SLBase64.h"
#include "ServerRenderedImage.h"
#include "qvpPlist.h"
#include "qvTestTempFolder.h"

namespace {

// LittleCMS's transform of the check chart's CMYK patches into the
// intermediate RGB space at absolute intent; inGamut tells which fell inside.
void SysCheckTestPeerRendering(std::vector<std::array<double, 3>>& rgb, std::vector<bool>& inGamut) {
    const std::string resources = QV_CALIBRATOR_RESOURCES;
    cmsHPROFILE printer = cmsOpenProfileFromFile((resources + "/fogra39L_PW.icc").c_str(), "r");
    cmsHPROFILE intermediate = cmsOpenProfileFromFile((resources + "/SMPTE_240_D50.icm").c_str(), "r");
    ASSERT_TRUE(printer && intermediate);
    cmsHTRANSFORM t = cmsCreateTransform(printer, TYPE_CMYK_DBL, intermediate, TYPE_RGB_DBL,
                                         INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    cmsHANDLE chart = cmsIT8LoadFromFile(nullptr, (resources + "/ISO 12647-7_56patch.cgt.txt").c_str());
    ASSERT_NE(chart, nullptr);
    const int patches = cmsIT8GetPropertyDbl(chart, "NUMBER_OF_SETS") > 0 ? static_cast<int>(cmsIT8GetPropertyDbl(chart, "NUMBER_OF_SETS")) : 0;
    ASSERT_EQ(patches, 56);
    for (int i = 0; i < patches; ++i) {
        double cmyk[4], out[3];
        const char* fields[4] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
        for (int c = 0; c < 4; ++c) cmyk[c] = cmsIT8GetDataRowColDbl(chart, i, cmsIT8FindDataFormat(chart, fields[c]));
        cmsDoTransform(t, cmyk, out, 1);
        rgb.push_back({out[0], out[1], out[2]});
        bool inside = true;
        for (double v : out) inside = inside && v >= 0.0 && v <= 1.0;
        inGamut.push_back(inside);
    }
    cmsIT8Free(chart);
    cmsDeleteTransform(t);
    cmsCloseProfile(printer);
    cmsCloseProfile(intermediate);
}

class SystemCheckTest : public CalibratorWorkflowTest {
protected:
    static void SetUpTestSuite() {
        std::string pattern = qvTestTempPattern("qvsyscheck.XXXXXX");
        folder = ::mkdtemp(pattern.data());
        ca = PortalTestMakeCA(folder, "portal", "IP:127.0.0.1");
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void SetUp() override {
        CalibratorWorkflowTest::SetUp();
        auto prefs = PreferenceControl::initWithPreferenceType(1);
        ASSERT_TRUE(prefs);
        ASSERT_TRUE(prefs->setPref(qvpPlist::String("0"), "systemCheckSource"));
        ASSERT_TRUE(prefs->setPref(qvpPlist::String("0"), "colorTarget"));
        ASSERT_TRUE(prefs->setPref(qvpPlist::String("0"), "lightSource"));
        InstallVersion2Profile();
    }

    // The panel's matrix/TRC profile with tabulated curves, as the
    // calibration writes them (the link builder inverts tables, not gammas).
    void InstallVersion2Profile() {
        cmsHPROFILE profile = cmsOpenProfileFromFile(profilePath.c_str(), "r");
        ASSERT_NE(profile, nullptr);
        std::vector<cmsUInt16Number> table(1024);
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = cmsUInt16Number(std::lround(std::pow(i / 1023.0, panel->Config().gamma[0]) * 65535.0));
        cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
        ASSERT_TRUE(cmsWriteTag(profile, cmsSigRedTRCTag, curve) && cmsWriteTag(profile, cmsSigGreenTRCTag, curve) &&
                    cmsWriteTag(profile, cmsSigBlueTRCTag, curve));
        cmsFreeToneCurve(curve);
        cmsSetProfileVersion(profile, 2.4);
        const std::string path = root + "/display-v2.icc";
        ASSERT_TRUE(cmsSaveProfileToFile(profile, path.c_str()));
        cmsCloseProfile(profile);
        profilePath = path;
        ASSERT_TRUE(backend->SetProfilePath(display, profilePath));
    }

    // The portal: a login, and the check page rendered by LittleCMS into the
    // patch grid (8 columns of 18-pixel cells) as Base64 PNG text.
    std::unique_ptr<PortalTestServer> StartPortal() {
        std::vector<std::array<double, 3>> rgb;
        std::vector<bool> inside;
        SysCheckTestPeerRendering(rgb, inside);
        SLRasterImage image;
        image.width = image.height = 144;
        image.model = SLColourModel::RGB;
        image.alpha = true;
        image.pixels.assign(144 * 144 * 4, 0);
        for (size_t e = 0; e < rgb.size(); ++e)
            for (uint32_t y = 0; y < 18; ++y)
                for (uint32_t x = 0; x < 18; ++x) {
                    const size_t p = (e / 8 * 18 + y) * 144 + e % 8 * 18 + x;
                    for (int c = 0; c < 3; ++c)
                        image.pixels[4 * p + c] = uint8_t(std::lround(std::clamp(rgb[e][c], 0.0, 1.0) * 255.0));
                    image.pixels[4 * p + 3] = 255;
                }
        std::vector<uint8_t> png;
        std::string error;
        EXPECT_TRUE(SLEncodePNG(image, {}, png, error)) << error;
        const std::string reply = SLBase64Encode(png.data(), png.size());
        auto server = std::make_unique<PortalTestServer>(
            ca, [reply](const PortalTestRequest& r) -> std::optional<std::pair<int, std::string>> {
                if (r.target == "/login") return std::make_pair(200, std::string(R"({"id": "s1"})"));
                return std::make_pair(200, reply);
            });
        qvpPlist portal = qvpPlist::MakeDictionary();
        portal.Set("LoginURL", qvpPlist::String(server->URL("/login")));
        portal.Set("APIURL", qvpPlist::String(server->URL("/render")));
        portal.Set("CAFile", qvpPlist::String(ca.caFile));
        EXPECT_TRUE(qvpWriteFileAtomic(SLXSettingsFolder() + "/PortalSetting.plist", qvpPlistToXML(portal), 0600));
        return server;
    }

    // The system check through the main-thread run; the window's result.
    int64_t RunSystemCheck() {
        calibrator.clearVerdicts();
        window.setWorkMode(ViewController::kModeSystemCheck);
        window.doMainTaskST();
        if (window.goButton().title == "Continue") window.continueMainTaskST();
        const int64_t result = window.calResult();
        window.resultConfirmST();
        return result;
    }

    static inline std::string folder;
    static inline PortalTestCA ca;
};

TEST_F(SystemCheckTest, SimulatedRenderingMatchesLittleCMS) {
    ASSERT_TRUE(calibrator.initSystemCheckPrefs());
    calibrator.printSimulatedServerRenderedData();
    std::vector<uint8_t> png;
    ASSERT_TRUE(qvpReadWholeFile(MonitorProofPassFail::ImageFolder() + "/RGB_SimulatedServerRendered_Image.PNG", png))
        << Log();
    SLRasterImage image;
    std::string error;
    ASSERT_TRUE(SLDecodeImage(png.data(), png.size(), 1 << 20, image, error)) << error;
    ASSERT_EQ(image.Channels(), 4);
    ASSERT_GE(size_t(image.width) * image.height, 64u);
    std::vector<std::array<double, 3>> peer;
    std::vector<bool> inside;
    SysCheckTestPeerRendering(peer, inside);
    int compared = 0, worst = 0;
    for (size_t p = 0; p < 54; ++p) {
        if (!inside[p]) continue;
        ++compared;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(image.pixels[4 * p + c]) - int(peer[p][c] * 255.0)));
    }
    std::printf("Simulated rendering: %d of 54 patches inside the intermediate gamut, worst %d codes\n", compared,
                worst);
    EXPECT_GE(compared, 30);
    EXPECT_LE(worst, 2);
    for (size_t p = 54; p < 64; ++p)
        EXPECT_EQ(image.pixels[4 * p] + image.pixels[4 * p + 1] + image.pixels[4 * p + 2], 0) << p;
}

TEST_F(SystemCheckTest, PassesOnItsDisplayAndFailsTheGreyRuleWhenDrifted) {
    auto portal = StartPortal();
    ASSERT_EQ(RunSystemCheck(), ViewController::kResultSucceeded) << Log();
    ASSERT_EQ(calibrator.verdicts().size(), 3u) << Log();
    for (const auto& v : calibrator.verdicts()) EXPECT_TRUE(v.verdict.pass) << v.verdict.message;
    EXPECT_EQ(messages.back(), "Soft Proofing System is accurate.");
    // The chart shown is the server's rendering on the display.
    EXPECT_TRUE(std::filesystem::exists(MonitorProofPassFail::SupportFolder() + "/ServerRenderedRGBData.cgt"));

    // The green channel drifted: the system verdict fails with the grey rule.
    SetChannelExponent(1, 1.25);
    messages.clear();
    EXPECT_EQ(RunSystemCheck(), ViewController::kResultFailed) << Log();
    ASSERT_EQ(calibrator.verdicts().size(), 3u) << Log();
    EXPECT_TRUE(calibrator.verdicts()[0].verdict.pass);  // the server's rendering is unchanged
    const std::string& system = calibrator.verdicts()[2].verdict.message;
    std::printf("Drifted system check: %s / %s\n", calibrator.verdicts()[1].verdict.message.c_str(), system.c_str());
    EXPECT_EQ(system.rfind("Gray calibration required - max deltaE Gray Balance = ", 0), 0u) << system;
    EXPECT_EQ(messages.back(), "System Check failed.");
}

// The portal's settings are read by the one number reader whatever element
// holds them: a plist editor's number is the server's time-out, and the
// check logs in to the server the file names. A value that is no value of
// its key stops the check before any connection, naming the file, the key
// and the value: the built-in address never stands in for the user's.
TEST_F(SystemCheckTest, PortalSettingsAreReadByTheirRuleWhateverElementHoldsThem) {
    struct Row {
        qvpPlist timeOut;
        bool reached;
        const char* said;  // in the alert where the check stops
    };
    const Row rows[] = {
        {qvpPlist::String("30"), true, nullptr},
        {qvpPlist::Integer(30), true, nullptr},
        {qvpPlist::Real(2.5), true, nullptr},
        {qvpPlist::String("30 s"), false, "its \"TimeOut\" holds no number: \"30 s\""},
        {qvpPlist::Integer(0), false, "its \"TimeOut\" holds no time-out from 0.01 to 3600 seconds: 0"},
    };
    ASSERT_TRUE(calibrator.initSystemCheckPrefs()) << Log();
    const std::string path = SLXSettingsFolder() + "/PortalSetting.plist";
    for (const Row& row : rows) {
        SCOPED_TRACE(qvpPlistToXML(row.timeOut));
        auto portal = StartPortal();
        qvpPlist settings;
        ASSERT_TRUE(qvpPlistReadFile(path, settings));
        settings.Set("TimeOut", row.timeOut);
        ASSERT_TRUE(qvpWriteFileAtomic(path, qvpPlistToXML(settings), 0600));
        alerts.clear();
        calibrator.getImageDataFromServer();
        const std::vector<PortalTestRequest> requests = portal->requests();
        EXPECT_EQ(!requests.empty() && requests.front().target == "/login", row.reached) << Log();
        if (row.reached) continue;
        EXPECT_TRUE(requests.empty());
        ASSERT_FALSE(alerts.empty()) << Log();
        EXPECT_NE(alerts.back().find("\"" + path + "\" holds a value that is no setting (" + row.said + ")"),
                  std::string::npos)
            << alerts.back();
        EXPECT_EQ(alerts.back().find("portal.invalid"), std::string::npos) << alerts.back();
    }
}

TEST_F(SystemCheckTest, PreparationRefusals) {
    // The verdict's proof-chain branch without a target profile.
    calibrator.setModes(false, false, false, true, false);
    EXPECT_FALSE(calibrator.determinePassFailUsingProfile());
    EXPECT_NE(Log().find("ColorTarget Profile Lost"), std::string::npos);
    // A chart that cannot be read is named with the reason, where the
    // engine gives none.
    const std::string resources = qvpApplicationResources();
    qvpSetApplicationResources(root + "/no-resources");
    EXPECT_FALSE(calibrator.determinePassFailUsingProfile());
    qvpSetApplicationResources(resources);
    EXPECT_NE(Log().find("ReadChart failed : " + root + "/no-resources/" + MonitorProofPassFail::kSystemCheckChart +
                         " (No such file or directory)"),
              std::string::npos)
        << Log();
    calibrator.setModes(false, false, false, false, false);

    auto prefs = PreferenceControl::initWithPreferenceType(1);
    ASSERT_TRUE(prefs);
    // A colour target the menu has not is no setting: the stores refuse to
    // write it, and one written by hand stops the preparation. So does a
    // value of any key that is no setting; the log names the file, the key
    // and the value, as the store gives them, not a key it did not read.
    EXPECT_FALSE(prefs->setPref(qvpPlist::String("3"), "colorTarget"));
    qvpPlist good;
    ASSERT_TRUE(qvpPlistReadFile(prefs->plistPath(), good));
    const struct {
        const char* key;
        const char* value;
        const char* logged;
    } noSetting[] = {
        {"colorTarget", "3", "its \"colorTarget\" holds no colour target (0, 1 or 2): \"3\""},
        {"TargetY", "120 cd", "its \"TargetY\" holds no number: \"120 cd\""},
    };
    for (const auto& row : noSetting) {
        SCOPED_TRACE(row.key);
        qvpPlist stored = good;
        stored.Set(row.key, qvpPlist::String(row.value));
        ASSERT_TRUE(SLXStoreWrite(prefs->plistPath(), stored));
        EXPECT_FALSE(calibrator.initSystemCheckPrefs());
        const std::string logged = Log();
        EXPECT_NE(logged.find("System check settings lost: cannot read " + prefs->plistPath()), std::string::npos)
            << logged;
        EXPECT_NE(logged.find(row.logged), std::string::npos) << logged;
        EXPECT_EQ(logged.find("source type lost"), std::string::npos) << logged;
    }
    ASSERT_TRUE(SLXStoreWrite(prefs->plistPath(), good));
    // Another source: no target is set and nothing is asked of the server.
    ASSERT_TRUE(prefs->setPref(qvpPlist::String("1"), "systemCheckSource"));
    EXPECT_TRUE(calibrator.initSystemCheckPrefs());
    EXPECT_NE(Log().find("Use Default CMYK Profile : NO"), std::string::npos);
    EXPECT_FALSE(calibrator.getImageDataFromServer());
}

}  // namespace
