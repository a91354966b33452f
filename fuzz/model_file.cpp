// Arbitrary bytes as a saved model file, through zuLoadForwardModel: the
// reading stack (Blowfish, zlib, dictionary text), the forward-model factory,
// then one evaluation of the model and a save of it. The first byte chooses
// what the rest is: 0 the file itself; 1 dictionary text that is compressed
// and enciphered here first, so that mutations reach the text and the models;
// 2 compressed data that is enciphered here first, so that they reach the
// zlib layer; 3 text enciphered without compression (the older form). Every
// call must answer with a status; nothing may crash, hang or read out of
// bounds. A model that loads (from an input of up to 8 KB) saves to a file
// that loads, with the same channels, and saves again to the same bytes. A file of a spectral model
// goes through zuLoadAdjustableForwardModel too (the other models it
// refuses after the same load), whose check must keep every model it takes
// usable: its parameters are read and it converts back to a plain model.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "Cryptography/qvBlowfish.h"
#include "ForwardModels/qvSpectralForwardModel.h"
#include "ObjectClasses/zuForwardModel.h"
#include "System/qvCypherStream.h"
#include "System/qvFileStream.h"
#include "System/qvZipStream.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"

namespace {

struct ZuModelFileFuzzFolder {
    std::string path;
    ZuModelFileFuzzFolder() {
        char pattern[] = "/tmp/zu_model_file_fuzz_XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path = std::string(pattern) + "/";
    }
    ~ZuModelFileFuzzFolder() {
        for (const char* name : {"in.fwd", "out.fwd"}) std::remove((path + name).c_str());
        rmdir(path.c_str());
    }
};

// Writes the bytes to the file, through the chosen layers.
void ZuModelFileFuzzWrite(const std::string& path, int form, const uint8_t* data, uint32_t size) {
    std::remove(path.c_str());
    qvStreamPtr top(qvFileStream::Open(qvPath(path), 2));
    if (top.IsEmpty()) std::abort();
    if (form != 0) {
        const std::string key = qvCypherStream::GetDefaultKey();
        top = qvCypherStream::Create(
            qvBlowfish::Create(reinterpret_cast<const uint8_t*>(key.data()), static_cast<uint32_t>(key.size())),
            top, 2);
    }
    if (form == 1) top = qvZipStream::Create(top, 2);
    top->Write(data, size);
    top->Close();
}

std::vector<uint8_t> ZuModelFileFuzzRead(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) std::abort();
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return bytes;
}

// The largest input whose model is saved and read back.
constexpr size_t kZuModelFileRoundTripBytes = 8192;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ZuModelFileFuzzFolder folder;
    static zuHandle* key = zuCreateKey();
    if (size < 1 || size > 200000) return 0;
    const std::string in = folder.path + "in.fwd";
    try {
        ZuModelFileFuzzWrite(in, data[0] % 4, data + 1, static_cast<uint32_t>(size - 1));
    } catch (const qvException&) {
        std::abort();
    }
    zuHandle* model = nullptr;
    const zuStatus status = zuLoadForwardModel(key, in.c_str(), &model);
    if (status != 0) {
        if (model != nullptr) std::abort();
        return 0;
    }
    if (model == nullptr) std::abort();
    if (dynamic_cast<const qvSpectralForwardModel*>(zuHandleObject<zuForwardModel>(model)->GetObject().Get())) {
        zuHandle* adjustable = nullptr;
        if (zuLoadAdjustableForwardModel(key, in.c_str(), &adjustable) == 0) {
            if (adjustable == nullptr) std::abort();
            zuHandle* parameters = nullptr;
            if (zuGetAdjustableForwardModelParameters(key, adjustable, nullptr, &parameters) == 0)
                zuRelease(parameters);
            zuHandle* plain = nullptr;
            if (zuConvertAdjustableForwardModelToForwardModel(key, adjustable, &plain) != 0) std::abort();
            zuRelease(plain);
            zuRelease(adjustable);
        } else if (adjustable != nullptr) {
            std::abort();
        }
    }
    uint32_t channels = 0;
    if (zuGetForwardModelNumChannels(key, model, &channels) != 0) std::abort();
    if (channels <= 64) {
        std::vector<double> device(channels, 0.5);
        double lab[3] = {0, 0, 0};
        zuDoubleList inList{channels, 1, device.data()};
        zuDoubleList outList{3, 1, lab};
        zuEvalForwardModel(key, model, &inList, &outList);
    }
    // A saved model loads, and saves to the same file. The round trip reads
    // and writes the model twice more: it is left to the smaller inputs, so
    // that a run stays short (the text of a large model is read byte by byte).
    const std::string out = folder.path + "out.fwd";
    std::remove(out.c_str());
    if (size <= kZuModelFileRoundTripBytes && zuSaveForwardModel(key, model, out.c_str()) == 0) {
        const std::vector<uint8_t> saved = ZuModelFileFuzzRead(out);
        zuHandle* again = nullptr;
        uint32_t againChannels = 0;
        if (zuLoadForwardModel(key, out.c_str(), &again) != 0 ||
            zuGetForwardModelNumChannels(key, again, &againChannels) != 0 || againChannels != channels)
            std::abort();
        std::remove(out.c_str());
        if (zuSaveForwardModel(key, again, out.c_str()) != 0 || ZuModelFileFuzzRead(out) != saved) std::abort();
        zuRelease(again);
    }
    zuRelease(model);
    return 0;
}
