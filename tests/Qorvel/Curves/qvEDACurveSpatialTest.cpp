// EDA curves fitted to tint and EDA-value pairs, and from densities.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "Curves/qvEDACurve.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvLogger.h"
#include "qvTestSupport.h"

namespace {

using V = std::vector<double>;

// Tints 0 to `last` in steps of 0.07 with a dot-gain-like EDA response.
void Pairs(double last, V& tints, V& eda) {
    tints.clear();
    eda.clear();
    // Repeated addition of 0.07 drifts by rounding; the 1e-12 keeps the pair at `last` from being
    // lost. For 0.98 this gives 15 pairs, and the next step, 1.05, is past the end.
    for (double t = 0.0; t <= last + 1e-12; t += 0.07) {
        tints.push_back(t);
        eda.push_back(std::pow(t, 0.75));
    }
}

TEST(qvCreateEDACurveSpatial, FitKindAndEndpoint) {
    V tints, eda;
    Pairs(0.98, tints, eda);
    // Polynomial by default, (1, 1) appended.
    auto curve = qvCreateEDACurveSpatial(tints, eda, nullptr);
    // The knot count tells the fits apart: 21 for the polynomial, 201 for Hermite.
    EXPECT_EQ(curve->interpolator->GetNumKnots(), 21u);
    EXPECT_EQ(curve->interpolator->GetXArray().back(), 1.0);
    EXPECT_EQ(curve->Evaluate(1.0), 1.0);
    // The fit need not pass through the pairs, so the middle is held only loosely to 0.5^0.75,
    // about 0.595, while the endpoint above is exact.
    EXPECT_NEAR(curve->Evaluate(0.5), std::pow(0.5, 0.75), 0.05);

    struct Case {
        const char* key;
        uint32_t knots;
    };
    // Presence of "doHermite" is what counts: even with the value 0 it selects the Hermite fit.
    // "doPoly" at 0 does not switch the polynomial off.
    for (const Case& c : {Case{"doHermite", 201}, Case{"doPoly", 21}}) {
        qvDictionary options;
        options.AddSInt32(c.key, 0);
        EXPECT_EQ(qvCreateEDACurveSpatial(tints, eda, &options)->interpolator->GetNumKnots(),
                  c.knots)
            << c.key;
    }
    // "doHermite" of another item type counts as absent.
    qvDictionary typed;
    typed.AddDouble("doHermite", 1.0, true);
    EXPECT_EQ(qvCreateEDACurveSpatial(tints, eda, &typed)->interpolator->GetNumKnots(), 21u);

    // Tints beyond 1 get no appended pair: the curve ends at the largest tint.
    V wide = {0.0, 0.3, 0.6, 0.9, 1.2};
    V wideEda = {0.0, 0.35, 0.66, 0.93, 1.0};
    EXPECT_EQ(qvCreateEDACurveSpatial(wide, wideEda, nullptr)->interpolator->GetXArray().back(),
              1.2);
}

TEST(qvCreateEDACurveSpatial, Discontinuity) {
    V tints, eda;
    Pairs(0.98, tints, eda);
    struct Case {
        int32_t allow;  // -100: absent
        uint32_t mode;
    };
    // An absent AllowY1Change gives mode 1 and 2 is kept as 2, while the out-of-range values 7 and
    // -1 both end as 3.
    for (const Case& c : {Case{-100, 1}, Case{2, 2}, Case{7, 3}, Case{-1, 3}}) {
        qvDictionary options;
        // The list starts with y0 = 0.1 and x1 = 0.05.
        options.AddDoubleList("Discontinuity", {0.1, 0.05, 0.2}, false);
        options.AddDouble("HighlightContrast", 0.7, true);
        if (c.allow != -100) options.AddSInt32("AllowY1Change", c.allow);
        const auto curve = qvCreateEDACurveSpatial(tints, eda, &options);
        EXPECT_EQ(curve->y0, 0.1);
        EXPECT_EQ(curve->x1, 0.05);
        EXPECT_EQ(curve->highlightContrast, 0.7);
        EXPECT_EQ(static_cast<uint32_t>(curve->allowY1ChangeMode), c.mode) << c.allow;
        // An input of 0.01 is below x1, so the result is y0 itself and not the fitted value.
        EXPECT_EQ(curve->Evaluate(0.01), 0.1);
    }
    // x1 of 0 or below: the fitted curve, no discontinuity options read.
    qvDictionary none;
    // With x1 at 0 the y0 of 0.3 must not reach the curve, and the AllowY1Change set next must
    // leave the mode at 0.
    none.AddDoubleList("Discontinuity", {0.3, 0.0, 0.2}, true);
    none.AddSInt32("AllowY1Change", 2);
    const auto plain = qvCreateEDACurveSpatial(tints, eda, &none);
    EXPECT_EQ(plain->x1, 0.0);
    EXPECT_EQ(plain->y0, 0.0);
    EXPECT_EQ(static_cast<uint32_t>(plain->allowY1ChangeMode), 0u);

    qvDictionary bad;
    bad.AddDoubleList("Discontinuity", {0.0, 0.1}, false);
    EXPECT_EQ(Failure([&] { qvCreateEDACurveSpatial(tints, eda, &bad); }),
              std::make_pair(27, std::string("Discontinuity array must have 3 doubles")));
    // Two tints with a single EDA value: the lists must be of equal length.
    EXPECT_EQ(Failure([&] { qvCreateEDACurveSpatial({0.0, 0.5}, {0.0}, nullptr); }).first, 27);
}

// Collects the lines the engine log receives.
class Capture : public qvLogger {
public:
    // Holds a pointer to the test's vector, which must therefore outlive the logger's
    // registration.
    explicit Capture(std::vector<std::string>* lines) : lines(lines) {}
    void Write(int32_t, const std::string& line) override { lines->push_back(line); }
    std::vector<std::string>* lines;
};

TEST(qvCreateEDACurveSpatial, VerboseTraceGoesToTheLog) {
    std::vector<std::string> lines;
    qvLogger::RegisterLogger(new Capture(&lines));
    // The level is shared by the whole engine, so it is saved here and put back, and the loggers
    // removed, before the assertions, which could leave the test early.
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(3);
    qvDictionary options;
    // The item turns the trace on by being present, even with the value 0.
    options.AddSInt32("verbose", 0);
    options.AddSInt32("doHermite", 1);
    // The tints stop at 0.5, which makes the function add the (1, 1) endpoint and log that it did.
    // The pairs listed in the trace are still just these two.
    qvCreateEDACurveSpatial({0.0, 0.5}, {0.0, 0.6}, &options);
    qvLogger::SetLevel(level);
    qvLogger::RemoveAllLoggers();

    const char* expected[] = {
        "qvCreateEDACurveSpatial: Verbose mode turned on",
        "Qorvel Version Auto 1.1.0.4561",
        "qvCreateEDACurveSpatial: Doing Hermite fitting",
        "qvCreateEDACurveSpatial: added a tint patch for 1.0 endpoint",
        "qvCreateEDACurveSpatial: before creating fitter curve",
        " 0.000000000\t 0.000000000",
        " 0.500000000\t 0.600000000",
        "qvCreateEDACurveSpatial: after the create",
        "qvCreateEDACurveSpatial: after FitCurve call",
        "qvCreateEDACurveSpatial: finished, curve being returned has 201 knots",
    };
    // Fatal, because the loop indexes `expected` by the number of captured lines.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string text = expected[i];
        ASSERT_GE(line.size(), text.size());
        // Only the end of a line is compared, so the log may put a prefix before the text. The
        // size check above keeps the subtraction from wrapping around.
        EXPECT_EQ(line.substr(line.size() - text.size()), text);
    }
}

TEST(qvCreateEDACurveFromDensities, MurrayDavies) {
    // Two patches of tint 0 show that the paper density is an average: (0.09 + 0.11) / 2 = 0.1.
    const V tints = {0.0, 0.0, 0.4, 0.7, 1.0};
    const V tintDensities = {0.09, 0.11, 0.8, 1.1, 1.5};
    const V solids = {1.5, 1.5, 1.5, 1.5, 1.5};
    double paper = 0.0, solid = 0.0;
    V eda;
    // The last three arguments are outputs: the averaged paper and solid densities and one EDA
    // value per tint.
    const auto curve =
        qvCreateEDACurveFromDensities(tints, tintDensities, solids, nullptr, paper, solid, eda);
    EXPECT_NEAR(paper, 0.1, 1e-15);
    EXPECT_EQ(solid, 1.5);
    ASSERT_EQ(eda.size(), 5u);
    // Tint 0 is set to exactly 0 and not computed. The formula would give about -0.024 for the
    // density 0.09 and 0.024 for 0.11, as neither equals the average.
    EXPECT_EQ(eda[0], 0.0);
    EXPECT_EQ(eda[1], 0.0);
    // The exponents are differences from the averaged paper: 0.1 - 0.8 = -0.7 for the tint and 0.1
    // - 1.5 = -1.4 for the solid.
    EXPECT_NEAR(eda[2], (1 - std::pow(10.0, -0.7)) / (1 - std::pow(10.0, -1.4)), 1e-12);
    EXPECT_NEAR(eda[2], 0.8337, 1e-4);
    EXPECT_NEAR(eda[4], 1.0, 1e-12);
    EXPECT_EQ(curve->Evaluate(1.0), 1.0);

    // Without a tint of 0 there is no paper density to average. An empty list of solids, tried
    // after it, is refused with the same code.
    const std::pair<int32_t, std::string> empty{27, "Attempt to Average an empty Vector"};
    EXPECT_EQ(Failure([&] {
                  qvCreateEDACurveFromDensities({0.2, 1.0}, {0.5, 1.5}, {1.5, 1.5}, nullptr,
                                                paper, solid, eda);
              }),
              empty);
    EXPECT_EQ(Failure([&] {
                  qvCreateEDACurveFromDensities({0.0, 1.0}, {0.1, 1.5}, {}, nullptr, paper,
                                                solid, eda);
              }).first,
              27);
    // A solid as light as the paper has no Murray-Davies value.
    EXPECT_EQ(Failure([&] {
                  qvCreateEDACurveFromDensities({0.0, 1.0}, {0.1, 0.1}, {0.1, 0.1}, nullptr,
                                                paper, solid, eda);
              }).first,
              27);
}

}  // namespace
