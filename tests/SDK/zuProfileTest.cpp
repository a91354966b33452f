// The "Prof" handle object: loading from files and bytes, saving to a new
// path only, and the header checks a load makes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "ObjectClasses/zuProfile.h"
#include "Utilities/qvException.h"
#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty vector and no error. LoadsKeepTheirOwnCopy relies on
// that to see that a file is gone, so callers that index the result check its size or read a file
// SetUp has just saved.
std::vector<uint8_t> ZuProfileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class zuProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID keeps test processes that run at the same time apart. Within one process
        // TearDown removes the folder, so the next SetUp finds path_ free again, which Save needs
        // because it refuses an existing file.
        dir_ = fs::temp_directory_path() / ("zuProfileTest_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        qvICCProfilePtr made = qvICCProfile::Create();
        made->GetHeader().SetDeviceClass(0x6D6E7472);  // "mntr"
        made->GetHeader().SetVersion(0x04300000);
        made->GetHeader().SetMagicNumber(0x61637370);  // "acsp"
        profile_.reset(new zuProfile(made));
        path_ = dir_ / "made.icc";
        profile_->Save(qvPath(path_.string()));
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The code of the engine exception the work raises, 0 for none.
    template <class Work>
    static int32_t Code(Work work, std::string* message = nullptr) {
        // Only qvException is turned into a code; another exception type goes on to the test
        // framework and fails the test. The message is written only when something was thrown, so
        // a caller's preset text survives a run without an exception.
        try {
            work();
        } catch (const qvException& e) {
            if (message) *message = e.GetMessage();
            return e.GetCode();
        }
        return 0;
    }
    fs::path dir_, path_;
    std::unique_ptr<zuProfile> profile_;
};

}  // namespace

TEST_F(zuProfileTest, LoadsKeepTheirOwnCopy) {
    std::vector<uint8_t> bytes = ZuProfileBytes(path_);
    ASSERT_GE(bytes.size(), 132u);
    std::unique_ptr<zuProfile> fromFile(zuProfile::LoadFromFile(qvPath(path_.string())));
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    std::unique_ptr<zuProfile> fromBytes(zuProfile::LoadFromBuffer(bytes.data(), size));
    // Both sources are destroyed before the profiles are read. A load that had kept the caller's
    // pointer would now see zeros, and one that went back to the path would find no file.
    std::fill(bytes.begin(), bytes.end(), 0);
    fs::remove(path_);
    for (const zuProfile* p : {fromFile.get(), fromBytes.get()}) {
        EXPECT_EQ(p->GetObject()->GetHeader().GetDeviceClass(), 0x6D6E7472u);
        EXPECT_EQ(p->GetObject()->GetHeader().GetVersion(), 0x04300000u);
    }
    // Equal contents loaded twice give two separate engine objects, not one shared between the
    // wrappers.
    EXPECT_NE(fromFile->GetObject().Get(), fromBytes->GetObject().Get());
    // A saved version 4 profile carries its computed ID.
    std::vector<uint8_t> saved = ZuProfileBytes(dir_ / "made.icc");
    // This is the path removed above, so the empty result confirms that the header checks ran
    // without the file.
    EXPECT_TRUE(saved.empty());
    fromBytes->Save(qvPath((dir_ / "again.icc").string()));
    saved = ZuProfileBytes(dir_ / "again.icc");
    ASSERT_GE(saved.size(), 100u);
    // Bytes 84 to 99 hold the 16-byte ID. The test asks only that they are not all zero and does
    // not compare the digest; the size check before it keeps the iterators in range.
    EXPECT_NE(std::vector<uint8_t>(saved.begin() + 84, saved.begin() + 100), std::vector<uint8_t>(16, 0));

    // Behind a handle: its own type, refused where a chart is expected.
    zuTestKey key;
    // Ownership moves into the handle here, so fromFile must not be used below this line.
    zuHandle* h = zuNewHandle(std::move(fromFile), "zuProfileTest");
    EXPECT_EQ(zuCheckHandle(zuTypeProfile, h), 0);
    uint32_t patches = 0;
    EXPECT_EQ(zuGetNumberOfPatches(key, h, &patches), -103);
    EXPECT_EQ(zuRelease(h), 0);
}

TEST_F(zuProfileTest, Failures) {
    std::string text(128, 'x');
    // The magic number is read from bytes 36 to 39, so "abcd" has to turn up in the message. The
    // same text cut to 100 bytes fails earlier, with 37, for its length.
    std::memcpy(&text[36], "abcd", 4);
    const uint32_t textSize = 128, shortSize = 100, zero = 0;
    const auto* textBytes = reinterpret_cast<const uint8_t*>(text.data());
    std::vector<uint8_t> bytes = ZuProfileBytes(path_);
    // Four zero bytes are no printable text, and the message then says "null" in their place.
    bytes[36] = bytes[37] = bytes[38] = bytes[39] = 0;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    std::vector<uint8_t> badClass = ZuProfileBytes(path_);
    // The magic number stays valid here, so the load gets as far as the device class in bytes 12
    // to 15. The refusal has the same code as a bad magic number.
    std::memcpy(&badClass[12], "zzzz", 4);
    fs::create_directories(dir_ / "folder");
    // A null message means the text is not compared, while "" demands an empty one. The load cases
    // delete their result so that a load that wrongly succeeds does not leak.
    const struct {
        const char* what;
        int32_t code;
        const char* message;
        std::function<void()> work;
    } cases[] = {
        {"null bytes", 28, "", [&] { delete zuProfile::LoadFromBuffer(nullptr, textSize); }},
        {"zero bytes", 28, "", [&] { delete zuProfile::LoadFromBuffer(textBytes, zero); }},
        {"short", 37, nullptr, [&] { delete zuProfile::LoadFromBuffer(textBytes, shortSize); }},
        {"text", 121005, "Invalid profile magic number: abcd",
         [&] { delete zuProfile::LoadFromBuffer(textBytes, textSize); }},
        {"zero magic", 121005, "Invalid profile magic number: null",
         [&] { delete zuProfile::LoadFromBuffer(bytes.data(), size); }},
        {"unknown class", 121005, nullptr, [&] { delete zuProfile::LoadFromBuffer(badClass.data(), size); }},
        {"missing file", 35, nullptr, [&] { delete zuProfile::LoadFromFile(qvPath((dir_ / "none.icc").string())); }},
        {"save over a file", 27, "Path could not be written to. Path invalid, or file exists.",
         [&] { profile_->Save(qvPath(path_.string())); }},
        {"save over a folder", 27, "Path could not be written to. Path invalid, or file exists.",
         [&] { profile_->Save(qvPath((dir_ / "folder").string())); }},
        {"save in a missing folder", 27, "Path could not be written to. Path invalid, or file exists.",
         [&] { profile_->Save(qvPath((dir_ / "none" / "x.icc").string())); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The preset "?" makes a case that throws nothing fail on its text as well, even where an
        // empty message is expected.
        std::string message = "?";
        EXPECT_EQ(Code(c.work, &message), c.code);
        if (c.message != nullptr) {
            EXPECT_EQ(message, c.message);
        }
    }
    // The refused save must not have created the missing parent folder on its way.
    EXPECT_FALSE(fs::exists(dir_ / "none"));
}
