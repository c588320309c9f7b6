#include <gtest/gtest.h>

#include <atomic>

#include "platform/os/osthread.h"

namespace {

struct Shared {
  OSMutex mutex;
  OSCond cond;
  OSSemaphore sem;
  int produced = 0;  // under mutex
  int consumed = 0;  // under mutex
};

void* Consumer(void* p) {
  Shared* s = (Shared*)p;
  for (int i = 0; i < 100; ++i) {
    OSWaitSemaphore(&s->sem);
    OSLockMutex(&s->mutex);
    OSLockMutex(&s->mutex);  // recursive
    ++s->consumed;
    OSSignalCond(&s->cond);
    OSUnlockMutex(&s->mutex);
    OSUnlockMutex(&s->mutex);
  }
  return (void*)(intptr_t)42;
}

}  // namespace

TEST(OSThread, MutexConditionAndSemaphoreHandOverWork) {
  Shared s;
  OSInitMutex(&s.mutex);
  OSInitCond(&s.cond);
  OSInitSemaphore(&s.sem, 0);
  OSThread thread;
  ASSERT_TRUE(OSCreateThread(&thread, Consumer, &s, nullptr, 8192, 12, 0));
  EXPECT_EQ(OSResumeThread(&thread), 1);
  EXPECT_EQ(OSResumeThread(&thread), 0);
  for (int i = 0; i < 100; ++i) {
    OSLockMutex(&s.mutex);
    ++s.produced;
    OSUnlockMutex(&s.mutex);
    OSSignalSemaphore(&s.sem);
  }
  // The condition wait releases every level of a recursive hold.
  OSLockMutex(&s.mutex);
  OSLockMutex(&s.mutex);
  while (s.consumed < 100) OSWaitCond(&s.cond, &s.mutex);
  EXPECT_TRUE(OSTryLockMutex(&s.mutex));
  OSUnlockMutex(&s.mutex);
  OSUnlockMutex(&s.mutex);
  OSUnlockMutex(&s.mutex);
  void* result = nullptr;
  ASSERT_TRUE(OSJoinThread(&thread, &result));
  EXPECT_EQ((intptr_t)result, 42);
  EXPECT_EQ(s.produced, 100);
  EXPECT_EQ(OSTryWaitSemaphore(&s.sem), 0);
  EXPECT_EQ(OSGetSemaphoreCount(&s.sem), 0);
}

// Disabled interrupts are a process-wide lock: nested on one thread, and another thread
// disabling them waits until the outer restore.
TEST(OSThread, DisabledInterruptsHoldOtherThreadsOff) {
  std::atomic<int> stage{0};
  const s32 outer = OSDisableInterrupts();
  const s32 inner = OSDisableInterrupts();
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 0);
  OSThread t;
  ASSERT_TRUE(OSCreateThread(
      &t,
      [](void* p) -> void* {
        auto* st = static_cast<std::atomic<int>*>(p);
        const s32 level = OSDisableInterrupts();
        st->store(st->load() == 1 ? 2 : -1);  // only after the main thread restored
        OSRestoreInterrupts(level);
        return nullptr;
      },
      &stage, nullptr, 0, 16, 0));
  OSResumeThread(&t);
  OSSleepTicks(OSMillisecondsToTicks(20));
  EXPECT_EQ(stage.load(), 0);
  OSRestoreInterrupts(inner);
  OSSleepTicks(OSMillisecondsToTicks(20));
  EXPECT_EQ(stage.load(), 0);  // still held by the outer level
  stage = 1;
  OSRestoreInterrupts(outer);
  OSJoinThread(&t, nullptr);
  EXPECT_EQ(stage.load(), 2);
}
