/*
 * Turns typed values into tagged text and back: numbers, strings, lists, raw bytes, bit-exact
 * doubles, rows of doubles and nested dictionaries. A writer emits an opening tag with an optional
 * key and count, then the content, then the closing tag, and gives back a status number where zero
 * means success. The readers of scalars, lists and raw data start after the opening tag, take the
 * count that stood there, and consume the content and the closing tag. Texts and keys are both
 * decoded through one escape table, so the writing and reading halves have to change together.
 */
#include "Utilities/qvDictItem.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale.h>
#include <new>

#include "Utilities/qvCLocale.h"
#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"
#include "Utilities/qvParseFile.h"

namespace {

// Real string objects rather than literals, because GetTypeName and GetValueFormat return
// references to them; a literal would become a temporary and leave the reference dangling.
const std::string kEmpty;
const std::string kSInt8 = "sint8", kUInt8 = "uint8", kSInt16 = "sint16", kUInt16 = "uint16";
const std::string kSInt32 = "sint32", kUInt32 = "uint32", kDouble = "double", kString = "string";
const std::string kSInt8List = "sint8List", kUInt8List = "uint8List";
const std::string kSInt16List = "sint16List", kUInt16List = "uint16List";
const std::string kSInt32List = "sint32List", kUInt32List = "uint32List";
const std::string kDoubleList = "doubleList", kStringList = "stringList";
const std::string kRawData = "rawData", kBinaryDouble = "binaryDouble";
const std::string kBinaryDoubleList = "binaryDoubleList", kDouble2DList = "double2DList";
const std::string kDictionary = "dictionary";
const std::string kFormatHhd = "%hhd", kFormatHhu = "%hhu", kFormatHd = "%hd", kFormatHu = "%hu";
const std::string kFormatD = "%d", kFormatU = "%u", kFormatDouble = "%0.6lf", kFormatS = "%s";
const std::string kKey = "key", kCount = "count", kValue = "value", kIndex = "index";

// Status for malformed input, and also for writing an item that has no data to write. kNoStream
// covers a missing stream, an empty type name and any exception thrown while writing.
constexpr int32_t kParseError = 10001;
constexpr int32_t kNoStream = 17;

// Room reserved before reading a list: what the declared count asks, but no
// more than a small block, so a large count in a short input costs nothing;
// the list grows with the elements actually read.
constexpr uint32_t kReserveLimit = 4096;

// printf-style formatting in the C locale into at most 4094 characters.
std::string FormatC(const char* format, ...) {
    // The size passed to vsnprintf is 4095, so at most 4094 characters and the terminator are
    // stored. The function returns the length the full text would have had, hence the clamp below
    // before that number is used as a size.
    char buffer[4096];
    // uselocale changes the calling thread alone. The previous locale is put back before the error
    // check, so it is restored on the throwing path too. Without the switch, a host locale with a
    // decimal comma would write 1,5 instead of 1.5.
    locale_t previous = uselocale(qvCLocale());
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, 4095, format, args);
    va_end(args);
    uselocale(previous);
    if (n < 0) throw qvFormatException(QV_HERE);
    if (n > 4094) n = 4094;
    return std::string(buffer, static_cast<size_t>(n));
}

// One overload per element type lets the item templates format any value with the same call. Small
// integers are widened explicitly to what a variadic call passes anyway; the hh and h formats
// narrow them again. The format has to suit the type, since nothing here compares the two.
std::string FormatValue(const std::string& format, signed char v) { return FormatC(format.c_str(), int(v)); }
std::string FormatValue(const std::string& format, unsigned char v) { return FormatC(format.c_str(), unsigned(v)); }
std::string FormatValue(const std::string& format, short v) { return FormatC(format.c_str(), int(v)); }
std::string FormatValue(const std::string& format, unsigned short v) { return FormatC(format.c_str(), unsigned(v)); }
std::string FormatValue(const std::string& format, int v) { return FormatC(format.c_str(), v); }
std::string FormatValue(const std::string& format, unsigned int v) { return FormatC(format.c_str(), v); }
std::string FormatValue(const std::string& format, double v) { return FormatC(format.c_str(), v); }

// Keys are written with the characters that would break the quoted attribute
// ('"', line ends) and the ampersand escaped, so every key reads back as it was.
std::string EscapeKey(const std::string& key) {
    // Angle brackets and apostrophes may stay, because ReadTag takes a quoted value literally up
    // to the next double quote. The key a"b&c becomes a&quote;b&amp;c, which Unescape turns back.
    std::string out;
    out.reserve(key.size());
    for (char c : key) {
        switch (c) {
        case '"': out += "&quote;"; break;
        case '&': out += "&amp;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

// The leading space separates the attribute from the tag name, so an empty key adds nothing at all
// to the tag.
std::string KeyAttribute(const std::string& key) {
    if (key.empty()) return std::string();
    return " key=\"" + EscapeKey(key) + "\"";
}

// Gives the eight bytes in memory order, so the value survives bit for bit, unlike decimal text
// with six places. 1.0 gives six times 0x00, then 0xf0 and 0x3f.
std::string DoubleBytes(double value) {
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);  // the engine's platforms are little-endian
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i > 0) out += ' ';
        out += FormatC("0x%02x", unsigned(bytes[i]));
    }
    return out;
}

// Accepts both letter cases although the raw data writer produces capitals. v is set on success
// and left untouched otherwise.
bool IsHex(uint8_t c, uint8_t& v) {
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    return true;
}

// The C library's atoi (leading blanks, one sign, digits), saturating like
// strtol, with only the lowest 31 bits kept.
uint32_t AttributeNumber(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint64_t magnitude = 0;
    // A negative number may reach 2^63 and a positive one 2^63 - 1, the two ends of a signed
    // 64-bit range.
    const uint64_t limit = negative ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t digit = uint64_t(*p - '0');
        // Comparing against (limit - digit) / 10 first keeps the multiplication from overflowing.
        // Once the limit is reached, further digits leave it there.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    uint64_t bits = negative ? (~magnitude + 1) : magnitude;
    // Clearing the top bit makes the result fit a non-negative int32_t. "12abc" gives 12, an empty
    // text 0, "-1" 2147483647, and "4294967297", which is 2^32 + 1, gives 1.
    return static_cast<uint32_t>(bits) & 0x7FFFFFFFu;
}

// The signed value of atoi, used for the row keys of two-dimensional lists.
int64_t KeyNumber(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Leaving the loop here keeps magnitude far from overflow however many digits follow. -1
        // cannot equal a row number, so the caller's comparison fails for such keys.
        if (magnitude > INT32_MAX) return -1;
    }
    return negative ? -magnitude : magnitude;
}

// These overloads mirror FormatValue: the templates call ReadNumber with a variable of the element
// type, and that type picks the parser method and its range.
bool ReadNumber(qvParseFile& p, signed char& v) { return p.ReadSInt8(v, false); }
bool ReadNumber(qvParseFile& p, unsigned char& v) { return p.ReadUInt8(v, false); }
bool ReadNumber(qvParseFile& p, short& v) { return p.ReadSInt16(v, false); }
bool ReadNumber(qvParseFile& p, unsigned short& v) { return p.ReadUInt16(v, false); }
bool ReadNumber(qvParseFile& p, int& v) { return p.ReadSInt32(v, false); }
bool ReadNumber(qvParseFile& p, unsigned int& v) { return p.ReadUInt32(v, false); }

// A decimal double. The words the writer produces for values that are not
// finite ("nan", "-nan", "inf", "-inf") are read and refused, like a number
// too large for a double: a dictionary text holds finite numbers only.
bool ReadNumber(qvParseFile& p, double& v) {
    uint8_t c;
    if (!p.Peek(c)) return false;
    bool sign = false, negative = false;
    // The sign is consumed here because the next character decides between a word and digits. A
    // sign at the end of the input fails.
    if (c == '+' || c == '-') {
        p.Get(c);
        sign = true;
        negative = c == '-';
        if (!p.Peek(c)) return false;
    }
    // Words are recognised in either letter case. Whichever of them matches, the finite check at
    // the end of this branch turns it into a failure; v has been changed by then, so callers use a
    // local variable or discard it.
    if (c == 'n' || c == 'N' || c == 'i' || c == 'I') {
        std::string word;
        if (!p.ReadIdentifier(word, false)) return false;
        for (char& ch : word) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        if (word == "nan") v = std::numeric_limits<double>::quiet_NaN();
        else if (word == "inf" || word == "infinity") v = std::numeric_limits<double>::infinity();
        else return false;
        if (negative) v = -v;
        return std::isfinite(v);
    }
    // Hands the sign back so that ReadDouble sees the whole number, for example "-2.5" and not
    // "2.5".
    if (sign) p.Unget();
    return p.ReadDouble(v, false);
}

// Also catches content that is longer than declared: if another element or digit follows where the
// closing tag should stand, ReadCloseTag fails.
int32_t ReadNamedClose(qvParseFile& parser, const std::string& expected) {
    std::string name;
    int32_t status = qvDictItem::ReadCloseTag(parser, name);
    if (status != 0) return status;
    return name == expected ? 0 : kParseError;
}

// Counterpart of DoubleBytes. Any eight bytes form some double, so infinities and NaNs can appear
// here; they are refused just as ReadNumber refuses their words.
int32_t ReadDoubleBytes(qvParseFile& parser, double& value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        if (!parser.ReadUInt8(bytes[i], true)) return kParseError;
    std::memcpy(&value, bytes, 8);
    return std::isfinite(value) ? 0 : kParseError;
}

}  // namespace

// ---------------------------------------------------------------------------
// Static tables and shared writer operations

const qvDictEscape qvDictItem::EscapeTable[7] = {
    {"&quote;", '"'}, {"&apos;", '\''}, {"&lt;", '<'},   {"&gt;", '>'},
    {"&amp;", '&'},   {"&#10;", '\n'},  {"&#13;", '\r'},
};

qvDictItem::~qvDictItem() {}

// Zero and negative levels give no indentation; the check comes before the cast, which would turn
// a negative number into a huge length.
std::string qvDictItem::MakeIndent(int32_t n) {
    return n < 1 ? std::string() : std::string(static_cast<size_t>(n), '\t');
}

// The key is used for opening tags and ignored for closing ones. The text is built in full before
// the single Write call, and exceptions from building or writing become a status, so callers
// outside a try block need to check nothing but the return value.
int32_t qvDictItem::WriteTag(const qvStreamPtr& stream, const std::string& key,
                             const std::string& name, const std::string& indent, bool open,
                             bool lineFeed) {
    if (stream.IsEmpty()) return kNoStream;
    try {
        std::string text = indent;
        if (open) text += "<" + name + KeyAttribute(key);
        else text += "</" + name;
        text += lineFeed ? ">\n" : ">";
        stream->Write(text);
    } catch (...) {
        return kNoStream;
    }
    return 0;
}

// Writes an opening tag that carries one number, with no line feed after it. The key comes first,
// as in key="ids" count="3", because ReadTag accepts the two attributes in that order only.
int32_t qvDictItem::WriteNumberedTag(const qvStreamPtr& stream, const std::string& key,
                                     const std::string& name, const std::string& attributeName,
                                     const std::string& indent, uint32_t number) {
    if (stream.IsEmpty()) return kNoStream;
    try {
        stream->Write(indent + "<" + name + KeyAttribute(key) + " " + attributeName + "=\"" +
                      FormatC("%u", number) + "\">");
    } catch (...) {
        return kNoStream;
    }
    return 0;
}

// indentOut is set even when the call fails, and writers of multi-line content reuse it for their
// inner lines and for the line of the closing tag. No line feed follows the tag, so a scalar's
// value stands directly behind it.
int32_t qvDictItem::WriteHead(const qvStreamPtr& stream, const std::string& key,
                              const std::string& name, int32_t indentLevel,
                              std::string& indentOut, bool withCount, uint32_t count) {
    indentOut = MakeIndent(indentLevel);
    if (stream.IsEmpty() || name.empty()) return kNoStream;
    if (withCount) return WriteNumberedTag(stream, key, name, kCount, indentOut, count);
    return WriteTag(stream, key, name, indentOut, true, false);
}

// Adds a line feed but no indentation: after a scalar the tag continues the line, and multi-line
// writers put out the indentation themselves beforehand.
int32_t qvDictItem::WriteCloseTag(const qvStreamPtr& stream, const std::string& name) {
    if (stream.IsEmpty() || name.empty()) return kNoStream;
    return WriteTag(stream, kEmpty, name, kEmpty, false, true);
}

// Shared by string items, which have no index, and by the elements of string lists, which do. The
// text is escaped in a copy, so the caller's value stays as it is.
int32_t qvDictItem::WriteTextElement(const qvStreamPtr& stream, const std::string& key,
                                     const std::string& name, const std::string& text,
                                     const std::string& indent, bool withIndex, uint32_t index) {
    if (stream.IsEmpty()) return kNoStream;
    try {
        int32_t status = withIndex ? WriteNumberedTag(stream, key, name, kIndex, indent, index)
                                   : WriteTag(stream, key, name, indent, true, false);
        if (status != 0) return status;
        std::string escaped = text;
        Escape(escaped);
        stream->Write(escaped);
        return WriteTag(stream, kEmpty, name, kEmpty, false, true);
    } catch (...) {
        return kNoStream;
    }
}

// Builds the result in one pass, so the ampersand of an inserted entity is not escaped again: the
// text "&lt;" becomes "&amp;lt;". Line ends have to be replaced as well, because ReadText fails at
// a raw one.
void qvDictItem::Escape(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const char* entity = nullptr;
        for (const qvDictEscape& e : EscapeTable)
            if (e.character == c) entity = e.entity;
        if (entity != nullptr) out += entity;
        else out += c;
    }
    text.swap(out);
}

// ---------------------------------------------------------------------------
// Shared reader operations

int32_t qvDictItem::ReadTag(qvParseFile& parser, bool open, std::string& nameOut,
                            std::string& keyOut, std::string& attributeNameOut,
                            std::string& attributeValueOut, uint32_t& numberOut) {
    // Handles opening and closing tags. An opening tag may hold a key, one other attribute, or the
    // key followed by the other one; a closing tag holds just its name. With key="ids" count="3"
    // the outputs are the key ids, the attribute name count, its text 3 and the number 3.
    uint8_t c;
    parser.SkipSpace();
    if (!parser.Peek(c) || c != '<') return kParseError;
    parser.Get(c);
    if (open) {
        // A closing tag was found where an opening one was wanted. Giving the "<" back leaves the
        // parser in front of the tag, so the caller can still read it with ReadCloseTag.
        if (parser.Peek(c) && c == '/') {
            parser.Unget();
            return kParseError;
        }
    } else {
        if (!parser.Peek(c) || c != '/') return kParseError;
        parser.Get(c);
    }
    parser.SkipSpace();
    if (!parser.ReadIdentifier(nameOut, false)) return kParseError;
    // Callers reuse the same variables from tag to tag, so values left from an earlier tag must
    // not show through when an attribute is absent.
    keyOut.clear();
    attributeNameOut.clear();
    attributeValueOut.clear();
    numberOut = 0;
    if (!open) {
        if (!parser.Peek(c) || c != '>') return kParseError;
        parser.Get(c);
        return 0;
    }

    // An attribute value: quoted (the rest of the line up to the next double
    // quote, taken literally) or bare (up to the next whitespace).
    auto readValue = [&parser](std::string& out) -> bool {
        out.clear();
        uint8_t ch;
        if (!parser.Peek(ch)) return false;
        if (ch != '"') return parser.ReadWord(out, false);
        parser.Get(ch);
        for (;;) {
            // A quoted value must end on its own line. An unclosed quote therefore fails at the
            // line end instead of swallowing the rest of the input.
            if (!parser.Peek(ch) || ch == '\r' || ch == '\n') return false;
            parser.Get(ch);
            if (ch == '"') return true;
            out += static_cast<char>(ch);
        }
    };

    parser.SkipBlanks();
    if (parser.Peek(c) && c == '>') {
        parser.Get(c);
        return 0;
    }
    std::string identifier;
    if (!parser.ReadIdentifier(identifier, false)) return kParseError;
    // The key is optional. When the first identifier is something else, it falls through and is
    // treated as the name of the other attribute.
    if (identifier == kKey) {
        parser.SkipBlanks();
        if (!parser.Peek(c) || c != '=') return kParseError;
        parser.Get(c);
        parser.SkipBlanks();
        if (!readValue(keyOut)) return kParseError;
        // Decoding waits until the closing quote has been found; decoding earlier would let an
        // escaped quote end the value too soon.
        Unescape(keyOut);
        parser.SkipBlanks();
        if (parser.Peek(c) && c == '>') {
            parser.Get(c);
            return 0;
        }
        // Something follows the key, so it has to be the second attribute; its name replaces "key"
        // in the variable used below.
        if (!parser.ReadIdentifier(identifier, false)) return kParseError;
    }
    attributeNameOut = identifier;
    parser.SkipBlanks();
    if (!parser.Peek(c) || c != '=') return kParseError;
    parser.Get(c);
    parser.SkipBlanks();
    if (!readValue(attributeValueOut)) return kParseError;
    // The raw text is returned next to the number, and a text without leading digits yields 0. The
    // caller decides from the attribute name whether the number means anything.
    numberOut = AttributeNumber(attributeValueOut);
    parser.SkipBlanks();
    // A third attribute fails here, since nothing but the closing bracket is accepted after the
    // second.
    if (!parser.Get(c) || c != '>') return kParseError;
    return 0;
}

int32_t qvDictItem::ReadOpenTag(qvParseFile& parser, std::string& nameOut, std::string& keyOut,
                                std::string& attributeNameOut, std::string& attributeValueOut,
                                uint32_t& numberOut) {
    return ReadTag(parser, true, nameOut, keyOut, attributeNameOut, attributeValueOut, numberOut);
}

// A closing tag has no attributes, so the other outputs of ReadTag are dropped. The name is
// returned unchecked; ReadNamedClose adds the comparison.
int32_t qvDictItem::ReadCloseTag(qvParseFile& parser, std::string& nameOut) {
    std::string key, attributeName, attributeValue;
    uint32_t number;
    return ReadTag(parser, false, nameOut, key, attributeName, attributeValue, number);
}

int32_t qvDictItem::ReadText(qvParseFile& parser, const std::string& expectedName,
                             std::string& textOut) {
    // Everything up to the next "<" on the same line is the text; zero bytes
    // and texts of any length are taken, so every text the writer produces
    // reads back.
    std::string text;
    // A raw "<" can be taken as the end of the text because Escape replaces those inside it. An
    // empty text is valid and leads straight to the closing tag.
    uint8_t c;
    for (;;) {
        if (!parser.Peek(c) || c == '\r' || c == '\n') return kParseError;
        if (c == '<') break;
        parser.Get(c);
        text += static_cast<char>(c);
    }
    int32_t status = ReadNamedClose(parser, expectedName);
    if (status != 0) return status;
    // Done after the closing tag has matched, so textOut keeps its old content on every failure.
    Unescape(text);
    textOut.swap(text);
    return 0;
}

void qvDictItem::Unescape(std::string& text) {
    // Every entity starts with an ampersand, so a text without one is left as it is and no copy is
    // made.
    if (text.find('&') == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            bool decoded = false;
            for (const qvDictEscape& e : EscapeTable) {
                size_t length = std::strlen(e.entity);
                // compare is bounded by the end of the text, so an entity cut off there does not
                // match. Decoded characters are not looked at again: "&amp;lt;" gives "&lt;" and
                // not "<". An ampersand that starts no table entry is kept.
                if (text.compare(i, length, e.entity) == 0) {
                    out += e.character;
                    i += length;
                    decoded = true;
                    break;
                }
            }
            if (decoded) continue;
        }
        out += text[i++];
    }
    text.swap(out);
}

// ---------------------------------------------------------------------------
// Scalars

template <class T>
const std::string& qvDictItemT<T>::GetTypeName() const {
    // Placeholder for the bare template; the concrete classes defined by the macro below supply
    // their own names. WriteHead refuses an empty name.
    return kEmpty;
}

template <class T>
const std::string& qvDictItemT<T>::GetValueFormat() const {
    return kEmpty;
}

// Strings take the escaping path and ignore the format. Numbers use the caller's format, so a
// double written with the default "%0.6lf" is rounded: 1.23456789 becomes 1.234568.
template <class T>
int32_t qvDictItemT<T>::Write(const qvStreamPtr& stream, const std::string& key,
                              int32_t indentLevel, const std::string& format) const {
    const std::string& name = GetTypeName();
    if constexpr (std::is_same_v<T, std::string>) {
        return WriteTextElement(stream, key, name, value_, MakeIndent(indentLevel), false, 0);
    } else {
        std::string indent;
        int32_t status = WriteHead(stream, key, name, indentLevel, indent, false, 0);
        if (status != 0) return status;
        try {
            stream->Write(FormatValue(format, value_));
        } catch (...) {
            return kNoStream;
        }
        return WriteCloseTag(stream, name);
    }
}

// The count is unused because a scalar has none.
template <class T>
int32_t qvDictItemT<T>::Read(qvParseFile& parser, uint32_t) {
    if constexpr (std::is_same_v<T, std::string>) {
        return ReadText(parser, GetTypeName(), value_);
    } else {
        T value;
        if (!ReadNumber(parser, value)) return kParseError;
        // Stored before the closing tag is read, so a wrong closing tag returns an error while the
        // new number is already in place. An unreadable number leaves the old one.
        value_ = value;
        return ReadNamedClose(parser, GetTypeName());
    }
}

// ---------------------------------------------------------------------------
// Lists

template <class T>
const std::string& qvDictListItemT<T>::GetTypeName() const {
    return kEmpty;
}

template <class T>
const std::string& qvDictListItemT<T>::GetValueFormat() const {
    return kEmpty;
}

// Each element goes on its own line, one tab deeper than the list, numbered from 0. The count in
// the opening tag must match the number of elements, as Read relies on it.
template <class T>
int32_t qvDictListItemT<T>::Write(const qvStreamPtr& stream, const std::string& key,
                                  int32_t indentLevel, const std::string& format) const {
    const std::string& name = GetTypeName();
    std::string indent;
    int32_t status = WriteHead(stream, key, name, indentLevel, indent, true,
                               static_cast<uint32_t>(values_.size()));
    if (status != 0) return status;
    try {
        // WriteHead ends without a line feed, so the elements' first line starts here. An empty
        // list gets this line feed too, which puts its closing tag on the next line.
        stream->Write(std::string("\n"));
        const std::string inner = indent + "\t";
        for (size_t i = 0; i < values_.size(); ++i) {
            if constexpr (std::is_same_v<T, std::string>) {
                status = WriteTextElement(stream, kEmpty, kValue, values_[i], inner, true,
                                          static_cast<uint32_t>(i));
                if (status != 0) return status;
            } else {
                status = WriteNumberedTag(stream, kEmpty, kValue, kIndex, inner,
                                          static_cast<uint32_t>(i));
                if (status != 0) return status;
                stream->Write(FormatValue(format, values_[i]));
                status = WriteTag(stream, kEmpty, kValue, kEmpty, false, true);
                if (status != 0) return status;
            }
        }
        // The last element ended its line, so the closing tag needs its own indentation here.
        stream->Write(indent);
    } catch (...) {
        return kNoStream;
    }
    return WriteCloseTag(stream, name);
}

// Elements are appended in text order. Fewer elements than count fail when the list's closing tag
// turns up too early, and more fail at the end. The old values go first, so after a failure the
// list holds the elements read up to that point.
template <class T>
int32_t qvDictListItemT<T>::Read(qvParseFile& parser, uint32_t count) {
    values_.clear();
    values_.reserve(count < kReserveLimit ? count : kReserveLimit);
    std::string name, key, attributeName, attributeValue;
    uint32_t number;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t status = ReadOpenTag(parser, name, key, attributeName, attributeValue, number);
        if (status != 0) return status;
        if (name != kValue) return kParseError;
        T value{};
        if constexpr (std::is_same_v<T, std::string>) {
            status = ReadText(parser, kValue, value);
            if (status != 0) return status;
        } else {
            if (!ReadNumber(parser, value)) return kParseError;
            status = ReadNamedClose(parser, kValue);
            if (status != 0) return status;
        }
        values_.push_back(std::move(value));
    }
    // Reads past the line feed and indentation in front of the closing tag, since ReadTag skips
    // white space first.
    return ReadNamedClose(parser, GetTypeName());
}

// The template bodies live in this source file, so other sources can link only against the types
// listed here. A new element type needs a line here, plus FormatValue and ReadNumber overloads if
// it is numeric.
template class qvDictItemT<signed char>;
template class qvDictItemT<unsigned char>;
template class qvDictItemT<short>;
template class qvDictItemT<unsigned short>;
template class qvDictItemT<int>;
template class qvDictItemT<unsigned int>;
template class qvDictItemT<double>;
template class qvDictItemT<std::string>;
template class qvDictListItemT<signed char>;
template class qvDictListItemT<unsigned char>;
template class qvDictListItemT<short>;
template class qvDictListItemT<unsigned short>;
template class qvDictListItemT<int>;
template class qvDictListItemT<unsigned int>;
template class qvDictListItemT<double>;
template class qvDictListItemT<std::string>;

// Clone copies the item with its copy constructor and answers a shortage of memory with null, so
// its callers have to check the result. The type name given here is what gets written and what the
// closing tag is compared with.
#define QV_DEFINE_DICT_ITEM(className, typeName, format)                        \
    qvDictItem* className::Clone() const {                                      \
        try {                                                                   \
            return new className(*this);                                        \
        } catch (const std::bad_alloc&) {                                       \
            return nullptr;                                                     \
        }                                                                       \
    }                                                                           \
    const std::string& className::GetTypeName() const { return typeName; }      \
    const std::string& className::GetValueFormat() const { return format; }

// A list shares the format of its scalar counterpart, because it is applied to single elements.
QV_DEFINE_DICT_ITEM(qvSInt8DictItem, kSInt8, kFormatHhd)
QV_DEFINE_DICT_ITEM(qvUInt8DictItem, kUInt8, kFormatHhu)
QV_DEFINE_DICT_ITEM(qvSInt16DictItem, kSInt16, kFormatHd)
QV_DEFINE_DICT_ITEM(qvUInt16DictItem, kUInt16, kFormatHu)
QV_DEFINE_DICT_ITEM(qvSInt32DictItem, kSInt32, kFormatD)
QV_DEFINE_DICT_ITEM(qvUInt32DictItem, kUInt32, kFormatU)
QV_DEFINE_DICT_ITEM(qvDoubleDictItem, kDouble, kFormatDouble)
QV_DEFINE_DICT_ITEM(qvStringDictItem, kString, kFormatS)
QV_DEFINE_DICT_ITEM(qvSInt8ListDictItem, kSInt8List, kFormatHhd)
QV_DEFINE_DICT_ITEM(qvUInt8ListDictItem, kUInt8List, kFormatHhu)
QV_DEFINE_DICT_ITEM(qvSInt16ListDictItem, kSInt16List, kFormatHd)
QV_DEFINE_DICT_ITEM(qvUInt16ListDictItem, kUInt16List, kFormatHu)
QV_DEFINE_DICT_ITEM(qvSInt32ListDictItem, kSInt32List, kFormatD)
QV_DEFINE_DICT_ITEM(qvUInt32ListDictItem, kUInt32List, kFormatU)
QV_DEFINE_DICT_ITEM(qvDoubleListDictItem, kDoubleList, kFormatDouble)
QV_DEFINE_DICT_ITEM(qvStringListDictItem, kStringList, kFormatS)
#undef QV_DEFINE_DICT_ITEM

// ---------------------------------------------------------------------------
// Raw data

qvRawDataDictItem::~qvRawDataDictItem() { Clear(); }

// Keeps pointer and size in step: no data means a null pointer and size 0. Resetting the pointer
// also makes a second call, such as the destructor's, harmless.
void qvRawDataDictItem::Clear() {
    delete[] data_;
    data_ = nullptr;
    size_ = 0;
}

// Stores a private copy of the bytes. A zero size or a null pointer empties the item.
void qvRawDataDictItem::SetData(uint32_t size, const uint8_t* data) {
    if (size == 0 || data == nullptr) {
        Clear();
        return;
    }
    // Copied before the old block is freed: the source may be the item's own bytes.
    uint8_t* copy = new (std::nothrow) uint8_t[size];
    // When memory runs out the item ends up empty; the previous bytes are not kept.
    if (copy == nullptr) {
        Clear();
        throw qvOutOfMemoryException(QV_HERE);
    }
    std::memcpy(copy, data, size);
    Clear();
    data_ = copy;
    size_ = size;
}

// Goes through SetData because a memberwise copy would give two items one block, which both
// destructors would free. Failing to allocate the item gives null, while failing to allocate its
// bytes throws.
qvDictItem* qvRawDataDictItem::Clone() const {
    qvRawDataDictItem* item = new (std::nothrow) qvRawDataDictItem();
    if (item == nullptr) return nullptr;
    try {
        item->SetData(size_, data_);
    } catch (...) {
        delete item;
        throw;
    }
    return item;
}

const std::string& qvRawDataDictItem::GetTypeName() const { return kRawData; }
const std::string& qvRawDataDictItem::GetValueFormat() const { return kEmpty; }

int32_t qvRawDataDictItem::Write(const qvStreamPtr& stream, const std::string& key,
                                 int32_t indentLevel, const std::string&) const {
    // An empty block has no written form; Read likewise refuses a count of 0.
    if (size_ == 0 || data_ == nullptr) return kParseError;
    std::string indent;
    int32_t status = WriteHead(stream, key, kRawData, indentLevel, indent, true, size_);
    if (status != 0) return status;
    try {
        static const char digits[] = "0123456789ABCDEF";
        std::string text;
        for (uint32_t i = 0; i < size_; ++i) {
            // Starts a new line before every 32nd byte, the first included, so a full line has 64
            // digits. 33 bytes make two lines, the second with two digits.
            if (i % 32 == 0) {
                text += '\n';
                text += indent;
                text += '\t';
            }
            text += digits[data_[i] >> 4];
            text += digits[data_[i] & 15];
            // Passes the text on in pieces of about 64 KB, so memory use does not grow with the
            // data. The break may fall inside a line, which does not show in the output.
            if (text.size() >= 65536) {
                stream->Write(text);
                text.clear();
            }
        }
        text += '\n';
        text += indent;
        stream->Write(text);
    } catch (...) {
        return kNoStream;
    }
    return WriteCloseTag(stream, kRawData);
}

// The item is emptied first and filled only after all bytes and the closing tag were read, so it
// stays empty after any failure.
int32_t qvRawDataDictItem::Read(qvParseFile& parser, uint32_t count) {
    Clear();
    if (count == 0) return kParseError;
    // The bytes are collected as they are read: a count larger than the input
    // ends at the input's end with a parse error, never with a huge allocation.
    std::vector<uint8_t> bytes;
    bytes.reserve(count < kReserveLimit ? count : kReserveLimit);
    for (uint32_t i = 0; i < count; ++i) {
        // White space may stand between bytes but not between the two digits of one: "AF 01" is
        // read as 175 and 1, while "A F" fails.
        parser.SkipSpace();
        uint8_t c, high, low;
        if (!parser.Peek(c)) return kParseError;
        if (!IsHex(c, high)) return kParseError;
        parser.Get(c);
        if (!parser.Peek(c)) return kParseError;
        if (!IsHex(c, low)) return kParseError;
        parser.Get(c);
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    int32_t status = ReadNamedClose(parser, kRawData);
    if (status != 0) return status;
    try {
        // The loop has collected exactly count bytes by now, so count is a valid size for the
        // vector's data.
        SetData(count, bytes.data());
    } catch (...) {
        return kParseError;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Binary doubles

qvDictItem* qvBinaryDoubleDictItem::Clone() const { return new qvBinaryDoubleDictItem(*this); }
const std::string& qvBinaryDoubleDictItem::GetTypeName() const { return kBinaryDouble; }
const std::string& qvBinaryDoubleDictItem::GetValueFormat() const { return kEmpty; }

// The caller's format is ignored, since the bytes have one fixed form.
int32_t qvBinaryDoubleDictItem::Write(const qvStreamPtr& stream, const std::string& key,
                                      int32_t indentLevel, const std::string&) const {
    std::string indent;
    int32_t status = WriteHead(stream, key, kBinaryDouble, indentLevel, indent, false, 0);
    if (status != 0) return status;
    try {
        stream->Write(DoubleBytes(value_));
    } catch (...) {
        return kNoStream;
    }
    return WriteCloseTag(stream, kBinaryDouble);
}

// The local variable protects value_ from a damaged or non-finite number. A wrong closing tag is
// noticed after the assignment.
int32_t qvBinaryDoubleDictItem::Read(qvParseFile& parser, uint32_t) {
    double value;
    if (ReadDoubleBytes(parser, value) != 0) return kParseError;
    value_ = value;
    return ReadNamedClose(parser, kBinaryDouble);
}

qvDictItem* qvBinaryDoubleListDictItem::Clone() const {
    // The copy constructor duplicates the values. Plain new reports a lack of memory by throwing
    // std::bad_alloc, where the macro's Clone returns null.
    return new qvBinaryDoubleListDictItem(*this);
}
const std::string& qvBinaryDoubleListDictItem::GetTypeName() const { return kBinaryDoubleList; }
const std::string& qvBinaryDoubleListDictItem::GetValueFormat() const { return kEmpty; }

int32_t qvBinaryDoubleListDictItem::Write(const qvStreamPtr& stream, const std::string& key,
                                          int32_t indentLevel, const std::string&) const {
    std::string indent;
    int32_t status = WriteHead(stream, key, kBinaryDoubleList, indentLevel, indent, true,
                               static_cast<uint32_t>(values_.size()));
    if (status != 0) return status;
    try {
        std::string text;
        // One value per line, without element tags or indexes, so the order alone identifies the
        // values.
        for (double v : values_) {
            text += '\n';
            text += indent;
            text += '\t';
            text += DoubleBytes(v);
            if (text.size() >= 65536) {
                stream->Write(text);
                text.clear();
            }
        }
        // An empty list leaves the text empty, so its closing tag follows the opening one on the
        // same line.
        if (!values_.empty()) {
            text += '\n';
            text += indent;
        }
        stream->Write(text);
    } catch (...) {
        return kNoStream;
    }
    return WriteCloseTag(stream, kBinaryDoubleList);
}

// Needs eight bytes for each declared value. Values read before a failure remain in the list.
int32_t qvBinaryDoubleListDictItem::Read(qvParseFile& parser, uint32_t count) {
    values_.clear();
    values_.reserve(count < kReserveLimit ? count : kReserveLimit);
    for (uint32_t i = 0; i < count; ++i) {
        double value;
        if (ReadDoubleBytes(parser, value) != 0) return kParseError;
        values_.push_back(value);
    }
    return ReadNamedClose(parser, kBinaryDoubleList);
}

// ---------------------------------------------------------------------------
// Two-dimensional lists

qvDictItem* qvDouble2DListDictItem::Clone() const { return new qvDouble2DListDictItem(*this); }
const std::string& qvDouble2DListDictItem::GetTypeName() const { return kDouble2DList; }
const std::string& qvDouble2DListDictItem::GetValueFormat() const { return kEmpty; }

int32_t qvDouble2DListDictItem::Write(const qvStreamPtr& stream, const std::string& key,
                                      int32_t indentLevel, const std::string&) const {
    std::string indent;
    int32_t status = WriteHead(stream, key, kDouble2DList, indentLevel, indent, true,
                               static_cast<uint32_t>(rows_.size()));
    if (status != 0) return status;
    try {
        stream->Write(std::string("\n"));
        for (size_t r = 0; r < rows_.size(); ++r) {
            // A row is written as an ordinary double list whose key is its row number, one level
            // deeper. The rows {1, 2} and {3} get the keys "0" and "1" and the counts 2 and 1.
            qvDoubleListDictItem row(rows_[r]);
            status = row.Write(stream, FormatC("%d", static_cast<int>(r)), indentLevel + 1,
                               kFormatDouble);
            if (status != 0) return status;
        }
        stream->Write(indent);
    } catch (...) {
        return kNoStream;
    }
    return WriteCloseTag(stream, kDouble2DList);
}

int32_t qvDouble2DListDictItem::Read(qvParseFile& parser, uint32_t count) {
    // Collects into a local list, so a failure inside a row leaves the item empty instead of
    // partly filled.
    rows_.clear();
    std::vector<std::vector<double>> rows;
    rows.reserve(count < kReserveLimit ? count : kReserveLimit);
    std::string name, key, attributeName, attributeValue;
    uint32_t number;
    for (uint32_t r = 0; r < count; ++r) {
        if (ReadOpenTag(parser, name, key, attributeName, attributeValue, number) != 0)
            return kParseError;
        // Stricter than the one-dimensional reader: rows must come in order without gaps, and the
        // count attribute is required because it gives the row's length.
        if (name != kDoubleList || attributeName != kCount || KeyNumber(key) != int64_t(r))
            return kParseError;
        // Saved in its own variable because reading the element tags below overwrites number with
        // each index. Rows may differ in length.
        uint32_t columns = number;
        std::vector<double> row;
        row.reserve(columns < kReserveLimit ? columns : kReserveLimit);
        for (uint32_t c = 0; c < columns; ++c) {
            if (ReadOpenTag(parser, name, key, attributeName, attributeValue, number) != 0)
                return kParseError;
            if (name != kValue || attributeName != kIndex || number != c) return kParseError;
            // ReadNumber looks at the very next character for a sign or a word, so blanks and line
            // feeds have to be gone before it is called.
            parser.SkipSpace();
            double value;
            if (!ReadNumber(parser, value)) return kParseError;
            row.push_back(value);
            if (ReadCloseTag(parser, name) != 0) return kParseError;
        }
        rows.push_back(std::move(row));
        if (ReadCloseTag(parser, name) != 0) return kParseError;
    }
    // The rows are taken over before the last closing tag is checked, so an error from that tag
    // leaves them in the item.
    rows_.swap(rows);
    return ReadNamedClose(parser, kDouble2DList) == 0 ? 0 : kParseError;
}

// ---------------------------------------------------------------------------
// Nested dictionaries

qvDictionaryDictItem::qvDictionaryDictItem() : dictionary_(new qvDictionary()) {}

// The item owns its dictionary, so a pointer to it is invalid once the item is gone.
qvDictionaryDictItem::~qvDictionaryDictItem() { delete dictionary_; }

// Stores a clone, and makes it before the old dictionary is deleted, because the argument may be
// that very dictionary or lie within it. If Clone returns null, the item is left without a
// dictionary and the call throws.
void qvDictionaryDictItem::SetDictionary(const qvDictionary& dictionary) {
    qvDictionary* copy = dictionary.Clone();
    delete dictionary_;
    dictionary_ = copy;
    if (copy == nullptr) throw qvOutOfMemoryException(QV_HERE);
}

// Takes ownership without copying, so the caller must not delete the object afterwards. Passing
// the dictionary already held has to do nothing, or it would be deleted and then kept. Null is
// accepted and leaves the item without one.
void qvDictionaryDictItem::AdoptDictionary(qvDictionary* dictionary) {
    if (dictionary == dictionary_) return;
    delete dictionary_;
    dictionary_ = dictionary;
}

qvDictItem* qvDictionaryDictItem::Clone() const {
    qvDictionaryDictItem* item = new (std::nothrow) qvDictionaryDictItem(NoDictionary{});
    if (item == nullptr) return nullptr;
    // SetDictionary makes the nested copy, since two items holding the same pointer would both
    // delete it. If that fails, the half-built item is freed before the exception goes on.
    if (dictionary_ != nullptr) {
        try {
            item->SetDictionary(*dictionary_);
        } catch (...) {
            delete item;
            throw;
        }
    }
    return item;
}

const std::string& qvDictionaryDictItem::GetTypeName() const { return kDictionary; }
const std::string& qvDictionaryDictItem::GetValueFormat() const { return kEmpty; }

int32_t qvDictionaryDictItem::Write(const qvStreamPtr& stream, const std::string& key,
                                    int32_t indentLevel, const std::string&) const {
    // This state arises after AdoptDictionary was given null or after an allocation failed.
    if (dictionary_ == nullptr) return kParseError;
    return dictionary_->WriteDictionary(stream, key, indentLevel);
}

int32_t qvDictionaryDictItem::Read(qvParseFile& parser, uint32_t) {
    // The old content is dropped before reading starts, so it is lost even if the new text turns
    // out to be malformed.
    delete dictionary_;
    dictionary_ = new (std::nothrow) qvDictionary();
    // Lack of memory has a status of its own here, apart from a parse error. The null pointer
    // stays in dictionary_, which the destructor and Write can handle.
    if (dictionary_ == nullptr) return 15;
    return dictionary_->ReadDictionary(parser, true);
}
