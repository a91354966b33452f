// What the platform layer's test programs share: a scratch folder of the
// program's own and a Python script run in it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "qvTestTempFolder.h"
#include "qvpPlist.h"
#include "qvpPlistReaders.h"

// The program's scratch folder, made at its first use and removed at its end.
inline std::string Scratch() {
    // Kept on the heap so that it outlives the removal at the program's end.
    static const std::string* const dir = [] {
        std::string pattern = qvTestTempPattern("qvptest.XXXXXX");
        const std::string* made = new std::string(::mkdtemp(pattern.data()));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Scratch(), ignored);
        });
        return made;
    }();
    return *dir;
}

// What a Python script prints (its errors too); it has two minutes.
inline std::string RunPython(const std::string& script) {
    std::string path = Scratch() + "/script.py";
    std::ofstream(path) << script;
    FILE* p = ::popen(("timeout 120 /usr/bin/python3 " + path + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// The UTF-16 text (its byte-order mark first, where asked) of a UTF-8 one.
inline std::string Utf16(const std::string& utf8, bool bigEndian, bool mark = true) {
    std::string out;
    const auto unit = [&](uint32_t u) {
        out += bigEndian ? char(u >> 8) : char(u & 0xFF);
        out += bigEndian ? char(u & 0xFF) : char(u >> 8);
    };
    if (mark) unit(0xFEFF);
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = utf8[i];
        const size_t more = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        uint32_t value = more ? c & (0x3F >> more) : c;
        for (size_t k = 1; k <= more; ++k) value = value << 6 | (utf8[i + k] & 0x3F);
        i += more + 1;
        if (value >= 0x10000) {
            unit(0xD800 + ((value - 0x10000) >> 10));
            unit(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            unit(value);
        }
    }
    return out;
}

// The slips a reading said, as one text: "line 3: ...; line 5: ...".
inline std::string SlipsSaid(const std::vector<qvpPlistSlip>& slips) {
    std::string said;
    for (const qvpPlistSlip& slip : slips)
        said += (said.empty() ? "line " : "; line ") + std::to_string(slip.line) + ": " + slip.what;
    return said;
}

// All a read of a text says, as one text: its message where it is refused,
// else its values and each slip with its line.
inline std::string WordsOf(bool read, const qvpPlist& out, const std::string& error,
                           const std::vector<qvpPlistSlip>& slips) {
    return read ? "read: " + qvpPlistToXML(out) + SlipsSaid(slips) : "refused: " + error;
}
// The same of a text read with each comment's ends tried last first: a row
// that compares the two sees whether a verdict or a word hangs on which
// reading was made first.
inline std::string WordsReadLastFirst(const std::string& bytes) {
    qvpPlistReadingsLastFirstForTesting(true);
    qvpPlist out;
    std::string error;
    std::vector<qvpPlistSlip> slips;
    // Read by the XML reader itself: qvpPlistParse hands on what it kept of
    // the same bytes.
    const bool read = qvpPlistReadXML(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, &error, &slips);
    qvpPlistReadingsLastFirstForTesting(false);
    return WordsOf(read, out, error, slips);
}
