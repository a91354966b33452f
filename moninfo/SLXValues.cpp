#include "SLXValues.h"

#include <charconv>
#include <climits>
#include <cmath>

namespace {
size_t SLXValuesSkipBlanks(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    return i;
}
}  // namespace

bool SLXBoolValue(const qvpPlist& value) {
    switch (value.GetType()) {
    case qvpPlistType::Boolean: return value.GetBoolean();
    case qvpPlistType::Integer: return value.GetInteger() != 0;
    case qvpPlistType::Real: return value.GetReal() != 0.0;
    case qvpPlistType::String: break;
    default: return false;
    }
    const std::string& s = value.GetString();
    size_t i = SLXValuesSkipBlanks(s);
    if (i < s.size() && (s[i] == 'Y' || s[i] == 'y' || s[i] == 'T' || s[i] == 't')) return true;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    return i < s.size() && s[i] >= '1' && s[i] <= '9';
}

int64_t SLXLongLongValue(const qvpPlist& value) {
    switch (value.GetType()) {
    case qvpPlistType::Boolean: return value.GetBoolean() ? 1 : 0;
    case qvpPlistType::Integer: return value.GetInteger();
    case qvpPlistType::Real: {
        double d = value.GetReal();
        if (!(d == d)) return 0;
        if (d >= 9.2e18) return LLONG_MAX;
        if (d <= -9.2e18) return LLONG_MIN;
        return static_cast<int64_t>(d);
    }
    case qvpPlistType::String: break;
    default: return 0;
    }
    const std::string& s = value.GetString();
    size_t i = SLXValuesSkipBlanks(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        if (magnitude > (static_cast<uint64_t>(LLONG_MAX) + 1 - (s[i] - '0')) / 10) overflow = true;
        if (!overflow) magnitude = magnitude * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    if (negative) {
        if (overflow || magnitude > static_cast<uint64_t>(LLONG_MAX) + 1) return LLONG_MIN;
        return magnitude == static_cast<uint64_t>(LLONG_MAX) + 1 ? LLONG_MIN : -static_cast<int64_t>(magnitude);
    }
    if (overflow || magnitude > static_cast<uint64_t>(LLONG_MAX)) return LLONG_MAX;
    return static_cast<int64_t>(magnitude);
}

int32_t SLXIntValue(const qvpPlist& value) {
    int64_t v = SLXLongLongValue(value);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

double SLXDoubleValue(const qvpPlist& value) {
    switch (value.GetType()) {
    case qvpPlistType::Integer: return static_cast<double>(value.GetInteger());
    case qvpPlistType::Real: return value.GetReal();
    case qvpPlistType::String: break;
    default: return 0.0;
    }
    const std::string& s = value.GetString();
    const char* first = s.data() + SLXValuesSkipBlanks(s);
    const char* last = s.data() + s.size();
    if (first < last && *first == '+') ++first;
    double d = 0.0;
    const auto r = std::from_chars(first, last, d, std::chars_format::general);
    return r.ec == std::errc() ? d : 0.0;
}

std::string SLXStringValue(const qvpPlist& value) {
    switch (value.GetType()) {
    case qvpPlistType::String: return value.GetString();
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
    if (integral && (*number != std::floor(*number) || *number < INT32_MIN || *number > INT32_MAX)) return std::nullopt;
    return number;
}

std::string SLXSixDecimals(double value) {
    if (!std::isfinite(value)) return std::string();
    char text[400];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string();
}
