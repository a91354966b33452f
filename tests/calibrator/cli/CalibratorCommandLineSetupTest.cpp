// The command line's set-up and its trustworthy answers: where an ordinary
// user's work logs and a panel's state are kept, the shipped set-up files
// used where they lie, the lightbox, and read-only uses that an unrelated
// fault must not stop. Each case runs in a scratch home and is judged on the
// files it leaves and the exit statuses.
#include <set>
#include <sys/types.h>

#include "cli/CalibratorCommandLineTestSupport.h"

namespace {

class CalibratorCommandLineSetupTest : public CalibratorCommandLineTest {
protected:
    // The report's "Work log: " path, its quotes undone.
    static std::string WorkLogPath(const std::string& output) {
        const std::string line = ReportLine(output, "Work log: ");
        if (line.size() < 2 || line.front() != '"' || line.back() != '"') return line;
        std::string path;
        for (size_t i = 1; i + 1 < line.size(); ++i) {
            if (line[i] == '\\' && i + 2 < line.size()) ++i;
            path.push_back(line[i]);
        }
        return path;
    }
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // The names in a folder with their sizes and change times.
    static std::map<std::string, std::string> Listing(const std::string& folder) {
        std::map<std::string, std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            struct stat info;
            if (::lstat(entry.path().c_str(), &info) != 0) continue;
            names[entry.path().filename().string()] =
                std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                std::to_string(info.st_mtim.tv_nsec);
        }
        return names;
    }
    // A setting of the system settings file, as stored.
    std::string StoredSystemSetting(const std::string& key) const {
        qvpPlist settings;
        if (!qvpPlistReadFile(SettingsFolder() + "/SystemSetting.plist", settings)) return "<unreadable>";
        const qvpPlist* value = settings.Find(key);
        return value && value->IsString() ? value->GetString() : "<none>";
    }
    // The display set-up file of the runs given a display without DDC.
    void WithoutDDC() {
        std::string text = ReadAll(displaysFile);
        const std::string main = "<key>Main</key><true/>";
        text.insert(text.find(main) + main.size(), "<key>I2CInterfaces</key><integer>0</integer>");
        std::ofstream(displaysFile) << text;
    }
    // The calibrated profile of the fixture's display.
    std::string CalibratedProfile() const { return ProfileFolder() + "/QVL_Qorvel Sim_SIM0001.icc"; }
};

// An ordinary user (switched to where the tests run as root, else the user
// the tests run as) without QORVEL_SYSTEM_ROOT: the report names the run's
// own work log, which lies in the state folder of the home and holds this
// run's lines, and the run creates nothing outside the home.
TEST_F(CalibratorCommandLineSetupTest, AnOrdinaryUsersWorkLogIsInTheirStateFolder) {
    withSystemRoot = false;
    // A user number no other test runs as, so that its files can be told.
    const uid_t uid = 61265;
    std::string whyNot;
    const std::vector<std::string> wrapper = AsAnOrdinaryUser(uid, whyNot);
    if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    const bool switched = !wrapper.empty();
    auto ownedOutside = [&] {
        std::set<std::string> found;
        std::error_code ignored;
        for (const char* folder : {"/tmp", "/var/tmp", "/dev/shm"})
            for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
                struct stat info;
                if (entry.path() != root && ::lstat(entry.path().c_str(), &info) == 0 && info.st_uid == uid)
                    found.insert(entry.path().string());
            }
        return found;
    };
    const bool libraryBefore = std::filesystem::exists("/Library");
    std::map<std::string, std::string> scratchBefore = Listing(root);
    scratchBefore.erase("home");

    const CliTestRun run = Run({"--yes", "--sim-instrument", "i1display3", "calibrate"}, {}, nullptr, wrapper);
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string log = WorkLogPath(run.output);
    EXPECT_EQ(log.rfind(root + "/home/.local/state/Solvane Zuvevur/LogFiles/SL Calibrate ", 0), 0u) << log;
    const std::string lines = ReadAll(log);
    EXPECT_NE(lines.find(" : Calibrate : Start"), std::string::npos) << log;
    EXPECT_NE(lines.find(" : SL Version "), std::string::npos) << log;
    // The shared system log is no run's own log.
    EXPECT_EQ(lines.find("SystemLog"), std::string::npos);

    // Each file the calibration left lies in a folder the README lists.
    const std::string home = root + "/home";
    const std::set<std::string> listed = {
        home + "/.config/Solvane Zuvevur",   home + "/.local/state",
        home + "/.local/state/Solvane Zuvevur/LogFiles", home + "/.local/state/Tarvo",
        home + "/.local/state/Qorvel/Displays", home + "/xdg/icc", home + "/.cache/qorvel/icc"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (!entry.is_directory()) { EXPECT_EQ(listed.count(entry.path().parent_path().string()), 1u) << entry.path(); }

    // Beside the home, only the files the test names: the panel's state
    // file and the system log's file.
    std::map<std::string, std::string> scratchAfter = Listing(root);
    for (const char* named : {"home", "state.plist", "syslog.txt"}) scratchAfter.erase(named);
    EXPECT_EQ(scratchAfter, scratchBefore);
    if (!libraryBefore) { EXPECT_FALSE(std::filesystem::exists("/Library")); }
    if (switched) { EXPECT_EQ(ownedOutside(), std::set<std::string>{}); }
}

// The shipped set-up file used where it lies, as the README names it: it
// names its factory profile relative to itself, a calibration and a check
// of it pass, the panel's state is kept in the home's state folder and the
// checkout is left as it was. A profile that names no file is refused at
// the start (as a fault of the set-up file, 64), before anything is made.
TEST_F(CalibratorCommandLineSetupTest, TheShippedSetupFileWorksWhereItLies) {
    displaysFile = ShippedFolder() + "/SimulatedDisplay.plist";
    const std::map<std::string, std::string> checkout = Listing(ShippedFolder());
    CliTestRun run = Run({"--yes", "--sim-instrument", "i1pro", "calibrate"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::filesystem::exists(DefaultStateFile("QVL_Qorvel Proof_QP0001.plist")));
    run = Run({"--sim-instrument", "i1pro", "check"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Listing(ShippedFolder()), checkout);

    // A set-up whose profile names no file (here the form shipped before,
    // with a placeholder never filled in).
    std::filesystem::remove_all(root + "/home");
    std::filesystem::create_directories(root + "/home");
    displaysFile = root + "/displays.plist";
    std::string text = ReadAll(ShippedFolder() + "/SimulatedDisplay.plist");
    const std::string profile = "<string>SimulatedDisplayFactory.icc</string>";
    ASSERT_NE(text.find(profile), std::string::npos);
    text.replace(text.find(profile), profile.size(), "<string>@FOLDER@/SimulatedDisplayFactory.icc</string>");
    std::ofstream(displaysFile) << text;
    for (const char* command : {"calibrate", "check"}) {
        run = Run({"--sim-instrument", "i1pro", command});
        EXPECT_EQ(run.status, 64) << run.output;
        EXPECT_TRUE(Has(run.output, root + "/@FOLDER@/SimulatedDisplayFactory.icc names no file")) << run.output;
    }
    EXPECT_TRUE(std::filesystem::is_empty(root + "/home"));
}

// The lightbox: with the simulated one (on a pseudo-terminal, needing no
// serial driver) the automatic setting succeeds with each kind of
// instrument; without a lightbox, no lightbox command "succeeds".
TEST_F(CalibratorCommandLineSetupTest, TheLightboxIsSetAndNeededForItsCommands) {
    for (const char* instrument : {"i1display3", "i1pro"}) {
        const CliTestRun run = Run({"--yes", "--sim-instrument", instrument, "--sim-lightbox", "lightbox", "auto-set"});
        EXPECT_EQ(run.status, 0) << instrument << "\n" << run.output;
        EXPECT_TRUE(Has(run.output, "Lightbox auto-set: lamp level ")) << run.output;
    }
    // Each reading says which quantity it is.
    CliTestRun run = Run({"--sim-instrument", "i1display3", "--sim-lightbox", "lightbox", "measure"});
    EXPECT_EQ(run.status, 0) << run.output;
    // The reading names the instrument attached for the run; the stored
    // one (i1pro, the default) plays no part.
    EXPECT_TRUE(Has(ReportLine(run.output, "Lightbox measure: "), " cd/m2 (luminance, from the i1display3)"))
        << run.output;
    run = Run({"--sim-instrument", "i1pro", "--sim-lightbox", "lightbox", "measure"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(Has(ReportLine(run.output, "Lightbox measure: "), "cd/m2 (luminance")) << run.output;
    EXPECT_TRUE(Has(ReportLine(run.output, "Lightbox measure: "), "not a luminance")) << run.output;

    for (const char* task : {"measure-target", "measure", "auto-set"}) {
        run = Run({"--yes", "--sim-instrument", "i1display3", "lightbox", task});
        EXPECT_EQ(run.status, 1) << task << "\n" << run.output;
        EXPECT_TRUE(Has(run.output, "no lightbox was found")) << run.output;
    }
}

// The instrument attached for the run is the one the calibrator measures
// with, whatever the stored setting names (i1pro, the default): the report
// says which.
TEST_F(CalibratorCommandLineSetupTest, TheRunsInstrumentIsTheOneThatMeasures) {
    for (const char* instrument : {"i1display3", "i1pro3"}) {
        SCOPED_TRACE(instrument);
        // Each in a fresh home: a first calibration.
        TearDown();
        SetUp();
        const CliTestRun run = Run({"--sim-instrument", instrument, "calibrate"});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Has(ReportLine(run.output, "Readings: "), std::string(", with the ") + instrument + ")"))
            << run.output;
    }
}

// A deleted or unreadable calibrated profile stops no use that does not
// judge against it: the show goes on (saying what is wrong), a calibration
// makes a new profile; only the check, which needs it, fails, with a hint
// that fits the fault.
TEST_F(CalibratorCommandLineSetupTest, ALostCalibratedProfileStopsOnlyTheCheck) {
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    const std::string profile = CalibratedProfile();
    ASSERT_TRUE(std::filesystem::exists(profile));

    // Unreadable, where permission bits count.
    std::string whyNot;
    const std::vector<std::string> bitsCount = WherePermissionsCount(whyNot);
    if (!whyNot.empty()) {
        qvTestSkipRow("an unreadable profile: " + whyNot);
    } else {
        ::chmod(profile.c_str(), 0);
        CliTestRun run = Run({"settings", "show"}, {}, nullptr, bitsCount);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Has(run.output, "Permission denied")) << run.output;
        run = Run({"--sim-instrument", "i1display3", "check"}, {}, nullptr, bitsCount);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Has(run.output, "(Permission denied)")) << run.output;
        EXPECT_FALSE(Has(run.output, "clear-history")) << run.output;
        ::chmod(profile.c_str(), 0644);
    }

    // Deleted.
    std::filesystem::remove(profile);
    CliTestRun run = Run({"settings", "show"}, {}, nullptr, bitsCount);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(std::filesystem::exists(profile));
    run = Run({"--sim-instrument", "i1display3", "check"}, {}, nullptr, bitsCount);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "\"calibrate\" makes a new one")) << run.output;
    run = Run({"--sim-instrument", "i1display3", "calibrate"}, {}, nullptr, bitsCount);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(std::filesystem::exists(profile));
    run = Run({"--sim-instrument", "i1display3", "check"}, {}, nullptr, bitsCount);
    EXPECT_EQ(run.status, 0) << run.output;
}

// A display without DDC cannot be identified, so it is neither checked nor
// calibrated; the settings that belong to no display are shown and set all
// the same.
TEST_F(CalibratorCommandLineSetupTest, ADisplayWithoutDDCTakesTheGlobalSettings) {
    WithoutDDC();
    CliTestRun run = Run({"settings", "show"});
    EXPECT_EQ(run.status, 0) << run.output;
    run = Run({"settings", "set", "lifespan", "3"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(StoredSystemSetting("lifeSpan"), "3");
    run = Run({"settings", "set", "luminance-mode", "fixed"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(StoredSystemSetting("LuminosityMode"), "2");
    // What belongs to the display is refused, and so is its work.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"settings", "white-offset", "1", "1"},
             {"settings", "clear-history"},
             {"--sim-instrument", "i1display3", "check"}}) {
        run = Run(args);
        EXPECT_EQ(run.status, 1) << args.back() << "\n" << run.output;
        EXPECT_TRUE(Has(run.output, "it has no DDC connection")) << run.output;
    }
}

// The calibrator works with the first ten displays the system lists. On a
// desk of eleven (the fixture's display eleven times, each with its own
// serial, state and place), the tenth is set up as any other; the eleventh
// is named as beyond the ten, whatever it answers over its DDC connection:
// its work is refused, and the system settings are shown and set without
// settings of its own.
TEST_F(CalibratorCommandLineSetupTest, TheCalibratorWorksWithTheFirstTenDisplaysOfADesk) {
    const std::string text = ReadAll(displaysFile);
    const size_t start = text.find("<dict><key>ID</key>");
    const size_t end = text.rfind("</array>");
    ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << text;
    const std::string entry = text.substr(start, end - start);
    std::string desk;
    for (int i = 1; i <= 11; ++i) {
        std::string display = entry;
        const auto replace = [&display](const std::string& from, const std::string& to) {
            const size_t at = display.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            display.replace(at, from.size(), to);
        };
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        replace("<integer>1</integer>", "<integer>" + std::to_string(i) + "</integer>");
        if (i > 1) replace("<key>Main</key><true/>", "<key>X</key><real>" + std::to_string(320 * (i - 1)) + "</real>");
        replace("<string>state.plist</string>", "<string>state" + n + ".plist</string><key>Serial</key><string>SIM00" +
                                                    n + "</string>");
        desk += display;
    }
    std::ofstream(displaysFile) << text.substr(0, start) << desk << text.substr(end);
    const std::string beyond = "the calibrator works with the first 10 active displays of a desk, and this desk has 11";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } rows[] = {
        {{"--display", "10", "settings", "show"}, 0, "QVL_Qorvel Sim_SIM0010"},
        {{"--display", "10", "settings", "clear-history"}, 0, "QVL_Qorvel Sim_SIM0010"},
        {{"--display", "11", "settings", "show"}, 0, "Display 11: no settings or record of its own (" + beyond + ")"},
        {{"--display", "11", "settings", "set", "lifespan", "3"}, 0, "lifespan = 3"},
        {{"--display", "11", "settings", "clear-history"}, 1, "display 11 cannot be set up: " + beyond},
        {{"--display", "11", "--sim-instrument", "i1display3", "check"}, 1, "display 11 cannot be set up: " + beyond},
    };
    for (const auto& row : rows) {
        const CliTestRun run = Run(row.args);
        SCOPED_TRACE(run.output);
        EXPECT_EQ(run.status, row.status);
        EXPECT_TRUE(Has(run.output, row.says));
        EXPECT_FALSE(Has(run.output, "DDC"));
    }
    EXPECT_EQ(StoredSystemSetting("lifeSpan"), "3");
}

}  // namespace
