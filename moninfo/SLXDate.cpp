/*
 * Turns times into local-time text and 14-digit record values, and back. The present moment comes
 * from SLXNow, which asks a replaceable clock kept behind a mutex, so a clock set through
 * SLXSetClock also moves SLXDateValueNow. Parsing checks the digits first and then lets mktime
 * confirm that such a local time exists; SLXDateDifference builds on it.
 */
#include "SLXDate.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& SLXDateMutex() {
    static std::mutex m;
    return m;
}
std::function<time_t()>& SLXDateClock() {
    static std::function<time_t()> clock;
    return clock;
}

// 2024 and 2000 are leap years, 1900 is not.
bool SLXDateIsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table.
int SLXDateDaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && SLXDateIsLeap(y) ? 29 : days[m - 1];
}

}  // namespace

void SLXSetClock(std::function<time_t()> clock) {
    std::lock_guard<std::mutex> lock(SLXDateMutex());
    SLXDateClock() = std::move(clock);
}

// The clock is copied under the lock and called after its release, so a clock that itself calls
// SLXSetClock does not deadlock.
time_t SLXNow() {
    std::function<time_t()> clock;
    {
        std::lock_guard<std::mutex> lock(SLXDateMutex());
        clock = SLXDateClock();
    }
    return clock ? clock() : ::time(nullptr);
}

std::string SLXFormatDate(time_t time, const std::string& pattern) {
    struct tm t = {};
    if (!::localtime_r(&time, &t)) return std::string();
    std::string out;
    char buf[16];
    size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        // A run of one letter is one field, and its length matters only for 'y': "yy" gives 24,
        // any other run 2024.
        size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) ++run;
        bool letter = true;
        switch (c) {
        case 'y':
            if (run == 2)
                std::snprintf(buf, sizeof buf, "%02d", (t.tm_year + 1900) % 100);
            else
                std::snprintf(buf, sizeof buf, "%04d", t.tm_year + 1900);
            break;
        case 'M': std::snprintf(buf, sizeof buf, "%02d", t.tm_mon + 1); break;
        case 'd': std::snprintf(buf, sizeof buf, "%02d", t.tm_mday); break;
        case 'H': std::snprintf(buf, sizeof buf, "%02d", t.tm_hour); break;
        case 'm': std::snprintf(buf, sizeof buf, "%02d", t.tm_min); break;
        case 's': std::snprintf(buf, sizeof buf, "%02d", t.tm_sec); break;
        default: letter = false; break;
        }
        if (letter) {
            out += buf;
            i += run;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

int64_t SLXDateValueNow() {
    std::string text = SLXFormatDate(SLXNow(), kSLXRecordDatePattern);
    int64_t v = 0;
    // Empty text leaves 0, which SLXParseDateValue refuses.
    for (char c : text) v = v * 10 + (c - '0');
    return v;
}

bool SLXParseDateValue(int64_t value, time_t& time) {
    if (value < 10000101000000LL || value > 99991231235959LL) return false;
    // Two digits are peeled off at a time: 20241230103000 gives second 0, minute 30, hour 10, day
    // 30, month 12, year 2024.
    int sec = static_cast<int>(value % 100);
    int min = static_cast<int>(value / 100 % 100);
    int hour = static_cast<int>(value / 10000 % 100);
    int day = static_cast<int>(value / 1000000 % 100);
    int month = static_cast<int>(value / 100000000 % 100);
    int year = static_cast<int>(value / 10000000000LL);
    // The month is tested before the day, since SLXDateDaysInMonth relies on it.
    if (month < 1 || month > 12 || day < 1 || day > SLXDateDaysInMonth(year, month) || hour > 23 || min > 59 ||
        sec > 59)
        return false;
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    // Lets mktime decide whether summer time applies on that date.
    t.tm_isdst = -1;
    time_t result = ::mktime(&t);
    // -1 is mktime's failure value but also the real second before 1970 began in UTC, which falls
    // in local 1969 or 1970 depending on the zone.
    if (result == static_cast<time_t>(-1) && !(year == 1969 || year == 1970)) return false;
    // mktime moves a time that the clocks skip (the spring-forward hour)
    // past the gap: such a value is no local time.
    if (t.tm_year != year - 1900 || t.tm_mon != month - 1 || t.tm_mday != day || t.tm_hour != hour ||
        t.tm_min != min || t.tm_sec != sec)
        return false;
    time = result;
    return true;
}

// Subtracts real times, not digits: 20241230110000 less 20241230105900 is 60. On failure seconds
// stays untouched.
bool SLXDateDifference(int64_t a, int64_t b, int64_t& seconds) {
    time_t ta = 0, tb = 0;
    if (!SLXParseDateValue(a, ta) || !SLXParseDateValue(b, tb)) return false;
    seconds = static_cast<int64_t>(ta) - static_cast<int64_t>(tb);
    return true;
}
