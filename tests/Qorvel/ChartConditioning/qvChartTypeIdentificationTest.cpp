// Chart-type identification over a small catalogue of standard charts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ChartConditioning/qvChartTypeIdentification.h"
#include "Utilities/qvException.h"

namespace {

// The length of the list sets the channel count, so Coord({0.5}) and Coord({0.5, 0.0}) are
// different coordinates, which the ordering test relies on.
qvDeviceCoord Coord(std::vector<double> v) {
    qvDeviceCoord c(static_cast<uint32_t>(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) c[i] = v[i];
    return c;
}

// Standard charts by chart-type name; unknown names are "Unsupported chart".
class Catalogue : public qvStandardChartSource {
public:
    std::map<std::string, std::vector<qvDeviceCoord>> charts;
    // Keyed by channel count. Nothing ties these names to the charts map, so a test can list a
    // chart whose inkings are then refused.
    std::map<uint32_t, std::vector<std::string>> available;
    // Mutable because the const CreateChartInkings appends to it. A name is recorded before the
    // lookup, so refused names appear here too, in the order of the requests.
    mutable std::vector<std::string> asked;

    std::vector<qvDeviceCoord> CreateChartInkings(const std::string& name) const override {
        asked.push_back(name);
        auto found = charts.find(name);
        // The message matters as well as the type: StandardChartTest expects a chart refused with
        // this text to be skipped, while the same exception with another text has to reach the
        // caller.
        if (found == charts.end()) throw qvNotSupportedException("Unsupported chart", QV_HERE);
        return found->second;
    }
    std::vector<std::string> FindAvailableCharts(uint32_t channels) const override {
        auto found = available.find(channels);
        return found == available.end() ? std::vector<std::string>() : found->second;
    }
};

// Each patch gets the same Lab colour, so charts of one space differ in their device values alone.
qvChartData Chart(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords) {
    qvChartData chart;
    chart.SetLabData(space, coords, std::vector<qvLabTriple>(coords.size(), qvLabTriple{50, 0, 0}));
    return chart;
}

// Gives steps + 1 patches with both ends included: steps = 4 yields 0, 0.25, 0.5, 0.75 and 1 in
// the chosen channel. steps must be at least 1, since 0 would divide zero by zero and store a NaN.
std::vector<qvDeviceCoord> Ramp(uint32_t channels, uint32_t channel, int steps) {
    std::vector<qvDeviceCoord> out;
    for (int s = 0; s <= steps; ++s) {
        qvDeviceCoord c(channels);
        // Without the cast the integer division would give 0 for each step but the last.
        c[channel] = s / static_cast<double>(steps);
        out.push_back(c);
    }
    return out;
}

TEST(qvChartType, EightBitOrdering) {
    const qvDeviceCoordLess8Bit less;
    // 0.5 * 255 = 127.5 and 0.502 * 255 = 128.01 both round to 128, so neither sorts before the
    // other; 0.504 * 255 = 128.52 rounds to 129.
    EXPECT_FALSE(less(Coord({0.5}), Coord({0.502})));  // both 128
    EXPECT_TRUE(less(Coord({0.5}), Coord({0.504})));   // 128 < 129
    // The first channel decides, though the second would order the pair the other way.
    EXPECT_TRUE(less(Coord({0.2, 0.9}), Coord({0.3, 0.1})));
    // A strict ordering has to call equal keys not less, even when they have no channels, or
    // sorted containers would misbehave.
    EXPECT_FALSE(less(qvDeviceCoord(), qvDeviceCoord()));
    // With equal leading values, the coordinate with fewer channels comes first.
    EXPECT_TRUE(less(Coord({0.5}), Coord({0.5, 0.0})));
    // Converting a double this large straight to a 32-bit integer is undefined in C++, so the
    // result is expected to stop at the largest value.
    EXPECT_EQ(qvDeviceValue8Bit(1e300), INT32_MAX);
}

TEST(qvChartType, PatchSetComparison) {
    Catalogue cat;
    cat.charts["CMY Ref"] = {Coord({0, 0, 0}), Coord({0.5, 0, 0}), Coord({1, 1, 0})};
    struct Case {
        const char* name;
        std::vector<qvDeviceCoord> patches;
        bool matches;
    };
    // The match runs one way: each reference patch must be found in the chart, and surplus patches
    // do no harm. 0.504 becomes 129 against 128 for 0.5, yet it matches because it is only 0.004
    // away; 0.506 is 0.006 away and fails. The last case has four patches, more than the
    // reference's three, but only two distinct ones, and none at 0.5.
    const Case cases[] = {
        {"same, reordered", {Coord({1, 1, 0}), Coord({0, 0, 0}), Coord({0.5, 0, 0})}, true},
        {"extra patches",
         {Coord({1, 1, 0}), Coord({0, 0, 0}), Coord({0.5, 0, 0}), Coord({0, 0, 1})}, true},
        {"8-bit equal", {Coord({1, 1, 0}), Coord({0, 0, 0}), Coord({0.502, 0, 0})}, true},
        {"within 0.005", {Coord({1, 1, 0}), Coord({0, 0, 0}), Coord({0.504, 0, 0})}, true},
        {"beyond 0.005", {Coord({1, 1, 0}), Coord({0, 0, 0}), Coord({0.506, 0, 0})}, false},
        {"duplicates count once",
         {Coord({1, 1, 0}), Coord({1, 1, 0}), Coord({0, 0, 0}), Coord({0, 0, 0})}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvChartMatchesChartType(Chart(qvDeviceSpace::CMYSpace, c.patches), "CMY Ref", cat),
                  c.matches);
    }
}

TEST(qvChartType, ECI2002DropsTheSingleInk98PercentPatches) {
    Catalogue cat;
    std::vector<qvDeviceCoord> eci = {Coord({0, 0, 0, 0}), Coord({0.5, 0.5, 0, 0})};
    for (uint32_t c = 0; c < 4; ++c) {
        qvDeviceCoord p(4);
        p[c] = 0.98;
        eci.push_back(p);
    }
    // The same six patches stand under both names and the chart holds only the first two, so the
    // differing results below can come from the name alone.
    cat.charts["CMYK ECI2002 chart"] = eci;
    cat.charts["CMYK Other"] = eci;
    const qvChartData chart =
        Chart(qvDeviceSpace::CMYKSpace, {Coord({0, 0, 0, 0}), Coord({0.5, 0.5, 0, 0})});
    EXPECT_TRUE(qvChartMatchesChartType(chart, "CMYK ECI2002 chart", cat));
    EXPECT_FALSE(qvChartMatchesChartType(chart, "CMYK Other", cat));
}

TEST(qvChartType, IdentifyChartTypeCodes) {
    Catalogue cat;
    // The three ramps run along different channels, so none of them contains another and a chart
    // matches two types only when join puts them together.
    const std::vector<qvDeviceCoord> p25 = Ramp(4, 0, 4);
    std::vector<qvDeviceCoord> p51 = Ramp(4, 1, 4);
    const std::vector<qvDeviceCoord> it873 = Ramp(4, 2, 2);
    cat.charts["CMYK P2P25 chart"] = p25;
    cat.charts["CMYK P2P51 chart"] = p51;
    cat.charts["CMYK [IT8.7/3 chart]"] = it873;
    cat.charts["CMYK Compact chart"] = Ramp(4, 3, 10);

    auto join = [](std::vector<qvDeviceCoord> a, const std::vector<qvDeviceCoord>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto chart = [](const qvDeviceSpace& s, const std::vector<qvDeviceCoord>& c) {
        return qvCountedPointer<qvChartData>(new qvChartData(Chart(s, c)));
    };
    struct Case {
        const char* name;
        qvCountedPointer<qvChartData> chart;
        uint32_t code;
    };
    // The mixed charts fix the precedence: P2P51 wins over P2P25 when both are present, and a
    // chart that also holds the IT8.7/3 patches is Other although P2P25 matches. A null chart
    // gives None instead of failing.
    const Case cases[] = {
        {"none", qvCountedPointer<qvChartData>(), qvChartTypeNone},
        {"RGB", chart(qvDeviceSpace::RGBSpace, Ramp(3, 0, 4)), qvChartTypeOther},
        {"P2P25", chart(qvDeviceSpace::CMYKSpace, p25), qvChartTypeP2P25},
        {"P2P51", chart(qvDeviceSpace::CMYKSpace, p51), qvChartTypeP2P51},
        {"both", chart(qvDeviceSpace::CMYKSpace, join(p25, p51)), qvChartTypeP2P51},
        {"IT8.7/3 with P2P25", chart(qvDeviceSpace::CMYKSpace, join(p25, it873)), qvChartTypeOther},
        {"unknown CMYK", chart(qvDeviceSpace::CMYKSpace, Ramp(4, 3, 3)), qvChartTypeOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvIdentifyChartType(c.chart, qvCountedPointer<qvDictionary>(), cat), c.code);
    }
}

TEST(qvChartType, StandardChartTest) {
    Catalogue cat;
    cat.charts["CMYK [IT8.7/3 chart]"] = Ramp(4, 0, 2);
    cat.charts["CMYK P2P25 chart"] = Ramp(4, 1, 2);
    cat.charts["CMYK P2P51 chart"] = Ramp(4, 2, 2);
    // This ramp needs a patch at 0.5, which the Full ramp in steps of 0.2 lacks. The Full case
    // therefore cannot pass through the Compact chart and has to be found from the list.
    cat.charts["CMYK Compact chart"] = Ramp(4, 3, 2);
    cat.charts["CMYK Full chart"] = Ramp(4, 3, 5);
    cat.charts["RGB Small chart"] = Ramp(3, 0, 3);
    cat.charts["RGB Unused chart"] = Ramp(3, 1, 3);
    // P2P51 is left out of this list on purpose of the first case: it must be found without being
    // listed.
    cat.available[4] = {"CMYK Compact chart", "CMYK Full chart"};
    // "RGB Gone chart" is listed but unknown to the inkings: skipped.
    cat.available[3] = {"RGB Small chart", "RGB Gone chart", "RGB Unused chart"};

    struct Case {
        const char* name;
        qvDeviceSpace space;
        std::vector<qvDeviceCoord> patches;
        bool standard;
    };
    // The last case runs along channel 2, which no RGB chart here uses, so the search has to get
    // past the refused name and through the whole list before answering false.
    const Case cases[] = {
        {"P2P51", qvDeviceSpace::CMYKSpace, Ramp(4, 2, 2), true},
        {"Full chart from the list", qvDeviceSpace::CMYKSpace, Ramp(4, 3, 5), true},
        {"no CMYK chart", qvDeviceSpace::CMYKSpace, Ramp(4, 0, 7), false},
        // No "Compact chart" for three channels: skipped, the list is tried.
        {"RGB from the list", qvDeviceSpace::RGBSpace, Ramp(3, 0, 3), true},
        {"no RGB chart", qvDeviceSpace::RGBSpace, Ramp(3, 2, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvIsStandardChart(Chart(c.space, c.patches), cat), c.standard);
    }
    // Names are formed from each chart's own identifier.
    cat.asked.clear();
    // The list was cleared just before, so front() is the first name this call asks for. The
    // catalogue refuses that name, but it is still recorded.
    qvIsStandardChart(Chart(qvDeviceSpace::RGBSpace, Ramp(3, 0, 3)), cat);
    EXPECT_EQ(cat.asked.front(), "RGB Compact chart");

    // Other failures of the inkings pass through.
    class Failing : public Catalogue {
        // Same exception type as the catalogue's refusal, with a different message; treating it as
        // a missing chart would hide a real failure.
        std::vector<qvDeviceCoord> CreateChartInkings(const std::string&) const override {
            throw qvNotSupportedException("Unsupported colorant specified", QV_HERE);
        }
    } failing;
    EXPECT_THROW(qvIsStandardChart(Chart(qvDeviceSpace::CMYKSpace, Ramp(4, 0, 2)), failing),
                 qvNotSupportedException);
}

// The engine's own standard charts, through the chart-inkings factory.
TEST(qvChartType, EngineStandardCharts) {
    const std::vector<qvDeviceCoord> p51 = qvEngineStandardCharts().CreateChartInkings("CMYK P2P51 chart");
    // Stops the test here if the size is wrong, because end() - 1 below is undefined for an empty
    // vector.
    ASSERT_EQ(p51.size(), 300u);
    EXPECT_EQ(qvEngineStandardCharts().FindAvailableCharts(3),
              (std::vector<std::string>{"RGB 1728 chart", "RGB 2744 chart", "RGB 4096 chart"}));
    // Since duplicates count once, the expected mismatch holds only while the last patch has no
    // equal or near neighbour among the other 299.
    std::vector<qvDeviceCoord> shortened(p51.begin(), p51.end() - 1);
    struct Case {
        const char* name;
        qvDeviceSpace space;
        std::vector<qvDeviceCoord> patches;
        bool standard;
        uint32_t code;
    };
    // Being standard and having a type code are separate answers: the RGB 2744 chart is standard,
    // yet its code is Other.
    const Case cases[] = {
        {"P2P51", qvDeviceSpace::CMYKSpace, p51, true, qvChartTypeP2P51},
        {"P2P51 less a patch", qvDeviceSpace::CMYKSpace, shortened, false, qvChartTypeOther},
        {"RGB chart from the list", qvDeviceSpace::RGBSpace,
         qvEngineStandardCharts().CreateChartInkings("RGB 2744 chart"), true, qvChartTypeOther},
        {"a ramp", qvDeviceSpace::CMYKSpace, Ramp(4, 0, 7), false, qvChartTypeOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qvCountedPointer<qvChartData> chart(new qvChartData(Chart(c.space, c.patches)));
        EXPECT_EQ(qvIsStandardChart(*chart), c.standard);
        EXPECT_EQ(qvIdentifyChartType(chart, qvCountedPointer<qvDictionary>()), c.code);
    }
    EXPECT_TRUE(qvChartMatchesChartType(Chart(qvDeviceSpace::CMYKSpace, p51), "CMYK P2P51 chart"));
    // Eight channels: the factory knows no charts for them.
    EXPECT_THROW(qvIsStandardChart(Chart(qvDeviceSpace(8), Ramp(8, 0, 2))), qvNotSupportedException);
}

}  // namespace
