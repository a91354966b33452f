/*
 * Tests polynomial colour fitting from its single steps up to complete builds. The step tests call
 * builder methods directly and must first set the members that a build would fill, above all
 * m_NumChannels. For complete builds, PolyBuilderGrid supplies device values, a press function
 * colours them and PolyBuilderChart joins both, so the colour a model should return is known at
 * every point. The results are judged by Lab error, by the sequence of progress reports and by the
 * state left in the builder. Fit options and discontinuity curves are set before BuildForwardModel
 * is called.
 */
#include "ModelBuilders/qvPolynomialModelBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "ForwardModels/qvTransformedForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvLogger.h"
#include "qvTestSupport.h"

namespace {

using Tuples = std::vector<qvPolynomial::Tuple>;

// Keeps each reported percentage in call order instead of only the latest one. A two-stage build
// steps back from 70 to 10, and the whole sequence is needed to see that.
class PolyBuilderProgress : public qvProgressFunction {
public:
    PolyBuilderProgress() : qvProgressFunction(0.0, 100.0) {}
    void Update(const double& percent) override { reports.push_back(percent); }
    std::vector<double> reports;
};

// The list length sets the number of channels, so zeros must be written out: {0.5, 0} is a
// two-channel value and {0.5} a one-channel value.
qvDeviceCoord PolyBuilderCoord(std::vector<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    for (uint32_t i = 0; i < values.size(); ++i) d[i] = values[i];
    return d;
}

// A chart of the given device values, measured through a Lab function.
qvChartData PolyBuilderChart(const qvDeviceSpace& space, const std::vector<qvDeviceCoord>& coords,
                             const std::function<qvLabTriple(const qvDeviceCoord&)>& press) {
    // The Lab values are made in the order of coords, which keeps entry i of both lists on the
    // same patch.
    std::vector<qvLabTriple> labs;
    for (const qvDeviceCoord& d : coords) labs.push_back(press(d));
    qvChartData chart;
    chart.SetLabData(space, coords, labs);
    return chart;
}

// Every node of a regular grid of g levels per channel.
std::vector<qvDeviceCoord> PolyBuilderGrid(uint32_t n, uint32_t g) {
    std::vector<qvDeviceCoord> coords;
    // The grid has g to the power n nodes, for example 3^6 = 729. g must be at least 2, because
    // the levels are divided by g - 1.
    uint32_t total = 1;
    for (uint32_t c = 0; c < n; ++c) total *= g;
    for (uint32_t q = 0; q < total; ++q) {
        qvDeviceCoord d(n);
        // q is read as a number in base g with channel 0 as its lowest digit. For n = 2, g = 3 and
        // q = 5 the digits are 2 and 1, giving (1.0, 0.5). Index 0 is therefore the paper.
        uint32_t rest = q;
        for (uint32_t c = 0; c < n; ++c) {
            d[c] = static_cast<double>(rest % g) / (g - 1);
            rest /= g;
        }
        coords.push_back(d);
    }
    return coords;
}

// A smooth subtractive CMYK press.
qvLabTriple PolyBuilderPress(const qvDeviceCoord& d) {
    // Three-channel values get k = 0, so the same press also serves the RGB chart.
    const double c = d[0], m = d[1], y = d[2], k = d.GetNumChannels() > 3 ? d[3] : 0.0;
    // No exponent exceeds 2 and no term has a total degree above 3, so the default basis can
    // represent this press exactly. All device values at 0 give L* 95.
    const double L = 95 - 40 * c - 45 * m - 8 * y - 80 * k + 12 * c * m + 20 * c * m * k + 5 * c * c;
    return {L, -35 * c + 70 * m - 5 * y + 10 * c * y - 20 * m * k, -45 * c - 5 * m + 90 * y - 30 * y * k};
}

TEST(qvPolynomialFittingSteps, ExponentTuples) {
    // radix is an exclusive limit on each exponent and limit an inclusive one on their sum. Four
    // channels with radix 4 and limit 4 have 70 tuples of degree 4 or less; the four pure fourth
    // powers drop out, which leaves 66.
    struct Case {
        uint32_t channels, radix, limit;
        size_t count;
        Tuples first;  // the leading tuples, in order
    };
    // The order matters as well as the count, since coefficients are matched to tuples by
    // position. Channel 0 runs up and then back down: after (2, 0), the tuple (2, 1) exceeds the
    // limit of 2, so (1, 1) and (0, 1) follow.
    const Case cases[] = {
        {2, 3, 2, 6, {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {0, 1}, {0, 2}}},
        {4, 4, 4, 66, {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {3, 1, 0, 0}}},
        {3, 4, 4, 32, {{0, 0, 0}, {1, 0, 0}}},
        {4, 2, 4, 16, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}}},
        {1, 4, 4, 4, {{0}, {1}, {2}, {3}}},
        {6, 2, 6, 64, {{0, 0, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, radix " << c.radix);
        qvPolynomialModelBuilder b;
        // GenerateExponentTuples takes the tuple length from this member, not from an argument.
        b.m_NumChannels = c.channels;
        Tuples tuples;
        EXPECT_TRUE(b.GenerateExponentTuples(c.radix, c.limit, tuples));
        EXPECT_EQ(tuples.size(), c.count);
        // The comparison below forms an iterator first.size() places into tuples, so a shorter
        // result must stop the test here.
        ASSERT_GE(tuples.size(), c.first.size());
        EXPECT_EQ(Tuples(tuples.begin(), tuples.begin() + c.first.size()), c.first);
    }
    qvPolynomialModelBuilder b;
    b.m_NumChannels = 2;
    // The odd starting content shows that a refused radix of 1 leaves the caller's list untouched.
    Tuples tuples{{7, 7}};
    EXPECT_FALSE(b.GenerateExponentTuples(1, 4, tuples));
    EXPECT_EQ(tuples, (Tuples{{7, 7}}));
}

TEST(qvPolynomialFittingSteps, DerivativesWeightsPaperAndGrid) {
    qvPolynomialModelBuilder b;
    b.m_NumChannels = 2;
    const Tuples tuples{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    std::vector<qvPolynomialModelBuilder::DerivativeRecord> records;
    b.BuildDerivativeTable(tuples, records);
    // There is one record per channel and tuple, 2 x 4, with all tuples of channel 0 first. A
    // record names the term whose derivative lands on its tuple: the derivative of c0*c1 by
    // channel 0 is c1, so record 2, for (0, 1), has source 3.
    ASSERT_EQ(records.size(), 8u);
    // Channel 0: (1,0) onto (0,0) and (1,1) onto (0,1), factor 1.
    EXPECT_EQ(records[0].source, 1u);
    EXPECT_EQ(records[0].factor, 1.0);
    EXPECT_EQ(records[2].source, 3u);
    // Tuple (1, 0) could only receive the derivative of (2, 0), which this basis lacks. The value
    // 0xFFFFFFFF marks such a record as having no source.
    EXPECT_EQ(records[1].source, 0xFFFFFFFFu);
    EXPECT_EQ(records[3].source, 0xFFFFFFFFu);
    // The first argument limits how many tuples are searched. (1, 1) stands at index 3, so a
    // search of four finds it and a search of three returns the "none" value.
    EXPECT_EQ(FindExponentTuple(4, 2, tuples, {1, 1}), 3u);
    EXPECT_EQ(FindExponentTuple(3, 2, tuples, {1, 1}), 0xFFFFFFFFu);

    std::vector<double> row;
    EXPECT_TRUE(b.EvaluateBasis(PolyBuilderCoord({0.5, 0.25}), tuples, 2, row));
    // The values follow the tuple order: 1, c0, c1 and c0*c1 = 0.125. They are exact in binary, so
    // plain equality works.
    EXPECT_EQ(row, (std::vector<double>{1, 0.5, 0.25, 0.125}));

    // The overprint of all channels at 1 weighs 25, other patches with only 0 and 1 values weigh
    // 10, the paper included, and a patch with an intermediate tint weighs 1.
    EXPECT_EQ(ComputePatchWeights({PolyBuilderCoord({1, 1, 1, 1}), PolyBuilderCoord({0, 0, 0, 0}),
                                   PolyBuilderCoord({1, 0, 0, 0}), PolyBuilderCoord({1, 1, 0, 0}),
                                   PolyBuilderCoord({0.5, 0, 0, 0})}),
              (std::vector<double>{25, 10, 10, 10, 1}));

    // Neither patch below is all zeros, so the search fails, and this preset value must survive
    // it.
    b.m_PaperWhiteLab = {1, 2, 3};
    b.m_SampleDeviceCoords = {PolyBuilderCoord({0.5, 0}), PolyBuilderCoord({0.1, 0.1})};
    b.m_SampleLabs = {{50, 0, 0}, {80, 0, 0}};
    EXPECT_FALSE(b.FindPaperWhite());
    EXPECT_EQ(b.m_PaperWhiteLab.L, 1.0);
    b.m_SampleDeviceCoords.push_back(PolyBuilderCoord({0, 0}));
    b.m_SampleDeviceCoords.push_back(PolyBuilderCoord({0, 0}));
    b.m_SampleLabs.push_back({94, 1, -2});
    b.m_SampleLabs.push_back({96, -1, -4});
    // The two all-zero patches are averaged: (94 + 96) / 2 = 95 for L* and (-2 - 4) / 2 = -3 for
    // b*. Their indices 2 and 3 are kept as well.
    EXPECT_TRUE(b.FindPaperWhite());
    EXPECT_EQ(b.m_PaperWhitePatches, (std::set<uint32_t>{2, 3}));
    EXPECT_EQ(b.m_PaperWhiteLab.L, 95.0);
    EXPECT_EQ(b.m_PaperWhiteLab.b, -3.0);
    // The paper lookup returns the average of both patches, not the 94 of the first. The second
    // lookup has no exact match and takes the nearest patch, (0.5, 0).
    EXPECT_EQ(b.LabAtDeviceCoord(PolyBuilderCoord({0, 0})).L, 95.0);
    EXPECT_EQ(b.LabAtDeviceCoord(PolyBuilderCoord({0.45, 0.05})).L, 50.0);

    // Coverage: radius 0.5/3 + 0.01; one patch covers one node only.
    qvPolynomialModelBuilder g;
    g.m_NumChannels = 1;
    g.m_SampleDeviceCoords = {PolyBuilderCoord({0.18}), PolyBuilderCoord({0.34}), PolyBuilderCoord({1.0})};
    std::vector<qvDeviceCoord> nodes;
    g.FindUncoveredGridNodes(nodes);
    EXPECT_EQ(g.m_GridNodesPerChannel, 4u);
    // Node 0 finds 0.18 too far; node 1/3 claims 0.34; node 2/3 is left with
    // the next unclaimed nearest (0.18 or 1.0), both too far; node 1 claims 1.0.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0][0], 0.0);
    EXPECT_DOUBLE_EQ(nodes[1][0], 2.0 / 3.0);
    // One patch at 0.175: within the radius of node 0 only through its
    // 0.01, and nearest to node 1/3 as well, which must not claim it again.
    g.m_SampleDeviceCoords = {PolyBuilderCoord({0.175})};
    // Emptying the list makes the count below belong to this call alone.
    nodes.clear();
    g.FindUncoveredGridNodes(nodes);
    // Node 1/3 is only about 0.158 from the patch, inside the radius of about 0.177. It counts as
    // uncovered solely because node 0 has already claimed that patch.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_DOUBLE_EQ(nodes[0][0], 1.0 / 3.0);

    qvPolynomial l, a, bb;
    l.SetTerms({{0}, {1}}, {1, 2});
    a.SetTerms({{0}, {1}}, {3, 4});
    bb.SetTerms({{0}, {1}}, {5, 6});
    // The coefficients are regrouped by term instead of by polynomial, so entry 1 is (2, 4, 6).
    // DCsCoefficientCoords does the same with one channel per polynomial.
    const std::vector<qvLabTriple> triples = LabCoefficientTriples({l, a, bb});
    ASSERT_EQ(triples.size(), 2u);
    EXPECT_EQ(triples[1].b, 6.0);
    EXPECT_EQ(DCsCoefficientCoords({l, a})[1][1], 4.0);
}

TEST(qvPolynomialFittingSteps, ExpansionFactorEstimate) {
    // Black dulls every solid overprint's chroma twelvefold, or not at all.
    for (double dulling : {12.0, 1.0}) {
        qvPolynomialModelBuilder b;
        b.m_NumChannels = 4;
        // Two levels on four channels give the 16 corners, so each overprint is present with and
        // without black.
        for (const qvDeviceCoord& d : PolyBuilderGrid(4, 2)) {
            b.m_SampleDeviceCoords.push_back(d);
            qvDeviceCoord noBlack = d;
            noBlack[3] = 0.0;
            // Colour is computed without black and then divided, so the two patches of a pair
            // differ in chroma by exactly the dulling factor. Without the added 40, the paper
            // would have zero chroma in both patches and its pair would hold no ratio.
            qvLabTriple lab = PolyBuilderPress(noBlack);
            const double f = d[3] == 1.0 ? 1.0 / dulling : 1.0;
            lab.a = (lab.a + 40) * f;
            lab.b = (lab.b + 40) * f;
            b.m_SampleLabs.push_back(lab);
        }
        EXPECT_NEAR(b.EstimateExpansionFactor(), dulling, 1e-9);
    }
}

TEST(qvPolynomialLeastSquares, FitsAndPaperWhite) {
    // Targets of a polynomial of the basis come back with ridge 0.
    qvPolynomialModelBuilder b;
    b.m_NumChannels = 2;
    // A ridge pulls coefficients towards zero; only without it can the true ones return within
    // 1e-9.
    b.m_RidgeWeight = 0.0;
    Tuples tuples;
    b.GenerateExponentTuples(3, 2, tuples);
    std::vector<qvDeviceCoord> d = PolyBuilderGrid(2, 5);
    // One value for each of the six tuples of radix 3 and limit 2, in the order
    // GenerateExponentTuples returns them.
    std::vector<double> truth{3, -1, 2, 0.5, 4, -2};
    qvPolynomial p;
    p.SetTerms(tuples, truth);
    std::vector<qvLabTriple> y;
    for (const qvDeviceCoord& x : d) {
        // The three Lab targets are v, 2v and -v, so one list of true coefficients checks all
        // three fits.
        const double v = p.Evaluate(x.GetCoords());
        y.push_back({v, 2 * v, -v});
    }
    const std::vector<double> w(d.size(), 1.0);
    // One row per patch and one column per tuple, in tuple order.
    qvMatrix x(static_cast<uint32_t>(d.size()), 6, 0.0);
    std::vector<double> row;
    for (uint32_t i = 0; i < d.size(); ++i) {
        b.EvaluateBasis(d[i], tuples, 3, row);
        for (uint32_t j = 0; j < 6; ++j) x(i, j) = row[j];
    }
    std::vector<qvPolynomial> lab(3);
    PolyBuilderProgress progress;
    ASSERT_TRUE(b.FitLabPolynomials(lab, y, w, tuples, x, static_cast<uint32_t>(d.size())));
    for (size_t t = 0; t < truth.size(); ++t) {
        EXPECT_NEAR(lab[0].GetCoefficients()[t], truth[t], 1e-9);
        EXPECT_NEAR(lab[2].GetCoefficients()[t], -truth[t], 1e-9);
    }
    EXPECT_FALSE(b.m_FitIllConditioned);

    // Known paper: the constant term is the paper and the rest is fitted;
    // rows beyond the sample count are not offset.
    b.m_PaperWhitePatches = {99};
    b.m_PaperWhiteLab = {3, 6, -3};
    // With a known paper the constant is not solved for, so its column is left out: column j now
    // holds tuple j + 1. The full tuple list is still passed to the fit.
    qvMatrix x1(static_cast<uint32_t>(d.size() + 1), 5, 0.0);
    for (uint32_t i = 0; i < d.size(); ++i) {
        for (uint32_t j = 0; j < 5; ++j) x1(i, j) = x(i, j + 1);
    }
    x1(static_cast<uint32_t>(d.size()), 0) = 1.0;  // a row holding the first linear term
    std::vector<qvLabTriple> y1 = y;
    // The extra target is the true first linear coefficient, -1, times 1, 2 and -1. It agrees with
    // the other rows only if the paper is not subtracted from it.
    y1.push_back({-1, -2, 1});
    std::vector<double> w1(d.size() + 1, 1.0);
    // The last argument is the number of measured rows, one less than the matrix has. Counting the
    // extra row too would turn its L* target from -1 into -4 and pull the coefficient away.
    ASSERT_TRUE(b.FitLabPolynomials(lab, y1, w1, tuples, x1, static_cast<uint32_t>(d.size())));
    EXPECT_EQ(lab[0].Evaluate({0.0, 0.0}), 3.0);
    EXPECT_EQ(lab[1].Evaluate({0.0, 0.0}), 6.0);
    EXPECT_NEAR(lab[0].GetCoefficients()[1], -1.0, 1e-9);
    std::vector<qvPolynomial> dcs(2);
    std::vector<qvDeviceCoord> dy(d.size() + 1, PolyBuilderCoord({0.3, 0.6}));
    // Every target is (0.3, 0.6), yet the constant terms stay 0: when the paper is known,
    // unprinted device values must map to exactly zero.
    ASSERT_TRUE(b.FitDCsPolynomials(dcs, dy, w1, tuples, x1));
    EXPECT_EQ(dcs[0].Evaluate({0.0, 0.0}), 0.0);
    EXPECT_EQ(dcs[1].Evaluate({0.0, 0.0}), 0.0);

    // Two identical columns: the factor stops short and the fit goes on.
    qvMatrix twin(static_cast<uint32_t>(d.size()), 3, 0.0);
    for (uint32_t i = 0; i < d.size(); ++i) {
        twin(i, 0) = 1.0;
        // Equal columns make the normal equations singular: the data cannot tell how to divide the
        // effect between them. The fit still succeeds, sets the flag and gives both the same
        // coefficient.
        twin(i, 1) = twin(i, 2) = d[i][0];
    }
    b.m_PaperWhitePatches.clear();
    std::vector<qvPolynomial> three(3);
    const Tuples basis3{{0, 0}, {1, 0}, {1, 0}};
    EXPECT_TRUE(b.FitLabPolynomials(three, y, w, basis3, twin, static_cast<uint32_t>(d.size())));
    EXPECT_TRUE(b.m_FitIllConditioned);
    EXPECT_DOUBLE_EQ(three[0].GetCoefficients()[1], three[0].GetCoefficients()[2]);
    // A single column cannot be decomposed.
    b.m_FitIllConditioned = false;
    qvMatrix one(static_cast<uint32_t>(d.size()), 1, 1.0);
    EXPECT_FALSE(b.FitLabPolynomials(three, y, w, {{0, 0}}, one, static_cast<uint32_t>(d.size())));
    EXPECT_TRUE(b.m_FitIllConditioned);
}

TEST(qvPolynomialModelBuilder, ObjectiveOfTheInversion) {
    qvPolynomialModelBuilder b;
    // The values left by the default constructor are checked first; later tests that use it rely
    // on them.
    EXPECT_EQ(b.m_MaxChannelExponent, 3u);
    EXPECT_EQ(b.m_MaxTotalDegree, 4u);
    EXPECT_FALSE(b.m_TwoStageFit);
    EXPECT_EQ(b.m_RidgeWeight, 0.005);
    b.m_NumChannels = 2;
    qvPolynomial l, a, c;
    l.SetTerms({{0, 0}, {1, 0}}, {50, 10});
    a.SetTerms({{0, 0}, {0, 1}}, {1, 2});
    c.SetTerms({{0, 0}}, {-3});
    b.m_FirstStagePolynomials = {l, a, c};
    // At (0.5, 0.5) the polynomials give 50 + 5, 1 + 1 and -3, which is the target, and no channel
    // has moved from the start. All five residuals, three for Lab and one per channel, are
    // therefore zero.
    b.m_StartDeviceCoord = PolyBuilderCoord({0.5, 0.5});
    b.m_TargetLab = {55, 2, -3};
    qvParameterVector at(std::vector<double>{0.5, 0.5});
    std::vector<double> r;
    b.Residuals(at, r);
    EXPECT_EQ(r, std::vector<double>(5, 0.0));
    EXPECT_EQ(b.SumOfSquares(at), 0.0);
    // The channel residuals hold the solution near its start: when several device values give the
    // same Lab, the closest one costs least.
    qvParameterVector off(std::vector<double>{0.5, 0.6});
    // a* misses by 0.2 (0.04) and channel 1 moved by 0.1 (10 x 0.01).
    EXPECT_NEAR(b.SumOfSquares(off), 0.04 + 0.1, 1e-12);
}

TEST(qvPolynomialModelBuilder, BuildsAndReportsProgress) {
    const qvChartData cmyk = PolyBuilderChart(qvDeviceSpace::CMYKSpace, PolyBuilderGrid(4, 4), PolyBuilderPress);
    const qvChartData rgb = PolyBuilderChart(qvDeviceSpace::RGBSpace, PolyBuilderGrid(3, 5), PolyBuilderPress);
    // Three levels per channel leave nodes of the four-level coverage grid without a patch, which
    // is what brings in the slope rows.
    std::vector<qvDeviceCoord> sparse = PolyBuilderGrid(4, 3);
    const qvChartData cmykSparse = PolyBuilderChart(qvDeviceSpace::CMYKSpace, sparse, PolyBuilderPress);
    struct Case {
        const char* name;
        const qvChartData* chart;
        bool twoStage;
        uint32_t exponent;
        std::vector<double> reports;
        double ridge;
        double tolerance;  // of the fit on the chart (CIE 1976)
    };
    // The press lies in the (3, 4) basis: without ridge the fit is exact.
    const Case cases[] = {
        {"one stage", &cmyk, false, 3, {1, 5, 30, 50, 70, 100}, 0.0, 1e-6},
        {"one stage with ridge", &cmyk, false, 3, {1, 5, 30, 50, 70, 100}, 0.005, 1.0},
        {"two stages, exponent 2 fits once", &cmyk, true, 2, {1, 5, 30, 50, 70, 100}, 0.005, 3.0},
        {"two stages, covered grid", &cmyk, true, 3, {1, 30, 50, 70, 10, 30, 50, 70, 100}, 0.005, 1.0},
        {"two stages with slope rows", &cmykSparse, true, 3, {1, 30, 50, 70, 10, 30, 50, 70, 100}, 0.005, 4.0},
        {"three channels", &rgb, true, 3, {1, 30, 50, 70, 10, 30, 50, 70, 100}, 0.005, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments are the largest exponent of one channel, then the largest total degree.
        // The two members below must be set before the build reads them.
        qvPolynomialModelBuilder b(c.exponent, 4u);
        b.m_TwoStageFit = c.twoStage;
        b.m_RidgeWeight = c.ridge;
        PolyBuilderProgress progress;
        qvCountedPointer<qvForwardModel> model = b.BuildForwardModel(*c.chart, progress);
        ASSERT_FALSE(model.IsEmpty());
        // The sequences are compared in full. With two stages the first fit reports 1, 30, 50, 70
        // and the second starts again at 10; exponent 2 has the one-stage sequence even when two
        // stages are requested.
        EXPECT_EQ(progress.reports, c.reports);
        double average = 0, maximum = 0;
        qvChartBasedModelBuilder::ComputeAverageAndMaxDeltaE(*c.chart, *model, average, maximum);
        EXPECT_LT(maximum, c.tolerance);
        auto& poly = dynamic_cast<qvPolynomialForwardModel&>(*model);
        // These three- and four-channel builds fit Lab directly from the device values; the
        // six-channel test below covers the case with a polynomial per channel.
        EXPECT_TRUE(poly.GetDCsPolynomials().empty());
        // An expansion factor needs black and a second stage, so it stays 0 for three channels,
        // for one stage and for exponent 2, which fits once.
        if (c.chart == &rgb || !c.twoStage || c.exponent == 2) {
            EXPECT_EQ(poly.m_ExpansionFactor, 0.0);
        }
        // The paper is reproduced exactly.
        qvLabTriple paper;
        model->Evaluate(qvDeviceCoord(c.chart->GetDeviceSpace().GetNumChannels()), paper);
        // Exact equality holds even with a ridge, because the constant term is the measured paper
        // and not a fitted value.
        EXPECT_EQ(paper.L, 95.0);
    }
}

TEST(qvPolynomialModelBuilder, BuildEdgesAndCurves) {
    PolyBuilderProgress progress;
    qvPolynomialModelBuilder none;
    // A chart without patches gives an empty pointer here and no failure, so callers have to test
    // the result.
    EXPECT_TRUE(none.BuildForwardModel(qvChartData(), progress).IsEmpty());
    const qvChartData cmyk = PolyBuilderChart(qvDeviceSpace::CMYKSpace, PolyBuilderGrid(4, 4), PolyBuilderPress);
    // With a largest exponent of 0 only the constant term could remain. The build returns nothing
    // and also leaves m_Model empty.
    qvPolynomialModelBuilder zero(0u, 4u);
    EXPECT_TRUE(zero.BuildForwardModel(cmyk, progress).IsEmpty());
    EXPECT_TRUE(zero.m_Model.IsEmpty());

    // Black dulling twelvefold: the stored expansion is capped at 8.
    const qvChartData dull = PolyBuilderChart(qvDeviceSpace::CMYKSpace, PolyBuilderGrid(4, 4),
                                              [](const qvDeviceCoord& d) {
                                                  // Full black divides a* and b* by 12 and no black by
                                                  // 1, so the estimate exceeds the cap. The added 30
                                                  // gives the paper chroma too.
                                                  qvLabTriple lab = PolyBuilderPress(d);
                                                  lab.a = (lab.a + 30) / (1 + 11 * d[3]);
                                                  lab.b = (lab.b + 30) / (1 + 11 * d[3]);
                                                  return lab;
                                              });
    qvPolynomialModelBuilder expanding;
    expanding.m_TwoStageFit = true;
    qvCountedPointer<qvForwardModel> model = expanding.BuildForwardModel(dull, progress);
    EXPECT_EQ(dynamic_cast<qvPolynomialForwardModel&>(*model).m_ExpansionFactor, 8.0);

    // A curve set of another channel count is refused.
    qvPolynomialModelBuilder mismatch;
    mismatch.SetDiscontinuities(qvDeviceSpace::RGBSpace, true, {0.1, 0.1, 0.1}, {0.2, 0.2, 0.2});
    EXPECT_EQ(Failure([&] { mismatch.BuildForwardModel(cmyk, progress); }),
              std::make_pair(27, std::string("Number of channels in chart does not match curve set")));

    // With curves: patches below a discontinuity leave the fit, and the model
    // is the polynomial model behind the curves.
    std::vector<qvDeviceCoord> coords = PolyBuilderGrid(4, 4);
    // This patch lies below the discontinuity at 0.05 and gets a colour far from the press, so the
    // fit would be visibly disturbed if it stayed in.
    coords.push_back(PolyBuilderCoord({0.03, 0, 0, 0}));
    const qvChartData withLow = PolyBuilderChart(qvDeviceSpace::CMYKSpace, coords, [](const qvDeviceCoord& d) {
        return d[0] == 0.03 ? qvLabTriple{10, 10, 10} : PolyBuilderPress(d);
    });
    qvPolynomialModelBuilder curved;
    curved.SetDiscontinuities(qvDeviceSpace::CMYKSpace, true, {0.05, 0, 0, 0}, {0.1, 0, 0, 0});
    model = curved.BuildForwardModel(withLow, progress);
    auto* transformed = dynamic_cast<qvTransformedForwardModel*>(model.Get());
    ASSERT_NE(transformed, nullptr);
    // 257 patches go in and 256 remain: only the one at 0.03 is dropped, while patches at 0 are
    // kept.
    EXPECT_EQ(curved.m_SampleDeviceCoords.size(), coords.size() - 1);
    const qvDeviceCoord v = PolyBuilderCoord({0.5, 0.2, 0.3, 0.1});
    qvLabTriple viaModel, direct;
    model->Evaluate(v, viaModel);
    // Channel 0 goes through its curve (0 below 0.05, then 0.1 to 1); the
    // others stay (their curves are the identity).
    qvDeviceCoord through = v;
    // For 0.5 this is 0.1 + 0.45 x 0.9 / 0.95, about 0.526.
    through[0] = 0.1 + (0.5 - 0.05) * (1 - 0.1) / (1 - 0.05);
    // m_Model is the inner polynomial model without curves, so it needs the value already mapped.
    // Agreement shows that the returned model applies the curves exactly once.
    curved.m_Model->Evaluate(through, direct);
    EXPECT_NEAR(viaModel.L, direct.L, 1e-9);
}

TEST(qvPolynomialModelBuilder, IllConditionedFitKeepsItsFlagAndWhite) {
    // Three patches for a 66-term basis without ridge: the factor stops short;
    // the model still gets its media white, and a warning is logged.
    struct Capture : qvLogger {
        // Only a pointer to the caller's vector is kept. The vector must outlive the logger, and
        // its lines stay readable after the loggers are removed.
        explicit Capture(std::vector<std::string>* out) : lines(out) {}
        void Write(int32_t level, const std::string& text) override {
            if (level == 2) lines->push_back(text);
        }
        std::vector<std::string>* lines;
    };
    std::vector<std::string> warnings;
    // Level and loggers are shared by the whole process, so the old level is saved here and
    // restored after the build.
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(2);
    qvLogger::RegisterLogger(new Capture(&warnings));
    // The all-zero patch fixes the constant term, which leaves three patches to determine the
    // other 65 coefficients.
    const qvChartData few = PolyBuilderChart(
        qvDeviceSpace::CMYKSpace,
        {PolyBuilderCoord({0, 0, 0, 0}), PolyBuilderCoord({1, 0, 0, 0}), PolyBuilderCoord({0, 1, 0, 0}),
         PolyBuilderCoord({0.5, 0.5, 0, 0})},
        PolyBuilderPress);
    qvPolynomialModelBuilder b;
    b.m_RidgeWeight = 0.0;
    PolyBuilderProgress progress;
    qvCountedPointer<qvForwardModel> model = b.BuildForwardModel(few, progress);
    // The loggers go before the assertions: a failed ASSERT leaves the function at once, and a
    // registered Capture would then point to a destroyed vector.
    qvLogger::RemoveAllLoggers();
    qvLogger::SetLevel(level);
    EXPECT_TRUE(b.m_FitIllConditioned);
    ASSERT_FALSE(model.IsEmpty());
    EXPECT_GT(model->m_MediaWhite.y, 0.0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("ill-conditioned"), std::string::npos);
}

TEST(qvPolynomialModelBuilder, DeviceValueStageOnSixChannels) {
    // Lab is a multilinear polynomial of six channels, measured near every node
    // of a three-level grid (jittered, so that the final basis is independent
    // on the samples, and every coverage node is covered): the inversions keep
    // each sample, the device-value polynomials are the identity and the model
    // reproduces Lab.
    std::vector<qvPolynomial::Tuple> t1;
    qvPolynomialModelBuilder gen;
    gen.m_NumChannels = 6;
    // Radix 2 allows exponents 0 and 1 only, which gives the 2^6 = 64 multilinear terms.
    gen.GenerateExponentTuples(2, 6, t1);
    std::vector<std::vector<double>> coefficients(3, std::vector<double>(t1.size()));
    for (size_t t = 0; t < t1.size(); ++t) {
        // Term 0 is the constant, so the paper is (95, 0, -2). The other coefficients vary with t
        // to give each term its own weight in the three polynomials.
        coefficients[0][t] = t == 0 ? 95.0 : -7.0 / (1.0 + t % 5);
        coefficients[1][t] = t == 0 ? 0.0 : 3.0 * std::sin(t);
        coefficients[2][t] = t == 0 ? -2.0 : 4.0 * std::cos(0.7 * t);
    }
    std::vector<qvPolynomial> truth(3);
    for (int c = 0; c < 3; ++c) truth[c].SetTerms(t1, coefficients[c]);
    auto press = [&](const qvDeviceCoord& d) {
        return qvLabTriple{truth[0].Evaluate(d.GetCoords()), truth[1].Evaluate(d.GetCoords()),
                           truth[2].Evaluate(d.GetCoords())};
    };
    std::vector<qvDeviceCoord> coords = PolyBuilderGrid(6, 3);
    // A fixed seed gives the same jitter on every run, so the limits below do not depend on
    // chance.
    uint64_t state = 12345;
    // Index 0 is the all-zero node. It is left out of the jitter because the paper is recognised
    // by device values of exactly 0.
    for (size_t i = 1; i < coords.size(); ++i) {
        for (uint32_t c = 0; c < 6; ++c) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // The upper 53 bits divided by 2^53 lie in [0, 1), so the jitter runs from -0.05 to
            // just under 0.05. The clamp below keeps nodes at the edge within 0 to 1.
            const double jitter = 0.1 * (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5);
            coords[i][c] = std::min(1.0, std::max(0.0, coords[i][c] + jitter));
        }
    }
    const qvChartData chart = PolyBuilderChart(qvDeviceSpace(6), coords, press);
    qvPolynomialModelBuilder b;
    b.m_TwoStageFit = true;
    b.m_RidgeWeight = 0.0;
    PolyBuilderProgress progress;
    qvCountedPointer<qvForwardModel> model = b.BuildForwardModel(chart, progress);
    ASSERT_FALSE(model.IsEmpty());
    // The first stage reports as it does for four channels. After 10 the device-value stage takes
    // the place of the second Lab fit and reports 45 and 100.
    EXPECT_EQ(progress.reports, (std::vector<double>{1, 30, 50, 70, 10, 45, 100}));
    auto& poly = dynamic_cast<qvPolynomialForwardModel&>(*model);
    ASSERT_EQ(poly.GetDCsPolynomials().size(), 6u);
    EXPECT_EQ(poly.m_ExpansionFactor, 0.0);
    std::vector<qvPolynomial> dcs = poly.GetDCsPolynomials();
    double worstValue = 0.0, worstLab = 0.0;
    for (const qvDeviceCoord& d : chart.GetDeviceCoords()) {
        // Each polynomial should return its own channel unchanged at every sample, because the
        // inversion starts where the Lab error is already zero.
        for (uint32_t c = 0; c < 6; ++c) worstValue = std::max(worstValue, std::fabs(dcs[c].Evaluate(d.GetCoords()) - d[c]));
    }
    for (int i = 0; i < 200; ++i) {
        qvDeviceCoord x(6);
        // The remainder spreads the points over [0, 1) away from the samples: i = 1 and c = 2 give
        // 0.113 + 1.16 = 1.273, so 0.273.
        for (uint32_t c = 0; c < 6; ++c) x[c] = std::fmod(0.113 * i + 0.29 * c * c, 1.0);
        qvLabTriple got;
        model->Evaluate(x, got);
        const qvLabTriple want = press(x);
        worstLab = std::max({worstLab, std::fabs(got.L - want.L), std::fabs(got.a - want.a), std::fabs(got.b - want.b)});
    }
    std::printf("six-channel device-value stage: samples kept within %.3g, Lab reproduced within %.3g\n",
                worstValue, worstLab);
    EXPECT_LT(worstValue, 1e-8);
    EXPECT_LT(worstLab, 1e-6);
    qvDictionary saved;
    model->Save(saved);
    // Starting at 0 makes the check fail if the key is absent and the value is left unchanged.
    uint16_t uses = 0;
    saved.GetUInt16("UsesDCsPolynomials", uses);
    EXPECT_EQ(uses, 1);
}

TEST(qvPolynomialModelBuilder, BuildsOnTwoThreadsAlike) {
    const qvChartData chart = PolyBuilderChart(qvDeviceSpace::CMYKSpace, PolyBuilderGrid(4, 3), PolyBuilderPress);
    std::vector<qvDictionary> saved(3);
    // Each call has its own builder and progress and saves into its own dictionary. The vector has
    // its full size before the threads start, so no element moves while they write.
    auto build = [&](size_t i) {
        qvPolynomialModelBuilder b;
        b.m_TwoStageFit = true;
        qvProgressFunction progress(0.0, 100.0);
        b.BuildForwardModel(chart, progress)->Save(saved[i]);
    };
    // The build on the main thread finishes first and gives the reference for both threads.
    build(0);
    std::thread one(build, 1), two(build, 2);
    one.join();
    two.join();
    const std::vector<double>* reference = nullptr;
    saved[0].GetDoubleList("LabPolynomialCoefficients", reference);
    for (size_t i = 1; i < 3; ++i) {
        const std::vector<double>* list = nullptr;
        saved[i].GetDoubleList("LabPolynomialCoefficients", list);
        // Equal lengths must be certain before memcmp reads that many bytes from both lists.
        ASSERT_EQ(list->size(), reference->size());
        // Comparing bytes allows no tolerance and is stricter than ==: even 0.0 against -0.0 would
        // count as a difference between the builds.
        EXPECT_EQ(std::memcmp(list->data(), reference->data(), list->size() * sizeof(double)), 0);
    }
}

}  // namespace
