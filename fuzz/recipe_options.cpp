// Arbitrary bytes read as an option dictionary and handed to the recipe
// builder: its option reading (first and repeated, as a re-initialisation
// reads them) on the seven-ink test model, and the sub-gamut preview of the
// same options. Any failure must be one of the engine's exceptions; a
// preview that succeeds names each sub-gamut by the model's colorant letters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ForwardModels/qvTestModel.h"
#include "SpotRecipes/qvRecipeBuilder.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "qvFuzzNonFinite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const qvCountedPointer<qvForwardModel> model(
        new qvTestModel({qvColorantCyan, qvColorantMagenta, qvColorantYellow, qvColorantBlack, qvColorantOrange,
                         qvColorantGreen, qvColorantViolet}));
    if (size > (1u << 16)) return 0;
    qvMemoryStreamPtr in = qvMemoryStream::Create();
    if (size != 0) in->Write(data, static_cast<uint32_t>(size));
    in->SetPosition(0);
    const qvCountedPointer<qvDictionary> options(new qvDictionary);
    if (options->Load(in) != 0) return 0;

    try {
        qvRecipeBuilder builder;
        builder.SetForwardModel(model);
        builder.SetDictionary(options);
        builder.HandleDictionary(false, options);
        builder.HandleDictionary(true, options);
    } catch (const qvException&) {
    }
    try {
        qvRecipeBuilder preview;
        preview.SetForwardModel(model);
        std::vector<std::string> names;
        preview.GetSubGamutPreviewList(options, names);
        for (const std::string& name : names)
            if (name.empty() || name.find_first_not_of("CMYKOGV") != std::string::npos) std::abort();
    } catch (const qvException&) {
    }
    return 0;
}
