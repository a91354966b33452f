// The chart-inkings factory: the lists, making charts by name, the same list
// for the same name in any call, thread and process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <thread>

#include "ChartInkings/qvChartInkingsFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvChartInkingsTestSupport.h"
#include "qvTestSupport.h"

namespace {

std::vector<std::string> ListFor(const qvDictionary& options) {
    return qvChartInkingsFactory::FindAvailableCharts(options);
}

// Stores the count as an unsigned 32-bit entry, the type the factory reads; the Lists test shows
// that other types are ignored.
std::vector<std::string> ListFor(uint32_t channels) {
    qvDictionary options;
    options.AddUInt32("Channels", channels);
    return ListFor(options);
}

// Every listed name of every channel count, and the large and medium charts
// of seven colorants.
std::vector<std::string> EveryChart() {
    // Two CMYK names stand in both the one-channel and the four-channel list, so the result holds
    // duplicates. The last two names are in none of the lists and have to be added by hand.
    std::vector<std::string> names;
    for (uint32_t n = 1; n <= 7; ++n) {
        for (const std::string& name : ListFor(n)) names.push_back(name);
    }
    names.push_back("CMYKRGB large chart");
    names.push_back("CMYKRGB medium chart");
    return names;
}

// A digest of the 8-bit values and channel counts of every chart.
uint64_t Digest(const std::vector<std::string>& names) {
    uint64_t h = 1469598103934665603ull;
    // Xor followed by a multiply makes the digest depend on order as well as on values. The
    // product wraps modulo 2^64, which is well defined for unsigned types.
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (const std::string& name : names) {
        const Patches chart = qvChartInkingsFactory::CreateChartInkings(name);
        // Mixing in the chart size and each channel count keeps the boundaries in the digest: the
        // same bytes split differently between patches or charts give another input sequence.
        mix(chart.size());
        for (const qvDeviceCoord& p : chart) {
            mix(p.GetNumChannels());
            for (int v : ToBytes(p)) mix(static_cast<uint64_t>(v));
        }
    }
    return h;
}

TEST(qvChartInkingsFactory, Lists) {
    const std::vector<std::vector<std::string>> lists = {
        {"A 21 chart", "A 33 chart", "CMYK [IT8.7/3 chart]", "CMYK IT8.7/4 chart", "CMYK ECI2002 chart", "CMYK RW chart"},
        {"2CC 144 2C chart", "2CC 196 2C chart", "2CC 256 2C chart"},
        {"RGB 1728 chart", "RGB 2744 chart", "RGB 4096 chart"},
        {"CMYK IT8.7/4 chart", "CMYK ECI2002 chart", "CMYK Compact chart", "CMYK Full chart", "CMYK P2P25 chart",
         "CMYK P2P51 chart"},
        {"CMYKR Full chart", "CMYKG Full chart", "CMYKB Full chart", "CMYKR Compact chart", "CMYKG Compact chart",
         "CMYKB Compact chart"},
        {"CMYKRG Full chart", "CMYKGB Full chart", "CMYKRB Full chart", "CMYKRG Compact chart", "CMYKGB Compact chart",
         "CMYKRB Compact chart"},
        {"CMYKRGB Full chart", "CMYKRGB Compact chart"}};
    // The lists are stored from one channel up, so n channels are found at index n - 1.
    for (uint32_t n = 1; n <= 7; ++n) EXPECT_EQ(ListFor(n), lists[n - 1]) << n;
    // "Channels" missing or of another type: four channels.
    qvDictionary missing, sint, dbl;
    sint.AddSInt32("Channels", 3);
    dbl.AddDouble("Channels", 3.0, false);
    // Were the signed or the double 3 read as a count, the RGB list at index 2 would come back
    // instead of the one at index 3.
    for (const qvDictionary* options : {&missing, &sint, &dbl}) EXPECT_EQ(ListFor(*options), lists[3]);
    for (uint32_t n : {0u, 8u, 15u, 4000000000u}) {
        EXPECT_EQ(Failure([&] { ListFor(n); }), std::make_pair(23, std::string("Unsupported number of channels")));
    }
}

TEST(qvChartInkingsFactory, MakingChartsByName) {
    struct Case {
        const char* name;
        size_t count;
        uint32_t channels;
    };
    // Several names are in none of the lists, such as "CM 196 2C chart" and "CMYKO Compact chart":
    // the factory works from the letters and the chart kind and is not limited to what it lists.
    const Case cases[] = {{"CMYK Full chart", 1890, 4},  {"RGB 1728 chart", 1728, 3},     {"A 21 chart", 21, 1},
                          {"2CC 144 2C chart", 144, 2},  {"2CC 256 2C chart", 256, 2},    {"CM 196 2C chart", 196, 2},
                          {"CMYK RW chart", 360, 4},     {"CMYKO Compact chart", 1276, 5}, {"CMYK [IT8.7/3 chart]", 928, 4},
                          {"CMYKV Full chart", 3828, 5}, {"CMYKOGP Full chart", 8352, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Patches chart = qvChartInkingsFactory::CreateChartInkings(c.name);
        ASSERT_EQ(chart.size(), c.count);
        EXPECT_EQ(chart.front().GetNumChannels(), c.channels);
    }
    // The letters set the device space, not the values: charts of the same kind and channel count
    // are equal byte for byte even when their colorants differ.
    EXPECT_EQ(ToBytes(qvChartInkingsFactory::CreateChartInkings("RGBK P2P25 chart")),
              ToBytes(qvChartInkingsFactory::CreateChartInkings("CMYK P2P25 chart")));
    EXPECT_EQ(ToBytes(qvChartInkingsFactory::CreateChartInkings("2CC 196 2C chart")),
              ToBytes(qvChartInkingsFactory::CreateChartInkings("MY 196 2C chart")));

    struct Bad {
        const char* name;
        int32_t code;
        const char* message;
    };
    // Matching is exact in case, letter order and trailing spaces. Unknown letters are reported as
    // colorants. Nine known letters, or none, fail on the channel count. KCMYR has the letters of
    // CMYKR in another order and fails as a color space. The seventeen-letter name fails with code
    // 29 instead.
    const Bad bad[] = {{"cmyk Full chart", 23, "Unsupported colorant specified"},
                       {"2C 144 2C chart", 23, "Unsupported colorant specified"},
                       {"CMYKW Full chart", 23, "Unsupported colorant specified"},
                       {"CMYKRGBOV Full chart", 23, "Unsupported number of channels"},
                       {" Full chart", 23, "Unsupported number of channels"},
                       {"", 23, "Unsupported number of channels"},
                       {"CMYKRGBOVPAAAAAAA Full chart", 29, ""},
                       {"KCMYR Full chart", 23, "Unsupported color space"},
                       {"CMYK full chart", 23, "Unsupported chart"},
                       {"RGB Full chart", 23, "Unsupported chart"},
                       {"A Compact chart", 23, "Unsupported chart"},
                       {"2CC 144 2C chart ", 23, "Unsupported chart"}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const auto failure = Failure([&] { qvChartInkingsFactory::CreateChartInkings(b.name); });
        EXPECT_EQ(failure.first, b.code);
        // The text is compared only for code 23, so the message that comes with code 29 is left
        // open.
        if (b.code == 23) {
            EXPECT_EQ(failure.second, b.message);
        }
    }
    // Letters with no chart kind after them end in a std::out_of_range, not in a qvException.
    for (const char* name : {"CMYK", "RGB", "CM"}) {
        EXPECT_THROW(qvChartInkingsFactory::CreateChartInkings(name), std::out_of_range) << name;
    }
}

// Every chart made twice gives the same list; so does another process.
TEST(qvChartInkingsFactory, OneNameOneList) {
    const std::vector<std::string> names = EveryChart();
    const uint64_t first = Digest(names);
    // Set only in the child process started below. It prints its digest and returns here; without
    // this exit each child would start another one.
    if (std::getenv("QV_CHART_DIGEST_ONLY") != nullptr) {
        std::printf("chart digest %llu\n", static_cast<unsigned long long>(first));
        return;
    }
    EXPECT_EQ(Digest(names), first);
    // /proc/self/exe seen by the shell would be the shell: resolve ours first.
    char self[4096] = {};
    // readlink adds no terminator, so one byte is held back and the returned length bounds the
    // string.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    // Runs the same binary on this one test, with the variable set for the child alone. The quotes
    // keep a path with spaces in one piece.
    FILE* child = popen(("QV_CHART_DIGEST_ONLY=1 '" + std::string(self, static_cast<size_t>(length)) +
                         "' --gtest_filter=qvChartInkingsFactory.OneNameOneList")
                            .c_str(),
                        "r");
    ASSERT_NE(child, nullptr);
    unsigned long long other = 0;
    bool found = false;
    char line[512];
    // Reads to the end even after a match, so the child can finish writing and exit normally.
    // Lines from the test runner fail the scan, and once the digest is found the short circuit
    // keeps it from being overwritten.
    while (std::fgets(line, sizeof line, child) != nullptr) {
        found = found || std::sscanf(line, "chart digest %llu", &other) == 1;
    }
    // Zero means that the child exited normally with status 0, so a failed check in the child
    // fails here too.
    EXPECT_EQ(pclose(child), 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(other, first);
}

TEST(qvChartInkingsFactory, EightThreads) {
    const std::vector<std::string> names = EveryChart();
    std::vector<std::vector<std::vector<int>>> expected;
    // The reference lists are made on one thread before the others start, and the threads only
    // read them.
    for (const std::string& name : names) expected.push_back(ToBytes(qvChartInkingsFactory::CreateChartInkings(name)));
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing it. Each thread
        // counts in its own element, so the counters need no lock.
        threads.emplace_back([&, t] {
            // Each thread starts at its own name.
            for (size_t k = 0; k < names.size(); ++k) {
                // Thread 7, for example, starts at name 21 and wraps round, so different charts
                // are being made at the same moment while each thread still covers the whole list.
                const size_t i = (k + static_cast<size_t>(t) * 3) % names.size();
                if (ToBytes(qvChartInkingsFactory::CreateChartInkings(names[i])) != expected[i]) ++mismatches[t];
            }
        });
    }
    // The counters may be read only after all joins.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
