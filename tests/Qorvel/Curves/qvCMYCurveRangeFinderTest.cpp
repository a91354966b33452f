// The CMY range finder on its own: a search that ends on a fold of the model
// is started again from further points, so the radii reach past the fold.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Curves/qvCMYCurveRangeFinder.h"

namespace {

// A CMY press whose a* rises and falls with cyan: a peak of +20 at cyan
// 0.56 and a trough of -20 at 0.44 around the operating point 0.5; b*
// follows magenta and L* yellow, each in a straight line.
class CMYRangeFoldedModel : public qvForwardModel {
public:
    CMYRangeFoldedModel() : qvForwardModel(qvDeviceSpace::CMYSpace, qvConnectSpace::LabSpace) {}
    CMYRangeFoldedModel(const CMYRangeFoldedModel&) = default;
    qvCountedPointer<qvForwardModel> Clone() const override {
        return qvCountedPointer<qvForwardModel>(new CMYRangeFoldedModel(*this));
    }
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        lab.L = 60.0 - 40.0 * (d[2] - 0.5);
        lab.a = 20.0 * std::sin(0.5 * std::numbers::pi * (d[0] - 0.5) / 0.06);
        lab.b = 40.0 * (d[1] - 0.5);
        return true;
    }
};

}  // namespace

// A search that ends on the fold (where a* stops changing with cyan) must
// not make the next colours count as out of reach: the radii along a* reach
// the peak and the trough.
TEST(qvCMYCurveRangeFinder, SearchesPastAFold) {
    const qvCountedPointer<qvForwardModel> model(new CMYRangeFoldedModel());
    const qvCountedPointer<qvCurve> identity(new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1));
    qvCMYCurveRangeFinder finder(model, {identity, identity, identity}, {0.3, 0.5, 0.7, 0.3, 0.5, 0.7, 0.3, 0.5, 0.7},
                                 nullptr);
    const std::vector<double> radii = finder.FindMaxRadii({0.0, std::numbers::pi});
    RecordProperty("fold radii", std::to_string(radii[0]) + " " + std::to_string(radii[1]));
    EXPECT_NEAR(radii[0], 20.0, 0.1);
    EXPECT_NEAR(radii[1], 20.0, 0.1);
}
