// zuCreateTransferCurveSetByColorimetry: the checks of the call, cancellation,
// existing curves, and curves between the source and press A of the test
// model read back from model files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "API/zuApi.h"
#include "Calibration/qvColorimetricCurveCalibration.h"
#include "ForwardModels/qvTestModel.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "qvCalibrationPresses.h"
#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Works on two presses that have been through a model file, a source of gamma 1.75 and press A of
// gamma 2.1, so the tests cover saving and loading as well as the curve computation. Handles
// collected by Keep are released together after each test.
class zuTransferCurvesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep the model files of tests that run at the same time
        // apart. A directory left over under the same name is emptied first.
        dir_ = fs::temp_directory_path() / ("zu_transfer_curves_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        source_ = PressFromFile(1.75, "source.fwd");
        pressA_ = PressFromFile(2.1, "pressA.fwd");
    }
    void TearDown() override {
        for (zuHandle* h : handles_) zuRelease(h);
        fs::remove_all(dir_);
    }
    zuHandle* Keep(zuHandle* h) {
        // Null is passed through without being recorded, so a failed creation can be handed to
        // Keep and then checked by the caller.
        if (h != nullptr) handles_.push_back(h);
        return h;
    }
    // A press of the calibration tests, saved and read back.
    zuHandle* PressFromFile(double gamma, const std::string& name, bool pressB = false) {
        const qvCountedPointer<qvTestModel> model = qvCalibrationPress(gamma, pressB);
        // The handle made here exists just for saving. It is released once the file is written,
        // and what the tests use afterwards is the model loaded from that file.
        zuHandle* made = zuNewHandle(std::make_unique<zuForwardModel>(qvCountedPointer<qvForwardModel>(model)), "test");
        const std::string path = (dir_ / name).string();
        EXPECT_EQ(zuSaveForwardModel(key, made, path.c_str()), 0) << key.Message();
        zuRelease(made);
        zuHandle* loaded = nullptr;
        EXPECT_EQ(zuLoadForwardModel(key, path.c_str(), &loaded), 0) << key.Message();
        return Keep(loaded);
    }
    zuHandle* Options(const std::function<void(qvDictionary&)>& fill) {
        zuHandle* h = nullptr;
        EXPECT_EQ(zuCreateDictionary(key, &h), 0);
        // The entries are added to the engine's dictionary inside the handle, without going
        // through the exported calls.
        fill(zuHandleObject<zuDictionary>(h)->Get());
        return Keep(h);
    }
    zuHandle* Identity() {
        // Each call makes a new curve under a new handle, so a list filled by four calls has four
        // separate elements.
        return Keep(zuNewHandle(std::make_unique<zuCurve>(
                                    new qvCurve(false, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0, 0, 0, 1)),
                                "test"));
    }
    // The curve's values at x, through the exported evaluation.
    std::vector<double> Eval(zuHandle* curve, std::vector<double> x) {
        std::vector<double> y(x.size(), -9.0);
        zuDoubleList in{1, static_cast<uint32_t>(x.size()), x.data()}, out{1, static_cast<uint32_t>(y.size()), y.data()};
        uint32_t increasing = 7;
        EXPECT_EQ(zuEvalCurve(key, curve, nullptr, &in, nullptr, &out, &increasing), 0) << key.Message();
        EXPECT_EQ(increasing, 1u);
        return y;
    }
    static std::vector<double> Steps(int from, int to, double scale) {
        std::vector<double> x;
        // Both ends are included: Steps(3, 100, 100.0) gives the 98 values 0.03 to 1.00.
        for (int i = from; i <= to; ++i) x.push_back(i / scale);
        return x;
    }

    zuTestKey key;
    fs::path dir_;
    std::vector<zuHandle*> handles_;
    // Both handles are also in handles_, which releases them, so they need no release of their
    // own.
    zuHandle* source_ = nullptr;
    zuHandle* pressA_ = nullptr;
};

TEST_F(zuTransferCurvesTest, ArgumentsAreCheckedBeforeAnyComputation) {
    // A value that is not null and is not used as an address by the test. It has to survive in all
    // slots through all the refusals.
    zuHandle* sentinel = reinterpret_cast<zuHandle*>(0x1);
    // There are five places so that the lists of three, four and five can all point to the same
    // array.
    zuHandle* slots[5] = {sentinel, sentinel, sentinel, sentinel, sentinel};
    zuHandle* curves[4] = {Identity(), Identity(), nullptr, Identity()};
    zuHandle* wrongType[4] = {Identity(), source_, Identity(), Identity()};
    zuHandleList out{4, 0, slots};
    zuHandleList three{3, 0, slots};
    zuHandleList five{5, 0, slots};
    zuHandleList noData{4, 0, nullptr};
    zuHandleList withNull{4, 0, curves};
    zuHandleList withModel{4, 0, wrongType};
    // The null at index 2 lies within these three elements and would give -102. The row expects
    // 13, so the count has to be checked before the elements.
    zuHandleList existingThree{3, 0, curves};
    auto mode = [&](int32_t v) { return Options([v](qvDictionary& d) { d.AddSInt32("CalibrationCurveGenMode", v); }); };
    zuHandle* intent2 = Options([](qvDictionary& d) { d.AddSInt32("RenderingIntent", 2); });
    struct Case {
        zuHandle* source;
        zuHandle* destination;
        const zuHandleList* existing;
        zuHandle* options;
        zuHandleList* output;
        int32_t status;
        const char* message;
    };
    // A row passes a faulty argument among otherwise usable ones, so its status can be traced to
    // that argument. The expected text also separates checks that share a status, such as the
    // wrong number of output curves and of input curves, both 13.
    const Case cases[] = {
        {nullptr, pressA_, nullptr, nullptr, &out, 13, ""},
        {source_, nullptr, nullptr, nullptr, &out, 13, ""},
        {source_, pressA_, nullptr, nullptr, nullptr, 13, ""},
        {source_, pressA_, nullptr, mode(2), &out, 13, "invalid CalibrationCurveGenMode (2)"},
        {source_, pressA_, nullptr, mode(-1), &out, 13, "invalid CalibrationCurveGenMode (-1)"},
        {source_, pressA_, nullptr, nullptr, &three, 13,
         "mismatch of number of output transfer curves to destination model channels"},
        {source_, pressA_, nullptr, nullptr, &five, 13,
         "mismatch of number of output transfer curves to destination model channels"},
        {source_, pressA_, nullptr, nullptr, &noData, 13, "invalid data pointer in output transfer curves object"},
        {source_, pressA_, &existingThree, nullptr, &out, 13,
         "mismatch of number of input transfer curves to destination model channels"},
        {source_, pressA_, &noData, nullptr, &out, 13, "invalid data pointer in input transfer curves object"},
        {source_, pressA_, &withNull, nullptr, &out, -102, "invalid existing transfer curve"},
        {source_, pressA_, &withModel, nullptr, &out, -103, "invalid existing transfer curve"},
        {source_, pressA_, nullptr, intent2, &out, 27, "Can only handle perceptual (0) or relative (1) intents"},
        {Identity(), pressA_, nullptr, nullptr, &out, -103, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zuCreateTransferCurveSetByColorimetry(key, c.source, c.destination, c.existing, c.options, c.output,
                                                        nullptr, nullptr),
                  c.status)
            << c.message;
        // The call's own refusals store their message; an engine exception
        // stores its description, which holds the message.
        if (c.status == 27) {
            EXPECT_NE(key.Message().find(c.message), std::string::npos) << key.Message();
        } else {
            EXPECT_EQ(key.Message(), c.message);
        }
        // Checked after each row, so the first call that writes a slot before refusing is the one
        // reported.
        for (zuHandle* h : slots) EXPECT_EQ(h, sentinel);
    }
    // The curves checked before the null element were unlocked again: a call
    // that uses them runs (to the intent check) instead of waiting.
    zuHandle* valid[4] = {curves[0], curves[1], curves[0], curves[1]};
    zuHandleList again{4, 0, valid};
    EXPECT_EQ(zuCreateTransferCurveSetByColorimetry(key, source_, pressA_, &again, intent2, &out, nullptr, nullptr), 27);
}

TEST_F(zuTransferCurvesTest, ACallbackAnsweringZeroCancels) {
    zuHandle* slots[4] = {nullptr, nullptr, nullptr, nullptr};
    zuHandleList out{4, 0, slots};
    int calls = 0;
    // The lambda captures nothing, so it converts to the plain function pointer the call takes;
    // the counter travels through the user pointer.
    auto cancel = [](int32_t, void* user) -> int32_t {
        ++*static_cast<int*>(user);
        return 0;
    };
    EXPECT_EQ(zuCreateTransferCurveSetByColorimetry(key, source_, pressA_, nullptr, nullptr, &out, cancel, &calls), 14);
    // One answer of zero is enough: the callback is not asked again, and no slot is filled.
    EXPECT_EQ(calls, 1);
    for (zuHandle* h : slots) EXPECT_EQ(h, nullptr);
}

TEST_F(zuTransferCurvesTest, CurvesBetweenTwoPressesComeBackAsHandles) {
    // The source turns x into x^1.75 and press A turns y into y^2.1, so equal results need y =
    // x^(1.75 / 2.1) = x^0.8333. For example, 0.5 must go to about 0.561, since 0.561^2.1 and
    // 0.5^1.75 are both about 0.297.
    const double exact = 1.75 / 2.1;
    // A balance of -1 means the option is not set at all. bound is the largest distance from the
    // exact curve that the row accepts.
    struct Case {
        int32_t type, balance, intent;
        double bound;
        bool always;
    };
    const Case cases[] = {{2, 1, 1, 0.02, true}, {2, 0, 1, 0.02, false}, {0, -1, 1, 0.015, false},
                          {1, -1, 1, 0.03, false}, {0, -1, 0, 0.05, false}, {1, -1, 0, 0.06, false}};
    // It is the presence of the variable that counts, not its value. Without it just the first row
    // runs.
    const bool full = std::getenv("QV_CALIBRATION_FULL") != nullptr;
    for (const Case& c : cases) {
        if (!c.always && !full) continue;
        zuHandle* options = Options([&](qvDictionary& d) {
            d.AddSInt32("CalibrationCurveType", c.type);
            d.AddSInt32("RenderingIntent", c.intent);
            if (c.balance >= 0) d.AddSInt32("NeutralBalanceType", c.balance);
        });
        zuHandle* slots[4] = {nullptr, nullptr, nullptr, nullptr};
        zuHandleList out{4, 0, slots};
        int last = -1;
        // Returning 1 lets the computation go on, where 0 would cancel it. The last percentage
        // reported has to be 100.
        auto record = [](int32_t percent, void* user) -> int32_t {
            *static_cast<int*>(user) = percent;
            return 1;
        };
        ASSERT_EQ(zuCreateTransferCurveSetByColorimetry(key, source_, pressA_, nullptr, options, &out, record, &last), 0)
            << key.Message();
        EXPECT_EQ(last, 100);
        for (zuHandle* h : slots) {
            ASSERT_NE(h, nullptr);
            // The handle is recorded before it is evaluated, so TearDown releases it whatever the
            // checks below find.
            Keep(h);
            double worst = 0.0;
            const std::vector<double> x = Steps(3, 100, 100.0), y = Eval(h, x);
            // The largest deviation over all points is collected first, so a poor curve gives one
            // failure instead of up to 98.
            for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(y[i] - std::pow(x[i], exact)));
            EXPECT_LE(worst, c.bound) << c.type << " " << c.intent;
        }
        // Identity curves already in use change nothing.
        zuHandle* ids[4] = {Identity(), Identity(), Identity(), Identity()};
        zuHandleList existing{4, 0, ids};
        zuHandle* again[4] = {nullptr, nullptr, nullptr, nullptr};
        zuHandleList out2{4, 0, again};
        ASSERT_EQ(zuCreateTransferCurveSetByColorimetry(key, source_, pressA_, &existing, options, &out2, nullptr, nullptr),
                  0);
        for (int ch = 0; ch < 4; ++ch) {
            Keep(again[ch]);
            const std::vector<double> x = Steps(0, 50, 50.0), withIdentity = Eval(again[ch], x), plain = Eval(slots[ch], x);
            for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(withIdentity[i], plain[i], 1e-3);
        }
    }
}

// Press B read back from its model file gives through the call the curves the
// engine computes on the press itself: the file keeps the press exactly.
TEST_F(zuTransferCurvesTest, PressBFromItsModelFileGivesTheEnginesCurves) {
    zuHandle* pressB = PressFromFile(1.95, "pressB.fwd", true);
    struct Case {
        // As in the test above, a balance of -1 leaves the option out. The rendering intent is not
        // set here, so both computations run with the engine's own default.
        int32_t type, balance;
        bool always;
    };
    const bool full = std::getenv("QV_CALIBRATION_FULL") != nullptr;
    for (const Case& c : {Case{2, 1, true}, Case{2, 0, false}, Case{0, -1, false}}) {
        if (!c.always && !full) continue;
        zuHandle* options = Options([&](qvDictionary& d) {
            d.AddSInt32("CalibrationCurveType", c.type);
            if (c.balance >= 0) d.AddSInt32("NeutralBalanceType", c.balance);
        });
        zuHandle* slots[4] = {nullptr, nullptr, nullptr, nullptr};
        zuHandleList out{4, 0, slots};
        ASSERT_EQ(zuCreateTransferCurveSetByColorimetry(key, source_, pressB, nullptr, options, &out, nullptr, nullptr), 0)
            << key.Message();
        for (zuHandle* h : slots) Keep(h);
        std::vector<qvCountedPointer<qvCurve>> engine;
        qvColorimetricCurveCalibration calibration;
        // These presses are built in memory and do not pass through a file. The options are the
        // very dictionary the exported call used, so the two results can differ just by the file
        // and the exported layer.
        calibration.CreateTransferCurveSetByColorimetry(qvCalibrationPress(1.75, false), qvCalibrationPress(1.95, true), {},
                                                        zuHandleObject<zuDictionary>(options)->GetPointer(), engine,
                                                        qvCountedPointer<qvProgressFunction>());
        ASSERT_EQ(engine.size(), 4u);
        const std::vector<double> x = Steps(0, 100, 100.0);
        for (int ch = 0; ch < 4; ++ch) {
            const std::vector<double> y = Eval(slots[ch], x);
            // The comparison is exact on purpose of the test's claim: a digit lost in the model
            // file, or in passing values through the call, would already fail it.
            for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(y[i], engine[ch]->Evaluate(x[i])) << c.type << " " << ch;
        }
    }
}

// Eight threads, each with its own key, on the same model and option handles:
// every thread gets the curves one thread gets.
TEST_F(zuTransferCurvesTest, EightThreadsWithTheirOwnKeysMatchOneThread) {
    zuHandle* options = Options([](qvDictionary& d) {
        d.AddSInt32("CalibrationCurveType", 2);
        d.AddSInt32("NeutralBalanceType", 1);
    });
    // The curves are released here and not given to Keep, because handles_ has no lock and this
    // runs on eight threads. The y values are stored before the release, and a null slot is
    // skipped, so a missing curve shows as a shorter list.
    auto run = [&](zuHandle* k, std::vector<std::vector<double>>& knots) {
        zuHandle* slots[4] = {nullptr, nullptr, nullptr, nullptr};
        zuHandleList out{4, 0, slots};
        const int32_t status = zuCreateTransferCurveSetByColorimetry(k, source_, pressA_, nullptr, options, &out, nullptr, nullptr);
        for (zuHandle* h : slots) {
            if (h == nullptr) continue;
            knots.push_back(zuHandleObject<zuCurve>(h)->GetObject()->interpolator->GetYArray());
            zuRelease(h);
        }
        return status;
    };
    // One run on the test's own key, before any thread starts, gives the values the threads are
    // measured against.
    std::vector<std::vector<double>> reference;
    ASSERT_EQ(run(key, reference), 0);
    ASSERT_EQ(reference.size(), 4u);
    // Both vectors get their full size before the threads start, so each thread writes to its own
    // element and nothing is moved under it.
    std::vector<std::vector<std::vector<double>>> results(8);
    std::vector<int32_t> statuses(8, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The index is captured by value, since the loop changes t while earlier threads may still
        // be starting.
        threads.emplace_back([&, t] {
            zuTestKey own;
            statuses[t] = run(own, results[t]);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(statuses[t], 0);
        // Knots are compared without a tolerance, so sharing the models and options between
        // threads must not change even the last digit.
        EXPECT_EQ(results[t], reference) << t;
    }
}

}  // namespace
