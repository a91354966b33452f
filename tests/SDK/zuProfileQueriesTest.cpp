// Profile queries and tag calls: every profile of the installed Debian colour
// packages against LittleCMS and the raw tag bytes, the calls' own cases and
// messages, allocations of the query loops, two threads at once.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
#include "Qorvel/ForwardModels/ProfileOracle.h"
#include "System/qvMemoryStream.h"
#include "qvAllocationCounter.h"
#include "qvTestSkip.h"
#include "zuTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A folder of the test's own in the temporary folder, removed when the test ends.
struct ZuQueriesFolder {
    fs::path path;
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // that ends in them. It also creates the folder under a name not yet in use, which keeps
    // parallel runs apart. Without a folder the test cannot go on, and a constructor has no status
    // to return, hence the abort.
    explicit ZuQueriesFolder(const std::string& stem) {
        std::string pattern = ::testing::TempDir() + stem + ".XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program. A folder that cannot be removed is left behind without failing the test.
    ~ZuQueriesFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // With two owners of one path, the first to be destroyed would delete the folder while the
    // other still uses it.
    ZuQueriesFolder(const ZuQueriesFolder&) = delete;
    ZuQueriesFolder& operator=(const ZuQueriesFolder&) = delete;
};

// The parameter is an array of five characters, so the compiler accepts a literal of four
// characters plus its terminator and rejects other lengths. Short names therefore need their
// padding blank, as in "Lab ".
constexpr uint32_t Sig(const char (&t)[5]) { return zuFourCC(t); }

// Expected values are taken from these raw bytes and not from the reader under test. A file that
// cannot be opened gives an empty vector.
std::vector<uint8_t> ZuQueriesRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ICC numbers are stored with the high byte first, so the bytes 00 00 01 02 give 258. The caller
// must make sure that at + 3 is inside the vector, since the access is not range checked.
uint32_t ZuQueriesU32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t ZuQueriesU16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

// The element of a tag as the file holds it, or nothing.
std::vector<uint8_t> ZuQueriesRawTag(const std::vector<uint8_t>& b, uint32_t signature) {
    // The 128-byte header is followed by the tag count and then by entries of 12 bytes: signature,
    // offset and size. Entry 2 therefore starts at 132 + 24 = 156.
    const uint32_t count = ZuQueriesU32(b, 128);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t at = 132 + 12 * size_t(i);
        if (ZuQueriesU32(b, at) != signature) continue;
        // Offsets count from the start of the file. The returned element includes its own type
        // signature and reserved word, so the first field of its contents is at index 8.
        const uint32_t offset = ZuQueriesU32(b, at + 4), size = ZuQueriesU32(b, at + 8);
        return std::vector<uint8_t>(b.begin() + offset, b.begin() + offset + size);
    }
    return {};
}

// The .icc/.icm files of an installed Debian package, or none.
std::vector<std::string> ZuQueriesPackageProfiles(const std::string& package) {
    std::vector<std::string> files;
    // The error output is dropped, so for a package that is not installed the command prints
    // nothing and the list stays empty. Callers take an empty list as "not installed".
    FILE* list = popen(("dpkg -L " + package + " 2>/dev/null").c_str(), "r");
    if (list == nullptr) return files;
    char line[4096];
    while (std::fgets(line, sizeof line, list) != nullptr) {
        std::string path(line);
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        // Only the comparison uses the lower-case copy. The path is returned as written, because
        // file names are case-sensitive here.
        std::string lower = path;
        // tolower is undefined for negative values, and plain char may be signed, so each byte
        // goes through unsigned char first.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The package listing names folders as well as files, so the path is also checked on disk.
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
        // Each item takes two calls: without a buffer the call reports the size including the
        // terminator, then it fills a buffer of that size. For "en" the size is 3, and the resize
        // to size - 1 leaves the two letters.
        uint32_t size = 0;
        EXPECT_EQ(zuGetStringListItem(key, list, i, &size, nullptr), 0);
        std::string text(size, '\0');
        EXPECT_EQ(zuGetStringListItem(key, list, i, &size, text.data()), 0);
        text.resize(size - 1);
        items.push_back(text);
    }
    return items;
}

// Each wchar_t is taken as one whole code point, which holds where the type has 32 bits. The text
// must end in a zero, since no length is passed.
std::string ZuQueriesUTF8(const wchar_t* text) {
    std::string out;
    for (; *text != 0; ++text) {
        const uint32_t c = static_cast<uint32_t>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // The shift binds tighter than the bitwise or. For U+00E9 the first byte is 0xC0 | 3 =
            // 0xC3 and the second 0x80 | 0x29 = 0xA9.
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
    // The three lists run in parallel: the same index in each belongs to one record.
    std::vector<std::string> texts, countries, languages;
};
ZuQueriesTexts ZuQueriesLcmsTexts(cmsHPROFILE h, cmsTagSignature tag, bool version2) {
    ZuQueriesTexts out;
    const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(h, tag));
    // A tag that cannot be read gives three empty lists, so a comparison with a call that did find
    // texts then fails.
    if (mlu == nullptr) return out;
    if (version2) {
        // The size counts the terminator, and the second call writes it into the string. The
        // resize below cuts the text at its first zero, so that it compares equal to an item
        // without one.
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
        // Each code has two letters, and the third byte is the terminator.
        char language[3] = {}, country[3] = {};
        cmsMLUtranslationsCodes(mlu, i, language, country);
        const cmsUInt32Number size = cmsMLUgetWide(mlu, language, country, nullptr, 0);
        // The size is in bytes, hence the division. One extra zero is added so that the conversion
        // to UTF-8 finds an end even if the text fills the buffer.
        std::vector<wchar_t> wide(size / sizeof(wchar_t) + 1, 0);
        cmsMLUgetWide(mlu, language, country, wide.data(), size);
        out.texts.push_back(ZuQueriesUTF8(wide.data()));
        out.countries.push_back(country);
        out.languages.push_back(language);
    }
    return out;
}

// Two ways lead to a profile handle here: Load sends bytes through the public call and so tests
// the reader too, while Wrap takes an object as it was built. Handles passed through Keep live
// until TearDown, so objects reached through them may be used for the whole test.
class zuProfileQueriesTest : public ::testing::Test {
protected:
    zuTestKey key;
    std::vector<zuHandle*> handles;

    void TearDown() override {
        for (zuHandle* h : handles) zuRelease(h);
    }
    // The argument is returned, so a handle can be created, registered and used in one expression.
    // Null is passed through but not stored, which lets tests hand over outputs of calls that may
    // have failed.
    zuHandle* Keep(zuHandle* h) {
        if (h != nullptr) handles.push_back(h);
        return h;
    }
    // Nothing is saved or parsed on this way, so a tag of an unexpected type stays under its
    // signature exactly as the test put it there.
    zuHandle* Wrap(const qvICCProfilePtr& profile) {
        return Keep(zuCreateHandle(zuTypeProfile, new zuProfile(profile), "test"));
    }
    zuHandle* Load(const std::vector<uint8_t>& bytes) {
        // The byte list takes a pointer to writable bytes, so the constant input is copied. The
        // copy ends with this function, which is allowed because a loaded profile keeps its own
        // bytes.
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
    // Saving leaves the stream at its end, so the position must go back to 0 before reading. The
    // length has to be taken from the stream after the save. For versions from 4.0.0 on, the
    // result also carries a profile ID in bytes 84 to 99.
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
        // Both quotients are whole multiples of 1/65536, the unit in which the header stores the
        // illuminant. The numbers survive saving and loading without rounding, which is why the
        // header test may compare them for exact equality.
        h.SetIlluminant(qvICCFixedXYZNumber(0x0000F6D6 / 65536.0, 1.0, 0x0000D32D / 65536.0));
        return p;
    }
};

// ---------------------------------------------------------------------------
// Every profile of the installed packages.

TEST_F(zuProfileQueriesTest, DebianProfilesAgreeWithLittleCMSAndTheirBytes) {
    const char* const packages[] = {"icc-profiles-free", "colord-data", "libgs-common", "argyll-ref"};
    // OpenSSL's MD5, whatever providers other tests loaded and unloaded.
    const std::unique_ptr<OSSL_PROVIDER, decltype(&OSSL_PROVIDER_unload)> md5(OSSL_PROVIDER_load(nullptr, "default"),
                                                                             &OSSL_PROVIDER_unload);
    ASSERT_NE(md5.get(), nullptr);
    const ZuQueriesFolder scratchFolder("zu_profile_queries_debian");
    const fs::path& scratch = scratchFolder.path;
    // These two counters guard against a test that passes without comparing much: no tested
    // profile leads to a skip, and too few IDs compared with LittleCMS to a failure.
    int tested = 0, comparedWithPeer = 0;
    for (const char* package : packages) {
        const std::vector<std::string> files = ZuQueriesPackageProfiles(package);
        if (files.empty()) {
            // A missing package is reported as a skipped row and the loop goes on, so the packages
            // that are installed are still compared.
            qvTestSkipRow(std::string(package) + " is not installed: its profiles are not compared");
            continue;
        }
        for (const std::string& path : files) {
            SCOPED_TRACE(path);
            const std::vector<uint8_t> bytes = ZuQueriesRead(path);
            zuHandle* p = nullptr;
            ASSERT_EQ(zuLoadProfile(key, path.c_str(), &p), 0) << key.Message();
            Keep(p);
            // The smart pointer closes the LittleCMS profile even when a failing ASSERT leaves the
            // test early.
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
            // The dictionary holds signed numbers while LittleCMS and the raw bytes give unsigned
            // ones. The cast brings both to the same type, so a field with its top bit set
            // compares equal too.
            const auto item = [&](const char* name) {
                int32_t v = -1;
                EXPECT_EQ(header.GetSInt32(name, v), 0) << name;
                return static_cast<uint32_t>(v);
            };
            EXPECT_EQ(item("ColorSpace"), static_cast<uint32_t>(cmsGetColorSpace(lcms)));
            EXPECT_EQ(item("PCSColorSpace"), static_cast<uint32_t>(cmsGetPCS(lcms)));
            EXPECT_EQ(item("DeviceClass"), static_cast<uint32_t>(cmsGetDeviceClass(lcms)));
            // Only the low byte of the intent is reported by the call, so the other bits are
            // masked off before comparing.
            EXPECT_EQ(item("RenderingIntent"), cmsGetHeaderRenderingIntent(lcms) & 0xFF);
            EXPECT_EQ(item("EmbeddedProfile"), cmsGetHeaderFlags(lcms) & 1);
            // The shift is done before the bitwise and, so this takes bit 1 of the flags. The
            // attribute checks below take bits 0 to 3 in the same way.
            EXPECT_EQ(item("Independent"), cmsGetHeaderFlags(lcms) >> 1 & 1);
            EXPECT_EQ(item("DeviceManufacturer"), cmsGetHeaderManufacturer(lcms));
            EXPECT_EQ(item("DeviceModel"), cmsGetHeaderModel(lcms));
            EXPECT_EQ(item("Creator"), cmsGetHeaderCreator(lcms));
            const cmsUInt32Number version = cmsGetEncodedICCversion(lcms);
            // Major and minor version sit in the first two nibbles in use. 0x04300000 gives 10 * 4
            // + 3 = 43.
            EXPECT_EQ(item("ICCversion"), 10 * (version >> 24 & 0xF) + (version >> 20 & 0xF));
            cmsUInt64Number attributes = 0;
            cmsGetHeaderAttributes(lcms, &attributes);
            EXPECT_EQ(item("Transparent"), attributes & 1);
            EXPECT_EQ(item("Matte"), attributes >> 1 & 1);
            EXPECT_EQ(item("Negative"), attributes >> 2 & 1);
            EXPECT_EQ(item("BlackAndWhite"), attributes >> 3 & 1);
            // These three fields are compared with the header bytes themselves, at offsets 4, 36
            // and 40.
            EXPECT_EQ(item("PreferredCMM"), ZuQueriesU32(bytes, 4));
            EXPECT_EQ(item("Signature"), ZuQueriesU32(bytes, 36));
            EXPECT_EQ(item("Platform"), ZuQueriesU32(bytes, 40));
            const std::vector<int32_t>* date = nullptr;
            // The header date consists of six 16-bit numbers from byte 24 on. The dictionary keeps
            // year, month and day, so the time of day at bytes 30 to 35 is not compared.
            ASSERT_EQ(header.GetSInt32List("DateCreated", date), 0);
            EXPECT_EQ(*date, (std::vector<int32_t>{ZuQueriesU16(bytes, 24), ZuQueriesU16(bytes, 26),
                                                  ZuQueriesU16(bytes, 28)}));
            const std::vector<double>* illuminant = nullptr;
            ASSERT_EQ(header.GetDoubleList("Illuminant", illuminant), 0);
            // The words are signed numbers in units of 1/65536. Dividing by a power of two is
            // exact in a double, so equality can be asked for without a tolerance.
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(illuminant->at(c), static_cast<int32_t>(ZuQueriesU32(bytes, 68 + 4 * c)) / 65536.0);

            // Description and copyright.
            const bool version2 = bytes[8] == 2;
            for (const auto tag : {cmsSigProfileDescriptionTag, cmsSigCopyrightTag}) {
                zuHandle *t = nullptr, *c = nullptr, *l = nullptr;
                const zuStatus status = tag == cmsSigProfileDescriptionTag
                                            ? zuGetProfileDescriptionTag(key, p, &t, &c, &l)
                                            : zuGetProfileCopyrightTag(key, p, &t, &c, &l);
                // LittleCMS decides whether the tag should exist. If it does not, the call must
                // say so with its tag-not-found status, and there are no lists to compare or
                // release.
                if (!cmsIsTag(lcms, tag)) {
                    EXPECT_EQ(status, 121004);
                    continue;
                }
                ASSERT_EQ(status, 0) << key.Message();
                // The three handles are registered only once the status is known to be 0.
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
            // There are 16 points for fewer channels, and the fill value is outside any Lab
            // colour. This shows later that the call fills the surplus points with zeros instead
            // of skipping them.
            std::vector<double> labs(3 * 16, -999.0);
            zuDoubleList list{3, 16, labs.data()};
            uint32_t isLink = 7, size = 0;
            zuHandle* names = nullptr;
            // No buffer is passed for the identifier, so the call only reports the size it needs.
            // That is one letter per channel plus the terminator, for example 5 for CMYK.
            const zuStatus colorants = zuGetColorantNamesList(key, p, 0, &isLink, &list, &names, &size, nullptr);
            EXPECT_NE(colorants, 11);
            if (space == cmsSigLabData || space == cmsSigXYZData) {
                EXPECT_EQ(colorants, 27) << key.Message();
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
                    // Point i has channel i at full and the others at 0, so the list is an
                    // identity matrix. For RGB the ones are at indices 0, 4 and 8.
                    for (uint32_t i = 0; i < channels; ++i) solids[size_t(i) * channels + i] = 1.0;
                    zuDoubleList in{channels, channels, solids.data()}, out{3, channels, converted.data()};
                    ASSERT_EQ(zuApplyProfileABx(key, &in, p, 3, &out), 0) << key.Message();
                    // Without a colorant table the call's Lab values have to be the profile's own
                    // conversion of the full channels, so the two calls are compared with each
                    // other.
                    for (uint32_t i = 0; i < 3 * channels; ++i) EXPECT_NEAR(labs[i], converted[i], 1e-9) << i;
                }
            }

            // Named colours against the raw 'ncl2' words.
            const std::vector<uint8_t> ncl2 = ZuQueriesRawTag(bytes, Sig("ncl2"));
            if (!ncl2.empty()) {
                zuHandle* options = Dictionary();
                uint32_t flag = 0, m = 0, dc = 0;
                // Without lists the call reports only the flag and the two counts. They are needed
                // first, because the lists of the second call must match them in size.
                ASSERT_EQ(zuGetNamedColorProfileLists(key, p, options, nullptr, nullptr, nullptr, &flag, &m, &dc), 0)
                    << key.Message();
                // The tag element starts with its type and a reserved word. Then follow the flag
                // at 8, the colour count at 12 and the number of device values at 16.
                EXPECT_EQ(flag, ZuQueriesU32(ncl2, 8));
                EXPECT_EQ(m, ZuQueriesU32(ncl2, 12));
                EXPECT_EQ(dc, ZuQueriesU32(ncl2, 16));
                // The extra value keeps the device pointer non-null when the profile has no device
                // values, since an empty vector may return null from data().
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
                // With the absolute intent the stored colours are returned as they are. With other
                // intents they are relative to the media white and have to be converted.
                const bool absolute = cmsGetHeaderRenderingIntent(lcms) == 3;
                // A record holds a name of 32 bytes, three 16-bit connection space words and the
                // device words. With four device values that makes 46 bytes. The first record
                // begins at 84, after the counts, the prefix and the suffix.
                const size_t record = 32 + 6 + 2 * size_t(dc);
                for (uint32_t i = 0; i < m; ++i) {
                    const size_t at = 84 + i * record;
                    // The name field is padded with zeros, and this constructor stops at the first
                    // of them.
                    const std::string root(reinterpret_cast<const char*>(&ncl2[at]));
                    EXPECT_EQ(rootNames[i], root);
                    // Version 2 and version 4 encode Lab differently. L* = 100 is 65280 in the
                    // first and 65535 in the second, and a* = 0 is 128 * 256 = 0x8000 against 128
                    // * 257 = 0x8080.
                    const double scaleL = version2 ? 65280.0 : 65535.0, scaleAB = version2 ? 256.0 : 257.0;
                    cmsCIELab relative = {ZuQueriesU16(ncl2, at + 32) * 100.0 / scaleL,
                                          ZuQueriesU16(ncl2, at + 34) / scaleAB - 128.0,
                                          ZuQueriesU16(ncl2, at + 36) / scaleAB - 128.0};
                    cmsCIELab expected = relative;
                    if (!absolute) {
                        cmsCIEXYZ xyz;
                        // Going to XYZ with the media white and back to Lab with D50 turns a
                        // relative colour into an absolute one. The relative white (100, 0, 0)
                        // becomes the colour of the paper itself.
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
            // Saving stores an ID only from version 4.0.0 on, so older profiles are raised to 4.3
            // for the comparisons below. These changes alter the loaded profile, which is why they
            // come after the header, text and colour checks that compare it with the file.
            written.SetVersion(0x04300000u);
            written.SetCMM(Sig("lcms"));
            written.SetPlatform(Sig("APPL"));
            written.SetCreator(Sig("lcms"));
            written.GetAttributes()[0] = written.GetAttributes()[1] = 0;
            ASSERT_EQ(zuGenerateProfileID(key, p, computed), 0) << key.Message();
            const fs::path saved = scratch / fs::path(path).filename();
            // The scratch folder serves all packages, so a file of the same name from an earlier
            // round may still be there.
            fs::remove(saved);
            ASSERT_EQ(zuSaveProfile(key, p, saved.c_str()), 0) << key.Message();
            ASSERT_EQ(zuGetProfileIDFromFile(key, saved.c_str(), storedFromFile, fromFile), 0) << key.Message();
            // Three ways must lead to one ID: computed from the object in memory, computed from
            // the saved file, and stored in the file by the save.
            EXPECT_EQ(std::memcmp(computed, fromFile, 16), 0);
            EXPECT_EQ(std::memcmp(computed, storedFromFile, 16), 0);
            const std::unique_ptr<void, decltype(&cmsCloseProfile)> ours(cmsOpenProfileFromFile(saved.c_str(), "r"),
                                                                         &cmsCloseProfile);
            ASSERT_NE(ours.get(), nullptr);
            // LittleCMS puts the computed ID into its own header, so it has to be computed before
            // the next call can read it from there.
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
            // An ID covers the bytes of a file, so the two libraries can agree only where they
            // write the same bytes. Flags other than 0 are left out as well, for the reason given
            // above.
            if (written.GetFlags() == 0 && peerBytes == file) {
                EXPECT_EQ(std::memcmp(peer, computed, 16), 0);
                ++comparedWithPeer;
            }
            // OpenSSL's MD5 of the saved bytes with the ICC's fields zeroed.
            std::memset(&file[44], 0, 4);
            // Flags at 44, intent at 64 and the ID at 84 are set to zero before the digest. The ID
            // could not be part of its own digest, and the other two may change without giving the
            // profile a new identity.
            std::memset(&file[64], 0, 4);
            std::memset(&file[84], 0, 16);
            uint8_t digest[16];
            unsigned int digestSize = 0;
            ASSERT_EQ(EVP_Digest(file.data(), file.size(), digest, &digestSize, EVP_md5(), nullptr), 1);
            EXPECT_EQ(std::memcmp(digest, computed, 16), 0);
        }
    }
    if (tested == 0) GTEST_SKIP() << "none of the Debian colour packages is installed";
    // More than half of the profiles must reach the comparison with LittleCMS. Otherwise a change
    // in layout could switch that check off without a failing test.
    EXPECT_GT(comparedWithPeer, tested / 2);
    std::printf("%d profiles, %d IDs compared with LittleCMS\n", tested, comparedWithPeer);
}

// ---------------------------------------------------------------------------
// Profiles made for the cases.

// A named-colour profile written by LittleCMS: colours of three 16-bit PCS
// words and dc device words each, under the header's version, spaces and
// intent, with a media white (X, Y, Z) when given.
struct ZuQueriesColour {
    std::string name;
    // The three words are written into the tag unchanged, so their meaning depends on the version
    // and connection space given to the profile: the same words are another Lab colour in version
    // 2 than in version 4.
    std::array<uint16_t, 3> pcs;
    std::vector<uint16_t> device;
};
std::vector<uint8_t> ZuQueriesNamedProfile(double version, cmsColorSpaceSignature space, cmsColorSpaceSignature pcs,
                                           uint32_t intent, const std::vector<ZuQueriesColour>& colours,
                                           uint32_t dc, const cmsCIEXYZ* white, const char* prefix = "pre",
                                           const char* suffix = "suf") {
    // The placeholder starts without tags, so the named-colour tag and, if given, the white are
    // all that the saved profile contains.
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, version);
    cmsSetDeviceClass(h, cmsSigNamedColorClass);
    cmsSetColorSpace(h, space);
    cmsSetPCS(h, pcs);
    cmsSetHeaderRenderingIntent(h, intent);
    cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, 1, dc, prefix, suffix);
    for (const ZuQueriesColour& c : colours) {
        cmsUInt16Number words[3] = {c.pcs[0], c.pcs[1], c.pcs[2]};
        // The device words are copied into an array of full size filled with zeros, so a colour
        // with fewer words than dc gets zeros for the rest.
        cmsUInt16Number device[cmsMAXCHANNELS] = {};
        for (size_t j = 0; j < c.device.size(); ++j) device[j] = c.device[j];
        cmsAppendNamedColor(list, c.name.c_str(), words, device);
    }
    cmsWriteTag(h, cmsSigNamedColor2Tag, list);
    // Without a white the tag is left out completely. The cases below do this only with the
    // absolute intent, where the colours need no conversion.
    if (white != nullptr) cmsWriteTag(h, cmsSigMediaWhitePointTag, white);
    cmsFreeNamedColorList(list);
    return OracleSave(h);
}

// A colorant table written by LittleCMS from names and Lab values.
void ZuQueriesWriteColorants(cmsHPROFILE h, cmsTagSignature tag, const std::vector<std::string>& names) {
    cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, 1, 0, "", "");
    for (size_t i = 0; i < names.size(); ++i) {
        // Each entry gets its own colour, so swapped or repeated entries are noticed: entry 0 is
        // (20, -30, 40) and entry 3 is (50, -9, 7). The signs differ as well, which tests both
        // halves of the a* and b* ranges.
        const cmsCIELab lab = {20.0 + 10.0 * i, -30.0 + 7.0 * i, 40.0 - 11.0 * i};
        cmsUInt16Number words[3];
        cmsFloat2LabEncoded(words, &lab);
        // The list was allocated with 0 device channels, so there are no device words to pass.
        cmsAppendNamedColor(list, names[i].c_str(), words, nullptr);
    }
    cmsWriteTag(h, tag, list);
    cmsFreeNamedColorList(list);
}

// Names and Lab values of a colorant table as LittleCMS reads it.
void ZuQueriesLcmsColorants(const std::vector<uint8_t>& bytes, cmsTagSignature tag, std::vector<std::string>& names,
                            std::vector<double>& labs) {
    cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    const auto* list = static_cast<const cmsNAMEDCOLORLIST*>(cmsReadTag(h, tag));
    // A fatal assertion ends only this helper. The caller goes on with empty lists, and its own
    // comparison of the names then fails too.
    ASSERT_NE(list, nullptr);
    for (cmsUInt32Number i = 0; i < cmsNamedColorCount(list); ++i) {
        char name[cmsMAX_PATH] = {};
        cmsUInt16Number pcs[3];
        // The null arguments stand for prefix, suffix and device words, which a colorant table
        // does not use here.
        cmsNamedColorInfo(list, i, name, nullptr, nullptr, pcs, nullptr);
        names.push_back(name);
        cmsCIELab lab;
        cmsLabEncoded2Float(&lab, pcs);
        labs.insert(labs.end(), {lab.L, lab.a, lab.b});
    }
    cmsCloseProfile(h);
}

// What zuGetColorantNamesList answered.
struct ZuQueriesColorants {
    // The defaults are values that the tests never expect as an answer, so a call that leaves an
    // output alone is not mistaken for one that wrote it.
    zuStatus status = -1;
    uint32_t isLink = 99;
    std::vector<std::string> names;
    std::vector<double> labs;
    std::string id;
};

}  // namespace

// One wrapper around the colorant call is added to the shared fixture, so that each case can look
// at all outputs of a call as plain values.
class zuProfileQueriesCases : public zuProfileQueriesTest {
protected:
    ZuQueriesColorants Colorants(zuHandle* p, uint32_t side, uint32_t points) {
        ZuQueriesColorants r;
        // One value more than needed keeps the data pointer non-null even for 0 points, and it is
        // dropped again after the call. The fill value marks points that the call did not write.
        r.labs.assign(3 * size_t(points) + 1, -999.0);
        zuDoubleList list{3, points, r.labs.data()};
        zuHandle* names = nullptr;
        uint32_t size = 64;
        char id[64] = {};
        r.status = zuGetColorantNamesList(key, p, side, &r.isLink, &list, &names, &size, id);
        r.labs.pop_back();
        // After a refused call there is no names handle, and the list of names stays empty. A
        // handle that was given out is registered for release here.
        if (names != nullptr) r.names = ZuQueriesItems(key, Keep(names));
        r.id = id;
        return r;
    }
};

TEST_F(zuProfileQueriesCases, ColorantTablesAgreeWithLittleCMS) {
    const char* const cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!fs::exists(cmyk)) GTEST_SKIP() << cmyk << " is not installed (libgs-common)";
    const std::vector<std::string> inks = {"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"};
    // A printer profile with a table for every channel, and one for two.
    for (const size_t entries : {size_t(4), size_t(2)}) {
        SCOPED_TRACE(entries);
        cmsHPROFILE h = cmsOpenProfileFromFile(cmyk, "r");
        // The table gets either all four ink names or the first two, so the second round has a
        // table that does not cover every channel.
        const std::vector<std::string> names(inks.begin(), inks.begin() + entries);
        ZuQueriesWriteColorants(h, cmsSigColorantTableTag, names);
        const std::vector<uint8_t> bytes = OracleSave(h);
        std::vector<std::string> peerNames;
        std::vector<double> peerLabs;
        ZuQueriesLcmsColorants(bytes, cmsSigColorantTableTag, peerNames, peerLabs);
        // This makes sure that LittleCMS reads back what it wrote, before its answer is used to
        // judge the call.
        ASSERT_EQ(peerNames, names);
        zuHandle* p = Load(bytes);
        // Six points are offered for four channels, so values 12 to 17 belong to no channel and
        // must come back as 0.
        const ZuQueriesColorants r = Colorants(p, 0, 6);
        ASSERT_EQ(r.status, 0) << key.Message();
        EXPECT_EQ(r.isLink, 0u);
        // Four names are expected even when the table has only two. Just the names that come from
        // the table are compared with it.
        ASSERT_EQ(r.names.size(), 4u);
        for (size_t i = 0; i < entries; ++i) EXPECT_EQ(r.names[i], peerNames[i]);
        if (entries == 4) {
            for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(r.labs[i], peerLabs[i], 1e-12) << i;
        } else {
            // Not every channel: the model's solids, not the table's colours.
            std::vector<double> solids(16, 0.0), converted(12);
            // With four channels per point the ones stand at 4 * i + i, that is at 0, 5, 10 and
            // 15.
            for (int i = 0; i < 4; ++i) solids[5 * i] = 1.0;
            zuDoubleList in{4, 4, solids.data()}, out{3, 4, converted.data()};
            ASSERT_EQ(zuApplyProfileABx(key, &in, p, 3, &out), 0);
            for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(r.labs[i], converted[i], 1e-9) << i;
        }
        for (size_t i = 12; i < 18; ++i) EXPECT_EQ(r.labs[i], 0.0);
        EXPECT_EQ(r.id, "CMYK");
    }
    // A CMYK device link with input and output tables.
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    // All four entries point to the same curve, so it is freed once, after the link has been built
    // from it.
    cmsToneCurve* curves[4] = {identity, identity, identity, identity};
    cmsHPROFILE link = cmsCreateLinearizationDeviceLink(cmsSigCmykData, curves);
    cmsFreeToneCurve(identity);
    ZuQueriesWriteColorants(link, cmsSigColorantTableTag, inks);
    const std::vector<std::string> outInks = {"Cyan", "Magenta", "Yellow", "Black"};
    ZuQueriesWriteColorants(link, cmsSigColorantTableOutTag, outInks);
    const std::vector<uint8_t> bytes = OracleSave(link);
    zuHandle* p = Load(bytes);
    for (const uint32_t side : {0u, 1u}) {
        SCOPED_TRACE(side);
        std::vector<std::string> peerNames;
        std::vector<double> peerLabs;
        ZuQueriesLcmsColorants(bytes, side == 1 ? cmsSigColorantTableOutTag : cmsSigColorantTableTag, peerNames,
                               peerLabs);
        // Side 0 must answer from the input table and side 1 from the output table. The two tables
        // have different ink names, so reading the wrong one is noticed.
        const ZuQueriesColorants r = Colorants(p, side, 4);
        ASSERT_EQ(r.status, 0) << key.Message();
        EXPECT_EQ(r.isLink, 1u);
        EXPECT_EQ(r.names, peerNames);
        for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(r.labs[i], peerLabs[i], 1e-12) << i;
        // The identifier is given for the input side only, although the output side of this link
        // has four colorants too.
        EXPECT_EQ(r.id, side == 1 ? "" : "CMYK");
    }
}

// The colorant call's cases and messages.
TEST_F(zuProfileQueriesCases, ColorantCases) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    zuHandle* display = Load(OracleSave(srgb));
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[4] = {identity, identity, identity, identity};
    zuHandle* link = Load(OracleSave(cmsCreateLinearizationDeviceLink(cmsSigCmykData, curves)));
    cmsFreeToneCurve(identity);
    zuHandle* dictionary = Dictionary();
    // The status and the text belong to one call of the wrapper. The last field is the number of
    // names expected, which is 0 for each refused call.
    struct Case {
        const char* what;
        zuHandle* profile;
        uint32_t side, points;
        zuStatus status;
        const char* message;  // contained in the stored message
        size_t names;
    };
    // The first two rows differ only in the number of points. A list of two points gets the list
    // error and not the colour space error, which fixes the order of the two checks: the three
    // points are needed for the three channels of the profile.
    const Case cases[] = {
        {"output side of a display profile", display, 1, 3, 27,
         "Requested DVL output color space space, but Profile is not DVL", 0},
        {"the same with a short list", display, 1, 2, -104, "outMappedLabList: invalid number of points, at least 3",
         0},
        {"output side of a link without 'clot'", link, 1, 4, 0, "", 4},
        {"display solids and two points of zeros", display, 0, 5, 0, "", 3},
        {"a dictionary as the profile", dictionary, 0, 4, 13, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZuQueriesColorants r = Colorants(c.profile, c.side, c.points);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(key.Message().find(c.message), std::string::npos) << key.Message();
        // The search above finds an empty text in every message, so a case that expects no message
        // needs this separate check.
        if (c.message[0] == 0 && c.status != 0) { EXPECT_EQ(key.Message(), ""); }
        EXPECT_EQ(r.names.size(), c.names);
        if (c.status == 0) {
            EXPECT_EQ(r.isLink, c.profile == link ? 1u : 0u);
            // The link has no output table, so all its points are zeros. For the display profile
            // the first three points are the solids, and the zeros start at the fourth.
            for (uint32_t i = static_cast<uint32_t>(c.profile == link ? 0 : 3); i < c.points; ++i)
                for (int k = 0; k < 3; ++k) EXPECT_EQ(r.labs[3 * i + k], 0.0);
        }
    }
    // The identifier by the buffer-size protocol; 10004 still hands out names.
    std::vector<double> labs(9);
    zuDoubleList list{3, 3, labs.data()};
    uint32_t isLink = 0, size = 0;
    zuHandle* names = nullptr;
    char id[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(zuGetColorantNamesList(key, display, 0, &isLink, &list, &names, &size, nullptr), 0);
    // The identifier has three letters, so with its terminator it needs 4 bytes.
    EXPECT_EQ(size, 4u);
    Keep(names);
    names = nullptr;
    // With one byte too few the needed size is reported and the buffer is not touched, not even in
    // part. The names have been created all the same, so a caller has to release them after this
    // status as well.
    size = 3;
    EXPECT_EQ(zuGetColorantNamesList(key, display, 0, &isLink, &list, &names, &size, id), 10004);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(id[0], 'x');
    EXPECT_NE(Keep(names), nullptr);
    // Outputs that would be written may not be null; nothing is written.
    const int64_t live = zuLiveHandles();
    EXPECT_EQ(zuGetColorantNamesList(key, display, 0, &isLink, &list, nullptr, &size, id), 13);
    EXPECT_EQ(zuGetColorantNamesList(key, display, 0, nullptr, &list, &names, &size, id), 13);
    EXPECT_EQ(zuGetColorantNamesList(key, display, 0, &isLink, &list, &names, nullptr, id), 13);
    zuDoubleList noData{3, 3, nullptr};
    EXPECT_EQ(zuGetColorantNamesList(key, display, 0, &isLink, &noData, &names, &size, id), -104);
    EXPECT_EQ(zuLiveHandles(), live);
}

// The named-colour call's cases and messages.
TEST_F(zuProfileQueriesCases, NamedColourCases) {
    const cmsCIEXYZ d50 = {0.964202880859375, 1.0, 0.8249053955078125};
    const cmsCIEXYZ paper = {0.90, 0.94, 0.72};
    // In the version 4 encoding the first colour is exactly (100, 0, 0). Read as version 2, the
    // same words give 100 * 65535 / 65280 = 100.390625 and twice 32896 / 256 - 128 = 0.5, which
    // the version 2 case expects.
    const std::vector<ZuQueriesColour> colours = {{"White", {0xFFFF, 0x8080, 0x8080}, {0, 32768, 65535}},
                                                  {"Half", {0x7F00, 0x8000, 0x8000}, {65535, 1, 257}}};
    // The words are XYZ values in units of 1/32768, so 0x8000 is 1.0 and 0x7B6B is about 0.9642.
    // They can only come near D50, hence the tolerance of 0.01 in that case.
    const std::vector<ZuQueriesColour> xyz = {{"D50", {0x7B6B, 0x8000, 0x6996}, {1, 2, 3}}};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::array<double, 3> lab;  // of the first colour
        double tolerance;
    };
    // A tolerance of 0 is used where the stored colour must come back without a conversion. The
    // relative case passes through XYZ and back, so it is allowed a small rounding error even with
    // a D50 white.
    const Case cases[] = {
        {"version 4, absolute: the stored Lab", ZuQueriesNamedProfile(4.3, cmsSigCmyData, cmsSigLabData, 3, colours, 3, &paper),
         {100.0, 0.0, 0.0}, 0.0},
        {"version 4, relative to a D50 white", ZuQueriesNamedProfile(4.3, cmsSigCmyData, cmsSigLabData, 0, colours, 3, &d50),
         {100.0, 0.0, 0.0}, 1e-9},
        {"version 2: the legacy Lab encoding", ZuQueriesNamedProfile(2.1, cmsSigCmyData, cmsSigLabData, 3, colours, 3, nullptr),
         {100.0 * 65535.0 / 65280.0, 0.5, 0.5}, 1e-12},
        {"XYZ connection, absolute", ZuQueriesNamedProfile(4.3, cmsSigCmyData, cmsSigXYZData, 3, xyz, 3, &paper),
         {100.0, 0.0, 0.0}, 0.01},
        {"a Lab colour space", ZuQueriesNamedProfile(4.3, cmsSigLabData, cmsSigLabData, 3, colours, 3, nullptr),
         {100.0, 0.0, 0.0}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zuHandle* p = Load(c.bytes);
        zuHandle* d = Dictionary();
        // Room for four colours is offered while the profiles have two or one. Unlike the colorant
        // call, this one does not fill the rest with zeros, so the marks must remain.
        std::vector<double> lab(3 * 4, -5.0), device(3 * 4, -5.0);
        zuDoubleList labs{3, 4, lab.data()}, devices{3, 4, device.data()};
        zuHandle* names = nullptr;
        uint32_t flag = 9, m = 0, dc = 0;
        ASSERT_EQ(zuGetNamedColorProfileLists(key, p, d, &names, &labs, &devices, &flag, &m, &dc), 0) << key.Message();
        Keep(names);
        // The XYZ case is recognised by its bytes. Inserting a case before it in the table moves
        // the index and needs a change here.
        const uint32_t count = static_cast<uint32_t>(c.bytes == cases[3].bytes ? 1 : 2);
        EXPECT_EQ(m, count);
        EXPECT_EQ(dc, 3u);
        EXPECT_EQ(flag, 0u);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(lab[k], c.lab[k], c.tolerance) << k;
        if (count == 2) {
            EXPECT_EQ(ZuQueriesItems(key, names), (std::vector<std::string>{"White", "Half"}));
            EXPECT_EQ(device[0], 0.0);
            // The device words are divided by 65535 and not by 65536, so 65535 gives exactly 1.0
            // and 32768 a little more than a half.
            EXPECT_EQ(device[1], 32768 / 65535.0);
            EXPECT_NEAR(device[1], 0.50000763, 5e-9);
            EXPECT_EQ(device[2], 1.0);
            EXPECT_EQ(device[4], 1 / 65535.0);
        }
        // Points past the colours keep their contents.
        for (size_t i = 3 * count; i < 12; ++i) EXPECT_EQ(lab[i], -5.0);
        for (size_t i = 3 * count; i < 12; ++i) EXPECT_EQ(device[i], -5.0);
        // The names list holds the roots alone. Prefix and suffix go into the dictionary that the
        // caller passed in.
        std::string prefix, suffix;
        EXPECT_EQ(zuHandleObject<zuDictionary>(d)->Get().GetString("prefix", prefix), 0);
        EXPECT_EQ(zuHandleObject<zuDictionary>(d)->Get().GetString("suffix", suffix), 0);
        EXPECT_EQ(prefix + suffix, "presuf");
    }
    // Another media white moves a relative colour.
    {
        zuHandle* p = Load(ZuQueriesNamedProfile(4.3, cmsSigCmyData, cmsSigLabData, 0, colours, 3, &paper));
        std::vector<double> lab(6), device(6);
        zuDoubleList labs{3, 2, lab.data()}, devices{3, 2, device.data()};
        zuHandle* names = nullptr;
        uint32_t flag = 0, m = 0, dc = 0;
        ASSERT_EQ(zuGetNamedColorProfileLists(key, p, Dictionary(), &names, &labs, &devices, &flag, &m, &dc), 0);
        Keep(names);
        cmsCIELab expected;
        cmsCIEXYZ whiteXYZ;
        const cmsCIELab white = {100.0, 0.0, 0.0};
        // The white as the tag stores it, in 15.16 numbers.
        const cmsCIEXYZ stored = {std::round(paper.X * 65536.0) / 65536.0, std::round(paper.Y * 65536.0) / 65536.0,
                                  std::round(paper.Z * 65536.0) / 65536.0};
        // The white of the paper is (100, 0, 0) relative to itself. Measured against D50 its Y of
        // 0.94 gives an L* of about 97.6, so a call that ignored the media white would miss the
        // tolerance by far.
        cmsLab2XYZ(&stored, &whiteXYZ, &white);
        cmsXYZ2Lab(&d50, &expected, &whiteXYZ);
        EXPECT_NEAR(lab[0], expected.L, 1e-7);
        EXPECT_NEAR(lab[1], expected.a, 1e-7);
        EXPECT_NEAR(lab[2], expected.b, 1e-7);
    }
    // Failures, each with what it leaves written.
    const std::vector<uint8_t> good = ZuQueriesNamedProfile(4.3, cmsSigCmyData, cmsSigLabData, 3, colours, 3, &d50);
    zuHandle* p = Load(good);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    zuHandle* display = Load(OracleSave(srgb));
    zuHandle* d = Dictionary();
    zuHandle* other = Strings({});
    std::vector<double> lab(12), device(12);
    // The last field tells at which step the call gave up. Once the tag has been read the counts
    // are written, and a list that does not fit is refused after that. Refusals before that point
    // leave the counts at 77.
    struct Failure {
        const char* what;
        zuHandle* profile;
        zuHandle* dictionary;
        zuDoubleList labs, devices;
        zuStatus status;
        const char* message;
        bool countsWritten;
    };
    const Failure failures[] = {
        {"a display profile", display, d, {3, 2, lab.data()}, {3, 2, device.data()}, 13,
         "The profile was not a named color profile.", false},
        {"a Lab list of 4 channels", p, d, {4, 2, lab.data()}, {3, 2, device.data()}, 13,
         "The output dimensions were not adequate matches for number of values.", true},
        {"a device list too short", p, d, {3, 2, lab.data()}, {3, 1, device.data()}, 13,
         "The output dimensions were not adequate matches for number of values.", true},
        {"a Lab list without values", p, d, {3, 2, nullptr}, {3, 2, device.data()}, -104,
         "outLabList: invalid data pointer", true},
        {"a device list without values", p, d, {3, 2, lab.data()}, {3, 2, nullptr}, -104,
         "outDeviceList: invalid data pointer", true},
        {"a string list as the dictionary", p, other, {3, 2, lab.data()}, {3, 2, device.data()}, 13, "", false},
        {"a string list as the profile", other, d, {3, 2, lab.data()}, {3, 2, device.data()}, 13, "", false},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        // The call takes pointers to writable lists, while the rows of the table are constant.
        zuDoubleList labs = f.labs, devices = f.devices;
        zuHandle* names = nullptr;
        uint32_t flag = 77, m = 77, dc = 77;
        EXPECT_EQ(zuGetNamedColorProfileLists(key, f.profile, f.dictionary, &names, &labs, &devices, &flag, &m, &dc),
                  f.status);
        EXPECT_EQ(key.Message(), f.message);
        EXPECT_EQ(names, nullptr);
        EXPECT_EQ(m, f.countsWritten ? 2u : 77u);
    }
    // Several failures got as far as reading the tag. None of them may have put the prefix into
    // the dictionary, which is shared by most rows.
    EXPECT_FALSE(zuHandleObject<zuDictionary>(d)->Get().FindItem("prefix"));
    // Counts only; an integer "prefix" stays, "suffix" is stored.
    uint32_t flag = 0, m = 0, dc = 0;
    zuHandle* names = nullptr;
    // Without value lists this counts as a question for the sizes. No names handle is made
    // although there is a place for one, so there is nothing to release.
    EXPECT_EQ(zuGetNamedColorProfileLists(key, p, d, &names, nullptr, nullptr, &flag, &m, &dc), 0);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(m, 2u);
    // An entry that already has the key is not replaced, even if its type is different. The
    // missing suffix is stored nevertheless.
    zuHandleObject<zuDictionary>(d)->Get().AddSInt32("prefix", 5);
    zuDoubleList labs{3, 2, lab.data()}, devices{3, 2, device.data()};
    EXPECT_EQ(zuGetNamedColorProfileLists(key, p, d, &names, &labs, &devices, &flag, &m, &dc), 0);
    Keep(names);
    int32_t prefix = 0;
    std::string suffix;
    EXPECT_EQ(zuHandleObject<zuDictionary>(d)->Get().GetSInt32("prefix", prefix), 0);
    EXPECT_EQ(prefix, 5);
    EXPECT_EQ(zuHandleObject<zuDictionary>(d)->Get().GetString("suffix", suffix), 0);
    EXPECT_EQ(suffix, "suf");
    // No 'ncl2': the tag-not-found status.
    zuHandle* empty = Wrap(Profile("nmcl", "CMY ", "Lab "));
    // The profile has the right class but no tag at all, so this status means the missing tag and
    // not the wrong kind of profile.
    EXPECT_EQ(zuGetNamedColorProfileLists(key, empty, d, nullptr, nullptr, nullptr, &flag, &m, &dc), 121004);
}

// The named-colour exception calls' cases and messages.
TEST_F(zuProfileQueriesCases, ExceptionTagCases) {
    const qvCountedPointer<qvPellixNamedColorExceptionTag> tag(new qvPellixNamedColorExceptionTag());
    // The count applies to every entry of the tag, so each coordinate vector below has two values,
    // those of the overrides included.
    tag->m_uDeviceCoordinateCount = 2;
    qvPellixNamedColorExceptionEntry plain;
    // With its terminator this name takes exactly 32 bytes, so buffers of 32 and 31 bytes test the
    // limit from both sides.
    plain.m_strColorantNameRoot = std::string(31, 'N');
    plain.m_uFlags = 0x5;
    // 257 is chosen because 257 / 65535 is exactly 1 / 255. 32768 comes out a little above a half,
    // which shows that the divisor is 65535.
    plain.m_vSpotMatchingOffDeviceCoords = {0, 257};
    plain.m_vColorOverrideDeviceCoords = {32768, 65535};
    qvPellixNamedColorExceptionEntry two = plain;
    two.m_strColorantNameRoot = "Orange";
    // The second entry has two overrides that differ in the length of their ID, in their
    // coordinates and in their flag, so mixed-up rows are noticed.
    two.m_vProfileOverrides = {{{'p', '1'}, {1, 2}, 1}, {{'p', 'r', 'o', 'f', '2'}, {65535, 0}, 0}};
    tag->m_vEntries = {plain, two};
    const qvICCProfilePtr named = Profile("nmcl", "CMY ", "Lab ");
    named->SetTag(Sig("P-EX"), tag);
    // This profile goes through saving and loading, so the tag's writer and reader are tested
    // along with the queries. The profiles for the refusals are wrapped as built.
    zuHandle* p = Load(Bytes(named));
    zuHandle* d = Dictionary();
    zuHandle* strings = Strings({});
    const qvICCProfilePtr displayProfile = Profile("mntr", "RGB ", "XYZ ");
    // The display profile does carry the tag. Its refusal can therefore only come from the device
    // class.
    displayProfile->SetTag(Sig("P-EX"), tag);
    zuHandle* display = Wrap(displayProfile);
    zuHandle* missing = Wrap(Profile("nmcl", "CMY ", "Lab "));
    const qvICCProfilePtr wrongType = Profile("nmcl", "CMY ", "Lab ");
    wrongType->SetTag(Sig("P-EX"), qvICCTextTag::Create("text"));
    zuHandle* textTag = Wrap(wrongType);

    // Dimensions, whatever the options handle.
    for (zuHandle* options : {static_cast<zuHandle*>(nullptr), d, strings}) {
        uint32_t entries = 0, dc = 0, overrides = 9, dc2 = 0;
        EXPECT_EQ(zuGetPellixPEXTagDimensions(key, p, options, &entries, &dc), 0) << key.Message();
        EXPECT_EQ(entries, 2u);
        EXPECT_EQ(dc, 2u);
        // Entry 0 has no overrides and entry 1 has two. Indices past the end are answered with 0
        // overrides and status 0, whereas reading such an entry is refused further down.
        for (const uint32_t index : {0u, 1u, 2u, 1000u}) {
            EXPECT_EQ(zuGetPellixPEXEntryDimensions(key, p, options, &index, &overrides, &dc2), 0);
            EXPECT_EQ(overrides, index == 1 ? 2u : 0u);
            EXPECT_EQ(dc2, 2u);
        }
    }
    // The same refusals from all three calls.
    struct Refusal {
        const char* what;
        zuHandle* profile;
        zuStatus status;
        const char* message;
    };
    // A null message means that the text is not compared. An empty one means that the call must
    // store no text.
    const Refusal refusals[] = {
        {"not a named-colour profile", display, 13, "The profile was not a named color profile."},
        {"no 'P-EX' tag", missing, 121004, nullptr},
        {"another tag type under 'P-EX'", textTag, 13, "The profile did not have a P-EX named color tag."},
        {"a dictionary as the profile", d, 13, ""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        uint32_t a = 0, b = 0, index = 0, size = 40, flags = 0;
        char name[40];
        double values[8];
        uint8_t bytes[2];
        // One array serves all three lists: values 0 and 1, values 2 and 3, and for the two points
        // of two channels values 4 to 7.
        zuDoubleList off{2, 1, values}, over{2, 1, values + 2}, per{2, 2, values + 4};
        zuByteList perFlags{2, 1, bytes};
        zuHandle* ids = nullptr;
        // The calls in the braces run in the written order, so the message compared afterwards is
        // the one of the last call.
        const zuStatus statuses[3] = {
            zuGetPellixPEXTagDimensions(key, r.profile, nullptr, &a, &b),
            zuGetPellixPEXEntryDimensions(key, r.profile, nullptr, &index, &a, &b),
            zuGetPellixPEXEntry(key, r.profile, nullptr, &index, &size, name, &flags, &off, &over, &ids, &per,
                                &perFlags)};
        for (const zuStatus status : statuses) EXPECT_EQ(status, r.status);
        if (r.message != nullptr) { EXPECT_EQ(key.Message(), r.message); }
        EXPECT_EQ(ids, nullptr);
    }

    // Entries.
    struct Entry {
        const char* what;
        uint32_t index, nameSize;
        // The first count is used for both lists of spot coordinates. The per-profile list has its
        // own channel and point counts, and the flag list is measured by its channels.
        uint32_t offChannels, perChannels, perPoints, flagChannels;
        bool valuesGiven;
        zuStatus status;
        const char* message;
    };
    // Lists may be wider than the tag's two coordinates, and the flag list may be shorter than the
    // number of overrides. Narrower rows, too few points or more flags than overrides are refused.
    // The two name rows differ by one byte to find the exact limit.
    const Entry entries[] = {
        {"31 characters in 32 bytes", 0, 32, 2, 2, 0, 0, true, 0, ""},
        {"31 characters in 31 bytes", 0, 31, 2, 2, 0, 0, true, 13, "The string length submitted was less than required."},
        {"two overrides in wide rows", 1, 40, 3, 4, 2, 2, true, 0, ""},
        {"fewer flag channels than overrides", 1, 40, 2, 2, 2, 1, true, 0, ""},
        {"more flag channels than overrides", 1, 40, 2, 2, 2, 3, true, 13,
         "The data allocation for the DoubleLists was incorrect."},
        {"too few per-profile points", 1, 40, 2, 2, 1, 2, true, 13,
         "The data allocation for the DoubleLists was incorrect."},
        {"too few channels", 1, 40, 1, 2, 2, 2, true, 13, "The data allocation for the DoubleLists was incorrect."},
        {"values without storage", 1, 40, 2, 2, 2, 2, false, -104, "outSpotMatchingOffList: invalid data pointer"},
        {"an index past the entries", 2, 40, 2, 2, 2, 0, true, 13, "The entry index was past the end of the P-EX tag."},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.what);
        std::vector<char> name(e.nameSize, 'z');
        // At least one row of per-profile values is allocated, so that the pointer is valid for an
        // entry without overrides as well.
        std::vector<double> off(e.offChannels, -1.0), over(e.offChannels, -1.0),
            per(size_t(e.perChannels) * std::max(e.perPoints, 1u), -1.0);
        // One byte more than announced is allocated. It must keep its mark, which shows that the
        // call stops at the count it was given.
        std::vector<uint8_t> flagBytes(e.flagChannels + 1, 0xEE);
        zuDoubleList offList{e.offChannels, 1, e.valuesGiven ? off.data() : nullptr},
            overList{e.offChannels, 1, over.data()}, perList{e.perChannels, e.perPoints, per.data()};
        zuByteList flagList{e.flagChannels, 1, flagBytes.data()};
        uint32_t size = e.nameSize, flags = 0;
        zuHandle* ids = nullptr;
        EXPECT_EQ(zuGetPellixPEXEntry(key, p, d, &e.index, &size, name.data(), &flags, &offList, &overList, &ids,
                                      &perList, &flagList),
                  e.status);
        EXPECT_EQ(key.Message(), e.message);
        if (e.status != 0) {
            EXPECT_EQ(ids, nullptr);
            EXPECT_EQ(name[0], 'z');
            // Only the short name buffer changes the size, to the 32 bytes that are needed. Other
            // refusals leave the caller's number as it was.
            EXPECT_EQ(size, e.nameSize == 31 ? 32u : e.nameSize);
            continue;
        }
        Keep(ids);
        const qvPellixNamedColorExceptionEntry& source = tag->m_vEntries[e.index];
        EXPECT_EQ(std::string(name.data()), source.m_strColorantNameRoot);
        // The whole rest of the buffer is cleared and not just one terminator written: for
        // "Orange" in 40 bytes that is bytes 6 to 39.
        for (size_t i = source.m_strColorantNameRoot.size(); i < name.size(); ++i) EXPECT_EQ(name[i], 0);
        // After a success the size still is that of the buffer and not the length of the name.
        EXPECT_EQ(size, e.nameSize);
        EXPECT_EQ(flags, 0x5u);
        EXPECT_EQ(off[0], 0.0);
        EXPECT_EQ(off[1], 1.0 / 255.0);
        EXPECT_EQ(over[0], 32768 / 65535.0);
        EXPECT_GT(over[0], 0.5);
        EXPECT_EQ(over[1], 1.0);
        // A third channel in the caller's row has no coordinate in the tag, so it keeps its old
        // value.
        if (e.offChannels > 2) { EXPECT_EQ(off[2], -1.0); }
        const std::vector<std::string> got = ZuQueriesItems(key, ids);
        ASSERT_EQ(got.size(), source.m_vProfileOverrides.size());
        for (size_t o = 0; o < got.size(); ++o) {
            const qvPellixProfileOverride& po = source.m_vProfileOverrides[o];
            EXPECT_EQ(got[o], std::string(po.m_vProfileID.begin(), po.m_vProfileID.end()));
            // Rows follow one another at the caller's width and not at the tag's. With four
            // channels the second override starts at index 4, and its channels 2 and 3 stay
            // unwritten.
            for (uint32_t c = 0; c < e.perChannels; ++c)
                EXPECT_EQ(per[o * e.perChannels + c], c < 2 ? po.m_vDeviceCoords[c] / 65535.0 : -1.0);
        }
        // The loop deliberately runs one step past the count to include the guard byte.
        for (uint32_t o = 0; o <= e.flagChannels; ++o)
            EXPECT_EQ(flagBytes[o], o < e.flagChannels ? source.m_vProfileOverrides[o].iExceptionFlags : 0xEE);
    }
}

// The header dictionary's cases.
TEST_F(zuProfileQueriesCases, HeaderCases) {
    const qvICCProfilePtr profile = Profile("mntr", "RGB ", "XYZ ", 0x02100000u);
    qvICCProfileHeader& h = profile->GetHeader();
    h.SetDateTime(qvICCDateTime(2021, 3, 7, 8, 30, 0));
    // The flags are read from the second word: 0x0B is 1011 in binary, so bits 0, 1 and 3 are set
    // and bit 2 is not. The first word has no effect on the expected values.
    h.GetAttributes()[0] = 0xF0;
    h.GetAttributes()[1] = 0x0B;
    // Bits above the low byte are set on purpose. The dictionary must report 3 and not 259.
    h.SetRenderingIntent(0x00000103u);
    // Flags: 0x00000002 by the bytes a loaded profile holds.
    std::vector<uint8_t> bytes = Bytes(profile);
    // The flags take bytes 44 to 47 with the lowest byte last, so the value 2 here sets bit 1,
    // "Independent", and leaves bit 0, "EmbeddedProfile", clear.
    bytes[47] = 0x02;
    zuHandle* p = Load(bytes);
    zuHandle* d = nullptr;
    ASSERT_EQ(zuGetHeaderFromProfile(key, p, &d), 0);
    Keep(d);
    const qvDictionary& header = zuHandleObject<zuDictionary>(d)->Get();
    // Signatures are stored as the signed number of their four characters, so 'RGB ', 0x52474220,
    // appears as 1380401696. The version word 0x02100000 becomes 21.
    const std::pair<const char*, int32_t> items[] = {
        {"ICCversion", 21}, {"DeviceClass", 1835955314}, {"ColorSpace", 1380401696}, {"PCSColorSpace", 1482250784},
        {"Signature", 1633907568}, {"RenderingIntent", 3}, {"EmbeddedProfile", 0}, {"Independent", 1},
        {"Transparent", 1}, {"Matte", 1}, {"Negative", 0}, {"BlackAndWhite", 1}, {"Creator", 0},
    };
    for (const auto& [name, value] : items) {
        int32_t v = -1;
        EXPECT_EQ(header.GetSInt32(name, v), 0) << name;
        EXPECT_EQ(v, value) << name;
    }
    const std::vector<int32_t>* date = nullptr;
    ASSERT_EQ(header.GetSInt32List("DateCreated", date), 0);
    EXPECT_EQ(*date, (std::vector<int32_t>{2021, 3, 7}));
    const std::vector<double>* white = nullptr;
    ASSERT_EQ(header.GetDoubleList("Illuminant", white), 0);
    EXPECT_EQ(*white, (std::vector<double>{0.964202880859375, 1.0, 0.8249053955078125}));
    // The total makes sure that no further item has been added unnoticed: 17 numbers and the two
    // lists for date and illuminant.
    EXPECT_EQ(header.GetItems().size(), 19u);
    // Versions: the third digit is dropped.
    for (const auto& [version, value] : {std::pair{0x02410000u, 24}, std::pair{0x04200000u, 42}}) {
        zuHandle* q = Wrap(Profile("mntr", "RGB ", "XYZ ", version));
        zuHandle* e = nullptr;
        ASSERT_EQ(zuGetHeaderFromProfile(key, q, &e), 0);
        int32_t v = 0;
        zuHandleObject<zuDictionary>(Keep(e))->Get().GetSInt32("ICCversion", v);
        EXPECT_EQ(v, value);
    }
    // Two calls: two handles, equal contents.
    zuHandle* again = nullptr;
    ASSERT_EQ(zuGetHeaderFromProfile(key, p, &again), 0);
    // The first handle is still held, so the new one cannot have the same address by reuse.
    EXPECT_NE(Keep(again), d);
    // A handle of another type or a null place: 13, and no handle at all.
    const int64_t live = zuLiveHandles();
    zuHandle* untouched = reinterpret_cast<zuHandle*>(0x1);
    EXPECT_EQ(zuGetHeaderFromProfile(key, Dictionary(), &untouched), 13);
    EXPECT_EQ(key.Message(), "");
    EXPECT_EQ(untouched, reinterpret_cast<zuHandle*>(0x1));
    EXPECT_EQ(zuGetHeaderFromProfile(key, p, nullptr), 13);
    EXPECT_EQ(zuLiveHandles(), live + 1);  // the dictionary passed as the profile
}

// Text tags, build information and separation values.
TEST_F(zuProfileQueriesCases, TextAndBuildInformationCases) {
    const qvICCProfilePtr v4 = Profile("prtr", "CMYK", "Lab ");
    const qvICCMultiLocalizedUnicodeTagPtr mluc = qvICCMultiLocalizedUnicodeTag::Create();
    // The description starts as a localized tag. Adding a text under the same signature later has
    // to replace it with another tag type at the same place in the order.
    mluc->SetString("described");
    v4->SetTag(Sig("desc"), mluc);
    v4->SetTag(Sig("wtpt"), qvICCXYZArrayTag::Create());
    zuHandle* p = Load(Bytes(v4));
    const auto get = [&](const char* signature, uint32_t size, bool withBuffer, std::string& text) {
        // The buffer is one byte larger than the size told to the call and filled with a letter,
        // so it is never empty and unwritten bytes can be recognised.
        std::vector<char> buffer(size + 1, 'q');
        const zuStatus status = zuGetTextTagsFromProfile(key, p, signature, &size, withBuffer ? buffer.data() : nullptr);
        // After the call the size may be larger than the buffer, because it then states what is
        // needed. The smaller of the two numbers keeps the copy inside the buffer.
        text.assign(buffer.data(), std::min<size_t>(size, buffer.size()));
        return std::pair{status, size};
    };
    std::string text;
    // Added, read back, replaced in place, deleted.
    EXPECT_EQ(zuAddTextTagsToProfile(key, p, "cprt", "hello"), 0);
    // "hello" needs 6 bytes with its terminator. Asking without a buffer is a success, while a
    // buffer of 5 bytes gives 10004 and stays unwritten.
    EXPECT_EQ(get("cprt", 0, false, text), (std::pair{0, 6u}));
    EXPECT_EQ(get("cprt", 6, true, text), (std::pair{0, 6u}));
    EXPECT_EQ(text, std::string("hello\0", 6));
    EXPECT_EQ(get("cprt", 5, true, text), (std::pair{10004, 6u}));
    EXPECT_EQ(text[0], 'q');
    std::vector<uint32_t> before;
    Of(p).GetTagSignatures(before);
    // The list of signatures is taken before and after. Equal lists show that the tag was neither
    // removed and appended nor added twice.
    EXPECT_EQ(zuAddTextTagsToProfile(key, p, "desc", "plain"), 0);
    std::vector<uint32_t> after;
    Of(p).GetTagSignatures(after);
    EXPECT_EQ(before, after) << "replaced at its place";
    EXPECT_EQ(get("desc", 10, true, text), (std::pair{0, 6u}));
    EXPECT_EQ(zuAddTextTagsToProfile(key, p, "empt", ""), 0);
    // An empty text still is a text tag and takes one byte for the terminator, so it differs from
    // a missing tag.
    EXPECT_EQ(get("empt", 10, true, text), (std::pair{0, 1u}));
    EXPECT_EQ(text, std::string("\0", 1));
    // Signatures of four bytes only ("\xc3\xa9\xc3\xa9" is four).
    for (const char* bad : {"abc", "abcde", ""}) {
        EXPECT_EQ(zuAddTextTagsToProfile(key, p, bad, "x"), 13);
        EXPECT_EQ(key.Message(), "The tag signiture must be 4 characters.");
    }
    // The length is counted in bytes and not in characters: two letters of two bytes each are
    // accepted.
    EXPECT_EQ(zuAddTextTagsToProfile(key, p, "\xc3\xa9\xc3\xa9", "x"), 0);
    // Missing tags and tags of other types.
    EXPECT_EQ(get("none", 10, true, text).first, 121004);
    EXPECT_NE(key.Message(), "");
    // A tag of another type is treated as an empty text of size 1 together with the not-found
    // status, and no message is stored. With size 0 the answer is 10004, so the size is checked
    // first.
    EXPECT_EQ(get("wtpt", 10, true, text), (std::pair{121004, 1u}));
    EXPECT_EQ(key.Message(), "");
    EXPECT_EQ(get("wtpt", 0, true, text), (std::pair{10004, 1u}));
    // Only text tags can be deleted through this call. The white point is refused and must still
    // be there afterwards.
    EXPECT_EQ(zuDeleteTextTagFromProfile(key, p, "wtpt"), 13);
    EXPECT_TRUE(Of(p).HasTag(Sig("wtpt")));
    EXPECT_EQ(zuDeleteTextTagFromProfile(key, p, "none"), 121004);
    EXPECT_EQ(zuDeleteTextTagFromProfile(key, p, "cprt"), 0);
    EXPECT_FALSE(Of(p).HasTag(Sig("cprt")));

    // Build information: none, text that does not parse, a dictionary.
    zuHandle* d = reinterpret_cast<zuHandle*>(0x2);
    // A missing tag gives 10002 and a text that cannot be parsed gives 10001. Neither stores a
    // message or touches the output, so the marker address is still there.
    EXPECT_EQ(zuLoadTBLDDictionaryFromProfile(key, p, &d), 10002);
    EXPECT_EQ(key.Message(), "");
    EXPECT_EQ(d, reinterpret_cast<zuHandle*>(0x2));
    EXPECT_EQ(zuAddTextTagsToProfile(key, p, "Tbld", "<dictionary key=\"Root\">\n<bad/>\n"), 0);
    EXPECT_EQ(zuLoadTBLDDictionaryFromProfile(key, p, &d), 10001);
    EXPECT_EQ(key.Message(), "");
    EXPECT_EQ(d, reinterpret_cast<zuHandle*>(0x2));
    qvDictionary info;
    info.AddDouble("TAC", 3.0, false);
    info.AddDouble("BlackMax", 0.95, false);
    info.AddDouble("BlackStart", 0.4, false);
    info.AddString("Note", "built");
    const qvMemoryStreamPtr stream = qvMemoryStream::Create();
    // The dictionary writes its own text form, which is then stored as an ordinary text tag.
    // Reading it back this way tests writer and parser together.
    ASSERT_EQ(info.Save(stream), 0);
    std::string written(stream->GetLength(), '\0');
    stream->SetPosition(0);
    stream->Read(reinterpret_cast<uint8_t*>(written.data()), static_cast<uint32_t>(written.size()));
    EXPECT_EQ(zuAddTextTagsToProfile(key, p, "Tbld", written.c_str()), 0);
    zuHandle* first = nullptr;
    zuHandle* second = nullptr;
    ASSERT_EQ(zuLoadTBLDDictionaryFromProfile(key, p, &first), 0) << key.Message();
    ASSERT_EQ(zuLoadTBLDDictionaryFromProfile(key, p, &second), 0);
    Keep(first), Keep(second);
    qvDictionary& read = zuHandleObject<zuDictionary>(first)->Get();
    std::string note;
    double tac = 0.0;
    EXPECT_EQ(read.GetString("Note", note), 0);
    EXPECT_EQ(note, "built");
    EXPECT_EQ(read.GetDouble("TAC", tac), 0);
    EXPECT_EQ(tac, 3.0);
    // An entry added to the first dictionary must not appear in the second. Each call builds a new
    // dictionary, so changes do not go back into the profile either.
    read.AddSInt32("Added", 1);
    EXPECT_FALSE(zuHandleObject<zuDictionary>(second)->Get().FindItem("Added"));
    // The separation values come from it, without an estimate.
    double t = 0.0, m = 0.0, b = 0.0;
    EXPECT_EQ(zuGetSeparationTagsFromProfile(key, p, &t, &m, &b), 0) << key.Message();
    EXPECT_EQ(t, 3.0);
    EXPECT_EQ(m, 0.95);
    EXPECT_EQ(b, 0.4);
    // Asking changes nothing: a profile read from bytes is saved as those bytes.
    const qvICCProfilePtr built = Profile("prtr", "CMYK", "Lab ");
    // The tag is set before saving, so it belongs to the bytes from which the profile is loaded.
    // The byte comparison at the end would fail if the text had to be added later.
    built->SetTag(Sig("Tbld"), qvICCTextTag::Create(written.c_str()));
    const std::vector<uint8_t> builtBytes = Bytes(built);
    zuHandle* loaded = Load(builtBytes);
    ASSERT_EQ(zuGetSeparationTagsFromProfile(key, loaded, &t, &m, &b), 0) << key.Message();
    EXPECT_EQ(t, 3.0);
    zuHandle* header = nullptr;
    ASSERT_EQ(zuGetHeaderFromProfile(key, loaded, &header), 0);
    Keep(header);
    uint32_t textSize = 16;
    EXPECT_EQ(zuGetTextTagsFromProfile(key, loaded, "Tbld", &textSize, nullptr), 0);
    EXPECT_EQ(zuLoadTBLDDictionaryFromProfile(key, loaded, &header), 0);
    Keep(header);
    std::vector<double> solids(12);
    zuDoubleList solidList{3, 4, solids.data()};
    uint32_t isLink = 0, idSize = 0;
    zuHandle* colorantNames = nullptr;
    // The status is not checked, because this profile holds nothing but the text tag. What counts
    // is that the question leaves the profile unmodified, whatever the answer.
    zuGetColorantNamesList(key, loaded, 0, &isLink, &solidList, &colorantNames, &idSize, nullptr);
    Keep(colorantNames);
    uint8_t id[16];
    EXPECT_EQ(zuGenerateProfileID(key, loaded, id), 0);
    EXPECT_EQ(zuReadProfileID(key, loaded, id), 0);
    // Both are checked: the modified mark, and the saved bytes, which would also show a change
    // that did not set the mark.
    EXPECT_FALSE(Of(loaded).IsModified());
    EXPECT_EQ(Bytes(zuHandleObject<zuProfile>(loaded)->GetObject()), builtBytes);
    // A display profile without it: 24, nothing written.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    zuHandle* display = Load(OracleSave(srgb));
    // Three equal marks allow one check of the sum. 21 means that none of the outputs was
    // replaced.
    t = m = b = 7.0;
    EXPECT_EQ(zuGetSeparationTagsFromProfile(key, display, &t, &m, &b), 24);
    EXPECT_NE(key.Message().find("neither a device link nor an output profile"), std::string::npos);
    EXPECT_EQ(t + m + b, 21.0);
    // A device link without it: TAC and BlackMax from its table, no BlackStart.
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[4] = {identity, identity, identity, identity};
    zuHandle* link = Load(OracleSave(cmsCreateLinearizationDeviceLink(cmsSigCmykData, curves)));
    cmsFreeToneCurve(identity);
    ASSERT_EQ(zuGetSeparationTagsFromProfile(key, link, &t, &m, &b), 0) << key.Message();
    // The link passes its input through unchanged, so the largest sum is four channels at 1.0
    // each. No start of black can be taken from the table, and -1.0 stands for that.
    EXPECT_NEAR(t, 4.0, 1e-9);
    EXPECT_NEAR(m, 1.0, 1e-9);
    EXPECT_EQ(b, -1.0);
}

// Description and copyright.
TEST_F(zuProfileQueriesCases, DescriptionAndCopyrightCases) {
    using Texts = std::vector<std::string>;
    struct Case {
        const char* what;
        uint32_t version;
        bool description;
        Texts texts, countries, languages;
        zuStatus status;
        const char* message;
        // What is read back may differ from what was written, since a version 2 tag keeps a single
        // text and version 4 joins records with equal codes.
        Texts gotTexts, gotCountries, gotLanguages;
    };
    // In version 2 the last entry with language "en" is kept, or the first if there is none, and
    // it comes back as en/US whatever its own codes were. Version 4 keeps one record per pair of
    // codes: of "a", "b", "c" under US, DE, US the text "a" is replaced, and "c" stands last. An
    // empty list is an error for version 2 and valid for version 4.
    const Case cases[] = {
        {"v2: the last English entry", 0x02100000u, true, {"a", "b", "c"}, {"FR", "US", "GB"}, {"fr", "en", "en"}, 0,
         "", {"c"}, {"US"}, {"en"}},
        {"v2: without English the first", 0x02100000u, true, {"a", "b"}, {"FR", "DE"}, {"fr", "de"}, 0, "", {"a"},
         {"US"}, {"en"}},
        {"v2: codes of the chosen entry are checked", 0x02100000u, true, {"a", "b"}, {"FRA", "USA"}, {"fr", "en"}, 13,
         "The langauge and country codes must be length 2.", {}, {}, {}},
        {"v2: codes of other entries are not", 0x02100000u, true, {"a", "b"}, {"FRA", "US"}, {"fr", "en"}, 0, "",
         {"b"}, {"US"}, {"en"}},
        {"v2 copyright: codes not read", 0x02100000u, false, {"(c)"}, {"USA"}, {"english"}, 0, "", {"(c)"}, {"US"},
         {"en"}},
        {"v2: UTF-8 text", 0x02100000u, true, {"caf\xc3\xa9"}, {"US"}, {"en"}, 0, "", {"caf\xc3\xa9"}, {"US"}, {"en"}},
        {"v2: empty lists", 0x02100000u, true, {}, {}, {}, 13, "The lists must not be empty.", {}, {}, {}},
        {"v4: a later pair replaces an earlier one", 0x04300000u, true, {"a", "b", "c"}, {"US", "DE", "US"},
         {"en", "de", "en"}, 0, "", {"b", "c"}, {"DE", "US"}, {"de", "en"}},
        {"v4: empty lists", 0x04300000u, false, {}, {}, {}, 0, "", {}, {}, {}},
        {"v4: codes checked", 0x04300000u, false, {"a"}, {"U"}, {"en"}, 13,
         "The langauge and country codes must be length 2.", {}, {}, {}},
        {"v4: ill-formed UTF-8", 0x04300000u, false, {"\xc3"}, {"US"}, {"en"}, 27, nullptr, {}, {}, {}},
        {"v5 is handled as v4", 0x05000000u, true, {"x"}, {"US"}, {"en"}, 0, "", {"x"}, {"US"}, {"en"}},
        {"lists of unequal length", 0x04300000u, true, {"a", "b"}, {"US"}, {"en", "de"}, 13,
         "The lists must all be same length.", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qvICCProfilePtr profile = Profile("mntr", "RGB ", "XYZ ", c.version);
        // An older tag is put in place first, so that a refused change can be told from one that
        // removed the tag.
        profile->SetTag(Sig(c.description ? "desc" : "cprt"), qvICCTextTag::Create("old"));
        zuHandle* p = Wrap(profile);
        zuHandle *t = Strings(c.texts), *co = Strings(c.countries), *l = Strings(c.languages);
        const zuStatus status = c.description ? zuChangeProfileDescriptionTag(key, p, t, co, l)
                                              : zuChangeProfileCopyrightTag(key, p, t, co, l);
        EXPECT_EQ(status, c.status);
        if (c.message != nullptr) { EXPECT_EQ(key.Message(), c.message); }
        zuHandle *gt = nullptr, *gc = nullptr, *gl = nullptr;
        const zuStatus got = c.description ? zuGetProfileDescriptionTag(key, p, &gt, &gc, &gl)
                                           : zuGetProfileCopyrightTag(key, p, &gt, &gc, &gl);
        if (status != 0) {
            // The old tag stays (a text tag, of the wrong type for the get).
            EXPECT_EQ(got, 121004);
            continue;
        }
        ASSERT_EQ(got, 0) << key.Message();
        EXPECT_EQ(ZuQueriesItems(key, Keep(gt)), c.gotTexts);
        EXPECT_EQ(ZuQueriesItems(key, Keep(gc)), c.gotCountries);
        EXPECT_EQ(ZuQueriesItems(key, Keep(gl)), c.gotLanguages);
    }
    // Tags of the wrong type and bad list handles.
    const qvICCProfilePtr v4 = Profile("mntr", "RGB ", "XYZ ");
    // Which tag type is accepted depends on the profile version. Here each profile gets the type
    // that belongs to the other version, and both are answered as not found.
    v4->SetTag(Sig("desc"), qvICCTextDescriptionTag::Create());
    const qvICCProfilePtr v2 = Profile("mntr", "RGB ", "XYZ ", 0x02100000u);
    v2->SetTag(Sig("cprt"), qvICCMultiLocalizedUnicodeTag::Create());
    zuHandle *t = nullptr, *c = nullptr, *l = nullptr;
    EXPECT_EQ(zuGetProfileDescriptionTag(key, Wrap(v4), &t, &c, &l), 121004);
    EXPECT_EQ(key.Message(), "The Description tag was not found.");
    EXPECT_EQ(zuGetProfileCopyrightTag(key, Wrap(v2), &t, &c, &l), 121004);
    EXPECT_EQ(key.Message(), "The V2 Copyright tag was not found.");
    EXPECT_EQ(t, nullptr);
    zuHandle* p = Wrap(Profile("mntr", "RGB ", "XYZ "));
    zuHandle* s = Strings({"a"});
    // The message names the list that was wrong, so each call passes one bad handle among good
    // ones.
    EXPECT_EQ(zuChangeProfileCopyrightTag(key, p, s, Dictionary(), s), 13);
    EXPECT_EQ(key.Message(), "The inCountriesList list was incorrect.");
    EXPECT_EQ(zuChangeProfileDescriptionTag(key, p, Dictionary(), s, s), 13);
    EXPECT_EQ(key.Message(), "The inDescriptionList list was incorrect.");
    // A profile handle of the wrong type gives -103 here and not the 13 that a wrong list gives.
    EXPECT_EQ(zuChangeProfileDescriptionTag(key, Dictionary(), s, s, s), -103);
    // A v2 Unicode description with another language comes back as en/US.
    const qvICCTextDescriptionTagPtr described = qvICCTextDescriptionTag::Create();
    described->SetString("ascii");
    described->SetString(0x6465, 0, "deutsch");
    const qvICCProfilePtr german = Profile("mntr", "RGB ", "XYZ ", 0x02100000u);
    german->SetTag(Sig("desc"), described);
    ASSERT_EQ(zuGetProfileDescriptionTag(key, Wrap(german), &t, &c, &l), 0);
    // The tag has two texts, and the Unicode one is preferred to the ASCII one. Its own language
    // is not reported.
    EXPECT_EQ(ZuQueriesItems(key, Keep(t)), Texts{"deutsch"});
    EXPECT_EQ(ZuQueriesItems(key, Keep(c)), Texts{"US"});
    EXPECT_EQ(ZuQueriesItems(key, Keep(l)), Texts{"en"});
    // A v4 record with country 0 has an empty country.
    const qvICCMultiLocalizedUnicodeTagPtr records = qvICCMultiLocalizedUnicodeTag::Create();
    records->SetString(0x656E, 0, "no country");
    const qvICCProfilePtr noCountry = Profile("mntr", "RGB ", "XYZ ");
    noCountry->SetTag(Sig("cprt"), records);
    ASSERT_EQ(zuGetProfileCopyrightTag(key, Wrap(noCountry), &t, &c, &l), 0);
    Keep(t), Keep(l);
    EXPECT_EQ(ZuQueriesItems(key, Keep(c)), Texts{""});
}

// Profile IDs and the tag test.
TEST_F(zuProfileQueriesCases, ProfileIDCases) {
    const qvICCProfilePtr profile = Profile("mntr", "RGB ", "XYZ ");
    profile->SetTag(Sig("desc"), qvICCTextTag::Create("described"));
    std::vector<uint8_t> bytes = Bytes(profile);  // version 4.3: the ID stored
    // The bytes are taken by value, so each call works on its own copy and the caller's vector
    // cannot be changed through the writable pointer in the list.
    const auto ids = [&](std::vector<uint8_t> b, std::array<uint8_t, 16>& stored, std::array<uint8_t, 16>& computed) {
        zuByteList list{static_cast<uint32_t>(b.size()), 0, b.data()};
        return zuGetProfileIDFromBuffer(key, &list, stored.data(), computed.data());
    };
    std::array<uint8_t, 16> stored{}, computed{}, s2{}, c2{};
    ASSERT_EQ(ids(bytes, stored, computed), 0);
    EXPECT_EQ(stored, computed);
    EXPECT_EQ(std::memcmp(stored.data(), &bytes[84], 16), 0);
    // Flags and intent take no part; a tag byte and extra bytes do.
    std::vector<uint8_t> changed = bytes;
    // Bytes 47 and 67 are the lowest bytes of flags and intent. Both fields count as zero in the
    // digest, so the computed ID stays the same.
    changed[47] = 1;
    changed[67] = 3;
    ASSERT_EQ(ids(changed, s2, c2), 0);
    EXPECT_EQ(c2, computed);
    changed = bytes;
    // The last byte lies in the tag data and not in the header. The computed ID changes, while the
    // stored one is read from the unchanged header.
    ++changed.back();
    ASSERT_EQ(ids(changed, s2, c2), 0);
    EXPECT_NE(c2, computed);
    EXPECT_EQ(s2, stored);
    changed = bytes;
    // The digest runs over all bytes that are passed in, so two zeros past the end of the profile
    // are enough to change it.
    changed.insert(changed.end(), {0, 0});
    ASSERT_EQ(ids(changed, s2, c2), 0);
    EXPECT_NE(c2, computed);
    // A save stores the ID from version 4.0.0 on, and none below it; the
    // query answers the stored ID from 4.0.0 on (3.15 is below 4.0) and
    // leaves its output as it was below.
    const struct {
        uint32_t version;
        bool stored;
    } saves[] = {{0x04000000u, true}, {0x04300000u, true}, {0x03FFFFFFu, false}, {0x02400000u, false}};
    // 0x03FFFFFF is the largest number below 4.0.0, so the first and third rows test the limit
    // from both sides.
    for (const auto& v : saves) {
        const qvICCProfilePtr p = Profile("mntr", "RGB ", "XYZ ", v.version);
        p->SetTag(Sig("desc"), qvICCTextTag::Create("described"));
        const std::vector<uint8_t> saved = Bytes(p);
        std::array<uint8_t, 16> savedStored{}, savedComputed{};
        // The mark separates an output that was left alone from one that was filled with the zeros
        // of an empty ID field.
        savedStored.fill(0xA5);
        ASSERT_EQ(ids(saved, savedStored, savedComputed), 0) << std::hex << v.version;
        const bool zero = std::all_of(saved.begin() + 84, saved.begin() + 100, [](uint8_t b) { return b == 0; });
        EXPECT_EQ(!zero, v.stored) << std::hex << v.version;
        if (v.stored) { EXPECT_EQ(std::memcmp(savedComputed.data(), &saved[84], 16), 0); }
        std::array<uint8_t, 16> expected{};
        if (v.stored) std::copy(saved.begin() + 84, saved.begin() + 100, expected.begin());
        else expected.fill(0xA5);
        EXPECT_EQ(savedStored, expected) << std::hex << v.version;
        // The same bytes with an ID put in by hand, whatever the version.
        std::vector<uint8_t> withID = saved;
        // The new ID does not match the contents. From 4.0.0 on it is returned as found, without
        // being checked against the digest. Below that version it is not returned even though it
        // is there.
        for (size_t i = 84; i < 100; ++i) withID[i] = static_cast<uint8_t>(i);
        savedStored.fill(0xA5);
        ASSERT_EQ(ids(withID, savedStored, savedComputed), 0);
        if (v.stored) std::copy(withID.begin() + 84, withID.begin() + 100, expected.begin());
        EXPECT_EQ(savedStored, expected) << std::hex << v.version;
    }
    // Version 2.1: the stored-ID output is left as it was.
    changed = bytes;
    // Only the version bytes of the header are changed, so the ID stored by the earlier save is
    // still in place and must be passed over.
    changed[8] = 2;
    changed[9] = 0x10;
    s2.fill(0xFF);
    ASSERT_EQ(ids(changed, s2, c2), 0);
    EXPECT_EQ(s2, (std::array<uint8_t, 16>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF}));
    // Fewer than 128 bytes, or none: 13, nothing written.
    s2.fill(1);
    c2.fill(1);
    // 127 bytes are one too few for a header. The output arrays were filled with 1 before, which
    // shows that neither is written.
    EXPECT_EQ(ids(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 127), s2, c2), 13);
    zuByteList none{200, 0, nullptr};
    EXPECT_EQ(zuGetProfileIDFromBuffer(key, &none, s2.data(), c2.data()), 13);
    EXPECT_EQ(c2[0], 1);
    // Files: the bytes', two log lines; folders and missing paths 16.
    const ZuQueriesFolder idsFolder("zu_profile_queries_ids");
    const fs::path& folder = idsFolder.path;
    const fs::path file = folder / "p.icc";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    {
        zuLogCapture log(3);
        ASSERT_EQ(zuGetProfileIDFromFile(key, file.c_str(), s2.data(), c2.data()), 0);
        EXPECT_EQ(log.Starting("zuGet").size(), 2u);
        // The line of the buffer call comes before that of the file call, so the test also fixes
        // the order of the two log entries.
        EXPECT_EQ(log.Starting("zuGet").front().text, "zuGetProfileIDFromBuffer");
        EXPECT_EQ(log.Starting("zuGet").back().text, "zuGetProfileIDFromFile");
    }
    EXPECT_EQ(c2, computed);
    std::ofstream(folder / "short.icc", std::ios::binary) << "too short";
    // A file that can be read but is too short gives the status of the buffer call, 13. A path
    // that cannot be read as a file gives 16.
    EXPECT_EQ(zuGetProfileIDFromFile(key, (folder / "short.icc").c_str(), s2.data(), c2.data()), 13);
    c2.fill(9);
    EXPECT_EQ(zuGetProfileIDFromFile(key, folder.c_str(), s2.data(), c2.data()), 16);
    EXPECT_EQ(zuGetProfileIDFromFile(key, (folder / "none.icc").c_str(), s2.data(), c2.data()), 16);
    EXPECT_EQ(c2[0], 9);
    // On a handle: generating stores nothing; the stored ID as read.
    zuHandle* p = Load(bytes);
    // The version takes part in the digest, so the generated ID changes. Reading on a handle still
    // returns the ID that was loaded, even though the version now is below 4.0.0, where the buffer
    // call would not return one.
    Of(p).GetHeader().SetVersion(0x02100000u);
    std::array<uint8_t, 16> generated{}, read{};
    ASSERT_EQ(zuGenerateProfileID(key, p, generated.data()), 0);
    ASSERT_EQ(zuReadProfileID(key, p, read.data()), 0);
    EXPECT_EQ(read, stored);
    EXPECT_NE(generated, stored);
    uint32_t contains = 9;
    EXPECT_EQ(zuProfileContainsTag(key, p, Sig("desc"), &contains), 0);
    EXPECT_EQ(contains, 1u);
    EXPECT_EQ(zuProfileContainsTag(key, p, Sig("wtpt"), &contains), 0);
    EXPECT_EQ(contains, 0u);
    // Another handle type: 13 from the three.
    zuHandle* d = Dictionary();
    EXPECT_EQ(zuGenerateProfileID(key, d, generated.data()), 13);
    EXPECT_EQ(zuReadProfileID(key, d, generated.data()), 13);
    EXPECT_EQ(zuProfileContainsTag(key, d, 0, &contains), 13);
    EXPECT_EQ(key.Message(), "");
}

namespace {

// A named-colour profile of n colours with short names and three device values.
std::vector<uint8_t> ZuQueriesManyColours(uint32_t n) {
    std::vector<ZuQueriesColour> colours;
    for (uint32_t i = 0; i < n; ++i)
        colours.push_back({"C" + std::to_string(i), {uint16_t(i * 97), 0x8080, 0x7000}, {uint16_t(i), 2, 3}});
    const cmsCIEXYZ paper = {0.9, 0.94, 0.72};
    // The relative intent with a white that is not D50 makes every colour go through the
    // conversion, so the loop under test does its full work.
    return ZuQueriesNamedProfile(4.3, cmsSigCmyData, cmsSigLabData, 0, colours, 3, &paper);
}

// A named-colour profile whose one exception entry has n overrides.
qvICCProfilePtr ZuQueriesManyOverrides(uint32_t n) {
    const qvCountedPointer<qvPellixNamedColorExceptionTag> tag(new qvPellixNamedColorExceptionTag());
    tag->m_uDeviceCoordinateCount = 4;
    qvPellixNamedColorExceptionEntry entry;
    entry.m_strColorantNameRoot = "Spot";
    entry.m_vSpotMatchingOffDeviceCoords = {1, 2, 3, 4};
    entry.m_vColorOverrideDeviceCoords = {5, 6, 7, 8};
    // The letter starts again after 26 overrides, so with 40 of them some IDs occur twice. Each ID
    // has just two characters and needs no separate memory as a string.
    for (uint32_t i = 0; i < n; ++i) entry.m_vProfileOverrides.push_back({{'i', uint8_t('a' + i % 26)}, {1, 2, 3, 4}, 1});
    tag->m_vEntries = {entry};
    // The fixture's own helper for profiles is a protected member and cannot be called from a free
    // function, so the header is filled in here.
    const qvICCProfilePtr profile = qvICCProfile::Create();
    profile->GetHeader().SetMagicNumber(zuFourCC("acsp"));
    profile->GetHeader().SetDeviceClass(zuFourCC("nmcl"));
    profile->GetHeader().SetColorSpace(zuFourCC("CMYK"));
    profile->GetHeader().SetPCS(zuFourCC("Lab "));
    profile->SetTag(zuFourCC("P-EX"), tag);
    return profile;
}

}  // namespace

// The loops that fill a caller's lists allocate nothing: a call's
// allocations do not grow with the number of values it writes.
TEST_F(zuProfileQueriesCases, QueryLoopsAllocateNothing) {
    if (!qvAllocationCountingAvailable()) GTEST_SKIP() << "allocation counting is not available";
    zuHandle* dictionary = Dictionary();
    const auto namedColours = [&](zuHandle* p, uint32_t m) {
        // All lists are created before the counting starts and the names are released after it, so
        // only allocations of the call itself are counted.
        std::vector<double> lab(3 * size_t(m)), device(3 * size_t(m));
        zuDoubleList labs{3, m, lab.data()}, devices{3, m, device.data()};
        uint32_t flag = 0, count = 0, dc = 0;
        zuHandle* names = nullptr;
        const long n = qvAllocationsOf([&] {
            EXPECT_EQ(zuGetNamedColorProfileLists(key, p, dictionary, &names, &labs, &devices, &flag, &count, &dc), 0);
        });
        zuRelease(names);
        return n;
    };
    zuHandle* few = Load(ZuQueriesManyColours(3));
    zuHandle* many = Load(ZuQueriesManyColours(300));
    // The first call on a profile may allocate while it reads the tag. These results are thrown
    // away, and only the second calls are compared.
    namedColours(few, 3), namedColours(many, 300);  // tags read on first use
    // The numbers may be above 0, since a names handle is created. What matters is that 3 and 300
    // colours need the same number.
    EXPECT_EQ(namedColours(few, 3), namedColours(many, 300));

    const auto entry = [&](zuHandle* p, uint32_t overrides) {
        // The buffer of 16 bytes has room for the name "Spot", so the call gets past the size
        // check and on to the loops.
        uint32_t index = 0, size = 16, flags = 0;
        char name[16];
        std::vector<double> off(4), over(4), per(4 * size_t(overrides));
        std::vector<uint8_t> perFlags(overrides);
        zuDoubleList offList{4, 1, off.data()}, overList{4, 1, over.data()}, perList{4, overrides, per.data()};
        zuByteList flagList{overrides, 1, perFlags.data()};
        zuHandle* ids = nullptr;
        const long n = qvAllocationsOf([&] {
            EXPECT_EQ(zuGetPellixPEXEntry(key, p, nullptr, &index, &size, name, &flags, &offList, &overList, &ids,
                                          &perList, &flagList),
                      0);
        });
        zuRelease(ids);
        return n;
    };
    zuHandle* one = Load(Bytes(ZuQueriesManyOverrides(1)));
    zuHandle* forty = Load(Bytes(ZuQueriesManyOverrides(40)));
    // Again one call each to have the tags read before anything is compared.
    entry(one, 1), entry(forty, 40);
    EXPECT_EQ(entry(one, 1), entry(forty, 40));

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    zuHandle* display = Load(OracleSave(srgb));
    const auto colorants = [&](uint32_t points) {
        // The number of points may be far larger than the three channels. The call then mainly
        // fills in zeros, which must not cost allocations either.
        std::vector<double> lab(3 * size_t(points));
        zuDoubleList list{3, points, lab.data()};
        uint32_t isLink = 0, size = 0;
        zuHandle* names = nullptr;
        const long n = qvAllocationsOf(
            [&] { EXPECT_EQ(zuGetColorantNamesList(key, display, 0, &isLink, &list, &names, &size, nullptr), 0); });
        zuRelease(names);
        return n;
    };
    colorants(3);
    EXPECT_EQ(colorants(3), colorants(500));
}

// Queries on two threads at once, on shared handles, each thread with its
// own key, give the answers of one thread.
TEST_F(zuProfileQueriesCases, TwoThreadsAtOnce) {
    zuHandle* named = Load(ZuQueriesManyColours(40));
    zuHandle* exceptions = Load(Bytes(ZuQueriesManyOverrides(5)));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    zuHandle* display = Load(OracleSave(srgb));
    // Everything one round asks, as numbers and texts.
    const auto round = [&](zuHandle* k, zuHandle* own) {
        // The shared profiles are only queried in a round. Everything that is written belongs to
        // the calling thread: its key, its own profile and the handles created on the way. All
        // answers are turned into strings so that two rounds compare with a single equality.
        std::vector<std::string> out;
        zuHandle* d = nullptr;
        EXPECT_EQ(zuGetHeaderFromProfile(k, display, &d), 0);
        int32_t space = 0;
        zuHandleObject<zuDictionary>(d)->Get().GetSInt32("ColorSpace", space);
        out.push_back(std::to_string(space));
        zuRelease(d);
        std::vector<double> lab(120), device(120);
        zuDoubleList labs{3, 40, lab.data()}, devices{3, 40, device.data()};
        uint32_t flag = 0, m = 0, dc = 0;
        zuHandle* names = nullptr;
        // The call stores prefix and suffix in this dictionary. A new one for each round keeps the
        // threads from writing into the same object.
        zuHandle* options = zuCreateHandle(zuTypeDictionary, new zuDictionary(), "thread");
        EXPECT_EQ(zuGetNamedColorProfileLists(k, named, options, &names, &labs, &devices, &flag, &m, &dc), 0);
        zuRelease(options);
        // The last of the 40 names is enough here, since it depends on the whole list having been
        // read.
        out.push_back(ZuQueriesItems(k, names).back());
        zuRelease(names);
        for (double v : lab) out.push_back(std::to_string(v));
        uint32_t entries = 0, overrides = 0;
        EXPECT_EQ(zuGetPellixPEXTagDimensions(k, exceptions, nullptr, &entries, &dc), 0);
        const uint32_t index = 0;
        EXPECT_EQ(zuGetPellixPEXEntryDimensions(k, exceptions, nullptr, &index, &overrides, &dc), 0);
        out.push_back(std::to_string(entries) + "/" + std::to_string(overrides));
        std::vector<double> colorants(9);
        zuDoubleList list{3, 3, colorants.data()};
        uint32_t isLink = 0, size = 0;
        EXPECT_EQ(zuGetColorantNamesList(k, display, 0, &isLink, &list, &names, &size, nullptr), 0);
        zuRelease(names);
        for (double v : colorants) out.push_back(std::to_string(v));
        uint8_t id[16];
        EXPECT_EQ(zuGenerateProfileID(k, display, id), 0);
        // The ID is raw bytes and may contain zeros, so the length is given instead of relying on
        // a terminator.
        out.emplace_back(reinterpret_cast<const char*>(id), 16);
        // A change on the thread's own profile and a read back.
        zuHandle* texts = zuCreateHandle(zuTypeStringList, new zuStringList({"t"}), "thread");
        zuHandle* codes = zuCreateHandle(zuTypeStringList, new zuStringList({"en"}), "thread");
        zuHandle* countries = zuCreateHandle(zuTypeStringList, new zuStringList({"US"}), "thread");
        EXPECT_EQ(zuChangeProfileDescriptionTag(k, own, texts, countries, codes), 0);
        zuHandle *t = nullptr, *c = nullptr, *l = nullptr;
        EXPECT_EQ(zuGetProfileDescriptionTag(k, own, &t, &c, &l), 0);
        out.push_back(ZuQueriesItems(k, t).at(0));
        // The handles of a round are released at once and not passed to Keep, whose vector is
        // shared and not protected against two threads.
        for (zuHandle* h : {texts, codes, countries, t, c, l}) zuRelease(h);
        return out;
    };
    zuHandle* mine = Wrap(Profile("mntr", "RGB ", "XYZ "));
    // The reference round runs alone before the threads start. It is also the first to use the
    // shared profiles, so tags that are read on first use have been read by then.
    const std::vector<std::string> expected = round(key, mine);
    std::vector<std::string> results[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            zuTestKey own;
            zuHandle* profile = zuCreateHandle(zuTypeProfile, new zuProfile(Profile("mntr", "RGB ", "XYZ ")), "thread");
            // Each round replaces the result of the one before, so the last one is compared at the
            // end. The status checks inside the round apply to all 20.
            for (int i = 0; i < 20; ++i) results[t] = round(own, profile);
            zuRelease(profile);
        });
    // The results may be read only after both threads have ended.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(results[0], expected);
    EXPECT_EQ(results[1], expected);
}
