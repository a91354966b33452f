// Measurement-data and chart-data checks: argument order, list shapes, the
// statuses written, and the standard charts shipped with Debian.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zuTestSupport.h"

TEST(zuChecks, MeasurementDataCheckStatusesAndShapes) {
    // The key is passed to every call below and keeps the text of the last error, which the
    // assertions print or compare.
    zuTestKey key;
    // CMY with solids; patches: paper at L* 70, paper at 95, a negative L*.
    double device[9] = {0, 0, 0, 0, 0, 0, 1, 0, 0};
    // One Lab triple for each device channel, so three device channels need three solids. The
    // "solids one short" row below breaks just this rule.
    double solids[9] = {55, -37, -50, 48, 74, -3, 89, -5, 93};
    double lab[9] = {70, 0, 0, 95, 0, 0, -5, 0, 0};
    // The list handed to the call covers three entries, and the fourth stays at -9 to show that
    // nothing is written past the list's end.
    int32_t statuses[4] = {-9, -9, -9, -9};
    zuDoubleList dev{3, 3, device}, data{3, 3, lab}, sol{3, 3, solids};
    zuSInt32List st{3, 0, statuses};
    zuSInt32List* out = &st;
    ASSERT_EQ(zuMeasurementDataCheck(key, 1, &dev, &data, &sol, &out), 0) << key.Message();
    // Patch by patch: the paper patch at L* 70 gets 2, the paper at 95 gets 0, the negative L*
    // gets 1, and the guard keeps its -9.
    EXPECT_EQ(std::vector<int32_t>(statuses, statuses + 4), (std::vector<int32_t>{2, 0, 1, -9}));
    // With type 7 the same lists pass and the three statuses become 0, so the 2 and the 1 of the
    // previous call are overwritten rather than left standing.
    ASSERT_EQ(zuMeasurementDataCheck(key, 7, &dev, &data, &sol, &out), 0);
    EXPECT_EQ(std::vector<int32_t>(statuses, statuses + 4), (std::vector<int32_t>{0, 0, 0, -9}));

    // Both lists differ from the accepted ones in one count alone. The four-channel list describes
    // more doubles than the nine in the array, so the refusal has to come from the counts and not
    // from the values.
    zuDoubleList shortSolids{3, 2, solids}, wrongData{4, 3, lab};
    zuSInt32List wide{4, 0, statuses}, noData{3, 0, nullptr};
    // The call takes the address of a list pointer, so each faulty list needs a pointer variable
    // of its own, and a null pointer is a separate case from a null address.
    zuSInt32List *wideOut = &wide, *noDataOut = &noData, *nullOut = nullptr;
    const struct {
        const char* what;
        uint32_t type;
        const zuDoubleList *d, *v, *s;
        zuSInt32List** o;
        int32_t status;
        std::string message;
    } rows[] = {
        {"null list", 1, &dev, nullptr, &sol, &out, 13, "One of the parameters was NULL"},
        {"null status record", 1, &dev, &data, &sol, &nullOut, 13, "One of the parameters was NULL"},
        {"data channels", 1, &dev, &wrongData, &sol, &out, -104, "inDataList"},
        {"solids one short", 1, &dev, &data, &shortSolids, &out, -104, "inLabList"},
        {"status room", 1, &dev, &data, &sol, &wideOut, 13,
         "mismatch of number of points in outMeasureStatus to inDeviceCoordList"},
        {"status data", 1, &dev, &data, &sol, &noDataOut, 13, "outMeasureStatus->data is NULL"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Refilled for each row, because the accepted calls above left zeros here and a refused
        // call must be seen to write nothing.
        std::fill(std::begin(statuses), std::end(statuses), -9);
        EXPECT_EQ(zuMeasurementDataCheck(key, r.type, r.d, r.v, r.s, r.o), r.status);
        // Compares just the start of the message, so a row may give the leading words, such as the
        // name of the list at fault.
        EXPECT_EQ(key.Message().compare(0, r.message.size(), r.message), 0) << key.Message();
        EXPECT_EQ(statuses[0], -9);
    }
}

TEST(zuChecks, ChartDataCheckOnStandardAndOtherCharts) {
    zuTestKey key;
    const struct {
        const char* path;
        uint32_t standard;
    } charts[] = {
        {"/usr/share/color/icc/FOGRA39L.ti3", 1},
        {"/usr/share/color/icc/TR002.ti3", 1},
        {"/usr/share/color/argyll/ref/ECI2002.ti2", 1},
    };
    for (const auto& c : charts) {
        // A chart that is not installed is passed over, so the test also runs on systems without
        // these packages.
        if (!std::filesystem::exists(c.path)) continue;
        SCOPED_TRACE(c.path);
        zuHandle* chart = nullptr;
        ASSERT_EQ(zuLoadChartData(key, c.path, &chart), 0) << key.Message();
        uint32_t patches = 0;
        zuGetNumberOfPatches(key, chart, &patches);
        // One entry more than there are patches, as a guard. The list is given that larger size
        // too, so room to spare is accepted here, and the last entry must still be -9 afterwards.
        std::vector<int32_t> statuses(patches + 1, -9);
        zuSInt32List st{patches + 1, 0, statuses.data()};
        zuSInt32List* out = &st;
        uint32_t result = 99, standard = 99, type = 99;
        // Plants an old error on the key, so that the code of 0 read after the call proves that
        // success clears it.
        key.Object()->SetLastError(11, "earlier");
        ASSERT_EQ(zuChartDataCheck(key, chart, nullptr, &result, &out, &standard), 0) << key.Message();
        EXPECT_EQ(key.Code(), 0);
        EXPECT_EQ(standard, c.standard);
        EXPECT_LE(result, 3u);
        EXPECT_EQ(statuses[patches], -9);
        for (uint32_t i = 0; i < patches; ++i) ASSERT_TRUE(statuses[i] == 0 || statuses[i] == 1);
        EXPECT_EQ(zuGetChartType(key, chart, &type, nullptr), 0);
        EXPECT_EQ(type, 2u);
        zuSInt32List noData{3, 0, nullptr};
        zuSInt32List* noDataOut = &noData;
        EXPECT_EQ(zuChartDataCheck(key, chart, nullptr, &result, &noDataOut, &standard), 13);
        zuRelease(chart);
    }
    // A density chart's handle is refused.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zuCheckTest_" + std::to_string(::getpid()) + ".txt")).string();
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the load below opens it. The process id in the name keeps parallel runs apart.
    std::ofstream(path) << "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C D_RED D_GREEN D_BLUE D_VIS\n"
                           "END_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 0 0.1 0.1 0.1 0.1\nEND_DATA\n";
    zuHandle* density = nullptr;
    {
        ASSERT_EQ(zuLoadDensityChartData(key, path.c_str(), 5, &density), 0) << key.Message();
        // The file can go at once, since the loaded handle is what the rest of the test uses.
        std::remove(path.c_str());
        uint32_t result = 0, standard = 0;
        int32_t s[1];
        zuSInt32List st{1, 0, s};
        zuSInt32List* out = &st;
        EXPECT_EQ(zuChartDataCheck(key, density, nullptr, &result, &out, &standard), -103);
        zuRelease(density);
    }
}
