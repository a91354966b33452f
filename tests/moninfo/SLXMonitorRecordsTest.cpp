// The records handed to the review agent, the light source, the installed
// check, and the framework as a loaded library.
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <type_traits>

#include "MonitorInfo9.h"
#include "SLXCalibrationStatus.h"
#include "SLXDate.h"
#include "SLXMonitorIdentity.h"
#include "SLXProfiles.h"
#include "SLXSettingsStores.h"
#include "SLXTestSupport.h"

static_assert(sizeof(MonitorInfo9_t) == 696);
static_assert(offsetof(MonitorInfo9_t, identifier) == 0);
static_assert(offsetof(MonitorInfo9_t, type) == 32);
static_assert(offsetof(MonitorInfo9_t, profileName) == 64);
static_assert(offsetof(MonitorInfo9_t, profilePath) == 128);
static_assert(offsetof(MonitorInfo9_t, top) == 640);
static_assert(offsetof(MonitorInfo9_t, left) == 642);
static_assert(offsetof(MonitorInfo9_t, bottom) == 644);
static_assert(offsetof(MonitorInfo9_t, right) == 646);
static_assert(offsetof(MonitorInfo9_t, bitsPerPixel) == 648);
static_assert(offsetof(MonitorInfo9_t, width) == 652);
static_assert(offsetof(MonitorInfo9_t, height) == 656);
static_assert(offsetof(MonitorInfo9_t, xMm) == 660);
static_assert(offsetof(MonitorInfo9_t, yMm) == 664);
static_assert(offsetof(MonitorInfo9_t, imageWidthMm) == 668);
static_assert(offsetof(MonitorInfo9_t, imageHeightMm) == 672);
static_assert(offsetof(MonitorInfo9_t, sharpness) == 676);
static_assert(offsetof(MonitorInfo9_t, calibrated) == 680);
static_assert(offsetof(MonitorInfo9_t, reserved) == 684);
static_assert(offsetof(MonitorInfo9_t, secondsLeft) == 688);
static_assert(sizeof(MonitorSysInfo_t) == 640);
static_assert(offsetof(MonitorSysInfo_t, type) == 32);
static_assert(offsetof(MonitorSysInfo_t, profileName) == 64);
static_assert(offsetof(MonitorSysInfo_t, profilePath) == 96);
static_assert(offsetof(MonitorSysInfo_t, top) == 608);
static_assert(offsetof(MonitorSysInfo_t, right) == 614);
static_assert(offsetof(MonitorSysInfo_t, bitsPerPixel) == 616);
static_assert(offsetof(MonitorSysInfo_t, imageHeight) == 632);
static_assert(offsetof(MonitorSysInfo_t, mainDisplay) == 636);

namespace {

std::vector<uint8_t> EdidWithSerial(const std::string& serial) {
    SLXTestEDIDSpec s;
    s.name = "PA272W";
    s.serialText = serial;
    return SLXTestEDID(s);
}

std::string Id(const std::string& serial) { return "RIR_PA272W_" + serial; }

class SLXMonitorRecords : public ::testing::Test {
protected:
    void SetUp() override {
        SLXTestClearStores();
        time_t now = SLXTestLocalTime(2025, 1, 1, 12, 0, 0);
        SLXSetClock([now] { return now; });
        profile_ = SLXTestWriteProfile("PA272W D65.icc", "PA272W D65");
    }
    void TearDown() override { SLXSetClock(nullptr); }
    qvpPlist Display(uint32_t id, double x, double y, const std::string& serial) {
        return SLXTestDisplay(id, x, y, 1920, 1080, EdidWithSerial(serial), profile_);
    }
    std::string profile_;
};

TEST_F(SLXMonitorRecords, OrderFieldsAndCounts) {
    // Display list order: S1 at 0, S2 at -1920, S3 at -100 (portrait), one
    // undesignated monitor and one without EDID.
    qvpPlist portrait = SLXTestDisplay(3, -100, -1920, 1080, 1920, EdidWithSerial("S3"), profile_);
    SLXTestInstallDisplays({Display(1, 0, 0, "S1"), Display(2, -1920, 0, "S2"), portrait, Display(4, 1920, 0, "S4"),
                            SLXTestDisplay(5, 3840, 0, 1920, 1080, {}, profile_)});
    SLXTestSaveRecord(SLXTestRecord(Id("S1"), {{"Cali", "1"}, {"Prof", "PA272W D65"}, {"LstC", "20250101110000"},
                                               {"X_mm", "336"}, {"Y_mm", "597"}, {"Shrp", "40"}}));
    SLXTestSaveRecord(SLXTestRecord(Id("S2"), {{"Cali", "1"}, {"Prof", "Other"}, {"LstC", "20250101110000"}}));
    SLXTestSetCalibratedMark(Id("S1"));
    SLXTestSetCalibratedMark(Id("S2"));
    SLXTestSaveRecord(SLXTestRecord(Id("S3"), {{"X_mm", "597"}, {"Y_mm", "336"}}));
    SLXTestSaveRecord(SLXTestRecord(Id("S4"), {{"Dsig", "0"}}));

    EXPECT_EQ(GetSLXMonitorsInfo9(nullptr, 16), 3);
    MonitorInfo9_t records[16];
    std::memset(records, 0x5A, sizeof records);
    ASSERT_EQ(GetSLXMonitorsInfo9(records, 16), 3);
    // Keys "-00100,-01920", "-01920,000000", "000000,000000" sort as text.
    EXPECT_STREQ(records[0].identifier, Id("S3").c_str());
    EXPECT_STREQ(records[1].identifier, Id("S2").c_str());
    EXPECT_STREQ(records[2].identifier, Id("S1").c_str());
    EXPECT_EQ(records[3].identifier[0], 0x5A);  // nothing past the records written

    const MonitorInfo9_t& s1 = records[2];
    EXPECT_STREQ(s1.type, "type");  // the record's stored type
    EXPECT_STREQ(s1.profileName, "PA272W D65");
    EXPECT_STREQ(s1.profilePath, profile_.c_str());
    EXPECT_EQ(s1.top, 0);
    EXPECT_EQ(s1.left, 0);
    EXPECT_EQ(s1.bottom, 1080);
    EXPECT_EQ(s1.right, 1920);
    EXPECT_EQ(s1.bitsPerPixel, 32);
    EXPECT_EQ(s1.width, 1920);
    EXPECT_EQ(s1.height, 1080);
    EXPECT_EQ(s1.xMm, 597);  // stored 336 x 597, turned to the landscape mode
    EXPECT_EQ(s1.yMm, 336);
    EXPECT_EQ(s1.imageWidthMm, 600);
    EXPECT_EQ(s1.imageHeightMm, 340);
    EXPECT_EQ(s1.sharpness, 40);
    EXPECT_EQ(s1.calibrated, 1);
    EXPECT_EQ(s1.reserved, 0);
    EXPECT_EQ(s1.secondsLeft, 86400u - 3600u);
    // The profile's description differs from the recorded "Prof".
    EXPECT_EQ(records[1].calibrated, 0);
    EXPECT_EQ(records[1].secondsLeft, 0u);
    // Portrait: the stored 597 x 336 turned upright.
    EXPECT_EQ(records[0].xMm, 336);
    EXPECT_EQ(records[0].yMm, 597);
    EXPECT_EQ(records[0].top, -1920);

    // A maximum of 0, or less: nothing written. A maximum of 1: the first
    // qualifying display of the list.
    std::memset(records, 0x5A, sizeof records);
    EXPECT_EQ(GetSLXMonitorsInfo9(records, 0), 0);
    EXPECT_EQ(GetSLXMonitorsInfo9(records, -3), 0);
    EXPECT_EQ(records[0].identifier[0], 0x5A);
    EXPECT_EQ(GetSLXMonitorsInfo9(records, 1), 1);
    EXPECT_STREQ(records[0].identifier, Id("S1").c_str());

    // A record without "X_mm" is counted by the count-only call only.
    SLXTestSaveRecord(SLXTestRecord(Id("S2"), {{"X_mm", "<none>"}}));
    EXPECT_EQ(GetSLXMonitorsInfo9(nullptr, 16), 3);
    EXPECT_EQ(GetSLXMonitorsInfo9(records, 16), 2);

    // A record without "Dsig": no designated monitor at all.
    SLXTestSaveRecord(SLXTestRecord(Id("S9"), {{"Dsig", "<none>"}}));
    EXPECT_EQ(GetSLXMonitorsInfo9(nullptr, 16), 0);
}

// A calibration holds only under the system settings it was made under,
// kept with the monitor's mark in its settings file: whichever way the
// settings moved, no record the review agent reads says calibrated. The
// framework's reads write nothing: a deleted settings file stays missing,
// for the calibrator's next run to meet, and reads as its defaults. Files
// written before the note was kept read as calibrated under the settings
// stored now.
TEST_F(SLXMonitorRecords, SettingsThatMovedLeaveNoRecordCalibrated) {
    SLXTestInstallDisplays({Display(1, 0, 0, "S1"), Display(2, 1920, 0, "S2")});
    const std::string system = SLXTestStoreFolder() + "/SystemSetting.plist";
    const auto edited = [](const char* key, const char* value) {
        return [key, value] { SLXTestSetSystemSetting(key, value); };
    };
    // A value written as a number (as a plist editor or a script writes it).
    const auto number = [](const char* key, const qvpPlist& value) {
        return [key, value] { SLXTestSetSystemSetting(key, value); };
    };
    const struct {
        const char* what;
        std::function<void()> move;
        bool noted;  // the monitors' files keep the settings of their calibration
        int calibrated;
    } rows[] = {
        {"as calibrated", [] {}, true, 1},
        {"deleted", [&] { std::filesystem::remove(system); }, true, 0},
        {"an older copy put back (max, 160)",
         [&] {
             std::filesystem::remove(system);
             ASSERT_NE(PreferenceControl::initWithPreferenceType(1), nullptr);
         },
         true, 0},
        {"LuminosityMode 2 -> 1", edited("LuminosityMode", "1"), true, 0},
        {"TargetY 120 -> 160", edited("TargetY", "160.000000"), true, 0},
        {"the instrument", edited("measurementDevice", "2"), true, 0},
        {"a life span", edited("lifeSpan", "3"), true, 1},
        // The same settings written as numbers: the same calibration.
        {"TargetY <real>120</real>", number("TargetY", qvpPlist::Real(120)), true, 1},
        {"TargetY <integer>120</integer>", number("TargetY", qvpPlist::Integer(120)), true, 1},
        {"LuminosityMode <integer>2</integer>", number("LuminosityMode", qvpPlist::Integer(2)), true, 1},
        {"LuminosityMode <real>2</real>", number("LuminosityMode", qvpPlist::Real(2)), true, 1},
        {"LuminosityMode <integer>1</integer>", number("LuminosityMode", qvpPlist::Integer(1)), true, 0},
        {"lifeSpan <integer>7</integer>", number("lifeSpan", qvpPlist::Integer(7)), true, 1},
        // A note that holds no number of its kind holds no calibration.
        {"a note naming its instrument",
         [] {
             for (const char* serial : {"S1", "S2"}) {
                 const std::string path = SLXTestStoreFolder() + "/" + SLXMonitorFileName(Id(serial)) + ".plist";
                 qvpPlist settings;
                 ASSERT_EQ(SLXStoreRead(path, settings), SLXStoreReadResult::Loaded);
                 settings.Set("CalibratedMeasurementDevice", qvpPlist::String("i1pro"));
                 ASSERT_TRUE(SLXStoreWrite(path, settings));
             }
         },
         true, 0},
        {"no note, deleted", [&] { std::filesystem::remove(system); }, false, 1},
        // A file edited before the calibrator noted anything cannot be told
        // apart; once its first run that writes has noted the settings
        // stored (it writes, the frameworks never do), every move counts.
        {"no note, TargetY 120 -> 160 before the calibrator's first run", edited("TargetY", "160.000000"), false, 1},
        // The noting holds the system settings alone, as a change of them
        // does: over files an older release wrote, with no lock file beside
        // them, it makes the writer's lock file (a reader's lock makes none,
        // and so would leave a change free to move the settings meanwhile).
        {"no note, noted by the calibrator, then TargetY 120 -> 160",
         [] {
             const std::string folder = SLXTestStoreFolder();
             std::vector<std::filesystem::path> locks;
             for (const auto& entry : std::filesystem::directory_iterator(folder))
                 if (entry.path().extension() == ".lock") locks.push_back(entry.path());
             for (const auto& lock : locks) std::filesystem::remove(lock);
             std::vector<std::string> noted;
             std::string why;
             ASSERT_TRUE(SLXNoteCalibrationsUnderStoredSettings(noted, why)) << why;
             ASSERT_EQ(noted.size(), 2u);
             EXPECT_TRUE(std::filesystem::exists(folder + "/SystemSetting.plist.lock"));
             SLXTestSetSystemSetting("TargetY", "160.000000");
         },
         false, 0},
        {"no note, noted by the calibrator, then deleted",
         [&] {
             std::vector<std::string> noted;
             std::string why;
             ASSERT_TRUE(SLXNoteCalibrationsUnderStoredSettings(noted, why)) << why;
             ASSERT_EQ(noted.size(), 2u);
             // Noted once: a second call finds nothing to note.
             ASSERT_TRUE(SLXNoteCalibrationsUnderStoredSettings(noted, why)) << why;
             ASSERT_EQ(noted.size(), 2u);
             std::filesystem::remove(system);
         },
         false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SLXTestClearStores();
        // Both calibrated at a fixed 120 cd/m2 with the i1pro.
        SLXTestSetSystemSetting("LuminosityMode", "2");
        SLXTestSetSystemSetting("TargetY", "120.000000");
        for (const char* serial : {"S1", "S2"}) {
            SLXTestSaveRecord(
                SLXTestRecord(Id(serial), {{"Cali", "1"}, {"Prof", "PA272W D65"}, {"LstC", "20250101110000"}}));
            qvpPlist settings = qvpPlist::MakeDictionary();
            settings.Set("IsCalibrated", qvpPlist::String("1"));
            if (row.noted) {
                settings.Set("CalibratedLuminosityMode", qvpPlist::String("2"));
                settings.Set("CalibratedTargetY", qvpPlist::String("120.000000"));
                settings.Set("CalibratedMeasurementDevice", qvpPlist::String("0"));
            }
            const std::string path = SLXTestStoreFolder() + "/" + SLXMonitorFileName(Id(serial)) + ".plist";
            ASSERT_TRUE(SLXStoreWrite(path, settings));
        }
        row.move();
        const bool existed = std::filesystem::exists(system);
        EXPECT_EQ(GetLightSource(), 0);
        MonitorInfo9_t records[4];
        ASSERT_EQ(GetSLXMonitorsInfo9(records, 4), 2);
        for (const MonitorInfo9_t& record : {records[0], records[1]}) {
            EXPECT_EQ(record.calibrated, row.calibrated) << record.identifier;
            EXPECT_EQ(record.secondsLeft > 0, row.calibrated == 1) << record.identifier;
        }
        EXPECT_EQ(std::filesystem::exists(system), existed) << "a read made or removed the system settings";
    }
}

// The frameworks' readers leave the settings folder as they find it, both
// in a process whose records store is in use and in a framework freshly
// loaded, whose first reader meets the folder as it is:
// - a records file the user deleted while a display's settings file says
//   calibrated stays deleted for the calibrator's next run to meet: every
//   reader finds no record, and makes no records file or lock file;
// - stores whose lock files the user deleted are read, and no lock file
//   is made beside them;
// - a settings folder the user deleted stays deleted: every reader answers
//   as over no records.
TEST_F(SLXMonitorRecords, ReadersLeaveTheSettingsFolderAsTheyFindIt) {
    SLXTestInstallDisplays({Display(1, 0, 0, "S1"), Display(2, 1920, 0, "S2")});
    const std::string folder = SLXTestStoreFolder();
    qvpPlist records = qvpPlist::MakeDictionary();
    for (const char* serial : {"S1", "S2"}) {
        records.Set(Id(serial),
                    SLXTestRecord(Id(serial), {{"Cali", "1"}, {"Prof", "PA272W D65"}, {"LstC", "20250101110000"}}));
        SLXTestSetCalibratedMark(Id(serial));
    }
    const auto listing = [&folder] {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[entry.path().filename().string()] = std::string((std::istreambuf_iterator<char>(in)), {});
        }
        return files;
    };

    // The frameworks' readers, as this program links them or as a copy of
    // the library loaded afresh resolves them by name.
    struct Readers {
        decltype(&CalibrationStatus) status;
        decltype(&DesignatedMonitors) designated;
        decltype(&GetSLXMonitorsInfo9) info9;
        decltype(&GetMonitorType) type;
        decltype(&MonitorExtraInfo) extra;
        decltype(&GetLightSource) light;
        decltype(&SLXStoredCalibrationSettings) stored;
        decltype(&SLXDisplayCalibration) calibration;
    };
    const Readers linked{&CalibrationStatus, &DesignatedMonitors, &GetSLXMonitorsInfo9, &GetMonitorType,
                         &MonitorExtraInfo, &GetLightSource, &SLXStoredCalibrationSettings, &SLXDisplayCalibration};
    const std::string copy = SLXTestScratch() + "/fresh-SLXMonInfo.so";
    std::filesystem::copy_file(SLX_MONINFO_LIBRARY, copy, std::filesystem::copy_options::overwrite_existing);
    // Kept mapped, as the other loads of the library are.
    void* handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    std::filesystem::remove(copy);
    const auto symbol = [handle](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        ASSERT_NE(function, nullptr) << name;
    };
    Readers fresh{};
    symbol(fresh.status, "_Z17CalibrationStatusRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_Ry");
    symbol(fresh.designated,
           "_Z18DesignatedMonitorsRSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EE");
    symbol(fresh.info9, "GetSLXMonitorsInfo9");
    symbol(fresh.type, "_Z14GetMonitorTypeRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERS4_");
    symbol(fresh.extra, "_Z16MonitorExtraInfoRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_RiS7_S7_");
    symbol(fresh.light, "GetLightSource");
    symbol(fresh.stored, "_Z28SLXStoredCalibrationSettingsR22SLXCalibrationSettings"
                         "PNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
    symbol(fresh.calibration,
           "_Z21SLXDisplayCalibrationRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEP8qvpPlistPFPKciE");
    ASSERT_FALSE(HasFatalFailure());

    // Each reader's answer, as over an empty records file.
    const struct {
        const char* what;
        std::function<std::string(const Readers&)> read;
        const char* answer;
    } rows[] = {
        {"GetSLXMonitorsInfo9",
         [](const Readers& r) {
             MonitorInfo9_t info[4];
             return std::to_string(r.info9(nullptr, 4)) + " " + std::to_string(r.info9(info, 4));
         },
         "0 0"},
        {"CalibrationStatus",
         [](const Readers& r) {
             unsigned long long left = 7;
             const int status = r.status(Id("S1"), "PA272W D65", left);
             return std::to_string(status) + " " + std::to_string(left);
         },
         "0 0"},
        {"DesignatedMonitors",
         [](const Readers& r) {
             std::vector<std::string> designated{"stale"};
             const int count = r.designated(designated);
             return std::to_string(count) + " " + std::to_string(designated.size());
         },
         "1 0"},
        {"GetMonitorType",
         [](const Readers& r) {
             std::string type;
             const int status = r.type(Id("S1"), type);
             return std::to_string(status) + " " + type;
         },
         "0 "},
        {"MonitorExtraInfo",
         [](const Readers& r) {
             int x = 0, y = 0, sharp = 0;
             return std::to_string(r.extra(Id("S1"), "type", x, y, sharp));
         },
         "0"},
        {"GetLightSource", [](const Readers& r) { return std::to_string(r.light()); }, "0"},
        // The system settings, missing or without these keys: their defaults.
        {"SLXStoredCalibrationSettings",
         [](const Readers& r) {
             SLXCalibrationSettings settings{-1, -1, -1};
             std::string why;
             const bool read = r.stored(settings, &why);
             return std::to_string(read) + " " + std::to_string(settings.luminosityMode) + " " +
                    std::to_string(settings.targetY) + " " + std::to_string(settings.measurementDevice) + why;
         },
         "1 1 160.000000 0"},
        {"SLXDisplayCalibration",
         [](const Readers& r) {
             qvpPlist record = qvpPlist::String("stale");
             const SLXCalibrationReading reading = r.calibration(Id("S1"), &record, nullptr);
             return std::to_string(reading.marked) + " " + std::to_string(reading.calibrated) + " " +
                    std::to_string(record.IsDictionary()) + reading.moved;
         },
         "0 0 0"},
    };
    // The loaded copy finds the displays as the review agent's framework
    // does, through the simulated desk's file.
    ::setenv("QORVEL_DISPLAYS", (SLXTestScratch() + "/displays.plist").c_str(), 1);
    for (const auto& [framework, readers] : {std::pair<const char*, const Readers*>{"loaded afresh", &fresh},
                                             std::pair<const char*, const Readers*>{"linked", &linked}}) {
        // Deleted with its lock file, as a user clears the folder; the
        // records store of this program may have been used already.
        std::filesystem::remove(folder + "/MonitorInfo.plist");
        std::filesystem::remove(folder + "/MonitorInfo.plist.lock");
        const auto before = listing();
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(framework) + ": " + row.what);
            EXPECT_EQ(row.read(*readers), row.answer);
            EXPECT_EQ(listing(), before) << "a read changed the settings folder";
        }
        // The same reader finds both displays once the records are back.
        ASSERT_TRUE(SLXStoreWrite(folder + "/MonitorInfo.plist", records));
        EXPECT_EQ(readers->info9(nullptr, 4), 2) << framework;

        // Every store there (the system settings among them), none with
        // its lock file.
        qvpPlist system = qvpPlist::MakeDictionary();
        system.Set("lightSource", qvpPlist::String("0"));
        ASSERT_TRUE(SLXStoreWrite(folder + "/SystemSetting.plist", system));
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".lock") std::filesystem::remove(entry.path());
        const auto unlocked = listing();
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(framework) + ", no lock files: " + row.what);
            row.read(*readers);
            EXPECT_EQ(listing(), unlocked) << "a read changed the settings folder";
        }
        unsigned long long left = 0;
        EXPECT_EQ(readers->status(Id("S1"), "PA272W D65", left), 1) << framework << ": no lock files";
        EXPECT_TRUE(readers->calibration(Id("S1"), nullptr, nullptr).calibrated) << framework << ": no lock files";

        // The whole folder deleted.
        std::filesystem::rename(folder, folder + "-kept");
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(framework) + ", no settings folder: " + row.what);
            EXPECT_EQ(row.read(*readers), row.answer);
            EXPECT_FALSE(std::filesystem::exists(folder)) << "a read made the settings folder";
        }
        std::filesystem::remove_all(folder);
        std::filesystem::rename(folder + "-kept", folder);
    }
    ::unsetenv("QORVEL_DISPLAYS");
}

// On a home over NFS, flock is a lock of the whole file that needs a
// descriptor open for writing where it is exclusive (flock(2)): once the
// writers have made the stores' lock files, every framework reader reads
// the stores there as anywhere, none taking them for their defaults.
TEST_F(SLXMonitorRecords, ReadersReadAHomeOverNFS) {
    if (!SLXTestOverNFS(QV_CLI_WRITE_CUT)) return;
    SLXTestInstallDisplays({Display(1, 0, 0, "S1"), Display(2, 1920, 0, "S2")});
    // Both displays calibrated at a fixed 120 cd/m2 under light source 2,
    // each store written under its lock.
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"LuminosityMode", "2"},
                                     {"TargetY", "120.000000"}, {"lightSource", "2"}})
        SLXTestSetSystemSetting(key, value);
    for (const char* serial : {"S1", "S2"}) {
        SLXTestSaveRecord(SLXTestRecord(Id(serial), {{"Cali", "1"}, {"Prof", "PA272W D65"}, {"LstC", "20250101110000"},
                                                     {"Type", "proof"}}));
        SLXTestSetCalibratedMark(Id(serial));
    }
    for (const char* store : {"MonitorInfo.plist", "SystemSetting.plist"})
        ASSERT_TRUE(std::filesystem::exists(SLXTestStoreFolder() + "/" + store + ".lock")) << store;

    MonitorInfo9_t records[4];
    ASSERT_EQ(GetSLXMonitorsInfo9(records, 4), 2);
    for (const MonitorInfo9_t& record : {records[0], records[1]}) {
        EXPECT_EQ(record.calibrated, 1) << record.identifier;
        EXPECT_EQ(record.secondsLeft, 86400u - 3600u) << record.identifier;
        EXPECT_STREQ(record.type, "proof") << record.identifier;
    }
    unsigned long long left = 0;
    EXPECT_EQ(CalibrationStatus(Id("S2"), "PA272W D65", left), 1);
    EXPECT_EQ(left, 86400u - 3600u);
    EXPECT_EQ(GetLightSource(), 2);
    SLXCalibrationSettings stored{-1, -1, -1};
    std::string why;
    EXPECT_TRUE(SLXStoredCalibrationSettings(stored, &why)) << why;
    EXPECT_EQ(stored.luminosityMode, 2);
    EXPECT_EQ(stored.targetY, 120.0);
    EXPECT_EQ(stored.measurementDevice, 0);
    const SLXCalibrationReading reading = SLXDisplayCalibration(Id("S1"));
    EXPECT_TRUE(reading.calibrated) << reading.moved;
}

TEST_F(SLXMonitorRecords, MirroredAndProfilelessDisplays) {
    qvpPlist noProfile = Display(3, 1920, 0, "S3");
    noProfile.GetDictionary().erase("Profile");
    qvpPlist mirror = Display(2, 0, 0, "S2");
    mirror.Set("MirrorOf", qvpPlist::Integer(1));
    SLXTestInstallDisplays({Display(1, 0, 0, "S1"), mirror, noProfile});
    for (const char* s : {"S1", "S2", "S3"}) SLXTestSaveRecord(SLXTestRecord(Id(s)));
    EXPECT_EQ(GetSLXMonitorsInfo9(nullptr, 16), 3);
    MonitorInfo9_t records[4];
    // Same top-left corner: the first keeps the place; no profile: no record.
    ASSERT_EQ(GetSLXMonitorsInfo9(records, 4), 1);
    EXPECT_STREQ(records[0].identifier, Id("S1").c_str());

    // An identifier of 32 characters fills its field without a NUL.
    std::string longSerial = "ABCDEFGHIJKLM";
    SLXTestInstallDisplays({Display(1, 0, 0, longSerial)});
    SLXTestEDIDSpec longName;
    longName.name = "ABCDEFGHIJKLM";
    longName.serialText = "NOPQRSTUVWXYZ";
    SLXTestInstallDisplays({SLXTestDisplay(1, 0, 0, 1920, 1080, SLXTestEDID(longName), profile_)});
    std::string id = "RIR_ABCDEFGHIJKLM_NOPQRSTUVWXYZ";  // 31 characters
    SLXTestSaveRecord(SLXTestRecord(id, {{"Type", std::string(40, 'T')}}));
    ASSERT_EQ(GetSLXMonitorsInfo9(records, 4), 1);
    EXPECT_EQ(std::string(records[0].identifier, 32), id + '\0');
    EXPECT_EQ(std::string(records[0].type, 32), std::string(32, 'T'));
}

// The framework lists the first ten active displays, in the system's
// order: of a desk of eleven, each with its record, the eleventh (placed
// left of the others, where it would come first on the desktop) gets none.
TEST_F(SLXMonitorRecords, ALargeDeskListsItsFirstTenDisplays) {
    constexpr int kListed = 10;
    std::vector<qvpPlist> desk;
    for (int i = 1; i <= kListed + 1; ++i) {
        const double x = i <= kListed ? 1920.0 * (i - 1) : -1920.0;
        desk.push_back(Display(uint32_t(i), x, 0, "S" + std::to_string(i)));
        SLXTestSaveRecord(SLXTestRecord(Id("S" + std::to_string(i))));
    }
    SLXTestInstallDisplays(desk);
    EXPECT_EQ(GetSLXMonitorsInfo9(nullptr, 64), kListed);
    MonitorInfo9_t records[kListed + 2];
    std::memset(records, 0x5A, sizeof records);
    ASSERT_EQ(GetSLXMonitorsInfo9(records, kListed + 2), kListed);
    for (int i = 0; i < kListed; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_STREQ(records[i].identifier, Id("S" + std::to_string(i + 1)).c_str());
        EXPECT_EQ(records[i].left, 1920 * i);
    }
    EXPECT_EQ(records[kListed].identifier[0], 0x5A);
}

TEST_F(SLXMonitorRecords, LightSourceAndInstalledCheck) {
    EXPECT_EQ(GetLightSource(), 0);  // a missing file reads as its defaults
    SLXTestSetSystemSetting("lightSource", "2");
    EXPECT_EQ(GetLightSource(), 2);
    qvpPlist noKey = qvpPlist::MakeDictionary();
    noKey.Set("lifeSpan", qvpPlist::String("1"));
    std::string settings = SLXTestStoreFolder() + "/SystemSetting.plist";
    ASSERT_TRUE(qvpWriteFileAtomic(settings, qvpPlistToXML(noKey)));
    EXPECT_EQ(GetLightSource(), 0);
    std::filesystem::remove(settings);
    std::filesystem::create_directory(settings);  // cannot be read or made
    EXPECT_EQ(GetLightSource(), -1);
    std::filesystem::remove(settings);

    EXPECT_EQ(HasSLX(), 0);
    std::string app = SLXTestScratch() + "/root/Applications/Solvane Zuvevur/Solvane Zuvevur";
    std::filesystem::create_directories(app);
    std::ofstream(app + "/ZE Darizeruri.dad") << "";
    EXPECT_EQ(HasSLX(), 1);

    // Each call left its line in the day's framework log.
    std::ifstream log(SLXTestScratch() + "/home/.local/state/Solvane Zuvevur/LogFiles/FrameworkLogs/" +
                      "SLFramework Log 01.01.25.txt");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\n 01.01.25 12:00:00 : GetLightSource()"), std::string::npos) << text;
    EXPECT_NE(text.find(" : HasSLX()"), std::string::npos);
}

TEST(SLXMonInfoLibrary, LoadsAndExportsByName) {
    // The review agent's way: load by path, look the functions up by name.
    SLXTestClearStores();
    std::string setup = SLXTestScratch() + "/loaded-displays.plist";
    {
        SLXTestEDIDSpec s;
        s.name = "PA272W";
        s.serialText = "L1";
        std::vector<uint8_t> edid = SLXTestEDID(s);
        std::ofstream(SLXTestScratch() + "/l1.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(edid.data()), edid.size());
        std::ofstream(setup) << "<plist><dict><key>Displays</key><array><dict><key>ID</key><integer>1</integer>"
                                "<key>EDIDFile</key><string>l1.bin</string></dict></array></dict></plist>";
    }
    ::setenv("QORVEL_DISPLAYS", setup.c_str(), 1);
    SLXTestSaveRecord(SLXTestRecord("RIR_PA272W_L1"));

    struct Library {
        const char* path;
        std::vector<const char*> names;
    } libraries[] = {
        {SLX_MONINFO_LIBRARY,
         {"GetSLXMonitorsInfo9", "HasSLX", "GetLightSource", "GetMonitorInfo", "GetMonitorInfo9", "GetSLXMonitorsInfo",
          "GetApplicationTextEncoding", "SLXMonInfoVersionString", "SLXMonInfoVersionNumber", "get_resolution",
          "testCalibrationStatus",
          "_Z16get_monitor_infojRjPcS0_S0_RtRmPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES9_",
          "_Z17CalibrationStatusRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_Ry",
          "_Z18DesignatedMonitorsRSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EE",
          "_Z16MonitorExtraInfoRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_RiS7_S7_",
          "_Z14GetMonitorTypeRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERS4_",
          "_ZN14myIOI2CConnectC1Ejj"}},
        {SLX_UTILS_LIBRARY,
         {"slxCreateMonitor", "slxCreateAllMonitors", "slxMonitorGetIdentifier", "slxMonitorGetBounds",
          "slxMonitorGetInfoInt", "slxMonitorGetInfoUll", "slxMonitorGetInfoDbl", "slxMonitorGetInfoStr", "slxRetain",
          "slxRelease", "slxGetRetainCount", "slxGetLastError", "slxGetSupportDirectory", "objwr_create",
          "objwr_check", "objwr_check_type", "objwr_increment", "objwr_decrement", "objwr_ref_count",
          "GetApplicationTextEncoding", "SLXUtilsVersionString", "SLXUtilsVersionNumber",
          "_Z22slxCreateMonitorWithPt5PointPPvPi",
          "_Z15copy_api_stringRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEPcPi",
          "_ZN10slx_Object9set_errorEiPKc", "_ZN11slx_MonInfo6GetIntEiPi"}},
    };
    for (const Library& lib : libraries) {
        // Kept mapped after dlclose: unloading the engine's code (TarvoZU
        // alike) leaves one small allocation behind.
        void* handle = ::dlopen(lib.path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        for (const char* name : lib.names) EXPECT_NE(::dlsym(handle, name), nullptr) << lib.path << " " << name;
        // Internals stay hidden.
        for (const char* hidden : {"_Z11qvpDisplaysv", "_Z13qvpPlistParsePKhmR8qvpPlistPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"})
            EXPECT_EQ(::dlsym(handle, hidden), nullptr) << lib.path << " " << hidden;
        if (lib.path == std::string(SLX_MONINFO_LIBRARY)) {
            auto get = reinterpret_cast<int32_t (*)(MonitorInfo9_t*, int32_t)>(::dlsym(handle, "GetSLXMonitorsInfo9"));
            EXPECT_EQ(get(nullptr, 16), 1);
            auto version = static_cast<const char*>(::dlsym(handle, "SLXMonInfoVersionString"));
            EXPECT_STREQ(version, "@(#)PROGRAM:SLXMonInfo  PROJECT:SLXMonInfo-1\n");
        }
        ::dlclose(handle);
    }
    ::unsetenv("QORVEL_DISPLAYS");
}

}  // namespace

// A display's profile location: a file URL's path with its escapes decoded
// (none when it would hold a NUL); a plain path as it is.
TEST(SLXProfiles, LocationsDecodeOnlyFileURLs) {
    const std::pair<std::string, std::string> cases[] = {
        {"file:///Users/u/My%20Proof.icc", "/Users/u/My Proof.icc"},
        {"file://localhost/p/Gr%C3%BC%C3%9Fe.icc", "/p/Grüße.icc"},
        {"file:///p/%zz%4.icc", "/p/%zz%4.icc"},
        {"/usr/share/color/icc/Proof%20100.icc", "/usr/share/color/icc/Proof%20100.icc"},
        {"file:///p/a%00b.icc", ""},
        {std::string("file:///p/a\0b.icc", 17), ""},
        {std::string("/p/a\0b.icc", 10), ""},
    };
    for (const auto& [location, path] : cases) EXPECT_EQ(SLXDecodeProfileLocation(location), path) << location;
}
