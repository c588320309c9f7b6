#include <gtest/gtest.h>

#include "platform/os/ostime.h"

TEST(OSTime, RealClockAdvancesAtTheConsoleRate) {
  const OSTime a = OSGetTime();
  const OSTick ta = OSGetTick();
  const OSTime b = OSGetTime();
  EXPECT_GE(b, a);
  EXPECT_EQ(OSTicksToMilliseconds(OSMillisecondsToTicks(250)), 250);
  EXPECT_EQ(OSSecondsToTicks(1.0), (OSTime)OS_TIMER_CLOCK);
  (void)ta;
  // The program starts on a console that has been on for a while.
  EXPECT_GE(OSGetRealTime(), OS_BOOT_TICKS);
}

TEST(OSTime, ManualClockAndTickWrap) {
  OSSetManualTime(true, 0xFFFFFFF0ll);
  const OSTick before = OSGetTick();
  OSAdvanceManualTime(0x20);
  const OSTick after = OSGetTick();
  EXPECT_EQ(after, 0x10u);                     // the 32-bit count wrapped
  EXPECT_EQ((OSTick)(after - before), 0x20u);  // unsigned differences still hold
  EXPECT_EQ(OSGetTime(), 0x100000010ll);
  OSSetManualTime(false);
}
