// zuCalculateProcessControlValues: its checks in order, the copies it works
// on, the results list and the codes written back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A CMYK strip of flat spectra: paper 0.8, the solids, cyan 75 % 0.25.
std::string ZuPCStripText() {
    // The counts in the header must match what the loops write. 380 to 730 nm in steps of 10 gives
    // 36 bands; with the sample name and four inks that makes 41 fields. The six sets are the six
    // patches below.
    std::ostringstream t;
    t << "CGATS.17\nNUMBER_OF_FIELDS 41\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K";
    for (int w = 380; w <= 730; w += 10) t << " SPECTRAL_NM" << w;
    t << "\nEND_DATA_FORMAT\nNUMBER_OF_SETS 6\nBEGIN_DATA\n";
    // The device values are percentages, so the 75 of c75 is the patch that a tint of 0.75 asks
    // for. ResultsAndCodes works out its expected figure from the 0.1 of cyan and the 0.25 of c75;
    // change them together.
    const struct {
        const char* name;
        const char* device;
        double r;
    } patches[] = {{"paper", "0 0 0 0", 0.8},  {"cyan", "100 0 0 0", 0.1},  {"magenta", "0 100 0 0", 0.2},
                   {"yellow", "0 0 100 0", 0.7}, {"black", "0 0 0 100", 0.05}, {"c75", "75 0 0 0", 0.25}};
    for (const auto& p : patches) {
        t << p.name << ' ' << p.device;
        for (int i = 0; i < 36; ++i) t << ' ' << p.r;
        t << '\n';
    }
    t << "END_DATA\n";
    return t.str();
}

// Has the same four inks as the strip but Lab columns in place of spectra, so it loads as a chart
// and fails just the spectral check.
const char* const kZuPCLabText =
    "CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\n"
    "END_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\nA1 0 0 0 0 95 0 0\nEND_DATA\n";

// Gives each test fresh charts and options on its own key. `density_` is read from the same text
// as `strip_` but through another loader, which makes it a handle that is not a plain chart.
class zuProcessControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's files.
        dir_ = fs::temp_directory_path() / ("zuProcessControlTest_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // Writes strip.txt, which the density loader below reads again, so this has to come first.
        strip_ = Load("strip.txt", ZuPCStripText());
        lab_ = Load("lab.txt", kZuPCLabText);
        ASSERT_EQ(zuLoadDensityChartData(key, (dir_ / "strip.txt").c_str(), 0, &density_), 0);
        ASSERT_EQ(zuCreateDictionary(key, &options_), 0);
        // Two calculation types make the results table two values wide, the width ResultsAndCodes
        // counts on.
        const int32_t types[] = {0, 3};
        ASSERT_EQ(zuAddDictionarySInt32s(key, options_, "ProcCtl_CalcType", 2, types), 0);
        ASSERT_EQ(zuAddDictionarySInt32(key, options_, "DensityType", 1), 0);
    }
    void TearDown() override {
        for (zuHandle* h : {strip_, lab_, density_, options_}) zuRelease(h);
        fs::remove_all(dir_);
    }
    zuHandle* Load(const char* name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the loader opens the file.
        std::ofstream(path, std::ios::binary) << text;
        zuHandle* h = nullptr;
        EXPECT_EQ(zuLoadChartData(key, path.c_str(), &h), 0);
        return h;
    }
    zuTestKey key;
    fs::path dir_;
    zuHandle* strip_ = nullptr;
    zuHandle* lab_ = nullptr;
    zuHandle* density_ = nullptr;
    zuHandle* options_ = nullptr;
};

}  // namespace

TEST_F(zuProcessControlTest, ChecksInOrder) {
    // Kept after its release on purpose: a stale handle gives -101, where a live one of the wrong
    // kind gives -103. The row with both charts bad uses the difference to tell whose status is
    // returned.
    zuHandle* released = nullptr;
    ASSERT_EQ(zuCreateDictionary(key, &released), 0);
    ASSERT_EQ(zuRelease(released), 0);
    int32_t four[] = {0, 1, 2, 3}, three[] = {0, 1, 2};
    zuSInt32List laydown{4, 0, four}, short3{3, 0, three}, noData{4, 0, nullptr};
    double tint[] = {0.75, 0, 0, 0};
    zuDoubleList patch{4, 1, tint}, tintNoData{4, 1, nullptr}, tint3{3, 1, tint};
    // Many rows carry a second fault to pin the order. In "strip channels" the characterization
    // chart is not spectral either, yet the strip's channel count is reported, so the strip is
    // checked in full first. A null message means the text is not compared; an empty one means it
    // must be empty.
    const struct {
        const char* what;
        zuHandle *strip, *full;
        const zuSInt32List* laydown;
        const zuDoubleList* tints;
        zuHandle* options;
        int32_t status;
        const char* message;
    } cases[] = {
        {"no chart", nullptr, nullptr, &laydown, &patch, options_, 13, ""},
        {"no laydown", strip_, nullptr, nullptr, &patch, options_, 13, ""},
        {"no options", strip_, nullptr, &laydown, &patch, nullptr, 13, ""},
        {"lone bad strip", options_, nullptr, &laydown, &patch, options_, -103, ""},
        {"both bad: the characterization chart's", options_, released, &laydown, &patch, options_, -101, ""},
        {"density strip ignored beside a usable chart", density_, strip_, &laydown, &patch, options_, 0, ""},
        {"bad options", strip_, nullptr, &laydown, &patch, strip_, -103, ""},
        {"laydown without data", strip_, nullptr, &noData, &patch, options_, 13, nullptr},
        {"tints without data", strip_, nullptr, &laydown, &tintNoData, options_, 13, nullptr},
        {"tints of another channel count", strip_, nullptr, &laydown, &tint3, options_, 13, nullptr},
        {"strip not spectral", lab_, strip_, &laydown, &patch, options_, 13,
         "zuCalculateProcessControlValues: Strip Chart must be a spectral chart."},
        {"characterization not spectral", strip_, lab_, &laydown, &patch, options_, 13,
         "zuCalculateProcessControlValues: Characterization Chart must be a spectral chart."},
        {"strip channels", strip_, lab_, &short3, &patch, options_, 13,
         "zuCalculateProcessControlValues: Strip Chart Number of channels missmatch."},
        {"characterization channels", nullptr, strip_, &short3, &patch, options_, 13,
         "zuCalculateProcessControlValues: Characterization Chart Number of channels missmatch."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Plants a code and text that no row expects, so the success row too has to overwrite
        // them: 0 and an empty message prove a reset. The null results list below also shows that
        // the list may be left out.
        key.Object()->SetLastError(777, "untouched");
        EXPECT_EQ(zuCalculateProcessControlValues(key, c.strip, c.full, c.laydown, c.tints, c.options, nullptr),
                  c.status);
        EXPECT_EQ(key.Code(), c.status);
        if (c.message != nullptr) {
            EXPECT_EQ(key.Message(), c.message);
        }
    }
}

TEST_F(zuProcessControlTest, ResultsAndCodes) {
    int32_t four[] = {0, 1, 2, 3};
    zuSInt32List laydown{4, 0, four};
    // Two patches of four inks: 0.75 cyan, which the strip has, and 0.4 cyan, which it does not.
    double tints[] = {0.75, 0, 0, 0, 0.4, 0, 0, 0};
    zuDoubleList patches{4, 2, tints};
    ASSERT_EQ(zuAddDictionarySInt32(key, options_, "verbose", 0), 0);

    // Larger than the table, or a density type without filters: refused,
    // nothing written anywhere.
    double results[6] = {9, 9, 9, 9, 9, 9};
    // The table that fits is 2 by 2, a value per calculation type for each patch. One more either
    // way gives 13; an unknown density type gives 29.
    const struct {
        uint32_t channels, points;
        int32_t densityType, status;
    } refused[] = {{3, 2, 1, 13}, {2, 3, 1, 13}, {2, 2, 7, 29}, {2, 2, -1, 29}};
    for (const auto& t : refused) {
        ASSERT_EQ(zuAddDictionarySInt32(key, options_, "DensityType", t.densityType), 0);
        zuDoubleList out{t.channels, t.points, results};
        testing::internal::CaptureStdout();
        EXPECT_EQ(zuCalculateProcessControlValues(key, strip_, nullptr, &laydown, &patches, options_, &out), t.status);
        const std::string trace = testing::internal::GetCapturedStdout();
        // The type is traced even when the call is then refused. The line break in the search
        // keeps 7 from matching a longer number.
        EXPECT_NE(trace.find("Doing density type " + std::to_string(t.densityType) + "\n"), std::string::npos);
        for (double v : results) EXPECT_EQ(v, 9);
        // A refusal must not leave codes in the caller's dictionary. This holds only while these
        // rows run before the accepted call, which writes that item into the same dictionary.
        EXPECT_NE(zuFindDictionaryItem(key, options_, "ResultsUsedCharaterizationData"), 0);
    }
    // The last refused row left -1 here.
    ASSERT_EQ(zuAddDictionarySInt32(key, options_, "DensityType", 1), 0);

    zuDoubleList out{2, 2, results};
    testing::internal::CaptureStdout();
    ASSERT_EQ(zuCalculateProcessControlValues(key, strip_, nullptr, &laydown, &patches, options_, &out), 0);
    const std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_NE(trace.find("zuCalculateProcessControlValues: Doing density type 1\n"), std::string::npos);
    EXPECT_NE(trace.find("zuCalculateProcessControlValues: passed channel match num channels laydown 4 strip chart 4\n"),
              std::string::npos);
    EXPECT_NE(trace.find("specificTintPatch sent in 4 channels 2 points\n"), std::string::npos);
    // Flat spectra read the same density through every filter.
    EXPECT_NEAR(results[1], (1 - std::log10(0.25) / std::log10(0.1)) * 100, 1e-6);
    // The second row belongs to the 0.4 cyan missing from the strip: both its values are -1, and
    // its code below is 2 where the patch that was found has 0.
    EXPECT_EQ(results[2], -1);
    EXPECT_EQ(results[3], -1);
    EXPECT_EQ(results[4], 9);
    int32_t codes[4] = {-5, -5, -5, -5};
    // Goes in as the room in `codes` and comes back as the number of codes, one a patch.
    uint32_t count = 4;
    EXPECT_EQ(zuGetDictionarySInt32s(key, options_, "ResultsUsedCharaterizationData", &count, codes), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 2);
    int32_t verbose = -1;
    EXPECT_EQ(zuGetDictionarySInt32(key, options_, "verbose", &verbose), 0);
    // The caller's value is unchanged, although the call printed its trace with verbose at 0.
    EXPECT_EQ(verbose, 0);
}
