// zuCreateUpdatedAscf: the option forms, the statuses and messages, the
// untouched input, and the drift of a real press (FOGRA39L's model brought
// to TR003 through the media wedge).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "ChartReaders/qvCGATSReader.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "AscfModel/qvAscfModel.h"
#include "AscfModel/qvAscfModelBuilder.h"
#include "ForwardModels/qvTestModel.h"
#include "ForwardModels/qvTransformedForwardModel.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"
#include "zuTestSupport.h"
#include "qvDictionaryText.h"
#include "qvFograWedge.h"

namespace zuAscfUpdateTest {

// Entry c is the ink of device channel c, the same order the coordinates use. ZuAuPress reads the
// first n entries, so n may be at most 4.
const qvColorant kZuAuInks[4] = {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack};

// A press of the first n of C, M, Y, K; `gain` adds to every dot gain,
// `cyan` scales the cyan solid.
qvCountedPointer<qvAscfModel> ZuAuPress(uint32_t n, double gain, double cyan) {
    // Four channels take the named CMYK space; a smaller press gets a space made from its channel
    // count alone.
    const qvDeviceSpace space = n == 4 ? qvDeviceSpace::CMYKSpace : qvDeviceSpace(n);
    qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(space));
    std::vector<qvStdSpectrum> solids(n);
    for (uint32_t c = 0; c < n; ++c) qvTestModel::SolidSpectrum(kZuAuInks[c], solids[c]);
    // Only entry 0 is scaled, so a `cyan` of 0.85 lowers the cyan solid to 85 % and leaves the
    // other solids and the paper as they were.
    solids[0] = solids[0] * qvStdSpectrum(cyan);
    srm->SetPrimarySpectra(qvTestModel::PaperSpectrum(), solids);
    qvCountedPointer<qvAscfModel> model(new qvAscfModel(n, space));
    model->SetBaseN2Factor(1.7);
    model->SetSpectralReflectanceModel(srm);
    // Dot gains count separations from 1, while the solids above count inks from 0. With a gain of
    // 0.04, separation 1 gets 0.12 + 0.02 + 0.04 = 0.18, separation 2 gets 0.20 and separation 3
    // gets 0.22.
    for (uint32_t s = 1; s <= n; ++s) model->SetDotGain(0.12 + 0.02 * s + gain, s);
    // Both initializations come last, once the spectra, the n factor and the dot gains are set, so
    // anything they derive from the model starts from its final values.
    model->InitializeLinearDeviceCoordSpace(true);
    model->InitializeInverseLuts();
    return model;
}

// Paper, solids and their pairs, each channel's ramp of eight tints, and a
// few mixed tints.
std::vector<qvDeviceCoord> ZuAuRows(uint32_t channels) {
    std::vector<qvDeviceCoord> rows;
    // Bit c of m switches channel c fully on, and m = 0 is bare paper. Masks with more than two
    // bits are skipped: three channels keep masks 0 to 6, which is paper, three solids and three
    // pairs.
    for (uint32_t m = 0; m < (1u << channels); ++m) {
        if (__builtin_popcount(m) > 2) continue;
        rows.emplace_back(channels);
        for (uint32_t c = 0; c < channels; ++c) rows.back()[c] = (m >> c) & 1u;
    }
    for (uint32_t c = 0; c < channels; ++c) {
        // The ramp leaves out 0 and 1 because paper and solid are already among the rows above.
        // Three channels give 7 + 24 + 3 = 34 rows in all, two channels give 4 + 16 + 3 = 23.
        for (double v : {0.05, 0.1, 0.2, 0.3, 0.4, 0.6, 0.8, 0.9}) {
            rows.emplace_back(channels);
            rows.back()[c] = v;
        }
    }
    for (double v : {0.2, 0.5, 0.8}) {
        rows.emplace_back(channels);
        // Black, channel 3, stays at 0, so on a four-ink press the mixed tints are made of C, M
        // and Y only.
        for (uint32_t c = 0; c < channels; ++c) rows.back()[c] = c == 3 ? 0.0 : v;
    }
    return rows;
}

// Builds a chart free of measurement noise by evaluating `truth` at each row, so an update that
// recovers `truth` would meet the chart exactly. The device space comes from the first row: `rows`
// must not be empty and its rows must share one channel count.
qvCountedPointer<qvChartData> ZuAuChart(qvForwardModel& truth, const std::vector<qvDeviceCoord>& rows) {
    std::vector<qvLabTriple> labs(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) truth.Evaluate(rows[i], labs[i]);
    qvCountedPointer<qvChartData> chart(new qvChartData());
    EXPECT_TRUE(chart->SetLabData(qvDeviceSpace(rows.front().GetNumChannels()), rows, labs));
    return chart;
}

// Reaches the ASCF model whether the handle holds it directly or inside a transformed model. The
// cast to a reference throws std::bad_cast for another class, so a wrong result ends the test
// instead of being read through a null pointer. The reference is borrowed from `model` and must
// not outlive it.
const qvAscfModel& ZuAuInner(const qvForwardModel& model) {
    const auto* t = dynamic_cast<const qvTransformedForwardModel*>(&model);
    return dynamic_cast<const qvAscfModel&>(t != nullptr ? *t->GetForwardModel() : model);
}

// Wraps the C interface for the tests. The handles made through its helpers pass through Keep and
// live until TearDown, so a test can nest the calls, hold references into the models and never
// release a handle itself.
class zuAscfUpdate : public ::testing::Test {
protected:
    void TearDown() override {
        for (zuHandle* h : handles_) zuRelease(h);
    }
    zuHandle* Keep(zuHandle* h) {
        // A null handle is passed on but not stored, so Update can return the result of a failed
        // call through here too.
        if (h != nullptr) handles_.push_back(h);
        return h;
    }
    zuHandle* Ascf(const qvCountedPointer<qvForwardModel>& model) {
        return Keep(zuNewHandle(std::make_unique<zuAscf>(model), "test"));
    }
    zuHandle* Chart(const qvCountedPointer<qvChartData>& chart) {
        return Keep(zuNewHandle(std::make_unique<zuChartData>(chart), "test"));
    }
    // `fill` writes straight into the dictionary behind the new handle. A `fill` that does nothing
    // gives empty options, which ask for every separation; null options are a different case and
    // are refused with -102.
    zuHandle* Options(const std::function<void(qvDictionary&)>& fill) {
        zuHandle* h = nullptr;
        EXPECT_EQ(zuCreateDictionary(key_, &h), 0);
        fill(zuHandleObject<zuDictionary>(h)->Get());
        return Keep(h);
    }
    // The reference belongs to the handle's object, so it holds only until TearDown releases the
    // handle.
    static const qvForwardModel& Model(zuHandle* h) { return *zuHandleObject<zuAscf>(h)->GetObject(); }
    // Evaluates through the C interface, not the model class, so the values compared are those a
    // caller gets. Coordinates are packed row after row and the result holds L, a, b of row i at 3
    // * i, 3 * i + 1 and 3 * i + 2. `rows` must not be empty, and its rows must have the channel
    // count of the first.
    std::vector<double> Eval(zuHandle* model, const std::vector<qvDeviceCoord>& rows) {
        // The output starts at -1, a value L cannot take, so an entry the call failed to write
        // stands out.
        std::vector<double> in, out(rows.size() * 3, -1.0);
        for (const qvDeviceCoord& d : rows)
            for (uint32_t c = 0; c < d.GetNumChannels(); ++c) in.push_back(d[c]);
        // Each list gives the number of components per entry, then the number of entries, then the
        // data: 34 rows of three inks are {3, 34, data}.
        zuDoubleList inList{rows.front().GetNumChannels(), static_cast<uint32_t>(rows.size()), in.data()};
        zuDoubleList outList{3, static_cast<uint32_t>(rows.size()), out.data()};
        EXPECT_EQ(zuEvalAscf(key_, model, &inList, &outList), 0);
        return out;
    }
    // Runs one update without a progress callback and checks its status, printing the key's
    // message on a mismatch. The check does not stop the test, so a caller that goes on to use the
    // result after a failure would get a null handle.
    zuHandle* Update(zuHandle* model, zuHandle* chart, zuHandle* options, int32_t expected = 0) {
        zuHandle* out = nullptr;
        EXPECT_EQ(zuCreateUpdatedAscf(key_, model, chart, options, nullptr, nullptr, &out), expected)
            << key_.Message();
        return Keep(out);
    }

    // One key serves all calls of a test and keeps the last error between them.
    // RefusalsLeaveNoHandle relies on this to tell a call that writes the error from one that
    // leaves it alone.
    zuTestKey key_;
    std::vector<zuHandle*> handles_;
};

// ---------------------------------------------------------------------------
// Statuses and messages

int32_t ZuAuCancel(int32_t percent, void* user) {
    // `user` must point to a vector of int32_t, which collects each percentage reported. The
    // answer is 1 below 30 and 0 from 30 on, so the update runs through its early reports and is
    // cancelled at the first that reaches 30.
    static_cast<std::vector<int32_t>*>(user)->push_back(percent);
    return percent < 30 ? 1 : 0;
}

// Runs a table of calls that each must be refused, then checks the null key, the null result
// pointer, a cancelled update and finally a successful one on the same handles.
TEST_F(zuAscfUpdate, RefusalsLeaveNoHandle) {
    const qvCountedPointer<qvAscfModel> press = ZuAuPress(2, 0.0, 1.0);
    zuHandle* model = Ascf(press);
    const std::vector<qvDeviceCoord> rows = ZuAuRows(2);
    zuHandle* chart = Chart(ZuAuChart(*ZuAuPress(2, 0.03, 0.9), rows));
    zuHandle* empty = Options([](qvDictionary&) {});
    std::vector<qvDeviceCoord> noCyan;
    for (const qvDeviceCoord& d : rows) {
        // Removes only the row 1/0. The cyan tints and the overprint 1/1 stay, so what the chart
        // lacks is the solid itself and not cyan as a whole.
        if (!(d[0] == 1.0 && d[1] == 0.0)) noCyan.push_back(d);
    }
    zuHandle* withoutCyanSolid = Chart(ZuAuChart(*press, noCyan));
    zuHandle* notANumber = Chart([&] {
        qvCountedPointer<qvChartData> c = ZuAuChart(*press, rows);
        std::vector<qvLabTriple> labs = c->GetLabValues();
        // With two channels, rows 0 to 3 are paper, solids and the pair, and row 5 is the 10 %
        // cyan tint. The bad value thus sits in an ordinary tint, where neither paper nor a solid
        // is affected.
        labs[5].a = std::nan("");
        EXPECT_TRUE(c->SetLabData(qvDeviceSpace(2), rows, labs));
        return c;
    }());
    std::vector<qvDeviceCoord> three;
    for (const qvDeviceCoord& d : ZuAuRows(3)) three.push_back(d);
    zuHandle* cmyChart = Chart([&] {
        qvCountedPointer<qvChartData> c(new qvChartData());
        // The colours are all the same grey, since this chart is meant to be refused for its three
        // channels against the model's two.
        EXPECT_TRUE(c->SetLabData(qvDeviceSpace(3), three, std::vector<qvLabTriple>(three.size(), {50, 0, 0})));
        return c;
    }());
    // This is the right kind of handle around a forward model of another class. It gets past the
    // check of the handle's kind and is refused with 27, where a handle of another kind gives
    // -103.
    qvTestModel other({qvColorantCyan, qvColorantMagenta});
    zuHandle* notAscfInside = Ascf(other.Clone());
    // The handle is valid but holds a null chart pointer, which must give status 19 and not the 13
    // of a null handle.
    zuHandle* emptyChart = Chart(qvCountedPointer<qvChartData>());
    const auto options = [&](const std::function<void(qvDictionary&)>& fill) { return Options(fill); };

    // One refused call: the three handles passed, the status expected and the message the key
    // should hold afterwards. The name labels a failure in the test's output.
    struct Case {
        const char* name;
        zuHandle* model;
        zuHandle* chart;
        zuHandle* options;
        int32_t status;
        std::string message;  // "-" leaves the key as the previous call left it
    };
    // Apart from the fault under test the arguments are valid, with one exception: the case with
    // both a wrong ascf and null options expects -103, which fixes that the ascf's kind is checked
    // before the missing options.
    const std::vector<Case> cases = {
        {"null ascf", nullptr, chart, empty, 13, ""},
        {"null chart", model, nullptr, empty, 13, ""},
        {"chart of another kind", model, empty, empty, -103, "-"},
        {"options of another kind", model, chart, chart, -103, "-"},
        {"ascf of another kind", empty, chart, empty, -103, "invalid inAscf"},
        {"ascf of another kind, null options", empty, chart, nullptr, -103, "invalid inAscf"},
        {"null options", model, chart, nullptr, -102, ""},
        {"paper base without its name", model, chart, options([](qvDictionary& d) { d.AddSInt32("UpdatePaperBaseOnly", 1); }),
         12, "Dictionary error "},
        {"UpdatePaperBaseOnly 0 alone", model, chart,
         options([](qvDictionary& d) { d.AddSInt32("UpdatePaperBaseOnly", 0); }), 12, "Dictionary error "},
        {"SepNum alone", model, chart, options([](qvDictionary& d) { d.AddSInt32("SepNum", 1); }), 12,
         "Dictionary error "},
        {"ColorantName of another type", model, chart,
         options([](qvDictionary& d) {
             // Both keys of the one-separation form are present here, but the name is stored as an
             // integer; that counts as a dictionary error, like a missing key.
             d.AddSInt32("SepNum", 1);
             d.AddSInt32("ColorantName", 3);
         }),
         12, "Dictionary error "},
        {"SepNum past the separations", model, chart,
         options([](qvDictionary& d) {
             // SepNum counts from 0, so a press of two inks accepts 0 and 1, and 2 is the first
             // value out of range.
             d.AddSInt32("SepNum", 2);
             d.AddString("ColorantName", "");
         }),
         13, "invalid SepNum"},
        {"SepNum below 0", model, chart,
         options([](qvDictionary& d) {
             d.AddSInt32("SepNum", -1);
             d.AddString("ColorantName", "");
         }),
         13, "invalid SepNum"},
        {"paper base with SepNum past the separations", model, chart,
         options([](qvDictionary& d) {
             d.AddSInt32("UpdatePaperBaseOnly", 1);
             d.AddString("PaperBaseName", "new");
             // The paper base form is complete without SepNum, yet a SepNum that is present must
             // still be in range.
             d.AddSInt32("SepNum", 7);
         }),
         13, "invalid SepNum"},
        {"flag list too long", model, chart,
         options([](qvDictionary& d) { d.AddSInt32List("EnabledColorantsForUpdate", {1, 1, 1, 1}); }), 13,
         "invalid EnabledColorantsForUpdate"},
        {"chart of three channels", model, cmyChart, empty, 12, ""},
        {"chart without the cyan solid", model, withoutCyanSolid, empty, 27, "Missing ink measurement in data"},
        {"chart object without a chart", model, emptyChart, empty, 19, "No chart"},
        {"a measurement that is not a number", model, notANumber, empty, 27,
         "The chart holds a measurement that is not a number"},
        {"no ASCF model behind the handle", notAscfInside, chart, empty, 27, "invalid inForwardModel"},
    };
    zuLogCapture log;
    // Counted after all inputs exist, so an equal count after the loop means that no refused call
    // left a handle behind.
    const int64_t live = zuLiveHandles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is given a code no case expects. Afterwards 99 means the call left the key
        // alone, and any other code was written by the call itself.
        key_.Object()->SetLastError(99, "previous");
        // `out` starts as an address that is not null and is no handle. Finding it unchanged shows
        // that a refused call does not write the result at all, not even a null. It is only
        // compared, never followed.
        zuHandle* out = reinterpret_cast<zuHandle*>(&log);
        EXPECT_EQ(zuCreateUpdatedAscf(key_, c.model, c.chart, c.options, nullptr, nullptr, &out), c.status);
        EXPECT_EQ(out, reinterpret_cast<zuHandle*>(&log));
        EXPECT_EQ(key_.Code(), c.message == "-" ? 99 : c.status);
        // The interface's own messages are stored as they are, an engine
        // exception's within its description.
        if (c.message == "-") {
            EXPECT_EQ(key_.Message(), "previous");
        } else if (c.status == 27 || c.status == 19) {
            // The newlines around the text require the exception's message to be a whole line of
            // the description, so a longer message that merely contains it does not pass.
            EXPECT_NE(key_.Message().find("\n" + c.message + "\n"), std::string::npos) << key_.Message();
        } else if (c.status != 12 || !c.message.empty()) {
            // Other messages must match exactly, an empty one included. A case with status 12 and
            // no message given, the chart of three channels, accepts whatever text was stored.
            EXPECT_EQ(key_.Message(), c.message);
        }
    }
    EXPECT_EQ(zuLiveHandles(), live);
    // Both the key and the result pointer are null here, and -102 shows that the key is checked
    // first. With a valid key, the null result pointer gives 13.
    EXPECT_EQ(zuCreateUpdatedAscf(nullptr, model, chart, empty, nullptr, nullptr, nullptr), -102);
    zuHandle* out = nullptr;
    EXPECT_EQ(zuCreateUpdatedAscf(key_, model, chart, empty, nullptr, nullptr, nullptr), 13);
    // The prefix must be spelled as the log spells it. The loop left several lines, so the refusal
    // with status 12 is searched for at level 1 instead of comparing the whole list.
    const std::vector<zuLogCapture::Line> lines = log.Starting("zuCreatUpdatedAscf");
    EXPECT_NE(std::find(lines.begin(), lines.end(), zuLogCapture::Line{1, "zuCreatUpdatedAscf (err = 12)"}),
              lines.end());

    // A callback that answers 0 cancels; the chart and options are free again.
    std::vector<int32_t> reports;
    EXPECT_EQ(zuCreateUpdatedAscf(key_, model, chart, empty, &ZuAuCancel, &reports, &out), 14);
    EXPECT_EQ(out, nullptr);
    ASSERT_FALSE(reports.empty());
    // The first report is 1 %, which the callback lets pass, so the cancellation is seen in the
    // middle of the work and not before it starts.
    EXPECT_EQ(reports.front(), 1);
    // Cleared so that the successful update can be held to an exact list: one line at level 3 and
    // nothing else.
    log.Clear();
    out = Update(model, chart, Options([](qvDictionary& d) {
                     d.AddSInt32("UpdatePaperBaseOnly", 1);
                     d.AddString("PaperBaseName", "p");
                 }));
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(log.Starting("zuCreatUpdatedAscf"), (std::vector<zuLogCapture::Line>{{3, "zuCreatUpdatedAscf"}}));
    // Success resets the code and the message, though the calls before it on this key failed.
    EXPECT_EQ(key_.Code(), 0);
    EXPECT_EQ(key_.Message(), "");
}

// ---------------------------------------------------------------------------
// The option forms

TEST_F(zuAscfUpdate, OptionFormsUpdateWhatTheyName) {
    // The model under update has neutral settings. Each form below starts from it or from a model
    // made from it, and it must come through all of them unchanged.
    const qvCountedPointer<qvAscfModel> press = ZuAuPress(3, 0.0, 1.0);
    zuHandle* model = Ascf(press);
    const std::vector<qvDeviceCoord> rows = ZuAuRows(3);
    // The drift adds 0.04 to each dot gain and takes the cyan solid to 85 %, so both the tone
    // values and a solid have something to follow.
    const qvCountedPointer<qvAscfModel> drifted = ZuAuPress(3, 0.04, 0.85);
    zuHandle* chart = Chart(ZuAuChart(*drifted, rows));
    // The input's colours and saved text are taken before the first update, as the reference for
    // the checks that it is left alone.
    const std::vector<double> before = Eval(model, rows);
    const std::string inputText = SavedText(*press);

    // Every separation: empty options, and an empty flag list beside the keys
    // of the other forms, give the same model.
    zuHandle* all = Update(model, chart, Options([](qvDictionary&) {}));
    ASSERT_NE(all, nullptr);
    const std::string allText = SavedText(Model(all));
    EXPECT_EQ(SavedText(Model(Update(model, chart, Options([](qvDictionary& d) {
                  // The empty list decides the form. SepNum without ColorantName, or
                  // UpdatePaperBaseOnly without PaperBaseName, is refused with 12 when it stands
                  // without the list, so success here shows that neither is acted on.
                  d.AddSInt32List("EnabledColorantsForUpdate", {});
                  d.AddSInt32("SepNum", 2);
                  d.AddSInt32("UpdatePaperBaseOnly", 1);
              })))),
              allText);

    // The update follows the drift: the chart's rows are met far better.
    qvDeltaE2000Distance de00;
    const std::vector<double> after = Eval(all, rows);
    double was = 0.0, is = 0.0;
    for (size_t i = 0; i < rows.size(); ++i) {
        qvLabTriple truth, a, b;
        drifted->Evaluate(rows[i], truth);
        a.L = before[3 * i], a.a = before[3 * i + 1], a.b = before[3 * i + 2];
        b.L = after[3 * i], b.a = after[3 * i + 1], b.b = after[3 * i + 2];
        // Each distance is divided by the row count as it is added, so both sums end as means over
        // the 34 rows.
        was += de00.Distance(a, truth) / rows.size();
        is += de00.Distance(b, truth) / rows.size();
    }
    std::printf("all separations: dE00 to the drifted press %.3f -> %.3f\n", was, is);
    // The remaining error must be under 35 % of the first: a mean of 4.0 before would have to fall
    // below 1.4.
    EXPECT_LT(is, 0.35 * was);
    // The input evaluates as before and is unchanged; the new model refers
    // back to it.
    EXPECT_EQ(Eval(model, rows), before);
    EXPECT_EQ(SavedText(*press), inputText);
    ASSERT_FALSE(ZuAuInner(Model(all)).GetOriginalAscf().IsEmpty());
    // The models are compared by their saved text and not by address, so the reference may be a
    // copy of the input.
    EXPECT_EQ(SavedText(*ZuAuInner(Model(all)).GetOriginalAscf()), SavedText(*press));

    // A flag list with only magenta on refits only magenta's tone; every
    // solid still follows the chart.
    zuHandle* magenta = Update(model, chart, Options([](qvDictionary& d) {
                                   // The entry at 0 is the one whose tone is refitted: {1, 0, 1}
                                   // changes the dot gain of separation 2, and the entries at 1
                                   // keep theirs.
                                   d.AddSInt32List("EnabledColorantsForUpdate", {1, 0, 1});
                               }));
    const qvAscfModel& m = ZuAuInner(Model(magenta));
    EXPECT_NE(m.GetDotGain(2), press->GetDotGain(2));
    // Exact equality is meant: the dot gain of a separation that is not refitted must be carried
    // over, not computed again to nearly the same value.
    for (uint32_t s : {1u, 3u}) EXPECT_EQ(m.GetDotGain(s), press->GetDotGain(s)) << s;
    // Primary spectrum 0 is the paper and spectrum s the solid of separation s, so this is cyan,
    // whose dot gain was just required to stay.
    EXPECT_NE(m.GetSpectralReflectanceModel()->GetPrimarySpectrum(1),
              press->GetSpectralReflectanceModel()->GetPrimarySpectrum(1));

    // The paper base alone: its name, the chart's paper; tone values as
    // before, and the solids moved with the paper by the ratio of the papers.
    zuHandle* paper = Update(model, chart, Options([](qvDictionary& d) {
                                 d.AddSInt32("UpdatePaperBaseOnly", 1);
                                 d.AddString("PaperBaseName", "Drifted stock");
                             }));
    const qvAscfModel& p = ZuAuInner(Model(paper));
    EXPECT_EQ(p.GetPaperBaseName(), "Drifted stock");
    EXPECT_NE(p.GetSpectralReflectanceModel()->GetPrimarySpectrum(0),
              press->GetSpectralReflectanceModel()->GetPrimarySpectrum(0));
    // A flag list of unsigned entries counts as absent, and so does a spot
    // base stored as a double.
    EXPECT_EQ(SavedText(Model(Update(model, chart, Options([](qvDictionary& d) {
                  // The list has four zeros for three separations and would matter if it were
                  // read. The result must still equal the paper-only update asked for by the last
                  // two keys.
                  d.AddUInt32List("EnabledColorantsForUpdate", {0, 0, 0, 0});
                  d.AddDouble("UpdateModelWithSpotBase", 1.0, false);
                  d.AddSInt32("UpdatePaperBaseOnly", 1);
                  d.AddString("PaperBaseName", "Drifted stock");
              })))),
              SavedText(Model(paper)));
    const qvStdSpectrum oldPaper = press->GetSpectralReflectanceModel()->GetPrimarySpectrum(0);
    const qvStdSpectrum newPaper = p.GetSpectralReflectanceModel()->GetPrimarySpectrum(0);
    for (uint32_t s = 1; s <= 3; ++s) {
        EXPECT_EQ(p.GetDotGain(s), press->GetDotGain(s));
        const qvStdSpectrum solid = p.GetSpectralReflectanceModel()->GetPrimarySpectrum(s);
        const qvStdSpectrum was = press->GetSpectralReflectanceModel()->GetPrimarySpectrum(s);
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
            // Each sample of a solid is scaled by new paper over old paper. Where the paper goes
            // from 0.80 to 0.76, a solid at 0.40 must come to 0.40 * 0.76 / 0.80 = 0.38; the
            // tolerance covers rounding only.
            EXPECT_NEAR(solid[j], was[j] * newPaper[j] / oldPaper[j], 1e-12) << s << " " << j;
        }
    }

    // One separation, renamed or not; a second update (of the updated model)
    // keeps the first one's reference.
    for (const auto& [colorant, base] : {std::pair{std::string("Deep Magenta"), all}, std::pair{std::string(), model}}) {
        // A plain copy for the lambda below, because a structured binding cannot be captured by a
        // lambda before C++20.
        const std::string name = colorant;
        zuHandle* one = Update(base, chart, Options([&](qvDictionary& d) {
                                   // SepNum 1, counted from 0, is magenta. The same ink is
                                   // colorant 1 in the device space but separation 2 for
                                   // GetDotGain.
                                   d.AddSInt32("SepNum", 1);
                                   d.AddString("ColorantName", name);
                               }));
        const qvAscfModel& o = ZuAuInner(Model(one));
        const qvAscfModel& b = ZuAuInner(Model(base));
        // An empty ColorantName keeps the present name. The name must agree in the model's own
        // device space and in that of its reflectance model, while the colorant behind it stays
        // the same even when renamed.
        EXPECT_EQ(o.GetSpectralReflectanceModel()->GetDeviceSpace().GetColorantName(1),
                  name.empty() ? press->m_DeviceSpace.GetColorantName(1) : name);
        EXPECT_EQ(o.m_DeviceSpace.GetColorantName(1), name.empty() ? press->m_DeviceSpace.GetColorantName(1) : name);
        EXPECT_EQ(o.m_DeviceSpace.GetColorant(1), press->m_DeviceSpace.GetColorant(1));
        // When the base is `all`, the reference must still be the first press and not `all`, so a
        // chain of updates leads back to where it began.
        EXPECT_EQ(SavedText(*o.GetOriginalAscf()), SavedText(*press));
        // `all` was already fitted to this chart, so a second fit need not move its magenta. A
        // change is asked for only when the base is the original model.
        if (base == model) { EXPECT_NE(o.GetDotGain(2), b.GetDotGain(2)); }
        for (uint32_t s : {1u, 3u}) EXPECT_EQ(o.GetDotGain(s), b.GetDotGain(s)) << s;
    }
    EXPECT_EQ(Eval(model, rows), before);
}

// ---------------------------------------------------------------------------
// The drift of a real press: FOGRA39L's model brought to TR003 through the
// rows of the media wedge (paper base first, then every separation). At full
// size (QV_ASCF_FIT_FULL=1) the model is fitted to all of FOGRA39L; otherwise
// to its paper, solids, ramps and every eighth other row.

const char* const kZuAuFogra = kQvTestFograChart;
const char* const kZuAuTR003 = "/usr/share/color/icc/TR003.ti3";
const char* const kZuAuWedge = kQvTestWedgeFile;

// Measured rows as two parallel lists: labs[i] is the colour of rows[i], so both must grow
// together.
struct ZuAuRowSet {
    std::vector<qvDeviceCoord> rows;
    std::vector<qvLabTriple> labs;
};

// The chart's rows split by whether their CMYK is a wedge patch.
void ZuAuSplit(const qvChartData& chart, const std::set<std::string>& wedge, ZuAuRowSet& in, ZuAuRowSet& out) {
    // Rows are appended one by one and repeats are kept, so a patch measured twice appears twice
    // in `in`. The sets should be empty on entry, since nothing clears them.
    for (size_t i = 0; i < chart.GetDeviceCoords().size(); ++i) {
        ZuAuRowSet& set = wedge.count(qvTestWedgeKey(chart.GetDeviceCoords()[i])) != 0 ? in : out;
        set.rows.push_back(chart.GetDeviceCoords()[i]);
        set.labs.push_back(chart.GetLabValues()[i]);
    }
}

// `each` keeps the order of the rows, so the figures of two models over the same set can be
// subtracted row by row.
struct ZuAuFigures {
    double mean = 0.0, p95 = 0.0, max = 0.0;
    std::vector<double> each;  // in the order of the rows
};

// Measures the model's dE00 to each row of `set`, which must not be empty: the percentile and the
// maximum read the last element of the sorted errors.
ZuAuFigures ZuAuAgainst(qvForwardModel& model, const ZuAuRowSet& set) {
    qvDeltaE2000Distance de00;
    ZuAuFigures f;
    for (size_t i = 0; i < set.rows.size(); ++i) {
        qvLabTriple lab;
        model.Evaluate(set.rows[i], lab);
        f.each.push_back(de00.Distance(lab, set.labs[i]));
    }
    // Sorting is done on a copy, because `each` has to stay in row order.
    std::vector<double> e = f.each;
    for (double x : e) f.mean += x / e.size();
    std::sort(e.begin(), e.end());
    // The 95th percentile by nearest rank: 95 rows give ceil(90.25) = 91, hence index 90, and 1522
    // rows give ceil(1445.9) = 1446, hence index 1445.
    f.p95 = e[std::min(e.size() - 1, static_cast<size_t>(std::ceil(0.95 * e.size())) - 1)];
    f.max = e.back();
    return f;
}

// The chart holds the rows of `set` and no others, so an update given the wedge rows cannot draw
// on the rows it is later judged by.
qvCountedPointer<qvChartData> ZuAuLabChart(const ZuAuRowSet& set) {
    qvCountedPointer<qvChartData> chart(new qvChartData());
    EXPECT_TRUE(chart->SetLabData(qvDeviceSpace::CMYKSpace, set.rows, set.labs));
    return chart;
}

// Processor time of the whole process in seconds, not elapsed time. Only differences between two
// calls are meaningful.
double ZuAuCpu() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

TEST_F(zuAscfUpdate, FograDriftsToTR003ThroughTheWedge) {
    for (const char* path : {kZuAuFogra, kZuAuTR003, kZuAuWedge}) {
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not installed";
    }
    // Selects both the size of the fit and the limits at the end, which are looser when the model
    // was fitted to fewer rows.
    const bool full = qvTestAscfFitFull();
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> fogra = reader.ReadChartData(qvPath(kZuAuFogra));
    const qvCountedPointer<qvChartData> tr003 = reader.ReadChartData(qvPath(kZuAuTR003));
    const std::set<std::string> wedge = qvTestWedgeKeys(kZuAuWedge);
    ASSERT_EQ(wedge.size(), 72u);
    ZuAuRowSet fograWedge, fograOther, trWedge, trOther;
    // Only the wedge rows go into the updates. The other rows are held back, so the error on them
    // shows how well the update carries over to colours it was not given.
    ZuAuSplit(*fogra, wedge, fograWedge, fograOther);
    ZuAuSplit(*tr003, wedge, trWedge, trOther);
    // 72 patches, 23 of them measured twice.
    ASSERT_EQ(trWedge.rows.size(), 95u);
    ASSERT_EQ(trOther.rows.size(), 1522u);

    // The press model of FOGRA39L.
    size_t trainingRows = 0;
    double buildSeconds = 0.0;
    const qvCountedPointer<qvForwardModel> fitted = qvTestFograModel(&trainingRows, &buildSeconds);
    ASSERT_FALSE(fitted.IsEmpty());
    zuHandle* model = Ascf(fitted);
    const std::vector<double> evaluated = Eval(model, trOther.rows);

    // Paper base first, then every separation.
    zuHandle* paper = nullptr;
    // Makes the two-step update from the original model and times both steps without building the
    // chart. It also sets the outer `paper` to its first step, so a later call replaces that
    // handle and the paper-only checks must come before it.
    const auto drift = [&](const ZuAuRowSet& wedgeRows, double& seconds) {
        zuHandle* chart = Chart(ZuAuLabChart(wedgeRows));
        const double t = ZuAuCpu();
        paper = Update(model, chart, Options([](qvDictionary& d) {
                                     d.AddSInt32("UpdatePaperBaseOnly", 1);
                                     d.AddString("PaperBaseName", "wedge");
                                 }));
        // If the paper step failed there is nothing to build on; the null result is caught by the
        // caller's assertion.
        zuHandle* updated = paper == nullptr ? nullptr : Update(paper, chart, Options([](qvDictionary&) {}));
        seconds = ZuAuCpu() - t;
        return updated;
    };
    double seconds = 0.0, ownSeconds = 0.0;
    zuHandle* updated = drift(trWedge, seconds);
    ASSERT_NE(updated, nullptr);
    // The paper base alone: the off-wedge rows come nearer, and no row moves
    // away by more than the paper's own change and 1.
    {
        qvForwardModel& input = *zuHandleObject<zuAscf>(model)->GetObject();
        qvForwardModel& paperOnly = *zuHandleObject<zuAscf>(paper)->GetObject();
        const ZuAuFigures was = ZuAuAgainst(input, trOther), is = ZuAuAgainst(paperOnly, trOther);
        qvLabTriple oldPaper, newPaper;
        // A new coordinate has no ink on any channel, so this evaluates the bare paper of each
        // model.
        ASSERT_TRUE(input.Evaluate(qvDeviceCoord(4), oldPaper));
        ASSERT_TRUE(paperOnly.Evaluate(qvDeviceCoord(4), newPaper));
        double rise = 0.0;
        // Starts at 0 and so records only rows that got worse. If the paper itself moved by 2.5,
        // the limit below lets no row lose more than 3.5.
        for (size_t i = 0; i < was.each.size(); ++i) rise = std::max(rise, is.each[i] - was.each[i]);
        const double change = qvDeltaE2000Distance().Distance(oldPaper, newPaper);
        std::printf("TR003's paper alone (%.2f dE00 from the model's): other rows mean %.3f -> %.3f, largest rise %.2f\n",
                    change, was.mean, is.mean, rise);
        EXPECT_LT(is.mean, was.mean);
        EXPECT_LE(rise, change + 1.0);
    }
    const ZuAuFigures before = ZuAuAgainst(*zuHandleObject<zuAscf>(model)->GetObject(), trOther);
    const ZuAuFigures after = ZuAuAgainst(*zuHandleObject<zuAscf>(updated)->GetObject(), trOther);
    const ZuAuFigures wedgeBefore = ZuAuAgainst(*zuHandleObject<zuAscf>(model)->GetObject(), trWedge);
    const ZuAuFigures wedgeAfter = ZuAuAgainst(*zuHandleObject<zuAscf>(updated)->GetObject(), trWedge);
    // At full size: the model updated with its own press's wedge rows.
    ZuAuFigures ownBefore, ownAfter;
    // A control without drift: the model is updated from the press it was fitted to, so its other
    // rows should stay about as good as before.
    if (full) {
        zuHandle* own = drift(fograWedge, ownSeconds);
        ASSERT_NE(own, nullptr);
        ownBefore = ZuAuAgainst(*zuHandleObject<zuAscf>(model)->GetObject(), fograOther);
        ownAfter = ZuAuAgainst(*zuHandleObject<zuAscf>(own)->GetObject(), fograOther);
    }
    std::printf("FOGRA39L model (%zu rows, %.1f s CPU) to TR003 through the wedge (%.2f s CPU): other %zu rows dE00 "
                "mean %.3f p95 %.3f -> mean %.3f p95 %.3f (%.0f %%); wedge rows %.3f -> %.3f\n",
                trainingRows, buildSeconds, seconds, trOther.rows.size(), before.mean, before.p95, after.mean,
                after.p95, 100.0 * after.mean / before.mean, wedgeBefore.mean, wedgeAfter.mean);
    if (full) {
        std::printf("FOGRA39L's own wedge (%.2f s CPU): its other %zu rows dE00 mean %.3f -> %.3f\n", ownSeconds,
                    fograOther.rows.size(), ownBefore.mean, ownAfter.mean);
    }
    // Makes sure there is a real drift to remove; the limits below would say little if the model
    // already matched TR003.
    EXPECT_GT(before.mean, 1.5);
    EXPECT_LE(after.mean, full ? 1.3 : 1.5);
    // Works together with the absolute limit above. At a mean of 2.0 before, both give 1.3 at full
    // size and 1.5 otherwise; from a smaller mean this relative limit is the stricter one.
    EXPECT_LE(after.mean, (full ? 0.65 : 0.75) * before.mean);
    EXPECT_LE(after.p95, full ? 3.0 : 3.5);
    EXPECT_LE(wedgeAfter.mean, full ? 1.0 : 1.2);
    // Without the full fit both figures keep their initial 0 and this holds trivially, so the
    // control counts at full size only.
    EXPECT_LE(ownAfter.mean, ownBefore.mean + 0.15);
    // The input handle evaluates as before.
    EXPECT_EQ(Eval(model, trOther.rows), evaluated);
}


// One separation updated (magenta, through TR003's wedge rows): every value
// without magenta keeps its colour, the solids of the other inks included.
TEST_F(zuAscfUpdate, OneSeparationLeavesTheOtherInks) {
    for (const char* path : {kZuAuFogra, kZuAuTR003, kZuAuWedge}) {
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not installed";
    }
    const qvCountedPointer<qvForwardModel> fitted = qvTestFograModel();
    ASSERT_FALSE(fitted.IsEmpty());
    zuHandle* model = Ascf(fitted);
    qvCGATSReader reader;
    ZuAuRowSet on, off;
    ZuAuSplit(*reader.ReadChartData(qvPath(kZuAuTR003)), qvTestWedgeKeys(kZuAuWedge), on, off);
    zuHandle* magenta = Update(model, Chart(ZuAuLabChart(on)), Options([](qvDictionary& d) {
                                   d.AddSInt32("SepNum", 1);
                                   d.AddString("ColorantName", "");
                               }));
    ASSERT_NE(magenta, nullptr);
    std::vector<qvDeviceCoord> points;
    for (uint32_t m = 0; m < 16; ++m) {
        // Bit 1 is magenta. Dropping its masks leaves the eight combinations of paper and full C,
        // Y and K, which come first in the list so the solids and their overprints are certain to
        // be tested.
        if ((m & 2u) != 0) continue;
        points.emplace_back(4);
        for (uint32_t c = 0; c < 4; ++c) points.back()[c] = (m >> c) & 1u;
    }
    // The seed is fixed so that a failing run can be repeated with the same points.
    std::mt19937 random(59);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    while (points.size() < 4000) {
        qvDeviceCoord d(4);
        // Each of C, Y and K is 0 with a chance of 15 %, otherwise a new draw. About 0.85 cubed,
        // 61 %, of the points use all three inks and the rest lack at least one. Magenta is not
        // assigned and stays 0.
        for (uint32_t c : {0u, 2u, 3u}) d[c] = unit(random) < 0.15 ? 0.0 : unit(random);
        points.push_back(d);
    }
    qvDeltaE2000Distance de00;
    qvForwardModel& before = *zuHandleObject<zuAscf>(model)->GetObject();
    qvForwardModel& after = *zuHandleObject<zuAscf>(magenta)->GetObject();
    double mean = 0.0, worst = 0.0;
    qvDeviceCoord at(4);
    for (const qvDeviceCoord& d : points) {
        qvLabTriple a, b;
        ASSERT_TRUE(before.Evaluate(d, a));
        ASSERT_TRUE(after.Evaluate(d, b));
        const double e = de00.Distance(a, b);
        mean += e / points.size();
        // Remembers where the largest change occurred, so the printed line names the ink values to
        // look at.
        if (e > worst) {
            worst = e;
            at = d;
        }
    }
    std::printf("magenta updated: %zu values without magenta move by dE00 mean %.3g, max %.3g (at %.2f/%.2f/%.2f/%.2f)\n",
                points.size(), mean, worst, at[0], at[1], at[2], at[3]);
    // The bound leaves room for rounding and nothing more: the other inks must keep their colour,
    // not just come close to it.
    EXPECT_LE(worst, 1e-6);
    // Magenta itself follows the press.
    qvDeviceCoord solid(4);
    solid[1] = 1.0;
    qvLabTriple a, b;
    ASSERT_TRUE(before.Evaluate(solid, a));
    ASSERT_TRUE(after.Evaluate(solid, b));
    // Guards against an update that does nothing, which would pass the check above perfectly.
    EXPECT_GT(de00.Distance(a, b), 0.1);
}

// The same model brought through the wedge rows of five presses. A paper-only
// update moves every row by about the paper's own change at most, and renews
// the three- and four-ink overprints over the new paper as well as the
// solids; the update of paper and every separation leaves no press worse
// off the wedge (mean, and its largest error within half again). At full
// size all five presses; otherwise TR005 and TR006 (a strong and a mild
// drift), which TR003's update above joins.
TEST_F(zuAscfUpdate, FivePressesThroughTheWedge) {
    struct Press {
        const char* name;
        const char* path;
    };
    std::vector<Press> presses = {{"TR005", "/usr/share/color/icc/TR005.ti3"},
                                  {"TR006", "/usr/share/color/icc/TR006.ti3"}};
    if (qvTestAscfFitFull()) {
        presses.insert(presses.begin(), Press{"TR003", kZuAuTR003});
        presses.push_back({"FOGRA28L", "/usr/share/color/icc/FOGRA28L.ti3"});
        presses.push_back({"FOGRA40L", "/usr/share/color/icc/FOGRA40L.ti3"});
    }
    for (const char* path : {kZuAuFogra, kZuAuWedge}) {
        if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " not installed";
    }
    for (const auto& press : presses) {
        // One missing chart skips the whole test and not just its press.
        if (!std::filesystem::exists(press.path)) GTEST_SKIP() << press.path << " not installed";
    }
    const std::set<std::string> wedge = qvTestWedgeKeys(kZuAuWedge);
    const qvCountedPointer<qvForwardModel> fitted = qvTestFograModel();
    ASSERT_FALSE(fitted.IsEmpty());
    // This one input serves every press. Each round starts from it again, so the drifts do not
    // build on one another and the order of the presses does not matter.
    zuHandle* model = Ascf(fitted);
    qvForwardModel& input = *zuHandleObject<zuAscf>(model)->GetObject();
    qvDeltaE2000Distance de00;
    std::printf("%-9s | %-22s | %-22s | %-22s | paper | wedge mean\n", "press", "before mean/p95/max",
                "paper only", "paper + separations");
    for (const auto& press : presses) {
        SCOPED_TRACE(press.name);
        qvCGATSReader reader;
        const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(press.path));
        ZuAuRowSet on, off;
        ZuAuSplit(*chart, wedge, on, off);
        // A lower bound, because patches measured more than once add rows: TR003 has 95 for the
        // same 72 patches.
        ASSERT_GE(on.rows.size(), 72u);
        zuHandle* wedgeChart = Chart(ZuAuLabChart(on));
        zuHandle* paperHandle = Update(model, wedgeChart, Options([](qvDictionary& d) {
                                           d.AddSInt32("UpdatePaperBaseOnly", 1);
                                           d.AddString("PaperBaseName", "wedge");
                                       }));
        ASSERT_NE(paperHandle, nullptr);
        // The second step starts from the paper-only model, not from the input, so the separations
        // are fitted over the new paper.
        zuHandle* allHandle = Update(paperHandle, wedgeChart, Options([](qvDictionary&) {}));
        ASSERT_NE(allHandle, nullptr);
        qvForwardModel& paper = *zuHandleObject<zuAscf>(paperHandle)->GetObject();
        qvForwardModel& all = *zuHandleObject<zuAscf>(allHandle)->GetObject();

        const ZuAuFigures before = ZuAuAgainst(input, off), wedgeBefore = ZuAuAgainst(input, on);
        const ZuAuFigures paperOff = ZuAuAgainst(paper, off), paperOn = ZuAuAgainst(paper, on);
        const ZuAuFigures after = ZuAuAgainst(all, off), wedgeAfter = ZuAuAgainst(all, on);
        qvLabTriple oldPaper, newPaper;
        ASSERT_TRUE(input.Evaluate(qvDeviceCoord(4), oldPaper));
        ASSERT_TRUE(paper.Evaluate(qvDeviceCoord(4), newPaper));
        const double paperChange = de00.Distance(oldPaper, newPaper);
        // The largest rise of a row's error through the paper-only update.
        double rise = 0.0;
        qvDeviceCoord worst(4);
        // Goes over the rows off the wedge and then those on it. Each tuple must name figures
        // taken over the same set, since index i has to mean the same row in all three.
        for (const auto& [set, was, is] : {std::tuple{&off, &before, &paperOff}, std::tuple{&on, &wedgeBefore, &paperOn}}) {
            for (size_t i = 0; i < set->rows.size(); ++i) {
                // Only a strictly larger rise replaces the last, so `worst` is the first row to
                // reach it, and stays at bare paper if no row got worse.
                if (is->each[i] - was->each[i] > rise) {
                    rise = is->each[i] - was->each[i];
                    worst = set->rows[i];
                }
            }
        }
        std::printf("%-9s | %6.3f %6.3f %7.3f | %6.3f %6.3f %7.3f | %6.3f %6.3f %7.3f | %5.2f | %.3f -> %.3f "
                    "(paper only %.3f); largest rise %.2f at %.0f/%.0f/%.0f/%.0f\n",
                    press.name, before.mean, before.p95, before.max, paperOff.mean, paperOff.p95, paperOff.max,
                    after.mean, after.p95, after.max, paperChange, wedgeBefore.mean, wedgeAfter.mean, paperOn.mean,
                    rise, 100 * worst[0], 100 * worst[1], 100 * worst[2], 100 * worst[3]);
        EXPECT_LE(rise, paperChange + 1.0);
        // Only for TR003 must the paper alone improve the mean; the other presses are held to the
        // limit on the rise. TR003 is in the list at full size only.
        if (std::string(press.name) == "TR003") {
            EXPECT_LT(paperOff.mean, before.mean);
        }
        EXPECT_LE(after.mean, before.mean + 0.05);
        // The mean may grow by 0.05 at most, but the largest error has more room: 8.0 before
        // allows up to 12.0 after.
        EXPECT_LE(after.max, 1.5 * before.max);
    }
}

}  // namespace zuAscfUpdateTest
