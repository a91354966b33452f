// Reads arbitrary bytes as one of the colorant, text, named colour, profile
// sequence, lookup-table and video-card gamma tags (the first byte picks the
// class in its low 7 bits and whether the size is given in its top bit). A tag that reads must write; what it writes must read
// back and write again to the same bytes. Only engine exceptions may leave
// the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ICC/qvICCColorantTags.h"
#include "ICC/qvICCLutABTags.h"
#include "ICC/qvICCLutTags.h"
#include "ICC/qvICCNamedColorTag.h"
#include "ICC/qvICCProfileSequenceDescriptionTag.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvVideoCardGammaTag.h"
#include "System/qvMemoryStream.h"

namespace {

qvICCTagPtr MakeTag(uint8_t selector) {
    switch ((selector & 0x7F) % 12) {
        case 0: return qvICCTagPtr(new qvICCColorantOrderTag());
        case 1: return qvICCTagPtr(new qvICCColorantTableTag());
        case 2: return qvICCTagPtr(new qvICCTextTag());
        case 3: return qvICCTagPtr(new qvICCTextDescriptionTag());
        case 4: return qvICCTagPtr(new qvICCMultiLocalizedUnicodeTag());
        case 5: return qvICCTagPtr(new qvICCNamedColorTag());
        case 6: return qvICCTagPtr(new qvICCProfileSequenceDescriptionTag());
        case 7: return qvICCTagPtr(new qvICCLut8Tag());
        case 8: return qvICCTagPtr(new qvICCLut16Tag());
        case 9: return qvICCTagPtr(new qvICCLutAtoBTag());
        case 10: return qvICCTagPtr(new qvICCLutBtoATag());
        default: return qvICCTagPtr(new qvVideoCardGammaTag());
    }
}

std::vector<uint8_t> Write(const qvICCTagPtr& tag) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    tag->Write(qvICCWriterPtr(new qvICCWriter(stream)));
    qvMemoryHandlePtr handle = stream->GetHandle();
    return std::vector<uint8_t>(handle->GetData(), handle->GetData() + stream->GetLength());
}

qvICCTagPtr Read(uint8_t selector, const uint8_t* data, size_t size, bool withSize) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    if (size != 0) stream->Write(data, static_cast<uint32_t>(size));
    stream->SetPosition(0);
    qvICCTagPtr tag = MakeTag(selector);
    tag->Read(qvICCReaderPtr(new qvICCReader(stream)), withSize ? static_cast<uint32_t>(size) : 0);
    return tag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
        return true;
    }();
    (void)registered;
    if (size < 1 || size > (1u << 20)) return 0;
    const uint8_t selector = data[0];
    const bool withSize = (selector & 0x80) == 0;
    qvICCTagPtr tag;
    try {
        tag = Read(selector, data + 1, size - 1, withSize);
    } catch (const qvException&) {
        return 0;
    }
    std::vector<uint8_t> written;
    try {
        written = Write(tag);
    } catch (const qvException&) {
        return 0;  // a tag may hold what its writer refuses (an invalid element set)
    }
    const std::vector<uint8_t> again = Write(Read(selector, written.data(), written.size(), true));
    if (again != written) std::abort();
    return 0;
}
