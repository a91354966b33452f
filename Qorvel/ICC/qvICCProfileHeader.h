// The 128-byte header of an ICC profile as plain fields. It checks nothing
// itself: the profile validates the magic number and the class.
#pragma once

#include <cstdint>

#include "ICC/qvICCNumbers.h"
#include "System/qvCountedPointer.h"

// Declared ahead so that the pointer type exists before Clone uses it as its return type.
class qvICCProfileHeader;
typedef qvCountedPointer<qvICCProfileHeader> qvICCProfileHeaderPtr;

// Setters change their own field and nothing else: the size, for instance, is not recomputed here,
// so whoever writes a profile has to set it first.
class qvICCProfileHeader {
public:
    // Every field 0, except the creation date: the current UTC time.
    qvICCProfileHeader();

    // Takes 128 bytes from the reader's current position without seeking. Fields are filled
    // directly, so if the reader throws midway, those already read keep their new values.
    void Read(const qvICCReaderPtr& reader);
    // withProfileID false writes 16 zero bytes in place of the profile ID.
    void Write(const qvICCWriterPtr& writer, bool withProfileID) const;
    qvICCProfileHeaderPtr Clone() const;

    uint32_t GetSize() const { return size_; }
    void SetSize(uint32_t v) { size_ = v; }
    uint32_t GetCMM() const { return cmm_; }
    void SetCMM(uint32_t v) { cmm_ = v; }
    // The major version is in the top byte, so 4.0 is 0x04000000 and versions can be compared as
    // plain integers.
    uint32_t GetVersion() const { return version_; }
    void SetVersion(uint32_t v) { version_ = v; }
    uint32_t GetDeviceClass() const { return deviceClass_; }
    void SetDeviceClass(uint32_t v) { deviceClass_ = v; }
    uint32_t GetColorSpace() const { return colorSpace_; }
    void SetColorSpace(uint32_t v) { colorSpace_ = v; }
    uint32_t GetPCS() const { return pcs_; }
    void SetPCS(uint32_t v) { pcs_ = v; }
    const qvICCDateTime& GetDateTime() const { return dateTime_; }
    void SetDateTime(const qvICCDateTime& v) { dateTime_ = v; }
    uint32_t GetMagicNumber() const { return magicNumber_; }
    void SetMagicNumber(uint32_t v) { magicNumber_ = v; }
    uint32_t GetPlatform() const { return platform_; }
    void SetPlatform(uint32_t v) { platform_ = v; }
    // Flags, manufacturer and model have no setter; they change only through Read or by assigning
    // a whole header.
    uint32_t GetFlags() const { return flags_; }
    uint32_t GetManufacturer() const { return manufacturer_; }
    uint32_t GetModel() const { return model_; }
    // Bytes 56-59, then bytes 60-63; writable.
    uint32_t (&GetAttributes())[2] { return attributes_; }
    const uint32_t (&GetAttributes() const)[2] { return attributes_; }
    uint32_t GetRenderingIntent() const { return renderingIntent_; }
    void SetRenderingIntent(uint32_t v) { renderingIntent_ = v; }
    const qvICCFixedXYZNumber& GetIlluminant() const { return illuminant_; }
    void SetIlluminant(const qvICCFixedXYZNumber& v) { illuminant_ = v; }
    uint32_t GetCreator() const { return creator_; }
    void SetCreator(uint32_t v) { creator_ = v; }
    const uint8_t (&GetProfileID() const)[16] { return profileID_; }
    // The array reference fixes the length at compile time: only an array of exactly 16 bytes is
    // accepted, not a bare pointer.
    void SetProfileID(const uint8_t (&id)[16]);

private:
    uint32_t size_ = 0;
    uint32_t cmm_ = 0;
    uint32_t version_ = 0;
    uint32_t deviceClass_ = 0;
    uint32_t colorSpace_ = 0;
    uint32_t pcs_ = 0;
    qvICCDateTime dateTime_;
    uint32_t magicNumber_ = 0;
    uint32_t platform_ = 0;
    uint32_t flags_ = 0;
    uint32_t manufacturer_ = 0;
    uint32_t model_ = 0;
    uint32_t attributes_[2] = {0, 0};
    uint32_t renderingIntent_ = 0;
    qvICCFixedXYZNumber illuminant_;
    uint32_t creator_ = 0;
    uint8_t profileID_[16] = {};
    // Bytes 100-127. They have no accessor and are only carried from Read to Write.
    uint8_t reserved_[28] = {};
};
