// A printer profile made by qvBuildPrinterProfile from a model of FOGRA39L,
// read by LittleCMS at absolute intent against the measurements themselves.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChartReaders/qvCGATSReader.h"
#include "Connectors/qvSLLightCorrectionConnector.h"
#include "ForwardModels/qvConnectedForwardModel.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ModelBuilders/qvPolynomialModelBuilder.h"
#include "ProfileBuilders/qvPrinterProfileBuilder.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvPath.h"

namespace {

const char* const kPPOracleFogra = "/usr/share/color/icc/FOGRA39L.ti3";

// The error handler gets no user pointer from here, so its messages are gathered in this global;
// the test empties it before use and turns each entry into a failure at the end.
std::vector<std::string> ppOracleMessages;
void PPOracleError(cmsContext, cmsUInt32Number, const char* text) { ppOracleMessages.push_back(text); }

// Saving leaves the stream positioned behind the written data, so it is rewound before the read;
// without that the buffer would not be filled from the profile's first byte.
std::vector<uint8_t> PPOracleBytes(const qvICCProfilePtr& profile) {
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    profile->Save(out);
    std::vector<uint8_t> bytes(out->GetLength());
    out->SetPosition(0);
    out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// Until the test divides it by the patch count, mean holds a running sum: errors 0.2 and 0.4 leave
// 0.6 there, and only the division by 2 gives 0.3. Starting max at 0 is enough because colour
// differences are not negative.
struct PPOracleFigures {
    double mean = 0.0, max = 0.0;
    void Add(double e) {
        mean += e;
        max = std::max(max, e);
    }
};

}  // namespace

// Three error figures are gathered per patch so that a failure can be placed: model against
// measurement shows the fit, profile against model shows the profile's tables, and profile against
// measurement shows both together.
TEST(qvPrinterProfileOracle, Fogra39ProfileAgainstTheMeasurements) {
    if (!std::filesystem::exists(kPPOracleFogra)) GTEST_SKIP() << kPPOracleFogra << " is not installed";
    qvCGATSReader reader;
    const qvCountedPointer<qvChartData> chart = reader.ReadChartData(qvPath(kPPOracleFogra));
    ASSERT_FALSE(chart.IsEmpty());
    // The polynomial builder with a wider basis than the factory's (channel
    // exponent 4, total degree 6): its fit error on FOGRA39L is about half
    // that of the factory's settings, so that what is measured below is
    // mostly the profile's own.
    std::unique_ptr<qvChartBasedModelBuilder> fitter(new qvPolynomialModelBuilder(4, 6));
    qvProgressFunction fitProgress(0.0, 100.0);
    const qvForwardModelPtr fitted = fitter->BuildForwardModel(*chart, fitProgress);
    ASSERT_FALSE(fitted.IsEmpty());
    // The calibrator's way: the model under light-correction index 0.
    qvCountedPointer<qvSLLightCorrectionConnector> light(new qvSLLightCorrectionConnector(0));
    light->m_DirectionIsForward = false;
    const qvForwardModelPtr model(new qvConnectedForwardModel(fitted, qvCountedPointer<qvConnector>(light)));

    qvDictionary options;
    // The transform below only goes from CMYK to Lab, so the device-to-Lab direction is all this
    // test needs.
    options.AddSInt32("AToBOnly", 1);
    const qvICCProfilePtr built = qvBuildPrinterProfile(model, options, qvProgressFunctionPtr());
    const std::vector<uint8_t> bytes = PPOracleBytes(built);
    // The model's chart text travels through the inner profile into 'targ'.
    EXPECT_FALSE(model->GetChartData().IsEmpty());
    EXPECT_TRUE(built->HasTag(qvICCSignature("targ")));

    // Save, load, save: the same bytes.
    static const bool registered = [] {
        // A static initialiser runs once per process, so repeating the test does not register the
        // factory again.
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    qvMemoryStreamPtr in = qvMemoryStream::Create();
    in->Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    in->SetPosition(0);
    // Whole byte vectors are compared, so a changed tag order, padding or header field fails here
    // even if the profile would still read correctly.
    EXPECT_EQ(PPOracleBytes(qvICCProfile::Create(in, false)), bytes);

    ppOracleMessages.clear();
    cmsSetLogErrorHandler(PPOracleError);
    cmsHPROFILE cmyk = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(cmyk, nullptr);
    // Every public tag reads; the private 'Tbld' and 'Tmch' mean nothing to it.
    for (cmsInt32Number i = 0; i < cmsGetTagCount(cmyk); ++i) {
        const cmsTagSignature sig = cmsGetTagSignature(cmyk, static_cast<cmsUInt32Number>(i));
        // The two numbers are the signatures' ASCII bytes: 54 62 6C 64 is 'Tbld' and 54 6D 63 68
        // is 'Tmch'.
        if (sig == 0x54626C64 || sig == 0x546D6368) continue;
        EXPECT_NE(cmsReadTag(cmyk, sig), nullptr) << std::hex << sig;
    }
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Without the no-optimize flag LittleCMS may replace the profile's pipeline by a resampled
    // one, whose interpolation error would be counted against the profile.
    cmsHTRANSFORM t = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL, INTENT_ABSOLUTE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    PPOracleFigures profileVsMeasured, modelVsMeasured, profileVsModel;
    // Both lists are indexed by the same patch number p.
    const std::vector<qvDeviceCoord>& coords = chart->GetDeviceCoords();
    const std::vector<qvLabTriple>& labs = chart->GetLabValues();
    qvDeviceCoord x(4);
    for (size_t p = 0; p < coords.size(); ++p) {
        double cmykValues[4];
        // LittleCMS takes CMYK doubles as ink percentages, the model takes the chart's own values:
        // a coordinate of 0.4 is passed as 40.0 here and as 0.4 to Evaluate.
        for (uint32_t c = 0; c < 4; ++c) cmykValues[c] = coords[p][c] * 100.0;
        cmsCIELab fromProfile;
        cmsDoTransform(t, cmykValues, &fromProfile, 1);
        for (uint32_t c = 0; c < 4; ++c) x[c] = coords[p][c];
        qvLabTriple m;
        model->Evaluate(x, m);
        const cmsCIELab measured{labs[p].L, labs[p].a, labs[p].b};
        const cmsCIELab fromModel{m.L, m.a, m.b};
        profileVsMeasured.Add(cmsCIE2000DeltaE(&measured, &fromProfile, 1, 1, 1));
        modelVsMeasured.Add(cmsCIE2000DeltaE(&measured, &fromModel, 1, 1, 1));
        profileVsModel.Add(cmsCIE2000DeltaE(&fromModel, &fromProfile, 1, 1, 1));
    }
    const double n = static_cast<double>(coords.size());
    // Sums become means here. An empty chart would give 0/0, and as NaN fails every EXPECT_LE
    // below, it could not pass unnoticed.
    for (PPOracleFigures* f : {&profileVsMeasured, &modelVsMeasured, &profileVsModel}) f->mean /= n;
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);
    cmsSetLogErrorHandler(nullptr);
    // Checked after the cleanup, so messages raised while reading tags, transforming or closing
    // are all reported.
    for (const std::string& m : ppOracleMessages) ADD_FAILURE() << m;

    std::printf("FOGRA39L, %zu patches, dE00 at absolute intent: profile vs measured mean %.3f max %.3f; "
                "model vs measured mean %.3f max %.3f; profile vs model mean %.3f max %.3f\n",
                coords.size(), profileVsMeasured.mean, profileVsMeasured.max, modelVsMeasured.mean,
                modelVsMeasured.max, profileVsModel.mean, profileVsModel.max);
    // The mean bounds the overall match, the maximum the worst single patch, which a mean over
    // many patches would hide.
    EXPECT_LE(profileVsMeasured.mean, 0.22);
    EXPECT_LE(profileVsMeasured.max, 1.0);
    // The profile adds little to the model's own fit error.
    EXPECT_LE(profileVsModel.mean, 0.1);
    EXPECT_LE(profileVsModel.max, 0.5);
}
