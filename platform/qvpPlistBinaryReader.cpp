// The binary property-list reader (bplist00): the trailer, the offset table
// and every object are read here, each checked against the bytes, and the
// value tree is built from them.
#include "qvpPlistReaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

uint64_t qvpPlistBigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The decimal text of a whole number of 128 bits (two's complement, high
// half first).
std::string qvpPlistDecimal128(uint64_t high, uint64_t low) {
    unsigned __int128 magnitude = (static_cast<unsigned __int128>(high) << 64) | low;
    const bool negative = (high >> 63) != 0;
    if (negative) magnitude = ~magnitude + 1;
    std::string digits;
    do {
        digits.push_back(char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits.push_back('-');
    return std::string(digits.rbegin(), digits.rend());
}

// A binary list's objects refer to one another by number, and one object
// may be referred to many times, each reference a copy of it: a list
// whose arrays each refer twice to the array below them doubles its tree
// with every level (136 bytes hold 16,777,215 values), and a text of 40,000
// bytes that 137 records each refer to twelve times comes to 66 MB. So the
// list is read in two passes. The first reads each object once, from the
// root, its references followed as a graph (one back to an object being
// read refused): every offset, count and size checked against the bytes,
// each text and number read and checked, and each object costed for what its
// copies take to write (qvpPlistWritten: a save writes every copy whole) and
// what they take in memory once each is its own (as qvpPlistItemMemory and
// the rest count a tree: what a reader of the list that changes each copy,
// or makes something of each, holds), and for what a save makes of them
// (libplist's nodes of each copy, and the time libplist takes to set a
// dictionary's keys, as qvpPlistSavedLeaf and the rest count them). A list
// that would take more than qvpPlistWrittenLimit to write, qvpPlistTreeLimit
// in memory, qvpPlistRunLimit with its save (for its size, the width of its
// references and the objects met) or qvpPlistComparisonsLimit steps to set
// its keys is refused there, at a cost by its objects and their references,
// not by their copies. The second
// builds the tree, each array and dictionary once, in one pass over its
// references: each further reference to it is a copy that shares it.
class qvpPlistBinaryReader {
public:
    qvpPlistBinaryReader(const uint8_t* bytes, size_t size, std::string* error, qvpPlistRoot wants)
        : b_(bytes), size_(size), error_(error), wants_(wants) {}

    bool Read(qvpPlist& out) {
        constexpr size_t kHead = 8, kTrailer = 32;
        if (size_ < kHead + kTrailer || std::memcmp(b_, "bplist00", kHead) != 0) return Broken();
        const uint8_t* trailer = b_ + size_ - kTrailer;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = qvpPlistBigEndian(trailer + 8, 8);
        const uint64_t root = qvpPlistBigEndian(trailer + 16, 8);
        table_ = qvpPlistBigEndian(trailer + 24, 8);
        const uint64_t end = size_ - kTrailer;
        // The offset table holds an offset for each object: the count is
        // bounded by the bytes before anything is made for the objects.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count_ == 0 || root >= count_ ||
            table_ < kHead || table_ >= end || count_ > (end - table_) / offsetSize_)
            return Broken();
        slots_.assign(size_t(count_), 0);
        objects_.reserve(size_t(std::min<uint64_t>(count_, 4096)));
        const Object* top = Cost(root, 0);
        if (!top) return false;
        const uint64_t written = Sum(kQvpPlistXMLFrame, top->bytes);
        if (written > qvpPlistWrittenLimit(size_)) return Fail(qvpPlistTooLargeToWrite(written, size_));
        if (top->memory > qvpPlistTreeLimit(size_)) return Fail(qvpPlistTooLargeInMemory(top->memory, size_));
        // The tree, held while it is saved, the save's nodes and its text
        // twice.
        const uint64_t run = Sum(top->memory, Sum(top->save, Sum(written, written)));
        if (run > qvpPlistRunLimit(size_, objects_.size(), refSize_))
            return Fail(qvpPlistTooCostlyToSave(run, size_, objects_.size(), refSize_));
        if (top->steps > qvpPlistComparisonsLimit(size_)) return Fail(qvpPlistTooSlowToSave(top->steps, size_));
        // Its save is read back as any XML list is.
        if (top->levels > kQvpPlistMaxLevels) return Fail(qvpPlistTooManyLevels());
        // A reader that takes a dictionary alone has the root's kind to say.
        if (wants_ == qvpPlistRoot::Dictionary && Container(top->type) && top->type != 0xD) {
            out = qvpPlist::MakeArray();
            held_ = kQvpPlistContainerMemory;
            whole_ = false;
            return true;
        }
        out = Value(root);
        if (!Container(top->type)) held_ += qvpPlistHeapMemory(out);
        return true;
    }

    // What the tree read takes in memory: each array, dictionary, text and
    // data once (its copies share it).
    uint64_t Held() const { return held_; }
    // Whether the list read was handed on whole (not its root array's kind
    // alone).
    bool Whole() const { return whole_; }

private:
    // An object as the first pass read it: where its references or its
    // bytes start and how many there are, the value it is when it holds no
    // other, what its copy takes to write (bytes and lines, as
    // qvpPlistWritten counts them), in memory, its own, and in a save (each
    // held at most at kCap), the levels of containers below it.
    struct Object {
        uint64_t start = 0;
        uint64_t length = 0;
        uint64_t bytes = 0;
        uint64_t lines = 0;
        uint64_t memory = 0;
        uint64_t save = 0;
        uint64_t steps = 0;  // the comparisons libplist makes to set its dictionaries' keys
        // The values it is and holds, every copy its own, and the levels
        // they lie below it, summed (as an XML reader counts its text's).
        uint64_t values = 1;
        uint64_t levels = 0;
        uint32_t hash = 0;   // a text's as libplist's key (qvpPlistKeyHash)
        uint32_t leaf = 0;   // its value in leaves_, when it holds no other
        uint32_t built = 0;  // its value in built_ (from 1), once built
        uint16_t height = 0;
        uint8_t type = 0;    // the object's marker's high half
        uint8_t state = 0;   // 0 not met, 1 being read, 2 read and costed
        bool heapHeld = false;  // its text or data counted in held_
    };
    // Past this, a count of bytes is past every limit: sums stop there.
    static constexpr uint64_t kCap = uint64_t(1) << 62;
    static uint64_t Sum(uint64_t a, uint64_t b) { return std::min(kCap, std::min(a, kCap) + std::min(b, kCap)); }
    static bool Container(uint8_t type) { return type == 0xA || type == 0xC || type == 0xD; }

    bool Broken() { return Fail("not a property list"); }
    bool Fail(const std::string& why) {
        if (error_) *error_ = why;
        return false;
    }
    const Object* Refused(const std::string& why) {
        Fail(why);
        return nullptr;
    }
    const Object* Damaged() { return Refused("not a property list"); }

    uint64_t Reference(uint64_t at) const { return qvpPlistBigEndian(b_ + at, refSize_); }

    // An object the first pass met.
    Object& Met(uint64_t index) { return objects_[slots_[size_t(index)] - 1]; }
    const Object& Met(uint64_t index) const { return objects_[slots_[size_t(index)] - 1]; }

    // The object at index, reached depth levels below the root: read,
    // checked and costed, once.
    const Object* Cost(uint64_t index, int depth) {
        if (index >= count_) return Damaged();
        uint32_t& slot = slots_[size_t(index)];
        if (slot == 0) {
            if (objects_.size() >= std::numeric_limits<uint32_t>::max()) return Damaged();
            objects_.emplace_back();
            slot = uint32_t(objects_.size());
        }
        // Its place, not a reference: the objects met below it are added.
        const size_t me = slot - 1;
        Object& object = objects_[me];
        if (object.state == 1) return Damaged();  // a list that holds itself
        if (depth > kQvpPlistMaxDepth || (object.state == 2 && depth + object.height > kQvpPlistMaxDepth))
            return Refused("property list nested too deeply");
        if (object.state == 2) return &object;

        const uint64_t at = qvpPlistBigEndian(b_ + table_ + index * offsetSize_, offsetSize_);
        if (at < 8 || at >= table_) return Damaged();
        const uint8_t type = b_[at] >> 4;
        uint64_t length = b_[at] & 0x0F;
        uint64_t start = at + 1;
        const bool sized = type == 0x4 || type == 0x5 || type == 0x6 || Container(type);
        if (sized && length == 0x0F) {
            // The length follows as an integer object of 1, 2, 4 or 8 bytes.
            if (start >= table_ || (b_[start] >> 4) != 0x1 || (b_[start] & 0x0F) > 3) return Damaged();
            const uint64_t width = uint64_t(1) << (b_[start] & 0x0F);
            if (width > table_ - start - 1) return Damaged();
            length = qvpPlistBigEndian(b_ + start + 1, size_t(width));
            start += 1 + width;
        }
        const uint64_t room = table_ - start;  // what lies before the offset table
        Object cost;
        cost.start = start;
        cost.length = length;
        cost.type = type;
        if (!Container(type)) {
            qvpPlist value;
            if (!Leaf(type, length, start, room, value)) return nullptr;
            const qvpPlistWritten written = qvpPlistWrittenLeaf(value);
            cost.bytes = written.bytes;
            cost.lines = written.lines;
            cost.memory = qvpPlistHeapMemory(value);
            cost.save = qvpPlistSavedLeaf(value);
            if (value.IsString()) cost.hash = qvpPlistKeyHash(value.GetString());
            if (leaves_.size() >= std::numeric_limits<uint32_t>::max()) return Damaged();
            cost.leaf = uint32_t(leaves_.size());
            leaves_.push_back(std::move(value));
        } else {
            const bool dictionary = type == 0xD;
            const uint64_t refs = dictionary ? 2 : 1;  // a dictionary's keys, then its values
            if (length > room / refSize_ / refs) return Damaged();
            // <array/> or <dict/>, else the lines that open and close it.
            cost.bytes = length == 0 ? (dictionary ? 8 : 9) : (dictionary ? 15 : 17);
            cost.lines = length == 0 ? 1 : 2;
            cost.memory = kQvpPlistContainerMemory;
            cost.save = dictionary ? qvpPlistDictionaryNodes(length) : qvpPlistArrayNodes(length);
            cost.steps = dictionary ? qvpPlistScanSteps(length) : 0;
            objects_[me].state = 1;
            for (uint64_t i = 0; i < length; ++i) {
                uint64_t ref = start + i * refSize_;
                if (dictionary) {
                    const Object* key = Cost(Reference(ref), depth + 1);
                    if (!key) return nullptr;
                    if (key->type != 0x5 && key->type != 0x6) return Damaged();
                    // Its line a level in: a text's, <key> for <string>.
                    cost.bytes = Sum(cost.bytes, key->bytes - 6 + 1);
                    cost.lines = Sum(cost.lines, 1);
                    // An entry and its key, its value counted below.
                    cost.memory = Sum(cost.memory, Sum(kQvpPlistEntryMemory - kQvpPlistItemMemory,
                                                       qvpPlistHeapMemory(leaves_[key->leaf].GetString().size())));
                    cost.save = Sum(cost.save, qvpPlistKeyNode(leaves_[key->leaf].GetString().size()));
                    ref += length * refSize_;
                }
                const Object* value = Cost(Reference(ref), depth + 1);
                if (!value) return nullptr;
                // Its lines a level in: a tab more each.
                cost.bytes = Sum(cost.bytes, Sum(value->bytes, value->lines));
                cost.lines = Sum(cost.lines, value->lines);
                cost.memory = Sum(cost.memory, Sum(kQvpPlistItemMemory, value->memory));
                cost.save = Sum(cost.save, value->save);
                cost.steps = Sum(cost.steps, value->steps);
                cost.values = Sum(cost.values, value->values);
                cost.levels = Sum(cost.levels, Sum(value->levels, value->values));
                cost.height = std::max<uint16_t>(cost.height, uint16_t(value->height + 1));
            }
            if (dictionary && length >= kQvpPlistTableFrom) cost.steps = Sum(cost.steps, TableSteps(start, length));
        }
        cost.state = 2;
        objects_[me] = cost;
        return &objects_[me];
    }

    // The comparisons libplist makes in the table of a dictionary of length
    // keys, its references from start (each key read), as qvpPlistScanSteps
    // counts them: each key compared twice with the keys of its list set
    // before it, a key given twice as two.
    uint64_t TableSteps(uint64_t start, uint64_t length) {
        lists_.assign(kQvpPlistTableLists, 0);
        uint64_t steps = 0;
        for (uint64_t i = 0; i < length; ++i) {
            uint32_t& list = lists_[Met(Reference(start + i * refSize_)).hash % kQvpPlistTableLists];
            steps += 2 * uint64_t(list++);
        }
        return steps > kCap / kQvpPlistTableStep ? kCap : steps * kQvpPlistTableStep;
    }

    // An object that holds no other, of the marker's high half type and low
    // half (or following length) length, its bytes from start, room bytes
    // before the offset table.
    bool Leaf(uint8_t type, uint64_t length, uint64_t start, uint64_t room, qvpPlist& value) {
        const uint8_t* p = b_ + start;
        switch (type) {
        case 0x0:  // false, true; no other (a null, a fill) is a value
            if (length != 0x8 && length != 0x9) return Broken();
            value = qvpPlist::Boolean(length == 0x9);
            return true;
        case 0x1: {
            // 2^n bytes, big-endian: 1, 2 and 4 unsigned, 8 and 16 signed.
            if (length > 4 || (uint64_t(1) << length) > room) return Broken();
            const size_t width = size_t(1) << length;
            const uint64_t low = qvpPlistBigEndian(p + (width == 16 ? 8 : 0), std::min<size_t>(width, 8));
            if (width < 16) {
                value = qvpPlist::Integer(static_cast<int64_t>(low));
                return true;
            }
            // Sixteen bytes: an unsigned number at or above 2^63, or any
            // other beyond 64 bits, is no integer of 64 bits: it is kept as
            // its decimal text, a whole number out of range, as an <integer>
            // of that text is.
            const uint64_t high = qvpPlistBigEndian(p, 8);
            const bool fits = (high == 0 && low >> 63 == 0) || (high == UINT64_MAX && low >> 63 == 1);
            value = fits ? qvpPlist::Integer(static_cast<int64_t>(low))
                         : qvpPlist::NumberElement(qvpPlistDecimal128(high, low), false);
            return true;
        }
        case 0x2: {
            // A float of 4 bytes or a double of 8.
            if ((length != 2 && length != 3) || (uint64_t(1) << length) > room) return Broken();
            if (length == 2) {
                const uint32_t bits = uint32_t(qvpPlistBigEndian(p, 4));
                float f = 0;
                std::memcpy(&f, &bits, sizeof f);
                value = qvpPlist::Real(f);
            } else {
                const uint64_t bits = qvpPlistBigEndian(p, 8);
                double d = 0;
                std::memcpy(&d, &bits, sizeof d);
                value = qvpPlist::Real(d);
            }
            return true;
        }
        case 0x3: {
            // A double of seconds since 2001, any that is a number: one a
            // saved list cannot hold (32-bit seconds) is said by the save.
            if (length != 3 || room < 8) return Broken();
            const uint64_t bits = qvpPlistBigEndian(p, 8);
            double seconds = 0;
            std::memcpy(&seconds, &bits, sizeof seconds);
            if (!std::isfinite(seconds)) return Fail("a date that is no number of seconds");
            value = qvpPlist::Date(kQvpPlistDateEpochOffset + seconds);
            return true;
        }
        case 0x4:
            if (length > room) return Broken();
            value = qvpPlist::Data(std::vector<uint8_t>(p, p + length));
            return true;
        case 0x5: {
            if (length > room) return Broken();
            const char* text = reinterpret_cast<const char*>(p);
            if (std::memchr(text, 0, size_t(length))) return Nul();
            if (!TextIsXML(text, size_t(length))) return false;
            value = qvpPlist::String(std::string(text, size_t(length)));
            return true;
        }
        case 0x6: {
            // UTF-16, big-endian: each surrogate with its pair.
            if (length > room / 2) return Broken();
            std::string text;
            text.reserve(size_t(length));
            for (uint64_t i = 0; i < length; ++i) {
                uint32_t c = uint32_t(p[2 * i]) << 8 | p[2 * i + 1];
                if (c == 0) return Nul();
                if (c >= 0xD800 && c <= 0xDFFF) {
                    const uint32_t low = i + 1 < length ? (uint32_t(p[2 * i + 2]) << 8 | p[2 * i + 3]) : 0;
                    if (c > 0xDBFF || low < 0xDC00 || low > 0xDFFF)
                        return Fail("a UTF-16 text that is no text (a surrogate without its pair) in a binary "
                                    "property list");
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
                qvpPlistAppendUTF8(text, c);
            }
            if (!TextIsXML(text.data(), text.size())) return false;
            value = qvpPlist::String(text);
            return true;
        }
        case 0x8: {
            // A UID of 1 to 8 bytes, read as the number it is.
            const uint64_t width = length + 1;
            if (width > 8 || width > room) return Broken();
            const uint64_t v = qvpPlistBigEndian(p, size_t(width));
            value = v >> 63 ? qvpPlist::NumberElement(std::to_string(v), false)
                            : qvpPlist::Integer(static_cast<int64_t>(v));
            return true;
        }
        default:
            return Broken();
        }
    }

    bool Nul() { return Fail("a text with a NUL in a binary property list"); }

    // A text (a string or a key) that is no XML text is refused: the XML
    // text written of it would be no XML, which every reader refuses.
    bool TextIsXML(const char* text, size_t length) {
        uint32_t character = 0;
        if (qvpPlistNotXMLText(text, length, character) == std::string::npos) return true;
        return Fail(character == kQvpPlistNoUTF8
                        ? "a text that is not UTF-8 in a binary property list"
                        : "a text holding " + qvpPlistCharacterName(character) +
                              ", which XML does not allow, in a binary property list");
    }

    // The value of an object the first pass read. An array or dictionary
    // is built once: each further reference to it is a copy that shares it.
    qvpPlist Value(uint64_t index) {
        Object& object = Met(index);
        if (!Container(object.type)) return leaves_[object.leaf];
        if (object.built != 0) return built_[object.built - 1];
        qvpPlist value = Build(object);
        built_.push_back(value);
        object.built = uint32_t(built_.size());
        return value;
    }

    // An item's or a value's own heap: a leaf's text or data, shared by its
    // copies, the first time it is referred to (an array or dictionary is
    // counted where it is built).
    uint64_t LeafHeap(uint64_t index) {
        Object& object = Met(index);
        if (Container(object.type) || object.heapHeld) return 0;
        object.heapHeld = true;
        return qvpPlistHeapMemory(leaves_[object.leaf]);
    }

    qvpPlist Build(const Object& object) {
        held_ += kQvpPlistContainerMemory;  // the shared container itself
        if (object.type != 0xD) {
            qvpPlist array = qvpPlist::MakeArray();
            qvpPlist::Array& items = array.GetArray();
            items.reserve(size_t(object.length));
            held_ += object.length * kQvpPlistItemMemory;
            for (uint64_t i = 0; i < object.length; ++i) {
                const uint64_t item = Reference(object.start + i * refSize_);
                held_ += LeafHeap(item);
                items.push_back(Value(item));
            }
            return array;
        }
        // A key given twice holds its later value.
        qvpPlist dictionary = qvpPlist::MakeDictionary();
        qvpPlist::Dictionary& entries = dictionary.GetDictionary();
        for (uint64_t i = 0; i < object.length; ++i) {
            const uint64_t key = Reference(object.start + i * refSize_);
            const uint64_t value = Reference(object.start + (object.length + i) * refSize_);
            held_ += kQvpPlistEntryMemory + qvpPlistHeapMemory(leaves_[Met(key).leaf].GetString().size()) +
                     LeafHeap(value);
            entries.insert_or_assign(leaves_[Met(key).leaf].GetString(), Value(value));
        }
        return dictionary;
    }

    const uint8_t* b_;
    size_t size_;
    std::string* error_;
    qvpPlistRoot wants_;
    bool whole_ = true;
    size_t offsetSize_ = 0, refSize_ = 0;
    uint64_t count_ = 0, table_ = 0;
    uint64_t held_ = 0;
    // The objects met, in the order they were met, and for each object of
    // the offset table its place among them (from 1; 0 where it was not
    // met): a table of many offsets, most of them never referred to, takes
    // four bytes for each.
    std::vector<uint32_t> slots_;
    std::vector<Object> objects_;
    std::vector<qvpPlist> leaves_;
    std::vector<qvpPlist> built_;
    std::vector<uint32_t> lists_;  // a dictionary's keys in each list of libplist's table
};

}  // namespace

bool qvpPlistReadBinary(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error, uint64_t& held,
                        qvpPlistRoot root, bool& whole) {
    whole = true;
    // A list within every bound may yet find too little memory left (a
    // process held to less, a machine short of it): the reading stops, its
    // part freed, and the list is refused with why.
    try {
        qvpPlistBinaryReader reader(bytes, size, error, root);
        if (!reader.Read(out)) return false;
        held = reader.Held();
        whole = reader.Whole();
        return true;
    } catch (const std::bad_alloc&) {
        if (error) *error = qvpPlistNoMemoryToRead(size);
        return false;
    }
}
