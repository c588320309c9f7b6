/*
 * Checks the calendar clock, the conversion between dates and day numbers, and the tick counter.
 * The clock tests set a start time, move it on by a number of ticks and read the fields back. They
 * derive their ticks from getPerformanceFrequency, so each step is a known part of a second. The
 * calendar test goes from day number to date and back again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "core/date.h"
#include "core/qorntime.h"

namespace {

struct Date {
  int year, month, day;
};

TEST(RealClock, LastSecondsOfADayRollIntoTheNextDate) {
  // The pairs cover month ends, a year end and the leap rule: 1900 divides by 100 but not by 400,
  // so 28 February leads to 1 March, while 2000 has a 29th.
  const struct {
    Date from, to;
  } cases[] = {
      {{2003, 1, 31}, {2003, 2, 1}}, {{2003, 2, 28}, {2003, 3, 1}},  {{2004, 2, 28}, {2004, 2, 29}},
      {{2004, 2, 29}, {2004, 3, 1}}, {{2004, 4, 30}, {2004, 5, 1}},  {{2003, 12, 31}, {2004, 1, 1}},
      {{1900, 2, 28}, {1900, 3, 1}}, {{2000, 2, 28}, {2000, 2, 29}}, {{2004, 11, 14}, {2004, 11, 15}},
  };
  const u32 freq = getPerformanceFrequency();
  for (const auto& c : cases) {
    RealClock clock;
    RealClock_Set(&clock, c.from.year, c.from.month, c.from.day, 23, 59, 30);
    // 61.5 seconds after 23:59:30 is 00:00:31 and a half, so a single update must carry through
    // seconds, minutes, hours and the date. The sum, 3,736,125,000 ticks, still fits in a u32; 71
    // seconds would wrap.
    RealClock_Update(&clock, 61 * freq + freq / 2);
    EXPECT_EQ((int)clock.hour, 0) << c.from.year << "-" << c.from.month << "-" << c.from.day;
    EXPECT_EQ((int)clock.minute, 0);
    EXPECT_EQ((int)clock.second, 31);
    EXPECT_EQ((int)clock.year, c.to.year) << c.from.month << "-" << c.from.day;
    EXPECT_EQ((int)clock.month, c.to.month) << c.from.month << "-" << c.from.day;
    EXPECT_EQ((int)clock.day, c.to.day) << c.from.month << "-" << c.from.day;
    EXPECT_EQ((u32)clock.ticks, freq / 2);  // the part of a second is kept for later
  }
}

TEST(RealClock, FrameSizedStepsAddUpToWholeSeconds) {
  RealClock clock;
  RealClock_Set(&clock, 2004, 12, 31, 23, 59, 59);
  // 60750000 / 60 is exactly 1012500, so sixty frames make one second with nothing left over, and
  // the final check for zero ticks can hold.
  const u32 frame = getPerformanceFrequency() / 60;
  for (int i = 0; i < 59; ++i) RealClock_Update(&clock, frame);
  EXPECT_EQ((int)clock.second, 59);
  RealClock_Update(&clock, frame);
  EXPECT_EQ((int)clock.year, 2005);
  EXPECT_EQ((int)clock.month, 1);
  EXPECT_EQ((int)clock.day, 1);
  EXPECT_EQ((int)clock.second, 0);
  EXPECT_EQ((int)clock.weekday, 6);  // 1 January 2005 was a Saturday
  EXPECT_EQ((int)clock.dayOfYear, 0);
  EXPECT_EQ((u32)clock.ticks, 0u);
}

TEST(RealClock, StoredFormIsBigEndianAndCopiesWhole) {
  RealClock clock;
  // The fill pattern makes a byte that RealClock_Set leaves unwritten show up in the comparison
  // below.
  std::memset(&clock, 0xAB, sizeof clock);
  RealClock_Set(&clock, 2004, 11, 1, 0, 0, 0);
  const u8* b = reinterpret_cast<const u8*>(&clock);
  // The fields are four bytes each: 7, 0xD4 is 2004, and 1, 49 is 256 + 49 = 305, counted from 0
  // for 1 January.
  const u8 expected[36] = {0, 0,  0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0, 0,  0, 1, 0, 0,
                           0, 11, 0, 0, 7, 0xD4, 0, 0, 0, 1, 0, 0, 1, 49, 0, 0, 0, 0};  // Monday, day 305
  EXPECT_EQ(std::memcmp(b, expected, sizeof expected), 0);
  RealClock copy;
  RealClock_Copy(&copy, &clock);
  EXPECT_EQ(std::memcmp(&copy, &clock, sizeof clock), 0);
}

TEST(RealClock, ReadsTheHostClockWithMonthsFromOne) {
  RealClock clock;
  RealClock_ReadRTC(&clock);
  const std::time_t now = std::time(nullptr);
  std::tm tm;
  localtime_r(&now, &tm);
  EXPECT_EQ((int)clock.year, tm.tm_year + 1900);
  EXPECT_EQ((int)clock.month, tm.tm_mon + 1);
  EXPECT_EQ((int)clock.weekday, tm.tm_wday);
  EXPECT_EQ((int)clock.dayOfYear, tm.tm_yday);
}

TEST(Calendar, DayNumbersOfKnownDatesAndRoundTrips) {
  const struct {
    // Day numbers run on without a gap where the calendar jumps: 2299160 is 4 October 1582 and
    // 2299161 is 15 October. There is no year 0, so 31 December of year -1 comes just before 1
    // January of year 1.
    int jd;
    Date date;
  } cases[] = {
      {2451545, {2000, 1, 1}},  {2299161, {1582, 10, 15}}, {2299160, {1582, 10, 4}},
      {0, {-4713, 1, 1}},       {1721424, {1, 1, 1}},      {1721423, {-1, 12, 31}},
      {2453311, {2004, 11, 1}}, {2488070, {2100, 1, 1}},   {-1, {-4714, 12, 31}},
  };
  for (const auto& c : cases) {
    int m, d, y;
    calcdat(c.jd, &m, &d, &y);
    EXPECT_EQ(y, c.date.year) << c.jd;
    EXPECT_EQ(m, c.date.month) << c.jd;
    EXPECT_EQ(d, c.date.day) << c.jd;
    EXPECT_EQ(julday(c.date.month, c.date.day, c.date.year), c.jd) << c.jd;
  }
  // Every day from 100 BC to AD 3000 converts back to itself.
  for (int jd = 1684595; jd < 2817152; ++jd) {
    int m, d, y;
    calcdat(jd, &m, &d, &y);
    // ASSERT stops at the first bad day; EXPECT could report over a million.
    ASSERT_EQ(julday(m, d, y), jd);
    ASSERT_GE(d, 1);
    ASSERT_LE(d, 31);
  }
}

TEST(TickCounter, IsTheConsoleTimeBase) {
  EXPECT_EQ(getPerformanceFrequency(), 60750000u);
  const u32 a = getPerformanceCounter();
  const u32 b = getPerformanceCounter();
  EXPECT_LT((u32)(b - a), getPerformanceFrequency());  // unsigned differences survive a wrap
}

}  // namespace
