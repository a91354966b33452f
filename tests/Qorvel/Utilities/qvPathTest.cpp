/*
 * Exercises path handling against the real file system, then a small timer. Tests that need files
 * derive from TempFolder, which gives each of them its own folder, so they cannot disturb one
 * another and may create, rename or delete freely. Expected paths are built by appending names to
 * dir_, which ends in a slash. Much of the checking concerns the link between a path's text and
 * what exists on disk: a path to an existing folder gains a final slash, and a rename changes the
 * object as well as the file.
 */
#include "Utilities/qvPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Utilities/qvTimer.h"
#include "qvTestTempFolder.h"

namespace {
// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer and not a
        // constant.
        std::string pattern = qvTestTempPattern("qvPathTest.XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        std::string real;
        // SetPath returns resolved paths. If the temporary folder is reached through a symbolic
        // link, expectations built on the unresolved name could differ from them. realpath
        // allocates the result here, hence the free below.
        char* resolved = realpath(pattern.c_str(), nullptr);
        real = resolved;
        std::free(resolved);
        dir_ = real + "/";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // call returns.
    void Touch(const std::string& name) { std::ofstream(dir_ + name) << "x"; }
    std::string dir_;
};
}  // namespace

TEST(qvPathStatic, ConvertSeparators) {
    // Backslashes are replaced one for one and runs are not collapsed: two in a row become two
    // slashes.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"..\\data\\x.txt", "../data/x.txt"},
        {"a\\b\\c", "a/b/c"},
        {"....\\\\", "..../"  "/"},
        {"plain/path", "plain/path"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qvPath::ConvertSeparators(c.in), c.out) << c.in;
    EXPECT_EQ(qvPath("a\\b").GetString(), "a/b");
}

TEST_F(TempFolder, ClassifiesPaths) {
    Touch("file.txt");
    ASSERT_EQ(mkdir((dir_ + "sub").c_str(), 0755), 0);
    // The parent decides between the two kinds of missing path. A missing name in an existing
    // folder is eDoesNotExist; if the parent is itself missing or is a plain file, the path is
    // eInvalidPath. A name without a slash is looked up in the current directory.
    const struct {
        std::string text;
        qvPathType type;
    } cases[] = {
        {dir_ + "file.txt", eFile},
        {dir_ + "sub", eDirectory},
        {dir_ + "sub/", eDirectory},
        {dir_ + "missing", eDoesNotExist},
        {dir_ + "sub/missing", eDoesNotExist},
        {dir_ + "nosuch/file", eInvalidPath},
        {dir_ + "file.txt/x", eInvalidPath},
        {"no-slash-and-nothing-of-that-name", eDoesNotExist},
        {"/dev/null", eSpecial},
        {"/", eDirectory},
    };
    for (const auto& c : cases) EXPECT_EQ(qvPath::GetType(c.text), c.type) << c.text;
}

TEST_F(TempFolder, SetPathResolvesFoldersWithSlash) {
    ASSERT_EQ(mkdir((dir_ + "sub").c_str(), 0755), 0);
    qvPath p;
    EXPECT_EQ(p.SetPath(dir_ + "sub/../sub"), eDirectory);
    EXPECT_EQ(p.GetString(), dir_ + "sub/");
    // The final slash marks a folder, so nothing is left after it to serve as a file name.
    EXPECT_EQ(p.GetFileName(), "");
    // An unresolvable name in an existing folder is kept as formed.
    EXPECT_EQ(p.SetPath(dir_ + "sub\\new.txt"), eDoesNotExist);
    EXPECT_EQ(p.GetString(), dir_ + "sub/new.txt");
    EXPECT_EQ(p.GetFileName(), "new.txt");
    EXPECT_EQ(p.GetDirectory().GetString(), dir_ + "sub/");
    // A name whose folder is missing stays as given.
    EXPECT_EQ(p.SetPath("/no/such/folder/file"), eInvalidPath);
    EXPECT_EQ(p.GetString(), "/no/such/folder/file");
    // A copy holds the same text.
    qvPath copy(p);
    EXPECT_EQ(copy.GetString(), p.GetString());
    EXPECT_EQ(qvPath("plain").GetFileName(), "plain");
}

TEST_F(TempFolder, AppendAndLocations) {
    // The folder is passed without its final slash, yet the appended path must contain exactly
    // one.
    qvPath p(dir_.substr(0, dir_.size() - 1));
    EXPECT_EQ(p.Append("x.txt"), eDoesNotExist);
    EXPECT_EQ(p.GetString(), dir_ + "x.txt");

    char* cwd = getcwd(nullptr, 0);
    qvPath current(eCurrentDirectory);
    // The root directory already ends in a slash, and adding another would give "//".
    EXPECT_EQ(current.GetString(), std::string(cwd) + (std::string(cwd) == "/" ? "" : "/"));
    std::free(cwd);
    EXPECT_EQ(qvPath("x").GetDirectory().GetString(), current.GetString());

    qvPath program(eProgramDirectory);
    EXPECT_EQ(program.GetType(), eDirectory);
    EXPECT_EQ(program.GetString().back(), '/');
    // Holds only if a file named test_utilities lies in the running program's folder.
    EXPECT_EQ(qvPath::GetType(program.GetString() + "test_utilities"), eFile);
}

TEST_F(TempFolder, UnusedNumberedPath) {
    qvPath missing(dir_ + "none.txt");
    EXPECT_EQ(missing.GetUnusedNumberedPath(), dir_ + "none.txt");

    Touch("report.txt");
    Touch("report00001.txt");
    Touch("plain");
    qvPath report(dir_ + "report.txt");
    // 00001 is taken, so the search moves on to 00002. The number goes before the extension, or at
    // the end when there is none.
    EXPECT_EQ(report.GetUnusedNumberedPath(), dir_ + "report00002.txt");
    qvPath plain(dir_ + "plain");
    EXPECT_EQ(plain.GetUnusedNumberedPath(), dir_ + "plain00001");

    // Every number taken: no name is offered rather than an existing file.
    for (int n = 2; n <= 99; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "report%05d.txt", n);
        Touch(name);
    }
    EXPECT_EQ(report.GetUnusedNumberedPath(), "");
}

TEST_F(TempFolder, CreateSubdirectory) {
    // The mask limits the permissions of new folders; under 077 the check for 0755 below would
    // fail. It belongs to the whole process, so the old value is put back at the end.
    const mode_t old = umask(022);
    qvPath base(dir_);
    qvPath made;
    EXPECT_TRUE(base.CreateSubdirectory("made", &made));
    EXPECT_EQ(made.GetString(), dir_ + "made/");
    struct stat info;
    ASSERT_EQ(stat((dir_ + "made").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(base.CreateSubdirectory("made"));  // already there
    Touch("file");
    // An existing folder counts as success, but a plain file of that name does not.
    EXPECT_FALSE(base.CreateSubdirectory("file"));
    EXPECT_FALSE(base.CreateSubdirectory("a/b"));  // parent missing
    umask(old);
}

TEST_F(TempFolder, OpenRemoveRename) {
    EXPECT_EQ(qvPath().OpenFile("r"), nullptr);
    EXPECT_EQ(qvPath(dir_ + "missing").OpenFile("r"), nullptr);
    qvPath file(dir_ + "a.txt");
    FILE* f = file.OpenFile("w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    ASSERT_EQ(mkdir((dir_ + "sub").c_str(), 0755), 0);
    EXPECT_FALSE(file.Rename(dir_ + "sub/b.txt"));  // another folder: nothing changes
    EXPECT_EQ(file.GetString(), dir_ + "a.txt");
    EXPECT_TRUE(file.Rename(dir_ + "b.txt"));
    EXPECT_EQ(file.GetString(), dir_ + "b.txt");
    EXPECT_EQ(qvPath::GetType(dir_ + "a.txt"), eDoesNotExist);

    qvPath gone(dir_ + "gone.txt");
    // Rename takes on the new name even when the file system call fails, so the return value, not
    // the path, tells whether the file moved. A refused move to another folder leaves the path
    // alone.
    EXPECT_FALSE(gone.Rename(dir_ + "c.txt"));  // fails, but now names the new file
    EXPECT_EQ(gone.GetString(), dir_ + "c.txt");

    EXPECT_FALSE(qvPath(dir_ + "sub").RemoveFile());
    EXPECT_TRUE(file.RemoveFile());
    EXPECT_FALSE(file.RemoveFile());
}

TEST_F(TempFolder, ListDirectoryFilters) {
    Touch("x.log");
    Touch("log.1");
    Touch("other.txt");
    qvPath folder(dir_);
    auto all = folder.ListDirectory("");
    // Directory order is unspecified, so the names are sorted before comparing.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{".", "..", "log.1", "other.txt", "x.log"}));
    // The filter matches anywhere in the name, at the start of log.1 as well as at the end of
    // x.log.
    auto logs = folder.ListDirectory("log");
    std::sort(logs.begin(), logs.end());
    EXPECT_EQ(logs, (std::vector<std::string>{"log.1", "x.log"}));
    EXPECT_TRUE(qvPath(dir_ + "x.log").ListDirectory("").empty());
}

TEST(qvTimer, MeasuresElapsedTime) {
    qvTimer timer;
    // The reading does not run along with the clock: it stays 0 until Stop, and Start sets it back
    // to 0.
    EXPECT_EQ(timer.GetElapsedTime(), 0.0);
    usleep(20000);
    timer.Stop();
    // The sleep lasts 0.02 s. The upper limit leaves room for a busy machine but would still catch
    // a result in milliseconds, about 20.
    EXPECT_GE(timer.GetElapsedTime(), 0.015);
    EXPECT_LT(timer.GetElapsedTime(), 5.0);
    // Sleeping uses hardly any processor time, so no larger lower limit would be reliable.
    EXPECT_GE(timer.GetProcessorTime(), 0.0);
    timer.Start();
    EXPECT_EQ(timer.GetElapsedTime(), 0.0);
    EXPECT_EQ(timer.GetProcessorTime(), 0.0);
}
