/*
 * Checks the dictionary that describes the machine and the text tags in which a profile carries
 * its build and machine information. A source with settable values is injected for one scope in
 * place of the host's, so that exact results can be expected; the test on the real host can check
 * only ranges. Dictionaries are saved to text and compared with what the tags hold, both in memory
 * and after the profile has been written and read again. The injected source is global state, so
 * it has to be taken back before another test asks the host.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ICC/qvICCTextTags.h"
#include "ProfileBuilders/qvMachineInfo.h"
#include "ProfileBuilders/qvProfileBuilder.h"
#include "System/qvMemoryStream.h"

namespace {

// The processor and model values are fixed, while memory, SSE2 and the version output are fields.
// A test keeps its own pointer to the source and changes the fields between calls without
// injecting it again.
class InfoSource : public qvMachineInfoSource {
public:
    std::string GetCpuBrand() override { return "Test CPU @ 3.00GHz"; }
    std::string GetModel() override { return "Bench1,1"; }
    uint64_t GetMemoryBytes() override { return memory; }
    bool HasSSE2() override { return sse2; }
    uint32_t GetPhysicalCores() override { return 4; }
    uint32_t GetLogicalCores() override { return 8; }
    std::string GetVersionOutput() override { return version; }
    uint64_t memory = 0;
    bool sse2 = true;
    std::string version;
};

// The destructor takes the source back even when an ASSERT leaves the test early, so HostValues
// sees the real machine whatever ran before it.
class InfoInjected {
public:
    explicit InfoInjected(std::shared_ptr<InfoSource> source) { qvSetMachineInfoSource(source); }
    ~InfoInjected() { qvSetMachineInfoSource(nullptr); }
};

// Gives the exact text that Save writes, which the tests use as the expected content of a tag.
std::string InfoText(const qvDictionary& d) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    d.Save(stream);
    std::string text(stream->GetLength(), '\0');
    // Saving moved the stream's position to the end, so reading has to start over.
    stream->SetPosition(0);
    stream->Read(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    return text;
}

TEST(qvMachineInfo, ValuesFromAnInjectedSource) {
    auto source = std::make_shared<InfoSource>();
    InfoInjected injected(source);
    struct Case {
        uint64_t memory;
        bool sse2;
        std::string version;
        uint32_t megabytes;
        std::string hasSSE;
        std::string osVer;
    };
    // Longer than what is kept of the output: the last case expects 2047 of these 3000 characters,
    // and the newline is lost with the rest.
    const std::string longOutput = std::string(3000, '7') + "\n";
    // Bytes are cut down to whole megabytes: one byte short of 16385 MB still gives 16384, and 300
    // MB plus 5 bytes gives 300. Only the first newline of the version output is removed, so a
    // second line is joined to the first and keeps its own newline. No output gives an empty
    // string.
    const Case cases[] = {
        {16ull << 30, true, "12.7\n", 16384, "true", "12.7"},
        {(16ull << 30) + 1048575, false, "12.7\nsecond line\n", 16384, "false", "12.7second line\n"},
        {0, true, "", 0, "true", ""},
        {(1ull << 20) * 300 + 5, true, longOutput, 300, "true", std::string(2047, '7')},
    };
    for (const Case& c : cases) {
        source->memory = c.memory;
        source->sse2 = c.sse2;
        source->version = c.version;
        // The call has to put a new dictionary into the pointer instead of adding to the one it
        // finds. The second pointer, old, keeps the first dictionary alive so that it can be seen
        // to be unchanged.
        qvCountedPointer<qvDictionary> old(new qvDictionary());
        old->AddString("stale", "x");
        qvCountedPointer<qvDictionary> info = old;
        qvAddMachineInfo(info);
        EXPECT_NE(info.Get(), old.Get());
        EXPECT_TRUE(old->FindItem("stale"));
        EXPECT_FALSE(info->FindItem("stale"));
        uint32_t megabytes = 0, size = 0, cores = 0;
        std::string text;
        // The getters return 0 on success and put the value into their second argument.
        EXPECT_EQ(info->GetUInt32("Memory(MB)", megabytes), 0);
        EXPECT_EQ(megabytes, c.megabytes);
        EXPECT_EQ(info->GetString("HasSSE", text), 0);
        EXPECT_EQ(text, c.hasSSE);
        EXPECT_EQ(info->GetString("OSVer", text), 0);
        EXPECT_EQ(text, c.osVer);
        // The source has no method for this value: qvAddMachineInfo adds it to the entries of
        // qvGetMachineInfo, whose own dictionary is shown below to lack it.
        EXPECT_EQ(info->GetUInt32("size_t size", size), 0);
        EXPECT_EQ(size, 64u);
        EXPECT_EQ(info->GetUInt32("NumPhysicalCores", cores), 0);
        EXPECT_EQ(cores, 4u);
        EXPECT_EQ(info->GetString("CpuType", text), 0);
        EXPECT_EQ(text, "Test CPU @ 3.00GHz");
    }
    // Starts as an empty pointer, so the call has to create the dictionary itself.
    qvCountedPointer<qvDictionary> plain;
    qvGetMachineInfo(plain);
    EXPECT_FALSE(plain->FindItem("size_t size"));
    EXPECT_EQ(plain->GetItems().size(), 7u);
}

// Nothing is injected here, so the values depend on the machine and only relations that hold on
// any host are checked, such as no more physical than logical cores.
TEST(qvMachineInfo, HostValues) {
    qvCountedPointer<qvDictionary> info;
    qvAddMachineInfo(info);
    uint32_t logical = 0, physical = 0, megabytes = 0;
    std::string sse;
    EXPECT_EQ(info->GetUInt32("NumLogicalCores", logical), 0);
    EXPECT_EQ(info->GetUInt32("NumPhysicalCores", physical), 0);
    EXPECT_EQ(info->GetUInt32("Memory(MB)", megabytes), 0);
    EXPECT_GE(logical, 1u);
    EXPECT_GE(physical, 1u);
    EXPECT_LE(physical, logical);
    EXPECT_GT(megabytes, 0u);
    EXPECT_EQ(info->GetString("HasSSE", sse), 0);
    EXPECT_TRUE(sse == "true" || sse == "false");
}

TEST(qvProfileBuilder, BuildAndMachineInformationTags) {
    auto source = std::make_shared<InfoSource>();
    source->memory = 8ull << 30;
    source->version = "12\n";
    InfoInjected injected(source);

    // A profile made from nothing has no usable header, so the fields are filled in by hand before
    // it is saved and read again below.
    qvICCProfilePtr profile = qvICCProfile::Create();
    profile->GetHeader().SetMagicNumber(qvICCSignature("acsp"));
    profile->GetHeader().SetDeviceClass(qvICCSignature("prtr"));
    profile->GetHeader().SetVersion(0x04200000u);
    profile->GetHeader().SetColorSpace(qvICCSignature("CMYK"));
    profile->GetHeader().SetPCS(qvICCSignature("Lab "));
    qvDictionary first;
    first.AddString("Version", "Auto 1.1.0.4561");
    first.AddDouble("TAC", 3.2, false);
    // This first dictionary is there to be replaced. Its "TAC" entry must be gone after the second
    // call, which shows that the tag is overwritten and not merged.
    qvProfileBuilder::SetDictionaryTag(profile, qvProfileBuilder::kBuildInfoTag, first);
    qvDictionary second;
    second.AddSInt32("LinkType", 1);
    second.AddDouble("BlackMax", 0.9, false);
    second.AddString("Version", "Auto 1.1.0.4561");  // added last, listed by key
    qvProfileBuilder::SetDictionaryTag(profile, qvProfileBuilder::kBuildInfoTag, second);
    qvProfileBuilder::SetMachineInfoTag(profile);

    std::vector<uint32_t> signatures;
    profile->GetTagSignatures(signatures);
    // Setting the build tag twice leaves a single entry in the list.
    EXPECT_EQ(signatures, (std::vector<uint32_t>{qvICCSignature("Tbld"), qvICCSignature("Tmch")}));
    const qvICCProfile& p = *profile;
    const std::string text = qvCountedPointerCast<const qvICCTextTag>(p.GetTag(qvICCSignature("Tbld")))->GetString();
    EXPECT_EQ(text, InfoText(second));
    EXPECT_LT(text.find("BlackMax"), text.find("LinkType"));
    EXPECT_LT(text.find("LinkType"), text.find("Version"));
    qvDictionary back;
    ASSERT_TRUE(qvProfileBuilder::GetDictionaryTag(p, qvProfileBuilder::kBuildInfoTag, back));
    // Reading the tag into a dictionary and saving that again gives the same text, so nothing is
    // lost or reordered on the way.
    EXPECT_EQ(InfoText(back), text);
    std::string version;
    EXPECT_EQ(back.GetString("Version", version), 0);
    EXPECT_EQ(version, "Auto 1.1.0.4561");
    EXPECT_FALSE(back.FindItem("TAC"));

    // Written and read again, the raw 'Tmch' element is the dictionary text.
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    profile->Save(stream);
    // The profile is read from the stream's current position, which the save left at the end.
    stream->SetPosition(0);
    qvICCProfilePtr reread = qvICCProfile::Create(stream, true);
    std::vector<uint8_t> raw;
    ASSERT_TRUE(reread->GetRawTagData(qvICCSignature("Tmch"), raw));
    qvCountedPointer<qvDictionary> machine;
    // The same source is still injected, so this dictionary has the values that SetMachineInfoTag
    // stored. The tag nests it under "MachineInfo", and the expected text has to do the same.
    qvAddMachineInfo(machine);
    qvDictionary expected;
    expected.AddDictionary("MachineInfo", *machine);
    const std::string machineText = InfoText(expected);
    // A text element starts with its four-character type and four reserved bytes, so the text
    // begins at byte 8. A terminator follows it, which is why the size is a lower bound.
    ASSERT_GE(raw.size(), 8 + machineText.size());
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 4), "text");
    EXPECT_EQ(std::string(raw.begin() + 8, raw.begin() + 8 + machineText.size()), machineText);
    qvDictionary machineBack;
    ASSERT_TRUE(qvProfileBuilder::GetDictionaryTag(*reread, qvProfileBuilder::kMachineInfoTag, machineBack));
    const qvDictionary* nested = nullptr;
    ASSERT_EQ(machineBack.GetDictionary("MachineInfo", nested), 0);
    uint32_t size = 0;
    EXPECT_EQ(nested->GetUInt32("size_t size", size), 0);
    EXPECT_EQ(size, 64u);
    // A tag the profile does not have is reported by the return value, not by an exception.
    EXPECT_FALSE(qvProfileBuilder::GetDictionaryTag(p, qvICCSignature("desc"), back));
}

}  // namespace
