/*
 * Builds a sound definition and links it to its bank at once and to its group later.
 */
#include "sound/soundinfo.h"

#include "sound/soundbank.h"
#include "sound/soundmgr.h"

namespace Corvanth {
namespace Sound {

SoundInfo::SoundInfo(Crc32 name, unsigned int id, Crc32 group, Crc32 bank, bool streamed, const char* /*cue*/,
                     Crc32 subtitle, float falloffStart, float falloffEnd)
    : mName(name),
      mSoundNumber(id),
      mFalloffStart(falloffStart),
      mFalloffEnd(falloffEnd),
      mGroupName(group),
      mpGroup(nullptr),
      mBankName(bank),
      mpBank(SoundMgrSingleton::Instance()->GetBank(bank)),
      mSubtitle(subtitle),
      mStreamed(streamed) {}

bool SoundInfo::MakeReady() {
  // Tried again on each call while the group is unknown. The bank is not: a definition made before
  // its bank stays unready.
  if (!mpGroup) mpGroup = SoundMgrSingleton::Instance()->GetGroupByName(mGroupName);
  return mpBank && mpBank->IsReady();
}

}  // namespace Sound
}  // namespace Corvanth
