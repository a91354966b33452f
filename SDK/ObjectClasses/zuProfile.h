// The ICC profile behind a "Prof" handle.
#pragma once

#include <cstdint>

#include "ICC/qvICCProfile.h"
#include "ObjectClasses/zuObject.h"
#include "Utilities/qvPath.h"

// Shares one profile; the calls on the handle lock the object while they
// read or change it. The object does not remember where the profile came from.
class zuProfile : public TzuObject<qvICCProfile> {
public:
    static constexpr uint32_t kHandleType = zuTypeProfile;

    explicit zuProfile(const qvICCProfilePtr& profile) : TzuObject<qvICCProfile>(profile) {}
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
};
