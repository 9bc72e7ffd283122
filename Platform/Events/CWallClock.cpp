/*
 * Gives the local time from the system, or a fixed time that a test has set, and formats it in the
 * style of ctime with the weekday worked out from the date. The fixed time is shared by all
 * threads and is reached only under its mutex.
 */
#include "Platform/Events/CWallClock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

namespace tul {

namespace {

constexpr const char* WeekdayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::mutex& testTimeMutex()
{
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

std::optional<CWallClock::CLocalTime>& testTime()
{
    static std::optional<CWallClock::CLocalTime> time;
    return time;
}

// Days from 1970-01-01 to the date, by the civil calendar's 400-year eras
// (years counted from March, so that the leap day ends a year).
long long daysFromCivil(long long year, int month, int day)
{
    // January and February count as the last months of the year before.
    year -= month <= 2;
    // Division truncates towards zero, so negative years are shifted first: year -1 gives era -1,
    // not 0.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const int shiftedMonth = month > 2 ? month - 3 : month + 9;
    // Gives the days before the month, counted from March: for 1 May, shiftedMonth is 2 and 308 /
    // 5 is 61, the 31 days of March and 30 of April.
    const long long dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// 0 Sunday to 6 Saturday; 1970-01-01 was a Thursday.
int weekday(const CWallClock::CLocalTime& time)
{
    const long long days = daysFromCivil(time.year, time.month, time.day);
    // The second remainder keeps days before 1970 in range: day -5 gives -1, then 6, a Saturday.
    return int(((days + 4) % 7 + 7) % 7);
}

} // namespace

CWallClock::CLocalTime CWallClock::now()
{
    {
        std::lock_guard<std::mutex> lock(testTimeMutex());
        if (testTime())
            return *testTime();
    }
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    CLocalTime time;
    // When the conversion fails, the caller gets a default CLocalTime.
    if (!localtime_r(&seconds, &local))
        return time;
    // std::tm counts years from 1900 and months from 0.
    time.year = local.tm_year + 1900;
    time.month = local.tm_mon + 1;
    time.day = local.tm_mday;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
    time.second = local.tm_sec;
    return time;
}

std::string CWallClock::formatCTime(const CLocalTime& time)
{
    // A month outside 1 to 12 (only a test sets one) still names a month.
    const int monthIndex = ((time.month - 1) % 12 + 12) % 12;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%s %s%3d %02d:%02d:%02d %d\n", WeekdayNames[weekday(time)],
                                     MonthNames[monthIndex], time.day, time.hour, time.minute, time.second, time.year);
    // snprintf returns the length the full text would have had, so it is capped at what fits in
    // the buffer; an error gives an empty string.
    return std::string(text, length > 0 ? std::min(size_t(length), sizeof text - 1) : 0);
}

void CWallClock::setTime(const CLocalTime* time)
{
    std::lock_guard<std::mutex> lock(testTimeMutex());
    if (time)
        testTime() = *time;
    else
        testTime().reset();
}

} // namespace tul
