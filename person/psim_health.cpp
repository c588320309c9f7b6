// A person's health: setting, adding and damage, the kill with its cause, the check that
// turns a recorded cause into the dead state, the death scream, and the settings that
// zones push into the persons standing in them.
#include <algorithm>

#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "player/vehicle.h"
#include "sound/soundmgr.h"

namespace {

constexpr int kMsgStop = (int)0xB95616B6;
constexpr u32 kCauseBottomlessPit = 0x260105EC;
// A person this far below the level's lowest ground has fallen out of the level.
constexpr float kBelowTheLevel = 10.0f;
constexpr u32 kCauseSpinAttack = 0xEC789588;
// The causes a person can die of ("none" is taken but never dies).
constexpr u32 kDeathCauses[] = {PersonSim::kCauseDamage, kCauseBottomlessPit, kCauseSpinAttack,
                                0x75188880 /* magic attack */,       0x794F22DA /* charge run */,
                                0xCAD99652 /* melee */,               0xCB426EF9 /* air stomp */,
                                0x1111150C /* hammer throw */,        0x3BAC798C /* lost struggle */,
                                PersonSim::kCauseNone};

// The last damage cause of a person at health 0 becomes its death cause, unless the person
// is protected; 0 stands for the default cause and causes outside the table kill nothing.
void TakeDeathCause(PersonSim* p) {
  if (p->Is(PSF_INVULNERABLE | PSF_NODAMAGE | PSF_NODIE)) return;
  const u32 cause = p->mLastDamageCause;
  if (cause == 0) {
    p->mDeathCause = PersonSim::kCauseDamage;
    return;
  }
  if (std::find(std::begin(kDeathCauses), std::end(kDeathCauses), cause) != std::end(kDeathCauses))
    p->mDeathCause = cause;
}

}  // namespace

// ---- Health ------------------------------------------------------------------------------------

void PersonSim::SetHealth(float value) { ApplyHealth(value); }

void PersonSim::AddHealth(float delta) { ApplyHealth(std::min(mHealth + delta, 1.0f)); }

void PersonSim::Damage(float amount, int cause) {
  if (Is(PSF_INVULNERABLE | PSF_NODAMAGE)) return;
  ReleaseMoveEffects();
  ApplyHealth(mHealth - amount * (float)mpDesc->healthDamagefactor);
  mLastDamageCause = (u32)cause;
}

// ---- Death -------------------------------------------------------------------------------------

void PersonSim::Kill(int cause) {
  mLastDamageCause = (u32)cause;
  mHealth = 0.0f;
  TakeDeathCause(this);
}

void PersonSim::UpdateHealthAtZero() {
  if (mHealth > 0.0f || mState == kStateDead) return;
  mHealth = 0.0f;
  TakeDeathCause(this);
}

void PersonSim::DieOfRecordedCause() {
  if (mDeathCause == kCauseNone || mState == kStateDead || Is(PSF_NODIE)) return;
  Vehicle* vehicle = mState == kStateVehicle ? mpVehicle : nullptr;
  ExitState();
  if (vehicle) {
    mpDeadVehicle = vehicle;
    vehicle->Lock();
  }
  EnterState(kStateDead);
}

void PersonSim::DieBelowTheLevel() {
  if (mState == kStateDead || mDeathCause != kCauseNone) return;
  float lowest;
  if (!HavokPhysics::GetLowestGround(&lowest) || !(mPos.y < lowest - kBelowTheLevel)) return;
  Kill((int)kCauseBottomlessPit);
}

int PersonSim::CheckForDeath() {
  DieOfRecordedCause();
  return mState == kStateDead ? 1 : 0;
}

u32 PersonSim::ScreamSound() const {
  if (!mpDesc) return 0;
  const PersonSimDesc& d = *mpDesc;
  if (Is(PSF_ALTSOUNDS)) {
    switch (mDeathCause) {
      case kCauseDamage:
        return d.sound2ddeathtemptation;
      case kCauseBottomlessPit:
        return d.sound2ddeathbottomlesspit;
      default:
        return 0;
    }
  }
  switch (mDeathCause) {
    case kCauseDamage:
      return d.soundDeathtemptation;
    case kCauseBottomlessPit:
      return d.soundDeathbottomlesspit;
    case kCauseSpinAttack:
      return d.soundDeathspinattack;
    default:
      return 0;
  }
}

void PersonSim::PlayScreamSound() {
  const u32 sound = ScreamSound();
  if (!sound) return;
  Corvanth::Sound::SoundMgrSingleton::Instance()->Play(Corvanth::Crc32::FromValue(sound),
                                                       Corvanth::Math::Vector3(mPos.x, mPos.y, mPos.z));
}

// ---- Zones -------------------------------------------------------------------------------------

void PersonSim::SetDamageZone(float damage, float interval) {
  if (!mpDesc->healthHurtbyzones) return;
  // A new damage ticks at once; the same one again keeps its count-down.
  if (damage != 0.0f && damage != mDamageZoneRate) mDamageZoneTimer = 0.0f;
  mDamageZoneRate = damage;
  mDamageZoneInterval = interval;
}

void PersonSim::SetBreathParticles(int archetype) {
  if ((u32)archetype == mBreathArchetype) return;
  if (archetype) {
    if (ComponentContainer* old = mpBreathContainer) {
      mpBreathContainer = nullptr;
      old->Release();
    }
    mpBreathContainer = ComponentContainerMgr::CreateContainer(&mMtx, archetype, 1, 0, 0, nullptr);
    if (mpBreathContainer) mpBreathContainer->SendMsg(kMsgStop, 0);
  }
  // Zero only says that no breath is wanted: the update lets the effect die out.
  mBreathArchetype = (u32)archetype;
}
