// Radial-basis-function interpolation: the basis table, the fit (knots
// reproduced, a smooth function approximated), refused input, the dictionary
// form and evaluation without allocation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "Interpolation/qvMDRadialBasisFunction.h"
#include "Utilities/qvDictionary.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"
#include "qvTestTempFolder.h"

namespace {

// One inner vector per point, one value per channel. Inputs and outputs are kept in two such
// lists, matched by row index.
typedef std::vector<std::vector<double>> Rows;
typedef qvMDRadialBasisFunction RBF;

// Scattered points of the unit cube from a fixed linear congruential walk.
Rows Scattered(size_t count, size_t channels, uint32_t seed) {
    Rows rows(count, std::vector<double>(channels));
    for (auto& row : rows)
        for (double& v : row) {
            // Unsigned arithmetic wraps modulo 2^32, which is well defined, so a given seed yields
            // the same points in each run. Tests that need the same points twice simply repeat the
            // seed.
            seed = seed * 1664525u + 1013904223u;
            // Dropping the low 8 bits leaves a 24-bit integer, which a double holds exactly.
            // Divided by 2^24 it lies in [0, 1), so 1.0 itself is never produced.
            v = double(seed >> 8) / double(1u << 24);
        }
    return rows;
}

// A smooth function of three inputs with two outputs.
std::vector<double> Smooth(const std::vector<double>& x) {
    // Reads x[0] to x[2], so a row needs at least three channels. For inputs in [0, 1] neither
    // output exceeds 2 in size, a bound the SciPy comparison uses for its tolerance.
    return {std::sin(2.0 * x[0]) + std::cos(3.0 * x[1]) * x[2],
            std::exp(-x[0]) * (1.0 + x[1] * x[2])};
}

Rows Apply(const Rows& inputs) {
    Rows out;
    for (const auto& x : inputs) out.push_back(Smooth(x));
    return out;
}

// The nodes of a grid of n steps per channel over the unit cube.
Rows Grid3(int n) {
    Rows rows;
    // The loops include both ends, giving (n + 1)^3 nodes: 125 for n = 4 and 729 for n = 8. n must
    // be positive, because it is the divisor of each coordinate.
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j)
            for (int k = 0; k <= n; ++k)
                rows.push_back({double(i) / n, double(j) / n, double(k) / n});
    return rows;
}

TEST(qvMDRadialBasisFunction, BasisTable) {
    // phi is worked out by hand from r / scale. With scale 2 and r = 3 the ratio is 1.5, so the
    // cubic gives 1.5^3 = 3.375. In the last row 1e-3 / 1e-6 = 1000, and its cube is 1e9.
    struct Case {
        uint32_t basis;
        double scale, r, phi;
    } cases[] = {
        {RBF::kMultiquadric, 2.0, 0.0, 1.0},
        {RBF::kMultiquadric, 2.0, 3.0, std::sqrt(1.5 * 1.5 + 1.0)},
        {RBF::kThinPlateSpline, 2.0, 0.0, 0.0},
        // The logarithm of the scaled distance times the unscaled one squared.
        {RBF::kThinPlateSpline, 2.0, 3.0, 9.0 * std::log(1.5)},
        {RBF::kGaussian, 2.0, 0.0, 1.0},
        {RBF::kGaussian, 2.0, 3.0, std::exp(-0.5 * 2.25)},
        {RBF::kInverseMultiquadric, 2.0, 0.0, 1.0},
        {RBF::kInverseMultiquadric, 2.0, 3.0, 1.0 / std::sqrt(3.25)},
        {RBF::kCubic, 2.0, 0.0, 0.0},
        {RBF::kCubic, 2.0, 3.0, 3.375},
        {RBF::kCubic, 1e-6, 1e-3, 1e9},
    };
    for (const Case& c : cases) {
        // Only basis and scale are set here. EvaluateBasis needs no fitted vertices.
        RBF rbf;
        rbf.SetBasisFunction(c.basis, c.scale);
        EXPECT_DOUBLE_EQ(rbf.EvaluateBasis(c.r), c.phi) << c.basis << " at " << c.r;
    }
    // Pins the defaults that other tests lean on: a fit without any setter call uses the cubic
    // basis, scale 1e-6 and no ridge.
    const RBF fresh;
    EXPECT_EQ(fresh.GetBasis(), uint32_t(RBF::kCubic));
    EXPECT_EQ(fresh.GetScale(), 1e-6);
    EXPECT_EQ(fresh.GetLambda(), 0.0);
}

TEST(qvMDRadialBasisFunction, SettersCheckAndDiscardTheFit) {
    RBF rbf;
    rbf.Fit(Scattered(5, 2, 1), Scattered(5, 3, 2));
    // Lambda is limited to [0, 1] instead of being refused, so -0.5 becomes 0. The call also drops
    // the fit made just before, even though the stored lambda ends up at 0.
    rbf.SetLambda(-0.5);
    EXPECT_EQ(rbf.GetLambda(), 0.0);
    EXPECT_TRUE(rbf.GetVertices().empty());
    EXPECT_TRUE(rbf.GetWeights().empty());
    // Each setter leaves an empty interpolator, its vertex count included.
    std::vector<double> zeros = {1.0, 1.0, 1.0};
    EXPECT_EQ(rbf.GetNumVertices(), 0u);
    // The vector starts as ones, so zeros afterwards prove that Evaluate wrote to it. Two inputs
    // and three outputs, the sizes of the discarded fit, are still accepted.
    rbf.Evaluate({0.5, 0.5}, zeros);
    EXPECT_EQ(zeros, std::vector<double>(3, 0.0));
    // A second fit is needed because the lambda setter has already emptied the object; otherwise
    // the basis setter would have nothing to discard.
    rbf.Fit(Scattered(5, 2, 1), Scattered(5, 3, 2));
    rbf.SetBasisFunction(RBF::kGaussian, 0.5);
    EXPECT_EQ(rbf.GetNumVertices(), 0u);
    EXPECT_TRUE(rbf.GetVertices().empty());
    rbf.Evaluate({0.5, 0.5}, zeros);
    EXPECT_EQ(zeros, std::vector<double>(3, 0.0));
    rbf.SetBasisFunction(RBF::kCubic, 1e-6);
    rbf.SetLambda(2.0);
    EXPECT_EQ(rbf.GetLambda(), 1.0);
    // Not-a-number cannot be limited to an interval, so it is refused with code 27, unlike -0.5
    // and 2.0, which are moved to the nearest end.
    EXPECT_EQ(Failure([&] { rbf.SetLambda(std::nan("")); }).first, 27);

    // A scale that is not positive changes nothing; an unknown basis stays and
    // fails every later fit.
    for (double scale : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(Failure([&] { rbf.SetBasisFunction(RBF::kCubic, scale); }),
                  std::make_pair(29, std::string("Invalid radius specified")));
    // Still the value set before the four refused calls, so the scale is checked before it is
    // stored.
    EXPECT_EQ(rbf.GetScale(), 1e-6);
    // The unknown basis is treated differently from a bad scale: the setter throws, yet the value
    // is kept, and the following Fit throws the same error for input that fitted earlier.
    EXPECT_EQ(Failure([&] { rbf.SetBasisFunction(5, 1.0); }),
              std::make_pair(27, std::string("Unknown basis function specified")));
    EXPECT_EQ(Failure([&] { rbf.Fit(Scattered(5, 2, 1), Scattered(5, 3, 2)); }),
              std::make_pair(27, std::string("Unknown basis function specified")));

    const uint32_t in16 = 16, in17 = 17, out36 = 36, out37 = 37, none = 0;
    RBF dims;
    // 16 inputs and 36 outputs are the largest accepted counts. The two refused calls each exceed
    // one limit by one and leave the other at its maximum, so each limit is tested by itself.
    dims.SetDimensions(in16, out36, none);
    EXPECT_EQ(dims.GetNumInChannels(), 16u);
    const auto tooMany = std::make_pair(29, std::string("Too many channels specified"));
    EXPECT_EQ(Failure([&] { dims.SetDimensions(in17, out36, none); }), tooMany);
    EXPECT_EQ(Failure([&] { dims.SetDimensions(in16, out37, none); }), tooMany);
}

TEST(qvMDRadialBasisFunction, FitRefusesBadInput) {
    const std::vector<double> nan = {0.5, std::nan("")};
    const auto mismatch = std::make_pair(27, std::string("dimension mismatch"));
    // An empty message in failure means that only the code is compared. The case with too many
    // vertices repeats one point, which would also make the system singular; expecting 29 and not
    // 30 requires the count to be checked before solving.
    struct Case {
        const char* what;
        Rows in, out;
        std::pair<int32_t, std::string> failure;
    } cases[] = {
        {"empty", {}, {}, mismatch},
        {"three inputs, two outputs", Scattered(3, 2, 1), Scattered(2, 1, 2), mismatch},
        {"ragged inputs", {{0.0, 0.0}, {1.0}}, {{0.0}, {1.0}}, mismatch},
        {"ragged outputs", {{0.0}, {1.0}}, {{0.0, 1.0}, {1.0}}, mismatch},
        {"one vertex too many", Rows(RBF::kMaxFitVertices + 1, {0.5}),
         Rows(RBF::kMaxFitVertices + 1, {0.5}), {29, ""}},
        {"17 inputs", Scattered(2, 17, 1), Scattered(2, 1, 2), {29, "Too many channels specified"}},
        {"not-a-number input", {{0.0, 0.0}, nan}, {{0.0}, {1.0}}, {27, ""}},
        {"infinite output",
         {{0.0}, {1.0}},
         {{0.0}, {std::numeric_limits<double>::infinity()}},
         {27, ""}},
        // A basis that is 0 at distance 0 and no ridge: two equal rows.
        {"equal vertices", {{0.2, 0.3}, {0.7, 0.1}, {0.2, 0.3}}, {{1.0}, {2.0}, {3.0}}, {30, ""}},
    };
    for (const Case& c : cases) {
        // A new object for each case keeps the defaults (cubic, lambda 0) and lets no earlier
        // failure influence the next one.
        RBF rbf;
        const auto failure = Failure([&] { rbf.Fit(c.in, c.out); });
        EXPECT_EQ(failure.first, c.failure.first) << c.what;
        if (!c.failure.second.empty()) {
            EXPECT_EQ(failure.second, c.failure.second) << c.what;
        }
        // Whatever was half done, the object holds no fit to evaluate.
        if (rbf.GetNumVertices() > 0 && rbf.GetNumInChannels() <= 16) {
            // Both vectors are sized from the object's own counts, so Evaluate cannot fail on a
            // wrong channel count. Code 24 then comes from the missing fit. An object with no
            // vertices is left out because it evaluates to zeros instead of throwing.
            std::vector<double> in(rbf.GetNumInChannels(), 0.5), out(rbf.GetNumOutChannels());
            EXPECT_EQ(Failure([&] { rbf.Evaluate(in, out); }).first, 24) << c.what;
        }
    }
}

TEST(qvMDRadialBasisFunction, ReproducesItsKnots) {
    struct Case {
        uint32_t basis;
        double scale, lambda;
    } cases[] = {
        {RBF::kCubic, 1e-6, 0.0},  // the spectral model's choice, without its ridge
        {RBF::kMultiquadric, 0.4, 0.0}, {RBF::kThinPlateSpline, 0.5, 0.0},
        {RBF::kGaussian, 0.3, 0.0},     {RBF::kInverseMultiquadric, 0.4, 0.0},
    };
    // Inputs and outputs come from different seeds, so the values follow no smooth law. 60
    // vertices with 36 outputs, the most allowed, must be met by the solved weights alone.
    const Rows in = Scattered(60, 4, 7);
    const Rows out = Scattered(60, 36, 8);
    for (const Case& c : cases) {
        RBF rbf;
        rbf.SetBasisFunction(c.basis, c.scale);
        // Both setters must run before Fit, since either one discards an existing fit.
        rbf.SetLambda(c.lambda);
        rbf.Fit(in, out);
        std::vector<double> y(36);
        double worst = 0.0;
        for (size_t i = 0; i < in.size(); ++i) {
            rbf.Evaluate(in[i], y);
            // Tracks the largest error over all 60 x 36 = 2160 values, so one bad output at one
            // knot is enough to fail.
            for (size_t k = 0; k < 36; ++k) worst = std::max(worst, std::fabs(y[k] - out[i][k]));
        }
        // The knots are met only up to the rounding of the linear solve, hence a small bound and
        // not equality.
        EXPECT_LT(worst, 1e-8) << "basis " << c.basis;
    }
    // A ridge trades the knots for smoothness: they are no longer met exactly.
    RBF ridge;
    // Same basis, scale and data as the Gaussian case above, so lambda = 0.1 is the only cause of
    // the difference measured below.
    ridge.SetBasisFunction(RBF::kGaussian, 0.3);
    ridge.SetLambda(0.1);
    ridge.Fit(in, out);
    std::vector<double> y(36);
    ridge.Evaluate(in[0], y);
    double off = 0.0;
    for (size_t k = 0; k < 36; ++k) off = std::max(off, std::fabs(y[k] - out[0][k]));
    // A lower bound: the test fails if the ridge is ignored, because the first knot would then be
    // reproduced to within 1e-8.
    EXPECT_GT(off, 1e-3);
}

// The worst error of a fit on the nodes of a grid of n steps per channel,
// checked at points between the nodes.
double WorstError(uint32_t basis, double scale, int n) {
    const Rows nodes = Grid3(n);
    RBF rbf;
    rbf.SetBasisFunction(basis, scale);
    // Lambda keeps its default 0, so the nodes themselves carry only rounding error and the error
    // measured below comes from interpolating between them.
    rbf.Fit(nodes, Apply(nodes));
    std::vector<double> y(2);
    double worst = 0.0;
    // Each point is taken by value because the next line rewrites it. The fixed seed gives the
    // coarse and the fine fit the same probe points, which makes their errors comparable.
    for (auto p : Scattered(400, 3, 11)) {
        // Maps [0, 1) to [0.1, 0.9).
        for (double& v : p) v = 0.1 + 0.8 * v;  // away from the hull's faces
        rbf.Evaluate(p, y);
        const std::vector<double> want = Smooth(p);
        for (size_t k = 0; k < 2; ++k) worst = std::max(worst, std::fabs(y[k] - want[k]));
    }
    return worst;
}

TEST(qvMDRadialBasisFunction, ApproximatesASmoothFunction) {
    // On 9 x 9 x 9 nodes the error stays within a bound, and halving the node
    // spacing cuts it at least eightfold (third order or better).
    struct Case {
        uint32_t basis;
        double scale, bound;
    } cases[] = {
        {RBF::kCubic, 1e-6, 3e-3},
        {RBF::kMultiquadric, 0.3, 3e-3},
        {RBF::kThinPlateSpline, 1.0, 6e-3},
    };
    for (const Case& c : cases) {
        // Four steps give a node spacing of 0.25 and eight steps 0.125. The scale stays the same
        // for both, so only the spacing changes.
        const double coarse = WorstError(c.basis, c.scale, 4);
        const double fine = WorstError(c.basis, c.scale, 8);
        EXPECT_LT(fine, c.bound) << "basis " << c.basis;
        // An error of order h^p shrinks by 2^p when h is halved, so a ratio above 8 = 2^3 means p
        // > 3 between these two grids. The absolute bound alone would not show that the error
        // falls with refinement.
        EXPECT_GT(coarse / fine, 8.0) << "basis " << c.basis;
    }
}

TEST(qvMDRadialBasisFunction, EvaluateChecksItsArguments) {
    RBF rbf;
    rbf.Fit(Scattered(8, 3, 1), Scattered(8, 2, 2));
    // shortOut is one value too small and longIn one too large. Each is paired with a correct
    // partner, so each call has a single reason to fail.
    std::vector<double> in(3, 0.5), out(2), shortOut(1), longIn(4, 0.5);
    const auto wrong = std::make_pair(27, std::string("Incorrect number of channels in parameter"));
    EXPECT_EQ(Failure([&] { rbf.Evaluate(in, shortOut); }), wrong);
    EXPECT_EQ(Failure([&] { rbf.Evaluate(longIn, out); }), wrong);
    // Both sizes are right in this call, so the failure comes from the value. Code 27 is the same
    // as for a wrong size, and only the code is compared.
    in[1] = std::nan("");
    EXPECT_EQ(Failure([&] { rbf.Evaluate(in, out); }).first, 27);

    // Dimensions without vertices give zeros.
    RBF empty;
    const uint32_t three = 3, two = 2, none = 0;
    empty.SetDimensions(three, two, none);
    // Filled with 7 so that zeros can only come from Evaluate writing them.
    out = {7.0, 7.0};
    empty.Evaluate({0.1, 0.2, 0.3}, out);
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.0}));
}

TEST(qvMDRadialBasisFunction, CopiesAreIndependent) {
    const Rows in = Scattered(30, 3, 3);
    RBF rbf;
    rbf.Fit(in, Apply(in));
    const Rows probes = Scattered(200, 3, 4);
    std::vector<std::vector<double>> expected(probes.size(), std::vector<double>(2));
    // The reference values are computed before any thread starts; the workers only read them.
    for (size_t i = 0; i < probes.size(); ++i) rbf.Evaluate(probes[i], expected[i]);

    // One copy per worker, evaluating at once.
    std::vector<RBF> copies(3, rbf);
    // One counter per worker. Different elements of a vector<int> may be written by different
    // threads without a lock.
    std::vector<int> mismatches(copies.size(), 0);
    std::vector<std::thread> workers;
    for (size_t t = 0; t < copies.size(); ++t)
        workers.emplace_back([&, t] {
            // Each worker has its own output buffer and its own interpolator, and t is captured by
            // value because the loop goes on changing it. The comparison is exact: a copy must
            // give the same bits as the original.
            std::vector<double> y(2);
            for (size_t i = 0; i < probes.size(); ++i) {
                copies[t].Evaluate(probes[i], y);
                if (y != expected[i]) ++mismatches[t];
            }
        });
    // The counters may be read only after the joins, and a thread still joinable when destroyed
    // would end the program.
    for (auto& w : workers) w.join();
    for (int m : mismatches) EXPECT_EQ(m, 0);

    // Refitting the original leaves a copy's fit alone.
    const RBF copy(rbf);
    // Same vertices but new output values, so the original's weights change. If a copy shared
    // them, the evaluation below would no longer match.
    rbf.Fit(in, Scattered(30, 2, 9));
    // A copy of the copy, so the fit has to survive two steps of copying.
    RBF probe(copy);
    std::vector<double> y(2);
    probe.Evaluate(probes[0], y);
    EXPECT_EQ(y, expected[0]);
}

TEST(qvMDRadialBasisFunction, EvaluationAllocatesNothing) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    const Rows in = Scattered(100, 4, 5);
    RBF rbf;
    rbf.Fit(in, Scattered(100, 36, 6));
    // Both buffers are created before counting starts, so that only allocations made by Evaluate
    // can be counted.
    std::vector<double> x(4, 0.3), y(36);
    const long allocations = qvAllocationsOf([&] {
        for (int i = 0; i < 500; ++i) {
            // Changes one channel per call, through 17 values from 0 to 1 inclusive. The first
            // call is counted too, so Evaluate may not set up buffers lazily; they must exist
            // after Fit.
            x[i % 4] = double(i % 17) / 16.0;
            rbf.Evaluate(x, y);
        }
    });
    EXPECT_EQ(allocations, 0);
}

TEST(qvMDRadialBasisFunction, SaveAndLoad) {
    const Rows in = Scattered(20, 3, 1);
    RBF rbf;
    // Set before Fit, because the setter would otherwise discard the fit that is to be saved.
    rbf.SetLambda(1e-5);
    rbf.Fit(in, Apply(in));
    qvDictionary saved;
    rbf.Save(saved);
    uint32_t id = 0;
    EXPECT_EQ(saved.GetUInt32("id", id), 0);
    EXPECT_EQ(id, 0x6D647262u);  // "mdrb"

    // Exact in memory: the loaded object evaluates bit for bit the same.
    RBF loaded;
    loaded.Load(saved);
    std::vector<double> a(2), b(2);
    for (const auto& p : Scattered(20, 3, 2)) {
        rbf.Evaluate(p, a);
        loaded.Evaluate(p, b);
        EXPECT_EQ(a, b);
    }
    // Weights written as a plain list are read as well.
    qvDictionary plain = saved;
    // The binary item is removed first, so Load can take the weights only from the plain list
    // added next.
    plain.RemoveItem("mxWeights");
    plain.AddDoubleList("mxWeights", rbf.GetWeights(), false);
    RBF fromPlain;
    fromPlain.Load(plain);
    EXPECT_EQ(fromPlain.GetWeights(), rbf.GetWeights());
    // Through text: lambda, the scale, the vertices and the weights come
    // back bit for bit, and so does every evaluation, whatever their decimals.
    struct Exact {
        const char* name;
        uint32_t basis;
        double scale, lambda;
    };
    const Exact exact[] = {
        {"cubic, the defaults", RBF::kCubic, 1e-6, 1e-5},
        {"cubic, lambda of many decimals", RBF::kCubic, 1e-6, 0.000123456789},
        {"Gaussian, scale of many decimals", RBF::kGaussian, 0.3141592653589793, 1e-6},
        {"multiquadric, a scale below six decimals", RBF::kMultiquadric, 1e-7, 0.0},
    };
    for (const Exact& e : exact) {
        SCOPED_TRACE(e.name);
        RBF original;
        original.SetBasisFunction(e.basis, e.scale);
        original.SetLambda(e.lambda);
        original.Fit(in, Apply(in));
        qvDictionary d;
        original.Save(d);
        RBF back;
        // The full path through a file's form: Save, text, a newly parsed dictionary, then Load.
        back.Load(DictionaryFromText(DictionaryText(d)));
        EXPECT_EQ(back.GetLambda(), e.lambda);
        EXPECT_EQ(back.GetScale(), e.scale);
        EXPECT_EQ(back.GetVertices(), original.GetVertices());
        EXPECT_EQ(back.GetWeights(), original.GetWeights());
        for (const auto& p : Scattered(20, 3, 2)) {
            original.Evaluate(p, a);
            back.Evaluate(p, b);
            EXPECT_EQ(a, b);
        }
    }

    // A dictionary of text items alone (an older file) still loads, its
    // doubles at six decimals; one whose scale rounds to zero there cannot.
    auto textOnly = [](const RBF& r) {
        qvDictionary d;
        r.Save(d);
        // Without these items Load has to take the vertices from mxInPts, which stays in the
        // dictionary. Lambda and scale are then added again with false as last argument, the form
        // that keeps six decimals.
        for (const char* name : {"mxInPtsBinary", "lambda", "rbfScale"}) d.RemoveItem(name);
        d.AddDouble("lambda", r.GetLambda(), false);
        d.AddDouble("rbfScale", r.GetScale(), false);
        return DictionaryFromText(DictionaryText(d));
    };
    RBF older;
    older.SetLambda(0.000123456789);
    older.Fit(in, Apply(in));
    RBF fromOlder;
    fromOlder.Load(textOnly(older));
    // 0.000123456789 at six decimals is 0.000123, so this shows that the text value was used.
    EXPECT_EQ(fromOlder.GetLambda(), 0.000123);
    // mxWeights was not removed, so the weights still come back exactly while the vertices do not.
    // 5e-7 is half a unit in the sixth decimal, the largest rounding error of a vertex value.
    EXPECT_EQ(fromOlder.GetWeights(), older.GetWeights());
    for (size_t i = 0; i < older.GetVertices().size(); ++i)
        EXPECT_NEAR(fromOlder.GetVertices()[i], older.GetVertices()[i], 5e-7);
    RBF tiny;
    // 1e-7 becomes 0.000000 at six decimals, and Load refuses that scale with the same error as
    // SetBasisFunction. No fit is needed: an object with settings only can be saved.
    tiny.SetBasisFunction(RBF::kGaussian, 1e-7);
    EXPECT_EQ(Failure([&] { RBF().Load(textOnly(tiny)); }),
              std::make_pair(29, std::string("Invalid radius specified")));
}

TEST(qvMDRadialBasisFunction, LoadRefusesBadDictionaries) {
    const Rows in = Scattered(4, 2, 1);
    RBF rbf;
    rbf.Fit(in, Scattered(4, 3, 2));
    qvDictionary good;
    rbf.Save(good);
    const auto version =
        std::make_pair(210000, std::string("Invalid qvMDRadialBasisFunction dictionary version"));
    const auto malformed =
        std::make_pair(210000, std::string("qvMDRadialBasisFunction dictionary malformed"));
    const auto length = std::make_pair(27, std::string("Incorrect buffer length"));
    std::vector<double> weights = rbf.GetWeights();
    struct Case {
        const char* what;
        // Receives a private copy of the good dictionary and spoils one thing in it, so each
        // failure has one cause.
        std::function<void(qvDictionary&)> change;
        std::pair<int32_t, std::string> failure;
    } cases[] = {
        {"other id", [](qvDictionary& d) { d.AddUInt32("id", 0x6D647378u); }, version},
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }, version},
        {"no lambda", [](qvDictionary& d) { d.RemoveItem("lambda"); }, malformed},
        {"basis as text",
         [](qvDictionary& d) {
             d.RemoveItem("rbfBasis");
             d.AddString("rbfBasis", "4");
         },
         malformed},
        {"one weight too many",
         [&](qvDictionary& d) {
             auto w = weights;
             w.push_back(1.0);
             d.AddDoubleList("mxWeights", w, true);
         },
         length},
        {"one vertex too few",
         [](qvDictionary& d) {
             // Three complete rows against a stored vertex count of 4. The exact vertices in
             // mxInPtsBinary are still correct, so the list's shape is checked even when they are
             // present.
             d.AddDouble2DList("mxInPts", Rows(3, std::vector<double>(2, 0.5)));
         },
         length},
        {"a short vertex",
         [](qvDictionary& d) {
             Rows r(4, std::vector<double>(2, 0.5));
             // The row count stays right at 4 and only one row is short, so a check of the number
             // of rows alone would not find it.
             r[2].pop_back();
             d.AddDouble2DList("mxInPts", r);
         },
         length},
        {"negative vertex count", [](qvDictionary& d) { d.AddSInt32("numVertices", -1); }, length},
        {"37 outputs",
         [](qvDictionary& d) { d.AddSInt32("numOutChannels", 37); },
         {29, "Too many channels specified"}},
        {"one exact vertex value too many",
         [&](qvDictionary& d) {
             auto v = rbf.GetVertices();
             // Four vertices of two channels make 8 values; this is the ninth.
             v.push_back(0.5);
             d.AddDoubleList("mxInPtsBinary", v, true);
         },
         length},
        {"exact vertices as text",
         [](qvDictionary& d) {
             // An item that is present with the wrong type is malformed. Only when it is absent
             // does Load fall back to mxInPts, as the text-only case in the previous test relies
             // on.
             d.RemoveItem("mxInPtsBinary");
             d.AddString("mxInPtsBinary", "0.5");
         },
         malformed},
        {"an infinite exact vertex",
         [&](qvDictionary& d) {
             auto v = rbf.GetVertices();
             v[0] = std::numeric_limits<double>::infinity();
             d.AddDoubleList("mxInPtsBinary", v, true);
         },
         malformed},
        {"not-a-number weight",
         [&](qvDictionary& d) {
             auto w = weights;
             // The length is still right, so this reaches the check of the values themselves,
             // which reports malformed and not a wrong length.
             w[1] = std::nan("");
             d.AddDoubleList("mxWeights", w, true);
         },
         malformed},
    };
    for (const Case& c : cases) {
        qvDictionary d = good;
        c.change(d);
        RBF target;
        EXPECT_EQ(Failure([&] { target.Load(d); }), c.failure) << c.what;
    }
}

TEST(qvMDRadialBasisFunction, LoadLimitsLambdaToTheUnitInterval) {
    const Rows in = Scattered(4, 2, 1);
    RBF rbf;
    rbf.Fit(in, Scattered(4, 3, 2));
    qvDictionary good;
    rbf.Save(good);
    // Pairs of stored lambda and expected lambda. Load limits the value as SetLambda does, so 2.5
    // loads as 1 and -0.5 as 0, while 1.0 and 0.25 pass unchanged.
    const double cases[][2] = {{2.5, 1.0}, {-0.5, 0.0}, {1.0, 1.0}, {0.25, 0.25}};
    for (const auto& c : cases) {
        qvDictionary d = good;
        d.RemoveItem("lambda");
        // Stops the test if the item cannot be added, since Load would otherwise fail for a
        // missing lambda and hide the cause.
        ASSERT_EQ(d.AddDouble("lambda", c[0], true), 0);
        RBF target;
        target.Load(d);
        EXPECT_EQ(target.GetLambda(), c[1]) << c[0];
    }
}

}  // namespace

// SciPy's RBFInterpolator (degree -1, no polynomial) fitted to the same
// scattered data gives the same values to 1e-9 of the largest output. Its
// kernels take epsilon * r where this interpolator takes r / s, so: cubic
// with smoothing lambda * s^3; Gaussian with epsilon 1 / (s sqrt 2);
// (inverse) multiquadric with epsilon 1 / s (SciPy's multiquadric is the
// negated one, which gives the same interpolant); thin plate with s = 1.
TEST(qvMDRadialBasisFunction, AgreesWithSciPy) {
    if (std::system("/usr/bin/python3 -c 'import scipy.interpolate' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Debian's python3-scipy is not installed";
    // mkdtemp replaces the trailing X characters in place, so the pattern must be a writable
    // string, and the folder's name is known only after the call.
    std::string folder = qvTestTempPattern("qvRBFSciPyXXXXXX");
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string dir = folder;
    const Rows vertices = Scattered(40, 3, 7), values = Apply(vertices), probes = Scattered(30, 3, 99);
    {
        // The streams live in this inner block so that they are closed, and their data written
        // out, before Python reads the files.
        std::ofstream data(dir + "/data.txt");
        // The classic locale guarantees a decimal point and no digit grouping, whatever the global
        // locale is. With 17 significant digits a double survives the trip through text unchanged.
        data.imbue(std::locale::classic());
        data << std::setprecision(17);
        for (size_t i = 0; i < vertices.size(); ++i)
            data << vertices[i][0] << ' ' << vertices[i][1] << ' ' << vertices[i][2] << ' ' << values[i][0] << ' '
                 << values[i][1] << '\n';
        std::ofstream at(dir + "/probes.txt");
        at.imbue(std::locale::classic());
        at << std::setprecision(17);
        for (const auto& p : probes) at << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
        // The temporary stream closes at the end of this statement. The script takes folder,
        // kernel, epsilon and smoothing as arguments, reads three input columns followed by the
        // outputs, and writes one line per probe.
        std::ofstream(dir + "/rbf.py") << R"(import sys
import numpy as np
from scipy.interpolate import RBFInterpolator
folder, kernel, epsilon, smoothing = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
data = np.loadtxt(folder + "/data.txt")
probes = np.loadtxt(folder + "/probes.txt")
f = RBFInterpolator(data[:, :3], data[:, 3:], kernel=kernel, epsilon=epsilon, smoothing=smoothing, degree=-1)
np.savetxt(folder + "/out.txt", f(probes), fmt="%.17g")
)";
    }
    struct Case {
        uint32_t basis;
        double scale, lambda;
        const char* kernel;
        double epsilon, smoothing;
    };
    // For the cubic, s = 0.5 and lambda 1e-3 give a smoothing of 1e-3 x 0.125 = 1.25e-4. For the
    // Gaussian, g = 0.3 gives an epsilon of about 2.357, and at r = 0.3 both forms equal
    // exp(-0.5).
    const double s = 0.5, g = 0.3;
    const Case cases[] = {
        {RBF::kCubic, s, 0.0, "cubic", 1.0, 0.0},
        {RBF::kCubic, s, 1e-3, "cubic", 1.0, 1e-3 * s * s * s},
        {RBF::kGaussian, g, 0.0, "gaussian", 1.0 / (g * std::sqrt(2.0)), 0.0},
        {RBF::kGaussian, g, 1e-4, "gaussian", 1.0 / (g * std::sqrt(2.0)), 1e-4},
        {RBF::kMultiquadric, s, 0.0, "multiquadric", 1.0 / s, 0.0},
        {RBF::kInverseMultiquadric, s, 0.0, "inverse_multiquadric", 1.0 / s, 0.0},
        {RBF::kInverseMultiquadric, s, 1e-3, "inverse_multiquadric", 1.0 / s, 1e-3},
        {RBF::kThinPlateSpline, 1.0, 0.0, "thin_plate_spline", 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel + std::string(" lambda ") + std::to_string(c.lambda));
        std::ostringstream command;
        command.imbue(std::locale::classic());
        command << std::setprecision(17) << "/usr/bin/python3 " << dir << "/rbf.py " << dir << ' ' << c.kernel << ' '
                << c.epsilon << ' ' << c.smoothing << " 2>/dev/null";
        ASSERT_EQ(std::system(command.str().c_str()), 0);
        // Opened only after the command has finished, because each case overwrites the same
        // out.txt.
        std::ifstream result(dir + "/out.txt");
        result.imbue(std::locale::classic());
        RBF rbf;
        rbf.SetBasisFunction(c.basis, c.scale);
        rbf.SetLambda(c.lambda);
        rbf.Fit(vertices, values);
        std::vector<double> mine(2);
        for (const auto& p : probes) {
            rbf.Evaluate(p, mine);
            double theirs[2] = {0, 0};
            // The script keeps the order of the probes, so reading two numbers per probe stays in
            // step. A short or unreadable result stops the test here instead of comparing against
            // zeros.
            ASSERT_TRUE(result >> theirs[0] >> theirs[1]);
            for (int k = 0; k < 2; ++k) EXPECT_NEAR(mine[k], theirs[k], 1e-9 * 2.0);
        }
    }
    std::filesystem::remove_all(dir);
}
