// Continuous forward models: the taper of planar discontinuities, the walk
// through nested transformed models and the failures.
#include "ForwardModels/qvContinuousForwardModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "ForwardModels/qvTestModel.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Qorvel/ForwardModels/LutTestSupport.h"
#include "Utilities/qvLogger.h"
#include "qvTestSupport.h"

namespace {

const uint32_t kContinuousCMYK = qvICCSignature("CMYK");

// Gives three encoded values between 0 and 1, the first falling with the mean ink: inks 0.1, 0.2,
// 0.6, 0.3 have mean 0.3 and give 0.73. It needs at least two inputs, because the other two values
// read the first and second.
LutNodeFunction ContinuousGrey() {
    return [](const std::vector<double>& x) {
        double m = 0.0;
        for (double v : x) m += v;
        m /= double(x.size());
        return std::vector<double>{1.0 - 0.9 * m, 0.5 + 0.05 * x[0], 0.5 - 0.05 * x[1]};
    };
}

// A CMYK table model; with jump, channel 2's input table holds 0 up to 0.25
// and then jumps to 0.3.
qvCountedPointer<qvLutAtoBForwardModel> ContinuousLutModel(bool jump) {
    qvICCProfilePtr p = LutTestProfile("prtr", kContinuousCMYK, "Lab ");
    p->SetTag(qvICCSignature("wtpt"), LutTestXYZTag(96.42, 100, 82.49));
    qvICCLut16TagPtr lut = LutTest16(4, 3, 5, ContinuousGrey(), 4081, 2);
    if (jump) {
        // The size matches the 4081 entries asked of LutTest16. With 4080 steps, the position 0.25
        // falls exactly on entry 1020.
        std::vector<double> table(4081);
        // Entry 1019 is 0 and entry 1020 is 0.3. From there 3060 steps lead to 1.0 at the last
        // entry, so the curve still covers full ink.
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = i < 1020 ? 0.0 : 0.3 + 0.7 * double(i - 1020) / 3060.0;
        lut->SetInputCurve(2, qvICCCurveTag::Create(table));
    }
    p->SetTag(qvICCSignature("A2B0"), lut);
    return qvCountedPointer<qvLutAtoBForwardModel>(new qvLutAtoBForwardModel(*p, 0));
}

// Identity curves starting at the given positions (all 0: no discontinuity).
qvDeviceCoordTransformationPtr ContinuousCurves(std::vector<double> positions) {
    std::vector<qvCountedPointer<qv1DFunction>> functions;
    // Each channel gets an interpolator of its own, handed to a counted pointer. The curves are
    // straight lines without a jump: a discontinuity is declared by the position alone.
    for (int i = 0; i < 4; ++i) {
        auto* knots = new qv1DLinearInterpolator();
        knots->SetKnots({0.0, 1.0}, {0.0, 1.0});
        functions.push_back(qvCountedPointer<qv1DFunction>(knots));
    }
    qvDeviceCoord p(4);
    // Reads four entries, so the list must have at least four.
    for (uint32_t i = 0; i < 4; ++i) p[i] = positions[i];
    return qvDeviceCoordTransformationPtr(
        new qvCurveDeviceCoordTransformation(qvDeviceSpace::CMYKSpace, p, functions));
}

// Keeps the concrete pointer type, which the tests pass to qvCreateContinuousTransformedModel;
// they convert it where a plain model is asked for.
qvCountedPointer<qvTransformedForwardModel> ContinuousTransformed(
    const qvDeviceCoordTransformationPtr& t, const qvForwardModelPtr& m) {
    return qvCountedPointer<qvTransformedForwardModel>(new qvTransformedForwardModel(t, m));
}

qvDeviceCoord ContinuousCoord(std::vector<double> v) {
    qvDeviceCoord c(static_cast<uint32_t>(v.size()));
    for (uint32_t i = 0; i < v.size(); ++i) c[i] = v[i];
    return c;
}

// The tapered curves of a result.
const std::vector<qvCountedPointer<qvCurve>>& ContinuousResultCurves(const qvForwardModelPtr& r) {
    // Call this only with a wrapped result. A continuous model that came back as itself need not
    // be a transformed model with curves.
    auto* transformed = dynamic_cast<qvTransformedForwardModel*>(r.Get());
    EXPECT_NE(transformed, nullptr);
    auto* curves = dynamic_cast<qvCurveDeviceCoordTransformation*>(transformed->GetTransform().Get());
    EXPECT_NE(curves, nullptr);
    // A reference into the result's transformation: the result must stay alive while the curves
    // are read.
    return curves->m_vcpCurve;
}

// Writes into a list owned by the test, so the lines can still be read once the logger has been
// removed.
class ContinuousCapture : public qvLogger {
public:
    explicit ContinuousCapture(std::vector<std::string>* lines) : lines(lines) {}
    // Keeps lines of every level, as the level is ignored.
    void Write(int32_t, const std::string& line) override { lines->push_back(line); }
    // Not owned; the list has to outlive the logger's registration.
    std::vector<std::string>* lines;
};

TEST(qvContinuousForwardModel, TheCubicSectionAndTheOnsetSlope) {
    // Ends and slopes of the cubic.
    EXPECT_EQ(qvEvaluateCubicSection(0.0, 0.4, 0.3, 2.0, 0.5), 0.0);
    // The arguments are the place, the interval's length, the value at its end, and the slopes at
    // its start and end. The curve starts at 0.
    EXPECT_NEAR(qvEvaluateCubicSection(0.4, 0.4, 0.3, 2.0, 0.5), 0.3, 1e-15);
    // Slopes are checked by one-sided differences. For this cubic the step leaves an error below
    // 1e-6, well inside the 1e-5 allowed.
    const double h = 1e-7;
    EXPECT_NEAR(qvEvaluateCubicSection(h, 0.4, 0.3, 2.0, 0.5) / h, 2.0, 1e-5);
    EXPECT_NEAR((0.3 - qvEvaluateCubicSection(0.4 - h, 0.4, 0.3, 2.0, 0.5)) / h, 0.5, 1e-5);
    // The expected 2.0 equals the value 0.5 divided by the position 0.25.
    EXPECT_EQ(qvTaperOnsetSlope(0.25, 0.5), 2.0);
    // A position of zero is refused here. Tapering a whole model still copes with channels at 0,
    // because those are raised to 0.0025 first.
    EXPECT_EQ(Failure([] { qvTaperOnsetSlope(0.0, 1.0); }),
              std::make_pair(31, std::string("Cannot taper onset with discontinuity at zero.")));
    EXPECT_EQ(Failure([] { qvEvaluateCubicSection(0.1, 0.0, 1.0, 1.0, 1.0); }),
              std::make_pair(31, std::string("Cubic section interval length must be greater than zero.")));
}

TEST(qvContinuousForwardModel, MethodsTypesAndMessages) {
    const qvForwardModelPtr smooth(ContinuousLutModel(false));
    ASSERT_EQ(smooth->m_DiscontinuityType, 0u);
    // Type 0 means nothing to remove: the same object comes back whatever the method, even 1,
    // which is refused for a stepped table.
    for (uint32_t method : {0u, 1u, 7u}) {
        qvForwardModelPtr result;
        qvCreateContinuousForwardModel(smooth, result, method);
        EXPECT_EQ(result.Get(), smooth.Get()) << method;
    }
    // The model finds the jump in its input table while it is built; nothing sets the type here.
    const qvForwardModelPtr stepped(ContinuousLutModel(true));
    ASSERT_EQ(stepped->m_DiscontinuityType, 1u);
    const qvForwardModelPtr nonPlanar(ContinuousLutModel(true));
    // Set by hand, as the table itself has a jump of type 1.
    nonPlanar->m_DiscontinuityType = 2;
    // Neither a table model nor a transformed one, but marked as having a discontinuity.
    const qvForwardModelPtr other(new qvTestModel({qvColorantCyan, qvColorantMagenta}));
    other->m_DiscontinuityType = 1;
    struct Case {
        qvForwardModelPtr model;
        uint32_t method;
        int32_t code;
        const char* message;
    };
    // Methods 1 and 5 fail with different messages on the stepped table, while 0xFFFFFFFF is
    // accepted and tapers it. For the plain test model the same two methods raise no error and
    // leave the result empty.
    const Case cases[] = {
        {nonPlanar, 0, 23, "Unsupported discontinuity type in forward model."},
        {stepped, 1, 23, "Unsupported discontinuity removal eRemove1DInputCurves."},
        {stepped, 5, 23, "Unsupported discontinuity removal method requested."},
        {stepped, 0xFFFFFFFFu, 0, ""},
        {other, 1, 0, ""},
        {other, 5, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Starts with a model in place, so that a result left alone, emptied or replaced can be
        // told apart.
        qvForwardModelPtr result(ContinuousLutModel(false));
        // Compared only after a failure, when the result still holds this model; after a success
        // the object may be gone.
        qvForwardModel* before = result.Get();
        EXPECT_EQ(Failure([&] { qvCreateContinuousForwardModel(c.model, result, c.method); }),
                  std::make_pair(c.code, std::string(c.message)));
        if (c.code != 0) EXPECT_EQ(result.Get(), before);  // a failure leaves it
        else if (c.model.Get() == other.Get()) EXPECT_TRUE(result.IsEmpty());
        else EXPECT_NE(dynamic_cast<qvTransformedForwardModel*>(result.Get()), nullptr);
    }
}

// A table model whose channel 2 jumps at 0.25: the curves follow the table's
// input curve from the position on and rise from 0 below it; the given model
// is left as it was.
TEST(qvContinuousForwardModel, TapersATableModel) {
    const qvCountedPointer<qvLutAtoBForwardModel> lut = ContinuousLutModel(true);
    const qvForwardModelPtr model(lut);
    // Channel 2 lies above its jump at 0.25 and the others above 0.0025, so every channel is where
    // the new curves must agree with the old ones.
    const qvDeviceCoord probe = ContinuousCoord({0.1, 0.2, 0.6, 0.3});
    qvLabTriple before;
    ASSERT_TRUE(model->Evaluate(probe, before));

    qvForwardModelPtr result;
    qvCreateContinuousForwardModel(model, result, 0);
    EXPECT_EQ(result->m_DiscontinuityType, 0u);
    // The type is cleared on the result only. Together with the unchanged L below, this shows that
    // the given model was not altered.
    EXPECT_EQ(lut->m_DiscontinuityType, 1u);
    qvLabTriple after;
    ASSERT_TRUE(model->Evaluate(probe, after));
    EXPECT_EQ(after.L, before.L);

    const auto& curves = ContinuousResultCurves(result);
    ASSERT_EQ(curves.size(), 4u);
    // The first entry after the jump, on the table's scale of 0 to 1: 0.25.
    const double position = 1020.0 / 4080.0;
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Positions 0 are raised to 0.0025: 1600 samples.
        const std::vector<double>& x = curves[i]->interpolator->GetXArray();
        const std::vector<double>& y = curves[i]->interpolator->GetYArray();
        ASSERT_EQ(x.size(), 1600u);
        EXPECT_EQ(y[0], 0.0);
        EXPECT_EQ(x.back(), 1.0);
        // Every 37th sample is enough; that checks 44 of the 1600 points.
        for (size_t k = 0; k < x.size(); k += 37) {
            // What the original table gives: for channel 2, 0 below the jump and then a line, for
            // example 0.65 at 0.625. The other channels pass through unchanged.
            const double chain = i == 2 ? (x[k] < position ? 0.0 : 0.3 + 0.7 * (x[k] - position) / 0.75)
                                        : x[k];
            const double p = i == 2 ? position : 0.0025;
            // Below the position the taper replaces the original values on purpose, so they are
            // not compared.
            if (x[k] >= p) {
                EXPECT_NEAR(y[k], chain, 1e-9) << x[k];
            }
        }
    }
    // Below the position channel 2 rises monotonically from 0 towards 0.3.
    const std::vector<double>& y2 = curves[2]->interpolator->GetYArray();
    const std::vector<double>& x2 = curves[2]->interpolator->GetXArray();
    // Below any curve value, so the first sample, 0, passes.
    double last = -1.0;
    // Needs no bound on k: x ends at 1.0, beyond the position, as checked above.
    for (size_t k = 0; x2[k] < position; ++k) {
        EXPECT_GE(y2[k], last);
        last = y2[k];
    }
    // The last sample before the jump comes close to 0.3 without passing it, so the step has been
    // closed.
    EXPECT_GT(last, 0.25);
    EXPECT_LT(last, 0.3);
    // Above the position the continuous model predicts the given model.
    qvLabTriple made;
    ASSERT_TRUE(result->Evaluate(probe, made));
    // Channel 2 at 0.6 becomes about 0.627 by the table's line. The tolerance leaves room for
    // reading it from 1600 samples.
    EXPECT_NEAR(made.L, before.L, 1e-3);
    EXPECT_NEAR(made.a, before.a, 1e-3);
}

TEST(qvContinuousForwardModel, SampleCountsFromThePositions) {
    const qvForwardModelPtr smooth(ContinuousLutModel(false));
    struct Case {
        std::vector<double> positions;
        // The count is 4 divided by the smallest position: 4 for 1.0 and 80 for 0.05. Positions
        // under 0.0025 are raised to it, so 0.001 gives 1600 and not 4000.
        size_t samples;
    };
    // The given model's positions count: 1.3 is lowered to 1.0.
    const Case cases[] = {{{1.3, 1.0, 1.0, 1.0}, 4}, {{0.001, 0.5, 0.5, 0.5}, 1600}, {{0.5, 0.5, 0.05, 0.5}, 80}};
    for (const Case& c : cases) {
        qvForwardModelPtr result;
        std::vector<double> curvePositions = c.positions;
        // The curves themselves get positions below 1, while the model is given the raw ones after
        // it is built. The two then differ, which shows whose positions are used.
        for (double& v : curvePositions) v = std::min(v, 0.999);
        const qvCountedPointer<qvTransformedForwardModel> model =
            ContinuousTransformed(ContinuousCurves(curvePositions), smooth);
        for (uint32_t i = 0; i < 4; ++i) model->m_XDiscontinuities[i] = c.positions[i];
        const auto failure = Failure([&] { qvCreateContinuousForwardModel(qvForwardModelPtr(model), result, 0); });
        ASSERT_EQ(failure.first, 0) << failure.second;
        const auto& curves = ContinuousResultCurves(result);
        ASSERT_EQ(curves.size(), 4u);
        // Channel 1 stands at 0.5 in the last two cases and still gets 1600 and 80 samples: the
        // smallest position of all channels sets the count for every curve.
        EXPECT_EQ(curves[1]->interpolator->GetXArray().size(), c.samples);
        if (c.samples == 4) {
            EXPECT_EQ(curves[1]->interpolator->GetXArray(), (std::vector<double>{0, 1.0 / 3, 2.0 / 3, 1}));
            // At its position (1.0) the curve takes the chain's value, not the cubic's.
            EXPECT_EQ(curves[1]->interpolator->GetYArray().back(), 1.0);
        }
        // The continuous model the result wraps is the given one.
        auto* t = dynamic_cast<qvTransformedForwardModel*>(result.Get());
        // The inner model is shared and not copied.
        EXPECT_EQ(t->GetForwardModel().Get(), smooth.Get());
    }
}

// The walk examines at most five nested transformed models.
TEST(qvContinuousForwardModel, NestingLevelsAndDeviceLinks) {
    const qvForwardModelPtr smooth(ContinuousLutModel(false));
    // One level, the deepest that is accepted, and the first that is too deep.
    for (int levels : {1, 5, 6}) {
        qvCountedPointer<qvTransformedForwardModel> model =
            ContinuousTransformed(ContinuousCurves({0.3, 0, 0, 0}), smooth);
        // Wraps outwards: the position 0.3 stays on the innermost transformation and each new
        // layer has none, so the walk has to go all the way in to find it.
        for (int k = 1; k < levels; ++k)
            model = ContinuousTransformed(ContinuousCurves({0, 0, 0, 0}), qvForwardModelPtr(model));
        // The outermost layer has no position of its own and takes its type from the model inside.
        // Without that the call would return early and the depth would not be tested.
        ASSERT_EQ(model->m_DiscontinuityType, 1u);
        qvForwardModelPtr result;
        const auto failure = Failure([&] { qvCreateContinuousForwardModel(qvForwardModelPtr(model), result, 0); });
        if (levels <= 5) {
            EXPECT_EQ(failure.first, 0) << failure.second;
            EXPECT_EQ(ContinuousResultCurves(result).size(), 4u);
        } else {
            EXPECT_EQ(failure, std::make_pair(23, std::string("Could not separate out a Continuous Forward model.")));
        }
    }
    // A transformed model that is continuous itself is returned unwrapped.
    qvCountedPointer<qvTransformedForwardModel> plain =
        ContinuousTransformed(ContinuousCurves({0, 0, 0, 0}), smooth);
    qvForwardModelPtr result;
    qvCreateContinuousTransformedModel(plain, result);
    EXPECT_EQ(result.Get(), static_cast<qvForwardModel*>(plain.Get()));

    // A device link over a model with discontinuities: the line goes to the log.
    qvICCProfilePtr p = qvICCProfile::Create();
    p->GetHeader().SetDeviceClass(qvICCSignature("link"));
    p->GetHeader().SetColorSpace(kContinuousCMYK);
    p->GetHeader().SetPCS(kContinuousCMYK);
    // The link maps CMYK to itself, so the refusal below cannot be due to what it does to the
    // inks.
    p->SetTag(qvICCSignature("A2B0"), LutTestAtoB(4, 4, 3, [](const std::vector<double>& x) { return x; }));
    const qvForwardModelPtr inner(ContinuousLutModel(false));
    qvCountedPointer<qvTransformedForwardModel> linked = ContinuousTransformed(
        qvDeviceCoordTransformationPtr(new qvDeviceLinkTransformation(*p)), inner);
    // Both types are set by hand after the wrapping, as the inner table has no jump.
    inner->m_DiscontinuityType = 1;
    linked->m_DiscontinuityType = 1;
    std::vector<std::string> lines;
    qvLogger::RegisterLogger(new ContinuousCapture(&lines));
    // Failure catches the error, so the logger is removed below even though the call throws.
    const auto failure = Failure([&] { qvCreateContinuousTransformedModel(linked, result); });
    // Has to happen before the list goes out of scope, since the logger writes through a plain
    // pointer.
    qvLogger::RemoveAllLoggers();
    EXPECT_EQ(failure, std::make_pair(23, std::string("Unsupported transformed forward model, not allowed "
                                                      "DVL coord transform with discontinuous forward model.")));
    // Other lines may be logged too; one that contains the text is enough.
    bool logged = false;
    for (const std::string& line : lines)
        logged = logged || line.find("ERROR ==== We found a bad transformed forward model that should "
                                     "never have occurred") != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
