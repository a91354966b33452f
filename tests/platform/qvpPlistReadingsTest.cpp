// The readings of a text that XML refuses, over a list as the suite writes
// it: which ends a comment may have, which readings count, and what the
// verdict says; and the bounds the readings keep.
#include <gtest/gtest.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "qvAllocationCounter.h"
#include "qvpPlatformTestSupport.h"
#include "qvpPlist.h"

namespace {

// A settings list as the suite writes it: "s" and "t" texts, "n" a real.
std::string Written(const std::string& s = "x") {
    qvpPlist list = qvpPlist::MakeDictionary();
    list.Set("s", qvpPlist::String(s));
    list.Set("t", qvpPlist::String("y"));
    list.Set("n", qvpPlist::NumberElement("0", true));
    return qvpPlistToXML(list);
}

// The written list with lines put before the line that holds what.
std::string Put(const std::string& text, const std::string& what, const std::string& lines) {
    const size_t at = text.find(what);
    const size_t line = text.rfind('\n', at) + 1;
    return text.substr(0, line) + lines + text.substr(line);
}

// The text with its declaration naming another encoding.
std::string Declared(std::string text, const std::string& encoding) {
    return text.replace(text.find("UTF-8"), 5, encoding);
}
std::string UTF16Declared(const std::string& text) { return Declared(text, "UTF-16"); }

}  // namespace

// Each row: a text, and what the reader makes of it: the value of "s" read
// (none: refused) and what it says (the slips, "line N: what", or the
// error), which must begin with said.
TEST(qvpPlist, AReadingEndsACommentOnlyWhereItsWriterCouldHaveMeant) {
    const std::string w = Written();
    const std::string upTo = "<key>t</key>";  // the pair "t" follows "s"
    const std::string emoji = "\xF0\x9F\x98\x80";
    // The live value of "s" another, and an old pair of "s" after it in a
    // comment that may end at its "->" (the old value read) or at a later
    // note's "-->" (the live one).
    const auto twice = [&w](const std::string& live, const std::string& old) {
        std::string text = w;
        const std::string pair = "\t<key>s</key>\n\t<string>x</string>\n";
        return text.replace(text.find(pair), pair.size(),
                            "\t<key>s</key>\n\t" + live + "\n\t<!-- old ->\n\t<key>s</key>\n\t" + old +
                                "\n\t<!-- new -->\n");
    };
    // A note whose "-->" was forgotten in an array, before an entry, a word
    // and a later note.
    const auto inArray = [&w](const std::string& entry) {
        return Put(w, "<key>s</key>",
                   "\t<key>a</key>\n\t<array>\n\t\t<!-- the old one\n\t\t" + entry +
                       "\n\t\tlater\n\t\t<!-- checked -->\n\t\t<real>2</real>\n\t</array>\n");
    };
    // A live "a" and "s", and an old "a" and "s" = "z" after them in a
    // comment that may end at its "->" or at a later note's "-->".
    const auto parted = [&w](const std::string& live, const std::string& old) {
        std::string text = w;
        const std::string pair = "\t<key>s</key>\n\t<string>x</string>\n";
        return text.replace(text.find(pair), pair.size(),
                            "\t<key>a</key>\n\t" + live + "\n" + pair + "\t<!-- old ->\n\t<key>a</key>\n\t" + old +
                                "\n\t<key>s</key>\n\t<string>z</string>\n\t<!-- new -->\n");
    };
    const std::string entries = "<array>\n\t\t<string>1</string>\n\t\t<string>2</string>\n\t</array>";
    const struct {
        const char* what;
        std::string text;
        std::optional<std::string> s;
        std::string said;
    } rows[] = {
        // A "<!--" within a CDATA section or a processing instruction opens
        // no comment: the one slip is the comment after it.
        {"a CDATA section holding \"<!-- -- >\"", Put(w, upTo, "\t<!-- a -- b -->\n"), "x",
         "line 9: \"--\" within a comment"},
        {"", Put(Put(w, "<key>s</key>", "\t<key>c</key>\n\t<string><![CDATA[<!-- old -- > new]]></string>\n"),
                 upTo, "\t<!-- a -- b -->\n"),
         "x", "line 11: \"--\" within a comment"},
        {"a processing instruction holding \"<!-- -- >\"",
         Put(Put(w, "<key>s</key>", "\t<?note <!-- old -- > new ?>\n"), upTo, "\t<!-- a -- b -->\n"), "x",
         "line 10: \"--\" within a comment"},
        // A comment in the document type's internal subset is a comment.
        {"a comment holding \"--\" in the document type's internal subset",
         [&] {
             std::string text = w;
             return text.insert(text.find("\">\n<plist") + 1, " [ <!-- a -- b --> ]");
         }(),
         "x", "line 2: \"--\" within a comment"},
        // "<!--->": its text begins with "->", a mistyped end.
        {"a comment \"<!--->\"", Put(w, upTo, "\t<!--->\n"), "x",
         "line 9: a comment closed by \"->\", where a comment ends with \"-->\""},
        // Of two mistyped ends, the message names the first.
        {"two mistyped ends, none of its readings reading", Put(w, upTo, "\t<!-- a -> b -- > c\n"), std::nullopt,
         "not a property list: line 9: a comment whose end may be its \"->\" (a comment ends with \"-->\"): no reading "
         "of it keeps the list whole"},
        // A typographic dash before ">" ends a comment; the end of the text
        // reads nothing.
        {"a comment ended by an em dash", Put(w, upTo, "\t<!-- the new lamp \xE2\x80\x94>\n"), "x",
         "line 9: a comment closed by \"\xE2\x80\x94>\", where a comment ends with \"-->\""},
        {"a comment ended by a minus sign", Put(w, upTo, "\t<!-- the new lamp \xE2\x88\x92>\n"), "x",
         "line 9: a comment closed by \"\xE2\x88\x92>\""},
        // Two readings whose reals differ only in sign are the same setting.
        {"<real>0</real> and <real>-0</real> in two readings",
         Put(w, "<key>s</key>", "\t<!-- old <!-- note -->\n\t<key>n</key>\n\t<real>-0</real>\n\t<!-- end -->\n"), "x",
         "line 7: a comment that holds \"<!--\""},
        // A comment holding "<!--" whose brackets never balance may end at
        // each later "-->": the message says what each reading does.
        {"a comment that holds \"<!--\" and a later note",
         Put(w, upTo, "\t<!-- see <!-- the manual -->\n") + "",
         "x", "line 9: a comment that holds \"<!--\""},
        {"", Put(Put(w, upTo, "\t<!-- see <!-- the manual -->\n"), "</dict>", "\t<!-- end -->\n"), std::nullopt,
         "not a property list: line 9: a comment that holds \"<!--\": \"t\" is read (\"y\") if it ends at its first "
         "\"-->\" on line 9, left out if it ends at the \"-->\" on line 12; comments do not nest: end the comment where "
         "it is meant with \"-->\", or take the \"<!--\" out of it"},
        // A comment whose first end comes only after a "<!--" it holds,
        // never balancing, its opening line holding no "-->", may be a note
        // whose "-->" was forgotten: ended where that line ends, it is a
        // reading that must agree with the others, and is never read alone.
        {"a note's \"-->\" forgotten, then a pair and a later note",
         Put(Put(w, upTo, "\t<!-- brighter for the new room\n"), "</dict>", "\t<!-- end -->\n"), std::nullopt,
         "not a property list: line 9: a comment that may be missing its \"-->\" (a comment ends with \"-->\"): \"t\" "
         "is read (\"y\") if it ends where its line ends, left out if it ends at its first \"-->\" on line 12; end the "
         "comment where it is meant with \"-->\""},
        {"a note's \"-->\" forgotten, read only if it ends where its line ends",
         Put(w, upTo,
             "\t<!-- brighter for the new room\n\t<key>t</key>\n\t<!-- x -->\n\t<string>z</string>\n\t<key>u</key>\n"
             "\t<!-- y -->\n\t<string>w</string>\n"),
         std::nullopt,
         "not a property list: line 9: a comment that may be missing its \"-->\" (a comment ends with \"-->\"): the "
         "list reads only if it ends where its line ends, and no other end of it keeps the list whole (if it ends at "
         "its first \"-->\" on line 11, line 12: <string> without a key"},
        // Where the lines its line's end leaves live hold pairs, a fault
        // among them or past them is the text's, though a later end would
        // cover it; in a copy of the list too. Words alone there are the
        // note's text.
        {"a note's \"-->\" forgotten, a typo past it, a later note",
         [&] {
             std::string text = Put(Put(w, "<key>s</key>", "\t<!-- brighter\n"), "</dict>", "\t<!-- end -->\n");
             return text.replace(text.find("<string>y</string>"), 18, "<string>y</strin>");
         }(),
         std::nullopt, "not a property list: line 11, \"t\": </strin> closes <string>"},
        {"a note's \"-->\" forgotten, a typo past it, a later note in a copy of the list",
         [&] {
             std::string text = Put(w, "<key>s</key>", "\t<!-- brighter\n");
             text.replace(text.find("<string>y</string>"), 18, "<string>y</strin>");
             return text + Put(Put(w, "<key>s</key>", "\t<!-- brighter\n"), "</dict>", "\t<!-- end -->\n");
         }(),
         std::nullopt, "not a property list: line 11, \"t\": </strin> closes <string>"},
        {"a note's \"-->\" forgotten on a line that opens another, words past it",
         Put(w, upTo, "\t<!-- old <!-- older\n\tlater\n\t-->\n"), "x", "line 9: a comment that holds \"<!--\""},
        {"a note's \"-->\" forgotten on a line that opens another, a pair and words past it",
         Put(w, upTo, "\t<!-- old <!-- older\n\t<key>o</key>\n\t<string>1</string>\n\tlater\n\t-->\n"),
         std::nullopt, "not a property list: line 12, \"o\": the text \"later"},
        {"a note's \"-->\" forgotten before notes alone",  Put(w, upTo, "\t<!-- brighter\n\t<!-- for the new room -->\n"),
         "x", "line 9: a comment that holds \"<!--\""},
        // Any markup of the list there does so: an entry of an array alone,
        // an empty dictionary, "/>" after a blank, a key whose value stands
        // past the next note. Markup on the note's opening line, or within a
        // note it holds, is the note's.
        {"a note's \"-->\" forgotten in an array before a real, a word, a later note", inArray("<real>1</real>"),
         std::nullopt, "not a property list: line 11, entry 1 of \"a\": the text \"later\" outside a value"},
        {"", inArray("<dict/>"), std::nullopt,
         "not a property list: line 11, entry 1 of \"a\": the text \"later\" outside a value"},
        {"", inArray("<true />"), std::nullopt,
         "not a property list: line 11, entry 1 of \"a\": the text \"later\" outside a value"},
        {"a note's \"-->\" forgotten before a key, a word, a note, the key's value and a later note",
         Put(w, upTo,
             "\t<!-- brighter\n\t<key>o</key>\n\tlater\n\t<!-- was z -->\n\t<string>z</string>\n\t<!-- end -->\n"),
         std::nullopt, "not a property list: line 11, \"o\": the text \"later\" outside a value"},
        {"a note's \"-->\" forgotten, a key on its line and in the note it holds, words between",
         Put(w, upTo,
             "\t<!-- was <key>t</key> <string>140</string>\n\ttoo bright, see <!-- the manual, <key>t</key> -->\n"),
         "x", "line 9: a comment that holds \"<!--\""},
        // Its opening line holds a "-->": that is its end.
        {"a note holding \"<!--\" on one line, a later note",
         Put(Put(w, upTo, "\t<!-- see <!-- the manual -->\n"), "</dict>", "\t<!-- end -->\n"), std::nullopt,
         "not a property list: line 9: a comment that holds \"<!--\": "},
        // A text in windows-1252 types a dash as one byte.
        {"a windows-1252 dash before \">\", a later note",
         Declared(Put(Put(w, "<key>s</key>", "\t<!-- the new lamp \x97>\n"), "</dict>", "\t<!-- end -->\n"),
                  "windows-1252"),
         std::nullopt,
         "not a property list: line 7: a comment whose end may be its \"\xE2\x80\x94>\" (a comment ends with \"-->\"): "
         "\"s\" (and 1 more) is read (\"x\") if it ends at its \"\xE2\x80\x94>\" on line 7, left out"},
        {"a windows-1252 dash before \">\"",
         Declared(Put(w, "<key>s</key>", "\t<!-- the new lamp \x96>\n"), "windows-1252"),
         "x", "line 7: a comment closed by \"\xE2\x80\x93>\", where a comment ends with \"-->\""},
        // In a text of another single-byte encoding the byte is no dash.
        {"a byte 0x97 before \">\" in a text declared US-ASCII",
         Declared(Put(w, "<key>s</key>", "\t<!-- the new lamp \x97>\n"), "US-ASCII"),
         std::nullopt, "not a property list: line 7: a comment not closed (a comment ends with \"-->\")"},
        // Two notes side by side, each closed by a mistyped end: the first
        // ending at the second's end gives the same values.
        {"two notes closed by dashes, side by side",
         Put(w, upTo, "\t<!-- the new lamp \xE2\x80\x94>\n\t<!-- since June \xE2\x80\x94>\n"), "x",
         "line 9: a comment closed by \"\xE2\x80\x94>\", where a comment ends with \"-->\" (and in 1 more comment)"},
        {"two notes closed by \"->\" on one line", Put(w, upTo, "\t<!-- set in March -> <!-- by the lab ->\n"), "x",
         "line 9: a comment closed by \"->\", where a comment ends with \"-->\""},
        // A windows-1252 text by another of its names.
        {"a windows-1252 dash before \">\" in a text declared cp1252",
         Declared(Put(w, "<key>s</key>", "\t<!-- the new lamp \x97>\n"), "cp1252"),
         "x", "line 1: the declaration names cp1252, read as windows-1252; line 7: a comment closed by \"\xE2\x80\x94>\""},
        // Where none reads, the fault every reading meets is named: what a
        // mistyped end leaves live, not the comment run to the end of the
        // text; a typo before a note left open, not the note.
        {"a mistyped end, a word past it, no later end",
         Put(Put(w, "<key>t</key>", "\t<!-- old ->\n\t<key>s</key>\n\t<string>z</string>\n"), "</dict>", "\tlater\n"),
         std::nullopt, "not a property list: line 14, \"t\": the text \"later\" outside a value"},
        {"a typo, then a note left open",
         [&] {
             std::string text = Put(w, "</dict>", "\t<!-- calibrated 2026\n");
             return text.replace(text.find("<string>y</string>"), 18, "<string>y</strin>");
         }(),
         std::nullopt, "not a property list: line 10, \"t\": </strin> closes <string>"},
        // Where every reading runs into a note left open, the note is named;
        // where they fail apart, the first comment of more than one end (a
        // "--" note has one), with what the last reading that ends it before
        // the end of the text meets: a note left open, a typo, a text cut
        // short, a word where the other runs to the end of the text.
        {"a note holding \"<!--\", a later note, a note left open",
         Put(Put(Put(w, upTo, "\t<!-- see <!-- the manual -->\n"), "</dict>", "\t<!-- end -->\n"), "</dict>",
             "\t<!-- calibrated 2026\n"),
         std::nullopt,
         "not a property list: line 13: a comment not closed (a comment ends with \"-->\"): no reading of it keeps the "
         "list whole (if it runs to the end of the text, the list is cut short)"},
        {"a note holding \"<!--\", a typo, a later note, a note left open",
         [&] {
             std::string text = Put(Put(Put(w, upTo, "\t<!-- see <!-- the manual -->\n"), "</dict>", "\t<!-- end -->\n"),
                                    "</dict>", "\t<!-- calibrated 2026\n");
             return text.replace(text.find("<string>y</string>"), 18, "<string>y</strin>");
         }(),
         std::nullopt,
         "not a property list: line 9: a comment that holds \"<!--\": no reading of it keeps the list whole (if it ends "
         "at the \"-->\" on line 12, the comment on line 13 runs to the end of the text, and the list is cut short)"},
        {"a \"--\" note, a note holding \"<!--\", a word, a later note, a typo, a note left open",
         [&] {
             std::string text = Put(Put(w, upTo,
                                        "\t<!-- 140 -- too bright -->\n\t<!-- see <!-- the manual -->\n\tlater\n\t<!-- end "
                                        "-->\n"),
                                    "</dict>", "\t<!-- calibrated 2026\n");
             return text.replace(text.find("<string>y</string>"), 18, "<string>y</strin>");
         }(),
         std::nullopt,
         "not a property list: line 10: a comment that holds \"<!--\": no reading of it keeps the list whole (if it ends "
         "at the \"-->\" on line 12, line 14, \"t\": </strin> closes <string>)"},
        {"a \"-- >\" note in a text cut short",
         [&] {
             const std::string text = Put(w, upTo, "\t<!-- 140 -- > too bright -->\n");
             return text.substr(0, text.rfind("<string>y") + 9);
         }(),
         std::nullopt,
         "not a property list: line 9: a comment whose end may be its \"-- >\" (a comment ends with \"-->\"): no reading "
         "of it keeps the list whole (if it ends at its first \"-->\" on line 9, the list is cut short)"},
        {"a mistyped end, a word and a character XML does not allow, no later end",
         Put(w, "</dict>", "\t<!-- old ->\n\tlater\n\t\x01\n"), std::nullopt,
         "not a property list: line 11: a comment whose end may be its \"->\" (a comment ends with \"-->\"): no reading "
         "of it keeps the list whole (if it ends at its \"->\" on line 11, line 12, \"t\": the text \"later"},
        // What stands in a comment whose brackets balance, from just past
        // an earlier end to just past its balancing "-->", is its text: a
        // reading that ends it earlier fails there by its own choice. Each
        // place is told in the text, past a byte-order mark and an end of
        // four bytes; where the other readings fail at one place, it is
        // named: a typo, a word just past the "-->", a character XML does
        // not allow (within what a reading holds as a comment too).
        {"a \"-- >\" end, words just past it, its \"-->\", a typo, after a byte-order mark",
         [&] {
             std::string text = "\xEF\xBB\xBF" + Put(w, upTo, "\t<!-- old -- >was 90\n\t-->\n");
             return text.replace(text.find("<string>y</string>"), 18, "<string>y</strin>");
         }(),
         std::nullopt, "not a property list: line 12, \"t\": </strin> closes <string>"},
        {"a \"-- >\" end, words, a word just past its \"-->\"", Put(w, upTo, "\t<!-- 140 -- > too bright -->later\n"),
         std::nullopt, "not a property list: line 9, \"s\": the text \"later\" outside a value"},
        {"a block around a note and a character XML does not allow",
         Put(w, upTo, "\t<!--\n\t<!-- the old panel's -->\n\t\x01\n\t-->\n"), std::nullopt,
         "not a property list: line 11: U+0001, a character XML does not allow"},
        {"a note holding \"<!--\", a character XML does not allow, a later note",
         Put(w, upTo, "\t<!-- see <!-- the manual -->\n\t\x01\n\t<!-- end -->\n"), std::nullopt,
         "not a property list: line 10, \"s\": the text \"<U+0001>\" outside a value"},
        // Readings that differ within the entries of an array are named by
        // the first key inside where they part.
        {"readings that differ in two entries of an array",
         [&] {
             const auto entry = [](const std::string& name) {
                 return "\t\t<dict>\n\t\t\t<key>Name</key>\n\t\t\t<string>" + name + "</string>\n\t\t</dict>\n";
             };
             return Put(w, "<key>s</key>",
                        "\t<key>a</key>\n\t<array>\n" + entry("A1") + "\t\t<!-- old <!-- kept -->\n" + entry("A2") +
                            "\t\t<!-- end -->\n" + entry("A3") + "\t</array>\n");
         }(),
         std::nullopt,
         "not a property list: line 13: a comment that holds \"<!--\": \"a\", entry 2, \"Name\" (and 1 more) is \"A2\" if "
         "it ends at its first \"-->\" on line 13, \"A3\" if it ends at the \"-->\" on line 18"},
        // Of several, an array in both is named by its first entry that
        // differs, the rest counted; one of another kind in the other is
        // named itself.
        {"readings that differ in two entries of an array and in another key",
         parted(entries, "<array>\n\t\t<string>3</string>\n\t\t<string>4</string>\n\t</array>"), std::nullopt,
         "not a property list: line 14: a comment whose end may be its \"->\" (a comment ends with \"-->\"): \"a\", entry "
         "1 (and 2 more) is \"3\" if it ends at its \"->\" on line 14, \"1\" if it ends at its first \"-->\" on line 22"},
        {"readings that differ in an array of one and a text of the other, and in another key",
         parted("<string>q</string>", entries), std::nullopt,
         "not a property list: line 11: a comment whose end may be its \"->\" (a comment ends with \"-->\"): \"a\" (and 1 "
         "more) is an array of 2 entries if it ends at its \"->\" on line 11, \"q\" if it ends at its first \"-->\" on "
         "line 19"},
        // Readings that differ are named by the comment whose ends part
        // them, not one before or after it whose other ends fail.
        {"a \"-- >\" note, readings that differ at a later comment, a \"-- >\" note after it",
         Put(Put(Put(w, "<key>s</key>", "\t<!-- 140 -- > too bright -->\n"), "</dict>",
                 "\t<!-- old ->\n\t<key>t</key>\n\t<string>z</string>\n\t<!-- new -->\n"),
             "</dict>", "\t<!-- 90 -- > too dim -->\n"),
         std::nullopt,
         "not a property list: line 12: a comment whose end may be its \"->\" (a comment ends with \"-->\"): \"t\" is "
         "\"z\" if it ends at its \"->\" on line 12, \"y\" if it ends at its first \"-->\" on line 15"},
        // Readings are told apart by every part of their values: a text's
        // bytes past the eighth, an integer past what a double holds, the
        // sizes of arrays; a real is shown by its text.
        {"two readings whose texts differ in their ninth byte",
         twice("<string>abcdefghX</string>", "<string>abcdefghY</string>"), std::nullopt,
         "not a property list: line 9: a comment whose end may be its \"->\" (a comment ends with \"-->\"): \"s\" is "
         "\"abcdefghY\" if it ends at its \"->\" on line 9, \"abcdefghX\" if it ends at its first \"-->\" on line 12"},
        {"two readings whose integers one double holds alike",
         twice("<integer>9007199254740993</integer>", "<integer>9007199254740992</integer>"), std::nullopt,
         "not a property list: line 9: a comment whose end may be its \"->\" (a comment ends with \"-->\"): \"s\" is "
         "9007199254740992 if it ends at its \"->\" on line 9, 9007199254740993 if it ends"},
        {"two readings whose arrays differ in their sizes alone",
         twice("<array><array/><string>x</string></array>", "<array><array><string>x</string></array></array>"),
         std::nullopt, "not a property list: line 9: a comment whose end may be its \"->\""},
        {"two readings whose reals differ, shown by their texts", twice("<real>1.50</real>", "<real>2.50</real>"),
         std::nullopt,
         "not a property list: line 9: a comment whose end may be its \"->\" (a comment ends with \"-->\"): \"s\" is "
         "2.50 if it ends at its \"->\" on line 9, 1.50 if it ends"},
        // The reading that ends the comment at the later note takes in the
        // list's "</dict>" without its start, which is no meaning: the one
        // that ends it at its mistyped end is the only one, and the mend of
        // structure it needs ("</dict>" written twice) is the list's.
        {"a reading whose mend no other meaning parts from",
         Put(w, "</dict>", "\t<!-- x -- >\n\t<key>Extra</key>\n\t<string>1</string>\n</dict>\n\t<!-- y -->\n"), "x",
         "line 11: a comment closed by \"-- >\", where a comment ends with \"-->\"; line 16: \"</dict>\" written twice"},
        // A fault past a comment's first end (its "->") that a later end
        // would cover is the file's own.
        // A note typed in a word processor opens as "<!--" does, and is
        // said by the marks it was typed with; so is one in windows-1252,
        // its dashes of one byte.
        {"a word processor's note with its own end",
         Put(w, "<key>t</key>", "\t<!\xE2\x80\x94 checked in July \xE2\x80\x94>\n"), "x",
         "line 9: a comment opened by \"<!\xE2\x80\x94\" and closed by \"\xE2\x80\x94>\", where a comment begins with "
         "\"<!--\" and ends with \"-->\""},
        {"a word processor's note closed as XML closes one",
         Put(w, "<key>t</key>", "\t<!\xE2\x80\x93 checked in July -->\n"), "x",
         "line 9: a comment opened by \"<!\xE2\x80\x93\", where a comment begins with \"<!--\" and ends with \"-->\""},
        {"a word processor's note in windows-1252",
         Declared(Put(w, "<key>t</key>", "\t<!\x97 checked in July \x97>\n"), "windows-1252"), "x",
         "line 9: a comment opened by \"<!\xE2\x80\x94\" and closed by \"\xE2\x80\x94>\""},
        // An empty dictionary is whole: a comment that takes it in takes in
        // no half of one.
        {"an old pair of an empty dictionary between \"->\" and a lone \"-->\"",
         Put(w, "<key>t</key>", "\t<!-- old -- >\n\t<key>o</key>\n\t<dict/>\n\t-->\n"), "x", "line 9: "},
        // A pair commented out on a note's opening line, its "-->"
        // forgotten: the value after it, whose key the line's end takes in,
        // is that end's making, and the comment is named.
        {"a pair commented out on its line, the \"-->\" forgotten, a later note",
         Put(Put(w, "<key>t</key>", "\t<!-- <key>s</key>\n\t<string>z</string>\n"), "</dict>", "\t<!-- checked -->\n"),
         std::nullopt, "not a property list: line 9: a comment that holds \"<!--\": if it ends at its first \"-->\""},
        {"a mistyped end, a word past it, a later note",
         Put(Put(w, "<key>t</key>", "\t<!-- old ->\n\t<key>s</key>\n\t<string>z</string>\n"), "</dict>",
             "\tlater\n\t<!-- checked -->\n"),
         std::nullopt, "not a property list: line 14, \"t\": the text \"later\" outside a value"},
        // A key given twice in each of two copies of the list.
        {"a key given twice in each of two copies",
         [&] {
             const std::string twice = Put(w, upTo, "\t<key>s</key>\n\t<string>x</string>\n");
             return twice + twice;
         }(),
         "x",
         "line 7: the key \"s\" given twice, on lines 7 and 9: the value on line 9 is read (and 1 more key given "
         "twice); line 15: the list written twice, both copies the same"},
        // A mend every reading needs is the list's: a "--" note with
        // "</plist>" lost, or "</dict>" written twice.
        {"a \"--\" note and \"</plist>\" lost",
         [&] {
             std::string text = Put(w, upTo, "\t<!-- 140 -- too bright -->\n");
             return text.erase(text.rfind("</plist>"));
         }(),
         "x", "line 9: \"--\" within a comment; line 12: \"</plist>\" missing at the end of the list"},
        {"a \"--\" note and \"</dict>\" written twice", Put(Put(w, upTo, "\t<!-- 140 -- too bright -->\n"), "</plist>", "</dict>\n"),
         "x", "line 9: \"--\" within a comment; line 13: \"</dict>\" written twice at the end of the list"},
        {"a \"-- >\" note, whose reading that ends there fails, and \"</plist>\" lost",
         [&] {
             std::string text = Put(w, upTo, "\t<!-- 140 -- > too bright -->\n");
             return text.erase(text.rfind("</plist>"));
         }(),
         "x", "line 9: \"--\" within a comment; line 12: \"</plist>\" missing at the end of the list"},
        // A UTF-16 text's readings are written back in UTF-16, a character
        // past U+FFFF as its pair of surrogates.
        {"a UTF-16 reading with a character past U+FFFF", Utf16(Put(UTF16Declared(Written(emoji)), upTo, "\t<!-- a -- b -->\n"), false),
         emoji, "line 9: \"--\" within a comment"},
        // Between two values: an "&" is no mark (it begins a reference);
        // a mark beside a no-break space is read past, said once as marks.
        {"an \"&\" alone between two pairs", Put(w, upTo, "\t&\n"), std::nullopt, "not a property list: line 9"},
        {"a quote beside a no-break space between two pairs", Put(w, upTo, "\t\xC2\xA0\"\n"), "x",
         "line 9: the text \"<U+00A0>\"\" between two values, read past"},
        // The reader of form (typographic quotes in the declaration) reads
        // "&#13;" between two values as a blank, and a CR as a line end.
        {"\"&#13;\" between two pairs, the reader of form",
         [&] {
             std::string text = Put(w, upTo, "\t&#13;\n");
             text.replace(text.find("\"1.0\""), 5, "\xE2\x80\x9C" "1.0\xE2\x80\x9D");
             for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos;) text[at++] = '\r';
             return text;
         }(),
         "x", "line 1: typographic quotes in the XML declaration; line 9: the text \"<U+000D>\" between two values"},
        // A copy's slips are the file's, on the file's lines.
        {"a copy of the list with a slip of its own", w + Put(w, upTo, "\t\"\n"), "x",
         "line 13: the list written twice, both copies the same; line 21: the text \"\"\" between two values"},
        // Keys pasted after the list are named as not read; a dictionary
        // there is no copy of the list.
        {"keys after the list", w + "<key>lifeSpan</key>\n<string>3</string>\n", "x",
         "line 13: text after the end of the list, not read: the key \"lifeSpan\" there is no part of the list"},
        {"a dictionary after the list", w + "<dict>\n<key>s</key>\n<string>z</string>\n</dict>\n", "x",
         "line 13: text after the end of the list, not read: the key \"s\" there is no part of the list"},
        // The list written again with other values: the key and both.
        {"a copy with other values", w + Written("z"), std::nullopt,
         "not a property list: line 13: the list written twice, the copies holding different values: \"s\" is \"x\" "
         "in the first, \"z\" in the second; keep the copy that is meant"},
        {"a \"--\" note and a copy with other values", Put(w, upTo, "\t<!-- 140 -- too bright -->\n") + Written("z"),
         std::nullopt,
         "not a property list: line 14: the list written twice, the copies holding different values: \"s\" is \"x\" "
         "in the first, \"z\" in the second"},
        // The names of the list's markup, and only they, make the lines a
        // forgotten end leaves live the file's: a word there is then a
        // fault; "<datasheet>" is no "<data>".
        {"a note's \"-->\" forgotten in an array before a text, a word, a later note", inArray("<string>1</string>"),
         std::nullopt, "not a property list: line 11, entry 1 of \"a\": the text \"later\" outside a value"},
        {"", inArray("<array/>"), std::nullopt, "not a property list: line 11, entry 1 of \"a\": the text \"later\""},
        {"a note's \"-->\" forgotten in an array before a word like markup", inArray("<datasheet>"), "x",
         "line 9: a comment that holds \"<!--\""},
        // A forgotten "-->" whose opening line holds half a one-line
        // dictionary: the reading that ends it there meets the "</dict>"
        // and the word after it as faults of the text's, which the reading
        // that ends it at the later note covers.
        {"a note's \"-->\" forgotten over half a dictionary, a word, a later note",
         Put(w, upTo, "\t<!-- old <dict><key>a</key><string>b</string>\n\t</dict>\n\tlater\n\t<!-- checked -->\n"),
         std::nullopt, "not a property list: line 11: the text \"later\" outside a value"},
        // The line's end of a forgotten "-->" is its first end whichever
        // comment XML refuses it is: behind a "--" note, a typo among the
        // pairs it leaves live is the file's.
        {"a \"--\" note, then a note's \"-->\" forgotten, a typo past it, a later note",
         [&w] {
             std::string text = Put(Put(w, "<key>n</key>", "\t<!-- 140 -- too bright -->\n"), "<key>s</key>",
                                    "\t<!-- brighter\n");
             text.replace(text.find("<string>y</string>"), 18, "<string>y</strin>");
             return Put(text, "</dict>", "\t<!-- night -->\n");
         }(),
         std::nullopt, "not a property list: line 12, \"t\": </strin> closes <string>"},
        // A note typed in a word processor: "<!—" opens a note, and one a
        // forgotten "-->" holds may be its end.
        {"a note typed in a word processor", Put(w, upTo, "\t<!\xE2\x80\x94 checked \xE2\x80\x94>\n"), "x",
         "line 9: a comment opened by \"<!\xE2\x80\x94\" and closed by \"\xE2\x80\x94>\""},
        {"a note's \"-->\" forgotten, a later note typed in a word processor",
         Put(Put(w, "<key>s</key>", "\t<!-- brighter\n"), "</dict>", "\t<!\xE2\x80\x94 night \xE2\x80\x94>\n"),
         std::nullopt,
         "not a property list: line 7: a comment that may be missing its \"-->\" (a comment ends with \"-->\"): \"s\" "
         "(and 1 more) is read (\"x\") if it ends where its line ends, left out if it ends at its \"\xE2\x80\x94>\" on "
         "line 12"},
        // A note opened on the lines a forgotten end leaves live, its own
        // "-->" forgotten too, shelters none of them.
        {"a note's \"-->\" forgotten, words, another forgotten, pairs, a later note",
         Put(Put(w, "<key>s</key>", "\t<!-- the winter\n\ttoo bright\n\t<!-- see\n"), "</dict>", "\t<!-- night -->\n"),
         std::nullopt, "not a property list: line 8, \"n\": the text \"too bright\" outside a value"},
        // No setting vanishes through a slip: a comment that never
        // balances may not take in the only copy of a key.
        {"a pair commented out on one line with \"->\", its only copy",
         [&w] {
             std::string text = w;
             const std::string pair = "\t<key>t</key>\n\t<string>y</string>\n";
             return text.replace(text.find(pair), pair.size(), "\t<!-- <key>t</key> <string>y</string> ->\n");
         }(),
         std::nullopt,
         "not a property list: line 9: a comment whose end may be its \"->\" (a comment ends with \"-->\"): if it ends "
         "at its \"->\" on line 9, it takes in \"t\" on line 9, which its dictionary holds nowhere else"},
        {"a record's only key commented out", Put(w, "</dict>", "\t<key>r</key>\n\t<dict>\n\t\t<!-- <key>t</key>\n\t\t<string>1</string> ->\n\t</dict>\n"),
         std::nullopt,
         "not a property list: line 13: a comment whose end may be its \"->\" (a comment ends with \"-->\"): if it ends "
         "at its \"->\" on line 14, it takes in \"t\" on line 13, which the dictionary of \"r\" holds nowhere else"},
        // A note whose "-->" was forgotten before the list's end, a note
        // after the list: the message names the comment once, and what
        // ending it at that note takes in.
        {"a note's \"-->\" forgotten before the end of the list, a note after it",
         Put(w, "</dict>", "\t<!-- the old lamp\n") + "<!-- checked -->\n", std::nullopt,
         "not a property list: line 11: a comment that may be missing its \"-->\" (a comment ends with \"-->\"): the list "
         "reads only if it ends where its line ends, and no other end of it keeps the list whole (if it ends at its first "
         "\"-->\" on line 14, it takes in the \"</dict>\" on line 12 without its start (the list is cut short)); end the "
         "comment where it is meant with \"-->\""},
        // Notes side by side each ended by a mistyped end give the same
        // values however the first ends: not counted apart.
        {"eight notes side by side each ended by an em dash", Put(w, upTo, [] {
             std::string notes;
             for (int k = 0; k < 8; ++k) notes += "\t<!-- note \xE2\x80\x94>\n";
             return notes;
         }()),
         "x", "line 9: a comment closed by \"\xE2\x80\x94>\", where a comment ends with \"-->\" (and in 7 more comments)"},
        // Readings within the bound are read: four notes each holding a
        // "<!--" that never balances, each "-->" after it an end of it.
        {"four notes holding \"<!--\", each with a later note",
         Put(w, "<key>n</key>", [] {
             std::string notes;
             for (int k = 0; k < 4; ++k) notes += "\t<!-- see <!-- the manual -->\n\t<!-- end -->\n";
             return notes;
         }()),
         "x", "line 5: a comment that holds \"<!--\" (and in 3 more comments)"},
        // A reading's words are its own, whichever readings were made
        // before it.
        {"a comment that holds \"<!--\" whose later end takes in a dictionary's end, and a note left open",
         Put(Put(w, "<key>s</key>",
                 "\t<key>a</key>\n\t<dict>\n\t\t<key>x</key>\n\t\t<!-- a <!-- b --> c\n\t\t<!-- new -->\n"
                 "\t\t<string>1</string>\n\t</dict>\n\t<key>b</key>\n\t<!-- new -->\n\t<string>2</string>\n"),
             "</dict>\n</plist>", "\t<!-- cut\n"),
         std::nullopt,
         "not a property list: line 10: a comment that holds \"<!--\": no reading of it keeps the list whole (if it "
         "ends at the \"-->\" on line 15, it takes in the \"</dict>\" of \"a\" on line 13 without its start (the "
         "comment on line 21 runs to the end of the text, and the list is cut short))"},
        // A note whose "-->" was forgotten, a line of words and a later
        // note after it: the words are the note's text, and the value
        // without a key after them is named, where every reading fails;
        // so is it where the words stand beside a note ended on their line
        // by a mistyped end, whatever that note holds.
        {"a note left open before a line of words, a later note and a value without a key",
         Put(w, upTo,
             "\t<!-- brighter for the new room\n\t     words words\n\t<!-- checked -->\n\t<string>stray</string>\n"),
         std::nullopt, "not a property list: line 12: <string> without a key, after the value of \"s\""},
        {"the same, a note of a pair ended by \"->\" on the line of words",
         Put(w, upTo,
             "\t<!-- brighter for the new room\n\t     words <!-- was <key>K</key> ->\n\t<!-- checked -->\n"
             "\t<string>stray</string>\n"),
         std::nullopt, "not a property list: line 12: <string> without a key, after the value of \"s\""},
        // Two readings leave "K" out through a slip, the note on line 10
        // ended at its "->" and the note left open on line 9 ended there:
        // the words name the comment that opens first.
        {"a note left open before a note of a pair ended by \"->\"",
         Put(w, upTo, "\t<!-- brighter for the new room\n\t     <!-- was <key>K</key> ->\n\t<!-- checked -->\n"),
         std::nullopt,
         "not a property list: line 9: a comment whose end may be its \"->\" (a comment ends with \"-->\"): if it "
         "ends at its \"->\" on line 10, it takes in \"K\" on line 10"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what + std::string(": ") + row.text);
        qvpPlist out;
        std::string error;
        std::vector<qvpPlistSlip> slips;
        const bool read =
            qvpPlistParse(reinterpret_cast<const uint8_t*>(row.text.data()), row.text.size(), out, &error, &slips);
        std::string said = SlipsSaid(slips);
        ASSERT_EQ(read, row.s.has_value()) << error << said;
        if (read) {
            ASSERT_NE(out.Find("s"), nullptr);
            EXPECT_EQ(out.Find("s")->GetString(), *row.s);
        }
        EXPECT_EQ((read ? said : error).substr(0, row.said.size()), row.said) << (read ? said : error);
        EXPECT_EQ(WordsReadLastFirst(row.text), WordsOf(read, out, error, slips))
            << "the words hang on which reading was made first";
    }
}

// The reader of form (a text expat refuses for a slip of form, typographic
// quotes in its declaration) reads what the expat reader reads: "&nbsp;"
// in a <data>'s base64 text as a blank, and a date no list can hold by
// its text, written back as the file holds it.
TEST(qvpPlist, TheReaderOfFormReadsDataAndDatesAsTheExpatReaderDoes) {
    std::string w = Written();
    w.replace(w.find("\"1.0\""), 5, "\xE2\x80\x9C" "1.0\xE2\x80\x9D");
    const std::string text = Put(w, "<key>s</key>",
                                 "\t<key>d</key>\n\t<data>\n\t&nbsp;AAEC\n\t</data>\n\t<key>e</key>\n\t<date>2100-01-01T00:00:00Z</date>\n");
    qvpPlist out;
    std::string error;
    std::vector<qvpPlistSlip> slips;
    ASSERT_TRUE(qvpPlistParse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out, &error, &slips)) << error;
    EXPECT_EQ(SlipsSaid(slips).substr(0, 48), "line 1: typographic quotes in the XML declaratio");
    ASSERT_NE(out.Find("d"), nullptr);
    EXPECT_EQ(out.Find("d")->GetData(), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_NE(qvpPlistToXML(out).find("<date>2100-01-01T00:00:00Z</date>"), std::string::npos) << qvpPlistToXML(out);
}

// A text of more comments with a choice of ends than readings are read is
// refused at the bound, its stack and memory bounded: 100,000 comments of
// two ends each (1.7 MB), and 64 readings of a 4 MB list.
TEST(qvpPlist, TheReadingsOfALargeTextAreBounded) {
    std::string many = Written();
    std::string comments;
    for (int k = 0; k < 100000; ++k) comments += "<!-- a -- > b -->\n";
    many = Put(many, "<key>t</key>", comments);
    std::string error;
    qvpPlist out;
    EXPECT_FALSE(qvpPlistParse(reinterpret_cast<const uint8_t*>(many.data()), many.size(), out, &error));
    EXPECT_NE(error.find("more than 64 readings of where its comments end"), std::string::npos) << error;

    // Six comments of two ends each after a text of 4 MB: 64 readings.
    // The readings keep one reading's text and tree at a time, not each
    // one's.
    std::string big = Written(std::string(4 << 20, 'v'));
    for (int k = 0; k < 6; ++k)
        big = Put(big, "</dict>", "\t<!-- old " + std::to_string(k) + " -- > <key>o" + std::to_string(k) +
                                      "</key><string>1</string> -->\n");
    bool read = true;
    const size_t peak =
        qvHeapPeakOf([&] { read = qvpPlistParse(reinterpret_cast<const uint8_t*>(big.data()), big.size(), out, &error); });
    EXPECT_TRUE(read) << error.substr(0, 200);
    if (qvAllocationCountingAvailable()) {
        EXPECT_LT(peak, 8 * big.size()) << "bytes at the most at once";
    }
}

// Each comment a reading may end in more than one place is looked at once,
// however many readings pass it: 63 notes ended "—>" before 4,300 values
// (64 readings, read), and one line of 63 "->" each before a "<!--"
// (damaged), each 64 KiB, took 22 s of CPU each under the sanitizers where
// every reading looked at every comment again (a settings file so cost every
// command 5 to 12 s in Release). Each takes 0.7 s under the sanitizers now,
// 0.05 s in Release: the bound is for a slow machine.
TEST(qvpPlist, TheReadingsOfATextLookAtEachCommentOnce) {
    const auto filled = [](std::string text) {
        std::string values;
        while (text.size() + values.size() < 65000) values += "<dict ></dict >";
        return Put(text, "</dict>", "\t<key>pad</key>\n\t<array>" + values + "</array>\n");
    };
    std::string notes;
    for (int k = 0; k < 63; ++k) notes += "\t<!-- the new lamp " + std::to_string(k) + " \xE2\x80\x94>\n";
    std::string dashes = "\t<!-- ";
    for (int k = 0; k < 63; ++k) dashes += " -><!-- ";
    const struct {
        const char* what;
        std::string text;
        bool read;
    } rows[] = {
        {"63 notes ended by a typographic dash", filled(Put(Written(), "<key>t</key>", notes)), true},
        {"63 mistyped ends, each before a \"<!--\"", filled(Put(Written(), "<key>t</key>", dashes + "\n")), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_LE(row.text.size(), 65536u);
        qvpPlist out;
        std::string error;
        bool read = !row.read;
        const auto now = [] {
            timespec t{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
        };
        const double start = now();
        read = qvpPlistReadXML(reinterpret_cast<const uint8_t*>(row.text.data()), row.text.size(), out, &error, nullptr);
        const double cpu = now() - start;
        EXPECT_EQ(read, row.read) << error.substr(0, 300);
        EXPECT_LT(cpu, 8.0) << "CPU seconds";
    }
}

// The readings that differ hand on one of each of their values, whatever
// number of readings gives it: a mistyped end before an old pair, a later
// note and a note whose "-->" may be forgotten before another make five
// readings of two values (the old pair read or left out).
TEST(qvpPlist, TheReadingsThatDifferHandOnEachOfTheirValuesOnce) {
    const std::string text = Put(Written(), "</dict>",
                                 "\t<!-- old ->\n\t<key>o</key>\n\t<string>1</string>\n\t<!-- new -->\n"
                                 "\t<!-- the old lamp\n\t<!-- see the manual -->\n");
    const auto bytes = reinterpret_cast<const uint8_t*>(text.data());
    std::vector<qvpPlist> differing;
    const long made = qvAllocationsOf([&] { differing = qvpPlistDifferingReadings(bytes, text.size()); });
    ASSERT_EQ(differing.size(), 2u) << text;
    // Asked again (the words of every message about the file), the
    // readings are not made again.
    std::vector<qvpPlist> again;
    const long kept = qvAllocationsOf([&] { again = qvpPlistDifferingReadings(bytes, text.size()); });
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[0] == differing[0] && again[1] == differing[1]);
    if (qvAllocationCountingAvailable()) {
        EXPECT_GT(made, 200);
        EXPECT_LT(kept, 20);
    }
    EXPECT_NE(differing[0].Find("o") != nullptr, differing[1].Find("o") != nullptr);
    for (const qvpPlist& value : differing) {
        ASSERT_NE(value.Find("s"), nullptr);
        EXPECT_EQ(value.Find("s")->GetString(), "x");
    }
    // Another text of the same size holds its own readings' values.
    const std::string other = Put(Written("z"), "</dict>",
                                  "\t<!-- old ->\n\t<key>o</key>\n\t<string>1</string>\n\t<!-- new -->\n"
                                  "\t<!-- the old lamp\n\t<!-- see the manual -->\n");
    ASSERT_EQ(other.size(), text.size());
    const std::vector<qvpPlist> others =
        qvpPlistDifferingReadings(reinterpret_cast<const uint8_t*>(other.data()), other.size());
    ASSERT_EQ(others.size(), 2u);
    for (const qvpPlist& value : others) {
        ASSERT_NE(value.Find("s"), nullptr);
        EXPECT_EQ(value.Find("s")->GetString(), "z");
    }
    // A text that reads has none.
    const std::string read = Written();
    EXPECT_TRUE(qvpPlistDifferingReadings(reinterpret_cast<const uint8_t*>(read.data()), read.size()).empty());
}

// What a damaged text's message names: a credential's key with its value
// withheld, whichever way the words came (readings that differ, copies of
// the list that differ, a typo in its text); the settings left out, in the
// order the file holds them; every key the two readings it names both
// leave out, and the reading that ends a forgotten "-->" where its line
// ends, whose end is the mend proposed first where it keeps every setting.
TEST(qvpPlist, ADamagedTextsMessageNamesWhatItsReadingsLoseAndWithholdsCredentials) {
    const std::string secret = "s3cret-Pw", name = "proofer-7Qa", passphrase = "review tests 9";
    // A portal's settings in the order a person keeps them.
    const std::string portal =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>UserName</key>\n\t<string>" + name + "</string>\n"
        "\t<key>Password</key>\n\t<string>" + secret + "</string>\n"
        "\t<key>LoginURL</key>\n\t<string>https://portal.example/login</string>\n"
        "\t<key>APIURL</key>\n\t<string>https://portal.example/api</string>\n"
        "\t<key>CAFile</key>\n\t<string>/etc/ssl/portal.pem</string>\n"
        "\t<key>TimeOut</key>\n\t<string>30</string>\n"
        "</dict>\n</plist>\n";
    const std::string review = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                               "\t<key>IdentityPassphrase</key>\n\t<string>" + passphrase + "</string>\n"
                               "\t<key>Port</key>\n\t<integer>8443</integer>\n</dict>\n</plist>\n";
    const std::string another = [&] {
        std::string text = portal;
        return text.replace(text.find(secret), secret.size(), "0ther-Pw");
    }();
    const std::string lifeSpan = [] {
        qvpPlist list = qvpPlist::MakeDictionary();
        for (const char* key : {"LuminosityMode", "TargetY", "colorTarget", "lifeSpan", "lightSource"})
            list.Set(key, qvpPlist::String("0"));
        std::string text = qvpPlistToXML(list);
        text = Put(text, "<key>lifeSpan</key>", "\t<!-- brighter for the new room\n");
        text = Put(text, "<key>lightSource</key>", "\t<!-- checked ->\n");
        return Put(text, "</dict>", "\t<!-- set by the night shift -->\n");
    }();
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> named;  // each in the message, in this order
    };
    const std::vector<Row> rows = {
        {"a forgotten \"-->\" before the password, a note after it",
         Put(Put(portal, "<key>Password</key>", "\t<!-- changed in May\n"), "<key>CAFile</key>",
             "\t<!-- checked -->\n"),
         {"\"Password\"", "withheld"}},
        {"a forgotten \"-->\" before the user name, a note after the pairs",
         Put(Put(portal, "<key>UserName</key>", "\t<!-- the desk's own account\n"), "<key>TimeOut</key>",
             "\t<!-- checked -->\n"),
         {"\"UserName\" (and 4 more)", "withheld"}},
        {"the list pasted again with another password", portal + another, {"\"Password\"", "withheld"}},
        {"the password typed without its element", [&] {
             std::string text = portal;
             return text.replace(text.find("<string>" + secret + "</string>"), secret.size() + 17, secret);
         }(), {"\"Password\""}},
        {"the password of an entity typed without its element", [&] {
             std::string text = portal;
             return text.replace(text.find("<string>" + secret + "</string>"), secret.size() + 17, "s3&amp;cret");
         }(), {"\"Password\""}},
        {"a typo in the password's value", [&] {
             std::string text = portal;
             return text.replace(text.find(secret + "</string>"), secret.size() + 9, secret + "</strin>");
         }(), {}},
        {"the passphrase's value read by two readings that differ",
         Put(Put(review, "<key>IdentityPassphrase</key>", "\t<!-- the old one ->\n\t<key>IdentityPassphrase</key>\n"
                                                           "\t<string>old phrase 1</string>\n"),
             "<key>Port</key>", "\t<!-- since May -->\n"),
         {"\"IdentityPassphrase\"", "withheld"}},
        {"two readings that both leave out a pair a forgotten end keeps", lifeSpan,
         {"\"lightSource\"", "both leave out \"lifeSpan\", which it reads if it ends where its line ends",
          "end the comment with \"-->\" where its line ends to keep every setting"}},
        // A comment that may be a forgotten "-->" is held to the net too:
        // ended at the note's "-->" it takes in the only "Lamp".
        {"an old pair on a forgotten \"-->\"'s line, a note after it",
         Put(Written(), "<key>t</key>", "\t<!-- old <key>Lamp</key><string>1</string>\n\t<!-- see the manual -->\n"),
         {"\"Lamp\"", "a slip would leave it out"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const bool utf16 : {false, true}) {
            const std::string bytes = utf16 ? Utf16(UTF16Declared(row.text), false) : row.text;
            qvpPlist out;
            std::string error;
            std::vector<qvpPlistSlip> slips;
            ASSERT_FALSE(qvpPlistParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, &error, &slips))
                << row.text;
            for (const std::string& credential : {secret, name, passphrase, std::string("0ther-Pw"), std::string("s3&")})
                EXPECT_EQ(error.find(credential), std::string::npos) << error;
            size_t at = 0;
            for (const std::string& word : row.named) {
                const size_t found = error.find(word, at);
                EXPECT_NE(found, std::string::npos) << "no " << word << " in " << error;
                if (found != std::string::npos) at = found + word.size();
            }
        }
    }
}
