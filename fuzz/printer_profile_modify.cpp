// Reads arbitrary bytes as an ICC profile and runs the separation-parameter
// estimator and the black-only neutral rewrite on it: the neutral-weighted
// input curves, the resampling of each BToA table (on a small grid, to keep
// a run short) and the re-separation of its near-neutral nodes with the
// profile's colorimetric AToB model. Any failure must be one of the engine's
// exceptions.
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
    qvICCProfilePtr profile;
    try {
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        if (size != 0) stream->Write(data, static_cast<uint32_t>(size));
        stream->SetPosition(0);
        profile = qvICCProfile::Create(stream, true);
    } catch (const qvException&) {
        return 0;
    }
    try {
        qvICCSeparationParamEstimator estimated(*profile, false);
    } catch (const qvException&) {
    }
    try {
        qvModifyProfileNeutralToKOnly modifier;
        const auto curves = modifier.CreateInputCurves(profile->GetHeader().GetVersion());
        const qvForwardModelPtr model(new qvLutAtoBForwardModel(*profile, 1));
        for (const char* sig : {"B2A0", "B2A1", "B2A2"}) {
            const uint32_t s = (uint32_t(uint8_t(sig[0])) << 24) | (uint32_t(uint8_t(sig[1])) << 16) |
                               (uint32_t(uint8_t(sig[2])) << 8) | uint32_t(uint8_t(sig[3]));
            if (!profile->HasTag(s)) continue;
            const auto table = qvCountedPointerCast<qvICCLookupTableTag>(profile->GetTag(s));
            if (table.IsEmpty()) continue;
            uint8_t grid = 5;
            const auto resampled = modifier.ResampleTable(table, curves, grid);
            modifier.ReseparateNeutralNodes(resampled, model, 1.0);
        }
        modifier.RecordSettings(profile, 1.0);
    } catch (const qvException&) {
    }
    return 0;
}
