// Loads arbitrary bytes as dictionary text. A load reports its outcome as a
// status; nothing may be raised, crash, hang or read out of bounds. A document
// that loads is saved and loaded again and must give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"
#include "qvFuzzNonFinite.h"

namespace {

std::string SaveText(const qvDictionary& d) {
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    if (d.Save(out) != 0) std::abort();
    qvMemoryHandlePtr handle = out->GetHandle();
    if (handle->GetSize() == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(handle->GetData()), handle->GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvMemoryStreamPtr in = qvMemoryStream::Create();
    if (size > 0) in->Write(data, static_cast<uint32_t>(size));
    in->SetPosition(0);
    qvDictionary d;
    std::string error;
    int32_t status = d.Load(in, &error);
    if (status != 0) return 0;

    std::string text = SaveText(d);
    qvMemoryStreamPtr again = qvMemoryStream::Create();
    again->Write(text);
    again->SetPosition(0);
    qvDictionary reloaded;
    if (reloaded.Load(again, &error) != 0) std::abort();
    if (SaveText(reloaded) != text) std::abort();
    return 0;
}
