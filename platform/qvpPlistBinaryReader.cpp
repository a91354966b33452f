// The binary property-list reader (bplist00).
#include "qvpPlistReaders.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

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

}  // namespace

bool qvpPlistReadBinary(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error) {
    const char* text = reinterpret_cast<const char*>(bytes);
    const uint32_t length = static_cast<uint32_t>(size);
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
