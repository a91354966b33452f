// Runs of the command-line front that must keep a display's calibration:
// another instrument attached for one run (a spectrophotometer over a
// colorimeter's measurements refused), a setting set to the value it
// has, the user's white offsets, a show overlapping a calibration, a first
// calibration killed in its validation, and a display folder that takes no
// file. Each case starts in a scratch home and is judged on the files the
// runs leave (the record, the settings, the display's kept state) and on
// their exit statuses.
#include "cli/CalibratorCommandLineTestSupport.h"

namespace {

class CalibratorCommandLineKeepsCalibrationTest : public CalibratorCommandLineTest {
protected:
    // A dictionary of the settings folder that holds the key (the record of
    // the one display in "MonitorInfo.plist", or its own settings file).
    qvpPlist SettingsWith(const std::string& file, const char* key) const {
        qvpPlist all;
        const std::string folder = SettingsFolder();
        if (!file.empty()) {
            if (!qvpPlistReadFile(folder + "/" + file, all) || !all.IsDictionary()) return qvpPlist();
            for (const auto& [name, value] : all.GetDictionary())
                if (value.IsDictionary() && value.Find(key)) return value;
            return all.Find(key) ? all : qvpPlist();
        }
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            qvpPlist dict;
            if (entry.path().extension() == ".plist" && qvpPlistReadFile(entry.path().string(), dict) &&
                dict.IsDictionary() && dict.Find(key))
                return dict;
        }
        return qvpPlist();
    }
    static std::string Text(const qvpPlist& dict, const char* key) {
        const qvpPlist* v = dict.Find(key);
        return v && v->IsString() ? v->GetString() : "";
    }
    // Whether the display's record says calibrated.
    bool Calibrated() const { return Text(SettingsWith("MonitorInfo.plist", "Cali"), "Cali") == "1"; }
    // The stored instrument ("measurementDevice") and life span.
    std::string StoredSetting(const char* key) const { return Text(SettingsWith("SystemSetting.plist", key), key); }
    // The white offset the display's settings file holds.
    std::pair<double, double> StoredOffset() const {
        const qvpPlist prefs = SettingsWith("", "DeltaTargetAstar");
        return {std::atof(Text(prefs, "DeltaTargetAstar").c_str()), std::atof(Text(prefs, "DeltaTargetBstar").c_str())};
    }
    std::string FileBytes(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string((std::istreambuf_iterator<char>(in)), {}) : std::string("(none)");
    }
    std::string StateFile() const { return root + "/state.plist"; }

    // Moves the display's kept state into a folder of its own (for a
    // read-only mount of that folder alone).
    void StateInFolder(const std::string& folder) {
        std::filesystem::create_directories(folder);
        std::string text = FileBytes(root + "/displays.plist");
        const std::string from = "<string>state.plist</string>";
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), "<string>" + folder + "/state.plist</string>");
        std::ofstream(root + "/displays.plist") << text;
    }

    // Starts a settings show whose report cannot be written (its output is a
    // full pipe) until DrainShow: it has read the display's state and waits
    // to end. The pipe's read end goes to showOutput.
    pid_t StartBlockedShow() {
        int out[2];
        if (::pipe(out) != 0) return -1;
        ::fcntl(out[0], F_SETPIPE_SZ, 4096);
        ::fcntl(out[1], F_SETFL, O_NONBLOCK);
        const std::string filler(65536, '.');
        while (::write(out[1], filler.data(), filler.size()) > 0) {
        }
        ::fcntl(out[1], F_SETFL, 0);
        std::vector<std::string> env = {"QORVEL_DISPLAYS=" + root + "/displays.plist",
                                        "QORVEL_SYSTEM_ROOT=" + root + "/system",
                                        "QORVEL_SYSLOG_FILE=" + root + "/syslog.txt", "PATH=/usr/bin:/bin"};
        for (const auto& [name, value] : UserFolders()) env.push_back(name + "=" + value);
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("ASAN_OPTIONS=", 0) == 0 || std::string(*e).rfind("UBSAN_OPTIONS=", 0) == 0)
                env.push_back(*e);
        std::string program = QV_CALIBRATE_PROGRAM, settings = "settings", show = "show";
        std::vector<char*> argv{program.data(), settings.data(), show.data(), nullptr}, envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        showOutput = out[0];
        return pid;
    }
    // Reads the blocked show's output to its end; its exit status.
    int DrainShow(pid_t pid) {
        char buffer[4096];
        while (::read(showOutput, buffer, sizeof(buffer)) > 0) {
        }
        ::close(showOutput);
        int wstatus = 0;
        ::waitpid(pid, &wstatus, 0);
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    // Waits until a process waits to write into a full pipe.
    static bool WaitWriting(pid_t pid) {
        for (int i = 0; i < 60000; ++i) {
            std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
            std::string text((std::istreambuf_iterator<char>(wchan)), {});
            if (text.find("pipe_write") != std::string::npos) return true;
            ::usleep(1000);
        }
        return false;
    }
    // Waits until a process has stopped ('T' in its status).
    static bool WaitStopped(pid_t pid) {
        for (int i = 0; i < 2000; ++i) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            const size_t close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T') return true;
            ::usleep(1000);
        }
        return false;
    }

    int showOutput = -1;
};

// The table: each case its runs in order, each with the exit status it must
// give and what the files must say after it.
class CalibratorCommandLineKeepsCalibrationTable;
struct KeepCalibrationStep {
    std::vector<std::string> args;
    int status;
    std::function<void(CalibratorCommandLineKeepsCalibrationTable&)> check;
};
struct KeepCalibrationCase {
    const char* name;
    std::vector<KeepCalibrationStep> steps;
};

class CalibratorCommandLineKeepsCalibrationTable : public CalibratorCommandLineKeepsCalibrationTest,
                                                   public ::testing::WithParamInterface<KeepCalibrationCase> {
public:
    using CalibratorCommandLineKeepsCalibrationTest::Calibrated;
    using CalibratorCommandLineKeepsCalibrationTest::SettingsFiles;
    using CalibratorCommandLineKeepsCalibrationTest::StoredOffset;
    using CalibratorCommandLineKeepsCalibrationTest::StoredSetting;
    std::map<std::string, std::string> kept;  // the settings files as a step left them
    CliTestRun last;                          // the step's run
    // Every file and folder of the scratch: the home, the display set and
    // the panel's kept state.
    std::map<std::string, std::string> Everything() const { return TreeContents(root); }
    // Spoils the native measurements the display's calibration kept.
    void SpoilNativeMeasurements() const {
        std::ofstream(SettingsFolder() + "/QVL_Qorvel Sim_SIM0001NativeData.cgt") << "not a chart\n";
    }
};

std::vector<std::string> KeepArgs(std::vector<std::string> instrument, const std::vector<std::string>& rest) {
    instrument.insert(instrument.end(), rest.begin(), rest.end());
    return instrument;
}
const std::vector<std::string> kKeepPro = {"--sim-instrument", "i1pro"};
const std::vector<std::string> kKeepColorimeter = {"--sim-instrument", "i1display3"};

void KeepCalibrated(CalibratorCommandLineKeepsCalibrationTable& t) { EXPECT_TRUE(t.Calibrated()); }
void KeepEverything(CalibratorCommandLineKeepsCalibrationTable& t) { t.kept = t.Everything(); }
// A spectrophotometer over the measurements a colorimeter took is refused,
// every file as it was, saying why and what to do.
void RefusedOverColorimeterMeasurements(CalibratorCommandLineKeepsCalibrationTable& t) {
    EXPECT_TRUE(t.Everything() == t.kept) << "a refused calibration changed the files";
    EXPECT_TRUE(t.Calibrated());
    for (const char* words : {"display 1 (QVL_Qorvel Sim_SIM0001)", "QVL_Qorvel Sim_SIM0001NativeData.cgt",
                              "an instrument that gives no spectra", "i1display3", "\"settings clear-history\""})
        EXPECT_NE(t.last.output.find(words), std::string::npos) << words << "\n" << t.last.output;
}
// The stored offset, and whether the display is calibrated (a new offset,
// like a new luminance mode, asks for a calibration).
std::function<void(CalibratorCommandLineKeepsCalibrationTable&)> KeepOffset(double a, double b, bool calibrated) {
    return [a, b, calibrated](CalibratorCommandLineKeepsCalibrationTable& t) {
        EXPECT_NEAR(t.StoredOffset().first, a, 1e-4);
        EXPECT_NEAR(t.StoredOffset().second, b, 1e-4);
        EXPECT_EQ(t.Calibrated(), calibrated);
    };
}

// The offset as given, read back as itself (kept with six decimals, as a
// double).
std::function<void(CalibratorCommandLineKeepsCalibrationTable&)> KeepOffsetAsGiven(double a, double b) {
    return [a, b](CalibratorCommandLineKeepsCalibrationTable& t) {
        EXPECT_EQ(t.StoredOffset().first, a);
        EXPECT_EQ(t.StoredOffset().second, b);
    };
}

const std::vector<std::string> kKeepPro3 = {"--sim-instrument", "i1pro3"};

const KeepCalibrationCase kKeepCalibrationCases[] = {
    // A calibration reloads the measurements the last one kept: a
    // spectrophotometer reads spectra that a colorimeter's hold none of.
    {"SpectrophotometerOverColorimeterMeasurements",
     {{KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepEverything},
      {KeepArgs(kKeepPro3, {"calibrate"}), 1, RefusedOverColorimeterMeasurements},
      {KeepArgs(kKeepPro, {"calibrate"}), 1, RefusedOverColorimeterMeasurements},
      {KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepCalibrated}}},
    // A calibration that fails as it reloads them says why, beyond that it
    // failed to prepare.
    {"StoredMeasurementsThatCannotBeReadAreTheReason",
     {{KeepArgs(kKeepColorimeter, {"calibrate"}), 0,
       [](CalibratorCommandLineKeepsCalibrationTable& t) { t.SpoilNativeMeasurements(); }},
      {KeepArgs(kKeepColorimeter, {"calibrate"}), 1,
       [](CalibratorCommandLineKeepsCalibrationTable& t) {
           EXPECT_NE(t.last.output.find("Last message: Error preparing for calibration"), std::string::npos)
               << t.last.output;
           EXPECT_NE(t.last.output.find("Reason: SLCalibrator: CalibrateInit:: Error reading CGATS file NativeData.cgt"),
                     std::string::npos)
               << t.last.output;
       }}}},
    {"ColorimeterOverSpectrophotometerMeasurements",
     {{KeepArgs(kKeepPro3, {"calibrate"}), 0, KeepCalibrated},
      {KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepCalibrated},
      {KeepArgs(kKeepPro3, {"calibrate"}), 0, KeepCalibrated}}},
    {"SpectrophotometerAfterClearHistory",
     {{KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepCalibrated},
      {{"settings", "clear-history"}, 0, [](CalibratorCommandLineKeepsCalibrationTable& t) { EXPECT_FALSE(t.Calibrated()); }},
      {KeepArgs(kKeepPro3, {"calibrate"}), 0, KeepCalibrated},
      {KeepArgs(kKeepPro3, {"calibrate"}), 0, KeepCalibrated}}},
    {"CheckWithAnotherInstrument",
     {{KeepArgs(kKeepPro, {"calibrate"}), 0, KeepCalibrated},
      {KeepArgs(kKeepColorimeter, {"check"}), 0,
       [](CalibratorCommandLineKeepsCalibrationTable& t) {
           EXPECT_TRUE(t.Calibrated());
           EXPECT_EQ(t.StoredSetting("measurementDevice"), "0");
       }},
      {KeepArgs(kKeepColorimeter, {"check"}), 0, KeepCalibrated},
      {KeepArgs(kKeepPro, {"check"}), 0, KeepCalibrated}}},
    {"SetWithAnotherInstrument",
     {{KeepArgs(kKeepPro, {"calibrate"}), 0, KeepCalibrated},
      {KeepArgs(kKeepColorimeter, {"settings", "set", "lifespan", "3"}), 0,
       [](CalibratorCommandLineKeepsCalibrationTable& t) {
           EXPECT_TRUE(t.Calibrated());
           EXPECT_EQ(t.StoredSetting("lifeSpan"), "3");
           EXPECT_EQ(t.StoredSetting("measurementDevice"), "0");
       }},
      {KeepArgs(kKeepColorimeter, {"check"}), 0, KeepCalibrated}}},
    {"SetToTheValueItHas",
     {{KeepArgs(kKeepColorimeter, {"calibrate"}), 0,
       [](CalibratorCommandLineKeepsCalibrationTable& t) { t.kept = t.SettingsFiles(); }},
      {{"settings", "set", "luminance-mode", "max"}, 0,
       [](CalibratorCommandLineKeepsCalibrationTable& t) {
           EXPECT_TRUE(t.SettingsFiles() == t.kept) << "a set that changes nothing wrote to the settings";
           EXPECT_TRUE(t.Calibrated());
       }},
      {KeepArgs(kKeepColorimeter, {"settings", "set", "instrument", "i1pro"}), 0, KeepCalibrated},
      {KeepArgs(kKeepColorimeter, {"check"}), 0, KeepCalibrated}}},
    {"WhiteOffsetsEachCalibratedAndChecked",
     {{KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepCalibrated},
      {{"settings", "white-offset", "1", "-2"}, 0, KeepOffset(1, -2, false)},
      {KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepOffset(1, -2, true)},
      {KeepArgs(kKeepColorimeter, {"check"}), 0, KeepOffset(1, -2, true)},
      {{"settings", "white-offset", "3", "-3"}, 0, KeepOffset(3, -3, false)},
      {KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepOffset(3, -3, true)},
      {KeepArgs(kKeepColorimeter, {"check"}), 0, KeepOffset(3, -3, true)},
      {{"settings", "white-offset", "0", "0"}, 0, KeepOffset(0, 0, false)},
      {KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepOffset(0, 0, true)},
      {KeepArgs(kKeepColorimeter, {"check"}), 0, KeepOffset(0, 0, true)}}},
    {"AWhiteOffsetReadsBackAsGiven",
     {{KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepCalibrated},
      {{"settings", "white-offset", "29.999999", "-12.345678"}, 0, KeepOffsetAsGiven(29.999999, -12.345678)}}},
    {"NoWhiteOffsetOnADisplayNotCalibrated",
     {{KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepCalibrated},
      {{"settings", "white-offset", "2", "1"}, 0, KeepOffset(2, 1, false)},
      {{"settings", "white-offset", "0", "0"}, 0, KeepOffset(0, 0, false)},
      {KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepOffset(0, 0, true)}}},
    {"ClearHistoryClearsTheWhiteOffset",
     {{KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepCalibrated},
      {{"settings", "white-offset", "2", "1"}, 0, KeepOffset(2, 1, false)},
      {KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepOffset(2, 1, true)},
      {{"settings", "clear-history"}, 0, KeepOffset(0, 0, false)},
      {KeepArgs(kKeepColorimeter, {"calibrate"}), 0, KeepOffset(0, 0, true)}}},
};

TEST_P(CalibratorCommandLineKeepsCalibrationTable, RunsKeepTheCalibration) {
    const KeepCalibrationCase& c = GetParam();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const KeepCalibrationStep& step = c.steps[i];
        std::string line;
        for (const auto& a : step.args) line += a + " ";
        SCOPED_TRACE("run " + std::to_string(i + 1) + ": " + line);
        // A first calibration is made once per process and copied.
        last = i == 0 && step.args.back() == "calibrate" ? CalibratedOnce(step.args) : Run(step.args);
        const CliTestRun& run = last;
        EXPECT_EQ(run.status, step.status) << run.output;
        if (step.check) step.check(*this);
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CalibratorCommandLineKeepsCalibrationTable, ::testing::ValuesIn(kKeepCalibrationCases),
                         [](const ::testing::TestParamInfo<KeepCalibrationCase>& info) { return info.param.name; });

// A settings show that starts in a calibration and ends after it (stopped
// and continued) writes nothing: the display's state is what the
// calibration left, and two shows in a row leave it as it is.
TEST_F(CalibratorCommandLineKeepsCalibrationTest, AShowOverlappingACalibrationWritesNothing) {
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    pid_t show = -1;
    smallPipe = true;
    const CliTestRun calibration = Run({"--sim-instrument", "i1display3", "calibrate"}, {},
                                       [&](const std::string& line, pid_t) {
                                           if (show >= 0 || line.rfind("Reading ", 0) != 0) return;
                                           show = StartBlockedShow();
                                           // Held at its report, then stopped.
                                           EXPECT_TRUE(WaitWriting(show));
                                           ::kill(show, SIGSTOP);
                                           EXPECT_TRUE(WaitStopped(show));
                                       });
    ASSERT_GT(show, 0) << calibration.output;
    EXPECT_EQ(calibration.status, 0) << calibration.output;
    const std::string calibrated = FileBytes(StateFile());
    ::kill(show, SIGCONT);
    EXPECT_EQ(DrainShow(show), 0);
    EXPECT_TRUE(FileBytes(StateFile()) == calibrated) << "the show wrote the display's state";
    EXPECT_EQ(Run({"settings", "show"}).status, 0);
    EXPECT_EQ(Run({"settings", "show"}).status, 0);
    EXPECT_TRUE(FileBytes(StateFile()) == calibrated) << "two shows changed the display's state";
    EXPECT_EQ(Run({"--sim-instrument", "i1display3", "check"}).status, 0);
}

// A first calibration that ends in its validation, by SIGKILL or by SIGPIPE
// (its output read by a command that stops reading), leaves the display and
// its record in step: calibrated, and the next check passes.
TEST_F(CalibratorCommandLineKeepsCalibrationTest, AFirstCalibrationEndedInItsValidationStaysWhole) {
    for (const int signal : {SIGKILL, SIGPIPE}) {
        SCOPED_TRACE(signal == SIGKILL ? "SIGKILL" : "SIGPIPE");
        TearDown();
        SetUp();
        int status = -1;
        if (signal == SIGKILL) {
            bool sent = false;
            const CliTestRun run = Run({"--sim-instrument", "i1display3", "calibrate"}, {},
                                       [&](const std::string& line, pid_t pid) {
                                           if (sent || line != "Message: Calibration Successful") return;
                                           sent = true;
                                           ::kill(pid, SIGKILL);
                                       });
            ASSERT_TRUE(sent) << run.output;
            status = run.status;
            EXPECT_EQ(status, 128 + SIGKILL) << run.output;
        } else {
            // The reader stops at the line that says the calibration is
            // recorded; the run's next line meets a closed pipe.
            const std::string statusFile = root + "/status";
            const CliTestRun run =
                Run({"--sim-instrument", "i1display3", "calibrate"}, {}, nullptr,
                    {"/bin/bash", "-c",
                     "f=$1; shift; \"$@\" | sed '/^Message: Calibration Successful$/q'; echo ${PIPESTATUS[0]} >\"$f\"",
                     "bash", statusFile});
            ASSERT_EQ(run.status, 0) << run.output;
            ASSERT_TRUE(Has(run.output, "Message: Calibration Successful")) << run.output;
            status = std::atoi(FileBytes(statusFile).c_str());
            // Handled as a cancel in the validation: the calibration is kept.
            EXPECT_EQ(status, 4) << run.output;
        }
        EXPECT_TRUE(Calibrated());
        EXPECT_TRUE(std::filesystem::exists(StateFile())) << "the calibrated display's state was not kept";
        const CliTestRun check = Run({"--sim-instrument", "i1display3", "check"});
        EXPECT_EQ(check.status, 0) << check.output;
    }
}

// A display whose state cannot be kept (its folder mounted read-only): the
// calibration fails (1) and leaves the record, the profile and the state as
// they were.
TEST_F(CalibratorCommandLineKeepsCalibrationTest, ADisplayFolderThatTakesNoFileFailsTheCalibration) {
    const std::vector<std::string> ownNamespace = OwnMountNamespace();
    if (ownNamespace.empty()) GTEST_SKIP() << "no mount namespace can be made here (unshare -m)";
    const std::string folder = root + "/panel";
    StateInFolder(folder);
    std::vector<std::string> wrapper = ownNamespace;
    wrapper.insert(wrapper.end(),
                   {"/bin/sh", "-c",
                    "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" || exit 97; shift; exec \"$@\"",
                    "sh", folder});
    const CliTestRun run = Run({"--sim-instrument", "i1display3", "calibrate"}, {}, nullptr, wrapper);
    if (run.status == 97) GTEST_SKIP() << "no read-only bind mount can be made here: " << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_FALSE(Calibrated());
    EXPECT_FALSE(std::filesystem::exists(ProfileFolder() + "/QVL_Qorvel Sim_SIM0001.icc"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/state.plist"));
    // Where the folder takes files, the same display calibrates and checks.
    EXPECT_EQ(Run({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(folder + "/state.plist"));
    EXPECT_EQ(Run({"--sim-instrument", "i1display3", "check"}).status, 0);
}

}  // namespace
