// Helpers shared by the one-dimensional functions for saving and restoring
// through a dictionary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Utilities/qvDictionary.h"
#include "Utilities/qvException.h"

namespace qv1DFunctionPersistence {

// Raises a plain qvException carrying a failed add's status.
inline void Check(int32_t status) {
    if (status != 0) throw qvException(status, QV_HERE);
}

// Adds "id" and "version".
inline void AddHeader(qvDictionary& dictionary, uint32_t code, uint32_t version) {
    Check(dictionary.AddUInt32("id", code));
    Check(dictionary.AddUInt32("version", version));
}

// Raises "Invalid <class> dictionary version" unless "id" and "version" match;
// a missing key or one of another kind reads as 0.
inline void CheckHeader(const qvDictionary& dictionary, uint32_t code, uint32_t version,
                        const char* className) {
    uint32_t id = 0, storedVersion = 0;
    if (dictionary.GetUInt32("id", id) != 0) id = 0;
    if (dictionary.GetUInt32("version", storedVersion) != 0) storedVersion = 0;
    if (id != code || storedVersion != version)
        throw qvFileFormatException(std::string("Invalid ") + className + " dictionary version",
                                    QV_HERE);
}

[[noreturn]] inline void Malformed(const char* className) {
    throw qvFileFormatException(std::string(className) + " dictionary malformed", QV_HERE);
}

// Typed reads that raise "<class> dictionary malformed" for a missing key, an
// item of another kind, or a nested value that is not there.
inline const qvDictionary& GetDictionary(const qvDictionary& dictionary, const char* key,
                                         const char* className) {
    const qvDictionary* nested = nullptr;
    if (dictionary.GetDictionary(key, nested) != 0 || nested == nullptr) Malformed(className);
    return *nested;
}

inline const std::vector<double>& GetDoubleList(const qvDictionary& dictionary, const char* key,
                                                const char* className) {
    const std::vector<double>* list = nullptr;
    if (dictionary.GetDoubleList(key, list) != 0 || list == nullptr) Malformed(className);
    return *list;
}

inline double GetDouble(const qvDictionary& dictionary, const char* key, const char* className) {
    double value = 0.0;
    if (dictionary.GetDouble(key, value) != 0) Malformed(className);
    return value;
}

inline uint32_t GetUInt32(const qvDictionary& dictionary, const char* key,
                          const char* className) {
    uint32_t value = 0;
    if (dictionary.GetUInt32(key, value) != 0) Malformed(className);
    return value;
}

inline int32_t GetSInt32(const qvDictionary& dictionary, const char* key, const char* className) {
    int32_t value = 0;
    if (dictionary.GetSInt32(key, value) != 0) Malformed(className);
    return value;
}

inline uint16_t GetUInt16(const qvDictionary& dictionary, const char* key,
                          const char* className) {
    uint16_t value = 0;
    if (dictionary.GetUInt16(key, value) != 0) Malformed(className);
    return value;
}

}  // namespace qv1DFunctionPersistence
