// The ICC profile behind a "Prof" handle.
#pragma once

#include <cstdint>
#include <memory>

#include "ICC/qvICCProfile.h"
#include "ObjectClasses/zuObject.h"
#include "Utilities/qvPath.h"

// Shares one profile; the calls on the handle lock the object while they
// read or change it. The object does not remember where the profile came from.
class qvDeviceLinkTransformation;

class zuProfile : public TzuObject<qvICCProfile> {
public:
    static constexpr uint32_t kHandleType = zuTypeProfile;

    explicit zuProfile(const qvICCProfilePtr& profile);
    ~zuProfile() override;

    // The file is copied into memory and closed; tags are read from that
    // copy when first asked for. Engine exceptions pass unchanged.
    static zuProfile* LoadFromFile(const qvPath& path);
    // The bytes are copied; null data or a zero count raise
    // qvArgumentNullException.
    static zuProfile* LoadFromBuffer(const uint8_t* data, const uint32_t& size);
    // Writes to a path where nothing exists yet (qvArgumentInvalidException
    // otherwise).
    void Save(const qvPath& path) const;
    // Writes the held profile into the stream.
    void Save(const qvStreamPtr& stream) const;

    // The device-link transformation the double-list call made from the
    // profile, kept for the next such call on the handle while the profile's
    // change count is the one given when it was kept; null otherwise. Read
    // and kept under the object's lock.
    qvDeviceLinkTransformation* KeptDeviceLink(uint64_t changes) const;
    void KeepDeviceLink(std::unique_ptr<qvDeviceLinkTransformation> link, uint64_t changes);

private:
    std::unique_ptr<qvDeviceLinkTransformation> keptLink_;
    uint64_t keptLinkChanges_ = 0;
};
