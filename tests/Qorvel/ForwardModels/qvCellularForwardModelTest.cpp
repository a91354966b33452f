// The cellular model: construction, grid and curves, evaluation, the 'fmcl'
// dictionary and its refusals, sub-channel models, copies and threads.
#include "ForwardModels/qvCellularForwardModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ForwardModels/qvForwardModelFactory.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

// A CMYK model on a 3 x 3 x 3 x 2 grid whose nodes darken with every ink.
qvCountedPointer<qvCellularForwardModel> CellModelCMYK() {
    qvCountedPointer<qvCellularForwardModel> model(new qvCellularForwardModel(qvDeviceSpace::CMYKSpace));
    qvGridIndices grid(4);
    // Three nodes for each of the first three channels and two for the last give 3 * 3 * 3 * 2 =
    // 54 nodes, a number used again in later tests.
    for (uint32_t c = 0; c < 3; ++c) grid.SetChannelGridSpec(c, {0.0, 0.5, 1.0});
    grid.SetChannelGridSpec(3, {0.0, 1.0});
    std::vector<qvLabTriple> labs;
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<double>& p = grid.GetNodeCoordinates(e);
        // Labs are pushed in element order, so entry e belongs to node e. Lightness is linear in
        // the inks and highest at the all-zero corner, (95, 0, 0), so that corner is chosen as
        // white.
        labs.push_back({95.0 - 20 * p[0] - 25 * p[1] - 8 * p[2] - 70 * p[3], -30 * p[0] + 50 * p[1],
                         -40 * p[0] + 70 * p[2]});
    }
    model->SetGrid(grid, labs);
    for (uint32_t c = 0; c < 4; ++c) model->SetCurveKnots(c, {0.0, 0.3, 0.7, 1.0});
    // The four values pair with the four knots set just before. Only this channel is bent, with
    // 0.3 going to 0.4 and 0.7 to 0.8.
    model->SetCurveValues(1, {0.0, 0.4, 0.8, 1.0});
    return model;
}

// The vector's length sets the channel count, so a test can pass a coordinate that is too short on
// purpose.
qvLabTriple CellEval(qvForwardModel& model, std::vector<double> v) {
    qvDeviceCoord d(static_cast<uint32_t>(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) d[i] = v[i];
    qvLabTriple lab;
    model.Evaluate(d, lab);
    return lab;
}

// Turns a dictionary into its saved text, so that two models can be compared by everything they
// store.
std::string CellText(const qvDictionary& d) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    EXPECT_EQ(d.Save(stream), 0);
    // Saving leaves the stream at its end; without going back to the start the read would find
    // nothing.
    stream->SetPosition(0);
    std::string text(stream->GetLength(), '\0');
    stream->Read(reinterpret_cast<uint8_t*>(&text[0]), static_cast<uint32_t>(text.size()));
    return text;
}

// The reverse of CellText, with the same rewind between writing and reading.
qvDictionary CellParse(const std::string& text) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    stream->SetPosition(0);
    qvDictionary d;
    EXPECT_EQ(d.Load(stream), 0);
    return d;
}

qvDictionary CellSaved(const qvForwardModel& model) {
    qvDictionary d;
    model.Save(d);
    return d;
}

TEST(qvCellularForwardModel, ConstructionAndWhite) {
    // Both ends of the range, 0.1 and 20, are accepted.
    for (double nFactor : {0.1, 2.0, 20.0}) {
        EXPECT_EQ(qvCellularForwardModel(qvDeviceSpace::CMYKSpace, nFactor).GetNFactor(), nFactor);
    }
    // Two values just outside, and NaN. NaN fails every ordered comparison, so a check written as
    // below 0.1 or above 20 would let it through.
    for (double nFactor : {0.09, 20.5, double(NAN)}) {
        EXPECT_EQ(Failure([&] { qvCellularForwardModel(qvDeviceSpace::CMYKSpace, nFactor); }),
                  std::make_pair(29, std::string("Specified N Factor is out of range")));
    }
    qvCellularForwardModel rgb(qvDeviceSpace::RGBSpace);
    qvCellularForwardModel cmy(qvDeviceSpace::CMYSpace);
    for (uint32_t c = 0; c < 3; ++c) {
        EXPECT_EQ(rgb.GetWhiteDeviceCoord()[c], 1.0);
        EXPECT_EQ(cmy.GetWhiteDeviceCoord()[c], 0.0);
    }
    // An offset curve that is 0 everywhere gives the knot positions back.
    cmy.SetCurveKnots(0, {0.0, 0.25, 1.0});
    EXPECT_EQ(cmy.GetCurveValues(0), (std::vector<double>{0.0, 0.25, 1.0}));
    // Channels count from 0, so 3 is the first invalid one for three channels.
    EXPECT_EQ(Failure([&] { cmy.GetCurveValues(3); }), std::make_pair(29, std::string("Invalid channel")));
    EXPECT_EQ(Failure([&] { cmy.SetCurveValues(3, {0, 1}); }), std::make_pair(29, std::string("Invalid channel")));
}

TEST(qvCellularForwardModel, SetGridChoosesWhiteAndClampsXYZ) {
    // CMYK: the all-zero corner is paper.
    qvCountedPointer<qvCellularForwardModel> cmyk = CellModelCMYK();
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(cmyk->GetWhiteDeviceCoord()[c], 0.0);
    EXPECT_NEAR(cmyk->m_MediaWhite.y, qvCIELabConvert().LabtoXYZ({95, 0, 0}).y, 1e-9);

    // RGB: the all-one corner is brightest. A negative XYZ component is
    // stored as 0, one of 200 as 150^(1/n).
    qvCellularForwardModel rgb(qvDeviceSpace::RGBSpace, 2.0);
    qvGridIndices grid(3);
    // Two nodes per channel give 8 elements, with element 0 the all-zero corner and element 7 the
    // all-one corner.
    grid.SetUniformGrid(2);
    std::vector<qvLabTriple> labs(8, qvLabTriple{20, 0, 0});
    labs[7] = {100, 0, 0};
    // fy = (30 + 16) / 116 = 0.397 and fz = 0.397 - 300 / 200 = -1.103, which makes Z negative.
    labs[1] = {30, 0, 300};  // Z below 0
    labs[2] = {150, 0, 0};   // Y of about 300
    rgb.SetGrid(grid, labs);
    // Element 2 is brighter still, but only the all-zero and all-one corners compete for white.
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(rgb.GetWhiteDeviceCoord()[c], 1.0);
    // Knot values hold three components per node, so this is Z of node 1 and the next line reads Y
    // of node 2. The root is a square root because n is 2 here.
    EXPECT_EQ(rgb.GetGrid().GetKnotValues()[3 * 1 + 2], 0.0);
    EXPECT_EQ(rgb.GetGrid().GetKnotValues()[3 * 2 + 1], std::sqrt(150.0));

    // Equal Y at both corners: the all-one corner, whatever the space.
    qvCellularForwardModel flat(qvDeviceSpace::CMYKSpace);
    qvGridIndices flatGrid(4);
    flatGrid.SetUniformGrid(2);
    flat.SetGrid(flatGrid, std::vector<qvLabTriple>(16, qvLabTriple{50, 10, -10}));
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(flat.GetWhiteDeviceCoord()[c], 1.0);

    // First seven Labs for eight nodes, then a grid of four inputs for a model of three channels.
    EXPECT_EQ(Failure([&] { rgb.SetGrid(grid, std::vector<qvLabTriple>(7)); }),
              std::make_pair(27, std::string("Inconsistent initialization data specified")));
    EXPECT_EQ(Failure([&] { rgb.SetGrid(qvGridIndices(4), std::vector<qvLabTriple>(16)); }),
              std::make_pair(27, std::string("Inconsistent initialization data specified")));
}

TEST(qvCellularForwardModel, EvaluationClampsAndFollowsCurves) {
    qvCountedPointer<qvCellularForwardModel> model = CellModelCMYK();
    // 1.2 on an identity curve is clamped to 1 before the grid.
    const qvLabTriple above = CellEval(*model, {1.2, 0, 0, 0});
    const qvLabTriple top = CellEval(*model, {1.0, 0, 0, 0});
    // Exact equality is right here: after the clamp both calls look up the same point.
    EXPECT_EQ(above.L, top.L);
    EXPECT_EQ(above.b, top.b);
    // The magenta curve moves 0.3 to 0.4: the model at 0.3 equals the grid at 0.4.
    model->SetCurveValues(1, model->GetCurveKnots(1));
    const qvLabTriple identity = CellEval(*model, {0, 0.4, 0, 0});
    model->SetCurveValues(1, {0.0, 0.4, 0.8, 1.0});
    const qvLabTriple bent = CellEval(*model, {0, 0.3, 0, 0});
    // A small tolerance, because 0.4 is reached through the curve here and may differ in its last
    // bits.
    EXPECT_NEAR(bent.L, identity.L, 1e-12);
    // Node values are reproduced at the nodes (n = 2).
    const qvLabTriple node = CellEval(*model, {0.5, 0, 0, 1});
    // The formula of the test grid at half cyan and full black: L = 95 - 10 - 70 = 15 and a = -30
    // * 0.5 = -15.
    EXPECT_NEAR(node.L, 95.0 - 10 - 70, 1e-9);
    EXPECT_NEAR(node.a, -15, 1e-9);
    // Free node parameters: a store moves the media white when it is the paper node.
    model->SetFreeNodeParameters({0, 1, 2});
    ASSERT_EQ(model->m_FreeNodeValues.size(), 3u);
    // Parameters 0 to 2 are the components of the first node, which is paper. They are stored as
    // n-th roots, so 8 with n = 2 means 8 * 8 = 64.
    model->SetFreeNodeValues({8.0, 8.0, 8.0});
    EXPECT_NEAR(model->m_MediaWhite.y, 64.0, 1e-9);
    // 54 nodes with three components give indices 0 to 161, so 162 is the first one refused.
    EXPECT_EQ(Failure([&] { model->SetFreeNodeParameters({3 * 54}); }).first, 29);
    // An empty list frees every node parameter, not none.
    model->SetFreeNodeParameters({});
    EXPECT_EQ(model->m_FreeNodeValues.size(), 3u * 54u);
    // A coordinate with too few channels is refused, never read past.
    EXPECT_EQ(Failure([&] { CellEval(*model, {0.5, 0.5}); }).first, 27);
}

TEST(qvCellularForwardModel, SubChannelModel) {
    // RGB keeping R and B: white (1, 1), values of the source at G's first node.
    qvCountedPointer<qvCellularForwardModel> rgb(new qvCellularForwardModel(qvDeviceSpace::RGBSpace));
    qvGridIndices grid(3);
    grid.SetUniformGrid(2);
    // G gets a grid of its own, so dropping the wrong channel or mixing up the node order would
    // change the results.
    grid.SetChannelGridSpec(1, {0.0, 0.6, 1.0});
    std::vector<qvLabTriple> labs;
    for (uint64_t e = 0; e < grid.GetNumElements(); ++e) {
        const std::vector<double>& p = grid.GetNodeCoordinates(e);
        labs.push_back({10 + 30 * p[0] + 40 * p[1] + 15 * p[2], 20 * p[0] - 10 * p[1], -30 * p[2]});
    }
    rgb->SetGrid(grid, labs);
    const qvCountedPointer<qvForwardModel> sub = qvForwardModelFactory::CreateSubChannelModel(*rgb, {true, false, true});
    auto* cellular = dynamic_cast<qvCellularForwardModel*>(sub.Get());
    ASSERT_NE(cellular, nullptr);
    ASSERT_EQ(cellular->GetNumChannels(), 2u);
    EXPECT_EQ(cellular->GetWhiteDeviceCoord()[0], 1.0);
    EXPECT_EQ(cellular->GetWhiteDeviceCoord()[1], 1.0);
    // 0.3 and 0.8 lie between nodes, so interpolation is compared as well as stored values. The
    // whole model is held at G = 0.0, the node the smaller one was cut from.
    for (double r : {0.0, 0.3, 1.0}) {
        for (double b : {0.0, 0.8}) {
            const qvLabTriple whole = CellEval(*rgb, {r, 0.0, b});
            const qvLabTriple part = CellEval(*cellular, {r, b});
            EXPECT_EQ(whole.L, part.L);
            EXPECT_EQ(whole.b, part.b);
        }
    }
}

TEST(qvCellularForwardModel, SaveLoadRoundTripsAndVersions) {
    qvCountedPointer<qvCellularForwardModel> offset = CellModelCMYK();
    // Version 1 (absolute curves) from the offset model's text.
    qvDictionary absoluteDict = CellSaved(*offset);
    // Only the version number changes; the curve data stays as the offset model wrote it.
    absoluteDict.AddUInt32("version", 1);
    const qvCountedPointer<qvCellularForwardModel> absolute(new qvCellularForwardModel(absoluteDict));
    EXPECT_TRUE(absolute->HasAbsoluteCurves());
    // Dropping the third channel adds a model of three channels to the round trip.
    const qvCountedPointer<qvForwardModel> sub = qvForwardModelFactory::CreateSubChannelModel(*offset, {true, true, false, true});
    // The casts give the list one pointer type. The counted pointers above own the models and
    // outlive the loop.
    for (const qvForwardModel* model : {static_cast<qvForwardModel*>(offset.Get()),
                                        static_cast<qvForwardModel*>(absolute.Get()), sub.Get()}) {
        const std::string text = CellText(CellSaved(*model));
        const qvCountedPointer<qvForwardModel> loaded = qvForwardModelFactory::CreateFromDictionary(CellParse(text));
        EXPECT_EQ(CellText(CellSaved(*loaded)), text);
        // CellEval needs a model it may change, and `model` points to a const one, so a clone is
        // evaluated.
        const qvCountedPointer<qvForwardModel> original = model->Clone();
        for (double v : {0.0, 0.13, 0.5, 0.77, 1.0}) {
            std::vector<double> d(model->GetNumChannels(), v);
            // The first channel runs against the others, 0.87 beside 0.13 for instance, so the
            // points do not all lie on the diagonal.
            d[0] = 1.0 - v;
            const qvLabTriple a = CellEval(*original, d);
            const qvLabTriple b = CellEval(*loaded, d);
            // Compares bits, which is stricter than ==: even 0.0 and -0.0 would differ.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        }
    }
    // Version 2 text reads "version" 2; the stored nfactor is exact.
    uint32_t version = 0;
    // The lookup returns 0 on success, and `version` starts at 0, so the 2 must come from the
    // dictionary.
    EXPECT_EQ(CellSaved(*offset).GetUInt32("version", version), 0);
    EXPECT_EQ(version, 2u);

    // A clone shares nothing: changing it leaves the original.
    qvCountedPointer<qvForwardModel> clone = offset->Clone();
    const qvLabTriple before = CellEval(*offset, {0.3, 0.3, 0.3, 0.3});
    dynamic_cast<qvCellularForwardModel&>(*clone).SetCurveValues(0, {0.0, 0.5, 0.9, 1.0});
    // Frees all 3 * 54 parameters first, so that the next call overwrites every node of the clone.
    dynamic_cast<qvCellularForwardModel&>(*clone).SetFreeNodeParameters({});
    dynamic_cast<qvCellularForwardModel&>(*clone).SetFreeNodeValues(
        std::vector<double>(3 * 54, 5.0));
    const qvLabTriple after = CellEval(*offset, {0.3, 0.3, 0.3, 0.3});
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST(qvCellularForwardModel, LoadRefusals) {
    const qvDictionary good = CellSaved(*CellModelCMYK());
    const qvDictionary* grid = nullptr;
    ASSERT_EQ(good.GetDictionary("neugGrid", grid), 0);
    // Held in a named variable because cmyGrid is obtained from it and used later, when the cases
    // run.
    const qvDictionary otherGrid = CellSaved(qvCellularForwardModel(qvDeviceSpace::CMYSpace));
    const qvDictionary* cmyGrid = nullptr;
    ASSERT_EQ(otherGrid.GetDictionary("neugGrid", cmyGrid), 0);
    const qvDictionary* curve = nullptr;
    ASSERT_EQ(good.GetDictionary("curve0", curve), 0);
    qvDictionary oneKnot;
    oneKnot.AddUInt32("id", 0x31646872u);
    struct Case {
        const char* name;
        std::function<void(qvDictionary&)> change;
    };
    // Each entry spoils one thing in a dictionary that otherwise loads, as the version loop at the
    // end shows. The curve counts 3 and 5 lie on either side of the right one, 4.
    const std::vector<Case> cases = {
        {"version 3", [](qvDictionary& d) { d.AddUInt32("version", 3); }},
        {"another id", [](qvDictionary& d) { d.AddUInt32("id", 0x666D706Cu); }},
        {"no neugCoords", [](qvDictionary& d) { d.RemoveItem("neugCoords"); }},
        {"no curve3", [](qvDictionary& d) { d.RemoveItem("curve3"); }},
        {"nfactor 0.05", [](qvDictionary& d) { d.AddDouble("nfactor", 0.05, true); }},
        {"nfactor 25", [](qvDictionary& d) { d.AddDouble("nfactor", 25.0, true); }},
        {"nfactor NaN", [](qvDictionary& d) { d.AddDouble("nfactor", double(NAN), true); }},
        {"curveCount 3", [](qvDictionary& d) { d.AddUInt32("curveCount", 3); }},
        {"curveCount 5", [](qvDictionary& d) { d.AddUInt32("curveCount", 5); }},
        {"grid of three inputs", [&](qvDictionary& d) { d.AddDictionary("neugGrid", *cmyGrid); }},
        {"white of three channels",
         [](qvDictionary& d) {
             qvDictionary white;
             qvDeviceCoord(3).Save(white);
             d.AddDictionary("whiteDeviceCoord", white);
         }},
        {"curve of one knot",
         [&](qvDictionary& d) {
             qvDictionary* stored = nullptr;
             qvDictionary* knots = nullptr;
             // A failed ASSERT leaves only this lambda, not the test.
             ASSERT_EQ(d.GetDictionary("curve1", stored), 0);
             ASSERT_EQ(stored->GetDictionary("base", knots), 0);
             knots->AddDoubleList("xArray", {0.0}, true);
             knots->AddDoubleList("yArray", {0.0}, true);
             // The count is lowered together with both arrays, so the refusal is about having a
             // single knot and not about lists that disagree.
             knots->AddUInt32("numKnots", 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy, so one change does not carry over into the next.
        qvDictionary d = good;
        c.change(d);
        const auto failure = Failure([&] { qvCellularForwardModel model(d); });
        EXPECT_EQ(failure.first, 210000);
    }
    // Versions 0, 1 and 2 load.
    for (uint32_t v : {0u, 1u, 2u}) {
        qvDictionary d = good;
        d.AddUInt32("version", v);
        // Version 0 is read with offset curves, like version 2; only version 1 means absolute
        // ones.
        EXPECT_EQ(qvCellularForwardModel(d).HasAbsoluteCurves(), v == 1);
    }
}

TEST(qvCellularForwardModel, ClonesOnThreadsAndNoAllocation) {
    qvCountedPointer<qvCellularForwardModel> model = CellModelCMYK();
    std::vector<qvDeviceCoord> points;
    for (int i = 0; i < 4000; ++i) {
        qvDeviceCoord d(4);
        // Spreads the points over 0 to 1 without random numbers, so every run uses the same ones.
        // For i = 0, channel 0 gets 0.618 * 1.3 = 0.8034, and channel 1 gets 1.4214, which wraps
        // to 0.4214.
        for (uint32_t c = 0; c < 4; ++c) d[c] = std::fmod(0.618 * (i + 1) * (c + 1.3), 1.0);
        points.push_back(d);
    }
    std::vector<qvLabTriple> one(points.size());
    for (size_t i = 0; i < points.size(); ++i) model->Evaluate(points[i], one[i]);
    std::vector<qvLabTriple> four(points.size());
    std::vector<std::thread> workers;
    for (size_t w = 0; w < 4; ++w) {
        // Each worker evaluates a clone of its own, made before its thread starts and kept alive
        // by the captured pointer.
        qvCountedPointer<qvForwardModel> clone = model->Clone();
        workers.emplace_back([clone, w, &points, &four] {
            // Worker w takes points w, w + 4, w + 8 and so on, 1000 each, so no two threads write
            // the same result.
            for (size_t i = w; i < points.size(); i += 4) clone->Evaluate(points[i], four[i]);
        });
    }
    // All threads must have ended before `four` is read.
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(qvLabTriple)), 0);

    // Skipping leaves the test at this point, so the thread comparison above has already been made
    // either way.
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    qvLabTriple lab;
    // The model has evaluated all these points once already, so this counts allocations of
    // repeated evaluation, not of first use.
    const long allocations = qvAllocationsOf([&] {
        for (const qvDeviceCoord& d : points) model->Evaluate(d, lab);
    });
    EXPECT_EQ(allocations, 0);
}

}  // namespace
