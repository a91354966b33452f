/*
 * Checks the linear conversion between XYZ and cone values, scaled so that the D50 white gives 100
 * in all three. The forward matrix is recomputed from the cone matrix and the white, and the
 * inverse is checked by round trips and by its zero entries. Clones must give identical results.
 * The dictionary tests show that only an id and a version are stored, and that Load refuses a
 * dictionary in which either is wrong.
 */
#include "ColorSpaces/qvLMSConvert.h"

#include <gtest/gtest.h>

#include "Utilities/qvDictionary.h"
#include "qvTestSupport.h"

namespace {

TEST(qvLMSConvert, WhiteAndBlack) {
    const qvLMSConvert convert;
    const qvLMSTriple white = convert.XYZtoLMS(qvD50White);
    EXPECT_NEAR(white.L, 100.0, 1e-12);
    EXPECT_NEAR(white.M, 100.0, 1e-12);
    EXPECT_NEAR(white.S, 100.0, 1e-12);
    const qvXYZ back = convert.LMStoXYZ(qvLMSTriple{100.0, 100.0, 100.0});
    EXPECT_NEAR(back.x, qvD50White.x, 1e-12);
    EXPECT_NEAR(back.y, qvD50White.y, 1e-12);
    EXPECT_NEAR(back.z, qvD50White.z, 1e-12);
    const qvLMSTriple black = convert.XYZtoLMS(qvXYZ(0, 0, 0));
    // Exact zero is required: the conversion is a pure matrix product without an offset.
    EXPECT_EQ(black.L, 0.0);
    EXPECT_EQ(black.M, 0.0);
    EXPECT_EQ(black.S, 0.0);
}

TEST(qvLMSConvert, MatricesAreTheScaledConeMatrix) {
    // D x H with D = 1 / (H x white), worked out here from the cone matrix.
    const double h[3][3] = {{0.38971, 0.68898, -0.07868}, {-0.22981, 1.18340, 0.04641}, {0, 0, 1}};
    const double w[3] = {qvD50White.x / 100, qvD50White.y / 100, qvD50White.z / 100};
    const qvLMSConvert convert;
    const qvMatrix& m = convert.GetXYZToLMS();
    for (int i = 0; i < 3; ++i) {
        // The response of cone row i to the white with Y = 1. Dividing the row by it makes row
        // times white equal 1, which is 100 for a white on the 0 to 100 scale.
        const double cone = h[i][0] * w[0] + h[i][1] * w[1] + h[i][2] * w[2];
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m(i, j), h[i][j] / cone, 1e-14) << i << j;
    }
    const qvMatrix& inverse = convert.GetLMSToXYZ();
    // S depends on Z alone, so these entries must be exactly zero in both directions, not merely
    // small.
    for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(m(2, j), 0.0);
        EXPECT_EQ(inverse(2, j), 0.0);
    }
}

TEST(qvLMSConvert, RoundTripsAndClones) {
    qvLMSConvert convert;
    const qvLMSConvertPtr clone = convert.Clone();
    // A clone is a new object whose only owner is the returned pointer.
    EXPECT_EQ(clone.GetCount(), 1);
    // Negative and very large values are included because nothing may be clipped on the way there
    // or back.
    const qvXYZ values[] = {{41.2, 21.3, 1.9}, {-5.0, 3.0, 120.0}, {0.01, 0.0, -0.02}, {300, 250, 10}};
    for (const qvXYZ& xyz : values) {
        const qvLMSTriple lms = convert.XYZtoLMS(xyz);
        const qvXYZ back = convert.LMStoXYZ(lms);
        EXPECT_NEAR(back.x, xyz.x, 1e-11);
        EXPECT_NEAR(back.y, xyz.y, 1e-11);
        EXPECT_NEAR(back.z, xyz.z, 1e-11);
        const qvLMSTriple cloned = clone->XYZtoLMS(xyz);
        EXPECT_EQ(cloned.L, lms.L);
        EXPECT_EQ(cloned.M, lms.M);
        EXPECT_EQ(cloned.S, lms.S);
    }
}

TEST(qvLMSConvert, Dictionary) {
    qvDictionary saved;
    qvLMSConvert().Save(saved);
    // Two items are id and version, so the matrices are not part of the saved form.
    EXPECT_EQ(saved.GetItems().size(), 2u);
    uint32_t id = 0, version = 0;
    EXPECT_EQ(saved.GetUInt32("id", id), 0);
    EXPECT_EQ(saved.GetUInt32("version", version), 0);
    EXPECT_EQ(id, 0x6C6D7343u);
    EXPECT_EQ(version, 1u);
    qvLMSConvert restored;
    // A first value of 0 means that Load raised no error.
    EXPECT_EQ(Failure([&] { restored.Load(saved); }).first, 0);

    const std::pair<int32_t, std::string> refused{210000, "Invalid qvLMSConvert dictionary version"};
    // Each case departs from the saved form in one respect, and each must give the same code and
    // message.
    const struct {
        const char* what;
        uint32_t id;
        uint32_t version;
        bool withId;
    } cases[] = {{"version 2", 0x6C6D7343, 2, true},
                 {"version 0", 0x6C6D7343, 0, true},
                 {"another class", 0x63736573, 1, true},
                 {"no id", 0, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvDictionary d;
        if (c.withId) d.AddUInt32("id", c.id);
        d.AddUInt32("version", c.version);
        EXPECT_EQ(Failure([&] { restored.Load(d); }), refused);
    }
}

}  // namespace
