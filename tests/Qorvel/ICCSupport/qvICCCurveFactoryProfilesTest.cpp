// The tone curves of the public profiles installed on the system (Debian
// packages icc-profiles-free and colord-data), turned into functions, agree
// with LittleCMS's evaluation of the same tags, and convert back to tags.
#include <gtest/gtest.h>

#ifdef QV_HAVE_LCMS2

#include <lcms2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Qorvel/ICC/ICCInstalledProfiles.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "System/qvFileStream.h"
#include "Utilities/qvPath.h"

namespace {

// These are the curves a matrix/TRC or grey profile carries. The test skips those a profile lacks,
// so an RGB profile is usually checked on three curves and a grey one on one.
const cmsTagSignature kCurveTags[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag,
                                      cmsSigGrayTRCTag};

// One instance runs per installed profile, and the parameter is the path of its file.
class qvICCCurveFactoryProfiles : public ::testing::TestWithParam<std::string> {
protected:
    // The registry is a singleton shared by the whole process. The default factory is registered
    // before each profile and cleared after it, so registrations neither pile up nor reach tests
    // of other suites.
    void SetUp() override {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    }
    void TearDown() override { qvICCTagRegistry::GetInstance()->Clear(); }
};

TEST_P(qvICCCurveFactoryProfiles, AgreeWithLittleCMS) {
    // A file outside the known packages may be refused by either engine (by
    // this one with an engine exception); what both read must agree.
    const bool packaged = IsPackagedProfile(GetParam());
    cmsHPROFILE reference = cmsOpenProfileFromFile(GetParam().c_str(), "r");
    if (reference == nullptr && !packaged) GTEST_SKIP() << "refused by LittleCMS";
    ASSERT_NE(reference, nullptr);
    qvICCProfilePtr profile;
    try {
        profile = qvICCProfile::Create(qvFileStream::Open(qvPath(GetParam())), true);
    } catch (const qvException& e) {
        // FAIL and GTEST_SKIP both return from the test, so the LittleCMS handle has to be closed
        // before either is reached.
        cmsCloseProfile(reference);
        if (packaged) FAIL() << e.GetDescription();
        GTEST_SKIP() << "refused: " << e.GetDescription();
    }
    const qvICCProfile& readOnly = *profile;

    for (cmsTagSignature signature : kCurveTags) {
        if (!readOnly.HasTag(signature)) continue;
        // The curve belongs to the LittleCMS profile and is not freed here. It stays valid until
        // cmsCloseProfile, which is why the handle is kept open through the whole loop.
        const auto* expected = static_cast<const cmsToneCurve*>(cmsReadTag(reference, signature));
        if (expected == nullptr && !packaged) continue;
        ASSERT_NE(expected, nullptr);
        // Declared outside the try block because curve is a bare pointer into the object that tag
        // keeps alive, and it is used until the end of the iteration.
        qvICCConstTagPtr tag;
        const qvICCCurveFunctionTag* curve = nullptr;
        qvCountedPointer<qv1DFunction> function;
        try {
            tag = readOnly.GetTag(signature);
            curve = dynamic_cast<const qvICCCurveFunctionTag*>(tag.Get());
            if (curve != nullptr) function = qvICCCurveFactory::CreateFunction(*curve);
        } catch (const qvException& e) {
            // A failed curve is recorded without ending the test, so the profile's other curves
            // are still compared.
            if (packaged) ADD_FAILURE() << e.GetDescription();
            continue;
        }
        if (curve == nullptr && !packaged) continue;
        ASSERT_NE(curve, nullptr);

        // LittleCMS evaluates tables on 16-bit inputs and outputs.
        const auto* table = dynamic_cast<const qvICCCurveTag*>(curve);
        // Only two or more points make a table. No points mean the identity and one point is a
        // gamma exponent, and LittleCMS computes both by formula, so they get the tight tolerance.
        const bool tabulated = table != nullptr && table->GetPointCount() >= 2;
        const double q = 1.0 / 65535.0;
        for (int i = 0; i <= 1000; ++i) {
            const double x = i / 1000.0;
            const double value = function->Evaluate(x);
            const double lcms = cmsEvalToneCurveFloat(expected, static_cast<cmsFloat32Number>(x));
            double tolerance = 2e-6;
            if (tabulated) {
                // Local steepness of the curve over one 16-bit step to either side. The clamps
                // keep both arguments inside 0..1 at the ends.
                const double slope = std::fabs(function->Evaluate(std::min(1.0, x + q)) -
                                               function->Evaluate(std::max(0.0, x - q))) / (2 * q);
                // One step of output rounding plus what one step of input rounding becomes through
                // the slope. With slope 1 this is 2/65535, about 3.1e-5; a steep start of a table
                // with slope 10 is allowed 11/65535.
                tolerance = (1.0 + slope) * q;
            }
            EXPECT_NEAR(value, lcms, tolerance) << std::hex << signature << std::dec << " at " << x;
        }

        // And back to a tag of the same content.
        const uint32_t size = tabulated ? table->GetPointCount() : 256;
        const qvCountedPointer<qvICCCurveFunctionTag> back = qvICCCurveFactory::CreateTag(*function, size);
        EXPECT_EQ(back->GetTypeSignature(), curve->GetTypeSignature());
        if (const auto* t = dynamic_cast<const qvICCCurveTag*>(curve)) {
            const auto* b = dynamic_cast<const qvICCCurveTag*>(back.Get());
            ASSERT_NE(b, nullptr);
            // The identity comes back as a sampled table.
            const uint32_t n = t->GetPointCount();
            ASSERT_EQ(b->GetPointCount(), n == 0 ? 256u : n);
            // Table points are evaluated again on the way back, hence the small tolerance. With n
            // == 0 the loop does not run, so the 256 samples of the identity are checked by count
            // alone.
            for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(b->GetPoints()[i], t->GetPoints()[i], 1e-12);
        } else {
            const auto* p = dynamic_cast<const qvICCParametricCurveTag*>(curve);
            const auto* b = dynamic_cast<const qvICCParametricCurveTag*>(back.Get());
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->GetFunctionType(), p->GetFunctionType());
            // Parameters are copied and not sampled, so they must match exactly.
            EXPECT_EQ(b->GetParameters(), p->GetParameters());
        }
    }
    cmsCloseProfile(reference);
}

// The generator names each case through ProfileTestName because a path has characters that gtest
// does not accept in a test name.
INSTANTIATE_TEST_SUITE_P(Installed, qvICCCurveFactoryProfiles, ::testing::ValuesIn(InstalledProfiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return ProfileTestName(info.param, info.index);
                         });
// Without this, gtest reports a failure on a machine where no profile is found and the list of
// parameters is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(qvICCCurveFactoryProfiles);

}  // namespace

#endif  // QV_HAVE_LCMS2
