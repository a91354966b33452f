// ASCF parameter groups by code: the report's table on small models made in
// the test (laydown orders, kept separations, the answered and refused
// codes), the spectral builder's measured properties and their searches,
// and changes by code on the model fitted to FOGRA39L (each change read
// back, the searched groups within their bands, the input untouched). The
// fit uses every third row of the chart; QV_ASCF_FIT_FULL=1 fits all rows.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "AscfModel/qvAscfModel.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "SpectralModels/qvSpectralReflectanceModelBuilder.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"
#include "qvTestSupport.h"

namespace {

typedef qvCountedPointer<qvSpectralReflectanceModel> SrmPtr;

// A small model of n inks with distinct solids and the given laydown list.
qvCountedPointer<qvAscfModel> BcModel(uint32_t n, const std::vector<uint32_t>& laydown) {
    const qvDeviceSpace space(n);
    std::vector<qvStdSpectrum> solids;
    // Each ink gets different figures, for instance 0.2, 0.3, 0.4 and 0.5 as the first one for
    // four inks, so that no two solids are alike and a mixed-up channel shows.
    for (uint32_t k = 0; k < n; ++k) solids.push_back(qvTestSpectrum(0.2 + 0.1 * k, 0.15, 1.4 * k, 0.02));
    SrmPtr srm(new qvSpectralReflectanceModel(space));
    srm->SetPrimarySpectra(qvTestSpectrum(0.86, 0.02, 0.0, 0.02), solids);
    // An empty list leaves the order the spectral model starts with. Otherwise the list has n + 1
    // entries: a leading 0, then the channels counted from 1.
    if (!laydown.empty()) srm->SetLaydownIndexToDevCoordIndex(laydown);
    qvCountedPointer<qvAscfModel> model(new qvAscfModel(n, space));
    model->SetSpectralReflectanceModel(srm);
    return model;
}

// The kept separations are set on a copy, so one model can serve several choices. The caller's
// model keeps all it had.
qvCountedPointer<qvForwardModel> BcWith(const qvCountedPointer<qvAscfModel>& model, const std::vector<bool>& keep) {
    qvCountedPointer<qvAscfModel> copy(new qvAscfModel(*model));
    copy->SetKeepDim(keep);
    return copy;
}

// The cast lets codes above the signed range through as negative numbers: 0xFFFFFFFF is stored as
// -1.
qvDictionary BcCode(uint32_t code) {
    qvDictionary d;
    d.AddSInt32("ParameterCode", static_cast<int32_t>(code));
    return d;
}

// The dictionary lends a pointer to its own list, so the list is copied out before the dictionary
// can go. A missing list is recorded as a failure and gives an empty one, and the caller's
// comparison then fails instead of reading through null.
std::vector<uint32_t> BcUInts(const qvDictionary& d) {
    const std::vector<uint32_t>* list = nullptr;
    EXPECT_EQ(d.GetUInt32List("Parameters", list), 0);
    return list == nullptr ? std::vector<uint32_t>() : *list;
}

std::vector<double> BcReals(const qvDictionary& d) {
    const std::vector<double>* list = nullptr;
    EXPECT_EQ(d.GetDoubleList("Parameters", list), 0);
    return list == nullptr ? std::vector<double>() : *list;
}

// Starting from NaN means that a failed read cannot pass a later nearness check, since comparisons
// with NaN are false.
double BcReal(const qvDictionary& d) {
    double v = NAN;
    EXPECT_EQ(d.GetDouble("Parameters", v), 0);
    return v;
}

// ---------------------------------------------------------------------------
// The report's table

TEST(qvAscfByCode, LaydownOrdersOfKeptSeparations) {
    struct Case {
        uint32_t n;
        std::vector<uint32_t> laydown;
        std::vector<bool> keep;
        std::vector<uint32_t> order, inverse;
    };
    // Dropping a separation removes its entry and renumbers the rest. In the second row channel 1
    // leaves {0, 4, 1, 2, 3}, so 4, 2, 3 become 3, 1, 2 and the order is {0, 3, 1, 2}. The inverse
    // gives each channel's place in that order: channel 1 is at place 2, channel 2 at 3 and
    // channel 3 at 1, hence {0, 2, 3, 1}.
    const Case cases[] = {
        {4, {0, 4, 1, 2, 3}, {true, true, true, true}, {0, 4, 1, 2, 3}, {0, 2, 3, 4, 1}},
        {4, {0, 4, 1, 2, 3}, {false, true, true, true}, {0, 3, 1, 2}, {0, 2, 3, 1}},
        {3, {0, 3, 1, 2}, {true, true, true}, {0, 3, 1, 2}, {0, 2, 3, 1}},
        {3, {0, 3, 1, 2}, {true, false, true}, {0, 2, 1}, {0, 2, 1}},
    };
    for (const Case& c : cases) {
        const qvCountedPointer<qvForwardModel> model = BcWith(BcModel(c.n, c.laydown), c.keep);
        qvDictionary order = BcCode(0x2000), inverse = BcCode(0x2001);
        qvAscfModelBuilder reader;
        ASSERT_TRUE(reader.GetParams(model, order));
        // Only the device space is passed here, so the reader answers from the model it took in
        // the call before; the two queries cannot change places.
        ASSERT_TRUE(reader.GetParams(model->m_DeviceSpace, inverse));
        EXPECT_EQ(BcUInts(order), c.order) << c.n << " channels, first kept " << c.keep[0];
        EXPECT_EQ(BcUInts(inverse), c.inverse) << c.n << " channels, first kept " << c.keep[0];
        // Written back, the reported order leaves the laydown as it was.
        if (!c.keep[0]) continue;
        // The answered dictionary still holds its ParameterCode beside the reported list, so it
        // serves as a change request as it stands.
        const qvCountedPointer<qvForwardModel> same = qvAscfModelBuilder().CreateModifiedModel(model, order, nullptr);
        ASSERT_FALSE(same.IsEmpty());
        qvDictionary again = BcCode(0x2000);
        ASSERT_TRUE(qvAscfModelBuilder().GetParams(same, again));
        EXPECT_EQ(BcUInts(again), c.order);
    }
}

TEST(qvAscfByCode, AnsweredAndRefusedCodes) {
    const qvCountedPointer<qvForwardModel> cmyk = BcWith(BcModel(4, {}), {true, true, false, true});
    // One builder holds its copy of the model for every query.
    qvAscfModelBuilder reader;
    reader.InitializeFromModel(cmyk);
    const qvDeviceSpace& space = cmyk->m_DeviceSpace;
    struct Case {
        uint32_t code;
        bool answered;
        size_t values;  // doubles written; 0 for none
    };
    // Three of the four separations are kept, and the sizes follow from that: code 0x1000 gives 1
    // + 3 values, and 0x2004 gives three numbers each for the paper and the kept solids, 12 in
    // all. Code 0x200A gives 5, one more than the full channel count. Codes 0x2005 and 0x2FFF are
    // accepted without writing an answer, so a true result alone does not promise a Parameters
    // entry.
    const Case cases[] = {
        {0x0FFF, false, 0}, {0x1000, true, 4}, {0x1001, false, 0}, {0x2002, false, 0}, {0x2004, true, 12},
        {0x2005, true, 0},  {0x200A, true, 5}, {0x2FFF, true, 0},  {0x3003, false, 0}, {0xFFFFFFFF, false, 0},
    };
    for (const Case& c : cases) {
        qvDictionary d = BcCode(c.code);
        EXPECT_EQ(reader.GetParams(space, d), c.answered) << std::hex << c.code;
        EXPECT_EQ(d.FindItem("Parameters"), c.values > 0) << std::hex << c.code;
        if (c.values > 0) { EXPECT_EQ(BcReals(d).size(), c.values) << std::hex << c.code; }
    }
    // Opacity: 0.0 first, one per kept separation, 0.1 for the black
    // backing; no answer without one.
    qvDictionary opacity = BcCode(0x3001);
    ASSERT_TRUE(reader.GetParams(space, opacity));
    ASSERT_EQ(BcReals(opacity).size(), 4u);
    EXPECT_EQ(BcReals(opacity).front(), 0.0);
    EXPECT_EQ(BcReals(opacity).back(), 0.1);
    qvDictionary three = BcCode(0x3001);
    EXPECT_THROW(qvAscfModelBuilder().GetParams(BcModel(3, {}), three), qvArgumentOutOfRangeException);

    // A solid trapped over itself has no trap; indices count kept separations.
    qvDictionary trap = BcCode(0x3000);
    trap.AddSInt32("Channel1ForTrap", 2);
    trap.AddSInt32("Channel2ForTrap", 2);
    trap.AddSInt32("DensityFilterType", 3);
    ASSERT_TRUE(reader.GetParams(space, trap));
    EXPECT_NEAR(BcReal(trap), 0.0, 1e-9);
    // The kept separations are numbered 0, 1 and 2, so 3 is out of range although the device space
    // has four channels.
    trap.AddSInt32("Channel2ForTrap", 3);
    EXPECT_THROW(reader.GetParams(space, trap), qvArgumentOutOfRangeException);
    qvDictionary density = BcCode(0x3002);
    // A filter number out of range throws, while a missing one only gives false and leaves no
    // Parameters entry. Callers have to handle both ways of refusing.
    density.AddSInt32("DensityFilterType", 7);
    EXPECT_THROW(reader.GetParams(space, density), qvArgumentOutOfRangeException);
    density.RemoveItem("DensityFilterType");
    EXPECT_FALSE(reader.GetParams(space, density));
    EXPECT_FALSE(density.FindItem("Parameters"));
    // An answer that cannot be added gives false.
    qvDictionary taken = BcCode(0x2004);
    // A string already sits under the key the answer needs, and the call has to report that
    // instead of claiming success.
    taken.AddString("Parameters", "taken");
    EXPECT_FALSE(reader.GetParams(space, taken));
}

// ---------------------------------------------------------------------------
// Changes by code on the FOGRA39L model

const char* const kBcFogra = "/usr/share/color/icc/FOGRA39L.ti3";

// Only the presence of the variable counts, so setting it to 0 or to nothing also selects the full
// fit.
bool BcFull() { return std::getenv("QV_ASCF_FIT_FULL") != nullptr; }

// The fit is costly, so it is done once and the tests share its chart and model through static
// members. A test must therefore not alter either of them; changes are made on copies.
class qvAscfByCodeFogra : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Without the chart file both static members stay empty, and SetUp turns that into a skip.
        if (!std::filesystem::exists(kBcFogra)) return;
        qvCGATSReader reader;
        chart = reader.ReadChartData(qvPath(kBcFogra));
        const std::vector<qvDeviceCoord>& rows = chart->GetDeviceCoords();
        const std::vector<qvLabTriple>& labs = chart->GetLabValues();
        std::vector<qvDeviceCoord> keptRows;
        std::vector<qvLabTriple> keptLabs;
        for (size_t i = 0; i < rows.size(); ++i) {
            uint32_t inked = 0;
            for (uint32_t c = 0; c < 4; ++c) inked += rows[i][c] > 0.0 ? 1 : 0;
            // Rows with at most one ink are always kept, so the paper, solids and single-ink tints
            // stay complete. Overprints are thinned by row index: one with two inks stays at row 6
            // and goes at row 7.
            if (!BcFull() && inked > 1 && i % 3 != 0) continue;
            keptRows.push_back(rows[i]);
            keptLabs.push_back(labs[i]);
        }
        qvCountedPointer<qvChartData> training(new qvChartData());
        // The fit gets its own reduced chart. The shared one stays whole, because other tests
        // sample it and look up solids in it.
        training->SetLabData(qvDeviceSpace::CMYKSpace, keptRows, keptLabs);
        qvAscfModelBuilder builder;
        qvProgressFunction progress;
        // This clock counts processor time, so the printed figure does not grow while the process
        // waits.
        const std::clock_t start = std::clock();
        model = builder.BuildForwardModel(*training, progress);
        std::printf("FOGRA39L ASCF model from %zu rows: %.1f s CPU\n", keptRows.size(),
                    double(std::clock() - start) / CLOCKS_PER_SEC);
    }
    static void TearDownTestSuite() {
        model.Reset();
        chart.Reset();
    }
    void SetUp() override {
        if (chart.IsEmpty()) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
        // A chart that was read but gave no model is a failure, not a reason to skip.
        ASSERT_FALSE(model.IsEmpty());
    }
    // Queries of the suite's model go through one builder holding its copy.
    static qvDictionary Get(const qvCountedPointer<qvForwardModel>& m, qvDictionary d) {
        // The pointer comparison picks out the suite's own model. Its reader is static and is
        // initialised on first use only, so later queries do not copy the model again; other
        // models get a fresh builder each time. The query is taken by value, so the caller's
        // dictionary stays without an answer and can be used again.
        if (m.Get() == model.Get()) {
            static qvAscfModelBuilder reader;
            if (reader.m_Model.IsEmpty()) reader.InitializeFromModel(model);
            EXPECT_TRUE(reader.GetParams(model->m_DeviceSpace, d));
        } else {
            EXPECT_TRUE(qvAscfModelBuilder().GetParams(m, d));
        }
        return d;
    }
    static const qvAscfModel& Inner() {
        // The fit may wrap the ASCF model in a transformed one, which is opened here. The cast to
        // a reference throws if what lies inside is no ASCF model, so a wrong type cannot go
        // unnoticed.
        const auto* t = dynamic_cast<const qvTransformedForwardModel*>(model.Get());
        return dynamic_cast<const qvAscfModel&>(t != nullptr ? *t->GetForwardModel() : *model);
    }
    // A change, read back through the builder that made it (which holds
    // the changed model as its own).
    struct Changed {
        std::unique_ptr<qvAscfModelBuilder> builder = std::make_unique<qvAscfModelBuilder>();
        qvCountedPointer<qvForwardModel> model;
        // The model pointer supplies only the device space here; the values come from the model
        // inside the builder. A refused change leaves the pointer empty, so callers check it
        // before they read.
        qvDictionary Read(qvDictionary d) const {
            EXPECT_TRUE(builder->GetParams(model->m_DeviceSpace, d));
            return d;
        }
    };
    static Changed Change(const qvCountedPointer<qvForwardModel>& m, const qvDictionary& d) {
        Changed c;
        c.model = c.builder->CreateModifiedModel(m, d, nullptr);
        return c;
    }
    static std::vector<qvLabTriple> Evaluate(const qvCountedPointer<qvForwardModel>& m) {
        std::vector<qvLabTriple> labs;
        // A fixed stride keeps this cheap and picks the same rows on each call, so results from
        // before and after a change can be compared by index.
        for (size_t i = 0; i < chart->GetDeviceCoords().size(); i += 97) {
            qvLabTriple lab;
            m->Evaluate(chart->GetDeviceCoords()[i], lab);
            labs.push_back(lab);
        }
        return labs;
    }
    static qvCountedPointer<qvChartData> chart;
    static qvCountedPointer<qvForwardModel> model;
};

qvCountedPointer<qvChartData> qvAscfByCodeFogra::chart;
qvCountedPointer<qvForwardModel> qvAscfByCodeFogra::model;

// What is written comes back, and the input evaluates as before.
TEST_F(qvAscfByCodeFogra, WrittenGroupsReadBack) {
    const std::vector<qvLabTriple> before = Evaluate(model);
    struct Case {
        const char* name;
        qvDictionary change;
    };
    std::vector<Case> cases;
    {
        qvDictionary d = BcCode(0x2000);
        // This swaps the first two channels in the laydown; the leading 0 stays first, as in a
        // reported order.
        d.AddUInt32List("Parameters", {0, 2, 1, 3, 4});
        cases.push_back({"laydown", d});
    }
    {
        qvDictionary d = BcCode(0x2003);
        d.AddStringList("Parameters", {"Teal", "Rose", "Lemon", "Ink"});
        cases.push_back({"names", d});
    }
    {
        qvDictionary d = BcCode(0x1000);
        // Four values, one per separation, are written here, but the report gives five with a
        // paper entry in front. That is why the check below takes the first value from the report
        // itself.
        d.AddDoubleList("Parameters", {0.011, 0.012, 0.013, 0.014}, false);
        cases.push_back({"min dots", d});
    }
    {
        qvDictionary d = BcCode(0x200A);
        d.AddDoubleList("Parameters", {0.0, 15.0, 75.0, 0.0, 45.0}, false);
        d.AddDouble("Misregistration", 0.3, false);
        cases.push_back({"screen", d});
    }
    {
        qvDictionary d = BcCode(0x200B);
        // The paper name is written under its own key but read back under Parameters.
        d.AddString("PaperBaseName", "Gloss 115");
        cases.push_back({"paper name", d});
    }
    for (const Case& c : cases) {
        // Each change starts from the suite's model, not from the previous change, so the cases do
        // not depend on their order.
        const Changed changed = Change(model, c.change);
        ASSERT_FALSE(changed.model.IsEmpty()) << c.name;
        int32_t code = 0;
        c.change.GetSInt32("ParameterCode", code);
        const qvDictionary read = changed.Read(BcCode(code));
        if (code == 0x2000) { EXPECT_EQ(BcUInts(read), BcUInts(c.change)) << c.name; }
        if (code == 0x2003) {
            const std::vector<std::string>* a = nullptr;
            const std::vector<std::string>* b = nullptr;
            read.GetStringList("Parameters", a);
            c.change.GetStringList("Parameters", b);
            ASSERT_TRUE(a != nullptr && b != nullptr);
            EXPECT_EQ(*a, *b);
        }
        if (code == 0x1000) {
            std::vector<double> expected = BcReals(c.change);
            expected.insert(expected.begin(), BcReals(read).front());
            EXPECT_EQ(BcReals(read), expected);
            // The list as the report gives it, paper entry first, is taken too.
            qvDictionary reported = read;
            reported.AddSInt32("ParameterCode", 0x1000);
            const Changed again = Change(changed.model, reported);
            ASSERT_FALSE(again.model.IsEmpty());
            EXPECT_EQ(BcReals(again.Read(BcCode(0x1000))), expected);
        }
        if (code == 0x200A) {
            // These figures are stored and not searched for, so they have to come back exactly
            // equal.
            EXPECT_EQ(BcReals(read), BcReals(c.change));
            double m = 0.0;
            read.GetDouble("Misregistration", m);
            EXPECT_EQ(m, 0.3);
        }
        if (code == 0x200B) {
            std::string name;
            read.GetString("Parameters", name);
            EXPECT_EQ(name, "Gloss 115");
        }
    }
    const std::vector<qvLabTriple> after = Evaluate(model);
    for (size_t i = 0; i < before.size(); ++i) {
        // Exact equality is intended: the changes must have worked on a copy, so even the last
        // digit of the shared model's results has to stay.
        EXPECT_EQ(before[i].L, after[i].L);
        EXPECT_EQ(before[i].a, after[i].a);
        EXPECT_EQ(before[i].b, after[i].b);
    }
}

// New paper and solid colours: the rebuilt model predicts what was written,
// and keeps the model before the change as its original.
TEST_F(qvAscfByCodeFogra, ColoursByCode) {
    const std::vector<double> present = BcReals(Get(model, BcCode(0x2004)));
    // The list holds L, a, b for the paper and then for each of the four solids, so 3 x 5 = 15.
    // The paper is at 0 to 2, cyan at 3 to 5 and magenta at 6 to 8, which is what the fixed
    // indices in this test rest on.
    ASSERT_EQ(present.size(), 15u);
    std::vector<double> wanted = present;
    wanted[0] -= 1.5;   // a darker paper
    wanted[5] += 3.0;   // a yellower cyan
    wanted[7] -= 2.0;   // a less red magenta
    qvDictionary change = BcCode(0x2004);
    change.AddDoubleList("Parameters", wanted, false);
    const Changed changed = Change(model, change);
    ASSERT_FALSE(changed.model.IsEmpty());
    const std::vector<double> got = BcReals(changed.Read(BcCode(0x2004)));
    ASSERT_EQ(got.size(), wanted.size());
    qvDeltaE2000Distance de00;
    double worst = 0.0;
    for (size_t i = 0; i < got.size(); i += 3) {
        qvLabTriple a, b;
        a.L = got[i], a.a = got[i + 1], a.b = got[i + 2];
        b.L = wanted[i], b.a = wanted[i + 1], b.b = wanted[i + 2];
        worst = std::max(worst, de00.Distance(a, b));
    }
    std::printf("paper and solids set by code: worst dE00 %.3f\n", worst);
    EXPECT_LE(worst, 0.5);
    EXPECT_FALSE(changed.builder->m_Model->GetOriginalAscf().IsEmpty());

    // One solid measured on the model's own paper is taken as it is.
    qvDictionary solid = BcCode(0x2005);
    // SepNum counts from 0 without the paper, so 1 is magenta. The list gives the paper's three
    // numbers first and then the solid's, here with L raised by 1 as the only difference from the
    // present colour.
    solid.AddSInt32("SepNum", 1);
    solid.AddDoubleList("Parameters", {present[0], present[1], present[2], present[6] + 1.0, present[7], present[8]},
                        false);
    const Changed magenta = Change(model, solid);
    ASSERT_FALSE(magenta.model.IsEmpty());
    const std::vector<double> after = BcReals(magenta.Read(BcCode(0x2004)));
    qvLabTriple a, b;
    a.L = after[6], a.a = after[7], a.b = after[8];
    b.L = present[6] + 1.0, b.a = present[7], b.b = present[8];
    // The plain Euclidean distance is used for the limit because the estimate's own stopping rule
    // is stated in dE76; dE00 is only printed.
    const double de76 = std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
    std::printf("one solid set by code: dE00 %.3f, dE76 %.3f\n", de00.Distance(a, b), de76);
    // The spectrum estimate stops within 1 dE76 of its target.
    EXPECT_LE(de76, 1.0);
}

// A further separation measured on the model's paper: five channels of the
// default names, the old colours kept and the new one met within the
// estimate's reach.
TEST_F(qvAscfByCodeFogra, AddedSeparation) {
    const std::vector<double> present = BcReals(Get(model, BcCode(0x2004)));
    qvDictionary add = BcCode(0x2006);
    const std::vector<double> orange{present[0], present[1], present[2], 65.0, 45.0, 60.0};
    add.AddDoubleList("Parameters", orange, false);
    const Changed grown = Change(model, add);
    ASSERT_FALSE(grown.model.IsEmpty());
    ASSERT_EQ(grown.model->GetNumChannels(), 5u);
    for (uint32_t c = 0; c < 5; ++c) {
        // All five channels are renamed, the four existing ones included, so their former colorant
        // names do not survive the addition.
        EXPECT_EQ(grown.model->m_DeviceSpace.GetColorantName(c), "COL_" + std::to_string(c + 1));
    }
    const std::vector<double> after = BcReals(grown.Read(BcCode(0x2004)));
    ASSERT_EQ(after.size(), 18u);
    std::vector<double> wanted(present);
    // Only the last three numbers of the request are appended: its paper is the model's own and
    // already heads the list. That gives 15 + 3 = 18 values, matching the size checked above.
    wanted.insert(wanted.end(), orange.begin() + 3, orange.end());
    double worst = 0.0;
    for (size_t i = 0; i < after.size(); i += 3) {
        worst = std::max(worst, std::sqrt((after[i] - wanted[i]) * (after[i] - wanted[i]) +
                                          (after[i + 1] - wanted[i + 1]) * (after[i + 1] - wanted[i + 1]) +
                                          (after[i + 2] - wanted[i + 2]) * (after[i + 2] - wanted[i + 2])));
    }
    std::printf("added separation: worst dE76 of paper and solids %.3f\n", worst);
    EXPECT_LE(worst, 1.0);
}

// Searched groups: the change meets its band as the report measures it.
TEST_F(qvAscfByCodeFogra, SearchedGroupsMeetTheirBand) {
    struct Case {
        const char* name;
        uint32_t code;
        double shift;  // from the present value
        double band;
    };
    const Case cases[] = {
        {"dot gain at 40 %", 0x2007, 2.0, 0.2},  {"tone at the min dot", 0x2008, 0.5, 0.2},
        {"trap of magenta over cyan", 0x3000, -5.0, 0.2}, {"opacity of magenta", 0x3001, 1.0, 0.2},
        {"density of magenta", 0x3002, 0.08, 0.002},
    };
    for (const Case& c : cases) {
        qvDictionary query = BcCode(c.code);
        // One query carries the keys for all the codes in the table, so the loop needs no separate
        // setup per code. Separation 1 and the second trap channel are both magenta.
        query.AddSInt32("SepNum", 1);
        query.AddSInt32("Channel1ForTrap", 0);
        query.AddSInt32("Channel2ForTrap", 1);
        query.AddSInt32("DensityFilterType", 3);
        // Dot gain is asked for at a given tone, which goes in under Parameters; the answer then
        // comes back under the same key.
        if (c.code == 0x2007) query.AddDouble("Parameters", 0.4, false);
        const auto value = [&](const qvDictionary& d) {
            // Opacity and density answer with a list whose first entry belongs to no separation,
            // so cyan is at 1 and magenta at 2. The other codes answer with one number.
            if (c.code == 0x3001 || c.code == 0x3002) return BcReals(d)[2];
            return BcReal(d);
        };
        const double present = value(Get(model, query));
        const double target = present + c.shift;
        qvDictionary change = query;
        if (c.code == 0x2007) {
            // The copied query holds a single number under this key, while the change needs the
            // pair of tone and target, so the old entry goes first. With a present gain of 15, for
            // example, the pair would be 0.4 and 17.
            change.RemoveItem("Parameters");
            change.AddDoubleList("Parameters", {0.4, target}, false);
        } else {
            change.AddDouble("Parameters", target, false);
        }
        const Changed changed = Change(model, change);
        ASSERT_FALSE(changed.model.IsEmpty()) << c.name;
        const double got = value(changed.Read(query));
        std::printf("%s: %.4f -> %.4f (target %.4f)\n", c.name, present, got, target);
        // The tiny extra allows for rounding when a search stops right at the edge of its band.
        EXPECT_NEAR(got, target, c.band + 1e-9) << c.name;
    }
    // A target the search cannot reach is refused.
    qvDictionary far = BcCode(0x2007);
    far.AddSInt32("SepNum", 0);
    far.AddSInt32("DensityFilterType", 3);
    far.AddDoubleList("Parameters", {0.5, 80.0}, false);
    // An unreachable target is reported as an empty model, not as an exception, so callers have to
    // test the result.
    EXPECT_TRUE(qvAscfModelBuilder().CreateModifiedModel(model, far, nullptr).IsEmpty());
}

// ---------------------------------------------------------------------------
// The spectral builder's searches on the fitted model's spectral model

TEST_F(qvAscfByCodeFogra, SpectralSearchesLandInTheirBand) {
    // This is the fitted model's own spectral model, shared with the suite. The spectral builder
    // changes the model it is given, which is why the searches below run on clones.
    const SrmPtr base = Inner().GetSpectralReflectanceModel();
    qvSpectralReflectanceModelBuilder measure;
    const auto present = [&](uint32_t code) {
        qvDictionary d = BcCode(code);
        d.AddSInt32("Channel1ForTrap", 0);
        d.AddSInt32("Channel2ForTrap", 1);
        d.AddSInt32("DensityFilterType", 3);
        EXPECT_TRUE(measure.GetParametersByCode(base, d));
        return code == 0x3000 ? BcReal(d) : BcReals(d)[2];
    };
    struct Case {
        const char* name;
        uint32_t code;
        double target;
        bool met;
    };
    // Targets are relative to the present value where the search should succeed. The second row is
    // met although 0.05 is not reached: density has a floor of 0.1, and landing there counts as
    // success.
    const Case cases[] = {
        {"density up", 0x3002, present(0x3002) + 0.15, true},
        {"density below its floor", 0x3002, 0.05, true},
        {"opacity", 0x3001, present(0x3001) + 1.0, true},
        {"opacity out of reach", 0x3001, 4000.0, false},
        {"trap", 0x3000, present(0x3000) - 6.0, true},
    };
    for (const Case& c : cases) {
        const SrmPtr model = base->Clone();
        qvDictionary d = BcCode(c.code);
        d.AddSInt32("SepNum", 1);
        d.AddSInt32("Channel1ForTrap", 0);
        d.AddSInt32("Channel2ForTrap", 1);
        d.AddSInt32("DensityFilterType", 3);
        d.AddDouble("Parameters", c.target, false);
        qvSpectralReflectanceModelBuilder builder;
        EXPECT_EQ(builder.SetParametersByCode(model, d), c.met) << c.name;
        if (!c.met) continue;
        // A new dictionary is used for reading because the request still carries its target under
        // Parameters, the key the answer needs.
        qvDictionary read = BcCode(c.code);
        read.AddSInt32("Channel1ForTrap", 0);
        read.AddSInt32("Channel2ForTrap", 1);
        read.AddSInt32("DensityFilterType", 3);
        ASSERT_TRUE(measure.GetParametersByCode(model, read)) << c.name;
        const double got = c.code == 0x3000 ? BcReal(read) : BcReals(read)[2];
        if (c.code == 0x3002) {
            // For the target of 0.05 the expected value is max(0.05, 0.1) = 0.1; for the other
            // density row the target itself applies.
            EXPECT_NEAR(got, std::max(c.target, 0.1), 0.002) << c.name;
        } else {
            EXPECT_NEAR(got, c.target, 0.2) << c.name;
        }
    }
    // Black is the backing of every opacity: its own does not move.
    qvDictionary black = BcCode(0x3001);
    black.AddSInt32("SepNum", 3);
    black.AddDouble("Parameters", 50.0, false);
    EXPECT_FALSE(qvSpectralReflectanceModelBuilder().SetParametersByCode(base->Clone(), black));
    // Other codes change nothing; a missing target refuses.
    for (uint32_t code : {0u, 0x3003u}) EXPECT_TRUE(qvSpectralReflectanceModelBuilder().SetParametersByCode(base, BcCode(code)));
    // No Parameters entry is given, so there is no target to search for and the call must give
    // false.
    qvDictionary missing = BcCode(0x3001);
    missing.AddSInt32("SepNum", 0);
    EXPECT_FALSE(qvSpectralReflectanceModelBuilder().SetParametersByCode(base->Clone(), missing));

    // Either order of the trap channels moves the later-laid channel's curve.
    std::vector<std::vector<double>> curves;
    qvDictionary trap = BcCode(0x3000);
    trap.AddSInt32("Channel1ForTrap", 0);
    trap.AddSInt32("Channel2ForTrap", 2);
    trap.AddSInt32("DensityFilterType", 3);
    ASSERT_TRUE(measure.GetParametersByCode(base, trap));
    // Both passes ask for the same trap value and differ only in which channel is named first.
    for (int swap = 0; swap < 2; ++swap) {
        const SrmPtr model = base->Clone();
        qvDictionary d = BcCode(0x3000);
        d.AddSInt32("Channel1ForTrap", swap ? 2 : 0);
        d.AddSInt32("Channel2ForTrap", swap ? 0 : 2);
        d.AddSInt32("DensityFilterType", 3);
        d.AddDouble("Parameters", BcReal(trap) + 3.0, false);
        EXPECT_TRUE(qvSpectralReflectanceModelBuilder().SetParametersByCode(model, d));
        // Channels 0 and 2 are element 0b1010 of the correction grid.
        curves.push_back(model->GetInkFilmThicknessCorrCurve(2, 0b1010).GetYArray());
        EXPECT_EQ(model->GetInkFilmThicknessCorrCurve(0, 0b1010).GetYArray(),
                  base->GetInkFilmThicknessCorrCurve(0, 0b1010).GetYArray());
    }
    // Equal curves alone would also result if neither pass had changed anything, so the next check
    // makes sure that the curve of channel 2 did move.
    EXPECT_EQ(curves[0], curves[1]);
    EXPECT_NE(curves[0], base->GetInkFilmThicknessCorrCurve(2, 0b1010).GetYArray());
}

TEST_F(qvAscfByCodeFogra, MeasuredSolidsSuggestTheirChannel) {
    const std::vector<qvDeviceCoord>& rows = chart->GetDeviceCoords();
    const std::vector<qvLabTriple>& labs = chart->GetLabValues();
    qvLabTriple paper;
    for (size_t i = 0; i < rows.size(); ++i) {
        // A device value made with only its channel count has all inks at zero, so this finds the
        // paper patch whose colour goes with each solid below.
        if (rows[i] == qvDeviceCoord(4)) paper = labs[i];
    }
    for (uint32_t k = 0; k < 4; ++k) {
        qvDeviceCoord solid(4);
        solid[k] = 1.0;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!(rows[i] == solid)) continue;
            // The start value is no valid channel, so a call that succeeds without writing its
            // result still fails the comparison.
            uint32_t channel = 99;
            ASSERT_TRUE(qvAscfModelBuilder().SuggestBestChannel(model, labs[i], paper, channel));
            EXPECT_EQ(channel, k) << "row " << i;
            break;
        }
    }
}

// Refusals of the change that the entry checks of the calls also catch.
TEST_F(qvAscfByCodeFogra, RefusedChanges) {
    struct Case {
        const char* name;
        qvDictionary change;
    };
    std::vector<Case> cases;
    cases.push_back({"no code", qvDictionary()});
    // The inverse order can be read but not written; a change of laydown has to go through code
    // 0x2000.
    cases.push_back({"inverse laydown", BcCode(0x2001)});
    {
        qvDictionary d = BcCode(0x2000);
        // The length is right, but channel 1 appears twice and channel 4 is absent, so only the
        // check for a permutation can refuse this.
        d.AddUInt32List("Parameters", {0, 1, 1, 2, 3});
        cases.push_back({"laydown not a permutation", d});
    }
    {
        qvDictionary d = BcCode(0x1000);
        // Two values fit neither accepted form for four separations, which are four values or five
        // with the paper entry first.
        d.AddDoubleList("Parameters", {0.01, 0.01}, false);
        cases.push_back({"min dots too few", d});
    }
    {
        qvDictionary d = BcCode(0x200A);
        d.AddDoubleList("Parameters", {0.0, 15.0}, false);
        d.AddDouble("Misregistration", 0.3, false);
        cases.push_back({"screen angles too few", d});
    }
    {
        qvDictionary d = BcCode(0x3001);
        d.AddSInt32("SepNum", 3);
        d.AddDouble("Parameters", 50.0, false);
        cases.push_back({"opacity of the backing", d});
    }
    for (const Case& c : cases) {
        // Each request gets a fresh builder, so nothing left from an earlier refusal can decide a
        // later one. A refusal shows as an empty model.
        EXPECT_TRUE(qvAscfModelBuilder().CreateModifiedModel(model, c.change, nullptr).IsEmpty()) << c.name;
    }
    // A further separation: refused with a separation not kept.
    qvCountedPointer<qvAscfModel> partial(new qvAscfModel(Inner()));
    // The kept list is changed on a copy of the inner model, so the suite's model keeps all four
    // separations.
    partial->SetKeepDim({true, false, true, true});
    qvDictionary add = BcCode(0x2006);
    // The list has the same form as in the added-separation test, paper first and then the solid,
    // so the separation that is not kept remains as the reason for the refusal.
    add.AddDoubleList("Parameters", {95, 0, -2, 50, 60, -10}, false);
    EXPECT_TRUE(qvAscfModelBuilder().CreateModifiedModel(partial, add, nullptr).IsEmpty());
}

}  // namespace
