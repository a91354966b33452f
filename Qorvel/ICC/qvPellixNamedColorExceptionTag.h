// The printer maker's private named-colour exception tag ('P-EX'): for each
// named colour, the device values to print with spot-colour matching off, a
// colour override for all profiles and overrides for single profiles. The
// engine keeps and hands out the values; it does not act on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ICC/qvICCTag.h"

// An override for one profile.
struct qvPellixProfileOverride {
    // The profile's identifier as stored, no terminator.
    std::vector<uint8_t> m_vProfileID;
    // N device values, 16-bit fractions (65535 is 100 %).
    std::vector<uint16_t> m_vDeviceCoords;
    // Bit 0: show as percentages; other bits kept as read.
    uint8_t iExceptionFlags = 0;
};

// One named colour.
struct qvPellixNamedColorExceptionEntry {
    // Root of the colour's name; at most 31 bytes are stored.
    std::string m_strColorantNameRoot;
    // Bit 0: matching-off values apply; bit 1: colour override applies;
    // bits 2 and 3: show those as percentages; other bits kept as read.
    uint32_t m_uFlags = 0;
    std::vector<uint16_t> m_vSpotMatchingOffDeviceCoords;
    std::vector<uint16_t> m_vColorOverrideDeviceCoords;
    std::vector<qvPellixProfileOverride> m_vProfileOverrides;
};

class qvPellixNamedColorExceptionTag : public qvICCTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("P-EX");
    // Signature, reserved, counts and reserved bytes before the entries.
    static constexpr uint32_t kHeaderSize = 48;

    qvPellixNamedColorExceptionTag() = default;

    // Replaces the contents by the tag data at the reader's position. Counts
    // and lengths are checked against the bytes left before anything is set
    // aside for them (qvEndOfStreamException); an entry with N = 0 or an
    // override with an empty identifier raises qvICCTagDataException.
    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    // Writes the layout Read reads. Value lists whose length is not N, N = 0
    // with entries, and empty identifiers raise qvICCTagDataException before
    // anything is written.
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    uint32_t GetEntryCount() const { return static_cast<uint32_t>(m_vEntries.size()); }
    uint32_t GetDeviceCoordinateCount() const { return m_uDeviceCoordinateCount; }

    // False, with every output untouched, for an index at or past the entry
    // count; otherwise fills the outputs (the profile lists are replaced).
    bool GetEntry(uint32_t index, std::string& name, uint32_t& flags,
                  std::vector<uint16_t>& spotMatchingOffValues,
                  std::vector<uint16_t>& colorOverrideValues, std::vector<std::string>& profileIDs,
                  std::vector<std::vector<uint16_t>>& profileValues,
                  std::vector<uint8_t>& profileFlags) const;

    uint32_t m_uDeviceCoordinateCount = 0;
    std::vector<qvPellixNamedColorExceptionEntry> m_vEntries;

private:
    void CheckWritable() const;
};
