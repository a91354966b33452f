// The parts of the colorimetric calibration on their own: running
// statistics, the objective, knots, patches, starting vectors, output
// curves, anchors, onsets, smoothing, balance curves, option checks and the
// trace file.
#include "Calibration/qvColorimetricCurveCalibration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Calibration/qvCalibrationAlgorithm.h"
#include "ColorSpaces/qvDistanceMeasure.h"
#include "CoordinateTransforms/qv1DTransformation.h"
#include "Curves/qvFit1DCurve.h"
#include "ForwardModels/qvTestModel.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"
#include "qvTestTempFolder.h"

namespace {

typedef qvCountedPointer<qvCurve> CcCurve;

// A smooth CMYK model of known colours; optionally flat (one colour for every
// device value) or failing.
class CcStubModel : public qvForwardModel {
public:
    // Registers as a CMYK-to-Lab model with zero-cost setup: no ink data is read, so tests can
    // predict a colour by hand from the linear formula in Evaluate.
    CcStubModel() : qvForwardModel(qvDeviceSpace::CMYKSpace, qvConnectSpace::LabSpace) {}
    CcStubModel(const CcStubModel&) = default;
    // The clone carries the flags and anchor lightnesses as they stand at the moment of copying. A
    // flag set on the original afterwards does not reach a clone taken earlier, so tests set their
    // flags before handing the stub over or keep a raw pointer to the shared object.
    qvCountedPointer<qvForwardModel> Clone() const override {
        return qvCountedPointer<qvForwardModel>(new CcStubModel(*this));
    }
    // The switches are tried in a fixed order: fail, notANumber, anchors, then the linear formula,
    // which alone looks at flat. A stub with two switches set therefore behaves by the first of
    // them.
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        // Returns before lab is written, so the caller's variable keeps whatever colour it held.
        // That is what lets a test notice a caller that ignores the return value and goes on with
        // a stale colour.
        if (fail) return false;
        if (notANumber) {
            // Reports success with a colour of NaN. The return value gives no hint of trouble, so
            // the code under test has to look at the numbers themselves.
            lab.L = lab.a = lab.b = std::nan("");
            return true;
        }
        // Reduces the model to three lightnesses: any black gives lk, otherwise any cyan gives
        // lcmy, otherwise paper gives lp. Black is tested first, so a tint with both cyan and
        // black counts as black. Magenta and yellow are not looked at.
        if (anchors) {
            lab.L = d[3] > 0.0 ? lk : (d[0] > 0.0 ? lcmy : lp);
            lab.a = lab.b = 0.0;
            return true;
        }
        // With flat set the factor is 0 and the formula collapses to Lab (95, 0, 0) for any tint,
        // a ramp without colour change.
        const double s = flat ? 0.0 : 1.0;
        // Linear in each channel, so differences can be worked out by hand. For {0.3, 0.3, 0.3,
        // 0.3}: L = 95 - (9 + 7.5 + 3 + 18) = 57.5, a = 0.3 * 5 = 1.5, b = 0.3 * 25 = 7.5. Nothing
        // is clamped: with the four inks at 1 the L value is 95 - 125 = -30.
        lab.L = 95.0 - s * (30.0 * d[0] + 25.0 * d[1] + 10.0 * d[2] + 60.0 * d[3]);
        lab.a = s * (-20.0 * d[0] + 30.0 * d[1] - 5.0 * d[2]);
        lab.b = s * (-25.0 * d[0] - 10.0 * d[1] + 60.0 * d[2]);
        return true;
    }
    bool fail = false;
    bool notANumber = false;
    bool flat = false;
    bool anchors = false;
    double lp = 95.0, lcmy = 20.0, lk = 15.0;
};

qvCountedPointer<qvForwardModel> CcTestModel() {
    return qvCountedPointer<qvForwardModel>(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack}));
}

// The channel count of the coordinate is the length of the list, so a caller must write out the
// zeros too: {0.5, 0, 0, 0} is a CMYK tint, {0.5} would be a coordinate of one channel.
qvDeviceCoord CcCoord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

// Stores the reported percentages in order of arrival instead of showing them. The tests keep
// their own counted pointer to it, so reports can still be read after the calibration has finished
// with its copy.
class CcRecordingProgress : public qvProgressFunction {
public:
    CcRecordingProgress(double start, double end) : qvProgressFunction(start, end) {}
    void Update(const double& percent) override { reports.push_back(percent); }
    std::vector<double> reports;
};

// ---------------------------------------------------------------------------

TEST(qvColorimetricCalibrationTest, AccumulatorGivesPopulationStatistics) {
    // The deviations are those of a population, divided by n and not n - 1. For -2, 5, 1 the
    // squares sum to 30, so the variance is 30/3 - (4/3)^2 = 74/9. An empty accumulator must
    // answer 0 throughout instead of dividing by zero.
    struct Case {
        std::vector<double> values;
        double sum, mean, sd, max, min;
    };
    const Case cases[] = {{{}, 0, 0, 0, 0, 0},
                          {{3.0}, 3, 3, 0, 3, 3},
                          {{1.0, 2.0, 3.0}, 6, 2, std::sqrt(2.0 / 3.0), 3, 1},
                          {{-2.0, 5.0, 1.0}, 4, 4.0 / 3.0, std::sqrt(74.0 / 9.0), 5, -2}};
    for (const Case& c : cases) {
        qvAccumulator a;
        // A value larger than any in the table goes in before Reset. If Reset left anything
        // behind, the maximum would stay at 99 and the sums would be off by it.
        a.Add(99.0);
        a.Reset();
        for (double v : c.values) a.Add(v);
        EXPECT_DOUBLE_EQ(a.GetSum(), c.sum);
        EXPECT_DOUBLE_EQ(a.GetMean(), c.mean);
        EXPECT_NEAR(a.GetStandardDeviation(), c.sd, 1e-12);
        EXPECT_DOUBLE_EQ(a.GetMaximum(), c.max);
        EXPECT_DOUBLE_EQ(a.GetMinimum(), c.min);
    }
    EXPECT_STREQ(qvAccumulator().GetClassName(), "qvAccumulator");
}

// The objective on the stub model with an identity Hermite correction.
struct CcObjective {
    // Wires a complete objective with model and target printing alike, so its sum starts at 0 and
    // a test changes just the part it is about. The objective gets raw pointers to measure,
    // accumulator and transformation, members of the same object, so a CcObjective must not be
    // copied: the copy's objective would still point into the first one.
    CcObjective() : transformation(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace) {
        // The assignment inside the call keeps a raw pointer beside the counted one. The counted
        // pointer owns the stub; the raw one only lets a test flip flags such as fail on the model
        // already in use.
        model = qvCountedPointer<qvForwardModel>(stub = new CcStubModel);
        target = qvCountedPointer<qvForwardModel>(targetStub = new CcStubModel);
        std::vector<qvParameterVector> parts;
        // Knot positions come first, then the values at them: {0, 1} and {0, 1} is a curve through
        // (0, 0) and (1, 1). With the identity in the four channels, the objective compares both
        // models at the very same tints.
        for (int c = 0; c < 4; ++c) parts.push_back(qvParameterVector(std::vector<double>{0.0, 1.0, 0.0, 1.0}));
        parameters = qvCompositeParameterVector(parts);
        objective.SetModel(model);
        objective.SetTargetModel(target);
        objective.SetPatches({CcCoord({0.2, 0, 0, 0}), CcCoord({0, 0.5, 0.1, 0}), CcCoord({0.3, 0.3, 0.3, 0.3})});
        objective.SetDistanceMeasure(&measure);
        objective.SetAccumulator(&accumulator);
        objective.SetTransformation(&transformation);
    }
    CcStubModel* stub;
    CcStubModel* targetStub;
    qvCountedPointer<qvForwardModel> model, target;
    qv1DTransformation transformation;
    qvCompositeParameterVector parameters;
    qvDistanceMeasure measure;
    qvAccumulator accumulator;
    // Declared last and so destroyed first, while the measure, accumulator and transformation it
    // points to still exist. Keep it after them.
    qvCalibrationAlgorithm objective;
};

TEST(qvColorimetricCalibrationTest, ObjectiveSumsWeightedSquaredDifferences) {
    CcObjective o;
    EXPECT_EQ(o.objective.SumOfSquares(o.parameters), 0.0);
    // The target prints darker by 2 L* per unit of cyan: patch 0 differs by
    // 0.4, patch 2 by 0.6.
    CcObjective shifted;
    // Uses the stub's colour and lowers L by twice the cyan amount. Patch 1 has no cyan and stays
    // equal, so only patches 0 and 2 add to the sum.
    struct Darker : CcStubModel {
        bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
            CcStubModel::Evaluate(d, lab);
            lab.L -= 2.0 * d[0];
            return true;
        }
    };
    shifted.objective.SetTargetModel(qvCountedPointer<qvForwardModel>(new Darker));
    EXPECT_NEAR(shifted.objective.SumOfSquares(shifted.parameters), 0.16 + 0.36, 1e-9);
    // The weight multiplies the squared difference, not the difference: 2.0 * 0.16 = 0.32 and 0.5
    // * 0.36 = 0.18. Weighting before squaring would give 0.64 and 0.09 instead.
    shifted.objective.SetWeights({2.0, 1.0, 0.5});
    shifted.objective.useWeights = true;
    shifted.objective.Initialize();
    EXPECT_NEAR(shifted.objective.SumOfSquares(shifted.parameters), 0.32 + 0.18, 1e-9);
    // One weight too few: every patch counts once.
    shifted.objective.SetWeights({2.0, 1.0});
    shifted.objective.useWeights = true;
    // Initialize compares the number of weights with the number of patches and switches useWeights
    // off when they do not match. The sum then falls back to the plain 0.16 + 0.36 = 0.52, with no
    // exception raised.
    shifted.objective.Initialize();
    EXPECT_FALSE(shifted.objective.useWeights);
    EXPECT_NEAR(shifted.objective.SumOfSquares(shifted.parameters), 0.52, 1e-9);
    // Residuals: target minus prediction, three per patch in patch order.
    std::vector<double> residuals(2, 7.0);
    // The vector arrives with 2 entries and must come back with 9, three for each of the three
    // patches. The sign shows the direction: the target is darker, so target minus prediction is
    // -0.4 for patch 0 and -0.6 for patch 2, both in L.
    EXPECT_EQ(shifted.objective.Residuals(shifted.parameters, residuals), 0.0);
    ASSERT_EQ(residuals.size(), 9u);
    const double expected[9] = {-0.4, 0, 0, 0, 0, 0, -0.6, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(residuals[i], expected[i], 1e-9) << i;
    // A vector that is already long enough is not shrunk. The nine residuals go to the front, and
    // the last entry keeps the 7.0 it came with.
    std::vector<double> longer(12, 7.0);
    shifted.objective.Residuals(shifted.parameters, longer);
    EXPECT_EQ(longer.size(), 12u);
    EXPECT_EQ(longer[11], 7.0);
    EXPECT_STREQ(shifted.objective.GetClassName(), "qvCalibrationAlgorithm");
}

TEST(qvColorimetricCalibrationTest, ObjectiveReportsProgressEvery120Evaluations) {
    CcObjective o;
    qvCountedPointer<CcRecordingProgress> progress(new CcRecordingProgress(50.0, 100.0));
    // Without a progress function the evaluations are not counted, so these 119 must leave the
    // counter at 0. Were they counted, the count below would end at 359 instead of 240.
    for (int i = 0; i < 119; ++i) o.objective.SumOfSquares(o.parameters);
    EXPECT_EQ(o.objective.evaluationCount, 0u);
    o.objective.SetProgress(qvCountedPointer<qvProgressFunction>(progress));
    for (int i = 0; i < 240; ++i) o.objective.SumOfSquares(o.parameters);
    EXPECT_EQ(o.objective.evaluationCount, 240u);
    ASSERT_EQ(progress->reports.size(), 2u);
    // A report moves the percentage by half a percent of the distance still left to the end: 50 +
    // 0.005 * 50 = 50.25, then 50.25 + 0.005 * 49.75 = 50.49875. The steps keep shrinking, so an
    // unknown number of evaluations never overshoots the end value of 100.
    EXPECT_NEAR(progress->reports[0], 50.25, 1e-9);
    EXPECT_NEAR(progress->reports[1], 50.49875, 1e-9);
}

TEST(qvColorimetricCalibrationTest, ObjectiveRefusesWhatItCannotEvaluate) {
    CcObjective o;
    // A missing part: Minimize declines without touching anything.
    qvCalibrationAlgorithm bare;
    // A copy of the starting parameters, compared entry by entry at the end, so that a refused
    // Minimize is known to have changed neither the parameters nor the value.
    qvCompositeParameterVector before = o.parameters;
    double value = -5.0;
    EXPECT_FALSE(bare.Minimize(o.parameters, &value));
    EXPECT_EQ(value, -5.0);
    // An empty counted pointer takes the target out of an otherwise complete objective, which
    // shows that one missing part is enough for a refusal.
    o.objective.SetTargetModel(qvCountedPointer<qvForwardModel>());
    EXPECT_FALSE(o.objective.Minimize(o.parameters, &value));
    EXPECT_EQ(value, -5.0);
    for (uint32_t i = 0; i < before.GetParameterCount(); ++i) EXPECT_EQ(o.parameters.GetValue(i), before.GetValue(i));
    // A patch the model cannot evaluate raises; no earlier colour is reused.
    CcObjective failing;
    // The first run must succeed: it leaves a valid colour behind for the patches. Only then could
    // a careless evaluation reuse that colour when the model starts to fail, and only then does
    // the check for failure 24 mean anything.
    failing.objective.SumOfSquares(failing.parameters);
    failing.stub->fail = true;
    EXPECT_EQ(Failure([&] { failing.objective.SumOfSquares(failing.parameters); }).first, 24);
}

TEST(qvColorimetricCalibrationTest, KnotLevelsFollowTheChoiceAndTheDiscontinuity) {
    struct Case {
        int32_t levels;
        bool disc;
        std::vector<double> expected;
    };
    // Choice 1 adds a knot at 0.9, choice 2 one at 0.03, choice 3 both, and a number outside
    // these, such as 7, gives the plain set. -1 marks the knot that takes the discontinuity
    // coordinate. With a discontinuity that coordinate replaces 0 and the knot at 0.03 is dropped,
    // so choices 0 and 2 then give the same knots.
    const Case cases[] = {{0, false, {0, 0.1, 0.25, 0.5, 0.75, 1}},
                          {1, false, {0, 0.1, 0.25, 0.5, 0.75, 0.9, 1}},
                          {2, false, {0, 0.03, 0.1, 0.25, 0.5, 0.75, 1}},
                          {3, false, {0, 0.03, 0.1, 0.25, 0.5, 0.75, 0.9, 1}},
                          {7, false, {0, 0.1, 0.25, 0.5, 0.75, 1}},
                          {0, true, {-1, 0.1, 0.25, 0.5, 0.75, 1}},
                          {1, true, {-1, 0.1, 0.25, 0.5, 0.75, 0.9, 1}},
                          {2, true, {-1, 0.1, 0.25, 0.5, 0.75, 1}},
                          {3, true, {-1, 0.1, 0.25, 0.5, 0.75, 0.9, 1}}};
    qvColorimetricCurveCalibration calibration;
    const qvCountedPointer<qvForwardModel> model(new CcStubModel);
    // The onsets are not the same in the four channels, so a first knot filled with a single value
    // for the whole coordinate would be noticed.
    const qvDeviceCoord disc = CcCoord({0.02, 0.03, 0.02, 0.04});
    for (const Case& c : cases) {
        // Starts with two entries already in it. The function must replace them, because any left
        // over would make the count too large.
        std::vector<qvDeviceCoord> knots(2);
        calibration.MakeKnotCoordinates(c.levels, knots, c.disc, disc, model);
        ASSERT_EQ(knots.size(), c.expected.size()) << c.levels << c.disc;
        for (size_t i = 0; i < knots.size(); ++i) {
            for (uint32_t ch = 0; ch < 4; ++ch) {
                EXPECT_EQ(knots[i][ch], c.expected[i] < 0 ? disc[ch] : c.expected[i]);
            }
        }
    }
}

// The source as the calibration compares it, made once for the patch tests.
class qvCalibrationPatchTest : public ::testing::Test {
protected:
    // Making the calibration model is done once for the suite and the tests share the result, so a
    // test may evaluate it but must not change it. The counted pointer itself is allocated on the
    // heap so that TearDownTestSuite decides when the model goes, not the destruction of statics
    // at program exit.
    static void SetUpTestSuite() {
        qvColorimetricCurveCalibration maker;
        source = new qvCountedPointer<qvForwardModel>(
            maker.MakeCalibrationModel(CcTestModel(), 1, qvCountedPointer<qvProgressFunction>()));
    }
    static void TearDownTestSuite() { delete source; }
    static qvCountedPointer<qvForwardModel>* source;
};
qvCountedPointer<qvForwardModel>* qvCalibrationPatchTest::source = nullptr;

TEST_F(qvCalibrationPatchTest, GeneratedSetsHoldGreysThenRampsWithTheirWeights) {
    struct Case {
        int32_t mode;
        double w;
        bool disc;
        size_t count;
        double greyWeight, rampWeight;
    };
    // The counts are the greys plus 7 ramps of 33 steps: 52 + 231 = 283 in mode 0 and 33 + 231 =
    // 264 in mode 1. In mode 0 greys weigh w and ramps 1 - w; mode 1 weighs them alike at 1. The
    // row with 1.5 gives -0.5 for the ramps: the generator does not check the range, the entry
    // point does.
    const Case cases[] = {{0, 0.85, false, 283, 0.85, 0.15},
                          {1, 0.85, false, 264, 1.0, 1.0},
                          {0, 1.0, true, 283, 1.0, 0.0},
                          {0, 1.5, false, 283, 1.5, -0.5}};
    for (const Case& c : cases) {
        qvColorimetricCurveCalibration calibration;
        calibration.sourceCalibrationModel = *source;
        calibration.hasDiscontinuity = c.disc;
        calibration.discontinuityCoord = CcCoord({0.02, 0.03, 0.02, 0.04});
        calibration.weightingFactor = c.w;
        calibration.MakeCalibrationPatches(c.mode);
        const auto& p = calibration.calibrationPatches;
        const auto& w = calibration.patchWeights;
        ASSERT_EQ(p.size(), c.count);
        ASSERT_EQ(w.size(), c.count);
        // The greys come first, so ng is also the index of the first ramp patch, and the checks
        // below address the ramps relative to it.
        const size_t ng = c.mode == 0 ? 52 : 33;
        EXPECT_DOUBLE_EQ(w[ng - 1], c.greyWeight);
        EXPECT_DOUBLE_EQ(w[ng], c.rampWeight);
        EXPECT_DOUBLE_EQ(w.back(), c.rampWeight);
        // The greys run from dark to light and end at bare paper, or at the discontinuity
        // coordinate when there is one.
        EXPECT_EQ(p[ng - 1], c.disc ? calibration.discontinuityCoord : qvDeviceCoord(4));
        // The single inks are interleaved, cyan, magenta, yellow, black at 1/33, then the four at
        // 2/33 and so on, so black's first step sits at ng + 3. They fill 4 * 33 = 132 places,
        // after which the two-ink overprints start with cyan and magenta at 1/33 and end with
        // magenta and yellow at full tint.
        EXPECT_EQ(p[ng], CcCoord({1.0 / 33.0, 0, 0, 0}));
        EXPECT_EQ(p[ng + 3], CcCoord({0, 0, 0, 1.0 / 33.0}));
        EXPECT_EQ(p[ng + 132], CcCoord({1.0 / 33.0, 1.0 / 33.0, 0, 0}));
        EXPECT_EQ(p.back(), CcCoord({0, 1, 1, 0}));
        // The greys are separations of neutral colours from the lightness of
        // the CMY solid upward; the darkest lies outside the gamut and is
        // the nearest colour found from the solid itself.
        qvLabTriple white, solid, grey;
        (*source)->Evaluate(qvDeviceCoord(4), white);
        (*source)->Evaluate(CcCoord({1, 1, 1, 0}), solid);
        const qvLabTriple darkest{solid.L, 0.0, 0.0};
        (*source)->Evaluate(p[0], grey);
        qvDistanceMeasure de;
        EXPECT_LE(de.Distance(grey, darkest), de.Distance(solid, darkest));
        // The greys are spaced evenly in lightness, so grey number mid should lie at the fraction
        // mid / (ng - 1) of the way from solid to paper: 26/51 with 52 greys, 16/32 with 33.
        const size_t mid = ng / 2;
        (*source)->Evaluate(p[mid], grey);
        const qvLabTriple aim{solid.L + (white.L - solid.L) * mid / (ng - 1.0), 0.0, 0.0};
        EXPECT_LT(de.Distance(grey, aim), 0.05);
        EXPECT_EQ(p[0][3], 0.0);
    }
}

TEST_F(qvCalibrationPatchTest, ObjectivePatchLoopAllocatesNothingAfterItsFirstEvaluation) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    qvColorimetricCurveCalibration calibration;
    calibration.sourceCalibrationModel = *source;
    calibration.MakeCalibrationPatches(0);
    qv1DTransformation correction(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace);
    std::vector<qvParameterVector> parts;
    // Three knots with the middle one lifted from 0.5 to 0.55. The same model is on both sides, so
    // without this bend the sum would be 0 and the last check could not tell a real evaluation
    // from an empty loop.
    for (int c = 0; c < 4; ++c) parts.push_back(qvParameterVector(std::vector<double>{0, 0.5, 1, 0, 0.55, 1}));
    qvCompositeParameterVector parameters(parts);
    qvDistanceMeasure measure;
    qvAccumulator accumulator;
    qvCalibrationAlgorithm objective;
    objective.SetModel(*source);
    objective.SetTargetModel(*source);
    objective.SetPatches(calibration.calibrationPatches);
    objective.SetWeights(calibration.patchWeights);
    objective.useWeights = true;
    objective.SetDistanceMeasure(&measure);
    objective.SetAccumulator(&accumulator);
    objective.SetTransformation(&correction);
    // Both entry points run once before anything is counted, because the first call may still size
    // its buffers and residuals starts out empty. Counting from the second call on measures the
    // steady state.
    objective.SumOfSquares(parameters);
    std::vector<double> residuals;
    objective.Residuals(parameters, residuals);
    // Everything one evaluation allocates is the correction's rebuild.
    const long rebuild = qvAllocationsOf([&] { correction.SetParameters(parameters); });
    EXPECT_EQ(qvAllocationsOf([&] { objective.SumOfSquares(parameters); }), rebuild);
    EXPECT_EQ(qvAllocationsOf([&] { objective.Residuals(parameters, residuals); }), rebuild);
    EXPECT_GT(objective.SumOfSquares(parameters), 0.0);
}

TEST_F(qvCalibrationPatchTest, StartingVectorsHoldKnotsBoundsAndFormulatedValues) {
    qvColorimetricCurveCalibration calibration;
    calibration.sourceCalibrationModel = *source;
    calibration.destinationCalibrationModel = *source;
    calibration.MakeKnotCoordinates(0, calibration.knotCoordinates, false, qvDeviceCoord(), *source);
    // The vector arrives with one entry, and the four channel vectors are appended behind it; that
    // is why channel c is read at c + 1 below.
    std::vector<qvParameterVector> vectors(1);
    calibration.BuildInitialParameterVectors(vectors);
    ASSERT_EQ(vectors.size(), 5u);
    // The bounds lie 0.6 either side of the knot, cut to 0..1: the knot at 0.1 gives 0 to 0.7, the
    // one at 0.75 gives 0.15 to 1. The entries for the first and last knot are not compared, as
    // those values are fixed.
    const double lower[6] = {0, 0, 0, 0, 0.15, 1}, upper[6] = {0, 0.7, 0.85, 1, 1, 1};
    const double knots[6] = {0, 0.1, 0.25, 0.5, 0.75, 1};
    for (uint32_t c = 0; c < 4; ++c) {
        const qvParameterVector& v = vectors[c + 1];
        // Six knot positions, fixed throughout, followed by the six values at them. Only the four
        // inner values are free to move in the fit, so the curve stays tied at both ends.
        ASSERT_EQ(v.GetParameterCount(), 12u);
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(v.GetStatus(i), qvParameterFixed);
            EXPECT_EQ(v.GetValue(i), knots[i]);
            double lo = 0, hi = 0;
            v.GetBounds(6 + i, lo, hi);
            const bool fixed = i == 0 || i == 5;
            EXPECT_EQ(v.GetStatus(6 + i), fixed ? qvParameterFixed : qvParameterBounded) << c << i;
            if (!fixed) {
                EXPECT_NEAR(lo, lower[i], 1e-12);
                EXPECT_NEAR(hi, upper[i], 1e-12);
            }
            // Same models: the formulation finds the knot itself; black
            // starts at its knot in any case.
            EXPECT_NEAR(v.GetValue(6 + i), knots[i], c == 3 ? 0.0 : 0.01) << c << i;
        }
    }
    // A curve type the builder does not know appends nothing and raises nothing; the size stays at
    // 5. Refusing such a type is left to the option check at the entry.
    calibration.curveType = 3;
    calibration.BuildInitialParameterVectors(vectors);
    EXPECT_EQ(vectors.size(), 5u);
    // Restricted Bezier: its start from the formulated value, clamped to 0..1.
    const double cases[][2] = {{0.5, 0.5}, {0.125, 0.0}, {0.875, 1.0}, {0.6, 0.6333333333333333}, {0.05, 0.0}};
    // The start value is (v - 0.125) / 0.75: 0.6 gives 0.475 / 0.75 = 0.6333, and 0.125 and 0.875
    // give exactly 0 and 1. It solves for the inner control value of a cubic Bezier from 0 to 1
    // whose two inner controls are equal and which passes through v at its middle.
    for (const auto& c : cases) {
        qvParameterVector v(2);
        v.SetParameter(1, qvColorimetricCurveCalibration::BezierStartValue(c[0]), qvParameterBounded, 0.0, 1.0);
        EXPECT_NEAR(v.GetValue(1), c[1], 1e-12) << c[0];
    }
    // The clamp belongs to SetParameter with its bounds, not to BezierStartValue, which returns
    // -0.075 / 0.75 = -0.1 as it is. A caller that skips the bounds would start outside 0..1.
    EXPECT_NEAR(qvColorimetricCurveCalibration::BezierStartValue(0.05), -0.1, 1e-12);
    calibration.curveType = 1;
    // Needed because the builder appends: without it the four new vectors would follow the five
    // old ones.
    vectors.clear();
    calibration.BuildInitialParameterVectors(vectors);
    ASSERT_EQ(vectors.size(), 4u);
    for (const auto& v : vectors) {
        EXPECT_EQ(v.GetValue(0), 0.5);
        EXPECT_NEAR(v.GetValue(1), 0.5, 0.02);
    }
}

TEST(qvColorimetricCalibrationTest, OutputCurvesChainTheExistingCurvesBeforeTheCorrection) {
    qvColorimetricCurveCalibration calibration;
    qv1DTransformation correction(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace);
    for (auto& curve : correction.m_ChannelMap) curve.SetKnots({0, 0.5, 1}, {0, 0.7, 1});
    // One curve already in the output is enough for a refusal. The output is filled by appending,
    // so the later calls in this test clear it first.
    std::vector<CcCurve> out(1, CcCurve(new qvCurve(correction.m_ChannelMap[0])));
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>([&] { calibration.MakeOutputCurves({}, &correction, out); }),
              "Cannot handle existing outCurves, must be empty");
    out.clear();
    // Stands for an existing curve that changes nothing. The same object is passed for several
    // channels at once, which works because the existing curves are only read.
    const CcCurve identity(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>(
                  [&] { calibration.MakeOutputCurves({identity, identity, identity}, &correction, out); }),
              "incorrect number of existing curves");
    EXPECT_TRUE(out.empty());
    // Without existing curves: independent copies of the correction's curves.
    calibration.MakeOutputCurves({}, &correction, out);
    ASSERT_EQ(out.size(), 4u);
    // Bends the correction after the copy was made. The output still gives 0.7 at 0.5, so it holds
    // its own curve and not a reference into the correction. The old knots are put back afterwards
    // because the checks below use them.
    correction.m_ChannelMap[0].SetKnots({0, 0.5, 1}, {0, 0.2, 1});
    EXPECT_NEAR(out[0]->Evaluate(0.5), 0.7, 1e-12);
    correction.m_ChannelMap[0].SetKnots({0, 0.5, 1}, {0, 0.7, 1});
    // Identity existing curves: the correction on 64 knots.
    out.clear();
    calibration.MakeOutputCurves({identity, identity, identity, identity}, &correction, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[2]->interpolator->GetXArray().size(), 64u);
    // The comparison points i/63 are the 64 knots themselves, so no interpolation error between
    // knots enters and the tolerance can be as tight as 1e-9.
    for (int i = 0; i <= 63; ++i) EXPECT_NEAR(out[2]->Evaluate(i / 63.0), correction.m_ChannelMap[2].Evaluate(i / 63.0), 1e-9);
    // An existing curve with an onset feeds its y0 below it.
    const CcCurve onset(new qvCurve(false, {0.02, 1.0}, {0.3, 1.0}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.02, 0.0, 1.0));
    out.clear();
    calibration.MakeOutputCurves({onset, identity, identity, identity}, &correction, out);
    EXPECT_NEAR(out[0]->Evaluate(0.0), 0.0, 1e-12);
    // 1/63 is about 0.0159 and lies below the onset at 0.02, so the existing curve feeds 0 into
    // the correction. The result must still be above 0, since the output knots have to rise. 2/63,
    // about 0.0317, lies past the onset and is the plain chain of both curves.
    EXPECT_GT(out[0]->Evaluate(1.0 / 63.0), 0.0);
    EXPECT_NEAR(out[0]->Evaluate(2.0 / 63.0), correction.m_ChannelMap[0].Evaluate(onset->Evaluate(2.0 / 63.0)), 1e-6);
    // A correction that flattens keeps rising after the slope enforcement.
    for (auto& curve : correction.m_ChannelMap) curve.SetKnots({0, 0.4, 0.6, 1}, {0, 0.5, 0.5, 1});
    out.clear();
    calibration.MakeOutputCurves({identity, identity, identity, identity}, &correction, out);
    const auto& y = out[1]->interpolator->GetYArray();
    for (size_t i = 1; i < y.size(); ++i) EXPECT_GT(y[i], y[i - 1]);
}

TEST(qvColorimetricCalibrationTest, EntryChecksItsArgumentsAndOptionsBeforeAnyWork) {
    const qvCountedPointer<qvForwardModel> cmyk = CcTestModel();
    const qvCountedPointer<qvForwardModel> cmy(new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow}));
    const qvCountedPointer<qvForwardModel> five(new qvTestModel(
        {qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack, qvColorantOrange}));
    struct Case {
        const char* option;
        int32_t value;
        double real;
        int source;  // 0 CMYK, 1 CMY, 2 five channels
        int destination;
        bool outFilled;
        int32_t code;
        const char* message;
    };
    // A CMY source against a CMYK destination is stopped as a channel mismatch. The last row, four
    // channels against five, reaches the neutral-balance check instead and is refused there,
    // because destination channel 4 has no source channel to follow.
    const Case cases[] = {
        {nullptr, 0, 0, 0, 0, true, 27, "Cannot handle existing outCurves, must be empty"},
        {nullptr, 0, 0, 1, 0, false, 27, "mismatch on forward model number of channels"},
        {"RenderingIntent", -1, 0, 0, 0, false, 27, "Can only handle perceptual (0) or relative (1) intents"},
        {"RenderingIntent", 2, 0, 0, 0, false, 27, "Can only handle perceptual (0) or relative (1) intents"},
        {"CalibrationWeightingFactor", 0, 1.5, 0, 0, false, 27, "CalibrationWeightingFactor must lie in 0..1 (1.5)"},
        {"CalibrationWeightingFactor", 0, -0.1, 0, 0, false, 27, "CalibrationWeightingFactor must lie in 0..1 (-0.1)"},
        {"CalibrationCurveType", 3, 0, 0, 0, false, 27, "CalibrationCurveType must be 0, 1 or 2 (3)"},
        {"CalibrationCurveType", -1, 0, 0, 0, false, 27, "CalibrationCurveType must be 0, 1 or 2 (-1)"},
        {"CalibrationCurveType", 0, 0, 2, 2, false, 27, "CalibrationCurveType 0 needs cyan, magenta, yellow and black models"},
        {"NeutralBalanceType", 3, 0, 0, 0, false, 27, "NeutralBalanceType must be 0, 1 or 2 (3)"},
        {"NeutralBalanceType", 0, 0, 1, 1, false, 27,
         "NeutralBalanceType 0 needs cyan, magenta, yellow and black in the first four channels of both models"},
        {"NeutralBalanceType", 0, 0, 0, 2, false, 27, "NeutralBalanceType 0 needs a source channel for destination channel 4"},
    };
    const qvCountedPointer<qvForwardModel> models[3] = {cmyk, cmy, five};
    for (const Case& c : cases) {
        qvCountedPointer<qvDictionary> options(new qvDictionary());
        if (c.option != nullptr) {
            if (std::string(c.option) == "CalibrationWeightingFactor") {
                options->AddDouble(c.option, c.real, true);
            } else {
                options->AddSInt32(c.option, c.value);
            }
            // The neutral-balance rows also select curve type 2. With the default type 0, the row
            // with CMY models would be exposed to that type's own demand for cyan, magenta, yellow
            // and black and could fail with the other message.
            if (std::string(c.option) == "NeutralBalanceType") options->AddSInt32("CalibrationCurveType", 2);
        }
        std::vector<CcCurve> out;
        if (c.outFilled) out.push_back(CcCurve(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1)));
        qvColorimetricCurveCalibration calibration;
        const auto failure = Failure([&] {
            calibration.CreateTransferCurveSetByColorimetry(models[c.source], models[c.destination], {}, options, out,
                                                            qvCountedPointer<qvProgressFunction>());
        });
        EXPECT_EQ(failure.first, c.code) << c.message;
        EXPECT_EQ(failure.second, c.message);
        // A refusal leaves the output as it came: still one curve when the caller passed one,
        // otherwise none. The source model member is empty too, so the object holds no model after
        // the failed call.
        EXPECT_EQ(out.size(), c.outFilled ? 1u : 0u);
        EXPECT_TRUE(calibration.sourceCalibrationModel.IsEmpty()) << c.message;
    }
}

// A fit that fails: the entry raises 70008, logs the line at level 2,
// releases the calibration models and gives no curves.
TEST(qvColorimetricCalibrationTest, FailedFitRaises70008WithoutCurves) {
    // Overrides only the fit. Everything before it, the models, the patches and the starting
    // vectors, runs as usual, so the failure arises late, when there is state to release.
    struct Failing : qvColorimetricCurveCalibration {
        bool OptimizeCorrection(qvCompositeParameterVector&, double&, qvCountedPointer<qvProgressFunction>&,
                                int32_t) override {
            return false;
        }
    };
    // Keeps the level at which a wanted line was written, with 0 meaning it was never seen. One
    // number thus answers both whether the line came and how severe it was.
    struct Lines : qvLogger {
        void Write(int32_t level, const std::string& line) override {
            if (line.find("Failed to generate correction curves, code = 70008") != std::string::npos) found = level;
            if (line.find("Danger ===  ====  could not create a continuous forward model") != std::string::npos)
                danger = level;
        }
        int32_t found = 0, danger = 0;
    };
    // Loggers and level are shared by the whole process. The level is saved here and put back at
    // the end, so tests that run later are not affected.
    const int32_t level = qvLogger::GetLevel();
    qvLogger::RemoveAllLoggers();
    Lines* lines = new Lines;
    qvLogger::RegisterLogger(lines);
    qvLogger::SetLevel(2);
    std::vector<CcCurve> out;
    Failing calibration;
    qvCountedPointer<CcRecordingProgress> progress(new CcRecordingProgress(0.0, 100.0));
    // A destination with onsets of a class that has no continuous form: the
    // calibration warns and goes on with the model itself.
    CcStubModel* destination = new CcStubModel;
    destination->m_DiscontinuityType = 1;
    destination->m_XDiscontinuities = CcCoord({0.02, 0.02, 0.02, 0.02});
    // Failure catches the exception and hands back its code and message as a pair, so the loggers
    // are removed and the level restored before the first check on the result.
    const auto failure = Failure([&] {
        calibration.CreateTransferCurveSetByColorimetry(qvCountedPointer<qvForwardModel>(new CcStubModel),
                                                        qvCountedPointer<qvForwardModel>(destination), {}, {}, out,
                                                        qvCountedPointer<qvProgressFunction>(progress));
    });
    // Read before RemoveAllLoggers, since the logger was handed over at registration and the test
    // does not delete it itself. Moving these checks below the removal would rely on the object
    // still being there.
    EXPECT_EQ(lines->found, 2);
    EXPECT_EQ(lines->danger, 2);
    qvLogger::RemoveAllLoggers();
    qvLogger::SetLevel(level);
    EXPECT_EQ(failure.first, 70008);
    EXPECT_EQ(failure.second, "Failed to generate correction curves");
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(calibration.sourceCalibrationModel.IsEmpty());
    EXPECT_TRUE(calibration.destinationCalibrationModel.IsEmpty());
    // Progress was reported on the way but stopped short of the end value, so a failed run does
    // not look finished to whoever watches it.
    ASSERT_FALSE(progress->reports.empty());
    EXPECT_LT(progress->reports.back(), 100.0);
}

// A destination whose colours are not numbers: every method fails, and no
// curves come out.
TEST(qvColorimetricCalibrationTest, DestinationOfNotANumberGivesNoCurves) {
    // Curve type and neutral-balance type; -1 leaves the second option out of the dictionary. The
    // curve types 0 and 1 take no balance type here, and type 2 is tried with its three.
    const std::pair<int32_t, int32_t> methods[] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {2, 2}};
    for (const auto& m : methods) {
        CcStubModel* destination = new CcStubModel;
        destination->notANumber = true;
        qvCountedPointer<qvDictionary> options(new qvDictionary());
        options->AddSInt32("CalibrationCurveType", m.first);
        if (m.second >= 0) options->AddSInt32("NeutralBalanceType", m.second);
        std::vector<CcCurve> out;
        qvColorimetricCurveCalibration calibration;
        const auto failure = Failure([&] {
            calibration.CreateTransferCurveSetByColorimetry(CcTestModel(), qvCountedPointer<qvForwardModel>(destination),
                                                            {}, options, out, qvCountedPointer<qvProgressFunction>());
        });
        EXPECT_NE(failure.first, 0) << m.first << " " << m.second;
        // The five methods must stop with one and the same failure. Since Evaluate returned true
        // each time, the failure can only come from looking at the colour values.
        EXPECT_EQ(failure, std::make_pair(24, std::string("The destination model gives no colour for some tints")));
        EXPECT_TRUE(out.empty()) << m.first << " " << m.second;
        for (const CcCurve& c : out)
            for (double y : c->interpolator->GetYArray()) EXPECT_TRUE(std::isfinite(y));
    }
}

// A failed fit is reported by the return value, not by an exception. No source model is set and
// the parameter vector has no entries, so there is nothing to fit; value keeps its -1.0, which
// tells a caller not to read it after false.
TEST(qvColorimetricCalibrationTest, FailedCorrectionFitReportsFalse) {
    qvColorimetricCurveCalibration calibration;
    calibration.correctionTransformation = new qv1DTransformation(qvDeviceSpace::CMYKSpace, qvDeviceSpace::CMYKSpace);
    calibration.calibrationPatches = {CcCoord({0.5, 0, 0, 0})};
    calibration.patchWeights = {1.0};
    calibration.destinationCalibrationModel = qvCountedPointer<qvForwardModel>(new CcStubModel);
    qvCompositeParameterVector parameters;
    double value = -1.0;
    qvCountedPointer<qvProgressFunction> progress;
    EXPECT_FALSE(calibration.OptimizeCorrection(parameters, value, progress, 0));
    EXPECT_EQ(value, -1.0);
}

TEST(qvColorimetricCalibrationTest, AnchorsLieInTheBandBothProcessesPrint) {
    struct Case {
        double srcP, srcCMY, srcK, dstP, dstCMY, dstK;
        double cmyL, blackL;
    };
    // A band runs from 30 to 70 percent of the way from solid to paper, and the common band is the
    // larger lower limit to the smaller upper one. For CMY 20 to 95 that is 20 + 0.3 * 75 = 42.5
    // to 72.5. For black in the first row the destination gives 35 + 0.3 * 60 = 53 and the source
    // 15 + 0.7 * 80 = 71.
    const Case cases[] = {
        {95, 20, 15, 95, 20, 35, 54, 54},   // bands [42.5, 72.5]; black [53, 71]
        {95, 20, 15, 80, 40, 35, 54, 54},   // CMY band [52, 68]
        {95, 20, 15, 80, 60, 35, 66, 54},   // CMY band [66, 72.5]
        {95, 90, 15, 95, 20, 35, 91.5, 54}, // bands cross, 54 below both limits: the lower one
        {30, 20, 15, 50, 40, 35, 27, 25.5}, // bands cross, 54 above both limits: the upper one
    };
    for (const Case& c : cases) {
        CcStubModel* s = new CcStubModel;
        CcStubModel* d = new CcStubModel;
        // In anchor mode the stub knows only the three lightnesses of the table, so paper, CMY
        // solid and black solid are the sole inputs to the bands and no colour cast enters.
        s->anchors = d->anchors = true;
        s->lp = c.srcP, s->lcmy = c.srcCMY, s->lk = c.srcK;
        d->lp = c.dstP, d->lcmy = c.dstCMY, d->lk = c.dstK;
        qvColorimetricCurveCalibration calibration;
        qvLabTriple desired;
        // The wanted lightness is 54 in each row. It comes back unchanged where it lies inside the
        // common band and is moved to a limit where it does not, as in the third row, where the
        // band starts at 66.
        desired.L = 54.0;
        desired.a = 0.0;
        desired.b = 0.0;
        qvLabTriple cmy, black;
        calibration.PickAnchorColors(qvCountedPointer<qvForwardModel>(s), qvCountedPointer<qvForwardModel>(d), desired, cmy,
                                     black);
        EXPECT_NEAR(cmy.L, c.cmyL, 1e-9);
        EXPECT_NEAR(black.L, c.blackL, 1e-9);
        EXPECT_EQ(cmy.a, 0.0);
        EXPECT_EQ(black.b, 0.0);
    }
}

TEST(qvColorimetricCalibrationTest, OnsetsKeepTheirOrderAndExtrapolationFallsBack) {
    qvColorimetricCurveCalibration calibration;
    // Cyan is highest and magenta lowest: yellow's onset rises to cyan's + 0.0001.
    double onsets[3] = {0.05, 0.08, 0.04};
    qvColorimetricCurveCalibration::OrderCMYOnsets(CcCoord({0.3, 0.2, 0.25}), onsets);
    EXPECT_NEAR(onsets[2], 0.0501, 1e-12);
    EXPECT_EQ(onsets[0], 0.05);
    EXPECT_EQ(onsets[1], 0.08);
    // Middle above the lowest channel's onset: lowered below it.
    double high[3] = {0.05, 0.08, 0.09};
    qvColorimetricCurveCalibration::OrderCMYOnsets(CcCoord({0.3, 0.2, 0.25}), high);
    EXPECT_NEAR(high[2], 0.0799, 1e-12);
    // Four points on a line: every estimate agrees.
    EXPECT_NEAR(calibration.CalcBestY1Extrapolation(0.1, {0.5, 0.4, 0.3, 0.2}, {0.5, 0.4, 0.3, 0.2}, 4), 0.1, 1e-9);
    // A parabola outside 0..v[0]: the mean of the two-point and line estimates.
    const std::vector<double> x = {0.5, 0.3, 0.25, 0.2}, v = {0.4, 0.3, 0.2, 0.1};
    // The straight line through the first two samples, read at 0.05: 0.5 - 0.35 * 0.2 / 0.1 =
    // -0.2. An estimate may thus be negative, and the check below only asks for a finite result
    // not less than -0.7.
    const double p = x[0] - (v[0] - 0.05) * (x[1] - x[0]) / (v[1] - v[0]);
    const double got = calibration.CalcBestY1Extrapolation(0.05, x, v, 4);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_GE(got, std::min(p, 0.5) - 0.5);
    // Equal device values leave no estimate: a divide-by-zero failure, never NaN.
    EXPECT_EQ(Failure([&] { calibration.CalcBestY1Extrapolation(0.1, {0.5, 0.4, 0.3, 0.2}, {0.4, 0.4, 0.3, 0.2}, 4); }).first,
              31);
    // Two samples with a count of 4: too few for the estimate, and it ends in the same failure 31
    // as equal device values, instead of reading past the end.
    EXPECT_EQ(Failure([&] { calibration.CalcBestY1Extrapolation(0.1, {0.5, 0.4}, {0.4, 0.3}, 4); }).first, 31);
    // Black samples: too few are left as they are; well spaced ones with a
    // discontinuity too; a continuous black gets its origin back.
    struct Case {
        double disc3;
        std::vector<double> K, x, expectedK, expectedX;
    };
    const Case cases[] = {
        {0.0, {0.1, 0.5, 1.0}, {0.1, 0.5, 1.0}, {0.1, 0.5, 1.0}, {0.1, 0.5, 1.0}},
        {0.05, {0.05, 0.2, 0.4, 0.6, 0.8, 1.0}, {0.05, 0.2, 0.4, 0.6, 0.8, 1.0}, {0.05, 0.2, 0.4, 0.6, 0.8, 1.0},
         {0.05, 0.2, 0.4, 0.6, 0.8, 1.0}},
        {0.0, {0.1, 0.3, 0.5, 0.7, 0.9, 1.0}, {0.1, 0.3, 0.5, 0.7, 0.9, 1.0}, {0, 0.1, 0.3, 0.5, 0.7, 0.9, 1.0},
         {0, 0.1, 0.3, 0.5, 0.7, 0.9, 1.0}},
    };
    for (const Case& c : cases) {
        // FixCurveOnset edits both vectors in place, and the two must stay the same length because
        // entry i of one belongs to entry i of the other. Working on copies keeps the table rows
        // intact.
        std::vector<double> K = c.K, xs = c.x;
        calibration.FixCurveOnset(0.1, CcCoord({0, 0, 0, c.disc3}), K, xs);
        EXPECT_EQ(K, c.expectedK);
        EXPECT_EQ(xs, c.expectedX);
    }
}

TEST(qvColorimetricCalibrationTest, ExtrapolationTakesTheParabolaOnlyBetweenZeroAndTheFirstValue) {
    qvColorimetricCurveCalibration calibration;
    // Samples on x = a v^2 + b v + c fit the parabola exactly, so it wins over
    // the line whenever its estimate lies inside (0, v[0]); outside that band
    // the line's estimate is taken instead.
    struct Case {
        const char* name;
        double a, b, c, target;
        bool parabola;
    };
    // For the first row at 0.05 the parabola gives 0.0025 + 0.1 = 0.1025, inside 0 to 0.4, and the
    // two-point estimate is 0.26 - 0.35 * 0.7 = 0.015, so the result is their mean, 0.05875. The
    // other rows give -0.1975 and 0.465 and so fall outside on either side.
    const Case cases[] = {
        {"inside", 1.0, 0.0, 0.1, 0.05, true},
        {"below zero", 1.0, 0.0, -0.2, 0.05, false},
        {"above the first value", 6.0, 0.0, 0.45, 0.05, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> v = {0.4, 0.3, 0.2, 0.1};
        std::vector<double> x(4);
        for (size_t k = 0; k < 4; ++k) x[k] = c.a * v[k] * v[k] + c.b * v[k] + c.c;
        const double p = x[0] - (v[0] - c.target) * (x[1] - x[0]) / (v[1] - v[0]);
        const double quad = c.a * c.target * c.target + c.b * c.target + c.c;
        double m = 0.0, q = 0.0, spread = 0.0;
        qvFit1DCurve::FitLine(2, v, x, m, q, spread);
        const double line = m * c.target + q;
        // Guards the table itself: the flag in the row must agree with the numbers. The next line
        // makes sure that parabola and line differ by more than the tolerance, as otherwise the
        // result could not show which of them was used.
        ASSERT_EQ(quad > 0.0 && quad < v[0], c.parabola);
        ASSERT_GT(std::fabs(quad - line), 1e-3);
        EXPECT_NEAR(calibration.CalcBestY1Extrapolation(c.target, x, v, 4), (p + (c.parabola ? quad : line)) / 2.0, 1e-9);
    }
}

TEST(qvColorimetricCalibrationTest, SlopeLimiterCapsASpikeAtItsUpperBand) {
    // One steep step among even ones in the upper half of a curve: the
    // limiter caps it at 1.75 (6 - 5 s) times the mean of the ten steps from
    // it on (itself still uncapped); the steps stay in the band where neither end limit acts, and the
    // curve ends high enough that no shift correction follows.
    qvColorimetricCurveCalibration calibration;
    const uint32_t n = 41, spike = 5;
    // The even step b and the spike a. The cap at s = 1 is 1.75 * (0.035 + 9 * 0.0125) / 10 =
    // 0.0258, and at s = 0.95 it is 2.1875 * 0.01475 = 0.0323. Both lie below 0.035, so the spike
    // is cut in both rounds.
    const double b = 0.0125, a = 0.035;
    for (double s : {1.0, 0.95}) {
        SCOPED_TRACE(s);
        std::vector<double> xs(n), ys(n);
        // Samples run from x = 1 downward, so ys falls. Starting at 1.1, the 39 even steps and the
        // spike take off 0.4875 + 0.035 = 0.5225, which leaves 0.5775 at the end, above the 0.54
        // asked for below.
        ys[0] = 1.1;
        for (uint32_t i = 0; i < n; ++i) {
            xs[i] = 1.0 - static_cast<double>(i) / (n - 1);
            if (i > 0) ys[i] = ys[i - 1] - (i - 1 == spike ? a : b);
        }
        ASSERT_GT(ys[n - 1], 0.54);
        const double up = 1.75 * (6.0 - 5.0 * s);
        ASSERT_GT(a, up * (a + 9 * b) / 10.0);
        const std::vector<double> z = calibration.SlopeLimitSamples(s, n, xs, ys);
        ASSERT_EQ(z.size(), n);
        // The even steps after the spike keep their size but for the common
        // scale; the spike becomes the band times the mean it was judged by.
        const double scale = (z[spike + 2] - z[spike + 3]) / b;
        EXPECT_NEAR((z[spike + 5] - z[spike + 6]) / scale, b, 1e-12);
        EXPECT_NEAR((z[spike] - z[spike + 1]) / scale, up * (a + 9 * b) / 10.0, 1e-12);
    }
}

TEST(qvColorimetricCalibrationTest, SmoothingKeepsOnsetAndEndAndRefusesFlatCurves) {
    qvColorimetricCurveCalibration calibration;
    const CcCurve power(new qvCurve(false, {0, 0.25, 0.5, 0.75, 1}, {0, 0.33, 0.58, 0.8, 1},
                                    qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    const std::vector<double> before = power->interpolator->GetYArray();
    for (double pct : {1.0, 0.0}) {
        calibration.smoothingPercent = pct;
        // The flag tells a chosen 0 percent from a percentage that was never given. Without it the
        // second round could not ask for no smoothing at all.
        calibration.smoothingPercentSet = true;
        const CcCurve r = calibration.SmoothCurve(power, 1.0);
        const auto& kx = r->interpolator->GetXArray();
        const auto& ky = r->interpolator->GetYArray();
        ASSERT_EQ(kx.size(), 101u);
        for (int i = 0; i <= 100; ++i) EXPECT_NEAR(kx[i], i / 100.0, 1e-12);
        EXPECT_EQ(kx.back(), 1.0);
        EXPECT_EQ(ky.back(), 1.0);
        EXPECT_EQ(r->allowY1ChangeMode, qvCurve::ALLOW_NO_CHANGE_FROM_Y1);
        for (int i = 1; i <= 100; ++i) EXPECT_NEAR(ky[i], power->Evaluate(i / 100.0), 0.05) << i;
        // With 0 percent only the slope limiting is left, so the result must match SlopeLimitCurve
        // on 101 knots. The last knot is left out of the loop because smoothing pins it to exactly
        // 1.
        if (pct == 0.0) {
            qvCurve s(*power);
            calibration.SlopeLimitCurve(1.0, s, 101);
            for (int i = 0; i < 100; ++i) EXPECT_NEAR(ky[i], s.Evaluate(i / 100.0), 1e-9) << i;
        }
    }
    // The curve is passed by counted pointer, so a change made to it would be seen by every
    // holder. Smoothing has to return a new curve and leave this one as it was.
    EXPECT_EQ(power->interpolator->GetYArray(), before);
    // With an onset the first knot holds the input's own value there.
    const double onsetCases[][3] = {{0.3, 0.6, 0.3}, {0.2, 0.9, 0.2}};
    for (const auto& c : onsetCases) {
        // The onset is at 0.1 with a value well above 0. The smoothed curve must start at that
        // same point and not spread the jump over the tints below it, whatever the steepness of
        // the piece that follows.
        const CcCurve late(new qvCurve(false, {0.1, 0.3, 1}, {c[0], c[1], 1}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0.1, 0, 1));
        late->x1 = 0.1;
        const CcCurve r = calibration.SmoothCurve(late, 0.5);
        EXPECT_EQ(r->x1, 0.1);
        EXPECT_EQ(r->interpolator->GetXArray().front(), 0.1);
        EXPECT_NEAR(r->interpolator->GetYArray().front(), c[2], 1e-12) << c[0];
    }
    // A flat or falling curve has no rise to share out.
    for (double end : {1.0, 0.0}) {
        // The curve stays at 1 for an end of 1 and falls from 1 to 0 for an end of 0. The total
        // rise is 0 or negative, so sharing it out in proportion would divide by zero or turn the
        // curve round; failure 31 is raised instead.
        const CcCurve flat(new qvCurve(true, {0, 1}, {1, end}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
        EXPECT_EQ(Failure([&] { calibration.SmoothCurve(flat, 1.0); }).first, 31) << end;
    }
    // Trace labels.
    const std::pair<int32_t, const char*> labels[] = {{0, "Cya"}, {1, "Mag"}, {2, "Yel"}, {3, "Blk"}, {4, "Clr4"}, {-1, "Clr-1"}};
    // The first four channels have fixed names. Any other number is appended to Clr as it is,
    // including -1, so a label can be asked for when no valid channel is set.
    for (const auto& l : labels) {
        calibration.currentChannel = l.first;
        EXPECT_EQ(calibration.ChannelLabel(), l.second);
    }
}

TEST(qvColorimetricCalibrationTest, BalanceCurvesAccumulateColourChangeAndAlignOnCopies) {
    qvColorimetricCurveCalibration calibration;
    const qvCountedPointer<qvDistanceMeasure> measure(new qvDistanceMeasure());
    CcStubModel* stub = new CcStubModel;
    const qvCountedPointer<qvForwardModel> model(stub);
    CcCurve curve;
    calibration.MakeAccumulatedDifferenceCurve(model, 1, measure, curve);
    EXPECT_EQ(curve->x1, 0.0);
    EXPECT_EQ(curve->interpolator->GetXArray().size(), 92u);
    EXPECT_EQ(curve->Evaluate(1.0), 1.0);
    // The stub is linear in magenta, so the colour change summed up to a tint is proportional to
    // it and, divided by the total, gives the tint itself: half the ramp has half the change. That
    // makes the curve an identity that can be checked exactly.
    EXPECT_NEAR(curve->Evaluate(0.5), 0.5, 1e-9);
    // Changes the model through the raw pointer after it was handed over; the counted pointer sees
    // the same object. The 92 knots now cover only 0.1 to 1, so 91 steps of 0.9 / 91 follow the
    // onset, and the sum starts at 0 there.
    stub->m_DiscontinuityType = 1;
    stub->m_XDiscontinuities = CcCoord({0.1, 0.1, 0.1, 0.1});
    calibration.MakeAccumulatedDifferenceCurve(model, 2, measure, curve);
    const auto& kx = curve->interpolator->GetXArray();
    ASSERT_EQ(kx.size(), 92u);
    EXPECT_EQ(kx.front(), 0.1);
    EXPECT_NEAR(kx[1] - kx[0], 0.9 / 91.0, 1e-12);
    EXPECT_EQ(kx.back(), 1.0);
    EXPECT_EQ(curve->interpolator->GetYArray().front(), 0.0);
    EXPECT_EQ(curve->interpolator->GetYArray().back(), 1.0);
    // A ramp without colour change raises instead of giving NaN knots.
    stub->flat = true;
    EXPECT_EQ(Failure([&] { calibration.MakeAccumulatedDifferenceCurve(model, 0, measure, curve); }).first, 31);
    // Alignment never changes the source curve it is given.
    const CcCurve source(new qvCurve(false, {0, 0.5, 0.5000001, 1}, {0, 0.5, 0.5, 1}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0,
                                     0, 1));
    const CcCurve inverse(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    // The source has two knots almost on top of each other with the same value, a flat spot that
    // the alignment has to lift. The values are saved so that the lifting can be shown to happen
    // on the copy.
    const std::vector<double> ys = source->interpolator->GetYArray();
    const CcCurve aligned = calibration.AlignCurveOnset(source, inverse, 3, 0.7);
    EXPECT_NE(aligned.Get(), source.Get());
    EXPECT_EQ(source->interpolator->GetYArray(), ys);
    // A destination onset above the source's: the aligned curve starts there,
    // with mode 0 at the inverse destination curve's own onset.
    const CcCurve lateInverse(new qvCurve(false, {0.2, 1}, {0.15, 1}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0.2, 0, 1));
    // The inverse curve has its point at 0.2 with the value 0.15. Read backwards, the destination
    // starts to print at tint 0.15, where it already has darkness 0.2; hence x1 = 0.15 below and,
    // for mode 0, y1 = 0.2.
    lateInverse->x1 = 0.2;
    const CcCurve ramp(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    const CcCurve moved = calibration.AlignCurveOnset(ramp, lateInverse, 0, 0.7);
    EXPECT_NEAR(moved->x1, 0.15, 1e-12);
    // Neither side with an onset: the source's own knots, made to rise.
    const auto& alignedY = aligned->interpolator->GetYArray();
    EXPECT_EQ(aligned->x1, 0.0);
    for (size_t i = 1; i < alignedY.size(); ++i) EXPECT_GT(alignedY[i], alignedY[i - 1]);
    // The onset's value by case: a source onset without a destination onset
    // keeps the source's onset and lets its value move; a later destination
    // onset takes, by mode, the destination's own onset (0), the larger of
    // the source's values there and at its onset (1), or the source's value
    // there (2, 3).
    const CcCurve lateSource(new qvCurve(false, {0.1, 0.4, 1}, {0.3, 0.5, 1}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0.1,
                                         0.3, 1));
    // The source's own value at the destination onset, taken from the curve itself so that the
    // table does not depend on how the curve interpolates between its knots.
    const double v15 = lateSource->Evaluate(0.15);
    struct Case {
        const char* name;
        CcCurve source, inverse;
        int32_t mode;
        double x1, y1;
        qvCurve::AllowY1ChangeEnum allow;
    };
    // With only a source onset the aligned curve allows its first value to move both ways. Once
    // the destination sets the onset, the value there is held, because it was chosen to meet the
    // destination at that point.
    const Case cases[] = {
        {"source onset only", lateSource, inverse, 0, 0.1, 0.3, qvCurve::ALLOW_BOTH},
        {"mode 0", ramp, lateInverse, 0, 0.15, 0.2, qvCurve::ALLOW_NO_CHANGE_FROM_Y1},
        {"mode 1", lateSource, lateInverse, 1, 0.15, std::max(v15, 0.3), qvCurve::ALLOW_NO_CHANGE_FROM_Y1},
        {"mode 2", lateSource, lateInverse, 2, 0.15, v15, qvCurve::ALLOW_NO_CHANGE_FROM_Y1},
        {"mode 3", lateSource, lateInverse, 3, 0.15, v15, qvCurve::ALLOW_NO_CHANGE_FROM_Y1},
    };
    for (const Case& c : cases) {
        const CcCurve result = calibration.AlignCurveOnset(c.source, c.inverse, c.mode, 0.7);
        EXPECT_NEAR(result->x1, c.x1, 1e-12) << c.name;
        EXPECT_EQ(result->allowY1ChangeMode, c.allow) << c.name;
        EXPECT_NEAR(result->Evaluate(c.x1, true), c.y1, 1e-9) << c.name;
    }
}

// Modified source curves: the inverse of each source neutral curve, remapped
// onto the destination's darkness; alike curves on both sides give the
// identity once the destination's curve follows. Fewer than three channels
// are refused.
TEST(qvColorimetricCalibrationTest, ModifiedSourceCurvesInvertTheSourceNeutralCurves) {
    qvColorimetricCurveCalibration calibration;
    std::vector<CcCurve> neutral;
    // The second knot differs by channel, 0.20, 0.22, 0.24 and 0.26, so a curve inverted for the
    // wrong channel misses the 0.01 tolerance near that knot.
    for (int c = 0; c < 4; ++c) {
        neutral.push_back(CcCurve(new qvCurve(false, {0, 0.25, 0.5, 0.75, 1}, {0, 0.2 + 0.02 * c, 0.45, 0.72, 1},
                                              qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1)));
    }
    // The modes 7 and -1 are outside 0 to 3 and still have to give four usable curves, not a
    // failure. With the same curves on both sides no remapping is left to do, so the result is the
    // plain inverse whatever the mode.
    for (int32_t mode : {0, 1, 2, 3, 7, -1}) {
        const std::vector<CcCurve> modified = calibration.MakeModifiedSource_eNeutralCMYGrays(0.7, neutral, neutral, mode);
        ASSERT_EQ(modified.size(), 4u);
        for (int c = 0; c < 4; ++c) {
            // Starts at 0.02 and leaves the very beginning out, where the curve is near its onset.
            // From there on, sending x through the modified and then the neutral curve must lead
            // back to x.
            for (int i = 2; i <= 100; ++i) {
                const double x = i / 100.0;
                EXPECT_NEAR(neutral[c]->Evaluate(modified[c]->Evaluate(x)), x, 0.01) << mode << " " << c << " " << x;
            }
        }
    }
    const std::vector<CcCurve> two(neutral.begin(), neutral.begin() + 2);
    EXPECT_EQ(qvTestMessage<qvArgumentInvalidException>(
                  [&] { calibration.MakeModifiedSource_eNeutralCMYGrays(0.7, two, two, 1); }),
              "MakeModifiedSource_eNeutralCMYGrays requires at least the CMY channels, the channel count was too small.");
}

// The trace goes only to the engine's file-logging folder, appended, 0600,
// never through a link.
class qvCalibrationTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = qvTestTempPattern("qvCalibrationTraceTest.XXXXXX");
        // mkdtemp writes the generated name over the XXXXXX in the buffer, so it needs writable
        // characters. dir_ is set only after it succeeded, and the folder is new for each test.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The log folder is one level below the temporary one. A file that turns up directly in
        // dir_ was therefore written outside the log folder, which the link check makes use of.
        std::filesystem::create_directory(dir_ + "/logs");
        level_ = qvLogger::GetLevel();
        qvLogger::RemoveAllLoggers();
    }
    void TearDown() override {
        // The loggers go before the folder, so that none is left registered with a log file in a
        // folder that no longer exists.
        qvLogger::RemoveAllLoggers();
        qvLogger::SetLevel(level_);
        std::filesystem::remove_all(dir_);
    }
    // A call that writes its option lines and then stops at the intent check.
    static void TracedCall() {
        qvCountedPointer<qvDictionary> options(new qvDictionary());
        options->AddSInt32("verbose", 1);
        options->AddSInt32("CalibrationCurveGenMode", -3);
        // Intent 2 is refused, but only after the option lines were written. This gives a short
        // trace of known content without running a whole calibration.
        options->AddSInt32("RenderingIntent", 2);
        options->AddString("VCTFilePath", "/some/file.vct");
        std::vector<CcCurve> out;
        qvColorimetricCurveCalibration calibration;
        const auto failure = Failure([&] {
            calibration.CreateTransferCurveSetByColorimetry(CcTestModel(), CcTestModel(), {}, options, out,
                                                            qvCountedPointer<qvProgressFunction>());
        });
        EXPECT_EQ(failure.first, 27);
    }
    // A file that does not exist gives an empty string and no error, so a missing trace shows up
    // as a failed comparison or search in the test.
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_;
    int32_t level_ = 1;
};

TEST_F(qvCalibrationTraceTest, OptionLinesGoOnlyToTheLogFolder) {
    TracedCall();  // no file log: nothing is written anywhere
    qvLogger::SetUpFileLogging(dir_ + "/logs/engine.log", 0);
    TracedCall();
    TracedCall();
    const std::string path = dir_ + "/logs/" + qvColorimetricCurveCalibration::kTraceFileName;
    // The options in the order they are written, given or not. The type, the weighting factor and
    // the extra knots show their defaults 0, 0.85 and 0, and the -3 appears as passed, since no
    // check comes before the trace.
    const std::string block =
        "qvKey_CalibrationCurveGenMode: -3\nqvKey_CalibrationCurveType: 0\nqvKey_CalibrationWeightingFactor: "
        "0.850000\nqvKey_VCTFilePath: /some/file.vct\nqvKey_UseAdditionalKnots: 0\nqvKey_RenderingIntent: 2\n";
    // Exactly two blocks for three calls: the one made before file logging was set up wrote
    // nothing, and the second of the others was appended, not written over the first.
    EXPECT_EQ(Read(path), block + block);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A link in the trace file's place is not followed.
    std::filesystem::remove(path);
    // The link points to a file that does not exist yet. Opening the path in the usual way would
    // create the target, so its absence after the call shows that the link was not followed.
    std::filesystem::create_symlink(dir_ + "/target.txt", path);
    TracedCall();
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/target.txt"));
}

// The neutral-grey method's blocks: the first starts a file above 32,000,000
// bytes afresh; the scan searches darkness 0.91 but not the running sum's
// t[92], slightly above 0.92.
TEST_F(qvCalibrationTraceTest, NeutralGreyBlocksRestartALargeFile) {
    qvLogger::SetUpFileLogging(dir_ + "/logs/engine.log", 0);
    const std::string path = dir_ + "/logs/" + qvColorimetricCurveCalibration::kTraceFileName;
    {
        // An inner scope, so that the stream is closed before the file is resized to one byte
        // above the limit.
        std::ofstream big(path);
    }
    std::filesystem::resize_file(path, 32000001);
    qvCountedPointer<qvDictionary> options(new qvDictionary());
    options->AddSInt32("verbose", 3);
    options->AddSInt32("CalibrationCurveType", 2);
    options->AddSInt32("NeutralBalanceType", 0);
    std::vector<CcCurve> out;
    qvColorimetricCurveCalibration calibration;
    calibration.CreateTransferCurveSetByColorimetry(CcTestModel(), CcTestModel(), {}, options, out,
                                                    qvCountedPointer<qvProgressFunction>());
    ASSERT_EQ(out.size(), 4u);
    EXPECT_LT(std::filesystem::file_size(path), 32000000u);
    const std::string text = Read(path);
    // The option lines written just before went with the old content.
    EXPECT_EQ(text.rfind("\n\n =Start Case 2 = = =", 0), 0u) << text.substr(0, 80);
    for (const char* piece : {" =Start Case 2 = = =", "qvKey_SelectX1Method: eMaximumX1\n", "qvCurve::ALLOW_INCREASE_ONLY\n",
                              "Distance Measure Type: 0\n", "PickAnchorColors = = = Test Case: 2\n",
                              "= = = Function: MakeNeutralCurve Source = = =\n", "TableDarknessCurves", "ThreePiece",
                              "Blk X \t Orig \t Poly7disc5cont \t Combined\n", "TableFinalTransferCurves"}) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    }
    // The source's scan rows, darkest first.
    const size_t begin = text.find("colorError\n");
    ASSERT_NE(begin, std::string::npos);
    // Cuts out the scan table, from the end of its heading to the next blank line. The check on
    // npos before it matters, because substr throws when the start lies past the end.
    const std::string scan = text.substr(begin, text.find("\n\n", begin) - begin);
    // The first line break of the cut-out must be the one right before the 0.91 row. That makes
    // 0.91 the first row, with nothing darker above it.
    EXPECT_EQ(scan.find("\n0.910000 \t"), scan.find('\n'));
    EXPECT_EQ(scan.find("\n0.920000 \t"), std::string::npos);
}

// The neutral point at a discontinuity and the match set's mapping curve
// leave their steps in the trace.
TEST_F(qvCalibrationTraceTest, NeutralPointSearchAndMatchSetExtensionAreTraced) {
    qvColorimetricCurveCalibration calibration;
    calibration.verbose = 1;
    // Set directly, so the trace goes to this file without any file log being set up. The path is
    // outside the logs folder because only the contents matter here.
    calibration.traceFilePath = dir_ + "/trace.txt";
    // Cyan's source curve starts darker than the others, so that its mapping
    // curve, the chosen one, is extended down to the earliest onset.
    const auto neutralCurve = [](double x1) {
        return CcCurve(new qvCurve(false, {x1, 0.5, 1}, {0.1, 0.5, 1}, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, x1, 0.1, 1));
    };
    const std::vector<CcCurve> neutral = {neutralCurve(0.02), neutralCurve(0.02), neutralCurve(0.02), neutralCurve(0.02)};
    std::vector<CcCurve> source = neutral;
    source[0] = neutralCurve(0.2);
    // The first call has the late cyan curve and takes the branch that extends the mapping curve.
    // The second has equal curves on both sides and takes the simple branch. Both append to one
    // file, so the list below can look for the pieces of either.
    calibration.MakeModifiedSource_eNeutralCMYGrays(0.7, source, neutral, 1);
    calibration.MakeModifiedSource_eNeutralCMYGrays(0.7, neutral, neutral, 1);
    const std::string text = Read(calibration.traceFilePath);
    for (const char* piece :
         {"theChosenMappingCurve: ", "Modified Mapping curve\n \t X1 \t  newY1 \n",
          "Insert new X1 at dtheMinMapCurveX1, newY1 the rest should be from curve ", "newX1 point \t ",
          "first knot  \t ", "second knot \t ",
          "theOverallMapCurve resampled numKnots now ", "\nSimply using theChosenMappingCurve "}) {
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    }
    // After the match-set line, in this order.
    const size_t match = text.find("Making a match set overallMapping curve line 4012");
    ASSERT_NE(match, std::string::npos);
    EXPECT_LT(match, text.find("Insert new X1"));

    // A model that prints nothing below small tints: the neutral point at its
    // discontinuity is sought pass by pass.
    qvCountedPointer<qvForwardModel> model = CcTestModel();
    model->m_DiscontinuityType = 1;
    model->m_XDiscontinuities = CcCoord({0.03, 0.03, 0.03, 0.03});
    std::vector<CcCurve> curves(4);
    qvLabTriple cmy, black;
    cmy.L = black.L = 50.0;
    cmy.a = cmy.b = black.a = black.b = 0.0;
    // Clears the trace of the mapping part, so that what is read next can only come from
    // MakeNeutralCurve.
    std::filesystem::remove(calibration.traceFilePath);
    calibration.MakeNeutralCurve("Destination", model, cmy, black, curves, 0.7);
    const std::string neutralText = Read(calibration.traceFilePath);
    for (const char* piece : {"Init neutralDC \t  \t ", "scale\t ", "neutralDC \t  \t ",
                              " \t MakeNeutralCurve:\t neutralLab \t ", "neutralLabUpdate \t "}) {
        EXPECT_NE(neutralText.find(piece), std::string::npos) << piece;
    }
    // The order is the search itself: the starting tint is written first, then the updates of the
    // passes, and the neutral colour that was reached comes after them.
    EXPECT_LT(neutralText.find("Init neutralDC"), neutralText.find("neutralLabUpdate"));
    EXPECT_LT(neutralText.find("neutralLabUpdate"), neutralText.find("MakeNeutralCurve:\tneutralLab \t "));
}

}  // namespace
