// An AToB-only '2CLR' printer profile of a duotone model, read by LittleCMS.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <vector>

#include "ColorSpaces/qvDistanceMeasure.h"
#include "ForwardModels/qvDuotoneForwardModel.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ProfileBuilders/qvMonochromaticPrinterProfileBuilder.h"
#include "ProfileBuilders/qvPrinterProfileBuilder.h"
#include "ProfileBuilders/qvPrinterProfileBuildingFactory.h"
#include "Qorvel/ForwardModels/DuotoneTestChart.h"
#include "System/qvMemoryStream.h"
#include "qvTestSupport.h"

namespace {

TEST(qvDuotoneProfile, AToBOnlyProfileMatchesInLittleCMS) {
    const qvCountedPointer<qvForwardModel> truth = DuotoneTestModel();
    // The known model both produces the chart and lends its device space, so the duotone model is
    // fitted to consistent data.
    qvCountedPointer<qvDuotoneForwardModel> duo(new qvDuotoneForwardModel(truth->m_DeviceSpace));
    // Done through the concrete pointer, before the model is handed on under its base type.
    duo->BuildFromChart(*DuotoneTestChart(*truth));
    const qvForwardModelPtr model(duo);
    ASSERT_EQ(model->m_DeviceSpace.GetICCDeviceSpace(), qvICCSignature("2CLR"));
    // The factory has no builder for two channels; the AToB-only builder
    // makes the profile.
    EXPECT_EQ(Failure([&] { qvBuildPrinterProfile(model, qvDictionary(), qvProgressFunctionPtr()); }),
              std::make_pair(23, std::string("Unsupported number of channels in forward model")));
    qvPrinterProfileBuilder builder;
    builder.SetForwardModel(model);
    qvDictionary options;
    // Without this option the builder would not be limited to the device-to-colour direction, the
    // only one wanted for two channels.
    options.AddSInt32("AToBOnly", 1);
    builder.SetParameters(options);
    const qvICCProfilePtr profile = qvRunProfileBuilder(&builder, qvProgressFunctionPtr(new qvProgressFunction()));
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    profile->Save(out);
    std::vector<uint8_t> bytes(out->GetLength());
    // Saving leaves the position at the end of the stream, so it has to go back to the start
    // before reading.
    out->SetPosition(0);
    out->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));

    cmsHPROFILE lcms = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(lcms, nullptr);
    EXPECT_EQ(cmsGetColorSpace(lcms), cmsSig2colorData);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // In LittleCMS a byte size of 0 together with the float flag means 8-byte doubles.
    const cmsUInt32Number twoDoubles = COLORSPACE_SH(PT_MCH2) | CHANNELS_SH(2) | BYTES_SH(0) | FLOAT_SH(1);
    // NOOPTIMIZE stops LittleCMS from resampling the pipeline into a table of its own, which would
    // add an error the profile does not have. The relative colorimetric intent selects AToB1.
    cmsHTRANSFORM t =
        cmsCreateTransform(lcms, twoDoubles, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    const auto a2b1 = qvCountedPointerCast<const qvICCLookupTableTag>(profile->GetTag(qvICCSignature("A2B1")));
    ASSERT_FALSE(a2b1.IsEmpty());
    const uint32_t G = a2b1->GetCLUT()->GetGridIndices().GetGridSizes()[0];
    // The profile answers relative to the medium's white, so the expected colours must come from
    // the relative form of the model too.
    const qvForwardModelPtr relative = qvMonochromaticPrinterProfileBuilder::RelativeModel(model);
    qvDeltaE2000Distance de;
    double worst = 0.0;
    for (uint32_t i = 0; i < G; ++i)
        for (uint32_t j = 0; j < G; ++j) {
            // Steps both channels over the table's own grid size; with G = 5, for example, the
            // values are 0, 0.25, 0.5, 0.75 and 1.
            const double in[2] = {i / (G - 1.0), j / (G - 1.0)};
            cmsCIELab got;
            cmsDoTransform(t, in, &got, 1);
            qvDeviceCoord d(2);
            d[0] = in[0];
            d[1] = in[1];
            qvLabTriple expected;
            relative->Evaluate(d, expected);
            worst = std::max(worst, de.Distance(expected, {got.L, got.a, got.b}));
        }
    std::printf("2CLR AToB1 at its %u x %u nodes: largest dE00 %.4f\n", G, G, worst);
    // The limit applies to the worst sample, not to an average, so one bad node is enough to fail.
    EXPECT_LE(worst, 0.05);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(lcms);
}

}  // namespace
