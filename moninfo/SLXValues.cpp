#include "SLXValues.h"

#include <charconv>
#include <climits>
#include <cctype>
#include <cmath>

namespace {
size_t SLXValuesSkipBlanks(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    return i;
}
}  // namespace

bool SLXBoolValue(const qvpPlist& value) {
    if (value.GetType() == qvpPlistType::Boolean) return value.GetBoolean();
    // A number, however an element holds it, by the one number reader: "1"
    // and <integer>1</integer> are set, "0" is not, and "1abc" or "2 days"
    // hold no number and so set nothing.
    if (const std::optional<double> number = SLXNumberValue(value, false)) return *number != 0;
    if (!value.IsString()) return false;
    // The words a person or a plist editor writes for a flag.
    const std::string& s = value.GetString();
    size_t first = SLXValuesSkipBlanks(s), last = s.size();
    while (last > first && (s[last - 1] == ' ' || s[last - 1] == '\t' || s[last - 1] == '\n' || s[last - 1] == '\r'))
        --last;
    std::string word;
    for (size_t i = first; i < last; ++i) word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))));
    return word == "yes" || word == "true";
}

std::optional<int64_t> SLXLongLongValue(const qvpPlist& value) {
    // Read exactly, never through a double (which holds whole numbers only
    // up to 2^53): a text's digits and an element's alike.
    switch (value.GetType()) {
    case qvpPlistType::Integer:
    case qvpPlistType::Real: return value.WholeNumber();
    case qvpPlistType::String: return qvpWholeNumberFromText(value.GetString());
    default: return std::nullopt;
    }
}

std::optional<int32_t> SLXIntValue(const qvpPlist& value) {
    const std::optional<double> number = SLXNumberValue(value, true);
    if (!number) return std::nullopt;
    return static_cast<int32_t>(*number);
}

std::string SLXStringValue(const qvpPlist& value) {
    switch (value.GetType()) {
    case qvpPlistType::String: return value.GetString();
    default: break;
    }
    // A number element's text as its owner wrote it; a binary list's number
    // as decimal text.
    if (value.HasNumberText()) return value.NumberText();
    switch (value.GetType()) {
    case qvpPlistType::Integer: return std::to_string(value.GetInteger());
    case qvpPlistType::Real: {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, value.GetReal());
        return std::string(buf, r.ptr);
    }
    default: return std::string();
    }
}

std::optional<double> SLXNumberValue(const qvpPlist& value, bool integral) {
    // One reading for a number however the file holds it: a <string>'s
    // text and an <integer>'s or <real>'s text alike (qvpNumberFromText).
    std::optional<double> number;
    switch (value.GetType()) {
    case qvpPlistType::Integer:
    case qvpPlistType::Real: number = value.Number(); break;
    case qvpPlistType::String: number = qvpNumberFromText(value.GetString()); break;
    default: return std::nullopt;
    }
    if (!number || !std::isfinite(*number)) return std::nullopt;
    if (integral) {
        // Whole by its digits: "2.0000000000000001" holds a fraction.
        const std::optional<int64_t> whole = SLXLongLongValue(value);
        if (!whole || *whole < INT32_MIN || *whole > INT32_MAX) return std::nullopt;
    }
    return number;
}

std::string SLXSixDecimals(double value) {
    if (!std::isfinite(value)) return std::string();
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string();
}
