// Parses arbitrary bytes as XML. A document that parses is read out (text of
// every node), written in both layouts, and the raw writing must parse again.
// Parse errors are expected; nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "AdvXMLParser/AdvXMLParser.h"

using namespace AdvXMLParser;

namespace {

void Walk(const Node& node) {
    (void)node.GetText();
    (void)node.GetValue();
    if (node.IsType(typeElement)) {
        const auto& element = static_cast<const Element&>(node);
        for (const Attribute* attribute : element.GetAttributes()) (void)attribute->GetText();
        (void)element.FindChild("a", 1, typeElement).GetText();
        for (const Node* child : element.GetChildren()) Walk(*child);
    } else if (node.IsType(typeDocument)) {
        for (const Node* child : static_cast<const Document&>(node).GetChildren()) Walk(*child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser's character-test line goes to standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    Parser parser;
    std::unique_ptr<Document> document;
    try {
        document.reset(parser.Parse(reinterpret_cast<const char*>(data), static_cast<int32_t>(size)));
    } catch (const ParsingException& e) {
        if (e.GetErrorCode() == 0 || e.GetErrorCode() > 44) __builtin_trap();
        return 0;
    }
    Walk(*document);
    std::string formatted;
    OutputContext pretty(formatted);
    document->Write(pretty);
    std::string raw;
    OutputContext plain(raw, nullptr, OutputContext::rawOutput);
    document->Write(plain);
    try {
        std::unique_ptr<Document> again(parser.Parse(raw.data(), static_cast<int32_t>(raw.size())));
        if (again->GetRoot()->GetText() != document->GetRoot()->GetText()) __builtin_trap();
    } catch (const ParsingException&) {
        __builtin_trap();
    }
    return 0;
}
