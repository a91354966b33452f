// The one-dimensional continuation: manifolds of written and packaged CMYK
// profiles, the initial-point loop, the direct search and the knot pruning.
#include "PointInversion/qv1DContinuation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "ForwardModels/qvTestModel.h"
#include "Qorvel/Separators/SeparationOracle.h"
#include "Utilities/qvException.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

// Lab falls with every ink; remembers the black of each evaluation.
class ContinuationRecordingModel : public qvForwardModel {
public:
    // Four channels with black at index 3, the one layout that Solve accepts; a three-channel
    // model is refused at the end of these tests.
    ContinuationRecordingModel()
        : qvForwardModel(qvDeviceSpace::CMYKSpace, qvConnectSpace(qvConnectSpace::kLabSignature)) {}
    // L peaks at 95 where no ink is printed, so a target lighter than that stays out of reach of
    // the inks. Blacks are logged in call order, which lets a test read back the path of a search.
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        blacks.push_back(d[3]);
        lab.L = 95.0 - 20.0 * (d[0] + d[1] + d[2]) - 50.0 * d[3];
        lab.a = 40.0 * (d[1] - d[0]);
        lab.b = 40.0 * (d[2] - 0.5 * d[1]);
        return true;
    }
    std::vector<double> blacks;
};

qvDeviceCoord ContinuationLimits(double v) {
    qvDeviceCoord d(4);
    for (uint32_t i = 0; i < 4; ++i) d[i] = v;
    return d;
}

// Cyan and magenta are linear in black, so a knot stays on one straight line for blacks outside 0
// to 1 too. Black 0.5 gives {0.4, 0.35, 0.3, 0.5} and black -0.2 gives {0.54, 0.42, 0.3, -0.2}.
std::vector<double> ContinuationKnot(double black) {
    return {0.5 - 0.2 * black, 0.4 - 0.1 * black, 0.3, black};
}

}  // namespace

TEST(qv1DContinuation, ManifoldsPrintTheTargetAlongBlack) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } profiles[] = {
        {"written v4 17^4", SeparationOracleProfile(4.3)},
        {"default_cmyk.icc", SeparationOracleFile(SeparationOracleDefaultCMYK())},
    };
    for (const auto& p : profiles) {
        SCOPED_TRACE(p.name);
        ASSERT_FALSE(p.bytes.empty());
        SeparationOraclePeer peer(p.bytes);
        qvICCProfilePtr profile = LutOracleRead(p.bytes);
        qvCountedPointer<qvForwardModel> model(new qvLutAtoBForwardModel(*profile, 1));
        // One continuation serves all targets of a profile, so each solve has to replace the
        // manifold of the one before.
        qv1DContinuation continuation;
        continuation.SetForwardModel(model);
        double worst = 0.0, widest = 0.0;
        for (const auto& ink : SeparationOracleInks(8, 11)) {
            // The target is the colour of a known ink mix, so at least one black value can print
            // it.
            const cmsCIELab t = peer.Lab(ink.data());
            const qvLabTriple target{t.L, t.a, t.b};
            continuation.Solve(target);
            const qvSolutionManifold& m = *continuation.GetSolutionManifold();
            const std::vector<double>& range = m.GetParameterRange();
            ASSERT_EQ(range.size(), 2u);
            widest = std::max(widest, range[1] - range[0]);
            EXPECT_EQ(m.targetColor.L, target.L);
            qvDeviceCoord d(4);
            for (int k = 0; k < 20; ++k) {
                // Dividing by 19 puts the first and last of the 20 samples on the ends of the
                // range: 0.2 to 0.58 is walked in steps of 0.02.
                const double black = range[0] + (range[1] - range[0]) * k / 19.0;
                m.EvaluateDeviceCoord({black}, d);
                qvLabTriple lab;
                model->Evaluate(d, lab);
                worst = std::max(worst, std::sqrt(std::pow(lab.L - target.L, 2) + std::pow(lab.a - target.a, 2) +
                                                  std::pow(lab.b - target.b, 2)));
            }
        }
        std::printf("%s: manifolds print their targets within %.4f dE76 at 20 black values "
                    "(widest black range %.3f)\n", p.name, worst, widest);
        EXPECT_LE(worst, 0.1);
        // Without this check the bound above could pass on point-like curves: a range 1e-6 wide
        // prints its target at all 20 samples yet shows nothing about tracing.
        EXPECT_GT(widest, 0.2);
    }
}

TEST(qv1DContinuation, WorkersOnClonesMatchOneThread) {
    const std::vector<uint8_t> bytes = SeparationOracleProfile(2.1);
    SeparationOraclePeer peer(bytes);
    qvICCProfilePtr profile = LutOracleRead(bytes);
    qvCountedPointer<qvForwardModel> model(new qvLutAtoBForwardModel(*profile, 1));
    std::vector<qvLabTriple> targets;
    for (const auto& ink : SeparationOracleInks(8, 5)) {
        const cmsCIELab t = peer.Lab(ink.data());
        targets.push_back(qvLabTriple{t.L, t.a, t.b});
    }
    // Solves targets from up to but not including to on a continuation of its own, and flattens
    // the knots of the channel functions into x and y arrays in turn, so two runs can be compared
    // as plain numbers.
    const auto run = [&](const qvCountedPointer<qvForwardModel>& m, size_t from, size_t to) {
        qv1DContinuation c;
        c.SetForwardModel(m);
        std::vector<std::vector<double>> out;
        for (size_t i = from; i < to; ++i) {
            c.Solve(targets[i]);
            for (const auto& f : c.GetChannelFunctions()) {
                out.push_back(f.GetXArray());
                out.push_back(f.GetYArray());
            }
        }
        return out;
    };
    // The four slots of parts exist before a thread starts, so each worker assigns its own element
    // and no lock is needed.
    std::vector<std::vector<std::vector<double>>> single, parts(4);
    // Worker w takes targets 2w and 2w + 1; w = 3 reads targets 6 and 7, so the list must hold at
    // least eight.
    for (size_t w = 0; w < 4; ++w) single.push_back(run(model, 2 * w, 2 * w + 2));
    std::vector<std::thread> workers;
    // The index is captured by value because the loop moves on before a worker may have read it.
    // Clone runs on the worker thread, so calls of it on the shared model can overlap.
    for (size_t w = 0; w < 4; ++w) workers.emplace_back([&, w] { parts[w] = run(model->Clone(), 2 * w, 2 * w + 2); });
    for (auto& t : workers) t.join();
    // Compared without a tolerance: the clones must give the same doubles as the shared model,
    // down to the last bit.
    for (size_t w = 0; w < 4; ++w) EXPECT_EQ(parts[w], single[w]);
}

TEST(qv1DContinuation, ReusedContinuationSolvesAsAFreshOneWithoutAllocating) {
    const std::vector<uint8_t> bytes = SeparationOracleProfile(2.1);
    SeparationOraclePeer peer(bytes);
    qvICCProfilePtr profile = LutOracleRead(bytes);
    qvCountedPointer<qvForwardModel> model(new qvLutAtoBForwardModel(*profile, 1));
    // Traced in-gamut colours and colours no ink prints (the fixed-black
    // loop and the extended curve), in turns.
    std::vector<qvLabTriple> targets;
    for (const auto& ink : SeparationOracleInks(3, 7)) {
        const cmsCIELab t = peer.Lab(ink.data());
        targets.push_back(qvLabTriple{t.L, t.a, t.b});
    }
    // At index 1 the unprintable colour falls between two traced ones, so the reused object
    // switches from tracing to the fallback and back again.
    targets.insert(targets.begin() + 1, qvLabTriple{50.0, 110.0, -100.0});
    targets.push_back(qvLabTriple{99.0, -60.0, 90.0});
    const auto functions = [](const qv1DContinuation& c) {
        std::vector<std::vector<double>> out;
        for (const auto& f : c.GetChannelFunctions()) {
            out.push_back(f.GetXArray());
            out.push_back(f.GetYArray());
        }
        return out;
    };
    // This object meets every target in the loop below, which lets its buffers grow before the
    // second pass counts allocations.
    qv1DContinuation reused;
    reused.SetForwardModel(model);
    std::vector<std::vector<std::vector<double>>> fresh;
    for (const qvLabTriple& target : targets) {
        qv1DContinuation c;
        c.SetForwardModel(model);
        c.Solve(target);
        fresh.push_back(functions(c));
        reused.Solve(target);
        EXPECT_EQ(functions(reused), fresh.back());
    }
    long allocations = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        // Solve alone is inside the counted call, since copying the knots out for the comparison
        // allocates vectors itself.
        allocations += qvAllocationsOf([&] { reused.Solve(targets[i]); });
        EXPECT_EQ(functions(reused), fresh[i]) << i;
    }
    // Where allocations cannot be counted, the second pass still checks that the results match.
    if (qvAllocationCountingAvailable()) {
        EXPECT_EQ(allocations, 0);
    }
}

TEST(qv1DContinuation, FixedBlackLoopStartsAt052) {
    // The counted pointer owns the model; the raw pointer is kept to read the log and is valid as
    // long as model lives.
    auto* raw = new ContinuationRecordingModel();
    qvCountedPointer<qvForwardModel> model(raw);
    qv1DContinuation c;
    c.SetForwardModel(model);
    qvDeviceCoord point(4);
    // Lighter than the paper: no point prints it.
    c.knots.clear();
    const qvLabTriple target{120.0, 0.0, 0.0};
    c.SolveWithin(target, c.GetLowerLimits(), c.GetUpperLimits());
    const auto& b = raw->blacks;
    // An exact match works because 13 / 25.0 and the literal 0.52 round to the same double.
    // Evaluations logged before it are left out.
    const auto first = std::find(b.begin(), b.end(), 0.52);
    ASSERT_NE(first, b.end());
    std::vector<double> order;
    for (auto it = first; it != b.end(); ++it) {
        // Keeps blacks that are multiples of 1/25, once each in the order first seen. A value such
        // as 0.53 gives 13.25 and is dropped, so evaluations between the steps do not disturb the
        // order.
        const double k = *it * 25.0;
        if (std::fabs(k - std::round(k)) < 1e-12 && std::find(order.begin(), order.end(), *it) == order.end())
            order.push_back(*it);
    }
    ASSERT_GE(order.size(), 15u);
    // The loop walks down from 0.52 to 0 in steps of 0.04, and then goes on upwards from 0.56.
    for (int i = 0; i < 14; ++i) EXPECT_DOUBLE_EQ(order[size_t(i)], (13 - i) / 25.0);
    EXPECT_DOUBLE_EQ(order[14], 14 / 25.0);
    // Nothing prints the target: the manifold is the extended curve of the
    // best point, two knots 1e-6 apart in black.
    const auto& f = c.GetChannelFunctions();
    ASSERT_EQ(f.size(), 4u);
    ASSERT_EQ(f[3].GetNumKnots(), 2u);
    EXPECT_NEAR(f[3].GetXArray()[1] - f[3].GetXArray()[0], 1e-6, 1e-12);
    EXPECT_EQ(f[0].GetYArray()[0], f[0].GetYArray()[1]);
}

TEST(qv1DContinuation, DirectSearchAndKnotAssembly) {
    qvCountedPointer<qvForwardModel> model(new ContinuationRecordingModel());
    qv1DContinuation c;
    c.SetForwardModel(model);
    const qvDeviceCoord lo = ContinuationLimits(0.0), hi = ContinuationLimits(1.0);

    // 256 samples over the full black range.
    c.SolveFrom(ContinuationLimits(0.3), qvLabTriple{40.0, 2.0, 3.0}, lo, hi, true);
    std::vector<std::vector<double>> points;
    std::vector<double> distances;
    c.DirectSearch(points, lo, hi, distances, 256, 0.0, 1.0);
    ASSERT_EQ(points.size(), 256u);
    ASSERT_EQ(distances.size(), 256u);
    // 256 samples span 255 intervals, so both limits are hit: s = 0 gives 0, s = 51 gives 0.2 and
    // s = 255 gives 1.
    for (uint32_t s = 0; s < 256; ++s) EXPECT_EQ(points[s][3], double(s) / 255.0);

    // Two outside knots first: the first goes, the second moves onto black 0.
    c.knots = {ContinuationKnot(0.5), ContinuationKnot(-0.2), ContinuationKnot(0.2), ContinuationKnot(-0.1)};
    // Sorted by black the knots are -0.2, -0.1, 0.2 and 0.5, and three remain, at about 0, 0.2 and
    // 0.5.
    c.SortPruneAndRefineKnots(3, lo, hi);
    ASSERT_EQ(c.knots.size(), 3u);
    EXPECT_NEAR(c.knots[0][3], 0.0, 1e-9);
    // The moved knot may miss the limit by a rounding error, but only on the inner side.
    EXPECT_GE(c.knots[0][3], 0.0);
    EXPECT_EQ(c.knots[2][3], 0.5);

    // Two knots, the last outside: the first alone remains, extended (the
    // end knot that cannot be bracketed sits between the two).
    c.knots = {ContinuationKnot(0.5), ContinuationKnot(1.2)};
    c.SortPruneAndRefineKnots(3, lo, hi);
    ASSERT_EQ(c.knots.size(), 2u);
    EXPECT_NEAR(c.knots[0][3], 0.5 - 1e-6, 1e-15);
    EXPECT_NEAR(c.knots[1][3], 0.5 - 5e-7, 1e-15);
    // The inks remain those of the knot at 0.5, cyan 0.4, and are not recomputed for the slightly
    // lower black.
    EXPECT_EQ(c.knots[1][0], ContinuationKnot(0.5)[0]);

    // One knot outside: nothing valid.
    c.knots = {ContinuationKnot(1.5)};
    EXPECT_EQ(Failure([&] { c.SortPruneAndRefineKnots(3, lo, hi); }),
              (std::pair<int32_t, std::string>{24, "Failed to find valid knots during postprocessing."}));

    // Extended curves at black 0 and 0.5.
    c.MakeExtendedPointSpaceCurve(ContinuationKnot(0.0), lo, hi);
    EXPECT_EQ(c.knots[0][3], 0.0);
    EXPECT_EQ(c.knots[1][3], 1e-6);
    c.MakeExtendedPointSpaceCurve(ContinuationKnot(0.5), lo, hi);
    EXPECT_EQ(c.knots[0][3], 0.5 - 1e-6);
    EXPECT_EQ(c.knots[1][3], 0.5);

    // A start point 0.002 from its target is not traced.
    qvDeviceCoord start = ContinuationLimits(0.3);
    qvLabTriple lab;
    // The start prints about L 62, a 0, b 6; raising L by 0.002 makes that the whole distance to
    // the target.
    model->Evaluate(start, lab);
    lab.L += 0.002;
    c.SolveFrom(start, lab, lo, hi, false);
    ASSERT_EQ(c.knots.size(), 2u);
    EXPECT_EQ(c.knots[1][3], 0.3);
    EXPECT_EQ(c.GetSolutionManifold()->GetParameterRange(), (std::vector<double>{0.3 - 1e-6, 0.3}));
}

TEST(qv1DContinuation, RefusesModelsOtherThanCMYK) {
    qv1DContinuation c;
    // With no model set, Solve fails with the same code as for a model of the wrong channel count.
    EXPECT_EQ(Failure([&] { c.Solve(qvLabTriple{50, 0, 0}); }).first, 24);
    qvCountedPointer<qvForwardModel> rgb(new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow}));
    c.SetForwardModel(rgb);
    EXPECT_EQ(Failure([&] { c.Solve(qvLabTriple{50, 0, 0}); }),
              (std::pair<int32_t, std::string>{24, "The continuation needs a model of four channels with black last"}));
}
