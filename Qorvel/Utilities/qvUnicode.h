// Conversion between UTF-8 byte strings and strings of UTF-16 code units.
#pragma once

#include <cstdint>
#include <string>

// Result codes of qvConvertUTF8ToUTF16.
enum qvConversionResult {
    qvConversionOK = 0,         // the whole source was converted
    qvSourceExhausted = 1,      // the source ends inside a sequence
    qvTargetExhausted = 2,      // no room left in the target
    qvSourceIllegal = 3         // a sequence that is not well-formed UTF-8
};

// Converts UTF-8 from [*sourceStart, sourceEnd) into UTF-16 units at
// [*targetStart, targetEnd). Both positions are advanced past what was
// converted; on failure the source stays at the lead byte of the sequence.
int qvConvertUTF8ToUTF16(const uint8_t** sourceStart, const uint8_t* sourceEnd,
                         char16_t** targetStart, char16_t* targetEnd);

// UTF-8 to UTF-16; the result ends at the first U+0000. Malformed or truncated
// UTF-8 raises qvArgumentInvalidException.
std::u16string qvUTF8ToUTF16(const std::string& text);

// UTF-16 to UTF-8; the result ends at the first zero byte. Surrogate pairs are
// combined; a high surrogate as the last unit raises qvArgumentInvalidException;
// any other unpaired surrogate is encoded as its own value.
std::string qvUTF16ToUTF8(const std::u16string& text);
