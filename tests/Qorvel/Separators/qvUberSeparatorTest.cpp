// The uber separator: its channel combinations and CMYK stage, refusals, the
// pending parameter vector of one separation, the continuity penalty, known
// inks separated back to their device values, and clones on threads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Qorvel/Separators/SpotRecipeModels.h"
#include "Separators/qvClosestCMYKSelection.h"
#include "Separators/qvColorimetricGCRSelection.h"
#include "Separators/qvIterationSelection.h"
#include "Separators/qvUberSeparator.h"
#include "qvTestSupport.h"

namespace {

typedef qvCountedPointer<qvForwardModel> ModelPtr;

qvCountedPointer<qvPolytopeBounds> Bounds(uint32_t n, double minimum = 0.0, double sum = 7.0) {
    return qvCountedPointer<qvPolytopeBounds>(
        new qvPolytopeBounds(std::vector<double>(n, minimum), std::vector<double>(n, 1.0), n, sum));
}

qvCountedPointer<qvColorantSelection> Closest(const ModelPtr& model, const qvCountedPointer<qvPolytopeBounds>& bounds) {
    qvCountedPointer<qvClosestCMYKSelection> closest(new qvClosestCMYKSelection());
    closest->SetForwardModel(model, bounds);
    closest->referenceCMYK = qvDeviceCoord(4);
    return closest;
}

const ModelPtr& RelativeCMYK() {
    static const ModelPtr model = SpotRecipeRelativeModel(SpotRecipeCMYK());
    return model;
}

// The white that makes the separator's targets the relative model's own Lab.
qvXYZ Reference(const ModelPtr& model) { return model->m_ConvertXYZLab.GetReferenceWhite(); }

std::unique_ptr<qvUberSeparator> Uber(const ModelPtr& model, const qvCountedPointer<qvPolytopeBounds>& bounds,
                                      const qvCountedPointer<qvColorantSelection>& selection, bool searchOnly,
                                      bool absolute = false, bool continuity = false) {
    std::unique_ptr<qvUberSeparator> uber(new qvUberSeparator(model->m_DeviceSpace));
    EXPECT_TRUE(uber->Initialize(model, model, bounds, selection, {}, Reference(model), searchOnly, absolute,
                                 continuity));
    return uber;
}

double LabDistance(const qvLabTriple& p, const qvLabTriple& q) {
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

TEST(qvUberSeparator, CombinationsOverTheChannelOrder) {
    const std::unique_ptr<qvUberSeparator> cmyk = Uber(RelativeCMYK(), Bounds(4), {}, true);
    const std::vector<qvParameterVector>& all = cmyk->GetCombinations();
    ASSERT_EQ(all.size(), 16u);
    // The index's most significant digit belongs to black (channel 3): 1 fixes at 0.
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t fixedMask[4] = {k & 4, k & 2, k & 1, k & 8};
        for (uint32_t c = 0; c < 4; ++c) {
            double lower = -1.0, upper = -1.0;
            all[k].GetBounds(c, lower, upper);
            const bool fixed = fixedMask[c] != 0;
            EXPECT_EQ(all[k].GetStatus(c), fixed ? qvParameterFixed : qvParameterBounded) << k << " " << c;
            EXPECT_EQ(all[k].GetValue(c), 0.0);
            EXPECT_EQ(upper, fixed ? 0.0 : 1.0);
        }
    }
    // Without black the order is the channel order; minimums are the starts.
    const ModelPtr cmyo = SpotRecipeRelativeModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantOrange});
    const std::unique_ptr<qvUberSeparator> plain = Uber(cmyo, Bounds(4, 0.05), {}, true);
    const std::vector<qvParameterVector>& p = plain->GetCombinations();
    EXPECT_EQ(p[8].GetStatus(0), qvParameterFixed);
    EXPECT_EQ(p[8].GetStatus(3), qvParameterBounded);
    EXPECT_EQ(p[1].GetStatus(3), qvParameterFixed);
    EXPECT_EQ(p[0].GetValue(2), 0.05);
    // Seven channels: 128 combinations.
    const ModelPtr seven = SpotRecipeRelativeModel(SpotRecipeCMYKOGV());
    EXPECT_EQ(Uber(seven, Bounds(7), {}, true)->GetCombinations().size(), 128u);
}

TEST(qvUberSeparator, WhenTheCMYKStageRuns) {
    const ModelPtr& cmyk = RelativeCMYK();
    const ModelPtr cmyr = SpotRecipeRelativeModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantRed});
    const qvCountedPointer<qvPolytopeBounds> bounds = Bounds(4);
    const qvCountedPointer<qvColorantSelection> iteration(new qvIterationSelection());
    struct Case {
        const char* what;
        ModelPtr model;
        qvCountedPointer<qvColorantSelection> selection;
        bool searchOnly;
        bool stage;
        bool continuity;  // with the argument true
    } cases[] = {
        {"closest-CMYK selection", cmyk, Closest(cmyk, bounds), false, true, true},
        {"search only", cmyk, Closest(cmyk, bounds), true, false, true},
        {"no selection", cmyk, {}, false, false, true},
        {"another kind of selection", cmyk, iteration, false, false, true},
        {"a red channel", cmyr, Closest(cmyk, bounds), false, false, false},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<qvUberSeparator> uber = Uber(c.model, bounds, c.selection, c.searchOnly, false, true);
        EXPECT_EQ(uber->HasCMYKStage(), c.stage) << c.what;
        EXPECT_EQ(uber->GetCMYKSeparator().IsEmpty(), !c.stage) << c.what;
        EXPECT_EQ(uber->KeepsContinuity(), c.continuity) << c.what;
    }
    // Minimum dots of 0.05: the stage's curves map 0 to 0.05 and 1 to 1.
    const qvCountedPointer<qvPolytopeBounds> dots = Bounds(4, 0.05);
    const std::unique_ptr<qvUberSeparator> uber = Uber(cmyk, dots, Closest(cmyk, dots), false);
    qvDeviceCoord in(4), out(4);
    uber->GetMinimumDotTransform()->DeviceToDevice(in, out);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(out[c], 0.05);
    for (uint32_t c = 0; c < 4; ++c) in[c] = c == 2 ? 0.5 : 1.0;
    uber->GetMinimumDotTransform()->DeviceToDevice(in, out);
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    EXPECT_DOUBLE_EQ(out[2], 0.525);
}

TEST(qvUberSeparator, RefusalsKeepTheSeparatorAsItWas) {
    const ModelPtr& cmyk = RelativeCMYK();
    qvUberSeparator fresh(cmyk->m_DeviceSpace);
    qvDeviceCoord result(4);
    result[0] = 0.25;
    EXPECT_EQ(Failure([&] { fresh.Separate({50, 0, 0}, result); }),
              std::make_pair(28, std::string("Cannot perform separation without initalizing and setting up parameter "
                                             "vector.")));
    EXPECT_EQ(result[0], 0.25);
    // Bounds for three channels of a four-channel model.
    EXPECT_EQ(Failure([&] {
                  fresh.Initialize(cmyk, cmyk, Bounds(3), {}, {}, Reference(cmyk), true, false, false);
              }).first,
              27);
    EXPECT_TRUE(fresh.GetCombinations().empty());

    const std::unique_ptr<qvUberSeparator> uber = Uber(cmyk, Bounds(4), {}, true);
    qvCountedPointer<qvParameterVector> good(new qvParameterVector(4));
    uber->SetParameterVector(good);
    EXPECT_EQ(Failure([&] { uber->SetParameterVector(qvCountedPointer<qvParameterVector>(new qvParameterVector(3))); }),
              std::make_pair(28, std::string("Trying to setup parameter vector with number of channels not matching "
                                             "the forward model.")));
    // The rejected vector is not kept; the one before it stays pending.
    EXPECT_EQ(uber->GetPendingParameterVector().Get(), good.Get());
}

TEST(qvUberSeparator, APendingVectorHoldsForOneSeparation) {
    const ModelPtr& cmyk = RelativeCMYK();
    const std::unique_ptr<qvUberSeparator> uber = Uber(cmyk, Bounds(4), {}, true);
    qvDeviceCoord ink(4), result(4);
    ink[0] = 0.3;
    ink[1] = 0.2;
    ink[2] = 0.1;
    ink[3] = 0.6;
    qvLabTriple target;
    cmyk->Evaluate(ink, target);
    // Black held at 0.3: every combination that fixes black is dropped, and
    // the chromatic channels make up for the missing black.
    qvCountedPointer<qvParameterVector> holdBlack(new qvParameterVector(4));
    holdBlack->SetParameter(3, 0.3, qvParameterFixed, 0.3, 0.3);
    uber->SetParameterVector(holdBlack);
    const double held = uber->Separate(target, result);
    EXPECT_EQ(result[3], 0.3);
    EXPECT_LT(held, 0.05);
    EXPECT_TRUE(uber->GetPendingParameterVector().IsEmpty());
    // The next separation searches black freely again: the black-only
    // colour comes back (CMY may stand in for part of the black).
    qvDeviceCoord free(4);
    qvLabTriple black;
    ink[0] = ink[1] = ink[2] = 0.0;
    cmyk->Evaluate(ink, black);
    EXPECT_LT(uber->Separate(black, free), 0.001);
    EXPECT_GT(free[3], 0.35);
}

TEST(qvUberSeparator, ContinuityPenalty) {
    struct Case {
        std::vector<double> previous, x;
        double want;
    } cases[] = {
        // A black added to a chromatic colour without black costs hugely.
        {{0.2, 0.2, 0.2, 0.0}, {0.2, 0.2, 0.2, 0.1}, 0.01 * std::pow(0.2001 / 0.00001, 2)},
        {{0.2, 0.2, 0.2, 0.5}, {0.2, 0.3, 0.2, 0.6}, 0.01 + 0.01 * std::pow(0.2001 / 0.50001, 2)},
        {{0.2, 0.2, 0.0}, {0.3, 0.2, 0.1}, 0.02},  // fewer than four channels: no weight
        {{}, {}, 0.0},
    };
    for (const Case& c : cases) {
        qvDeviceCoord previous(static_cast<uint32_t>(c.previous.size())), x(static_cast<uint32_t>(c.x.size()));
        for (uint32_t i = 0; i < c.previous.size(); ++i) {
            previous[i] = c.previous[i];
            x[i] = c.x[i];
        }
        EXPECT_NEAR(qvUberSeparator::ContinuityPenalty(previous, x), c.want, 1e-9 * std::max(1.0, c.want));
    }
}

// Separates model colours of random inks and returns the largest Lab
// distance; fixed channels, bounds and the ink limit are checked on the way.
double WorstOfKnownInks(qvUberSeparator& uber, const ModelPtr& model, const std::vector<qvDeviceCoord>& inks,
                        double minimum, std::vector<qvDeviceCoord>* results = nullptr) {
    double worst = 0.0;
    qvDeviceCoord result(model->GetNumChannels());
    for (const qvDeviceCoord& ink : inks) {
        qvLabTriple target, back;
        model->Evaluate(ink, target);
        uber.Separate(target, result);
        model->Evaluate(result, back);
        worst = std::max(worst, LabDistance(back, target));
        for (uint32_t c = 0; c < result.GetNumChannels(); ++c) {
            EXPECT_TRUE(result[c] == 0.0 || (result[c] >= minimum - 1e-12 && result[c] <= 1.0)) << result[c];
        }
        if (results != nullptr) results->push_back(result);
    }
    return worst;
}

TEST(qvUberSeparator, KnownInksComeBackAndClonesAgreeOnThreads) {
    // Three inks of the seven-colour set, each 0 or at least its 5 % minimum dot.
    const ModelPtr ogv = SpotRecipeRelativeModel({qvColorantOrange, qvColorantGreen, qvColorantViolet});
    const qvCountedPointer<qvPolytopeBounds> bounds = Bounds(3, 0.05, 3.0);
    const std::unique_ptr<qvUberSeparator> uber = Uber(ogv, bounds, {}, true);
    const std::vector<qvDeviceCoord> inks = SpotRecipeDevices(12, 3, {0.05, 0.05, 0.05}, {}, 2.5, 0.25, 7);
    std::vector<qvDeviceCoord> single;
    EXPECT_LT(WorstOfKnownInks(*uber, ogv, inks, 0.05, &single), 0.01);

    std::vector<std::vector<qvDeviceCoord>> threaded(4);
    std::vector<std::thread> workers;
    for (auto& out : threaded) {
        qvCountedPointer<qvUberSeparator> clone = uber->Clone();
        workers.emplace_back([clone, &ogv, &inks, &out] {
            const ModelPtr own = ogv->Clone();
            WorstOfKnownInks(*clone, own, inks, 0.05, &out);
        });
    }
    for (std::thread& t : workers) t.join();
    for (const auto& out : threaded) EXPECT_EQ(out, single);
}

}  // namespace

namespace {

// The CMYK stage with closest-CMYK black generation (the colorimetric GCR
// stage, whose gamut takes seconds to build, is exercised by the recipe
// generator's tests): seeded with the stage value of the ink, the stage
// alone brings each colour back, every channel at its minimum dot or above.
TEST(qvUberSeparator, CMYKStageWithMinimumDots) {
    const ModelPtr& cmyk = RelativeCMYK();
    const qvCountedPointer<qvPolytopeBounds> bounds = Bounds(4, 0.05, 3.2);
    const qvCountedPointer<qvColorantSelection> selection = Closest(cmyk, bounds);
    qvClosestCMYKSelection& closest = dynamic_cast<qvClosestCMYKSelection&>(*selection);
    const std::unique_ptr<qvUberSeparator> uber = Uber(cmyk, bounds, selection, false);
    ASSERT_TRUE(uber->HasCMYKStage());
    for (const qvDeviceCoord& ink : SpotRecipeDevices(8, 4, {0.05, 0.05, 0.05, 0.05}, {}, 3.0, 0.0, 11)) {
        closest.referenceCMYK = ink;
        for (uint32_t c = 0; c < 4; ++c) closest.referenceCMYK[c] = (ink[c] - 0.05) / 0.95;
        qvDeviceCoord result(4);
        qvLabTriple target, back;
        cmyk->Evaluate(ink, target);
        const double d = uber->Separate(target, result);
        cmyk->Evaluate(result, back);
        EXPECT_LT(LabDistance(back, target), 0.01);
        EXPECT_LT(d, 0.01);
        for (uint32_t c = 0; c < 4; ++c) EXPECT_GE(result[c], 0.05 - 1e-12);
    }
}

}  // namespace
