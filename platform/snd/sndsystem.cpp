// Sound library stand-in: the system, its output volumes, sound heaps, and the loader
// thread that fills the streams' rings from the disc.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio/ai.h"
#include "platform/os/consolemem.h"
#include "platform/os/os.h"
#include "platform/snd/sndinternal.h"

namespace nw4r {
namespace snd {

using namespace snd_format;

namespace {

bool gSystemInit = false;

u64 NowUs() {
  return (u64)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ReadDone(s32 result, DVDFileInfo* file) {
  detail::DiscWait* w = static_cast<detail::DiscWait*>(file->cb.userData);
  std::lock_guard<std::mutex> lock(w->m);
  w->result = result;
  w->done = true;
  w->cv.notify_all();
}

// The loader: one thread that fills every registered stream's ring in turn.
struct Loader {
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;
  bool running = false;
  std::vector<detail::StreamSlot*> streams;  // host memory, reserved once
  size_t next = 0;
};
Loader& TheLoader() {
  static Loader loader;
  return loader;
}

enum : u32 { kRetryUs = 5000, kIdleWaitUs = 2000 };

// Whether a stream wants data read (its header, or a chunk its ring has room for), whether
// or not a failed read's retry is due yet.
bool WantsData(const detail::StreamSlot& s) {
  if (s.cancel || s.bad) return false;
  if (!s.headerOk) return true;
  const u64 written = s.ring.written.load(std::memory_order_relaxed);
  if (written >= s.ring.total.load(std::memory_order_relaxed)) return false;
  return written - s.ring.consumed.load(std::memory_order_acquire) < s.ring.capacity;
}

bool NeedsWork(const detail::StreamSlot& s, u64 now) { return now >= s.retryAt && WantsData(s); }

// One step of a stream: the header check, or one chunk into the ring. False when the
// disc read failed (the step is tried again later).
bool FillStep(detail::StreamSlot& s) {
  const u32 bpf = s.sound.channels * 2;
  if (!s.headerOk) {
    if (!detail::ReadAndWait(&s.file, s.staging, 32, 0, &s.wait)) return false;
    const SndStreamHeader& h = *reinterpret_cast<const SndStreamHeader*>(s.staging);
    const char* why = "";
    if (!CheckStream(h, s.sound, s.file.length, &why)) {
      OSReport("snd: stream \"%s\": %s; the sound ends\n", s.path, why);
      s.bad = true;
      s.ring.total.store(s.ring.written.load(std::memory_order_relaxed), std::memory_order_release);
      return true;
    }
    s.dataOffset = h.dataOffset;
    s.headerOk = true;
    return true;
  }
  const u64 written = s.ring.written.load(std::memory_order_relaxed);
  const u64 consumed = s.ring.consumed.load(std::memory_order_acquire);
  const u32 frames = s.sound.frames;
  const bool loop = (s.sound.flags & kSoundLoop) != 0;
  u64 fileFrame = written;
  if (written >= frames) {
    if (!loop) return true;
    fileFrame = s.sound.loopStart + (written - frames) % (frames - s.sound.loopStart);
  }
  u64 count = std::min<u64>(SoundArchivePlayer::kStreamChunkFrames, frames - fileFrame);
  count = std::min<u64>(count, s.ring.capacity - (written - consumed));
  count = std::min<u64>(count, s.ring.capacity - written % s.ring.capacity);
  if (count == 0) return true;
  const u64 begin = s.dataOffset + fileFrame * bpf;
  const u64 at = begin & ~(u64)31;
  const u32 length = (u32)((begin + count * bpf - at + 31) & ~(u64)31);
  if (!detail::ReadAndWait(&s.file, s.staging, length, (u32)at, &s.wait)) return false;
  std::memcpy(s.ring.data + (written % s.ring.capacity) * bpf, s.staging + (begin - at), (size_t)(count * bpf));
  s.ring.written.store(written + count, std::memory_order_release);
  return true;
}

void LoaderMain() {
  Loader& L = TheLoader();
  std::unique_lock<std::mutex> lock(L.m);
  while (L.running) {
    const u64 now = NowUs();
    detail::StreamSlot* pick = nullptr;
    for (size_t i = 0; i < L.streams.size() && !pick; ++i) {
      detail::StreamSlot* s = L.streams[(L.next + i) % L.streams.size()];
      if (NeedsWork(*s, now)) {
        pick = s;
        L.next = (L.next + i + 1) % L.streams.size();
      }
    }
    if (!pick) {
      L.cv.wait_for(lock, std::chrono::microseconds(kIdleWaitUs));
      continue;
    }
    pick->busy = true;
    lock.unlock();
    const bool ok = FillStep(*pick);
    lock.lock();
    pick->busy = false;
    if (!ok) pick->retryAt = NowUs() + kRetryUs;  // a drive error: the ring waits
    L.cv.notify_all();
  }
}

}  // namespace

namespace detail {

bool ReadAndWait(DVDFileInfo* file, void* buffer, u32 length, u32 offset, DiscWait* w) {
  std::unique_lock<std::mutex> lock(w->m);
  if (w->cancel) return false;
  w->done = false;
  file->cb.userData = w;
  // Queued with the lock held, so a CancelRead either comes first or finds the read.
  if (!DVDReadAsyncPrio(file, buffer, length, offset, ReadDone, 2)) return false;
  w->cv.wait(lock, [w] { return w->done || w->cancel; });
  return w->done && !w->cancel && w->result >= 0;
}

void CancelRead(DVDFileInfo* file, DiscWait* w) {
  {
    std::lock_guard<std::mutex> lock(w->m);
    w->cancel = true;
    w->cv.notify_all();
  }
  DVDCancel(&file->cb);
}

u32 StreamSlotBytes() {
  const u32 head = (u32)((sizeof(StreamSlot) + 31) & ~(size_t)31);
  return head + SoundArchivePlayer::kStreamRingFrames * 4 + SoundArchivePlayer::kStreamChunkFrames * 4 + 64;
}

void Loader_Add(StreamSlot* s) {
  Loader& L = TheLoader();
  std::lock_guard<std::mutex> lock(L.m);
  {
    std::lock_guard<std::mutex> wl(s->wait.m);
    s->wait.cancel = false;
    s->wait.done = false;
  }
  s->cancel = s->busy = s->headerOk = s->bad = false;
  s->retryAt = 0;
  s->registered = true;
  {
    ConsoleMem::HostAllocScope host;
    L.streams.push_back(s);
  }
  L.cv.notify_all();
}

void Loader_Remove(StreamSlot* s) {
  Loader& L = TheLoader();
  std::unique_lock<std::mutex> lock(L.m);
  if (!s->registered) return;
  s->cancel = true;
  lock.unlock();
  CancelRead(&s->file, &s->wait);
  lock.lock();
  L.cv.wait(lock, [s] { return !s->busy; });
  L.streams.erase(std::find(L.streams.begin(), L.streams.end(), s));
  s->registered = false;
}

void Loader_Start() {
  Loader& L = TheLoader();
  std::lock_guard<std::mutex> lock(L.m);
  if (L.running) return;
  L.running = true;
  ConsoleMem::HostAllocScope host;
  L.streams.reserve(64);
  L.thread = std::thread(LoaderMain);
}

bool Loader_WaitIdle(u32 timeoutMs) {
  Loader& L = TheLoader();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lock(L.m);
  // What the mixer took since the loader last looked is work: it need not sleep out its wait.
  L.cv.notify_all();
  for (;;) {
    const u64 now = NowUs();
    bool idle = true, wants = false;
    // A stream in a step is the loader's until the step ends (the step writes its state with no
    // lock held): it is read only then, and the wait goes on until then.
    for (const StreamSlot* s : L.streams) {
      if (s->busy) {
        idle = false;
        continue;
      }
      idle = idle && !NeedsWork(*s, now);
      wants = wants || WantsData(*s);
    }
    // No read can end while the drive reads nothing: a stream that wants data stays unfilled,
    // also while a failed read waits out its retry.
    if (wants && DVDHost_ReadsBlocked()) return false;
    if (idle || !L.running) return true;
    if (L.cv.wait_until(lock, until) == std::cv_status::timeout) return false;
  }
}

void Loader_Stop() {
  Loader& L = TheLoader();
  {
    std::lock_guard<std::mutex> lock(L.m);
    if (!L.running) return;
    L.running = false;
    L.cv.notify_all();
  }
  L.thread.join();
  L.thread = std::thread();
}

}  // namespace detail

u32 SoundSystem::GetRequiredMemSize(const SoundSystemParam&) { return 0x400; }

void SoundSystem::InitSoundSystem(const SoundSystemParam&, void*, u32) {
  AIInit(nullptr);
  AXInit();
  detail::Loader_Start();
  gSystemInit = true;
}

void SoundSystem::ShutdownSoundSystem() {
  detail::Loader_Stop();
  gSystemInit = false;
}

bool SoundSystem::IsInitialized() { return gSystemInit; }

void SoundSystem::SetOutputMode(u32 mode) { AXSetOutputMode(mode); }
u32 SoundSystem::GetOutputMode() { return AXGetOutputMode(); }

AxManager& AxManager::GetInstance() {
  static AxManager manager;
  return manager;
}

void AxManager::Apply() { AXSetMasterVolume(mMainOut * mMaster); }
void AxManager::SetMainOutVolume(float volume, int) {
  mMainOut = volume;
  Apply();
}
void AxManager::SetMasterVolume(float volume, int) {
  mMaster = volume;
  Apply();
}

bool SoundHeap::Create(void* memory, u32 size) {
  Destroy();
  if (!memory || size == 0) return false;
  const uintptr_t a = ((uintptr_t)memory + 31) & ~(uintptr_t)31;
  const u32 skip = (u32)(a - (uintptr_t)memory);
  if (skip >= size) return false;
  mBase = reinterpret_cast<u8*>(a);
  mSize = (size - skip) & ~31u;
  mUsed = 0;
  return true;
}

void SoundHeap::Destroy() {
  if (!mBase) return;
  Clear();
  mBase = nullptr;
  mSize = 0;
}

void SoundHeap::Clear() { Rollback(0); }

void SoundHeap::Rollback(u32 used) {
  if (!mBase || used >= mUsed) return;
  AXVoiceStopIn(mBase + used, mUsed - used);
  mUsed = used;
  ++mGeneration;
}

void* SoundHeap::Alloc(u32 size) {
  if (!mBase) return nullptr;
  const u64 rounded = ((u64)size + 31) & ~(u64)31;
  if (rounded > mSize - mUsed) return nullptr;
  void* p = mBase + mUsed;
  mUsed += (u32)rounded;
  return p;
}

}  // namespace snd
}  // namespace nw4r

bool SNDHost_WaitStreamsFilled(u32 timeoutMs) { return nw4r::snd::detail::Loader_WaitIdle(timeoutMs); }
