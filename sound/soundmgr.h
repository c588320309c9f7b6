// The sound manager: the one object through which the game makes every sound.
//
// It starts the audio output, the voice mixer and the sound library, owns the pools of
// library objects that the banks borrow, keeps the registries of banks, sound
// definitions, volume groups and duckers, makes and retires emitters, attenuates
// positional emitters against the first listener, runs volume fades, nests pauses and
// maps the game's output option onto the library. Sounds are asked for by name CRC.
//
// Everything here runs on the main thread. The manager's own objects come from its heap
// "Sound - Heap"; the memory the library works in comes from the second memory bank.
#pragma once
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/crc32.h"
#include "core/qornheap.h"
#include "core/singleton.h"
#include "core/types.h"
#include "core/vector3.h"
#include "platform/snd/snd.h"
#include "resources/db.h"
#include "script/dscriptmgr.h"

namespace Corvanth {
namespace Sound {

class SoundBank;
class SoundDucker;
class SoundEmitter;
class SoundGroup;
class SoundInfo;
class SoundListener;
struct SoundSettingsDesc;

class SoundMgr {
 public:
  // A running volume fade of one emitter.
  struct FadingEmitter {
    float target;
    float rate;  // volume per second, negative for a fade down
    bool stop;   // stop the emitter when the target is reached
  };

  // The game's audio output setting (the options record's values).
  enum OutputMode : s32 { kOutputMono = 0, kOutputStereo = 1, kOutputSurround = 2 };

  static constexpr int kMaxGroups = 32;
  static constexpr int kNumPlayers = 6;
  static constexpr int kNumMemoryArchives = 4;
  static constexpr int kNumDvdArchives = 4;
  static constexpr int kNumSoundHeaps = 5;
  static constexpr u32 kSoundHeapSize = 0x100000;
  static constexpr int kMaxSettingsGroups = 10;
  static constexpr int kMaxSettingsDuckers = 10;
  static constexpr int kDialogueGroup = 10;  // the data base group of the dialogue file
  static constexpr const char* kHeapName = "Sound - Heap";

  SoundMgr();
  ~SoundMgr();
  SoundMgr(const SoundMgr&) = delete;
  SoundMgr& operator=(const SoundMgr&) = delete;

  // Reads the settings, queues the dialogue file of the language, loads the
  // always-loaded banks, registers the groups and makes the duckers.
  void Init();
  // The per-frame step; nothing until Init.
  void Update(float dt);
  // Mono, stereo and surround select the library's modes 3, 0 and 2; other values do
  // nothing.
  void SetOutputMode(OutputMode mode);
  // Stops every sound of the banks' players and forgets all fades. Emitters still held
  // by their creators are stopped and cut loose from their sound, bank and group: they
  // never play again, and their creators still hand them back with Release.
  void StopAll();
  // StopAll, then forgets everything Init and the descriptors built.
  void Flush();

  // Plays a sound once (fire and forget); nothing when no emitter can be made.
  void Play(Crc32 name);
  void Play(Crc32 name, const Math::Vector3& position);
  // A new, unstarted emitter that the caller hands back with SoundEmitter::Release; null
  // when the sound is unknown or its bank is not registered or not ready.
  SoundEmitter* CreateEmitter(Crc32 name);
  SoundEmitter* CreateEmitter(Crc32 name, const Math::Vector3& position);
  // Takes an emitter back from its creator: destroyed now when it is not playing, else
  // when its sound has ended.
  void ReleaseEmitter(SoundEmitter* emitter);
  // Starts or replaces the emitter's fade.
  void FadeEmitter(SoundEmitter* emitter, float target, float rate, bool stop);
  // Drops the emitter's fade, when it has one, and clears its fading flag.
  void CancelFade(SoundEmitter* emitter);

  void AddListener(SoundListener* listener);
  void RemoveListener(SoundListener* listener);

  // Nested pause of all groups.
  void PauseAllSounds();
  void ResumeAllSounds();
  // Pause or resume the groups whose bits are in the mask, outside the nesting.
  void PauseGroup(unsigned int mask);
  void ResumeGroup(unsigned int mask);
  // Sets the user volume of every group whose bit is in the mask.
  void SetGroupVolume(unsigned int mask, float volume);
  void SetGlobalVolumeFactor(float factor);
  void EnableDucking(int enable);
  void PauseAllStreams() {}
  void ResumeAllStreams() {}

  // The descriptors' rows take the heap as far as play allows: the banks at most a quarter
  // of it, the banks and the sound definitions together no further than a quarter left free
  // for what play makes (emitters, fades, groups, duckers, listeners).
  static constexpr u32 kBankShareDivisor = 4;
  static constexpr u32 kPlayReserveDivisor = 4;

  // The bank registry (list order: AddBank order, a loaded bank moved to the end). False,
  // with nothing added, when the banks' share of the sound heap is taken or it has no room.
  bool AddBank(Crc32 name, bool streamed, bool alwaysLoaded, const char* file);
  // Moves the first bank of the name to the end of the list and loads it.
  void LoadBank(Crc32 name);
  // Releases the first bank of the name at once, whoever else asked for it.
  void UnloadBank(Crc32 name);
  SoundBank* GetBank(Crc32 name);

  // The definition registry: a name already entered keeps its first definition. False, with
  // nothing added, when the sound heap has no room for a new one beside play's reserve.
  bool AddSound(Crc32 name, unsigned int id, Crc32 group, Crc32 bank, bool streamed, const char* cue, Crc32 subtitle,
                float falloffStart, float falloffEnd);
  SoundInfo* GetSoundInfo(Crc32 name);

  // The group registry. Effects, music and voice have the fixed bits 1, 2 and 4; other
  // groups take the next index (bit 0 from index 32 on).
  unsigned int RegisterGroup(Crc32 name, const char* category);
  // The OR of the bits of the registered groups named in the text (separated by blanks
  // or '|').
  unsigned int GetGroupBit(const char* names);
  // The group at the index of the lowest bit of the mask, or null.
  SoundGroup* GetGroup(unsigned int bit);
  SoundGroup* GetGroupByName(Crc32 name);

  // The pools: the first free entry, marked in use, or null when all are in use.
  nw4r::snd::SoundArchivePlayer* RequestArchivePlayer();
  nw4r::snd::MemorySoundArchive* RequestSoundArchive();
  nw4r::snd::DvdSoundArchive* RequestDVDSoundArchive();
  nw4r::snd::SoundHeap* RequestSoundHeap();
  // Mark the entry holding the object free; nothing when no entry holds it.
  void ReleaseArchivePlayer(nw4r::snd::SoundArchivePlayer* player);
  void ReleaseSoundArchive(nw4r::snd::MemorySoundArchive* archive);
  void ReleaseDVDSoundArchive(nw4r::snd::DvdSoundArchive* archive);
  void ReleaseSoundHeap(nw4r::snd::SoundHeap* heap);

  // The "soundmgr" script class: the class table (made once for each script machine)
  // and the global "soundmgr", a table whose parent is the class table. Nothing while
  // there is no script machine.
  static void InitNomvexClass();
  static void DestroyNomvexClass();
  // Its methods, on the manager singleton.
  static void DPlayAndDie(int nargs, int result);
  static void DStop(int nargs, int result);
  static void DCreateEmitter(int nargs, int result);
  static void DEnableDucking(int nargs, int result);

  // For the banks, debug views and tests.
  Heap* GetHeap() const { return mpHeap; }
  bool IsInitialised() const { return mInitialised != 0; }
  const std::list<SoundBank*>& Banks() const { return mBanks; }
  u32 PauseCount() const { return mPauseCount; }
  u32 GroupMask() const { return mGroupMask; }
  size_t HeldEmitterCount() const { return mPositionalEmitters.size() + mPlainEmitters.size(); }
  size_t ReleasedEmitterCount() const { return mReleasedEmitters.size(); }
  const FadingEmitter* GetFade(const SoundEmitter* emitter) const;
  const std::vector<SoundDucker*>& Duckers() const { return mDuckers; }

 private:
  template <class T>
  struct PoolEntry {
    bool inUse;
    T* object;
  };
  struct HeapEntry {
    bool inUse;
    nw4r::snd::SoundHeap heap;
  };

  SoundEmitter* MakeEmitter(Crc32 name, const Math::Vector3* position);
  // Drops the emitter's fade (clearing its fading flag) and destroys it.
  void DestroyEmitter(SoundEmitter* emitter);
  void FreeAndDestroyBanks();
  std::list<SoundBank*>::iterator FindBank(Crc32 name);
  template <class Fn>
  void ForMaskedGroups(unsigned int mask, Fn fn);

  Heap* mpHeap;
  u32 mHeapSize;
  u32 mBankBytes;  // of the heap, taken by the banks
  u32 mInitialised;
  const SoundSettingsDesc* mpSettings;
  u32 mNextGroupIndex;
  u32 mGroupMask;
  std::unordered_set<SoundListener*> mListeners;
  std::unordered_map<Crc32, SoundInfo*> mSounds;
  std::list<SoundBank*> mBanks;
  std::unordered_set<SoundEmitter*> mPositionalEmitters;
  std::unordered_set<SoundEmitter*> mPlainEmitters;
  std::list<SoundEmitter*> mReleasedEmitters;
  std::unordered_map<SoundEmitter*, FadingEmitter> mFades;
  std::unordered_map<Crc32, SoundGroup*> mGroupsByName;
  SoundGroup* mGroups[kMaxGroups];
  std::vector<SoundDucker*> mDuckers;
  PoolEntry<nw4r::snd::SoundArchivePlayer> mPlayers[kNumPlayers];
  u32 mPauseCount;
  PoolEntry<nw4r::snd::MemorySoundArchive> mMemoryArchives[kNumMemoryArchives];
  PoolEntry<nw4r::snd::DvdSoundArchive> mDvdArchives[kNumDvdArchives];
  HeapEntry mSoundHeaps[kNumSoundHeaps];
  // The library's work area and the sound heaps' memory, given back at destruction.
  void* mpSystemWork;
  void* mpSoundHeapMemory[kNumSoundHeaps];
};

extern NomvexClassTable SoundMgr_pClassTable;

// The manager's singleton (longevity 9).
typedef Corvanth::Singleton<SoundMgr, 9> SoundMgrSingleton;

}  // namespace Sound
}  // namespace Corvanth

// What the sound layer asks of the game state, installed by the game state
// (GameState::InstallSoundCalls). Until then the text language is English and the
// user volumes of effects, music and voice are 1.0, 0.6 and 1.0.
struct SoundStateCalls {
  TextLanguage_t (*language)();
  float (*volumeSfx)();
  float (*volumeBgm)();
  float (*volumeVo)();
};
void Sound_SetStateCalls(const SoundStateCalls* calls);
TextLanguage_t Sound_Language();
float Sound_VolumeSfx();
float Sound_VolumeBgm();
float Sound_VolumeVo();
