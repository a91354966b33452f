// Reads every CGATS-form file of the installed argyll-ref package: charts are
// read, counted against NUMBER_OF_SETS and read back the same after writing;
// files that are no chart of this engine are refused for the reason their
// field list gives.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvException.h"

namespace {

const char* const kReferenceDir = "/usr/share/color/argyll/ref";

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// What the file's own header says: its field names and its set count.
struct Declared {
    std::vector<std::string> fields;
    long sets = -1;
};

Declared Declare(const std::string& text) {
    Declared d;
    const std::vector<std::string> words = Words(text);
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "BEGIN_DATA_FORMAT" && d.fields.empty()) {
            for (size_t j = i + 1; j < words.size() && words[j] != "END_DATA_FORMAT"; ++j) {
                d.fields.push_back(words[j]);
            }
        }
        if (words[i] == "NUMBER_OF_SETS" && d.sets < 0 && i + 1 < words.size()) {
            d.sets = std::stol(words[i + 1]);
        }
    }
    return d;
}

bool Has(const std::vector<std::string>& fields, const char* name) {
    for (const auto& f : fields) {
        if (f == name) return true;
    }
    return false;
}

// The refusal a file must meet, from its field list; 0 for a readable chart.
int32_t ExpectedRefusal(const Declared& d) {
    const bool sampleId = Has(d.fields, "SAMPLE_ID") || Has(d.fields, "SampleID");
    if (!sampleId) return 40015;
    const char* colorants[] = {"RGB_R", "RGB_G", "RGB_B", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
    bool colorant = false;
    for (const char* c : colorants) colorant |= Has(d.fields, c);
    if (!colorant) return 40014;
    return 0;
}

}  // namespace

TEST(qvArgyllReference, EveryCGATSFileIsReadOrRefusedForItsReason) {
    if (!std::filesystem::is_directory(kReferenceDir)) {
        GTEST_SKIP() << "argyll-ref is not installed";
    }
    size_t charts = 0;
    size_t refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kReferenceDir)) {
        const std::string text = ReadAll(entry.path());
        if (text.find("BEGIN_DATA_FORMAT") == std::string::npos) continue;  // not CGATS form
        SCOPED_TRACE(entry.path().filename().string());
        const Declared declared = Declare(text);
        const int32_t refusal = ExpectedRefusal(declared);

        qvCGATSReader reader;
        if (refusal != 0) {
            try {
                reader.ReadChartData(qvPath(entry.path().string()));
                ADD_FAILURE() << "read although refusal " << refusal << " was expected";
            } catch (const qvException& e) {
                EXPECT_EQ(e.GetCode(), refusal) << e.GetMessage();
            }
            ++refused;
            continue;
        }

        const qvCountedPointer<qvChartData> first = reader.ReadChartData(qvPath(entry.path().string()));
        ++charts;
        EXPECT_EQ(static_cast<long>(first->GetPatchCount()), declared.sets);
        EXPECT_EQ(first->GetSampleIds().size(), first->GetPatchCount());
        EXPECT_EQ(first->GetChartText()->compare(0, 7, "CGATS.5"), 0);

        // Write the chart as header plus data part and read it back.
        qvCGATSReader writer;
        std::string header = writer.ExtractHeader(*first->GetChartText());
        const std::string rewritten = header + writer.BuildCGATSDataString(first.Get(), header);
        qvCGATSReader again;
        const qvCountedPointer<qvChartData> second = again.ReadChartDataFromString(rewritten);
        EXPECT_EQ(qvCGATSReader::ChartDifference(*first, *second), "");
    }
    EXPECT_GT(charts, 0u);
    EXPECT_GT(refused, 0u);
}
