/*
 * Turns the host's steady clock into console ticks; while a manual clock is set, OSGetTime answers
 * its value instead.
 */
#include "platform/os/ostime.h"

#include <atomic>
#include <chrono>

namespace {
const std::chrono::steady_clock::time_point gStart = std::chrono::steady_clock::now();
std::atomic<bool> gManual{false};
std::atomic<s64> gManualNow{0};
}  // namespace

OSTime OSGetTime() {
  if (gManual.load(std::memory_order_acquire)) return gManualNow.load(std::memory_order_acquire);
  return OSGetRealTime();
}

OSTime OSGetRealTime() {
  // 60.75 is 243/4, so 4000 ns make 243 ticks; the 128-bit product cannot overflow on long runs.
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - gStart).count();
  // ticks = ns * 60.75 / 1000, exact in integers.
  return OS_BOOT_TICKS + (OSTime)((__int128)ns * 243 / 4000);
}

OSTick OSGetTick() { return (OSTick)(u64)OSGetTime(); }

void OSSetManualTime(bool enabled, OSTime now) {
  // The value goes in before the flag, so a reader that sees the flag set finds it.
  gManualNow.store(now, std::memory_order_release);
  gManual.store(enabled, std::memory_order_release);
}

void OSAdvanceManualTime(OSTime ticks) { gManualNow.fetch_add(ticks, std::memory_order_acq_rel); }
