// Hand edits of the suite's own settings files, made by a seeded generator
// and judged against XML's readers: where expat reads the edited text as a
// property list, the reader reads it with plistlib's values and says
// nothing; where expat refuses it, the reader's verdict is the one the rules
// of form give the edit: read, with the values of the list it was made
// from and the slip said on its line, or refused where reading would be a
// guess, the fault named on its line.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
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

// An edited text and the verdict its edit has by the rules of form, where
// expat refuses it: the slips said (their lines and the start of their
// words), or the line of the fault.
struct Edit {
    std::string what;
    std::string text;
    size_t base = 0;  // the file it was made from
    std::vector<std::pair<size_t, std::string>> slips;
    size_t faultLine = 0;  // refused, the fault on this line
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

// A comment of words w and end e at a place of base file text.
Edit CommentEdit(const std::string& text, size_t base, Place place, int w, int e, std::mt19937& random) {
    std::vector<std::string> lines = Lines(text);
    const std::string words = kWords[w], end = kEnds[e];
    const std::string comment = "<!-- " + words + (end.empty() ? "" : " " + end);
    const bool closed = end == "-->";
    const bool markup = words.find('<') != std::string::npos;
    Edit edit;
    edit.base = base;
    edit.what = "comment \"" + comment + "\" at place " + std::to_string(int(place));
    size_t line = 0;
    if (place == kBetween) {
        // Before a line of the list's body (after <dict>, before its end)
        // that begins with a tag, the line above ending with one: between
        // two elements, not in a text.
        std::vector<size_t> starts;
        for (size_t k = 4; k + 2 < lines.size(); ++k)
            if (lines[k].find_first_not_of('\t') != std::string::npos && lines[k][lines[k].find_first_not_of('\t')] == '<' &&
                lines[k - 1].back() == '>')
                starts.push_back(k);
        line = starts[random() % starts.size()] + 1;
        lines.insert(lines.begin() + long(line - 1), comment);
    } else if (place == kInText) {
        std::vector<size_t> strings;
        for (size_t k = 0; k < lines.size(); ++k)
            if (lines[k].find("<string>") != std::string::npos) strings.push_back(k);
        const size_t k = strings[random() % strings.size()];
        lines[k].insert(lines[k].find("<string>") + 8, comment);
        line = k + 1;
    } else if (place == kAfterList) {
        lines.push_back(comment);
        line = lines.size();
    } else {
        lines.insert(lines.begin(), comment);
        line = 1;
    }
    edit.text = Joined(lines);
    if (!closed) {
        if (place == kAfterList && !markup) {
            if (w == 8) edit.slips.push_back({line, "bytes that are no UTF-8 text within a comment"});
            edit.slips.push_back({line, "a comment left open after the end of the list"});
        } else {
            edit.faultLine = line;
        }
        return edit;
    }
    if (place == kBeforeDeclaration) edit.slips.push_back({1, "a comment before the XML declaration"});
    if (w == 5) edit.slips.push_back({line, "\"--\" within a comment"});
    if (w == 6) edit.slips.push_back({line, "a comment that holds \"<!--\""});
    if (w == 7 && place == kInText) edit.faultLine = line;
    if (w == 7 && place != kInText) edit.slips.push_back({line, "a comment holds markup after \"-- >\""});
    if (w == 8) edit.slips.push_back({line, "bytes that are no UTF-8 text within a comment"});
    return edit;
}

}  // namespace

TEST(qvpPlist, HandEditsAreReadAsXMLReadsThemOrByTheRulesOfForm) {
    const std::vector<std::string> files = SuiteFiles();
    std::vector<std::string> bases;  // each file as its reader reads it, unedited
    for (const std::string& file : files) {
        qvpPlist read;
        ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(file.data()), file.size(), read)) << file;
        bases.push_back(Canon(read));
    }
    std::mt19937 random(20261219);
    std::vector<Edit> edits;
    const auto pick = [&](size_t n) { return size_t(random() % n); };
    for (int round = 0; round < 3000; ++round) {
        const size_t base = pick(files.size());
        const std::string& text = files[base];
        Edit edit;
        edit.base = base;
        const size_t kind = pick(10);
        if (kind < 5) {
            // A comment: its words, its end and its place.
            const Place place = Place(pick(4));
            const int w = place == kBeforeDeclaration ? 0 : int(pick(9));
            // Half of them closed as XML closes a comment.
            const int e = place == kBeforeDeclaration || pick(2) ? 0 : int(1 + pick(4));
            edit = CommentEdit(text, base, place, w, e, random);
        } else if (kind == 5) {
            // Typographic quotes, as a copy from a web page has them.
            std::vector<std::string> lines = Lines(text);
            const size_t where = pick(4);  // the declaration, the document type, <plist>, all three
            const auto quote = [&](size_t k) {
                std::string& line = lines[k];
                for (size_t at = line.find('"'), n = 0; at != std::string::npos; at = line.find('"', at), ++n) {
                    const std::string curly = n % 2 ? "\xE2\x80\x9D" : "\xE2\x80\x9C";
                    line.replace(at, 1, curly);
                }
            };
            const char* const words[] = {"typographic quotes in the XML declaration",
                                         "typographic quotes in the document type",
                                         "typographic quotes in the tag <plist>"};
            for (size_t k = 0; k < 3; ++k)
                if (where == k || where == 3) {
                    quote(k);
                    edit.slips.push_back({k + 1, words[k]});
                }
            edit.text = Joined(lines);
            edit.what = "typographic quotes at " + std::to_string(where);
        } else if (kind == 6) {
            // The declaration names another encoding, the text written in it.
            const struct {
                const char* name;
                int form;  // 0 UTF-8, 1 ISO-8859-1, 2 character references
                const char* said;  // the slip on line 1, or none: XML reads it
            } names[] = {
                {"ISO-8859-1", 1, nullptr},
                {"iso-8859-1", 1, nullptr},
                {"windows-1252", 1, nullptr},
                {"US-ASCII", 2, nullptr},
                {"latin1", 1, "the declaration names latin1, read as ISO-8859-1"},
                {"Latin-1", 1, "the declaration names Latin-1, read as ISO-8859-1"},
                {"cp1252", 1, "the declaration names cp1252, read as windows-1252"},
                {"ascii", 2, "the declaration names ascii, read as US-ASCII"},
                {"utf8", 0, "the declaration names utf8, read as UTF-8"},
                {"ISO-8859-15", 2, "the declaration names ISO-8859-15, the text all ASCII: read as ASCII"},
                {"iso8859-15", 2, "the declaration names iso8859-15, the text all ASCII: read as ASCII"},
                {"cp1253", 2, "the declaration names cp1253, the text all ASCII: read as ASCII"},
                {"macintosh", 2, "the declaration names macintosh, the text all ASCII: read as ASCII"},
            };
            const auto& named = names[pick(std::size(names))];
            std::string edited = text;
            edited.replace(edited.find("UTF-8"), 5, named.name);
            edit.text = named.form == 0 ? edited : Recoded(edited, named.form == 2);
            if (named.said) edit.slips.push_back({1, named.said});
            edit.what = std::string("encoding ") + named.name;
        } else if (kind == 7) {
            // The list written twice alike, once and a part, or twice with a
            // value edited in one copy.
            const size_t how = pick(3);
            const size_t second = Lines(text).size() + 1;
            if (how == 0) {
                edit.text = text + text;
                edit.slips.push_back({second, "the list written twice, both copies the same"});
            } else if (how == 1) {
                size_t cut = 1 + pick(text.size() - 12);
                while ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // at a character's start
                edit.text = text + text.substr(0, cut);
                edit.slips.push_back({second, "the list written again after its end, in part"});
            } else {
                std::string changed = text;
                changed.replace(changed.rfind("<true/>"), 7, "<false/>");
                edit.text = text + changed;
                edit.faultLine = second;
            }
            edit.what = "copies " + std::to_string(how);
        } else {
            // Text after the list: a signature, an end-of-file mark, NULs.
            const size_t how = pick(3);
            const size_t after = Lines(text).size() + 1;
            const char* const tails[] = {"-- \nJohn Smith <john.smith@example.com>\n", "\x1A", "\0\0\0\0"};
            const char* const words[] = {"text after the end of the list",
                                         "a Ctrl-Z (an end-of-file mark) after the end of the list",
                                         "NULs after the end of the list"};
            edit.text = text + std::string(tails[how], how == 2 ? 4 : std::strlen(tails[how]));
            edit.slips.push_back({after, words[how]});
            edit.what = "tail " + std::to_string(how);
        }
        // The line ends of another system, now and then.
        const size_t ends = pick(3);
        if (ends > 0) {
            std::string converted;
            for (const char c : edit.text) converted += c != '\n' ? std::string(1, c) : ends == 1 ? "\r\n" : "\r";
            edit.text = converted;
            edit.what += ends == 1 ? ", CR LF" : ", CR";
        }
        edits.push_back(std::move(edit));
    }

    // The judge: expat's verdict (a text XML reads, in an encoding expat
    // itself reads: the C library's own and windows-1252, whose table the
    // reader hands it as Python hands it its codecs), then plistlib's values.
    std::string judge =
        "import calendar, datetime, plistlib, re, struct, sys, xml.parsers.expat\n"
        "KNOWN = {'UTF-8', 'UTF-16', 'UTF-16LE', 'UTF-16BE', 'ISO-8859-1', 'US-ASCII', 'WINDOWS-1252'}\n"
        "def canon(v):\n"
        "    if isinstance(v, bool): return 't' if v else 'f'\n"
        "    if isinstance(v, int): return 'i%d' % v\n"
        "    if isinstance(v, float): return 'r' + struct.pack('>d', v).hex()\n"
        "    if isinstance(v, str): return 's' + v.encode().hex()\n"
        "    if isinstance(v, bytes): return 'b' + v.hex()\n"
        "    if isinstance(v, datetime.datetime): return 'd%d' % calendar.timegm(v.utctimetuple())\n"
        "    if isinstance(v, list): return '[' + ','.join(canon(x) for x in v) + ']'\n"
        "    return '{' + ','.join(k.encode().hex() + ':' + canon(v[k]) for k in sorted(v, key=lambda k: k.encode())) + '}'\n"
        "for n in range(int(sys.argv[1])):\n"
        "    text = open(sys.argv[2] + '/edit-%d' % n, 'rb').read()\n"
        "    m = re.match(rb'<\\?xml[^>]*encoding=[\"\\']([^\"\\']*)', text)\n"
        "    e = 1 if m is None or m.group(1).decode('latin-1').upper() in KNOWN else 0\n"
        "    try:\n"
        "        xml.parsers.expat.ParserCreate().Parse(text, True)\n"
        "    except (xml.parsers.expat.ExpatError, LookupError):\n"
        "        e = 0\n"
        "    try:\n"
        "        s = canon(plistlib.loads(text, fmt=plistlib.FMT_XML))\n"
        "    except (xml.parsers.expat.ExpatError, plistlib.InvalidFileException, LookupError, ValueError, KeyError,\n"
        "            TypeError, AttributeError):\n"
        "        s = '-'\n"
        "    print(e, s)\n";
    const std::string folder = Scratch() + "/edits";
    std::filesystem::create_directories(folder);
    for (size_t n = 0; n < edits.size(); ++n)
        std::ofstream(folder + "/edit-" + std::to_string(n), std::ios::binary) << edits[n].text;
    std::ofstream(folder + "/judge.py") << judge;
    FILE* p = ::popen(("timeout 240 /usr/bin/python3 " + folder + "/judge.py " + std::to_string(edits.size()) + " " +
                       folder + " 2>&1")
                          .c_str(),
                      "r");
    ASSERT_NE(p, nullptr);
    std::string verdicts;
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, p)) > 0;) verdicts.append(buffer, got);
    ASSERT_EQ(::pclose(p), 0) << verdicts.substr(0, 2000);

    size_t xmlRead = 0, slipsRead = 0, refused = 0;
    std::istringstream in(verdicts);
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        std::string line, peer;
        ASSERT_TRUE(std::getline(in, line)) << "no verdict of Python's";
        int expat = -1;
        ASSERT_TRUE(std::istringstream(line) >> expat >> peer) << line;
        qvpPlist out;
        std::string error;
        std::vector<qvpPlistSlip> slips;
        const bool read =
            qvpPlistParse(reinterpret_cast<const uint8_t*>(edit.text.data()), edit.text.size(), out, &error, &slips);
        std::string said;
        for (const qvpPlistSlip& slip : slips) said += "line " + std::to_string(slip.line) + ": " + slip.what + "; ";
        if (expat == 1 && peer != "-") {
            // XML reads it: plistlib's values, and no word of form.
            ++xmlRead;
            EXPECT_TRUE(read) << error;
            if (!read) continue;
            EXPECT_EQ(Canon(out), peer);
            EXPECT_EQ(said, "");
            continue;
        }
        if (edit.faultLine) {
            ++refused;
            EXPECT_FALSE(read) << said;
            const std::string at = "not a property list: line " + std::to_string(edit.faultLine);
            EXPECT_TRUE(error.compare(0, at.size(), at) == 0 && error.size() > at.size() &&
                        (error[at.size()] == ':' || error[at.size()] == ','))
                << error;
            continue;
        }
        ++slipsRead;
        EXPECT_TRUE(read) << error;
        if (!read) continue;
        EXPECT_EQ(Canon(out), bases[edit.base]);
        EXPECT_EQ(slips.size(), edit.slips.size()) << said;
        for (size_t k = 0; k < std::min(slips.size(), edit.slips.size()); ++k) {
            EXPECT_EQ(slips[k].line, edit.slips[k].first) << said;
            EXPECT_EQ(slips[k].what.find(edit.slips[k].second), 0u) << said;
        }
    }
    EXPECT_GT(xmlRead, 0u);
    EXPECT_GT(slipsRead, 0u);
    EXPECT_GT(refused, 0u);
    std::printf("%zu hand edits: %zu XML read as plistlib reads it, %zu read past their slips, %zu refused\n",
                edits.size(), xmlRead, slipsRead, refused);
}
