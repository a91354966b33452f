/*
 * Raises the exception for an empty counted pointer being dereferenced.
 */
#include "System/qvCountedPointer.h"

void qvCountedPointerThrowNull(const char* moduleName, uint32_t moduleLine) {
    throw qvNullPointerException(moduleName, moduleLine);
}
