// The quadratic dot-gain grid: identity, node values, the parabolas in closed
// form, filling by nodes, the dictionary form, refused input and evaluation
// without allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Interpolation/qvMDQuadraticInterp.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

typedef qvMDQuadraticInterp Quad;

// Values in [lo, hi) from a fixed linear congruential walk.
struct Walk {
    // The whole state. Equal seeds give equal sequences, which lets a test replay the values that
    // another function drew; the order and number of calls therefore matter.
    uint32_t seed;
    double Next(double lo = 0.0, double hi = 1.0) {
        // Unsigned arithmetic wraps modulo 2^32 by definition. The low 8 bits, the least random
        // ones of such a walk, are dropped, and the remaining 24 are divided by 2^24 to give a
        // fraction below 1.
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * double(seed >> 8) / double(1u << 24);
    }
};

// With the end values 0 and 1, a middle value of 0.5 gives the straight line x. A middle value of
// 0.6 bends it: at x = 0.25 the result is 0.45 - 0.125 = 0.325.
double Parabola(double p0, double p1, double p2, double x) {
    // Lagrange form through (0, p0), (0.5, p1), (1, p2).
    return p0 * (2.0 * x - 1.0) * (x - 1.0) - 4.0 * p1 * x * (x - 1.0) + p2 * x * (2.0 * x - 1.0);
}

// The node indices of element e of the full grid (channel 0 most significant).
std::vector<uint32_t> NodeOf(uint64_t e, uint32_t n) {
    std::vector<uint32_t> idx(n);
    // Takes base-3 digits from the last channel to the first: e = 5 with n = 3 gives {0, 1, 2}.
    // Testing before the decrement lets the unsigned counter reach channel 0 without wrapping.
    for (uint32_t c = n; c-- > 0;) {
        idx[c] = uint32_t(e % 3);
        e /= 3;
    }
    return idx;
}

// Fills every knot through SetValuesAtNode from f(channel, node positions).
void Fill(Quad& quad, const std::function<double(uint32_t, const std::vector<double>&)>& f) {
    const uint32_t n = quad.GetNumInChannels();
    std::vector<double> values(n), pos(n);
    for (uint64_t e = 0; e < quad.GetNumNodes(); ++e) {
        const auto idx = NodeOf(e, n);
        // The indices 0, 1 and 2 stand for the positions 0, 0.5 and 1.
        for (uint32_t c = 0; c < n; ++c) pos[c] = 0.5 * idx[c];
        for (uint32_t c = 0; c < n; ++c) values[c] = f(c, pos);
        // A full set of values is passed for each node, but a value is stored only for a channel
        // whose own index is 1, since own values 0 and 1 map to themselves. Going through the full
        // grid still reaches each such knot once.
        quad.SetValuesAtNode(idx, values);
    }
}

// Random knots in [0.2, 0.8).
void FillRandom(Quad& quad, uint32_t seed) {
    // Draws n numbers per node, channel by channel, including those that are not stored.
    // NodesGiveTheirValues repeats this sequence, so a change of order here has to be made there
    // too.
    Walk w{seed};
    Fill(quad, [&](uint32_t, const std::vector<double>&) { return w.Next(0.2, 0.8); });
}

TEST(qvMDQuadraticInterp, NewInterpolatorIsTheIdentity) {
    Walk w{3};
    for (uint32_t n : {2u, 3u, 5u}) {
        Quad quad(n, n);
        EXPECT_EQ(quad.GetNumNodes(), uint64_t(std::pow(3.0, n)));
        // A knot of 0.5 in the middle of the parabola from 0 to 1 makes it a straight line, hence
        // the identity. A block has one entry per node of the full grid.
        for (const auto& block : quad.GetKnotValues()) EXPECT_EQ(block, std::vector<double>(quad.GetNumNodes(), 0.5));
        std::vector<double> in(n), out(n);
        for (int i = 0; i < 50; ++i) {
            // The range reaches past 0 and 1 on both sides, since the identity must hold there too
            // and inputs are not clamped.
            for (double& v : in) v = w.Next(-0.2, 1.2);
            quad.Evaluate(in, out);
            for (uint32_t c = 0; c < n; ++c) EXPECT_NEAR(out[c], in[c], 1e-15);
        }
    }
    EXPECT_EQ(Quad::GetKnots(), (std::vector<double>{0.0, 0.5, 1.0}));
}

// A tensor-product quadratic reproduces any function of degree at most two in
// each other input; an asymmetric one shows the order of the channels.
TEST(qvMDQuadraticInterp, ParabolasInClosedForm) {
    // Target for the middle value of channel c as a function of the other channels; the own
    // position is skipped. Weights grow with k, so swapped channels change the result. For c = 0
    // and the others at 0.5 and 1, s goes 0.3, 0.3325, 0.2525, and the cross term 0.04 * 0.5 * 1
    // brings it to 0.2725.
    auto q = [](uint32_t c, const std::vector<double>& pos) {
        double s = 0.3 + 0.05 * c, k = 1.0, first = 0.0, last = 0.0;
        for (uint32_t i = 0; i < pos.size(); ++i) {
            if (i == c) continue;
            s += 0.1 * k * pos[i] - 0.07 * k * k * pos[i] * pos[i];
            if (k == 1.0) first = pos[i];
            last = pos[i];
            k += 1.0;
        }
        // A cross term between the first and the last other channel (of
        // degree two in each when they differ).
        return k > 2.0 ? s + 0.04 * first * last * last : s;
    };
    // With n = 2 there is one other channel, k ends at 2 and the cross term stays out; it would be
    // of degree three in that channel, which the grid cannot reproduce.
    Walk w{11};
    for (uint32_t n : {2u, 3u, 4u}) {
        Quad quad(n, n);
        Fill(quad, q);
        std::vector<double> in(n), out(n), pos(n);
        for (int i = 0; i < 40; ++i) {
            for (double& v : in) v = w.Next();
            if (i % 4 == 1) in[n - 1] = 0.5;  // exact node positions take the knots
            if (i % 4 == 2) in[0] = 0.0;
            quad.Evaluate(in, out);
            for (uint32_t c = 0; c < n; ++c) {
                const double v = in[c];
                // q may be evaluated at the input itself rather than at nodes, because
                // interpolation over the other channels reproduces it exactly. The own channel
                // then follows the parabola through 0, qc and 1.
                const double qc = q(c, in);
                const double expect = v == 0.0 ? 0.0 : Parabola(0.0, qc, 1.0, v);
                EXPECT_NEAR(out[c], expect, 1e-12) << n << " channels, channel " << c;
            }
        }
        // Own value 0.5 gives q; 0 and 1 come back whatever the knots.
        for (double& v : in) v = w.Next();
        // Only the own value changes from here on; the other inputs stay random, so the results
        // 0.5 -> q, 0 -> 0 and 1 -> 1 are tested away from the nodes.
        in[0] = 0.5;
        EXPECT_NEAR(quad.EvaluateChannel(in, 0), q(0, in), 1e-12);
        for (double own : {0.0, 1.0}) {
            in[0] = own;
            EXPECT_EQ(quad.EvaluateChannel(in, 0), own);
        }
    }
}

TEST(qvMDQuadraticInterp, TwoChannelsFollowTheFirstThreeKnots) {
    Quad quad(2, 2);
    FillRandom(quad, 5);
    // With one other channel, entries 0, 1 and 2 of a block are the middle values for that channel
    // at 0, 0.5 and 1.
    const auto& k = quad.GetKnotValues();
    for (double o : {0.0, 0.25, 0.5, 0.9, 1.0, 1.3})
        for (double v : {0.1, 0.5, 0.75, -0.2, 1.2}) {
            // Two steps: the parabola over the other value o gives the middle knot, and the
            // parabola over the own value v uses it. The second half swaps the argument order so
            // that channel 1 gets the same treatment.
            const double q0 = Parabola(k[0][0], k[0][1], k[0][2], o);
            // Outside 0 .. 1 the parabolas extrapolate.
            EXPECT_NEAR(quad.EvaluateChannel({v, o}, 0), Parabola(0.0, q0, 1.0, v), 1e-12);
            const double q1 = Parabola(k[1][0], k[1][1], k[1][2], o);
            EXPECT_NEAR(quad.EvaluateChannel({o, v}, 1), Parabola(0.0, q1, 1.0, v), 1e-12);
        }
}

TEST(qvMDQuadraticInterp, NodesGiveTheirValues) {
    for (uint32_t n : {2u, 3u, 4u}) {
        Quad quad(n, n);
        FillRandom(quad, 7 + n);
        // The other n - 1 channels have 3^(n-1) combinations, a third of the full grid, so this
        // many entries of a block are in use.
        const uint64_t lower = quad.GetNumNodes() / 3;
        // Each block holds the values set where its own index was 1; the
        // upper part stays 0.5.
        Walk w{7 + n};
        // Replays the draws of FillRandom with the same seed, nodes outside and channels inside.
        for (uint64_t e = 0; e < quad.GetNumNodes(); ++e) {
            const auto idx = NodeOf(e, n);
            for (uint32_t c = 0; c < n; ++c) {
                // Drawn before the test on the index, because FillRandom also drew a number for
                // the values that are not stored. Skipping the draw would put the two sequences
                // out of step.
                const double given = w.Next(0.2, 0.8);
                if (idx[c] != 1) continue;
                // The entry is the base-3 number formed by the other indices, lowest channel most
                // significant. For channel 1 of node {2, 1, 0} it is 2 * 3 + 0 = 6.
                uint64_t other = 0;
                for (uint32_t i = 0; i < n; ++i)
                    if (i != c) other = other * 3 + idx[i];
                EXPECT_EQ(quad.GetKnotValues()[c][other], given);
            }
        }
        for (const auto& block : quad.GetKnotValues())
            for (uint64_t e = lower; e < block.size(); ++e) EXPECT_EQ(block[e], 0.5);

        std::vector<double> in(n), got(n), node(n);
        for (uint64_t e = 0; e < quad.GetNumNodes(); ++e) {
            const auto idx = NodeOf(e, n);
            // Places the input exactly on the node, so Evaluate and GetValuesAtNode have to agree,
            // the first by interpolation up to rounding.
            for (uint32_t c = 0; c < n; ++c) in[c] = 0.5 * idx[c];
            quad.Evaluate(in, got);
            quad.GetValuesAtNode(idx, node);
            for (uint32_t c = 0; c < n; ++c) {
                // The ends are exact, although FillRandom passed other numbers for these nodes.
                if (idx[c] == 0) { EXPECT_EQ(node[c], 0.0); }
                if (idx[c] == 2) { EXPECT_EQ(node[c], 1.0); }
                EXPECT_NEAR(got[c], node[c], 1e-15);
            }
        }
    }
}

TEST(qvMDQuadraticInterp, DictionaryRoundTrip) {
    Quad quad(3, 3);
    FillRandom(quad, 21);
    qvDictionary saved;
    quad.Save(saved);
    uint32_t id = 0, version = 0, numIn = 0, numOut = 0;
    const std::vector<double>* knots = nullptr;
    ASSERT_EQ(saved.GetUInt32("id", id), 0);
    ASSERT_EQ(saved.GetUInt32("version", version), 0);
    ASSERT_EQ(saved.GetUInt32("numInChannels", numIn), 0);
    ASSERT_EQ(saved.GetUInt32("numOutChannels", numOut), 0);
    // These lookups use ASSERT because the checks below dereference knots.
    ASSERT_EQ(saved.GetDoubleList("knotValues", knots), 0);
    EXPECT_EQ(id, 0x6D647175u);  // "mdqu"
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(numIn, 3u);
    EXPECT_EQ(numOut, 3u);
    // Three blocks of 3^3 = 27 entries, stored one after the other, with the unused upper entries
    // included.
    ASSERT_EQ(knots->size(), 81u);
    EXPECT_EQ((*knots)[27 + 4], quad.GetKnotValues()[1][4]);  // block 1, entry 4
    EXPECT_EQ((*knots)[80], 0.5);                             // upper entries are kept

    // Save -> text -> load -> save gives the same text; the loaded grid
    // evaluates as the original.
    const std::string text = DictionaryText(saved);
    // Starts with two channels, so Load has to enlarge the grid. The exact comparisons below also
    // require the text form to keep the knots to full precision.
    Quad loaded(2, 2);
    loaded.Load(DictionaryFromText(text));
    qvDictionary again;
    loaded.Save(again);
    EXPECT_EQ(DictionaryText(again), text);
    EXPECT_EQ(loaded.GetKnotValues(), quad.GetKnotValues());
    Walk w{2};
    std::vector<double> in(3), a(3), b(3);
    for (int i = 0; i < 20; ++i) {
        for (double& v : in) v = w.Next();
        quad.Evaluate(in, a);
        loaded.Evaluate(in, b);
        EXPECT_EQ(a, b);
    }
}

TEST(qvMDQuadraticInterp, RefusedInput) {
    // The expected pairs of code and message. Code 29 covers counts and indices out of range, 27
    // lengths that do not match, and 210000 a dictionary that cannot be used.
    const auto tooMany = std::make_pair(29, std::string("Too many channels specified for grid"));
    const auto tooFew = std::make_pair(29, std::string("Too few channels specified for grid"));
    const auto differ = std::make_pair(27, std::string("Output channel count differs from input channel count"));
    const auto count = std::make_pair(27, std::string("Incorrect number of channels in parameter"));
    const auto index = std::make_pair(29, std::string("Invalid channel index"));
    const auto version = std::make_pair(210000, std::string("Invalid qvMDQuadraticInterp dictionary version"));
    const auto malformed = std::make_pair(210000, std::string("qvMDQuadraticInterp dictionary malformed"));

    Quad quad(3, 3);
    qvDictionary good;
    quad.Save(good);
    // Edits a copy, so the cases do not build on each other's damage. The saved grid has three
    // channels, while the objects that load it start with two.
    auto edited = [&](const std::function<void(qvDictionary&)>& edit) {
        qvDictionary d = good;
        edit(d);
        return d;
    };
    std::vector<double> three(3), two(2);
    // Some cases break two rules at once and so fix the order of the checks. Quad(3, 37) also has
    // differing counts, yet is refused for too many channels, which shows that the limits are
    // checked before the comparison.
    struct Case {
        const char* what;
        std::function<void()> action;
        std::pair<int32_t, std::string> expected;
    } cases[] = {
        {"17 inputs", [] { Quad(17, 17); }, tooMany},
        {"37 outputs", [] { Quad(3, 37); }, tooMany},
        {"one input", [] { Quad(1, 1); }, tooFew},
        {"no input", [] { Quad(0, 0); }, tooFew},
        {"counts differ", [] { Quad(3, 4); }, differ},
        {"short input", [&] { quad.Evaluate(two, three); }, count},
        {"short output", [&] { quad.Evaluate(three, two); }, count},
        {"short channel input", [&] { quad.EvaluateChannel(two, 0); }, count},
        {"channel 3 of 3", [&] { quad.EvaluateChannel(three, 3); }, index},
        {"short node", [&] { quad.GetValuesAtNode({1, 1}, three); }, count},
        {"short values", [&] { quad.SetValuesAtNode({1, 1, 1}, two); }, count},
        {"node index 3 read", [&] { quad.GetValuesAtNode({1, 3, 0}, three); }, index},
        {"node index 3 set", [&] { quad.SetValuesAtNode({0, 0, 3}, three); }, index},
        {"no version", [&] { Quad(2, 2).Load(edited([](qvDictionary& d) { d.RemoveItem("version"); })); }, version},
        {"no id", [&] { Quad(2, 2).Load(edited([](qvDictionary& d) { d.RemoveItem("id"); })); }, version},
        {"version 2",
         [&] {
             Quad(2, 2).Load(edited([](qvDictionary& d) {
                 d.RemoveItem("version");
                 d.AddUInt32("version", 2);
             }));
         },
         version},
        {"no knots", [&] { Quad(2, 2).Load(edited([](qvDictionary& d) { d.RemoveItem("knotValues"); })); }, malformed},
        {"no inputs", [&] { Quad(2, 2).Load(edited([](qvDictionary& d) { d.RemoveItem("numInChannels"); })); }, malformed},
        {"no outputs", [&] { Quad(2, 2).Load(edited([](qvDictionary& d) { d.RemoveItem("numOutChannels"); })); }, malformed},
        {"short knots",
         [&] {
             Quad(2, 2).Load(edited([](qvDictionary& d) {
                 d.RemoveItem("knotValues");
                 // One short of the required 3 * 27 = 81; the values themselves are valid.
                 d.AddDoubleList("knotValues", std::vector<double>(80, 0.5), true);
             }));
         },
         malformed},
        {"knot not a number",
         [&] {
             Quad(2, 2).Load(edited([](qvDictionary& d) {
                 std::vector<double> k(81, 0.5);
                 // The list has the right length, so the NaN alone is the reason for refusal.
                 // Entry 5 is among the nine that channel 0 uses.
                 k[5] = std::nan("");
                 d.RemoveItem("knotValues");
                 d.AddDoubleList("knotValues", k, true);
             }));
         },
         malformed},
        // 17 inputs would ask for 3^17 values per block: refused on the count.
        {"17 inputs loaded",
         [&] {
             Quad(2, 2).Load(edited([](qvDictionary& d) {
                 d.RemoveItem("numInChannels");
                 d.AddUInt32("numInChannels", 17);
                 d.RemoveItem("numOutChannels");
                 d.AddUInt32("numOutChannels", 17);
             }));
         },
         tooMany},
        {"counts and list disagree",
         [&] {
             // Sixteen channels are within the limit, so the counts pass and the list length
             // decides: 16 * 3^16 = 688747536 values would be needed, against the 81 present.
             Quad(2, 2).Load(edited([](qvDictionary& d) {
                 d.RemoveItem("numInChannels");
                 d.AddUInt32("numInChannels", 16);
                 d.RemoveItem("numOutChannels");
                 d.AddUInt32("numOutChannels", 16);
             }));
         },
         malformed},
    };
    for (const auto& c : cases) EXPECT_EQ(Failure(c.action), c.expected) << c.what;

    // A refused dictionary leaves the interpolator as it was.
    Quad kept(2, 2);
    // Random knots, because the initial 0.5 entries would not show whether Load had reset the
    // grid.
    FillRandom(kept, 4);
    const auto before = kept.GetKnotValues();
    // The dictionary is otherwise complete, with three channels and 81 knots. A Load that took
    // these over before noticing the missing output count would change what is compared below.
    EXPECT_NE(Failure([&] { kept.Load(edited([](qvDictionary& d) { d.RemoveItem("numOutChannels"); })); }).first, 0);
    EXPECT_EQ(kept.GetKnotValues(), before);
    EXPECT_EQ(kept.GetNumInChannels(), 2u);
}

TEST(qvMDQuadraticInterp, CopiesEvaluateAloneOnThreads) {
    Quad quad(5, 5);
    FillRandom(quad, 9);
    std::vector<std::vector<double>> inputs(200, std::vector<double>(5));
    Walk w{13};
    for (auto& in : inputs)
        for (double& v : in) v = w.Next();
    // Sums the outputs per channel over the shared inputs, which are only read. The additions come
    // in the same order in each run, so the sums can be compared exactly.
    auto run = [&inputs](Quad& q, std::vector<double>& sums) {
        std::vector<double> out(5);
        for (const auto& in : inputs) {
            q.Evaluate(in, out);
            for (uint32_t c = 0; c < 5; ++c) sums[c] += out[c];
        }
    };
    std::vector<double> expected(5);
    run(quad, expected);
    // Copies and sums are in place before the threads start. Worker t uses entry t of both and
    // nothing else that is written, so no locking is needed.
    std::vector<Quad> copies(4, quad);
    std::vector<std::vector<double>> sums(4, std::vector<double>(5));
    std::vector<std::thread> workers;
    // t is captured by value, since the loop variable changes before a worker may read it.
    for (size_t t = 0; t < 4; ++t) workers.emplace_back([&, t] { run(copies[t], sums[t]); });
    for (auto& t : workers) t.join();
    for (const auto& s : sums) EXPECT_EQ(s, expected);
}

TEST(qvMDQuadraticInterp, EvaluationAllocatesNothing) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    Quad quad(7, 7);
    FillRandom(quad, 1);
    // Both vectors are sized outside the counted section, so their own allocations do not enter
    // the count.
    std::vector<double> in(7, 0.3), out(7);
    // No evaluation comes before the count, so even the first call has to manage without
    // allocating; whatever Evaluate needs must already exist after construction and filling.
    const long allocations = qvAllocationsOf([&] {
        for (int i = 0; i < 200; ++i) {
            // Moves one input per round, through 0, 0.1 and so on to 1, so the ends and the node
            // at 0.5 are included.
            in[i % 7] = double(i % 11) / 10.0;
            quad.Evaluate(in, out);
        }
    });
    EXPECT_EQ(allocations, 0);
}

}  // namespace
