#include "ICC/qvPellixNamedColorExceptionTag.h"

#include "ICC/qvICCFixedText.h"
#include "ICC/qvICCTagFactory.h"
#include "Utilities/qvException.h"

QV_ICC_DEFAULT_TAG_FACTORY(qvPellixNamedColorExceptionTag);

namespace {

constexpr uint32_t kNameWidth = 32;
constexpr uint32_t kEntryReserved = 16;
constexpr uint32_t kHeaderReserved = 32;

void ReadValues(const qvICCReaderPtr& reader, std::vector<uint16_t>& values, uint32_t count) {
    qvICCRequire(reader, 2ull * count);
    values.assign(count, 0);
    reader->ReadArray(values.data(), count);
}

void WriteValues(const qvICCWriterPtr& writer, const std::vector<uint16_t>& values) {
    for (uint16_t v : values) writer->WriteUInt16(v);
}

void WriteZeros(const qvICCWriterPtr& writer, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) writer->WriteUInt8(0);
}

}  // namespace

void qvPellixNamedColorExceptionTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (size < kHeaderSize) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    uint32_t entryCount = 0;
    reader->ReadUInt32(entryCount);
    reader->ReadUInt32(m_uDeviceCoordinateCount);
    qvICCSkip(reader, kHeaderReserved);
    const uint64_t n = m_uDeviceCoordinateCount;
    if (entryCount > 0 && n == 0) {
        throw qvICCTagDataException("P-EX entries without device values", QV_HERE);
    }

    // Every entry takes at least its fixed part.
    const uint64_t entryMinimum = kNameWidth + 8 + 4 * n + kEntryReserved;
    if (entryCount > qvICCRemaining(reader) / entryMinimum) {
        throw qvEndOfStreamException(QV_HERE);
    }
    m_vEntries.resize(entryCount);
    for (qvPellixNamedColorExceptionEntry& entry : m_vEntries) {
        entry.m_strColorantNameRoot = qvICCReadFixedText(reader, kNameWidth);
        uint32_t overrideCount = 0;
        reader->ReadUInt32(overrideCount);
        reader->ReadUInt32(entry.m_uFlags);
        ReadValues(reader, entry.m_vSpotMatchingOffDeviceCoords, m_uDeviceCoordinateCount);
        ReadValues(reader, entry.m_vColorOverrideDeviceCoords, m_uDeviceCoordinateCount);
        qvICCSkip(reader, kEntryReserved);

        // Every override takes at least its length, one identifier byte,
        // its values and its flags.
        const uint64_t overrideMinimum = 4 + 1 + 2 * n + 1;
        if (overrideCount > qvICCRemaining(reader) / overrideMinimum) {
            throw qvEndOfStreamException(QV_HERE);
        }
        entry.m_vProfileOverrides.resize(overrideCount);
        for (qvPellixProfileOverride& profile : entry.m_vProfileOverrides) {
            uint32_t length = 0;
            reader->ReadUInt32(length);
            if (length == 0) {
                throw qvICCTagDataException("P-EX profile override with an empty identifier",
                                            QV_HERE);
            }
            qvICCRequire(reader, length);
            profile.m_vProfileID.assign(length, 0);
            reader->ReadBytes(profile.m_vProfileID.data(), length);
            ReadValues(reader, profile.m_vDeviceCoords, m_uDeviceCoordinateCount);
            reader->ReadUInt8(profile.iExceptionFlags);
        }
    }
}

void qvPellixNamedColorExceptionTag::CheckWritable() const {
    const size_t n = m_uDeviceCoordinateCount;
    if (!m_vEntries.empty() && n == 0) {
        throw qvICCTagDataException("P-EX entries without device values", QV_HERE);
    }
    for (const qvPellixNamedColorExceptionEntry& entry : m_vEntries) {
        if (entry.m_vSpotMatchingOffDeviceCoords.size() != n ||
            entry.m_vColorOverrideDeviceCoords.size() != n) {
            throw qvICCTagDataException("P-EX value list length differs from the tag's count",
                                        QV_HERE);
        }
        if (entry.m_vProfileOverrides.size() > UINT32_MAX) throw qvICCTagDataException(QV_HERE);
        for (const qvPellixProfileOverride& profile : entry.m_vProfileOverrides) {
            if (profile.m_vProfileID.empty() || profile.m_vProfileID.size() > UINT32_MAX) {
                throw qvICCTagDataException("P-EX profile override with an empty identifier",
                                            QV_HERE);
            }
            if (profile.m_vDeviceCoords.size() != n) {
                throw qvICCTagDataException(
                    "P-EX value list length differs from the tag's count", QV_HERE);
            }
        }
    }
}

void qvPellixNamedColorExceptionTag::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    if (m_vEntries.size() > UINT32_MAX) throw qvICCTagDataException(QV_HERE);
    CheckWritable();
    qvICCWriteTagStart(writer, kTypeSignature);
    writer->WriteUInt32(static_cast<uint32_t>(m_vEntries.size()));
    writer->WriteUInt32(m_uDeviceCoordinateCount);
    WriteZeros(writer, kHeaderReserved);
    for (const qvPellixNamedColorExceptionEntry& entry : m_vEntries) {
        // Names longer than 31 bytes are cut; the field keeps a zero byte.
        qvICCWriteFixedText(writer, entry.m_strColorantNameRoot, kNameWidth);
        writer->WriteUInt32(static_cast<uint32_t>(entry.m_vProfileOverrides.size()));
        writer->WriteUInt32(entry.m_uFlags);
        WriteValues(writer, entry.m_vSpotMatchingOffDeviceCoords);
        WriteValues(writer, entry.m_vColorOverrideDeviceCoords);
        WriteZeros(writer, kEntryReserved);
        for (const qvPellixProfileOverride& profile : entry.m_vProfileOverrides) {
            // The identifier's own bytes, unpadded, exactly as Read takes them.
            writer->WriteUInt32(static_cast<uint32_t>(profile.m_vProfileID.size()));
            writer->WriteBytes(profile.m_vProfileID.data(),
                               static_cast<uint32_t>(profile.m_vProfileID.size()));
            WriteValues(writer, profile.m_vDeviceCoords);
            writer->WriteUInt8(profile.iExceptionFlags);
        }
    }
}

qvICCTagPtr qvPellixNamedColorExceptionTag::Clone() const {
    return qvICCTagPtr(new qvPellixNamedColorExceptionTag(*this));
}

bool qvPellixNamedColorExceptionTag::GetEntry(
    uint32_t index, std::string& name, uint32_t& flags,
    std::vector<uint16_t>& spotMatchingOffValues, std::vector<uint16_t>& colorOverrideValues,
    std::vector<std::string>& profileIDs, std::vector<std::vector<uint16_t>>& profileValues,
    std::vector<uint8_t>& profileFlags) const {
    if (index >= m_vEntries.size()) return false;
    const qvPellixNamedColorExceptionEntry& entry = m_vEntries[index];
    name = entry.m_strColorantNameRoot;
    flags = entry.m_uFlags;
    spotMatchingOffValues = entry.m_vSpotMatchingOffDeviceCoords;
    colorOverrideValues = entry.m_vColorOverrideDeviceCoords;
    profileIDs.clear();
    profileValues.clear();
    profileFlags.clear();
    for (const qvPellixProfileOverride& profile : entry.m_vProfileOverrides) {
        profileIDs.emplace_back(profile.m_vProfileID.begin(), profile.m_vProfileID.end());
        profileValues.push_back(profile.m_vDeviceCoords);
        profileFlags.push_back(profile.iExceptionFlags);
    }
    return true;
}
