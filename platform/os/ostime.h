// The console's time base: a tick counter at 60,750,000 Hz.
#pragma once
#include "core/types.h"

constexpr u32 OS_TIMER_CLOCK = 60750000u;

typedef s64 OSTime;  // ticks since the console was switched on
typedef u32 OSTick;  // low 32 bits of the same count; wraps (take unsigned differences)

// The real clock reads as if the console had been on this long when the program started:
// a count measured against tick 0 (the run loop's first frame) then sees a long time and
// not the program's own start-up time.
constexpr OSTime OS_BOOT_TICKS = 20 * (OSTime)OS_TIMER_CLOCK;

OSTime OSGetTime();
OSTick OSGetTick();
// The host's steady clock in the same ticks, whatever a manual clock says.
OSTime OSGetRealTime();

inline f64 OSTicksToSeconds(OSTime t) { return (f64)t / OS_TIMER_CLOCK; }
inline OSTime OSSecondsToTicks(f64 s) { return (OSTime)(s * OS_TIMER_CLOCK); }
inline OSTime OSMillisecondsToTicks(s64 ms) { return ms * (OS_TIMER_CLOCK / 1000); }
inline s64 OSTicksToMilliseconds(OSTime t) { return t / (OS_TIMER_CLOCK / 1000); }
inline s64 OSTicksToMicroseconds(OSTime t) { return t * 1000 / (OS_TIMER_CLOCK / 1000); }
inline OSTime OSMicrosecondsToTicks(s64 us) { return us * (OS_TIMER_CLOCK / 1000) / 1000; }

// Tests drive time by hand: while a manual clock is set, OSGetTime returns it.
void OSSetManualTime(bool enabled, OSTime now = 0);
void OSAdvanceManualTime(OSTime ticks);
