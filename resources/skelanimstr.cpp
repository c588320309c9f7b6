/*
 * Shares animation stream entries by CRC and makes loaded bytes usable by checking them, resolving
 * their offsets and announcing the object, while data set animations are marked ready on creation.
 */
#include "resources/skelanimstr.h"

#include "anim/cs_skelanim.h"
#include "platform/os/os.h"
#include "resources/streammgr.h"

SkelAnimStr::SkelAnimStr(unsigned crc, int cityData, unsigned priority)
    : StreamDataEntry(crc, kStreamSkelAnim, cityData, priority) {}

SkelAnimStr* SkelAnimStr::Create(unsigned crc, int cityData, unsigned priority) {
  if (StreamDataEntry* found = Share(crc, kStreamSkelAnim, cityData)) return static_cast<SkelAnimStr*>(found);
  SkelAnimStr* e = static_cast<SkelAnimStr*>(Keep(new SkelAnimStr(crc, cityData, priority)));
  if (e && e->Is(kFromDataset)) e->SetFlags(kLoaded | kResolved | kReady);
  return e;
}

void SkelAnimStr::Resolve(int reloaded) {
  if (!mpData) return;
  // On a first load a bad stream leaves before kReady is set, so SkelAnim() stays null.
  if (const char* why = SkelAnim_CheckStream(mpData, mSize)) {
    OSReport("SkelAnimStr: animation %08x is bad (%s), not used\n", mCrc, why);
    return;
  }
  // A reload leaves the flags alone but still needs the offset step for its data.
  if (!reloaded) SetFlags(kResolved | kReady);
  SkelAnim_ResolveOffsets(static_cast<::SkelAnim*>(mpData));
  OnObjectReadyToUse();
}

::SkelAnim* SkelAnimStr::SkelAnim() const { return Is(kReady) ? static_cast<::SkelAnim*>(mpData) : nullptr; }
