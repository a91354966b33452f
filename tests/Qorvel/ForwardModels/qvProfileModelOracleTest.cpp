// Matrix/TRC and grey models and separators of every installed matrix/TRC
// and grey profile (grey ones connecting through XYZ or Lab), and of profiles
// written by LittleCMS, against LittleCMS.
#include <gtest/gtest.h>

#ifdef QV_HAVE_LCMS2

#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Connectors/qvRelativeToAbsoluteConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ForwardModels/qvForwardModelFactory.h"
#include "ForwardModels/qvGrayTRCForwardModel.h"
#include "ForwardModels/qvMatrixTRCForwardModel.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCXYZConverter.h"
#include "Interpolation/qv1DLinearInterpolator.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "Qorvel/ForwardModels/ProfileOracle.h"
#include "Separators/qvGrayTRCSeparator.h"
#include "Separators/qvMatrixTRCSeparator.h"
#include "qvTestSupport.h"

namespace {

// Tells whether the model under test and LittleCMS would both work from curves here. Profiles with
// A2B tables are turned down because LittleCMS prefers such tables to the matrix and curves. The
// early returns leave grey untouched, so a caller should initialise it.
bool IsTRCProfile(const qvICCProfile& p, bool& grey) {
    const qvICCProfileHeader& h = p.GetHeader();
    // Grey profiles may connect through Lab (the curve giving L* / 100).
    const bool lab = h.GetPCS() == qvICCSignature("Lab ") && h.GetColorSpace() == qvICCSignature("GRAY");
    if (h.GetPCS() != qvICCSignature("XYZ ") && !lab) return false;
    if (p.HasTag(qvICCSignature("A2B0")) || p.HasTag(qvICCSignature("A2B1")) ||
        p.HasTag(qvICCSignature("imn1"))) {
        return false;
    }
    const uint32_t c = h.GetDeviceClass();
    const bool device = c == qvICCSignature("mntr") || c == qvICCSignature("scnr") ||
                        c == qvICCSignature("spac");
    grey = h.GetColorSpace() == qvICCSignature("GRAY") && p.HasTag(qvICCSignature("kTRC"));
    const bool rgb = h.GetColorSpace() == qvICCSignature("RGB ") && p.HasTag(qvICCSignature("rTRC"));
    return device && (grey || rgb);
}

// Takes XYZ with white at Y = 1, since the null white point makes LittleCMS use its D50 white on
// that scale. Values on the 0 to 100 scale must be divided by 100 first.
double DeltaE00(const cmsCIEXYZ& a, const cmsCIEXYZ& b) {
    cmsCIELab la, lb;
    cmsXYZ2Lab(nullptr, &la, &a);
    cmsXYZ2Lab(nullptr, &lb, &b);
    return cmsCIE2000DeltaE(&la, &lb, 1, 1, 1);
}

// A table with a flat step, such as 0, 0, 0.1, maps several inputs to one output, so two correct
// inverses may pick different device values. Curves that are not tables count as rising. The
// negated comparison also makes a NaN entry return false.
bool RisesStrictly(const qv1DFunction& curve) {
    const auto* table = dynamic_cast<const qv1DLinearInterpolator*>(&curve);
    if (table == nullptr) return true;
    const std::vector<double>& y = table->GetYArray();
    for (size_t i = 1; i < y.size(); ++i) {
        if (!(y[i] > y[i - 1])) return false;
    }
    return true;
}

// Keeps the worst error and the counts over the profiles of one test, and Record writes them to
// the test report. CheckProfile raises the worst values after its own limit checks, so a profile
// that exceeds a limit still shows up here.
struct OracleStats {
    int models = 0;
    int separators = 0;
    int refused = 0;
    double worstXYZ = 0, worstDE = 0, worstInverse = 0, worstRoundTrip = 0, worstAbsolute = 0;
    void Record() const {
        ::testing::Test::RecordProperty("models", models);
        ::testing::Test::RecordProperty("separators", separators);
        ::testing::Test::RecordProperty("worst_dXYZ", std::to_string(worstXYZ));
        ::testing::Test::RecordProperty("worst_dE00", std::to_string(worstDE));
        ::testing::Test::RecordProperty("worst_inverse", std::to_string(worstInverse));
        ::testing::Test::RecordProperty("worst_roundtrip_dE00", std::to_string(worstRoundTrip));
        ::testing::Test::RecordProperty("worst_absolute_dXYZ", std::to_string(worstAbsolute));
    }
};

// Compares one profile with LittleCMS in three stages: device to XYZ, colour back to device, and
// absolute colorimetry. A profile that IsTRCProfile turns down returns without a failure and
// without being counted, which is why the callers check the counts afterwards. The fatal
// assertions leave this function, not the calling test's loop.
void CheckProfile(const OracleProfile& entry, OracleStats& stats) {
    SCOPED_TRACE(entry.name);
    // The tags read by the test below must come as typed tags.
    qvMatrixTRCForwardModel::RegisterTagFactories(true);
    const qvICCProfilePtr profile = OracleRead(entry.bytes);
    bool grey = false;
    if (!IsTRCProfile(*profile, grey)) return;
    cmsHPROFILE peer = cmsOpenProfileFromMem(entry.bytes.data(),
                                             static_cast<cmsUInt32Number>(entry.bytes.size()));
    ASSERT_NE(peer, nullptr);
    cmsHPROFILE xyzProfile = cmsCreateXYZProfile();
    const cmsUInt32Number device = grey ? TYPE_GRAY_DBL : TYPE_RGB_DBL;
    // Without these flags LittleCMS may replace the curves and matrix by a precomputed
    // approximation or reuse a cached pixel, and the comparison would then measure that shortcut
    // too.
    const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    cmsHTRANSFORM forward = cmsCreateTransform(peer, device, xyzProfile, TYPE_XYZ_DBL,
                                               INTENT_RELATIVE_COLORIMETRIC, flags);
    cmsHTRANSFORM inverse = cmsCreateTransform(xyzProfile, TYPE_XYZ_DBL, peer, device,
                                               INTENT_RELATIVE_COLORIMETRIC, flags);
    ASSERT_NE(forward, nullptr);
    ASSERT_NE(inverse, nullptr);

    // The model scales each matrix row so that device white lands on the
    // illuminant; the peer uses the colorants as they are.
    double k[3] = {1.0, 1.0, 1.0};
    qvCountedPointer<qvForwardModel> model;
    if (grey) {
        model = qvCountedPointer<qvForwardModel>(new qvGrayTRCForwardModel(*profile, 1));
    } else {
        qvICCXYZConverter converter;
        const qvXYZ illuminant = converter.FromFixedXYZ(profile->GetHeader().GetIlluminant());
        const qvXYZ r = qvMatrixTRCForwardModel::ReadXYZTag(*profile, qvICCSignature("rXYZ"));
        const qvXYZ g = qvMatrixTRCForwardModel::ReadXYZTag(*profile, qvICCSignature("gXYZ"));
        const qvXYZ b = qvMatrixTRCForwardModel::ReadXYZTag(*profile, qvICCSignature("bXYZ"));
        // Each row gets one factor. If the illuminant's X were 0.9642 and the three colorants' X
        // summed to 0.9600, k[0] would be 1.004375. Grey profiles leave all three factors at 1.
        k[0] = illuminant.x / (r.x + g.x + b.x);
        k[1] = illuminant.y / (r.y + g.y + b.y);
        k[2] = illuminant.z / (r.z + g.z + b.z);
        model = qvCountedPointer<qvForwardModel>(new qvMatrixTRCForwardModel(*profile, 1));
    }
    // The factory makes the same kind of model.
    const qvCountedPointer<qvForwardModel> fromFactory = qvForwardModelFactory::CreateFromProfile(*profile);
    // typeid applied to a reference to a polymorphic object gives its dynamic type, so the check
    // compares the concrete classes and not the common base.
    const qvForwardModel& fromFactoryRef = *fromFactory;
    const qvForwardModel& modelRef = *model;
    EXPECT_EQ(typeid(fromFactoryRef), typeid(modelRef));
    // Gives the peer's colour with the model's row scaling applied, on the 0 to 1 scale. k is
    // captured by reference and must hold its final values before the first call.
    auto peerXYZ = [&](const double* d) {
        cmsCIEXYZ x;
        cmsDoTransform(forward, d, &x, 1);
        x.X *= k[0];
        x.Y *= k[1];
        x.Z *= k[2];
        return x;
    };

    // Grey gets 257 steps along its one axis, RGB a grid of 17 * 17 * 17 = 4913 points.
    const int n = grey ? 257 : 17;
    const int total = grey ? n : n * n * n;
    const uint32_t channels = grey ? 1 : 3;
    double worstXYZ = 0.0, worstDE = 0.0;
    for (int i = 0; i < total; ++i) {
        // Reads i as a number in base n, one digit per channel. With n = 17, i = 300 has the
        // digits 11, 0 and 1, giving 11/16, 0 and 1/16. For grey i stays below n, so the second
        // and third values are 0 and are not copied into the coordinate.
        double d[3] = {(i % n) / double(n - 1), ((i / n) % n) / double(n - 1),
                       (i / (n * n)) / double(n - 1)};
        qvDeviceCoord coord(channels);
        for (uint32_t c = 0; c < channels; ++c) coord[c] = d[c];
        qvXYZ ours;
        ASSERT_TRUE(model->EvaluateXYZ(coord, ours));
        const cmsCIEXYZ theirs = peerXYZ(d);
        // The model reports XYZ on a 0 to 100 scale and the peer on 0 to 1, hence the factor 100.
        // The limit of 5e-3 below is on the larger scale.
        worstXYZ = std::max({worstXYZ, std::fabs(ours.x - 100 * theirs.X),
                             std::fabs(ours.y - 100 * theirs.Y), std::fabs(ours.z - 100 * theirs.Z)});
        const cmsCIEXYZ oursXYZ = {ours.x / 100, ours.y / 100, ours.z / 100};
        worstDE = std::max(worstDE, DeltaE00(oursXYZ, theirs));
    }
    EXPECT_LE(worstXYZ, 5e-3);
    EXPECT_LE(worstDE, 0.02);
    stats.worstXYZ = std::max(stats.worstXYZ, worstXYZ);
    stats.worstDE = std::max(stats.worstDE, worstDE);
    ++stats.models;

    // Separators.
    qvCountedPointer<qvSeparator> separator;
    // Stays empty when the separator is built. An exception of an unrelated type is not caught
    // here and reaches the Failure wrapper in the calling test.
    std::string refusal;
    try {
        if (grey) {
            separator = qvCountedPointer<qvSeparator>(new qvGrayTRCSeparator(*profile, 1));
        } else {
            separator = qvCountedPointer<qvSeparator>(new qvMatrixTRCSeparator(*profile, 1));
        }
    } catch (const qvNotSupportedException& e) {
        refusal = e.GetMessage();
    }
    // One operand is a temporary vector, so the whole expression is a temporary, and binding it to
    // a const reference keeps it alive to the end of the function. The casts rely on grey having
    // chosen the model's class above.
    const auto& curves = grey ? std::vector<qvCountedPointer<qv1DFunction>>{
                                    static_cast<qvGrayTRCForwardModel&>(*model).curve}
                              : static_cast<qvMatrixTRCForwardModel&>(*model).curves;
    bool parametricOtherThan2 = false;
    bool strict = true;
    for (const auto& c : curves) {
        const auto* p = dynamic_cast<const qv1DParametricCurve*>(c.Get());
        // One parametric curve with an ID other than 2 is enough for the separator to be expected
        // to refuse the profile. Tables do not affect this flag, and parametric curves do not
        // affect strict.
        if (p != nullptr && p->GetCurveID() != 2) parametricOtherThan2 = true;
        strict = strict && RisesStrictly(*c);
    }
    if (parametricOtherThan2) {
        // Here the refusal is the correct result: a separator built without complaint would leave
        // the text empty and fail the comparison.
        EXPECT_EQ(refusal, "Curve type not supported");
        ++stats.refused;
    } else {
        ASSERT_TRUE(refusal.empty()) << refusal;
        double worstInverse = 0.0, worstRoundTrip = 0.0;
        for (int i = 0; i < total; ++i) {
            double d[3] = {(i % n) / double(n - 1), ((i / n) % n) / double(n - 1),
                           (i / (n * n)) / double(n - 1)};
            qvDeviceCoord coord(channels);
            for (uint32_t c = 0; c < channels; ++c) coord[c] = d[c];
            qvLabTriple target;
            model->Evaluate(coord, target);
            qvDeviceCoord found(channels);
            // The target was produced by the model itself from a device value in range, so it can
            // be reached and the result must be exactly 0.
            EXPECT_EQ(separator->Separate(target, found), 0.0);
            double back[3] = {0, 0, 0};
            for (uint32_t c = 0; c < channels; ++c) back[c] = found[c];
            // Compares the colours of the two device values and not the values themselves. This
            // also holds for curves with flat parts, where a different device value may give the
            // same colour.
            worstRoundTrip = std::max(worstRoundTrip, DeltaE00(peerXYZ(d), peerXYZ(back)));

            // Device values are compared directly only where the inverse is well defined: strictly
            // rising curves and all channels between 0.05 and 0.95. On the RGB grid this drops the
            // outer faces, since 1/16 = 0.0625 and 15/16 = 0.9375 are still inside. For grey it
            // keeps steps 13 to 243 of 256.
            bool inside = strict;
            for (uint32_t c = 0; c < channels; ++c) inside = inside && d[c] >= 0.05 && d[c] <= 0.95;
            if (!inside) continue;
            cmsCIEXYZ x;
            // Calls the transform directly and not through peerXYZ, because the peer's inverse
            // must receive the peer's own XYZ without the factors in k.
            cmsDoTransform(forward, d, &x, 1);
            double peerDevice[3] = {0, 0, 0};
            cmsDoTransform(inverse, &x, peerDevice, 1);
            for (uint32_t c = 0; c < channels; ++c) {
                worstInverse = std::max(worstInverse, std::fabs(found[c] - peerDevice[c]));
            }
        }
        EXPECT_LE(worstInverse, 1e-3);
        EXPECT_LE(worstRoundTrip, 0.02);
        stats.worstInverse = std::max(stats.worstInverse, worstInverse);
        stats.worstRoundTrip = std::max(stats.worstRoundTrip, worstRoundTrip);
        ++stats.separators;
    }

    // Absolute colorimetry: a relative-to-absolute connector scales by
    // media white over illuminant.
    if (profile->HasTag(qvICCSignature("wtpt"))) {
        // The expected value below uses the ratio of media white to this white for each component.
        // Taking the white from the model keeps the connector and the expectation on the same
        // reference.
        const qvXYZ illuminant = model->m_ConvertXYZLab.GetReferenceWhite();
        const qvXYZ media = qvMatrixTRCForwardModel::ReadXYZTag(*profile, qvICCSignature("wtpt"));
        qvConnectedForwardModel connected(
            model, qvCountedPointer<qvConnector>(
                       new qvRelativeToAbsoluteConnector(illuminant, media)));
        double worst = 0.0;
        // Every seventh point is enough for a plain scaling. As 7 and 17 have no common factor,
        // the first channel still passes through all of its levels; the RGB grid gives 702 points
        // and grey gives 37.
        for (int i = 0; i < total; i += 7) {
            double d[3] = {(i % n) / double(n - 1), ((i / n) % n) / double(n - 1),
                           (i / (n * n)) / double(n - 1)};
            qvDeviceCoord coord(channels);
            for (uint32_t c = 0; c < channels; ++c) coord[c] = d[c];
            qvXYZ ours;
            connected.EvaluateXYZ(coord, ours);
            const cmsCIEXYZ t = peerXYZ(d);
            worst = std::max({worst, std::fabs(ours.x - 100 * t.X * media.x / illuminant.x),
                              std::fabs(ours.y - 100 * t.Y * media.y / illuminant.y),
                              std::fabs(ours.z - 100 * t.Z * media.z / illuminant.z)});
        }
        EXPECT_LE(worst, 5e-3);
        stats.worstAbsolute = std::max(stats.worstAbsolute, worst);
    }
    cmsDeleteTransform(forward);
    cmsDeleteTransform(inverse);
    cmsCloseProfile(xyzProfile);
    cmsCloseProfile(peer);
}

TEST(qvProfileModelOracle, InstalledProfilesAgreeWithLittleCMS) {
    OracleStats stats;
    for (const OracleProfile& entry : InstalledOracleProfiles()) {
        // Failure turns an exception into a code and a text, so one profile that throws is
        // reported under its name and the loop goes on to the next.
        const auto failure = Failure([&] { CheckProfile(entry, stats); });
        EXPECT_EQ(failure.first, 0) << entry.name << ": " << failure.second;
    }
    // The three packages hold dozens of matrix/TRC profiles, colord's sRGB
    // and Adobe RGB with parametric curves of types 3 and 0.
    EXPECT_GT(stats.models, 20);
    // Lower bounds, because the number depends on what is installed. Without them the test would
    // pass even if CheckProfile skipped every profile.
    EXPECT_GT(stats.separators, 10);
    EXPECT_GE(stats.refused, 2);
    stats.Record();
}

TEST(qvProfileModelOracle, WrittenProfilesAgreeWithLittleCMS) {
    OracleStats stats;
    for (const OracleProfile& entry : WrittenOracleProfiles()) {
        const auto failure = Failure([&] { CheckProfile(entry, stats); });
        EXPECT_EQ(failure.first, 0) << entry.name << ": " << failure.second;
    }
    // The written set is fixed, so the counts are exact. Equal numbers of models and separators
    // also mean that none of these profiles was refused a separator.
    EXPECT_EQ(stats.models, 9);
    EXPECT_EQ(stats.separators, 9);
    stats.Record();
}

}  // namespace

#endif
