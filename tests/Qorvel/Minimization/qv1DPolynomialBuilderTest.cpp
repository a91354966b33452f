// The constrained one-dimensional polynomial builder.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Minimization/qv1DPolynomialBuilder.h"
#include "Utilities/qvException.h"
#include "qvTestSupport.h"

namespace {

using V = std::vector<double>;

// The degree is held between 1 and 9: 0 is raised to 1, while 12 and 4000000000 are lowered to 9.
TEST(qv1DPolynomialBuilder, DegreeClamps) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {5, 5}, {9, 9}, {12, 9},
                                                   {4000000000u, 9}};
    for (const auto& [requested, degree] : cases) {
        const qv1DPolynomialBuilder builder(requested);
        EXPECT_EQ(builder.m_uDegreesOfFreedom, degree) << requested;
        EXPECT_EQ(builder.m_dRegularization, 0.0);
        // Ten distinct abscissae are just enough for the ten coefficients of degree 9, so every
        // case in the table can be built from the same data.
        const auto p = builder.Build(V{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9},
                                     V(10, 1.0), {}, {});
        // A degree n polynomial has n + 1 coefficients, ordered from the constant up, so the last
        // exponent is the degree itself.
        EXPECT_EQ(p->GetCoefficients().size(), degree + 1u);
        EXPECT_EQ(p->GetExponents().back(), qvPolynomial::Tuple{degree});
    }
}

TEST(qv1DPolynomialBuilder, Fits) {
    qv1DPolynomialBuilder line(1);
    auto p = line.Build({0, 1, 2}, {0, 1, 2}, {}, {});
    EXPECT_NEAR(p->GetCoefficients()[0], 0.0, 1e-12);
    EXPECT_NEAR(p->GetCoefficients()[1], 1.0, 1e-12);

    // Fixed points alone determine a line.
    p = line.Build({0.2, 0.4, 0.9}, {5, -3, 8}, {0, 1}, {1, 3});
    // The points (0, 1) and (1, 3) give y = 1 + 2x and use up both coefficients. The three data
    // points, which lie far off that line, have no influence.
    EXPECT_NEAR(p->GetCoefficients()[0], 1.0, 1e-12);
    EXPECT_NEAR(p->GetCoefficients()[1], 2.0, 1e-12);

    // Of three coefficients the two fixed points take two, leaving one for the data. Both ends
    // must be met exactly, however badly the data fit.
    qv1DPolynomialBuilder quadratic(2);
    p = quadratic.Build({0.5, 0.75}, {0.9, 0.1}, {0, 1}, {0, 1});
    EXPECT_NEAR(p->Evaluate({0.0}), 0.0, 1e-12);
    EXPECT_NEAR(p->Evaluate({1.0}), 1.0, 1e-12);

    // Regularisation pulls the higher coefficients towards 0, not the constant.
    qv1DPolynomialBuilder ridge(1);
    // The slope is crushed to 0 and the free constant then settles at the mean of 2, 3 and 4,
    // which is 3.
    ridge.m_dRegularization = 1e9;
    p = ridge.Build({0, 0.5, 1}, {2, 3, 4}, {}, {});
    EXPECT_NEAR(p->GetCoefficients()[1], 0.0, 1e-6);
    EXPECT_NEAR(p->GetCoefficients()[0], 3.0, 1e-6);

    // Copies are independent builders.
    qv1DPolynomialBuilder copy(ridge);
    // The data lie on y = 2 + 2x, so a slope of 2 shows that the copy uses its own regularisation
    // and not the 1e9 still set in `ridge`.
    copy.m_dRegularization = 0.0;
    EXPECT_NEAR(copy.Build({0, 0.5, 1}, {2, 3, 4}, {}, {})->GetCoefficients()[1], 2.0, 1e-10);
}

TEST(qv1DPolynomialBuilder, Failures) {
    const std::string moreFixed = "More fixed points requested than allowed degrees of freedom";
    const std::string dataSize = "X and Y data arrays must be the same size";
    const std::string fixedSize = "X and Y fixed point arrays must be the same size";
    const std::string tooFew = "Too few data points for requested polynomial order";
    struct Case {
        uint32_t degree;
        V x, y, u, w;
        int32_t code;
        std::string message;
    };
    // The first row breaks two rules, three fixed points for two coefficients and unequal data
    // sizes, and so pins which check comes first. The last two rows count distinct abscissae:
    // three times 0.5 is one where two are needed, and the fixed 0.5 repeats a data point, leaving
    // three where degree 3 needs four.
    const Case cases[] = {
        {1, {0, 1}, {0}, {0, 0.5, 1}, {0, 0, 1}, 24, moreFixed},
        {1, {0, 1}, {0}, {}, {}, 27, dataSize},
        {1, {0, 1}, {0, 1}, {0.5}, {}, 27, fixedSize},
        {1, {0.5, 0.5, 0.5}, {1, 2, 3}, {}, {}, 24, tooFew},
        {3, {0, 0.25, 0.5}, {0, 1, 2}, {0.5}, {1}, 24, tooFew},
    };
    for (const Case& c : cases) {
        const qv1DPolynomialBuilder builder(c.degree);
        EXPECT_EQ(Failure([&] { builder.Build(c.x, c.y, c.u, c.w); }),
                  std::make_pair(c.code, c.message));
    }
    // One fixed abscissa more makes two distinct abscissae.
    EXPECT_NO_THROW(qv1DPolynomialBuilder(1).Build({0.5, 0.5, 0.5}, {1, 2, 3}, {0}, {0}));
    // Non-finite abscissae are refused.
    EXPECT_EQ(Failure([] {
                  qv1DPolynomialBuilder(1).Build({0, 1, std::numeric_limits<double>::infinity()},
                                                 {0, 1, 2}, {}, {});
              }).first,
              27);
    // Abscissae whose squares overflow leave a system the decomposition cannot
    // take: the root class carries the arithmetic code, as the base class
    // qvArithmeticException is never raised itself.
    try {
        // The quadratic term of 1e100 is 1e200, still finite, but a product of two such terms
        // would be 1e400, beyond the range of a double.
        qv1DPolynomialBuilder(2).Build({0, 1e100 / 3, 1e100 / 2, 1e100}, {0, 1, 2, 3}, {}, {});
        ADD_FAILURE() << "no exception";
    } catch (const qvArithmeticException&) {
        // The derived type is caught first; after the root class this handler would never be
        // reached.
        ADD_FAILURE() << "the arithmetic base class was raised";
    } catch (const qvException& e) {
        EXPECT_EQ(e.GetCode(), 30);
        EXPECT_EQ(e.GetExceptionName(), "qvException");
        EXPECT_EQ(e.GetMessage(), "Singular value decomposition of the polynomial system failed");
    }
}

// All channels share the abscissae, and each gets its own polynomial, returned in channel order.
TEST(qv1DPolynomialBuilder, SeveralChannels) {
    const qv1DPolynomialBuilder builder(1);
    const V x = {0, 0.5, 1};
    auto result = builder.Build(x, {{0, 1, 2}, {1, 1, 1}, {2, 1, 0}}, {}, {});
    ASSERT_EQ(result.size(), 3u);
    // For example, the first channel rises from 0 to 2 over a unit interval, hence slope 2.
    const double slopes[] = {2, 0, -2};
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(result[c]->GetCoefficients()[1], slopes[c], 1e-12);

    // The fixed abscissa 0 is shared as well, but its value is given per channel: 1 for the first,
    // 0 for the second.
    result = builder.Build(x, {{0, 1, 2}, {5, 5, 5}}, {0}, {{1}, {0}});
    EXPECT_NEAR(result[0]->Evaluate({0.0}), 1.0, 1e-12);
    EXPECT_NEAR(result[1]->Evaluate({0.0}), 0.0, 1e-12);

    // One short channel, two values for three abscissae, fails the whole call even though the
    // first channel is valid.
    EXPECT_EQ(Failure([&] { builder.Build(x, {{0, 1, 2}, {1, 1}}, {}, {}); }).second,
              "X and Y data arrays must be the same size");
    // There is a fixed abscissa but no list of fixed values for the only channel.
    EXPECT_EQ(Failure([&] { builder.Build(x, std::vector<V>{{0, 1, 2}}, V{0}, std::vector<V>{}); }).second,
              "X and Y fixed point arrays must be the same size");
}

}  // namespace
