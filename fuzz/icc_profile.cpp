// Reads arbitrary bytes as an ICC profile, whole and on demand, loads every
// tag and writes the profile back (byte copy and serialised). Any failure must
// be one of the engine's exceptions. A profile that serialises must load
// again with the same tags, and serialise to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

std::vector<uint8_t> BytesOf(const qvMemoryStreamPtr& stream) {
    qvMemoryHandlePtr handle = stream->GetHandle();
    return std::vector<uint8_t>(handle->GetData(), handle->GetData() + stream->GetLength());
}

// The profile serialised from its tags (not copied from its source).
std::vector<uint8_t> Serialised(qvICCProfile& profile) {
    profile.GetHeader();  // the writable header marks the profile changed
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    profile.Save(out);
    return BytesOf(out);
}

void RoundTrip(qvICCProfile& profile) {
    std::vector<uint8_t> saved;
    try {
        saved = Serialised(profile);
    } catch (const qvException&) {
        return;  // the writer may refuse what the reader took (an invalid element set)
    }
    std::vector<uint32_t> before, after;
    profile.GetTagSignatures(before);
    qvICCProfilePtr again;
    std::vector<uint8_t> resaved;
    try {
        again = qvICCProfile::Create(StreamOver(saved.data(), saved.size()), true);
        again->GetTagSignatures(after);
        resaved = Serialised(*again);
    } catch (const qvException&) {
        std::abort();  // a saved profile that does not load
    }
    if (before != after || resaved != saved) std::abort();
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
        RoundTrip(*profile);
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
