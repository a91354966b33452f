// The engine client's display-calibration calls on measured charts of a
// simulated display: what each call hands the engine, what it gives back,
// and what it leaves alone when the engine refuses.
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "NewZUCalls.h"
#include "NewZUCallsCalibrationSupport.h"
#include "NewZUCallsTestSupport.h"

namespace {

uint32_t CalibrationTestLiveHandles() {
    uint32_t count = 0;
    EXPECT_EQ(zuGetAllocatedCount(&count), ZU_OK);
    return count;
}

// A calibrator driven by the engine calls themselves, with the selection and
// the list items each client operation is meant to send.
class CalibrationTestTwin {
public:
    // Initialised with each chart in turn; the last one stays.
    CalibrationTestTwin(const std::vector<std::string>& chartPaths, const std::vector<double>& gammas) {
        key_ = zuCreateKey();
        EXPECT_EQ(zuCreateSLCalibrate(key_, nullptr, &calibrator_), ZU_OK);
        for (const std::string& path : chartPaths) {
            if (chart_) zuRelease(chart_);
            chart_ = nullptr;
            EXPECT_EQ(zuLoadChartData(key_, path.c_str(), &chart_), ZU_OK);
            std::vector<double> g = gammas;
            zuDoubleList list{uint32_t(g.size()), 1, g.data()};
            EXPECT_EQ(zuSLCalibrateInitialize(key_, nullptr, calibrator_, chart_, &list), ZU_OK);
        }
    }
    ~CalibrationTestTwin() {
        for (zuHandle* h : {chart_, calibrator_, key_})
            if (h) zuRelease(h);
    }
    // One evaluation: the status, then the out values and the flags.
    std::vector<double> Evaluate(int32_t selection, std::vector<double> in, size_t outCount,
                                 std::vector<uint8_t>* flags = nullptr, int32_t rgbMax = -1, bool withChart = false,
                                 bool inAsChannels = false) {
        zuHandle* options = nullptr;
        zuCreateDictionary(key_, &options);
        zuAddDictionarySInt32(key_, options, "FunctionSelection", selection);
        if (rgbMax >= 0) zuAddDictionarySInt32(key_, options, "RGBmaxDoneInProfileCalibrationCurves", rgbMax);
        zuDoubleList inList{inAsChannels ? uint32_t(in.size()) : 1u, inAsChannels ? 1u : uint32_t(in.size()),
                            in.data()};
        std::vector<double> out(outCount, 0.0);
        zuDoubleList outList{1, uint32_t(outCount), out.data()};
        zuDoubleList* outPointer = outCount ? &outList : nullptr;
        zuBoolList boolList{flags ? uint32_t(flags->size()) : 0u, flags ? flags->data() : nullptr};
        zuBoolList* boolPointer = flags ? &boolList : nullptr;
        const zuStatus status = zuSLEvaluate(key_, options, calibrator_, withChart ? chart_ : nullptr,
                                             in.empty() ? nullptr : &inList, &outPointer, &boolPointer);
        zuRelease(options);
        out.insert(out.begin(), double(status));
        return out;
    }
    std::vector<double> Convert(std::vector<double> device) {
        zuHandle* options = nullptr;
        zuCreateDictionary(key_, &options);
        zuAddDictionarySInt32(key_, options, "FunctionSelection", 0);
        zuDoubleList in{3, 1, device.data()};
        std::vector<double> out(3, 0.0);
        zuDoubleList outList{3, 1, out.data()};
        zuDoubleList* outPointer = &outList;
        const zuStatus status = zuSLConvert(key_, options, calibrator_, nullptr, &in, &outPointer);
        zuRelease(options);
        out.insert(out.begin(), double(status));
        return out;
    }
    std::vector<double> Curves(uint32_t keepBlack) {
        std::vector<double> out(768, 0.0);
        zuDoubleList list{3, 256, out.data()};
        zuDoubleList* pointer = &list;
        const zuStatus status = zuSLGetCalibratedVideoCurves(key_, nullptr, calibrator_, keepBlack, &pointer);
        out.insert(out.begin(), double(status));
        return out;
    }
    uint32_t Patches() {
        uint32_t n = 0;
        zuGetNumberOfPatches(key_, chart_, &n);
        return n;
    }

private:
    zuHandle* key_ = nullptr;
    zuHandle* calibrator_ = nullptr;
    zuHandle* chart_ = nullptr;
};

}  // namespace

class NewZUCallsCalibrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = NewZUCallsTestFolder("qvcalcalls");
        panel = std::make_unique<qvpSimPanel>(NewZUCallsCalibrationPanelConfig());
        calls = std::make_unique<NewZUCalls>();
        calls->CreateDisplayCalibrator();
        for (int n : {9, 27, 33}) {
            const std::string path = Chart(n);
            ASSERT_TRUE(NewZUCallsMeasureToFile(*calls, *panel, NewZUCallsCalibrationPatches(n), path));
        }
    }
    void TearDown() override {
        calls.reset();
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    std::string Chart(int patches) const { return dir + "/native" + std::to_string(patches) + ".cgt"; }
    // The luminance of white at a brightness setting (0..1).
    double WhiteY(double setting) {
        panel->SetBrightness(100.0 * setting);
        double xyz[3];
        const double white[3] = {1, 1, 1};
        panel->XYZ(white, xyz);
        panel->SetBrightness(100.0);
        return xyz[1];
    }

    std::string dir;
    std::unique_ptr<qvpSimPanel> panel;
    std::unique_ptr<NewZUCalls> calls;
};


// Each operation against the engine call with the selection and items it
// is meant to send, on twin calibrators initialised from the same charts
// (the native nine, then the larger chart, as a calibration does). Rows run
// in order on both sides, so state-changing rows (brightness model,
// template, display white) show in the rows after them.
TEST_F(NewZUCallsCalibrationTest, EachRowSendsItsSelectionAndItems) {
    const std::vector<double> gammas{2.4, 2.2, 2.0};
    const double y100 = WhiteY(1.0), y50 = WhiteY(0.5), y0 = WhiteY(0.0);
    for (int n : {9, 27, 33}) {
        SCOPED_TRACE(n);
        calls = std::make_unique<NewZUCalls>();
        calls->CreateDisplayCalibrator();
        std::vector<std::string> charts{Chart(9)};
        if (n != 9) charts.push_back(Chart(n));
        for (const std::string& chart : charts) {
            ASSERT_TRUE(calls->LoadMeasuredData(chart));
            ASSERT_TRUE(calls->InitializeDisplayCalibrator(gammas));
        }
        CalibrationTestTwin twin(charts, gammas);
        struct Row {
            const char* name;
            std::function<std::vector<double>()> client, engine;
        };
        const std::vector<Row> rows = {
            {"InitCalculateBrightness then CalculateLuminance",
             [&] {
                 double setting = -1;
                 bool done = false;
                 const bool a = calls->InitCalculateBrightness(y100, y50, y0);
                 const bool b = calls->CalculateLuminance(setting, done, 0.8 * y100, 0.6 * y100, 0.8);
                 return std::vector<double>{double(a && b), setting, double(done)};
             },
             [&] {
                 std::vector<uint8_t> flag1{0}, flag2{0};
                 const auto a = twin.Evaluate(1, {y100, y50, y0}, 1, &flag1);
                 const auto b = twin.Evaluate(2, {0.8 * y100, 0.6 * y100, 0.8}, 1, &flag2);
                 return std::vector<double>{double(a[0] == 0 && b[0] == 0), b[1], double(flag2[0])};
             }},
            {"CalculateLuminance with done set on input",
             [&] {
                 double setting = -1;
                 bool done = true;
                 const bool a = calls->CalculateLuminance(setting, done, y100, 0.5 * y100, 1.0);
                 return std::vector<double>{double(a), setting, double(done)};
             },
             [&] {
                 std::vector<uint8_t> flag{1};
                 const auto a = twin.Evaluate(2, {y100, 0.5 * y100, 1.0}, 1, &flag);
                 return std::vector<double>{double(a[0] == 0), a[1], double(flag[0])};
             }},
            {"CalculateWhitePointCorrection",
             [&] {
                 double da = -99, db = -99;
                 bool done = false;
                 const bool ok = calls->CalculateWhitePointCorrection(da, db, done, 0.319, 0.338, 0.3127, 0.329);
                 return std::vector<double>{double(ok), da, db, double(done)};
             },
             [&] {
                 std::vector<uint8_t> flag{0};
                 const auto a = twin.Evaluate(3, {0.319, 0.338, 0.3127, 0.329}, 2, &flag);
                 return std::vector<double>{double(a[0] == 0), a[1], a[2], double(flag[0])};
             }},
            {"CalculateWhitePointCorrectionRGBmax, flag 0",
             [&] {
                 double r = 0.97, g = 0.95, b = 1.0;
                 const bool ok = calls->CalculateWhitePointCorrectionRGBmax(r, g, b, 0, 1.5, -2.0);
                 return std::vector<double>{double(ok), r, g, b};
             },
             [&] {
                 const auto a = twin.Evaluate(0, {1.5, -2.0, 0.97, 0.95, 1.0}, 3, nullptr, 0);
                 return std::vector<double>{double(a[0] == 0), a[1], a[2], a[3]};
             }},
            {"CalculateWhitePointCorrectionCIExy",
             [&] {
                 double x = 0.3127, y = 0.329;
                 const bool ok = calls->CalculateWhitePointCorrectionCIExy(x, y, 2.0, -1.0);
                 return std::vector<double>{double(ok), x, y};
             },
             [&] {
                 const auto a = twin.Evaluate(4, {2.0, -1.0, 0.3127, 0.329}, 2);
                 return std::vector<double>{double(a[0] == 0), a[1], a[2]};
             }},
            {"EvaluateGrayScaleStatus",
             [&] {
                 double average = -1, largest = -1;
                 std::vector<bool> flags{true};
                 const bool ok = calls->EvaluateGrayScaleStatus(average, largest, flags);
                 std::vector<double> v{double(ok), average, largest, double(flags.size())};
                 for (bool f : flags) v.push_back(f);
                 return v;
             },
             [&] {
                 std::vector<uint8_t> flags(twin.Patches(), 0);
                 const auto a = twin.Evaluate(6, {}, 2, &flags, -1, true);
                 std::vector<double> v{double(a[0] == 0), a[1], a[2], double(flags.size())};
                 for (uint8_t f : flags) v.push_back(f);
                 return v;
             }},
            {"AdjustXYZForDrift (five values, three adjusted)",
             [&] {
                 std::vector<double> xyz{40, 42, 45, 7, 8};
                 const bool ok = calls->AdjustXYZForDrift(xyz, {95, 100, 108}, {0.2, 0.2, 0.3});
                 xyz.insert(xyz.begin(), double(ok));
                 return xyz;
             },
             [&] {
                 auto a = twin.Evaluate(5, {40, 42, 45, 95, 100, 108, 0.2, 0.2, 0.3}, 3);
                 a[0] = a[0] == 0;
                 a.insert(a.end(), {7, 8});
                 return a;
             }},
            {"CreateTemplateProfile then ConvertDeviceToXYZTarget",
             [&] {
                 std::vector<double> xyz;
                 const bool a = calls->CreateTemplateProfile({2.5, 2.3, 1.9});
                 const bool b = calls->ConvertDeviceToXYZTarget({0.25, 0.5, 0.75}, xyz);
                 xyz.insert(xyz.begin(), double(a && b));
                 return xyz;
             },
             [&] {
                 const auto a = twin.Evaluate(7, {2.5, 2.3, 1.9}, 0, nullptr, -1, false, true);
                 auto b = twin.Convert({0.25, 0.5, 0.75});
                 b[0] = a[0] == 0 && b[0] == 0;
                 return b;
             }},
            {"SetDisplayWhite then ConvertDeviceToXYZTarget",
             [&] {
                 std::vector<double> xyz;
                 const bool a = calls->SetDisplayWhite({0.3127, 0.329});
                 const bool b = calls->ConvertDeviceToXYZTarget({1, 1, 1}, xyz);
                 xyz.insert(xyz.begin(), double(a && b));
                 return xyz;
             },
             [&] {
                 const auto a = twin.Evaluate(8, {0.3127, 0.329}, 0, nullptr, -1, true);
                 auto b = twin.Convert({1, 1, 1});
                 b[0] = a[0] == 0 && b[0] == 0;
                 return b;
             }},
            {"GetCalibratedVideoCurves, keep black 0 and 1",
             [&] {
                 std::vector<double> v;
                 for (uint32_t keep : {0u, 1u}) {
                     std::vector<double> r, g, b;
                     v.push_back(calls->GetCalibratedVideoCurves(r, g, b, keep));
                     for (size_t i = 0; i < r.size(); ++i) v.insert(v.end(), {r[i], g[i], b[i]});
                 }
                 return v;
             },
             [&] {
                 std::vector<double> v;
                 for (uint32_t keep : {0u, 1u}) {
                     auto c = twin.Curves(keep);
                     c[0] = c[0] == 0;
                     v.insert(v.end(), c.begin(), c.end());
                 }
                 return v;
             }},
        };
        for (const Row& row : rows) {
            const std::vector<double> mine = row.client(), theirs = row.engine();
            EXPECT_EQ(mine.front(), 1.0) << row.name;
            EXPECT_EQ(mine, theirs) << row.name;
        }
    }
}

TEST_F(NewZUCallsCalibrationTest, EvaluationEdgesAndRefusals) {
    // Without a calibrator every engine call fails, and the caller's values
    // stay: a refused gain computation leaves the gains (zeroed gains would
    // black out the display).
    calls = std::make_unique<NewZUCalls>();
    double r = 0.9, g = 0.8, b = 0.7, setting = 0.4, x = 0.31, y = 0.32, da = 5, db = 6;
    bool done = true;
    std::vector<double> xyz{1, 2, 3}, red{0.5}, green{0.5}, blue{0.5};
    EXPECT_FALSE(calls->CalculateWhitePointCorrectionRGBmax(r, g, b, 1, 1.0, 1.0));
    EXPECT_FALSE(calls->CalculateLuminance(setting, done, 100, 80, 1.0));
    EXPECT_FALSE(calls->CalculateWhitePointCorrection(da, db, done, 0.3, 0.3, 0.31, 0.33));
    EXPECT_FALSE(calls->CalculateWhitePointCorrectionCIExy(x, y, 1, 1));
    EXPECT_FALSE(calls->ConvertDeviceToXYZTarget({1, 1, 1}, xyz));
    EXPECT_FALSE(calls->AdjustXYZForDrift(xyz, {95, 100, 108}, {0, 0, 0}));
    EXPECT_FALSE(calls->GetCalibratedVideoCurves(red, green, blue, 1));
    EXPECT_EQ((std::vector<double>{r, g, b, setting, x, y, da, db}),
              (std::vector<double>{0.9, 0.8, 0.7, 0.4, 0.31, 0.32, 5, 6}));
    EXPECT_TRUE(done);
    EXPECT_EQ(xyz, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(red.size(), 1u);
    std::string text;
    calls->GetLastErrorText(text);
    EXPECT_NE(text, " ");

    // No calibration chart: refused without an engine call.
    double average = 7, largest = 8;
    std::vector<bool> flags{true};
    EXPECT_FALSE(calls->InitializeDisplayCalibrator({2.2, 2.2, 2.2}));
    EXPECT_FALSE(calls->EvaluateGrayScaleStatus(average, largest, flags));
    EXPECT_FALSE(calls->SetDisplayWhite({0.3127, 0.329}));
    EXPECT_EQ(flags.size(), 1u);
    EXPECT_EQ(average, 7);

    // An initialised calibrator without a display model fit for gains
    // (the 27-patch chart alone gives a table model) refuses them too.
    calls->CreateDisplayCalibrator();
    ASSERT_TRUE(calls->LoadMeasuredData(Chart(27)));
    ASSERT_TRUE(calls->InitializeDisplayCalibrator({2.2, 2.2, 2.2}));
    EXPECT_FALSE(calls->CalculateWhitePointCorrectionRGBmax(r, g, b, 1, 1.0, 1.0));
    EXPECT_EQ((std::vector<double>{r, g, b}), (std::vector<double>{0.9, 0.8, 0.7}));

    // Inputs too short for their row are refused.
    EXPECT_FALSE(calls->SetDisplayWhite({0.3127}));
    std::vector<double> shortXYZ{1, 2};
    EXPECT_FALSE(calls->AdjustXYZForDrift(shortXYZ, {95, 100, 108}, {0, 0, 0}));
    EXPECT_FALSE(calls->AdjustXYZForDrift(xyz, {95, 100}, {0, 0, 0}));
    EXPECT_FALSE(calls->ConvertDeviceToXYZTarget({1, 1}, xyz));
    EXPECT_EQ(xyz, (std::vector<double>{1, 2, 3}));

    // The grey status of the 27-patch chart: one flag per patch.
    ASSERT_TRUE(calls->EvaluateGrayScaleStatus(average, largest, flags));
    EXPECT_EQ(flags.size(), 27u);
    EXPECT_GE(largest, average);

    // A chart without a blue patch fails the additivity test.
    NewZUCallsWriteText(dir + "/bad.cgt", NewZUCallsRGBChartText());
    ASSERT_TRUE(calls->LoadChart(dir + "/bad.cgt"));
    EXPECT_FALSE(calls->InitializeDisplayCalibrator({2.2, 2.2, 2.2}));
    calls->GetLastErrorText(text);
    EXPECT_NE(text.find("non-additivity"), std::string::npos) << text;
}

TEST_F(NewZUCallsCalibrationTest, ProfileAndItsVideoCurves) {
    const std::string rec709 = "/usr/share/color/icc/colord/Rec709.icc";
    const std::vector<std::vector<double>> white{{1, 1, 1}};
    std::vector<std::vector<double>> before, after, reloaded;

    // A profile without a video-card gamma tag: false, the curves untouched.
    ASSERT_TRUE(calls->LoadMonitorProfile(rec709));
    ASSERT_TRUE(calls->EvalMonitorModelToXYZ(white, before));
    std::vector<double> red{0.25}, green{0.5}, blue{0.75};
    EXPECT_FALSE(calls->GetMonitorProfileVideoCurves(red, green, blue));
    EXPECT_EQ(green, (std::vector<double>{0.5}));

    // A failed profile creation (calibrator not initialised) leaves no
    // profile and no model of the old one.
    EXPECT_FALSE(calls->CreateCalibrationProfile("Failed"));
    EXPECT_FALSE(calls->EvalMonitorModelToXYZ(white, after));
    EXPECT_FALSE(calls->SaveMonitorProfile(dir + "/none.icc"));

    // The calibration's profile replaces the monitor profile and its model.
    ASSERT_TRUE(calls->LoadMeasuredData(Chart(33)));
    ASSERT_TRUE(calls->InitializeDisplayCalibrator({2.2, 2.2, 2.2}));
    ASSERT_TRUE(calls->LoadMonitorProfile(rec709));
    ASSERT_TRUE(calls->CreateCalibrationProfile("Display"));
    ASSERT_TRUE(calls->EvalMonitorModelToXYZ(white, after));
    EXPECT_GT(std::fabs(after[0][2] - before[0][2]), 1e-3);

    // Its tag is the identity formula: three empty vectors.
    ASSERT_TRUE(calls->GetMonitorProfileVideoCurves(red, green, blue));
    EXPECT_TRUE(red.empty() && green.empty() && blue.empty());

    // The calibrated curves as a table, read back within half a step of
    // 16 bits; saved, the profile gives the same model.
    std::vector<double> cr, cg, cb;
    ASSERT_TRUE(calls->GetCalibratedVideoCurves(cr, cg, cb, 1));
    cg.push_back(0.123);  // values past 256 are not written
    ASSERT_TRUE(calls->SetMonitorProfileVideoCurves(cr, cg, cb));
    ASSERT_TRUE(calls->GetMonitorProfileVideoCurves(red, green, blue));
    ASSERT_EQ(green.size(), 256u);
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_NEAR(red[i], cr[i], 1.0 / 131070) << i;
        ASSERT_NEAR(green[i], cg[i], 1.0 / 131070) << i;
        ASSERT_NEAR(blue[i], cb[i], 1.0 / 131070) << i;
    }
    ASSERT_TRUE(calls->SaveMonitorProfile(dir + "/display.icc"));
    NewZUCalls other;
    ASSERT_TRUE(other.LoadMonitorProfile(dir + "/display.icc"));
    ASSERT_TRUE(other.EvalMonitorModelToXYZ(white, reloaded));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(reloaded[0][c], after[0][c], 1e-3);
    ASSERT_TRUE(other.GetMonitorProfileVideoCurves(red, green, blue));
    EXPECT_NEAR(blue[128], cb[128], 1.0 / 131070);

    // Curves shorter than the table are refused and the tag stays; an
    // empty green writes the identity formula.
    EXPECT_FALSE(calls->SetMonitorProfileVideoCurves(cr, std::vector<double>(255, 0.5), cb));
    ASSERT_TRUE(calls->GetMonitorProfileVideoCurves(red, green, blue));
    EXPECT_EQ(green.size(), 256u);
    ASSERT_TRUE(calls->SetMonitorProfileVideoCurves(cr, {}, cb));
    ASSERT_TRUE(calls->GetMonitorProfileVideoCurves(red, green, blue));
    EXPECT_TRUE(red.empty() && green.empty() && blue.empty());
}

TEST_F(NewZUCallsCalibrationTest, MergeMeasuredChart) {
    const uint32_t baseline = CalibrationTestLiveHandles();
    const std::string merged = dir + "/merged.cgt";
    // Neither slot filled: false, nothing written.
    EXPECT_FALSE(calls->MergeMeasuredChart(Chart(27), merged));
    EXPECT_FALSE(NewZUCallsFileExists(merged));

    ASSERT_TRUE(calls->LoadMeasuredData(Chart(9)));
    ASSERT_TRUE(calls->InitializeDisplayCalibrator({2.2, 2.2, 2.2}));
    std::vector<double> r, g, b;
    ASSERT_TRUE(calls->GetCalibratedVideoCurves(r, g, b, 1));

    // The 27 new patches follow the nine; the base stays loaded.
    ASSERT_TRUE(calls->MergeMeasuredChart(Chart(27), merged));
    uint32_t count = 0;
    ASSERT_TRUE(calls->GetNumberOfPatches(count));
    EXPECT_EQ(count, 9u);
    std::vector<double> spectrum;
    EXPECT_TRUE(calls->GetPatchSpectrum(0, spectrum));
    NewZUCalls reader;
    ASSERT_TRUE(reader.LoadMeasuredData(merged));
    ASSERT_TRUE(reader.GetNumberOfPatches(count));
    EXPECT_EQ(count, 36u);
    std::vector<double> device, xyzBase, xyzMerged;
    ASSERT_TRUE(reader.GetPatchDeviceValues(35, device));  // (1, 1, 1) through the curves
    EXPECT_NEAR(device[0], r[255], 1e-5);
    EXPECT_NEAR(device[2], b[255], 1e-5);
    ASSERT_TRUE(reader.GetPatchDeviceValues(9, device));  // (0, 0, 0) stays
    EXPECT_EQ(device, (std::vector<double>{0, 0, 0}));
    ASSERT_TRUE(reader.GetPatchSpectrum(8, spectrum));
    ASSERT_TRUE(calls->GetPatchXYZ(8, xyzBase));
    ASSERT_TRUE(reader.GetPatchXYZ(8, xyzMerged));
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(xyzMerged[c], xyzBase[c], 1e-3 * xyzBase[1]);

    // A file that cannot be written: false, the base kept, no handle left.
    EXPECT_FALSE(calls->MergeMeasuredChart(Chart(27), dir + "/no/such/folder/merged.cgt"));
    ASSERT_TRUE(calls->GetNumberOfPatches(count));
    EXPECT_EQ(count, 9u);
    // A chart that cannot be loaded: false.
    EXPECT_FALSE(calls->MergeMeasuredChart(dir + "/missing.cgt", dir + "/m2.cgt"));
    EXPECT_FALSE(NewZUCallsFileExists(dir + "/m2.cgt"));

    // Both slots filled: false, both kept.
    ASSERT_TRUE(NewZUCallsCalibrationTestAccess::LoadBothCharts(*calls, Chart(33), Chart(9)));
    EXPECT_FALSE(calls->MergeMeasuredChart(Chart(27), dir + "/m3.cgt"));
    EXPECT_FALSE(NewZUCallsFileExists(dir + "/m3.cgt"));
    ASSERT_TRUE(calls->GetNumberOfPatches(count));
    EXPECT_EQ(count, 33u);  // the colorimetric slot answers first
    double average = 0, largest = 0;
    std::vector<bool> flags;
    ASSERT_TRUE(calls->EvaluateGrayScaleStatus(average, largest, flags));
    EXPECT_EQ(flags.size(), 9u);  // the calibration chart is the measured one
    EXPECT_EQ(CalibrationTestLiveHandles(), baseline + 4);  // two charts here, the reader's key and chart
}

// The shipped white-corrected chart, measured on displays whose channel
// gammas are far from the target's, gives a display model whose calibrated
// curves put the grey chart on its targets before any grey pass. The
// correction curves hold their knots at 0, 0.5 and 1 and move the others by
// less than a knot spacing: a chart level just beside a fixed knot (128/255
// beside 0.5) or between knots lets the fit bend the curves through the
// knots it barely sees, and the curves then fold back on themselves
// ("X knot values are not monotonically increasing") or bulge where the
// chart has no level. Read on the panel's own light, with 8 and 10 bits
// after the video table.
TEST_F(NewZUCallsCalibrationTest, WhiteCorrectedChartCalibratesUnequalGammas) {
    const std::string resources = QV_CALIBRATOR_RESOURCES;
    auto chartDevices = [&](const std::string& name) {
        NewZUCallsPatchList patches;
        uint32_t count = 0;
        EXPECT_TRUE(calls->LoadChart(resources + "/" + name) && calls->GetNumberOfPatches(count)) << name;
        for (uint32_t i = 0; i < count; ++i) {
            std::vector<double> d;
            EXPECT_TRUE(calls->GetPatchDeviceValues(i, d) && d.size() == 3);
            patches.push_back({d[0], d[1], d[2]});
        }
        return patches;
    };
    const NewZUCallsPatchList native = chartDevices("RGBCGATS9withCMY.txt");
    const NewZUCallsPatchList corrected = chartDevices("RGBCGATS33withCMY.txt");
    const NewZUCallsPatchList greys = chartDevices("RGBCGATS27.txt");
    ASSERT_EQ(corrected.size(), 33u);
    ASSERT_EQ(greys.size(), 27u);

    const struct {
        double gamma[3];
        int depth;
    } cases[] = {{{2.4, 2.1, 1.9}, 8}, {{1.8, 2.0, 2.6}, 8}, {{2.2, 2.2, 2.2}, 8}, {{2.4, 2.1, 1.9}, 10}};
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.gamma[0]) + "/" + std::to_string(c.gamma[1]) + "/" +
                                 std::to_string(c.gamma[2]) + " at " + std::to_string(c.depth) + " bits";
        qvpSimPanelConfig config = NewZUCallsCalibrationPanelConfig();
        for (int k = 0; k < 3; ++k) config.gamma[k] = c.gamma[k];
        config.panelDepth = c.depth;
        qvpSimPanel display(config);
        NewZUCalls engine;
        engine.CreateDisplayCalibrator();
        for (const NewZUCallsPatchList* chart : {&native, &corrected}) {
            const std::string path = dir + "/measured" + std::to_string(chart->size()) + ".cgt";
            ASSERT_TRUE(NewZUCallsMeasureToFile(engine, display, *chart, path)) << name;
            ASSERT_TRUE(engine.LoadMeasuredData(path)) << name;
            std::string error;
            const bool initialised = engine.InitializeDisplayCalibrator({2.2, 2.2, 2.2});
            engine.GetLastErrorText(error);
            ASSERT_TRUE(initialised) << name << ": " << error;
        }
        std::vector<double> curves[3];
        ASSERT_TRUE(engine.GetCalibratedVideoCurves(curves[0], curves[1], curves[2], 1)) << name;
        std::vector<float> table[3];
        for (int k = 0; k < 3; ++k) table[k].assign(curves[k].begin(), curves[k].end());
        ASSERT_TRUE(display.SetVideoTable(table[0], table[1], table[2])) << name;

        const double one[3] = {1, 1, 1};
        double white[3];
        display.XYZ(one, white);
        std::vector<double> targetWhite, lab, targetLab, target;
        ASSERT_TRUE(engine.ConvertDeviceToXYZTarget({1, 1, 1}, targetWhite));
        double worst = 0;
        for (const auto& g : greys) {
            double xyz[3];
            display.XYZ(g.data(), xyz);
            ASSERT_TRUE(engine.XYZToLab({xyz[0], xyz[1], xyz[2]}, lab, {white[0], white[1], white[2]}, true));
            ASSERT_TRUE(engine.ConvertDeviceToXYZTarget({g[0], g[1], g[2]}, target));
            ASSERT_TRUE(engine.XYZToLab(target, targetLab, targetWhite, true));
            worst = std::max(worst, std::hypot(lab[0] - targetLab[0], lab[1] - targetLab[1], lab[2] - targetLab[2]));
        }
        EXPECT_LT(worst, 1.5) << name;
    }
}
