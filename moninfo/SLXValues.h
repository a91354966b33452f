// Reading the text values of the settings stores as numbers and flags, the
// way the calibrator writes them ("1", "86400", "20241230103000").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qvpPlist.h"

// A flag the files keep ("Cali", "IsCalibrated", "Dsig"): a boolean as
// such; a number by the one number reader (SLXNumberValue: "1",
// <integer>1</integer>) set where it is not 0; the words "yes" and "true"
// (any case, blanks around) set; anything else ("1abc", "Y", "") not set.
bool SLXBoolValue(const qvpPlist& value);
// A whole number of 64 bits by the one number reader ("20241230103000",
// <integer>86400</integer>, "86400.0"), read exactly from its digits
// (qvpWholeNumberFromText: "9007199254740993" is itself); none for anything
// else ("86400 s", "1.5", a boolean) and for a whole number outside 64 bits
// (out of range, a binary list's 18446744073709551611 among them).
std::optional<int64_t> SLXLongLongValue(const qvpPlist& value);
// A whole number of 32 bits, as SLXNumberValue(value, true) reads it.
std::optional<int32_t> SLXIntValue(const qvpPlist& value);
// The text of a string value; a number element's text as written; a binary
// list's number as decimal text; else empty.
std::string SLXStringValue(const qvpPlist& value);
// A settings value as the number it holds: a text of one decimal number in
// the C locale, blanks around it allowed ("2", "120.000000", " 160"),
// whether a <string>, an <integer> or a <real> holds it (qvpNumberFromText:
// <integer>010</integer> is 10, <integer>7 days</integer> no number), or a
// binary list's integer or real. integral: a whole number of 32 bits,
// however it is written ("2", "2.0", <real>2</real>; "2.5" and
// "2.0000000000000001" hold none), whole by SLXLongLongValue.
// None for any other value: other text ("abc", "", "12abc"), a boolean, a
// date, data, an array, a dictionary, NaN or an infinity.
std::optional<double> SLXNumberValue(const qvpPlist& value, bool integral);
// A number with six decimals, in the C locale ("120.000000"): how the
// settings files keep a target luminance, and so what two targets are
// compared by ("" for NaN or an infinity).
std::string SLXSixDecimals(double value);
