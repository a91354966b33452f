// The engine client's profiles, forward models, light correction and device
// links, checked against LittleCMS on installed profiles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <memory>
#include <utility>

#include "NewZUCalls.h"
#include "NewZUCallsTestSupport.h"

// Puts device links in the proof and monitor slots, which the client fills
// only from links it builds itself.
class NewZUCallsTestAccess {
public:
    // The pointer-to-member picks the slot, and target refers to the client's own handle, so the
    // release, the reset and the load all act on that slot. Clearing it after the release keeps a
    // failing load from leaving a released handle behind. The load uses the client's own key, so
    // the client must already exist. Nothing here checks that the profile suits the slot.
    static bool LoadInto(NewZUCalls& calls, zuHandle* NewZUCalls::*slot, const std::string& path) {
        zuHandle*& target = calls.*slot;
        if (target) zuRelease(target);
        target = nullptr;
        return zuLoadProfile(calls.m_key, path.c_str(), &target) == ZU_OK;
    }
    static bool LoadProofLink(NewZUCalls& calls, const std::string& path) {
        return LoadInto(calls, &NewZUCalls::m_proofLink, path);
    }
    static bool LoadMonitorLink(NewZUCalls& calls, const std::string& path) {
        return LoadInto(calls, &NewZUCalls::m_monitorLink, path);
    }
};

namespace {

const char* const kProfilesTestCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
// A display profile with 'curv' tone curves, which the engine can invert.
const char* const kProfilesTestMonitor = "/usr/share/color/icc/colord/Rec709.icc";
const char* const kProfilesTestIntermediate = "/usr/share/color/icc/colord/sRGB.icc";

using Rows = std::vector<std::vector<double>>;

// The count takes no key, so it is not tied to one client; callers compare two readings instead of
// expecting a fixed number. EXPECT is used because an ASSERT can only stand in a function that
// returns void.
uint32_t ProfilesTestLiveHandles() {
    uint32_t count = 0;
    EXPECT_EQ(zuGetAllocatedCount(&count), ZU_OK);
    return count;
}

// Writes the LittleCMS device link from one profile to another (absolute
// colorimetric, no optimisation) and keeps the transform for reference.
class ProfilesTestLink {
public:
    // Builds the transform, saves it as a device link, then swaps the transform for one that reads
    // the saved file. The engine and the reference thus work from the same link data, and the
    // error of sampling the original transform does not count in the comparison. Failures do not
    // throw; callers must test ok() before anything else.
    ProfilesTestLink(const char* from, cmsUInt32Number fromFormat, const char* to, const std::string& path) {
        cmsHPROFILE source = cmsOpenProfileFromFile(from, "r");
        cmsHPROFILE destination = cmsOpenProfileFromFile(to, "r");
        if (source && destination) {
            transform_ = cmsCreateTransform(source, fromFormat, destination, TYPE_RGB_DBL,
                                            INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        }
        if (transform_) {
            cmsHPROFILE link = cmsTransform2DeviceLink(transform_, 4.3, cmsFLAGS_NOOPTIMIZE);
            // The short circuit keeps a null link away from the save call, and written_ becomes
            // true only when the file was really saved.
            written_ = link && cmsSaveProfileToFile(link, path.c_str());
            if (link) cmsCloseProfile(link);
        }
        // A LittleCMS transform does not need its profiles once it is created, so they can be
        // closed while transform_ lives on.
        if (source) cmsCloseProfile(source);
        if (destination) cmsCloseProfile(destination);
        // The reference runs through the written link itself.
        if (written_) {
            if (transform_) cmsDeleteTransform(transform_);
            transform_ = nullptr;
            cmsHPROFILE link = cmsOpenProfileFromFile(path.c_str(), "r");
            if (link) {
                // A device link holds both ends of the conversion, so there is no second profile
                // to pass. The absolute colorimetric conversion is already part of the link's
                // data, so the intent named here does not bring it in again.
                transform_ = cmsCreateTransform(link, fromFormat, nullptr, TYPE_RGB_DBL, INTENT_PERCEPTUAL,
                                                cmsFLAGS_NOOPTIMIZE);
                cmsCloseProfile(link);
            }
        }
    }
    ~ProfilesTestLink() {
        if (transform_) cmsDeleteTransform(transform_);
    }
    // Both parts are needed. If the save fails, transform_ is still the first transform; if the
    // saved file cannot be reopened, written_ is still true but transform_ is null.
    bool ok() const { return written_ && transform_; }
    // LittleCMS takes CMYK in percent.
    std::vector<double> Apply(std::vector<double> in, bool cmyk) const {
        // The vector was passed by value, so the scaling, such as 0.2 to 20, does not reach the
        // caller's colour table.
        if (cmyk)
            for (double& v : in) v *= 100.0;
        std::vector<double> out(3);
        cmsDoTransform(transform_, in.data(), out.data(), 1);
        return out;
    }

private:
    cmsHTRANSFORM transform_ = nullptr;
    bool written_ = false;
};

// Lab (D50) of a device colour through LittleCMS, absolute colorimetric.
std::vector<double> ProfilesTestReferenceLab(const char* profile, std::vector<double> device, bool cmyk) {
    // Profiles and transform are opened and closed again on each call, which is slow but leaves no
    // state between colours. The Lab profile is created with a null white point, which LittleCMS
    // takes as D50.
    cmsHPROFILE source = cmsOpenProfileFromFile(profile, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(source, cmyk ? TYPE_CMYK_DBL : TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                         INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    if (cmyk)
        for (double& v : device) v *= 100.0;
    cmsCIELab out{};
    cmsDoTransform(t, device.data(), &out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(source);
    return {out.L, out.a, out.b};
}

// Euclidean distance over the first three values, so both vectors need at least three. On Lab
// values this is dE76; on RGB values it is a plain distance on the 0 to 1 scale, and the limits in
// the tests differ accordingly.
double ProfilesTestDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (size_t i = 0; i < 3; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

class NewZUCallsProfilesTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but GoogleTest still calls TearDown. The
    // folder is made only after the profile checks, so a skipped test leaves dir empty.
    void SetUp() override {
        for (const char* p : {kProfilesTestCMYK, kProfilesTestMonitor, kProfilesTestIntermediate}) {
            if (!NewZUCallsFileExists(p)) GTEST_SKIP() << p << " is not installed";
        }
        dir = NewZUCallsTestFolder("qvclientprofiles");
        calls = std::make_unique<NewZUCalls>();
    }
    void TearDown() override {
        // The client goes first, so it is gone before the files it loaded from are deleted. The
        // error_code form of remove_all reports a failed deletion there and does not throw out of
        // the cleanup.
        calls.reset();
        std::error_code error;
        if (!dir.empty()) std::filesystem::remove_all(dir, error);
    }
    std::string dir;
    std::unique_ptr<NewZUCalls> calls;
};

// Device values run from 0 to 1: bare paper, each ink alone at full strength, three mixtures, and
// all four inks at full strength.
const Rows kProfilesTestCMYKColours = {{0, 0, 0, 0},       {1, 0, 0, 0},       {0, 1, 0, 0},  {0, 0, 1, 0},
                                       {0, 0, 0, 1},       {0.2, 0.4, 0.6, 0}, {0.5, 0.5, 0.5, 0.5},
                                       {0.9, 0.1, 0.3, 0.2}, {1, 1, 1, 1}};
const Rows kProfilesTestRGBColours = {{0, 0, 0},       {1, 1, 1},       {1, 0, 0},      {0, 1, 0},
                                      {0, 0, 1},       {0.5, 0.5, 0.5}, {0.2, 0.7, 0.4}, {0.9, 0.3, 0.1}};

}  // namespace

// The printer, monitor and intermediate models agree with LittleCMS, and
// Lab through the monitor profile returns to the device values it came from.
TEST_F(NewZUCallsProfilesTest, ModelsAgreeWithLittleCMS) {
    ASSERT_TRUE(calls->LoadPrinterProfile(kProfilesTestCMYK));
    ASSERT_TRUE(calls->LoadMonitorProfile(kProfilesTestMonitor));
    ASSERT_TRUE(calls->LoadIntermediateProfile(kProfilesTestIntermediate));
    uint32_t channels = 0;
    ASSERT_TRUE(calls->GetPrinterModelNumChannels(channels));
    EXPECT_EQ(channels, 4u);

    double worst = 0.0;
    for (const std::vector<double>& cmyk : kProfilesTestCMYKColours) {
        std::vector<double> lab;
        ASSERT_TRUE(calls->EvalPrinterModelToLab(cmyk, lab));
        worst = std::max(worst, ProfilesTestDistance(lab, ProfilesTestReferenceLab(kProfilesTestCMYK, cmyk, true)));
    }
    EXPECT_LT(worst, 0.5);
    std::printf("printer model against LittleCMS: largest dE76 %.4f\n", worst);

    // Pairs each profile with the client method that evaluates it, so both RGB models go through
    // the same checks.
    for (auto [profile, evaluate] :
         {std::pair{kProfilesTestMonitor, &NewZUCalls::EvalMonitorModelToXYZ},
          std::pair{kProfilesTestIntermediate, &NewZUCalls::EvalIntermediateModelToXYZ}}) {
        SCOPED_TRACE(profile);
        // Starts with a stale row, so the size check also shows that old contents are replaced and
        // not added to.
        Rows xyz{{7.0}};
        ASSERT_TRUE(((*calls).*evaluate)(kProfilesTestRGBColours, xyz));
        ASSERT_EQ(xyz.size(), kProfilesTestRGBColours.size());
        for (size_t i = 0; i < xyz.size(); ++i) {
            const std::vector<double> l = ProfilesTestReferenceLab(profile, kProfilesTestRGBColours[i], false);
            const cmsCIELab lab{l[0], l[1], l[2]};
            cmsCIEXYZ reference;
            // The null white point means D50, matching the Lab reference. LittleCMS gives Y = 1
            // for the white while the engine's scale runs to 100, so a reference Y of 0.5 is
            // compared with 50, and the tolerance of 0.2 is in those larger units.
            cmsLab2XYZ(nullptr, &reference, &lab);
            EXPECT_NEAR(xyz[i][0], 100.0 * reference.X, 0.2) << i;
            EXPECT_NEAR(xyz[i][1], 100.0 * reference.Y, 0.2) << i;
            EXPECT_NEAR(xyz[i][2], 100.0 * reference.Z, 0.2) << i;
        }
        // An empty input is a success, not an error, and still clears what the output held.
        Rows none{{1.0}};
        ASSERT_TRUE(((*calls).*evaluate)({}, none));
        EXPECT_TRUE(none.empty());
    }

    // The Lab values come from LittleCMS and only the way back is the engine's, so an error shared
    // by both engine directions cannot cancel out. The tolerance of 2e-3 is about half a step of
    // an 8-bit channel (0.002 * 255 = 0.51).
    for (const std::vector<double>& rgb : kProfilesTestRGBColours) {
        std::vector<double> device;
        ASSERT_TRUE(calls->LabToMonitorDevice(ProfilesTestReferenceLab(kProfilesTestMonitor, rgb, false), device));
        ASSERT_EQ(device.size(), 3u);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(device[c], rgb[c], 2e-3) << c;
    }

    // The saved monitor profile loads again and converts the same way.
    const std::string saved = dir + "/monitor.icc";
    ASSERT_TRUE(calls->SaveMonitorProfile(saved));
    // The first conversion must run before the saved file is loaded, because that load replaces
    // the monitor profile. The results are compared for exact equality, so saving may not change
    // the conversion even slightly.
    std::vector<double> before, after;
    ASSERT_TRUE(calls->LabToMonitorDevice({50.0, 10.0, -20.0}, before));
    ASSERT_TRUE(calls->LoadMonitorProfile(saved));
    ASSERT_TRUE(calls->LabToMonitorDevice({50.0, 10.0, -20.0}, after));
    EXPECT_EQ(before, after);
    // Saving does not create a missing folder; it fails.
    EXPECT_FALSE(calls->SaveMonitorProfile(dir + "/missing/monitor.icc"));
}

// Device links written by LittleCMS, applied through the conversion slot
// (loaded from its file) and the proof and monitor slots.
TEST_F(NewZUCallsProfilesTest, DeviceLinksAgreeWithLittleCMS) {
    const std::string proofPath = dir + "/proof.icc", monitorPath = dir + "/monitor.icc";
    // The two links form a chain: the first ends in the intermediate profile's RGB, where the
    // second begins. Both files must be written before the client loads them.
    ProfilesTestLink proof(kProfilesTestCMYK, TYPE_CMYK_DBL, kProfilesTestIntermediate, proofPath);
    ProfilesTestLink monitor(kProfilesTestIntermediate, TYPE_RGB_DBL, kProfilesTestMonitor, monitorPath);
    ASSERT_TRUE(proof.ok() && monitor.ok());

    ASSERT_TRUE(calls->LoadConversionLink(proofPath));
    ASSERT_TRUE(NewZUCallsTestAccess::LoadProofLink(*calls, proofPath));
    ASSERT_TRUE(NewZUCallsTestAccess::LoadMonitorLink(*calls, monitorPath));

    // The caller sizes the output: one row per input colour and three values per row. A wrong
    // count or row length is refused, as the edge cases below check.
    Rows converted(kProfilesTestCMYKColours.size(), std::vector<double>(3, 0.0));
    Rows proofed = converted, shown = converted;
    ASSERT_TRUE(calls->ApplyConversionLink(kProfilesTestCMYKColours, converted));
    ASSERT_TRUE(calls->ApplyProofLink(kProfilesTestCMYKColours, proofed));
    // Both slots hold the same file, so the results must be identical, not merely close.
    EXPECT_EQ(converted, proofed);
    ASSERT_TRUE(calls->ApplyMonitorLink(proofed, shown));
    double worstProof = 0.0, worstShown = 0.0;
    for (size_t i = 0; i < kProfilesTestCMYKColours.size(); ++i) {
        const std::vector<double> rgb = proof.Apply(kProfilesTestCMYKColours[i], true);
        worstProof = std::max(worstProof, ProfilesTestDistance(proofed[i], rgb));
        // The monitor reference takes the engine's own proofed values as input, so a difference in
        // the first link is not counted again in the second.
        worstShown = std::max(worstShown, ProfilesTestDistance(shown[i], monitor.Apply(proofed[i], false)));
    }
    EXPECT_LT(worstProof, 2e-3);
    EXPECT_LT(worstShown, 2e-3);
    std::printf("links against LittleCMS: largest difference %.2e (CMYK to RGB), %.2e (RGB to RGB)\n", worstProof,
                worstShown);

    // A profile that is no device link loads, and fails when applied.
    ASSERT_TRUE(calls->LoadConversionLink(kProfilesTestMonitor));
    EXPECT_FALSE(calls->ApplyConversionLink(kProfilesTestRGBColours, shown));
    EXPECT_FALSE(calls->LoadConversionLink(dir + "/missing.icc"));
    EXPECT_FALSE(calls->ApplyConversionLink(kProfilesTestCMYKColours, converted));
}

// The client's edge cases, one row each.
TEST_F(NewZUCallsProfilesTest, EdgeCases) {
    const std::string proofPath = dir + "/proof.icc";
    ProfilesTestLink proof(kProfilesTestCMYK, TYPE_CMYK_DBL, kProfilesTestIntermediate, proofPath);
    ASSERT_TRUE(proof.ok());
    // The check returns void because the ASSERT macros require it. A failed ASSERT leaves only its
    // own row, and the loop goes on with the next.
    struct Row {
        const char* what;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"two vectors after a third failing evaluation",
         [&] {
             ASSERT_TRUE(calls->LoadMonitorProfile(kProfilesTestMonitor));
             Rows xyz;
             // The third colour has two values instead of three. Evaluation keeps the two results
             // already made and adds nothing for the fourth colour, so a false return can come
             // with a partly filled output.
             EXPECT_FALSE(calls->EvalMonitorModelToXYZ({{1, 1, 1}, {0.5, 0.5, 0.5}, {0.5, 0.5}, {0, 0, 0}}, xyz));
             EXPECT_EQ(xyz.size(), 2u);
         }},
        {"ApplyProofLink with a 4-value output changes nothing",
         [&] {
             ASSERT_TRUE(NewZUCallsTestAccess::LoadProofLink(*calls, proofPath));
             // Only the first output row has the wrong length, yet the well-formed second row must
             // stay untouched too.
             Rows out{{1, 2, 3, 4}, {5, 6, 7}};
             EXPECT_FALSE(calls->ApplyProofLink({{0, 0, 0, 0}, {1, 1, 1, 1}}, out));
             EXPECT_EQ(out, (Rows{{1, 2, 3, 4}, {5, 6, 7}}));
         }},
        {"one light-corrected model after two calls",
         [&] {
             ASSERT_TRUE(calls->LoadPrinterProfile(kProfilesTestCMYK));
             ASSERT_TRUE(calls->CreateLightCorrectedModel(0));
             // Taken with one light-corrected model alive. The second call must replace that
             // model, so the count stays level; the refused index 4 then releases it without a
             // successor, which gives once - 1.
             const uint32_t once = ProfilesTestLiveHandles();
             ASSERT_TRUE(calls->CreateLightCorrectedModel(2));
             EXPECT_EQ(ProfilesTestLiveHandles(), once);
             // A refused index empties the slot.
             EXPECT_FALSE(calls->CreateLightCorrectedModel(4));
             EXPECT_EQ(ProfilesTestLiveHandles(), once - 1);
         }},
        {"the neutral light correction keeps the printer's colours",
         [&] {
             ASSERT_TRUE(calls->LoadPrinterProfile(kProfilesTestCMYK));
             ASSERT_TRUE(calls->CreateLightCorrectedModel(0));
             for (const std::vector<double>& cmyk : kProfilesTestCMYKColours) {
                 std::vector<double> printed, corrected;
                 ASSERT_TRUE(calls->EvalPrinterModelToLab(cmyk, printed));
                 ASSERT_TRUE(calls->EvalLightCorrectedModelToLab(cmyk, corrected));
                 EXPECT_LT(ProfilesTestDistance(printed, corrected), 0.05);
             }
         }},
        {"no light correction without a printer model",
         [&] { EXPECT_FALSE(calls->CreateLightCorrectedModel(0)); }},
        {"a failed monitor load also releases the monitor's model",
         [&] {
             ASSERT_TRUE(calls->LoadMonitorProfile(kProfilesTestMonitor));
             // Nothing of the earlier monitor profile survives the failed load: evaluation,
             // conversion from Lab and saving all fail afterwards, the outputs stay as they were,
             // and no file appears.
             EXPECT_FALSE(calls->LoadMonitorProfile(dir + "/missing.icc"));
             Rows xyz{{1.0}};
             EXPECT_FALSE(calls->EvalMonitorModelToXYZ({{1, 1, 1}}, xyz));
             EXPECT_EQ(xyz, Rows{{1.0}});
             std::vector<double> device{9.0};
             EXPECT_FALSE(calls->LabToMonitorDevice({50, 0, 0}, device));
             EXPECT_FALSE(calls->SaveMonitorProfile(dir + "/saved.icc"));
             EXPECT_FALSE(NewZUCallsFileExists(dir + "/saved.icc"));
         }},
        {"a failed printer load keeps the printer's model",
         [&] {
             ASSERT_TRUE(calls->LoadPrinterProfile(kProfilesTestCMYK));
             // Unlike the monitor's load, a failed printer load leaves the earlier model usable,
             // so code that calls both cannot treat the two failures alike.
             EXPECT_FALSE(calls->LoadPrinterProfile(dir + "/missing.icc"));
             std::vector<double> lab;
             EXPECT_TRUE(calls->EvalPrinterModelToLab({0, 0, 0, 0}, lab));
         }},
        {"failures leave the caller's values as they were",
         [&] {
             // The channel count must be asked for before the printer profile is loaded below, as
             // the call is meant to fail. The value 77 is checked at the end of the row.
             uint32_t count = 77;
             EXPECT_FALSE(calls->GetPrinterModelNumChannels(count));
             ASSERT_TRUE(calls->LoadPrinterProfile(kProfilesTestCMYK));
             ASSERT_TRUE(calls->LoadMonitorProfile(kProfilesTestMonitor));
             ASSERT_TRUE(calls->LoadConversionLink(proofPath));
             std::vector<double> lab{1.0}, device{2.0};
             EXPECT_FALSE(calls->EvalPrinterModelToLab({0, 0, 0}, lab));  // three values for four channels
             // Loading a printer profile does not by itself create the light-corrected model; this
             // row never calls CreateLightCorrectedModel, so four correct values still fail.
             EXPECT_FALSE(calls->EvalLightCorrectedModelToLab({0, 0, 0, 0}, lab));
             EXPECT_FALSE(calls->LabToMonitorDevice({50, 0}, device));
             EXPECT_EQ(lab, std::vector<double>{1.0});
             EXPECT_EQ(device, std::vector<double>{2.0});
             // Two rows of three values fit a two-colour input, so the calls with two colours are
             // refused for their input or their empty slot and not for the output's shape. One
             // comparison after the four calls covers them all.
             Rows out{{1, 2, 3}, {4, 5, 6}};
             const Rows kept = out;
             EXPECT_FALSE(calls->ApplyConversionLink({{0, 0, 0}, {1, 1, 1}}, out));          // RGB into a CMYK link
             EXPECT_FALSE(calls->ApplyConversionLink({{0, 0, 0, 0}, {1, 1, 1}}, out));       // ragged input
             EXPECT_FALSE(calls->ApplyConversionLink({{0, 0, 0, 0}}, out));                  // one output too many
             EXPECT_FALSE(calls->ApplyMonitorLink({{0, 0, 0}, {1, 1, 1}}, out));             // empty slot
             EXPECT_EQ(out, kept);
             EXPECT_EQ(count, 77u);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new client gives each row empty slots, so no row depends on an earlier one. The
        // lambdas reach calls through the fixture and therefore see the new client; only the
        // folder and the link file are shared.
        calls = std::make_unique<NewZUCalls>();
        row.check();
    }
}

// Repeated loads keep the engine's handle count; the client leaves none.
TEST_F(NewZUCallsProfilesTest, HandlesAreReleased) {
    const std::string linkPath = dir + "/link.icc";
    ProfilesTestLink link(kProfilesTestCMYK, TYPE_CMYK_DBL, kProfilesTestIntermediate, linkPath);
    ASSERT_TRUE(link.ok());
    // The fixture's client holds a handle for its key, so it must go before the baseline is read.
    calls.reset();
    const uint32_t before = ProfilesTestLiveHandles();
    calls = std::make_unique<NewZUCalls>();
    // The light-corrected model is built from the printer model, so it comes after the printer
    // profile. The same CMYK link also fills the monitor slot, which is enough here because that
    // slot is only counted and never applied.
    const auto loadAll = [&] {
        ASSERT_TRUE(calls->LoadPrinterProfile(kProfilesTestCMYK));
        ASSERT_TRUE(calls->LoadIntermediateProfile(kProfilesTestIntermediate));
        ASSERT_TRUE(calls->LoadMonitorProfile(kProfilesTestMonitor));
        ASSERT_TRUE(calls->CreateLightCorrectedModel(1));
        ASSERT_TRUE(calls->LoadConversionLink(linkPath));
        ASSERT_TRUE(NewZUCallsTestAccess::LoadProofLink(*calls, linkPath));
        ASSERT_TRUE(NewZUCallsTestAccess::LoadMonitorLink(*calls, linkPath));
    };
    loadAll();
    const uint32_t loaded = ProfilesTestLiveHandles();
    // 1 + 3 + 4 + 3 = 11 handles, the sum of 1 and 10 in the check. A new handle held by the
    // client changes this number.
    EXPECT_EQ(loaded, before + 1 + 10);  // the key, 3 profiles, 4 models, 3 links
    for (int i = 0; i < 2; ++i) {
        // Loading again over full slots must release what was there, and the evaluations must not
        // leave handles of their own. A leak of one handle would already show in the first round.
        loadAll();
        std::vector<double> lab, device;
        Rows xyz, out{{0, 0, 0}};
        ASSERT_TRUE(calls->EvalLightCorrectedModelToLab({0.1, 0.2, 0.3, 0.4}, lab));
        ASSERT_TRUE(calls->EvalMonitorModelToXYZ({{0.5, 0.5, 0.5}}, xyz));
        ASSERT_TRUE(calls->LabToMonitorDevice({50, 0, 0}, device));
        ASSERT_TRUE(calls->ApplyConversionLink({{0.1, 0.2, 0.3, 0.4}}, out));
        EXPECT_EQ(ProfilesTestLiveHandles(), loaded);
    }
    // Destroying the client must release the key as well as the slots, which brings the count back
    // to the baseline.
    calls.reset();
    EXPECT_EQ(ProfilesTestLiveHandles(), before);
}
