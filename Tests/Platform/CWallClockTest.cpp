#include "Platform/Events/CWallClock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tul {
namespace {

// Clears the test hook however a test ends.
struct CWallClockReset {
    ~CWallClockReset() { CWallClock::setTime(nullptr); }
};

// The C library's own fixed form of the same calendar time, as a
// reference: asctime_r uses the fields as given.
std::string referenceCTime(const CWallClock::CLocalTime& time)
{
    std::tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    // The weekday comes from the library too: timegm normalises the fields
    // and sets it (UTC, so no time zone shifts the day).
    std::tm normalised = fields;
    static_cast<void>(timegm(&normalised));
    fields.tm_wday = normalised.tm_wday;
    char text[64];
    return asctime_r(&fields, text);
}

TEST(CWallClock, FormatsAsTheCLibraryDoes)
{
    const CWallClock::CLocalTime cases[] = {
        {2026, 12, 3, 9, 5, 0},    // a day below 10: padded with a blank
        {2026, 12, 13, 18, 1, 51}, // a two-digit day
        {2024, 2, 29, 23, 59, 59}, // a leap day
        {2000, 1, 1, 0, 0, 0},     // a leap year of the 400-year rule
        {1999, 7, 31, 12, 0, 7},
        {2100, 3, 1, 6, 30, 0},    // after 28 February of a year that is not a leap year
        {1969, 12, 31, 1, 2, 3},   // before 1970
    };
    for (const auto& time : cases)
        EXPECT_EQ(CWallClock::formatCTime(time), referenceCTime(time)) << time.year << "-" << time.month << "-" << time.day;
    EXPECT_EQ(CWallClock::formatCTime({2026, 12, 3, 9, 5, 0}), "Thu Dec  3 09:05:00 2026\n");
}

TEST(CWallClock, TheTestHookSetsTheTimeUntilCleared)
{
    CWallClockReset reset;
    const CWallClock::CLocalTime set{2026, 12, 3, 10, 11, 12};
    CWallClock::setTime(&set);
    EXPECT_EQ(CWallClock::formatCTime(CWallClock::now()), "Thu Dec  3 10:11:12 2026\n");
    CWallClock::setTime(nullptr);
    // The system's local time again: equal to the library's reading when no
    // second passed between the two readings.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const CWallClock::CLocalTime now = CWallClock::now();
        if (std::time(nullptr) != before)
            continue;
        std::tm local{};
        ASSERT_NE(localtime_r(&before, &local), nullptr);
        EXPECT_EQ(now.year, local.tm_year + 1900);
        EXPECT_EQ(now.month, local.tm_mon + 1);
        EXPECT_EQ(now.day, local.tm_mday);
        EXPECT_EQ(now.hour, local.tm_hour);
        EXPECT_EQ(now.minute, local.tm_min);
        EXPECT_EQ(now.second, local.tm_sec);
        return;
    }
    FAIL() << "the second changed during every reading";
}

} // namespace
} // namespace tul
