// Sound library stand-in: archive players that prepare and start sounds of our sound
// archives (platform/snd/sndformat.h) on the voice mixer (platform/audio/ax.h).
//
// Memory sounds play from a sound heap, where LoadGroup copies the samples of an
// archive's group 0. Streamed sounds play from a ring in the player's stream buffer,
// filled by the library's loader thread through the disc stand-in; while a read fails the
// ring runs dry and the sound waits, silent, where it was.
//
// Everything here is called from the main thread. The library works only in the memory
// its callers hand it (system work area, player memory, stream buffers, sound heaps) and
// allocates nothing after set-up.
#pragma once
#include "core/types.h"
#include "platform/dvd/dvd.h"
#include "platform/snd/sndformat.h"

namespace nw4r {
namespace snd {

class SoundArchivePlayer;
class SoundHandle;
namespace detail {
struct SoundSlot;
struct StreamSlot;
}  // namespace detail

// Output modes of the library: 0 stereo, 2 surround (mixed as stereo), 3 mono.
enum : u32 { OUTPUT_MODE_STEREO = 0, OUTPUT_MODE_SURROUND = 2, OUTPUT_MODE_MONO = 3 };

struct SoundSystemParam {
  s32 soundThreadPriority = 4;
  u32 soundThreadStackSize = 0x4000;
  s32 dvdThreadPriority = 3;
  u32 dvdThreadStackSize = 0x4000;
};

// The library as a whole. The priorities and stack sizes are taken and not used: the mix
// runs on the audio output's thread, the loader is a host thread.
class SoundSystem {
 public:
  static u32 GetRequiredMemSize(const SoundSystemParam& param);
  // Starts the voice mixer (if not running) and the loader thread. Safe to repeat.
  static void InitSoundSystem(const SoundSystemParam& param, void* work, u32 size);
  // Stops the loader thread. Players should be shut down first. Safe to repeat.
  static void ShutdownSoundSystem();
  static bool IsInitialized();
  static void SetOutputMode(u32 mode);
  static u32 GetOutputMode();
};

// The library's output volumes: the mix is scaled by main output x master volume.
class AxManager {
 public:
  static AxManager& GetInstance();
  // The frame counts (fades) are taken and not used: the volume changes at once.
  void SetMainOutVolume(float volume, int frames);
  void SetMasterVolume(float volume, int frames);
  float GetMainOutVolume() const { return mMainOut; }
  float GetMasterVolume() const { return mMaster; }

 private:
  void Apply();
  float mMainOut = 1.0f;
  float mMaster = 1.0f;
};

// A bump allocator over memory the caller hands in; Clear gives everything back at once,
// after ending every voice that plays from it.
class SoundHeap {
 public:
  SoundHeap() = default;
  ~SoundHeap() { Destroy(); }
  SoundHeap(const SoundHeap&) = delete;
  SoundHeap& operator=(const SoundHeap&) = delete;

  bool Create(void* memory, u32 size);
  void Destroy();
  void Clear();
  bool IsValid() const { return mBase != nullptr; }
  // 32-byte aligned block, or null when it does not fit.
  void* Alloc(u32 size);
  u32 GetFreeSize() const { return mSize - mUsed; }
  u32 GetUsed() const { return mUsed; }
  // Gives back everything allocated since the heap had `used` bytes in use.
  void Rollback(u32 used);
  // Changes whenever Clear, Rollback or Destroy gives memory back.
  u32 Generation() const { return mGeneration; }

 private:
  u8* mBase = nullptr;
  u32 mSize = 0;
  u32 mUsed = 0;
  u32 mGeneration = 0;
};

// An archive's information block (and, for a memory archive, its samples).
class SoundArchive {
 public:
  virtual ~SoundArchive() = default;
  bool IsAvailable() const { return mInfo != nullptr; }
  // Streamed sounds' paths are relative to this root (at most 63 characters).
  void SetExternalFileRoot(const char* root);
  const char* GetExternalFileRoot() const { return mRoot; }

  u32 GetSoundCount() const;
  u32 GetStreamedCount() const;
  const snd_format::SndArcSound* GetSound(u32 index) const;
  // The entry of the sound with this number (its table index in `index`), or null.
  const snd_format::SndArcSound* FindSound(u32 number, u32* index) const;
  u32 GetGroupCount() const;
  u32 GetGroupSound(u32 i) const;  // a sound index
  const char* GetStreamPath(const snd_format::SndArcSound& s) const;
  // The samples of a memory sound where the archive holds them, else null.
  virtual const u8* GetSoundData(const snd_format::SndArcSound&) const { return nullptr; }

 protected:
  // Takes a checked information block; false (with a console line) when the check fails.
  bool SetInfo(const u8* info, u32 size, u32 fileSize, const char* what);
  void ClearInfo() { mInfo = nullptr; }
  const u8* mInfo = nullptr;
  char mRoot[64] = {};
};

// An archive read whole into memory.
class MemorySoundArchive : public SoundArchive {
 public:
  // Checks every count, offset and size against the `size` bytes of the buffer; a bad
  // archive gets a console line, false, and holds no sound.
  bool Setup(const void* buffer, u32 size);
  void Shutdown();
  const u8* GetSoundData(const snd_format::SndArcSound& s) const override;

 private:
  const u8* mBuffer = nullptr;
};

// An archive left on the disc: only its information block is read.
class DvdSoundArchive : public SoundArchive {
 public:
  ~DvdSoundArchive() override { Close(); }
  // Opens the file and reads its header (waiting for the disc); false with a console line
  // when the file is missing, unreadable or not an archive.
  bool Open(const char* path);
  void Close();
  // The information block's size, known once Open succeeded.
  u32 GetHeaderSize() const { return mHeaderSize; }
  // Reads and checks the information block into `buffer` (at least GetHeaderSize()
  // rounded up to 32 bytes), which must stay until Close.
  bool LoadHeader(void* buffer, u32 size);

 private:
  DVDFileInfo mFile = {};
  bool mOpen = false;
  u32 mHeaderSize = 0;
  char mPath[128] = {};
};

class SoundStartable {
 public:
  // Results of preparing a sound.
  enum : int {
    kPrepareOk = 0,
    kPrepareNoArchive = 1,  // the player is not set up
    kPrepareUnknownSound = 2,
    kPrepareNotLoaded = 3,  // a memory sound whose samples were not loaded
    kPrepareNoSound = 4,    // every sound (or stream) of the player is in use
    kPrepareNoVoice = 5,
    kPrepareCannotOpen = 6,  // a streamed sound's file does not open
  };
  virtual ~SoundStartable() = default;
  // Prepares sound `soundId` (its number in the archive) into the handle, which lets go of
  // what it held before. The other arguments are taken and not used.
  virtual int detail_PrepareSound(SoundHandle* handle, u32 soundId, const void* ambientArgs, const void* externalPlayer,
                                  const void* startInfo) = 0;
};

// The sounds of one archive player.
class SoundPlayer {
 public:
  // Ends every sound: prepared ones now, playing ones faded out over `fadeFrames` mix
  // blocks (now for 0).
  void StopAllSound(int fadeFrames);
  u32 GetPlayingSoundCount() const;

 private:
  friend class SoundArchivePlayer;
  SoundArchivePlayer* mOwner = nullptr;
};

class SoundArchivePlayer : public SoundStartable {
 public:
  enum : u32 { kMaxSounds = 32, kMaxStreams = 4, kStreamRingFrames = 16384, kStreamChunkFrames = 2048 };

  SoundArchivePlayer();
  ~SoundArchivePlayer() override { Shutdown(); }
  SoundArchivePlayer(const SoundArchivePlayer&) = delete;
  SoundArchivePlayer& operator=(const SoundArchivePlayer&) = delete;

  u32 GetRequiredMemSize(const SoundArchive* archive);
  u32 GetRequiredStrmBufferSize(const SoundArchive* archive);
  bool Setup(const SoundArchive* archive, void* memory, u32 memSize, void* strmBuffer, u32 strmSize);
  // Ends every sound and lets go of the archive; when it returns, neither the mixer nor
  // the loader reads the player's memory, its stream buffer or its sounds' samples.
  void Shutdown();
  bool IsAvailable() const { return mArchive != nullptr; }
  // Copies the samples of the memory sounds of group 0 into the heap; false (nothing
  // kept) when they do not fit or the group is not 0. The block size is not used.
  bool LoadGroup(int group, SoundHeap* heap, u32 loadBlockSize);
  // Starts the prepared sounds that are not paused and empties the handles of ended ones.
  void Update();
  SoundPlayer& GetSoundPlayer(int index);

  int detail_PrepareSound(SoundHandle* handle, u32 soundId, const void* ambientArgs, const void* externalPlayer,
                          const void* startInfo) override;

  // Library internals.
  void ReleaseSound(detail::SoundSlot* slot);
  u32 SoundsInUse() const;

 private:
  friend class SoundPlayer;
  detail::SoundSlot* FreeSlot();
  detail::StreamSlot* FreeStream();
  int PrepareStream(const snd_format::SndArcSound& s, detail::SoundSlot* slot);

  const SoundArchive* mArchive = nullptr;
  detail::SoundSlot* mSlots = nullptr;  // kMaxSounds, in the player memory
  const u8** mLoaded = nullptr;         // per sound index, in the player memory
  detail::StreamSlot* mStreams[kMaxStreams] = {};
  u32 mStreamCount = 0;
  const SoundHeap* mHeap = nullptr;
  u32 mHeapGeneration = 0;
  SoundPlayer mPlayer;
};

// A caller's hold on one prepared or playing sound. The sound empties the handle when it
// ends; the handle lets go of the sound (which plays on) when detached or destroyed.
class SoundHandle {
 public:
  SoundHandle() = default;
  ~SoundHandle() { DetachSound(); }
  SoundHandle(const SoundHandle&) = delete;
  SoundHandle& operator=(const SoundHandle&) = delete;

  // True while the handle holds a sound that has not ended.
  bool IsAttachedSound() const;
  void DetachSound();
  // Starts a prepared sound now (paused, if it was paused).
  void StartPrepared();
  // 0: ends the sound now; n: fades it out over n mix blocks, then it ends.
  void Stop(int fadeFrames);
  // Freezes or resumes the sound where it is (a prepared sound paused does not start at
  // the next Update). The fade is not used.
  void Pause(bool pause, int fadeFrames);
  // Volume relative to the archive's initial volume, reached within one mix block. The
  // frame count is not used.
  void SetVolume(float volume, int frames);

 private:
  friend class SoundArchivePlayer;
  detail::SoundSlot* Live();
  detail::SoundSlot* mSound = nullptr;
};

}  // namespace snd
}  // namespace nw4r

// Host side: a run at a fixed frame rate keeps the streams in step with its frames. Waits
// until the loader has nothing it can do now (every stream's ring full, at the stream's end,
// given up, or waiting to try a failed read again), at most timeoutMs; gives up at once while
// the drive can read nothing. Returns whether the loader caught up. Called before a frame's
// output is pulled, it makes what the frame mixes independent of when the loader's thread
// ran: a ring holds half a second, a few frames' worth of time in a fast headless run.
bool SNDHost_WaitStreamsFilled(u32 timeoutMs);
