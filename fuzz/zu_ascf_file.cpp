// Arbitrary bytes as a saved ASCF model file, through zuLoadAscf and then the
// queries on the loaded model: channel count, evaluation of the paper, a solid
// and a mixture, and the best channel for a colour. The first byte chooses
// what the rest is: even, the file itself; odd, dictionary text that is
// compressed and enciphered here first, so that mutations reach the text and
// the model. Every call must answer with a status; nothing may crash, hang or
// read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "API/zuApi.h"
#include "Cryptography/qvBlowfish.h"
#include "System/qvCypherStream.h"
#include "System/qvFileStream.h"
#include "System/qvZipStream.h"
#include "Utilities/qvPath.h"
#include "qvFuzzScratch.h"

namespace {

void ZuAscfFuzzWrite(const std::string& path, bool layers, const uint8_t* data, uint32_t size) {
    std::remove(path.c_str());
    qvStreamPtr top(qvFileStream::Open(qvPath(path), 2));
    if (top.IsEmpty()) std::abort();
    if (layers) {
        const std::string key = qvCypherStream::GetDefaultKey();
        top = qvCypherStream::Create(
            qvBlowfish::Create(reinterpret_cast<const uint8_t*>(key.data()), static_cast<uint32_t>(key.size())),
            top, 2);
        top = qvZipStream::Create(top, 2);
    }
    top->Write(data, size);
    top->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static qvFuzzScratch folder("zu_ascf_file_fuzz");
    static zuHandle* key = zuCreateKey();
    if (size < 1 || size > 200000) return 0;
    const std::string path = folder.path + "/in.ascf";
    ZuAscfFuzzWrite(path, (data[0] & 1) != 0, data + 1, static_cast<uint32_t>(size - 1));
    zuHandle* model = nullptr;
    if (zuLoadAscf(key, path.c_str(), &model) != 0) {
        if (model != nullptr) std::abort();
        return 0;
    }
    uint32_t channels = 0;
    if (zuGetAscfNumChannels(key, model, &channels) != 0 || channels == 0 || channels > 15) std::abort();
    std::vector<double> in(size_t{channels} * 3, 0.0), out(9, 0.0);
    in[channels] = 1.0;
    for (uint32_t c = 0; c < channels; ++c) in[2 * size_t{channels} + c] = 0.5;
    zuDoubleList inList{channels, 3, in.data()};
    zuDoubleList outList{3, 3, out.data()};
    if (zuEvalAscf(key, model, &inList, &outList) != 0) std::abort();
    double labs[6] = {50.0, 10.0, -20.0, 95.0, 0.0, -2.0};
    zuDoubleList labList{3, 2, labs};
    uint32_t best = 0;
    if (zuSuggestBestAscfChannel(key, model, &labList, &best) == 0 && best >= channels) std::abort();
    zuRelease(model);
    return 0;
}
