/*
 * Runs one playing instance of a sound from creation to release. An emitter joins its definition's
 * group when constructed and leaves it when retired or destroyed; in between, the group pushes
 * volume changes and pauses into it. Volume, group volume and attenuation are kept as separate
 * factors, and a change to one multiplies all three again for the library handle. A null
 * definition is the mark of a retired emitter, which the start, fade and distance code tests
 * first.
 */
#include "sound/soundemitter.h"

#include <cmath>

#include "sound/soundbank.h"
#include "sound/soundgroup.h"
#include "sound/soundinfo.h"
#include "sound/soundmgr.h"

namespace Corvanth {
namespace Sound {

u32 SoundEmitter::g_SoundEmitterRefCount = 0;
NomvexClassTable SoundEmitter_pClassTable;

// The definition's group must already be resolved by SoundInfo::MakeReady; with a null group the
// emitter is not listed, gets no group volume and does not set off duckers.
SoundEmitter::SoundEmitter(const SoundInfo& info, SoundBank* bank, const Math::Vector3* position,
                           const Math::Vector3* velocity)
    : mpInfo(&info),
      mPositional(false),
      mFading(false),
      mVolume(1.0f),
      mStarted(0),
      mAttenuation(1.0f),
      mpBank(bank),
      mGroupVolume(1.0f) {
  ++g_SoundEmitterRefCount;
  SoundGroup* group = Group();
  if (group) mGroupVolume = group->GetVolume();
  if (position) {
    mPositional = true;
    mPosition = *position;
    if (velocity) mVelocity = *velocity;
    mAttenuation = 0.0f;
  }
  if (group) group->AddEmitterRef(this);
}

SoundEmitter::~SoundEmitter() {
  // A retired emitter has a null group here, because CutLoose has already taken it off the list.
  if (SoundGroup* group = Group()) group->RemoveEmitterRef(this);
  if (--g_SoundEmitterRefCount == 0) SoundEmitter_pClassTable.Destroy();
  mSound.DetachSound();
}

SoundGroup* SoundEmitter::Group() const { return mpInfo ? mpInfo->GetGroup() : nullptr; }

void SoundEmitter::ApplyVolume() {
  if (mSound.IsAttachedSound()) mSound.SetVolume(mGroupVolume * (mAttenuation * mVolume), 0);
}

void SoundEmitter::Start() {
  if (IsRetired()) return;
  if (!mSound.IsAttachedSound()) {
    if (mpBank) mpBank->PrepareSound(this);
  } else {
    mSound.StartPrepared();
  }
  // Set in both branches, even if the handle is still empty; IsPlaying therefore asks for an
  // attached sound as well.
  mStarted = 1;
}

void SoundEmitter::Stop() {
  if (mSound.IsAttachedSound()) mSound.Stop(0);
  mStarted = 0;
}

void SoundEmitter::Pause() {
  if (mSound.IsAttachedSound()) mSound.Pause(true, 0);
}

void SoundEmitter::Resume() {
  if (mSound.IsAttachedSound()) mSound.Pause(false, 0);
}

bool SoundEmitter::IsPlaying() const { return mStarted == 1 && mSound.IsAttachedSound(); }

void SoundEmitter::Release() { SoundMgrSingleton::Instance()->ReleaseEmitter(this); }

void SoundEmitter::SetVolume(float volume) {
  mVolume = volume;
  ApplyVolume();
}

void SoundEmitter::SetGroupVolume(float volume) {
  mGroupVolume = volume;
  ApplyVolume();
}

void SoundEmitter::StopWithFade(float seconds) {
  if (IsRetired()) return;
  SoundMgr* mgr = SoundMgrSingleton::Instance();
  // Written as a negated test so that NaN also takes the immediate path and the division below
  // never sees zero. The running fade is cancelled first, or it could go on changing the volume
  // set here.
  if (!(seconds > 0.0f)) {
    mgr->CancelFade(this);
    SetVolume(0.0f);
    Stop();
    return;
  }
  // The rate is in volume per second: from 0.8 over 2 seconds it is -0.4.
  mgr->FadeEmitter(this, 0.0f, -(mVolume / seconds), true);
  mFading = true;
}

void SoundEmitter::FadeTo(float target, float seconds) {
  if (IsRetired()) return;
  SoundMgr* mgr = SoundMgrSingleton::Instance();
  if (!(seconds > 0.0f)) {
    mgr->CancelFade(this);
    SetVolume(target);
    return;
  }
  // The sign follows the direction: from 0.2 to 1.0 over 4 seconds gives 0.2 per second. The last
  // argument is false, so the emitter goes on playing at the target.
  mgr->FadeEmitter(this, target, (target - mVolume) / seconds, false);
  mFading = true;
}

// Does not test mPositional, so the caller has to pick the positional emitters.
void SoundEmitter::CalculatePositional(SoundListener* listener) {
  if (IsRetired() || !listener) return;
  const Math::Vector3& p = listener->GetPosition();
  const float dx = mPosition.x - p.x, dy = mPosition.y - p.y, dz = mPosition.z - p.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const float start = mpInfo->GetFalloffStart(), end = mpInfo->GetFalloffEnd();
  if (d < start)
    mAttenuation = 1.0f;
  else if (d >= end)
    mAttenuation = 0.0f;
  else
    mAttenuation = (end - d) / (end - start);
  ApplyVolume();
}

void SoundEmitter::CutLoose() {
  Stop();
  mSound.DetachSound();
  // Must come before mpInfo is cleared, since Group() reaches the group through it; otherwise the
  // group would keep a pointer to this emitter.
  if (SoundGroup* group = Group()) group->RemoveEmitterRef(this);
  mpInfo = nullptr;
  mpBank = nullptr;
}

int SoundEmitter::IsNomvexType(int typeCrc) { return typeCrc == kTypeCrc || NomvexObject::IsNomvexType(typeCrc); }

VM::VMObject* SoundEmitter::GetNomvexClass() {
  return SoundEmitter_pClassTable.Get([](VM::VMObject* table) {
    DScriptMgr::AddClassFunction(table, "stop", "soundemitter_stop", 1, &SoundEmitter::DStop, nullptr);
    DScriptMgr::AddClassFunction(table, "play", "soundemitter_play", 1, &SoundEmitter::DPlay, nullptr);
    DScriptMgr::AddClassFunction(table, "release", "soundemitter_release", 1, &SoundEmitter::DRelease, nullptr);
    DScriptMgr::AddClassFunction(table, "isplaying", "soundemitter_isplaying", 1, &SoundEmitter::DIsPlaying, nullptr);
  });
}

void SoundEmitter::DStop(int, int result) {
  // The script methods do nothing when GetThis yields no emitter, yet still set a result for the
  // script.
  if (SoundEmitter* e = static_cast<SoundEmitter*>(GetThis(kTypeCrc))) e->Stop();
  VM::ReturnNil(result);
}

void SoundEmitter::DPlay(int, int result) {
  if (SoundEmitter* e = static_cast<SoundEmitter*>(GetThis(kTypeCrc))) e->Start();
  VM::ReturnNil(result);
}

void SoundEmitter::DRelease(int, int result) {
  if (SoundEmitter* e = static_cast<SoundEmitter*>(GetThis(kTypeCrc))) SoundMgrSingleton::Instance()->ReleaseEmitter(e);
  VM::ReturnNil(result);
}

void SoundEmitter::DIsPlaying(int, int result) {
  SoundEmitter* e = static_cast<SoundEmitter*>(GetThis(kTypeCrc));
  VM::ReturnBool(result, e && e->IsPlaying() ? 1 : 0);
}

// The fourth vector is accepted and dropped.
SoundListener::SoundListener(const Math::Vector3& position, const Math::Vector3& forward, const Math::Vector3& up,
                             const Math::Vector3&)
    : mPosition(position), mForward(forward), mUp(up) {}

void SoundListener::SetPosition(const Math::Vector3& position, const Math::Vector3& forward, const Math::Vector3& up) {
  mPosition = position;
  mForward = forward;
  mUp = up;
}

}  // namespace Sound
}  // namespace Corvanth
