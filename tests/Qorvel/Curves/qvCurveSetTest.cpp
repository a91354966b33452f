// Transfer-curve sets: curve choice, metadata, the XML file and its failures.
#include <gtest/gtest.h>

#include <cmath>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Curves/qvCurveSet.h"
#include "Utilities/qvPath.h"

namespace {

qvCurve IdentityCurve() { return qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1); }

// A curve read from knot text the way the file reader builds it.
qvCurve FromText(const std::string& text) {
    qvCurveSetEntry entry;
    EXPECT_TRUE(qvCurveSet::ParseCurveAttribute("Curve", text, entry));
    return entry.curve;
}

qvCurve FromKnots(const std::vector<double>& x, const std::vector<double>& y) {
    qvCurve curve = IdentityCurve();
    curve.SetKnots(x, y);
    return curve;
}

void ExpectSameKnots(const qvCurve& expected, const qvCurve& actual) {
    EXPECT_EQ(expected.x1, actual.x1);
    EXPECT_EQ(expected.interpolator->GetXArray(), actual.interpolator->GetXArray());
    EXPECT_EQ(expected.interpolator->GetYArray(), actual.interpolator->GetYArray());
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class qvCurveSetFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "qvCurveSet.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

qvCurveSet SampleSet() {
    qvCurveSet set;
    set.SetMetaData({{"Creator", "Osterby Tarvo Color Engine"},
                     {"PressName", "a<b & 'c' \"d\""},
                     {"Side", "1"}});
    set.AddCurve({{"Separation", "Cyan"}, {"TransferCurveID", "7"}},
                 FromKnots({0, 0.5, 1}, {0, 0.45, 1}));
    // A step at 0.1: zero below, 0.02 from there on.
    set.AddCurve({{"Separation", "Magenta"}}, FromText("0 0 0.1 0 0.1 0.02 0.6 0.5 1 1"));
    std::vector<double> x;
    std::vector<double> y;
    for (int k = 0; k <= 16; ++k) {
        x.push_back(k / 16.0);
        y.push_back((k * k) / 400.0);
    }
    set.AddCurve({{"Separation", "DEFAULT"}, {"OperatorName", "Ann"}}, FromKnots(x, y));
    return set;
}

// Each number is written in the fewest digits that read back as the same
// double: plain numbers as "%g" writes them, the others in as many digits as
// they need, so knots that differ beyond six digits stay apart.
TEST(qvCurveSet, KnotTextIsWrittenInTheShortestDigitsThatReadBack) {
    struct Case {
        qvCurve curve;
        const char* text;
    };
    const Case cases[] = {
        {FromKnots({0, 0.5, 1}, {0, 0.45, 1}), "0 0 0.5 0.45 1 1"},
        {FromKnots({0, 0.1234567, 1}, {0, 0.5, 1}), "0 0 0.1234567 0.5 1 1"},
        {FromKnots({0, 1.0 / 3, 1}, {0, 2.0 / 3, 1e-5}),
         "0 0 0.3333333333333333 0.6666666666666666 1 1e-05"},
        {FromKnots({0, 0.5, 1234567}, {0, 3e-5, 123456}),
         "0 0 0.5 3e-05 1.234567e+06 123456"},
        {FromText("0 0 0.1 0.5 0.1000001 0.6 1 1"), "0 0 0.1 0.5 0.1000001 0.6 1 1"},
        {FromText("0 0 0.1 0 0.1 0.02 1 1"), "0.0 0.0 0.1 0.0 0.1 0.02 1 1"},
        {FromText("0 0 0.1000001 0 0.1000001 0.02 1 1"), "0.0 0.0 0.1000001 0.0 0.1000001 0.02 1 1"},
        // A step to -0 is written as the 0 it reads back as.
        {FromText("0.1 0.0 0.1 -0 0.6 0.5 1 1"), "0.0 0.0 0.1 0.0 0.1 0 0.6 0.5 1 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(qvCurveSet::CurveToText(c.curve), c.text);
        ExpectSameKnots(c.curve, FromText(qvCurveSet::CurveToText(c.curve)));
    }
}

TEST(qvCurveSet, KnotTextIsReadInPairsWithSteps) {
    struct Case {
        const char* text;
        double x1;
        std::vector<double> x;
        std::vector<double> y;
    };
    const double z = 1.0 / 4081.0;
    const Case cases[] = {
        {"0 0 0.5 0.45 1 1", 0.0, {0, 0.5, 1}, {0, 0.45, 1}},
        // Colons, tabs and CRs separate numbers too.
        {"0:0\t0.5\r0.45 1 1", 0.0, {0, 0.5, 1}, {0, 0.45, 1}},
        // A step at 0 moves to 1/4081.
        {"0 0 0 0.2 1 1", z, {z, 1}, {0.2, 1}},
        // An unpaired last number is ignored.
        {"0 0 0.5 0.45 1 1 7", 0.0, {0, 0.5, 1}, {0, 0.45, 1}},
        // A step at 0.5, then an unpaired number.
        {"0.5 0.3 0.5 0.4 1 1 9", 0.5, {0.5, 1}, {0.4, 1}},
        // A step to below 0 is a step to 0.
        {"0.1 0.0 0.1 -0.02 0.6 0.4 1 20", 0.1, {0.1, 0.6, 1}, {0, 0.4, 20}},
        // The last pair is no step, however large its position.
        {"0 0.1 0.1 0 7.77778e+85 1", 0.0, {0, 0.1, 7.77778e+85}, {0.1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qvCurve curve = FromText(c.text);
        EXPECT_DOUBLE_EQ(curve.x1, c.x1);
        ASSERT_EQ(curve.interpolator->GetXArray().size(), c.x.size());
        for (size_t i = 0; i < c.x.size(); ++i) {
            EXPECT_DOUBLE_EQ(curve.interpolator->GetXArray()[i], c.x[i]);
            EXPECT_DOUBLE_EQ(curve.interpolator->GetYArray()[i], c.y[i]);
        }
        if (c.x1 > 0) {
            EXPECT_EQ(curve.Evaluate(c.x1 / 2), 0.0);
        }
    }
}

TEST(qvCurveSet, KnotTextReadsBackAsWritten) {
    // Written text, read again, gives the same curve and so the same text.
    const char* const texts[] = {
        "0.5 0.3 0.5 0.4 1 1",
        "0.1 0.0 0.1 -0 0.6 0.5 1 1",
        // A step below 0 moves the threshold to where the curve rises past
        // 0; the moved step lies barely below 0 and must keep a finite one.
        "0.1 0.0 0.1 -0.02 0.6 0.5 13 1",
        "0.1 0.0 0.1 -0.02 0.6 0.4 1 20",
        "0 0.1 0.1 0 7.77778e+85 1",
        // Knots that differ only in the seventh digit.
        "0 0 0.1 0.5 0.1000001 0.6 0.1000002 0.7 1 1",
        "0 0 0.1 0.5 0.1000001 0.6 1 1",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::string once = qvCurveSet::CurveToText(FromText(text));
        const qvCurve again = FromText(once);
        EXPECT_TRUE(std::isfinite(again.x1));
        EXPECT_EQ(qvCurveSet::CurveToText(again), once);
    }
}

TEST(qvCurveSet, GetCurveIgnoresCaseAndFallsBackToDefault) {
    qvCurveSet withDefault;
    withDefault.AddCurve({{"Separation", "Cyan"}}, FromKnots({0, 1}, {0, 0.5}));
    withDefault.AddCurve({{"Separation", "default"}}, FromKnots({0, 1}, {0, 0.25}));
    withDefault.AddCurve({{"Separation", "Cyan"}}, FromKnots({0, 1}, {0, 0.75}));
    qvCurveSet withoutDefault;
    withoutDefault.AddCurve({{"Separation", "Cyan"}}, FromKnots({0, 1}, {0, 0.5}));
    withoutDefault.AddCurve({{"OperatorName", "no separation"}}, FromKnots({0, 1}, {0, 0.1}));

    struct Case {
        const qvCurveSet* set;
        const char* name;
        double valueAtOne;
    };
    const Case cases[] = {
        {&withDefault, "Cyan", 0.5},    {&withDefault, "cyan", 0.5},
        {&withDefault, "CYAN", 0.5},    {&withDefault, "Magenta", 0.25},
        {&withDefault, "DEFAULT", 0.25}, {&withoutDefault, "Magenta", 1.0},
        {&withoutDefault, "", 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvCurve curve = FromKnots({0, 1}, {0.3, 0.3});
        EXPECT_EQ(&c.set->GetCurve(c.name, curve), &curve);
        EXPECT_DOUBLE_EQ(curve.Evaluate(1.0), c.valueAtOne);
    }
    EXPECT_EQ(withDefault.GetCurveNames(), (std::vector<std::string>{"Cyan", "default", "Cyan"}));
    EXPECT_EQ(withoutDefault.GetCurveNames(), (std::vector<std::string>{"Cyan", ""}));
}

TEST(qvCurveSet, MetaDataKeepsKeyOrderAndNameLookupIsExact) {
    qvCurveSet set;
    set.SetMetaData({{"B", "1"}, {"A", "2"}, {"B", "3"}});
    EXPECT_EQ(set.GetMetaData(), (std::vector<std::string>{"B", "3", "A", "2"}));
    set.SetMetaData({{"C", "4"}});
    EXPECT_EQ(set.GetMetaData(), (std::vector<std::string>{"C", "4"}));

    set.AddCurve({{"Separation", "Cyan"}, {"CreationDate", "today"}}, IdentityCurve());
    const std::vector<std::string> cyan = {"Separation", "Cyan", "CreationDate", "today"};
    EXPECT_EQ(set.GetCurveMetaData("Cyan"), cyan);
    EXPECT_TRUE(set.GetCurveMetaData("cyan").empty());
    EXPECT_EQ(set.GetCurveMetaData(0u), cyan);
    EXPECT_TRUE(set.GetCurveMetaData(1u).empty());
}

TEST(qvCurveSet, CopiesAreDeep) {
    qvCurveSet set = SampleSet();
    qvCurveSetPtr clone = set.Clone();
    set.SetMetaData({});
    set.AddCurve({{"Separation", "Extra"}}, IdentityCurve());
    EXPECT_EQ(clone->GetNumCurves(), 3u);
    EXPECT_EQ(clone->GetMetaData().size(), 6u);
    qvCurve a = IdentityCurve();
    qvCurve b = IdentityCurve();
    ExpectSameKnots(set.GetCurve("Magenta", a), clone->GetCurve("Magenta", b));
}

TEST_F(qvCurveSetFile, SaveThenLoadKeepsEveryKnotAndValue) {
    const qvCurveSet saved = SampleSet();
    const qvPath path(dir + "set.xml");
    ASSERT_EQ(saved.Save(path), 0);

    const std::string text = ReadAll(path.GetString());
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TransferCurveSet Creator=", 0), 0u);
    EXPECT_NE(text.find("<TransferCurve Separation=\"Magenta\" "
                        "Curve=\"0.0 0.0 0.1 0.0 0.1 0.02 0.6 0.5 1 1\"/>"),
              std::string::npos);

    qvCurveSet loaded;
    ASSERT_EQ(loaded.Load(path), 0);
    qvCurveSet original = saved;
    EXPECT_EQ(loaded.GetMetaData(), original.GetMetaData());
    ASSERT_EQ(loaded.GetCurveNames(), original.GetCurveNames());
    for (uint32_t i = 0; i < loaded.GetNumCurves(); ++i) {
        EXPECT_EQ(loaded.GetCurveMetaData(i), original.GetCurveMetaData(i));
    }
    for (const std::string& name : original.GetCurveNames()) {
        SCOPED_TRACE(name);
        qvCurve a = IdentityCurve();
        qvCurve b = IdentityCurve();
        ExpectSameKnots(original.GetCurve(name, a), loaded.GetCurve(name, b));
    }
}

TEST_F(qvCurveSetFile, LoadReportsFailures) {
    const std::string good =
        "<TransferCurveSet><TransferCurve Separation=\"Cyan\" Curve=\"0 0 1 1\"/></TransferCurveSet>";
    struct Case {
        const char* name;
        const char* text;  // null: no file at all
        int32_t status;
        uint32_t curvesAfter;
        const char* reason = nullptr;  // the reason given, when one is
    };
    // A curve of separation C with the knot text.
    auto cyan = [](const char* knots) {
        return "<TransferCurveSet><TransferCurve Separation=\"C\" Curve=\"" + std::string(knots) +
               "\"/></TransferCurveSet>";
    };
    const std::string repeated = cyan("0 0.1 0.1 0 0.1 0 0.1 0.5 1 1");
    const std::string stepThenKnot = cyan("0 0 0.5 0.2 0.5 0 0.5 0.4 1 1");
    const std::string twoSteps = cyan("0 0 0.5 0.3 0.5 0.3 0.5 0 0.5 0 1 1");
    const std::string knotAtZeroStep = cyan("0 0 0 0 0.00024503798088703748 0.3 1 1");
    const std::string stepAtEnd = cyan("0 0 0.5 0.5 1 1 1 0");
    const std::string backwards = cyan("0 0 0.6 0.5 0.4 0.3 1 1");
    const std::string tooClose = cyan("0 0 1e-320 0.5 1 1");
    const std::string tooFarApart = cyan("0 0 0.5 1e308 1 -1e308");
    const std::string laterSeparation =
        "<TransferCurveSet><TransferCurve Curve=\"0 0 0.5 0 0.5 0 0.5 0.4 1 1\" "
        "Separation=\"Black\"/></TransferCurveSet>";
    const std::string noSeparation =
        "<TransferCurveSet><TransferCurve Curve=\"0 0 1 1\"/>"
        "<TransferCurve Curve=\"0 0 0.5 0 0.5 0 0.5 0.4 1 1\"/></TransferCurveSet>";
    // A curve of separation C with the knots as held and the attributes.
    auto held = [](const char* attributes, const char* knots) {
        return "<TransferCurveSet><TransferCurve Separation=\"C\" " + std::string(attributes) +
               (knots != nullptr ? " Curve=\"" + std::string(knots) + "\"" : std::string()) +
               "/></TransferCurveSet>";
    };
    const std::string otherInterpolation = held("Interpolation=\"Cubic\"", "0 0 1 1");
    const std::string oneNumber = held("Discontinuity=\"0.2\"", "0 0 1 1");
    const std::string threeNumbers = held("Discontinuity=\"0.2 0.3 0.4\"", "0 0 1 1");
    const std::string notFinite = held("Discontinuity=\"nan 0.3\"", "0 0 1 1");
    const std::string notANumber = held("Discontinuity=\"0.2 0.3x\"", "0 0 1 1");
    const std::string noKnots = held("Discontinuity=\"0 0.3\"", nullptr);
    const std::string unpaired = held("Interpolation=\"Linear\"", "0 0 0.5 0.5 1");
    const std::string heldOneKnot = held("Interpolation=\"Linear\"", "0.5 0.5");
    const std::string heldStep = held("Interpolation=\"Hermite\"", "0 0 0.5 0 0.5 0.4 1 1");
    const std::string heldBackwards = held("Discontinuity=\"0 0\"", "0 0 0.6 0.5 0.4 0.3 1 1");
    const std::string heldWord = held("Interpolation=\"Linear\"", "0 0 0.5 half 1 1");
    const std::string linearTooFarApart = held("Interpolation=\"Linear\"", "0 1e308 1 -1e308");
    const Case cases[] = {
        {"missing", nullptr, 16, 1},
        {"empty", "", 17, 1},
        {"not XML", "Just some text", 27, 1},
        {"unclosed", "<TransferCurveSet><TransferCurve>", 27, 1},
        {"other root", "<CurveSet/>", 27, 1},
        {"too few knots", "<TransferCurveSet><TransferCurve Curve=\"0.5\"/></TransferCurveSet>", 27, 1},
        // A step that leaves a single knot.
        {"one knot", "<TransferCurveSet><TransferCurve Curve=\"0 0 0.5 0.3 0.5\"/></TransferCurveSet>",
         27, 1},
        {"foreign child",
         "<TransferCurveSet><TransferCurve Separation=\"K\" Curve=\"0 0 1 1\"/><Other/>"
         "<TransferCurve Separation=\"Y\"/></TransferCurveSet>",
         27, 1},
        // Knots that make no curve of finite values; a step is two knots at
        // one position and no more.
        {"repeated knot", repeated.c_str(), 27, 1, "the curve of separation \"C\": two knots at 0.1"},
        {"step then knot", stepThenKnot.c_str(), 27, 1, "the curve of separation \"C\": two knots at 0.5"},
        {"two steps", twoSteps.c_str(), 27, 1, "the curve of separation \"C\": two knots at 0.5"},
        {"knot at a step at 0", knotAtZeroStep.c_str(), 27, 1,
         "the curve of separation \"C\": two knots at 0.000245038"},
        {"step at the end", stepAtEnd.c_str(), 27, 1,
         "the curve of separation \"C\": a step at 1 with no knot after it"},
        {"backwards", backwards.c_str(), 27, 1,
         "the curve of separation \"C\": a knot at 0.4 after the knot at 0.6"},
        {"too close", tooClose.c_str(), 27, 1,
         "the curve of separation \"C\": values that are not finite numbers from 0"},
        {"too far apart", tooFarApart.c_str(), 27, 1,
         "the curve of separation \"C\": values that are not finite numbers from 0"},
        {"separation after the knots", laterSeparation.c_str(), 27, 1,
         "the curve of separation \"Black\": two knots at 0.5"},
        {"no separation", noSeparation.c_str(), 27, 1,
         "curve 2, which names no separation: two knots at 0.5"},
        // The interpolation, the discontinuity and the knots as held.
        {"other interpolation", otherInterpolation.c_str(), 27, 1,
         "the curve of separation \"C\": an interpolation other than Linear or Hermite"},
        {"one discontinuity number", oneNumber.c_str(), 27, 1,
         "the curve of separation \"C\": a discontinuity that is not two finite numbers"},
        {"three discontinuity numbers", threeNumbers.c_str(), 27, 1,
         "the curve of separation \"C\": a discontinuity that is not two finite numbers"},
        {"discontinuity not finite", notFinite.c_str(), 27, 1,
         "the curve of separation \"C\": a discontinuity that is not two finite numbers"},
        {"discontinuity not a number", notANumber.c_str(), 27, 1,
         "the curve of separation \"C\": a discontinuity that is not two finite numbers"},
        {"discontinuity without knots", noKnots.c_str(), 27, 1,
         "the curve of separation \"C\": an interpolation or discontinuity with no knots"},
        {"held knots unpaired", unpaired.c_str(), 27, 1,
         "the curve of separation \"C\": a knot position with no value"},
        {"held single knot", heldOneKnot.c_str(), 27, 1, "the curve of separation \"C\": fewer than two knots"},
        {"held knots with a step", heldStep.c_str(), 27, 1, "the curve of separation \"C\": two knots at 0.5"},
        {"held knots backwards", heldBackwards.c_str(), 27, 1,
         "the curve of separation \"C\": a knot at 0.4 after the knot at 0.6"},
        {"held knot not a number", heldWord.c_str(), 27, 1,
         "the curve of separation \"C\": Curve knot that is not a finite number"},
        {"linear values too far apart", linearTooFarApart.c_str(), 27, 1,
         "the curve of separation \"C\": values that are not finite numbers from 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + c.name;
        if (c.text != nullptr) WriteAll(path, c.text);
        qvCurveSet set;
        ASSERT_EQ(set.FromXML(good), 0);
        std::string reason;
        EXPECT_EQ(set.Load(qvPath(path), &reason), c.status);
        EXPECT_EQ(set.GetNumCurves(), c.curvesAfter);
        if (c.reason != nullptr) {
            EXPECT_EQ(reason, c.reason);
        }
    }
    qvCurveSet set;
    EXPECT_EQ(set.Load(qvPath(dir)), 16);
}

TEST_F(qvCurveSetFile, FailedSaveLeavesTheOldFile) {
    const std::string path = dir + "set.xml";

    const qvCurveSet set = SampleSet();
    // The reason of a file the system refuses names the file and the cause.
    std::string reason;
    EXPECT_EQ(set.Save(qvPath(dir + "no/set.xml"), &reason), 17);
    EXPECT_EQ(reason.rfind(dir + "no/set.xml: ", 0), 0u) << reason;
    EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
    EXPECT_EQ(set.Save(qvPath(dir + "no/such/folder/set.xml")), 17);
    EXPECT_EQ(set.Save(qvPath(dir)), 17);

    ASSERT_EQ(set.Save(qvPath(path)), 0);
    qvCurveSet loaded;
    EXPECT_EQ(loaded.Load(qvPath(path)), 0);
    EXPECT_EQ(loaded.GetNumCurves(), 3u);

    // A set no file keeps is refused with the curve (or the set) and the
    // fault, and nothing is written: a curve with two knots at one position,
    // a key that is no XML name, a curve metadata key the reader would take
    // for the curve's own attribute, a value holding a byte XML cannot hold.
    qvCurve repeated = IdentityCurve();
    repeated.interpolator->SetKnots({0, 0.5, 0.5, 1}, {0, 0.2, 0.4, 1});
    struct Case {
        const char* what;
        qvCurveSetPairs setPairs;
        qvCurveSetPairs curvePairs;
        const char* reason;
        bool repeatedKnots = false;
    };
    const Case cases[] = {
        {"two knots at one position", {}, {{"Separation", "Black"}},
         "the curve of separation \"Black\": two knots at 0.5", true},
        {"set key no XML name", {{"Press Name", "x"}}, {{"Separation", "Cyan"}},
         "the set: a metadata key \"Press Name\" that is no XML name"},
        {"curve key no XML name", {}, {{"Separation", "Cyan"}, {"1st", "x"}},
         "the curve of separation \"Cyan\": a metadata key \"1st\" that is no XML name"},
        {"curve key Interpolation", {}, {{"Separation", "Cyan"}, {"Interpolation", "Linear"}},
         "the curve of separation \"Cyan\": a metadata key \"Interpolation\" that names an attribute of the curve "
         "itself"},
        {"curve key Discontinuity", {}, {{"Separation", "Cyan"}, {"Discontinuity", "0 0.5"}},
         "the curve of separation \"Cyan\": a metadata key \"Discontinuity\" that names an attribute of the curve "
         "itself"},
        {"control character in a separation", {}, {{"Separation", "Spot\x01"}},
         "the curve of separation \"Spot\\x01\": \"Separation\" holds the byte 0x01, which no XML file can hold"},
        {"zero byte in a curve's value", {}, {{"Separation", "Cyan"}, {"OperatorName", std::string("A\0B", 3)}},
         "the curve of separation \"Cyan\": \"OperatorName\" holds the byte 0x00, which no XML file can hold"},
        {"control character in the set's value", {{"Creator", "x\x1f"}}, {{"Separation", "Cyan"}},
         "the set: \"Creator\" holds the byte 0x1F, which no XML file can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(path, "old contents");
        qvCurveSet unkept;
        unkept.SetMetaData(c.setPairs);
        unkept.AddCurve({{"Separation", "DEFAULT"}}, FromKnots({0, 1}, {0, 1}));
        unkept.AddCurve(c.curvePairs, c.repeatedKnots ? repeated : FromKnots({0, 0.5, 1}, {0, 0.4, 1}));
        reason.clear();
        EXPECT_EQ(unkept.Save(qvPath(path), &reason), 27);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(ReadAll(path), "old contents");
    }
}

// Metadata values keep their blanks at either end, their TABs, line feeds
// and carriage returns: the writer gives them as character references, which
// the reader keeps; white space written as it is at the ends of a value (a
// file written before) is trimmed as it always was.
TEST(qvCurveSet, MetaDataValuesLoadBackExactly) {
    const std::string values[] = {"Cyan ", " Cyan", "Cyan\t", "\tCyan\n", " ", "\r\n", "a  b", "a\r\nb",
                                  "a\tb", "", "<&'\">"};
    for (const std::string& value : values) {
        SCOPED_TRACE(testing::PrintToString(value));
        qvCurveSet set;
        set.SetMetaData({{"Creator", value}, {"Side", "1"}});
        set.AddCurve({{"Separation", value}, {"OperatorName", value}}, FromKnots({0, 0.5, 1}, {0, 0.4, 1}));
        std::string text;
        ASSERT_EQ(set.ToXML(text), 0);
        qvCurveSet loaded;
        ASSERT_EQ(loaded.FromXML(text), 0) << text;
        EXPECT_EQ(loaded.GetMetaData(), set.GetMetaData()) << text;
        EXPECT_EQ(loaded.GetCurveMetaData(0u), set.GetCurveMetaData(0u)) << text;
        qvCurve curve = IdentityCurve();
        EXPECT_EQ(loaded.GetCurve(value, curve).Evaluate(0.5), 0.4) << text;
    }
    // A value without white space at its ends is written as it always was.
    qvCurveSet plain;
    plain.AddCurve({{"Separation", "Spot Colour"}}, FromKnots({0, 1}, {0, 1}));
    std::string text;
    ASSERT_EQ(plain.ToXML(text), 0);
    EXPECT_NE(text.find("<TransferCurve Separation=\"Spot Colour\" Curve=\"0 0 1 1\"/>"), std::string::npos) << text;
    // A file with white space written as it is at the ends of its values.
    qvCurveSet old;
    ASSERT_EQ(old.FromXML("<TransferCurveSet Creator=\" old\t\"><TransferCurve Separation=\"\r\n Cyan  \" "
                          "OperatorName=\" &#x20;a b&#x9;\t\" Curve=\" 0 0 1 1 \"/></TransferCurveSet>"),
              0);
    EXPECT_EQ(old.GetMetaData(), (std::vector<std::string>{"Creator", "old"}));
    EXPECT_EQ(old.GetCurveMetaData(0u), (std::vector<std::string>{"Separation", "Cyan", "OperatorName", " a b\t"}));
}

// A curve with an interpolation or a discontinuity holds its knots as
// written, those below its start too; either attribute alone leaves the
// other as a file without them has it (Hermite, 0 below a start at 0).
TEST(qvCurveSet, HeldKnotsReadWithTheirInterpolationAndDiscontinuity) {
    struct Case {
        const char* attributes;
        bool linear;
        double y0, x1;
        std::vector<std::pair<double, double>> values;  // x, value
    };
    const Case cases[] = {
        {"Interpolation=\"Linear\" Discontinuity=\"0.2 0.3\"", true, 0.2, 0.3,
         {{0.1, 0.2}, {0.2999, 0.2}, {0.3, 0.44}, {0.4, 0.52}, {0.75, 0.8}, {1, 1}}},
        {"Discontinuity=\"0.2 0.3\" Interpolation=\"Linear\"", true, 0.2, 0.3, {{0.1, 0.2}, {0.4, 0.52}}},
        {"Interpolation=\"Linear\"", true, 0, 0, {{0, 0}, {0.125, 0.2}, {0.4, 0.52}}},
        {"Discontinuity=\"-0.5 0.5\"", false, -0.5, 0.5, {{0.25, -0.5}, {0.5, 0.6}, {1, 1}}},
        {"Interpolation=\"Hermite\" Discontinuity=\"0 0\"", false, 0, 0, {{0.25, 0.4}, {0.5, 0.6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        qvCurveSet set;
        ASSERT_EQ(set.FromXML("<TransferCurveSet><TransferCurve Separation=\"K\" " + std::string(c.attributes) +
                              " Curve=\"0 0 0.25 0.4 0.5 0.6 1 1\"/></TransferCurveSet>"),
                  0);
        qvCurve curve = IdentityCurve();
        set.GetCurve("K", curve);
        EXPECT_EQ(curve.linearInterpolateMode, c.linear);
        EXPECT_EQ(curve.y0, c.y0);
        EXPECT_EQ(curve.x1, c.x1);
        EXPECT_EQ(curve.interpolator->GetXArray(), (std::vector<double>{0, 0.25, 0.5, 1}));
        EXPECT_EQ(curve.interpolator->GetYArray(), (std::vector<double>{0, 0.4, 0.6, 1}));
        for (const auto& [x, y] : c.values) EXPECT_NEAR(curve.Evaluate(x), y, 1e-12) << x;
        // The attributes are the curve's, not metadata.
        EXPECT_EQ(set.GetCurveMetaData(0u), (std::vector<std::string>{"Separation", "K"}));
    }
}

}  // namespace

TEST(qvCurveSet, AStepUpToOneLoads) {
    // The curve jumps from 0 to 1 at 0.3: its value at the step is already
    // the target, so no shaping is needed.
    qvCurveSet set;
    ASSERT_EQ(set.FromXML("<TransferCurveSet><TransferCurve Separation=\"K\" "
                          "Curve=\"0 0 0.3 0 0.3 1 1 1\"/></TransferCurveSet>"),
              0);
    qvCurve curve = IdentityCurve();
    const qvCurve& k = set.GetCurve("K", curve);
    EXPECT_NEAR(k.Evaluate(0.9), 1.0, 1e-9);
    EXPECT_TRUE(std::isfinite(k.Evaluate(0.31)));
}
