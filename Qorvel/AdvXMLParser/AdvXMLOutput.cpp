// Serialisation of a document tree to XML text.
#include <array>

#include "AdvXMLParser/AdvXMLParser.h"

namespace AdvXMLParser {

namespace {

// Returns nullptr for a byte that needs no escape. The names are the same five LookupEntity knows,
// so escaped text can be read back. The parameter is unsigned so that bytes above 127 do not
// become negative indexes.
const char* EscapeOf(unsigned char c) {
    static const std::array<const char*, 256> kEscapes = [] {
        std::array<const char*, 256> table{};
        table['<'] = "lt";
        table['>'] = "gt";
        table['&'] = "amp";
        table['\''] = "apos";
        table['"'] = "quot";
        return table;
    }();
    return kEscapes[c];
}

}  // namespace

// An empty write leaves the line-start state as it was.
void OutputContext::Put(const std::string& text) {
    if (text.empty()) return;
    output->append(text);
    atLineStart = 0;
}

void OutputContext::Put(const char* text) { Put(std::string(text)); }

void OutputContext::PutLineFeed() {
    output->push_back('\n');
    atLineStart = 1;
}

// The outermost level gets no indent: depth 1 writes nothing, depth 3 writes the indent string
// twice.
void OutputContext::PutIndent() {
    for (int32_t i = 1; i < depth; ++i) output->append(indent);
    if (depth > 1) atLineStart = 0;
}

void OutputContext::PutEscaped(const std::string& text) {
    if (text.empty()) return;
    for (char ch : text) {
        const char* name = EscapeOf(static_cast<unsigned char>(ch));
        if (name != nullptr) {
            output->push_back('&');
            output->append(name);
            output->push_back(';');
        } else {
            output->push_back(ch);
        }
    }
    atLineStart = 0;
}

// Starts a piece of markup on its own line. Depth is raised even in raw mode, because Close lowers
// it in both modes. Clearing afterMarkup lets an element find out later whether markup was closed
// inside it.
void OutputContext::Open() {
    ++depth;
    if (IsRaw()) return;
    if (!atLineStart) PutLineFeed();
    PutIndent();
    afterMarkup = 0;
}

void OutputContext::Close() {
    --depth;
    afterMarkup = 1;
}

void NodeContainer::Write(OutputContext& context) const {
    for (const Node* child : children_) child->Write(context);
}

void Document::Write(OutputContext& context) const {
    context.Put("<?xml version=\"" + version_ + "\" encoding=\"" + encoding_ + "\"?>");
    if (!context.IsRaw()) context.PutLineFeed();
    NodeContainer::Write(context);
}

void Element::Write(OutputContext& context) const {
    context.Open();
    context.Put("<" + name_);
    for (const Attribute* attribute : attributes_) {
        context.Put(" ");
        attribute->Write(context);
    }
    // Only an element without any child takes the short form. The parser adds an empty text node
    // for <a></a>, so that one keeps both tags, while <a/> has no children.
    if (children_.empty()) {
        context.Put("/>");
        context.Close();
        return;
    }
    context.Put(">");
    NodeContainer::Write(context);
    // The end tag moves to a new line only if child markup was closed inside, so <a>x</a> stays on
    // one line. The indent must come before Close, while depth is still that of this element.
    if (!context.IsRaw() && context.afterMarkup) {
        if (!context.atLineStart) context.PutLineFeed();
        context.PutIndent();
    }
    context.Close();
    context.Put("</" + name_ + ">");
}

void Attribute::Write(OutputContext& context) const {
    context.Put(name_ + "=\"");
    // A value is written as it is: it takes no part in the layout, and
    // collapsing its white space would change what reads back.
    const uint64_t flags = context.flags;
    context.flags |= OutputContext::rawOutput;
    NodeContainer::Write(context);
    // Restoring the saved flags, not just clearing the raw bit, keeps raw mode on when the whole
    // document is written raw.
    context.flags = flags;
    context.Put("\"");
}

void Text::Write(OutputContext& context) const {
    context.PutEscaped(context.IsRaw() ? text_ : CollapseSpace(text_));
}

// Written by name and not as a character, so a reference that was parsed goes out as a reference
// again.
void EntityRef::Write(OutputContext& context) const { context.Put("&" + name_ + ";"); }

// One or two hexadecimal digits: 10 gives &#xA; and 65 gives &#x41;, since 65 >> 4 is 4 and 65 &
// 15 is 1.
void CharRef::Write(OutputContext& context) const {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "&#x";
    if (character_ >= 16) text.push_back(kHex[character_ >> 4]);
    text.push_back(kHex[character_ & 15]);
    text.push_back(';');
    context.Put(text);
}

void Comment::Write(OutputContext& context) const {
    context.Open();
    context.Put("<!--" + text_ + "-->");
    // This sets atLineStart, so a following Open or end tag does not add a blank line.
    if (!context.IsRaw()) context.PutLineFeed();
    context.Close();
}

void Pi::Write(OutputContext& context) const {
    context.Open();
    std::string text = "<?" + name_;
    if (!data_.empty()) text += " " + data_;
    context.Put(text + "?>");
    if (!context.IsRaw()) context.PutLineFeed();
    context.Close();
}

void CData::Write(OutputContext& context) const {
    context.Open();
    context.Put("<![CDATA[" + text_ + "]]>");
    if (!context.IsRaw()) context.PutLineFeed();
    context.Close();
}

}  // namespace AdvXMLParser
