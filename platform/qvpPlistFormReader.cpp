// The reader of form: an XML property list that expat refuses (a hand
// edit's slip), read by the rules of XML as it is written, each slip of
// form that leaves the list plain read past and noted.
#include "qvpPlistReaders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <expat.h>

namespace {

// The single-byte encodings a declaration may name, besides UTF-8 and
// UTF-16, each read as what it is: ISO-8859-1 is U+0000 to U+00FF byte for
// byte, windows-1252 the same but for its own table from 0x80 to 0x9F, and
// US-ASCII is the bytes below 0x80.
enum class qvpPlistSingleByte { None, Latin1, Windows1252, ASCII };

// An encoding's name as its readers match it (Python's codecs, iconv): in
// upper case, without its "-", "_", "." and blanks ("iso_8859-15",
// "ISO8859-15" and "Latin-1" are "ISO885915" and "LATIN1").
std::string qvpPlistEncodingKey(std::string_view name) {
    std::string key;
    for (const char c : name)
        if (c != '-' && c != '_' && c != '.' && c != ' ') key += char(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// The single-byte encoding a declaration's name (its key) names, by any of
// its registered names (IANA's aliases, and the names editors and Python
// write: "latin1", "cp1252", "ascii").
qvpPlistSingleByte qvpPlistSingleByteNamed(const std::string& key) {
    static const char* const kLatin1[] = {"ISO88591", "ISOIR100", "LATIN1", "L1", "IBM819", "CP819", "CSISOLATIN1"};
    static const char* const kQvpPlistWindows1252[] = {"WINDOWS1252", "CP1252", "CSWINDOWS1252", "XCP1252"};
    static const char* const kASCII[] = {"USASCII", "ASCII",  "ISOIR6", "ANSIX341968", "ANSIX341986", "ISO646US",
                                         "US",      "IBM367", "CP367",  "CSASCII"};
    const auto named = [&](const auto& names) {
        return std::find(std::begin(names), std::end(names), key) != std::end(names);
    };
    if (named(kLatin1)) return qvpPlistSingleByte::Latin1;
    if (named(kQvpPlistWindows1252)) return qvpPlistSingleByte::Windows1252;
    if (named(kASCII)) return qvpPlistSingleByte::ASCII;
    return qvpPlistSingleByte::None;
}

// Whether the name's key is another name of UTF-8.
bool qvpPlistUTF8Named(const std::string& key) { return key == "UTF8" || key == "CSUTF8" || key == "U8" || key == "UTF"; }

// Whether the name's key is an encoding not read here that writes the
// characters below 0x80 as ASCII does, one byte each: a text of those bytes
// alone is the same text in it as in UTF-8.
bool qvpPlistASCIICompatibleNamed(const std::string& key) {
    static const char* const kNames[] = {
        "LATIN2",     "LATIN3",     "LATIN4",     "LATIN5",     "LATIN6",     "LATIN7",     "LATIN8",
        "LATIN9",     "LATIN10",    "L2",         "L3",         "L4",         "L5",         "L6",
        "L7",         "L8",         "L9",         "L10",        "CYRILLIC",   "GREEK",      "HEBREW",
        "ARABIC",     "MACINTOSH",  "MAC",        "CSMACINTOSH", "XMACROMAN", "MACROMAN",   "KOI8R",
        "KOI8U",      "IBM437",     "CP437",      "IBM850",     "CP850",      "TIS620",     "EUCJP",
        "EUCKR",      "GB2312",     "GBK",        "GB18030",    "BIG5"};
    const auto numbered = [&](std::string_view prefix, int from, int to) {
        if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return false;
        const std::string number = key.substr(prefix.size());
        if (number.find_first_not_of("0123456789") != std::string::npos || number[0] == '0') return false;
        const int n = std::atoi(number.c_str());
        return n >= from && n <= to && n != 12;
    };
    return numbered("ISO8859", 2, 16) || numbered("WINDOWS12", 50, 58) || numbered("CP12", 50, 58) ||
           std::find(std::begin(kNames), std::end(kNames), key) != std::end(kNames);
}

const char* qvpPlistSingleByteName(qvpPlistSingleByte encoding) {
    switch (encoding) {
    case qvpPlistSingleByte::Latin1: return "ISO-8859-1";
    case qvpPlistSingleByte::Windows1252: return "windows-1252";
    case qvpPlistSingleByte::ASCII: return "US-ASCII";
    case qvpPlistSingleByte::None: break;
    }
    return "UTF-8";
}

// The characters of the first size bytes of a UTF-8 text.
size_t qvpPlistCharactersIn(const char* text, size_t size) {
    size_t characters = 0;
    for (size_t k = 0; k < size; ++k) characters += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
    return characters;
}

// The UTF-8 text of a single-byte one, byte for byte: a byte the encoding
// gives no character (windows-1252's 0x81, 0x8D, 0x8F, 0x90 and 0x9D, any
// byte from 0x80 on in US-ASCII) becomes 0xFF, which no UTF-8 holds, and is
// judged as bytes that are no text of it are.
std::string qvpPlistFromSingleByte(const char* text, size_t size, qvpPlistSingleByte encoding) {
    std::string out;
    out.reserve(size + size / 2);
    for (size_t k = 0; k < size; ++k) {
        const auto byte = static_cast<unsigned char>(text[k]);
        uint32_t c = byte;
        if (byte >= 0x80 && encoding == qvpPlistSingleByte::ASCII) c = 0;
        if (byte >= 0x80 && byte < 0xA0 && encoding == qvpPlistSingleByte::Windows1252) c = kQvpPlistWindows1252[byte - 0x80];
        if (byte >= 0x80 && c == 0) out.push_back(char(0xFF));
        else qvpPlistAppendUTF8(out, c);
    }
    return out;
}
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
// What stands before an XML list's text, and so decides how it is read.
enum class qvpPlistMark { None, UTF8, UTF16LE, UTF16BE };

// The reader of an XML property list: XML 1.0 as it is written (its
// declaration, a document type, which is skipped, comments and processing
// instructions wherever XML allows them, CDATA sections, the five named
// references and characters by number, line ends as XML reads them), and
// in it the elements of a property list, read in one pass into the values,
// the text of each <integer> and <real> kept. A slip of form that leaves
// the list plain is read past and noted, once for each kind, where it first
// stands (the kinds are few, so the notes are); the rest of what is not XML,
// or XML that is no property list, is refused, named by the line and the
// place in the list of its first fault ("line 3, entry 1 of "Displays",
// "Panel", "Serial": ..."); a text cut short is "not a property list" alone.
class qvpPlistFormReader {
public:
    // CopiesDiffer: refused, the list written again after its end with
    // other values; the first copy's are given.
    enum class Outcome { Read, Refused, ReadAgain, CopiesDiffer };

    // text: the list's text in UTF-8 (converted from UTF-16 or from the
    // single-byte encoding given), the mark that stood before it left out.
    qvpPlistFormReader(const char* text, size_t length, qvpPlistMark mark,
                      qvpPlistSingleByte encoding = qvpPlistSingleByte::None)
        : t_(text), n_(length), mark_(mark), encoding_(encoding) {}

    // ReadAgain: the declaration names a single-byte encoding and the text
    // holds bytes from 0x80 on, to be read again converted from it
    // (ReadAgainAs).
    Outcome Read(qvpPlist& out, std::string& error, std::vector<qvpPlistSlip>* slips) {
        // The text without the NULs that end it (as a crash can leave a
        // file: its length written, its bytes not).
        size_t content = n_;
        while (content > 0 && t_[content - 1] == '\0') --content;
        if (n_ > 0 && content == 0) {
            error = "not a property list: the text holds only NUL bytes (" + std::to_string(n_) + " of them)";
            return Outcome::Refused;
        }
        qvpPlist value;
        const bool read = Document(value);
        if (readAgainAs_ != qvpPlistSingleByte::None) return Outcome::ReadAgain;
        if (!read && content < n_) {
            // A text cut short and padded with NULs is cut short, whatever
            // the NULs stand in place of.
            qvpPlistFormReader trimmed(t_, content, mark_, encoding_);
            qvpPlist unused;
            if (!trimmed.Document(unused) && trimmed.cut_) CutShort();
        }
        // A character XML does not allow, a NUL or bytes that are no text
        // outside a comment refuse the text before anything else it holds
        // after them (NULs that only end it aside): the first fault is said.
        const size_t end = read ? listEnd_ : std::min(failAt_, content);
        CheckCharacters(end);
        if (std::memchr(t_, 0, end) != nullptr) {
            error = "a text with a NUL in an XML property list";
            return Outcome::Refused;
        }
        if (badAt_ != std::string::npos) {
            faultLine_ = LineOf(badAt_);
            faultAt_ = badAt_;
            error = "not a property list: line " + std::to_string(LineOf(badAt_)) + ": " +
                    (bad_ == kQvpPlistNoUTF8 ? NoText()
                                             : qvpPlistCharacterName(bad_) + ", a character XML does not allow");
            return Outcome::Refused;
        }
        if (!read) {
            error = error_;
            faultLine_ = cut_ ? 0 : LineOf(failAt_);
            faultAt_ = cut_ ? n_ : failAt_;
            if (!copiesDiffer_) return Outcome::Refused;
            out = std::move(value);
            return Outcome::CopiesDiffer;
        }
        out = std::move(value);
        if (slips) {
            slips->clear();
            for (int kind = 0; kind < kSlipKinds; ++kind)
                if (slips_[kind].at != std::string::npos)
                    slips->push_back({LineOf(slips_[kind].at), slips_[kind].what + More(slips_[kind], SlipKind(kind))});
            std::stable_sort(slips->begin(), slips->end(),
                             [](const qvpPlistSlip& a, const qvpPlistSlip& b) { return a.line < b.line; });
        }
        return Outcome::Read;
    }
    // Refused: the line of the fault said (0 where the text is cut short).
    size_t FaultLine() const { return faultLine_; }
    size_t FaultAt() const { return faultAt_; }
    // Read: the mends of the list's structure read past (an end tag
    // written twice, "</plist>" lost), each on its line; a reading of a
    // comment's slips counts only where every reading needs them alike. A
    // copy of the list after it is no mend of its structure: a second
    // list, read past where it holds the same values.
    std::vector<qvpPlistSlip> Mends() const {
        std::vector<qvpPlistSlip> mends;
        for (const SlipKind kind : {kPlistNotClosed, kEndTagTwice})
            if (slips_[kind].at != std::string::npos) mends.push_back({LineOf(slips_[kind].at), slips_[kind].what});
        return mends;
    }
    qvpPlistSingleByte ReadAgainAs() const { return readAgainAs_; }
    // The encoding named, not read here, whose text is read as ASCII.
    const std::string& Unread() const { return unread_; }
    void ReadAsASCIIFor(const std::string& name) { unread_ = name; }

private:
    struct Frame {
        qvpPlist* value = nullptr;      // the dictionary or array being read
        bool array = false;
        const std::string* key = nullptr;  // a dictionary's latest key
        qvpPlist* pending = nullptr;       // where that key's value goes, until it is read
        // Where each of a dictionary's keys first stands, and how many times.
        std::map<const std::string*, std::pair<size_t, size_t>> keysAt;
        const std::string* twice = nullptr;  // its key the first given twice is, where it is
    };
    // The kinds of slip of form read past, each noted once.
    enum SlipKind {
        kBlanksBeforeDeclaration,
        kCommentBeforeDeclaration,
        kInstructionBeforeDeclaration,
        kQuotesInDeclaration,
        kQuotesInDocumentType,
        kQuotesInTag,
        kBlanksInDeclaration,
        kBlanksInDocumentType,
        kBlanksInTag,
        kDeclaredOtherName,
        kMarkOverDeclaration,
        kDocumentType,
        kNoTextInComment,
        kKeyTwice,
        kStrayMarks,
        kStrayBlanks,
        kNumberBlanks,
        kPlistNotClosed,
        kEndTagTwice,
        kListTwice,
        kMoreAfterList,
        kSlipKinds
    };
    struct Slip {
        size_t at = std::string::npos;  // where it first stands; npos: not seen
        std::string what;
        size_t more = 0;  // the comments (keys) after that one that hold it too
    };

    const char* t_;
    size_t n_;
    size_t i_ = 0;  // never beyond n_
    qvpPlistMark mark_;
    qvpPlistSingleByte encoding_;  // the encoding the text was converted from, if any
    qvpPlistSingleByte readAgainAs_ = qvpPlistSingleByte::None;
    std::string unread_;  // an encoding named that is not read here, the text read as ASCII
    std::vector<Frame> frames_;
    bool inKey_ = false;
    size_t levels_ = 0;  // the depths of the values read so far, summed
    std::set<std::string_view> attributes_;  // a tag's, read so far
    std::string error_;
    size_t failAt_ = 0;  // where the fault said in error_ stands
    bool cut_ = false;   // error_ says the text is cut short
    size_t faultLine_ = 0;
    size_t faultAt_ = 0;  // where that fault stands in the text read
    bool copy_ = false;  // reading a later copy of a list, its own list alone
    bool copiesDiffer_ = false;  // refused: a later copy holds other values
    size_t lineBase_ = 0;  // a copy's: the lines of the text before it
    Slip slips_[kSlipKinds];
    size_t listEnd_ = 0;  // where the list's text ends, what follows unread
    // Where the list's text may be taken to begin: its declaration, its
    // document type, its first tag.
    std::vector<size_t> starts_;
    // The text before checked_ has been checked for characters XML does
    // not allow: the first found (outside a comment, bytes that are no text
    // too) is bad_, at badAt_.
    size_t checked_ = 0;
    size_t badAt_ = std::string::npos;
    uint32_t bad_ = 0;
    // The first blanks no one tells from a space within the markup read
    // (MarkupSpace), where they stand, and their characters.
    size_t unseenAt_ = std::string::npos, unseenEnd_ = 0;
    std::string unseen_;

    bool Fail(const std::string& what) {
        error_ = "not a property list: " + Place() + ": " + what;
        failAt_ = i_;
        cut_ = false;
        return false;
    }
    bool CutShort() {
        error_ = "not a property list";
        failAt_ = n_;
        cut_ = true;
        return false;
    }
    bool Refuse(const std::string& message) {
        error_ = message;
        failAt_ = i_;
        cut_ = false;
        return false;
    }

    size_t LineOf(size_t at) const { return lineBase_ + qvpPlistLineAt(t_, n_, at); }
    std::string NoText() const {
        if (!unread_.empty()) return "bytes of " + qvpPlistNameShown(unread_) + " (an encoding not read here)";
        return std::string("bytes that are no ") + qvpPlistSingleByteName(encoding_) + " text";
    }

    // The words a slip's later ones add: " (and in 2 more comments)", " (and
    // 1 more key given twice)".
    static std::string More(const Slip& slip, SlipKind kind) {
        if (slip.more == 0 || (kind != kNoTextInComment && kind != kKeyTwice && kind != kStrayMarks &&
                               kind != kStrayBlanks && kind != kBlanksInTag && kind != kNumberBlanks))
            return {};
        const std::string count = std::to_string(slip.more);
        if (kind == kStrayMarks || kind == kStrayBlanks || kind == kBlanksInTag || kind == kNumberBlanks)
            return " (and " + count + " more)";
        if (kind == kKeyTwice) return " (and " + count + " more key" + (slip.more > 1 ? "s" : "") + " given twice)";
        return " (and in " + count + " more comment" + (slip.more > 1 ? "s" : "") + ")";
    }

    // Notes a slip of the kind at at: the first of its kind is kept; a
    // later one, in a comment (or a key), is counted.
    void NoteSlip(SlipKind kind, size_t at, std::string what) {
        Slip& slip = slips_[kind];
        if (slip.at != std::string::npos) {
            ++slip.more;
            return;
        }
        slip.at = at;
        slip.what = std::move(what);
    }

    // Checks the characters from checked_ to end; in a comment, bytes that
    // are no text are a slip of form.
    void CheckCharacters(size_t end, bool comment = false) {
        bool noted = false;
        while (checked_ < end) {
            uint32_t c = 0;
            const size_t at = qvpPlistNotXMLText(t_ + checked_, end - checked_, c);
            if (at == std::string::npos) break;
            checked_ += at;
            if (c == kQvpPlistNoUTF8 && comment) {
                if (!noted) NoteSlip(kNoTextInComment, checked_, NoText() + " within a comment");
                noted = true;
            } else if (c != 0 && badAt_ == std::string::npos) {  // a NUL is judged apart
                badAt_ = checked_;
                bad_ = c;
            }
            ++checked_;
        }
        checked_ = std::max(checked_, end);
    }

    // The place of i_: its line, the entries and keys of the containers it
    // lies in, whether it is in a key.
    std::string Place() const {
        std::string where = "line " + std::to_string(LineOf(i_));
        for (size_t k = 0; k < frames_.size(); ++k) {
            const Frame& f = frames_[k];
            if (f.array) {
                const size_t index = f.value->GetArray().size();
                if (index == 0) break;
                where += ", entry " + std::to_string(index);
                if (k > 0 && !frames_[k - 1].array && frames_[k - 1].key && !frames_[k - 1].key->empty())
                    where += " of " + qvpPlistShown(*frames_[k - 1].key);
            } else if (f.key && !f.key->empty() && !(k + 1 < frames_.size() && frames_[k + 1].array)) {
                where += ", " + qvpPlistShown(*f.key);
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

    // The size of a blank no one tells from a space (a no-break space) at
    // at, or 0.
    size_t UnseenBlankAt(size_t at) const {
        if (at >= n_ || static_cast<unsigned char>(t_[at]) < 0x80) return 0;
        uint32_t c = 0;
        const size_t size = qvpUTF8Character(reinterpret_cast<const unsigned char*>(t_) + at, n_ - at, c);
        return size && qvpPlistUnseenBlank(c) ? size : 0;
    }

    // Blanks at i_ where XML allows one within markup (in the declaration,
    // the document type, a tag), left past: XML's, and blanks no one tells
    // from them, read as blanks (a web page's copy has a no-break space for
    // each space of its markup). The first run of those is kept (unseenAt_,
    // unseen_) for the markup's note (NoteUnseen).
    bool MarkupSpace() {
        const size_t from = i_;
        for (;;) {
            if (i_ < n_ && qvpPlistXMLSpace(t_[i_])) {
                ++i_;
                continue;
            }
            const size_t size = UnseenBlankAt(i_);
            if (size == 0) break;
            if (unseenAt_ == std::string::npos) unseenAt_ = unseenEnd_ = i_;
            if (unseenEnd_ == i_) {
                unseen_.append(t_ + i_, size);
                unseenEnd_ = i_ + size;
            }
            i_ += size;
        }
        return i_ > from;
    }
    // The blanks no one tells from a space that MarkupSpace read past in
    // the markup just read, noted as a slip of the kind, on their line, as
    // such blanks between two values are.
    void NoteUnseen(SlipKind kind, const std::string& where) {
        if (unseenAt_ == std::string::npos) return;
        NoteSlip(kind, unseenAt_, "the text " + qvpPlistShown(unseen_) + " in " + where + ", read as blanks");
        unseenAt_ = std::string::npos;
        unseen_.clear();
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

    // A name (XML's Name) at i_, left past it; false where none begins. A
    // blank no one tells from a space ends it (U+FEFF is a name's character
    // to XML, and a blank to a person).
    bool Name(std::string_view& name) {
        const size_t from = i_;
        while (i_ < n_) {
            size_t next = i_;
            const uint32_t c = CharacterAt(next);
            if (!(i_ == from ? qvpPlistNameStart(c) : qvpPlistNameChar(c)) || qvpPlistUnseenBlank(c)) break;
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

    // A comment at i_ ("<!--"), to the first "-->", as XML reads it: the
    // readings of a text (qvpPlistReadings.cpp) hand this reader comments
    // that end there, whatever slip the text had in them. Bytes that are no
    // text within it are a slip of form.
    bool Comment() {
        const size_t end = std::string_view(t_, n_).find("-->", i_ + 4);
        if (end == std::string_view::npos) return CutShort();
        if (checked_ <= i_) {
            CheckCharacters(i_);
            CheckCharacters(end, true);
        }
        i_ = end + 3;
        return true;
    }

    // A processing instruction at i_ ("<?"), past the declaration. first:
    // it stands where the declaration may (nothing but slips of form before
    // it), so that one named "xml" is the declaration, malformed.
    bool Instruction(bool first = false) {
        const size_t start = i_;
        i_ += 2;
        std::string_view target;
        if (!Name(target)) {
            i_ = start;
            return Fail("a \"<?\" that begins no processing instruction");
        }
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
            i_ = start;
            return Fail(first ? "a malformed XML declaration" : "an XML declaration after the start of the text");
        }
        if (!At("?>") && !Space()) {
            i_ = start;
            return Fail("a processing instruction <?" + qvpPlistNameShown(target) + " whose name runs into its text");
        }
        const size_t end = std::string_view(t_, n_).find("?>", i_);
        if (end == std::string_view::npos) return CutShort();
        i_ = end + 2;
        return true;
    }

    // Blanks, comments and processing instructions, which may stand
    // between values; stops at anything else (at a declaration too, where
    // declaration is set: after the list, where a copy of it may begin).
    bool Misc(bool declaration = false) {
        for (;;) {
            Space();
            if (declaration && AtDeclaration()) return true;
            if (At("<!--")) {
                if (!Comment()) return false;
            } else if (At("<?")) {
                if (!Instruction()) return false;
            } else {
                return true;
            }
        }
    }

    bool AtDeclaration() const {
        return At("<?xml") && n_ - i_ > 5 && (qvpPlistXMLSpace(t_[i_ + 5]) || UnseenBlankAt(i_ + 5));
    }

    // The XML declaration at i_: version 1.x, an encoding (Encoding),
    // standalone yes or no.
    bool Declaration() {
        const size_t start = i_;
        i_ += 5;
        int part = 0;  // the parts read: version, encoding, standalone
        for (;;) {
            const bool space = MarkupSpace();
            if (At("?>")) break;
            if (i_ >= n_) return CutShort();
            std::string_view name;
            if (!space || !Name(name)) return Fail("a malformed XML declaration");
            MarkupSpace();
            if (i_ >= n_) return CutShort();
            if (t_[i_] != '=') return Fail("a malformed XML declaration (no \"=\" after " + std::string(name) + ")");
            ++i_;
            MarkupSpace();
            if (i_ >= n_) return CutShort();
            const char quote = t_[i_];
            size_t end = quote == '"' || quote == '\'' ? std::string_view(t_, n_).find(quote, i_ + 1) : 0;
            size_t quoteSize = 1;
            if (end == 0 && Typographic(i_)) {
                // Typographic quotes, as a copy from a web page has them
                // (“1.0”): what they hold is plain.
                quoteSize = 3;
                for (end = i_ + 3; end < n_ && !Typographic(end);) ++end;
                if (end >= n_) return CutShort();
                NoteSlip(kQuotesInDeclaration, start, "typographic quotes in the XML declaration");
            }
            if (end == std::string_view::npos) return CutShort();
            if (end == 0) return Fail("a malformed XML declaration (its " + std::string(name) + " not in quotes)");
            const std::string_view value(t_ + i_ + quoteSize, end - i_ - quoteSize);
            if (part == 0 && name == "version") {
                part = 1;
                const bool one = value.size() > 2 && value.substr(0, 2) == "1." &&
                                 value.find_first_not_of("0123456789", 2) == std::string_view::npos;
                if (!one) return Fail("XML version " + qvpPlistShown(value) + " (a list is XML 1.0)");
            } else if (part == 1 && name == "encoding") {
                part = 2;
                if (!Encoding(value, start)) return false;
            } else if (part >= 1 && part <= 2 && name == "standalone") {
                part = 3;
                if (value != "yes" && value != "no")
                    return Fail("a malformed XML declaration (standalone " + qvpPlistShown(value) + ")");
            } else {
                return Fail("a malformed XML declaration (" + qvpPlistNameShown(name) + " where it does not belong)");
            }
            i_ = end + quoteSize;
        }
        if (part == 0) return Fail("an XML declaration without its version");
        i_ += 2;
        NoteUnseen(kBlanksInDeclaration, "the XML declaration");
        return true;
    }

    // Whether a typographic quote (‘ ’ “ ”, in UTF-8) stands at at.
    bool Typographic(size_t at) const {
        if (n_ - at < 3 || t_[at] != '\xE2' || t_[at + 1] != '\x80') return false;
        const char c = t_[at + 2];
        return c == '\x98' || c == '\x99' || c == '\x9C' || c == '\x9D';
    }

    // The encoding a declaration (at at) names, against what stood before
    // the text: a byte-order mark (UTF-16's or UTF-8's) decides over any name
    // but its own (a slip). Without a mark, UTF-8 is read as such, by
    // another of its names too (a slip), a single-byte encoding (ISO-8859-1,
    // windows-1252, US-ASCII, by any of their names) as what it is (a slip),
    // and an encoding that writes ASCII as ASCII over a text all ASCII as
    // ASCII (a slip). Any other name is refused, as is UTF-16 without its
    // mark.
    bool Encoding(std::string_view name, size_t at) {
        const bool encodingName = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
                                  name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "0123456789._-") == std::string_view::npos;
        if (!encodingName) return Fail("a malformed XML declaration (the encoding " + qvpPlistShown(name) + ")");
        std::string upper(name);
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        const std::string key = qvpPlistEncodingKey(name);
        if (mark_ == qvpPlistMark::UTF16LE || mark_ == qvpPlistMark::UTF16BE) {
            if (upper != "UTF-16" && upper != (mark_ == qvpPlistMark::UTF16LE ? "UTF-16LE" : "UTF-16BE"))
                NoteSlip(kMarkOverDeclaration, at,
                         "a UTF-16 byte-order mark, the declaration naming " + qvpPlistNameShown(name) +
                             ": read as UTF-16");
            return true;
        }
        if (upper == "UTF-8") return true;
        // UTF-8's mark decides over the name as UTF-16's does: bytes that
        // are no UTF-8 are then refused as such.
        if (mark_ == qvpPlistMark::UTF8) {
            NoteSlip(kMarkOverDeclaration, at,
                     "a UTF-8 byte-order mark, the declaration naming " + qvpPlistNameShown(name) + ": read as UTF-8");
            return true;
        }
        if (qvpPlistUTF8Named(key)) {
            NoteSlip(kDeclaredOtherName, at, "the declaration names " + qvpPlistNameShown(name) + ", read as UTF-8");
            return true;
        }
        if (key == "UTF16") return Fail("a text that says it is \"UTF-16\" without UTF-16's byte-order mark");
        const bool ascii = std::none_of(t_, t_ + n_, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        const qvpPlistSingleByte named = qvpPlistSingleByteNamed(key);
        if (named == qvpPlistSingleByte::None) {
            if (!qvpPlistASCIICompatibleNamed(key))
                return Fail("the encoding " + qvpPlistShown(name) +
                            " (a list is read in UTF-8, UTF-16, ISO-8859-1, windows-1252 or US-ASCII; another that "
                            "writes ASCII as ASCII only where its other bytes stand in comments alone)");
            if (ascii) {
                NoteSlip(kDeclaredOtherName, at,
                         "the declaration names " + qvpPlistNameShown(name) + ", the text all ASCII: read as ASCII");
                return true;
            }
            // Its other bytes may stand in comments, which nothing reads:
            // read again as ASCII, they are no text there (a slip) and
            // anywhere else (a fault).
            if (encoding_ == qvpPlistSingleByte::None) {
                readAgainAs_ = qvpPlistSingleByte::ASCII;
                unread_ = std::string(name);
                return false;
            }
            NoteSlip(kDeclaredOtherName, at,
                     "the declaration names " + qvpPlistNameShown(name) +
                         ", not read here: read as ASCII, which the text is outside its comments");
            return true;
        }
        if (encoding_ == qvpPlistSingleByte::None && !ascii) {
            readAgainAs_ = named;
            return false;
        }
        // Its proper name is XML's, read as expat reads it; this reading
        // has it only where the text is no XML for another reason.
        std::string proper = qvpPlistSingleByteName(named);
        for (char& c : proper) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (upper != proper)
            NoteSlip(kDeclaredOtherName, at,
                     "the declaration names " + qvpPlistNameShown(name) + ", read as " + qvpPlistSingleByteName(named));
        return true;
    }

    // A quoted literal at i_, left past it.
    bool Literal() {
        const size_t end = std::string_view(t_, n_).find(t_[i_], i_ + 1);
        if (end == std::string_view::npos) return CutShort();
        i_ = end + 1;
        return true;
    }

    // A document type declaration at i_ ("<!DOCTYPE"): skipped, its
    // internal subset too (the list's own entities are not read).
    // Its external identifier (SYSTEM and a literal, PUBLIC and two) is read
    // for its form only: one malformed (a keyword mistyped, literals run
    // together, a public identifier with a character it may not hold) or a
    // ">" missing before the list's first tag changes nothing read, and is
    // a slip of form.
    bool DocumentType() {
        const size_t start = i_;
        i_ += 9;
        std::string_view name;
        if (!MarkupSpace() || !Name(name)) return Fail("a malformed document type");
        bool formed = true, subset = false, publicId = false;
        int literals = -1;  // the literals its keyword still wants; -1: no keyword yet
        for (;;) {
            const bool space = MarkupSpace();
            if (i_ >= n_) return CutShort();
            const char c = t_[i_];
            if (c == '>') {
                ++i_;
                break;
            }
            if (c == '<') {
                NoteSlip(kDocumentType, start, "a document type without its \">\"");
                break;
            }
            if (c != '[' && (subset || !space)) formed = false;
            const bool typographic = Typographic(i_);
            if (c == '"' || c == '\'' || typographic) {
                const size_t from = i_ + (typographic ? 3 : 1);
                if (typographic) {
                    // Typographic quotes (a copy from a web page): what
                    // they hold is plain.
                    NoteSlip(kQuotesInDocumentType, start, "typographic quotes in the document type");
                    for (i_ = from; i_ < n_ && !Typographic(i_);) ++i_;
                    if (i_ >= n_) return CutShort();
                    i_ += 3;
                } else if (!Literal()) {
                    return false;
                }
                if (literals <= 0) {
                    formed = false;
                } else {
                    // A blank no one tells from a space in the public
                    // identifier is a blank of it, as in the markup around.
                    std::string held(t_ + from, i_ - (typographic ? 3 : 1) - from);
                    for (size_t at = 0; at < held.size(); ++at) {
                        uint32_t code = 0;
                        const size_t size =
                            static_cast<unsigned char>(held[at]) < 0x80
                                ? 0
                                : qvpUTF8Character(reinterpret_cast<const unsigned char*>(held.data()) + at,
                                                   held.size() - at, code);
                        if (size == 0 || !qvpPlistUnseenBlank(code)) continue;
                        if (unseenAt_ == std::string::npos) {
                            unseenAt_ = from + at;
                            unseen_.assign(held, at, size);
                        }
                        held.replace(at, size, " ");
                    }
                    if (publicId && literals == 2 &&
                        held.find_first_not_of(" \r\nabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                               "-'()+,./:=?;!*#@$_%") != std::string_view::npos)
                        formed = false;
                    --literals;
                }
            } else if (c == '[') {
                if (subset) formed = false;
                subset = true;
                ++i_;
                for (bool open = true; open;) {
                    Space();
                    if (i_ >= n_) return CutShort();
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
                        if (i_ >= n_) return CutShort();
                        ++i_;
                    } else if (t_[i_] == '%') {
                        ++i_;
                        if (!Name(name) || i_ >= n_ || t_[i_] != ';') return Fail("a malformed document type");
                        ++i_;
                    } else {
                        return Fail("a malformed document type");
                    }
                }
            } else if (Name(name)) {
                if (literals != -1 || (name != "SYSTEM" && name != "PUBLIC")) formed = false;
                publicId = name == "PUBLIC";
                literals = publicId ? 2 : 1;
            } else {
                return Fail("a malformed document type");
            }
        }
        if (!formed || literals > 0) NoteSlip(kDocumentType, start, "a malformed document type");
        NoteUnseen(kBlanksInDocumentType, "the document type");
        return true;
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
            const bool space = MarkupSpace();
            if (i_ >= n_) return CutShort();
            if (t_[i_] == '>' || At("/>")) {
                empty = t_[i_] == '/';
                i_ += empty ? 2 : 1;
                NoteUnseen(kBlanksInTag, "the tag <" + qvpPlistNameShown(name) + ">");
                return true;
            }
            std::string_view attribute;
            if (!space || !Name(attribute)) return Fail("a malformed tag <" + qvpPlistNameShown(name) + ">");
            if (!attributes_.insert(attribute).second)
                return Fail("<" + qvpPlistNameShown(name) + "> with two attributes \"" + qvpPlistNameShown(attribute) +
                            "\"");
            MarkupSpace();
            if (i_ >= n_) return CutShort();
            if (t_[i_] != '=')
                return Fail("<" + qvpPlistNameShown(name) + "> with its attribute \"" + qvpPlistNameShown(attribute) +
                            "\" without \"=\"");
            ++i_;
            MarkupSpace();
            if (i_ >= n_) return CutShort();
            const char quote = t_[i_];
            if (Typographic(i_)) {
                // Typographic quotes around a value, as a copy from a web
                // page has them: plain, and the value is not read.
                NoteSlip(kQuotesInTag, start, "typographic quotes in the tag <" + qvpPlistNameShown(name) + ">");
                for (i_ += 3; i_ < n_ && !Typographic(i_);) {
                    if (t_[i_] == '<') return Fail("a \"<\" in an attribute of <" + qvpPlistNameShown(name) + ">");
                    ++i_;
                }
                if (i_ >= n_) return CutShort();
                i_ += 3;
                continue;
            }
            if (quote != '"' && quote != '\'')
                return Fail("<" + qvpPlistNameShown(name) + "> with its attribute \"" + qvpPlistNameShown(attribute) +
                            "\" not in quotes");
            for (++i_; i_ < n_ && t_[i_] != quote;) {
                if (t_[i_] == '<') return Fail("a \"<\" in an attribute of <" + qvpPlistNameShown(name) + ">");
                if (t_[i_] == '&') {
                    if (!Reference(nullptr)) return false;
                } else {
                    ++i_;
                }
            }
            if (i_ >= n_) return CutShort();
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
        MarkupSpace();
        if (i_ >= n_) return CutShort();
        if (t_[i_] != '>') {
            i_ = start;
            return Fail("a malformed end tag </" + qvpPlistNameShown(name) + ">");
        }
        ++i_;
        NoteUnseen(kBlanksInTag, "the tag </" + qvpPlistNameShown(name) + ">");
        if (name != open) {
            i_ = start;
            return Fail("</" + qvpPlistNameShown(name) + "> closes " +
                        (open.empty() ? std::string("no element") : "<" + std::string(open) + ">"));
        }
        return true;
    }

    // The next element's start tag, where a value (or a key) belongs.
    bool Element(std::string_view& name, bool& empty) {
        if (i_ >= n_) return CutShort();
        if (At("</")) return EndTag({});
        if (t_[i_] != '<' || At("<![CDATA[")) {
            const size_t end = std::min(std::string_view(t_, n_).find('<', i_ + 1), n_);
            return Fail(qvpPlistOutsideAValue(std::string_view(t_ + i_, end - i_)));
        }
        if (ConflictBlock())
            return Fail("a merge-conflict block (its \"<<<<<<<\", \"=======\" and \">>>>>>>\" lines around two "
                        "versions of the text): keep one side and delete the markers");
        if (At("<!")) {
            const size_t end = TypedCommentStart();
            if (end == 0) return Fail("a \"<!\" where a value belongs");
            return Fail("a " + qvpPlistShown(std::string_view(t_ + i_, end - i_)) +
                        " that begins no comment (a comment begins with \"<!--\")");
        }
        return StartTag(name, empty);
    }

    // The size of a typographic dash at at (one a word processor or a chat
    // puts for "-" or "--": a hyphen, an en or em dash, a minus), or 0.
    size_t TypedDashAt(size_t at) const {
        if (at >= n_ || static_cast<unsigned char>(t_[at]) < 0x80) return 0;
        uint32_t c = 0;
        const size_t size = qvpUTF8Character(reinterpret_cast<const unsigned char*>(t_) + at, n_ - at, c);
        const bool dash = (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFE58 || c == 0xFE63 || c == 0xFF0D;
        return size && dash ? size : 0;
    }
    // Where a "<!" at i_ ends that is a comment's start typed with a
    // typographic dash for "--" ("<!—", "<!–", "<!-—"), as a word processor
    // types it; 0 where it is none.
    size_t TypedCommentStart() const {
        size_t at = i_ + 2;
        bool typed = false;
        for (int k = 0; k < 2 && at < n_; ++k) {
            const size_t dash = TypedDashAt(at);
            if (dash == 0 && t_[at] != '-') break;
            typed = typed || dash > 0;
            at += dash ? dash : 1;
        }
        return typed ? at : 0;
    }

    // Whether a merge-conflict block begins at i_: a "<<<<<<<" line, then
    // a "=======" line and a ">>>>>>>" line after it, around two versions
    // of the text, as a merge that met two edits of it leaves them.
    bool ConflictBlock() const {
        if (!At("<<<<<<<")) return false;
        const std::string_view rest(t_ + i_, n_ - i_);
        const size_t middle = rest.find("\n=======");
        return middle != std::string_view::npos && rest.find("\n>>>>>>>", middle) != std::string_view::npos;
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
            if (i_ >= n_) return CutShort();
            const char c = t_[i_];
            if (c == '\r') {
                AddLines(out, i_ + (At("\r\n") ? 2 : 1));
            } else if (c == ']') {
                if (At("]]>")) return Fail("a \"]]>\" outside a CDATA section");
                out.push_back(']');
                ++i_;
            } else if (c == '&' && element == "data" && At("&nbsp;")) {
                // A blank of the base64 text, by its HTML name.
                out += "\xC2\xA0";
                i_ += 6;
            } else if (c == '&') {
                if (!Reference(&out)) return false;
            } else if (At("<!--")) {
                if (!Comment()) return false;
            } else if (At("<![CDATA[")) {
                const size_t end = std::string_view(t_, n_).find("]]>", i_ + 9);
                if (end == std::string_view::npos) return CutShort();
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

    // A text at i_ where no value stands, up to the next "<": read past and
    // noted where it is blanks no one tells from XML's or, between two
    // values (not afterKey, between a key and its value, where the value
    // meant may stand), a hand edit's marks (qvpPlistStrayTextKind); false,
    // i_ left, where it is words, or marks after a key. An "&nbsp;" there (a
    // mail's source) is the no-break space it names, as a CR or a no-break
    // space by number is the character.
    bool StrayText(bool afterKey = false) {
        const size_t end = std::min(std::string_view(t_, n_).find('<', i_), n_);
        std::string text(t_ + i_, end - i_);
        std::replace(text.begin(), text.end(), '\r', '\n');  // a line end, as XML reads it
        for (const auto& [reference, character] :
             {std::pair{"&nbsp;", "\xC2\xA0"}, {"&#160;", "\xC2\xA0"}, {"&#xA0;", "\xC2\xA0"}, {"&#xa0;", "\xC2\xA0"},
              {"&#13;", "\r"}, {"&#xD;", "\r"}, {"&#xd;", "\r"}})
            for (size_t at = text.find(reference); at != std::string::npos; at = text.find(reference, at))
                text.replace(at, std::strlen(reference), character);
        const qvpPlistStrayText kind = qvpPlistStrayTextKind(text);
        if (kind != qvpPlistStrayText::UnseenBlanks && (afterKey || kind != qvpPlistStrayText::Marks)) return false;
        CheckCharacters(end);
        NoteSlip(kind == qvpPlistStrayText::Marks ? kStrayMarks : kStrayBlanks, i_,
                 qvpPlistStrayTextNote(text, afterKey));
        i_ = end;
        return true;
    }

    // The end of an element that holds no text (<true></true>).
    bool NothingBeforeEndTag(std::string_view element) {
        if (!Misc()) return false;
        if (i_ >= n_) return CutShort();
        if (!At("</")) return Fail("<" + std::string(element) + "> holding something");
        return EndTag(element);
    }

    // A key just opened (its tag at tag), its value's place made in the
    // dictionary read: a key given twice holds its later value, as it did in
    // the lists libplist read, and is a slip of form, said with both lines
    // (the earlier value, pasted above or left below, is not read).
    bool Key(bool empty, size_t tag) {
        std::string key;
        inKey_ = true;
        if (!empty && !Text("key", key)) return false;
        inKey_ = false;
        Frame& in = frames_.back();
        const auto [at, added] = in.value->GetDictionary().try_emplace(std::move(key));
        auto& [earlier, times] = in.keysAt.try_emplace(&at->first, tag, 0).first->second;
        ++times;
        // The first key given twice is said with the lines it first and
        // last stands on; the keys given twice after it are counted.
        if (!added && slips_[kKeyTwice].at == std::string::npos) {
            in.twice = &at->first;
            NoteSlip(kKeyTwice, earlier, qvpPlistKeyTwiceWords(at->first, LineOf(earlier), LineOf(tag), times));
        } else if (!added && in.twice == &at->first) {
            slips_[kKeyTwice].what = qvpPlistKeyTwiceWords(at->first, LineOf(earlier), LineOf(tag), times);
        } else if (times == 2) {
            NoteSlip(kKeyTwice, earlier, {});
        }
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
            if (!empty) frames_.push_back(Frame{&slot, array, nullptr, nullptr, {}});
            return true;
        }
        if (name == "true" || name == "false") {
            if (!empty && !NothingBeforeEndTag(name)) return false;
            slot = qvpPlist::Boolean(name == "true");
            return true;
        }
        if (name != "string" && name != "integer" && name != "real" && name != "data" && name != "date")
            return Fail(name == "key" ? std::string("<key> where a value belongs")
                                      : "<" + qvpPlistNameShown(name) + "> is no element of a property list");
        std::string text;
        const size_t at = i_;
        if (!empty && !Text(name, text)) return false;
        // A number's blanks no one sees around it are read past and said.
        if (name == "string" || name == "integer" || name == "real")
            if (std::string note = qvpPlistNumberBlanksNote(text, name); !note.empty())
                NoteSlip(kNumberBlanks, at, std::move(note));
        if (name == "string") {
            slot = qvpPlist::String(text);
        } else if (name == "integer" || name == "real") {
            slot = qvpPlist::NumberElement(text, name == "real");
        } else if (name == "data") {
            std::vector<uint8_t> bytes;
            if (!qvpPlistBase64(text, bytes)) return Fail("<data> holding " + qvpPlistShown(text) + ", no base64");
            slot = qvpPlist::Data(bytes);
        } else {
            // Any date its text can write, kept with its text: a save writes
            // it back as the file holds it (qvpPlistToXML).
            double seconds = 0;
            if (!qvpPlistDateText(text, seconds))
                return Fail("<date> holding " + qvpPlistShown(text) + ", no date (as 2024-12-30T09:13:20Z)");
            slot = qvpPlist::DateElement(text, kQvpPlistDateEpochOffset + seconds);
        }
        return true;
    }

    // The dictionaries and arrays open, read to their ends.
    bool Containers() {
        while (!frames_.empty()) {
            if (!Misc()) return false;
            if (i_ >= n_) return CutShort();
            Frame& in = frames_.back();
            if (At("</")) {
                if (!EndTag(in.array ? "array" : "dict")) return false;
                if (in.pending) return Fail("the key " + qvpPlistShown(*in.key) + " without a value");
                frames_.pop_back();
                continue;
            }
            if (t_[i_] != '<' && StrayText(!in.array && in.pending)) continue;
            std::string_view name;
            bool empty = false;
            const size_t tag = i_;
            if (!Element(name, empty)) return false;
            if (!in.array && !in.pending) {
                if (name != "key") {
                    // Named by its own line, not the key before it, whose
                    // value is read (a key commented out above it).
                    const std::string* before = in.key;
                    in.key = nullptr;
                    i_ = tag;
                    return Fail("<" + qvpPlistNameShown(name) + "> without a key" +
                                (before ? ", after the value of " + qvpPlistShown(*before) : std::string()));
                }
                if (!Key(empty, tag)) return false;
                continue;
            }
            qvpPlist* slot = in.array ? &in.value->GetArray().emplace_back() : in.pending;
            in.pending = nullptr;
            if (!Value(name, empty, *slot)) return false;
        }
        return true;
    }

    bool Document(qvpPlist& root) {
        // Blanks, comments and processing instructions before the
        // declaration are slips of form (XML has the declaration first): it
        // is read where it stands, and what stood before it said. Without a
        // declaration they are what XML allows before the list.
        size_t blanks = std::string::npos, comment = std::string::npos, instruction = std::string::npos;
        for (;;) {
            const size_t from = i_;
            if (Space() && blanks == std::string::npos) blanks = from;
            if (AtDeclaration()) break;
            if (At("<!--")) {
                if (comment == std::string::npos) comment = i_;
                if (!Comment()) return false;
            } else if (At("<?")) {
                if (instruction == std::string::npos) instruction = i_;
                if (!Instruction(true)) return false;
            } else {
                break;
            }
        }
        if (AtDeclaration()) {
            starts_.push_back(i_);
            if (blanks != std::string::npos && comment == std::string::npos && instruction == std::string::npos)
                NoteSlip(kBlanksBeforeDeclaration, blanks, "blanks before the XML declaration");
            if (comment != std::string::npos)
                NoteSlip(kCommentBeforeDeclaration, comment, "a comment before the XML declaration");
            if (instruction != std::string::npos)
                NoteSlip(kInstructionBeforeDeclaration, instruction,
                         "a processing instruction before the XML declaration");
            if (!Declaration()) return false;
        }
        for (bool typed = false;;) {
            if (!Misc()) return false;
            if (!At("<!DOCTYPE")) break;
            starts_.push_back(i_);
            if (typed) return Fail("a second document type");
            typed = true;
            if (!DocumentType()) return false;
        }
        std::string_view name;
        bool empty = false;
        starts_.push_back(i_);
        if (!Element(name, empty)) return false;
        // The list's value, within <plist> or alone.
        const bool wrapped = name == "plist";
        if (wrapped) {
            if (empty) return Fail("<plist/> holding no value");
            if (!Misc()) return false;
            // Stray text before the value, as between two values.
            while (i_ < n_ && t_[i_] != '<' && StrayText())
                if (!Misc()) return false;
            if (At("</")) return EndTag("plist") && Fail("<plist> holding no value");
            if (!Element(name, empty)) return false;
        }
        const std::string_view value = name;
        if (!Value(name, empty, root) || !Containers()) return false;
        if (wrapped) {
            // The list's value read whole, </plist> lost (a copy that
            // missed the last line) or its ">" is a slip of form, as is the
            // value's end tag written twice.
            const size_t valueEnd = i_;
            for (;;) {
                if (!Misc()) return false;
                if (i_ >= n_) {
                    NoteSlip(kPlistNotClosed, valueEnd, "\"</plist>\" missing at the end of the list");
                    listEnd_ = i_;
                    return true;
                }
                if (t_[i_] != '<' && StrayText()) continue;  // stray text after the value
                if (At("</plist") && std::all_of(t_ + i_ + 7, t_ + n_, qvpPlistXMLSpace)) {
                    NoteSlip(kPlistNotClosed, i_, "\"</plist\" without its \">\" at the end of the list");
                    listEnd_ = i_ = n_;
                    return true;
                }
                if (!EndTagTwice(value, {})) break;
            }
            if (!At("</")) {
                if (t_[i_] == '<') return Fail("<plist> holding a second value");
                return Element(name, empty);  // text: named as such
            }
            if (!EndTag("plist")) return false;
        }
        // What follows the list is not read, and is a slip of form: a
        // note, an end-of-file mark, NULs, an end tag of the list written
        // twice, markup, the list written again in part, or whole where
        // both copies hold the same; a copy that holds other values leaves
        // which list is meant a guess.
        // The list's reader reads each copy after it, one after another,
        // each as a list of its own, and holds it to the list itself: a
        // copy's reader reads its own list alone, and what follows it is
        // read here.
        for (;;) {
            if (PartCopy()) return true;
            do {
                if (!Misc(true)) return false;
            } while (EndTagTwice(value, wrapped ? "plist" : ""));
            // A copy may stand after a byte-order mark (a file pasted whole,
            // its mark too) or blanks no one tells from a space: it begins
            // after them, as one after XML's blanks does.
            for (size_t at = i_, size = 0; at < n_; at += size) {
                size = qvpPlistXMLSpace(t_[at]) ? 1 : UnseenBlankAt(at);
                if (size == 0) {
                    const std::string_view rest(t_ + at, n_ - at);
                    if (rest.substr(0, 5) == "<?xml" || rest.substr(0, 9) == "<!DOCTYPE" || rest.substr(0, 6) == "<plist")
                        i_ = at;
                    break;
                }
            }
            // A copy of the list begins as a list does; a dictionary or keys
            // pasted after the end are text after it, whose keys are not read.
            const bool copyBegins = At("<?xml") || At("<!DOCTYPE") || At("<plist");
            const bool markup = i_ < n_ && std::string_view(t_ + i_, n_ - i_).find('<') != std::string_view::npos;
            if (copy_ && copyBegins) {  // the next copy, for the list's reader
                listEnd_ = i_;
                return true;
            }
            if (markup && !copyBegins) {
                NoteSlip(kMoreAfterList, i_, TextAfterList());
                CheckCharacters(n_);
                listEnd_ = i_ = n_;
                return true;
            }
            if (!markup) break;
            qvpPlistFormReader copy(t_ + i_, n_ - i_, mark_, encoding_);
            copy.unread_ = unread_;
            copy.copy_ = true;
            copy.lineBase_ = LineOf(i_) - 1;
            qvpPlist again;
            std::string why;
            if (copy.Read(again, why, nullptr) != Outcome::Read) {
                // What follows the list that is no copy of it is left out,
                // markup or not: nothing after the list's end is a value of
                // it.
                if (PartCopy()) return true;
                NoteSlip(kMoreAfterList, i_, TextAfterList());
                listEnd_ = i_ = n_;
                return true;
            }
            if (!(again == root)) {
                // A copy holds other values than the list: which is meant
                // is a guess.
                copiesDiffer_ = true;
                const std::vector<qvpPlistDifference> differences = qvpPlistDifferences(root, again);
                const qvpPlistDifference& d = differences.front();
                return Fail("the list written twice, the copies holding different values: " + d.where +
                            (differences.size() > 1 ? " (and " + std::to_string(differences.size() - 1) + " more)"
                                                    : std::string()) +
                            (d.withheld && d.a && d.b
                                 ? std::string(" is one value in the first, another in the second (its values withheld)")
                                 : " is " + qvpPlistDifferenceShown(d, d.a) + " in the first, " +
                                       qvpPlistDifferenceShown(d, d.b) + " in the second") +
                            "; keep the copy that is meant");
            }
            NoteSlip(kListTwice, i_, "the list written twice, both copies the same");
            // The copy's slips are the file's too, on the file's lines.
            for (int kind = 0; kind < kSlipKinds; ++kind) {
                const Slip& held = copy.slips_[kind];
                if (held.at == std::string::npos) continue;
                Slip& slip = slips_[kind];
                if (slip.at == std::string::npos)
                    slip = {i_ + held.at, held.what, held.more};
                else
                    slip.more += 1 + held.more;
            }
            i_ += copy.listEnd_;
            checked_ = std::max(checked_, i_);  // the copy's text is checked by its reading
        }
        listEnd_ = i_;
        if (i_ < n_) {
            const std::string_view rest(t_ + i_, n_ - i_);
            const std::string_view nulsAndBlanks("\0 \t\r\n", 5), markAndBlanks("\0\x1A \t\r\n", 6);
            const bool nuls = rest.find_first_not_of(nulsAndBlanks) == std::string_view::npos;
            const bool mark = !nuls && rest.find_first_not_of(markAndBlanks) == std::string_view::npos;
            NoteSlip(kMoreAfterList, i_,
                     nuls   ? "NULs after the end of the list"
                     : mark ? "a Ctrl-Z (an end-of-file mark) after the end of the list"
                            : "text after the end of the list");
        }
        return true;
    }

    // The note of text after the end of the list at i_, naming the first
    // key it holds, which a person may have meant as a setting.
    std::string TextAfterList() const {
        const std::string_view rest(t_ + i_, n_ - i_);
        std::string note = "text after the end of the list";
        size_t keys = 0, first = std::string_view::npos;
        for (size_t at = rest.find('<'); at != std::string_view::npos; at = rest.find('<', at + 1)) {
            if (rest.compare(at, 4, "<!--") == 0) {
                at = rest.find("-->", at + 4);  // a comment's keys are none
                if (at == std::string_view::npos) break;
            } else if (rest.compare(at, 5, "<key>") == 0 && keys++ == 0) {
                first = at + 5;
            }
        }
        if (keys == 0) return note;
        const size_t close = rest.find("</key>", first);
        const std::string name(rest.substr(first, close == std::string_view::npos ? 0 : close - first));
        if (keys == 1) return note + ", not read: the key " + qvpPlistShown(name) + " there is no part of the list";
        return note + ", not read: its keys (" + qvpPlistShown(name) + " the first of " + std::to_string(keys) +
               ") are no part of the list";
    }

    // A copy of the list cut short after it (the list pasted once and a
    // part more): read past, and said, where what follows the list's end
    // (i_) is the list's own text as far as it goes, from where that text
    // may be taken to begin.
    bool PartCopy() {
        size_t from = i_;
        while (from < n_ && qvpPlistXMLSpace(t_[from])) ++from;
        const std::string_view rest(t_ + from, n_ - from);
        const bool part = !rest.empty() && std::any_of(starts_.begin(), starts_.end(), [&](size_t start) {
            return start < i_ && rest.size() < i_ - start && std::string_view(t_ + start, rest.size()) == rest;
        });
        if (!part) return false;
        NoteSlip(kListTwice, from, "the list written again after its end, in part, as far as it goes the same");
        CheckCharacters(n_);
        listEnd_ = i_ = n_;
        return true;
    }

    // An end tag at i_ that closes nothing open, naming the list's value
    // (value) or <plist> (plist, when given): a slip of form, left past.
    bool EndTagTwice(std::string_view value, std::string_view plist) {
        if (!At("</")) return false;
        size_t at = i_ + 2;
        for (const std::string_view name : {value, plist}) {
            if (name.empty() || n_ - at < name.size() || std::string_view(t_ + at, name.size()) != name) continue;
            size_t end = at + name.size();
            while (end < n_ && qvpPlistXMLSpace(t_[end])) ++end;
            if (end >= n_ || t_[end] != '>') continue;
            NoteSlip(kEndTagTwice, i_, "\"</" + std::string(name) + ">\" written twice at the end of the list");
            i_ = end + 1;
            return true;
        }
        return false;
    }
};

}  // namespace

bool qvpPlistNamesWindows1252(std::string_view name) {
    return qvpPlistSingleByteNamed(qvpPlistEncodingKey(name)) == qvpPlistSingleByte::Windows1252;
}

// The reader of form's reading of a text expat refuses.
qvpPlistFormReading qvpPlistReadForm(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                                     std::vector<qvpPlistSlip>* slips) {
    if (slips) slips->clear();
    qvpPlistFormReading reading;
    const char* text = reinterpret_cast<const char*>(bytes);
    // An XML list is UTF-8, or UTF-16 after its byte-order mark (XML has a
    // UTF-16 text begin with one, in either byte order); a UTF-8 byte-order
    // mark (as an editor saving "UTF-8 with BOM" writes it) is no part of
    // the list.
    qvpPlistMark mark = qvpPlistMark::None;
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) mark = qvpPlistMark::UTF16BE;
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) mark = qvpPlistMark::UTF16LE;
    if (size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) mark = qvpPlistMark::UTF8;
    // UTF-16 without its mark, as expat reads it: its first characters
    // ASCII, every other byte a NUL.
    size_t skip = 2;
    if (mark == qvpPlistMark::None && size >= 4 && bytes[0] == 0 && bytes[1] != 0 && bytes[2] == 0 && bytes[3] != 0)
        mark = qvpPlistMark::UTF16BE, skip = 0;
    if (mark == qvpPlistMark::None && size >= 4 && bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0)
        mark = qvpPlistMark::UTF16LE, skip = 0;
    std::string decoded;
    if (mark == qvpPlistMark::UTF16BE || mark == qvpPlistMark::UTF16LE) {
        std::string why;
        if (!qvpPlistFromUTF16(bytes + skip, size - skip, mark == qvpPlistMark::UTF16BE, decoded, why)) {
            if (error) *error = why;
            return reading;
        }
        text = decoded.data();
        size = decoded.size();
    } else if (mark == qvpPlistMark::UTF8) {
        text += 3;
        size -= 3;
    }
    std::string fault;
    qvpPlistFormReader reader(text, size, mark);
    qvpPlist first;
    qvpPlistFormReader::Outcome outcome = reader.Read(first, fault, slips);
    const qvpPlistFormReader* read = &reader;
    std::optional<qvpPlistFormReader> again;
    std::string converted;
    if (outcome == qvpPlistFormReader::Outcome::ReadAgain) {
        // Its declaration names a single-byte encoding: read as it.
        converted = qvpPlistFromSingleByte(text, size, reader.ReadAgainAs());
        again.emplace(converted.data(), converted.size(), mark, reader.ReadAgainAs());
        again->ReadAsASCIIFor(reader.Unread());
        outcome = again->Read(first, fault, slips);
        read = &*again;
    }
    if (outcome != qvpPlistFormReader::Outcome::Read) {
        if (error) *error = fault;
        reading.faultLine = read->FaultLine();
        // Where it stands in the text as given (a UTF-16 text's in its
        // UTF-8 text): a single-byte text's letters are a byte each.
        size_t at = read->FaultAt();
        if (read != &reader) at = qvpPlistCharactersIn(converted.data(), std::min(at, converted.size()));
        reading.faultAt = at + (mark == qvpPlistMark::UTF8 ? 3 : 0);
        if (outcome == qvpPlistFormReader::Outcome::CopiesDiffer) {
            reading.outcome = qvpPlistFormReading::Outcome::CopiesDiffer;
            out = std::move(first);
        }
        return reading;
    }
    reading.outcome = qvpPlistFormReading::Outcome::Read;
    reading.mends = read->Mends();
    out = std::move(first);
    return reading;
}
