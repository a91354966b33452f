// Small helpers shared by the save and restore code of the colour classes.
#pragma once

#include <cstdint>
#include <string>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

// A failing add ends the save with the dictionary's status as the code.
#define QV_CHECK_ADD(expr)                                                  \
    do {                                                                    \
        const int32_t qvAddStatus_ = (expr);                                \
        if (qvAddStatus_ != 0) throw qvException(qvAddStatus_, QV_HERE);    \
    } while (0)

namespace qvColorPersistence {
// Reads "id" and "version" (missing or mistyped: 0) and throws
// qvFileFormatException "Invalid <class> dictionary version" unless they match.
inline void CheckIdAndVersion(const qvDictionary& dictionary, uint32_t id, uint32_t version,
                              const char* className) {
    uint32_t storedId = 0;
    uint32_t storedVersion = 0;
    if (dictionary.GetUInt32("id", storedId) != 0) storedId = 0;
    if (dictionary.GetUInt32("version", storedVersion) != 0) storedVersion = 0;
    if (storedId != id || storedVersion != version) {
        throw qvFileFormatException(std::string("Invalid ") + className + " dictionary version",
                                    QV_HERE);
    }
}

// The same check for classes whose refusal carries no message (the forward
// models): the qvFileFormatException names the caller's place.
inline void CheckIdAndVersion(const qvDictionary& dictionary, uint32_t id, uint32_t version,
                              const char* file, uint32_t line) {
    uint32_t storedId = 0;
    uint32_t storedVersion = 0;
    if (dictionary.GetUInt32("id", storedId) != 0) storedId = 0;
    if (dictionary.GetUInt32("version", storedVersion) != 0) storedVersion = 0;
    if (storedId != id || storedVersion != version) throw qvFileFormatException("", file, line);
}

[[noreturn]] inline void ThrowMalformed(const char* className) {
    throw qvFileFormatException(std::string(className) + " dictionary malformed", QV_HERE);
}

// The nested dictionary under a key, or null when it is missing, of another
// kind or without a dictionary.
inline const qvDictionary* Nested(const qvDictionary& dictionary, const std::string& key) {
    const qvDictionary* nested = nullptr;
    if (dictionary.GetDictionary(key, nested) != 0) return nullptr;
    return nested;
}
}  // namespace qvColorPersistence
