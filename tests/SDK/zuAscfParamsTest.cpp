// ASCF parameter groups through the exported calls: the code table of the
// report with its item types, statuses and messages ("dictionary error" and
// "Dictionary error " are different texts), the laydown lists, the entry
// checks that name the option, and changes by code that leave the input
// handle as it was and make a handle only on success.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "AscfModel/qvAscfModel.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "zuTestSupport.h"
#include "qvTestSupport.h"

namespace {

// A CMYK-like model of n inks printed in the order 4, 1, 2, 3 (for four).
qvCountedPointer<qvAscfModel> ZuApModel(uint32_t n, const std::vector<bool>& keep = {}) {
    // Four inks get the named CMYK space and any other count a plain space of n channels; the
    // seven-ink model of SeparationsAndMinDots takes the second way.
    const qvDeviceSpace space = n == 4 ? qvDeviceSpace(qvDeviceSpace::CMYKSpace) : qvDeviceSpace(n);
    std::vector<qvStdSpectrum> solids;
    // Each ink gets its own spectrum: with four inks the first argument runs 0.2, 0.3, 0.4, 0.5
    // and the third 0, 1.4, 2.8, 4.2. Equal inks would hide a mix-up between separations.
    for (uint32_t k = 0; k < n; ++k) solids.push_back(qvTestSpectrum(0.2 + 0.1 * k, 0.15, 1.4 * k, 0.02));
    qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(space));
    srm->SetPrimarySpectra(qvTestSpectrum(0.86, 0.02, 0.0, 0.02), solids);
    // The list starts with 0 for the paper and then names the inks, counted from 1, in printing
    // order. LaydownLists relies on this order not being the plain 1, 2, 3, 4, since a plain order
    // equals its own inverse.
    if (n == 4) srm->SetLaydownIndexToDevCoordIndex({0, 4, 1, 2, 3});
    qvCountedPointer<qvAscfModel> model(new qvAscfModel(n, space));
    model->SetSpectralReflectanceModel(srm);
    // An empty list leaves the model's own setting alone; otherwise there is one entry per ink,
    // and false switches that ink off.
    if (!keep.empty()) model->SetKeepDim(keep);
    return model;
}

// The model goes in through its base pointer type, and the caller owns the handle and must release
// it.
zuHandle* ZuApHandle(const qvCountedPointer<qvAscfModel>& model) {
    return zuNewHandle(std::make_unique<zuAscf>(qvCountedPointer<qvForwardModel>(model)), "test");
}

// Each test gets a fresh four-ink model and two empty dictionaries, so no test sees another's
// items. Within a test both dictionaries are reused from call to call, which is why Options()
// clears before it fills.
class zuAscfParams : public ::testing::Test {
protected:
    void SetUp() override {
        ascf_ = ZuApHandle(ZuApModel(4));
        ASSERT_EQ(zuCreateDictionary(key_, &options_), 0);
        ASSERT_EQ(zuCreateDictionary(key_, &result_), 0);
    }
    void TearDown() override {
        zuRelease(ascf_);
        zuRelease(options_);
        zuRelease(result_);
    }
    // Reaches the dictionary inside the handle itself, not a copy, so items added through the
    // reference are what the next exported call reads. The reference must not be used after the
    // handle is released.
    static qvDictionary& Dict(zuHandle* h) { return zuHandleObject<zuDictionary>(h)->Get(); }
    // The options of one call: the code and the given extra keys.
    qvDictionary& Options(int32_t code) {
        // Without the clearing, a Parameters or SepNum item left by the previous case would take
        // part in the next one and could turn a refusal into a success.
        Dict(options_).RemoveAllItems();
        Dict(options_).AddSInt32("ParameterCode", code);
        return Dict(options_);
    }

    zuTestKey key_;
    zuHandle* ascf_ = nullptr;
    zuHandle* options_ = nullptr;
    zuHandle* result_ = nullptr;
};

TEST_F(zuAscfParams, CodeTable) {
    // The type under which the result must hold Parameters. kNone means that the call fails and
    // must leave the result dictionary as it was.
    enum Kind { kNone, kInts, kReals, kReal, kTexts, kText };
    struct Case {
        int32_t code;
        int32_t status;
        const char* message;
        Kind kind;
        size_t count;
    };
    // The laydown codes 0 and 1 give five entries for four inks: the paper's 0 and one per ink.
    // Status 12 comes with two texts, and code 2 is the row with the lower-case one, so the
    // messages are compared as whole strings.
    const Case cases[] = {
        {0, 0, "", kInts, 5},    {1, 0, "", kInts, 5},
        {2, 12, "dictionary error", kNone, 0},
        {3, 0, "", kTexts, 4},   {4, 0, "", kReals, 15},
        {5, 12, "Dictionary error ", kNone, 0}, {6, 12, "Dictionary error ", kNone, 0},
        {7, 12, "Dictionary error ", kNone, 0},  // no tint
        {8, 0, "", kReals, 5},   {9, 0, "", kReal, 1},  {10, 0, "", kReal, 1}, {11, 0, "", kReals, 5},
        {12, 0, "", kReals, 5},  {13, 12, "Dictionary error ", kNone, 0}, {14, 0, "", kReals, 5},
        {15, 0, "", kText, 1},   {16, 12, "Dictionary error ", kNone, 0}, {-1, 12, "Dictionary error ", kNone, 0},
    };
    for (const Case& c : cases) {
        qvDictionary& o = Options(c.code);
        // All rows get the same extra options, so a code that needs a separation, a pair of
        // channels or a filter finds it. Parameters is left out on purpose: code 7 takes its tint
        // from there and so must fail.
        o.AddSInt32("SepNum", 1);
        o.AddSInt32("Channel1ForTrap", 2);
        // The same channel twice makes the trap of code 10 a solid over itself, whose result is
        // known without a reference value: 0.
        o.AddSInt32("Channel2ForTrap", 2);
        o.AddSInt32("DensityFilterType", 3);
        qvDictionary& r = Dict(result_);
        r.RemoveAllItems();
        // A marker under the very name the call writes to. The kNone rows read it back to prove
        // that a refused call did not touch the result.
        r.AddString("Parameters", "untouched");
        EXPECT_EQ(zuAscfGetParams(key_, ascf_, options_, result_), c.status) << c.code;
        EXPECT_EQ(key_.Message(), c.message) << c.code;
        const std::vector<int32_t>* ints = nullptr;
        const std::vector<double>* reals = nullptr;
        const std::vector<std::string>* texts = nullptr;
        double real = 0.0;
        std::string text;
        switch (c.kind) {
            case kNone:
                EXPECT_EQ(r.GetString("Parameters", text), 0) << c.code;
                EXPECT_EQ(text, "untouched") << c.code;
                break;
            case kInts:
                // ASSERT, not EXPECT, in the list cases: the pointer stays null when the item is
                // missing or of another type, and the next line follows it.
                ASSERT_EQ(r.GetSInt32List("Parameters", ints), 0) << c.code;
                EXPECT_EQ(ints->size(), c.count) << c.code;
                break;
            case kReals:
                ASSERT_EQ(r.GetDoubleList("Parameters", reals), 0) << c.code;
                EXPECT_EQ(reals->size(), c.count) << c.code;
                break;
            case kReal: EXPECT_EQ(r.GetDouble("Parameters", real), 0) << c.code; break;
            case kTexts:
                ASSERT_EQ(r.GetStringList("Parameters", texts), 0) << c.code;
                EXPECT_EQ(texts->size(), c.count) << c.code;
                break;
            case kText: EXPECT_EQ(r.GetString("Parameters", text), 0) << c.code; break;
        }
        if (c.code == 10) { EXPECT_NEAR(real, 0.0, 1e-9); }  // a solid over itself
        // Code 14 writes two items, the angles under Parameters and the misregistration beside
        // them.
        if (c.code == 14) { EXPECT_TRUE(r.FindItem("Misregistration")); }
    }
    // The code must be a sint32.
    Dict(options_).RemoveAllItems();
    EXPECT_EQ(zuAscfGetParams(key_, ascf_, options_, result_), 12);
    EXPECT_EQ(key_.Message(), "No ZUKey_ParameterCode ");
    // The value 0 would be a good code, so it is the item's type alone that is refused, with the
    // same status and text as a missing item.
    Dict(options_).AddDouble("ParameterCode", 0.0, false);
    EXPECT_EQ(zuAscfGetParams(key_, ascf_, options_, result_), 12);
    EXPECT_EQ(key_.Message(), "No ZUKey_ParameterCode ");
}

TEST_F(zuAscfParams, LaydownLists) {
    // The same press with its first ink switched off, to show how the list is renumbered.
    zuHandle* firstOff = ZuApHandle(ZuApModel(4, {false, true, true, true}));
    struct Case {
        zuHandle* model;
        int32_t code;
        std::vector<int32_t> list;
    };
    // Code 0 lists the ink at each printing position, and code 1 is its inverse, the position of
    // each ink: with 0, 4, 1, 2, 3, ink 1 prints second and ink 4 first, hence 0, 2, 3, 4, 1.
    // Without ink 1 the order 4, 2, 3 remains, and as the inks left are counted anew (2, 3, 4
    // become 1, 2, 3) it reads 0, 3, 1, 2.
    const Case cases[] = {
        {ascf_, 0, {0, 4, 1, 2, 3}}, {ascf_, 1, {0, 2, 3, 4, 1}}, {firstOff, 0, {0, 3, 1, 2}},
    };
    for (const Case& c : cases) {
        Options(c.code);
        ASSERT_EQ(zuAscfGetParams(key_, c.model, options_, result_), 0);
        // The pointer leads into result_, so the list is compared before the next round's call
        // writes there again.
        const std::vector<int32_t>* list = nullptr;
        ASSERT_EQ(Dict(result_).GetSInt32List("Parameters", list), 0);
        EXPECT_EQ(*list, c.list) << c.code;
    }
    zuRelease(firstOff);
}

// Entry checks name the option; the frame's own faults come first.
TEST_F(zuAscfParams, EntryChecks) {
    struct Case {
        int32_t code;
        const char* key;
        int32_t value;
        const char* message;
    };
    // A value out of range gives 13, where a missing or mistyped item gives 12. Separations count
    // from 0 here, so 4 is the first number past the last of four inks.
    const Case cases[] = {
        {7, "SepNum", 4, "invalid SepNum (4)"},
        {9, "SepNum", -1, "invalid SepNum (-1)"},
        {10, "Channel2ForTrap", 7, "invalid Channel2ForTrap (7)"},
        {12, "DensityFilterType", 7, "invalid DensityFilterType (7)"},
        {12, "DensityFilterType", 0, "invalid DensityFilterType (0)"},
    };
    for (const Case& c : cases) {
        qvDictionary& o = Options(c.code);
        // These options are all good, and the row then overwrites just one of them, so the message
        // can only be about that one.
        o.AddSInt32("SepNum", 0);
        o.AddSInt32("Channel1ForTrap", 0);
        o.AddSInt32("Channel2ForTrap", 1);
        o.AddSInt32("DensityFilterType", 3);
        o.AddDouble("Parameters", 0.5, false);
        // Adding under a name that is already there replaces the value; the message must show the
        // row's value and not the good one.
        o.AddSInt32(c.key, c.value);
        EXPECT_EQ(zuAscfGetParams(key_, ascf_, options_, result_), 13) << c.message;
        EXPECT_EQ(key_.Message(), c.message);
    }
    // Code 7 with the tint given as a list is a dictionary error; with one
    // dictionary as options and result, the dot gain replaces the tint.
    qvDictionary& o = Options(7);
    o.AddSInt32("SepNum", 0);
    o.AddSInt32("DensityFilterType", 3);
    o.AddDoubleList("Parameters", {0.5}, false);
    EXPECT_EQ(zuAscfGetParams(key_, ascf_, options_, result_), 12);
    EXPECT_EQ(key_.Message(), "Dictionary error ");
    // The list is taken out before a double goes in under the same name, so only one item of that
    // name can be there.
    o.RemoveItem("Parameters");
    o.AddDouble("Parameters", 0.0, false);
    // With one handle in both roles the call has to read the tint before it writes the gain under
    // the same name.
    ASSERT_EQ(zuAscfGetParams(key_, ascf_, options_, options_), 0);
    // Starts away from the expected 0, so that a value never written cannot pass.
    double gain = 1.0;
    ASSERT_EQ(o.GetDouble("Parameters", gain), 0);
    EXPECT_NEAR(gain, 0.0, 1e-9);  // no dot gain at paper

    // A live handle of another type, which must be told apart from a null one: the rows below give
    // -103 for it.
    zuHandle* wrong = nullptr;
    ASSERT_EQ(zuCreateStringList(key_, &wrong), 0);
    // A code that works, so the rows below can fail through their handles alone.
    Options(0);
    // Null options give -102, while a null model or a null result gives 13. Of the three handles
    // of a wrong type, the model is the one that the message names.
    const struct {
        zuHandle* ascf;
        zuHandle* options;
        zuHandle* result;
        int32_t status;
        const char* message;
    } frames[] = {
        {ascf_, nullptr, result_, -102, ""},
        {nullptr, options_, result_, 13, ""},
        {ascf_, options_, nullptr, 13, ""},
        {wrong, options_, result_, -103, "invalid inAscf"},
        {ascf_, wrong, result_, -103, ""},
        {ascf_, options_, wrong, -103, ""},
    };
    for (const auto& f : frames) {
        EXPECT_EQ(zuAscfGetParams(key_, f.ascf, f.options, f.result), f.status) << f.message;
        EXPECT_EQ(key_.Message(), f.message);
    }
    zuRelease(wrong);
}

// Two calls that pass the same two dictionaries in swapped roles both end.
TEST_F(zuAscfParams, SwappedDictionariesComplete) {
    zuHandle* other = nullptr;
    ASSERT_EQ(zuCreateDictionary(key_, &other), 0);
    // The results go in under Parameters and Misregistration, so each dictionary keeps its own
    // ParameterCode through all four rounds, though the other thread writes to it.
    Options(15);
    Dict(other).AddSInt32("ParameterCode", 14);
    int32_t statuses[2] = {-1, -1};
    std::thread first([&] {
        // Each thread has its own key, because a key holds the code and message of its last call.
        zuTestKey key;
        int32_t status = 0;
        // The loop stops at the first failure, so a later success cannot cover it.
        for (int i = 0; i < 4 && status == 0; ++i) status = zuAscfGetParams(key, ascf_, options_, other);
        statuses[0] = status;
    });
    std::thread second([&] {
        zuTestKey key;
        int32_t status = 0;
        for (int i = 0; i < 4 && status == 0; ++i) status = zuAscfGetParams(key, ascf_, other, options_);
        statuses[1] = status;
    });
    // Calls that waited for each other's dictionary would hang here instead of failing a check.
    // The statuses are read, and the dictionary released, only after both threads have ended.
    first.join();
    second.join();
    EXPECT_EQ(statuses[0], 0);
    EXPECT_EQ(statuses[1], 0);
    zuRelease(other);
}

TEST_F(zuAscfParams, ChangesByCode) {
    // Returns a copy of the result dictionary, so what was read outlives the next call that writes
    // to result_. It also refills options_, so a change must be filled in after the last read and
    // not before it.
    const auto read = [&](zuHandle* model, int32_t code) {
        Options(code);
        EXPECT_EQ(zuAscfGetParams(key_, model, options_, result_), 0);
        return Dict(result_);
    };
    const qvDictionary before = read(ascf_, 14);
    struct Case {
        const char* name;
        int32_t code;
        void (*fill)(qvDictionary&);
        int32_t status;
        const char* message;
    };
    // Code 1 can be read but not set, and code 16 can be neither. The uint32 list holds a good
    // order and fails for its type; the order 0, 1, 1, 2, 3 names ink 1 twice and ink 4 never.
    // Five angles are needed for four inks, since entry 0 belongs to the paper.
    const Case cases[] = {
        {"code 1", 1, [](qvDictionary&) {}, 12, "Dictionary error "},
        {"code 16", 16, [](qvDictionary&) {}, 12, "Dictionary error "},
        {"laydown as uint32List", 0, [](qvDictionary& d) { d.AddUInt32List("Parameters", {0, 1, 2, 3, 4}); }, 12,
         "Dictionary error "},
        {"laydown not a permutation", 0, [](qvDictionary& d) { d.AddSInt32List("Parameters", {0, 1, 1, 2, 3}); }, 13,
         "invalid Parameters (laydown order)"},
        {"laydown without its paper entry", 0, [](qvDictionary& d) { d.AddSInt32List("Parameters", {4, 1, 2, 3}); },
         13, "invalid Parameters (laydown order)"},
        {"min-dot bump as a list", 9,
         [](qvDictionary& d) {
             d.AddDoubleList("Parameters", {1.0}, false);
             d.AddSInt32("DensityFilterType", 3);
             d.AddSInt32("SepNum", 0);
         },
         12, "Dictionary error "},
        {"min dots too few", 8, [](qvDictionary& d) { d.AddDoubleList("Parameters", {0.01, 0.01}, false); }, 13,
         "invalid Parameters (length 2)"},
        {"screen angles one short", 14,
         [](qvDictionary& d) {
             d.AddDoubleList("Parameters", {0, 15, 75, 0}, false);
             d.AddDouble("Misregistration", 0.3, false);
         },
         13, "invalid Parameters (length 4)"},
        {"opacity of the black backing", 11,
         [](qvDictionary& d) {
             d.AddSInt32("SepNum", 3);
             d.AddDouble("Parameters", 50.0, false);
         },
         12, "error setting parameters"},
        {"density standard 9", 12,
         [](qvDictionary& d) {
             d.AddSInt32("SepNum", 0);
             d.AddSInt32("DensityFilterType", 9);
             d.AddDouble("Parameters", 1.0, false);
         },
         13, "invalid DensityFilterType (9)"},
    };
    for (const Case& c : cases) {
        // Options() clears the dictionary and sets the code, then the row adds its own items, so
        // no row inherits from the one before.
        c.fill(Options(c.code));
        zuHandle* out = nullptr;
        EXPECT_EQ(zuCreatModifiedAscf(key_, ascf_, options_, nullptr, nullptr, &out), c.status) << c.name;
        EXPECT_EQ(key_.Message(), c.message) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
    }

    // A new paper name and screen angles on new handles; the input keeps its own.
    Options(15).AddString("Parameters", "Gloss 115");
    zuHandle* named = nullptr;
    ASSERT_EQ(zuCreatModifiedAscf(key_, ascf_, options_, nullptr, nullptr, &named), 0);
    // The key still held the last refusal, so success has to clear both its code and its message.
    EXPECT_EQ(key_.Code(), 0);
    EXPECT_EQ(key_.Message(), "");
    std::string name;
    read(named, 15).GetString("Parameters", name);
    EXPECT_EQ(name, "Gloss 115");
    qvDictionary& screen = Options(14);
    screen.AddDoubleList("Parameters", {0, 15, 75, 0, 45}, false);
    screen.AddDouble("Misregistration", 0.3, false);
    zuHandle* screened = nullptr;
    ASSERT_EQ(zuCreatModifiedAscf(key_, ascf_, options_, nullptr, nullptr, &screened), 0);
    const std::vector<double>* angles = nullptr;
    // A named copy, because the pointer read from it must stay good until the comparison. The
    // paper name above could be read from a temporary, as it is copied out into a string.
    qvDictionary after = read(screened, 14);
    ASSERT_EQ(after.GetDoubleList("Parameters", angles), 0);
    EXPECT_EQ(*angles, std::vector<double>({0, 15, 75, 0, 45}));
    const std::vector<double>* kept = nullptr;
    const std::vector<double>* original = nullptr;
    // Read from the input handle again, after both changes, into a copy of its own beside the one
    // taken at the start.
    qvDictionary again = read(ascf_, 14);
    ASSERT_EQ(again.GetDoubleList("Parameters", kept), 0);
    ASSERT_EQ(before.GetDoubleList("Parameters", original), 0);
    EXPECT_EQ(*kept, *original);

    // Switching a separation off; a position that names none switches none.
    for (const auto& [sep, channels] : {std::pair<int32_t, uint32_t>{1, 3}, {9, 4}}) {
        // Four inks less one leave 3 channels. Position 9 names none, so all 4 stay and the status
        // is still 0, unlike the reading codes, which refuse a bad SepNum with 13.
        Options(13).AddSInt32("SepNum", sep);
        zuHandle* off = nullptr;
        ASSERT_EQ(zuCreatModifiedAscf(key_, ascf_, options_, nullptr, nullptr, &off), 0);
        uint32_t count = 0;
        ASSERT_EQ(zuGetAscfNumChannels(key_, off, &count), 0);
        EXPECT_EQ(count, channels) << sep;
        zuRelease(off);
    }

    // A cancelled change makes nothing.
    Options(15).AddString("Parameters", "x");
    zuHandle* cancelled = nullptr;
    // A progress callback that returns 0 asks the call to stop, which it reports as status 14.
    const zuProgressCallback stop = [](int32_t, void*) -> int32_t { return 0; };
    EXPECT_EQ(zuCreatModifiedAscf(key_, ascf_, options_, stop, nullptr, &cancelled), 14);
    EXPECT_EQ(cancelled, nullptr);
    zuRelease(named);
    zuRelease(screened);
}

// A further separation is refused at seven separations; min dots come as
// one per separation or as code 8 reports them.
TEST_F(zuAscfParams, SeparationsAndMinDots) {
    // Seven inks are the limit here, so the added one is refused while the change is being made
    // and not by a check of the options: the message is the one the opacity row gets.
    zuHandle* seven = ZuApHandle(ZuApModel(7));
    qvDictionary& add = Options(6);
    add.AddDoubleList("Parameters", {95, 0, -2, 50, 60, -10}, false);
    zuHandle* out = nullptr;
    EXPECT_EQ(zuCreatModifiedAscf(key_, seven, options_, nullptr, nullptr, &out), 12);
    EXPECT_EQ(key_.Message(), "error setting parameters");
    EXPECT_EQ(out, nullptr);
    zuRelease(seven);

    // The first list has one value per ink, the second puts the paper's 0.0 in front; both must
    // give the same model.
    for (const std::vector<double>& list : {std::vector<double>{0.02, 0.03, 0.04, 0.05},
                                            std::vector<double>{0.0, 0.02, 0.03, 0.04, 0.05}}) {
        Options(8).AddDoubleList("Parameters", list, false);
        zuHandle* changed = nullptr;
        ASSERT_EQ(zuCreatModifiedAscf(key_, ascf_, options_, nullptr, nullptr, &changed), 0) << list.size();
        // Clears the min dots from the options, leaving only the code for reading.
        Options(8);
        ASSERT_EQ(zuAscfGetParams(key_, changed, options_, result_), 0);
        const std::vector<double>* dots = nullptr;
        ASSERT_EQ(Dict(result_).GetDoubleList("Parameters", dots), 0);
        ASSERT_EQ(dots->size(), 5u);
        // The reading has five entries for either form. Entry 0 is the paper's, so the comparison
        // starts at entry 1.
        EXPECT_EQ(std::vector<double>(dots->begin() + 1, dots->end()), std::vector<double>({0.02, 0.03, 0.04, 0.05}));
        zuRelease(changed);
    }
}

}  // namespace
