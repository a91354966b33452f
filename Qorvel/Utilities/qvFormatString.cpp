/*
 * Formats into a fixed stack buffer and reports a failure during formatting as one type,
 * qvFormatException.
 */
#include "Utilities/qvFormatString.h"

#include <cstdarg>
#include <cstdio>

#include "Utilities/qvException.h"

std::string qvFormatString(const char* format, ...) {
    if (format == nullptr) throw qvArgumentNullException(QV_HERE);
    char buffer[4096];
    try {
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer, 4095, format, args);
        va_end(args);
        // Caught just below and passed on as the inner exception; a text that is merely too long
        // does not come here.
        if (n < 0) throw qvBufferOverflowException(QV_HERE);
        return std::string(buffer);
    } catch (const qvException& inner) {
        throw qvFormatException(inner, QV_HERE);
    } catch (...) {
        throw qvFormatException(QV_HERE);
    }
}
