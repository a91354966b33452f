// Reading the text values of the settings stores as numbers and flags, the
// way the calibrator writes them ("1", "86400", "20241230103000").
#pragma once

#include <cstdint>
#include <optional>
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
// A settings value as the number it holds: a text of one decimal number in
// the C locale, blanks around it allowed ("2", "120.000000", " 160"),
// whether a <string>, an <integer> or a <real> holds it (qvpNumberFromText:
// <integer>010</integer> is 10, <integer>7 days</integer> no number), or a
// binary list's integer or real. integral: a whole number of 32 bits,
// however it is written ("2", "2.0", <real>2</real>; "2.5" holds none).
// None for any other value: other text ("abc", "", "12abc"), a boolean, a
// date, data, an array, a dictionary, NaN or an infinity.
std::optional<double> SLXNumberValue(const qvpPlist& value, bool integral);
// A number with six decimals, in the C locale ("120.000000"): how the
// settings files keep a target luminance, and so what two targets are
// compared by ("" for NaN or an infinity).
std::string SLXSixDecimals(double value);
