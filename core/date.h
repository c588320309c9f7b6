// The calendar clock kept by the system layer and stored with save games.
//
// Months count 1 to 12. The record is stored as it travels in save files: nine
// big-endian 32-bit words.
#pragma once
#include "core/bigendian.h"
#include "core/types.h"

struct RealClock {
  be_s32 second;
  be_s32 minute;
  be_s32 hour;
  be_s32 day;        // 1 to 31
  be_s32 month;      // 1 to 12
  be_s32 year;       // full year
  be_s32 weekday;    // 0 = Sunday
  be_s32 dayOfYear;  // 0 = 1 January
  be_u32 ticks;      // ticks not yet counted as a whole second
};
static_assert(sizeof(RealClock) == 36, "the stored clock is 36 bytes");

// The running clock, advanced every frame by the system layer.
extern RealClock Sys_RealTime;

// Reads the host's local time.
void RealClock_ReadRTC(RealClock* clock);
// Stores the date and time; the tick accumulator becomes 0.
void RealClock_Set(RealClock* clock, int year, int month, int day, int hour, int minute, int second);
void RealClock_Copy(RealClock* dst, const RealClock* src);
// Adds ticks (getPerformanceFrequency per second); whole seconds advance the clock,
// carrying into minutes, hours and the date.
void RealClock_Update(RealClock* clock, u32 ticks);

// The Julian day number of a date (Gregorian from 15 October 1582, Julian before;
// there is no year 0: 1 BC is year -1).
int julday(int month, int day, int year);
// The date of a Julian day number.
void calcdat(int julianDay, int* month, int* day, int* year);
