/*
 * Reads, edits and writes an ICC profile: header, tag directory and tag elements. Read fills
 * records_ from the directory and loads the elements at once or, on demand, when GetTag asks for
 * them through reader_. Records with one linkId share an element, so it is loaded and written once
 * for the group. Edits set modified_; Write copies the source unchanged while it is unset, and
 * otherwise Serialise lays the elements out anew, in another stream or over the source itself.
 * Save computes the profile ID before writing, because the header carries it.
 */
#include "ICC/qvICCProfile.h"

#include <algorithm>
#include <cstring>

#include "Cryptography/qvMD5.h"
#include "ICC/qvICCTagRegistry.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"

namespace {

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kRecordSize = 12;
constexpr uint32_t kCopyBlock = 2048;

// Record references in placement order; directory order among equal keys.
std::vector<qvICCTagRecord*> PlacementOrder(std::vector<qvICCTagRecord>& records) {
    // The pointers aim into the caller's vector, which must not grow or shrink while the order is
    // in use.
    std::vector<qvICCTagRecord*> order;
    order.reserve(records.size());
    for (auto& r : records) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(),
                     [](const qvICCTagRecord* a, const qvICCTagRecord* b) {
                         return qvICCTagRecord::PlacementLess(*a, *b);
                     });
    return order;
}

// Rounds up to a multiple of four: 129 gives 132, and 132 stays. The 64-bit sum cannot wrap near
// the 32-bit limit, so a position past it throws.
uint32_t Align4(uint64_t position) {
    uint64_t aligned = (position + 3) / 4 * 4;
    if (aligned > 0xFFFFFFFFull) throw qvArgumentOutOfRangeException(QV_HERE);
    return static_cast<uint32_t>(aligned);
}

}  // namespace

// ---- qvICCTagRecord

qvICCTagRecord::qvICCTagRecord(uint32_t signature_, uint32_t offset_, uint32_t size_)
    : signature(signature_), offset(offset_), size(size_) {}

qvICCTagRecord::qvICCTagRecord(uint32_t signature_, const qvICCTagPtr& tag_)
    : tag(tag_), signature(signature_) {
    if (tag_.IsEmpty()) throw qvArgumentNullException(QV_HERE);
}

void qvICCTagRecord::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    writer->WriteUInt32(signature);
    writer->WriteUInt32(offset);
    writer->WriteUInt32(size);
}

// Brings records of one element next to each other, which AssignLinkIds and Serialise need, since
// both compare a record with the previous one only. The linkId comes last to keep groups apart
// that have equal offset and size.
bool qvICCTagRecord::PlacementLess(const qvICCTagRecord& a, const qvICCTagRecord& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    if (a.size != b.size) return a.size < b.size;
    return a.linkId < b.linkId;
}

// ---- qvICCProfile: creation and reading

qvICCProfilePtr qvICCProfile::Create() { return qvICCProfilePtr(new qvICCProfile()); }

qvICCProfilePtr qvICCProfile::Create(const qvStreamPtr& stream, bool onDemand) {
    qvICCProfilePtr profile(new qvICCProfile());
    profile->Read(stream, onDemand);
    return profile;
}

qvICCProfile::~qvICCProfile() {}

void qvICCProfile::Load(const qvStreamPtr& stream) { Read(stream, true); }

void qvICCProfile::Read(const qvStreamPtr& stream, bool onDemand) {
    if (stream.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // The former state is dropped before the new stream is read, so a Read that throws leaves no
    // old source for Write to copy.
    modified_ = false;
    ++changes_;
    source_ = qvStreamPtr();
    reader_ = qvICCReaderPtr();
    records_.clear();
    lastLinkId_ = 0;

    qvICCReaderPtr reader(new qvICCReader(stream));
    stream->SetPosition(0);
    header_.Read(reader);
    // Called for its checks; the result is not needed. A wrong magic number or an unknown device
    // class throws before the directory is read.
    GetProfileClass();

    uint32_t count = 0;
    reader->ReadUInt32(count);
    // The directory must lie within the data before anything is set aside for it.
    qvICCRequire(reader, static_cast<uint64_t>(count) * kRecordSize);
    records_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t signature = 0, offset = 0, size = 0;
        reader->ReadUInt32(signature);
        reader->ReadUInt32(offset);
        reader->ReadUInt32(size);
        records_.emplace_back(signature, offset, size);
    }
    // Needs the complete directory and must come before any LoadTag, which shares tags by linkId.
    AssignLinkIds();

    if (onDemand) {
        // Keeping the stream and its reader lets LoadTag fetch elements later and lets Write copy
        // an unchanged profile.
        source_ = stream;
        reader_ = reader;
        return;
    }
    // Read whole: the reader is used for this pass only.
    reader_ = reader;
    try {
        for (auto& record : records_) {
            // LoadTag also fills the linked records, so a record reached later in this loop may
            // already have its tag.
            if (record.tag.IsEmpty()) LoadTag(record);
        }
    } catch (...) {
        reader_ = qvICCReaderPtr();
        throw;
    }
    // source_ stays empty on this path, so a later Write serialises from the loaded tags even when
    // nothing was changed.
    reader_ = qvICCReaderPtr();
}

// Directory entries with equal offset and size name the same element and get the same number:
// after a Read, entries at (300, 20), (300, 20) and (320, 8) get 1, 1 and 2.
void qvICCProfile::AssignLinkIds() {
    uint32_t prevOffset = 0, prevSize = 0;
    for (qvICCTagRecord* r : PlacementOrder(records_)) {
        if (r->offset == prevOffset && r->size == prevSize) {
            r->linkId = lastLinkId_;
        } else {
            r->linkId = ++lastLinkId_;
            prevOffset = r->offset;
            prevSize = r->size;
        }
    }
}

// Validates as well as returns: Read calls it so that a bad header is refused, and Serialise so
// that one is not written.
uint32_t qvICCProfile::GetProfileClass() const {
    uint32_t magic = header_.GetMagicNumber();
    if (magic != qvICCSignature("acsp")) {
        std::string text = magic == 0 ? std::string("null") : qvICCSignatureText(magic);
        throw qvICCInvalidProfileException("Invalid profile magic number: " + text, QV_HERE);
    }
    uint32_t cls = header_.GetDeviceClass();
    switch (cls) {
        case qvICCSignature("abst"):
        case qvICCSignature("link"):
        case qvICCSignature("mntr"):
        case qvICCSignature("nmcl"):
        case qvICCSignature("prtr"):
        case qvICCSignature("scnr"):
        case qvICCSignature("spac"):
            return cls;
        default:
            throw qvICCInvalidProfileException(QV_HERE);
    }
}

// ---- tags

qvICCTagRecord* qvICCProfile::FindRecord(uint32_t signature) const {
    // The first match wins, so a later duplicate of a signature stays in the directory but is not
    // found here. The pointer holds until records_ gains or loses an element.
    for (auto& r : records_) {
        if (r.signature == signature) return &r;
    }
    return nullptr;
}

void qvICCProfile::MoveToElement(const qvICCTagRecord& record) const {
    // Offset and size must lie within the data (64-bit sum): a growable
    // stream would otherwise grow up to the offset.
    uint64_t end = static_cast<uint64_t>(record.offset) + record.size;
    if (end > reader_->GetStream()->GetLength()) throw qvEndOfStreamException(QV_HERE);
    reader_->GetStream()->SetPosition(record.offset);
}

void qvICCProfile::ShareWithLinked(const qvICCTagRecord& record) const {
    for (auto& other : records_) {
        // Records that already hold something, raw bytes included, are left alone.
        if (&other != &record && other.linkId == record.linkId && other.tag.IsEmpty())
            other.tag = record.tag;
    }
}

void qvICCProfile::LoadTag(qvICCTagRecord& record) const {
    // A tag already loaded for a linked record is the same element; raw bytes
    // held only for a write are not a loaded tag.
    for (auto& other : records_) {
        if (&other != &record && other.linkId == record.linkId && !other.tag.IsEmpty() &&
            !other.transient) {
            record.tag = other.tag;
            return;
        }
    }
    if (reader_.IsEmpty()) throw qvICCTagCreateException(QV_HERE);
    MoveToElement(record);
    uint32_t type = 0;
    reader_->ReadUInt32(type);
    // The type is only peeked at: going back four bytes lets the tag's own Read start at the first
    // byte of the element.
    reader_->GetStream()->Seek(-4, 1);
    qvICCTagPtr tag = qvICCTagRegistry::GetInstance()->Create(type);
    if (tag.IsEmpty()) throw qvICCTagCreateException(QV_HERE);
    tag->Read(reader_, record.size);
    // Stored only after Read has succeeded, so a damaged element leaves the record unloaded and
    // the next request tries again.
    record.tag = tag;
    ShareWithLinked(record);
}

// Fetches an element as bytes without parsing it, so a type the registry cannot create can still
// be carried over. The record is not changed; the caller decides whether to keep the result.
qvICCTagPtr qvICCProfile::ReadRaw(const qvICCTagRecord& record) const {
    if (reader_.IsEmpty()) throw qvICCTagCreateException(QV_HERE);
    qvICCTagPtr raw = qvICCTagRegistry::GetInstance()->CreateRaw();
    if (raw.IsEmpty()) throw qvICCTagCreateException(QV_HERE);
    MoveToElement(record);
    raw->Read(reader_, record.size);
    return raw;
}

// Asking through this overload counts as an edit even if the caller only looks at the tag: the
// next Write serialises instead of copying. The const overload avoids that.
qvICCTagPtr qvICCProfile::GetTag(uint32_t signature) {
    qvICCTagRecord* record = FindRecord(signature);
    if (record == nullptr) throw qvICCTagNotFoundException(QV_HERE);
    EnsureLoaded(*record);
    // The caller may change the tag: its element and every record sharing it
    // are written anew.
    modified_ = true;
    ++changes_;
    for (auto& r : records_) {
        if (r.linkId == record->linkId) r.modified = true;
    }
    return record->tag;
}

// Const as to the content only: it may load the element into the record, but it leaves modified_
// and the record's modified flag alone.
qvICCConstTagPtr qvICCProfile::GetTag(uint32_t signature) const {
    qvICCTagRecord* record = FindRecord(signature);
    if (record == nullptr) throw qvICCTagNotFoundException(QV_HERE);
    EnsureLoaded(*record);
    return record->tag;
}

void qvICCProfile::EnsureLoaded(qvICCTagRecord& record) const {
    if (record.transient) {
        // Raw bytes left from an interrupted write into the source: parse the tag.
        record.tag = qvICCTagPtr();
        record.transient = false;
    }
    if (record.tag.IsEmpty()) LoadTag(record);
}

// Returns the element as it lies in the source at the record's offset and size, not a tag changed
// in memory. False, with data untouched, means that the signature is absent or that no source is
// kept, as after reading whole.
bool qvICCProfile::GetRawTagData(uint32_t signature, std::vector<uint8_t>& data) const {
    qvICCTagRecord* record = FindRecord(signature);
    if (record == nullptr || source_.IsEmpty()) return false;
    qvICCTagPtr raw = ReadRaw(*record);
    qvMemoryStreamPtr bytes = qvMemoryStream::Create();
    raw->Write(qvICCWriterPtr(new qvICCWriter(bytes)));
    qvMemoryHandlePtr handle = bytes->GetHandle();
    data.assign(handle->GetData(), handle->GetData() + handle->GetSize());
    return true;
}

bool qvICCProfile::GetTagDirectory(std::vector<uint32_t>& signatures,
                                   std::vector<uint32_t>& offsets,
                                   std::vector<uint32_t>& sizes) const {
    signatures.clear();
    offsets.clear();
    sizes.clear();
    // The three lists run in parallel, in directory order. A record whose tag SetTag has replaced
    // shows size 0 until it is written into the source.
    for (const auto& r : records_) {
        signatures.push_back(r.signature);
        offsets.push_back(r.offset);
        sizes.push_back(r.size);
    }
    return true;
}

void qvICCProfile::SetTag(uint32_t signature, const qvICCTagPtr& tag) {
    if (tag.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    modified_ = true;
    ++changes_;
    // The profile keeps its own copy, so later edits to the caller's object do not reach it.
    qvICCTagPtr clone = tag->Clone();
    qvICCTagRecord* record = FindRecord(signature);
    if (record != nullptr) {
        record->tag = clone;
        record->size = 0;
        // A new number parts this record from those it shared an element with; they keep the old
        // tag. The offset is kept, so the new element is laid out near its former place.
        record->linkId = ++lastLinkId_;
        record->modified = true;
        record->transient = false;
        return;
    }
    qvICCTagRecord added(signature, clone);
    added.linkId = ++lastLinkId_;
    added.modified = true;
    records_.push_back(added);
}

void qvICCProfile::LinkTag(uint32_t signature, uint32_t targetSignature) {
    if (signature == targetSignature) throw qvArgumentInvalidException(QV_HERE);
    modified_ = true;
    ++changes_;
    qvICCTagRecord* target = FindRecord(targetSignature);
    if (target == nullptr) throw qvICCTagNotFoundException(QV_HERE);
    // Both signatures share one tag object, so an edit through either is written.
    if (target->tag.IsEmpty() && !reader_.IsEmpty()) LoadTag(*target);
    qvICCTagRecord copy = *target;
    copy.transient = false;
    qvICCTagRecord* record = FindRecord(signature);
    if (record != nullptr) {
        record->tag = copy.tag;
        // With the target's offset, size and linkId the record sorts beside it, and Serialise
        // gives both directory entries one element.
        record->offset = copy.offset;
        record->size = copy.size;
        record->linkId = copy.linkId;
        record->modified = true;
        record->transient = false;
        return;
    }
    copy.signature = signature;
    copy.modified = true;
    records_.push_back(copy);
}

// An absent signature is no error but still marks the profile as modified. Records linked to the
// removed one keep their tag.
void qvICCProfile::RemoveTag(uint32_t signature) {
    modified_ = true;
    ++changes_;
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        if (it->signature == signature) {
            records_.erase(it);
            return;
        }
    }
}

bool qvICCProfile::HasTag(uint32_t signature) const { return FindRecord(signature) != nullptr; }

void qvICCProfile::GetTagSignatures(std::vector<uint32_t>& signatures) const {
    signatures.clear();
    for (const auto& r : records_) signatures.push_back(r.signature);
}

uint32_t qvICCProfile::GetTagCount() const { return static_cast<uint32_t>(records_.size()); }

// ---- header

const qvICCProfileHeader& qvICCProfile::GetHeader() const { return header_; }

qvICCProfileHeader& qvICCProfile::GetHeader() {
    // The caller may change the header: the profile is written anew.
    modified_ = true;
    ++changes_;
    return header_;
}

void qvICCProfile::SetHeader(const qvICCProfileHeader& header) {
    header_ = header;
    modified_ = true;
    ++changes_;
}

void qvICCProfile::Clear() {
    // The header is kept. Without a source the next Write cannot copy and serialises a profile
    // with no tags.
    source_ = qvStreamPtr();
    reader_ = qvICCReaderPtr();
    records_.clear();
    lastLinkId_ = 0;
    ++changes_;
}

// ---- writing

void qvICCProfile::Save(const qvStreamPtr& stream) {
    if (header_.GetVersion() >= 0x04000000) {
        uint8_t id[16];
        ComputeProfileID(id);
        // Set on header_ directly, not through GetHeader, so modified_ stays as it was and an
        // unchanged profile is still copied from its source.
        header_.SetProfileID(id);
    }
    Write(stream, true);
}

void qvICCProfile::ComputeProfileID(uint8_t* id) {
    if (id == nullptr) throw qvArgumentNullException(QV_HERE);
    qvMemoryStreamPtr memory = qvMemoryStream::Create();
    // The profile goes to memory first, so the bytes cleared below are those of a copy and not of
    // the user's stream.
    Write(memory, false);
    qvMemoryHandlePtr handle = memory->GetHandle();
    uint8_t* bytes = handle->GetData();
    uint32_t length = handle->GetSize();
    auto zero = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i <= to && i < length; ++i) bytes[i] = 0;
    };
    // The ICC specification takes the MD5 with the profile flags (44 to 47), rendering intent (64
    // to 67) and profile ID (84 to 99) set to zero, so these fields do not affect the ID.
    zero(44, 47);
    zero(64, 67);
    zero(84, 99);
    qvMD5Context context;
    qvMD5Init(&context);
    qvMD5Update(&context, bytes, length);
    qvMD5Final(id, &context);
}

void qvICCProfile::Write(const qvStreamPtr& stream, bool withProfileID) {
    if (stream.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // While nothing has changed, the bytes pass through as they are and withProfileID has no
    // effect. If the target is the source itself, there is nothing to do.
    if (!modified_ && !source_.IsEmpty()) {
        if (stream.Get() != source_.Get()) CopySource(stream);
        return;
    }
    Serialise(stream, withProfileID);
}

void qvICCProfile::CopySource(const qvStreamPtr& stream) {
    uint32_t length = source_->GetLength();
    source_->Seek(0, 0);
    uint8_t buffer[kCopyBlock];
    uint32_t copied = 0;
    while (copied < length) {
        // The last block is shorter: with full reads 5000 bytes go as 2048, 2048 and 904. A short
        // read is continued, since copied grows by what was received.
        uint32_t want = std::min(kCopyBlock, length - copied);
        uint32_t got = source_->Read(buffer, want);
        // A source that ends early (truncated) ends the copy with an error.
        if (got == 0) throw qvEndOfStreamException(QV_HERE);
        stream->Write(buffer, got);
        copied += got;
    }
}

// The directory stands before the elements but holds their offsets and sizes, so the elements are
// written first and the header and directory last. With 10 records the elements start at 128 + 4 +
// 120 = 252.
void qvICCProfile::Serialise(const qvStreamPtr& stream, bool withProfileID) {
    GetProfileClass();
    const bool intoSource = !source_.IsEmpty() && stream.Get() == source_.Get();
    uint64_t dataStart64 = kHeaderSize + 4 + static_cast<uint64_t>(kRecordSize) * records_.size();
    if (dataStart64 > 0xFFFFFFFFull) throw qvArgumentOutOfRangeException(QV_HERE);
    const uint32_t dataStart = static_cast<uint32_t>(dataStart64);
    stream->SetPosition(dataStart);
    qvICCWriterPtr writer(new qvICCWriter(stream));

    // Writing into another stream updates copies, so this profile keeps the
    // offsets and sizes of its source.
    std::vector<qvICCTagRecord> copies;
    if (!intoSource) copies = records_;
    std::vector<qvICCTagRecord>& working = intoSource ? records_ : copies;
    std::vector<qvICCTagRecord*> order = PlacementOrder(working);

    // Into the source: elements not yet loaded that the bytes written up to
    // limit would overwrite are taken into memory first.
    auto protect = [&](size_t index, uint64_t limit) {
        for (size_t k = index + 1; k < order.size(); ++k) {
            qvICCTagRecord* later = order[k];
            // The order is by offset, so the first record at or past limit ends the scan.
            if (later->offset == qvICCTagRecord::kNotWritten || later->offset >= limit) break;
            if (later->tag.IsEmpty()) {
                later->tag = ReadRaw(*later);
                // Marks bytes held only for this write, so that EnsureLoaded and LoadTag do not
                // take them for a parsed tag.
                later->transient = true;
            }
        }
    };

    uint32_t pos = dataStart;
    uint32_t lastOffset = 0, lastSize = 0, lastLink = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        qvICCTagRecord& r = *order[i];
        // Elements start at multiples of four: after an element ending at 253 the next starts at
        // 256, with three zero bytes between.
        const uint32_t at = Align4(pos);
        if (!intoSource) {
            stream->SetPosition(pos);
            stream->PadTo(4, 0);
            // Linked records are neighbours in this order, so looking at the previous link is
            // enough. The entry repeats its offset and size, and no bytes are written.
            if (r.linkId == lastLink) {
                r.offset = lastOffset;
                r.size = lastSize;
                pos = at;
                continue;
            }
            qvICCTagPtr tag = r.tag.IsEmpty() ? ReadRaw(r) : r.tag;
            stream->SetPosition(at);
            tag->Write(writer);
            // The size is taken from how far the tag moved the stream, as a parsed tag may be
            // written with another length than it had in the source.
            uint64_t end = stream->GetPosition();
            r.offset = at;
            r.size = static_cast<uint32_t>(end - at);
            lastOffset = r.offset;
            lastSize = r.size;
            lastLink = r.linkId;
            pos = at + r.size;
            continue;
        }
        // Into the source.
        if (r.offset == at && !r.modified) {
            protect(i, at);
            stream->SetPosition(pos);
            stream->PadTo(4, 0);
            if (r.transient) {
                r.tag = qvICCTagPtr();
                r.transient = false;
            }
            lastOffset = at;
            lastSize = r.size;
            lastLink = r.linkId;
            pos = at + r.size;
            continue;
        }
        if (r.linkId == lastLink) {
            protect(i, at);
            stream->SetPosition(pos);
            stream->PadTo(4, 0);
            if (r.transient) {
                r.tag = qvICCTagPtr();
                r.transient = false;
            }
            r.offset = lastOffset;
            r.size = lastSize;
            r.modified = false;
            pos = at;
            continue;
        }
        qvICCTagPtr tag = r.tag.IsEmpty() ? ReadRaw(r) : r.tag;
        // Built in memory first, because the size must be known before protect can tell which
        // source bytes the write will cover.
        qvMemoryStreamPtr element = qvMemoryStream::Create();
        tag->Write(qvICCWriterPtr(new qvICCWriter(element)));
        qvMemoryHandlePtr bytes = element->GetHandle();
        uint32_t size = bytes->GetSize();
        // An element of 60 bytes at 264 gives the limit 324: an unloaded record at 300 is taken
        // into memory, one at 324 is not.
        protect(i, static_cast<uint64_t>(at) + size);
        stream->SetPosition(pos);
        stream->PadTo(4, 0);
        if (size != 0) stream->Write(bytes->GetData(), size);
        // The raw bytes are now in the stream; dropping them makes the next GetTag parse the
        // element from its new offset.
        if (r.transient) {
            r.tag = qvICCTagPtr();
            r.transient = false;
        }
        r.offset = at;
        r.size = size;
        // The record now agrees with the source, so a later write can leave the element in place.
        r.modified = false;
        lastOffset = at;
        lastSize = size;
        lastLink = r.linkId;
        pos = at + size;
    }

    // The last element is padded as well, so the profile's length is a multiple of four.
    stream->SetPosition(pos);
    stream->PadTo(4, 0);
    const uint32_t end = stream->GetPosition();
    if (header_.GetSize() > end) stream->SetLength(end);
    header_.SetSize(end);

    stream->SetPosition(0);
    header_.Write(writer, withProfileID);
    writer->WriteUInt32(static_cast<uint32_t>(working.size()));
    // Written in directory order: the sort moved only pointers, so working still has the records
    // as they were listed.
    for (const auto& r : working) r.Write(writer);
    stream->Flush();
}
