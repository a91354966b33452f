// The named colour tag 'ncl2': spot colours by name, each with its PCS value
// and its device values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ICC/qvICCNumbers.h"
#include "ICC/qvICCTag.h"

// One spot colour. It is filled by Read and has no setters; the number of device values is the
// length of deviceValues_, not a field of its own.
class qvICCNamedColorEntry {
public:
    qvICCNamedColorEntry() = default;

    void GetValues(std::string& rootName, qvICCPCSCoordinate& pcs,
                   std::vector<uint16_t>& deviceValues) const {
        rootName = rootName_;
        pcs = pcs_;
        deviceValues = deviceValues_;
    }
    uint32_t GetDeviceCoordinateCount() const {
        return static_cast<uint32_t>(deviceValues_.size());
    }
    // The same values in place, without copies.
    const std::string& GetRootName() const { return rootName_; }
    // The three numbers are raw 16-bit values; whoever reads them must know whether they are Lab
    // or XYZ.
    const qvICCPCSCoordinate& GetPCSCoordinate() const { return pcs_; }
    const std::vector<uint16_t>& GetDeviceValues() const { return deviceValues_; }

    // One colour record with deviceCoordinateCount device values.
    void Read(const qvICCReaderPtr& reader, uint32_t deviceCoordinateCount);
    // Writes no count, so the record can be read back only with the device value count kept by the
    // tag.
    void Write(const qvICCWriterPtr& writer) const;

private:
    std::string rootName_;
    qvICCPCSCoordinate pcs_;
    std::vector<uint16_t> deviceValues_;
};

class qvICCNamedColorTag : public qvICCTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("ncl2");

    qvICCNamedColorTag() = default;

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    // Copies the whole colour list, so a profile that stores the clone is not affected by a later
    // Read into this object.
    qvICCTagPtr Clone() const override;

    uint32_t GetVendorFlags() const { return vendorFlags_; }
    uint32_t GetDeviceCoordinateCount() const { return deviceCoordinateCount_; }
    const std::string& GetPrefix() const { return prefix_; }
    const std::string& GetSuffix() const { return suffix_; }
    uint32_t GetColorCount() const { return static_cast<uint32_t>(colors_.size()); }
    const std::vector<qvICCNamedColorEntry>& GetColors() const { return colors_; }

private:
    uint32_t vendorFlags_ = 0;
    // Length that the device values of each entry must have; Write throws on a mismatch.
    uint32_t deviceCoordinateCount_ = 0;
    // Prefix and suffix are held once for the tag; GetRootName of an entry returns the name
    // without them.
    std::string prefix_;
    std::string suffix_;
    std::vector<qvICCNamedColorEntry> colors_;
};
