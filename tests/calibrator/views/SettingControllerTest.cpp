// The settings: a monitor's preference file, the monitor-information
// records, the system settings, the history, the settings view's logic and
// the menu.
#include "qvPermissionBits.h"
#include "CalibratorWorkflowTestSupport.h"

#include "MenuController.h"
#include "SLXMonitorIdentity.h"
#include "SLXSettingsStores.h"
#include "SLLocalizedText.h"
#include "qvpPlist.h"
#include "../qvFileSizeLimit.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string SettingsTestFolder(const std::string& root) { return root + "/.config/Solvane Zuvevur"; }

qvpPlist SettingsTestRead(const std::string& path) {
    qvpPlist p;
    qvpPlistReadFile(path, p);
    return p;
}

}  // namespace

class SettingControllerTest : public CalibratorWorkflowTest {
protected:
    void SetUp() override {
        CalibratorWorkflowTest::SetUp();
        identifier = ConnectSettings(settings);
        ASSERT_FALSE(identifier.empty());
    }
    // A record that says the display is calibrated (cali "1"), or not.
    void SaveCalibratedRecord(const char* cali = "1") {
        SLXMonInfoControl* records = SLXMonInfoControl::sharedMonInfoControl();
        ASSERT_NE(records, nullptr);
        qvpPlist r = qvpPlist::MakeDictionary();
        for (const auto& [key, value] : {std::pair<const char*, std::string>{"MonI", identifier}, {"Cali", cali},
                                         {"Prof", identifier}, {"LstC", "20250101000000"}, {"Life", "86400"}})
            r.Set(key, qvpPlist::String(value));
        ASSERT_TRUE(records->saveMonitorData(r));
    }
    // A fresh calibrator given the display's settings file by reader, as a
    // run reads it: loaded, then given to the calibrator.
    void ReadInto(SLCalibrator& fresh, SettingController& reader) {
        fresh.setSLUtils(utils.get());
        fresh.setMonitorController(&monitors);
        reader.setCalibrator(&fresh);
        reader.setMonitorController(&monitors);
        ASSERT_TRUE(reader.loadPrefs());
        reader.getPrefs();
    }
    // The display calibrated under a fixed 120 cd/m2, its settings file
    // then without the note of those settings, as the release before the
    // note wrote it.
    void CalibratedWithoutNote() {
        ASSERT_TRUE(settings.setDisplayID(display));
        SettingController::SystemPrefsChange fixed;
        fixed.luminosityMode = 2;
        fixed.targetY = 120;
        std::string error;
        ASSERT_TRUE(SettingController::StoreSystemPrefs(fixed, error)) << error;
        ASSERT_TRUE(settings.loadSystemPrefs());
        calibrator.setIsCalibrated(true);
        ASSERT_TRUE(settings.savePrefsFromCalibrator());
        SaveCalibratedRecord();
        ASSERT_FALSE(HasFatalFailure());
        const std::string path = SettingController::MonitorPrefsPath(identifier);
        qvpPlist prefs = SettingsTestRead(path);
        for (const char* key : {"CalibratedLuminosityMode", "CalibratedTargetY", "CalibratedMeasurementDevice"})
            prefs.GetDictionary().erase(key);
        ASSERT_TRUE(SLXStoreWrite(path, prefs));
    }
    // The display's marks: its settings file's "IsCalibrated" and its
    // record's "Cali".
    std::string Marks() {
        qvpPlist record;
        const qvpPlist prefs = SettingsTestRead(SettingController::MonitorPrefsPath(identifier));
        const qvpPlist* file = prefs.Find("IsCalibrated");
        EXPECT_TRUE(SLXMonInfoControl::sharedMonInfoControl()->loadMonitorData(identifier, record));
        const qvpPlist* cali = record.Find("Cali");
        return (file ? file->GetString() : std::string("(none)")) + " " + (cali ? cali->GetString() : "(none)");
    }
    SettingController settings;
    std::string identifier;
};

TEST_F(SettingControllerTest, MonitorPreferencesRoundTrip) {
    ASSERT_TRUE(settings.setDisplayID(display));
    calibrator.setDeltaTargetWhite(1.5, -2.25);
    calibrator.setLuminosityCalcValues(250.5f, 60.25f, 0.5f);
    calibrator.setLuminance(0.75f);
    calibrator.setCurrentAStarBStarWhiteCorrection(0.125, -0.5);
    calibrator.setScaleDeltaABValues(0.9f, 1.1f, 0.05f, -0.05f);
    calibrator.setIsCalibrated(true);
    ASSERT_TRUE(settings.savePrefsFromCalibrator());

    const std::string path = SettingController::MonitorPrefsPath(identifier);
    EXPECT_EQ(path, SettingsTestFolder(root) + "/" + SLXMonitorFileName(identifier) + ".plist");
    const qvpPlist file = SettingsTestRead(path);
    ASSERT_TRUE(file.IsDictionary());
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.GetDictionary()) {
        keys.push_back(key);
        EXPECT_TRUE(value.IsString()) << key;
    }
    // The fourteen keys, and with the mark the system settings it was
    // calibrated under (the maximum luminance keeps no target).
    std::vector<std::string> expected(std::begin(SettingController::kMonitorPrefsKeys),
                                      std::end(SettingController::kMonitorPrefsKeys));
    expected.insert(expected.end(), {"CalibratedLuminosityMode", "CalibratedMeasurementDevice"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    const std::pair<const char*, const char*> values[] = {
        {"DeltaTargetAstar", "1.500000"},  {"DeltaTargetBstar", "-2.250000"},
        {"OriginalProfilePathAndName", ""}, {"CurrentAStarWhiteCorrection", "0.125000"},
        {"CurrentBStarWhiteCorrection", "-0.500000"}, {"IsCalibrated", "1"},
        {"MeasuredY100", "250.500000"},    {"MeasuredY50", "60.250000"},
        {"MeasuredY0", "0.500000"},        {"Luminance", "0.750000"},
        {"ScaleDeltaA", "0.900000"},       {"ScaleDeltaB", "1.100000"},
        {"ScaleDeltaAcontamination", "0.050000"}, {"ScaleDeltaBcontamination", "-0.050000"},
        {"CalibratedLuminosityMode", "1"}, {"CalibratedMeasurementDevice", "0"}};
    for (const auto& [key, value] : values) {
        const qvpPlist* found = file.Find(key);
        EXPECT_EQ(found ? found->GetString() : "(missing)", value) << key;
    }

    // A display counts as calibrated where its record says so too.
    SaveCalibratedRecord();
    ASSERT_FALSE(HasFatalFailure());

    // Read back into a fresh calibrator.
    SLCalibrator other;
    SettingController reader;
    ReadInto(other, reader);
    ASSERT_FALSE(HasFatalFailure());
    double a = 0, b = 0;
    other.getDeltaTargetWhite(&a, &b);
    EXPECT_DOUBLE_EQ(a, 1.5);
    EXPECT_DOUBLE_EQ(b, -2.25);
    float y100 = 0, y50 = 0, y0 = 0;
    other.getLuminosityCalcValues(&y100, &y50, &y0);
    EXPECT_FLOAT_EQ(y100, 250.5f);
    EXPECT_FLOAT_EQ(other.luminance(), 0.75f);
    float sa = 0, sb = 0, ca = 0, cb = 0;
    other.getScaleDeltaABValues(&sa, &sb, &ca, &cb);
    EXPECT_FLOAT_EQ(sb, 1.1f);
    EXPECT_FLOAT_EQ(cb, -0.05f);
    EXPECT_TRUE(other.isCalibrated());
    // Where the record disagrees, it is not.
    SaveCalibratedRecord("0");
    ASSERT_TRUE(reader.loadPrefs());
    EXPECT_FALSE(reader.monitorCalibrated());
    SaveCalibratedRecord("1");
    // Nor where the system settings are no longer those it was calibrated
    // under; back to them, it is again.
    auto system = PreferenceControl::initWithPreferenceType(1);
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(system->setPref(qvpPlist::String("2"), "LuminosityMode"));
    ASSERT_TRUE(reader.loadPrefs());
    EXPECT_FALSE(reader.monitorCalibrated());
    ASSERT_TRUE(system->setPref(qvpPlist::String("1"), "LuminosityMode"));
    ASSERT_TRUE(reader.loadPrefs());
    EXPECT_TRUE(reader.monitorCalibrated());

    // A file without the scale keys loads with 1, 1, 0, 0 and not calibrated.
    qvpPlist cut = file;
    for (const char* key : {"ScaleDeltaA", "ScaleDeltaAcontamination"}) cut.GetDictionary().erase(key);
    ASSERT_TRUE(qvpWriteFileAtomic(path, qvpPlistToXML(cut)));
    ASSERT_TRUE(reader.loadPrefs());
    reader.getPrefs();
    other.getScaleDeltaABValues(&sa, &sb, &ca, &cb);
    EXPECT_FLOAT_EQ(sa, 1.0f);
    EXPECT_FLOAT_EQ(ca, 0.0f);
    EXPECT_FALSE(other.isCalibrated());

    // The write is checked: an unwritable folder answers NO.
    std::filesystem::permissions(SettingsTestFolder(root), std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_exec);
    const bool unwritable = ::access(SettingsTestFolder(root).c_str(), W_OK) != 0;  // root may write anyway
    EXPECT_EQ(settings.savePrefs(), !unwritable);
    std::filesystem::permissions(SettingsTestFolder(root), std::filesystem::perms::owner_all);
}

// A number the calibrator keeps in the display's file is read by the file's
// one number reader, text or plist number alike: one that holds no number
// is applied as 0 (a decimal comma is no 1), and a save that has nothing
// else for it keeps it as the file holds it; a save with a value writes it.
TEST_F(SettingControllerTest, ANumberThatIsNoneIsReadAsNoneAndKeptAsHeld) {
    ASSERT_TRUE(settings.setDisplayID(display));
    calibrator.setLuminosityCalcValues(250.5f, 60.25f, 0.5f);
    calibrator.setCurrentAStarBStarWhiteCorrection(0.125, -0.5);
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    const std::string path = SettingController::MonitorPrefsPath(identifier);
    const qvpPlist saved = SettingsTestRead(path);
    const struct {
        const char* key;
        qvpPlist held;
        double applied;  // what the calibrator is given
    } rows[] = {
        {"CurrentAStarWhiteCorrection", qvpPlist::String("1,5"), 0.0},
        {"CurrentAStarWhiteCorrection", qvpPlist::String("abc"), 0.0},
        {"CurrentAStarWhiteCorrection", qvpPlist::String(" 1.5"), 1.5},
        {"CurrentBStarWhiteCorrection", qvpPlist::NumberElement("1e400", true), 0.0},
        {"CurrentBStarWhiteCorrection", qvpPlist::NumberElement("2.5", true), 2.5},
        {"MeasuredY100", qvpPlist::String("264,19"), 0.0},
        {"MeasuredY100", qvpPlist::String("abc"), 0.0},
        // Beyond what the calibrator can hold (a float): no number for it.
        {"MeasuredY100", qvpPlist::String("1e300"), 0.0},
        {"CurrentAStarWhiteCorrection", qvpPlist::NumberElement("-3.5e38", true), 0.0},
        {"MeasuredY100", qvpPlist::NumberElement("1e400", true), 0.0},
        {"ScaleDeltaB", qvpPlist::String("0,9"), 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + qvpPlistToXML(row.held));
        qvpPlist file = saved;
        file.Set(row.key, row.held);
        ASSERT_TRUE(qvpWriteFileAtomic(path, qvpPlistToXML(file)));
        SLCalibrator other;
        SettingController reader;
        ReadInto(other, reader);
        ASSERT_FALSE(HasFatalFailure());
        double a = 0, b = 0;
        other.getCurrentAStarBStarWhiteCorrection(&a, &b);
        float y100 = 0, y50 = 0, y0 = 0, sa = 0, sb = 0, ca = 0, cb = 0;
        other.getLuminosityCalcValues(&y100, &y50, &y0);
        other.getScaleDeltaABValues(&sa, &sb, &ca, &cb);
        const std::string key = row.key;
        const double applied = key == "CurrentAStarWhiteCorrection"   ? a
                               : key == "CurrentBStarWhiteCorrection" ? b
                               : key == "MeasuredY100"                ? double(y100)
                                                                      : double(sb);
        EXPECT_EQ(applied, row.applied);
        // A save of another change keeps the value as the file holds it.
        ASSERT_TRUE(reader.savePrefs());
        const qvpPlist after = SettingsTestRead(path);
        const qvpPlist* kept = after.Find(row.key);
        ASSERT_NE(kept, nullptr);
        if (row.applied == 0.0) {
            EXPECT_TRUE(*kept == row.held) << qvpPlistToXML(after);
        }
        const qvpPlist* other50 = after.Find("MeasuredY50");
        EXPECT_TRUE(other50 && other50->IsString() && other50->GetString() == "60.250000") << qvpPlistToXML(after);
        // A calibration's save, which has a value for it, writes that value
        // in its place.
        if (key == "CurrentAStarWhiteCorrection") other.setCurrentAStarBStarWhiteCorrection(3.25, b);
        else if (key == "CurrentBStarWhiteCorrection") other.setCurrentAStarBStarWhiteCorrection(a, 3.25);
        else if (key == "MeasuredY100") other.setLuminosityCalcValues(3.25f, y50, y0);
        else other.setScaleDeltaABValues(sa, 3.25f, ca, cb);
        ASSERT_TRUE(reader.savePrefsFromCalibrator());
        const qvpPlist rewritten = SettingsTestRead(path);
        const qvpPlist* written = rewritten.Find(row.key);
        EXPECT_TRUE(written && *written == qvpPlist::String("3.250000")) << qvpPlistToXML(rewritten);
    }
}

// Marks held while a change is stored say not calibrated, in the settings
// file and the record, whatever the change keeps; released, they say what
// the display is: calibrated again where the change kept its calibration.
TEST_F(SettingControllerTest, HeldMarksSayNotCalibratedUntilReleased) {
    ASSERT_TRUE(settings.setDisplayID(display));
    calibrator.setIsCalibrated(true);
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    SaveCalibratedRecord();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(settings.loadPrefs());
    settings.getPrefs();
    ASSERT_TRUE(settings.monitorCalibrated());
    settings.holdCalibratedMarks();
    ASSERT_TRUE(settings.save(false));  // a change that keeps the calibration
    EXPECT_EQ(Marks(), "0 0");
    ASSERT_TRUE(settings.releaseCalibratedMarks());
    EXPECT_EQ(Marks(), "1 1");
    // A change that asks for a new calibration leaves nothing to release.
    settings.holdCalibratedMarks();
    ASSERT_TRUE(settings.save(true));
    ASSERT_TRUE(settings.releaseCalibratedMarks());
    EXPECT_EQ(Marks(), "0 0");
}

// A file written before the note was kept is noted under the settings
// stored by the window's first change of them; after that a new target
// leaves the display's marks to its note, whichever display's window saves
// it: the target set back, it reads as calibrated again.
TEST_F(SettingControllerTest, ATargetChangeLeavesTheMarksToTheNote) {
    CalibratedWithoutNote();
    ASSERT_FALSE(HasFatalFailure());
    const std::string path = SettingController::MonitorPrefsPath(identifier);
    ASSERT_TRUE(SettingController::ReadsCalibrated(identifier));
    // The window's change of the target: stored (the settings saved),
    // then saved as the window saves a change that asks for a calibration.
    ASSERT_TRUE(settings.loadPrefs());
    settings.getPrefs();
    settings.changeTargetY(160);
    ASSERT_TRUE(settings.saveSystemPrefs());
    ASSERT_TRUE(settings.save(true));
    const qvpPlist noted = SettingsTestRead(path);
    ASSERT_NE(noted.Find("CalibratedTargetY"), nullptr);
    EXPECT_EQ(noted.Find("CalibratedTargetY")->GetString(), "120.000000");
    EXPECT_FALSE(SettingController::ReadsCalibrated(identifier));
    EXPECT_FALSE(settings.monitorCalibrated());
    EXPECT_EQ(Marks(), "1 1");
    // A run that finds it so (a check's save) leaves the marks and the note.
    ASSERT_TRUE(settings.loadPrefs());
    settings.getPrefs();
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    EXPECT_EQ(Marks(), "1 1");
    // Back to 120 through this window: calibrated again.
    settings.changeTargetY(120);
    ASSERT_TRUE(settings.save(true));
    EXPECT_TRUE(SettingController::ReadsCalibrated(identifier)) << SLXDisplayCalibration(identifier).moved;
    EXPECT_TRUE(settings.monitorCalibrated());
    EXPECT_EQ(Marks(), "1 1");
}

// A save of a calibrated display whose file keeps no note (as the release
// before the note wrote it), with nothing noted before it, keeps no
// "no note": the file then holds the note of the settings stored now, the
// ones its calibration reads as made under.
TEST_F(SettingControllerTest, ASaveOfAFileWithoutANoteNotesTheStoredSettings) {
    CalibratedWithoutNote();
    ASSERT_FALSE(HasFatalFailure());
    const std::string path = SettingController::MonitorPrefsPath(identifier);
    ASSERT_TRUE(settings.loadPrefs());
    settings.getPrefs();
    ASSERT_TRUE(settings.monitorCalibrated());
    ASSERT_TRUE(settings.savePrefs());
    const qvpPlist saved = SettingsTestRead(path);
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"CalibratedLuminosityMode", "2"},
                                     {"CalibratedTargetY", "120.000000"},
                                     {"CalibratedMeasurementDevice", "0"}}) {
        const qvpPlist* found = saved.Find(key);
        EXPECT_EQ(found && found->IsString() ? found->GetString() : std::string("(none)"), value) << key;
    }
    EXPECT_EQ(Marks(), "1 1");
}

TEST_F(SettingControllerTest, MonitorRecordsForEveryDisplay) {
    SLXMonInfoControl* store = SLXMonInfoControl::sharedMonInfoControl();
    qvpPlist record;
    ASSERT_TRUE(store->loadMonitorData(identifier, record));
    const std::pair<const char*, const char*> values[] = {
        {"MonI", identifier.c_str()}, {"Dsig", "1"},      {"Cali", "0"},   {"Life", "86400"},
        {"Type", "type"},            {"Prof", "profile"}, {"X_mm", "100"}, {"Y_mm", "100"},
        {"Shrp", "100"},             {"Temp", "0.000000"}};
    for (const auto& [key, value] : values) EXPECT_EQ(record.Find(key)->GetString(), value) << key;
    EXPECT_EQ(record.Find("Chng")->GetString().size(), 14u);
    EXPECT_EQ(record.Find("LstC")->GetString(), record.Find("Chng")->GetString());
    // An existing record is left as it is.
    record.Set("Cali", qvpPlist::String("1"));
    ASSERT_TRUE(store->saveMonitorData(record));
    ASSERT_TRUE(settings.makeMonitorInfoData());
    ASSERT_TRUE(store->loadMonitorData(identifier, record));
    EXPECT_EQ(record.Find("Cali")->GetString(), "1");

    // A display connected later gets its record; during a task only after it.
    qvpSimPanelConfig second = PanelConfig();
    second.serial = "SIM0002";
    second.serialNumber = 2;
    settings.holdMonitorInfoData(true);
    ASSERT_TRUE(qvpSimulatedDisplaysAdd(*backend, 2, std::make_shared<qvpSimPanel>(second, clock)));
    const size_t before = store->allMonData()->GetDictionary().size();
    settings.holdMonitorInfoData(false);
    EXPECT_EQ(store->allMonData()->GetDictionary().size(), before + 1);
}

TEST_F(SettingControllerTest, SystemSettingsAndDefaultTarget) {
    auto file = [&] { return SettingsTestRead(SettingsTestFolder(root) + "/SystemSetting.plist"); };
    // Mode 1 stores the target as 0.
    settings.changeLumMode(1);
    settings.changeLifeSpan(7);
    ASSERT_TRUE(settings.saveSystemPrefs());
    EXPECT_EQ(file().Find("TargetY")->GetString(), "0.000000");
    EXPECT_EQ(file().Find("lifeSpan")->GetString(), "7");
    // Loading then derives the target: 0.9 x the smallest measured maximum,
    // or 160 without any.
    ASSERT_TRUE(settings.loadSystemPrefs());
    EXPECT_DOUBLE_EQ(settings.targetY(), 160.0);
    ASSERT_TRUE(settings.setDisplayID(display));
    calibrator.setLuminosityCalcValues(150.0f, 40.0f, 0.2f);
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    ASSERT_TRUE(settings.loadSystemPrefs());
    EXPECT_FLOAT_EQ(static_cast<float>(settings.targetY()), 135.0f);
    // Another mode stores the target itself; a changed mode or instrument
    // marks every monitor not calibrated.
    calibrator.setIsCalibrated(true);
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    settings.changeLumMode(2);
    settings.changeTargetY(120.0);
    ASSERT_TRUE(settings.saveSystemPrefs());
    EXPECT_EQ(file().Find("TargetY")->GetString(), "120.000000");
    EXPECT_NE(Log().find("Start over all existed monitor."), std::string::npos);
    EXPECT_EQ(SettingsTestRead(SettingController::MonitorPrefsPath(identifier)).Find("IsCalibrated")->GetString(), "0");
    // Calibrated next in the same process, under the settings it has just
    // stored: the display reads calibrated right after.
    SaveCalibratedRecord();
    ASSERT_FALSE(HasFatalFailure());
    calibrator.setIsCalibrated(true);
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    ASSERT_TRUE(settings.loadPrefs());
    EXPECT_TRUE(settings.monitorCalibrated());
    const auto view = settings.getSystemPrefs();
    EXPECT_EQ(view.at("LuminosityMode"), "2");
    EXPECT_EQ(view.at("TargetY"), "120.000000");
    EXPECT_EQ(view.at("LifeSpan"), "7");
    // The light source is stored as its code.
    settings.changeLightSource(2);
    EXPECT_EQ(file().Find("lightSource")->GetString(), "2");
    EXPECT_NE(Log().find("Change LightSource from \"ISO_3664_D50\" to \"JUST Normlicht\""), std::string::npos);
}

// The system settings are shared by all displays: a controller writes only
// what it changed, so what another writer stored after this one loaded them
// stays, a calibration's save writes none back, and a start-over comes only
// with a change of the mode or instrument made here.
TEST_F(SettingControllerTest, SystemSettingsWriteOnlyWhatChanged) {
    auto file = [&](const char* key) {
        const qvpPlist stored = SettingsTestRead(SettingsTestFolder(root) + "/SystemSetting.plist");
        const qvpPlist* v = stored.Find(key);
        return v && v->IsString() ? v->GetString() : std::string("(none)");
    };
    ASSERT_TRUE(settings.setDisplayID(display));
    calibrator.setIsCalibrated(true);
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    ASSERT_TRUE(settings.loadSystemPrefs());
    // Another writer (another run, the menu) stores a life span and the
    // fixed mode after this controller loaded the settings.
    SettingController::SystemPrefsChange other;
    other.lifeSpan = 9;
    other.luminosityMode = 2;
    std::string error;
    ASSERT_TRUE(SettingController::StoreSystemPrefs(other, error)) << error;
    EXPECT_EQ(file("LuminosityMode"), "2");
    EXPECT_NE(file("TargetY"), "0.000000") << "a fixed mode keeps a target";
    // The other's mode change started every monitor over; this display is
    // calibrated again.
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    const std::string target = file("TargetY");
    // A calibration's save changes none of the system settings.
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    EXPECT_EQ(file("lifeSpan"), "9");
    EXPECT_EQ(file("LuminosityMode"), "2");
    EXPECT_EQ(file("TargetY"), target);
    // A change made here writes that key alone, and a life span is no
    // reason to start over.
    settings.changeMeaDevive(static_cast<int>(settings.measurementDeviceIndex()));
    settings.changeLifeSpan(4);
    ASSERT_TRUE(settings.saveSystemPrefs());
    EXPECT_EQ(file("lifeSpan"), "4");
    EXPECT_EQ(file("LuminosityMode"), "2");
    EXPECT_EQ(SettingsTestRead(SettingController::MonitorPrefsPath(identifier)).Find("IsCalibrated")->GetString(), "1");
    // The maximum luminance set here keeps no target.
    settings.changeLumMode(1);
    ASSERT_TRUE(settings.saveSystemPrefs());
    EXPECT_EQ(file("LuminosityMode"), "1");
    EXPECT_EQ(file("TargetY"), "0.000000");
    EXPECT_EQ(file("lifeSpan"), "4");
    EXPECT_EQ(SettingsTestRead(SettingController::MonitorPrefsPath(identifier)).Find("IsCalibrated")->GetString(), "0");
}

TEST_F(SettingControllerTest, ClearHistoryDeletesTheWorkingFiles) {
    ASSERT_TRUE(settings.setDisplayID(display));
    calibrator.setIsCalibrated(true);
    calibrator.setLuminosityCalcValues(200.0f, 50.0f, 0.3f);
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    const std::string folder = SettingsTestFolder(root) + "/";
    const std::string stem = SLXMonitorFileName(identifier);
    for (const char* suffix : SettingController::kWorkingFileSuffixes) std::ofstream(folder + stem + suffix) << "x";
    std::ofstream(folder + stem + "Other.cgt") << "kept";
    ASSERT_TRUE(settings.clearHistory());
    for (const char* suffix : SettingController::kWorkingFileSuffixes)
        EXPECT_FALSE(std::filesystem::exists(folder + stem + suffix)) << suffix;
    EXPECT_TRUE(std::filesystem::exists(folder + stem + "Other.cgt"));
    const qvpPlist prefs = SettingsTestRead(SettingController::MonitorPrefsPath(identifier));
    EXPECT_EQ(prefs.Find("IsCalibrated")->GetString(), "0");
    EXPECT_EQ(prefs.Find("MeasuredY100")->GetString(), "0.000000");
    EXPECT_EQ(prefs.Find("ScaleDeltaA")->GetString(), "1.000000");
    EXPECT_FALSE(calibrator.isCalibrated());
    qvpPlist record;
    ASSERT_TRUE(SLXMonInfoControl::sharedMonInfoControl()->loadMonitorData(identifier, record));
    EXPECT_EQ(record.Find("Cali")->GetString(), "0");
}

// A settings file that is there but cannot be read is no missing one: the
// calibrator's load stops, naming it, and neither the file nor the values
// the controller holds are replaced by the defaults.
TEST_F(SettingControllerTest, AnUnreadableSettingsFileIsNotTakenForAMissingOne) {
    ASSERT_TRUE(settings.setDisplayID(display));
    calibrator.setDeltaTargetWhite(1.5, -2.25);
    calibrator.setIsCalibrated(true);
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    SettingController::SystemPrefsChange fixed;
    fixed.luminosityMode = 2;
    fixed.targetY = 120.0;
    std::string error;
    ASSERT_TRUE(SettingController::StoreSystemPrefs(fixed, error)) << error;
    const std::string paths[] = {SettingsTestFolder(root) + "/SystemSetting.plist",
                                 SettingController::MonitorPrefsPath(identifier)};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(settings.loadSystemPrefs());
        ASSERT_TRUE(settings.loadPrefs());
        const std::string bytes = qvpPlistToXML(SettingsTestRead(path));
        ASSERT_EQ(::chmod(path.c_str(), 0), 0);
        bool loaded = true;
        {
            const qvPermissionBitsCount bitsCount;
            if (qvPermissionBitsCount::StillReadable(path.c_str())) {
                ::chmod(path.c_str(), 0644);
                GTEST_SKIP() << "a file at mode 000 can be read here";
            }
            settings.setCurrentDisplayID(display);
            loaded = settings.loadPrefsToCalibrator();
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(settings.readError(), "cannot read " + path + " (Permission denied)");
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0u);
        ::chmod(path.c_str(), 0644);
        EXPECT_EQ(qvpPlistToXML(SettingsTestRead(path)), bytes);
        EXPECT_EQ(settings.luminosityMode(), 2);
        EXPECT_DOUBLE_EQ(settings.targetY(), 120.0);
        double a = 0, b = 0;
        calibrator.getDeltaTargetWhite(&a, &b);
        EXPECT_DOUBLE_EQ(a, 1.5);
        EXPECT_DOUBLE_EQ(b, -2.25);
    }
}

// A history is cleared only when the display's file is written whole: the
// mark on the file's own keys may be written and the whole file not (a disk
// that fills between the two), and then nothing is deleted and the caller
// is told what failed.
TEST_F(SettingControllerTest, ClearHistoryStopsWhenTheWholeFileCannotBeWritten) {
    ASSERT_TRUE(settings.setDisplayID(display));
    calibrator.setIsCalibrated(true);
    const std::string path = SettingController::MonitorPrefsPath(identifier);
    // A file of one key: marking it leaves it small, the whole file with its
    // fourteen keys is not.
    qvpPlist small = qvpPlist::MakeDictionary();
    small.Set("IsCalibrated", qvpPlist::String("1"));
    ASSERT_TRUE(qvpWriteFileAtomic(path, qvpPlistToXML(small)));
    const std::string folder = SettingsTestFolder(root) + "/";
    const std::string stem = SLXMonitorFileName(identifier);
    for (const char* suffix : SettingController::kWorkingFileSuffixes) std::ofstream(folder + stem + suffix) << "x";
    bool cleared = true;
    {
        const qvFileSizeLimit limit(512);
        ASSERT_TRUE(limit.Held());
        cleared = settings.clearHistory();
    }
    EXPECT_FALSE(cleared);
    EXPECT_NE(settings.storeError().find(path), std::string::npos) << settings.storeError();
    EXPECT_NE(settings.storeError().find("File too large"), std::string::npos) << settings.storeError();
    EXPECT_EQ(SettingsTestRead(path).Find("IsCalibrated")->GetString(), "0") << "the first write was to succeed";
    for (const char* suffix : SettingController::kWorkingFileSuffixes)
        EXPECT_TRUE(std::filesystem::exists(folder + stem + suffix)) << suffix;
}

// Looking at another display's settings reads its file alone: the display
// the controller works on, its values in the calibrator and the file a save
// writes stay its own.
TEST_F(SettingControllerTest, AnotherDisplaysSettingsLeaveTheOwnDisplayAlone) {
    qvpSimPanelConfig second = PanelConfig();
    second.serial = "SIM0002";
    second.serialNumber = 2;
    ASSERT_TRUE(qvpSimulatedDisplaysAdd(*backend, 2, std::make_shared<qvpSimPanel>(second, clock)));
    MonitorController probe;
    probe.setDisplayIDWithoutInit(2);
    const std::string otherPath = SettingController::MonitorPrefsPath(probe.monitorIDString());
    ASSERT_NE(otherPath, SettingController::MonitorPrefsPath(identifier));
    qvpPlist other = qvpPlist::MakeDictionary();
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"DeltaTargetAstar", "3"},
                                     {"DeltaTargetBstar", "-3"}, {"MeasuredY100", "250"}, {"IsCalibrated", "0"}})
        other.Set(key, qvpPlist::String(value));
    ASSERT_TRUE(qvpWriteFileAtomic(otherPath, qvpPlistToXML(other)));
    const qvpPlist otherBefore = SettingsTestRead(otherPath);

    ASSERT_TRUE(settings.setDisplayID(display));
    calibrator.setDeltaTargetWhite(1.5, -2.25);
    calibrator.setIsCalibrated(true);
    ASSERT_TRUE(settings.savePrefsFromCalibrator());

    const auto seen = settings.getCurrentPrefs(2);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->at("DeltaTargetAStar"), "3.000000");
    EXPECT_EQ(seen->at("MaxLum"), "250.000000");
    EXPECT_EQ(settings.displayID(), display);
    EXPECT_EQ(monitors.monitorIDString(), identifier);
    double a = 0, b = 0;
    calibrator.getDeltaTargetWhite(&a, &b);
    EXPECT_DOUBLE_EQ(a, 1.5);
    EXPECT_DOUBLE_EQ(b, -2.25);
    EXPECT_TRUE(calibrator.isCalibrated());
    ASSERT_TRUE(settings.savePrefsFromCalibrator());
    EXPECT_EQ(SettingsTestRead(SettingController::MonitorPrefsPath(identifier)).Find("DeltaTargetAstar")->GetString(),
              "1.500000");
    EXPECT_EQ(qvpPlistToXML(SettingsTestRead(otherPath)), qvpPlistToXML(otherBefore));
    // Another display's white offset that is no offset is not read as one,
    // nor as none: its settings are not shown.
    for (const char* offset : {"1,5", "-30.5", "30.5"}) {
        SCOPED_TRACE(offset);
        other.Set("DeltaTargetBstar", qvpPlist::String(offset));
        ASSERT_TRUE(qvpWriteFileAtomic(otherPath, qvpPlistToXML(other)));
        EXPECT_FALSE(settings.getCurrentPrefs(2));
        EXPECT_EQ(settings.displayID(), display);
    }
}

TEST_F(SettingControllerTest, SettingsViewOnAMonitorNotCalibrated) {
    SettingViewController view;
    view.setSettingController(&settings);
    view.setSender(&window);
    view.awakeFromNib();
    ASSERT_TRUE(view.startSetting(display));
    EXPECT_EQ(alerts.back(), "Monitor not calibrated: Please calibrate - Clear History first if calibration failed");
    EXPECT_TRUE(view.isSetting());
    // Every white-point control goes back.
    view.changeDeltaTargetAstarSlider(10.0);
    EXPECT_EQ(alerts.back(), "Please Calibrate before changing prefs");
    EXPECT_DOUBLE_EQ(view.deltaAStarSlider(), 0.0);
    view.changeDeltaTargetABstarImage(SLPoint{0, 0});
    EXPECT_EQ(view.deltaAStarText(), "0.000000");
    // Mode 1 disables the target controls; another enables them.
    view.changeLumMode(1);
    EXPECT_FALSE(view.targetControlsEnabled());
    view.changeLumMode(2);
    EXPECT_TRUE(view.targetControlsEnabled());
    // Saving with preview off is refused; leaving with an empty field too.
    view.save();
    EXPECT_EQ(alerts.back(), "Please enable preview mode before saving new settings");
    view.setTargetLuminosityText("");
    EXPECT_FALSE(view.endSetting());
    EXPECT_EQ(alerts.back(), "Target Luminosity must be set.");
    view.setTargetLuminosityText("140");
    operatorAnswers.PushAnswer(0);  // "Cancel" to the question about unsaved changes
    EXPECT_FALSE(view.endSetting());
    EXPECT_EQ(operatorAnswers.Shown().back().messageText, "Do you want to quit without saving the changes?");
    operatorAnswers.PushAnswer(1);
    EXPECT_TRUE(view.endSetting());
    EXPECT_FALSE(view.isSetting());

    // The chart's mapping and the thumbnails' frames.
    double a = 1, b = 1;
    SettingViewController::ChartPointToOffsets(SLPoint{150, 100}, 300, 200, &a, &b);
    EXPECT_DOUBLE_EQ(a, 0.0);
    EXPECT_DOUBLE_EQ(b, 0.0);
    SettingViewController::ChartPointToOffsets(SLPoint{0, 200}, 300, 200, &a, &b);
    EXPECT_DOUBLE_EQ(a, -30.0);
    EXPECT_DOUBLE_EQ(b, 30.0);
    const SLPoint p = SettingViewController::OffsetsToChartPoint(15, -15, 300, 200);
    EXPECT_DOUBLE_EQ(p.x, 225.0);
    EXPECT_DOUBLE_EQ(p.y, 50.0);
    auto one = SettingViewController::ThumbnailFrames(1, 0);
    EXPECT_DOUBLE_EQ(one[0].x, 210.0);
    EXPECT_DOUBLE_EQ(one[0].width, 150.0);
    auto two = SettingViewController::ThumbnailFrames(2, 0);
    EXPECT_DOUBLE_EQ(two[0].x, 145.0);
    EXPECT_DOUBLE_EQ(two[1].x, 305.0);
    EXPECT_DOUBLE_EQ(two[1].height, 100.0);
}

TEST_F(SettingControllerTest, WhitePointChangesNeedACalibratedMonitor) {
    // Not calibrated: refused with the first settings error.
    EXPECT_FALSE(settings.changeDeltaTargetAstarBstar(2, 2));
    EXPECT_EQ(alerts.back(), SLLocalizedString("SETTING_ERROR_1"));
    // Calibrated: the change needs the calibration run's white-point step,
    // which this build does not have, and is refused with the second.
    calibrator.setIsCalibrated(true);
    EXPECT_FALSE(settings.changeDeltaTargetAstarBstar(2, 2));
    EXPECT_EQ(alerts.back(), SLLocalizedString("SETTING_ERROR_2"));
}

TEST_F(SettingControllerTest, MenuTicksTheStoredLightSource) {
    auto prefs = PreferenceControl::initWithPreferenceType(1);
    struct Row {
        const char* stored;
        int ticked;  // -1: none
    } rows[] = {{"0", 0}, {"2", 2}, {"7", -1}, {"D50", -1}};
    const std::string path = SLXSettingsStorePath(1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stored);
        // Set by hand: no light source of the menu is no setting, which
        // the stores refuse to write, and which leaves none ticked.
        qvpPlist stored = SettingsTestRead(path);
        stored.Set("lightSource", qvpPlist::String(row.stored));
        ASSERT_TRUE(SLXStoreWrite(path, stored));
        MenuController menu;
        menu.awakeFromNib();
        for (size_t i = 0; i < menu.lightSourceItems().size(); ++i)
            EXPECT_EQ(menu.lightSourceItems()[i].on, static_cast<int>(i) == row.ticked);
    }
    qvpPlist stored = SettingsTestRead(path);
    stored.Set("lightSource", qvpPlist::String("0"));
    ASSERT_TRUE(SLXStoreWrite(path, stored));
    MenuController menu;
    menu.setSettingController(&settings);
    menu.selectSysCheckTarget(1);
    EXPECT_FALSE(menu.colorTargetChoiceItem().enabled);
    EXPECT_TRUE(menu.chartFileItem().hasAction);
    menu.selectSysCheckTarget(0);
    EXPECT_TRUE(menu.colorTargetChoiceItem().enabled);
    EXPECT_FALSE(menu.chartFileItem().hasAction);
    menu.selectColorTarget(2);
    std::optional<qvpPlist> value;
    ASSERT_TRUE(prefs->getPref(value, "colorTarget"));
    EXPECT_EQ(value->GetString(), "2");
    menu.selectLightSource(1);
    EXPECT_TRUE(menu.lightSourceItems()[1].on);
    ASSERT_TRUE(prefs->getPref(value, "lightSource"));
    EXPECT_EQ(value->GetString(), "1");
}

TEST_F(SettingControllerTest, WindowEntersAndLeavesTheSettings) {
    SettingViewController view;
    view.setSettingController(&settings);
    view.awakeFromNib();
    window.setSettingViewController(&view);
    window.setSettingController(&settings);
    window.setWorkMode(ViewController::kModeMonitorCheck);
    window.doSetting();
    EXPECT_EQ(window.workMode(), ViewController::kModeSetting);
    EXPECT_EQ(window.lowerView(), 1);
    EXPECT_TRUE(window.modeButton(ViewController::kModeSetting).marked);
    EXPECT_TRUE(view.isSetting());
    // Pressing the settings button again changes nothing.
    window.doSetting();
    EXPECT_EQ(window.workMode(), ViewController::kModeSetting);
    // A mode is refused while a field is empty, then taken.
    view.setLifespanText("");
    window.setWorkMode(ViewController::kModeCalibrate);
    EXPECT_EQ(window.workMode(), ViewController::kModeSetting);
    EXPECT_EQ(alerts.back(), "Please enter a number that is not greater than 14.");
    view.setLifespanText("7");
    window.endSetting();
    EXPECT_EQ(window.workMode(), ViewController::kModeMonitorCheck);
    EXPECT_EQ(window.lowerView(), 0);
    EXPECT_FALSE(view.isSetting());
}
