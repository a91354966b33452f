// The video-card gamma tag 'vcgt' of display profiles: the curves to load into
// the graphics card's (or the monitor's) lookup table for the profile to hold,
// either as three tables or as a gamma formula per channel.
#pragma once

#include <cstdint>
#include <vector>

#include "ICC/qvICCTag.h"

class qvVideoCardGammaTag;
typedef qvCountedPointer<qvVideoCardGammaTag> qvVideoCardGammaTagPtr;

class qvVideoCardGammaTag : public qvICCTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("vcgt");
    static constexpr uint32_t kTableType = 0;
    static constexpr uint32_t kFormulaType = 1;

    // A formula of gamma 1 from 0 to 1 on every channel.
    qvVideoCardGammaTag() = default;
    qvVideoCardGammaTag(const qvVideoCardGammaTag&) = default;

    static qvVideoCardGammaTagPtr Create();
    // A table tag of the three lists; lists SetTable refuses give a default tag.
    static qvVideoCardGammaTagPtr Create(const std::vector<uint16_t>& red,
                                         const std::vector<uint16_t>& green,
                                         const std::vector<uint16_t>& blue);

    // Reads a table (3 channels of 1- or 2-byte entries, 18 + 3 x entries x
    // entry size bytes, or 6 bytes more) or a formula (48 bytes). A size of 0
    // raises qvArgumentNullException; a wrong type signature, another table
    // layout or a size that does not fit raises qvICCTagTypeException; nothing
    // beyond the size is read and the tag is unchanged when reading fails.
    // Other gamma types are kept with nothing read after them.
    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    // Writes the tag as read or set; table entries in their entry size.
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    // Makes this a table tag of 3 channels with 2-byte entries. Lists of
    // different lengths, or longer than 65535 entries, return false and leave
    // the tag unchanged.
    bool SetTable(const std::vector<uint16_t>& red, const std::vector<uint16_t>& green,
                  const std::vector<uint16_t>& blue);

    uint32_t GetGammaType() const { return m_GammaType; }
    uint16_t GetChannelCount() const { return m_ChannelCount; }
    uint16_t GetEntryCount() const { return m_EntryCount; }
    uint16_t GetEntrySize() const { return m_EntrySize; }
    // The tables scaled to 0..1 (entry / 65535).
    void GetTable(std::vector<double>& red, std::vector<double>& green,
                  std::vector<double>& blue) const;
    // The formula's exponent, output at 0 and output at 1 of channel 0 (red),
    // 1 (green) or 2 (blue); another channel raises qvArgumentOutOfRangeException.
    double GetGamma(uint32_t channel) const;
    double GetMin(uint32_t channel) const;
    double GetMax(uint32_t channel) const;

private:
    uint32_t m_GammaType = kFormulaType;
    int32_t m_Gamma[3] = {0x00010000, 0x00010000, 0x00010000};
    int32_t m_Min[3] = {0, 0, 0};
    int32_t m_Max[3] = {0x00010000, 0x00010000, 0x00010000};
    uint16_t m_ChannelCount = 3;
    uint16_t m_EntryCount = 0;
    uint16_t m_EntrySize = 2;
    std::vector<uint16_t> m_RedTable;
    std::vector<uint16_t> m_GreenTable;
    std::vector<uint16_t> m_BlueTable;
};
