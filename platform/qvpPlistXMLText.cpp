// What the XML property-list readers share: line numbers, UTF-16, the
// texts a message shows, base64 and dates as a list writes them.
#include "qvpPlistReaders.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

size_t qvpPlistLineAt(const char* text, size_t length, size_t at) {
    size_t line = 1;
    for (size_t k = 0; k < at; ++k)
        if (text[k] == '\n' || (text[k] == '\r' && (k + 1 >= length || text[k + 1] != '\n'))) ++line;
    return line;
}

// The UTF-8 text of a UTF-16 one (its byte-order mark left out): false,
// with why, where it holds no text (a byte left over, a surrogate without
// its pair).
bool qvpPlistFromUTF16(const uint8_t* b, size_t size, bool bigEndian, std::string& out, std::string& why) {
    out.clear();
    out.reserve(size + size / 2);
    const auto unit = [&](size_t k) -> uint32_t {
        return bigEndian ? uint32_t(b[k]) << 8 | b[k + 1] : uint32_t(b[k + 1]) << 8 | b[k];
    };
    const auto fault = [&](const char* what) {
        why = "not a property list: line " + std::to_string(qvpPlistLineAt(out.data(), out.size(), out.size())) + ": " + what;
        return false;
    };
    for (size_t k = 0; k + 1 < size; k += 2) {
        uint32_t c = unit(k);
        if (c >= 0xD800 && c <= 0xDBFF) {
            const uint32_t low = k + 3 < size ? unit(k + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF) return fault("UTF-16 that is no text (a surrogate without its pair)");
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            k += 2;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return fault("UTF-16 that is no text (a surrogate without its pair)");
        }
        qvpPlistAppendUTF8(out, c);
    }
    return size % 2 == 0 || fault("UTF-16 text of an odd number of bytes");
}

bool qvpPlistXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool qvpPlistUnseenBlank(uint32_t c) {
    return c == 0xA0 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// A name or a text of the list as a message shows it: cut after 40 bytes
// (at a character's start), each character no one sees named (<U+000A>):
// a control character (a tab, a line end, a NUL, DEL, one of C1), so that
// no message holds one, and a blank that no one tells from a space (a
// no-break space, U+00A0). A text is quoted besides.
std::string qvpPlistNameShown(std::string_view name) {
    size_t cut = name.size();
    if (cut > 40) {
        cut = 40;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    }
    std::string shown;
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    for (size_t k = 0; k < cut;) {
        uint32_t c = s[k];
        const size_t size = c < 0x80 ? 1 : qvpUTF8Character(s + k, cut - k, c);
        if (size > 0 && (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || qvpPlistUnseenBlank(c))) {
            shown += '<';
            shown += qvpPlistCharacterName(c);
            shown += '>';
        } else if (size == 0) {
            // A byte that is no UTF-8 (a text read as it came), by its value.
            char byte[16];
            std::snprintf(byte, sizeof byte, "<byte %02X>", unsigned(s[k]));
            shown += byte;
        } else {
            shown.append(name, k, size);
        }
        k += size ? size : 1;
    }
    return cut < name.size() ? shown + "..." : shown;
}
std::string qvpPlistShown(std::string_view text) { return "\"" + qvpPlistNameShown(text) + "\""; }

// The typographic marks a word processor or a chat puts in a text: the
// quotes it puts for '"' and "'", the dashes (en and em) it puts for "-" and
// "--", the ellipsis it puts for "...", and a middle dot or a bullet.
static bool qvpPlistTypographicMark(uint32_t c) {
    return c == 0x201C || c == 0x201D || c == 0x201E || c == 0x2018 || c == 0x2019 || c == 0x2013 || c == 0x2014 ||
           c == 0x2026 || c == 0x00B7 || c == 0x2022;
}

qvpPlistStrayText qvpPlistStrayTextKind(std::string_view text) {
    bool unseen = false, marks = false;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t k = 0; k < text.size();) {
        uint32_t c = s[k];
        const size_t size = c < 0x80 ? 1 : qvpUTF8Character(s + k, text.size() - k, c);
        k += size ? size : 1;
        if (c == ' ' || c == '\t' || c == '\n') continue;
        if (size == 0) return qvpPlistStrayText::Words;
        if (c == '\r' || (c >= 0x80 && qvpPlistUnseenBlank(c))) {
            unseen = true;
        } else if ((c > 0x20 && c < 0x7F && !std::isalnum(int(c)) && c != '<' && c != '>' && c != '&') ||
                   qvpPlistTypographicMark(c)) {
            marks = true;
        } else {
            return qvpPlistStrayText::Words;
        }
    }
    return marks ? qvpPlistStrayText::Marks : unseen ? qvpPlistStrayText::UnseenBlanks : qvpPlistStrayText::Blanks;
}

std::string qvpPlistStrayTextNote(std::string_view text, bool afterKey) {
    const qvpPlistStrayText kind = qvpPlistStrayTextKind(text);
    size_t from = 0, to = text.size();
    while (from < to && qvpPlistXMLSpace(text[from]) && text[from] != '\r') ++from;
    while (to > from && qvpPlistXMLSpace(text[to - 1]) && text[to - 1] != '\r') --to;
    // Its blanks as one space each, so that the note is one line.
    std::string held;
    for (const char c : text.substr(from, to - from))
        if (!(c == ' ' || c == '\t' || c == '\n') || held.empty() || held.back() != ' ')
            held += c == '\t' || c == '\n' ? ' ' : c;
    const std::string shown = qvpPlistShown(held);
    if (kind == qvpPlistStrayText::UnseenBlanks)
        return "the text " + shown + (afterKey ? " between a key and its value" : " between two values") +
               ", read as blanks";
    if (kind == qvpPlistStrayText::Marks) return "the text " + shown + " between two values, read past";
    return {};
}

// The bytes of a <data> element's base64 text: blanks (space, tab, line
// ends) anywhere, "=" only at its end; false for anything else.
bool qvpPlistBase64(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    size_t digits = 0, padding = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (qvpPlistXMLSpace(c)) continue;
        if (static_cast<unsigned char>(c) >= 0x80) {
            // A blank no one tells from a space (the indent of a paste).
            uint32_t blank = 0;
            const size_t size =
                qvpUTF8Character(reinterpret_cast<const unsigned char*>(text.data()) + k, text.size() - k, blank);
            if (size == 0 || !qvpPlistUnseenBlank(blank)) return false;
            k += size - 1;
            continue;
        }
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else {
            return false;
        }
        if (padding) return false;  // a digit after "="
        bits = bits << 6 | uint32_t(value);
        if (++digits % 4 == 0) {
            out.push_back(uint8_t(bits >> 16));
            out.push_back(uint8_t(bits >> 8));
            out.push_back(uint8_t(bits));
            bits = 0;
        }
    }
    const size_t left = digits % 4;  // digits of an unfinished group: 2 give a byte, 3 two
    if (left == 1 || (padding && (left == 0 || left + padding != 4))) return false;
    if (left == 2) out.push_back(uint8_t(bits >> 4));
    if (left == 3) {
        out.push_back(uint8_t(bits >> 10));
        out.push_back(uint8_t(bits >> 2));
    }
    return true;
}

// The seconds since 2001-01-01 00:00:00 UTC of a <date> element's text,
// as property lists write it: 2024-12-30T09:13:20Z, the later parts
// optional from the month on (2024-12Z), blanks around it.
bool qvpPlistDateText(const std::string& text, double& seconds) {
    size_t i = 0, end = text.size();
    while (i < end && qvpPlistXMLSpace(text[i])) ++i;
    while (end > i && qvpPlistXMLSpace(text[end - 1])) --end;
    const auto number = [&](size_t digits, int& value) {
        if (end - i < digits) return false;
        value = 0;
        for (size_t k = 0; k < digits; ++k) {
            const char c = text[i + k];
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        i += digits;
        return true;
    };
    int field[6] = {0, 1, 1, 0, 0, 0};  // year, month, day, hour, minute, second
    const char before[6] = {0, '-', '-', 'T', ':', ':'};
    if (!number(4, field[0])) return false;
    for (int k = 1; k < 6 && i < end && text[i] == before[k]; ++k) {
        ++i;
        if (!number(2, field[k])) return false;
    }
    if (i + 1 != end || text[i] != 'Z') return false;
    const int year = field[0], month = field[1], day = field[2];
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int monthDays[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] || field[3] > 23 || field[4] > 59 ||
        field[5] > 59)
        return false;
    // Days since 1970-01-01 of the proleptic Gregorian calendar.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const double days = double(era) * 146097 + dayOfEra - 719468;
    seconds = days * 86400 + field[3] * 3600 + field[4] * 60 + field[5] - kQvpPlistDateEpochOffset;
    return true;
}

std::string qvpPlistOutsideAValue(std::string_view text) {
    size_t from = 0, to = text.size();
    while (from < to && qvpPlistXMLSpace(text[from])) ++from;
    while (to > from && qvpPlistXMLSpace(text[to - 1])) --to;
    const std::string_view shown = text.substr(from, to - from);
    return "the text " + qvpPlistShown(shown) + " outside a value" +
           (shown == "-->" ? ", a \"-->\" that closes no comment" : "");
}
