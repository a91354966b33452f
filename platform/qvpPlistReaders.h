// What the property-list readers and the writer share, inside the platform
// layer: the limits every reader keeps, the XML text rules, and the two
// readers qvpPlistParse hands a list to.
#pragma once

#include "qvpPlist.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <plist/plist.h>
#include <string>
#include <string_view>
#include <vector>

// Seconds between 1970-01-01 and 2001-01-01, the epoch of property-list dates.
inline constexpr double kQvpPlistDateEpochOffset = 978307200.0;
inline constexpr int kQvpPlistMaxDepth = 256;
// The written form of a list puts a tab before each value for each level it
// is nested in, so its text grows by the values' depths summed. An XML list
// whose depths sum beyond this is refused, and so is a binary list whose
// save would be, every copy its own, that the save be read back; the
// suite's own files stay far below it.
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

// What the XML writer (qvpPlistToXML) writes of a list, for a reader that
// costs a list before it makes it. Each value takes lines of its own, each
// line after a tab for each level it lies below the root: a value that holds
// no other one line (data one to open, one to close and its base64 text
// between), an array or a dictionary one when empty, else one to open and
// one to close around its values, which lie a level further in, each value
// of a dictionary after its key's line. Around the list stand the
// declaration, the document type and <plist> (kQvpPlistXMLFrame bytes).
struct qvpPlistWritten {
    uint64_t bytes = 0;  // the value's lines written at the root, their tabs within the value counted
    uint64_t lines = 0;  // the lines that take one tab more for each level the value lies deeper
};
inline constexpr uint64_t kQvpPlistXMLFrame = 173;
// A value that holds no other, at the root: exact but for data, whose base64
// lines are counted as eight levels down (at most 1.75 times what is written
// nearer the root). A list costed so comes to what its save writes, but for
// that and a dictionary's key given twice (counted twice, written once).
qvpPlistWritten qvpPlistWrittenLeaf(const qvpPlist& value);

// The most a list may take to write (its XML text, as a save writes it):
// 16 bytes for each byte of the list, 64 KiB at the least. A binary list
// past it is refused as it is read, before anything is made of it.
//
// An XML list's text is the list written out, so its save writes about as
// much as it holds: more only by the tabs before each value (one for each
// level it lies in: kQvpPlistMaxLevels bounds them all, 2 MB), by "&", "<"
// and ">" of a CDATA section written as references (5 bytes for one) and by
// a single-byte encoding's letters written as two bytes of UTF-8: at most 5
// bytes for each byte of its text and 2 MB of tabs. A binary list refers to
// its objects by number, one object as often as it likes, and each reference
// is written whole: it is costed by its objects (qvpPlistWrittenLeaf) and
// refused past the bound.
//
// The bound is one every real settings file meets, and one under which every
// command stays well within a second. Python's plistlib writes a binary list
// sharing equal texts (the numbers, the dates of one day, a display's
// identity with its profile's name), libplist's plistutil one that shares
// fewer. The calibrator's records written so, of identities as short as
// "Q_P_1": 117 records of one day take 4.6 KB and write 65.7 KB, 14.2 bytes
// for each byte, the most of any store (up to 255 objects a reference takes
// one byte); 500 to 1,100 records take 33 to 69 KB, 8.6 to 8.9. Of
// identities as the calibrator names them ("QVL_Qorvel Proof_QP00001"): 110
// records take 6.8 KB, 9.9; 631 to 5,000 7.0 to 7.3. plistutil's stores
// write 5.3 to 7.5, a set-up file of up to 138 displays sharing their panels'
// values 9.5 at the most; the system settings and a display's own file stay
// under 64 KiB. A file under 64 KiB thus writes 1 MiB at the most: over the
// densest such file (65,000 references of one byte to true, six levels down:
// 64 KiB that write 1.0 MB; what a run makes of it is now refused) as the
// records, the system settings or a display's own file, a calibration
// (Release) took 0.3 s of CPU and 63 MB, a check 0.1 s and 45 MB, "settings
// show" less. What a list writes does not bound what its values cost to
// make: qvpPlistTreeLimit and qvpPlistRunLimit bound that.
//
// The bound grows with the list, as what an XML list writes grows with its
// text: no list is refused for its size alone. A records store of 20,000
// displays as plistlib writes it (1.8 MB) writes 12.3 MB, 7.0 bytes for each
// byte, as its XML does; a save of it costs what a save of that XML costs.
// (The bound was once 8 MiB at the most, which kept such a store aside as
// damaged where its XML was read.)
inline constexpr uint64_t kQvpPlistWrittenPerByte = 16;
inline constexpr uint64_t kQvpPlistWrittenLeast = 65536;
inline uint64_t qvpPlistWrittenLimit(size_t size) {
    return std::max<uint64_t>(kQvpPlistWrittenLeast, kQvpPlistWrittenPerByte * uint64_t(size));
}
inline std::string qvpPlistTooLargeToWrite(uint64_t written, size_t size) {
    return "a list that would take " + std::to_string(written) + " bytes to write, more than the " +
           std::to_string(qvpPlistWrittenLimit(size)) + " that a list of " + std::to_string(size) +
           " bytes may take (" + std::to_string(kQvpPlistWrittenPerByte) + " for each of its bytes, " +
           std::to_string(kQvpPlistWrittenLeast) + " at the least)";
}

// A block of bytes as glibc's allocator hands it out: its header and the
// bytes rounded up to 16, 32 at the least.
constexpr uint64_t qvpPlistBlock(uint64_t bytes) { return std::max<uint64_t>(32, (bytes + 8 + 15) / 16 * 16); }

// What a tree takes in memory, as the readers count it for the lists
// qvpPlistParse keeps: a value in an array; an entry of a dictionary, the
// map's node around its key and value, as glibc's allocator rounds it; an
// array or dictionary itself; a text or data, which its copies share as
// they share an array: its holder, and the bytes of a text of more than 15
// and of data of any. A key's text is its entry's own, its bytes past 15 on
// the heap besides.
inline constexpr uint64_t kQvpPlistItemMemory = sizeof(qvpPlist);
inline constexpr uint64_t kQvpPlistEntryMemory = qvpPlistBlock(4 * sizeof(void*) + sizeof(std::string) + sizeof(qvpPlist));
inline constexpr uint64_t kQvpPlistContainerMemory = sizeof(qvpPlist::Array) + sizeof(qvpPlist::Dictionary) + 32;
inline uint64_t qvpPlistHeapMemory(size_t length) { return length > 15 ? length + 32 : 0; }
inline constexpr uint64_t kQvpPlistTextMemory = qvpPlistBlock(sizeof(size_t) + sizeof(std::string));
inline constexpr uint64_t kQvpPlistDataMemory = qvpPlistBlock(sizeof(size_t) + sizeof(std::vector<uint8_t>));
inline uint64_t qvpPlistHeapMemory(const qvpPlist& value) {
    if (value.GetType() == qvpPlistType::Data)
        return value.GetData().empty() ? 0 : kQvpPlistDataMemory + value.GetData().size() + 32;
    const size_t length =
        value.IsString() || value.HasNumberText() || value.HasDateText() ? value.GetString().size() : 0;
    return length ? kQvpPlistTextMemory + qvpPlistHeapMemory(length) : 0;
}

// The most a list's tree may take in memory, each of its values its own (as
// qvpPlistItemMemory and the rest count it, every copy of a value a binary
// list refers to more than once counted whole): 8 MiB and 40 bytes for each
// byte of the list. A binary list past it is refused as it is read, before
// anything is made of it.
//
// A save is not all a list costs: what a program makes of it is made of each
// value it holds (a record of each dictionary, a copy of each it changes),
// and a value that takes little to write may take much more to make. The
// densest binary lists under 64 KiB that the bound on what they write
// admits, 64,000 references to one empty array or dictionary (which write
// no more than as many to true), made a calibration (Release) over them as
// the records take 0.70 s of CPU and 90 MB when they were read; 65,000 to
// true 0.40 s and 68 MB. Their trees take 10.2 MB and 3.6 MB as counted
// here: qvpPlistRunLimit refuses both (what a run makes of a list of a few
// objects).
//
// What a list's tree may take grows with the list, so that no list is
// refused for its size alone, as no XML list is: what is bounded is what a
// byte of it may make, the blow-up of a binary list's references, each of
// which makes a copy of the value it refers to for a byte or a few. 40 bytes
// of tree for each byte is more than a byte of XML text makes at its densest
// (an empty dictionary after another, 7 bytes that make 160 as counted here:
// 23 for each), so that every binary list whose tree takes no more for each
// of its bytes than an XML text may is read; and more than a byte of any
// records store Python's plistlib writes, whatever its count, its texts
// counted whole for each copy: of records as the stores hold them, 28 up to
// 32,000 records (6,000 in 528 KB make 15.1 MB, 20,000 in 1.76 MB 50.2 MB),
// 18 past them (references of 4 bytes); of identities as short as "Q_P_1",
// 34 (20,000 records in 1.41 MB make 46.9 MB, of which their reading holds
// 35.5, a text shared by its copies). Copies of one value by references of
// a byte make 56 for each byte, and are refused: a list of 1 MiB that
// refers to one true over and over (a tree of 59 MB; at 104 bytes a value,
// 109 MB took a calibration over it as the records 2.4 s of CPU and
// 454 MB), one of 3 MiB (176 MB), each at once (Release: "settings show"
// 0.03 s of CPU and 19 MB, what it takes over a small store). References
// of 2 and 4 bytes to one true make 28 and 14 for each byte, within this
// bound, and are refused for what a run would make of them
// (qvpPlistRunLimit, which bounds every list more closely where its
// objects are few).
inline constexpr uint64_t kQvpPlistTreeBase = uint64_t(8) << 20;
inline constexpr uint64_t kQvpPlistTreePerByte = 40;
inline uint64_t qvpPlistTreeLimit(size_t size) { return kQvpPlistTreeBase + kQvpPlistTreePerByte * uint64_t(size); }
inline std::string qvpPlistTooLargeInMemory(uint64_t memory, size_t size) {
    return "a list whose values would take " + std::to_string(memory) + " bytes of memory, more than the " +
           std::to_string(qvpPlistTreeLimit(size)) + " that a list of " + std::to_string(size) + " bytes may take (" +
           std::to_string(kQvpPlistTreeBase) + " and " + std::to_string(kQvpPlistTreePerByte) +
           " for each of its bytes)";
}

// A binary list within every bound that finds too little memory left to be
// read (a process held to less, a machine short of it).
inline std::string qvpPlistNoMemoryToRead(size_t size) {
    return "not enough memory to read a list of " + std::to_string(size) + " bytes";
}

// What a save makes of a list beside its tree (qvpPlistToXML): libplist's
// nodes of every value, each copy of a shared one its own, and the text,
// held twice at the most (libplist's and the one handed on). The nodes are
// counted as libplist 2.2 takes them of glibc's allocator, each block
// rounded as the allocator rounds it (qvpPlistBlock): a value's node and
// its data, 96 bytes; a block of its own for a text's copy, a key's, data's
// bytes and a number's mark (qvpPlistSavedLeaf); the list of what an array
// or a dictionary holds, 32 once it holds any; the lookup of an array of
// more than 100 items, 8 bytes an item, 128 items at a time; the table of a
// dictionary of more than 250 keys, 4,096 lists (32 KiB) and 32 bytes a key.
// libplist sizes its text's buffer before it writes, up to 8 bytes a value
// beyond what it writes (counted with each node).
inline constexpr uint64_t kQvpPlistNodeMemory = 96 + 8;
inline constexpr uint64_t kQvpPlistChildrenMemory = 32;
inline constexpr uint64_t kQvpPlistLookupFrom = 101;
inline constexpr uint64_t kQvpPlistLookupStep = 128;
inline constexpr uint64_t kQvpPlistTableFrom = 251;
inline constexpr uint64_t kQvpPlistTableMemory = 32816;
inline constexpr uint64_t kQvpPlistTableKeyMemory = 32;
// What libplist takes for an array of n items or a dictionary of n keys, the
// nodes of what it holds aside.
inline uint64_t qvpPlistArrayNodes(uint64_t n) {
    const uint64_t lookup = (n + kQvpPlistLookupStep - 1) / kQvpPlistLookupStep * kQvpPlistLookupStep;
    return kQvpPlistNodeMemory + (n ? kQvpPlistChildrenMemory : 0) +
           (n >= kQvpPlistLookupFrom ? 32 + qvpPlistBlock(8 * lookup) : 0);
}
inline uint64_t qvpPlistDictionaryNodes(uint64_t n) {
    return kQvpPlistNodeMemory + (n ? kQvpPlistChildrenMemory : 0) +
           (n >= kQvpPlistTableFrom ? kQvpPlistTableMemory + n * kQvpPlistTableKeyMemory : 0);
}
// A key's node: the node and the key's copy.
inline uint64_t qvpPlistKeyNode(size_t length) { return kQvpPlistNodeMemory + qvpPlistBlock(length + 1); }
// A number the save hands libplist as a mark in a text (a number element's
// text, a real libplist cannot write, a date's text): the mark's copy, its
// place in the save's list of marks (which grows by doubling), and the
// mark's <string> line in libplist's text and its copy, put back as the
// element after (qvpPlistToXML); a text of more than 15 bytes takes its
// bytes on the heap besides.
inline constexpr uint64_t kQvpPlistMarkMemory = 48 + 80 + 2 * 64;
// What a value that holds no other makes in the save, its node with it
// (qvpPlist.cpp).
uint64_t qvpPlistSavedLeaf(const qvpPlist& value);

// libplist sets each key of a dictionary by comparing it with the keys set
// before it: each of them while it holds 250 or fewer, then those of the
// key's list in its table, twice (to look for it, then to place it), the
// list being the low 12 bits of the key's hash (qvpPlistKeyHash). A
// dictionary of many keys whose hashes meet in a few lists takes time that
// grows as the square of its keys, for little memory, and is bounded apart
// from what a list makes: a comparison of one of the first 250 keys (at
// hand together) is a step, one in a list of the table (whose entries lie
// apart in memory) 8. A list's save may take 1,048,576 steps and 4 for each
// byte of the list, 134,217,728 at the most (2,700 keys whose hashes meet in
// one list, 58 million steps, took 0.07 s of CPU). The densest records
// stores (their identities in the one dictionary of as many keys, each
// record a dictionary of 12) take 1.3 to 2.2 steps for each byte: 3,000
// records 0.32 million, 20,000 2.2 million, 50,000 8.2 million, 100,000 26
// million; the suite's other lists hold dictionaries of a few dozen keys.
// The bound was once 16,777,216 steps and 16 for each byte: a calibration
// saves the records up to four times, and over copies of a dictionary of
// 250 keys that took their steps to that bound (beside integers, within
// every bound on memory) it took more CPU than over the densest records
// store of the list's size (0.57 to 0.59 s to 0.55 to 0.56 at 0.21 MB).
inline constexpr uint64_t kQvpPlistTableStep = 8;
inline constexpr uint32_t kQvpPlistTableLists = 4096;
inline constexpr uint64_t kQvpPlistComparisonsBase = uint64_t(1) << 20;
inline constexpr uint64_t kQvpPlistComparisonsPerByte = 4;
inline constexpr uint64_t kQvpPlistComparisonsMost = uint64_t(1) << 27;
inline uint32_t qvpPlistKeyHash(std::string_view key) {
    uint32_t hash = 5381;  // djb2, over the key's bytes as signed chars
    for (const char c : key) hash = hash * 33 + uint32_t(int32_t(static_cast<signed char>(c)));
    return hash;
}
// The steps of the first keys of a dictionary of n keys; those of its table
// are counted from its lists.
inline uint64_t qvpPlistScanSteps(uint64_t n) {
    const uint64_t first = std::min<uint64_t>(n, kQvpPlistTableFrom - 1);
    return first * (first ? first - 1 : 0) / 2;
}
inline uint64_t qvpPlistComparisonsLimit(size_t size) {
    return std::min(kQvpPlistComparisonsMost, kQvpPlistComparisonsBase + kQvpPlistComparisonsPerByte * uint64_t(size));
}
inline std::string qvpPlistTooSlowToSave(uint64_t steps, size_t size) {
    return "a list whose save would take " + std::to_string(steps) + " steps to set its keys, more than the " +
           std::to_string(qvpPlistComparisonsLimit(size)) + " that a list of " + std::to_string(size) +
           " bytes may take (" + std::to_string(kQvpPlistComparisonsBase) + " and " +
           std::to_string(kQvpPlistComparisonsPerByte) + " for each of its bytes, " +
           std::to_string(kQvpPlistComparisonsMost) + " at the most)";
}

// The most a binary list may make in a run, its tree and its save, every
// copy its own (as qvpPlistTreeLimit counts a tree, and as above): what the
// densest records store of its size makes, which Python's plistlib writes
// of the records as the calibrator writes them (12 texts; the display's
// identity its record's key, its "MonI" and its "Prof", the one object of
// the record besides the dictionary; every other text shared). A binary
// list past it is refused as it is read, before anything is made of it.
//
// What a run makes of a list is its tree, held while the list is saved,
// and the save: libplist's nodes, about 100 bytes for each value, which a
// list that refers to one value over and over makes for a byte or two
// each. What is counted comes to what a run takes or more: the heap at its
// peak, reading and saving (Release), a records store of 50,000 314 MB of
// the 352 MB counted (its texts, which their copies share, counted whole
// for each); 1,696,413 references to true beside 108,632 integers, 325 MB
// of 339 MB; 1,495,433 to one text beside 132,773 integers, 402 MB of
// 487 MB.
//
// A store's references take the bytes that number its objects (1 up to 256
// of them, 2 up to 65,536, then 4), and every object of its own is a copy
// or more: so what it makes is bounded by its size, by the width of its
// references and by its objects. What a list may make is the least of:
// - 2 MiB and 102 bytes for each byte of the list where its references take
//   1 or 2 bytes, 59 where they take more (the densest stores, of
//   identities as short as "Q_P_1", make 100.0 and 57.4 for each byte:
//   20,000 records in 1.41 MB 141.0 MB, 66,900 in 8.22 MB 471.6 MB);
// - 2 MiB, 3,200 bytes for each object the list holds and 12 for each of
//   its bytes (a record makes 6,336 bytes and 11.7 for each of its bytes,
//   whatever its identity's length: 32,700 records of identities of 59
//   letters, references of 2 bytes, in 4.02 MB 254.0 MB);
// - 512 MiB and 12 bytes for each byte of the list, more than any store of
//   records an XML list may hold makes: a record of 12 values lies 25
//   levels deep in all (itself a level down, its values two), so that
//   kQvpPlistMaxLevels holds a store to 80,000 records, and a record makes
//   6,336 bytes and 12 for each byte of its texts (80,000 records of
//   identities as short as "Q_P_1", 9.83 MB, make 564.0 MB; of identities
//   as the calibrator names them, 14.0 MB, 589.5 MB). It holds past 11.3
//   MB (references of 4 bytes): at 20 MB the costliest list of references
//   to one text it admits (1,340,000 beside 200,000 integers) took 595 MB
//   and 1.26 s of CPU reading and saving (Release), a store of 80,000
//   records with their profiles' paths (18.7 MB) 561 MB and 1.63 s. The
//   bound was once 512 MiB alone, more than a store of 50,000 records makes
//   (352 to 368 MB, 6.1 to 8.2 MB): it kept aside a store of 80,000 whose
//   XML was read.
// The costliest lists of copies of one value (their objects as many as let
// the bound allow the most), as against the densest stores of their size,
// took at their peak, reading and saving, 120.6 MB of heap to 127.9 at
// 1.41 MB, 202.6 to 209.8 at 2.81 MB, 297.0 to 317.7 at 6.14 MB and 402.1
// to 425.3 at 8.22 MB (at 0.21 MB 19.2 to 19.0, within the 2 MiB); at
// 4.02 MB, where the bound by objects holds for references of 2 bytes,
// 248.9 to 225.0: 1,320,114 references to true in the root array, against
// a store whose texts their copies share, which this bound counts whole.
// No reader of the suite's files makes that tree: each takes a dictionary
// alone, and is handed a root array by its kind (qvpPlistRoot). In a
// dictionary the same references lie two levels down and more, where
// kQvpPlistMaxLevels holds them to 935,000, and a records store so made
// took every command less CPU and memory than the densest store of its
// size (a calibration 290 MB to 353 at 4.02 MB). A list of references of a
// byte, which number 256
// objects at the most, makes 3 MB and 12 for each byte; one of references
// of 2 bytes no more than 212 MB and 12 for each byte (65,536 objects).
inline constexpr uint64_t kQvpPlistRunBase = uint64_t(2) << 20;
inline constexpr uint64_t kQvpPlistRunPerByteNarrow = 102;  // references of 1 or 2 bytes
inline constexpr uint64_t kQvpPlistRunPerByteWide = 59;     // references of more
inline constexpr uint64_t kQvpPlistRunPerObject = 3200;
inline constexpr uint64_t kQvpPlistRunPerByteBeside = 12;  // with kQvpPlistRunPerObject, and kQvpPlistRunMost
inline constexpr uint64_t kQvpPlistRunMost = uint64_t(512) << 20;
inline uint64_t qvpPlistRunPerByte(size_t referenceSize) {
    return referenceSize <= 2 ? kQvpPlistRunPerByteNarrow : kQvpPlistRunPerByteWide;
}
// A list of size bytes that holds objects objects, referred to by
// references of referenceSize bytes.
inline uint64_t qvpPlistRunLimit(size_t size, uint64_t objects, size_t referenceSize) {
    const uint64_t bySize = kQvpPlistRunBase + qvpPlistRunPerByte(referenceSize) * uint64_t(size);
    const uint64_t byObjects = kQvpPlistRunBase + kQvpPlistRunPerObject * std::min<uint64_t>(objects, uint64_t(1) << 40) +
                               kQvpPlistRunPerByteBeside * uint64_t(size);
    const uint64_t most = kQvpPlistRunMost + kQvpPlistRunPerByteBeside * uint64_t(size);
    return std::min({most, bySize, byObjects});
}
inline std::string qvpPlistTooCostlyToSave(uint64_t memory, size_t size, uint64_t objects, size_t referenceSize) {
    return "a list whose values and their save would take " + std::to_string(memory) +
           " bytes of memory, more than the " + std::to_string(qvpPlistRunLimit(size, objects, referenceSize)) +
           " that a list of " + std::to_string(size) + " bytes, " + std::to_string(objects) +
           " objects and references of " + std::to_string(referenceSize) + (referenceSize == 1 ? " byte" : " bytes") +
           " may take (the least of " + std::to_string(kQvpPlistRunBase) + " and " +
           std::to_string(qvpPlistRunPerByte(referenceSize)) + " for each of its bytes, " +
           std::to_string(kQvpPlistRunBase) + " and " + std::to_string(kQvpPlistRunPerObject) +
           " for each object and " + std::to_string(kQvpPlistRunPerByteBeside) + " for each byte, and " +
           std::to_string(kQvpPlistRunMost) + " and " + std::to_string(kQvpPlistRunPerByteBeside) + " for each byte)";
}

// A binary property list (bplist00) as qvpPlistParse reads it, refused
// where its copies would take more to write than qvpPlistWrittenLimit
// allows, more in memory than qvpPlistTreeLimit, or with their save more
// than qvpPlistRunLimit, and where too little memory is left to read it
// (qvpPlistNoMemoryToRead). held: what the tree
// read takes in memory, each array and dictionary counted once (its copies
// share it). whole: false where root asked for a dictionary and the list's
// root array was handed on as an empty one, its tree not made.
bool qvpPlistReadBinary(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error, uint64_t& held,
                        qvpPlistRoot root, bool& whole);
// An XML property list (UTF-8, UTF-16, or the single-byte encoding its
// declaration names) as qvpPlistParse reads it (qvpPlistReadings.cpp): as
// expat reads it where expat reads it; else by the readings its slips
// allow, each read as a well-formed text is, the list read only where
// every reading that reads gives the same values. slips: the slips of form
// read past, in the order of their lines.
bool qvpPlistReadXML(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                     std::vector<qvpPlistSlip>* slips);
// For tests: each comment's ends tried last first, so that a test can see
// that no verdict and no word hangs on which reading was made first.
void qvpPlistReadingsLastFirstForTesting(bool lastFirst);

// What the XML readers share (qvpPlistXMLText.cpp).
// The UTF-8 text of a UTF-16 one (its byte-order mark left out): false,
// with why, where it holds no text (a byte left over, a surrogate without
// its pair).
bool qvpPlistFromUTF16(const uint8_t* bytes, size_t size, bool bigEndian, std::string& out, std::string& why);
// Whether a list's bytes are UTF-16 as expat tells it, and how: by its
// byte-order mark (skip: its bytes), or without one by the NUL beside each
// of its first two characters, ASCII ("<?", "<p").
struct qvpPlistUTF16Form {
    bool utf16 = false, bigEndian = false, mark = false;
    size_t skip = 0;
};
inline qvpPlistUTF16Form qvpPlistUTF16Of(const uint8_t* bytes, size_t size) {
    const bool markBE = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    const bool markLE = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool bareBE = size >= 4 && bytes[0] == 0 && bytes[1] != 0 && bytes[2] == 0 && bytes[3] != 0;
    const bool bareLE = size >= 4 && bytes[0] != 0 && bytes[1] == 0 && bytes[2] != 0 && bytes[3] == 0;
    return {markBE || markLE || bareBE || bareLE, markBE || bareBE, markBE || markLE, markBE || markLE ? 2u : 0u};
}
// XML's blanks: space, tab, LF, CR.
bool qvpPlistXMLSpace(char c);
// A name or a text of the list as a message shows it: cut after 40 bytes
// (at a character's start), each character no one sees in it named as
// <U+000A>, the one way every message of the suite shows one: a control
// character (a tab, a line end, a NUL; a CR, a "&#13;", which would send a
// terminal's cursor back over the message), so that no message holds one,
// and a blank that no one sees as other than a space (a no-break space,
// U+00A0); a byte that is no UTF-8 as <byte D7>; a text quoted.
std::string qvpPlistNameShown(std::string_view name);
std::string qvpPlistShown(std::string_view text);
// The words of a key a dictionary holds more than once, times in all, on
// the line first first and on the line last last, whose value is read.
inline std::string qvpPlistKeyTwiceWords(std::string_view key, size_t first, size_t last, size_t times) {
    const std::string read = ": the value on line " + std::to_string(last) + " is read";
    if (times <= 2)
        return "the key " + qvpPlistShown(key) + " given twice, on lines " + std::to_string(first) + " and " +
               std::to_string(last) + read;
    return "the key " + qvpPlistShown(key) + " given " + std::to_string(times) + " times, from line " +
           std::to_string(first) + " to line " + std::to_string(last) + read;
}
// The bytes of a <data> element's base64 text: blanks (space, tab, line
// ends) anywhere, "=" only at its end; false for anything else.
bool qvpPlistBase64(const std::string& text, std::vector<uint8_t>& out);
// The seconds since 2001-01-01 00:00:00 UTC of a <date> element's text,
// as property lists write it: 2024-12-30T09:13:20Z, the later parts
// optional from the month on (2024-12Z), blanks around it.
bool qvpPlistDateText(const std::string& text, double& seconds);
// What a text stands for where no value belongs (between two values, around
// the list's value in <plist>, between a key and its value): blanks alone
// (XML's); blanks a person does not tell from them (a no-break space, a CR
// by reference), read as blanks wherever they stand; marks a hand edit left
// (a quote, typographic ones too, a dash, an en or em dash, an ellipsis, a
// middle dot or a bullet: punctuation and blanks, never "<", ">" or "&"),
// read past between two values; or words (a letter, a digit, any other
// character), which may be a value meant.
enum class qvpPlistStrayText { Blanks, UnseenBlanks, Marks, Words };
qvpPlistStrayText qvpPlistStrayTextKind(std::string_view text);
// The fault of a text where no value may stand: "the text "later"
// outside a value", its blanks around it left out.
std::string qvpPlistOutsideAValue(std::string_view text);
// The note of a stray text read past ("the text "'" between two values,
// read past"; blanks no one sees between a key and its value, where
// afterKey, "... between a key and its value, read as blanks"), or empty
// for blanks and words.
std::string qvpPlistStrayTextNote(std::string_view text, bool afterKey = false);

// A value as a message shows it (qvpPlistValues.cpp): a text quoted, a
// number by its text, "not there" for none.
std::string qvpPlistValueShown(const qvpPlist* v);
// The slip of a number's text in the element (a <real>, an <integer>, or a
// <string> read as a number) where blanks no one tells from a space stand
// around it, which qvpNumberFromText reads past as Python's float() does (a
// web page's copy puts a no-break space around a number): "the number
// "<U+00A0>320<U+00A0>" of a <real>, the blanks no one sees around it read
// as blanks"; empty for any other text (XML's blanks alone, no number).
std::string qvpPlistNumberBlanksNote(std::string_view text, std::string_view element);
// The settings two values differ in, as a message names them: within the
// dictionary or array where they part (the one that both hold and differ
// within alone, from the root down), each key (entry) that one holds and
// the other lacks, or that both hold with other values.
struct qvpPlistDifference {
    std::string where;  // the path to it: "\"Monitors\", entry 2, \"Cali\""; "the list" at the root
    const qvpPlist* a = nullptr;
    const qvpPlist* b = nullptr;
    std::string key;        // the key it is held under, or its array is (empty: none, the list's root)
    bool withheld = false;  // it lies under a credential's key: no message shows it
};
std::vector<qvpPlistDifference> qvpPlistDifferences(const qvpPlist& a, const qvpPlist& b);

// A value of a difference as a message shows it: one under a credential's
// key as withheld.
std::string qvpPlistDifferenceShown(const qvpPlistDifference& d, const qvpPlist* v);
// A message about a text with every credential's value that the text holds
// (the text of a <string> after a credential's <key>, or the text that
// stands in its place, as held and as its entities read) shown as
// "(withheld)" where the message quotes it.
std::string qvpPlistWithoutCredentials(std::string message, std::string_view text);

// windows-1252's characters from 0x80 to 0x9F (0: none, a hole).
inline constexpr uint16_t kQvpPlistWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A text as expat reads it (qvpPlistExpatReader.cpp): Read, its values in
// out; NotXML, expat refuses it (or the reading stopped at a limit of the
// readers, which the reader of form names); NotAList, XML that holds no
// property list, why says where.
enum class qvpPlistExpatOutcome { Read, NotXML, NotAList };
qvpPlistExpatOutcome qvpPlistReadExpat(const uint8_t* bytes, size_t size, qvpPlist& out, std::string& why,
                                            std::vector<qvpPlistSlip>& slips);
// A text expat refuses, read by the reader of form (qvpPlistFormReader.cpp):
// XML as it is written, the slips of form that leave the list plain read
// past and noted. Every comment ends at its first "-->", as the readings
// of a text leave them (what a comment's slips allow is decided by its
// readings, not here). What it made of the text:
// - Read: the list in out, its slips of form in slips; mends, those of
//   them that mend the list's structure (an end tag written twice,
//   "</plist>" lost; a copy of the list after its end is none).
// - Refused: error says why; faultLine, the line of the fault (0 where the
//   text is cut short, or the fault has no line).
// - CopiesDiffer: refused for the list written again after its end with
//   other values (error says where), out holding the first copy's.
struct qvpPlistFormReading {
    enum class Outcome { Read, Refused, CopiesDiffer };
    Outcome outcome = Outcome::Refused;
    size_t faultLine = 0;
    // Where the fault stands: in the bytes given, or a UTF-16 text's UTF-8
    // text (its byte-order mark left out).
    size_t faultAt = 0;
    std::vector<qvpPlistSlip> mends;
};
qvpPlistFormReading qvpPlistReadForm(const uint8_t* bytes, size_t size, qvpPlist& out, std::string* error,
                                     std::vector<qvpPlistSlip>* slips);
// Whether an encoding's name, as a declaration gives it, is one of the
// names of windows-1252 the reader of form knows ("windows-1252",
// "cp1252", ...).
bool qvpPlistNamesWindows1252(std::string_view name);
