// The work log, the framework log and the notifications.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SLXDate.h"
#include "SLXLogs.h"
#include "SLXTestSupport.h"
#include "qvpNotificationCenter.h"
#include "qvpPaths.h"
#include "qvpSystemLog.h"

namespace {

// Drives the process-wide logger and the static log helpers under a stopped clock, then compares
// the files they leave byte for byte. The fixture clears the stores, fixes time and version and
// captures system log lines; each test picks a log by run type, writes, and reads the file back
// whole. A file that cannot be opened reads as empty text, so a missing log fails the comparison.
// Two tests fork children that inherit the clock and the chosen log, to check appends from several
// processes at once and under a lock that stays held.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SLXLogs : public ::testing::Test {
protected:
    void SetUp() override {
        SLXTestClearStores();
        SetNow(2024, 12, 12, 10, 30, 0);
        qvpSetApplicationVersions("2.1", "77");
        qvpSetSystemLogSink([this](const std::string& line) { systemLog_.push_back(line); });
    }
    void TearDown() override {
        SLXSetClock(nullptr);
        // The sink holds a pointer to this fixture, so it has to go before the fixture is
        // destroyed.
        qvpSetSystemLogSink(nullptr);
        // The logger outlives each test; type 3 puts it back on the system log, which the tests
        // that set no type themselves write to.
        SLWorkLogger::sharedLogger()->setType(3);
    }
    void SetNow(int y, int mo, int d, int h, int mi, int s) {
        // The lambda keeps its own copy of t, so time stands still until the next SetNow and
        // stamps can be compared exactly.
        time_t t = SLXTestLocalTime(y, mo, d, h, mi, s);
        SLXSetClock([t] { return t; });
    }
    // The user's logs: in the state folder of the home, none at the system root.
    std::string LogFolder() { return SLXTestScratch() + "/home/.local/state/Solvane Zuvevur/LogFiles"; }
    std::vector<std::string> systemLog_;
};

TEST_F(SLXLogs, WorkLogFilesAndLines) {
    SLWorkLogger* logger = SLWorkLogger::sharedLogger();
    ASSERT_TRUE(logger->setType(1));
    std::string path = LogFolder() + "/SL Monitor Check 12:12:24 103000";
    EXPECT_EQ(logger->currentFilePath(), path);
    // A line break inside a message starts a continuation line indented by 26 spaces, one less
    // than the 27 characters of tag and stamp.
    logger->logWithType(1, "first\nsecond %d", 2);
    logger->logWithType(7, "untyped");
    logger->logWithType(4, "%s", "process");
    // Each entry begins with a line break instead of ending in one. The first entry is the version
    // header, built from the "2.1" and "77" given in SetUp; type 7 has no tag of its own and gets
    // three blanks.
    EXPECT_EQ(ReadAll(path), "\n[INF]  12.12.24 10:30:00 : SL Version 2.1 77"
                             "\n[ERR]  12.12.24 10:30:00 : first\n" + std::string(26, ' ') + "second 2"
                             "\n[   ]  12.12.24 10:30:00 : untyped"
                             "\n[PRC]  12.12.24 10:30:00 : process");
    EXPECT_EQ(std::filesystem::status(LogFolder()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0755));

    // Around the new year the names carry the calendar year.
    SetNow(2024, 12, 30, 23, 59, 58);
    logger->setType(0);
    // 30 December 2024 belongs to ISO week 1 of 2025, so a week-based year would put 25 in this
    // name. The day comes first, which 12:12:24 above could not show.
    EXPECT_EQ(logger->currentFilePath(), LogFolder() + "/SL Calibrate 30:12:24 235958");
    logger->setType(2);
    EXPECT_EQ(logger->currentFilePath(), LogFolder() + "/SL System Check 30:12:24 235958");
    logger->setType(3);
    // The run's own file is still known after the logger went back to the
    // system log, as the calibrator does at a run's end.
    EXPECT_EQ(logger->runFilePath(), LogFolder() + "/SL System Check 30:12:24 235958");
    logger->logWithType(-1, "\n\n");
    // The file name ends in a blank. Both line breaks of the message bring their own 26-space
    // indent, even with no text after them, and this log gets no version header.
    EXPECT_EQ(ReadAll(LogFolder() + "/SystemLog "),
              "\n[   ]  30.12.24 23:59:58 : \n" + std::string(26, ' ') + "\n" + std::string(26, ' '));
    // A run type outside 0 to 3 leaves no file: the line goes nowhere but the system log.
    logger->setType(9);
    EXPECT_EQ(logger->currentFilePath(), "");
    logger->logWithType(0, "lost");
    // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
    // captured.
    ASSERT_FALSE(systemLog_.empty());
    EXPECT_EQ(systemLog_.back(), "Failed to create log file.");
    EXPECT_FALSE(std::filesystem::exists(SLXTestScratch() + "/root/Library/Logs"));
}

TEST_F(SLXLogs, FrameworkLogAndScreenTexts) {
    CocoaCommonUtilities::frameworkLog("GetSLXMonitorsInfo() %d", 9);
    CocoaCommonUtilities::frameworkLog("two\nlines");
    // Unlike the work log, this one has no tag and leaves a continuation line without indent.
    EXPECT_EQ(ReadAll(LogFolder() + "/FrameworkLogs/SLFramework Log 12.12.24.txt"),
              "\n 12.12.24 10:30:00 : GetSLXMonitorsInfo() 9\n 12.12.24 10:30:00 : two\nlines");
    std::string other = SLXTestScratch() + "/elsewhere/deep/log.txt";
    // Neither folder above log.txt exists yet; the write has to make them.
    CocoaCommonUtilities::writeLogToFile("x", other);
    EXPECT_EQ(ReadAll(other), "\n 12.12.24 10:30:00 : x");

    SLXTestInstallDisplays({SLXTestDisplay(3, 0, 0, 1920, 1080, SLXTestEDID({}), "")});
    EXPECT_EQ(CocoaCommonUtilities::getScreenInfoWithDisplayId(3),
              "Monitor Info:\n            Bounds: (h=1080.000000, w=1920.000000)");
    // No display 4 is installed, which leaves the heading alone.
    EXPECT_EQ(CocoaCommonUtilities::getScreenInfoWithDisplayId(4), "Monitor Info:");
    std::string system = CocoaCommonUtilities::getSystemInfo();
    // With a start position of 0, rfind can match only at the very beginning, so the version text
    // after it may differ from machine to machine.
    EXPECT_EQ(system.rfind("System Info:\n            OS X Version: ", 0), 0u) << system;
    EXPECT_NE(system.find("\n            Machine Name: "), std::string::npos);
    EXPECT_NE(system.find(" MB"), std::string::npos);

    std::vector<std::string> posted;
    auto& center = qvpNotificationCenter::DefaultCenter();
    std::vector<int> tokens;
    for (const char* name : {"showMessage", "showInstruction", "showAlert"})
        tokens.push_back(center.AddObserver(name, [&](const std::string& n, const qvpUserInfo& info) {
            for (const auto& [k, v] : info) posted.push_back(n + " " + k + "=" + v);
        }));
    CocoaCommonUtilities::showMessage("m");
    CocoaCommonUtilities::showInstruction("i");
    CocoaCommonUtilities::showAlert("a");
    // The center is shared and the observers refer to the local vector, so they must be removed
    // before the test returns.
    for (int t : tokens) center.RemoveObserver(t);
    EXPECT_EQ(posted, (std::vector<std::string>{"showMessage MsgStr=m", "showInstruction InstructionStr=i",
                                                "showAlert AlertStr=a"}));

    qvpSetApplicationResources(SLXTestScratch() + "/resources");
    EXPECT_FALSE(CocoaCommonUtilities::getResourceStringForKey("Online Help Link").has_value());
    EXPECT_NE(ReadAll(LogFolder() + "/SystemLog ").find("[ERR]  12.12.24 10:30:00 : Can not find the ResourceString.plist."),
              std::string::npos);
    std::filesystem::create_directories(SLXTestScratch() + "/resources");
    qvpPlist strings = qvpPlist::MakeDictionary();
    strings.Set("Online Help Link", qvpPlist::String("https://help.example/"));
    ASSERT_TRUE(qvpWriteFileAtomic(SLXTestScratch() + "/resources/ResourceString.plist", qvpPlistToXML(strings)));
    // The same key is found without setting the folder again, so the earlier miss was not
    // remembered.
    EXPECT_EQ(CocoaCommonUtilities::getResourceStringForKey("Online Help Link").value_or(""), "https://help.example/");
    // TearDown does not reset the resources folder, so it is done here.
    qvpSetApplicationResources("");
}

// Four processes append 200 lines each to one work log.
TEST_F(SLXLogs, ConcurrentAppendsStayWhole) {
    SLWorkLogger::sharedLogger()->setType(3);
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit; returning would let it run on into the remaining tests
        // and flush output buffers copied from the parent.
        if (pid == 0) {
            for (int i = 0; i < 200; ++i)
                SLWorkLogger::sharedLogger()->logWithType(0, "p%d line %03d %s", p, i, std::string(300, 'x').c_str());
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string text = ReadAll(LogFolder() + "/SystemLog ");
    // Holds the line number due next from each process. Processes may interleave in any order, but
    // each one's own lines must come in sequence.
    std::vector<int> next(4, 0);
    size_t pos = 0, lines = 0;
    const std::string prefix = "\n[INF]  12.12.24 10:30:00 : p";
    while (pos < text.size()) {
        ASSERT_EQ(text.compare(pos, prefix.size(), prefix), 0) << "torn at " << pos;
        pos += prefix.size();
        // At the end of the text this reads the terminating NUL, giving -48, which the range check
        // below rejects.
        int p = text[pos] - '0';
        ASSERT_TRUE(p >= 0 && p < 4);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%d line %03d ", p, next[p]++);
        ASSERT_EQ(text.compare(pos, std::strlen(expected), expected), 0) << "at " << pos;
        pos += std::strlen(expected);
        ASSERT_EQ(text.compare(pos, 300, std::string(300, 'x')), 0);
        pos += 300;
        ++lines;
    }
    // 4 x 200 lines. The loop finds gaps and torn lines, but lines lost from the end show only in
    // these counts.
    EXPECT_EQ(lines, 800u);
    EXPECT_EQ(next, (std::vector<int>{200, 200, 200, 200}));
}

// A process stopped or hung while it holds the log's lock holds up no other
// process: its lines go on to the log, whole, soon after the first short wait.
TEST_F(SLXLogs, LockKeptByAnotherProcessHoldsNoLineUp) {
    // Creates the file, since the open below does not.
    SLWorkLogger::sharedLogger()->logWithType(0, "before");
    const std::string path = LogFolder() + "/SystemLog ";
    const int held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An flock belongs to the open file description, so a separate open of the log, even in the
    // forked child, does not share it. LOCK_NB makes a failure show at once instead of hanging the
    // test.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (int i = 0; i < 100; ++i) SLWorkLogger::sharedLogger()->logWithType(0, "while held %03d", i);
        ::_exit(0);
    }
    // The child's 100 lines take about one wait; it is given 20 s.
    int status = 0;
    pid_t ended = 0;
    // 2000 polls of 10 ms make the 20 s; waitpid returns 0 while the child still runs.
    for (int i = 0; i < 2000 && (ended = ::waitpid(pid, &status, WNOHANG)) == 0; ++i) ::usleep(10000);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(held);
    // Checked only after the child is reaped and the lock's descriptor closed, because a failed
    // ASSERT returns from the test at once.
    ASSERT_EQ(ended, pid) << "the logger waited for the lock another process keeps";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    SLWorkLogger::sharedLogger()->logWithType(0, "after");
    std::string expected = "\n[INF]  12.12.24 10:30:00 : before";
    for (int i = 0; i < 100; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "\n[INF]  12.12.24 10:30:00 : while held %03d", i);
        expected += line;
    }
    expected += "\n[INF]  12.12.24 10:30:00 : after";
    // Comparing the whole file shows that no line was lost, doubled or moved, and that logging
    // carries on once the lock is gone.
    EXPECT_EQ(ReadAll(path), expected);
}

}  // namespace
