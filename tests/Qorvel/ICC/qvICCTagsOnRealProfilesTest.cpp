// The system's ICC profiles against the engine's promises: every tag of the
// types below reads and writes back to its own bytes; an unchanged profile
// read on demand writes back byte for byte, padding included; a profile
// written anew has its own padding, all zeros. Which files must be read and
// which may be refused is set out in ICCInstalledProfiles.h.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "ICC/qvICCProfile.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "ICCInstalledProfiles.h"
#include "qvICCTagBytes.h"

namespace {

// A small profile whose padding is not zero: two bytes of 0xCD between its
// 'desc' and 'wtpt' elements, and two inside the declared size of its 'kTRC'
// element, after the curve (as ghostscript's ps_cmyk.icc has after its 'mft2'
// elements).
const std::string kNonZeroPaddingFixture = std::string(QV_TEST_DATA_DIR) + "/icc/padding_cd.icc";

// The installed profiles and the fixture; whether each must be read.
std::vector<std::pair<std::string, bool>> TagsOnRealProfilesFiles() {
    std::vector<std::pair<std::string, bool>> files;
    for (const std::string& path : InstalledProfiles()) files.emplace_back(path, IsPackagedProfile(path));
    files.emplace_back(kNonZeroPaddingFixture, true);
    return files;
}

const std::set<uint32_t> kTypes = {
    qvICCSignature("clro"), qvICCSignature("clrt"), qvICCSignature("text"),
    qvICCSignature("desc"), qvICCSignature("mluc"), qvICCSignature("ncl2"),
    qvICCSignature("pseq"), qvICCSignature("mft1"), qvICCSignature("mft2"),
    qvICCSignature("mAB "), qvICCSignature("mBA ")};

uint32_t BigEndian32(const Bytes& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

struct Element {
    std::string where;
    std::string file;
    uint32_t signature;
    Bytes bytes;
    bool mustRead;  // found in a profile that must be read
};

// The writer writes reserved bytes as zeros: they are compared as zeros.
Bytes WithReservedZeroed(Bytes bytes, uint32_t type) {
    for (size_t i = 4; i < 8 && i < bytes.size(); ++i) bytes[i] = 0;
    if ((type == qvICCSignature("mft1") || type == qvICCSignature("mft2")) && bytes.size() > 11) {
        bytes[11] = 0;
    }
    return bytes;
}

// The distinct tag elements of the wanted types in every profile found.
std::vector<Element> CollectElements() {
    std::vector<Element> elements;
    std::map<Bytes, size_t> seen;
    for (const auto& [path, mustRead] : TagsOnRealProfilesFiles()) {
        const Bytes file = InstalledProfileBytes(path);
        if (file.size() < 132) continue;
        const uint32_t count = BigEndian32(file, 128);
        for (uint64_t i = 0; i < count && 132 + 12 * (i + 1) <= file.size(); ++i) {
            const uint32_t signature = BigEndian32(file, 132 + 12 * i);
            const uint32_t offset = BigEndian32(file, 132 + 12 * i + 4);
            const uint32_t size = BigEndian32(file, 132 + 12 * i + 8);
            if (size < 4 || uint64_t(offset) + size > file.size()) continue;
            if (kTypes.count(BigEndian32(file, offset)) == 0) continue;
            Bytes element(file.begin() + offset, file.begin() + offset + size);
            const auto found = seen.find(element);
            if (found != seen.end()) {
                elements[found->second].mustRead = elements[found->second].mustRead || mustRead;
                continue;
            }
            seen.emplace(element, elements.size());
            elements.push_back({path + " " + qvICCSignatureText(signature), path, signature,
                                std::move(element), mustRead});
        }
    }
    return elements;
}

Bytes WriteProfileBytes(qvICCProfile& profile) {
    qvMemoryStreamPtr out = qvMemoryStream::Create();
    profile.Write(out, true);
    return StreamBytes(out);
}

// The index of the first byte in [from, to) that is not zero; to when none.
uint64_t FirstNonZero(const Bytes& bytes, uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to && i < bytes.size(); ++i)
        if (bytes[i] != 0) return i;
    return to;
}

// A profile the engine wrote anew: every byte outside the header, the tag
// directory and the elements as the directory sizes them is zero.
void ExpectZeroPadding(const Bytes& profile) {
    ASSERT_GE(profile.size(), 132u);
    const uint32_t count = BigEndian32(profile, 128);
    const uint64_t directoryEnd = 132 + 12 * uint64_t(count);
    ASSERT_LE(directoryEnd, profile.size());
    std::vector<std::pair<uint64_t, uint64_t>> elements;  // offset, end
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = BigEndian32(profile, 132 + 12 * i + 4);
        elements.emplace_back(offset, offset + BigEndian32(profile, 132 + 12 * i + 8));
    }
    std::sort(elements.begin(), elements.end());
    uint64_t at = directoryEnd;
    for (const auto& [offset, end] : elements) {
        if (offset > at) { EXPECT_EQ(FirstNonZero(profile, at, offset), offset) << "padding before " << offset; }
        at = std::max(at, end);
    }
    if (profile.size() > at) {
        EXPECT_EQ(FirstNonZero(profile, at, profile.size()), profile.size()) << "padding at the end";
    }
}

}  // namespace

TEST(qvICCTagsOnRealProfiles, ReadAndWriteBackUnchanged) {
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    const std::vector<Element> elements = CollectElements();
    if (elements.empty()) GTEST_SKIP() << "no ICC profiles installed";
    std::map<std::string, int> perType;
    for (const Element& element : elements) {
        SCOPED_TRACE(element.where);
        const uint32_t type = BigEndian32(element.bytes, 0);
        qvICCTagPtr tag = qvICCTagRegistry::GetInstance()->Create(type);
        ASSERT_NE(tag->GetTypeSignature(), 0u);
        const MalformedInstalledElement* malformed = FindMalformedElement(element.file, element.signature);
        if (malformed != nullptr) {
            EXPECT_QV_CODE(tag->Read(TagReaderOver(element.bytes), static_cast<uint32_t>(element.bytes.size())),
                           malformed->code);
            continue;
        }
        try {
            tag->Read(TagReaderOver(element.bytes), static_cast<uint32_t>(element.bytes.size()));
        } catch (const qvException& e) {
            // Only a file outside the known packages may be refused.
            if (element.mustRead) ADD_FAILURE() << e.GetDescription();
            continue;
        }
        ++perType[qvICCSignatureText(type)];
        const Bytes written = TagBytesOf(*tag);
        qvICCTagPtr again = qvICCTagRegistry::GetInstance()->Create(type);
        again->Read(TagReaderOver(written), static_cast<uint32_t>(written.size()));
        EXPECT_EQ(TagBytesOf(*again), written);

        if (type == qvICCSignature("mluc")) {
            // The writer lays out the strings its own way: the records must be equal.
            auto records = [](const qvICCTagPtr& t) {
                return qvCountedPointerCast<qvICCMultiLocalizedUnicodeTag>(t)->GetRecords();
            };
            const auto before = records(tag);
            const auto after = records(again);
            ASSERT_EQ(before.size(), after.size());
            for (size_t r = 0; r < before.size(); ++r) {
                EXPECT_EQ(before[r].GetLanguage(), after[r].GetLanguage());
                EXPECT_EQ(before[r].GetCountry(), after[r].GetCountry());
                EXPECT_EQ(before[r].GetText(), after[r].GetText());
            }
            continue;
        }
        // Otherwise the element comes back byte for byte. The directory size
        // may include padding after it, of any bytes: padding belongs to the
        // profile (see PaddingKeptOnDemandAndZeroWhenWrittenAnew). Some 'desc'
        // elements end inside their ScriptCode field, which the writer always
        // completes to 67 bytes.
        const size_t common = std::min(written.size(), element.bytes.size());
        const Bytes original = WithReservedZeroed(element.bytes, type);
        EXPECT_EQ(Bytes(written.begin(), written.begin() + common),
                  Bytes(original.begin(), original.begin() + common));
        if (written.size() > element.bytes.size()) {
            EXPECT_EQ(type, qvICCSignature("desc"));
        }
    }
    for (const auto& [type, count] : perType) std::cout << "  " << type << ": " << count << "\n";
}

TEST(qvICCTagsOnRealProfiles, PaddingKeptOnDemandAndZeroWhenWrittenAnew) {
    qvICCTagRegistry::GetInstance()->Register(qvICCDefaultTagFactory::GetInstance());
    for (const auto& [path, mustRead] : TagsOnRealProfilesFiles()) {
        SCOPED_TRACE(path);
        const Bytes source = InstalledProfileBytes(path);
        qvICCProfilePtr onDemand;
        try {
            onDemand = qvICCProfile::Create(TagStreamOver(source), true);
        } catch (const qvException& e) {
            if (mustRead) ADD_FAILURE() << e.GetDescription();
            continue;
        }
        // Unchanged: byte for byte, padding of any value included.
        EXPECT_EQ(WriteProfileBytes(*onDemand), source);

        // Read whole and changed: written anew with padding of its own.
        if (FindMalformedElement(path, 0) != nullptr) continue;
        qvICCProfilePtr whole;
        try {
            whole = qvICCProfile::Create(TagStreamOver(source), false);
        } catch (const qvException& e) {
            if (mustRead) ADD_FAILURE() << e.GetDescription();
            continue;
        }
        whole->RemoveTag(qvICCSignature("none"));
        ExpectZeroPadding(WriteProfileBytes(*whole));
    }
}
