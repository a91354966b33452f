/*
 * Samples a colour model along one spot channel and checks the tone curve fitted to the samples.
 * SpotModel computes Lab values from five tints, so the expected curve is known in closed form.
 * The tests give the model to a qvForwardModelPtr and keep the raw pointer as well, through which
 * they change its response, discontinuity type and onsets before the next curve is created.
 */
#include "Curves/qvSCTVCurve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Utilities/qvException.h"

namespace {

// A five-channel analytic model: each channel darkens along its own Lab
// direction by a power of its tint; the fifth channel's solid colour can be
// set to paper.
class SpotModel : public qvForwardModel {
public:
    SpotModel() : qvForwardModel(qvDeviceSpace(5), qvConnectSpace::LabSpace) {}
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override {
        lab.L = 95.0;
        lab.a = 0.0;
        lab.b = 0.0;
        for (uint32_t i = 0; i < device.GetNumChannels(); ++i) {
            const double t = std::pow(device[i], exponent);
            // Channel 4 at full tint takes L from 95 to 45 and gives a = 8 and b = -20. With
            // strength 0 every tint keeps the paper values.
            lab.L -= strength * 10.0 * (i + 1) * t;
            lab.a += strength * 8.0 * t;
            lab.b -= strength * 5.0 * i * t;
        }
        return true;
    }
    double exponent = 1.0;
    double strength = 1.0;
};

TEST(qvSCTVCurveTest, ChannelsBelowFourAndBeyondTheModelAreRefused) {
    qvForwardModelPtr model(new SpotModel);
    // With five channels only index 4 is left as valid: 3 is the last one below the limit and 5
    // the first one past the end.
    for (uint32_t channel : {0u, 3u, 5u}) {
        try {
            qvCreateSCTVCurve(model, channel);
            ADD_FAILURE() << channel;
        } catch (const qvArgumentException& e) {
            EXPECT_EQ(e.GetCode(), 26);
            EXPECT_EQ(e.GetMessage(), "Invalid channel number for the SCTV curve");
        }
    }
}

TEST(qvSCTVCurveTest, SamplesRunFromTheOnsetToExactlyOne) {
    struct Case {
        uint32_t type;
        double onset;
        double first;
    };
    // Only type 1 moves the first sample to the onset; types 0 and 2 start at 0 although an onset
    // is set.
    const Case cases[] = {{0, 0.1, 0.0}, {1, 0.1, 0.1}, {2, 0.3, 0.0}};
    for (const Case& c : cases) {
        SpotModel* spot = new SpotModel;
        qvForwardModelPtr model(spot);
        spot->m_DiscontinuityType = c.type;
        spot->m_XDiscontinuities = qvDeviceCoord(5);
        spot->m_XDiscontinuities[4] = c.onset;
        std::vector<double> x, y;
        double base = -1.0;
        qvComputeSCTVSamples(model, 4, x, y, base);
        ASSERT_EQ(x.size(), 92u);
        EXPECT_EQ(base, c.first);
        EXPECT_EQ(x.front(), c.first);
        EXPECT_EQ(x.back(), 1.0);
        EXPECT_EQ(y.back(), 1.0);
        for (uint32_t i = 0; i < 91; ++i) {
            // There are 91 equal steps, (1 - 0.1) / 91 wide for an onset of 0.1. The last sample
            // is checked above for exactly 1, without a rounding allowance.
            EXPECT_NEAR(x[i], c.first + i * (1.0 - c.first) / 91.0, 1e-15);
            // The model is linear in V values, so S equals the tint.
            EXPECT_NEAR(y[i], x[i], 1e-12);
        }
    }
}

TEST(qvSCTVCurveTest, FittedCurveFollowsTheSamplesAndKeepsTheOnset) {
    SpotModel* spot = new SpotModel;
    qvForwardModelPtr model(spot);
    spot->exponent = 0.6;
    qvCountedPointer<qvCurve> curve = qvCreateSCTVCurve(model, 4);
    EXPECT_NEAR(curve->Evaluate(1.0), 1.0, 1e-9);
    // The Lab differences grow with t^0.6, so that is the expected tone value, about 0.486 at a
    // tint of 0.3.
    for (double t : {0.1, 0.3, 0.6, 0.9}) EXPECT_NEAR(curve->Evaluate(t), std::pow(t, 0.6), 0.02);

    spot->m_DiscontinuityType = 1;
    spot->m_XDiscontinuities = qvDeviceCoord(5);
    spot->m_XDiscontinuities[4] = 0.1;
    curve = qvCreateSCTVCurve(model, 4);
    EXPECT_NEAR(curve->x1, 0.1, 1e-12);
    // The fitted curve keeps the onset as its x1 and prints nothing for tints below it.
    EXPECT_EQ(curve->Evaluate(0.05), 0.0);
}

TEST(qvSCTVCurveTest, SolidOfThePaperColourIsAnArgumentError) {
    SpotModel* spot = new SpotModel;
    qvForwardModelPtr model(spot);
    // The solid now equals the paper, which leaves no colour difference to measure the tints
    // against.
    spot->strength = 0.0;
    EXPECT_THROW(qvCreateSCTVCurve(model, 4), qvArgumentException);
    spot->strength = 1.0;
    spot->m_DiscontinuityType = 1;
    spot->m_XDiscontinuities = qvDeviceCoord(5);
    // A NaN onset has to end in the same kind of error, even with a usable solid colour.
    spot->m_XDiscontinuities[4] = std::nan("");
    EXPECT_THROW(qvCreateSCTVCurve(model, 4), qvArgumentException);
}

}  // namespace
