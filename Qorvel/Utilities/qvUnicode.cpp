#include "Utilities/qvUnicode.h"

#include <vector>

#include "Utilities/qvException.h"

namespace {

// Number of bytes that follow a lead byte.
int TrailingBytes(uint8_t lead) {
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

// Whether the sequence of the given length is well-formed UTF-8.
bool IsLegalUTF8(const uint8_t* source, int length) {
    if (length > 4) return false;
    const uint8_t lead = source[0];
    if (lead >= 0x80 && lead < 0xC2) return false;
    if (lead > 0xF4) return false;
    for (int i = 1; i < length; ++i) {
        if (source[i] < 0x80 || source[i] > 0xBF) return false;
    }
    if (length >= 2) {
        const uint8_t second = source[1];
        switch (lead) {
            case 0xE0: if (second < 0xA0) return false; break;
            case 0xED: if (second > 0x9F) return false; break;
            case 0xF0: if (second < 0x90) return false; break;
            case 0xF4: if (second > 0x8F) return false; break;
            default: break;
        }
    }
    return true;
}

void AppendUTF8(std::string& out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

}  // namespace

int qvConvertUTF8ToUTF16(const uint8_t** sourceStart, const uint8_t* sourceEnd,
                         char16_t** targetStart, char16_t* targetEnd) {
    const uint8_t* source = *sourceStart;
    char16_t* target = *targetStart;
    int result = qvConversionOK;
    while (source < sourceEnd) {
        const int trail = TrailingBytes(*source);
        if (trail >= sourceEnd - source) {
            result = qvSourceExhausted;
            break;
        }
        if (!IsLegalUTF8(source, trail + 1)) {
            result = qvSourceIllegal;
            break;
        }
        uint32_t codePoint = 0;
        switch (trail) {
            case 0: codePoint = source[0]; break;
            case 1: codePoint = ((source[0] & 0x1Fu) << 6) | (source[1] & 0x3Fu); break;
            case 2:
                codePoint = ((source[0] & 0x0Fu) << 12) | ((source[1] & 0x3Fu) << 6) |
                            (source[2] & 0x3Fu);
                break;
            default:
                codePoint = ((source[0] & 0x07u) << 18) | ((source[1] & 0x3Fu) << 12) |
                            ((source[2] & 0x3Fu) << 6) | (source[3] & 0x3Fu);
                break;
        }
        if (codePoint <= 0xFFFF) {
            if (target >= targetEnd) {
                result = qvTargetExhausted;
                break;
            }
            *target++ = static_cast<char16_t>(codePoint);
        } else {
            if (targetEnd - target < 2) {
                result = qvTargetExhausted;
                break;
            }
            codePoint -= 0x10000;
            *target++ = static_cast<char16_t>(0xD800 + (codePoint >> 10));
            *target++ = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
        }
        source += trail + 1;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

std::u16string qvUTF8ToUTF16(const std::string& text) {
    if (text.empty()) return std::u16string();
    // One unit per byte always suffices: every sequence gives at most as many
    // units as it has bytes.
    std::vector<char16_t> buffer(text.size());
    const uint8_t* source = reinterpret_cast<const uint8_t*>(text.data());
    char16_t* target = buffer.data();
    const int result =
        qvConvertUTF8ToUTF16(&source, source + text.size(), &target, buffer.data() + buffer.size());
    if (result == qvSourceExhausted || result == qvSourceIllegal) {
        throw qvArgumentInvalidException(QV_HERE);
    }
    std::u16string out;
    for (const char16_t* unit = buffer.data(); unit < target && *unit != 0; ++unit) {
        out.push_back(*unit);
    }
    return out;
}

std::string qvUTF16ToUTF8(const std::u16string& text) {
    std::string out;
    const size_t count = text.size();
    for (size_t i = 0; i < count; ++i) {
        uint32_t codePoint = text[i];
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            if (i + 1 >= count) throw qvArgumentInvalidException(QV_HERE);
            const uint32_t next = text[i + 1];
            if (next >= 0xDC00 && next <= 0xDFFF) {
                codePoint = ((codePoint - 0xD800) << 10) + (next - 0xDC00) + 0x10000;
                ++i;
            }
        }
        if (codePoint == 0) break;
        AppendUTF8(out, codePoint);
    }
    return out;
}
