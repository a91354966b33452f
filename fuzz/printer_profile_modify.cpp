// Reads bytes as an ICC profile and runs, as the input's first byte picks
// (the rest is the profile), the separation-parameter estimator or the
// black-only neutral rewrite on one BToA table: the neutral-weighted input
// curves, the resampling of the table (on a small grid) and the
// re-separation of its near-neutral nodes with the profile's colorimetric
// AToB model. The estimator separates thousands of colours whatever the
// profile, so one value of the byte in eight picks it, to keep the average
// run short. Any failure must be one of the engine's exceptions.
#include <cstddef>
#include <cstdint>

#include "ForwardModels/qvLutAtoBForwardModel.h"
#include "ICC/qvICCLookupTableTag.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICCSupport/qvICCSeparationParamEstimator.h"
#include "ProfileBuilders/qvModifyProfileNeutralToKOnly.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    if (size < 1) return 0;
    const uint32_t pick = data[0];
    qvICCProfilePtr profile;
    try {
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        if (size > 1) stream->Write(data + 1, static_cast<uint32_t>(size - 1));
        stream->SetPosition(0);
        profile = qvICCProfile::Create(stream, true);
    } catch (const qvException&) {
        return 0;
    }
    try {
        if (pick % 8 == 0) {
            qvICCSeparationParamEstimator estimated(*profile, false);
            return 0;
        }
        qvModifyProfileNeutralToKOnly modifier;
        const auto curves = modifier.CreateInputCurves(profile->GetHeader().GetVersion());
        const qvForwardModelPtr model(new qvLutAtoBForwardModel(*profile, 1));
        static const char* const kTables[3] = {"B2A0", "B2A1", "B2A2"};
        const char* sig = kTables[(pick / 8) % 3];
        const uint32_t s = (uint32_t(uint8_t(sig[0])) << 24) | (uint32_t(uint8_t(sig[1])) << 16) |
                           (uint32_t(uint8_t(sig[2])) << 8) | uint32_t(uint8_t(sig[3]));
        if (profile->HasTag(s)) {
            const auto table = qvCountedPointerCast<qvICCLookupTableTag>(profile->GetTag(s));
            if (!table.IsEmpty()) {
                uint8_t grid = 5;
                const auto resampled = modifier.ResampleTable(table, curves, grid);
                modifier.ReseparateNeutralNodes(resampled, model, 1.0);
            }
        }
        modifier.RecordSettings(profile, 1.0);
    } catch (const qvException&) {
    }
    return 0;
}
