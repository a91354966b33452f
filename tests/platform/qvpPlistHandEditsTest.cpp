// Hand edits of the suite's own settings files, made by a seeded generator
// and judged against XML's readers: where expat reads the edited text as a
// property list, the reader reads it with plistlib's values and says
// nothing (but of a key given twice); where expat refuses it, the judge
// (plist_readings_judge.py) finds its comments and slips itself, writes out
// each reading they allow and has plistlib read them: where all that read
// agree, the reader reads the text with their values, its slips said on the
// lines the judge found them on; where two differ, or none reads, or one
// that reads would leave a key or an entry out through a slip, it refuses
// it, the fault named on the judge's line. A reading in which a comment
// takes in half of a dictionary or an array (two records made one) is no
// meaning; what follows the list never chooses between its readings. Texts
// the judge finds damaged, given one more slip by it (a typo, a word, a
// "-->" or a mistyped end left over, a merge-conflict block) or a second
// note (one whose "-->" was forgotten, one of a mistyped end, one typed in a
// word processor, one with "--" in it, a block commented out, a bare "<!--"
// block holding a note left open), are edits of the table too: one on a
// line some reading leaves live, another reading perhaps holding it in a
// comment, leaves them damaged, and the reader refuses them whatever the
// judge says; one within what every reading holds as a comment leaves their
// verdict as it was.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qvpPlatformTestSupport.h"
#include "qvpPlist.h"

namespace {

// A value as the judge below prints it: numbers by their value (a real by
// its bits), texts and keys in hexadecimal, dictionaries in key order.
std::string Canon(const qvpPlist& v) {
    char buffer[40];
    std::string hex;
    const auto Hex = [&](const std::string& bytes) {
        hex.clear();
        for (const char c : bytes) {
            std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(c));
            hex += buffer;
        }
        return hex;
    };
    switch (v.GetType()) {
    case qvpPlistType::Boolean: return v.GetBoolean() ? "t" : "f";
    case qvpPlistType::Integer: return v.WholeNumber() ? "i" + std::to_string(*v.WholeNumber()) : "i?";
    case qvpPlistType::Real: {
        const double d = v.Number().value_or(0.0);
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        std::snprintf(buffer, sizeof buffer, "r%016" PRIx64, bits);
        return buffer;
    }
    case qvpPlistType::String: return "s" + Hex(v.GetString());
    case qvpPlistType::Data: return "b" + Hex(std::string(v.GetData().begin(), v.GetData().end()));
    case qvpPlistType::Date: return "d" + std::to_string(static_cast<long long>(v.GetDate()));
    case qvpPlistType::Array: {
        std::string out = "[";
        for (const qvpPlist& item : v.GetArray()) out += (out.size() > 1 ? "," : "") + Canon(item);
        return out + "]";
    }
    case qvpPlistType::Dictionary: {
        std::string out = "{";
        for (const auto& [key, item] : v.GetDictionary())
            out += (out.size() > 1 ? "," : "") + Hex(key) + ":" + Canon(item);
        return out + "}";
    }
    case qvpPlistType::None: break;
    }
    return "?";
}

// The three kinds of file the suite writes: the shared settings, the
// records of the desk's monitors, a display's own settings.
std::vector<std::string> SuiteFiles() {
    qvpPlist system = qvpPlist::MakeDictionary();
    system.Set("LuminanceMode", qvpPlist::String("fixed"));
    system.Set("TargetY", qvpPlist::Integer(120));
    system.Set("Lifespan", qvpPlist::Integer(7));
    system.Set("Gamma", qvpPlist::Real(2.2));
    system.Set("Desk", qvpPlist::String("B\xC3\xBCro Proof"));
    system.Set("AutoCheck", qvpPlist::Boolean(true));
    qvpPlist devices = qvpPlist::MakeArray();
    devices.GetArray().push_back(qvpPlist::String("i1Display"));
    devices.GetArray().push_back(qvpPlist::String("PR-650"));
    system.Set("Devices", devices);

    qvpPlist records = qvpPlist::MakeArray();
    for (int k = 0; k < 3; ++k) {
        qvpPlist record = qvpPlist::MakeDictionary();
        record.Set("Serial", qvpPlist::String("QV" + std::to_string(4711 + k)));
        record.Set("Cali", qvpPlist::Boolean(k != 1));
        record.Set("Prof", qvpPlist::String("Display " + std::to_string(k + 1) + ".icc"));
        record.Set("Date", qvpPlist::Date(1766102400.0 + 86400.0 * k));
        record.Set("White", qvpPlist::Real(6500.5));
        record.Set("EDID", qvpPlist::Data({0x00, 0xFF, 0xFF, uint8_t(k), 0x10}));
        records.GetArray().push_back(record);
    }
    qvpPlist monitors = qvpPlist::MakeDictionary();
    monitors.Set("Monitors", records);

    qvpPlist display = qvpPlist::MakeDictionary();
    display.Set("IsCalibrated", qvpPlist::Boolean(true));
    display.Set("CalibratedTargetY", qvpPlist::Integer(120));
    display.Set("CalibratedLuminosityMode", qvpPlist::String("fixed"));
    display.Set("Notes", qvpPlist::String("Gr\xC3\xBC\xC3\x9F" "e"));
    return {qvpPlistToXML(system), qvpPlistToXML(monitors), qvpPlistToXML(display)};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A UTF-8 text with its characters from U+0080 on written as character
// references (references true) or, below U+0100, as ISO-8859-1's bytes.
std::string Recoded(const std::string& text, bool references) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t c = 0;
        const size_t size = qvpUTF8Character(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i, c);
        if (size > 1) out += references ? "&#" + std::to_string(c) + ";" : std::string(1, char(c));
        else out += text[i];
        i += size ? size : 1;
    }
    return out;
}

// An edited text, the class of edit it is and what was done to it; of a
// damaged one given a second slip by the judge, whether the judge's verdict
// of it is the one expected; whether it is damaged whatever the judge says
// (a damaged text given one more slip where a reading leaves it live, and
// the shapes the rule makes damaged).
struct Edit {
    std::string kind;
    std::string what;
    std::string text;
    bool judgeAgrees = true;
    bool damaged = false;
};

// The comment a hand edit adds: its words, and its end.
const char* const kWords[] = {
    "changed on 19.12.",                                      // plain
    "160 -> 120",                                             // an arrow
    "see <!DOCTYPE plist>",                                   // "<!"
    "<key>Old</key><string>1</string>",                       // a key kept for later
    "160 -> 120; kept: <key>Old</key><string>1</string>",     // an arrow over markup
    "a -- b",                                                 // dashes
    "see <!-- the manual",                                    // a comment in it
    "old -- > <key>Old</key><string>1</string>",              // a mistyped end over markup
    "ge\xE4ndert",                                            // a Latin-1 byte
};
const char* const kEnds[] = {"-->", "->", "-- >", "--!>", ""};

enum Place { kBetween, kInText, kAfterList, kBeforeDeclaration };

// A comment of words w and end e at a place of the text.
void Comment(Edit& edit, Place place, int w, int e, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    const std::string end = kEnds[e];
    const std::string comment = std::string("<!-- ") + kWords[w] + (end.empty() ? "" : " " + end);
    edit.what += "comment \"" + comment + "\" at place " + std::to_string(int(place));
    if (place == kBetween) {
        // Before a line of the list's body (after <dict>, before its end)
        // that begins with a tag, the line above ending with one: between
        // two elements, not in a text.
        std::vector<size_t> starts;
        for (size_t k = 4; k + 2 < lines.size(); ++k)
            if (lines[k].find_first_not_of('\t') != std::string::npos && lines[k][lines[k].find_first_not_of('\t')] == '<' &&
                !lines[k - 1].empty() && lines[k - 1].back() == '>')
                starts.push_back(k);
        lines.insert(lines.begin() + long(starts[random() % starts.size()]), comment);
    } else if (place == kInText) {
        std::vector<size_t> strings;
        for (size_t k = 0; k < lines.size(); ++k)
            if (lines[k].find("<string>") != std::string::npos) strings.push_back(k);
        const size_t k = strings[random() % strings.size()];
        lines[k].insert(lines[k].find("<string>") + 8, comment);
    } else if (place == kAfterList) {
        lines.push_back(comment);
    } else {
        lines.insert(lines.begin(), comment);
    }
    edit.text = Joined(lines);
}

// A value's line of the list with another value of its kind (an older one,
// as a block commented out keeps it).
std::string Older(const std::string& line) {
    const size_t open = line.find('<'), close = line.find('>'), end = line.find("</");
    const std::string tag = line.substr(open, close + 1 - open), value = line.substr(close + 1, end - close - 1);
    if (tag == "<true/>") return "<false/>";
    if (tag == "<false/>") return "<true/>";
    std::string older = "old " + value;
    if (tag == "<integer>") older = std::to_string(std::stoll(value) + 40);
    if (tag == "<real>") older = "1.8";
    if (tag == "<date>") older = "2024-03-01T08:00:00Z";
    return tag + older + "</" + tag.substr(1);
}

// A block commented out after a live key and its value: the same key with an
// older value (now and then the same), a note on it before, after or beside
// it, a note in that note now and then, the note's end typed as "-->" or
// mistyped, and the block closed by a note's end or by a lone "-->".
void OldBlock(Edit& edit, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    std::vector<size_t> pairs;  // a key's line, its value on the next, whole
    for (size_t k = 0; k + 1 < lines.size(); ++k)
        if (lines[k].find("<key>") != std::string::npos &&
            (lines[k + 1].find("/>") != std::string::npos ||
             (lines[k + 1].find("</") != std::string::npos && lines[k + 1].find("<data>") == std::string::npos)))
            pairs.push_back(k);
    const size_t k = pairs[random() % pairs.size()];
    const std::string indent = lines[k].substr(0, lines[k].find('<'));
    const std::string key = lines[k].substr(indent.size());
    const std::string value = lines[k + 1].substr(lines[k + 1].find('<'));
    const bool same = random() % 4 == 0;
    const std::string old = indent + key + (same ? value : Older(value));
    const size_t where = random() % 3;   // the note before the old pair, after it, beside it
    const bool nested = random() % 3 == 0;
    const char* const noteEnds[] = {"-->", "-->", "->", "-- >"};
    const std::string noteEnd = noteEnds[random() % 4];
    const bool lone = random() % 2;
    std::vector<std::string> block = {indent + "<!-- old block"};
    std::vector<std::string> note;
    if (where == 2)
        note = {old + (nested ? " <!-- older: <!-- oldest: 100 " + noteEnd + " 140 -->" : " <!-- older: 140 " + noteEnd)};
    else if (nested)
        note = {indent + "<!-- older notes", indent + "\t<!-- oldest: 100 " + noteEnd, indent + "-->"};
    else
        note = {indent + "<!-- older: 140 " + noteEnd};
    if (where == 1) block.push_back(old);
    block.insert(block.end(), note.begin(), note.end());
    if (where == 0) block.push_back(old);
    block.push_back(indent + (lone ? "-->" : "<!-- end of old block -->"));
    lines.insert(lines.begin() + long(k + 2), block.begin(), block.end());
    edit.text = Joined(lines);
    const char* const places[] = {"before", "after", "beside"};
    edit.what += "old block after line " + std::to_string(k + 2) + (same ? ", same value" : "") + ", note " +
                 places[where] + " it" + (nested ? ", nested" : "") + ", note's end \"" + noteEnd + "\", " +
                 (lone ? "a lone end" : "a note's end");
}

// A comment of any of the words and ends at a place.
void AnyComment(Edit& edit, Place place, std::mt19937& random) {
    const auto pick = [&](size_t n) { return size_t(random() % n); };
    const int w = place == kBeforeDeclaration ? 0 : int(pick(9));
    // Half of them closed as XML closes a comment.
    const int e = place == kBeforeDeclaration || pick(2) ? 0 : int(1 + pick(4));
    Comment(edit, place, w, e, random);
}

// Typographic quotes, as a copy from a web page has them: in the
// declaration, the document type, <plist>, or all three (where 3).
void Quotes(Edit& edit, size_t where) {
    std::vector<std::string> lines = Lines(edit.text);
    for (size_t k = 0; k < 3; ++k)
        if (where == k || where == 3) {
            std::string& line = lines[k];
            for (size_t at = line.find('"'), n = 0; at != std::string::npos; at = line.find('"', at), ++n)
                line.replace(at, 1, n % 2 ? "\xE2\x80\x9D" : "\xE2\x80\x9C");
        }
    edit.text = Joined(lines);
    edit.what += "typographic quotes at " + std::to_string(where);
}

// The declaration names another encoding, the text written in it.
void Encoding(Edit& edit, size_t which) {
    const struct {
        const char* name;
        int form;  // 0 UTF-8, 1 ISO-8859-1, 2 character references
    } names[] = {
        {"ISO-8859-1", 1}, {"iso-8859-1", 1}, {"windows-1252", 1}, {"US-ASCII", 2}, {"latin1", 1},
        {"Latin-1", 1},    {"cp1252", 1},     {"ascii", 2},        {"utf8", 0},     {"ISO-8859-15", 2},
        {"iso8859-15", 2}, {"cp1253", 2},     {"macintosh", 2},
    };
    const auto& named = names[which % std::size(names)];
    std::string edited = edit.text;
    edited.replace(edited.find("UTF-8"), 5, named.name);
    edit.text = named.form == 0 ? edited : Recoded(edited, named.form == 2);
    edit.what += std::string("encoding ") + named.name;
}

// The list written twice alike, once and a part, or twice with a value
// edited in one copy.
void Copies(Edit& edit, size_t how, std::mt19937& random) {
    const std::string text = edit.text;
    if (how == 0) {
        edit.text = text + text;
    } else if (how == 1) {
        size_t cut = 1 + random() % (text.size() - 12);
        while ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // at a character's start
        edit.text = text + text.substr(0, cut);
    } else {
        std::string changed = text;
        changed.replace(changed.rfind("<true/>"), 7, "<false/>");
        edit.text = text + changed;
    }
    edit.what += "copies " + std::to_string(how);
}

// Text after the list: a signature, an end-of-file mark, NULs.
void Tail(Edit& edit, size_t how) {
    const char* const tails[] = {"-- \nJohn Smith <john.smith@example.com>\n", "\x1A", "\0\0\0\0"};
    edit.text += std::string(tails[how], how == 2 ? 4 : std::strlen(tails[how]));
    edit.what += "tail " + std::to_string(how);
}

// A line's text after its indent, and its indent.
std::string Trimmed(const std::string& line) {
    const size_t at = line.find_first_not_of('\t');
    return at == std::string::npos ? std::string() : line.substr(at);
}
std::string Indent(const std::string& line) { return line.substr(0, line.find_first_not_of('\t')); }

// The lines of the list's body that a line can be put before, between two
// elements: a tag begins them and one ends the line above (not within a
// <data>'s text), from the first within the root <dict> to its end, at from
// or after. Of them, those not after a key (between it and its value); of
// those, the ones between two values: not after an opening <dict> or
// <array>, nor an end tag themselves.
enum Between { kAnywhere, kNotAfterKey, kBetweenValues };
std::vector<size_t> Betweens(const std::vector<std::string>& lines, size_t from, Between where) {
    std::vector<size_t> at;
    for (size_t k = std::max<size_t>(from, 4); k + 1 < lines.size(); ++k) {
        const std::string here = Trimmed(lines[k]), above = Trimmed(lines[k - 1]);
        if (here.empty() || here[0] != '<' || above.empty() || above.back() != '>') continue;
        if (where != kAnywhere && above.compare(0, 5, "<key>") == 0) continue;
        if (where == kBetweenValues && (here.compare(0, 2, "</") == 0 || above == "<dict>" || above == "<array>"))
            continue;
        at.push_back(k);
    }
    return at;
}

// The lines of the keys whose values are whole on the next line (no
// <data>, <array> or <dict>), at or after from.
std::vector<size_t> Pairs(const std::vector<std::string>& lines, size_t from = 0) {
    std::vector<size_t> pairs;
    for (size_t k = from; k + 1 < lines.size(); ++k)
        if (lines[k].find("<key>") != std::string::npos &&
            (lines[k + 1].find("/>") != std::string::npos ||
             (lines[k + 1].find("</") != std::string::npos && lines[k + 1].find("<data>") == std::string::npos)))
            pairs.push_back(k);
    return pairs;
}

// A block commented out after a live pair whose "<!--" and "-->" balance at
// its lone "-->" (the old pair, and a note of its own within it), live
// pairs after it, and after them a later note (leftover false) or a "-->"
// left over where another block's "<!--" was deleted (leftover true).
void BalancedBlock(Edit& edit, bool leftover, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    std::vector<size_t> pairs = Pairs(lines);
    // A pair with at least one more after it.
    pairs.pop_back();
    const size_t k = pairs[random() % pairs.size()];
    const std::string indent = Indent(lines[k]);
    const std::vector<std::string> block = {indent + "<!--", lines[k], indent + Older(Trimmed(lines[k + 1])),
                                            indent + "<!-- the old panel's -->", indent + "-->"};
    lines.insert(lines.begin() + long(k + 2), block.begin(), block.end());
    // After the block and the live pair that follows it.
    const std::vector<size_t> later = Betweens(lines, k + 2 + block.size() + 2, kNotAfterKey);
    const size_t at = later[random() % later.size()];
    lines.insert(lines.begin() + long(at), Indent(lines[at]) + (leftover ? "-->" : "<!-- set by the night shift -->"));
    edit.text = Joined(lines);
    edit.what += "a balanced block after line " + std::to_string(k + 2) + ", " +
                 (leftover ? "a leftover \"-->\"" : "a later note") + " before line " + std::to_string(at + 1);
}

// A note whose end a word processor typed with a dash before a live pair,
// and (later) a note after the live pairs that follow it.
void TypographicEnd(Edit& edit, bool later, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    const std::vector<size_t> pairs = Pairs(lines);
    const size_t k = pairs[random() % pairs.size()];
    const char* const dashes[] = {"\xE2\x80\x94", "\xE2\x80\x93", "\xE2\x80\x95", "\xE2\x88\x92"};  // — – ― −
    const size_t dash = random() % 4 == 3 ? 2 + random() % 2 : random() % 2;
    lines.insert(lines.begin() + long(k), Indent(lines[k]) + "<!-- the new lamp, since June " + dashes[dash] + ">");
    size_t at = 0;
    if (later) {
        const std::vector<size_t> after = Betweens(lines, k + 3, kNotAfterKey);
        at = after[random() % after.size()];
        lines.insert(lines.begin() + long(at), Indent(lines[at]) + "<!-- checked in July -->");
    }
    edit.text = Joined(lines);
    edit.what += "a note ended by dash " + std::to_string(dash) + " before line " + std::to_string(k + 1) +
                 (later ? ", a later note before line " + std::to_string(at + 1) : "");
}

// In the monitors' file: a note left open before a record, and a note
// within that record, before one of its keys.
void OpenNoteBeforeRecord(Edit& edit, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    std::vector<size_t> records;
    for (size_t k = 6; k < lines.size(); ++k)
        if (lines[k] == "\t\t<dict>") records.push_back(k);
    const size_t r = records[random() % records.size()];
    std::vector<size_t> keys;
    for (size_t k = r + 1; lines[k] != "\t\t</dict>"; ++k)
        if (lines[k].find("<key>") != std::string::npos) keys.push_back(k);
    const size_t key = keys[random() % keys.size()];
    lines.insert(lines.begin() + long(key), "\t\t\t<!-- checked in May -->");
    lines.insert(lines.begin() + long(r), "\t\t<!-- the office panel, since March");
    edit.text = Joined(lines);
    edit.what += "a note left open before the record at line " + std::to_string(r + 1) + ", a note before line " +
                 std::to_string(key + 2);
}

// A line of its own between two values (how 0: a mark, 1: a word) or
// between a key and its value (2: a quote).
void Stray(Edit& edit, size_t how, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    const char* const marks[] = {"\"",           "\xE2\x80\x9D", "\xE2\x80\x9C", "\xE2\x80\x9E", "\xE2\x80\x98",
                                 "\xE2\x80\x99", "-",            "--",           ";",            "\xE2\x80\x94",
                                 "\xE2\x80\x93", "\xE2\x80\xA6", "\xC2\xB7",     "\xE2\x80\xA2"};  // — – … · •
    const char* const quotes[] = {"\"", "\xE2\x80\x9D"};
    std::string text;
    size_t k = 0;
    if (how < 2) {
        const std::vector<size_t> at = Betweens(lines, 0, kBetweenValues);
        k = at[random() % at.size()];
        text = how == 0 ? marks[random() % std::size(marks)] : "later";
    } else {
        const std::vector<size_t> pairs = Pairs(lines);
        k = pairs[random() % pairs.size()] + 1;
        text = quotes[random() % 2];
    }
    lines.insert(lines.begin() + long(k), Indent(lines[k]) + text);
    edit.text = Joined(lines);
    edit.what += "\"" + text + "\" before line " + std::to_string(k + 1) + (how == 2 ? ", after a key" : "");
}

// A paste: every tab turned into blanks no one tells from a space (how 0 to
// 5), or "&#160;" or "&#13;" on a line of their own between two values.
void Paste(Edit& edit, size_t how, std::mt19937& random) {
    const char* const blanks[] = {"\xC2\xA0\xC2\xA0", "&nbsp;", "\xE2\x80\x89", "\xE2\x80\xAF", "\xE3\x80\x80",
                                  "\xE2\x80\x8B"};
    if (how < std::size(blanks)) {
        std::string pasted;
        for (const char c : edit.text) pasted += c == '\t' ? std::string(blanks[how]) : std::string(1, c);
        edit.text = pasted;
        edit.what += "every tab pasted as blank " + std::to_string(how);
        return;
    }
    std::vector<std::string> lines = Lines(edit.text);
    const std::vector<size_t> at = Betweens(lines, 0, kBetweenValues);
    const size_t k = at[random() % at.size()];
    const std::string reference = how == std::size(blanks) ? "&#160;" : "&#13;";
    lines.insert(lines.begin() + long(k), Indent(lines[k]) + reference);
    edit.text = Joined(lines);
    edit.what += "\"" + reference + "\" before line " + std::to_string(k + 1);
}

// More than 64 readings: comments of a mistyped end before their "-->",
// each two readings, between the list's elements.
void ManyReadings(Edit& edit, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    const size_t count = 7 + random() % 4;
    for (size_t n = 0; n < count; ++n) {
        const std::vector<size_t> at = Betweens(lines, 0, kAnywhere);
        const size_t k = at[random() % at.size()];
        lines.insert(lines.begin() + long(k), Indent(lines[k]) + "<!-- a -- > b -->");
    }
    edit.text = Joined(lines);
    edit.what += std::to_string(count) + " comments \"<!-- a -- > b -->\"";
}

// A display set-up file in the suite's layout (qvpPlistToXML): its displays,
// each with its place, profile and panel.
std::string SetUpFile() {
    qvpPlist displays = qvpPlist::MakeArray();
    for (int k = 0; k < 2; ++k) {
        qvpPlist panel = qvpPlist::MakeDictionary();
        panel.Set("Maker", qvpPlist::String("QVL"));
        panel.Set("Name", qvpPlist::String(k == 0 ? "Qorvel Proof" : "Qorvel Office"));
        panel.Set("Serial", qvpPlist::String("QP000" + std::to_string(k + 1)));
        qvpPlist display = qvpPlist::MakeDictionary();
        display.Set("ID", qvpPlist::Integer(k + 1));
        display.Set("Main", qvpPlist::Boolean(k == 0));
        display.Set("Panel", panel);
        display.Set("Profile", qvpPlist::String("Display " + std::to_string(k + 1) + ".icc"));
        display.Set("X", qvpPlist::Integer(1920 * k));
        display.Set("Y", qvpPlist::Integer(0));
        displays.GetArray().push_back(display);
    }
    qvpPlist setUp = qvpPlist::MakeDictionary();
    setUp.Set("Displays", displays);
    return qvpPlistToXML(setUp);
}

// A value's line with its end tag mistyped, a letter short ("</strin>").
std::string Mistyped(const std::string& line) {
    const size_t end = line.rfind("</");
    std::string typo = line;
    typo.erase(line.find('>', end) - 1, 1);
    return typo;
}

// The pairs a later line can follow: a key's line whose value is whole on
// the next line, with at least two more such pairs after it.
std::vector<size_t> PairsWithMore(const std::vector<std::string>& lines) {
    std::vector<size_t> pairs = Pairs(lines);
    pairs.resize(pairs.size() > 2 ? pairs.size() - 2 : 0);
    return pairs;
}

// A block commented out after a live pair whose "<!--" and "-->" balance at
// its lone "-->", with text after its note that a reading ending the block
// there meets: words (how 0), the old key with a note beside it and its
// value on the next line (1), or the old pair with its value's end tag
// mistyped (2).
void BlockText(Edit& edit, size_t how, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    std::vector<size_t> pairs;
    for (const size_t k : Pairs(lines))
        if (how < 2 || lines[k + 1].find("</") != std::string::npos) pairs.push_back(k);
    const size_t k = pairs[random() % pairs.size()];
    const std::string indent = Indent(lines[k]), key = Trimmed(lines[k]);
    const std::string old = Older(Trimmed(lines[k + 1]));
    std::vector<std::string> block = {indent + "<!--"};
    if (random() % 2) block.push_back(indent + "The winter setting.");
    if (how == 0) {
        block.push_back(indent + "<!-- ask before changing -->");
        // The old value's text (or its element's name: "true").
        const size_t open = old.find('>'), close = old.rfind("</");
        const std::string value = close == std::string::npos || close < open
                                      ? old.substr(1, old.find('/') - 1)
                                      : old.substr(open + 1, close - open - 1);
        block.push_back(indent + key.substr(5, key.size() - 11) + " was " + value + " then.");
    } else if (how == 1) {
        block.push_back(indent + key + " <!-- was 140 -->");
        block.push_back(indent + old);
    } else {
        block.push_back(indent + "<!-- before the audit -->");
        block.push_back(indent + key);
        block.push_back(indent + Mistyped(old));
    }
    block.push_back(indent + "-->");
    lines.insert(lines.begin() + long(k + 2), block.begin(), block.end());
    edit.text = Joined(lines);
    const char* const hows[] = {"words", "a key with a note beside it", "a value mistyped"};
    edit.what += std::string("a balanced block after line ") + std::to_string(k + 2) + ", after its note " + hows[how];
}

// A note whose "-->" was forgotten: a note of its own line before a live
// pair (how 0); or a "<!--" alone before an old pair after it, the block's
// "-->" taken away (1: a "<!--" with nothing after it on its line opens a
// block, never a note whose "-->" was forgotten, and ended at the later
// note it takes in the live pairs after the old one); a later note after
// live pairs that follow.
void ForgottenEnd(Edit& edit, size_t how, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    const std::vector<size_t> pairs = PairsWithMore(lines);
    const size_t k = pairs[random() % pairs.size()];
    const std::string indent = Indent(lines[k]);
    size_t after = k;
    if (how == 0) {
        lines.insert(lines.begin() + long(k), indent + "<!-- brighter for the new room");
        after = k + 3;
    } else {
        const std::vector<std::string> block = {indent + "<!--", lines[k], indent + Older(Trimmed(lines[k + 1]))};
        lines.insert(lines.begin() + long(k + 2), block.begin(), block.end());
        after = k + 2 + block.size() + 2;
    }
    const std::vector<size_t> later = Betweens(lines, after, kNotAfterKey);
    const size_t at = later[random() % later.size()];
    lines.insert(lines.begin() + long(at), Indent(lines[at]) + "<!-- set by the night shift -->");
    edit.text = Joined(lines);
    edit.what += std::string(how == 0 ? "a note without its \"-->\" before line "
                                      : "\"<!--\" and an old pair after line ") +
                 std::to_string(k + 1) + ", a later note before line " + std::to_string(at + 1);
}

// The records of a file of records, or the panels of a set-up file: the
// lines of each one's "<dict>" and "</dict>".
std::vector<std::pair<size_t, size_t>> Records(const std::vector<std::string>& lines, bool panels) {
    std::vector<std::pair<size_t, size_t>> records;
    const std::string indent = panels ? "\t\t\t" : "\t\t";
    for (size_t k = 1; k < lines.size(); ++k)
        if (lines[k] == indent + "<dict>" && (!panels || lines[k - 1] == indent + "<key>Panel</key>")) {
            size_t end = k;
            while (lines[end] != indent + "</dict>") ++end;
            records.emplace_back(k, end);
        }
    return records;
}

// A note whose "-->" was forgotten between two pairs of a record (a
// monitor's record, or a display's panel in the set-up file), and a note
// between two pairs of the next.
void ForgottenInRecord(Edit& edit, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    const bool panels = lines[4].find("Displays") != std::string::npos;
    const std::vector<std::pair<size_t, size_t>> records = Records(lines, panels);
    const size_t r = random() % (records.size() - 1);
    // Before a key of the record after its first pair, and before a key of
    // the next one.
    const auto Key = [&](std::pair<size_t, size_t> record) {
        std::vector<size_t> keys;
        for (size_t k = record.first + 3; k < record.second; ++k)
            if (Trimmed(lines[k]).compare(0, 5, "<key>") == 0) keys.push_back(k);
        return keys[random() % keys.size()];
    };
    const size_t note = Key(records[r + 1]), open = Key(records[r]);
    lines.insert(lines.begin() + long(note), Indent(lines[note]) + "<!-- checked -->");
    lines.insert(lines.begin() + long(open), Indent(lines[open]) + "<!-- the lamp was changed in March");
    edit.text = Joined(lines);
    edit.what += std::string("a note without its \"-->\" before line ") + std::to_string(open + 1) + " in " +
                 (panels ? "a panel" : "a record") + ", a note before line " + std::to_string(note + 2) +
                 " in the next";
}

// A note ended by a mistyped end over an old pair after a live one, then a
// fault after live pairs (a word alone on its line, or a value's end tag
// mistyped), then a later note.
void MistypedEndThenFault(Edit& edit, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    const std::vector<size_t> pairs = PairsWithMore(lines);
    const size_t k = pairs[random() % pairs.size()];
    const std::string indent = Indent(lines[k]);
    const char* const ends[] = {"->", "-- >", "--!>", "\xE2\x80\x94>"};
    const std::string end = ends[random() % std::size(ends)];
    const std::vector<std::string> block = {indent + "<!-- old value " + end, lines[k],
                                            indent + Older(Trimmed(lines[k + 1]))};
    lines.insert(lines.begin() + long(k + 2), block.begin(), block.end());
    // After the live pair that follows the note: a word between two values,
    // or a value with an end tag.
    const std::vector<size_t> words = Betweens(lines, k + 2 + block.size() + 2, kBetweenValues);
    std::vector<size_t> values;
    for (const size_t p : Pairs(lines, k + 2 + block.size() + 2))
        if (lines[p + 1].find("</") != std::string::npos) values.push_back(p + 1);
    const bool word = values.empty() || (random() % 2 && !words.empty());
    size_t fault = 0;
    if (word) {
        fault = words[random() % words.size()];
        lines.insert(lines.begin() + long(fault), Indent(lines[fault]) + "later");
    } else {
        fault = values[random() % values.size()];
        lines[fault] = Mistyped(lines[fault]);
    }
    const std::vector<size_t> later = Betweens(lines, fault + 1, kNotAfterKey);
    const size_t at = later[random() % later.size()];
    lines.insert(lines.begin() + long(at), Indent(lines[at]) + "<!-- checked -->");
    edit.text = Joined(lines);
    edit.what += "a note ended by \"" + end + "\" after line " + std::to_string(k + 2) + ", " +
                 (word ? "a word" : "a value mistyped") + " on line " + std::to_string(fault + 1) +
                 ", a later note before line " + std::to_string(at + 1);
}

// A comment of XML over the start of a dictionary or an array and its
// first entry: from the key's line where it is a key's value (a set-up
// file's panel, the system's devices), else on a line of its own before it
// (a record in an array of records).
void CommentOverStart(Edit& edit, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    std::vector<size_t> starts;  // a "<dict>" or "<array>" line below the root, its first entry whole
    for (size_t k = 5; k + 2 < lines.size(); ++k) {
        const std::string line = Trimmed(lines[k]), next = Trimmed(lines[k + 1]);
        const bool pair = next.compare(0, 5, "<key>") == 0 && lines[k + 2].find("<data>") == std::string::npos &&
                          lines[k + 2].find("<dict>") == std::string::npos &&
                          lines[k + 2].find("<array>") == std::string::npos;
        const bool entry = next.find("</") != std::string::npos;
        if ((line == "<dict>" && pair) || (line == "<array>" && entry)) starts.push_back(k);
    }
    const size_t k = starts[random() % starts.size()];
    const bool keyed = Trimmed(lines[k - 1]).compare(0, 5, "<key>") == 0;
    const size_t from = keyed ? k - 1 : k, to = Trimmed(lines[k]) == "<dict>" ? k + 3 : k + 2;
    edit.what += "a comment from line " + std::to_string(from + 1) + " over \"" + Trimmed(lines[k]) +
                 "\" and its first entry";
    lines.insert(lines.begin() + long(to), Indent(lines[from]) + "-->");
    lines.insert(lines.begin() + long(from), Indent(lines[from]) + "<!-- the old panel, replaced");
    edit.text = Joined(lines);
}

// Behind a note XML refuses for its "--", a note whose "-->" was forgotten
// over pairs, a later note after them, and a value's end tag mistyped in
// between: in a live pair (old false), or in an old pair of a live key
// after it (old true: no key of the list then rests on where the note
// ends). Ended where its line ends, the pairs are live and the typo a fault
// past that end, whichever comment XML refuses comes first: damaged at the
// typo.
void ForgottenBehindNote(Edit& edit, bool old) {
    std::vector<std::string> lines = Lines(edit.text);
    const std::vector<size_t> pairs = PairsWithMore(lines);
    // The first pair whose value has an end tag, and the next such of its
    // dictionary (at its indent).
    const auto tagged = [&](size_t k) { return lines[k + 1].find("</") != std::string::npos; };
    const size_t k = *std::find_if(pairs.begin(), pairs.end(), tagged);
    const std::string indent = Indent(lines[k]);
    const std::vector<std::string> notes = {indent + "<!-- a -- b -->", indent + "<!-- brighter for the new room"};
    const std::string night = indent + "<!-- set by the night shift -->";
    if (old) {
        std::vector<std::string> block = notes;
        block.insert(block.end(), {lines[k], indent + Mistyped(Older(Trimmed(lines[k + 1]))), night});
        lines.insert(lines.begin() + long(k + 2), block.begin(), block.end());
        edit.what += "a \"--\" note, a forgotten \"-->\" over an old pair mistyped after line " + std::to_string(k + 2);
    } else {
        const std::vector<size_t> after = Pairs(lines, k + 2);
        const size_t q = *std::find_if(after.begin(), after.end(),
                                       [&](size_t p) { return Indent(lines[p]) == indent && tagged(p); });
        lines[q + 1] = Mistyped(lines[q + 1]);
        lines.insert(lines.begin() + long(q + 2), night);
        lines.insert(lines.begin() + long(k), notes.begin(), notes.end());
        edit.what += "a \"--\" note, a forgotten \"-->\" before line " + std::to_string(k + 1) + ", a typo on line " +
                     std::to_string(q + 2);
    }
    edit.text = Joined(lines);
}

// The ends a hand edit mistypes for "-->": the dashes a word processor
// puts for "--" (— – ― −), and the slips of ASCII.
const char* const kMistypedEnds[] = {"\xE2\x80\x94>", "\xE2\x80\x93>", "\xE2\x80\x95>", "\xE2\x88\x92>",
                                     "->",              "-- >",            "--!>"};

// The lines of an entry's own keys (of a record, or of a display; not of a
// dictionary within it) after its first pair, and of those whose value is
// whole on the next line, the value's.
std::vector<size_t> OwnKeys(const std::vector<std::string>& lines, std::pair<size_t, size_t> entry) {
    std::vector<size_t> keys;
    const std::string key = Indent(lines[entry.first]) + "\t<key>";
    for (size_t k = entry.first + 3; k < entry.second; ++k)
        if (lines[k].compare(0, key.size(), key) == 0) keys.push_back(k);
    return keys;
}
std::vector<size_t> OwnValues(const std::vector<std::string>& lines, std::pair<size_t, size_t> entry) {
    std::vector<size_t> values;
    for (const size_t k : OwnKeys(lines, entry))
        if (lines[k + 1].find("/>") != std::string::npos ||
            (lines[k + 1].find("</") != std::string::npos && lines[k + 1].find("<data>") == std::string::npos))
            values.push_back(k + 1);
    return values;
}

// A comment that meets two entries of a records store or of a set-up
// file's displays (two records, two displays): a note of a mistyped end in
// one entry and another in the next (how 0: each ends at its own end, and
// ending the first at the next one's makes two entries one, no meaning);
// a note of a mistyped end in one and a mistyped end left over at the end
// of a value's line in the next, its "<!--" deleted (1: ended at its own
// end, the leftover is words no list holds; ended at the leftover, two
// entries made one); a pair commented out on one line by a mistyped end in
// one and a "-->" left over in the next (2: the comment balances at the
// leftover, and ended there it makes two entries one; XML reads it, two
// entries made one, where its mistyped end holds no "--"). Whether the rule
// makes it damaged whatever the judge says.
bool TwoEntries(Edit& edit, size_t how, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    const std::vector<std::pair<size_t, size_t>> entries = Records(lines, false);
    const size_t r = random() % (entries.size() - 1);
    const std::string first = kMistypedEnds[random() % std::size(kMistypedEnds)];
    const std::string second = kMistypedEnds[random() % std::size(kMistypedEnds)];
    const std::vector<size_t> keys = OwnKeys(lines, entries[r]), next = OwnKeys(lines, entries[r + 1]);
    const size_t at = keys[random() % keys.size()];
    if (how == 0) {
        const size_t later = next[random() % next.size()];
        lines.insert(lines.begin() + long(later), Indent(lines[later]) + "<!-- the new lamp " + second);
        lines.insert(lines.begin() + long(at), Indent(lines[at]) + "<!-- checked in July " + first);
        edit.what += "a note ended by \"" + first + "\" before line " + std::to_string(at + 1) + ", one ended by \"" +
                     second + "\" before line " + std::to_string(later + 1) + " in the next entry";
    } else if (how == 1) {
        const std::vector<size_t> values = OwnValues(lines, entries[r + 1]);
        const size_t value = values[random() % values.size()];
        lines[value] += " " + second;
        lines.insert(lines.begin() + long(at), Indent(lines[at]) + "<!-- checked in July " + first);
        edit.what += "a note ended by \"" + first + "\" before line " + std::to_string(at + 1) + ", \"" + second +
                     "\" left over at the end of line " + std::to_string(value + 1) + " in the next entry";
    } else {
        const std::vector<size_t> values = OwnValues(lines, entries[r]);
        const size_t value = values[random() % values.size()];
        const size_t later = next[random() % next.size()];
        lines.insert(lines.begin() + long(later), Indent(lines[later]) + "-->");
        lines[value - 1] =
            Indent(lines[value - 1]) + "<!-- " + Trimmed(lines[value - 1]) + " " + Trimmed(lines[value]) + " " + first;
        lines.erase(lines.begin() + long(value));
        edit.what += "the pair on line " + std::to_string(value) + " commented out by \"" + first +
                     "\", a \"-->\" left over before line " + std::to_string(later + 1) + " in the next entry";
    }
    edit.text = Joined(lines);
    return how == 1 || (how == 2 && first.find("--") != std::string::npos);
}

// A record's or a display's whole entry commented out with a slip: "<!--"
// (alone, or with words) before its "<dict>", its "</dict>" line ending
// with a mistyped end. No entry vanishes through a slip.
void EntryCommentedOut(Edit& edit, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    const std::vector<std::pair<size_t, size_t>> entries = Records(lines, false);
    const auto [start, end] = entries[random() % entries.size()];
    const std::string mistyped = kMistypedEnds[random() % std::size(kMistypedEnds)];
    const std::string opening = random() % 2 ? "<!--" : "<!-- replaced in March";
    lines[end] += " " + mistyped;
    lines.insert(lines.begin() + long(start), Indent(lines[start]) + opening);
    edit.text = Joined(lines);
    edit.what += "the entry on lines " + std::to_string(start + 1) + "-" + std::to_string(end + 1) +
                 " commented out by \"" + opening + "\" and \"" + mistyped + "\"";
}

// A bare "<!--" (nothing but blanks after it on its line) opening a block
// over an old pair after a live one of an entry, a note left open on its
// key's line, the block ended by "-->": a block, never a note whose "-->"
// was forgotten.
void BareBlockInEntry(Edit& edit, std::mt19937& random) {
    std::vector<std::string> lines = Lines(edit.text);
    const std::vector<std::pair<size_t, size_t>> entries = Records(lines, false);
    const std::pair<size_t, size_t> entry = entries[random() % entries.size()];
    const std::vector<size_t> values = OwnValues(lines, entry);
    const size_t value = values[random() % values.size()];
    const std::string indent = Indent(lines[value]);
    const std::vector<std::string> block = {indent + (random() % 3 ? "<!--" : "<!-- "),
                                            lines[value - 1] + " <!-- was so before the audit",
                                            indent + Older(Trimmed(lines[value])), indent + "-->"};
    lines.insert(lines.begin() + long(value + 1), block.begin(), block.end());
    edit.text = Joined(lines);
    edit.what += "a bare \"<!--\" block over an old pair after line " + std::to_string(value + 1) +
                 ", a note left open on its key's line";
}

// The whole file pasted again after its "</plist>": with a note of a
// mistyped end over an old pair after a live one of an entry and a later
// note after it in the list (how 0: the list's own readings differ,
// whatever the copy holds); with a note left open before a pair of an
// entry in the list, and a note in the copy (1: ended at the copy's note it
// runs through the list's end; ended where its line ends it is never read
// alone).
void ListAgain(Edit& edit, size_t how, std::mt19937& random) {
    const std::string original = edit.text;
    std::vector<std::string> lines = Lines(original);
    const std::vector<std::pair<size_t, size_t>> entries = Records(lines, false);
    const std::pair<size_t, size_t> entry = entries[random() % entries.size()];
    if (how == 0) {
        const std::vector<size_t> values = OwnValues(lines, entry);
        const size_t value = values[random() % values.size()];
        const std::string indent = Indent(lines[value]);
        const std::string end = kMistypedEnds[random() % std::size(kMistypedEnds)];
        const std::vector<std::string> block = {indent + "<!-- old value " + end, lines[value - 1],
                                                indent + Older(Trimmed(lines[value])),
                                                indent + "<!-- since the new lamp -->"};
        lines.insert(lines.begin() + long(value + 1), block.begin(), block.end());
        edit.text = Joined(lines) + original;
        edit.what += "a note ended by \"" + end + "\" over an old pair after line " + std::to_string(value + 1) +
                     ", a later note; the list pasted again";
    } else {
        const std::vector<size_t> keys = OwnKeys(lines, entry);
        const size_t at = keys[random() % keys.size()];
        lines.insert(lines.begin() + long(at), Indent(lines[at]) + "<!-- the office panel, since March");
        std::vector<std::string> copy = Lines(original);
        const std::vector<std::pair<size_t, size_t>> copied = Records(copy, false);
        const std::vector<size_t> later = OwnKeys(copy, copied[random() % copied.size()]);
        const size_t note = later[random() % later.size()];
        copy.insert(copy.begin() + long(note), Indent(copy[note]) + "<!-- checked -->");
        edit.text = Joined(lines) + Joined(copy);
        edit.what += "a note left open before line " + std::to_string(at + 1) +
                     "; the list pasted again, a note before its line " + std::to_string(note + 1);
    }
}

}  // namespace

TEST(qvpPlist, HandEditsAreReadAsXMLReadsThemOrAsTheirReadingsAgree) {
    // Every edit starts from a file as the suite writes it: its document
    // type, then each key and each value on a line of its own, indented by
    // a tab for each level (a <data>'s text too).
    const std::vector<std::string> files = SuiteFiles();
    const std::string setUp = SetUpFile();
    std::vector<std::string> every = files;
    every.push_back(setUp);
    for (const std::string& file : every) {
        qvpPlist read;
        ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(file.data()), file.size(), read)) << file;
        const std::vector<std::string> lines = Lines(file);
        ASSERT_GT(lines.size(), 6u);
        ASSERT_EQ(lines[1].compare(0, 15, "<!DOCTYPE plist"), 0) << file;
        ASSERT_EQ(lines[3], "<dict>") << file;
        for (size_t k = 4; k + 2 < lines.size(); ++k) {
            const std::string line = Trimmed(lines[k]);
            ASSERT_FALSE(Indent(lines[k]).empty()) << lines[k];
            ASSERT_EQ(Indent(lines[k]).find_first_not_of('\t'), std::string::npos) << lines[k];
            const size_t tags = size_t(std::count(line.begin(), line.end(), '<'));
            ASSERT_TRUE(tags == 0 || tags == 1 || (tags == 2 && line.find("</") != std::string::npos)) << lines[k];
        }
    }
    std::mt19937 random(20261219);
    std::vector<Edit> edits;
    const auto pick = [&](size_t n) { return size_t(random() % n); };
    // The line ends of another system, now and then.
    const auto LineEnds = [&](Edit& edit) {
        const size_t ends = pick(3);
        if (ends > 0) {
            std::string converted;
            for (const char c : edit.text) converted += c != '\n' ? std::string(1, c) : ends == 1 ? "\r\n" : "\r";
            edit.text = converted;
            edit.what += ends == 1 ? ", CR LF" : ", CR";
        }
    };
    for (int round = 0; round < 3000; ++round) {
        Edit edit;
        edit.text = files[pick(files.size())];
        const size_t kind = pick(14);
        const char* const kinds[] = {"comment", "comment", "comment", "comment", "comment", "quotes", "encoding",
                                     "copies", "tail", "tail", "old block", "old block", "two slips", "two slips"};
        edit.kind = kinds[kind];
        if (kind < 5) {
            AnyComment(edit, Place(pick(4)), random);
        } else if (kind == 5) {
            Quotes(edit, pick(4));
        } else if (kind == 6) {
            Encoding(edit, pick(13));
        } else if (kind == 7) {
            Copies(edit, pick(3), random);
        } else if (kind < 10) {
            Tail(edit, pick(3));
        } else if (kind < 12) {
            OldBlock(edit, random);
        } else {
            // Two slips in one file: a comment (or an old block) and another
            // comment at another place, typographic quotes, another encoding
            // or text after the list. The declaration's edits come first, the
            // text after the list last, as a hand edit would make them.
            const size_t other = pick(5);
            if (other == 2) {
                Quotes(edit, pick(4));
                edit.what += "; ";
            } else if (other == 3) {
                Encoding(edit, pick(13));
                edit.what += "; ";
            }
            const Place place = Place(pick(4));
            if (pick(4) == 0) {
                OldBlock(edit, random);
            } else {
                AnyComment(edit, place, random);
            }
            if (other < 2) {
                edit.what += "; ";
                AnyComment(edit, Place((place + 1 + pick(3)) % 4), random);
            }
            if (other == 4) {
                edit.what += "; ";
                if (pick(2)) Tail(edit, pick(3));
                else Copies(edit, pick(3), random);
            }
        }
        LineEnds(edit);
        edits.push_back(std::move(edit));
    }
    // The shapes of hand edits each a class: a block commented out whose
    // "<!--" and "-->" balance, then live pairs and a later note (read) or a
    // leftover "-->" (damaged); a note ended by a typographic dash, alone
    // (read) or with a later note (damaged); in the monitors' file a note
    // left open before a record with a note in it (damaged); a stray mark
    // (read past), word (damaged) or quote between a key and its value
    // (damaged); pastes of blanks no one tells from a space (read); a text
    // of more than 64 readings (damaged).
    std::mt19937 shapes(20261220);
    const auto From = [&](const char* kind, size_t file) {
        Edit edit;
        edit.kind = kind;
        edit.text = files[file];
        edit.what = "file " + std::to_string(file) + ": ";
        return edit;
    };
    for (int round = 0; round < 100; ++round) {
        for (const bool leftover : {false, true}) {
            Edit edit = From(leftover ? "leftover end" : "balanced block", shapes() % files.size());
            BalancedBlock(edit, leftover, shapes);
            LineEnds(edit);
            edits.push_back(std::move(edit));
        }
        for (const bool later : {false, true}) {
            Edit edit = From(later ? "dash end, later note" : "dash end", shapes() % files.size());
            TypographicEnd(edit, later, shapes);
            LineEnds(edit);
            edits.push_back(std::move(edit));
        }
        if (round % 2 == 0) {
            Edit edit = From("open note", 1);
            OpenNoteBeforeRecord(edit, shapes);
            LineEnds(edit);
            edits.push_back(std::move(edit));
        }
        for (size_t how = 0; how < 3; ++how) {
            const char* const kinds[] = {"stray mark", "stray word", "quote after key"};
            Edit edit = From(kinds[how], shapes() % files.size());
            Stray(edit, how, shapes);
            LineEnds(edit);
            edits.push_back(std::move(edit));
        }
        {
            Edit edit = From("paste", shapes() % files.size());
            Paste(edit, shapes() % 8, shapes);
            LineEnds(edit);
            edits.push_back(std::move(edit));
        }
        if (round % 5 == 0) {
            Edit edit = From("many readings", shapes() % files.size());
            ManyReadings(edit, shapes);
            LineEnds(edit);
            edits.push_back(std::move(edit));
        }
    }

    // The shapes of a note's text and of a forgotten "-->", each a class: a
    // balanced block with words, a key with a note beside it or a value
    // mistyped after its note (read); a note whose "-->" was forgotten, and
    // a later note, in every kind of file, and within a record or a panel
    // and the next one (damaged); a note ended by a mistyped end, a word or
    // a typo after it and a later note (damaged at the fault); a comment of
    // XML over a record's or a list's start and its first entry (damaged at
    // the comment).
    std::mt19937 more(20261221);
    const auto Edited = [&](const char* kind, const std::string& file, size_t which) {
        Edit edit;
        edit.kind = kind;
        edit.text = file;
        edit.what = "file " + std::to_string(which) + ": ";
        return edit;
    };
    // The line ends of another system, now and then.
    const auto OtherEnds = [&](Edit& edit) {
        const size_t ends = more() % 3;
        if (ends > 0) {
            std::string converted;
            for (const char c : edit.text) converted += c != '\n' ? std::string(1, c) : ends == 1 ? "\r\n" : "\r";
            edit.text = converted;
            edit.what += ends == 1 ? ", CR LF" : ", CR";
        }
    };
    for (int round = 0; round < 100; ++round) {
        {
            const size_t file = more() % every.size();
            Edit edit = Edited("block, text after note", every[file], file);
            BlockText(edit, size_t(round % 3), more);
            OtherEnds(edit);
            edits.push_back(std::move(edit));
        }
        {
            const size_t file = size_t(round) % every.size();
            Edit edit = Edited("forgotten end", every[file], file);
            ForgottenEnd(edit, more() % 2, more);
            OtherEnds(edit);
            edits.push_back(std::move(edit));
        }
        {
            const size_t file = round % 2 ? 1 : every.size() - 1;
            Edit edit = Edited("forgotten end, record", every[file], file);
            ForgottenInRecord(edit, more);
            OtherEnds(edit);
            edits.push_back(std::move(edit));
        }
        {
            const size_t file = more() % every.size();
            Edit edit = Edited("mistyped end, fault", every[file], file);
            MistypedEndThenFault(edit, more);
            OtherEnds(edit);
            edits.push_back(std::move(edit));
        }
        {
            // The files with a dictionary or an array below the root.
            const size_t choices[] = {0, 1, every.size() - 1};
            const size_t file = choices[more() % 3];
            Edit edit = Edited("comment over a start", every[file], file);
            CommentOverStart(edit, more);
            OtherEnds(edit);
            edits.push_back(std::move(edit));
        }
    }
    // A forgotten "-->" behind a "--" note, a typo past its line's end, in
    // every kind of file: damaged whatever the judge says (the line's end is
    // the first end of every comment XML refuses, not the first one's alone).
    for (size_t file = 0; file < every.size(); ++file)
        for (const bool old : {false, true}) {
            Edit edit = Edited("forgotten, behind note", every[file], file);
            ForgottenBehindNote(edit, old);
            edit.damaged = true;
            edits.push_back(std::move(edit));
        }

    // Comments that meet two entries, in the records store and in the set-up
    // file's displays, each a class: a note of a mistyped end in one entry
    // and one in the next (read: ending the first at the next one's makes
    // two entries one, no meaning); a mistyped end left over in the next
    // (damaged at the leftover); a pair commented out by a mistyped end and a
    // "-->" left over in the next (damaged); an entry commented out with a
    // mistyped end (damaged: no entry vanishes through a slip); a bare
    // "<!--" block over an old pair, a note left open in it (read: a block,
    // never a forgotten "-->"); the list pasted again after a note of a
    // mistyped end over an old pair and a later note (damaged: what follows
    // the list never chooses between its readings), or after a note left
    // open, a note in the copy (damaged).
    std::mt19937 two(20261223);
    const auto TwoEnds = [&](Edit& edit) {
        const size_t ends = two() % 3;
        if (ends > 0) {
            std::string converted;
            for (const char c : edit.text) converted += c != '\n' ? std::string(1, c) : ends == 1 ? "\r\n" : "\r";
            edit.text = converted;
            edit.what += ends == 1 ? ", CR LF" : ", CR";
        }
    };
    for (int round = 0; round < 24; ++round) {
        for (const size_t file : {size_t(1), every.size() - 1}) {
            for (size_t how = 0; how < 3; ++how) {
                const char* const kinds[] = {"two entries, own ends", "two entries, leftover", "two entries, pair"};
                Edit edit = Edited(kinds[how], every[file], file);
                edit.damaged = TwoEntries(edit, how, two);
                TwoEnds(edit);
                edits.push_back(std::move(edit));
            }
            {
                Edit edit = Edited("entry commented out", every[file], file);
                EntryCommentedOut(edit, two);
                edit.damaged = true;
                TwoEnds(edit);
                edits.push_back(std::move(edit));
            }
            {
                Edit edit = Edited("bare block, open note", every[file], file);
                BareBlockInEntry(edit, two);
                TwoEnds(edit);
                edits.push_back(std::move(edit));
            }
            for (size_t how = 0; how < 2; ++how) {
                Edit edit = Edited(how == 0 ? "list again, readings" : "list again, open note", every[file], file);
                ListAgain(edit, how, two);
                edit.damaged = true;
                TwoEnds(edit);
                edits.push_back(std::move(edit));
            }
        }
    }

    // The judge (plist_readings_judge.py): expat's verdict, and plistlib's
    // values where expat reads the text; where it refuses, each reading its
    // slips allow, and plistlib's values of those that read.
    const std::string folder = Scratch() + "/edits";
    std::filesystem::create_directories(folder);
    for (size_t n = 0; n < edits.size(); ++n)
        std::ofstream(folder + "/edit-" + std::to_string(n), std::ios::binary) << edits[n].text;
    // The judge lies beside this program (tests/CMakeLists.txt).
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string judge = program.substr(0, program.rfind('/')) + "/plist_readings_judge.py";
    ASSERT_TRUE(std::filesystem::exists(judge)) << judge;
    {
        // The judge gives each shape of hand edit the verdict its text
        // allows, in the suite's layout, before it judges these.
        FILE* shapes = ::popen(("timeout 60 /usr/bin/python3 '" + judge + "' --self-test 2>&1").c_str(), "r");
        ASSERT_NE(shapes, nullptr);
        std::string out;
        char line[4096];
        for (size_t got; (got = std::fread(line, 1, sizeof line, shapes)) > 0;) out.append(line, got);
        ASSERT_EQ(::pclose(shapes), 0) << out;
    }
    // After its verdicts, the judge gives a sample of the edits it finds
    // damaged, and each damaged shape, a second slip (a value's end tag
    // mistyped, words alone on a line, a "-->" or a mistyped end left over,
    // a merge-conflict block) or a second note (a forgotten "-->" over
    // pairs, a mistyped end, a word processor's, a "--" in it, a balanced
    // block, a bare "<!--" block holding a note left open): on a line some
    // reading leaves live (in a comment of another, or of none), where it
    // leaves each comment XML refuses as it was, the text is still damaged;
    // within what every reading holds as a comment, its verdict is as
    // before. It writes each to folder/slip-N, with a line of its verdict,
    // where it comes from, the slip, the verdict expected and whether its
    // own agrees; each is one more edit of the table.
    FILE* p = ::popen(("timeout 240 /usr/bin/python3 '" + judge + "' " + std::to_string(edits.size()) + " '" +
                       folder + "' --second-slips 2>&1")
                          .c_str(),
                      "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, got);
    ASSERT_EQ(::pclose(p), 0) << out.substr(0, 2000);
    std::vector<std::string> verdicts = Lines(out);
    ASSERT_GT(verdicts.size(), edits.size()) << "no second slips";
    size_t seconds = 0;
    ASSERT_EQ(std::sscanf(verdicts[edits.size()].c_str(), "second slips %zu", &seconds), 1) << verdicts[edits.size()];
    ASSERT_EQ(verdicts.size(), edits.size() + 1 + seconds);
    verdicts.erase(verdicts.begin() + long(edits.size()));
    const size_t judged = edits.size();
    for (size_t n = 0; n < seconds; ++n) {
        // The verdict, the source, the slip, what is expected, "agrees".
        std::string& line = verdicts[judged + n];
        std::vector<std::string> fields;
        for (size_t at = 0, bar; at != std::string::npos; at = bar == std::string::npos ? bar : bar + 3) {
            bar = line.find(" | ", at);
            fields.push_back(line.substr(at, bar == std::string::npos ? bar : bar - at));
        }
        ASSERT_EQ(fields.size(), 5u) << line;
        Edit edit;
        const bool note = fields[2].find(" note on line") != std::string::npos ||
                          fields[2].find(" block on line") != std::string::npos;
        edit.damaged = fields[3] == "damaged";
        edit.kind = !edit.damaged ? "second slip, commented" : note ? "second note" : "second slip";
        edit.what = fields[1] + ", " + fields[2] + "; expected: " + fields[3];
        std::ifstream slipped(folder + "/slip-" + std::to_string(n), std::ios::binary);
        edit.text.assign(std::istreambuf_iterator<char>(slipped), std::istreambuf_iterator<char>());
        ASSERT_FALSE(edit.text.empty()) << "slip-" << n;
        edit.judgeAgrees = fields[4] == "agrees";
        line = fields[0];
        edits.push_back(std::move(edit));
    }

    size_t xmlRead = 0, oneReading = 0, agreeing = 0, differ = 0, none = 0, dropped = 0, many = 0, notList = 0;
    // Each class of edit: how many, of each verdict of the judge's, and how
    // many the reader read otherwise.
    struct Tally {
        std::string kind;
        std::map<std::string, size_t> verdicts;
        size_t count = 0, failed = 0;
    };
    std::vector<Tally> tallies;
    const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
    for (const Edit& edit : edits) {
        const std::string& line = verdicts[size_t(&edit - edits.data())];
        std::istringstream verdict(line);
        std::string kind, values;
        verdict >> kind;
        SCOPED_TRACE("edit-" + std::to_string(&edit - edits.data()) + " (" + edit.kind + "): " + edit.what +
                     " (the judge: " + line.substr(0, line.find_first_of("{[")) + ")");
        auto tally = std::find_if(tallies.begin(), tallies.end(), [&](const Tally& t) { return t.kind == edit.kind; });
        if (tally == tallies.end()) tally = tallies.insert(tallies.end(), Tally{edit.kind, {}, 0, 0});
        ++tally->count;
        std::string why;
        if (kind == "damaged") std::istringstream(line) >> why >> why >> why;
        ++tally->verdicts[kind == "damaged" ? "damaged " + why : kind];
        // The edit is counted as read otherwise where a check of it fails.
        struct Failures {
            const testing::TestResult& result;
            const int before;
            size_t& failed;
            ~Failures() { failed += result.total_part_count() > before; }
        } failures{result, result.total_part_count(), tally->failed};
        // A second slip: the judge's own verdict is the one expected of it.
        EXPECT_TRUE(edit.judgeAgrees) << "the judge's verdict is not the one expected";
        qvpPlist out;
        std::string error;
        std::vector<qvpPlistSlip> slips;
        const bool read =
            qvpPlistParse(reinterpret_cast<const uint8_t*>(edit.text.data()), edit.text.size(), out, &error, &slips);
        std::string said;
        for (const qvpPlistSlip& slip : slips) said += "line " + std::to_string(slip.line) + ": " + slip.what + "; ";
        // Of several readings, none made first gives the words.
        if (kind == "damaged" || (kind == "read" && line.compare(0, 7, "read 1 ") != 0)) {
            EXPECT_EQ(WordsReadLastFirst(edit.text), WordsOf(read, out, error, slips))
                << "the words hang on which reading was made first";
        }
        if (edit.damaged) {
            // Damaged whatever the judge says of it: refused.
            EXPECT_FALSE(read) << "a damaged text read: " << said;
            EXPECT_EQ(kind, "damaged") << "the judge reads a damaged text";
            if (kind != "damaged") continue;
        }
        if (kind == "xml") {
            // XML reads it: plistlib's values, and no word of form but of
            // the blanks no one tells from a space and the stray marks
            // between its values, and of a key given twice in its
            // dictionary (two entries made one by a comment of XML), each on
            // a line the judge found one on, the first of them among them.
            ++xmlRead;
            std::string lines;
            ASSERT_TRUE(verdict >> values >> lines) << line;
            EXPECT_TRUE(read) << error;
            std::vector<size_t> found;
            std::istringstream each(lines);
            for (std::string number; std::getline(each, number, ',');)
                if (number != "-") found.push_back(std::stoul(number));
            if (read) {
                EXPECT_EQ(Canon(out), values);
                for (const qvpPlistSlip& slip : slips)
                    EXPECT_TRUE(std::find(found.begin(), found.end(), slip.line) != found.end())
                        << "line " << slip.line << ": no blank or mark of the judge's there; " << said;
                if (!found.empty()) {
                    EXPECT_FALSE(slips.empty()) << "the blanks or marks on lines " << lines << " not said";
                    if (!slips.empty()) {
                        EXPECT_EQ(slips.front().line, *std::min_element(found.begin(), found.end())) << said;
                    }
                }
            }
        } else if (kind == "read") {
            // Its readings agree: their values, its slips said on lines the
            // judge found them on, the first of them among them.
            size_t count = 0;
            std::string lines;
            ASSERT_TRUE(verdict >> count >> values >> lines) << line;
            ++(count == 1 ? oneReading : agreeing);
            EXPECT_TRUE(read) << error;
            if (!read) continue;
            EXPECT_EQ(Canon(out), values) << said;
            std::vector<size_t> found;
            std::istringstream each(lines);
            for (std::string number; std::getline(each, number, ',');)
                if (number != "-") found.push_back(std::stoul(number));
            EXPECT_FALSE(found.empty()) << "no slip the judge found";
            if (found.empty()) continue;
            size_t first = SIZE_MAX;
            for (const qvpPlistSlip& slip : slips) {
                EXPECT_TRUE(std::find(found.begin(), found.end(), slip.line) != found.end())
                    << "line " << slip.line << ": no slip of the judge's there; " << said;
                first = std::min(first, slip.line);
            }
            EXPECT_EQ(first, *std::min_element(found.begin(), found.end())) << said;
        } else if (kind == "damaged") {
            // Its readings differ, or none reads: refused, the fault named
            // on the judge's line.
            size_t at = 0;
            std::string why;
            ASSERT_TRUE(verdict >> at >> why) << line;
            ++(why == "differ" ? differ : why == "none" ? none : why == "dropped" ? dropped : many);
            EXPECT_FALSE(read) << said;
            const std::string words = "not a property list: line " + std::to_string(at);
            EXPECT_TRUE(error.compare(0, words.size(), words) == 0 && error.size() > words.size() &&
                        (error[words.size()] == ':' || error[words.size()] == ','))
                << error;
            // Readings that differ: the message names where two that part
            // at the slip named part (any two: the judge gives each such
            // place, comma-joined); a reading that would leave a key out:
            // the key.
            std::string where;
            if ((why == "differ" || why == "dropped") && verdict >> where) {
                std::vector<std::string> named;
                std::istringstream places(where);
                for (std::string hex; std::getline(places, hex, ',');) {
                    std::string place;
                    for (size_t k = 0; k + 1 < hex.size(); k += 2)
                        place += char(std::stoi(hex.substr(k, 2), nullptr, 16));
                    named.push_back(place);
                }
                const bool found = std::any_of(named.begin(), named.end(), [&](const std::string& place) {
                    return error.find(why == "differ" ? ": " + place + " " : place) != std::string::npos;
                });
                EXPECT_TRUE(found) << named.front() << (named.size() > 1 ? " (or another the judge gives)" : "")
                                   << " in " << error;
            }
        } else {
            // XML, but no property list.
            ASSERT_EQ(kind, "notlist") << line;
            ++notList;
            EXPECT_FALSE(read) << said;
        }
    }
    EXPECT_GT(xmlRead, 0u);
    EXPECT_GT(oneReading, 0u);
    EXPECT_GT(agreeing, 0u);
    EXPECT_GT(differ, 0u);
    EXPECT_GT(none, 0u);
    EXPECT_GT(dropped, 0u);
    std::printf("%zu hand edits: %zu read as expat reads them, %zu read past slips with one reading, %zu with "
                "several readings agreeing; damaged: %zu whose readings differ, %zu of which none reads, %zu of which "
                "one would leave a key out, %zu with more than 64 readings; %zu XML but no list\n",
                edits.size(), xmlRead, oneReading, agreeing, differ, none, dropped, many, notList);
    for (const Tally& tally : tallies) {
        std::string counts;
        for (const auto& [verdict, count] : tally.verdicts)
            counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " + verdict;
        std::printf("  %-22s %5zu: %s; %zu read otherwise\n", tally.kind.c_str(), tally.count, counts.c_str(),
                    tally.failed);
    }
}
