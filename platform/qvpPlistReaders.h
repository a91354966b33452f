// What the property-list readers and the writer share, inside the platform
// layer: the limits every reader keeps, the XML text rules, and the two
// readers qvpPlistParse hands a list to.
#pragma once

#include "qvpPlist.h"

#include <cstddef>
#include <cstdint>
#include <plist/plist.h>
#include <string>

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
inline constexpr double kQvpPlistDateEpochOffset = 978307200.0;
inline constexpr int kQvpPlistMaxDepth = 256;
// The written form of a list puts a tab before each value for each level it
// is nested in, so its text grows by the values' depths summed, and libplist
// grows the text it writes by copying it: a list 250 levels deep around
// 100,000 numbers would take minutes to save. Lists whose depths sum beyond
// this are refused; the suite's own files stay far below it.
inline constexpr size_t kQvpPlistMaxLevels = 2000000;
inline std::string qvpPlistTooManyLevels() {
    return "property list too large: its values lie more than " + std::to_string(kQvpPlistMaxLevels) +
           " levels deep in all";
}

struct qvpPlistNodeHolder {
    plist_t node = nullptr;
    ~qvpPlistNodeHolder() {
        if (node) plist_free(node);
    }
};

void qvpPlistAppendUTF8(std::string& out, unsigned long c);
// Whether c may stand in an XML text (XML 1.0's Char): a tab, a line end,
// or a character from U+0020 on, but the surrogates, U+FFFE and U+FFFF.
bool qvpPlistXMLChar(uint32_t c);
inline constexpr uint32_t kQvpPlistNoUTF8 = 0xFFFFFFFF;
// Where text stops being XML characters written in UTF-8, or npos;
// character: the character XML does not allow found there, or
// kQvpPlistNoUTF8 for bytes that are no UTF-8.
size_t qvpPlistNotXMLText(const char* text, size_t length, uint32_t& character);
// A character as a message names it: U+0001.
std::string qvpPlistCharacterName(uint32_t c);

// A binary property list (bplist00) as qvpPlistParse reads it. The last
// four lists read (of 1 MiB at most) are kept: the same bytes read again
// give a copy of the tree read before, which shares it.
bool qvpPlistReadBinary(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error);
// An XML property list (UTF-8, UTF-16 after its byte-order mark, or the
// single-byte encoding its declaration names) as qvpPlistParse reads it.
// slips: the slips of form read past, in the order of their lines.
bool qvpPlistReadXML(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                     std::vector<qvpPlistSlip>* slips);
