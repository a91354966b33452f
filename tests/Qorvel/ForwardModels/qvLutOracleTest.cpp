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
#include "System/qvFileStream.h"
#include "Utilities/qvPath.h"

namespace {

const uint32_t kLab = qvICCSignature("Lab ");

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
    std::vector<double> o(outputs), t(outputs);
    for (const auto& p : points) {
        ours(p, o);
        theirs(p, t);
        double e = 0.0;
        if (pcs == 1) {
            e = OracleDeltaE(o, t, true, labFactor);
        } else {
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
        if (!(e <= (pcs == 0 ? 2e-4 : 0.01))) ++a.outside;
        ++a.points;
    }
    return a;
}

uint32_t GridPoints(const qvICCLookupTableTag& tag) {
    if (!tag.HasCLUT()) return 2;
    return static_cast<uint32_t>(tag.GetCLUT()->GetGridIndices().GetChannelGridSpec(0).size());
}

// Moves the leading channels (all but the last three) from a node value to
// the input whose A curve gives that node value, so that the table sees them
// on its nodes.
void OnLeadingNodes(std::vector<std::vector<double>>& points, const qvLutAtoBInterpolator& e) {
    const uint32_t n = e.GetNumInputChannels();
    if (n <= 3 || e.GetACurves().empty()) return;
    for (auto& p : points) {
        for (uint32_t c = 0; c + 3 < n; ++c) {
            const qv1DFunction& curve = *e.GetACurves()[c];
            double lo = 0.0, hi = 1.0;
            const bool rising = curve.Evaluate(1.0) >= curve.Evaluate(0.0);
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
        if (bytes.size() < 132) continue;
        cmsHPROFILE reference = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
        if (reference == nullptr) continue;
        qvICCProfilePtr profile;
        try {
            profile = OracleRead(bytes);
        } catch (const qvException&) {
            cmsCloseProfile(reference);
            continue;
        }
        const uint32_t pcs = profile->GetHeader().GetPCS();
        const uint32_t space = profile->GetHeader().GetColorSpace();
        for (const char* name : {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"}) {
            const uint32_t sig = qvICCSignature(*reinterpret_cast<const char(*)[5]>(name));
            if (!profile->HasTag(sig) || FindMalformedElement(path, sig) != nullptr) continue;
            const qvICCConstTagPtr tag = static_cast<const qvICCProfile&>(*profile).GetTag(sig);
            const auto* table = dynamic_cast<const qvICCLookupTableTag*>(tag.Get());
            if (table == nullptr) continue;
            const auto* pipe = static_cast<const cmsPipeline*>(cmsReadTag(reference, static_cast<cmsTagSignature>(sig)));
            ASSERT_NE(pipe, nullptr) << path << " " << name;
            const bool aToB = name[0] == 'A';
            const uint32_t in = table->GetNumInputs(), out = table->GetNumOutputs();
            const uint32_t inputSpace = aToB ? space : pcs;
            const bool lut16 = table->GetTypeSignature() == qvICCLut16Tag::kTypeSignature;
            const int kind = aToB ? (pcs == kLab ? 1 : 2) : 0;
            auto points = OraclePoints(in, GridPoints(*table), inputSpace == kLab, 2000);
            Agreement a;
            if (aToB) {
                qvLutAtoBInterpolator e;
                e.SetLutTag(*table);
                OnLeadingNodes(points, e);
                a = Compare(points, out, kind, lut16 ? 65535.0 / 65280.0 : 1.0,
                            [&](const std::vector<double>& p, std::vector<double>& o) { e.Interpolate(p, o); },
                            [&](const std::vector<double>& p, std::vector<double>& o) { OracleEvalPipeline(pipe, p, o); });
            } else {
                qvLutBtoAInterpolator e(*table);
                a = Compare(points, out, kind, 1.0,
                            [&](const std::vector<double>& p, std::vector<double>& o) { e.Interpolate(p, o); },
                            [&](const std::vector<double>& p, std::vector<double>& o) { OracleEvalPipeline(pipe, p, o); });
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
    EXPECT_GT(tables, 0u);
}

#endif  // QV_HAVE_LCMS2
