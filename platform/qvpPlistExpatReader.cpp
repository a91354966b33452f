// The reading of an XML property list that expat reads.
#include "qvpPlistReaders.h"

#include <algorithm>
#include <bit>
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

// The reading of a text that expat reads, which this reader's own rules
// of form never judge: the values as expat gives them, in elements of a
// property list; comments, processing instructions, a document type and
// line ends are XML's to read. The text is expat's well-formed XML in
// UTF-8, UTF-16 (a byte-order mark or not), ISO-8859-1, US-ASCII, or
// windows-1252 by that name (a table given to expat here, its holes no
// characters). A list's own entities are not read: plistlib refuses their
// declarations, and a reference to one (or to an entity the list does not
// give) leaves the text unknown, so the list is refused. A key given twice
// holds its later value, as plistlib reads it, and is said, as a reading
// by the reader of form says it.
class qvpPlistExpatReader {
public:
    using Outcome = qvpPlistExpatOutcome;

    Outcome Read(const uint8_t* bytes, size_t size, qvpPlist& out, std::string& why,
                 std::vector<qvpPlistSlip>& slips) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (!parser) return Outcome::NotXML;
        parser_ = parser;
        // No more slots than the text has room for texts (a <string>
        // element takes 17 bytes and more): a settings file's few texts
        // take a few slots.
        sharedSlots_ = std::min(kSharedTexts, std::bit_ceil(size / 17 + 1));
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &qvpPlistExpatReader::Start, &qvpPlistExpatReader::End);
        XML_SetCharacterDataHandler(parser, &qvpPlistExpatReader::Characters);
        // A default handler keeps expat from expanding the list's own
        // entities: a reference to one, given or not, then reaches the
        // skipped-entity handler, and is refused there.
        XML_SetDefaultHandler(parser, &qvpPlistExpatReader::Other);
        XML_SetSkippedEntityHandler(parser, &qvpPlistExpatReader::Skipped);
        XML_SetUnknownEncodingHandler(parser, &qvpPlistExpatReader::Encoding, nullptr);
        const XML_Status status =
            XML_Parse(parser, reinterpret_cast<const char*>(bytes), static_cast<int>(size), XML_TRUE);
        XML_ParserFree(parser);
        parser_ = nullptr;
        // Refused by expat, or stopped at a limit: the readings of its
        // slips decide, and a fault found before is in each of them.
        if (status != XML_STATUS_OK) return Outcome::NotXML;
        if (!fault_.empty()) {
            why = fault_;
            return Outcome::NotAList;
        }
        if (!done_) {
            why = "not a property list: line 1: <plist> holding no value";
            return Outcome::NotAList;
        }
        out = std::move(root_);
        slips.clear();
        if (twice_.line) {
            if (twiceMore_)
                twice_.what += " (and " + std::to_string(twiceMore_) + " more key" + (twiceMore_ > 1 ? "s" : "") +
                               " given twice)";
            slips.push_back(twice_);
        }
        for (auto [stray, more] : {std::pair{marks_, marksMore_}, std::pair{blanks_, blanksMore_},
                                   std::pair{numberBlanks_, numberBlanksMore_}}) {
            if (!stray.line) continue;
            if (more) stray.what += " (and " + std::to_string(more) + " more)";
            slips.push_back(stray);
        }
        std::stable_sort(slips.begin(), slips.end(),
                         [](const qvpPlistSlip& a, const qvpPlistSlip& b) { return a.line < b.line; });
        return Outcome::Read;
    }

private:
    enum class Kind { Plist, Dict, Array, Text, Empty };
    struct Frame {
        Frame(Kind k, std::string_view n, qvpPlist* v = nullptr) : kind(k), name(n), value(v) {}
        Kind kind;
        std::string_view name;        // the element's name, a property list's (Known), or none
        qvpPlist* value = nullptr;    // where its value goes (a container: the container)
        std::string text;             // a text element's character data
        const std::string* key = nullptr;      // a dictionary's latest key
        qvpPlist* pending = nullptr;           // where that key's value goes
        // The line each of a dictionary's keys first stands on, and how
        // many times it is given.
        struct KeyLine {
            const std::string* key;
            size_t line, times;
        };
        std::vector<KeyLine> keyLines;
        const std::string* twice = nullptr;  // its key the first given twice is, where it is
        bool filled = false;                   // <plist>: its value read
        size_t line = 0;                       // a key's or a value's: the line its start tag stands on
    };

    XML_Parser parser_ = nullptr;
    std::vector<Frame> frames_;
    qvpPlist root_;
    bool done_ = false;       // the list's value read whole
    size_t containers_ = 0;   // the dictionaries and arrays open
    size_t levels_ = 0;       // the depths of the values read, summed
    std::string fault_;       // the first fault that makes the text no list
    qvpPlistSlip twice_;      // the first key given twice
    size_t twiceMore_ = 0;    // the keys given twice after it
    // The first stray text read past between values, of marks and of
    // blanks no one sees, and the ones after it.
    qvpPlistSlip marks_, blanks_;
    size_t marksMore_ = 0, blanksMore_ = 0;
    // The first number with blanks no one sees around it, and the ones
    // after it.
    qvpPlistSlip numberBlanks_;
    size_t numberBlanksMore_ = 0;
    // The text read since the last tag where no value stands (expat hands
    // it on in parts: a line, a reference), judged whole at the next tag,
    // comment or instruction; from its first part other than XML's blanks,
    // and the line that part stands on.
    std::string gap_;
    size_t gapLine_ = 0;
    // Equal texts read share one copy, as a binary list's references to one
    // text do: the text last read of each of sharedSlots_ slots (up to
    // kSharedTexts), chosen by its hash, is handed out again for each equal
    // text after it. A save
    // read back (what a calibration does with the records after each save)
    // then takes no more than the list saved, and a store's values that
    // many records hold alike ("1", "86400", a day's date) are held once.
    static constexpr size_t kSharedTexts = 1024;
    size_t sharedSlots_ = 1;
    std::vector<qvpPlist> sharedTexts_;
    qvpPlist SharedText(std::string&& text) {
        if (text.empty()) return qvpPlist::String(std::move(text));
        if (sharedTexts_.empty()) sharedTexts_.resize(sharedSlots_);
        qvpPlist& slot = sharedTexts_[std::hash<std::string>{}(text) % sharedTexts_.size()];
        if (!slot.IsString() || slot.GetString() != text) slot = qvpPlist::String(std::move(text));
        return slot;
    }

    size_t Line() const { return size_t(XML_GetCurrentLineNumber(parser_)); }

    // The first fault that makes the text no property list; the rest of
    // the text is still read by expat, to learn whether it is XML.
    void Fault(const std::string& what, size_t line = 0) {
        if (fault_.empty())
            fault_ = "not a property list: line " + std::to_string(line ? line : Line()) + ": " + what;
    }
    void Refuse(const std::string& message) {
        if (fault_.empty()) fault_ = message;
    }
    // A limit of the readers passed in a start tag: refused, and expat
    // stopped, the reader of form left to name it. A frame is held for the
    // element, whose end expat may still hand on (an empty element's).
    void Stop(const std::string& message) {
        Refuse(message);
        frames_.push_back(Frame(Kind::Empty, {}));
        XML_StopParser(parser_, XML_FALSE);
    }

    // Where a value that starts now goes: an array's new entry, a key's
    // value, the list's value; null (a fault said) where no value belongs.
    qvpPlist* Slot(std::string_view name) {
        if (frames_.empty()) {
            if (done_) {
                Fault("a second value");
                return nullptr;
            }
            return &root_;
        }
        Frame& in = frames_.back();
        switch (in.kind) {
        case Kind::Plist:
            if (in.filled) {
                Fault("<plist> holding a second value");
                return nullptr;
            }
            in.filled = true;
            return &root_;
        case Kind::Array: return &in.value->GetArray().emplace_back();
        case Kind::Dict: {
            if (in.pending) {
                qvpPlist* slot = in.pending;
                in.pending = nullptr;
                return slot;
            }
            Fault("<" + qvpPlistNameShown(name) + "> without a key" +
                  (in.key ? ", after the value of " + qvpPlistShown(*in.key) : std::string()));
            return nullptr;
        }
        case Kind::Text:
        case Kind::Empty: Fault("an element within <" + std::string(in.name) + ">"); return nullptr;
        }
        return nullptr;
    }

    // A property list's element name as a text of its own, or none.
    static std::string_view Known(std::string_view name) {
        static constexpr std::string_view kNames[] = {"plist",   "dict", "array", "key",  "string", "integer",
                                                      "real",    "data", "date",  "true", "false"};
        for (const std::string_view known : kNames)
            if (known == name) return known;
        return {};
    }

    void OnStart(const char* raw) {
        Gap();
        const std::string_view name = Known(raw);
        if (!fault_.empty()) {
            frames_.push_back(Frame(Kind::Empty, name));
            return;
        }
        if (frames_.empty() && !done_ && name == "plist") {
            frames_.push_back(Frame(Kind::Plist, name));
            return;
        }
        if (name == "key") {
            Frame* in = frames_.empty() ? nullptr : &frames_.back();
            if (!in || in->kind != Kind::Dict || in->pending) {
                if (in && (in->kind == Kind::Text || in->kind == Kind::Empty))
                    Fault("an element within <" + std::string(in->name) + ">");
                else
                    Fault("<key> where a value belongs");
                frames_.push_back(Frame(Kind::Empty, name));
                return;
            }
            frames_.push_back(Frame(Kind::Text, name));
            frames_.back().line = Line();
            return;
        }
        const bool container = name == "dict" || name == "array";
        const bool text = name == "string" || name == "integer" || name == "real" || name == "data" || name == "date";
        const bool empty = name == "true" || name == "false";
        if (!container && !text && !empty) {
            if (!frames_.empty() && (frames_.back().kind == Kind::Text || frames_.back().kind == Kind::Empty))
                Fault("an element within <" + std::string(frames_.back().name) + ">");
            else
                Fault("<" + qvpPlistNameShown(raw) + "> is no element of a property list");
            frames_.push_back(Frame(Kind::Empty, name));
            return;
        }
        qvpPlist* slot = Slot(name);
        if (!slot) {
            frames_.push_back(Frame(Kind::Empty, name));
            return;
        }
        if (containers_ > size_t(kQvpPlistMaxDepth)) return Stop("property list nested too deeply");
        levels_ += containers_;
        if (levels_ > kQvpPlistMaxLevels) return Stop(qvpPlistTooManyLevels());
        if (container) {
            *slot = name == "array" ? qvpPlist::MakeArray() : qvpPlist::MakeDictionary();
            ++containers_;
        }
        frames_.emplace_back(container ? (name == "array" ? Kind::Array : Kind::Dict) : text ? Kind::Text : Kind::Empty,
                             name, slot);
        frames_.back().line = Line();
    }

    void OnEnd() {
        Gap();
        if (frames_.empty()) return;
        if (fault_.empty()) Ended(frames_.back());
        frames_.pop_back();
        if (frames_.empty() && fault_.empty()) done_ = true;
    }

    // The element of frame, the last open, has ended: its value is set.
    void Ended(Frame& frame) {
        const std::string_view name = frame.name;
        switch (frame.kind) {
        case Kind::Plist:
            if (!frame.filled) Fault("<plist> holding no value");
            break;
        case Kind::Dict:
            --containers_;
            if (frame.pending) Fault("the key " + qvpPlistShown(*frame.key) + " without a value");
            break;
        case Kind::Array: --containers_; break;
        case Kind::Empty:
            if (name == "true" || name == "false") *frame.value = qvpPlist::Boolean(name == "true");
            break;
        case Kind::Text:
            if (name == "key") {
                Frame& in = frames_[frames_.size() - 2];
                const size_t line = frame.line;
                // A list's keys come in their order as a rule (the writer's
                // do): each is added at the end without a search.
                qvpPlist::Dictionary& dict = in.value->GetDictionary();
                qvpPlist::Dictionary::iterator at;
                bool added = true;
                if (dict.empty() || std::prev(dict.end())->first < frame.text)
                    at = dict.emplace_hint(dict.end(), std::piecewise_construct, std::forward_as_tuple(std::move(frame.text)),
                                           std::forward_as_tuple());
                else
                    std::tie(at, added) = dict.try_emplace(std::move(frame.text));
                if (added) {
                    in.keyLines.push_back({&at->first, line, 1});
                } else {
                    // The first key given twice is said with the lines it
                    // first and last stands on; the keys given twice after
                    // it are counted.
                    Frame::KeyLine* seen = nullptr;
                    for (Frame::KeyLine& k : in.keyLines)
                        if (k.key == &at->first) seen = &k;
                    const size_t first = seen ? seen->line : line, times = seen ? ++seen->times : 2;
                    if (!twice_.line) {
                        in.twice = &at->first;
                        twice_ = {first, qvpPlistKeyTwiceWords(at->first, first, line, times)};
                    } else if (in.twice == &at->first) {
                        twice_.what = qvpPlistKeyTwiceWords(at->first, first, line, times);
                    } else if (times == 2) {
                        ++twiceMore_;
                    }
                }
                if (!added) at->second = qvpPlist();
                in.key = &at->first;
                in.pending = &at->second;
                return;
            }
            Scalar(frame);
            break;
        }
    }

    // A text element's value, from its text; a fault where it holds none.
    // A number's blanks no one sees around it are read past and said.
    void Scalar(Frame& frame) {
        const std::string_view name = frame.name;
        if (name == "string" || name == "integer" || name == "real") {
            std::string note = qvpPlistNumberBlanksNote(frame.text, name);
            if (!note.empty() && numberBlanks_.line) ++numberBlanksMore_;
            else if (!note.empty()) numberBlanks_ = {frame.line, std::move(note)};
        }
        if (name == "string") {
            *frame.value = SharedText(std::move(frame.text));
        } else if (name == "integer" || name == "real") {
            *frame.value = qvpPlist::NumberElement(frame.text, name == "real");
        } else if (name == "data") {
            std::vector<uint8_t> bytes;
            if (!qvpPlistBase64(frame.text, bytes))
                return Fault("<data> holding " + qvpPlistShown(frame.text) + ", no base64");
            *frame.value = qvpPlist::Data(bytes);
        } else {
            double seconds = 0;
            if (!qvpPlistDateText(frame.text, seconds))
                return Fault("<date> holding " + qvpPlistShown(frame.text) + ", no date (as 2024-12-30T09:13:20Z)");
            *frame.value = qvpPlist::DateElement(frame.text, kQvpPlistDateEpochOffset + seconds);
        }
    }

    void OnCharacters(const char* s, size_t length) {
        if (!fault_.empty()) return;
        if (!frames_.empty() && frames_.back().kind == Kind::Text) {
            frames_.back().text.append(s, length);
            return;
        }
        const std::string_view text(s, length);
        const bool blanks = qvpPlistStrayTextKind(text) == qvpPlistStrayText::Blanks;
        if (frames_.empty() || frames_.back().kind == Kind::Empty) {
            if (blanks) return;
            if (!frames_.empty() && frames_.back().value)
                return Fault("<" + std::string(frames_.back().name) + "> holding something");
            return Fault(qvpPlistOutsideAValue(text));
        }
        if (gap_.empty() && blanks) return;
        if (!gapLine_ && !blanks) gapLine_ = Line();
        gap_.append(text);
    }

    // The text between two tags where no value stands (between two values,
    // around the list's value, between a key and its value), now whole:
    // XML's blanks; blanks no one tells from them (a no-break space, a thin
    // space, a CR by reference) are read as blanks and said; the marks a
    // hand edit leaves are read past and said between two values; words,
    // and marks between a key and its value (which may be the value meant),
    // make the text no list.
    void Gap() {
        if (gap_.empty()) return;
        const std::string text = std::move(gap_);
        const size_t line = gapLine_;
        gap_.clear();
        gapLine_ = 0;
        if (!fault_.empty() || frames_.empty()) return;
        const qvpPlistStrayText kind = qvpPlistStrayTextKind(text);
        if (kind == qvpPlistStrayText::Blanks) return;
        const bool afterKey = frames_.back().kind == Kind::Dict && frames_.back().pending;
        if (kind == qvpPlistStrayText::Words || (afterKey && kind != qvpPlistStrayText::UnseenBlanks))
            return Fault(qvpPlistOutsideAValue(text), line);
        qvpPlistSlip& stray = kind == qvpPlistStrayText::Marks ? marks_ : blanks_;
        size_t& more = kind == qvpPlistStrayText::Marks ? marksMore_ : blanksMore_;
        if (stray.line) ++more;
        else stray = {line, qvpPlistStrayTextNote(text, afterKey)};
    }

    // A reference to an entity XML does not name: "&nbsp;" (a mail's
    // source) where a blank may stand is the no-break space it names, read
    // as the character by number is; any other, and "&nbsp;" within a
    // value's text, is refused.
    void OnEntity(const char* name) {
        if (!fault_.empty()) return;
        const Kind in = frames_.empty() ? Kind::Empty : frames_.back().kind;
        // Where a blank may stand: between values, and in the base64
        // text of a <data>.
        if (std::strcmp(name, "nbsp") == 0 &&
            (in == Kind::Plist || in == Kind::Dict || in == Kind::Array ||
             (in == Kind::Text && frames_.back().name == "data")))
            return OnCharacters("\xC2\xA0", 2);
        Fault(qvpPlistShown("&" + std::string(name) + ";") + " names an entity, which a property list does not read");
    }

    static void XMLCALL Start(void* self, const XML_Char* name, const XML_Char**) {
        static_cast<qvpPlistExpatReader*>(self)->OnStart(name);
    }
    static void XMLCALL End(void* self, const XML_Char*) { static_cast<qvpPlistExpatReader*>(self)->OnEnd(); }
    static void XMLCALL Characters(void* self, const XML_Char* s, int length) {
        static_cast<qvpPlistExpatReader*>(self)->OnCharacters(s, size_t(length));
    }
    // What expat hands on without a handler of its own (the document
    // type's parts, the declaration, a comment, an instruction): nothing of
    // it is read, but it ends the text before it.
    static void XMLCALL Other(void* self, const XML_Char*, int) { static_cast<qvpPlistExpatReader*>(self)->Gap(); }
    // A reference to an entity (a parameter entity's in the document type
    // aside, which is skipped): a property list reads none but XML's five,
    // and "&nbsp;" as a blank.
    static void XMLCALL Skipped(void* self, const XML_Char* name, int parameter) {
        if (parameter) return;
        static_cast<qvpPlistExpatReader*>(self)->OnEntity(name);
    }
    // windows-1252 by its name: its table from 0x80 to 0x9F (its holes no
    // characters), the rest as ISO-8859-1. Any other name expat does not
    // know leaves the text to the reader of form.
    static int XMLCALL Encoding(void*, const XML_Char* name, XML_Encoding* info) {
        std::string upper(name);
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (upper != "WINDOWS-1252") return XML_STATUS_ERROR;
        for (int b = 0; b < 256; ++b)
            info->map[b] = b >= 0x80 && b < 0xA0 ? (kQvpPlistWindows1252[b - 0x80] ? kQvpPlistWindows1252[b - 0x80] : -1) : b;
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        return XML_STATUS_OK;
    }
};

}  // namespace

qvpPlistExpatOutcome qvpPlistReadExpat(const uint8_t* bytes, size_t size, qvpPlist& out, std::string& why,
                                            std::vector<qvpPlistSlip>& slips) {
    return qvpPlistExpatReader().Read(bytes, size, out, why, slips);
}
