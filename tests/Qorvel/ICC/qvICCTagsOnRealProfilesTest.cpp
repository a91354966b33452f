// Every tag of the types below found in the system's ICC profiles reads and
// writes back to its own bytes.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "qvICCTagBytes.h"

namespace {

// Folders searched for profiles (the icc-profiles-free and colord-data packages).
const char* const kProfileFolders[] = {"/usr/share/color/icc"};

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
    Bytes bytes;
};

// The distinct tag elements of the wanted types in every profile found.
std::vector<Element> CollectElements() {
    std::vector<Element> elements;
    std::set<Bytes> seen;
    for (const char* folder : kProfileFolders) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".icc" && ext != ".icm" && ext != ".ICC" && ext != ".ICM") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (file.size() < 132) continue;
            const uint32_t count = BigEndian32(file, 128);
            for (uint64_t i = 0; i < count && 132 + 12 * (i + 1) <= file.size(); ++i) {
                const uint32_t offset = BigEndian32(file, 132 + 12 * i + 4);
                const uint32_t size = BigEndian32(file, 132 + 12 * i + 8);
                if (size < 4 || uint64_t(offset) + size > file.size()) continue;
                if (kTypes.count(BigEndian32(file, offset)) == 0) continue;
                Bytes element(file.begin() + offset, file.begin() + offset + size);
                if (!seen.insert(element).second) continue;
                elements.push_back({entry.path().string() + " tag " + std::to_string(i), element});
            }
        }
    }
    return elements;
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
        try {
            tag->Read(ReaderOver(element.bytes), static_cast<uint32_t>(element.bytes.size()));
        } catch (const qvException& e) {
            ADD_FAILURE() << e.GetDescription();
            continue;
        }
        ++perType[qvICCSignatureText(type)];
        const Bytes written = WriteTag(*tag);
        qvICCTagPtr again = qvICCTagRegistry::GetInstance()->Create(type);
        again->Read(ReaderOver(written), static_cast<uint32_t>(written.size()));
        EXPECT_EQ(WriteTag(*again), written);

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
        // Otherwise the element comes back byte for byte; the directory size
        // may include padding after it. Some 'desc' elements end inside their
        // ScriptCode field, which the writer always completes to 67 bytes.
        const size_t common = std::min(written.size(), element.bytes.size());
        EXPECT_EQ(Bytes(written.begin(), written.begin() + common),
                  Bytes(element.bytes.begin(), element.bytes.begin() + common));
        if (written.size() > element.bytes.size()) {
            EXPECT_EQ(type, qvICCSignature("desc"));
        }
        for (size_t i = written.size(); i < element.bytes.size(); ++i) EXPECT_EQ(element.bytes[i], 0);
    }
    for (const auto& [type, count] : perType) std::cout << "  " << type << ": " << count << "\n";
}
