/*
 * Keeps a calendar clock and converts dates to and from day numbers, which turns date carries into
 * integer addition. RealClock_Update folds ticks into seconds, minutes and hours, then sends spare
 * days through julday and calcdat. Reading, setting and advancing by a whole second end in Derive,
 * because weekday and dayOfYear are computed from the date.
 */
#include "core/date.h"

#include <cstring>
#include <ctime>

#include "core/qorntime.h"

RealClock Sys_RealTime;

namespace {

// Day numbers of the calendar change: 15 October 1582 as a date key, and as a day number.
constexpr s64 kGregorianDateKey = 15 + 31 * (10 + 12 * 1582);
constexpr s64 kGregorianDay = 2299161;

inline s64 FloorDiv(s64 a, s64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void Derive(RealClock* c) {
  const int jd = julday(c->month, c->day, c->year);
  // Day number 0 is a Monday, hence the + 1; the second modulo keeps negative day numbers within 0
  // to 6. 1 January 2000 is 2451545, giving 6, Saturday.
  c->weekday = (int)(((s64)jd + 1) % 7 + 7) % 7;
  c->dayOfYear = jd - julday(1, 1, c->year);
}

}  // namespace

// The classic day-number conversion, in exact integer arithmetic.
int julday(int month, int day, int year) {
  s64 jy = year == 0 ? 1 : year;
  if (jy < 0) ++jy;
  s64 jm;
  if (month > 2) {
    jm = month + 1;
  } else {
    // January and February count as months 13 and 14 of the year before, so the leap day falls at
    // the end.
    --jy;
    jm = month + 13;
  }
  s64 jul = FloorDiv(1461 * jy, 4) + FloorDiv(306001 * jm, 10000) + day + 1720995;
  if (day + 31 * (month + 12 * (s64)year) >= kGregorianDateKey) {
    const s64 ja = jy / 100;
    jul += 2 - ja + ja / 4;
  }
  return (int)jul;
}

void calcdat(int julianDay, int* month, int* day, int* year) {
  const s64 julian = julianDay;
  s64 ja;
  if (julian >= kGregorianDay) {
    const s64 jalpha = (4 * (julian - 1867216) - 1) / 146097;
    ja = julian + 1 + jalpha - jalpha / 4;
  } else if (julian < 0) {
    // Adding whole centuries of 36525 days makes a negative number positive for the truncating
    // divisions; the year gives them back below. -1 becomes 36524.
    ja = julian + 36525 * (1 - julian / 36525);
  } else {
    ja = julian;
  }
  const s64 jb = ja + 1524;
  const s64 jc = (100 * jb - 12210) / 36525;
  const s64 jd = 365 * jc + jc / 4;
  const s64 ie = (10000 * (jb - jd)) / 306001;
  s64 mm = ie - 1;
  if (mm > 12) mm -= 12;
  s64 yy = jc - 4715;
  if (mm > 2) --yy;
  if (yy <= 0) --yy;
  if (julian < 0) yy -= 100 * (1 - julian / 36525);
  *day = (int)(jb - jd - (306001 * ie) / 10000);
  *month = (int)mm;
  *year = (int)yy;
}

void RealClock_ReadRTC(RealClock* clock) {
  const std::time_t now = std::time(nullptr);
  std::tm tm;
  if (!localtime_r(&now, &tm)) std::memset(&tm, 0, sizeof tm);
  clock->second = tm.tm_sec;
  clock->minute = tm.tm_min;
  clock->hour = tm.tm_hour;
  clock->day = tm.tm_mday;
  clock->month = tm.tm_mon + 1;  // the library counts months from 0
  clock->year = tm.tm_year + 1900;
  Derive(clock);
}

void RealClock_Set(RealClock* clock, int year, int month, int day, int hour, int minute, int second) {
  clock->second = second;
  clock->minute = minute;
  clock->hour = hour;
  clock->day = day;
  clock->month = month;
  clock->year = year;
  clock->ticks = 0;
  Derive(clock);
}

void RealClock_Copy(RealClock* dst, const RealClock* src) { std::memcpy(dst, src, sizeof *dst); }

void RealClock_Update(RealClock* clock, u32 ticks) {
  const u32 freq = getPerformanceFrequency();
  const u64 acc = (u64)clock->ticks + ticks;
  // The remainder waits for the next call, so no fraction of a second is lost.
  clock->ticks = (u32)(acc % freq);
  const s64 seconds = (s64)(acc / freq);
  if (seconds == 0) return;
  s64 t = clock->second + seconds;
  clock->second = (int)(t % 60);
  t = clock->minute + t / 60;
  clock->minute = (int)(t % 60);
  t = clock->hour + t / 60;
  clock->hour = (int)(t % 24);
  // 23:59:59 plus 1 second carries 60, 60 and 24, leaving 00:00:00 and 1 day.
  const s64 days = t / 24;
  if (days > 0) {
    int m, d, y;
    calcdat((int)(julday(clock->month, clock->day, clock->year) + days), &m, &d, &y);
    clock->month = m;
    clock->day = d;
    clock->year = y;
  }
  Derive(clock);
}
