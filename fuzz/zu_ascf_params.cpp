// Arbitrary bytes as dictionary text of the options of zuAscfGetParams and
// zuCreatModifiedAscf on one fixed four-ink model. The input's first byte
// picks the call (zuAscfGetParams with a result dictionary or with the
// options as the result, or zuCreatModifiedAscf): every call works on its
// own copy of the model, whose set-up is most of a run. Every call must
// answer with a status; a new handle comes only with status 0; the model
// behind the input handle keeps its channels and colours. Nothing may
// crash, hang or read out of bounds.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiFrame.h"
#include "API/zuApi.h"
#include "AscfModel/qvAscfModel.h"
#include "SpectralModels/qvSpectralReflectanceModel.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuForwardModel.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "qvFuzzNonFinite.h"

namespace {

zuHandle* ZuAscfParamsFuzzModel() {
    const uint32_t n = 4;
    const auto shape = [](double mean, double swing, double phase) {
        qvStdSpectrum r;
        for (uint32_t j = 0; j < qvStdSpectrum::kNumSamples; ++j) {
            r[j] = std::max(0.02, mean + swing * std::sin(0.17 * j + phase));
        }
        return r;
    };
    std::vector<qvStdSpectrum> solids;
    for (uint32_t k = 0; k < n; ++k) solids.push_back(shape(0.2 + 0.1 * k, 0.15, 1.4 * k));
    qvCountedPointer<qvSpectralReflectanceModel> srm(new qvSpectralReflectanceModel(qvDeviceSpace::CMYKSpace));
    srm->SetPrimarySpectra(shape(0.86, 0.02, 0.0), solids);
    qvCountedPointer<qvAscfModel> model(new qvAscfModel(n, qvDeviceSpace::CMYKSpace));
    model->SetSpectralReflectanceModel(srm);
    return zuNewHandle(std::make_unique<zuAscf>(qvCountedPointer<qvForwardModel>(model)), "fuzz");
}

// The paper's colour, from the model behind the handle itself (the calls
// evaluate copies; this target runs on one thread).
std::vector<double> ZuAscfParamsFuzzPaper(zuHandle* model) {
    qvLabTriple lab;
    lab.L = lab.a = lab.b = 0.0;
    if (!zuHandleObject<zuAscf>(model)->GetObject()->Evaluate(qvDeviceCoord(4), lab)) std::abort();
    return {lab.L, lab.a, lab.b};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zuHandle* key = zuCreateKey();
    static zuHandle* model = ZuAscfParamsFuzzModel();
    static const std::vector<double> paper = ZuAscfParamsFuzzPaper(model);
    if (size < 1 || size > 20000) return 0;
    const uint32_t call = data[0] % 3;
    qvMemoryStreamPtr in = qvMemoryStream::Create();
    if (size > 1) in->Write(data + 1, static_cast<uint32_t>(size - 1));
    in->SetPosition(0);
    std::unique_ptr<qvDictionary> options(new qvDictionary());
    if (options->Load(in) != 0) return 0;
    zuHandle* dictionary = zuNewHandle(std::make_unique<zuDictionary>(options.release()), "fuzz");
    zuHandle* result = nullptr;
    if (zuCreateDictionary(key, &result) != 0) std::abort();

    if (call == 0) {
        zuAscfGetParams(key, model, dictionary, result);
    } else if (call == 1) {
        zuAscfGetParams(key, model, dictionary, dictionary);  // the options as the result
    } else {
        zuHandle* modified = nullptr;
        const int32_t status = zuCreatModifiedAscf(key, model, dictionary, nullptr, nullptr, &modified);
        if ((status == 0) != (modified != nullptr)) std::abort();
        if (modified != nullptr) {
            uint32_t channels = 0;
            if (zuGetAscfNumChannels(key, modified, &channels) != 0 || channels == 0 || channels > 4) std::abort();
            zuRelease(modified);
        }
    }
    uint32_t channels = 0;
    if (zuGetAscfNumChannels(key, model, &channels) != 0 || channels != 4) std::abort();
    if (ZuAscfParamsFuzzPaper(model) != paper) std::abort();
    zuRelease(result);
    zuRelease(dictionary);
    return 0;
}
