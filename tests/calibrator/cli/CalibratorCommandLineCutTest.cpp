// Every changing command of the command-line front cut at each of its writes
// of the settings files, on a desk of two calibrated displays (the shipped
// proofing display as 1, the shipped office display as 2): killed (SIGKILL)
// before the write, the write failing as on a full disk (ENOSPC), and Ctrl-C
// at each write of the records while another process takes their lock (as
// a run stopped inside a write holds it). Whatever the cut, a display reads
// as calibrated ("settings show") only where its settings file and its
// record both say so, with its profile installed, under the system settings
// and the white offset it was calibrated with (a check passes); a cancelled
// or refused run leaves the files as they were (its profiles among them),
// and a run whose files could not be put back fails (1) naming the file. An
// accepted command cut by a failed write answers 0 only where its files
// read as its uncut run's (a later write made the failed one good, and it
// says so), else 1 naming the file, never for a write a later one made
// good; cut by Ctrl-C, 3 with the files as they were, or 0 as the uncut run.
//
// The cuts are placed by a preload library (CliWriteCut.c) that counts the
// writer's renames over the settings files. At a Ctrl-C cut the other process
// says when it holds the records' lock, the signal comes only then, and it
// lets go once the run says its put-back waits for it: every put-back that
// writes the records must have met the held lock.
//
// The desk and each command's uncut run are made once: by the first row
// that needs them, kept in a folder the rows share (QV_CLI_CUT_SHARED, which
// CTest empties before the shards run, so the shards share it too; else one
// of the process's own), each under a lock of its own while it is made. No
// file the rows copy names the scratch it was made in, so the desk is copied
// as it is into each cut's scratch.
#include "cli/CalibratorCommandLineTestSupport.h"

#include <sys/file.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "SLXMonitorIdentity.h"
#include "qvTestTempFolder.h"

namespace {

const char* const kCutProof = "QVL_Qorvel Proof_QP0001";
const char* const kCutOffice = "QVL_Qorvel Office_QO0001";

// A changing command: its arguments, its answers (--operator) and the status
// of its uncut run.
struct CutCommand {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> operatorLines;
    int status;
    // Display 1 made not calibrated first (its settings file and record say
    // so): its calibration is a first one, measured in full, so it is cut
    // only at the writes of its settings file, with Ctrl-C and on a full
    // disk.
    bool first = false;
    // Cut at the writes of the panel's kept state instead (which a
    // calibration makes after its new profile, before and after its record
    // says calibrated), with Ctrl-C and on a full disk.
    bool atState = false;
    // What only a run whose change stood says (none: the command says
    // nothing of its own).
    const char* saysDone = nullptr;
    // On a full disk, one of its cuts at least is a failed write that no
    // later write makes good (the run says its file "does not hold what the
    // run meant"), so that the check of such a run is made.
    bool metUnmade = false;
    // The system settings hold two values that are no setting ("TargetY"
    // "120 cd", "lifeSpan" "1 day"), and the command mends the first: its
    // one write is that file's, cut with Ctrl-C too, and a run that does
    // not stand leaves the file byte for byte as it was.
    bool noSetting = false;
};

std::vector<std::string> CutOnDisplay(int display, const std::vector<std::string>& rest) {
    std::vector<std::string> args = {"--display", std::to_string(display), "--yes", "--sim-instrument", "i1pro"};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

// A refusal: an answer that names no button of the question ("Okay"). The
// simulated instrument puts the display's waits on the simulated clock.
std::vector<std::string> CutRefusedOnDisplay(int display, const std::vector<std::string>& rest) {
    std::vector<std::string> args = {"--display", std::to_string(display), "--sim-instrument", "i1pro"};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

const CutCommand kCutCommands[] = {
    {"Calibrate", CutOnDisplay(1, {"calibrate"}), {}, 0, false, false, "Outcome: succeeded", true},
    {"Check", CutOnDisplay(2, {"check"}), {}, 0, false, false, "Outcome: succeeded", true},
    {"WhiteOffset", CutOnDisplay(1, {"settings", "white-offset", "2", "2"}), {}, 0, false, false,
     "white-offset = 2.00 2.00"},
    {"WhiteOffsetRefused", CutRefusedOnDisplay(1, {"settings", "white-offset", "2", "2"}), {"Okay"}, 64},
    {"LuminanceMode", CutOnDisplay(1, {"settings", "set", "luminance-mode", "fixed"}), {}, 0, false, false,
     "The luminance mode is now fixed"},
    {"LuminanceModeRefused", CutRefusedOnDisplay(1, {"settings", "set", "luminance-mode", "fixed"}), {"Okay"}, 64},
    {"ClearHistory", CutOnDisplay(2, {"settings", "clear-history"}), {}, 0, false, false, "Office_QO0001 cleared"},
    {"FirstCalibrate", CutOnDisplay(1, {"calibrate"}), {}, 0, true, false, "Outcome: succeeded", true},
    // The quick path of a calibrated display makes its profile anew.
    {"CalibrateAtItsState", CutOnDisplay(1, {"calibrate"}), {}, 0, false, true, "Outcome: succeeded"},
    {"MendTarget", CutOnDisplay(1, {"settings", "set", "target-luminance", "120"}), {}, 0, false, false, "Mended: ",
     false, true},
};

struct CutRow {
    CutCommand command;
    const char* mode;  // kill, enospc, interrupt (CliWriteCut.c)
};

void PrintTo(const CutRow& row, std::ostream* out) { *out << row.command.name << " " << row.mode; }

std::vector<CutRow> CutRows() {
    std::vector<CutRow> rows;
    for (const CutCommand& command : kCutCommands)
        for (const char* mode : {"kill", "enospc", "interrupt"})
            if (!(command.first || command.atState) || std::string(mode) != "kill") rows.push_back({command, mode});
    return rows;
}

// The folder the rows share: QV_CLI_CUT_SHARED where CTest gives one, else
// one of this process's own (removed with the suite).
std::string gCutSharedOwn;

std::string CutShared() {
    if (const char* shared = std::getenv("QV_CLI_CUT_SHARED"); shared && *shared) {
        std::error_code ignored;
        std::filesystem::create_directories(shared, ignored);
        return shared;
    }
    if (gCutSharedOwn.empty()) {
        std::string pattern = qvTestTempPattern("qvclicut.XXXXXX");
        if (::mkdtemp(pattern.data())) gCutSharedOwn = pattern;
    }
    return gCutSharedOwn;
}

// A lock of the shared folder, held while what it guards is made, so that
// another process waiting for it finds it made. Not held when it could not
// be had within ten minutes (a shard's whole time is fifteen).
class CutSharedLock {
public:
    explicit CutSharedLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) {
                ::close(fd_);
                fd_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~CutSharedLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    CutSharedLock(const CutSharedLock&) = delete;
    CutSharedLock& operator=(const CutSharedLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_;
};

// Files by name with their bytes, kept in one file and read back.
void CutKeepFiles(const std::string& path, const std::map<std::string, std::string>& files) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& [name, bytes] : files) out << name.size() << ' ' << name << bytes.size() << ' ' << bytes;
}

bool CutKeptFiles(const std::string& path, std::map<std::string, std::string>& files) {
    std::ifstream in(path, std::ios::binary);
    files.clear();
    for (;;) {
        std::string parts[2];
        for (std::string& part : parts) {
            size_t size = 0;
            if (!(in >> size) || in.get() != ' ') return in.eof() && &part == &parts[0];
            part.resize(size);
            if (!in.read(part.data(), static_cast<std::streamsize>(size))) return false;
        }
        files[parts[0]] = parts[1];
    }
}

// The line of a put-back that meets a lock another process holds.
const char* const kPutBackWaits = "putting the files back as they were: waiting for the settings file ";

class CalibratorCommandLineCutTable : public CalibratorCommandLineTest, public ::testing::WithParamInterface<CutRow> {
public:
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!gCutSharedOwn.empty()) std::filesystem::remove_all(gCutSharedOwn, ignored);
        gCutSharedOwn.clear();
    }

protected:
    // The desk of the rows: both displays calibrated. Made once, by the
    // first row that needs it (in its scratch), and kept in the shared
    // folder without the logs, the only files that name the scratch; the
    // desk is checked to name it nowhere else, so that it reads the same
    // in every scratch it is copied to.
    void MakeDesk() {
        const std::string shared = CutShared();
        ASSERT_FALSE(shared.empty());
        desk_ = shared + "/desk";
        CutSharedLock lock(shared + "/desk.lock");
        ASSERT_TRUE(lock.Held()) << "the desk was not made in time";
        if (std::filesystem::exists(shared + "/desk.made")) return;
        std::error_code ignored;
        std::filesystem::remove_all(desk_, ignored);
        WriteSetUp();
        for (int display : {1, 2}) {
            const CliTestRun run = Run(CutOnDisplay(display, {"calibrate"}));
            ASSERT_EQ(run.status, 0) << run.output;
        }
        std::filesystem::copy(root, desk_, std::filesystem::copy_options::recursive);
        for (const char* log : {"syslog.txt", "home/.local/state/Solvane Zuvevur/LogFiles", "home/.local/state/Tarvo"})
            std::filesystem::remove_all(desk_ + "/" + log, ignored);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(desk_)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            ASSERT_FALSE(Has(bytes, root)) << entry.path() << " names the scratch the desk was made in";
        }
        std::ofstream(shared + "/desk.made");
    }
    // The scratch made the desk again.
    void CopyDesk() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(root)) std::filesystem::remove_all(entry, ignored);
        std::filesystem::copy(desk_, root, std::filesystem::copy_options::recursive);
    }
    // The folder whose writes the cuts count: the settings folder; for the
    // cuts at the panel's kept state the whole home, so that the records'
    // writes are seen among them.
    std::string CutFolder(const CutCommand& command) const {
        return command.atState ? root + "/home" : SettingsFolder();
    }
    // The writes of a run, in turn, from its log: each file by its path in
    // the scratch.
    std::vector<std::string> Writes(const std::string& log) const {
        std::vector<std::string> writes;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            const size_t space = line.find(' ');
            std::string file = space == std::string::npos ? line : line.substr(space + 1);
            if (file.rfind(root + "/", 0) == 0) file.erase(0, root.size() + 1);
            writes.push_back(file);
        }
        return writes;
    }
    // A command's uncut run, made once (shared by its rows): the files it
    // writes, in turn, and its settings files as they read after it.
    void Uncut(const CutCommand& command, std::vector<std::string>& writes, std::map<std::string, std::string>& uncut) {
        const std::string stem = CutShared() + "/" + command.name;
        CutSharedLock lock(stem + ".lock");
        ASSERT_TRUE(lock.Held()) << "the uncut run was not made in time";
        if (!std::filesystem::exists(stem + ".made")) {
            CopyDesk();
            if (command.first) StartOverProof();
            if (command.noSetting) LayNoSetting();
            const std::string log = root + "/cuts.log";
            const CliTestRun whole = RunCut(command, "none", 0, log);
            ASSERT_EQ(whole.status, command.status) << whole.output;
            {
                std::ofstream out(stem + ".writes", std::ios::trunc);
                for (const std::string& file : Writes(log)) out << file << "\n";
            }
            CutKeepFiles(stem + ".uncut", ReadAs());
            std::ofstream(stem + ".made");
        }
        writes.clear();
        std::ifstream in(stem + ".writes");
        for (std::string line; std::getline(in, line);) writes.push_back(line);
        ASSERT_TRUE(CutKeptFiles(stem + ".uncut", uncut)) << stem;
    }
    // The system settings as a hand edit leaves them: "TargetY" "120 cd",
    // "lifeSpan" "1 day".
    void LayNoSetting() {
        const std::string path = SettingsFolder() + "/SystemSetting.plist";
        qvpPlist settings;
        ASSERT_TRUE(qvpPlistReadFile(path, settings));
        settings.Set("TargetY", qvpPlist::String("120 cd"));
        settings.Set("lifeSpan", qvpPlist::String("1 day"));
        ASSERT_TRUE(SLXStoreWrite(path, settings));
    }
    // Display 1 not calibrated: its settings file and its record say so.
    void StartOverProof() {
        const std::string folder = SettingsFolder();
        const std::string name = folder + "/" + SLXMonitorFileName(kCutProof) + ".plist";
        qvpPlist prefs, records;
        ASSERT_TRUE(qvpPlistReadFile(name, prefs) && qvpPlistReadFile(folder + "/MonitorInfo.plist", records));
        prefs.Set("IsCalibrated", qvpPlist::String("0"));
        ASSERT_NE(records.Find(kCutProof), nullptr);
        qvpPlist record = *records.Find(kCutProof);
        record.Set("Cali", qvpPlist::String("0"));
        records.Set(kCutProof, record);
        ASSERT_TRUE(SLXStoreWrite(name, prefs) && SLXStoreWrite(folder + "/MonitorInfo.plist", records));
    }
    // The set-up file of the desk: the shipped proofing display as 1 and
    // the shipped office display as 2 at x 640.
    void WriteSetUp() {
        std::filesystem::copy_file(ShippedFolder() + "/SimulatedDisplayFactory.icc", root + "/SimulatedDisplayFactory.icc",
                                   std::filesystem::copy_options::overwrite_existing);
        std::string entries;
        const char* const panels[] = {"SimulatedDisplay.plist", "SimulatedOfficeDisplay.plist"};
        for (int i = 0; i < 2; ++i) {
            std::ifstream in(ShippedFolder() + "/" + panels[i], std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            const size_t start = text.find("<dict>\n      <key>ID</key>");
            const size_t end = text.rfind("</array>");
            ASSERT_TRUE(start != std::string::npos && end != std::string::npos) << panels[i];
            std::string entry = text.substr(start, end - start);
            if (i == 1) {
                for (const auto& [from, to] : {std::pair<std::string, std::string>{"<integer>1</integer>", "<integer>2</integer>"},
                                               {"<key>Main</key><true/>", "<key>X</key><real>640</real>"}}) {
                    const size_t at = entry.find(from);
                    ASSERT_NE(at, std::string::npos) << from;
                    entry.replace(at, from.size(), to);
                }
            }
            entries += entry;
        }
        std::ofstream(displaysFile) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                    << "  <key>Displays</key>\n  <array>\n    " << entries << "</array>\n</dict>\n</plist>\n";
    }

    // A value of a settings file ("(none)" when missing).
    std::string Value(const std::string& name, const std::string& entry, const char* key) const {
        qvpPlist all;
        if (!qvpPlistReadFile(SettingsFolder() + "/" + name, all) || !all.IsDictionary()) return "(none)";
        const qvpPlist* dict = entry.empty() ? &all : all.Find(entry);
        const qvpPlist* v = dict && dict->IsDictionary() ? dict->Find(key) : nullptr;
        return v && v->IsString() ? v->GetString() : "(none)";
    }
    std::string Prefs(const char* identity, const char* key) const {
        return Value(SLXMonitorFileName(identity) + ".plist", "", key);
    }
    std::string Record(const char* identity, const char* key) const { return Value("MonitorInfo.plist", identity, key); }

    // The run with the cut: at the write numbered at (from 1), or none (0);
    // each write's file kept in the log. At a Ctrl-C cut the other process
    // holds the records' lock until the run's put-back says it waits for it.
    CliTestRun RunCut(const CutCommand& command, const std::string& mode, int at, const std::string& log) {
        const std::string release = root + "/cut.release";
        std::error_code ignored;
        std::filesystem::remove(log, ignored);
        std::filesystem::remove(release, ignored);
        extraEnvironment = {"LD_PRELOAD=" + std::string(QV_CLI_WRITE_CUT), "QV_CUT_FOLDER=" + CutFolder(command) + "/",
                            "QV_CUT_AT=" + std::to_string(at), "QV_CUT_MODE=" + mode,
                            "QV_CUT_LOCK=" + SettingsFolder() + "/MonitorInfo.plist.lock", "QV_CUT_LOG=" + log};
        std::function<void(const std::string&, pid_t)> onLine;
        if (mode == "interrupt") {
            EXPECT_EQ(::mkfifo(release.c_str(), 0600), 0) << release << ": " << std::strerror(errno);
            extraEnvironment.push_back("QV_CUT_RELEASE=" + release);
            onLine = [release](const std::string& line, pid_t) {
                if (!Has(line, kPutBackWaits)) return;
                // The other process has the FIFO open while it holds the lock.
                const int fd = ::open(release.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd < 0) return;
                EXPECT_EQ(::write(fd, "r", 1), 1);
                ::close(fd);
            };
        }
        const CliTestRun run = Run(command.args, command.operatorLines, onLine);
        extraEnvironment.clear();
        return run;
    }

    // The rule, for each display, after a cut: calibrated only where the
    // settings file and the record agree, with the profile installed, under
    // the desk's system settings and, with another white offset than the
    // desk's, only where the display shows it (its check passes).
    void ExpectEachDisplayTrue(const std::map<std::string, std::string>& desk) {
        for (int display : {1, 2}) {
            const char* identity = display == 1 ? kCutProof : kCutOffice;
            SCOPED_TRACE(identity);
            // Where the two files disagree the display reads as not
            // calibrated; where both say not calibrated no reader finds
            // otherwise, and where both say calibrated the rest must hold.
            const bool file = Prefs(identity, "IsCalibrated") == "1", record = Record(identity, "Cali") == "1";
            if (file != record) {
                const CliTestRun show = Run({"--display", std::to_string(display), "settings", "show"});
                EXPECT_EQ(show.status, 0) << show.output;
                EXPECT_TRUE(Has(show.output, "  calibrated = no")) << "the files disagree:\n" << show.output;
                continue;
            }
            if (!file) continue;
            const std::string why = "its settings file and its record say calibrated";
            EXPECT_TRUE(std::filesystem::is_regular_file(ProfileFolder() + "/" +
                                                         SLXMonitorFileName(Record(identity, "Prof")) + ".icc"))
                << why;
            EXPECT_EQ(Value("SystemSetting.plist", "", "LuminosityMode"), deskMode_) << why;
            EXPECT_EQ(Value("SystemSetting.plist", "", "measurementDevice"), deskDevice_) << why;
            const std::string name = SLXMonitorFileName(identity) + ".plist";
            qvpPlist was, now;
            const auto it = desk.find(name);
            ASSERT_NE(it, desk.end());
            ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size(), was));
            ASSERT_TRUE(qvpPlistReadFile(SettingsFolder() + "/" + name, now));
            if (*was.Find("DeltaTargetAstar") == *now.Find("DeltaTargetAstar") &&
                *was.Find("DeltaTargetBstar") == *now.Find("DeltaTargetBstar"))
                continue;
            const CliTestRun check = Run(CutOnDisplay(display, {"check"}));
            EXPECT_EQ(check.status, 0) << "calibrated under a white offset it does not show:\n" << check.output;
        }
    }

    // Where the runs keep the panels' states.
    std::string StateFolder() const { return root + "/home/.local/state/Qorvel/Displays"; }
    // The settings files and the profiles, as a cancel or refusal must
    // leave them.
    std::map<std::string, std::string> DeskFiles() const {
        auto files = SettingsFiles();
        if (std::filesystem::is_directory(ProfileFolder()))
            for (const auto& [name, bytes] : FolderContents(ProfileFolder())) files["profiles/" + name] = bytes;
        return files;
    }
    // The settings files as they read: every property list of the folder,
    // the dates a run stamps ("yyyyMMddHHmmss") taken out.
    std::map<std::string, std::string> ReadAs() const {
        static const std::regex date("<string>[0-9]{14}</string>");
        std::map<std::string, std::string> files;
        for (const auto& [name, bytes] : SettingsFiles())
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".plist") == 0)
                files[name] = std::regex_replace(bytes, date, "<string>(date)</string>");
        return files;
    }

    std::string desk_;
    std::string deskMode_, deskDevice_;
};

TEST_P(CalibratorCommandLineCutTable, EveryCutLeavesTheDisplaysTrue) {
    const CutRow& row = GetParam();
    MakeDesk();
    ASSERT_FALSE(desk_.empty());
    // The writes of the uncut run.
    std::vector<std::string> writes;
    std::map<std::string, std::string> uncut;
    Uncut(row.command, writes, uncut);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(writes.empty()) << "the run wrote no settings file";

    // Ctrl-C comes at the records' writes: the run holds their lock there,
    // and the other process takes it as soon as the run lets go; in a first
    // calibration, Ctrl-C and the full disk at its settings file's; cut at
    // the panel's kept state, at its state file's.
    const std::string settings = SettingsFolder().substr(root.size() + 1) + "/";
    const std::string records = settings + "MonitorInfo.plist";
    const std::string cutFile = row.command.first       ? settings + SLXMonitorFileName(kCutProof) + ".plist"
                                : row.command.atState   ? StateFolder().substr(root.size() + 1) + "/" +
                                                              SLXMonitorFileName(kCutProof) + ".plist"
                                : row.command.noSetting ? settings + "SystemSetting.plist"
                                                        : records;
    const std::string log = root + "/cuts.log";
    int unmade = 0;  // cuts that met a failed write no later write made good
    for (size_t at = 1; at <= writes.size(); ++at) {
        const std::string& file = writes[at - 1];
        if ((std::string(row.mode) == "interrupt" || row.command.first || row.command.atState || row.command.noSetting) &&
            file != cutFile)
            continue;
        SCOPED_TRACE(std::string(row.mode) + " at write " + std::to_string(at) + " (" + file + ") of " +
                     std::to_string(writes.size()));
        CopyDesk();
        if (row.command.first) StartOverProof();
        if (row.command.noSetting) LayNoSetting();
        ASSERT_FALSE(HasFatalFailure());
        const std::map<std::string, std::string> deskAll = DeskFiles();
        std::map<std::string, std::string> desk;
        for (const auto& [name, bytes] : deskAll)
            if (name.rfind("profiles/", 0) != 0) desk[name] = bytes;
        deskMode_ = Value("SystemSetting.plist", "", "LuminosityMode");
        deskDevice_ = Value("SystemSetting.plist", "", "measurementDevice");
        const CliTestRun run = RunCut(row.command, row.mode, static_cast<int>(at), log);
        const std::string mode = row.mode;
        if (mode == "kill") {
            EXPECT_EQ(run.status, 128 + SIGKILL) << run.output;
        }
        // Ctrl-C came while the other process held the records' lock, which
        // it held until the put-back said it waits for it: every write of
        // the records after the cut is the put-back's, and met the held lock.
        if (mode == "interrupt") {
            const std::vector<std::string> made = Writes(log);
            if (std::find(made.begin() + std::min(at, made.size()), made.end(), records) != made.end()) {
                const size_t wait = run.output.find(kPutBackWaits);
                EXPECT_TRUE(wait != std::string::npos &&
                            run.output.substr(wait, run.output.find('\n', wait) - wait).find("MonitorInfo.plist") !=
                                std::string::npos)
                    << "the put-back wrote the records without meeting their held lock:\n"
                    << run.output;
            }
        }
        // An accepted command: 0 only where its files read as its uncut
        // run's (a failed write said to be made good by a later one), else 1
        // naming the file; Ctrl-C cancels (its put-back waits for the lock
        // and finishes) or comes after the last change (in a calibration's
        // validation, which keeps the calibration).
        if (row.command.status == 0 && mode != "kill") {
            if (mode == "enospc") {
                EXPECT_TRUE(run.status == 0 || run.status == 1) << run.output;
                // A run failed for a write not made (in the one place that
                // decides it, which says so) made no later write of that
                // file: one that made the failed write good stands.
                if (Has(run.output, "; the file does not hold what the run meant")) {
                    ++unmade;
                    const std::vector<std::string> made = Writes(log);
                    EXPECT_EQ(std::find(made.begin() + static_cast<std::ptrdiff_t>(std::min(at, made.size())),
                                        made.end(), file),
                              made.end())
                        << "a later write made the failed one good:\n"
                        << run.output;
                }
            } else {
                // 4: the cancel came in the validation, the calibration kept.
                EXPECT_TRUE(run.status == 0 || run.status == 3 || run.status == 4) << run.output;
            }
            if (run.status == 0 || run.status == 4) {
                EXPECT_TRUE(ReadAs() == uncut) << "an answer of 0 over files the uncut run did not leave:\n"
                                               << run.output;
            }
            if (run.status == 0 && mode == "enospc") {
                EXPECT_TRUE(Has(run.output, "Note: a write of ")) << run.output;
            }
            if (run.status == 1) {
                const std::string cutFolder = row.command.atState ? StateFolder() : SettingsFolder();
                EXPECT_TRUE(Has(run.output, cutFolder + "/") && Has(run.output, "No space left on device"))
                    << run.output;
                // Its words are those of a run that failed.
                if (row.command.saysDone) {
                    EXPECT_FALSE(Has(run.output, row.command.saysDone)) << run.output;
                }
            }
            // A calibration that failed names every file it left changed.
            if (run.status == 1 && row.command.args.back() == "calibrate") {
                const std::string named = ReportLine(run.output, "Files changed: ");
                const auto now = DeskFiles();
                for (const auto& [name, bytes] : now) {
                    const auto was = deskAll.find(name);
                    const std::string file = name.substr(name.find('/') + 1);
                    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".plist") != 0 &&
                        name.rfind("profiles/", 0) != 0)
                        continue;  // the settings files and profiles are what the table follows
                    if (was == deskAll.end() || was->second != bytes) {
                        EXPECT_TRUE(Has(named, "/" + file)) << file << " is not named:\n" << run.output;
                    }
                }
            }
        }
        // Ctrl-C once the calibration is recorded and validated (at the
        // panel's state kept after the records' last write) comes too late:
        // the calibration stands, and the run says so, never that the work
        // was cancelled.
        if (row.command.atState && mode == "interrupt" &&
            std::find(writes.begin() + static_cast<std::ptrdiff_t>(at), writes.end(), records) == writes.end()) {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_TRUE(Has(run.output, "Cancel: it came too late")) << run.output;
            EXPECT_FALSE(Has(run.output, "Message: Work cancelled.")) << run.output;
        }
        // A refused run cut by a failed write is still refused, with the
        // files as they were, or fails (1) naming what it could not put
        // back.
        if (mode == "enospc" && row.command.status == 64) {
            EXPECT_TRUE(run.status == 64 || run.status == 1) << run.output;
            if (run.status == 1) {
                EXPECT_TRUE(Has(run.output, "could not be put back as it was: ") && Has(run.output, SettingsFolder()))
                    << run.output;
            }
        }
        // A refused run cut by Ctrl-C is cancelled or still refused: its
        // put-back waits for the records' lock and finishes.
        if (mode == "interrupt" && row.command.status == 64) {
            EXPECT_TRUE(run.status == 3 || run.status == 64) << run.output;
        }
        // A mend that does not stand leaves the file its owner wrote as it
        // was, byte for byte (never a file of the one key).
        if (row.command.noSetting && run.status != 0) {
            EXPECT_EQ(DeskFiles()["SystemSetting.plist"], deskAll.at("SystemSetting.plist")) << run.output;
        }
        // A cancel or a refusal leaves the files as they were.
        if (run.status == 3 || run.status == 64) {
            const auto now = DeskFiles();
            std::string differ;
            for (const auto& [name, bytes] : now)
                if (!deskAll.count(name) || deskAll.at(name) != bytes) differ += " " + name;
            for (const auto& [name, bytes] : deskAll)
                if (!now.count(name)) differ += " " + name + " (removed)";
            EXPECT_EQ(differ, "") << "the files were not left as they were:\n" << run.output;
        }
        ExpectEachDisplayTrue(desk);
        // The first cut that breaks the rule is the one to read.
        if (HasFailure()) return;
    }
    // Asked of the row itself, not of the table: it holds whichever rows a
    // shard or a filter runs in this process.
    if (row.command.metUnmade && std::string(row.mode) == "enospc") {
        EXPECT_GT(unmade, 0) << "no cut met a failed write that no later write made good";
    }
}

INSTANTIATE_TEST_SUITE_P(EachCommand, CalibratorCommandLineCutTable, ::testing::ValuesIn(CutRows()),
                         [](const ::testing::TestParamInfo<CutRow>& info) {
                             std::string mode = info.param.mode;
                             mode[0] = static_cast<char>(std::toupper(mode[0]));
                             return std::string(info.param.command.name) + mode;
                         });

}  // namespace
