// The shapes of hand edits people make to the suite's own settings files,
// each with the verdict its text allows, built in every kind of file it can
// stand in, each file as the suite writes it (qvpPlistToXML), in UTF-8 and
// in UTF-16 of both byte orders with and without its byte-order mark. A
// shape that reads is read with the file's own values, its slip said on the
// shape's line; one that is damaged is refused, named by the line its
// comment opens on (or the one place every reading fails at), and where two
// readings give a key different values, by that key and the values.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "qvpPlatformTestSupport.h"
#include "qvpPlist.h"

namespace {

// One kind of file the suite writes, and the pair in it that a person edits
// beside: the live key (its value as the file holds it) and another value
// of it that a person keeps, commented out, as an old pair.
struct ShapesFile {
    std::string name;
    std::string text;
    std::vector<std::string> path;  // of the live pair's dictionary from the top
    std::string key;
    std::string old;
    // The first line of a record after the live pair's own record (its
    // text, and which of the lines of that text it is), in a file of
    // records; empty in the others.
    std::string record;
    int recordNth = 0;
};

// The portal's credentials: no message about any shape shows them.
constexpr const char kShapesPassword[] = "s3cret-Pw";
constexpr const char kShapesUserName[] = "proofer-7Qa";

qvpPlist ShapesStrings(const std::vector<std::pair<const char*, const char*>>& pairs) {
    qvpPlist d = qvpPlist::MakeDictionary();
    for (const auto& [key, value] : pairs) d.Set(key, qvpPlist::String(value));
    return d;
}

std::vector<ShapesFile> ShapesFiles() {
    std::vector<ShapesFile> files;
    // The settings all displays share.
    const qvpPlist system = ShapesStrings({{"LuminosityMode", "2"},
                                           {"TargetY", "120.000000"},
                                           {"colorTarget", "0"},
                                           {"lifeSpan", "7"},
                                           {"lightSource", "0"},
                                           {"measurementDevice", "0"},
                                           {"systemCheckSource", "0"}});
    files.push_back({"SystemSetting.plist", qvpPlistToXML(system), {}, "TargetY", "90.000000", "", 0});

    // A display's own settings, named by its identifier.
    const qvpPlist display = ShapesStrings({{"CurrentAStarWhiteCorrection", "0.000000"},
                                            {"CurrentBStarWhiteCorrection", "0.000000"},
                                            {"DeltaTargetAstar", "0.000000"},
                                            {"DeltaTargetBstar", "0.000000"},
                                            {"IsCalibrated", "1"},
                                            {"Luminance", "120.000000"},
                                            {"MeasuredY0", "0.300000"},
                                            {"MeasuredY100", "118.500000"},
                                            {"MeasuredY50", "25.400000"},
                                            {"OriginalProfilePathAndName", "/Library/ColorSync/Profiles/Proof.icc"}});
    files.push_back({"QVL_Proof_QP0001.plist", qvpPlistToXML(display), {}, "Luminance", "90.000000", "", 0});

    // The records of the desk's displays, one a display.
    qvpPlist monitors = qvpPlist::MakeDictionary();
    for (int k = 1; k <= 2; ++k) {
        const std::string id = "QVL_Proof_QP000" + std::to_string(k);
        qvpPlist record = ShapesStrings({{"Cali", "1"},
                                         {"Dsig", "1"},
                                         {"Life", "86400"},
                                         {"LstC", "20251219103000"},
                                         {"Prof", "profile"},
                                         {"Shrp", "100"},
                                         {"Temp", "0.000000"},
                                         {"Type", "type"},
                                         {"X_mm", "597"},
                                         {"Y_mm", "336"}});
        record.Set("MonI", qvpPlist::String(id));
        monitors.Set(id, record);
    }
    files.push_back({"MonitorInfo.plist", qvpPlistToXML(monitors), {"QVL_Proof_QP0001"}, "Life", "604800",
                     "\t<key>QVL_Proof_QP0002</key>", 1});

    // The lightbox's settings.
    const qvpPlist lightbox = ShapesStrings({{"JNBRsetting", "120"}, {"useJNBRsetting", "1"}});
    files.push_back({"LightboxSetting.plist", qvpPlistToXML(lightbox), {}, "JNBRsetting", "90", "", 0});

    // The portal's settings.
    const qvpPlist portal = ShapesStrings({{"APIURL", "https://portal.example/api"},
                                           {"CAFile", "/etc/ssl/portal.pem"},
                                           {"LoginURL", "https://portal.example/login"},
                                           {"MaxReplyBytes", "1048576"},
                                           {"TimeOut", "30"},
                                           {"TransferLimit", "600"},
                                           {"Password", kShapesPassword},
                                           {"UserName", kShapesUserName}});
    files.push_back({"PortalSetting.plist", qvpPlistToXML(portal), {}, "TimeOut", "90", "", 0});

    // The display set-up file: two simulated displays and their panels.
    qvpPlist displays = qvpPlist::MakeArray();
    for (int k = 1; k <= 2; ++k) {
        qvpPlist panel = qvpPlist::MakeDictionary();
        panel.Set("Gamma", qvpPlist::Real(2.2));
        panel.Set("Maker", qvpPlist::String("QVL"));
        panel.Set("MaxLuminance", qvpPlist::Real(120));
        panel.Set("MinLuminance", qvpPlist::Real(0.5));
        panel.Set("Name", qvpPlist::String("Qorvel Proof"));
        panel.Set("PixelsHigh", qvpPlist::Integer(360));
        panel.Set("PixelsWide", qvpPlist::Integer(640));
        panel.Set("Serial", qvpPlist::String("QP000" + std::to_string(k)));
        qvpPlist entry = qvpPlist::MakeDictionary();
        entry.Set("ID", qvpPlist::Integer(k));
        entry.Set("Main", qvpPlist::Boolean(k == 1));
        entry.Set("Panel", panel);
        displays.GetArray().push_back(entry);
    }
    qvpPlist setup = qvpPlist::MakeDictionary();
    setup.Set("Displays", displays);
    files.push_back({"the display set-up file", qvpPlistToXML(setup), {"Displays", "0", "Panel"}, "MaxLuminance", "90",
                     "\t\t<dict>", 2});
    return files;
}

std::vector<std::string> ShapesLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}
std::string ShapesJoined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}
// A value line ("<string>120.000000</string>") with another text.
std::string ShapesWithValue(const std::string& line, const std::string& text) {
    const size_t open = line.find('>'), close = line.rfind('<');
    return line.substr(0, open + 1) + text + line.substr(close);
}
// The text a value line holds.
std::string ShapesValueOf(const std::string& line) {
    const size_t open = line.find('>'), close = line.rfind('<');
    return line.substr(open + 1, close - open - 1);
}

// Where in a file's lines a shape is written (indexes from 0).
struct ShapesLayout {
    std::vector<std::string> lines;
    std::string tabs;     // the live pair's indent
    std::string key, live, old;
    std::string next;     // the key of the pair after the live one
    std::string later;    // the key of the last of the (at most two) pairs after it
    size_t keyLine = 0;   // the live key's line; its value's is the next
    size_t afterLive = 0; // the line after the live pair
    size_t afterPairs = 0;  // the line after the pairs after it
    size_t dictEnd = 0;   // the </dict> of the live pair's dictionary
    size_t record = std::string::npos;  // the first line of the next record
    size_t recordInner = 0;  // the line after that record's first pair
    std::string recordTabs;  // the indent of that record's pairs
};

std::string ShapesIndent(const std::string& line) { return line.substr(0, line.find_first_not_of('\t')); }

ShapesLayout ShapesLayoutOf(const ShapesFile& file) {
    ShapesLayout at;
    at.lines = ShapesLines(file.text);
    at.key = file.key;
    at.old = file.old;
    const std::vector<std::string>& lines = at.lines;
    while (at.keyLine < lines.size() && lines[at.keyLine].find("<key>" + file.key + "</key>") == std::string::npos)
        ++at.keyLine;
    at.tabs = ShapesIndent(lines.at(at.keyLine));
    at.live = ShapesValueOf(lines.at(at.keyLine + 1));
    at.afterLive = at.afterPairs = at.keyLine + 2;
    for (int pair = 0; pair < 2 && ShapesIndent(lines.at(at.afterPairs)) == at.tabs &&
                       lines[at.afterPairs].compare(at.tabs.size(), 5, "<key>") == 0;
         ++pair) {
        const std::string key = lines[at.afterPairs].substr(at.tabs.size() + 5);
        at.later = key.substr(0, key.find('<'));
        if (pair == 0) at.next = at.later;
        at.afterPairs += 2;
    }
    at.dictEnd = at.afterPairs;
    while (lines.at(at.dictEnd) != at.tabs.substr(1) + "</dict>") ++at.dictEnd;
    if (!file.record.empty()) {
        int seen = 0;
        for (size_t n = 0; n < lines.size() && at.record == std::string::npos; ++n)
            if (lines[n] == file.record && ++seen == file.recordNth) at.record = n;
        size_t dict = at.record;
        while (dict < lines.size() && lines[dict].find("<dict>") == std::string::npos) ++dict;
        if (dict + 1 < lines.size()) {
            at.recordInner = dict + 3;
            at.recordTabs = ShapesIndent(lines[dict + 1]);
        }
    }
    return at;
}

// A shape's text, and the line (from 1) its slip or fault is named on; a
// fault that may be named anywhere in a run of lines (the copy of a list
// after it) has the last of them too.
struct ShapesText {
    std::vector<std::string> lines;
    size_t line = 0;
    size_t lastLine = 0;
};

// Lines written at an indent, inserted before the line at.
void ShapesPut(std::vector<std::string>& lines, size_t at, const std::string& tabs,
               const std::vector<std::string>& block) {
    std::vector<std::string> indented;
    for (const std::string& line : block) indented.push_back(tabs + line);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), indented.begin(), indented.end());
}

// The old pair: the live key with its old value.
std::vector<std::string> ShapesOldPair(const ShapesLayout& at, const std::string& valueEnd = "") {
    return {"<key>" + at.key + "</key>",
            ShapesWithValue(at.lines[at.keyLine + 1], at.old).substr(at.tabs.size()) + valueEnd};
}
std::vector<std::string> ShapesPlus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A block commented out around a note and closed by a lone "-->" (its
// brackets balance there).
std::vector<std::string> ShapesBalancedBlock(const ShapesLayout& at) {
    return ShapesPlus(ShapesPlus({"<!--"}, ShapesOldPair(at)), {"<!-- the old panel's -->", "-->"});
}
// A block whose brackets never balance: its closing note may close it, and
// so may the note inside it.
std::vector<std::string> ShapesUnbalancedBlock(const ShapesLayout& at) {
    return ShapesPlus(ShapesPlus({"<!-- old block", "<!-- older: 140 -->"}, ShapesOldPair(at)),
                      {"<!-- end of old block -->"});
}

// A text of one block after the live pair and (where given) another after
// the pairs after it; the slip or fault is named where the first opens.
ShapesText ShapesAround(const ShapesLayout& at, const std::vector<std::string>& first,
                        const std::vector<std::string>& second = {}) {
    ShapesText text{at.lines, at.afterLive + 1, 0};
    ShapesPut(text.lines, at.afterPairs, at.tabs, second);
    ShapesPut(text.lines, at.afterLive, at.tabs, first);
    return text;
}
// The same with a block before the live pair.
ShapesText ShapesBefore(const ShapesLayout& at, const std::vector<std::string>& first,
                        const std::vector<std::string>& second = {}) {
    ShapesText text{at.lines, at.keyLine + 1, 0};
    ShapesPut(text.lines, at.afterPairs, at.tabs, second);
    ShapesPut(text.lines, at.keyLine, at.tabs, first);
    return text;
}
// A block after the live pair, the value of the pair after it mistyped
// ("</strin>"), and a note (where given) before the dictionary's end; the
// fault is the typo's.
ShapesText ShapesTypo(const ShapesLayout& at, const std::vector<std::string>& block,
                      const std::vector<std::string>& note = {}) {
    ShapesText text{at.lines, 0, 0};
    std::string& value = text.lines[at.afterLive + 1];
    value.erase(value.size() - 2, 1);
    ShapesPut(text.lines, at.dictEnd, at.tabs, note);
    ShapesPut(text.lines, at.afterLive, at.tabs, block);
    text.line = at.afterLive + 1 + block.size() + 1;
    return text;
}
// A line alone between the live pair and the next.
ShapesText ShapesBetweenPairs(const ShapesLayout& at, const std::string& line) { return ShapesAround(at, {line}); }
// Every indent of the file's tabs written as a paste writes it.
ShapesText ShapesIndents(const ShapesLayout& at, const std::string& tab) {
    ShapesText text{at.lines, 0, 0};
    for (size_t n = 0; n < text.lines.size(); ++n) {
        std::string& line = text.lines[n];
        const size_t tabs = line.find_first_not_of('\t');
        if (tabs == 0 || tabs == std::string::npos) continue;
        if (!text.line) text.line = n + 1;
        std::string indent;
        for (size_t k = 0; k < tabs; ++k) indent += tab;
        line = indent + line.substr(tabs);
    }
    return text;
}
// Lines after the end of the list.
ShapesText ShapesAfterList(const ShapesLayout& at, const std::vector<std::string>& block) {
    ShapesText text{at.lines, at.lines.size() + 1, 0};
    ShapesPut(text.lines, text.lines.size(), at.tabs, block);
    return text;
}
// The whole text pasted again after itself, its live value (when given)
// another.
ShapesText ShapesCopied(const ShapesLayout& at, const std::string& live) {
    ShapesText text{at.lines, at.lines.size() + 1, 2 * at.lines.size()};
    std::vector<std::string> copy = at.lines;
    if (!live.empty()) copy[at.keyLine + 1] = ShapesWithValue(copy[at.keyLine + 1], live);
    text.lines.insert(text.lines.end(), copy.begin(), copy.end());
    return text;
}

// The pair after the live one commented out on one line, its comment
// ended by end, after the lines before (the slip named on the first).
ShapesText ShapesNextPairAs(const ShapesLayout& at, std::vector<std::string> before, const std::string& end) {
    ShapesText text{at.lines, at.afterLive + 1, 0};
    const std::string key = text.lines[at.afterLive].substr(at.tabs.size());
    const std::string value = text.lines[at.afterLive + 1].substr(at.tabs.size());
    text.lines.erase(text.lines.begin() + std::ptrdiff_t(at.afterLive),
                     text.lines.begin() + std::ptrdiff_t(at.afterLive + 2));
    before.push_back("<!-- " + key + " " + value + end);
    ShapesPut(text.lines, at.afterLive, at.tabs, before);
    return text;
}

// What a damaged text's message names besides its line.
enum class ShapesNames {
    Line,         // its line alone
    KeyAndBoth,   // the live key, its live value and its old one
    KeyAndLive,   // the live key and its live value (read, or left out)
    NextKey,      // the key of the pair after the live one, which the readings give or leave out
    Record,       // the key of the live pair's record (a file of records keyed by name)
    NextRecord,   // the key of the record after it
    Entry,        // the record after it: by its key where the records have keys, else as the array's entry 2
};

struct ShapesShape {
    std::string name;
    bool reads = false;
    ShapesNames names = ShapesNames::Line;
    bool records = false;   // stands only in a file of records
    bool notRead = false;   // its note names the later key as not read
    std::function<ShapesText(const ShapesLayout&)> build;
    // Its slip is said (a text XML reads as it is, a comment closed as XML
    // closes it, may be read with nothing said).
    bool said = true;
    // It is read with the pair after the live one left out.
    bool nextLeftOut = false;
};

std::vector<ShapesShape> ShapesShapes() {
    typedef const ShapesLayout& L;
    const char* const emDash = "\xE2\x80\x94";
    const char* const enDash = "\xE2\x80\x93";
    std::vector<ShapesShape> shapes = {
        // Comments people write.
        {"1, \"--\" inside a note", true, ShapesNames::Line, false, false,
         [](L at) { return ShapesAround(at, {"<!-- 140 -- too bright -->"}); }},
        {"2, a note holding \"<!--\"", true, ShapesNames::Line, false, false,
         [](L at) { return ShapesAround(at, {"<!-- see <!-- the manual -->"}); }},
        {"3, a note holding \"<!--\" and a later note", false, ShapesNames::NextKey, false, false,
         [](L at) { return ShapesAround(at, {"<!-- see <!-- the manual -->"}, {"<!-- end -->"}); }},
        {"4, a block around a note closed by a lone \"-->\"", true, ShapesNames::Line, false, false,
         [](L at) { return ShapesAround(at, ShapesBalancedBlock(at)); }},
        {"5, #4 and a later note", true, ShapesNames::Line, false, false,
         [](L at) { return ShapesAround(at, ShapesBalancedBlock(at), {"<!-- set by the night shift -->"}); }},
        // Every reading that reads past the block meets the leftover: the
        // fault is named there.
        {"6, #4 and a later leftover \"-->\"", false, ShapesNames::Line, false, false,
         [](L at) {
             const std::vector<std::string> block = ShapesBalancedBlock(at);
             ShapesText text = ShapesAround(at, block, {"-->"});
             text.line = at.afterPairs + block.size() + 1;
             return text;
         }},
        {"7, a block that never balances", false, ShapesNames::KeyAndBoth, false, false,
         [](L at) { return ShapesAround(at, ShapesUnbalancedBlock(at)); }},
        {"8, an editor's toggled comment", true, ShapesNames::Line, false, false,
         [](L at) { return ShapesAround(at, ShapesPlus({"<!-- <!-- older: 140 -->"}, ShapesOldPair(at, " -->"))); }},
        {"9, a block ended by \"->\" alone", true, ShapesNames::Line, false, false,
         [](L at) { return ShapesAround(at, ShapesPlus({"<!--"}, ShapesOldPair(at, " ->"))); }},
        {"10, \"->\" and a lone \"-->\"", true, ShapesNames::Line, false, false,
         [](L at) {
             return ShapesAround(at, ShapesPlus(ShapesPlus({"<!-- old target ->"}, ShapesOldPair(at)), {"-->"}));
         },
         false},
        {"11, \"->\" and a later note", false, ShapesNames::KeyAndBoth, false, false,
         [](L at) {
             return ShapesAround(at, ShapesPlus(ShapesPlus({"<!-- old target ->"}, ShapesOldPair(at)),
                                                {"<!-- since the new lamp -->"}));
         }},
    };
    for (const char* dash : {emDash, enDash}) {
        const std::string end = std::string(dash) + ">";
        const std::string which = dash == emDash ? "an em dash" : "an en dash";
        shapes.push_back({"12, a note ended by " + which, true, ShapesNames::Line, false, false,
                          [end](L at) { return ShapesBefore(at, {"<!-- the new lamp, since June " + end}); }});
        shapes.push_back({"13, #12 with " + which + " and a later note", false, ShapesNames::KeyAndLive, false, false,
                          [end](L at) {
                              return ShapesBefore(at, {"<!-- the new lamp, since June " + end},
                                                  {"<!-- checked in July -->"});
                          }});
    }
    // Two notes side by side, each ended by a mistyped end: ending the
    // first at the second's gives the same values.
    for (const std::vector<std::string>& notes : std::vector<std::vector<std::string>>{
             {std::string("<!-- the new lamp ") + emDash + ">", std::string("<!-- since June ") + emDash + ">"},
             {"<!-- the new lamp ->", "<!-- since June ->"},
             {"<!-- set in March -> <!-- by the lab ->"},
             {std::string("<!-- set in March ") + enDash + "> <!-- by the lab " + enDash + ">"}})
        shapes.push_back({"40, " + notes.front() + (notes.size() > 1 ? " and the next" : ""), true, ShapesNames::Line,
                          false, false, [notes](L at) {
                              ShapesText text{at.lines, at.afterPairs + 1, 0};
                              ShapesPut(text.lines, at.afterPairs, at.tabs, notes);
                              return text;
                          }});
    // A note typed in a word processor: "<!" and its dash open a note as
    // "<!--" does.
    for (const char* dash : {emDash, enDash}) {
        const std::string d = dash;
        shapes.push_back({"41, a note typed in a word processor with " + std::string(dash == emDash ? "em" : "en") +
                              " dashes",
                          true, ShapesNames::Line, false, false, [d](L at) {
                              ShapesText text{at.lines, at.afterPairs + 1, 0};
                              ShapesPut(text.lines, at.afterPairs, at.tabs, {"<!" + d + " checked in July " + d + ">"});
                              return text;
                          }});
        shapes.push_back({"42, #32 with the later note typed in a word processor", false, ShapesNames::KeyAndLive, false,
                          false, [d](L at) {
                              return ShapesBefore(at, {"<!-- brighter for the new room"},
                                                  {"<!" + d + " set by the night shift " + d + ">"});
                          }});
        // Two dash-ended notes before a record, a plain note inside it:
        // ending either at the record's note takes in its "<dict>".
        shapes.push_back({"46, two dash-ended notes before a record, a note inside it", true, ShapesNames::Line, true,
                          false, [d](L at) {
                              ShapesText text{at.lines, at.record + 1, 0};
                              ShapesPut(text.lines, at.recordInner, at.recordTabs, {"<!-- checked -->"});
                              ShapesPut(text.lines, at.record, ShapesIndent(at.lines[at.record]),
                                        {"<!-- the new lamp " + d + ">", "<!-- since June " + d + ">"});
                              return text;
                          }});
    }
    const std::vector<ShapesShape> more = {
        {"14, two blocks of #4", true, ShapesNames::Line, false, false,
         [](L at) { return ShapesAround(at, ShapesBalancedBlock(at), ShapesBalancedBlock(at)); }},
        {"15, two blocks of #7", false, ShapesNames::Line, false, false,
         [](L at) { return ShapesAround(at, ShapesUnbalancedBlock(at), ShapesUnbalancedBlock(at)); }},
        {"16, a note left open after the list", true, ShapesNames::Line, false, false,
         [](L at) { return ShapesAfterList(at, ShapesPlus({"<!--"}, ShapesOldPair(at))); }},
        {"17, a note left open before a record with a note inside", false, ShapesNames::Line, true, false,
         [](L at) {
             ShapesText text{at.lines, at.record + 1, 0};
             ShapesPut(text.lines, at.recordInner, at.recordTabs, {"<!-- recalibrated in May -->"});
             ShapesPut(text.lines, at.record, ShapesIndent(at.lines[at.record]),
                       {"<!-- the office panel, since March"});
             return text;
         }},
        // Text after a balanced block's note is the block's: a reading
        // that ends the block at the note meets it, a fault of its own.
        {"29, words after a balanced block's note", true, ShapesNames::Line, false, false,
         [](L at) {
             return ShapesAround(at, {"<!--", "The winter target.", "<!-- ask before changing -->",
                                      "TargetY was 90 then.", "-->"});
         }},
        {"30, a balanced block whose key line carries a note", true, ShapesNames::Line, false, false,
         [](L at) {
             const std::vector<std::string> old = ShapesOldPair(at);
             return ShapesAround(at, {"<!--", old[0] + " <!-- was 140 -->", old[1], "-->"});
         }},
        {"31, a typo inside a balanced block", true, ShapesNames::Line, false, false,
         [](L at) {
             std::vector<std::string> old = ShapesOldPair(at);
             old[1].erase(old[1].size() - 2, 1);
             return ShapesAround(at, ShapesPlus(ShapesPlus({"<!--", "<!-- before the audit -->"}, old), {"-->"}));
         }},
        // A note whose "-->" was forgotten may end where its line ends.
        {"32, a note's \"-->\" forgotten before the live pair, a later note", false, ShapesNames::KeyAndLive, false,
         false,
         [](L at) { return ShapesBefore(at, {"<!-- brighter for the new room"}, {"<!-- set by the night shift -->"}); }},
        {"33, a block's \"-->\" taken away, a note before the end", false, ShapesNames::NextKey, false, false,
         [](L at) {
             ShapesText text = ShapesAround(at, ShapesPlus({"<!--"}, ShapesOldPair(at)));
             ShapesPut(text.lines, at.dictEnd + 3, at.tabs, {"<!-- checked in July -->"});
             return text;
         }},
        {"34, a note's \"-->\" forgotten in one record, a note in the next", false, ShapesNames::Record, true, false,
         [](L at) {
             ShapesText text = ShapesAround(at, {"<!-- the lamp was changed in March"});
             ShapesPut(text.lines, at.recordInner + 1, at.recordTabs, {"<!-- checked -->"});
             return text;
         }},
        {"35, a comment over a record's key, its <dict> and first pair", false, ShapesNames::NextRecord, true, false,
         [](L at) {
             ShapesText text{at.lines, at.record + 1, 0};
             ShapesPut(text.lines, at.recordInner, at.recordTabs, {"-->"});
             ShapesPut(text.lines, at.record, ShapesIndent(at.lines[at.record]), {"<!-- the old panel, replaced"});
             return text;
         }},
        {"36, a mistyped end, a word past it, a later note", false, ShapesNames::Line, false, false,
         [](L at) {
             ShapesText text{at.lines, 0, 0};
             ShapesPut(text.lines, at.afterPairs, at.tabs, {"<!-- checked -->"});
             ShapesPut(text.lines, at.afterLive + 2, at.tabs, {"later"});
             const std::vector<std::string> block = ShapesPlus({"<!-- old target ->"}, ShapesOldPair(at));
             ShapesPut(text.lines, at.afterLive, at.tabs, block);
             text.line = at.afterLive + block.size() + 3;
             return text;
         }},
        // A forgotten "-->" whose line's end leaves pairs live: a fault
        // among them is the text's, whatever a later end would cover.
        {"37, #32 with the next value mistyped", false, ShapesNames::Line, false, false,
         [](L at) {
             ShapesText text = ShapesBefore(at, {"<!-- brighter for the new room"}, {"<!-- set by the night shift -->"});
             std::string& value = text.lines[at.afterLive + 2];
             value.erase(value.size() - 2, 1);
             text.line = at.afterLive + 3;
             return text;
         }},
        {"38, #32 with \"later\" alone after the next pair", false, ShapesNames::Line, false, false,
         [](L at) {
             ShapesText text{at.lines, 0, 0};
             ShapesPut(text.lines, at.afterPairs, at.tabs, {"<!-- set by the night shift -->"});
             ShapesPut(text.lines, at.afterLive + 2, at.tabs, {"later"});
             ShapesPut(text.lines, at.keyLine, at.tabs, {"<!-- brighter for the new room"});
             text.line = at.afterLive + 4;
             return text;
         }},
        // A forgotten "-->" whose line's end leaves words live, then a note
        // opened with its own "-->" forgotten too and pairs: that note is
        // no shelter, and the words are a fault past the first end.
        {"43, a forgotten \"-->\" before words and another forgotten one", false, ShapesNames::Line, false, false,
         [](L at) {
             ShapesText text = ShapesBefore(at, {"<!-- the winter target", "was too bright", "<!-- see the manual"},
                                            {"<!-- set by the night shift -->"});
             text.line = at.keyLine + 2;
             return text;
         }},
        // A forgotten "-->" and the list pasted again after its end, with a
        // note of its own: ending at the copy's note takes in the list's
        // "</dict>" and the copy's "<dict>", each without its pair.
        {"44, a forgotten \"-->\" and a copy after the list with a note", false, ShapesNames::KeyAndBoth, false, false,
         [](L at) {
             ShapesText text{at.lines, at.afterLive + 1, 0};
             std::vector<std::string> copy = at.lines;
             copy[at.keyLine + 1] = ShapesWithValue(copy[at.keyLine + 1], at.old);
             ShapesPut(copy, at.dictEnd, at.tabs, {"<!-- the copy -->"});
             ShapesPut(text.lines, at.afterLive, at.tabs, {"<!-- brighter for the new room"});
             text.lines.insert(text.lines.end(), copy.begin(), copy.end());
             return text;
         }},
        // The only copy of a pair commented out with a mistyped end.
        {"45, the next pair commented out on one line with \"->\"", false, ShapesNames::NextKey, false, false,
         [](L at) { return ShapesNextPairAs(at, {}, " ->"); }},
        // Words alone on the lines it leaves live are the note's.
        {"39, a forgotten \"-->\" before words and a note", true, ShapesNames::Line, false, false,
         [](L at) { return ShapesBefore(at, {"<!-- the winter target", "was too bright, see <!-- the manual -->"}); }},
        {"18, a note left open before the live pair", false, ShapesNames::Line, false, false,
         [](L at) { return ShapesBefore(at, {"<!-- the office panel, since March"}); }},
        {"18a, #4 and a value mistyped", false, ShapesNames::Line, false, false,
         [](L at) { return ShapesTypo(at, ShapesBalancedBlock(at)); }},
        {"18b, #7, a value mistyped and a note before the end", false, ShapesNames::Line, false, false,
         [](L at) { return ShapesTypo(at, ShapesUnbalancedBlock(at), {"<!-- checked -->"}); }},
        // Pastes.
        {"19, every tab two U+00A0", true, ShapesNames::Line, false, false,
         [](L at) { return ShapesIndents(at, "\xC2\xA0\xC2\xA0"); }},
        {"20, every tab \"&nbsp;\"", true, ShapesNames::Line, false, false,
         [](L at) { return ShapesIndents(at, "&nbsp;"); }},
    };
    shapes.insert(shapes.end(), more.begin(), more.end());
    for (const auto& [blank, name] : std::vector<std::pair<std::string, std::string>>{
             {"\xE2\x80\x89", "U+2009"},
             {"\xE2\x80\xAF", "U+202F"},
             {"\xE3\x80\x80", "U+3000"},
             {"\xE2\x80\x8B", "U+200B"},
             {"\xE2\x80\xA8", "U+2028"},
             {"\xE2\x80\xA9", "U+2029"}})
        shapes.push_back({"21, every tab " + name, true, ShapesNames::Line, false, false,
                          [blank = blank](L at) { return ShapesIndents(at, blank); }});
    for (const std::string reference : {"&#160;", "&#13;"})
        shapes.push_back({"22, \"" + reference + "\" between two pairs", true, ShapesNames::Line, false, false,
                          [reference](L at) { return ShapesBetweenPairs(at, reference); }});
    for (const std::string mark : {"\"", "\xE2\x80\x9D", "-"})
        shapes.push_back({"23, \"" + mark + "\" alone between two pairs", true, ShapesNames::Line, false, false,
                          [mark](L at) { return ShapesBetweenPairs(at, mark); }});
    shapes.push_back({"24, \"later\" alone between two pairs", false, ShapesNames::Line, false, false,
                      [](L at) { return ShapesBetweenPairs(at, "later"); }});
    for (const std::string mark : {"\"", "\xE2\x80\x9D"})
        shapes.push_back({"25, \"" + mark + "\" between the live key and its value", false, ShapesNames::Line, false,
                          false, [mark](L at) {
                              ShapesText text{at.lines, at.keyLine + 2, 0};
                              ShapesPut(text.lines, at.keyLine + 1, at.tabs, {mark});
                              return text;
                          }});
    const std::vector<ShapesShape> copies = {
        {"26, the whole list pasted again after it", true, ShapesNames::Line, false, false,
         [](L at) { return ShapesCopied(at, ""); }},
        {"27, #26 with the old value in the copy", false, ShapesNames::KeyAndBoth, false, false,
         [](L at) { return ShapesCopied(at, at.old); }},
        {"28, the later pair pasted after the list", true, ShapesNames::Line, false, true,
         [](L at) {
             size_t key = at.afterPairs - 2;
             return ShapesAfterList(at, {at.lines[key].substr(at.tabs.size()),
                                         ShapesWithValue(at.lines[key + 1], "3").substr(at.tabs.size())});
         }},
    };
    shapes.insert(shapes.end(), copies.begin(), copies.end());
    // A comment that meets two records (two displays of the set-up file):
    // ending one record's note at the next record's end takes in a
    // "</dict>" and a "<dict>", two records made one, which is no meaning.
    for (const char* dash : {emDash, enDash}) {
        const std::string end = std::string(dash) + ">";
        shapes.push_back({"47, a note ended by a dash in one record, one ended by \"->\" in the next", true,
                          ShapesNames::Line, true, false, [end](L at) {
                              ShapesText text = ShapesAround(at, {"<!-- checked in July " + end});
                              ShapesPut(text.lines, at.recordInner + 1, at.recordTabs, {"<!-- the new lamp ->"});
                              return text;
                          }});
        shapes.push_back({"48, a note ended by a dash in one record, a dash end left over in the next", false,
                          ShapesNames::Line, true, false, [end](L at) {
                              ShapesText text = ShapesAround(at, {"<!-- checked in July " + end});
                              text.lines[at.recordInner] += " " + end;
                              text.line = at.recordInner + 1;
                              return text;
                          }});
        shapes.push_back({"49, a note ended by a dash before a pair of each of two records", true, ShapesNames::Line, true,
                          false, [end](L at) {
                              ShapesText text = ShapesBefore(at, {"<!-- the proofing one " + end});
                              ShapesPut(text.lines, at.recordInner - 1, at.recordTabs, {"<!-- the office one " + end});
                              return text;
                          }});
    }
    const std::vector<ShapesShape> blocks = {
        {"50, a bare \"<!--\" opening a block, a note left open on its key line", true, ShapesNames::Line, false, false,
         [](L at) {
             const std::vector<std::string> old = ShapesOldPair(at);
             return ShapesAround(at, {"<!--", old[0] + " <!-- was 140", old[1], "-->"});
         }},
        // A record's whole entry commented out with a mistyped end.
        {"51, the next record commented out, its \"</dict>\" line ending \" ->\"", false, ShapesNames::Entry, true,
         false,
         [](L at) {
             ShapesText text{at.lines, at.record + 1, 0};
             size_t dict = at.record;
             while (text.lines[dict].find("<dict>") == std::string::npos) ++dict;
             size_t close = dict;
             while (text.lines[close] != ShapesIndent(text.lines[dict]) + "</dict>") ++close;
             text.lines[close] += " ->";
             ShapesPut(text.lines, at.record, ShapesIndent(at.lines[at.record]), {"<!--"});
             return text;
         }},
        // The next pair commented out in a comment well-formed on its own,
        // after a note that holds "<!--": every reading leaves it out.
        {"52, a note holding \"<!--\", then the next pair in a comment of its own", true, ShapesNames::Line, false,
         false,
         [](L at) { return ShapesNextPairAs(at, {"<!-- see <!-- the manual -->"}, " -->"); },
         true, true},
        // What follows the list never chooses between its readings.
        {"53, #11 and the whole list pasted again after it", false, ShapesNames::KeyAndBoth, false, false,
         [](L at) {
             ShapesText text = ShapesAround(at, ShapesPlus(ShapesPlus({"<!-- old target ->"}, ShapesOldPair(at)),
                                                           {"<!-- since the new lamp -->"}));
             text.lines.insert(text.lines.end(), at.lines.begin(), at.lines.end());
             return text;
         }},
    };
    shapes.insert(shapes.end(), blocks.begin(), blocks.end());
    return shapes;
}

struct ShapesEncoding {
    const char* name;
    bool utf16, big, mark;
};
constexpr ShapesEncoding kShapesEncodings[] = {
    {"UTF-8", false, false, false},
    {"UTF-16LE with its mark", true, false, true},
    {"UTF-16BE with its mark", true, true, true},
    {"UTF-16LE without its mark", true, false, false},
    {"UTF-16BE without its mark", true, true, false},
};

// A UTF-8 text in an encoding, its declarations (the copy's too) naming it.
std::string ShapesEncoded(const std::string& text, const ShapesEncoding& encoding) {
    if (!encoding.utf16) return text;
    std::string declared = text;
    const std::string eight = "encoding=\"UTF-8\"";
    for (size_t at; (at = declared.find(eight)) != std::string::npos;)
        declared.replace(at, eight.size(), "encoding=\"UTF-16\"");
    return Utf16(declared, encoding.big, encoding.mark);
}

// The value a path of keys (an array's entries by their number) leads to.
const qvpPlist* ShapesAt(const qvpPlist& root, const std::vector<std::string>& path, const std::string& key) {
    const qvpPlist* v = &root;
    for (const std::string& step : path) {
        if (v->IsArray()) {
            const size_t n = std::stoul(step);
            v = n < v->GetArray().size() ? &v->GetArray()[n] : nullptr;
        } else {
            v = v->Find(step);
        }
        if (!v) return nullptr;
    }
    return v->Find(key);
}
std::string ShapesShown(const qvpPlist* v) {
    if (!v) return "none";
    if (v->IsString()) return "\"" + v->GetString() + "\"";
    if (v->HasNumberText()) return v->NumberText();
    return "a value of another kind";
}

}  // namespace

// Each shape, in each file and encoding, has its verdict: a row that does
// not is named with what the reader made of it.
TEST(qvpPlist, ShapesOfHandEditsHaveTheVerdictsTheirTextsAllow) {
    const std::vector<ShapesShape> shapes = ShapesShapes();
    for (const ShapesFile& file : ShapesFiles()) {
        const ShapesLayout at = ShapesLayoutOf(file);
        ASSERT_FALSE(at.next.empty()) << file.text;
        ASSERT_EQ(file.record.empty(), at.record == std::string::npos) << file.text;
        for (const ShapesShape& shape : shapes) {
            if (shape.records && at.record == std::string::npos) continue;
            const ShapesText edit = shape.build(at);
            for (const ShapesEncoding& encoding : kShapesEncodings) {
                const std::string row = "shape " + shape.name + " in " + file.name + ", " + encoding.name;
                SCOPED_TRACE(row);
                const std::string plain = ShapesEncoded(file.text, encoding);
                qvpPlist pristine;
                std::vector<qvpPlistSlip> none;
                ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), pristine,
                                          nullptr, &none));
                ASSERT_TRUE(none.empty()) << none[0].what;
                const std::string live = ShapesShown(ShapesAt(pristine, file.path, at.key));
                ASSERT_TRUE(live == at.live || live == "\"" + at.live + "\"") << live;

                // What a shape that reads is read as: the file's values, or
                // those of the file without the pair after the live one.
                qvpPlist expected = pristine;
                if (shape.nextLeftOut) {
                    std::vector<std::string> without = at.lines;
                    without.erase(without.begin() + std::ptrdiff_t(at.afterLive),
                                  without.begin() + std::ptrdiff_t(at.afterLive + 2));
                    const std::string bytes = ShapesEncoded(ShapesJoined(without), encoding);
                    ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), expected));
                    ASSERT_FALSE(expected == pristine);
                }
                const std::string text = ShapesJoined(edit.lines);
                const std::string bytes = ShapesEncoded(text, encoding);
                ASSERT_FALSE(bytes.empty());
                qvpPlist read;
                std::string error;
                std::vector<qvpPlistSlip> slips;
                const bool parsed = qvpPlistParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), read,
                                                  &error, &slips);
                std::string reader;
                if (parsed) {
                    reader = "read, " + at.key + " " + ShapesShown(ShapesAt(read, file.path, at.key)) + ", " +
                             std::to_string(slips.size()) + " slip(s)";
                    if (!slips.empty())
                        reader += ", the first line " + std::to_string(slips[0].line) + ": " + slips[0].what;
                } else {
                    reader = "refused: " + error;
                }

                std::string wrong;
                const std::string line = std::to_string(edit.line);
                if (shape.reads) {
                    if (!parsed) wrong = "not read";
                    else if (!(read == expected)) wrong = "read with other values than the file's";
                    else if (slips.empty() && shape.said) wrong = "no slip said";
                    else if (!slips.empty() && slips[0].line != edit.line) wrong = "the first slip not on line " + line;
                    else if (shape.notRead && (slips[0].what.find(at.later) == std::string::npos ||
                                               slips[0].what.find("not read") == std::string::npos))
                        wrong = "the slip does not name \"" + at.later + "\" as not read";
                } else if (parsed) {
                    wrong = "read";
                } else {
                    const std::string lead = "not a property list: line ";
                    size_t named = 0;
                    if (error.compare(0, lead.size(), lead) == 0)
                        named = std::strtoul(error.c_str() + lead.size(), nullptr, 10);
                    if (edit.lastLine ? named < edit.line || named > edit.lastLine : named != edit.line)
                        wrong = "not named by line " + line +
                                (edit.lastLine ? "-" + std::to_string(edit.lastLine) : std::string());
                    std::vector<std::string> words;
                    if (shape.names == ShapesNames::KeyAndBoth) words = {at.key, at.live, at.old};
                    if (shape.names == ShapesNames::KeyAndLive) words = {at.key, at.live};
                    if (shape.names == ShapesNames::NextKey) words = {at.next};
                    // A record named by its key, where the records have keys.
                    const bool keyed = file.record.find("<key>") != std::string::npos;
                    if (keyed && shape.names == ShapesNames::Record) words = {file.path.at(0)};
                    if (keyed && shape.names == ShapesNames::NextRecord) words = {ShapesValueOf(file.record)};
                    if (shape.names == ShapesNames::Entry)
                        words = {keyed ? ShapesValueOf(file.record) : std::string("entry 2 of")};
                    for (const std::string& word : words)
                        if (error.find(word) == std::string::npos)
                            wrong += (wrong.empty() ? "" : "; ") + std::string("no \"") + word + "\" in its message";
                }
                // A credential's value is never shown, whatever the words.
                for (const char* secret : {kShapesPassword, kShapesUserName}) {
                    bool shown = error.find(secret) != std::string::npos;
                    for (const qvpPlistSlip& slip : slips) shown = shown || slip.what.find(secret) != std::string::npos;
                    if (shown) wrong += std::string(wrong.empty() ? "" : "; ") + "a credential's value shown";
                }
                const std::string lastFirst = WordsReadLastFirst(bytes);
                if (lastFirst != WordsOf(parsed, read, error, slips))
                    wrong += std::string(wrong.empty() ? "" : "; ") +
                             "other words where each comment's ends are tried last first: " + lastFirst;
                if (!wrong.empty()) ADD_FAILURE() << "ROW " << row << ": " << wrong << "; the reader: " << reader;
            }
        }
    }
}
