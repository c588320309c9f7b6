#include "sound/soundemitter.h"

#include <cmath>

#include "sound/soundbank.h"
#include "sound/soundgroup.h"
#include "sound/soundinfo.h"
#include "sound/soundmgr.h"

namespace Corvanth {
namespace Sound {

u32 SoundEmitter::g_SoundEmitterRefCount = 0;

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
  if (SoundGroup* group = Group()) group->RemoveEmitterRef(this);
  --g_SoundEmitterRefCount;
  mSound.DetachSound();
}

SoundGroup* SoundEmitter::Group() const { return mpInfo ? mpInfo->GetGroup() : nullptr; }

void SoundEmitter::ApplyVolume() {
  if (mSound.IsAttachedSound()) mSound.SetVolume(mGroupVolume * (mAttenuation * mVolume), 0);
}

void SoundEmitter::Start() {
  if (!mSound.IsAttachedSound()) {
    if (mpBank) mpBank->PrepareSound(this);
  } else {
    mSound.StartPrepared();
  }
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

void SoundEmitter::CalculatePositional(SoundListener* listener) {
  if (!mpInfo) return;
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
  if (SoundGroup* group = Group()) group->RemoveEmitterRef(this);
  mpInfo = nullptr;
  mpBank = nullptr;
}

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
