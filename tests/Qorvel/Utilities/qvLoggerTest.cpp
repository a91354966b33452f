/*
 * Checks the logger registry, the file logger with its rotation, and the stack traces and signal
 * handling that SetUpFileLogging switches on by mode. The registry and the level are shared by the
 * whole process, so the fixture resets both around each of its tests and gives the test a
 * temporary folder. CaptureLogger shows what Log hands to a logger, while file tests read the log
 * back from disk. Tests that switch on traces or handlers run in child processes and are judged by
 * exit status, stderr and the log file left behind.
 */
#include "Utilities/qvLogger.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Utilities/qvException.h"
#include "Utilities/qvFormatString.h"
#include "qvTestTempFolder.h"

namespace {
struct Record {
    std::string name;
    int32_t level;
    std::string line;
};

// Records what it receives, and its own deletion, into shared lists.
class CaptureLogger : public qvLogger {
public:
    // Neither list is owned, so both must outlive the logger. The list of deletions may be null,
    // but the list of lines is used without a check.
    CaptureLogger(std::string name, std::vector<Record>* lines, std::vector<std::string>* deleted)
        : name_(std::move(name)), lines_(lines), deleted_(deleted) {}
    ~CaptureLogger() override {
        if (deleted_ != nullptr) deleted_->push_back(name_);
    }
    void Write(int32_t level, const std::string& line) override {
        lines_->push_back({name_, level, line});
    }

private:
    std::string name_;
    std::vector<Record>* lines_;
    std::vector<std::string>* deleted_;
};

// A file that does not exist gives an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Moves on by one character after a hit, so overlapping matches count too: aa occurs twice in
    // aaa.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvLogger::RemoveAllLoggers();
        qvLogger::SetLevel(1);
        // mkdtemp writes the chosen name over the X characters in place, so it needs a writable
        // string.
        std::string pattern = qvTestTempPattern("qvLoggerTest.XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = std::string(pattern) + "/";
    }
    void TearDown() override {
        // Loggers go first, while the folder and the lists they write to still exist.
        qvLogger::RemoveAllLoggers();
        qvLogger::SetLevel(1);
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
    std::vector<Record> lines_;
    std::vector<std::string> deleted_;
};

// Matches the thread prefix, eight lowercase hexadecimal digits in brackets, and captures the
// rest. The class [\s\S] also takes line breaks, which a dot would not, so lines with several rows
// match.
const std::regex kPrefixed(R"(\[[0-9a-f]{8}\] ([\s\S]*))");
}  // namespace

// The level is held within 1 to 4: -3 becomes 1 and 9 becomes 4.
TEST_F(LoggerTest, LevelIsClamped) {
    const struct {
        int32_t set, get;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {9, 4}};
    for (const auto& c : cases) {
        qvLogger::SetLevel(c.set);
        EXPECT_EQ(qvLogger::GetLevel(), c.get) << c.set;
    }
}

// A line passes when its level is not above the current one, so level 2 is dropped at level 1. Two
// lines pass and two loggers listen, which makes four records; the null registration adds none.
TEST_F(LoggerTest, LinesReachLoggersLastRegisteredFirstWithThreadPrefix) {
    qvLogger::RegisterLogger(new CaptureLogger("first", &lines_, &deleted_));
    qvLogger::RegisterLogger(nullptr);
    qvLogger::RegisterLogger(new CaptureLogger("second", &lines_, &deleted_));

    qvLogger::Log(2, "dropped at level 1");
    EXPECT_TRUE(lines_.empty());
    qvLogger::Log(1, "always");
    qvLogger::SetLevel(3);
    qvLogger::Log(3, "info");
    qvLogger::Log(4, "dropped at level 3");

    ASSERT_EQ(lines_.size(), 4u);
    const char* order[] = {"second", "first", "second", "first"};
    const char* texts[] = {"always", "always", "info", "info"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lines_[i].name, order[i]);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines_[i].line, m, kPrefixed)) << lines_[i].line;
        EXPECT_EQ(m[1], texts[i]);
    }
    EXPECT_EQ(lines_[0].line, lines_[1].line);

    qvLogger::RemoveAllLoggers();
    // The registry owns what is registered and deletes it, in the same order in which lines are
    // delivered.
    EXPECT_EQ(deleted_, (std::vector<std::string>{"second", "first"}));
    qvLogger::Log(1, "nobody listens");
    EXPECT_EQ(lines_.size(), 4u);
}

// Names are padded to five characters so that log columns line up. Numbers above 5 get Bogus, and
// so does -1 in the file log test.
TEST_F(LoggerTest, LevelNames) {
    const struct {
        int32_t level;
        const char* name;
    } cases[] = {{0, "Fatal"}, {1, "Error"}, {2, "Warn "}, {3, "Info "},
                 {4, "Debug"}, {5, "Test "}, {6, "Bogus"}, {7, "Bogus"}};
    for (const auto& c : cases) EXPECT_STREQ(qvLoggerDetail::LevelName(c.level), c.name);
}

TEST_F(LoggerTest, NamedFileLogWritesLevelTimeAndLine) {
    const std::string path = dir_ + "engine.log";
    qvLogger::SetLevel(3);
    qvNamedFileLog* log = new qvNamedFileLog(path);  // "Logging started" at level 3
    qvLogger::RegisterLogger(log);
    qvLogger::Log(2, "a warning");
    // Direct calls skip Log and so carry no thread prefix. The file logger still applies the
    // global level itself: 4 is dropped at level 3, while -1 is below it and is written as Bogus.
    log->Write(4, "above the global level");
    log->Write(-1, "odd level");
    qvLogger::SetLevel(4);
    qvLogger::Log(4, "detail");

    const std::string text = ReadFile(path);
    const std::string stamp = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4})";
    const std::regex expected("Info  " + stamp + " Logging started\n" +
                              "Warn  " + stamp + R"( \[[0-9a-f]{8}\] a warning)" + "\n" +
                              "Bogus " + stamp + " odd level\n" +
                              "Debug " + stamp + R"( \[[0-9a-f]{8}\] detail)" + "\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;

    // Below level 3 the start line is not written.
    qvLogger::SetLevel(2);
    // Lives on the stack and is not registered, since the registry would delete it.
    qvNamedFileLog quiet(dir_ + "quiet.log");
    EXPECT_EQ(ReadFile(dir_ + "quiet.log"), "");
}

TEST_F(LoggerTest, NamedFileLogThatCannotOpenWritesNothing) {
    qvNamedFileLog log(dir_ + "missing/engine.log");
    log.Write(1, "lost");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "missing"));
}

TEST_F(LoggerTest, SetUpFileLoggingRegistersOnlyForUsablePaths) {
    // The folder is missing, so this call neither creates it nor registers a logger; the next call
    // still works.
    qvLogger::SetUpFileLogging(dir_ + "nosuch/x.log", 0);
    qvLogger::SetUpFileLogging(dir_ + "good.log", 0);
    qvLogger::Log(1, "hello");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "nosuch"));
    EXPECT_NE(ReadFile(dir_ + "good.log").find("] hello\n"), std::string::npos);
}

TEST_F(LoggerTest, RotatesOnlyAboveFiftyMebibytesAndOnlyItsOwnGenerations) {
    const std::string log = dir_ + "run.log";
    auto make = [](const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    };
    for (int n = 1; n <= 4; ++n) make(log + "." + std::to_string(n), "gen" + std::to_string(n));
    make(log + ".10", "gen10");
    make(log + ".bak", "backup");
    make(dir_ + "old-run.log", "neighbour");
    make(dir_ + "run.log.1.gz", "archive");

    qvLogger::RegisterLogger(new qvNamedFileLog(log));
    // Exactly at the limit: appended to, no rotation.
    ASSERT_EQ(truncate(log.c_str(), qvNamedFileLog::kRotationSize), 0);
    qvLogger::Log(1, "at limit");
    EXPECT_GT(std::filesystem::file_size(log), static_cast<uintmax_t>(qvNamedFileLog::kRotationSize));
    EXPECT_EQ(ReadFile(log + ".1"), "gen1");

    // One byte more: rotated before the line is written.
    ASSERT_EQ(truncate(log.c_str(), qvNamedFileLog::kRotationSize + 1), 0);
    qvLogger::Log(1, "after rotation");
    const std::string fresh = ReadFile(log);
    // A single line, because at level 1 the new file gets no start line.
    EXPECT_EQ(CountOf(fresh, "\n"), 1u);
    EXPECT_NE(fresh.find("] after rotation\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(log + ".1"),
              static_cast<uintmax_t>(qvNamedFileLog::kRotationSize + 1));
    EXPECT_EQ(ReadFile(log + ".2"), "gen1");
    EXPECT_EQ(ReadFile(log + ".3"), "gen2");
    EXPECT_EQ(ReadFile(log + ".4"), "gen3");
    EXPECT_FALSE(std::filesystem::exists(log + ".5"));
    EXPECT_FALSE(std::filesystem::exists(log + ".10"));
    EXPECT_EQ(ReadFile(log + ".bak"), "backup");
    EXPECT_EQ(ReadFile(dir_ + "old-run.log"), "neighbour");
    EXPECT_EQ(ReadFile(dir_ + "run.log.1.gz"), "archive");
}

// Rotation must also work when there is no earlier generation to move.
TEST_F(LoggerTest, FirstRotationKeepsTheOldLogAsGenerationOne) {
    const std::string log = dir_ + "solo.log";
    qvLogger::RegisterLogger(new qvNamedFileLog(log));
    ASSERT_EQ(truncate(log.c_str(), qvNamedFileLog::kRotationSize + 10), 0);
    qvLogger::Log(1, "next");
    EXPECT_EQ(std::filesystem::file_size(log + ".1"),
              static_cast<uintmax_t>(qvNamedFileLog::kRotationSize + 10));
    EXPECT_EQ(CountOf(ReadFile(log), "\n"), 1u);
}

// The number at the start of the result tells which form was recognised. Names that can be
// demangled are shown readable, so _ZN2ns3bazEi becomes ns::baz(int), while plain_c stays as it
// is. Offset and address may be missing from some forms. Text that fits no form, such as a bare
// address or _notmangled, is passed on unchanged under 4.
TEST(StackTraceFrames, DescribesEachSymbolForm) {
    const struct {
        const char* symbol;
        const char* line;
    } cases[] = {
        {"3   libqv.dylib   0x000a1b2c main + 44", "1a) 3   libqv.dylib   0x000a1b2c main + 44\n"},
        {"3 libqv 0x0a _Z3foov + 44",
         "1b) 3 libqv 0x0a _Z3foov + 44      ==> foo() + 44\n"},
        {"in libqv _Z3barv + 0x10",
         "2)  in libqv                       bar()                                    + 0x10\n"},
        {"./prog(_ZN2ns3bazEi+0x1d) [0x55aa]",
         "3a)  ./prog                         ( ns::baz(int)                              + 0x1d  )  [0x55aa]\n"},
        {"./prog(plain_c+0x2) [0x1]",
         "3a)  ./prog                         ( plain_c                                   + 0x2   )  [0x1]\n"},
        {"./prog(+0x2f0) [0x1]",
         "3a)  ./prog                         (                                           + 0x2f0 )  [0x1]\n"},
        {"./prog() [0x1]",
         "3b)  ./prog                         (                                                   )  [0x1]\n"},
        {"[0x7f00]", "4) [0x7f00]\n"},
        {"3 libqv 0x0a _notmangled + 44", "4) 3 libqv 0x0a _notmangled + 44\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(qvLoggerDetail::DescribeFrame(c.symbol), c.line) << c.symbol;
}

// Stack traces and signal handlers stay on for the rest of the process once
// switched on, so these run in child processes.
namespace {
// Runs body in a child with a capturing logger; the child prints a summary on
// stderr and exits 0.
int CountTraces(std::vector<Record>& lines) {
    int n = 0;
    for (const Record& r : lines)
        if (r.line.find("Found ") != std::string::npos &&
            r.line.find(" frames to inspect\n") != std::string::npos)
            ++n;
    // Emptied so that the next count covers just the exception built after this call.
    lines.clear();
    return n;
}
}  // namespace

// Reports how many stack traces each construction logs.
[[noreturn]] void ReportTraces(const std::string& dir) {
    std::vector<Record> lines;
    qvLogger::SetUpFileLogging(dir + "mode.log", 0);
    qvLogger::RegisterLogger(new CaptureLogger("c", &lines, nullptr));
    { qvArgumentInvalidException e("x", QV_HERE); }
    const int mode0 = CountTraces(lines);
    // Same file, but mode 1 switches stack traces on; the capture logger registered above stays in
    // place.
    qvLogger::SetUpFileLogging(dir + "mode.log", 1);
    { qvArgumentInvalidException e("x", QV_HERE); }
    const int invalid = CountTraces(lines);
    { qvFileFormatException e(QV_HERE); }
    const int fileFormat = CountTraces(lines);
    { qvFormatException e(QV_HERE); }
    const int format = CountTraces(lines);
    { qvException e(12, QV_HERE); }
    const int root = CountTraces(lines);
    const wchar_t bad[] = {static_cast<wchar_t>(0x20AC), 0};
    try {
        qvFormatString("%ls", bad);
    } catch (const qvException&) {
    }
    // A failed format raises code 25 with code 22 inside. Together they log one trace, although a
    // qvFormatException built alone logs none.
    const int formatting = CountTraces(lines);
    { qvArgumentNullException e(QV_HERE); }
    // The list was emptied by the last count, so a single record here means that a whole trace
    // travels as one line at level 1.
    const bool prefixed =
        lines.size() == 1 && std::regex_match(lines[0].line, kPrefixed) && lines[0].level == 1;
    std::fprintf(stderr,
                 "mode0=%d invalid=%d fileformat=%d format=%d root=%d formatting=%d prefixed=%d\n",
                 mode0, invalid, fileFormat, format, root, formatting, prefixed ? 1 : 0);
    // Flushed by hand because _Exit runs no destructors and need not flush open streams.
    std::fflush(stderr);
    std::_Exit(0);
}

TEST_F(LoggerTest, StackTracesFollowTheMode) {
    EXPECT_EXIT(ReportTraces(dir_), ::testing::ExitedWithCode(0),
                "mode0=0 invalid=1 fileformat=1 format=0 root=0 formatting=1 prefixed=1");
}

namespace {
struct SignalCase {
    const char* name;
    int32_t mode;
    int signal;
    // True when the process goes on after the signal; otherwise the signal has to end it.
    bool continues;
    const char* logged;  // expected in the log, or null for nothing
};
}  // namespace

// SIGPIPE ends a process by default, so reaching the continued message in mode 2 shows that a
// handler took it. In the other cases KilledBySignal does not accept an ordinary exit, so the
// handler has to log and then let the signal do its work. Mode 1 leaves the default action and
// logs nothing.
TEST_F(LoggerTest, FatalSignals) {
    const SignalCase cases[] = {
        {"pipe continues", 2, SIGPIPE, true, "Caught signal 13 (SIGPIPE)"},
        {"term ends", 2, SIGTERM, false, "Caught signal 15 (SIGTERM)"},
        {"segv ends", 3, SIGSEGV, false, "Caught signal 11 (SIGSEGV)"},
        {"hup ends", 4, SIGHUP, false, "Caught signal 1 (SIGHUP)"},
        {"mode 1 installs nothing", 1, SIGPIPE, false, nullptr},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = dir_ + "signal.log";
        // The cases share one file name, so text from the previous case has to go first.
        std::filesystem::remove(log);
        auto body = [&] {
            // Ends a child that hangs after 20 seconds, which then fails the expectation on how it
            // ended.
            alarm(20);
            qvLogger::SetUpFileLogging(log, c.mode);
            raise(c.signal);
            std::fprintf(stderr, "continued\n");
            std::_Exit(0);
        };
        if (c.continues)
            EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "Caught signal 13 \\(SIGPIPE\\)(.|\n)*continued");
        else
            EXPECT_EXIT(body(), ::testing::KilledBySignal(c.signal), "");
        const std::string text = ReadFile(log);
        if (c.logged == nullptr) {
            EXPECT_EQ(text.find("Caught signal"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find(std::string("] ") + c.logged + "\n"), std::string::npos) << text;
            // Searching backwards from position 0 can match only at the start, so the file must
            // begin with an error line.
            EXPECT_TRUE(text.rfind("Error ", 0) == 0) << text;
            EXPECT_NE(text.find(" frames to inspect\n"), std::string::npos) << text;
        }
    }
}

TEST_F(LoggerTest, RealFaultEndsTheProcessOnce) {
    const std::string log = dir_ + "fault.log";
    auto fault = [&] {
        alarm(20);
        qvLogger::SetUpFileLogging(log, 2);
        // A page without access rights, so the write below faults in hardware, unlike raise. If a
        // handler merely returned, the same instruction would run and fault again.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
        std::_Exit(0);
    };
    EXPECT_EXIT(fault(), ::testing::KilledBySignal(SIGSEGV), "Caught signal 11 \\(SIGSEGV\\)");
    // One entry shows that the fault was not logged again while the process was ending.
    EXPECT_EQ(CountOf(ReadFile(log), "Caught signal 11 (SIGSEGV)"), 1u);
}
