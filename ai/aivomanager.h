// The voice lines of speaking characters: agents, the hero and scripted persons. A speaker
// is known by the address of its position vector; each speaking speaker holds one of 10
// slots, hears one line at a time as a sound emitter that follows its position, queues up
// to 8 more, shows the line's subtitle, and has a script function called when its lines are
// done. Which sound a line is comes from the speaker's lookup function, called with the line
// id and the speaker's script table. Main thread only.
#pragma once
#include "core/crc32.h"
#include "core/qornmath.h"
#include "core/types.h"
#include "script/vm.h"

class NomvexObject;
namespace Corvanth {
namespace Sound {
class SoundEmitter;
}
}  // namespace Corvanth

class AiVoManager {
 public:
  static constexpr int kMaxSpeakers = 10;
  static constexpr int kMaxQueued = 8;
  // The sound of "no sound": the lookup's answer for a line the speaker does not have.
  static const u32 sIgnored;

  struct SoundInfo {
    u32 sound;       // the sound name CRC (0: none)
    u8 positional;   // 1: the emitter stands at the speaker's position
    u8 reserved[3];
  };
  static_assert(sizeof(SoundInfo) == 8);

  // One speaker's slot.
  struct VOInfo {
    VOInfo() = default;
    VOInfo(const VOInfo&) = delete;
    VOInfo& operator=(const VOInfo&) = delete;
    // Lets the completion function go.
    ~VOInfo();
    const V_t* key = nullptr;  // also the position the line follows; null in a free slot
    Corvanth::Sound::SoundEmitter* emitter = nullptr;
    u8 free = 1;                        // 1: not in use
    VM::VMObject* onDone = nullptr;     // locked while held
    SoundInfo queue[kMaxQueued] = {};
    u32 queued = 0;
  };

  // The manager with its free slots (once) / stopped and gone.
  static void Create();
  static void Destroy();
  // Every slot stops and becomes free; queues and completion functions are dropped, the
  // functions unlocked without being called.
  static void Flush();
  // Emitters follow their speakers; a finished line gives way to the next queued one, and a
  // speaker with nothing left is removed (its completion function called).
  static void Update(float dt = 0.0f);

  // Plays the line now when the speaker is silent, else queues it (a ninth queued line is
  // dropped). False without a slot or when the line has no sound.
  static bool QueuePlay(const V_t* key, NomvexObject* speaker, VM::VMObject* lookup, Corvanth::Crc32 id,
                        bool unused = false);
  // Cuts the speaker's current line (its completion function called at once) and plays this
  // one with onDone; the queue goes on after it. False without a lookup or a slot; true
  // otherwise, also for a line with no sound (then nothing changes).
  static bool Play(const V_t* key, NomvexObject* speaker, VM::VMObject* lookup, Corvanth::Crc32 id,
                   VM::VMObject* onDone, bool positional);
  static void FlushQueue(const V_t* key);
  // Stops the current line and its subtitle; the queue is kept.
  static void Stop(const V_t* key);
  static bool IsVoPlaying(const V_t* key);
  // Ends everything of the speaker and frees its slot; its completion function is called.
  static void Remove(const V_t* key);

  // A slot for a new speaker (the first that is idle), or null.
  static VOInfo* AddInfo(const V_t* key, u8 freeFlag);
  // Asks the lookup for the line's sound.
  static SoundInfo GetSoundInfo(VM::VMObject* lookup, VM::VMObject* speakerTable, Corvanth::Crc32 id, bool positional);
  static void PlayVOSound(VOInfo* slot, const SoundInfo& line, VM::VMObject* onDone);

  static AiVoManager* spInstance;

  // What becomes of a line, for the hook below.
  enum LineEvent { kLineStarted, kLineFinished, kLineCut };
  // When set, told of every line by its sound as it starts, as it finishes playing and as it
  // is cut while it still plays (by another line, a stop, the speaker's removal or a flush).
  static void (*spLineHook)(u32 sound, LineEvent event);

  VOInfo maSlots[kMaxSpeakers];
  const V_t* mpSubtitleOwner = nullptr;

 private:
  static VOInfo* Find(const V_t* key);
  static void ReleaseEmitter(VOInfo* slot);
  static void TakeDone(VOInfo* slot, bool call);
  static void FlushSlots();
};
