// Chart calls: load, save, count, query, classify, the built-in charts; with
// LittleCMS's CGATS reader as the oracle for loaded and saved charts.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Optional on the test machine: the one test that walks this directory skips itself when it is not
// there.
const char* const kZuChartArgyllDir = "/usr/share/color/argyll/ref";

// A spectral CMYK chart: paper, the cyan solid, a two-colour patch and a
// patch whose name is 40 characters long.
std::string ZuChartSpectralText() {
    std::ostringstream t;
    t << "CGATS.17\nNUMBER_OF_FIELDS 44\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K";
    // 380 to 730 nm in steps of 10 makes 36 columns. The reflectance loop below has to write the
    // same number of values per patch.
    for (int w = 380; w <= 730; w += 10) t << " SPECTRAL_NM" << w;
    t << "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 4\nBEGIN_DATA\n";
    const char* names[] = {"paper", "cyan", "cm", "N123456789012345678901234567890123456789"};
    // Percentages, as the file format has them. Queries return fractions, so 100 here is read back
    // as 1 and the 50 of the last patch as 0.5.
    const double dev[4][4] = {{0, 0, 0, 0}, {100, 0, 0, 0}, {100, 100, 0, 0}, {0, 0, 50, 0}};
    for (int p = 0; p < 4; ++p) {
        t << names[p];
        for (double d : dev[p]) t << ' ' << d;
        for (int i = 0; i < 36; ++i) {
            // Paper is flat at 0.9. The cyan solid climbs from 0.1 at 380 nm to 0.9 at 730 nm, the
            // two end values the query test checks. The last patch drops to 0.4 for its first 12
            // bands, 380 to 490 nm, and is 0.9 after that.
            double r = 0.9;
            if (p == 1) r = 0.1 + 0.8 * i / 35.0;
            if (p == 2) r = 0.05 + 0.2 * i / 35.0;
            if (p == 3) r = 0.9 - 0.5 * (i < 12);
            t << ' ' << r;
        }
        t << '\n';
    }
    t << "END_DATA\n";
    return t.str();
}

// Three RGB patches with Lab and no spectra. The tests use it where a spectral or density query
// has to be refused, and its last row must appear unchanged in a saved copy.
const char* const kZuChartLabText =
    "CGATS.17\nNUMBER_OF_FIELDS 6\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\n"
    "END_DATA_FORMAT\nNUMBER_OF_SETS 3\nBEGIN_DATA\n"
    "A1 0 0 0 10.5 1.25 -2\nA2 255 0 0 50 60 40\nA3 255 255 255 95.5 -0.5 2.25\nEND_DATA\n";

// Gives each test a key and an empty scratch directory. GoogleTest calls TearDown even after a
// failed ASSERT, so the files go away in that case too.
class zuChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's files.
        // Tests within one process reuse the name, which works because TearDown removes the
        // directory before the next SetUp.
        dir_ = fs::temp_directory_path() / ("zuChartTest_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned. An existing file of that name is replaced, and binary mode keeps
        // the newlines as they are.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    zuHandle* Load(const std::string& path) {
        zuHandle* chart = nullptr;
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failed
        // load the test therefore goes on with whatever handle came back. The caller releases the
        // chart.
        EXPECT_EQ(zuLoadChartData(key, path.c_str(), &chart), 0) << key.Message();
        return chart;
    }

    zuTestKey key;
    fs::path dir_;
};

// Returns the whole file byte for byte. A file that cannot be opened gives an empty string, so a
// search for expected text then fails.
std::string ZuChartRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

TEST_F(zuChartTest, LoadSaveAndCountStatuses) {
    const std::string lab = Write("lab.txt", kZuChartLabText);
    zuHandle* out = nullptr;
    // The positive status stands for an unusable path and must match exactly, with no message
    // stored. The -1 is a marker and not an expected code: the file opens but is no chart, so any
    // failure will do as long as it stores a message.
    const struct {
        std::string path;
        int32_t status;
    } loads[] = {{dir_.string(), 16}, {(dir_ / "missing").string(), 16},
                 {(dir_ / "none/x.txt").string(), 16}, {Write("bad.txt", "not a chart"), -1}};
    for (const auto& l : loads) {
        SCOPED_TRACE(l.path);
        const int32_t status = zuLoadChartData(key, l.path.c_str(), &out);
        if (l.status > 0) {
            EXPECT_EQ(status, l.status);
            EXPECT_EQ(key.Message(), "");
        } else {
            EXPECT_NE(status, 0);
            EXPECT_NE(key.Message(), "");
        }
        EXPECT_EQ(out, nullptr);
    }

    zuHandle* chart = Load(lab);
    zuHandle* list = nullptr;
    // A valid handle of another type, used below to show that the save and count calls answer -103
    // for an object that is not a chart.
    ASSERT_EQ(zuCreateStringList(key, &list), 0);
    EXPECT_EQ(zuSaveChartData(key, dir_.string().c_str(), chart), 17);
    EXPECT_EQ(key.Message(), "invalid file path");
    EXPECT_EQ(zuSaveChartData(key, (dir_ / "no/x").string().c_str(), chart), 17);
    EXPECT_EQ(zuSaveChartData(key, (dir_ / "s.txt").string().c_str(), list), -103);
    EXPECT_EQ(key.Message(), "invalid chart object");
    const std::string saved = (dir_ / "saved.txt").string();
    // The target already exists and is filled with 5000 characters, so a save that overwrote the
    // start without truncating would leave a run of x behind the chart.
    Write("saved.txt", std::string(5000, 'x'));
    ASSERT_EQ(zuSaveChartData(key, saved.c_str(), chart), 0);
    const std::string first = ZuChartRead(saved);
    EXPECT_NE(first.find("A3 255 255 255 95.5 -0.5 2.25\nEND_DATA\n"), std::string::npos);
    EXPECT_EQ(first.find("xxx"), std::string::npos);
    // Saving the same chart again must give identical bytes, so nothing in the output may depend
    // on the time or on the earlier save.
    ASSERT_EQ(zuSaveChartData(key, saved.c_str(), chart), 0);
    EXPECT_EQ(ZuChartRead(saved), first);

    // The count calls store only a missing argument.
    uint32_t n = 0;
    // A planted error makes an untouched key recognisable. 777 survives two successful counts and
    // even the -103 for the wrong object; the null output pointer then replaces it with 13.
    key.Object()->SetLastError(777, "before");
    EXPECT_EQ(zuGetNumberOfPatches(key, chart, &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(zuGetNumberOfChannels(key, chart, &n), 0);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(zuGetNumberOfChannels(key, list, &n), -103);
    EXPECT_EQ(key.Code(), 777);
    EXPECT_EQ(zuGetNumberOfChannels(key, chart, nullptr), 13);
    EXPECT_EQ(key.Code(), 13);

    zuHandle* density = nullptr;
    ASSERT_EQ(zuLoadDensityChartData(key, Write("sp.txt", ZuChartSpectralText()).c_str(), 2, &density), 0);
    EXPECT_EQ(zuGetNumberOfChannels(key, density, &n), 0);
    EXPECT_EQ(n, 4u);
    const std::string densitySaved = (dir_ / "density.txt").string();
    EXPECT_EQ(zuSaveChartData(key, densitySaved.c_str(), density), 0);
    // The last band is still in the file, so loading a chart for density keeps its spectra through
    // a save.
    EXPECT_NE(ZuChartRead(densitySaved).find("SPECTRAL_NM730"), std::string::npos);
    zuRelease(density);
    zuRelease(list);
    zuRelease(chart);
}

TEST_F(zuChartTest, QueryChecksInOrderAndWritesNameAndValues) {
    zuHandle* chart = Load(Write("sp.txt", ZuChartSpectralText()));
    zuHandle* density = nullptr;
    ASSERT_EQ(zuLoadDensityChartData(key, (dir_ / "sp.txt").string().c_str(), 2, &density), 0);
    zuHandle* plain = Load(Write("lab.txt", kZuChartLabText));
    // Room for the largest answer asked for here: four patches of 36 bands.
    double values[4 * 36] = {};
    char name[32];
    // The name column tells how far a refused call got. It stays "?" when the data pointer, patch
    // range or channel count is refused, but holds the patch name when the kind does not suit the
    // chart, so the name is written between those checks. The ranges are tight: with four patches,
    // first 4 fails even for zero points, and 3 + 2 = 5 runs past the end. Zero or two points give
    // an empty name.
    const struct {
        const char* what;
        int which;  // 0 chart, 1 density, 2 plain
        uint32_t kind, first, channels, points;
        bool data;
        int32_t status;
        const char* message;
        const char* name;
    } rows[] = {
        {"no data", 0, 0, 0, 4, 1, false, 27, "outQueryData data pointer is invalid", "?"},
        {"first past end", 0, 0, 4, 4, 0, true, 29, "inPatchNumber is too large", "?"},
        {"range past end", 0, 0, 3, 4, 2, true, 29,
         "inPatchNumber is too large, end of list exceeds the number of patches available", "?"},
        {"channels", 0, 1, 0, 4, 1, true, -104, "number of channels in outQueryData is invalid", "?"},
        {"no spectra", 2, 3, 1, 36, 1, true, -105, "inChartData is not a spectral chart", "A2"},
        {"density on ChDt", 0, 4, 0, 4, 1, true, -105, "inChartData is not a density chart", "paper"},
        {"Lab on DCDt", 1, 1, 0, 3, 1, true, -105, "inChartData is a density chart", "paper"},
        {"kind 9 after spectral density", 1, 9, 0, 4, 1, true, -105,
         "query of density values from chart when chart was read with spectral density specification", "paper"},
        {"long name cut", 0, 0, 3, 4, 1, true, 0, "", "N123456789012345678901234567890"},
        {"two points no name", 0, 0, 0, 4, 2, true, 0, "", ""},
        {"zero points", 0, 0, 1, 4, 0, true, 0, "", ""},
        {"kind 11", 0, 11, 1, 0, 1, true, 0, "", "cyan"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        zuHandle* h = r.which == 0 ? chart : r.which == 1 ? density : plain;
        // -7 is no valid answer to these queries, so values[0] shows whether the call wrote. The
        // name is likewise preset to the one-character string "?".
        std::fill(std::begin(values), std::end(values), -7.0);
        std::memset(name, '?', sizeof name);
        name[1] = '\0';
        zuDoubleList out{r.channels, r.points, r.data ? values : nullptr};
        EXPECT_EQ(zuQueryChart(key, h, r.kind, r.first, name, &out), r.status);
        EXPECT_EQ(key.Code(), r.status);
        EXPECT_EQ(key.Message(), r.message);
        EXPECT_STREQ(name, r.name);
        // Kind 11 succeeds and fills in the name but writes no values, and neither does a query
        // for zero points. Refused calls must leave the array alone as well.
        if (r.status != 0 || r.kind == 11 || r.points == 0) {
            EXPECT_EQ(values[0], -7.0);
        }
    }

    // Values: device, spectra, densities switching standard and back.
    zuDoubleList dev{4, 2, values};
    // Starts at patch 1 and takes two patches. Values come patch after patch: cyan 1 0 0 0, then
    // the two-colour patch 1 1 0 0.
    ASSERT_EQ(zuQueryChart(key, chart, 0, 1, name, &dev), 0);
    EXPECT_EQ(std::vector<double>(values, values + 8), (std::vector<double>{1, 0, 0, 0, 1, 1, 0, 0}));
    zuDoubleList spectrum{36, 1, values};
    ASSERT_EQ(zuQueryChart(key, density, 3, 1, name, &spectrum), 0);
    EXPECT_NEAR(values[0], 0.1, 1e-9);
    EXPECT_NEAR(values[35], 0.9, 1e-9);
    double e[4], a[4], again[4];
    zuDoubleList de{4, 1, e}, da{4, 1, a}, dagain{4, 1, again};
    ASSERT_EQ(zuQueryChart(key, density, 6, 1, name, &de), 0);
    ASSERT_EQ(zuQueryChart(key, density, 4, 1, name, &da), 0);
    // Asks for kind 6 again after kind 4. The answer must equal the first one exactly, so a query
    // may not leave the chart set to the kind it last served.
    ASSERT_EQ(zuQueryChart(key, density, 6, 1, name, &dagain), 0);
    EXPECT_NE(std::vector<double>(e, e + 4), std::vector<double>(a, a + 4));
    EXPECT_EQ(std::vector<double>(e, e + 4), std::vector<double>(again, again + 4));

    // Kind 10: paper and solids at a sampled wavelength, two-colour patches 0.
    for (zuHandle* h : {chart, density}) {
        // Two values for each of four patches, so patch p sits at m[2p] and m[2p + 1]. m[3] is the
        // cyan solid's second value and is checked as a wavelength on the chart's grid, 380 to 730
        // in steps of 10. m[4] and m[5] belong to the two-colour patch.
        double m[8];
        zuDoubleList max{2, 4, m};
        ASSERT_EQ(zuQueryChart(key, h, 10, 0, name, &max), 0) << key.Message();
        EXPECT_GT(m[3], 0.0);  // the cyan solid's density
        EXPECT_EQ(std::fmod(m[3] - 380, 10), 0.0);
        EXPECT_GE(m[3], 380);
        EXPECT_LE(m[3], 730);
        EXPECT_EQ(m[4], 0.0);
        EXPECT_EQ(m[5], 0.0);
    }
    double m2[2];
    zuDoubleList max2{2, 1, m2};
    EXPECT_EQ(zuQueryChart(key, plain, 10, 0, name, &max2), -105);
    zuRelease(plain);
    zuRelease(density);
    zuRelease(chart);
}

TEST_F(zuChartTest, BuiltInChartsAndChartType) {
    zuHandle* dict = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &dict), 0);
    zuHandle* names = nullptr;
    // A row with text is added as a string, one without as a number. The channel counts 2 and 8
    // lie just outside the 3 to 7 for which the round-trip test below lists charts.
    const struct {
        const char* item;
        int32_t channels;
        const char* text;
        int32_t status;
        const char* message;
    } options[] = {
        {"Channels", 2, nullptr, 13, "invalid number of channels (2)"},
        {"Channels", 8, nullptr, 13, "invalid number of channels (8)"},
        {"Model", 0, "cn", 13, "unsupported model (cn)"},
        {"Device", 0, "special", 13, "undefined device (special)"},
    };
    for (const auto& o : options) {
        SCOPED_TRACE(o.message);
        // Emptied before each row, so that an option refused earlier cannot cause the next status.
        zuRemoveAllDictionaryItems(key, dict);
        if (o.text) zuAddDictionaryString(key, dict, o.item, o.text);
        else zuAddDictionarySInt32(key, dict, o.item, o.channels);
        EXPECT_EQ(zuFindAvailableCharts(key, dict, &names), o.status);
        EXPECT_EQ(key.Message(), o.message);
    }
    zuRemoveAllDictionaryItems(key, dict);
    // Upper case is accepted here while "cn" was refused above, so model names are matched with
    // regard to case.
    zuAddDictionaryString(key, dict, "Model", "CN");
    zuAddDictionaryString(key, dict, "Device", "generic");
    ASSERT_EQ(zuFindAvailableCharts(key, dict, &names), 0);
    uint32_t count = 0;
    zuGetStringListSize(key, names, &count);
    EXPECT_EQ(count, 6u);
    zuRelease(names);

    uint32_t channels = 9, patches = 9;
    EXPECT_EQ(zuGetChartSize(key, "RGB 1728 chart", &channels, &patches), 0);
    EXPECT_EQ(channels, 3u);
    EXPECT_EQ(patches, 1728u);
    // Both counts still hold 3 and 1728 from the call above, so the zeros checked next were
    // written by the failing call itself.
    EXPECT_EQ(zuGetChartSize(key, "RGB no chart", &channels, &patches), 23);
    EXPECT_EQ(channels, 0u);
    EXPECT_EQ(patches, 0u);

    // One patch more than the chart has. That gives the oversized list real memory to point to,
    // and the extra patch, from index 1728 * 3 = 5184, later shows whether the accepted call wrote
    // past its end.
    std::vector<double> inkings(1729 * 3, -1);
    zuDoubleList tooMany{3, 1729, inkings.data()};
    EXPECT_EQ(zuGetChartInkings(key, "RGB 1728 chart", &tooMany), 13);
    EXPECT_EQ(key.Message(), "Incorrect number of patches in outDeviceCoordList");
    zuDoubleList wrongChannels{4, 1728, inkings.data()};
    EXPECT_EQ(zuGetChartInkings(key, "RGB 1728 chart", &wrongChannels), 13);
    EXPECT_EQ(key.Message(), "Incorrect number of channels in outDeviceCoordList");
    zuDoubleList noData{3, 1728, nullptr};
    EXPECT_EQ(zuGetChartInkings(key, "RGB 1728 chart", &noData), 13);
    // None of the three refused calls may have written anything.
    EXPECT_EQ(inkings[0], -1);
    zuDoubleList right{3, 1728, inkings.data()};
    ASSERT_EQ(zuGetChartInkings(key, "RGB 1728 chart", &right), 0);
    EXPECT_EQ(inkings[1728 * 3], -1);
    // Built-in inkings are fractions and not percentages. ASSERT stops at the first bad value,
    // which avoids thousands of failure lines.
    for (size_t i = 0; i < 1728 * 3; ++i) ASSERT_TRUE(inkings[i] >= 0 && inkings[i] <= 1);
    zuRelease(dict);
}

// Every listed chart of 3 to 7 channels, made into a chart with invented
// Lab, saved and loaded back: its device values survive, and the CMYK types
// come out as the standard charts say.
TEST_F(zuChartTest, EveryListedChartRoundTripsThroughAFile) {
    zuHandle* dict = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &dict), 0);
    // Indexed by channel count. The first three entries are unused because the loop starts at 3;
    // from five channels on the column names are generated instead.
    const char* kLetters[] = {"", "", "", "RGB_R RGB_G RGB_B", "CMYK_C CMYK_M CMYK_Y CMYK_K"};
    for (int32_t ch = 3; ch <= 7; ++ch) {
        // The dictionary is not emptied between rounds, so adding the item again has to replace
        // the earlier count. The channel check on every listed chart would catch a stale one.
        zuAddDictionarySInt32(key, dict, "Channels", ch);
        zuHandle* names = nullptr;
        ASSERT_EQ(zuFindAvailableCharts(key, dict, &names), 0);
        uint32_t count = 0;
        zuGetStringListSize(key, names, &count);
        for (uint32_t i = 0; i < count; ++i) {
            char chartName[64];
            // Passed by pointer with the buffer's capacity, so it is set afresh for each name and
            // does not carry over what an earlier call may have stored.
            uint32_t size = sizeof chartName;
            ASSERT_EQ(zuGetStringListItem(key, names, i, &size, chartName), 0);
            SCOPED_TRACE(chartName);
            uint32_t channels = 0, patches = 0;
            ASSERT_EQ(zuGetChartSize(key, chartName, &channels, &patches), 0);
            ASSERT_EQ(channels, uint32_t(ch));
            std::vector<double> dev(size_t(channels) * patches);
            zuDoubleList list{channels, patches, dev.data()};
            ASSERT_EQ(zuGetChartInkings(key, chartName, &list), 0);
            std::ostringstream t;
            t << "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID ";
            if (ch <= 4) t << kLetters[ch];
            else
                for (int c = 0; c < ch; ++c) t << (c ? " " : "") << ch << "CLR_" << c + 1;
            t << " LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS " << patches << "\nBEGIN_DATA\n";
            // RGB columns run to 255 and ink columns to 100. A fraction of 0.5 is written as 127.5
            // or 50 and must come back as 0.5.
            const double scale = ch == 3 ? 255 : 100;
            char number[64];
            for (uint32_t p = 0; p < patches; ++p) {
                t << p + 1;
                for (uint32_t c = 0; c < channels; ++c) {
                    // Ten significant digits are enough for the 1e-9 check below. A three-digit
                    // RGB value keeps seven decimals, so it is off by at most 5e-8, or about 2e-10
                    // after division by 255.
                    std::snprintf(number, sizeof number, " %.10g", dev[p * channels + c] * scale);
                    t << number;
                }
                // Invented Lab: L* falls from 100 to 11 over 90 patches and then starts again, so
                // it stays positive however long the chart is.
                t << ' ' << 100 - (p % 90) << " 1 -1\n";
            }
            t << "END_DATA\n";
            zuHandle* chart = Load(Write("rt.txt", t.str()));
            ASSERT_NE(chart, nullptr);
            const std::string saved = (dir_ / "rt2.txt").string();
            ASSERT_EQ(zuSaveChartData(key, saved.c_str(), chart), 0);
            zuHandle* back = Load(saved);
            std::vector<double> got(dev.size());
            // Sized from the original chart and filled by one query from patch 0, so a lost or
            // reordered patch shows up as a wrong device value.
            zuDoubleList gotList{channels, patches, got.data()};
            char name[32];
            ASSERT_EQ(zuQueryChart(key, back, 0, 0, name, &gotList), 0);
            for (size_t k = 0; k < dev.size(); ++k) ASSERT_NEAR(got[k], dev[k], 1e-9) << k;
            uint32_t type = 99;
            ASSERT_EQ(zuGetChartType(key, back, &type, nullptr), 0);
            const std::string n = chartName;
            // The two P2P charts have types of their own, 1 and 3. All other listed charts, RGB
            // and multicolour ones included, must report 2.
            const uint32_t want = n == "CMYK P2P25 chart" ? 1 : n == "CMYK P2P51 chart" ? 3 : 2;
            EXPECT_EQ(type, want);
            zuRelease(back);
            zuRelease(chart);
        }
        zuRelease(names);
    }
    zuRelease(dict);
}

// LittleCMS reads the same patches and values from the argyll-ref charts
// this engine reads, and from the engine's saved copies.
TEST_F(zuChartTest, ArgyllChartsAgreeWithLittleCMS) {
    if (!fs::is_directory(kZuChartArgyllDir)) GTEST_SKIP() << "argyll-ref is not installed";
    // LittleCMS may refuse some of these files, which is allowed for below, so its messages are
    // discarded. The handler applies to the whole process and is not put back.
    cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number, const char*) {});
    size_t compared = 0;
    for (const auto& entry : fs::directory_iterator(kZuChartArgyllDir)) {
        const std::string path = entry.path().string();
        const std::string ext = entry.path().extension().string();
        if (ext != ".ti3" && ext != ".ti2" && ext != ".txt" && ext != ".cie") continue;
        zuHandle* chart = nullptr;
        // Charts the engine refuses are passed over; this test compares values and does not demand
        // that every file loads. The count at the end keeps that from hiding a general failure.
        if (zuLoadChartData(key, path.c_str(), &chart) != 0) continue;
        SCOPED_TRACE(path);
        const std::string saved = (dir_ / "copy.txt").string();
        ASSERT_EQ(zuSaveChartData(key, saved.c_str(), chart), 0);
        // The engine's values come from the loaded chart in both rounds. The first checks its
        // reading of the original, the second checks that its saved copy says the same to another
        // reader.
        for (const std::string& file : {path, saved}) {
            cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, file.c_str());
            // When LittleCMS cannot read the original there is nothing to compare the copy with.
            // Leaving with break, and not with continue of the outer loop, still reaches the
            // release of the chart.
            if (it8 == nullptr) break;
            uint32_t patches = 0, channels = 0;
            zuGetNumberOfPatches(key, chart, &patches);
            zuGetNumberOfChannels(key, chart, &channels);
            EXPECT_EQ(uint32_t(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS")), patches);
            std::vector<double> lab(size_t(patches) * 3), xyz(lab.size());
            zuDoubleList labList{3, patches, lab.data()}, xyzList{3, patches, xyz.data()};
            char name[32];
            // Both queries have to succeed whichever columns the file has. Values are then
            // compared only for the columns LittleCMS finds, since the other set has no
            // counterpart in the file.
            ASSERT_EQ(zuQueryChart(key, chart, 1, 0, name, &labList), 0);
            ASSERT_EQ(zuQueryChart(key, chart, 2, 0, name, &xyzList), 0);
            const bool hasLab = cmsIT8FindDataFormat(it8, "LAB_L") >= 0;
            const bool hasXYZ = cmsIT8FindDataFormat(it8, "XYZ_X") >= 0;
            const char* labF[] = {"LAB_L", "LAB_A", "LAB_B"};
            const char* xyzF[] = {"XYZ_X", "XYZ_Y", "XYZ_Z"};
            for (uint32_t p = 0; p < patches; ++p)
                for (int c = 0; c < 3; ++c) {
                    if (hasLab) {
                        ASSERT_NEAR(cmsIT8GetDataRowColDbl(it8, int(p), cmsIT8FindDataFormat(it8, labF[c])), lab[p * 3 + c], 1e-6);
                    }
                    if (hasXYZ) {
                        ASSERT_NEAR(cmsIT8GetDataRowColDbl(it8, int(p), cmsIT8FindDataFormat(it8, xyzF[c])), xyz[p * 3 + c], 1e-6);
                    }
                }
            cmsIT8Free(it8);
            ++compared;
        }
        zuRelease(chart);
    }
    // Counts files and not charts, so an original and its copy give two. Without this bound the
    // test would pass even if every chart had been skipped.
    EXPECT_GT(compared, 10u);
}

// Eight threads with their own keys: loads, queries and classifications of
// distinct charts, and one shared chart queried by all, give the results of
// one thread; the built-in chart lists too.
TEST_F(zuChartTest, EightThreadsGiveTheSingleThreadResults) {
    const std::string path = Write("sp.txt", ZuChartSpectralText());
    zuHandle* shared = Load(path);
    // One round of work with the given key: the spectra of a chart of its own, those of the shared
    // chart, then a built-in chart's inkings, all appended to one vector. An early return leaves
    // the vector short, which shows up as a difference from the single-thread result.
    auto work = [&](zuHandle* k, std::vector<double>& result) {
        zuHandle* own = nullptr;
        if (zuLoadChartData(k, path.c_str(), &own) != 0) return;
        double v[36 * 4];
        char name[32];
        zuDoubleList s{36, 4, v};
        for (zuHandle* h : {own, shared}) {
            if (zuQueryChart(k, h, 3, 0, name, &s) != 0) return;
            result.insert(result.end(), v, v + 36 * 4);
        }
        uint32_t channels = 0, patches = 0;
        zuGetChartSize(k, "CMYK Compact chart", &channels, &patches);
        std::vector<double> dev(size_t(channels) * patches);
        zuDoubleList d{channels, patches, dev.data()};
        if (zuGetChartInkings(k, "CMYK Compact chart", &d) != 0) return;
        result.insert(result.end(), dev.begin(), dev.end());
        zuRelease(own);
    };
    std::vector<double> single;
    // The reference is computed before any thread starts. It must not be empty, because an empty
    // result is how a thread reports a mismatch.
    work(key, single);
    ASSERT_FALSE(single.empty());
    // Sized before the threads start and not resized while they run, so each thread can write its
    // own element without a lock.
    std::vector<std::vector<double>> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread needs its own key, since a key holds the last error of the calls made
            // with it.
            zuHandle* k = zuCreateKey();
            for (int i = 0; i < 3; ++i) {
                std::vector<double> r;
                work(k, r);
                // The first round is kept and the next two are compared with it. A difference
                // clears the entry, and an empty vector cannot equal the reference.
                if (i == 0) results[size_t(t)] = r;
                else if (r != results[size_t(t)]) results[size_t(t)].clear();
            }
            zuRelease(k);
        });
    // Joining comes before the results are read and before the shared chart is released, as the
    // threads use both by reference.
    for (std::thread& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, single);
    zuRelease(shared);
}

namespace {

// The chart text with its CREATED line taken out, and that line's offset.
std::string ZuChartWithoutCreated(const std::string& text, std::string* offset) {
    // The search includes the tab and the opening quote, so it finds the field itself and not the
    // word elsewhere. Without such a line the text is returned as it is and the offset stays
    // untouched.
    const size_t at = text.find("CREATED\t\"");
    if (at == std::string::npos) return text;
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    // The search for T starts at 9 to skip the T in CREATED. From T, nine characters cover the
    // letter and hh:mm:ss; the final 10 also drops the closing quote. With T at 19 and an offset
    // of +1:00 the line has 34 characters, so this takes 34 - 19 - 10 = 5 characters from position
    // 28.
    if (offset) *offset = line.substr(line.find('T', 9) + 9, line.size() - line.find('T', 9) - 10);
    return text.substr(0, at) + text.substr(end + 1);
}

// Input for one created chart. The device values run patch by patch, one per name, and their
// number sets the patch count; colour must then hold colourChannels values for each patch.
struct ZuChartLists {
    std::vector<std::string> names;
    std::vector<double> device, colour;
    uint32_t colourChannels;
};

}  // namespace

TEST_F(zuChartTest, ChartFromListsTextColorantsAndStatuses) {
    // Derives the patch count from the device values: six values for three names make two patches.
    // No names would mean a division by zero, hence the guard. The name list is released before
    // returning, so the created chart must not depend on it.
    auto make = [&](const ZuChartLists& l, zuHandle** out) {
        zuHandle* names = nullptr;
        zuCreateStringList(key, &names);
        for (const std::string& n : l.names) zuAddToStringList(key, names, n.c_str());
        const uint32_t channels = uint32_t(l.names.size());
        const uint32_t points = channels ? uint32_t(l.device.size() / channels) : 0;
        zuDoubleList dev{channels, points, const_cast<double*>(l.device.data())};
        zuDoubleList col{l.colourChannels, points, const_cast<double*>(l.colour.data())};
        const int32_t status = zuCreateChartData(key, nullptr, names, &dev, &col, out);
        zuRelease(names);
        return status;
    };
    // Writes to made.txt on each call and returns the text. The six-colour case below relies on
    // that file being left behind.
    auto text = [&](zuHandle* chart) {
        const std::string path = (dir_ / "made.txt").string();
        EXPECT_EQ(zuSaveChartData(key, path.c_str(), chart), 0);
        return ZuChartRead(path);
    };

    // A Lab chart against its golden text.
    zuHandle* chart = nullptr;
    ASSERT_EQ(make({{"cyan", "Gold", "sep_3"}, {0.25, 0.5, 0, 1, 0, 1}, {50, 10, -10, 90, 0.5, 2}, 3}, &chart), 0)
        << key.Message();
    const std::string golden = ZuChartRead(std::string(QV_TEST_DATA_DIR) + "/sdk/zu_create_lab.txt");
    // The creation time differs from run to run, so its line is taken out before the comparison
    // with the stored text.
    EXPECT_EQ(ZuChartWithoutCreated(text(chart), nullptr), golden);
    zuRelease(chart);

    // Colorant names: mixed case, unknown names in order, gray unknown.
    const struct {
        std::vector<std::string> names;
        const char* fields;
    } colorants[] = {
        {{"CyAn", "MAGENTA", "yellow", "Black"}, "SAMPLE_ID\tCMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\t"},
        {{"red", "Green", "BLUE"}, "SAMPLE_ID\tRED\tGREEN\tBLUE\t"},
        {{"gold", "silver", "gray"}, "SAMPLE_ID\tCOL_1\tCOL_2\tCOL_3\t"},
    };
    for (const auto& c : colorants) {
        SCOPED_TRACE(c.fields);
        // As many device values as names make one patch with all inks at 0.5, which matches the
        // single Lab value.
        ZuChartLists l{c.names, std::vector<double>(c.names.size(), 0.5), {50, 0, 0}, 3};
        ASSERT_EQ(make(l, &chart), 0) << key.Message();
        EXPECT_NE(text(chart).find(c.fields), std::string::npos);
        zuRelease(chart);
    }

    // Six colours load back as six: a patch of the sixth alone is that
    // ink's patch, not paper.
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "Orange", "SEP_6"},
          std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black", "SEP_5", "SEP_6"}}) {
        SCOPED_TRACE(names[4]);
        ZuChartLists l{names, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {95, 0, -2, 60, 40, -10}, 3};
        ASSERT_EQ(make(l, &chart), 0) << key.Message();
        // Called for its side effect: it writes made.txt, which is loaded next.
        text(chart);
        zuHandle* back = nullptr;
        ASSERT_EQ(zuLoadChartData(key, (dir_ / "made.txt").string().c_str(), &back), 0) << key.Message();
        uint32_t channels = 0;
        EXPECT_EQ(zuGetNumberOfChannels(key, back, &channels), 0);
        EXPECT_EQ(channels, 6u);
        double d[6] = {};
        char patch[32];
        zuDoubleList dl{6, 1, d};
        // A wrong channel count has been reported by the check above. Skipping the query then
        // avoids an ASSERT that would leave before the two releases.
        if (channels == 6) {
            ASSERT_EQ(zuQueryChart(key, back, 0, 1, patch, &dl), 0);
            EXPECT_EQ(d[5], 1.0);
        }
        zuRelease(back);
        zuRelease(chart);
    }

    // 31 bands extended to 36: 380 and 390 take 400, 710..730 take 700.
    std::vector<double> spectrum31(31);
    // 0.1 at 400 nm up to 0.1 + 0.02 * 30 = 0.7 at 700 nm. In the 36-band answer index 2 is 400 nm
    // and index 32 is 700 nm, so 0 and 1 repeat the first value and 33 to 35 the last.
    for (int i = 0; i < 31; ++i) spectrum31[size_t(i)] = 0.1 + 0.02 * i;
    ASSERT_EQ(make({{"cyan"}, {0.5}, spectrum31, 31}, &chart), 0) << key.Message();
    double s[36];
    char name[32];
    zuDoubleList sl{36, 1, s};
    ASSERT_EQ(zuQueryChart(key, chart, 3, 0, name, &sl), 0);
    EXPECT_STREQ(name, "0");
    EXPECT_EQ(s[0], 0.1);
    EXPECT_EQ(s[1], 0.1);
    EXPECT_EQ(s[2], 0.1);
    // The sum is not exactly 0.7 in binary, so this allows for rounding. The lower end adds 0.02 *
    // 0 and can be compared exactly.
    EXPECT_DOUBLE_EQ(s[35], 0.7);
    EXPECT_DOUBLE_EQ(s[32], 0.7);
    EXPECT_NE(text(chart).find("#DensityStandard\t\"ISO Status T, ANSI T\"\n"), std::string::npos);
    zuRelease(chart);

    // Statuses in their order.
    std::vector<std::string> sixteen;
    // With 16 names the three device values come to 3 / 16 = 0 patches in make, so this row must
    // be refused although its lists hold no point at all.
    for (int i = 0; i < 16; ++i) sixteen.push_back("ink" + std::to_string(i));
    const struct {
        const char* what;
        ZuChartLists lists;
        int32_t status;
        const char* message;
    } rows[] = {
        {"16 names", {sixteen, {0, 0, 0}, {50, 0, 0}, 3}, 29, nullptr},
        {"colour channels", {{"cyan"}, {0.5}, {50, 0, 0, 1}, 4}, 13,
         "Number of inColorDataList data values/channels unexpected"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The variable still holds a handle that was released earlier. It is cleared so that the
        // check after the call shows whether a failure stored something.
        chart = nullptr;
        EXPECT_EQ(make(r.lists, &chart), r.status);
        if (r.message) {
            EXPECT_EQ(key.Message(), r.message);
        }
        EXPECT_EQ(chart, nullptr);
    }
    double one[3] = {50, 0, 0};
    // One array serves all these lists: dev reads it as two points of one channel, col as one
    // point of three. The call is refused over the differing point counts before the values
    // matter.
    zuDoubleList dev{1, 2, one}, col{3, 1, one};
    zuHandle* names = nullptr;
    zuCreateStringList(key, &names);
    zuAddToStringList(key, names, "cyan");
    EXPECT_EQ(zuCreateChartData(key, nullptr, names, &dev, &col, &chart), 13);
    EXPECT_EQ(key.Message(), "Number of points mismatch");
    zuDoubleList twoChannels{2, 1, one};
    EXPECT_EQ(zuCreateChartData(key, nullptr, names, &twoChannels, &col, &chart), 13);
    EXPECT_EQ(key.Message(), "Number of channels mismatch");
    // This call and the one with a name list in the second argument still pass the dev and col
    // whose point counts differ. Their statuses show that the handles are checked before the
    // points.
    EXPECT_EQ(zuCreateChartData(key, nullptr, nullptr, &dev, &col, &chart), 13);
    EXPECT_EQ(key.Message(), "The inColorantStrList list was incorrect.");
    EXPECT_EQ(zuCreateChartData(key, names, names, &dev, &col, &chart), -103);
    zuDoubleList noData{1, 1, nullptr};
    EXPECT_EQ(zuCreateChartData(key, nullptr, names, &noData, &col, &chart), -104);
    zuRelease(names);

    // CREATED offsets: standard time in whole hours, "%+02d".
    const char* oldTz = std::getenv("TZ");
    // Copied before the first setenv, which may invalidate the pointer from getenv. After that
    // oldTz serves only to tell whether TZ was set.
    const std::string saved = oldTz ? oldTz : "";
    // POSIX reverses the sign in TZ, so XXX-1 is one hour east of UTC and gives +1:00. The width
    // of 2 includes the sign, hence +1 and not +01. The half hour of XXX-5:30 is dropped.
    const struct {
        const char* tz;
        const char* offset;
    } zones[] = {{"XXX-1", "+1:00"}, {"UTC0", "+0:00"}, {"XXX-10", "+10:00"}, {"XXX-5:30", "+5:00"}};
    for (const auto& z : zones) {
        SCOPED_TRACE(z.tz);
        setenv("TZ", z.tz, 1);
        ASSERT_EQ(make({{"cyan"}, {0.5}, {50, 0, 0}, 3}, &chart), 0);
        std::string offset;
        ZuChartWithoutCreated(text(chart), &offset);
        EXPECT_EQ(offset, z.offset);
        zuRelease(chart);
    }
    if (oldTz) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    // Makes the C library read the restored TZ, so that later tests in this process do not run
    // with the last zone of the table.
    tzset();
}

TEST_F(zuChartTest, ExtractionKeepsTheKindAndTheChosenChannels) {
    const std::string path = Write("sp.txt", ZuChartSpectralText());
    zuHandle* chart = Load(path);
    zuHandle* density = nullptr;
    ASSERT_EQ(zuLoadDensityChartData(key, path.c_str(), 1, &density), 0);
    // A mask is two points with one value per channel. Zeros then ones take in all four patches,
    // the one at 0.5 yellow included, while zeros twice leave only the paper: the points act as
    // lower and upper limits.
    double all[8] = {0, 0, 0, 0, 1, 1, 1, 1}, zero[8] = {}, three[12] = {};
    zuDoubleList allMask{4, 2, all}, zeroMask{4, 2, zero}, badMask{4, 3, three};
    // Drops the second channel. The last patch, 0 0 0.5 0, then reads 0 0.5 0, which is checked
    // below.
    int32_t keep[4] = {1, 0, 1, 1}, none[4] = {0, 0, 0, 0};
    zuSInt32List keepList{4, 0, keep}, shortList{3, 0, keep}, noneList{4, 0, none}, noData{4, 0, nullptr};
    // The short include row also passes the three-point mask and still gets 13, not -104, so the
    // include list is checked first. In the reduced row cyan and the two-colour patch both become
    // 1 0 0, yet four patches are expected: equal device values are not merged.
    const struct {
        const char* what;
        zuHandle* source;
        const zuDoubleList* mask;
        const zuSInt32List* include;  // null: zuCopyExtractedChartData
        int32_t status;
        const char* message;
        uint32_t patches, channels;
    } rows[] = {
        {"every patch", chart, &allMask, nullptr, 0, "", 4, 4},
        {"paper only", chart, &zeroMask, nullptr, 0, "", 1, 4},
        {"density kept", density, &allMask, nullptr, 0, "", 4, 4},
        {"three points", chart, &badMask, nullptr, -104, nullptr, 0, 0},
        {"reduced", chart, &allMask, &keepList, 0, "", 4, 3},
        {"reduced density", density, &zeroMask, &keepList, 0, "", 1, 3},
        {"short include", chart, &badMask, &shortList, 13,
         "Length of inIncludeList must exactly match number of channels in chart", 0, 0},
        {"keeps nothing", chart, &allMask, &noneList, 13, "inIncludeList keeps no channel", 0, 0},
        {"include without data", chart, &allMask, &noData, 13, "inIncludeList has no data", 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        zuHandle* out = nullptr;
        const int32_t status = r.include ? zuGetChartDataReducedExtract(key, r.source, r.mask, r.include, &out, nullptr)
                                         : zuCopyExtractedChartData(key, r.source, r.mask, &out);
        EXPECT_EQ(status, r.status);
        if (r.message) {
            EXPECT_EQ(key.Message(), r.message);
        }
        if (status != 0) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        uint32_t patches = 0, channels = 0, type = 0;
        zuGetNumberOfPatches(key, out, &patches);
        zuGetNumberOfChannels(key, out, &channels);
        EXPECT_EQ(patches, r.patches);
        EXPECT_EQ(channels, r.channels);
        // The handle type follows the source; spectra stay.
        EXPECT_EQ(zuGetChartType(key, out, &type, nullptr), r.source == chart ? 0 : -103);
        double s[36];
        char name[32];
        zuDoubleList sl{36, 1, s};
        // All 36 bands must still be there even when a device channel was removed.
        EXPECT_EQ(zuQueryChart(key, out, 3, 0, name, &sl), 0);
        EXPECT_STREQ(name, "paper");
        if (r.patches == 4 && r.channels == 3) {
            double dev[3];
            zuDoubleList dl{3, 1, dev};
            ASSERT_EQ(zuQueryChart(key, out, 0, 3, name, &dl), 0);
            EXPECT_EQ(std::vector<double>(dev, dev + 3), (std::vector<double>{0, 0.5, 0}));
        }
        zuRelease(out);
    }
    zuHandle* out = nullptr;
    // The rows above pass null as the last argument, so it may be left out. A chart there is an
    // object of the wrong type.
    EXPECT_EQ(zuGetChartDataReducedExtract(key, chart, &allMask, &keepList, &out, chart), -103);
    zuRelease(density);
    zuRelease(chart);
}

TEST_F(zuChartTest, AveragingByNameAndByDeviceValues) {
    // Builds and loads one measurement sheet from rows of name, four inks and L*, adding shift to
    // each L*. The shift makes the sheets differ by a known amount.
    auto sheet = [&](const std::string& file, double shift, const char* rows) {
        std::ostringstream t;
        t << "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\n"
             "END_DATA_FORMAT\nBEGIN_DATA\n";
        std::istringstream in(rows);
        std::string id;
        double c, m, y, k, l;
        while (in >> id >> c >> m >> y >> k >> l) t << id << ' ' << c << ' ' << m << ' ' << y << ' ' << k << ' ' << l + shift << " 0 0\n";
        t << "END_DATA\n";
        return Load(Write(file, t.str()));
    };
    // B and C have the same device values; the second and third sheets
    // list the names in another order.
    const char* first = "A 0 0 0 0 90\nB 100 0 0 0 50\nC 100 0 0 0 60\n";
    const char* other = "C 100 0 0 0 60\nA 0 0 0 0 90\nB 100 0 0 0 50\n";
    zuHandle* sheets[3] = {sheet("s1.txt", 0, first), sheet("s2.txt", 2, other), sheet("s3.txt", 4, other)};
    auto lightness = [&](zuHandle* chart, std::vector<std::string>* names) {
        uint32_t n = 0;
        zuGetNumberOfPatches(key, chart, &n);
        std::vector<double> l;
        for (uint32_t i = 0; i < n; ++i) {
            double lab[3];
            char name[32];
            zuDoubleList one{3, 1, lab};
            EXPECT_EQ(zuQueryChart(key, chart, 1, i, name, &one), 0);
            l.push_back(lab[0]);
            if (names) names->push_back(name);
        }
        return l;
    };
    auto text = [&](zuHandle* chart) {
        const std::string path = (dir_ / "avg.txt").string();
        EXPECT_EQ(zuSaveChartData(key, path.c_str(), chart), 0);
        return ZuChartRead(path);
    };

    zuHandleList one{1, 0, sheets}, three{3, 0, sheets};
    zuHandle* out = nullptr;
    ASSERT_EQ(zuCreateAveragedChart(key, &one, &out), 0) << key.Message();
    EXPECT_EQ(lightness(out, nullptr), (std::vector<double>{90, 50, 60}));
    // With a single sheet there is nothing to average, so the values come back unchanged and the
    // saved text carries no averaging remark.
    EXPECT_EQ(text(out).find("#This file is generated by"), std::string::npos);
    zuRelease(out);

    std::vector<std::string> names;
    ASSERT_EQ(zuCreateAveragedChart(key, &three, &out), 0) << key.Message();
    // Shifts of 0, 2 and 4 average to 2, so 90, 50 and 60 become 92, 52 and 62. Matching by
    // position would instead give (90 + 62 + 64) / 3 = 72 for the first patch. Names keep the
    // order of the first sheet.
    const std::vector<double> plain = lightness(out, &names);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_NEAR(plain[0], 92, 1e-9);
    EXPECT_NEAR(plain[1], 52, 1e-9);
    EXPECT_NEAR(plain[2], 62, 1e-9);
    EXPECT_NE(text(out).find("#This file is generated by averaging 3 sheet measurements\n"), std::string::npos);
    zuRelease(out);

    zuHandle* dict = nullptr;
    zuCreateDictionary(key, &dict);
    // Covers two ways to get plain spatial averaging: no options at all, and the option set to 2.
    // The value 1 chooses the filter and is tested further down.
    for (zuHandle* options : {static_cast<zuHandle*>(nullptr), dict}) {
        zuAddDictionarySInt32(key, dict, "UseNeugXChartAverage", 2);
        ASSERT_EQ(zuCreateSpatialAveragedChart(key, options, &one, &out), 0) << key.Message();
        const std::vector<double> spatial = lightness(out, nullptr);
        ASSERT_EQ(spatial.size(), 3u);
        // The input had 50 and 60. Equal results show that patches are combined by device values
        // here and not by name, even with one sheet.
        EXPECT_EQ(spatial[1], spatial[2]);  // B and C share their device values
        EXPECT_NE(text(out).find("#This file is generated by spatial averaging 1 sheet measurements\n"),
                  std::string::npos);
        zuRelease(out);
    }

    // Failures.
    zuHandle* density = nullptr;
    ASSERT_EQ(zuLoadDensityChartData(key, Write("sp.txt", ZuChartSpectralText()).c_str(), 1, &density), 0);
    zuHandle* rgb = Load(Write("lab.txt", kZuChartLabText));
    // A chart with a density chart is a wrong kind and gives 13, whereas a null entry gives -102
    // with the same message. Two plain charts with different colorants pass that check and fail
    // later with 27.
    zuHandle* mixed[2] = {sheets[0], density};
    zuHandle* withNull[2] = {sheets[0], nullptr};
    zuHandle* colorants[2] = {sheets[0], rgb};
    zuHandleList mixedList{2, 0, mixed}, nullList{2, 0, withNull}, colorantList{2, 0, colorants}, empty{0, 0, sheets};
    const struct {
        const char* what;
        int call;  // 0 plain, 1 spatial, 2 filtered
        zuHandle* options;
        const zuHandleList* list;
        int32_t status;
        const char* message;  // start of the stored message
    } rows[] = {
        {"empty", 0, nullptr, &empty, 13, ""},
        {"mixed kinds", 0, nullptr, &mixedList, 13, "invalid chart data object in list"},
        {"null entry", 1, nullptr, &nullList, -102, "invalid chart data object in list"},
        {"colorants", 0, nullptr, &colorantList, 27, nullptr},
        {"options not a dictionary", 1, rgb, &three, 13, ""},
        {"filtered density", 2, nullptr, &mixedList, 13, "invalid chart data object in list"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        out = nullptr;
        const int32_t status = r.call == 0   ? zuCreateAveragedChart(key, r.list, &out)
                               : r.call == 1 ? zuCreateSpatialAveragedChart(key, r.options, r.list, &out)
                                             : zuCreateAveragedNeugXChart(key, r.list, &out);
        EXPECT_EQ(status, r.status);
        if (r.message) {
            EXPECT_EQ(key.Message(), r.message);
        }
        EXPECT_EQ(out, nullptr);
    }
    // Three patches are too few for the filter's printer model: the model
    // builder's refusal passes through.
    EXPECT_EQ(zuCreateAveragedNeugXChart(key, &three, &out), 27);
    EXPECT_NE(key.Message().find("qvArgumentInvalidException"), std::string::npos) << key.Message();
    // Replaces the 2 stored earlier. The spatial call now takes the filter's route, so it must
    // fail with the same status and exception name as the direct call.
    zuAddDictionarySInt32(key, dict, "UseNeugXChartAverage", 1);
    EXPECT_EQ(zuCreateSpatialAveragedChart(key, dict, &three, &out), 27);
    EXPECT_NE(key.Message().find("qvArgumentInvalidException"), std::string::npos) << key.Message();
    EXPECT_EQ(out, nullptr);
    // Every object was unlocked: another thread can use them.
    std::thread([&] {
        zuHandle* k = zuCreateKey();
        uint32_t n = 0;
        EXPECT_EQ(zuGetNumberOfPatches(k, density, &n), 0);
        EXPECT_EQ(zuGetNumberOfPatches(k, sheets[0], &n), 0);
        zuRelease(k);
    }).join();
    zuRelease(dict);
    zuRelease(rgb);
    zuRelease(density);
    for (zuHandle* s : sheets) zuRelease(s);
}

// The filtered average through both calls: three noisy sheets of a reduced
// FOGRA39L chart, one carrying a 45 dE76 fault, give one chart from either
// call, with the fault dropped and the header of the first sheet.
TEST_F(zuChartTest, FilteredAverageOfBothCalls) {
    std::ifstream fogra("/usr/share/color/icc/FOGRA39L.ti3");
    if (!fogra) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
    struct Row {
        std::string id;
        double cmyk[4], lab[3];
    };
    // Collects the reduced chart from the file's data section; all three sheets are generated from
    // these rows, so they list the same patches in the same order.
    std::vector<Row> rows;
    std::string line;
    bool data = false;
    for (int n = 0; std::getline(fogra, line);) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        // The end marker is matched by its start, which END_DATA_FORMAT shares, so that line has
        // to be ruled out or reading would stop before any data.
        if (line.rfind("END_DATA", 0) == 0 && line.rfind("END_DATA_FORMAT", 0) != 0) break;
        if (data) {
            std::istringstream in(line);
            Row r;
            // Read only to step over the three XYZ columns that stand before Lab.
            double xyz[3];
            in >> r.id >> r.cmyk[0] >> r.cmyk[1] >> r.cmyk[2] >> r.cmyk[3] >> xyz[0] >> xyz[1] >> xyz[2] >> r.lab[0] >>
                r.lab[1] >> r.lab[2];
            int inked = 0;
            bool corner = true;
            for (double v : r.cmyk) {
                inked += v > 0 ? 1 : 0;
                corner = corner && (v == 0 || v == 100);
            }
            // Keeps all patches with inks at just 0 or 100 and all with at most one ink, plus
            // every twelfth of the others. n++ is reached only when the first two tests fail, so
            // it counts just those others and keeps numbers 0, 12, 24 and so on.
            if (corner || inked <= 1 || n++ % 12 == 0) rows.push_back(r);
        }
        // Set at the end of the pass, so the BEGIN_DATA line itself is not parsed as a patch. The
        // comparison needs the whole line, which is why trailing white space is stripped first.
        data = data || line == "BEGIN_DATA";
    }
    ASSERT_GT(rows.size(), 100u);
    const size_t faulty = rows.size() - 1;
    // A fixed seed gives the same noise on each run with the same standard library, so the
    // tolerance below does not meet new data every time.
    std::mt19937 random(48);
    std::normal_distribution<double> noise(0.0, 0.15);
    zuHandle* sheets[3];
    for (int s = 0; s < 3; ++s) {
        std::ostringstream t;
        // The default of six digits would round the noisy values further; ten keeps them as
        // generated for this purpose.
        t.precision(10);
        t << "CGATS.17\nORIGINATOR\t\"sheet " << s << "\"\nBEGIN_DATA_FORMAT\n"
          << "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\n";
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            t << r.id << ' ' << r.cmyk[0] << ' ' << r.cmyk[1] << ' ' << r.cmyk[2] << ' ' << r.cmyk[3];
            for (int c = 0; c < 3; ++c) {
                // The fault goes into a* of the last patch on the middle sheet alone, so the other
                // two sheets still agree on the right value.
                t << ' ' << r.lab[c] + noise(random) + (s == 1 && i == faulty && c == 1 ? 45 : 0);
            }
            t << '\n';
        }
        t << "END_DATA\n";
        sheets[s] = Load(Write("f" + std::to_string(s) + ".txt", t.str()));
    }
    zuHandleList list{3, 0, sheets};
    zuHandle* dict = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &dict), 0);
    zuAddDictionarySInt32(key, dict, "UseNeugXChartAverage", 1);
    zuHandle *filtered = nullptr, *spatial = nullptr;
    ASSERT_EQ(zuCreateAveragedNeugXChart(key, &list, &filtered), 0) << key.Message();
    ASSERT_EQ(zuCreateSpatialAveragedChart(key, dict, &list, &spatial), 0) << key.Message();
    auto labs = [&](zuHandle* chart) {
        std::vector<double> all;
        // Reads patches by index up to rows.size(), so it relies on the averaged chart keeping the
        // number and order of the input patches.
        for (uint32_t i = 0; i < rows.size(); ++i) {
            double lab[3];
            char name[64];
            zuDoubleList one{3, 1, lab};
            EXPECT_EQ(zuQueryChart(key, chart, 1, i, name, &one), 0);
            all.insert(all.end(), lab, lab + 3);
        }
        return all;
    };
    const std::vector<double> a = labs(filtered);
    EXPECT_EQ(a, labs(spatial));
    // Index 3 * faulty + 1 is the a* of the faulty patch. A plain mean would be off by 45 / 3 =
    // 15, so staying within 0.5 means the faulty reading was left out.
    EXPECT_NEAR(a[3 * faulty + 1], rows[faulty].lab[1], 0.5);
    const std::string saved = (dir_ / "filtered.txt").string();
    ASSERT_EQ(zuSaveChartData(key, saved.c_str(), filtered), 0);
    const std::string text = ZuChartRead(saved);
    // The text "sheet 0" comes from the ORIGINATOR line of the first sheet, which shows whose
    // header was kept; it has to stand before the remark about filtering.
    EXPECT_LT(text.find("sheet 0"), text.find("#This chart generated from averaging and filtering several files."));
    for (zuHandle* h : {filtered, spatial, dict, sheets[0], sheets[1], sheets[2]}) zuRelease(h);
}
