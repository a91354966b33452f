// ASCF models fitted from a chart through the exported call (its options,
// statuses and reports), and the printer profiles and device links made from
// ASCF models: statuses and messages, profiles read by LittleCMS against the
// model's own colours, a link to sRGB against LittleCMS's.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "ChartData/qvSpectralChartData.h"
#include "ChartReaders/qvCGATSReader.h"
#include "AscfModel/qvAscfModel.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "ICC/qvICCProfile.h"
#include "ObjectClasses/zuChartData.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "ObjectClasses/zuProfile.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvPath.h"
#include "zuPeerLink.h"
#include "zuTestSupport.h"
#include "qvTestSupport.h"
#include "qvTestTempFolder.h"

namespace {

namespace fs = std::filesystem;

// This chart may be absent: the comparisons that need it are then left out or skipped. The sRGB
// profile below is required, as DeviceLinkRows stops if it fails to load.
const char* const kZuApFogra39 = "/usr/share/color/icc/FOGRA39L.ti3";
const char* const kZuApSRGB = "/usr/share/color/icc/sRGB.icc";

// A CMYK press: its spectral reflectance model, and an ASCF model over it.
qvCountedPointer<qvSpectralReflectanceModel> ZuApPress() {
    // Built on first use and then shared by the chart and the models, so that the chart's spectra
    // and the models describe one and the same press. Whoever changes it changes it for all the
    // tests.
    static const qvCountedPointer<qvSpectralReflectanceModel> press = [] {
        qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(qvDeviceSpace::CMYKSpace));
        std::vector<qvStdSpectrum> solids;
        // The three coloured inks step through 0.15, 0.27 and 0.39. The fourth breaks the series
        // with 0.04, where the next step would be 0.51, as it stands for black.
        for (int k = 0; k < 3; ++k) solids.push_back(qvTestSpectrum(0.15 + 0.12 * k, 0.12, 1.3 * k));
        solids.push_back(qvTestSpectrum(0.04, 0.01, 0.0));
        srm->SetPrimarySpectra(qvTestSpectrum(0.86, 0.02, 0.0), solids);
        return srm;
    }();
    return press;
}

qvCountedPointer<qvForwardModel> ZuApModel() {
    qvCountedPointer<qvAscfModel> model(new qvAscfModel(4, qvDeviceSpace::CMYKSpace));
    model->SetSpectralReflectanceModel(ZuApPress());
    // The inks count from 1 here, unlike the SepNum option of the exported calls, which counts
    // from 0. The gains are 0.12, 0.14, 0.16 and 0.18, a different one for each ink, so swapped
    // inks would show.
    for (uint32_t s = 1; s <= 4; ++s) model->SetDotGain(0.1 + 0.02 * s, s);
    return model;
}

// The press's spectra over the corners of four channels (16 patches) and
// each channel's tints 0.25, 0.5 and 0.75.
qvCountedPointer<qvSpectralChartData> ZuApChart() {
    std::vector<qvDeviceCoord> coords;
    std::vector<qvStdSpectrum> spectra;
    // Bit c of i switches ink c fully on or off: i = 5 is binary 0101 and gives inks 0 and 2 at 1,
    // the others at 0. So i = 0 is bare paper, and 1, 2, 4 and 8 are the single solids.
    for (int i = 0; i < 16; ++i) {
        qvDeviceCoord d(4);
        for (int c = 0; c < 4; ++c) d[c] = (i >> c) & 1;
        coords.push_back(d);
    }
    // Adds 4 times 3 tints, 28 patches in all. The ends 0 and 1 of each ramp are already among the
    // corners.
    for (int c = 0; c < 4; ++c) {
        for (double t : {0.25, 0.5, 0.75}) {
            qvDeviceCoord d(4);
            d[c] = t;
            coords.push_back(d);
        }
    }
    // The spectra are made in the order of the coordinates, since the two lists are matched by
    // index.
    for (const qvDeviceCoord& d : coords) spectra.push_back(ZuApPress()->ComputeSpectrum(d));
    qvCountedPointer<qvSpectralChartData> chart(new qvSpectralChartData(1));
    // EXPECT, because the ASSERT macros return without a value and so do not compile in a function
    // that returns one.
    EXPECT_TRUE(chart->SetSpectralData(qvDeviceSpace::CMYKSpace, coords, spectra));
    return chart;
}

// An option dictionary filled by the caller.
struct ZuApOptions {
    ZuApOptions() {
        // A key of its own, so that making the dictionary leaves the test's key and its last
        // message alone.
        zuTestKey key;
        EXPECT_EQ(zuCreateDictionary(key, &handle), 0);
    }
    // The handle goes with the object, so the object must outlive the calls that use it.
    ~ZuApOptions() { zuRelease(handle); }
    qvDictionary& Get() { return zuHandleObject<zuDictionary>(handle)->Get(); }
    zuHandle* handle = nullptr;
};

// Returning 0 from a progress report asks the call to stop.
int32_t ZuApCancel(int32_t, void*) { return 0; }

// The chart and the model are made once for the whole suite and shared, so a test must neither
// change nor release them. The key and the temporary folder are new for each test.
class zuAscfProfiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        chart_ = zuNewHandle(std::make_unique<zuChartData>(qvCountedPointer<qvChartData>(ZuApChart())), "test");
        model_ = zuNewHandle(std::make_unique<zuAscf>(ZuApModel()), "test");
    }
    static void TearDownTestSuite() {
        zuRelease(chart_);
        zuRelease(model_);
    }
    void SetUp() override {
        std::string pattern = qvTestTempPattern("zu_ascf_profiles_XXXXXX");
        // mkdtemp writes the real name over the X's in place, so it needs the string's own buffer;
        // the folder's name is taken only after it succeeded.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The switch takes no key and would stay on for the next test, which would then write
        // reports to a folder that is gone. It is therefore turned off before the folder is
        // removed.
        zuTurnTestingOn(0);
        fs::remove_all(dir_);
    }

    static zuHandle* chart_;
    static zuHandle* model_;
    // The version 4 profile of model_, once built by a test.
    static std::vector<uint8_t> profile4_;
    zuTestKey key_;
    fs::path dir_;
};

zuHandle* zuAscfProfiles::chart_ = nullptr;
zuHandle* zuAscfProfiles::model_ = nullptr;
// Empty until ProfileRows has run. DeviceLinkRows makes the bytes itself when it finds none, so
// the tests do not depend on their order.
std::vector<uint8_t> zuAscfProfiles::profile4_;

// The fit's options: what is refused (and with which status and message)
// before any fit, and what fits.
TEST_F(zuAscfProfiles, FitOptions) {
    // The wrong types give 12 and the wrong values 13. Each row is right in all but one point, so
    // that its message can have only one cause.
    struct Case {
        const char* name;
        void (*fill)(qvDictionary&);
        int32_t status;
        const char* message;
    } cases[] = {
        {"code 0 without Parameters", [](qvDictionary& d) { d.AddSInt32("ParameterCode", 0); }, 12, "Dictionary error "},
        {"Parameters as uint32List",
         [](qvDictionary& d) {
             // The values are a good order; only the item's type is wrong.
             d.AddSInt32("ParameterCode", 0);
             d.AddUInt32List("Parameters", {0, 1, 2, 3, 4});
         },
         12, "Dictionary error "},
        {"laydown too short",
         [](qvDictionary& d) {
             d.AddSInt32("ParameterCode", 0);
             // Four channels need five entries, the 0 and one for each channel.
             d.AddSInt32List("Parameters", {0, 1, 2, 3});
         },
         13, "invalid Parameters: the laydown order takes 0, then each of the 4 channels once"},
        {"laydown repeats a channel",
         [](qvDictionary& d) {
             d.AddSInt32("ParameterCode", 0);
             // The length is right, but channel 1 comes twice and channel 4 is missing.
             d.AddSInt32List("Parameters", {0, 1, 1, 2, 3});
         },
         13, "invalid Parameters: the laydown order takes 0, then each of the 4 channels once"},
        {"laydown past the channels",
         [](qvDictionary& d) {
             d.AddSInt32("ParameterCode", 0);
             // The highest channel is 4, so 5 names none.
             d.AddSInt32List("Parameters", {0, 1, 2, 3, 5});
         },
         13, "invalid Parameters: the laydown order takes 0, then each of the 4 channels once"},
        {"laydown without the paper first",
         [](qvDictionary& d) {
             d.AddSInt32("ParameterCode", 0);
             // All the numbers from 0 to 4 are there once, but the 0 is not in front.
             d.AddSInt32List("Parameters", {1, 0, 2, 3, 4});
         },
         13, "invalid Parameters: the laydown order takes 0, then each of the 4 channels once"},
        {"ScreenAngles without Misregistration",
         [](qvDictionary& d) { d.AddDoubleList("ScreenAngles", {0, 15, 75, 0, 45}, false); }, 12,
         "Dictionary error "},
        {"four screen angles",
         [](qvDictionary& d) {
             d.AddDoubleList("ScreenAngles", {15, 75, 0, 45}, false);
             // A misregistration of 0 is given so that the number of angles is the only thing to
             // refuse.
             d.AddDouble("Misregistration", 0.0, false);
         },
         13, "invalid ScreenAngles: 5 values required"},
        {"a screen angle not a number",
         [](qvDictionary& d) {
             // Five entries, so the length check passes and the value itself must be caught; the
             // message shows it as nan.
             d.AddDoubleList("ScreenAngles", {0, 15, std::nan(""), 0, 45}, false);
             d.AddDouble("Misregistration", 0.0, false);
         },
         13, "invalid ScreenAngles (nan)"},
        {"misregistration infinite",
         [](qvDictionary& d) {
             d.AddDoubleList("ScreenAngles", {0, 15, 75, 0, 45}, false);
             d.AddDouble("Misregistration", std::numeric_limits<double>::infinity(), false);
         },
         13, "invalid Misregistration (inf)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dictionary for each row, so nothing carries over from the one before.
        ZuApOptions options;
        c.fill(options.Get());
        zuHandle* out = nullptr;
        EXPECT_EQ(zuCreateAscfFromChart(key_, chart_, options.handle, nullptr, nullptr, &out), c.status);
        EXPECT_EQ(key_.Message(), c.message);
        EXPECT_EQ(out, nullptr);
    }

    // Handles: a null chart is 13 before its check; handles of other types.
    zuHandle* out = nullptr;
    // Used below in the place of a chart, as a live handle of the wrong type; the chart in turn
    // serves as wrong options.
    ZuApOptions dictionary;
    EXPECT_EQ(zuCreateAscfFromChart(key_, nullptr, nullptr, nullptr, nullptr, &out), 13);
    // Without a place for the new handle the call fails like one without a chart.
    EXPECT_EQ(zuCreateAscfFromChart(key_, chart_, nullptr, nullptr, nullptr, nullptr), 13);
    EXPECT_EQ(zuCreateAscfFromChart(key_, dictionary.handle, nullptr, nullptr, nullptr, &out), -103);
    EXPECT_EQ(key_.Message(), "");
    EXPECT_EQ(zuCreateAscfFromChart(key_, chart_, chart_, nullptr, nullptr, &out), -103);
    // Cancelled at the first report: 14, no handle.
    EXPECT_EQ(zuCreateAscfFromChart(key_, chart_, nullptr, ZuApCancel, nullptr, &out), 14);
    // Searches for the words and does not compare the whole text, so the message may say more than
    // that.
    EXPECT_NE(key_.Message().find("operation cancelled"), std::string::npos) << key_.Message();
    EXPECT_EQ(out, nullptr);

    // What fits: a laydown order with screen angles (entry 0 the paper) and
    // a misregistration, on the chart's Lab values. With testing on, the
    // parameter report is written; the results report, which needs spectra,
    // is logged as not written and fails nothing.
    ZuApOptions fits;
    qvDictionary& d = fits.Get();
    d.AddSInt32("ParameterCode", 0);
    d.AddSInt32List("Parameters", {0, 4, 1, 2, 3});
    d.AddDoubleList("ScreenAngles", {0, 15, 75, 0, 45}, false);
    d.AddDouble("Misregistration", 0.25, false);
    // A reference into the shared chart, good as long as chart_ is held.
    const qvChartData& spectral = *zuHandleObject<zuChartData>(chart_)->GetObject();
    // The same patches with only their Lab values. The fit takes them, but there are no spectra
    // for the results report.
    qvCountedPointer<qvChartData> lab(new qvChartData);
    ASSERT_TRUE(lab->SetLabData(spectral.GetDeviceSpace(), spectral.GetDeviceCoords(), spectral.GetLabValues()));
    zuHandle* labChart = zuNewHandle(std::make_unique<zuChartData>(lab), "test");
    // The folder is set before testing goes on, so no report can go anywhere else.
    ASSERT_EQ(zuSetTestDirectory(dir_.c_str()), 0);
    ASSERT_EQ(zuTurnTestingOn(1), 0);
    // Must be there before the call, or the line about the unwritten report would be missed.
    zuLogCapture log;
    ASSERT_EQ(zuCreateAscfFromChart(key_, labChart, fits.handle, nullptr, nullptr, &out), 0) << key_.Message();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(key_.Code(), 0);
    EXPECT_TRUE(fs::is_regular_file(dir_ / "params.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "results.txt"));
    // The missing report is one log line and not a failure: the status above is still 0.
    EXPECT_EQ(log.Starting("zuCreateAscfFromChart: no results.txt").size(), 1u);
    zuRelease(labChart);
    const qvCountedPointer<qvForwardModel> fitted = zuHandleObject<zuAscf>(out)->GetObject();
    // Saving the model into a dictionary shows what the fit kept. The angles are then read by
    // pointer into that dictionary, so it has to stay until the checks are done.
    qvDictionary saved;
    fitted->Save(saved);
    const std::vector<double>* angles = nullptr;
    ASSERT_EQ(saved.GetDoubleList("ScreenAngles", angles), 0);
    ASSERT_EQ(angles->size(), 5u);
    // Ink 4 prints first here, yet its angle is still entry 4 and ink 1's is entry 1: the laydown
    // order does not move the angles.
    EXPECT_EQ((*angles)[4], 45.0);
    EXPECT_EQ((*angles)[1], 15.0);
    double misregistration = 0.0;
    ASSERT_EQ(saved.GetDouble("Misregistration", misregistration), 0);
    // 0.25 has an exact binary form and is passed through, so the comparison needs no tolerance.
    EXPECT_EQ(misregistration, 0.25);
    zuRelease(out);
}

// The fit's reports go only into the test folder with testing on, never
// through a link there; a chart released by the caller lives on with the model.
TEST_F(zuAscfProfiles, FitReportsAndChartLifetime) {
    const fs::path tests = dir_ / "tests";
    fs::create_directory(tests);
    // Kept so that it can be set back before TearDown removes the folder the test works in.
    const fs::path cwd = fs::current_path();
    fs::create_directory(dir_ / "work");
    // An empty working folder shows up any report written under a relative name instead of into
    // the test folder.
    fs::current_path(dir_ / "work");
    ASSERT_EQ(zuSetTestDirectory(tests.c_str()), 0);
    zuHandle* chart = zuNewHandle(std::make_unique<zuChartData>(qvCountedPointer<qvChartData>(ZuApChart())), "test");
    // A given laydown order spares the fit its search.
    ZuApOptions laydown;
    laydown.Get().AddSInt32("ParameterCode", 0);
    laydown.Get().AddSInt32List("Parameters", {0, 1, 2, 3, 4});
    zuHandle* out = nullptr;
    ASSERT_EQ(zuCreateAscfFromChart(key_, chart, laydown.handle, nullptr, nullptr, &out), 0) << key_.Message();
    // A test folder is set but testing is off, and that must be enough to write nothing in either
    // folder.
    EXPECT_TRUE(fs::is_empty(tests));
    EXPECT_TRUE(fs::is_empty(dir_ / "work"));
    // The first model goes before the same variable takes the next one.
    zuRelease(out);

    ASSERT_EQ(zuTurnTestingOn(1), 0);
    // A file outside the test folder, with a link to it under the name of a report. Writing
    // through the link would replace its text.
    std::ofstream(dir_ / "victim") << "keep";
    fs::create_symlink(dir_ / "victim", tests / "results.txt");
    ASSERT_EQ(zuCreateAscfFromChart(key_, chart, laydown.handle, nullptr, nullptr, &out), 0) << key_.Message();
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_empty(dir_ / "work"));
    // This chart has spectra, so the results report is written too, and each of the two reports
    // has a reflectance report beside it.
    for (const char* name : {"params.txt", "params.txt.reflectance.txt", "results.txt", "results.txt.reflectance.txt"}) {
        EXPECT_TRUE(fs::is_regular_file(tests / name)) << name;
    }
    // is_regular_file follows links and would accept the planted one as well, so it is the text of
    // this file that tells whether the report went through the link.
    std::ifstream victim(dir_ / "victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), std::istreambuf_iterator<char>()), "keep");

    // The caller lets go of the chart: the model still evaluates.
    zuRelease(chart);
    // One colour of four ink values between 0 and 1, and room for its three Lab values.
    std::vector<double> in = {0.2, 0.4, 0.6, 0.1}, lab(3);
    // The lists give the values per colour, the number of colours and the data. They only point to
    // the vectors, which must live until the call is done.
    zuDoubleList inList{4, 1, in.data()}, outList{3, 1, lab.data()};
    EXPECT_EQ(zuEvalAscf(key_, out, &inList, &outList), 0);
    zuRelease(out);
}

// FOGRA39L's CMYK values (the chart's device values, read by the engine's
// reader), or none when the chart is not installed.
std::vector<double> ZuApFograCMYK() {
    std::vector<double> cmyk;
    // An empty result tells the caller that there is nothing to compare, which is not a failure.
    if (!fs::exists(kZuApFogra39)) return cmyk;
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(kZuApFogra39));
    // The patches are laid end to end, four values each, so the value of patch i and ink c is at 4
    // * i + c.
    for (const qvDeviceCoord& d : chart->GetDeviceCoords())
        for (uint32_t c = 0; c < 4; ++c) cmyk.push_back(d[c]);
    return cmyk;
}

// The profile's absolute AToB, read by LittleCMS, against zuEvalAscf at
// FOGRA39L's CMYK values: ΔE76 mean and largest value (none without the chart).
bool ZuApProfileAgainstModel(zuHandle* key, zuHandle* model, const std::vector<uint8_t>& bytes, double& mean,
                             double& max) {
    std::vector<double> cmyk = ZuApFograCMYK();
    if (cmyk.empty()) return false;
    const uint32_t points = static_cast<uint32_t>(cmyk.size() / 4);
    // The product is made in size_t, so it cannot wrap at 32 bits.
    std::vector<double> ours(size_t{points} * 3), peer(size_t{points} * 3);
    zuDoubleList inList{4, points, cmyk.data()}, outList{3, points, ours.data()};
    EXPECT_EQ(zuEvalAscf(key, model, &inList, &outList), 0);
    cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    // A null white point stands for D50.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Without a profile no transform is tried. NOOPTIMIZE keeps LittleCMS from replacing the
    // profile's tables with a resampled one, which would add its own error to the difference
    // measured, and NOCACHE turns off its store of the last colour.
    cmsHTRANSFORM t = p == nullptr ? nullptr : cmsCreateTransform(p, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                                                  INTENT_ABSOLUTE_COLORIMETRIC,
                                                                  cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    EXPECT_NE(t, nullptr);
    if (t == nullptr) {
        // The profile may be the one that failed to open, so it is closed only if it exists. mean
        // and max stay as the caller set them.
        if (p != nullptr) cmsCloseProfile(p);
        cmsCloseProfile(lab);
        return false;
    }
    std::vector<double> percent(cmyk.size());
    // LittleCMS takes CMYK doubles as ink percentages, the engine as parts of 1, so 0.4 goes in as
    // 40.
    for (size_t i = 0; i < cmyk.size(); ++i) percent[i] = 100.0 * cmyk[i];
    cmsDoTransform(t, percent.data(), peer.data(), points);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(p);
    mean = max = 0.0;
    for (uint32_t i = 0; i < points; ++i) {
        // The distance in Lab: differences of 0.1, 0.2 and 0.2 give 0.3.
        const double e = std::sqrt(std::pow(ours[3 * i] - peer[3 * i], 2) + std::pow(ours[3 * i + 1] - peer[3 * i + 1], 2) +
                                   std::pow(ours[3 * i + 2] - peer[3 * i + 2], 2));
        // Each distance is divided by the count as it is added, so the sum is the mean when the
        // loop ends.
        mean += e / points;
        max = std::max(max, e);
    }
    return true;
}

// A profile of the model with the given version, as bytes.
std::vector<uint8_t> ZuApProfileBytes(zuHandle* key, zuHandle* model, uint32_t version) {
    ZuApOptions options;
    options.Get().AddSInt32("ICCversion", static_cast<int32_t>(version));
    zuHandle* profile = nullptr;
    EXPECT_EQ(zuCreateProfileFromAscf(key, model, options.handle, nullptr, nullptr, &profile), 0);
    // The failure is already recorded above; the empty bytes keep the caller from using a null
    // handle.
    if (profile == nullptr) return {};
    // The bytes are a vector of their own, so the handle can go before they are used.
    const std::vector<uint8_t> bytes = zuPeerProfileBytes(profile);
    zuRelease(profile);
    return bytes;
}

// Version 2 and 4 profiles of the model fitted to FOGRA39L: within ΔE76 0.2
// on average and 1.5 at most of the model at the chart's CMYK values; its
// link to sRGB within the proof-chain link bounds (some 15 s under the
// sanitizers: QV_ASCF_PROFILE_FULL=1 runs it).
TEST_F(zuAscfProfiles, FograProfilesAgreeWithTheModel) {
    // The variable only has to be set; its value is not read.
    if (std::getenv("QV_ASCF_PROFILE_FULL") == nullptr) GTEST_SKIP() << "QV_ASCF_PROFILE_FULL=1 runs the FOGRA39L fit";
    if (!fs::exists(kZuApFogra39)) GTEST_SKIP() << "FOGRA39L.ti3 not installed";
    zuHandle* chart = nullptr;
    ASSERT_EQ(zuLoadChartData(key_, kZuApFogra39, &chart), 0);
    zuHandle* fogra = nullptr;
    // No options, so this fit has to find the laydown order by itself, which is part of what makes
    // the test slow.
    ASSERT_EQ(zuCreateAscfFromChart(key_, chart, nullptr, nullptr, nullptr, &fogra), 0) << key_.Message();
    // The model no longer needs the caller's chart, as FitReportsAndChartLifetime shows.
    zuRelease(chart);
    std::vector<uint8_t> version4;
    for (uint32_t version : {2u, 4u}) {
        SCOPED_TRACE(version);
        double mean = 0.0, max = 0.0;
        const std::vector<uint8_t> bytes = ZuApProfileBytes(key_, fogra, version);
        // Kept for the link below, where LittleCMS starts from this profile.
        if (version == 4) version4 = bytes;
        ASSERT_TRUE(ZuApProfileAgainstModel(key_, fogra, bytes, mean, max));
        std::printf("  FOGRA39L, v%u: dE76 mean %.4f max %.4f\n", version, mean, max);
        EXPECT_LE(mean, 0.2);
        EXPECT_LE(max, 1.5);
    }
    // Its link to sRGB against LittleCMS's transform of its profile to sRGB.icc.
    zuHandle* srgb = nullptr;
    ASSERT_EQ(zuLoadProfile(key_, kZuApSRGB, &srgb), 0);
    zuHandle* destination = nullptr;
    // The link's destination is a forward model made from the profile, not the profile itself.
    ASSERT_EQ(zuCreateForwardModelFromProfile(key_, srgb, nullptr, &destination), 0);
    ZuApOptions options;
    options.Get().AddSInt32("RenderingIntent", 1);
    options.Get().AddSInt32("LinkType", 1);
    zuHandle* link = nullptr;
    ASSERT_EQ(zuCreateAscfDeviceLinkProfile(key_, fogra, destination, options.handle, nullptr, nullptr, &link), 0)
        << key_.Message();
    // LittleCMS gets the bytes of the installed file, so its side of the comparison does not pass
    // through the engine's own profile reader.
    std::ifstream in(kZuApSRGB, std::ios::binary);
    const std::vector<uint8_t> srgbBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const DeviceLinkFigures f = DeviceLinkCompare(zuPeerProfileBytes(link), version4, srgbBytes, 1, true);
    std::printf("  FOGRA39L -> sRGB (%zu values inside): %.3f%% within 1 code, worst %d; dE76 mean %.4f max %.4f\n",
                f.points, 100.0 * f.within1, f.worstCode, f.meanDE, f.maxDE);
    // within1 is a fraction, so 0.99 means that 99 % of the values are at most one code apart.
    EXPECT_GE(f.within1, 0.99);
    EXPECT_LE(f.meanDE, 0.25);
    EXPECT_LE(f.maxDE, 2.0);
    zuRelease(link);
    zuRelease(destination);
    zuRelease(srgb);
    zuRelease(fogra);
}

// The profile call's rows.
TEST_F(zuAscfProfiles, ProfileRows) {
    // A handle of the right type with no model in it: it passes the type check and must be caught
    // after that, with 12.
    zuHandle* empty = zuNewHandle(std::make_unique<zuAscf>(qvCountedPointer<qvForwardModel>()), "test");
    // The same good model in a handle of another type, so only the type can be the cause of -103.
    zuHandle* fwdm = zuNewHandle(std::make_unique<zuForwardModel>(ZuApModel()), "test");
    struct Case {
        const char* name;
        zuHandle* model;
        void (*fill)(qvDictionary&);
        int32_t status;
        const char* message;
        uint32_t version;
    } cases[] = {
        {"ICCversion 3", model_, [](qvDictionary& d) { d.AddSInt32("ICCversion", 3); }, 13, "invalid icc version (3)", 0},
        {"ICCversion 4", model_, [](qvDictionary& d) { d.AddSInt32("ICCversion", 4); }, 0, "", 4},
        {"ICCversion 2", model_, [](qvDictionary& d) { d.AddSInt32("ICCversion", 2); }, 0, "", 2},
        {"no model behind the handle", empty, nullptr, 12, "invalid inAscf: no model", 0},
        {"a FwdM handle", fwdm, nullptr, -103, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZuApOptions options;
        // A row without a fill function sends null options, which the call accepts; its refusal is
        // about the model.
        if (c.fill != nullptr) c.fill(options.Get());
        zuHandle* out = nullptr;
        EXPECT_EQ(zuCreateProfileFromAscf(key_, c.model, c.fill != nullptr ? options.handle : nullptr, nullptr, nullptr,
                                          &out),
                  c.status);
        EXPECT_EQ(key_.Message(), c.message);
        // A handle comes back exactly when the status is 0.
        EXPECT_EQ(out != nullptr, c.status == 0);
        if (out == nullptr) continue;
        const std::vector<uint8_t> bytes = zuPeerProfileBytes(out);
        // Saves DeviceLinkRows from making the same profile again.
        if (c.version == 4 && c.model == model_) profile4_ = bytes;
        cmsHPROFILE peer = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        ASSERT_NE(peer, nullptr);
        // The encoded version has the major number in its top byte: 0x04200000 shifted by 24 bits
        // gives 4.
        EXPECT_EQ(static_cast<uint32_t>(cmsGetEncodedICCversion(peer) >> 24), c.version);
        // LittleCMS takes the absolute colours from this table too, together with the white point,
        // so the comparison below depends on it.
        EXPECT_TRUE(cmsIsTag(peer, cmsSigAToB1Tag));
        cmsCloseProfile(peer);
        zuRelease(out);
        // Its absolute AToB, read by LittleCMS, against the model.
        double mean = 0.0, max = 0.0;
        // False without the FOGRA39L chart; the version and the tag have still been checked by
        // then.
        if (ZuApProfileAgainstModel(key_, c.model, bytes, mean, max)) {
            std::printf("  press, v%u: dE76 mean %.4f max %.4f\n", c.version, mean, max);
            EXPECT_LE(mean, 0.2);
            EXPECT_LE(max, 1.5);
        }
    }
    zuHandle* out = nullptr;
    EXPECT_EQ(zuCreateProfileFromAscf(key_, nullptr, nullptr, nullptr, nullptr, &out), 13);
    EXPECT_EQ(zuCreateProfileFromAscf(key_, model_, nullptr, nullptr, nullptr, nullptr), 13);
    zuRelease(empty);
    zuRelease(fwdm);
}

// The device-link call's rows: its own refusals, the device-link call's
// status passed on, and the temporary model handle gone afterwards.
TEST_F(zuAscfProfiles, DeviceLinkRows) {
    zuHandle* srgb = nullptr;
    ASSERT_EQ(zuLoadProfile(key_, kZuApSRGB, &srgb), 0);
    zuHandle* destination = nullptr;
    ASSERT_EQ(zuCreateForwardModelFromProfile(key_, srgb, nullptr, &destination), 0);
    zuHandle* fwdm = zuNewHandle(std::make_unique<zuForwardModel>(ZuApModel()), "test");
    // One short of the 36 values required.
    std::vector<double> short35(35, 0.0);
    struct Case {
        const char* name;
        zuHandle* model;
        zuHandle* destination;
        int32_t index;  // -100: no index
        int parameters; // -1 none, 0 doubles (36), 1 sint32List, 2 35 doubles, 3 empty list
        int32_t status;
        const char* message;
    } cases[] = {
        {"ascf a FwdM handle", fwdm, destination, -100, -1, -103, "invalid inAscf"},
        {"index 1 with parameters", model_, destination, 1, 3, 12, "There should be no SLLightCorrection parameters"},
        {"index 3 with a sint32List", model_, destination, 3, 1, 12, "No SLLightCorrection parameters"},
        {"index 3 with 35 values", model_, destination, 3, 2, 12, "SLLightCorrectionParameters: 36 values required"},
        {"light index 4", model_, destination, 4, -1, 12, "invalid SLLightCorrectionIndex (4)"},
        {"destination an ASCF handle", model_, model_, -100, -1, -103, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZuApOptions options;
        // -100 marks a row that gives no index. -1 could not serve for this, since it is an index
        // that is tried further down.
        if (c.index != -100) options.Get().AddSInt32("SLLightCorrectionIndex", c.index);
        // The number of values is right, so the type is what gets refused.
        if (c.parameters == 1) options.Get().AddSInt32List("SLLightCorrectionParameters", std::vector<int32_t>(36, 0));
        if (c.parameters == 2) options.Get().AddDoubleList("SLLightCorrectionParameters", short35, false);
        // An empty list counts as given: index 1 refuses the item for being there, whatever it
        // holds.
        if (c.parameters == 3) options.Get().AddDoubleList("SLLightCorrectionParameters", {}, false);
        // Counted after the options were made, so their handle is in both counts and any
        // difference comes from the call.
        const int64_t live = zuLiveHandles();
        zuHandle* out = nullptr;
        EXPECT_EQ(zuCreateAscfDeviceLinkProfile(key_, c.model, c.destination, options.handle, nullptr, nullptr, &out),
                  c.status);
        EXPECT_EQ(key_.Message(), c.message);
        EXPECT_EQ(out, nullptr);
        // The call makes a model handle for its own use, which must be gone after a refusal too.
        EXPECT_EQ(zuLiveHandles(), live);
    }
    // Index -1: the connector refuses it (27).
    {
        ZuApOptions options;
        // Refused further in than index 4, so the status is the connector's own, passed on as it
        // is.
        options.Get().AddSInt32("SLLightCorrectionIndex", -1);
        zuHandle* out = nullptr;
        EXPECT_EQ(zuCreateAscfDeviceLinkProfile(key_, model_, destination, options.handle, nullptr, nullptr, &out), 27);
        EXPECT_EQ(out, nullptr);
    }
    zuHandle* out = nullptr;
    // The model is good and the destination is null, which gives 13 as for a null model in the
    // profile call.
    EXPECT_EQ(zuCreateAscfDeviceLinkProfile(key_, model_, nullptr, nullptr, nullptr, nullptr, &out), 13);
    // Built with the neutral light correction: one new handle, the temporary
    // one released; applied by LittleCMS, the link agrees with the peer's
    // transform from the model's profile to sRGB.icc within the bounds of the
    // proof-chain links (99 % within 1 code, ΔE76 mean 0.25, at most 2).
    {
        ZuApOptions options;
        options.Get().AddSInt32("SLLightCorrectionIndex", 0);
        options.Get().AddSInt32("RenderingIntent", 1);
        options.Get().AddSInt32("LinkType", 1);
        const int64_t live = zuLiveHandles();
        ASSERT_EQ(zuCreateAscfDeviceLinkProfile(key_, model_, destination, options.handle, nullptr, nullptr, &out), 0)
            << key_.Message();
        EXPECT_EQ(key_.Code(), 0);
        EXPECT_EQ(key_.Message(), "");
        // Just the link's handle is new; a model handle left behind would make it live + 2.
        EXPECT_EQ(zuLiveHandles(), live + 1);
        const std::vector<uint8_t> link = zuPeerProfileBytes(out);
        zuRelease(out);
        std::ifstream in(kZuApSRGB, std::ios::binary);
        const std::vector<uint8_t> srgbBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Takes the version 4 bytes of ProfileRows if that test ran before, and makes them here
        // otherwise.
        const std::vector<uint8_t> source = profile4_.empty() ? ZuApProfileBytes(key_, model_, 4) : profile4_;
        const DeviceLinkFigures f = DeviceLinkCompare(link, source, srgbBytes, 1, true);
        std::printf("  press -> sRGB (%zu values inside): %.3f%% within 1 code, worst %d; dE76 mean %.4f max %.4f\n",
                    f.points, 100.0 * f.within1, f.worstCode, f.meanDE, f.maxDE);
        // The shares below mean little over a few values: with 1000 of them, 99 % still lets 10 be
        // off.
        EXPECT_GT(f.points, 1000u);
        EXPECT_GE(f.within1, 0.99);
        EXPECT_LE(f.meanDE, 0.25);
        EXPECT_LE(f.maxDE, 2.0);
    }
    zuRelease(fwdm);
    zuRelease(destination);
    zuRelease(srgb);
}

// Two threads, each with its own key, profile two models with each other's
// option dictionaries at once, many times: the call holds the model's and
// the dictionary's locks one after the other, so every call completes (with
// the dictionaries' refusal, to keep it quick).
TEST_F(zuAscfProfiles, SwappedDictionariesComplete) {
    // An equal model in a handle of its own, so the threads do not simply wait for one and the
    // same model.
    zuHandle* other = zuNewHandle(std::make_unique<zuAscf>(ZuApModel()), "test");
    ZuApOptions first, second;
    // 3 and 5 are both versions that the call refuses with 13, so no profile is built and the
    // rounds stay short.
    first.Get().AddSInt32("ICCversion", 3);
    second.Get().AddSInt32("ICCversion", 5);
    zuHandle* models[2] = {model_, other};
    // Crossed over: the first thread takes model_ with the second dictionary, the other thread the
    // other model with the first.
    zuHandle* dictionaries[2] = {second.handle, first.handle};
    int32_t statuses[2] = {0, 0};
    zuHandle* profiles[2] = {nullptr, nullptr};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // t is captured by value, as the loop changes it while the thread runs. Each thread writes
        // only to its own entry of the arrays, so they need no lock.
        threads.emplace_back([&, t] {
            zuTestKey key;
            for (int i = 0; i < 5; ++i) {
                const int32_t status =
                    zuCreateProfileFromAscf(key, models[t], dictionaries[t], nullptr, nullptr, &profiles[t]);
                // Only a status other than the refusal is kept. A call that succeeded would store
                // 0 and look the same, so the profiles are checked to be null as well.
                if (status != 13) statuses[t] = status;
            }
        });
    }
    // Threads that blocked each other would hang here. The results are read only after both have
    // ended.
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(statuses[t], 0);
        EXPECT_EQ(profiles[t], nullptr);
    }
    zuRelease(other);
}

}  // namespace
