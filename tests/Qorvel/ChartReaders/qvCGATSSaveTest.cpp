// The CGATS delimiter scan and saving charts to files.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvException.h"
#include "qvFileSizeLimit.h"

namespace {

// Each input is scanned twice by one reader, first up to the case's delimiters and then to the
// end. The second scan appends to the same token, so it shows exactly what the first one left
// unread.
TEST(qvCGATSReadUntil, StopsAtDelimitersAndCountsLineEnds) {
    struct Case {
        const char* input;
        const char* delimiters;
        bool include;
        const char* token;
        uint64_t lines;
        const char* rest;  // what a following scan without delimiters appends
    };
    // Two different line-end characters in a row are one line end: it counts once and loses its
    // second character, so "A\r\nB" gives "A\rB" and one line, while "A\r\rB" keeps both and
    // counts two. A line end that stops the scan as a delimiter is not counted by that scan, hence
    // 0 for "#note".
    const Case cases[] = {
        {"ABC DEF", " \t", false, "ABC", 0, " DEF"},
        {"Solid\"\tX", "\r\n\"", true, "Solid\"", 0, "\tX"},
        {"AB\tC", "\t", true, "AB", 0, "\tC"},
        {"ABC", " ", true, "ABC", 0, ""},
        {"A\r\nB", " ", false, "A\rB", 1, ""},
        {"A\n\rB", " ", false, "A\nB", 1, ""},
        {"A\r\rB", " ", false, "A\r\rB", 2, ""},
        {"#note\r\nX", "\r\n", false, "#note", 0, "\rX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        qvCGATSReader reader;
        reader.OpenFromString(c.input);
        // Only the difference is compared, so the cases do not depend on the starting line number.
        const uint64_t before = reader.GetLineNumber();
        reader.ReadUntil(c.delimiters, c.include);
        EXPECT_EQ(reader.GetToken(), c.token);
        EXPECT_EQ(reader.GetLineNumber() - before, c.lines);
        reader.ReadUntil("", false);
        EXPECT_EQ(reader.GetToken(), std::string(c.token) + c.rest);
    }
}

TEST(qvCGATSReadUntil, TheTokenReaderKeepsQuotedStringsWhole) {
    qvCGATSReader reader;
    reader.OpenFromString("\"Cyan Solid\"\tX \"open\nY");
    uint64_t line = 0;
    EXPECT_EQ(reader.NextToken(line), "\"Cyan Solid\"");
    EXPECT_EQ(reader.NextToken(line), "X");
    EXPECT_EQ(reader.NextToken(line), "\"open");
    EXPECT_EQ(reader.NextToken(line), "Y");
    EXPECT_EQ(line, 2u);
}

class qvCGATSSave : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "qvCGATSSave.XXXXXX";
        // mkdtemp replaces the X characters in the string itself, so dir can be taken from pattern
        // only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
    // string.
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir;
};

TEST_F(qvCGATSSave, WritesTheTextByteForByteOverALongerFile) {
    const std::string path = dir + "chart.txt";
    // The temporary stream closes at the end of this statement, so the old 100 bytes are on disk
    // before the save. The new text has 9, and any tail left over would show in the comparison.
    std::ofstream(path) << std::string(100, 'x');
    qvChartData chart;
    chart.SetChartText(qvChartTextPtr(new std::string("CGATS.17\n")));
    qvCGATSReader::SaveChartData(chart, qvPath(path));
    EXPECT_EQ(ReadAll(path), "CGATS.17\n");
}

TEST_F(qvCGATSSave, AfterARemovedPatchTheRemainingPatchesAreWritten) {
    const std::string text =
        "CGATS.17\nORIGINATOR\t\"test\"\nNUMBER_OF_FIELDS 8\nBEGIN_DATA_FORMAT\n"
        "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
        "NUMBER_OF_SETS 3\nBEGIN_DATA\n"
        "A1 0 0 0 0 95 0 -2\nA2 1 0 0 0 93 -1 -3\nA3 100 0 0 0 55 -37 -50\nEND_DATA\n";
    qvCGATSReader reader;
    qvCountedPointer<qvChartData> chart = reader.ReadChartDataFromString(text);
    ASSERT_EQ(chart->GetPatchCount(), 3u);
    // The index counts from zero, so this removes A3, the only patch with a device value above 1.
    // Without it, the remaining numbers no longer show that they are percentages: the 1 of A2
    // could pass for full cyan.
    chart->RemovePatch(2);
    const std::string path = dir + "removed.txt";
    qvCGATSReader::SaveChartData(*chart, qvPath(path));

    const std::string saved = ReadAll(path);
    ASSERT_FALSE(saved.empty());
    qvCGATSReader again;
    qvCountedPointer<qvChartData> back = again.ReadChartData(qvPath(path));
    ASSERT_EQ(back->GetPatchCount(), 2u);
    EXPECT_EQ(back->GetSampleIds(), (std::vector<std::string>{"A1", "A2"}));
    // 1 % stays 1 %: the saved file states its device-value scale.
    EXPECT_DOUBLE_EQ(back->GetDeviceCoords()[1][0], 0.01);
    EXPECT_DOUBLE_EQ(back->GetLabValues()[1].L, 93.0);
}

TEST_F(qvCGATSSave, AChartWithoutIdentifiersReadsBackRowByRow) {
    // Eleven fields per row and eleven patches: rows without an identifier
    // token would shift into ten whole rows of wrong values.
    qvChartData chart;
    std::vector<qvDeviceCoord> coords;
    std::vector<qvLabTriple> lab;
    // Without identifiers, eleven rows of ten values would make 110 tokens, which also divide
    // evenly into ten rows of eleven. Each patch has its own values, so a shifted row shows up.
    for (uint32_t i = 0; i < 11; ++i) {
        qvDeviceCoord c(4);
        c[i % 4] = 0.05 * (i + 1);
        coords.push_back(c);
        lab.push_back(qvLabTriple{90.0 - i, 1.0 + i, -2.0 - i});
    }
    ASSERT_TRUE(chart.SetLabData(qvDeviceSpace::CMYKSpace, coords, lab));
    chart.SetSampleIds({"A 1"});  // one identifier with a space, the others missing
    chart.SetChartText(qvChartTextPtr(new std::string()));
    const std::string path = dir + "noids.txt";
    qvCGATSReader::SaveChartData(chart, qvPath(path));

    qvCGATSReader reader;
    qvCountedPointer<qvChartData> back = reader.ReadChartData(qvPath(path));
    ASSERT_EQ(back->GetPatchCount(), 11u);
    // The identifier contains a space, so it is written in quotes to remain one token, and the
    // quotes come back with it.
    EXPECT_EQ(back->GetSampleId(0), "\"A 1\"");
    EXPECT_EQ(back->GetSampleId(10), "11");  // the patch number stands in for a missing one
    for (uint32_t i = 0; i < 11; ++i) {
        EXPECT_NEAR(back->GetDeviceCoords()[i][i % 4], 0.05 * (i + 1), 1e-9) << i;
        EXPECT_NEAR(back->GetLabValues()[i].L, 90.0 - i, 1e-4) << i;
    }
}

// A chart that cannot be written whole (the process may write 16 bytes, the
// signal ignored) leaves the file it would replace as it was, and nothing
// beside it.
TEST_F(qvCGATSSave, AFailedSaveKeepsTheOldFile) {
    // The text must be longer than the 16 bytes allowed below; its first line takes 9, so the
    // limit falls within the second.
    qvChartData chart;
    chart.SetChartText(qvChartTextPtr(new std::string("CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID\nEND_DATA_FORMAT\n")));
    const std::string path = dir + "kept.txt";
    std::ofstream(path) << "the old file";
    std::string message;
    {
        // The limit object lives only in this block and is gone before the checks read the
        // directory.
        const qvFileSizeLimit limit(16);
        ASSERT_TRUE(limit.Held());
        try {
            qvCGATSReader::SaveChartData(chart, qvPath(path));
        } catch (const qvIOException& e) {
            message = e.GetMessage();
        }
    }
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // It also fails when nothing was thrown, as message is then still empty.
    EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old file");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files += entry.path().filename() == "kept.txt" ? 0 : 1;
    EXPECT_EQ(files, 0u);
}

TEST_F(qvCGATSSave, AFileThatCannotBeOpenedRaisesIOException) {
    qvChartData chart;
    chart.SetChartText(qvChartTextPtr(new std::string("CGATS.17\n")));
    try {
        // The directory no/such does not exist under the fresh dir, so the chart cannot be created
        // there.
        qvCGATSReader::SaveChartData(chart, qvPath(dir + "no/such/chart.txt"));
        FAIL() << "no exception";
    } catch (const qvIOException& e) {
        EXPECT_EQ(e.GetCode(), 35);
        EXPECT_EQ(e.GetMessage().rfind(dir + "no/such/chart.txt: ", 0), 0u) << e.GetMessage();
        EXPECT_NE(e.GetMessage().find("No such file or directory"), std::string::npos) << e.GetMessage();
    }
}

}  // namespace
