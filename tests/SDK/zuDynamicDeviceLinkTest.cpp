// The dynamic CMYK device link through the exported calls, measured with
// LittleCMS: the colour a link keeps between two press profiles (ΔE00 of
// the source's colour and the destination's colour of the link's output),
// the black of keep-black and pure-black links. The press profiles are made by ArgyllCMS from
// the FOGRA characterisation data (tests/data/icc/README).
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "Connectors/qvAbsoluteToRelativeConnector.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCLookupTable.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCProfile.h"
#include "ICCSupport/qvICCProfileQueryInfo.h"
#include "Interpolation/qvGridIndices.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "ObjectClasses/zuProfile.h"
#include "ProfileBuilders/qvDeviceLinkBuilder.h"
#include "qvTestSupport.h"
#include "zuTestSupport.h"

namespace {

// QV_TEST_DATA_DIR is a string literal macro, so the path is joined at compile time. The two FOGRA
// profiles come with the test data, while the third path needs a Ghostscript installation and is
// read in full-size runs only.
const std::string kDynamicLinkFogra28 = QV_TEST_DATA_DIR "/icc/FOGRA28L_colprof.icc";
const std::string kDynamicLinkFogra39 = QV_TEST_DATA_DIR "/icc/FOGRA39L_colprof.icc";
const std::string kDynamicLinkGhostscript = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The full-size links (17 points per channel) and the other pairs and
// intents take minutes under the sanitizers; they run when
// QV_FULL_DEVICE_LINKS is set. Otherwise one link is made, at quality 0 (10
// points per channel).
bool DynamicLinkFullSize() { return std::getenv("QV_FULL_DEVICE_LINKS") != nullptr; }

// A file that cannot be opened gives an empty vector and no error here. It shows up later, when
// LittleCMS fails to open a profile from zero bytes.
std::vector<uint8_t> DynamicLinkFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> DynamicLinkBytes(const qvICCProfilePtr& profile) { return qvTestProfileBytes(*profile); }

// One entry for the options dictionary. The value travels as a double in both cases, and the flag
// picks the type it is stored with: a double, or a 32-bit integer after a truncating cast.
struct DynamicLinkOption {
    const char* key;
    double value;
    bool real;
};

// The link of two profile files through zuCreateDeviceLinkProfileFromProfiles;
// empty when the call fails.
qvICCProfilePtr DynamicLinkMake(const std::string& from, const std::string& to,
                                const std::vector<DynamicLinkOption>& options, int32_t* status = nullptr) {
    zuTestKey key;
    zuHandle *s = nullptr, *d = nullptr, *dictionary = nullptr, *link = nullptr;
    EXPECT_EQ(zuLoadProfile(key, from.c_str(), &s), 0);
    EXPECT_EQ(zuLoadProfile(key, to.c_str(), &d), 0);
    EXPECT_EQ(zuCreateDictionary(key, &dictionary), 0);
    // A reference into the object behind the handle: the options are added to it directly, so it
    // must not be used after the handle is released below.
    qvDictionary& o = zuHandleObject<zuDictionary>(dictionary)->Get();
    for (const DynamicLinkOption& option : options) {
        if (option.real)
            o.AddDouble(option.key, option.value, false);
        else
            o.AddSInt32(option.key, static_cast<int32_t>(option.value));
    }
    const int32_t result = zuCreateDeviceLinkProfileFromProfiles(key, s, d, dictionary, nullptr, nullptr, &link);
    // A caller that passes status takes over judging a failure. Without it, a non-zero result
    // fails the test here with the key's message.
    if (status != nullptr) *status = result;
    EXPECT_TRUE(result == 0 || status != nullptr) << key.Message();
    qvICCProfilePtr profile;
    // Taken before the handles are released: the returned counted pointer is what keeps the
    // profile usable by the caller afterwards.
    if (result == 0) profile = zuHandleObject<zuProfile>(link)->GetObject();
    for (zuHandle* h : {link, dictionary, s, d}) zuRelease(h);
    return profile;
}

// Summary of a set of colour errors. With nothing measured all the figures stay zero, which would
// pass any upper limit, so callers must also check that kept is large enough.
struct DynamicLinkFigures {
    size_t kept = 0;
    double mean = 0.0, p95 = 0.0, max = 0.0;
};

// Sorts the caller's vector in place, then reads the percentile and the maximum by position.
DynamicLinkFigures DynamicLinkSummary(std::vector<double>& e) {
    DynamicLinkFigures f;
    f.kept = e.size();
    // Needed before the lines below: with no elements, size() - 1 would wrap around and back()
    // would be undefined.
    if (e.empty()) return f;
    std::sort(e.begin(), e.end());
    for (double v : e) f.mean += v / e.size();
    // The index is rounded down, without interpolation. For 1000 errors, 0.95 * 999 = 949.05 picks
    // e[949], which leaves 50 larger or equal values above it.
    f.p95 = e[static_cast<size_t>(0.95 * (e.size() - 1))];
    f.max = e.back();
    return f;
}

// ΔE00 between the source's colour of x and the destination's colour of
// link(x), for 20,000 random CMYK of total ink at most 2.8 that both
// profiles reproduce (each profile's round trip within ΔE76 0.5). Without a
// link, LittleCMS's own transform through the destination's BToA table
// stands in for it.
DynamicLinkFigures DynamicLinkColourError(const std::vector<uint8_t>& link, const std::vector<uint8_t>& from,
                                          const std::vector<uint8_t>& to, int intent) {
    cmsHPROFILE s = cmsOpenProfileFromMem(from.data(), static_cast<cmsUInt32Number>(from.size()));
    cmsHPROFILE d = cmsOpenProfileFromMem(to.data(), static_cast<cmsUInt32Number>(to.size()));
    // A null link handle is what selects the peer's own transform below, so an empty vector is a
    // request and not an error.
    cmsHPROFILE l = link.empty() ? nullptr
                                 : cmsOpenProfileFromMem(link.data(), static_cast<cmsUInt32Number>(link.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    EXPECT_TRUE(s && d && lab && (l || link.empty()));
    DynamicLinkFigures f;
    // EXPECT_TRUE records the failure but does not stop the function, hence the explicit return.
    // The zero kept count then also fails the caller's check on the number of values.
    if (!(s && d && lab && (l || link.empty()))) return f;
    // Keeps LittleCMS from replacing the chain of profile stages by a simplified or resampled one,
    // whose own error would be mixed into the measured differences.
    const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE;
    // A device link holds both ends of the conversion, so it is opened as the single profile with
    // a null output profile. The double CMYK format counts ink from 0 to 100.
    cmsHTRANSFORM apply = l ? cmsCreateTransform(l, TYPE_CMYK_DBL, nullptr, TYPE_CMYK_DBL, intent, flags)
                            : cmsCreateTransform(s, TYPE_CMYK_DBL, d, TYPE_CMYK_DBL, intent, flags);
    // The two measuring transforms use the intent under test. At absolute colorimetric they
    // therefore include each profile's media white, and a difference in paper colour counts as
    // error.
    cmsHTRANSFORM sourceLab = cmsCreateTransform(s, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, intent, flags);
    cmsHTRANSFORM destinationLab = cmsCreateTransform(d, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, intent, flags);
    // Round trips in each profile, relative colorimetric.
    cmsHTRANSFORM sourceRelative =
        cmsCreateTransform(s, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    // The way back from Lab runs through the profile's BToA table. The round trips stay relative
    // colorimetric whatever intent is tested, so the choice of values does not depend on it.
    cmsHTRANSFORM toSource = cmsCreateTransform(lab, TYPE_Lab_DBL, s, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    cmsHTRANSFORM toDestination =
        cmsCreateTransform(lab, TYPE_Lab_DBL, d, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    cmsHTRANSFORM destinationRelative =
        cmsCreateTransform(d, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    EXPECT_TRUE(apply && sourceLab && destinationLab && sourceRelative && toSource && toDestination &&
                destinationRelative);
    // The fixed seed, with filters that look at the two profiles and never at the link, makes a
    // call with a link and a call without one measure the same CMYK values. Their figures can be
    // compared directly.
    std::mt19937 random(20261214);
    std::uniform_real_distribution<double> unit(0.0, 100.0);
    std::vector<double> errors;
    errors.reserve(20000);
    int drawn = 0;
    while (drawn < 20000) {
        double x[4];
        double sum = 0.0;
        // Assigns the new random value to v first, then adds it to the sum.
        for (double& v : x) sum += v = unit(random);
        // 280 on the percent scale is the total ink of 2.8. A rejected value is drawn again and
        // does not count towards the 20,000.
        if (sum > 280.0) continue;
        ++drawn;
        cmsCIELab relative, back;
        double device[4];
        // The round trips start from the colour of x and not from x itself, so a BToA table that
        // answers with a different CMYK of the same colour still passes.
        cmsDoTransform(sourceRelative, x, &relative, 1);
        cmsDoTransform(toSource, &relative, device, 1);
        cmsDoTransform(sourceRelative, device, &back, 1);
        if (cmsDeltaE(&relative, &back) > 0.5) continue;
        cmsDoTransform(toDestination, &relative, device, 1);
        // This trip acts as the gamut test: a colour the destination cannot print is moved to a
        // printable one by its BToA table and comes back too far from where it started.
        cmsDoTransform(destinationRelative, device, &back, 1);
        if (cmsDeltaE(&relative, &back) > 0.5) continue;
        double out[4];
        cmsCIELab want, got;
        // The link's output is judged through the destination's forward table, so the result
        // depends on the colour it prints and not on which of several equivalent ink mixes was
        // chosen.
        cmsDoTransform(apply, x, out, 1);
        cmsDoTransform(sourceLab, x, &want, 1);
        cmsDoTransform(destinationLab, out, &got, 1);
        errors.push_back(cmsCIE2000DeltaE(&want, &got, 1.0, 1.0, 1.0));
    }
    // The transforms go before the profiles they were made from. The link's handle is null in the
    // peer case, which is why the profile loop tests each one.
    for (cmsHTRANSFORM t : {apply, sourceLab, destinationLab, sourceRelative, toSource, toDestination,
                            destinationRelative})
        if (t) cmsDeleteTransform(t);
    for (cmsHPROFILE p : {s, d, l, lab})
        if (p) cmsCloseProfile(p);
    return DynamicLinkSummary(errors);
}

// Both FOGRA fixtures and the peer's CMYK profile, linked at relative and
// absolute colorimetric intent, keep the colour of every value both
// profiles reproduce.
TEST(zuDynamicDeviceLinkTest, ColourAgainstThePeer) {
    // One pair of profiles with its intent and the upper limits for the link's errors. The strings
    // are held by pointer to the file-wide constants.
    struct Case {
        const std::string* from;
        const std::string* to;
        int intent;
        double mean, p95, max;
    };
    // Intent 1 is relative and 3 absolute colorimetric. The 1e9 in the Ghostscript rows switches
    // the limit on the maximum off, leaving the mean and the 95th percentile to decide.
    const Case cases[] = {
        {&kDynamicLinkFogra28, &kDynamicLinkFogra39, 1, 0.35, 0.7, 2.0},
        {&kDynamicLinkFogra28, &kDynamicLinkFogra39, 3, 0.35, 0.7, 2.0},
        {&kDynamicLinkFogra39, &kDynamicLinkGhostscript, 1, 0.5, 1.2, 1e9},
        {&kDynamicLinkFogra39, &kDynamicLinkGhostscript, 3, 0.5, 1.2, 1e9},
    };
    const int quality = DynamicLinkFullSize() ? 1 : 0;
    for (const Case& c : cases) {
        // Compares addresses to find the first row, the one that still runs in the short mode.
        if (!DynamicLinkFullSize() && &c != &cases[0]) continue;
        SCOPED_TRACE(*c.from + " -> " + *c.to + " intent " + std::to_string(c.intent));
        const qvICCProfilePtr link = DynamicLinkMake(
            *c.from, *c.to, {{"LinkType", 0, false}, {"RenderingIntent", double(c.intent), false}, {"Quality", double(quality), false}});
        ASSERT_FALSE(link.IsEmpty());
        const std::vector<uint8_t> from = DynamicLinkFile(*c.from), to = DynamicLinkFile(*c.to);
        const DynamicLinkFigures ours = DynamicLinkColourError(DynamicLinkBytes(link), from, to, c.intent);
        const DynamicLinkFigures peer = DynamicLinkColourError({}, from, to, c.intent);
        // The text after the last slash is printed, which is the bare file name. The peer's
        // figures are for information here: the checks below use the fixed limits of the row.
        std::printf("dynamic link %s -> %s, intent %d, quality %d: %zu values, ours %.3f/%.3f/%.3f, peer %.3f/%.3f/%.3f\n",
                    c.from->c_str() + c.from->rfind('/') + 1, c.to->c_str() + c.to->rfind('/') + 1, c.intent,
                    quality, ours.kept, ours.mean, ours.p95, ours.max, peer.mean, peer.p95, peer.max);
        // Guards the limits that follow, which a summary of no values would meet with its zeros.
        EXPECT_GT(ours.kept, 500u);
        EXPECT_LE(ours.mean, c.mean);
        EXPECT_LE(ours.p95, c.p95);
        EXPECT_LE(ours.max, c.max);
    }
}

// The nodes of a link table: each node's device input (the inverse of the
// input curves at the node's grid position) and its decoded output (the
// output curves of the node's table values), node by node in table order.
struct DynamicLinkNodes {
    // Channel counts and two flat arrays. Channel c of node k lies at inputs[I * k + c], and
    // output o at outputs[O * k + o], on a scale of 0 to 1 for the inputs.
    uint32_t I = 0, O = 0;
    std::vector<double> inputs, outputs;
};

DynamicLinkNodes DynamicLinkTableNodes(const qvICCProfilePtr& link) {
    DynamicLinkNodes n;
    const qvICCConstTagPtr tag = static_cast<const qvICCProfile&>(*link).GetTag(qvICCSignature("A2B0"));
    const auto* lut = dynamic_cast<const qvICCLookupTableTag*>(tag.Get());
    EXPECT_NE(lut, nullptr);
    // The counts are still zero here, so the caller's check for four channels stops the test
    // before it indexes the empty arrays.
    if (lut == nullptr) return n;
    n.I = lut->GetNumInputs();
    n.O = lut->GetNumOutputs();
    const qvICCConstLookupTablePtr table = lut->GetCLUT();
    qvGridIndices grid = table->GetGridIndices();
    const std::vector<uint32_t> sizes = grid.GetGridSizes();
    // The inverse is worked out once per channel and grid line, then looked up for the nodes,
    // instead of being searched again at every node.
    std::vector<std::vector<double>> positions(n.I);
    for (uint32_t c = 0; c < n.I; ++c) {
        const qvICCConstCurveFunctionTagPtr curve = lut->GetInputCurve(static_cast<uint8_t>(c));
        for (uint32_t j = 0; j < sizes[c]; ++j) {
            const double target = j / (sizes[c] - 1.0);
            double lo = 0.0, hi = 1.0;
            // Bisection for the input at which the curve reaches the target, which relies on a
            // curve that does not fall. Fifty halvings narrow the range to about 1e-15. On a flat
            // stretch it settles at the lowest input that reaches the target.
            for (int i = 0; i < 50; ++i) {
                const double mid = (lo + hi) / 2.0;
                (curve->Evaluate(mid) < target ? lo : hi) = mid;
            }
            positions[c].push_back((lo + hi) / 2.0);
        }
    }
    std::vector<double> values;
    table->GetValues(values);
    const uint64_t N = grid.GetNumElements();
    // The table values are stored node after node with O values each, so the same k must number
    // both the grid indices and the offset k * O + o.
    for (uint64_t k = 0; k < N; ++k) {
        const std::vector<uint32_t>& idx = grid.GetNodeIndices(k);
        for (uint32_t c = 0; c < n.I; ++c) n.inputs.push_back(positions[c][idx[c]]);
        for (uint32_t o = 0; o < n.O; ++o)
            n.outputs.push_back(lut->GetOutputCurve(static_cast<uint8_t>(o))->Evaluate(values[k * n.O + o]));
    }
    return n;
}

// Keep-black links of a press profile onto itself keep colour and black.
TEST(zuDynamicDeviceLinkTest, KeepBlackOntoItself) {
    // With one profile at both ends, a link that keeps black should return its own input at the
    // nodes, so the input itself can serve as the expected result.
    const qvICCProfilePtr link = DynamicLinkMake(
        kDynamicLinkFogra39, kDynamicLinkFogra39,
        {{"LinkType", 0, false}, {"RenderingIntent", 1, false}, {"Quality", 0, false}, {"BlackGenType", 1, false}});
    ASSERT_FALSE(link.IsEmpty());
    const DynamicLinkNodes nodes = DynamicLinkTableNodes(link);
    // The loops below step through the flat arrays four at a time, so both counts must be known to
    // be four before any indexing.
    ASSERT_EQ(nodes.I, 4u);
    ASSERT_EQ(nodes.O, 4u);
    cmsHPROFILE p = cmsOpenProfileFromFile(kDynamicLinkFogra39.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(p, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                             cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(toLab, nullptr);
    const size_t n = nodes.inputs.size() / 4;
    size_t close = 0, blackKept = 0;
    for (size_t k = 0; k < n; ++k) {
        double in[4], out[4];
        for (int c = 0; c < 4; ++c) {
            // The node values run from 0 to 1, while LittleCMS takes ink in percent for double
            // CMYK.
            in[c] = 100.0 * nodes.inputs[4 * k + c];
            out[c] = 100.0 * nodes.outputs[4 * k + c];
        }
        cmsCIELab a, b;
        cmsDoTransform(toLab, in, &a, 1);
        cmsDoTransform(toLab, out, &b, 1);
        // The comparison yields 0 or 1, so the additions count the nodes that pass. Colour and
        // black are counted separately, and a node may miss one and meet the other.
        close += cmsCIE2000DeltaE(&a, &b, 1.0, 1.0, 1.0) <= 0.1;
        blackKept += std::fabs(nodes.outputs[4 * k + 3] - nodes.inputs[4 * k + 3]) <= 0.002;
    }
    std::printf("keep-black link onto itself: %zu nodes, %.2f %% within 0.1 ΔE00, %.2f %% black within 0.002\n", n,
                100.0 * close / n, 100.0 * blackKept / n);
    // One node in a hundred may miss. At 10 points per channel there are 10,000 nodes, so 9,900
    // must be within the limit.
    EXPECT_GE(close, 0.99 * n);
    EXPECT_GE(blackKept, 0.99 * n);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(p);
    cmsCloseProfile(lab);
}

// Pure black through the static route: black-only values stay black only,
// with the black that matches the source's grey best.
TEST(zuDynamicDeviceLinkTest, PureBlackOfTheStaticLink) {
    cmsHPROFILE s = cmsOpenProfileFromFile(kDynamicLinkFogra28.c_str(), "r");
    cmsHPROFILE d = cmsOpenProfileFromFile(kDynamicLinkFogra39.c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE;
    cmsHTRANSFORM sourceLab = cmsCreateTransform(s, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, 1, flags);
    cmsHTRANSFORM destinationLab = cmsCreateTransform(d, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, 1, flags);
    ASSERT_TRUE(sourceLab && destinationLab);
    // Both settings of the option are held to the same expectations.
    for (int pureBlack : {1, 2}) {
        SCOPED_TRACE(pureBlack);
        const qvICCProfilePtr link =
            DynamicLinkMake(kDynamicLinkFogra28, kDynamicLinkFogra39,
                            {{"LinkType", 1, false}, {"RenderingIntent", 1, false}, {"Quality", 0, false},
                             {"BlackGenType", 1, false}, {"PureBlack", double(pureBlack), false}});
        ASSERT_FALSE(link.IsEmpty());
        const std::vector<uint8_t> bytes = DynamicLinkBytes(link);
        cmsHPROFILE l = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        cmsHTRANSFORM apply = cmsCreateTransform(l, TYPE_CMYK_DBL, nullptr, TYPE_CMYK_DBL, 1, flags);
        ASSERT_NE(apply, nullptr);
        // Black from 5 % to 100 % in steps of 5 %, with the other three inks at zero.
        for (int step = 1; step <= 20; ++step) {
            const double K = step / 20.0;
            double in[4] = {0.0, 0.0, 0.0, 100.0 * K}, out[4];
            cmsDoTransform(apply, in, out, 1);
            SCOPED_TRACE(K);
            // One step of a 16-bit code in percent, about 0.0015, so cyan, magenta and yellow may
            // differ from zero by no more than rounding.
            for (int c = 0; c < 3; ++c) EXPECT_LE(out[c], 100.0 / 65535.0);
            // Above 90 % black the output must still be black only, but which black it is goes
            // unchecked. Step 18 gives exactly 0.9 and is still compared.
            if (K > 0.9) continue;
            // The black of the destination closest in colour, by brute force.
            cmsCIELab want, got;
            cmsDoTransform(sourceLab, in, &want, 1);
            double best = 0.0, bestError = 1e9;
            // Sweeps black in steps of 0.01 % ink: i = 5000 tries 50.0 % and is remembered as 0.5,
            // the scale the link's output is divided down to below.
            for (int i = 0; i <= 10000; ++i) {
                double k[4] = {0.0, 0.0, 0.0, i / 100.0};
                cmsDoTransform(destinationLab, k, &got, 1);
                const double e = cmsDeltaE(&want, &got);
                // The strict comparison keeps the lowest black when several are equally close.
                if (e < bestError) {
                    bestError = e;
                    best = i / 10000.0;
                }
            }
            // The tolerance is 0.01 on the 0 to 1 scale, one percent of ink, or 100 steps of the
            // sweep.
            EXPECT_NEAR(out[3] / 100.0, best, 0.01);
        }
        cmsDeleteTransform(apply);
        cmsCloseProfile(l);
    }
    cmsDeleteTransform(sourceLab);
    cmsDeleteTransform(destinationLab);
    for (cmsHPROFILE p : {s, d, lab}) cmsCloseProfile(p);
}

// The engine's own printer profiles of the FOGRA data (TAC 3.0), linked
// dynamically, keep colour nearly as well as the peer's link of the same two
// profiles through the destination's BToA table. Minutes under the
// sanitizers: runs with QV_FULL_DEVICE_LINKS.
TEST(zuDynamicDeviceLinkTest, EngineProfilesAgainstThePeer) {
    if (!DynamicLinkFullSize()) GTEST_SKIP() << "set QV_FULL_DEVICE_LINKS to run";
    zuTestKey key;
    // The profile handles outlive the loop because the links below are made from them. The
    // serialised bytes are kept beside them, in the same order, for LittleCMS to measure with.
    std::vector<zuHandle*> profiles;
    std::vector<std::vector<uint8_t>> bytes;
    for (const char* name : {"FOGRA28L", "FOGRA39L"}) {
        zuHandle *chart = nullptr, *model = nullptr, *options = nullptr, *profile = nullptr;
        ASSERT_EQ(zuLoadChartData(key, (std::string("/usr/share/color/icc/") + name + ".ti3").c_str(), &chart), 0)
            << key.Message();
        ASSERT_EQ(zuCreateForwardModelFromChart(key, chart, nullptr, nullptr, nullptr, &model), 0) << key.Message();
        ASSERT_EQ(zuCreateDictionary(key, &options), 0);
        zuAddDictionaryDouble(key, options, "TAC", 3.0);
        ASSERT_EQ(zuCreateProfile(key, model, options, nullptr, nullptr, &profile), 0) << key.Message();
        profiles.push_back(profile);
        bytes.push_back(DynamicLinkBytes(zuHandleObject<zuProfile>(profile)->GetObject()));
        // These were needed to build the profile alone and are released in each round, while the
        // profile's handle stays until the end of the test.
        for (zuHandle* h : {chart, model, options}) zuRelease(h);
    }
    for (int intent : {1, 3}) {
        zuHandle *options = nullptr, *link = nullptr;
        ASSERT_EQ(zuCreateDictionary(key, &options), 0);
        // The intent is the one option set, so the link type and quality are the engine's
        // defaults.
        zuAddDictionarySInt32(key, options, "RenderingIntent", intent);
        ASSERT_EQ(zuCreateDeviceLinkProfileFromProfiles(key, profiles[0], profiles[1], options, nullptr, nullptr, &link),
                  0)
            << key.Message();
        const DynamicLinkFigures ours = DynamicLinkColourError(
            DynamicLinkBytes(zuHandleObject<zuProfile>(link)->GetObject()), bytes[0], bytes[1], intent);
        const DynamicLinkFigures peer = DynamicLinkColourError({}, bytes[0], bytes[1], intent);
        std::printf("engine profiles FOGRA28L -> FOGRA39L, intent %d: %zu values, ours %.3f/%.3f/%.3f, peer "
                    "%.3f/%.3f/%.3f\n",
                    intent, ours.kept, ours.mean, ours.p95, ours.max, peer.mean, peer.p95, peer.max);
        EXPECT_GT(ours.kept, 500u);
        // The limits follow the peer's result, unlike the fixed ones above: with a peer mean of
        // 0.40, ours may reach 0.50. The maximum is printed but not limited.
        EXPECT_LE(ours.mean, peer.mean + 0.1);
        EXPECT_LE(ours.p95, peer.p95 + 0.1);
        zuRelease(link);
        zuRelease(options);
    }
    for (zuHandle* h : profiles) zuRelease(h);
}

// The 16-bit outputs of a link for the given inputs, run by LittleCMS.
std::vector<uint16_t> DynamicLinkRun(const std::vector<uint8_t>& link, uint32_t outputs,
                                     const std::vector<uint16_t>& inputs) {
    cmsHPROFILE l = cmsOpenProfileFromMem(link.data(), static_cast<cmsUInt32Number>(link.size()));
    EXPECT_NE(l, nullptr);
    if (l == nullptr) return {};
    // Built from the channel count, so one function serves links of four and of six outputs.
    // PT_ANY leaves the colour space open, and two bytes per channel give 16-bit codes.
    const cmsUInt32Number format = COLORSPACE_SH(PT_ANY) | CHANNELS_SH(outputs) | BYTES_SH(2);
    cmsHTRANSFORM t = cmsCreateTransform(l, TYPE_CMYK_16, nullptr, format, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    EXPECT_NE(t, nullptr);
    // Filled with full ink beforehand: if no transform could be made, the outputs do not look like
    // the zeros that the caller expects in the added channels.
    std::vector<uint16_t> out(inputs.size() / 4 * outputs, 0xFFFF);
    if (t != nullptr) cmsDoTransform(t, inputs.data(), out.data(), static_cast<cmsUInt32Number>(inputs.size() / 4));
    if (t != nullptr) cmsDeleteTransform(t);
    cmsCloseProfile(l);
    return out;
}

// "CMYKOnly" 1 to a CMYKOG test model (whose magenta ink leans to red): the
// link of its first four channels, extended back to six with constant-zero
// outputs and the model's colorant table, read by LittleCMS and by our own
// reader.
TEST(zuDynamicDeviceLinkTest, CMYKOnlyExtendsTheLinkOfTheFirstFourChannels) {
    zuTestKey key;
    uint32_t cmyk[4] = {0, 1, 2, 3}, cmykog[6] = {0, 1, 2, 3, 7, 5};
    const zuUInt32List four{4, 1, cmyk}, six{6, 1, cmykog};
    zuHandle *source = nullptr, *destination = nullptr, *options = nullptr;
    ASSERT_EQ(zuCreateTestForwardModel(key, &four, &source), 0);
    ASSERT_EQ(zuCreateTestForwardModel(key, &six, &destination), 0);
    ASSERT_EQ(zuCreateDictionary(key, &options), 0);
    zuAddDictionarySInt32(key, options, "Quality", 0);
    const qvForwardModelPtr full = zuHandleObject<zuForwardModel>(destination)->GetObject();
    // The reference model keeps the channels marked true, the first four of the same six-channel
    // model. Comparing against its link thus tests the extension and not a difference between two
    // models.
    zuHandle* firstFour = zuNewHandle(
        std::make_unique<zuForwardModel>(qvForwardModelFactory::CreateSubChannelModel(
            *full, std::vector<bool>{true, true, true, true, false, false})),
        "test");

    zuHandle *reference = nullptr, *extended = nullptr;
    // Must come before CMYKOnly is added, as both links are made from the same options dictionary
    // and the reference has to be made without that entry.
    ASSERT_EQ(zuCreateDeviceLinkProfile(key, source, firstFour, options, nullptr, nullptr, &reference), 0)
        << key.Message();
    zuAddDictionarySInt32(key, options, "CMYKOnly", 1);
    ASSERT_EQ(zuCreateDeviceLinkProfile(key, source, destination, options, nullptr, nullptr, &extended), 0)
        << key.Message();
    const qvICCProfilePtr link = zuHandleObject<zuProfile>(extended)->GetObject();
    // In a device link, the header's PCS field holds the output colour space, here the six-colour
    // one.
    EXPECT_EQ(link->GetHeader().GetPCS(), qvICCSignature("6CLR"));

    std::mt19937 random(43);
    std::uniform_int_distribution<int> code(0, 65535);
    std::vector<uint16_t> inputs(4 * 2000);
    for (uint16_t& v : inputs) v = static_cast<uint16_t>(code(random));
    // Overwrites the first 16 random inputs with all combinations of zero and full ink. Bit c of k
    // sets channel c: k = 5 (binary 0101) is full cyan and yellow.
    for (int k = 0; k < 16; ++k)  // the corners
        for (int c = 0; c < 4; ++c) inputs[4 * k + c] = (k >> c) & 1 ? 65535 : 0;
    const std::vector<uint16_t> expected =
        DynamicLinkRun(DynamicLinkBytes(zuHandleObject<zuProfile>(reference)->GetObject()), 4, inputs);
    const std::vector<uint8_t> bytes = DynamicLinkBytes(link);
    const std::vector<uint16_t> got = DynamicLinkRun(bytes, 6, inputs);
    // Four outputs per input become six: 8,000 expected values for the 2,000 inputs correspond to
    // 12,000 here.
    ASSERT_EQ(got.size(), expected.size() / 4 * 6);
    int worst = 0, added = 0;
    for (size_t n = 0; n < inputs.size() / 4; ++n) {
        // The 16-bit codes are promoted to int before the subtraction, so a negative difference
        // does not wrap.
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(got[6 * n + c] - expected[4 * n + c]));
        added = std::max({added, static_cast<int>(got[6 * n + 4]), static_cast<int>(got[6 * n + 5])});
    }
    // One code value is allowed for rounding in the first four channels. The two added ones must
    // be exactly zero, as constant-zero outputs leave nothing to round.
    EXPECT_LE(worst, 1);
    EXPECT_EQ(added, 0);

    // The output colorants: the model's own names in both readers (never a
    // name found by hue), the four process solids as the four-channel model
    // gives them.
    std::vector<std::string> names;
    for (uint32_t c = 0; c < 6; ++c) names.push_back(full->m_DeviceSpace.GetColorantName(c));
    // Pins the name down by itself, since the comparisons that follow would also hold if the model
    // and both readers shared a wrong one.
    EXPECT_EQ(names[1], "Magenta");
    bool isLink = false;
    std::vector<std::array<double, 3>> ourLab;
    std::vector<std::string> ourNames;
    std::string spaceID;
    qvGetColorantNamesList(link, true, isLink, ourLab, ourNames, spaceID);
    EXPECT_TRUE(isLink);
    EXPECT_EQ(ourNames, names);
    cmsHPROFILE l = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(l, nullptr);
    // The list belongs to the open profile, so it is not freed here and the profile must stay open
    // until the loop has read it.
    const auto* clot = static_cast<const cmsNAMEDCOLORLIST*>(cmsReadTag(l, cmsSigColorantTableOutTag));
    ASSERT_NE(clot, nullptr);
    ASSERT_EQ(cmsNamedColorCount(clot), 6u);
    ASSERT_EQ(ourLab.size(), 6u);
    // The model gives absolute Lab values, while the colorant table is compared as relative to the
    // media white, so the expected solids are converted first.
    qvAbsoluteToRelativeConnector relative(full->m_ConvertXYZLab.GetReferenceWhite(), full->m_MediaWhite);
    for (cmsUInt32Number c = 0; c < 6; ++c) {
        char name[cmsMAX_PATH] = {};
        cmsUInt16Number pcs[3] = {};
        ASSERT_TRUE(cmsNamedColorInfo(clot, c, name, nullptr, nullptr, pcs, nullptr));
        EXPECT_EQ(std::string(name), names[c]);
        // Full ink in channel c and none in the others.
        qvDeviceCoord solid(6);
        solid[c] = 1.0;
        qvLabTriple absolute, lab;
        full->Evaluate(solid, absolute);
        relative.Convert(solid, absolute, lab);
        // The table's 16-bit Lab encoding puts L* 100 at 65535, and a* at 257 codes per unit with
        // an offset of 128: code 32896 / 257 - 128 = 0.
        EXPECT_NEAR(pcs[0] * 100.0 / 65535.0, lab.L, 0.01) << names[c];
        EXPECT_NEAR(pcs[1] / 257.0 - 128.0, lab.a, 0.01) << names[c];
        // Our own reader already returns decoded Lab numbers, so they are compared without
        // scaling.
        EXPECT_NEAR(ourLab[c][0], lab.L, 0.01) << names[c];
        EXPECT_NEAR(ourLab[c][2], lab.b, 0.01) << names[c];
    }
    cmsCloseProfile(l);
    EXPECT_FALSE(link->HasTag(qvDeviceLinkBuilder::kDestinationChartTag));  // the test model has no chart

    for (zuHandle* h : {extended, reference, firstFour, options, source, destination}) zuRelease(h);
}

}  // namespace
