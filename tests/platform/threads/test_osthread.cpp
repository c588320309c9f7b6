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
