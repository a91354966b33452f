// The readings of an XML property list that expat refuses. A hand edit's
// slip may be read in more than one way: a comment XML refuses may end at
// its first "-->", at a mistyped end inside it ("->", "-- >", "--!>", a
// typographic dash before ">"), where it holds a comment of its own at a
// later "-->" up to the one where its "<!--" and "-->" balance, and where
// no "-->" follows it at the end of the text. Each way is a reading, a text
// of its own in which that comment is one XML reads, and each reading is
// read as a well-formed text is (expat; the reader of form where the
// reading still holds a slip of another kind). The list is read where
// every reading that reads gives the same values, its slips said; it is
// damaged where two give different values (the message names the comment,
// the settings they differ in and both values, and what to change), and
// where none reads.
#include "qvpPlistReaders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The readings read at the most: past them the list is damaged.
constexpr size_t kQvpPlistMostReadings = 64;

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
        else outcome.faultLine = form.faultLine;
        return outcome;
    }
    const qvpPlistFormReading form = qvpPlistReadForm(bytes, text.size(), out, &outcome.error, &outcome.slips);
    outcome.read = form.outcome == qvpPlistFormReading::Outcome::Read;
    outcome.copiesDiffer = form.outcome == qvpPlistFormReading::Outcome::CopiesDiffer;
    outcome.faultLine = form.faultLine;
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


// Whether the text from begin to end holds the start or the end of a
// dictionary, an array or the list without its other half: a comment that
// takes it in changes the list's structure.
bool qvpPlistUnbalancedMarkup(std::string_view t, size_t begin, size_t end) {
    long depth[3] = {0, 0, 0};
    const std::string_view names[3] = {"dict", "array", "plist"};
    for (size_t at = t.find('<', begin); at != std::string_view::npos && at < end; at = t.find('<', at + 1)) {
        const bool closing = at + 1 < end && t[at + 1] == '/';
        const size_t name = at + (closing ? 2 : 1);
        for (int k = 0; k < 3; ++k) {
            if (t.substr(name, names[k].size()) != names[k]) continue;
            const size_t after = name + names[k].size();
            if (after >= t.size() || !(t[after] == '>' || t[after] == '/' || qvpPlistXMLSpace(t[after]))) continue;
            const size_t close = t.find('>', after);
            if (!closing && close != std::string_view::npos && close > 0 && t[close - 1] == '/') continue;  // <dict/>
            depth[k] += closing ? -1 : 1;
            if (depth[k] < 0) return true;
        }
    }
    return depth[0] != 0 || depth[1] != 0 || depth[2] != 0;
}

// The typographic dashes a word processor or a chat puts for "--", in
// UTF-8: a comment's end typed with one ("—>") is a mistyped end.
constexpr std::string_view kQvpPlistTypedDashes[] = {
    "\xE2\x80\x90", "\xE2\x80\x91", "\xE2\x80\x92", "\xE2\x80\x93", "\xE2\x80\x94", "\xE2\x80\x95",
    "\xE2\x88\x92", "\xEF\xB9\x98", "\xEF\xB9\xA3", "\xEF\xBC\x8D"};

// The readings of a text's comments, made depth first: the first comment's
// first end, then each of the next comment's ends in turn, and so on. Each
// reading is read in turn and what it read kept (its values by their
// digest; the tree of the first that reads), and what they say is weighed
// once all are read:
// - A reading that reads only through a mend of the list's structure (an
//   end tag written twice, "</plist>" lost, a copy of the list) counts only
//   where every reading that reads needs the same mends, on the same lines,
//   and none of its comments takes in half of a dictionary or an array: a
//   mend that a comment's end made is no meaning.
// - A fault that a reading meets and that every reading that reads hides
//   within a comment is the text's own: the file is damaged there.
// - The list is read where every reading that counts gives the same
//   values; it is damaged where two give different values, and where none
//   reads.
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
        : t_(text), utf16_(utf16), bigEndian_(bigEndian), mark_(mark), bytes_(bytes) {}

    bool Read(qvpPlist& out, std::string& error, std::vector<qvpPlistSlip>& slips) {
        Walk(Pass::Read);
        if (tooMany_) {
            error = "not a property list: line " + std::to_string(Line(firstSlip_.at)) + ": " + Described(firstSlip_) +
                    ": more than " + std::to_string(kQvpPlistMostReadings) +
                    " readings of where its comments end (a comment ends with \"-->\")";
            return false;
        }
        // The lines the readings that fail fail at, and which of them each
        // reading's comments take in.
        for (const Record& r : records_)
            if (!r.read && !r.copiesDiffer) faultLines_.push_back(r.faultLine);
        std::sort(faultLines_.begin(), faultLines_.end());
        faultLines_.erase(std::unique(faultLines_.begin(), faultLines_.end()), faultLines_.end());
        if (!faultLines_.empty()) Walk(Pass::Cover);

        Count();
        std::vector<const Record*> counted;
        for (const Record& r : records_)
            if (r.counts) counted.push_back(&r);
        // A fault that no reading reads past, and that every reading that
        // reads hides, is the text's own.
        for (const Record& f : records_)
            if (!f.read && !f.copiesDiffer && !counted.empty() && !ReadPast(f) &&
                std::all_of(counted.begin(), counted.end(), [&](const Record* r) { return Covers(*r, f.faultLine); })) {
                error = f.error;
                return false;
            }
        // The list written again after its end with other values: two
        // readings in one (the first copy, and the second) that differ.
        for (const Record& r : records_)
            if (r.copiesDiffer && (counted.empty() || r.digest == counted.front()->digest)) {
                error = r.error;
                return false;
            }
        if (counted.empty()) {
            error = NoneReads();
            return false;
        }
        const Record& a = *counted.front();
        const auto other = std::find_if(counted.begin(), counted.end(), [&](const Record* r) { return r->digest != a.digest; });
        if (other != counted.end()) {
            error = Differ(a, **other);
            return false;
        }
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
    // A comment that XML refuses, and the end a reading gives it.
    struct Choice {
        size_t at = 0;       // its "<!--"
        size_t end = 0;      // where the end chosen begins (the text's length: it runs to the end)
        size_t after = 0;    // what follows that end
        size_t first = 0;    // where XML's first "-->" after it stands, or npos
        bool nested = false; // it holds "<!--" before that
        size_t mistyped = std::string_view::npos;  // its first mistyped end, where it has one
        std::string_view mistypedAs;
        bool markupAfterMistyped = false;  // a "<" after that end, before its first "-->"
        std::string_view endAs;             // the end chosen: "-->", "->", "-- >", "--!>", "—>", or none
        bool choice = false;                // it has more than one end
    };
    // One reading, as it read.
    struct Record {
        std::vector<Choice> choices;  // its comments of more than one end, each with the end it took
        bool read = false;
        bool copiesDiffer = false;    // the list written again with other values (digest: the first copy's)
        uint64_t digest = 0;          // its values' (qvpPlistValueDigest)
        std::string error;
        size_t faultLine = 0;         // where it fails; a text cut short fails past its last line
        std::vector<qvpPlistSlip> slips, mends;
        std::vector<qvpPlistSlip> comments;  // what its comments' slips say (CommentSlips)
        uint64_t covers = 0;          // the fault lines (faultLines_) its comments take in
        bool counts = false;
    };
    // The walks over the readings: each read; the lines each one's comments
    // take in; one of them read again, for its tree.
    enum class Pass { Read, Cover, Fetch };

    std::string_view t_;
    bool utf16_, bigEndian_, mark_;
    std::string_view bytes_;
    mutable std::vector<uint32_t> lineEnds_;  // where each line ends, made at the first need
    Pass pass_ = Pass::Read;
    std::string text_;           // the reading being made
    std::vector<Choice> path_;   // its comments' ends
    size_t count_ = 0;           // the readings made in this walk
    size_t branches_ = 0;        // the comments of more than one end on the path made
    bool tooMany_ = false;
    Choice firstSlip_;           // the first comment XML refuses
    bool anySlip_ = false;
    std::vector<Record> records_;
    std::vector<size_t> faultLines_;  // sorted, at most one for each reading
    // The tree of the first reading that reads, and the one read again.
    size_t kept_ = SIZE_MAX;
    qvpPlist keptValue_;
    size_t target_ = 0;
    qvpPlist fetched_;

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
        for (Record& r : records_) r.counts = r.read;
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
            if (rest.substr(0, 4) == "<!--") return at;
            size_t skip = at + 1;
            if (rest.substr(0, 9) == "<![CDATA[") skip = t_.find("]]>", at + 9);
            else if (rest.substr(0, 2) == "<?") skip = t_.find("?>", at + 2);
            if (skip == std::string_view::npos) return skip;
            at = skip;
        }
    }

    // A mistyped end of a comment at k of its body, and what it is typed as.
    static std::string_view MistypedEnd(std::string_view body, size_t k) {
        if (body.compare(k, 4, "-- >") == 0) return body.substr(k, 4);
        if (body.compare(k, 4, "--!>") == 0) return body.substr(k, 4);
        if (body.compare(k, 2, "->") == 0 && (k == 0 || body[k - 1] != '-')) return body.substr(k, 2);
        for (const std::string_view dash : kQvpPlistTypedDashes)
            if (k + dash.size() < body.size() && body.compare(k, dash.size(), dash) == 0 && body[k + dash.size()] == '>')
                return body.substr(k, dash.size() + 1);
        return {};
    }

    // The comment at at, its ends found; false where XML reads it as it is
    // (closed by a "-->" with no "--" before it). Its ends: its first
    // "-->"; each mistyped end before it ("->", "-- >", "--!>", a
    // typographic dash before ">"); where it holds a "<!--", each "<!--"
    // and "-->" from its start counted as brackets, each later "-->" up to
    // the one that balances them, never past it (where none does, each
    // later "-->"); where no "-->" follows it, the end of the text.
    bool Slip(size_t at, Choice& c, std::vector<std::pair<size_t, std::string_view>>& ends) const {
        c.at = at;
        c.first = t_.find("-->", at + 4);
        const size_t bodyEnd = c.first == std::string_view::npos ? t_.size() : c.first;
        const std::string_view body = t_.substr(at + 4, bodyEnd - at - 4);
        if (c.first != std::string_view::npos && body.find("--") == std::string_view::npos &&
            (body.empty() || body.back() != '-'))
            return false;
        c.nested = body.find("<!--") != std::string_view::npos;
        // More ends than readings are read make more readings than that:
        // the ends past the bound are not looked for.
        ends.clear();
        for (size_t k = 0; k < body.size() && ends.size() <= kQvpPlistMostReadings; ++k) {
            const std::string_view as = MistypedEnd(body, k);
            if (as.empty()) continue;
            ends.push_back({at + 4 + k, as});
            if (c.mistyped == std::string_view::npos) {
                c.mistyped = at + 4 + k;
                c.mistypedAs = as;
                c.markupAfterMistyped = body.find('<', k + as.size()) != std::string_view::npos;
            }
            k += as.size() - 1;
        }
        if (c.first == std::string_view::npos) {
            ends.push_back({t_.size(), {}});
            return true;
        }
        ends.push_back({c.first, "-->"});
        if (!c.nested) return true;
        size_t depth = 1, open = t_.find("<!--", at + 4);
        for (size_t close = c.first; close != std::string_view::npos && ends.size() <= kQvpPlistMostReadings;
             close = t_.find("-->", close + 3)) {
            for (; open != std::string_view::npos && open < close; open = t_.find("<!--", open + 4)) ++depth;
            if (close != c.first) ends.push_back({close, "-->"});
            if (--depth == 0) break;
        }
        return true;
    }

    // The comment of c, ending where c says, as XML reads one: its text
    // kept, line ends and all, but its dashes.
    void AppendComment(const Choice& c) {
        text_ += "<!--";
        for (size_t k = c.at + 4; k < c.end; ++k) text_ += t_[k] == '-' ? ' ' : t_[k];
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
                c.after = std::min(t_.size(), c.end + c.endAs.size());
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
            for (const auto& [end, as] : ends) {
                const size_t mark = text_.size();
                c.end = end;
                c.endAs = as;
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
        if (pass_ == Pass::Cover) {
            Record& r = records_[index];
            // What a comment takes in past where XML would end it (its
            // first "-->"; where it has none, its start).
            for (const Choice& c : path_) {
                const size_t from = Line(c.first == std::string_view::npos ? c.at : c.first);
                const size_t to = c.end >= t_.size() ? PastLastLine() : Line(c.end);
                for (auto j = std::upper_bound(faultLines_.begin(), faultLines_.end(), from);
                     j != faultLines_.end() && *j < to; ++j)
                    r.covers |= uint64_t(1) << (j - faultLines_.begin());
            }
            return true;
        }
        if (pass_ == Pass::Fetch) {
            if (index != target_) return true;
            ReadThis(fetched_);
            return false;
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
            if (c.choice) r.choices.push_back(c);
        // Without a comment XML refuses the reading is the text itself,
        // which expat has refused: the reader of form reads it.
        const qvpPlistReadingOutcome outcome =
            path_.empty() ? qvpPlistReadReading(bytes_, value, true)
                          : qvpPlistReadReading(utf16_ ? qvpPlistToUTF16(text_, bigEndian_, mark_) : text_, value, false);
        r.read = outcome.read;
        r.copiesDiffer = outcome.copiesDiffer;
        r.error = outcome.error;
        r.faultLine = outcome.read || outcome.copiesDiffer ? 0 : outcome.faultLine ? outcome.faultLine : PastLastLine();
        r.slips = outcome.slips;
        r.mends = outcome.mends;
        // A mend of the list's structure, or a fault, that a comment's end
        // made, where the comment takes in half of a dictionary or an
        // array: the comment's, no meaning.
        if ((r.read && !r.mends.empty()) || (!r.read && !r.copiesDiffer))
            for (const Choice& c : path_) {
                if (!r.read && Line(c.at) > r.faultLine) break;
                if (c.endAs.empty() || !qvpPlistUnbalancedMarkup(t_, c.at + 4, c.end)) continue;
                const std::string what = r.read                          ? r.mends.front().what
                                         : r.error == "not a property list" ? "the list is cut short"
                                                                            : r.error;
                r.read = false;
                r.faultLine = Line(c.at);
                r.error = "not a property list: line " + std::to_string(r.faultLine) + ": " + Described(c) + ": " +
                          EndsAt(c, "ending") + ", it takes in half of a dictionary or an array of the list (" +
                          (what.compare(0, 21, "not a property list: ") == 0 ? what.substr(21) : what) + ")";
                break;
            }
        return r;
    }

    // The tree of a reading that reads.
    qvpPlist Value(const Record& r) {
        const size_t index = size_t(&r - records_.data());
        if (index == kept_) return std::move(keptValue_);
        target_ = index;
        Walk(Pass::Fetch);
        return std::move(fetched_);
    }

    // Two readings that differ, named by the first comment they end apart:
    // the settings it leaves out or reads, and what to change.
    std::string Differ(const Record& x, const Record& y) {
        size_t k = 0;
        while (k < x.choices.size() && k < y.choices.size() && x.choices[k].at == y.choices[k].at &&
               x.choices[k].end == y.choices[k].end)
            ++k;
        const Choice& a = x.choices.empty() ? firstSlip_ : x.choices[std::min(k, x.choices.size() - 1)];
        const Choice& b = y.choices.empty() ? firstSlip_ : y.choices[std::min(k, y.choices.size() - 1)];
        const qvpPlist va = Value(x);
        const qvpPlist vb = Value(y);
        const std::vector<qvpPlistDifference> differences = qvpPlistDifferences(va, vb);
        const qvpPlistDifference& d = differences.front();
        std::string said;
        const std::string more =
            differences.size() > 1
                ? " (and " + std::to_string(differences.size() - 1) + " more)"
                : std::string();
        if (d.a && d.b)
            said = d.where + more + " is " + qvpPlistValueShown(d.a) + " " + EndsAt(a) + ", " + qvpPlistValueShown(d.b) +
                   " " + EndsAt(b);
        else
            said = d.where + more + " is " + (d.a ? "read (" + qvpPlistValueShown(d.a) + ")" : std::string("left out")) +
                   " " + EndsAt(a) + ", " + (d.b ? "read (" + qvpPlistValueShown(d.b) + ")" : std::string("left out")) +
                   " " + EndsAt(b);
        return "not a property list: line " + std::to_string(Line(a.at)) + ": " + Described(a) + ": " + said + "; " +
               Mend(a);
    }

    // Where a comment's end chosen stands, as a message says it ("if it
    // ends at its first "-->" on line 4").
    std::string EndsAt(const Choice& c, std::string_view lead = "if it ends") const {
        if (c.endAs.empty()) return std::string(lead == "ending" ? "running" : "if it runs") + " to the end of the text";
        const std::string line = " on line " + std::to_string(Line(c.end));
        if (c.endAs != "-->") return std::string(lead) + " at its \"" + std::string(c.endAs) + "\"" + line;
        return std::string(lead) + (c.end == c.first ? " at its first \"-->\"" : " at the \"-->\"") + line;
    }

    // A comment XML refuses, as a message names it.
    // A mistyped end comes first: the "<!--" such a comment holds is most
    // often the next comment's, which its end typed so runs on into.
    static std::string Described(const Choice& c) {
        if (c.mistyped != std::string_view::npos)
            return "a comment whose end may be its \"" + std::string(c.mistypedAs) +
                   "\" (a comment ends with \"-->\")";
        if (c.nested) return "a comment that holds \"<!--\"";
        if (c.first == std::string_view::npos) return "a comment not closed (a comment ends with \"-->\")";
        return "\"--\" within a comment";
    }

    // What to change, for a comment whose readings differ.
    static std::string Mend(const Choice& c) {
        if (c.mistyped != std::string_view::npos) return "end the comment where it is meant with \"-->\"";
        if (c.nested)
            return "comments do not nest: end the comment where it is meant with \"-->\", or take the \"<!--\" out "
                   "of it";
        if (c.first == std::string_view::npos) return "close the comment where it is meant with \"-->\"";
        return "take the \"--\" out of the comment";
    }

    // The fault where no reading reads. A fault that another reading reads
    // past (it holds that line outside its comments and fails, if at all,
    // further on) was made by the failing reading's own choice of an end;
    // where the readings' other faults stand on one line, that fault is
    // named; else the first comment with a choice, and what its first
    // reading meets.
    std::string NoneReads() const {
        // Without a comment XML refuses, or where every reading fails
        // alike, that fault is the text's.
        if (!anySlip_ || (records_.front().faultLine < PastLastLine() &&
                          std::all_of(records_.begin(), records_.end(),
                                      [&](const Record& r) { return r.error == records_.front().error; })))
            return records_.front().error;
        std::vector<const Record*> own;
        for (const Record& f : records_)
            if (!f.read && !f.copiesDiffer && !ReadPast(f)) own.push_back(&f);
        if (!own.empty() && own.front()->faultLine < PastLastLine() &&
            std::all_of(own.begin(), own.end(), [&](const Record* r) { return r->faultLine == own.front()->faultLine; }))
            return own.front()->error;
        const Record& first = records_.front();
        const Choice& c = first.choices.empty() ? firstSlip_ : first.choices.front();
        const std::string prefix = "not a property list: ";
        std::string fault = first.error;
        if (fault.compare(0, prefix.size(), prefix) == 0) fault = fault.substr(prefix.size());
        else if (fault == "not a property list") fault = "the list is cut short";
        return prefix + "line " + std::to_string(Line(c.at)) + ": " + Described(c) +
               ": no reading of it keeps the list whole (" + EndsAt(c) + ", " + fault + ")";
    }

    // Whether r's comments take in the line.
    bool Covers(const Record& r, size_t line) const {
        const auto j = std::lower_bound(faultLines_.begin(), faultLines_.end(), line);
        return j != faultLines_.end() && *j == line && (r.covers >> (j - faultLines_.begin()) & 1);
    }
    // Whether another reading reads past the line the reading f fails at:
    // it holds that line outside its comments, and reads, or fails only
    // further on. Such a fault is one that f's own choice of an end made.
    bool ReadPast(const Record& f) const {
        return std::any_of(records_.begin(), records_.end(), [&](const Record& g) {
            return &g != &f && (g.read || g.faultLine > f.faultLine) && !Covers(g, f.faultLine);
        });
    }

    // The slips of the comments of the reading made, each kind said once,
    // on the line of its first comment.
    std::vector<qvpPlistSlip> CommentSlips() const {
        struct Kind {
            size_t line = 0;
            std::string what;
            size_t more = 0;
        };
        Kind kinds[5];
        for (const Choice& c : path_) {
            int kind;
            std::string what;
            if (c.endAs.empty()) {
                kind = 0;
                what = "a comment left open after the end of the list";
            } else if (c.endAs != "-->") {
                kind = 1;
                what = "a comment closed by \"" + std::string(c.endAs) + "\", where a comment ends with \"-->\"";
            } else if (c.nested) {
                kind = 2;
                what = "a comment that holds \"<!--\"";
            } else if (c.mistyped != std::string_view::npos && c.markupAfterMistyped) {
                kind = 3;
                what = "a comment holds markup after \"" + std::string(c.mistypedAs) + "\"; it is read as a comment";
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

bool qvpPlistReadXML(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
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
    // Text expat refuses: its readings. A UTF-16 text (with its byte-order
    // mark or without, as expat reads it) is read in UTF-8 and each reading
    // written back in UTF-16.
    const char* text = reinterpret_cast<const char*>(bytes);
    const bool markBE = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    const bool markLE = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool bareBE = size >= 4 && bytes[0] == 0 && bytes[1] != 0 && bytes[2] == 0 && bytes[3] != 0;
    const bool bareLE = size >= 4 && bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0;
    std::string decoded;
    const bool utf16 = markBE || markLE || bareBE || bareLE;
    if (utf16) {
        const size_t skip = markBE || markLE ? 2 : 0;
        std::string fault;
        if (!qvpPlistFromUTF16(bytes + skip, size - skip, markBE || bareBE, decoded, fault)) {
            if (error) *error = fault;
            return false;
        }
    }
    qvpPlistReadings readings(utf16 ? std::string_view(decoded) : std::string_view(text, size), utf16,
                              markBE || bareBE, markBE || markLE, std::string_view(text, size));
    std::string fault;
    if (!readings.Read(value, fault, said)) {
        if (error) *error = fault;
        return false;
    }
    out = std::move(value);
    if (slips) *slips = std::move(said);
    return true;
}
