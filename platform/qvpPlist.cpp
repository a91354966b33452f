#include "qvpPlist.h"
#include "qvpPlistReaders.h"

#include "Utilities/qvAtomicFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <malloc.h>
#include <mutex>
#include <new>
#include <optional>
#include <plist/plist.h>
#include <random>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

size_t qvpUTF8Character(const unsigned char* s, size_t length, uint32_t& value) {
    if (length == 0) return 0;
    const unsigned char c = s[0];
    if (c < 0x80) {
        value = c;
        return 1;
    }
    size_t more = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2;
        value = c & 0x0F;
        if (c == 0xE0) low = 0xA0;   // no overlong form
        if (c == 0xED) high = 0x9F;  // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3;
        value = c & 0x07;
        if (c == 0xF0) low = 0x90;   // no overlong form
        if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (length - 1 < more || s[1] < low || s[1] > high) return 0;
    for (size_t k = 1; k <= more; ++k) {
        if (s[k] < 0x80 || s[k] > 0xBF) return 0;
        value = value << 6 | (s[k] & 0x3F);
    }
    return more + 1;
}

bool qvpTextIsUTF8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    uint32_t value = 0;
    for (size_t i = 0, size = 0; i < text.size(); i += size)
        if (!(size = qvpUTF8Character(s + i, text.size() - i, value))) return false;
    return true;
}


void qvpPlistAppendUTF8(std::string& out, unsigned long c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Whether c may stand in an XML text (XML 1.0's Char): a tab, a line end,
// or a character from U+0020 on, but the surrogates, U+FFFE and U+FFFF.
bool qvpPlistXMLChar(uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Where text stops being XML characters written in UTF-8 (every sequence
// complete, in its shortest form, no surrogate, nothing beyond U+10FFFF,
// each character one XML allows), or npos. character: the character XML
// does not allow found there, or kQvpPlistNoUTF8 for bytes that are no
// UTF-8.
size_t qvpPlistNotXMLText(const char* text, size_t length, uint32_t& character) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        if (s[i] >= 0x20 && s[i] < 0x80) {
            ++i;
            continue;
        }
        uint32_t value = 0;
        const size_t size = qvpUTF8Character(s + i, length - i, value);
        character = size ? value : kQvpPlistNoUTF8;
        if (!size || !qvpPlistXMLChar(value)) return i;
        i += size;
    }
    return std::string::npos;
}

// A character as a message names it: U+0001.
std::string qvpPlistCharacterName(uint32_t c) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    return name;
}

namespace {

// A number written as a text of its own: one that keeps its element's text,
// and a real libplist cannot write (NaN, an infinity, or one beyond 64-bit
// integers, which it would convert to one); a date that keeps its element's
// text alike (libplist holds a date as whole seconds of 32 bits from 2001,
// and a file's may lie outside them). libplist holds only a value, so such a
// value goes to libplist as a string holding a mark and its index in
// numbers, and the writer puts the element back in the mark's place.
struct qvpPlistNumberMarks {
    struct Number {
        const char* element;  // "integer", "real" or "date"
        std::string text;
    };
    std::string mark;
    std::vector<Number> numbers;
};

}  // namespace

// The text a real that libplist cannot write is written as: the shortest
// that reads back as the same double ("9.223372036854776e+18"), "nan",
// "inf" or "-inf" (which read back as no number, as the real is none).
std::string qvpPlistRealText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

namespace {

// Whether qvpPlistToNode hands a number to libplist as a mark.
bool qvpPlistMarked(const qvpPlist& value) {
    switch (value.GetType()) {
    case qvpPlistType::Integer: return value.HasNumberText();
    case qvpPlistType::Real: return value.HasNumberText() || !(std::fabs(value.GetReal()) < 9223372036854775808.0);
    case qvpPlistType::Date: return value.HasDateText();
    default: return false;
    }
}

// libplist's nodes of a value; none where libplist makes none (it was
// refused a block), what it made of the value freed.
plist_t qvpPlistToNode(const qvpPlist& value, qvpPlistNumberMarks& marks) {
    switch (value.GetType()) {
    case qvpPlistType::String:
        return plist_new_string(value.GetString().c_str());
    case qvpPlistType::Integer:
    case qvpPlistType::Real:
        if (value.HasNumberText() ||
            (value.GetType() == qvpPlistType::Real && !(std::fabs(value.GetReal()) < 9223372036854775808.0))) {
            const bool real = value.GetType() == qvpPlistType::Real;
            marks.numbers.push_back({real ? "real" : "integer",
                                     value.HasNumberText() ? value.NumberText() : qvpPlistRealText(value.GetReal())});
            return plist_new_string((marks.mark + std::to_string(marks.numbers.size() - 1) + "-").c_str());
        }
        if (value.GetType() == qvpPlistType::Integer) return plist_new_uint(static_cast<uint64_t>(value.GetInteger()));
        return plist_new_real(value.GetReal());
    case qvpPlistType::Boolean:
        return plist_new_bool(value.GetBoolean() ? 1 : 0);
    case qvpPlistType::Data:
        return plist_new_data(reinterpret_cast<const char*>(value.GetData().data()), value.GetData().size());
    case qvpPlistType::Date: {
        if (value.HasDateText()) {
            marks.numbers.push_back({"date", value.DateText()});
            return plist_new_string((marks.mark + std::to_string(marks.numbers.size() - 1) + "-").c_str());
        }
        // libplist holds whole seconds as 32 bits: later or earlier dates
        // are pinned to its range.
        double rel = value.GetDate() - kQvpPlistDateEpochOffset;
        if (!(rel == rel)) rel = 0;
        rel = std::min(std::max(rel, -2147483648.0), 2147483647.0);
        double whole = std::floor(rel);
        return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>((rel - whole) * 1e6));
    }
    case qvpPlistType::Array: {
        // Held until it is handed on: a mark's text may fail to be had.
        qvpPlistNodeHolder a;
        if (!(a.node = plist_new_array())) return nullptr;
        for (const qvpPlist& item : value.GetArray()) {
            plist_t node = qvpPlistToNode(item, marks);
            if (!node) return nullptr;
            plist_array_append_item(a.node, node);
        }
        return std::exchange(a.node, nullptr);
    }
    case qvpPlistType::Dictionary: {
        qvpPlistNodeHolder d;
        if (!(d.node = plist_new_dict())) return nullptr;
        for (const auto& [key, item] : value.GetDictionary()) {
            plist_t node = qvpPlistToNode(item, marks);
            if (!node) return nullptr;
            plist_dict_set_item(d.node, key.c_str(), node);
        }
        return std::exchange(d.node, nullptr);
    }
    case qvpPlistType::None:
        break;
    }
    return plist_new_string("");
}

// libplist's XML text of a list, a CR (of a string or a key: libplist
// writes none of its own) written as a reference, as XML reads a CR in a
// text as a line end.
std::string qvpPlistReturnsAsReferences(const char* xml, size_t length) {
    std::string text;
    text.reserve(length + 4 * size_t(std::count(xml, xml + length, '\r')));
    for (const char* at = xml; at < xml + length;) {
        const char* cr = static_cast<const char*>(std::memchr(at, '\r', size_t(xml + length - at)));
        text.append(at, cr ? cr : xml + length);
        if (!cr) break;
        text += "&#13;";
        at = cr + 1;
    }
    return text;
}

}  // namespace


namespace {

// The text of a number without the blanks around it: those Python's float()
// and int() read past, and so plistlib's <real> and <integer>: space, tab,
// the line ends (LF, VT, FF, CR, U+0085, U+2028, U+2029) and the spaces no
// one tells from a space (U+00A0, U+1680, U+2000 to U+200A, U+202F, U+205F,
// U+3000), no other (a zero-width space, U+200B, and U+FEFF are no blanks of
// a number).
std::string_view qvpNumberWithoutBlanks(std::string_view s) {
    const auto blankAt = [&s](size_t at) -> size_t {
        const auto c = static_cast<unsigned char>(s[at]);
        if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r') ? 1 : 0;
        uint32_t u = 0;
        const size_t size = qvpUTF8Character(reinterpret_cast<const unsigned char*>(s.data()) + at, s.size() - at, u);
        const bool blank = u == 0x85 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 ||
                           u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
        return size && blank ? size : 0;
    };
    size_t begin = 0;
    for (size_t size; begin < s.size() && (size = blankAt(begin)) > 0;) begin += size;
    // The end: past the last character that is no blank, found from the
    // end, so that a long text that is no number is not read through (a
    // blank's bytes after its first are never the first of a character).
    size_t end = s.size();
    while (end > begin) {
        size_t first = end - 1;
        while (first > begin && end - first < 4 && (static_cast<unsigned char>(s[first]) & 0xC0) == 0x80) --first;
        if (blankAt(first) != end - first) break;
        end = first;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

std::optional<double> qvpNumberFromText(std::string_view text) {
    const std::string_view s = qvpNumberWithoutBlanks(text);
    const char* start = s.data();
    const char* last = s.data() + s.size();
    // One sign at most: "+-2" is no number (from_chars takes no "+").
    const char* first = start < last && *start == '+' ? start + 1 : start;
    if (first >= last || (first != start && *first == '-')) return std::nullopt;
    double number = 0.0;
    const auto r = std::from_chars(first, last, number, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != last || !std::isfinite(number)) return std::nullopt;
    return number;
}

namespace {

// The whole number of a text qvpNumberFromText has read as a number: only its
// form is read here (blanks around, a sign, digits with an optional fraction,
// an optional exponent).
std::optional<int64_t> qvpWholeNumberOfNumberText(std::string_view s) {
    s = qvpNumberWithoutBlanks(s);
    const bool negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    // The digits before and after the point as one run, with the power of
    // ten that makes them the number.
    std::string digits;
    int64_t power = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) digits.push_back(s[i]);
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, --power) digits.push_back(s[i]);
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        const bool down = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        int64_t exponent = 0;  // held below 10^10: past it no digit count matters
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            if (exponent < 10000000000) exponent = exponent * 10 + (s[i] - '0');
        power += down ? -exponent : exponent;
    }
    const size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;  // "0", "-0.000", "0e5"
    size_t last = digits.size();
    while (digits[last - 1] == '0') --last, ++power;
    // A digit after the point that is not 0: a fraction, however small.
    if (power < 0) return std::nullopt;
    // 19 digits and more hold 10^19 or more, past 64 bits.
    const int64_t count = int64_t(last - first) + power;
    if (count > 19) return std::nullopt;
    uint64_t magnitude = 0;  // below 10^19, inside 64 bits unsigned
    for (size_t d = first; d < last; ++d) magnitude = magnitude * 10 + uint64_t(digits[d] - '0');
    for (int64_t p = 0; p < power; ++p) magnitude *= 10;
    const uint64_t bound = uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    if (magnitude > bound) return std::nullopt;
    return negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

}  // namespace

std::optional<int64_t> qvpWholeNumberFromText(std::string_view text) {
    if (!qvpNumberFromText(text)) return std::nullopt;
    return qvpWholeNumberOfNumberText(text);
}

qvpPlist qvpPlist::NumberElement(const std::string& text, bool real) {
    qvpPlist p;
    p.type_ = real ? qvpPlistType::Real : qvpPlistType::Integer;
    p.SetText(text);
    p.hasNumberText_ = true;
    const std::optional<double> number = qvpNumberFromText(text);
    p.numberRead_ = number.has_value();
    if (!number) {
        if (real) p.real_ = std::numeric_limits<double>::quiet_NaN();  // a real that is no number
        return p;
    }
    p.real_ = *number;
    // An <integer>'s whole number of 64 bits, read exactly from its digits.
    if (!real) p.integer_ = qvpWholeNumberOfNumberText(text).value_or(0);
    return p;
}

std::optional<double> qvpPlist::Number() const {
    if (type_ != qvpPlistType::Integer && type_ != qvpPlistType::Real) return std::nullopt;
    if (hasNumberText_) {
        if (!numberRead_) return std::nullopt;
        return real_;
    }
    if (type_ == qvpPlistType::Integer) return static_cast<double>(integer_);
    if (!std::isfinite(real_)) return std::nullopt;
    return real_;
}

std::optional<int64_t> qvpPlist::WholeNumber() const {
    if (type_ != qvpPlistType::Integer && type_ != qvpPlistType::Real) return std::nullopt;
    if (hasNumberText_) return numberRead_ ? qvpWholeNumberOfNumberText(GetString()) : std::nullopt;
    if (type_ == qvpPlistType::Integer) return integer_;
    // Whole, and inside 64 bits (2^63 is the first value past them).
    if (!std::isfinite(real_) || real_ != std::floor(real_) || real_ < -9223372036854775808.0 ||
        real_ >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<int64_t>(real_);
}

qvpPlist qvpPlist::String(const std::string& text) {
    qvpPlist p;
    p.type_ = qvpPlistType::String;
    p.SetText(text);
    return p;
}
qvpPlist qvpPlist::String(std::string&& text) {
    qvpPlist p;
    p.type_ = qvpPlistType::String;
    p.SetText(std::move(text));
    return p;
}
qvpPlist qvpPlist::Integer(int64_t value) {
    qvpPlist p;
    p.type_ = qvpPlistType::Integer;
    p.integer_ = value;
    return p;
}
qvpPlist qvpPlist::Real(double value) {
    qvpPlist p;
    p.type_ = qvpPlistType::Real;
    p.real_ = value;
    return p;
}
qvpPlist qvpPlist::Boolean(bool value) {
    qvpPlist p;
    p.type_ = qvpPlistType::Boolean;
    p.boolean_ = value;
    return p;
}
qvpPlist qvpPlist::Data(const std::vector<uint8_t>& bytes) {
    qvpPlist p;
    p.type_ = qvpPlistType::Data;
    if (!bytes.empty()) p.data_.Own() = bytes;
    return p;
}
qvpPlist qvpPlist::Date(double seconds) {
    qvpPlist p;
    p.type_ = qvpPlistType::Date;
    p.real_ = seconds;
    return p;
}
qvpPlist qvpPlist::DateElement(const std::string& text, double seconds) {
    qvpPlist p = Date(seconds);
    p.SetText(text);
    p.hasDateText_ = true;
    return p;
}
qvpPlist qvpPlist::MakeArray() {
    qvpPlist p;
    p.type_ = qvpPlistType::Array;
    return p;
}
qvpPlist qvpPlist::MakeDictionary() {
    qvpPlist p;
    p.type_ = qvpPlistType::Dictionary;
    return p;
}

const std::string& qvpPlist::GetString() const {
    static const std::string none;
    const std::string* held = text_.Get();
    return held ? *held : none;
}
const std::vector<uint8_t>& qvpPlist::GetData() const {
    static const std::vector<uint8_t> none;
    const std::vector<uint8_t>* held = data_.Get();
    return held ? *held : none;
}
void qvpPlist::SetText(std::string text) {
    text_ = {};
    if (!text.empty()) text_.Own() = std::move(text);
}

const qvpPlist::Array& qvpPlist::GetArray() const {
    static const Array none;
    const Array* held = array_.Get();
    return held ? *held : none;
}
qvpPlist::Array& qvpPlist::GetArray() { return array_.Own(); }
const qvpPlist::Dictionary& qvpPlist::GetDictionary() const {
    static const Dictionary none;
    const Dictionary* held = dict_.Get();
    return held ? *held : none;
}
qvpPlist::Dictionary& qvpPlist::GetDictionary() { return dict_.Own(); }

const qvpPlist* qvpPlist::Find(const std::string& key) const {
    if (type_ != qvpPlistType::Dictionary) return nullptr;
    const Dictionary& entries = GetDictionary();
    auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

void qvpPlist::Set(const std::string& key, const qvpPlist& value) {
    // The value may lie in this dictionary: it is taken before the
    // dictionary is made this value's own or changed.
    qvpPlist taken = value;
    if (type_ != qvpPlistType::Dictionary) *this = MakeDictionary();
    GetDictionary()[key] = std::move(taken);
}

bool qvpPlist::operator==(const qvpPlist& o) const {
    if (type_ != o.type_) return false;
    switch (type_) {
    case qvpPlistType::None: return true;
    case qvpPlistType::String: return GetString() == o.GetString();
    case qvpPlistType::Integer:
    case qvpPlistType::Real: {
        // Numbers are equal by value; two texts that are no number, by text.
        const std::optional<double> a = Number(), b = o.Number();
        if (a && b) return *a == *b && integer_ == o.integer_;
        return !a && !b && hasNumberText_ && o.hasNumberText_ && GetString() == o.GetString();
    }
    case qvpPlistType::Date: return real_ == o.real_;
    case qvpPlistType::Boolean: return boolean_ == o.boolean_;
    case qvpPlistType::Data: return GetData() == o.GetData();
    case qvpPlistType::Array: return GetArray() == o.GetArray();
    case qvpPlistType::Dictionary: return GetDictionary() == o.GetDictionary();
    }
    return false;
}

namespace {

// A text's bytes as the writer writes it: "&" as "&amp;", "<" and ">" as
// "&lt;" and "&gt;" (libplist), a CR as "&#13;" (qvpPlistReturnsAsReferences,
// the number elements' texts alike).
uint64_t qvpPlistWrittenText(const std::string& text) {
    uint64_t bytes = text.size();
    for (const char c : text) bytes += c == '&' || c == '\r' ? 4 : c == '<' || c == '>' ? 3 : 0;
    return bytes;
}

}  // namespace

qvpPlistWritten qvpPlistWrittenLeaf(const qvpPlist& value) {
    switch (value.GetType()) {
    case qvpPlistType::String:
        return {18 + qvpPlistWrittenText(value.GetString()), 1};  // <string>...</string>
    case qvpPlistType::Integer:
    case qvpPlistType::Real: {
        const bool real = value.GetType() == qvpPlistType::Real;
        const uint64_t tags = real ? 14 : 20;  // <real></real> or <integer></integer>, and the line end
        if (value.HasNumberText()) return {tags + qvpPlistWrittenText(value.NumberText()), 1};
        if (!real) return {tags + std::to_string(value.GetInteger()).size(), 1};
        // As qvpPlistToNode hands it on: a real libplist cannot write as
        // its own text, the others as libplist writes them ("%.17g", and
        // "0.0" for a zero).
        const double number = value.GetReal();
        if (!(std::fabs(number) < 9223372036854775808.0)) return {tags + qvpPlistRealText(number).size(), 1};
        if (number == 0.0) return {tags + 3, 1};
        return {tags + uint64_t(std::max(0, std::snprintf(nullptr, 0, "%.17g", number))), 1};
    }
    case qvpPlistType::Boolean:
        return {value.GetBoolean() ? 8u : 9u, 1};  // <true/> or <false/>
    case qvpPlistType::Date:
        // <date></date> and the line end around the element's text, or
        // libplist's 2024-12-30T09:13:20Z: seconds of 32 bits, years of four
        // digits.
        if (value.HasDateText()) return {14 + qvpPlistWrittenText(value.DateText()), 1};
        return {34, 1};
    case qvpPlistType::Data: {
        // <data> and </data> on lines of their own; between them the
        // base64 text, each line after as many tabs as the element's
        // levels, eight at the most, and the fewer bytes a line the more
        // tabs: counted as at eight tabs (9 bytes a line of 12 characters),
        // exact eight levels down and more, at most 1.75 times the bytes
        // written nearer the root.
        const uint64_t size = value.GetData().size();
        return {15 + (size + 2) / 3 * 4 + (size + 8) / 9 * 9, 2};
    }
    case qvpPlistType::Array:
    case qvpPlistType::Dictionary:
    case qvpPlistType::None:
        break;
    }
    return {18, 1};  // none is written as an empty <string>
}

uint64_t qvpPlistSavedLeaf(const qvpPlist& value) {
    // A text of more than 15 bytes takes its bytes on the heap.
    const auto heap = [](size_t length) { return length > 15 ? qvpPlistBlock(length + 1) : 0; };
    if (qvpPlistMarked(value)) {
        const size_t text = value.HasNumberText() || value.HasDateText() ? value.GetString().size()
                                                                          : qvpPlistRealText(value.GetReal()).size();
        return kQvpPlistNodeMemory + kQvpPlistMarkMemory + heap(text);
    }
    switch (value.GetType()) {
    case qvpPlistType::String:
        return kQvpPlistNodeMemory + qvpPlistBlock(value.GetString().size() + 1);
    case qvpPlistType::Data:
        return kQvpPlistNodeMemory + qvpPlistBlock(value.GetData().size());
    case qvpPlistType::None:
        return kQvpPlistNodeMemory + qvpPlistBlock(1);  // an empty string
    default:
        return kQvpPlistNodeMemory;
    }
}

namespace {

uint64_t qvpPlistAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// What a save of a value makes, as the binary reader costs a list: the
// lines it writes (bytes and lines, as qvpPlistWritten counts them) and
// libplist's nodes, every copy of a shared value its own.
struct qvpPlistSaveCost {
    uint64_t bytes = 0, lines = 0, nodes = 0;
};
qvpPlistSaveCost qvpPlistCostSave(const qvpPlist& value) {
    const bool dictionary = value.IsDictionary();
    if (!dictionary && !value.IsArray()) {
        const qvpPlistWritten written = qvpPlistWrittenLeaf(value);
        return {written.bytes, written.lines, qvpPlistSavedLeaf(value)};
    }
    const size_t count = dictionary ? value.GetDictionary().size() : value.GetArray().size();
    // <array/> or <dict/>, else the lines that open and close it.
    qvpPlistSaveCost cost{count == 0 ? (dictionary ? 8u : 9u) : (dictionary ? 15u : 17u), count == 0 ? 1u : 2u,
                          dictionary ? qvpPlistDictionaryNodes(count) : qvpPlistArrayNodes(count)};
    // Each value's lines a level in, a tab more each.
    const auto add = [&cost](const qvpPlist& item) {
        const qvpPlistSaveCost each = qvpPlistCostSave(item);
        cost.bytes = qvpPlistAdd(cost.bytes, qvpPlistAdd(each.bytes, each.lines));
        cost.lines = qvpPlistAdd(cost.lines, each.lines);
        cost.nodes = qvpPlistAdd(cost.nodes, each.nodes);
    };
    if (!dictionary) {
        for (const qvpPlist& item : value.GetArray()) add(item);
        return cost;
    }
    for (const auto& [key, item] : value.GetDictionary()) {
        cost.bytes = qvpPlistAdd(cost.bytes, 13 + qvpPlistWrittenText(key));  // <key>...</key> a level in
        cost.lines = qvpPlistAdd(cost.lines, 1);
        cost.nodes = qvpPlistAdd(cost.nodes, qvpPlistKeyNode(key.size()));
        add(item);
    }
    return cost;
}

// What a save of a value takes at its height: libplist's nodes and the
// text twice (libplist's and its copy, or the copy and the text handed on).
uint64_t qvpPlistSaveMemory(const qvpPlist& value) {
    const qvpPlistSaveCost cost = qvpPlistCostSave(value);
    const uint64_t text = qvpPlistAdd(kQvpPlistXMLFrame, cost.bytes);
    return qvpPlistAdd(cost.nodes, qvpPlistAdd(text, text));
}

// Whether the memory a save takes can be had now. libplist takes the
// blocks of its nodes unchecked, and a block refused would end the program
// where it is used: so the save first maps as much (and a quarter more, for
// the allocator's own) and lets it go, untouched, and a save that cannot
// have it is refused before libplist makes anything. The map is asked of
// the system itself, as the allocator asks it for room: what a process may
// hold and what the system may promise are those its blocks are had of.
bool qvpPlistSaveFits(uint64_t needed) {
    const uint64_t asked = qvpPlistAdd(needed, needed / 4 + (uint64_t(1) << 20));
    if (asked > uint64_t(std::numeric_limits<ptrdiff_t>::max())) return false;
    void* room = ::mmap(nullptr, size_t(asked), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED) return false;
    ::munmap(room, size_t(asked));
    return true;
}

// The save's text of a value; false where libplist made none (it was
// refused a block).
bool qvpPlistWriteXML(const qvpPlist& value, std::string& written) {
    static std::mutex seedMutex;
    static std::mt19937_64 seed{std::random_device{}()};
    for (int attempt = 0;; ++attempt) {
        qvpPlistNumberMarks marks;
        {
            std::lock_guard<std::mutex> lock(seedMutex);
            char mark[40];
            std::snprintf(mark, sizeof mark, "qvp-number-%016llx-", static_cast<unsigned long long>(seed()));
            marks.mark = mark;
        }
        qvpPlistNodeHolder root;
        root.node = qvpPlistToNode(value, marks);
        if (!root.node) return false;
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root.node, &xml, &length);
        if (!xml) return false;
        // libplist's text is freed however its copy ends, and once it is
        // copied: the text is not held three times while its numbers are
        // put in their places.
        std::unique_ptr<char, void (*)(char*)> held(xml, plist_to_xml_free);
        std::string text = qvpPlistReturnsAsReferences(xml, length);
        held.reset();
        if (marks.numbers.empty()) {
            written = std::move(text);
            return true;
        }
        // Each mark stands as a <string> of its own, once; a text of the
        // list that happens to hold the mark makes another mark be drawn
        // (sixteen draws that all meet a text are beyond chance). One pass
        // over the text puts each element in its mark's place.
        const std::string close = "-</string>";
        // The text with each mark's <string> given its element: its room
        // had at once, so that it is had once.
        size_t room = text.size();
        for (size_t i = 0; i < marks.numbers.size(); ++i) {
            const qvpPlistNumberMarks::Number& number = marks.numbers[i];
            room += 5 + 2 * std::strlen(number.element) + size_t(qvpPlistWrittenText(number.text));
            room -= std::min(room, 8 + marks.mark.size() + std::to_string(i).size() + close.size());
        }
        std::string out;
        out.reserve(room);
        std::vector<bool> placed(marks.numbers.size(), false);
        bool clash = false;
        size_t from = 0;
        for (size_t at = text.find(marks.mark); at != std::string::npos && !clash; at = text.find(marks.mark, from)) {
            size_t index = 0;
            const char* digits = text.data() + at + marks.mark.size();
            const auto r = std::from_chars(digits, text.data() + text.size(), index);
            const size_t end = size_t(r.ptr - text.data());
            clash = at < 8 || text.compare(at - 8, 8, "<string>") != 0 || r.ec != std::errc() ||
                    index >= placed.size() || placed[index] || text.compare(end, close.size(), close) != 0;
            if (clash) break;
            placed[index] = true;
            out.append(text, from, at - 8 - from);
            const qvpPlistNumberMarks::Number& number = marks.numbers[index];
            const char* name = number.element;
            out.append("<").append(name).append(">");
            for (char c : number.text) {
                if (c == '&') out += "&amp;";
                else if (c == '<') out += "&lt;";
                else if (c == '>') out += "&gt;";
                else if (c == '\r') out += "&#13;";
                else out.push_back(c);
            }
            out.append("</").append(name).append(">");
            from = end + close.size();
        }
        clash = clash || std::find(placed.begin(), placed.end(), false) != placed.end();
        if (clash && attempt < 16) continue;
        out.append(text, from, std::string::npos);
        written = clash ? std::move(text) : std::move(out);
        return true;
    }
}

}  // namespace

void qvpPlistShareOneAllocatorArena() { ::mallopt(M_ARENA_MAX, 1); }

std::string qvpPlistToXML(const qvpPlist& value) {
    std::string text;
    if (!qvpPlistSaveFits(qvpPlistSaveMemory(value)) || !qvpPlistWriteXML(value, text)) throw std::bad_alloc();
    return text;
}

namespace {

// A text as a message shows it: each character no property list can hold
// named (<U+0001>), each byte that is no UTF-8 too (<byte FF>), a long text
// cut after its first 60 characters ("...").
std::string qvpPlistShownText(const std::string& text) {
    std::string shown;
    for (size_t i = 0, shownCharacters = 0; i < text.size(); ++shownCharacters) {
        if (shownCharacters == 60) {
            shown += "...";
            break;
        }
        uint32_t c = 0;
        const size_t size = qvpUTF8Character(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i, c);
        if (size && qvpPlistXMLChar(c)) {
            shown.append(text, i, size);
            i += size;
            continue;
        }
        char byte[16];
        std::snprintf(byte, sizeof byte, "<byte %02X>", unsigned(uint8_t(text[i])));
        shown += size ? std::string("<").append(qvpPlistCharacterName(c)).append(">") : std::string(byte);
        i += size ? size : 1;
    }
    return shown;
}

// Where a value stands in the list, as a message names it: "Displays",
// entry 2, "Name".
std::string qvpPlistPlace(const std::vector<std::string>& place) {
    std::string where;
    for (const std::string& step : place) where += (where.empty() ? "" : ", ") + step;
    return where;
}

// Why a text cannot be written so that it reads back, or nothing.
std::string qvpPlistUnwritableText(const std::string& text) {
    uint32_t character = 0;
    if (qvpPlistNotXMLText(text.data(), text.size(), character) == std::string::npos) return {};
    return character == kQvpPlistNoUTF8 ? "bytes that are no UTF-8"
                                        : qvpPlistCharacterName(character) + ", which a property list cannot hold";
}

// A date as a message shows it: its day and time in UTC to the second, the
// fraction of a second after it when there is one ("2024-12-30 09:13:20.25
// UTC"); one that no calendar day holds, as seconds since 1970.
std::string qvpPlistDateShown(double seconds) {
    char text[96];
    if (!(std::fabs(seconds) < 1e15)) {
        std::snprintf(text, sizeof text, "%g seconds from 1970", seconds);
        return text;
    }
    const double whole = std::floor(seconds);
    const time_t at = static_cast<time_t>(whole);
    struct tm day {};
    if (!::gmtime_r(&at, &day)) {
        std::snprintf(text, sizeof text, "%.0f seconds from 1970", whole);
        return text;
    }
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(day.tm_year) + 1900,
                  day.tm_mon + 1, day.tm_mday, day.tm_hour, day.tm_min, day.tm_sec);
    std::string shown = text;
    if (seconds != whole) {
        // The fraction as %g writes it, from its point ("0.25" gives ".25").
        std::snprintf(text, sizeof text, "%.6g", seconds - whole);
        const char* point = std::strchr(text, '.');
        shown += point ? point : "";
    }
    return shown + " UTC";
}

// The first text in value that no reader of property lists reads back, as
// a message says it; empty where there is none.
std::string qvpPlistUnwritable(const qvpPlist& value, std::vector<std::string>& place) {
    const auto at = [&] { return place.empty() ? std::string() : " at " + qvpPlistPlace(place); };
    switch (value.GetType()) {
    case qvpPlistType::String: {
        const std::string why = qvpPlistUnwritableText(value.GetString());
        return why.empty() ? why : "the text \"" + qvpPlistShownText(value.GetString()) + "\"" + at() + " holds " + why;
    }
    case qvpPlistType::Integer:
    case qvpPlistType::Real: {
        if (!value.HasNumberText()) return {};
        const std::string why = qvpPlistUnwritableText(value.NumberText());
        return why.empty() ? why
                           : "the number \"" + qvpPlistShownText(value.NumberText()) + "\"" + at() + " holds " + why;
    }
    case qvpPlistType::Date: {
        // A date read from a file's text is written as that text, whatever
        // its year: a save keeps what it does not own as the file holds it.
        if (value.HasDateText()) {
            const std::string why = qvpPlistUnwritableText(value.DateText());
            return why.empty() ? why
                               : "the date \"" + qvpPlistShownText(value.DateText()) + "\"" + at() + " holds " + why;
        }
        // A list holds a date as whole seconds of 32 bits from 2001: no
        // other is written (as the nearest it holds, or cut to the second).
        const double since2001 = value.GetDate() - kQvpPlistDateEpochOffset;
        if (!(since2001 >= -2147483648.0 && since2001 <= 2147483647.0))
            return "the date " + qvpPlistDateShown(value.GetDate()) + at() +
                   " lies outside 1932-12-13 to 2069-01-19, which a property list cannot hold";
        if (since2001 != std::floor(since2001))
            return "the date " + qvpPlistDateShown(value.GetDate()) + at() +
                   " holds a fraction of a second, which a property list cannot hold";
        return {};
    }
    case qvpPlistType::Array:
        for (size_t i = 0; i < value.GetArray().size(); ++i) {
            place.push_back("entry " + std::to_string(i + 1));
            const std::string why = qvpPlistUnwritable(value.GetArray()[i], place);
            place.pop_back();
            if (!why.empty()) return why;
        }
        return {};
    case qvpPlistType::Dictionary:
        for (const auto& [key, item] : value.GetDictionary()) {
            const std::string keyWhy = qvpPlistUnwritableText(key);
            if (!keyWhy.empty()) return "the key \"" + qvpPlistShownText(key) + "\"" + at() + " holds " + keyWhy;
            place.push_back("\"" + key + "\"");
            const std::string why = qvpPlistUnwritable(item, place);
            place.pop_back();
            if (!why.empty()) return why;
        }
        return {};
    default:
        return {};
    }
}

}  // namespace

bool qvpPlistToXML(const qvpPlist& value, std::string& xml, std::string* why) {
    const uint64_t needed = qvpPlistSaveMemory(value);
    try {
        std::vector<std::string> place;
        const std::string unwritable = qvpPlistUnwritable(value, place);
        if (!unwritable.empty()) {
            if (why) *why = unwritable;
            return false;
        }
        std::string text;
        if (qvpPlistSaveFits(needed) && qvpPlistWriteXML(value, text)) {
            xml = std::move(text);
            return true;
        }
    } catch (const std::bad_alloc&) {
        // Whatever the save made is freed: it fails as one refused a block.
    }
    if (why) *why = "not enough memory to write the list (its save takes " + std::to_string(needed) + " bytes)";
    return false;
}

namespace {

std::mutex& qvpWriteNotesMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<qvpWriteNote>& qvpWriteNotes() {
    static std::vector<qvpWriteNote> notes;
    return notes;
}
std::atomic<bool> gQvpWriteNotesKept{false};
bool qvpNoteWrite(const std::string& path, bool written, const std::string& why, size_t commentLine = 0) {
    if (!gQvpWriteNotesKept) return written;
    std::lock_guard<std::mutex> lock(qvpWriteNotesMutex());
    qvpWriteNotes().push_back(
        {path, written, written ? std::string() : why.empty() ? "not written" : why, written ? commentLine : 0});
    return written;
}

// Where the XML list in the file at path holds its first comment, which
// the XML list of bytes does not keep: 0 where either is no XML list in
// UTF-8 (or a single-byte encoding), or the file holds no comment.
size_t qvpCommentDropped(const std::string& path, const std::string& bytes) {
    if (bytes.compare(0, 5, "<?xml") != 0 || bytes.find("<!--") != std::string::npos) return 0;
    std::vector<uint8_t> old;
    if (!qvpReadWholeFile(path, old)) return 0;
    const std::string_view text(reinterpret_cast<const char*>(old.data()), old.size());
    const size_t at = text.find("<!--");
    if (at == std::string_view::npos || text.find("<plist") == std::string_view::npos) return 0;
    return qvpPlistLineAt(text.data(), text.size(), at);
}

}  // namespace

void qvpKeepWriteNotes() { gQvpWriteNotesKept = true; }

bool qvpNoteWriteRefused(const std::string& path, const std::string& why) { return qvpNoteWrite(path, false, why); }

size_t qvpWriteNoteCount() {
    std::lock_guard<std::mutex> lock(qvpWriteNotesMutex());
    return qvpWriteNotes().size();
}

std::vector<qvpWriteNote> qvpWriteNotesSince(size_t first) {
    std::lock_guard<std::mutex> lock(qvpWriteNotesMutex());
    const std::vector<qvpWriteNote>& notes = qvpWriteNotes();
    return first >= notes.size() ? std::vector<qvpWriteNote>() : std::vector<qvpWriteNote>(notes.begin() + first, notes.end());
}

void qvpForgetWriteNotes() {
    std::vector<qvpWriteNote> forgotten;
    std::lock_guard<std::mutex> lock(qvpWriteNotesMutex());
    qvpWriteNotes().swap(forgotten);  // its memory goes too
}

bool qvpWriteFileAtomic(const std::string& path, const std::string& bytes, unsigned mode, std::string* why) {
    std::string reason;
    const size_t commentLine = gQvpWriteNotesKept ? qvpCommentDropped(path, bytes) : 0;
    const bool written = qvWriteBytesAtomically(path, bytes, static_cast<mode_t>(mode & 0777), &reason);
    if (why && !written) *why = reason;
    return qvpNoteWrite(path, written, reason, commentLine);
}

bool qvpWriteFileAtomicWith(const std::string& path,
                            const std::function<bool(const std::string& temporary, std::string& why)>& write,
                            unsigned mode, std::string* why) {
    // The other writer makes its file in a private folder beside path; its
    // bytes then go through the one writer, which keeps the old file's owner,
    // group, access list and mode.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "/." + base + ".XXXXXX";
    std::vector<char> dir(pattern.begin(), pattern.end());
    dir.push_back('\0');
    if (::mkdtemp(dir.data()) == nullptr) {
        const std::string reason = std::strerror(errno);
        if (why) *why = reason;
        return qvpNoteWrite(path, false, reason);
    }
    const std::string temporary = std::string(dir.data()) + "/" + base;
    std::string reason;
    std::vector<uint8_t> bytes;
    bool ok = write(temporary, reason);
    if (ok && !qvpReadWholeFile(temporary, bytes)) {
        reason = std::strerror(errno);
        ok = false;
    }
    ::unlink(temporary.c_str());
    ::rmdir(dir.data());
    if (ok)
        ok = qvWriteBytesAtomically(path, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                    static_cast<mode_t>(mode & 0777), &reason);
    if (!ok) {
        if (reason.empty()) reason = "the file could not be made";
        if (why) *why = reason;
    }
    return qvpNoteWrite(path, ok, reason);
}
