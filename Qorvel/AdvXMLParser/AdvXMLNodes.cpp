// The document tree: node classes, ownership, text content and navigation.
#include "AdvXMLParser/AdvXMLParser.h"

#include <array>
#include <utility>

namespace AdvXMLParser {

Exception::~Exception() = default;
Node::~Node() = default;

bool IsXmlSpace(unsigned char c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Each run of white space becomes one space, at the ends too: " a\t\n b " gives " a b ". Callers
// that want bare ends pass the result on to TrimSpace.
std::string CollapseSpace(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool inSpace = false;
    for (char ch : text) {
        if (IsXmlSpace(static_cast<unsigned char>(ch))) {
            if (!inSpace) out.push_back(' ');
            inSpace = true;
        } else {
            out.push_back(ch);
            inSpace = false;
        }
    }
    return out;
}

std::string TrimSpace(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsXmlSpace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && IsXmlSpace(static_cast<unsigned char>(text[last - 1]))) --last;
    // For text that is all white space, first has reached the end and equals last, so this yields
    // an empty string.
    return text.substr(first, last - first);
}

// ------------------------------------------------------------- null objects

namespace {

// Members are built in declaration order, so element comes first and the others can take it as
// their parent. Its own parent has to be nullptr: calling NullElement() here would re-enter the
// initialisation of the static in Nulls().
struct NullObjects {
    Element element{nullptr, std::string()};
    Attribute attribute{&element, std::string()};
    Comment comment{&element, std::string()};
    Pi pi{&element, std::string(), std::string()};
    CData cdata{&element, std::string()};
};

NullObjects& Nulls() {
    // Created once (thread-safe local static) and never destroyed, so lookups
    // stay valid during static destruction too.
    static NullObjects* nulls = [] {
        auto* objects = new NullObjects;
        return objects;
    }();
    return *nulls;
}

}  // namespace

Element& NullElement() { return Nulls().element; }
Attribute& NullAttribute() { return Nulls().attribute; }
Comment& NullComment() { return Nulls().comment; }
Pi& NullPi() { return Nulls().pi; }
CData& NullCData() { return Nulls().cdata; }

// Identity is decided by address, so an ordinary node with an empty name is not a null node. The
// mutators below ask this first, which keeps the shared objects empty for every caller.
bool IsNullNode(const Node& node) {
    const NullObjects& n = Nulls();
    return &node == &n.element || &node == &n.attribute || &node == &n.comment ||
           &node == &n.pi || &node == &n.cdata;
}

// Names are matched with case, and 0 means unknown: "lt" gives '<', "LT" gives 0.
unsigned char LookupEntity(const std::string& name) {
    struct Entry {
        const char* name;
        unsigned char character;
    };
    static const std::array<Entry, 5> kEntities = {
        {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}}};
    for (const Entry& e : kEntities) {
        if (name == e.name) return e.character;
    }
    return 0;
}

// --------------------------------------------------------------- containers

NodeContainer::~NodeContainer() {
    for (Node* child : children_) delete child;
}

// Takes ownership of the node even when it is not stored: a null container deletes it at once, so
// a caller must not use the pointer afterwards unless it knows the container is a real one.
void NodeContainer::AddChild(Node* node) {
    if (node == nullptr) return;
    if (IsNullNode(*this)) {
        delete node;
        return;
    }
    children_.push_back(node);
}

void NodeContainer::AddText(const std::string& text) {
    if (IsNullNode(*this)) return;
    children_.push_back(new Text(this, text));
}

void NodeContainer::ClearChildren() {
    std::vector<Node*> old;
    // The list is emptied before any child is deleted, so code that runs during the deletions
    // finds no dangling pointers in children_.
    old.swap(children_);
    for (Node* child : old) delete child;
}

// The index counts matches only, from zero: with children a, b, a, asking for "a" at index 1
// returns the third child. A miss yields the null element whatever type was asked for, so test the
// result with IsNullNode.
Node& NodeContainer::FindChild(const std::string& name, size_t index, NodeType type) const {
    size_t count = 0;
    for (Node* child : children_) {
        if (child->GetName() == name && child->IsType(type)) {
            if (count == index) return *child;
            ++count;
        }
    }
    return NullElement();
}

void NodeContainer::CloneChildrenInto(NodeContainer& copy) const {
    for (const Node* child : children_) copy.children_.push_back(child->Clone(&copy));
}

// A child element adds its own GetText, already trimmed unless it preserves space: "x " followed
// by an element holding " y " joins to "x y".
std::string NodeContainer::JoinChildText() const {
    std::string text;
    for (const Node* child : children_) text += child->GetText();
    return text;
}

// --------------------------------------------------------------- attributes

std::string Attribute::GetText() const { return TrimSpace(JoinChildText()); }

Node* Attribute::Clone(Node* parent) const {
    auto* copy = new Attribute(parent, name_);
    CloneChildrenInto(*copy);
    return copy;
}

// ----------------------------------------------------------------- elements

Element::~Element() {
    for (Attribute* attribute : attributes_) delete attribute;
}

// Collapsing follows the join, so white space that meets across two children also shrinks to one
// space.
std::string Element::GetText() const {
    std::string text = JoinChildText();
    if (preserveSpace_) return text;
    return TrimSpace(CollapseSpace(text));
}

Node* Element::Clone(Node* parent) const {
    auto* copy = new Element(parent, name_);
    for (const Attribute* attribute : attributes_) {
        copy->attributes_.push_back(static_cast<Attribute*>(attribute->Clone(copy)));
    }
    // The flag is a field of its own and is not worked out again from the copied attributes, so it
    // has to be carried over.
    copy->preserveSpace_ = preserveSpace_;
    CloneChildrenInto(*copy);
    return copy;
}

// If a name occurs more than once, the first attribute stored is returned.
Attribute& Element::GetAttribute(const std::string& name) const {
    for (Attribute* attribute : attributes_) {
        if (attribute->GetName() == name) return *attribute;
    }
    return NullAttribute();
}

// Never returns a null attribute for a real element: a miss appends an empty attribute that this
// element owns.
Attribute& Element::GetOrAddAttribute(const std::string& name) {
    if (IsNullNode(*this)) return NullAttribute();
    Attribute& found = GetAttribute(name);
    if (!IsNullNode(found)) return found;
    auto* attribute = new Attribute(this, name);
    attributes_.push_back(attribute);
    return *attribute;
}

void Element::AddAttribute(Attribute* attribute) {
    if (attribute == nullptr) return;
    if (IsNullNode(*this)) {
        delete attribute;
        return;
    }
    attributes_.push_back(attribute);
}

// Fills the gap up to the index. With one "b" present and index 2, count starts at 1, two elements
// are appended and the second of them is returned.
Element& Element::GetOrAddElement(const std::string& name, size_t index) {
    if (IsNullNode(*this)) return NullElement();
    size_t count = 0;
    for (Node* child : children_) {
        if (child->GetName() == name && child->IsType(typeElement)) {
            if (count == index) return static_cast<Element&>(*child);
            ++count;
        }
    }
    Element* last = nullptr;
    while (count <= index) {
        last = new Element(this, name);
        children_.push_back(last);
        ++count;
    }
    // Not null here: the search loop returns when it reaches the index, so count was still at or
    // below index and at least one element was made.
    return *last;
}

// ---------------------------------------------------------------- documents

Document::Document() : NodeContainer(&NullElement(), "#document") {}

Document::Document(const std::string& rootName) : Document() {
    // root_ is only a second pointer to a node that children_ owns; deleting through both would
    // free it twice.
    root_ = new Element(this, rootName);
    children_.push_back(root_);
}

std::string Document::GetText() const { return TrimSpace(CollapseSpace(JoinChildText())); }

Node* Document::Clone(Node* /*parent*/) const {
    auto* copy = new Document();
    copy->version_ = version_;
    copy->encoding_ = encoding_;
    copy->standalone_ = standalone_;
    for (const Node* child : children_) {
        Node* cloned = child->Clone(copy);
        copy->children_.push_back(cloned);
        // The root is matched by address while copying, so the clone's root_ points into its own
        // tree and not into this one.
        if (child == root_) copy->root_ = static_cast<Element*>(cloned);
    }
    return copy;
}

// --------------------------------------------------------------- references

EntityRef::EntityRef(Node* parent, const std::string& name)
    : Reference(parent, name), character_(LookupEntity(name)) {}

// Unlike the constructor with a parent, which leaves character_ at 0 for an unknown name, this one
// throws.
EntityRef::EntityRef(const std::string& name) : Reference(&NullElement(), name) {
    character_ = LookupEntity(name);
    if (character_ == 0) throw InvalidRefException(name);
}

Node* EntityRef::Clone(Node* parent) const {
    auto* copy = new EntityRef(parent, name_);
    copy->character_ = character_;
    return copy;
}

// Repeats the lookup for the current name; false means the name is unknown and character_ is now
// 0.
bool EntityRef::Resolve() {
    character_ = LookupEntity(name_);
    return character_ != 0;
}

}  // namespace AdvXMLParser
