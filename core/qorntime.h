// The tick counter that times frames and jobs.
#pragma once
#include "core/types.h"

// The processor's time base: wraps, so take unsigned differences.
u32 getPerformanceCounter();
// Ticks per second of getPerformanceCounter: the bus clock divided by 4.
u32 getPerformanceFrequency();
