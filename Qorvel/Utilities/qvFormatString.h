// printf-style formatting into a string of at most 4094 characters.
#pragma once

#include <string>

// Formats like printf. A longer text is cut to 4094 characters without error.
// Raises qvArgumentNullException (28) for a null format and qvFormatException
// (25) when formatting fails (with an inner qvBufferOverflowException (22)
// when the formatter reports an error).
std::string qvFormatString(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
