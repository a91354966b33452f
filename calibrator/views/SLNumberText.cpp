/*
 * Converts numbers to text and back without reporting errors: text that holds no number reads as
 * 0, which a caller cannot tell from a written 0. SLFloatValue narrows the result of
 * SLDoubleValue, while SLIntValue parses whole numbers itself.
 */
#include "SLNumberText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

std::string SLFormatFixed(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The largest double has 309 digits before the point; sign, point and six decimals make 317
    // characters.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    if (result.ec != std::errc()) return "0.000000";
    return std::string(buffer, result.ptr);
}

std::string SLFormatInt(long long value) { return std::to_string(value); }

double SLDoubleValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // from_chars takes a minus but no plus sign.
    if (first < last && *first == '+') ++first;
    double value = 0.0;
    auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) return 0.0;
    return result.ec == std::errc() ? value : 0.0;
}

float SLFloatValue(const std::string& text) {
    const double v = SLDoubleValue(text);
    // A double outside the float range must not be cast, so 1e39 gives 0.
    if (std::fabs(v) > std::numeric_limits<float>::max()) return 0.0f;
    return static_cast<float>(v);
}

int SLIntValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    if (first < last && *first == '+') ++first;
    long long value = 0;
    auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc()) return 0;
    // Clamped to int: 3000000000 gives 2147483647. A number too long even for long long has
    // already returned 0.
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}
