// Recursive-descent XML parser over bytes: one byte is one character, no
// encoding is decoded, the document type declaration is checked and dropped,
// and only the five predefined entities are known.
#include "AdvXMLParser/AdvXMLParser.h"

#include <string>

#include "Utilities/qvLogger.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace AdvXMLParser {

namespace {

// The position in this table is the code passed to Fail, so entries must keep their order and a
// new message belongs at the end.
const char* const kMessages[] = {
    "No error",
    "Unexpected end of document",
    "Unlegal character",
    "There is no equal sign",
    "Invalid value of the attribute",
    "Unexpected tag, or < in a value",
    "Invalid reference, or & in a value",
    "Invalid hexadecimal number",
    "Invalid decimal number",
    "Unknown entity reference",
    "Invalid name of tag",
    "Invalid empty tag",
    "Invalid End tag",
    "The end tag has not the same name as the start tag",
    "Invalid or unknown markup",
    "']]>' is not allowed here",
    "The document has no root (element)",
    "Invalid XML declaration (version)",
    "Invalid end of XML declaration",
    "Invalid encoding declaration",
    "Invalid name of encoding",
    "Invalid standalone declaration",
    "Invalid standalone value. Must be 'yes' or 'no'",
    "'--' is not allowed in the content of a comment",
    "Invalid Processing instruction target name",
    "Processing instruction target names may not be 'XML' in any combination of cases",
    "Error in DOCTYPE declaration",
    "Invalid parameter entity",
    "Invalid character in PUBLIC literal",
    "Invalid ELEMENT declaration",
    "'|' is expected here",
    "',' is expected here",
    "Invalid content particle",
    "Invalid ATTLIST declaration",
    "Invalid definition of attribute",
    "Invalid NOTATION type",
    "Invalid enumeration",
    "Invalid #FIXED declaration",
    "Invalid ENTITY declatation",
    "Invalid NDATA declaration",
    "Invalid NOTATION declaration",
    "Invalid SYSTEM literal",
    "Invalid PUBLIC literal",
    "Unexpected data after the root element",
    "Elements are nested too deeply",
};
constexpr uint32_t kMessageCount = sizeof(kMessages) / sizeof(kMessages[0]);

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(unsigned char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsNameStart(unsigned char c) { return IsLetter(c) || c == ':' || c == '_'; }
// Wider than IsNameStart: digits, '-' and '.' may follow but not begin a name. The test is per
// byte, in line with the parser decoding nothing.
bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || IsDigit(c) || c == '-' || c == '.' || c == 0xB7 ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}
bool IsVersionChar(unsigned char c) {
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == ':' || c == '-';
}
bool IsEncodingChar(unsigned char c) {
    return IsLetter(c) || IsDigit(c) || c == '.' || c == '_' || c == '-';
}
bool IsPubidChar(unsigned char c) {
    if (IsLetter(c) || IsDigit(c) || c == ' ' || c == '\r' || c == '\n') return true;
    // strchr also finds the terminating zero of its string, so zero has to be excluded separately.
    return std::strchr("-'()+,./:=?;!*#@$_%", c) != nullptr && c != 0;
}
// Carriage return is absent because Get turns it into a line feed before a byte is tested.
// ParseReference handles the one that comes from a character reference.
bool IsXmlChar(unsigned char c) { return c >= 32 || c == 9 || c == 10; }

// A library does not write to the process's standard output: the character
// test's diagnostic line goes to the engine's log at the detail level.
void WriteCharTestLine(unsigned char c) {
    qvLogger::Log(3, "IsXmlChar = " + std::to_string(static_cast<signed char>(c)) + " max=32");
}

}  // namespace

// A code beyond the table gives an empty string, not a null pointer.
const char* ParsingException::MessageOf(uint32_t code) {
    return code < kMessageCount ? kMessages[code] : "";
}

Parser::~Parser() = default;

// ------------------------------------------------------------ byte reading

unsigned char Parser::Get() {
    previousColumn_ = column_;
    if (cursor_ >= length_) {
        // Reading past the end parks the cursor one beyond length_. That tells the end apart from
        // a zero byte in the data, which also returns 0 but leaves the cursor within length_.
        cursor_ = length_ + 1;
        ++column_;
        return 0;
    }
    unsigned char c = begin_[cursor_++];
    if (c == '\r') {
        if (cursor_ < length_ && begin_[cursor_] == '\n') ++cursor_;
        c = '\n';
    }
    if (c == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    return c;
}

// Shows what Get would return without moving, so it too gives 0 both at the end and for a zero
// byte. Where the difference matters, callers compare cursor_ with length_.
unsigned char Parser::Peek() const {
    if (cursor_ >= length_) return 0;
    const unsigned char c = begin_[cursor_];
    return c == '\r' ? '\n' : c;
}

// Undoes one Get. Only one earlier column is remembered, so a second call in a row would restore
// the wrong column. After a read past the end it does nothing.
void Parser::StepBack() {
    if (cursor_ > length_ || cursor_ == 0) return;
    --cursor_;
    const unsigned char c = begin_[cursor_];
    // Get takes CR LF as one character, so both bytes have to be given back together.
    if (c == '\n' && cursor_ > 0 && begin_[cursor_ - 1] == '\r') --cursor_;
    if ((c == '\n' || c == '\r') && line_ > 1) --line_;
    column_ = previousColumn_;
}

void Parser::Restore(const Position& p) {
    cursor_ = p.cursor;
    line_ = p.line;
    column_ = p.column;
    previousColumn_ = p.previousColumn;
}

bool Parser::AtKeyword(const char* keyword) const {
    const size_t n = std::strlen(keyword);
    // The cursor may stand at length_ + 1, and then length_ - cursor_ would wrap to a huge
    // unsigned value; the first test prevents that.
    return cursor_ <= length_ && length_ - cursor_ >= n &&
           std::memcmp(begin_ + cursor_, keyword, n) == 0;
}

// Consumes the keyword only on a full match, so alternatives can be tried one after another. It
// looks at no byte after the keyword: where one keyword begins with another, the longer must be
// tried first.
bool Parser::Match(const char* keyword) {
    if (!AtKeyword(keyword)) return false;
    for (size_t i = std::strlen(keyword); i > 0; --i) Get();
    return true;
}

// Returns how many characters were skipped, with CR LF as one. Callers compare it with 0 wherever
// the grammar demands white space.
uint32_t Parser::SkipSpace() {
    uint32_t count = 0;
    while (cursor_ < length_ && IsXmlSpace(begin_[cursor_])) {
        Get();
        ++count;
    }
    return count;
}

// Does not return: it throws with the current line and column. The parsing methods count on that
// and carry on without an else.
void Parser::Fail(uint32_t code) const { throw ParsingException(code, line_, column_); }

void Parser::CheckChar(unsigned char c) const {
    if (IsXmlChar(c)) return;
    WriteCharTestLine(c);
    Fail(2);
}

std::string Parser::Slice(size_t from, size_t to) const {
    // Guards against a cursor that was parked one past the end.
    if (to > length_) to = length_;
    if (from >= to) return std::string();
    return std::string(reinterpret_cast<const char*>(begin_ + from), to - from);
}

// On false nothing is consumed and name is unchanged, so a caller can treat a missing name as the
// end of a list.
bool Parser::ReadName(std::string& name) {
    if (cursor_ >= length_ || !IsNameStart(begin_[cursor_])) return false;
    const size_t start = cursor_;
    while (cursor_ < length_ && IsNameChar(begin_[cursor_])) Get();
    name = Slice(start, cursor_);
    return true;
}

// Bounds the recursion of both elements and content groups, which share one counter. A throw skips
// the matching Leave, which is why Parse sets depth_ back to 0 at the start.
void Parser::Enter() {
    if (++depth_ > kMaxDepth) Fail(44);
}

void Parser::Eq() {
    SkipSpace();
    if (Peek() != '=') Fail(3);
    Get();
    SkipSpace();
}

// ----------------------------------------------------------------- document

Document* Parser::Parse(const char* buffer, int32_t length) {
    begin_ = reinterpret_cast<const unsigned char*>(buffer);
    // A null buffer or a length of zero or less is parsed as an empty document, which then fails
    // with code 16.
    length_ = (buffer == nullptr || length <= 0) ? 0 : static_cast<size_t>(length);
    cursor_ = 0;
    line_ = 1;
    column_ = 1;
    previousColumn_ = 1;
    depth_ = 0;

    // Nodes are attached to the tree as they are made, so when Fail throws, this pointer frees
    // everything parsed so far.
    std::unique_ptr<Document> document(new Document());
    // The declaration is looked for at the very first byte, before any white space is skipped.
    if (Match("<?xml")) ParseXmlDeclaration(*document);

    bool doctypeSeen = false;
    for (;;) {
        SkipSpace();
        if (ParseMisc(*document)) continue;
        // Only one declaration is taken. A second one ends the loop, and ParseElement then rejects
        // the '!' after '<' with code 10.
        if (!doctypeSeen && Match("<!DOCTYPE")) {
            ParseDoctype();
            doctypeSeen = true;
            continue;
        }
        break;
    }
    if (Peek() != '<' || cursor_ >= length_) Fail(16);
    ParseElement(*document);
    // The root is the last child only at this point: its content went into the element itself, and
    // comments after it will be appended to the document.
    document->SetRoot(static_cast<Element*>(document->GetChildren().back()));

    for (;;) {
        SkipSpace();
        // A zero byte after the root ends the document just as the end of the buffer does; what
        // follows it is not examined.
        if (cursor_ >= length_ || begin_[cursor_] == 0) break;
        if (ParseMisc(*document)) continue;
        Fail(43);
    }
    // The buffer belongs to the caller and is not needed any more, since the nodes were built from
    // copied slices. The caller takes ownership of the returned document.
    begin_ = nullptr;
    length_ = 0;
    cursor_ = 0;
    return document.release();
}

// The order is fixed: version is required, then encoding and standalone may follow, each with
// white space before it.
void Parser::ParseXmlDeclaration(Document& document) {
    if (SkipSpace() == 0 || !Match("version")) Fail(17);
    Eq();
    const unsigned char quote = Get();
    if (quote != '"' && quote != '\'') Fail(17);
    const size_t start = cursor_;
    while (cursor_ < length_ && IsVersionChar(begin_[cursor_])) Get();
    if (cursor_ == start || Peek() != quote) Fail(17);
    document.SetVersion(Slice(start, cursor_));
    Get();

    // If encoding is missing, the skipped space must be given back, because the test for
    // standalone demands white space of its own.
    Position saved = Save();
    if (SkipSpace() > 0 && Match("encoding")) {
        Eq();
        const unsigned char q = Get();
        if (q != '"' && q != '\'') Fail(19);
        const size_t from = cursor_;
        if (cursor_ >= length_ || !IsLetter(begin_[cursor_])) Fail(20);
        while (cursor_ < length_ && IsEncodingChar(begin_[cursor_])) Get();
        if (Peek() != q) Fail(20);
        document.SetEncoding(Slice(from, cursor_));
        Get();
    } else {
        Restore(saved);
    }

    saved = Save();
    if (SkipSpace() > 0 && Match("standalone")) {
        Eq();
        const unsigned char q = Get();
        if (q != '"' && q != '\'') Fail(21);
        // Kept so that an error points at the start of the value: "yesterday" matches "yes", the
        // next character is not the quote, and the report goes back to the first letter.
        const Position value = Save();
        bool standalone = true;
        if (Match("yes")) {
            standalone = true;
        } else if (Match("no")) {
            standalone = false;
        } else {
            Fail(22);
        }
        if (Peek() != q) {
            Restore(value);
            Fail(22);
        }
        Get();
        document.SetStandalone(standalone);
    } else {
        Restore(saved);
    }

    SkipSpace();
    if (!Match("?>")) Fail(18);
}

// Comments and processing instructions of the prolog and the epilogue.
bool Parser::ParseMisc(NodeContainer& container) {
    if (Match("<!--")) {
        ParseComment(container);
        return true;
    }
    if (Match("<?")) {
        ParsePi(container);
        return true;
    }
    return false;
}

void Parser::ParseComment(NodeContainer& container) {
    const size_t start = cursor_;
    for (;;) {
        const size_t here = cursor_;
        const unsigned char c = Get();
        // Two hyphens must be followed by '>', so "--->" fails with code 23. The slice ends at
        // here, before the first hyphen. If the input ends first, Get gives 0 and CheckChar fails
        // with code 2, which also stops the loop.
        if (c == '-' && Peek() == '-') {
            Get();
            if (Peek() != '>') Fail(23);
            Get();
            container.AddChild(new Comment(&container, Slice(start, here)));
            return;
        }
        CheckChar(c);
    }
}

void Parser::ParsePi(NodeContainer& container) {
    std::string target;
    if (!ReadName(target)) Fail(24);
    // Setting bit 0x20 folds ASCII upper case to lower, so "XML", "Xml" and "xml" are all refused.
    // Longer targets that begin with these letters pass.
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l') {
        Fail(25);
    }
    SkipSpace();
    const size_t start = cursor_;
    for (;;) {
        const size_t here = cursor_;
        const unsigned char c = Get();
        if (c == '?' && Peek() == '>') {
            Get();
            container.AddChild(new Pi(&container, target, Slice(start, here)));
            return;
        }
        CheckChar(c);
    }
}

void Parser::ParseCData(NodeContainer& container) {
    const size_t start = cursor_;
    for (;;) {
        const size_t here = cursor_;
        // Tested before each read, so the terminator stays out of the slice. For "]]]>" the first
        // position does not match, one ']' is read as data, and the next position closes the
        // section.
        if (Match("]]>")) {
            container.AddChild(new CData(&container, Slice(start, here)));
            return;
        }
        CheckChar(Get());
    }
}

// ------------------------------------------------------------------ elements

void Parser::ParseElement(NodeContainer& container) {
    Get();  // '<'
    std::string name;
    if (!ReadName(name)) Fail(10);
    Enter();
    auto* element = new Element(&container, name);
    // Attached before its content is parsed, so a failure further down frees it with the tree.
    container.AddChild(element);

    for (;;) {
        // An attribute must have white space before it. In <a b="1"c="2"> the loop ends after the
        // first value, and the 'c' then fails with code 12.
        if (SkipSpace() == 0) break;
        std::string attributeName;
        if (!ReadName(attributeName)) break;
        Eq();
        auto* attribute = new Attribute(element, attributeName);
        element->AddAttribute(attribute);
        ParseAttributeValue(*attribute, 4);
        // Set before the content is parsed. Any value other than "preserve" switches the flag off.
        if (attributeName == "xml:space") element->SetPreserveSpace(attribute->GetText() == "preserve");
    }
    const unsigned char c = Get();
    if (c == '/') {
        if (Get() != '>') Fail(11);
    } else if (c == '>') {
        ParseContent(*element);
    } else {
        Fail(12);
    }
    Leave();
}

// Reads up to and including the end tag. Text is not gathered byte by byte: textStart marks where
// a run began, and the run is sliced off at each '<' or '&'. After markup or a reference the mark
// has to move on, or that source would be repeated as text.
void Parser::ParseContent(Element& element) {
    size_t textStart = cursor_;
    for (;;) {
        const size_t here = cursor_;
        const unsigned char c = Get();
        if (c == '<') {
            // A node is added even when the run is empty, so an element with separate start and
            // end tags has at least one child.
            element.AddText(Slice(textStart, here));
            if (Match("/")) {
                std::string name;
                if (!ReadName(name)) Fail(10);
                if (name != element.GetName()) Fail(13);
                SkipSpace();
                if (Get() != '>') Fail(12);
                return;
            }
            if (Match("!--")) {
                ParseComment(element);
            } else if (Match("![CDATA[")) {
                ParseCData(element);
            } else if (Match("?")) {
                ParsePi(element);
            } else {
                // ParseElement reads the '<' itself. The failed Match calls consumed nothing, so
                // the single remembered column is still the right one.
                StepBack();
                ParseElement(element);
            }
            textStart = cursor_;
        } else if (c == '&') {
            element.AddText(Slice(textStart, here));
            ParseReference(element);
            textStart = cursor_;
        } else if (c == ']') {
            // The first ']' is already consumed, so "]>" ahead means that the text contains "]]>".
            if (AtKeyword("]>")) Fail(15);
        } else if (c == 0) {
            Fail(1);
        } else {
            CheckChar(c);
        }
    }
}

// Serves element attributes and the defaults in ATTLIST, which differ in the code for a missing
// quote. The value a&lt;b becomes three children: text "a", the reference and text "b".
void Parser::ParseAttributeValue(NodeContainer& attribute, uint32_t noQuoteCode) {
    const unsigned char quote = Get();
    if (quote != '"' && quote != '\'') Fail(noQuoteCode);
    size_t textStart = cursor_;
    for (;;) {
        const size_t here = cursor_;
        const unsigned char c = Get();
        // Only the quote that opened the value closes it; the other kind is ordinary text.
        if (c == quote) {
            attribute.AddText(Slice(textStart, here));
            return;
        }
        if (c == '<') Fail(5);
        if (c == 0) Fail(1);
        if (c == '&') {
            attribute.AddText(Slice(textStart, here));
            ParseReference(attribute);
            textStart = cursor_;
            continue;
        }
        CheckChar(c);
    }
}

// Called with '&' already read. References are kept as nodes of their own and not merged into the
// text around them.
void Parser::ParseReference(NodeContainer& container) {
    if (Peek() == '#') {
        Get();
        uint32_t value = 0;
        if (Peek() == 'x') {
            Get();
            if (!IsHexDigit(Peek())) Fail(7);
            while (IsHexDigit(Peek())) {
                const unsigned char d = Get();
                // Setting bit 0x20 lets one formula serve both cases: 'B' and 'b' each give 11, so
                // "4B" comes to 4 * 16 + 11 = 75.
                const uint32_t digit = IsDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
                value = value * 16 + digit;
            }
        } else {
            if (!IsDigit(Peek())) Fail(8);
            while (IsDigit(Peek())) value = value * 10 + (Get() - '0');
        }
        if (Peek() != ';') Fail(6);
        Get();
        const unsigned char low = static_cast<unsigned char>(value & 0xFF);
        // Carriage return fails IsXmlChar but is accepted when written as a reference, so &#13; is
        // logged and kept, while &#0; fails with code 2.
        if (low == 13) {
            WriteCharTestLine(low);
        } else {
            CheckChar(low);
        }
        container.AddChild(new CharRef(&container, value));
        return;
    }
    std::string name;
    if (!ReadName(name)) Fail(6);
    if (Peek() != ';') Fail(6);
    Get();
    auto* reference = new EntityRef(&container, name);
    container.AddChild(reference);
    // Checked after the node is attached, so the tree owns it when Fail throws. The constructor
    // with a parent does not throw, which lets the parser report the position.
    if (reference->GetCharacter() == 0) Fail(9);
}

// -------------------------------------------------- document type declaration

void Parser::ParseDoctype() {
    std::string name;
    if (SkipSpace() == 0 || !ReadName(name)) Fail(26);
    SkipSpace();
    if (ParseExternalId()) SkipSpace();
    if (Peek() == '[') {
        Get();
        ParseInternalSubset();
        SkipSpace();
    }
    if (Get() != '>') Fail(26);
}

// Reads declarations in any order until ']'. At the end of the input Peek gives 0, no branch
// matches and code 26 ends the loop.
void Parser::ParseInternalSubset() {
    for (;;) {
        SkipSpace();
        if (Peek() == ']' && cursor_ < length_) {
            Get();
            return;
        }
        if (Peek() == '%') {
            Get();
            ParsePeReference();
        } else if (Match("<!ELEMENT")) {
            ParseElementDecl();
        } else if (Match("<!ATTLIST")) {
            ParseAttlistDecl();
        } else if (Match("<!ENTITY")) {
            ParseEntityDecl();
        } else if (Match("<!NOTATION")) {
            ParseNotationDecl();
        } else {
            Fail(26);
        }
    }
}

// Only the form of the reference is checked; nothing is expanded in its place.
void Parser::ParsePeReference() {
    std::string name;
    if (!ReadName(name) || Peek() != ';') Fail(27);
    Get();
}

void Parser::ParseElementDecl() {
    std::string name;
    if (SkipSpace() == 0 || !ReadName(name) || SkipSpace() == 0) Fail(29);
    if (Match("EMPTY") || Match("ANY")) {
        // nothing further
    } else if (Peek() == '(') {
        Get();
        SkipSpace();
        if (Match("#PCDATA")) {
            SkipSpace();
            if (Peek() == ')') {
                Get();
                // The star is optional after (#PCDATA) alone, but once names are listed the group
                // has to end in ")*".
                if (Peek() == '*') Get();
            } else if (Peek() == '|') {
                while (Peek() == '|') {
                    Get();
                    SkipSpace();
                    if (!ReadName(name)) Fail(30);
                    SkipSpace();
                }
                if (Peek() == 0 && cursor_ >= length_) Fail(1);
                if (!Match(")*")) Fail(30);
            } else {
                if (cursor_ >= length_ || Peek() == 0) Fail(1);
                Fail(30);
            }
        } else {
            ParseGroup();
        }
    } else {
        Fail(29);
    }
    SkipSpace();
    if (Get() != '>') Fail(29);
}

// A choice or sequence group whose "(" has been read, with its optional suffix.
void Parser::ParseGroup() {
    Enter();
    SkipSpace();
    ParseParticle();
    SkipSpace();
    // The first separator fixes the kind of group. In (a,b|c) it is ',', so the '|' fails with
    // code 31; in (a|b,c) the ',' fails with code 30. A group of one particle needs none.
    unsigned char separator = 0;
    for (;;) {
        const unsigned char c = Get();
        if (c == ')') break;
        if (c == 0) Fail(1);
        if (separator == 0) {
            if (c != '|' && c != ',') Fail(32);
            separator = c;
        } else if (c != separator) {
            Fail(separator == '|' ? 30 : 31);
        }
        SkipSpace();
        ParseParticle();
        SkipSpace();
    }
    if (Peek() == '?' || Peek() == '*' || Peek() == '+') Get();
    Leave();
}

// Calls ParseGroup for a nested parenthesis, and the Enter there limits how deep the two can
// recurse.
void Parser::ParseParticle() {
    std::string name;
    if (Peek() == '(') {
        Get();
        ParseGroup();
        return;
    }
    if (cursor_ >= length_ || Peek() == 0) Fail(1);
    if (!ReadName(name)) Fail(32);
    if (Peek() == '?' || Peek() == '*' || Peek() == '+') Get();
}

void Parser::ParseAttlistDecl() {
    std::string name;
    if (SkipSpace() == 0 || !ReadName(name)) Fail(33);
    // Gives the default values a parent. It is declared outside the loop so that it outlives each
    // of them.
    Element scratch(nullptr, std::string());
    for (;;) {
        const Position saved = Save();
        if (SkipSpace() == 0) break;
        std::string attributeName;
        if (!ReadName(attributeName)) {
            Restore(saved);
            break;
        }
        if (SkipSpace() == 0) Fail(34);
        // Longer names come before their own beginnings. If ID were tried first, IDREFS would
        // leave "REFS" unread and the white space test below would fail with code 34.
        if (Match("CDATA") || Match("IDREFS") || Match("IDREF") || Match("ID") ||
            Match("ENTITIES") || Match("ENTITY") || Match("NMTOKENS") || Match("NMTOKEN")) {
            // a plain type
        } else if (Match("NOTATION")) {
            if (SkipSpace() == 0 || Get() != '(') Fail(35);
            for (;;) {
                SkipSpace();
                std::string notation;
                if (!ReadName(notation)) Fail(35);
                SkipSpace();
                const unsigned char c = Get();
                if (c == ')') break;
                if (c != '|') Fail(35);
            }
        } else if (Peek() == '(') {
            Get();
            for (;;) {
                SkipSpace();
                // An enumerated value may begin with any name character, so (1|2) is accepted,
                // whereas the notation names above go through ReadName and need a proper first
                // character.
                if (cursor_ >= length_ || !IsNameChar(begin_[cursor_])) Fail(36);
                while (cursor_ < length_ && IsNameChar(begin_[cursor_])) Get();
                SkipSpace();
                const unsigned char c = Get();
                if (c == ')') break;
                if (c != '|') Fail(36);
            }
        } else {
            Fail(34);
        }
        if (SkipSpace() == 0) Fail(34);
        if (Match("#REQUIRED") || Match("#IMPLIED")) continue;
        // After #FIXED and its space, control runs on to the same quoted default that a plain
        // attribute has.
        if (Match("#FIXED") && SkipSpace() == 0) Fail(37);
        if (Peek() != '"' && Peek() != '\'') Fail(34);
        // Parsed for its syntax only and freed at the end of the pass. It is not added to scratch,
        // which would delete it a second time.
        Attribute value(&scratch, std::string());
        ParseAttributeValue(value, 34);
    }
    SkipSpace();
    if (Get() != '>') Fail(33);
}

// The declared name is not recorded, so using it later as a reference in content still fails with
// code 9.
void Parser::ParseEntityDecl() {
    if (SkipSpace() == 0) Fail(38);
    bool parameter = false;
    if (Peek() == '%') {
        Get();
        if (SkipSpace() == 0) Fail(38);
        parameter = true;
    }
    std::string name;
    if (!ReadName(name) || SkipSpace() == 0) Fail(38);
    if (Peek() == '"' || Peek() == '\'') {
        ParseEntityValue();
    } else if (ParseExternalId()) {
        // NDATA is tried only for general entities. In a parameter entity the word is left unread
        // and fails at the '>' test.
        if (!parameter) {
            const Position saved = Save();
            if (SkipSpace() > 0 && Match("NDATA")) {
                std::string notation;
                if (SkipSpace() == 0 || !ReadName(notation)) Fail(39);
            } else {
                Restore(saved);
            }
        }
    } else {
        Fail(38);
    }
    SkipSpace();
    if (Get() != '>') Fail(38);
}

void Parser::ParseNotationDecl() {
    std::string name;
    if (SkipSpace() == 0 || !ReadName(name) || SkipSpace() == 0) Fail(40);
    if (!ParseExternalId()) Fail(40);
    SkipSpace();
    if (Get() != '>') Fail(40);
}

// Returns false with nothing consumed if neither keyword is there, and the caller decides whether
// that is an error. PUBLIC takes two literals with white space between them.
bool Parser::ParseExternalId() {
    if (Match("SYSTEM")) {
        if (SkipSpace() == 0) Fail(41);
        ParseSystemLiteral();
        return true;
    }
    if (Match("PUBLIC")) {
        if (SkipSpace() == 0) Fail(41);
        ParsePublicLiteral();
        if (SkipSpace() == 0) Fail(41);
        ParseSystemLiteral();
        return true;
    }
    return false;
}

void Parser::ParseSystemLiteral() {
    const unsigned char quote = Get();
    if (quote != '"' && quote != '\'') Fail(41);
    for (;;) {
        const unsigned char c = Get();
        // Tested before the character check, so the literal may hold the other kind of quote.
        if (c == quote) return;
        if (c == 0) Fail(1);
        CheckChar(c);
    }
}

void Parser::ParsePublicLiteral() {
    const unsigned char quote = Get();
    if (quote != '"' && quote != '\'') Fail(41);
    for (;;) {
        const unsigned char c = Get();
        // Has to precede IsPubidChar, which accepts an apostrophe and would read on past the end
        // of a literal in single quotes.
        if (c == quote) return;
        if (c == 0) Fail(1);
        if (!IsPubidChar(c)) Fail(28);
    }
}

void Parser::ParseEntityValue() {
    // Not checked here: the caller has already seen that a quote comes next.
    const unsigned char quote = Get();
    // Collects the nodes ParseReference makes, and frees them on return or on a throw.
    Element scratch(nullptr, std::string());
    for (;;) {
        const unsigned char c = Get();
        if (c == quote) return;
        if (c == 0) Fail(1);
        if (c == '%') {
            ParsePeReference();
        } else if (c == '&') {
            ParseReference(scratch);
        } else {
            CheckChar(c);
        }
    }
}

}  // namespace AdvXMLParser
