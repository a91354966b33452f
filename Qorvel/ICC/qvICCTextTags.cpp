/*
 * Reads, writes and edits three kinds of text tag: plain text, a description with ASCII, Unicode
 * and ScriptCode parts, and a list of texts by language and country. Each Read checks counts and
 * offsets against the tag's size, when given, and against the data left before it sets aside
 * storage. Unicode text is held as UTF-16 units without a byte-order mark from the file and
 * converted to UTF-8 at the string methods. Write lays out the same forms that Read takes, so
 * texts survive the round trip.
 */
#include "ICC/qvICCTextTags.h"

#include <algorithm>
#include <map>

#include "ICC/qvICCTagFactory.h"
#include "Utilities/qvUnicode.h"

// These run while the unit's statics are initialized, so the default factory knows the three types
// without naming them in its switch.
QV_ICC_DEFAULT_TAG_FACTORY(qvICCTextTag);
QV_ICC_DEFAULT_TAG_FACTORY(qvICCTextDescriptionTag);
QV_ICC_DEFAULT_TAG_FACTORY(qvICCMultiLocalizedUnicodeTag);

namespace {

uint64_t StreamPosition(const qvICCReaderPtr& reader) {
    return reader->GetStream()->GetPosition();
}

// A count of bytes that the data of a tag must hold from the current
// position: beyond a known tag end it is a tag data error; beyond the end of
// the stream the data ends early. Both are checked before anything is set
// aside for the count.
void RequireInTag(const qvICCReaderPtr& reader, uint64_t tagStart, uint32_t size,
                  uint64_t byteCount) {
    // With a tag at 100 of size 40, 12 bytes wanted at position 130 would end at 142, past 140,
    // and are refused. A size of 0 means not given, which leaves only the end of the stream as a
    // limit.
    if (size != 0 && StreamPosition(reader) + byteCount > tagStart + size) {
        throw qvICCTagDataException(QV_HERE);
    }
    qvICCRequire(reader, byteCount);
}

// Reads count big-endian 16-bit units.
std::u16string ReadUnits(const qvICCReaderPtr& reader, uint32_t count) {
    // Storage is set aside straight from count, so callers must first have checked that this many
    // units are present.
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
    reader->ReadBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    std::u16string units(count, u'\0');
    for (uint32_t i = 0; i < count; ++i) {
        // The high byte comes first, whatever the machine's byte order: bytes 0x00 0x41 give
        // 0x0041.
        units[i] = static_cast<char16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    }
    return units;
}

// Removes a leading byte-order mark. A mark of 0xFFFE says that the units
// were stored in the other byte order: the remaining units are swapped.
void RemoveByteOrderMark(std::u16string& units) {
    if (units.empty()) return;
    if (units[0] == 0xFEFF) {
        units.erase(0, 1);
    } else if (units[0] == 0xFFFE) {
        units.erase(0, 1);
        for (char16_t& unit : units) {
            // Swaps the two bytes of each unit: 0x4100, read from a little-endian text, becomes
            // 0x0041.
            unit = static_cast<char16_t>(((unit & 0xFF) << 8) | (unit >> 8));
        }
    }
}

// The units a text is stored as. A text that itself begins with U+FEFF or
// U+FFFE would lose that unit to the reader's mark rule (or be swapped), so it
// is stored behind a mark of its own: what is read back is the text itself.
std::u16string TextTagsStoredUnits(const std::u16string& text) {
    // The reader removes a single mark, so the added one is all it takes away: 0xFFFE 0x0041 is
    // stored as 0xFEFF 0xFFFE 0x0041 and comes back unchanged, without a swap.
    if (!text.empty() && (text[0] == 0xFEFF || text[0] == 0xFFFE)) return u"\uFEFF" + text;
    return text;
}

// The inverse of ReadUnits. It adds neither a mark nor a terminator; callers supply those where
// the format wants them.
void WriteUnits(const qvICCWriterPtr& writer, const std::u16string& units) {
    std::vector<uint8_t> bytes(units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(units[i] >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(units[i] & 0xFF);
    }
    writer->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

// ---------------------------------------------------------------- 'text'

qvICCTextTagPtr qvICCTextTag::Create() { return qvICCTextTagPtr(new qvICCTextTag()); }

qvICCTextTagPtr qvICCTextTag::Create(const char* text) {
    qvICCTextTagPtr tag(new qvICCTextTag());
    // A null pointer gives an empty text, the same as the Create without arguments.
    if (text != nullptr) tag->text_ = text;
    return tag;
}

void qvICCTextTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // This type stores no length of its own, so the text's extent comes from size alone. A size of
    // 0, which the other two tags accept as not given, is therefore refused here.
    if (size < 8) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);
    const uint32_t count = size - 8;
    qvICCRequire(reader, count);
    // The bytes are kept as stored, including a terminator: a size of 14 gives 6 bytes, and
    // "Hello" with its NUL becomes a six-character string.
    text_.assign(count, '\0');
    reader->ReadBytes(reinterpret_cast<uint8_t*>(text_.data()), count);
}

void qvICCTextTag::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    qvICCWriteTagStart(writer, kTypeSignature);
    writer->WriteBytes(reinterpret_cast<const uint8_t*>(text_.data()),
                       static_cast<uint32_t>(text_.size()));
    // Adds a terminator only if the text does not already end in one, so a tag that was read is
    // not lengthened on each save. An empty text is written as a single NUL.
    if (text_.empty() || text_.back() != '\0') writer->WriteUInt8(0);
}

qvICCTagPtr qvICCTextTag::Clone() const { return qvICCTagPtr(new qvICCTextTag(*this)); }

// The format has no language field, so the text counts as English and a request for another
// language gets an empty string.
std::string qvICCTextTag::GetString(uint16_t language) const {
    return language == qvICCLanguageEnglish ? text_ : std::string();
}

std::string qvICCTextTag::GetString(uint16_t language, uint16_t) const {
    return GetString(language);
}

void qvICCTextTag::GetLocalizedString(uint32_t, uint16_t&, uint16_t&, std::string&) const {
    throw qvNotSupportedException(QV_HERE);
}

void qvICCTextTag::SetString(uint16_t language, uint16_t, const std::string& text) {
    // Refuses other languages, as there would be no place to store them; the existing text is then
    // left as it was.
    if (language != qvICCLanguageEnglish) throw qvNotSupportedException(QV_HERE);
    text_ = text;
}

void qvICCTextTag::SetScriptCodeString(uint16_t, const std::string&) {
    throw qvNotSupportedException(QV_HERE);
}

// Asking to remove a language other than English does nothing and raises no error, unlike
// SetString.
void qvICCTextTag::RemoveString(uint16_t language, uint16_t) {
    if (language == qvICCLanguageEnglish) text_.clear();
}

bool qvICCTextTag::HasString(uint16_t language) const {
    return language == qvICCLanguageEnglish && !text_.empty();
}

bool qvICCTextTag::HasString(uint16_t language, uint16_t) const { return HasString(language); }

// ---------------------------------------------------------------- 'desc'

qvICCTextDescriptionTagPtr qvICCTextDescriptionTag::Create() {
    return qvICCTextDescriptionTagPtr(new qvICCTextDescriptionTag());
}

// Walks the three parts in their stored order, each with its own count, and finally moves to the
// end of the fixed ScriptCode field. The counts include a terminator, which is dropped from the
// strings held in memory.
void qvICCTextDescriptionTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // Taken before the signature is read, because size counts from the element's first byte.
    const uint64_t tagStart = StreamPosition(reader);
    // Sizes of 1 to 7 cannot hold the signature and reserved bytes; 0 passes, as it means that the
    // size is not given.
    if (size >= 1 && size <= 7) throw qvICCTagDataException(QV_HERE);
    qvICCReadTagStart(reader, kTypeSignature);

    uint32_t asciiCount = 0;
    reader->ReadUInt32(asciiCount);
    ascii_.clear();
    if (asciiCount != 0) {
        RequireInTag(reader, tagStart, size, asciiCount);
        std::string bytes(asciiCount, '\0');
        reader->ReadBytes(reinterpret_cast<uint8_t*>(bytes.data()), asciiCount);
        // The last counted byte is dropped without looking at it: a count of 6 for "Hello" and its
        // NUL keeps 5 characters.
        ascii_.assign(bytes, 0, asciiCount - 1);
    }

    uint32_t language = 0;
    reader->ReadUInt32(language);
    // Only the low 16 bits are kept as the language; Write puts zeros in the upper half.
    unicodeLanguage_ = static_cast<uint16_t>(language & 0xFFFF);

    uint32_t unicodeCount = 0;
    reader->ReadUInt32(unicodeCount);
    unicode_.clear();
    if (unicodeCount != 0) {
        // Widened before doubling: in 32 bits a count of 0x80000000 would wrap to 0 and pass the
        // check.
        RequireInTag(reader, tagStart, size, uint64_t(unicodeCount) * 2);
        std::u16string units = ReadUnits(reader, unicodeCount);
        // Drops the terminator unit. A count of 1 leaves an empty text, which RemoveByteOrderMark
        // accepts.
        units.resize(unicodeCount - 1);
        RemoveByteOrderMark(units);
        unicode_ = units;
    }

    reader->ReadUInt16(scriptCode_);
    uint8_t scriptCount = 0;
    reader->ReadUInt8(scriptCount);
    // The field has a fixed length however short its text is, so its end must be noted now, before
    // the text moves the position.
    const uint64_t fieldEnd = StreamPosition(reader) + kScriptCodeFieldSize;
    // The count includes the terminator, so a count equal to the field size is still valid and
    // means a text one byte shorter.
    if (scriptCount > kScriptCodeFieldSize) throw qvICCTagDataException(QV_HERE);
    scriptCodeText_.clear();
    if (scriptCount != 0) {
        std::string bytes(scriptCount - 1, '\0');
        reader->ReadBytes(reinterpret_cast<uint8_t*>(bytes.data()), scriptCount - 1);
        scriptCodeText_ = bytes;
    }

    // On to the end of the ScriptCode field, but not beyond the tag when its
    // size is known, and never beyond the data.
    uint64_t target = fieldEnd;
    if (size != 0) target = std::min<uint64_t>(target, tagStart + size);
    const uint64_t position = StreamPosition(reader);
    // The order of these limits matters. The tag's end may lie before the bytes just read, so this
    // line prevents a move backwards; the next one then caps the target at the end of the data.
    // With the field end beyond 220, the tag ending at 220 and the position at 205, the target is
    // 220, or 210 if the data stops there.
    target = std::max(target, position);
    target = std::min<uint64_t>(target, position + qvICCRemaining(reader));
    reader->GetStream()->SetPosition(static_cast<uint32_t>(target));
}

void qvICCTextDescriptionTag::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    qvICCWriteTagStart(writer, kTypeSignature);

    // An empty ASCII text still gets a count of 1 and its NUL, while an empty Unicode text is
    // written as a count of 0 with no units.
    writer->WriteUInt32(static_cast<uint32_t>(ascii_.size() + 1));
    writer->WriteBytes(reinterpret_cast<const uint8_t*>(ascii_.data()),
                       static_cast<uint32_t>(ascii_.size()));
    writer->WriteUInt8(0);

    writer->WriteUInt32(unicodeLanguage_);
    if (unicode_.empty()) {
        writer->WriteUInt32(0);
    } else {
        const std::u16string stored = TextTagsStoredUnits(unicode_);
        // Counts units, not bytes, and includes both the terminator and a mark that
        // TextTagsStoredUnits may have added.
        writer->WriteUInt32(static_cast<uint32_t>(stored.size() + 1));
        WriteUnits(writer, stored);
        writer->WriteUInt16(0);
    }

    writer->WriteUInt16(scriptCode_);
    // The whole field is written whatever the text's length; zero-filling it supplies both the
    // terminator and the padding.
    uint8_t field[kScriptCodeFieldSize] = {};
    const size_t length = std::min<size_t>(scriptCodeText_.size(), kScriptCodeFieldSize - 1);
    std::copy_n(scriptCodeText_.begin(), length, field);
    // The count covers the terminator: "abc" is written as 4, and an empty text as 0.
    writer->WriteUInt8(scriptCodeText_.empty() ? 0 : static_cast<uint8_t>(length + 1));
    writer->WriteBytes(field, kScriptCodeFieldSize);
}

qvICCTagPtr qvICCTextDescriptionTag::Clone() const {
    return qvICCTagPtr(new qvICCTextDescriptionTag(*this));
}

// Prefers the ASCII text. The Unicode text stands in only when the ASCII text is empty and the
// Unicode language is English.
std::string qvICCTextDescriptionTag::GetString() const {
    if (!ascii_.empty()) return ascii_;
    if (unicodeLanguage_ == qvICCLanguageEnglish) return qvUTF16ToUTF8(unicode_);
    return std::string();
}

// Here the Unicode text comes first when its language matches; the ASCII text answers for English
// only when the Unicode text is in another language.
std::string qvICCTextDescriptionTag::GetString(uint16_t language) const {
    if (unicodeLanguage_ == language) return qvUTF16ToUTF8(unicode_);
    if (language == qvICCLanguageEnglish) return ascii_;
    return std::string();
}

std::string qvICCTextDescriptionTag::GetString(uint16_t language, uint16_t) const {
    return GetString(language);
}

// Counts the Unicode text only, so the result is 0 or 1; the ASCII text has no index.
uint32_t qvICCTextDescriptionTag::GetLocalizedStringCount() const {
    return unicode_.empty() ? 0 : 1;
}

void qvICCTextDescriptionTag::GetLocalizedString(uint32_t index, uint16_t& language,
                                                 uint16_t& country, std::string& text) const {
    if (index != 0 || unicode_.empty()) throw qvArgumentOutOfRangeException(QV_HERE);
    text = qvUTF16ToUTF8(unicode_);
    language = unicodeLanguage_;
    // This tag stores no country, so 0 is reported.
    country = 0;
}

// There is room for one Unicode text, so this replaces the old one whatever its language was. The
// ASCII text is not updated, and GetString without arguments goes on preferring it.
void qvICCTextDescriptionTag::SetString(uint16_t language, uint16_t, const std::string& text) {
    unicodeLanguage_ = language;
    unicode_ = qvUTF8ToUTF16(text);
}

void qvICCTextDescriptionTag::SetScriptCodeString(uint16_t code, const std::string& text) {
    // Keeps one byte for the terminator, so Write need not shorten a text set here. The check
    // comes before either field changes.
    if (text.size() >= kScriptCodeFieldSize) throw qvArgumentInvalidException(QV_HERE);
    scriptCode_ = code;
    scriptCodeText_ = text;
}

// Clears the Unicode text if its language matches. The ASCII text stays, even for English;
// RemoveAllStrings clears that too.
void qvICCTextDescriptionTag::RemoveString(uint16_t language, uint16_t) {
    if (unicodeLanguage_ != language) return;
    unicodeLanguage_ = 0;
    unicode_.clear();
}

void qvICCTextDescriptionTag::RemoveScriptCodeString() {
    scriptCode_ = 0;
    scriptCodeText_.clear();
}

void qvICCTextDescriptionTag::RemoveAllStrings() {
    ascii_.clear();
    unicodeLanguage_ = 0;
    unicode_.clear();
    RemoveScriptCodeString();
}

bool qvICCTextDescriptionTag::HasString(uint16_t language) const {
    // 0 is what the remove methods leave in unicodeLanguage_, so it must not match as a language.
    if (language == 0) return false;
    if (language == qvICCLanguageEnglish) return true;
    return unicodeLanguage_ == language;
}

bool qvICCTextDescriptionTag::HasString(uint16_t language, uint16_t) const {
    return HasString(language);
}

// ---------------------------------------------------------------- 'mluc'

qvICCMultiLocalizedUnicodeTagPtr qvICCMultiLocalizedUnicodeTag::Create() {
    return qvICCMultiLocalizedUnicodeTagPtr(new qvICCMultiLocalizedUnicodeTag());
}

// Reads a table of records, each pointing at a text by its length in bytes and its offset from the
// tag's start. Records may share or overlap texts, so the loop jumps to each one and the final
// position is worked out separately.
void qvICCMultiLocalizedUnicodeTag::Read(const qvICCReaderPtr& reader, uint32_t size) {
    if (reader.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    // The fixed part takes 16 bytes: signature, reserved bytes, record count and record size. A
    // size of 0 again means not given.
    if (size >= 1 && size <= 15) throw qvICCTagDataException(QV_HERE);
    const uint64_t tagStart = StreamPosition(reader);
    qvICCReadTagStart(reader, kTypeSignature);
    uint32_t count = 0;
    uint32_t recordSize = 0;
    reader->ReadUInt32(count);
    reader->ReadUInt32(recordSize);
    const uint64_t firstRecord = StreamPosition(reader);
    records_.clear();
    if (count == 0) return;

    // Records that overlap cannot be told apart: a stride below the record's
    // 12 bytes would read one record over and over.
    if (count > 1 && recordSize < 12) throw qvICCTagDataException(QV_HERE);
    // The last record needs only its 12 used bytes, not a full stride: 3 records with a stride of
    // 16 take 2 * 16 + 12 = 44 bytes. The 64-bit product cannot wrap.
    const uint64_t tableBytes = uint64_t(count - 1) * recordSize + 12;
    RequireInTag(reader, tagStart, size, tableBytes);

    // Records may share their text; the texts held together may not exceed a
    // bound proportional to the bytes present, so that overlapping strings
    // cannot multiply the memory a small tag takes.
    const uint64_t present = size != 0 ? size : (firstRecord - tagStart) + qvICCRemaining(reader);
    // A tag of 100 bytes may yield 1600 + 65536 = 67136 bytes of text in total.
    const uint64_t textBudget = 16 * present + 65536;
    uint64_t textBytes = 0;
    // The reader ends after the furthest byte read, the record table or a
    // string, whichever lies further: the last record's string may lie
    // before others (a text shared by records is stored once, at its first
    // use), and whatever follows the tag (in a profile sequence, the next
    // description) follows the furthest string.
    uint64_t furthest = firstRecord + tableBytes;

    for (uint32_t i = 0; i < count; ++i) {
        // Reading a text moves the stream away from the table, so each record is located afresh.
        // Using the stored stride also steps over extra bytes in records longer than 12.
        qvICCMoveTo(reader, firstRecord + uint64_t(i) * recordSize);
        uint16_t language = 0;
        uint16_t country = 0;
        uint32_t length = 0;
        uint32_t offset = 0;
        reader->ReadUInt16(language);
        reader->ReadUInt16(country);
        reader->ReadUInt32(length);
        reader->ReadUInt32(offset);
        // The sum is taken in 64 bits, so a large offset plus a length cannot wrap around to a
        // small value.
        if (size != 0 && uint64_t(offset) + length > size) throw qvICCTagDataException(QV_HERE);
        // Lengths are in bytes, and an odd last byte is ignored: 7 gives 3 units.
        const uint32_t units = length / 2;
        qvICCMoveTo(reader, tagStart + offset);
        qvICCRequire(reader, uint64_t(units) * 2);
        textBytes += uint64_t(units) * 2;
        // The running total is checked before this text is read, so the texts held stay within the
        // budget.
        if (textBytes > textBudget) throw qvICCTagDataException(QV_HERE);
        std::u16string text = ReadUnits(reader, units);
        furthest = std::max<uint64_t>(furthest, StreamPosition(reader));
        RemoveByteOrderMark(text);
        records_.emplace_back(language, country, text);
    }
    qvICCMoveTo(reader, furthest);
}

// Writes the texts first, behind space left for the table, and then goes back to fill in the
// records, whose offsets are known only by then.
void qvICCMultiLocalizedUnicodeTag::Write(const qvICCWriterPtr& writer) const {
    if (writer.IsEmpty()) throw qvArgumentNullException(QV_HERE);
    const qvStreamPtr& stream = writer->GetStream();
    const uint32_t tagStart = stream->GetPosition();
    qvICCWriteTagStart(writer, kTypeSignature);
    const uint32_t count = static_cast<uint32_t>(records_.size());
    writer->WriteUInt32(count);
    writer->WriteUInt32(12);
    const uint32_t tablePosition = stream->GetPosition();
    // Each record takes 12 bytes: two 16-bit codes and two 32-bit numbers, matching the record
    // size written above.
    stream->SetPosition(tablePosition + 12 * count);

    std::vector<uint32_t> offsets(count);
    std::vector<uint32_t> lengths(count);
    // Maps each stored text to its offset, so equal texts are written once. Two records that both
    // hold "Hi" share offset 16 + 24 = 40 with length 4, and the tag takes 44 bytes.
    std::map<std::u16string, uint32_t> written;
    for (uint32_t i = 0; i < count; ++i) {
        const std::u16string stored = TextTagsStoredUnits(records_[i].GetText());
        lengths[i] = static_cast<uint32_t>(stored.size() * 2);
        auto found = written.find(stored);
        if (found != written.end()) {
            offsets[i] = found->second;
            continue;
        }
        // Relative to the tag's first byte, as Read expects, so the element need not begin at the
        // start of the stream.
        offsets[i] = stream->GetPosition() - tagStart;
        written.emplace(stored, offsets[i]);
        WriteUnits(writer, stored);
    }

    const uint32_t end = stream->GetPosition();
    for (uint32_t i = 0; i < count; ++i) {
        stream->SetPosition(tablePosition + 12 * i);
        writer->WriteUInt16(records_[i].GetLanguage());
        writer->WriteUInt16(records_[i].GetCountry());
        writer->WriteUInt32(lengths[i]);
        writer->WriteUInt32(offsets[i]);
    }
    // Filling in the table left the stream in front of the texts; without this move, whatever is
    // written next would overwrite them.
    stream->SetPosition(end);
}

qvICCTagPtr qvICCMultiLocalizedUnicodeTag::Clone() const {
    return qvICCTagPtr(new qvICCMultiLocalizedUnicodeTag(*this));
}

// Looks for US English, then for the first English record, and gives an empty string if there is
// neither.
std::string qvICCMultiLocalizedUnicodeTag::GetString() const {
    return GetString(qvICCLanguageEnglish, qvICCCountryUS);
}

std::string qvICCMultiLocalizedUnicodeTag::GetString(uint16_t language) const {
    // The first record in list order wins when several countries share a language.
    for (const qvICCLocalizedUnicodeRecord& record : records_) {
        if (record.GetLanguage() == language) return qvUTF16ToUTF8(record.GetText());
    }
    return std::string();
}

std::string qvICCMultiLocalizedUnicodeTag::GetString(uint16_t language, uint16_t country) const {
    for (const qvICCLocalizedUnicodeRecord& record : records_) {
        if (record.GetLanguage() == language && record.GetCountry() == country) {
            return qvUTF16ToUTF8(record.GetText());
        }
    }
    // Falls back to the language with any country, but not to another language.
    return GetString(language);
}

uint32_t qvICCMultiLocalizedUnicodeTag::GetLocalizedStringCount() const {
    return static_cast<uint32_t>(records_.size());
}

void qvICCMultiLocalizedUnicodeTag::GetLocalizedString(uint32_t index, uint16_t& language,
                                                       uint16_t& country,
                                                       std::string& text) const {
    if (index >= records_.size()) throw qvArgumentOutOfRangeException(QV_HERE);
    const qvICCLocalizedUnicodeRecord& record = records_[index];
    text = qvUTF16ToUTF8(record.GetText());
    language = record.GetLanguage();
    country = record.GetCountry();
}

void qvICCMultiLocalizedUnicodeTag::SetString(const std::string& text) {
    SetString(qvICCLanguageEnglish, qvICCCountryUS, text);
}

void qvICCMultiLocalizedUnicodeTag::SetString(uint16_t language, uint16_t country,
                                              const std::string& text) {
    // Drops the first record with this pair before appending, so a replaced text moves to the end.
    // That can change which record GetString finds first when it is given a language alone.
    RemoveString(language, country);
    records_.emplace_back(language, country, qvUTF8ToUTF16(text));
}

void qvICCMultiLocalizedUnicodeTag::SetScriptCodeString(uint16_t, const std::string&) {
    throw qvNotSupportedException(QV_HERE);
}

void qvICCMultiLocalizedUnicodeTag::RemoveString(uint16_t language, uint16_t country) {
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        if (it->GetLanguage() == language && it->GetCountry() == country) {
            records_.erase(it);
            // Erasing invalidates the iterator, so the loop must stop here. One call removes one
            // record; with no match, nothing changes.
            return;
        }
    }
}

bool qvICCMultiLocalizedUnicodeTag::HasString(uint16_t language) const {
    return std::any_of(records_.begin(), records_.end(),
                       [&](const auto& r) { return r.GetLanguage() == language; });
}

// Needs an exact match on both codes, without the fallback of GetString, so it can be false for a
// pair that GetString still answers.
bool qvICCMultiLocalizedUnicodeTag::HasString(uint16_t language, uint16_t country) const {
    return std::any_of(records_.begin(), records_.end(), [&](const auto& r) {
        return r.GetLanguage() == language && r.GetCountry() == country;
    });
}
