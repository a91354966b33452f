/*
 * Checks how parameter vectors store values, statuses and bounds, first for a single vector and
 * then for a composite that joins several vectors under one running index. The status decides what
 * a stored value goes through: bounded values are clamped and yield a penalty, free and fixed ones
 * pass as given, and the free list holds both free and bounded parameters. The composite cases
 * share a fixture of the parts {1, 2} and {3, 4, 5} and show that a change made through the
 * running index arrives in the part that owns the value.
 */
#include "Minimization/qvParameterVector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Utilities/qvException.h"

using V = std::vector<double>;
using U = std::vector<uint32_t>;

// The default bounds lie at a hundredth of the largest double on either side, so that their
// difference is still finite.
TEST(qvParameterVector, NewVectorIsFreeWithDefaultBounds) {
    qvParameterVector p(3);
    EXPECT_EQ(p.GetParameterCount(), 3u);
    V lo, hi, values;
    p.GetBounds(lo, hi);
    p.GetValues(values);
    EXPECT_EQ(values, V(3, 0.0));
    EXPECT_EQ(lo, V(3, -1.7976931348623156e306));
    EXPECT_EQ(hi, V(3, 1.7976931348623156e306));
    EXPECT_EQ(p.GetFreeIndices(), (U{0, 1, 2}));
    EXPECT_TRUE(p.GetFixedIndices().empty());
    EXPECT_EQ(p.GetPenaltyWeight(), 1e10);
}

// The penalty is the weight 1e10 times the squared distance to the bound: 1.5 in [0, 1] is stored
// as 1.0 and returns 0.5 * 0.5 * 1e10 = 0.25e10. Free and fixed values outside the bounds are
// stored as given and cost nothing.
TEST(qvParameterVector, ClampingPenalties) {
    struct Case { qvParameterStatus status; double set, stored, penalty; };
    const Case cases[] = {
        {qvParameterBounded, 1.5, 1.0, 0.25e10},
        {qvParameterBounded, -0.2, 0.0, 0.04e10},
        {qvParameterBounded, 0.5, 0.5, 0.0},
        {qvParameterFree, 1.5, 1.5, 0.0},
        {qvParameterFixed, -0.2, -0.2, 0.0},
    };
    for (const Case& c : cases) {
        qvParameterVector p(2);
        p.SetParameter(1, 0.5, c.status, 0.0, 1.0);
        const double penalty = p.SetValue(1, c.set);
        EXPECT_EQ(p.GetValue(1), c.stored) << c.set;
        // The tolerance scales with the expected penalty, so where 0 is expected the result must
        // be exactly 0.
        EXPECT_NEAR(penalty, c.penalty, 1e-6 * c.penalty) << c.set;
    }
    qvParameterVector nan(1);
    nan.SetParameter(0, 0.5, qvParameterBounded, 0.0, 1.0);
    // NaN compares false with both bounds, so it is stored unclamped and without a penalty.
    EXPECT_EQ(nan.SetValue(0, std::nan("")), 0.0);
    EXPECT_TRUE(std::isnan(nan.GetValue(0)));
}

TEST(qvParameterVector, SetFreeValuesClampsEveryBoundedParameter) {
    qvParameterVector p(V{0.0, 5.0});
    p.SetStatus(U{qvParameterFixed, qvParameterBounded});
    p.SetBounds(1, 0.0, 1.0);  // never clamps by itself
    EXPECT_EQ(p.GetValue(1), 5.0);
    // Setting the fixed value clamps the bounded one too.
    EXPECT_DOUBLE_EQ(p.SetFixedValues(V{7.0}), 16e10);
    EXPECT_EQ(p.GetValue(0), 7.0);
    EXPECT_EQ(p.GetValue(1), 1.0);
}

TEST(qvParameterVector, IndexListsFollowStatuses) {
    qvParameterVector p(V{10, 11, 12, 13});
    // Status 0 is free, 1 bounded and 2 fixed. Bounded parameters count among the free indices,
    // hence {1, 2} and {0, 3}.
    p.SetStatus(U{2, 0, 1, 2});
    EXPECT_EQ(p.GetFreeIndices(), (U{1, 2}));
    EXPECT_EQ(p.GetFixedIndices(), (U{0, 3}));
    V free;
    p.GetFreeValues(free);
    EXPECT_EQ(free, (V{11, 12}));
    p.SetFreeBounds(V{-1, -2}, V{1, 2});
    double lo, hi;
    p.GetBounds(2, lo, hi);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 2);
    // Parameter 1 has the plain free status, so 20 is kept although its upper bound is 1.
    p.SetFreeValues(V{20, 1.5});  // parameter 2 is bounded: stays at 1.5
    p.GetValues(free);
    EXPECT_EQ(free, (V{10, 20, 1.5, 13}));

    qvParameterVector copy(p);
    EXPECT_EQ(copy.GetFixedIndices(), (U{0, 3}));
    qvParameterVector assigned;
    assigned = p;
    EXPECT_EQ(assigned.GetFreeIndices(), (U{1, 2}));
    EXPECT_EQ(assigned.GetValue(2), 1.5);
}

TEST(qvParameterVector, BrokenCallerObligationsRaiseEngineExceptions) {
    qvParameterVector p(2);
    EXPECT_THROW(p.SetValue(2, 1.0), qvArgumentOutOfRangeException);
    EXPECT_THROW(p.GetStatus(9), qvArgumentOutOfRangeException);
    // A list must have one entry for each parameter it addresses, here two, both of them free.
    EXPECT_THROW(p.SetValues(V{1.0}), qvArgumentInvalidException);
    EXPECT_THROW(p.SetFreeValues(V{1.0}), qvArgumentInvalidException);
    EXPECT_THROW(p.SetBounds(V{0, 0, 0}, V{1, 1, 1}), qvArgumentInvalidException);
}

class qvCompositeParameterVectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvParameterVector a(V{1, 2});
        qvParameterVector b(V{3, 4, 5});
        composite = qvCompositeParameterVector({a, b});
    }
    qvCompositeParameterVector composite;
};

TEST_F(qvCompositeParameterVectorTest, FlattensParts) {
    EXPECT_EQ(composite.GetParameterCount(), 5u);
    const U parts{0, 0, 1, 1, 1}, locals{0, 1, 0, 1, 2};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(composite.GetPartIndex(i), parts[i]);
        EXPECT_EQ(composite.GetLocalIndex(i), locals[i]);
        EXPECT_EQ(composite.GetValue(i), i + 1.0);
    }
}

TEST_F(qvCompositeParameterVectorTest, ChangesReachTheParts) {
    composite.SetValue(3, 40.0);
    EXPECT_EQ(composite.GetPart(1).GetValue(1), 40.0);

    // Running indices 1 and 3, the second value of each part, become fixed; 0, 2 and 4 are left to
    // take the three free values set further down.
    composite.SetStatus(U{0, 2, 0, 2, 1});
    EXPECT_EQ(composite.GetPart(0).GetStatus(1), qvParameterFixed);
    EXPECT_EQ(composite.GetPart(1).GetFixedIndices(), (U{1}));

    // Every bound lands at its own parameter, fixed ones included.
    composite.SetBounds(V{-1, -2, -3, -4, -5}, V{1, 2, 3, 4, 5});
    for (uint32_t i = 0; i < 5; ++i) {
        double lo, hi;
        composite.GetPart(composite.GetPartIndex(i))
            .GetBounds(composite.GetLocalIndex(i), lo, hi);
        EXPECT_EQ(lo, -(i + 1.0));
        EXPECT_EQ(hi, i + 1.0);
    }
    // Parameter 4 is bounded to [-5, 5]: the stored (clamped) value reaches the part.
    composite.SetFreeValues(V{7, 8, 9});
    EXPECT_EQ(composite.GetValue(4), 5.0);
    EXPECT_EQ(composite.GetPart(1).GetValue(2), 5.0);
    EXPECT_EQ(composite.GetPart(0).GetValue(0), 7.0);

    // A copy owns its parts: moving its first value leaves the original's 7 in place.
    qvCompositeParameterVector copy(composite);
    copy.SetValue(0, -0.5);
    EXPECT_EQ(copy.GetPart(0).GetValue(0), -0.5);
    EXPECT_EQ(composite.GetPart(0).GetValue(0), 7.0);
}

TEST_F(qvCompositeParameterVectorTest, PartsComeAndGo) {
    EXPECT_TRUE(composite.RemoveChild(0));
    EXPECT_EQ(composite.GetParameterCount(), 3u);
    EXPECT_EQ(composite.GetValue(0), 3.0);
    EXPECT_EQ(composite.GetPartIndex(2), 0u);
    EXPECT_TRUE(composite.RemoveChild(0));
    EXPECT_EQ(composite.GetParameterCount(), 0u);
    EXPECT_TRUE(composite.GetFreeIndices().empty());
    EXPECT_TRUE(composite.GetFixedIndices().empty());
    EXPECT_THROW(composite.RemoveChild(0), qvArgumentOutOfRangeException);

    qvParameterVector bounded(V{9});
    bounded.SetParameter(0, 9, qvParameterBounded, 0, 1);  // clamped to 1
    composite.AppendChild(bounded);
    EXPECT_EQ(composite.GetValue(0), 1.0);
    // The bounds came along with the appended part: (3 - 1)^2 * 1e10 = 4e10, and the stored value
    // stays at 1.
    EXPECT_EQ(composite.SetPartValue(0, 0, 3.0), 4e10);
    EXPECT_EQ(composite.GetValue(0), 1.0);
}
