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
// says so), else 1 naming the file; cut by Ctrl-C, 3 with the files as they
// were, or 0 as the uncut run.
//
// The cuts are placed by a preload library (CliWriteCut.c) that counts the
// writer's renames over the settings files. The desk is calibrated once per
// process and copied for each cut.
#include "cli/CalibratorCommandLineTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "SLXMonitorIdentity.h"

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
    {"Calibrate", CutOnDisplay(1, {"calibrate"}), {}, 0},
    {"Check", CutOnDisplay(2, {"check"}), {}, 0},
    {"WhiteOffset", CutOnDisplay(1, {"settings", "white-offset", "2", "2"}), {}, 0},
    {"WhiteOffsetRefused", CutRefusedOnDisplay(1, {"settings", "white-offset", "2", "2"}), {"Okay"}, 64},
    {"LuminanceMode", CutOnDisplay(1, {"settings", "set", "luminance-mode", "fixed"}), {}, 0},
    {"LuminanceModeRefused", CutRefusedOnDisplay(1, {"settings", "set", "luminance-mode", "fixed"}), {"Okay"}, 64},
    {"ClearHistory", CutOnDisplay(2, {"settings", "clear-history"}), {}, 0},
    {"FirstCalibrate", CutOnDisplay(1, {"calibrate"}), {}, 0, true},
    // The quick path of a calibrated display makes its profile anew.
    {"CalibrateAtItsState", CutOnDisplay(1, {"calibrate"}), {}, 0, false, true},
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

class CalibratorCommandLineCutTable : public CalibratorCommandLineTest, public ::testing::WithParamInterface<CutRow> {
public:
    static void TearDownTestSuite() {
        std::error_code ignored;
        if (!desk_.empty()) std::filesystem::remove_all(desk_, ignored);
        desk_.clear();
    }

protected:
    // The desk of the rows: both displays calibrated, made once per process
    // in the first row's scratch and kept aside, with the scratch it was
    // made in (the files name it).
    void MakeDesk() {
        if (!desk_.empty()) return;
        WriteSetUp();
        for (int display : {1, 2}) {
            const CliTestRun run = Run(CutOnDisplay(display, {"calibrate"}));
            ASSERT_EQ(run.status, 0) << run.output;
        }
        char pattern[] = "/tmp/qvclidesk.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        std::filesystem::copy(root, pattern, std::filesystem::copy_options::recursive);
        desk_ = pattern;
        deskRoot_ = root;
    }
    // The scratch made the desk again: its files copied, the scratch they
    // were made in replaced by this one (of the same length) in every file.
    void CopyDesk() {
        ASSERT_EQ(root.size(), deskRoot_.size());
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(root)) std::filesystem::remove_all(entry, ignored);
        std::filesystem::copy(desk_, root, std::filesystem::copy_options::recursive);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::string bytes;
            {
                std::ifstream in(entry.path(), std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            bool changed = false;
            for (size_t at = 0; (at = bytes.find(deskRoot_, at)) != std::string::npos; at += root.size()) {
                bytes.replace(at, root.size(), root);
                changed = true;
            }
            if (changed) std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << bytes;
        }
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

    // The run with the cut: at the write numbered at (from 1), or none (0)
    // with each write's file kept in the log.
    CliTestRun RunCut(const CutCommand& command, const std::string& mode, int at, const std::string& log = "") {
        const std::string folder = SettingsFolder();
        extraEnvironment = {"LD_PRELOAD=" + std::string(QV_CLI_WRITE_CUT),
                            "QV_CUT_FOLDER=" + (command.atState ? StateFolder() : folder) + "/",
                            "QV_CUT_AT=" + std::to_string(at), "QV_CUT_MODE=" + mode,
                            "QV_CUT_LOCK=" + folder + "/MonitorInfo.plist.lock", "QV_CUT_HOLD_MS=1500"};
        if (!log.empty()) extraEnvironment.push_back("QV_CUT_LOG=" + log);
        const CliTestRun run = Run(command.args, command.operatorLines);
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

    static std::string desk_, deskRoot_;
    std::string deskMode_, deskDevice_;
};

std::string CalibratorCommandLineCutTable::desk_;
std::string CalibratorCommandLineCutTable::deskRoot_;

TEST_P(CalibratorCommandLineCutTable, EveryCutLeavesTheDisplaysTrue) {
    const CutRow& row = GetParam();
    MakeDesk();
    ASSERT_FALSE(desk_.empty());
    // The writes of the uncut run.
    CopyDesk();
    if (row.command.first) StartOverProof();
    const std::string log = root + "/cuts.log";
    const CliTestRun whole = RunCut(row.command, "none", 0, log);
    ASSERT_EQ(whole.status, row.command.status) << whole.output;
    const std::map<std::string, std::string> uncut = ReadAs();
    std::vector<std::string> writes;
    {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) writes.push_back(line);
    }
    ASSERT_FALSE(writes.empty()) << "the run wrote no settings file";

    // Ctrl-C comes at the records' writes: the run holds their lock there,
    // and the other process takes it as soon as the run lets go; in a first
    // calibration, Ctrl-C and the full disk at its settings file's.
    const std::string cutFile = row.command.first       ? "/" + SLXMonitorFileName(kCutProof) + ".plist"
                                : row.command.atState ? "/" + SLXMonitorFileName(kCutProof) + ".plist"
                                                        : std::string("/MonitorInfo.plist");
    for (size_t at = 1; at <= writes.size(); ++at) {
        const std::string& file = writes[at - 1];
        if ((std::string(row.mode) == "interrupt" || row.command.first || row.command.atState) &&
            (file.size() < cutFile.size() || file.compare(file.size() - cutFile.size(), cutFile.size(), cutFile) != 0))
            continue;
        SCOPED_TRACE(std::string(row.mode) + " at write " + writes[at - 1] + " of " + std::to_string(writes.size()));
        CopyDesk();
        if (row.command.first) StartOverProof();
        const std::map<std::string, std::string> desk = SettingsFiles(), deskAll = DeskFiles();
        deskMode_ = Value("SystemSetting.plist", "", "LuminosityMode");
        deskDevice_ = Value("SystemSetting.plist", "", "measurementDevice");
        const CliTestRun run = RunCut(row.command, row.mode, static_cast<int>(at));
        const std::string mode = row.mode;
        if (mode == "kill") {
            EXPECT_EQ(run.status, 128 + SIGKILL) << run.output;
        }
        // An accepted command: 0 only where its files read as its uncut
        // run's (a failed write said to be made good by a later one), else 1
        // naming the file; Ctrl-C cancels (its put-back waits for the lock
        // and finishes) or comes after the last change (in a calibration's
        // validation, which keeps the calibration).
        if (row.command.status == 0 && mode != "kill") {
            if (mode == "enospc") {
                EXPECT_TRUE(run.status == 0 || run.status == 1) << run.output;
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
}

INSTANTIATE_TEST_SUITE_P(EachCommand, CalibratorCommandLineCutTable, ::testing::ValuesIn(CutRows()),
                         [](const ::testing::TestParamInfo<CutRow>& info) {
                             std::string mode = info.param.mode;
                             mode[0] = static_cast<char>(std::toupper(mode[0]));
                             return std::string(info.param.command.name) + mode;
                         });

}  // namespace
