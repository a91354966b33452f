// Transfer-curve-set calls: metadata, curves by separation name, faults of
// the handles and options, and set files (round trips, xmllint, hand-written
// files, unreadable and unwritable paths).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "zuCurveTestSupport.h"

namespace fs = std::filesystem;

namespace {

class zuCurveSetCallsTest : public zuCurveTestBase {
protected:
    using zuCurveTestBase::Dict;
    zuHandle* Dict(std::vector<std::pair<const char*, const char*>> strings) {
        zuHandle* d = Dict();
        for (const auto& [k, v] : strings) EXPECT_EQ(zuAddDictionaryString(key, d, k, v), 0);
        return d;
    }
    std::string Text(zuHandle* d, const char* name) {
        char buffer[256] = {0};
        uint32_t size = sizeof buffer;
        if (zuGetDictionaryString(key, d, name, &size, buffer) != 0) return "<none>";
        return buffer;
    }
    zuHandle* Set(zuHandle* options = nullptr) {
        zuHandle* s = nullptr;
        EXPECT_EQ(zuCreateTransferCurveSet(key, options, &s), 0) << key.Message();
        return Keep(s);
    }
    // A curve x^gamma of n knots.
    zuHandle* Gamma(double gamma, uint32_t n = 11) {
        std::vector<double> xy;
        for (uint32_t i = 0; i < n; ++i) {
            const double x = static_cast<double>(i) / (n - 1);
            xy.insert(xy.end(), {x, std::pow(x, gamma)});
        }
        zuDoubleList list{2, n, xy.data()};
        zuHandle* c = nullptr;
        uint32_t flag = 0;
        EXPECT_EQ(zuCreateCurveByKnotPoints(key, &list, nullptr, &c, &flag), 0) << key.Message();
        return Keep(c);
    }
    void Add(zuHandle* set, zuHandle* curve, std::vector<std::pair<const char*, const char*>> meta) {
        EXPECT_EQ(zuAddTransferCurve(key, set, Dict(meta), curve), 0) << key.Message();
    }
    zuHandle* Get(zuHandle* set, zuHandle* params) {
        zuHandle* c = nullptr;
        EXPECT_EQ(zuGetTransferCurve(key, params, set, &c), 0) << key.Message();
        return Keep(c);
    }
    std::vector<std::string> Names(zuHandle* set) {
        zuHandle* list = nullptr;
        EXPECT_EQ(zuGetTransferCurveNames(key, set, &list), 0);
        Keep(list);
        uint32_t n = 0;
        zuGetStringListSize(key, list, &n);
        std::vector<std::string> names;
        for (uint32_t i = 0; i < n; ++i) {
            char buffer[128] = {0};
            uint32_t size = sizeof buffer;
            zuGetStringListItem(key, list, i, &size, buffer);
            names.push_back(buffer);
        }
        return names;
    }
};

// The set metadata: defaults, empty and mistyped values, order, and the zone
// offset of the creation date, standard time even while daylight saving time
// is in force.
TEST_F(zuCurveSetCallsTest, SetMetaData) {
    struct Case {
        const char* what;
        zuHandle* options;
        std::vector<std::string> keys;
    };
    zuHandle* creatorInt = Dict();
    zuAddDictionarySInt32(key, creatorInt, "Creator", 5);
    zuHandle* notDict = Set();
    const std::vector<Case> cases = {
        {"none", nullptr, {"Creator", "CreationDate"}},
        {"empty creator", Dict({{"Creator", ""}}), {"CreationDate"}},
        {"creator as integer", creatorInt, {"Creator", "CreationDate"}},
        {"side", Dict({{"Side", "Front"}}), {"Creator", "CreationDate", "Side"}},
        {"set as options", notDict, {"Creator", "CreationDate"}},
        {"all", Dict({{"PrintingCondition", "P"}, {"OperatorName", "O"}, {"CreationDate", "today"}, {"Creator", "me"}}),
         {"Creator", "CreationDate", "OperatorName", "PrintingCondition"}},
    };
    for (const Case& c : cases) {
        zuHandle* set = Set(c.options);
        zuHandle* out = Dict();
        ASSERT_EQ(zuGetTransferCurvesSetMetaData(key, out, set), 0) << c.what << key.Message();
        uint32_t count = 0;
        std::vector<std::string> keys;
        for (const char* k : {"Creator", "CreationDate", "OperatorName", "PressName", "MediaName",
                              "FormPreparationDetails", "Side", "MeasurementFile", "PrintingCondition"})
            if (Text(out, k) != "<none>") keys.push_back(k);
        EXPECT_EQ(keys, c.keys) << c.what;
        (void)count;
    }
    zuHandle* out = Dict();
    zuGetTransferCurvesSetMetaData(key, out, Set());
    EXPECT_EQ(Text(out, "Creator"), "Osterby Tarvo Color Engine");
    EXPECT_TRUE(std::regex_match(Text(out, "CreationDate"),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d+:00)")))
        << Text(out, "CreationDate");
    // A zone one hour east whose daylight saving time lasts the whole year.
    const char* saved = std::getenv("TZ");
    const std::string before = saved != nullptr ? saved : "";
    struct Zone {
        const char* tz;
        const char* ending;
    };
    for (const Zone& z : {Zone{"XST-1XDT,J1/0,J365/25", "+1:00"}, Zone{"UTC0", "+0:00"}, Zone{"EST5", "-5:00"},
                          Zone{"AEST-10", "+10:00"}}) {
        setenv("TZ", z.tz, 1);
        tzset();
        zuHandle* o = Dict();
        zuGetTransferCurvesSetMetaData(key, o, Set());
        const std::string date = Text(o, "CreationDate");
        EXPECT_EQ(date.substr(19), z.ending) << z.tz << " " << date;
    }
    if (saved != nullptr) setenv("TZ", before.c_str(), 1);
    else unsetenv("TZ");
    tzset();

    // A key held as another item type keeps its type and value.
    zuHandle* typed = Dict();
    zuAddDictionaryDouble(key, typed, "Creator", 2.5);
    EXPECT_EQ(zuGetTransferCurvesSetMetaData(key, typed, Set()), 0);
    double v = 0;
    EXPECT_EQ(zuGetDictionaryDouble(key, typed, "Creator", &v), 0);
    EXPECT_EQ(v, 2.5);
}

// Curves by separation name: case-blind lookup, DEFAULT fallback, exact
// metadata lookup, duplicates, copies; and the faults with their messages.
TEST_F(zuCurveSetCallsTest, CurvesAndFaults) {
    zuHandle* set = Set();
    zuHandle* cyan = Gamma(0.5);
    Add(set, cyan, {{"Separation", "Cyan"}, {"TransferCurveID", "7"}, {"PrintingUnitNumber", ""}});
    Add(set, Gamma(2.0), {{"Separation", "Cyan"}});
    Add(set, Gamma(0.8), {{"Separation", "DEFAULT"}});
    zuRelease(cyan);
    handles_.erase(std::find(handles_.begin(), handles_.end(), cyan));
    uint32_t count = 0;
    ASSERT_EQ(zuGetNumberOfTransferCurves(key, set, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Names(set), (std::vector<std::string>{"Cyan", "Cyan", "DEFAULT"}));

    zuHandle* exact = Dict({{"Separation", "Cyan"}});
    EXPECT_NEAR(At(Get(set, exact), 0.5), std::sqrt(0.5), 1e-12);
    EXPECT_EQ(Text(exact, "TransferCurveID"), "7");
    EXPECT_EQ(Text(exact, "PrintingUnitNumber"), "<none>");
    zuHandle* lower = Dict({{"Separation", "cyan"}});
    EXPECT_NEAR(At(Get(set, lower), 0.5), std::sqrt(0.5), 1e-12);
    EXPECT_EQ(Text(lower, "TransferCurveID"), "<none>");
    zuHandle* other = Dict({{"Separation", "Black"}});
    EXPECT_NEAR(At(Get(set, other), 0.5), std::pow(0.5, 0.8), 1e-12);
    EXPECT_EQ(Text(other, "TransferCurveID"), "<none>");
    zuHandle* without = Set();
    EXPECT_NEAR(At(Get(without, Dict()), 0.25), 0.25, 1e-12);

    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t status;
        const char* message;
    };
    zuHandle* c = Gamma(1.0);
    zuHandle* out = nullptr;
    const std::vector<Case> cases = {
        {"metadata, empty separation", [&] { return zuGetTransferCurvesSetMetaData(key, Dict({{"Separation", ""}}), set); },
         13, "The inExtraParams needs a ZUKey_Separation value. A separation name is required."},
        {"metadata, no dictionary", [&] { return zuGetTransferCurvesSetMetaData(key, nullptr, set); }, 13,
         "The ioExtraParams was nil. A separation name is required."},
        {"metadata, curve as set", [&] { return zuGetTransferCurvesSetMetaData(key, Dict(), c); }, 13,
         "The inCurveSet was bad."},
        {"curve, empty separation", [&] { return zuGetTransferCurve(key, Dict({{"Separation", ""}}), set, &out); }, 13,
         "needs a ZUKey_Separation"},
        {"curve, set as dictionary", [&] { return zuGetTransferCurve(key, set, set, &out); }, 13,
         "The inExtraParams was nil. A separation name is required."},
        {"add, empty separation", [&] { return zuAddTransferCurve(key, without, Dict({{"Separation", ""}}), c); }, 0, ""},
        {"add, null set", [&] { return zuAddTransferCurve(key, nullptr, Dict(), c); }, 13, "The inCurveSet was bad."},
        {"add, set as curve", [&] { return zuAddTransferCurve(key, set, Dict(), set); }, 13, "The inCurve was bad."},
        {"add, null curve", [&] { return zuAddTransferCurve(key, set, Dict(), nullptr); }, 13, ""},
        {"count, null out", [&] { return zuGetNumberOfTransferCurves(key, set, nullptr); }, 13, ""},
        {"names, curve as set", [&] { return zuGetTransferCurveNames(key, c, &out); }, 13, "The inCurveSet was bad."},
        {"create, null out", [&] { return zuCreateTransferCurveSet(key, nullptr, nullptr); }, 13, ""},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.call(), k.status) << k.what;
        EXPECT_NE(key.Message().find(k.message), std::string::npos) << k.what << ": " << key.Message();
        EXPECT_EQ(out, nullptr) << k.what;
    }
    ASSERT_EQ(zuGetNumberOfTransferCurves(key, set, &count), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Names(without), (std::vector<std::string>{""}));
}

// Set files: save, load, save gives the same bytes, xmllint accepts them, a
// set of 1,001-knot curves keeps its metadata, names and curves (the same
// values); a hand-written file with CRLF and comments loads; the faults.
TEST_F(zuCurveSetCallsTest, Files) {
    zuHandle* set = Set(Dict({{"PressName", "Press <A> & \"B\""}, {"Side", "Back"}}));
    const char* names[] = {"Cyan", "Magenta", "Yellow", "Black"};
    for (int i = 0; i < 4; ++i) Add(set, Gamma(0.6 + 0.2 * i, 1001), {{"Separation", names[i]}, {"TransferCurveID", "id"}});
    const std::string first = Path("set.xml").string(), second = Path("again.xml").string();
    ASSERT_EQ(zuSaveTransferCurveSet(key, set, first.c_str()), 0) << key.Message();
    zuHandle* loaded = nullptr;
    ASSERT_EQ(zuLoadTransferCurveSet(key, first.c_str(), &loaded), 0) << key.Message();
    Keep(loaded);
    ASSERT_EQ(zuSaveTransferCurveSet(key, loaded, second.c_str()), 0);
    EXPECT_EQ(ReadText(first), ReadText(second));
    EXPECT_EQ(std::system(("xmllint --noout '" + first + "'").c_str()), 0);
    EXPECT_EQ(Names(loaded), (std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}));
    zuHandle* meta = Dict();
    ASSERT_EQ(zuGetTransferCurvesSetMetaData(key, meta, loaded), 0);
    EXPECT_EQ(Text(meta, "PressName"), "Press <A> & \"B\"");
    EXPECT_EQ(Text(meta, "Side"), "Back");
    for (int i = 0; i < 4; ++i) {
        zuHandle* params = Dict({{"Separation", names[i]}});
        zuHandle* a = Get(set, params);
        zuHandle* b = Get(loaded, params);
        EXPECT_EQ(Text(params, "TransferCurveID"), "id");
        std::vector<double> x;
        for (int k = 0; k <= 81; ++k) x.push_back(k * 0.0123);
        EXPECT_EQ(Eval(a, x), Eval(b, x)) << names[i];
    }
    // Saving over a file replaces its whole content.
    ASSERT_EQ(zuSaveTransferCurveSet(key, Set(Dict({{"Creator", "x"}, {"CreationDate", "y"}})), second.c_str()), 0);
    EXPECT_EQ(ReadText(second).find("Cyan"), std::string::npos);

    std::ofstream(Path("hand.xml"), std::ios::binary)
        << "<?xml version=\"1.0\"?>\r\n<!-- written by hand -->\r\n"
           "<TransferCurveSet Creator=\"hand\">\r\n  <!-- cyan -->\r\n"
           "  <TransferCurve Separation=\"Cyan\" Curve=\"0 0 0.5 0.4 1 1\"/>\r\n</TransferCurveSet>\r\n";
    zuHandle* hand = nullptr;
    ASSERT_EQ(zuLoadTransferCurveSet(key, Path("hand.xml").string().c_str(), &hand), 0) << key.Message();
    Keep(hand);
    EXPECT_NEAR(At(Get(hand, Dict({{"Separation", "Cyan"}})), 0.5), 0.4, 1e-12);

    std::ofstream(Path("broken.xml")) << "<TransferCurveSet><TransferCurve Curve=\"0 0 1 1\"";
    std::ofstream(Path("other.xml")) << "<Other/>";
    std::ofstream(Path("empty.xml"));
    // A step followed by a third knot at its position.
    std::ofstream(Path("knots.xml"))
        << "<TransferCurveSet><TransferCurve Separation=\"C\" Curve=\"0 0.1 0.1 0 0.1 0 0.1 0.5 1 1\"/>"
           "</TransferCurveSet>";
    struct Case {
        const char* what;
        std::string path;
        int32_t status;
        const char* message = nullptr;
    };
    for (const Case& c : {Case{"parse error", Path("broken.xml").string(), 27},
                          Case{"another document", Path("other.xml").string(), 27},
                          Case{"empty file", Path("empty.xml").string(), 17},
                          Case{"missing file", Path("none.xml").string(), 16},
                          Case{"repeated knot", Path("knots.xml").string(), 27,
                               "not a transfer curve set document (the curve of separation \"C\": "
                               "two knots at 0.1)"}}) {
        zuHandle* out = nullptr;
        EXPECT_EQ(zuLoadTransferCurveSet(key, c.path.c_str(), &out), c.status) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
        if (c.message != nullptr) {
            EXPECT_EQ(key.Message(), c.message);
        }
        if (out != nullptr) zuRelease(out);
    }
    EXPECT_EQ(zuSaveTransferCurveSet(key, set, Path("no/set.xml").string().c_str()), 17);
    EXPECT_EQ(zuSaveTransferCurveSet(key, set, "/proc/self/set.xml"), 17);
    EXPECT_EQ(zuSaveTransferCurveSet(key, set, nullptr), 13);
}

// Knots that differ only beyond six digits: a set that loads saves to text
// that loads back to the same curves, knot for knot (the single-curve files
// hold the knots as the bytes of the doubles), and the saved text gives each
// knot as written.
TEST_F(zuCurveSetCallsTest, KnotsAlikeToSixDigitsSaveAndLoadBack) {
    const char* const cases[] = {
        // Three knots a ten-millionth apart: saved as three knots at 0.1,
        // which no longer loads.
        "0 0 0.1 0.5 0.1000001 0.6 0.1000002 0.7 1 1",
        // Two: saved as one position, which loads as a step at 0.1.
        "0 0 0.1 0.5 0.1000001 0.6 1 1",
    };
    // ASSERT ends one case, not the table.
    auto roundTrip = [&](const std::string& knots) {
        const std::string in = Path("in.xml").string(), saved = Path("saved.xml").string();
        std::ofstream(in, std::ios::binary) << "<TransferCurveSet><TransferCurve Separation=\"C\" Curve=\"" << knots
                                            << "\"/></TransferCurveSet>";
        zuHandle* first = nullptr;
        ASSERT_EQ(zuLoadTransferCurveSet(key, in.c_str(), &first), 0) << key.Message();
        Keep(first);
        ASSERT_EQ(zuSaveTransferCurveSet(key, first, saved.c_str()), 0) << key.Message();
        EXPECT_NE(ReadText(saved).find("Curve=\"" + knots + "\""), std::string::npos) << ReadText(saved);
        zuHandle* second = nullptr;
        ASSERT_EQ(zuLoadTransferCurveSet(key, saved.c_str(), &second), 0) << key.Message();
        Keep(second);

        zuHandle* a = Get(first, Dict({{"Separation", "C"}}));
        zuHandle* b = Get(second, Dict({{"Separation", "C"}}));
        const std::string curveA = Path("a.curve").string(), curveB = Path("b.curve").string();
        ASSERT_EQ(zuSaveCurve(key, a, curveA.c_str()), 0) << key.Message();
        ASSERT_EQ(zuSaveCurve(key, b, curveB.c_str()), 0) << key.Message();
        EXPECT_NE(ReadText(curveA).find("XKnots"), std::string::npos);
        EXPECT_EQ(ReadText(curveA), ReadText(curveB));
        const std::vector<double> x{0.05, 0.1, 0.10000005, 0.1000001, 0.10000015, 0.1000002, 0.5, 1};
        EXPECT_EQ(Eval(a, x), Eval(b, x));
    };
    for (const char* knots : cases) {
        SCOPED_TRACE(knots);
        roundTrip(knots);
    }
}

// Curves made through the calls whose values the knots alone do not give (a
// value below x1 other than 0, knots below x1, straight lines between the
// knots), and a Hermite curve as control: each, saved in a set and loaded
// back, and saved in a curve file and loaded back, gives the same value at
// every x; the loaded set and the loaded curve save to the same bytes. The
// control's set file holds its knots as files always have.
TEST_F(zuCurveSetCallsTest, CurvesMadeThroughTheCallsLoadBackAsSaved) {
    const std::vector<double> knots{0, 0, 0.2, 0.1, 0.5, 0.45, 0.8, 0.7, 1, 1};
    auto discontinuity = [&](std::vector<double> v, const std::vector<double>& through) {
        zuHandle* d = Dict();
        EXPECT_EQ(zuAddDictionaryDoubles(key, d, "Discontinuity", 3, v.data()), 0);
        return Knots(through, d);
    };
    // The knots of a curve without options rebuilt with a discontinuity.
    auto rebuilt = [&](std::vector<double> v) {
        zuHandle* d = Dict();
        EXPECT_EQ(zuAddDictionaryDoubles(key, d, "Discontinuity", 3, v.data()), 0);
        zuHandle* c = nullptr;
        EXPECT_EQ(zuCreateDiscontinuousCurve(key, Knots(knots), d, &c), 0) << key.Message();
        return Keep(c);
    };
    // A curve file that interpolates on straight lines.
    auto linear = [&] {
        const std::string path = Path("linear.curve").string();
        std::ofstream(path, std::ios::binary)
            << "<dictionary key=\"Root\">\n\t<uint32 key=\"id\">1668641398</uint32>\n"
               "\t<uint32 key=\"version\">1</uint32>\n\t<double key=\"y0\">0</double>\n"
               "\t<double key=\"x1\">0</double>\n\t<uint8 key=\"linearInterpolateMode\">1</uint8>\n"
               "\t<doubleList key=\"XKnots\" count=\"4\">\n\t\t<value index=\"0\">0</value>\n"
               "\t\t<value index=\"1\">0.25</value>\n\t\t<value index=\"2\">0.5</value>\n"
               "\t\t<value index=\"3\">1</value>\n\t</doubleList>\n"
               "\t<doubleList key=\"YKnots\" count=\"4\">\n\t\t<value index=\"0\">0</value>\n"
               "\t\t<value index=\"1\">0.4</value>\n\t\t<value index=\"2\">0.6</value>\n"
               "\t\t<value index=\"3\">1</value>\n\t</doubleList>\n</dictionary>\n";
        zuHandle* c = nullptr;
        EXPECT_EQ(zuLoadCurve(key, path.c_str(), &c), 0) << key.Message();
        return Keep(c);
    };
    struct Case {
        const char* what;
        std::function<zuHandle*()> make;
        bool knotsOnly;  // the file holds the knots and nothing else
    };
    const std::vector<Case> cases = {
        {"discontinuity with y1 = 0", [&] { return discontinuity({0, 0.3, 0}, knots); }, false},
        {"discontinuity with y0 = 0.2, y1 = 0", [&] { return discontinuity({0.2, 0.3, 0}, knots); }, false},
        {"discontinuity with y1 = 0 at a knot", [&] { return discontinuity({0, 0.2, 0}, knots); }, false},
        {"discontinuity with y1 = 0 past the last knot",
         [&] { return discontinuity({0, 0.5, 0}, {0, 0, 0.2, 0.1, 0.4, 0.3}); }, false},
        {"discontinuous curve with y1 = 0", [&] { return rebuilt({0, 0.3, 0}); }, false},
        {"discontinuity with y0 = 0.2", [&] { return discontinuity({0.2, 0.3, 0.35}, knots); }, false},
        {"linear interpolation", linear, false},
        {"Hermite", [&] { return Knots(knots); }, true},
    };
    std::vector<double> x;
    for (int k = -40; k <= 440; ++k) x.push_back(k * 0.0031);
    for (double v : {0.0, 0.1, 0.2, 0.25, 0.3, 0.5, 0.8, 1.0}) x.insert(x.end(), {v, std::nextafter(v, -1.0), std::nextafter(v, 2.0)});
    // ASSERT ends one case, not the table.
    auto roundTrip = [&](const Case& c) {
        zuHandle* curve = c.make();
        ASSERT_NE(curve, nullptr);
        zuHandle* set = Set();
        Add(set, curve, {{"Separation", "Cyan"}});
        const std::string saved = Path("saved.xml").string(), again = Path("again.xml").string();
        ASSERT_EQ(zuSaveTransferCurveSet(key, set, saved.c_str()), 0) << key.Message();
        zuHandle* loaded = nullptr;
        ASSERT_EQ(zuLoadTransferCurveSet(key, saved.c_str(), &loaded), 0) << key.Message() << "\n" << ReadText(saved);
        Keep(loaded);
        EXPECT_EQ(Eval(Get(loaded, Dict({{"Separation", "Cyan"}})), x), Eval(curve, x)) << ReadText(saved);
        ASSERT_EQ(zuSaveTransferCurveSet(key, loaded, again.c_str()), 0) << key.Message();
        EXPECT_EQ(ReadText(again), ReadText(saved));
        if (c.knotsOnly) {
            EXPECT_NE(ReadText(saved).find("<TransferCurve Separation=\"Cyan\" Curve=\"0 0 0.2 0.1 "),
                      std::string::npos)
                << ReadText(saved);
        }
        // The same curve through a curve file.
        const std::string file = Path("saved.curve").string(), fileAgain = Path("again.curve").string();
        ASSERT_EQ(zuSaveCurve(key, curve, file.c_str()), 0) << key.Message();
        zuHandle* read = nullptr;
        ASSERT_EQ(zuLoadCurve(key, file.c_str(), &read), 0) << key.Message();
        Keep(read);
        EXPECT_EQ(Eval(read, x), Eval(curve, x));
        ASSERT_EQ(zuSaveCurve(key, read, fileAgain.c_str()), 0) << key.Message();
        EXPECT_EQ(ReadText(fileAgain), ReadText(file));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        roundTrip(c);
    }
}

// Separation names and metadata values with blanks at either end, TABs,
// line feeds and carriage returns: the set's file loads back to the same
// names, metadata and curves, and xmllint reads the same names from it; the
// loaded set saves to the same bytes.
TEST_F(zuCurveSetCallsTest, NamesWithBlanksLoadBackAsSaved) {
    const char* const names[] = {"Cyan ", " Cyan", "Cyan\t", "\tCyan\n", " ", "Spot\r\nColour", "Cyan\r", "a  b"};
    std::vector<double> x;
    for (int k = 0; k <= 64; ++k) x.push_back(k / 64.0);
    // The separation of the file's curve as xmllint reads it.
    auto xmllint = [](const std::string& path) {
        std::string text;
        FILE* pipe = popen(("xmllint --xpath 'string(/TransferCurveSet/TransferCurve/@Separation)' '" + path + "'").c_str(), "r");
        if (pipe == nullptr) return text;
        char buffer[256];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
        return text;
    };
    // ASSERT ends one case, not the table.
    auto roundTrip = [&](const std::string& name) {
        zuHandle* set = Set(Dict({{"PressName", name.c_str()}}));
        Add(set, Gamma(0.5), {{"Separation", name.c_str()}, {"TransferCurveID", name.c_str()}});
        const std::string saved = Path("saved.xml").string(), again = Path("again.xml").string();
        ASSERT_EQ(zuSaveTransferCurveSet(key, set, saved.c_str()), 0) << key.Message();
        EXPECT_EQ(xmllint(saved), name + "\n") << ReadText(saved);
        zuHandle* loaded = nullptr;
        ASSERT_EQ(zuLoadTransferCurveSet(key, saved.c_str(), &loaded), 0) << key.Message();
        Keep(loaded);
        EXPECT_EQ(Names(loaded), std::vector<std::string>{name}) << ReadText(saved);
        zuHandle* params = Dict({{"Separation", name.c_str()}});
        EXPECT_EQ(Eval(Get(loaded, params), x), Eval(Get(set, Dict({{"Separation", name.c_str()}})), x));
        EXPECT_EQ(Text(params, "TransferCurveID"), name);
        zuHandle* meta = Dict();
        ASSERT_EQ(zuGetTransferCurvesSetMetaData(key, meta, loaded), 0);
        EXPECT_EQ(Text(meta, "PressName"), name);
        ASSERT_EQ(zuSaveTransferCurveSet(key, loaded, again.c_str()), 0) << key.Message();
        EXPECT_EQ(ReadText(again), ReadText(saved));
    };
    for (const char* name : names) {
        SCOPED_TRACE(testing::PrintToString(std::string(name)));
        roundTrip(name);
    }
}

// A set no file keeps makes the save 27 with a message naming the curve (or
// the set) and the fault, and nothing is written: a curve file with two
// knots at one position, a name or value holding a character below U+0020
// that XML cannot hold.
TEST_F(zuCurveSetCallsTest, CurveNoFileKeepsIsRefused) {
    const std::string curvePath = Path("repeated.curve").string(), path = Path("set.xml").string();
    std::ofstream(curvePath, std::ios::binary)
        << "<dictionary key=\"Root\">\n\t<uint32 key=\"id\">1668641398</uint32>\n"
           "\t<uint32 key=\"version\">1</uint32>\n\t<double key=\"y0\">0</double>\n"
           "\t<double key=\"x1\">0</double>\n\t<uint8 key=\"linearInterpolateMode\">1</uint8>\n"
           "\t<doubleList key=\"XKnots\" count=\"4\">\n\t\t<value index=\"0\">0</value>\n"
           "\t\t<value index=\"1\">0.5</value>\n\t\t<value index=\"2\">0.5</value>\n"
           "\t\t<value index=\"3\">1</value>\n\t</doubleList>\n"
           "\t<doubleList key=\"YKnots\" count=\"4\">\n\t\t<value index=\"0\">0</value>\n"
           "\t\t<value index=\"1\">0.2</value>\n\t\t<value index=\"2\">0.4</value>\n"
           "\t\t<value index=\"3\">1</value>\n\t</doubleList>\n</dictionary>\n";
    zuHandle* curve = nullptr;
    ASSERT_EQ(zuLoadCurve(key, curvePath.c_str(), &curve), 0) << key.Message();
    Keep(curve);
    zuHandle* repeated = Set();
    Add(repeated, Gamma(0.5), {{"Separation", "Cyan"}});
    Add(repeated, curve, {{"Separation", "Black"}});
    zuHandle* control = Set();
    Add(control, Gamma(0.5), {{"Separation", "Cyan"}});
    Add(control, Gamma(0.7), {{"Separation", "Spot\x01"}});
    zuHandle* identifier = Set();
    Add(identifier, Gamma(0.5), {{"Separation", "Cyan"}, {"TransferCurveID", "7\x1f"}});
    zuHandle* press = Set(Dict({{"PressName", "\x02Press"}}));
    Add(press, Gamma(0.5), {{"Separation", "Cyan"}});
    struct Case {
        const char* what;
        zuHandle* set;
        const char* message;
    };
    const Case cases[] = {
        {"two knots at one position", repeated,
         "the transfer curve set cannot be stored (the curve of separation \"Black\": two knots at 0.5)"},
        {"control character in a separation", control,
         "the transfer curve set cannot be stored (the curve of separation \"Spot\\x01\": \"Separation\" holds the "
         "byte 0x01, which no XML file can hold)"},
        {"control character in a curve's value", identifier,
         "the transfer curve set cannot be stored (the curve of separation \"Cyan\": \"TransferCurveID\" holds the "
         "byte 0x1F, which no XML file can hold)"},
        {"control character in the set's value", press,
         "the transfer curve set cannot be stored (the set: \"PressName\" holds the byte 0x02, which no XML file "
         "can hold)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zuSaveTransferCurveSet(key, c.set, path.c_str()), 27);
        EXPECT_EQ(key.Message(), c.message);
        EXPECT_FALSE(fs::exists(path));
    }
}

// A file written before curves kept more than their knots: a step at 0.3
// loads as it always has (0 below the step), and the set saves back to the
// same text.
TEST_F(zuCurveSetCallsTest, OlderFilesLoadAsBefore) {
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TransferCurveSet Creator=\"old\">\n"
        "  <TransferCurve Separation=\"Cyan\" Curve=\"0.0 0.0 0.3 0.0 0.3 0.35 0.6 0.5 1 1\"/>\n"
        "</TransferCurveSet>";
    const std::string path = Path("old.xml").string(), saved = Path("saved.xml").string();
    std::ofstream(path, std::ios::binary) << text;
    zuHandle* set = nullptr;
    ASSERT_EQ(zuLoadTransferCurveSet(key, path.c_str(), &set), 0) << key.Message();
    Keep(set);
    zuHandle* cyan = Get(set, Dict({{"Separation", "Cyan"}}));
    const std::vector<double> y = Eval(cyan, {0.0, 0.2, std::nextafter(0.3, 0.0), 0.3, 0.6, 1.0});
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(y[1], 0.0);
    EXPECT_EQ(y[2], 0.0);
    EXPECT_NEAR(y[3], 0.35, 1e-12);
    EXPECT_NEAR(y[4], 0.5, 1e-12);
    EXPECT_NEAR(y[5], 1.0, 1e-12);
    ASSERT_EQ(zuSaveTransferCurveSet(key, set, saved.c_str()), 0) << key.Message();
    EXPECT_EQ(ReadText(saved), text);
}

}  // namespace
