/*
 * Checks a scanner model that turns three device values into XYZ through curves, a matrix and a
 * correction by hue sector, and then into Lab. Models are built from a dictionary, and most tests
 * alter one entry of a good dictionary to reach a particular case. The expected XYZ is worked out
 * independently from the matrix and a table of sector weights. Further tests cover clamping,
 * refused input and failed loads. The last one follows a model through saving, loading and
 * cloning, and compares its results bit for bit across threads.
 */
#include "ForwardModels/qvScannerForwardModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "ForwardModels/qvForwardModelFactory.h"
#include "Utilities/qvDictionary.h"
#include "ScannerTestModel.h"
#include "qvAllocationCounter.h"
#include "qvDictionaryText.h"
#include "qvTestSupport.h"

namespace {

// The coordinate gets as many values as are listed, which lets the tests pass too few values or a
// fourth one.
qvDeviceCoord ScannerCoord(std::initializer_list<double> values) {
    qvDeviceCoord d(static_cast<uint32_t>(values.size()));
    uint32_t i = 0;
    for (double v : values) d[i++] = v;
    return d;
}

TEST(qvScannerForwardModel, HueSectors) {
    qvScannerForwardModel model(ScannerDictionary());
    EXPECT_EQ(model.m_DeviceSpace, qvDeviceSpace::RGBSpace);
    struct Sector {
        // A sector index and its weight. Sectors 0 to 2 stand for the first, second or third value
        // being the largest, weighted by largest minus middle. Sectors 3 to 5 stand for the first,
        // second or third being the smallest, weighted by middle minus smallest.
        uint32_t s;
        double d;
    };
    struct Case {
        qvDeviceCoord c;
        std::vector<Sector> applied;
    };
    // For 0.8, 0.3, 0.2 sector 0 weighs 0.8 - 0.3 = 0.5 and sector 5 weighs 0.3 - 0.2 = 0.1. A tie
    // makes one weight zero, so that sector drops out, and three equal values leave no correction.
    // In the last row the fourth value is the smallest, so sector 5 weighs 0.3 - 0.05 = 0.25.
    const Case cases[] = {
        {ScannerCoord({0.5, 0.5, 0.5}), {}},
        {ScannerCoord({0.8, 0.3, 0.2}), {{0, 0.5}, {5, 0.1}}},
        {ScannerCoord({0.8, 0.8, 0.2}), {{5, 0.6}}},
        {ScannerCoord({0.3, 0.9, 0.1}), {{1, 0.6}, {5, 0.2}}},
        {ScannerCoord({0.2, 0.6, 0.7}), {{2, 0.1}, {3, 0.4}}},
        {ScannerCoord({0.6, 0.1, 0.4}), {{0, 0.2}, {4, 0.3}}},
        {ScannerCoord({0.1, 0.5, 0.5}), {{3, 0.4}}},
        {ScannerCoord({0.5, 0.2, 0.5}), {{4, 0.3}}},
        {ScannerCoord({0.9, 0.1, 0.1}), {{0, 0.8}}},
        // The smallest of every value of the coordinate, a fourth included.
        {ScannerCoord({0.8, 0.3, 0.2, 0.05}), {{0, 0.5}, {5, 0.25}}},
    };
    for (const Case& c : cases) {
        const double c0 = c.c[0], c1 = c.c[1], c2 = c.c[2];
        // The expected curve outputs: the three curves multiply by 1, 2 and 3. The matrix works on
        // these, whereas the correction below uses the device values as they came in.
        const double l[3] = {c0, 2 * c1, 3 * c2};
        double x = 0, y = 0, z = 0;
        for (int i = 0; i < 3; ++i) {
            x += kScannerMatrix[i] * l[i];
            y += kScannerMatrix[3 + i] * l[i];
            z += kScannerMatrix[6 + i] * l[i];
        }
        double dx = 0, dy = 0, dz = 0;
        for (const Sector& s : c.applied) {
            // For 0.8, 0.3, 0.2 this sums to dx = 1 * 0.5 + 6 * 0.1 = 1.1, dy = 0.8 * 0.6 = 0.48
            // and dz = 2 * 0.2 * 0.6 = 0.24.
            dx += (s.s + 1.0) * s.d;
            dy += c0 * s.d;
            dz += 2 * c2 * s.d;
        }
        const qvXYZ correction = model.NonLinearCorrection(c.c);
        EXPECT_NEAR(correction.x, dx, 1e-12) << c0 << ' ' << c1 << ' ' << c2;
        EXPECT_NEAR(correction.y, dy, 1e-12) << c0 << ' ' << c1 << ' ' << c2;
        EXPECT_NEAR(correction.z, dz, 1e-12) << c0 << ' ' << c1 << ' ' << c2;
        qvXYZ xyz;
        ASSERT_TRUE(model.EvaluateXYZ(c.c, xyz));
        EXPECT_NEAR(xyz.x, x + dx, 1e-12);
        EXPECT_NEAR(xyz.y, y + dy, 1e-12);
        EXPECT_NEAR(xyz.z, z + dz, 1e-12);
        qvLabTriple lab;
        ASSERT_TRUE(model.Evaluate(c.c, lab));
        // Exact equality is right here: Evaluate must pass the same XYZ through the same
        // conversion, so no rounding difference is allowed.
        const qvLabTriple expected = model.m_ConvertXYZLab.XYZtoLab(xyz);
        EXPECT_EQ(lab.L, expected.L);
        EXPECT_EQ(lab.a, expected.a);
        EXPECT_EQ(lab.b, expected.b);
    }
}

TEST(qvScannerForwardModel, ClampingAndRefusals) {
    // X above 100 and Y below 0 are reported as 100 and 0.
    qvScannerForwardModel clamped(ScannerDictionary({200, 0, 0, -50, 0, 0, 0, 0, 1}));
    qvXYZ xyz;
    // With only the first value set, the first matrix column alone contributes 200 to X and -50 to
    // Y, well outside the range at both ends.
    ASSERT_TRUE(clamped.EvaluateXYZ(ScannerCoord({1, 0, 0}), xyz));
    EXPECT_EQ(xyz.x, 100.0);
    EXPECT_EQ(xyz.y, 0.0);
    EXPECT_EQ(xyz.z, 0.0);

    // Not initialised: false with zero XYZ and zero Lab.
    qvScannerForwardModel idle(ScannerDictionary(kScannerMatrix, 0));
    // Values other than zero beforehand show that the refused call writes the zeros itself.
    xyz = qvXYZ(1, 2, 3);
    EXPECT_FALSE(idle.EvaluateXYZ(ScannerCoord({0.3, 0.6, 0.9}), xyz));
    EXPECT_EQ(xyz.x + xyz.y + xyz.z, 0.0);
    qvLabTriple lab{1, 2, 3};
    EXPECT_FALSE(idle.Evaluate(ScannerCoord({0.3, 0.6, 0.9}), lab));
    EXPECT_EQ(lab.L * lab.L + lab.a * lab.a + lab.b * lab.b, 0.0);

    qvScannerForwardModel model(ScannerDictionary());
    EXPECT_EQ(Failure([&] { model.EvaluateXYZ(ScannerCoord({0.3, 0.6}), xyz); }),
              std::make_pair(27, std::string("Scanner Model needs 3 device values")));
    EXPECT_EQ(Failure([&] { model.Evaluate(ScannerCoord({0.3}), lab); }).first, 27);

    const std::pair<int32_t, std::string> format = {210000, ""};
    const std::pair<int32_t, std::string> matrix = {210000, "Scanner Model matrix must have 9 values"};
    const std::pair<int32_t, std::string> coefs = {210000, "Scanner Model correction lists must have 24 values"};
    struct Case {
        const char* what;
        std::function<void(qvDictionary&)> change;
        std::pair<int32_t, std::string> failure;
    };
    const std::vector<double> twentyFour(24, 0.5);
    const Case cases[] = {
        {"as made", [](qvDictionary&) {}, {0, ""}},
        {"text lists", [&](qvDictionary& d) { d.AddDoubleList("matrix", kScannerMatrix, false); }, {0, ""}},
        {"version 2", [](qvDictionary& d) { d.AddUInt32("version", 2); }, format},
        {"no version", [](qvDictionary& d) { d.RemoveItem("version"); }, format},
        {"no base", [](qvDictionary& d) { d.RemoveItem("base"); }, format},
        {"Initialized as text", [](qvDictionary& d) { d.RemoveItem("Initialized");
             d.AddString("Initialized", "1"); }, format},
        {"no ZNonLinearCoefs", [](qvDictionary& d) { d.RemoveItem("ZNonLinearCoefs"); }, format},
        {"curveCount 2", [](qvDictionary& d) { d.AddUInt32("curveCount", 2); },
         {210000, "Scanner Model must have 3 curves"}},
        {"no third curve", [](qvDictionary& d) { d.RemoveItem("curve2"); }, format},
        {"matrix of 8", [](qvDictionary& d) { d.AddDoubleList("matrix", {1, 2, 3, 4, 5, 6, 7, 8}, true); }, matrix},
        {"matrix of 10",
         [](qvDictionary& d) { d.AddDoubleList("matrix", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true); },
         matrix},
        {"empty matrix", [](qvDictionary& d) { d.AddDoubleList("matrix", {}, true); }, matrix},
        {"X of 23",
         [&](qvDictionary& d) {
             // Starting one element late leaves 23 values.
             d.AddDoubleList("XNonLinearCoefs", std::vector<double>(twentyFour.begin() + 1, twentyFour.end()), true);
         },
         coefs},
        {"Y of 25",
         [&](qvDictionary& d) {
             std::vector<double> more = twentyFour;
             more.push_back(1);
             d.AddDoubleList("YNonLinearCoefs", more, true);
         },
         coefs},
        {"Z of 0", [](qvDictionary& d) { d.AddDoubleList("ZNonLinearCoefs", {}, true); }, coefs},
    };
    for (const Case& c : cases) {
        // Each case changes a fresh dictionary, so one case's change cannot hide or cause the
        // failure of the next.
        qvDictionary d = ScannerDictionary();
        c.change(d);
        EXPECT_EQ(Failure([&] { qvForwardModelFactory::CreateFromDictionary(d); }), c.failure) << c.what;
    }
    // A failed load leaves a model's parameters as they were.
    qvDictionary bad = ScannerDictionary({1, 1, 1, 1, 1, 1, 1, 1, 1});
    // The matrix in this dictionary is valid but differs from the model's, and only the curve
    // count is refused. A load that stored values as it read them would leave a matrix of ones
    // behind.
    bad.AddUInt32("curveCount", 2);
    EXPECT_EQ(Failure([&] { model.Load(bad); }).first, 210000);
    EXPECT_EQ(model.GetMatrix(), kScannerMatrix);
    EXPECT_TRUE(model.EvaluateXYZ(ScannerCoord({0.2, 0.4, 0.6}), xyz));
}

TEST(qvScannerForwardModel, SavesLoadsAndClonesIdentically) {
    const qvCountedPointer<qvForwardModel> model = qvForwardModelFactory::CreateFromDictionary(ScannerDictionary());
    qvDictionary saved;
    model->Save(saved);
    // Comparing the text of two saves shows that nothing is lost on the way through text, digits
    // of the numbers included.
    const std::string text = DictionaryText(saved);
    const qvCountedPointer<qvForwardModel> loaded = qvForwardModelFactory::CreateFromDictionary(DictionaryFromText(text));
    qvDictionary again;
    loaded->Save(again);
    EXPECT_EQ(DictionaryText(again), text);

    // Four workers, each with its own clone, give what one thread gives, bit
    // for bit; evaluation allocates nothing.
    std::vector<qvDeviceCoord> points;
    for (int i = 0; i < 300; ++i) {
        // Spreads the points over the cube in steps of 0.01 without random numbers. For i = 3 the
        // values are 0.10, 0.65 and 0.14. The pattern repeats after 101 points.
        points.push_back(ScannerCoord({((i * 37) % 101) / 100.0, ((i * 53 + 7) % 101) / 100.0, ((i * 71 + 3) % 101) / 100.0}));
    }
    std::vector<qvXYZ> expected(points.size());
    std::vector<qvLabTriple> expectedLab(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        // The reference comes from the loaded model while the workers clone the original, so the
        // comparison also shows that loading kept the results.
        loaded->EvaluateXYZ(points[i], expected[i]);
        loaded->Evaluate(points[i], expectedLab[i]);
    }
    bool equal[4] = {false, false, false, false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            // Cloning inside the thread means that the clones of the shared model may be made at
            // the same time too.
            const qvCountedPointer<qvForwardModel> own = model->Clone();
            bool same = true;
            for (size_t i = 0; i < points.size(); ++i) {
                qvXYZ xyz;
                qvLabTriple lab;
                own->EvaluateXYZ(points[i], xyz);
                own->Evaluate(points[i], lab);
                // Comparing bytes is stricter than comparing values: it would tell -0.0 from 0.0.
                same = same && std::memcmp(&xyz, &expected[i], sizeof xyz) == 0 &&
                       std::memcmp(&lab, &expectedLab[i], sizeof lab) == 0;
            }
            equal[w] = same;
        });
    }
    for (std::thread& t : workers) t.join();
    for (int w = 0; w < 4; ++w) EXPECT_TRUE(equal[w]) << w;

    // Skipping ends the test at this point, after the checks above have already run.
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting is not available";
    // Declared outside the measured function, so that the count covers the evaluation calls and
    // not the setup.
    qvXYZ xyz;
    qvLabTriple lab;
    EXPECT_EQ(qvAllocationsOf([&] {
                  for (const qvDeviceCoord& p : points) {
                      model->EvaluateXYZ(p, xyz);
                      model->Evaluate(p, lab);
                  }
              }),
              0);
}

}  // namespace
