// The multivariate polynomial.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "ForwardModels/qvPolynomial.h"
#include "Utilities/qvException.h"

namespace {

using T = qvPolynomial::Tuple;

TEST(qvPolynomial, Evaluate) {
    struct Case {
        std::vector<T> tuples;
        std::vector<double> coefficients;
        std::vector<double> at;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Exact comparison works because these inputs and sums are binary fractions. The second row is
    // 1 + 2 * 0.5 + 3 * 0.25 + 4 * 0.5 * 0.25 = 3.25. The last row has terms but no coefficients,
    // which evaluates to 0 and does not throw.
    const Case cases[] = {
        {{{0}, {1}, {2}}, {1, 2, 3}, {2.0}, 17.0},
        {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {1, 2, 3, 4}, {0.5, 0.25}, 3.25},
        {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {1, 2, 3, 4}, {0.0, 0.0}, 1.0},
        {{{1, 0}, {0, 2}}, {5, 6}, {0.0, 0.0}, 0.0},
        // A zeroth power is set, not computed.
        {{{0, 1}}, {2}, {nan, 3.0}, 6.0},
        {{{0, 1}}, {2}, {inf, 3.0}, 6.0},
        {{{0}, {1}}, {}, {5.0}, 0.0},
    };
    for (const Case& c : cases) {
        qvPolynomial p;
        p.SetTerms(c.tuples, c.coefficients);
        EXPECT_EQ(p.Evaluate(c.at), c.expected);
    }
}

TEST(qvPolynomial, TermsAndCopies) {
    qvPolynomial p;
    p.SetTerms({{0}, {1}}, {1.0, 2.0});
    // An empty coefficient list keeps the earlier coefficients, so the value at 3 is 1 + 2 * 9 =
    // 19.
    p.SetTerms({{0}, {2}}, {});
    EXPECT_EQ(p.GetCoefficients(), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(p.Evaluate({3.0}), 19.0);
    // An empty tuple list keeps the exponents in the same way: 4 + 5 * 9 = 49.
    p.SetTerms({}, {4.0, 5.0});
    EXPECT_EQ(p.GetExponents(), (std::vector<T>{{0}, {2}}));
    EXPECT_EQ(p.Evaluate({3.0}), 49.0);

    qvPolynomial& self = p;
    p = self;
    EXPECT_EQ(p.Evaluate({3.0}), 49.0);
    qvPolynomial copy(p);
    qvPolynomial assigned;
    assigned = p;
    // Changing the source after both copies were made shows that they share no terms with it.
    p.SetTerms({{1}}, {1.0});
    EXPECT_EQ(copy.Evaluate({3.0}), 49.0);
    EXPECT_EQ(assigned.Evaluate({3.0}), 49.0);

    // Copies evaluate on their own threads independently.
    std::vector<std::thread> workers;
    std::vector<double> results(4, 0.0);
    for (int w = 0; w < 4; ++w) {
        // w is captured by value because the loop changes it. Each worker writes one element of
        // its own in results, so no lock is needed, and the joins come before the reads.
        workers.emplace_back([&, w] {
            qvPolynomial mine(copy);
            for (int i = 0; i < 1000; ++i) results[w] = mine.Evaluate({double(w)});
        });
    }
    for (auto& t : workers) t.join();
    for (int w = 0; w < 4; ++w) EXPECT_EQ(results[w], 4.0 + 5.0 * w * w);
}

TEST(qvPolynomial, RefusesMalformedTerms) {
    qvPolynomial p;
    p.SetTerms({{0}, {1}}, {1.0, 2.0});
    // Refused in turn: tuples of unequal length, two coefficients for one term, an exponent out of
    // range, and a point with more values than the polynomial has variables.
    EXPECT_THROW(p.SetTerms({{0, 1}, {1}}, {}), qvArgumentInvalidException);
    EXPECT_THROW(p.SetTerms({{0}}, {1.0, 2.0}), qvArgumentInvalidException);
    EXPECT_THROW(p.SetTerms({{4000000000u}}, {1.0}), qvArgumentOutOfRangeException);
    EXPECT_THROW(p.Evaluate({1.0, 2.0}), qvArgumentInvalidException);
    EXPECT_EQ(p.Evaluate({2.0}), 5.0) << "unchanged after refusals";
}

}  // namespace
