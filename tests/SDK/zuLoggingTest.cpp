// Logging set-up, the callback adapters and the testing settings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "API/Source/zuApiEngine.h"
#include "API/Source/zuApiFrame.h"
#include "ObjectClasses/zuCallbacks.h"
#include "Utilities/qvException.h"
#include "zuTestSupport.h"
#include "qvTestTempFolder.h"

namespace {

// Mkdtemp writes the final name into the pattern itself, so the string must be writable. The
// result ends in a slash for callers to append file names, and is empty when the folder could not
// be made.
std::string ZuLoggingTempFolder() {
    std::string pattern = qvTestTempPattern("zu_logging_XXXXXX");
    const char* folder = mkdtemp(pattern.data());
    return folder != nullptr ? std::string(folder) + "/" : std::string();
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ZuLoggingReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Values outside 1 to 4 are accepted with status 0 and moved to the nearer end: -5 gives 1 and 9
// gives 4.
TEST(zuLogging, LevelsAreClamped) {
    const struct {
        int32_t set;
        int32_t level;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {9, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(zuSetLoggingLevel(c.set), 0);
        EXPECT_EQ(qvLogger::GetLevel(), c.level) << c.set;
    }
    // The level is shared by the whole process, so it goes back to 1 for the tests that follow.
    zuSetLoggingLevel(1);
}

TEST(zuLogging, CallbackTakesLinesAtOrBelowItsLevel) {
    zuTestKey key;
    zuHandle* dict = nullptr;
    // A successful call's line has level 3, so the capture at level 2 misses it; a failed call's
    // line has level 1 and reaches both captures.
    for (int32_t level : {2, 3}) {
        zuLogCapture log(level);
        ASSERT_EQ(zuCreateDictionary(key, &dict), 0);
        EXPECT_EQ(log.Starting("zuCreateDictionary").size(), level >= 3 ? 1u : 0u) << level;
        EXPECT_EQ(zuFindDictionaryItem(key, dict, "absent"), 10002);
        const std::vector<zuLogCapture::Line> failed = {{1, "zuFindDictionaryItem (err = 10002)"}};
        EXPECT_EQ(log.Starting("zuFindDictionaryItem"), failed);
        EXPECT_EQ(key.Code(), 10002);
        zuRelease(dict);
        EXPECT_EQ(log.BadPrefixes(), 0);
    }
    // With the callback gone nothing reaches it, and the level stays.
    zuSetLoggingLevel(3);
    int calls = 0;
    ASSERT_EQ(zuAddLoggingCallback(3, [](uint32_t, const char*, void* n) { ++*static_cast<int*>(n); },
                                   &calls),
              0);
    EXPECT_EQ(calls, 1);  // its own closing line
    EXPECT_EQ(zuAddLoggingCallback(2, nullptr, nullptr), 0);
    EXPECT_EQ(qvLogger::GetLevel(), 3);
    // The level is still 3, yet even a level 1 line counts as not logged, because no logger is
    // left to take it.
    EXPECT_FALSE(qvLogger::IsLogged(1));
    zuCreateDictionary(key, &dict);
    zuRelease(dict);
    EXPECT_EQ(calls, 1);
    zuSetLoggingLevel(1);
}

TEST(zuLogging, FileLogging) {
    const std::string folder = ZuLoggingTempFolder();
    ASSERT_FALSE(folder.empty());
    const std::string file = folder + "engine.log";
    const struct {
        int32_t level;
        const char* path;
        uint32_t mode;
        int32_t status;
    } refused[] = {{0, file.c_str(), 0, 13},
                   {5, file.c_str(), 0, 13},
                   {3, file.c_str(), 5, 13},
                   {3, nullptr, 0, 13},
                   {3, "/nonexistent/folder/engine.log", 0, 18}};
    {
        zuLogCapture log;
        for (const auto& c : refused) EXPECT_EQ(zuAddFileLogging(c.level, c.path, c.mode), c.status);
        // This must be tested before the valid call below, which both logs a line and creates the
        // file.
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(access(file.c_str(), F_OK), -1);
        // Added beside the callback; the file is there at once.
        EXPECT_EQ(zuAddFileLogging(3, file.c_str(), 0), 0);
        EXPECT_EQ(access(file.c_str(), F_OK), 0);
        const std::vector<zuLogCapture::Line> want = {{3, "zuAddFileLogging"}};
        EXPECT_EQ(log.Lines(), want);
        EXPECT_NE(ZuLoggingReadFile(file).find("zuAddFileLogging"), std::string::npos);
    }
    // The capture's end installed a null callback: the file logger went too.
    const std::string before = ZuLoggingReadFile(file);
    // The level is raised to its highest so that it cannot be the reason why the line stays out of
    // the file.
    zuSetLoggingLevel(4);
    qvLogger::Log(1, "nobody hears this");
    EXPECT_EQ(ZuLoggingReadFile(file), before);
    zuSetLoggingLevel(1);
    std::remove(file.c_str());
    rmdir(folder.c_str());
}

TEST(zuLogging, CallbackMayCallTheEngineButNotChangeLoggers) {
    struct State {
        zuHandle* key;
        int calls = 0;
        // Both results start at -1, a value that neither check expects, so a callback that did not
        // run cannot pass.
        int32_t inner = -1;
        int32_t change = -1;
    } state{zuCreateKey()};
    ASSERT_EQ(zuAddLoggingCallback(
                  3,
                  [](uint32_t, const char*, void* user) {
                      auto* s = static_cast<State*>(user);
                      // The engine call below may log a line of its own and enter this callback
                      // again. Only the first entry does the work, which stops the nesting.
                      if (s->calls++ != 0) return;
                      zuHandle* d = nullptr;
                      s->inner = zuCreateDictionary(s->key, &d);
                      zuRelease(d);
                      // Removing the callback from inside itself is refused with 12, and the
                      // logger stays installed, as the IsLogged check after the call confirms.
                      s->change = zuAddLoggingCallback(3, nullptr, nullptr);
                  },
                  &state),
              0);
    EXPECT_EQ(state.inner, 0);
    EXPECT_EQ(state.change, 12);
    EXPECT_TRUE(qvLogger::IsLogged(3));  // the callback is still installed
    // The logger was given the address of state, so the callback has to be removed before this
    // test returns.
    EXPECT_EQ(zuAddLoggingCallback(0, nullptr, nullptr), 0);
    zuSetLoggingLevel(1);
    zuRelease(state.key);
}

TEST(zuProgress, PercentagesAreRoundedAndZeroCancels) {
    struct Seen {
        std::vector<int32_t> values;
        int32_t answer = 1;
    } seen;
    zuProgressFunction progress(
        [](int32_t percent, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->values.push_back(percent);
            return s->answer;
        },
        &seen);
    EXPECT_EQ(progress.m_RangeStart, 0.0);
    EXPECT_EQ(progress.m_RangeEnd, 100.0);
    // 49.4 reports 49 and 49.5 reports 50. Values may also go down, as the final 0 after 100
    // shows.
    for (double p : {49.4, 49.5, 100.0, 0.0}) progress.Update(p);
    EXPECT_EQ(seen.values, (std::vector<int32_t>{49, 50, 100, 0}));
    zuProgressFunction silent(nullptr, nullptr);
    EXPECT_NO_THROW(silent.Update(50.0));

    seen.answer = 0;
    zuTestKey key;
    zuLogCapture log;
    EXPECT_EQ(zuCall("zuProbe", key).Run([&] {
        // With the answer now 0, Update throws, so the return after it is not reached and Run
        // gives 14.
        progress.Update(10.0);
        return 0;
    }), 14);
    EXPECT_NE(key.Message().find("qvCancelledException"), std::string::npos);
    EXPECT_NE(key.Message().find("operation cancelled"), std::string::npos);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    // Only the level of the exception's own line is checked. It is logged at 3, while the call's
    // closing line still comes at 1.
    EXPECT_EQ(lines[0].level, 3u);
    EXPECT_EQ(lines[1], (zuLogCapture::Line{1, "zuProbe (err = 14)"}));
}

TEST(zuTesting, FlagAndFolder) {
    EXPECT_EQ(zuTurnTestingOn(5), 0);
    EXPECT_TRUE(zuIsTestingOn());
    EXPECT_EQ(zuTurnTestingOn(0), 0);
    EXPECT_FALSE(zuIsTestingOn());

    const std::string folder = ZuLoggingTempFolder();
    const std::string program = qvPath(eProgramDirectory).GetString();
    const std::string file = folder + "file.txt";
    // The temporary stream is closed at the end of this statement, so the file exists with its
    // content before the cases run.
    std::ofstream(file) << "x";
    const struct {
        std::string path;
        std::string result;
    } cases[] = {
        {folder, folder},
        {folder + "made", folder + "made/"},
        {file, program},
        {folder + "missing/deeper", program},
    };
    zuLogCapture log;
    // A missing last folder is created and given a slash. A plain file or a missing parent falls
    // back to the program's folder, still with status 0.
    for (const auto& c : cases) {
        EXPECT_EQ(zuSetTestDirectory(c.path.c_str()), 0);
        EXPECT_EQ(zuGetTestDirectory(), c.result) << c.path;
    }
    EXPECT_EQ(zuSetTestDirectory(nullptr), 13);
    // Four table rows and the null call make the five lines.
    EXPECT_EQ(log.Starting("zuSetTestDirectory").size(), 5u);
    EXPECT_EQ(log.Lines().back(), (zuLogCapture::Line{3, "zuSetTestDirectory (err = 13)"}));
    // Rmdir removes only empty folders, so the inner folder and the file go first.
    rmdir((folder + "made").c_str());
    std::remove(file.c_str());
    rmdir(folder.c_str());
}

TEST(zuVersion, ReadOnceThenServedSilently) {
    zuLogCapture log;
    const char* version = zuGetVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_STRNE(version, "");
    const size_t first = log.Lines().size();
    // This compares the pointers and not the text, so the second call must hand out the same
    // storage.
    EXPECT_EQ(zuGetVersion(), version);
    EXPECT_EQ(log.Lines().size(), first);
}

}  // namespace
