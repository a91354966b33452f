// The search-based separator: its rules on small analytic models, and its
// inversion of real and written CMYK profiles against LittleCMS.
#include "Separators/qvSearchBasedSeparator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "Qorvel/Separators/SeparationOracle.h"
#include "Utilities/qvException.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

// Lab = (100 x0, 100 x1 - 50, 0); further channels have no effect. Keeps
// every evaluated point.
class SearchSeparatorLinearModel : public qvForwardModel {
public:
    SearchSeparatorLinearModel()
        : qvForwardModel(qvDeviceSpace::RGBSpace, qvConnectSpace(qvConnectSpace::kLabSignature)) {}
    // With channels from 0 to 1 the model reaches L* 0 to 100 and a* -50 to 50. The target (40,
    // 10, 0) needs x0 = 0.4 and x1 = 0.6; a target beyond these ranges leaves a difference.
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        if (recording) points.push_back(d.GetCoords());
        lab.L = 100.0 * d[0];
        lab.a = 100.0 * d[1] - 50.0;
        lab.b = 0.0;
        return true;
    }
    // Switched off where only the result matters, as each recorded point costs memory.
    bool recording = true;
    std::vector<std::vector<double>> points;
};

// Status 1 lets the search move a channel, status 2 holds it at the value given here. Each channel
// is bounded to 0 to 1, and both lists need one entry per channel of the model.
qvParameterVector SearchSeparatorSpace(std::vector<qvParameterStatus> status, std::vector<double> values) {
    qvParameterVector p(values);
    p.SetStatus(status);
    p.SetBounds(std::vector<double>(values.size(), 0.0), std::vector<double>(values.size(), 1.0));
    return p;
}

// Compares doubles exactly, so it finds only points the search evaluated with just these values,
// such as a fixed restart point.
bool SearchSeparatorVisited(const SearchSeparatorLinearModel& m, const std::vector<double>& point) {
    return std::find(m.points.begin(), m.points.end(), point) != m.points.end();
}

}  // namespace

TEST(qvSearchBasedSeparator, ConstructionMinimiserChoiceAndErrors) {
    EXPECT_EQ(Failure([] { qvSearchBasedSeparator(qvCountedPointer<qvForwardModel>(), false); }),
              (std::pair<int32_t, std::string>{28, "Cannot construct separator using null forward model."}));

    qvCountedPointer<qvForwardModel> model(new SearchSeparatorLinearModel());
    qvSearchBasedSeparator sep(model, false);
    EXPECT_EQ(sep.deviceSpace.GetNumChannels(), 3u);
    // The choices are 0 for Newton, 1 for Levenberg-Marquardt, which is the default, and 2 for
    // Powell.
    EXPECT_EQ(sep.GetMinimizer(), 1u);
    EXPECT_EQ(sep.GetNewton().maxIterations, 50u);
    const struct {
        int32_t choice;
        uint32_t selected;
    } choices[] = {{0, 0}, {2, 2}, {5, 1}, {-1, 1}, {1, 1}};
    // One separator goes through the rows in order. The 5 follows the 2, so selecting 1 there
    // shows that an unknown number switches to the default and does not just keep the previous
    // choice.
    for (const auto& c : choices) {
        sep.SetMinimizer(c.choice);
        EXPECT_EQ(sep.GetMinimizer(), c.selected) << c.choice;
    }

    // A search space shorter than the model's channels is refused before
    // the model reads beyond it.
    sep.SetParameterVector(SearchSeparatorSpace({1, 1}, {0, 0}));
    qvDeviceCoord two(2);
    EXPECT_EQ(Failure([&] { sep.Separate(qvLabTriple{50, 0, 0}, two); }).first, 24);

    // A model emptied later: the objective refuses.
    sep.SetMinimizer(1);
    sep.SetParameterVector(SearchSeparatorSpace({1, 1, 1}, {0, 0, 0}));
    // Taking the model away is accepted here; the refusal comes only when the objective is
    // evaluated, with code 27 where the constructor gives 28.
    sep.SetForwardModel(qvCountedPointer<qvForwardModel>());
    qvDeviceCoord d(3);
    EXPECT_EQ(Failure([&] { sep.Separate(qvLabTriple{50, 0, 0}, d); }),
              (std::pair<int32_t, std::string>{27, "Cannot evaluate null forward model."}));
}

TEST(qvSearchBasedSeparator, RetriesAndFixedChannels) {
    struct Case {
        const char* what;
        bool retryInside;
        qvLabTriple target;
        int32_t minimizer;
        bool restarted;  // the search restarted from (0.99, 0.01, fixed)
    };
    // For L* 150 and a* -80 the ideal channels are 1.5 and -0.3, so the search ends at the bounds
    // (1, 0) with a difference of sqrt(50^2 + 30^2), about 58.3. The restart lies 0.01 inside each
    // of these bounds.
    const Case cases[] = {
        // Out of reach (L 150, a -80): the first result sits at the bounds.
        {"LM misses, retry inside bounds", true, {150, -80, 0}, 1, true},
        {"Newton misses, retry inside bounds", true, {150, -80, 0}, 0, true},
        {"misses without retry", false, {150, -80, 0}, 1, false},
        {"reached, no retry", true, {40, 10, 0}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Owned by the counted pointer on the next line; the raw pointer gives access to the
        // recorded points while that one lives.
        auto* raw = new SearchSeparatorLinearModel();
        qvCountedPointer<qvForwardModel> model(raw);
        qvSearchBasedSeparator sep(model, c.retryInside);
        sep.SetMinimizer(c.minimizer);
        sep.SetParameterVector(SearchSeparatorSpace({1, 1, 2}, {0.0, 0.0, 0.7}));
        qvDeviceCoord d(3);
        d[0] = 0.5;
        d[1] = 0.5;
        d[2] = 0.2;  // fixed: the configured 0.7 holds
        const double e = sep.Separate(c.target, d);
        EXPECT_EQ(d[2], 0.7);
        // Checked before the evaluation below, which adds a point of its own to the record.
        EXPECT_EQ(SearchSeparatorVisited(*raw, {0.99, 0.01, 0.7}), c.restarted);
        qvLabTriple lab;
        raw->Evaluate(d, lab);
        // b* is 0 in the model and in the targets, so two terms make up the whole Lab distance.
        EXPECT_NEAR(e, std::sqrt(std::pow(lab.L - c.target.L, 2) + std::pow(lab.a - c.target.a, 2)), 1e-9);
        if (c.target.L < 100.0) {
            EXPECT_LT(e, 1e-3);
        }
    }
}

namespace {

// Lab = (200 max(0, x0 - 0.5), 100 x1 - 50, 0): flat in x0 below 0.5, so a
// gradient search started there cannot move x0. Throws once `throwAt`
// evaluations have been made (0: never).
class SearchSeparatorKinkModel : public qvForwardModel {
public:
    SearchSeparatorKinkModel()
        : qvForwardModel(qvDeviceSpace::RGBSpace, qvConnectSpace(qvConnectSpace::kLabSignature)) {}
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        // Counts before testing, so the failing call is included and later calls work again. The
        // count is at least 1 here, so a throwAt of 0 does not match.
        if (++evaluations == throwAt) throw qvInvalidOperationException("model failed", QV_HERE);
        // A target of L* 60 needs x0 = 0.8. From a start of 0.2 small steps leave L* at 0, so the
        // derivative for x0 is 0.
        lab.L = 200.0 * std::max(0.0, d[0] - 0.5);
        lab.a = 100.0 * d[1] - 50.0;
        lab.b = 0.0;
        return true;
    }
    uint64_t evaluations = 0;
    uint64_t throwAt = 0;
};

}  // namespace

TEST(qvSearchBasedSeparator, PowellSearchesAndRetries) {
    struct Case {
        const char* what;
        bool kink;  // the kinked model, else the linear one
        int32_t minimizer;
        bool retry;
        qvLabTriple target;
        double reached;   // the returned difference stays below this
        double missed;    // ... and above this
        bool retryRuns;   // more evaluations than the same search without retry
    };
    // The two limits bracket the result. A reached target stays under 1e-3, with -1 as a lower
    // limit that no distance can fail. A search stuck on the flat side keeps L* 0 against 60, a
    // difference of at least 60, and the target out of reach leaves about 58.3; both exceed 50.
    const Case cases[] = {
        {"Powell alone reaches", false, 2, false, {40, 10, 0}, 1e-3, -1.0, false},
        {"Powell alone at the bounds", false, 2, false, {150, -80, 0}, 1e9, 50.0, false},
        {"Newton stuck on the flat side", true, 0, false, {60, 0, 0}, 1e9, 50.0, false},
        {"Powell retry leaves the flat side", true, 0, true, {60, 0, 0}, 1e-3, -1.0, true},
        {"LM stuck, Powell retry", true, 1, true, {60, 0, 0}, 1e-3, -1.0, true},
        {"Newton reaches, no retry", false, 0, true, {30, 20, 0}, 1e-3, -1.0, false},
        {"retry no better keeps the first result", false, 1, true, {150, -80, 0}, 1e9, 50.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Builds a new model and separator on each call, so the count starts at 0 and nothing
        // carries over from one run to the next.
        auto run = [&](bool retry, qvDeviceCoord& d, uint64_t& evaluations) {
            SearchSeparatorKinkModel* kink = c.kink ? new SearchSeparatorKinkModel() : nullptr;
            SearchSeparatorLinearModel* linear = c.kink ? nullptr : new SearchSeparatorLinearModel();
            // The cast gives both branches of the conditional a common pointer type; the two model
            // classes are otherwise unrelated pointers.
            qvCountedPointer<qvForwardModel> model(c.kink ? static_cast<qvForwardModel*>(kink) : linear);
            qvSearchBasedSeparator sep(model, false);
            sep.SetMinimizer(c.minimizer);
            sep.retryWithPowell = retry;
            sep.SetParameterVector(SearchSeparatorSpace({1, 1, 2}, {0, 0, 0}));
            d = qvDeviceCoord(3);
            // Below the kink at 0.5, which puts the gradient searches on the flat side of the
            // kinked model.
            d[0] = 0.2;
            d[1] = 0.3;
            const double e = sep.Separate(c.target, d);
            // A retry switches to Powell for a while, and the configured choice has to be back
            // afterwards.
            EXPECT_EQ(sep.GetMinimizer(), uint32_t(c.minimizer));
            // Read before the evaluation below, so the count covers the search alone.
            evaluations = c.kink ? kink->evaluations : linear->points.size();
            qvLabTriple lab;
            model->Evaluate(d, lab);
            EXPECT_NEAR(e, std::sqrt(std::pow(lab.L - c.target.L, 2) + std::pow(lab.a - c.target.a, 2)), 1e-9);
            return e;
        };
        qvDeviceCoord plain, retried;
        uint64_t plainEvaluations = 0, retriedEvaluations = 0;
        // The baseline without a retry. In rows that do not ask for one, both runs are the same
        // search and must use equally many evaluations.
        const double first = run(false, plain, plainEvaluations);
        const double e = run(c.retry, retried, retriedEvaluations);
        EXPECT_LT(e, c.reached);
        EXPECT_GT(e, c.missed);
        EXPECT_EQ(retriedEvaluations > plainEvaluations, c.retryRuns);
        // Also true for rows without a retry, where it checks that two equal searches end at
        // identical coordinates.
        if (e >= first) {
            // A retry that does no better leaves the first result.
            EXPECT_EQ(retried, plain);
        }
    }
}

// Runs the same search twice. The first run measures how many evaluations precede a retry, and the
// second uses that count to make the model fail inside the retry. This depends on equal starts and
// settings giving equal counts.
TEST(qvSearchBasedSeparator, FailedPowellRetryRestoresTheMinimiser) {
    // The first search's evaluations, then a model that fails within the
    // retry.
    uint64_t firstSearch = 0;
    {
        auto* raw = new SearchSeparatorKinkModel();
        qvCountedPointer<qvForwardModel> model(raw);
        qvSearchBasedSeparator sep(model, false);
        // The Powell retry is not switched on here, as its evaluations would otherwise be part of
        // the count.
        sep.SetMinimizer(0);
        sep.SetParameterVector(SearchSeparatorSpace({1, 1, 2}, {0.2, 0.3, 0}));
        qvDeviceCoord d(3);
        d[0] = 0.2;
        d[1] = 0.3;
        sep.Separate(qvLabTriple{60, 0, 0}, d);
        firstSearch = raw->evaluations;
    }
    auto* raw = new SearchSeparatorKinkModel();
    // The third evaluation after the first search, so the failure comes once the retry is under
    // way.
    raw->throwAt = firstSearch + 3;
    qvCountedPointer<qvForwardModel> model(raw);
    qvSearchBasedSeparator sep(model, false);
    sep.SetMinimizer(0);
    sep.retryWithPowell = true;
    sep.SetParameterVector(SearchSeparatorSpace({1, 1, 2}, {0.2, 0.3, 0}));
    qvDeviceCoord d(3);
    d[0] = 0.2;
    d[1] = 0.3;
    // The model's exception reaches the caller with its own code and message.
    EXPECT_EQ(Failure([&] { sep.Separate(qvLabTriple{60, 0, 0}, d); }),
              (std::pair<int32_t, std::string>{24, "model failed"}));
    // Equality shows that no further evaluation follows the failure.
    EXPECT_EQ(raw->evaluations, firstSearch + 3);
    // The choice must be restored on the exception path as well; otherwise the next call would
    // begin with Powell.
    EXPECT_EQ(sep.GetMinimizer(), 0u);
    // The separator works on: the retry now reaches the target.
    raw->throwAt = 0;
    // Set again so that this search has the same start on the flat side and needs the retry to
    // reach L* 60.
    d[0] = 0.2;
    d[1] = 0.3;
    EXPECT_LT(sep.Separate(qvLabTriple{60, 0, 0}, d), 1e-3);
    EXPECT_EQ(sep.GetMinimizer(), 0u);
}

TEST(qvSearchBasedSeparator, DistanceMeasureSetsTheReturnedDifference) {
    auto* raw = new SearchSeparatorLinearModel();
    raw->recording = false;
    qvCountedPointer<qvForwardModel> model(raw);
    qvSearchBasedSeparator sep(model, false);
    sep.SetParameterVector(SearchSeparatorSpace({1, 1, 1}, {0, 0, 0}));
    qvCountedPointer<qvDistanceMeasure> de00(new qvDeltaE2000Distance());
    sep.SetDistanceMeasure(de00);
    // Out of reach on purpose: the model stops at L* 100 and a* 50. A reached target would give a
    // difference near 0 under any measure and could not show which one was used.
    const qvLabTriple target{120, 60, 0};
    qvDeviceCoord d(3);
    const double e = sep.Separate(target, d);
    qvLabTriple lab;
    raw->Evaluate(d, lab);
    // The measure is called directly on the printed colour, so the returned value must be in its
    // units and not the plain Lab distance.
    EXPECT_NEAR(e, de00->Distance(target, lab), 1e-9);
    EXPECT_GT(e, 1.0);
}

namespace {

struct SearchSeparatorProfileCase {
    const char* name;
    std::vector<uint8_t> bytes;
    double overall;  // largest peer ΔE00 of any result from its target
};

// Both lists run in parallel: entry i belongs to target from + i.
struct SearchSeparatorRun {
    std::vector<qvDeviceCoord> results;
    std::vector<double> differences;
};

// Separates the half-open range from up to, but not including, to. The separator is local, so
// calls on different threads share only the targets, which are read, and whatever model they are
// given.
SearchSeparatorRun SearchSeparatorSeparate(const qvCountedPointer<qvForwardModel>& model,
                                           const std::vector<qvLabTriple>& targets, size_t from,
                                           size_t to) {
    // Newton with the retry inside the bounds: the configuration of the
    // continuation's searches.
    qvSearchBasedSeparator sep(model, true);
    sep.SetMinimizer(0);
    sep.SetParameterVector(SearchSeparatorSpace({1, 1, 1, 1}, {0, 0, 0, 0}));
    SearchSeparatorRun run;
    for (size_t i = from; i < to; ++i) {
        qvDeviceCoord d(4);
        // Each target starts from the middle of every channel and not from the previous result, so
        // a range can be split among workers without changing the outcome.
        for (uint32_t c = 0; c < 4; ++c) d[c] = 0.5;
        run.differences.push_back(sep.Separate(targets[i], d));
        run.results.push_back(d);
    }
    return run;
}

}  // namespace

// Four inks for three Lab values leave many solutions, so the found inks are not compared with the
// original ones. Instead the peer prints them, and its colour is compared with the target.
TEST(qvSearchBasedSeparator, InvertsCMYKProfilesAsThePeerPrintsThem) {
    const SearchSeparatorProfileCase cases[] = {
        {"default_cmyk.icc", SeparationOracleFile(SeparationOracleDefaultCMYK()), 0.5},
        {"written v2 17^4", SeparationOracleProfile(2.1), 0.15},
        {"written v4 17^4", SeparationOracleProfile(4.3), 0.15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the test at once if the profile could not be loaded or written.
        ASSERT_FALSE(c.bytes.empty());
        SeparationOraclePeer peer(c.bytes);
        ASSERT_TRUE(peer.Ok());
        qvICCProfilePtr profile = LutOracleRead(c.bytes);
        qvCountedPointer<qvForwardModel> model(new qvLutAtoBForwardModel(*profile, 1));

        const auto inks = SeparationOracleInks(200, 30);
        std::vector<qvLabTriple> targets;
        for (const auto& ink : inks) {
            // Targets are colours the peer prints from real ink values, which keeps them within
            // the profile's gamut up to small differences between the two evaluations.
            const cmsCIELab t = peer.Lab(ink.data());
            targets.push_back(qvLabTriple{t.L, t.a, t.b});
        }
        const SearchSeparatorRun run = SearchSeparatorSeparate(model, targets, 0, targets.size());

        size_t reached = 0;
        // Starts below any useful value; if no target is reached, the excess limit passes, but the
        // check on the reached share fails.
        double worstPeer = 0.0, worstExcess = -1.0;
        for (size_t i = 0; i < targets.size(); ++i) {
            const qvDeviceCoord& d = run.results[i];
            const double ink[4] = {d[0], d[1], d[2], d[3]};
            const cmsCIELab theirs = peer.Lab(ink);
            qvLabTriple ours;
            model->Evaluate(d, ours);
            const cmsCIELab target{targets[i].L, targets[i].a, targets[i].b};
            const cmsCIELab oursLab{ours.L, ours.a, ours.b};
            const double toTarget = SeparationOracleDE00(theirs, target);
            worstPeer = std::max(worstPeer, toTarget);
            if (run.differences[i] <= 0.05) {
                ++reached;
                // Takes out the part of the error that comes from model and peer evaluating the
                // tables differently. If the peer's colour is 0.12 from the target and 0.11 from
                // the model's colour, the search accounts for 0.01.
                worstExcess = std::max(worstExcess, toTarget - SeparationOracleDE00(theirs, oursLab));
            }
        }
        std::printf("%s: %zu/%zu within 0.05, peer to target at most %.4f dE00, "
                    "beyond the model-peer difference at most %.4f\n",
                    c.name, reached, targets.size(), worstPeer, worstExcess);
        // With 200 targets, 198 must come within 0.05. The excess limit covers only those reached,
        // the last limit covers each target.
        EXPECT_GE(double(reached), 0.99 * double(targets.size()));
        EXPECT_LE(worstExcess, 0.02);
        EXPECT_LE(worstPeer, c.overall);
    }
}

TEST(qvSearchBasedSeparator, WorkersOnClonesMatchOneThreadAndSearchesStayLean) {
    const std::vector<uint8_t> bytes = SeparationOracleProfile(4.3);
    SeparationOraclePeer peer(bytes);
    qvICCProfilePtr profile = LutOracleRead(bytes);
    qvCountedPointer<qvForwardModel> model(new qvLutAtoBForwardModel(*profile, 1));
    std::vector<qvLabTriple> targets;
    for (const auto& ink : SeparationOracleInks(40, 7)) {
        const cmsCIELab t = peer.Lab(ink.data());
        targets.push_back(qvLabTriple{t.L, t.a, t.b});
    }
    const SearchSeparatorRun single = SearchSeparatorSeparate(model, targets, 0, targets.size());

    std::vector<SearchSeparatorRun> parts(4);
    std::vector<std::thread> workers;
    // Whole division: 40 targets give 10 per worker. A number not divisible by 4 would leave the
    // remainder neither separated by the workers nor compared.
    const size_t share = targets.size() / 4;
    for (size_t w = 0; w < 4; ++w) {
        // Each worker makes its own clone and writes only to its own element of parts, which is
        // sized before the first thread starts. The index w is captured by value because the loop
        // goes on changing it.
        workers.emplace_back([&, w] {
            parts[w] = SearchSeparatorSeparate(model->Clone(), targets, w * share, (w + 1) * share);
        });
    }
    for (auto& t : workers) t.join();
    for (size_t w = 0; w < 4; ++w)
        for (size_t i = 0; i < share; ++i) {
            // Worker w covers the single run from w * share on, so worker 2 with i = 3 is compared
            // with target 23. Results must be equal to the last bit.
            EXPECT_EQ(parts[w].results[i], single.results[w * share + i]);
            EXPECT_EQ(parts[w].differences[i], single.differences[w * share + i]);
        }

    // The thread comparison is complete at this point; the rest needs the allocation counter.
    if (!qvAllocationCountingAvailable()) return;
    qvSearchBasedSeparator sep(model, true);
    sep.SetMinimizer(0);
    sep.SetParameterVector(SearchSeparatorSpace({1, 1, 1, 1}, {0, 0, 0, 0}));
    qvDeviceCoord d(4);
    qvLabTriple probe;
    // Measured alone first, so that allocations found below cannot come from the model.
    EXPECT_EQ(qvAllocationsOf([&] { model->Evaluate(d, probe); }), 0);
    sep.Separate(targets[0], d);
    // The objective allocates nothing; a search allocates only the
    // minimiser base's list of free values.
    qvParameterVector p = SearchSeparatorSpace({1, 1, 1, 1}, {0.3, 0.2, 0.1, 0.4});
    std::vector<double> r;
    // Not counted, because it may have to size r; the counted call then reuses that storage.
    sep.Residuals(p, r);
    EXPECT_EQ(qvAllocationsOf([&] {
                  sep.SumOfSquares(p);
                  sep.Residuals(p, r);
              }),
              0);
    // Target 0 was used for the uncounted first search, so these are five searches on a separator
    // already in use.
    for (size_t i = 1; i < 6; ++i) {
        for (uint32_t c = 0; c < 4; ++c) d[c] = 0.5;
        EXPECT_LE(qvAllocationsOf([&] { sep.Separate(targets[i], d); }), 1);
    }
}
