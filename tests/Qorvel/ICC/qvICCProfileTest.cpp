/*
 * Builds whole ICC profiles as bytes and checks how qvICCProfile reads, edits and writes them. The
 * same profile can be opened on demand, where elements stay in the source stream until they are
 * needed, or with all tags parsed at once, and many tests compare the two. An unchanged profile is
 * copied byte for byte; once changed, it is laid out anew with aligned elements, and shared
 * elements stay shared. The later tests cover the profile ID, writing over the stream that still
 * holds unread elements, and damaged input. A counting factory and a stream with a false length
 * make otherwise hidden behaviour visible.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "Cryptography/qvMD5.h"
#include "ICC/qvICCCurveTags.h"
#include "ICC/qvICCProfile.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICCTestUtil.h"

namespace {

// Several entries may name the same element; they then get the same offset and size, which is how
// a profile shares one element between tags. The index is not checked against the element list.
struct Entry {
    const char* signature;
    int element;  // index into the element list
};

// A profile file: header, directory and the elements, each starting `gap`
// bytes after the end of the previous one (no alignment).
Bytes MakeProfile(uint32_t version, const std::vector<Entry>& entries,
                  const std::vector<Bytes>& elements, uint32_t gap = 0) {
    // The header takes 128 bytes, the tag count 4 and each directory entry 12. With six entries
    // the data starts at 132 + 72 = 204.
    const uint32_t dataStart = 132 + 12 * static_cast<uint32_t>(entries.size());
    std::vector<uint32_t> offsets;
    Bytes data;
    // Offsets are collected before anything is output because the total size is the first field of
    // the header and the directory precedes the data.
    for (const Bytes& e : elements) {
        data.insert(data.end(), gap, 0);
        offsets.push_back(dataStart + static_cast<uint32_t>(data.size()));
        data.insert(data.end(), e.begin(), e.end());
    }
    Bytes b;
    Put32(b, dataStart + static_cast<uint32_t>(data.size()));
    PutSig(b, "abcd");
    Put32(b, version);
    PutSig(b, "mntr");
    PutSig(b, "RGB ");
    PutSig(b, "XYZ ");
    for (uint16_t v : {2020, 1, 2, 3, 4, 5}) Put16(b, v);
    PutSig(b, "acsp");
    PutSig(b, "APPL");
    Put32(b, 0x00010002);  // flags
    PutSig(b, "mfgr");
    PutSig(b, "modl");
    Put32(b, 1);
    Put32(b, 2);
    Put32(b, 0x00010003);  // intent
    for (uint32_t v : {0xF6D6u, 0x10000u, 0xD32Du}) Put32(b, v);
    PutSig(b, "crea");
    // The stored ID is a recognisable pattern, not a real digest, so a test can tell whether it
    // was kept or replaced. It occupies bytes 84 to 99.
    for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>(0xA0 + i));  // stored ID
    for (int i = 0; i < 28; ++i) b.push_back(static_cast<uint8_t>(i));          // reserved
    Put32(b, static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        // The cast presents the pointer as the five-character array that qvICCSignature takes, so
        // each signature must be exactly four characters and the terminating zero.
        Put32(b, qvICCSignature(*reinterpret_cast<const char(*)[5]>(e.signature)));
        Put32(b, offsets[e.element]);
        Put32(b, static_cast<uint32_t>(elements[e.element].size()));
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// 12 bytes and 2 per entry: one entry makes 14 bytes, three make 18.
Bytes Curv(std::vector<uint16_t> entries) {
    Bytes b = TagStart("curv");
    Put32(b, static_cast<uint32_t>(entries.size()));
    for (uint16_t e : entries) Put16(b, e);
    return b;
}

Bytes XYZElement() {
    Bytes b = TagStart("XYZ ");
    for (uint32_t v : {0xF6D6u, 0x10000u, 0xD32Du}) Put32(b, v);
    return b;
}

// 13 bytes, a length that is not a multiple of 4, so writing this element has to add padding.
Bytes Unknown() {
    Bytes b = TagStart("zzzz");
    for (uint8_t v : {1, 2, 3, 4, 5}) b.push_back(v);
    return b;
}

// A matrix/TRC-like profile with shared TRCs, unaligned elements and an
// element of an unknown type.
Bytes SampleProfile(uint32_t version = 0x02100000) {
    // With a gap of 1 the elements lie at 205 (14 bytes), 220 (20), 241 (13) and 255 (18), and the
    // profile ends at 273. The layout and overwrite tests depend on these numbers.
    return MakeProfile(version,
                       {{"rTRC", 0}, {"gTRC", 0}, {"bTRC", 0}, {"wtpt", 1}, {"priv", 2}, {"kTRC", 3}},
                       {Curv({0x01CD}), XYZElement(), Unknown(), Curv({0, 0x8000, 0xFFFF})}, 1);
}

// Save and Write differ in the profile ID: for a version 4 profile Save computes a new one.
Bytes Written(qvICCProfile& profile, bool save = false) {
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    if (save) profile.Save(out);
    else profile.Write(out, true);
    return BytesOf(out);
}

uint32_t At32(const Bytes& b, size_t at) {
    // Each byte is widened to uint32_t before the shift; as a promoted int, a high byte of 0x80 or
    // more would not fit after shifting by 24.
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Counts the 'curv' tags made, to see which tags get parsed.
class CountingCurveFactory : public qvICCTagFactory {
public:
    qvICCTagPtr Create(uint32_t s) override {
        if (s != qvICCSignature("curv")) return qvICCTagPtr();
        ++made;
        return qvICCTagPtr(new qvICCCurveTag());
    }
    bool IsSupported(uint32_t s) override { return s == qvICCSignature("curv"); }
    std::atomic<int> made{0};
};

// A source that claims more bytes than it delivers.
class TruncatedStream : public qvStream {
public:
    explicit TruncatedStream(const Bytes& bytes) : inner_(StreamOver(bytes)) {}
    int ReadByte() override { return inner_->ReadByte(); }
    bool ReadByte(uint8_t& b) override { return inner_->ReadByte(b); }
    uint32_t Read(uint8_t* buffer, uint32_t count) override { return inner_->Read(buffer, count); }
    void WriteByte(uint8_t b) override { inner_->WriteByte(b); }
    void Write(const uint8_t* data, uint32_t count) override { inner_->Write(data, count); }
    uint32_t GetPosition() override { return inner_->GetPosition(); }
    void SetPosition(uint32_t p) override { inner_->SetPosition(p); }
    void Seek(int32_t offset, int origin) override { inner_->Seek(offset, origin); }
    void AlignPosition(uint32_t n) override { inner_->AlignPosition(n); }
    void PadTo(uint32_t n, uint8_t v) override { inner_->PadTo(n, v); }
    uint32_t GetLength() override { return inner_->GetLength() + 5000; }
    void SetLength(uint32_t l) override { inner_->SetLength(l); }
    void Flush() override {}
    void Close() override {}
    bool CanRead() override { return true; }
    bool CanWrite() override { return true; }
    bool CanSeek() override { return true; }
    bool CanSetLength() override { return true; }

private:
    qvMemoryStreamPtr inner_;
};

}  // namespace

class qvICCProfileTest : public DefaultFactoryTest {};

TEST_F(qvICCProfileTest, ProfileWithoutTagsIs132Bytes) {
    qvICCProfilePtr profile = qvICCProfile::Create();
    // A new profile has neither magic number nor device class, and writing it must fail until both
    // are set.
    EXPECT_THROW(Written(*profile), qvICCInvalidProfileException);
    profile->GetHeader().SetMagicNumber(qvICCSignature("acsp"));
    profile->GetHeader().SetDeviceClass(qvICCSignature("mntr"));
    Bytes bytes = Written(*profile);
    ASSERT_EQ(bytes.size(), 132u);
    EXPECT_EQ(At32(bytes, 0), 132u);
    EXPECT_EQ(At32(bytes, 128), 0u);
}

TEST_F(qvICCProfileTest, InvalidHeaderMessages) {
    struct Case {
        uint32_t magic, cls;
        const char* message;
    } cases[] = {
        {0, qvICCSignature("mntr"), "Invalid profile magic number: null"},
        {qvICCSignature("abcd"), qvICCSignature("mntr"), "Invalid profile magic number: abcd"},
        {qvICCSignature("acsp"), qvICCSignature("xxxx"), ""},
    };
    // The magic number is at byte 36 and the device class at byte 12, both big-endian. A magic
    // number of 0 is reported as "null", and an unknown class gives an empty message.
    for (const Case& c : cases) {
        Bytes bytes = SampleProfile();
        for (int i = 0; i < 4; ++i) {
            bytes[36 + i] = static_cast<uint8_t>(c.magic >> (24 - 8 * i));
            bytes[12 + i] = static_cast<uint8_t>(c.cls >> (24 - 8 * i));
        }
        // The header is checked during Create in both modes; reading on demand does not put this
        // off.
        for (bool onDemand : {true, false}) {
            try {
                qvICCProfile::Create(StreamOver(bytes), onDemand);
                ADD_FAILURE() << c.message;
            } catch (const qvICCInvalidProfileException& e) {
                EXPECT_EQ(e.GetMessage(), c.message);
                EXPECT_EQ(e.GetCode(), 121005);
            }
        }
    }
}

TEST_F(qvICCProfileTest, UnchangedProfileReadOnDemandIsCopiedByteForByte) {
    qvICCTagFactoryPtr counting(new CountingCurveFactory());
    qvICCTagRegistry::GetInstance()->Register(counting);
    // The reference stays valid because the counting pointer holds the factory for the whole test.
    auto& made = static_cast<CountingCurveFactory*>(counting.Get())->made;
    const Bytes source = SampleProfile();
    qvICCProfilePtr profile = qvICCProfile::Create(StreamOver(source), true);
    EXPECT_EQ(Written(*profile), source);
    EXPECT_EQ(Written(*profile, true), source);  // version 2: no new ID
    EXPECT_EQ(made, 0);

    // Changed: serialised; tags never asked for are copied raw, never parsed.
    profile->RemoveTag(qvICCSignature("none"));
    Bytes bytes = Written(*profile);
    EXPECT_EQ(made, 0);
    EXPECT_NE(bytes, source);
    qvICCProfilePtr reread = qvICCProfile::Create(StreamOver(bytes), false);
    EXPECT_EQ(made, 2);  // the shared TRC element and kTRC
    std::vector<uint8_t> raw;
    // Raw data can still be had for an element whose type is unknown, and the tag made for it
    // writes the same bytes again.
    EXPECT_TRUE(profile->GetRawTagData(qvICCSignature("priv"), raw));
    EXPECT_EQ(raw, Unknown());
    EXPECT_EQ(WriteTag(*reread->GetTag(qvICCSignature("priv"))), Unknown());
}

TEST_F(qvICCProfileTest, SerialisedLayout) {
    qvICCProfilePtr profile = qvICCProfile::Create(StreamOver(SampleProfile()), false);
    profile->RemoveTag(qvICCSignature("none"));
    Bytes bytes = Written(*profile);
    // 204 + 16 + 20 + 16 + 20 = 276 bytes, against 273 in the source with its unaligned elements.
    ASSERT_EQ(bytes.size() % 4, 0u);
    EXPECT_EQ(At32(bytes, 0), bytes.size());
    std::vector<uint32_t> sigs, offsets, sizes;
    qvICCProfilePtr reread = qvICCProfile::Create(StreamOver(bytes), true);
    reread->GetTagDirectory(sigs, offsets, sizes);
    ASSERT_EQ(sigs.size(), 6u);
    EXPECT_EQ(offsets[0], 132u + 6 * 12);
    // Linked TRCs share one element; elements follow in placement order, aligned, zero padded.
    EXPECT_EQ(offsets[1], offsets[0]);
    EXPECT_EQ(offsets[2], offsets[0]);
    // The directory states the true length of 14, although the element takes 16 bytes with its
    // padding.
    EXPECT_EQ(sizes[0], 14u);
    EXPECT_EQ(offsets[3], offsets[0] + 16);
    EXPECT_EQ(offsets[4], offsets[3] + 20);
    EXPECT_EQ(offsets[5], offsets[4] + 16);  // 13 bytes, padded
    for (uint32_t o : offsets) EXPECT_EQ(o % 4, 0u);
    // These are the two bytes after the 14-byte curve and the three after the 13-byte unknown
    // element.
    for (uint32_t p : {offsets[0] + 14, offsets[0] + 15, offsets[4] + 13, offsets[4] + 14, offsets[4] + 15})
        EXPECT_EQ(bytes[p], 0) << p;
    // The profile read on demand keeps its source's directory.
    profile = qvICCProfile::Create(StreamOver(SampleProfile()), true);
    // Writing must not replace the offsets by those of the output: the elements are still to be
    // fetched from the source, where the first lies at 204 + 1.
    profile->RemoveTag(qvICCSignature("none"));
    Written(*profile);
    profile->GetTagDirectory(sigs, offsets, sizes);
    EXPECT_EQ(offsets[0], 132u + 6 * 12 + 1);
}

TEST_F(qvICCProfileTest, LinksAndSetTag) {
    qvICCProfilePtr profile = qvICCProfile::Create(StreamOver(SampleProfile()), true);
    // The three TRCs share one object.
    EXPECT_EQ(profile->GetTag(qvICCSignature("rTRC")).Get(), profile->GetTag(qvICCSignature("bTRC")).Get());
    // Replaces the tag of one signature only. gTRC leaves the shared group, while rTRC and bTRC go
    // on sharing the old curve.
    profile->SetTag(qvICCSignature("gTRC"), qvICCCurveTag::Create(2.2));
    Bytes bytes = Written(*profile);
    qvICCProfilePtr reread = qvICCProfile::Create(StreamOver(bytes), false);
    std::vector<uint32_t> sigs, offsets, sizes;
    reread->GetTagDirectory(sigs, offsets, sizes);
    EXPECT_EQ(offsets[0], offsets[2]);
    EXPECT_NE(offsets[0], offsets[1]);
    EXPECT_EQ(WriteTag(*reread->GetTag(qvICCSignature("gTRC"))), WriteTag(*qvICCCurveTag::Create(2.2)));
    EXPECT_EQ(WriteTag(*reread->GetTag(qvICCSignature("rTRC"))), Curv({0x01CD}));

    // LinkTag: one element for both signatures.
    reread->LinkTag(qvICCSignature("kTRC"), qvICCSignature("gTRC"));
    reread->LinkTag(qvICCSignature("new "), qvICCSignature("gTRC"));
    EXPECT_THROW(reread->LinkTag(qvICCSignature("a   "), qvICCSignature("a   ")), qvArgumentInvalidException);
    EXPECT_THROW(reread->LinkTag(qvICCSignature("a   "), qvICCSignature("b   ")), qvICCTagNotFoundException);
    bytes = Written(*reread);
    reread = qvICCProfile::Create(StreamOver(bytes), true);
    reread->GetTagDirectory(sigs, offsets, sizes);
    ASSERT_EQ(sigs.size(), 7u);
    EXPECT_EQ(offsets[5], offsets[1]);
    EXPECT_EQ(offsets[6], offsets[1]);
}

TEST_F(qvICCProfileTest, SameOffsetDifferentSizesAreTwoElements) {
    Bytes bytes = MakeProfile(0x02100000, {{"aTRC", 0}, {"bTRC", 0}}, {Curv({1, 2})});
    // The second entry claims two bytes more (the curve's last entry and padding).
    bytes.push_back(0);
    bytes.push_back(0);
    // Lowest byte of the second entry's size field; 16 + 2 does not carry into the next byte.
    bytes[132 + 12 + 8 + 3] += 2;
    qvICCProfilePtr profile = qvICCProfile::Create(StreamOver(bytes), true);
    // Sharing is decided by offset and size together. Merging by offset alone would give one of
    // the entries a wrong length.
    profile->RemoveTag(qvICCSignature("none"));
    qvICCProfilePtr reread = qvICCProfile::Create(StreamOver(Written(*profile)), true);
    std::vector<uint32_t> sigs, offsets, sizes;
    reread->GetTagDirectory(sigs, offsets, sizes);
    EXPECT_NE(offsets[0], offsets[1]);
    EXPECT_EQ(sizes[0] + 2, sizes[1]);
}

TEST_F(qvICCProfileTest, EditsThroughGetTagAndHeaderAreWritten) {
    const Bytes source = SampleProfile();
    qvICCProfilePtr profile = qvICCProfile::Create(StreamOver(source), true);
    // Reading through a const profile changes nothing.
    const qvICCProfile& constProfile = *profile;
    // A const profile hands out tags without counting as changed, so the next write is still a
    // plain copy of the source.
    EXPECT_FALSE(constProfile.GetTag(qvICCSignature("kTRC")).IsEmpty());
    EXPECT_EQ(constProfile.GetHeader().GetVersion(), 0x02100000u);
    EXPECT_EQ(Written(*profile), source);

    auto curve = qvCountedPointerCast<qvICCCurveTag>(profile->GetTag(qvICCSignature("gTRC")));
    // The non-const GetTag returns the profile's own object, so no SetTag is needed afterwards.
    // The edit goes through gTRC but reaches rTRC and bTRC as well, because all three signatures
    // share that object.
    curve->SetPoints({0.0, 1.0});
    profile->GetHeader().SetRenderingIntent(1);
    qvICCProfilePtr reread = qvICCProfile::Create(StreamOver(Written(*profile)), true);
    EXPECT_EQ(reread->GetHeader().GetRenderingIntent(), 1u);
    for (const char* s : {"rTRC", "gTRC", "bTRC"})
        EXPECT_EQ(WriteTag(*reread->GetTag(qvICCSignature(*reinterpret_cast<const char(*)[5]>(s)))),
                  Curv({0, 0xFFFF}));
}

TEST_F(qvICCProfileTest, ProfileID) {
    qvICCProfilePtr v4 = qvICCProfile::Create(StreamOver(SampleProfile(0x04200000)), true);
    v4->RemoveTag(qvICCSignature("none"));
    Bytes saved = Written(*v4, true);
    // The ID is the MD5 of the written bytes with flags, intent and ID zeroed.
    Bytes zeroed = saved;
    // Bytes 44 to 47 are the flags, 64 to 67 the rendering intent and 84 to 99 the ID itself,
    // which could not otherwise be part of its own digest.
    for (int i : {44, 45, 46, 47, 64, 65, 66, 67}) zeroed[i] = 0;
    for (int i = 84; i < 100; ++i) zeroed[i] = 0;
    qvMD5Context context;
    qvMD5Init(&context);
    qvMD5Update(&context, zeroed.data(), static_cast<uint32_t>(zeroed.size()));
    uint8_t md5[16];
    qvMD5Final(md5, &context);
    EXPECT_EQ(Bytes(saved.begin() + 84, saved.begin() + 100), Bytes(md5, md5 + 16));
    // Save also stores the new ID in the profile's header, not just in the output.
    EXPECT_EQ(std::memcmp(v4->GetHeader().GetProfileID(), md5, 16), 0);

    uint8_t id[16];
    // The intent is zeroed before hashing, so changing it must leave the ID as it was.
    v4->GetHeader().SetRenderingIntent(3);
    v4->ComputeProfileID(id);
    EXPECT_EQ(std::memcmp(id, md5, 16), 0);
    EXPECT_THROW(v4->ComputeProfileID(nullptr), qvArgumentNullException);

    // Version 2: even a changed profile that is saved keeps the 16 bytes it came with.
    qvICCProfilePtr v2 = qvICCProfile::Create(StreamOver(SampleProfile()), false);
    v2->RemoveTag(qvICCSignature("none"));
    saved = Written(*v2, true);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(saved[84 + i], 0xA0 + i);
}

TEST_F(qvICCProfileTest, DuplicateSignatures) {
    // A curve with a single entry holds a gamma in units of 1/256, so the values 1 and 2 tell the
    // duplicates apart.
    Bytes bytes = MakeProfile(0x02100000, {{"kTRC", 0}, {"kTRC", 1}}, {Curv({1}), Curv({2})});
    qvICCProfilePtr profile = qvICCProfile::Create(StreamOver(bytes), true);
    EXPECT_EQ(qvCountedPointerCast<qvICCCurveTag>(profile->GetTag(qvICCSignature("kTRC")))->GetGamma(), 1 / 256.0);
    // Lookup and removal both act on the first match. One call removes one entry, after which the
    // second one becomes visible.
    profile->RemoveTag(qvICCSignature("kTRC"));
    EXPECT_EQ(profile->GetTagCount(), 1u);
    EXPECT_EQ(qvCountedPointerCast<qvICCCurveTag>(profile->GetTag(qvICCSignature("kTRC")))->GetGamma(), 2 / 256.0);
    EXPECT_THROW(profile->GetTag(qvICCSignature("none")), qvICCTagNotFoundException);
}

TEST_F(qvICCProfileTest, WriteIntoSourceKeepsUnloadedElements) {
    const Bytes source = SampleProfile();
    // Reference copy, fully parsed from a stream of its own, so the overwriting below cannot
    // affect it.
    qvICCProfilePtr original = qvICCProfile::Create(StreamOver(source), false);
    qvMemoryStreamPtr stream = StreamOver(source);
    qvICCProfilePtr profile = qvICCProfile::Create(stream, true);
    // A larger first element overwrites where later, unloaded elements lay.
    profile->SetTag(qvICCSignature("rTRC"), qvICCCurveTag::Create(std::vector<double>(20, 0.5)));
    profile->Write(stream, true);
    qvICCProfilePtr reread = qvICCProfile::Create(StreamOver(BytesOf(stream)), false);
    for (const char* s : {"gTRC", "bTRC", "wtpt", "priv", "kTRC"}) {
        uint32_t sig = qvICCSignature(*reinterpret_cast<const char(*)[5]>(s));
        EXPECT_EQ(WriteTag(*reread->GetTag(sig)), WriteTag(*original->GetTag(sig))) << s;
    }
    EXPECT_EQ(qvCountedPointerCast<qvICCCurveTag>(reread->GetTag(qvICCSignature("rTRC")))->GetPointCount(), 20u);
}

TEST_F(qvICCProfileTest, FailedWriteIntoSourceLeavesTagsParsable) {
    Bytes source = MakeProfile(0x02100000, {{"wtpt", 0}, {"rTRC", 1}, {"gTRC", 1}, {"kTRC", 2}},
                               {XYZElement(), Curv({0x01CD}), Curv({0, 0x8000, 0xFFFF})}, 1);
    // kTRC's directory size is 0: its element cannot be taken as raw bytes.
    for (int i = 0; i < 4; ++i) source[132 + 12 * 3 + 8 + i] = 0;
    qvMemoryStreamPtr stream = StreamOver(source);
    qvICCProfilePtr profile = qvICCProfile::Create(stream, true);
    // The larger wtpt would overwrite the unloaded TRCs, which are set aside
    // before kTRC stops the write.
    profile->SetTag(qvICCSignature("wtpt"), qvICCCurveTag::Create(std::vector<double>(40, 0.5)));
    EXPECT_THROW(profile->Write(stream, true), qvArgumentInvalidException);
    // After the failure the elements set aside must still be parsed as curves, both through the
    // const and the non-const GetTag, and not come back as raw data.
    const qvICCProfile& constProfile = *profile;
    EXPECT_FALSE(qvCountedPointerCast<const qvICCCurveTag>(constProfile.GetTag(qvICCSignature("gTRC"))).IsEmpty());
    EXPECT_FALSE(qvCountedPointerCast<qvICCCurveTag>(profile->GetTag(qvICCSignature("rTRC"))).IsEmpty());
}

TEST_F(qvICCProfileTest, MalformedInputRaises) {
    const Bytes good = SampleProfile();
    // Returns a copy of the good profile with one big-endian 32-bit field replaced, so each case
    // has a single fault.
    auto with32 = [&](size_t at, uint32_t v) {
        Bytes b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        return b;
    };
    const size_t dir = 132;
    // In the wrapping case kTRC's offset 255 plus 0xFFFFFFFF is 254 in 32 bits, which would pass a
    // simple check against the 273 bytes. Size 19 lies inside the data but leaves 11 bytes for the
    // three XYZ numbers, which need 12, so the tag and not the stream reports it.
    struct Case {
        const char* name;
        Bytes bytes;
        int code;  // expected exception code
    } cases[] = {
        {"truncated header", Bytes(good.begin(), good.begin() + 100), 37},
        {"truncated directory", Bytes(good.begin(), good.begin() + 140), 37},
        {"huge tag count", with32(128, 0xFFFFFFFF), 37},
        {"offset past end", with32(dir + 12 * 3 + 4, 0xFFFFFFF0), 37},
        {"size past end", with32(dir + 12 * 3 + 8, 0x7FFFFFFF), 37},
        {"offset plus size wraps", with32(dir + 12 * 5 + 8, 0xFFFFFFFF), 37},
        {"truncated element", Bytes(good.begin(), good.end() - 3), 37},
        {"size that does not fit the contents", with32(dir + 12 * 3 + 8, 19), 121002},
        {"bad magic", with32(36, 0), 121005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool onDemand : {true, false}) {
            try {
                qvICCProfilePtr p = qvICCProfile::Create(StreamOver(c.bytes), onDemand);
                std::vector<uint32_t> sigs;
                p->GetTagSignatures(sigs);
                // Asking for each tag brings out faults that reading on demand leaves until the
                // element is parsed. The exception may come from Create or from here, but its code
                // must be the same in both modes.
                for (uint32_t s : sigs) p->GetTag(s);
                ADD_FAILURE() << "no exception, on demand " << onDemand;
            } catch (const qvException& e) {
                EXPECT_EQ(e.GetCode(), c.code) << e.GetDescription();
            }
        }
    }
    // A source that ends before its stated length ends the byte copy with an error.
    qvICCProfilePtr profile = qvICCProfile::Create(qvStreamPtr(new TruncatedStream(good)), true);
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    EXPECT_THROW(profile->Write(out, true), qvEndOfStreamException);
    EXPECT_THROW(profile->Read(qvStreamPtr(), true), qvArgumentNullException);
    EXPECT_THROW(profile->SetTag(1, qvICCTagPtr()), qvArgumentNullException);
}
