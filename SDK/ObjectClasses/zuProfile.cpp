/*
 * Loads, saves and shares an ICC profile. Both loaders fill a memory stream and hand it to
 * ZuProfileRead, which wraps the parsed profile in a new object owned by the caller. A device link
 * can be kept beside it, tagged with a change count.
 */
#include "ObjectClasses/zuProfile.h"

#include <memory>

#include "CoordinateTransforms/qvDeviceLinkTransformation.h"
#include "System/qvFileStream.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"

namespace {

zuProfile* ZuProfileRead(const qvStreamPtr& memory) {
    // Both loaders have just written the stream, so it must be rewound before reading.
    memory->SetPosition(0);
    qvICCProfilePtr profile = qvICCProfile::Create();
    profile->Read(memory, true);
    return new zuProfile(profile);
}

}  // namespace

zuProfile::zuProfile(const qvICCProfilePtr& profile) : TzuObject<qvICCProfile>(profile) {}

zuProfile::~zuProfile() = default;

// The pointer stays owned here and lasts until the next KeepDeviceLink or the object's end.
qvDeviceLinkTransformation* zuProfile::KeptDeviceLink(uint64_t changes) const {
    return keptLinkChanges_ == changes ? keptLink_.get() : nullptr;
}

void zuProfile::KeepDeviceLink(std::unique_ptr<qvDeviceLinkTransformation> link, uint64_t changes) {
    keptLink_ = std::move(link);
    keptLinkChanges_ = changes;
}

zuProfile* zuProfile::LoadFromFile(const qvPath& path) {
    const qvStreamPtr file(qvFileStream::Open(path));
    const qvStreamPtr memory(qvMemoryStream::Create());
    qvStream::Copy(memory, file);
    return ZuProfileRead(memory);
}

zuProfile* zuProfile::LoadFromBuffer(const uint8_t* data, const uint32_t& size) {
    if (data == nullptr || size == 0) throw qvArgumentNullException("ObjectClasses/zuProfile", __LINE__);
    const qvStreamPtr memory(qvMemoryStream::Create());
    memory->Write(data, size);
    return ZuProfileRead(memory);
}

void zuProfile::Save(const qvPath& path) const {
    const qvStreamPtr file(qvFileStream::Open(path, 2));
    // Tested outside the try below, so a file that could not be opened is not removed.
    if (!file)
        throw qvArgumentInvalidException("Path could not be written to. Path invalid, or file exists.",
                                         "ObjectClasses/zuProfile", __LINE__);
    // Closing writes out what the stream still holds: a failure there is a
    // failed save, which leaves no part of a file behind.
    try {
        object_->Save(file);
        file->Close();
    } catch (...) {
        path.RemoveFile();
        throw;
    }
}

// Unlike the path version, this neither closes the stream nor cleans up after a failure.
void zuProfile::Save(const qvStreamPtr& stream) const { object_->Save(stream); }
