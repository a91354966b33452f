#include "qvpPlist.h"

#include "Utilities/qvAtomicFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <plist/plist.h>
#include <random>
#include <set>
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

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
constexpr double kQvpPlistDateEpochOffset = 978307200.0;
constexpr int kQvpPlistMaxDepth = 256;
// The written form of a list puts a tab before each value for each level it
// is nested in, so its text grows by the values' depths summed, and libplist
// grows the text it writes by copying it: a list 250 levels deep around
// 100,000 numbers would take minutes to save. Lists whose depths sum beyond
// this are refused; the suite's own files stay far below it.
constexpr size_t kQvpPlistMaxLevels = 2000000;
std::string qvpPlistTooManyLevels() {
    return "property list too large: its values lie more than " + std::to_string(kQvpPlistMaxLevels) +
           " levels deep in all";
}

struct qvpPlistNodeHolder {
    plist_t node = nullptr;
    ~qvpPlistNodeHolder() {
        if (node) plist_free(node);
    }
};

// The seconds since 2001 of a date node. libplist keeps them as a double but
// hands them out as 32-bit seconds and the magnitude of the fraction, so the
// double is read from the node's binary form (a date object: 0x33 and eight
// big-endian bytes after the 8-byte signature).
bool qvpPlistDateSeconds(plist_t node, double& seconds) {
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    const bool ok = bin && length >= 17 && std::memcmp(bin, "bplist00", 8) == 0 && uint8_t(bin[8]) == 0x33;
    if (ok) {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | uint8_t(bin[9 + i]);
        std::memcpy(&seconds, &bits, sizeof seconds);
    }
    plist_to_bin_free(bin);
    return ok;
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

constexpr uint32_t kQvpPlistNoUTF8 = 0xFFFFFFFF;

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

// A binary list's text (a string or a key) that is no XML text: libplist
// keeps its bytes as they are, and the XML text written of them would be no
// XML (every reader, this one too, refuses it), so the list is refused as it
// is read.
bool qvpPlistBinaryTextIsXML(const char* text, size_t length, std::string* error) {
    uint32_t character = 0;
    if (qvpPlistNotXMLText(text, length, character) == std::string::npos) return true;
    if (error)
        *error = character == kQvpPlistNoUTF8
                     ? "a text that is not UTF-8 in a binary property list"
                     : "a text holding " + qvpPlistCharacterName(character) +
                           ", which XML does not allow, in a binary property list";
    return false;
}

// A binary list's integer of 64 bits or more whose top bit is set: libplist
// keeps whether its file held it signed (8 bytes: negative) or unsigned (16
// bytes), and tells it only in the XML it writes of it. Asked of such
// integers alone.
bool qvpPlistBinaryIntegerIsNegative(plist_t node) {
    plist_t copy = plist_copy(node);
    char* xml = nullptr;
    uint32_t length = 0;
    if (copy) plist_to_xml(copy, &xml, &length);
    const bool negative = xml && std::string_view(xml, length).find("<integer>-") != std::string_view::npos;
    if (xml) plist_to_xml_free(xml);
    if (copy) plist_free(copy);
    return negative;
}

// A binary list's value, as libplist read it. levels: the depths of the
// values read so far, summed.
bool qvpPlistFromNode(plist_t node, qvpPlist& out, int depth, std::string* error, size_t& levels) {
    if (depth > kQvpPlistMaxDepth) {
        if (error) *error = "property list nested too deeply";
        return false;
    }
    levels += size_t(depth);
    if (levels > kQvpPlistMaxLevels) {
        if (error)
            *error = qvpPlistTooManyLevels();
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        out = qvpPlist::Boolean(v != 0);
        return true;
    }
    case PLIST_UINT:
    case PLIST_REAL: {
        const bool real = plist_get_node_type(node) == PLIST_REAL;
        if (real) {
            double v = 0;
            plist_get_real_val(node, &v);
            out = qvpPlist::Real(v);
        } else {
            uint64_t v = 0;
            plist_get_uint_val(node, &v);
            // Past 2^63 lies a negative number of 8 bytes, or an unsigned one
            // of 16 that no integer of 64 bits holds: that one is kept as its
            // text, a whole number out of range, never wrapped to a negative.
            if (v > uint64_t(std::numeric_limits<int64_t>::max()) && !qvpPlistBinaryIntegerIsNegative(node))
                out = qvpPlist::NumberElement(std::to_string(v), false);
            else
                out = qvpPlist::Integer(static_cast<int64_t>(v));
        }
        return true;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        if (s && !qvpPlistBinaryTextIsXML(s, static_cast<size_t>(length), error)) return false;
        out = qvpPlist::String(s ? std::string(s, static_cast<size_t>(length)) : std::string());
        return true;
    }
    case PLIST_KEY: {
        char* s = nullptr;
        plist_get_key_val(node, &s);
        const bool text = !s || qvpPlistBinaryTextIsXML(s, std::strlen(s), error);
        if (text) out = qvpPlist::String(s ? s : "");
        free(s);
        return text;
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t n = 0;
        plist_get_data_val(node, &d, &n);
        std::vector<uint8_t> bytes;
        if (d && n) bytes.assign(reinterpret_cast<uint8_t*>(d), reinterpret_cast<uint8_t*>(d) + n);
        free(d);
        out = qvpPlist::Data(bytes);
        return true;
    }
    case PLIST_DATE: {
        // A date beyond what a saved list can hold is refused.
        double rel = 0;
        if (!qvpPlistDateSeconds(node, rel) || !(rel >= -2147483648.0 && rel <= 2147483647.0)) {
            if (error) *error = "date outside 1932-12-13 to 2069-01-19";
            return false;
        }
        out = qvpPlist::Date(kQvpPlistDateEpochOffset + rel);
        return true;
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        out = qvpPlist::Integer(static_cast<int64_t>(v));
        return true;
    }
    case PLIST_ARRAY: {
        out = qvpPlist::MakeArray();
        uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            qvpPlist item;
            plist_t child = plist_array_get_item(node, i);
            if (!child || !qvpPlistFromNode(child, item, depth + 1, error, levels))
                return false;
            out.GetArray().push_back(std::move(item));
        }
        return true;
    }
    case PLIST_DICT: {
        out = qvpPlist::MakeDictionary();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool ok = true;
        while (it) {
            char* key = nullptr;
            plist_t child = nullptr;
            plist_dict_next_item(node, it, &key, &child);
            if (!key) break;
            qvpPlist item;
            if (!qvpPlistBinaryTextIsXML(key, std::strlen(key), error) || !child ||
                !qvpPlistFromNode(child, item, depth + 1, error, levels)) {
                free(key);
                ok = false;
                break;
            }
            out.GetDictionary()[key] = std::move(item);
            free(key);
        }
        free(it);
        return ok;
    }
    default:
        if (error) *error = "unsupported property-list node";
        return false;
    }
}

// A number that keeps its element's text is written as that text: libplist
// holds only a value, so such a number goes to libplist as a string holding
// a mark and its index in numbers, and the writer puts the element back in
// the mark's place.
struct qvpPlistNumberMarks {
    std::string mark;
    std::vector<const qvpPlist*> numbers;
};

plist_t qvpPlistToNode(const qvpPlist& value, qvpPlistNumberMarks& marks) {
    switch (value.GetType()) {
    case qvpPlistType::String:
        return plist_new_string(value.GetString().c_str());
    case qvpPlistType::Integer:
    case qvpPlistType::Real:
        if (value.HasNumberText()) {
            marks.numbers.push_back(&value);
            return plist_new_string((marks.mark + std::to_string(marks.numbers.size() - 1) + "-").c_str());
        }
        if (value.GetType() == qvpPlistType::Integer) return plist_new_uint(static_cast<uint64_t>(value.GetInteger()));
        return plist_new_real(value.GetReal());
    case qvpPlistType::Boolean:
        return plist_new_bool(value.GetBoolean() ? 1 : 0);
    case qvpPlistType::Data:
        return plist_new_data(reinterpret_cast<const char*>(value.GetData().data()), value.GetData().size());
    case qvpPlistType::Date: {
        // libplist holds whole seconds as 32 bits: later or earlier dates
        // are pinned to its range.
        double rel = value.GetDate() - kQvpPlistDateEpochOffset;
        if (!(rel == rel)) rel = 0;
        rel = std::min(std::max(rel, -2147483648.0), 2147483647.0);
        double whole = std::floor(rel);
        return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>((rel - whole) * 1e6));
    }
    case qvpPlistType::Array: {
        plist_t a = plist_new_array();
        for (const qvpPlist& item : value.GetArray()) plist_array_append_item(a, qvpPlistToNode(item, marks));
        return a;
    }
    case qvpPlistType::Dictionary: {
        plist_t d = plist_new_dict();
        for (const auto& [key, item] : value.GetDictionary())
            plist_dict_set_item(d, key.c_str(), qvpPlistToNode(item, marks));
        return d;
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
    text.reserve(length);
    for (const char* at = xml; at < xml + length;) {
        const char* cr = static_cast<const char*>(std::memchr(at, '\r', size_t(xml + length - at)));
        text.append(at, cr ? cr : xml + length);
        if (!cr) break;
        text += "&#13;";
        at = cr + 1;
    }
    return text;
}

uint64_t qvpPlistBigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// libplist reads a binary list's object anew for every reference to it, so
// a list whose arrays each refer twice to the array below them doubles its
// tree with every level (136 bytes hold 16,777,215 values), and builds all
// of it before the reader's limits see a value. Such a list is walked
// first: the trailer, the offset table and the objects' references are read
// here, every offset, count and size checked against the bytes, and each
// object is costed once (its references followed as a graph, one back to
// an object being walked refused) for what its copies come to: the values,
// their depths summed, how deep they go, and the bytes of the texts and
// data counted where each is used. A list beyond the limits is refused
// before libplist sees it, at a cost by its objects, not by their copies.
class qvpPlistBinaryWalk {
public:
    qvpPlistBinaryWalk(const uint8_t* bytes, size_t size, std::string* error)
        : b_(bytes), size_(size), error_(error),
          byteLimit_(std::max<uint64_t>(size, kSharedBytes)) {}

    bool Within() {
        constexpr size_t kHead = 8, kTrailer = 32;
        if (size_ < kHead + kTrailer || std::memcmp(b_, "bplist00", kHead) != 0) {
            Broken();
            return false;
        }
        const uint8_t* trailer = b_ + size_ - kTrailer;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = qvpPlistBigEndian(trailer + 8, 8);
        const uint64_t root = qvpPlistBigEndian(trailer + 16, 8);
        table_ = qvpPlistBigEndian(trailer + 24, 8);
        const uint64_t end = size_ - kTrailer;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count_ == 0 || root >= count_ ||
            table_ < kHead || table_ >= end || count_ > (end - table_) / offsetSize_) {
            Broken();
            return false;
        }
        costs_.assign(size_t(count_), Cost());
        return Walk(root, 0) != nullptr;
    }

private:
    // What an object expands to: the values of its tree (itself one), their
    // depths below it summed (both held at most at kCap), the texts' and
    // data's bytes, the levels of containers below it.
    struct Cost {
        uint32_t values = 0;
        uint32_t levels = 0;
        uint64_t bytes = 0;
        uint16_t height = 0;
        uint8_t type = 0;   // the object's marker's high half
        uint8_t state = 0;  // 0 not met, 1 being walked, 2 costed
    };
    static constexpr uint32_t kCap = uint32_t(kQvpPlistMaxLevels) + 2;
    // The texts and data a list may expand to, each counted where it is
    // used: 64 MiB, or the list's own size when larger (a list that refers
    // to each object once never comes to more than its size).
    static constexpr uint64_t kSharedBytes = uint64_t(64) << 20;
    static uint32_t Capped(uint64_t n) { return uint32_t(std::min<uint64_t>(n, kCap)); }

    const Cost* Broken() { return Fail("not a property list"); }
    const Cost* Fail(const std::string& why) {
        if (error_) *error_ = why;
        return nullptr;
    }

    // The object at index, reached depth levels below the root.
    const Cost* Walk(uint64_t index, int depth) {
        if (index >= count_) return Broken();
        Cost& cost = costs_[size_t(index)];
        if (cost.state == 1) return Broken();  // a list that holds itself
        if (depth > kQvpPlistMaxDepth || (cost.state == 2 && depth + cost.height > kQvpPlistMaxDepth))
            return Fail("property list nested too deeply");
        if (cost.state == 2) return &cost;

        const uint64_t at = qvpPlistBigEndian(b_ + table_ + index * offsetSize_, offsetSize_);
        if (at < 8 || at >= table_) return Broken();
        const uint8_t type = b_[at] >> 4;
        uint64_t length = b_[at] & 0x0F;
        uint64_t start = at + 1;
        const bool sized = type == 0x4 || type == 0x5 || type == 0x6 || type == 0xA || type == 0xC || type == 0xD;
        if (sized && length == 0x0F) {
            // The length follows as an integer object of 1, 2, 4 or 8 bytes.
            if (start >= table_ || (b_[start] >> 4) != 0x1 || (b_[start] & 0x0F) > 3) return Broken();
            const uint64_t width = uint64_t(1) << (b_[start] & 0x0F);
            if (width > table_ - start - 1) return Broken();
            length = qvpPlistBigEndian(b_ + start + 1, size_t(width));
            start += 1 + width;
        }
        const uint64_t room = table_ - start;  // what lies before the offset table
        Cost sum;
        sum.values = 1;
        sum.type = type;
        if (type == 0x4 || type == 0x5 || type == 0x6) {
            const uint64_t unit = type == 0x6 ? 2 : 1;
            if (length > room / unit) return Broken();
            sum.bytes = length * unit;
        } else if (type == 0xA || type == 0xC || type == 0xD) {
            const uint64_t refs = type == 0xD ? 2 : 1;  // a dictionary's keys, then its values
            if (length > room / refSize_ / refs) return Broken();
            cost.state = 1;
            for (uint64_t i = 0; i < length; ++i) {
                const uint8_t* ref = b_ + start + i * refSize_;
                if (type == 0xD) {
                    const Cost* key = Walk(qvpPlistBigEndian(ref, refSize_), depth + 1);
                    if (!key) return nullptr;
                    // libplist reads a key whole before it finds it is no text.
                    if (key->type != 0x5 && key->type != 0x6) return Broken();
                    sum.bytes += key->bytes;
                    ref += length * refSize_;
                }
                const Cost* value = Walk(qvpPlistBigEndian(ref, refSize_), depth + 1);
                if (!value) return nullptr;
                sum.values = Capped(uint64_t(sum.values) + value->values);
                sum.levels = Capped(uint64_t(sum.levels) + value->levels + value->values);
                sum.bytes = value->bytes > UINT64_MAX - sum.bytes ? UINT64_MAX : sum.bytes + value->bytes;
                sum.height = std::max<uint16_t>(sum.height, uint16_t(value->height + 1));
                // The root's depths summed are at least any object's.
                if (sum.levels > kQvpPlistMaxLevels)
                    return Fail(qvpPlistTooManyLevels());
                if (sum.bytes > byteLimit_)
                    return Fail("property list too large: its texts and data, counted where each is used, come to "
                                "more than " + std::to_string(byteLimit_) + " bytes");
            }
        }
        // Other objects are of a fixed size, read (and checked) by libplist.
        sum.state = 2;
        cost = sum;
        return &cost;
    }

    const uint8_t* b_;
    size_t size_;
    std::string* error_;
    uint64_t byteLimit_;
    size_t offsetSize_ = 0, refSize_ = 0;
    uint64_t count_ = 0, table_ = 0;
    std::vector<Cost> costs_;
};

// libplist stops the process (an assertion) when a binary list's string
// holds a NUL, so such lists are refused before it sees them. Other damage
// is left to libplist, which refuses it.
bool qvpPlistBinaryStringsHaveNul(const uint8_t* b, size_t size) {
    if (size < 8 + 32) return false;
    const uint8_t* trailer = b + size - 32;
    const size_t offsetSize = trailer[6];
    const uint64_t count = qvpPlistBigEndian(trailer + 8, 8);
    const uint64_t table = qvpPlistBigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || table >= size || count > (size - table) / offsetSize) return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t at = qvpPlistBigEndian(b + table + i * offsetSize, offsetSize);
        if (at >= size) continue;
        const uint8_t marker = b[at];
        const uint8_t type = marker >> 4;
        if (type != 0x5 && type != 0x6) continue;
        uint64_t length = marker & 0x0F;
        uint64_t start = at + 1;
        if (length == 0x0F) {
            if (start >= size || (b[start] >> 4) != 0x1) continue;
            size_t intSize = size_t(1) << (b[start] & 0x0F);
            if (intSize > 8 || start + 1 + intSize > size) continue;
            length = qvpPlistBigEndian(b + start + 1, intSize);
            start += 1 + intSize;
        }
        const uint64_t unit = type == 0x6 ? 2 : 1;
        if (start > size || length > (size - start) / unit) continue;
        for (uint64_t k = 0; k < length; ++k) {
            const uint8_t* c = b + start + k * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) return true;
        }
    }
    return false;
}

// The UTF-8 text of a UTF-16 one (its byte-order mark left out): false,
// with why, where it holds no text (a byte left over, a surrogate without
// its pair).
bool qvpPlistFromUTF16(const uint8_t* b, size_t size, bool bigEndian, std::string& out, std::string& why) {
    out.clear();
    out.reserve(size + size / 2);
    const auto unit = [&](size_t k) -> uint32_t {
        return bigEndian ? uint32_t(b[k]) << 8 | b[k + 1] : uint32_t(b[k + 1]) << 8 | b[k];
    };
    const auto fault = [&](const char* what) {
        why = "not a property list: line " + std::to_string(1 + std::count(out.begin(), out.end(), '\n')) + ": " + what;
        return false;
    };
    for (size_t k = 0; k + 1 < size; k += 2) {
        uint32_t c = unit(k);
        if (c >= 0xD800 && c <= 0xDBFF) {
            const uint32_t low = k + 3 < size ? unit(k + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF) return fault("UTF-16 that is no text (a surrogate without its pair)");
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            k += 2;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return fault("UTF-16 that is no text (a surrogate without its pair)");
        }
        qvpPlistAppendUTF8(out, c);
    }
    return size % 2 == 0 || fault("UTF-16 text of an odd number of bytes");
}

bool qvpPlistXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// XML's NameStartChar and NameChar.
bool qvpPlistNameStart(uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}
bool qvpPlistNameChar(uint32_t c) {
    return qvpPlistNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// A name or a text of the list as a message shows it: cut after 40 bytes
// (at a character's start); a text quoted.
std::string qvpPlistNameShown(std::string_view name) {
    if (name.size() <= 40) return std::string(name);
    size_t cut = 40;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut)) + "...";
}
std::string qvpPlistShown(std::string_view text) { return "\"" + qvpPlistNameShown(text) + "\""; }

// The bytes of a <data> element's base64 text: blanks (space, tab, line
// ends) anywhere, "=" only at its end; false for anything else.
bool qvpPlistBase64(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    size_t digits = 0, padding = 0;
    for (const char c : text) {
        if (qvpPlistXMLSpace(c)) continue;
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else {
            return false;
        }
        if (padding) return false;  // a digit after "="
        bits = bits << 6 | uint32_t(value);
        if (++digits % 4 == 0) {
            out.push_back(uint8_t(bits >> 16));
            out.push_back(uint8_t(bits >> 8));
            out.push_back(uint8_t(bits));
            bits = 0;
        }
    }
    const size_t left = digits % 4;  // digits of an unfinished group: 2 give a byte, 3 two
    if (left == 1 || (padding && (left == 0 || left + padding != 4))) return false;
    if (left == 2) out.push_back(uint8_t(bits >> 4));
    if (left == 3) {
        out.push_back(uint8_t(bits >> 10));
        out.push_back(uint8_t(bits >> 2));
    }
    return true;
}

// The seconds since 2001-01-01 00:00:00 UTC of a <date> element's text,
// as property lists write it: 2024-12-30T09:13:20Z, the later parts
// optional from the month on (2024-12Z), blanks around it.
bool qvpPlistDateText(const std::string& text, double& seconds) {
    size_t i = 0, end = text.size();
    while (i < end && qvpPlistXMLSpace(text[i])) ++i;
    while (end > i && qvpPlistXMLSpace(text[end - 1])) --end;
    const auto number = [&](size_t digits, int& value) {
        if (end - i < digits) return false;
        value = 0;
        for (size_t k = 0; k < digits; ++k) {
            const char c = text[i + k];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        i += digits;
        return true;
    };
    int field[6] = {0, 1, 1, 0, 0, 0};  // year, month, day, hour, minute, second
    const char before[6] = {0, '-', '-', 'T', ':', ':'};
    if (!number(4, field[0])) return false;
    for (int k = 1; k < 6 && i < end && text[i] == before[k]; ++k) {
        ++i;
        if (!number(2, field[k])) return false;
    }
    if (i + 1 != end || text[i] != 'Z') return false;
    const int year = field[0], month = field[1], day = field[2];
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int monthDays[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] || field[3] > 23 || field[4] > 59 ||
        field[5] > 59)
        return false;
    // Days since 1970-01-01 of the proleptic Gregorian calendar.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const double days = double(era) * 146097 + dayOfEra - 719468;
    seconds = days * 86400 + field[3] * 3600 + field[4] * 60 + field[5] - kQvpPlistDateEpochOffset;
    return true;
}

// The reader of an XML property list: XML 1.0 as it is written (its
// declaration, a document type, which is skipped, comments and processing
// instructions wherever XML allows them, CDATA sections, the five named
// references and characters by number, line ends as XML reads them), and
// in it the elements of a property list, read in one pass into the values,
// the text of each <integer> and <real> kept. What is not XML, or XML that
// is no property list, is refused, named by its line and its place in the
// list ("line 3, entry 1 of "Displays", "Panel", "Serial": ..."); a text
// cut short is "not a property list" alone.
class qvpPlistXMLReader {
public:
    // text: UTF-8 that holds only characters XML allows; utf16: whether it
    // was read from UTF-16.
    qvpPlistXMLReader(const char* text, size_t length, bool utf16) : t_(text), n_(length), utf16_(utf16) {}

    bool Read(qvpPlist& out, std::string& error) {
        qvpPlist value;
        if (!Document(value)) {
            error = error_;
            return false;
        }
        out = std::move(value);
        return true;
    }

private:
    struct Frame {
        qvpPlist* value = nullptr;      // the dictionary or array being read
        bool array = false;
        const std::string* key = nullptr;  // a dictionary's latest key
        qvpPlist* pending = nullptr;       // where that key's value goes, until it is read
    };

    const char* t_;
    size_t n_;
    size_t i_ = 0;  // never beyond n_
    bool utf16_;
    std::vector<Frame> frames_;
    bool inKey_ = false;
    size_t levels_ = 0;  // the depths of the values read so far, summed
    std::set<std::string_view> attributes_;  // a tag's, read so far
    std::string error_;

    bool Fail(const std::string& what) {
        error_ = "not a property list: " + Place() + ": " + what;
        return false;
    }
    bool Cut() {
        error_ = "not a property list";
        return false;
    }
    bool Refuse(const std::string& message) {
        error_ = message;
        return false;
    }

    // The place of i_: its line, the entries and keys of the containers it
    // lies in, whether it is in a key.
    std::string Place() const {
        std::string where = "line " + std::to_string(1 + std::count(t_, t_ + i_, '\n'));
        for (size_t k = 0; k < frames_.size(); ++k) {
            const Frame& f = frames_[k];
            if (f.array) {
                const size_t index = f.value->GetArray().size();
                if (index == 0) break;
                where += ", entry " + std::to_string(index);
                if (k > 0 && !frames_[k - 1].array && frames_[k - 1].key && !frames_[k - 1].key->empty())
                    where += " of \"" + *frames_[k - 1].key + "\"";
            } else if (f.key && !f.key->empty() && !(k + 1 < frames_.size() && frames_[k + 1].array)) {
                where += ", \"" + *f.key + "\"";
            }
        }
        if (inKey_) where += ", a key";
        return where;
    }

    bool At(std::string_view s) const { return n_ - i_ >= s.size() && std::memcmp(t_ + i_, s.data(), s.size()) == 0; }

    bool Space() {
        const size_t from = i_;
        while (i_ < n_ && qvpPlistXMLSpace(t_[i_])) ++i_;
        return i_ > from;
    }

    // The character at at (the text is UTF-8), at left past it.
    uint32_t CharacterAt(size_t& at) const {
        const auto* s = reinterpret_cast<const unsigned char*>(t_);
        if (s[at] < 0x80) return s[at++];
        uint32_t value = 0;
        const size_t size = qvpUTF8Character(s + at, n_ - at, value);
        at += size ? size : 1;
        return size ? value : kQvpPlistNoUTF8;
    }

    // A name (XML's Name) at i_, left past it; false where none begins.
    bool Name(std::string_view& name) {
        const size_t from = i_;
        while (i_ < n_) {
            size_t next = i_;
            const uint32_t c = CharacterAt(next);
            if (!(i_ == from ? qvpPlistNameStart(c) : qvpPlistNameChar(c))) break;
            i_ = next;
        }
        name = std::string_view(t_ + from, i_ - from);
        return i_ > from;
    }

    // The text from i_ to end (a CDATA section's, a line end of character
    // data) added to out with its line ends as XML reads them: CR LF and CR
    // alone are LF.
    void AddLines(std::string& out, size_t end) {
        while (i_ < end) {
            const char* cr = static_cast<const char*>(std::memchr(t_ + i_, '\r', end - i_));
            const size_t stop = cr ? size_t(cr - t_) : end;
            out.append(t_ + i_, stop - i_);
            i_ = stop;
            if (i_ < end) {
                out.push_back('\n');
                ++i_;
                if (i_ < end && t_[i_] == '\n') ++i_;
            }
        }
    }

    // A reference at i_ ("&"), its character added to out (when given).
    bool Reference(std::string* out) {
        const size_t start = i_;
        size_t end = i_ + 1;
        while (end < n_ && t_[end] != ';' && t_[end] != '<' && t_[end] != '&' && !qvpPlistXMLSpace(t_[end])) ++end;
        if (end >= n_ || t_[end] != ';')
            return Fail("an \"&\" that begins no reference (the character is written \"&amp;\")");
        const std::string_view name(t_ + start + 1, end - start - 1);
        uint32_t c = 0;
        bool known = true;
        if (name == "amp") c = '&';
        else if (name == "lt") c = '<';
        else if (name == "gt") c = '>';
        else if (name == "quot") c = '"';
        else if (name == "apos") c = '\'';
        else if (name.size() > 1 && name[0] == '#') {
            // A character by its number, any number of leading zeros
            // before it: "&#x" and hexadecimal digits, or "&#" and decimal.
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            known = !digits.empty();
            for (const char d : digits) {
                int v;
                if (d >= '0' && d <= '9') v = d - '0';
                else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
                else v = -1;
                known = known && v >= 0;
                if (v >= 0) c = std::min<uint32_t>(c * (hex ? 16 : 10) + uint32_t(v), 0x110000);
            }
            known = known && qvpPlistXMLChar(c);
        } else {
            known = false;
        }
        if (!known) return Fail(qvpPlistShown("&" + std::string(name) + ";") + " names no character");
        if (out) qvpPlistAppendUTF8(*out, c);
        i_ = end + 1;
        return true;
    }

    // A comment at i_ ("<!--"): no "--" within it.
    bool Comment() {
        const size_t dashes = std::string_view(t_, n_).find("--", i_ + 4);
        if (dashes == std::string_view::npos || dashes + 2 >= n_) return Cut();
        if (t_[dashes + 2] != '>') {
            i_ = dashes;
            return Fail("\"--\" within a comment");
        }
        i_ = dashes + 3;
        return true;
    }

    // A processing instruction at i_ ("<?"), past the declaration.
    bool Instruction() {
        const size_t start = i_;
        i_ += 2;
        std::string_view target;
        if (!Name(target)) {
            i_ = start;
            return Fail("a \"<?\" that begins no processing instruction");
        }
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
            i_ = start;
            return Fail("an XML declaration after the start of the text");
        }
        if (!At("?>") && !Space()) {
            i_ = start;
            return Fail("a processing instruction <?" + qvpPlistNameShown(target) + " whose name runs into its text");
        }
        const size_t end = std::string_view(t_, n_).find("?>", i_);
        if (end == std::string_view::npos) return Cut();
        i_ = end + 2;
        return true;
    }

    // Blanks, comments and processing instructions, which may stand
    // between values; stops at anything else.
    bool Misc() {
        for (;;) {
            Space();
            if (At("<!--")) {
                if (!Comment()) return false;
            } else if (At("<?")) {
                if (!Instruction()) return false;
            } else {
                return true;
            }
        }
    }

    // The XML declaration, where the text has one: version 1.x, an
    // encoding that is the text's own, standalone yes or no.
    bool Declaration() {
        if (!(At("<?xml") && n_ > 5 && qvpPlistXMLSpace(t_[5]))) return true;
        i_ = 5;
        int part = 0;  // the parts read: version, encoding, standalone
        for (;;) {
            const bool space = Space();
            if (At("?>")) break;
            if (i_ >= n_) return Cut();
            std::string_view name;
            if (!space || !Name(name)) return Fail("a malformed XML declaration");
            Space();
            if (i_ >= n_) return Cut();
            if (t_[i_] != '=') return Fail("a malformed XML declaration");
            ++i_;
            Space();
            if (i_ >= n_) return Cut();
            const char quote = t_[i_];
            const size_t end = quote == '"' || quote == '\'' ? std::string_view(t_, n_).find(quote, i_ + 1) : 0;
            if (end == std::string_view::npos) return Cut();
            if (end == 0) return Fail("a malformed XML declaration");
            const std::string_view value(t_ + i_ + 1, end - i_ - 1);
            std::string upper(value);
            for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (part == 0 && name == "version") {
                part = 1;
                const bool one = value.size() > 2 && value.substr(0, 2) == "1." &&
                                 value.find_first_not_of("0123456789", 2) == std::string_view::npos;
                if (!one) return Fail("XML version " + qvpPlistShown(value) + " (a list is XML 1.0)");
            } else if (part == 1 && name == "encoding") {
                part = 2;
                if (utf16_ && upper != "UTF-16")
                    return Fail("a UTF-16 text that says it is " + qvpPlistShown(value));
                if (!utf16_ && upper == "UTF-16")
                    return Fail("a text that says it is \"UTF-16\" without UTF-16's byte-order mark");
                if (!utf16_ && upper != "UTF-8")
                    return Fail("the encoding " + qvpPlistShown(value) + " (a list is read in UTF-8 or UTF-16)");
            } else if (part >= 1 && part <= 2 && name == "standalone") {
                part = 3;
                if (value != "yes" && value != "no") return Fail("a malformed XML declaration");
            } else {
                return Fail("a malformed XML declaration");
            }
            i_ = end + 1;
        }
        if (part == 0) return Fail("an XML declaration without its version");
        i_ += 2;
        return true;
    }

    // A quoted literal at i_, left past it.
    bool Literal() {
        const size_t end = std::string_view(t_, n_).find(t_[i_], i_ + 1);
        if (end == std::string_view::npos) return Cut();
        i_ = end + 1;
        return true;
    }

    // A document type declaration at i_ ("<!DOCTYPE"): skipped, its
    // internal subset too (the list's own entities are not read).
    bool DocumentType() {
        i_ += 9;
        std::string_view name;
        if (!Space() || !Name(name)) return Fail("a malformed document type");
        for (;;) {
            Space();
            if (i_ >= n_) return Cut();
            const char c = t_[i_];
            if (c == '>') {
                ++i_;
                return true;
            }
            if (c == '"' || c == '\'') {
                if (!Literal()) return false;
            } else if (c == '[') {
                ++i_;
                for (bool open = true; open;) {
                    Space();
                    if (i_ >= n_) return Cut();
                    if (t_[i_] == ']') {
                        ++i_;
                        open = false;
                    } else if (At("<!--")) {
                        if (!Comment()) return false;
                    } else if (At("<?")) {
                        if (!Instruction()) return false;
                    } else if (At("<!")) {
                        for (i_ += 2; i_ < n_ && t_[i_] != '>';) {
                            if (t_[i_] == '"' || t_[i_] == '\'') {
                                if (!Literal()) return false;
                            } else {
                                ++i_;
                            }
                        }
                        if (i_ >= n_) return Cut();
                        ++i_;
                    } else if (t_[i_] == '%') {
                        ++i_;
                        if (!Name(name) || i_ >= n_ || t_[i_] != ';') return Fail("a malformed document type");
                        ++i_;
                    } else {
                        return Fail("a malformed document type");
                    }
                }
            } else if (!Name(name)) {
                return Fail("a malformed document type");
            }
        }
    }

    // A start tag at i_ ("<" and a name): its name, whether it is empty
    // ("<true/>"); its attributes are read and left.
    bool StartTag(std::string_view& name, bool& empty) {
        const size_t start = i_;
        ++i_;
        if (!Name(name)) {
            i_ = start;
            return Fail("a \"<\" that begins no element (the character is written \"&lt;\")");
        }
        attributes_.clear();
        for (;;) {
            const bool space = Space();
            if (i_ >= n_) return Cut();
            if (t_[i_] == '>' || At("/>")) {
                empty = t_[i_] == '/';
                i_ += empty ? 2 : 1;
                return true;
            }
            std::string_view attribute;
            if (!space || !Name(attribute)) return Fail("a malformed tag <" + qvpPlistNameShown(name) + ">");
            if (!attributes_.insert(attribute).second)
                return Fail("<" + qvpPlistNameShown(name) + "> with two attributes \"" + qvpPlistNameShown(attribute) +
                            "\"");
            Space();
            if (i_ >= n_) return Cut();
            if (t_[i_] != '=') return Fail("a malformed tag <" + qvpPlistNameShown(name) + ">");
            ++i_;
            Space();
            if (i_ >= n_) return Cut();
            const char quote = t_[i_];
            if (quote != '"' && quote != '\'') return Fail("a malformed tag <" + qvpPlistNameShown(name) + ">");
            for (++i_; i_ < n_ && t_[i_] != quote;) {
                if (t_[i_] == '<') return Fail("a \"<\" in an attribute of <" + qvpPlistNameShown(name) + ">");
                if (t_[i_] == '&') {
                    if (!Reference(nullptr)) return false;
                } else {
                    ++i_;
                }
            }
            if (i_ >= n_) return Cut();
            ++i_;
        }
    }

    // An end tag at i_ ("</") that must close the element open.
    bool EndTag(std::string_view open) {
        const size_t start = i_;
        i_ += 2;
        std::string_view name;
        if (!Name(name)) {
            i_ = start;
            return Fail("a \"</\" that begins no end tag");
        }
        Space();
        if (i_ >= n_) return Cut();
        if (t_[i_] != '>') {
            i_ = start;
            return Fail("a malformed end tag </" + qvpPlistNameShown(name) + ">");
        }
        ++i_;
        if (name != open) {
            i_ = start;
            return Fail("</" + qvpPlistNameShown(name) + "> closes " +
                        (open.empty() ? std::string("no element") : "<" + std::string(open) + ">"));
        }
        return true;
    }

    // The next element's start tag, where a value (or a key) belongs.
    bool Element(std::string_view& name, bool& empty) {
        if (i_ >= n_) return Cut();
        if (At("</")) return EndTag({});
        if (t_[i_] != '<' || At("<![CDATA[")) {
            const size_t end = std::min(std::string_view(t_, n_).find('<', i_), n_);
            return Fail("the text " + qvpPlistShown(std::string_view(t_ + i_, end - i_)) + " outside a value");
        }
        if (At("<!")) return Fail("a \"<!\" where a value belongs");
        return StartTag(name, empty);
    }

    // The character data of the element just opened, up to its end tag:
    // references replaced, CDATA sections' text kept, comments and
    // processing instructions left out.
    bool Text(std::string_view element, std::string& out) {
        for (;;) {
            const size_t from = i_;
            while (i_ < n_) {
                const char c = t_[i_];
                if (c == '<' || c == '&' || c == '\r' || c == ']') break;
                ++i_;
            }
            out.append(t_ + from, i_ - from);
            if (i_ >= n_) return Cut();
            const char c = t_[i_];
            if (c == '\r') {
                AddLines(out, i_ + (At("\r\n") ? 2 : 1));
            } else if (c == ']') {
                if (At("]]>")) return Fail("a \"]]>\" outside a CDATA section");
                out.push_back(']');
                ++i_;
            } else if (c == '&') {
                if (!Reference(&out)) return false;
            } else if (At("<!--")) {
                if (!Comment()) return false;
            } else if (At("<![CDATA[")) {
                const size_t end = std::string_view(t_, n_).find("]]>", i_ + 9);
                if (end == std::string_view::npos) return Cut();
                i_ += 9;
                AddLines(out, end);
                i_ = end + 3;
            } else if (At("<?")) {
                if (!Instruction()) return false;
            } else if (At("</")) {
                return EndTag(element);
            } else {
                return Fail("an element within <" + std::string(element) + ">");
            }
        }
    }

    // The end of an element that holds no text (<true></true>).
    bool Nothing(std::string_view element) {
        if (!Misc()) return false;
        if (i_ >= n_) return Cut();
        if (!At("</")) return Fail("<" + std::string(element) + "> holding something");
        return EndTag(element);
    }

    // A key just opened, its value's place made in the dictionary read:
    // a key given twice holds its later value, as it did in the lists
    // libplist read.
    bool Key(bool empty) {
        std::string key;
        inKey_ = true;
        if (!empty && !Text("key", key)) return false;
        inKey_ = false;
        Frame& in = frames_.back();
        const auto at = in.value->GetDictionary().try_emplace(std::move(key)).first;
        in.key = &at->first;
        in.pending = &at->second;
        return true;
    }

    // The value whose start tag was just read, into slot; a dictionary or
    // array is read on by Containers.
    bool Value(std::string_view name, bool empty, qvpPlist& slot) {
        const size_t depth = frames_.size();
        if (depth > size_t(kQvpPlistMaxDepth)) return Refuse("property list nested too deeply");
        levels_ += depth;
        if (levels_ > kQvpPlistMaxLevels)
            return Refuse(qvpPlistTooManyLevels());
        if (name == "dict" || name == "array") {
            const bool array = name == "array";
            slot = array ? qvpPlist::MakeArray() : qvpPlist::MakeDictionary();
            if (!empty) frames_.push_back(Frame{&slot, array, nullptr, nullptr});
            return true;
        }
        if (name == "true" || name == "false") {
            if (!empty && !Nothing(name)) return false;
            slot = qvpPlist::Boolean(name == "true");
            return true;
        }
        if (name != "string" && name != "integer" && name != "real" && name != "data" && name != "date")
            return Fail(name == "key" ? std::string("<key> where a value belongs")
                                      : "<" + qvpPlistNameShown(name) + "> is no element of a property list");
        std::string text;
        if (!empty && !Text(name, text)) return false;
        if (name == "string") {
            slot = qvpPlist::String(text);
        } else if (name == "integer" || name == "real") {
            slot = qvpPlist::NumberElement(text, name == "real");
        } else if (name == "data") {
            std::vector<uint8_t> bytes;
            if (!qvpPlistBase64(text, bytes)) return Fail("<data> holding " + qvpPlistShown(text) + ", no base64");
            slot = qvpPlist::Data(bytes);
        } else {
            // A date beyond what a saved list can hold is refused.
            double seconds = 0;
            if (!qvpPlistDateText(text, seconds))
                return Fail("<date> holding " + qvpPlistShown(text) + ", no date (as 2024-12-30T09:13:20Z)");
            if (!(seconds >= -2147483648.0 && seconds <= 2147483647.0))
                return Refuse("date outside 1932-12-13 to 2069-01-19");
            slot = qvpPlist::Date(kQvpPlistDateEpochOffset + seconds);
        }
        return true;
    }

    // The dictionaries and arrays open, read to their ends.
    bool Containers() {
        while (!frames_.empty()) {
            if (!Misc()) return false;
            if (i_ >= n_) return Cut();
            Frame& in = frames_.back();
            if (At("</")) {
                if (!EndTag(in.array ? "array" : "dict")) return false;
                if (in.pending) return Fail("the key \"" + *in.key + "\" without a value");
                frames_.pop_back();
                continue;
            }
            std::string_view name;
            bool empty = false;
            if (!Element(name, empty)) return false;
            if (!in.array && !in.pending) {
                if (name != "key") return Fail("<" + qvpPlistNameShown(name) + "> without a key");
                if (!Key(empty)) return false;
                continue;
            }
            qvpPlist* slot = in.array ? &in.value->GetArray().emplace_back() : in.pending;
            in.pending = nullptr;
            if (!Value(name, empty, *slot)) return false;
        }
        return true;
    }

    bool Document(qvpPlist& root) {
        if (!Declaration()) return false;
        for (bool typed = false;;) {
            if (!Misc()) return false;
            if (!At("<!DOCTYPE")) break;
            if (typed) return Fail("a second document type");
            typed = true;
            if (!DocumentType()) return false;
        }
        std::string_view name;
        bool empty = false;
        if (!Element(name, empty)) return false;
        // The list's value, within <plist> or alone.
        const bool wrapped = name == "plist";
        if (wrapped) {
            if (empty) return Fail("<plist/> holding no value");
            if (!Misc()) return false;
            if (At("</")) return EndTag("plist") && Fail("<plist> holding no value");
            if (!Element(name, empty)) return false;
        }
        if (!Value(name, empty, root) || !Containers()) return false;
        if (wrapped) {
            if (!Misc()) return false;
            if (i_ >= n_) return Cut();
            if (!At("</")) {
                if (t_[i_] == '<') return Fail("<plist> holding a second value");
                return Element(name, empty);  // text: named as such
            }
            if (!EndTag("plist")) return false;
        }
        if (!Misc()) return false;
        if (i_ < n_) return Fail("more after the end of the list");
        return true;
    }
};

}  // namespace

std::optional<double> qvpNumberFromText(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t begin = 0, end = s.size();
    while (begin < end && blank(s[begin])) ++begin;
    while (end > begin && blank(s[end - 1])) --end;
    const char* start = s.data() + begin;
    const char* last = s.data() + end;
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
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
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
    p.text_ = text;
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
    if (hasNumberText_) return numberRead_ ? qvpWholeNumberOfNumberText(text_) : std::nullopt;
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
    p.text_ = text;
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
    p.data_ = bytes;
    return p;
}
qvpPlist qvpPlist::Date(double seconds) {
    qvpPlist p;
    p.type_ = qvpPlistType::Date;
    p.real_ = seconds;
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

const qvpPlist* qvpPlist::Find(const std::string& key) const {
    if (type_ != qvpPlistType::Dictionary) return nullptr;
    auto it = dict_.find(key);
    return it == dict_.end() ? nullptr : &it->second;
}

void qvpPlist::Set(const std::string& key, const qvpPlist& value) {
    if (type_ != qvpPlistType::Dictionary) *this = MakeDictionary();
    dict_[key] = value;
}

bool qvpPlist::operator==(const qvpPlist& o) const {
    if (type_ != o.type_) return false;
    switch (type_) {
    case qvpPlistType::None: return true;
    case qvpPlistType::String: return text_ == o.text_;
    case qvpPlistType::Integer:
    case qvpPlistType::Real: {
        // Numbers are equal by value; two texts that are no number, by text.
        const std::optional<double> a = Number(), b = o.Number();
        if (a && b) return *a == *b && integer_ == o.integer_;
        return !a && !b && hasNumberText_ && o.hasNumberText_ && text_ == o.text_;
    }
    case qvpPlistType::Date: return real_ == o.real_;
    case qvpPlistType::Boolean: return boolean_ == o.boolean_;
    case qvpPlistType::Data: return data_ == o.data_;
    case qvpPlistType::Array: return array_ == o.array_;
    case qvpPlistType::Dictionary: return dict_ == o.dict_;
    }
    return false;
}

bool qvpPlistParse(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error) {
    if (!bytes || size == 0) {
        if (error) *error = "empty property list";
        return false;
    }
    if (size > 0x7FFFFFFFu) {
        if (error) *error = "property list too large";
        return false;
    }
    const char* text = reinterpret_cast<const char*>(bytes);
    const uint32_t length = static_cast<uint32_t>(size);
    if (plist_is_binary(text, length)) {
        qvpPlistNodeHolder root;
        if (qvpPlistBinaryStringsHaveNul(bytes, size)) {
            if (error) *error = "a text with a NUL in a binary property list";
            return false;
        }
        if (!qvpPlistBinaryWalk(bytes, size, error).Within()) return false;
        plist_from_bin(text, length, &root.node);
        if (!root.node) {
            if (error) *error = "not a property list";
            return false;
        }
        qvpPlist value;
        size_t levels = 0;
        if (!qvpPlistFromNode(root.node, value, 0, error, levels)) return false;
        out = std::move(value);
        return true;
    }
    // An XML list is UTF-8, or UTF-16 after its byte-order mark (XML has a
    // UTF-16 text begin with one, in either byte order).
    std::string decoded;
    const bool utf16 = size >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE));
    if (utf16) {
        std::string why;
        if (!qvpPlistFromUTF16(bytes + 2, size - 2, bytes[0] == 0xFE, decoded, why)) {
            if (error) *error = why;
            return false;
        }
        text = decoded.data();
        size = decoded.size();
    }
    // A NUL is no XML character; the message names it apart, as for a
    // binary list. NULs that only end the text pass.
    size_t end = size;
    while (end > 0 && text[end - 1] == '\0') --end;
    if (std::memchr(text, 0, end) != nullptr) {
        if (error) *error = "a text with a NUL in an XML property list";
        return false;
    }
    // A UTF-8 byte-order mark (as an editor saving "UTF-8 with BOM" writes
    // it) is no part of the list.
    size_t begin = 0;
    if (!utf16 && end >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) begin = 3;
    uint32_t character = 0;
    const size_t bad = qvpPlistNotXMLText(text + begin, end - begin, character);
    if (bad != std::string::npos) {
        if (error)
            *error = "not a property list: line " +
                     std::to_string(1 + std::count(text + begin, text + begin + bad, '\n')) + ": " +
                     (character == kQvpPlistNoUTF8
                          ? std::string("bytes that are no UTF-8 text")
                          : qvpPlistCharacterName(character) + ", a character XML does not allow");
        return false;
    }
    std::string fault;
    qvpPlistXMLReader reader(text + begin, end - begin, utf16);
    if (!reader.Read(out, fault)) {
        if (error) *error = fault;
        return false;
    }
    return true;
}

std::string qvpPlistToXML(const qvpPlist& value) {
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
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root.node, &xml, &length);
        std::string text = xml ? qvpPlistReturnsAsReferences(xml, length) : std::string();
        if (xml) plist_to_xml_free(xml);
        if (marks.numbers.empty()) return text;
        // Each mark stands as a <string> of its own, once; a text of the
        // list that happens to hold the mark makes another mark be drawn
        // (sixteen draws that all meet a text are beyond chance). One pass
        // over the text puts each element in its mark's place.
        const std::string close = "-</string>";
        std::string out;
        out.reserve(text.size());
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
            const qvpPlist& number = *marks.numbers[index];
            const char* name = number.GetType() == qvpPlistType::Real ? "real" : "integer";
            out.append("<").append(name).append(">");
            for (char c : number.NumberText()) {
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
        return clash ? text : out;
    }
}

bool qvpReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    // Opened without waiting (a pipe's open waits for a writer), and read
    // only once it is known to be a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // The flag was for the open alone: a regular file is read as any read
    // reads (a file system of its own may heed the flag and end a read with
    // EAGAIN).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    bytes.clear();
    // Room for the whole file at once: a file read in pieces would grow the
    // vector, and move what it holds, piece after piece.
    constexpr off_t kReserveAtMost = off_t(1) << 30;
    if (status.st_size > 0 && status.st_size <= kReserveAtMost) bytes.reserve(size_t(status.st_size));
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return true;
}

std::string qvpReadFailure(int error) {
    return error == EINVAL ? "it is no regular file" : std::strerror(error);
}

bool qvpPlistReadFile(const std::string& path, qvpPlist& out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!qvpReadWholeFile(path, bytes)) {
        if (error) *error = "cannot read " + path + ": " + qvpReadFailure(errno);
        return false;
    }
    return qvpPlistParse(bytes.data(), bytes.size(), out, error);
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
bool qvpNoteWrite(const std::string& path, bool written, const std::string& why) {
    if (!gQvpWriteNotesKept) return written;
    std::lock_guard<std::mutex> lock(qvpWriteNotesMutex());
    qvpWriteNotes().push_back({path, written, written ? std::string() : why.empty() ? "not written" : why});
    return written;
}

}  // namespace

void qvpKeepWriteNotes() { gQvpWriteNotesKept = true; }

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
    const bool written = qvWriteBytesAtomically(path, bytes, static_cast<mode_t>(mode & 0777), &reason);
    if (why && !written) *why = reason;
    return qvpNoteWrite(path, written, reason);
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
