// The built-in charts against the published characterisation data and
// reference charts installed by Debian (icc-profiles-free, argyll-ref), read
// through the engine's CGATS reader; standard-chart identification of those
// files and of the built-in charts written and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "ChartConditioning/qvMeasurementDataCheck.h"
#include "ChartInkings/qvChartInkingsFactory.h"
#include "ChartReaders/qvCGATSReader.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"
#include "qvChartInkingsTestSupport.h"

namespace {

const std::string kIccDir = "/usr/share/color/icc/";
const std::string kArgyllDir = "/usr/share/color/argyll/ref/";

qvCountedPointer<qvChartData> Read(const std::string& path) {
    qvCGATSReader reader;
    return reader.ReadChartData(qvPath(path));
}

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body. Inside
// a loop over files, the first missing one ends the whole test and the cases after it are not run.
#define QV_NEED_FILE(path)                                                            \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed"

// The CMYK columns in 8-bit steps, row for row.
std::vector<std::vector<int>> DeviceBytes(const qvChartData& chart) {
    return ToBytes(chart.GetDeviceCoords());
}

std::vector<std::vector<int>> Made(const std::string& name) {
    return ToBytes(qvChartInkingsFactory::CreateChartInkings(name));
}

// The SAMPLE_LOC column of a reference chart, row for row.
std::vector<std::string> SampleLocations(const std::string& path) {
    // Only lines between BEGIN_DATA and END_DATA are rows. The location must be the second word of
    // each row: a row with a single word leaves it empty, and substr(1) then throws.
    std::ifstream in(path);
    std::vector<std::string> locations;
    bool data = false;
    for (std::string line; std::getline(in, line);) {
        // rfind with position 0 tests for a prefix. BEGIN_DATA is itself a prefix of
        // BEGIN_DATA_FORMAT, so the format block has to be excluded explicitly or its column names
        // would be read as rows.
        if (line.rfind("BEGIN_DATA", 0) == 0 && line.rfind("BEGIN_DATA_FORMAT", 0) != 0) {
            data = true;
        } else if (line.rfind("END_DATA", 0) == 0 && line.rfind("END_DATA_FORMAT", 0) != 0) {
            data = false;
        } else if (data && !line.empty()) {
            std::istringstream words(line);
            std::string id, location;
            words >> id >> location;
            // Drops the first and last character, which are the quotes around the location: a
            // six-character word holding 2C17 in quotes becomes 2C17.
            locations.push_back(location.substr(1, location.size() - 2));
        }
    }
    return locations;
}

// Row, then column (A to Z, then 2A to 2Z) of a location such as "2C17".
std::pair<int, int> LayoutPosition(const std::string& location) {
    // "2C17" starts at column 26, adds 2 for C and gives {17, 28}; "C17" gives {17, 2}.
    size_t i = 0;
    int column = 0;
    if (location[0] == '2') {
        column = 26;
        i = 1;
    }
    column += location[i] - 'A';
    // The row comes first in the pair because pairs compare by their first member, so sorting
    // walks along a whole row before going on to the next.
    return {std::stoi(location.substr(i + 1)), column};
}

TEST(qvChartsOnDebianData, CMYKPercentTableIsTheFograData) {
    struct Case {
        const char* file;
        uint32_t rows;
    };
    for (const Case& c : {Case{"FOGRA39L.ti3", 1617}, Case{"FOGRA28L.ti3", 1485}}) {
        SCOPED_TRACE(c.file);
        QV_NEED_FILE(kIccDir + c.file);
        const auto chart = Read(kIccDir + c.file);
        Patches table;
        // The row count also selects the layout. The table is compared in file order, so the same
        // patches in another order would fail.
        TestInkings(qvDeviceSpace::CMYKSpace).AddCMYKPatches(qvCMYKChartLayout{c.rows}, table);
        EXPECT_EQ(DeviceBytes(*chart), ToBytes(table));
    }
}

TEST(qvChartsOnDebianData, TargetsInTheirPublishedOrder) {
    const std::string eci = kArgyllDir + "ECI2002R.ti2";
    QV_NEED_FILE(eci);
    QV_NEED_FILE(kIccDir + "TR002.ti3");
    QV_NEED_FILE(kIccDir + "FOGRA39L.ti3");
    // ECI2002: the reference chart's patches in the layout of its sheet.
    const auto reference = Read(eci);
    const std::vector<std::string> locations = SampleLocations(eci);
    const std::vector<std::vector<int>> patches = DeviceBytes(*reference);
    // The sort below uses patch indices to look up locations, so unequal lengths would read past
    // the end; hence an assertion that stops the test.
    ASSERT_EQ(locations.size(), patches.size());
    std::vector<size_t> layout(patches.size());
    for (size_t i = 0; i < layout.size(); ++i) layout[i] = i;
    // Indices are sorted instead of patches, which keeps each patch tied to its location. The
    // result is only well defined when no two patches share a location, since std::sort does not
    // keep the order of equals.
    std::sort(layout.begin(), layout.end(),
              [&](size_t a, size_t b) { return LayoutPosition(locations[a]) < LayoutPosition(locations[b]); });
    std::vector<std::vector<int>> inLayout;
    for (size_t i : layout) inLayout.push_back(patches[i]);
    EXPECT_EQ(Made("CMYK ECI2002 chart"), inLayout);

    // IT8.7/3: the characterisation data patch for patch.
    EXPECT_EQ(Made("CMYK [IT8.7/3 chart]"), DeviceBytes(*Read(kIccDir + "TR002.ti3")));

    // IT8.7/4: every row of the FOGRA39 data once.
    std::vector<std::vector<int>> it874 = Made("CMYK IT8.7/4 chart");
    std::vector<std::vector<int>> fogra = DeviceBytes(*Read(kIccDir + "FOGRA39L.ti3"));
    // Sorting both sides leaves the order out of the comparison but not the number of repeats: a
    // row missing on one side or doubled on the other still fails.
    std::sort(it874.begin(), it874.end());
    std::sort(fogra.begin(), fogra.end());
    EXPECT_EQ(it874, fogra);
}

TEST(qvChartsOnDebianData, StandardChartIdentification) {
    struct Case {
        std::string path;
        bool standard;
    };
    const Case cases[] = {{kIccDir + "FOGRA39L.ti3", true},        {kIccDir + "FOGRA28L.ti3", true},
                          {kIccDir + "TR002.ti3", true},           {kArgyllDir + "ECI2002.ti2", true},
                          {kArgyllDir + "FograStrip3_3.ti2", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QV_NEED_FILE(c.path);
        const auto chart = Read(c.path);
        EXPECT_EQ(qvIsStandardChart(*chart), c.standard);
        // Being a standard chart and having a chart type are separate answers: the standard files
        // and the strip alike are expected to give qvChartTypeOther.
        EXPECT_EQ(qvIdentifyChartType(chart, qvCountedPointer<qvDictionary>()), qvChartTypeOther);
    }
    QV_NEED_FILE(kIccDir + "FOGRA39L.ti3");
    auto fogra = Read(kIccDir + "FOGRA39L.ti3");
    // The measurement check reports the standard chart.
    uint32_t status = 0;
    // Starts out false, so the true expected below has to come from the check.
    bool standard = false;
    qvMeasurementDataCheck(*fogra, status, nullptr, standard);
    EXPECT_TRUE(standard);
    // Without its two paper patches (rows 1367 and 1) it is none.
    fogra->RemovePatch(1366);
    // The higher index is removed first. Taking out index 0 before it would move row 1367 from
    // index 1366 to 1365, and the wrong patch would go.
    fogra->RemovePatch(0);
    // 1617 rows less the two removed.
    ASSERT_EQ(fogra->GetPatchCount(), 1615u);
    EXPECT_FALSE(qvIsStandardChart(*fogra));
    // The flag still holds the result of the first check, so the false expected next must be
    // written by this call.
    qvMeasurementDataCheck(*fogra, status, nullptr, standard);
    EXPECT_FALSE(standard);
}

// Invented Lab values for every patch.
qvCountedPointer<qvChartData> ChartOf(const qvDeviceSpace& space, const Patches& patches) {
    qvCountedPointer<qvChartData> chart(new qvChartData());
    std::vector<qvLabTriple> lab;
    for (size_t i = 0; i < patches.size(); ++i) {
        // The first value falls from 100 to 10 as the first channel goes from 0 to 1, and the
        // second cycles through 0 to 3 in steps of 0.5. Index 8 with a first channel of 0.5 gives
        // 55, 0.5 and -1. Patches need at least one channel.
        lab.push_back(qvLabTriple{100.0 - 90.0 * patches[i][0], 0.5 * static_cast<double>(i % 7), -1.0});
    }
    chart->SetLabData(space, patches, lab);
    std::vector<std::string> ids;
    for (size_t i = 0; i < patches.size(); ++i) ids.push_back(std::to_string(i + 1));
    chart->SetSampleIds(ids);
    return chart;
}

qvCountedPointer<qvChartData> WrittenAndReadBack(const qvChartData& chart) {
    qvCGATSReader writer;
    std::string header;
    // The text stays in memory, and a second reader object parses it, so nothing held by the
    // writer can reach the result.
    const std::string text = qvCGATSReader::EnsureFileIdentifier(writer.BuildCGATSDataString(&chart, header));
    qvCGATSReader reader;
    return reader.ReadChartDataFromString(text);
}

// "CMYKR Full chart" gives the space of "CMYKR". In a name without a space, find returns npos and
// the whole name is taken as letters.
qvDeviceSpace SpaceOfName(const std::string& name) { return SpaceOf(name.substr(0, name.find(' '))); }

TEST(qvChartsOnDebianData, BuiltInChartsWrittenAndReadBackMatchTheirNames) {
    for (uint32_t n = 3; n <= 7; ++n) {
        qvDictionary options;
        options.AddUInt32("Channels", n);
        for (const std::string& name : qvChartInkingsFactory::FindAvailableCharts(options)) {
            SCOPED_TRACE(name);
            const auto back =
                WrittenAndReadBack(*ChartOf(SpaceOfName(name), qvChartInkingsFactory::CreateChartInkings(name)));
            // The space must survive the round trip under the same letters before the name and
            // standard checks mean anything, so a mismatch ends the test here.
            ASSERT_EQ(back->GetDeviceSpace().GetDeviceSpaceID(), name.substr(0, name.find(' ')));
            EXPECT_TRUE(qvChartMatchesChartType(*back, name));
            EXPECT_TRUE(qvIsStandardChart(*back));
        }
    }
    const Patches p25 = qvChartInkingsFactory::CreateChartInkings("CMYK P2P25 chart");
    Patches both = qvChartInkingsFactory::CreateChartInkings("CMYK P2P51 chart");
    // P2P51 comes first and P2P25 follows it; the combined chart is expected to be identified as
    // P2P51.
    both.insert(both.end(), p25.begin(), p25.end());
    struct Case {
        const char* name;
        Patches patches;
        uint32_t code;
    };
    const Case cases[] = {{"P2P25", p25, qvChartTypeP2P25},
                          {"P2P51", qvChartInkingsFactory::CreateChartInkings("CMYK P2P51 chart"), qvChartTypeP2P51},
                          {"P2P51 with P2P25", both, qvChartTypeP2P51},
                          {"Compact", qvChartInkingsFactory::CreateChartInkings("CMYK Compact chart"), qvChartTypeOther}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto back = WrittenAndReadBack(*ChartOf(qvDeviceSpace::CMYKSpace, c.patches));
        EXPECT_EQ(qvIdentifyChartType(back, qvCountedPointer<qvDictionary>()), c.code);
    }
}

}  // namespace

#undef QV_NEED_FILE
