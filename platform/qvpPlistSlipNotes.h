// The slips of form read past in the property-list files a program reads
// (qvpPlistSlip: a blank line before the declaration, "--" in a comment,
// text after </plist>, ...), kept to be said once a run. A program reads one
// file many times; its owner is told of each slip once, by the file, the
// line and the slip, and what became of the file: left as it is, or written
// back in the writer's form by a program that replaced it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qvpPlist.h"

// Parses the bytes read from the file at path as qvpPlistParse does, and
// keeps the slips read past in them to be said (qvpTakeFileSlips). A text
// that is refused keeps none: its error says what is wrong.
bool qvpPlistParseFile(const std::string& path, const uint8_t* bytes, size_t size, qvpPlist& out,
                       std::string* error = nullptr, qvpPlistRoot root = qvpPlistRoot::Any);
// The same, the file read whole first (qvpReadWholeFile), as
// qvpPlistReadFile reads it.
bool qvpPlistReadNotedFile(const std::string& path, qvpPlist& out, std::string* error = nullptr,
                           qvpPlistRoot root = qvpPlistRoot::Any);

// A slip kept, and the file it was read in (its path as read).
struct qvpFileSlip {
    std::string path;
    qvpPlistSlip slip;
};
// The slips kept and not yet taken, in the order they were read: of every
// file, or of the file at path only where it is given. Each slip of a file
// is taken once a run however often the file is read; one that an edit
// moved to another line, or a new one, is taken anew.
std::vector<qvpFileSlip> qvpTakeFileSlips(const std::string& path = std::string());
// What the program did to a file with a slip: read it only (the file is
// left as it is), or replaced it whole through the one writer, which writes
// the list in its own form (no comment of the owner's, nor the slip, stays).
enum class qvpSlipFileFate { LeftAsItIs, WrittenBack };
// The one wording of such a note: file as its reader shows it (quoted), the
// slip's line and what, as the reader shows text, and what became of the
// file.
std::string qvpFileSlipNote(const std::string& file, size_t line, const std::string& what,
                            qvpSlipFileFate fate = qvpSlipFileFate::LeftAsItIs);
// Forgets every slip kept and taken (their memory too), for a process that
// reads files without end and never says them, such as a fuzz target.
void qvpForgetFileSlips();
