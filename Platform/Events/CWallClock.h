#pragma once

#include <string>

namespace tul {

// The calendar date and time of the local time zone, for what the user
// reads (the date of a check shown in the editor). The event loop's timers
// never use it: it jumps when the system's time is set; they run on
// CEventClock.
class CWallClock {
public:
    // A local calendar time: month 1 to 12, day 1 to 31, hour 0 to 23.
    struct CLocalTime {
        int year = 1970;
        int month = 1;
        int day = 1;
        int hour = 0;
        int minute = 0;
        int second = 0;
    };

    // The local time now, or the time a test set. Any thread.
    static CLocalTime now();
    // The time in the fixed form of the C library's ctime, "Thu Dec  3
    // 09:05:00 2026" and a line feed: English weekday and month
    // abbreviations whatever the locale, the day padded to two places with
    // a blank. The weekday is computed from the date (proleptic Gregorian).
    static std::string formatCTime(const CLocalTime& time);

    // Test hook: while set, now answers a copy of *time; null returns to
    // the system's time.
    static void setTime(const CLocalTime* time);
};

} // namespace tul
