// Links made of two links, links with changed colorants and forward models
// derived from others, through the exported calls: the join of a LittleCMS
// link and an ArgyllCMS link against LittleCMS running both, the options and
// their messages, and calls with crossed arguments on two threads.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Curves/qvCurve.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ObjectClasses/zuCurve.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "ObjectClasses/zuProfile.h"
#include "System/qvMemoryStream.h"
#include "zuPeerLink.h"
#include "qvTestSkip.h"
#include "zuTestSupport.h"

namespace {

// ArgyllCMS's CMYK-to-CMYK link (v2) feeds LittleCMS's CMYK-to-RGB link (v4).
const std::string kLcCollink = std::string(QV_TEST_DATA_DIR) + "/icc/collink_cmyk_to_cmyk_v2.icc";
const std::string kLcLinkicc = std::string(QV_TEST_DATA_DIR) + "/icc/linkicc_cmyk_to_rgb_v4.icc";
// These three come from system folders, while the two links above come from QV_TEST_DATA_DIR. On a
// machine without them, LcLoad reports a failure in the tests that load them.
const char* const kLcSRGB = "/usr/share/color/argyll/ref/sRGB.icm";
const char* const kLcCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* const kLcRGB = "/usr/share/color/icc/sRGB.icc";

// A handle that the test releases.
struct LcHandle {
    LcHandle() = default;
    explicit LcHandle(zuHandle* h) : handle(h) {}
    // Gives back the one reference this object holds. An empty holder, such as one whose call was
    // refused, releases nothing.
    ~LcHandle() {
        if (handle != nullptr) zuRelease(handle);
    }
    // Emptying the source keeps one owner per reference. The tests store holders in vectors, which
    // move their elements when they grow; without this, each move would release a handle still in
    // use.
    LcHandle(LcHandle&& other) noexcept : handle(other.handle) { other.handle = nullptr; }
    LcHandle(const LcHandle&) = delete;
    LcHandle& operator=(const LcHandle&) = delete;
    // Lends the handle to a call; ownership stays here, so the borrowed pointer must not be used
    // once this object is gone.
    operator zuHandle*() const { return handle; }
    // Public so that a call can write its result straight into it through &x.handle. It must be
    // null at that moment, or the reference held before would be lost.
    zuHandle* handle = nullptr;
};

// The caller owns the result. A failed load is recorded as a non-fatal failure and the handle
// comes back null, so the test runs on with it. The key lives just for this call; the profile does
// not need it afterwards.
zuHandle* LcLoad(const std::string& path) {
    zuTestKey key;
    zuHandle* h = nullptr;
    EXPECT_EQ(zuLoadProfile(key, path.c_str(), &h), 0) << path << " " << key.Message();
    return h;
}

zuHandle* LcOptions(const std::vector<std::pair<const char*, int32_t>>& items) {
    zuTestKey key;
    zuHandle* h = nullptr;
    EXPECT_EQ(zuCreateDictionary(key, &h), 0);
    // Writes through the engine dictionary behind the handle, not through an exported call, so the
    // integers arrive as given, including the ones a test expects to be refused.
    for (const auto& [name, value] : items) zuHandleObject<zuDictionary>(h)->Get().AddSInt32(name, value);
    return h;
}

// ΔE00 between our joined link and LittleCMS running both links, each
// followed by the last profile's AToB1 (relative colorimetric, doubles, no
// optimisation), on 20,000 random CMYK values.
struct LcFigures {
    // The zeros remain if a profile or transform cannot be opened, and zeros satisfy the callers'
    // bounds. In that case the EXPECT_TRUE checks in LcCompareJoin are what fail the test.
    double mean = 0.0, p95 = 0.0, max = 0.0;
};

// Runs the same random inks through two chains that differ in their first part: the joined link in
// one, the two separate links in the other. Both end in the same RGB profile and Lab, so the
// difference measures the join itself.
LcFigures LcCompareJoin(const std::vector<uint8_t>& joined) {
    cmsHPROFILE ours = cmsOpenProfileFromMem(joined.data(), static_cast<cmsUInt32Number>(joined.size()));
    cmsHPROFILE first = cmsOpenProfileFromFile(kLcCollink.c_str(), "r");
    cmsHPROFILE second = cmsOpenProfileFromFile(kLcLinkicc.c_str(), "r");
    cmsHPROFILE rgb = cmsOpenProfileFromFile(kLcSRGB, "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    LcFigures f;
    EXPECT_TRUE(ours && first && second && rgb && lab);
    if (ours && first && second && rgb && lab) {
        cmsHPROFILE peerChain[] = {first, second, rgb, lab};
        cmsHPROFILE ourChain[] = {ours, rgb, lab};
        // Without cmsFLAGS_NOOPTIMIZE LittleCMS may resample a whole chain into a single table,
        // and its own interpolation error would then be counted against the join.
        cmsHTRANSFORM peer = cmsCreateMultiprofileTransform(peerChain, 4, TYPE_CMYK_DBL, TYPE_Lab_DBL,
                                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        cmsHTRANSFORM mine = cmsCreateMultiprofileTransform(ourChain, 3, TYPE_CMYK_DBL, TYPE_Lab_DBL,
                                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        EXPECT_TRUE(peer && mine);
        if (peer && mine) {
            const int n = 20000;
            // The fixed seed gives the same colours on each run, so the figures of two runs can be
            // compared.
            std::mt19937 random(43);
            std::uniform_real_distribution<double> percent(0.0, 100.0);
            std::vector<double> in(4 * n), a(3 * n), b(3 * n);
            for (double& v : in) v = percent(random);  // the peer reads CMYK doubles as percentages
            cmsDoTransform(mine, in.data(), a.data(), n);
            cmsDoTransform(peer, in.data(), b.data(), n);
            std::vector<double> de(n);
            for (int i = 0; i < n; ++i) {
                const cmsCIELab x{a[3 * i], a[3 * i + 1], a[3 * i + 2]}, y{b[3 * i], b[3 * i + 1], b[3 * i + 2]};
                de[i] = cmsCIE2000DeltaE(&x, &y, 1.0, 1.0, 1.0);
                f.mean += de[i] / n;
            }
            std::sort(de.begin(), de.end());
            // After the ascending sort, index 0.95 * 20000 = 19000 is the 95th percentile and the
            // last element the maximum.
            f.p95 = de[size_t(0.95 * n)];
            f.max = de.back();
        }
        if (peer) cmsDeleteTransform(peer);
        if (mine) cmsDeleteTransform(mine);
    }
    for (cmsHPROFILE p : {ours, first, second, rgb, lab})
        if (p) cmsCloseProfile(p);
    return f;
}

// Joins the links once per ICC version and holds both results to the same bounds. The order
// matters: the CMYK output of the first link is the input of the second.
TEST(zuLinkChangesTest, JoinOfACollinkAndALinkiccLinkAgainstLittleCMS) {
    LcHandle first(LcLoad(kLcCollink)), second(LcLoad(kLcLinkicc));
    for (int32_t version : {4, 2}) {
        SCOPED_TRACE("ICCversion " + std::to_string(version));
        zuTestKey key;
        LcHandle options(LcOptions({{"ICCversion", version}, {"RenderingIntent", 1}, {"LinkType", 1}}));
        LcHandle joined;
        ASSERT_EQ(zuCreateDeviceLinkProfileFrom2DVLs(key, first, second, options, nullptr, nullptr, &joined.handle), 0)
            << key.Message();
        const LcFigures f = LcCompareJoin(zuPeerProfileBytes(joined));
        std::printf("two-link join, v%d: dE00 mean %.3f, p95 %.3f, max %.3f\n", version, f.mean, f.p95, f.max);
        EXPECT_LE(f.mean, 0.15);
        EXPECT_LE(f.p95, 0.35);
        EXPECT_LE(f.max, 1.2);
    }
}

// Covers the accepted options, the message for each refused value, the defaults when no options
// are given, cancelling, and pairs of profiles that cannot be joined.
TEST(zuLinkChangesTest, TwoLinkOptionsAndRefusals) {
    LcHandle first(LcLoad(kLcCollink)), second(LcLoad(kLcLinkicc)), printer(LcLoad(kLcCMYK));
    struct Case {
        std::vector<std::pair<const char*, int32_t>> options;
        int32_t status;
        const char* message;
    };
    // Each row sets just the keys it needs and leaves the others at their defaults. In the last
    // row the rendering intent is reported although the version is listed first, so the order of
    // entries here does not decide which message appears.
    const Case cases[] = {
        {{{"RenderingIntent", 2}, {"Quality", 0}}, 0, ""},
        {{{"RenderingIntent", 3}, {"LinkType", 1}, {"Quality", 0}}, 0, ""},
        {{{"RenderingIntent", 4}}, 13, "invalid rendering intent (4)"},
        {{{"RenderingIntent", -1}}, 13, "invalid rendering intent (-1)"},
        {{{"Quality", 3}}, 13, "invalid quality setting (3)"},
        {{{"LinkType", 0}}, 13, "invalid link type (0)"},
        {{{"ICCversion", 3}}, 13, "invalid icc version (3)"},
        // The first refused key ends the reading.
        {{{"ICCversion", 3}, {"RenderingIntent", 9}}, 13, "invalid rendering intent (9)"},
    };
    for (const Case& c : cases) {
        // A new key per row is needed, because a success does not clear an earlier failure and the
        // empty message of the accepted rows would not hold.
        zuTestKey key;
        LcHandle options(LcOptions(c.options));
        LcHandle joined;
        EXPECT_EQ(zuCreateDeviceLinkProfileFrom2DVLs(key, first, second, options, nullptr, nullptr, &joined.handle),
                  c.status);
        EXPECT_EQ(key.Message(), c.message);
        // A handle comes back exactly when the status is 0.
        EXPECT_EQ(joined.handle != nullptr, c.status == 0);
    }
    zuTestKey key;
    // Without options: version 4, perceptual, quality 1 (17 points for CMYK).
    LcHandle plain;
    ASSERT_EQ(zuCreateDeviceLinkProfileFrom2DVLs(key, first, second, nullptr, nullptr, nullptr, &plain.handle), 0);
    const qvICCProfilePtr made = zuHandleObject<zuProfile>(plain)->GetObject();
    // An ICC header keeps the major version in the top byte, so a version 4 profile gives 4 after
    // the shift by 24.
    EXPECT_EQ(made->GetHeader().GetVersion() >> 24, 4u);
    EXPECT_EQ(made->GetHeader().GetRenderingIntent(), 0u);
    // In a device link this header field holds the colour space of the output side, here the RGB
    // of the second link.
    EXPECT_EQ(made->GetHeader().GetPCS(), qvICCSignature("RGB "));
    EXPECT_EQ(qvCountedPointerCast<const qvICCLookupTableTag>(made->GetTag(qvICCSignature("A2B0")))
                  ->GetCLUT()
                  ->GetGridIndices()
                  .GetGridSizes(),
              std::vector<uint32_t>(4, 17));
    // Shared by the refusals below and checked for null once at the end, so a handle given out by
    // one of them would be noticed.
    zuHandle* out = nullptr;
    // A callback that answers 0 cancels the build.
    const zuProgressCallback cancel = [](int32_t, void*) -> int32_t { return 0; };
    EXPECT_EQ(zuCreateDeviceLinkProfileFrom2DVLs(key, first, second, nullptr, cancel, nullptr, &out), 14);
    EXPECT_NE(key.Message().find("operation cancelled"), std::string::npos) << key.Message();
    EXPECT_EQ(zuCreateDeviceLinkProfileFrom2DVLs(key, first, nullptr, nullptr, nullptr, nullptr, &out), 13);
    // The key is a live handle of another type, hence -103. The printer profile in the next call
    // has the right handle type but is no link, so it passes that check and is refused later, with
    // 27.
    EXPECT_EQ(zuCreateDeviceLinkProfileFrom2DVLs(key, first, key, nullptr, nullptr, nullptr, &out), -103);
    EXPECT_EQ(zuCreateDeviceLinkProfileFrom2DVLs(key, printer, second, nullptr, nullptr, nullptr, &out), 27);
    EXPECT_NE(key.Message().find("Not an ICC device link profile"), std::string::npos) << key.Message();
    // A CMYK-to-RGB link cannot feed a CMYK-to-CMYK one.
    EXPECT_EQ(zuCreateDeviceLinkProfileFrom2DVLs(key, second, first, nullptr, nullptr, nullptr, &out), 27);
    EXPECT_NE(key.Message().find("Device links do not chain"), std::string::npos) << key.Message();
    EXPECT_EQ(out, nullptr);
}

// Walks one link through the colorant calls: bad arguments, three additions up to seven output
// channels, then the removal of white. Raw table values are compared, so the strides below must
// match the channel counts: 4 before, 7 after.
TEST(zuLinkChangesTest, ColorantCallsOnAJoinedCMYKLink) {
    // A CMYK-to-CMYK link of 10 grid points: the ArgyllCMS link joined to
    // itself at quality 0. The CMYK-to-RGB link is refused.
    LcHandle first(LcLoad(kLcCollink)), rgb(LcLoad(kLcLinkicc));
    zuTestKey key;
    LcHandle options(LcOptions({{"Quality", 0}}));
    LcHandle cmyk;
    ASSERT_EQ(zuCreateDeviceLinkProfileFrom2DVLs(key, first, first, options, nullptr, nullptr, &cmyk.handle), 0);
    zuHandle* out = nullptr;
    EXPECT_EQ(zuProfileAddColorant(key, rgb, 0.5, &out), 121006);
    EXPECT_EQ(zuProfileRemoveWhite(key, rgb, &out), 121006);
    // Values just outside 0 to 1 on both sides, and NaN, for which a plain test of amount < 0 or
    // amount > 1 is false and which therefore has to be refused in its own right.
    for (double amount : {1.0000001, -0.0000001, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(zuProfileAddColorant(key, cmyk, amount, &out), 13) << amount;
        EXPECT_EQ(key.Message(), "");
    }
    // A handle of the wrong type gets 13 from these two calls, where the joining call answers
    // -103.
    EXPECT_EQ(zuProfileAddColorant(key, key, 0.5, &out), 13);
    EXPECT_EQ(zuProfileRemoveWhite(key, key, &out), 13);
    EXPECT_EQ(zuProfileRemoveWhite(key, cmyk, nullptr), 13);
    EXPECT_EQ(out, nullptr);

    // Three additions reach seven colorants; a fourth is refused.
    const uint16_t* before = qvCountedPointerCast<const qvICCLookupTableTag>(
                                 zuHandleObject<zuProfile>(cmyk)->GetObject()->GetTag(qvICCSignature("A2B0")))
                                 ->GetCLUT()
                                 ->GetGridPointData16(std::vector<uint32_t>(4, 0));
    ASSERT_NE(before, nullptr);
    // Owns the links made on the way, while current merely borrows the newest. The vector may move
    // its holders as it grows, but the handles they hold stay the same.
    std::vector<LcHandle> steps;
    zuHandle* current = cmyk;
    // Stored in 16 bits these become 0, 65535 and 32768, since 0.5 * 65535 = 32767.5 rounds up.
    // They fill channels 4, 5 and 6 in that order.
    const double amounts[] = {0.0, 1.0, 0.5};
    for (uint32_t step = 0; step < 3; ++step) {
        zuHandle* next = nullptr;
        ASSERT_EQ(zuProfileAddColorant(key, current, amounts[step], &next), 0) << key.Message();
        steps.emplace_back(next);
        current = next;
    }
    const qvICCProfilePtr seven = zuHandleObject<zuProfile>(current)->GetObject();
    EXPECT_EQ(seven->GetHeader().GetPCS(), qvICCSignature("7CLR"));
    const uint16_t* after = qvCountedPointerCast<const qvICCLookupTableTag>(seven->GetTag(qvICCSignature("A2B0")))
                                ->GetCLUT()
                                ->GetGridPointData16(std::vector<uint32_t>(4, 0));
    // Ten points on each of four axes make 10 * 10 * 10 * 10 = 10000 nodes. The four old inks must
    // be bit for bit what they were, now seven values apart.
    for (uint32_t u = 0; u < 10000; ++u) {
        for (uint32_t j = 0; j < 4; ++j) ASSERT_EQ(after[u * 7 + j], before[u * 4 + j]) << u;
        ASSERT_EQ(after[u * 7 + 4], 0);
        ASSERT_EQ(after[u * 7 + 5], 65535);
        ASSERT_EQ(after[u * 7 + 6], 32768);
    }
    // An eighth output channel gets the same status as the RGB link above.
    EXPECT_EQ(zuProfileAddColorant(key, current, 0.5, &out), 121006);

    // White removal of the seven-colour link, through its output curves:
    // channels without ink on white keep their values, the others' values
    // v above the white value w reach 1 - (1 - v) / (1 - w) after the curve.
    // The constant channels at 1 and 0.5 become 0 everywhere.
    LcHandle removed;
    ASSERT_EQ(zuProfileRemoveWhite(key, current, &removed.handle), 0) << key.Message();
    const auto table = qvCountedPointerCast<const qvICCLookupTableTag>(seven->GetTag(qvICCSignature("A2B0")));
    const uint16_t* white = qvCountedPointerCast<const qvICCLookupTableTag>(
                                zuHandleObject<zuProfile>(removed)->GetObject()->GetTag(qvICCSignature("A2B0")))
                                ->GetCLUT()
                                ->GetGridPointData16(std::vector<uint32_t>(4, 0));
    for (uint32_t j = 0; j < 7; ++j) {
        // The curve is taken from the link before the removal and is used below for the new values
        // too. The comparison therefore relies on the removal changing the table and leaving the
        // output curves as they are.
        const auto curve = table->GetOutputCurve(uint8_t(j));
        // Node 0 is the all-zero input, so w is the ink this channel lays on white, after its
        // curve.
        const double w = curve->Evaluate(after[j] / 65535.0);
        for (uint32_t u = 0; u < 10000; ++u) {
            const uint16_t p = after[u * 7 + j], q = white[u * 7 + j];
            const double v = curve->Evaluate(p / 65535.0);
            if (w == 0.0) {
                ASSERT_EQ(q, p) << u << " " << j;
            } else if (v <= w) {
                ASSERT_EQ(q, 0) << u << " " << j;
            } else {
                // With w = 0.2 and v = 0.6 the expected ink is 1 - 0.4 / 0.8 = 0.5; full ink, v =
                // 1, stays 1. The tolerance is on the value after the curve.
                ASSERT_NEAR(curve->Evaluate(q / 65535.0), 1.0 - (1.0 - v) / (1.0 - w), 2e-3) << u << " " << j;
            }
        }
    }
    // The operands are unsigned, so a sum of 0 means that both are 0. These are the channels added
    // at 1 and 0.5.
    for (uint32_t u = 0; u < 10000; ++u) EXPECT_EQ(white[u * 7 + 5] + white[u * 7 + 6], 0) << u;
}

// A device link written by LittleCMS from a profile to a CMYK profile, as
// linkicc writes it (cmsTransform2DeviceLink of an optimised 16-bit
// transform): a version 2 link holds an 'mft2' table, a version 4 link an
// 'mAB ' table whose identity curves are 'para' type 0, gamma 1.
std::vector<uint8_t> LcLittleCMSLink(cmsHPROFILE source, cmsUInt32Number inFormat, cmsHPROFILE destination,
                                     cmsUInt32Number intent, double version) {
    // A missing profile gives a null transform, which is handed on as it is; the caller asserts
    // that the bytes it gets back are not empty.
    cmsHTRANSFORM t = source && destination
                          ? cmsCreateTransform(source, inFormat, destination, TYPE_CMYK_16, intent, 0)
                          : nullptr;
    const std::vector<uint8_t> bytes = zuPeerLinkOf(t, version, 0);
    if (t) cmsDeleteTransform(t);
    return bytes;
}

// The same written by the linkicc tool with its arguments, in a folder of
// the test's own; empty when the tool is not installed or fails.
std::vector<uint8_t> LcLinkiccLink(const std::string& arguments) {
    namespace fs = std::filesystem;
    if (!fs::exists("/usr/bin/linkicc")) return {};
    // The process id in the name keeps test processes running side by side out of each other's
    // folder. Removing the folder first clears what an earlier process with the same id may have
    // left.
    const fs::path dir = fs::temp_directory_path() / ("zu_link_changes_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path out = dir / "link.icc";
    const std::string data = std::string(QV_TEST_DATA_DIR) + "/icc/";
    const std::string command = "/usr/bin/linkicc " + arguments + " -o '" + out.string() + "' '" + data +
                                "FOGRA39L_colprof.icc' '" + data + "FOGRA28L_colprof.icc' > /dev/null 2>&1";
    std::vector<uint8_t> bytes;
    // The output is read just when the tool reports success, so a failed run yields an empty
    // vector and not part of a file.
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(out, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove_all(dir);
    return bytes;
}

// LittleCMS's output of a link (channels in percent) at inputs in 0..1.
std::vector<double> LcApplyLink(const std::vector<uint8_t>& bytes, uint32_t inputs, uint32_t outputs,
                                std::vector<double> in) {
    // The inputs are taken by value because they are rescaled below. The result holds outputs
    // values per point, one point after the other.
    cmsHPROFILE link = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    const auto format = [](uint32_t channels) -> cmsUInt32Number {
        // Grey and CMYK have colour space codes of their own; other counts use LittleCMS's
        // consecutive multichannel codes, so 5 channels become PT_MCH1 + 4, which is PT_MCH5. A
        // byte count of 0 together with the float flag is LittleCMS's way of describing 64-bit
        // doubles.
        const cmsUInt32Number space = channels == 1 ? PT_GRAY : channels == 4 ? PT_CMYK : PT_MCH1 + channels - 1;
        return FLOAT_SH(1) | COLORSPACE_SH(space) | CHANNELS_SH(channels) | BYTES_SH(0);
    };
    // A device link holds both ends of the conversion, so the output profile is null.
    cmsHTRANSFORM t = link ? cmsCreateTransform(link, format(inputs), nullptr, format(outputs), 0,
                                                cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE)
                           : nullptr;
    EXPECT_NE(t, nullptr);
    const uint32_t points = static_cast<uint32_t>(in.size() / inputs);
    // Filled with -1, which is no ink percentage, so values that were not computed stand out in
    // the comparisons.
    std::vector<double> out(size_t(points) * outputs, -1.0);
    // The peer reads ink values as percentages, grey from 0 to 1.
    if (inputs > 1)
        for (double& v : in) v *= 100.0;
    if (t) cmsDoTransform(t, in.data(), out.data(), points);
    if (t) cmsDeleteTransform(t);
    if (link) cmsCloseProfile(link);
    return out;
}

// Links LittleCMS writes (through its library and its linkicc tool),
// version 2 and 4, from CMYK (FOGRA39 to FOGRA28, absolute, so that the
// source paper takes ink) and from grey (whose 0 is black, so white removal
// takes ink away). A colorant added at 0.5 leaves
// the four inks as LittleCMS applies them and gives 50 % (from grey a ramp
// to 50 %); after white removal every grid node holds the closed form of the
// source's values, and the all-zero input lays no ink.
TEST(zuLinkChangesTest, ColorantCallsOnLinksLittleCMSWrites) {
    // The peer's profiles, closed however the test ends.
    struct Held {
        // Profiles are recorded even when opening failed. The destructor skips the null ones, and
        // it also runs when an ASSERT leaves the test early.
        std::vector<cmsHPROFILE> profiles;
        cmsHPROFILE operator()(cmsHPROFILE p) {
            profiles.push_back(p);
            return p;
        }
        ~Held() {
            for (cmsHPROFILE p : profiles)
                if (p) cmsCloseProfile(p);
        }
    } held;
    const std::string data = std::string(QV_TEST_DATA_DIR) + "/icc/";
    cmsHPROFILE fogra39 = held(cmsOpenProfileFromFile((data + "FOGRA39L_colprof.icc").c_str(), "r"));
    cmsHPROFILE fogra28 = held(cmsOpenProfileFromFile((data + "FOGRA28L_colprof.icc").c_str(), "r"));
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grey = held(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    // The grey profile keeps its own copy of the curve, so the curve can be freed before the
    // profile is used.
    cmsFreeToneCurve(gamma);
    ASSERT_TRUE(fogra39 && fogra28 && grey);
    struct Case {
        const char* what;
        cmsHPROFILE source;
        uint32_t inputs;
        cmsUInt32Number intent;
        double version;
        uint32_t curveType;     // of the table's first output curve
        const char* linkicc;    // the tool's arguments, or null for the library
    };
    // The version decides which curve type is expected: para for 4.3, curv for 2.1. In the two
    // linkicc rows the intent and version reach the tool through its arguments; the source, intent
    // and version fields are read just for links made with the library.
    const Case cases[] = {
        {"CMYK to CMYK, v4", fogra39, 4, INTENT_ABSOLUTE_COLORIMETRIC, 4.3, qvICCSignature("para"), nullptr},
        {"CMYK to CMYK, v2", fogra39, 4, INTENT_ABSOLUTE_COLORIMETRIC, 2.1, qvICCSignature("curv"), nullptr},
        {"grey to CMYK, v4", grey, 1, INTENT_RELATIVE_COLORIMETRIC, 4.3, qvICCSignature("para"), nullptr},
        {"grey to CMYK, v2", grey, 1, INTENT_RELATIVE_COLORIMETRIC, 2.1, qvICCSignature("curv"), nullptr},
        {"CMYK to CMYK by linkicc, v4", fogra39, 4, INTENT_ABSOLUTE_COLORIMETRIC, 4.3, qvICCSignature("para"),
         "-r 4.3 -t 3"},
        {"CMYK to CMYK by linkicc, v2", fogra39, 4, INTENT_ABSOLUTE_COLORIMETRIC, 2.1, qvICCSignature("curv"),
         "-r 2.1 -t 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t m = c.inputs;
        const std::vector<uint8_t> bytes =
            c.linkicc != nullptr ? LcLinkiccLink(c.linkicc)
                                 : LcLittleCMSLink(c.source, m == 1 ? TYPE_GRAY_16 : TYPE_CMYK_16,
                                                   c.source == grey ? fogra39 : fogra28, c.intent, c.version);
        // The row is skipped when the tool is absent. If the tool is there but fails, the bytes
        // are empty as well and the assertion below fails the test.
        if (c.linkicc != nullptr && bytes.empty() && !std::filesystem::exists("/usr/bin/linkicc")) {
            qvTestSkipRow(std::string(c.what) + ": linkicc is not installed");
            continue;
        }
        ASSERT_FALSE(bytes.empty());
        zuTestKey key;
        zuByteList list{static_cast<uint32_t>(bytes.size()), 0, const_cast<uint8_t*>(bytes.data())};
        LcHandle link;
        ASSERT_EQ(zuLoadProfileFromBuffer(key, &list, &link.handle), 0) << key.Message();
        const auto table = qvCountedPointerCast<const qvICCLookupTableTag>(
            zuHandleObject<zuProfile>(link)->GetObject()->GetTag(qvICCSignature("A2B0")));
        ASSERT_FALSE(table.IsEmpty());
        EXPECT_EQ(table->GetOutputCurve(0)->GetTypeSignature(), c.curveType);
        // The size of the first axis is used for all axes when the node inputs are built.
        const uint32_t g = table->GetCLUT()->GetGridIndices().GetGridSizes()[0];

        // Inputs: every grid node (at most 9 per channel) and 200 others.
        std::vector<double> in;
        // With 17 points, 16 is divisible by 8 and the step is 2, giving 16 / 2 + 1 = 9 inputs per
        // channel; with 33 points the step is 4, again giving 9. Where g - 1 is not a multiple of
        // 8, the step is 1 and the whole axis is taken.
        const uint32_t step = (g - 1) % 8 == 0 ? (g - 1) / 8 : 1;
        const uint32_t perChannel = (g - 1) / step + 1;
        uint32_t nodes = 1;
        for (uint32_t i = 0; i < m; ++i) nodes *= perChannel;
        // The digits of u in base perChannel are the node indices, the first channel varying
        // fastest. With 9 per channel, step 2 and 17 points, u = 10 has the digits 1, 1, 0, 0 and
        // gives the input 0.125, 0.125, 0, 0. u = 0 is the all-zero input, and the white test
        // below relies on it being the first point.
        for (uint32_t u = 0; u < nodes; ++u)
            for (uint32_t i = 0, rest = u; i < m; ++i, rest /= perChannel)
                in.push_back(double(rest % perChannel * step) / double(g - 1));
        std::mt19937 random(59);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (uint32_t k = 0; k < 200 * m; ++k) in.push_back(unit(random));
        const uint32_t points = static_cast<uint32_t>(in.size() / m);
        // Output of the untouched link at the same points, the reference for both the addition and
        // the removal.
        const std::vector<double> before = LcApplyLink(bytes, m, 4, in);

        LcHandle added;
        ASSERT_EQ(zuProfileAddColorant(key, link, 0.5, &added.handle), 0) << key.Message();
        const std::vector<double> five = LcApplyLink(zuPeerProfileBytes(added), m, 5, in);
        double worstKept = 0.0, worstNew = 0.0;
        for (uint32_t p = 0; p < points; ++p) {
            for (uint32_t j = 0; j < 4; ++j) worstKept = std::max(worstKept, std::fabs(five[5 * p + j] - before[4 * p + j]));
            // For CMYK the new channel is constant: 0.5 is stored as 32768, and 32768 / 655.35 is
            // about 50.0008 %. For grey it grows with the input, so 0.4 gives 20 %.
            const double expected = m == 1 ? in[p] * 50.0 : 32768.0 / 655.35;
            worstNew = std::max(worstNew, std::fabs(five[5 * p + 4] - expected));
        }
        EXPECT_LE(worstKept, 1e-9);
        EXPECT_LE(worstNew, 2e-3);

        LcHandle removed;
        // Starts again from the loaded link and not from the one with the added colorant, so there
        // are four output channels here.
        ASSERT_EQ(zuProfileRemoveWhite(key, link, &removed.handle), 0) << key.Message();
        const std::vector<double> after = LcApplyLink(zuPeerProfileBytes(removed), m, 4, in);
        // The white: the first input is the all-zero node.
        double largestWhite = 0.0, worstNode = 0.0;
        for (uint32_t j = 0; j < 4; ++j) {
            const double w = before[j] / 100.0;
            largestWhite = std::max(largestWhite, w);
            EXPECT_LE(after[j], 1e-9) << j;
            // The closed form is compared at the nodes alone. Between a node cut to 0 and one
            // above it the table interpolates, which differs from applying the formula to the
            // interpolated ink.
            for (uint32_t u = 0; u < nodes; ++u) {
                const double v = before[4 * u + j] / 100.0;
                // With w = 0.02 and v = 0.51 this gives 1 - 0.49 / 0.98 = 0.5.
                const double expected = w == 0.0 ? v : v <= w ? 0.0 : 1.0 - (1.0 - v) / (1.0 - w);
                worstNode = std::max(worstNode, std::fabs(after[4 * u + j] / 100.0 - expected));
            }
        }
        std::printf("%s (grid %u): largest white ink %.4f; added colorant: kept inks %.2g, new ink %.2g %%; "
                    "white removed: largest node error %.2g\n",
                    c.what, g, largestWhite, worstKept, worstNew, worstNode);
        // At least one ink must lay more than 0.5 % on white, or the removal would have next to
        // nothing to do and the checks above would pass without testing it.
        EXPECT_GT(largestWhite, 0.005);
        // The new values are rounded to 16 bits once more, after a stretch of 1 / (1 - w).
        EXPECT_LE(worstNode, 2.0 / 65535.0);
    }
}

// Crossed arguments on two threads: each call takes its objects in the
// frame's one order, so neither waits on the other for ever. Runs make(a, b)
// on one thread and make(b, a) on another, four times each, and gives the
// number of calls that failed.
int LcCrossed(zuHandle* a, zuHandle* b,
              const std::function<int32_t(zuHandle*, zuHandle*, zuHandle*, zuHandle**)>& make) {
    // Each thread has its own key, because a key stores the last failure, and its own counter,
    // which is read after the join and so needs no lock. Calls that blocked each other would show
    // as a test that does not end, not as a count.
    const auto run = [&](zuHandle* x, zuHandle* y, int* failures) {
        zuTestKey own;
        for (int i = 0; i < 4; ++i) {
            zuHandle* out = nullptr;
            if (make(own, x, y, &out) != 0) ++*failures;
            if (out != nullptr) zuRelease(out);
        }
    };
    int f1 = 0, f2 = 0;
    std::thread one(run, a, b, &f1), two(run, b, a, &f2);
    one.join();
    two.join();
    return f1 + f2;
}

TEST(zuLinkChangesTest, CrossedLinksOnTwoThreadsComplete) {
    LcHandle a(LcLoad(kLcCollink));
    zuTestKey key;
    LcHandle options(LcOptions({{"Quality", 0}}));
    LcHandle b;
    // Joining the CMYK-to-CMYK link to itself gives a second link with the same spaces at both
    // ends, so a then b and b then a are both valid chains. The options handle is shared by the
    // two threads as well.
    ASSERT_EQ(zuCreateDeviceLinkProfileFrom2DVLs(key, a, a, options, nullptr, nullptr, &b.handle), 0);
    EXPECT_EQ(LcCrossed(a, b, [&](zuHandle* own, zuHandle* x, zuHandle* y, zuHandle** out) {
                  return zuCreateDeviceLinkProfileFrom2DVLs(own, x, y, options, nullptr, nullptr, out);
              }),
              0);
}

// The same for links from two profiles: each thread builds the link one way
// while the other builds it the other way.
TEST(zuLinkChangesTest, CrossedProfilesOnTwoThreadsComplete) {
    // Both are RGB profiles, so a link can be built in either direction.
    LcHandle a(LcLoad(kLcRGB)), b(LcLoad(kLcSRGB));
    LcHandle options(LcOptions({{"Quality", 0}, {"LinkType", 1}, {"RenderingIntent", 1}}));
    EXPECT_EQ(LcCrossed(a, b, [&](zuHandle* own, zuHandle* x, zuHandle* y, zuHandle** out) {
                  return zuCreateDeviceLinkProfileFromProfiles(own, x, y, options, nullptr, nullptr, out);
              }),
              0);
}

// The new engine curve is adopted by the zuCurve, and the handle owns that object; the caller
// releases the handle and nothing else.
zuHandle* LcCurve(std::vector<double> x, std::vector<double> y) {
    return zuCreateHandle(zuTypeCurve,
                          new zuCurve(new qvCurve(true, x, y, qvCurve::ALLOW_NO_CHANGE_FROM_Y1, 0.0, 0.0, 0.0, 1.0)),
                          "zuLinkChangesTest");
}

// The profile is released when this returns, and the callers go on evaluating the model, so the
// model must not depend on the profile's handle.
zuHandle* LcModel(const char* path) {
    LcHandle profile(LcLoad(path));
    zuTestKey key;
    zuHandle* model = nullptr;
    EXPECT_EQ(zuCreateForwardModelFromProfile(key, profile, nullptr, &model), 0);
    return model;
}

// Evaluates interleaved device values, channels numbers per point, into three Lab numbers per
// point. The input is copied because the list takes a pointer to non-const data. On failure the
// expectation is recorded and the zeros are returned.
std::vector<double> LcEval(zuHandle* model, const std::vector<double>& device, uint32_t channels) {
    zuTestKey key;
    std::vector<double> in(device), lab(3 * (device.size() / channels));
    zuDoubleList from{channels, uint32_t(device.size() / channels), in.data()};
    zuDoubleList to{3, from.points, lab.data()};
    EXPECT_EQ(zuEvalForwardModel(key, model, &from, &to), 0) << key.Message();
    return lab;
}

// Checks first the refusals for both curve lists, then two identities: exchanging curves for
// themselves changes nothing, and putting curves in front of a model equals bending its inputs by
// hand.
TEST(zuLinkChangesTest, ModelsUnderChangedCurves) {
    LcHandle model(LcModel(kLcCMYK));
    std::vector<LcHandle> curves;
    // The midpoints are 0.40, 0.45, 0.50 and 0.55. Being different per channel, they would reveal
    // curves applied to the wrong ink.
    for (int c = 0; c < 4; ++c) curves.emplace_back(LcCurve({0.0, 0.5, 1.0}, {0.0, 0.4 + 0.05 * c, 1.0}));
    std::vector<zuHandle*> list;
    for (const LcHandle& c : curves) list.push_back(c);
    // The list holes claims four curves but has no array, which is refused with 13. The list
    // nulled further down has an array with one null entry, which is refused with -102.
    zuHandleList four{4, 0, list.data()}, three{3, 0, list.data()}, holes{4, 0, nullptr};
    std::vector<zuHandle*> withNull(list);
    withNull[2] = nullptr;
    zuHandleList nulled{4, 0, withNull.data()};

    zuTestKey key;
    zuHandle* out = nullptr;
    struct Case {
        const zuHandleList* original;
        const zuHandleList* changed;
        int32_t status;
        const char* message;
    };
    const Case cases[] = {
        {&three, &four, 13, "mismatch of number of curves to input forward model"},
        {&four, &three, 13, "mismatch of number of curves to input forward model"},
        {&holes, &four, 13, "invalid data pointer in original curves object"},
        {&four, &holes, 13, "invalid data pointer in new curves object"},
        {&four, &nulled, -102, "invalid new transfer curve"},
        {&nulled, &four, -102, "invalid original transfer curve"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zuCreateForwardModelFromCurveChange(key, model, c.original, c.changed, &out), c.status);
        EXPECT_EQ(key.Message(), c.message);
    }
    EXPECT_EQ(zuCreateForwardModelWithCurveSet(key, &three, model, &out), 13);
    EXPECT_EQ(key.Message(), "mismatch of number of curves to input forward model");
    EXPECT_EQ(zuCreateForwardModelWithCurveSet(key, &nulled, model, &out), -102);
    EXPECT_EQ(key.Message(), "invalid transfer curve");
    // The key stands in for the model and fails the type check. This is the last failure before
    // the successful calls, and the -103 checked after them comes from here.
    EXPECT_EQ(zuCreateForwardModelFromCurveChange(key, key, &four, &four, &out), -103);
    EXPECT_EQ(key.Message(), "invalid inForwardModel");
    EXPECT_EQ(out, nullptr);

    // Success leaves the last failure in the key. The same curves as the
    // original and the new ones give the input model back.
    LcHandle same, withCurves;
    ASSERT_EQ(zuCreateForwardModelFromCurveChange(key, model, &four, &four, &same.handle), 0);
    EXPECT_EQ(key.Code(), -103);
    ASSERT_EQ(zuCreateForwardModelWithCurveSet(key, &four, model, &withCurves.handle), 0);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> device(4 * 200), bent(device);
    for (double& v : device) v = unit(random);
    // The values are interleaved, so i % 4 is the channel and selects its curve.
    for (size_t i = 0; i < device.size(); ++i)
        bent[i] = zuHandleObject<zuCurve>(list[i % 4])->GetObject()->Evaluate(device[i]);
    const std::vector<double> plain = LcEval(model, device, 4), back = LcEval(same, device, 4),
                              curved = LcEval(withCurves, device, 4), expected = LcEval(model, bent, 4);
    for (size_t i = 0; i < plain.size(); ++i) {
        // Old and new curves are the same here and cancel each other out, to 0.05 in Lab. The next
        // line is held to 1e-9, since there both sides apply the curves once to the same inputs.
        EXPECT_NEAR(back[i], plain[i], 0.05) << i;
        EXPECT_NEAR(curved[i], expected[i], 1e-9) << i;
    }
    // The model shares the curves: it outlives their handles.
    curves.clear();
    // The handles in list were released by the clear and must not be used from here on. Exact
    // equality shows that the model still works with the same curves.
    EXPECT_EQ(LcEval(withCurves, device, 4), curved);
}

TEST(zuLinkChangesTest, CrossedCurveListsOnTwoThreadsComplete) {
    LcHandle model(LcModel(kLcCMYK));
    std::vector<LcHandle> curves;
    for (int c = 0; c < 4; ++c) curves.emplace_back(LcCurve({0.0, 0.5, 1.0}, {0.0, 0.45, 1.0}));
    std::vector<zuHandle*> up, down;
    for (const LcHandle& c : curves) up.push_back(c);
    // The same four handles in reverse order. Taking the locks in list order would make the two
    // threads start from opposite ends.
    down.assign(up.rbegin(), up.rend());
    const auto run = [&](std::vector<zuHandle*>* first, std::vector<zuHandle*>* second, int* failures) {
        zuTestKey own;
        // Each call gets both lists, so one thread names the curves forwards then backwards and
        // the other the reverse. The four curves have equal shapes, so their order does not affect
        // whether a call is valid.
        zuHandleList a{4, 0, first->data()}, b{4, 0, second->data()};
        for (int i = 0; i < 10; ++i) {
            zuHandle* out = nullptr;
            if (zuCreateForwardModelFromCurveChange(own, model, &a, &b, &out) != 0) ++*failures;
            if (out != nullptr) zuRelease(out);
            // Needed because out still holds the handle released above; if the next call failed
            // without writing to it, that handle would be released a second time.
            out = nullptr;
            if (zuCreateForwardModelWithCurveSet(own, &a, model, &out) != 0) ++*failures;
            if (out != nullptr) zuRelease(out);
        }
    };
    int f1 = 0, f2 = 0;
    std::thread one(run, &up, &down, &f1), two(run, &down, &up, &f2);
    one.join();
    two.join();
    EXPECT_EQ(f1 + f2, 0);
}

// Checks how the two options act together, which values are refused, and that a model made without
// options is independent of its source.
TEST(zuLinkChangesTest, ModifiedModels) {
    LcHandle cmyk(LcModel(kLcCMYK)), rgb(LcModel(kLcRGB));
    struct Case {
        zuHandle* model;
        std::vector<std::pair<const char*, int32_t>> integers;
        std::vector<int32_t> mask;  // "SubGamutForwardModel" when not empty
        bool g7AsDouble;
        int32_t status;
        const char* message;
        uint32_t channels;
    };
    // In the accepted rows with a mask in effect, the channel count is the number of entries equal
    // to 1: {1, 1, 0, 0} gives 2 and {2, 1, 1, 1} gives 3. With an integer G7ForwardModel beside
    // it, even 0, the mask has no effect and 4 channels remain. The same key stored as a double
    // does not count as that setting, so the mask applies and 2 remain.
    const Case cases[] = {
        {cmyk, {}, {}, false, 0, "", 4},
        {cmyk, {{"G7ForwardModel", 0}}, {1, 1, 0, 0}, false, 0, "", 4},
        {cmyk, {{"G7ForwardModel", 1}}, {}, false, 0, "", 4},
        {cmyk, {{"G7ForwardModel", -1}}, {}, false, 13, "invalid G7 forward model setting (-1)", 0},
        {cmyk, {{"G7ForwardModel", 2}}, {}, false, 13, "invalid G7 forward model setting (2)", 0},
        {cmyk, {}, {1, 1, 0, 0}, true, 0, "", 2},
        {cmyk, {}, {1, 1, 0, 0}, false, 0, "", 2},
        {cmyk, {}, {2, 1, 1, 1}, false, 0, "", 3},
        {cmyk, {}, {1, 0, 0, 0}, false, 27, "Invalid subchannel specification", 0},
        {cmyk, {}, {1, 1, 1}, false, 27, "Invalid subchannel specification", 0},
        {rgb, {{"G7ForwardModel", 1}}, {}, false, 13, "must be CMYK to make G7 forward model", 0},
    };
    for (const Case& c : cases) {
        zuTestKey key;
        LcHandle options(LcOptions({}));
        qvDictionary& d = zuHandleObject<zuDictionary>(options)->Get();
        for (const auto& [name, value] : c.integers) d.AddSInt32(name, value);
        if (!c.mask.empty()) d.AddSInt32List("SubGamutForwardModel", c.mask);
        if (c.g7AsDouble) d.AddDouble("G7ForwardModel", 1.0, false);
        LcHandle result;
        EXPECT_EQ(zuModifyForwardModel(key, c.model, options, &result.handle), c.status);
        // An empty expected text is found in any message, so this line tests the refused rows
        // alone.
        EXPECT_NE(key.Message().find(c.message), std::string::npos) << key.Message();
        // A refused row has no model to ask for its channels.
        if (c.status != 0) continue;
        uint32_t channels = 0;
        EXPECT_EQ(zuGetForwardModelNumChannels(key, result, &channels), 0);
        EXPECT_EQ(channels, c.channels);
    }
    zuTestKey key;
    zuHandle* out = nullptr;
    EXPECT_EQ(zuModifyForwardModel(key, cmyk, nullptr, nullptr), 13);
    EXPECT_EQ(zuModifyForwardModel(key, key, nullptr, &out), -103);
    // No options: a copy that evaluates like the input and outlives it.
    LcHandle copy;
    std::vector<double> device(4 * 50);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (double& v : device) v = unit(random);
    {
        // The source model lives for this block alone. The copy is evaluated once beside it, with
        // exact equality, and once more after it has been released.
        LcHandle own(LcModel(kLcCMYK));
        ASSERT_EQ(zuModifyForwardModel(key, own, nullptr, &copy.handle), 0);
        EXPECT_EQ(LcEval(copy, device, 4), LcEval(own, device, 4));
    }
    // 50 points of three Lab values make 150. The evaluation itself is checked inside LcEval.
    EXPECT_EQ(LcEval(copy, device, 4).size(), 150u);
}

}  // namespace

// The iterated-link call only tests its arguments: with every handle valid it
// answers 11 and hands nothing out.
TEST(zuLinkChangesTest, IteratedLinkCallTestsItsArgumentsOnly) {
    zuTestKey key;
    LcHandle link(LcLoad(kLcCollink)), printer(LcLoad(kLcCMYK));
    LcHandle chart, model;
    ASSERT_EQ(zuLoadChartData(key, "/usr/share/color/icc/FOGRA39L.ti3", &chart.handle), 0) << key.Message();
    ASSERT_EQ(zuCreateForwardModelFromProfile(key, printer, nullptr, &model.handle), 0) << key.Message();
    LcHandle options(LcOptions({{"Quality", 0}}));
    // A non-null marker that is compared and not dereferenced. With null as the start value, a
    // call that cleared its output could not be told from one that left it alone.
    zuHandle* const untouched = reinterpret_cast<zuHandle*>(0x1);
    struct Case {
        zuHandle *link, *first, *second, *model, *options;
        bool nullOut;
        int32_t status;
    };
    // The options may be null, while the link, both charts, the model and the output pointer are
    // required and give 13 when missing. The last three rows put a live handle of another type in
    // the place of the link, the first chart and the options, which gives -103.
    const Case cases[] = {
        {link, chart, chart, model, options, false, 11},
        {link, chart, chart, model, nullptr, false, 11},
        {nullptr, chart, chart, model, options, false, 13},
        {link, nullptr, chart, model, options, false, 13},
        {link, chart, nullptr, model, options, false, 13},
        {link, chart, chart, nullptr, options, false, 13},
        {link, chart, chart, model, options, true, 13},
        {chart, chart, chart, model, options, false, -103},
        {link, link, chart, model, options, false, -103},
        {link, chart, chart, model, chart, false, -103},
    };
    for (const Case& c : cases) {
        // The rows have no names, so the distance from the start of the array serves as the case
        // number in a failure report.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        zuHandle* out = untouched;
        EXPECT_EQ(zuCreateIteratedDeviceLinkProfile(key, c.link, c.first, c.second, c.model, c.options, nullptr,
                                                    nullptr, c.nullOut ? nullptr : &out),
                  c.status);
        EXPECT_EQ(key.Message(), "");
        // Holds for the answer 11 as well as for the refusals. In the row with a null output
        // pointer it is true by itself, as the call is not given out.
        EXPECT_EQ(out, untouched);
    }
}
