// An ICC profile (version 2 or 4) in memory: header, tag directory and tags.
//
// Read on demand, only the header and the directory are read and each tag is
// parsed from the kept source the first time it is asked for; read whole,
// every tag is parsed at once and the source is not kept. An unchanged profile
// read on demand is written as a byte copy of its source; otherwise the
// profile is serialised with its elements 4-byte aligned, linked records
// (equal link ids) sharing one element and tags never loaded copied as raw
// bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "ICC/qvICCProfileHeader.h"
#include "ICC/qvICCTag.h"
#include "System/qvCountedPointer.h"
#include "System/qvStream.h"

// One tag directory entry.
class qvICCTagRecord {
public:
    static constexpr uint32_t kNotWritten = 0xFFFFFFFF;

    // A record read from a directory: no tag yet.
    qvICCTagRecord(uint32_t signature, uint32_t offset, uint32_t size);
    // A record for a tag never written; an empty tag raises qvArgumentNullException.
    qvICCTagRecord(uint32_t signature, const qvICCTagPtr& tag);
    virtual ~qvICCTagRecord() {}

    // Signature, offset and size, 12 bytes.
    void Write(const qvICCWriterPtr& writer) const;

    // Offset, then size, then link id, all ascending.
    static bool PlacementLess(const qvICCTagRecord& a, const qvICCTagRecord& b);

    qvICCTagPtr tag;
    uint32_t signature = 0;
    uint32_t offset = kNotWritten;
    uint32_t size = 0;
    uint32_t linkId = 0;
    bool modified = false;
    bool transient = false;
};

class qvICCProfile;
typedef qvCountedPointer<qvICCProfile> qvICCProfilePtr;
typedef qvCountedPointer<const qvICCTag> qvICCConstTagPtr;

class qvICCProfile {
public:
    // A default header and no tags.
    static qvICCProfilePtr Create();
    static qvICCProfilePtr Create(const qvStreamPtr& stream, bool onDemand);

    qvICCProfile() = default;
    qvICCProfile(const qvICCProfile&) = delete;
    qvICCProfile& operator=(const qvICCProfile&) = delete;

    // Read(stream, true).
    virtual void Load(const qvStreamPtr& stream);
    virtual void Read(const qvStreamPtr& stream, bool onDemand);
    // Version 4.0 and above: computes and stores the profile ID first.
    virtual void Save(const qvStreamPtr& stream);
    // withProfileID false writes 16 zero bytes in place of the profile ID.
    virtual void Write(const qvStreamPtr& stream, bool withProfileID);
    // Drops source and records; the header and the modified flag stay.
    virtual void Clear();
    virtual const qvICCProfileHeader& GetHeader() const;
    // The writable header; marks the profile modified so edits are written.
    virtual qvICCProfileHeader& GetHeader();
    virtual void SetHeader(const qvICCProfileHeader& header);
    virtual uint32_t GetTagCount() const;
    // The profile's own tag object (loaded on demand), for reading and
    // editing: marks the profile and the tag's element modified, so edits
    // made inside the tag are written.
    virtual qvICCTagPtr GetTag(uint32_t signature);
    // The same tag for reading only; the profile stays unchanged.
    virtual qvICCConstTagPtr GetTag(uint32_t signature) const;
    // The element as it lies in the source; false without a source or record.
    virtual bool GetRawTagData(uint32_t signature, std::vector<uint8_t>& data) const;
    virtual bool GetTagDirectory(std::vector<uint32_t>& signatures, std::vector<uint32_t>& offsets,
                                 std::vector<uint32_t>& sizes) const;
    // Stores a clone of the tag.
    virtual void SetTag(uint32_t signature, const qvICCTagPtr& tag);
    // The signature shares the target's tag and element.
    virtual void LinkTag(uint32_t signature, uint32_t targetSignature);
    virtual void RemoveTag(uint32_t signature);
    virtual bool HasTag(uint32_t signature) const;
    virtual void GetTagSignatures(std::vector<uint32_t>& signatures) const;
    // MD5 of the written profile with flags, rendering intent and profile ID
    // zeroed, into 16 bytes at id.
    virtual void ComputeProfileID(uint8_t* id);
    virtual ~qvICCProfile();
    // Validates magic number and class; returns the class.
    virtual uint32_t GetProfileClass() const;

    bool IsModified() const { return modified_; }
    // Grows with every read, every change of the header or of the tags, and
    // every hand-out of a writable tag or header, so that what was made from
    // the profile can tell whether it still holds.
    uint64_t GetChangeCount() const { return changes_; }

private:
    qvICCTagRecord* FindRecord(uint32_t signature) const;
    void LoadTag(qvICCTagRecord& record) const;
    void EnsureLoaded(qvICCTagRecord& record) const;
    qvICCTagPtr ReadRaw(const qvICCTagRecord& record) const;
    void MoveToElement(const qvICCTagRecord& record) const;
    void ShareWithLinked(const qvICCTagRecord& record) const;
    void AssignLinkIds();
    void CopySource(const qvStreamPtr& stream);
    void Serialise(const qvStreamPtr& stream, bool withProfileID);

    qvICCProfileHeader header_;
    mutable std::vector<qvICCTagRecord> records_;
    qvStreamPtr source_;
    qvICCReaderPtr reader_;
    uint32_t lastLinkId_ = 0;
    bool modified_ = false;
    uint64_t changes_ = 0;
};
