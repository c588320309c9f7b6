// Sound library internals shared by its files.
#pragma once
#include <condition_variable>
#include <mutex>

#include "platform/audio/ax.h"
#include "platform/snd/snd.h"

namespace nw4r {
namespace snd {
namespace detail {

enum : u8 { kSlotFree = 0, kSlotPrepared = 1, kSlotPlaying = 2 };

// One sound of a player (in the player memory).
struct SoundSlot {
  SoundArchivePlayer* player = nullptr;
  SoundHandle* handle = nullptr;
  StreamSlot* stream = nullptr;
  s32 voice = -1;
  u8 state = kSlotFree;
  bool paused = false;
  float initialVolume = 1.0f;
  float volume = 1.0f;
};

// A disc read that one thread waits for and another may call off.
struct DiscWait {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool cancel = false;
  s32 result = 0;
};
// Reads and waits for the read; false when it failed or was called off.
bool ReadAndWait(DVDFileInfo* file, void* buffer, u32 length, u32 offset, DiscWait* wait);
// Calls a read off: when it returns the drive no longer touches the buffer.
void CancelRead(DVDFileInfo* file, DiscWait* wait);

// One stream of a player (in its stream buffer), followed by its ring and staging memory.
struct StreamSlot {
  AXStreamRing ring;
  DVDFileInfo file = {};
  DiscWait wait;
  u8* staging = nullptr;  // kStreamChunkFrames frames and 64 bytes
  bool inUse = false;
  snd_format::SndArcSound sound;  // the archive's entry
  char path[snd_format::kMaxPath + 64] = {};
  // Loader state (under the loader's lock).
  bool registered = false;
  bool busy = false;
  bool cancel = false;
  bool headerOk = false;
  bool bad = false;
  u32 dataOffset = 0;
  u64 retryAt = 0;  // steady-clock microseconds
};

u32 StreamSlotBytes();
// Hands a stream to the loader (its ring is reset and filled from the start).
void Loader_Add(StreamSlot* s);
// Takes a stream back: when it returns the loader no longer touches it or its memory.
void Loader_Remove(StreamSlot* s);
// Waits until the loader has nothing it can do now, at most timeoutMs (SNDHost_WaitStreamsFilled).
bool Loader_WaitIdle(u32 timeoutMs);
void Loader_Start();
void Loader_Stop();

}  // namespace detail
}  // namespace snd
}  // namespace nw4r
