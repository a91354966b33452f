// Answers a user can trust from the command line: each case in a scratch
// home of its own, judged on the exit status and on the files the run leaves
// (settings, records, profiles, the panel's state), with the run's own words
// only where they are the answer (a reason, a date).
#include <ctime>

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
};

TEST_F(CalibratorCommandLineAnswersTest, EachAnswerIsTheTruthOfTheFiles) {
    const std::string x320 = "<key>X</key><real>320</real>";
    const std::string ownIdentity = "<key>Name</key><string>Second</string><key>Serial</key><string>S2</string>";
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
        {"check --system without a server", "i1display3", nullptr,
         {"--sim-instrument", "i1display3", "check", "--system"}, {}, 1, true,
         {"PortalSetting.plist", "https://portal.invalid",
          "Reason: Failed to connect to the server. Please check the server's address and login in "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        if (*c.calibratedWith) ASSERT_EQ(Run({"--sim-instrument", c.calibratedWith, "calibrate"}).status, 0);
        if (c.prepare) c.prepare();
        const auto before = Stored();
        const CliTestRun run = Run(c.args, c.operatorLines);
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.unchanged) EXPECT_EQ(Changed(before, Stored()), "") << run.output;
        for (const std::string& words : c.said) EXPECT_TRUE(Has(run.output, words)) << words << "\n" << run.output;
        // A failure that names its reason names no instrument that played
        // no part in it.
        if (run.status != 0) EXPECT_FALSE(Has(run.output, "No instrument was found")) << run.output;
        // A refused set-up writes no settings at all.
        if (run.status == 64 && !*c.calibratedWith)
            EXPECT_FALSE(std::filesystem::exists(SettingsFolder() + "/MonitorInfo.plist")) << run.output;
    }
}

// At a terminal an answer that names no button is asked again, saying so;
// the run goes on from the answer given then (here: a cancel).
TEST_F(CalibratorCommandLineAnswersTest, AtATerminalAMisspeltAnswerIsAskedAgain) {
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3 to give the run a terminal";
    ASSERT_EQ(Run({"--sim-instrument", "i1pro", "calibrate"}).status, 0);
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

// An expired calibration, as the records count it: `settings show` gives the
// date it fell due and says it is past; a check judges the display and
// leaves the record as it is (a passing check renews nothing); a calibration
// renews it.
TEST_F(CalibratorCommandLineAnswersTest, AnExpiredCalibrationIsShownAndRenewedOnlyByACalibration) {
    ASSERT_EQ(Run({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    CliTestRun show = Run({"settings", "show"});
    EXPECT_TRUE(Has(ReportLine(show.output, "  next calibration due = "), " (in ")) << show.output;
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
    EXPECT_GT(RecordValue("LstC"), RecordDate(-1));
    show = Run({"settings", "show"});
    EXPECT_TRUE(Has(ReportLine(show.output, "  next calibration due = "), " (in ")) << show.output;
}

// Ctrl-C while `settings set` waits for the display cancels it as the help
// says: nothing stored, exit 3; the wait is announced first.
TEST_F(CalibratorCommandLineAnswersTest, AnInterruptDuringSettingsSetStoresNothing) {
    ASSERT_EQ(Run({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    const auto before = Stored();
    bool announced = false;
    const CliTestRun run = Run({"settings", "set", "lifespan", "3"}, {}, [&](const std::string& line, pid_t pid) {
        if (!announced && Has(line, "Waiting for")) {
            announced = true;
            ::kill(pid, SIGINT);
        }
    });
    EXPECT_TRUE(announced) << run.output;
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_EQ(Changed(before, Stored()), "") << run.output;
    EXPECT_EQ(Run({"settings", "show"}).output.find("lifespan = 3"), std::string::npos);
}

// Settings and records on a full disk: the run fails naming the file and the
// system's reason, and the files stay as they were.
TEST_F(CalibratorCommandLineAnswersTest, AFullDiskIsNamedWithTheFileAndTheSystemsReason) {
    if (OwnMountNamespace().empty()) GTEST_SKIP() << "no mount namespace can be made here (unshare -m)";
    ASSERT_EQ(Run({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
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
