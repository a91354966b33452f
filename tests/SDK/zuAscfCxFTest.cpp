// ASCF models from one ink's CxF data through the exported calls: a known
// ink written as CxF files (one object; tints on the substrate and over
// black) added as a fifth channel and used to update a drifted cyan, and the
// rows of both calls' statuses and messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "AscfModel/qvAscfModel.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Qorvel/AscfModel/CxFTestFiles.h"
#include "zuTestSupport.h"
#include "qvFograWedge.h"
#include "qvTestTempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace qvCxFTestFiles;

// Uses a press model with a known extra ink as the truth, writes patches computed from it to CxF
// files and passes these to the calls that add a channel to a model or update one of its inks. The
// returned models are evaluated at device points and compared in dE00 with the Lab values of the
// files and with the model before the call. The fixture gives each test a temporary folder and a
// four-ink model; handles a test creates itself must be put in handles_ to be released. Tints are
// percentages here and in the patches, while device coordinates run from 0 to 1.
const std::vector<double> kZuAcTints = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

// CIEDE2000, so the limits in the tests below are in dE00 units.
double ZuAcDeltaE(const qvLabTriple& a, const qvLabTriple& b) { return qvDeltaE2000Distance().Distance(a, b); }

// A progress callback that returns 0 at once, which makes the calls stop with status 14.
int32_t ZuAcCancel(int32_t, void*) { return 0; }

class zuAscfCxF : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in this very string, so it has to be writable and
        // becomes the folder's name only after the call.
        std::string pattern = qvTestTempPattern("zu_ascf_cxf_XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        model_ = Handle(AscfPress(4));
    }
    void TearDown() override {
        for (zuHandle* h : handles_) zuRelease(h);
        // model_ is not in handles_ and must not be added there, or it would be released twice.
        zuRelease(model_);
        fs::remove_all(dir_);
    }
    // Wraps a model without going through an exported call. The new handle belongs to the caller,
    // who puts it in handles_ or releases it otherwise.
    static zuHandle* Handle(const qvCountedPointer<qvAscfModel>& model) {
        return zuNewHandle(std::make_unique<zuAscf>(qvCountedPointer<qvForwardModel>(model)), "test");
    }
    // A "CxF_" handle for the text, released with the fixture.
    zuHandle* CxF(const std::string& text) {
        // The number of handles collected so far makes the file name unique, since each call of
        // this method adds one more.
        const fs::path path = dir_ / ("f" + std::to_string(handles_.size()) + ".cxf");
        // The stream is a temporary that is closed at the end of this statement, so the text is
        // completely on disk before the load below opens the file.
        std::ofstream(path, std::ios::binary) << text;
        zuHandle* h = nullptr;
        EXPECT_EQ(zuLoadCxFData(key_, path.c_str(), &h), 0);
        handles_.push_back(h);
        return h;
    }
    // An option dictionary with the given sint32 items.
    zuHandle* Options(const std::vector<std::pair<const char*, int32_t>>& items) {
        zuHandle* d = nullptr;
        EXPECT_EQ(zuCreateDictionary(key_, &d), 0);
        for (const auto& item : items) EXPECT_EQ(zuAddDictionarySInt32(key_, d, item.first, item.second), 0);
        handles_.push_back(d);
        return d;
    }
    // The model behind the handle, evaluated in place (zuEvalAscf would copy
    // it for every call; the tests run on one thread).
    static std::vector<qvLabTriple> Eval(zuHandle* model, const std::vector<qvDeviceCoord>& points) {
        zuAscf* object = zuHandleObject<zuAscf>(model);
        std::vector<qvLabTriple> labs(points.size());
        // Results keep the order of the points, which the tests rely on when they compare by
        // index. A failed evaluation is reported, and the loop goes on with the next point.
        for (size_t i = 0; i < points.size(); ++i) EXPECT_TRUE(object->GetObject()->Evaluate(points[i], labs[i]));
        return labs;
    }
    uint32_t Channels(zuHandle* model) {
        uint32_t n = 0;
        EXPECT_EQ(zuGetAscfNumChannels(key_, model, &n), 0);
        return n;
    }

    zuTestKey key_;
    fs::path dir_;
    zuHandle* model_ = nullptr;
    std::vector<zuHandle*> handles_;
};

// The number of values sets the number of channels, so a call with five values makes a coordinate
// for a five-ink model.
qvDeviceCoord ZuAcCoord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// CMYK points: the corners and 40 random values.
std::vector<qvDeviceCoord> ZuAcCmykPoints() {
    std::vector<qvDeviceCoord> points;
    // The bits of m switch the inks on, cyan lowest: m = 5 gives cyan and yellow solid with
    // magenta and black at 0. m >> 3 needs no mask because m stays below 16.
    for (uint32_t m = 0; m < 16; ++m) {
        points.push_back(ZuAcCoord({double(m & 1), double((m >> 1) & 1), double((m >> 2) & 1), double(m >> 3)}));
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The seed is fixed, and values in a braced list are evaluated from left to right, so the
    // order in which the inks draw their numbers is defined.
    for (int i = 0; i < 40; ++i) points.push_back(ZuAcCoord({unit(random), unit(random), unit(random), unit(random)}));
    return points;
}

// The known orange ink added to the CMYK model, from a file of its solid
// alone and from one of its tints on the substrate and over black.
TEST_F(zuAscfCxF, AddedChannelKeepsTheInksAndMeetsTheNewOne) {
    qvCountedPointer<qvAscfModel> truth = AscfPress(5);
    // Index 4 is the fifth ink. The third argument asks for the tints over black as well; the
    // solid alone is made without them.
    const std::vector<Patch> tints = ModelPatches(*truth, 4, true, kZuAcTints);
    const std::vector<Patch> solid = ModelPatches(*truth, 4, false, {100});
    const struct {
        const char* name;
        std::string text;
        std::vector<Patch> patches;
    } files[] = {
        {"version 0, the solid", ObjectFile({Values(solid[0].lab)}), solid},
        {"version 1, tints on the substrate and over black", SpotFile(tints, false), tints},
    };
    const std::vector<qvDeviceCoord> points = ZuAcCmykPoints();
    const std::vector<qvLabTriple> input = Eval(model_, points);
    std::vector<qvDeviceCoord> points5;
    // The same inks with the new one at 0; there the extended model should agree with the four-ink
    // model it came from.
    for (const qvDeviceCoord& d : points) points5.push_back(ZuAcCoord({d[0], d[1], d[2], d[3], 0}));
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        zuHandle* out = nullptr;
        ASSERT_EQ(zuCreateAscfByAddingCxFChannel(key_, model_, CxF(f.text), Options({{"UpdateModelWithSpotBase", 0}}),
                                                 nullptr, nullptr, &out),
                  0)
            << key_.Message();
        // Stored before the checks that follow, so the handle is released even if one of them ends
        // the test.
        handles_.push_back(out);
        ASSERT_EQ(Channels(out), 5u);
        const std::vector<qvLabTriple> kept = Eval(out, points5);
        double old = 0.0;
        for (size_t i = 0; i < points.size(); ++i) old = std::max(old, ZuAcDeltaE(kept[i], input[i]));
        std::vector<qvDeviceCoord> inks;
        // The patch tint is a percentage, so 30 becomes 0.3; black is already on the 0..1 scale.
        for (const Patch& p : f.patches) inks.push_back(ZuAcCoord({0, 0, 0, p.black, p.tint / 100.0}));
        const std::vector<qvLabTriple> ink = Eval(out, inks);
        double substrate = 0.0, overBlack = 0.0;
        for (size_t i = 0; i < f.patches.size(); ++i) {
            // Picks which maximum the patch counts towards. The file with the solid alone has no
            // patch over black, so there overBlack stays 0 and its limit is met without a
            // measurement.
            double& worst = f.patches[i].black == 1.0 ? overBlack : substrate;
            worst = std::max(worst, ZuAcDeltaE(ink[i], f.patches[i].lab));
        }
        std::printf("%s: old inks max dE00 %.4f; new ink max dE00 %.3f on the substrate, %.3f over black\n", f.name,
                    old, substrate, overBlack);
        EXPECT_LE(old, 0.1);
        EXPECT_LE(substrate, 1.0);
        EXPECT_LE(overBlack, 2.0);
        // The input handle evaluates as before.
        const std::vector<qvLabTriple> again = Eval(model_, points);
        // Exact equality on purpose: the call has to leave the model behind the input handle as it
        // was, not merely close to it.
        for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(again[i].L, input[i].L);
    }
}

// The orange ink added to the model fitted to FOGRA39L, whose fitted
// dot-gain grid acts on four-ink mid tones: the old channels evaluate as
// before at random CMYK values (fifth ink 0).
TEST_F(zuAscfCxF, AddedChannelKeepsAFittedModelsInks) {
    const qvCountedPointer<qvForwardModel> fitted = qvTestFograModel();
    // The chart is read from the system, and without it there is no fitted model to extend.
    if (fitted.IsEmpty()) GTEST_SKIP() << kQvTestFograChart << " not installed";
    zuHandle* model = zuNewHandle(std::make_unique<zuAscf>(fitted), "test");
    handles_.push_back(model);
    qvCountedPointer<qvAscfModel> truth = AscfPress(5);
    zuHandle* out = nullptr;
    ASSERT_EQ(zuCreateAscfByAddingCxFChannel(key_, model, CxF(SpotFile(ModelPatches(*truth, 4, true, kZuAcTints), false)),
                                             Options({{"UpdateModelWithSpotBase", 0}}), nullptr, nullptr, &out),
              0)
        << key_.Message();
    handles_.push_back(out);
    ASSERT_EQ(Channels(out), 5u);
    std::mt19937 random(1000);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<qvDeviceCoord> points, points5;
    for (int i = 0; i < 1000; ++i) {
        // Random values of the four inks together reach the mid tones where the fitted grid acts,
        // which single-ink ramps would not.
        points.push_back(ZuAcCoord({unit(random), unit(random), unit(random), unit(random)}));
        const qvDeviceCoord& d = points.back();
        points5.push_back(ZuAcCoord({d[0], d[1], d[2], d[3], 0}));
    }
    const std::vector<qvLabTriple> input = Eval(model, points);
    const std::vector<qvLabTriple> kept = Eval(out, points5);
    std::vector<double> e;
    for (size_t i = 0; i < points.size(); ++i) e.push_back(ZuAcDeltaE(kept[i], input[i]));
    // Found in the unsorted errors, so that the index still leads to the coordinates of the worst
    // point. The sorting below therefore works on a copy.
    const size_t worst = static_cast<size_t>(std::max_element(e.begin(), e.end()) - e.begin());
    double mean = 0.0;
    for (double x : e) mean += x / static_cast<double>(e.size());
    std::vector<double> sorted = e;
    std::sort(sorted.begin(), sorted.end());
    // Element 949 of the sorted errors is the 950th of 1000 values, the 95th percentile; the index
    // has to follow if the number of points changes.
    std::printf("FOGRA39L model with the orange ink: old inks dE00 mean %.4f p95 %.4f max %.4f (at %.2f/%.2f/%.2f/%.2f)\n",
                mean, sorted[949], sorted.back(), points[worst][0], points[worst][1], points[worst][2],
                points[worst][3]);
    EXPECT_LE(sorted.back(), 0.1);
}

// A transparent ink: over black its tints are the black solid times their
// colour on the paper (in XYZ, against the paper). Eleven tints on the
// substrate and eleven over black, added to the test press and to the model
// fitted to FOGRA39L: the added channel meets both.
TEST_F(zuAscfCxF, AddedTransparentInkMeetsItsTintsOverBlack) {
    const qvCountedPointer<qvAscfModel> truth = AscfPress(5);
    const qvCountedPointer<qvForwardModel> fogra = qvTestFograModel();
    struct Case {
        const char* name;
        zuHandle* model;
    };
    std::vector<Case> cases = {{"test press", model_}};
    // The fitted model is an extra case: without the chart the test still runs on the test press
    // alone.
    if (!fogra.IsEmpty()) {
        cases.push_back({"FOGRA39L fit", zuNewHandle(std::make_unique<zuAscf>(fogra), "test")});
        handles_.push_back(cases.back().model);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Patch> tints = ModelPatches(*truth, 4, false, kZuAcTints);
        // Paper and solid black of the model that is about to be extended, not of the five-ink
        // model. The tints over black are built from them, so the file agrees with the black the
        // new ink will be printed on.
        const std::vector<qvLabTriple> own = Eval(c.model, {ZuAcCoord({0, 0, 0, 0}), ZuAcCoord({0, 0, 0, 1})});
        // Appends the tints over black after those on the substrate. With 100 % last in the tint
        // list, the final patch is the solid over solid black, which the printed line reads
        // through back().
        AddTintsOverBlack(tints, own[0], own[1]);
        zuHandle* out = nullptr;
        ASSERT_EQ(zuCreateAscfByAddingCxFChannel(key_, c.model, CxF(SpotFile(tints, false)),
                                                 Options({{"UpdateModelWithSpotBase", 1}}), nullptr, nullptr, &out),
                  0)
            << key_.Message();
        handles_.push_back(out);
        std::vector<qvDeviceCoord> inks;
        for (const Patch& p : tints) inks.push_back(ZuAcCoord({0, 0, 0, p.black, p.tint / 100.0}));
        const std::vector<qvLabTriple> ink = Eval(out, inks);
        double substrate = 0.0, overBlack = 0.0, overBlackMean = 0.0;
        for (size_t i = 0; i < tints.size(); ++i) {
            const double e = ZuAcDeltaE(ink[i], tints[i].lab);
            double& worst = tints[i].black == 1.0 ? overBlack : substrate;
            worst = std::max(worst, e);
            // Eleven is the number of entries in kZuAcTints, so this divisor has to change
            // together with that list.
            if (tints[i].black == 1.0) overBlackMean += e / 11.0;
        }
        std::printf("%s, transparent ink: substrate max dE00 %.3f; over black mean %.3f max %.3f (solid over black "
                    "L* %.2f, file %.2f)\n",
                    c.name, substrate, overBlackMean, overBlack, ink.back().L, tints.back().lab.L);
        EXPECT_LE(substrate, 1.0);
        EXPECT_LE(overBlack, 2.0);
    }
}

// A cyan that drifted by about 3 dE00: its CxF tints bring it back.
TEST_F(zuAscfCxF, UpdateBringsTheCyanTintsBack) {
    // The second argument makes this press differ from model_, and index 0 below is cyan. The
    // patches thus describe a cyan that the input model no longer predicts.
    qvCountedPointer<qvAscfModel> drifted = AscfPress(4, 1.15);
    const std::vector<Patch> tints = ModelPatches(*drifted, 0, true, kZuAcTints);
    zuHandle* out = nullptr;
    ASSERT_EQ(zuCreateUpdatedAscfUsingCxF(key_, model_, CxF(SpotFile(tints, false, "Cyan")),
                                          Options({{"SepNum", 0}, {"UpdateModelWithSpotBase", 0}}), nullptr, nullptr,
                                          &out),
              0)
        << key_.Message();
    handles_.push_back(out);
    std::vector<qvDeviceCoord> points;
    // Cyan tint in the first place and the patch's black in the last, in the order of the file's
    // patches, so that index i fits tints[i] in both evaluations.
    for (const Patch& p : tints) points.push_back(ZuAcCoord({p.tint / 100.0, 0, 0, p.black}));
    const std::vector<qvLabTriple> old = Eval(model_, points);
    const std::vector<qvLabTriple> updated = Eval(out, points);
    double before = 0.0, beforeMax = 0.0, after = 0.0, afterMax = 0.0;
    for (size_t i = 0; i < tints.size(); ++i) {
        const double b = ZuAcDeltaE(old[i], tints[i].lab);
        const double a = ZuAcDeltaE(updated[i], tints[i].lab);
        before += b / static_cast<double>(tints.size());
        after += a / static_cast<double>(tints.size());
        beforeMax = std::max(beforeMax, b);
        afterMax = std::max(afterMax, a);
    }
    std::printf("cyan tints of the file: dE00 before mean %.3f max %.3f, after mean %.3f max %.3f\n", before,
                beforeMax, after, afterMax);
    // Makes sure there was a drift to correct; with an input that already matched the file, the
    // limit on the result would prove nothing.
    EXPECT_GE(beforeMax, 2.0);
    EXPECT_LE(afterMax, 1.0);
    EXPECT_EQ(Channels(out), 4u);
    // The input handle evaluates as before; the refitted model is its own
    // original.
    const std::vector<qvLabTriple> again = Eval(model_, points);
    for (size_t i = 0; i < points.size(); ++i) EXPECT_EQ(again[i].L, old[i].L);
    // The handle stores its model as a general forward model, so the cast is needed to reach the
    // original and the dot gain. It yields null for another kind of model, which the next line
    // catches.
    const auto* result = dynamic_cast<const qvAscfModel*>(zuHandleObject<zuAscf>(out)->GetObject().Get());
    ASSERT_NE(result, nullptr);
    ASSERT_FALSE(result->GetOriginalAscf().IsEmpty());
    EXPECT_EQ(result->GetOriginalAscf()->GetDotGain(1), result->GetDotGain(1));
}

// Statuses and messages of both calls, row by row.
TEST_F(zuAscfCxF, Rows) {
    qvCountedPointer<qvAscfModel> truth = AscfPress(5);
    const std::vector<Patch> tints = ModelPatches(*truth, 4, true, kZuAcTints);
    // The paper and the solid alone: an update that refits no curves.
    zuHandle* good = CxF(SpotFile(ModelPatches(*truth, 4, false, {0, 100}), false));
    zuHandle* refused = CxF(ObjectFile({Values(tints[0].lab), Values(tints[1].lab)}));
    // The first ten patches end at the 90 % tint, so the file has tints of the ink but not its
    // solid.
    zuHandle* noSolid = CxF(SpotFile(std::vector<Patch>(tints.begin(), tints.begin() + 10), false));
    zuHandle* both = Options({{"SepNum", 1}, {"UpdateModelWithSpotBase", 0}});
    zuHandle* noSpot = Options({{"SepNum", 1}});
    zuHandle* noSep = Options({{"UpdateModelWithSpotBase", 1}});
    // One past the end: the channels of a four-ink model are numbered 0 to 3.
    zuHandle* farSep = Options({{"SepNum", 4}, {"UpdateModelWithSpotBase", 0}});
    zuHandle* negativeSep = Options({{"SepNum", -1}, {"UpdateModelWithSpotBase", 0}});
    // The name is present but holds a double. The calls are expected to treat that like an absent
    // item, with the same status and message.
    zuHandle* asDouble = Options({{"SepNum", 1}});
    ASSERT_EQ(zuAddDictionaryDouble(key_, asDouble, "UpdateModelWithSpotBase", 1.0), 0);
    // A model of three channels. (Fifteen channels, which take no more, are
    // refused before the model is copied; such a model is too costly to
    // build here.)
    const auto generic = [](uint32_t n) {
        qvStdSpectrum paper;
        std::vector<qvStdSpectrum> press, solids;
        PressSpectra(paper, press);
        // Repeats the press's ink spectra in turn when more channels are asked for than it has.
        for (uint32_t k = 0; k < n; ++k) solids.push_back(press[k % press.size()]);
        qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(qvDeviceSpace(n)));
        srm->SetPrimarySpectra(paper, solids);
        qvCountedPointer<qvAscfModel> m(new qvAscfModel(n, qvDeviceSpace(n)));
        m->SetSpectralReflectanceModel(srm);
        return m;
    };
    zuHandle* three = Handle(generic(3));
    handles_.push_back(three);
    // The handle has the right type but its model pointer is empty, which gives status 12 instead
    // of the wrong-type status.
    zuHandle* empty = zuNewHandle(std::make_unique<zuAscf>(qvCountedPointer<qvForwardModel>()), "test");
    handles_.push_back(empty);

    // Both calls have the same parameters, so one table can run either of them through a pointer.
    typedef zuStatus (*Call)(zuHandle*, zuHandle*, zuHandle*, zuHandle*, zuProgressCallback, void*, zuHandle**);
    const Call update = &zuCreateUpdatedAscfUsingCxF;
    const Call add = &zuCreateAscfByAddingCxFChannel;
    const struct Row {
        const char* name;
        Call call;
        zuHandle* ascf;
        zuHandle* cxf;
        zuHandle* options;
        // False passes a null pointer as the place for the result.
        bool out;
        int32_t status;
        const char* message;  // null: the key keeps what it had
    } rows[] = {
        {"update, no ascf", update, nullptr, good, both, true, 13, ""},
        {"add, no cxf", add, model_, nullptr, both, true, 13, ""},
        {"add, no out", add, model_, good, both, false, 13, ""},
        {"update, cxf of another type", update, model_, both, both, true, ZU_ERR_WRONG_HANDLE_TYPE, nullptr},
        {"add, options of another type", add, model_, good, good, true, ZU_ERR_WRONG_HANDLE_TYPE, nullptr},
        {"add, ascf of another type", add, good, good, both, true, ZU_ERR_WRONG_HANDLE_TYPE, "invalid inAscf"},
        {"update, no options", update, model_, good, nullptr, true, ZU_ERR_INVALID_HANDLE, ""},
        {"add, no options", add, model_, good, nullptr, true, ZU_ERR_INVALID_HANDLE, ""},
        {"update, no spot base", update, model_, good, noSpot, true, 12, "Dictionary error "},
        {"update, spot base as a double", update, model_, good, asDouble, true, 12, "Dictionary error "},
        {"add, spot base as a double", add, model_, good, asDouble, true, 12, "Dictionary error "},
        {"update, no SepNum", update, model_, good, noSep, true, 12, "Dictionary error "},
        {"update, SepNum past the channels", update, model_, good, farSep, true, 13, "invalid SepNum (4)"},
        {"update, SepNum below 0", update, model_, good, negativeSep, true, 13, "invalid SepNum (-1)"},
        {"update, a handle without model", update, empty, good, both, true, 12, "invalid inAscf"},
        {"add, a handle without model", add, empty, good, both, true, 12, "invalid inAscf"},
        {"update, three channels", update, three, good, both, true, 29, nullptr},
        {"add, three channels", add, three, good, both, true, 29, nullptr},
        {"update, a file no reader takes", update, model_, refused, both, true, 210000, nullptr},
        {"add, a file no reader takes", add, model_, refused, both, true, 210000, nullptr},
        {"update, no solid in the file", update, model_, noSolid, both, true, 27,
         "Missing ink measurement in data"},
        {"add, no solid in the file", add, model_, noSolid, both, true, 27, "Missing ink measurement in data"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A known last error, to see that the row leaves it.
        if (r.message == nullptr && r.status < 0) {
            zuHandle* scratch = nullptr;
            ASSERT_EQ(zuCreateUpdatedAscfUsingCxF(key_, model_, good, noSpot, nullptr, nullptr, &scratch), 12);
        }
        zuHandle* out = nullptr;
        EXPECT_EQ(r.call(key_, r.ascf, r.cxf, r.options, nullptr, nullptr, r.out ? &out : nullptr), r.status);
        // Holds for the whole table: a refused call must not hand out a model.
        EXPECT_EQ(out, nullptr);
        // A null message with a negative status means the planted error must still be there. With
        // a message, the code must match too, and the text must be empty or contain the given
        // part. A null message with a positive status compares the code alone.
        if (r.message == nullptr && r.status < 0) {
            EXPECT_EQ(key_.Message(), "Dictionary error ");
        } else if (r.message != nullptr) {
            EXPECT_EQ(key_.Code(), r.status);
            if (*r.message == '\0') {
                EXPECT_EQ(key_.Message(), "");
            } else {
                EXPECT_NE(key_.Message().find(r.message), std::string::npos) << key_.Message();
            }
        } else {
            EXPECT_EQ(key_.Code(), r.status);
        }
    }

    // A cancelled call leaves the CxF data unlocked for the next one; values
    // other than 1 switch the spot base off alike.
    zuHandle* out = nullptr;
    // The same CxF handle goes through both cancelled calls and then into the successful ones
    // below, which could not use it if it had stayed locked.
    EXPECT_EQ(zuCreateAscfByAddingCxFChannel(key_, model_, good, both, &ZuAcCancel, nullptr, &out), 14);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(zuCreateUpdatedAscfUsingCxF(key_, model_, good, both, &ZuAcCancel, nullptr, &out), 14);
    EXPECT_EQ(out, nullptr);
    zuHandle* off[3] = {};
    const int32_t values[3] = {0, 2, -1};
    for (int i = 0; i < 3; ++i) {
        // Created anew in each round, so it holds the lines of that round alone. The filter is the
        // full name of the call because Options, run inside the capture, calls zuCreateDictionary,
        // whose name has the same beginning.
        zuLogCapture log(3);
        ASSERT_EQ(zuCreateUpdatedAscfUsingCxF(key_, model_, good,
                                              Options({{"SepNum", 1}, {"UpdateModelWithSpotBase", values[i]}}),
                                              nullptr, nullptr, &off[i]),
                  0);
        handles_.push_back(off[i]);
        // A successful call leaves a single line at level 3 with just its name, while the failed
        // ones below are logged at level 1 with the error number.
        EXPECT_EQ(log.Starting("zuCreateUpdatedAscfUsingCxF"),
                  (std::vector<zuLogCapture::Line>{{3, "zuCreateUpdatedAscfUsingCxF"}}));
    }
    // The closing lines after a dictionary error.
    {
        zuLogCapture log(3);
        EXPECT_EQ(zuCreateAscfByAddingCxFChannel(key_, model_, good, noSpot, nullptr, nullptr, &out), 12);
        EXPECT_EQ(zuCreateUpdatedAscfUsingCxF(key_, model_, good, noSep, nullptr, nullptr, &out), 12);
        // The short prefix catches both calls in the order they were made. The option handles were
        // created before this capture began, so their creation cannot add lines here.
        EXPECT_EQ(log.Starting("zuCreate"),
                  (std::vector<zuLogCapture::Line>{{1, "zuCreateAscfByAddingCxFChannel (err = 12)"},
                                                   {1, "zuCreateUpdatedAscfUsingCxF (err = 12)"}}));
    }
    // A mixed point in which the updated ink, index 1, is at 0.6. The models made with 2 and -1
    // have to match the one made with 0 exactly, the first in L and the second in b.
    const std::vector<qvDeviceCoord> probe = {ZuAcCoord({0.2, 0.6, 0, 0.3})};
    EXPECT_EQ(Eval(off[1], probe)[0].L, Eval(off[0], probe)[0].L);
    EXPECT_EQ(Eval(off[2], probe)[0].b, Eval(off[0], probe)[0].b);
}

}  // namespace
