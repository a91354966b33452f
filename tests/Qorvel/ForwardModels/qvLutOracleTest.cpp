// The lookup-table evaluators, models and device links against LittleCMS:
// the public profiles installed on the system, profiles and device links
// LittleCMS writes, and tables this engine writes for LittleCMS to read.
//
// Agreement: |dLab| <= 0.01 and device values within 2e-4, on a 17-step grid
// and 10,000 random points. Tables of four or more inputs are compared where
// the leading channels lie on the table's nodes (LittleCMS blends those
// linearly, this engine interpolates on simplices), and Lab-input BToA tables
// at their nodes (LittleCMS interpolates those trilinearly).
#include <gtest/gtest.h>

#ifdef QV_HAVE_LCMS2

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "Qorvel/ForwardModels/LutOracle.h"
#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "Interpolation/qvLutAtoBInterpolator.h"
#include "Interpolation/qvLutBtoAInterpolator.h"
#include "Qorvel/ICC/ICCInstalledProfiles.h"
#include "Separators/qvLutBtoASeparator.h"
#include "System/qvFileStream.h"
#include "Utilities/qvPath.h"

namespace {

const uint32_t kLab = qvICCSignature("Lab ");

// The outcome of one comparison: how many points were tried, how many broke the limit, and the
// point with the largest error together with both results there. The three vectors stay empty when
// no error above zero was seen. The unit of worst depends on the kind of output: Lab distance,
// device value, or scaled XYZ difference.
struct Agreement {
    size_t points = 0;
    size_t outside = 0;
    double worst = 0.0;
    std::vector<double> at, ours, theirs;
};

// Compares two evaluations over the points; pcs: 0 device, 1 Lab, 2 XYZ.
template <class Ours, class Theirs>
Agreement Compare(const std::vector<std::vector<double>>& points, uint32_t outputs, int pcs,
                  double labFactor, Ours ours, Theirs theirs) {
    Agreement a;
    // The two buffers are reused for all points, so a callback has to set each output it is asked
    // for; a value left alone would be the previous point's.
    std::vector<double> o(outputs), t(outputs);
    for (const auto& p : points) {
        ours(p, o);
        theirs(p, t);
        double e = 0.0;
        if (pcs == 1) {
            // labFactor matters only in this branch. It tells the distance how the normalised
            // outputs relate to Lab: 1 for the version 4 encoding, 65535/65280 for the legacy one,
            // and 0.01 for callers that pass Lab divided by 100.
            e = LutOracleDeltaE(o, t, true, labFactor);
        } else {
            // For device and XYZ outputs the error of a point is its largest difference over the
            // channels, not a sum or a mean.
            for (uint32_t i = 0; i < outputs; ++i) e = std::max(e, std::fabs(o[i] - t[i]));
            // XYZ tables: LittleCMS rounds curve inputs to 16-bit steps, which
            // in the darks is worth more than 0.01 in Lab; the values must
            // agree within two steps of the encoding (0.01 in Lab from L* 25).
            if (pcs == 2) e *= 0.01 / (2.0 / 65535.0);
        }
        if (e > a.worst) {
            a.worst = e;
            a.at = p;
            a.ours = o;
            a.theirs = t;
        }
        // The test is written as a negation so that an e that is NaN counts as outside: NaN <=
        // limit is false. Such a point doesn't appear in worst, because NaN > worst is false too;
        // outside is therefore the number to assert on.
        if (!(e <= (pcs == 0 ? 2e-4 : 0.01))) ++a.outside;
        ++a.points;
    }
    return a;
}

// Gives the number of nodes along the first channel, which callers use as the grid for all inputs.
// Without a CLUT there are no nodes, and 2 stands for the two ends of the range.
uint32_t GridPoints(const qvICCLookupTableTag& tag) {
    if (!tag.HasCLUT()) return 2;
    return static_cast<uint32_t>(tag.GetCLUT()->GetGridIndices().GetChannelGridSpec(0).size());
}

// Moves the leading channels (all but the last three) from a node value to
// the input whose A curve gives that node value, so that the table sees them
// on its nodes.
void OnLeadingNodes(std::vector<std::vector<double>>& points, const qvLutAtoBInterpolator& e) {
    const uint32_t n = e.GetNumInputChannels();
    // Up to three inputs there are no leading channels to move, and without A curves the table
    // already sees the points as they are.
    if (n <= 3 || e.GetACurves().empty()) return;
    for (auto& p : points) {
        // Writing c + 3 < n avoids the wrap of n - 3 on unsigned numbers. Four inputs move channel
        // 0 only, seven inputs move channels 0 to 3.
        for (uint32_t c = 0; c + 3 < n; ++c) {
            const qv1DFunction& curve = *e.GetACurves()[c];
            double lo = 0.0, hi = 1.0;
            // The direction is judged from the two ends, so the search relies on a curve that
            // doesn't turn back in between.
            const bool rising = curve.Evaluate(1.0) >= curve.Evaluate(0.0);
            // Sixty halvings shrink the interval beyond the precision of a double. The conditional
            // picks which bound receives mid. For a rising curve x * x and a target of 0.25, mid =
            // 0.5 isn't below the target, so hi becomes 0.5 and lo closes in on it. For a falling
            // curve the choice flips. A target outside the curve's range ends at 0 or 1.
            for (int k = 0; k < 60; ++k) {
                const double mid = 0.5 * (lo + hi);
                ((curve.Evaluate(mid) < p[c]) == rising ? lo : hi) = mid;
            }
            p[c] = 0.5 * (lo + hi);
        }
    }
}

std::vector<std::string> TableProfiles() {
    std::vector<std::string> paths = InstalledProfiles();
    // With an error code the directory iterator doesn't throw. If the folder is absent, ec is set,
    // the loop body never runs and only the installed profiles are returned. Entries are added
    // whatever their type, so the caller has to cope with paths that aren't profiles.
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/usr/share/color/argyll/ref", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        paths.push_back(it->path().string());
    return paths;
}

}  // namespace

// Every AToB and BToA table of the installed public profiles, through the
// evaluators, against LittleCMS's evaluation of the same tag.
TEST(qvLutOracle, InstalledTables) {
    size_t tables = 0;
    for (const std::string& path : TableProfiles()) {
        const std::vector<uint8_t> bytes = InstalledProfileBytes(path);
        // Short files, and those that either library can't open, are passed over without failing
        // the test, since the list of paths isn't filtered by content.
        if (bytes.size() < 132) continue;
        cmsHPROFILE reference = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        if (reference == nullptr) continue;
        qvICCProfilePtr profile;
        try {
            profile = LutOracleRead(bytes);
        } catch (const qvException&) {
            // The LittleCMS handle is already open at this point, so it has to be closed before
            // moving on to the next path.
            cmsCloseProfile(reference);
            continue;
        }
        const uint32_t pcs = profile->GetHeader().GetPCS();
        const uint32_t space = profile->GetHeader().GetColorSpace();
        for (const char* name : {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"}) {
            const uint32_t sig = qvICCSignature(*reinterpret_cast<const char(*)[5]>(name));
            // Tags that are absent or listed as malformed are left out, so a disagreement below
            // always concerns a table that both sides are expected to read.
            if (!profile->HasTag(sig) || FindMalformedElement(path, sig) != nullptr) continue;
            const qvICCConstTagPtr tag = static_cast<const qvICCProfile&>(*profile).GetTag(sig);
            const auto* table = dynamic_cast<const qvICCLookupTableTag*>(tag.Get());
            // The signature alone doesn't fix the type of the tag, so one that isn't a lookup
            // table is skipped.
            if (table == nullptr) continue;
            // The pipeline belongs to the open LittleCMS profile: it isn't freed here and is valid
            // only until cmsCloseProfile.
            const auto* pipe = static_cast<const cmsPipeline*>(cmsReadTag(reference, static_cast<cmsTagSignature>(sig)));
            ASSERT_NE(pipe, nullptr) << path << " " << name;
            const bool aToB = name[0] == 'A';
            const uint32_t in = table->GetNumInputs(), out = table->GetNumOutputs();
            // An AToB table is fed device values and a BToA table PCS values. This decides the
            // points: Lab inputs are taken on the table's nodes only, because the two libraries
            // interpolate differently between them.
            const uint32_t inputSpace = aToB ? space : pcs;
            const bool lut16 = table->GetTypeSignature() == qvICCLut16Tag::kTypeSignature;
            // An AToB table is judged in the profile's PCS, as Lab or XYZ, and a BToA table by
            // plain device differences.
            const int kind = aToB ? (pcs == kLab ? 1 : 2) : 0;
            auto points = LutOraclePoints(in, GridPoints(*table), inputSpace == kLab, 2000);
            Agreement a;
            if (aToB) {
                qvLutAtoBInterpolator e;
                e.SetLutTag(*table);
                // The points are moved after the table has been loaded, as its A curves decide
                // where the nodes lie in terms of the input.
                OnLeadingNodes(points, e);
                // A lut16 table holds Lab in the legacy encoding, where full scale is L* 100.39,
                // so the distance is enlarged by 65535/65280 to be in true Lab units.
                a = Compare(points, out, kind, lut16 ? 65535.0 / 65280.0 : 1.0,
                            [&](const std::vector<double>& p, std::vector<double>& o) { e.Interpolate(p, o); },
                            [&](const std::vector<double>& p, std::vector<double>& o) { LutOracleEvalPipeline(pipe, p, o); });
            } else {
                qvLutBtoAInterpolator e(*table);
                a = Compare(points, out, kind, 1.0,
                            [&](const std::vector<double>& p, std::vector<double>& o) { e.Interpolate(p, o); },
                            [&](const std::vector<double>& p, std::vector<double>& o) { LutOracleEvalPipeline(pipe, p, o); });
            }
            ++tables;
            std::printf("%-60s %s %-4s %2u->%-2u points %6zu outside %5zu worst %.6f\n", path.c_str(), name,
                        qvICCSignatureText(table->GetTypeSignature()).c_str(), in, out, a.points, a.outside, a.worst);
            EXPECT_EQ(a.outside, 0u) << path << " " << name << " worst " << a.worst << " at "
                                     << ::testing::PrintToString(a.at) << " "
                                     << ::testing::PrintToString(a.ours) << " "
                                     << ::testing::PrintToString(a.theirs);
        }
        cmsCloseProfile(reference);
    }
    // Guards against a test that passes because it compared nothing: on a system with no readable
    // table profiles it fails.
    EXPECT_GT(tables, 0u);
}


// Models of printer profiles LittleCMS writes, for intents 0, 1 and 3,
// against LittleCMS's transforms into Lab (version 2 tables into its version 2
// Lab profile); and the BToA tables through the evaluator.
TEST(qvLutOracle, WrittenProfiles) {
    struct Case { double version; uint32_t channels; bool lab; uint32_t grid; };
    const Case cases[] = {{2.1, 3, true, 9}, {2.1, 4, true, 9}, {2.1, 3, false, 9}, {2.1, 4, false, 9},
                          {4.3, 3, true, 17}, {4.3, 4, true, 9}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = LutOracleDeviceProfile(c.version, c.channels, c.lab, c.grid);
        qvICCProfilePtr profile;
        try {
            profile = LutOracleRead(bytes);
        } catch (const qvException& e) {
            FAIL() << e.GetExceptionName() << " " << e.GetMessage() << " " << e.GetModuleName() << ":" << e.GetModuleLine();
        }
        cmsHPROFILE reference = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        // The Lab profile follows the version of the printer profile, so that both ends of the
        // transform use the same Lab encoding. A null white point means D50.
        cmsHPROFILE lab = c.version < 4 ? cmsCreateLab2Profile(nullptr) : cmsCreateLab4Profile(nullptr);
        const bool cmyk = c.channels == 4;
        // AToB0 at the tag level.
        {
            // The table is first compared on its own, without intent or white point. If this block
            // agrees and the model comparison below doesn't, the difference comes from the model's
            // own steps.
            const qvICCConstTagPtr a2b0 = static_cast<const qvICCProfile&>(*profile).GetTag(qvICCSignature("A2B0"));
            qvLutAtoBInterpolator e;
            e.SetLutTag(dynamic_cast<const qvICCLookupTableTag&>(*a2b0));
            const auto* pipe = static_cast<const cmsPipeline*>(cmsReadTag(reference, cmsSigAToB0Tag));
            auto points = LutOraclePoints(c.channels, c.grid, false);
            OnLeadingNodes(points, e);
            const Agreement a = Compare(
                points, 3, c.lab ? 1 : 2, c.version < 4 ? 65535.0 / 65280.0 : 1.0,
                [&](const std::vector<double>& p, std::vector<double>& o) { e.Interpolate(p, o); },
                [&](const std::vector<double>& p, std::vector<double>& o) { LutOracleEvalPipeline(pipe, p, o); });
            std::printf("v%.1f %u channels %s AToB0 tag: points %zu outside %zu worst %.6f\n", c.version,
                        c.channels, c.lab ? "Lab" : "XYZ", a.points, a.outside, a.worst);
            EXPECT_EQ(a.outside, 0u) << "AToB0 worst " << a.worst;
        }
        // LittleCMS adds black-point compensation to the perceptual intent of
        // version 4 profiles; there the model is compared through the
        // media-relative intents.
        for (uint32_t intent : {0u, 1u, 3u}) {
            if (intent == 0 && c.version >= 4) continue;
            // Held by pointer so that the construction can sit inside the try block while the
            // model lives on after it.
            std::unique_ptr<qvLutAtoBForwardModel> made;
            try {
                made.reset(new qvLutAtoBForwardModel(*profile, intent));
            } catch (const qvException& e) {
                FAIL() << e.GetExceptionName() << " " << e.GetMessage() << " " << e.GetModuleName() << ":" << e.GetModuleLine();
            }
            qvLutAtoBForwardModel& model = *made;
            // Without cmsFLAGS_NOOPTIMIZE LittleCMS may replace the chain of stages by a
            // precomputed table, and its sampling error would be mixed into the comparison.
            cmsHTRANSFORM x = cmsCreateTransform(reference, cmyk ? TYPE_CMYK_DBL : TYPE_RGB_DBL, lab,
                                                 TYPE_Lab_DBL, intent, cmsFLAGS_NOOPTIMIZE);
            ASSERT_NE(x, nullptr);
            auto points = LutOraclePoints(c.channels, c.grid, false);
            // The curves are taken from the model's interpolator, since the table in use depends
            // on the intent.
            OnLeadingNodes(points, model.GetInterpolator());
            qvDeviceCoord device(c.channels);
            // The kind is 1 also for XYZ profiles, because the model returns Lab whatever the
            // profile's PCS is.
            const Agreement a = Compare(
                points, 3, 1, 0.01,
                [&](const std::vector<double>& p, std::vector<double>& o) {
                    for (uint32_t i = 0; i < c.channels; ++i) device[i] = p[i];
                    qvLabTriple l;
                    model.Evaluate(device, l);
                    // As normalised values whose factors are 100: dLab directly.
                    o = {l.L / 100.0, l.a / 100.0, l.b / 100.0};
                },
                [&](const std::vector<double>& p, std::vector<double>& o) {
                    double in[4];
                    // LittleCMS takes CMYK doubles as ink percentages but RGB doubles from 0 to 1:
                    // a device value of 0.25 is passed as 25 for CMYK and as 0.25 for RGB.
                    for (uint32_t i = 0; i < c.channels; ++i) in[i] = cmyk ? 100.0 * p[i] : p[i];
                    cmsCIELab l;
                    cmsDoTransform(x, in, &l, 1);
                    o = {l.L / 100.0, l.a / 100.0, l.b / 100.0};
                });
            std::printf("v%.1f %u channels %s intent %u: points %zu outside %zu worst dLab %.6f\n", c.version,
                        c.channels, c.lab ? "Lab" : "XYZ", intent, a.points, a.outside, a.worst * 100 / 100);
            EXPECT_EQ(a.outside, 0u) << c.version << " " << c.channels << " " << intent << " worst " << a.worst
                                     << " at " << ::testing::PrintToString(a.at);
            // The transform belongs to one intent and is released here, while the two profiles
            // serve all intents and are closed after the loop.
            cmsDeleteTransform(x);
        }
        // The BToA table at the table's nodes (version 2: identity input
        // tables), and everywhere for information.
        const qvICCConstTagPtr tag = static_cast<const qvICCProfile&>(*profile).GetTag(qvICCSignature("B2A0"));
        std::unique_ptr<qvLutBtoAInterpolator> made;
        try {
            made.reset(new qvLutBtoAInterpolator(dynamic_cast<const qvICCLookupTableTag&>(*tag)));
        } catch (const qvException& e) {
            FAIL() << e.GetExceptionName() << " " << e.GetMessage() << " " << e.GetModuleName() << ":" << e.GetModuleLine();
        }
        qvLutBtoAInterpolator& back = *made;
        const auto* pipe = static_cast<const cmsPipeline*>(cmsReadTag(reference, cmsSigBToA0Tag));
        for (bool nodes : {true, false}) {
            const Agreement b = Compare(
                LutOraclePoints(3, 17, nodes), c.channels, 0, 1.0,
                [&](const std::vector<double>& p, std::vector<double>& o) { back.Interpolate(p, o); },
                [&](const std::vector<double>& p, std::vector<double>& o) { LutOracleEvalPipeline(pipe, p, o); });
            std::printf("v%.1f %u channels %s BToA %s: points %zu outside %zu worst %.6f\n", c.version,
                        c.channels, c.lab ? "Lab" : "XYZ", nodes ? "nodes" : "everywhere", b.points, b.outside,
                        b.worst);
            // Only the nodes of version 2 tables have to agree. The version 4 results and the pass
            // over all points are printed but never fail the test.
            if (nodes && c.version < 4) {
                EXPECT_EQ(b.outside, 0u) << "BToA worst " << b.worst;
            }
        }
        cmsCloseProfile(lab);
        cmsCloseProfile(reference);
    }
}

// Device links LittleCMS writes (RGB to CMYK, CMYK to CMYK; versions 2 and 4):
// the table against LittleCMS's evaluation of the link's A2B0, and the pixel
// paths against its transforms of the link.
TEST(qvLutOracle, DeviceLinks) {
    // One printer profile serves as the output of all four links and as the input of the CMYK
    // ones, so it stays open until both loops are done.
    const std::vector<uint8_t> printerBytes = LutOracleDeviceProfile(2.1, 4, true, 9);
    cmsHPROFILE printer = cmsOpenProfileFromMem(printerBytes.data(), static_cast<cmsUInt32Number>(printerBytes.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    for (double version : {2.1, 4.3}) {
        // True builds sRGB to printer, with three inputs; false builds printer to printer, with
        // four. The output has four channels in both cases.
        for (bool rgb : {true, false}) {
            const std::vector<uint8_t> bytes =
                LutOracleLink(rgb ? srgb : printer, printer, rgb ? TYPE_RGB_16 : TYPE_CMYK_16, TYPE_CMYK_16, version);
            qvDeviceLinkTransformation link(*LutOracleRead(bytes));
            cmsHPROFILE reference = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
            const auto* pipe = static_cast<const cmsPipeline*>(cmsReadTag(reference, cmsSigAToB0Tag));
            const uint32_t n = rgb ? 3 : 4;
            // A link may consist of curves alone. The grid is then 2, the same convention as in
            // GridPoints.
            const uint32_t grid = link.GetLink().HasCLUT()
                ? static_cast<uint32_t>(link.GetLink().GetCLUT().GetGrid().GetChannelGridSpec(0).size()) : 2;
            auto points = LutOraclePoints(n, grid, false);
            // This has an effect only for the CMYK links, where the first channel is moved onto
            // the table's nodes; RGB links have no leading channel.
            OnLeadingNodes(points, link.GetLink());
            // Both coordinates are captured by reference and overwritten for each point.
            qvDeviceCoord in(n), out(4);
            const Agreement a = Compare(
                points, 4, 0, 1.0,
                [&](const std::vector<double>& p, std::vector<double>& o) {
                    for (uint32_t i = 0; i < n; ++i) in[i] = p[i];
                    link.DeviceToDevice(in, out);
                    o = out.GetCoords();
                },
                [&](const std::vector<double>& p, std::vector<double>& o) { LutOracleEvalPipeline(pipe, p, o); });
            std::printf("link v%.1f %s: grid %u points %zu outside %zu worst %.6f\n", version, rgb ? "RGB" : "CMYK",
                        grid, a.points, a.outside, a.worst);
            EXPECT_EQ(a.outside, 0u) << version << " " << rgb << " worst " << a.worst;

            // Pixels: random, the leading CMYK channel at 0 or full.
            std::mt19937 random(7);
            // The generator has a fixed seed, so each run and each link sees a repeatable sequence
            // and a failure can be reproduced.
            const uint32_t count = 20000;
            std::vector<uint8_t> in8(count * n), ours8(count * 4), theirs8(count * 4);
            std::vector<uint16_t> in16(count * n), ours16(count * 4), theirs16(count * 4);
            for (uint32_t k = 0; k < count * n; ++k) {
                // Samples are interleaved, so k % n == 0 is the first channel of a pixel. Only
                // CMYK needs it at an end of the range, for the reason the leading channels are
                // moved above: between nodes the two libraries blend that channel differently.
                const bool lead = !rgb && k % n == 0;
                // The lead value is either 0 or 65535. The 8-bit one is derived from it, 65535 >>
                // 8 = 255, so both depths get the same extreme; the other 8-bit channels are drawn
                // independently.
                in16[k] = static_cast<uint16_t>(lead ? (random() % 2) * 65535 : random() % 65536);
                in8[k] = static_cast<uint8_t>(lead ? (in16[k] >> 8) : random() % 256);
            }
            // The arguments after the buffers are the channels per pixel in and out, then the
            // number of pixels, not of bytes.
            ASSERT_TRUE(link.TransformPixels8(in8.data(), ours8.data(), n, 4, count));
            ASSERT_TRUE(link.TransformPixels16(in16.data(), ours16.data(), n, 4, count));
            for (int bits : {8, 16}) {
                // A device link already contains its output side, so the output profile is null
                // and only the pixel formats depend on the direction and the depth.
                cmsHTRANSFORM x = cmsCreateTransform(reference, bits == 8 ? (rgb ? TYPE_RGB_8 : TYPE_CMYK_8)
                                                                          : (rgb ? TYPE_RGB_16 : TYPE_CMYK_16),
                                                     nullptr, bits == 8 ? TYPE_CMYK_8 : TYPE_CMYK_16, 0,
                                                     cmsFLAGS_NOOPTIMIZE);
                ASSERT_NE(x, nullptr);
                int worst = 0;
                if (bits == 8) {
                    cmsDoTransform(x, in8.data(), theirs8.data(), count);
                    // The unsigned samples are promoted to int before the subtraction, so a
                    // negative difference is kept and its absolute value is correct.
                    for (size_t k = 0; k < ours8.size(); ++k) worst = std::max(worst, std::abs(ours8[k] - theirs8[k]));
                    // One code of 255 allows for rounding to the other neighbour. At 16 bits two
                    // codes are allowed, about 0.00003 of full range, which makes that check much
                    // the stricter one.
                    EXPECT_LE(worst, 1) << version << " " << rgb;
                } else {
                    cmsDoTransform(x, in16.data(), theirs16.data(), count);
                    for (size_t k = 0; k < ours16.size(); ++k) worst = std::max(worst, std::abs(ours16[k] - theirs16[k]));
                    EXPECT_LE(worst, 2) << version << " " << rgb;
                }
                std::printf("link v%.1f %s %d-bit pixels: worst %d codes\n", version, rgb ? "RGB" : "CMYK", bits, worst);
                cmsDeleteTransform(x);
            }
            cmsCloseProfile(reference);
        }
    }
    // Closed only now, as both profiles are read again whenever another link is written.
    cmsCloseProfile(srgb);
    cmsCloseProfile(printer);
}

// Tables this engine writes with CreateLutTag, read back by LittleCMS,
// evaluate like the evaluator they came from.
TEST(qvLutOracle, WrittenTablesReadByLittleCMS) {
    struct Case { double sourceVersion; uint32_t targetVersion; };
    // The cases cover a legacy table written as version 2, a legacy table written as version 4,
    // and a version 4 table written as version 4.
    for (const Case& c : {Case{2.1, 0x02100000u}, Case{2.1, 0x04200000u}, Case{4.3, 0x04200000u}}) {
        const qvICCProfilePtr source = LutOracleRead(LutOracleDeviceProfile(c.sourceVersion, 4, true, 9));
        const qvICCConstTagPtr tag = static_cast<const qvICCProfile&>(*source).GetTag(qvICCSignature("A2B0"));
        qvLutAtoBInterpolator e;
        // The evaluator loaded here plays two parts: it creates the tag that is written, and it is
        // the reference the written table is compared with.
        e.SetLutTag(dynamic_cast<const qvICCLookupTableTag&>(*tag));
        qvICCProfilePtr written = qvICCProfile::Create();
        written->SetHeader(source->GetHeader());
        // The version has to be set after the header is copied, or the source's version would
        // overwrite it. The same version goes to CreateLutTag, so that header and table match.
        written->GetHeader().SetVersion(c.targetVersion);
        written->SetTag(qvICCSignature("A2B0"), e.CreateLutTag(c.targetVersion));
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        written->Save(stream);
        // The handle gives access to the saved bytes and is kept in a variable so that they stay
        // available while LittleCMS opens them.
        qvMemoryHandlePtr handle = stream->GetHandle();
        cmsHPROFILE reference = cmsOpenProfileFromMem(handle->GetData(), handle->GetSize());
        ASSERT_NE(reference, nullptr);
        const auto* pipe = static_cast<const cmsPipeline*>(cmsReadTag(reference, cmsSigAToB0Tag));
        ASSERT_NE(pipe, nullptr);
        auto points = LutOraclePoints(4, 9, false, 3000);
        OnLeadingNodes(points, e);
        const Agreement a = Compare(
            points, 3, 1, c.targetVersion < 0x04000000u ? 65535.0 / 65280.0 : 1.0,
            [&](const std::vector<double>& p, std::vector<double>& o) { e.Interpolate(p, o); },
            [&](const std::vector<double>& p, std::vector<double>& o) { LutOracleEvalPipeline(pipe, p, o); });
        std::printf("written v%.1f -> %08x: points %zu outside %zu worst dLab %.6f\n", c.sourceVersion,
                    c.targetVersion, a.points, a.outside, a.worst);
        EXPECT_EQ(a.outside, 0u) << " worst " << a.worst;
        cmsCloseProfile(reference);
    }
}

// The separator against LittleCMS's Lab-to-device transform of profiles it
// wrote. Lab-input tables agree at their nodes (LittleCMS interpolates them
// trilinearly; version 4 tables with curves and a matrix before the table
// are reported only); XYZ-input tables agree everywhere.
TEST(qvLutOracle, Separators) {
    struct Case { double version; uint32_t channels; bool lab; };
    const Case cases[] = {{2.1, 3, true}, {2.1, 4, true}, {2.1, 3, false}, {2.1, 4, false},
                          {4.3, 3, true}, {4.3, 4, true}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = LutOracleDeviceProfile(c.version, c.channels, c.lab, 9);
        qvICCProfilePtr profile = LutOracleRead(bytes);
        cmsHPROFILE reference = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        cmsHPROFILE lab = c.version < 4 ? cmsCreateLab2Profile(nullptr) : cmsCreateLab4Profile(nullptr);
        const bool cmyk = c.channels == 4;
        for (uint32_t intent : {0u, 1u, 3u}) {
            // Skipped for the same reason as in the model comparison: the separator adds no such
            // compensation, so only the media-relative and absolute intents are comparable.
            if (intent == 0 && c.version >= 4) continue;  // LittleCMS adds black-point compensation
            qvLutBtoASeparator separator(*profile, intent);
            cmsHTRANSFORM x = cmsCreateTransform(lab, TYPE_Lab_DBL, reference, cmyk ? TYPE_CMYK_DBL : TYPE_RGB_DBL,
                                                 intent, cmsFLAGS_NOOPTIMIZE);
            ASSERT_NE(x, nullptr);
            // Normalised points as Lab: on the table's nodes for the version 2
            // Lab encoding, a moderate range for XYZ tables.
            const double lScale = c.version < 4 ? 100.390625 : 100.0;
            const double abScale = c.version < 4 ? 255.99609375 : 255.0;
            // At the absolute intent the points are the table's nodes relative to
            // the media white, given as Lab relative to the illuminant.
            const cmsCIEXYZ* media = static_cast<const cmsCIEXYZ*>(cmsReadTag(reference, cmsSigMediaWhitePointTag));
            ASSERT_NE(media, nullptr);
            auto toLab = [&](const std::vector<double>& p) {
                // For XYZ tables the point becomes L* from 0 to 100 and a*, b* from -64 to 64:
                // (0.5, 0, 1) gives (50, -64, 64).
                if (!c.lab) return qvLabTriple{100.0 * p[0], 128.0 * p[1] - 64.0, 128.0 * p[2] - 64.0};
                const qvLabTriple node{std::min(100.0, lScale * p[0]), abScale * p[1] - 128.0, abScale * p[2] - 128.0};
                if (intent != 3) return node;
                const cmsCIELab relative = {node.L, node.a, node.b};
                cmsCIEXYZ xyz;
                cmsCIELab absolute;
                // The node is turned into XYZ with the media white as its reference and back into
                // Lab with D50. A node at L* 100 thus becomes the Lab value of the media white
                // itself. Both sides undo this scaling for the absolute intent and so land on the
                // node again; passing the node unchanged would compare points between nodes.
                cmsLab2XYZ(media, &xyz, &relative);
                cmsXYZ2Lab(cmsD50_XYZ(), &absolute, &xyz);
                return qvLabTriple{absolute.L, absolute.a, absolute.b};
            };
            const bool nodesOnly = c.lab;
            qvDeviceCoord device(c.channels);
            const Agreement a = Compare(
                LutOraclePoints(3, 17, nodesOnly), c.channels, 0, 1.0,
                [&](const std::vector<double>& p, std::vector<double>& o) {
                    separator.Separate(toLab(p), device);
                    o = device.GetCoords();
                },
                [&](const std::vector<double>& p, std::vector<double>& o) {
                    // Both callbacks go through toLab, so the separator and LittleCMS get the same
                    // Lab value for a point.
                    const qvLabTriple l = toLab(p);
                    const cmsCIELab in = {l.L, l.a, l.b};
                    double out[4];
                    cmsDoTransform(x, &in, out, 1);
                    // LittleCMS returns CMYK as percentages, so 40 becomes 0.4 before the
                    // comparison; RGB is already between 0 and 1. The buffer of four covers both
                    // channel counts.
                    for (uint32_t i = 0; i < c.channels; ++i) o[i] = cmyk ? out[i] / 100.0 : out[i];
                });
            std::printf("v%.1f %u channels %s separator intent %u %s: points %zu outside %zu worst %.6f\n",
                        c.version, c.channels, c.lab ? "Lab" : "XYZ", intent, nodesOnly ? "nodes" : "everywhere",
                        a.points, a.outside, a.worst);
            // The limit of 2e-4 on device values is asserted for each combination of version,
            // channel count and intent that reaches this point.
            EXPECT_EQ(a.outside, 0u) << c.version << " " << c.channels << " " << intent << " worst " << a.worst
                                     << " at " << ::testing::PrintToString(a.at);
            cmsDeleteTransform(x);
        }
        cmsCloseProfile(lab);
        cmsCloseProfile(reference);
    }
}

#endif  // QV_HAVE_LCMS2
