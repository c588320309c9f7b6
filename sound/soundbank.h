// Sound banks: one sound archive file that the game loads and frees as a unit.
//
// A memory bank's whole file is read through the stream layer and its group 0 loaded
// into a pooled sound heap; a streamed bank stays on the disc, opened through a pooled
// disc archive whose information block alone is read. Either way the bank plays through
// a pooled archive player. States: 0 idle, 1 requested, 7 loading, 9 ready.
#pragma once
#include "core/crc32.h"
#include "core/types.h"
#include "platform/snd/snd.h"

struct WiiFile;

namespace Corvanth {
namespace Sound {

class SoundEmitter;
struct BankRead;

class SoundBank {
 public:
  enum State : u32 { kIdle = 0, kRequested = 1, kLoading = 7, kReady = 9 };
  static constexpr u32 kFileNameSize = 64;  // at most 63 characters

  // Builds the file name (the voice bank with the language's suffix, then ".brsar")
  // and measures the file. A name that does not fit is refused: the bank never loads.
  SoundBank(Crc32 name, bool streamed, bool alwaysLoaded, const char* file);
  ~SoundBank();
  SoundBank(const SoundBank&) = delete;
  SoundBank& operator=(const SoundBank&) = delete;

  // An idle bank becomes requested; others are left as they are.
  void Load();
  // Leaves the bank as it is (Free releases it).
  void Unload() {}
  // Gives everything back and makes the bank idle. A read under way never lands in
  // freed memory nor sets the bank up: it is withdrawn while queued, else its buffer is
  // freed when it lands.
  void Free();
  // The per-frame step.
  void WiiUpdate();
  // Prepares the emitter's sound through the player; false when the bank is not ready or
  // the library refuses.
  bool PrepareSound(SoundEmitter* emitter);

  Crc32 GetName() const { return mName; }
  u32 GetState() const { return mState; }
  bool IsReady() const { return mState == kReady; }
  bool IsStreamed() const { return mStreamed; }
  bool IsAlwaysLoaded() const { return mAlwaysLoaded; }
  const char* GetFileName() const { return mFileName; }
  u32 GetFileSize() const { return mFileSize; }
  nw4r::snd::SoundArchivePlayer* GetPlayer() const { return mpPlayer; }

 private:
  friend void LoadArchiveCB(void* read);
  friend void LoadArchiveFailedCB(void* read);

  void StartRead();
  void OpenStreamed();
  void SetUpMemory();
  // Player memory and stream buffer for the archive, then the player's set-up.
  bool SetUpPlayer();
  // A console line naming the bank, then Free.
  void Fail(const char* what);

  char mFileName[kFileNameSize];
  WiiFile* mpFile;
  nw4r::snd::SoundArchive* mpArchive;
  nw4r::snd::SoundArchivePlayer* mpPlayer;
  nw4r::snd::SoundHeap* mpSoundHeap;
  u32 mFileSize;
  u32 mHeaderSize;
  u32 mPlayerMemSize;
  u32 mStrmBufferSize;
  void* mpHeaderBuffer;
  void* mpFileBuffer;
  void* mpPlayerMem;
  void* mpStrmBuffer;
  Crc32 mName;
  u32 mState;
  bool mStreamed;
  bool mAlwaysLoaded;
  BankRead* mpRead;  // the memory bank's file read while it is under way
};

// Completion of a memory bank's file read (on the main thread, from the stream
// manager's update). Its argument is the read's record, which names the bank, or no
// bank when the bank was freed meanwhile: then the buffer is freed and nothing set up.
void LoadArchiveCB(void* read);
// The same for a read the disc gave up: the bank is freed and stays idle.
void LoadArchiveFailedCB(void* read);

}  // namespace Sound
}  // namespace Corvanth
