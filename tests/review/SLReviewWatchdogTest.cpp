// The watchdog with the real agent program, and the monitor helpers with the
// real monitor-utilities framework.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>

#include "SLXLogs.h"
#include "SLMonitorHelpers.h"
#include "SLReviewTestSupport.h"
#include "SLWatchdog.h"
#include "SLXTestSupport.h"
#include "qvpAlert.h"
#include "qvpPaths.h"
#include "qvpProcesses.h"
#include "qvPermissionBits.h"
#include "qvTestSkip.h"

using nlohmann::json;
namespace fs = std::filesystem;
extern char** environ;

namespace {

pid_t SLWatchdogAgentPid() {
    for (const qvpProcessInfo& p : qvpRunningProcesses())
        if (p.name == "SolvaneVarivod-Orvista") return p.pid;
    return 0;
}

bool SLWatchdogWait(const std::function<bool()>& condition, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The agent's port that serves its pages, or 0.
int SLWatchdogServingPort() {
    for (int port = 6001; port <= 6010; ++port) {
        auto out = SLTestClient({"http", std::to_string(port), "GET", "/index.html"}, 10);
        if (!out.empty() && out[0].value("status", 0) == 200) return port;
    }
    return 0;
}

bool SLWatchdogServing() { return SLWatchdogServingPort() != 0; }

// The watchdog tests run in their own network and PID namespaces: the agent
// they start has the real ports to itself, and the processes they find by
// its name are theirs.
class SLReviewWatchdog : public ::testing::Test {
protected:
    void SetUp() override {
        inside_ = SLXTestInOwnNamespaces();
        if (!inside_) return;
        std::string app = SLTestScratchFolder() + "/root/Applications/Solvane Zuvevur/SLX Shell App/Tools/" +
                          "SolvaneVarivod-Orvista.app";
        fs::remove_all(app);
        fs::create_directories(app);
        fs::create_symlink(SL_AGENT_PROGRAM, app + "/SolvaneVarivod-Orvista");
        // The agent's own settings: the test identity and pass phrase.
        WriteSettings("");
        ASSERT_EQ(SLWatchdogAgentPid(), 0) << "an agent runs already";
    }
    void TearDown() override {
        if (!inside_) return;
        if (pid_t pid = SLWatchdogAgentPid()) ::kill(pid, SIGKILL);
        SLWatchdogWait([] { return SLWatchdogAgentPid() == 0; }, 60);
        qvpSetAlertResponder(nullptr);
    }
    // The agent's settings, which the watchdog reads too.
    void WriteSettings(const std::string& alertAnswer) {
        std::string settings = SLTestScratchFolder() + "/agent-settings.plist";
        qvpPlist root = qvpPlist::MakeDictionary();
        root.Set("IdentityPassphrase", qvpPlist::String("review tests"));
        root.Set("IdentityPath", qvpPlist::String(SLTestScratchFolder() + "/identity/Identity.p12"));
        if (!alertAnswer.empty()) root.Set("AlertAnswer", qvpPlist::String(alertAnswer));
        ASSERT_TRUE(qvpWriteFileAtomic(settings, qvpPlistToXML(root)));
        ::setenv("QORVEL_AGENT_SETTINGS", settings.c_str(), 1);
    }

    bool inside_ = false;
};

TEST_F(SLReviewWatchdog, RelaunchCancelAndShowAlert) {
    if (!inside_) return;
    qvpScriptedResponder responder;
    responder.PushAnswer(0);  // "Relaunch"
    responder.PushAnswer(1);  // "Cancel"
    responder.Install();
    SLTestSyslog syslog;
    SLReviewSettings settings;  // poll every 1.0 s
    watchdog::AppDelegate app(settings);
    std::thread thread([&] { app.applicationDidFinishLaunching(); });

    // The agent's start, however long the machine takes (guards against a hang).
    ASSERT_TRUE(SLWatchdogWait([] { return SLWatchdogAgentPid() != 0; }, 60));
    ASSERT_TRUE(SLWatchdogWait(SLWatchdogServing, 120));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // seen at least once
    // Killed: the alert within 2 s.
    auto killedAt = std::chrono::steady_clock::now();
    ::kill(SLWatchdogAgentPid(), SIGKILL);
    ASSERT_TRUE(SLWatchdogWait([&] { return responder.Shown().size() == 1; }, 2.0));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt).count(), 2.0);
    qvpAlert alert = responder.Shown()[0];
    EXPECT_EQ(alert.messageText, "Solvane Alert");
    EXPECT_EQ(alert.informativeText,
              "Solvane-Orvista.app has been closed or quit unexpectedly.\nClick \"Relaunch\" to resume the service or "
              "click \"Cancel\".");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Relaunch", "Cancel"}));
    // "Relaunch": serving again.
    // The agent's start, however long the machine takes (guards against a hang).
    ASSERT_TRUE(SLWatchdogWait([] { return SLWatchdogAgentPid() != 0; }, 60));
    ASSERT_TRUE(SLWatchdogWait(SLWatchdogServing, 120));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // Killed again: "Cancel", and no alert while it stays away.
    ::kill(SLWatchdogAgentPid(), SIGKILL);
    ASSERT_TRUE(SLWatchdogWait([&] { return responder.Shown().size() == 2; }, 2.5));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(responder.Shown().size(), 2u);
    EXPECT_EQ(SLWatchdogAgentPid(), 0);

    // "showAlert" from the shared utility classes: a plain alert with the text.
    CocoaCommonUtilities::showAlert("Calibration reminder");
    auto shown = responder.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].messageText, "Calibration reminder");

    // Started by hand: armed again; killed: alerted again.
    ASSERT_TRUE(qvpLaunchApplication(watchdog::AppDelegate::AgentPath()));
    ASSERT_TRUE(SLWatchdogWait([] { return SLWatchdogAgentPid() != 0; }, 60));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(SLWatchdogAgentPid(), SIGKILL);
    EXPECT_TRUE(SLWatchdogWait([&] { return responder.Shown().size() == 4; }, 2.5));
    app.RequestStop();
    thread.join();
    // No line per look at the processes at the default log level.
    for (const std::string& line : syslog.Lines())
        EXPECT_NE(line.find_first_not_of("0123456789"), std::string::npos) << "a bare process count was logged";
}

TEST_F(SLReviewWatchdog, FailedLaunchIsReportedAtOnce) {
    if (!inside_) return;
    fs::remove_all(SLTestScratchFolder() + "/root/Applications/Solvane Zuvevur");
    qvpScriptedResponder responder;
    responder.PushAnswer(0);  // "Relaunch": fails again, asked again
    responder.PushAnswer(1);
    responder.Install();
    SLReviewSettings settings;
    watchdog::AppDelegate app(settings);
    auto start = std::chrono::steady_clock::now();
    std::thread thread([&] { app.applicationDidFinishLaunching(); });
    EXPECT_TRUE(SLWatchdogWait([&] { return responder.Shown().size() == 2; }, 0.5));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
    app.RequestStop();
    thread.join();
    EXPECT_EQ(responder.Shown().size(), 2u);
}

// A socket listens on one of the agent's ports (in the test's own network
// namespace, only the agent's can).
bool SLWatchdogListening() {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            unsigned port = 0, state = 0;
            size_t colon = line.find(':', line.find(':') + 1);
            if (colon == std::string::npos ||
                std::sscanf(line.c_str() + colon + 1, "%x %*s %x", &port, &state) != 2)
                continue;
            if (state == 0x0A && port >= 6001 && port <= 6010) return true;
        }
    }
    return false;
}

bool SLWatchdogZombies() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    }
    return false;
}

// The agent program started by the test itself, not by the watchdog, timed
// until it listens and then killed: the start of this machine, as loaded as
// it is, apart from the watchdog's launch path; 0 if it did not start.
double SLWatchdogOwnStart() {
    const std::string program = watchdog::AppDelegate::AgentPath() + "/SolvaneVarivod-Orvista";
    pid_t runner = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Killed below once it listens; after 300 s if it never does.
    char* argv[] = {const_cast<char*>("/usr/bin/timeout"), const_cast<char*>("-k"), const_cast<char*>("5"),
                    const_cast<char*>("300"), const_cast<char*>(program.c_str()), nullptr};
    const auto spawnedAt = std::chrono::steady_clock::now();
    const int spawned = ::posix_spawn(&runner, "/usr/bin/timeout", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return 0;
    const bool up = SLWatchdogWait([] { return SLWatchdogAgentPid() != 0 && SLWatchdogListening(); }, 120);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - spawnedAt).count();
    if (pid_t pid = SLWatchdogAgentPid()) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(runner, &status, 0);
    return up ? seconds : 0;
}

// The watchdog's own program, with nobody to answer its alert (no terminal,
// no window system): the default button relaunches the agent after every
// kill, and the settings can name "Cancel" instead.
TEST_F(SLReviewWatchdog, ProgramAnswersUnattendedAlertsWithTheDefaultButton) {
    if (!inside_) return;
    struct Case {
        const char* answer;
        int kills;
        bool relaunched;
    };
    for (const Case c : {Case{"", 3, true}, Case{"Cancel", 1, false}}) {
        SCOPED_TRACE(*c.answer ? c.answer : "default");
        WriteSettings(c.answer);
        // The start a relaunch is held to, made before the watchdog runs.
        const double ownStart = c.relaunched ? SLWatchdogOwnStart() : 0;
        if (c.relaunched) {
            ASSERT_GT(ownStart, 0.0) << "the agent program did not start";
        }
        ASSERT_TRUE(SLWatchdogWait([] { return SLWatchdogAgentPid() == 0 && !SLWatchdogListening(); }, 60));
        const std::string log = SLTestScratchFolder() + "/watchdog.log";
        fs::remove(log);
        ::setenv("QORVEL_SYSLOG_FILE", log.c_str(), 1);
        pid_t watchdog = 0;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        char* argv[] = {const_cast<char*>(SL_WATCHDOG_PROGRAM), nullptr};
        const int spawned = ::posix_spawn(&watchdog, SL_WATCHDOG_PROGRAM, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::unsetenv("QORVEL_SYSLOG_FILE");
        ASSERT_EQ(spawned, 0);
        // The watchdog's first launch, however long the machine takes
        // (guards against a hang).
        EXPECT_TRUE(SLWatchdogWait([] { return SLWatchdogAgentPid() != 0 && SLWatchdogListening(); }, 120));
        EXPECT_TRUE(SLWatchdogWait(SLWatchdogServing, 120));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (int kill = 0; kill < c.kills && !HasFailure(); ++kill) {
            SCOPED_TRACE(kill);
            const pid_t agent = SLWatchdogAgentPid();
            ASSERT_NE(agent, 0);
            const auto killedAt = std::chrono::steady_clock::now();
            ::kill(agent, SIGKILL);
            if (c.relaunched) {
                ASSERT_TRUE(SLWatchdogWait([&] {
                    const pid_t now = SLWatchdogAgentPid();
                    return now != 0 && now != agent && SLWatchdogListening();
                }, 120));
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt).count();
                std::printf("relaunched and listening %.2f s after the kill (a start by the test %.2f s)\n",
                            seconds, ownStart);
                // Within a poll (1 s) and a start, which the test's own
                // start bounds: no launch grace or second poll waited for,
                // and the watchdog's launch path, which the watchdog's own
                // first start would share, is not in the figure.
                EXPECT_LT(seconds, std::max(5.0, 1.0 + 2 * ownStart));
                EXPECT_TRUE(SLWatchdogWait(SLWatchdogServing, 120));
                // Seen by a poll, which arms the watchdog again.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            } else {
                const std::string asked = "Question without a responder: Solvane Alert - " +
                                          std::string(watchdog::kAlertText);
                EXPECT_TRUE(SLWatchdogWait([&] {
                    std::ifstream in(log);
                    return std::string((std::istreambuf_iterator<char>(in)), {}).find(asked) != std::string::npos;
                }, 60));
                // The answer has been given: a relaunch would have started by now.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                EXPECT_EQ(SLWatchdogAgentPid(), 0);
            }
            // The killed agent was reaped.
            EXPECT_TRUE(SLWatchdogWait([] { return !SLWatchdogZombies(); }, 60));
        }
        ::kill(watchdog, SIGKILL);
        int status = 0;
        EXPECT_EQ(::waitpid(watchdog, &status, 0), watchdog);
        if (pid_t pid = SLWatchdogAgentPid()) ::kill(pid, SIGKILL);
        EXPECT_TRUE(SLWatchdogWait([] { return SLWatchdogAgentPid() == 0 && !SLWatchdogZombies(); }, 60));
    }
}

// The agent's limit on one incoming message (1 MiB by default), whole or in
// fragments: a message above it fails the connection with a close frame of
// status 1009 (message too big), one at the limit is taken and the client's
// close answered with 1000. The 1009 reaches a client that is still sending
// and reads only then, with answers to its earlier requests ahead of it that
// fill its receive window (the agent's socket must not be closed, and reset,
// while it holds them). Both the agent in this test program and the agent
// program as shipped, which links the engine and the review library on its
// own.
using SLReviewAgentProgram = SLReviewWatchdog;
TEST_F(SLReviewAgentProgram, MessageAboveTheLimitClosedWith1009) {
    if (!inside_) return;
    constexpr int kLimit = 1 << 20;
    ASSERT_EQ(SLReviewSettings().maxFrameBytes, size_t(kLimit));
    struct Row {
        int size, piece, backlog, answered;
    };
    const Row rows[] = {{kLimit + 1, kLimit + 1, 0, 1009},
                        {kLimit + 1, 64 * 1024, 0, 1009},
                        {kLimit + 1, kLimit + 1, 256, 1009},
                        {4 * kLimit, 4 * kLimit, 256, 1009},
                        {kLimit, kLimit, 0, 1000}};
    auto check = [&](int port) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(row.size) + " bytes in pieces of " + std::to_string(row.piece) + " after " +
                         std::to_string(row.backlog) + " requests");
            auto out = SLTestClient({"message", std::to_string(port), std::to_string(row.size),
                                     std::to_string(row.piece), std::to_string(row.backlog)}, 60);
            ASSERT_FALSE(out.empty());
            EXPECT_EQ(out.back().value("answered", json()), row.answered) << json(out).dump();
        }
    };
    {
        SCOPED_TRACE("agent in the test program");
        SLTestAgent agent(SLTestSettings());
        ASSERT_GT(agent.Port(), 0);
        check(agent.Port());
    }
    SCOPED_TRACE("agent program");
    pid_t runner = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Ended by SIGTERM below, killed 5 s later if still there.
    char* argv[] = {const_cast<char*>("/usr/bin/timeout"), const_cast<char*>("-k"), const_cast<char*>("5"),
                    const_cast<char*>("300"), const_cast<char*>(SL_AGENT_PROGRAM), nullptr};
    const int spawned = ::posix_spawn(&runner, "/usr/bin/timeout", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    int port = 0;
    EXPECT_TRUE(SLWatchdogWait([&] { return (port = SLWatchdogServingPort()) != 0; }, 120));
    if (port != 0) check(port);
    ::kill(runner, SIGTERM);
    int status = 0;
    EXPECT_EQ(::waitpid(runner, &status, 0), runner);
}

// The scratch folder as it stands: each entry's kind, size and time of
// change, but for the file a program's errors go to.
std::map<std::string, std::tuple<mode_t, off_t, int64_t>> SLWatchdogScratchAsItStands(const std::string& except) {
    std::map<std::string, std::tuple<mode_t, off_t, int64_t>> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(SLTestScratchFolder(), fs::directory_options::skip_permission_denied,
                                             error), end;
         !error && it != end; it.increment(error)) {
        struct stat st;
        const std::string path = it->path().string();
        if (path == except || ::lstat(path.c_str(), &st) != 0) continue;
        entries[path] = {st.st_mode, S_ISDIR(st.st_mode) ? 0 : st.st_size,
                         int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return entries;
}

// Settings that are not their owner's are not served under: a value that is
// no value of its key, or a file that is there but cannot be read (its own
// or its folder's permission, a folder in its place), does not parse or
// holds no dictionary. The agent program and the watchdog stop at once (1)
// naming the file and why, before they write anything or launch an agent.
TEST_F(SLReviewAgentProgram, ASettingThatIsNoSettingStopsTheAgentAndTheWatchdog) {
    if (!inside_) return;
    const std::string settings = SLTestScratchFolder() + "/agent-settings.plist";
    const std::string hiddenFolder = SLTestScratchFolder() + "/agent-settings-hidden";
    qvpPlist held;
    ASSERT_TRUE(qvpPlistReadFile(settings, held));
    enum Place { kText, kFolder, kNoPermission, kFolderNoPermission };
    struct Row {
        const char* what;
        Place place;
        std::string text;  // the file's bytes
        std::string said;  // after the file's name
    };
    qvpPlist noSetting = held;
    noSetting.Set("FirstPort", qvpPlist::String("6001 tcp"));
    const std::string xml = qvpPlistToXML(held);
    const Row rows[] = {
        {"a value that is no setting", kText, qvpPlistToXML(noSetting),
         "\" holds a value that is no setting (its \"FirstPort\" holds no number: \"6001 tcp\")"},
        {"a list cut short", kText, xml.substr(0, xml.rfind("</dict>")),
         "\" cannot be read (damaged: the text ends at line " +
             std::to_string(std::count(xml.begin(), xml.begin() + xml.rfind("</dict>"), '\n') + 1) +
             " before its list is closed; it is left as it is, for its owner to mend)"},
        {"a list that holds no dictionary", kText, "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
         "\" cannot be read (damaged: it holds a list where a dictionary of settings belongs; it is left as it is, "
         "for its owner to mend)"},
        {"a folder in its place", kFolder, "", "\" cannot be read (Is a directory)"},
        {"no permission to read it", kNoPermission, xml, "\" cannot be read (Permission denied)"},
        {"no permission to look in its folder", kFolderNoPermission, xml, "\" cannot be read (Permission denied)"},
    };
    const std::string err = SLTestScratchFolder() + "/settings-fault.err";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = row.place == kFolderNoPermission ? hiddenFolder + "/agent-settings.plist" : settings;
        fs::remove(settings);
        fs::create_directories(hiddenFolder);
        if (row.place == kFolder)
            fs::create_directory(path);
        else
            ASSERT_TRUE(qvpWriteFileAtomic(path, row.text));
        ::setenv("QORVEL_AGENT_SETTINGS", path.c_str(), 1);
        const std::string hidden = row.place == kNoPermission ? path : hiddenFolder;
        const bool unreadable = row.place == kNoPermission || row.place == kFolderNoPermission;
        if (unreadable) ::chmod(hidden.c_str(), 0);
        // The programs run where the permission bits count, the tests' root
        // (of their user namespace) as well.
        const qvPermissionBitsWay& bits = qvPermissionBitsCommand();
        if (unreadable && !bits.whyNot.empty()) {
            qvTestSkipRow(std::string(row.what) + ": " + bits.whyNot);
        } else {
            for (const char* program : {SL_AGENT_PROGRAM, SL_WATCHDOG_PROGRAM}) {
                SCOPED_TRACE(program);
                const auto before = SLWatchdogScratchAsItStands(err);
                pid_t runner = 0;
                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init(&actions);
                posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
                posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                // A program that went on to serve is ended after 20 s.
                std::vector<std::string> command = {"/usr/bin/timeout", "-k", "5", "20"};
                command.insert(command.end(), bits.command.begin(), bits.command.end());
                command.push_back(program);
                std::vector<char*> argv;
                for (std::string& part : command) argv.push_back(part.data());
                argv.push_back(nullptr);
                const int spawned =
                    ::posix_spawn(&runner, "/usr/bin/timeout", &actions, nullptr, argv.data(), environ);
                posix_spawn_file_actions_destroy(&actions);
                ASSERT_EQ(spawned, 0);
                int status = 0;
                ASSERT_EQ(::waitpid(runner, &status, 0), runner);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
                std::ifstream in(err);
                const std::string said((std::istreambuf_iterator<char>(in)), {});
                EXPECT_NE(said.find("the settings file \"" + path + row.said), std::string::npos) << said;
                EXPECT_EQ(SLWatchdogAgentPid(), 0) << "an agent was launched";
                if (pid_t pid = SLWatchdogAgentPid()) ::kill(pid, SIGKILL);
                EXPECT_TRUE(SLWatchdogWait([] { return SLWatchdogAgentPid() == 0; }, 60));
                EXPECT_TRUE(SLWatchdogScratchAsItStands(err) == before) << "the scratch folder was changed";
            }
        }
        ::chmod(hidden.c_str(), 0700);
        fs::remove_all(path);
        fs::remove_all(hiddenFolder);
    }
    ::setenv("QORVEL_AGENT_SETTINGS", settings.c_str(), 1);
    ASSERT_TRUE(qvpWriteFileAtomic(settings, xml));
    fs::remove(err);
}

// The state letter follows the last ')' of the line, so a command name with
// parentheses or spaces does not mislead it; only the first line counts.
TEST(SLReviewWatchdogStat, ZombieByTheStateAfterTheCommandName) {
    struct {
        const char* stat;
        bool zombie;
    } table[] = {{"4242 (SolvaneVarivod-) Z 1 4242 4242 0 -1", true},
                 {"4242 (SolvaneVarivod-) X 1", true},
                 {"4242 (SolvaneVarivod-) S 1 4242", false},
                 {"4242 (odd) Z name) R 1 4242", false},
                 {"4242 (odd name) Z", true},
                 {"4242 (a) R 1\n4242 (a) Z 1", false},
                 {"4242 (a)", false},
                 {"4242 (a) ", false},
                 {"4242 a Z 1", false},
                 {"", false}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.stat);
        EXPECT_EQ(watchdog::SLWatchdogStatIsZombie(row.stat), row.zombie);
    }
}

TEST(SLReviewMonitorHelpers, UniformityBindingAndDisplayNames) {
    qvpAgentUi::Shared().Reset();
    EXPECT_FALSE(SLXUtilAccess::initLibrary(SLX_UTILS_LIBRARY));
    std::vector<std::string> errors;
    for (const auto& l : qvpAgentUi::Shared().Log())
        if (l.level == 2) errors.push_back(l.text);
    EXPECT_EQ(errors, (std::vector<std::string>{"Error - Could not load slxSupportsUniformity function \n",
                                                "Error - Could not load slxCreateUniformity function \n",
                                                "Error - Could not load slxUniformityApply function \n",
                                                "Error - Could not load slxUniformityApplyWithSrcAndDest function \n",
                                                "Error - Could not load slxGetApplyUniformity function \n",
                                                "Error - Could not load slxUniformityGetApplyTestPattern function \n"}));
    SLTestInstallFrameworks(true);
    EXPECT_EQ(SLXUtilAccess::sharedSLXUtilAccess(), nullptr);
    SLXMonitorInfo info;
    info.mon_identifier = "RIR_PA272W_R1";
    info.calibrated = 1;
    auto monitor = Monitor::initWithMonitorInfo(&info);
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(monitor->calibrated);
    EXPECT_EQ(monitor->uniformityTransformer, nullptr);
    EXPECT_FALSE(Monitor::initWithMonitorInfo(nullptr));
    SLTestInstallFrameworks(false);

    EXPECT_EQ(SLDisplayName(1), "PA272W");
    EXPECT_EQ(SLDisplayName(99), "Unknown displayID");
    MonitorAccess access;
    EXPECT_EQ(access.getMonitorName(), "PA272W");
    access.getMonitorsData();
    ASSERT_EQ(access.monitorsData.size(), 2u);
    EXPECT_EQ(access.monitorsData[1].monitorName, "PA272W");
    EXPECT_NEAR(access.monitorsData[0].resolutionWidth, 1920 * 25.4 / 600, 1e-9);
}

}  // namespace
