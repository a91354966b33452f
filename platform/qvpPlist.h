// Property lists: a small value tree read from XML or binary property lists
// and written as XML; libplist writes the XML text.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class qvpPlistType : uint8_t { None, String, Integer, Real, Boolean, Data, Date, Array, Dictionary };

// The one reading of a number written as text, wherever it is written: in a
// <string>, an <integer> or a <real> of an XML property list, or a value a
// program is given. The whole text is one decimal number in the C locale,
// whatever the process's locale: blanks around it (space, tab, line ends,
// and the spaces no one tells from a space, a no-break space among them:
// those Python's float() reads past, as plistlib reads a <real>), at most
// one sign, digits with an optional fraction and exponent ("120", " 160 ",
// "-2", "+2", "120.5", "1e+1", "010" is 10). None for anything
// else: a unit or a word after it ("7 days"), a blank within it ("3 20"), a
// comma ("1,5"), hexadecimal
// ("0x0C"), an empty text, two signs, NaN or an infinity, a number beyond a
// double.
std::optional<double> qvpNumberFromText(std::string_view text);
// The whole number such a text holds, read exactly from its digits, never
// through a double: "9007199254740993" is itself, "86400.0", "1e3" and
// "+010" are whole. None for a text that is no number by the rule above,
// for a number with a fraction however small ("1.5", "1.0000000000000001")
// and for a whole number outside 64 bits ("9223372036854775808": out of
// range).
std::optional<int64_t> qvpWholeNumberFromText(std::string_view text);

// The character UTF-8 writes at s (length bytes at most) in value, and how
// many bytes it takes; 0 where they are no UTF-8: a sequence cut short, an
// overlong form, a surrogate, a character beyond U+10FFFF.
size_t qvpUTF8Character(const unsigned char* s, size_t length, uint32_t& value);
// Whether c is a blank that no one tells from a space, which a message
// names (<U+00A0>) where it shows a text: a no-break space, the spaces
// U+2000 to U+200B, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
bool qvpPlistUnseenBlank(uint32_t c);
// Whether text is UTF-8 throughout, by that rule.
bool qvpTextIsUTF8(std::string_view text);
// The line (from 1) that the place at (at most length) stands on in text,
// its line ends counted as XML reads them: CR LF, LF and CR alone are one
// each. qvpPlistLineAt(text, length, length): the line the text ends on.
size_t qvpPlistLineAt(const char* text, size_t length, size_t at);

// An array or a dictionary that the copies of a value share: counted by its
// holders, so that a holder changes it in place only when it is the one
// holder left. The count is an atomic: each holder's copies may live in
// threads of their own. A holder that finds itself the one holder (an
// acquire load of the count) sees every read another holder made before it
// let go (a release as it drops its count), so it may change the container
// in place; where another holder is left it makes a copy of its own.
template <class Container>
class qvpPlistShared {
public:
    qvpPlistShared() = default;
    qvpPlistShared(const qvpPlistShared& other) noexcept : held_(other.held_) {
        if (held_) held_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    qvpPlistShared(qvpPlistShared&& other) noexcept : held_(other.held_) { other.held_ = nullptr; }
    qvpPlistShared& operator=(const qvpPlistShared& other) noexcept {
        qvpPlistShared copy(other);
        std::swap(held_, copy.held_);
        return *this;
    }
    qvpPlistShared& operator=(qvpPlistShared&& other) noexcept {
        qvpPlistShared taken(std::move(other));
        std::swap(held_, taken.held_);
        return *this;
    }
    ~qvpPlistShared() { Release(); }
    // The container, null when there is none.
    const Container* Get() const { return held_ ? &held_->container : nullptr; }
    // The container to change: made when there is none, copied (one level:
    // the values in it share theirs) while another holder shares it.
    Container& Own();

private:
    struct Held {
        std::atomic<size_t> holders{1};
        Container container;
    };
    void Release() noexcept {
        if (held_ && held_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete held_;
    }
    Held* held_ = nullptr;
};

// A property-list value. A copy shares the value's arrays and dictionaries
// with it until either is changed, and its text or data, so a copy of a
// large tree takes no more than its top, and a copy of a text no more than
// its place. Copies of one tree may each be read and changed in threads
// of their own: a change makes the changed value's arrays and dictionaries
// its own first (at each level it changes), whichever thread holds the other
// copies. One value is not used by two threads at once where either changes
// it.
// References and pointers a value hands out are into what it holds now:
// - from a const call (Find, the const GetArray and GetDictionary): valid,
//   and this value's, until the next call that changes this value or a value
//   it holds (GetArray, GetDictionary, Set, an assignment). Such a call may
//   make the value its own copy: a pointer Find gave before it is then into
//   the copy the other holders keep, not into this value, and gone once they
//   are; take it again after the call.
// - from a call that changes (GetArray, GetDictionary): to this value's own
//   array or dictionary, until the value is next copied; a change through it
//   after a copy is made would change the copy too, so take it again after
//   copying.
class qvpPlist {
public:
    typedef std::map<std::string, qvpPlist> Dictionary;
    typedef std::vector<qvpPlist> Array;

    qvpPlist() = default;
    static qvpPlist String(const std::string& text);
    static qvpPlist String(std::string&& text);
    static qvpPlist Integer(int64_t value);
    static qvpPlist Real(double value);
    // A number as an XML property list's <integer> (or <real>, real true)
    // element holds it: its text as written, whose value is what
    // qvpNumberFromText reads (none when the text is no number).
    static qvpPlist NumberElement(const std::string& text, bool real);
    static qvpPlist Boolean(bool value);
    static qvpPlist Data(const std::vector<uint8_t>& bytes);
    // Seconds since 1970-01-01 00:00:00 UTC.
    static qvpPlist Date(double seconds);
    // A date as an XML property list's <date> element holds it: its text as
    // written, and the seconds since 1970 that text reads as.
    static qvpPlist DateElement(const std::string& text, double seconds);
    static qvpPlist MakeArray();
    static qvpPlist MakeDictionary();

    qvpPlistType GetType() const { return type_; }
    bool IsNone() const { return type_ == qvpPlistType::None; }
    bool IsString() const { return type_ == qvpPlistType::String; }
    bool IsDictionary() const { return type_ == qvpPlistType::Dictionary; }
    bool IsArray() const { return type_ == qvpPlistType::Array; }

    const std::string& GetString() const;
    // A number's value. For an element read from XML text, what its text
    // reads as (qvpNumberFromText): an <integer> that holds a whole number
    // of 64 bits gives it exactly, any other text 0; a <real> gives its
    // number, NaN for a text that is none. Readers of numbers that can hold
    // a person's text ask Number(), which tells the two apart.
    int64_t GetInteger() const { return integer_; }
    double GetReal() const { return real_; }
    // The number an integer or real holds: none for another kind of value,
    // for an element whose text is no number ("7 days", "0x0C"), and for a
    // real that is NaN or an infinity.
    std::optional<double> Number() const;
    // The whole number an integer or real holds, exactly: an element's text
    // by qvpWholeNumberFromText, a binary list's integer as it holds it, a
    // binary real that is whole and inside 64 bits; none for anything else.
    std::optional<int64_t> WholeNumber() const;
    // Whether this number was read from an XML element's text, and that
    // text as written (also what a write of this value puts back, so that a
    // file rewritten around a value keeps it as its owner wrote it). A
    // binary list's unsigned integer at or above 2^63, which no integer of
    // 64 bits holds, is kept so too, as its decimal text: a whole number out
    // of range, as an <integer> of that text is.
    bool HasNumberText() const { return hasNumberText_; }
    const std::string& NumberText() const { return GetString(); }
    bool GetBoolean() const { return boolean_; }
    const std::vector<uint8_t>& GetData() const;
    double GetDate() const { return real_; }
    // Whether this date was read from an XML element's text, and that text
    // as written: what a write of this value puts back, so that a file
    // rewritten around a date keeps it as its owner wrote it, whatever its
    // year (a date the writer makes itself is one of whole seconds from
    // 1932-12-13 to 2069-01-19).
    bool HasDateText() const { return hasDateText_; }
    const std::string& DateText() const { return GetString(); }
    // The calls that hand out an array or a dictionary to change (these two
    // and Set) first make this value's its own, one level deep (see above).
    const Array& GetArray() const;
    Array& GetArray();
    const Dictionary& GetDictionary() const;
    Dictionary& GetDictionary();

    // Dictionary access: the value under key, or null when absent or when
    // this is no dictionary.
    const qvpPlist* Find(const std::string& key) const;
    // Makes this a dictionary when it is none, then sets the key. value may
    // lie in this value (an item of its array, a value of its dictionary or
    // of one it holds): it is copied before anything is changed.
    void Set(const std::string& key, const qvpPlist& value);

    bool operator==(const qvpPlist& other) const;

private:
    void SetText(std::string text);
    qvpPlistType type_ = qvpPlistType::None;
    bool boolean_ = false;
    bool hasNumberText_ = false;  // text_ holds a number element's text
    bool numberRead_ = true;      // the number element's text is a number
    bool hasDateText_ = false;    // text_ holds a date element's text
    int64_t integer_ = 0;
    double real_ = 0.0;
    // A text and data, shared with this value's copies as its containers
    // are (a binary list's references to one text share it): none while
    // empty. Neither is changed once set; a value given another is given
    // a holder of its own.
    qvpPlistShared<std::string> text_;
    qvpPlistShared<std::vector<uint8_t>> data_;
    // Shared with this value's copies; none until first changed.
    qvpPlistShared<Array> array_;
    qvpPlistShared<Dictionary> dict_;
};

template <class Container>
Container& qvpPlistShared<Container>::Own() {
    if (!held_) {
        held_ = new Held();
    } else if (held_->holders.load(std::memory_order_acquire) != 1) {
        Held* own = new Held{{1}, held_->container};
        Release();
        held_ = own;
    }
    return held_->container;
}

// Parses an XML or binary property list. Fails (false, with a message) on
// anything that is not a complete property list; nesting deeper than 256
// levels is refused, as is a list whose values' depths sum beyond 2,000,000
// (its XML text would hold a tab for each), and a binary list holding a
// string or key that is no XML text (not UTF-8, or a character XML does not
// allow: its XML text would be no XML). An XML list is first read by
// expat: a text that expat reads as XML (UTF-8, UTF-16 with or without its
// byte-order mark, ISO-8859-1, US-ASCII, or windows-1252 by that name) and
// whose elements are a property list's is read as expat and plistlib read
// it, and nothing of its form is said but a key given twice (its later
// value read, both lines said); one that declares entities of its own and
// refers to one, or refers to an entity it does not give, is refused (its
// text unknown). Only a text that expat refuses is read by the reader of
// form, in one pass: UTF-8 (a byte-order mark before it is no part of it),
// UTF-16 with its byte-order mark, or the single-byte encoding its
// declaration names by any of its names (ISO-8859-1, "latin1", "Latin-1":
// a byte a character; windows-1252, "cp1252": its own table from 0x80 to
// 0x9F; US-ASCII, "ascii"), names matched as Python's codecs match them
// ("iso_8859-15" is "ISO-8859-15"). It reads such a text where exactly one
// reading keeps every value the writer wrote and the list whole, and says
// the slip; where two readings keep it whole with other values, or none
// does, the list is refused. Refused: a text cut short (padded with NULs or
// not), an element not closed, tags that do not match, a key without its
// value, a value without its key, a value that is no value, a comment that
// holds "<!--" and markup, one within a text whose end is mistyped ("->",
// "-- >", "--!>": the words after it may be the text's), one left open
// with markup after it (named by the line it opens on), a character XML
// does not allow (or bytes that are no text of its encoding) outside a
// comment, markup of a list after the list (but for the slips below), an
// encoding not read (one that writes ASCII as ASCII, "ISO-8859-15", with a
// byte from 0x80 on outside its comments), UTF-16 named without its mark,
// the list written twice with values that differ, and the rest of what is
// not XML, whatever a lenient reader would make of it (an "&#X31;"). Read
// and said in slips (when given): blanks, comments or processing
// instructions before the declaration; typographic quotes in it, in the
// document type or around a tag's attribute; "--", "<!--" (with no markup
// beside it), markup after a mistyped end (between values: read as XML
// reads it, the "-->" after it its end), or bytes that are no text, within
// a comment that is closed; a comment left open after the end of the list,
// with no markup after it; an encoding's other name, read as it; an
// encoding that writes ASCII as ASCII over a text ASCII outside its
// comments, read as ASCII; a byte-order mark over a declaration naming
// another encoding, read as the mark says; a malformed document type, or
// one without its ">"; a key given twice; </plist> missing (or its ">")
// after the list's value, read whole; the list's end tag or </plist>
// written twice; the whole list written twice, the copies the same, or
// written again in part after its end, as far as it goes the list's own
// text; text after the list whose "<" begins none of a list's markup (a
// note, a signature's address, a Ctrl-Z, NULs). Each kind is said once,
// where it first stands, with the number of further comments (or keys)
// that hold it, so the slips are a handful whatever the text; a refused
// list, and a binary one, has none. The <integer> and <real> elements keep their text
// (qvpPlist::NumberElement), which is read by qvpNumberFromText as a
// <string>'s is (a leading 0 is no octal number, "7 days" is no 7); a
// binary list's numbers are as it holds them. A refused XML text is named by
// the line and place of its first fault ("not a property list: line 3,
// entry 1 of "Displays", "Panel", "Serial": ..."; a comment by the line it
// opens on), a text of NUL bytes alone as such, and a text cut short as
// "not a property list" alone; no message holds a NUL.
// A binary list is read by a reader of its own, every offset, count and
// length checked against its bytes: its numbers are as it holds them (an
// integer of 16 bytes beyond 64 bits, like an unsigned one at or above
// 2^63, is kept as its decimal text, a whole number out of range), and a
// UTF-16 text with a surrogate without its pair is refused. Its objects may
// be referred to many times: an array or a dictionary is read once, each
// further reference to it a copy that shares it (as every copy of a value
// does, GetArray). As its copies are each written whole, such a list is
// costed by its objects before any is read, for the bytes its XML text
// (qvpPlistToXML) would take, every copy and every tab before a value
// counted: a list that would take more than 16 bytes for each of its own (64
// KiB at the least) is refused at once ("a list that would take 65812345
// bytes to write, more than the 797792 that a list of 49862 bytes may take
// (...)"). Its values' depths count as the tabs they write, not by the limit
// on depths summed above. It is costed so too for what its values would take
// in memory, each copy its own: past 8 MiB and 40 bytes for each of its own
// it is refused at once ("a list whose values would take 13313448 bytes of
// memory, more than the 10951888 that a list of 64082 bytes may take
// (...)"). What is read takes time and memory in proportion to its objects
// and the arrays' and dictionaries' entries. The same bytes read again,
// binary or XML (a list held by the files read, or one of the last four others
// used, whatever its size, while they take 64 MiB at most in all, their trees
// counted), give a copy of the
// tree read before, with the slips its reading read past; the same bytes
// refused before are refused again with the same message, at once.
// A slip of form that an XML list's reader reads past, the list itself
// being plain: the line it stands on (from 1) and what it is, in words
// ("\"--\" within a comment", "text after the end of the list"). The slips
// of a reading come in the order of their lines.
struct qvpPlistSlip {
    size_t line = 0;
    std::string what;
};
// What the reader hands on of a list's root: its tree whatever it is, or,
// for a reader that takes a dictionary alone (the suite's own files), a
// binary list's root array (or set) as an empty array, checked and costed
// whole as any list is (refused where it would be, with the same words) but
// its tree not made: a crafted file of references to one value makes the
// densest tree of all at its root, and the reader has only its kind to say.
enum class qvpPlistRoot : uint8_t { Any, Dictionary };
bool qvpPlistParse(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error = nullptr,
                   std::vector<qvpPlistSlip>* slips = nullptr, qvpPlistRoot root = qvpPlistRoot::Any);
// Of an XML list refused because its readings (the ends its comments may
// have) give different values, one of each of the values they give, in the
// order of the readings; none for any other text.
std::vector<qvpPlist> qvpPlistDifferingReadings(const uint8_t* bytes, size_t size);

// The keys of the suite's files whose values are credentials (the portal's
// "UserName" and "Password", the review agent's "IdentityPassphrase"): a
// message names the key and never shows its value, on the terminal or in a
// log.
bool qvpPlistCredentialKey(std::string_view key);
// The XML property-list text (version 1.0, UTF-8) of a value; a number
// element's text, and a date element's, is written back as it was read, a
// real that is no number as "nan", "inf" or "-inf". For lists the suite
// makes itself: one whose text the memory left cannot hold throws
// std::bad_alloc (the form below says so instead).
std::string qvpPlistToXML(const qvpPlist& value);
// The same for a save: false, xml untouched, where the value holds a text
// that no reader of property lists reads back, a string, a key or a number's
// text that is no UTF-8 or holds a character XML does not allow (a NUL,
// U+0001, U+001B, U+FFFE), or a date of no element's text that a list
// cannot hold as it is (whole seconds from 1932-12-13 20:45:52 to
// 2069-01-19 03:14:07 UTC: one outside them, or with a fraction of a second,
// would load back as another; a date read from a file's text is written as
// that text, whatever its year);
// why names it and where it stands ("the text "a<U+0001>b" at "Displays",
// "Name", entry 2 holds U+0001, which a property list cannot hold").
bool qvpPlistToXML(const qvpPlist& value, std::string& xml, std::string* why);
// A program that saves lists calls this first, before it starts a thread:
// its threads share one arena of the allocator. glibc reserves 64 MB of
// address space for each further arena at once, so that under a limit of
// address space a thread's blocks could be refused where the room a save
// first asks of the system is had (libplist, which the save hands its
// nodes to, takes its blocks unchecked and would end the program).
void qvpPlistShareOneAllocatorArena();
// A real as a save writes it where no element's text is kept (a binary
// list's, one the suite made): the shortest text that reads back as the
// same number, "nan", "inf" or "-inf". Messages name such a real so.
std::string qvpPlistRealText(double value);

// Whether a reader's refusal (qvpPlistParse's error) is one for the memory
// it lacked: the list may read once there is more, and is no damaged one.
inline bool qvpPlistNoMemory(const std::string& error) { return error.rfind("not enough memory", 0) == 0; }

// Whole-file helpers: false when the file cannot be read or does not parse.
// A file read again while it is as it was when its list was kept (and had
// settled before, qvpPlistFileCache.cpp) hands that list back: its bytes
// unread on a disk whose kind the kernel keeps the times of, read and found
// the same on any other.
bool qvpPlistReadFile(const std::string& path, qvpPlist& out, std::string* error = nullptr,
                      std::vector<qvpPlistSlip>* slips = nullptr, qvpPlistRoot root = qvpPlistRoot::Any);
// Reads a whole regular file (through a link, the file it names); false,
// errno set, when it cannot be opened or read. It waits on nothing: a folder
// fails with EISDIR, and any other kind of file (a pipe, a device) with
// EINVAL, unread; a socket, which no open opens, and a device file with no
// device behind it fail at the open with ENXIO.
bool qvpReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
// Why qvpReadWholeFile failed, from its errno: "it is no regular file" for
// a file of another kind (EINVAL, ENXIO), the system's words for the rest.
std::string qvpReadFailure(int error);
// Replaces the file at path whole through the suite's one writer
// (qvWriteBytesAtomically): a private hidden temporary in its folder that
// keeps the old file's owner, group, access list and mode before its first
// byte, synced and renamed over path, so readers see the old or the new
// file, never a mix. A new name gets what a plain create with mode gives
// (the folder's default access list, else the umask, within mode); a link
// is followed and stays a link. On failure the old file stays as it was and
// why (when given) holds the system's reason ("No space left on device").
bool qvpWriteFileAtomic(const std::string& path, const std::string& bytes, unsigned mode = 0644,
                        std::string* why = nullptr);
// The same for a file that another writer makes (an engine that writes to a
// path): write is handed a path that does not exist yet, in a private folder
// made beside path (".<name>.XXXXXX"), and makes the file there, or fails
// with its reason; its bytes then go through the one writer as above.
bool qvpWriteFileAtomicWith(const std::string& path,
                            const std::function<bool(const std::string& temporary, std::string& why)>& write,
                            unsigned mode = 0644, std::string* why = nullptr);

// What every replacement of a file through the two calls above did in this
// process, in order, once a program asks for it (a run of a command, which
// ends; a server that writes for ever keeps no such list): its path as
// given, whether it was made, and why not. The program reads the writes
// since a point of its run to say what they did (a write that failed and a
// later one of the same file that made it good).
void qvpKeepWriteNotes();
struct qvpWriteNote {
    std::string path;
    bool written = false;
    std::string why;
    // Written as an XML list over a file in UTF-8 whose text held a comment
    // (a value kept for later, a note), which the new text holds no more:
    // the line of the first.
    size_t commentLine = 0;
};
// A save refused before it reached the writer (its list's text could not be
// made: not memory enough for it, or a value no list holds) is a write of
// path that was not made, noted as one with why (qvpPlistToXML's reason):
// a store's save that a memory short of room refused is told apart by it
// (qvpPlistNoMemory). Returns false, as the save does.
bool qvpNoteWriteRefused(const std::string& path, const std::string& why);
// The number of writes noted so far: a point to read from.
size_t qvpWriteNoteCount();
// The writes noted from the point first on.
std::vector<qvpWriteNote> qvpWriteNotesSince(size_t first);
// Empties the list (its memory too; noting goes on), for a process that
// keeps it and writes without end, such as a fuzz target, whose list would
// otherwise only grow. A point read before it no longer counts.
void qvpForgetWriteNotes();
