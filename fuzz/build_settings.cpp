// Arbitrary bytes read as an ICC profile; its build-information tag 'Tbld'
// read by the profile builders' dictionary-tag reader into the separation,
// perceptual and gamut-mapping settings, which are written back and read
// again. Any failure must be one of the engine's exceptions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "GamutMapping/qvGamutMappingSettings.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagRegistry.h"
#include "ProfileBuilders/qvProfileBuilder.h"
#include "Separators/qvColorantSelectionSettings.h"
#include "Separators/qvPerceptualSettings.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#define QV_FUZZ_NON_FINITE_KEEP_LENGTH
#include "qvFuzzNonFinite.h"

namespace {

void BuildSettingsRoundTrip(const qvDictionary& options) {
    qvColorantSelectionSettings separation;
    qvPerceptualSettings perceptual;
    qvGamutMappingSettings gamutMapping;
    separation.Read(options);
    perceptual.Read(options);
    gamutMapping.Read(options);
    qvDictionary written;
    separation.Write(written);
    perceptual.Write(written);
    gamutMapping.Write(written);
    qvMemoryStreamPtr text = qvMemoryStream::Create();
    written.Save(text);
    text->SetPosition(0);
    qvDictionary again;
    if (again.Load(text) != 0) __builtin_trap();  // what the settings write must read back
    qvColorantSelectionSettings separationAgain(again);
    qvPerceptualSettings perceptualAgain(again);
    qvGamutMappingSettings gamutMappingAgain(gamutMapping);
    gamutMappingAgain.Read(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    if (size > (1u << 20)) return 0;
    try {
        qvMemoryStreamPtr stream = qvMemoryStream::Create();
        if (size != 0) stream->Write(data, static_cast<uint32_t>(size));
        stream->SetPosition(0);
        qvICCProfilePtr profile = qvICCProfile::Create(stream, false);
        qvDictionary options;
        if (!qvProfileBuilder::GetDictionaryTag(*profile, qvProfileBuilder::kBuildInfoTag, options))
            return 0;
        BuildSettingsRoundTrip(options);
    } catch (const qvException&) {
    }
    return 0;
}
