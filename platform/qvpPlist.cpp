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
#include <mutex>
#include <optional>
#include <plist/plist.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/vfs.h>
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
qvpPlist qvpPlist::String(std::string&& text) {
    qvpPlist p;
    p.type_ = qvpPlistType::String;
    p.text_ = std::move(text);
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
qvpPlist qvpPlist::DateElement(const std::string& text, double seconds) {
    qvpPlist p = Date(seconds);
    p.text_ = text;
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
    case qvpPlistType::Array: return GetArray() == o.GetArray();
    case qvpPlistType::Dictionary: return GetDictionary() == o.GetDictionary();
    }
    return false;
}

namespace {

// The lists read last, by their bytes. A program reads a settings file
// many times over (each reader of a setting reads it anew): the same bytes
// read again are a copy of the tree read before, which shares it, with the
// slips of form its reading read past; the same bytes refused before are
// refused again with the same words, not read again (the readings of a
// damaged text take up to 0.06 s of CPU, and a run reads a file eight or
// nine times). A list is kept whatever its size, so that a run reads a file
// once while it has not changed (a desk's records of years, 5,000 of them in
// 3.1 MB of XML, a tree of 14.4 MB).
// What is kept is bounded by what it holds, the bytes of each list and its
// tree as it lies in memory (as the readers count it): within
// kQvpPlistKeptMemory in all, the list used longest ago let go first to make
// room for the newest; of the lists no file holds (below), the last four
// used. A list of more than that alone is handed on and let go with its last
// copy.
//
// Beside a list read from a file (qvpPlistReadFile), the state of each file
// that held its bytes when they were read (qvpPlistFileState), by its path,
// so that a file read again while it has not changed is not read at all, its
// list handed on as the one kept: a run reads a settings file tens of times,
// a desk's records of years 3 MB each time, and a run's files take their
// room of the lists kept however many they are (a path holds one list, the
// one last read from it). A state names the file (its device and inode) and
// what every change of its bytes changes: its size, its time of modification
// and its time of change, to the nanosecond. No writer chooses a file's time
// of change: its file system sets it to its clock's time at each write, and
// at a change of the other times (utimensat) or of the file's name (a
// rename), so a file rewritten in place with its size and its time of
// modification put back still differs by it; one replaced whole (as the
// suite's writer replaces a file, renaming a new one over it) is another
// inode, or, where the file system gives its inode again (a server's), a
// time of change of the rename. But a file system's times are only as fine
// as its clock's step, or its kind's (whole seconds on an ext3 and on many an
// NFS server, two seconds on FAT): a second write within that step of the
// first may leave every time as it was. So a state is kept only where the
// file system's clock had passed a step of its times beyond the file's last
// change before its bytes were read: kQvpPlistSettledNanoseconds, or
// kQvpPlistSettledFineNanoseconds where both its times are finer than a
// millisecond (the kernel's clock for file times steps by a tick of at most
// 10 ms; a file system whose times are coarser writes whole milliseconds or
// seconds, and so does a file whose time of modification was set by hand, as
// tar and touch -d set it). Whose clock that is, and so how it is read,
// depends on the file system (qvpPlistFileSystemClock):
// - a disk of this machine's (ext4, XFS, Btrfs, tmpfs, FAT and their kind)
//   has its times stamped by the kernel, from the run's own clock: the file
//   has settled where its last change lies a step or more before the run's
//   time (a time to come never does), and a run that has just written a file
//   reads it again unread 0.1 s on;
// - any other (a network home: NFS, SMB, a FUSE file system, a kind this
//   list does not name) has its times stamped by a clock of its own, a
//   server's, ahead of or behind the run's by any amount, and no reader can
//   read that clock without writing. What a reader can tell is how long that
//   clock has run: the file, seen in a state, had changed for the last time
//   by the file system's clock at that moment, and the file system's clock
//   runs as the run's does. So a state settles once it has been seen
//   unchanged for a step of the run's monotonic clock: the file's bytes are
//   read again then (a write may have come within the step), and every read
//   after that hands on the list of those bytes while the file is as it was.
//   Every change after them falls a step or more past the last, and its time
//   of change tells.
// The state must be the same after the bytes were read (the file stood still
// while they were read) and they must come to its size (a file of /proc does
// not); any other file has its bytes read each time (and its list handed on
// unparsed while they are the same), as a file that cannot be stat'ed fails
// to read as it always did.
struct qvpPlistFileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const qvpPlistFileState& o) const {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
    bool SameFile(const qvpPlistFileState& o) const { return device == o.device && inode == o.inode; }
};
constexpr int64_t kQvpPlistSettledNanoseconds = 2000000000;
constexpr int64_t kQvpPlistSettledFineNanoseconds = 100000000;

// The file system as qvpPlistReadFile sees it: as it is, or as a test
// stands in for it (qvpPlistSeeFilesForTesting).
struct qvpPlistFileSight {
    std::function<void(struct stat&)> status;
    std::function<timespec(clockid_t)> clock;
    std::optional<bool> runsClock;
};
qvpPlistFileSight& qvpPlistFilesSeen() {
    static qvpPlistFileSight sight;
    return sight;
}

// The run's time by clock (CLOCK_REALTIME, CLOCK_MONOTONIC); none (zero)
// where it cannot be read.
timespec qvpPlistNow(clockid_t clock) {
    if (qvpPlistFilesSeen().clock) return qvpPlistFilesSeen().clock(clock);
    timespec now{};
    if (::clock_gettime(clock, &now) != 0) return timespec{};
    return now;
}

qvpPlistFileState qvpPlistFileStateOf(struct stat status) {
    if (qvpPlistFilesSeen().status) qvpPlistFilesSeen().status(status);
    qvpPlistFileState state;
    state.device = status.st_dev;
    state.inode = status.st_ino;
    state.size = status.st_size;
    state.modified = status.st_mtim;
    state.changed = status.st_ctim;
    return state;
}

// Whether the file system of the file open as fd stamps its files' times by
// the run's own clock: a disk of this machine's, whose kind the kernel
// keeps the times of (its magic number, statfs(2)). Any other kind, or one
// that cannot be told, has a clock of its own.
bool qvpPlistFileSystemClock(int fd) {
    if (qvpPlistFilesSeen().runsClock) return *qvpPlistFilesSeen().runsClock;
    struct statfs kind {};
    if (::fstatfs(fd, &kind) != 0) return false;
    switch (uint32_t(kind.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // F2FS
    case 0x2FC12FC1:  // ZFS
    case 0xCA451A4E:  // bcachefs
    case 0x3153464A:  // JFS
    case 0x52654973:  // ReiserFS
    case 0x00003434:  // NILFS
    case 0x794C7630:  // overlayfs (its changes go to a disk of its own)
    case 0x00004D44:  // FAT
    case 0x2011BAB0:  // exFAT
        return true;
    default:
        return false;
    }
}

// A step of the file's times: where both are finer than a millisecond, the
// kernel's tick; else whole milliseconds or seconds, two seconds on FAT.
int64_t qvpPlistFileTimesStep(const qvpPlistFileState& state) {
    const bool fine = state.modified.tv_nsec % 1000000 != 0 && state.changed.tv_nsec % 1000000 != 0;
    return fine ? kQvpPlistSettledFineNanoseconds : kQvpPlistSettledNanoseconds;
}

// Whether the file's last change lies a step of its times or more before the
// run's time: a time to come (a clock set back) is not.
bool qvpPlistSettledByTheRunsClock(const qvpPlistFileState& state) {
    const timespec now = qvpPlistNow(CLOCK_REALTIME);
    const auto before = [](const timespec& a, const timespec& b) {
        return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
    };
    const timespec last = before(state.modified, state.changed) ? state.changed : state.modified;
    const int64_t step = qvpPlistFileTimesStep(state);
    timespec settled{now.tv_sec - time_t(step / 1000000000), now.tv_nsec - long(step % 1000000000)};
    if (settled.tv_nsec < 0) {
        settled.tv_nsec += 1000000000;
        --settled.tv_sec;
    }
    return !before(settled, last);
}

int64_t qvpPlistNanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The files whose file systems keep a clock of their own, each by its path
// with the state it was last seen in and when it was first seen so (the
// run's monotonic clock, in nanoseconds): the newest last, the last
// kQvpPlistSeenFiles of them.
struct qvpPlistSeenFile {
    std::string path;
    qvpPlistFileState state;
    int64_t since = 0;
};
constexpr size_t kQvpPlistSeenFiles = 64;
std::mutex gQvpPlistSeenMutex;
std::vector<qvpPlistSeenFile> gQvpPlistSeen;

// How long the file at path has been seen in state, now: none where it was
// seen otherwise before, or not at all (it is seen so from now on).
int64_t qvpPlistSeenFor(const std::string& path, const qvpPlistFileState& state, int64_t now) {
    std::lock_guard<std::mutex> guard(gQvpPlistSeenMutex);
    const auto at = std::find_if(gQvpPlistSeen.begin(), gQvpPlistSeen.end(),
                                 [&](const qvpPlistSeenFile& seen) { return seen.path == path; });
    qvpPlistSeenFile seen{path, state, now};
    if (at != gQvpPlistSeen.end()) {
        if (at->state == state) seen.since = at->since;
        gQvpPlistSeen.erase(at);
    }
    if (gQvpPlistSeen.size() >= kQvpPlistSeenFiles) gQvpPlistSeen.erase(gQvpPlistSeen.begin());
    gQvpPlistSeen.push_back(std::move(seen));
    return now - gQvpPlistSeen.back().since;
}

// A file whose bytes a list kept was read from: its path and its state then.
struct qvpPlistFileRead {
    std::string path;
    qvpPlistFileState state;
};

struct qvpPlistRead {
    std::vector<uint8_t> bytes;
    bool read = false;
    qvpPlist tree;
    std::vector<qvpPlistSlip> slips;
    std::string error;  // a refused list's
    uint64_t memory = 0;  // its bytes, its tree, its slips and its words
    std::vector<qvpPlistFileRead> files;  // the files read that held these bytes, as they were
};
constexpr size_t kQvpPlistKept = 4;
constexpr uint64_t kQvpPlistKeptMemory = uint64_t(64) << 20;
std::mutex gQvpPlistKeptMutex;
// The one used last, last.
std::vector<qvpPlistRead> gQvpPlistKept;

// What an XML list's tree takes in memory, as the binary reader counts its
// own (each of its arrays and dictionaries is its own).
uint64_t qvpPlistTreeMemory(const qvpPlist& value) {
    if (!value.IsArray() && !value.IsDictionary()) return qvpPlistHeapMemory(value);
    uint64_t held = kQvpPlistContainerMemory;
    for (const qvpPlist& item : value.GetArray()) held += kQvpPlistItemMemory + qvpPlistTreeMemory(item);
    for (const auto& [key, each] : value.GetDictionary())
        held += kQvpPlistEntryMemory + qvpPlistHeapMemory(key.size()) + qvpPlistTreeMemory(each);
    return held;
}

// Bytes no reader reads: none, or more than a list may hold.
bool qvpPlistBytesFit(const uint8_t* bytes, size_t size, std::string* error) {
    if (!bytes || size == 0) {
        if (error) *error = "empty property list";
        return false;
    }
    if (size > 0x7FFFFFFFu) {
        if (error) *error = "property list too large";
        return false;
    }
    return true;
}

// A list kept, handed to the caller: a copy of its tree and its slips, or
// the words of its refusal (out left as it was).
bool qvpPlistHandOver(const qvpPlistRead& read, qvpPlist& out, std::string* error, std::vector<qvpPlistSlip>* slips) {
    if (!read.read) {
        if (error) *error = read.error;
        return false;
    }
    out = read.tree;
    if (slips) *slips = read.slips;
    return true;
}

// The list kept at at made the one used last; where it now is. The lock is
// held.
qvpPlistRead& qvpPlistUsed(std::vector<qvpPlistRead>::iterator at) {
    std::rotate(at, at + 1, gQvpPlistKept.end());
    return gQvpPlistKept.back();
}

// The file now at file's path kept as one that holds read's bytes, in place
// of what was kept of that path, or of that file under another name,
// before. The lock is held.
void qvpPlistNoteFile(qvpPlistRead& read, const qvpPlistFileRead& file) {
    for (qvpPlistRead& each : gQvpPlistKept)
        each.files.erase(std::remove_if(each.files.begin(), each.files.end(),
                                        [&](const qvpPlistFileRead& kept) {
                                            return kept.path == file.path || kept.state.SameFile(file.state);
                                        }),
                         each.files.end());
    read.files.push_back(file);
}

// The list kept of the same bytes, handed over; none where no list kept
// holds them. file: the file they were read from, noted with them.
std::optional<bool> qvpPlistKeptBytes(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                                      std::vector<qvpPlistSlip>* slips, const qvpPlistFileRead* file) {
    std::lock_guard<std::mutex> guard(gQvpPlistKeptMutex);
    for (auto at = gQvpPlistKept.begin(); at != gQvpPlistKept.end(); ++at)
        if (at->bytes.size() == size && std::memcmp(at->bytes.data(), bytes, size) == 0) {
            qvpPlistRead& read = qvpPlistUsed(at);
            if (file) qvpPlistNoteFile(read, *file);
            return qvpPlistHandOver(read, out, error, slips);
        }
    return std::nullopt;
}

// The list kept of a file in the state file is in, handed over; none where
// no list kept was read from it so.
std::optional<bool> qvpPlistKeptFile(const qvpPlistFileState& file, qvpPlist& out, std::string* error,
                                     std::vector<qvpPlistSlip>* slips) {
    std::lock_guard<std::mutex> guard(gQvpPlistKeptMutex);
    for (auto at = gQvpPlistKept.begin(); at != gQvpPlistKept.end(); ++at)
        for (const qvpPlistFileRead& each : at->files)
            if (each.state == file) return qvpPlistHandOver(qvpPlistUsed(at), out, error, slips);
    return std::nullopt;
}

// The bytes read by the reader of their kind, binary or XML; a refusal's
// words in error, the slips of form read past in slips. held: what the
// binary reader counts its tree to take.
bool qvpPlistReadList(const uint8_t* bytes, size_t size, bool binary, qvpPlist& tree, std::string* error,
                      std::vector<qvpPlistSlip>* slips, uint64_t& held) {
    if (binary) return qvpPlistReadBinary(bytes, size, tree, error, held);
    return qvpPlistReadXML(bytes, size, tree, error, slips);
}

// What a list read takes kept: its bytes, its tree, its words and its slips.
uint64_t qvpPlistKeptCost(const qvpPlistRead& read, size_t size, bool binary, uint64_t held) {
    if (read.read && !binary) held = qvpPlistTreeMemory(read.tree);
    uint64_t memory = size + held + read.error.size();
    for (const qvpPlistSlip& slip : read.slips) memory += sizeof slip + slip.what.size();
    return memory;
}

// A list read kept with its bytes (and the file they were read from),
// within kQvpPlistKeptMemory in all and kQvpPlistKept lists that no file
// holds, the one used longest ago let go first; one of more than that alone
// is not kept.
void qvpPlistKeep(qvpPlistRead&& read, const uint8_t* bytes, size_t size, const qvpPlistFileRead* file) {
    if (read.memory > kQvpPlistKeptMemory) return;
    read.bytes.assign(bytes, bytes + size);
    // The lists let go are freed after the lock, as this call returns.
    std::vector<qvpPlistRead> gone;
    std::lock_guard<std::mutex> guard(gQvpPlistKeptMutex);
    // Another thread may have read the same bytes meanwhile.
    for (auto at = gQvpPlistKept.begin(); at != gQvpPlistKept.end(); ++at)
        if (at->bytes == read.bytes) {
            qvpPlistRead& each = qvpPlistUsed(at);
            if (file) qvpPlistNoteFile(each, *file);
            return;
        }
    gQvpPlistKept.push_back(std::move(read));
    if (file) qvpPlistNoteFile(gQvpPlistKept.back(), *file);
    uint64_t memory = 0;
    size_t unheld = 0;
    for (const qvpPlistRead& each : gQvpPlistKept) {
        memory += each.memory;
        unheld += each.files.empty();
    }
    // The newest stays: it alone fits.
    for (auto at = gQvpPlistKept.begin(); at + 1 != gQvpPlistKept.end();) {
        const bool unheldOne = at->files.empty();
        if (memory <= kQvpPlistKeptMemory && (!unheldOne || unheld <= kQvpPlistKept)) {
            ++at;
            continue;
        }
        memory -= at->memory;
        unheld -= unheldOne;
        gone.push_back(std::move(*at));
        at = gQvpPlistKept.erase(at);
    }
}

// qvpPlistParse, the bytes read from file where they were (in a state that
// may be kept with them).
bool qvpPlistParseBytes(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                        std::vector<qvpPlistSlip>* slips, const qvpPlistFileRead* file) {
    if (slips) slips->clear();
    if (!qvpPlistBytesFit(bytes, size, error)) return false;
    const bool kept = size <= kQvpPlistKeptMemory;
    if (kept)
        if (const std::optional<bool> read = qvpPlistKeptBytes(bytes, size, out, error, slips, file)) return *read;
    const bool binary = plist_is_binary(reinterpret_cast<const char*>(bytes), static_cast<uint32_t>(size));
    if (!kept) {
        qvpPlist tree;
        uint64_t held = 0;
        const bool read = qvpPlistReadList(bytes, size, binary, tree, error, slips, held);
        if (read) out = std::move(tree);
        return read;
    }
    // The words of a refusal and the slips of a reading are had whether the
    // caller asks for them or not: a later reading of the same bytes may.
    qvpPlistRead read;
    uint64_t held = 0;
    read.read = qvpPlistReadList(bytes, size, binary, read.tree, &read.error, &read.slips, held);
    read.memory = qvpPlistKeptCost(read, size, binary, held);
    const bool ok = qvpPlistHandOver(read, out, error, slips);
    qvpPlistKeep(std::move(read), bytes, size, file);
    return ok;
}

}  // namespace

bool qvpPlistParse(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                   std::vector<qvpPlistSlip>* slips) {
    return qvpPlistParseBytes(bytes, size, out, error, slips, nullptr);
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
        return clash ? text : out;
    }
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
    std::vector<std::string> place;
    const std::string unwritable = qvpPlistUnwritable(value, place);
    if (!unwritable.empty()) {
        if (why) *why = unwritable;
        return false;
    }
    xml = qvpPlistToXML(value);
    return true;
}

namespace {

// A file opened to be read whole, its status with it: false, errno set and
// nothing left open, where it cannot be opened or is no regular file.
bool qvpOpenWholeFile(const std::string& path, int& fd, struct stat& status) {
    // Opened without waiting (a pipe's open waits for a writer), and read
    // only once it is known to be a regular file.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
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
    return true;
}

// The bytes of a file qvpOpenWholeFile opened, to its end; the file is
// left open. False, errno set, where a read fails.
bool qvpReadOpenedFile(int fd, const struct stat& status, std::vector<uint8_t>& bytes) {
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
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return true;
}

}  // namespace

bool qvpReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    int fd = -1;
    struct stat status;
    if (!qvpOpenWholeFile(path, fd, status)) return false;
    if (!qvpReadOpenedFile(fd, status, bytes)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    ::close(fd);
    return true;
}

std::string qvpReadFailure(int error) {
    return error == EINVAL || error == ENXIO ? "it is no regular file" : std::strerror(error);
}

bool qvpPlistReadFile(const std::string& path, qvpPlist& out, std::string* error,
                      std::vector<qvpPlistSlip>* slips) {
    const auto failed = [&] {
        if (error) *error = "cannot read " + path + ": " + qvpReadFailure(errno);
        return false;
    };
    int fd = -1;
    struct stat status;
    if (!qvpOpenWholeFile(path, fd, status)) return failed();
    // When the file was seen so, by the run's monotonic clock: before its
    // bytes are read.
    const int64_t seen = qvpPlistNanoseconds(qvpPlistNow(CLOCK_MONOTONIC));
    // A file as it was when a list kept was read from it: that list, its
    // bytes unread.
    const qvpPlistFileState before = qvpPlistFileStateOf(status);
    std::vector<qvpPlistSlip> kept;
    if (const std::optional<bool> read = qvpPlistKeptFile(before, out, error, slips ? &kept : nullptr)) {
        ::close(fd);
        if (slips) slips->swap(kept);
        return *read;
    }
    std::vector<uint8_t> bytes;
    const bool read = qvpReadOpenedFile(fd, status, bytes);
    const int readError = errno;
    // The state is kept with the bytes only where the file stood still
    // while they were read, all of them, and had settled before.
    struct stat after;
    const bool still = read && ::fstat(fd, &after) == 0 && qvpPlistFileStateOf(after) == before &&
                       before.size >= 0 && uint64_t(before.size) == bytes.size();
    const bool settled = still && (qvpPlistFileSystemClock(fd)
                                       ? qvpPlistSettledByTheRunsClock(before)
                                       : qvpPlistSeenFor(path, before, seen) >= qvpPlistFileTimesStep(before));
    ::close(fd);
    errno = readError;
    if (!read) return failed();
    const qvpPlistFileRead file{path, before};
    return qvpPlistParseBytes(bytes.data(), bytes.size(), out, error, slips, settled ? &file : nullptr);
}

void qvpPlistSeeFilesForTesting(std::function<void(struct stat&)> status, std::function<timespec(clockid_t)> clock,
                                std::optional<bool> runsClock) {
    {
        std::lock_guard<std::mutex> guard(gQvpPlistKeptMutex);
        for (qvpPlistRead& each : gQvpPlistKept) each.files.clear();
    }
    {
        std::lock_guard<std::mutex> guard(gQvpPlistSeenMutex);
        gQvpPlistSeen.clear();
    }
    qvpPlistFilesSeen() = qvpPlistFileSight{std::move(status), std::move(clock), runsClock};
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
