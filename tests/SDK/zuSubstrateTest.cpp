// zuCreateModifiedSubstrateChartData: method choice, the handles it ignores
// or refuses without storing, and the engine's refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A CMYK chart of flat spectra; paper is left out when paper < 0.
std::string ZuSubstrateSpectral(double paper, double tint) {
    // Each row holds a name, four device values and 36 equal reflectances (380 to 730 nm in steps
    // of 10), which makes the 1 + 4 + 36 = 41 fields the header announces. The band loop, that
    // number and the 36 in row have to change together.
    std::ostringstream t;
    t << "CGATS.17\nORIGINATOR \"substrate test\"\nNUMBER_OF_FIELDS 41\nBEGIN_DATA_FORMAT\n"
         "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K";
    for (int w = 380; w <= 730; w += 10) t << " SPECTRAL_NM" << w;
    // The announced set count has to match the rows written below: 2 with paper, 1 without. A
    // paper of exactly 0 still counts as present.
    t << "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " << (paper < 0 ? 1 : 2) << "\nBEGIN_DATA\n";
    auto row = [&](const char* name, const char* device, double r) {
        t << name << ' ' << device;
        for (int i = 0; i < 36; ++i) t << ' ' << r;
        t << '\n';
    };
    // Paper is written first, so the tests read it as patch 0 and the tint as patch 1.
    if (paper >= 0) row("paper", "0 0 0 0", paper);
    row("tint", "50 0 0 0", tint);
    t << "END_DATA\n";
    return t.str();
}

// This chart has LAB columns and no spectral ones, which is what makes it the colorimetric case;
// its fields are 1 + 4 + 3 = 8.
const char* const kZuSubstrateLab =
    "CGATS.17\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\n"
    "END_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\npaper 0 0 0 0 95 0 -2\ntint 50 0 0 0 60 -30 -40\nEND_DATA\n";

class zuSubstrateTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zuSubstrateTest_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The handles go before the key they were made with, since the key is a member and
        // outlives TearDown.
        for (zuHandle* h : handles_) zuRelease(h);
        fs::remove_all(dir_);
    }
    zuHandle* Load(const std::string& text, bool density = false) {
        // The name is built from the number of handles kept so far (c0.txt, c1.txt and so on), so
        // a load must push its handle or the next one would overwrite the file.
        const std::string path = (dir_ / ("c" + std::to_string(handles_.size()) + ".txt")).string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the loader opens it.
        std::ofstream(path, std::ios::binary) << text;
        zuHandle* h = nullptr;
        EXPECT_EQ(density ? zuLoadDensityChartData(key, path.c_str(), 1, &h) : zuLoadChartData(key, path.c_str(), &h), 0);
        handles_.push_back(h);
        return h;
    }
    std::vector<double> Query(zuHandle* chart, uint32_t kind, uint32_t patch, uint32_t channels) {
        // Starting from -1, a value the call leaves unwritten cannot pass for a reflectance.
        std::vector<double> v(channels, -1);
        zuDoubleList out{channels, 1, v.data()};
        char name[32];
        EXPECT_EQ(zuQueryChart(key, chart, kind, patch, name, &out), 0);
        return v;
    }
    zuTestKey key;
    fs::path dir_;
    std::vector<zuHandle*> handles_;
};

}  // namespace

TEST_F(zuSubstrateTest, MethodByChartKind) {
    zuHandle* spectral = Load(ZuSubstrateSpectral(0.8, 0.4));
    zuHandle* newPaper = Load(ZuSubstrateSpectral(0.6, 0.1));
    zuHandle* oldPaper = Load(ZuSubstrateSpectral(0.5, 0.1));
    zuHandle* lab = Load(kZuSubstrateLab);
    zuHandle* density = Load(ZuSubstrateSpectral(0.5, 0.1), true);
    // The expected tint is the original tint times new paper over old paper. With its own paper
    // that is 0.4 * 0.6 / 0.8 = 0.3, and with the 0.5 substrate 0.4 * 0.6 / 0.5 = 0.48. The
    // density substrate also has a 0.5 paper, so 0.3 there proves it was left out. The same chart
    // as target gives 0.4 * 0.8 / 0.8 = 0.4.
    const struct {
        const char* what;
        zuHandle *original, *substrate, *target;
        double tint;  // spectral result's tint reflectance, or < 0 for von Kries
    } cases[] = {
        {"spectral, own paper", spectral, nullptr, newPaper, 0.3},
        {"spectral original substrate takes part", spectral, oldPaper, newPaper, 0.48},
        {"density substrate ignored", spectral, density, newPaper, 0.3},
        {"same chart: unchanged", spectral, nullptr, spectral, 0.4},
        {"colorimetric original: von Kries", lab, nullptr, newPaper, -1},
        {"colorimetric target: von Kries", spectral, nullptr, lab, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zuHandle* out = nullptr;
        ASSERT_EQ(zuCreateModifiedSubstrateChartData(key, c.original, c.substrate, c.target, &out), 0);
        handles_.push_back(out);
        if (c.tint >= 0) {
            // Band 20 is 380 + 20 * 10 = 580 nm; the spectra are flat, so another band would serve
            // as well.
            EXPECT_NEAR(Query(out, 3, 1, 36)[20], c.tint, 1e-9);
            continue;
        }
        // Von Kries: a colorimetric chart whose paper is the target's paper.
        std::vector<double> spectrum(36);
        // The same 36-channel query that succeeds on a spectral result has to be refused here,
        // which shows that the von Kries result carries no spectra.
        zuDoubleList s{36, 1, spectrum.data()};
        char name[32];
        EXPECT_EQ(zuQueryChart(key, out, 3, 0, name, &s), -105);
        const std::vector<double> got = Query(out, 2, 0, 3), want = Query(c.target, 2, 0, 3);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-6);
        const std::string saved = (dir_ / "saved.txt").string();
        // The method is also recorded in the header of the saved chart, so the result is written
        // out and searched as text.
        ASSERT_EQ(zuSaveChartData(key, saved.c_str(), out), 0);
        std::ifstream in(saved);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("#This chart generated from changing substrate algorithm (vonKries method).  "
                                  "This header extracted from the original chart file"),
                  std::string::npos);
    }
}

TEST_F(zuSubstrateTest, RefusalsInOrder) {
    zuHandle* spectral = Load(ZuSubstrateSpectral(0.8, 0.4));
    zuHandle* noPaper = Load(ZuSubstrateSpectral(-1, 0.4));
    zuHandle* density = Load(ZuSubstrateSpectral(0.5, 0.1), true);
    zuHandle* out = nullptr;
    // Here stored tells whether the refusal replaces the key's last error. Rows with an empty
    // message check no text, because an empty string is found in any message.
    const struct {
        const char* what;
        zuHandle *original, *target;
        zuHandle** out;
        int32_t status;
        bool stored;
        const char* message;
    } cases[] = {
        {"no original", nullptr, spectral, &out, 13, true, ""},
        {"no target", spectral, nullptr, &out, 13, true, ""},
        {"no result place", spectral, spectral, nullptr, 13, true, ""},
        {"density original", density, spectral, &out, -103, false, nullptr},
        {"density target", spectral, density, &out, -103, false, nullptr},
        {"no new paper", spectral, noPaper, &out, 40015, true, "One of the substrate charts had no patches"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The preset 777 differs from the statuses in the table, so a refusal that stores nothing
        // leaves it visible.
        key.Object()->SetLastError(777, "untouched");
        const int64_t live = zuLiveHandles();
        EXPECT_EQ(zuCreateModifiedSubstrateChartData(key, c.original, nullptr, c.target, c.out), c.status);
        EXPECT_EQ(key.Code(), c.stored ? c.status : 777);
        if (c.message != nullptr) {
            EXPECT_NE(key.Message().find(c.message), std::string::npos) << key.Message();
        }
        // One out serves all rows and is not reset, so a handle written by a refused call would
        // also fail the rows after it.
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(zuLiveHandles(), live);
    }
}
