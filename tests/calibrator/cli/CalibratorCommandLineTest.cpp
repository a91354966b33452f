// The command-line front driven as a process: a scratch home, a simulated
// display set described by a file, a simulated instrument and a scripted
// operator; the exit status, the terminal lines and the closing report.
#include "cli/CalibratorCommandLineTestSupport.h"
#include "CliCommon.h"

#include <sys/xattr.h>

#include <algorithm>

namespace {

// What every refusal of exit status 64 ends with: where the help is.
const std::string kHelpLine = "Run \"qorvel-calibrate --help\" for the commands and options.\n";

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
        ExpectEveryReadingNumbered(run.output);
        // The show gives the record's date as a reader writes one, and the
        // measured luminance.
        const CliTestRun show = Run({"settings", "show"});
        EXPECT_TRUE(std::regex_search(show.output, std::regex("\n  last calibration = 20[0-9]{2}-[01][0-9]-[0-3][0-9] "
                                                              "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\n")))
            << show.output;
        EXPECT_TRUE(std::regex_search(show.output, std::regex("\n  measured maximum luminance = [0-9.]+ cd/m2\n")))
            << show.output;
        const std::string profile = root + "/home/xdg/icc/" + c.name + ".icc";
        ASSERT_TRUE(Has(run.output, "Profile: " + Quoted(profile))) << run.output;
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

// A run held to little address space ends with its words and an exit
// status, never a signal, wherever its memory runs out: a block refused
// (std::bad_alloc), a thread that cannot be started, libplist's nodes of a
// save (which it takes unchecked: the save first asks the system for their
// room, which one arena of the allocator for every thread makes the room
// its blocks are had of). Its limits run over 120 MB from the least that
// the program is loaded in.
TEST_F(CalibratorCommandLineTest, ARunShortOfMemoryEndsWithWordsNotASignal) {
    if (!kQvAddressSpaceCanBeHeld) GTEST_SKIP() << kQvAddressSpaceHeldNot;
    if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/prlimit to hold a run's address space";
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    const int loaded = LoadedInMegabytes();
    ASSERT_GT(loaded, 0) << "the program was loaded in no room up to 512 MB";
    bool short_ = false;
    for (int megabytes = loaded; megabytes <= loaded + 120; megabytes += 8)
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"settings", "show"}, std::vector<std::string>{"--sim-instrument", "i1display3", "check"},
              std::vector<std::string>{"--sim-instrument", "i1display3", "calibrate"}}) {
            SCOPED_TRACE(std::to_string(megabytes) + " MB: " + command.back());
            const CliTestRun run =
                Run(command, {}, nullptr, {"/usr/bin/prlimit", "--as=" + std::to_string(uint64_t(megabytes) << 20)});
            EXPECT_TRUE(run.status >= 0 && run.status < 3) << run.status << "\n" << run.output;
            EXPECT_FALSE(Has(run.output, "terminate called")) << run.output;
            short_ = short_ || Has(run.output, "qorvel-calibrate: not enough memory to go on");
        }
    EXPECT_TRUE(short_) << "no run was held short of memory";
}

// A settings store that the memory left cannot read is no damaged one: a
// check held to too little address space for the records of 20,000
// displays beside its own (about 12 MB as the calibrator writes them) ends
// with status 1, and where its reading of the store was refused, it says
// so ("cannot read ... (not enough memory to read a list of ... bytes)"):
// the store is left as it was, not kept aside, and no display starts over.
// Given the room, the check reads it and passes.
TEST_F(CalibratorCommandLineTest, AStoreTheMemoryLeftCannotReadIsLeftAsItWas) {
    if (!kQvAddressSpaceCanBeHeld) GTEST_SKIP() << kQvAddressSpaceHeldNot;
    if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/prlimit to hold a run's address space";
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    const std::string records = SettingsFolder() + "/MonitorInfo.plist";
    qvpPlist store;
    ASSERT_TRUE(qvpPlistReadFile(records, store) && store.IsDictionary() && store.GetDictionary().size() == 1);
    const qvpPlist own = store.GetDictionary().begin()->second;
    for (int i = 0; i < 20000; ++i) {
        const std::string name = "QVL_Qorvel Sim_SIM" + std::to_string(100000 + i);
        qvpPlist record = own;
        record.Set("MonI", qvpPlist::String(name));
        store.Set(name, record);
    }
    ASSERT_TRUE(SLXStoreWrite(records, store));
    const std::string before = FileBytes(records);
    const std::string unread = "cannot read " + CliPath(records) + " (not enough memory to read a list of " +
                               std::to_string(before.size()) + " bytes)";
    const int loaded = LoadedInMegabytes();
    ASSERT_GT(loaded, 0) << "the program was loaded in no room up to 512 MB";
    bool refused = false, passed = false;
    for (int megabytes = loaded; megabytes <= 1024; megabytes += 8) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        const CliTestRun run = Run({"--sim-instrument", "i1display3", "check"}, {}, nullptr,
                                   {"/usr/bin/prlimit", "--as=" + std::to_string(uint64_t(megabytes) << 20)});
        passed = run.status == 0;
        if (passed) break;
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_FALSE(Has(run.output, "Kept aside") || Has(run.output, "Started over")) << run.output;
        EXPECT_EQ(FileBytes(records), before);
        EXPECT_FALSE(std::filesystem::exists(records + ".damaged"));
        refused = refused || Has(run.output, unread);
    }
    EXPECT_TRUE(refused) << "no run was refused the store's reading";
    EXPECT_TRUE(passed) << "no run read the store";
}

// Damaged settings files: settings show, which only reads, reports one (what
// is wrong and where, and which commands keep it aside) and leaves them; a
// command that changes the settings keeps them aside and tells the user at
// the terminal, saying what was wrong.
TEST_F(CalibratorCommandLineTest, DamagedSettingsFilesAreKeptAsideAndReported) {
    const std::string folder = SettingsFolder();
    std::filesystem::create_directories(folder);
    for (const char* name : {"SystemSetting.plist", "MonitorInfo.plist"}) std::ofstream(folder + "/" + name) << "<plist>";
    const CliTestRun show = Run({"settings", "show"});
    EXPECT_EQ(show.status, 1) << show.output;
    EXPECT_TRUE(Has(show.output, "is damaged (the text ends at line 1 before its list is closed); it is left as it "
                                 "is: every other command (calibrate, check, lightbox, settings set, white-offset or "
                                 "clear-history) keeps it as "))
        << show.output;
    for (const char* name : {"SystemSetting.plist", "MonitorInfo.plist"}) {
        std::ifstream left(folder + "/" + name);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(left)), {}), "<plist>") << name;
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + name + ".damaged")) << name;
    }
    const CliTestRun run = Run({"--yes", "settings", "set", "lifespan", "3"});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* name : {"SystemSetting.plist", "MonitorInfo.plist"}) {
        const std::string path = folder + "/" + name;
        // Said in the calibrator's words, as it happens and with the run's
        // closing lines: the store's own line goes to the system log alone.
        const std::string said = "Kept aside: the damaged settings file \"" + path +
                                 "\" (the text ends at line 1 before its list is closed) as \"" + path +
                                 ".damaged\"; it starts afresh";
        size_t times = 0;
        for (size_t at = run.output.find(said); at != std::string::npos; at = run.output.find(said, at + 1)) ++times;
        EXPECT_EQ(times, 2u) << run.output;
        EXPECT_FALSE(Has(run.output, "was damaged")) << run.output;
        std::ifstream kept(path + ".damaged");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "<plist>") << name;
    }
}

// A system settings text whose readings differ only where no setting does (a
// note's mistyped end over an old pair of a key no setting has, a later
// note after it) is damaged all the same, and its message says no setting
// differs between them: settings show says so, and a command that keeps the
// file aside and starts both displays over says the same words on its "Kept
// aside" line, once a line (as it does so and again with its closing lines),
// a check and a change of a setting alike.
TEST_F(CalibratorCommandLineTest, ReadingsThatDifferInNoSettingAreSaidSoWhereTheFileIsKeptAside) {
    ASSERT_EQ(Run({"--yes", "settings", "set", "lifespan", "3"}).status, 0);
    const std::string path = SettingsFolder() + "/SystemSetting.plist";
    std::string text = FileBytes(path);
    const size_t at = text.find("<dict>\n");
    ASSERT_NE(at, std::string::npos) << text;
    text.insert(at + 7, "\t<!-- x ->\n\t<key>EditedBy</key>\n\t<string>Ann</string>\n\t<!-- y -->\n");
    const std::string words = "; no setting differs between those readings (they part only in keys no setting has, "
                              "or in ones that read as their defaults)";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    const CliTestRun show = Run({"settings", "show"});
    EXPECT_EQ(show.status, 1) << show.output;
    const std::string damaged = CliPath(path) + " is damaged (";
    const size_t from = show.output.find(damaged), to = show.output.find("); it is left as it is", from);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << show.output;
    const std::string fault = show.output.substr(from + damaged.size(), to - from - damaged.size());
    EXPECT_TRUE(fault.ends_with(words)) << fault;
    EXPECT_EQ(fault.find(words), fault.rfind(words)) << fault;
    const struct {
        const char* what;
        std::vector<std::string> args;
    } rows[] = {
        {"check", {"--sim-instrument", "i1display3", "check"}},
        {"settings set", {"--yes", "settings", "set", "lifespan", "5"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(path + ".damaged");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        const CliTestRun run = Run(row.args);
        const std::string said = "Kept aside: the damaged settings file " + CliPath(path) + " (" + fault + ") as " +
                                 CliPath(path + ".damaged") + "; it starts afresh\n";
        size_t times = 0;
        for (size_t n = run.output.find(said); n != std::string::npos; n = run.output.find(said, n + 1)) ++times;
        EXPECT_EQ(times, 2u) << run.output;
        EXPECT_TRUE(Has(run.output, "Started over: every display starts over under the default system settings"))
            << run.output;
        EXPECT_EQ(FileBytes(path + ".damaged"), text);
    }
}

// A number with blanks no one sees around it (a web page's copy puts a
// no-break space there) is the number Python's plistlib reads, in the
// system settings ("TargetY" as a <string> and as a <real>) and in the
// set-up file (a panel's "MaxLuminance") alike: the run goes on with it and
// says the blanks once, naming the file and the line. A blank within the
// digits leaves no number, which is refused as before (a set-up file's:
// ABadDisplaySetupFileIsNamedWithItsFault names it).
TEST_F(CalibratorCommandLineTest, ANumberBetweenBlanksNoOneSeesIsTheNumberPlistlibReads) {
    ASSERT_EQ(Run({"--yes", "settings", "set", "luminance-mode", "fixed"}).status, 0);
    const std::string system = SettingsFolder() + "/SystemSetting.plist", setUp = root + "/displays.plist";
    const std::string written = FileBytes(system);
    const size_t key = written.find("<key>TargetY</key>");
    const size_t from = written.find("<string>", key), to = written.find("</string>", from);
    ASSERT_TRUE(key != std::string::npos && from != std::string::npos && to != std::string::npos) << written;
    const std::string line = std::to_string(1 + std::count(written.begin(), written.begin() + long(from), '\n'));
    const auto note = [](const std::string& file, const std::string& line, const std::string& number,
                         const char* element) {
        return "Note: the file " + CliPath(file) + " has a slip of form on line " + line + " (the number \"" + number +
               "\" of a <" + element + ">, the blanks no one sees around it read as blanks): it is read as the list "
               "it holds, and left as it is\n";
    };
    const std::string nbsp = "<U+00A0>";
    const struct {
        const char* what;
        std::string targetY;  // the system settings' element; empty: as written
        std::string panel;    // more keys of the set-up file's panel
        int status;
        std::vector<std::string> said;  // each in the output
    } rows[] = {
        {"a <string> of the system settings, its no-break spaces by reference",
         "<string>&#xA0;120.000000&#xA0;</string>", "", 0,
         {"  target-luminance = 120.0\n", note(system, line, nbsp + "120.000000" + nbsp, "string")}},
        {"a <string> of the system settings, its no-break spaces as written",
         "<string>\xC2\xA0" "120.000000\xC2\xA0</string>", "", 0,
         {"  target-luminance = 120.0\n", note(system, line, nbsp + "120.000000" + nbsp, "string")}},
        {"a <real> of the system settings", "<real>&#xA0;120&#xA0;</real>", "", 0,
         {"  target-luminance = 120.0\n", note(system, line, nbsp + "120" + nbsp, "real")}},
        {"a <real> of the system settings, an ideographic space", "<real>&#x3000;120</real>", "", 0,
         {"  target-luminance = 120.0\n", note(system, line, "<U+3000>120", "real")}},
        {"a <string> of the system settings, a no-break space within the digits", "<string>1&#xA0;20.000000</string>",
         "", 1, {"holds a value that is no setting (its \"TargetY\" holds no number: \"1<U+00A0>20.000000\""}},
        {"the set-up file's panel", "", "<key>MaxLuminance</key><real>&#xA0;320&#xA0;</real>", 0,
         {note(setUp, "2", nbsp + "320" + nbsp, "real")}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string text = written;
        if (!row.targetY.empty()) text.replace(from, to + 9 - from, row.targetY);
        std::ofstream(system, std::ios::binary | std::ios::trunc) << text;
        WriteDisplay(1.0, row.panel);
        ASSERT_FALSE(HasFatalFailure());
        const CliTestRun show = Run({"settings", "show"});
        EXPECT_EQ(show.status, row.status) << show.output;
        for (const std::string& said : row.said) EXPECT_TRUE(Has(show.output, said)) << said << "\n" << show.output;
        EXPECT_EQ(show.output.find("has a slip"), show.output.rfind("has a slip")) << show.output;
        if (row.status != 0) {
            EXPECT_FALSE(Has(show.output, "has a slip")) << show.output;
        }
        EXPECT_EQ(FileBytes(system), text);
    }
}

// A 6-bit panel cannot bring its white onto the target: the run says so,
// with the nearest white it reached, and its report gives that as the
// reason.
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
    EXPECT_EQ(ReportLine(run.output, "Reason: ")
                  .rfind("The target white (x 0.3457, y 0.3585) is outside what the display can show; the nearest it "
                         "reaches is x 0.3",
                         0),
              0u)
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
        {{"--operator", "/", "check"}, "the operator script / is a folder, not a file of answers"},
        {{"--noise", "low", "check"}, "--noise needs --sim-instrument"},
        {{"--seed", "3", "calibrate"}, "--seed needs --sim-instrument"},
        {{"settings", "set", "lifespan", "2.5"}, "lifespan takes whole days from 1 to 14"},
        {{"settings", "set", "lifespan", "0"}, "lifespan takes whole days from 1 to 14"},
        {{"settings", "set", "lifespan", "-3"}, "lifespan takes whole days from 1 to 14"},
        {{"settings", "set", "lifespan", "15"}, "lifespan takes whole days from 1 to 14"},
        {{"settings", "set", "target-luminance", "0"}, "target-luminance takes cd/m2"},
        // Kept with six decimals, a target must read back as itself.
        {{"settings", "set", "target-luminance", "0.0000001"},
         "target-luminance is kept with six decimals, where 0.0000001 would be 0.000000"},
        {{"settings", "set", "target-luminance", "120.0000004"},
         "target-luminance is kept with six decimals, where 120.0000004 would be 120.000000"},
        {{"settings", "white-offset", "40", "0"}, "white-offset takes two numbers from -30 to 30"},
        // Kept with six decimals too, an offset must read back as itself.
        {{"settings", "white-offset", "1.0000004", "0"},
         "white-offset is kept with six decimals, where 1.0000004 would be 1.000000"},
        {{"settings", "white-offset", "0", "-2.5000001"},
         "white-offset is kept with six decimals, where -2.5000001 would be -2.500000"},
        {{"settings", "white-offset", "-30.5", "0"}, "white-offset takes two numbers from -30 to 30"},
        {{"settings", "white-offset", "30.5", "0"}, "white-offset takes two numbers from -30 to 30"},
        {{"settings", "white-offset", "0", "-30.5"}, "white-offset takes two numbers from -30 to 30"},
        {{"settings", "white-offset", "0", "30.5"}, "white-offset takes two numbers from -30 to 30"},
    };
    ASSERT_EQ(Run({"settings", "set", "lifespan", "1"}).status, 0);
    for (const auto& c : cases) {
        const CliTestRun run = Run(c.args);
        EXPECT_EQ(run.status, 64) << c.message << "\n" << run.output;
        EXPECT_TRUE(Has(run.output, c.message)) << run.output;
    }
    // A refused value is never stored: the file keeps its life span.
    qvpPlist settings;
    ASSERT_TRUE(qvpPlistReadFile(SettingsFolder() + "/SystemSetting.plist", settings));
    const qvpPlist* lifeSpan = settings.Find("lifeSpan");
    ASSERT_TRUE(lifeSpan && lifeSpan->IsString());
    EXPECT_EQ(lifeSpan->GetString(), "1");
    // A display that is not there is refused before any work, as a value
    // the user gave.
    const CliTestRun missing = Run({"--display", "7", "check"});
    EXPECT_EQ(missing.status, 64);
    EXPECT_TRUE(Has(missing.output, "no display 7 (the set-up has one display)\n" + kHelpLine)) << missing.output;
}

TEST_F(CalibratorCommandLineTest, ABadDisplaySetupFileIsNamedWithItsFault) {
    std::stringstream whole;
    whole << std::ifstream(root + "/displays.plist").rdbuf();
    const std::string good = whole.str(), panel = "<key>Panel</key><dict>";
    const auto crOnly = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', '\r');
        return text;
    };
    auto withPanelKey = [&](const std::string& key) {
        std::string text = good;
        text.insert(text.find(panel) + panel.size(), key);
        return text;
    };
    auto withID = [&](const std::string& value) {
        std::string text = good;
        const std::string id = "<key>ID</key><integer>1</integer>";
        return text.replace(text.find(id), id.size(), "<key>ID</key>" + value);
    };
    const std::string serial = ": entry 1 of \"Displays\" (display 1), \"Panel\": bad panel setting Serial: ";
    const std::string rule =
        "; \"Serial\" is 1 to 13 printable ASCII characters (bytes 0x20 to 0x7E), the last not a space";
    const struct {
        const char* what;
        std::string text;  // none: no file
        std::string message;
    } cases[] = {
        {"missing", "", ": cannot be read (No such file or directory)"},
        // The variable is set: the file is at fault, not the system.
        {"no display", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Displays</key>"
                       "<array/></dict></plist>\n",
         ": \"Displays\" lists no display"},
        // A refused serial states the rule it breaks.
        {"serial of 14", withPanelKey("<key>Serial</key><string>SIM00012345678</string>"),
         serial + "\"SIM00012345678\" has 14 characters" + rule},
        {"serial with a tab", withPanelKey("<key>Serial</key><string>SIM\t1</string>"),
         serial + "\"SIM<U+0009>1\" holds <U+0009> at 4 (a control character)" + rule},
        {"serial with a non-ASCII letter", withPanelKey("<key>Serial</key><string>SIM\xC3\xA9</string>"),
         serial + "\"SIM\xC3\xA9\" holds \xC3\xA9 at 4 (no ASCII)" + rule},
        // A web page's copy: a character no one sees is named as every
        // message names one, and a number is named as the file holds it
        // (around it a no-break space is a blank, read past).
        {"serial with a no-break space", withPanelKey("<key>Serial</key><string>SIM&#xA0;1</string>"),
         serial + "\"SIM<U+00A0>1\" holds <U+00A0> at 4 (no ASCII)" + rule},
        {"luminance with no-break spaces within its digits",
         withPanelKey("<key>MaxLuminance</key><real>&#xA0;3&#xA0;20&#xA0;</real>"),
         ": entry 1 of \"Displays\" (display 1), \"Panel\": bad panel setting MaxLuminance: "
         "\"<U+00A0>3<U+00A0>20<U+00A0>\" is no number"},
        {"serial ending with a space", withPanelKey("<key>Serial</key><string>SIM1 </string>"),
         serial + "\"SIM1 \" ends with a space" + rule},
        {"serial with &#10;", withPanelKey("<key>Serial</key><string>SIM&#10;1</string>"),
         serial + "\"SIM<U+000A>1\" holds <U+000A> at 4 (a control character)" + rule},
        // A text the reader refuses is named by its line and key.
        {"serial with &#0;", withPanelKey("<key>Serial</key><string>SIM&#0;1</string>"),
         ": not a property list: line 2, entry 1 of \"Displays\", \"Panel\", \"Serial\": \"&#0;\" names no character"},
        {"truncated", good.substr(0, good.find("<key>Flare</key>")), ": not a property list: the text ends at line 2 without </plist>"},
        // Lines are counted as XML counts them: a CR alone ends one.
        {"truncated, its line ends CR alone", crOnly(good.substr(0, good.find("<key>Flare</key>"))),
         ": not a property list: the text ends at line 2 without </plist>"},
        {"gamma 0", withPanelKey("<key>Gamma</key><array><real>0</real><real>0</real><real>0</real></array>"),
         ": entry 1 of \"Displays\" (display 1), \"Panel\": bad panel setting Gamma"},
        {"name too long", withPanelKey("<key>Name</key><string>Qorvel Simulator</string>"),
         ": entry 1 of \"Displays\" (display 1), \"Panel\": bad panel setting Name"},
        // A display number that is text or negative is no display 0 or 4294967291.
        {"ID as text", withID("<string>one</string>"),
         ": entry 1 of \"Displays\": \"ID\" is no display number (a whole number from 1 to 4294967295)"},
        {"ID -5", withID("<integer>-5</integer>"),
         ": entry 1 of \"Displays\": \"ID\" is no display number (a whole number from 1 to 4294967295)"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(root + "/displays.plist");
        if (!c.text.empty()) std::ofstream(root + "/displays.plist") << c.text;
        const CliTestRun run = Run({"settings", "show"});
        EXPECT_EQ(run.status, 64) << c.what << "\n" << run.output;
        EXPECT_TRUE(Has(run.output, "no display found: the display set-up file (QORVEL_DISPLAYS) " + root +
                                        "/displays.plist" + c.message))
            << c.what << "\n" << run.output;
        EXPECT_TRUE(run.output.ends_with(kHelpLine)) << c.what << "\n" << run.output;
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
    EXPECT_TRUE(Has(run.output, "Profile: \"" + root + "/home/xdg/icc/")) << run.output;
}

TEST_F(CalibratorCommandLineTest, SettingsShowRefuseChangesBeforeCalibrationAndClearHistory) {
    // Refused changes give this refusal's own reason, never the last alert
    // of the settings view ("You have changed a setting - please calibrate").
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refusals[] = {
        {{"settings", "set", "target-luminance", "120"},
         "Error: target-luminance was not changed: it is used only with luminance-mode fixed (now max); set that "
         "first"},
        {{"settings", "white-offset", "1", "-2"},
         "Error: the white offset was not changed: Monitor not calibrated: Please calibrate - Clear History first if "
         "calibration failed"},
    };
    for (const auto& c : refusals) {
        const CliTestRun run = Run(c.args);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Has(run.output, std::string(c.error) + "\n")) << run.output;
        EXPECT_FALSE(Has(run.output, "Error: the setting was not changed (You have changed")) << run.output;
    }

    // The show names the settings and values as `settings set` takes them.
    CliTestRun run = Run({"settings", "show"});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* line : {"  luminance-mode = max\n", "  target-luminance = 160.0\n", "  instrument = i1pro\n",
                             "  lifespan = 1\n", "  white-offset = 0.00 0.00\n", "  calibrated = no\n",
                             "  measured maximum luminance = not measured\n"})
        EXPECT_TRUE(Has(run.output, line)) << line << run.output;
    EXPECT_TRUE(Has(run.output, "  profile = " + root + "/display.icc")) << run.output;
    EXPECT_FALSE(Has(run.output, "LuminosityMode")) << run.output;
    EXPECT_FALSE(Has(run.output, "MeasurementDevice")) << run.output;
    // What set takes, show gives back.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"instrument", "i1display3"}, {"luminance-mode", "fixed"}, {"target-luminance", "120"}, {"lifespan", "7"}}) {
        run = Run({"settings", "set", key, value});
        EXPECT_EQ(run.status, 0) << key << "\n" << run.output;
        const std::string shown = key == "target-luminance" ? "120.0" : value;
        EXPECT_TRUE(Has(run.output, "  " + key + " = " + shown + "\n")) << run.output;
        // The alerts agree with what is stored: nothing says a change is
        // refused that is then stored.
        EXPECT_FALSE(Has(run.output, "Alert: Please Calibrate before changing prefs")) << run.output;
        if (key == "target-luminance") {
            EXPECT_TRUE(Has(run.output, "The target luminance is now 120.0 cd/m2: no display is calibrated\n"))
                << run.output;
        }
    }
    run = Run({"settings", "clear-history"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "Calibration history of ")) << run.output;
}

TEST_F(CalibratorCommandLineTest, LightboxMeasuresThePaper) {
    // Each instrument, the spectrophotometers (the default) calibrated on
    // their plaque first as a calibration does.
    for (const char* instrument : {"i1display3", "i1pro", "i1pro3"}) {
        for (const char* task : {"measure-target", "measure"}) {
            const CliTestRun run = Run({"--sim-instrument", instrument, "--sim-lightbox", "lightbox", task});
            EXPECT_EQ(run.status, 0) << instrument << " " << task << "\n" << run.output;
            EXPECT_TRUE(Has(run.output, std::string("Lightbox ") + task + ": ")) << run.output;
            EXPECT_FALSE(Has(run.output, std::string(task) + ": failed")) << run.output;
        }
    }
    // Without an instrument nothing can be measured, and the run says why.
    const CliTestRun run = Run({"--sim-lightbox", "lightbox", "measure"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "No instrument was found; --sim-instrument i1pro|i1pro3|i1display3 attaches a "
                                "simulated one."))
        << run.output;
}

TEST_F(CalibratorCommandLineTest, MonitorCheckPassesThenFailsOnADriftedPanel) {
    // An option's value after "=" as after a blank.
    CliTestRun run = Run({"--sim-instrument=i1display3", "check"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(Has(run.output, "Outcome: succeeded (exit status 0)")) << run.output;
    EXPECT_TRUE(Has(run.output, "Verdict: pass")) << run.output;
    // The verdict is on colour: the report says so where the white's
    // luminance stands beside the target's.
    EXPECT_TRUE(std::regex_search(
        run.output, std::regex("\nWhite \\(measured\\): x [0-9.]+ y [0-9.]+, [0-9.]+ cd/m2; target x [0-9.]+ y "
                               "[0-9.]+, (maximum luminance|[0-9.]+ cd/m2) \\(the luminance is not judged by a "
                               "check\\)\n")))
        << run.output;
    // Each reading a line with its patch, its place in the chart and its
    // colour; the instrument measures each patch twice (a mean) here.
    EXPECT_TRUE(Has(run.output, "Reading 1 (patch 1 of 11, RGB 255 255 255): L* ")) << run.output;
    EXPECT_TRUE(Has(run.output, "Reading 11 (patch 11 of 11, RGB ")) << run.output;
    EXPECT_TRUE(Has(run.output, "Readings: 11 (24 instrument measurements, with the i1display3)")) << run.output;
    ExpectEveryReadingNumbered(run.output);
    EXPECT_TRUE(Has(run.output, "Profile: " + root + "/display.icc\n")) << run.output;

    // The blue gain at 0.85: the white rule fails with its own message, the
    // exit status tells a failed check from a failed run.
    WriteDisplay(0.85);
    run = Run({"--sim-instrument", "i1display3", "check"});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_TRUE(Has(run.output, "Verdict: FAIL - White calibration required  - deltaE white = ")) << run.output;
    EXPECT_TRUE(Has(run.output, "FAIL")) << run.output;

    // No instrument at all: the run fails, and says how to attach one.
    for (const char* command : {"check", "calibrate"}) {
        run = Run({command});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Has(run.output, "Outcome: failed")) << run.output;
        EXPECT_TRUE(Has(run.output, "No instrument was found; --sim-instrument i1pro|i1pro3|i1display3 attaches a "
                                    "simulated one."))
            << run.output;
    }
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

    // SIGINT, SIGTERM and SIGHUP during a calibration's readings cancel it
    // alike: the display is put back as it was and the report printed.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        bool sent = false;
        int readings = 0;
        run = Run({"--sim-instrument", "i1display3", "calibrate"}, {}, [&](const std::string& line, pid_t pid) {
            if (line.rfind("Reading ", 0) == 0 && ++readings == 3) {
                sent = true;
                ::kill(pid, signal);
            }
        });
        EXPECT_TRUE(sent) << run.output;
        EXPECT_EQ(run.status, 3) << run.output;
        EXPECT_TRUE(Has(run.output, "Outcome: cancelled (exit status 3)")) << run.output;
        EXPECT_TRUE(Has(run.output, "Profile: " + root + "/display.icc\n")) << run.output;
    }
}

// The closing report of each way a calibration ends, with its exit status;
// each starts from a display never calibrated, and the settings show
// afterwards agrees with the report.
TEST_F(CalibratorCommandLineTest, TheReportTellsEachOutcomeWithItsExitStatus) {
    // kCancelMeetsTask: the program of CliCancelMeetsTask.cpp, which cancels
    // the validation itself and posts the main thread's message of the cancel
    // while the task posts its own (placed, not left to chance): what the
    // observers of the two posts write, one thread's write must not meet
    // the other's (a sanitizer's report, or a corrupted heap in a plain
    // build).
    // kCancelMeetsKept: the same program holds the task where the calibration
    // is kept, its validation passed, until the main thread has cancelled the
    // window: the cancel came too late, and every word of the run says the
    // calibration succeeded.
    enum CancelAt { kNoCancel, kCancelInValidation, kCancelInReadings, kCancelMeetsTask, kCancelMeetsKept };
    const struct {
        const char* name;
        bool badValidationChart;     // the validation's chart cannot be read
        CancelAt cancel;  // by SIGINT
        int status;
        const char* outcome;
        const char* validation;
        bool kept;                   // the new profile is installed and recorded
    } cases[] = {
        {"succeeded", false, kNoCancel, 0, "Outcome: succeeded (exit status 0)", "Validation: pass", true},
        {"validation failed", true, kNoCancel, 2, "Outcome: validation failed (exit status 2)",
         "Validation: FAIL before a verdict (the calibration is kept; see the work log)", true},
        {"cancelled in the validation", false, kCancelInValidation, 4,
         "Outcome: succeeded, validation cancelled (exit status 4)", "Validation: cancelled (the calibration is kept)",
         true},
        {"cancelled", false, kCancelInReadings, 3, "Outcome: cancelled (exit status 3)", "Validation: not reached", false},
        {"the cancel's message meets the task's", false, kCancelMeetsTask, 4,
         "Outcome: succeeded, validation cancelled (exit status 4)", "Validation: cancelled (the calibration is kept)",
         true},
        {"the cancel meets the calibration as it is kept", false, kCancelMeetsKept, 0,
         "Outcome: succeeded (exit status 0)", "Validation: pass", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        extraEnvironment.clear();
        calibrateProgram =
            c.cancel == kCancelMeetsTask || c.cancel == kCancelMeetsKept ? QV_CLI_CANCEL_MEETS_TASK : QV_CALIBRATE_PROGRAM;
        if (c.cancel == kCancelMeetsKept) extraEnvironment.push_back("QV_CANCEL_AT_KEPT=1");
        if (c.badValidationChart) {
            std::filesystem::copy(QV_CALIBRATOR_RESOURCES, root + "/resources");
            std::ofstream(root + "/resources/RGBCGATS11withCMY.txt") << "not a chart\n";
            extraEnvironment.push_back("QORVEL_RESOURCES=" + root + "/resources");
        }
        bool sent = false;
        int readings = 0;
        const CliTestRun run = Run({"--sim-instrument", "i1display3", "calibrate"}, {}, [&](const std::string& line, pid_t pid) {
            if (sent) return;
            if (line.rfind("Reading ", 0) == 0) ++readings;
            // The calibration is recorded and installed when it says so; the
            // validation follows.
            if ((c.cancel == kCancelInValidation && line == "Message: Calibration Successful") ||
                (c.cancel == kCancelInReadings && readings == 3)) {
                sent = true;
                ::kill(pid, SIGINT);
            }
        });
        calibrateProgram = QV_CALIBRATE_PROGRAM;
        EXPECT_EQ(sent, c.cancel == kCancelInValidation || c.cancel == kCancelInReadings) << run.output;
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_FALSE(Has(run.output, "Sanitizer")) << run.output;
        if (c.cancel == kCancelMeetsTask) {
            // The posts met as placed: the task's message, then the cancel
            // and its message, the last the run's.
            const size_t task = run.output.find("\nMessage: Calibration Successful; the validation was cancelled\n");
            const size_t cancelling = run.output.find("\nCancelling\n");
            const size_t cancel = run.output.find("\nMessage: Work cancelled.\n");
            EXPECT_TRUE(task < cancelling && cancelling < cancel && cancel != std::string::npos) << run.output;
            EXPECT_EQ(ReportLine(run.output, "Last message: "), "Work cancelled.") << run.output;
            // They met: the task was held while the cancel was posted.
            EXPECT_FALSE(Has(run.output, "cancel was not posted within a minute")) << run.output;
        }
        if (c.cancel == kCancelMeetsKept) {
            // The cancel reached the window before the outcome was set.
            EXPECT_TRUE(Has(run.output, "\nCancelling\n")) << run.output;
            EXPECT_FALSE(Has(run.output, "cancel was not posted within a minute")) << run.output;
            EXPECT_TRUE(Has(run.output, "\nCancel: it came too late: ")) << run.output;
            EXPECT_TRUE(Has(run.output, "\nResult: succeeded\n")) << run.output;
            EXPECT_FALSE(Has(run.output, "Result: cancelled")) << run.output;
        }
        EXPECT_TRUE(Has(run.output, std::string("\n") + c.outcome + "\n")) << run.output;
        EXPECT_TRUE(Has(run.output, std::string("\n") + c.validation + "\n")) << run.output;
        // A cancelled validation is no failed one.
        if (c.cancel == kCancelInValidation) { EXPECT_FALSE(Has(run.output, "Validation failed")) << run.output; }
        // A run that put the display back does not show the white it
        // measured beside the white of the display as put back as one.
        const bool putBack = c.status == 3;
        EXPECT_EQ(Has(run.output, "\nWhite (measured, before the display was put back): "), putBack) << run.output;
        EXPECT_EQ(Has(run.output, "\nWhite (simulator, noise-free, the display as put back): "), putBack) << run.output;
        EXPECT_EQ(Has(run.output, "\nWhite (simulator, noise-free): "), !putBack) << run.output;
        const std::string profile = c.kept ? Quoted(ProfileFolder() + "/QVL_Qorvel Sim_SIM0001.icc") : root + "/display.icc";
        EXPECT_EQ(ReportLine(run.output, "Profile: "), profile) << run.output;
        const CliTestRun show = Run({"settings", "show"});
        EXPECT_EQ(show.status, 0) << show.output;
        EXPECT_TRUE(Has(show.output, std::string("  calibrated = ") + (c.kept ? "yes" : "no") + "\n")) << show.output;
        EXPECT_TRUE(Has(show.output, "  profile = " + profile + "\n")) << show.output;
    }
}

// A signal that comes while the program waits to write its closing words (a
// terminal paused with Ctrl-S, a pipe whose reader lags) does not cut them:
// the report, or the lightbox's result, is written whole once the reader
// takes it, and the run's status is what the report says; the cancel came
// too late, and the run says so after them. The reader's pipe is full from
// the start, so with --quiet the program's first write of its output is
// those words, and the signal is sent once it waits there. A settings set,
// white-offset or clear-history says them once its change is stored and past
// its alert: the change stands, as a show then finds it; one that changed
// nothing does not say it stored.
TEST_F(CalibratorCommandLineTest, ClosingWordsHeldUpByAPausedReaderAreWrittenWhole) {
    if (!SystemCallsSeen()) GTEST_SKIP() << "no thread's system call can be seen here (/proc/<pid>/syscall)";
    const struct {
        std::vector<std::string> args;
        int signal;
        std::vector<const char*> said;
        const char* shown = nullptr;  // what a show says afterwards (none: no show)
        bool calibrated = false;      // run on a display calibrated first
    } rows[] = {
        {{"--quiet", "--sim-instrument", "i1display3", "check"}, SIGINT,
         {"\nOutcome: succeeded (exit status 0)\n", "\nVerdict: pass\n", "\nWork log: ",
          "\nCancel: it came too late: the monitor check had ended; its outcome stands\n"}},
        {{"--quiet", "--sim-instrument", "i1display3", "calibrate"}, SIGTERM,
         {"\nOutcome: succeeded (exit status 0)\n", "\nValidation: pass\n", "\nWork log: ",
          "\nCancel: it came too late: the calibration had been made, recorded and validated; it is kept\n"}},
        {{"--quiet", "--sim-instrument", "i1display3", "--sim-lightbox", "lightbox", "auto-set"}, SIGHUP,
         {"Lightbox auto-set: lamp level ",
          "\nCancel: it came too late: the lightbox auto-set had ended; its outcome stands\n"}},
        {{"--quiet", "settings", "set", "luminance-mode", "fixed"}, SIGINT,
         {"The luminance mode is now fixed: every display starts over", "\n  luminance-mode = fixed\n",
          "\nCancel: it came too late: the luminance-mode change had been stored; it stands\n"},
         "\n  luminance-mode = fixed\n"},
        {{"--quiet", "settings", "set", "lifespan", "1"}, SIGTERM,
         {"lifespan is already 1: nothing was changed\n",
          "\nCancel: it came too late: the lifespan change had ended; its outcome stands\n"},
         "\n  lifespan = 1\n"},
        {{"--quiet", "settings", "white-offset", "1.5", "-2"}, SIGINT,
         {"\n  white-offset = 1.50 -2.00\n",
          "\nCancel: it came too late: the white offset change had been stored; it stands\n"},
         "\n  white-offset = 1.50 -2.00\n", true},
        {{"--quiet", "settings", "clear-history"}, SIGTERM,
         {" cleared\n",
          "\nCancel: it came too late: the clearing of the calibration history had been stored; it stands\n"},
         "\n  calibrated = no\n", true},
    };
    separateErrors = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args.back());
        TearDown();
        SetUp();
        if (row.calibrated) {
            ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
        }
        signalWhileWriting = row.signal;
        const CliTestRun run = Run(row.args);
        signalWhileWriting = 0;
        EXPECT_EQ(run.status, 0) << run.output << run.errors;
        for (const char* words : row.said) EXPECT_TRUE(Has(run.output, words)) << words << "\n" << run.output;
        EXPECT_FALSE(run.output.empty() || run.output.back() != '\n') << run.output;
        // Said once, after the closing words.
        const size_t late = run.output.find("\nCancel: it came too late: ");
        EXPECT_EQ(late, run.output.rfind("\nCancel: it came too late: ")) << run.output;
        if (late != std::string::npos) {
            EXPECT_EQ(run.output.find('\n', late + 1) + 1, run.output.size()) << run.output;
        }
        if (row.shown) {
            const CliTestRun show = Run({"settings", "show"});
            EXPECT_EQ(show.status, 0) << show.output;
            EXPECT_TRUE(Has(show.output, row.shown)) << row.shown << "\n" << show.output;
        }
    }
}

// A show reads only: after a cancelled re-calibration two shows agree, the
// settings folder is as it was, and the record and the profile in force
// are what the cancelled run's report said.
TEST_F(CalibratorCommandLineTest, SettingsShowWritesNothingAndAgreesWithACancelledRun) {
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    int readings = 0;
    const CliTestRun cancelled = Run({"--sim-instrument", "i1display3", "calibrate"}, {}, [&](const std::string& line, pid_t pid) {
        if (line.rfind("Reading ", 0) == 0 && ++readings == 3) ::kill(pid, SIGINT);
    });
    ASSERT_EQ(cancelled.status, 3) << cancelled.output;
    const std::string reported = ReportLine(cancelled.output, "Profile: ");
    EXPECT_EQ(reported, Quoted(ProfileFolder() + "/QVL_Qorvel Sim_SIM0001.icc")) << cancelled.output;

    const std::string folder = SettingsFolder();
    const auto before = FolderContents(folder);
    const CliTestRun first = Run({"settings", "show"});
    const CliTestRun second = Run({"settings", "show"});
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(first.output, second.output);
    EXPECT_TRUE(Has(first.output, "  calibrated = yes\n")) << first.output;
    EXPECT_TRUE(Has(first.output, "  profile = " + reported + "\n")) << first.output;
    EXPECT_TRUE(FolderContents(folder) == before) << "a settings show changed " << folder;
    // The display is checked against the profile the record names.
    const CliTestRun check = Run({"--sim-instrument", "i1display3", "check"});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(ReportLine(check.output, "Profile: "), reported) << check.output;
}

// A second changing run of a display is refused while the first holds the
// display's lock; a show goes on beside it.
TEST_F(CalibratorCommandLineTest, ASecondRunOfADisplayIsRefusedWhileItsShowsGoOn) {
    CliTestRun second, show;
    bool started = false;
    // The first run waits at its output while the others run.
    smallPipe = true;
    const CliTestRun first = Run({"--sim-instrument", "i1display3", "calibrate"}, {}, [&](const std::string& line, pid_t pid) {
        if (started || line.rfind("Reading ", 0) != 0) return;
        started = true;
        second = Run({"--sim-instrument", "i1display3", "calibrate"});
        show = Run({"settings", "show"});
        EXPECT_TRUE(Has(second.output, "display 1 is in use by another run (process " + std::to_string(pid) +
                                           "): nothing was changed"))
            << second.output;
    });
    ASSERT_TRUE(started) << first.output;
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_FALSE(Has(second.output, "Reading ")) << second.output;
    EXPECT_EQ(show.status, 0) << show.output;
    // The display is free again once the first has ended.
    EXPECT_EQ(Run({"settings", "clear-history"}).status, 0);
}

// Folders that take no file and files that cannot be read: the run names the
// folder or file with the system's reason and fails (1), judging nothing and
// storing nothing.
// What a run's writes keep of the files they replace. A first calibration
// under umask 077 leaves every file it makes private. Then the settings
// files are given modes, an access list and (as root) a group of their own,
// and the display's settings file is made a link to a file kept elsewhere,
// as dotfiles are: every command that rewrites them, accepted or refused,
// keeps each file's mode, owner, group and access list, and the link.
TEST_F(CalibratorCommandLineTest, RewrittenFilesKeepTheirPermissionsAccessListsAndLinks) {
    const std::vector<std::string> colorimeter = {"--sim-instrument", "i1display3"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), colorimeter.begin(), colorimeter.end());
        return args;
    };
    {
        struct Umask {
            const mode_t previous = ::umask(077);
            ~Umask() { ::umask(previous); }
        } const privately;
        ASSERT_EQ(Run(with({"--yes", "calibrate"})).status, 0);
    }
    std::vector<std::string> made;
    for (const std::string& top : {root + "/home", root + "/state.plist"}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(top)) made.push_back(top);
        for (auto it = std::filesystem::recursive_directory_iterator(top, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file()) made.push_back(it->path().string());
    }
    EXPECT_GT(made.size(), 5u);
    for (const std::string& file : made) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 077, 0u) << file << " is " << std::oct << (info.st_mode & 07777);
    }

    // The display's settings file, kept elsewhere behind a link.
    const std::string folder = SettingsFolder();
    std::string own;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".plist" && name != "MonitorInfo.plist" && name != "SystemSetting.plist" &&
            name != "LightboxSetting.plist")
            own = entry.path().string();
    }
    ASSERT_FALSE(own.empty());
    const std::string kept = root + "/dotfiles/" + std::filesystem::path(own).filename().string();
    std::filesystem::create_directories(root + "/dotfiles");
    std::filesystem::rename(own, kept);
    std::filesystem::create_symlink(kept, own);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // Owner rw, user 1 r, group none, mask r, others none.
    const unsigned char list[] = {2, 0, 0, 0, 0x01, 0, 6, 0, 0xff, 0xff, 0xff, 0xff, 0x02, 0, 4, 0, 1, 0, 0, 0, 0x04,
                                  0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x10, 0, 4, 0, 0xff, 0xff, 0xff, 0xff, 0x20, 0,
                                  0, 0, 0xff, 0xff, 0xff, 0xff};
    const std::vector<std::string> files = {kept, folder + "/MonitorInfo.plist", folder + "/SystemSetting.plist"};
    const mode_t modes[] = {0600, 0640, 0604};
    bool listed = true;
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(::chmod(files[i].c_str(), modes[i]), 0) << files[i];
        if (::geteuid() == 0) { ASSERT_EQ(::chown(files[i].c_str(), -1, 50), 0) << files[i]; }
        if (i < 2 && ::setxattr(files[i].c_str(), "system.posix_acl_access", list, sizeof list, 0) != 0) listed = false;
    }
    if (!listed) std::printf("no access lists: %s takes none\n", folder.c_str());

    struct Kept {
        mode_t mode;
        uid_t uid;
        gid_t gid;
        std::string list;
    };
    auto keptOf = [](const std::string& file) {
        struct stat info {};
        Kept k{0, 0, 0, ""};
        if (::stat(file.c_str(), &info) != 0) return k;
        k = {info.st_mode & 07777, info.st_uid, info.st_gid, ""};
        char bytes[256];
        const ssize_t n = ::getxattr(file.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
        if (n > 0) k.list.assign(bytes, static_cast<size_t>(n));
        return k;
    };
    std::vector<Kept> before;
    for (const std::string& file : files) before.push_back(keptOf(file));
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> operatorLines;
    } runs[] = {
        {{"--yes", "settings", "white-offset", "1", "1"}, {}},
        {{"settings", "white-offset", "2", "2"}, {"Okay"}},  // refused: nothing stored
        {{"--yes", "settings", "set", "lifespan", "2"}, {}},
        {with({"--yes", "calibrate"}), {}},
        {{"--yes", "settings", "set", "luminance-mode", "fixed"}, {}},
        {{"--yes", "settings", "clear-history"}, {}},
        {with({"--yes", "calibrate"}), {}},
    };
    for (const auto& r : runs) {
        std::string line;
        for (const auto& a : r.args) line += " " + a;
        SCOPED_TRACE(line);
        const std::string settingsBefore = [&] {
            std::ifstream in(kept, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        const CliTestRun run = Run(r.args, r.operatorLines);
        if (r.operatorLines.empty()) EXPECT_EQ(run.status, 0) << run.output;
        else EXPECT_TRUE(Has(run.output, "nothing was stored")) << run.output;
        EXPECT_TRUE(std::filesystem::is_symlink(own)) << "the display's settings file is no longer a link";
        for (size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i]);
            const Kept now = keptOf(files[i]);
            EXPECT_EQ(now.mode, before[i].mode) << std::oct << now.mode << " after, " << before[i].mode << " before";
            EXPECT_EQ(now.uid, before[i].uid);
            EXPECT_EQ(now.gid, before[i].gid);
            EXPECT_TRUE(now.list == before[i].list) << "the access list was not kept";
        }
        std::ifstream in(kept, std::ios::binary);
        const std::string settingsAfter(std::istreambuf_iterator<char>(in), {});
        if (!r.operatorLines.empty()) {
            EXPECT_EQ(settingsAfter, settingsBefore) << "a refused change rewrote the file";
        }
    }
    // What the runs left beside the files: nothing.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(CalibratorCommandLineTest, ReadOnlyAndUnreadableFilesAreNamedWithTheirReason) {
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    const std::string folder = SettingsFolder();
    const std::string profile = ProfileFolder() + "/QVL_Qorvel Sim_SIM0001.icc";
    const std::vector<std::string> ownNamespace = OwnMountNamespace();
    // A read-only bind mount of the target over itself, in the namespace.
    // (97: the mount could not be made.)
    const std::string readOnly =
        "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" || exit 97; shift; exec \"$@\"";
    const struct {
        const char* name;
        bool mountReadOnly;  // else the target gets the mode below
        mode_t mode;
        std::string target;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"read-only settings folder", true, 0, folder, {"settings", "set", "lifespan", "5"},
         "cannot write to the settings folder " + Quoted(folder) + " (Read-only file system): nothing was changed"},
        {"read-only home", true, 0, root + "/home", {"--sim-instrument", "i1display3", "check"},
         "cannot write to the settings folder " + Quoted(folder) + " (Read-only file system)"},
        // The lock file is there and can be opened, but the settings file
        // cannot be replaced: the value read back from it tells.
        {"settings folder that takes no new file", false, 0555, folder,
         {"--sim-instrument", "i1display3", "settings", "set", "lifespan", "5"},
         "Error: lifespan was not changed: cannot write " + folder + "/SystemSetting.plist (Permission denied)"},
        {"unreadable profile folder: check", false, 0, ProfileFolder(), {"--sim-instrument", "i1display3", "check"},
         "cannot read the display's calibrated profile " + Quoted(profile) + " (Permission denied)"},
        {"unreadable records", false, 0, folder + "/MonitorInfo.plist", {"settings", "show"},
         "cannot read " + Quoted(folder + "/MonitorInfo.plist") + " (Permission denied)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> wrapper;
        std::string whyNot;
        if (c.mountReadOnly) {
            if (ownNamespace.empty()) whyNot = "no mount namespace can be made here (unshare -m)";
            wrapper = ownNamespace;
            wrapper.insert(wrapper.end(), {"/bin/sh", "-c", readOnly, "sh", c.target});
        } else {
            wrapper = WherePermissionsCount(whyNot);
        }
        if (!whyNot.empty()) {
            qvTestSkipRow(std::string(c.name) + ": " + whyNot);
            continue;
        }
        struct stat info;
        ASSERT_EQ(::stat(c.target.c_str(), &info), 0);
        if (!c.mountReadOnly) ::chmod(c.target.c_str(), c.mode);
        const CliTestRun run = Run(c.args, {}, nullptr, wrapper);
        if (!c.mountReadOnly) ::chmod(c.target.c_str(), info.st_mode & 07777);
        if (c.mountReadOnly && run.status == 97) {
            qvTestSkipRow(std::string(c.name) + ": no read-only bind mount can be made here");
            continue;
        }
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Has(run.output, c.message)) << run.output;
        EXPECT_FALSE(Has(run.output, "FAIL")) << run.output;
        EXPECT_FALSE(Has(run.output, "SimulatedDisplayFactory")) << run.output;
    }
    // Nothing was stored, and the display is as its record says.
    const CliTestRun show = Run({"settings", "show"});
    EXPECT_EQ(show.status, 0) << show.output;
    EXPECT_TRUE(Has(show.output, "  lifespan = 1\n")) << show.output;
    EXPECT_TRUE(Has(show.output, "  calibrated = yes\n")) << show.output;
    EXPECT_TRUE(Has(show.output, "  profile = " + Quoted(profile) + "\n")) << show.output;
}

// Where the build lies below a folder only root may enter (a clone in root's
// own 0700 home), the runs where permission bits count still run the
// program and meet the bits (a file at mode 000 is refused to it), and the
// runs as an ordinary user, who has no capability, still reach the program
// (its copy in the process's folder: the user cannot pass the folder).
TEST_F(CalibratorCommandLineTest, TheRunsReachAProgramBehindARootOnlyFolder) {
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    const std::string hidden = root + "/root only";
    std::filesystem::create_directories(hidden);
    ASSERT_EQ(::chmod(hidden.c_str(), 0700), 0);
    std::filesystem::create_symlink(QV_CALIBRATE_PROGRAM, hidden + "/qorvel-calibrate");
    calibrateProgram = hidden + "/qorvel-calibrate";
    const std::string records = SettingsFolder() + "/MonitorInfo.plist";
    std::string whyNot;
    const std::vector<std::string> wrapper = WherePermissionsCount(whyNot);
    if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    ASSERT_EQ(::chmod(records.c_str(), 0), 0);
    const CliTestRun run = Run({"settings", "show"}, {}, nullptr, wrapper);
    ::chmod(records.c_str(), 0600);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "cannot read " + Quoted(records) + " (Permission denied)")) << run.output;

    const std::vector<std::string> asUser = AsAnOrdinaryUser(61266, whyNot);
    if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    const CliTestRun shown = Run({"settings", "show"}, {}, nullptr, asUser);
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_TRUE(Has(shown.output, "  calibrated = yes\n")) << shown.output;
}

// A profile folder on a full disk (a small tmpfs in a mount namespace of
// the run's own): the re-calibration fails naming the folder and the
// system's reason, and leaves the folder and the display as they were.
TEST_F(CalibratorCommandLineTest, AFullDiskLeavesTheOldProfileAndSaysWhy) {
    const std::vector<std::string> ownNamespace = OwnMountNamespace();
    if (ownNamespace.empty()) GTEST_SKIP() << "no mount namespace can be made here (unshare -m)";
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    const std::string profile = ProfileFolder() + "/QVL_Qorvel Sim_SIM0001.icc";
    const auto before = FolderContents(ProfileFolder());
    ASSERT_EQ(before.size(), 1u);
    // Room for the old profile and the temporary one the run installs on
    // the way, not for the new profile as well.
    const size_t kilobytes = 2 * before.begin()->second.size() / 1024 + 256;
    std::filesystem::create_directories(root + "/kept");
    std::filesystem::create_directories(root + "/after");
    std::filesystem::copy(ProfileFolder(), root + "/kept", std::filesystem::copy_options::recursive);
    std::vector<std::string> wrapper = ownNamespace;
    wrapper.insert(wrapper.end(),
                   {"/bin/sh", "-c",
                    "I=$1; K=$2; A=$3; S=$4; shift 4; mount -t tmpfs -o size=${S}k tmpfs \"$I\" && cp -a \"$K/.\" \"$I/\" "
                    "|| exit 97; \"$@\"; s=$?; cp -a \"$I/.\" \"$A/\"; exit $s",
                    "sh", ProfileFolder(), root + "/kept", root + "/after", std::to_string(kilobytes)});
    const CliTestRun run = Run({"--sim-instrument", "i1display3", "calibrate"}, {}, nullptr, wrapper);
    if (run.status == 97) GTEST_SKIP() << "no tmpfs can be mounted here: " << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(Has(run.output, "Fail to create or set ICC profile: the profile could not be written to the folder " +
                                    ProfileFolder() + " (No space left on device)."))
        << run.output;
    EXPECT_EQ(ReportLine(run.output, "Profile: "), Quoted(profile)) << run.output;
    // The folder on the full disk holds the old profile alone, unchanged.
    const auto after = FolderContents(root + "/after");
    EXPECT_EQ(after.size(), 1u);
    EXPECT_TRUE(after == before) << "the profile folder changed on a failed write";
    // The work log carries the system's reason.
    bool logged = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.file_size() > (8u << 20)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        if (Has(text, "could not be written: No space left on device")) logged = true;
    }
    EXPECT_TRUE(logged);
    // The record still names the old calibration, in force.
    const CliTestRun show = Run({"settings", "show"});
    EXPECT_TRUE(Has(show.output, "  calibrated = yes\n")) << show.output;
    EXPECT_TRUE(Has(show.output, "  profile = " + Quoted(profile) + "\n")) << show.output;
}

// A display without a DDC connection is named with the reason it cannot be
// used, not dropped without a word.
TEST_F(CalibratorCommandLineTest, ADisplayWithoutDDCIsRefusedWithTheReason) {
    std::stringstream whole;
    whole << std::ifstream(root + "/displays.plist").rdbuf();
    std::string text = whole.str();
    const std::string main = "<key>Main</key><true/>";
    text.insert(text.find(main) + main.size(), "<key>I2CInterfaces</key><integer>0</integer>");
    std::ofstream(root + "/displays.plist") << text;
    for (const char* command : {"check", "calibrate"}) {
        const CliTestRun run = Run({"--sim-instrument", "i1display3", command});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(Has(run.output, "display 1 cannot be set up: it has no DDC connection (no I2C bus to the "
                                    "monitor), so the monitor cannot be identified"))
            << run.output;
    }
}

// The forms users of such tools expect: --help names the environment, the
// files and what a value that is no setting stops, --version,
// "--option=value", and errors on standard error (standard output keeps the
// lines and the report); a usage refusal is its reason and where the help
// is, not the whole help after it.
TEST_F(CalibratorCommandLineTest, HelpVersionOptionFormsAndErrorsOnStandardError) {
    separateErrors = true;
    const struct {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out;  // parts of standard output
        const char* error;             // part of standard error; nullptr: it stays empty
    } cases[] = {
        {{"--help"},
         0,
         {"QORVEL_DISPLAYS", "QORVEL_SYSTEM_ROOT", "QORVEL_SYSLOG_FILE", "XDG_CACHE_HOME", "$XDG_CACHE_HOME/qorvel/icc",
          "files:", "--version", "holds a value that is no setting of its key",
          "settings set <key> <value> of that key mends it", "128+n  ended by signal n before the run had set up"},
         nullptr},
        {{"--version"}, 0, {"qorvel-calibrate "}, nullptr},
        {{"--display=1", "settings", "show"}, 0, {"Display 1 ("}, nullptr},
        {{"--display=7", "check"}, 64, {}, "no display 7"},
        {{"--display=", "check"}, 64, {}, "--display takes a display number"},
        {{"--quiet=yes", "settings", "show"}, 64, {}, "--quiet takes no value"},
        {{"--colour=red", "check"}, 64, {}, "unknown option --colour=red"},
        {{"settings", "set", "target-luminance", "120"}, 1, {}, "Error: target-luminance was not changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "" : c.args.front());
        const CliTestRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << run.output << run.errors;
        for (const auto& part : c.out) EXPECT_TRUE(Has(run.output, part)) << part << "\n" << run.output;
        if (c.error) {
            EXPECT_TRUE(Has(run.errors, c.error)) << run.errors;
            EXPECT_FALSE(Has(run.output, c.error)) << run.output;
        } else {
            EXPECT_EQ(run.errors, "");
        }
        if (c.status == 64) {
            EXPECT_TRUE(run.errors.ends_with(kHelpLine)) << run.errors;
            EXPECT_LE(std::count(run.errors.begin(), run.errors.end(), '\n'), 2) << run.errors;
            EXPECT_FALSE(Has(run.errors, "commands:")) << run.errors;
        }
    }
    const CliTestRun usage = Run({"--colour=red", "check"});
    EXPECT_EQ(usage.errors, "qorvel-calibrate: unknown option --colour=red\n" + kHelpLine);
    // The version is one line.
    const CliTestRun version = Run({"--version"});
    EXPECT_EQ(std::count(version.output.begin(), version.output.end(), '\n'), 1) << version.output;
    // "--display=1" is "--display 1".
    EXPECT_EQ(Run({"--display=1", "settings", "show"}).output, Run({"--display", "1", "settings", "show"}).output);
}

// clear-history is asked as every alert is: a script's answer keeps or
// clears, "cancel" keeps, and without a terminal the default button clears
// (as --yes does). A kept history leaves every file as it was. A script's
// control bytes never reach the terminal raw.
TEST_F(CalibratorCommandLineTest, ClearHistoryAsksAndKeepsEverythingWhenAnsweredNo) {
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    const std::string folder = SettingsFolder();
    auto files = [&] {
        std::map<std::string, std::string> all = FolderContents(folder);
        for (auto it = all.begin(); it != all.end();)
            it = it->first.size() > 5 && it->first.substr(it->first.size() - 5) == ".lock" ? all.erase(it) : std::next(it);
        return all;
    };
    const auto before = files();
    // At a terminal (a pseudo-terminal here) the question waits for the
    // user, who keeps the history.
    const CliTestRun asked = RunAtATerminal({"settings", "clear-history"}, {{"Answer (number", "2\n"}});
    EXPECT_EQ(asked.status, 3) << asked.output;
    EXPECT_TRUE(Has(asked.output, "Answer: Keep")) << asked.output;
    EXPECT_EQ(files(), before);
    const struct {
        const char* name;
        std::vector<std::string> answers;  // the operator's script; empty: no script
        std::vector<std::string> args;
        int status;
        bool cleared;
    } cases[] = {
        {"the second button", {"2"}, {}, 3, false},
        {"its title", {"Keep"}, {}, 3, false},
        {"cancel", {"cancel"}, {}, 3, false},
        {"no terminal", {}, {}, 0, true},
        {"--yes", {}, {"--yes"}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"settings", "clear-history"});
        const CliTestRun run = Run(args, c.answers);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_TRUE(Has(run.output, "Question: Clear the calibration history of ")) << run.output;
        const CliTestRun show = Run({"settings", "show"});
        EXPECT_TRUE(Has(show.output, std::string("  calibrated = ") + (c.cleared ? "no" : "yes") + "\n")) << show.output;
        if (!c.cleared) { EXPECT_EQ(files(), before); }
    }
    // An answer with control characters is shown with each named, as every
    // message names a character no one sees (C1's too).
    const CliTestRun run = Run({"settings", "clear-history"}, {"\x1b]0;title\x07\xC2\x9B" "2J"});
    EXPECT_TRUE(Has(run.output, "\"<U+001B>]0;title<U+0007><U+009B>2J\"")) << run.output;
    for (char c : run.output) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

// A character no one sees in a text of a settings file is named one way in
// every message that shows the text, <U+000A> for a line end: the reader's
// fault, a key no setting has (whose name, a blank no one tells from a
// space aside, names the setting it resembles and what is read in its
// place, as one in the wrong case does), and the record's name of its
// profile where its file's name cannot hold it (a line end made "_"). The
// output holds no control character and no byte in "\xNN" form.
TEST_F(CalibratorCommandLineTest, ACharacterNoOneSeesIsNamedOneWayInEveryMessage) {
    ASSERT_EQ(CalibratedOnce({"--sim-instrument", "i1display3", "calibrate"}).status, 0);
    const std::string folder = SettingsFolder();
    const std::string system = folder + "/SystemSetting.plist", records = folder + "/MonitorInfo.plist";
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    const std::string systemText = bytes(system), recordsText = bytes(records);
    const std::string lostProfile = ProfileFolder() + "/Other_Name.icc, which the record names \"Other<U+000A>Name\"";
    const std::string unknown = " holds a key that no setting has: ";
    const struct {
        const char* what;
        std::string file, from, to;
        std::vector<std::string> args;
        int status;
        std::string said;
    } rows[] = {
        {"a key with a no-break space by reference, beside the real key", system, "<key>TargetY</key>",
         "<key>TargetY&#160;</key>\n\t<string>90</string>\n\t<key>TargetY</key>",
         {"settings", "show"}, 0,
         unknown + "\"TargetY<U+00A0>\" is no setting and is not read: \"TargetY\" reads as 160 as the file holds it"},
        {"a key with a no-break space in place of the real key", system, "<key>lightSource</key>",
         "<key>lightSource\xC2\xA0</key>", {"settings", "show"}, 0,
         unknown + "\"lightSource<U+00A0>\" is no setting and is not read: \"lightSource\" reads as 0, its default"},
        {"a key with a tab", system, "<key>lifeSpan</key>", "<key>life\tSpan</key>", {"settings", "show"}, 0,
         unknown + "\"life<U+0009>Span\" is no setting and is not read: \"lifeSpan\" reads as 1, its default"},
        {"words over two lines between two pairs", system, "\t<key>colorTarget</key>",
         "\tTargetY was 90 then.\n\t-->\n\t<key>colorTarget</key>", {"settings", "show"}, 1,
         "is damaged (line 9, \"TargetY\": the text \"TargetY was 90 then.<U+000A><U+0009>-->\" outside a value)"},
        {"a profile's name with a line end, shown", records, "<key>Prof</key>\n\t\t<string>QVL_Qorvel Sim_SIM0001</string>",
         "<key>Prof</key>\n\t\t<string>Other\nName</string>", {"settings", "show"}, 0,
         "  profile = " + lostProfile + " (calibrated; it cannot be read: No such file or directory"},
        {"a profile's name with a line end, checked", records,
         "<key>Prof</key>\n\t\t<string>QVL_Qorvel Sim_SIM0001</string>", "<key>Prof</key>\n\t\t<string>Other\nName</string>",
         {"--sim-instrument", "i1display3", "check"}, 1,
         "cannot read the display's calibrated profile " + lostProfile + " (No such file or directory)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string text = row.file == system ? systemText : recordsText;
        const size_t at = text.find(row.from);
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, row.from.size(), row.to);
        std::ofstream(row.file, std::ios::binary | std::ios::trunc) << text;
        const CliTestRun run = Run(row.args);
        std::ofstream(row.file, std::ios::binary | std::ios::trunc) << (row.file == system ? systemText : recordsText);
        EXPECT_EQ(run.status, row.status) << run.output;
        EXPECT_TRUE(Has(run.output, row.said)) << run.output;
        EXPECT_FALSE(Has(run.output, "\\x")) << run.output;
        for (char c : run.output) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
    }
}

// A path is shown quoted where it holds a blank or a control character,
// each control character named (<U+000A>) and a "<U+" of its own name
// after a backslash: a profile's path with a line end in it is told from
// one whose name holds the same eight characters.
TEST_F(CalibratorCommandLineTest, APathsOwnCharactersAreToldFromACharacterNamed) {
    std::stringstream whole;
    whole << std::ifstream(root + "/displays.plist").rdbuf();
    const std::string good = whole.str(), assigned = "<key>Profile</key><string>" + root + "/display.icc</string>";
    ASSERT_NE(good.find(assigned), std::string::npos) << good;
    const struct {
        std::string name, written, shown;
    } rows[] = {
        {"a \nb.icc", "a &#10;b.icc", "\"" + root + "/a <U+000A>b.icc\""},
        {"a <U+000A>b.icc", "a &lt;U+000A>b.icc", "\"" + root + "/a \\<U+000A>b.icc\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.written);
        std::filesystem::copy_file(root + "/display.icc", root + "/" + row.name,
                                   std::filesystem::copy_options::overwrite_existing);
        std::string text = good;
        text.replace(text.find(assigned), assigned.size(),
                     "<key>Profile</key><string>" + root + "/" + row.written + "</string>");
        std::ofstream(root + "/displays.plist", std::ios::trunc) << text;
        const CliTestRun show = Run({"settings", "show"});
        EXPECT_EQ(show.status, 0) << show.output;
        EXPECT_TRUE(Has(show.output, "  profile = " + row.shown + "\n")) << show.output;
    }
    std::ofstream(root + "/displays.plist", std::ios::trunc) << good;
}

}  // namespace
