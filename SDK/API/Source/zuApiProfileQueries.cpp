// Questions about a profile behind a "Prof" handle and its text tags: the
// header as a dictionary, text and separation tags, the build information,
// the description and copyright, profile IDs, colorant names, named colours
// and the printer maker's named-colour exceptions ('P-EX').
//
// The queries read the profile through its const interface, so asking never
// marks a profile changed. Loops that write into a caller's lists read the
// tags in place and allocate nothing.
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "API/Source/zuApiApply.h"
#include "API/Source/zuApiFrame.h"
#include "API/Source/zuApiLists.h"
#include "ColorSpaces/qvCIELabConvert.h"
#include "ColorSpaces/qvDeviceSpace.h"
#include "Connectors/qvRelativeToAbsoluteConnector.h"
#include "Cryptography/qvMD5.h"
#include "ICC/qvICCNamedColorTag.h"
#include "ICC/qvICCSimpleTags.h"
#include "ICC/qvICCTagFactory.h"
#include "ICC/qvICCTagRegistry.h"
#include "ICC/qvICCTextTags.h"
#include "ICC/qvPellixNamedColorExceptionTag.h"
#include "ICCSupport/qvICCProfileQueryInfo.h"
#include "ICCSupport/qvICCSeparationParamEstimator.h"
#include "ObjectClasses/zuDictionary.h"
#include "ObjectClasses/zuProfile.h"
#include "System/qvFileStream.h"
#include "System/qvMemoryStream.h"
#include "Utilities/qvException.h"
#include "Utilities/qvPath.h"

namespace {

// Signatures are four bytes long, so the trailing spaces in "Lab " and "XYZ " are part of the
// value. A three-letter form would not match what a profile header stores.
constexpr uint32_t kQueriesLab = qvICCSignature("Lab ");
constexpr uint32_t kQueriesXYZ = qvICCSignature("XYZ ");
constexpr uint32_t kQueriesNamedClass = qvICCSignature("nmcl");
constexpr uint32_t kQueriesBuildInfo = qvICCSignature("Tbld");
constexpr uint32_t kQueriesNamedColor = qvICCSignature("ncl2");
constexpr uint32_t kQueriesExceptions = qvICCSignature("P-EX");
constexpr uint32_t kQueriesWhite = qvICCSignature("wtpt");
constexpr uint32_t kQueriesDescription = qvICCSignature("desc");
constexpr uint32_t kQueriesCopyright = qvICCSignature("cprt");
// A stored profile needs its 128-byte header.
constexpr uint32_t kQueriesHeaderSize = 128;

// The profile of a handle that may fail its check in any way: any fault is
// 13 with an empty message, raised inside the call's boundary.
zuProfile* ZuQueriesProfile(zuProfile* p) {
    // Entry points that pass zuUseIgnoreFault to Use can reach Run with a null pointer, since the
    // failed handle check did not end the call. They go through this helper before touching the
    // profile. Entry points without that flag use their pointer directly.
    if (p == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "");
    return p;
}

// A text tag's text up to its terminating zero (a text read from a profile
// keeps the zero of its field).
std::string ZuQueriesText(const qvICCTextTag& tag) {
    // GetString gives the whole stored field, so the text is cut at the first zero byte. A field
    // holding "abc" and a zero has size 4 and comes back as a string of size 3. Without the cut,
    // sizes reported to callers and the bytes handed to the dictionary loader would include the
    // zero.
    std::string text = tag.GetString();
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
}

// The tag signature of a zero-terminated text of exactly four bytes.
uint32_t ZuQueriesSignature(const char* text) {
    // The length is counted in bytes, and short signatures are not padded. "XYZ" is refused, while
    // "XYZ " with its space passes. The check also guarantees that the four reads below stay
    // inside the text.
    if (std::strlen(text) != 4) throw zuApiException(ZU_ERR_ARGUMENT, "The tag signiture must be 4 characters.");
    // Reading through unsigned char keeps bytes of 0x80 and above from being sign-extended before
    // the shifts. The first byte lands on top, so "desc" becomes 0x64657363, the same big-endian
    // order that the profile's tag table uses.
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// A code of two bytes, first byte on top; 0 gives "", a low byte 0 one character.
uint16_t ZuQueriesCode(const std::string& code) {
    // Needs a code of two bytes, so callers run ZuQueriesCheckCodes first. "en" gives 0x65 << 8 |
    // 0x6E, which is 0x656E, and ZuQueriesCodeText turns that back into "en".
    return static_cast<uint16_t>(static_cast<unsigned char>(code[0]) << 8 | static_cast<unsigned char>(code[1]));
}
std::string ZuQueriesCodeText(uint16_t code) {
    // The closing zero lets the string constructor find the end. It also makes a zero byte inside
    // the code end the text early, so 0x6500 gives "e".
    const char text[3] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), '\0'};
    return std::string(text);
}

// The media white of the profile's "wtpt" tag on the 0..100 scale with its
// Lab; false (nothing written) without an XYZ tag there. A tag holding no XYZ
// number raises the standard out-of-range error.
bool zuGetMediaWhiteFromProfile(const qvICCProfilePtr& profile, qvXYZ& white, qvLabTriple& lab) {
    // Absence is tested first because GetTag reports a missing tag with an exception, and here a
    // missing white is an ordinary answer. The callers' white and lab then keep their values.
    if (!profile->HasTag(kQueriesWhite)) return false;
    const qvICCProfile& readOnly = *profile;
    const auto tag = qvCountedPointerCast<const qvICCXYZArrayTag>(readOnly.GetTag(kQueriesWhite));
    // The cast comes back empty when the tag exists but is of another class. That is treated like
    // a missing tag, not as an error.
    if (tag.IsEmpty()) return false;
    if (tag->GetCount() == 0) throw std::out_of_range("The media white point tag holds no XYZ number.");
    const qvICCFixedXYZNumber& xyz = tag->GetXYZs()[0];
    // The tag stores XYZ with white near 1.0, while the Lab conversion and the connector work on a
    // scale of 100. A stored Y of 1.0 becomes 100.0. The named-colour query scales its XYZ values
    // by the same factor, and the two have to stay in step.
    white = qvXYZ(xyz.GetX() * 100.0, xyz.GetY() * 100.0, xyz.GetZ() * 100.0);
    qvCIELabConvert convert;
    lab = convert.XYZtoLab(white);
    return true;
}

// The description and copyright calls differ in these points only.
struct zuQueriesTextFamily {
    // The tag that both the change and the get call work on.
    uint32_t signature;
    // Raised by the change call when the handle of the text list fails its check. The messages for
    // countries and languages are the same in both families.
    const char* textsMessage;
    // Raised by the get call when the tag is there but is not of the class expected for a version
    // 2 profile. The next field does the same for the other versions.
    const char* wrongTypeV2;
    const char* wrongTypeV4;
    // Matters for version 2 profiles only. True stores and reads a qvICCTextDescriptionTag, false
    // a plain qvICCTextTag. Other versions use a multi-localized tag in both families.
    bool description;
};
constexpr zuQueriesTextFamily kQueriesDescriptionFamily = {
    kQueriesDescription, "The inDescriptionList list was incorrect.", "The Description tag was not found.",
    "The Description tag was not found.", true};
constexpr zuQueriesTextFamily kQueriesCopyrightFamily = {
    kQueriesCopyright, "The inCopyrightList list was incorrect.", "The V2 Copyright tag was not found.",
    "The V4 Copyright tag was not found.", false};

bool ZuQueriesIsVersion2(const qvICCProfile& profile) {
    // Only the top byte, the major version, is compared. 0x02400000 (2.4) counts as version 2 and
    // 0x04200000 (4.2) does not. Callers treat each other major version in the version 4 manner,
    // so this test alone chooses the tag class and the Lab encoding.
    return (profile.GetHeader().GetVersion() & 0xFF000000u) == 0x02000000u;
}

void ZuQueriesCheckCodes(const std::string& language, const std::string& country) {
    // Both codes are packed into 16 bits by ZuQueriesCode, which reads exactly two bytes. The
    // check is on length alone, so letter case and the validity of the code are not looked at.
    if (language.size() != 2 || country.size() != 2)
        throw zuApiException(ZU_ERR_ARGUMENT, "The langauge and country codes must be length 2.");
}

int32_t ZuQueriesChangeText(const char* name, const zuQueriesTextFamily& family, zuHandle* key, zuHandle* profile,
                            zuHandle* texts, zuHandle* countries, zuHandle* languages) {
    // Shared body of the two change calls. The three lists are parallel: entry i of each one
    // describes the same localized text. A version 2 profile keeps one chosen entry, any other
    // version keeps them all.
    zuProfile* p = nullptr;
    zuStringList *t = nullptr, *c = nullptr, *l = nullptr;
    return zuCall(name, key)
        .Require(profile, texts, countries, languages)
        .Use(profile, p)
        .Use(texts, t, zuUseIgnoreFault)
        .Use(countries, c, zuUseIgnoreFault)
        .Use(languages, l, zuUseIgnoreFault)
        .Run([&] {
            // The list checks were told to ignore faults so that each bad list can be reported
            // here with its own message. They are tested in the order texts, countries, languages,
            // so with several bad lists the first of these is named.
            if (t == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, family.textsMessage);
            if (c == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "The inCountriesList list was incorrect.");
            if (l == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "The inLanguagesList list was incorrect.");
            const std::vector<std::string>& text = t->Texts();
            const std::vector<std::string>& country = c->Texts();
            const std::vector<std::string>& language = l->Texts();
            // The loops below index all three lists with one counter, so unequal lengths have to
            // be refused before any entry is read.
            if (text.size() != country.size() || text.size() != language.size())
                throw zuApiException(ZU_ERR_ARGUMENT, "The lists must all be same length.");
            const qvICCProfilePtr icc = p->GetObject();
            if (ZuQueriesIsVersion2(*icc)) {
                // Entry 0 is the fallback choice, so a version 2 profile needs at least one entry.
                if (text.empty()) throw zuApiException(ZU_ERR_ARGUMENT, "The lists must not be empty.");
                // The last English entry, else the first.
                size_t chosen = 0;
                // The loop does not stop at a match, so a later "en" replaces an earlier one.
                // Languages {"de", "en", "fr", "en"} choose entry 3, and {"de", "fr"} keep entry
                // 0. The comparison is exact, so "EN" does not count.
                for (size_t i = 0; i < language.size(); ++i)
                    if (language[i] == "en") chosen = i;
                // A version 2 description holds the chosen text twice, as its plain string and as
                // a localized string under its language and country codes. The tag is attached to
                // the profile only after the code check, so a refused code leaves the old
                // description in place.
                if (family.description) {
                    const qvICCTextDescriptionTagPtr tag = qvICCTextDescriptionTag::Create();
                    tag->SetString(text[chosen]);
                    ZuQueriesCheckCodes(language[chosen], country[chosen]);
                    tag->SetString(ZuQueriesCode(language[chosen]), ZuQueriesCode(country[chosen]), text[chosen]);
                    tag->SetScriptCodeString(0, std::string());
                    icc->SetTag(family.signature, tag);
                } else {
                    // A plain text tag has no room for codes, so language and country serve only
                    // to choose the entry and are not stored.
                    icc->SetTag(family.signature, qvICCTextTag::Create(text[chosen].c_str()));
                }
                return 0;
            }
            // The tag is filled completely before SetTag. A bad code in any entry throws out of
            // the loop while the profile still holds its former tag. Empty lists pass the size
            // check and store a tag without entries.
            const qvICCMultiLocalizedUnicodeTagPtr tag = qvICCMultiLocalizedUnicodeTag::Create();
            for (size_t i = 0; i < text.size(); ++i) {
                ZuQueriesCheckCodes(language[i], country[i]);
                tag->SetString(ZuQueriesCode(language[i]), ZuQueriesCode(country[i]), text[i]);
            }
            icc->SetTag(family.signature, tag);
            return 0;
        });
}

int32_t ZuQueriesGetText(const char* name, const zuQueriesTextFamily& family, zuHandle* key, zuHandle* profile,
                         zuHandle** outTexts, zuHandle** outCountries, zuHandle** outLanguages) {
    // Shared body of the two get calls. It produces three lists of equal length, in the form the
    // change calls take, and hands each one out as a new handle that the caller has to release.
    zuProfile* p = nullptr;
    return zuCall(name, key).Require(profile, outTexts, outCountries, outLanguages).Use(profile, p).Run([&] {
        const qvICCProfilePtr icc = p->GetObject();
        const qvICCProfile& readOnly = *icc;
        const qvICCConstTagPtr any = readOnly.GetTag(family.signature);
        std::vector<std::string> texts, countries, languages;
        if (ZuQueriesIsVersion2(readOnly)) {
            if (family.description) {
                const auto tag = qvCountedPointerCast<const qvICCTextDescriptionTag>(any);
                if (tag.IsEmpty()) throw zuApiException(121004, family.wrongTypeV2);
                std::string text;
                // The localized string is preferred and the plain string is used only when there
                // is none. The codes read along with it are dropped, because the version 2 answer
                // reports fixed ones below.
                if (tag->GetLocalizedStringCount() != 0) {
                    uint16_t language = 0, country = 0;
                    tag->GetLocalizedString(0, language, country, text);
                } else {
                    text = tag->GetString();
                }
                texts.push_back(text);
            } else {
                const auto tag = qvCountedPointerCast<const qvICCTextTag>(any);
                if (tag.IsEmpty()) throw zuApiException(121004, family.wrongTypeV2);
                texts.push_back(ZuQueriesText(*tag));
            }
            // Whatever a version 2 tag holds, its answer is one text with country "US" and
            // language "en". This keeps the three lists at equal length, here 1.
            countries.emplace_back("US");
            languages.emplace_back("en");
        } else {
            const auto tag = qvCountedPointerCast<const qvICCMultiLocalizedUnicodeTag>(any);
            if (tag.IsEmpty()) throw zuApiException(121004, family.wrongTypeV4);
            // The three push_backs per turn keep the lists aligned. Codes go back through
            // ZuQueriesCodeText, so 0x5553 is listed as "US".
            for (uint32_t i = 0; i < tag->GetLocalizedStringCount(); ++i) {
                uint16_t language = 0, country = 0;
                std::string text;
                tag->GetLocalizedString(i, language, country, text);
                texts.push_back(text);
                countries.push_back(ZuQueriesCodeText(country));
                languages.push_back(ZuQueriesCodeText(language));
            }
        }
        // All three handles or none.
        std::unique_ptr<zuStringList> t(new zuStringList(texts)), c(new zuStringList(countries)),
            l(new zuStringList(languages));
        // The array starts out null so that the cleanup can tell which handles were made. If the
        // third creation throws, the first two are released here and the third list is freed by
        // its unique_ptr. The caller's pointers are written only after all three succeeded.
        zuHandle* handles[3] = {};
        try {
            handles[0] = zuNewHandle(std::move(t), name);
            handles[1] = zuNewHandle(std::move(c), name);
            handles[2] = zuNewHandle(std::move(l), name);
        } catch (...) {
            for (zuHandle* h : handles)
                if (h != nullptr) zuRelease(h);
            throw;
        }
        *outTexts = handles[0];
        *outCountries = handles[1];
        *outLanguages = handles[2];
        return 0;
    });
}

// The 'P-EX' tag of a named-colour profile, after the checks the three
// exception queries share.
qvCountedPointer<const qvPellixNamedColorExceptionTag> ZuQueriesExceptions(const qvICCProfile& profile) {
    // The class is checked before the tag, so a profile of another class gets the class message
    // even if it carries the tag. The counted pointer returned should be held by the caller while
    // it reads entries through references.
    if (profile.GetHeader().GetDeviceClass() != kQueriesNamedClass)
        throw zuApiException(ZU_ERR_ARGUMENT, "The profile was not a named color profile.");
    const auto tag = qvCountedPointerCast<const qvPellixNamedColorExceptionTag>(profile.GetTag(kQueriesExceptions));
    if (tag.IsEmpty()) throw zuApiException(ZU_ERR_ARGUMENT, "The profile did not have a P-EX named color tag.");
    return tag;
}

// The options dictionary of the exception queries is reserved: checked when
// given, never read, and a failed check does not end the call.
constexpr uint32_t kQueriesReserved = zuUseOptional | zuUseIgnoreFault | zuUseNoLock;

// A list's value pointer where values are to be written.
void ZuQueriesRequireValues(const char* name, const void* data, bool written) {
    // A null data pointer is an error only if at least one value would go through it. A list for
    // zero colours or zero device channels may therefore have no data.
    if (written && data == nullptr) throw zuDoubleListException(std::string(name) + ": invalid data pointer");
}

}  // namespace

extern "C" {

// ---- Header

zuStatus zuGetHeaderFromProfile(zuHandle* key, zuHandle* profile, zuHandle** outDictionary) {
    zuProfile* p = nullptr;
    return zuCall("zuGetHeaderFromProfile", key)
        .Require(profile, outDictionary)
        .Use(profile, p, zuUseIgnoreFault)
        .Run([&] {
            const qvICCProfile& readOnly = *ZuQueriesProfile(p)->GetObject();
            const qvICCProfileHeader& h = readOnly.GetHeader();
            // The unique_ptr owns the dictionary until zuNewHandle takes it. An exception while
            // the entries are added frees it and leaves outDictionary unwritten.
            std::unique_ptr<zuDictionary> object(new zuDictionary());
            qvDictionary& d = object->Get();
            // The dictionary has signed 32-bit integers only, so signatures and flags keep their
            // bit pattern and change type. A value of 0x80000000 or above reads as negative and
            // has to be cast back to unsigned by the reader.
            const auto s = [](uint32_t v) { return static_cast<int32_t>(v); };
            const qvICCDateTime& date = h.GetDateTime();
            d.AddSInt32List("DateCreated", {date.GetYear(), date.GetMonth(), date.GetDay()});
            const uint32_t version = h.GetVersion();
            // Major and minor version are joined as two decimal digits, and the bug-fix nibble is
            // dropped. 0x04200000 gives 10 * 4 + 2 = 42, and 0x02400000 gives 24.
            d.AddSInt32("ICCversion", s(10 * ((version >> 24) & 0xF) + ((version >> 20) & 0xF)));
            d.AddSInt32("ColorSpace", s(h.GetColorSpace()));
            d.AddSInt32("PCSColorSpace", s(h.GetPCS()));
            d.AddSInt32("RenderingIntent", s(h.GetRenderingIntent() & 0xFF));
            d.AddSInt32("PreferredCMM", s(h.GetCMM()));
            d.AddSInt32("DeviceClass", s(h.GetDeviceClass()));
            d.AddSInt32("Signature", s(h.GetMagicNumber()));
            d.AddSInt32("Platform", s(h.GetPlatform()));
            // Bit 0 of the flags tells whether the profile is embedded, bit 1 is reported as
            // "Independent". Flags of 3 set both entries to 1, flags of 1 only the first.
            d.AddSInt32("EmbeddedProfile", s(h.GetFlags() & 1));
            d.AddSInt32("Independent", s((h.GetFlags() >> 1) & 1));
            d.AddSInt32("DeviceManufacturer", s(h.GetManufacturer()));
            d.AddSInt32("DeviceModel", s(h.GetModel()));
            // The attributes are 64 bits in two words, and the four media bits are the lowest ones
            // of the second word. A word of 5 gives Transparent 1, Matte 0, Negative 1 and
            // BlackAndWhite 0.
            const uint32_t attributes = h.GetAttributes()[1];
            d.AddSInt32("Transparent", s(attributes & 1));
            d.AddSInt32("Matte", s((attributes >> 1) & 1));
            d.AddSInt32("Negative", s((attributes >> 2) & 1));
            d.AddSInt32("BlackAndWhite", s((attributes >> 3) & 1));
            const qvICCFixedXYZNumber& white = h.GetIlluminant();
            d.AddDoubleList("Illuminant", {white.GetX(), white.GetY(), white.GetZ()}, false);
            d.AddSInt32("Creator", s(h.GetCreator()));
            *outDictionary = zuNewHandle(std::move(object), "zuGetHeaderFromProfile");
            return 0;
        });
}

// ---- Text and separation tags

zuStatus zuAddTextTagsToProfile(zuHandle* key, zuHandle* profile, const char* signature, const char* text) {
    zuProfile* p = nullptr;
    return zuCall("zuAddTextTagsToProfile", key).Require(profile, signature, text).Use(profile, p).Run([&] {
        const std::string copy(text);
        // The signature is checked before the profile is touched, so a text of the wrong length
        // changes nothing.
        const uint32_t tag = ZuQueriesSignature(signature);
        p->GetObject()->SetTag(tag, qvICCTextTag::Create(copy.c_str()));
        return 0;
    });
}

zuStatus zuGetTextTagsFromProfile(zuHandle* key, zuHandle* profile, const char* signature, uint32_t* ioSize,
                                  char* buffer) {
    zuProfile* p = nullptr;
    return zuCall("zuGetTextTagsFromProfile", key).Require(profile, signature, ioSize).Use(profile, p).Run([&] {
        const uint32_t tag = ZuQueriesSignature(signature);
        const qvICCProfile& readOnly = *p->GetObject();
        const auto text = qvCountedPointerCast<const qvICCTextTag>(readOnly.GetTag(tag));
        // This status stays when the tag exists but is not a text tag. An empty value still goes
        // through zuCopyText in that case, so the size and buffer arguments are handled the same
        // way on both paths.
        int32_t status = 121004;
        std::string value;
        if (!text.IsEmpty()) {
            value = ZuQueriesText(*text);
            status = 0;
        }
        const int32_t copied = zuCopyText(value, ioSize, buffer);
        // A nonzero result of the copy outranks the tag status, so a caller sees the wrong-type
        // status only if the copying itself went well.
        return copied != 0 ? copied : status;
    });
}

zuStatus zuDeleteTextTagFromProfile(zuHandle* key, zuHandle* profile, const char* signature) {
    zuProfile* p = nullptr;
    return zuCall("zuDeleteTextTagsFromProfile", key).Require(profile, signature).Use(profile, p).Run([&] {
        const uint32_t tag = ZuQueriesSignature(signature);
        const qvICCProfilePtr icc = p->GetObject();
        const qvICCProfile& readOnly = *icc;
        // Only text tags may be removed here. A tag of another class is left in the profile, and
        // the call returns the argument error as a status instead of throwing.
        if (qvCountedPointerCast<const qvICCTextTag>(readOnly.GetTag(tag)).IsEmpty())
            return static_cast<int32_t>(ZU_ERR_ARGUMENT);
        icc->RemoveTag(tag);
        return 0;
    });
}

zuStatus zuGetSeparationTagsFromProfile(zuHandle* key, zuHandle* profile, double* outTAC, double* outBlackMax,
                                        double* outBlackStart) {
    zuProfile* p = nullptr;
    return zuCall("zuGetSeparationTagsFromProfile", key)
        .Require(profile, outTAC, outBlackMax, outBlackStart)
        .Use(profile, p)
        .Run([&] {
            // The estimator does its work in the constructor, and the results are then read from
            // its fields. If it throws, none of the three outputs has been written.
            const qvICCSeparationParamEstimator estimate(*p->GetObject(), false);
            *outTAC = estimate.TAC;
            *outBlackMax = estimate.BlackMax;
            *outBlackStart = estimate.BlackStart;
            return 0;
        });
}

// ---- Build information

zuStatus zuLoadTBLDDictionaryFromProfile(zuHandle* key, zuHandle* profile, zuHandle** outDictionary) {
    zuProfile* p = nullptr;
    return zuCall("zuLoadTBLDDictionaryFromProfile", key).Require(profile, outDictionary).Use(profile, p).Run([&] {
        // Done before the tag is fetched, because the cast below succeeds only if GetTag yields a
        // qvICCTextTag.
        qvICCTagRegistry::GetInstance()->Register(qvICCTagFactoryClass<qvICCTextTag>::GetInstance());
        const qvICCProfile& readOnly = *p->GetObject();
        qvCountedPointer<const qvICCTextTag> tag;
        try {
            // A missing tag raises qvICCTagNotFoundException, and a tag of another class leaves
            // the cast empty. Swallowing this one exception lets both cases end in the same
            // key-not-found status. Other exceptions still leave the call.
            tag = qvCountedPointerCast<const qvICCTextTag>(readOnly.GetTag(kQueriesBuildInfo));
        } catch (const qvICCTagNotFoundException&) {
        }
        if (tag.IsEmpty()) return static_cast<int32_t>(ZU_ERR_KEY_NOT_FOUND);
        std::string text = ZuQueriesText(*tag);
        // The stream is given a pointer to the string's own bytes, so text has to stay alive and
        // unmodified until Load has returned. The size leaves out the closing zero, which
        // ZuQueriesText has already cut off.
        const qvStreamPtr stream(qvMemoryStream::Create(reinterpret_cast<uint8_t*>(text.data()),
                                                        static_cast<uint32_t>(text.size()), true, false));
        std::unique_ptr<qvDictionary> dictionary(new qvDictionary());
        const int32_t status = dictionary->Load(stream);
        // A status from the loader is passed on unchanged. The half-filled dictionary is freed by
        // its unique_ptr, and outDictionary stays unwritten.
        if (status != 0) return status;
        *outDictionary = zuNewHandle(std::make_unique<zuDictionary>(dictionary.release()),
                                     "zuLoadTBLDDictionaryFromProfile");
        return 0;
    });
}

// ---- Description and copyright

zuStatus zuChangeProfileDescriptionTag(zuHandle* key, zuHandle* profile, zuHandle* inDescriptionList,
                                       zuHandle* inCountriesList, zuHandle* inLanguagesList) {
    return ZuQueriesChangeText("zuChangeProfileDescriptionTag", kQueriesDescriptionFamily, key, profile,
                               inDescriptionList, inCountriesList, inLanguagesList);
}

zuStatus zuGetProfileDescriptionTag(zuHandle* key, zuHandle* profile, zuHandle** outDescriptionList,
                                    zuHandle** outCountriesList, zuHandle** outLanguagesList) {
    return ZuQueriesGetText("zuGetProfileDescriptionTag", kQueriesDescriptionFamily, key, profile,
                            outDescriptionList, outCountriesList, outLanguagesList);
}

zuStatus zuChangeProfileCopyrightTag(zuHandle* key, zuHandle* profile, zuHandle* inCopyrightList,
                                     zuHandle* inCountriesList, zuHandle* inLanguagesList) {
    return ZuQueriesChangeText("zuChangeProfileCopyrightTag", kQueriesCopyrightFamily, key, profile,
                               inCopyrightList, inCountriesList, inLanguagesList);
}

zuStatus zuGetProfileCopyrightTag(zuHandle* key, zuHandle* profile, zuHandle** outCopyrightList,
                                  zuHandle** outCountriesList, zuHandle** outLanguagesList) {
    return ZuQueriesGetText("zuGetProfileCopyrightTag", kQueriesCopyrightFamily, key, profile, outCopyrightList,
                            outCountriesList, outLanguagesList);
}

// ---- Profile IDs and the tag test

zuStatus zuGenerateProfileID(zuHandle* key, zuHandle* profile, uint8_t* outID) {
    zuProfile* p = nullptr;
    return zuCall("zuGenerateProfileID", key).Require(profile, outID).Use(profile, p, zuUseIgnoreFault).Run([&] {
        uint8_t id[16];
        // The ID is computed into a local array and copied afterwards, so the caller's 16 bytes
        // keep their content if the computation throws.
        ZuQueriesProfile(p)->GetObject()->ComputeProfileID(id);
        std::memcpy(outID, id, sizeof id);
        return 0;
    });
}

zuStatus zuReadProfileID(zuHandle* key, zuHandle* profile, uint8_t* outID) {
    zuProfile* p = nullptr;
    return zuCall("zuReadProfileID", key).Require(profile, outID).Use(profile, p, zuUseIgnoreFault).Run([&] {
        const qvICCProfile& readOnly = *ZuQueriesProfile(p)->GetObject();
        // Gives the ID field as the header holds it, without computing or comparing anything.
        // zuGenerateProfileID is the call that works the ID out from the profile.
        std::memcpy(outID, readOnly.GetHeader().GetProfileID(), 16);
        return 0;
    });
}

zuStatus zuGetProfileIDFromBuffer(zuHandle* key, const zuByteList* buffer, uint8_t* outStoredID,
                                  uint8_t* outComputedID) {
    return zuCall("zuGetProfileIDFromBuffer", key).Require(buffer, outStoredID, outComputedID).Run([&] {
        // The byte count is the list's first field.
        const uint32_t n = buffer->channels;
        // The fixed offsets used below reach up to byte 99 (84 + 16 - 1), so a complete header has
        // to be present. 127 bytes are refused, 128 are enough.
        if (buffer->data == nullptr || n < kQueriesHeaderSize) return static_cast<int32_t>(ZU_ERR_ARGUMENT);
        // The ID is defined over the profile with three header fields set to zero. The caller's
        // buffer is const, so the zeroing is done on a copy.
        std::vector<uint8_t> copy(buffer->data, buffer->data + n);
        // The major version is byte 8 (4.0.0 and on store an ID); byte 9's
        // nibbles are the minor and bug-fix versions, so 3.15 is still below 4.
        const bool storesID = copy[8] >= 4;
        // The zeroed header fields are the profile flags at 44, the rendering intent at 64 and the
        // ID itself at 84. The stored ID has to be saved before its field is cleared, otherwise
        // outStoredID would get zeros. All of this must come before the hash.
        std::memset(copy.data() + 44, 0, 4);
        std::memset(copy.data() + 64, 0, 4);
        uint8_t stored[16];
        std::memcpy(stored, copy.data() + 84, 16);
        std::memset(copy.data() + 84, 0, 16);
        qvMD5Context context;
        qvMD5Init(&context);
        // The hash runs over all n bytes of the list, not over the size written in the header.
        // Extra bytes behind the profile therefore change the result.
        qvMD5Update(&context, copy.data(), n);
        uint8_t digest[16];
        qvMD5Final(digest, &context);
        // For a major version below 4, outStoredID is left as the caller set it, while
        // outComputedID is filled in any case. A caller who wants to tell the cases apart should
        // clear outStoredID first.
        if (storesID) std::memcpy(outStoredID, stored, 16);
        std::memcpy(outComputedID, digest, 16);
        return 0;
    });
}

zuStatus zuGetProfileIDFromFile(zuHandle* key, const char* path, uint8_t* outStoredID, uint8_t* outComputedID) {
    return zuCall("zuGetProfileIDFromFile", key).Require(path, outStoredID, outComputedID).Run([&] {
        const qvPath file{std::string(path)};
        // Anything that is not a regular file, such as a directory or a path that does not exist,
        // gives the not-found status before an open is tried.
        if (file.GetType() != eFile) return static_cast<int32_t>(ZU_ERR_FILE_NOT_FOUND);
        std::vector<uint8_t> bytes;
        {
            const qvFileStreamPtr stream = qvFileStream::Open(file);
            bytes.resize(stream->GetLength());
            // An empty file skips the read, as there is no storage to read into. The vector is
            // then cut to the count actually read, so a short read does not add zero bytes to the
            // hash. The inner scope closes the stream before the hashing starts.
            const uint32_t read = bytes.empty() ? 0 : stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
            bytes.resize(read);
            stream->Close();
        }
        // The byte count goes into the first field, where zuGetProfileIDFromBuffer expects it. The
        // list only points at the vector, which outlives the nested call. A file shorter than a
        // header is refused there with the argument error.
        const zuByteList list{static_cast<uint32_t>(bytes.size()), 1, bytes.data()};
        // A full call of its own, with its own stored status and log line.
        return zuGetProfileIDFromBuffer(key, &list, outStoredID, outComputedID);
    });
}

zuStatus zuProfileContainsTag(zuHandle* key, zuHandle* profile, uint32_t signature, uint32_t* outContains) {
    zuProfile* p = nullptr;
    return zuCall("zuProfileContainsTag", key)
        .Require(profile, outContains)
        .Use(profile, p, zuUseIgnoreFault)
        .Run([&] {
            *outContains = ZuQueriesProfile(p)->GetObject()->HasTag(signature) ? 1 : 0;
            return 0;
        });
}

// ---- Colorant names

zuStatus zuGetColorantNamesList(zuHandle* key, zuHandle* profile, uint32_t outputSide, uint32_t* outIsDeviceLink,
                                zuDoubleList* outMappedLabList, zuHandle** outNames, uint32_t* ioSize,
                                char* buffer) {
    zuProfile* p = nullptr;
    return zuCall("zuGetColorantNamesList", key)
        .Require(profile, outIsDeviceLink, outMappedLabList, outNames, ioSize)
        .Use(profile, p, zuUseIgnoreFault)
        .Run([&] {
            const qvICCProfilePtr icc = ZuQueriesProfile(p)->GetObject();
            // Only the value 1 asks for the output side. Every other value means the input side.
            const bool output = outputSide == 1;
            const qvICCProfile& readOnly = *icc;
            const uint32_t pcs = readOnly.GetHeader().GetPCS();
            // The output count is used only when the connection space is a device space, as in a
            // device link. With Lab or XYZ there, the input count is used even if the output side
            // was asked for. The caller's list must have 3 channels and at least n points.
            const uint32_t n = output && pcs != kQueriesLab && pcs != kQueriesXYZ ? zuProfileOutputChannels(*icc)
                                                                                  : zuProfileInputChannels(*icc);
            zuCheckDoubleListMinPoints("outMappedLabList", *outMappedLabList, 3, n);
            bool isLink = false;
            std::vector<std::array<double, 3>> labs;
            std::vector<std::string> names;
            std::string id;
            // The names, Lab values and id are collected in locals, and the handle is made before
            // the first output is written. A failure up to that point leaves the caller's
            // arguments as they were.
            qvGetColorantNamesList(icc, output, isLink, labs, names, id);
            std::unique_ptr<zuStringList> list(new zuStringList(names));
            zuHandle* handle = zuNewHandle(std::move(list), "zuGetColorantNamesList");
            *outIsDeviceLink = isLink ? 1 : 0;
            double* lab = outMappedLabList->data;
            const uint32_t points = outMappedLabList->points;
            // Every point of the caller's list is written, and points without a colorant get
            // zeros. With 6 points and 4 colorants, rows 4 and 5 become 0, 0, 0.
            for (uint32_t i = 0; i < points; ++i, lab += 3) {
                const bool given = i < labs.size();
                lab[0] = given ? labs[i][0] : 0.0;
                lab[1] = given ? labs[i][1] : 0.0;
                lab[2] = given ? labs[i][2] : 0.0;
            }
            *outNames = handle;
            const int32_t copied = zuCopyText(id, ioSize, buffer);
            // More colorants than points means the rest of the Lab values did not fit, and this
            // status outranks the one from the text copy. The other outputs are set by then,
            // including the names handle, which lists all names and still needs releasing.
            if (labs.size() > points) return static_cast<int32_t>(ZU_ERR_BUFFER_TOO_SMALL);
            return copied;
        });
}

// ---- Named colours

zuStatus zuGetNamedColorProfileLists(zuHandle* key, zuHandle* profile, zuHandle* dictionary, zuHandle** outNames,
                                     zuDoubleList* outLabList, zuDoubleList* outDeviceList, uint32_t* outVendorFlag,
                                     uint32_t* outCount, uint32_t* outDeviceCount) {
    zuProfile* p = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuGetNamedColorProfileLists", key)
        .Require(profile, dictionary, outVendorFlag, outCount, outDeviceCount)
        .Use(profile, p, zuUseIgnoreFault)
        .Use(dictionary, d, zuUseIgnoreFault | zuUseAnyNumbers)
        .Run([&] {
            ZuQueriesProfile(p);
            // The dictionary is required even when only the counts are wanted, although it is
            // written only at the end of a full call.
            if (d == nullptr) throw zuApiException(ZU_ERR_ARGUMENT, "");
            const qvICCProfilePtr icc = p->GetObject();
            const qvICCProfile& readOnly = *icc;
            const qvICCProfileHeader& header = readOnly.GetHeader();
            if (header.GetDeviceClass() != kQueriesNamedClass)
                throw zuApiException(ZU_ERR_ARGUMENT, "The profile was not a named color profile.");
            // A Lab colour space (a list of Lab colours without device
            // values) is taken as it is; any other must be a device space.
            if (header.GetColorSpace() != kQueriesLab) (void)qvDeviceSpace::FromSignature(header.GetColorSpace());
            const uint32_t pcs = header.GetPCS();
            if (pcs != kQueriesLab && pcs != kQueriesXYZ)
                throw zuApiException(ZU_ERR_ARGUMENT, "The profile color space was malformed, not Lab or XYZ.");
            // Intent 3 is ICC-absolute colorimetric. The stored colours of such a profile are
            // reported as they are. Under any other intent they are relative to the media white
            // and go through the connector below.
            const bool absolute = header.GetRenderingIntent() == 3;
            qvRelativeToAbsoluteConnector connector;
            if (!absolute || pcs == kQueriesXYZ) {
                qvXYZ white;
                qvLabTriple whiteLab;
                // Without an XYZ "wtpt" tag the connector keeps the white it was constructed with,
                // and the query goes on.
                if (zuGetMediaWhiteFromProfile(icc, white, whiteLab)) connector.SetMediaWhite(white);
            }
            const auto tag = qvCountedPointerCast<const qvICCNamedColorTag>(readOnly.GetTag(kQueriesNamedColor));
            if (tag.IsEmpty()) throw zuApiException(ZU_ERR_ARGUMENT, "The profile did not have a ncl2 named color tag.");
            const uint32_t m = tag->GetColorCount(), dc = tag->GetDeviceCoordinateCount();
            *outVendorFlag = tag->GetVendorFlags();
            *outCount = m;
            *outDeviceCount = dc;
            // This makes the call usable in two steps. With any of the three list arguments null
            // it succeeds after writing the flag and the two counts. The caller then allocates for
            // m colours and dc device channels and calls again.
            if (outNames == nullptr || outLabList == nullptr || outDeviceList == nullptr) return 0;
            // Rows are written one after another without gaps, so the channel counts must match
            // exactly: 3 for Lab, dc for the device values. Points may exceed m, and rows past the
            // last colour are not touched.
            if (outLabList->channels != 3 || outLabList->points < m || outDeviceList->channels != dc ||
                outDeviceList->points < m)
                throw zuApiException(ZU_ERR_ARGUMENT,
                                     "The output dimensions were not adequate matches for number of values.");
            ZuQueriesRequireValues("outLabList", outLabList->data, m != 0);
            ZuQueriesRequireValues("outDeviceList", outDeviceList->data, m != 0 && dc != 0);
            std::unique_ptr<zuStringList> names(new zuStringList());
            names->Texts().reserve(m);
            // Only the root names go into the list. The prefix and suffix, shared by all colours
            // of the tag, are put into the dictionary at the end.
            for (const qvICCNamedColorEntry& colour : tag->GetColors()) names->Texts().push_back(colour.GetRootName());
            // Version 2 stores the legacy Lab encoding.
            const bool legacy = ZuQueriesIsVersion2(readOnly);
            qvCIELabConvert convert;
            const qvDeviceCoord unused(0);
            double* lab = outLabList->data;
            double* device = outDeviceList->data;
            for (const qvICCNamedColorEntry& colour : tag->GetColors()) {
                qvLabTriple value;
                if (pcs == kQueriesLab) {
                    // The two encodings place L = 100 at different 16-bit values, 0xFF00 in
                    // version 2 and 0xFFFF in version 4. Decoding with the wrong one would shift
                    // every colour slightly, with no error to show it.
                    if (legacy) colour.GetPCSCoordinate().GetLabV2(value.L, value.a, value.b);
                    else colour.GetPCSCoordinate().GetLab(value.L, value.a, value.b);
                } else {
                    double x = 0.0, y = 0.0, z = 0.0;
                    colour.GetPCSCoordinate().GetXYZ(x, y, z);
                    // XYZ is brought to the 0..100 scale first, the scale that
                    // zuGetMediaWhiteFromProfile uses for the white given to the connector.
                    value = convert.XYZtoLab(qvXYZ(x * 100.0, y * 100.0, z * 100.0));
                }
                if (!absolute) {
                    // Convert reads one Lab value and writes another, so the input is copied and
                    // value can take the result. The device coordinate is a placeholder, as the
                    // conversion here concerns Lab only.
                    const qvLabTriple relative = value;
                    connector.Convert(unused, relative, value);
                }
                lab[0] = value.L;
                lab[1] = value.a;
                lab[2] = value.b;
                lab += 3;
                const std::vector<uint16_t>& values = colour.GetDeviceValues();
                // Maps 16-bit device values to 0..1: 0 gives 0.0, 13107 gives 0.2 and 65535 gives
                // 1.0.
                for (uint32_t j = 0; j < dc; ++j) device[j] = values[j] / 65535.0;
                device += dc;
            }
            // The dictionary is changed only after all colours have been converted. Neither the
            // call that only asks for counts nor one that fails on the way adds entries to it.
            qvDictionary& options = d->Get();
            options.AddString("prefix", tag->GetPrefix());
            options.AddString("suffix", tag->GetSuffix());
            *outNames = zuNewHandle(std::move(names), "zuGetNamedColorProfileLists");
            return 0;
        });
}

// ---- Named-colour exceptions

zuStatus zuGetPellixPEXTagDimensions(zuHandle* key, zuHandle* profile, zuHandle* options, uint32_t* outEntryCount,
                                     uint32_t* outDeviceCount) {
    // First of three calls meant to be made in turn. This one gives the number of entries and
    // device channels, zuGetPellixPEXEntryDimensions gives the overrides of one entry, and
    // zuGetPellixPEXEntry fills lists sized from both.
    zuProfile* p = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuGetPellixPEXTagDimensions", key)
        .Require(profile, outEntryCount, outDeviceCount)
        .Use(profile, p, zuUseIgnoreFault)
        .Use(options, d, kQueriesReserved)
        .Run([&] {
            const auto tag = ZuQueriesExceptions(*ZuQueriesProfile(p)->GetObject());
            *outEntryCount = tag->GetEntryCount();
            *outDeviceCount = tag->GetDeviceCoordinateCount();
            return 0;
        });
}

zuStatus zuGetPellixPEXEntryDimensions(zuHandle* key, zuHandle* profile, zuHandle* options, const uint32_t* index,
                                       uint32_t* outOverrideCount, uint32_t* outDeviceCount) {
    zuProfile* p = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuGetPellixPEXEntryDimensions", key)
        .Require(profile, index, outOverrideCount, outDeviceCount)
        .Use(profile, p, zuUseIgnoreFault)
        .Use(options, d, kQueriesReserved)
        .Run([&] {
            // The profile and tag checks come first, so a wrong profile is reported as such
            // whatever the index is. The device count belongs to the whole tag and is the same for
            // each index.
            const auto tag = ZuQueriesExceptions(*ZuQueriesProfile(p)->GetObject());
            // An index past the entries has no overrides.
            *outOverrideCount = *index < tag->GetEntryCount()
                                    ? static_cast<uint32_t>(tag->m_vEntries[*index].m_vProfileOverrides.size())
                                    : 0;
            *outDeviceCount = tag->GetDeviceCoordinateCount();
            return 0;
        });
}

zuStatus zuGetPellixPEXEntry(zuHandle* key, zuHandle* profile, zuHandle* options, const uint32_t* index,
                             uint32_t* ioNameSize, char* nameBuffer, uint32_t* outFlags,
                             zuDoubleList* outSpotMatchingOffList, zuDoubleList* outColorOverrideList,
                             zuHandle** outProfileIDs, zuDoubleList* outProfileValuesList,
                             zuByteList* outProfileFlagsList) {
    zuProfile* p = nullptr;
    zuDictionary* d = nullptr;
    return zuCall("zuGetPellixPEXEntry", key)
        .Require(profile, index, ioNameSize, nameBuffer, outFlags, outSpotMatchingOffList, outColorOverrideList,
                 outProfileIDs, outProfileValuesList, outProfileFlagsList)
        .Use(profile, p, zuUseIgnoreFault)
        .Use(options, d, kQueriesReserved)
        .Run([&] {
            const auto tag = ZuQueriesExceptions(*ZuQueriesProfile(p)->GetObject());
            // Unlike zuGetPellixPEXEntryDimensions, which answers 0 overrides here, this call has
            // no entry to give and fails. With 3 entries the valid indexes are 0 to 2.
            if (*index >= tag->GetEntryCount())
                throw zuApiException(ZU_ERR_ARGUMENT, "The entry index was past the end of the P-EX tag.");
            // The entry as the tag's GetEntry gives it, read in place.
            const qvPellixNamedColorExceptionEntry& entry = tag->m_vEntries[*index];
            const std::string& name = entry.m_strColorantNameRoot;
            // Counts the closing zero, so a name of 7 bytes needs a buffer of 8.
            const uint32_t needed = static_cast<uint32_t>(name.size() + 1);
            // The needed size is written back before the throw, so the caller can enlarge the
            // buffer and call again. It is the only output changed on this path.
            if (*ioNameSize < needed) {
                *ioNameSize = needed;
                throw zuApiException(ZU_ERR_ARGUMENT, "The string length submitted was less than required.");
            }
            const uint32_t dc = tag->GetDeviceCoordinateCount();
            const uint32_t overrides = static_cast<uint32_t>(entry.m_vProfileOverrides.size());
            // A list may be larger than needed in both directions. Channels beyond dc and points
            // beyond the count asked for are left untouched.
            const auto fits = [&](const zuDoubleList& list, uint32_t points) {
                return list.channels >= dc && list.points >= points;
            };
            // The flags list works the other way round. Its channel count says how many flags the
            // caller wants, so it may be smaller than the number of overrides but not larger, as
            // there would be no override to read for the rest.
            if (!fits(*outSpotMatchingOffList, 1) || !fits(*outColorOverrideList, 1) ||
                !fits(*outProfileValuesList, overrides) || outProfileFlagsList->channels > overrides)
                throw zuApiException(ZU_ERR_ARGUMENT, "The data allocation for the DoubleLists was incorrect.");
            ZuQueriesRequireValues("outSpotMatchingOffList", outSpotMatchingOffList->data, dc != 0);
            ZuQueriesRequireValues("outColorOverrideList", outColorOverrideList->data, dc != 0);
            ZuQueriesRequireValues("outProfileValuesList", outProfileValuesList->data, dc != 0 && overrides != 0);
            ZuQueriesRequireValues("outProfileFlagsList", outProfileFlagsList->data, outProfileFlagsList->channels != 0);
            // The vectors read from the tag carry their own lengths, which can disagree with the
            // tag's device count. Testing them all here, before any output is written, lets the
            // copying loops index up to dc without further checks.
            if (entry.m_vSpotMatchingOffDeviceCoords.size() < dc || entry.m_vColorOverrideDeviceCoords.size() < dc)
                throw qvICCTagDataException(QV_HERE);
            for (const qvPellixProfileOverride& o : entry.m_vProfileOverrides)
                if (o.m_vDeviceCoords.size() < dc) throw qvICCTagDataException(QV_HERE);
            std::unique_ptr<zuStringList> ids(new zuStringList());
            ids->Texts().reserve(overrides);
            for (const qvPellixProfileOverride& o : entry.m_vProfileOverrides)
                ids->Texts().emplace_back(o.m_vProfileID.begin(), o.m_vProfileID.end());
            // Made after the last check and before the first output. If it throws, the caller's
            // buffers are unchanged, and the steps that follow only copy into memory already
            // checked.
            zuHandle* handle = zuNewHandle(std::move(ids), "zuGetPellixPEXEntry");
            // Clearing the whole buffer also supplies the closing zero, as the size check left
            // room for at least one byte after the name.
            std::memset(nameBuffer, 0, *ioNameSize);
            std::memcpy(nameBuffer, name.data(), name.size());
            *outFlags = entry.m_uFlags;
            for (uint32_t c = 0; c < dc; ++c) {
                outSpotMatchingOffList->data[c] = entry.m_vSpotMatchingOffDeviceCoords[c] / 65535.0;
                outColorOverrideList->data[c] = entry.m_vColorOverrideDeviceCoords[c] / 65535.0;
            }
            // Rows are spaced by the caller's channel count, not by dc. With dc = 4 and 6
            // channels, channel 2 of override 1 goes to index 1 * 6 + 2 = 8, and indexes 10 and 11
            // keep their content.
            const uint32_t stride = outProfileValuesList->channels;
            for (uint32_t o = 0; o < overrides; ++o)
                for (uint32_t c = 0; c < dc; ++c)
                    outProfileValuesList->data[size_t(o) * stride + c] =
                        entry.m_vProfileOverrides[o].m_vDeviceCoords[c] / 65535.0;
            // Runs over the count the caller asked for. With 5 overrides and a list of 2, only the
            // flags of the first two are given.
            for (uint32_t o = 0; o < outProfileFlagsList->channels; ++o)
                outProfileFlagsList->data[o] = entry.m_vProfileOverrides[o].iExceptionFlags;
            *outProfileIDs = handle;
            return 0;
        });
}

}  // extern "C"
