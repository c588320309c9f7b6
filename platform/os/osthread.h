// Threads, mutexes, condition variables and semaphores, over the host's threads.
//
// Host threads are scheduled by the host: a thread's priority is recorded but not
// enforced, so code must not rely on one thread preempting another. Mutexes are
// recursive, as on the console; OSSignalCond wakes every waiter.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "core/types.h"
#include "platform/os/ostime.h"

typedef void* (*OSThreadFunc)(void* param);

struct OSThread {
  OSThreadFunc func = nullptr;
  void* param = nullptr;
  s32 priority = 16;
  void* result = nullptr;
  std::thread* host = nullptr;  // made by the first OSResumeThread
};

// Prepares a suspended thread. The console's stack arguments are accepted and not
// used (host threads have stacks of their own).
bool OSCreateThread(OSThread* thread, OSThreadFunc func, void* param, void* stackTop, u32 stackSize, s32 priority,
                    u16 attributes);
// Starts a created thread; returns 1 the first time and 0 afterwards.
s32 OSResumeThread(OSThread* thread);
// Waits for a started thread to return; its result goes to *result when given.
bool OSJoinThread(OSThread* thread, void** result);
// Sleeps the calling thread for a number of timer ticks (real time, whatever the
// manual clock of tests says).
void OSSleepTicks(OSTime ticks);
void OSYieldThread();

struct OSMutex {
  std::mutex m;
  std::atomic<std::thread::id> owner{};  // written only by the holder
  std::atomic<s32> count{0};             // recursion depth of the holder
};
void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
bool OSTryLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);

struct OSCond {
  std::condition_variable cv;
};
void OSInitCond(OSCond* cond);
// Releases the mutex (all its recursion levels), waits for a signal and takes the
// mutex back. Wake-ups may be spurious: wait in a loop on a condition.
void OSWaitCond(OSCond* cond, OSMutex* mutex);
void OSSignalCond(OSCond* cond);

struct OSSemaphore {
  std::mutex m;
  std::condition_variable cv;
  s32 count = 0;
};
void OSInitSemaphore(OSSemaphore* sem, s32 count);
// Waits until the count is above 0 and takes one; returns the count before.
s32 OSWaitSemaphore(OSSemaphore* sem);
// Takes one when the count is above 0; returns the count before.
s32 OSTryWaitSemaphore(OSSemaphore* sem);
// Gives one back; returns the count before.
s32 OSSignalSemaphore(OSSemaphore* sem);
s32 OSGetSemaphoreCount(OSSemaphore* sem);

// Interrupts: the host has none, so disabling them takes a short process-wide lock that
// every other thread disabling them waits on. Calls nest on one thread; each
// OSDisableInterrupts is paired with an OSRestoreInterrupts given its answer (1 when
// this thread had them enabled before). Hold it for a few field copies only.
s32 OSDisableInterrupts();
s32 OSRestoreInterrupts(s32 level);

// Static storage for an object that is never destroyed: threads that run until the
// process ends may still wait on it while the program's statics are torn down.
template <typename T>
class NeverDestroyed {
 public:
  NeverDestroyed() { new (mBytes) T(); }
  NeverDestroyed(const NeverDestroyed&) = delete;
  NeverDestroyed& operator=(const NeverDestroyed&) = delete;
  T* get() { return std::launder(reinterpret_cast<T*>(mBytes)); }
  T* operator->() { return get(); }
  T& operator*() { return *get(); }

 private:
  alignas(T) unsigned char mBytes[sizeof(T)];
};
