// The engine's own small XML library: a document tree of nodes, a byte-wise
// recursive-descent parser that builds it, and a writer that turns it back
// into text. All text is handled as bytes exactly as it stood in the input;
// nothing is decoded or re-encoded.
//
// Lookups that find nothing return one of five shared, empty null objects
// (NullElement(), NullAttribute(), ...) so that calls can be chained.
// The library's exceptions do not derive from the engine's qvException.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace AdvXMLParser {

enum NodeType : uint32_t {
    typeElement = 1,
    typeAttribute = 2,
    typeText = 3,
    typeCData = 4,
    typeReference = 5,
    typePi = 7,
    typeComment = 8,
    typeDocument = 9,
};

class OutputContext;
class Element;
class Attribute;

// ---------------------------------------------------------------- exceptions

class Exception {
public:
    virtual ~Exception();
};

// An entity name that is not one of the five predefined entities.
class InvalidRefException : public Exception {
public:
    explicit InvalidRefException(const std::string& name) : name_(name) {}
    const std::string& GetName() const { return name_; }

private:
    std::string name_;
};

// The first error of a parse: its code (see GetErrorMessage) and the line and
// column at which the parser stood.
class ParsingException : public Exception {
public:
    ParsingException(uint32_t code, uint32_t line, uint32_t column)
        : code_(code), line_(line), column_(column) {}
    uint32_t GetErrorCode() const { return code_; }
    uint32_t GetLine() const { return line_; }
    uint32_t GetColumn() const { return column_; }
    const char* GetErrorMessage() const { return MessageOf(code_); }
    static const char* MessageOf(uint32_t code);

private:
    uint32_t code_;
    uint32_t line_;
    uint32_t column_;
};

// --------------------------------------------------------------------- nodes

// White space of the library: TAB, LF, CR and space.
bool IsXmlSpace(unsigned char c);
// Every run of white space replaced by one space.
std::string CollapseSpace(const std::string& text);
// White space removed at both ends.
std::string TrimSpace(const std::string& text);

class Node {
public:
    Node(Node* parent, const std::string& name) : name_(name), parent_(parent) {}
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node();

    virtual std::string GetValue() const = 0;
    virtual std::string GetText() const = 0;
    virtual bool IsType(NodeType type) const = 0;
    // A new copy owned by the caller, whose parent is parent.
    virtual Node* Clone(Node* parent) const = 0;
    virtual void Write(OutputContext& context) const = 0;

    const std::string& GetName() const { return name_; }
    Node* GetParent() const { return parent_; }

protected:
    std::string name_;
    Node* parent_;
};

class NodeContainer : public Node {
public:
    using Node::Node;
    ~NodeContainer() override;

    void Write(OutputContext& context) const override;

    const std::vector<Node*>& GetChildren() const { return children_; }
    // Appends a node constructed with this container as parent and takes
    // ownership. A null object refuses it and deletes the node.
    void AddChild(Node* node);
    // Appends a new text node (also for an empty text).
    void AddText(const std::string& text);
    void ClearChildren();
    // The index-th child (from 0) whose name equals name and whose IsType(type)
    // is true; NullElement() when there are not that many.
    Node& FindChild(const std::string& name, size_t index, NodeType type) const;

protected:
    // Appends clones of every child to copy.
    void CloneChildrenInto(NodeContainer& copy) const;
    std::string JoinChildText() const;

    std::vector<Node*> children_;
};

class Attribute : public NodeContainer {
public:
    Attribute(Node* parent, const std::string& name) : NodeContainer(parent, name) {}
    std::string GetValue() const override { return GetText(); }
    std::string GetText() const override;
    bool IsType(NodeType type) const override { return type == typeAttribute; }
    Node* Clone(Node* parent) const override;
    void Write(OutputContext& context) const override;
};

class Element : public NodeContainer {
public:
    Element(Node* parent, const std::string& name) : NodeContainer(parent, name) {}
    ~Element() override;

    std::string GetValue() const override { return std::string(); }
    std::string GetText() const override;
    bool IsType(NodeType type) const override { return type == typeElement; }
    Node* Clone(Node* parent) const override;
    void Write(OutputContext& context) const override;

    const std::vector<Attribute*>& GetAttributes() const { return attributes_; }
    // The first attribute of that name; NullAttribute() when there is none.
    Attribute& GetAttribute(const std::string& name) const;
    Attribute& GetOrAddAttribute(const std::string& name);
    // The index-th child element named name, appending empty elements of that
    // name until there are enough.
    Element& GetOrAddElement(const std::string& name, size_t index);
    // Appends an attribute constructed with this element as parent, also when
    // one of the same name exists; the element takes ownership.
    void AddAttribute(Attribute* attribute);

    bool GetPreserveSpace() const { return preserveSpace_; }
    void SetPreserveSpace(bool preserve) { preserveSpace_ = preserve; }

private:
    std::vector<Attribute*> attributes_;
    bool preserveSpace_ = false;
};

class Document : public NodeContainer {
public:
    Document();
    explicit Document(const std::string& rootName);

    std::string GetValue() const override { return std::string(); }
    std::string GetText() const override;
    bool IsType(NodeType type) const override { return type == typeDocument; }
    Node* Clone(Node* parent) const override;
    void Write(OutputContext& context) const override;

    // The root element, or nullptr while none is set.
    Element* GetRoot() const { return root_; }
    const std::string& GetVersion() const { return version_; }
    const std::string& GetEncoding() const { return encoding_; }
    bool IsStandalone() const { return standalone_; }

    // Used by the parser. The root must already stand among the children.
    void SetRoot(Element* root) { root_ = root; }
    void SetVersion(const std::string& version) { version_ = version; }
    void SetEncoding(const std::string& encoding) { encoding_ = encoding; }
    void SetStandalone(bool standalone) { standalone_ = standalone; }

private:
    std::string version_ = "1.0";
    std::string encoding_ = "UTF-8";
    bool standalone_ = true;
    Element* root_ = nullptr;
};

class Text : public Node {
public:
    Text(Node* parent, const std::string& text) : Node(parent, "#text"), text_(text) {}
    std::string GetValue() const override { return text_; }
    std::string GetText() const override { return text_; }
    bool IsType(NodeType type) const override { return type == typeText; }
    Node* Clone(Node* parent) const override { return new Text(parent, text_); }
    void Write(OutputContext& context) const override;

private:
    std::string text_;
};

class Comment : public Node {
public:
    Comment(Node* parent, const std::string& text) : Node(parent, "#comment"), text_(text) {}
    std::string GetValue() const override { return text_; }
    std::string GetText() const override { return text_; }
    bool IsType(NodeType type) const override { return type == typeComment; }
    Node* Clone(Node* parent) const override { return new Comment(parent, text_); }
    void Write(OutputContext& context) const override;

private:
    std::string text_;
};

class Pi : public Node {
public:
    Pi(Node* parent, const std::string& target, const std::string& data)
        : Node(parent, target), data_(data) {}
    std::string GetValue() const override { return data_; }
    std::string GetText() const override { return data_; }
    bool IsType(NodeType type) const override { return type == typePi; }
    Node* Clone(Node* parent) const override { return new Pi(parent, name_, data_); }
    void Write(OutputContext& context) const override;

private:
    std::string data_;
};

class CData : public Node {
public:
    CData(Node* parent, const std::string& text) : Node(parent, "#cdata-section"), text_(text) {}
    std::string GetValue() const override { return text_; }
    std::string GetText() const override { return text_; }
    bool IsType(NodeType type) const override { return type == typeCData; }
    Node* Clone(Node* parent) const override { return new CData(parent, text_); }
    void Write(OutputContext& context) const override;

private:
    std::string text_;
};

class Reference : public Node {
public:
    using Node::Node;
    bool IsType(NodeType type) const override { return type == typeReference; }
};

// A character reference; keeps the low 8 bits of its code.
class CharRef : public Reference {
public:
    CharRef(Node* parent, uint32_t code)
        : Reference(parent, std::string()), character_(static_cast<unsigned char>(code & 0xFF)) {}
    std::string GetValue() const override { return std::string(1, static_cast<char>(character_)); }
    std::string GetText() const override { return GetValue(); }
    Node* Clone(Node* parent) const override { return new CharRef(parent, character_); }
    void Write(OutputContext& context) const override;
    unsigned char GetCharacter() const { return character_; }

private:
    unsigned char character_;
};

// A reference to one of the five predefined entities (lt, gt, amp, apos, quot).
class EntityRef : public Reference {
public:
    // Any other name leaves the character 0.
    EntityRef(Node* parent, const std::string& name);
    // Parent NullElement(); any other name raises InvalidRefException.
    explicit EntityRef(const std::string& name);
    std::string GetValue() const override { return std::string(1, static_cast<char>(character_)); }
    std::string GetText() const override { return GetValue(); }
    Node* Clone(Node* parent) const override;
    void Write(OutputContext& context) const override;
    // Looks the name up again; false for a name other than the five.
    bool Resolve();
    unsigned char GetCharacter() const { return character_; }

private:
    unsigned char character_ = 0;
};

// The shared null objects; never deleted, never filled.
Element& NullElement();
Attribute& NullAttribute();
Comment& NullComment();
Pi& NullPi();
CData& NullCData();
bool IsNullNode(const Node& node);

// The byte of a predefined entity name, or 0 for any other name.
unsigned char LookupEntity(const std::string& name);

// -------------------------------------------------------------------- output

class OutputContext {
public:
    static constexpr uint64_t rawOutput = 1;

    // output is appended to; indent is written once per level (two spaces when
    // null). Neither is owned.
    explicit OutputContext(std::string& output, const char* indent = nullptr, uint64_t flags = 0)
        : flags(flags), indent(indent != nullptr ? indent : "  "), output(&output) {}

    bool IsRaw() const { return (flags & rawOutput) != 0; }
    void Put(const std::string& text);
    void Put(const char* text);
    void PutLineFeed();
    void PutIndent();
    void PutEscaped(const std::string& text);
    void Open();
    void Close();

    uint64_t flags;
    const char* indent;
    std::string* output;
    int32_t depth = 0;
    uint8_t afterMarkup = 0;
    uint8_t atLineStart = 0;
};

// -------------------------------------------------------------------- parser

class Parser {
public:
    // Elements (and content-model groups) nested deeper than this raise
    // code 44 instead of exhausting the stack.
    static constexpr uint32_t kMaxDepth = 256;

    Parser() = default;
    virtual ~Parser();

    // Parses length bytes into a new document owned by the caller. Raises
    // ParsingException on the first error. Parsing stops successfully at a
    // byte 0 after the root element.
    Document* Parse(const char* buffer, int32_t length);

private:
    struct Position {
        size_t cursor;
        uint32_t line;
        uint32_t column;
        uint32_t previousColumn;
    };

    unsigned char Get();
    unsigned char Peek() const;
    void StepBack();
    Position Save() const { return Position{cursor_, line_, column_, previousColumn_}; }
    void Restore(const Position& p);
    bool Match(const char* keyword);
    bool AtKeyword(const char* keyword) const;
    uint32_t SkipSpace();
    [[noreturn]] void Fail(uint32_t code) const;
    void CheckChar(unsigned char c) const;
    std::string Slice(size_t from, size_t to) const;
    bool ReadName(std::string& name);
    void Enter();
    void Leave() { --depth_; }

    void ParseXmlDeclaration(Document& document);
    bool ParseMisc(NodeContainer& container);
    void ParseComment(NodeContainer& container);
    void ParsePi(NodeContainer& container);
    void ParseCData(NodeContainer& container);
    void ParseElement(NodeContainer& container);
    void ParseContent(Element& element);
    void ParseAttributeValue(NodeContainer& attribute, uint32_t noQuoteCode);
    void ParseReference(NodeContainer& container);
    void Eq();
    void ParseDoctype();
    void ParseInternalSubset();
    void ParseElementDecl();
    void ParseGroup();
    void ParseParticle();
    void ParseAttlistDecl();
    void ParseEntityDecl();
    void ParseNotationDecl();
    bool ParseExternalId();
    void ParseSystemLiteral();
    void ParsePublicLiteral();
    void ParseEntityValue();
    void ParsePeReference();

    const unsigned char* begin_ = nullptr;
    size_t length_ = 0;
    size_t cursor_ = 0;
    uint32_t line_ = 1;
    uint32_t column_ = 0;
    uint32_t previousColumn_ = 0;
    uint32_t depth_ = 0;
};

}  // namespace AdvXMLParser
