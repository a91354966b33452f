// Runs of the command-line front on a desk of two displays (the shipped
// proofing display as 1, the shipped office display as 2 at x 640), one
// after the other and interleaved: each display's runs work on its own
// settings, record, profile and panel state whatever the other holds; the
// system settings, which both share, are not changed under another
// display's run; a panel keeps its state by its identity; identities that
// would name the same files are refused. Each case starts in a scratch home
// and is judged on the files, the exit statuses and a check of each display.
#include "cli/CalibratorCommandLineTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "CliCommon.h"
#include "platform/qvpBinaryPlists.h"
#include "SLNumberText.h"
#include "SLXMonitorIdentity.h"

namespace {

const char* const kTwoDisplaysProof = "QVL_Qorvel Proof_QP0001";
const char* const kTwoDisplaysOffice = "QVL_Qorvel Office_QO0001";

class CalibratorCommandLineTwoDisplaysTable;
// One run: its arguments, the exit status it must give, and what the files
// and its output must say after it. action, when given, comes first (a set-up
// file renamed or another one used); whileStopped are runs made while this
// one is stopped (SIGSTOP) at its line stopAt (a calibration's third step by
// default), then it is continued.
struct TwoDisplaysStep {
    using Check = std::function<void(CalibratorCommandLineTwoDisplaysTable&, const CliTestRun&)>;
    using Action = std::function<void(CalibratorCommandLineTwoDisplaysTable&)>;
    TwoDisplaysStep(std::vector<std::string> args, int status = 0, Check check = nullptr, Action action = nullptr,
                    std::vector<TwoDisplaysStep> whileStopped = {})
        : args(std::move(args)), status(status), check(std::move(check)), action(std::move(action)),
          whileStopped(std::move(whileStopped)) {}
    std::vector<std::string> args;
    int status;
    Check check;
    Action action;
    std::vector<TwoDisplaysStep> whileStopped;
    std::string stopAt = "Progress: step 3";
    // Run where permission bits count, as they do for an ordinary user (the
    // case ends, a skip with the reason, where they cannot be made to).
    bool bitsCount = false;
    // A signal sent to the run at its first line that holds signalAt, or
    // (with no signalAt) as it goes on after the runs made while it was
    // stopped.
    int signal = 0;
    std::string signalAt;
    std::vector<std::string> operatorLines;  // the run's answers (--operator), when given
};
struct TwoDisplaysCase {
    const char* name;
    // The set-up file of the first run, made by the case.
    std::function<void(CalibratorCommandLineTwoDisplaysTable&)> setUp;
    std::vector<TwoDisplaysStep> steps;
};

class CalibratorCommandLineTwoDisplaysTable : public CalibratorCommandLineTest,
                                              public ::testing::WithParamInterface<TwoDisplaysCase> {
public:
    using CalibratorCommandLineTest::Has;
    using CalibratorCommandLineTest::root;
    using CalibratorCommandLineTest::displaysFile;
    using CalibratorCommandLineTest::SettingsFiles;
    using CalibratorCommandLineTest::SettingsFolder;
    using CalibratorCommandLineTest::Quoted;
    using CalibratorCommandLineTest::Run;
    using CalibratorCommandLineTest::DriveAtATerminal;
    // A set-up file at path: the shipped panels of the entries (display 1 at
    // x 0, display 2 at x 640), each panel's serial replaced where given;
    // the factory profile beside it.
    void WriteSetUp(const std::string& path, const std::vector<std::pair<std::string, std::string>>& panels) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(ShippedFolder() + "/SimulatedDisplayFactory.icc",
                                   folder + "/SimulatedDisplayFactory.icc",
                                   std::filesystem::copy_options::overwrite_existing);
        std::string entries;
        for (size_t i = 0; i < panels.size(); ++i) {
            // Built in place, as ShippedFolder is (gcc's bounds warning).
            std::string file = ShippedFolder();
            file.append("/").append(panels[i].first);
            std::string text = Bytes(file);
            const size_t start = text.find("<dict>\n      <key>ID</key>");
            const size_t end = text.rfind("</array>");
            ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << panels[i].first;
            std::string entry = text.substr(start, end - start);
            Replace(entry, "<integer>1</integer>", "<integer>" + std::to_string(i + 1) + "</integer>");
            if (i > 0) Replace(entry, "<key>Main</key><true/>", "<key>X</key><real>" + std::to_string(640 * i) + "</real>");
            if (!panels[i].second.empty()) {
                const size_t at = entry.find("<key>Serial</key><string>");
                ASSERT_NE(at, std::string::npos);
                const size_t value = at + std::string("<key>Serial</key><string>").size();
                entry.replace(value, entry.find('<', value) - value, panels[i].second);
            }
            entries += entry;
        }
        std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                            << "  <key>Displays</key>\n  <array>\n    " << entries << "</array>\n</dict>\n</plist>\n";
    }
    // Display 1 without DDC (a run without --display works on it), the
    // desk's displays 2 and 3.
    void DisplayOneWithoutDDC() {
        WriteSetUp(displaysFile, {{"SimulatedDisplay.plist", "QP0009"},
                                  {"SimulatedDisplay.plist", ""},
                                  {"SimulatedOfficeDisplay.plist", ""}});
        std::string text = Bytes(displaysFile);
        const std::string main = "<key>Main</key><true/>";
        text.insert(text.find(main) + main.size(), "<key>I2CInterfaces</key><integer>0</integer>");
        std::ofstream(displaysFile) << text;
    }
    // The desk of the cases: proofing display 1, office display 2.
    void WriteDesk() {
        WriteSetUp(displaysFile, {{"SimulatedDisplay.plist", ""}, {"SimulatedOfficeDisplay.plist", ""}});
    }
    // The desk with both displays calibrated to a fixed 120 cd/m2 with the
    // i1pro: calibrated once per process, and copied into the scratch home.
    void CalibratedDesk() {
        static const std::string* kept = nullptr;
        WriteDesk();
        std::error_code ignored;
        std::filesystem::remove_all(root + "/home", ignored);
        if (kept) {
            std::filesystem::copy(*kept, root + "/home", std::filesystem::copy_options::recursive);
            return;
        }
        std::filesystem::create_directories(root + "/home");
        for (const char* value : {"fixed", "120"})
            ASSERT_EQ(Run({"--yes", "settings", "set", value[0] == 'f' ? "luminance-mode" : "target-luminance", value})
                          .status,
                      0);
        for (int display : {1, 2}) {
            const std::vector<std::string> args = {"--display", std::to_string(display), "--yes", "--sim-instrument",
                                                   "i1pro", "calibrate"};
            ASSERT_EQ(Run(args).status, 0);
        }
        const std::string folder = ProcessFolder() + "/calibrated-desk";
        std::filesystem::copy(root + "/home", folder, std::filesystem::copy_options::recursive);
        kept = new std::string(folder);
    }

    // A value of a monitor's settings file, its record ("MonitorInfo.plist")
    // or the system settings; "(none)" when missing.
    std::string Prefs(const std::string& identity, const char* key) const {
        return Value(SettingsFolder() + "/" + SLXMonitorFileName(identity) + ".plist", "", key);
    }
    std::string Record(const std::string& identity, const char* key) const {
        return Value(SettingsFolder() + "/MonitorInfo.plist", identity, key);
    }
    std::string System(const char* key) const { return Value(SettingsFolder() + "/SystemSetting.plist", "", key); }
    double PrefsNumber(const std::string& identity, const char* key) const {
        return std::atof(Prefs(identity, key).c_str());
    }
    // The panel states the runs keep in the home's state folder.
    std::vector<std::string> States() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry :
             std::filesystem::directory_iterator(root + "/home/.local/state/Qorvel/Displays", ec))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string((std::istreambuf_iterator<char>(in)), {}) : std::string("(none)");
    }

    // A settings file's lock held by this process, which is another process
    // to the runs, until released.
    void HoldLock(const std::string& name) {
        ReleaseLock();
        heldLock = ::open((SettingsFolder() + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(heldLock, 0) << name;
        ASSERT_EQ(::flock(heldLock, LOCK_EX | LOCK_NB), 0) << name;
    }
    void ReleaseLock() {
        if (heldLock >= 0) ::close(heldLock);
        heldLock = -1;
    }
    ~CalibratorCommandLineTwoDisplaysTable() override { ReleaseLock(); }
    // Rows first to last - 1 of the table of moved system settings.
    void SettingsThatMoved(size_t first, size_t last);
    // Part part of parts of the table of damaged stores and of that of
    // values that are no setting: the rows whose index is part modulo parts,
    // the closing runs after the last row counted as one more.
    void DamagedStores(size_t part, size_t parts);
    void ValuesThatAreNoSetting(size_t part, size_t parts);
    // Part part of parts of the files read as their owner wrote them: the
    // rows of its tables and its single runs taken in turn, whose index is
    // part modulo parts.
    void FilesAsTheirOwnerWroteThem(size_t part, size_t parts);
    // Part part of parts of the slips of form and the damaged files, the
    // rows of its tables taken in turn alike.
    void SlipsOfForm(size_t part, size_t parts);
    // Every file of both displays: the settings folder (settings files,
    // records, measurements), the profiles and the panels' states.
    std::map<std::string, std::string> DeskFiles() const {
        std::map<std::string, std::string> files = SettingsFiles();
        for (const auto& [name, bytes] : TreeContents(ProfileFolder())) files["profiles/" + name] = bytes;
        for (const auto& [name, bytes] : TreeContents(root + "/home/.local/state/Qorvel/Displays"))
            files["states/" + name] = bytes;
        return files;
    }

    // Stops the run where it holds no settings store's lock ("<store>.lock"):
    // one stopped inside a locked read or write would keep the other
    // display's run waiting for it. A lock the stopped run holds is waited
    // out with the run going on, then held here while the run is stopped
    // again, so the run goes on at most to its next locked step, where it
    // waits. The locks are let go once the run is stopped outside them all.
    void StopOutsideTheStores(pid_t pid) {
        const auto stop = [pid] {
            ::kill(pid, SIGSTOP);
            // The signal is delivered on the run's own time: wait till it is stopped.
            for (int i = 0; i < 5000; ++i) {
                std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
                std::string text((std::istreambuf_iterator<char>(stat)), {});
                const size_t close = text.rfind(')');
                if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'T' ||
                    text[close + 2] == 't')
                    return;
                ::usleep(1000);
            }
        };
        stop();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::map<std::string, int> held;
        for (bool again = true; again && std::chrono::steady_clock::now() < deadline;) {
            again = false;
            std::error_code fault;
            for (const auto& entry : std::filesystem::directory_iterator(SettingsFolder(), fault)) {
                const std::string name = entry.path().filename().string();
                if (held.count(name) || name.size() < 11 || name.compare(name.size() - 11, 11, ".plist.lock") != 0)
                    continue;
                const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                    ::kill(pid, SIGCONT);
                    while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && std::chrono::steady_clock::now() < deadline)
                        ::usleep(1000);
                    stop();
                    again = true;  // it may have taken another meanwhile
                }
                held[name] = fd;
            }
        }
        for (const auto& lock : held) ::close(lock.second);
    }

    void RunStep(const TwoDisplaysStep& step, const std::string& trace) {
        SCOPED_TRACE(trace);
        if (step.action) step.action(*this);
        if (step.args.empty()) return;
        bool stopped = false, signalled = false;
        std::function<void(const std::string&, pid_t)> onLine;
        if (step.signal && !step.signalAt.empty()) {
            // The signal is sent once its line shows; a run that never shows
            // it meets its time limit.
            onLine = [&](const std::string& line, pid_t pid) {
                if (signalled || line.find(step.signalAt) == std::string::npos) return;
                signalled = true;
                ::kill(pid, step.signal);
            };
        }
        if (!step.whileStopped.empty()) {
            smallPipe = true;
            onLine = [&](const std::string& line, pid_t pid) {
                if (stopped || line.rfind(step.stopAt, 0) != 0) return;
                stopped = true;
                StopOutsideTheStores(pid);
                for (size_t i = 0; i < step.whileStopped.size(); ++i)
                    RunStep(step.whileStopped[i], "while stopped, run " + std::to_string(i + 1));
                if (step.signal && step.signalAt.empty()) {
                    signalled = true;
                    ::kill(pid, step.signal);
                }
                ::kill(pid, SIGCONT);
            };
        }
        std::vector<std::string> wrapper;
        if (step.bitsCount) {
            std::string whyNot;
            wrapper = WherePermissionsCount(whyNot);
            if (!whyNot.empty()) {
                qvTestSkipRow(trace + ": " + whyNot);
                skipRest = true;
                return;
            }
        }
        const CliTestRun run = Run(step.args, step.operatorLines, onLine, wrapper);
        smallPipe = false;
        EXPECT_EQ(run.status, step.status) << run.output;
        // The files as the calibrator writes them hold no key that no
        // setting has.
        EXPECT_FALSE(Has(run.output, "holds a key that no")) << run.output;
        if (!step.whileStopped.empty()) { EXPECT_TRUE(stopped) << "the run never reached \"" << step.stopAt << "\""; }
        if (step.signal) { EXPECT_TRUE(signalled) << "the run never said \"" << step.signalAt << "\""; }
        if (step.check) step.check(*this, run);
    }

    std::map<std::string, std::string> kept;  // the settings files as a step left them
    bool skipRest = false;                     // the case cannot go on here
    int heldLock = -1;                         // the lock HoldLock holds

private:
    static void Replace(std::string& text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    static std::string Value(const std::string& path, const std::string& entry, const char* key) {
        qvpPlist all;
        if (!qvpPlistReadFile(path, all) || !all.IsDictionary()) return "(none)";
        const qvpPlist* dict = entry.empty() ? &all : all.Find(entry);
        const qvpPlist* v = dict && dict->IsDictionary() ? dict->Find(key) : nullptr;
        return v && v->IsString() ? v->GetString() : "(none)";
    }
};

std::vector<std::string> OnDisplay(int display, const std::vector<std::string>& rest) {
    std::vector<std::string> args = {"--display", std::to_string(display), "--yes", "--sim-instrument", "i1pro"};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}
TwoDisplaysStep Calibrate(int display, int status = 0) { return {OnDisplay(display, {"calibrate"}), status}; }
TwoDisplaysStep Check(int display, int status = 0) { return {OnDisplay(display, {"check"}), status}; }

// The run's report is of its own display, named by its own identity.
std::function<void(CalibratorCommandLineTwoDisplaysTable&, const CliTestRun&)> ReportOf(int display,
                                                                                         const std::string& identity) {
    return [display, identity](CalibratorCommandLineTwoDisplaysTable&, const CliTestRun& run) {
        EXPECT_TRUE(CalibratorCommandLineTwoDisplaysTable::Has(
            run.output, "of display " + std::to_string(display) + " (" + identity + ")\n"))
            << run.output;
    };
}
TwoDisplaysStep Checked(int display, const std::string& identity) {
    return {OnDisplay(display, {"check"}), 0, ReportOf(display, identity)};
}
TwoDisplaysStep WhereBitsCount(TwoDisplaysStep step) {
    step.bitsCount = true;
    return step;
}

// A run of display 2 while its settings file cannot be read (mode 000):
// refused before anything is written, naming the file with the system's
// reason; the file keeps its mode.
TwoDisplaysStep RefusedOnUnreadableOffice(const std::vector<std::string>& rest) {
    auto check = [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
        const std::string path = t.SettingsFolder() + "/" + SLXMonitorFileName(kTwoDisplaysOffice) + ".plist";
        EXPECT_TRUE(t.Has(run.output, "cannot read \"" + path + "\" (Permission denied)")) << run.output;
        EXPECT_TRUE(t.SettingsFiles() == t.kept) << "the refused run wrote to the settings";
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0u);
    };
    return WhereBitsCount({OnDisplay(2, rest), 1, check});
}

// Both displays calibrated, each with its own measured values and record.
void TwoDisplaysBothCalibrated(CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun&) {
    for (const char* identity : {kTwoDisplaysProof, kTwoDisplaysOffice}) {
        EXPECT_EQ(t.Record(identity, "Cali"), "1") << identity;
        EXPECT_EQ(t.Prefs(identity, "IsCalibrated"), "1") << identity;
    }
    // The proofing panel reaches 320 cd/m2 at full brightness, the office
    // one 250: their measured maxima are their own.
    EXPECT_GT(t.PrefsNumber(kTwoDisplaysProof, "MeasuredY100"), t.PrefsNumber(kTwoDisplaysOffice, "MeasuredY100"));
}

// A run while another process holds the lock of a settings file: it says
// it waits for that file, and the signal ends the wait as a cancel (3) with
// every file of both displays as it was.
TwoDisplaysStep WhileLockHeld(const char* store, std::vector<std::string> args, int signal) {
    TwoDisplaysStep step(
        std::move(args), 3,
        [store](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
            t.ReleaseLock();
            const std::string path = t.Quoted(t.SettingsFolder() + "/" + store);
            EXPECT_TRUE(t.Has(run.output, "waiting for the settings file " + path + ", which another process holds"))
                << run.output;
            EXPECT_TRUE(t.Has(run.output, "cancelled while waiting for the settings file " + path +
                                              ": nothing was changed"))
                << run.output;
            EXPECT_TRUE(t.DeskFiles() == t.kept) << "the cancelled run changed files";
        },
        [store](CalibratorCommandLineTwoDisplaysTable& t) {
            t.kept = t.DeskFiles();
            t.HoldLock(store);
        });
    step.signal = signal;
    step.signalAt = "waiting for the settings file";
    return step;
}

// Both displays calibrated, the run while the lock is held, and a check of
// each once it is free.
std::vector<TwoDisplaysStep> AfterHeldLock(TwoDisplaysStep held) {
    return {Calibrate(1), Calibrate(2), std::move(held), {OnDisplay(1, {"check"}), 0, TwoDisplaysBothCalibrated},
            Checked(2, kTwoDisplaysOffice)};
}

// The records cut short, as a crash or a full disk leaves them.
void TwoDisplaysCutRecords(CalibratorCommandLineTwoDisplaysTable& t) {
    const std::string path = t.SettingsFolder() + "/MonitorInfo.plist";
    const std::string whole = CalibratorCommandLineTwoDisplaysTable::Bytes(path);
    std::filesystem::copy_file(path, t.root + "/MonitorInfo.plist.whole");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    t.kept = t.DeskFiles();
}
// settings show over the damaged records: refused (1) naming the file, which
// stays byte for byte, and nothing else written.
TwoDisplaysStep ShowOverDamagedRecords(int display) {
    return {{"--display", std::to_string(display), "settings", "show"}, 1,
            [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
                const std::string path = t.SettingsFolder() + "/MonitorInfo.plist";
                EXPECT_TRUE(t.Has(run.output, "the settings file " + t.Quoted(path) +
                                                  " is damaged"))
                    << run.output;
                EXPECT_FALSE(t.Has(run.output, "calibrated = ")) << run.output;
                EXPECT_TRUE(t.DeskFiles() == t.kept) << "the show changed files";
                EXPECT_FALSE(std::filesystem::exists(path + ".damaged"));
            }};
}
// Each display's settings file and record say calibrated (or not), and
// its `settings show` says so.
void TwoDisplaysEachSays(CalibratorCommandLineTwoDisplaysTable& t, bool calibrated) {
    for (int display : {1, 2}) {
        const char* identity = display == 1 ? kTwoDisplaysProof : kTwoDisplaysOffice;
        EXPECT_EQ(t.Prefs(identity, "IsCalibrated"), calibrated ? "1" : "0") << identity;
        EXPECT_EQ(t.Record(identity, "Cali"), calibrated ? "1" : "0") << identity;
        const CliTestRun show = t.Run({"--display", std::to_string(display), "settings", "show"});
        EXPECT_TRUE(CalibratorCommandLineTwoDisplaysTable::Has(show.output,
                                                               calibrated ? "  calibrated = yes" : "  calibrated = no"))
            << show.output;
    }
}

// A damaged store, met by one rule. The stores: the system settings, the
// records and display 1's own settings file; the damage: a mistyped closing
// tag or a file cut in half. A command that only reads writes nothing and
// names the file; a command that writes keeps the file aside under a name
// that replaces no earlier copy, says so in its output and its report, and
// starts over what the file held (the system settings or the records: every
// display; the display's file: that display), never touching another file
// of the folder (a damaged portal settings file lies beside); a command
// refused at its question, or cancelled (the system check and the lightbox
// among them), leaves every file as it was, and one whose put-back fails says
// so (1) naming the store, with its damaged copy kept. A shared store that
// is lost (removed, or a link to nothing) while the displays are calibrated
// is met the same way: every display starts over and the run says so; the
// link is written through, the file it names made. A start-over that cannot
// be finished (a link into a folder that does not exist, a wait for a store
// ended by Ctrl-C) is put back before the run says nothing was changed; a
// put-back of a started-over store is said as it is made.
enum class DamagedStore { System, Records, Own };
enum class DamagedRun { Reads, Writes, Refused, PutBackFails };
// A value that is no setting of its key ("TargetY" "abc", "LuminosityMode"
// a dictionary or "2.5") leaves the system settings parsed but holding a
// value that is no setting: not damaged, their owner's to mend, met by the
// same rows (a read names it, every other command stops before it writes).
// A folder in the store's place, or a lock file that is a link to itself,
// leaves the store unreadable. A property list that is no dictionary (a
// list) holds no settings at all: damaged, as bytes that do not parse are;
// so is a binary list that would take more to write than a list of its size
// may (its settings beside a note that refers over and over to one list).
enum class Damage { Mistyped, CutInHalf, Removed, Dangling, DanglingNoFolder, NoNumber, Dictionary, Fraction, Folder,
                    LockLoop, NotADictionary, Expands, BlockCommentedOut, LeftoverEnd, DashedEnd, ForgottenEnd };
struct DamagedStoreRow {
    DamagedStore store;
    Damage damage;
    std::vector<std::string> args;
    std::vector<std::string> answers;  // the run's answers (a refusal)
    int status;
    DamagedRun run;
    bool calibrated[2];  // displays 1 and 2 after a run that writes
    // Ctrl-C at the run's first line that holds this, while this process
    // holds the store's lock until the run says its put-back waits for it.
    const char* interruptAt = nullptr;
    // Another display's run holds the system settings meanwhile (this
    // process holds their lock shared, as a run does).
    bool othersRun = false;
    // Ctrl-C at the run's first write of the settings folder, once another
    // process holds the records' lock (the cut library), which it holds
    // until the run's put-back says it waits for it.
    bool cutAtFirstWrite = false;
    const char* said = nullptr;  // words the output must hold
    const char* notSaid = nullptr;  // words it must not hold
    // PutBackFails: the run's status where its put-back is made (the probe
    // that finds the put-back's write).
    int putBackStatus = 0;
};

std::string DamagedBytes(const std::string& whole, Damage damage) {
    if (damage == Damage::CutInHalf) return whole.substr(0, whole.size() / 2);
    // A value of the system settings as the calibrator writes it, replaced.
    const auto value = [&whole](const char* key, const std::string& to) {
        std::string text = whole;
        const size_t at = text.find(std::string("<key>") + key + "</key>");
        const size_t from = text.find("<string>", at);
        if (at == std::string::npos || from == std::string::npos) return std::string("(no ") + key + ")";
        return text.replace(from, text.find("</string>", from) + 9 - from, to);
    };
    if (damage == Damage::NoNumber) return value("TargetY", "<string>abc</string>");
    if (damage == Damage::BlockCommentedOut) {
        // An old block commented out after the live pair, a note of its own
        // in it: read with the block out, "TargetY" is the live value; with
        // the block ending at the note's end, the old one.
        std::string text = whole;
        const size_t at = text.find("<key>TargetY</key>");
        const size_t line = at == std::string::npos ? at : text.find("</string>", at);
        if (line == std::string::npos) return std::string("(no TargetY)");
        return text.insert(line + 9, "\n\t<!-- old block\n\t<!-- older: 140 -->\n\t<key>TargetY</key>"
                                     "<string>160.000000</string>\n\t<!-- end of old block -->");
    }
    if (damage == Damage::LeftoverEnd || damage == Damage::DashedEnd) {
        // A block commented out around a note, balanced at its lone "-->",
        // and a leftover "-->" after the live pairs (where another block's
        // "<!--" was deleted); or a note before "TargetY" whose end a word
        // processor typed "—>", and a later note: the later "-->" is past
        // the block's balance, and the note may end at either.
        std::string text = whole;
        const size_t at = text.find("<key>TargetY</key>");
        const size_t line = at == std::string::npos ? at : text.find("</string>", at);
        if (line == std::string::npos) return std::string("(no TargetY)");
        text.insert(text.find("</dict>"), damage == Damage::LeftoverEnd ? "\t-->\n" : "\t<!-- checked in July -->\n");
        if (damage == Damage::DashedEnd) return text.insert(at, "<!-- the new lamp, since June \xE2\x80\x94>\n\t");
        return text.insert(line + 9, "\n\t<!--\n\t<key>TargetY</key>\n\t<string>160.000000</string>\n"
                                     "\t<!-- the old panel's -->\n\t-->");
    }
    if (damage == Damage::ForgottenEnd) {
        // A note whose "-->" was forgotten before the first key, and a
        // later note before the list's end: ended where its line ends, the
        // settings are read; at the later note's "-->", every one is left
        // out.
        std::string text = whole;
        const size_t first = text.find("\t<key>");
        if (first == std::string::npos) return std::string("(no key)");
        text.insert(text.rfind("</dict>"), "\t<!-- set by the night shift -->\n");
        return text.insert(first, "\t<!-- brighter for the new room\n");
    }
    if (damage == Damage::Dictionary) return value("LuminosityMode", "<dict><key>mode</key><string>2</string></dict>");
    if (damage == Damage::Fraction) return value("LuminosityMode", "<string>2.5</string>");
    if (damage == Damage::Folder || damage == Damage::LockLoop) return whole;
    if (damage == Damage::NotADictionary)
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array/></plist>\n";
    if (damage == Damage::Expands) {
        // The settings as they are in a binary list of 1 KB, beside a note
        // that refers 12 times to one list of 700 references to one text:
        // 8,400 texts, 185 KB of XML.
        qvpPlist settings;
        qvpPlistParse(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), settings);
        const auto text = [](const std::string& t) {
            return (t.size() < 15 ? std::string(1, char(0x50 | t.size())) : "\x5F\x10" + std::string(1, char(t.size()))) + t;
        };
        std::vector<std::string> objects(1);
        std::string keys, values;
        for (const auto& [key, value] : settings.GetDictionary()) {
            keys += char(objects.size());
            objects.push_back(text(key));
            values += char(objects.size());
            objects.push_back(text(value.GetString()));
        }
        keys += char(objects.size());
        objects.push_back(text("Notes"));
        values += char(objects.size());
        const char many = char(objects.size() + 1), note = char(objects.size() + 2);
        objects.push_back("\xAC" + std::string(12, many));
        objects.push_back("\xAF\x11\x02\xBC" + std::string(700, note));
        objects.push_back(text("n"));
        objects[0] = char(0xD0 | (keys.size())) + keys + values;
        return BinaryList(objects);
    }
    std::string text = whole;
    const size_t at = text.rfind("</dict>");
    if (at != std::string::npos) text.replace(at, 7, "</dcit>");
    return text;
}

void CalibratorCommandLineTwoDisplaysTable::DamagedStores(size_t part, size_t parts) {
    using S = DamagedStore;
    using R = DamagedRun;
    const Damage M = Damage::Mistyped, H = Damage::CutInHalf, X = Damage::Removed, L = Damage::Dangling,
                 N = Damage::DanglingNoFolder, V = Damage::NoNumber, D = Damage::Dictionary, F = Damage::Fraction,
                 U = Damage::Folder, K = Damage::LockLoop, A = Damage::NotADictionary, E = Damage::Expands,
                 B = Damage::BlockCommentedOut, O = Damage::LeftoverEnd, T = Damage::DashedEnd,
                 G = Damage::ForgottenEnd;
    const std::vector<std::string> show = {"--display", "1", "settings", "show"};
    const auto on1 = [](std::vector<std::string> rest) { return OnDisplay(1, rest); };
    const std::vector<std::string> offset = {"settings", "white-offset", "2", "2"};
    const std::vector<std::string> lifespan = {"settings", "set", "lifespan", "5"};
    const std::vector<std::string> mode = {"settings", "set", "luminance-mode", "max"};
    const std::vector<std::string> clear = {"settings", "clear-history"};
    const DamagedStoreRow rows[] = {
        {S::System, M, show, {}, 1, R::Reads, {}},
        {S::System, H, on1({"check"}), {}, 2, R::Writes, {false, false}},
        {S::System, A, on1({"check"}), {}, 2, R::Writes, {false, false}},
        {S::System, M, on1({"calibrate"}), {}, 0, R::Writes, {true, false}},
        // A refusal puts back the start-over it met (the offset needs a
        // calibrated display): every file as the run found it. The reason is
        // the damaged file, not the display's calibration (whose alert would
        // advise clearing its history).
        {S::System, H, on1(offset), {}, 1, R::Refused, {}, nullptr, false, false,
         "Error: the white offset was not changed: the settings file \"<folder>/SystemSetting.plist\" is damaged (the "
         "text ends at line ",
         "Monitor not calibrated"},
        // Refused for the damaged file before any alert: the script's answer
        // is not asked.
        {S::System, M, on1(offset), {"Okay"}, 1, R::Refused, {}, nullptr, false, false,
         "): display 1, calibrated, would start over with it (not calibrated), and a white offset needs a "
         "calibrated display", "Monitor not calibrated"},
        {S::System, H, on1(lifespan), {}, 0, R::Writes, {false, false}},
        // A list that would take too much to write: damaged for the run and
        // for its put-back alike, so the refusal puts the file back as it
        // was and leaves no copy of it.
        {S::System, E, show, {}, 1, R::Reads, {}, nullptr, false, false, "is damaged (a list that would take "},
        // A block commented out around a note of its own: the value it
        // comments out is not read, nor the one before it.
        {S::System, B, show, {}, 1, R::Reads, {}, nullptr, false, false,
         ": a comment that holds \"<!--\": \"TargetY\" is \"160.000000\" if it ends at its first \"-->\" on line "},
        {S::System, B, on1({"calibrate"}), {}, 0, R::Writes, {true, false}},
        // A leftover "-->" after a balanced block: no reading reads past it.
        // A note ended by a typographic dash before a later note: "TargetY"
        // read, or left out.
        {S::System, O, show, {}, 1, R::Reads, {}, nullptr, false, false,
         ", \"systemCheckSource\": the text \"-->\" outside a value, a \"-->\" that closes no comment"},
        {S::System, O, on1({"calibrate"}), {}, 0, R::Writes, {true, false}},
        {S::System, T, show, {}, 1, R::Reads, {}, nullptr, false, false,
         "line 7: a comment whose end may be its \"\xE2\x80\x94>\" (a comment ends with \"-->\"): \"TargetY\" (and 5 "
         "more) is read (\"120.000000\") if it ends at its \"\xE2\x80\x94>\" on line 7, left out if it ends at its first "
         "\"-->\" on line 20; end the comment where it is meant with \"-->\""},
        {S::System, E, on1(offset), {}, 1, R::Refused, {}, nullptr, false, false,
         "Put back: the damaged settings file"},
        // A note whose "-->" was forgotten, then the settings and a later
        // note: never read as a comment that swallows them (their defaults,
        // "calibrated = no", a record's fields gone), in any store.
        {S::System, G, show, {}, 1, R::Reads, {}, nullptr, false, false,
         "line 5: a comment that may be missing its \"-->\" (a comment ends with \"-->\"): \"LuminosityMode\" (and 6 "
         "more) is read (\"2\") if it ends where its line ends, left out if it ends at its first \"-->\" on line 20; "
         "end the comment where it is meant with \"-->\""},
        {S::Own, G, show, {}, 1, R::Reads, {}, nullptr, false, false,
         "line 5: a comment that may be missing its \"-->\" (a comment ends with \"-->\"): \"CalibratedLuminosityMode\" "
         "(and 16 more) is read (\"2\") if it ends where its line ends, left out"},
        {S::Records, G, show, {}, 1, R::Reads, {}, nullptr, false, false,
         "if it ends where its line ends, left out if it ends at its first \"-->\" on line "},
        {S::System, G, on1({"calibrate"}), {}, 0, R::Writes, {true, false}},
        // A target is set with the fixed luminance only: the defaults the
        // file would start over with say max, so the refusal puts the
        // damaged file back; a value the defaults hold is said as such.
        {S::System, H, on1({"settings", "set", "target-luminance", "120"}), {}, 1, R::Refused, {}, nullptr, false,
         false, "Put back: the damaged settings file"},
        {S::System, H, on1({"settings", "set", "lifespan", "1"}), {}, 0, R::Writes, {false, false}, nullptr, false,
         false, "lifespan is 1, as the settings started over with their defaults hold it"},
        {S::System, M, on1(mode), {}, 0, R::Writes, {false, false}},
        {S::System, H, on1(clear), {"Keep"}, 3, R::Refused, {}},
        {S::System, M, on1({"check"}), {"cancel"}, 3, R::Refused, {}},
        {S::Records, H, show, {}, 1, R::Reads, {}},
        {S::Records, M, on1({"check"}), {}, 2, R::Writes, {false, false}},
        {S::Records, H, on1({"calibrate"}), {}, 0, R::Writes, {true, false}},
        {S::Records, M, on1(offset), {"Okay"}, 1, R::Refused, {}, nullptr, false, false,
         "): display 1, calibrated, would start over with it (not calibrated), and a white offset needs a "
         "calibrated display", "Monitor not calibrated"},
        {S::Records, H, on1(mode), {"Okay"}, 64, R::Refused, {}},
        {S::Records, M, on1(lifespan), {}, 0, R::Writes, {false, false}},
        {S::Records, H, on1(clear), {}, 0, R::Writes, {false, false}},
        {S::Records, M, on1({"calibrate"}), {"cancel"}, 3, R::Refused, {}},
        {S::Own, M, show, {}, 1, R::Reads, {}},
        // A value that is no number of its kind: named, never read as 0 or
        // as its default, and its file is its owner's to mend: every
        // command stops before it changes anything.
        {S::System, V, show, {}, 1, R::Reads, {}, nullptr, false, false, "(its \"TargetY\" holds no number: \"abc\""},
        {S::System, D, on1({"calibrate"}), {}, 1, R::Refused, {}, nullptr, false, false,
         "its \"LuminosityMode\" holds no whole number: a dictionary"},
        {S::System, F, on1({"check"}), {}, 1, R::Refused, {}, nullptr, false, false,
         "its \"LuminosityMode\" holds no whole number: \"2.5\""},
        // System settings that cannot be read (a folder in their place, a
        // lock that cannot be taken): every command that would change
        // something stops before it does, naming the file.
        {S::System, U, on1({"calibrate"}), {}, 1, R::Refused, {}, nullptr, false, false,
         "SystemSetting.plist\" (Is a directory): nothing was changed"},
        {S::System, U, on1({"check"}), {}, 1, R::Refused, {}, nullptr, false, false, "(Is a directory)"},
        {S::System, U, on1(lifespan), {}, 1, R::Refused, {}, nullptr, false, false, "(Is a directory)"},
        {S::System, K, on1({"calibrate"}), {}, 1, R::Refused, {}, nullptr, false, false,
         "SystemSetting.plist.lock (Too many levels of symbolic links); nothing was changed"},
        {S::System, K, on1({"check"}), {}, 1, R::Refused, {}, nullptr, false, false,
         "(Too many levels of symbolic links)"},
        {S::System, K, on1(mode), {}, 1, R::Refused, {}, nullptr, false, false, "(Too many levels of symbolic links)"},
        {S::Own, H, on1({"check"}), {}, 2, R::Writes, {false, true}},
        {S::Own, M, on1({"calibrate"}), {}, 0, R::Writes, {true, true}},
        {S::Own, H, on1(offset), {}, 1, R::Refused, {}, nullptr, false, false, "Put back: the damaged settings file"},
        {S::Own, M, on1(offset), {"Okay"}, 1, R::Refused, {}, nullptr, false, false,
         "): display 1, calibrated, would start over with it (not calibrated), and a white offset needs a "
         "calibrated display", "Monitor not calibrated"},
        {S::Own, H, on1(lifespan), {}, 0, R::Writes, {false, true}},
        // Only the display's own file started over: the system settings hold
        // the value as they did, not as defaults.
        {S::Own, H, on1({"settings", "set", "lifespan", "1"}), {}, 0, R::Writes, {false, true}, nullptr, false, false,
         "lifespan is already 1: the system settings were not changed", "started over with their defaults"},
        {S::Own, M, on1(mode), {}, 0, R::Writes, {false, false}},
        {S::Own, H, on1(clear), {"Keep"}, 3, R::Refused, {}},
        {S::Own, M, on1({"check"}), {"cancel"}, 3, R::Refused, {}},
        // Lost: the system settings removed, or left a link to nothing.
        {S::System, X, on1({"check"}), {}, 2, R::Writes, {false, false}},
        {S::System, L, on1({"calibrate"}), {}, 0, R::Writes, {true, false}},
        {S::System, X, on1({"calibrate"}), {"cancel"}, 3, R::Refused, {}},
        {S::Records, X, on1({"check"}), {}, 2, R::Writes, {false, false}},
        {S::System, X, on1(clear), {"Keep"}, 3, R::Refused, {}},
        // A link into a folder that does not exist (a dotfiles checkout not
        // made): the store cannot be written, so nothing is started over.
        {S::System, N, on1({"check"}), {}, 1, R::Refused, {}, nullptr, false, false,
         "/dotfiles-none/SystemSetting.plist): nothing was changed"},
        // Ctrl-C as the start-over has begun, the records held: the set-up's
        // wait ends, and what the start-over wrote goes back.
        {S::System, X, on1({"check"}), {}, 3, R::Refused, {}, nullptr, false, true,
         "MonitorInfo.plist.lock (another process holds it; the wait was cancelled)): nothing was changed"},
        // Cancelled where no display's files are written.
        {S::System, M, on1({"check", "--system"}), {"cancel"}, 3, R::Refused, {}},
        {S::System, H, on1({"--sim-lightbox", "lightbox", "measure"}), {"cancel"}, 3, R::Refused, {}},
        // Ctrl-C while another process holds the damaged store's lock: the
        // put-back waits for it, whatever the signal, and finishes.
        {S::System, M, on1({"check"}), {}, 3, R::Refused, {}, "Progress: step 2"},
        // A damaged shared store is not started over under another
        // display's run: refused, nothing written.
        {S::System, H, on1({"check"}), {}, 1, R::Refused, {}, nullptr, true},
        {S::Records, M, on1({"calibrate"}), {}, 1, R::Refused, {}, nullptr, true},
        // Stopped by the operator script (an answer that names no button).
        {S::Records, M, on1({"calibrate"}), {"Okay"}, 64, R::Refused, {}},
        {S::Own, H, on1({"check"}), {"Okay"}, 64, R::Refused, {}},
        // Refused, the damaged store's way back failing (No space left on
        // device).
        // The white offset is refused before the script is asked (1, the
        // display the damaged file starts over); the others stop at the
        // script's answer (64).
        {S::System, M, on1(offset), {"Okay"}, 1, R::PutBackFails, {}, nullptr, false, false, nullptr, nullptr, 1},
        {S::Own, H, on1(mode), {"Okay"}, 1, R::PutBackFails, {}, nullptr, false, false, nullptr, nullptr, 64},
        {S::Records, M, on1({"calibrate"}), {"Okay"}, 1, R::PutBackFails, {}, nullptr, false, false,
         "Error: the calibration was stopped by the operator script, but its files could not be put back", nullptr,
         64},
    };
    // The desk: both displays calibrated to a fixed 120 cd/m2, and beside
    // their files the portal's settings file (a damaged one), a user's copy
    // of display 1's settings file and a backup, both saying calibrated:
    // none of them is a display's.
    CalibratedDesk();
    ASSERT_FALSE(HasFatalFailure());
    const std::string folder = SettingsFolder();
    const std::string portal = folder + "/PortalSetting.plist";
    const std::string portalBytes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>User</key><string>u</string>"
        "<key>Pass";
    std::ofstream(portal) << portalBytes;
    const std::string ownBytes = Bytes(folder + "/" + SLXMonitorFileName(kTwoDisplaysProof) + ".plist");
    const std::vector<std::string> usersFiles = {folder + "/" + SLXMonitorFileName(kTwoDisplaysProof) + " copy.plist",
                                                 folder + "/backup-2026-12-01.plist"};
    for (const std::string& path : usersFiles) std::ofstream(path, std::ios::binary) << ownBytes;
    const std::string desk = root + "/desk-home";
    std::filesystem::copy(root + "/home", desk, std::filesystem::copy_options::recursive);
    const auto files = [this] {
        auto all = SettingsFiles();
        for (const auto& [name, bytes] : TreeContents(ProfileFolder())) all["profiles/" + name] = bytes;
        return all;
    };
    // As the stores read a file: a value that is no setting of its key is
    // no settings file for these rows either.
    const auto parses = [](const std::string& bytes) {
        qvpPlist value;
        return qvpPlistParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), value) &&
               SLXStoreHoldsSettings("SystemSetting.plist", value);
    };
    // A second damage of a store is met after the first row of the table
    // that starts that store over from a damaged file, whichever part runs it.
    std::map<DamagedStore, size_t> secondDamage;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Damage d = rows[i].damage;
        if (rows[i].run == R::Writes && d != Damage::Removed && d != Damage::Dangling && d != Damage::DanglingNoFolder)
            secondDamage.emplace(rows[i].store, i);
    }
    for (size_t i = part; i < std::size(rows); i += parts) {
        const DamagedStoreRow& row = rows[i];
        std::string line;
        for (const auto& a : row.args) line += " " + a;
        SCOPED_TRACE("row " + std::to_string(i + 1) + ":" + line);
        std::filesystem::remove_all(root + "/home");
        std::filesystem::copy(desk, root + "/home", std::filesystem::copy_options::recursive);
        const std::string path = folder + "/" +
                                 (row.store == S::System    ? std::string("SystemSetting.plist")
                                  : row.store == S::Records ? std::string("MonitorInfo.plist")
                                                            : SLXMonitorFileName(kTwoDisplaysProof) + ".plist");
        const std::string whole = Bytes(path);
        const bool linkedAway = row.damage == Damage::Dangling || row.damage == Damage::DanglingNoFolder;
        const bool lost = row.damage == Damage::Removed || linkedAway;
        const bool unreadable = row.damage == Damage::Folder || row.damage == Damage::LockLoop;
        const std::string damaged = DamagedBytes(whole, row.damage);
        const std::string linked = root + (row.damage == Damage::Dangling ? "/dotfiles/" : "/dotfiles-none/") +
                                   std::filesystem::path(path).filename().string();
        ASSERT_TRUE(parses(whole));
        ASSERT_TRUE(unreadable || !parses(damaged));
        const auto damage = [&] {
            if (row.damage == Damage::LockLoop) {
                std::filesystem::remove(path + ".lock");
                std::filesystem::create_symlink(std::filesystem::path(path + ".lock").filename(), path + ".lock");
                return;
            }
            std::filesystem::remove(path);
            if (row.damage == Damage::Folder) {
                std::filesystem::create_directory(path);
                return;
            }
            if (linkedAway) {
                if (row.damage == Damage::Dangling) std::filesystem::create_directories(root + "/dotfiles");
                std::filesystem::remove(linked);
                std::filesystem::create_symlink(linked, path);
            }
            if (!lost) std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged;
        };
        damage();
        // The store's way back fails: its last write (the rename of its
        // damaged copy back) found by a run of the row, the desk copied again.
        if (row.run == R::PutBackFails) {
            const std::string log = root + "/writes.txt";
            std::filesystem::remove(log);
            extraEnvironment = {"LD_PRELOAD=" + std::string(QV_CLI_WRITE_CUT), "QV_CUT_FOLDER=" + folder + "/",
                                "QV_CUT_LOG=" + log};
            EXPECT_EQ(Run(row.args, row.answers).status, row.putBackStatus);
            int last = 0;
            std::ifstream counted(log);
            for (std::string line; std::getline(counted, line);)
                if (line.substr(line.find(' ') + 1) == path) last = std::stoi(line);
            ASSERT_GT(last, 0) << "the refused run did not put " << path << " back";
            std::filesystem::remove_all(root + "/home");
            std::filesystem::copy(desk, root + "/home", std::filesystem::copy_options::recursive);
            damage();
            extraEnvironment = {"LD_PRELOAD=" + std::string(QV_CLI_WRITE_CUT), "QV_CUT_FOLDER=" + folder + "/",
                                "QV_CUT_AT=" + std::to_string(last), "QV_CUT_MODE=enospc"};
        }
        const auto before = files();
        bool interrupted = false, waited = false;
        const auto onLine = [&](const std::string& line, pid_t pid) {
            if (row.interruptAt && !interrupted && Has(line, row.interruptAt)) {
                interrupted = true;
                // Taken as soon as the run lets go of it (it may be reading).
                heldLock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
                EXPECT_EQ(::flock(heldLock, LOCK_EX), 0);
                ::kill(pid, SIGINT);
            }
            if (interrupted && !waited && Has(line, "putting the files back as they were: waiting for the settings file")) {
                waited = true;
                ReleaseLock();
            }
        };
        const std::string release = root + "/cut.release";
        if (row.cutAtFirstWrite) {
            std::filesystem::remove(release);
            EXPECT_EQ(::mkfifo(release.c_str(), 0600), 0) << release;
            extraEnvironment = {"LD_PRELOAD=" + std::string(QV_CLI_WRITE_CUT), "QV_CUT_FOLDER=" + folder + "/",
                                "QV_CUT_AT=1", "QV_CUT_MODE=interrupt",
                                "QV_CUT_LOCK=" + folder + "/MonitorInfo.plist.lock", "QV_CUT_RELEASE=" + release};
        }
        const auto onCutLine = [&](const std::string& line, pid_t pid) {
            onLine(line, pid);
            if (!row.cutAtFirstWrite ||
                !Has(line, "putting the files back as they were: waiting for the settings file"))
                return;
            // The other process has the FIFO open while it holds the lock.
            const int fd = ::open(release.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                EXPECT_EQ(::write(fd, "r", 1), 1);
                ::close(fd);
            }
        };
        int othersRun = -1;
        if (row.othersRun) {
            othersRun = ::open((folder + "/SystemSettingInUse.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            EXPECT_EQ(::flock(othersRun, LOCK_SH), 0);
        }
        const CliTestRun run = Run(row.args, row.answers, onCutLine);
        if (othersRun >= 0) ::close(othersRun);
        ReleaseLock();
        if (row.othersRun) {
            EXPECT_TRUE(Has(run.output, "in use by the run of another display")) << run.output;
        }
        extraEnvironment.clear();
        if (row.interruptAt) {
            EXPECT_TRUE(interrupted && waited) << "no wait of the put-back was seen:\n" << run.output;
        }
        EXPECT_EQ(run.status, row.status) << run.output;
        if (row.said) {
            std::string said = row.said;
            if (const size_t at = said.find("<folder>"); at != std::string::npos) said.replace(at, 8, folder);
            EXPECT_TRUE(Has(run.output, said)) << run.output;
        }
        if (row.notSaid) {
            EXPECT_FALSE(Has(run.output, row.notSaid)) << run.output;
        }
        EXPECT_EQ(Bytes(portal), portalBytes);
        EXPECT_FALSE(std::filesystem::exists(portal + ".damaged"));
        for (const std::string& path : usersFiles) {
            EXPECT_EQ(Bytes(path), ownBytes) << path;
            EXPECT_FALSE(std::filesystem::exists(path + ".lock")) << path;
        }
        const bool noSetting = row.damage == Damage::NoNumber || row.damage == Damage::Dictionary ||
                               row.damage == Damage::Fraction;
        if (row.run == R::Reads) {
            EXPECT_TRUE(Has(run.output, Quoted(path) + (noSetting ? " holds a value that is no setting" : " is damaged")))
                << run.output;
        }
        // What started a store over changed it: never "nothing was changed".
        if (row.run == R::Writes) {
            EXPECT_FALSE(Has(run.output, "nothing was changed")) << run.output;
        }
        if (row.run == R::PutBackFails) {
            EXPECT_TRUE(Has(run.output, "could not be put back") && Has(run.output, Quoted(path)) &&
                        Has(run.output, "No space left on device"))
                << run.output;
            EXPECT_EQ(Bytes(path + ".damaged"), damaged) << "the damaged copy was lost";
            continue;
        }
        if (row.run != R::Writes) {
            EXPECT_TRUE(files() == before) << "the run changed files:\n" << run.output;
            if (linkedAway) {
                EXPECT_TRUE(std::filesystem::is_symlink(path) && !std::filesystem::exists(linked));
            }
            // A store started over and put back says so, missing or damaged.
            if (Has(run.output, "Started over: ")) {
                EXPECT_TRUE(Has(run.output, std::string("Put back: the ") + (lost ? "missing" : "damaged") +
                                                " settings file " + Quoted(path) + " as it was"))
                    << run.output;
            }
            continue;
        }
        if (lost) {
            // Started over, said as it happens and in the report; a link
            // stays a link to the file the run made.
            const std::string said = "Started over: every display starts over";
            const size_t first = run.output.find(said);
            EXPECT_TRUE(first != std::string::npos && run.output.find(said, first + 1) != std::string::npos)
                << run.output;
            EXPECT_TRUE(Has(run.output, Quoted(path) + " was") || Has(run.output, Quoted(path) + ", were"))
                << run.output;
            if (row.damage == Damage::Dangling) {
                EXPECT_TRUE(std::filesystem::is_symlink(path) && parses(Bytes(linked)));
            }
            // A calibration under settings that are not the ones it was made
            // under is a full one.
            if (row.status == 0) {
                EXPECT_TRUE(Has(run.output, "Grey pass: ")) << run.output;
            }
        } else {
            // Kept aside, said as it happens and in the report.
            EXPECT_EQ(Bytes(path + ".damaged"), damaged);
            // Named with what was wrong with it.
            const std::string said = "Kept aside: the damaged settings file " + Quoted(path) + " (" +
                                     SLXStoreDamage(path + ".damaged") + ") as " + Quoted(path + ".damaged");
            const size_t first = run.output.find(said);
            EXPECT_TRUE(first != std::string::npos && run.output.find(said, first + 1) != std::string::npos)
                << run.output;
        }
        // Started over: a display reads as calibrated only where its
        // settings file and its record (what settings show, a check and the
        // quick path read) say so, and a calibrated record names the
        // profile its calibration made.
        for (int display : {1, 2}) {
            const char* identity = display == 1 ? kTwoDisplaysProof : kTwoDisplaysOffice;
            const bool calibrated = row.calibrated[display - 1];
            EXPECT_EQ(Prefs(identity, "IsCalibrated") == "1", calibrated) << identity;
            EXPECT_EQ(Record(identity, "Cali") == "1", calibrated) << identity;
            if (calibrated) {
                EXPECT_NE(Record(identity, "Prof"), "profile") << identity;
            }
        }
        // A second damage of the store keeps the first copy (once a store).
        if (lost || secondDamage[row.store] != i) continue;
        const std::string again =
            DamagedBytes(whole, row.damage != Damage::CutInHalf ? Damage::CutInHalf : Damage::Mistyped);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << again;
        const CliTestRun second = Run(OnDisplay(1, clear));
        EXPECT_EQ(second.status, 0) << second.output;
        EXPECT_EQ(Bytes(path + ".damaged"), damaged);
        EXPECT_EQ(Bytes(path + ".damaged.1"), again);
        EXPECT_TRUE(parses(Bytes(path)) || !std::filesystem::exists(path));
    }
    if (std::size(rows) % parts != part) return;
    // A fresh home holds no store, and nothing calibrated: a user's copy of
    // a display's settings file that says calibrated is no display's, and
    // the first calibration starts nothing over.
    std::filesystem::remove_all(root + "/home");
    std::filesystem::create_directories(folder);
    for (const std::string& path : usersFiles) std::ofstream(path, std::ios::binary) << ownBytes;
    const CliTestRun first = Run(OnDisplay(1, {"calibrate"}));
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_FALSE(Has(first.output, "Started over")) << first.output;
    for (const std::string& path : usersFiles) EXPECT_EQ(Bytes(path), ownBytes) << path;
}

// The table in six parts of interleaved rows, each from the calibrated
// desk, so that the test shards share them out.
TEST_F(CalibratorCommandLineTwoDisplaysTable, DamagedStoreIsMetByOneRulePart1) { DamagedStores(0, 6); }
TEST_F(CalibratorCommandLineTwoDisplaysTable, DamagedStoreIsMetByOneRulePart2) { DamagedStores(1, 6); }
TEST_F(CalibratorCommandLineTwoDisplaysTable, DamagedStoreIsMetByOneRulePart3) { DamagedStores(2, 6); }
TEST_F(CalibratorCommandLineTwoDisplaysTable, DamagedStoreIsMetByOneRulePart4) { DamagedStores(3, 6); }
TEST_F(CalibratorCommandLineTwoDisplaysTable, DamagedStoreIsMetByOneRulePart5) { DamagedStores(4, 6); }
TEST_F(CalibratorCommandLineTwoDisplaysTable, DamagedStoreIsMetByOneRulePart6) { DamagedStores(5, 6); }

// A value of the system settings that is no setting of its key, as a hand
// edit leaves it (a unit, a decimal comma, a number out of range or one that
// settings set refuses, a word for a number, two signs), is its owner's and
// the file's other values are meant: every command stops before it changes
// anything (1, every file byte for byte), naming the file, the key, the value
// and the command that mends it, which writes that key as settings set of
// that value writes it over settings that read (a luminance mode with its
// target) and keeps the others as the file holds them. Set back to what the
// displays were calibrated under, both read as calibrated again. A run
// through a display without DDC meets the value and mends it alike. So for
// a white offset of a display's own settings file, for every command of
// that display: its mend is `settings white-offset`, which keeps the file's
// other values.
void CalibratorCommandLineTwoDisplaysTable::ValuesThatAreNoSetting(size_t part, size_t parts) {
    const std::string proof = SLXMonitorFileName(kTwoDisplaysProof) + ".plist";
    struct Row {
        const char* key;                 // of the file
        const char* value;               // as the hand edit left it
        const char* said;                // what every run names
        std::vector<std::string> mend;   // the settings set that mends it; none for a key no command sets
        std::string file = "SystemSetting.plist";  // display 1's own, whose mend is its white offset
    };
    const Row rows[] = {
        {"TargetY", "<string>120 cd</string>", "its \"TargetY\" holds no number: \"120 cd\"", {"target-luminance", "120"}},
        {"TargetY", "<string>120,5</string>", "its \"TargetY\" holds no number: \"120,5\"", {"target-luminance", "120"}},
        {"TargetY", "<real>10001</real>", "holds no target luminance from 0 to 10000 cd/m2: 10001", {"target-luminance", "120"}},
        {"TargetY", "<real>-5</real>", "holds no target luminance from 0 to 10000 cd/m2: -5", {"target-luminance", "120"}},
        {"TargetY", "<string>0</string>", "holds no target luminance for the fixed luminance mode", {"target-luminance", "120"}},
        {"LuminosityMode", "<string>fixed</string>", "its \"LuminosityMode\" holds no whole number: \"fixed\"", {"luminance-mode", "fixed"}},
        {"LuminosityMode", "<integer>3</integer>", "its \"LuminosityMode\" holds no luminance mode", {"luminance-mode", "fixed"}},
        {"LuminosityMode", "<string>+-2</string>", "its \"LuminosityMode\" holds no whole number: \"+-2\"", {"luminance-mode", "fixed"}},
        // Mended to max: no target kept, as settings set of max writes it.
        {"LuminosityMode", "<string>max</string>", "its \"LuminosityMode\" holds no whole number: \"max\"", {"luminance-mode", "max"}},
        {"lifeSpan", "<string>7 days</string>", "its \"lifeSpan\" holds no whole number: \"7 days\"", {"lifespan", "1"}},
        {"lifeSpan", "<string>0</string>", "its \"lifeSpan\" holds no life span of 1 to 14 days: \"0\"", {"lifespan", "1"}},
        {"lifeSpan", "<integer>-3</integer>", "its \"lifeSpan\" holds no life span of 1 to 14 days: -3", {"lifespan", "1"}},
        {"measurementDevice", "<string>i1pro</string>", "its \"measurementDevice\" holds no whole number", {"instrument", "i1pro"}},
        {"measurementDevice", "<integer>9</integer>", "its \"measurementDevice\" holds no instrument", {"instrument", "i1pro"}},
        {"lightSource", "<string>D50</string>", "its \"lightSource\" holds no whole number: \"D50\"", {}},
        // A number element's text is read as a text is (a plist editor's
        // <integer> and <real>): a unit, hexadecimal, a word, nothing, a
        // decimal comma are no number, never the number at their start.
        {"lifeSpan", "<integer>7 days</integer>", "its \"lifeSpan\" holds no whole number: \"7 days\"", {"lifespan", "1"}},
        {"lifeSpan", "<integer>0x0C</integer>", "its \"lifeSpan\" holds no whole number: \"0x0C\"", {"lifespan", "1"}},
        {"LuminosityMode", "<integer>2 (fixed)</integer>", "its \"LuminosityMode\" holds no whole number: \"2 (fixed)\"",
         {"luminance-mode", "fixed"}},
        {"measurementDevice", "<integer></integer>", "its \"measurementDevice\" holds no whole number: \"\"",
         {"instrument", "i1pro"}},
        {"TargetY", "<real>120,5</real>", "its \"TargetY\" holds no number: \"120,5\"", {"target-luminance", "120"}},
        // Full-width digits as written, and a no-break space named.
        {"TargetY", "<string>\xef\xbc\x91\xef\xbc\x92\xef\xbc\x90\xc2\xa0</string>",
         "its \"TargetY\" holds no number: \"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x90<U+00A0>\"", {"target-luminance", "120"}},
        {"DeltaTargetAstar", "<string>1,5</string>", "its \"DeltaTargetAstar\" holds no number: \"1,5\"",
         {"1.5", "0"}, proof},
        {"DeltaTargetBstar", "<real>31</real>", "its \"DeltaTargetBstar\" holds no white offset from -30 to 30: 31",
         {"0", "-2"}, proof},
    };
    CalibratedDesk();
    ASSERT_FALSE(HasFatalFailure());
    std::string path = SettingsFolder() + "/SystemSetting.plist";
    const std::string desk = root + "/no-setting-desk";
    std::filesystem::copy(root + "/home", desk, std::filesystem::copy_options::recursive);
    const std::string system = path;
    std::string whole;
    // The desk with the key's value as the calibrator wrote it replaced;
    // whole: the bytes of the row's file before.
    const auto lay = [&](const Row& row) {
        std::filesystem::remove_all(root + "/home");
        std::filesystem::copy(desk, root + "/home", std::filesystem::copy_options::recursive);
        path = SettingsFolder() + "/" + row.file;
        whole = Bytes(path);
        std::string text = whole;
        const size_t at = text.find(std::string("<key>") + row.key + "</key>");
        const size_t from = text.find("<string>", at);
        ASSERT_TRUE(at != std::string::npos && from != std::string::npos);
        text.replace(from, text.find("</string>", from) + 9 - from, row.value);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    // What settings set of the mend's value writes over the desk's
    // settings, which read: the file a mend must leave, byte for byte.
    std::map<std::vector<std::string>, std::string> setOverDesk;
    const auto mended = [&](const std::vector<std::string>& mend) {
        if (!setOverDesk.count(mend)) {
            std::filesystem::remove_all(root + "/home");
            std::filesystem::copy(desk, root + "/home", std::filesystem::copy_options::recursive);
            const CliTestRun set = Run(OnDisplay(2, {"settings", "set", mend[0], mend[1]}));
            EXPECT_EQ(set.status, 0) << set.output;
            setOverDesk[mend] = Bytes(system);
        }
        return setOverDesk[mend];
    };
    for (size_t i = part; i < std::size(rows); i += parts) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::string(row.key) + " " + row.value);
        const bool own = row.file == proof;
        const std::string expected = row.mend.empty() || own ? std::string() : mended(row.mend);
        lay(row);
        ASSERT_FALSE(HasFatalFailure());
        const auto before = DeskFiles();
        const std::string other = std::string(row.key) == "lifeSpan" ? "luminance-mode" : "lifespan";
        // A display's own file stops the commands of that display.
        const int second = own ? 1 : 2;
        const std::vector<std::vector<std::string>> stopped = {
            OnDisplay(1, {"calibrate"}),
            OnDisplay(second, {"check"}),
            OnDisplay(second, {"--sim-lightbox", "lightbox", "measure-target"}),
            OnDisplay(1, {"settings", "set", other, other == "lifespan" ? "3" : "max"}),
            OnDisplay(2, {"settings", "white-offset", "1", "1"}),
        };
        const std::string mendSaid =
            row.mend.empty() ? std::string("no command sets \"") + row.key + "\""
            : own            ? std::string("\"qorvel-calibrate --display 1 settings white-offset <a*> <b*>\" mends it")
                             : "\"qorvel-calibrate settings set " + row.mend[0];
        for (const auto& args : stopped) {
            // Display 2's white offset is its own file's to mend.
            if (own && args[1] == "2") continue;
            const CliTestRun run = Run(args);
            SCOPED_TRACE(args.back());
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_TRUE(Has(run.output, Quoted(path) + " holds a value that is no setting") && Has(run.output, row.said) &&
                        Has(run.output, mendSaid))
                << run.output;
            EXPECT_FALSE(Has(run.output, "Kept aside") || Has(run.output, "Started over")) << run.output;
            EXPECT_TRUE(DeskFiles() == before) << "the run changed files:\n" << run.output;
        }
        // A show names it too, and shows the other settings and the display
        // all the same, the value at fault in its place.
        const CliTestRun show = Run({"--display", "1", "settings", "show"});
        EXPECT_EQ(show.status, 1) << show.output;
        EXPECT_TRUE(Has(show.output, row.said)) << show.output;
        const std::string otherShown =
            std::string(row.key) == "lifeSpan" ? "  luminance-mode = fixed\n" : "  lifespan = 1\n";
        EXPECT_TRUE(Has(show.output, otherShown) && Has(show.output, "Display 1 (") &&
                    Has(show.output, "  calibrated = ") && Has(show.output, "  profile = "))
            << show.output;
        if (!row.mend.empty()) {
            EXPECT_TRUE(Has(show.output, "  " + (own ? std::string("white-offset") : row.mend[0]) + " = no setting ("))
                << show.output;
        }
        if (row.mend.empty()) continue;
        if (own) {
            // The mend: the offsets as the white offset writes them, every
            // other value of the file as it was.
            const CliTestRun mend = Run(OnDisplay(1, {"settings", "white-offset", row.mend[0], row.mend[1]}));
            EXPECT_EQ(mend.status, 0) << mend.output;
            EXPECT_TRUE(Has(mend.output, "white-offset = " + CliFormat("%.2f %.2f", std::atof(row.mend[0].c_str()),
                                                                        std::atof(row.mend[1].c_str()))))
                << mend.output;
            for (const char* key : {"MeasuredY100", "ScaleDeltaA", "OriginalProfilePathAndName"}) {
                qvpPlist was, now;
                ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), was));
                ASSERT_TRUE(qvpPlistReadFile(path, now));
                EXPECT_TRUE(was.Find(key) && now.Find(key) && *was.Find(key) == *now.Find(key)) << key;
            }
            EXPECT_EQ(Prefs(kTwoDisplaysProof, "DeltaTargetAstar"), SLFormatFixed(std::atof(row.mend[0].c_str())));
            EXPECT_EQ(Prefs(kTwoDisplaysProof, "DeltaTargetBstar"), SLFormatFixed(std::atof(row.mend[1].c_str())));
            continue;
        }
        // The mend: that key as the calibrator writes it, the rest as the
        // file held it; the displays' files as they were.
        const CliTestRun mend = Run(OnDisplay(2, {"settings", "set", row.mend[0], row.mend[1]}));
        EXPECT_EQ(mend.status, 0) << mend.output;
        EXPECT_TRUE(Has(mend.output, "Mended: ")) << mend.output;
        EXPECT_EQ(Bytes(path), expected);
        auto after = DeskFiles();
        after.erase("SystemSetting.plist");
        auto was = before;
        was.erase("SystemSetting.plist");
        EXPECT_TRUE(after == was) << mend.output;
        // Calibrated again where the settings are those of the
        // calibrations (max is not).
        for (int display : {1, 2}) {
            const CliTestRun shown = Run({"--display", std::to_string(display), "settings", "show"});
            EXPECT_EQ(shown.status, 0) << shown.output;
            EXPECT_EQ(Has(shown.output, "calibrated = yes"), expected == whole) << shown.output;
        }
    }
    if (std::size(rows) % parts != part) return;
    // Two typos: each key's own write mends it, the other still named.
    std::filesystem::remove_all(root + "/home");
    std::filesystem::copy(desk, root + "/home", std::filesystem::copy_options::recursive);
    path = SettingsFolder() + "/SystemSetting.plist";
    whole = Bytes(path);
    std::string text = whole;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"TargetY", "120 cd"}, {"lifeSpan", "1 day"}}) {
        const size_t from = text.find("<string>", text.find("<key>" + key + "</key>"));
        text.replace(from + 8, text.find("</string>", from) - from - 8, value);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const CliTestRun first = Run(OnDisplay(1, {"settings", "set", "target-luminance", "120"}));
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(Has(first.output, "Mended: ") &&
                Has(first.output, "still holds a value that is no setting (its \"lifeSpan\" holds no whole number"))
        << first.output;
    const CliTestRun stopped = Run(OnDisplay(1, {"calibrate"}));
    EXPECT_EQ(stopped.status, 1) << stopped.output;
    EXPECT_TRUE(Has(stopped.output, "\"1 day\"") && !Has(stopped.output, "\"120 cd\"")) << stopped.output;
    const CliTestRun second = Run(OnDisplay(1, {"settings", "set", "lifespan", "1"}));
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_EQ(Bytes(path), whole);
    EXPECT_TRUE(Has(second.output, "display 1 reads as calibrated; display 2 reads as calibrated")) << second.output;
    // Through display 1 without DDC, no --display (the system settings
    // alone): a change of another key stops as every run does, and the
    // key's own write mends it, as it does on the desk of two displays.
    const Row* device = nullptr;
    for (const Row& row : rows)
        if (std::string(row.key) == "measurementDevice" && std::string(row.value) == "<integer>9</integer>") device = &row;
    ASSERT_NE(device, nullptr);
    for (const Row& row : {rows[0], *device}) mended(row.mend);
    DisplayOneWithoutDDC();
    for (const Row& row : {rows[0], *device}) {
        SCOPED_TRACE(std::string("without DDC: ") + row.key + " " + row.value);
        const std::string expected = mended(row.mend);
        lay(row);
        ASSERT_FALSE(HasFatalFailure());
        const auto before = DeskFiles();
        const std::string other = std::string(row.key) == "lifeSpan" ? "luminance-mode" : "lifespan";
        const CliTestRun stopped = Run({"--yes", "settings", "set", other, other == "lifespan" ? "3" : "max"});
        EXPECT_EQ(stopped.status, 1) << stopped.output;
        EXPECT_TRUE(Has(stopped.output, Quoted(path) + " holds a value that is no setting") &&
                    Has(stopped.output, row.said))
            << stopped.output;
        EXPECT_TRUE(DeskFiles() == before) << "the run changed files:\n" << stopped.output;
        const CliTestRun mend = Run({"--yes", "settings", "set", row.mend[0], row.mend[1]});
        EXPECT_EQ(mend.status, 0) << mend.output;
        EXPECT_TRUE(Has(mend.output, "Mended: ")) << mend.output;
        EXPECT_EQ(Bytes(path), expected);
    }
}

// The table in six parts of interleaved rows, each from the calibrated desk,
// so that the test shards share them out.
TEST_F(CalibratorCommandLineTwoDisplaysTable, AValueThatIsNoSettingStopsEveryCommandUntilMendedPart1) {
    ValuesThatAreNoSetting(0, 6);
}
TEST_F(CalibratorCommandLineTwoDisplaysTable, AValueThatIsNoSettingStopsEveryCommandUntilMendedPart2) {
    ValuesThatAreNoSetting(1, 6);
}
TEST_F(CalibratorCommandLineTwoDisplaysTable, AValueThatIsNoSettingStopsEveryCommandUntilMendedPart3) {
    ValuesThatAreNoSetting(2, 6);
}
TEST_F(CalibratorCommandLineTwoDisplaysTable, AValueThatIsNoSettingStopsEveryCommandUntilMendedPart4) {
    ValuesThatAreNoSetting(3, 6);
}
TEST_F(CalibratorCommandLineTwoDisplaysTable, AValueThatIsNoSettingStopsEveryCommandUntilMendedPart5) {
    ValuesThatAreNoSetting(4, 6);
}
TEST_F(CalibratorCommandLineTwoDisplaysTable, AValueThatIsNoSettingStopsEveryCommandUntilMendedPart6) {
    ValuesThatAreNoSetting(5, 6);
}

// A settings file saved "UTF-8 with BOM", or as UTF-16 with its byte-order
// mark (either byte order, its declaration saying so), is the same file,
// whichever it is;
// a number element's text reads as it says (<integer>010</integer> is 10,
// no octal 8); a key that no setting has (a misspelling) in any settings
// file (the system's, a display's own, its record, the portal's) is named
// with what is read in its place by every run that reads the file, and
// stops none; the files as the calibrator writes them give no such note.
void CalibratorCommandLineTwoDisplaysTable::FilesAsTheirOwnerWroteThem(size_t part, size_t parts) {
    size_t next = 0;
    const auto mine = [&next, part, parts] { return next++ % parts == part; };
    CalibratedDesk();
    ASSERT_FALSE(HasFatalFailure());
    const std::string folder = SettingsFolder();
    const std::string desk = root + "/as-written-desk";
    std::filesystem::copy(root + "/home", desk, std::filesystem::copy_options::recursive);
    const auto restore = [&] {
        std::filesystem::remove_all(root + "/home");
        std::filesystem::copy(desk, root + "/home", std::filesystem::copy_options::recursive);
    };
    const auto noneKeptAside = [&folder] {
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().filename().string().find(".damaged") != std::string::npos) return false;
        return true;
    };
    const std::string own = folder + "/" + SLXMonitorFileName(kTwoDisplaysProof) + ".plist";
    // The file's text as UTF-16 (its characters are ASCII but for the
    // display's name), its declaration saying so.
    const auto utf16 = [](std::string text, bool bigEndian) {
        const std::string from = "encoding=\"UTF-8\"";
        const size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), "encoding=\"UTF-16\"");
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (size_t i = 0; i < text.size();) {
            const unsigned char c = text[i];
            const size_t more = c < 0x80 ? 0 : c >= 0xE0 ? 2 : 1;  // no character beyond U+FFFF here
            uint32_t value = more ? c & (0x3F >> more) : c;
            for (size_t k = 1; k <= more; ++k) value = value << 6 | (text[i + k] & 0x3F);
            i += more + 1;
            out += bigEndian ? char(value >> 8) : char(value & 0xFF);
            out += bigEndian ? char(value & 0xFF) : char(value >> 8);
        }
        return out;
    };
    const struct {
        std::string file;
        const char* saved;  // how
    } saves[] = {{folder + "/SystemSetting.plist", "UTF-8 with BOM"},   {folder + "/MonitorInfo.plist", "UTF-8 with BOM"},
                 {own, "UTF-8 with BOM"},                               {folder + "/SystemSetting.plist", "UTF-16LE"},
                 {folder + "/MonitorInfo.plist", "UTF-16BE"},           {own, "UTF-16LE"}};
    for (const auto& [file, saved] : saves) {
        if (!mine()) continue;
        SCOPED_TRACE(file + " saved as " + saved);
        restore();
        const std::string bytes = Bytes(file);
        const std::string how = saved;
        ASSERT_NE(bytes.find("encoding=\"UTF-8\""), std::string::npos);
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << (how == "UTF-8 with BOM" ? "\xEF\xBB\xBF" + bytes : utf16(bytes, how == "UTF-16BE"));
        const CliTestRun check = Run(OnDisplay(1, {"check"}));
        EXPECT_EQ(check.status, 0) << check.output;
        const CliTestRun set = Run(OnDisplay(1, {"settings", "set", "lifespan", "5"}));
        EXPECT_EQ(set.status, 0) << set.output;
        for (const CliTestRun* run : {&check, &set})
            EXPECT_FALSE(Has(run->output, "Kept aside") || Has(run->output, "Started over") ||
                         Has(run->output, "holds a key that no"))
                << run->output;
        EXPECT_TRUE(noneKeptAside());
        for (int display : {1, 2}) {
            const CliTestRun shown = Run({"--display", std::to_string(display), "settings", "show"});
            EXPECT_EQ(shown.status, 0) << shown.output;
            EXPECT_TRUE(Has(shown.output, "calibrated = yes") && Has(shown.output, "lifespan = 5") &&
                        !Has(shown.output, "holds a key that no"))
                << shown.output;
        }
    }

    // An octal look.
    const std::string system = folder + "/SystemSetting.plist";
    if (mine()) {
        restore();
        std::string text = Bytes(system);
        const size_t from = text.find("<string>", text.find("<key>lifeSpan</key>"));
        ASSERT_NE(from, std::string::npos);
        text.replace(from, text.find("</string>", from) + 9 - from, "<integer>010</integer>");
        std::ofstream(system, std::ios::binary | std::ios::trunc) << text;
        const CliTestRun octal = Run({"--display", "1", "settings", "show"});
        EXPECT_EQ(octal.status, 0) << octal.output;
        EXPECT_TRUE(Has(octal.output, "lifespan = 10")) << octal.output;
    }

    // A key that no setting has, in each file the calibrator reads (a
    // misspelling beside the real key, or in its place): every run that
    // reads the file names it once, with the file (and the record) and what
    // is read in its place (a change of a setting too, which lists the
    // settings after it), and leaves the file as it is; a run of the other
    // display, which does not read the file, says nothing of it.
    const std::string records = folder + "/MonitorInfo.plist";
    const std::string portal = folder + "/PortalSetting.plist";
    const std::vector<std::string> show1 = {"--display", "1", "settings", "show"};
    const std::vector<std::string> set1 = OnDisplay(1, {"settings", "set", "lifespan", "5"});
    const std::vector<std::string> offset1 = OnDisplay(1, {"settings", "white-offset", "0", "0"});
    // What a property list holds, whatever its layout.
    const auto AsParsed = [](const std::string& bytes) {
        qvpPlist value;
        return qvpPlistParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), value)
                   ? qvpPlistToXML(value)
                   : std::string("(no property list)");
    };
    struct UnknownKeyRow {
        std::string file;
        std::string within;    // the edit is made after this text ("": from the start)
        std::string from, to;  // the text replaced ("" from: the whole file is to)
        std::vector<std::pair<std::vector<std::string>, int>> runs;  // each names the key; its status
        std::string note;
        std::vector<std::string> other;  // a run that does not read the file
    } rows[] = {
        {system, "", "<key>lightSource</key>", "<key>lightsource </key>",
         {{show1, 0}, {OnDisplay(2, {"check"}), 0}, {set1, 0}},
         "Note: the system settings file " + Quoted(system) +
             " holds a key that no setting has: \"lightsource \" is no setting and is not read: \"lightSource\" "
             "reads as 0, its default",
         {}},
        {own, "", "<key>DeltaTargetAstar</key>", "<key>deltaTargetAstar</key>",
         {{show1, 0}, {OnDisplay(1, {"check"}), 0}, {offset1, 0}, {set1, 0}},
         "Note: the display's settings file " + Quoted(own) +
             " holds a key that no setting has: \"deltaTargetAstar\" is no setting and is not read: "
             "\"DeltaTargetAstar\" is not held",
         {"--display", "2", "settings", "show"}},
        {records, std::string("<key>") + kTwoDisplaysProof + "</key>", "<key>Cali</key>",
         "<key>cali</key><string>0</string><key>Cali</key>",
         {{show1, 0}, {OnDisplay(1, {"check"}), 0}},
         std::string("Note: the record of ") + kTwoDisplaysProof + " in the monitor information file " +
             Quoted(records) +
             " holds a key that no setting has: \"cali\" is no setting and is not read: \"Cali\" reads as \"1\" "
             "as the file holds it",
         {"--display", "2", "settings", "show"}},
        {portal, "", "",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>timeOut</key>"
         "<integer>30</integer></dict></plist>\n",
         {{OnDisplay(1, {"check", "--system"}), 1}},
         "Note: the portal settings file \"" + portal + "\" holds a key that no setting has: \"timeOut\" is no "
         "setting and is not read: \"TimeOut\" reads as 10, its default",
         OnDisplay(1, {"check"})},
        // A text in place of its key's spelling: what is used instead is
        // named, the built-in address.
        {portal, "", "",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>LoginUrl</key>"
         "<string>https://portal.invalid/login</string></dict></plist>\n",
         {{OnDisplay(1, {"check", "--system"}), 1}},
         "Note: the portal settings file \"" + portal + "\" holds a key that no setting has: \"LoginUrl\" is no "
         "setting and is not read: \"LoginURL\" reads as \"https://portal.invalid/quessa/api/login\", its default",
         OnDisplay(1, {"check"})},
    };
    for (const UnknownKeyRow& row : rows) {
        if (!mine()) continue;
        SCOPED_TRACE(row.note);
        restore();
        std::string bytes = row.from.empty() ? row.to : Bytes(row.file);
        if (!row.from.empty()) {
            const size_t at = bytes.find(row.from, row.within.empty() ? 0 : bytes.find(row.within));
            ASSERT_NE(at, std::string::npos) << row.from;
            bytes.replace(at, row.from.size(), row.to);
        }
        std::ofstream(row.file, std::ios::binary | std::ios::trunc) << bytes;
        for (const auto& [args, status] : row.runs) {
            const CliTestRun run = Run(args);
            EXPECT_EQ(run.status, status) << run.output;
            const size_t first = run.output.find(row.note);
            EXPECT_TRUE(first != std::string::npos && run.output.find(row.note, first + 1) == std::string::npos)
                << run.output;
            // A show writes nothing; a check may write the file for its own
            // ends (the record), keeping what it holds. (A change of a
            // setting is the last run of a row.)
            if (std::find(args.begin(), args.end(), "show") != args.end()) {
                EXPECT_EQ(Bytes(row.file), bytes);
            } else if (std::find(args.begin(), args.end(), "check") != args.end()) {
                EXPECT_EQ(AsParsed(Bytes(row.file)), AsParsed(bytes));
            }
        }
        if (!row.other.empty()) {
            const CliTestRun other = Run(row.other);
            EXPECT_FALSE(Has(other.output, "holds a key that no")) << other.output;
        }
    }
    // A web page's copy of the records, each space a no-break space: each
    // record's key then only looks like its display's identity, and no
    // display finds its record. Every run of a display names the record
    // that looks like its identity, with the identity and what to change,
    // and reads it as having no record (not calibrated); a show leaves the
    // file as it is, and a check that writes the display's record keeps the
    // copy's as it was, named then as one of two to keep one of.
    if (mine()) {
        restore();
        std::string web = Bytes(records);
        for (size_t at = web.find(' '); at != std::string::npos; at = web.find(' ', at))
            web.replace(at, 1, "\xC2\xA0");
        std::ofstream(records, std::ios::binary | std::ios::trunc) << web;
        const std::string lookAlike = "Note: the monitor information file " + Quoted(records) +
                                      " holds a record under a key like display ";
        const auto note = [&](int display, const std::string& id, const std::string& mend) {
            std::string key = id;
            key.replace(key.find(' '), 1, "<U+00A0>");
            return lookAlike + std::to_string(display) + "'s identity: \"" + key +
                   "\" is no monitor's identifier and its record is not read: it differs from \"" + id +
                   "\" only in blanks no one tells from a space; \"" + id + "\" " + mend;
        };
        const auto noneOfItsOwn = [](const std::string& id) {
            return "has no record of its own (it reads as not calibrated): write the key and its \"MonI\" as \"" +
                   id + "\" to have the record read";
        };
        const auto once = [](const std::string& output, const std::string& line) {
            const size_t first = output.find(line);
            return first != std::string::npos && output.find(line, first + 1) == std::string::npos;
        };
        for (int display : {1, 2}) {
            const std::string id = display == 1 ? kTwoDisplaysProof : kTwoDisplaysOffice;
            const CliTestRun shown = Run({"--display", std::to_string(display), "settings", "show"});
            EXPECT_EQ(shown.status, 0) << shown.output;
            EXPECT_TRUE(Has(shown.output, "calibrated = no") && once(shown.output, note(display, id, noneOfItsOwn(id))))
                << shown.output;
            EXPECT_FALSE(Has(shown.output, lookAlike + std::to_string(3 - display))) << shown.output;
        }
        EXPECT_EQ(Bytes(records), web);
        qvpPlist before;
        ASSERT_TRUE(qvpPlistReadFile(records, before));
        const CliTestRun check = Run(OnDisplay(1, {"check"}));
        EXPECT_TRUE(once(check.output, note(1, kTwoDisplaysProof, noneOfItsOwn(kTwoDisplaysProof)))) << check.output;
        qvpPlist after;
        ASSERT_TRUE(qvpPlistReadFile(records, after));
        EXPECT_TRUE(after.Find(kTwoDisplaysProof)) << Bytes(records);
        for (const auto& [key, record] : before.GetDictionary()) EXPECT_TRUE(after.Find(key) && *after.Find(key) == record);
        const CliTestRun again = Run({"--display", "1", "settings", "show"});
        EXPECT_TRUE(once(again.output,
                         note(1, kTwoDisplaysProof,
                              "has a record of its own too: keep the record meant under \"" +
                                  std::string(kTwoDisplaysProof) + "\" and remove the other")))
            << again.output;
    }
    // The records edited by hand or reformatted: display 1's key with a
    // space or a tab after it, a space doubled, or the key and its "MonI"
    // each on a line of its own. Display 1's runs name the record with the
    // identity it looks like and the blanks it differs in, and read the
    // display as having no record; a show leaves the file as it is. After
    // the reformat, a check files the display's own record beside it, which
    // its next run names as one of two to keep one of.
    const struct {
        std::string key, moni;  // as the file holds them
        std::string named;      // the key as a note names it
    } reformatted[] = {
        {std::string(kTwoDisplaysProof) + " ", kTwoDisplaysProof, std::string(kTwoDisplaysProof) + " "},
        {std::string(kTwoDisplaysProof) + "\t", kTwoDisplaysProof, std::string(kTwoDisplaysProof) + "<U+0009>"},
        {"QVL_Qorvel  Proof_QP0001", kTwoDisplaysProof, "QVL_Qorvel  Proof_QP0001"},
        {std::string("\n\t\t") + kTwoDisplaysProof + "\n\t", std::string("\n\t\t\t") + kTwoDisplaysProof + "\n\t\t",
         std::string("<U+000A><U+0009><U+0009>") + kTwoDisplaysProof + "<U+000A><U+0009>"},
    };
    for (const auto& row : reformatted) {
        if (!mine()) continue;
        SCOPED_TRACE(row.named);
        restore();
        std::string text = Bytes(records);
        const std::string key = std::string("<key>") + kTwoDisplaysProof + "</key>";
        const size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos);
        const std::string moni = std::string("<string>") + kTwoDisplaysProof + "</string>";
        const size_t moniAt = text.find(moni, text.find("<key>MonI</key>", at));
        ASSERT_NE(moniAt, std::string::npos);
        text.replace(moniAt, moni.size(), "<string>" + row.moni + "</string>");
        text.replace(at, key.size(), "<key>" + row.key + "</key>");
        std::ofstream(records, std::ios::binary | std::ios::trunc) << text;
        const std::string id = kTwoDisplaysProof;
        const std::string like = "Note: the monitor information file " + Quoted(records) +
                                 " holds a record under a key like display 1's identity: \"" + row.named +
                                 "\" is no monitor's identifier and its record is not read: it differs from \"" + id +
                                 "\" only in spaces, tabs or line ends; \"" + id + "\" ";
        const std::string none = like + "has no record of its own (it reads as not calibrated): write the key" +
                                 (row.moni == id ? "" : " and its \"MonI\"") + " as \"" + id +
                                 "\" to have the record read";
        const auto once = [](const std::string& output, const std::string& line) {
            const size_t first = output.find(line);
            return first != std::string::npos && output.find(line, first + 1) == std::string::npos;
        };
        const CliTestRun shown = Run({"--display", "1", "settings", "show"});
        EXPECT_EQ(shown.status, 0) << shown.output;
        EXPECT_TRUE(Has(shown.output, "calibrated = no") && once(shown.output, none)) << shown.output;
        EXPECT_EQ(Bytes(records), text);
        const CliTestRun other = Run({"--display", "2", "settings", "show"});
        EXPECT_TRUE(Has(other.output, "calibrated = yes") && !Has(other.output, "a key like display")) << other.output;
        if (row.moni == id) continue;
        const CliTestRun check = Run(OnDisplay(1, {"check"}));
        EXPECT_TRUE(once(check.output, none)) << check.output;
        qvpPlist after;
        ASSERT_TRUE(qvpPlistReadFile(records, after));
        EXPECT_TRUE(after.Find(id) && after.Find(row.key)) << Bytes(records);
        const CliTestRun again = Run({"--display", "1", "settings", "show"});
        EXPECT_TRUE(once(again.output, like + "has a record of its own too: keep the record meant under \"" + id +
                                           "\" and remove the other"))
            << again.output;
    }
    // A save of the display's own file (a change of another setting, a
    // calibration) keeps a key it does not know, as the file holds it.
    if (mine()) {
        restore();
        std::string withLater = Bytes(own);
        const size_t dict = withLater.find("<dict>");
        ASSERT_NE(dict, std::string::npos);
        withLater.insert(dict + 6, "<key>LaterRelease</key><integer>0x2A</integer>");
        std::ofstream(own, std::ios::binary | std::ios::trunc) << withLater;
        for (const std::vector<std::string>& args :
             {OnDisplay(1, {"settings", "set", "lifespan", "5"}), OnDisplay(1, {"calibrate"})}) {
            const CliTestRun saved = Run(args);
            EXPECT_EQ(saved.status, 0) << saved.output;
            qvpPlist prefs;
            const qvpPlist* later = qvpPlistReadFile(own, prefs) ? prefs.Find("LaterRelease") : nullptr;
            EXPECT_TRUE(later && later->HasNumberText() && later->NumberText() == "0x2A") << Bytes(own);
        }
    }
    // And a date under a key no setting has that no list the calibrator
    // writes could hold (past 2069, before 1932): a change of a system
    // setting writes the system settings back with it, and a calibration of
    // display 1 the records with it in display 2's record, each as the file
    // held it, its text as written.
    const struct {
        std::string file, within;  // the key goes in the first <dict> after within
        std::vector<std::string> args;
        const char* date;
    } dated[] = {
        {system, "", OnDisplay(1, {"settings", "set", "lifespan", "5"}), "2100-01-01T00:00:00Z"},
        {system, "", OnDisplay(1, {"settings", "set", "lifespan", "5"}), "1900-01-01T00:00:00Z"},
        {records, std::string("<key>") + kTwoDisplaysOffice + "</key>", OnDisplay(1, {"calibrate"}),
         "2100-01-01T00:00:00Z"},
    };
    for (const auto& row : dated) {
        if (!mine()) continue;
        SCOPED_TRACE(row.file + " with a date of " + row.date);
        restore();
        std::string text = Bytes(row.file);
        const size_t dict = text.find("<dict>", row.within.empty() ? 0 : text.find(row.within));
        ASSERT_NE(dict, std::string::npos);
        const std::string element = std::string("<date>") + row.date + "</date>";
        text.insert(dict + 6, "<key>LaterRelease</key>" + element);
        std::ofstream(row.file, std::ios::binary | std::ios::trunc) << text;
        const CliTestRun saved = Run(row.args);
        EXPECT_EQ(saved.status, 0) << saved.output;
        EXPECT_NE(Bytes(row.file), text) << "the file was not written";
        EXPECT_NE(Bytes(row.file).find(element), std::string::npos) << Bytes(row.file);
        for (int display : {1, 2}) {
            const CliTestRun shown = Run({"--display", std::to_string(display), "settings", "show"});
            EXPECT_TRUE(Has(shown.output, "calibrated = yes")) << shown.output;
        }
    }
    // So does it keep a number the calibrator keeps for itself that the file
    // holds as no number (every reader takes it for 0): a change of another
    // setting writes it back as it was, not as 0.000000.
    for (const std::string element : {"<string>264,19</string>", "<string>abc</string>", "<real>1e400</real>"}) {
        if (!mine()) continue;
        SCOPED_TRACE(element);
        restore();
        std::string text = Bytes(own);
        const size_t from = text.find("<string>", text.find("<key>MeasuredY100</key>"));
        ASSERT_NE(from, std::string::npos);
        text.replace(from, text.find("</string>", from) + 9 - from, element);
        std::ofstream(own, std::ios::binary | std::ios::trunc) << text;
        const CliTestRun saved = Run(OnDisplay(1, {"settings", "set", "lifespan", "5"}));
        EXPECT_EQ(saved.status, 0) << saved.output;
        qvpPlist prefs;
        const qvpPlist* measured = qvpPlistReadFile(own, prefs) ? prefs.Find("MeasuredY100") : nullptr;
        const std::string held = measured && measured->IsString() ? "<string>" + measured->GetString() + "</string>"
                                 : measured && measured->HasNumberText() ? "<real>" + measured->NumberText() + "</real>"
                                                                         : std::string("(none)");
        EXPECT_EQ(held, element) << Bytes(own);
        EXPECT_EQ(Prefs(kTwoDisplaysProof, "IsCalibrated"), "1");
    }
}

// In five parts, each from the calibrated desk, so that the test shards
// share them out.
TEST_F(CalibratorCommandLineTwoDisplaysTable, FilesAreReadAsTheirOwnerWroteThemPart1) { FilesAsTheirOwnerWroteThem(0, 5); }
TEST_F(CalibratorCommandLineTwoDisplaysTable, FilesAreReadAsTheirOwnerWroteThemPart2) { FilesAsTheirOwnerWroteThem(1, 5); }
TEST_F(CalibratorCommandLineTwoDisplaysTable, FilesAreReadAsTheirOwnerWroteThemPart3) { FilesAsTheirOwnerWroteThem(2, 5); }
TEST_F(CalibratorCommandLineTwoDisplaysTable, FilesAreReadAsTheirOwnerWroteThemPart4) { FilesAsTheirOwnerWroteThem(3, 5); }
TEST_F(CalibratorCommandLineTwoDisplaysTable, FilesAreReadAsTheirOwnerWroteThemPart5) { FilesAsTheirOwnerWroteThem(4, 5); }

// Every property list the calibrator reads, edited by hand with a slip of
// form that leaves the list plain (a blank line or a comment before the
// declaration, "--" or a Latin-1 letter in a comment, a single-byte encoding
// declared, a UTF-16 byte-order mark under a UTF-8 declaration, text, a
// Ctrl-Z or NULs after the list): the run reads the list, both displays stay
// calibrated, a note names the file, the line and the slip once, and the
// file is byte for byte as it was. A damaged file (its list cannot be read
// without a guess) is named with its line and what is wrong there, by a show
// (with the commands that would keep it aside), by the keep-aside of the
// command that keeps it (output, report and system log).
void CalibratorCommandLineTwoDisplaysTable::SlipsOfForm(size_t part, size_t parts) {
    size_t next = 0;
    const auto mine = [&next, part, parts] { return next++ % parts == part; };
    CalibratedDesk();
    ASSERT_FALSE(HasFatalFailure());
    const std::string folder = SettingsFolder();
    const std::string system = folder + "/SystemSetting.plist", records = folder + "/MonitorInfo.plist";
    const std::string own = folder + "/" + SLXMonitorFileName(kTwoDisplaysProof) + ".plist";
    const std::string portal = folder + "/PortalSetting.plist", lightbox = folder + "/LightboxSetting.plist";
    // The portal's and the lightbox's files as a person writes them.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    std::ofstream(portal) << head << "\t<key>TimeOut</key>\n\t<integer>30</integer>\n</dict>\n</plist>\n";
    std::ofstream(lightbox) << head << "\t<key>defaultsn</key>\n\t<string>usbserial</string>\n</dict>\n</plist>\n";
    const std::string desk = root + "/slip-desk", setUp = Bytes(displaysFile);
    std::filesystem::copy(root + "/home", desk, std::filesystem::copy_options::recursive);
    const auto restore = [&] {
        std::filesystem::remove_all(root + "/home");
        std::filesystem::copy(desk, root + "/home", std::filesystem::copy_options::recursive);
        std::ofstream(displaysFile, std::ios::binary | std::ios::trunc) << setUp;
        std::filesystem::remove(root + "/syslog.txt");
    };
    // Where the first "<dict>" ends: a comment goes there.
    const auto afterDict = [](const std::string& text) { return text.find("<dict>") + 6; };
    // The line a place of a text is on.
    const auto lineOf = [](const std::string& text, size_t at) {
        return 1 + std::count(text.begin(), text.begin() + std::min(at, text.size()), '\n');
    };
    struct Edit {
        const char* what;
        // The file's bytes edited, and the lines of the slips in them.
        std::function<std::string(const std::string&, std::vector<long>&)> edit;
    };
    const Edit edits[] = {
        {"blank lines and a comment before the declaration, \"--\" and a Latin-1 letter in comments, text and a "
         "Ctrl-Z after the list",
         [&](const std::string& bytes, std::vector<long>& lines) {
             // The blanks before the comment are said with it.
             std::string text = "\n\n<!-- mine -->\n" + bytes;
             lines = {3};
             const size_t at = afterDict(text);
             text.insert(at, "<!-- target 120 -- was 160 --><!-- ge\xE4ndert -->");
             lines.push_back(lineOf(text, at));
             lines.push_back(lineOf(text, at));
             lines.push_back(lineOf(text, text.size()));
             text += "edited by hand\n\x1A";
             return text;
         }},
        {"a single-byte encoding declared, NULs after the list",
         [&](const std::string& bytes, std::vector<long>& lines) {
             std::string text = bytes;
             const std::string utf8 = "encoding=\"UTF-8\"";
             // The encoding's own name is XML's: no slip.
             text.replace(text.find(utf8), utf8.size(), "encoding=\"ISO-8859-1\"");
             lines = {lineOf(text, text.size())};
             text += std::string("\0\0\0", 3);
             return text;
         }},
        {"a comment holding \"->\" over a pair kept for later, as XML reads it",
         [&](const std::string& bytes, std::vector<long>& lines) {
             std::string text = bytes;
             text.insert(afterDict(text), "\n<!-- changed on 19.12.: 160 -> 120; the old pair, kept:\n"
                                          "<key>TargetY</key><string>160</string>\n-->");
             lines = {};
             return text;
         }},
        {"a signature and a note left open after the list",
         [&](const std::string& bytes, std::vector<long>& lines) {
             std::string text = bytes;
             // The note is a comment left open, said on its own line.
             lines = {lineOf(text, text.size()), lineOf(text, text.size()) + 2};
             return text + "-- \nJohn Smith <john.smith@example.com>\n<!-- edited 2026-12-19";
         }},
        {"a block commented out around a note, closed by a lone \"-->\"",
         [&](const std::string& bytes, std::vector<long>& lines) {
             std::string text = bytes;
             const size_t at = afterDict(text);
             text.insert(at, "\n<!-- old block\n<!-- older: 140 -->\n<key>Old</key><string>160</string>\n-->");
             lines = {lineOf(text, at + 1)};
             return text;
         }},
        {"a block commented out around a note, words after the note",
         [&](const std::string& bytes, std::vector<long>& lines) {
             // What stands before the block's balancing "-->" is its text.
             std::string text = bytes;
             const size_t at = afterDict(text);
             text.insert(at, "\n<!--\nThe winter target.\n<!-- ask before changing -->\n"
                             "TargetY was 160 then, lifeSpan 14.\n-->");
             lines = {lineOf(text, at + 1)};
             return text;
         }},
        {"UTF-16 with its byte-order mark under a UTF-8 declaration",
         [&](const std::string& bytes, std::vector<long>& lines) {
             std::string text = "\xFF\xFE";
             for (const char c : bytes) text += std::string{c, '\0'};
             lines = {1};
             return text;
         }},
    };
    const std::vector<std::string> check = OnDisplay(1, {"check"});
    const struct {
        std::string path;
        std::vector<std::string> args;
        int status;  // a system check meets no portal server here
    } files[] = {{system, check, 0},   {records, check, 0}, {own, check, 0},
                 {lightbox, OnDisplay(1, {"--sim-lightbox", "lightbox", "measure-target"}), 0},
                 {displaysFile, check, 0}, {portal, OnDisplay(1, {"check", "--system"}), 1}};
    for (const auto& file : files)
        for (const Edit& edit : edits) {
            if (!mine()) continue;
            SCOPED_TRACE(file.path + ": " + edit.what);
            restore();
            std::vector<long> lines;
            const std::string bytes = Bytes(file.path);
            ASSERT_NE(bytes.find("encoding=\"UTF-8\""), std::string::npos);
            const std::string edited = edit.edit(bytes, lines);
            std::ofstream(file.path, std::ios::binary | std::ios::trunc) << edited;
            const CliTestRun run = Run(file.args);
            EXPECT_EQ(run.status, file.status) << run.output;
            EXPECT_FALSE(Has(run.output, "Kept aside") || Has(run.output, "Started over") ||
                         Has(run.output, "damaged"))
                << run.output;
            EXPECT_EQ(Bytes(file.path), edited);
            EXPECT_EQ(Prefs(kTwoDisplaysProof, "IsCalibrated"), "1");
            EXPECT_EQ(Record(kTwoDisplaysProof, "Cali"), "1");
            EXPECT_EQ(Record(kTwoDisplaysOffice, "Cali"), "1");
            // Each slip is said once, naming the file and its line.
            const std::string note = "Note: the file " + CliPath(file.path) + " has a slip of form on line ";
            std::set<std::string> notes;
            std::multiset<long> said;
            for (size_t at = run.output.find(note); at != std::string::npos; at = run.output.find(note, at + 1)) {
                const std::string text = run.output.substr(at, run.output.find('\n', at) - at);
                EXPECT_TRUE(notes.insert(text).second) << "said twice: " << text;
                EXPECT_TRUE(Has(text, "): it is read as the list it holds, and left as it is")) << text;
                said.insert(std::atol(text.c_str() + note.size()));
            }
            EXPECT_EQ(said, std::multiset<long>(lines.begin(), lines.end())) << run.output;
        }

    // A run that writes a file with a slip back writes it in the writer's
    // form, and its note says so and what goes; a run that does not write it
    // leaves it as it is, and says that, and so does one whose write of it
    // failed or that put the file back as it was. A file reached through a
    // link is written through it. Two files with slips in one run are each
    // named in a note of their own, once.
    const std::string leftAsItIs = "): it is read as the list it holds, and left as it is";
    const std::string writtenBack =
        "): it is read as the list it holds, and written back in the writer's form: its comments and the slip "
        "are gone";
    enum Fate { Left, Written, EitherAsDone };
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::vector<std::pair<std::string, Fate>> slipped;  // the files given a slip, and what the run does to each
        std::vector<std::string> answers = {};  // the operator's (--operator), when given
        std::vector<std::string> environment = {};  // the run's, besides the desk's
        bool linked = false;  // each file given a slip is a link to a file of another folder
    } writing[] = {
        {"settings set", {"--yes", "settings", "set", "lifespan", "5"}, 0, {{system, Written}}},
        // Its write of the file fails as on a full disk: the file is as it
        // was.
        {"settings set, its write failing",
         {"--yes", "settings", "set", "lifespan", "5"},
         1,
         {{system, Left}},
         {},
         {"LD_PRELOAD=" + std::string(QV_CLI_WRITE_CUT), "QV_CUT_FOLDER=" + folder + "/",
          "QV_CUT_SUFFIX=/SystemSetting.plist", "QV_CUT_AT=1", "QV_CUT_MODE=enospc"}},
        {"settings set, the file a link", {"--yes", "settings", "set", "lifespan", "5"}, 0, {{system, Written}}, {}, {},
         true},
        {"white-offset", OnDisplay(1, {"settings", "white-offset", "1", "1"}), 0, {{own, Written}, {records, Written}}},
        // A calibration renews its record; its display's own file is
        // written where a value of it changes.
        {"calibrate", OnDisplay(1, {"calibrate"}), 0, {{records, Written}, {own, EitherAsDone}, {system, Left}}},
        {"check, two files", check, 0, {{records, Left}, {own, Left}}},
        // It writes both files before its question, and its refusal puts
        // them back by their bytes.
        {"white-offset, refused at its question",
         {"--display", "1", "--sim-instrument", "i1pro", "settings", "white-offset", "2", "2"}, 64,
         {{records, Left}, {own, Left}}, {"Okay"}},
        {"system check, two files", OnDisplay(1, {"check", "--system"}), 1, {{system, Left}, {portal, Left}}},
    };
    for (const auto& row : writing) {
        if (!mine()) continue;
        SCOPED_TRACE(row.name);
        restore();
        std::map<std::string, std::pair<std::string, long>> edited;  // by file: its bytes and the slip's line
        for (const auto& [path, fate] : row.slipped) {
            if (row.linked) {
                const std::string target = root + "/dotfiles/" + std::filesystem::path(path).filename().string();
                std::filesystem::create_directories(root + "/dotfiles");
                std::filesystem::rename(path, target);
                std::filesystem::create_symlink(target, path);
            }
            std::string text = Bytes(path);
            // A line of its own, so each file's slip is on another line.
            const size_t at = afterDict(text);
            text.insert(at, std::string(edited.size() + 1, '\n') + "<!-- mine -- was " + std::to_string(edited.size()) + " -->");
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
            edited[path] = {text, lineOf(text, text.find("<!-- mine"))};
        }
        extraEnvironment = row.environment;
        const CliTestRun run = Run(row.args, row.answers);
        extraEnvironment.clear();
        EXPECT_EQ(run.status, row.status) << run.output;
        for (const auto& [path, fate] : row.slipped) {
            SCOPED_TRACE(path);
            const std::string note = "Note: the file " + CliPath(path) + " has a slip of form on line " +
                                     std::to_string(edited[path].second) + " (";
            const size_t at = run.output.find(note);
            ASSERT_NE(at, std::string::npos) << run.output;
            EXPECT_EQ(run.output.find(note, at + 1), std::string::npos) << "said twice:\n" << run.output;
            // No note names the file with another file's slip.
            size_t notes = 0;
            for (size_t n = run.output.find("Note: the file " + CliPath(path) + " has a slip"); n != std::string::npos;
                 n = run.output.find("Note: the file " + CliPath(path) + " has a slip", n + 1))
                ++notes;
            EXPECT_EQ(notes, 1u) << run.output;
            const std::string line = run.output.substr(at, run.output.find('\n', at) - at);
            const std::string now = Bytes(path);
            const bool written = now != edited[path].first;
            if (fate != EitherAsDone) {
                EXPECT_EQ(written, fate == Written);
            }
            EXPECT_TRUE(Has(line, written ? writtenBack : leftAsItIs)) << line;
            if (written) {
                EXPECT_FALSE(Has(now, "<!--")) << now;
            }
            EXPECT_EQ(std::filesystem::is_symlink(path), row.linked);
        }
    }

    // Damaged: an element not closed in the system settings, the display's
    // own file and the lightbox's cut short. A show names the line and the
    // fault, and the commands that keep it aside (a show reads no lightbox
    // file); the command that keeps it aside says both, in the one wording
    // ("Kept aside"), as it does so and again in its report where that has
    // one (a check's; a lightbox command reports its reading alone), and in
    // the system log.
    const auto unclosed = [](const std::string& bytes) {
        std::string text = bytes;
        const size_t value = text.find("</string>", text.find("<key>TargetY</key>"));
        return text.erase(value, 9);
    };
    const auto cutAt = [](const char* key) {
        return [key](const std::string& bytes) { return bytes.substr(0, bytes.find(key)); };
    };
    const auto endsEarly = [&](const std::string& text) {
        return "the text ends at line " + std::to_string(lineOf(text, text.size())) + " before its list is closed";
    };
    const struct {
        std::string path;
        std::function<std::string(const std::string&)> damage;
        std::function<std::string(const std::string&)> fault;  // what is wrong and where, of the damaged bytes
        bool shown;                                              // named by a show
        std::vector<std::string> keeps;                          // the command that keeps it aside
        size_t said;                                             // the times it says it kept it aside
    } damaged[] = {
        {system, unclosed,
         [&](const std::string& text) {
             return "line " + std::to_string(lineOf(text, text.find("<key>", text.find("<key>TargetY</key>") + 1))) +
                    ", \"TargetY\": an element within <string>";
         },
         true, check, 2},
        {own, cutAt("<key>IsCalibrated</key>"), endsEarly, true, check, 2},
        {lightbox, cutAt("<key>defaultsn</key>"), endsEarly, false,
         OnDisplay(1, {"--sim-lightbox", "lightbox", "measure-target"}), 1},
    };
    for (const auto& row : damaged) {
        if (!mine()) continue;
        SCOPED_TRACE(row.path);
        restore();
        const std::string text = row.damage(Bytes(row.path));
        ASSERT_NE(text, Bytes(row.path));
        std::ofstream(row.path, std::ios::binary | std::ios::trunc) << text;
        const std::string fault = row.fault(text);
        if (row.shown) {
            const CliTestRun show = Run({"--display", "1", "settings", "show"});
            EXPECT_EQ(show.status, 1) << show.output;
            EXPECT_TRUE(Has(show.output, CliPath(row.path) + " is damaged (" + fault +
                                             "); it is left as it is: every other command (calibrate, check, lightbox, "
                                             "settings set, white-offset or clear-history) keeps it as " +
                                             CliPath(row.path + ".damaged")))
                << show.output;
            EXPECT_EQ(Bytes(row.path), text);
        }
        const CliTestRun kept = Run(row.keeps);
        const std::string aside = "Kept aside: the damaged settings file " + CliPath(row.path) + " (" + fault +
                                  ") as " + CliPath(row.path + ".damaged") + "; it starts afresh";
        size_t said = 0;
        for (size_t at = kept.output.find(aside); at != std::string::npos; at = kept.output.find(aside, at + 1)) ++said;
        EXPECT_EQ(said, row.said) << kept.output;
        // The store's own line is the system log's, not said beside it.
        EXPECT_FALSE(Has(kept.output, "was damaged")) << kept.output;
        EXPECT_TRUE(Has(Bytes(root + "/syslog.txt"),
                        "The settings file " + row.path + " was damaged (" + fault + ") and starts afresh"))
            << Bytes(root + "/syslog.txt");
        EXPECT_EQ(Bytes(row.path + ".damaged"), text);
    }
    // The system settings and the lightbox's file damaged together: the set-up
    // keeps the first aside and the lightbox's controller the second, and the
    // lightbox command says each once.
    if (mine()) {
        SCOPED_TRACE("the system settings and the lightbox's file damaged");
        restore();
        std::vector<std::string> asides;
        for (const auto* row : {&damaged[0], &damaged[2]}) {
            const std::string text = row->damage(Bytes(row->path));
            ASSERT_NE(text, Bytes(row->path));
            std::ofstream(row->path, std::ios::binary | std::ios::trunc) << text;
            asides.push_back("Kept aside: the damaged settings file " + CliPath(row->path) + " (" + row->fault(text) +
                             ") as " + CliPath(row->path + ".damaged") + "; it starts afresh");
        }
        const CliTestRun kept = Run(damaged[2].keeps);
        EXPECT_EQ(kept.status, 0) << kept.output;
        for (const std::string& aside : asides) {
            size_t said = 0;
            for (size_t at = kept.output.find(aside); at != std::string::npos; at = kept.output.find(aside, at + 1))
                ++said;
            EXPECT_EQ(said, 1u) << aside << "\n" << kept.output;
        }
    }
}

// In three parts, each from the calibrated desk, so that the test shards
// share them out.
TEST_F(CalibratorCommandLineTwoDisplaysTable, ASlipOfFormIsReadAndSaidOnceADamagedFileSaysWherePart1) {
    SlipsOfForm(0, 3);
}
TEST_F(CalibratorCommandLineTwoDisplaysTable, ASlipOfFormIsReadAndSaidOnceADamagedFileSaysWherePart2) {
    SlipsOfForm(1, 3);
}
TEST_F(CalibratorCommandLineTwoDisplaysTable, ASlipOfFormIsReadAndSaidOnceADamagedFileSaysWherePart3) {
    SlipsOfForm(2, 3);
}

// A file that XML reads, with a comment in it (a value kept for later): a
// run that only reads it says nothing of it; one that writes it back in the
// writer's form says its comments are gone, once, naming the line of the
// first; a write that fails leaves it and says nothing.
TEST_F(CalibratorCommandLineTwoDisplaysTable, AWriteThatDropsAFilesCommentsSaysSo) {
    CalibratedDesk();
    ASSERT_FALSE(HasFatalFailure());
    const std::string system = SettingsFolder() + "/SystemSetting.plist";
    std::string text = Bytes(system);
    const size_t at = text.find("<dict>") + 6;
    text.insert(at, "\n\t<!-- kept for later: <key>TargetY</key><string>160.000000</string> -->");
    std::ofstream(system, std::ios::binary | std::ios::trunc) << text;
    const long line = 1 + std::count(text.begin(), text.begin() + long(at) + 1, '\n');
    const std::string note = "Note: the file " + CliPath(system) + " held a comment on line " + std::to_string(line) +
                             ": it is written back in the writer's form, and its comments are gone\n";
    const CliTestRun show = Run({"--display", "1", "settings", "show"});
    EXPECT_EQ(show.status, 0) << show.output;
    EXPECT_FALSE(Has(show.output, "held a comment")) << show.output;
    // Its write fails as on a full disk.
    extraEnvironment = {"LD_PRELOAD=" + std::string(QV_CLI_WRITE_CUT), "QV_CUT_FOLDER=" + SettingsFolder() + "/",
                        "QV_CUT_SUFFIX=/SystemSetting.plist", "QV_CUT_AT=1", "QV_CUT_MODE=enospc"};
    const CliTestRun failed = Run({"--yes", "settings", "set", "lifespan", "5"});
    extraEnvironment.clear();
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_FALSE(Has(failed.output, "held a comment")) << failed.output;
    EXPECT_EQ(Bytes(system), text);
    const CliTestRun set = Run({"--yes", "settings", "set", "lifespan", "5"});
    EXPECT_EQ(set.status, 0) << set.output;
    EXPECT_TRUE(Has(set.output, note)) << set.output;
    EXPECT_EQ(set.output.find("held a comment"), set.output.rfind("held a comment")) << set.output;
    EXPECT_EQ(Bytes(system).find("<!--"), std::string::npos);
}

// A change of the luminance mode through display 1 that runs out of memory
// on its way (and memory stays short: the put-back's saves have no room
// either) is refused: every settings file is as it was, display 2's marks
// among them (its file was started over before the refused save), and the
// words name each file the change wrote and put back.
TEST_F(CalibratorCommandLineTwoDisplaysTable, AChangeRefusedForMemoryPutsBackEveryFileItWroteAndNamesThem) {
    CalibratedDesk();
    ASSERT_FALSE(HasFatalFailure());
    const std::string office = "QVL_Qorvel Office_QO0001", proof = "QVL_Qorvel Proof_QP0001";
    const std::string officeFile = SettingsFolder() + "/" + SLXMonitorFileName(office) + ".plist";
    const std::string kept = ProcessFolder() + "/refused-for-memory-desk";
    std::error_code ignored;
    std::filesystem::remove_all(kept, ignored);
    std::filesystem::copy(root + "/home", kept, std::filesystem::copy_options::recursive);
    const std::vector<std::string> args = {"--display", "1", "--yes", "settings", "set", "luminance-mode", "max"};
    // The settings files (a lock file made beside one stays, as it may).
    const auto settings = [this] {
        auto files = FolderContents(SettingsFolder());
        std::erase_if(files, [](const auto& file) { return file.first.ends_with(".lock"); });
        return files;
    };
    const struct {
        const char* name;
        std::string file;  // memory runs out at the save of its first write
    } rows[] = {
        {"the system settings' save", "SystemSetting.plist"},
        {"display 1's own start-over, after display 2's", SLXMonitorFileName(proof) + ".plist"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(root + "/home");
        std::filesystem::copy(kept, root + "/home", std::filesystem::copy_options::recursive);
        // The room the save of the file's first write asks, from a run that
        // refuses none; the desk then as it was.
        const std::string log = root + "/rooms.txt";
        std::filesystem::remove(log, ignored);
        extraEnvironment = {"LD_PRELOAD=" + std::string(QV_CLI_WRITE_CUT), "QV_CUT_FOLDER=" + SettingsFolder() + "/",
                            "QV_CUT_MODE=nomemory", "QV_CUT_AT=0", "QV_CUT_LOG=" + log};
        ASSERT_EQ(Run(args).status, 0);
        const CliRoomOfWrite room = CliRoomOfWriteIn(log, SettingsFolder() + "/" + row.file);
        const int at = room.at;
        const std::string& length = room.length;
        ASSERT_GT(at, 0) << "the change wrote no " << row.file;
        std::filesystem::remove_all(root + "/home");
        std::filesystem::copy(kept, root + "/home", std::filesystem::copy_options::recursive);
        ASSERT_EQ(Prefs(office, "IsCalibrated"), "1");
        const auto before = settings();
        extraEnvironment = {"LD_PRELOAD=" + std::string(QV_CLI_WRITE_CUT), "QV_CUT_MODE=nomemory",
                            "QV_CUT_AT=" + std::to_string(at), "QV_CUT_ROOM_LENGTH=" + length};
        const CliTestRun run = Run(args);
        extraEnvironment.clear();
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Has(run.output, "cannot write " + SettingsFolder() + "/" + row.file +
                                        " (not enough memory to write the list"))
            << run.output;
        EXPECT_TRUE(settings() == before) << run.output;
        EXPECT_EQ(Prefs(office, "IsCalibrated"), "1") << run.output;
        EXPECT_EQ(System("LuminosityMode"), "2") << run.output;
        // The put-back's words name display 2's file among those it wrote.
        const size_t from = run.output.find("Put back: the files the change wrote are as they were before it (");
        ASSERT_NE(from, std::string::npos) << run.output;
        const std::string said = run.output.substr(from, run.output.find('\n', from) - from);
        EXPECT_TRUE(Has(said, CliPath(officeFile))) << said;
        EXPECT_FALSE(Has(run.output, "nothing was changed")) << run.output;
    }
}

// A number of a display's own settings file or of its record is the number it
// holds, whatever element holds it (a plist editor writes <real> and
// <integer>): a white offset of <real>1.5</real> is shown, kept by a change of
// another setting and calibrated at; a measured luminance is shown, and so is
// the date of the last calibration as an <integer>.
TEST_F(CalibratorCommandLineTwoDisplaysTable, ANumberElementIsTheNumberItHolds) {
    CalibratedDesk();
    ASSERT_FALSE(HasFatalFailure());
    const std::string own = SettingsFolder() + "/" + SLXMonitorFileName(kTwoDisplaysProof) + ".plist";
    const std::string records = SettingsFolder() + "/MonitorInfo.plist";
    const std::string last = Record(kTwoDisplaysProof, "LstC");
    ASSERT_EQ(last.size(), 14u) << last;
    // The text value of key (in entry of the file, when given) replaced by
    // element.
    const auto replace = [](const std::string& path, const std::string& entry, const char* key,
                            const std::string& element) {
        std::string text = Bytes(path);
        const size_t in = entry.empty() ? 0 : text.find("<key>" + entry + "</key>");
        const size_t at = in == std::string::npos ? in : text.find(std::string("<key>") + key + "</key>", in);
        const size_t from = at == std::string::npos ? at : text.find("<string>", at);
        ASSERT_NE(from, std::string::npos) << key;
        text.replace(from, text.find("</string>", from) + 9 - from, element);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    replace(records, kTwoDisplaysProof, "LstC", "<integer>" + last + "</integer>");
    // A check holds the record as it is: the records file, its numbers
    // plist numbers as a plist editor or Python's plistlib writes them, is
    // left as it is, not rewritten with the same values as texts.
    replace(records, kTwoDisplaysProof, "Cali", "<integer>1</integer>");
    const std::string recordsHeld = Bytes(records);
    const CliTestRun checked = Run(OnDisplay(1, {"check"}));
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_EQ(Bytes(records), recordsHeld);
    replace(own, "", "DeltaTargetAstar", "<real>1.5</real>");
    replace(own, "", "MeasuredY100", "<real>264.2</real>");
    const CliTestRun show = Run({"--display", "1", "settings", "show"});
    EXPECT_EQ(show.status, 0) << show.output;
    const std::string date = last.substr(0, 4) + "-" + last.substr(4, 2) + "-" + last.substr(6, 2) + " " +
                             last.substr(8, 2) + ":" + last.substr(10, 2) + ":" + last.substr(12, 2);
    for (const std::string& line : {std::string("  white-offset = 1.50 0.00\n"),
                                    std::string("  measured maximum luminance = 264.2 cd/m2\n"),
                                    "  last calibration = " + date + "\n", std::string("  calibrated = yes\n")})
        EXPECT_TRUE(Has(show.output, line)) << line << show.output;
    // The offset as the file holds it: its number, whatever element.
    const auto offset = [&own] {
        qvpPlist prefs;
        const qvpPlist* value = qvpPlistReadFile(own, prefs) ? prefs.Find("DeltaTargetAstar") : nullptr;
        return value ? SLXDisplaySettingNumber("DeltaTargetAstar", *value).value_or(-99) : -99.0;
    };
    const CliTestRun set = Run(OnDisplay(1, {"settings", "set", "lifespan", "5"}));
    EXPECT_EQ(set.status, 0) << set.output;
    EXPECT_EQ(offset(), 1.5) << Bytes(own);
    const CliTestRun calibrated = Run(OnDisplay(1, {"calibrate"}));
    EXPECT_EQ(calibrated.status, 0) << calibrated.output;
    EXPECT_TRUE(Has(calibrated.output, "white offset a* 1.50 b* 0.00, ")) << calibrated.output;
    // Written back by the calibration as the calibrator's own offset.
    EXPECT_EQ(Prefs(kTwoDisplaysProof, "DeltaTargetAstar"), "1.500000");
}

// A calibration holds only under the system settings it was made under,
// kept with the display's mark. Whichever way they moved (the file deleted,
// an older copy put back, a key edited, the target set through another
// display), a display calibrated under others reads as not calibrated,
// saying what moved; a run through a display without DDC that meets the
// file deleted starts every display over and says so, as every run that
// writes does, and one refused puts the file back missing; its
// check fails as that of a display never calibrated does (2, against its
// factory profile), and its calibration runs the grey pass, not the quick
// path, and then holds under the settings now. The settings files 7515e7c
// wrote (no note of the settings) keep their calibration, noted under the
// settings stored by the first run of this release that writes: after it,
// the same moves leave them not calibrated. A target set through either
// display treats both alike: set back, both hold again; and the runs that
// find a display not calibrated only because the target moved (a check, a
// refused white offset, a lightbox run, a life span) leave its marks.
//
// Each case of the table runs its rows first to last - 1 (at most to the
// end), every row from the calibrated desk: the whole table in one case
// would hold its test shard for minutes under the sanitizers.
void CalibratorCommandLineTwoDisplaysTable::SettingsThatMoved(size_t first, size_t last) {
    using Table = CalibratorCommandLineTwoDisplaysTable;
    const std::string olderReason = "calibrated under fixed 120.0 cd/m2; the settings now say max";
    const std::string target = "calibrated under fixed 120.0 cd/m2; the settings now say fixed 160.0 cd/m2";
    const auto system = [](Table& t) { return t.SettingsFolder() + "/SystemSetting.plist"; };
    const auto edited = [system](const char* from, const char* to) {
        return [system, from = std::string(from), to = std::string(to)](Table& t) {
            std::string text = Bytes(system(t));
            const size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            std::ofstream(system(t), std::ios::binary) << text.replace(at, from.size(), to);
        };
    };
    const auto older = [system](Table& t) {
        std::ofstream(system(t)) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                    "<key>LuminosityMode</key><string>1</string><key>TargetY</key><string>160"
                                    "</string><key>lifeSpan</key><string>1</string><key>measurementDevice</key>"
                                    "<string>0</string></dict></plist>\n";
    };
    // A system setting set through a display.
    const auto set = [](Table& t, int display, const char* key, const char* value) {
        const CliTestRun run = t.Run({"--display", std::to_string(display), "--yes", "settings", "set", key, value});
        EXPECT_EQ(run.status, 0) << run.output;
        return run;
    };
    // A move that started every display over: each reads plain "no".
    const std::string startedOver = "(started over)";
    // Display 1 has no DDC identity (a run without --display works on it);
    // 2 and 3 are the desk's displays.
    const auto withoutDDC = [](Table& t) { t.DisplayOneWithoutDDC(); };
    // A settings set through display 1 (no identity) once SystemSetting.plist
    // is deleted while the displays are calibrated: the run says the
    // start-over the loss brings, naming the file, as every run does.
    const auto lostThenSet = [system](Table& t, const char* key, const char* value) {
        const CliTestRun run = t.Run({"--yes", "settings", "set", key, value});
        EXPECT_TRUE(Has(run.output, "Started over: every display starts over under the default system settings (the "
                                    "system settings file " + Quoted(system(t)) + " was missing; the displays were "
                                    "calibrated under the settings it held)\n"))
            << run.output;
        return run;
    };
    // The stores as 7515e7c wrote them, over the desk calibrated alike.
    const auto laid = [](Table& t) {
        for (const char* name : {"SystemSetting.plist", "MonitorInfo.plist", "QVL_Qorvel Proof_QP0001.plist",
                                 "QVL_Qorvel Office_QO0001.plist"})
            std::filesystem::copy_file(std::string(QV_CALIBRATOR_TEST_DIR "/cli/stores-7515e7c/") + name,
                                       t.SettingsFolder() + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
    };
    // The first run of this release that writes: it notes both displays'
    // calibrations under the settings stored, says so and keeps them, a
    // run cancelled at its question too (its report names them).
    const auto firstRun = [](Table& t, const std::vector<std::string>& args,
                             const std::vector<std::string>& answers = {}) {
        const CliTestRun run = t.Run(args, answers);
        if (!answers.empty()) {
            EXPECT_EQ(run.status, 3) << run.output;
            EXPECT_TRUE(Has(run.output, "nothing was stored but the notes of the calibrations it found, which stay"))
                << run.output;
        }
        for (const char* identity : {kTwoDisplaysProof, kTwoDisplaysOffice}) {
            EXPECT_TRUE(Has(run.output, "Noted: " + Quoted(t.SettingsFolder() + "/" + SLXMonitorFileName(identity) +
                                                           ".plist")))
                << run.output;
            EXPECT_EQ(t.Prefs(identity, "CalibratedTargetY"), "120.000000") << identity;
        }
    };
    // Values written as numbers, as a plist editor or a script writes them,
    // in place of the texts the calibrator wrote.
    const auto numbers = [system](std::vector<std::pair<std::string, std::string>> values) {
        return [system, values](Table& t) {
            std::string text = Bytes(system(t));
            for (const auto& [key, value] : values) {
                const size_t at = text.find("<key>" + key + "</key>");
                const size_t from = text.find("<string>", at);
                ASSERT_TRUE(at != std::string::npos && from != std::string::npos) << key;
                text.replace(from, text.find("</string>", from) + 9 - from, value);
            }
            std::ofstream(system(t), std::ios::binary) << text;
        };
    };
    const struct {
        const char* what;
        std::function<void(Table&)> move;
        std::vector<int> displays;  // calibrated before; the last is checked and calibrated
        std::string reason;         // what show says moved; empty: the calibration holds
        std::string shows = "";     // what show says of the system settings, when given
    } rows[] = {
        {"SystemSetting.plist deleted", [system](Table& t) { std::filesystem::remove(system(t)); }, {1, 2},
         olderReason},
        {"an older copy put back (max, 160)", older, {1, 2}, olderReason},
        // SettingsThatMoved(2, 5) from here.
        {"LuminosityMode 2 -> 1",
         edited("<key>LuminosityMode</key>\n\t<string>2", "<key>LuminosityMode</key>\n\t<string>1"), {1, 2},
         olderReason},
        {"TargetY 120 -> 160", edited("120.000000", "160.000000"), {1, 2}, target},
        {"measurementDevice 0 -> 2",
         edited("<key>measurementDevice</key>\n\t<string>0", "<key>measurementDevice</key>\n\t<string>2"), {1, 2},
         "calibrated under fixed 120.0 cd/m2 with the i1pro; the settings now say fixed 120.0 cd/m2 with the "
         "i1display3"},
        // SettingsThatMoved(5, 6) from here.
        {"target-luminance set through display 1",
         [set](Table& t) {
             const CliTestRun run = set(t, 1, "target-luminance", "160");
             EXPECT_TRUE(Has(run.output, "The target luminance is now 160.0 cd/m2: every display calibrated at "
                                         "another target reads as not calibrated"))
                 << run.output;
         },
         {1, 2}, target},
        // SettingsThatMoved(6, 7) from here.
        {"target-luminance 160 and back to 120 through display 1",
         [set](Table& t) {
             // The closing show of each set names the profile in use as the
             // next show does: the factory one while the display reads as
             // not calibrated, its calibrated one once it reads so again.
             const auto profileAsShownNext = [&t](const CliTestRun& run) {
                 const CliTestRun next = t.Run({"--display", "1", "settings", "show"});
                 EXPECT_EQ(ReportLine(run.output, "  profile = "), ReportLine(next.output, "  profile = "))
                     << run.output << next.output;
             };
             profileAsShownNext(set(t, 1, "target-luminance", "160"));
             // What is so is said of each display.
             const CliTestRun back = set(t, 1, "target-luminance", "120");
             EXPECT_TRUE(Has(back.output, "The target luminance is now 120.0 cd/m2: display 1 and display 2 were "
                                          "calibrated at this target and read as calibrated\n"))
                 << back.output;
             EXPECT_FALSE(Has(back.output, "Alert: You have changed a setting")) << back.output;
             profileAsShownNext(back);
         },
         {1, 2}, ""},
        // SettingsThatMoved(7, 8) from here.
        {"target-luminance 160 through display 1, back to 120 through display 2",
         [set](Table& t) {
             set(t, 1, "target-luminance", "160");
             set(t, 2, "target-luminance", "120");
         },
         {1, 2}, ""},
        // SettingsThatMoved(8, 9) from here.
        // While the target has moved, display 2's runs leave its marks: the
        // target set back, it holds again.
        {"target-luminance 160, display 2's runs, back to 120",
         [set](Table& t) {
             set(t, 1, "target-luminance", "160");
             const std::vector<std::pair<std::vector<std::string>, int>> runs = {
                 {{"--display", "2", "--yes", "--sim-instrument", "i1pro", "check"}, 2},
                 {{"--display", "2", "--yes", "settings", "white-offset", "1", "1"}, 1},
                 {{"--display", "2", "--yes", "--sim-instrument", "i1pro", "--sim-lightbox", "lightbox",
                   "measure-target"},
                  0},
                 {{"--display", "2", "--yes", "settings", "set", "lifespan", "3"}, 0}};
             for (const auto& [args, status] : runs) {
                 const CliTestRun run = t.Run(args);
                 EXPECT_EQ(run.status, status) << run.output;
                 EXPECT_EQ(t.Prefs(kTwoDisplaysOffice, "IsCalibrated"), "1") << run.output;
                 EXPECT_EQ(t.Record(kTwoDisplaysOffice, "Cali"), "1") << run.output;
             }
             set(t, 1, "target-luminance", "120");
         },
         {1, 2}, ""},
        // SettingsThatMoved(9, 11) from here.
        // Display 1 has no DDC identity; the run without --display works
        // on it: it meets the deleted file as every run that writes does,
        // starting every display over before it makes the file afresh with
        // the defaults, and says so.
        {"a display without DDC first: deleted, then lifespan 2",
         [system, withoutDDC, lostThenSet](Table& t) {
             withoutDDC(t);
             std::filesystem::remove(system(t));
             const CliTestRun run = lostThenSet(t, "lifespan", "2");
             EXPECT_EQ(run.status, 0) << run.output;
             EXPECT_TRUE(Has(run.output, "no settings or record of its own")) << run.output;
         },
         {2, 3}, startedOver},
        // Refused (a target with the maximum luminance the defaults hold):
        // the file is missing again and every display's marks as they were.
        {"a display without DDC first: deleted, then a target refused",
         [system, withoutDDC, lostThenSet](Table& t) {
             withoutDDC(t);
             std::filesystem::remove(system(t));
             const CliTestRun run = lostThenSet(t, "target-luminance", "120");
             EXPECT_EQ(run.status, 1) << run.output;
             EXPECT_TRUE(Has(run.output, "Put back: the missing settings file " + Quoted(system(t)))) << run.output;
             EXPECT_FALSE(std::filesystem::exists(system(t)));
         },
         {2, 3}, olderReason},
        // SettingsThatMoved(11, 13) from here.
        {"the stores as 7515e7c wrote them", laid, {1, 2}, ""},
        // The same moves of the stores 7515e7c wrote: the first run that
        // writes (the change itself, or one before the move) notes them.
        {"7515e7c: target-luminance set through display 1",
         [laid, set](Table& t) {
             laid(t);
             set(t, 1, "target-luminance", "160");
         },
         {1, 2}, target},
        // SettingsThatMoved(13, 14) from here.
        {"7515e7c: a first run (a target change cancelled), then TargetY 120 -> 160",
         [laid, firstRun, edited](Table& t) {
             laid(t);
             firstRun(t, {"--display", "2", "settings", "set", "target-luminance", "160"}, {"cancel"});
             edited("120.000000", "160.000000")(t);
         },
         {1, 2}, target},
        // SettingsThatMoved(14, 15) from here.
        {"7515e7c: a first run, then an older copy put back (max, 160)",
         [laid, firstRun, older](Table& t) {
             laid(t);
             firstRun(t, {"--display", "1", "--yes", "--sim-instrument", "i1pro", "check"});
             older(t);
         },
         {1, 2}, olderReason},
        // SettingsThatMoved(15, 17) from here.
        {"7515e7c: a display without DDC first: a first run, deleted, then lifespan 2",
         [laid, firstRun, withoutDDC, system, lostThenSet](Table& t) {
             laid(t);
             withoutDDC(t);
             firstRun(t, {"--yes", "settings", "set", "lifespan", "3"});
             std::filesystem::remove(system(t));
             EXPECT_EQ(lostThenSet(t, "lifespan", "2").status, 0);
         },
         {2, 3}, startedOver},
        // Deleted before any run of this release noted them: the settings
        // the calibrations were made under are lost with the file, so
        // nothing is noted (not the defaults the file is made afresh with),
        // and every display starts over.
        {"7515e7c: a display without DDC first: deleted, then lifespan 2",
         [laid, withoutDDC, system, lostThenSet](Table& t) {
             laid(t);
             withoutDDC(t);
             std::filesystem::remove(system(t));
             const CliTestRun run = lostThenSet(t, "lifespan", "2");
             EXPECT_EQ(run.status, 0) << run.output;
             EXPECT_FALSE(Has(run.output, "Noted: ")) << run.output;
             for (const char* identity : {kTwoDisplaysProof, kTwoDisplaysOffice})
                 EXPECT_EQ(t.Prefs(identity, "CalibratedLuminosityMode"), "(none)") << identity;
         },
         {2, 3}, startedOver},
        // SettingsThatMoved(17, 19) from here.
        // A home over NFS, where an exclusive flock needs a descriptor open
        // for writing: every run reads the settings as they are stored, and
        // the calibration holds at their target.
        {"a home over NFS",
         [this](Table&) { extraEnvironment = {"LD_PRELOAD=" + std::string(QV_CLI_WRITE_CUT), "QV_NFS_FLOCK=1"}; },
         {1, 2}, ""},
        // The same settings written as numbers are the same settings for
        // every reader: the calibration holds, and a new one aims at them.
        {"TargetY <real>120</real>, LuminosityMode <integer>2</integer>, lifeSpan <integer>7</integer>",
         numbers({{"TargetY", "<real>120</real>"}, {"LuminosityMode", "<integer>2</integer>"},
                  {"lifeSpan", "<integer>7</integer>"}}),
         {2}, "", "  luminance-mode = fixed\n  target-luminance = 120.0\n  instrument = i1pro\n  lifespan = 7\n"},
        // SettingsThatMoved(19, ...) from here.
        {"TargetY <integer>120</integer>, LuminosityMode <real>2</real>, measurementDevice <integer>0</integer>",
         numbers({{"TargetY", "<integer>120</integer>"}, {"LuminosityMode", "<real>2</real>"},
                  {"measurementDevice", "<integer>0</integer>"}}),
         {2}, "", "  luminance-mode = fixed\n  target-luminance = 120.0\n  instrument = i1pro\n  lifespan = 1\n"},
        {"LuminosityMode <integer>1</integer>", numbers({{"LuminosityMode", "<integer>1</integer>"}}), {2}, olderReason,
         "  luminance-mode = max\n"},
    };
    // A number of the system settings, as text or as a number.
    const auto stored = [system, this](const char* key) {
        qvpPlist all;
        const qvpPlist* v = qvpPlistReadFile(system(*this), all) ? all.Find(key) : nullptr;
        return !v ? std::atof(SLXSystemSettingDefault(key).value_or("").c_str())
               : v->IsString() ? std::atof(v->GetString().c_str())
                         : v->GetType() == qvpPlistType::Integer ? static_cast<double>(v->GetInteger())
                                                                 : v->GetReal();
    };
    ASSERT_LT(first, std::size(rows));
    for (size_t index = first; index < std::min(last, std::size(rows)); ++index) {
        const auto& row = rows[index];
        SCOPED_TRACE(row.what);
        const auto moved = [&] {
            extraEnvironment.clear();
            CalibratedDesk();
            ASSERT_FALSE(HasFatalFailure());
            row.move(*this);
        };
        moved();
        if (HasFatalFailure()) return;
        const bool holds = row.reason.empty();
        for (int display : row.displays) {
            const CliTestRun show = Run({"--display", std::to_string(display), "settings", "show"});
            EXPECT_EQ(show.status, 0) << show.output;
            EXPECT_TRUE(Has(show.output, holds                       ? "  calibrated = yes\n"
                                         : row.reason == startedOver ? "  calibrated = no\n"
                                                                     : "  calibrated = no (" + row.reason + ")\n"))
                << show.output;
            EXPECT_TRUE(Has(show.output, row.shows)) << show.output;
        }
        const std::string last = std::to_string(row.displays.back());
        const CliTestRun check = Run({"--display", last, "--yes", "--sim-instrument", "i1pro", "check"});
        EXPECT_EQ(check.status, holds ? 0 : 2) << check.output;
        EXPECT_EQ(Has(check.output, "Calibration: none on record"), !holds) << check.output;
        // The calibration, from the settings as they moved.
        moved();
        if (HasFatalFailure()) return;
        // A fixed target stored is the one the runs aim at, and it stays
        // stored.
        const std::string fixedTarget = System("LuminosityMode") == "2" ? System("TargetY") : std::string();
        const auto aimsAtTheTarget = [&](const CliTestRun& run) {
            if (fixedTarget.empty() || fixedTarget == "(none)") return;
            char aim[64];
            std::snprintf(aim, sizeof aim, ", %.1f cd/m2\n", std::strtod(fixedTarget.c_str(), nullptr));
            // A check says the luminance is not judged, where it stands.
            std::string white = ReportLine(run.output, "White (measured): ");
            const std::string notJudged = " (the luminance is not judged by a check)";
            if (Has(run.output, "== Report: monitor check")) {
                const bool said = white.size() > notJudged.size() &&
                                  white.compare(white.size() - notJudged.size(), notJudged.size(), notJudged) == 0;
                EXPECT_TRUE(said) << run.output;
                if (said) white.resize(white.size() - notJudged.size());
            }
            EXPECT_TRUE(Has(white + "\n", aim)) << run.output;
            EXPECT_EQ(System("TargetY"), fixedTarget);
        };
        const CliTestRun calibrate = Run({"--display", last, "--yes", "--sim-instrument", "i1pro", "calibrate"});
        EXPECT_EQ(calibrate.status, 0) << calibrate.output;
        aimsAtTheTarget(calibrate);
        EXPECT_EQ(Has(calibrate.output, "Grey pass: "), !holds) << calibrate.output;
        EXPECT_EQ(Has(calibrate.output, "Message: Monitor Proofing System still accurate\nProgress: step 4"), holds)
            << calibrate.output;
        // It aimed at the settings now (the report's target), holds under
        // them, and keeps them with its mark (the maximum luminance with no
        // target).
        const auto format = [](const char* pattern, double value) {
            char text[64];
            std::snprintf(text, sizeof text, pattern, value);
            return std::string(text);
        };
        const double mode = stored("LuminosityMode");
        const std::string aim = mode == 1 ? std::string("maximum luminance") : format("%.1f cd/m2", stored("TargetY"));
        const size_t target = calibrate.output.find("; target x ");
        const std::string aimed = target == std::string::npos
                                      ? std::string("(no target)")
                                      : calibrate.output.substr(target, calibrate.output.find('\n', target) - target);
        EXPECT_TRUE(aimed.size() >= aim.size() && aimed.compare(aimed.size() - aim.size(), aim.size(), aim) == 0)
            << aimed << " against " << aim;
        const CliTestRun after = Run({"--display", last, "settings", "show"});
        EXPECT_TRUE(Has(after.output, "  calibrated = yes\n")) << after.output;
        const CliTestRun recheck = Run({"--display", last, "--yes", "--sim-instrument", "i1pro", "check"});
        EXPECT_EQ(recheck.status, 0) << recheck.output;
        EXPECT_FALSE(Has(recheck.output, "Calibration: none on record")) << recheck.output;
        aimsAtTheTarget(recheck);
        const std::pair<const char*, std::string> noted[] = {
            {"CalibratedLuminosityMode", std::to_string(static_cast<int>(mode))},
            {"CalibratedTargetY", mode == 1 ? "(none)" : format("%.6f", stored("TargetY"))},
            {"CalibratedMeasurementDevice", std::to_string(static_cast<int>(stored("measurementDevice")))}};
        // The last display of every row is the office one.
        for (const auto& [key, value] : noted) EXPECT_EQ(Prefs(kTwoDisplaysOffice, key), value) << key;
    }
}

// The moves of the system settings themselves: the file deleted, or an
// older copy put back.
TEST_F(CalibratorCommandLineTwoDisplaysTable, SettingsThatMovedLeaveNoDisplayCalibrated) { SettingsThatMoved(0, 2); }

// A key of the file edited.
TEST_F(CalibratorCommandLineTwoDisplaysTable, AnEditedSettingLeavesNoDisplayCalibrated) { SettingsThatMoved(2, 5); }

// The target set through display 1.
TEST_F(CalibratorCommandLineTwoDisplaysTable, ATargetSetThroughOneDisplayMovesBoth) { SettingsThatMoved(5, 6); }

// The target set through display 1, and set back through it.
TEST_F(CalibratorCommandLineTwoDisplaysTable, ATargetSetBackThroughTheSameDisplayHolds) { SettingsThatMoved(6, 7); }

// A target set back through the other display.
TEST_F(CalibratorCommandLineTwoDisplaysTable, ATargetSetBackThroughTheOtherDisplayHolds) { SettingsThatMoved(7, 8); }

// A target set back after the other display's runs.
TEST_F(CalibratorCommandLineTwoDisplaysTable, ATargetSetBackAfterTheOtherDisplaysRunsHolds) { SettingsThatMoved(8, 9); }

// A file lost, through a display without DDC.
TEST_F(CalibratorCommandLineTwoDisplaysTable, ALostFileMetWithoutDDCStartsEveryDisplayOver) {
    SettingsThatMoved(9, 11);
}

// The stores as 7515e7c wrote them.
TEST_F(CalibratorCommandLineTwoDisplaysTable, OlderStoresAreNotedByTheFirstRunThatWrites) { SettingsThatMoved(11, 13); }

// The stores as 7515e7c wrote them, edited after a first run.
TEST_F(CalibratorCommandLineTwoDisplaysTable, OlderStoresEditedAfterTheFirstRunLeaveNoDisplayCalibrated) {
    SettingsThatMoved(13, 14);
}

// The stores as 7515e7c wrote them, an older copy put back after a first run.
TEST_F(CalibratorCommandLineTwoDisplaysTable, OlderStoresPutBackAfterTheFirstRunLeaveNoDisplayCalibrated) {
    SettingsThatMoved(14, 15);
}

// The stores as 7515e7c wrote them, lost through a display without DDC.
TEST_F(CalibratorCommandLineTwoDisplaysTable, OlderStoresLostWithoutDDCStartEveryDisplayOver) {
    SettingsThatMoved(15, 17);
}

// A home over NFS, and the settings written as numbers.
TEST_F(CalibratorCommandLineTwoDisplaysTable, SettingsAsNumbersOrOverNFSHold) { SettingsThatMoved(17, 19); }

// The settings written as other number elements.
TEST_F(CalibratorCommandLineTwoDisplaysTable, SettingsAsIntegersOrRealsAreReadAsTheySay) {
    SettingsThatMoved(19, SIZE_MAX);
}

// A display's settings file copied to a new desk: its first check starts
// every display over, and says no display of this desk was calibrated under
// the settings it had.
TEST_F(CalibratorCommandLineTwoDisplaysTable, ADisplaysFileOnANewDeskStartsEveryDisplayOver) {
    CalibratedDesk();
    ASSERT_FALSE(HasFatalFailure());
    const std::string office = SettingsFolder() + "/" + SLXMonitorFileName(kTwoDisplaysOffice) + ".plist";
    const std::string bytes = Bytes(office);
    std::filesystem::remove_all(SettingsFolder());
    std::filesystem::create_directories(SettingsFolder());
    std::ofstream(office, std::ios::binary) << bytes;
    const CliTestRun check = Run({"--display", "2", "--yes", "--sim-instrument", "i1pro", "check"});
    EXPECT_EQ(check.status, 2) << check.output;
    EXPECT_TRUE(Has(check.output, "Started over: every display starts over under the default system settings"))
        << check.output;
    EXPECT_FALSE(Has(check.output, "the displays were calibrated under the settings it held")) << check.output;
}

// A change of a system setting that starts every display over, made through
// display 1 on a desk of two calibrated displays: afterwards each display's
// settings file and record say not calibrated and each is checked and
// calibrated as after a cleared history (its check fails against the
// factory profile; its calibration runs the grey pass, not the quick path).
std::vector<TwoDisplaysStep> EveryDisplayStartsOver(const std::string& key, const std::string& value) {
    const auto notQuick = [](CalibratorCommandLineTwoDisplaysTable&, const CliTestRun& run) {
        EXPECT_TRUE(CalibratorCommandLineTwoDisplaysTable::Has(run.output, "Grey pass: ")) << run.output;
    };
    return {Calibrate(1),
            Calibrate(2),
            {{"--display", "1", "--yes", "settings", "set", key, value}, 0,
             [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun&) { TwoDisplaysEachSays(t, false); }},
            Check(1, 2),
            Check(2, 2),
            {OnDisplay(2, {"calibrate"}), 0, notQuick},
            {OnDisplay(1, {"calibrate"}), 0, notQuick},
            Checked(1, kTwoDisplaysProof),
            Checked(2, kTwoDisplaysOffice)};
}

const TwoDisplaysCase kTwoDisplaysCases[] = {
    // A refused answer on display 1 (a misspelt one, "Okay") while display
    // 2 calibrates (display 1's run held before its change until display
    // 2's calibration has ended): display 1's run puts back only what it
    // wrote, and display 2's settings, working files and record stay as its
    // calibration left them.
    {"RefusedAnswerWhileTheOtherDisplayCalibrates",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     {Calibrate(1),
      [] {
          TwoDisplaysStep offset({"--display", "1", "settings", "white-offset", "2", "2"}, 64,
                                 [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
                                     EXPECT_TRUE(CalibratorCommandLineTwoDisplaysTable::Has(run.output,
                                                                                            "nothing was stored"))
                                         << run.output;
                                     EXPECT_TRUE(t.SettingsFiles() == t.kept)
                                         << "the put-back changed files that were not its run's";
                                 },
                                 nullptr,
                                 {{OnDisplay(2, {"calibrate"}), 0,
                                   [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
                                       TwoDisplaysBothCalibrated(t, run);
                                       for (const char* file : {"NativeData.cgt", "WhiteCorrectedData.cgt"})
                                           EXPECT_TRUE(t.SettingsFiles().count(std::string(kTwoDisplaysOffice) + file))
                                               << file;
                                       t.kept = t.SettingsFiles();
                                   }}});
          offset.stopAt = "Waiting for the display to be set up";
          offset.operatorLines = {"Okay"};
          return offset;
      }(),
      Checked(1, kTwoDisplaysProof),
      Checked(2, kTwoDisplaysOffice)}},
    // Display 1's check held once it took its files until display 2's
    // check has written the chart's measurement files (which the displays
    // share by the chart's name), then cancelled: its put-back leaves them as
    // display 2 wrote them.
    {"ACancelledCheckPutsBackOnlyWhatItWrote",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     {Calibrate(2),
      Calibrate(1),
      [] {
          TwoDisplaysStep held(
              OnDisplay(1, {"check"}), 3,
              [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
                  size_t charts = 0;
                  const auto now = t.SettingsFiles();
                  for (const auto& [name, bytes] : t.kept) {
                      if (name.rfind("RGBCGATS11withCMY.txt.meas", 0) != 0) continue;
                      ++charts;
                      EXPECT_TRUE(now.count(name) && now.at(name) == bytes)
                          << name << " is not as display 2's check wrote it:\n"
                          << run.output;
                  }
                  EXPECT_GT(charts, 0u);
              },
              nullptr,
              {{OnDisplay(2, {"check"}), 0,
                [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun&) { t.kept = t.SettingsFiles(); }}});
          held.stopAt = "Progress: step 1";
          held.signal = SIGINT;
          return held;
      }(),
      Checked(1, kTwoDisplaysProof),
      Checked(2, kTwoDisplaysOffice)}},
    {"LuminanceModeStartsEveryDisplayOver", [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     EveryDisplayStartsOver("luminance-mode", "fixed")},
    {"InstrumentStartsEveryDisplayOver", [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     EveryDisplayStartsOver("instrument", "i1display3")},
    // A luminance mode change killed (SIGKILL) while its question waits at
    // the terminal leaves the files agreeing: the change stored and every
    // display started over, or nothing changed.
    {"SystemSettingKilledAtItsQuestion",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     {Calibrate(1),
      Calibrate(2),
      {{},
       0,
       nullptr,
       [](CalibratorCommandLineTwoDisplaysTable& t) {
           if (::access("/usr/bin/python3", X_OK) != 0) {
               qvTestSkipRow("SystemSettingKilledAtItsQuestion: no /usr/bin/python3 to give the run a terminal");
               return;
           }
           const CliTestRun run = t.DriveAtATerminal({"--display", "1", "settings", "set", "luminance-mode", "fixed"},
                                                     {CliTerminalStep::Signalling({"Press Enter for OK"}, SIGKILL)});
           EXPECT_EQ(run.status, 128 + SIGKILL) << run.output;
           EXPECT_TRUE(CalibratorCommandLineTwoDisplaysTable::Has(run.output, "Press Enter for OK")) << run.output;
           const bool stored = t.System("LuminosityMode") == "2";
           TwoDisplaysEachSays(t, !stored);
           for (int display : {1, 2}) {
               const CliTestRun check = t.Run(OnDisplay(display, {"check"}));
               EXPECT_EQ(check.status, stored ? 2 : 0) << check.output;
           }
       }}}},

    // A desk of four displays: the fourth gets its record like the others,
    // and its calibration is recorded in it (no limit of three records).
    {"AFourthDisplayIsRecordedAndCalibrated",
     [](CalibratorCommandLineTwoDisplaysTable& t) {
         t.WriteSetUp(t.displaysFile, {{"SimulatedDisplay.plist", ""},
                                       {"SimulatedOfficeDisplay.plist", ""},
                                       {"SimulatedDisplay.plist", "QP0003"},
                                       {"SimulatedOfficeDisplay.plist", "QO0004"}});
     },
     {{OnDisplay(4, {"calibrate"}), 0,
       [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
           ReportOf(4, "QVL_Qorvel Office_QO0004")(t, run);
           EXPECT_EQ(t.Record("QVL_Qorvel Office_QO0004", "Cali"), "1");
           EXPECT_EQ(t.Prefs("QVL_Qorvel Office_QO0004", "IsCalibrated"), "1");
           for (const char* identity : {kTwoDisplaysProof, kTwoDisplaysOffice, "QVL_Qorvel Proof_QP0003"})
               EXPECT_EQ(t.Record(identity, "Cali"), "0") << identity;
       }},
      Checked(4, "QVL_Qorvel Office_QO0004")}},
    // Display 1's first calibration after display 2's works on display 1's
    // settings, not on those of the display the start-up read last.
    {"CalibrateTwoThenOne",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     {{OnDisplay(2, {"calibrate"}), 0, ReportOf(2, kTwoDisplaysOffice)},
      {OnDisplay(1, {"calibrate"}), 0,
       [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
           ReportOf(1, kTwoDisplaysProof)(t, run);
           TwoDisplaysBothCalibrated(t, run);
       }},
      Checked(1, kTwoDisplaysProof),
      Checked(2, kTwoDisplaysOffice),
      {OnDisplay(1, {"settings", "clear-history"}), 0,
       [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun&) {
           EXPECT_EQ(t.Prefs(kTwoDisplaysProof, "IsCalibrated"), "0");
           EXPECT_EQ(t.Prefs(kTwoDisplaysOffice, "IsCalibrated"), "1");
       }},
      Calibrate(1),
      Checked(1, kTwoDisplaysProof),
      Checked(2, kTwoDisplaysOffice)}},
    // A white offset set on display 2 stays with display 2: display 1's
    // check and calibration aim at its own white.
    {"WhiteOffsetOnTwoStaysWithTwo",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     {Calibrate(1),
      Calibrate(2),
      {OnDisplay(2, {"settings", "white-offset", "3", "-3"}), 0,
       [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun&) {
           EXPECT_EQ(t.PrefsNumber(kTwoDisplaysOffice, "DeltaTargetAstar"), 3.0);
           EXPECT_EQ(t.PrefsNumber(kTwoDisplaysOffice, "DeltaTargetBstar"), -3.0);
           EXPECT_EQ(t.Prefs(kTwoDisplaysProof, "DeltaTargetAstar"), "0.000000");
       }},
      Checked(1, kTwoDisplaysProof),
      Calibrate(2),
      Checked(2, kTwoDisplaysOffice),
      Calibrate(1),
      {OnDisplay(1, {"check"}), 0,
       [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
           ReportOf(1, kTwoDisplaysProof)(t, run);
           TwoDisplaysBothCalibrated(t, run);
           EXPECT_EQ(t.Prefs(kTwoDisplaysProof, "DeltaTargetAstar"), "0.000000");
           EXPECT_EQ(t.Prefs(kTwoDisplaysProof, "DeltaTargetBstar"), "0.000000");
           EXPECT_EQ(t.PrefsNumber(kTwoDisplaysOffice, "DeltaTargetAstar"), 3.0);
       }}}},
    // The system settings are shared: a change of them through display 2
    // while display 1's first calibration runs is refused, nothing written;
    // display 1's calibration ends calibrated to the settings it started
    // with. Once no run holds them, the change is made.
    {"SystemSettingWhileTheOtherDisplayCalibrates",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     {{OnDisplay(1, {"calibrate"}),
       0,
       [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun&) {
           EXPECT_EQ(t.Record(kTwoDisplaysProof, "Cali"), "1");
           EXPECT_EQ(t.Prefs(kTwoDisplaysProof, "IsCalibrated"), "1");
           EXPECT_EQ(t.System("LuminosityMode"), "1");
       },
       nullptr,
       {{{"--display", "2", "settings", "set", "luminance-mode", "fixed"},
         1,
         [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
             EXPECT_TRUE(CalibratorCommandLineTwoDisplaysTable::Has(
                 run.output, "luminance-mode was not changed: the system settings, which all displays share, are in "
                             "use by the run of another display"))
                 << run.output;
             EXPECT_TRUE(t.SettingsFiles() == t.kept) << "the refused change wrote to the settings";
         },
         // The files as the stopped calibration left them.
         [](CalibratorCommandLineTwoDisplaysTable& t) { t.kept = t.SettingsFiles(); }}}},
      Checked(1, kTwoDisplaysProof),
      {OnDisplay(2, {"calibrate"}), 0, TwoDisplaysBothCalibrated},
      Checked(2, kTwoDisplaysOffice),
      Checked(1, kTwoDisplaysProof),
      {{"--display", "2", "settings", "set", "luminance-mode", "fixed"}, 0,
       [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun&) {
           EXPECT_EQ(t.System("LuminosityMode"), "2");
       }}}},
    // A run does not start while the system settings are being changed
    // (display 2's settings set stopped while it waits for its display):
    // display 1's calibration is refused before its first reading, and
    // runs once the change is made.
    {"CalibrationWhileTheOtherDisplayChangesASystemSetting",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     {Calibrate(2),
      [] {
          TwoDisplaysStep set({"--display", "2", "settings", "set", "lifespan", "3"}, 0,
                              [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun&) {
                                  EXPECT_EQ(t.System("lifeSpan"), "3");
                              },
                              nullptr,
                              {{OnDisplay(1, {"calibrate"}), 1,
                                [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
                                    EXPECT_TRUE(CalibratorCommandLineTwoDisplaysTable::Has(
                                        run.output, "the system settings, which all displays share, are being "
                                                    "changed by another run: nothing was changed"))
                                        << run.output;
                                    EXPECT_FALSE(CalibratorCommandLineTwoDisplaysTable::Has(run.output, "Reading "))
                                        << run.output;
                                    EXPECT_NE(t.Record(kTwoDisplaysProof, "Cali"), "1");
                                    EXPECT_EQ(t.Prefs(kTwoDisplaysProof, "IsCalibrated"), "(none)");
                                }}});
          set.stopAt = "Waiting for the display to be set up";
          return set;
      }(),
      {OnDisplay(1, {"calibrate"}), 0, TwoDisplaysBothCalibrated},
      Checked(1, kTwoDisplaysProof),
      Checked(2, kTwoDisplaysOffice)}},
    // Two set-up files of one name in two folders, each with a panel of its
    // own: each panel keeps its own state.
    {"TwoSetUpFilesOfOneName",
     [](CalibratorCommandLineTwoDisplaysTable& t) {
         t.WriteSetUp(t.root + "/desk/SimulatedDisplay.plist", {{"SimulatedDisplay.plist", ""}});
         t.WriteSetUp(t.root + "/bench/SimulatedDisplay.plist", {{"SimulatedOfficeDisplay.plist", ""}});
         t.displaysFile = t.root + "/desk/SimulatedDisplay.plist";
     },
     {Calibrate(1),
      {OnDisplay(1, {"calibrate"}), 0, ReportOf(1, kTwoDisplaysOffice),
       [](CalibratorCommandLineTwoDisplaysTable& t) { t.displaysFile = t.root + "/bench/SimulatedDisplay.plist"; }},
      {OnDisplay(1, {"check"}),
       0,
       [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
           ReportOf(1, kTwoDisplaysProof)(t, run);
           EXPECT_EQ(t.States(), (std::vector<std::string>{std::string(kTwoDisplaysOffice) + ".plist",
                                                           std::string(kTwoDisplaysProof) + ".plist"}));
       },
       [](CalibratorCommandLineTwoDisplaysTable& t) { t.displaysFile = t.root + "/desk/SimulatedDisplay.plist"; }},
      {OnDisplay(1, {"check"}), 0, ReportOf(1, kTwoDisplaysOffice),
       [](CalibratorCommandLineTwoDisplaysTable& t) { t.displaysFile = t.root + "/bench/SimulatedDisplay.plist"; }}}},
    // A calibrated desk whose set-up file is renamed keeps its panels'
    // states.
    {"RenamedSetUpFile",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     {Calibrate(1),
      Calibrate(2),
      {OnDisplay(1, {"check"}), 0, ReportOf(1, kTwoDisplaysProof),
       [](CalibratorCommandLineTwoDisplaysTable& t) {
           std::filesystem::rename(t.displaysFile, t.root + "/Proofing desk.plist");
           t.displaysFile = t.root + "/Proofing desk.plist";
       }},
      Checked(2, kTwoDisplaysOffice)}},
    // Serials "QP/1" and "QP_1" of one maker and name are two identities
    // that name the same settings file, lock and profile: the set-up is
    // refused, naming both, before anything is written.
    {"SerialsThatNameOneFile",
     [](CalibratorCommandLineTwoDisplaysTable& t) {
         t.WriteSetUp(t.displaysFile, {{"SimulatedDisplay.plist", "QP/1"}, {"SimulatedDisplay.plist", "QP_1"}});
     },
     {{OnDisplay(2, {"calibrate"}), 64,
       [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
           EXPECT_TRUE(CalibratorCommandLineTwoDisplaysTable::Has(
               run.output, "displays 1 and 2 show monitor identities (QVL_Qorvel Proof_QP/1, QVL_Qorvel Proof_QP_1) "
                           "that name the same files (QVL_Qorvel Proof_QP_1)"))
               << run.output;
           EXPECT_TRUE(t.SettingsFiles().empty());
       }},
      Calibrate(1, 64),
      Check(1, 64),
      {OnDisplay(2, {"check"}), 64,
       [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun&) {
           EXPECT_TRUE(t.SettingsFiles().empty());
           EXPECT_TRUE(t.States().empty());
       }}}},
    // A settings file of display 2 that an ordinary user cannot read stops
    // display 2's runs, each leaving every file as it was; display 1's runs
    // go on with their own.
    {"UnreadableSettingsOfOneDisplay",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     {Calibrate(1),
      Calibrate(2),
      {{}, 0, nullptr,
       [](CalibratorCommandLineTwoDisplaysTable& t) {
           ::chmod((t.SettingsFolder() + "/" + SLXMonitorFileName(kTwoDisplaysOffice) + ".plist").c_str(), 0);
           t.kept = t.SettingsFiles();
       }},
      RefusedOnUnreadableOffice({"calibrate"}),
      RefusedOnUnreadableOffice({"check"}),
      RefusedOnUnreadableOffice({"settings", "clear-history"}),
      WhereBitsCount({OnDisplay(1, {"check"}), 0,
              [](CalibratorCommandLineTwoDisplaysTable& t, const CliTestRun& run) {
                  ReportOf(1, kTwoDisplaysProof)(t, run);
                  const std::string office = SLXMonitorFileName(kTwoDisplaysOffice) + ".plist";
                  EXPECT_EQ(t.SettingsFiles()[office], t.kept[office]);
                  EXPECT_EQ(t.Record(kTwoDisplaysOffice, "Cali"), "1");
              }})}},
    // Another process holds the records' or the system settings' lock (a
    // run stopped by Ctrl-Z while it writes does): the run says what it
    // waits for, and SIGINT, SIGTERM or SIGHUP ends the wait as a cancel.
    // Once the lock is free, both displays are as calibrated as before.
    {"RecordsLockHeldCalibrationEndsOnSIGINT",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     AfterHeldLock(WhileLockHeld("MonitorInfo.plist", OnDisplay(2, {"calibrate"}), SIGINT))},
    {"RecordsLockHeldCheckEndsOnSIGTERM",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     AfterHeldLock(WhileLockHeld("MonitorInfo.plist", OnDisplay(1, {"check"}), SIGTERM))},
    {"SystemSettingsLockHeldCalibrationEndsOnSIGHUP",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     AfterHeldLock(WhileLockHeld("SystemSetting.plist", OnDisplay(2, {"calibrate"}), SIGHUP))},
    // settings show only reads: over records cut in half it reports the
    // damage and leaves the file; with the records mended, both displays
    // are calibrated as before.
    {"ShowOverDamagedRecordsLeavesThem",
     [](CalibratorCommandLineTwoDisplaysTable& t) { t.WriteDesk(); },
     {Calibrate(1),
      Calibrate(2),
      {{}, 0, nullptr, TwoDisplaysCutRecords},
      ShowOverDamagedRecords(1),
      ShowOverDamagedRecords(2),
      {{}, 0, nullptr,
       [](CalibratorCommandLineTwoDisplaysTable& t) {
           std::filesystem::copy_file(t.root + "/MonitorInfo.plist.whole", t.SettingsFolder() + "/MonitorInfo.plist",
                                      std::filesystem::copy_options::overwrite_existing);
       }},
      {OnDisplay(1, {"check"}), 0, TwoDisplaysBothCalibrated},
      Checked(2, kTwoDisplaysOffice)}},
};

void PrintTo(const TwoDisplaysCase& c, std::ostream* os) { *os << c.name; }

TEST_P(CalibratorCommandLineTwoDisplaysTable, EachDisplayKeepsItsOwn) {
    const TwoDisplaysCase& c = GetParam();
    c.setUp(*this);
    for (size_t i = 0; i < c.steps.size() && !HasFailure() && !skipRest; ++i) {
        std::string line;
        for (const auto& a : c.steps[i].args) line += a + " ";
        RunStep(c.steps[i], "run " + std::to_string(i + 1) + ": " + line);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CalibratorCommandLineTwoDisplaysTable, ::testing::ValuesIn(kTwoDisplaysCases),
                         [](const ::testing::TestParamInfo<TwoDisplaysCase>& info) { return info.param.name; });

}  // namespace
