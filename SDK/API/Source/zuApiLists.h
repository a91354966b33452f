// Validators of the list parameters. Each tests the channel count, the point
// count and the data pointer, in this order, and raises at the first failure
// zuDoubleListException (-104) or zuByteListException (-106, byte and word
// lists) with a message that begins with the list's parameter name.
#pragma once

#include <cstdint>

#include "API/zuApi.h"

// Exactly N channels and P points.
void zuCheckDoubleList(const char* name, const zuDoubleList& list, uint32_t N, uint32_t P);
// Exactly N channels, at least P points.
void zuCheckDoubleListMinPoints(const char* name, const zuDoubleList& list, uint32_t N, uint32_t P);
// Exactly N channels, any number of points.
void zuCheckDoubleListChannels(const char* name, const zuDoubleList& list, uint32_t N);
// At least N channels and at least P points.
void zuCheckDoubleListMin(const char* name, const zuDoubleList& list, uint32_t N, uint32_t P);
// At least N channels, exactly P points.
void zuCheckDoubleListMinChannels(const char* name, const zuDoubleList& list, uint32_t N,
                                  uint32_t P);
void zuCheckByteList(const char* name, const zuByteList& list, uint32_t N, uint32_t P);
void zuCheckByteListMin(const char* name, const zuByteList& list, uint32_t N, uint32_t P);
void zuCheckByteListMinChannels(const char* name, const zuByteList& list, uint32_t N, uint32_t P);
void zuCheckWordList(const char* name, const zuWordList& list, uint32_t N, uint32_t P);
void zuCheckWordListMin(const char* name, const zuWordList& list, uint32_t N, uint32_t P);
void zuCheckWordListMinChannels(const char* name, const zuWordList& list, uint32_t N, uint32_t P);

// The numbers a call takes are finite: a list (its channels times points
// values; nothing when it has no data) or a single value that holds NaN or
// an infinity is refused with 13 "<name> holds a value that is not a finite
// number".
void zuCheckFiniteList(const char* name, const zuDoubleList& list);
void zuCheckFinite(const char* name, double value);
