// Numbers as the calibrator's texts hold them: written like "%f" / "%d" and
// read like the platform's string values (leading blanks skipped, the
// longest number at the start taken, 0 when there is none), always in the C
// locale whatever the host's.
#pragma once

#include <string>

std::string SLFormatFixed(double value);  // "%f": six decimals
std::string SLFormatInt(long long value);  // "%d"
double SLDoubleValue(const std::string& text);
float SLFloatValue(const std::string& text);
int SLIntValue(const std::string& text);
