/*
 * Checks the text form that qvDictionary saves and loads, byte by byte where the layout matters.
 * Writer tests fill a dictionary, pass it through SaveText and compare with literal text. Reader
 * tests feed hand-written text through LoadText and look at the status, the reported line and the
 * stored items. Round-trip tests join both directions and compare the second text with the first.
 * Document supplies the root element, so the case tables can hold just the lines under test.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "System/qvMemoryStream.h"
#include "Utilities/qvDictionary.h"

namespace {

// Copies the saved bytes out with their explicit length, so a zero byte in the text does not cut
// the result. A failed Save is recorded as a test failure, but the function still returns what the
// stream holds.
std::string SaveText(const qvDictionary& d) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    EXPECT_EQ(d.Save(stream), 0);
    qvMemoryHandlePtr handle = stream->GetHandle();
    if (handle->GetSize() == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(handle->GetData()), handle->GetSize());
}

qvMemoryStreamPtr StreamOver(const std::string& text) {
    qvMemoryStreamPtr stream = qvMemoryStream::Create();
    stream->Write(text);
    stream->SetPosition(0);
    return stream;
}

// Builds a new stream for each call because Load closes the one it is given. With the default
// error argument the caller gets the status alone.
int32_t LoadText(qvDictionary& d, const std::string& text, std::string* error = nullptr) {
    return d.Load(StreamOver(text), error);
}

// Items stand in key order: gamma, id, name, points, sub. The binaryDouble lists the eight bytes
// of an IEEE double from lowest to highest: 1.0 is 0x3ff0000000000000, so f0 and 3f come last.
const char* const kWorkedExample =
    "<dictionary key=\"Root\">\n"
    "\t<double key=\"gamma\">2.200000</double>\n"
    "\t<uint32 key=\"id\">42</uint32>\n"
    "\t<string key=\"name\">X &lt;Y&gt; &amp; Z</string>\n"
    "\t<sint32List key=\"points\" count=\"2\">\n"
    "\t\t<value index=\"0\">-1</value>\n"
    "\t\t<value index=\"1\">7</value>\n"
    "\t</sint32List>\n"
    "\t<dictionary key=\"sub\">\n"
    "\t\t<binaryDouble key=\"one\">0x00 0x00 0x00 0x00 0x00 0x00 0xf0 0x3f</binaryDouble>\n"
    "\t</dictionary>\n"
    "</dictionary>\n";

qvDictionary WorkedExample() {
    qvDictionary sub;
    EXPECT_EQ(sub.AddDouble("one", 1.0, true), 0);
    // Items are added in reverse key order, so a match with kWorkedExample also shows that the
    // output order does not follow the order of the calls.
    qvDictionary d;
    EXPECT_EQ(d.AddDictionary("sub", sub), 0);
    EXPECT_EQ(d.AddSInt32List("points", {-1, 7}), 0);
    EXPECT_EQ(d.AddString("name", "X <Y> & Z"), 0);
    EXPECT_EQ(d.AddUInt32("id", 42), 0);
    EXPECT_EQ(d.AddDouble("gamma", 2.2, false), 0);
    return d;
}

// Wraps item lines in the root element.
std::string Document(const std::string& items) {
    return "<dictionary key=\"Root\">\n" + items + "</dictionary>\n";
}

// ---------------------------------------------------------------------------
// Writer

TEST(qvDictionaryText, WorkedExampleIsWrittenByteExact) {
    EXPECT_EQ(SaveText(WorkedExample()), kWorkedExample);
    EXPECT_EQ(SaveText(qvDictionary()), "<dictionary key=\"Root\">\n</dictionary>\n");
}

// Decimal doubles keep six places, so 0.1234567 becomes 0.123457 and 1e-7 becomes 0.000000, while
// binaryDouble keeps every bit. In string values a double quote is written as &quote; and line
// breaks as numeric entities, but a tab stays as it is. Keys keep < and > unescaped, and an empty
// key drops the attribute.
TEST(qvDictionaryText, ScalarItemsAreWrittenInTheirFormats) {
    struct Case {
        const char* name;
        void (*add)(qvDictionary&);
        const char* line;
    } cases[] = {
        {"double 2.2", [](qvDictionary& d) { d.AddDouble("k", 2.2, false); },
         "<double key=\"k\">2.200000</double>"},
        {"double rounds", [](qvDictionary& d) { d.AddDouble("k", 0.1234567, false); },
         "<double key=\"k\">0.123457</double>"},
        {"double tiny", [](qvDictionary& d) { d.AddDouble("k", 1e-7, false); },
         "<double key=\"k\">0.000000</double>"},
        {"binary 1.0", [](qvDictionary& d) { d.AddDouble("k", 1.0, true); },
         "<binaryDouble key=\"k\">0x00 0x00 0x00 0x00 0x00 0x00 0xf0 0x3f</binaryDouble>"},
        {"binary 0.5", [](qvDictionary& d) { d.AddDouble("k", 0.5, true); },
         "<binaryDouble key=\"k\">0x00 0x00 0x00 0x00 0x00 0x00 0xe0 0x3f</binaryDouble>"},
        {"uint8", [](qvDictionary& d) { d.AddUInt8("k", 255); }, "<uint8 key=\"k\">255</uint8>"},
        {"uint16", [](qvDictionary& d) { d.AddUInt16("k", 65535); },
         "<uint16 key=\"k\">65535</uint16>"},
        {"sint32", [](qvDictionary& d) { d.AddSInt32("k", INT32_MIN); },
         "<sint32 key=\"k\">-2147483648</sint32>"},
        {"uint32", [](qvDictionary& d) { d.AddUInt32("k", 4294967295u); },
         "<uint32 key=\"k\">4294967295</uint32>"},
        {"class code", [](qvDictionary& d) { d.AddUInt32("id", 0x31646C6E); },
         "<uint32 key=\"id\">828664942</uint32>"},
        {"empty key", [](qvDictionary& d) { d.AddUInt8("", 1); }, "<uint8>1</uint8>"},
        {"escapes", [](qvDictionary& d) { d.AddString("k", "\"'<>&\n\r\t"); },
         "<string key=\"k\">&quote;&apos;&lt;&gt;&amp;&#10;&#13;\t</string>"},
        {"entity text", [](qvDictionary& d) { d.AddString("k", "&#10;"); },
         "<string key=\"k\">&amp;#10;</string>"},
        {"key unescaped", [](qvDictionary& d) { d.AddUInt8("a<b>", 1); },
         "<uint8 key=\"a<b>\">1</uint8>"},
    };
    for (const Case& c : cases) {
        qvDictionary d;
        c.add(d);
        EXPECT_EQ(SaveText(d), Document(std::string("\t") + c.line + "\n")) << c.name;
    }
}

// Empty lists differ by kind: uint32List puts its closing tag on a new line, binaryDoubleList
// closes on the same one. Rows of a double2DList become doubleList elements keyed by row number,
// so the empty second row appears with key 1 and count 0.
TEST(qvDictionaryText, ListsRawDataAndRowsLayout) {
    qvDictionary d;
    d.AddUInt32List("a", {});
    d.AddDoubleList("b", {}, true);
    d.AddDoubleList("c", {1.0, -2.0}, true);
    d.AddStringList("d", {"x&y", ""});
    d.AddDouble2DList("e", {{0.5, 1, 2}, {}});
    // One byte more than a line of raw data holds, so 32 bytes go on the first line and the last
    // one on a second.
    std::vector<uint8_t> raw(33);
    // The cast wraps past 255 and so mixes high and low values: index 0 gives 0xA0, index 14 gives
    // 258 and so 0x02, index 32 gives 384 and so 0x80.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + 0xA0);
    d.AddRawData("f", 33, raw.data());
    d.AddRawData("g", 0, nullptr);  // an empty block is left out
    std::string rawLine1, rawLine2;
    const char* hex = "0123456789ABCDEF";
    for (size_t i = 0; i < 33; ++i) {
        std::string& line = i < 32 ? rawLine1 : rawLine2;
        line += hex[raw[i] >> 4];
        line += hex[raw[i] & 15];
    }
    EXPECT_EQ(SaveText(d),
              Document("\t<uint32List key=\"a\" count=\"0\">\n"
                       "\t</uint32List>\n"
                       "\t<binaryDoubleList key=\"b\" count=\"0\"></binaryDoubleList>\n"
                       "\t<binaryDoubleList key=\"c\" count=\"2\">\n"
                       "\t\t0x00 0x00 0x00 0x00 0x00 0x00 0xf0 0x3f\n"
                       "\t\t0x00 0x00 0x00 0x00 0x00 0x00 0x00 0xc0\n"
                       "\t</binaryDoubleList>\n"
                       "\t<stringList key=\"d\" count=\"2\">\n"
                       "\t\t<value index=\"0\">x&amp;y</value>\n"
                       "\t\t<value index=\"1\"></value>\n"
                       "\t</stringList>\n"
                       "\t<double2DList key=\"e\" count=\"2\">\n"
                       "\t\t<doubleList key=\"0\" count=\"3\">\n"
                       "\t\t\t<value index=\"0\">0.500000</value>\n"
                       "\t\t\t<value index=\"1\">1.000000</value>\n"
                       "\t\t\t<value index=\"2\">2.000000</value>\n"
                       "\t\t</doubleList>\n"
                       "\t\t<doubleList key=\"1\" count=\"0\">\n"
                       "\t\t</doubleList>\n"
                       "\t</double2DList>\n"
                       "\t<rawData key=\"f\" count=\"33\">\n"
                       "\t\t" + rawLine1 + "\n"
                       "\t\t" + rawLine2 + "\n"
                       "\t</rawData>\n"));
}

// These refusals come back as status codes, not exceptions. A null stream and an empty tag name
// both give 17, while a raw data item without bytes gives 10001 when it is written directly.
TEST(qvDictionaryText, WriterNeedsAStream) {
    qvDictionary d;
    EXPECT_EQ(d.Save(qvStreamPtr()), 17);
    EXPECT_EQ(qvDictItem::WriteCloseTag(qvMemoryStream::Create(), ""), 17);
    qvRawDataDictItem empty;
    EXPECT_EQ(empty.Write(qvMemoryStream::Create(), "k", 0, ""), 10001);
}

// Numbers are written and read in the C locale whatever the process's locale.
TEST(qvDictionaryText, NumbersIgnoreTheProcessLocale) {
    // Copied into a string because a later setlocale call may overwrite what the returned pointer
    // refers to.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 missing";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    EXPECT_STREQ(probe, "2,5");  // the locale is really in force

    std::string text = SaveText(WorkedExample());
    qvDictionary loaded;
    // A parser that followed the German locale would stop at the point and read 2.5e1 as 2, so the
    // expected 25 shows that the locale is not used.
    int32_t status = LoadText(loaded, Document("\t<double key=\"x\">2.5e1</double>\n"
                                               "\t<doubleList key=\"y\" count=\"1\">\n"
                                               "\t\t<value index=\"0\">-0.125</value>\n"
                                               "\t</doubleList>\n"));
    double x = 0;
    const std::vector<double>* y = nullptr;
    loaded.GetDouble("x", x);
    loaded.GetDoubleList("y", y);
    // Restored before the results are checked, since ASSERT_NE returns from the test at once and
    // would leave the German locale on for later tests.
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(text, kWorkedExample);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(x, 25.0);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(*y, (std::vector<double>{-0.125}));
}

// ---------------------------------------------------------------------------
// Reader

TEST(qvDictionaryText, WorkedExampleReadsBack) {
    qvDictionary d;
    ASSERT_EQ(LoadText(d, kWorkedExample), 0);
    double gamma = 0;
    EXPECT_EQ(d.GetDouble("gamma", gamma), 0);
    // An exact comparison holds because 2.200000 and the literal 2.2 are the same decimal value
    // and round to the same double.
    EXPECT_EQ(gamma, 2.2);
    uint32_t id = 0;
    EXPECT_EQ(d.GetUInt32("id", id), 0);
    EXPECT_EQ(id, 42u);
    std::string name;
    EXPECT_EQ(d.GetString("name", name), 0);
    EXPECT_EQ(name, "X <Y> & Z");
    const std::vector<int32_t>* points = nullptr;
    ASSERT_EQ(d.GetSInt32List("points", points), 0);
    EXPECT_EQ(*points, (std::vector<int32_t>{-1, 7}));
    qvDictionary* sub = nullptr;
    ASSERT_EQ(d.GetDictionary("sub", sub), 0);
    double one = 0;
    EXPECT_EQ(sub->GetDouble("one", one), 0);
    EXPECT_EQ(one, 1.0);
    EXPECT_EQ(sub->GetItems().at("one")->GetTypeName(), "binaryDouble");
    EXPECT_EQ(SaveText(d), kWorkedExample);
}

// Comparing text with text also works for values that the first save rounds: dec goes out as
// 0.000000, comes back as 0 and is written the same again. Binary doubles have to return exactly,
// as the check on binl shows.
TEST(qvDictionaryText, EveryKindRoundTrips) {
    qvDictionary d;
    d.AddUInt8("u8", 200);
    d.AddUInt16("u16", 40000);
    d.AddSInt32("s32", -5);
    d.AddUInt32("u32", 4000000000u);
    d.AddDouble("dec", 1e-7, false);
    d.AddDouble("bin", 0.1, true);
    d.AddDoubleList("binl", {0.1, -0.2, 1e300}, true);
    d.AddDoubleList("decl", {}, false);
    d.AddStringList("strl", {"", "a b", "<&>"});
    d.AddString("empty", "");
    d.AddSInt32List("s32l", {INT32_MIN, INT32_MAX});
    d.AddUInt32List("u32l", {0, UINT32_MAX});
    d.AddDouble2DList("rows", {{1, 2}, {}, {3}});
    const uint8_t raw[] = {0, 0xff, 0x10};
    d.AddRawData("raw", 3, raw);
    d.AddDictionary("nested", WorkedExample());
    std::string text = SaveText(d);
    qvDictionary loaded;
    ASSERT_EQ(LoadText(loaded, text), 0);
    EXPECT_EQ(SaveText(loaded), text);
    // Starts at 1 so that the expected 0 must have come from the loaded item.
    double dec = 1;
    EXPECT_EQ(loaded.GetDouble("dec", dec), 0);
    EXPECT_EQ(dec, 0.0);
    const std::vector<double>* binl = nullptr;
    ASSERT_EQ(loaded.GetDoubleList("binl", binl), 0);
    EXPECT_EQ(*binl, (std::vector<double>{0.1, -0.2, 1e300}));
}

// Keys and texts that the plain format could not carry are escaped or read in
// full, so whatever is saved loads back equal.
TEST(qvDictionaryText, AwkwardKeysAndStringsRoundTrip) {
    const std::string longText(3000, 'x');
    // The explicit length 9 keeps the bytes after the embedded zero, which a plain literal would
    // lose. The entity-like strings must come back as they are, so their ampersands have to be
    // escaped on saving. The last string ends in 0xff, which is not valid UTF-8, so bytes must
    // pass through unconverted.
    const std::string awkward[] = {
        "",
        "quote\"in",
        "line\nfeed",
        "carriage\rreturn",
        "amp&amp;",
        std::string("zero\0byte", 9),
        "&quote;&#10;",
        "<dictionary>",
        longText,
        "\t tab and blank ",
        "\xc3\xa9\xff",
    };
    qvDictionary d;
    int n = 0;
    // Each string serves as key and value of one item and twice as a value in a list. The counter
    // gives the lists distinct keys, list0 to list10.
    for (const std::string& s : awkward) {
        ASSERT_EQ(d.AddString(s, s), 0);
        ASSERT_EQ(d.AddStringList("list" + std::to_string(n++), {s, s}), 0);
    }
    qvDictionary nested;
    nested.AddString(std::string("k\0\"", 3), std::string("\0", 1));
    d.AddDictionary("n\"\n", nested);

    std::string text = SaveText(d);
    qvDictionary loaded;
    std::string error;
    ASSERT_EQ(LoadText(loaded, text, &error), 0) << error;
    // Equal sizes rule out two keys that became the same on the way, because the reader keeps the
    // first item of a repeated key and drops the later one.
    EXPECT_EQ(loaded.GetItems().size(), d.GetItems().size());
    for (const std::string& s : awkward) {
        auto found = loaded.GetItems().find(s);
        ASSERT_NE(found, loaded.GetItems().end()) << s;
        auto* item = dynamic_cast<const qvStringDictItem*>(found->second.get());
        ASSERT_NE(item, nullptr) << s;
        EXPECT_EQ(item->GetValue(), s);
    }
    qvDictionary* loadedNested = nullptr;
    ASSERT_EQ(loaded.GetDictionary("n\"\n", loadedNested), 0);
    std::string zero;
    EXPECT_EQ(loadedNested->GetString(std::string("k\0\"", 3), zero), 0);
    EXPECT_EQ(zero, std::string("\0", 1));
    EXPECT_EQ(SaveText(loaded), text);
}

// The reader accepts more than the writer produces. A byte of a binaryDouble may be decimal,
// hexadecimal or octal: 077 is 63, or 0x3f, so 0xF0 077 ends the pattern of 1.0. Blanks may follow
// a number but not precede it, as the malformed cases show, and a comment runs from // to the end
// of its line.
TEST(qvDictionaryText, LenientSyntaxIsRead) {
    struct Case {
        const char* name;
        std::string items;
        const char* key;
        double expected;
    } cases[] = {
        {"blanks in tags", "\t< uint8   key = \"k\"  >5</uint8>\n", "k", 5},
        {"bare key", "\t<uint8 key=k >6</uint8>\n", "k", 6},
        {"hex number", "<uint8 key=\"k\">0x1f</uint8>", "k", 31},
        {"space after number", "<sint32 key=\"k\">-3 \n </sint32>", "k", -3},
        {"comments", "// note\n  <uint32 key=\"k\">7</uint32> // more\n// end\n", "k", 7},
        {"binary decimal bytes",
         "<binaryDouble key=\"k\">0 0 0 0 0 0 0xF0 077</binaryDouble>", "k", 1.0},
        {"second key ignored", "<uint8 key=\"k\">1</uint8><uint8 key=\"k\">2</uint8>", "k", 1},
        {"empty key", "<uint8>9</uint8>", "", 9},
    };
    for (const Case& c : cases) {
        qvDictionary d;
        ASSERT_EQ(LoadText(d, Document(c.items)), 0) << c.name;
        ASSERT_TRUE(d.FindItem(c.key)) << c.name;
        const qvDictItem* item = d.GetItems().at(c.key).get();
        // No case expects -1, so it marks an item whose type matches none of the casts below.
        double value = -1;
        if (auto* u8 = dynamic_cast<const qvUInt8DictItem*>(item)) value = u8->GetValue();
        if (auto* s32 = dynamic_cast<const qvSInt32DictItem*>(item)) value = s32->GetValue();
        if (auto* u32 = dynamic_cast<const qvUInt32DictItem*>(item)) value = u32->GetValue();
        if (auto* b = dynamic_cast<const qvBinaryDoubleDictItem*>(item)) value = b->GetValue();
        EXPECT_EQ(value, c.expected) << c.name;
    }

    qvDictionary raw;
    // Blanks, line breaks and tabs may stand between bytes, and digits may be of either case. A
    // blank inside a byte is an error, as the split byte case shows.
    ASSERT_EQ(LoadText(raw, Document("<rawData key=\"r\" count=\"3\">a0 \n 0B\tFf</rawData>")), 0);
    uint32_t size = 0;
    const uint8_t* bytes = nullptr;
    ASSERT_EQ(static_cast<const qvDictionary&>(raw).GetRawData("r", size, bytes), 0);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(bytes[0], 0xA0);
    EXPECT_EQ(bytes[2], 0xFF);

    qvDictionary entities;
    // The format spells the quote entity &quote;, so &quot; stays as text, and so does &amp
    // without its semicolon. Decoding makes a single pass: &amp;#10; becomes &#10; and not a line
    // break.
    ASSERT_EQ(LoadText(entities, Document("<string key=\"s\">&quot;&amp;#10;&amp</string>")), 0);
    std::string s;
    entities.GetString("s", s);
    EXPECT_EQ(s, "&quot;&#10;&amp");

    // A top element of another name reads as success with nothing added, and
    // nothing after the top element is read.
    qvDictionary other;
    EXPECT_EQ(LoadText(other, "<list><uint8 key=\"a\">1</uint8></list>"), 0);
    EXPECT_TRUE(other.GetItems().empty());
    EXPECT_EQ(LoadText(other, Document("") + "garbage <<<"), 0);
}

// Loading merges into what is there: x keeps 1 although the text says 2, y is added with 3, and
// the status is still 0.
TEST(qvDictionaryText, LoadingKeepsExistingItems) {
    qvDictionary d;
    d.AddUInt8("x", 1);
    ASSERT_EQ(LoadText(d, Document("<uint8 key=\"x\">2</uint8><uint8 key=\"y\">3</uint8>")), 0);
    uint8_t x = 0, y = 0;
    d.GetUInt8("x", x);
    d.GetUInt8("y", y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 3);
}

TEST(qvDictionaryText, MalformedTextIsRefusedWithItsLine) {
    struct Case {
        const char* name;
        std::string text;
        int line;
    } cases[] = {
        {"empty document", "", 1},
        {"unknown element", Document("\t<uint8 key=\"a\">1</uint8>\n\t<float key=\"b\">1</float>\n"), 3},
        {"blank before number", Document("<uint8 key=\"a\"> 5</uint8>"), 2},
        {"uint8 256", Document("<uint8 key=\"a\">256</uint8>"), 2},
        {"unsigned -1", Document("<uint32 key=\"a\">-1</uint32>"), 2},
        {"sint8 128", Document("<sint8 key=\"a\">128</sint8>"), 2},
        {"wrong close", Document("<uint8 key=\"a\">5</uint16>"), 2},
        {"attribute not count", Document("<uint8 key=\"a\" index=\"0\">5</uint8>"), 2},
        {"too few values",
         Document("<uint8List key=\"a\" count=\"2\">\n<value>1</value>\n</uint8List>"), 4},
        {"too many values",
         Document("<uint8List key=\"a\" count=\"1\">\n<value>1</value>\n<value>2</value>\n"
                  "</uint8List>"),
         4},
        {"list without count", Document("<uint8List key=\"a\"><value>1</value></uint8List>"), 2},
        {"raw count 0", Document("<rawData key=\"a\" count=\"0\"></rawData>"), 2},
        {"raw bad digit", Document("<rawData key=\"a\" count=\"1\">0G</rawData>"), 2},
        {"raw split byte", Document("<rawData key=\"a\" count=\"1\">0 A</rawData>"), 2},
        {"row keys out of order",
         Document("<double2DList key=\"a\" count=\"1\">\n<doubleList key=\"1\" count=\"0\">"
                  "</doubleList></double2DList>"),
         3},
        {"value index out of order",
         Document("<double2DList key=\"a\" count=\"1\">\n<doubleList key=\"0\" count=\"1\">"
                  "<value index=\"1\">1</value></doubleList></double2DList>"),
         3},
        {"string over two lines", Document("<string key=\"a\">x\ny</string>"), 2},
        {"unterminated key", Document("<uint8 key=\"a>1</uint8>"), 3},
        {"missing close", "<dictionary key=\"Root\">\n<uint8 key=\"a\">1</uint8>\n", 3},
        // A dictionary text holds finite numbers only: the words the writer
        // gives values that are not, and numbers beyond a double, are refused.
        {"double nan", Document("<double key=\"a\">nan</double>"), 2},
        {"double -nan", Document("<double key=\"a\">-nan</double>"), 2},
        {"double inf", Document("<double key=\"a\">inf</double>"), 2},
        {"double -infinity", Document("<double key=\"a\">-infinity</double>"), 2},
        {"double 1e999", Document("<double key=\"a\">1e999</double>"), 2},
        {"double -1e999", Document("<double key=\"a\">-1e999</double>"), 2},
        {"list value nan",
         Document("<doubleList key=\"a\" count=\"2\">\n<value index=\"0\">1</value>\n"
                  "<value index=\"1\">nan</value>\n</doubleList>"),
         4},
        {"row value 1e999",
         Document("<double2DList key=\"a\" count=\"1\">\n<doubleList key=\"0\" count=\"1\">"
                  "<value index=\"0\">1e999</value></doubleList></double2DList>"),
         3},
        {"binary NaN", Document("<binaryDouble key=\"a\">0 0 0 0 0 0 0xf8 0x7f</binaryDouble>"), 2},
        {"binary -inf", Document("<binaryDouble key=\"a\">0 0 0 0 0 0 0xf0 0xff</binaryDouble>"), 2},
        {"binary list inf",
         Document("<binaryDoubleList key=\"a\" count=\"1\">\n0 0 0 0 0 0 0xf0 0x7f\n</binaryDoubleList>"), 3},
    };
    for (const Case& c : cases) {
        qvDictionary d;
        std::string error;
        // The status is the same for all cases, so the line in the message is what shows that the
        // failure was found at the intended place.
        EXPECT_EQ(LoadText(d, c.text, &error), 10001) << c.name;
        EXPECT_EQ(error, "parse error at line " + std::to_string(c.line)) << c.name;
    }
}

// A declared count is only a promise: storage grows with what the input holds,
// so a short document with a huge count fails quickly instead of allocating.
TEST(qvDictionaryText, HugeCountsInShortInputAreParseErrors) {
    const char* kinds[] = {"uint8List", "doubleList", "stringList", "rawData",
                           "binaryDoubleList", "double2DList"};
    for (const char* kind : kinds) {
        for (const char* count : {"2147483647", "-1", "4294967295"}) {
            std::string text = Document(std::string("<") + kind + " key=\"a\" count=\"" + count +
                                        "\">\n</" + kind + ">\n");
            qvDictionary d;
            EXPECT_EQ(LoadText(d, text), 10001) << kind << " " << count;
        }
    }
    // The outer count of 1 is met by one row, so the failure has to come from the count of the row
    // inside.
    qvDictionary rows;
    EXPECT_EQ(LoadText(rows, Document("<double2DList key=\"a\" count=\"1\"><doubleList key=\"0\" "
                                      "count=\"2147483647\"></doubleList></double2DList>")),
              10001);
}

// A reader that called itself for each level without a limit would run out of stack on 100000
// levels, so the load has to stop early and return a parse error.
TEST(qvDictionaryText, DeepNestingIsRefused) {
    std::string text = "<dictionary key=\"Root\">";
    for (int i = 0; i < 100000; ++i) text += "<dictionary>";
    qvDictionary d;
    EXPECT_EQ(LoadText(d, text), 10001);

    // A moderately deep document still loads.
    qvDictionary deep;
    // Each pass wraps the previous dictionary under the key d in a new one, so 50 passes give 50
    // levels below the root.
    for (int i = 0; i < 50; ++i) {
        qvDictionary outer;
        outer.AddDictionary("d", deep);
        deep = outer;
    }
    qvDictionary loaded;
    EXPECT_EQ(LoadText(loaded, SaveText(deep)), 0);
}

// Load closes its stream whether the text is good or bad, so a caller cannot read on from it
// afterwards. With a null stream it returns 16 and leaves the error string as it was.
TEST(qvDictionaryText, LoadClosesTheStreamAndNeedsOne) {
    for (const std::string& text : {std::string(kWorkedExample), std::string("<bad")}) {
        qvMemoryStreamPtr stream = StreamOver(text);
        qvDictionary d;
        d.Load(stream);
        EXPECT_THROW(stream->GetPosition(), qvStreamClosedException);
    }
    qvDictionary d;
    std::string error = "unchanged";
    EXPECT_EQ(d.Load(qvStreamPtr(), &error), 16);
    EXPECT_EQ(error, "unchanged");
}

}  // namespace
