// The Hung-Berns visual correction: its constant-hue lines, the two
// directions, its saved form, clones and threads.
#include "GamutMapping/qvHungBernsVisualCorrection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "GamutMapping/qvVisualCorrectionFactory.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvLogger.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

double HungBernsHueDegrees(const qvLabTriple& lab) {
    double h = std::atan2(lab.b, lab.a) * 180.0 / M_PI;
    if (h < 0.0) h += 360.0;
    return h;
}

qvLabTriple HungBernsLab(double L, double chroma, double hueDegrees) {
    const double h = hueDegrees * M_PI / 180.0;
    return qvLabTriple{L, chroma * std::cos(h), chroma * std::sin(h)};
}

// The published line r as a function of chroma: the monotone Hermite curve
// through its six points.
double HungBernsLineHue(uint32_t r, double chroma) {
    const auto& line = qvHungBernsVisualCorrection::kHueLines[r];
    std::vector<double> x(6), y(6);
    for (int p = 0; p < 6; ++p) {
        x[p] = line.chroma[p];
        y[p] = line.hue[p];
    }
    qv1DHermiteInterpolator f;
    f.SetKnots(x, y);
    f.SetNoOvershoot(true);
    return f.Evaluate(chroma);
}

// Each constant-hue line is reproduced: at its nominal hue and every chroma
// that is a multiple of 5 up to 190, InverseCorrect lands on the line's hue.
TEST(qvHungBernsVisualCorrection, ReproducesTheConstantHueLines) {
    qvHungBernsVisualCorrection correction;
    ASSERT_EQ(correction.GetNominalHues().size(), 15u);
    for (uint32_t r = 0; r < 15; ++r) {
        const double nominal = qvHungBernsVisualCorrection::kHueLines[r].hue[0];
        EXPECT_EQ(correction.GetNominalHues()[r], nominal);
        for (int k = 0; k <= 38; ++k) {
            const double chroma = 5.0 * k;
            const qvLabTriple out = correction.InverseCorrect(HungBernsLab(50.0, chroma, nominal));
            if (k == 0) {
                EXPECT_EQ(out.L, 50.0);
                EXPECT_EQ(out.a, 0.0);
                EXPECT_EQ(out.b, 0.0);
                continue;
            }
            EXPECT_NEAR(HungBernsHueDegrees(out), HungBernsLineHue(r, chroma), 1e-3)
                << "line " << r + 1 << " chroma " << chroma;
            EXPECT_NEAR(std::hypot(out.a, out.b), chroma, 1e-9);
            EXPECT_EQ(out.L, 50.0);
        }
    }
    // Line 10 at chroma 190: 309.88 degrees; chroma 250 takes the shift of 190.
    const double h190 = HungBernsHueDegrees(correction.InverseCorrect(HungBernsLab(60, 190, 277)));
    EXPECT_NEAR(h190, 309.88, 0.005);
    const double h250 = HungBernsHueDegrees(correction.InverseCorrect(HungBernsLab(60, 250, 277)));
    EXPECT_NEAR(h250, h190, 1e-9);
    // The function of chroma 0 is zero everywhere.
    for (double hue : {0.0, 0.3, 0.999}) EXPECT_EQ(correction.HueShift(0, hue), 0.0);
}

TEST(qvHungBernsVisualCorrection, CorrectInvertsInverseCorrect) {
    qvHungBernsVisualCorrection correction;
    // A chroma-0 colour already has zero residuals.
    const qvLabTriple grey{42.0, 0.0, 0.0};
    const qvLabTriple g = correction.Correct(grey);
    EXPECT_EQ(g.L, 42.0);
    EXPECT_EQ(g.a, 0.0);
    EXPECT_EQ(g.b, 0.0);
    for (double hue = 3.0; hue < 360.0; hue += 23.0) {
        for (double chroma : {8.0, 35.0, 70.0, 120.0}) {
            const qvLabTriple lab = HungBernsLab(55.0, chroma, hue);
            const qvLabTriple linear = correction.Correct(lab);
            const qvLabTriple back = correction.InverseCorrect(linear);
            EXPECT_EQ(linear.L, 55.0);
            EXPECT_NEAR(back.a, lab.a, 2e-3) << hue << " " << chroma;
            EXPECT_NEAR(back.b, lab.b, 2e-3) << hue << " " << chroma;
            const qvLabTriple again = correction.Correct(correction.InverseCorrect(lab));
            EXPECT_NEAR(again.a, lab.a, 2e-2) << hue << " " << chroma;
            EXPECT_NEAR(again.b, lab.b, 2e-2) << hue << " " << chroma;
        }
    }
    // Just below a full turn a hue that is shifted past one turn wraps.
    const qvLabTriple wrapped = correction.InverseCorrect(HungBernsLab(50, 150, 359.9));
    EXPECT_GT(HungBernsHueDegrees(wrapped), 0.0);
    EXPECT_LT(HungBernsHueDegrees(wrapped), 10.0);
}

TEST(qvHungBernsVisualCorrection, SavedFormAndFactory) {
    qvHungBernsVisualCorrection correction;
    qvDictionary saved;
    correction.Write(saved);
    ASSERT_EQ(saved.GetItems().size(), 2u);
    uint32_t id = 0, version = 0;
    EXPECT_EQ(saved.GetUInt32("id", id), 0);
    EXPECT_EQ(saved.GetUInt32("version", version), 0);
    EXPECT_EQ(id, 0x76636862u);
    EXPECT_EQ(version, 1u);
    const qvVisualCorrectionPtr restored = qvVisualCorrectionFactory::CreateVisualCorrection(saved);
    const qvVisualCorrection& object = *restored;
    EXPECT_EQ(typeid(object), typeid(qvHungBernsVisualCorrection));

    qvDictionary wrong;
    wrong.AddUInt32("id", 0x76636862u);
    wrong.AddUInt32("version", 2);
    EXPECT_EQ(Failure([&] { qvVisualCorrectionFactory::CreateVisualCorrection(wrong); }),
              std::make_pair(210000, std::string(
                                         "Invalid qvHungBernsVisualCorrection dictionary version")));
}

// Clones share nothing: each has its own functions and minimiser, and clones
// converting on several threads agree with one object converting alone.
TEST(qvHungBernsVisualCorrection, ClonesOnThreadsAgree) {
    qvHungBernsVisualCorrection original;
    std::vector<qvLabTriple> inputs;
    for (int i = 0; i < 24; ++i) inputs.push_back(HungBernsLab(30 + i, 10 + 4 * i, 15.0 * i));
    std::vector<qvLabTriple> expected;
    for (const qvLabTriple& lab : inputs) expected.push_back(original.Correct(lab));

    std::vector<qvVisualCorrectionPtr> clones;
    for (int t = 0; t < 4; ++t) clones.push_back(original.Clone());
    auto* first = dynamic_cast<qvHungBernsVisualCorrection*>(clones[0].Get());
    auto* second = dynamic_cast<qvHungBernsVisualCorrection*>(clones[1].Get());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    std::vector<std::vector<qvLabTriple>> results(clones.size());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < clones.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int pass = 0; pass < 3; ++pass) {
                results[t].clear();
                for (const qvLabTriple& lab : inputs) results[t].push_back(clones[t]->Correct(lab));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& r : results) {
        ASSERT_EQ(r.size(), expected.size());
        for (size_t i = 0; i < r.size(); ++i) {
            EXPECT_EQ(r[i].a, expected[i].a);
            EXPECT_EQ(r[i].b, expected[i].b);
        }
    }
}

TEST(qvHungBernsVisualCorrection, CorrectingAllocatesNothing) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting unavailable";
    qvHungBernsVisualCorrection correction;
    double sum = 0.0;
    const long allocations = qvAllocationsOf([&] {
        for (int i = 0; i < 1000; ++i) sum += correction.InverseCorrect(HungBernsLab(50, i % 200, i)).a;
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(std::isfinite(sum));
    // Correct reuses its minimiser's work lists from the second call on.
    correction.Correct(HungBernsLab(50, 40, 10));
    const long correcting = qvAllocationsOf([&] {
        for (int i = 0; i < 20; ++i) sum += correction.Correct(HungBernsLab(50, 5 + 6 * i, 17 * i)).a;
    });
    EXPECT_EQ(correcting, 0);
}

}  // namespace

namespace {

class HungBernsLogCapture : public qvLogger {
public:
    void Write(int32_t level, const std::string& line) override { lines.emplace_back(level, line); }
    static std::vector<std::pair<int32_t, std::string>> lines;
};
std::vector<std::pair<int32_t, std::string>> HungBernsLogCapture::lines;

}  // namespace

TEST(qvHungBernsVisualCorrection, AMissedSearchIsLoggedOnceAndKeepsItsBestPoint) {
    qvHungBernsVisualCorrection correction;
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(2);
    qvLogger::RegisterLogger(new HungBernsLogCapture());
    HungBernsLogCapture::lines.clear();
    const qvLabTriple good = correction.Correct({50, 30, 20});
    // A search that converges a little short of the target is no miss.
    correction.Correct({50, -17.8201, -9.0798});
    EXPECT_TRUE(HungBernsLogCapture::lines.empty());
    correction.Correct({50, NAN, 20});
    correction.Correct({60, NAN, -20});
    qvLogger::RemoveAllLoggers();
    qvLogger::SetLevel(level);
    // The minimiser reports its own stop; the correction adds one line.
    int misses = 0;
    for (const auto& line : HungBernsLogCapture::lines) {
        if (line.second.find("Hung-Berns correction of") == std::string::npos) continue;
        ++misses;
        EXPECT_EQ(line.first, 2);
        EXPECT_NE(line.second.find("Hung-Berns correction of (50.0000, nan, 20.0000)"), std::string::npos);
    }
    EXPECT_EQ(misses, 1);
    // The object goes on correcting as before.
    const qvLabTriple again = correction.Correct({50, 30, 20});
    EXPECT_EQ(again.a, good.a);
}
