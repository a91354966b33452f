/*
 * Builds two-ink models from grids of patches and compares them with the process that produced the
 * colours, at the patches and between them. Charts are computed from a test model, so the right
 * answer is known for any ink pair. The model is reached in three ways: straight from samples,
 * through the forward model factory and through the model builder, which differ in how they refuse
 * bad input. Saving, loading and cloning must keep the results bit for bit. The remaining tests
 * pin the refusal codes and messages, the clamping at the grid's edge and the corner taken as
 * media white.
 */
#include "ForwardModels/qvDuotoneForwardModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ModelBuilders/qvDuotoneModelBuilder.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "DuotoneTestChart.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

qvDeviceCoord DuoPair(double x, double y) {
    qvDeviceCoord d(2);
    d[0] = x;
    d[1] = y;
    return d;
}

// A chart of the test model on the grid of the given knots.
qvCountedPointer<qvChartData> DuoGridChart(const std::vector<double>& xs, const std::vector<double>& ys,
                                           uint32_t channels = 2) {
    qvTestModel model({qvColorantBlack, qvColorantOrange, qvColorantCyan});
    std::vector<qvDeviceCoord> coords;
    std::vector<qvLabTriple> labs;
    for (double x : xs)
        for (double y : ys) {
            qvDeviceCoord d(channels);
            d[0] = x;
            d[1] = y;
            coords.push_back(d);
            // The colours come from a three-ink model, so the pair is widened to three channels
            // for it while the chart keeps its own count.
            qvDeviceCoord three(3);
            three[0] = x;
            three[1] = y;
            labs.emplace_back();
            model.Evaluate(three, labs.back());
        }
    qvCountedPointer<qvChartData> chart(new qvChartData());
    chart->SetLabData(qvDeviceSpace(channels), coords, labs);
    return chart;
}

// Gives the whole saved form as one string, so that two models can be compared entry by entry with
// a single test for equality.
std::string DuoSaved(const qvForwardModel& model) {
    qvDictionary d;
    model.Save(d);
    qvMemoryStreamPtr s = qvMemoryStream::Create();
    d.Save(s);
    std::string text(s->GetLength(), '\0');
    // Writing leaves the stream at its end; without going back to the start the read would yield
    // nothing of the text.
    s->SetPosition(0);
    s->Read(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    return text;
}

TEST(qvDuotoneForwardModel, BuiltFromTheTwoColourChartPredictsTheProcess) {
    const qvCountedPointer<qvForwardModel> truth = DuotoneTestModel();
    const qvCountedPointer<qvChartData> chart = DuotoneTestChart(*truth);
    ASSERT_EQ(chart->GetPatchCount(), 144u);
    qvProgressFunction progress(0.0, 100.0);
    const qvCountedPointer<qvForwardModel> model = qvForwardModelFactory::CreateFromChart(*chart, progress);
    // The factory picks the class from the chart alone, so the type has to be checked before the
    // results mean anything.
    ASSERT_NE(dynamic_cast<qvDuotoneForwardModel*>(model.Get()), nullptr);
    qvDeltaE2000Distance de;
    double nodes = 0.0;
    for (uint32_t p = 0; p < chart->GetPatchCount(); ++p) {
        qvLabTriple lab;
        model->Evaluate(chart->GetDeviceCoords()[p], lab);
        nodes = std::max(nodes, de.Distance(lab, chart->GetLabValues()[p]));
    }
    // A fixed seed gives the same pairs on every run, so a limit that is exceeded can be
    // reproduced.
    std::mt19937 random(12);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double mean = 0.0, largest = 0.0;
    for (int i = 0; i < 2000; ++i) {
        const qvDeviceCoord d = DuoPair(unit(random), unit(random));
        qvLabTriple a, b;
        model->Evaluate(d, a);
        truth->Evaluate(d, b);
        const double e = de.Distance(a, b);
        mean += e / 2000.0;
        largest = std::max(largest, e);
    }
    std::printf("duotone model of the 144 chart: nodes %.4f, 2000 pairs dE00 mean %.4f max %.4f\n", nodes, mean,
                largest);
    // The tightest limit is at the patches, which the surface should pass through. Between them
    // the interpolation error counts too, so mean and maximum are judged separately: a good mean
    // could hide one bad region.
    EXPECT_LE(nodes, 0.02);
    EXPECT_LE(mean, 0.3);
    EXPECT_LE(largest, 1.5);
    // The lighter corner is the paper.
    qvXYZ paper;
    truth->EvaluateXYZ(DuoPair(0, 0), paper);
    EXPECT_NEAR(model->m_MediaWhite.y, paper.y, 0.05);

    // Saved, loaded and saved again: the same text and the same colours, bit
    // for bit; evaluation allocates nothing after the first; clones on four
    // threads agree with one.
    const std::string text = DuoSaved(*model);
    qvDictionary saved;
    model->Save(saved);
    const qvCountedPointer<qvForwardModel> loaded = qvForwardModelFactory::CreateFromDictionary(saved);
    EXPECT_EQ(DuoSaved(*loaded), text);
    std::vector<qvDeviceCoord> pairs;
    for (int i = 0; i < 200; ++i) pairs.push_back(DuoPair(unit(random), unit(random)));
    std::vector<qvLabTriple> single(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        model->Evaluate(pairs[i], single[i]);
        qvLabTriple again;
        loaded->Evaluate(pairs[i], again);
        // Comparing bytes is stricter than comparing numbers: it tells 0.0 from -0.0 and does not
        // fail on two identical values that are not numbers.
        EXPECT_EQ(std::memcmp(&again, &single[i], sizeof again), 0);
    }
    // The loop above has already evaluated these pairs, so buffers set up on first use exist by
    // now and the count must be exactly zero.
    if (qvAllocationCountingAvailable()) {
        qvLabTriple lab;
        EXPECT_EQ(qvAllocationsOf([&] {
                      for (const qvDeviceCoord& d : pairs) model->Evaluate(d, lab);
                  }),
                  0);
    }
    // Sized in full before the threads start. Each thread writes to its own inner vector, so the
    // results need no lock.
    std::vector<std::vector<qvLabTriple>> results(4, std::vector<qvLabTriple>(pairs.size()));
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&] {
            // Evaluate is not const, so each thread works on a clone. The clones are made inside
            // the threads, which means that Clone itself runs at the same time on the one shared
            // model and must only read it.
            const qvCountedPointer<qvForwardModel> clone = model->Clone();
            for (size_t i = 0; i < pairs.size(); ++i) clone->Evaluate(pairs[i], r[i]);
        });
    for (std::thread& t : threads) t.join();
    for (const auto& r : results)
        for (size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(std::memcmp(&r[i], &single[i], sizeof r[i]), 0);
}

TEST(qvDuotoneForwardModel, RefusalsEdgesAndCorners) {
    // Empty input and vectors of unequal length share this message; a grid with too few levels
    // gets the other one, under the same code.
    const std::pair<int32_t, std::string> invalid{24, "Invalid data; must have equal, non-zero knot x & y vector sizes"};
    const std::pair<int32_t, std::string> insufficient{24, "Insufficient data for building a duotone model."};
    qvDuotoneForwardModel model(qvDeviceSpace(2u));
    const std::vector<double> four{0.0, 0.3, 0.7, 1.0};
    const qvCountedPointer<qvChartData> g44 = DuoGridChart(four, four);
    std::vector<qvDeviceCoord> ten(10, DuoPair(0, 0));
    std::vector<qvLabTriple> nine(9);
    EXPECT_EQ(Failure([&] { model.BuildFromSamples({}, {}); }), invalid);
    EXPECT_EQ(Failure([&] { model.BuildFromSamples(ten, nine); }), invalid);
    // Twelve patches, but three levels in the first channel: four levels are needed in each
    // direction, whatever the total.
    const qvCountedPointer<qvChartData> g34 = DuoGridChart({0.0, 0.5, 1.0}, four);
    EXPECT_EQ(Failure([&] { model.BuildFromSamples(g34->GetDeviceCoords(), g34->GetLabValues()); }), insufficient);
    EXPECT_EQ(Failure([&] { qvDuotoneForwardModel m(qvDeviceSpace(3u)); }),
              std::make_pair(24, std::string("Device space with wrong number of channels passed to duotone forward model.\n")));
    // A chart with the wrong channel count is reported by the return value, not by an exception.
    // The next call has to succeed, since the evaluations below use the model it builds.
    EXPECT_FALSE(model.BuildFromChart(*DuoGridChart(four, four, 3)));
    EXPECT_TRUE(model.BuildFromChart(*g44));

    // Nodes exact, values outside the grid at its edge, wrong channel counts refused.
    qvLabTriple lab, edge;
    model.Evaluate(DuoPair(0.3, 0.7), lab);
    // Patch 6 of the 4 by 4 grid is 1 * 4 + 2, the pair (0.3, 0.7).
    EXPECT_NEAR(lab.L, g44->GetLabValues()[6].L, 1e-9);
    // Each channel is clamped by itself: (1.2, -0.5) becomes (1, 0). Exact equality holds because
    // both calls then evaluate the same point.
    model.Evaluate(DuoPair(1.2, -0.5), lab);
    model.Evaluate(DuoPair(1.0, 0.0), edge);
    EXPECT_EQ(lab.L, edge.L);
    // Recognisable values, to show that a refused evaluation leaves the caller's colour as it was.
    qvLabTriple untouched{1, 2, 3};
    EXPECT_FALSE(model.Evaluate(qvDeviceCoord(1), untouched));
    EXPECT_FALSE(model.Evaluate(qvDeviceCoord(3), untouched));
    EXPECT_EQ(untouched.L, 1.0);

    // Duplicates: one patch of the averaged measurements.
    qvCountedPointer<qvChartData> doubled = DuoGridChart(four, four);
    std::vector<qvDeviceCoord> coords = doubled->GetDeviceCoords();
    std::vector<qvLabTriple> labs = doubled->GetLabValues();
    // Patch 5, the pair (0.3, 0.3), is given a second time with L higher by 2. The result must lie
    // between the two measurements; the bounds accept any weighting of them.
    coords.push_back(coords[5]);
    labs.push_back({labs[5].L + 2.0, labs[5].a, labs[5].b});
    doubled->SetLabData(qvDeviceSpace(2u), coords, labs);
    qvDuotoneForwardModel averaged(qvDeviceSpace(2u));
    averaged.BuildFromChart(*doubled);
    averaged.Evaluate(coords[5], lab);
    EXPECT_GE(lab.L, g44->GetLabValues()[5].L - 1e-9);
    EXPECT_LE(lab.L, g44->GetLabValues()[5].L + 2.0 + 1e-9);

    // Malformed dictionaries.
    qvDictionary saved;
    model.Save(saved);
    // Each copy gets one defect, so a refusal can be traced to it.
    qvDictionary version2 = saved, noTable = saved;
    version2.AddUInt32("version", 2);
    noTable.RemoveItem("interpolator");
    EXPECT_EQ(Failure([&] { qvDuotoneForwardModel m(version2); }).first, 210000);
    EXPECT_EQ(Failure([&] { qvDuotoneForwardModel m(noTable); }).first, 210000);
}

// The media white is the lighter corner; on equal Y (and on a Y that is not
// a number) it is the all-one corner.
TEST(qvDuotoneForwardModel, WhiteIsTheLighterCornerAndTheAllOneCornerOnATie) {
    const std::vector<double> four{0.0, 0.3, 0.7, 1.0};
    struct Case {
        const char* name;
        qvLabTriple none, full;
        bool fullIsWhite;
    };
    // The tie needs equal L with different a and b: Y is then equal while X is not, which shows
    // the corner that was chosen. The other two rows put the lighter colour at either end, so a
    // fixed choice of corner would fail one of them.
    const Case cases[] = {
        {"equal lightness", {60, 20, -10}, {60, -15, 25}, true},
        {"paper lighter", {95, 1, -3}, {40, 10, 10}, false},
        {"solid lighter", {40, 10, 10}, {95, 1, -3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qvDeviceCoord> devices;
        std::vector<qvLabTriple> labs;
        for (double x : four)
            for (double y : four) {
                devices.push_back(DuoPair(x, y));
                // Both corners get the case's colours and the remaining patches one mid grey, so
                // nothing else depends on the case.
                labs.push_back(x == 0.0 && y == 0.0 ? c.none : (x == 1.0 && y == 1.0 ? c.full : qvLabTriple{50, 0, 0}));
            }
        qvDuotoneForwardModel model(qvDeviceSpace(2u));
        model.BuildFromSamples(devices, labs);
        qvXYZ none, full;
        ASSERT_TRUE(model.EvaluateXYZ(DuoPair(0, 0), none));
        ASSERT_TRUE(model.EvaluateXYZ(DuoPair(1, 1), full));
        // Checks the premise of the tie row. If Y differed in the last bit there would be no tie,
        // and if X were equal too, both corners would pass.
        if (c.none.L == c.full.L) {
            ASSERT_EQ(none.y, full.y);
            ASSERT_NE(none.x, full.x);
        }
        // The comparison is exact: the media white must be what the finished model itself gives
        // for that corner, not a separate conversion of the patch.
        const qvXYZ& white = c.fullIsWhite ? full : none;
        EXPECT_EQ(model.m_MediaWhite.x, white.x);
        EXPECT_EQ(model.m_MediaWhite.y, white.y);
        EXPECT_EQ(model.m_MediaWhite.z, white.z);
    }
}

TEST(qvDuotoneModelBuilder, ChartTestsAndBuild) {
    // Dividing by 11.0 makes the first and last of the twelve levels exactly 0 and 1.
    const std::vector<double> twelve = [] {
        std::vector<double> v;
        for (int i = 0; i < 12; ++i) v.push_back(i / 11.0);
        return v;
    }();
    struct Case {
        const char* what;
        qvCountedPointer<qvChartData> chart;
        bool supported;
    };
    // Rows two and three bracket the tolerance at the grid's ends: a lowest level of 0.004 still
    // counts as zero ink, 0.01 does not. The checks after the loop pick rows 1, 3 and 4 by index,
    // so the order matters.
    const Case cases[] = {
        {"12 by 12 from 0 to 1", DuoGridChart(twelve, twelve), true},
        {"starting at 0.01", DuoGridChart({0.01, 0.3, 0.7, 1.0}, twelve), false},
        {"0.004 to 0.996", DuoGridChart({0.004, 0.3, 0.7, 0.996}, {0.004, 0.3, 0.7, 0.996}), true},
        {"4 by 3", DuoGridChart({0.0, 0.3, 0.7, 1.0}, {0.0, 0.5, 1.0}), false},
        {"three channels", DuoGridChart(twelve, twelve, 3), false},
    };
    qvDuotoneModelBuilder builder;
    for (const Case& c : cases) EXPECT_EQ(builder.IsChartSupported(*c.chart), c.supported) << c.what;
    // The channel count is checked before the grid: three channels, and a chart with no data, give
    // code 29, while the 4 by 3 chart gets past that and fails with 24.
    EXPECT_EQ(Failure([&] { builder.Build(*cases[4].chart); }),
              std::make_pair(29, std::string("Wrong number of channels in chart")));
    EXPECT_EQ(Failure([&] { builder.Build(*cases[3].chart); }),
              std::make_pair(24, std::string("Insufficient data for building a duotone model.")));
    EXPECT_EQ(Failure([&] { builder.Build(qvChartData()); }).first, 29);
    // Build is more lenient than IsChartSupported: the chart starting at 0.01 is reported as
    // unsupported, yet a model can be built from it.
    EXPECT_NE(dynamic_cast<qvDuotoneForwardModel*>(builder.Build(*cases[1].chart).Get()), nullptr);
}

}  // namespace
