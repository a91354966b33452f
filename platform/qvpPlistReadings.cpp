// The readings of an XML property list that expat refuses. A hand edit's
// slip may be read in more than one way: a comment XML refuses may end at
// its first "-->", at a mistyped end inside it ("->", "-- >", "--!>", a
// typographic dash before ">"), where it holds a comment of its own at a
// later "-->" up to the one where its "<!--" and "-->" balance, where no
// "-->" follows it at the end of the text, and where it may be a note whose
// "-->" was forgotten, where its opening line ends. Each way is a reading, a text
// of its own in which that comment is one XML reads, and each reading is
// read as a well-formed text is (expat; the reader of form where the
// reading still holds a slip of another kind). The list is read where
// every reading that reads gives the same values, its slips said; it is
// damaged where two give different values (the message names the comment,
// the settings they differ in and both values, and what to change), and
// where none reads.
#include "qvpPlistReaders.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// The readings read at the most: past them the list is damaged.
constexpr size_t kQvpPlistMostReadings = 64;

// The largest text (a settings file's) whose readings' values are made
// again beyond the two a message names (qvpPlistDifferingReadings, and the
// settings both leave out): each is a tree of the whole list.
constexpr size_t kQvpPlistDifferingText = size_t(64) << 10;

// Each comment's ends tried last first (qvpPlistReadingsLastFirstForTesting).
std::atomic<bool> gQvpPlistLastFirst{false};

// The UTF-16 text of a UTF-8 one (the reading of a UTF-16 list is written
// back in it), its byte-order mark first where it had one.
std::string qvpPlistToUTF16(std::string_view utf8, bool bigEndian, bool mark) {
    std::string out;
    out.reserve(2 * utf8.size() + 2);
    const auto unit = [&](uint32_t u) {
        out += bigEndian ? char(u >> 8) : char(u & 0xFF);
        out += bigEndian ? char(u & 0xFF) : char(u >> 8);
    };
    if (mark) unit(0xFEFF);
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t c = s[i];
        const size_t size = c < 0x80 ? 1 : qvpUTF8Character(s + i, utf8.size() - i, c);
        i += size ? size : 1;
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// One reading's text as it was read.
struct qvpPlistReadingOutcome {
    bool read = false;
    // The list written again after its end with other values: refused, the
    // value read being the first copy's.
    bool copiesDiffer = false;
    std::string error;
    size_t faultLine = 0;  // the line of the fault where refused; 0: the text cut short
    size_t faultAt = 0;    // and where it stands in the reading's text (qvpPlistFormReading's)
    std::vector<qvpPlistSlip> slips, mends;
};

// One reading's text, read as a text with no slip of a comment's is: by
// expat where it is XML, else by the reader of form, its comments ending
// at their first "-->" (refused: expat has refused the text already). Why
// XML that holds no property list is none: the reader of form names the
// fault where it finds it too, with the place in the list; expat's words
// where it does not.
qvpPlistReadingOutcome qvpPlistReadReading(std::string_view text, qvpPlist& out, bool refused) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    qvpPlistReadingOutcome outcome;
    std::string why;
    const qvpPlistExpatOutcome expat =
        refused ? qvpPlistExpatOutcome::NotXML : qvpPlistReadExpat(bytes, text.size(), out, why, outcome.slips);
    if (expat == qvpPlistExpatOutcome::Read) {
        outcome.read = true;
        return outcome;
    }
    outcome.slips.clear();
    if (expat == qvpPlistExpatOutcome::NotAList) {
        qvpPlist unused;
        const qvpPlistFormReading form = qvpPlistReadForm(bytes, text.size(), unused, &outcome.error, nullptr);
        if (form.outcome == qvpPlistFormReading::Outcome::Read) outcome.error = why;
        else outcome.faultLine = form.faultLine, outcome.faultAt = form.faultAt;
        return outcome;
    }
    const qvpPlistFormReading form = qvpPlistReadForm(bytes, text.size(), out, &outcome.error, &outcome.slips);
    outcome.read = form.outcome == qvpPlistFormReading::Outcome::Read;
    outcome.copiesDiffer = form.outcome == qvpPlistFormReading::Outcome::CopiesDiffer;
    outcome.faultLine = form.faultLine;
    outcome.faultAt = form.faultAt;
    outcome.mends = form.mends;
    return outcome;
}

// Why XML that holds no property list is none (qvpPlistReadReading's words).
std::string qvpPlistNoListWords(const uint8_t* bytes, size_t size, const std::string& why) {
    qvpPlist unused;
    std::string fault;
    return qvpPlistReadForm(bytes, size, unused, &fault, nullptr).outcome == qvpPlistFormReading::Outcome::Read
               ? why
               : fault;
}

// A digest of a list's values, equal for values that qvpPlist's == holds
// equal (numbers by their value, so <real>0</real> and <real>-0</real>
// alike), by which the readings of a text are told apart without each
// reading's tree kept.
uint64_t qvpPlistMix(uint64_t h, uint64_t v) {
    uint64_t z = h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
uint64_t qvpPlistMixBytes(uint64_t h, const void* data, size_t size) {
    uint64_t f = 0xCBF29CE484222325ull;
    for (size_t k = 0; k < size; ++k) f = (f ^ static_cast<const unsigned char*>(data)[k]) * 0x100000001B3ull;
    return qvpPlistMix(qvpPlistMix(h, size), f);
}
uint64_t qvpPlistValueDigest(const qvpPlist& v, uint64_t h = 0) {
    h = qvpPlistMix(h, uint64_t(v.GetType()) + 1);
    switch (v.GetType()) {
    case qvpPlistType::String: return qvpPlistMixBytes(h, v.GetString().data(), v.GetString().size());
    case qvpPlistType::Integer:
    case qvpPlistType::Real: {
        const std::optional<double> n = v.Number();
        if (!n || std::isnan(*n)) return qvpPlistMixBytes(h, v.NumberText().data(), v.NumberText().size());
        const double value = *n == 0 ? 0.0 : *n;
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return qvpPlistMix(qvpPlistMix(h, bits), uint64_t(v.GetInteger()));
    }
    case qvpPlistType::Date: {
        const double date = v.GetDate() == 0 ? 0.0 : v.GetDate();
        uint64_t bits;
        std::memcpy(&bits, &date, sizeof bits);
        return qvpPlistMix(h, bits);
    }
    case qvpPlistType::Boolean: return qvpPlistMix(h, v.GetBoolean());
    case qvpPlistType::Data: return qvpPlistMixBytes(h, v.GetData().data(), v.GetData().size());
    case qvpPlistType::Array:
        h = qvpPlistMix(h, v.GetArray().size());
        for (const qvpPlist& item : v.GetArray()) h = qvpPlistValueDigest(item, h);
        return h;
    case qvpPlistType::Dictionary:
        h = qvpPlistMix(h, v.GetDictionary().size());
        for (const auto& [key, item] : v.GetDictionary())
            h = qvpPlistValueDigest(item, qvpPlistMixBytes(h, key.data(), key.size()));
        return h;
    case qvpPlistType::None: break;
    }
    return h;
}


// The names of a list's markup: the containers first.
constexpr std::string_view kQvpPlistMarkupNames[] = {"dict", "array",   "plist", "key",  "string", "integer",
                                                     "real", "date",    "data",  "true", "false"};
constexpr int kQvpPlistContainers = 3;  // dict, array, plist

// A tag of a list's markup in a text: where its "<" stands, its name (an
// index of kQvpPlistMarkupNames), whether it is an end tag, and whether it
// is an empty one (<dict/>). A name is a tag's only where ">", "/" or a
// blank follows it: "<datasheet>" is no "<data>".
struct qvpPlistTag {
    size_t at = std::string_view::npos;
    int name = -1;
    bool closing = false;
    bool empty = false;
};

// The first tag of a list's markup from begin that begins before end
// (at npos: none).
qvpPlistTag qvpPlistNextTag(std::string_view t, size_t begin, size_t end) {
    end = std::min(end, t.size());
    for (size_t at = t.find('<', begin); at != std::string_view::npos && at < end; at = t.find('<', at + 1)) {
        const bool closing = at + 1 < t.size() && t[at + 1] == '/';
        const size_t name = at + (closing ? 2 : 1);
        for (int k = 0; k < int(std::size(kQvpPlistMarkupNames)); ++k) {
            const std::string_view n = kQvpPlistMarkupNames[k];
            const size_t after = name + n.size();
            if (after >= t.size() || t.compare(name, n.size(), n) != 0 ||
                !(t[after] == '>' || t[after] == '/' || qvpPlistXMLSpace(t[after])))
                continue;
            const size_t close = t.find('>', after);
            const bool empty = !closing && close != std::string_view::npos && t[close - 1] == '/';
            return {at, k, closing, empty};
        }
    }
    return {};
}

// The first tag from begin to end that opens or closes a dictionary, an
// array or the list without its other half there (npos: none): a comment
// that takes it in changes the list's structure. An empty one (<dict/>)
// is whole.
size_t qvpPlistUnpairedTag(std::string_view t, size_t begin, size_t end) {
    std::vector<std::pair<int, size_t>> open;
    for (qvpPlistTag tag = qvpPlistNextTag(t, begin, end); tag.at != std::string_view::npos;
         tag = qvpPlistNextTag(t, tag.at + 1, end)) {
        if (tag.name >= kQvpPlistContainers || tag.empty) continue;
        if (!tag.closing) {
            open.push_back({tag.name, tag.at});
        } else {
            if (open.empty() || open.back().first != tag.name) return tag.at;
            open.pop_back();
        }
    }
    return open.empty() ? std::string_view::npos : open.front().second;
}

// The key a dictionary's or an array's start tag at at stands under (the
// key before it), or none.
std::string qvpPlistKeyBefore(std::string_view t, size_t at) {
    size_t k = at;
    while (k > 0 && qvpPlistXMLSpace(t[k - 1])) --k;
    if (k < 6 || t.compare(k - 6, 6, "</key>") != 0) return {};
    const size_t key = t.rfind("<key>", k - 6);
    return key == std::string_view::npos ? std::string() : std::string(t.substr(key + 5, k - 6 - key - 5));
}

// The tag at at (qvpPlistUnpairedTag's) as a message names it: a
// dictionary's start or end by the key it stands under ("the "<dict>" of
// "QVL_Proof_QP0002""), where it has one; an end tag's by the start it
// ends, as the text's tags pair, comments and all.
std::string qvpPlistUnpairedTagShown(std::string_view t, size_t at) {
    const qvpPlistTag tag = qvpPlistNextTag(t, at, at + 1);
    const std::string what(kQvpPlistMarkupNames[std::max(tag.name, 0)]);
    const std::string shown = "the \"<" + std::string(tag.closing ? "/" : "") + what + ">\"";
    size_t start = at;
    if (tag.closing) {
        std::vector<size_t> open;
        for (qvpPlistTag k = qvpPlistNextTag(t, 0, at); k.at != std::string_view::npos;
             k = qvpPlistNextTag(t, k.at + 1, at)) {
            if (k.name != tag.name || k.empty) continue;
            if (!k.closing) open.push_back(k.at);
            else if (!open.empty()) open.pop_back();
        }
        if (open.empty()) return shown;
        start = open.back();
    }
    const std::string key = qvpPlistKeyBefore(t, start);
    return key.empty() ? shown : shown + " of " + qvpPlistShown(key);
}

// Whether the text from begin to end holds markup of a list: a key, a
// value, or a dictionary's or an array's start or end tag.
bool qvpPlistListMarkupIn(std::string_view t, size_t begin, size_t end) {
    for (qvpPlistTag tag = qvpPlistNextTag(t, begin, end); tag.at != std::string_view::npos;
         tag = qvpPlistNextTag(t, tag.at + 1, end))
        if (kQvpPlistMarkupNames[tag.name] != "plist") return true;
    return false;
}

// The typographic dashes a word processor or a chat puts for "--", in
// UTF-8: a comment's end typed with one ("—>") is a mistyped end.
constexpr std::string_view kQvpPlistTypedDashes[] = {
    "\xE2\x80\x90", "\xE2\x80\x91", "\xE2\x80\x92", "\xE2\x80\x93", "\xE2\x80\x94", "\xE2\x80\x95",
    "\xE2\x88\x92", "\xEF\xB9\x98", "\xEF\xB9\xA3", "\xEF\xBC\x8D"};

// Whether a text's XML declaration names windows-1252, by any of the names
// the reader of form knows it by.
bool qvpPlistDeclaresWindows1252(std::string_view t) {
    size_t at = 0;
    while (at < t.size() && qvpPlistXMLSpace(t[at])) ++at;
    if (t.compare(at, 5, "<?xml") != 0) return false;
    const size_t close = t.find("?>", at);
    const size_t name = t.find("encoding", at);
    if (close == std::string_view::npos || name == std::string_view::npos || name > close) return false;
    size_t k = name + 8;
    while (k < close && (qvpPlistXMLSpace(t[k]) || t[k] == '=')) ++k;
    if (k >= close || (t[k] != '"' && t[k] != '\'')) return false;
    const size_t end = t.find(t[k], k + 1);
    if (end == std::string_view::npos || end > close) return false;
    return qvpPlistNamesWindows1252(t.substr(k + 1, end - k - 1));
}

// The readings of a text's comments, made depth first: the first comment's
// first end, then each of the next comment's ends in turn, and so on. Each
// reading is read in turn and what it read kept (its values by their
// digest; the tree of the first that reads), and what they say is weighed
// once all are read:
// - A reading that reads only through a mend of the list's structure (an
//   end tag written twice, "</plist>" lost) counts only where every reading
//   that reads needs the same mends, on the same lines, and none of its
//   comments (one XML reads too) takes in half of a dictionary or an array:
//   a mend that a comment made is no meaning.
// - A reading fails where the reader of form says, placed in the text. A
//   fault is the reading's own where it stands in the text of a comment
//   whose brackets balance, past the end the reading gave it; at a later
//   end of that comment; among words and notes alone that a comment ended
//   where its opening line ends leaves live; or where the reading ran a
//   comment of other ends to the end of the text; any other is the text's
//   (Own). A fault of the text's that a reading that reads takes in, within
//   a comment that never balances, past that comment's first end of any
//   kind, damages the file there: a comment's end is never chosen so as to
//   hide a fault. A comment that may be a forgotten "-->" has its opening
//   line's end as its first end where the lines that end leaves live hold
//   markup of the list.
// - A comment ended where its opening line ends is never read alone.
// - The list is read where every reading that counts gives the same
//   values; it is damaged where two give different values (named by the
//   first comment any two part at), and where none reads (named by the one
//   place every reading of the text's fails at, else by the first comment
//   with a choice of ends).
// Where the words name one reading of several, they name it by the ends
// its comments take (Before), never by which reading was made first; and a
// reading's words are its own, whatever readings were made before it.
// What the verdict needs of readings no longer kept (the values of the two
// that differ, the tree of the one read) is made again by the same walk.
class qvpPlistReadings {
public:
    // text: the list's text, in UTF-8 or an encoding that writes ASCII as
    // ASCII; utf16: the readings are written in UTF-16 (of that byte order,
    // with a byte-order mark where mark) before they are read; bytes: the
    // list as it was given, the one reading of a text without a comment
    // XML refuses.
    qvpPlistReadings(std::string_view text, bool utf16, bool bigEndian, bool mark, std::string_view bytes)
        : t_(text), utf16_(utf16), bigEndian_(bigEndian), mark_(mark), bytes_(bytes),
          windows1252_(!utf16 && qvpPlistDeclaresWindows1252(text)) {}

    // Where its readings that count differ, Read hands one of each of
    // their values to differing too.
    void CollectDiffering(std::vector<qvpPlist>* differing) { differing_ = differing; }

    bool Read(qvpPlist& out, std::string& error, std::vector<qvpPlistSlip>& slips) {
        Walk(Pass::Read);
        if (tooMany_) {
            // The rule of a comment's end is said once.
            const std::string rule = " (a comment ends with \"-->\")", described = Described(firstSlip_);
            const bool said = described.size() >= rule.size() &&
                              described.compare(described.size() - rule.size(), rule.size(), rule) == 0;
            error = "not a property list: line " + std::to_string(Line(firstSlip_.at)) + ": " + described +
                    ": more than " + std::to_string(kQvpPlistMostReadings) + " readings of where its comments end" +
                    (said ? "" : rule);
            return false;
        }
        Count();
        order_.clear();
        for (const Record& r : records_) order_.push_back(&r);
        std::sort(order_.begin(), order_.end(), Before);
        std::vector<const Record*> counted;
        for (const Record* r : order_)
            if (r->counts) counted.push_back(r);
        // A fault of the text's that a reading that reads hides past a
        // comment's first end: the text is damaged there. The first such
        // fault is named.
        // A fault a reading met in the text before a comment that takes in
        // half of a dictionary or an array was named in its stead is judged
        // so too.
        // So is a fault the reading that ends a forgotten "-->" where its
        // opening line ends meets past that end, where that end is the
        // comment's first and the reading ends every other comment at its
        // first end too: the lines that end leaves live are the file's,
        // whatever a later end of the comment would make of them.
        size_t hiddenAt = std::string_view::npos;
        const std::string* hidden = nullptr;
        for (const Record* each : order_) {
            const Record& f = *each;
            if (!Fails(f)) continue;
            const bool lineEnd = AtFirstEnds(f);
            for (const auto& fault : {std::pair<size_t, const std::string*>{f.faultAt, &f.error},
                                      std::pair<size_t, const std::string*>{f.textFaultAt, &f.textError}}) {
                const size_t at = fault.first;
                // (Not where the fault is the reading's own comment's, one
                // of its choices over half a dictionary or an array.)
                const bool chosen = fault.second == &f.error && f.comment != std::string_view::npos && f.commentChosen;
                if (at == std::string_view::npos || at >= hiddenAt || chosen || Own(f, at)) continue;
                const bool pastLineEnd =
                    lineEnd && at < t_.size() &&
                    std::any_of(f.choices.begin(), f.choices.end(), [&](const Choice& c) { return c.atLineEnd && c.end <= at; });
                if (pastLineEnd ||
                    std::any_of(counted.begin(), counted.end(), [&](const Record* g) { return Hides(*g, at); })) {
                    hiddenAt = at;
                    hidden = fault.second;
                }
            }
        }
        if (hidden) {
            error = *hidden;
            return false;
        }
        // A comment ended where its opening line ends is a meaning only
        // beside the readings of its ends: it is never read alone.
        if (counted.empty() || std::all_of(counted.begin(), counted.end(), [](const Record* r) { return r->forgotten; })) {
            const auto copy = std::find_if(counted.begin(), counted.end(), [](const Record* r) { return r->copiesDiffer; });
            error = counted.empty() || copy != counted.end() ? NoneReads() : Alone();
            return false;
        }
        // Two that differ are named by the first comment where two that
        // differ part.
        const Record *x = nullptr, *y = nullptr;
        size_t parting = SIZE_MAX;
        for (size_t i = 0; i < counted.size(); ++i)
            for (size_t j = i + 1; j < counted.size(); ++j) {
                if (counted[i]->digest == counted[j]->digest) continue;
                const size_t at = Parting(*counted[i], *counted[j]);
                // Of two pairs that part at one comment, one of the ends of
                // that comment rather than its line's end is named.
                if (at < parting || (at == parting && x->forgotten + y->forgotten >
                                                          counted[i]->forgotten + counted[j]->forgotten)) {
                    parting = at;
                    x = counted[i];
                    y = counted[j];
                }
            }
        if (x) {
            if (differing_) {
                // One of each reading's values that counts, all made again
                // in one walk.
                std::vector<uint64_t> seen;
                std::vector<const Record*> each;
                for (const Record* r : counted)
                    if (std::find(seen.begin(), seen.end(), r->digest) == seen.end()) {
                        seen.push_back(r->digest);
                        each.push_back(r);
                    }
                *differing_ = Values(each);
            }
            error = Differ(*x, *y, counted);
            return false;
        }
        // The list written again after its end with other values: two
        // readings in one (the first copy, and the second) that differ.
        for (const Record* r : order_)
            if (r->copiesDiffer && r->digest == counted.front()->digest) {
                error = r->error;
                return false;
            }
        // No setting vanishes through a slip: a reading that reads while a
        // comment that never balances takes in a key its dictionary holds
        // nowhere else is no reading the text may be read by. Of the
        // readings that would, the words name the comment a reading ends at
        // its first end of any kind before one ended later, the first such
        // comment of the text before a later one.
        const Record* dropping = nullptr;
        for (const Record* r : counted)
            if (r->dropped.at != std::string_view::npos && (!dropping || DroppedBefore(r->dropped, dropping->dropped)))
                dropping = r;
        if (dropping) {
            error = Dropping(dropping->dropped);
            return false;
        }
        const Record& a = *counted.front();
        out = Value(a);
        // What every reading says of the list: a slip of one reading alone
        // (a key given twice in the old block it reads) is not the list's.
        for (const qvpPlistSlip& slip : a.slips)
            if (std::all_of(counted.begin(), counted.end(), [&](const Record* r) {
                    return std::any_of(r->slips.begin(), r->slips.end(), [&](const qvpPlistSlip& other) {
                        return other.line == slip.line && other.what == slip.what;
                    });
                }))
                slips.push_back(slip);
        slips.insert(slips.end(), a.comments.begin(), a.comments.end());
        std::stable_sort(slips.begin(), slips.end(),
                         [](const qvpPlistSlip& x, const qvpPlistSlip& y) { return x.line < y.line; });
        return true;
    }

private:
    // Whether the text from begin to end holds markup of the list outside
    // the notes that open and end on one line within it: a note opened
    // there whose end is not on its line (one whose "-->" may be forgotten
    // too) shelters nothing.
    bool MarkupOutsideOneLineNotes(size_t begin, size_t end) const {
        for (size_t at = begin; at < end;) {
            const size_t open = FindOpener(at, end);
            const size_t stop = std::min(open, end);
            if (qvpPlistListMarkupIn(t_, at, stop)) return true;
            if (open == std::string_view::npos || open >= end) return false;
            // Its end may be the comment's first end itself.
            size_t lineEnd = t_.find_first_of("\r\n", open);
            if (lineEnd == std::string_view::npos) lineEnd = t_.size();
            const size_t from = open + Opener(open);
            size_t close = std::string_view::npos;
            const std::string_view line = t_.substr(0, lineEnd);
            for (size_t gt = line.find('>', from); gt != std::string_view::npos && close == std::string_view::npos;
                 gt = line.find('>', gt + 1))
                if ((gt >= from + 2 && line.compare(gt - 2, 3, "-->") == 0) ||
                    MistypedEndAt(line, gt, from) != std::string_view::npos)
                    close = gt + 1;
            at = close == std::string_view::npos ? from : close;
        }
        return false;
    }

    // A comment that XML refuses, and the end a reading gives it.
    struct Choice {
        size_t at = 0;       // its "<!--"
        size_t opener = 4;   // the length of the mark that opens it ("<!--", or "<!—")
        size_t end = 0;      // where the end chosen begins (the text's length: it runs to the end)
        size_t after = 0;    // what follows that end
        size_t first = 0;    // where XML's first "-->" after it stands, or npos
        bool nested = false; // it holds "<!--" before that
        size_t mistyped = std::string_view::npos;  // its first mistyped end, where it has one
        std::string_view mistypedAs;
        bool markupAfterMistyped = false;  // a "<" after that end, before its first "-->"
        std::string_view endAs;             // the end chosen: "-->", "->", "-- >", "--!>", "—>", or none
        bool choice = false;                // it has more than one end
        // Its "<!--" and "-->" balance (counted as brackets from its
        // start): what stands before the "-->" that balances them is its
        // text, whatever a reading that ends it earlier makes of it.
        bool balanced = false;
        size_t balance = std::string_view::npos;  // where the "-->" that balances them begins
        // It may be a note whose "-->" was forgotten (qvpPlistReadings::
        // Slip): one of its ends is where its opening line ends.
        bool forgettable = false;
        bool atLineEnd = false;             // the end chosen is that one
        // Its opening line ends with a key after its "<!--" (a pair
        // commented out, its "-->" forgotten, the value on the next line):
        // the value the reading that ends it where that line ends meets
        // next is of that reading's making (its key taken in), not the
        // text's.
        bool keyEndsItsLine = false;
        // Its first end of any kind, as a fault a later end covers is
        // judged by: where it may be a forgotten "-->" and the lines that
        // end leaves live hold markup of the list (a key, a value, a
        // "<dict>" or "<array>" tag), the end of its opening line; else its
        // first "-->" or mistyped end (npos: none).
        size_t firstEnd = std::string_view::npos;
    };
    // One reading, as it read.
    struct Record {
        std::vector<Choice> choices;  // its comments of more than one end, each with the end it took
        bool read = false;
        bool copiesDiffer = false;    // the list written again with other values (digest: the first copy's)
        uint64_t digest = 0;          // its values' (qvpPlistValueDigest)
        std::string error;
        size_t faultLine = 0;         // where it fails; a text cut short fails past its last line
        size_t faultAt = 0;           // where in the text it fails (its length: cut short)
        std::vector<qvpPlistSlip> slips, mends;
        std::vector<qvpPlistSlip> comments;  // what its comments' slips say (CommentSlips)
        bool forgotten = false;       // it ends a comment where its opening line ends
        std::optional<Choice> open;   // its comment that runs to the end of the text
        // The fault it met in the text (npos: none), where a comment that
        // takes in half of a dictionary or an array is named in its stead.
        size_t textFaultAt = std::string_view::npos;
        std::string textError;
        // Where the comment its fault is laid to opens (npos: none), and
        // what it did, as a message about that comment says it.
        size_t comment = std::string_view::npos;
        std::string why;
        bool commentChosen = false;     // that comment is one XML refuses, its end chosen
        // A key a comment XML refuses, whose brackets never balance, takes
        // in where the dictionary it stands in holds it nowhere else, or an
        // entry of an array it takes in (at: npos, none): the comment, the
        // key or the entry, where it stands and the key its dictionary or
        // array stands under.
        struct Dropped {
            size_t at = std::string_view::npos;
            Choice comment;
            std::string key, container;  // the key (empty: an entry), and the key its container stands under
            size_t entry = 0;            // the entry's number in its array, from 1
        } dropped;
        bool counts = false;
    };
    // The walks over the readings: each read; one of them read again, for
    // its tree.
    enum class Pass { Read, Fetch };

    std::string_view t_;
    bool utf16_, bigEndian_, mark_;
    std::string_view bytes_;
    bool windows1252_;  // its declaration names windows-1252
    mutable std::vector<uint32_t> lineEnds_;  // where each line ends, made at the first need
    Pass pass_ = Pass::Read;
    std::string text_;           // the reading being made
    std::vector<Choice> path_;   // its comments' ends
    size_t count_ = 0;           // the readings made in this walk
    size_t branches_ = 0;        // the comments of more than one end on the path made
    bool tooMany_ = false;
    Choice firstSlip_;           // the first comment XML refuses
    bool anySlip_ = false;
    std::vector<Record> records_;  // in the order they were made
    // The readings in the order they are weighed in (Before), whatever
    // order they were made in.
    std::vector<const Record*> order_;
    const bool lastFirst_ = gQvpPlistLastFirst.load(std::memory_order_relaxed);
    // What Slip finds of each comment, by where it opens, and what
    // EndsTheNextNote finds of each of its ends: the same on every path, and
    // found once (each is a walk over what follows the comment, which a
    // path of many comments would make again for each reading).
    struct Slipped {
        bool slips = false;
        Choice c;
        // Its ends, where it is one XML refuses: where each begins and its
        // mark (none for a line's or the text's end), in their order.
        std::vector<std::pair<size_t, std::string_view>> ends;
        std::vector<signed char> endsTheNextNote;  // by end: -1 not yet known
    };
    mutable std::unordered_map<size_t, Slipped> slipped_;
    // The tree of the first reading that reads, and the one read again.
    size_t kept_ = SIZE_MAX;
    qvpPlist keptValue_;
    std::vector<size_t> targets_;   // the readings a walk makes again, in their order
    std::vector<qvpPlist> fetched_;  // and their trees
    std::vector<qvpPlist>* differing_ = nullptr;

    size_t Line(size_t at) const {
        if (t_.size() >= UINT32_MAX) return qvpPlistLineAt(t_.data(), t_.size(), at);
        if (lineEnds_.empty()) {
            for (size_t k = 0; k < t_.size(); ++k)
                if (t_[k] == '\n' || (t_[k] == '\r' && (k + 1 >= t_.size() || t_[k + 1] != '\n')))
                    lineEnds_.push_back(uint32_t(k));
            lineEnds_.push_back(UINT32_MAX);
        }
        return 1 + size_t(std::lower_bound(lineEnds_.begin(), lineEnds_.end(), uint32_t(at)) - lineEnds_.begin());
    }
    // The line after the text's last: where a reading cut short fails.
    size_t PastLastLine() const { return Line(t_.size()) + 1; }

    void Walk(Pass pass) {
        pass_ = pass;
        count_ = branches_ = 0;
        text_.clear();
        path_.clear();
        Scan(0);
    }

    // Which readings that read count (see the class's words).
    void Count() {
        // A copy of the list after its end never chooses between the
        // list's readings: a reading whose copy differs counts by the list's
        // own values.
        for (Record& r : records_) r.counts = r.read || r.copiesDiffer;
        const auto same = [](const qvpPlistSlip& x, const qvpPlistSlip& y) { return x.line == y.line && x.what == y.what; };
        for (bool changed = true; changed;) {
            changed = false;
            // The mends every reading that counts needs.
            const Record* first = nullptr;
            std::vector<qvpPlistSlip> common;
            for (const Record& r : records_) {
                if (!r.counts) continue;
                if (!first) {
                    first = &r;
                    common = r.mends;
                    continue;
                }
                common.erase(std::remove_if(common.begin(), common.end(),
                                            [&](const qvpPlistSlip& m) {
                                                return std::none_of(r.mends.begin(), r.mends.end(),
                                                                    [&](const qvpPlistSlip& n) { return same(m, n); });
                                            }),
                             common.end());
            }
            for (Record& r : records_)
                if (r.counts && r.mends.size() != common.size()) {
                    r.counts = false;
                    changed = true;
                }
        }
    }

    // Where the next comment opens from at: a "<!--" outside a CDATA
    // section and a processing instruction; npos where none does.
    size_t NextComment(size_t at) const {
        for (;;) {
            at = t_.find('<', at);
            if (at == std::string_view::npos) return at;
            const std::string_view rest = t_.substr(at);
            if (Opener(at)) return at;
            size_t skip = at + 1;
            if (rest.substr(0, 9) == "<![CDATA[") skip = t_.find("]]>", at + 9);
            else if (rest.substr(0, 2) == "<?") skip = t_.find("?>", at + 2);
            if (skip == std::string_view::npos) return skip;
            at = skip;
        }
    }

    // The length of the mark that opens a comment at at: "<!--", or "<!"
    // and a dash a word processor puts for "--" ("<!—", a note typed in one),
    // which opens a note wherever a "<!--" is counted; 0 where none opens.
    size_t Opener(size_t at) const {
        if (t_.compare(at, 4, "<!--") == 0) return 4;
        if (at + 2 >= t_.size() || t_[at] != '<' || t_[at + 1] != '!') return 0;
        if (windows1252_) return t_[at + 2] == '\x96' || t_[at + 2] == '\x97' ? 3 : 0;
        for (const std::string_view dash : kQvpPlistTypedDashes)
            if (t_.compare(at + 2, dash.size(), dash) == 0) return 2 + dash.size();
        return 0;
    }
    // Where the next mark that opens a comment stands from at, before end
    // (npos: none).
    size_t FindOpener(size_t at, size_t end = std::string_view::npos) const {
        for (at = t_.find("<!", at); at != std::string_view::npos && at < end; at = t_.find("<!", at + 1))
            if (Opener(at)) return at;
        return std::string_view::npos;
    }

    // A mistyped end of a comment at k of its body, and what it is typed as.
    // A text in windows-1252 types its dashes as one byte (0x96, 0x97), and
    // holds no UTF-8 ones.
    std::string_view MistypedEnd(std::string_view body, size_t k) const {
        if (body.compare(k, 4, "-- >") == 0) return body.substr(k, 4);
        if (body.compare(k, 4, "--!>") == 0) return body.substr(k, 4);
        if (body.compare(k, 2, "->") == 0 && (k == 0 || body[k - 1] != '-')) return body.substr(k, 2);
        if (windows1252_)
            return k + 1 < body.size() && (body[k] == '\x96' || body[k] == '\x97') && body[k + 1] == '>'
                       ? body.substr(k, 2)
                       : std::string_view();
        for (const std::string_view dash : kQvpPlistTypedDashes)
            if (k + dash.size() < body.size() && body.compare(k, dash.size(), dash) == 0 && body[k + dash.size()] == '>')
                return body.substr(k, dash.size() + 1);
        return {};
    }

    // Where a mistyped end of a comment that ends at the ">" at gt of its
    // body begins (npos: none), none beginning before from: the one that
    // begins first, as MistypedEnd finds them from the body's start.
    size_t MistypedEndAt(std::string_view body, size_t gt, size_t from) const {
        for (size_t k = gt >= from + 4 ? gt - 4 : from; k < gt; ++k) {
            const std::string_view as = MistypedEnd(body, k);
            if (!as.empty() && k + as.size() == gt + 1) return k;
        }
        return std::string_view::npos;
    }

    // The comment at at, its ends found; false where XML reads it as it is
    // (closed by a "-->" with no "--" before it). Its ends: its first
    // "-->"; each mistyped end before it ("->", "-- >", "--!>", a
    // typographic dash before ">"); where it holds a "<!--", each "<!--"
    // and "-->" from its start counted as brackets, each later "-->" up to
    // the one that balances them, never past it (where none does, each
    // later "-->"); where no "-->" follows it, the end of the text.
    // A comment whose first end of any kind comes only after a "<!--" it
    // holds, whose brackets never balance and whose opening line holds no
    // "-->" may be a note whose "-->" was forgotten: it may end where that
    // line ends too.
    bool Slip(size_t at, Choice& c, std::vector<std::pair<size_t, std::string_view>>& ends) const {
        const auto known = slipped_.find(at);
        if (known != slipped_.end()) {
            c = known->second.c;
            ends = known->second.ends;
            return known->second.slips;
        }
        Slipped& found = slipped_[at];
        found.slips = Find(at, found.c, found.ends);
        found.endsTheNextNote.assign(found.ends.size(), -1);
        c = found.c;
        ends = found.ends;
        return found.slips;
    }
    // What Slip finds of a comment the first time it is asked.
    bool Find(size_t at, Choice& c, std::vector<std::pair<size_t, std::string_view>>& ends) const {
        c.at = at;
        c.opener = Opener(at);
        const size_t from = at + c.opener;
        c.first = t_.find("-->", from);
        const size_t bodyEnd = c.first == std::string_view::npos ? t_.size() : c.first;
        const std::string_view body = t_.substr(from, bodyEnd - from);
        if (c.opener == 4 && c.first != std::string_view::npos && body.find("--") == std::string_view::npos &&
            (body.empty() || body.back() != '-'))
            return false;
        c.nested = FindOpener(from, bodyEnd) != std::string_view::npos;
        // More ends than readings are read make more readings than that:
        // the ends past the bound are not looked for.
        ends.clear();
        // Each ends with a ">": only the text before each ">" is looked at.
        size_t past = 0;  // where the last end found ends
        for (size_t gt = body.find('>'); gt != std::string_view::npos && ends.size() <= kQvpPlistMostReadings;
             gt = body.find('>', gt + 1)) {
            // Every mistyped end's last byte before its ">" is a blank, a
            // "!", a dash or a byte of a typographic one.
            const unsigned char last = gt ? static_cast<unsigned char>(body[gt - 1]) : 0;
            if (last != ' ' && last != '!' && last != '-' && last < 0x80) continue;
            const size_t k = MistypedEndAt(body, gt, past);
            if (k == std::string_view::npos) continue;
            const std::string_view as = body.substr(k, gt + 1 - k);
            ends.push_back({from + k, as});
            if (c.mistyped == std::string_view::npos) {
                c.mistyped = from + k;
                c.mistypedAs = as;
                c.markupAfterMistyped = body.find('<', k + as.size()) != std::string_view::npos;
            }
            past = gt + 1;
        }
        if (c.first == std::string_view::npos) {
            ends.push_back({t_.size(), {}});
        } else {
            ends.push_back({c.first, "-->"});
            c.balanced = !c.nested;
            if (c.balanced) c.balance = c.first;
            size_t depth = 1, open = FindOpener(from);
            for (size_t close = c.first; c.nested && close != std::string_view::npos &&
                                         ends.size() <= kQvpPlistMostReadings;
                 close = t_.find("-->", close + 3)) {
                for (; open != std::string_view::npos && open < close; open = FindOpener(open + 2)) ++depth;
                if (close != c.first) ends.push_back({close, "-->"});
                if (--depth == 0) {
                    c.balanced = true;
                    c.balance = close;
                    break;
                }
            }
        }
        const size_t inner = FindOpener(from);
        if (!c.balanced && ends.front().first < t_.size() && inner < ends.front().first) {
            size_t lineEnd = t_.find_first_of("\r\n", from);
            if (lineEnd == std::string_view::npos) lineEnd = t_.size();
            // A "<!--" with nothing after it on its line opens a block,
            // never a note.
            const std::string_view opening = t_.substr(from, lineEnd - from);
            const bool words = std::any_of(opening.begin(), opening.end(), [](char k) { return !qvpPlistXMLSpace(k); });
            if (lineEnd < t_.size() && words && opening.find("-->") == std::string_view::npos) {
                c.forgettable = true;
                qvpPlistTag last;
                for (qvpPlistTag tag = qvpPlistNextTag(t_, from, lineEnd); tag.at != std::string_view::npos;
                     tag = qvpPlistNextTag(t_, tag.at + 1, lineEnd))
                    last = tag;
                c.keyEndsItsLine = last.at != std::string_view::npos && last.closing && kQvpPlistMarkupNames[last.name] == "key";
                // What the line's end leaves live runs to the comment's
                // first end; where it holds markup of the list outside the
                // notes that open and end on one line there, that line's
                // end is the comment's first end. Words and notes alone
                // there are the note's.
                if (MarkupOutsideOneLineNotes(lineEnd, ends.front().first)) c.firstEnd = lineEnd;
                ends.insert(std::lower_bound(ends.begin(), ends.end(), std::make_pair(lineEnd, std::string_view()),
                                             [](const auto& x, const auto& y) { return x.first < y.first; }),
                            {lineEnd, {}});
            }
        }
        if (c.firstEnd == std::string_view::npos) c.firstEnd = std::min(c.mistyped, c.first);
        return true;
    }

    // Whether a comment's end at later is the first end of the note that
    // opens right after its end at earlier (blanks alone between), a note of
    // words alone: ending the comment at later then reads as ending it at
    // earlier and the note at its own end, and is not read apart. (A note
    // that holds markup of the list is a fault some reading may meet, which
    // the longer comment covers; and where either balances, what it holds
    // past that end is its text in one reading and not in the other.)
    bool EndsTheNextNote(const Choice& c, const std::vector<std::pair<size_t, std::string_view>>& ends, size_t e) const {
        std::vector<signed char>& known = slipped_.at(c.at).endsTheNextNote;
        if (known[e] < 0) known[e] = Follows(c, ends[e - 1], ends[e]);
        return known[e] > 0;
    }
    bool Follows(const Choice& c, const std::pair<size_t, std::string_view>& earlier,
                 const std::pair<size_t, std::string_view>& later) const {
        if (c.balanced || earlier.second.empty() || later.second.empty()) return false;
        size_t at = earlier.first + earlier.second.size();
        while (at < later.first && qvpPlistXMLSpace(t_[at])) ++at;
        if (at >= later.first || !Opener(at) || qvpPlistListMarkupIn(t_, at, later.first)) return false;
        Choice next;
        std::vector<std::pair<size_t, std::string_view>> ends;
        if (!Slip(at, next, ends) || next.balanced) return false;
        return !ends.empty() && ends.front().first == later.first && !ends.front().second.empty();
    }

    // The comment of c, ending where c says, as XML reads one: its text
    // kept, line ends and all, but its dashes.
    void AppendComment(const Choice& c) {
        text_ += "<!--";
        for (size_t k = c.at + c.opener; k < c.end; ++k) text_ += t_[k] == '-' ? ' ' : t_[k];
        text_ += "-->";
    }

    // Makes the readings of the text from at on, the comments before it
    // chosen (path_, text_): false once no more are to be made.
    bool Scan(size_t at) {
        const size_t pathSize = path_.size(), textSize = text_.size();
        const auto restore = [&](bool go) {
            path_.resize(pathSize);
            text_.resize(textSize);
            return go;
        };
        std::vector<std::pair<size_t, std::string_view>> ends;
        for (size_t from = at;;) {
            const size_t open = NextComment(at);
            Choice c;
            if (open == std::string_view::npos) {
                // With no comment XML refuses before, the reading is the
                // text as given (bytes_), and nothing is copied.
                if (!path_.empty()) text_.append(t_.substr(from));
                return restore(Reading());
            }
            if (!Slip(open, c, ends)) {
                at = c.first + 3;
                continue;
            }
            if (!anySlip_) {
                anySlip_ = true;
                firstSlip_ = c;
            }
            text_.append(t_.substr(from, open - from));
            if (ends.size() == 1) {
                // One end: no choice to make.
                c.end = ends[0].first;
                c.endAs = ends[0].second;
                c.atLineEnd = c.endAs.empty() && c.end < t_.size();
                c.after = std::min(t_.size(), c.end + c.endAs.size());
                if (firstSlip_.at == c.at) firstSlip_ = c;
                AppendComment(c);
                path_.push_back(c);
                at = from = c.after;
                continue;
            }
            // A reading for each end. A path of more than the readings'
            // bound of choices has more readings than the bound.
            if (++branches_ > kQvpPlistMostReadings) {
                tooMany_ = true;
                return restore(false);
            }
            c.choice = true;
            for (size_t k = 0; k < ends.size(); ++k) {
                const size_t e = lastFirst_ ? ends.size() - 1 - k : k;
                const auto [end, as] = ends[e];
                if (e > 0 && EndsTheNextNote(c, ends, e)) continue;
                const size_t mark = text_.size();
                c.end = end;
                c.endAs = as;
                c.atLineEnd = as.empty() && end < t_.size();
                c.after = std::min(t_.size(), end + as.size());
                AppendComment(c);
                path_.push_back(c);
                const bool go = Scan(c.after);
                path_.pop_back();
                text_.resize(mark);
                if (!go) return restore(false);
            }
            --branches_;
            return restore(true);
        }
    }

    // The reading made (text_, path_), in the walk's pass: false once no
    // more are to be made.
    bool Reading() {
        const size_t index = count_++;
        if (pass_ == Pass::Fetch) {
            const auto target = std::lower_bound(targets_.begin(), targets_.end(), index);
            if (target != targets_.end() && *target == index) ReadThis(fetched_[size_t(target - targets_.begin())]);
            return index < targets_.back();
        }
        if (count_ > kQvpPlistMostReadings) {
            tooMany_ = true;
            return false;
        }
        qvpPlist value;
        Record r = ReadThis(value);
        if (r.read || r.copiesDiffer) r.digest = qvpPlistValueDigest(value);
        if (r.read) {
            r.comments = CommentSlips();
            if (kept_ == SIZE_MAX) {
                kept_ = index;
                keptValue_ = std::move(value);
            }
        }
        records_.push_back(std::move(r));
        return true;
    }

    // The reading made, read: its values in value.
    Record ReadThis(qvpPlist& value) {
        Record r;
        for (const Choice& c : path_)
            if (c.choice) {
                r.choices.push_back(c);
                r.forgotten = r.forgotten || c.atLineEnd;
            }
        // Without a comment XML refuses the reading is the text itself,
        // which expat has refused: the reader of form reads it.
        const qvpPlistReadingOutcome outcome =
            path_.empty() ? qvpPlistReadReading(bytes_, value, true)
                          : qvpPlistReadReading(utf16_ ? qvpPlistToUTF16(text_, bigEndian_, mark_) : text_, value, false);
        r.read = outcome.read;
        r.copiesDiffer = outcome.copiesDiffer;
        r.error = outcome.error;
        r.faultLine = outcome.read || outcome.copiesDiffer ? 0 : outcome.faultLine ? outcome.faultLine : PastLastLine();
        r.faultAt = outcome.faultLine ? InText(outcome.faultAt) : t_.size();
        // A text cut short by a comment that runs to its end fails at that
        // comment.
        for (const Choice& c : path_)
            if (c.endAs.empty() && !c.atLineEnd) r.open = c;
        if (r.open && !r.read && !r.copiesDiffer && !outcome.faultLine) {
            r.faultAt = r.open->at;
            r.faultLine = Line(r.open->at);
            r.error = CutShort(*r.open);
        }
        r.slips = outcome.slips;
        r.mends = outcome.mends;
        // The fault the reading meets in the text, before any comment it
        // lies past is blamed for it below: a fault of the text's that a
        // later end would hide is judged where it stands.
        if (!r.read && !r.copiesDiffer) {
            r.textFaultAt = r.faultAt;
            r.textError = r.error;
        }
        if (r.read || r.copiesDiffer) r.dropped = Dropped();
        // A reading in which a comment (one XML reads as well) takes in
        // half of a dictionary or an array is no meaning, whatever the rest
        // then reads (two records made one, a record's fields made the
        // store's, a list run into a copy of it after its end): it fails at
        // that comment.
        {
            const bool whole = r.read || r.copiesDiffer;
            const std::string what = whole ? (r.mends.empty() ? std::string() : " (" + r.mends.front().what + ")")
                                     : r.error == "not a property list" ? " (the list is cut short)"
                                                                        : " (" + Fault(r) + ")";
            for (const Comment& c : Comments()) {
                if (!whole && Line(c.at) > r.faultLine) break;
                const size_t from = c.at + (c.choice ? c.choice->opener : 4);
                const size_t tag = qvpPlistUnpairedTag(t_, from, c.end);
                if (tag == std::string_view::npos) continue;
                // Only a comment ended where its opening line ends leaves the
                // rest of the text as its writer wrote it: a fault that
                // reading met past it stays the text's. A longer one may have
                // taken in the list's end, and what it met past that is its
                // own making.
                r.commentChosen = c.choice && c.choice->choice;
                if (!c.choice || !c.choice->atLineEnd) r.textFaultAt = std::string_view::npos;
                r.read = r.copiesDiffer = false;
                r.faultLine = Line(c.at);
                r.faultAt = c.at;
                r.comment = c.at;
                r.why = "it takes in " + qvpPlistUnpairedTagShown(t_, tag) + " on line " + std::to_string(Line(tag)) +
                        " without its " + (t_.compare(tag, 2, "</") == 0 ? "start" : "end") + what;
                r.error = "not a property list: line " + std::to_string(r.faultLine) + ": " +
                          (c.choice ? Described(*c.choice) + ": " + EndsAt(*c.choice, "ending") + ", "
                                    : "a comment, ending at its \"-->\" on line " + std::to_string(Line(c.end)) + ", ") +
                          r.why + "; a comment takes in a dictionary or an array whole, or none of it";
                break;
            }
        }
        return r;
    }

    // The comments of the reading made, in their order, that may take in
    // markup: each comment XML refuses with the end chosen (but one that
    // runs to the end of the text), and each XML reads as it is, from its
    // "<!--" to its "-->".
    struct Comment {
        size_t at = 0, end = 0;
        const Choice* choice = nullptr;  // null for one XML reads
        size_t after = 0;                // what follows its end
    };
    std::vector<Comment> Comments() const {
        std::vector<Comment> comments;
        size_t at = 0;
        for (size_t k = 0;;) {
            const size_t open = NextComment(at);
            if (open == std::string_view::npos) break;
            if (k < path_.size() && path_[k].at == open) {
                const Choice& c = path_[k++];
                if (!c.endAs.empty() || c.atLineEnd) comments.push_back({c.at, c.end, &c, c.after});
                at = c.after;
                continue;
            }
            const size_t close = t_.find("-->", open + 4);
            if (close == std::string_view::npos) break;
            comments.push_back({open, close, nullptr, close + 3});
            at = close + 3;
        }
        return comments;
    }

    // What no reading may lose through a slip, one check over the reading
    // made: the first key, or entry of an array, that a comment XML refuses,
    // whose brackets never balance, takes in at its own depth, where the
    // dictionary it stands in then holds that key nowhere else, or where it
    // stands in an array (an entry has no other place), at any depth of the
    // list. What stands within a block of the comment's whose brackets
    // balance, a comment well-formed on its own among them, was commented
    // out on purpose and is not counted; so is what a block whose brackets
    // balance holds, and an old pair beside its live one leaves no key out.
    // Keys and entries within a dictionary or an array the comment takes in
    // whole go with the key or the entry it stands as.
    Record::Dropped Dropped() const {
        const std::vector<Comment> comments = Comments();
        size_t stop = t_.size();
        for (const Choice& c : path_)
            if (c.endAs.empty() && !c.atLineEnd) stop = std::min(stop, c.at);
        // The reading's containers, by where each opens: its live keys, or
        // its live entries; the keys and entries its comments take in.
        struct Container {
            size_t at;
            bool dictionary;
            std::vector<std::string_view> keys;
            size_t entries = 0;
        };
        std::vector<Container> containers;
        std::vector<size_t> stack;  // open containers, by their index
        struct TakenIn {
            size_t container;
            const Comment* comment;
            size_t at;
            std::string_view key;  // empty for an entry
            size_t entry = 0;      // its number in its array, from 1
        };
        std::vector<TakenIn> taken;
        bool inValue = false;  // within a key or a value's element
        const auto keyText = [&](const qvpPlistTag& tag) {
            const size_t from = t_.find('>', tag.at);
            const size_t to = from == std::string_view::npos ? from : t_.find("</key", from);
            return to == std::string_view::npos ? std::string_view() : t_.substr(from + 1, to - from - 1);
        };
        // Whether a tag opens an entry of an array: a value, or a dictionary
        // or an array (empty or not).
        const auto entry = [](const qvpPlistTag& tag) {
            const std::string_view name = kQvpPlistMarkupNames[tag.name];
            return !tag.closing && name != "plist" && name != "key";
        };
        size_t at = 0;
        for (size_t k = 0; at < stop;) {
            const size_t next = k < comments.size() ? std::min(comments[k].at, stop) : stop;
            for (qvpPlistTag tag = qvpPlistNextTag(t_, at, next); tag.at != std::string_view::npos;
                 tag = qvpPlistNextTag(t_, tag.at + 1, next)) {
                if (!stack.empty() && !containers[stack.back()].dictionary && !inValue && entry(tag))
                    ++containers[stack.back()].entries;
                if (tag.empty) continue;
                if (tag.name < 2 && !tag.closing) {
                    stack.push_back(containers.size());
                    containers.push_back({tag.at, tag.name == 0, {}});
                } else if (tag.name < 2) {
                    if (!stack.empty()) stack.pop_back();
                } else if (tag.name > 2) {
                    inValue = !tag.closing;
                    if (kQvpPlistMarkupNames[tag.name] == "key" && !tag.closing && !stack.empty())
                        containers[stack.back()].keys.push_back(keyText(tag));
                }
            }
            if (k >= comments.size() || next >= stop) break;
            const Comment& c = comments[k++];
            at = c.after;
            // One within a value stands in no container.
            if (!c.choice || c.choice->balanced || inValue || stack.empty()) continue;
            const size_t in = stack.back();
            const size_t from = c.at + c.choice->opener;
            // The blocks within it whose brackets balance by its end.
            std::vector<std::pair<size_t, size_t>> blocks;
            for (size_t open = FindOpener(from, c.end); open != std::string_view::npos;
                 open = FindOpener(open + 2, c.end)) {
                size_t depth = 0, inner = open;
                for (size_t close = t_.find("-->", open + Opener(open)); close != std::string_view::npos && close + 3 <= c.after;
                     close = t_.find("-->", close + 3)) {
                    for (; inner != std::string_view::npos && inner < close; inner = FindOpener(inner + 2, close)) ++depth;
                    if (--depth == 0) {
                        blocks.push_back({open, close + 3});
                        break;
                    }
                }
            }
            const auto sheltered = [&](size_t place) {
                return std::any_of(blocks.begin(), blocks.end(),
                                   [&](const std::pair<size_t, size_t>& b) { return b.first <= place && place < b.second; });
            };
            // The keys and entries it takes in at its own depth.
            int depth = 0;
            size_t entries = 0;
            for (qvpPlistTag tag = qvpPlistNextTag(t_, from, c.end); tag.at != std::string_view::npos;
                 tag = qvpPlistNextTag(t_, tag.at + 1, c.end)) {
                const bool own = depth == 0 && !sheltered(tag.at);
                if (own && containers[in].dictionary && kQvpPlistMarkupNames[tag.name] == "key" && !tag.closing)
                    taken.push_back({in, &c, tag.at, keyText(tag)});
                if (own && !containers[in].dictionary && entry(tag)) {
                    ++entries;
                    taken.push_back({in, &c, tag.at, {}, containers[in].entries + entries});
                }
                if (tag.name < 2 && !tag.empty) depth += tag.closing ? -1 : 1;
            }
            containers[in].entries += entries;
        }
        // The first key or entry left out of each comment that leaves one
        // out; of those, the first comment's that ends at its first end of
        // any kind, else the first comment's.
        Record::Dropped first;
        for (size_t k = 0; k < taken.size(); ++k) {
            const TakenIn& in = taken[k];
            const std::vector<std::string_view>& live = containers[in.container].keys;
            if (!in.entry && std::find(live.begin(), live.end(), in.key) != live.end()) continue;
            const Record::Dropped d{in.at, *in.comment->choice, std::string(in.key),
                                    qvpPlistKeyBefore(t_, containers[in.container].at), in.entry};
            if (first.at == std::string_view::npos || DroppedBefore(d, first)) first = d;
            while (k + 1 < taken.size() && taken[k + 1].comment == in.comment) ++k;
        }
        return first;
    }

    // The order in which what readings leave out is named: by whether its
    // comment ends at its first end of any kind (those first), then by
    // where that comment opens, then by the name of the key or entry.
    static bool DroppedBefore(const Record::Dropped& x, const Record::Dropped& y) {
        const auto name = [](const Record::Dropped& d) {
            return d.entry ? "entry " + std::to_string(d.entry) + " of \"" + d.container + "\"" : d.key;
        };
        const bool xLater = x.comment.end != x.comment.firstEnd, yLater = y.comment.end != y.comment.firstEnd;
        if (xLater != yLater) return yLater;
        if (x.comment.at != y.comment.at) return x.comment.at < y.comment.at;
        return name(x) < name(y);
    }

    // Where a place of the reading made (text_; the text itself where it
    // ends no comment XML refuses) stands in the text: each comment the
    // reading ends as XML reads one ("-->" in place of the end chosen).
    size_t InText(size_t at) const {
        if (path_.empty()) return std::min(at, t_.size());
        ptrdiff_t delta = 0;  // where the reading is, less where the text is
        for (const Choice& c : path_) {
            const size_t from = size_t(ptrdiff_t(c.at) + delta);
            if (at < from) break;
            // It stands as "<!--", its body and "-->", whatever marks opened
            // and ended it in the text ("<!—" is five bytes).
            const size_t written = 4 + (c.end - c.at - c.opener) + 3;
            if (at < from + written) return std::min(c.at + std::min(at - from, c.end - c.at), c.end);
            delta += ptrdiff_t(written) - ptrdiff_t(c.after - c.at);
        }
        return std::min(size_t(ptrdiff_t(at) - delta), t_.size());
    }

    // The trees of readings that read, in the order given, made again in
    // one walk (but the one kept).
    std::vector<qvpPlist> Values(const std::vector<const Record*>& readings) {
        targets_.clear();
        for (const Record* r : readings)
            if (const size_t index = size_t(r - records_.data()); index != kept_) targets_.push_back(index);
        std::sort(targets_.begin(), targets_.end());
        targets_.erase(std::unique(targets_.begin(), targets_.end()), targets_.end());
        fetched_.assign(targets_.size(), qvpPlist());
        if (!targets_.empty()) Walk(Pass::Fetch);
        std::vector<qvpPlist> values;
        for (const Record* r : readings) {
            const size_t index = size_t(r - records_.data());
            values.push_back(index == kept_ ? keptValue_
                                            : fetched_[size_t(std::lower_bound(targets_.begin(), targets_.end(), index) -
                                                              targets_.begin())]);
        }
        return values;
    }
    qvpPlist Value(const Record& r) { return Values({&r}).front(); }

    // Two readings that differ, named by the first comment they end apart:
    // the settings it leaves out or reads, and what to change.
    // Named so too: the settings both leave out that another reading
    // reads, and the reading that ends a forgotten "-->" where its line
    // ends; where that reading keeps every setting any reading reads, the
    // mend proposed first is that end.
    std::string Differ(const Record& x, const Record& y, const std::vector<const Record*>& counted) {
        size_t k = 0;
        while (k < x.choices.size() && k < y.choices.size() && x.choices[k].at == y.choices[k].at &&
               x.choices[k].end == y.choices[k].end)
            ++k;
        const Choice& a = x.choices.empty() ? firstSlip_ : x.choices[std::min(k, x.choices.size() - 1)];
        const Choice& b = y.choices.empty() ? firstSlip_ : y.choices[std::min(k, y.choices.size() - 1)];
        // The two, and one of each other value the readings that count
        // give, made again in one walk.
        // (The others for a settings file's text alone: each is a tree of
        // the whole list.)
        std::vector<const Record*> each = {&x, &y};
        if (t_.size() <= kQvpPlistDifferingText)
            for (const Record* r : counted)
                if (std::none_of(each.begin(), each.end(), [&](const Record* e) { return e->digest == r->digest; }))
                    each.push_back(r);
        const std::vector<qvpPlist> values = Values(each);
        const qvpPlist& va = values[0];
        const qvpPlist& vb = values[1];
        std::vector<qvpPlistDifference> differences = qvpPlistDifferences(va, vb);
        // In the order the text holds their keys, from the comment on: where
        // each key first stands after it (or, where none does, before it),
        // found in one pass.
        std::unordered_map<std::string_view, size_t> after, before;
        for (size_t at = t_.find("<key>"); at != std::string_view::npos; at = t_.find("<key>", at + 5)) {
            const size_t close = t_.find("</key>", at + 5);
            if (close == std::string_view::npos) break;
            (at >= a.at ? after : before).emplace(t_.substr(at + 5, close - at - 5), at);
        }
        const auto place = [&](const qvpPlistDifference& d) {
            const auto found = after.find(d.key);
            if (found != after.end()) return found->second;
            const auto earlier = before.find(d.key);
            return d.key.empty() || earlier == before.end() ? t_.size() : earlier->second;
        };
        // (Keys of one dictionary alone: what differs within an array, or
        // within one of the keys, is named as its path finds it.)
        const auto prefix = [](const qvpPlistDifference& e) {
            const std::string shown = qvpPlistShown(e.key);
            return e.key.empty() || e.where.size() < shown.size() ||
                           e.where.compare(e.where.size() - shown.size(), shown.size(), shown) != 0
                       ? std::optional<std::string>()
                       : std::optional<std::string>(e.where.substr(0, e.where.size() - shown.size()));
        };
        if (std::all_of(differences.begin(), differences.end(), [&](const qvpPlistDifference& e) {
                return prefix(e) && prefix(e) == prefix(differences.front());
            }))
            std::stable_sort(differences.begin(), differences.end(),
                             [&](const qvpPlistDifference& p, const qvpPlistDifference& q) { return place(p) < place(q); });
        const qvpPlistDifference& d = differences.front();
        // What both leave out that another reads, and whether the reading
        // that ends the comment where its line ends keeps every setting.
        std::vector<qvpPlistDifference> bothOut;
        const qvpPlist* whole = nullptr;
        bool lineEndSeen = false;
        std::unordered_set<std::string> named;
        for (size_t r = 2; r < each.size(); ++r) {
            std::unordered_set<std::string> lackedByB;
            for (const qvpPlistDifference& o : qvpPlistDifferences(vb, values[r]))
                if (!o.a) lackedByB.insert(o.where);
            for (const qvpPlistDifference& out : qvpPlistDifferences(va, values[r]))
                if (!out.a && out.b && lackedByB.count(out.where) && named.insert(out.where).second)
                    bothOut.push_back(out);
            const auto lineEnd = std::find_if(each[r]->choices.begin(), each[r]->choices.end(),
                                              [&](const Choice& c) { return c.at == a.at && c.atLineEnd; });
            // (The first such reading alone: each is held to every other.)
            if (lineEnd == each[r]->choices.end() || lineEndSeen) continue;
            lineEndSeen = true;
            const bool keepsAll = std::all_of(values.begin(), values.end(), [&](const qvpPlist& v) {
                const std::vector<qvpPlistDifference> lost = qvpPlistDifferences(values[r], v);
                return std::none_of(lost.begin(), lost.end(), [](const qvpPlistDifference& o) { return !o.a && o.b; });
            });
            if (keepsAll) whole = &values[r];
        }
        std::stable_sort(bothOut.begin(), bothOut.end(),
                         [&](const qvpPlistDifference& p, const qvpPlistDifference& q) { return place(p) < place(q); });
        std::string said;
        const std::string more =
            differences.size() > 1
                ? " (and " + std::to_string(differences.size() - 1) + " more)"
                : std::string();
        // A credential's values are withheld: the key is named.
        const auto read = [&](const qvpPlist* v) {
            return v ? "read (" + (d.withheld ? std::string("its value withheld") : qvpPlistValueShown(v)) + ")"
                     : std::string("left out");
        };
        if (d.a && d.b && d.withheld)
            said = d.where + more + " is one value " + EndsAt(a) + ", another " + EndsAt(b) + " (its values withheld)";
        else if (d.a && d.b)
            said = d.where + more + " is " + qvpPlistValueShown(d.a) + " " + EndsAt(a) + ", " + qvpPlistValueShown(d.b) +
                   " " + EndsAt(b);
        else
            said = d.where + more + " is " + read(d.a) + " " + EndsAt(a) + ", " + read(d.b) + " " + EndsAt(b);
        if (!bothOut.empty()) {
            said += "; both leave out " + bothOut.front().where;
            for (size_t n = 1; n < bothOut.size() && n < 3; ++n)
                said += (n + 1 == bothOut.size() ? " and " : ", ") + bothOut[n].where;
            if (bothOut.size() > 3) said += " (and " + std::to_string(bothOut.size() - 3) + " more)";
            if (whole) said += ", which it reads if it ends where its line ends";
        }
        const bool lineEnd = a.atLineEnd || b.atLineEnd || whole;
        return "not a property list: line " + std::to_string(Line(a.at)) + ": " + Described(a, lineEnd) + ": " + said +
               "; " +
               (whole ? std::string("end the comment with \"-->\" where its line ends to keep every setting, or where "
                                    "it is meant")
                      : Mend(a, lineEnd));
    }

    // A comment whose end chosen takes in a key its dictionary holds
    // nowhere else.
    std::string Dropping(const Record::Dropped& d) const {
        const Choice& c = d.comment;
        const std::string lead = "not a property list: line " + std::to_string(Line(c.at)) + ": " + Described(c) +
                                 ": " + EndsAt(c) + ", it takes in ";
        if (d.entry)
            return lead + "entry " + std::to_string(d.entry) + " of " +
                   (d.container.empty() ? std::string("its array") : qvpPlistShown(d.container)) + " on line " +
                   std::to_string(Line(d.at)) +
                   ": a slip would leave it out; end the comment where it is meant with \"-->\" (to leave the entry "
                   "out, after it)";
        return lead + qvpPlistShown(d.key) + " on line " + std::to_string(Line(d.at)) + ", which " +
               (d.container.empty() ? std::string("its dictionary") : "the dictionary of " + qvpPlistShown(d.container)) +
               " holds nowhere else: a slip would leave it out; end the comment where it is meant with \"-->\" "
               "(to leave the pair out, after it)";
    }

    // A comment that runs to the end of the text, cutting the list short.
    std::string CutShort(const Choice& c) const {
        return "not a property list: line " + std::to_string(Line(c.at)) + ": " + Described(c) +
               ": no reading of it keeps the list whole (" + EndsAt(c) + ", the list is cut short)";
    }

    // A reading's fault as a message about the comment at about quotes it,
    // without its lead: where the fault is that comment's own, what it did,
    // without naming it again; a text cut short by a comment run to its
    // end, by that comment's line.
    std::string Fault(const Record& r, size_t about = std::string_view::npos) const {
        if (about != std::string_view::npos && r.comment == about) return r.why;
        if (r.open && r.error == CutShort(*r.open))
            return "the comment on line " + std::to_string(Line(r.open->at)) +
                   " runs to the end of the text, and the list is cut short";
        const std::string prefix = "not a property list: ";
        if (r.error.compare(0, prefix.size(), prefix) == 0) return r.error.substr(prefix.size());
        return r.error == "not a property list" ? "the list is cut short" : r.error;
    }

    // Where a comment's end chosen stands, as a message says it ("if it
    // ends at its first "-->" on line 4").
    std::string EndsAt(const Choice& c, std::string_view lead = "if it ends") const {
        if (c.atLineEnd) return std::string(lead) + " where its line ends";
        if (c.endAs.empty()) return std::string(lead == "ending" ? "running" : "if it runs") + " to the end of the text";
        const std::string line = " on line " + std::to_string(Line(c.end));
        if (c.endAs != "-->") return std::string(lead) + " at its \"" + Typed(c.endAs) + "\"" + line;
        return std::string(lead) + (c.end == c.first ? " at its first \"-->\"" : " at the \"-->\"") + line;
    }

    // A mistyped end as a message shows it: in UTF-8, a windows-1252
    // dash as the dash it is.
    std::string Typed(std::string_view as) const {
        if (!windows1252_) return std::string(as);
        std::string shown;
        for (const char c : as)
            shown += c == '\x96' ? "\xE2\x80\x93" : c == '\x97' ? "\xE2\x80\x94" : std::string(1, c);
        return shown;
    }

    // A comment XML refuses, as a message names it.
    // A mistyped end comes first: the "<!--" such a comment holds is most
    // often the next comment's, which its end typed so runs on into.
    std::string Described(const Choice& c, bool lineEnd = false) const {
        if (c.atLineEnd || lineEnd) return "a comment that may be missing its \"-->\" (a comment ends with \"-->\")";
        if (c.mistyped != std::string_view::npos)
            return "a comment whose end may be its \"" + Typed(c.mistypedAs) +
                   "\" (a comment ends with \"-->\")";
        if (c.nested) return "a comment that holds \"<!--\"";
        if (c.first == std::string_view::npos) return "a comment not closed (a comment ends with \"-->\")";
        return "\"--\" within a comment";
    }

    // What to change, for a comment whose readings differ.
    static std::string Mend(const Choice& c, bool lineEnd = false) {
        if (c.atLineEnd || lineEnd || c.mistyped != std::string_view::npos) return "end the comment where it is meant with \"-->\"";
        if (c.nested)
            return "comments do not nest: end the comment where it is meant with \"-->\", or take the \"<!--\" out "
                   "of it";
        if (c.first == std::string_view::npos) return "close the comment where it is meant with \"-->\"";
        return "take the \"--\" out of the comment";
    }

    // Whether a reading ends a forgotten "-->" where its opening line ends
    // and every comment of a choice of ends at its first end: the lines it
    // leaves live are the text as written.
    static bool AtFirstEnds(const Record& f) {
        return f.forgotten &&
               std::all_of(f.choices.begin(), f.choices.end(), [](const Choice& c) { return c.end == c.firstEnd; });
    }

    // Whether a reading fails (a copy of the list with other values aside).
    static bool Fails(const Record& f) { return !f.read && !f.copiesDiffer; }

    // Whether the fault a reading fails at is one its own choice of an end
    // made: inside a comment whose brackets balance, past the earlier end
    // the reading gave it and up to its balancing "-->" (the comment's own
    // text); words and notes that a forgotten end leaves live (the note's
    // text); the value after a forgotten end whose opening line ends with a
    // key (the value of the key that end took in); a later end of
    // the comment, left as text by the earlier one;
    // or the end of the text, where the reading ran a comment of other ends
    // to it.
    bool Own(const Record& f) const { return Own(f, f.faultAt); }
    bool Own(const Record& f, size_t at) const {
        // A fault of text is placed where its text begins, blanks and all.
        size_t word = at;
        while (word < t_.size() && qvpPlistXMLSpace(t_[word])) ++word;
        // A text cut short by a comment the reading ran to the end of the
        // text, where that comment has other ends.
        if (f.open && f.open->choice && at == f.open->at) return true;
        if (WithinItsBalance(f, at)) return true;
        return std::any_of(f.choices.begin(), f.choices.end(), [&](const Choice& c) {
            // Words and notes alone that a forgotten end leaves live are
            // the note's text.
            if (c.atLineEnd && c.firstEnd != c.end && c.after <= at && at < c.firstEnd) return true;
            // The value after a key that ends its opening line (a value
            // whose key the line's end took in) is a fault of that end's
            // making.
            if (c.atLineEnd && c.keyEndsItsLine && c.after <= word && word < t_.size() && t_[word] == '<' &&
                !qvpPlistListMarkupIn(t_, c.after, word))
                return true;
            const auto known = slipped_.find(c.at);
            return known != slipped_.end() &&
                   std::any_of(known->second.ends.begin(), known->second.ends.end(),
                               [&](const std::pair<size_t, std::string_view>& e) {
                                   return e.first > c.end && !e.second.empty() && e.first <= word &&
                                          word < e.first + e.second.size();
                               });
        });
    }

    // Whether a place a reading fails at lies within one of its comments
    // whose brackets balance, past the end it gave it, up to its balancing
    // "-->": that comment's text.
    static bool WithinItsBalance(const Record& f, size_t at) {
        return std::any_of(f.choices.begin(), f.choices.end(), [&](const Choice& c) {
            return c.balance != std::string_view::npos && c.after <= at && at < c.balance + 3;
        });
    }

    // Whether a reading's comment, one whose brackets never balance, takes
    // in the fault another fails at past its first end of any kind.
    bool Hides(const Record& g, size_t at) const {
        return std::any_of(g.choices.begin(), g.choices.end(), [&](const Choice& c) {
            return !c.balanced && c.firstEnd != std::string_view::npos && c.firstEnd <= at && c.at < at && at < c.end;
        });
    }

    // The order readings are weighed in, where the words name one reading
    // of several: by the ends they give their comments, the first comment's
    // first, an earlier end before a later one.
    static bool Before(const Record* x, const Record* y) {
        return std::lexicographical_compare(
            x->choices.begin(), x->choices.end(), y->choices.begin(), y->choices.end(),
            [](const Choice& a, const Choice& b) { return a.at != b.at ? a.at < b.at : a.end < b.end; });
    }

    // Where two readings part: the first comment they end apart.
    static size_t Parting(const Record& x, const Record& y) {
        for (size_t k = 0; k < x.choices.size() && k < y.choices.size(); ++k)
            if (x.choices[k].at != y.choices[k].at || x.choices[k].end != y.choices[k].end)
                return std::min(x.choices[k].at, y.choices[k].at);
        return SIZE_MAX;
    }

    // The first comment of more than one end, of any reading.
    const Choice* FirstChoice() const {
        const Choice* first = nullptr;
        for (const Record* r : order_)
            if (!r->choices.empty() && (!first || r->choices.front().at < first->at)) first = &r->choices.front();
        return first;
    }

    // The fault where no reading reads: the one place every reading that
    // fails of the text's (not by its own choice of an end, Own) fails at,
    // where they fail at one; else the first comment with a choice, and
    // what the reading that ends it last meets.
    std::string NoneReads() const {
        if (!anySlip_) return records_.front().error;
        // A reading that reads the list and a copy of it after its end with
        // other values: the values it parts in.
        // Named by the first comment that reading gives a choice of ends.
        for (const Record* r : order_)
            if (r->copiesDiffer) {
                if (r->choices.empty()) return r->error;
                const Choice& c = r->choices.front();
                return "not a property list: line " + std::to_string(Line(c.at)) + ": " + Described(c) + ": " +
                       EndsAt(c) + ", " + Fault(*r) + "; no other end of it keeps the list whole";
            }
        // A reading whose comment of a choice of ends takes in half of a
        // dictionary or an array is no reading and fails at no place of the
        // text's; but one that ends a comment where its opening line ends
        // fails where it met the text's fault, where it met one. A comment
        // XML reads that does so is the text's: every reading fails there.
        const auto place = [](const Record& f) {
            if (f.comment == std::string_view::npos || !f.commentChosen) return f.faultAt;
            return AtFirstEnds(f) ? f.textFaultAt : std::string_view::npos;
        };
        // (A text cut short is no place: its comments are named.)
        const Record* one = nullptr;
        bool several = false;
        for (const Record* f : order_)
            if (Fails(*f) && place(*f) < t_.size() && !Own(*f, place(*f))) {
                if (!one) one = f;
                else if (place(*f) != place(*one)) several = true;
            }
        // Where none does, but every reading that is a meaning (no comment
        // of its choice takes in half of a dictionary or an array) fails at
        // one place, one of its own making among them (a mistyped end left
        // over, which the reading that ends the comment there makes two
        // records one), that place; a text cut short by a comment run to its
        // end is no place, and what a comment whose brackets balance holds
        // up to its balancing "-->" is that comment's text.
        if (!one)
            for (const Record* f : order_)
                if (Fails(*f) && !(f->comment != std::string_view::npos && f->commentChosen) &&
                    !(f->open && f->open->choice && f->faultAt == f->open->at) && !WithinItsBalance(*f, f->faultAt)) {
                    if (f->faultAt >= t_.size() || (one && f->faultAt != one->faultAt)) several = true;
                    if (!one) one = f;
                }
        if (one && !several && place(*one) < t_.size())
            return one->comment != std::string_view::npos && one->commentChosen ? one->textError : one->error;
        const Choice* first = FirstChoice();
        return Unread(first ? *first : firstSlip_);
    }

    // A comment none of whose readings keeps the list whole: named by the
    // reading that ends it last.
    std::string Unread(const Choice& c) const {
        const auto at = [&](const Record& r) {
            return std::find_if(r.choices.begin(), r.choices.end(), [&](const Choice& e) { return e.at == c.at; });
        };
        // Of those, one that ends it before the end of the text, where one
        // does: running it to the end cuts the list short, which says
        // nothing of what the others meet.
        const Record* last = nullptr;
        for (const bool toTheEnd : {false, true}) {
            for (const Record* r : order_)
                if (Fails(*r) && !r->forgotten && at(*r) != r->choices.end() && (toTheEnd || !at(*r)->endAs.empty()))
                    last = r;
            if (last) break;
        }
        if (!last) last = order_.front();
        const auto end = at(*last);
        const Choice& ended = end == last->choices.end() ? c : *end;
        if (ended.endAs.empty() && !ended.atLineEnd) return CutShort(ended);
        return "not a property list: line " + std::to_string(Line(c.at)) + ": " + Described(c) +
               ": no reading of it keeps the list whole (" + EndsAt(ended) + ", " + Fault(*last, c.at) + ")";
    }

    // The list reads only where a comment is ended where its opening line
    // ends: named by that comment, and what the first reading that ends it
    // elsewhere meets.
    std::string Alone() const {
        const Choice& c = *FirstChoice();
        if (!c.forgettable) return Unread(c);
        std::string elsewhere;
        for (const Record* each : order_) {
            const Record& g = *each;
            if (g.forgotten || !Fails(g)) continue;
            const auto same = std::find_if(g.choices.begin(), g.choices.end(), [&](const Choice& e) { return e.at == c.at; });
            if (same == g.choices.end()) continue;
            elsewhere = " (" + EndsAt(*same) + ", " + Fault(g, c.at) + ")";
            break;
        }
        return "not a property list: line " + std::to_string(Line(c.at)) + ": " + Described(c, true) +
               ": the list reads only if it ends where its line ends, and no other end of it keeps the list whole" +
               elsewhere + "; " + Mend(c, true);
    }

    // The slips of the comments of the reading made, each kind said once,
    // on the line of its first comment.
    std::vector<qvpPlistSlip> CommentSlips() const {
        struct Kind {
            size_t line = 0;
            std::string what;
            size_t more = 0;
        };
        Kind kinds[6];
        for (const Choice& c : path_) {
            int kind;
            std::string what;
            if (c.endAs.empty() && !c.atLineEnd) {
                kind = 0;
                what = "a comment left open after the end of the list";
            } else if (c.opener != 4) {
                kind = 5;
                what = "a comment opened by \"" + Typed(t_.substr(c.at, c.opener)) + "\"" +
                       (c.endAs != "-->" && !c.atLineEnd ? " and closed by \"" + Typed(c.endAs) + "\"" : std::string()) +
                       ", where a comment begins with \"<!--\" and ends with \"-->\"";
            } else if (c.endAs != "-->" && !c.atLineEnd) {
                kind = 1;
                what = "a comment closed by \"" + Typed(c.endAs) + "\", where a comment ends with \"-->\"";
            } else if (c.nested || c.forgettable) {
                kind = 2;
                what = "a comment that holds \"<!--\"";
            } else if (c.mistyped != std::string_view::npos && c.markupAfterMistyped) {
                kind = 3;
                what = "a comment holds markup after \"" + Typed(c.mistypedAs) + "\"; it is read as a comment";
            } else {
                kind = 4;
                what = "\"--\" within a comment";
            }
            Kind& k = kinds[kind];
            if (k.line) {
                ++k.more;
                continue;
            }
            k.line = Line(c.at);
            k.what = std::move(what);
        }
        std::vector<qvpPlistSlip> out;
        for (const Kind& k : kinds)
            if (k.line)
                out.push_back({k.line, k.what + (k.more ? " (and in " + std::to_string(k.more) + " more comment" +
                                                              (k.more > 1 ? "s" : "") + ")"
                                                        : std::string())});
        return out;
    }
};

}  // namespace

namespace {

// The readings of a text expat refuses, read: a UTF-16 text (with its
// byte-order mark or without, as expat reads it) is read in UTF-8 and each
// reading written back in UTF-16. Where differing, one of each value of the
// readings that differ is handed to it too.
bool qvpPlistReadReadings(const uint8_t* bytes, size_t size, qvpPlist& out, std::string& error,
                          std::vector<qvpPlistSlip>& said, std::vector<qvpPlist>* differing) {
    const char* text = reinterpret_cast<const char*>(bytes);
    const qvpPlistUTF16Form form = qvpPlistUTF16Of(bytes, size);
    std::string decoded;
    if (form.utf16 &&
        !qvpPlistFromUTF16(bytes + form.skip, size - form.skip, form.bigEndian, decoded, error))
        return false;
    qvpPlistReadings readings(form.utf16 ? std::string_view(decoded) : std::string_view(text, size), form.utf16,
                              form.bigEndian, form.mark, std::string_view(text, size));
    readings.CollectDiffering(differing);
    return readings.Read(out, error, said);
}

// The values of the readings that differ of the last few texts asked for
// them, each kept with its text, so that the words of every message about
// a file ("no setting differs") make its readings once. Only texts of up to
// kQvpPlistDifferingText bytes (a settings file's) are asked: the trees of
// their readings are made again.
constexpr size_t kQvpPlistDifferingKept = 4;
struct qvpPlistKeptDiffering {
    std::string text;
    std::vector<qvpPlist> differing;
};
std::mutex gQvpPlistDifferingMutex;
std::vector<qvpPlistKeptDiffering> gQvpPlistDiffering;  // the newest last

}  // namespace

namespace {

// What a reader says of a text, every credential's value it holds
// withheld: a message quotes what the text holds, and a credential's value
// is never shown, whatever path the words took.
void qvpPlistWithhold(const uint8_t* bytes, size_t size, std::string* error, std::vector<qvpPlistSlip>* slips) {
    if ((!error || error->empty()) && (!slips || slips->empty())) return;
    const qvpPlistUTF16Form form = qvpPlistUTF16Of(bytes, size);
    std::string decoded, why;
    if (form.utf16 && !qvpPlistFromUTF16(bytes + form.skip, size - form.skip, form.bigEndian, decoded, why)) return;
    const std::string_view text =
        form.utf16 ? std::string_view(decoded) : std::string_view(reinterpret_cast<const char*>(bytes), size);
    if (error) *error = qvpPlistWithoutCredentials(std::move(*error), text);
    if (slips)
        for (qvpPlistSlip& slip : *slips) slip.what = qvpPlistWithoutCredentials(std::move(slip.what), text);
}

}  // namespace

static bool qvpPlistReadXMLSaid(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                                std::vector<qvpPlistSlip>* slips);

bool qvpPlistReadXML(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                     std::vector<qvpPlistSlip>* slips) {
    const bool read = qvpPlistReadXMLSaid(bytes, size, out, error, slips);
    qvpPlistWithhold(bytes, size, error, slips);
    return read;
}

// What qvpPlistReadXML reads, and its words as the readers say them.
static bool qvpPlistReadXMLSaid(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                                std::vector<qvpPlistSlip>* slips) {
    if (slips) slips->clear();
    qvpPlist value;
    std::string why;
    std::vector<qvpPlistSlip> said;
    const auto outcome = qvpPlistReadExpat(bytes, size, value, why, said);
    if (outcome == qvpPlistExpatOutcome::Read) {
        out = std::move(value);
        if (slips) *slips = std::move(said);
        return true;
    }
    if (outcome == qvpPlistExpatOutcome::NotAList) {
        if (error) *error = qvpPlistNoListWords(bytes, size, why);
        return false;
    }
    std::string fault;
    if (!qvpPlistReadReadings(bytes, size, value, fault, said, nullptr)) {
        if (error) *error = fault;
        return false;
    }
    out = std::move(value);
    if (slips) *slips = std::move(said);
    return true;
}

std::vector<qvpPlist> qvpPlistDifferingReadings(const uint8_t* bytes, size_t size) {
    if (size > kQvpPlistDifferingText || (size >= 6 && std::memcmp(bytes, "bplist", 6) == 0)) return {};
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    {
        std::lock_guard<std::mutex> lock(gQvpPlistDifferingMutex);
        for (const qvpPlistKeptDiffering& kept : gQvpPlistDiffering)
            if (kept.text == text) return kept.differing;
    }
    std::vector<qvpPlist> differing;
    qvpPlist value;
    std::string why;
    std::vector<qvpPlistSlip> said;
    if (qvpPlistReadExpat(bytes, size, value, why, said) == qvpPlistExpatOutcome::NotXML)
        qvpPlistReadReadings(bytes, size, value, why, said, &differing);
    std::lock_guard<std::mutex> lock(gQvpPlistDifferingMutex);
    if (gQvpPlistDiffering.size() >= kQvpPlistDifferingKept) gQvpPlistDiffering.erase(gQvpPlistDiffering.begin());
    gQvpPlistDiffering.push_back({std::string(text), differing});
    return differing;
}

void qvpPlistReadingsLastFirstForTesting(bool lastFirst) { gQvpPlistLastFirst.store(lastFirst); }
