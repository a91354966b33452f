// The command-line front driven as a process: a scratch home, a simulated
// display set described by a file, a simulated instrument and a scripted
// operator; the exit status, the terminal lines and the closing report.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "qvpPlist.h"
#include "qvpSimPanel.h"

extern char** environ;

namespace {

struct CliTestRun {
    int status = -1;  // the exit status; 128 + n for a signal
    std::string output;
};

class CalibratorCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qvclitest.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        std::filesystem::create_directories(root + "/home");
        WriteDisplay(1.0);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // A panel with a D50 native white, pure power-law channels and no flare,
    // and a matrix/TRC profile that describes it exactly, made its profile;
    // blueGain below 1 drifts the panel away from that profile; panelKeys
    // are more settings of the panel.
    void WriteDisplay(double blueGain, const std::string& panelKeys = "") {
        qvpSimPanelConfig c;
        c.whiteX = 0.3457;
        c.whiteY = 0.3585;
        for (int i = 0; i < 3; ++i) c.blackOffset[i] = 0.0;
        c.flare = 0.0;
        qvpSimPanel panel(c);
        cmsCIExyY white{c.whiteX, c.whiteY, 1.0};
        cmsCIExyYTRIPLE primaries;
        cmsCIExyY* p[3] = {&primaries.Red, &primaries.Green, &primaries.Blue};
        for (int k = 0; k < 3; ++k) {
            double rgb[3] = {0, 0, 0}, xyz[3];
            rgb[k] = 1.0;
            panel.XYZ(rgb, xyz);
            const double sum = xyz[0] + xyz[1] + xyz[2];
            *p[k] = {xyz[0] / sum, xyz[1] / sum, 1.0};
        }
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
        ASSERT_TRUE(profile && cmsSaveProfileToFile(profile, (root + "/display.icc").c_str()));
        cmsCloseProfile(profile);
        cmsFreeToneCurve(gamma);
        std::ofstream plist(root + "/displays.plist");
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Displays</key><array>"
              << "<dict><key>ID</key><integer>1</integer><key>Main</key><true/>"
              << "<key>Profile</key><string>" << root << "/display.icc</string><key>Panel</key><dict>"
              << "<key>WhiteX</key><real>0.3457</real><key>WhiteY</key><real>0.3585</real>"
              << "<key>BlackOffset</key><array><real>0</real><real>0</real><real>0</real></array>"
              << "<key>Flare</key><real>0</real><key>PixelsWide</key><integer>320</integer>"
              << "<key>PixelsHigh</key><integer>200</integer><key>StateFile</key><string>state.plist</string>"
              << panelKeys << "</dict></dict></array></dict></plist>\n";
        if (blueGain != 1.0) {
            // The panel's kept state: the blue channel's gain lowered.
            std::ofstream state(root + "/state.plist");
            state << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  << "<key>Gains</key><array><real>1</real><real>1</real><real>" << blueGain << "</real></array>"
                  << "</dict></plist>\n";
        }
    }

    // Runs the program with the scratch environment; onLine sees each line
    // of its output as it comes, with the child's id.
    CliTestRun Run(std::vector<std::string> args, const std::vector<std::string>& operatorLines = {},
                   const std::function<void(const std::string&, pid_t)>& onLine = nullptr) {
        if (!operatorLines.empty()) {
            std::ofstream script(root + "/operator.txt");
            for (const auto& line : operatorLines) script << line << "\n";
            args.insert(args.begin(), {"--operator", root + "/operator.txt"});
        }
        std::vector<std::string> env = {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/home/xdg",
                                        "QORVEL_DISPLAYS=" + root + "/displays.plist",
                                        "QORVEL_SYSTEM_ROOT=" + root + "/system",
                                        "QORVEL_SYSLOG_FILE=" + root + "/syslog.txt", "PATH=/usr/bin:/bin"};
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("ASAN_OPTIONS=", 0) == 0 || std::string(*e).rfind("UBSAN_OPTIONS=", 0) == 0)
                env.push_back(*e);
        std::vector<char*> argv{const_cast<char*>(QV_CALIBRATE_PROGRAM)}, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        CliTestRun run;
        if (::pipe(out) != 0) return run;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The child starts with no signal blocked and SIGINT at its default.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, interrupt;
        sigemptyset(&none);
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &interrupt);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, QV_CALIBRATE_PROGRAM, &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            return run;
        }
        std::string pending;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof(buffer))) > 0) {
            run.output.append(buffer, static_cast<size_t>(n));
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                if (onLine) onLine(pending.substr(0, end), pid);
        }
        ::close(out[0]);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        return run;
    }

    // A shipped simulated display set (calibrator/cli) made the display set
    // of the runs, its factory profile beside it.
    void UseShippedDisplay(const std::string& name) {
        const std::string cli = std::string(QV_CALIBRATOR_RESOURCES) + "/../cli/";
        std::ifstream in(cli + name);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(text.empty()) << name;
        for (size_t at; (at = text.find("@FOLDER@")) != std::string::npos;) text.replace(at, 8, root);
        std::ofstream(root + "/displays.plist") << text;
        std::filesystem::copy_file(cli + "SimulatedDisplayFactory.icc", root + "/SimulatedDisplayFactory.icc",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // The installed profile against the panel's own physics after the run
    // (its kept state: settings and video table): the white's a*b* distance
    // from D50 and the mean CIEDE2000 over a 5 x 5 x 5 grid, both relative to
    // the white as the profile's relative colorimetry is.
    struct ProfileFigures {
        double whiteError = -1, meanDeltaE00 = -1;
    };
    ProfileFigures JudgeProfile(const std::string& profilePath) {
        ProfileFigures figures;
        qvpPlist displays;
        std::vector<uint8_t> bytes;
        std::ifstream in(root + "/displays.plist", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        if (!qvpPlistParse(bytes.data(), bytes.size(), displays)) return figures;
        const qvpPlist* list = displays.Find("Displays");
        if (!list || list->GetArray().empty()) return figures;
        const qvpPlist* panelDict = list->GetArray()[0].Find("Panel");
        qvpSimPanelConfig config;
        if (!panelDict || !qvpSimPanelConfigFromPlist(*panelDict, config)) return figures;
        config.stateFile = root + "/" + config.stateFile;
        const qvpSimPanel panel(config);

        cmsHPROFILE profile = cmsOpenProfileFromFile(profilePath.c_str(), "r");
        if (!profile) return figures;
        cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM toLab =
            cmsCreateTransform(profile, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
        const double one[3] = {1, 1, 1};
        double whiteXYZ[3];
        panel.XYZ(one, whiteXYZ);
        const cmsCIEXYZ white{whiteXYZ[0] / whiteXYZ[1], 1.0, whiteXYZ[2] / whiteXYZ[1]};
        cmsCIELab whiteLab;
        cmsXYZ2Lab(cmsD50_XYZ(), &whiteLab, &white);
        figures.whiteError = std::hypot(whiteLab.a, whiteLab.b);
        double sum = 0;
        int n = 0;
        for (int r = 0; r <= 4 && toLab; ++r)
            for (int g = 0; g <= 4; ++g)
                for (int b = 0; b <= 4; ++b) {
                    const double rgb[3] = {r / 4.0, g / 4.0, b / 4.0};
                    double xyz[3];
                    panel.XYZ(rgb, xyz);
                    // The panel's light relative to its white, adapted to D50.
                    cmsCIEXYZ relative{xyz[0] / whiteXYZ[1], xyz[1] / whiteXYZ[1], xyz[2] / whiteXYZ[1]}, adapted;
                    cmsCIELab truth, predicted;
                    cmsAdaptToIlluminant(&adapted, &white, cmsD50_XYZ(), &relative);
                    cmsXYZ2Lab(cmsD50_XYZ(), &truth, &adapted);
                    cmsDoTransform(toLab, rgb, &predicted, 1);
                    sum += cmsCIE2000DeltaE(&truth, &predicted, 1, 1, 1);
                    ++n;
                }
        if (n) figures.meanDeltaE00 = sum / n;
        if (toLab) cmsDeleteTransform(toLab);
        cmsCloseProfile(lab);
        cmsCloseProfile(profile);
        return figures;
    }

    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // The number after a label in a text (NaN without one).
    static double NumberAfter(const std::string& text, const std::string& label) {
        const size_t at = text.find(label);
        if (at == std::string::npos) return std::nan("");
        std::istringstream in(text.substr(at + label.size()));
        in.imbue(std::locale::classic());
        double value = std::nan("");
        in >> value;
        return value;
    }

    std::string root;
};

// The first calibration of the two shipped simulated displays, as the main
// job runs it: the proofing display (10-bit path) with the i1Pro and the
// office display (8-bit) with the i1Display 3, both at medium noise.
TEST_F(CalibratorCommandLineTest, ShippedDisplaysCalibrateFromTheCommandLine) {
    const struct {
        const char* display;
        const char* instrument;
        const char* name;
    } cases[] = {{"SimulatedDisplay.plist", "i1pro", "QVL_Qorvel Proof_QP0001"},
                 {"SimulatedOfficeDisplay.plist", "i1display3", "QVL_Qorvel Office_QO0001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display);
        std::filesystem::remove_all(root + "/home");
        UseShippedDisplay(c.display);
        const CliTestRun run = Run({"--yes", "--sim-instrument", c.instrument, "--noise", "medium", "--seed", "7",
                                    "calibrate"});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Has(run.output, "Validation: pass")) << run.output;
        const std::string profile = root + "/home/xdg/icc/" + c.name + ".icc";
        ASSERT_TRUE(Has(run.output, "Profile: " + profile)) << run.output;
        const ProfileFigures figures = JudgeProfile(profile);
        const size_t at = run.output.find("Readings: ");
        std::printf("%s with the %s: %s, white error %.2f a*b*, profile mean dE00 %.2f\n", c.display, c.instrument,
                    at == std::string::npos ? "no readings" : run.output.substr(at, run.output.find('\n', at) - at).c_str(),
                    figures.whiteError, figures.meanDeltaE00);
        EXPECT_GE(figures.whiteError, 0.0);
        EXPECT_LT(figures.whiteError, 1.0);
        EXPECT_GE(figures.meanDeltaE00, 0.0);
        EXPECT_LT(figures.meanDeltaE00, 1.0);
    }
}

// A folder the run must write to that cannot take files stops the run
// before the first reading, naming the folder.
TEST_F(CalibratorCommandLineTest, UnwritableFolderStopsTheRunBeforeAnyReading) {
    std::filesystem::create_directories(root + "/home/xdg");
    std::ofstream(root + "/home/xdg/icc") << "a file where the profile folder belongs";
    const CliTestRun run = Run({"--sim-instrument", "i1display3", "calibrate"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "Cannot write to the folder " + root + "/home/xdg/icc (a file is in the way)"))
        << run.output;
    EXPECT_TRUE(Has(run.output, "Readings: 0")) << run.output;
}

// Damaged settings files are kept aside and the user is told at the terminal.
TEST_F(CalibratorCommandLineTest, DamagedSettingsFilesAreKeptAsideAndReported) {
    const std::string folder = root + "/home/Library/Application Support/Solvane Zuvevur";
    std::filesystem::create_directories(folder);
    for (const char* name : {"SystemSetting.plist", "MonitorInfo.plist"}) std::ofstream(folder + "/" + name) << "<plist>";
    const CliTestRun run = Run({"settings", "show"});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* name : {"SystemSetting.plist", "MonitorInfo.plist"}) {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(Has(run.output, "The settings file " + path + " was damaged and starts afresh; the damaged file "
                                    "is kept as " + path + ".damaged"))
            << run.output;
        std::ifstream kept(path + ".damaged");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "<plist>") << name;
    }
}

// A 6-bit panel cannot bring its white onto the target: the run says so,
// with the nearest white it reached.
TEST_F(CalibratorCommandLineTest, UnreachableWhiteIsReportedWithTheNearest) {
    UseShippedDisplay("SimulatedOfficeDisplay.plist");
    std::ifstream in(root + "/displays.plist");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string depth = "<key>PanelDepth</key><integer>8</integer>";
    ASSERT_NE(text.find(depth), std::string::npos);
    text.replace(text.find(depth), depth.size(), "<key>PanelDepth</key><integer>6</integer>");
    std::ofstream(root + "/displays.plist") << text;
    const CliTestRun run = Run({"--yes", "--sim-instrument", "i1pro", "--noise", "low", "calibrate"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "Alert: The target white (x 0.3457, y 0.3585) is outside what the display can show; "
                                "the nearest it reaches is x 0.3"))
        << run.output;
}

TEST_F(CalibratorCommandLineTest, RefusesBadCommandLines) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no command"},
        {{"polish"}, "unknown command \"polish\""},
        {{"calibrate", "now"}, "calibrate takes no arguments"},
        {{"--noise", "loud", "check"}, "unknown noise \"loud\""},
        {{"--display", "x", "check"}, "--display takes a display number"},
        {{"--sim-instrument", "i1pro9", "check"}, "unknown instrument \"i1pro9\""},
        {{"--system", "calibrate"}, "unknown option --system"},
        {{"settings", "set", "target-luminance", "bright"}, "target-luminance takes cd/m2"},
        {{"settings", "set", "colour", "red"}, "unknown setting \"colour\""},
        {{"lightbox", "shine"}, "lightbox takes measure-target, measure or auto-set"},
        {{"--operator", "/nonexistent/script", "check"}, "cannot read the operator script"},
    };
    for (const auto& c : cases) {
        const CliTestRun run = Run(c.args);
        EXPECT_EQ(run.status, 64) << c.message << "\n" << run.output;
        EXPECT_TRUE(Has(run.output, c.message)) << run.output;
    }
    // A display that is not there fails before any work.
    const CliTestRun missing = Run({"--display", "7", "check"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Has(missing.output, "no display 7")) << missing.output;
}

TEST_F(CalibratorCommandLineTest, ABadDisplaySetupFileIsNamedWithItsFault) {
    std::stringstream whole;
    whole << std::ifstream(root + "/displays.plist").rdbuf();
    const std::string good = whole.str(), panel = "<key>Panel</key><dict>";
    auto withPanelKey = [&](const std::string& key) {
        std::string text = good;
        text.insert(text.find(panel) + panel.size(), key);
        return text;
    };
    const struct {
        const char* what;
        std::string text;  // none: no file
        std::string message;
    } cases[] = {
        {"missing", "", ": cannot be read (No such file or directory)"},
        {"truncated", good.substr(0, good.find("<key>Flare</key>")), ": not a property list: the text ends at line 2 without </plist>"},
        {"gamma 0", withPanelKey("<key>Gamma</key><array><real>0</real><real>0</real><real>0</real></array>"),
         ": entry 1 of \"Displays\" (display 1), \"Panel\": bad panel setting Gamma"},
        {"name too long", withPanelKey("<key>Name</key><string>Qorvel Simulator</string>"),
         ": entry 1 of \"Displays\" (display 1), \"Panel\": bad panel setting Name"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(root + "/displays.plist");
        if (!c.text.empty()) std::ofstream(root + "/displays.plist") << c.text;
        const CliTestRun run = Run({"settings", "show"});
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.output;
        EXPECT_TRUE(Has(run.output, "no display found: the display set-up file (QORVEL_DISPLAYS) " + root +
                                        "/displays.plist" + c.message))
            << c.what << "\n" << run.output;
    }
}

TEST_F(CalibratorCommandLineTest, ADriftingPanelAgesByTheSimulatedTimeOfTheRun) {
    // Drift in % of the light per hour: a slow one and the fastest the
    // luminance settling (0.5 % between readings 5 s apart) still follows.
    for (const char* drift : {"-0.3", "-6.0"}) {
        SCOPED_TRACE(drift);
        TearDown();  // a new scratch home and panel for each
        SetUp();
        WriteDisplay(1.0, std::string("<key>DriftPerHour</key><real>") + drift +
                              "</real><key>HoursUsed</key><real>100</real>");
        const CliTestRun run = Run({"--sim-instrument", "i1display3", "calibrate"});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Has(run.output, "Outcome: succeeded")) << run.output;
        const double simulated = NumberAfter(run.output, "simulated ");
        std::stringstream state;
        state << std::ifstream(root + "/state.plist").rdbuf();
        const double hours = NumberAfter(state.str(), "<key>HoursUsed</key>\n\t<real>");
        // The panel's hours count from its making, a little before the run's
        // clock starts; the wall time of the run is far shorter.
        EXPECT_GT(simulated, 60.0) << run.output;
        EXPECT_GE((hours - 100.0) * 3600.0, simulated - 0.1) << state.str();
        EXPECT_LE((hours - 100.0) * 3600.0, simulated + 30.0) << state.str();
    }
}

TEST_F(CalibratorCommandLineTest, ADisplayWithoutAProfileIsCalibratedAndLeftAsFound) {
    // The set-up file gives the display no profile: it has the one the
    // system makes from its EDID.
    std::stringstream whole;
    whole << std::ifstream(root + "/displays.plist").rdbuf();
    std::string text = whole.str();
    const std::string profileKey = "<key>Profile</key><string>" + root + "/display.icc</string>";
    text.erase(text.find(profileKey), profileKey.size());
    std::ofstream(root + "/displays.plist") << text;
    const std::string edidProfile = "Profile: " + root + "/home/.cache/qorvel/icc/edid-";

    // A cancel during the readings leaves it without a profile of its own.
    int readings = 0;
    CliTestRun run = Run({"--sim-instrument", "i1display3", "calibrate"}, {}, [&](const std::string& line, pid_t pid) {
        if (line.rfind("Reading ", 0) == 0 && ++readings == 3) ::kill(pid, SIGINT);
    });
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_TRUE(Has(run.output, edidProfile)) << run.output;
    run = Run({"--sim-instrument", "i1display3", "calibrate"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "Outcome: succeeded")) << run.output;
    EXPECT_TRUE(Has(run.output, "Profile: " + root + "/home/xdg/icc/")) << run.output;
}

TEST_F(CalibratorCommandLineTest, SettingsShowRefuseChangesBeforeCalibrationAndClearHistory) {
    // The settings view takes no change for a monitor never calibrated: the
    // front says so and fails, whatever the alerts were answered.
    CliTestRun run = Run({"settings", "set", "target-luminance", "120"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "Error: the setting was not changed (")) << run.output;
    run = Run({"settings", "white-offset", "1", "-2"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "Error: the white offset was not changed")) << run.output;

    run = Run({"settings", "show"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "TargetY = 160.000000")) << run.output;
    EXPECT_TRUE(Has(run.output, "DeltaTargetAStar = 0.000000")) << run.output;
    EXPECT_TRUE(Has(run.output, "Cali = 0")) << run.output;
    EXPECT_TRUE(Has(run.output, "Profile = " + root + "/display.icc")) << run.output;
    run = Run({"settings", "clear-history"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "Calibration history of ")) << run.output;
}

TEST_F(CalibratorCommandLineTest, LightboxMeasuresThePaper) {
    CliTestRun run = Run({"--sim-instrument", "i1display3", "--sim-lightbox", "lightbox", "measure-target"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "Lightbox measure-target: ")) << run.output;
    EXPECT_FALSE(Has(run.output, "measure-target: failed")) << run.output;
    // Without an instrument nothing can be measured.
    run = Run({"--sim-lightbox", "lightbox", "measure"});
    EXPECT_EQ(run.status, 1) << run.output;
}

TEST_F(CalibratorCommandLineTest, MonitorCheckPassesThenFailsOnADriftedPanel) {
    CliTestRun run = Run({"--sim-instrument", "i1display3", "check"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "Outcome: succeeded (exit status 0)")) << run.output;
    EXPECT_TRUE(Has(run.output, "Verdict: pass")) << run.output;
    // Each patch is the mean of two readings here.
    EXPECT_TRUE(Has(run.output, "Reading 4 (patch 1/11): L* ")) << run.output;
    EXPECT_TRUE(Has(run.output, "Reading 24 (patch 11/11): L* ")) << run.output;
    EXPECT_TRUE(Has(run.output, "Readings: 24")) << run.output;
    EXPECT_TRUE(Has(run.output, "Profile: " + root + "/display.icc\n")) << run.output;

    // The blue gain at 0.85: the white rule fails with its own message, the
    // exit status tells a failed check from a failed run.
    WriteDisplay(0.85);
    run = Run({"--sim-instrument", "i1display3", "check"});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(Has(run.output, "Verdict: FAIL - White calibration required  - deltaE white = ")) << run.output;
    EXPECT_TRUE(Has(run.output, "FAIL")) << run.output;

    // No instrument at all: the run fails.
    run = Run({"check"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "Outcome: failed")) << run.output;
}

TEST_F(CalibratorCommandLineTest, SystemCheckRunsBehindItsOptionUpToThePortal) {
    // The shipped portal addresses lie in a reserved domain: the login fails
    // with the check's alert, and the run with it.
    const CliTestRun run = Run({"--sim-instrument", "i1display3", "check", "--system"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "System check of display 1")) << run.output;
    EXPECT_TRUE(Has(run.output, "Alert: Failed to connect to the server. Please check the ")) << run.output;
    EXPECT_TRUE(Has(run.output, "Outcome: failed")) << run.output;
}

TEST_F(CalibratorCommandLineTest, ScriptedCancelAndInterruptEndCancelled) {
    // The spectrophotometer asks for its plaque; the operator answers and
    // cancels there.
    CliTestRun run = Run({"--sim-instrument", "i1pro", "check"}, {"cancel"});
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_TRUE(Has(run.output, "Outcome: cancelled")) << run.output;

    // SIGINT during a calibration's readings cancels it and puts the display
    // back as it was.
    bool sent = false;
    int readings = 0;
    run = Run({"--sim-instrument", "i1display3", "calibrate"}, {}, [&](const std::string& line, pid_t pid) {
        if (line.rfind("Reading ", 0) == 0 && ++readings == 3) {
            sent = true;
            ::kill(pid, SIGINT);
        }
    });
    EXPECT_TRUE(sent) << run.output;
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_TRUE(Has(run.output, "Outcome: cancelled")) << run.output;
    EXPECT_TRUE(Has(run.output, "Profile: " + root + "/display.icc\n")) << run.output;
}

}  // namespace
