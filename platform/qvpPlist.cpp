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
#include <sys/stat.h>
#include <unistd.h>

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

// The text of the number elements of an XML list, by their place: a node
// a value, a container's entries under "k<key>" (a dictionary) or
// "i<index>" (an array), so that it takes room by the list's values, not
// by their depth.
struct qvpPlistTextNode {
    std::map<std::string, qvpPlistTextNode> entries;
    std::string text;  // an <integer>'s or <real>'s
};

// Where the first end at or after from ends; npos where there is none.
size_t qvpPlistPast(const std::string& text, size_t from, const char* end) {
    const size_t at = text.find(end, from);
    return at == std::string::npos ? std::string::npos : at + std::strlen(end);
}

// The tag that starts at from ("<") and ends before to (past its ">"): its
// element's name, whether it ends one, whether it is empty ("<integer/>").
struct qvpPlistTag {
    std::string name;
    bool closing = false;
    bool empty = false;
};
qvpPlistTag qvpPlistTagOf(const std::string& text, size_t from, size_t to) {
    const std::string tag = text.substr(from + 1, to - 1 - (from + 1));
    qvpPlistTag out;
    out.closing = !tag.empty() && tag[0] == '/';
    out.empty = !tag.empty() && tag.back() == '/';
    const size_t nameStart = out.closing ? 1 : 0;
    const size_t nameEnd = std::min(tag.find_first_of(" \t\r\n/", nameStart), tag.size());
    out.name = tag.substr(nameStart, nameEnd - nameStart);
    return out;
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

// The character data of the element whose start tag ends at i, up to its
// end tag </name>, as the XML reader gives it: references replaced, CDATA
// sections' text kept, comments and processing instructions left out. i is
// left past the end tag. False where the element holds another element or
// has no end.
bool qvpPlistElementText(const std::string& text, size_t& i, const std::string& name, std::string& out) {
    out.clear();
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<') {
            size_t next;
            if (text.compare(i, 4, "<!--") == 0) {
                next = qvpPlistPast(text, i + 4, "-->");
            } else if (text.compare(i, 9, "<![CDATA[") == 0) {
                next = qvpPlistPast(text, i + 9, "]]>");
                if (next != std::string::npos) out.append(text, i + 9, next - 3 - (i + 9));
            } else if (text.compare(i, 2, "<?") == 0) {
                next = qvpPlistPast(text, i + 2, "?>");
            } else if (text.compare(i, 2, "</") == 0) {
                next = qvpPlistPast(text, i + 2, ">");
                if (next == std::string::npos) return false;
                std::string closing = text.substr(i + 2, next - 1 - (i + 2));
                while (!closing.empty() && std::isspace(static_cast<unsigned char>(closing.back()))) closing.pop_back();
                i = next;
                return closing == name;
            } else {
                return false;
            }
            if (next == std::string::npos) return false;
            i = next;
            continue;
        }
        if (c == '&') {
            const size_t end = text.find(';', i + 1);
            if (end == std::string::npos || end - i > 12) return false;
            const std::string ref = text.substr(i + 1, end - i - 1);
            if (ref == "amp") out.push_back('&');
            else if (ref == "lt") out.push_back('<');
            else if (ref == "gt") out.push_back('>');
            else if (ref == "quot") out.push_back('"');
            else if (ref == "apos") out.push_back('\'');
            else if (ref.size() > 1 && ref[0] == '#') {
                const bool hex = ref[1] == 'x' || ref[1] == 'X';
                const std::string digits = ref.substr(hex ? 2 : 1);
                unsigned long value = 0;
                const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
                if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || value < 1 ||
                    value > 0x10FFFF)
                    return false;
                qvpPlistAppendUTF8(out, value);
            } else {
                return false;
            }
            i = end + 1;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return false;
}

// The text of every <integer> and <real> element of an XML list, by its
// place, for the values libplist reads from it: libplist converts a
// number's text leniently (a leading 0 as octal, "0x" as hexadecimal, the
// number at the start of "7 days", <real> in the process's locale), so its
// values are taken from the text by qvpNumberFromText instead. A key given
// twice in a dictionary is read as libplist reads it: the later value.
// Stops where the text is no list libplist would read (libplist then
// refuses it).
qvpPlistTextNode qvpPlistXMLNumberTexts(const std::string& text) {
    struct Frame {
        bool array = false;
        std::string key;
        size_t index = 0;
        qvpPlistTextNode* node = nullptr;
    };
    qvpPlistTextNode root;
    std::vector<Frame> frames;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('<', i);
        if (open == std::string::npos) break;
        i = open;
        if (text.compare(i, 4, "<!--") == 0 || text.compare(i, 2, "<?") == 0 || text.compare(i, 2, "<!") == 0) {
            const bool comment = text.compare(i, 4, "<!--") == 0;
            i = qvpPlistPast(text, i + (comment ? 4 : 2), comment ? "-->" : ">");
            continue;
        }
        const size_t next = qvpPlistPast(text, i + 1, ">");
        if (next == std::string::npos) break;
        const auto [name, closing, empty] = qvpPlistTagOf(text, i, next);
        i = next;
        if (closing) {
            if ((name == "dict" || name == "array") && !frames.empty()) frames.pop_back();
            continue;
        }
        if (name == "plist") continue;
        if (name == "key") {
            std::string key;
            if (!empty && !qvpPlistElementText(text, i, name, key)) break;
            if (!frames.empty()) frames.back().key = key;
            continue;
        }
        // A value: its node in the container it is in (a key given again
        // starts its node afresh, as its later value replaces the earlier).
        qvpPlistTextNode* node = &root;
        if (!frames.empty()) {
            Frame& in = frames.back();
            node = &in.node->entries[in.array ? "i" + std::to_string(in.index++) : "k" + in.key];
        }
        *node = qvpPlistTextNode();
        if (name == "dict" || name == "array") {
            if (empty) continue;
            // Deeper than a list may be: refused by the reader all the same.
            if (frames.size() > size_t(kQvpPlistMaxDepth)) break;
            frames.push_back(Frame{name == "array", {}, 0, node});
            continue;
        }
        // A string, data or date: its text is skipped to its end tag.
        std::string ignored;
        const bool number = name == "integer" || name == "real";
        if (!empty && !qvpPlistElementText(text, i, name, number ? node->text : ignored)) break;
    }
    return root;
}

const qvpPlistTextNode* qvpPlistEntry(const qvpPlistTextNode* texts, const std::string& place) {
    if (!texts) return nullptr;
    const auto found = texts->entries.find(place);
    return found == texts->entries.end() ? nullptr : &found->second;
}

// Whether text is UTF-8: every sequence complete, in its shortest form, no
// surrogate, nothing beyond U+10FFFF.
bool qvpPlistIsUTF8(const char* text, size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const unsigned char c = s[i];
        size_t more = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) low = 0xA0;   // no overlong form
            if (c == 0xED) high = 0x9F;  // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) low = 0x90;   // no overlong form
            if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
        } else {
            return false;
        }
        if (length - i - 1 < more) return false;
        if (s[i + 1] < low || s[i + 1] > high) return false;
        for (size_t k = 2; k <= more; ++k)
            if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
        i += more + 1;
    }
    return true;
}

// A binary list's text (a string or a key) that is not UTF-8: libplist
// keeps its bytes as they are, and the XML text written of them would be no
// XML (other readers refuse it), so the list is refused as it is read.
bool qvpPlistBinaryTextIsUTF8(const char* text, size_t length, bool xml, std::string* error) {
    if (xml || qvpPlistIsUTF8(text, length)) return true;
    if (error) *error = "a text that is not UTF-8 in a binary property list";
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

// texts: where node is a value of an XML list, its number texts' node (null
// where the scan found none); xml: whether it is. levels: the depths of the
// values read so far, summed.
bool qvpPlistFromNode(plist_t node, qvpPlist& out, int depth, std::string* error, const qvpPlistTextNode* texts,
                      bool xml, size_t& levels) {
    if (depth > kQvpPlistMaxDepth) {
        if (error) *error = "property list nested too deeply";
        return false;
    }
    levels += size_t(depth);
    if (levels > kQvpPlistMaxLevels) {
        if (error)
            *error = "property list too large: its values lie more than " + std::to_string(kQvpPlistMaxLevels) +
                     " levels deep in all";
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
        if (xml) {
            // An XML list's number is its element's text (an element the
            // scan did not find holds none, and reads as no number).
            out = qvpPlist::NumberElement(texts ? texts->text : std::string(), real);
        } else if (real) {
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
        if (s && !qvpPlistBinaryTextIsUTF8(s, static_cast<size_t>(length), xml, error)) return false;
        out = qvpPlist::String(s ? std::string(s, static_cast<size_t>(length)) : std::string());
        return true;
    }
    case PLIST_KEY: {
        char* s = nullptr;
        plist_get_key_val(node, &s);
        const bool text = !s || qvpPlistBinaryTextIsUTF8(s, std::strlen(s), xml, error);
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
            if (!child || !qvpPlistFromNode(child, item, depth + 1, error, qvpPlistEntry(texts, "i" + std::to_string(i)), xml,
                                                  levels))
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
            if (!qvpPlistBinaryTextIsUTF8(key, std::strlen(key), xml, error) || !child ||
                !qvpPlistFromNode(child, item, depth + 1, error, qvpPlistEntry(texts, std::string("k") + key), xml,
                                  levels)) {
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
                    return Fail("property list too large: its values lie more than " +
                                std::to_string(kQvpPlistMaxLevels) + " levels deep in all");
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

// Where an XML property list that the reader refused goes wrong, for the
// message: "line N, <where in the list>: <what>" for a reference that names
// no character or an end tag that closes another element; empty when
// neither is found (the reader names no place of its own).
std::string qvpPlistXMLFault(const std::string& text) {
    struct Frame {
        bool array = false;
        std::string key;   // a dictionary's latest key
        size_t index = 0;  // an array's entries so far
    };
    std::vector<Frame> frames;
    std::vector<std::string> open;
    std::string keyText;
    bool inKey = false;
    size_t line = 1;
    auto lines = [&](size_t from, size_t to) { line += std::count(text.begin() + from, text.begin() + to, '\n'); };
    // The place in the list's own terms: entry 2 of "Displays", "Panel", "Serial".
    auto place = [&] {
        std::string where = "line " + std::to_string(line);
        for (size_t k = 0; k < frames.size(); ++k) {
            const Frame& f = frames[k];
            if (f.array) {
                if (f.index == 0) break;
                where += ", entry " + std::to_string(f.index);
                if (k > 0 && !frames[k - 1].array && !frames[k - 1].key.empty())
                    where += " of \"" + frames[k - 1].key + "\"";
            } else if (!f.key.empty() && !(k + 1 < frames.size() && frames[k + 1].array)) {
                where += ", \"" + f.key + "\"";
            }
        }
        if (inKey) where += ", a key";
        return where;
    };
    auto skipTo = [&text](size_t from, const char* end) { return qvpPlistPast(text, from, end); };
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<') {
            size_t next;
            if (text.compare(i, 4, "<!--") == 0) next = skipTo(i + 4, "-->");
            else if (text.compare(i, 9, "<![CDATA[") == 0) next = skipTo(i + 9, "]]>");
            else if (text.compare(i, 2, "<?") == 0) next = skipTo(i + 2, "?>");
            else next = skipTo(i + 1, ">");
            if (next == std::string::npos) return {};  // a text cut short
            if (text.compare(i, 2, "<!") == 0 || text.compare(i, 2, "<?") == 0) {
                if (inKey && text.compare(i, 9, "<![CDATA[") == 0) keyText.append(text, i + 9, next - 3 - (i + 9));
                lines(i, next);
                i = next;
                continue;
            }
            const auto [name, closing, empty] = qvpPlistTagOf(text, i, next);
            if (closing) {
                if (open.empty() || open.back() != name)
                    return place() + ": </" + name + "> closes " + (open.empty() ? "no element" : "<" + open.back() + ">");
                open.pop_back();
                if ((name == "dict" || name == "array") && !frames.empty()) frames.pop_back();
                if (name == "key") {
                    inKey = false;
                    if (!frames.empty() && !frames.back().array) frames.back().key = keyText;
                }
            } else {
                if (!open.empty() && open.back() == "array" && !frames.empty() && frames.back().array)
                    ++frames.back().index;
                if (!empty) {
                    open.push_back(name);
                    if (name == "dict" || name == "array") frames.push_back(Frame{name == "array", {}, 0});
                    if (name == "key") {
                        inKey = true;
                        keyText.clear();
                    }
                }
            }
            lines(i, next);
            i = next;
            continue;
        }
        if (c == '&') {
            // A reference: one of the five named, or a character's number
            // (decimal or hexadecimal) from 1 to 10FFFF.
            size_t end = i + 1;
            while (end < text.size() && end - i <= 12 && text[end] != ';' && text[end] != '<' && text[end] != '&' &&
                   !std::isspace(static_cast<unsigned char>(text[end])))
                ++end;
            if (end >= text.size() || text[end] != ';')
                return place() + ": an \"&\" that begins no reference (the character is written \"&amp;\")";
            const std::string name = text.substr(i + 1, end - i - 1);
            bool known = name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
            if (!known && name.size() > 1 && name[0] == '#') {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const std::string digits = name.substr(hex ? 2 : 1);
                unsigned long value = 0;
                bool digitsOnly = !digits.empty() && digits.size() <= 8;
                for (char d : digits)
                    digitsOnly = digitsOnly && (hex ? std::isxdigit(static_cast<unsigned char>(d)) != 0
                                                    : std::isdigit(static_cast<unsigned char>(d)) != 0);
                if (digitsOnly) value = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
                known = digitsOnly && value >= 1 && value <= 0x10FFFF;
            }
            if (!known) return place() + ": \"&" + name + ";\" names no character";
            if (inKey) keyText.append(text, i, end + 1 - i);
            i = end + 1;
            continue;
        }
        if (c == '\n') ++line;
        if (inKey) keyText.push_back(c);
        ++i;
    }
    return {};
}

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
    qvpPlistNodeHolder root;
    const char* text = reinterpret_cast<const char*>(bytes);
    const uint32_t length = static_cast<uint32_t>(size);
    std::optional<qvpPlistTextNode> numbers;  // an XML list's
    if (plist_is_binary(text, length)) {
        if (qvpPlistBinaryStringsHaveNul(bytes, size)) {
            if (error) *error = "a text with a NUL in a binary property list";
            return false;
        }
        if (!qvpPlistBinaryWalk(bytes, size, error).Within()) return false;
        plist_from_bin(text, length, &root.node);
    } else {
        // A NUL is no XML character. libplist keeps one in a string and
        // cuts a key at it, and the writer would cut the string: such a list
        // is refused, as a binary one is. NULs that only end the text pass.
        size_t end = size;
        while (end > 0 && text[end - 1] == '\0') --end;
        if (std::memchr(text, 0, end) != nullptr) {
            if (error) *error = "a text with a NUL in an XML property list";
            return false;
        }
        // A UTF-8 byte-order mark (as an editor saving "UTF-8 with BOM"
        // writes it) is no part of the list.
        size_t begin = 0;
        if (end >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) begin = 3;
        // The XML reader wants a terminated text.
        std::string copy(text + begin, end - begin);
        plist_from_xml(copy.c_str(), static_cast<uint32_t>(copy.size()), &root.node);
        if (root.node) numbers = qvpPlistXMLNumberTexts(copy);
    }
    if (!root.node) {
        if (error) {
            *error = "not a property list";
            if (!plist_is_binary(text, length)) {
                const std::string fault = qvpPlistXMLFault(std::string(text, size));
                if (!fault.empty()) *error += ": " + fault;
            }
        }
        return false;
    }
    qvpPlist value;
    size_t levels = 0;
    if (!qvpPlistFromNode(root.node, value, 0, error, numbers ? &*numbers : nullptr, numbers.has_value(), levels))
        return false;
    out = std::move(value);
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
        std::string text = xml ? std::string(xml, length) : std::string();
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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    // Room for the whole file at once: a file read in pieces would grow the
    // vector, and move what it holds, piece after piece.
    struct stat status;
    constexpr off_t kReserveAtMost = off_t(1) << 30;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        status.st_size <= kReserveAtMost)
        bytes.reserve(size_t(status.st_size));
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

bool qvpPlistReadFile(const std::string& path, qvpPlist& out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!qvpReadWholeFile(path, bytes)) {
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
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
