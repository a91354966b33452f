// A chart that loads is written (as saved, and as header plus a freshly
// written data part) and loaded again: the two reads agree in patches,
// channels, colorants, sample identifiers, device values, colorimetry and the
// emissive flag. Over every chart file of the project and of argyll-ref, and
// over charts the engine builds itself.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvException.h"

namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The chart files: the calibrator's resources, the test and fuzz fixtures,
// and argyll-ref's reference files when the package is installed.
std::vector<fs::path> RoundTripChartFiles() {
    const fs::path source = fs::path(QV_TEST_DATA_DIR) / ".." / "..";
    const fs::path roots[] = {source / "calibrator" / "Resources", source / "tests" / "data",
                              source / "fuzz" / "corpus" / "cgats_reader",
                              source / "fuzz" / "corpus" / "zu_chart_api",
                              "/usr/share/color/argyll/ref"};
    std::vector<fs::path> files;
    for (const fs::path& root : roots) {
        if (!fs::is_directory(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            if (FileText(entry.path()).find("BEGIN_DATA_FORMAT") != std::string::npos) {
                files.push_back(entry.path());
            }
        }
    }
    return files;
}

class qvCGATSRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "qvCGATSRoundTrip.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Saves the chart to a file and reads it back.
    qvCountedPointer<qvChartData> SavedAndRead(const qvChartData& chart) {
        const std::string path = dir + "saved.txt";
        qvCGATSReader::SaveChartData(chart, qvPath(path));
        qvCGATSReader reader;
        return reader.ReadChartData(qvPath(path));
    }
    // The chart's header followed by a data part written from its patches.
    static std::string Rewritten(const qvChartData& chart) {
        qvCGATSReader writer;
        std::string header = chart.GetChartText()->empty() ? std::string("CGATS.5\n")
                                                           : writer.ExtractHeader(*chart.GetChartText());
        const std::string data = writer.BuildCGATSDataString(&chart, header);
        return header + data;
    }
    std::string dir;
};

TEST_F(qvCGATSRoundTrip, EveryChartFileLoadsBackTheSameAfterSavingAndRewriting) {
    size_t charts = 0;
    for (const fs::path& file : RoundTripChartFiles()) {
        SCOPED_TRACE(file.string());
        qvCountedPointer<qvChartData> first;
        try {
            qvCGATSReader reader;
            first = reader.ReadChartData(qvPath(file.string()));
        } catch (const qvException&) {
            continue;  // refused charts are the reader tests' business
        }
        ++charts;
        try {
            EXPECT_EQ(qvCGATSReader::ChartDifference(*first, *SavedAndRead(*first)), "") << "saved";
            qvCGATSReader reader;
            const std::string text = Rewritten(*first);
            EXPECT_EQ(qvCGATSReader::ChartDifference(*first, *reader.ReadChartDataFromString(text)), "")
                << "rewritten:\n" << text.substr(0, 2000);
        } catch (const qvException& e) {
            ADD_FAILURE() << "does not load back: " << e.GetCode() << " " << e.GetMessage();
        }
    }
    EXPECT_GE(charts, 10u);
}

// Charts the engine builds from lists: every colorant and every patch comes
// back, and a patch without an identifier gets its patch number.
TEST_F(qvCGATSRoundTrip, ChartsBuiltByTheEngineLoadBack) {
    struct Case {
        const char* what;
        std::vector<qvColorant> colorants;
        bool emissive;
        bool identifiers;
    };
    const Case cases[] = {
        {"six colours with orange and a generic sixth", {2, 3, 4, 5, qvColorantOrange, 17}, false, true},
        {"six colours, two generic", {2, 3, 4, 5, 16, 17}, false, true},
        {"generic colorants out of n-colour order", {16, 12, 26, qvColorantUnknown, qvColorantGray}, false, true},
        {"emissive RGB", {6, 7, 8}, true, true},
        {"patches without identifiers", {2, 3, 4, 5}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qvDeviceSpace space(c.colorants);
        const uint32_t n = space.GetNumChannels();
        std::vector<qvDeviceCoord> coords;
        std::vector<qvXYZ> xyz;
        std::vector<std::string> ids;
        // Paper, each channel alone at full, and all channels at 0.003.
        for (uint32_t p = 0; p <= n + 1; ++p) {
            qvDeviceCoord d(n);
            if (p >= 1 && p <= n) d[p - 1] = 1.0;
            if (p == n + 1) {
                for (uint32_t k = 0; k < n; ++k) d[k] = 0.003;
            }
            coords.push_back(d);
            const double y = p == 0 ? (c.emissive ? 0.2 : 90.0) : 5.0 + 7.0 * p;
            xyz.push_back(qvXYZ(y * 0.9, y, y * 1.1));
            ids.push_back("P" + std::to_string(p));
        }
        qvChartData chart;
        ASSERT_TRUE(chart.SetXYZData(space, coords, xyz));
        ASSERT_EQ(chart.IsEmissive(), c.emissive);
        if (c.identifiers) chart.SetSampleIds(ids);

        for (int saved = 0; saved < 2; ++saved) {
            SCOPED_TRACE(saved ? "saved" : "rewritten");
            qvCountedPointer<qvChartData> back;
            try {
                qvCGATSReader reader;
                back = saved ? SavedAndRead(chart) : reader.ReadChartDataFromString(Rewritten(chart));
            } catch (const qvException& e) {
                ADD_FAILURE() << "does not load back: " << e.GetMessage();
                continue;
            }
            if (c.identifiers) {
                EXPECT_EQ(qvCGATSReader::ChartDifference(chart, *back), "");
                continue;
            }
            ASSERT_EQ(back->GetPatchCount(), chart.GetPatchCount());
            for (uint32_t p = 0; p < chart.GetPatchCount(); ++p) {
                EXPECT_EQ(back->GetSampleId(p), std::to_string(p + 1));
            }
            chart.SetSampleIds(back->GetSampleIds());
            EXPECT_EQ(qvCGATSReader::ChartDifference(chart, *back), "");
            chart.SetSampleIds({});
        }
    }
}

// Texts that load, whose saved or rewritten form did not load, or loaded
// other patches.
// A spectral CMYK chart of 400 to 700 nm: paper, then cyan, with samples
// given per patch as (count, value) runs.
std::string SpectralChart(const std::vector<std::pair<int, const char*>>& paper,
                          const std::vector<std::pair<int, const char*>>& cyan) {
    std::string text = "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K";
    for (int w = 400; w <= 700; w += 10) text += " SPECTRAL_NM_" + std::to_string(w);
    text += "\nEND_DATA_FORMAT\nBEGIN_DATA\n";
    const char* rows[2] = {"1 0 0 0 0", "2 100 0 0 0"};
    for (int r = 0; r < 2; ++r) {
        text += rows[r];
        for (const auto& run : r == 0 ? paper : cyan) {
            for (int k = 0; k < run.first; ++k) text += std::string(" ") + run.second;
        }
        text += "\n";
    }
    return text + "END_DATA\n";
}

TEST_F(qvCGATSRoundTrip, ReproducersLoadBackTheSame) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        // Read as percent: still above 20 after the division.
        {"spectra above 2000 %", SpectralChart({{31, "5000"}}, {{31, "3000"}})},
        // Read as densities; as reflectances the cyan patch outshines paper.
        {"spectral densities", SpectralChart({{31, "0.3"}}, {{20, "0"}, {11, "5"}})},
        {"spectral densities near 300", SpectralChart({{30, "0.3"}, {1, "299"}}, {{20, "0"}, {11, "299"}})},
        {"one-line data format as first line",
         "BEGIN_DATA_FORMAT SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B END_DATA_FORMAT\n"
         "BEGIN_DATA\n1 0 0 0 0 95 0 -2\n2 100 0 0 0 55 -37 -50\nEND_DATA\n"},
        {"emissive display chart",
         "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B XYZ_X XYZ_Y XYZ_Z\nEND_DATA_FORMAT\n"
         "BEGIN_DATA\n1 0 0 0 0.2 0.21 0.3\n2 255 0 0 33 17 1.5\n3 255 255 255 76 80 87\nEND_DATA\n"},
        {"six n-colour channels",
         "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID PC6_1 PC6_2 PC6_3 PC6_4 PC6_5 PC6_6 LAB_L LAB_A LAB_B\n"
         "END_DATA_FORMAT\nBEGIN_DATA\n1 0 0 0 0 0 0 95 0 -2\n2 0 0 0 0 0 100 60 40 -10\nEND_DATA\n"},
        {"tiny percentages",
         "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
         "BEGIN_DATA\n1 0 95 0 -2\n2 0.004 94 0 -2\nEND_DATA\n"},
        {"no rows", "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_K CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
                    "BEGIN_DATA\nEND_DATA\n"},
        {"identifier in a later field, and an open quote",
         "CGATS.17\nBEGIN_DATA_FORMAT\nCMYK_C SAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
         "BEGIN_DATA\n0 END_DATA 95 0 -2\n100 \"open\n 55 -37 -50\nEND_DATA\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qvCGATSReader reader;
        const qvCountedPointer<qvChartData> first = reader.ReadChartDataFromString(c.text);
        try {
            EXPECT_EQ(qvCGATSReader::ChartDifference(*first, *SavedAndRead(*first)), "") << "saved";
            qvCGATSReader again;
            const std::string text = Rewritten(*first);
            EXPECT_EQ(qvCGATSReader::ChartDifference(*first, *again.ReadChartDataFromString(text)), "")
                << "rewritten:\n" << text;
        } catch (const qvException& e) {
            ADD_FAILURE() << "does not load back: " << e.GetCode() << " " << e.GetMessage();
        }
    }
}

}  // namespace
