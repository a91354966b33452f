// Calibration validity with a fixed clock in a pinned time zone (CET/CEST).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "SLXCalibrationStatus.h"
#include "SLXDate.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"
#include "SLXTestSupport.h"
#include "qvpPlist.h"

namespace {

// A value as a row writes it: "<integer>7" and "<real>7" property-list
// numbers, "<dict>" a dictionary, anything else a text.
class SLXCalibrationStatus : public ::testing::Test {
protected:
    void SetUp() override {
        SLXTestClearStores();
        SetNow(2025, 1, 1, 0, 0, 0);
    }
    void TearDown() override { SLXSetClock(nullptr); }
    void SetNow(int y, int mo, int d, int h, int mi, int s) {
        time_t t = SLXTestLocalTime(y, mo, d, h, mi, s);
        SLXSetClock([t] { return t; });
    }
    // Saves a calibrated record, with the monitor's settings file saying
    // calibrated too, and evaluates it against profileName. A field
    // "IsCalibrated" is the settings file's mark instead: "<no file>" removes
    // the file, "<damaged>" makes it no property list, "<unreadable>" a
    // folder in its place, "<none>" a file without the mark.
    struct Result {
        bool evaluated;
        bool calibrated;
        int64_t when;
        uint64_t left;
    };
    Result Evaluate(const std::vector<std::pair<std::string, std::string>>& fields,
                    const std::string& profileName = "PA272W D65") {
        std::vector<std::pair<std::string, std::string>> all = {{"Cali", "1"}, {"Prof", "PA272W D65"}};
        std::string mark = "1";
        for (const auto& f : fields) {
            if (f.first == "IsCalibrated") mark = f.second;
            else all.push_back(f);
        }
        SLXTestSaveRecord(SLXTestRecord("RIR_PA272W_A1B2C3", all));
        const std::string settings = SLXSettingsFolder() + "/" + SLXMonitorFileName("RIR_PA272W_A1B2C3") + ".plist";
        std::error_code ignored;
        std::filesystem::remove_all(settings, ignored);
        if (mark == "<damaged>") {
            std::ofstream(settings) << "<plist><dict><key>IsCalibrated</key><string>1";
        } else if (mark == "<unreadable>") {
            std::filesystem::create_directory(settings);
        } else if (mark == "<none>") {
            qvpPlist other = qvpPlist::MakeDictionary();
            other.Set("MeasuredY100", qvpPlist::String("160"));
            EXPECT_TRUE(SLXStoreWrite(settings, other));
        } else if (mark != "<no file>") {
            SLXTestSetCalibratedMark("RIR_PA272W_A1B2C3", mark);
        }
        Result r{false, false, -1, 99};
        r.evaluated = CalibrationStatusUtil::monitorCalibrated("RIR_PA272W_A1B2C3", profileName, r.calibrated,
                                                               r.when, r.left);
        return r;
    }
};

TEST_F(SLXCalibrationStatus, DatesUseTheCalendarYearAndLocalTime) {
    EXPECT_EQ(SLXFormatDate(SLXTestLocalTime(2024, 12, 30, 10, 30, 0), kSLXRecordDatePattern), "20241230103000");
    EXPECT_EQ(SLXFormatDate(SLXTestLocalTime(2024, 12, 30, 10, 30, 0), "dd:MM:yy HHmmss"), "30:12:24 103000");
    EXPECT_EQ(SLXDateValueNow(), 20250101000000);
    struct Case {
        int64_t a, b, seconds;
    } cases[] = {
        {20250101000000, 20241231235959, 1},
        {20250330030000, 20250330015959, 1},  // the spring-forward hour does not exist
        {20240229120000, 20240228120000, 86400},
        {20241230103000, 20241230103100, -60},
    };
    for (const Case& c : cases) {
        int64_t s = 0;
        ASSERT_TRUE(SLXDateDifference(c.a, c.b, s)) << c.a << " " << c.b;
        EXPECT_EQ(s, c.seconds) << c.a << " " << c.b;
    }
    // 02:30 of the spring-forward day is no local time.
    for (int64_t bad : {int64_t(20241301000000), int64_t(20230229000000), int64_t(20241231240000),
                        int64_t(2024123123595), int64_t(-1), int64_t(0), int64_t(20250330023000)}) {
        time_t t;
        EXPECT_FALSE(SLXParseDateValue(bad, t)) << bad;
    }
}

TEST_F(SLXCalibrationStatus, ValidityRule) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> fields;
        const char* profile;
        bool evaluated, calibrated;
        uint64_t left;
    } cases[] = {
        {"1 s before the end of its life", {{"LstC", "20241231000001"}}, "PA272W D65", true, true, 1},
        {"at the end of its life", {{"LstC", "20241231000000"}}, "PA272W D65", true, false, 0},
        {"1 s old across the new year", {{"LstC", "20241231235959"}}, "PA272W D65", true, true, 86399},
        {"lifeSpan 7 keeps it a week", {{"LstC", "20241225000001"}, {"lifeSpan", "7"}}, "PA272W D65", true, true, 1},
        {"lifeSpan 7, a week old", {{"LstC", "20241225000000"}, {"lifeSpan", "7"}}, "PA272W D65", true, false, 0},
        {"profile name differs in case", {{"LstC", "20241231120000"}}, "pa272w d65", true, false, 0},
        {"calibrated in the future", {{"LstC", "20250101000001"}}, "PA272W D65", true, false, 0},
        {"not calibrated", {{"Cali", "0"}}, "PA272W D65", true, false, 0},
        {"empty lifeSpan", {{"LstC", "20241231120000"}, {"lifeSpan", ""}}, "PA272W D65", false, false, 0},
        // A file without the key holds its default, one day.
        {"no lifeSpan stored", {{"LstC", "20241231000001"}, {"lifeSpan", "<none>"}}, "PA272W D65", true, true, 1},
        // The system settings' numbers, as text or as property-list numbers,
        // read alike; one that is no number of its kind is a damaged file,
        // which leaves the status unknown as any damaged file does.
        {"lifeSpan <integer>7</integer>", {{"LstC", "20241225000001"}, {"lifeSpan", "<integer>7"}}, "PA272W D65", true,
         true, 1},
        {"lifeSpan <real>7</real>, a week old", {{"LstC", "20241225000000"}, {"lifeSpan", "<real>7"}}, "PA272W D65",
         true, false, 0},
        {"lifeSpan \"abc\"", {{"LstC", "20241231120000"}, {"lifeSpan", "abc"}}, "PA272W D65", false, false, 0},
        {"lifeSpan \"2.5\"", {{"LstC", "20241231120000"}, {"lifeSpan", "2.5"}}, "PA272W D65", false, false, 0},
        {"lifeSpan \"1.0000000000000001\"", {{"LstC", "20241231120000"}, {"lifeSpan", "1.0000000000000001"}},
         "PA272W D65", false, false, 0},
        {"LuminosityMode a dictionary", {{"LstC", "20241231120000"}, {"LuminosityMode", "<dict>"}}, "PA272W D65", false,
         false, 0},
        {"TargetY \"12abc\"", {{"LstC", "20241231120000"}, {"TargetY", "12abc"}}, "PA272W D65", false, false, 0},
        {"TargetY \"-5\"", {{"LstC", "20241231120000"}, {"TargetY", "-5"}}, "PA272W D65", false, false, 0},
        {"TargetY <real>10001</real>", {{"LstC", "20241231120000"}, {"TargetY", "<real>10001"}}, "PA272W D65", false,
         false, 0},
        // No number, or one that is no setting of its key (settings set
        // refuses it): the file is its owner's to mend, unknown till then.
        {"TargetY \"nan\"", {{"LstC", "20241231120000"}, {"TargetY", "nan"}}, "PA272W D65", false, false, 0},
        {"TargetY \"inf\"", {{"LstC", "20241231120000"}, {"TargetY", "inf"}}, "PA272W D65", false, false, 0},
        {"TargetY \"120 cd\"", {{"LstC", "20241231120000"}, {"TargetY", "120 cd"}}, "PA272W D65", false, false, 0},
        {"TargetY \"120,5\"", {{"LstC", "20241231120000"}, {"TargetY", "120,5"}}, "PA272W D65", false, false, 0},
        {"a fixed TargetY of 0", {{"LstC", "20241231120000"}, {"LuminosityMode", "2"}, {"TargetY", "0"}}, "PA272W D65",
         false, false, 0},
        {"lifeSpan 0", {{"LstC", "20241231120000"}, {"lifeSpan", "0"}}, "PA272W D65", false, false, 0},
        {"lifeSpan <integer>-3</integer>", {{"LstC", "20241231120000"}, {"lifeSpan", "<integer>-3"}}, "PA272W D65",
         false, false, 0},
        {"lifeSpan 15", {{"LstC", "20241231120000"}, {"lifeSpan", "15"}}, "PA272W D65", false, false, 0},
        {"LuminosityMode 3", {{"LstC", "20241231120000"}, {"LuminosityMode", "3"}}, "PA272W D65", false, false, 0},
        {"LuminosityMode \"+-2\"", {{"LstC", "20241231120000"}, {"LuminosityMode", "+-2"}}, "PA272W D65", false, false,
         0},
        {"measurementDevice 9", {{"LstC", "20241231120000"}, {"measurementDevice", "9"}}, "PA272W D65", false, false, 0},
        {"measurementDevice 3, one past the last instrument", {{"LstC", "20241231120000"}, {"measurementDevice", "3"}},
         "PA272W D65", false, false, 0},
        {"lightSource \"D50\"", {{"LstC", "20241231120000"}, {"lightSource", "D50"}}, "PA272W D65", false, false, 0},
        // A number element's text is read by the same rule as a text's: a
        // leading 0 is no octal number, nothing is read from the start of
        // a text that is no number, whatever element holds it.
        {"lifeSpan <integer>010</integer>, 9 days old", {{"LstC", "20241223000001"}, {"lifeSpan", "<integer>010"}},
         "PA272W D65", true, true, 86400 + 1},
        {"lifeSpan <integer>7 days</integer>", {{"LstC", "20241231120000"}, {"lifeSpan", "<integer>7 days"}},
         "PA272W D65", false, false, 0},
        {"lifeSpan <integer>0x0C</integer>", {{"LstC", "20241231120000"}, {"lifeSpan", "<integer>0x0C"}}, "PA272W D65",
         false, false, 0},
        {"lifeSpan <integer>1.5</integer>", {{"LstC", "20241231120000"}, {"lifeSpan", "<integer>1.5"}}, "PA272W D65",
         false, false, 0},
        {"lifeSpan <integer></integer>", {{"LstC", "20241231120000"}, {"lifeSpan", "<integer>"}}, "PA272W D65", false,
         false, 0},
        {"TargetY <real>120 cd</real>", {{"LstC", "20241231120000"}, {"TargetY", "<real>120 cd"}}, "PA272W D65", false,
         false, 0},
        {"TargetY <real>0x10</real>", {{"LstC", "20241231120000"}, {"TargetY", "<real>0x10"}}, "PA272W D65", false,
         false, 0},
        {"TargetY <real>120,5</real>", {{"LstC", "20241231120000"}, {"TargetY", "<real>120,5"}}, "PA272W D65", false,
         false, 0},
        {"measurementDevice <integer>abc</integer>", {{"LstC", "20241231120000"}, {"measurementDevice", "<integer>abc"}},
         "PA272W D65", false, false, 0},
        {"LuminosityMode <integer>2 (fixed)</integer>",
         {{"LstC", "20241231120000"}, {"LuminosityMode", "<integer>2 (fixed)"}}, "PA272W D65", false, false, 0},
        // Each key's bounds are settings: a life span of 14 days, a fixed
        // target, the last instrument and light source.
        {"lifeSpan 14, 13 days old", {{"LstC", "20241218000001"}, {"lifeSpan", "14"}}, "PA272W D65", true, true, 1},
        {"fixed 10000 cd/m2, the last instrument and light source",
         {{"LstC", "20241231000001"}, {"LuminosityMode", "2"}, {"TargetY", "10000"}, {"measurementDevice", "2"},
          {"lightSource", "2"}},
         "PA272W D65", true, true, 1},
        {"LstC no date", {{"LstC", "20241331120000"}}, "PA272W D65", false, false, 0},
        {"LstC not a number", {{"LstC", "yesterday"}}, "PA272W D65", false, false, 0},
        {"no LstC", {{"LstC", "<none>"}}, "PA272W D65", false, false, 0},
        {"no Life", {{"Life", "<none>"}}, "PA272W D65", false, false, 0},
        {"no Prof", {{"LstC", "20241231120000"}, {"Prof", "<none>"}}, "PA272W D65", false, false, 0},
        {"no Cali", {{"Cali", "<none>"}}, "PA272W D65", false, false, 0},
        {"a life of no length", {{"LstC", "20241231120000"}, {"Life", "-86400"}}, "PA272W D65", true, false, 0},
        // The records' own values and the marks by the one number reader:
        // a number element as a plist editor writes it holds as the text
        // does; a text with more than a number after it holds none.
        {"LstC <integer>", {{"LstC", "<integer>20241231120000"}}, "PA272W D65", true, true, 43200},
        {"LstC \"20241231120000abc\"", {{"LstC", "20241231120000abc"}}, "PA272W D65", false, false, 0},
        {"Life <integer>86400</integer>", {{"LstC", "20241231120000"}, {"Life", "<integer>86400"}}, "PA272W D65",
         true, true, 43200},
        {"Life \"86400 s\"", {{"LstC", "20241231120000"}, {"Life", "86400 s"}}, "PA272W D65", false, false, 0},
        // Whole numbers: a fraction is none, however it is written, and a
        // whole number is read exactly, past what a double holds.
        {"LstC \"20241231120000.5\"", {{"LstC", "20241231120000.5"}}, "PA272W D65", false, false, 0},
        {"LstC <integer>20241231120000.5</integer>", {{"LstC", "<integer>20241231120000.5"}}, "PA272W D65", false,
         false, 0},
        {"Life \"86400.5\"", {{"LstC", "20241231120000"}, {"Life", "86400.5"}}, "PA272W D65", false, false, 0},
        {"Life <real>86400.0000000000001</real>", {{"LstC", "20241231120000"}, {"Life", "<real>86400.0000000000001"}},
         "PA272W D65", false, false, 0},
        {"Life \"86400.0\"", {{"LstC", "20241231120000"}, {"Life", "86400.0"}}, "PA272W D65", true, true, 43200},
        {"Life 2^53 + 1 s", {{"LstC", "20241231000001"}, {"Life", "9007199254740993"}}, "PA272W D65", true, true,
         9007199254740993 - 86399},
        {"Life <integer>2^53 + 1</integer> s", {{"LstC", "20241231000001"}, {"Life", "<integer>9007199254740993"}},
         "PA272W D65", true, true, 9007199254740993 - 86399},
        {"Life 2^63 s, past 64 bits", {{"LstC", "20241231000001"}, {"Life", "9223372036854775808"}}, "PA272W D65",
         false, false, 0},
        {"Cali <integer>1</integer>", {{"LstC", "20241231120000"}, {"Cali", "<integer>1"}}, "PA272W D65", true,
         true, 43200},
        {"Cali <true/>", {{"LstC", "20241231120000"}, {"Cali", "<true>"}}, "PA272W D65", true, true, 43200},
        {"Cali \"Yes\"", {{"LstC", "20241231120000"}, {"Cali", " Yes"}}, "PA272W D65", true, true, 43200},
        {"Cali \"1abc\"", {{"LstC", "20241231120000"}, {"Cali", "1abc"}}, "PA272W D65", true, false, 0},
        {"Cali <integer>0x1</integer>", {{"LstC", "20241231120000"}, {"Cali", "<integer>0x1"}}, "PA272W D65", true,
         false, 0},
        {"IsCalibrated <real>1.0</real>", {{"LstC", "20241231120000"}, {"IsCalibrated", "<real>1.0"}}, "PA272W D65",
         true, true, 43200},
        {"IsCalibrated \"1 (yes)\"", {{"LstC", "20241231120000"}, {"IsCalibrated", "1 (yes)"}}, "PA272W D65", true,
         false, 0},
        {"IsCalibrated \"Y\"", {{"LstC", "20241231120000"}, {"IsCalibrated", "Y"}}, "PA272W D65", true, false, 0},
        // The monitor's settings file agrees, or the record alone does not
        // make it calibrated: a settings file that is missing, damaged or
        // without the mark says not calibrated, as the calibrator reads it;
        // one that cannot be read leaves the status unknown.
        {"its settings file says not calibrated", {{"LstC", "20241231120000"}, {"IsCalibrated", "0"}}, "PA272W D65",
         true, false, 0},
        {"its settings file agrees", {{"LstC", "20241231120000"}, {"IsCalibrated", "1"}}, "PA272W D65", true, true, 43200},
        {"no settings file", {{"LstC", "20241231120000"}, {"IsCalibrated", "<no file>"}}, "PA272W D65", true, false, 0},
        {"a damaged settings file", {{"LstC", "20241231120000"}, {"IsCalibrated", "<damaged>"}}, "PA272W D65", true,
         false, 0},
        {"a settings file without the mark", {{"LstC", "20241231120000"}, {"IsCalibrated", "<none>"}}, "PA272W D65",
         true, false, 0},
        {"a settings file that cannot be read", {{"LstC", "20241231120000"}, {"IsCalibrated", "<unreadable>"}},
         "PA272W D65", false, false, 0},
    };
    for (const Case& c : cases) {
        SLXTestClearStores();
        std::vector<std::pair<std::string, std::string>> recordFields;
        for (const auto& f : c.fields) {
            if (f.first == "lifeSpan" && f.second == "<none>") {
                ASSERT_NE(PreferenceControl::initWithPreferenceType(1), nullptr);  // made with its defaults
                qvpPlist settings;
                ASSERT_TRUE(qvpPlistReadFile(SLXSettingsStorePath(1), settings));
                settings.GetDictionary().erase("lifeSpan");
                ASSERT_TRUE(qvpWriteFileAtomic(SLXSettingsStorePath(1), qvpPlistToXML(settings)));
            } else if (f.first == "lifeSpan" || f.first == "LuminosityMode" || f.first == "TargetY" ||
                       f.first == "measurementDevice" || f.first == "lightSource") {
                SLXTestSetSystemSetting(f.first, SLXTestValue(f.second));
            } else {
                recordFields.push_back(f);
            }
        }
        Result r = Evaluate(recordFields, c.profile);
        EXPECT_EQ(r.evaluated, c.evaluated) << c.what;
        EXPECT_EQ(r.calibrated, c.calibrated) << c.what;
        EXPECT_EQ(r.left, c.left) << c.what;
        unsigned long long left = 123;
        EXPECT_EQ(CalibrationStatus("RIR_PA272W_A1B2C3", c.profile, left), c.evaluated ? 1 : 0) << c.what;
        EXPECT_EQ(left, c.left) << c.what;
    }
    // An expired calibration reports now as its date; a running one its own.
    Result expired = Evaluate({{"LstC", "20241230000000"}});
    EXPECT_EQ(expired.when, 20250101000000);
    Result running = Evaluate({{"LstC", "20241231120000"}});
    EXPECT_EQ(running.when, 20241231120000);
    unsigned long long left = 0;
    EXPECT_EQ(CalibrationStatus("RIR_UNKNOWN_1", "x", left), 0);

    // The same rule read without the stores gives the date the calibration
    // falls due (what `settings show` prints).
    const struct {
        const char* lstc;
        const char* span;
        bool evaluated, expired;
        time_t due;
    } lives[] = {
        {"20241231000001", "1", true, false, SLXTestLocalTime(2025, 1, 1, 0, 0, 1)},
        {"20241231000000", "1", true, true, SLXTestLocalTime(2025, 1, 1, 0, 0, 0)},
        {"20241218000001", "14", true, false, SLXTestLocalTime(2025, 1, 1, 0, 0, 1)},
        {"20241217000000", "1", true, true, SLXTestLocalTime(2024, 12, 18, 0, 0, 0)},
        {"20250101000001", "1", true, true, SLXTestLocalTime(2025, 1, 2, 0, 0, 1)},
        {"20241231000000", "", false, false, 0},
        {"20241331000000", "1", false, false, 0},
    };
    for (const auto& c : lives) {
        const qvpPlist record = SLXTestRecord("RIR_PA272W_A1B2C3", {{"Cali", "0"}, {"LstC", c.lstc}});
        SLXCalibrationLife life;
        const bool evaluated = CalibrationStatusUtil::calibrationLife(record, qvpPlist::String(c.span),
                                                                      SLXDateValueNow(), life);
        EXPECT_EQ(evaluated, c.evaluated) << c.lstc << " " << c.span;
        if (!evaluated) continue;
        EXPECT_EQ(life.expired, c.expired) << c.lstc << " " << c.span;
        EXPECT_EQ(life.due, c.due) << c.lstc << " " << c.span;
    }
    // A binary list's integers are read exactly too: a life of 2^53 + 1
    // seconds is that life, and an unsigned 2^64 - 5 (held in 16 bytes) is
    // no whole number of 64 bits, never a life of -5 s.
    const uint8_t unsignedLife[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x14, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x08, 0, 0, 0, 0, 0, 0, 0,
                                    0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x19};
    qvpPlist unsignedValue;
    ASSERT_TRUE(qvpPlistParse(unsignedLife, sizeof unsignedLife, unsignedValue));
    const struct {
        qvpPlist life;
        bool evaluated;
    } binaryLives[] = {{qvpPlist::Integer(9007199254740993), true}, {unsignedValue, false}};
    for (const auto& c : binaryLives) {
        qvpPlist record = SLXTestRecord("RIR_PA272W_A1B2C3", {{"LstC", "20241231000001"}});
        record.Set("Life", c.life);
        SLXCalibrationLife life;
        ASSERT_EQ(CalibrationStatusUtil::calibrationLife(record, qvpPlist::String("1"), SLXDateValueNow(), life),
                  c.evaluated)
            << qvpPlistToXML(c.life);
        if (c.evaluated) {
            EXPECT_EQ(life.limit, 9007199254740993);
            EXPECT_FALSE(life.expired);
        }
    }
}

// The rule reads a display's note of the settings its calibration was made
// under as the system settings' values are read, and compares a target as
// the files keep it (six decimals): a target reads as calibrated under its
// own note, whatever its seventh decimal; a note value that holds no number
// of its kind holds no calibration; the reason tells targets apart.
TEST_F(SLXCalibrationStatus, TheNoteIsReadAsTheSettingsAre) {
    const auto settings = [](int64_t mode, double target, int64_t device) {
        SLXCalibrationSettings s;
        s.luminosityMode = mode;
        s.targetY = target;
        s.measurementDevice = device;
        return s;
    };
    const SLXCalibrationSettings fixed120 = settings(2, 120.0, 0);
    qvpPlist record = qvpPlist::MakeDictionary();
    record.Set("Cali", qvpPlist::String("1"));
    const auto read = [&record](const qvpPlist& note, const SLXCalibrationSettings& now) {
        qvpPlist prefs = note;
        prefs.Set("IsCalibrated", qvpPlist::String("1"));
        return SLXReadCalibration(&record, &prefs, &now);
    };
    // Noted as a calibration notes them, read under the same settings.
    int notCalibrated = 0;
    std::string first;
    for (int k = 0; k < 2000; ++k) {
        // Seven decimals, the last a 5, as a user may type it.
        char text[32];
        std::snprintf(text, sizeof text, "%d.%06d5", 1 + 5 * k, (k * 7919) % 1000000);
        const double target = std::strtod(text, nullptr);
        const SLXCalibrationSettings now = settings(2, target, 0);
        qvpPlist note = qvpPlist::MakeDictionary();
        SLXSetCalibrationNote(note, now);
        if (read(note, now).calibrated) continue;
        if (notCalibrated++ == 0) first = std::string(text) + ": " + read(note, now).moved;
    }
    EXPECT_EQ(notCalibrated, 0) << "first: " << first;
    const struct {
        const char* what;
        std::vector<std::pair<const char*, std::string>> note;  // SLXTestValue texts
        SLXCalibrationSettings now;
        bool calibrated;
        const char* moved;  // a part of the reason, when not calibrated
    } rows[] = {
        {"as text", {{"CalibratedLuminosityMode", "2"}, {"CalibratedTargetY", "120.000000"},
                     {"CalibratedMeasurementDevice", "0"}}, fixed120, true, ""},
        {"as property-list numbers", {{"CalibratedLuminosityMode", "<real>2"}, {"CalibratedTargetY", "<integer>120"},
                                      {"CalibratedMeasurementDevice", "<integer>0"}}, fixed120, true, ""},
        {"a target of 120.04 under one of 120", {{"CalibratedLuminosityMode", "2"}, {"CalibratedTargetY", "120.040000"},
                                                  {"CalibratedMeasurementDevice", "0"}}, fixed120, false,
         "calibrated under fixed 120.04 cd/m2; the settings now say fixed 120.0 cd/m2"},
        {"a target of 120.0000004 under one of 120", {{"CalibratedLuminosityMode", "2"},
                                                      {"CalibratedTargetY", "120.000000"},
                                                      {"CalibratedMeasurementDevice", "0"}},
         settings(2, 120.0000004, 0), true, ""},
        {"an instrument named", {{"CalibratedLuminosityMode", "2"}, {"CalibratedTargetY", "120.000000"},
                                 {"CalibratedMeasurementDevice", "i1pro"}},
         fixed120, false, "CalibratedMeasurementDevice"},
        {"an empty instrument", {{"CalibratedLuminosityMode", "2"}, {"CalibratedTargetY", "120.000000"},
                                 {"CalibratedMeasurementDevice", ""}}, fixed120, false, "CalibratedMeasurementDevice"},
        {"an instrument as a dictionary", {{"CalibratedLuminosityMode", "2"}, {"CalibratedTargetY", "120.000000"},
                                           {"CalibratedMeasurementDevice", "<dict>"}}, fixed120, false,
         "CalibratedMeasurementDevice"},
        {"a mode of 2.5", {{"CalibratedLuminosityMode", "2.5"}, {"CalibratedTargetY", "120.000000"},
                           {"CalibratedMeasurementDevice", "0"}}, fixed120, false, "CalibratedLuminosityMode"},
        {"a target of 120abc", {{"CalibratedLuminosityMode", "2"}, {"CalibratedTargetY", "120abc"},
                                {"CalibratedMeasurementDevice", "0"}}, fixed120, false, "CalibratedTargetY"},
        {"a target of nan", {{"CalibratedLuminosityMode", "2"}, {"CalibratedTargetY", "nan"},
                             {"CalibratedMeasurementDevice", "0"}}, fixed120, false, "CalibratedTargetY"},
        {"a target of <real>inf", {{"CalibratedLuminosityMode", "2"}, {"CalibratedTargetY", "<real>inf"},
                                   {"CalibratedMeasurementDevice", "0"}}, fixed120, false, "CalibratedTargetY"},
        {"no number under the maximum, where the target counts not",
         {{"CalibratedLuminosityMode", "1"}, {"CalibratedTargetY", "none"}, {"CalibratedMeasurementDevice", "0"}},
         settings(1, 0.0, 0), false, "CalibratedTargetY"},
    };
    for (const auto& row : rows) {
        qvpPlist note = qvpPlist::MakeDictionary();
        for (const auto& [key, value] : row.note) note.Set(key, SLXTestValue(value));
        const SLXCalibrationReading reading = read(note, row.now);
        EXPECT_EQ(reading.calibrated, row.calibrated) << row.what << ": " << reading.moved;
        EXPECT_NE(reading.moved.find(row.moved), std::string::npos) << row.what << ": " << reading.moved;
    }
}

TEST_F(SLXCalibrationStatus, DesignatedTypeAndExtraValues) {
    SLXTestSaveRecord(SLXTestRecord("A_1"));
    SLXTestSaveRecord(SLXTestRecord("B_2", {{"Dsig", "0"}, {"Type", "RIR_PA272W"}}));
    SLXTestSaveRecord(SLXTestRecord("C_3", {{"X_mm", "597"}, {"Y_mm", "336"}, {"Shrp", "50"}}));
    std::vector<std::string> ids = {"stale"};
    ASSERT_EQ(DesignatedMonitors(ids), 1);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"A_1", "C_3"}));

    std::string type = "unchanged";
    EXPECT_EQ(GetMonitorType("B_2", type), 1);
    EXPECT_EQ(type, "RIR_PA272W");
    EXPECT_EQ(GetMonitorType("Z_9", type), 0);
    EXPECT_EQ(type, "RIR_PA272W");

    int x = -1, y = -1, sharp = -1;
    EXPECT_EQ(MonitorExtraInfo("C_3", "ignored", x, y, sharp), 1);
    EXPECT_EQ(x, 597);
    EXPECT_EQ(y, 336);
    EXPECT_EQ(sharp, 50);
    SLXTestSaveRecord(SLXTestRecord("D_4", {{"Shrp", "<none>"}}));
    EXPECT_EQ(MonitorExtraInfo("D_4", "", x, y, sharp), 0);
    EXPECT_EQ(x, 597);  // unchanged
    // Each a whole number of 32 bits by the one number reader, or none given.
    SLXTestSaveRecord(SLXTestRecord("D_4", {{"X_mm", "<integer>600"}, {"Y_mm", "<real>340"}, {"Shrp", " 40 "}}));
    EXPECT_EQ(MonitorExtraInfo("D_4", "", x, y, sharp), 1);
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 340);
    EXPECT_EQ(sharp, 40);
    // The bounds of 32 bits are whole numbers of 32 bits.
    SLXTestSaveRecord(SLXTestRecord("D_4", {{"X_mm", "2147483647"}, {"Y_mm", "-2147483648"}, {"Shrp", "40"}}));
    EXPECT_EQ(MonitorExtraInfo("D_4", "", x, y, sharp), 1);
    EXPECT_EQ(x, 2147483647);
    EXPECT_EQ(y, -2147483648);
    for (const char* shrp : {"40 %", "<integer>0x28", "40.5", "3000000000", "-3000000000", "2147483648",
                             "-2147483649", "40.0000000000000001"}) {
        SLXTestSaveRecord(SLXTestRecord("D_4", {{"Shrp", shrp}}));
        EXPECT_EQ(MonitorExtraInfo("D_4", "", x, y, sharp), 0) << shrp;
        EXPECT_EQ(sharp, 40) << shrp;
    }

    // One record without "Dsig": no monitor is designated at all.
    SLXTestSaveRecord(SLXTestRecord("E_5", {{"Dsig", "<none>"}}));
    EXPECT_EQ(DesignatedMonitors(ids), 0);
    EXPECT_TRUE(ids.empty());
}

}  // namespace
