/*
 * Feeds short texts to the parser and checks the tree or the numeric error code that comes back,
 * then builds small trees by hand and checks the exact text they write. Parse tests go through
 * ParseText, or through ErrorOf, which turns a ParsingException into its code; output tests go
 * through Write. One test joins both directions by parsing what it has just written. The logging
 * test alone touches state shared beyond itself, the logger list and level of qvLogger, and its
 * last steps put the level back and remove the loggers.
 */
#include "AdvXMLParser/AdvXMLParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Utilities/qvLogger.h"

#include <memory>
#include <string>

using namespace AdvXMLParser;

namespace {

// The parser is local and is gone when this returns, so the document has to stand without it. The
// length goes in explicitly. A bad text leaves as a ParsingException, which ErrorOf relies on.
std::unique_ptr<Document> ParseText(const std::string& text) {
    Parser parser;
    return std::unique_ptr<Document>(parser.Parse(text.data(), static_cast<int32_t>(text.size())));
}

// The error code a text raises, or 0 when it parses.
uint32_t ErrorOf(const std::string& text, uint32_t* line = nullptr, uint32_t* column = nullptr) {
    // Only ParsingException becomes a code; another exception type would escape and fail the test.
    // The line and column are written on failure only, so after a text that parses they still hold
    // what the previous call left.
    try {
        ParseText(text);
    } catch (const ParsingException& e) {
        if (line != nullptr) *line = e.GetLine();
        if (column != nullptr) *column = e.GetColumn();
        return e.GetErrorCode();
    }
    return 0;
}

// The context appends to the local string, which is complete once the node has been written. With
// flags 0 and a null indent the output is formatted with two spaces per level, as the layout test
// expects.
std::string Write(const Node& node, uint64_t flags = 0, const char* indent = nullptr) {
    std::string out;
    OutputContext context(out, indent, flags);
    node.Write(context);
    return out;
}

}  // namespace

TEST(XmlParser, ErrorCodes) {
    struct Case {
        const char* text;
        uint32_t code;
    };
    const std::string bom = "\xEF\xBB\xBF<a/>";
    // Neighbouring rows differ by little, to pin which check fires. For example "]]>" in content
    // is error 15 while "] ]]x" parses, and "&#X41;" is error 8 because the x of a hexadecimal
    // reference has to be small. An entity declared in the DOCTYPE parses, yet using it as &e;
    // still gives 9, the code of an unknown name such as &nbsp;.
    const Case cases[] = {
        {"<a/>", 0},
        {"<a>x</b>", 13},
        {"<a>x", 1},
        {"<a>]]></a>", 15},
        {"<a>] ]]x</a>", 0},
        {"<a><!-- x -- y --></a>", 23},
        {"<a b='x<y'/>", 5},
        {"<a b=1/>", 4},
        {"<a b/>", 3},
        {"<a b='1'c='2'/>", 12},
        {"<a/ >", 11},
        {"<a>&nbsp;</a>", 9},
        {"<a>&#;</a>", 8},
        {"<a>&#X41;</a>", 8},
        {"<a>&#x;</a>", 7},
        {"<a>&#65</a>", 6},
        {"<a>& </a>", 6},
        {"<a>&#256;</a>", 2},
        {"<a>\x01</a>", 2},
        {"<a>\t\r\n</a>", 0},
        {"<a/><b/>", 43},
        {"<a/>x", 43},
        {"<a/><!-- c --><?p d?>  ", 0},
        {"", 16},
        {"text", 16},
        {" <?xml version='1.0'?><a/>", 25},
        {"<?xml-stylesheet href='x'?><a/>", 17},
        {"<?xml?><a/>", 17},
        {"<?xml version='1.0'?", 18},
        {"<?xml version '1.0'?><a/>", 3},
        {"<?xml version='1.0' encoding=UTF-8?><a/>", 19},
        {"<?xml version='1.0' encoding='8bit'?><a/>", 20},
        {"<?xml version='1.0' standalone=yes?><a/>", 21},
        {"<?xml version='1.0' standalone='maybe'?><a/>", 22},
        {"<?XmL x?><a/>", 25},
        {"<? x?><a/>", 24},
        {"<a><1/></a>", 10},
        {"<a></ a>", 10},
        {"<a></a x>", 12},
        {"<!DOCTYPE a [<!ENTITY e 'v'>]><a/>", 0},
        {"<!DOCTYPE a [<!ENTITY e 'v'>]><a>&e;</a>", 9},
        {"<!DOCTYPE a [<!-- c -->]><a/>", 26},
        {"<!DOCTYPE a SYSTEM 'a.dtd'><a/>", 0},
        {"<!DOCTYPE a PUBLIC '-//X//Y' 'a.dtd'><a/>", 0},
        {"<!DOCTYPE a PUBLIC '{}' 'a.dtd'><a/>", 28},
        {"<!DOCTYPE a SYSTEM><a/>", 41},
        {"<!DOCTYPE a [%pe]><a/>", 27},
        {"<!DOCTYPE a [<!ELEMENT a (b,c)*><!ELEMENT b (#PCDATA|c)*><!ELEMENT c EMPTY>]><a/>", 0},
        {"<!DOCTYPE a [<!ELEMENT a (b,c|d)>]><a/>", 31},
        {"<!DOCTYPE a [<!ELEMENT a (b|c,d)>]><a/>", 30},
        {"<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)>]><a/>", 30},
        {"<!DOCTYPE a [<!ELEMENT a (b,)>]><a/>", 32},
        {"<!DOCTYPE a [<!ELEMENT a FOO>]><a/>", 29},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA #IMPLIED y (p|q) 'p' z NOTATION (n) #REQUIRED>]><a/>", 0},
        {"<!DOCTYPE a [<!ATTLIST a x CDATAX #IMPLIED>]><a/>", 34},
        {"<!DOCTYPE a [<!ATTLIST a x NOTATION (|)>]><a/>", 35},
        {"<!DOCTYPE a [<!ATTLIST a x (|) 'p'>]><a/>", 36},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA #FIXED'v'>]><a/>", 37},
        {"<!DOCTYPE a [<!ATTLIST a x CDATA 'v'<>]><a/>", 33},
        {"<!DOCTYPE a [<!ENTITY e>]><a/>", 38},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM 'x' NDATA>]><a/>", 39},
        {"<!DOCTYPE a [<!NOTATION n>]><a/>", 40},
        {"<!DOCTYPE a [<!ENTITY e 'v\x02'>]><a/>", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.text), c.code) << c.text;
    }
    // A byte order mark is not skipped: its bytes count as text before the root and give 16, the
    // same code as the row that holds only "text".
    EXPECT_EQ(ErrorOf(bom), 16u);
}

TEST(XmlParser, DeepNestingIsAnErrorNotACrash) {
    std::string deep;
    // None of these tags is closed, so without a depth limit the parser would run to the end of
    // the input and report 1, as "<a>x" does. Getting 44 shows that the limit stops it on the way
    // down.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_EQ(ErrorOf(deep), 44u);
    std::string groups = "<!DOCTYPE a [<!ELEMENT a ";
    // Groups in an element declaration nest separately from elements, so they need their own
    // check; both report 44.
    for (int i = 0; i < 100000; ++i) groups += "(";
    EXPECT_EQ(ErrorOf(groups + "b"), 44u);
    std::string fine;
    // Exactly kMaxDepth levels must still parse, so the limit is inclusive. ErrorOf drops the
    // document at once, which means that destroying a tree of this depth has to work as well.
    for (uint32_t i = 0; i < Parser::kMaxDepth; ++i) fine += "<a>";
    for (uint32_t i = 0; i < Parser::kMaxDepth; ++i) fine += "</a>";
    EXPECT_EQ(ErrorOf(fine), 0u);
    EXPECT_STREQ(ParsingException::MessageOf(44), "Elements are nested too deeply");
}

namespace {
// Keeps the lines the engine logs.
class LineCollector : public qvLogger {
public:
    // The vector is borrowed, not owned, and must outlive the time this logger stays registered.
    explicit LineCollector(std::vector<std::string>* lines) : lines_(lines) {}
    void Write(int32_t, const std::string& line) override { lines_->push_back(line); }

private:
    std::vector<std::string>* lines_;
};
}  // namespace

TEST(XmlParser, CharacterTestLineGoesToTheLog) {
    std::vector<std::string> lines;
    // The collector points at the local vector, so the loggers have to be removed before this test
    // returns; a later log line would otherwise be written into a dead vector.
    qvLogger::RegisterLogger(new LineCollector(&lines));
    const int32_t level = qvLogger::GetLevel();
    qvLogger::SetLevel(3);
    struct Case {
        const char* text;
        uint32_t code;
        const char* line;
    };
    // The tested value is cut to one byte: 256 is 0x100, its low byte is 0, and so the line says 0
    // and the text is refused. The value 13 is logged although it is accepted, so a line in the
    // log does not mean an error. 0xE9 leaves no line.
    const Case cases[] = {
        {"<a>&#256;</a>", 2, "IsXmlChar = 0 max=32"},
        {"<a>\x01</a>", 2, "IsXmlChar = 1 max=32"},
        {"<a>&#13;</a>", 0, "IsXmlChar = 13 max=32"},
        {"<a>&#xE9;</a>", 0, ""},
    };
    for (const Case& c : cases) {
        lines.clear();
        EXPECT_EQ(ErrorOf(c.text), c.code) << c.text;
        if (*c.line == '\0') {
            EXPECT_TRUE(lines.empty()) << c.text;
        } else {
            // This has to be an assertion that stops the test, because the first line is read
            // right after it.
            ASSERT_EQ(lines.size(), 1u) << c.text;
            const std::string& got = lines[0];
            const std::string want = c.line;
            // The logger prefixes the thread identifier.
            EXPECT_EQ(got.substr(got.size() - std::min(got.size(), want.size())), want) << got;
        }
    }
    qvLogger::SetLevel(level);
    qvLogger::RemoveAllLoggers();
}

TEST(XmlParser, LineAndColumn) {
    uint32_t line = 0;
    uint32_t column = 0;
    EXPECT_EQ(ErrorOf("<a>\n</b>", &line, &column), 13u);
    EXPECT_EQ(line, 2u);
    EXPECT_EQ(column, 3u);
    EXPECT_EQ(ErrorOf("<a></b>", &line, &column), 13u);
    EXPECT_EQ(line, 1u);
    EXPECT_EQ(column, 7u);  // one more than on a later line
    EXPECT_EQ(ErrorOf("<a>\r\n\r\n</b>", &line, &column), 13u);
    EXPECT_EQ(line, 3u);
    EXPECT_EQ(ErrorOf("<?xml version='1.0' standalone='maybe'?><a/>", &line, &column), 22u);
    EXPECT_EQ(column, 33u);  // just after the opening quotation mark
}

TEST(XmlParser, DeclarationAndTree) {
    auto doc = ParseText("<a/>");
    ASSERT_EQ(doc->GetChildren().size(), 1u);
    EXPECT_EQ(doc->GetRoot(), doc->GetChildren()[0]);
    EXPECT_EQ(doc->GetVersion(), "1.0");
    EXPECT_EQ(doc->GetEncoding(), "UTF-8");
    EXPECT_TRUE(doc->IsStandalone());

    // The byte 0xE9 comes back as it went in: the declared encoding is recorded but the text is
    // not converted.
    doc = ParseText("<?xml version='1.1' encoding='ISO-8859-1' standalone=\"no\"?><a>\xE9</a>");
    EXPECT_EQ(doc->GetVersion(), "1.1");
    EXPECT_EQ(doc->GetEncoding(), "ISO-8859-1");
    EXPECT_FALSE(doc->IsStandalone());
    EXPECT_EQ(doc->GetRoot()->GetText(), "\xE9");

    // A zero byte after the root ends the document.
    const char withZero[] = "<a/>\0garbage";
    Parser parser;
    // The size covers all 13 bytes: 4 for the root, the zero, 7 for "garbage" and the closing zero
    // of the literal. The parser is called directly because a std::string made from the literal
    // would already stop at the first zero.
    std::unique_ptr<Document> z(parser.Parse(withZero, sizeof(withZero)));
    EXPECT_EQ(z->GetRoot()->GetName(), "a");

    doc = ParseText("<a b='1' b='2' c=\"x&amp;\ty\"/>");
    const Element& a = *doc->GetRoot();
    ASSERT_EQ(a.GetAttributes().size(), 3u);
    // A repeated attribute is no error: both are kept in order, which makes three in all, and a
    // lookup by name gives the first.
    EXPECT_EQ(&a.GetAttribute("b"), a.GetAttributes()[0]);
    EXPECT_EQ(a.GetAttribute("b").GetText(), "1");
    EXPECT_EQ(a.GetAttribute("c").GetText(), "x&\ty");
    EXPECT_TRUE(IsNullNode(a.GetAttribute("missing")));
}

TEST(XmlParser, ContentChildrenAndReferences) {
    auto doc = ParseText("<a>&amp;&lt;&#65;&#x42;</a>");
    const Element& a = *doc->GetRoot();
    EXPECT_EQ(a.GetText(), "&<AB");
    // A text node stands before, between and after the references even when it is empty, so 4
    // references give 5 texts and 9 children. Code that walks children by index depends on this.
    const NodeType expected[] = {typeText,      typeReference, typeText,      typeReference,
                                 typeText,      typeReference, typeText,      typeReference,
                                 typeText};
    ASSERT_EQ(a.GetChildren().size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_TRUE(a.GetChildren()[i]->IsType(expected[i])) << i;

    // The same rule explains these counts: an empty pair of tags holds one empty text, a single
    // child has a text on either side, and "<a/>" has no content at all.
    EXPECT_EQ(ParseText("<a></a>")->GetRoot()->GetChildren().size(), 1u);
    EXPECT_EQ(ParseText("<a><b/></a>")->GetRoot()->GetChildren().size(), 3u);
    EXPECT_EQ(ParseText("<a/>")->GetRoot()->GetChildren().size(), 0u);
    // 0x141 is cut to its low byte 0x41, which is "A". The expected literal is split in two
    // because A is a hexadecimal digit and would otherwise be read as part of the \xE9 escape.
    EXPECT_EQ(ParseText("<a>&#233;&#x141;</a>")->GetRoot()->GetText(), "\xE9" "A");

    // CR bytes stay in the stored text.
    doc = ParseText("<a xml:space='preserve'>x\r\ny<![CDATA[<z>]]><?p q?></a>");
    EXPECT_TRUE(doc->GetRoot()->GetPreserveSpace());
    EXPECT_EQ(doc->GetRoot()->GetText(), "x\r\ny<z>q");

    doc = ParseText("<!-- c --><!DOCTYPE a><?p?><a>x</a><!--d-->");
    // The text has five top-level items but the document four children: the DOCTYPE is parsed
    // without becoming a node.
    ASSERT_EQ(doc->GetChildren().size(), 4u);
    EXPECT_TRUE(doc->GetChildren()[0]->IsType(typeComment));
    EXPECT_EQ(doc->GetChildren()[0]->GetText(), " c ");
    EXPECT_TRUE(doc->GetChildren()[1]->IsType(typePi));
    EXPECT_EQ(doc->GetChildren()[2], doc->GetRoot());
}

TEST(XmlTree, TextRulesAndLookups) {
    Element e(&NullElement(), "e");
    e.AddText(" x ");
    auto* y = new Element(&e, "y");
    y->AddText("y");
    e.AddChild(y);
    e.AddText(" z");
    e.AddChild(new Comment(&e, "c"));
    e.AddText(" ");
    // White space at both ends is dropped while the single spaces inside stay. A comment's text
    // counts too, which is where the final "c" comes from.
    EXPECT_EQ(e.GetText(), "x y zc");

    Element t(&NullElement(), "t");
    t.AddText("a\n\t b");
    EXPECT_EQ(t.GetText(), "a b");
    // The same stored text now comes back untouched, so runs of white space are collapsed when the
    // text is read, not when it is added.
    t.SetPreserveSpace(true);
    EXPECT_EQ(t.GetText(), "a\n\t b");

    // An attribute value loses the white space at its ends even though its parent preserves space.
    // White space inside a value is kept, as the round trip below shows.
    Attribute v(&t, "v");
    v.AddText(" v ");
    EXPECT_EQ(v.GetText(), "v");

    Element parent(&NullElement(), "p");
    parent.AddChild(new Comment(&parent, "x"));
    // The index counts from zero among elements of that name, so asking for number 2 creates 0, 1
    // and 2. With the comment that makes 4 children, and asking again adds nothing.
    Element& x2 = parent.GetOrAddElement("x", 2);
    EXPECT_EQ(parent.GetChildren().size(), 4u);
    EXPECT_EQ(&parent.GetOrAddElement("x", 2), &x2);
    EXPECT_EQ(parent.GetChildren().size(), 4u);
    EXPECT_EQ(&parent.FindChild("x", 2, typeElement), &x2);
    EXPECT_TRUE(IsNullNode(parent.FindChild("x", 5, typeElement)));
    EXPECT_TRUE(NullElement().IsType(typeElement));

    Attribute& a1 = parent.GetOrAddAttribute("a");
    EXPECT_EQ(&parent.GetOrAddAttribute("a"), &a1);
    // The null nodes are shared, so adding to one must leave no trace: the call hands back another
    // null node and the lists stay empty.
    EXPECT_EQ(&NullElement().GetOrAddAttribute("a"), &NullAttribute());
    EXPECT_TRUE(NullElement().GetAttributes().empty());
    EXPECT_TRUE(IsNullNode(NullElement().GetOrAddElement("x", 0)));
    EXPECT_TRUE(NullElement().GetChildren().empty());

    // Even an empty text becomes a child, which raises the count from 4 to 5. Clearing the
    // children leaves the attribute in place.
    parent.AddText("");
    EXPECT_EQ(parent.GetChildren().size(), 5u);
    parent.ClearChildren();
    EXPECT_TRUE(parent.GetChildren().empty());
    EXPECT_EQ(parent.GetAttributes().size(), 1u);

    EXPECT_EQ(CharRef(&e, 0x141).GetText(), "A");
    EXPECT_EQ(EntityRef(&e, "amp").GetText(), "&");
    // An unknown name is tolerated when the reference is made with a parent: the character is 0
    // and Resolve gives false. The form without a parent, below, throws instead.
    EntityRef nbsp(&e, "nbsp");
    EXPECT_EQ(nbsp.GetCharacter(), 0);
    EXPECT_FALSE(nbsp.Resolve());
    try {
        EntityRef bad("nbsp");
        FAIL();
    } catch (const InvalidRefException& ex) {
        EXPECT_EQ(ex.GetName(), "nbsp");
    }

    Document d("TransferCurveSet");
    ASSERT_EQ(d.GetChildren().size(), 1u);
    EXPECT_EQ(d.GetRoot(), d.GetChildren()[0]);
    EXPECT_EQ(d.GetRoot()->GetName(), "TransferCurveSet");
    EXPECT_EQ(d.GetParent(), &NullElement());
    const Node* const nulls[] = {&NullElement(), &NullAttribute(), &NullComment(), &NullPi(),
                                 &NullCData()};
    for (const Node* n : nulls) {
        EXPECT_TRUE(IsNullNode(*n));
        EXPECT_EQ(n->GetText(), "");
    }
}

TEST(XmlOutput, Escapes) {
    struct Case {
        const char* text;
        uint64_t flags;
        const char* written;
    };
    // Formatted output collapses white space and raw output keeps it. The last row gives "<a></a>"
    // and not "<a/>" because the empty text added is still a child.
    const Case cases[] = {
        {"a<b & 'c'", 0, "<a>a&lt;b &amp; &apos;c&apos;</a>"},
        {"q\"q>", OutputContext::rawOutput, "<a>q&quot;q&gt;</a>"},
        {"x\n\t y", 0, "<a>x y</a>"},
        {"x\n\t y", OutputContext::rawOutput, "<a>x\n\t y</a>"},
        {"", 0, "<a></a>"},
    };
    for (const Case& c : cases) {
        Document d("a");
        d.GetRoot()->AddText(c.text);
        // Raw output also drops the line break after the declaration. Raw is the only flag in the
        // table, so testing for a non-zero value is enough.
        const std::string lead = (c.flags != 0) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                                 : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        EXPECT_EQ(Write(d, c.flags), lead + c.written) << c.text;
    }
    Element a(&NullElement(), "a");
    a.GetOrAddAttribute("x").AddText("1\"");
    EXPECT_EQ(Write(a, OutputContext::rawOutput), "<a x=\"1&quot;\"/>");
    a.AddChild(new CharRef(&a, 0xE9));
    a.AddChild(new CharRef(&a, 'A'));
    a.AddChild(new EntityRef(&a, "lt"));
    // Character references are written in hexadecimal, so 'A' comes out as &#x41;, and entity
    // references keep their name. An element written on its own gets no XML declaration.
    EXPECT_EQ(Write(a, OutputContext::rawOutput), "<a x=\"1&quot;\">&#xE9;&#x41;&lt;</a>");
}

TEST(XmlOutput, Layout) {
    Document d("Set");
    Element& root = *d.GetRoot();
    root.GetOrAddAttribute("Name").AddText("n");
    root.GetOrAddElement("C", 0).GetOrAddAttribute("v").AddText("1");
    root.GetOrAddElement("C", 1).GetOrAddAttribute("v").AddText("2");
    EXPECT_EQ(Write(d),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Set Name=\"n\">\n  <C v=\"1\"/>\n"
              "  <C v=\"2\"/>\n</Set>");
    EXPECT_EQ(Write(d, 0, "\t"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Set Name=\"n\">\n\t<C v=\"1\"/>\n"
              "\t<C v=\"2\"/>\n</Set>");
    const std::string raw = Write(d, OutputContext::rawOutput);
    EXPECT_EQ(raw.find('\n'), std::string::npos);

    // A comment between text runs stands on its own line; the end tag follows on a new line.
    Document c("a");
    c.GetRoot()->AddText("x");
    c.GetRoot()->AddChild(new Comment(c.GetRoot(), "c"));
    c.GetRoot()->AddText("y");
    EXPECT_EQ(Write(c), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>x\n  <!--c-->\ny\n</a>");

    // Nested levels take the indent text once per level below the root.
    Document n("r");
    Element& b = n.GetRoot()->GetOrAddElement("b", 0);
    b.GetOrAddElement("c", 0);
    EXPECT_EQ(Write(n, 0, "\t"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n\t<b>\n\t\t<c/>\n\t</b>\n</r>");

    // Parsed and written again: standalone is never written.
    auto parsed = ParseText("<?xml version='1.0' standalone='no'?><r><b>t</b><?p d?></r>");
    // The parsed root also holds empty texts around its two children, and these must not produce
    // blank lines. An element that holds only text stays on one line.
    EXPECT_EQ(Write(*parsed),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <b>t</b>\n  <?p d?>\n</r>");
}

TEST(XmlOutput, WrittenTextParsesBack) {
    Document d("r");
    Element& e = d.GetRoot()->GetOrAddElement("e", 0);
    e.GetOrAddAttribute("k").AddText("<&>'\"");
    // Formatted output collapses white space in text, not in a value.
    e.GetOrAddAttribute("v").AddText("0   1\t\t1");
    e.AddText("a<b & 'c'");
    const std::string text = Write(d);
    auto back = ParseText(text);
    // The cast holds even when nothing is found, because the null element is itself an element;
    // the comparisons below would then fail on empty texts.
    const Element& e2 = static_cast<const Element&>(back->GetRoot()->FindChild("e", 0, typeElement));
    EXPECT_EQ(e2.GetAttribute("k").GetText(), "<&>'\"");
    EXPECT_EQ(e2.GetAttribute("v").GetText(), "0   1\t\t1");
    EXPECT_EQ(e2.GetText(), "a<b & 'c'");
}
