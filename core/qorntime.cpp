/*
 * Passes the platform's tick count and tick rate through unchanged.
 */
#include "core/qorntime.h"

#include "platform/os/ostime.h"

u32 getPerformanceCounter() { return OSGetTick(); }

u32 getPerformanceFrequency() { return OS_TIMER_CLOCK; }
