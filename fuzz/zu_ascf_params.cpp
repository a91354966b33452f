// Arbitrary bytes as dictionary text of the options of zuAscfGetParams and
// zuCreatModifiedAscf on one fixed four-ink model. Every call must answer
// with a status; a new handle comes only with status 0; the model behind the
// input handle keeps its channels and colours. Nothing may crash, hang or
// read out of bounds.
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

std::vector<double> ZuAscfParamsFuzzPaper(zuHandle* key, zuHandle* model) {
    std::vector<double> in(4, 0.0), out(3, 0.0);
    zuDoubleList inList{4, 1, in.data()};
    zuDoubleList outList{3, 1, out.data()};
    if (zuEvalAscf(key, model, &inList, &outList) != 0) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zuHandle* key = zuCreateKey();
    static zuHandle* model = ZuAscfParamsFuzzModel();
    static const std::vector<double> paper = ZuAscfParamsFuzzPaper(key, model);
    if (size > 20000) return 0;
    qvMemoryStreamPtr in = qvMemoryStream::Create();
    if (size > 0) in->Write(data, static_cast<uint32_t>(size));
    in->SetPosition(0);
    std::unique_ptr<qvDictionary> options(new qvDictionary());
    if (options->Load(in) != 0) return 0;
    zuHandle* dictionary = zuNewHandle(std::make_unique<zuDictionary>(options.release()), "fuzz");
    zuHandle* result = nullptr;
    if (zuCreateDictionary(key, &result) != 0) std::abort();

    zuAscfGetParams(key, model, dictionary, result);
    // The options dictionary as the result as well.
    zuAscfGetParams(key, model, dictionary, dictionary);
    zuHandle* modified = nullptr;
    const int32_t status = zuCreatModifiedAscf(key, model, dictionary, nullptr, nullptr, &modified);
    if ((status == 0) != (modified != nullptr)) std::abort();
    if (modified != nullptr) {
        uint32_t channels = 0;
        if (zuGetAscfNumChannels(key, modified, &channels) != 0 || channels == 0 || channels > 4) std::abort();
        zuRelease(modified);
    }
    uint32_t channels = 0;
    if (zuGetAscfNumChannels(key, model, &channels) != 0 || channels != 4) std::abort();
    if (ZuAscfParamsFuzzPaper(key, model) != paper) std::abort();
    zuRelease(result);
    zuRelease(dictionary);
    return 0;
}
