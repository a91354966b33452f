/*
 * Reads, holds and writes the display curves of a video-card gamma tag, either as three 16-bit
 * tables or as nine fixed-point formula numbers. The gamma type decides which of the two forms
 * Read parses and Write emits. Read and SetTable build new tables in local vectors and swap them
 * in last, so the counts and the tables change together. Entries are held on the 16-bit scale
 * whatever their stored size; the entry size matters again only when Write narrows them. The
 * getters turn the stored integers into fractions and do not look at the gamma type.
 */
#include "ICC/qvVideoCardGammaTag.h"

#include "ICC/qvICCTagFactory.h"
#include "Utilities/qvException.h"

QV_ICC_DEFAULT_TAG_FACTORY(qvVideoCardGammaTag);

namespace {

constexpr uint32_t kVideoCardGammaHeaderSize = 12;    // signature, reserved, gamma type
// The 12 header bytes plus nine 4-byte numbers: 12 + 9 x 4 = 48.
constexpr uint32_t kVideoCardGammaFormulaSize = 48;
// The 12 header bytes plus the three 16-bit fields for channels, entries and entry size.
constexpr uint32_t kVideoCardGammaTableHeaderSize = 18;

// Fills the table to the length it already has, so the caller must size it first. Any entry size
// other than 2 is taken as one byte; Read has refused everything but 1 and 2 by then.
void VideoCardGammaReadEntries(const qvICCReaderPtr& reader, uint16_t entrySize,
                               std::vector<uint16_t>& table) {
    if (entrySize == 2) {
        if (!table.empty()) reader->ReadArray(table.data(), static_cast<uint32_t>(table.size()));
        return;
    }
    // One byte per entry: k stands for k / 255, held as k x 257 on the 16-bit scale.
    for (uint16_t& entry : table) {
        uint8_t value = 0;
        reader->ReadUInt8(value);
        // Multiplying by 257 repeats the byte in both halves, so the ends of the range map
        // exactly: 0 stays 0, 128 becomes 32896 and 255 becomes 65535.
        entry = static_cast<uint16_t>(value * 257u);
    }
}

void VideoCardGammaWriteEntries(const qvICCWriterPtr& writer, uint16_t entrySize,
                                const std::vector<uint16_t>& table, uint16_t count) {
    // The loop indexes by count, not by the table's own length, so a shorter table has to stop
    // here.
    if (table.size() < count) throw qvICCTagDataException(QV_HERE);
    for (uint16_t i = 0; i < count; ++i) {
        if (entrySize == 1) {
            // Rounds to the nearest byte and undoes the widening done on reading: 32896 x 255 +
            // 32767 = 8421247, and divided by 65535 that gives 128 again. The largest product,
            // 65535 x 255, still fits in 32 bits.
            writer->WriteUInt8(static_cast<uint8_t>((table[i] * 255u + 32767u) / 65535u));
        } else {
            writer->WriteUInt16(table[i]);
        }
    }
}

}  // namespace

qvVideoCardGammaTagPtr qvVideoCardGammaTag::Create() {
    return qvVideoCardGammaTagPtr(new qvVideoCardGammaTag());
}

qvVideoCardGammaTagPtr qvVideoCardGammaTag::Create(const std::vector<uint16_t>& red,
                                                   const std::vector<uint16_t>& green,
                                                   const std::vector<uint16_t>& blue) {
    qvVideoCardGammaTagPtr tag(new qvVideoCardGammaTag());
    tag->SetTable(red, green, blue);
    return tag;
}

qvICCTagPtr qvVideoCardGammaTag::Clone() const { return qvICCTagPtr(new qvVideoCardGammaTag(*this)); }

void qvVideoCardGammaTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    if (size == 0 || reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (size < kVideoCardGammaHeaderSize) throw qvICCTagTypeException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    uint32_t gammaType = 0;
    reader->ReadUInt32(gammaType);

    if (gammaType == kFormulaType) {
        if (size != kVideoCardGammaFormulaSize) throw qvICCTagTypeException(QV_HERE);
        // All nine numbers go into a local array first, so a read that throws halfway leaves the
        // members as they were.
        int32_t values[9];
        for (int32_t& v : values) reader->ReadInt32(v);
        for (int c = 0; c < 3; ++c) {
            // The file groups the numbers by channel (gamma, min, max), so green takes values 3, 4
            // and 5.
            m_Gamma[c] = values[3 * c];
            m_Min[c] = values[3 * c + 1];
            m_Max[c] = values[3 * c + 2];
        }
        m_GammaType = gammaType;
        return;
    }
    if (gammaType != kTableType) {
        // For an unknown type only the type number is kept, and Write then emits the tag start and
        // that number alone.
        m_GammaType = gammaType;
        return;
    }

    if (size < kVideoCardGammaTableHeaderSize) throw qvICCTagTypeException(QV_HERE);
    uint16_t channelCount = 0, entryCount = 0, entrySize = 0;
    reader->ReadUInt16(channelCount);
    reader->ReadUInt16(entryCount);
    reader->ReadUInt16(entrySize);
    if (channelCount != 3 || (entrySize != 1 && entrySize != 2)) throw qvICCTagTypeException(QV_HERE);
    // The directory may count 6 bytes of padding after the tables.
    const uint64_t needed = uint64_t(kVideoCardGammaTableHeaderSize) +
                            uint64_t(channelCount) * entrySize * entryCount;
    // With 256 two-byte entries needed is 18 + 3 x 2 x 256 = 1554, so sizes 1554 and 1560 are
    // accepted and all others refused.
    if (needed != size && needed + 6 != size) throw qvICCTagTypeException(QV_HERE);
    // Asked before the vectors are allocated, so that a large entry count is held against the
    // reader first.
    qvICCRequire(reader, needed - kVideoCardGammaTableHeaderSize);
    std::vector<uint16_t> red(entryCount), green(entryCount), blue(entryCount);
    VideoCardGammaReadEntries(reader, entrySize, red);
    VideoCardGammaReadEntries(reader, entrySize, green);
    VideoCardGammaReadEntries(reader, entrySize, blue);
    m_GammaType = gammaType;
    m_ChannelCount = channelCount;
    m_EntryCount = entryCount;
    m_EntrySize = entrySize;
    // Nothing from the type assignment onwards can throw, which keeps counts and tables in step.
    m_RedTable.swap(red);
    m_GreenTable.swap(green);
    m_BlueTable.swap(blue);
}

void qvVideoCardGammaTag::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    qvICCWriteTagStart(writer, kTypeSignature);
    writer->WriteUInt32(m_GammaType);
    if (m_GammaType == kFormulaType) {
        for (int c = 0; c < 3; ++c) {
            writer->WriteInt32(m_Gamma[c]);
            writer->WriteInt32(m_Min[c]);
            writer->WriteInt32(m_Max[c]);
        }
    } else if (m_GammaType == kTableType) {
        // These three fields and the red, green, blue order must mirror Read. Padding that Read
        // accepted is not written back.
        writer->WriteUInt16(m_ChannelCount);
        writer->WriteUInt16(m_EntryCount);
        writer->WriteUInt16(m_EntrySize);
        VideoCardGammaWriteEntries(writer, m_EntrySize, m_RedTable, m_EntryCount);
        VideoCardGammaWriteEntries(writer, m_EntrySize, m_GreenTable, m_EntryCount);
        VideoCardGammaWriteEntries(writer, m_EntrySize, m_BlueTable, m_EntryCount);
    }
}

bool qvVideoCardGammaTag::SetTable(const std::vector<uint16_t>& red,
                                   const std::vector<uint16_t>& green,
                                   const std::vector<uint16_t>& blue) {
    // The entry count is stored in 16 bits, hence the limit of 65535. Three empty lists pass and
    // give a table tag with no entries.
    if (red.size() != green.size() || red.size() != blue.size() || red.size() > 0xFFFF) {
        return false;
    }
    // The copies are made before any member changes, so a failed allocation leaves the tag intact.
    std::vector<uint16_t> r(red), g(green), b(blue);
    m_ChannelCount = 3;
    m_EntryCount = static_cast<uint16_t>(red.size());
    m_EntrySize = 2;
    m_RedTable.swap(r);
    m_GreenTable.swap(g);
    m_BlueTable.swap(b);
    m_GammaType = kTableType;
    return true;
}

void qvVideoCardGammaTag::GetTable(std::vector<double>& red, std::vector<double>& green,
                                   std::vector<double>& blue) const {
    red.resize(m_RedTable.size());
    green.resize(m_GreenTable.size());
    blue.resize(m_BlueTable.size());
    for (size_t i = 0; i < m_RedTable.size(); ++i) red[i] = m_RedTable[i] / 65535.0;
    for (size_t i = 0; i < m_GreenTable.size(); ++i) green[i] = m_GreenTable[i] / 65535.0;
    for (size_t i = 0; i < m_BlueTable.size(); ++i) blue[i] = m_BlueTable[i] / 65535.0;
}

double qvVideoCardGammaTag::GetGamma(uint32_t channel) const {
    if (channel > 2) throw qvArgumentOutOfRangeException(QV_HERE);
    // The numbers are signed with 16 fraction bits: 0x00010000 gives 1.0 and 0x00023333 gives
    // about 2.2.
    return m_Gamma[channel] / 65536.0;
}

double qvVideoCardGammaTag::GetMin(uint32_t channel) const {
    if (channel > 2) throw qvArgumentOutOfRangeException(QV_HERE);
    return m_Min[channel] / 65536.0;
}

double qvVideoCardGammaTag::GetMax(uint32_t channel) const {
    if (channel > 2) throw qvArgumentOutOfRangeException(QV_HERE);
    return m_Max[channel] / 65536.0;
}
