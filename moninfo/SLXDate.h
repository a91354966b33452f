// Dates of the monitor records and logs: local time, calendar year, through
// one clock that tests replace.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "SLXExport.h"

// The pattern of the record dates ("20241230103000").
constexpr const char* kSLXRecordDatePattern = "yyyyMMddHHmmss";

// Replaces the clock of this process; an empty function returns to time().
SLX_EXPORT void SLXSetClock(std::function<time_t()> clock);
SLX_EXPORT time_t SLXNow();

// Formats a time in local time. Pattern letters: "yyyy" calendar year, "yy"
// its last two digits, "MM" month, "dd" day, "HH" hour 0-23, "mm" minutes,
// "ss" seconds; every other character is copied.
SLX_EXPORT std::string SLXFormatDate(time_t time, const std::string& pattern);
// The current time as a record date value (14 decimal digits).
SLX_EXPORT int64_t SLXDateValueNow();
// A record date value back to a time; false unless it is a real local date
// and time of the years 1000 to 9999.
SLX_EXPORT bool SLXParseDateValue(int64_t value, time_t& time);
// Seconds from b to a (a minus b); false when either is no date.
SLX_EXPORT bool SLXDateDifference(int64_t a, int64_t b, int64_t& seconds);
