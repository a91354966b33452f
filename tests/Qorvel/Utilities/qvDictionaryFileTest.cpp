/*
 * Saves qvDictionary objects to real files, loads them back and checks the exact text, the status
 * codes and what is left on disk. Each test works in a temporary folder of its own, made in SetUp
 * and emptied in TearDown. Listing that folder after a save shows whether a scratch file was left
 * beside the target.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"
#include "qvFileSizeLimit.h"
#include "qvTestTempFolder.h"

namespace {

class qvDictionaryFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = qvTestTempPattern("qvDictionaryFileXXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        // unlink removes files only and rmdir needs an empty folder, so a test that makes a
        // subfolder has to remove it itself.
        for (const std::string& name : Entries()) unlink((folder_ + "/" + name).c_str());
        rmdir(folder_.c_str());
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        // A folder that cannot be opened gives an empty list, the same as an empty one.
        if (DIR* dir = opendir(folder_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(dir);
        }
        return names;
    }
    std::string PathOf(const std::string& name) const { return folder_ + "/" + name; }
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Put(const std::string& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is written out
        // before the caller goes on.
        std::ofstream(path, std::ios::binary) << text;
    }

    std::string folder_;
};

TEST_F(qvDictionaryFile, SaveAndLoadRoundTrip) {
    qvDictionary d;
    d.AddString("name", "a & b");
    d.AddDouble("x", 0.75, true);
    qvPath path(PathOf("d.txt"));
    ASSERT_EQ(d.SaveToFile(path), 0);
    // The binary form lists the eight bytes of the double, lowest first: 0.75 is 1.5 times 2 to
    // the power -1, stored as 0x3FE8000000000000, hence the closing 0xe8 0x3f. The ampersand is
    // escaped in the text.
    EXPECT_EQ(Contents(PathOf("d.txt")),
              "<dictionary key=\"Root\">\n"
              "\t<string key=\"name\">a &amp; b</string>\n"
              "\t<binaryDouble key=\"x\">0x00 0x00 0x00 0x00 0x00 0x00 0xe8 0x3f</binaryDouble>\n"
              "</dictionary>\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"d.txt"});

    qvDictionary loaded;
    ASSERT_EQ(loaded.LoadFromFile(path), 0);
    double x = 0;
    EXPECT_EQ(loaded.GetDouble("x", x), 0);
    EXPECT_EQ(x, 0.75);

    // Saving again replaces the file and keeps its permissions.
    chmod(PathOf("d.txt").c_str(), 0640);
    d.AddUInt8("y", 1);
    ASSERT_EQ(d.SaveToFile(path), 0);
    struct stat st;
    ASSERT_EQ(stat(PathOf("d.txt").c_str(), &st), 0);
    // 0640 differs from the 0644 that a plain create gives under the common umask 022, so a
    // replacement that dropped the old mode would show here.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_NE(Contents(PathOf("d.txt")).find("<uint8 key=\"y\">1</uint8>"), std::string::npos);
}

TEST_F(qvDictionaryFile, LoadFailures) {
    qvDictionary d;
    std::string error;
    // A missing file and a folder both give 16 and leave the error text empty; the text is filled
    // for a parse error.
    EXPECT_EQ(d.LoadFromFile(qvPath(PathOf("missing.txt")), &error), 16);
    EXPECT_EQ(error, "");
    EXPECT_EQ(d.LoadFromFile(qvPath(folder_), &error), 16);

    // The unknown element stands on the third line, and lines are counted from 1.
    Put(PathOf("bad.txt"), "<dictionary key=\"Root\">\n\t<uint8 key=\"a\">1</uint8>\n\t<bad/>\n");
    EXPECT_EQ(d.LoadFromFile(qvPath(PathOf("bad.txt")), &error), 10001);
    EXPECT_EQ(error, "parse error at line 3");
    EXPECT_TRUE(d.FindItem("a"));  // items read before the failure stay
}

TEST_F(qvDictionaryFile, UnwritableTargetsRaise) {
    qvDictionary d;
    try {
        d.SaveToFile(qvPath(folder_));
        // FAIL returns from the test and throws nothing, so it cannot end up in the catch below.
        FAIL() << "saving onto a folder succeeded";
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), 35);
    }
    EXPECT_THROW(d.SaveToFile(qvPath(folder_ + "/no/such/d.txt")), qvIOException);
    EXPECT_TRUE(Entries().empty());
}

// A save that fails while writing (here: the file-size limit is reached)
// leaves the existing file untouched and no scratch file behind.
TEST_F(qvDictionaryFile, FailedSaveKeepsTheOldFile) {
    const std::string old = "<dictionary key=\"Root\">\n</dictionary>\n";
    Put(PathOf("d.txt"), old);
    qvDictionary big;
    // Even at one byte a value, 100000 values pass the 16384-byte limit set below, so the save is
    // bound to fail midway.
    big.AddDoubleList("values", std::vector<double>(100000, 1.0), true);

    // The code is collected here whether the save returns it or raises it; -1 stands for neither
    // having happened.
    int32_t status = -1;
    std::string message;
    {
        const qvFileSizeLimit limit(16384);
        // Without the limit in force the save would succeed and the test would prove nothing. The
        // enclosing block keeps the limit to the save alone.
        ASSERT_TRUE(limit.Held());
        try {
            status = big.SaveToFile(qvPath(PathOf("d.txt")));
        } catch (const qvException& e) {
            status = e.GetCode();
            message = e.GetMessage();
        }
    }

    // The failure names the file and the system's reason.
    EXPECT_EQ(status, 35);
    EXPECT_NE(message.find("d.txt"), std::string::npos) << message;
    // EFBIG is the system's error for a file grown past the size limit, which ties the failure to
    // the write and not to opening the target.
    EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
    EXPECT_EQ(Contents(PathOf("d.txt")), old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"d.txt"});
}

}  // namespace
