// The readings of an XML property list that expat refuses. A hand edit's
// slip may be read in more than one way: a comment that holds "--" may end
// at its first "-->", or, where it holds a comment of its own, at a later
// one; one with a mistyped end ("->", "-- >", "--!>") there or at the next
// "-->"; one left open runs to the end of the text. Each way is a reading,
// a text of its own in which that comment is one XML reads, and each
// reading is read as a well-formed text is (expat; the reader of form where
// the reading still holds a slip of another kind). The list is read where
// every reading that reads gives the same values, its slips said; it is
// damaged where two give different values (the message names the comment,
// a key they differ in and both values), and where none reads.
#include "qvpPlistReaders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// Why XML that holds no property list is none: the reader of form names
// the fault where it finds it too, with the place in the list; expat's
// words (why) where it does not.
std::string qvpPlistNoListWords(const uint8_t* bytes, size_t size, const std::string& why) {
    qvpPlist unused;
    std::string fault;
    return qvpPlistReadXMLOfForm(bytes, size, unused, &fault, nullptr) ? why : fault;
}

// One reading's text, read as a text with no slip of a comment's is: by
// expat where it is XML, else by the reader of form, its comments ending
// at their first "-->".
bool qvpPlistReadReading(const std::string& text, qvpPlist& out, std::string& error,
                         std::vector<qvpPlistSlip>& slips, bool& copiesDiffer) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::string why;
    const qvpPlistExpatOutcome outcome = qvpPlistReadWellFormed(bytes, text.size(), out, why, slips);
    if (outcome == qvpPlistExpatOutcome::Read) return true;
    if (outcome == qvpPlistExpatOutcome::NotAList) {
        error = qvpPlistNoListWords(bytes, text.size(), why);
        return false;
    }
    const bool read = qvpPlistReadXMLOfForm(bytes, text.size(), out, &error, &slips, &copiesDiffer);
    return read;
}

// A value as a message shows it.
std::string qvpPlistValueShown(const qvpPlist* v) {
    if (!v) return "not there";
    switch (v->GetType()) {
    case qvpPlistType::Boolean: return v->GetBoolean() ? "true" : "false";
    case qvpPlistType::Integer:
    case qvpPlistType::Real:
        if (v->HasNumberText()) return qvpPlistNameShown(v->NumberText());
        if (v->WholeNumber()) return std::to_string(*v->WholeNumber());
        return std::to_string(v->Number().value_or(0.0));
    case qvpPlistType::String: return qvpPlistShown(v->GetString());
    case qvpPlistType::Data: return std::to_string(v->GetData().size()) + " bytes of data";
    case qvpPlistType::Date: return "a date";
    case qvpPlistType::Array: return "an array of " + std::to_string(v->GetArray().size()) + " entries";
    case qvpPlistType::Dictionary: return "a dictionary of " + std::to_string(v->GetDictionary().size()) + " keys";
    case qvpPlistType::None: break;
    }
    return "no value";
}

// Where two values first differ: the path to it ("\"Monitors\", entry 2,
// \"Cali\""; empty at the root) and the two values there.
void qvpPlistFirstDifference(const qvpPlist* a, const qvpPlist* b, std::string& path, const qvpPlist*& da,
                             const qvpPlist*& db) {
    for (;;) {
        da = a;
        db = b;
        if (!a || !b || a->GetType() != b->GetType()) return;
        const auto step = [&](const std::string& where) { path += (path.empty() ? "" : ", ") + where; };
        if (a->GetType() == qvpPlistType::Dictionary) {
            const auto& x = a->GetDictionary();
            const auto& y = b->GetDictionary();
            auto i = x.begin();
            auto j = y.begin();
            while (i != x.end() && j != y.end() && i->first == j->first && i->second == j->second) ++i, ++j;
            if (i == x.end() && j == y.end()) return;
            // The first key either lacks, or one both hold with other values.
            if (j == y.end() || (i != x.end() && i->first < j->first)) {
                step(qvpPlistShown(i->first));
                a = &i->second;
                b = nullptr;
            } else if (i == x.end() || j->first < i->first) {
                step(qvpPlistShown(j->first));
                a = nullptr;
                b = &j->second;
            } else {
                step(qvpPlistShown(i->first));
                a = &i->second;
                b = &j->second;
            }
            continue;
        }
        if (a->GetType() == qvpPlistType::Array) {
            const auto& x = a->GetArray();
            const auto& y = b->GetArray();
            size_t k = 0;
            while (k < x.size() && k < y.size() && x[k] == y[k]) ++k;
            if (k == x.size() && k == y.size()) return;
            step("entry " + std::to_string(k + 1));
            a = k < x.size() ? &x[k] : nullptr;
            b = k < y.size() ? &y[k] : nullptr;
            continue;
        }
        return;
    }
}

// The readings of a text's comments, made and read one at a time, depth
// first: the first comment's first end, then each of the next comment's
// ends in turn, and so on.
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
        Scan(0);
        if (stop_ == Stop::TooMany) {
            const Choice& first = firstSlip_;
            error = "not a property list: line " + std::to_string(Line(first.at)) + ": " + Described(first) +
                    ": more than " + std::to_string(kQvpPlistMostReadings) +
                    " readings of where its comments end (a comment ends with \"-->\")";
            return false;
        }
        if (stop_ == Stop::Differ) {
            error = different_;
            return false;
        }
        if (!read_) {
            error = NoneReads();
            return false;
        }
        out = std::move(value_);
        slips = std::move(readSlips_);
        const std::vector<qvpPlistSlip> comments = CommentSlips();
        slips.insert(slips.end(), comments.begin(), comments.end());
        std::stable_sort(slips.begin(), slips.end(),
                         [](const qvpPlistSlip& a, const qvpPlistSlip& b) { return a.line < b.line; });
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
        std::string_view endAs;             // the end chosen: "-->", "->", "-- >", "--!>", or none
        bool choice = false;                // it has more than one end
    };
    enum class Stop { No, TooMany, Differ };

    std::string_view t_;
    bool utf16_, bigEndian_, mark_;
    std::string_view bytes_;
    std::string text_;           // the reading being made
    std::vector<Choice> path_;   // its comments' ends
    size_t count_ = 0;           // the readings made
    size_t branches_ = 0;        // the comments of more than one end on the path made
    Stop stop_ = Stop::No;
    Choice firstSlip_;           // the first comment XML refuses
    bool anySlip_ = false;
    // The first reading read: its values, its slips, its comments.
    bool read_ = false;
    qvpPlist value_;
    std::vector<qvpPlistSlip> readSlips_;
    std::vector<Choice> readPath_;
    // The first reading's fault, and whether every reading failed alike.
    std::string firstFault_;
    std::vector<Choice> faultPath_;
    bool faultsAlike_ = true;
    std::string different_;

    size_t Line(size_t at) const { return qvpPlistLineAt(t_.data(), t_.size(), at); }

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

    // The comment at at, its ends found; false where XML reads it as it is
    // (closed by a "-->" with no "--" before it).
    bool Slip(size_t at, Choice& c, std::vector<std::pair<size_t, std::string_view>>& ends) const {
        c.at = at;
        c.first = t_.find("-->", at + 4);
        const size_t bodyEnd = c.first == std::string_view::npos ? t_.size() : c.first;
        const std::string_view body = t_.substr(at + 4, bodyEnd - at - 4);
        if (c.first != std::string_view::npos && body.find("--") == std::string_view::npos &&
            (body.empty() || body.back() != '-'))
            return false;
        c.nested = body.find("<!--") != std::string_view::npos;
        ends.clear();
        for (size_t k = 0; k + 1 < body.size(); ++k) {
            std::string_view as;
            if (body.compare(k, 4, "-- >") == 0) as = "-- >";
            else if (body.compare(k, 4, "--!>") == 0) as = "--!>";
            else if (body.compare(k, 2, "->") == 0 && (k == 0 || body[k - 1] != '-')) as = "->";
            if (as.empty()) continue;
            ends.push_back({at + 4 + k, as});
            if (c.mistyped == std::string_view::npos) {
                c.mistyped = at + 4 + k;
                c.mistypedAs = as;
                c.markupAfterMistyped = body.find('<', k + as.size()) != std::string_view::npos;
            }
            k += as.size() - 1;
        }
        if (c.first != std::string_view::npos) {
            ends.push_back({c.first, "-->"});
            if (c.nested)
                for (size_t later = t_.find("-->", c.first + 3); later != std::string_view::npos;
                     later = t_.find("-->", later + 3))
                    ends.push_back({later, "-->"});
        } else {
            ends.push_back({t_.size(), {}});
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
                stop_ = Stop::TooMany;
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

    // The reading made (text_, path_) read: false once the verdict is
    // known before the last reading.
    bool Reading() {
        if (++count_ > kQvpPlistMostReadings) {
            stop_ = Stop::TooMany;
            return false;
        }
        qvpPlist value;
        std::string error;
        std::vector<qvpPlistSlip> slips;
        // Without a comment XML refuses the reading is the text itself,
        // which expat has refused: the reader of form reads it.
        bool copiesDiffer = false;
        const bool read =
            path_.empty()
                ? qvpPlistReadXMLOfForm(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size(), value, &error,
                                        &slips, &copiesDiffer)
                : qvpPlistReadReading(utf16_ ? qvpPlistToUTF16(text_, bigEndian_, mark_) : text_, value, error, slips,
                                      copiesDiffer);
        if (!read && copiesDiffer && (!read_ || value == value_)) {
            // The list written again after its end with other values: two
            // readings in one (the first copy, and the second) that differ.
            different_ = error;
            stop_ = Stop::Differ;
            return false;
        }
        if (!read && !copiesDiffer) {
            if (count_ == 1) {
                firstFault_ = error;
                faultPath_ = path_;
            } else if (error != firstFault_) {
                faultsAlike_ = false;
            }
            return true;
        }
        if (!read_ && read) {
            read_ = true;
            value_ = std::move(value);
            readSlips_ = std::move(slips);
            readPath_ = path_;
            return true;
        }
        if (value == value_) {
            // What every reading says of the list: a slip of one reading
            // alone (a key given twice in the old block it reads) is not
            // the list's.
            std::vector<qvpPlistSlip> common;
            for (const qvpPlistSlip& slip : readSlips_)
                if (std::any_of(slips.begin(), slips.end(), [&](const qvpPlistSlip& other) {
                        return other.line == slip.line && other.what == slip.what;
                    }))
                    common.push_back(slip);
            readSlips_.swap(common);
            return true;
        }
        // Two readings differ: named by the first comment they end apart.
        size_t k = 0;
        while (k < readPath_.size() && k < path_.size() && readPath_[k].at == path_[k].at &&
               readPath_[k].end == path_[k].end)
            ++k;
        const Choice& a = readPath_[std::min(k, readPath_.size() - 1)];
        const Choice& b = path_[std::min(k, path_.size() - 1)];
        std::string where;
        const qvpPlist *da = nullptr, *db = nullptr;
        qvpPlistFirstDifference(&value_, &value, where, da, db);
        different_ = "not a property list: line " + std::to_string(Line(a.at)) + ": " + Described(a) + ": " +
                     (where.empty() ? std::string("the list") : where) + " is " + qvpPlistValueShown(da) + " " +
                     EndsAt(a) + ", " + qvpPlistValueShown(db) + " " + EndsAt(b);
        stop_ = Stop::Differ;
        return false;
    }

    std::string EndsAt(const Choice& c) const {
        if (c.endAs.empty()) return "if it runs to the end of the text";
        const std::string line = " on line " + std::to_string(Line(c.end));
        if (c.endAs != "-->") return "if it ends at its \"" + std::string(c.endAs) + "\"" + line;
        return std::string(c.end == c.first ? "if it ends at its first \"-->\"" : "if it ends at the \"-->\"") + line;
    }

    // A comment XML refuses, as a message names it.
    static std::string Described(const Choice& c) {
        if (c.nested) return "a comment that holds \"<!--\"";
        if (c.mistyped != std::string_view::npos)
            return "a comment whose end may be its \"" + std::string(c.mistypedAs) +
                   "\" (a comment ends with \"-->\")";
        if (c.first == std::string_view::npos) return "a comment not closed (a comment ends with \"-->\")";
        return "\"--\" within a comment";
    }

    // The fault where no reading reads: the one fault every reading has,
    // where it stands before the first comment XML refuses (which cannot
    // have made it); else that comment, and what its first reading meets.
    std::string NoneReads() const {
        const std::string prefix = "not a property list: ";
        if (!anySlip_ || (faultsAlike_ && firstFault_.compare(0, prefix.size() + 5, prefix + "line ") == 0 &&
                          std::strtoul(firstFault_.c_str() + prefix.size() + 5, nullptr, 10) < Line(firstSlip_.at)))
            return firstFault_;
        const auto chosen = std::find_if(faultPath_.begin(), faultPath_.end(), [](const Choice& k) { return k.choice; });
        const Choice& c = chosen != faultPath_.end() ? *chosen : faultPath_.empty() ? firstSlip_ : faultPath_.front();
        std::string fault = firstFault_;
        if (fault.compare(0, prefix.size(), prefix) == 0) fault = fault.substr(prefix.size());
        else if (fault == "not a property list") fault = "the list is cut short";
        return prefix + "line " + std::to_string(Line(c.at)) + ": " + Described(c) +
               ": no reading of it keeps the list whole (" + EndsAt(c) + ", " + fault + ")";
    }

    // The slips of the comments of the reading read, each kind said once,
    // on the line of its first comment.
    std::vector<qvpPlistSlip> CommentSlips() const {
        struct Kind {
            size_t line = 0;
            std::string what;
            size_t more = 0;
        };
        Kind kinds[5];
        for (const Choice& c : readPath_) {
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
    const auto outcome = qvpPlistReadWellFormed(bytes, size, value, why, said);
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
