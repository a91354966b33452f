// Reads arbitrary bytes as an ICC profile, whole and on demand, loads every
// tag and writes the profile back (byte copy and serialised). Any failure must
// be one of the engine's exceptions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagRegistry.h"
#include "System/qvMemoryStream.h"

namespace {

qvMemoryStreamPtr StreamOver(const uint8_t* data, size_t size) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    if (size != 0) stream->Write(data, static_cast<uint32_t>(size));
    stream->SetPosition(0);
    return stream;
}

void Exercise(const uint8_t* data, size_t size, bool onDemand) {
    try {
        qvICCProfilePtr profile = qvICCProfile::Create(StreamOver(data, size), onDemand);
        qvMemoryStreamPtr copy = qvMemoryStream::Create();
        profile->Write(copy, true);
        std::vector<uint32_t> signatures;
        profile->GetTagSignatures(signatures);
        for (uint32_t s : signatures) {
            try {
                const qvICCProfile& constProfile = *profile;
                constProfile.GetTag(s);
                std::vector<uint8_t> raw;
                profile->GetRawTagData(s, raw);
            } catch (const qvException&) {
            }
        }
        profile->RemoveTag(0);
        qvMemoryStreamPtr out = qvMemoryStream::Create();
        profile->Save(out);
    } catch (const qvException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    if (size > (1u << 20)) return 0;
    Exercise(data, size, true);
    Exercise(data, size, false);
    return 0;
}
