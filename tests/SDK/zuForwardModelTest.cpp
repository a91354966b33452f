// Forward-model handle calls: models of installed profiles against
// LittleCMS, the statuses of the calls' edge cases, the light-corrected
// display model and the model object's source chart.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "ObjectClasses/zuForwardModel.h"
#include "ObjectClasses/zuProfile.h"
#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A path that is absent on the machine makes the tests skip that profile instead of failing,
// because Profile() returns null for it.
const char* const kZuFmSRGB = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kZuFmCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kZuFmGray = "/usr/share/color/icc/ghostscript/sgray.icc";
const char* const kZuFmGrayXYZ = "/usr/share/color/icc/Gray.icc";
const char* const kZuFmGrayLab = "/usr/share/color/icc/Gray-CIE_L.icc";

// Shared fixture. The helpers wrap the handle calls, record a test failure when a call fails, and
// put each handle they make in handles_, so a test only has to add the handles it creates
// directly.
class zuForwardModelTest : public ::testing::Test {
protected:
    // Handles go in the order they were added, so a profile is released before the models built
    // from it. A handle that a test releases itself must not stay in the list, or it would be
    // released twice here.
    void TearDown() override {
        for (zuHandle* h : handles_) zuRelease(h);
    }
    // A "Prof" handle of an installed file, or null when it is missing.
    zuHandle* Profile(const char* path) {
        if (!fs::exists(path)) return nullptr;
        // LoadFromFile gives a raw pointer; the unique_ptr takes it over at once and passes
        // ownership on to the handle.
        zuHandle* h = zuNewHandle(std::unique_ptr<zuProfile>(zuProfile::LoadFromFile(qvPath(path))), "test");
        handles_.push_back(h);
        return h;
    }
    zuHandle* Model(zuHandle* profile) {
        zuHandle* h = nullptr;
        // EXPECT does not stop the test, so on failure the caller gets null back and carries on
        // with it.
        EXPECT_EQ(zuCreateForwardModelFromProfile(key, profile, nullptr, &h), 0) << key.Message();
        if (h) handles_.push_back(h);
        return h;
    }
    zuHandle* Dictionary() {
        zuHandle* h = nullptr;
        EXPECT_EQ(zuCreateDictionary(key, &h), 0);
        handles_.push_back(h);
        return h;
    }
    // Evaluates a flat list of device values and returns three values per point, Lab by default or
    // XYZ on request. The device list is taken by value because the list structure needs a
    // writable pointer. Nine values at 3 channels make 3 points and 9 results.
    std::vector<double> Eval(zuHandle* model, std::vector<double> device, uint32_t channels, bool xyz = false) {
        const uint32_t points = static_cast<uint32_t>(device.size() / channels);
        // The -1 fill makes results that were never written stand out in the comparisons.
        std::vector<double> out(points * 3, -1);
        // The list structures only point into the two vectors, which therefore have to live until
        // the call returns.
        zuDoubleList in{channels, points, device.data()};
        zuDoubleList o{3, points, out.data()};
        EXPECT_EQ(xyz ? zuEvalForwardModelToXYZ(key, model, &in, &o) : zuEvalForwardModel(key, model, &in, &o), 0)
            << key.Message();
        return out;
    }
    zuTestKey key;
    std::vector<zuHandle*> handles_;
};

// LittleCMS's Lab of device values (0..1) through the file, in double.
std::vector<double> ZuFmLcmsLab(const char* path, cmsUInt32Number format, const std::vector<double>& device,
                                uint32_t channels, cmsUInt32Number intent) {
    cmsHPROFILE src = cmsOpenProfileFromFile(path, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
    // NOOPTIMIZE keeps LittleCMS from replacing the profile's pipeline with a faster, less exact
    // one, so the reference values are good enough for tolerances as tight as 0.02.
    cmsHTRANSFORM t = cmsCreateTransform(src, format, lab, TYPE_Lab_DBL, intent, cmsFLAGS_NOOPTIMIZE);
    const uint32_t points = static_cast<uint32_t>(device.size() / channels);
    // Works on a copy so that the caller's values stay in 0..1 for its own evaluation; for four
    // channels 0.5 becomes 50 here.
    std::vector<double> scaled(device), out(points * 3);
    // LittleCMS takes CMYK doubles as percentages.
    if (channels == 4)
        for (double& v : scaled) v *= 100.0;
    cmsDoTransform(t, scaled.data(), out.data(), points);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(src);
    return out;
}

}  // namespace

TEST_F(zuForwardModelTest, ProfileModelsAgreeWithLittleCMS) {
    // One profile to compare: its LittleCMS input format, the expected colorant identifier and the
    // largest Lab distance allowed at any sample point.
    struct Case {
        const char* path;
        uint32_t channels;
        cmsUInt32Number format;
        // One letter per channel, so the buffer needs channels + 1 bytes with the terminator: 4
        // for "RGB", 2 for "K".
        const char* identifier;
        double tolerance;
    };
    const Case cases[] = {
        {kZuFmSRGB, 3, TYPE_RGB_DBL, "RGB", 0.02},
        {kZuFmCMYK, 4, TYPE_CMYK_DBL, "CMYK", 0.5},
        {kZuFmGrayXYZ, 1, TYPE_GRAY_DBL, "K", 0.02},
        {kZuFmGrayLab, 1, TYPE_GRAY_DBL, "K", 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        zuHandle* profile = Profile(c.path);
        if (!profile) continue;
        zuHandle* model = Model(profile);
        uint32_t n = 0;
        EXPECT_EQ(zuGetForwardModelNumChannels(key, model, &n), 0);
        EXPECT_EQ(n, c.channels);
        std::vector<double> device;
        // Forty points spread over the device space without a regular grid. Channel 2 of point 10
        // is 1.37 + 0.58 = 1.95, which wraps to 0.95.
        for (int i = 0; i < 40; ++i)
            for (uint32_t k = 0; k < c.channels; ++k) device.push_back(std::fmod(0.137 * i + 0.29 * k, 1.0));
        // The wrapped values stay below 1.0, so the corner with all channels full is added as
        // point 41.
        for (uint32_t k = 0; k < c.channels; ++k) device.push_back(1.0);
        const std::vector<double> ours = Eval(model, device, c.channels);
        // Absolute colorimetric is the intent the model's Lab has to match; a relative intent
        // would map the media white to L* 100 and shift the values of profiles with another white.
        const std::vector<double> lcms = ZuFmLcmsLab(c.path, c.format, device, c.channels, INTENT_ABSOLUTE_COLORIMETRIC);
        double worst = 0;
        // The straight-line distance in Lab is taken per point and the largest is kept, so a
        // single bad point fails the case and an average cannot hide it.
        for (size_t p = 0; p < ours.size() / 3; ++p)
            worst = std::max(worst, std::hypot(ours[3 * p] - lcms[3 * p], ours[3 * p + 1] - lcms[3 * p + 1],
                                               ours[3 * p + 2] - lcms[3 * p + 2]));
        EXPECT_LT(worst, c.tolerance);
        // The colorant list and the identifier, by the buffer-size protocol.
        zuHandle* names = nullptr;
        uint32_t size = 0;
        // With a null buffer the call succeeds and only reports the size needed, terminator
        // included. It still hands out a list handle, which has to be released.
        EXPECT_EQ(zuGetForwardModelColorantNamesList(key, model, &names, &size, nullptr), 0);
        handles_.push_back(names);
        EXPECT_EQ(size, c.channels + 1);
        uint32_t count = 0;
        EXPECT_EQ(zuGetStringListSize(key, names, &count), 0);
        EXPECT_EQ(count, c.channels);
        // Cleared so that the check below proves the failing call made a list of its own.
        names = nullptr;
        // One byte short: the letters would fit but not the terminator.
        uint32_t small = c.channels;
        char buffer[8] = "zzzzzzz";
        EXPECT_EQ(zuGetForwardModelColorantNamesList(key, model, &names, &small, buffer), ZU_ERR_BUFFER_TOO_SMALL);
        handles_.push_back(names);
        EXPECT_NE(names, nullptr);
        EXPECT_EQ(small, c.channels + 1);
        // The filler is intact, so a buffer that is too small gets no partial text.
        EXPECT_EQ(buffer[0], 'z');
        // The failed call has put the needed size into small, so the same variable now lets the
        // call through.
        EXPECT_EQ(zuGetForwardModelColorantNamesList(key, model, &names, &small, buffer), 0);
        handles_.push_back(names);
        EXPECT_STREQ(buffer, c.identifier);
        // A four-channel model without discontinuities gives zeros.
        zuHandle* d = Dictionary();
        EXPECT_EQ(zuGetForwardModelDiscontinuity(key, model, d), 0);
        std::vector<double> x(8, -1);
        // Goes in as the capacity of x and comes back as the number of values stored, one per
        // channel.
        uint32_t xs = 8;
        EXPECT_EQ(zuGetDictionaryDoubles(key, d, "XDiscontinuities", &xs, x.data()), 0);
        EXPECT_EQ(xs, c.channels);
        for (uint32_t k = 0; k < xs; ++k) EXPECT_EQ(x[k], 0.0);
    }
    // XYZ of a display profile's white is the D50 white on the 100 scale;
    // a copy evaluates as the model does.
    if (zuHandle* profile = Profile(kZuFmSRGB)) {
        zuHandle* model = Model(profile);
        const std::vector<double> white = Eval(model, {1, 1, 1}, 3, true);
        EXPECT_NEAR(white[0], 96.42, 0.02);
        EXPECT_NEAR(white[1], 100.0, 0.02);
        EXPECT_NEAR(white[2], 82.49, 0.02);
        zuHandle* copy = nullptr;
        ASSERT_EQ(zuCloneForwardModel(key, model, &copy), 0);
        handles_.push_back(copy);
        // Compared exactly, without a tolerance: a clone has to give the same doubles as its
        // source.
        EXPECT_EQ(Eval(copy, {0.2, 0.5, 0.7}, 3), Eval(model, {0.2, 0.5, 0.7}, 3));
        // The options dictionary is not read.
        zuHandle* d = Dictionary();
        EXPECT_EQ(zuAddDictionarySInt32(key, d, "Model", 5), 0);
        zuHandle* withOptions = nullptr;
        EXPECT_EQ(zuCreateForwardModelFromProfile(key, profile, d, &withOptions), 0);
        handles_.push_back(withOptions);
        EXPECT_EQ(Eval(withOptions, {0.2, 0.5, 0.7}, 3), Eval(model, {0.2, 0.5, 0.7}, 3));
    }
    if (zuHandle* gray = Profile(kZuFmGray)) {
        uint32_t n = 0;
        // Only the channel count is checked for this profile; its colours are not compared with
        // LittleCMS.
        EXPECT_EQ(zuGetForwardModelNumChannels(key, Model(gray), &n), 0);
        EXPECT_EQ(n, 1u);
    }
}

TEST_F(zuForwardModelTest, StatusesOfTheCalls) {
    zuHandle* profile = Profile(kZuFmSRGB);
    if (!profile) GTEST_SKIP() << kZuFmSRGB << " is not installed";
    zuHandle* model = Model(profile);
    zuHandle* notModel = Dictionary();
    // The 7s mark results that have not been written. Six values leave room for two result points,
    // which the point-count check below asks for.
    double in[4] = {0.5, 0.5, 0.5, 0.5}, out[6] = {7, 7, 7, 7, 7, 7};
    // These lists share the same two arrays and differ only in the channel and point counts they
    // claim.
    zuDoubleList in3{3, 1, in}, in4{4, 1, in}, out3{3, 1, out}, out4{4, 1, out}, none{3, 0, nullptr};
    zuLogCapture log;
    // An empty result list succeeds and writes nothing.
    EXPECT_EQ(zuEvalForwardModel(key, model, &in3, &none), 0);
    EXPECT_EQ(out[0], 7);
    // Channel mismatches: 13 at once, not stored, not logged.
    EXPECT_EQ(zuAddDictionarySInt32(key, notModel, "x", 1), 0);
    // Plants a known error in the key. It is an ASSERT because the later check that the code is
    // unchanged means nothing unless this error was really stored.
    ASSERT_EQ(zuFindDictionaryItem(key, notModel, "absent"), ZU_ERR_KEY_NOT_FOUND);
    // Drops the lines logged by the setup calls, so that what is found afterwards comes from the
    // two mismatched evaluations.
    log.Clear();
    EXPECT_EQ(zuEvalForwardModel(key, model, &in4, &out3), ZU_ERR_ARGUMENT);
    EXPECT_EQ(zuEvalForwardModelToXYZ(key, model, &in3, &out4), ZU_ERR_ARGUMENT);
    // Still the planted code, so the refused evaluations left the key's error state alone.
    EXPECT_EQ(key.Code(), ZU_ERR_KEY_NOT_FOUND);
    EXPECT_TRUE(log.Starting("zuEval").empty());
    // A device list of fewer points than the result list is refused.
    zuDoubleList out3x2{3, 2, out};
    EXPECT_EQ(zuEvalForwardModel(key, model, &in3, &out3x2), ZU_ERR_DOUBLE_LIST);
    EXPECT_EQ(key.Message(), "inDeviceCoordList: invalid number of points, at least 2 required");

    uint32_t n = 0, code = 0, size = 0;
    zuHandle* h = nullptr;
    // The call sits in the initialiser of got, so every call runs, in row order, while the table
    // is built and before the first status is checked. The key then holds the state left by the
    // last calls, which is why only statuses are compared.
    struct Row {
        const char* what;
        int32_t status;
        zuStatus got;
    };
    // A handle of the wrong type gives -103 in the rows here except for the names call, which
    // answers 13 as it does for a missing size pointer.
    const Row rows[] = {
        {"null model", 13, zuGetForwardModelNumChannels(key, nullptr, &n)},
        {"other type", -103, zuGetForwardModelNumChannels(key, notModel, &n)},
        {"eval other type", -103, zuEvalForwardModel(key, notModel, &in3, &out3)},
        {"clone other type", -103, zuCloneForwardModel(key, notModel, &h)},
        {"names other type", 13, zuGetForwardModelColorantNamesList(key, notModel, &h, &size, nullptr)},
        {"names null size", 13, zuGetForwardModelColorantNamesList(key, model, &h, nullptr, nullptr)},
        {"chart type of a profile model", 19, zuGetForwardModelChartType(key, model, &code, nullptr)},
        {"discontinuity null dictionary", 13, zuGetForwardModelDiscontinuity(key, model, nullptr)},
        {"discontinuity other type", -103, zuGetForwardModelDiscontinuity(key, model, model)},
        {"profile handle of another type", -103, zuCreateForwardModelFromProfile(key, model, nullptr, &h)},
        {"bad key", -102, zuGetForwardModelNumChannels(nullptr, model, &n)},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.status) << r.what;
    // One h is shared by the clone, names and create rows, so this covers all of them: a failed
    // call must not leave a handle behind.
    EXPECT_EQ(h, nullptr);
    // A model that keeps the text of an RGB chart: any other chart (2).
    {
        // The chart is set on a clone, so the profile model itself stays without one. The counted
        // pointer takes over the new string.
        qvCountedPointer<qvForwardModel> withChart = zuHandleObject<zuForwardModel>(model)->GetObject()->Clone();
        withChart->SetChartData(qvCountedPointer<std::string>(new std::string(
            "CGATS.17\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\n"
            "END_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n1 0 0 0 0 0 0\n2 255 255 255 100 0 0\nEND_DATA\n")));
        zuHandle* charted = zuNewHandle(std::make_unique<zuForwardModel>(withChart), "test");
        handles_.push_back(charted);
        // A start value that is not the expected result, so the 2 must have been written by the
        // call.
        code = 9;
        EXPECT_EQ(zuGetForwardModelChartType(key, charted, &code, nullptr), 0) << key.Message();
        EXPECT_EQ(code, 2u);
    }
    // An item of another type under the name is left alone.
    zuHandle* d = Dictionary();
    // The text takes the name under which the call wants to store its doubles.
    EXPECT_EQ(zuAddDictionaryString(key, d, "XDiscontinuities", "text"), 0);
    EXPECT_EQ(zuGetForwardModelDiscontinuity(key, model, d), ZU_ERR_WRONG_ITEM_TYPE);
    // A device link is no device profile.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    cmsHPROFILE link = cmsTransform2DeviceLink(t, 4.3, 0);
    cmsUInt32Number bytes = 0;
    // The first call, without a buffer, only reports the byte count; the second fills a vector of
    // that size.
    cmsSaveProfileToMem(link, nullptr, &bytes);
    std::vector<uint8_t> data(bytes);
    cmsSaveProfileToMem(link, data.data(), &bytes);
    cmsCloseProfile(link);
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    zuHandle* linkHandle = zuNewHandle(std::unique_ptr<zuProfile>(zuProfile::LoadFromBuffer(data.data(), bytes)), "test");
    handles_.push_back(linkHandle);
    // h is still null from the rows above, so the last check shows that this failure does not set
    // it either.
    EXPECT_EQ(zuCreateForwardModelFromProfile(key, linkHandle, nullptr, &h), 27);
    EXPECT_NE(key.Message().find("Not an ICC device profile"), std::string::npos) << key.Message();
    EXPECT_EQ(h, nullptr);
}

TEST_F(zuForwardModelTest, ThreadsEvaluateOneHandle) {
    zuHandle* profile = Profile(kZuFmCMYK);
    if (!profile) GTEST_SKIP() << kZuFmCMYK << " is not installed";
    zuHandle* model = Model(profile);
    std::vector<double> device;
    // Values run from 0 to 1 in steps of 1/16, both ends included. For i = 1 and k = 1, 20 % 17 =
    // 3 gives 0.1875.
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 4; ++k) device.push_back(((i * 7 + k * 13) % 17) / 16.0);
    // Evaluated on one thread first, as the reference for the concurrent results.
    const std::vector<double> expected = Eval(model, device, 4);
    // Sized before the threads start and not resized afterwards, because each thread keeps a
    // pointer to its element.
    std::vector<std::vector<double>> results(6);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&, out = &r] {
            // Each thread has its own key, input copy and output vector. The model handle is the
            // one object they all use in the calls, so a difference in the results points to state
            // inside the model.
            zuTestKey own;
            std::vector<double> dev(device);
            out->assign(expected.size(), 0);
            zuDoubleList in{4, 64, dev.data()}, o{3, 64, out->data()};
            // Repeated rounds make it likelier that the evaluations overlap; each round overwrites
            // the last, so the final one is compared.
            for (int round = 0; round < 3; ++round) EXPECT_EQ(zuEvalForwardModel(own, model, &in, &o), 0);
        });
    // All threads have to finish before the results are read, and before TearDown releases the
    // model.
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}

TEST_F(zuForwardModelTest, LightCorrectedModel) {
    zuHandle* profile = Profile(kZuFmSRGB);
    if (!profile) GTEST_SKIP() << kZuFmSRGB << " is not installed";
    zuHandle* model = Model(profile);
    // 36 values, the smallest count the call accepts for index 3.
    const std::vector<double> parameters = {0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                                            0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                                            0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
    struct Case {
        const char* what;
        int32_t index;  // below -1000: no index; -1000: an unsigned index
        // Zero means that the dictionary gets no parameter entry at all, not an empty one.
        size_t parameterCount;
        zuStatus status;
        // Null leaves the text unchecked; an empty string requires the key to hold no message.
        const char* message;
    };
    const Case cases[] = {
        {"index 0", 0, 0, 0, ""},
        {"index 2", 2, 0, 0, ""},
        {"index 3 with 36 values", 3, 36, 0, ""},
        {"index 3 with 40 values", 3, 40, 0, ""},
        {"index 3 without values", 3, 0, 12, "No SLLightCorrection parameters"},
        {"index 1 with values", 1, 36, 12, "There should be no SLLightCorrection parameters"},
        {"no index", -2000, 0, 12, "No SLLightCorrection index"},
        {"unsigned index", -1000, 0, 12, "No SLLightCorrection index"},
        {"negative index", -1, 0, 27, nullptr},
        {"index above 3", 4, 0, 13, "invalid SLLightCorrectionIndex (4)"},
        {"too few values", 3, 35, 13, "SLLightCorrectionParameters: at least 36 values required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zuHandle* d = Dictionary();
        // Here the index is present but stored as a double, and the call answers as if it were
        // absent. With -2000 neither branch runs and the entry is left out; -1 is above the limit
        // and goes in as a real signed index.
        if (c.index == -1000) {
            ASSERT_EQ(zuAddDictionaryDouble(key, d, "SLLightCorrectionIndex", 1.0), 0);
        } else if (c.index > -1000) {
            ASSERT_EQ(zuAddDictionarySInt32(key, d, "SLLightCorrectionIndex", c.index), 0);
        }
        std::vector<double> values;
        // The table repeats when more than 36 values are wanted: for 40, entries 36 to 39 are the
        // first four again.
        for (size_t i = 0; i < c.parameterCount; ++i) values.push_back(parameters[i % parameters.size()]);
        if (!values.empty()) {
            ASSERT_EQ(zuAddDictionaryDoubles(key, d, "SLLightCorrectionParameters",
                                             static_cast<uint32_t>(values.size()), values.data()), 0);
        }
        zuHandle* corrected = nullptr;
        EXPECT_EQ(zuCreateForwardModelFromSLLightCorrection(key, model, d, &corrected), c.status) << key.Message();
        if (c.message) {
            EXPECT_EQ(key.Message(), c.message);
        }
        // A refused correction must leave the result null, and the checks below need a model, so
        // the case ends here.
        if (c.status != 0) {
            EXPECT_EQ(corrected, nullptr);
            continue;
        }
        handles_.push_back(corrected);
        uint32_t n = 0, code = 0;
        EXPECT_EQ(zuGetForwardModelNumChannels(key, corrected, &n), 0);
        EXPECT_EQ(n, 3u);
        // A corrected model has no chart, so it gives the same status as a model made from a
        // profile.
        EXPECT_EQ(zuGetForwardModelChartType(key, corrected, &code, nullptr), 19);
        // The neutral correction keeps the display's colours.
        if (c.index == 0) {
            const std::vector<double> a = Eval(model, {0.1, 0.5, 0.9, 1, 1, 1, 0.3, 0.3, 0.3}, 3);
            const std::vector<double> b = Eval(corrected, {0.1, 0.5, 0.9, 1, 1, 1, 0.3, 0.3, 0.3}, 3);
            for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 0.05) << i;
        }
    }
    zuHandle* corrected = nullptr;
    EXPECT_EQ(zuCreateForwardModelFromSLLightCorrection(key, model, nullptr, &corrected), ZU_ERR_INVALID_HANDLE);
    // The last case of the loop left its text in the key, so an empty message shows that this call
    // replaced it.
    EXPECT_EQ(key.Message(), "");
    // Both arguments are bad here, and the status and message are about the model: its type is
    // checked before the missing dictionary is reported.
    EXPECT_EQ(zuCreateForwardModelFromSLLightCorrection(key, Dictionary(), nullptr, &corrected),
              ZU_ERR_WRONG_HANDLE_TYPE);
    EXPECT_EQ(key.Message(), "invalid inForwardModel");
    EXPECT_EQ(zuCreateForwardModelFromSLLightCorrection(key, nullptr, Dictionary(), &corrected), ZU_ERR_ARGUMENT);
}

TEST_F(zuForwardModelTest, SourceChartIsReleasedWithTheModel) {
    zuHandle* profile = Profile(kZuFmSRGB);
    if (!profile) GTEST_SKIP() << kZuFmSRGB << " is not installed";
    // The process id keeps test runs going on at the same time from using one another's file.
    const fs::path chartPath = fs::temp_directory_path() / ("zuForwardModelTest_" + std::to_string(::getpid()) + ".txt");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(chartPath) << "CGATS.17\nNUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B "
                                "LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1 0 0 0 0 0 0\n"
                                "END_DATA\n";
    // Taken after the profile handle exists. The loop releases its handles itself instead of using
    // handles_, so the count has to be back at this value at the end.
    const int64_t live = zuLiveHandles();
    zuLogCapture log(3);
    // Runs both release orders: first the test still holds the chart when the model goes, then the
    // model holds the last reference.
    for (bool chartOutlives : {true, false}) {
        zuHandle* chart = nullptr;
        ASSERT_EQ(zuLoadChartData(key, chartPath.c_str(), &chart), 0) << key.Message();
        zuHandle* model = nullptr;
        ASSERT_EQ(zuCreateForwardModelFromProfile(key, profile, nullptr, &model), 0);
        // Goes through the handle to the object itself. The model keeps a reference of its own, so
        // the chart lives on after the test releases its handle.
        static_cast<zuForwardModel*>(reinterpret_cast<zuHandle*>(model)->object)->SetSourceChart(chart);
        // Read now, because in the second run the chart may not be touched once its handle is
        // released.
        const uint64_t chartSerial = chart->serial;
        if (!chartOutlives) {
            EXPECT_EQ(zuRelease(chart), 0);
        }
        log.Clear();
        EXPECT_EQ(zuRelease(model), 0);
        const auto lines = log.Starting("~zuForwardModel");
        // An ASSERT, since the next check reads the first line. The line names the chart by serial
        // and type only when the model's release is the one that ends it; otherwise it shows
        // serial 0 and UNKN.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, chartOutlives ? std::string("~zuForwardModel serial id 0 obj type UNKN")
                                               : "~zuForwardModel serial id " + std::to_string(chartSerial) +
                                                     " obj type ChDt");
        if (chartOutlives) {
            uint32_t count = 0;
            EXPECT_EQ(zuGetRetainCount(chart, &count), 0);
            // Only the test's own reference is left, so the model gave back exactly the one it
            // held.
            EXPECT_EQ(count, 1u);
            EXPECT_EQ(zuRelease(chart), 0);
        }
    }
    // A model without a source chart logs no line of its own.
    log.Clear();
    zuRelease(Model(profile));
    // Model() put the handle in the list; it is taken out because it has just been released, and
    // TearDown would release it again.
    handles_.pop_back();
    EXPECT_TRUE(log.Starting("~zuForwardModel").empty());
    EXPECT_EQ(zuLiveHandles(), live);
    fs::remove(chartPath);
}
