/*
 * Moves the profile header between its fields and its 128-byte form, one field at a time through
 * the ICC reader and writer. Read and Write go through the same fields in the same order, and that
 * order is the byte layout, so a change to one needs the same change in the other. Values pass
 * through unjudged.
 */
#include "ICC/qvICCProfileHeader.h"

#include <cstring>

#include "Utilities/qvException.h"

// Only the date needs setting here; the plain fields take their zeros from the initialisers in the
// class.
qvICCProfileHeader::qvICCProfileHeader() : dateTime_(qvICCDateTime::Now()) {}

void qvICCProfileHeader::Read(const qvICCReaderPtr& reader) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    reader->ReadUInt32(size_);
    reader->ReadUInt32(cmm_);
    reader->ReadUInt32(version_);
    reader->ReadUInt32(deviceClass_);
    reader->ReadUInt32(colorSpace_);
    reader->ReadUInt32(pcs_);
    dateTime_.Read(reader);
    reader->ReadUInt32(magicNumber_);
    reader->ReadUInt32(platform_);
    reader->ReadUInt32(flags_);
    reader->ReadUInt32(manufacturer_);
    reader->ReadUInt32(model_);
    reader->ReadArray(attributes_, 2);
    reader->ReadUInt32(renderingIntent_);
    illuminant_.Read(reader);
    reader->ReadUInt32(creator_);
    reader->ReadBytes(profileID_, 16);
    for (uint8_t& b : reserved_) reader->ReadUInt8(b);
}

void qvICCProfileHeader::Write(const qvICCWriterPtr& writer, bool withProfileID) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    writer->WriteUInt32(size_);
    writer->WriteUInt32(cmm_);
    writer->WriteUInt32(version_);
    writer->WriteUInt32(deviceClass_);
    writer->WriteUInt32(colorSpace_);
    writer->WriteUInt32(pcs_);
    dateTime_.Write(writer);
    writer->WriteUInt32(magicNumber_);
    writer->WriteUInt32(platform_);
    writer->WriteUInt32(flags_);
    writer->WriteUInt32(manufacturer_);
    writer->WriteUInt32(model_);
    writer->WriteArray(attributes_, 2);
    writer->WriteUInt32(renderingIntent_);
    illuminant_.Write(writer);
    writer->WriteUInt32(creator_);
    if (withProfileID) {
        writer->WriteBytes(profileID_, 16);
    } else {
        // The zeros keep the length, so the reserved bytes start at byte 100 either way.
        for (int i = 0; i < 16; ++i) writer->WriteUInt8(0);
    }
    // Written back as read, so non-zero reserved bytes survive a round trip.
    for (uint8_t b : reserved_) writer->WriteUInt8(b);
}

qvICCProfileHeaderPtr qvICCProfileHeader::Clone() const {
    return qvICCProfileHeaderPtr(new qvICCProfileHeader(*this));
}

void qvICCProfileHeader::SetProfileID(const uint8_t (&id)[16]) { std::memcpy(profileID_, id, 16); }
