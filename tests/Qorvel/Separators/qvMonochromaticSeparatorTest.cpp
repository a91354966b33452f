/*
 * Checks the separator that finds, for a Lab colour, the one tint whose printed colour comes
 * nearest. Two analytic models feed the tests: a straight ramp that logs each tint it is asked
 * for, and a curved path sampled at 21 tints. The first shows how the range is scanned and that no
 * query leaves the bounds; the second serves the comparisons where results must agree bit for bit.
 * Further tests build the separator from grey ICC profiles, then count allocations and run four
 * threads, each on its own clone of the model.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "ColorSpaces/qvDeviceSpace.h"
#include "ForwardModels/qvMonochromaticForwardModel.h"
#include "Qorvel/ForwardModels/TRCProfiles.h"
#include "Separators/qvMonochromaticSeparator.h"
#include "qvAllocationCounter.h"
#include "qvTestSupport.h"

namespace {

// A model that records the tints it is asked for and prints a straight ramp
// from the paper (L* 95) to a dark blue.
class MonoSepRecorder : public qvForwardModel {
public:
    MonoSepRecorder() : qvForwardModel(qvDeviceSpace::GraySpace, qvConnectSpace::LabSpace) {}
    // Linear in the tint, so a colour on the ramp belongs to exactly one tint: 0.47 prints (62.1,
    // 2.35, -18.8). Paper is the value at 0.
    bool Evaluate(const qvDeviceCoord& d, qvLabTriple& lab) override {
        if (recording) tints.push_back(d[0]);
        lab = {95.0 - 70.0 * d[0], 5.0 * d[0], -40.0 * d[0]};
        return true;
    }
    // Stays true in these tests, so tints holds the queries in call order, the scan first.
    bool recording = true;
    std::vector<double> tints;
};

// A one-channel model with a curved colour path (the resampled form the
// mapping and the profile builder use).
qvCountedPointer<qvForwardModel> MonoSepCurvedModel() {
    qvCountedPointer<qvMonochromaticForwardModel> model(new qvMonochromaticForwardModel(qvDeviceSpace::GraySpace));
    std::vector<qvDeviceCoord> tints;
    std::vector<qvLabTriple> labs;
    // Steps of 0.05 with both ends hit exactly, since 20 / 20.0 is 1.
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        qvDeviceCoord d(1);
        d[0] = t;
        tints.push_back(d);
        // L* falls steadily from 94 to 14, which keeps the tints distinguishable, while a* rises
        // from 2 to 9.5 at half tint and returns to 2.
        labs.push_back({94.0 - 80.0 * std::pow(t, 0.8), 2.0 + 30.0 * t * (1.0 - t), -3.0 - 10.0 * t});
    }
    // The first argument is the paper colour, here the sample at tint 0, which also stays in the
    // list.
    model->SetFromData(labs[0], tints, labs);
    return qvCountedPointer<qvForwardModel>(model);
}

TEST(qvMonochromaticSeparator, ScansTheTintRangeThenSearchesNearTheBest) {
    struct Case {
        // Passed to SetForwardModel in this order; the row with 0.9 before 0.1 relies on the
        // separator sorting them.
        double a, b;
        // The expected counts fit 25 tints per unit of width with a floor of 5: a width of 0.8
        // gives 20, a width of 0.1 gives 5.
        size_t scanned;
        double first, last;
    };
    // Default range: 25 tints i/24; a range under 0.2 wide still 5 tints;
    // bounds in either order give the same range.
    const Case cases[] = {{0.0, 1.0, 25, 0.0, 1.0}, {0.9, 0.1, 20, 0.1, 0.9}, {0.3, 0.4, 5, 0.3, 0.4},
                          {0.5, 0.5, 5, 0.5, 0.5}};
    for (const Case& c : cases) {
        // The counted pointer owns the recorder; the raw pointer only reads its log. This works
        // because the separator evaluates this very object and not a clone.
        MonoSepRecorder* recorder = new MonoSepRecorder();
        const qvCountedPointer<qvForwardModel> model(recorder);
        qvMonochromaticSeparator separator;
        separator.SetForwardModel(model, c.a, c.b);
        EXPECT_EQ(separator.GetLowerBound(), std::min(c.a, c.b));
        EXPECT_EQ(separator.GetUpperBound(), std::max(c.a, c.b));
        qvDeviceCoord d(1);
        // The ramp's colour at tint 0.47. Along the ramp the Lab distance from it is about 80.8
        // times the difference in tint, so when 0.47 is out of range the nearest allowed tint is
        // the nearer bound.
        const qvLabTriple target{95.0 - 70.0 * 0.47, 5.0 * 0.47, -40.0 * 0.47};
        const double left = separator.Separate(target, d);
        // Stops the test before front() and the index scanned - 1 could read past a shorter log.
        ASSERT_GE(recorder->tints.size(), c.scanned);
        EXPECT_EQ(recorder->tints.front(), c.first);
        EXPECT_DOUBLE_EQ(recorder->tints[c.scanned - 1], c.last);
        for (double t : recorder->tints) {
            EXPECT_GE(t, separator.GetLowerBound());
            EXPECT_LE(t, separator.GetUpperBound());
        }
        // The range 0.3 to 0.4 gives 0.4 and the empty range gives 0.5. Only where 0.47 itself is
        // allowed can the remaining difference be close to 0.
        const double expected = std::clamp(0.47, separator.GetLowerBound(), separator.GetUpperBound());
        EXPECT_NEAR(d[0], expected, 1e-5) << c.a << " " << c.b;
        if (expected == 0.47) { EXPECT_LT(left, 1e-3); }
    }
}

TEST(qvMonochromaticSeparator, StartPlaysNoPartAndTheBoundsAreChecked) {
    qvMonochromaticSeparator separator;
    separator.SetForwardModel(MonoSepCurvedModel(), 0.2, 0.8);
    const qvLabTriple target{50.0, 8.0, -9.0};
    qvDeviceCoord a(1), b(1), start(1);
    // The outputs hold different values beforehand, and the second call also gets a start tint.
    // The exact comparisons below show that none of the three influences the result.
    a[0] = 0.0;
    b[0] = 0.9;
    start[0] = 0.75;
    const double da = separator.Separate(target, a);
    const double db = separator.Separate(start, target, b);
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(da, db);

    struct Check {
        double in;
        bool valid;
        double out;
    };
    // An accepted tint leaves out at its marker -1, and the bounds themselves are accepted. A
    // refused tint writes the nearer bound: 0.1 gives 0.2 and 0.81 gives 0.8. NaN compares neither
    // below nor above a bound and passes.
    const Check checks[] = {{0.2, true, -1.0}, {0.8, true, -1.0}, {NAN, true, -1.0}, {0.1, false, 0.2}, {0.81, false, 0.8}};
    for (const Check& c : checks) {
        qvDeviceCoord in(1), out(1);
        in[0] = c.in;
        out[0] = -1.0;
        EXPECT_EQ(separator.CheckSeparation(target, in, out), c.valid) << c.in;
        EXPECT_EQ(out[0], c.out) << c.in;
    }
    const std::pair<int32_t, std::string> zero{21, "Zero channel device coordinate object encountered."};
    qvDeviceCoord none, one(1);
    EXPECT_EQ(Failure([&] { separator.Separate(target, none); }), zero);
    EXPECT_EQ(Failure([&] { separator.CheckSeparation(target, none, one); }), zero);
    EXPECT_EQ(Failure([&] { separator.CheckSeparation(target, one, none); }), zero);
    // Without a forward model, the objective has to refuse instead of dereferencing a null
    // pointer.
    qvMonochromaticSeparator empty;
    qvParameterVector p(1);
    std::vector<double> r;
    EXPECT_EQ(Failure([&] { empty.Residuals(p, r); }),
              std::make_pair(27, std::string("Cannot evaluate null forward model.")));
}

TEST(qvMonochromaticSeparator, FromGreyProfiles) {
    // The model's own colours come back to their tints, for every intent.
    for (uint32_t intent : {0u, 1u, 3u}) {
        // Separator and model share profile and intent, so each colour the model prints can be
        // matched by some tint.
        qvMonochromaticSeparator separator(*GreyProfile(), intent);
        qvMonochromaticForwardModel model(*GreyProfile(), intent);
        for (double t : {0.0, 0.13, 0.5, 0.77, 1.0}) {
            qvDeviceCoord d(1);
            d[0] = t;
            qvLabTriple lab;
            model.Evaluate(d, lab);
            qvDeviceCoord back(1);
            EXPECT_LT(separator.Separate(lab, back), 1e-3);
            EXPECT_NEAR(back[0], t, 1e-4) << intent;
        }
    }
    struct Refusal {
        qvICCProfilePtr profile;
        uint32_t intent;
        int32_t code;
        const char* message;
    };
    // The two prtr rows differ only in intent: 3 needs the white point tag, while 4 is refused as
    // an intent. The last row repeats intent 3 with a display profile and expects no failure,
    // hence code 0.
    const Refusal refusals[] = {
        {RGBProfile(), 1, 27, "Not a monochromatic profile"},
        {NewProfile("mntr", "GRAY", "RGB "), 1, 27, "ICC profile PCS not recognized"},
        {GreyProfile("prtr"), 3, 25, "Required white point tag not found in ICC profile"},
        {GreyProfile("prtr"), 4, 27, "Invalid rendering intent specified"},
        {GreyProfile("mntr"), 3, 0, ""},
    };
    for (const Refusal& r : refusals)
        EXPECT_EQ(Failure([&] { qvMonochromaticSeparator s(*r.profile, r.intent); }),
                  std::make_pair(r.code, std::string(r.message)));
}

TEST(qvMonochromaticSeparator, NoAllocationAfterTheFirstCallAndThreadsAgree) {
    const qvCountedPointer<qvForwardModel> model = MonoSepCurvedModel();
    std::vector<qvLabTriple> targets;
    // L* runs from 10 to 91.9 and b* from -5 to 6.7, whereas the model's b* runs from -3 to -13.
    // Many targets therefore lie off the curve and need a nearest tint, not a match.
    for (int i = 0; i < 40; ++i) targets.push_back({10.0 + 2.1 * i, 15.0 * std::sin(i), -5.0 + 0.3 * i});
    auto run = [&](const qvCountedPointer<qvForwardModel>& m, std::vector<double>& out) {
        qvMonochromaticSeparator separator;
        separator.SetForwardModel(m, 0.0, 1.0);
        qvDeviceCoord d(1);
        for (const qvLabTriple& t : targets) {
            separator.Separate(t, d);
            out.push_back(d[0]);
        }
    };
    std::vector<double> single;
    run(model, single);

    qvMonochromaticSeparator separator;
    separator.SetForwardModel(model, 0.0, 1.0);
    qvDeviceCoord d(1);
    // Left out of the count: the first call may allocate working storage that later calls reuse.
    separator.Separate(targets[0], d);
    if (qvAllocationCountingAvailable()) {
        EXPECT_EQ(qvAllocationsOf([&] {
                      for (const qvLabTriple& t : targets) separator.Separate(t, d);
                  }),
                  0);
    }

    std::vector<std::vector<double>> results(4);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < results.size(); ++k) {
        results[k].reserve(targets.size());
        // Clone runs inside the worker, so the shared model is cloned concurrently but evaluated
        // only through the clones. The index k is captured by value because the loop changes it
        // while threads run, and results already has its final size, so its elements do not move.
        threads.emplace_back([&, k] { run(model->Clone(), results[k]); });
    }
    for (std::thread& t : threads) t.join();
    for (const std::vector<double>& r : results) EXPECT_EQ(r, single);
}

}  // namespace
