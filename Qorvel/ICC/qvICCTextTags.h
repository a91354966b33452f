// Text tags: 'text' (one ASCII string), 'desc' (ASCII, Unicode and ScriptCode
// descriptions) and 'mluc' (UTF-16 strings keyed by language and country),
// behind the common interface qvICCStringTag. Texts cross the interface as
// byte strings, in UTF-8 where they come from or go to Unicode storage.
//
// Language and country codes hold two ASCII letters, the first in the high
// byte ("en" is 0x656E, "US" is 0x5553); 0 means no code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ICC/qvICCTag.h"

constexpr uint16_t qvICCLanguageEnglish = 0x656E;  // "en"
constexpr uint16_t qvICCCountryUS = 0x5553;        // "US"

class qvICCStringTag;
typedef qvCountedPointer<qvICCStringTag> qvICCStringTagPtr;

class qvICCStringTag : public qvICCTag {
public:
    virtual std::string GetString() const = 0;
    virtual std::string GetString(uint16_t language) const = 0;
    virtual std::string GetString(uint16_t language, uint16_t country) const = 0;
    virtual uint32_t GetLocalizedStringCount() const = 0;
    virtual void GetLocalizedString(uint32_t index, uint16_t& language, uint16_t& country,
                                    std::string& text) const = 0;
    virtual uint16_t GetScriptCode() const = 0;
    virtual std::string GetScriptCodeString() const = 0;
    virtual void SetString(const std::string& text) = 0;
    virtual void SetString(uint16_t language, uint16_t country, const std::string& text) = 0;
    virtual void SetScriptCodeString(uint16_t code, const std::string& text) = 0;
    virtual void RemoveString(uint16_t language, uint16_t country) = 0;
    virtual void RemoveScriptCodeString() = 0;
    virtual void RemoveAllStrings() = 0;
    virtual bool SupportsUnicode() const = 0;
    virtual bool SupportsScriptCode() const = 0;
    virtual bool HasString(uint16_t language) const = 0;
    virtual bool HasString(uint16_t language, uint16_t country) const = 0;
    virtual bool HasScriptCodeString() const = 0;
};

class qvICCTextTag;
typedef qvCountedPointer<qvICCTextTag> qvICCTextTagPtr;

// One byte string. A string read from a profile keeps every byte of the text
// field, its terminating NUL included; Write adds a NUL unless the string
// already ends in one.
class qvICCTextTag : public qvICCStringTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("text");

    qvICCTextTag() = default;
    static qvICCTextTagPtr Create();
    // The tag's string is the NUL-terminated text (an empty string for null).
    static qvICCTextTagPtr Create(const char* text);

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    std::string GetString() const override { return text_; }
    std::string GetString(uint16_t language) const override;
    std::string GetString(uint16_t language, uint16_t country) const override;
    uint32_t GetLocalizedStringCount() const override { return 0; }
    void GetLocalizedString(uint32_t index, uint16_t& language, uint16_t& country,
                            std::string& text) const override;
    uint16_t GetScriptCode() const override { return 0; }
    std::string GetScriptCodeString() const override { return std::string(); }
    void SetString(const std::string& text) override { text_ = text; }
    void SetString(uint16_t language, uint16_t country, const std::string& text) override;
    void SetScriptCodeString(uint16_t code, const std::string& text) override;
    void RemoveString(uint16_t language, uint16_t country) override;
    void RemoveScriptCodeString() override {}
    void RemoveAllStrings() override { text_.clear(); }
    bool SupportsUnicode() const override { return false; }
    bool SupportsScriptCode() const override { return false; }
    bool HasString(uint16_t language) const override;
    bool HasString(uint16_t language, uint16_t country) const override;
    bool HasScriptCodeString() const override { return false; }

private:
    std::string text_;
};

class qvICCTextDescriptionTag;
typedef qvCountedPointer<qvICCTextDescriptionTag> qvICCTextDescriptionTagPtr;

// The version 2 text description: an ASCII description, one Unicode
// description with its language code, and a ScriptCode description of at
// most 66 bytes with its code.
class qvICCTextDescriptionTag : public qvICCStringTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("desc");
    // Bytes of the ScriptCode field on file.
    static constexpr uint32_t kScriptCodeFieldSize = 67;

    qvICCTextDescriptionTag() = default;
    static qvICCTextDescriptionTagPtr Create();

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    std::string GetString() const override;
    std::string GetString(uint16_t language) const override;
    std::string GetString(uint16_t language, uint16_t country) const override;
    uint32_t GetLocalizedStringCount() const override;
    void GetLocalizedString(uint32_t index, uint16_t& language, uint16_t& country,
                            std::string& text) const override;
    uint16_t GetScriptCode() const override { return scriptCode_; }
    std::string GetScriptCodeString() const override { return scriptCodeText_; }
    void SetString(const std::string& text) override { ascii_ = text; }
    void SetString(uint16_t language, uint16_t country, const std::string& text) override;
    void SetScriptCodeString(uint16_t code, const std::string& text) override;
    void RemoveString(uint16_t language, uint16_t country) override;
    void RemoveScriptCodeString() override;
    void RemoveAllStrings() override;
    bool SupportsUnicode() const override { return true; }
    bool SupportsScriptCode() const override { return true; }
    bool HasString(uint16_t language) const override;
    bool HasString(uint16_t language, uint16_t country) const override;
    bool HasScriptCodeString() const override { return !scriptCodeText_.empty(); }

    // The stored fields, as held.
    const std::string& GetASCIIDescription() const { return ascii_; }
    uint16_t GetUnicodeLanguage() const { return unicodeLanguage_; }
    const std::u16string& GetUnicodeDescription() const { return unicode_; }

private:
    std::string ascii_;
    uint16_t unicodeLanguage_ = 0;
    std::u16string unicode_;
    uint16_t scriptCode_ = 0;
    std::string scriptCodeText_;
};

// One string of an 'mluc' tag: its language and country codes and its UTF-16
// code units (no terminator, no byte-order mark).
class qvICCLocalizedUnicodeRecord {
public:
    qvICCLocalizedUnicodeRecord(uint16_t language, uint16_t country, const std::u16string& text)
        : language_(language), country_(country), text_(text) {}

    uint16_t GetLanguage() const { return language_; }
    uint16_t GetCountry() const { return country_; }
    const std::u16string& GetText() const { return text_; }

private:
    uint16_t language_;
    uint16_t country_;
    std::u16string text_;
};

class qvICCMultiLocalizedUnicodeTag;
typedef qvCountedPointer<qvICCMultiLocalizedUnicodeTag> qvICCMultiLocalizedUnicodeTagPtr;

class qvICCMultiLocalizedUnicodeTag : public qvICCStringTag {
public:
    static constexpr uint32_t kTypeSignature = qvICCSignature("mluc");

    qvICCMultiLocalizedUnicodeTag() = default;
    static qvICCMultiLocalizedUnicodeTagPtr Create();

    void Read(const qvICCReaderPtr& reader, uint32_t size) override;
    void Write(const qvICCWriterPtr& writer) const override;
    uint32_t GetTypeSignature() const override { return kTypeSignature; }
    qvICCTagPtr Clone() const override;

    std::string GetString() const override;
    std::string GetString(uint16_t language) const override;
    std::string GetString(uint16_t language, uint16_t country) const override;
    uint32_t GetLocalizedStringCount() const override;
    void GetLocalizedString(uint32_t index, uint16_t& language, uint16_t& country,
                            std::string& text) const override;
    uint16_t GetScriptCode() const override { return 0; }
    std::string GetScriptCodeString() const override { return std::string(); }
    void SetString(const std::string& text) override;
    void SetString(uint16_t language, uint16_t country, const std::string& text) override;
    void SetScriptCodeString(uint16_t code, const std::string& text) override;
    void RemoveString(uint16_t language, uint16_t country) override;
    void RemoveScriptCodeString() override {}
    void RemoveAllStrings() override { records_.clear(); }
    bool SupportsUnicode() const override { return true; }
    bool SupportsScriptCode() const override { return false; }
    bool HasString(uint16_t language) const override;
    bool HasString(uint16_t language, uint16_t country) const override;
    bool HasScriptCodeString() const override { return false; }

    const std::vector<qvICCLocalizedUnicodeRecord>& GetRecords() const { return records_; }

private:
    std::vector<qvICCLocalizedUnicodeRecord> records_;
};
