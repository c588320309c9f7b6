/*
 * Builds the console's threads, locks and interrupt switch on the host's C++ primitives. A thread
 * goes through create, resume and join, and its host pointer stays set from the start until the
 * join. Mutex calls add recursion to a plain std::mutex through an owner id and a depth, which the
 * condition wait saves and restores.
 */
#include "platform/os/osthread.h"

#include <chrono>

#include "platform/os/consolemem.h"
#include "platform/os/os.h"

namespace {
void RunThread(OSThread* t) { t->result = t->func(t->param); }
}  // namespace

bool OSCreateThread(OSThread* thread, OSThreadFunc func, void* param, void*, u32, s32 priority, u16) {
  // A record whose host thread has not been joined is refused, since resetting it would overwrite
  // fields that thread uses.
  if (!thread || !func || thread->host) return false;
  thread->func = func;
  thread->param = param;
  thread->priority = priority;
  thread->result = nullptr;
  return true;
}

s32 OSResumeThread(OSThread* thread) {
  if (!thread || !thread->func || thread->host) return 0;
  // The host thread record stays outside console memory.
  ConsoleMem::HostAllocScope host;
  thread->host = new std::thread(RunThread, thread);
  return 1;
}

bool OSJoinThread(OSThread* thread, void** result) {
  if (!thread || !thread->host || !thread->host->joinable()) return false;
  thread->host->join();
  {
    ConsoleMem::HostAllocScope host;
    delete thread->host;
  }
  // Null again, so that OSCreateThread accepts the record once more.
  thread->host = nullptr;
  if (result) *result = thread->result;
  return true;
}

void OSSleepTicks(OSTime ticks) {
  if (ticks <= 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::microseconds(OSTicksToMicroseconds(ticks)));
}

void OSYieldThread() { std::this_thread::yield(); }

void OSInitMutex(OSMutex* mutex) {
  mutex->owner.store(std::thread::id(), std::memory_order_relaxed);
  mutex->count.store(0, std::memory_order_relaxed);
}

void OSLockMutex(OSMutex* mutex) {
  const std::thread::id self = std::this_thread::get_id();
  // Only the holder can find its own id here.
  if (mutex->owner.load(std::memory_order_relaxed) == self) {
    ++mutex->count;
    return;
  }
  mutex->m.lock();
  mutex->owner = self;
  mutex->count = 1;
}

bool OSTryLockMutex(OSMutex* mutex) {
  const std::thread::id self = std::this_thread::get_id();
  if (mutex->owner.load(std::memory_order_relaxed) == self) {
    ++mutex->count;
    return true;
  }
  if (!mutex->m.try_lock()) return false;
  mutex->owner = self;
  mutex->count = 1;
  return true;
}

void OSUnlockMutex(OSMutex* mutex) {
  if (mutex->owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
    OSPanic(__FILE__, __LINE__, "OSUnlockMutex: the calling thread does not hold the mutex\n");
  // Only the outermost unlock frees the mutex; the owner is cleared first, while this thread still
  // holds it.
  if (--mutex->count == 0) {
    mutex->owner = std::thread::id();
    mutex->m.unlock();
  }
}

namespace {
std::recursive_mutex& InterruptLock() {
  static NeverDestroyed<std::recursive_mutex> lock;
  return *lock;
}
thread_local s32 tInterruptDepth = 0;
}  // namespace

s32 OSDisableInterrupts() {
  InterruptLock().lock();
  // The outermost call answers 1 and nested ones 0: two calls in a row give 1, then 0.
  return ++tInterruptDepth == 1 ? 1 : 0;
}

// Pairs unwind one level each, whatever the level given; answers 0 (they were disabled).
s32 OSRestoreInterrupts(s32) {
  if (tInterruptDepth <= 0) OSPanic(__FILE__, __LINE__, "OSRestoreInterrupts: interrupts are not disabled\n");
  --tInterruptDepth;
  InterruptLock().unlock();
  return 0;
}

void OSInitCond(OSCond*) {}

void OSWaitCond(OSCond* cond, OSMutex* mutex) {
  if (mutex->owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
    OSPanic(__FILE__, __LINE__, "OSWaitCond: the calling thread does not hold the mutex\n");
  // A depth of 3, say, drops to 0 for the wait and is 3 again afterwards, so the caller's later
  // unlocks still match.
  const s32 depth = mutex->count;
  mutex->count = 0;
  mutex->owner = std::thread::id();
  // The mutex is already locked, so the guard adopts it; release() below keeps the guard from
  // unlocking it on return.
  std::unique_lock<std::mutex> lock(mutex->m, std::adopt_lock);
  cond->cv.wait(lock);
  lock.release();
  mutex->owner = std::this_thread::get_id();
  mutex->count = depth;
}

void OSSignalCond(OSCond* cond) { cond->cv.notify_all(); }

void OSInitSemaphore(OSSemaphore* sem, s32 count) {
  std::lock_guard<std::mutex> lock(sem->m);
  sem->count = count;
}

s32 OSWaitSemaphore(OSSemaphore* sem) {
  std::unique_lock<std::mutex> lock(sem->m);
  sem->cv.wait(lock, [sem] { return sem->count > 0; });
  // Answers the count before taking: a count of 2 returns 2 and leaves 1.
  return sem->count--;
}

s32 OSTryWaitSemaphore(OSSemaphore* sem) {
  std::lock_guard<std::mutex> lock(sem->m);
  const s32 before = sem->count;
  if (before > 0) --sem->count;
  // 0 or less means that nothing was taken.
  return before;
}

s32 OSSignalSemaphore(OSSemaphore* sem) {
  std::lock_guard<std::mutex> lock(sem->m);
  const s32 before = sem->count++;
  // One unit came back, so waking one waiter is enough.
  sem->cv.notify_one();
  return before;
}

s32 OSGetSemaphoreCount(OSSemaphore* sem) {
  std::lock_guard<std::mutex> lock(sem->m);
  return sem->count;
}
