// Fuzzes the property-list reader (XML and binary): whatever it accepts is
// written as XML (or its save says why it cannot be: a date no list holds),
// and that text must load to the same values, with no slip
// of form; the slips of a text read are each on a line of it, in order, each
// kind said once, and a text refused has none. Expat judges every input
// too: a text it reads as a property list, the reader reads, with the same
// values and no slip of form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <expat.h>
#include <memory>
#include <string>

#include "qvFuzzPlistSupport.h"
#include "qvpPlist.h"

namespace {

// Expat's reading of a text, as a tree of elements, built apart from the
// reader: a list where the text is XML without entities of its own (which
// plistlib refuses), its elements those of a property list.
struct Element {
    std::string name, text;
    std::vector<std::unique_ptr<Element>> children;
    bool strayText = false;  // text beside child elements
};
struct ExpatTree {
    std::unique_ptr<Element> root;
    std::vector<Element*> open;
    bool entities = false;
};
void XMLCALL TreeStart(void* data, const XML_Char* name, const XML_Char**) {
    auto* tree = static_cast<ExpatTree*>(data);
    auto element = std::make_unique<Element>();
    element->name = name;
    Element* made = element.get();
    if (tree->open.empty()) tree->root = std::move(element);
    else tree->open.back()->children.push_back(std::move(element));
    tree->open.push_back(made);
}
void XMLCALL TreeEnd(void* data, const XML_Char*) { static_cast<ExpatTree*>(data)->open.pop_back(); }
void XMLCALL TreeText(void* data, const XML_Char* s, int length) {
    auto* tree = static_cast<ExpatTree*>(data);
    if (!tree->open.empty()) tree->open.back()->text.append(s, size_t(length));
}
void XMLCALL TreeEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                        const XML_Char*, const XML_Char*) {
    static_cast<ExpatTree*>(data)->entities = true;
}
void XMLCALL TreeSkipped(void* data, const XML_Char*, int) { static_cast<ExpatTree*>(data)->entities = true; }

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\n") == std::string::npos; }

// The value an element holds, by the form of a property list; false where
// it holds none, and where the oracle makes no claim: dates and data are
// left to the reader's own rules of their text, as are lists nested deeper
// than it reads.
bool ValueOf(const Element& e, qvpPlist& out, size_t depth) {
    if (depth > 200) return false;
    const bool text = e.name == "string" || e.name == "integer" || e.name == "real" || e.name == "date" ||
                      e.name == "data";
    if (text || e.name == "true" || e.name == "false") {
        if (!e.children.empty() || ((e.name == "true" || e.name == "false") && !Blank(e.text))) return false;
        if (e.name == "string") out = qvpPlist::String(e.text);
        else if (e.name == "integer" || e.name == "real") out = qvpPlist::NumberElement(e.text, e.name == "real");
        else if (e.name == "true" || e.name == "false") out = qvpPlist::Boolean(e.name == "true");
        else return false;
        return true;
    }
    if ((e.name != "dict" && e.name != "array") || !Blank(e.text)) return false;
    out = e.name == "dict" ? qvpPlist::MakeDictionary() : qvpPlist::MakeArray();
    for (size_t k = 0; k < e.children.size(); ++k) {
        qvpPlist item;
        if (e.name == "array") {
            if (!ValueOf(*e.children[k], item, depth + 1)) return false;
            out.GetArray().push_back(item);
            continue;
        }
        const Element& key = *e.children[k];
        if (key.name != "key" || !key.children.empty() || k + 1 >= e.children.size()) return false;
        if (!ValueOf(*e.children[++k], item, depth + 1)) return false;
        out.GetDictionary()[key.text] = item;  // a key given twice holds its later value
    }
    return true;
}

// Whether expat reads the text as a property list, and its values.
bool ExpatReads(const uint8_t* data, size_t size, qvpPlist& out) {
    ExpatTree tree;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return false;
    XML_SetUserData(parser, &tree);
    XML_SetElementHandler(parser, TreeStart, TreeEnd);
    XML_SetCharacterDataHandler(parser, TreeText);
    XML_SetEntityDeclHandler(parser, TreeEntity);
    XML_SetSkippedEntityHandler(parser, TreeSkipped);
    const bool xml = XML_Parse(parser, reinterpret_cast<const char*>(data), int(size), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!xml || tree.entities || !tree.root) return false;
    const Element* value = tree.root.get();
    if (value->name == "plist") {
        if (value->children.size() != 1 || !Blank(value->text)) return false;
        value = value->children[0].get();
    }
    return ValueOf(*value, out, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvpPlist value;
    std::string error;
    std::vector<qvpPlistSlip> slips;
    qvpPlist expat;
    const bool expatReads = size > 0 && size < 0x7FFFFFFF && ExpatReads(data, size, expat);
    if (!qvpPlistParse(data, size, value, &error, &slips)) {
        if (!slips.empty()) std::abort();
        if (expatReads) std::abort();  // a list that XML reads, refused
        return 0;
    }
    if (expatReads) {
        // Expat's values, and no word of form (a note on a key given twice
        // aside, which a list that XML reads may hold).
        if (!qvFuzzPlistSame(expat, value)) std::abort();
        for (const qvpPlistSlip& slip : slips)
            if (slip.what.find("given twice") == std::string::npos) std::abort();
    }
    // Each slip stands on a line of the text: no further than its line ends
    // (a byte 0x0A or 0x0D each, which counts a UTF-16 text's too) allow,
    // in the order of their lines, and each kind is said once, so no two
    // slips have the same words.
    const size_t lines = 1 + size_t(std::count(data, data + size, '\n')) + size_t(std::count(data, data + size, '\r'));
    for (size_t k = 0; k < slips.size(); ++k) {
        const qvpPlistSlip& slip = slips[k];
        if (slip.line == 0 || slip.line > lines || slip.what.empty()) std::abort();
        if (k > 0 && (slip.line < slips[k - 1].line)) std::abort();
        for (size_t j = 0; j < k; ++j)
            if (slips[j].what == slip.what) std::abort();
    }
    // One save and one load: the large lists the reader takes cost most in
    // the writing, and only those of a few MB of text are saved.
    if (qvFuzzPlistWeight(value, kQvFuzzPlistSavedWeight) > kQvFuzzPlistSavedWeight) return 0;
    // A value no list can hold as it is (a binary list's date past 2069) is
    // not written: the save says why, and writes nothing.
    qvpPlist again;
    std::string xml, why;
    if (!qvpPlistToXML(value, xml, &why)) {
        if (why.find("which a property list cannot hold") == std::string::npos) std::abort();
        return 0;
    }
    if (!qvpPlistParse(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), again, &error, &slips) ||
        !slips.empty() || !qvFuzzPlistSame(value, again))
        std::abort();
    return 0;
}
