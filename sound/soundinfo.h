// A sound definition, made from a "sound" row of the "sounds" descriptors: the sound's
// name, its number in its bank's archive, the fall-off distances of a positional
// emitter, its group and its bank. The group is resolved by name on first use.
#pragma once
#include "core/crc32.h"
#include "core/types.h"

namespace Corvanth {
namespace Sound {

class SoundBank;
class SoundGroup;

class SoundInfo {
 public:
  // The cue text is not kept; the bank is looked up once, here.
  SoundInfo(Crc32 name, unsigned int id, Crc32 group, Crc32 bank, bool streamed, const char* cue, Crc32 subtitle,
            float falloffStart, float falloffEnd);

  // Resolves the group by name when not yet resolved; true when the bank is ready.
  bool MakeReady();

  Crc32 GetName() const { return mName; }
  u32 GetSoundNumber() const { return mSoundNumber; }
  float GetFalloffStart() const { return mFalloffStart; }
  float GetFalloffEnd() const { return mFalloffEnd; }
  Crc32 GetGroupName() const { return mGroupName; }
  SoundGroup* GetGroup() const { return mpGroup; }
  Crc32 GetBankName() const { return mBankName; }
  SoundBank* GetBank() const { return mpBank; }
  Crc32 GetSubtitle() const { return mSubtitle; }
  bool IsStreamed() const { return mStreamed; }

 private:
  Crc32 mName;
  u32 mSoundNumber;
  float mFalloffStart;
  float mFalloffEnd;
  Crc32 mGroupName;
  SoundGroup* mpGroup;
  Crc32 mBankName;
  SoundBank* mpBank;
  Crc32 mSubtitle;
  bool mStreamed;
};

}  // namespace Sound
}  // namespace Corvanth
