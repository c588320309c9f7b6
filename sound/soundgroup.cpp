/*
 * Computes the volume each group gives its emitters and the levels by which duckers lower it. A
 * ducker watches whether its source groups hold emitters and moves its level, which the
 * destination groups pick up in their own update; updating duckers first makes a change count in
 * the same frame. Groups hold plain pointers to both, so a ducker has to stay alive and in place.
 */
#include "sound/soundgroup.h"

#include <cstring>

#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

namespace Corvanth {
namespace Sound {

SoundGroup::SoundGroup(Crc32 name, unsigned int bit, const char* category)
    : mName(name), mBit(bit), mUserVolume(1.0f), mGlobalFactor(1.0f), mDuckingLevel(1.0f), mCategory() {
  // A longer category is cut to the 15 characters the group keeps.
  if (category) std::strncpy(mCategory, category, sizeof mCategory - 1);
  if (bit == 1)
    mUserVolume = Sound_VolumeSfx();
  else if (bit == 2)
    mUserVolume = Sound_VolumeBgm();
  else if (bit == 4)
    mUserVolume = Sound_VolumeVo();
  ApplyVolume();
}

void SoundGroup::ApplyVolume() {
  const float volume = mDuckingLevel * (mUserVolume * mGlobalFactor);
  for (SoundEmitter* e : mEmitters) e->SetGroupVolume(volume);
}

void SoundGroup::SetVolume(float volume) {
  mUserVolume = volume;
  ApplyVolume();
}

void SoundGroup::SetGlobalVolumeFactor(float factor) {
  mGlobalFactor = factor;
  ApplyVolume();
}

void SoundGroup::Pause() {
  for (SoundEmitter* e : mEmitters) e->Pause();
}

void SoundGroup::Resume() {
  for (SoundEmitter* e : mEmitters) e->Resume();
}

void SoundGroup::AddDucker(SoundDucker* ducker) { mDuckers.push_back(ducker); }

void SoundGroup::AddEmitterRef(SoundEmitter* emitter) { mEmitters.push_back(emitter); }

void SoundGroup::RemoveEmitterRef(SoundEmitter* emitter) { mEmitters.remove(emitter); }

void SoundGroup::Update(float) {
  mDuckingLevel = 1.0f;
  for (const SoundDucker* d : mDuckers)
    if (!(d->GetLevel() > mDuckingLevel)) mDuckingLevel = d->GetLevel();
  ApplyVolume();
}

SoundDucker::SoundDucker(unsigned int sourceBits, unsigned int destBits, float factor, float attack, float release)
    : mFactor(factor), mAttack(attack), mRelease(release), mLevel(1.0f), mDisabled(0) {
  SoundMgr* mgr = SoundMgrSingleton::Instance();
  // Takes the mask apart from its lowest bit: 6 yields group 2, then group 4. The groups must
  // exist by now, as they are not looked up again.
  for (u32 m = sourceBits; m; m &= m - 1) mSources.push_back(mgr->GetGroup(m & (0u - m)));
  for (u32 m = destBits; m; m &= m - 1)
    if (SoundGroup* g = mgr->GetGroup(m & (0u - m))) g->AddDucker(this);
}

void SoundDucker::Update(float dt) {
  bool active = false;
  if (!mDisabled)
    for (const SoundGroup* g : mSources) active = active || (g && g->HasEmitters());
  // No attack or release time moves the level at once.
  if (active)
    mLevel = mAttack > 0.0f ? mLevel - (1.0f - mFactor) * dt / mAttack : mFactor;
  else
    mLevel = mRelease > 0.0f ? mLevel + (1.0f - mFactor) * dt / mRelease : 1.0f;
  if (!(mLevel >= mFactor)) mLevel = mFactor;
  if (mLevel > 1.0f) mLevel = 1.0f;
}

}  // namespace Sound
}  // namespace Corvanth
