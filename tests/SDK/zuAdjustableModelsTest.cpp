// The adjustable-model calls: a model fitted to press B's small chart,
// reported, re-aimed, saved, loaded, converted and cloned through the
// exported calls, with their statuses and messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "SpectralModels/qvSpectralKubelkaMunkForwardModel.h"
#include "SpectralModels/qvSpectralNeugebauerForwardModel.h"
#include "SpectralModels/qvTransformedSpectralForwardModel.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "Qorvel/SpectralModels/SpectralPressBChart.h"
#include "Utilities/qvDictionary.h"
#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The helpers that make handles pass them to Keep, so a test can leave at a failed ASSERT and
// TearDown still releases them. A handle that a test releases itself must stay out of handles_, or
// it would be released twice.
class zuAdjustableModels : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so key is still alive while the handles are released.
    // dir_ is empty unless Path was called.
    void TearDown() override {
        for (zuHandle* h : handles_) zuRelease(h);
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Returns its argument, so that a handle can be recorded in the expression that makes it.
    // Null, as left by a failed call, is not recorded.
    zuHandle* Keep(zuHandle* h) {
        if (h != nullptr) handles_.push_back(h);
        return h;
    }
    // The folder is made at the first call and reused by later ones in the same test. Its name
    // joins the process id and the test name, so tests run in parallel do not share it; leftovers
    // under the same name are removed first.
    fs::path Path(const std::string& name) {
        if (dir_.empty()) {
            dir_ = fs::temp_directory_path() / ("zu_adjustable_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
            fs::remove_all(dir_);
            fs::create_directories(dir_);
        }
        return dir_ / name;
    }
    zuHandle* Chart() {
        return Keep(zuNewHandle(std::make_unique<zuChartData>(qvCountedPointer<qvChartData>(SpectralPressBChart())),
                                "test"));
    }
    zuHandle* Dict(const std::function<void(qvDictionary&)>& fill = nullptr) {
        zuHandle* d = nullptr;
        EXPECT_EQ(zuCreateDictionary(key, &d), 0);
        if (fill) fill(zuHandleObject<zuDictionary>(d)->Get());
        return Keep(d);
    }
    // Press B's model, fitted once through the exported call; each test gets
    // its own clone.
    zuHandle* Model() {
        // A function-local static is initialised once per process, so the fit is not repeated for
        // each test. This handle is not given to Keep, because TearDown would then release it
        // after the first test that uses it.
        static zuHandle* fitted = [] {
            zuTestKey k;
            zuHandle* chart = zuNewHandle(
                std::make_unique<zuChartData>(qvCountedPointer<qvChartData>(SpectralPressBChart())), "test");
            zuHandle* model = nullptr;
            EXPECT_EQ(zuCreateAdjustableForwardModelFromChart(k, chart, nullptr, nullptr, nullptr, &model), 0)
                << k.Message();
            // The model holds on to the chart by itself, as CreateKeepsTheChart checks, so this
            // handle can go.
            zuRelease(chart);
            return model;
        }();
        zuHandle* clone = nullptr;
        EXPECT_EQ(zuCloneAdjustableForwardModel(key, fitted, &clone), 0);
        return Keep(clone);
    }
    // The reference holds no count of its own, so the handle has to outlive its use.
    static qvSpectralForwardModel& Engine(zuHandle* model) {
        return *zuHandleObject<zuAdjustableForwardModel>(model)->GetObject();
    }
    // Spectra at seeded device values.
    static std::vector<qvStdSpectrum> Spectra(qvSpectralForwardModel& model) {
        // Each call evaluates the same rows, so two results can be compared entry by entry, and
        // the tests ask for exact equality.
        std::vector<qvStdSpectrum> spectra;
        for (const qvDeviceCoord& d : SpectralPressBRandomRows(20, 3)) {
            qvStdSpectrum s;
            model.EvaluateSpectrum(d, s);
            spectra.push_back(s);
        }
        return spectra;
    }
    // Returned by value. The tests take pointers to lists inside the result, so they must keep it
    // in a local for as long as those pointers are used.
    qvDictionary Parameters(zuHandle* model) {
        zuHandle* p = nullptr;
        EXPECT_EQ(zuGetAdjustableForwardModelParameters(key, model, nullptr, &p), 0) << key.Message();
        Keep(p);
        return zuHandleObject<zuDictionary>(p)->Get();
    }
    // The status and the message stored with it (an engine exception's own
    // message out of its description).
    std::pair<int32_t, std::string> Status(int32_t status) {
        // The call under test is evaluated as the argument, before this body, so the message read
        // is the one it left.
        std::string message = key.Message();
        // In a description of several lines that opens with "Exception - ", the second line is the
        // message, and it is cut out from between the first two line ends. Other messages are kept
        // whole.
        if (message.rfind("Exception - ", 0) == 0) {
            const size_t first = message.find('\n');
            message = message.substr(first + 1, message.find('\n', first + 1) - first - 1);
        }
        return {status, message};
    }

    zuTestKey key;
    std::vector<zuHandle*> handles_;
    fs::path dir_;
};

typedef std::pair<int32_t, std::string> StatusMessage;

// Create: the options and the handles, in the order they are checked.
TEST_F(zuAdjustableModels, CreateStatuses) {
    zuHandle* chart = Chart();
    // The address of key serves as a marker: no call returns it as a handle, so finding it
    // unchanged shows that out was not written.
    zuHandle* out = reinterpret_cast<zuHandle*>(&key);
    const qvDeviceCoord five(5);
    const struct {
        std::function<void(qvDictionary&)> fill;
        StatusMessage expected;
    } cases[] = {
        {[](qvDictionary& d) { d.AddDoubleList("XDiscontinuities", {0, 0, 0, 0, 0}, false); },
         {13, "Mismatch of number of discontinuities and number of channels in chart"}},
        {[](qvDictionary& d) { d.AddDoubleList("YDiscontinuities", {0.1}, true); },
         {13, "Mismatch of number of discontinuities and number of channels in chart"}},
        {[](qvDictionary& d) { d.AddDoubleList("YDiscontinuities", {0.1, 0.1, 0.1, 0.1}, true); },
         {27, "Mismatch in number of channels in device space and the number of channels in curve set"}},
        {[](qvDictionary& d) { d.AddSInt32("DiscontinuityAutoDetect", 2); },
         {13, "invalid discontinuity auto-detect setting (2)"}},
        {[](qvDictionary& d) { d.AddSInt32("DiscontinuityAutoDetect", -1); },
         {13, "invalid discontinuity auto-detect setting (-1)"}},
    };
    // The chart has four channels, so five or one discontinuities fail on the count with 13. Four
    // Y values without any X values get past that check and fail with 27. Each refusal leaves the
    // marker in place.
    for (const auto& c : cases) {
        EXPECT_EQ(Status(zuCreateAdjustableForwardModelFromChart(key, chart, Dict(c.fill), nullptr, nullptr, &out)),
                  c.expected);
        EXPECT_EQ(out, reinterpret_cast<zuHandle*>(&key));
    }
    // Handle faults are not stored; the out-pointer keeps its value.
    EXPECT_EQ(zuCreateAdjustableForwardModelFromChart(key, nullptr, nullptr, nullptr, nullptr, &out), 13);
    // A dictionary in place of the chart is a live handle of the wrong type, hence -103 where null
    // gives 13.
    EXPECT_EQ(Status(zuCreateAdjustableForwardModelFromChart(key, Dict(), nullptr, nullptr, nullptr, &out)),
              StatusMessage(-103, ""));
    EXPECT_EQ(out, reinterpret_cast<zuHandle*>(&key));
}

// Create without options: an "FwdS" spectral Neugebauer model that keeps its
// chart alive; a double auto-detect setting is ignored.
TEST_F(zuAdjustableModels, CreateKeepsTheChart) {
    // Not passed to Keep, because the test releases this handle itself.
    zuHandle* chart = zuNewHandle(std::make_unique<zuChartData>(qvCountedPointer<qvChartData>(SpectralPressBChart())),
                                  "test");
    zuHandle* model = nullptr;
    zuHandle* options = Dict([](qvDictionary& d) { d.AddDouble("DiscontinuityAutoDetect", 2.0, false); });
    ASSERT_EQ(Status(zuCreateAdjustableForwardModelFromChart(key, chart, options, nullptr, nullptr, &model)),
              StatusMessage(0, ""));
    EXPECT_EQ(zuCheckHandle(zuTypeAdjustableModel, model), 0);
    EXPECT_NE(dynamic_cast<qvSpectralNeugebauerForwardModel*>(&Engine(model)), nullptr);
    const int64_t live = zuLiveHandles();
    zuRelease(chart);
    // Releasing the chart handle leaves the count unchanged because the model still holds the
    // chart.
    EXPECT_EQ(zuLiveHandles(), live);
    zuRelease(model);
    // The model goes and with it the chart it held: two handles fewer.
    EXPECT_EQ(zuLiveHandles(), live - 2);
}

// Parameters: eight keys, tint locations checked by the call itself.
TEST_F(zuAdjustableModels, ParametersStatuses) {
    zuHandle* model = Model();
    const qvDictionary p = Parameters(model);
    EXPECT_EQ(p.GetItems().size(), 8u);
    const std::vector<double>* x = nullptr;
    ASSERT_EQ(p.GetDoubleList("AdjustTintX", x), 0);
    EXPECT_EQ(*x, std::vector<double>(4, 0.5));
    // NaN compares false with both bounds, so a check that looked just for values below or above
    // the range would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> x;
        StatusMessage expected;
    } cases[] = {
        {{0.35, 0.65, 0.35, 0.65}, {0, ""}},
        {{0.34, 0.5, 0.5, 0.5}, {29, "Specified tint inking out of allowed range"}},
        {{0.5, 0.5, nan, 0.5}, {29, "Specified tint inking out of allowed range"}},
        {{0.5, 0.5, 0.5}, {27, "Incorrect number of TVI x channels"}},
    };
    // 0.35 and 0.65 are inside the range, 0.34 is outside, and three values for four channels fail
    // on the count. An accepted x comes back unchanged in the new dictionary.
    for (const auto& c : cases) {
        zuHandle* out = reinterpret_cast<zuHandle*>(&key);
        zuHandle* options = Dict([&](qvDictionary& d) { d.AddDoubleList("AdjustTintX", c.x, true); });
        EXPECT_EQ(Status(zuGetAdjustableForwardModelParameters(key, model, options, &out)), c.expected);
        if (c.expected.first == 0) {
            Keep(out);
            ASSERT_EQ(zuHandleObject<zuDictionary>(out)->Get().GetDoubleList("AdjustTintX", x), 0);
            EXPECT_EQ(*x, c.x);
        } else {
            // Unlike creation, a refused call here overwrites the marker with null.
            EXPECT_EQ(out, nullptr);
        }
    }
    zuHandle* out = nullptr;
    EXPECT_EQ(zuGetAdjustableForwardModelParameters(key, Dict(), nullptr, &out), -103);
}

// Modify: a new model, the source unchanged; the limits at the interface.
TEST_F(zuAdjustableModels, ModifyStatuses) {
    zuHandle* model = Model();
    const std::vector<qvStdSpectrum> source = Spectra(Engine(model));
    const qvDictionary p = Parameters(model);
    const std::vector<std::vector<double>>* lab = nullptr;
    const std::vector<double>* density = nullptr;
    ASSERT_EQ(p.GetDouble2DList("AdjustPaperLab", lab), 0);
    ASSERT_EQ(p.GetDoubleList("AdjustSolidDensity", density), 0);
    // The inner lambda copies change, a parameter that is gone by the time it runs; lab is reached
    // by reference and outlives both. Moving b* alone keeps the size of the move equal to change:
    // 9.99 is accepted, 10.01 refused.
    auto paper = [&](double change) {
        return [&, change](qvDictionary& d) {
            d.AddDouble2DList("AdjustPaperLab", {{(*lab)[0][0], (*lab)[0][1], (*lab)[0][2] - change}});
        };
    };
    // Lowers the first density and leaves the others alone: 0.29 is accepted, 0.31 refused.
    auto solid = [&](double change) {
        return [&, change](qvDictionary& d) {
            std::vector<double> v = *density;
            v[0] -= change;
            d.AddDoubleList("AdjustSolidDensity", v, true);
        };
    };
    const struct {
        std::function<void(qvDictionary&)> fill;
        StatusMessage expected;
    } cases[] = {
        {[](qvDictionary&) {}, {0, ""}},
        {paper(9.99), {0, ""}},
        {paper(10.01), {29, "Requested adjustment too large"}},
        {solid(0.29), {0, ""}},
        {solid(0.31), {29, "Solid density adjustment out of allowed range"}},
        {[&](qvDictionary& d) { d = p; }, {27, "Only one paper adjustment specification allowed"}},
    };
    // The rows cover an empty request, both sides of two limits, and the full parameter dictionary
    // handed back, which specifies the paper more than once and is refused.
    for (const auto& c : cases) {
        zuHandle* out = reinterpret_cast<zuHandle*>(&key);
        EXPECT_EQ(Status(zuModifyAdjustableForwardModel(key, model, Dict(c.fill), &out)), c.expected);
        if (c.expected.first == 0) {
            ASSERT_NE(Keep(out), model);
            EXPECT_EQ(zuCheckHandle(zuTypeAdjustableModel, out), 0);
        } else {
            EXPECT_EQ(out, nullptr);
        }
        // Checked after refused requests too: a failed modification must leave the source as it
        // was.
        EXPECT_EQ(Spectra(Engine(model)), source);
    }
    zuHandle* out = reinterpret_cast<zuHandle*>(&key);
    // Missing options give -102 and set out to null, whereas a null model in the next call gives
    // 13.
    EXPECT_EQ(Status(zuModifyAdjustableForwardModel(key, model, nullptr, &out)), StatusMessage(-102, ""));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(zuModifyAdjustableForwardModel(key, nullptr, Dict(), &out), 13);
}

// Two modifications of one handle from two threads run one after the other
// and give the same model.
TEST_F(zuAdjustableModels, ModifyFromTwoThreads) {
    zuHandle* model = Model();
    const qvDictionary p = Parameters(model);
    const std::vector<double>* tvi = nullptr;
    ASSERT_EQ(p.GetDoubleList("AdjustTintTVI", tvi), 0);
    zuHandle* options = Dict([&](qvDictionary& d) {
        std::vector<double> v = *tvi;
        v[1] += 0.03;
        d.AddDoubleList("AdjustTintTVI", v, true);
    });
    zuHandle* results[2] = {nullptr, nullptr};
    int32_t statuses[2] = {-1, -1};
    std::vector<std::thread> workers;
    for (int t = 0; t < 2; ++t) {
        workers.emplace_back([&, t] {
            // Each thread has its own key, so neither overwrites the other's last error; the model
            // and options handles are what they share.
            zuTestKey own;
            statuses[t] = zuModifyAdjustableForwardModel(own, model, options, &results[t]);
        });
    }
    // The threads write into results and statuses, so these are read after both joins.
    for (std::thread& w : workers) w.join();
    ASSERT_EQ(statuses[0], 0);
    ASSERT_EQ(statuses[1], 0);
    Keep(results[0]);
    Keep(results[1]);
    // The equality is exact: which thread came first must not show in the result.
    EXPECT_EQ(Spectra(Engine(results[0])), Spectra(Engine(results[1])));
}

// Save, load (as "FwdS" and as "FwdM"), convert and clone; the model saved
// carries adjustments.
TEST_F(zuAdjustableModels, FilesConversionAndClones) {
    zuHandle* fitted = Model();
    const qvDictionary p = Parameters(fitted);
    const std::vector<std::vector<double>>* lab = nullptr;
    const std::vector<double>* tvi = nullptr;
    ASSERT_EQ(p.GetDouble2DList("AdjustPaperLab", lab), 0);
    ASSERT_EQ(p.GetDoubleList("AdjustTintTVI", tvi), 0);
    zuHandle* aims = Dict([&](qvDictionary& d) {
        d.AddDouble2DList("AdjustPaperLab", {{(*lab)[0][0] - 1, (*lab)[0][1], (*lab)[0][2] - 3}});
        std::vector<double> v = *tvi;
        v[2] -= 0.03;
        d.AddDoubleList("AdjustTintTVI", v, true);
    });
    zuHandle* model = nullptr;
    ASSERT_EQ(zuModifyAdjustableForwardModel(key, fitted, aims, &model), 0);
    Keep(model);
    const std::string file = Path("adjustable.fmd").string();
    ASSERT_EQ(Status(zuSaveAdjustableForwardModel(key, model, file.c_str())), StatusMessage(0, ""));
    zuHandle* loaded = nullptr;
    ASSERT_EQ(Status(zuLoadAdjustableForwardModel(key, file.c_str(), &loaded)), StatusMessage(0, ""));
    Keep(loaded);
    qvSpectralForwardModel& loadedModel = Engine(loaded);
    EXPECT_NE(dynamic_cast<qvSpectralNeugebauerForwardModel*>(&loadedModel), nullptr);
    // Exact again, so the file has to bring back the numbers the evaluation uses without rounding
    // them.
    EXPECT_EQ(Spectra(Engine(loaded)), Spectra(Engine(model)));
    zuHandle* plain = nullptr;
    // The same file also opens through the plain loader, which gives a handle of the plain type.
    ASSERT_EQ(zuLoadForwardModel(key, file.c_str(), &plain), 0);
    Keep(plain);
    EXPECT_EQ(zuCheckHandle(zuTypeForwardModel, plain), 0);

    // A file of another model class: refused, and nothing of it stays.
    const std::string km = Path("km.fmd").string();
    qvCountedPointer<qvSpectralKubelkaMunkForwardModel> kmModel(
        new qvSpectralKubelkaMunkForwardModel(qvDeviceSpace::CMYKSpace));
    std::vector<qvStdSpectrum> solids;
    for (uint32_t c = 0; c < 4; ++c) {
        qvDeviceCoord d(4);
        d[c] = 1.0;
        solids.push_back(qvSpectralPressBChart::PressB(d));
    }
    kmModel->SetPrimaries(qvSpectralPressBChart::PressB(qvDeviceCoord(4)), solids);
    zuHandle* kmHandle =
        Keep(zuNewHandle(std::make_unique<zuForwardModel>(qvCountedPointer<qvForwardModel>(kmModel)), "test"));
    ASSERT_EQ(zuSaveForwardModel(key, kmHandle, km.c_str()), 0);
    // Taken once kmHandle exists; an equal count after the refused load shows that it left no
    // handle behind.
    const int64_t live = zuLiveHandles();
    zuHandle* refused = reinterpret_cast<zuHandle*>(&key);
    EXPECT_EQ(Status(zuLoadAdjustableForwardModel(key, km.c_str(), &refused)),
              StatusMessage(13, "Model is not an adjustable forward model."));
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(zuLiveHandles(), live);
    EXPECT_EQ(Status(zuLoadAdjustableForwardModel(key, Path("missing.fmd").c_str(), &refused)),
              StatusMessage(13, "Unable to load forward model."));
    // Here a handle of the wrong type gives 13 with a message, not -103 as in the clone and
    // convert calls further down.
    EXPECT_EQ(Status(zuSaveAdjustableForwardModel(key, kmHandle, km.c_str())),
              StatusMessage(13, "Unable to save forward model."));

    // Conversion and cloning copy the model.
    zuHandle* converted = nullptr;
    ASSERT_EQ(zuConvertAdjustableForwardModelToForwardModel(key, model, &converted), 0);
    Keep(converted);
    EXPECT_EQ(zuCheckHandle(zuTypeForwardModel, converted), 0);
    // Different addresses show that the converted handle has an engine model of its own, not a
    // second reference.
    EXPECT_NE(zuHandleObject<zuForwardModel>(converted)->GetObject().Get(), &Engine(model));
    zuHandle* unchanged = reinterpret_cast<zuHandle*>(&key);
    // Conversion goes one way: its result is a plain model, which these two calls turn away
    // without touching the out-pointer.
    EXPECT_EQ(zuCloneAdjustableForwardModel(key, converted, &unchanged), -103);
    EXPECT_EQ(zuConvertAdjustableForwardModelToForwardModel(key, converted, &unchanged), -103);
    EXPECT_EQ(unchanged, reinterpret_cast<zuHandle*>(&key));
}

// A model built with discontinuities is a transformed model; a modification
// gives a new one and leaves the source as it was.
TEST_F(zuAdjustableModels, TransformedModels) {
    zuHandle* options = Dict([](qvDictionary& d) {
        d.AddDoubleList("XDiscontinuities", {0.02, 0.02, 0.02, 0.02}, false);
        d.AddDoubleList("YDiscontinuities", {0.05, 0.05, 0.05, 0.05}, false);
    });
    zuHandle* model = nullptr;
    ASSERT_EQ(Status(zuCreateAdjustableForwardModelFromChart(key, Chart(), options, nullptr, nullptr, &model)),
              StatusMessage(0, ""));
    Keep(model);
    auto* transformed = dynamic_cast<qvTransformedSpectralForwardModel*>(&Engine(model));
    ASSERT_NE(transformed, nullptr);
    // A raw pointer, kept to compare identity later; the model handle keeps the object alive.
    const qvSpectralForwardModel* inner = transformed->GetSpectralModel().Get();
    const std::vector<qvStdSpectrum> source = Spectra(Engine(model));
    const qvDictionary p = Parameters(model);
    const std::vector<std::vector<double>>* lab = nullptr;
    ASSERT_EQ(p.GetDouble2DList("AdjustPaperLab", lab), 0);
    zuHandle* aims = Dict([&](qvDictionary& d) {
        d.AddDouble2DList("AdjustPaperLab", {{(*lab)[0][0] - 2, (*lab)[0][1], (*lab)[0][2]}});
    });
    zuHandle* adjusted = nullptr;
    ASSERT_EQ(Status(zuModifyAdjustableForwardModel(key, model, aims, &adjusted)), StatusMessage(0, ""));
    Keep(adjusted);
    auto* result = dynamic_cast<qvTransformedSpectralForwardModel*>(&Engine(adjusted));
    ASSERT_NE(result, nullptr);
    // The adjusted model wraps a new inner model while the source still wraps the one it had. A
    // modification made in place on a shared inner model would change the source as well.
    EXPECT_NE(result->GetSpectralModel().Get(), inner);
    EXPECT_EQ(transformed->GetSpectralModel().Get(), inner);
    EXPECT_EQ(Spectra(Engine(model)), source);
    // Without this, a modification that changed nothing would still pass the identity checks.
    EXPECT_NE(Spectra(Engine(adjusted)), source);
}

}  // namespace
