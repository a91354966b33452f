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

#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICCSupport/qvICCCurveFactory.h"
#include "Interpolation/qv1DGammaCurve.h"
#include "Interpolation/qv1DParametricCurve.h"
#include "System/qvFileStream.h"
#include "Utilities/qvPath.h"

namespace {

std::vector<std::string> InstalledProfiles() {
    std::vector<std::string> paths;
    std::error_code ec;
    const std::filesystem::path root("/usr/share/color/icc");
    if (!std::filesystem::is_directory(root, ec)) return paths;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (it->is_regular_file() && (ext == ".icc" || ext == ".icm"))
            paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

const cmsTagSignature kCurveTags[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag,
                                      cmsSigGrayTRCTag};

class qvICCCurveFactoryProfiles : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    }
    void TearDown() override { qvICCTagRegistry::GetInstance()->Clear(); }
};

TEST_P(qvICCCurveFactoryProfiles, AgreeWithLittleCMS) {
    cmsHPROFILE reference = cmsOpenProfileFromFile(GetParam().c_str(), "r");
    ASSERT_NE(reference, nullptr);
    const qvICCProfilePtr profile =
        qvICCProfile::Create(qvFileStream::Open(qvPath(GetParam())), false);
    const qvICCProfile& readOnly = *profile;

    for (cmsTagSignature signature : kCurveTags) {
        if (!readOnly.HasTag(signature)) continue;
        const auto* expected = static_cast<const cmsToneCurve*>(cmsReadTag(reference, signature));
        ASSERT_NE(expected, nullptr);
        const qvICCConstTagPtr tag = readOnly.GetTag(signature);
        const auto* curve = dynamic_cast<const qvICCCurveFunctionTag*>(tag.Get());
        ASSERT_NE(curve, nullptr);
        const qvCountedPointer<qv1DFunction> function = qvICCCurveFactory::CreateFunction(*curve);

        // LittleCMS evaluates tables on 16-bit inputs and outputs.
        const auto* table = dynamic_cast<const qvICCCurveTag*>(curve);
        const bool tabulated = table != nullptr && table->GetPointCount() >= 2;
        const double q = 1.0 / 65535.0;
        for (int i = 0; i <= 1000; ++i) {
            const double x = i / 1000.0;
            const double value = function->Evaluate(x);
            const double lcms = cmsEvalToneCurveFloat(expected, static_cast<cmsFloat32Number>(x));
            double tolerance = 2e-6;
            if (tabulated) {
                const double slope = std::fabs(function->Evaluate(std::min(1.0, x + q)) -
                                               function->Evaluate(std::max(0.0, x - q))) / (2 * q);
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
            for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(b->GetPoints()[i], t->GetPoints()[i], 1e-12);
        } else {
            const auto* p = dynamic_cast<const qvICCParametricCurveTag*>(curve);
            const auto* b = dynamic_cast<const qvICCParametricCurveTag*>(back.Get());
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->GetFunctionType(), p->GetFunctionType());
            EXPECT_EQ(b->GetParameters(), p->GetParameters());
        }
    }
    cmsCloseProfile(reference);
}

INSTANTIATE_TEST_SUITE_P(Installed, qvICCCurveFactoryProfiles, ::testing::ValuesIn(InstalledProfiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name + "_" + std::to_string(info.index);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(qvICCCurveFactoryProfiles);

}  // namespace

#endif  // QV_HAVE_LCMS2
