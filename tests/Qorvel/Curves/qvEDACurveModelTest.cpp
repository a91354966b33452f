// EDA curves predicted by a forward model.
#include <gtest/gtest.h>

#include <cmath>

#include "ColorSpaces/qvConnectSpace.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "ColorSpaces/qvEDAColorimetric.h"
#include "Curves/qvEDACurve.h"
#include "ForwardModels/qvForwardModel.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

// A CMYK process whose single-channel tints move every tristimulus value the
// same fraction a(t) = t^0.7 of the way from paper to solid, so every EDA
// method must recover a(t).
class DotGainModel : public qvForwardModel {
public:
    explicit DotGainModel(double discontinuity = 0.0)
        : qvForwardModel(qvDeviceSpace::CMYKSpace, qvConnectSpace::LabSpace) {
        if (discontinuity != 0.0) {
            m_DiscontinuityType = 1;
            m_XDiscontinuities = qvDeviceCoord(4);
            m_XDiscontinuities[0] = discontinuity;
        }
    }
    bool EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) override {
        static const double kSolids[4][3] = {
            {15, 22, 55}, {35, 18, 30}, {75, 80, 9}, {3, 3, 3}};
        double x = 90, y = 93, z = 78;
        for (uint32_t c = 0; c < 4; ++c) {
            const double a = std::pow(device[c], 0.7);
            x += a * (kSolids[c][0] - 90);
            y += a * (kSolids[c][1] - 93);
            z += a * (kSolids[c][2] - 78);
        }
        xyz = qvXYZ(x, y, z);
        return true;
    }
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override {
        qvXYZ xyz;
        EvaluateXYZ(device, xyz);
        lab = m_ConvertXYZLab.XYZtoLab(xyz);
        return true;
    }
};

// A CMYK process whose tints move X, Y and Z by different fractions of the
// way from paper to solid (t^1.3, t^0.8, t): the XYZ method must follow the
// component of the channel's colorant and the RGB method the mixture that
// makes up its linear RGB component.
constexpr double kEDAModelExponents[3] = {1.3, 0.8, 1.0};
constexpr double kEDAModelPaper[3] = {90, 93, 78};
constexpr double kEDAModelSolids[4][3] = {{15, 22, 55}, {35, 18, 30}, {75, 80, 9}, {3, 3, 3}};

class EDAModelComponentProcess : public qvForwardModel {
public:
    EDAModelComponentProcess() : qvForwardModel(qvDeviceSpace::CMYKSpace, qvConnectSpace::LabSpace) {}
    static std::vector<double> Tint(uint32_t channel, double t) {
        std::vector<double> xyz(3);
        for (int k = 0; k < 3; ++k) {
            xyz[k] = kEDAModelPaper[k] + std::pow(t, kEDAModelExponents[k]) *
                                              (kEDAModelSolids[channel][k] - kEDAModelPaper[k]);
        }
        return xyz;
    }
    bool EvaluateXYZ(const qvDeviceCoord& device, qvXYZ& xyz) override {
        double v[3] = {kEDAModelPaper[0], kEDAModelPaper[1], kEDAModelPaper[2]};
        for (uint32_t c = 0; c < 4; ++c) {
            const std::vector<double> tint = Tint(c, device[c]);
            for (int k = 0; k < 3; ++k) v[k] += tint[k] - kEDAModelPaper[k];
        }
        xyz = qvXYZ(v[0], v[1], v[2]);
        return true;
    }
    bool Evaluate(const qvDeviceCoord& device, qvLabTriple& lab) override {
        qvXYZ xyz;
        EvaluateXYZ(device, xyz);
        lab = m_ConvertXYZLab.XYZtoLab(xyz);
        return true;
    }
};

qvDictionary Options(int32_t method) {
    qvDictionary options;
    options.AddSInt32("EDAColorimetricCurveUseMethod", method);
    return options;
}

}  // namespace

TEST(qvEDACurveFromModel, BothMethodsRecoverTheDotArea) {
    const qvForwardModelPtr model(new DotGainModel);
    for (int32_t method : {0, 1}) {
        const qvDictionary options = Options(method);
        for (uint32_t channel = 0; channel < 4; ++channel) {
            SCOPED_TRACE(testing::Message() << "method " << method << " channel " << channel);
            const qvCountedPointer<qvCurve> curve = qvCreateEDACurve(model, channel, &options);
            EXPECT_NEAR(curve->Evaluate(0.0), 0.0, 1e-9);
            EXPECT_NEAR(curve->Evaluate(1.0), 1.0, 1e-9);
            for (double t : {0.1, 0.25, 0.5, 0.75, 0.9})
                EXPECT_NEAR(curve->Evaluate(t), std::pow(t, 0.7), 0.02) << t;
        }
    }
    // Without options the XYZ method is used.
    const qvCountedPointer<qvCurve> plain = qvCreateEDACurve(model, 2, nullptr);
    EXPECT_NEAR(plain->Evaluate(0.5), std::pow(0.5, 0.7), 0.02);
}

TEST(qvEDACurveFromModel, EachMethodFollowsTheChannelsOwnComponent) {
    // Cyan, magenta, yellow and black use X, Y, Z and Y in the XYZ method and
    // R, G, B and G of the linear RGB in the RGB method.
    const qvForwardModelPtr model(new EDAModelComponentProcess);
    const struct {
        int32_t method;
        uint32_t channel;
        uint32_t component;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 3, 1},
                 {1, 0, 0}, {1, 1, 1}, {1, 2, 2}, {1, 3, 1}};
    const std::vector<double> paper(kEDAModelPaper, kEDAModelPaper + 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " channel " << c.channel);
        const qvDictionary options = Options(c.method);
        const qvCountedPointer<qvCurve> curve = qvCreateEDACurve(model, c.channel, &options);
        const auto space = [&](const std::vector<double>& xyz) {
            return c.method == 0 ? xyz : qvEDAColorimetric(xyz);
        };
        const double p = space(paper)[c.component];
        const double s = space(EDAModelComponentProcess::Tint(c.channel, 1.0))[c.component];
        for (double t : {0.1, 0.25, 0.5, 0.75, 0.9}) {
            const double expected = (p - space(EDAModelComponentProcess::Tint(c.channel, t))[c.component]) / (p - s);
            EXPECT_NEAR(curve->Evaluate(t), expected, 0.01) << t;
        }
    }
}

TEST(qvEDACurveFromModel, TheModelsDiscontinuityMovesTheCurvesStart) {
    // Model discontinuity 0.04: applied with options (even empty ones), not without.
    const qvForwardModelPtr gapped(new DotGainModel(0.04));
    const qvDictionary empty;
    EXPECT_EQ(qvCreateEDACurve(gapped, 0, &empty)->Evaluate(0.03), 0.0);
    EXPECT_GT(qvCreateEDACurve(gapped, 0, nullptr)->Evaluate(0.03), 0.0);

    // Caller's (0, 0.02, 0.05): a model discontinuity above x1 replaces it,
    // one below leaves it; the caller's options are never changed.
    qvDictionary options;
    options.AddDoubleList("Discontinuity", {0.0, 0.02, 0.05}, false);
    EXPECT_EQ(qvCreateEDACurve(gapped, 0, &options)->Evaluate(0.03), 0.0);
    const qvForwardModelPtr small(new DotGainModel(0.01));
    EXPECT_GE(qvCreateEDACurve(small, 0, &options)->Evaluate(0.03), 0.05 - 1e-9);
    const std::vector<double>* kept = nullptr;
    ASSERT_EQ(options.GetDoubleList("Discontinuity", kept), 0);
    EXPECT_EQ(*kept, (std::vector<double>{0.0, 0.02, 0.05}));
}

TEST(qvEDACurveFromModel, BadOptionsAndChannelsAreRefused) {
    const qvForwardModelPtr model(new DotGainModel);
    for (int32_t method : {2, -1}) {
        const qvDictionary options = Options(method);
        EXPECT_EQ(Failure([&] { qvCreateEDACurve(model, 0, &options); }),
                  std::make_pair(27, std::string("qvCreateEDACurve using a forward model "
                                                 "EDAColorimetricCurveUseMethod can only be "
                                                 "0..1, (XYZ or RGB)")));
    }
    qvDictionary twoValues;
    twoValues.AddDoubleList("Discontinuity", {0.0, 0.02}, false);
    EXPECT_EQ(Failure([&] { qvCreateEDACurve(model, 0, &twoValues); }),
              std::make_pair(27, std::string("Discontinuity array must have 3 doubles")));
    EXPECT_EQ(Failure([&] { qvCreateEDACurve(model, 4, nullptr); }).first, 29);
}
