// Reading the text values of the settings stores as numbers and flags, the
// way the calibrator writes them ("1", "86400", "20241230103000").
#pragma once

#include <cstdint>
#include <string>

#include "qvpPlist.h"

// Leading blanks, then "Y", "y", "T", "t" or a nonzero digit (after an
// optional sign and zeros) mean true. Numbers and booleans convert as such.
bool SLXBoolValue(const qvpPlist& value);
// Leading blanks, an optional sign and digits; 0 without digits; saturates.
int64_t SLXLongLongValue(const qvpPlist& value);
// As SLXLongLongValue, saturated to 32 bits.
int32_t SLXIntValue(const qvpPlist& value);
// Leading blanks, then the longest decimal number at the start, in the C
// locale ("120.000000", "160"); 0 without one or out of range. Numbers
// convert as such.
double SLXDoubleValue(const qvpPlist& value);
// The text of a string value; numbers as decimal text; else empty.
std::string SLXStringValue(const qvpPlist& value);
