// Reads arbitrary bytes as an ICC profile, reads its build-information tag
// 'Tbld' as a dictionary, reads the build settings from it into a device
// profile builder and writes the dictionary back. Any failure must be one of
// the engine's exceptions.
#include <cstddef>
#include <cstdint>

#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ProfileBuilders/qvDeviceProfileBuilder.h"
#include "System/qvMemoryStream.h"
#define QV_FUZZ_NON_FINITE_KEEP_LENGTH
#include "qvFuzzNonFinite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    try {
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        if (size != 0) stream->Write(data, static_cast<uint32_t>(size));
        stream->SetPosition(0);
        qvICCProfilePtr profile = qvICCProfile::Create(stream, true);
        qvDictionary settings;
        if (!qvProfileBuilder::GetDictionaryTag(*profile, qvProfileBuilder::kBuildInfoTag, settings)) return 0;
        qvDeviceProfileBuilder builder;
        try {
            builder.SetParameters(settings);
        } catch (const qvException&) {
        }
        qvProfileBuilder::SetDictionaryTag(profile, qvProfileBuilder::kBuildInfoTag, settings);
        qvDictionary again;
        qvProfileBuilder::GetDictionaryTag(*profile, qvProfileBuilder::kBuildInfoTag, again);
    } catch (const qvException&) {
    }
    return 0;
}
