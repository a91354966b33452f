// Answers a user can trust from the command line: each case in a scratch
// home of its own, judged on the exit status and on the files the run leaves
// (settings, records, profiles, the panel's state), with the run's own words
// only where they are the answer (a reason, a date).
#include <fcntl.h>
#include <sys/file.h>

#include <pthread.h>

#include <chrono>
#include <ctime>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "CliCommon.h"
#include "SLNumberText.h"

#include "cli/CalibratorCommandLineTestSupport.h"

namespace {

class CalibratorCommandLineAnswersTest : public CalibratorCommandLineTest {
protected:
    // A fresh scratch home and display set for the next case.
    void Fresh() {
        TearDown();
        SetUp();
    }

    // Every file a run may change that these answers are about: the
    // settings, the records and the profiles. Lock files (made empty by any
    // reader) are left out, and so is the panel's kept state, which every
    // run saves as it ends.
    std::map<std::string, std::string> Stored() {
        std::map<std::string, std::string> files;
        for (const std::string& folder : {SettingsFolder(), ProfileFolder()}) {
            if (!std::filesystem::is_directory(folder)) continue;
            for (const auto& [name, bytes] : FolderContents(folder))
                if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0)
                    files[folder + "/" + name] = bytes;
        }
        return files;
    }

    // The working files a calibration keeps at the top of the user's state
    // folder (the latest grey pass, the model check, with their companions),
    // by "state/<name>".
    std::map<std::string, std::string> Working() {
        std::map<std::string, std::string> files;
        const std::string folder = root + "/home/.local/state";
        if (!std::filesystem::is_directory(folder)) return files;
        for (const auto& [name, bytes] : FolderContents(folder))
            if (name.empty() || name.back() != '/') files["state/" + name] = bytes;
        return files;
    }
    // A measurement file holds the second it was written (CREATED): a run
    // that writes one again within that second writes the same bytes, and
    // its cancel has nothing to put back. The files of the settings and
    // state folders dated back make every such write a change, however
    // fast the machine.
    void DateMeasurementsBack() {
        for (const std::string& folder : {SettingsFolder(), root + "/home/.local/state"}) {
            if (!std::filesystem::is_directory(folder)) continue;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                if (!entry.is_regular_file() || entry.path().extension() != ".cgt") continue;
                std::ifstream in(entry.path(), std::ios::binary);
                std::string text((std::istreambuf_iterator<char>(in)), {});
                in.close();
                const size_t at = text.find("\nCREATED\t\"");
                if (at == std::string::npos) continue;
                const size_t from = at + 10, to = text.find('"', from);
                ASSERT_NE(to, std::string::npos) << entry.path();
                text.replace(from, to - from, "2001-01-01.00:00:00");
                std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << text;
            }
        }
    }
    // The stored files and the working ones.
    std::map<std::string, std::string> StoredAndWorking() {
        auto files = Stored();
        for (auto& [name, bytes] : Working()) files[name] = std::move(bytes);
        return files;
    }

    // Names the files that differ between two snapshots.
    static std::string Changed(const std::map<std::string, std::string>& before,
                               const std::map<std::string, std::string>& after) {
        std::string names;
        for (const auto& [name, bytes] : after) {
            auto it = before.find(name);
            if (it == before.end() || it->second != bytes) names += " " + name;
        }
        for (const auto& [name, bytes] : before)
            if (!after.count(name)) names += " " + name + " (removed)";
        return names;
    }

    // A display set of two panels: the first as WriteDisplay makes it, the
    // second with the dictionary's keys given (its place, its ID, its panel).
    void WriteTwoDisplays(const std::string& secondKeys, const std::string& secondPanelKeys) {
        std::stringstream whole;
        whole << std::ifstream(root + "/displays.plist").rdbuf();
        std::string text = whole.str();
        const size_t end = text.rfind("</array>");
        text.insert(end, "<dict>" + secondKeys + "<key>Panel</key><dict><key>PixelsWide</key><integer>320</integer>"
                             "<key>PixelsHigh</key><integer>200</integer><key>StateFile</key><string>state2.plist"
                             "</string>" + secondPanelKeys + "</dict></dict>");
        std::ofstream(root + "/displays.plist") << text;
    }

    // The record of the simulated monitor, read or changed in place.
    std::string RecordValue(const std::string& key) {
        qvpPlist all;
        if (!qvpPlistReadFile(SettingsFolder() + "/MonitorInfo.plist", all)) return "";
        const qvpPlist* record = all.Find(kMonitor);
        const qvpPlist* value = record ? record->Find(key) : nullptr;
        return value && value->IsString() ? value->GetString() : "";
    }
    void SetRecordValue(const std::string& key, const std::string& value) {
        const std::string path = SettingsFolder() + "/MonitorInfo.plist";
        qvpPlist all;
        ASSERT_TRUE(qvpPlistReadFile(path, all));
        ASSERT_TRUE(all.Find(kMonitor));
        qvpPlist record = *all.Find(kMonitor);
        record.Set(key, qvpPlist::String(value));
        all.Set(kMonitor, record);
        ASSERT_TRUE(qvpWriteFileAtomic(path, qvpPlistToXML(all)));
    }
    // A value of a monitor's own settings file, changed in place.
    void SetOwnValue(const std::string& identity, const std::string& key, const std::string& value) {
        const std::string path = SettingsFolder() + "/" + identity + ".plist";
        qvpPlist prefs;
        ASSERT_TRUE(qvpPlistReadFile(path, prefs));
        ASSERT_TRUE(prefs.Find(key)) << key;
        prefs.Set(key, qvpPlist::String(value));
        ASSERT_TRUE(qvpWriteFileAtomic(path, qvpPlistToXML(prefs)));
    }
    // A record date ("yyyyMMddHHmmss", local time) some days from now.
    static std::string RecordDate(int days) {
        const time_t when = std::time(nullptr) + days * 86400;
        struct tm local;
        localtime_r(&when, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
        return text;
    }

    // The command that runs the program with the settings folder on a full
    // disk of its own (a tmpfs in its own mount namespace, filled); what the
    // folder holds afterwards is copied to root/after. Empty where no mount
    // namespace can be made.
    std::vector<std::string> OnAFullDisk() {
        std::vector<std::string> wrapper = OwnMountNamespace();
        if (wrapper.empty()) return wrapper;
        std::filesystem::create_directories(root + "/kept");
        std::filesystem::create_directories(root + "/after");
        wrapper.insert(wrapper.end(),
                       {"/bin/sh", "-c",
                        "I=$1; K=$2; A=$3; shift 3; cp -a \"$I/.\" \"$K/\" && mount -t tmpfs -o size=512k tmpfs \"$I\" "
                        "&& cp -a \"$K/.\" \"$I/\" || exit 97; dd if=/dev/zero of=\"$I/fill\" bs=4k >/dev/null 2>&1; "
                        "\"$@\"; s=$?; rm -f \"$I/fill\"; cp -a \"$I/.\" \"$A/\"; exit $s",
                        "sh", SettingsFolder(), root + "/kept", root + "/after"});
        return wrapper;
    }

    static constexpr const char* kMonitor = "QVL_Qorvel Sim_SIM0001";

    // Part part of parts of a table: the rows (of the cancels, the
    // commands) whose index is part modulo parts, each in a scratch home
    // of its own.
    void Answers(size_t part, size_t parts);
    void Refusals(size_t part, size_t parts);
    void Cancels(size_t part, size_t parts);
};

void CalibratorCommandLineAnswersTest::Answers(size_t part, size_t parts) {
    const std::string x320 = "<key>X</key><real>320</real>";
    // The system settings without a key: it reads as its default.
    auto withoutSystemKey = [&](const std::string& key) {
        return [this, key] {
            const std::string path = SettingsFolder() + "/SystemSetting.plist";
            qvpPlist settings;
            ASSERT_TRUE(qvpPlistReadFile(path, settings));
            ASSERT_TRUE(settings.GetDictionary().erase(key) == 1) << key;
            ASSERT_TRUE(qvpWriteFileAtomic(path, qvpPlistToXML(settings)));
        };
    };
    const std::string ownIdentity = "<key>Name</key><string>Second</string><key>Serial</key><string>S2</string>";
    // The shipped proofing display calibrated, its settings file then
    // saying not calibrated while its record says calibrated.
    auto shippedNotCalibrated = [this] {
        UseShippedDisplay("SimulatedDisplay.plist");
        ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
        SetOwnValue("QVL_Qorvel Proof_QP0001", "IsCalibrated", "0");
    };
    const struct {
        const char* name;
        // Before the run: a calibration with this instrument ("" none), then
        // the change made to the scratch home.
        const char* calibratedWith;
        std::function<void()> prepare;
        std::vector<std::string> args;
        std::vector<std::string> operatorLines;
        int status;
        // Whether the stored files stay as they were.
        bool unchanged;
        // Words that must be in the output: the reason, naming what it names.
        std::vector<std::string> said;
        // Words that must not be.
        std::vector<std::string> notSaid = {};
    } cases[] = {
        {"a misspelt operator answer", "i1pro", nullptr, {"--sim-instrument", "i1pro", "calibrate"}, {"Cancel"}, 64,
         true,
         {"line 1: \"Cancel\" answers no button of the alert \"Place Device on Calibration Plaque and Press OK\""}},
        {"a misspelt answer after a comment", "i1pro", nullptr, {"--sim-instrument", "i1pro", "check"},
         {"# the plaque", "Ok"}, 64, true, {"line 2: \"Ok\" answers no button"}},
        {"overlapping displays", "", [&] { WriteTwoDisplays("<key>ID</key><integer>2</integer>", ownIdentity); },
         {"--display", "2", "--sim-instrument", "i1display3", "calibrate"}, {}, 64, true,
         {"entries 1 and 2 of \"Displays\" (displays 1 and 2) overlap on the desktop"}},
        {"one display number twice", "",
         [&] { WriteTwoDisplays("<key>ID</key><integer>1</integer>" + x320, ownIdentity); }, {"settings", "show"}, {},
         64, true, {"entries 1 and 2 of \"Displays\" both have \"ID\" 1"}},
        {"two displays with one identity", "i1display3",
         [&] { WriteTwoDisplays("<key>ID</key><integer>2</integer>" + x320, ""); },
         {"--display", "2", "--sim-instrument", "i1display3", "calibrate"}, {}, 64, true,
         {"displays 1 and 2 show one monitor identity (QVL_Qorvel Sim_SIM0001): the calibrator keeps one record and "
          "one profile per monitor"}},
        {"one identity, shown", "i1display3", [&] { WriteTwoDisplays("<key>ID</key><integer>2</integer>" + x320, ""); },
         {"settings", "show"}, {}, 64, true, {"displays 1 and 2 show one monitor identity"}},
        // A mirror is a set-up the system can have; calibrating it fails on
        // its measure window, which the work log alone used to tell.
        {"a failure the workflow tells only in its log", "",
         [&] {
             WriteTwoDisplays("<key>ID</key><integer>2</integer><key>MirrorOf</key><integer>1</integer>", ownIdentity);
         },
         {"--display", "2", "--sim-instrument", "i1display3", "calibrate"}, {}, 1, false,
         {"Reason: Do not allow measurement window to overlap more than one display"}},
        // One reading of each stored setting: a luminance mode the file does
        // not hold is the maximum, for the show and for the calibration.
        {"no luminance mode stored: show", "i1display3", withoutSystemKey("LuminosityMode"), {"settings", "show"}, {}, 0,
         true, {"  luminance-mode = max\n"}},
        {"no luminance mode stored: calibrate", "i1display3", withoutSystemKey("LuminosityMode"),
         {"--sim-instrument", "i1display3", "calibrate"}, {}, 0, false, {"maximum luminance\n"}},
        // A display whose settings file says not calibrated reads as not
        // calibrated whatever its record says (as a cut start-over leaves
        // it): checked as one never calibrated, against the profile assigned
        // to it, and shown with no calibration due.
        // (The shipped proofing display, whose factory profile is not its
        // calibration: a check of it never calibrated fails.)
        {"a display whose settings file says not calibrated: check", "", shippedNotCalibrated,
         {"--sim-instrument", "i1display3", "check"}, {}, 2, false,
         {"Calibration: none on record", "/SimulatedDisplayFactory.icc\n"}, {"still accurate", "Verdict: pass"}},
        {"a display whose settings file says not calibrated: show", "", shippedNotCalibrated, {"settings", "show"}, {},
         0, true, {"  calibrated = no\n"}, {"next calibration due"}},
        {"check --system without a server", "i1display3", nullptr,
         {"--sim-instrument", "i1display3", "check", "--system"}, {}, 1, true,
         {"PortalSetting.plist", "https://portal.invalid",
          "Reason: Failed to connect to the server. Please check the server's address and login in "}},
        // The portal settings file names the server: one holding a value that
        // is no setting stops the check before any connection, the built-in
        // address never taken in its place.
        {"check --system with a portal setting that is no setting", "i1display3",
         [&] {
             std::ofstream(SettingsFolder() + "/PortalSetting.plist")
                 << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>LoginURL</key>"
                    "<string>https://127.0.0.1:9/login</string><key>TimeOut</key><string>30 s</string></dict></plist>\n";
         },
         {"--sim-instrument", "i1display3", "check", "--system"}, {}, 1, true,
         {"Reason: The system check cannot connect to the server: the portal settings file \"" + SettingsFolder() +
          "/PortalSetting.plist\" holds a value that is no setting (its \"TimeOut\" holds no number: \"30 s\")"},
         {"portal.invalid", "127.0.0.1:9"}},
    };
    for (size_t i = part; i < std::size(cases); i += parts) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        Fresh();
        if (*c.calibratedWith) {
            ASSERT_EQ(CalibratedOnce({"--sim-instrument", c.calibratedWith, "calibrate"}).status, 0);
        }
        if (c.prepare) c.prepare();
        const auto before = Stored();
        const CliTestRun run = Run(c.args, c.operatorLines);
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.unchanged) { EXPECT_EQ(Changed(before, Stored()), "") << run.output; }
        for (const std::string& words : c.said) EXPECT_TRUE(Has(run.output, words)) << words << "\n" << run.output;
        for (const std::string& words : c.notSaid) EXPECT_FALSE(Has(run.output, words)) << words << "\n" << run.output;
        // A failed calibration's report names every file it left changed.
        if (run.status == 1 && std::find(c.args.begin(), c.args.end(), "calibrate") != c.args.end()) {
            const std::string named = ReportLine(run.output, "Files changed: ");
            EXPECT_FALSE(named.empty()) << run.output;
            const auto after = Stored();
            for (const auto& [path, bytes] : after) {
                auto was = before.find(path);
                if (was == before.end() || was->second != bytes) {
                    EXPECT_TRUE(Has(named, path)) << path << "\n" << run.output;
                }
            }
            for (const auto& [path, bytes] : before) {
                if (!after.count(path)) {
                    EXPECT_TRUE(Has(named, path)) << path << "\n" << run.output;
                }
            }
        }
        // A failure that names its reason names no instrument that played
        // no part in it.
        if (run.status != 0) { EXPECT_FALSE(Has(run.output, "No instrument was found")) << run.output; }
        // A refused set-up writes no settings at all.
        if (run.status == 64 && !*c.calibratedWith) {
            EXPECT_FALSE(std::filesystem::exists(SettingsFolder() + "/MonitorInfo.plist")) << run.output;
        }
    }
}

TEST_F(CalibratorCommandLineAnswersTest, EachAnswerIsTheTruthOfTheFilesPart1) { Answers(0, 2); }
TEST_F(CalibratorCommandLineAnswersTest, EachAnswerIsTheTruthOfTheFilesPart2) { Answers(1, 2); }

// The answers of the settings commands and of the command line itself, each
// in a scratch home of its own: where the answer is that nothing changed (a
// refusal, a cancel, a failure, a usage error), the settings, records,
// profiles and the panel's kept state are as they were byte for byte; a
// usage error is found before anything is written, so a fresh home stays
// empty.
void CalibratorCommandLineAnswersTest::Refusals(size_t part, size_t parts) {
    const bool terminal = ::access("/usr/bin/python3", X_OK) == 0;
    const std::vector<std::string> ownNamespace = OwnMountNamespace();
    // The panel's state kept in a folder of its own beside the set-up file,
    // so that the folder can be made read-only alone.
    auto statePanelFolder = [&] {
        std::filesystem::create_directories(root + "/panel");
        if (std::filesystem::exists(root + "/state.plist"))
            std::filesystem::rename(root + "/state.plist", root + "/panel/state.plist");
        std::stringstream text;
        text << std::ifstream(displaysFile).rdbuf();
        std::string setup = text.str();
        const std::string named = "<string>state.plist</string>";
        setup.replace(setup.find(named), named.size(), "<string>panel/state.plist</string>");
        std::ofstream(displaysFile) << setup;
    };
    // The shipped proofing display, calibrated, its state kept where the
    // runs keep it by default with a video table that is not the
    // calibration's: setting the display up for its settings changes the
    // state to keep.
    auto shippedPanelOwnTables = [&] {
        UseShippedDisplay("SimulatedDisplay.plist");
        ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
        const std::string file = DefaultStateFile("QVL_Qorvel Proof_QP0001.plist");
        qvpPlist state;
        ASSERT_TRUE(qvpPlistReadFile(file, state));
        state.Set("VideoTable", qvpPlist::String("none"));
        ASSERT_TRUE(qvpWriteFileAtomic(file, qvpPlistToXML(state)));
    };
    auto storedTarget = [&] {
        qvpPlist settings;
        if (!qvpPlistReadFile(SettingsFolder() + "/SystemSetting.plist", settings)) return std::string("<unreadable>");
        const qvpPlist* value = settings.Find("TargetY");
        return value && value->IsString() ? value->GetString() : std::string("<none>");
    };
    // A settings file made unreadable (mode 000) for a run where permission
    // bits count, and found afterwards with its mode as it was left.
    auto unreadable = [&](const std::string& name) {
        return [this, name] { ::chmod((root + "/home/.config/Solvane Zuvevur/" + name).c_str(), 0); };
    };
    auto stillUnreadable = [&](const std::string& name) {
        return [this, name] {
            struct stat info;
            ASSERT_EQ(::stat((root + "/home/.config/Solvane Zuvevur/" + name).c_str(), &info), 0) << name;
            EXPECT_EQ(info.st_mode & 07777, 0u) << name;
        };
    };
    const std::string system = "SystemSetting.plist", own = std::string(kMonitor) + ".plist";
    // A pipe in a settings file's place (a reader of it would wait for a
    // writer), and that it is there still.
    auto piped = [&](const std::string& name) {
        return [this, name] {
            const std::string path = root + "/home/.config/Solvane Zuvevur/" + name;
            ASSERT_TRUE(std::filesystem::remove(path)) << name;
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << name;
        };
    };
    auto stillPiped = [&](const std::string& name) {
        return [this, name] {
            EXPECT_TRUE(std::filesystem::is_fifo(root + "/home/.config/Solvane Zuvevur/" + name)) << name;
        };
    };
    // kLastWriteFails: the last write of the settings file named by file
    // fails (No space left on device; the cut library), as a disk
    // that fills up meanwhile fails it; kBitsCount: where permission bits
    // count (WherePermissionsCount), as they do for an ordinary user;
    // kOthersLock: so, with the lock file named by file another user's
    // (0644), as a run as root leaves one in a user's home for the user;
    // kFirstWriteFails: the first write of the file fails alike (a later
    // one may make it good);
    // kInterruptAtWrite: Ctrl-C as the run makes its first write of the file
    // named by file, of the settings folder or of the case's folder (the cut
    // library); kNoMemoryAtWrite: memory runs out as the run saves the
    // file's write numbered by write, and stays out (the cut library's
    // rooms): that save and every later one are refused for memory.
    enum Where {
        kPlain,
        kFullDisk,
        kPanelStateReadOnly,
        kBitsCount,
        kLastWriteFails,
        kOthersLock,
        kFirstWriteFails,
        kInterruptAtWrite,
        kNoMemoryAtWrite
    };
    // The settings folder left a link to a folder that does not exist (a
    // dotfiles checkout not made).
    auto settingsLinkedAway = [&] {
        const std::string settings = root + "/home/.config/Solvane Zuvevur";
        std::filesystem::rename(settings, root + "/kept-settings");
        std::filesystem::create_directory_symlink(root + "/dotfiles/Solvane Zuvevur", settings);
    };
    // The display's record with its "MonI" holding name (none: removed),
    // and what a clearing of it says.
    auto recordNamed = [&](std::optional<std::string> name) {
        return [this, name] {
            const std::string path = SettingsFolder() + "/MonitorInfo.plist";
            qvpPlist all;
            ASSERT_TRUE(qvpPlistReadFile(path, all));
            ASSERT_TRUE(all.Find(kMonitor));
            qvpPlist record = *all.Find(kMonitor);
            if (name) record.Set("MonI", qvpPlist::String(*name));
            else record.GetDictionary().erase("MonI");
            all.Set(kMonitor, record);
            ASSERT_TRUE(qvpWriteFileAtomic(path, qvpPlistToXML(all)));
        };
    };
    const std::vector<std::string> namesNoMonitor = {
        "the calibration history could not be cleared: the record of QVL_Qorvel Sim_SIM0001 in the monitor "
        "information file \"",
        "<root>/home/.config/Solvane Zuvevur/MonitorInfo.plist\" names no monitor",
        "put \"MonI\" back with QVL_Qorvel Sim_SIM0001 in it, or remove the record", "nothing was changed"};
    const std::string chart = "RGBCGATS11withCMY.txt.meas.cgt";
    std::map<std::string, std::string> filesBefore;  // the settings and profiles as a case's set-up left them
    const struct {
        const char* name;
        const char* calibratedWith;  // a calibration first with this instrument ("" none: a fresh home)
        std::function<void()> prepare;
        std::vector<std::string> args;
        std::vector<std::string> operatorLines;
        const char* typed;  // at a terminal: typed at the question ("" no terminal)
        Where where;
        int status;
        bool unchanged;  // the settings, records, profiles and panel state as they were
        bool homeUntouched;  // nothing at all written into the home
        std::vector<std::string> said;  // "<root>" stands for the case's scratch folder
        std::function<void()> then;  // what the files hold afterwards
        std::string file = "";       // the settings file the case's where is about
        const char* folder = nullptr;  // file's folder below the scratch (none: the settings folder)
        int write = 0;                 // with kNoMemoryAtWrite: which of file's writes (from 1)
    } cases[] = {
        {"a misspelt answer to the settings' alert", "i1display3", nullptr,
         {"settings", "set", "luminance-mode", "fixed"}, {"Okay"}, "", kPlain, 64, true, false,
         {"line 1: \"Okay\" answers no button of the alert \"You have changed a setting - please calibrate\""},
         nullptr},
        {"an empty operator script name", "i1display3", nullptr, {"--operator", "", "settings", "clear-history"}, {},
         "", kPlain, 64, true, true, {"--operator"}, nullptr},
        {"end of input at the terminal's question", "i1display3", nullptr, {"settings", "clear-history"}, {}, "\x04",
         kPlain, 3, true, false, {"Answer: none (cancelled)", "kept: nothing was changed"}, nullptr},
        {"clear-history on a full disk", "i1display3", nullptr, {"settings", "clear-history"}, {}, "", kFullDisk, 1,
         true, false, {"<root>/home/.config/Solvane Zuvevur/", " (No space left on device)"}, nullptr},
        {"lifespan with the panel's state folder read-only", "i1display3", shippedPanelOwnTables,
         {"settings", "set", "lifespan", "4"}, {}, "", kPanelStateReadOnly, 1, true, false,
         {"Error: lifespan was not changed", "<root>/home/.local/state/Qorvel/Displays/QVL_Qorvel Proof_QP0001.plist"}, nullptr},
        {"white offset with the panel's state folder read-only", "i1display3", statePanelFolder,
         {"settings", "white-offset", "1", "-1"}, {}, "", kPanelStateReadOnly, 1, true, false,
         {"Error: the white offset was not changed", "<root>/panel/state.plist"}, nullptr},
        {"a target luminance that differs in its second decimal", "i1display3",
         [&] {
             ASSERT_EQ(Run({"settings", "set", "luminance-mode", "fixed"}).status, 0);
             ASSERT_EQ(Run({"settings", "set", "target-luminance", "120"}).status, 0);
             ASSERT_EQ(SLDoubleValue(storedTarget()), 120.0);
         },
         {"settings", "set", "target-luminance", "120.04"}, {}, "", kPlain, 0, false, false, {},
         [&] { EXPECT_EQ(SLDoubleValue(storedTarget()), 120.04); }},
        // The file keeps six decimals: a target whose seventh is a 5 would
        // read back as another number, and is refused as a value the user
        // gave, the target stored as it was.
        {"a target luminance whose seventh decimal is a 5", "i1display3",
         [&] { ASSERT_EQ(Run({"settings", "set", "luminance-mode", "fixed"}).status, 0); },
         {"settings", "set", "target-luminance", "9999.9999995"}, {}, "", kPlain, 64, true, false,
         {"target-luminance is kept with six decimals, where 9999.9999995 would be 9999.999999"},
         [&] { EXPECT_NE(storedTarget(), "9999.999999"); }},
        {"settings set without a value", "", nullptr, {"settings", "set", "lifespan"}, {}, "", kPlain, 64, true, true,
         {"settings set takes a key and a value"}, nullptr},
        {"an unknown lightbox task", "", nullptr, {"lightbox", "frob"}, {}, "", kPlain, 64, true, true,
         {"lightbox takes measure-target, measure or auto-set"}, nullptr},
        {"settings show with more words", "", nullptr, {"settings", "show", "extra", "words"}, {}, "", kPlain, 64, true,
         true, {"settings show takes no arguments"}, nullptr},
        // A reader makes nothing: a show on a fresh home answers from the
        // defaults and leaves the home as empty as it found it (no settings
        // folder, no console file, no folder of either).
        {"settings show on a fresh home", "", nullptr, {"settings", "show"}, {}, "", kPlain, 0, true, true,
         {"  lifespan = 1\n", "  calibrated = no\n"},
         [&] { EXPECT_TRUE(std::filesystem::is_empty(root + "/home")) << "the show made a folder in the home"; }},
        {"a value refused before the set-up", "", nullptr, {"settings", "set", "lifespan", "15"}, {}, "", kPlain, 64,
         true, true, {"lifespan takes whole days from 1 to 14"}, nullptr},
        {"a display the set-up has not", "", nullptr, {"--display", "3", "settings", "show"}, {}, "", kPlain, 64, true,
         true, {"no display 3"}, nullptr},
        {"a display the set-up has not, calibrated", "", nullptr,
         {"--display", "3", "--sim-instrument", "i1display3", "calibrate"}, {}, "", kPlain, 64, true, true,
         {"no display 3"}, nullptr},
        // A settings file that is there but cannot be read is no missing
        // one: the run stops before anything is written, naming it.
        {"unreadable system settings: calibrate", "i1display3", unreadable(system),
         {"--sim-instrument", "i1display3", "calibrate"}, {}, "", kBitsCount, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur/" + system + "\" (Permission denied)"}, stillUnreadable(system)},
        {"unreadable system settings: check", "i1display3", unreadable(system),
         {"--sim-instrument", "i1display3", "check"}, {}, "", kBitsCount, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur/" + system + "\" (Permission denied)"}, stillUnreadable(system)},
        {"unreadable system settings: clear-history", "i1display3", unreadable(system),
         {"settings", "clear-history"}, {}, "", kBitsCount, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur/" + system + "\" (Permission denied)"}, stillUnreadable(system)},
        {"unreadable display settings: calibrate", "i1display3", unreadable(own),
         {"--sim-instrument", "i1display3", "calibrate"}, {}, "", kBitsCount, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur/" + own + "\" (Permission denied)"}, stillUnreadable(own)},
        {"unreadable display settings: check", "i1display3", unreadable(own),
         {"--sim-instrument", "i1display3", "check"}, {}, "", kBitsCount, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur/" + own + "\" (Permission denied)"}, stillUnreadable(own)},
        {"unreadable display settings: clear-history", "i1display3", unreadable(own),
         {"settings", "clear-history"}, {}, "", kBitsCount, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur/" + own + "\" (Permission denied)"}, stillUnreadable(own)},
        // A pipe in a settings file's place is a file that cannot be read,
        // at once: no run waits on it for a writer.
        {"a pipe for the system settings: settings set", "i1display3", piped(system),
         {"settings", "set", "lifespan", "3"}, {}, "", kPlain, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur/" + system + "\" (it is no regular file)"}, stillPiped(system)},
        {"a pipe for the system settings: check", "i1display3", piped(system),
         {"--sim-instrument", "i1display3", "check"}, {}, "", kPlain, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur/" + system + "\" (it is no regular file)"}, stillPiped(system)},
        {"a pipe for the display settings: clear-history", "i1display3", piped(own), {"settings", "clear-history"},
         {}, "", kPlain, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur/" + own + "\" (it is no regular file)"}, stillPiped(own)},
        // The record is marked with the settings file: a records' lock the
        // user cannot open stops the clearing before anything is changed.
        {"clear-history with the records' lock another user's", "i1display3", nullptr, {"settings", "clear-history"},
         {}, "", kOthersLock, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur/MonitorInfo.plist.lock (Permission denied)", "nothing was changed"}, nullptr,
         "MonitorInfo.plist.lock"},
        // A record that names no monitor cannot be marked cleared: the
        // clearing stops before the display's settings file is written,
        // naming the records file and the mend.
        {"clear-history over a record without its \"MonI\"", "i1display3", recordNamed(std::nullopt),
         {"settings", "clear-history"}, {}, "", kPlain, 1, true, false, namesNoMonitor, nullptr},
        {"clear-history over a record whose \"MonI\" is empty", "i1display3", recordNamed(""),
         {"settings", "clear-history"}, {}, "", kPlain, 1, true, false, namesNoMonitor, nullptr},
        {"clear-history over a record that is no dictionary", "i1display3",
         [&] {
             const std::string path = SettingsFolder() + "/MonitorInfo.plist";
             qvpPlist all;
             ASSERT_TRUE(qvpPlistReadFile(path, all));
             all.Set(kMonitor, qvpPlist::String("oops"));
             ASSERT_TRUE(qvpWriteFileAtomic(path, qvpPlistToXML(all)));
         },
         {"settings", "clear-history"}, {}, "", kPlain, 1, true, false,
         {"MonitorInfo.plist\" names no monitor", "nothing was changed"}, nullptr},
        // A change that starts every display over, one of whose writes fails
        // (though an earlier one stored the same mark): it fails naming the
        // file, and the files are as they were.
        {"luminance-mode when the records' last write fails", "i1display3", nullptr,
         {"settings", "set", "luminance-mode", "fixed"}, {}, "", kLastWriteFails, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur/MonitorInfo.plist (No space left on device)"}, nullptr,
         "MonitorInfo.plist"},
        {"luminance-mode when the display's settings' last write fails", "i1display3", nullptr,
         {"settings", "set", "luminance-mode", "fixed"}, {}, "", kLastWriteFails, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur/" + own + " (No space left on device)"}, nullptr, own},
        // One whose failed write a later write of the file made good stands
        // (0), noted as every command notes it.
        {"luminance-mode when the records' first write fails", "i1display3", nullptr,
         {"settings", "set", "luminance-mode", "fixed"}, {}, "", kFirstWriteFails, 0, false, false,
         {"<root>/home/.config/Solvane Zuvevur/MonitorInfo.plist\" failed (No space left on device); a later write",
          "The luminance mode is now fixed"},
         nullptr, "MonitorInfo.plist"},
        // A settings folder that is a link to nothing is named with what it
        // names, by a command that reads and by one that writes.
        {"the settings folder a link to nothing: show", "i1display3", settingsLinkedAway, {"settings", "show"}, {}, "",
         kPlain, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur\" cannot be made: it is a link to",
          "<root>/dotfiles/Solvane Zuvevur\", which does not exist"},
         nullptr},
        {"the settings folder a link to nothing: calibrate", "i1display3", settingsLinkedAway,
         {"--sim-instrument", "i1display3", "calibrate"}, {}, "", kPlain, 1, true, false,
         {"<root>/home/.config/Solvane Zuvevur\" cannot be made: it is a link to",
          "<root>/dotfiles/Solvane Zuvevur\", which does not exist"},
         nullptr},
        // A check cancelled once it wrote the chart's measurement files puts
        // them back as they were, however the settings folder is spelled
        // ("//" in it), and removes those it made on a fresh home. (Its
        // panel has aged by the check's time: its state is not compared.)
        {"a check cancelled after its chart's files, the folder spelled with //", "i1display3",
         [&] {
             doubledSeparator = true;
             DateMeasurementsBack();
             filesBefore = Stored();
         },
         {"--sim-instrument", "i1display3", "check"}, {}, "", kInterruptAtWrite, 3, false, false,
         {"Put back: the files the check wrote"}, [&] { EXPECT_EQ(Changed(filesBefore, Stored()), ""); },
         chart + ".measLabXYZ.cgt"},
        // The system settings it made with their defaults are no file its
        // put-back keeps: the words name them as left.
        {"a first check cancelled after its chart's files", "", nullptr, {"--sim-instrument", "i1display3", "check"},
         {}, "", kInterruptAtWrite, 3, false, false,
         {"Put back: the files the check wrote are as they were before it, but for those it does not put back",
          "<root>/home/.config/Solvane Zuvevur/SystemSetting.plist\" holds what the check wrote"},
         [&] {
             for (const auto& [name, bytes] : FolderContents(SettingsFolder()))
                 EXPECT_EQ(name.rfind(chart, 0), std::string::npos) << name << " was made and left";
         },
         chart + ".measLabXYZ.cgt"},
        // A calibration cancelled as it writes its working files in the
        // state folder puts them back with the others: in the quick check of
        // a calibrated display (the model check's files, which the run
        // before it left), and in the grey pass over a cut-short display
        // file (the latest grey pass's files, with the damaged file).
        {"a calibration cancelled in its quick check, after its model check's files", "i1display3",
         [&] {
             ASSERT_EQ(Run({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
             DateMeasurementsBack();
             filesBefore = StoredAndWorking();
             ASSERT_TRUE(filesBefore.count("state/WhiteCorrectedColorCheckData.cgt.MeasXYZLab.cgt"));
         },
         {"--sim-instrument", "i1display3", "calibrate"}, {}, "", kInterruptAtWrite, 3, false, false,
         {"Put back: the files the calibration wrote are as they were before it\n"},
         [&] { EXPECT_EQ(Changed(filesBefore, StoredAndWorking()), ""); },
         "WhiteCorrectedColorCheckData.cgt.MeasXYZLab.cgt", "home/.local/state"},
        {"a calibration cancelled in its grey pass over a cut-short display file", "i1display3",
         [&] {
             const std::string path = SettingsFolder() + "/" + own;
             std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
             filesBefore = StoredAndWorking();
             ASSERT_TRUE(filesBefore.count("state/MeasuredRGBGrayScaleData.cgt.XYZLab.cgt"));
         },
         {"--sim-instrument", "i1display3", "calibrate"}, {}, "", kInterruptAtWrite, 3, false, false,
         {"Put back: the damaged settings file",
          "Put back: the files the calibration wrote are as they were before it\n"},
         [&] { EXPECT_EQ(Changed(filesBefore, StoredAndWorking()), ""); },
         "MeasuredRGBGrayScaleData.cgt.XYZLab.cgt", "home/.local/state"},
        // A first calibration, cancelled in its grey pass: the working files
        // it made anew (the grey pass's and their companions) go, and the
        // others are as a first check's are.
        // A calibration whose records' save after its quick check is refused
        // for memory is refused: the one put-back puts back every file it
        // wrote (the model check's working files too), the words name them,
        // and its report says truly that it left no file changed.
        {"a calibration whose records' save after its model check is refused for memory", "i1display3",
         [&] {
             ASSERT_EQ(Run({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
             DateMeasurementsBack();
             filesBefore = StoredAndWorking();
             ASSERT_TRUE(filesBefore.count("state/WhiteCorrectedColorCheckData.cgt.MeasXYZLab.cgt"));
         },
         {"--sim-instrument", "i1display3", "calibrate"}, {}, "", kNoMemoryAtWrite, 1, false, false,
         // (The save the run names is the first its words learn of: the
         // records', or the panel's state, which memory gone refuses too and
         // another thread may save first.)
         {" could not be written (not enough memory to write the list",
          "it was refused, and its files are put back",
          "Put back: the files the calibration wrote are as they were before it (",
          "<root>/home/.local/state/WhiteCorrectedColorCheckData.cgt.MeasXYZLab.cgt", "Files changed: none\n"},
         [&] { EXPECT_EQ(Changed(filesBefore, StoredAndWorking()), ""); }, "MonitorInfo.plist", nullptr, 3},
        {"a first calibration cancelled in its grey pass", "", nullptr, {"--sim-instrument", "i1display3", "calibrate"},
         {}, "", kInterruptAtWrite, 3, false, false,
         {"Put back: the files the calibration wrote are as they were before it"},
         [&] { EXPECT_EQ(Changed({}, Working()), ""); }, "MeasuredRGBGrayScaleData.cgt.XYZLab.cgt",
         "home/.local/state"},
        // A check whose panel state cannot be kept has failed, and its
        // outcome says so, naming the state file.
        {"check with the panel's state folder read-only", "i1display3", statePanelFolder,
         {"--sim-instrument", "i1display3", "check"}, {}, "", kPanelStateReadOnly, 1, false, false,
         {"Outcome: failed: the display's state", "<root>/panel/state.plist"}, nullptr},
    };
    // What must stay as it was: the settings folder's files (the full
    // disk's copy of them where the run had one), the profiles, the
    // panel's state, wherever it is kept, and the working files.
    auto kept = [&](const std::string& settings) {
        std::map<std::string, std::string> files;
        if (std::filesystem::is_directory(settings))
            for (const auto& [name, bytes] : FolderContents(settings))
                if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0)
                    files["settings/" + name] = bytes;
        if (std::filesystem::is_directory(ProfileFolder()))
            for (const auto& [name, bytes] : FolderContents(ProfileFolder())) files["profiles/" + name] = bytes;
        for (const char* state : {"/state.plist", "/panel/state.plist"}) {
            std::ifstream in(root + state, std::ios::binary);
            if (in) files[state] = std::string((std::istreambuf_iterator<char>(in)), {});
        }
        for (const auto& [name, bytes] : TreeContents(root + "/home/.local/state/Qorvel/Displays"))
            files["states/" + name] = bytes;
        for (auto& [name, bytes] : Working()) files[name] = std::move(bytes);
        return files;
    };
    for (size_t i = part; i < std::size(cases); i += parts) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        doubledSeparator = false;
        Fresh();
        if (*c.typed && !terminal) {
            qvTestSkipRow(std::string(c.name) + ": no /usr/bin/python3 to give the run a terminal");
            continue;
        }
        if (c.where != kPlain && ownNamespace.empty()) {
            qvTestSkipRow(std::string(c.name) + ": no mount namespace can be made here (unshare -m)");
            continue;
        }
        if (*c.calibratedWith) {
            ASSERT_EQ(CalibratedOnce({"--sim-instrument", c.calibratedWith, "calibrate"}).status, 0);
        }
        if (c.prepare) c.prepare();
        const auto home = TreeContents(root + "/home");
        if (!*c.calibratedWith) { ASSERT_TRUE(home.empty()); }
        // (The path helper would make the folder: it is named here.)
        const std::string settings = root + "/home/.config/Solvane Zuvevur";
        const auto before = kept(settings);
        std::vector<std::string> wrapper;
        if (c.where == kFullDisk) {
            wrapper = OnAFullDisk();
        } else if (c.where == kBitsCount || c.where == kOthersLock) {
            std::string whyNot;
            wrapper = WherePermissionsCount(whyNot);
            if (!whyNot.empty()) {
                qvTestSkipRow(std::string(c.name) + ": " + whyNot);
                continue;
            }
            if (c.where == kOthersLock && ::geteuid() != 0) {
                qvTestSkipRow(std::string(c.name) + ": only root can give a file to another user here");
                continue;
            }
            if (c.where == kOthersLock) {
                const std::string lock = settings + "/" + c.file;
                ASSERT_TRUE(std::filesystem::exists(lock)) << lock;
                ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0) << lock;
                ASSERT_EQ(::chmod(lock.c_str(), 0644), 0) << lock;
            }
        } else if (c.where == kLastWriteFails || c.where == kFirstWriteFails || c.where == kInterruptAtWrite ||
                   c.where == kNoMemoryAtWrite) {
            // A run of the case finds which of its writes of files of the
            // kind (each a rename over its file, counted by the cut library)
            // is the file's last or first; the scratch is put back after it,
            // and the case's run is cut at that one.
            const std::string cutIn = c.folder ? root + "/" + c.folder : settings;
            std::string cutLength;  // the length of the room refused first, where memory runs out
            const std::string file = cutIn + "/" + c.file, writes = root + "/writes.txt";
            const std::string cut = "LD_PRELOAD=" + std::string(QV_CLI_WRITE_CUT),
                              folder = "QV_CUT_FOLDER=" + cutIn + "/",
                              kind = "QV_CUT_SUFFIX=" + std::filesystem::path(c.file).extension().string();
            std::filesystem::copy(root + "/home", root + "/home-kept",
                                  std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
            const bool state = std::filesystem::exists(root + "/state.plist");
            if (state) std::filesystem::copy_file(root + "/state.plist", root + "/state-kept.plist");
            extraEnvironment = {cut, folder, kind, "QV_CUT_LOG=" + writes};
            // The rooms the saves ask are logged too (none is refused).
            if (c.where == kNoMemoryAtWrite) extraEnvironment.insert(extraEnvironment.end(), {"QV_CUT_MODE=nomemory", "QV_CUT_AT=0"});
            ASSERT_EQ(Run(c.args, c.operatorLines).status, 0);
            int at = 0;
            if (c.where == kNoMemoryAtWrite) {
                const CliRoomOfWrite room = CliRoomOfWriteIn(writes, file, c.write);
                at = room.at;
                cutLength = room.length;
            } else {
                std::ifstream counted(writes);
                for (std::string line; std::getline(counted, line);) {
                    const size_t space = line.find(' ');
                    if (space == std::string::npos || line.substr(space + 1) != file) continue;
                    if (c.where == kLastWriteFails || !at) at = std::stoi(line.substr(0, space));
                }
            }
            ASSERT_GT(at, 0) << "the run wrote no " << file;
            std::filesystem::remove_all(root + "/home");
            std::filesystem::rename(root + "/home-kept", root + "/home");
            if (state) std::filesystem::rename(root + "/state-kept.plist", root + "/state.plist");
            else std::filesystem::remove(root + "/state.plist");
            ASSERT_TRUE(kept(settings) == before);
            extraEnvironment = {cut, folder, kind, "QV_CUT_AT=" + std::to_string(at),
                                c.where == kInterruptAtWrite   ? "QV_CUT_MODE=interrupt"
                                : c.where == kNoMemoryAtWrite ? "QV_CUT_MODE=nomemory"
                                                              : "QV_CUT_MODE=enospc"};
            if (c.where == kNoMemoryAtWrite) extraEnvironment.push_back("QV_CUT_ROOM_LENGTH=" + cutLength);
        } else if (c.where == kPanelStateReadOnly) {
            wrapper = ownNamespace;
            wrapper.insert(wrapper.end(), {"/bin/sh", "-c",
                                           "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" || "
                                           "exit 97; shift; exec \"$@\"",
                                           "sh",
                                           std::filesystem::exists(root + "/panel")
                                               ? root + "/panel"
                                               : root + "/home/.local/state/Qorvel/Displays"});
        }
        const CliTestRun run = *c.typed ? RunAtATerminal(c.args, {{"Answer (number", c.typed}})
                                        : Run(c.args, c.operatorLines, nullptr, wrapper);
        extraEnvironment.clear();
        if (c.where != kPlain && run.status == 97) {
            qvTestSkipRow(std::string(c.name) + ": no mount can be made here");
            continue;
        }
        EXPECT_EQ(run.status, c.status) << run.output;
        for (std::string words : c.said) {
            if (words.rfind("<root>", 0) == 0) words.replace(0, 6, root);
            EXPECT_TRUE(Has(run.output, words)) << words << "\n" << run.output;
        }
        if (c.unchanged) {
            const auto after = kept(c.where == kFullDisk ? root + "/after" : settings);
            EXPECT_EQ(Changed(before, after), "") << run.output;
            EXPECT_EQ(after.size(), before.size()) << run.output;
        }
        if (c.homeUntouched) { EXPECT_TRUE(TreeContents(root + "/home") == home) << run.output; }
        if (c.then) c.then();
    }
}

TEST_F(CalibratorCommandLineAnswersTest, EachRefusalLeavesTheFilesAsTheyWerePart1) { Refusals(0, 8); }
TEST_F(CalibratorCommandLineAnswersTest, EachRefusalLeavesTheFilesAsTheyWerePart2) { Refusals(1, 8); }
TEST_F(CalibratorCommandLineAnswersTest, EachRefusalLeavesTheFilesAsTheyWerePart3) { Refusals(2, 8); }
TEST_F(CalibratorCommandLineAnswersTest, EachRefusalLeavesTheFilesAsTheyWerePart4) { Refusals(3, 8); }
TEST_F(CalibratorCommandLineAnswersTest, EachRefusalLeavesTheFilesAsTheyWerePart5) { Refusals(4, 8); }
TEST_F(CalibratorCommandLineAnswersTest, EachRefusalLeavesTheFilesAsTheyWerePart6) { Refusals(5, 8); }
TEST_F(CalibratorCommandLineAnswersTest, EachRefusalLeavesTheFilesAsTheyWerePart7) { Refusals(6, 8); }
TEST_F(CalibratorCommandLineAnswersTest, EachRefusalLeavesTheFilesAsTheyWerePart8) { Refusals(7, 8); }

// One cancel ends the run at every command's first question: Ctrl-C typed
// at the terminal, SIGTERM while the terminal waits, or an operator script's
// "cancel". The run asks nothing more, answers nothing more by default, and
// ends cancelled (3) with every file as it was (the system check's rendered
// image among them); no line of a run that goes on (the operator's hands,
// an instruction, a press of Continue) follows the cancel.
void CalibratorCommandLineAnswersTest::Cancels(size_t part, size_t parts) {
    const bool terminal = ::access("/usr/bin/python3", X_OK) == 0;
    // At a terminal the way of the cancel comes at the first question (a
    // prompt); a second question after it is marked, and the program killed.
    const std::vector<std::string> prompts = {"Press Enter for OK: ", "Answer (number, Enter for 1): ",
                                              "Press Enter to continue"};
    const std::vector<std::string> pro = {"--sim-instrument", "i1pro"};
    const std::vector<std::string> box = {"--sim-instrument", "i1pro", "--sim-lightbox"};
    const auto with = [](std::vector<std::string> first, const std::vector<std::string>& rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    const std::vector<std::vector<std::string>> commands = {
        with(pro, {"calibrate"}),
        with(pro, {"check"}),
        with(pro, {"check", "--system"}),
        with(pro, {"settings", "set", "luminance-mode", "fixed"}),
        with(pro, {"settings", "clear-history"}),
        with(pro, {"settings", "white-offset", "2", "2"}),
        with(box, {"lightbox", "measure-target"}),
        with(box, {"lightbox", "measure"}),
        with(box, {"lightbox", "auto-set"}),
    };
    // The files a cancel leaves as they were: the settings, records and
    // profiles, and the pictures folder where the system check renders.
    const auto files = [this] {
        auto all = Stored();
        for (const auto& [name, bytes] : TreeContents(root + "/home/Pictures"))
            if (name.empty() || name.back() != '/') all["pictures/" + name] = bytes;
        return all;
    };
    for (size_t i = part; i < commands.size(); i += parts) {
        const std::vector<std::string>& args = commands[i];
        for (const char* way : {"ctrl-c", "sigterm", "script"}) {
            std::string line;
            for (const auto& a : args) line += " " + a;
            SCOPED_TRACE(std::string(way) + ":" + line);
            if (std::string(way) != "script" && !terminal) {
                qvTestSkipRow(std::string(way) + ":" + line + ": no /usr/bin/python3 to give the run a terminal");
                continue;
            }
            Fresh();
            ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1pro", "calibrate"}).status, 0);
            const auto before = files();
            const auto locksBefore = FolderContents(SettingsFolder());
            const CliTerminalStep cancel = std::string(way) == "ctrl-c"
                                               ? CliTerminalStep::Typing(prompts, "\x03")
                                               : CliTerminalStep::Signalling(prompts, SIGTERM);
            const CliTestRun run =
                std::string(way) == "script"
                    ? Run(args, {"cancel"})
                    : DriveAtATerminal(args, {cancel, CliTerminalStep::Failing(prompts, "(asked again after the cancel)")});
            EXPECT_EQ(run.status, 3) << run.output;
            EXPECT_FALSE(Has(run.output, "(asked again after the cancel)")) << run.output;
            if (std::string(way) == "script") {
                // The one answer is the cancel: nothing after it is answered
                // by default.
                size_t answers = 0;
                for (size_t at = run.output.find("Answer: "); at != std::string::npos;
                     at = run.output.find("Answer: ", at + 1))
                    ++answers;
                EXPECT_EQ(answers, 1u) << run.output;
                EXPECT_TRUE(Has(run.output, "Answer: none (cancelled)")) << run.output;
            }
            // No line of a run that goes on follows the cancel.
            if (const size_t at = run.output.find("Answer: none (cancelled)"); at != std::string::npos) {
                for (const char* line :
                     {"Operator: the instrument is on its plaque", "Ready: press Continue", "Instruction: "})
                    EXPECT_FALSE(Has(run.output.substr(at), line)) << run.output;
            }
            EXPECT_EQ(Changed(before, files()), "") << run.output;
            // A lock file the run made beside a settings file stays, and the
            // put-back's words say so (a lightbox command's is its first).
            for (const auto& [name, bytes] : FolderContents(SettingsFolder())) {
                if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0 || locksBefore.count(name))
                    continue;
                const std::string path = SettingsFolder() + "/" + name;
                EXPECT_TRUE(Has(run.output, "Kept: the lock file " + (Has(path, " ") ? Quoted(path) : path) + ", "))
                    << name << "\n" << run.output;
            }
        }
    }
}

TEST_F(CalibratorCommandLineAnswersTest, OneCancelEndsTheRunAtEachCommandsFirstQuestionPart1) { Cancels(0, 3); }
TEST_F(CalibratorCommandLineAnswersTest, OneCancelEndsTheRunAtEachCommandsFirstQuestionPart2) { Cancels(1, 3); }
TEST_F(CalibratorCommandLineAnswersTest, OneCancelEndsTheRunAtEachCommandsFirstQuestionPart3) { Cancels(2, 3); }

// The one cancel ends a question read on a thread other than the one that
// takes the signal (a process-wide Ctrl-C goes to one thread that does not
// block it): the read waits on the terminal and on what the signal handler
// writes. Run in a process of its own, whose input is a pipe that never
// ends and whose reading thread blocks SIGINT; the read has 10 s to end.
TEST(CalibratorCommandLineTerminalRead, OneCancelEndsAReadOnAnotherThread) {
    const auto body = [] {
        int input[2];
        if (::pipe(input) != 0 || ::dup2(input[0], STDIN_FILENO) < 0) std::_Exit(3);
        CliInstallSignalHandlers();
        std::atomic<pid_t> reader{0};
        std::promise<bool> answered;
        std::future<bool> read = answered.get_future();
        std::thread([&] {
            sigset_t interrupt;
            sigemptyset(&interrupt);
            sigaddset(&interrupt, SIGINT);
            pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
            reader = static_cast<pid_t>(::gettid());
            std::string line;
            answered.set_value(CliReadTerminalLine(line));
        }).detach();
        // The reader asleep: waiting for the terminal.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (bool waiting = false; !waiting; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
            if (std::chrono::steady_clock::now() > deadline) std::_Exit(4);
            if (reader == 0) continue;
            std::ifstream stat("/proc/self/task/" + std::to_string(reader.load()) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            const size_t name = text.rfind(')');
            waiting = name != std::string::npos && text.compare(name, 4, ") S ") == 0;
        }
        ::kill(::getpid(), SIGINT);  // taken by this thread, the one that does not block it
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            std::fprintf(stderr, "the read went on after the cancel\n");
            std::_Exit(2);
        }
        std::_Exit(read.get() ? 1 : 0);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
}

// At a terminal an answer that names no button is asked again, saying so;
// the run goes on from the answer given then (here: a cancel).
TEST_F(CalibratorCommandLineAnswersTest, AtATerminalAMisspeltAnswerIsAskedAgain) {
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to give the run a terminal";
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1pro", "calibrate"}).status, 0);
    const auto before = Stored();
    // The program on a pseudo-terminal, the answers typed ahead: a
    // misspelt one, Enter (OK) for the plaque, then a cancel at Continue.
    const CliTestRun run = RunAtATerminal({"--sim-instrument", "i1pro", "check"}, {{"", "Cancel\n\ncancel\n"}});
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_TRUE(Has(run.output, "Operator: \"Cancel\" is no answer to this alert; answer with 1, \"OK\" or "
                                "\"cancel\" (the question is asked again)"))
        << run.output;
    EXPECT_EQ(Changed(before, Stored()), "") << run.output;
}

// At a terminal every question says what it asks before its prompt: an
// alert of one button (the lightbox's "place the instrument" steps, which
// the window does not raise) its text, as a question of two its text and
// buttons.
TEST_F(CalibratorCommandLineAnswersTest, AtATerminalEachPromptFollowsWhatItAsks) {
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to give the run a terminal";
    const CliTestRun run =
        RunAtATerminal({"--sim-instrument", "i1display3", "--sim-lightbox", "lightbox", "auto-set"}, {{"", "\n\n"}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "Alert: Place device on RGB white of display and hit OK")) << run.output;
    EXPECT_TRUE(Has(run.output, "Alert: Place device on the paper in the lightbox and hit OK")) << run.output;
    size_t prompts = 0, from = 0;
    for (size_t at; (at = run.output.find("Press Enter for OK: ", from)) != std::string::npos; from = at + 1, ++prompts) {
        const std::string asked = run.output.substr(from, at - from);
        EXPECT_TRUE(Has(asked, "Alert: ") || Has(asked, "Question: ")) << "a prompt of nothing asked:\n" << run.output;
    }
    EXPECT_EQ(prompts, 2u) << run.output;
}

// An expired calibration, as the records count it: `settings show` gives the
// date it fell due and says it is past; a check judges the display and
// leaves the record as it is (a passing check renews nothing); a calibration
// renews it, by the quick path of a calibrated display (its calibration
// checked against the model, no grey pass) when that check passes.
TEST_F(CalibratorCommandLineAnswersTest, AnExpiredCalibrationIsShownAndRenewedOnlyByACalibration) {
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    CliTestRun show = Run({"settings", "show"});
    EXPECT_TRUE(Has(ReportLine(show.output, "  next calibration due = "), " (in ")) << show.output;
    // A record's life of the largest number of seconds is counted in days
    // as any other (no sum past that number).
    SetRecordValue("Life", "9223372036854775807");
    show = Run({"settings", "show"});
    EXPECT_EQ(show.status, 0) << show.output;
    EXPECT_TRUE(Has(ReportLine(show.output, "  next calibration due = "), " (in 1067519911673")) << show.output;
    SetRecordValue("Life", "86400");
    const std::string old = RecordDate(-14);
    SetRecordValue("LstC", old);
    show = Run({"settings", "show"});
    EXPECT_EQ(show.status, 0) << show.output;
    // A life span of one day: due a day after the last calibration.
    const std::string day = RecordDate(-13);
    const std::string due = day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2) + " ";
    EXPECT_EQ(ReportLine(show.output, "  next calibration due = ").rfind(due, 0), 0u) << show.output;
    EXPECT_TRUE(Has(ReportLine(show.output, "  next calibration due = "), " (past)")) << show.output;
    const CliTestRun check = Run({"--sim-instrument", "i1display3", "check"});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_TRUE(Has(ReportLine(check.output, "Calibration: "), "expired")) << check.output;
    EXPECT_EQ(RecordValue("LstC"), old);
    const CliTestRun calibrate = Run({"--sim-instrument", "i1display3", "calibrate"});
    EXPECT_EQ(calibrate.status, 0) << calibrate.output;
    EXPECT_FALSE(Has(calibrate.output, "Grey pass: ")) << calibrate.output;
    EXPECT_TRUE(Has(calibrate.output, "Message: Monitor Proofing System still accurate\nProgress: step 4"))
        << calibrate.output;
    // Each of its messages is said once.
    for (const std::string message :
         {"Message: Monitor Proofing System still accurate\n", "Message: Calibration Successful\n"}) {
        const size_t first = calibrate.output.find(message);
        EXPECT_TRUE(first != std::string::npos && calibrate.output.find(message, first + 1) == std::string::npos)
            << message << calibrate.output;
    }
    EXPECT_GT(RecordValue("LstC"), RecordDate(-1));
    show = Run({"settings", "show"});
    EXPECT_TRUE(Has(ReportLine(show.output, "  next calibration due = "), " (in ")) << show.output;
}

// Ctrl-C while `settings set` waits for the display cancels it as the help
// says: nothing stored, exit 3; the wait is announced first. So too where
// another process takes the records' lock meanwhile (as a run stopped inside
// a write holds it): what the display's set-up wrote is put back, a put-back
// with nothing to restore in the records waits for no lock, and the records
// the cancel left unread raise no alert.
TEST_F(CalibratorCommandLineAnswersTest, AnInterruptDuringSettingsSetStoresNothing) {
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    const auto before = Stored();
    for (const bool recordsHeld : {false, true}) {
        SCOPED_TRACE(recordsHeld ? "the records' lock held" : "plain");
        bool announced = false;
        int held = -1;
        const CliTestRun run = Run({"settings", "set", "lifespan", "3"}, {}, [&](const std::string& line, pid_t pid) {
            if (!announced && Has(line, "Waiting for")) {
                announced = true;
                if (recordsHeld) {
                    held = ::open((SettingsFolder() + "/MonitorInfo.plist.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                                  0644);
                    EXPECT_EQ(::flock(held, LOCK_EX), 0);
                }
                ::kill(pid, SIGINT);
            }
        });
        if (held >= 0) ::close(held);
        EXPECT_TRUE(announced) << run.output;
        EXPECT_EQ(run.status, 3) << run.output;
        // What the cancel left unread raises no alert to answer.
        EXPECT_FALSE(Has(run.output, "Alert: ") || Has(run.output, "Answer: ")) << run.output;
        EXPECT_EQ(Changed(before, Stored()), "") << run.output;
        // A put-back that meets a lock says that it waits (for as long as
        // its limit allows).
        EXPECT_FALSE(Has(run.output, "putting the files back as they were: waiting for the settings file"))
            << "the put-back waited for a lock it did not need:\n" << run.output;
        EXPECT_EQ(Run({"settings", "show"}).output.find("lifespan = 3"), std::string::npos);
    }
}

// Records damaged while a calibration runs: the calibration cannot be
// recorded, and the answer names what the read of the records met (the file
// is damaged), not that it holds no record of the display.
TEST_F(CalibratorCommandLineAnswersTest, RecordsDamagedDuringARunAreNamedForWhatTheyAre) {
    const std::string records = SettingsFolder() + "/MonitorInfo.plist";
    bool damaged = false;
    const CliTestRun run = Run({"--sim-instrument", "i1display3", "calibrate"}, {}, [&](const std::string& line, pid_t) {
        if (!damaged && Has(line, "Grey pass: ")) {
            damaged = true;
            std::ofstream(records, std::ios::binary | std::ios::trunc) << "<?xml version";
        }
    });
    ASSERT_TRUE(damaged) << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, records + " (damaged")) << run.output;
    EXPECT_FALSE(Has(run.output, "holds no record")) << run.output;
}

// Settings and records on a full disk: the run fails naming the file and the
// system's reason, and the files stay as they were.
TEST_F(CalibratorCommandLineAnswersTest, AFullDiskIsNamedWithTheFileAndTheSystemsReason) {
    if (OwnMountNamespace().empty()) GTEST_SKIP() << "no mount namespace can be made here (unshare -m)";
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string file;  // the file named with the reason
    } cases[] = {
        {"a system setting", {"settings", "set", "lifespan", "5"}, "/SystemSetting.plist"},
        {"a calibration and its record", {"--sim-instrument", "i1display3", "calibrate"}, "/MonitorInfo.plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = FolderContents(SettingsFolder());
        const auto profiles = FolderContents(ProfileFolder());
        std::filesystem::remove_all(root + "/after");
        std::filesystem::remove_all(root + "/kept");
        const CliTestRun run = Run(c.args, {}, nullptr, OnAFullDisk());
        if (run.status == 97) GTEST_SKIP() << "no tmpfs can be mounted here: " << run.output;
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Has(run.output, SettingsFolder() + c.file)) << run.output;
        EXPECT_TRUE(Has(run.output, " (No space left on device)")) << run.output;
        auto after = FolderContents(root + "/after");
        for (auto it = after.begin(); it != after.end();)
            it = it->first.size() > 5 && it->first.compare(it->first.size() - 5, 5, ".lock") == 0 ? after.erase(it)
                                                                                                  : std::next(it);
        auto kept = before;
        for (auto it = kept.begin(); it != kept.end();)
            it = it->first.size() > 5 && it->first.compare(it->first.size() - 5, 5, ".lock") == 0 ? kept.erase(it)
                                                                                                 : std::next(it);
        EXPECT_EQ(Changed(kept, after), "") << run.output;
        EXPECT_TRUE(FolderContents(ProfileFolder()) == profiles) << run.output;
    }
}

}  // namespace
