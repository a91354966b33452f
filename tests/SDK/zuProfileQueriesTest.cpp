// Profile queries and tag calls: every profile of the installed Debian colour
// packages against LittleCMS and the raw tag bytes, the calls' own cases and
// messages, allocations of the query loops, two threads at once.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <openssl/evp.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ICC/qvICCColorantTags.h"
#include "ICC/qvICCNamedColorTag.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvPellixNamedColorExceptionTag.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuProfile.h"
#include "System/qvMemoryStream.h"
#include "qvAllocationCounter.h"
#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t Sig(const char (&t)[5]) { return zuFourCC(t); }

std::vector<uint8_t> ZuQueriesRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t ZuQueriesU32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t ZuQueriesU16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// The element of a tag as the file holds it, or nothing.
std::vector<uint8_t> ZuQueriesRawTag(const std::vector<uint8_t>& b, uint32_t signature) {
    const uint32_t count = ZuQueriesU32(b, 128);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 132 + 12 * size_t(i);
        if (ZuQueriesU32(b, at) != signature) continue;
        const uint32_t offset = ZuQueriesU32(b, at + 4), size = ZuQueriesU32(b, at + 8);
        return std::vector<uint8_t>(b.begin() + offset, b.begin() + offset + size);
    }
    return {};
}

// The .icc/.icm files of an installed Debian package, or none.
std::vector<std::string> ZuQueriesPackageProfiles(const std::string& package) {
    std::vector<std::string> files;
    FILE* list = popen(("dpkg -L " + package + " 2>/dev/null").c_str(), "r");
    if (list == nullptr) return files;
    char line[4096];
    while (std::fgets(line, sizeof line, list) != nullptr) {
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        std::string lower = path;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.size() > 4 && (lower.ends_with(".icc") || lower.ends_with(".icm")) && fs::is_regular_file(path))
            files.push_back(path);
    }
    pclose(list);
    return files;
}

// A string list's items.
std::vector<std::string> ZuQueriesItems(zuHandle* key, zuHandle* list) {
    std::vector<std::string> items;
    uint32_t count = 0;
    EXPECT_EQ(zuGetStringListSize(key, list, &count), 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        EXPECT_EQ(zuGetStringListItem(key, list, i, &size, nullptr), 0);
        std::string text(size, '\0');
        EXPECT_EQ(zuGetStringListItem(key, list, i, &size, text.data()), 0);
        text.resize(size - 1);
        items.push_back(text);
    }
    return items;
}

std::string ZuQueriesUTF8(const wchar_t* text) {
    std::string out;
    for (; *text != 0; ++text) {
        const uint32_t c = static_cast<uint32_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The entries of a text tag as LittleCMS reads it: one "en"/"US" text for a
// version 2 tag, else text, country, language per record.
struct ZuQueriesTexts {
    std::vector<std::string> texts, countries, languages;
};
ZuQueriesTexts ZuQueriesLcmsTexts(cmsHPROFILE h, cmsTagSignature tag, bool version2) {
    ZuQueriesTexts out;
    const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(h, tag));
    if (mlu == nullptr) return out;
    if (version2) {
        const cmsUInt32Number size = cmsMLUgetASCII(mlu, "en", "US", nullptr, 0);
        std::string text(size, '\0');
        cmsMLUgetASCII(mlu, "en", "US", text.data(), size);
        text.resize(std::strlen(text.c_str()));
        out.texts.push_back(text);
        out.countries.push_back("US");
        out.languages.push_back("en");
        return out;
    }
    for (cmsUInt32Number i = 0; i < cmsMLUtranslationsCount(mlu); ++i) {
        char language[3] = {}, country[3] = {};
        cmsMLUtranslationsCodes(mlu, i, language, country);
        const cmsUInt32Number size = cmsMLUgetWide(mlu, language, country, nullptr, 0);
        std::vector<wchar_t> wide(size / sizeof(wchar_t) + 1, 0);
        cmsMLUgetWide(mlu, language, country, wide.data(), size);
        out.texts.push_back(ZuQueriesUTF8(wide.data()));
        out.countries.push_back(country);
        out.languages.push_back(language);
    }
    return out;
}

class zuProfileQueriesTest : public ::testing::Test {
protected:
    zuTestKey key;
    std::vector<zuHandle*> handles;

    void TearDown() override {
        for (zuHandle* h : handles) zuRelease(h);
    }
    zuHandle* Keep(zuHandle* h) {
        if (h != nullptr) handles.push_back(h);
        return h;
    }
    zuHandle* Wrap(const qvICCProfilePtr& profile) {
        return Keep(zuCreateHandle(zuTypeProfile, new zuProfile(profile), "test"));
    }
    zuHandle* Load(const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> copy(bytes);
        zuByteList list{static_cast<uint32_t>(copy.size()), 0, copy.data()};
        zuHandle* h = nullptr;
        EXPECT_EQ(zuLoadProfileFromBuffer(key, &list, &h), 0) << key.Message();
        return Keep(h);
    }
    zuHandle* Strings(const std::vector<std::string>& items) {
        return Keep(zuCreateHandle(zuTypeStringList, new zuStringList(items), "test"));
    }
    zuHandle* Dictionary() { return Keep(zuCreateHandle(zuTypeDictionary, new zuDictionary(), "test")); }
    static qvICCProfile& Of(zuHandle* h) { return *zuHandleObject<zuProfile>(h)->GetObject(); }
    static std::vector<uint8_t> Bytes(const qvICCProfilePtr& profile) {
        const qvMemoryStreamPtr stream = qvMemoryStream::Create();
        profile->Save(stream);
        std::vector<uint8_t> bytes(stream->GetLength());
        stream->SetPosition(0);
        stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return bytes;
    }
    // A profile of the class and spaces with a media white.
    static qvICCProfilePtr Profile(const char (&cls)[5], const char (&space)[5], const char (&pcs)[5],
                                   uint32_t version = 0x04300000u) {
        const qvICCProfilePtr p = qvICCProfile::Create();
        qvICCProfileHeader& h = p->GetHeader();
        h.SetMagicNumber(Sig("acsp"));
        h.SetVersion(version);
        h.SetDeviceClass(Sig(cls));
        h.SetColorSpace(Sig(space));
        h.SetPCS(Sig(pcs));
        h.SetIlluminant(qvICCFixedXYZNumber(0x0000F6D6 / 65536.0, 1.0, 0x0000D32D / 65536.0));
        return p;
    }
};

// ---------------------------------------------------------------------------
// Every profile of the installed packages.

TEST_F(zuProfileQueriesTest, DebianProfilesAgreeWithLittleCMSAndTheirBytes) {
    const char* const packages[] = {"icc-profiles-free", "colord-data", "libgs-common", "argyll-ref"};
    const fs::path scratch = fs::path(::testing::TempDir()) / "zu_profile_queries_debian";
    fs::create_directories(scratch);
    int tested = 0, comparedWithPeer = 0;
    for (const char* package : packages) {
        const std::vector<std::string> files = ZuQueriesPackageProfiles(package);
        if (files.empty()) {
            std::printf("%s is not installed: its profiles are skipped\n", package);
            continue;
        }
        for (const std::string& path : files) {
            SCOPED_TRACE(path);
            const std::vector<uint8_t> bytes = ZuQueriesRead(path);
            zuHandle* p = nullptr;
            ASSERT_EQ(zuLoadProfile(key, path.c_str(), &p), 0) << key.Message();
            Keep(p);
            const std::unique_ptr<void, decltype(&cmsCloseProfile)> opened(
                cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())), &cmsCloseProfile);
            cmsHPROFILE lcms = opened.get();
            ASSERT_NE(lcms, nullptr);
            ++tested;

            // Header.
            zuHandle* d = nullptr;
            ASSERT_EQ(zuGetHeaderFromProfile(key, p, &d), 0) << key.Message();
            Keep(d);
            const qvDictionary& header = zuHandleObject<zuDictionary>(d)->Get();
            const auto item = [&](const char* name) {
                int32_t v = -1;
                EXPECT_EQ(header.GetSInt32(name, v), 0) << name;
                return static_cast<uint32_t>(v);
            };
            EXPECT_EQ(item("ColorSpace"), static_cast<uint32_t>(cmsGetColorSpace(lcms)));
            EXPECT_EQ(item("PCSColorSpace"), static_cast<uint32_t>(cmsGetPCS(lcms)));
            EXPECT_EQ(item("DeviceClass"), static_cast<uint32_t>(cmsGetDeviceClass(lcms)));
            EXPECT_EQ(item("RenderingIntent"), cmsGetHeaderRenderingIntent(lcms) & 0xFF);
            EXPECT_EQ(item("EmbeddedProfile"), cmsGetHeaderFlags(lcms) & 1);
            EXPECT_EQ(item("Independent"), cmsGetHeaderFlags(lcms) >> 1 & 1);
            EXPECT_EQ(item("DeviceManufacturer"), cmsGetHeaderManufacturer(lcms));
            EXPECT_EQ(item("DeviceModel"), cmsGetHeaderModel(lcms));
            EXPECT_EQ(item("Creator"), cmsGetHeaderCreator(lcms));
            const cmsUInt32Number version = cmsGetEncodedICCversion(lcms);
            EXPECT_EQ(item("ICCversion"), 10 * (version >> 24 & 0xF) + (version >> 20 & 0xF));
            cmsUInt64Number attributes = 0;
            cmsGetHeaderAttributes(lcms, &attributes);
            EXPECT_EQ(item("Transparent"), attributes & 1);
            EXPECT_EQ(item("Matte"), attributes >> 1 & 1);
            EXPECT_EQ(item("Negative"), attributes >> 2 & 1);
            EXPECT_EQ(item("BlackAndWhite"), attributes >> 3 & 1);
            EXPECT_EQ(item("PreferredCMM"), ZuQueriesU32(bytes, 4));
            EXPECT_EQ(item("Signature"), ZuQueriesU32(bytes, 36));
            EXPECT_EQ(item("Platform"), ZuQueriesU32(bytes, 40));
            const std::vector<int32_t>* date = nullptr;
            ASSERT_EQ(header.GetSInt32List("DateCreated", date), 0);
            EXPECT_EQ(*date, (std::vector<int32_t>{ZuQueriesU16(bytes, 24), ZuQueriesU16(bytes, 26),
                                                  ZuQueriesU16(bytes, 28)}));
            const std::vector<double>* illuminant = nullptr;
            ASSERT_EQ(header.GetDoubleList("Illuminant", illuminant), 0);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(illuminant->at(c), static_cast<int32_t>(ZuQueriesU32(bytes, 68 + 4 * c)) / 65536.0);

            // Description and copyright.
            const bool version2 = bytes[8] == 2;
            for (const auto tag : {cmsSigProfileDescriptionTag, cmsSigCopyrightTag}) {
                zuHandle *t = nullptr, *c = nullptr, *l = nullptr;
                const zuStatus status = tag == cmsSigProfileDescriptionTag
                                            ? zuGetProfileDescriptionTag(key, p, &t, &c, &l)
                                            : zuGetProfileCopyrightTag(key, p, &t, &c, &l);
                if (!cmsIsTag(lcms, tag)) {
                    EXPECT_EQ(status, 121004);
                    continue;
                }
                ASSERT_EQ(status, 0) << key.Message();
                Keep(t), Keep(c), Keep(l);
                const ZuQueriesTexts expected = ZuQueriesLcmsTexts(lcms, tag, version2);
                EXPECT_EQ(ZuQueriesItems(key, t), expected.texts);
                EXPECT_EQ(ZuQueriesItems(key, c), expected.countries);
                EXPECT_EQ(ZuQueriesItems(key, l), expected.languages);
            }

            // Colorants: names and solids, never "not implemented". A colour
            // space that is no device space (Lab, XYZ) has no colorants.
            const cmsColorSpaceSignature space = cmsGetColorSpace(lcms);
            const uint32_t channels = cmsChannelsOf(space);
            std::vector<double> labs(3 * 16, -999.0);
            zuDoubleList list{3, 16, labs.data()};
            uint32_t isLink = 7, size = 0;
            zuHandle* names = nullptr;
            const zuStatus colorants = zuGetColorantNamesList(key, p, 0, &isLink, &list, &names, &size, nullptr);
            EXPECT_NE(colorants, 11);
            if (space == cmsSigLabData || space == cmsSigXYZData) {
                EXPECT_EQ(colorants, 27) << key.Message();
                EXPECT_EQ(names, nullptr);
            } else if (space == cmsSigGrayData && cmsGetPCS(lcms) == cmsSigLabData) {
                // The grey tone-curve model takes an XYZ connection only.
                EXPECT_EQ(colorants, 27);
                EXPECT_NE(key.Message().find("Not an ICC TRC profile"), std::string::npos) << key.Message();
                EXPECT_EQ(names, nullptr);
            } else {
                ASSERT_EQ(colorants, 0) << key.Message();
                Keep(names);
                EXPECT_EQ(isLink, 0u);
                EXPECT_EQ(ZuQueriesItems(key, names).size(), channels);
                EXPECT_EQ(size, channels + 1);
                for (uint32_t i = 0; i < 16; ++i)
                    for (int c = 0; c < 3; ++c) {
                        if (i < channels) EXPECT_TRUE(std::isfinite(labs[3 * i + c]));
                        else EXPECT_EQ(labs[3 * i + c], 0.0);
                    }
                if (space == cmsSigRgbData || space == cmsSigCmykData) {
                    // The solids as the profile converts them (absolute).
                    std::vector<double> solids(size_t(channels) * channels, 0.0), converted(3 * size_t(channels));
                    for (uint32_t i = 0; i < channels; ++i) solids[size_t(i) * channels + i] = 1.0;
                    zuDoubleList in{channels, channels, solids.data()}, out{3, channels, converted.data()};
                    ASSERT_EQ(zuApplyProfileABx(key, &in, p, 3, &out), 0) << key.Message();
                    for (uint32_t i = 0; i < 3 * channels; ++i) EXPECT_NEAR(labs[i], converted[i], 1e-9) << i;
                }
            }

            // Named colours against the raw 'ncl2' words.
            const std::vector<uint8_t> ncl2 = ZuQueriesRawTag(bytes, Sig("ncl2"));
            if (!ncl2.empty()) {
                zuHandle* options = Dictionary();
                uint32_t flag = 0, m = 0, dc = 0;
                ASSERT_EQ(zuGetNamedColorProfileLists(key, p, options, nullptr, nullptr, nullptr, &flag, &m, &dc), 0)
                    << key.Message();
                EXPECT_EQ(flag, ZuQueriesU32(ncl2, 8));
                EXPECT_EQ(m, ZuQueriesU32(ncl2, 12));
                EXPECT_EQ(dc, ZuQueriesU32(ncl2, 16));
                std::vector<double> lab(3 * size_t(m)), device(size_t(dc) * m + 1);
                zuDoubleList labList{3, m, lab.data()}, deviceList{dc, m, device.data()};
                zuHandle* roots = nullptr;
                ASSERT_EQ(zuGetNamedColorProfileLists(key, p, options, &roots, &labList, &deviceList, &flag, &m, &dc),
                          0)
                    << key.Message();
                Keep(roots);
                const std::vector<std::string> rootNames = ZuQueriesItems(key, roots);
                ASSERT_EQ(rootNames.size(), m);
                // The absolute Lab of a stored colour relative to the media white.
                const cmsCIEXYZ white = *static_cast<const cmsCIEXYZ*>(cmsReadTag(lcms, cmsSigMediaWhitePointTag));
                // The engine's D50: the 15.16 numbers of the ICC header.
                const cmsCIEXYZ d50 = {0.964202880859375, 1.0, 0.8249053955078125};
                const bool absolute = cmsGetHeaderRenderingIntent(lcms) == 3;
                const size_t record = 32 + 6 + 2 * size_t(dc);
                for (uint32_t i = 0; i < m; ++i) {
                    const size_t at = 84 + i * record;
                    const std::string root(reinterpret_cast<const char*>(&ncl2[at]));
                    EXPECT_EQ(rootNames[i], root);
                    const double scaleL = version2 ? 65280.0 : 65535.0, scaleAB = version2 ? 256.0 : 257.0;
                    cmsCIELab relative = {ZuQueriesU16(ncl2, at + 32) * 100.0 / scaleL,
                                          ZuQueriesU16(ncl2, at + 34) / scaleAB - 128.0,
                                          ZuQueriesU16(ncl2, at + 36) / scaleAB - 128.0};
                    cmsCIELab expected = relative;
                    if (!absolute) {
                        cmsCIEXYZ xyz;
                        cmsLab2XYZ(&white, &xyz, &relative);
                        cmsXYZ2Lab(&d50, &expected, &xyz);
                    }
                    EXPECT_NEAR(lab[3 * i], expected.L, 1e-7) << root;
                    EXPECT_NEAR(lab[3 * i + 1], expected.a, 1e-7) << root;
                    EXPECT_NEAR(lab[3 * i + 2], expected.b, 1e-7) << root;
                    for (uint32_t j = 0; j < dc; ++j)
                        EXPECT_EQ(device[size_t(i) * dc + j], ZuQueriesU16(ncl2, at + 38 + 2 * j) / 65535.0);
                }
            }

            // IDs: the stored bytes, and our version 4 save against LittleCMS.
            uint8_t stored[16], computed[16], fromFile[16], storedFromFile[16];
            ASSERT_EQ(zuReadProfileID(key, p, stored), 0);
            EXPECT_EQ(std::memcmp(stored, &bytes[84], 16), 0);
            // LittleCMS writes its own CMM and creator ('lcms') and platform ('APPL')
            // into the header it digests, and zeroes the device attributes
            // where the ICC zeroes the flags: ours carries the same three and
            // no attributes, and is compared where its flags are 0.
            qvICCProfileHeader& written = Of(p).GetHeader();
            written.SetVersion(0x04300000u);
            written.SetCMM(Sig("lcms"));
            written.SetPlatform(Sig("APPL"));
            written.SetCreator(Sig("lcms"));
            written.GetAttributes()[0] = written.GetAttributes()[1] = 0;
            ASSERT_EQ(zuGenerateProfileID(key, p, computed), 0) << key.Message();
            const fs::path saved = scratch / fs::path(path).filename();
            fs::remove(saved);
            ASSERT_EQ(zuSaveProfile(key, p, saved.c_str()), 0) << key.Message();
            ASSERT_EQ(zuGetProfileIDFromFile(key, saved.c_str(), storedFromFile, fromFile), 0) << key.Message();
            EXPECT_EQ(std::memcmp(computed, fromFile, 16), 0);
            EXPECT_EQ(std::memcmp(computed, storedFromFile, 16), 0);
            const std::unique_ptr<void, decltype(&cmsCloseProfile)> ours(cmsOpenProfileFromFile(saved.c_str(), "r"),
                                                                         &cmsCloseProfile);
            ASSERT_NE(ours.get(), nullptr);
            ASSERT_TRUE(cmsMD5computeID(ours.get()));
            uint8_t peer[16];
            cmsGetHeaderProfileID(ours.get(), peer);
            // Where LittleCMS writes our profile back byte for byte (it lays
            // some out anew, sets its own illuminant and clears the reserved
            // bytes), its ID is ours.
            std::vector<uint8_t> file = ZuQueriesRead(saved);
            cmsUInt32Number peerSize = 0;
            ASSERT_TRUE(cmsSaveProfileToMem(ours.get(), nullptr, &peerSize));
            std::vector<uint8_t> peerBytes(peerSize);
            ASSERT_TRUE(cmsSaveProfileToMem(ours.get(), peerBytes.data(), &peerSize));
            if (written.GetFlags() == 0 && peerBytes == file) {
                EXPECT_EQ(std::memcmp(peer, computed, 16), 0);
                ++comparedWithPeer;
            }
            // OpenSSL's MD5 of the saved bytes with the ICC's fields zeroed.
            std::memset(&file[44], 0, 4);
            std::memset(&file[64], 0, 4);
            std::memset(&file[84], 0, 16);
            uint8_t digest[16];
            unsigned int digestSize = 0;
            ASSERT_EQ(EVP_Digest(file.data(), file.size(), digest, &digestSize, EVP_md5(), nullptr), 1);
            EXPECT_EQ(std::memcmp(digest, computed, 16), 0);
        }
    }
    if (tested == 0) GTEST_SKIP() << "none of the Debian colour packages is installed";
    EXPECT_GT(comparedWithPeer, tested / 2);
}

}  // namespace
