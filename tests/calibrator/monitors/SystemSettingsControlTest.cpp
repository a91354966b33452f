// The system settings store over "SystemSetting.plist", and its agreement
// with the frameworks' locked store of the same file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "SLXSettingsStores.h"
#include "SystemSettingsControl.h"
#include "qvpPlist.h"
#include "qvTestTempFolder.h"

namespace {

class SystemSettingsControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("HOME");
        savedHome = old ? old : "";
        std::string pattern = qvTestTempPattern("qvsyssettings.XXXXXX");
        root = ::mkdtemp(pattern.data());
        ::setenv("HOME", root.c_str(), 1);
        folder = root + "/.config/Solvane Zuvevur";
        file = folder + "/SystemSetting.plist";
    }
    void TearDown() override {
        ::setenv("HOME", savedHome.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string Text(SystemSettingsControl& store, const std::string& key) {
        std::optional<qvpPlist> v;
        EXPECT_TRUE(store.getPref(v, key)) << key;
        return v && v->IsString() ? v->GetString() : std::string("<none>");
    }

    std::string savedHome, root, folder, file;
};

// With no file, the first use writes the seven defaults; the process's
// instance is made once for every thread.
TEST_F(SystemSettingsControlTest, FirstUseWritesTheSevenDefaults) {
    std::unique_ptr<SystemSettingsControl> store = SystemSettingsControl::init();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->plistPath(), file);
    qvpPlist onDisk;
    ASSERT_TRUE(qvpPlistReadFile(file, onDisk));
    const std::pair<const char*, const char*> defaults[] = {
        {"lifeSpan", "1"},   {"lightSource", "0"}, {"measurementDevice", "0"}, {"systemCheckSource", "0"},
        {"colorTarget", "0"}, {"TargetY", "160"},  {"LuminosityMode", "1"}};
    ASSERT_TRUE(onDisk.IsDictionary());
    EXPECT_EQ(onDisk.GetDictionary().size(), 7u);
    for (auto [key, value] : defaults) {
        ASSERT_TRUE(onDisk.Find(key)) << key;
        EXPECT_EQ(onDisk.Find(key)->GetString(), value) << key;
        EXPECT_EQ(Text(*store, key), value);
    }

    SystemSettingsControl* seen[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&seen, i] { seen[i] = SystemSettingsControl::sharedSysSettingControl(); });
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (auto* s : seen) EXPECT_EQ(s, seen[0]);
}

// Values round-trip through the file and agree with the locked store; a
// value set but not saved is gone at the next read.
TEST_F(SystemSettingsControlTest, RoundTripAndUnsavedValues) {
    std::unique_ptr<SystemSettingsControl> store = SystemSettingsControl::init();
    ASSERT_TRUE(store);
    // Maximum-luminance mode as the settings controller saves it.
    ASSERT_TRUE(store->setPref(qvpPlist::String("1"), "LuminosityMode"));
    ASSERT_TRUE(store->setPref(qvpPlist::String("0.000000"), "TargetY"));
    ASSERT_TRUE(store->saveSysSettingData());
    std::unique_ptr<PreferenceControl> locked = PreferenceControl::initWithPreferenceType(1);
    ASSERT_TRUE(locked);
    std::optional<qvpPlist> v;
    ASSERT_TRUE(locked->getPref(v, "TargetY"));
    EXPECT_EQ(v->GetString(), "0.000000");
    ASSERT_TRUE(locked->setPref(qvpPlist::String("120.500000"), "TargetY"));
    ASSERT_TRUE(locked->setPref(qvpPlist::String("2"), "LuminosityMode"));
    EXPECT_EQ(Text(*store, "TargetY"), "120.500000");
    EXPECT_EQ(Text(*store, "LuminosityMode"), "2");
    EXPECT_EQ(Text(*store, "lifeSpan"), "1");

    ASSERT_TRUE(store->setPref(qvpPlist::String("7"), "lifeSpan"));
    EXPECT_EQ(Text(*store, "lifeSpan"), "1");
    // A key that is not in the file reads as present with no value.
    EXPECT_EQ(Text(*store, "noSuchKey"), "<none>");
    // Writes leave no temporary file beside the store.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "SystemSetting.plist" || name == "SystemSetting.plist.lock") << name;
    }
}

// A file that does not parse is kept aside as ".damaged" by the creation,
// which writes the defaults; one damaged later fails a read and stays as it
// is; a file that vanishes makes reads, sets and saves answer false.
TEST_F(SystemSettingsControlTest, UnparsableAndVanishedFiles) {
    std::filesystem::create_directories(folder);
    std::ofstream(file) << "this is no property list";
    std::unique_ptr<SystemSettingsControl> store = SystemSettingsControl::init();
    ASSERT_TRUE(store);
    EXPECT_EQ(Text(*store, "TargetY"), "160");
    std::ifstream in(file + ".damaged");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "this is no property list");

    std::filesystem::remove(file + ".damaged");
    std::ofstream(file) << "<plist><dict><key>TargetY</key>";
    std::optional<qvpPlist> read;
    EXPECT_FALSE(store->getPref(read, "TargetY"));
    std::ifstream left(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(left)), {}), "<plist><dict><key>TargetY</key>");
    EXPECT_FALSE(std::filesystem::exists(file + ".damaged"));

    std::filesystem::remove(file);
    std::optional<qvpPlist> v;
    EXPECT_FALSE(store->getPref(v, "TargetY"));
    EXPECT_FALSE(store->setPref(qvpPlist::String("1"), "lifeSpan"));
    EXPECT_FALSE(store->saveSysSettingData());
    EXPECT_FALSE(std::filesystem::exists(file));

    // A folder that cannot be made: no store.
    std::filesystem::remove_all(root + "/.config");
    std::ofstream(root + "/.config") << "a file where the folder should be";
    EXPECT_FALSE(SystemSettingsControl::init());
}

}  // namespace
