// The XML property-list reader: what it reads, what it reads and says (the
// slips of form it reads past), what it refuses, and how it reads numbers.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qvpBinaryPlists.h"
#include "qvpPlatformTestSupport.h"
#include "qvpPlist.h"

namespace {

// A value "s" holds: a text, or levels of arrays around one.
qvpPlist Text(const std::string& text) { return qvpPlist::String(text); }
qvpPlist Nested(int levels, const std::string& text) {
    qvpPlist value = qvpPlist::String(text);
    for (int k = 0; k < levels; ++k) {
        qvpPlist array = qvpPlist::MakeArray();
        array.GetArray().push_back(std::move(value));
        value = std::move(array);
    }
    return value;
}

// The rules of the XML reader, a row each, with its verdict: read; read and
// said (the slips of form read past, each with its line); or damaged (the
// list refused, with its line and what is wrong). A text that expat reads
// is read as expat reads it (a comment holding "->" over markup too), or,
// where it holds no property list, refused as such; nothing of its form
// is said but a key given twice, and text where no value stands that no
// reading takes for one (blanks no one sees, a stray mark between values).
// A text that expat refuses is read by its readings: a comment XML refuses
// may end at its first "-->", at each later one where it holds a "<!--",
// at a mistyped end in it, or at the end of the text; each reading is read
// as XML reads it, and the list is read where those that read agree,
// damaged where two differ (both values named) or none reads. The slips of
// one reading are read past as before: what stands before the declaration,
// typographic quotes, bytes that are no text in a comment, an encoding by
// another of its names (or one that writes ASCII as ASCII over a text ASCII
// outside its comments), a byte-order mark over the declaration, a
// malformed document type or one without its ">", </plist> lost or an end
// tag written twice, the list written twice alike or again in part, and
// whatever follows the list, which is left out. A list read is saved and
// read back as the same. Python's XML reader (expat) judges each text too
// where the row asks, and plistlib reads it where the row says it does, to
// the same text.
TEST(qvpPlist, AnXMLListIsReadAsXMLReadsIt) {
    const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string open = "<plist version=\"1.0\"><dict><key>s</key>";
    const std::string close = "</dict></plist>\n";
    const auto in = [&](const std::string& value) { return declared + open + value + close; };
    const auto encoded = [&](const std::string& encoding, const std::string& value) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n" + open + value + close;
    };
    const std::string x = in("<string>x</string>");
    const std::string at = "not a property list: line 2, \"s\": ";  // a fault in the value of "s"
    const std::string line2 = "not a property list: line 2: ";
    const std::string sixteen = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + open +
                                "<string>Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E</string>" + close;
    const std::string read16 = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E";
    const std::string surrogate = Utf16(x, false);
    const std::string lone = surrogate.substr(0, surrogate.size() - 2) + std::string("\x00\xD8", 2) +
                             surrogate.substr(surrogate.size() - 2);
    const std::string nul(1, '\0'), nuls(40, '\0');
    const std::string quoted = "<?xml version=\xE2\x80\x9C" "1.0\xE2\x80\x9D encoding=\xE2\x80\x9CUTF-8\xE2\x80\x9D?>\n";
    // Every byte windows-1252 gives a character from 0x80 on, and what it gives.
    std::string bytes1252, read1252;
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
        bytes1252 += char(b);
    }
    read1252 = "\xE2\x82\xAC\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\xA0\xE2\x80\xA1\xCB\x86\xE2\x80\xB0"
               "\xC5\xA0\xE2\x80\xB9\xC5\x92\xC5\xBD\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2"
               "\xE2\x80\x93\xE2\x80\x94\xCB\x9C\xE2\x84\xA2\xC5\xA1\xE2\x80\xBA\xC5\x93\xC5\xBE\xC5\xB8";
    for (int b = 0xA0; b <= 0xFF; ++b) read1252 += b < 0xC0 ? std::string{char(0xC2), char(b)}
                                                            : std::string{char(0xC3), char(b - 0x40)};
    // "s" holding levels arrays around the text "x".
    const auto arrays = [](int levels) {
        std::string text;
        for (int k = 0; k < levels; ++k) text += "<array>";
        text += "<string>x</string>";
        for (int k = 0; k < levels; ++k) text += "</array>";
        return text;
    };
    const struct {
        const char* what;
        std::string text;
        std::optional<qvpPlist> value;  // what "s" reads as; none: refused
        std::string said;  // read: its slips ("line 1: ...", "; " between); refused: why
        int expat;         // expat's verdict: 1 XML, 0 not, -1 not asked
        int plistlib;      // 1: plistlib reads the same; 0: it refuses the text; -1 not asked
    } rows[] = {
        // Read: what XML reads.
        {"a processing instruction within a value", in("<string>1<?pi x?>4</string>"), Text("14"), "", 1, 1},
        {"the five named references", in("<string>&amp;&lt;&gt;&quot;&apos;</string>"), Text("&<>\"'"), "", 1, 1},
        {"references with leading zeros", in("<string>&#x0000000000031;&#0000000000050;</string>"), Text("12"), "", 1,
         1},
        {"line ends as XML reads them", in("<string>a\r\nb\rc\n</string>"), Text("a\nb\nc\n"), "", 1, 1},
        {"a CR by reference", in("<string>a&#13;&#xD;b</string>"), Text("a\r\rb"), "", 1, 1},
        {"CDATA sections", in("<string><![CDATA[<&]]]]><![CDATA[>]]>]></string>"), Text("<&]]>]>"), "", 1, 1},
        {"a comment and blanks between values", in("<!-- - -->\n<string>x</string>\n<?pi?>"), Text("x"), "", 1, 1},
        {"an empty comment, and a comment of dashes", in("<!---->\n<string>x<!-- - - -->y</string>"), Text("xy"), "",
         1, 1},
        {"a document type with its own declarations",
         declared + "<!DOCTYPE plist SYSTEM \"p.dtd\" [\n<!ELEMENT plist ANY>\n<!-- ] > -->\n"
                    "<!ATTLIST plist version CDATA \"1.0\">\n%p;\n<?pi ]>?>\n]>\n" + open + "<string>x</string>" + close,
         Text("x"), "", 1, -1},
        {"a document type whose declaration holds \"]>\" in quotes",
         declared + "<!DOCTYPE plist [ <!ENTITY e \"]>\"> ]>" + open + "<string>x</string>" + close, Text("x"), "", 1,
         -1},
        {"a public document type", declared + "<!DOCTYPE plist PUBLIC '-//Apple//DTD PLIST 1.0//EN' 'p.dtd' >" + open +
                                       "<string>x</string>" + close,
         Text("x"), "", 1, 1},
        {"attributes, quoted either way", declared +
             "<plist version='1.0' a=\"&lt;&amp;&#62;\" b = 'x'><dict><key>s</key><string>x</string>" + close,
         Text("x"), "", 1, 1},
        {"blanks in tags", declared + "<plist ><dict\n><key >s</key\t><string>x</string ></dict></plist >", Text("x"),
         "", 1, 1},
        {"a declaration in lower case, standalone", "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>" +
                                                        open + "<string>x</string>" + close,
         Text("x"), "", 1, 1},
        {"a declaration in single quotes, blanks around =", "<?xml version = '1.0' standalone='no' ?>" + open +
                                                               "<string>x</string>" + close,
         Text("x"), "", 1, 1},
        {"no declaration, no <plist>", "<dict><key>s</key><string>x</string></dict>", Text("x"), "", 1, 1},
        {"a comment and an instruction before the list, no declaration",
         "<!-- c -->\n<?pi?>\n<dict><key>s</key><string>x</string></dict>", Text("x"), "", 1, 1},
        {"UTF-16 little-endian", Utf16(sixteen, false), Text(read16), "", 1, 1},
        {"UTF-16 big-endian", Utf16(sixteen, true), Text(read16), "", 1, 1},
        {"UTF-16 without a declaration", Utf16(open + "<string>x</string>" + close, true), Text("x"), "", 1, 1},
        {"UTF-16LE named after its mark", Utf16(encoded("UTF-16LE", "<string>x</string>"), false), Text("x"), "", 1,
         1},
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + x, Text("x"), "", 1, 1},
        {"values 256 levels deep", in(arrays(255)), Nested(255, "x"), "", 1, 1},
        {"a comment holding \"->\" over a block kept for later",
         in("<!-- changed on 19.12.: 160 -> 120; the old pair, kept:\n<key>TargetY</key><string>160</string>\n-->"
            "<string>x</string>"),
         Text("x"), "", 1, 1},
        {"a comment holding \"<!\", \"->\" and a key", in("<!-- <!DOCTYPE> -> <key>t</key> --><string>x</string>"),
         Text("x"), "", 1, 1},
        {"a reference to an entity the list does not give",
         declared + "<!DOCTYPE plist SYSTEM \"p.dtd\">" + open + "<string>a&e;</string>" + close, std::nullopt,
         "not a property list: line 2, \"s\": \"&e;\" names no character", 1, -1},
        // Read and said, though XML reads them: text where no value belongs
        // that no reading takes for a value (blanks no one tells from a
        // space, a hand edit's stray mark between two values). The indents
        // of a file the suite wrote, as a paste changes them, are the rows
        // of BlanksNoOneTellsFromASpaceAreBlanksWhereverXMLAllowsOne.
        {"a CR by reference between values", in("<string>x</string>&#13;<key>t</key><true/>"), Text("x"),
         "line 2: the text \"<U+000D>\" between two values, read as blanks", 1, 1},
        {"stray marks between values, and in an array", in("<string>x</string> \" \n<key>a</key><array><true/>-<false/></array>"),
         Text("x"), "line 2: the text \"\"\" between two values, read past (and 1 more)", 1, 1},
        {"a stray mark between a key and its value", in("\"<string>x</string>"), std::nullopt,
         at + "the text \"\"\" outside a value", 1, -1},
        {"a word between two values", in("<string>x</string> old <key>t</key><true/>"), std::nullopt,
         at + "the text \"old\" outside a value", 1, -1},
        {"a \">\" between two values", in("<string>x</string> > <key>t</key><true/>"), std::nullopt,
         at + "the text \">\" outside a value", 1, -1},
        {"\"&nbsp;\" within a text's words", in("<string>Office&nbsp;2</string>"), std::nullopt,
         at + "\"&nbsp;\" names no character", 0, -1},
        {"no-break spaces and a slip of form", quoted + "<plist><dict>\n\xC2\xA0<key>s</key><string>x</string>" + close,
         Text("x"),
         "line 1: typographic quotes in the XML declaration; line 3: the text \"<U+00A0>\" between two values, read "
         "as blanks",
         0, -1},
        // Read and said: slips of form that leave the list plain.
        {"UTF declared", encoded("UTF", "<string>x</string>"), Text("x"), "line 1: the declaration names UTF, read as UTF-8",
         -1, -1},
        {"ISO-8859-2 declared, the text ASCII", encoded("ISO-8859-2", "<string>x</string>"), Text("x"),
         "line 1: the declaration names ISO-8859-2, the text all ASCII: read as ASCII", -1, -1},
        {"ISO-8859-16 declared, the text ASCII", encoded("ISO-8859-16", "<string>x</string>"), Text("x"),
         "line 1: the declaration names ISO-8859-16, the text all ASCII: read as ASCII", -1, -1},
        {"windows-1252 text with a slip", encoded("windows-1252", "<!-- a -- b --><string>" + bytes1252 + "</string>"),
         Text(read1252), "line 2: \"--\" within a comment", 0, -1},
        {"a signature after the list, its address a word of a list's", x + "-- \nReal Estate <real.estate@example.com>\n",
         Text("x"), "line 3: text after the end of the list", 0, -1},
        {"a block commented out around a note, closed by a lone \"-->\"",
         in("<string>120</string>\n<!-- old block\n<!-- older: 140 -->\n<key>s</key><string>160</string>\n-->"),
         Text("120"), "line 3: a comment that holds \"<!--\"", 0, -1},
        {"a comment that holds \"<!--\", no \"-->\" after it", in("<string>x</string>\n<!-- see <!-- the manual -->"),
         Text("x"), "line 3: a comment that holds \"<!--\"", 0, -1},
        {"a note left open after the list, an old pair in it",
         x + "<!-- old: <key>TargetY</key><string>160.000000</string>", Text("x"),
         "line 3: a comment left open after the end of the list", 0, -1},
        {"UTF-16 without its byte-order mark, a slip in it", Utf16(encoded("UTF-16", "<!-- a -- b --><string>x</string>"), false, false),
         Text("x"), "line 2: \"--\" within a comment", 0, -1},
        {"UTF-16 without its byte-order mark, big-endian, a slip in it",
         Utf16(encoded("UTF-16", "<string>x</string>") + "\n<!-- note", true, false), Text("x"),
         "line 4: a comment left open after the end of the list", 0, -1},
        // Of two mistyped ends, the later one would cover what lies past
        // the first: the words there are the text's.
        {"of two mistyped ends, words past the first", in("<!-- a -- > b ->\n<string>x</string>"), std::nullopt,
         "not a property list: line 2, \"s\": the text \"b ->\" outside a value", 0, -1},
        {"</dict after the list, its \">\" lost", x + "</dict", Text("x"), "line 3: text after the end of the list", 0, -1},
        {"a comment whose end is mistyped, a later comment", in("\n<!-- old target ->\n<string>x</string>\n<!-- c -->"),
         Text("x"), "line 3: a comment closed by \"->\", where a comment ends with \"-->\"", 0, -1},
        {"a comment closed by \"->\", none after it", in("\n<!-- old ->\n<string>x</string>"), Text("x"),
         "line 3: a comment closed by \"->\", where a comment ends with \"-->\"", 0, -1},
        {"a comment closed by \"-- >\", none after it", in("\n<!-- old -- >\n<string>x</string>"), Text("x"),
         "line 3: a comment closed by \"-- >\", where a comment ends with \"-->\"", 0, -1},
        {"a comment closed by \"--!>\", none after it", in("\n<!-- old --!>\n<string>x</string>"), Text("x"),
         "line 3: a comment closed by \"--!>\", where a comment ends with \"-->\"", 0, -1},
        {"the list written three times", x + x + x, Text("x"),
         "line 3: the list written twice, both copies the same", 0, -1},
        {"the list written three times, the third copy holding other values", x + x + in("<string>y</string>"),
         std::nullopt,
         "not a property list: line 5: the list written twice, the copies holding different values: \"s\" is \"x\" in "
         "the first, \"y\" in the second; keep the copy that is meant", 0, -1},
        {"a second list, of no value, after the list", x + "<plist/>", Text("x"), "line 3: text after the end of the list",
         0, -1},
        {"text and an end tag after the list", x + "edited</plist>", Text("x"), "line 3: text after the end of the list", 0,
         -1},
        {"a note left open after the list", x + "<!-- edited 2026-12-19", Text("x"),
         "line 3: a comment left open after the end of the list", 0, -1},
        {"a note after the list closed by \"->\"", x + "<!-- edited ->\n", Text("x"),
         "line 3: a comment closed by \"->\", where a comment ends with \"-->\"", 0, -1},
        {"a signature and a note left open after the list", x + "-- \nJohn <j@example.com>\n<!-- edited <key>", Text("x"),
         "line 3: text after the end of the list; line 5: a comment left open after the end of the list", 0, -1},
        {"a signature after the list", x + "-- \nJohn Smith <john.smith@example.com>\n", Text("x"),
         "line 3: text after the end of the list", 0, -1},
        {"the list pasted once and a half", x + x.substr(0, x.size() / 2 + 3), Text("x"),
         "line 3: the list written again after its end, in part, as far as it goes the same", 0, -1},
        {"a copy from a web page, every quote typographic",
         quoted + "<!DOCTYPE plist PUBLIC \xE2\x80\x9C-//Apple//DTD PLIST 1.0//EN\xE2\x80\x9D "
                  "\xE2\x80\x9Chttp://www.apple.com/DTDs/PropertyList-1.0.dtd\xE2\x80\x9D>\n"
                  "<plist version=\xE2\x80\x9C" "1.0\xE2\x80\x9D><dict><key>s</key><string>x</string>" + close,
         Text("x"),
         "line 1: typographic quotes in the XML declaration; line 2: typographic quotes in the document type; line 3: "
         "typographic quotes in the tag <plist>",
         0, -1},
        // A copy from a web page whose markup's spaces are no-break spaces
        // (its public identifier's too): blanks where XML allows one, each
        // said on its line as the blanks between two values are.
        {"a copy from a web page, every space of its markup a no-break space",
         "<?xml\xC2\xA0version=\"1.0\"\xC2\xA0" "encoding=\"UTF-8\"?>\n<!DOCTYPE\xC2\xA0plist\xC2\xA0PUBLIC\xC2\xA0"
         "\"-//Apple//DTD\xC2\xA0PLIST\xC2\xA0" "1.0//EN\"\xC2\xA0\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist\xC2\xA0version=\"1.0\"><dict\xC2\xA0\xC2\xA0><key>s</key><string>x</string></dict\xC2\xA0></plist>\n",
         Text("x"),
         "line 1: the text \"<U+00A0>\" in the XML declaration, read as blanks; line 2: the text \"<U+00A0>\" in the "
         "document type, read as blanks; line 3: the text \"<U+00A0>\" in the tag <plist>, read as blanks (and 2 more)",
         0, 0},
        {"a no-break space after \"<?xml\" alone", "<?xml\xC2\xA0version=\"1.0\"?>" + open + "<string>x</string>" + close,
         Text("x"), "line 1: the text \"<U+00A0>\" in the XML declaration, read as blanks", 0, 0},
        {"a zero-width no-break space in a tag, where XML takes it for a name's",
         declared + "<plist\xEF\xBB\xBFversion=\"1.0\"><dict><key>s</key><string>x</string>" + close, Text("x"),
         "line 2: the text \"<U+FEFF>\" in the tag <plist>, read as blanks", 0, 0},
        {"a no-break space in a document type's public identifier",
         declared + "<!DOCTYPE plist PUBLIC \"-//Apple//DTD\xC2\xA0PLIST 1.0//EN\" \"p.dtd\">" + open + "<string>x</string>" +
             close,
         Text("x"), "line 2: the text \"<U+00A0>\" in the document type, read as blanks", 0, 0},
        // The marks a word processor types, alone between two values.
        {"an em dash, an en dash, an ellipsis, a middle dot and a bullet between values",
         in("<string>x</string>\n\xE2\x80\x94\n<key>a</key><true/>\xE2\x80\x93<key>b</key><true/> \xE2\x80\xA6 "
            "<key>c</key><true/>\xC2\xB7<key>d</key><true/>\xE2\x80\xA2"),
         Text("x"), "line 3: the text \"\xE2\x80\x94\" between two values, read past (and 4 more)", 1, 1},
        // The list pasted again after a byte-order mark (a file pasted whole)
        // or a no-break space is a copy as it is after a line end.
        {"the list pasted again after a byte-order mark, the copies the same", x + "\xEF\xBB\xBF" + x, Text("x"),
         "line 3: the list written twice, both copies the same", 0, -1},
        {"a comment that holds \"<!--\" and no markup", in("<!-- see <!-- the manual -->\n<string>x</string>"), Text("x"),
         "line 2: a comment that holds \"<!--\"", 0, -1},
        {"a comment with \"-- >\" over markup, closed", in("<!-- old -- >\n<key>t</key><string>1</string>\n-->\n<string>x</string>"),
         Text("x"), "line 2: a comment holds markup after \"-- >\"; it is read as a comment", 0, -1},
        {"an encoding not read, its letters in a comment alone",
         encoded("macintosh", "<!-- ge\x8Andert -->\n<string>x</string>"), Text("x"),
         "line 1: the declaration names macintosh, not read here: read as ASCII, which the text is outside its comments; "
         "line 2: bytes of macintosh (an encoding not read here) within a comment",
         1, -1},
        {"iso8859-15 declared, the text ASCII", encoded("iso8859-15", "<string>x</string>"), Text("x"),
         "line 1: the declaration names iso8859-15, the text all ASCII: read as ASCII", 1, 1},
        {"ISO_8859-15 declared, the text ASCII", encoded("ISO_8859-15", "<string>x</string>"), Text("x"),
         "line 1: the declaration names ISO_8859-15, the text all ASCII: read as ASCII", 1, 1},
        {"cp1253 declared, the text ASCII", encoded("cp1253", "<string>x</string>"), Text("x"),
         "line 1: the declaration names cp1253, the text all ASCII: read as ASCII", 1, 1},
        {"Latin-1 declared", encoded("Latin-1", "<string>\xE9</string>"), Text("\xC3\xA9"),
         "line 1: the declaration names Latin-1, read as ISO-8859-1", 1, 1},
        {"utf_8 declared", encoded("utf_8", "<string>\xC3\xA9</string>"), Text("\xC3\xA9"),
         "line 1: the declaration names utf_8, read as UTF-8", -1, 0},
        {"U8 declared", encoded("U8", "<string>x</string>"), Text("x"), "line 1: the declaration names U8, read as UTF-8",
         1, 1},
        {"a second copy's comment holding a Latin-1 byte", x + in("<!-- ge\xE4ndert --><string>x</string>"), Text("x"),
         "line 3: the list written twice, both copies the same; line 4: bytes that are no UTF-8 text within a comment",
         0, -1},
        {"a document type keyword mistyped", declared + "<!DOCTYPE plist SYSTME \"p.dtd\">\n" + open + "<string>x</string>" + close,
         Text("x"), "line 2: a malformed document type", 0, -1},
        {"a blank before the declaration", " " + x, Text("x"), "line 1: blanks before the XML declaration", 0, -1},
        {"two blank lines before the declaration", "\n\n" + x, Text("x"), "line 1: blanks before the XML declaration",
         0, -1},
        {"a comment before the declaration", "<!-- mine -->\n" + x, Text("x"),
         "line 1: a comment before the XML declaration", 0, -1},
        {"an instruction and a comment before the declaration", "<?editor x?>\n<!-- mine -->" + x, Text("x"),
         "line 1: a processing instruction before the XML declaration; line 2: a comment before the XML declaration",
         0, -1},
        {"an instruction whose name begins with xml, before the declaration",
         "<?xml-stylesheet type=\"text/xsl\" href=\"p.xsl\"?>\n" + x, Text("x"),
         "line 1: a processing instruction before the XML declaration", 0, -1},
        {"\"--\" within a comment", in("<!-- target 120 -- was 160 -->\n<string>x</string>"), Text("x"),
         "line 2: \"--\" within a comment", 0, -1},
        {"\"->\" and \"-- >\" in the words of a comment", in("<!-- 120 -> 160, a -- > b -->\n<string>x</string>"), Text("x"),
         "line 2: \"--\" within a comment", 0, -1},
        {"\"--\" within comments in a value", in("<string>a<!-- a -- b -->\nb<!-- c---></string>"), Text("a\nb"),
         "line 2: \"--\" within a comment (and in 1 more comment)", 0, -1},
        {"\"--\" within a comment before the declaration", "<!-- a -- b -->\n" + x, Text("x"),
         "line 1: a comment before the XML declaration; line 1: \"--\" within a comment", 0, -1},
        {"a Latin-1 letter in a comment", in("<!-- ge\xE4ndert -->\n<string>x</string>"), Text("x"),
         "line 2: bytes that are no UTF-8 text within a comment", 0, -1},
        {"bytes that are no UTF-8 in comments", "<!-- \xFF -->\n" + declared + "\n<!-- \xC3( -->" + open +
                                                    "<string>x</string><!-- \xE4 -->" + close,
         Text("x"),
         "line 1: a comment before the XML declaration; line 1: bytes that are no UTF-8 text within a comment (and "
         "in 2 more comments)",
         0, -1},
        {"ISO-8859-1 declared, the text ASCII", encoded("ISO-8859-1", "<string>x</string>"), Text("x"),
         "", 1, 1},
        {"US-ASCII declared, the text ASCII", encoded("US-ASCII", "<string>x</string>"), Text("x"),
         "", 1, 1},
        {"windows-1252 declared, the text ASCII", encoded("windows-1252", "<string>x</string>"), Text("x"), "", 1, 1},
        {"ISO-8859-1 text", encoded("iso-8859-1", "<!-- ge\xE4ndert -->\n<string>Gr\xFC\xDF" "e\x85\x9F</string>"),
         Text("Gr\xC3\xBC\xC3\x9F" "e\xC2\x85\xC2\x9F"), "",
         1, 1},
        {"windows-1252 text", encoded("Windows-1252", "<string>" + bytes1252 + "</string>"), Text(read1252),
         "", 1, 1},
        {"windows-1252 with a byte it has no character for in a comment",
         encoded("windows-1252", "<!-- \x81 --><string>\x80</string>"), Text("\xE2\x82\xAC"),
         "line 2: bytes that are no windows-1252 "
         "text within a comment",
         0, -1},
        {"UTF-16 whose declaration says UTF-8", Utf16(x, true), Text("x"),
         "line 1: a UTF-16 byte-order mark, the declaration naming UTF-8: read as UTF-16", 0, -1},
        {"UTF-16 whose declaration names the other byte order", Utf16(encoded("UTF-16BE", "<string>x</string>"), false),
         Text("x"), "line 1: a UTF-16 byte-order mark, the declaration naming UTF-16BE: read as UTF-16", 0, -1},
        {"text after the list", x + "edited by hand\n", Text("x"), "line 3: text after the end of the list", 0, -1},
        {"a Ctrl-Z after the list", x + "\x1A", Text("x"), "line 3: a Ctrl-Z (an end-of-file mark) after the end of the list",
         0, -1},
        {"NULs after the list", x + nul + nul, Text("x"), "line 3: NULs after the end of the list", 0, -1},
        {"a comment, then text, after a list without <plist>",
         "<dict><key>s</key><string>x</string></dict>\n<!-- c -->\nedited\x1A", Text("x"),
         "line 3: text after the end of the list", 0, -1},
        {"text after a UTF-16 list", Utf16(sixteen + "edited", false), Text(read16),
         "line 3: text after the end of the list", 0, -1},
        {"NULs and a line end after the list", x + nul + nul + "\n", Text("x"), "line 3: NULs after the end of the list", 0,
         -1},
        {"two comments before the declaration", "\n<!-- one -->\n<!-- two -->\n" + x, Text("x"),
         "line 2: a comment before the XML declaration", 0, -1},
        {"</plist> lost", declared + open + "<string>x</string></dict>\n", Text("x"),
         "line 2: \"</plist>\" missing at the end of the list", 0, -1},
        {"</plist> lost after a comment", declared + open + "<string>x</string>\n</dict>\n<!-- end -->\n", Text("x"),
         "line 3: \"</plist>\" missing at the end of the list", 0, -1},
        {"the \">\" of </plist> lost", declared + open + "<string>x</string></dict>\n</plist\n", Text("x"),
         "line 3: \"</plist\" without its \">\" at the end of the list", 0, -1},
        {"</plist> written twice", x + "</plist>\n", Text("x"), "line 3: \"</plist>\" written twice at the end of the list",
         0, -1},
        {"</dict> written twice", declared + open + "<string>x</string></dict>\n</dict>\n</plist>\n", Text("x"),
         "line 3: \"</dict>\" written twice at the end of the list", 0, -1},
        {"</dict> written twice, no <plist>", "<dict><key>s</key><string>x</string></dict>\n</dict >", Text("x"),
         "line 2: \"</dict>\" written twice at the end of the list", 0, -1},
        {"the list written twice, the copies the same", x + x, Text("x"),
         "line 3: the list written twice, both copies the same", 0, -1},
        // The second copy's slips are said on the file's lines, and counted
        // with the first's.
        {"the list written twice alike, slips in the second copy",
         x + "\n" + in("<!-- was -- y -->\n<string>x</string><key>s</key><string>x</string>"), Text("x"),
         "line 4: the list written twice, both copies the same; line 5: the key \"s\" given twice, on lines 5 and 6: the "
         "value on line 6 is read; line 5: \"--\" within a comment", 0, -1},
        {"the list written twice alike, slips in both copies",
         in("<!-- a -- b --><string>x</string>") + in("<!-- c -- d --><string>x</string>"), Text("x"),
         "line 2: \"--\" within a comment (and in 1 more comment); line 3: the list written twice, both copies the "
         "same", 0, -1},
        {"latin1 declared", encoded("latin1", "<string>\xE9</string>"), Text("\xC3\xA9"),
         "line 1: the declaration names latin1, read as ISO-8859-1", 1, 1},
        {"l1 declared", encoded("l1", "<string>\xE9</string>"), Text("\xC3\xA9"),
         "line 1: the declaration names l1, read as ISO-8859-1", 1, 1},
        {"ISO_8859-1 declared", encoded("ISO_8859-1", "<string>\xE9</string>"), Text("\xC3\xA9"),
         "line 1: the declaration names ISO_8859-1, read as ISO-8859-1", 1, 1},
        {"cp1252 declared", encoded("cp1252", "<string>\x9C</string>"), Text("\xC5\x93"),
         "line 1: the declaration names cp1252, read as windows-1252", 1, 1},
        {"ascii declared", encoded("ascii", "<string>x</string>"), Text("x"),
         "line 1: the declaration names ascii, read as US-ASCII", 1, 1},
        {"UTF8 declared", encoded("utf8", "<string>\xC3\xA9</string>"), Text("\xC3\xA9"),
         "line 1: the declaration names utf8, read as UTF-8", -1, -1},
        {"windows-1252 text whose only byte from 0x80 on is the euro sign", encoded("windows-1252", "<string>\x80</string>"),
         Text("\xE2\x82\xAC"), "", 1, 1},
        {"ISO-8859-15 declared, the text ASCII", encoded("ISO-8859-15", "<string>x</string>"), Text("x"),
         "line 1: the declaration names ISO-8859-15, the text all ASCII: read as ASCII", 1, 1},
        {"macintosh declared, the text ASCII", encoded("macintosh", "<string>x</string>"), Text("x"),
         "line 1: the declaration names macintosh, the text all ASCII: read as ASCII", 1, 1},
        // Expat reads the declaration's encoding past a UTF-8 byte-order mark,
        // and so the list is read.
        {"a UTF-8 byte-order mark, the declaration naming ISO-8859-1",
         "\xEF\xBB\xBF" + encoded("ISO-8859-1", "<string>\xC3\xA9</string>"), Text("\xC3\x83\xC2\xA9"), "", 1, 1},
        {"typographic quotes in the declaration", quoted + open + "<string>x</string>" + close, Text("x"),
         "line 1: typographic quotes in the XML declaration", 0, -1},
        {"a document type without its \">\"",
         declared + "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"p.dtd\"\n" + open + "<string>x</string>" + close,
         Text("x"), "line 2: a document type without its \">\"", 0, -1},
        {"a document type's keyword run into its name",
         declared + "<!DOCTYPE plisUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"p.dtd\">" + open + "<string>x</string>" + close,
         Text("x"), "line 2: a malformed document type", 0, -1},
        {"a document type's literals run together",
         declared + "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\"\"p.dtd\">" + open + "<string>x</string>" + close,
         Text("x"), "line 2: a malformed document type", 0, -1},
        {"a public identifier with a character it may not hold",
         declared + "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST {1.0}//EN\" \"p.dtd\">" + open + "<string>x</string>" +
             close,
         Text("x"), "line 2: a malformed document type", 0, -1},
        {"a public document type without its system literal",
         declared + "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\">" + open + "<string>x</string>" + close,
         Text("x"), "line 2: a malformed document type", 0, -1},
        {"a key given twice", in("<string>pasted</string>\n<key>s</key><string>x</string>"), Text("x"),
         "line 2: the key \"s\" given twice, on lines 2 and 3: the value on line 3 is read", 1, 1},
        {"keys given twice, line ends of CR alone",
         "<?xml version=\"1.0\"?>\r<dict><key>t</key><true/>\r<key>s</key><string>y</string>\r\r<key>s</key>"
         "<string>x</string><key>t</key><false/></dict>",
         Text("x"), "line 3: the key \"s\" given twice, on lines 3 and 5: the value on line 5 is read (and 1 more key given twice)",
         1, 1},
        // A key given more than once is said with the line whose value is
        // read, its last; each other key given twice is counted once,
        // however often it is given.
        {"a key given three times, another three times",
         in("<string>a</string>\n<key>t</key><true/>\n<key>s</key><string>b</string>\n<key>t</key><false/>\n"
            "<key>s</key><string>x</string><key>t</key><true/>"),
         Text("x"),
         "line 2: the key \"s\" given 3 times, from line 2 to line 6: the value on line 6 is read (and 1 more key given "
         "twice)",
         1, 1},
        {"a key given three times in a text XML refuses",
         in("<string>a</string>\n<key>t</key><true/>\n<key>s</key><string>b</string>\n<!-- a -- b -->\n<key>t</key>"
            "<false/>\n<key>s</key><string>x</string><key>t</key><true/>"),
         Text("x"),
         "line 2: the key \"s\" given 3 times, from line 2 to line 7: the value on line 7 is read (and 1 more key given "
         "twice); line 5: \"--\" within a comment",
         0, -1},
        {"a key given twice, line ends of CR LF",
         "<?xml version=\"1.0\"?>\r\n<dict>\r\n<key>s</key><string>y</string>\r\n<key>s</key><string>x</string></dict>",
         Text("x"), "line 3: the key \"s\" given twice, on lines 3 and 4: the value on line 4 is read", 1, 1},
        // Damaged: what is not XML, where reading a list of it would be a guess.
        {"a comment within a text whose end is mistyped", in("<string>Office<!-- was: Proof -- > renamed --> 2</string>"),
         std::nullopt,
         line2 + "a comment whose end may be its \"-- >\" (a comment ends with \"-->\"): \"s\" is \"Office renamed --> 2\" "
                 "if it ends at its \"-- >\" on line 2, \"Office 2\" if it ends at its first \"-->\" on line 2; end the comment "
                 "where it is meant with \"-->\"",
         0, -1},
        {"a list written twice, an array's entry edited in one copy",
         in("<array><string>a</string><string>b</string></array>") +
             in("<array><string>a</string><string>c</string></array>"),
         std::nullopt,
         "not a property list: line 3: the list written twice, the copies holding different values: \"s\", entry 2 is "
         "\"b\" in the first, \"c\" in the second; keep the copy that is meant", 0, -1},
        {"a lone surrogate in UTF-16 of CR line ends",
         Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r<plist version=\"1.0\">\r<dict><key>s</key><string>x", false) +
             std::string("\x00\xD8", 2) + Utf16("</string></dict></plist>\r", false, false),
         std::nullopt, "not a property list: line 3: UTF-16 that is no text (a surrogate without its pair)", 0, -1},
        {"a reference with a capital X", in("<string>&#X31;</string>"), std::nullopt, at + "\"&#X31;\" names no character",
         0, -1},
        {"a reference to a surrogate", in("<string>&#xD800;</string>"), std::nullopt,
         at + "\"&#xD800;\" names no character", 0, -1},
        {"a reference to U+FFFE", in("<string>&#65534;</string>"), std::nullopt, at + "\"&#65534;\" names no character",
         0, -1},
        {"a reference without its \";\"", in("<string>a &amp b</string>"), std::nullopt,
         at + "an \"&\" that begins no reference (the character is written \"&amp;\")", 0, -1},
        {"a control character", in("<string>a\x01</string>"), std::nullopt,
         line2 + "U+0001, a character XML does not allow", 0, -1},
        {"a control character in a comment", in("<!-- \x1B -->"), std::nullopt,
         line2 + "U+001B, a character XML does not allow", 0, -1},
        {"a NUL in a comment", in("<!-- " + nul + " --><string>x</string>"), std::nullopt,
         "a text with a NUL in an XML property list", 0, -1},
        // A byte no UTF-8 reader reads is named by its value in the words
        // (a binary list of another version, read as text).
        {"bytes that are no UTF-8 outside a value", std::string("bplist01\xD7<\x01\x02", 12), std::nullopt,
         "not a property list: line 1: the text \"bplist01<byte D7>\" outside a value", 0, -1},
        {"bytes that are no UTF-8", in("<string>\xC3(</string>"), std::nullopt, line2 + "bytes that are no UTF-8 text", 0,
         -1},
        {"bytes that are no UTF-8 in an instruction", in("<?pi \xE4?><string>x</string>"), std::nullopt,
         line2 + "bytes that are no UTF-8 text", 0, -1},
        {"U+FFFF written out", in("<string>\xEF\xBF\xBF</string>"), std::nullopt,
         line2 + "U+FFFF, a character XML does not allow", 0, -1},
        {"\"]]>\" in a text", in("<string>a]]>b</string>"), std::nullopt, at + "a \"]]>\" outside a CDATA section", 0, -1},
        {"a block commented out around a note, its old pair read in one reading",
         in("<string>120</string>\n<!-- old block\n<!-- older: 140 -->\n<key>s</key><string>160</string>\n"
            "<!-- end of old block -->"),
         std::nullopt,
         "not a property list: line 3: a comment that holds \"<!--\": \"s\" is \"160\" if it ends at its first \"-->\" "
         "on line 4, \"120\" if it ends at the \"-->\" on line 6; comments do not nest: end the comment where it is meant with \"-->\", or take the \"<!--\" out of it",
         0, -1},
        {"a comment that holds \"<!--\", a later comment after a key",
         in("<string>x</string>\n<!-- see <!-- the manual -->\n<key>t</key><string>y</string>\n<!-- c -->"),
         std::nullopt,
         "not a property list: line 3: a comment that holds \"<!--\": \"t\" is read (\"y\") if it ends at its first "
         "\"-->\" on line 3, left out if it ends at the \"-->\" on line 5; comments do not nest: end the comment where it is meant with \"-->\", or take the \"<!--\" out of it",
         0, -1},
        {"more readings than are read", in("<string>x</string>\n<!-- a <!-- b -->" + [] {
             std::string notes;
             // Notes side by side give the same values however the first
             // ends: pairs between them make each end a reading of its own.
             for (int k = 0; k < 70; ++k) notes += "<key>k" + std::to_string(k) + "</key><string>v</string><!-- c -->";
             return notes;
         }()),
         std::nullopt,
         "not a property list: line 3: a comment that holds \"<!--\": more than 64 readings of where its comments end "
         "(a comment ends with \"-->\")",
         0, -1},
        // The rule of a comment's end is said once, where the comment's own
        // words say it.
        {"more readings than are read, of mistyped ends", in("<string>x</string>\n" + [] {
             std::string notes;
             for (int k = 0; k < 70; ++k) notes += "<!-- a -- > b --><key>k" + std::to_string(k) + "</key><string>v</string>";
             return notes;
         }()),
         std::nullopt,
         "not a property list: line 3: a comment whose end may be its \"-- >\" (a comment ends with \"-->\"): more than 64 "
         "readings of where its comments end",
         0, -1},
        {"an element no list has", in("<ture/>"), std::nullopt, at + "<ture> is no element of a property list", 1, -1},
        {"ISO-8859-12, which is none", encoded("ISO-8859-12", "<string>x</string>"), std::nullopt,
         "not a property list: line 1: the encoding \"ISO-8859-12\" (a list is read in UTF-8, UTF-16, ISO-8859-1, "
         "windows-1252 or US-ASCII; another that writes ASCII as ASCII only where its other bytes stand in comments "
         "alone)",
         -1, -1},
        {"a \"<\" in an attribute in typographic quotes",
         declared + "<plist version=\xE2\x80\x9C" "1<0\xE2\x80\x9D><dict><key>s</key><string>x</string>" + close,
         std::nullopt, line2 + "a \"<\" in an attribute of <plist>", 0, -1},
        {"a comment not closed", in("<string>x<!-- x --</string>"), std::nullopt,
         line2 + "a comment not closed (a comment ends with \"-->\"): no reading of it keeps the list whole (if it runs "
                 "to the end of the text, the list is cut short)", 0, -1},
        {"a comment not closed, the text cut short in it", declared + open + "<string>x</string><!-- x --",
         std::nullopt, line2 + "a comment not closed (a comment ends with \"-->\"): no reading of it keeps the list whole "
                               "(if it runs to the end of the text, the list is cut short)", 0, -1},
        {"a comment in an array whose end is mistyped", declared + open + "<array>\n<!-- one -- >\n<integer>1</integer>\n"
         "<!-- two -->\n<integer>2</integer></array>" + close,
         std::nullopt, "not a property list: line 3: a comment whose end may be its \"-- >\" (a comment ends with \"-->\"): \"s\", "
         "entry 1 (and 1 more) is 1 if it ends at its \"-- >\" on line 3, 2 if it ends at its first \"-->\" on line 5; "
         "end the comment where it is meant with \"-->\"", 0, -1},
        {"a comment that holds a comment, in a text", in("<string>Display<!-- was: <!-- old name --> Monitor --></string>"),
         std::nullopt, line2 + "a comment that holds \"<!--\": \"s\" is \"Display Monitor -->\" if it ends at its first "
                               "\"-->\" on line 2, \"Display\" if it ends at the \"-->\" on line 2; comments do not nest: end "
                               "the comment where it is meant with \"-->\", or take the \"<!--\" out of it", 0, -1},
        {"a comment left open", in("\n<!-- old\n<string>x</string>"), std::nullopt,
         "not a property list: line 3: a comment not closed (a comment ends with \"-->\"): no reading of it keeps the "
         "list whole (if it runs to the end of the text, the list is cut short)", 0, -1},
        {"a key commented out", in("<string>x</string>\n<!-- <key>t</key> -->\n<string>y</string>"), std::nullopt,
         "not a property list: line 4: <string> without a key, after the value of \"s\"", 1, -1},
        {"a fault before a Latin-1 comment", in("<string>x</string>y<!-- ge\xE4ndert -->"), std::nullopt,
         at + "the text \"y\" outside a value", 0, -1},
        {"a fault on line 3 of line ends of CR alone", "<?xml version=\"1.0\"?>\r<dict>\r<key>s</key><true>x</true></dict>",
         std::nullopt, "not a property list: line 3, \"s\": <true> holding something", 1, -1},
        {"a text of NULs", nuls, std::nullopt, "not a property list: the text holds only NUL bytes (40 of them)", 0, -1},
        {"a text cut short in a tag, padded with NULs", declared + open + "<str" + nuls, std::nullopt,
         "not a property list", 0, -1},
        {"a text cut short before a value, padded with NULs", declared + open + nuls, std::nullopt,
         "not a property list", 0, -1},
        {"a NUL in text where a value belongs", in("y" + nul + "z<string>x</string>"), std::nullopt,
         at + "the text \"y<U+0000>z\" outside a value", 0, -1},
        {"the list written twice, the copies holding different values", x + in("<string>y</string>"), std::nullopt,
         "not a property list: line 3: the list written twice, the copies holding different values: \"s\" is \"x\" in "
         "the first, \"y\" in the second; keep the copy that is meant", 0, -1},
        // Every copy is held to the list itself, however many come before
        // it, and the one that differs first is named.
        {"the list written ten times, the last copy holding other values",
         x + x + x + x + x + x + x + x + x + in("<string>y</string>"), std::nullopt,
         "not a property list: line 19: the list written twice, the copies holding different values: \"s\" is \"x\" in "
         "the first, \"y\" in the second; keep the copy that is meant", 0, -1},
        {"the list written three times, the first copy holding other values",
         x + in("<string>y</string>") + x, std::nullopt,
         "not a property list: line 3: the list written twice, the copies holding different values: \"s\" is \"x\" in "
         "the first, \"y\" in the second; keep the copy that is meant", 0, -1},
        {"the list pasted again after a byte-order mark, other values in the copy",
         x + "\xEF\xBB\xBF" + in("<string>y</string>"), std::nullopt,
         "not a property list: line 3: the list written twice, the copies holding different values: \"s\" is \"x\" in "
         "the first, \"y\" in the second; keep the copy that is meant", 0, -1},
        {"the list pasted again after a no-break space, other values in the copy",
         x + "\xC2\xA0\xC2\xA0" + in("<string>y</string>"), std::nullopt,
         "not a property list: line 3: the list written twice, the copies holding different values: \"s\" is \"x\" in "
         "the first, \"y\" in the second; keep the copy that is meant", 0, -1},
        // A character no one sees in a text a message shows is named, as
        // <U+0009> and <U+000A>, whatever names the text: a reader's fault,
        // a key, a number's text.
        {"words over two lines between values",
         in("<string>x</string>\nTargetY was 90 then.\n\t-->\n<key>t</key><true/>"), std::nullopt,
         "not a property list: line 3, \"s\": the text \"TargetY was 90 then.<U+000A><U+0009>-->\" outside a value", 1,
         -1},
        {"a key with a tab, DEL and a control character of C1, without a value",
         in("<string>x</string><key>t\t\x7F\xC2\x85u</key>"), std::nullopt,
         "not a property list: line 2, \"t<U+0009><U+007F><U+0085>u\": the key \"t<U+0009><U+007F><U+0085>u\" without a "
         "value",
         1, -1},
        {"a key with a no-break space, its value's end tag mistyped",
         in("<string>x</string><key>t&#160;</key><string>1</strin>"), std::nullopt,
         "not a property list: line 2, \"t<U+00A0>\": </strin> closes <string>", 0, -1},
        {"the list written twice, a number's text on lines of its own in the copy",
         in("<integer>1</integer>") + in("<integer>\n2\n</integer>"), std::nullopt,
         "not a property list: line 3: the list written twice, the copies holding different values: \"s\" is 1 in the "
         "first, <U+000A>2<U+000A> in the second; keep the copy that is meant", 0, -1},
        // A merge-conflict block, and a comment's start typed with a
        // typographic dash, are said to be what they are.
        {"a merge-conflict block around two versions of a pair",
         in("<string>x</string>\n<<<<<<< HEAD\n<key>t</key><string>1</string>\n=======\n<key>t</key><string>2</string>\n"
            ">>>>>>> night-shift\n"),
         std::nullopt,
         "not a property list: line 3, \"s\": a merge-conflict block (its \"<<<<<<<\", \"=======\" and \">>>>>>>\" lines around two versions of the "
             "text): keep one side and delete the markers",
         0, -1},
        {"\"<<<<<<<\" without the rest of a merge-conflict block", in("<string>x</string>\n<<<<<<< HEAD\n"), std::nullopt,
         "not a property list: line 3, \"s\": a \"<\" that begins no element (the character is written \"&lt;\")", 0, -1},
        // A note typed in a word processor: "<!" and its dash open it.
        {"a comment begun with an em dash", in("<string>x</string>\n<!\xE2\x80\x94 old \xE2\x80\x94>\n<key>t</key><true/>"),
         qvpPlist::String("x"),
         "line 3: a comment opened by \"<!\xE2\x80\x94\" and closed by \"\xE2\x80\x94>\", where a comment begins with "
         "\"<!--\" and ends with \"-->\"",
         0, -1},
        {"a comment begun with an en dash", in("<!\xE2\x80\x93 old -->\n<string>x</string>"), qvpPlist::String("x"),
         "line 2: a comment opened by \"<!\xE2\x80\x93\", where a comment begins with \"<!--\" and ends with \"-->\"",
         0, -1},
        {"a comment begun with a hyphen and an en dash", in("<!-\xE2\x80\x93 old -->\n<string>x</string>"), std::nullopt,
         at + "a \"<!-\xE2\x80\x93\" that begins no comment (a comment begins with \"<!--\")",
         0, -1},
        {"a declaration after the document type", "<!DOCTYPE plist>\n" + x, std::nullopt,
         line2 + "an XML declaration after the start of the text", 0, -1},
        {"a second declaration", declared + x, std::nullopt, line2 + "an XML declaration after the start of the text", 0,
         -1},
        // A declaration where one may stand that is malformed is said to be
        // so, not to stand after the start.
        {"a declaration in upper case", "<?XML version=\"1.0\"?>" + open + "<string>x</string>" + close, std::nullopt,
         "not a property list: line 1: a malformed XML declaration", 0, -1},
        {"a declaration with nothing in it", "<?xml?>" + open + "<string>x</string>" + close, std::nullopt,
         "not a property list: line 1: a malformed XML declaration", 0, -1},
        {"a declaration with nothing in it, after a comment", "<!-- mine -->\n<?xml?>" + open + close, std::nullopt,
         "not a property list: line 2: a malformed XML declaration", 0, -1},
        {"a declaration without its version", "<?xml encoding=\"UTF-8\"?>" + open + close, std::nullopt,
         "not a property list: line 1: a malformed XML declaration (encoding where it does not belong)", 0, -1},
        {"a declaration of nothing", "<?xml ?>" + open + close, std::nullopt,
         "not a property list: line 1: an XML declaration without its version", 0, -1},
        {"a declaration's parts run together", "<?xml version=\"1.0\"encoding=\"UTF-8\"?>" + open + close, std::nullopt,
         "not a property list: line 1: a malformed XML declaration", 0, -1},
        {"a declaration without \"=\"", "<?xml version \"1.0\"?>" + open + close, std::nullopt,
         "not a property list: line 1: a malformed XML declaration (no \"=\" after version)", 0, -1},
        {"a declaration's version not in quotes", "<?xml version=1.0?>" + open + close, std::nullopt,
         "not a property list: line 1: a malformed XML declaration (its version not in quotes)", 0, -1},
        {"XML 2.0", "<?xml version=\"2.0\"?>" + open + close, std::nullopt,
         "not a property list: line 1: XML version \"2.0\" (a list is XML 1.0)", -1, -1},
        {"standalone neither yes nor no", "<?xml version=\"1.0\" standalone=\"YES\"?>" + open + close, std::nullopt,
         "not a property list: line 1: a malformed XML declaration (standalone \"YES\")", 0, -1},
        {"standalone before the encoding", "<?xml version=\"1.0\" standalone=\"no\" encoding=\"UTF-8\"?>" + open + close,
         std::nullopt, "not a property list: line 1: a malformed XML declaration (encoding where it does not belong)",
         0, -1},
        {"an encoding that is no name", encoded("8859-1", "<string>x</string>"), std::nullopt,
         "not a property list: line 1: a malformed XML declaration (the encoding \"8859-1\")", 0, -1},
        {"an encoding not read, a byte from 0x80 on in a value", encoded("ISO-8859-15", "<string>\xA4</string>"),
         std::nullopt, line2 + "bytes of ISO-8859-15 (an encoding not read here)", -1, -1},
        {"an encoding not known, the text ASCII", encoded("EBCDIC-US", "<string>x</string>"), std::nullopt,
         "not a property list: line 1: the encoding \"EBCDIC-US\" (a list is read in UTF-8, UTF-16, ISO-8859-1, "
         "windows-1252 or US-ASCII; another that writes ASCII as ASCII only where its other bytes stand in comments alone)",
         -1, -1},
        {"US-ASCII text with 0x80", encoded("US-ASCII", "<string>\x80</string>"), std::nullopt,
         line2 + "bytes that are no US-ASCII text", 0, 0},
        {"windows-1252 text with 0x8D", encoded("windows-1252", "<string>\x8D</string>"), std::nullopt,
         line2 + "bytes that are no windows-1252 text", 0, 0},
        {"windows-1252 text with 0x8F", encoded("windows-1252", "<string>\x8F</string>"), std::nullopt,
         line2 + "bytes that are no windows-1252 text", 0, 0},
        {"windows-1252 text with 0x90", encoded("windows-1252", "<string>\x90</string>"), std::nullopt,
         line2 + "bytes that are no windows-1252 text", 0, 0},
        {"windows-1252 text with 0x9D", encoded("windows-1252", "<string>\x9D</string>"), std::nullopt,
         line2 + "bytes that are no windows-1252 text", 0, 0},
        {"a UTF-8 byte-order mark over ISO-8859-1 declared and text", "\xEF\xBB\xBF" + encoded("ISO-8859-1", "<string>\xE9</string>"),
         Text("\xC3\xA9"), "", 1, 1},
        {"XML version 1.", "<?xml version=\"1.\"?>" + open + close, std::nullopt,
         "not a property list: line 1: XML version \"1.\" (a list is XML 1.0)", -1, -1},  // expat reads it

        {"standalone without a version", "<?xml standalone=\"yes\"?>" + open + close, std::nullopt,
         "not a property list: line 1: a malformed XML declaration (standalone where it does not belong)", 0, -1},
        {"base64 with one digit left over", in("<data>AAAAA</data>"), std::nullopt,
         at + "<data> holding \"AAAAA\", no base64", 1, -1},
        {"a date's 60th second", in("<date>2024-12-30T09:13:60Z</date>"), std::nullopt,
         at + "<date> holding \"2024-12-30T09:13:60Z\", no date (as 2024-12-30T09:13:20Z)", 1, -1},
        {"US-ASCII text with a byte from 0x80 on", encoded("US-ASCII", "<string>\xC3\xA9</string>"), std::nullopt,
         line2 + "bytes that are no US-ASCII text", 0, 0},
        {"windows-1252 text with a byte it has no character for", encoded("windows-1252", "<string>\x81</string>"),
         std::nullopt, line2 + "bytes that are no windows-1252 text", 0, 0},
        {"an instruction that is no name", in("<?1pi?><string>x</string>"), std::nullopt,
         at + "a \"<?\" that begins no processing instruction", 0, -1},
        {"an instruction whose name runs into its text", in("<?pi\"x\"?><string>x</string>"), std::nullopt,
         at + "a processing instruction <?pi whose name runs into its text", 0, -1},
        {"an instruction not closed", in("<?pi x><string>x</string>"), std::nullopt, "not a property list", 0, -1},
        {"a second document type", declared + "<!DOCTYPE plist>\n<!DOCTYPE plist>" + open + close, std::nullopt,
         "not a property list: line 3: a second document type", 0, -1},
        {"a document type without its name", declared + "<!DOCTYPE>" + open + close, std::nullopt,
         line2 + "a malformed document type", 0, -1},
        {"a document type with a stray mark", declared + "<!DOCTYPE plist [ x ]>" + open + close, std::nullopt,
         line2 + "a malformed document type", 0, -1},
        {"a document type's entity reference without \";\"", declared + "<!DOCTYPE plist [ %p ]>" + open + close,
         std::nullopt, line2 + "a malformed document type", 0, -1},
        {"a document type not closed", declared + "<!DOCTYPE plist [ <!ELEMENT plist ANY> ", std::nullopt,
         "not a property list", 0, -1},
        {"a document type's literal not closed", declared + "<!DOCTYPE plist SYSTEM \"p.dtd>\n", std::nullopt,
         "not a property list", 0, -1},
        {"an unquoted attribute", declared + "<plist version=1.0><dict/></plist>", std::nullopt,
         line2 + "<plist> with its attribute \"version\" not in quotes", 0, -1},
        {"an attribute without its value", declared + "<plist version><dict/></plist>", std::nullopt,
         line2 + "<plist> with its attribute \"version\" without \"=\"", 0, -1},
        {"attributes run together", declared + "<plist a=\"1\"b=\"2\"><dict/></plist>", std::nullopt,
         line2 + "a malformed tag <plist>", 0, -1},
        {"an attribute given twice", declared + "<plist a=\"1\" a=\"2\"><dict/></plist>", std::nullopt,
         line2 + "<plist> with two attributes \"a\"", 0, -1},
        {"a \"<\" in an attribute", declared + "<plist a=\"<\"><dict/></plist>", std::nullopt,
         line2 + "a \"<\" in an attribute of <plist>", 0, -1},
        {"a \"&\" in an attribute", declared + "<plist a=\"&\"><dict/></plist>", std::nullopt,
         line2 + "an \"&\" that begins no reference (the character is written \"&amp;\")", 0, -1},
        {"a \"<\" where a value belongs", in("< string>x</string>"), std::nullopt,
         at + "a \"<\" that begins no element (the character is written \"&lt;\")", 0, -1},
        {"a \"</\" that begins no end tag", in("<string>x</ string>"), std::nullopt, at + "a \"</\" that begins no end tag",
         0, -1},
        {"an end tag with an attribute", in("<string>x</string a>"), std::nullopt,
         at + "a malformed end tag </string>", 0, -1},
        {"an end tag in another case", in("<string>x</String>"), std::nullopt, at + "</String> closes <string>", 0, -1},
        {"an end tag before any element", "</plist>", std::nullopt,
         "not a property list: line 1: </plist> closes no element", 0, -1},
        {"a tag cut short", in("<string>x</string>").substr(0, 60), std::nullopt, "not a property list", 0, -1},
        {"a CDATA section where a value belongs", in("<![CDATA[x]]>"), std::nullopt,
         at + "the text \"<![CDATA[x]]>\" outside a value", 1, -1},
        {"a \"<!\" where a value belongs", in("<!x>"), std::nullopt, at + "a \"<!\" where a value belongs", 0, -1},
        // XML reads UTF-16 without its mark from how "<?xml" is written.
        {"UTF-16 without its byte-order mark", Utf16(sixteen, false, false), Text(read16), "", 1, 1},
        {"UTF-16 big-endian without its byte-order mark", Utf16(sixteen, true, false), Text(read16), "", 1, 1},
        {"UTF-8 that says it is UTF-16", sixteen, std::nullopt,
         "not a property list: line 1: a text that says it is \"UTF-16\" without UTF-16's byte-order mark", 0, -1},
        {"UTF-16 of an odd number of bytes", Utf16(sixteen, true) + '\n', std::nullopt,
         "not a property list: line 3: UTF-16 text of an odd number of bytes", 0, -1},
        {"UTF-16 with a lone surrogate", lone, std::nullopt,
         line2 + "UTF-16 that is no text (a surrogate without its pair)", 0, -1},
        {"values 257 levels deep", in(arrays(256)), std::nullopt, "property list nested too deeply", 1, -1},
        // Damaged: XML that holds no property list.
        {"an element no list has", in("<integer>1</integer><key>t</key><uid>1</uid>"), std::nullopt,
         "not a property list: line 2, \"t\": <uid> is no element of a property list", 1, -1},
        {"a key without a value", in("<string>x</string><key>t</key>"), std::nullopt,
         "not a property list: line 2, \"t\": the key \"t\" without a value", 1, -1},
        {"two keys in a row", in("<key>t</key><string>x</string>"), std::nullopt, at + "<key> where a value belongs", 1,
         -1},
        {"a value without a key", in("<string>x</string><string>y</string>"), std::nullopt,
         "not a property list: line 2: <string> without a key, after the value of \"s\"", 1, -1},
        {"an element within a string", in("<string>a<b/></string>"), std::nullopt, at + "an element within <string>", 1,
         -1},
        {"text between values", in("<string>x</string>y"), std::nullopt,
         "not a property list: line 2, \"s\": the text \"y\" outside a value", 1, -1},
        {"text in <true>", in("<true>yes</true>"), std::nullopt, at + "<true> holding something", 1, -1},
        {"<plist> holding nothing", declared + "<plist version=\"1.0\"></plist>", std::nullopt,
         line2 + "<plist> holding no value", 1, -1},
        {"<plist/>", declared + "<plist/>", std::nullopt, line2 + "<plist/> holding no value", 1, -1},
        {"<plist> holding two values", declared + "<plist><dict/><dict/></plist>", std::nullopt,
         line2 + "<plist> holding a second value", 1, -1},
        {"<plist> not closed, text after its value", declared + "<plist><dict/>\nedited", std::nullopt,
         "not a property list: line 3: the text \"edited\" outside a value", 0, -1},
        {"data that is no base64", in("<data>AA!A</data>"), std::nullopt, at + "<data> holding \"AA!A\", no base64", 1,
         -1},
        {"a date that is none", in("<date>2024-02-30T00:00:00Z</date>"), std::nullopt,
         at + "<date> holding \"2024-02-30T00:00:00Z\", no date (as 2024-12-30T09:13:20Z)", 1, -1},
        {"an entity of its own", "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><dict><key>s</key><string>&e;</string>" +
                                     close,
         std::nullopt, "not a property list: line 1, \"s\": \"&e;\" names no character", 1, -1},
    };
    std::string judge = "import xml.parsers.expat, plistlib\nfor name in [";
    int n = 0;
    for (const auto& row : rows) {
        const std::string file = Scratch() + "/xml-row-" + std::to_string(n++);
        std::ofstream(file, std::ios::binary) << row.text;
        judge += "'" + file + "', ";
    }
    // A line a row: expat's verdict, then plistlib's: the text "s" reads as
    // (":" and its UTF-8 in hexadecimal), "." for another value, "-" where
    // it refuses the text.
    judge += "]:\n    text = open(name, 'rb').read()\n    p = xml.parsers.expat.ParserCreate()\n"
             "    try:\n        p.Parse(text, True); e = 1\n"
             "    except (xml.parsers.expat.ExpatError, LookupError):\n        e = 0\n"
             "    try:\n        s = plistlib.loads(text, fmt=plistlib.FMT_XML)['s']\n"
             "        s = ':' + s.encode().hex() if isinstance(s, str) else '.'\n"
             "    except (xml.parsers.expat.ExpatError, plistlib.InvalidFileException, LookupError, ValueError, KeyError, TypeError):\n"
             "        s = '-'\n"
             "    print(e, s)\n";
    std::istringstream verdicts(RunPython(judge));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string line, peer;
        ASSERT_TRUE(std::getline(verdicts, line)) << "no verdict of Python's";
        int expat = -1;
        ASSERT_TRUE(std::istringstream(line) >> expat >> peer) << line;
        if (row.expat >= 0) {
            EXPECT_EQ(expat, row.expat) << "expat's verdict";
        }
        qvpPlist out = qvpPlist::String("unchanged");
        std::string error;
        std::vector<qvpPlistSlip> slips{{7, "left from before"}};
        const bool read =
            qvpPlistParse(reinterpret_cast<const uint8_t*>(row.text.data()), row.text.size(), out, &error, &slips);
        std::string said = SlipsSaid(slips);
        if (!read) said = error;
        EXPECT_EQ(read, row.value.has_value()) << error;
        EXPECT_EQ(said, row.said);
        if (row.plistlib == 0) {
            EXPECT_EQ(peer, "-") << "plistlib reads it";
        }
        if (read != row.value.has_value()) continue;
        if (!read) {
            EXPECT_EQ(out, qvpPlist::String("unchanged"));
            EXPECT_TRUE(slips.empty());
            continue;
        }
        ASSERT_TRUE(out.Find("s"));
        EXPECT_EQ(*out.Find("s"), *row.value);
        if (row.plistlib == 1) {
            std::string hex;
            for (const char c : out.Find("s")->IsString() ? out.Find("s")->GetString() : std::string()) {
                char two[3];
                std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
                hex += two;
            }
            EXPECT_EQ(peer, out.Find("s")->IsString() ? ":" + hex : ".") << "plistlib's reading";
        }
        const std::string saved = qvpPlistToXML(out);
        qvpPlist back;
        std::vector<qvpPlistSlip> none;
        ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), back, &error, &none))
            << error << "\n" << saved;
        EXPECT_EQ(back, out) << saved;
        EXPECT_TRUE(none.empty()) << saved;
    }
}

// A file the suite wrote, as a paste or a hand edit changes it. Each key
// and each value stands on a line of its own, indented by tabs, under the
// list's document type: a web copy whose tabs became no-break spaces (two
// for a tab), a word processor's thin or other spaces, a mail's "&nbsp;"
// stand between two values and between a key and its value alike, and are
// read there as the blanks XML's readers take them for, with the document
// type and without, and said once (on the line of the first, the gaps after
// it counted). A no-break space within a value is the value's. A stray mark
// between two values is read past, typographic quotes too; a mark or a word
// between a key and its value (where the value meant may stand) damages
// the list, as a word between two values does.
TEST(qvpPlist, BlanksNoOneTellsFromASpaceAreBlanksWhereverXMLAllowsOne) {
    qvpPlist settings = qvpPlist::MakeDictionary();
    settings.Set("LuminosityMode", qvpPlist::Integer(2));
    qvpPlist panel = qvpPlist::MakeDictionary();
    panel.Set("Cali", qvpPlist::Boolean(true));
    panel.Set("Name", qvpPlist::String("Office\xC2\xA0" "2"));
    settings.Set("Panel", panel);
    qvpPlist profiles = qvpPlist::MakeArray();
    profiles.GetArray().push_back(qvpPlist::String("a.icc"));
    settings.Set("Profiles", profiles);
    settings.Set("TargetY", qvpPlist::String("120.000000"));
    settings.Set("lifeSpan", qvpPlist::Integer(7));
    // Its lines: the declaration, the document type, <plist>, <dict>, then
    // from line 5 "LuminosityMode" and its value, "Panel" (lines 7 to 13),
    // "Profiles" (14 to 17), "TargetY" (18, 19), "lifeSpan" (20, 21).
    const std::string written = qvpPlistToXML(settings);
    ASSERT_EQ(written.find("\t<key>LuminosityMode</key>\n\t<integer>2</integer>"),
              written.find("\n", written.find("<dict>")) + 1)
        << written;
    const size_t typeAt = written.find("<!DOCTYPE");
    ASSERT_NE(typeAt, std::string::npos) << written;
    const std::string untyped = written.substr(0, typeAt) + written.substr(written.find('\n', typeAt) + 1);
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    // The gaps an indent stands in: one before each of the 17 lines that
    // start with a tab.
    const std::string more = " (and 16 more)";
    const std::string key = "\t<key>TargetY</key>\n";
    const std::string value = "\t<string>120.000000</string>\n";
    ASSERT_NE(written.find(key + value), std::string::npos) << written;
    const auto line = [&](const std::string& from, const std::string& to) { return replaced(written, from, to); };
    const std::string damaged = "not a property list: ";
    struct Row {
        std::string what;
        std::string text;
        bool read;
        std::string said;  // read: its slips ("line 1: ...", "; " between); refused: why
    };
    std::vector<Row> rows;
    // Every blank no one tells from a space, as the indent of every line.
    std::vector<uint32_t> blanks = {0xA0, 0x202F, 0x205F, 0x3000, 0xFEFF};
    for (uint32_t c = 0x2000; c <= 0x200B; ++c) blanks.push_back(c);
    for (const uint32_t c : blanks) {
        std::string utf8;
        if (c < 0x800) utf8 = {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        else utf8 = {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
        char name[16];
        std::snprintf(name, sizeof name, "<U+%04X>", unsigned(c));
        // A web copy puts two no-break spaces for a tab.
        const std::string indent = c == 0xA0 ? utf8 + utf8 : utf8;
        const std::string shown = c == 0xA0 ? std::string(name) + name : name;
        for (const bool typed : {true, false})
            rows.push_back({std::string(name) + " as an indent" + (typed ? "" : ", no document type"),
                            replaced(typed ? written : untyped, "\t", indent), true,
                            "line " + std::string(typed ? "5" : "4") + ": the text \"" + shown +
                                "\" between two values, read as blanks" + more});
    }
    rows.push_back({"\"&nbsp;\" as an indent, from a mail's source", replaced(written, "\t", "&nbsp;&nbsp;"), true,
                    "line 5: the text \"<U+00A0><U+00A0>\" between two values, read as blanks" + more});
    rows.push_back({"\"&nbsp;\" as an indent, no document type", replaced(untyped, "\t", "&nbsp;&nbsp;"), true,
                    "line 4: the text \"<U+00A0><U+00A0>\" between two values, read as blanks" + more});
    rows.push_back({"\"&#160;\" as an indent", replaced(written, "\t", "&#160;&#160;"), true,
                    "line 5: the text \"<U+00A0><U+00A0>\" between two values, read as blanks" + more});
    // Around the list's value, as XML reads it and as the reader of form
    // does (a slip of form elsewhere).
    const auto around = [&](const std::string& text) {
        return replaced(replaced(text, "<dict>\n\t<key>LuminosityMode", "\xC2\xA0<dict>\n\t<key>LuminosityMode"),
                        "</dict>\n</plist>", "</dict>&nbsp;\n</plist>");
    };
    const std::string curled = "\xE2\x80\x9CUTF-8\xE2\x80\x9D";
    rows.push_back({"no-break spaces around the list's value", around(written), true,
                    "line 4: the text \"<U+00A0>\" between two values, read as blanks (and 1 more)"});
    rows.push_back({"no-break spaces around the list's value, the declaration's quotes curled",
                    around(replaced(written, "\"UTF-8\"", curled)), true,
                    "line 1: typographic quotes in the XML declaration; line 4: the text \"<U+00A0>\" between two "
                    "values, read as blanks (and 1 more)"});
    rows.push_back({"no-break spaces as an indent, the declaration's quotes curled",
                    replaced(replaced(written, "\t", "\xC2\xA0\xC2\xA0"), "\"UTF-8\"",
                             "\xE2\x80\x9CUTF-8\xE2\x80\x9D"),
                    true,
                    "line 1: typographic quotes in the XML declaration; line 5: the text \"<U+00A0><U+00A0>\" "
                    "between two values, read as blanks" + more});
    rows.push_back({"UTF-16 with no-break spaces as an indent",
                    Utf16(replaced(replaced(written, "\t", "\xC2\xA0"), "\"UTF-8\"", "\"UTF-16\""), false), true,
                    "line 5: the text \"<U+00A0>\" between two values, read as blanks" + more});
    rows.push_back({"UTF-16 with \"&nbsp;\" as an indent, no document type",
                    Utf16(replaced(replaced(untyped, "\t", "&nbsp;"), "\"UTF-8\"", "\"UTF-16\""), true), true,
                    "line 4: the text \"<U+00A0>\" between two values, read as blanks" + more});
    // One of them, or a CR by reference, at one place.
    rows.push_back({"\"&#160;\" on a line between two pairs", line(key, "\t&#160;\n" + key), true,
                    "line 18: the text \"<U+00A0>\" between two values, read as blanks"});
    rows.push_back({"\"&#13;\" on a line between two pairs", line(key, "&#13;\n" + key), true,
                    "line 18: the text \"<U+000D>\" between two values, read as blanks"});
    rows.push_back({"\"&#160;\" between a key and its value", line(value, "&#160;" + value), true,
                    "line 19: the text \"<U+00A0>\" between a key and its value, read as blanks"});
    rows.push_back({"\"&#13;\" between a key and its value, no document type",
                    replaced(untyped, value, "&#13;" + value), true,
                    "line 18: the text \"<U+000D>\" between a key and its value, read as blanks"});
    rows.push_back({"\"&nbsp;\" between a key and its value", line(value, "&nbsp;" + value), true,
                    "line 19: the text \"<U+00A0>\" between a key and its value, read as blanks"});
    // Marks between two values are read past; between a key and its value,
    // as words anywhere, they damage the list.
    rows.push_back({"\"\xE2\x80\x9D\" alone on a line between two pairs", line(key, "\t\xE2\x80\x9D\n" + key), true,
                    "line 18: the text \"\xE2\x80\x9D\" between two values, read past"});
    for (const char* quote : {"\xE2\x80\x9C", "\xE2\x80\x9E", "\xE2\x80\x98", "\xE2\x80\x99"})
        rows.push_back({"\"" + std::string(quote) + "\" after a value", line(value, value + "\t" + quote + "\n"),
                        true, "line 20: the text \"" + std::string(quote) + "\" between two values, read past"});
    rows.push_back({"\"\xE2\x80\x9D\" between a key and its value", line(value, "\t\xE2\x80\x9D\n" + value), false,
                    damaged + "line 19, \"TargetY\": the text \"\xE2\x80\x9D\" outside a value"});
    rows.push_back({"\"\"\" between a key and its value", line(value, "\t\"\n" + value), false,
                    damaged + "line 19, \"TargetY\": the text \"\"\" outside a value"});
    rows.push_back({"\"\xE2\x80\x9D\" between a key and its value, the declaration's quotes curled",
                    replaced(line(value, "\t\xE2\x80\x9D\n" + value), "\"UTF-8\"", curled), false,
                    damaged + "line 19, \"TargetY\": the text \"\xE2\x80\x9D\" outside a value"});
    rows.push_back({"\"\xE2\x80\x9D\" and no-break spaces between a key and its value",
                    line(value, "\xC2\xA0\xE2\x80\x9D" + value), false,
                    damaged + "line 19, \"TargetY\": the text \"<U+00A0>\xE2\x80\x9D\" outside a value"});
    rows.push_back({"the word \"later\" between two pairs", line(key, "\tlater\n" + key), false,
                    damaged + "line 18, \"Profiles\": the text \"later\" outside a value"});
    rows.push_back({"a no-break space within a value",
                    line("<string>120.000000</string>", "<string>120.000000\xC2\xA0</string>"), true,
                    "line 19: the number \"120.000000<U+00A0>\" of a <string>, the blanks no one sees around it read "
                    "as blanks"});
    rows.push_back({"\"&nbsp;\" within a value", line("<string>120.000000</string>", "<string>120&nbsp;</string>"),
                    false, damaged + "line 19, \"TargetY\": \"&nbsp;\" names no character"});
    // Python's expat and plistlib judge each text: expat's verdict, and
    // plistlib's values written out as it writes a list, for the reader to
    // compare with its own ("-": plistlib refuses the text).
    std::string judge = "import xml.parsers.expat, plistlib\nfor name in [";
    for (size_t n = 0; n < rows.size(); ++n) {
        const std::string file = Scratch() + "/blanks-row-" + std::to_string(n);
        std::ofstream(file, std::ios::binary) << rows[n].text;
        judge += "'" + file + "', ";
    }
    judge += "]:\n    text = open(name, 'rb').read()\n    p = xml.parsers.expat.ParserCreate()\n"
             "    try:\n        p.Parse(text, True); e = 1\n"
             "    except (xml.parsers.expat.ExpatError, LookupError):\n        e = 0\n"
             "    try:\n        open(name + '.plistlib', 'wb').write(plistlib.dumps(plistlib.loads(text)))\n"
             "        s = '+'\n"
             "    except Exception:\n        s = '-'\n"
             "    print(e, s)\n";
    std::istringstream verdicts(RunPython(judge));
    size_t n = 0, compared = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string verdict;
        ASSERT_TRUE(std::getline(verdicts, verdict)) << "no verdict of Python's";
        const std::string peer = Scratch() + "/blanks-row-" + std::to_string(n++) + ".plistlib";
        qvpPlist out = qvpPlist::String("unchanged");
        std::string error;
        std::vector<qvpPlistSlip> slips{{7, "left from before"}};
        const bool read =
            qvpPlistParse(reinterpret_cast<const uint8_t*>(row.text.data()), row.text.size(), out, &error, &slips);
        std::string said = SlipsSaid(slips);
        EXPECT_EQ(read, row.read) << error;
        EXPECT_EQ(read ? said : error, row.said);
        // A text XML reads is read with plistlib's values, or refused.
        if (read && verdict.size() > 2 && verdict[2] == '+') {
            qvpPlist theirs;
            ASSERT_TRUE(qvpPlistReadFile(peer, theirs, &error)) << error;
            EXPECT_EQ(out, theirs) << "plistlib's reading";
            ++compared;
        } else if (read) {
            EXPECT_NE(verdict.substr(0, 1), "1") << "expat reads it, plistlib does not";
        }
        if (!read || !row.read) continue;
        if (row.what == "a no-break space within a value") {
            ASSERT_TRUE(out.Find("TargetY"));
            EXPECT_EQ(*out.Find("TargetY"), qvpPlist::String("120.000000\xC2\xA0"));
            continue;
        }
        EXPECT_EQ(out, settings) << qvpPlistToXML(out);
    }
    // Compared: every text but the six refused here and the four XML
    // refuses (the curled declarations, the mail's "&nbsp;" without a
    // document type).
    EXPECT_EQ(compared, rows.size() - 4 - 6);
}

// A number that blanks no one tells from a space stand around (a web page's
// copy puts a no-break space there) is read as Python's plistlib reads it:
// the blanks float() and int() read past are a number's blanks, in a
// <real>, an <integer> and a <string> read as a number alike, and no other
// character is; a blank within the digits leaves no number. A text read so
// says the blanks once, on the number's line, by expat's reading and the
// reader of form's alike; its value keeps the text as written.
TEST(qvpPlist, ANumberBetweenBlanksNoOneSeesIsReadAsPlistlibReadsIt) {
    const auto read = [](const std::string& text, std::string& said, std::string& error) {
        qvpPlist out;
        std::vector<qvpPlistSlip> slips;
        said = error = "";
        if (!qvpPlistParse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out, &error, &slips))
            return std::optional<qvpPlist>();
        said = SlipsSaid(slips);
        return std::optional<qvpPlist>(out);
    };
    // The number a value holds, as a setting reads it: a <string>'s text
    // read as a number.
    const auto number = [](const qvpPlist* v) -> std::optional<double> {
        if (!v) return std::nullopt;
        return v->IsString() ? qvpNumberFromText(v->GetString()) : v->Number();
    };
    const auto note = [](const std::string& shown, const std::string& element) {
        return "the number \"" + shown + "\" of " + (element == "integer" ? "an <" : "a <") + element +
               ">, the blanks no one sees around it read as blanks";
    };
    // Every character Python calls a blank, of Unicode's spaces and line
    // ends, and of the characters no one sees (format characters: U+200B,
    // U+FEFF, ...) that XML allows, around a number of each element by
    // reference: plistlib's reading of each ("-": none).
    const std::string judged = RunPython(
        "import plistlib, unicodedata\n"
        "for c in range(0x110000):\n"
        "    ch = chr(c)\n"
        "    if (c < 0x20 and ch not in '\\t\\n\\r') or 0xD800 <= c < 0xE000 or c in (0xFFFE, 0xFFFF):\n"
        "        continue\n"
        "    if not (ch.isspace() or unicodedata.category(ch) in ('Zs', 'Zl', 'Zp', 'Cf')):\n"
        "        continue\n"
        "    for e in ('real', 'integer', 'string'):\n"
        "        t = '<plist version=\"1.0\"><dict><key>n</key><%s>&#x%X;120&#x%X;</%s></dict></plist>' % (e, c, c, e)\n"
        "        try:\n"
        "            v = plistlib.loads(t.encode())['n']\n"
        "            n = repr(float(v))\n"
        "        except Exception:\n"
        "            n = '-'\n"
        "        print('%X %s %s' % (c, e, n))\n");
    std::istringstream verdicts(judged);
    size_t judgedCount = 0, numbers = 0;
    for (std::string line; std::getline(verdicts, line);) {
        std::istringstream fields(line);
        std::string hex, element, verdict;
        ASSERT_TRUE(fields >> hex >> element >> verdict) << judged;
        ++judgedCount;
        SCOPED_TRACE("U+" + hex + " around a number of a <" + element + ">");
        const std::string text = "<plist version=\"1.0\"><dict><key>n</key><" + element + ">&#x" + hex + ";120&#x" +
                                 hex + ";</" + element + "></dict></plist>";
        std::string said, error;
        const std::optional<qvpPlist> out = read(text, said, error);
        ASSERT_TRUE(out) << error;
        const std::optional<double> n = number(out->Find("n"));
        EXPECT_EQ(n.has_value(), verdict != "-") << "plistlib reads " << verdict;
        if (!n) {
            EXPECT_EQ(said, "");
            continue;
        }
        ++numbers;
        EXPECT_EQ(*n, 120);
        EXPECT_EQ(verdict, "120.0");
        const unsigned long c = std::stoul(hex, nullptr, 16);
        // Named as every message names a character no one sees; the ogham
        // space mark, which one sees as a dash, stands as itself.
        char named[16];
        std::snprintf(named, sizeof named, "<U+%04lX>", c);
        const std::string name = c == 0x1680 ? "\xE1\x9A\x80" : named;
        const bool xmls = c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20;
        EXPECT_EQ(said, xmls ? std::string() : "line 1: " + note(name + "120" + name, element));
    }
    // XML's four blanks and the 19 more float() reads past, of each element.
    EXPECT_EQ(numbers, 3u * (4 + 19)) << judged;
    EXPECT_GT(judgedCount, numbers);

    // Each way a file holds them, as the system settings hold "TargetY".
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                             "\t<key>TargetY</key>\n\t";
    const std::string tail = "\n</dict>\n</plist>\n";
    const std::string curled = "<?xml version=\xE2\x80\x9C" "1.0\xE2\x80\x9D encoding=\"UTF-8\"?>";
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string nbsp = "<U+00A0>";
    const std::string readerOfForm = "\"--\" within a comment";
    const std::string curledSaid = "line 1: typographic quotes in the XML declaration; line 5: ";
    const struct {
        const char* what;
        std::string text;
        double value;  // NaN: no number
        std::string said;
        std::optional<int64_t> whole = std::nullopt;  // an <integer>'s whole number, read from its digits
    } rows[] = {
        {"no-break spaces by reference around a <string>", head + "<string>&#xA0;120.000000&#xA0;</string>" + tail, 120,
         "line 5: " + note(nbsp + "120.000000" + nbsp, "string")},
        {"no-break spaces by reference around a <real>", head + "<real>&#xA0;120&#xA0;</real>" + tail, 120,
         "line 5: " + note(nbsp + "120" + nbsp, "real")},
        {"no-break spaces as written", head + "<real>\xC2\xA0" "120\xC2\xA0</real>" + tail, 120,
         "line 5: " + note(nbsp + "120" + nbsp, "real")},
        {"a no-break space by its decimal reference, before the number only", head + "<string>&#160;120</string>" + tail,
         120, "line 5: " + note(nbsp + "120", "string")},
        {"a narrow no-break space and line ends around a whole number past a double",
         head + "<integer>\n\t\t&#x202F;9007199254740993\n\t</integer>" + tail, 9007199254740993.0,
         "line 5: " + note("<U+202F>9007199254740993", "integer"), 9007199254740993},
        {"two numbers with them", head + "<real>&#x3000;120</real>\n\t<key>lifeSpan</key>\n\t<string>7&#xA0;</string>" + tail,
         120, "line 5: " + note("<U+3000>120", "real") + " (and 1 more)"},
        {"a no-break space within the digits", head + "<string>1&#xA0;20.000000</string>" + tail, NAN, ""},
        {"a no-break space within the digits of a <real>", head + "<real>&#xA0;1&#xA0;20&#xA0;</real>" + tail, NAN, ""},
        {"a zero-width space after the number", head + "<string>120.000000&#x200B;</string>" + tail, NAN, ""},
        {"UTF-16, no-break spaces as written",
         Utf16(replaced(head, "UTF-8", "UTF-16") + "<real>\xC2\xA0" "120\xC2\xA0</real>" + tail, true), 120,
         "line 5: " + note(nbsp + "120" + nbsp, "real")},
        {"the readings of a comment's slip (\"--\" in a comment)",
         replaced(head, "<dict>", "<dict><!-- was -- 160 -->") + "<string>&#xA0;120.000000&#xA0;</string>" + tail, 120,
         "line 3: " + readerOfForm + "; line 5: " + note(nbsp + "120.000000" + nbsp, "string")},
        {"the readings of a comment's slip, two numbers",
         replaced(head, "<dict>", "<dict><!-- was -- 160 -->") +
             "<real>&#x3000;120</real>\n\t<key>lifeSpan</key>\n\t<string>7&#xA0;</string>" + tail,
         120, "line 3: " + readerOfForm + "; line 5: " + note("<U+3000>120", "real") + " (and 1 more)"},
        {"the readings of a comment's slip, a no-break space within the digits",
         replaced(head, "<dict>", "<dict><!-- was -- 160 -->") + "<real>1&#xA0;20</real>" + tail, NAN,
         "line 3: " + readerOfForm},
        {"the reader of form's reading (the declaration's quotes curled), a <string>",
         replaced(head, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", curled) +
             "<string>&#xA0;120.000000&#xA0;</string>" + tail,
         120, curledSaid + note(nbsp + "120.000000" + nbsp, "string")},
        {"the reader of form's reading, an <integer>",
         replaced(head, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", curled) + "<integer>&#xA0;120</integer>" + tail,
         120, curledSaid + note(nbsp + "120", "integer"), 120},
        {"the reader of form's reading, two numbers",
         replaced(head, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", curled) +
             "<real>&#x3000;120</real>\n\t<key>lifeSpan</key>\n\t<string>7&#xA0;</string>" + tail,
         120, curledSaid + note("<U+3000>120", "real") + " (and 1 more)"},
        {"the reader of form's reading, a no-break space within the digits",
         replaced(head, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", curled) + "<real>1&#xA0;20</real>" + tail, NAN,
         "line 1: typographic quotes in the XML declaration"},
    };
    // plistlib's number of each ("-": none, or no list).
    std::string judge = "import plistlib\nfor name in [";
    for (size_t k = 0; k < std::size(rows); ++k) {
        const std::string file = Scratch() + "/number-blanks-" + std::to_string(k);
        std::ofstream(file, std::ios::binary) << rows[k].text;
        judge += "'" + file + "', ";
    }
    judge += "]:\n    try:\n        print(repr(float(plistlib.loads(open(name, 'rb').read())['TargetY'])))\n"
             "    except Exception:\n        print('-')\n";
    std::istringstream peers(RunPython(judge));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string peer;
        ASSERT_TRUE(std::getline(peers, peer)) << "no verdict of Python's";
        std::string said, error;
        const std::optional<qvpPlist> out = read(row.text, said, error);
        ASSERT_TRUE(out) << error;
        EXPECT_EQ(said, row.said);
        const qvpPlist* value = out->Find("TargetY");
        ASSERT_TRUE(value);
        const std::optional<double> n = number(value);
        EXPECT_EQ(n.has_value(), !std::isnan(row.value));
        if (n && !std::isnan(row.value)) {
            EXPECT_EQ(*n, row.value);
        }
        // A text expat reads is read with plistlib's number, or none; one
        // with a slip of form plistlib refuses whole.
        const bool slip = row.said.find(readerOfForm) != std::string::npos || row.said.find("typographic") != std::string::npos;
        if (peer != "-") {
            ASSERT_TRUE(n);
            EXPECT_EQ(*n, std::stod(peer));
        } else if (!slip) {
            EXPECT_FALSE(n) << "plistlib reads no number";
        }
        // The value as written: a <string>'s text with its blanks, a whole
        // number's digits.
        if (value->IsString()) {
            const std::string& held = value->GetString();
            EXPECT_TRUE(std::any_of(held.begin(), held.end(), [](char c) { return (c & 0x80) != 0; })) << held;
        }
        if (value->GetType() == qvpPlistType::Integer) {
            EXPECT_EQ(value->WholeNumber(), row.whole);
        }
    }
}

// A date a list's own writer cannot make (whole seconds of 32 bits from
// 2001) is read as it stands, by the XML readers and the binary one alike:
// a list is not damaged by a date no setting reads. A save keeps what it
// does not own as the file holds it: a date read from XML text is written
// back as that text, whatever its year, and loads back as saved; one a
// binary list held, which has no text, cannot be written as it is, and its
// save says why, naming the key, and writes nothing.
TEST(qvpPlist, ADateAListCannotHoldIsReadAndSavedAsTheFileHoldsIt) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    const struct {
        const char* what;
        std::string text;
        double seconds;         // since 1970
        const char* element;    // what the save writes of it; null: the save refuses it
    } rows[] = {
        {"a tool's \"no date\", expat", "<plist><dict><key>n</key><date>0001-01-01T00:00:00Z</date></dict></plist>",
         -62135596800.0, "<date>0001-01-01T00:00:00Z</date>"},
        {"a date of 2100, expat", "<plist><dict><key>n</key><date>2100-01-01T00:00:00Z</date></dict></plist>",
         4102444800.0, "<date>2100-01-01T00:00:00Z</date>"},
        {"a date of 1900 beside one of 2100, expat",
         head + "<key>n</key><date>1900-01-01T00:00:00Z</date><key>later</key><date>2100-01-01T00:00:00Z</date>"
                "</dict></plist>",
         -2208988800.0, "<date>1900-01-01T00:00:00Z</date>"},
        {"a date of 2100 with blanks and its day left out, expat",
         head + "<key>n</key><date> 2100-06Z\n</date></dict></plist>", 4115491200.0, "<date> 2100-06Z\n</date>"},
        {"a date of 2100, the reader of form",
         "<plist><dict><!-- a -- b --><key>n</key><date>2100-01-01T00:00:00Z</date></dict></plist>", 4102444800.0,
         "<date>2100-01-01T00:00:00Z</date>"},
        {"a date of 1900, the reader of form",
         head + "<!-- a -- b --><key>n</key><date>1900-01-01T00:00:00Z</date></dict></plist>", -2208988800.0,
         "<date>1900-01-01T00:00:00Z</date>"},
        // A date the writer can make, as a hand wrote it, is kept as written.
        {"a date of 2024 without its seconds, expat", head + "<key>n</key><date>2024-12-30T09:13Z</date></dict></plist>",
         1735549980.0, "<date>2024-12-30T09:13Z</date>"},
        // A dictionary of one key, "n", and a date of 3,100,483,968 s since 2001.
        {"a date of 2099, binary",
         BinaryList({"\xD1\x01\x02", "\x51n", "\x33" + std::string("\x41\xE7\x19\xB4\x30\x00\x00\x00", 8)}),
         978307200.0 + 3100483968.0, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        qvpPlist out;
        std::string error;
        ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(row.text.data()), row.text.size(), out, &error))
            << error;
        ASSERT_TRUE(out.Find("n") && out.Find("n")->GetType() == qvpPlistType::Date);
        EXPECT_EQ(out.Find("n")->GetDate(), row.seconds);
        std::string xml = "untouched", why;
        if (!row.element) {
            EXPECT_FALSE(qvpPlistToXML(out, xml, &why));
            EXPECT_EQ(xml, "untouched");
            EXPECT_NE(why.find("at \"n\" lies outside 1932-12-13 to 2069-01-19"), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(qvpPlistToXML(out, xml, &why)) << why;
        EXPECT_NE(xml.find(row.element), std::string::npos) << xml;
        EXPECT_EQ(xml, qvpPlistToXML(out));
        qvpPlist back;
        std::vector<qvpPlistSlip> slips;
        ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), back, &error, &slips))
            << error << "\n" << xml;
        EXPECT_TRUE(slips.empty()) << xml;
        EXPECT_EQ(back, out) << xml;
        EXPECT_EQ(back.Find("n")->GetDate(), row.seconds) << xml;
        // Saved again, the same bytes.
        std::string again;
        ASSERT_TRUE(qvpPlistToXML(back, again, &why)) << why;
        EXPECT_EQ(again, xml);
    }
    // A date the suite makes itself is written as it was: a list read from
    // the writer's own text and saved gives that text again.
    qvpPlist made = qvpPlist::MakeDictionary();
    made.Set("n", qvpPlist::Date(1735550000.0));
    std::string written, why;
    ASSERT_TRUE(qvpPlistToXML(made, written, &why)) << why;
    EXPECT_NE(written.find("<date>2024-12-30T09:13:20Z</date>"), std::string::npos) << written;
    qvpPlist read;
    ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(written.data()), written.size(), read));
    EXPECT_EQ(read, made);
    EXPECT_EQ(qvpPlistToXML(read), written);
}

// The text of a number element is read by the rule a <string>'s is, never by
// libplist's lenient conversion (octal, hexadecimal, the number at the start
// of a text, the process's decimal mark), and a rewrite keeps it as written.
TEST(qvpPlist, NumberElementsAreReadByTheirText) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>n</key>";
    const std::string tail = "</dict></plist>\n";
    const struct {
        const char* element;  // as the file holds it
        double number;        // NaN: no number
    } cases[] = {
        {"<integer>7</integer>", 7},
        {"<integer>010</integer>", 10},
        {"<integer> 009\n</integer>", 9},
        {"<integer>-3</integer>", -3},
        {"<integer>+2</integer>", 2},
        {"<integer>20e-1</integer>", 2},
        {"<integer>1e+1</integer>", 10},
        {"<integer>1.5</integer>", 1.5},
        {"<integer>&#49;2</integer>", 12},
        {"<integer><![CDATA[13]]></integer>", 13},
        {"<integer>1<!-- note -->4</integer>", 14},
        {"<integer>1<?pi x?>4</integer>", 14},
        {"<integer>&#x0000000000031;&#0000000000050;</integer>", 12},
        {"<real>7&#13;</real>", 7},
        {"<integer>&lt;7&gt; &amp;</integer>", NAN},
        {"<real><![CDATA[1<2]]></real>", NAN},
        {"<integer>7 days</integer>", NAN},
        {"<integer>0x0C</integer>", NAN},
        {"<integer>abc</integer>", NAN},
        {"<integer>2 (fixed)</integer>", NAN},
        {"<integer></integer>", NAN},
        {"<integer/>", NAN},
        {"<integer>+-2</integer>", NAN},
        {"<integer>99999999999999999999</integer>", 1e20},
        {"<real>120.5</real>", 120.5},
        {"<real> 160 </real>", 160},
        {"<real>120 cd</real>", NAN},
        {"<real>0x10</real>", NAN},
        {"<real>120,5</real>", NAN},
        {"<real>nan</real>", NAN},
        {"<real>inf</real>", NAN},
        {"<real>1e400</real>", NAN},
        {"<real></real>", NAN},
        {"<real>&#xA0;120.5&#x3000;</real>", 120.5},
        {"<integer>1&#xA0;2</integer>", NAN},
        {"<real>&#x200B;1</real>", NAN},
    };
    // libplist reads <real> through the process's locale: a decimal comma
    // locale is set for the whole table, where the system has one, and the
    // process's own put back however the table ends (a failed row's ASSERT
    // among them), so that no later case runs in it.
    struct LocaleKept {
        const std::string saved = std::setlocale(LC_ALL, nullptr);
        ~LocaleKept() { std::setlocale(LC_ALL, saved.c_str()); }
    } locale;
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    for (const auto& c : cases) {
        const std::string xml = head + c.element + tail;
        qvpPlist out;
        std::string error;
        ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), out, &error))
            << c.element << ": " << error;
        const qvpPlist* n = out.Find("n");
        ASSERT_TRUE(n && n->HasNumberText()) << c.element;
        EXPECT_EQ(n->GetType(), std::string(c.element).rfind("<real", 0) == 0 ? qvpPlistType::Real : qvpPlistType::Integer)
            << c.element;
        if (std::isnan(c.number)) {
            EXPECT_FALSE(n->Number()) << c.element << " reads as " << n->Number().value_or(0);
        } else {
            ASSERT_TRUE(n->Number()) << c.element;
            EXPECT_EQ(*n->Number(), c.number) << c.element;
        }
        // A rewrite puts the element's text back as it reads, whatever it
        // is: what was saved loads back as saved.
        const std::string again = qvpPlistToXML(out);
        qvpPlist back;
        ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(again.data()), again.size(), back)) << again;
        EXPECT_EQ(back, out) << again;
        ASSERT_TRUE(back.Find("n"));
        EXPECT_EQ(back.Find("n")->NumberText(), n->NumberText()) << again;
    }
    std::setlocale(LC_ALL, locale.saved.c_str());
    if (!comma) GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed: the table ran in the C locale only";

    // The texts are found by their place however the list is laid out: in
    // arrays and nested dictionaries, under keys with references, comments
    // and CDATA, a key given twice (its later value, as libplist keeps it).
    const std::string laidOut = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
                                "<plist version=\"1.0\">\r\n<!-- a comment -->\r\n<dict>\r\n"
                                "<key>a&amp;b&#65;</key><integer>010</integer>\r\n"
                                "<key>c<!-- x -->d <![CDATA[<e>]]></key><real>1.25</real>\r\n"
                                "<key>list</key><array><integer>1</integer><dict/><string>2</string>"
                                "<array><real>3</real></array><dict><key>x</key><integer>4</integer></dict></array>\r\n"
                                "<key>twice</key><integer>5</integer>\r\n"
                                "<key>after</key><integer>6</integer>\r\n"
                                "<key>twice</key><real>7 days</real>\r\n"
                                "<key>held</key><dict><key>x</key><integer>8</integer></dict>\r\n"
                                "<key>held</key><dict/>\r\n"
                                "<key>kind</key><dict><key>x</key><integer>9</integer></dict>\r\n"
                                "<key>kind</key><string>10</string>\r\n"
                                "</dict>\r\n</plist>\r\n<!-- after -->\r\n";
    qvpPlist out;
    std::string error;
    ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(laidOut.data()), laidOut.size(), out, &error)) << error;
    const auto number = [](const qvpPlist* v) { return v ? v->Number().value_or(-1) : -2; };
    EXPECT_EQ(number(out.Find("a&bA")), 10);
    EXPECT_EQ(number(out.Find("cd <e>")), 1.25);
    const qvpPlist* list = out.Find("list");
    ASSERT_TRUE(list && list->IsArray() && list->GetArray().size() == 5);
    EXPECT_EQ(number(&list->GetArray()[0]), 1);
    EXPECT_EQ(number(&list->GetArray()[3].GetArray()[0]), 3);
    EXPECT_EQ(number(list->GetArray()[4].Find("x")), 4);
    EXPECT_EQ(number(out.Find("after")), 6);
    ASSERT_TRUE(out.Find("twice"));
    EXPECT_EQ(out.Find("twice")->GetType(), qvpPlistType::Real);
    EXPECT_FALSE(out.Find("twice")->Number());
    EXPECT_EQ(out.Find("twice")->NumberText(), "7 days");
    // A key given twice holds its later value whole, whatever the earlier
    // held, and a save writes it once.
    ASSERT_TRUE(out.Find("held") && out.Find("kind"));
    EXPECT_EQ(*out.Find("held"), qvpPlist::MakeDictionary());
    EXPECT_EQ(*out.Find("kind"), qvpPlist::String("10"));
    const std::string once = qvpPlistToXML(out);
    for (const char* key : {"<key>twice</key>", "<key>held</key>", "<key>kind</key>"})
        EXPECT_EQ(once.find(key), once.rfind(key)) << key << " in\n" << once;

    // A byte-order mark is no part of the list; a binary list's numbers are
    // as it holds them.
    const std::string bom = "\xEF\xBB\xBF" + head + "<integer>7</integer>" + tail;
    ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(bom.data()), bom.size(), out, &error)) << error;
    EXPECT_EQ(number(out.Find("n")), 7);
    const std::string binPath = Scratch() + "/numbers.plist";
    ASSERT_EQ(RunPython("import plistlib\n"
                        "plistlib.dump({'i': 8, 'r': 120.5}, open('" + binPath + "', 'wb'), fmt=plistlib.FMT_BINARY)\n"
                        "print('ok')\n"),
              "ok\n");
    ASSERT_TRUE(qvpPlistReadFile(binPath, out, &error)) << error;
    EXPECT_FALSE(out.Find("i")->HasNumberText());
    EXPECT_EQ(out.Find("i")->GetInteger(), 8);
    EXPECT_EQ(out.Find("r")->GetReal(), 120.5);

    // The one rule, as the programs read a number's text.
    const std::pair<const char*, double> texts[] = {{"120", 120}, {" 160 ", 160}, {"+2", 2},   {"-0.5", -0.5},
                                                    {"010", 10},  {"1e3", 1000},  {"", NAN},   {"+-2", NAN},
                                                    {"0x10", NAN}, {"1,5", NAN},  {"7 days", NAN}, {"nan", NAN},
                                                    {"-inf", NAN}, {"1e400", NAN}};
    for (const auto& [text, value] : texts) {
        const std::optional<double> n = qvpNumberFromText(text);
        EXPECT_EQ(n.has_value(), !std::isnan(value)) << '"' << text << '"';
        if (n && !std::isnan(value)) {
            EXPECT_EQ(*n, value) << '"' << text << '"';
        }
    }
}

}  // namespace
