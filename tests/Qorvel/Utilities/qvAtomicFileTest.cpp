// The atomic writer: what each way of failing leaves in the folder, and what a
// replacement keeps of the file it replaces.
#include "Utilities/qvAtomicFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "Utilities/qvException.h"

namespace {

namespace fs = std::filesystem;

class qvAtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qv_atomic_file_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string At(const std::string& name) const { return (dir_ / name).string(); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
        return names;
    }
    static int32_t Writes(const std::string& text, const std::string& path, const std::string& temporary = "",
                          std::string* renameError = nullptr) {
        return qvWriteFileAtomically(
            path,
            [&](const qvStreamPtr& stream) {
                stream->Write(text);
                return 0;
            },
            temporary, renameError);
    }
    fs::path dir_;
};

TEST_F(qvAtomicFile, EveryFailureKeepsTheOldFileAndNothingBesideIt) {
    struct Case {
        const char* name;
        std::function<int32_t(const std::string& target)> write;
        int32_t status;           // -1: raises qvIOException
        const char* inMessage;    // text the failure's message or rename error holds
        std::set<std::string> left;
    };
    std::string renameError;
    const Case cases[] = {
        {"the writer's own status",
         [](const std::string& target) {
             return qvWriteFileAtomically(target, [](const qvStreamPtr& s) {
                 s->Write(std::string("part"));
                 return 12;
             });
         },
         12, "", {"kept"}},
        {"a given temporary that exists",
         [&](const std::string& target) { return Writes("new", target, At("taken")); }, -1, "File exists",
         {"kept", "taken"}},
        {"a folder that cannot hold the new file",
         [&](const std::string&) { return Writes("new", At("missing/kept")); }, -1, "No such file or directory",
         {"kept"}},
        {"a rename over a folder",
         [&](const std::string&) { return Writes("new", At("folder"), "", &renameError); }, 17, "Is a directory",
         {"kept", "folder"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(At("kept"), "the old file");
        if (c.left.count("taken") != 0) Put(At("taken"), "someone else's");
        if (c.left.count("folder") != 0) {
            fs::create_directory(At("folder"));
            Put(At("folder/inside"), "x");
        }
        renameError.clear();
        std::string message;
        int32_t status = -1;
        try {
            status = c.write(At("kept"));
        } catch (const qvIOException& e) {
            message = e.GetMessage();
        }
        EXPECT_EQ(status, c.status) << message;
        EXPECT_NE((message + renameError).find(c.inMessage), std::string::npos) << message << renameError;
        EXPECT_EQ(Read(At("kept")), "the old file");
        EXPECT_EQ(Names(), c.left);
        if (c.left.count("taken") != 0) EXPECT_EQ(Read(At("taken")), "someone else's");
        fs::remove_all(At("taken"));
        fs::remove_all(At("folder"));
    }
}

TEST_F(qvAtomicFile, AReplacementKeepsTheModeAndFollowsALink) {
    Put(At("real"), "old");
    ASSERT_EQ(chmod(At("real").c_str(), 0640), 0);
    fs::create_symlink(At("real"), At("link"));
    ASSERT_EQ(Writes("new", At("link")), 0);
    EXPECT_TRUE(fs::is_symlink(At("link")));
    EXPECT_EQ(Read(At("real")), "new");
    struct stat info;
    ASSERT_EQ(stat(At("real").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // A given temporary is renamed onto the path itself.
    ASSERT_EQ(Writes("newer", At("real"), At("real00001")), 0);
    EXPECT_EQ(Read(At("real")), "newer");
    EXPECT_EQ(Names(), (std::set<std::string>{"real", "link"}));
}

}  // namespace
