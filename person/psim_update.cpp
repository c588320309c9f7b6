// The person's frame step, its upper-body sub-states, the damage listener's callbacks and
// the body's note callback.
#include <algorithm>
#include <cmath>

#include "anim/animmtx.h"
#include "anim/animtable.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "anim/ragdoll.h"
#include "components/gameplay/explosioncomponent.h"
#include "components/gameplay/meshshockwavecomponent.h"
#include "components/gameplay/shockwavecomponent.h"
#include "components/gameplay/trampolinecomponent.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "player/playermgr.h"
#include "player/plunger.h"
#include "player/vehicle.h"
#include "render/lightstate.h"
#include "render/varnis.h"
#include "resources/descmgr.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kMsgStart = (int)0x9F79558F;
constexpr u32 kHitMaskSubState = 0xF114E180;  // the blend mask of hit reactions
constexpr u32 kHitMaskSwing = 0xB71B6C44;     // the blend mask of hits while swinging
constexpr int kMarkerBreath = 0x89, kMarkerHair = 0x86, kMarkerHeadGear = 0x29;
constexpr int kMarkerPlunger0 = 0x84, kMarkerPlunger1 = 0x85;
constexpr u32 kExposureLayer = 46;
constexpr float kBreathInterval = 2.0f;
constexpr float kStuckInAirTime = 3.0f;
constexpr u32 kNoteLeftFoot = 1u << 31, kNoteRightFoot = 1u << 30;
constexpr u32 kCauseSpinAttack = 0xEC789588;

// Matrices keep their axes in the first three rows and the position in the fourth, hence elements
// 12 to 14.
V_t Translation(const Mtx_t& m) { return Vec(m.m[12], m.m[13], m.m[14]); }

// The angle brought into [-pi, pi].
float Wrap(float a) {
  // One turn at most is added or taken, so the input must lie within three pi of zero. An angle of
  // 4.0 becomes 4.0 - 6.283 = -2.283.
  if (a > kPi) return a - 2.0f * kPi;
  if (a < -kPi) return a + 2.0f * kPi;
  return a;
}

// The shock wave's damage a second at the position, or -1 outside its region; empty and
// unknown entries give -1.
float ShockwaveDamage(void* component, const V_t* pos) {
  // The stored pointer comes from ShockwaveOf as a Component, so the cast goes to that base first
  // and the type then picks the derived class.
  Component* c = static_cast<Component*>(component);
  if (!c) return -1.0f;
  switch (c->GetType()) {
    case ShockwaveComponent::kType: {
      auto* s = static_cast<ShockwaveComponent*>(c);
      return s->InDamageRegion(pos) ? s->GetDamageValue() : -1.0f;
    }
    case MeshShockwaveComponent::kType: {
      auto* s = static_cast<MeshShockwaveComponent*>(c);
      return s->InDamageRegion(pos) ? s->GetDamage() : -1.0f;
    }
    default:
      return -1.0f;
  }
}

// The shock-wave component of a trigger's container, else its mesh shock wave, else null.
Component* ShockwaveOf(TriggerComponent* trigger) {
  ComponentContainer* c = trigger ? trigger->mpContainer : nullptr;
  if (!c) return nullptr;
  if (Component* s = c->GetComponentByType(ShockwaveComponent::kType)) return s;
  return c->GetComponentByType(MeshShockwaveComponent::kType);
}

}  // namespace

// ---- State changes and damage ---------------------------------------------------------------

void PersonSim::ChangeStateNow(int state) {
  // Takes effect at once. A state handler can set mRequestedState instead, which Update applies
  // after the handler has returned.
  ExitState();
  EnterState(state);
}

// The adjustment widens the change in its own direction. With health 50 and an adjustment of 5, a
// value of 60 is stored as 65 and a value of 40 as 35; the callback gets the stored figure.
void PersonSim::ApplyHealth(float value) {
  const float adjustment = mpDesc ? (float)mpDesc->healthAdjustment : 0.0f;
  mHealth = value > mHealth ? value + adjustment : value - adjustment;
  CallLater(mpHealthChangedCB, mHealth, false);
}

// The slot is emptied before the release, so code reached from Release finds no pointer to a
// container that is going away.
void PersonSim::ReleaseMoveEffects() {
  for (ComponentContainer*& c : mapMoveEffects) {
    if (!c) continue;
    ComponentContainer* held = c;
    c = nullptr;
    held->Release();
  }
}

// Starts a masked hit on top of whatever the body is doing, leaving mState alone. Without a body
// or a blend mask it returns 0 before touching the sub-state. The pending flag is raised before
// the animation is asked for, because SubStateAnimCB clears it; raised afterwards, it could stay
// set if the callback came at once.
int PersonSim::PlaySubStateHit(int move, u32 maskName) {
  if (!mpCharacter) return 0;
  const auto* mask =
      static_cast<const CharacterBlendMaskDesc*>(DescMgr::FindID(maskName, (int)kCharacterBlendMaskType));
  if (!mask) return 0;
  mSubState = PSS_HIT;
  mSubStateAnimPending = 1;
  mpCharacter->PlayMaskOverrideAnim(move, 0, 0, mMood, mask, SubStateAnimCB, this);
  // The hair plays along without a callback, so the body alone sets the sub-state timer.
  if (mpHairCharacter) mpHairCharacter->PlayMaskOverrideAnim(move, 0, 0, mMood, mask, nullptr, nullptr);
  return 1;
}

// The description chooses between a masked sub-state and the full hit through DoHit. In sub-state
// mode a hit is dropped while another sub-state runs or the person is dead, so it can't cut off an
// attack in progress.
void PersonSim::HitReaction(int move) {
  if (mpDesc && mpDesc->meleeIshitsubstate) {
    if (mSubState == PSS_NONE && mState != kStateDead) PlaySubStateHit(move, kHitMaskSubState);
    return;
  }
  DoHit(move, 0);
}

void PersonSim::Rumble(float length, float force) {
  if (mpPlayerInput) static_cast<PlayerInput*>(mpPlayerInput)->Rumble(length, force);
}

// ---- The frame step --------------------------------------------------------------------------

void PersonSim::UpdateFrozen(float dt) {
  // Refreshes the pose of a frozen person once per request. The flag is cleared at the very end,
  // so a request made before the body has loaded waits until it has.
  if (!Is(PSF_POSEFROZEN) || !mpCharacter || !mpCharacter->IsLoaded()) return;
  mpCharacter->SetUp();
  if (mpLightState) mpLightState->Update(&mPos, 1.0f);
  mpCharacter->Update(&mDrawMtx, dt, 0.0f, 0);
  UpdateHair(mDt, 0.0f, 0);
  UpdateContainers(&mDrawMtx);
  ClrFlag(PSF_POSEFROZEN);
}

// Must follow the body's update, since the hair hangs from a marker of the body. If the marker is
// missing, mHairMtx keeps its last value and the hair is still updated with it.
void PersonSim::UpdateHair(float dt, float speed, int culled) {
  if (!mpCharacter || !mpHairCharacter) return;
  mpHairMarkerMtx = GetMarkerMtx(kMarkerHair);
  if (mpHairMarkerMtx) Anim_MtxMul(&mHairMtx, mpHairMarkerMtx, &mDrawMtx);
  if (Is(PSF_FROZEN)) mpHairCharacter->SetUp();
  mpHairCharacter->Update(&mHairMtx, dt, speed, culled);
  // Placed after the hair's own update because the gear's marker belongs to the hair's skeleton;
  // the result is the marker carried through the hair matrix.
  if (mpHeadGear) {
    if (const Mtx_t* gear = HairMarkerMtx(kMarkerHeadGear)) {
      Mtx_t at;
      Anim_MtxMul(&at, gear, &mHairMtx);
      mpHeadGear->SetLocalMtx(&at);
      mpHeadGear->UpdateCompMtx();
    }
  }
}

const Mtx_t* PersonSim::HairMarkerMtx(int markerId) const {
  if (!mpHairCharacter) return nullptr;
  // The level is capped just below the billboard level. Marker matrices run parallel to the
  // skeleton's markers, so index j serves both, and the returned pointer points into that level's
  // array.
  int level = std::min(mpHairCharacter->GetLod(), Character::kBillboardLevel - 1);
  const Character::Level& L = mpHairCharacter->GetLevel(level);
  if (!L.skeleton || !L.markerMtx) return nullptr;
  for (u32 j = 0; j < BoneArray_NumMarkers(L.skeleton); ++j)
    if (BoneArray_Marker(L.skeleton, j)->id == (u32)markerId) return &L.markerMtx[j];
  return nullptr;
}

void PersonSim::UpdateDamageZone(float dt) {
  // Does nothing at a zero rate or once health is gone, so a dead person takes no more zone
  // damage.
  if (mDamageZoneRate == 0.0f || !(mHealth > 0.0f)) return;
  mDamageZoneTimer -= dt;
  if (!(mDamageZoneTimer < 0.0f)) return;
  // The interval is added instead of assigned, so the overshoot carries over: a timer of 0.01 less
  // a step of 0.03 is -0.02, and an interval of 0.5 makes it 0.48. One call deals at most one hit.
  mDamageZoneTimer += mDamageZoneInterval;
  Damage(mDamageZoneRate * (float)mpDesc->healthDamagefactor, (int)kCauseDamage);  // the factor counts twice
  Rumble(mpDesc->rumbleLength, mpDesc->rumbleForce);
  HitReaction(kMoveHitLaser);
}

void PersonSim::UpdateBreath(float dt) {
  if (!mpBreathContainer) return;
  if (const Mtx_t* marker = GetMarkerMtx(kMarkerBreath)) {
    Mtx_t at;
    Anim_MtxMul(&at, marker, &mMtx);
    mpBreathContainer->SetLocalMtx(&at);
    mpBreathContainer->UpdateCompMtx();
  }
  // With an archetype the container is kept and restarted when two seconds have passed and the
  // person is idle. The timer runs on in other states, so a breath that is overdue starts on the
  // first idle frame. Without one, the container is let go when its effect has died.
  if (mBreathArchetype) {
    mBreathTimer += dt;
    if (mBreathTimer >= kBreathInterval && mState == kStateIdle) {
      mpBreathContainer->SendMsg(kMsgStart, 1);
      mBreathTimer = 0.0f;
    }
  } else if (mpBreathContainer->IsDead()) {
    ComponentContainer* c = mpBreathContainer;
    mpBreathContainer = nullptr;
    mBreathTimer = 0.0f;
    c->Release();
  }
}

void PersonSim::UpdateShockwaves(float dt) {
  for (int i = 0; i < mNumShockwaves; ++i) {
    Shockwave& s = maShockwaves[i];
    const float perSecond = ShockwaveDamage(s.component, &mPos);
    // A negative rate means outside the region, and also covers an entry without a component. Such
    // an entry stays in the list until DamageCBExit removes it.
    if (perSecond < 0.0f) continue;
    // The rate is per second, so a wave of 30 takes 0.5 in a step of 1/60 second.
    const float damage = dt * perSecond;
    if (damage > 0.0f && mState != kStateDead) {
      Damage(damage, (int)kCauseSpinAttack);
      if (!s.notified) {
        ++mShockwaveNotifications;
        CallLater(mpShockwaveHitCB, 0.0f, true);
      }
      HitReaction(kMoveHitMelee);
    }
    // Set on the first frame inside the region whether or not damage was dealt, so the callback
    // goes out at most once for an entry.
    s.notified = 1;
  }
}

// Overrides the position the motion step left, and runs before the state step so that the state's
// handler sees the attached position.
void PersonSim::UpdateAttachment(float dt) {
  if (!Is(PSF_ATTACHED) || !mpAttachMtx) return;
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
  const Mtx_t& a = *mpAttachMtx;
  mPos = Translation(a);
  for (int r = 0; r < 3; ++r) {
    // The offset is given in the attachment's own axes: 2 in y moves the person two lengths of the
    // matrix's second row, not two units straight up in the world.
    const float k = r == 0 ? mAttachOffset.x : r == 1 ? mAttachOffset.y : mAttachOffset.z;
    mPos = Add(mPos, Scale(Vec(a.m[4 * r], a.m[4 * r + 1], a.m[4 * r + 2]), k));
  }
  mMtx = a;
  // The angle is measured in the ground plane from x towards z, from the third axis: (1, 0, 0)
  // gives 0 and (0, 0, 1) gives half pi.
  mAttachAngle = Wrap(std::atan2(a.m[10], a.m[8]));
  if (Is(PSF_ATTACHROTATE)) mAngle = mRequestedAngle = mTargetAngle = mAttachAngle;
  if (Is(PSF_ATTACHMOVE)) {
    mVel = Sub(mPos, mAttachPrevPos);
    // Guards the division, and leaves the previous position alone on a zero step so that the
    // movement is counted in the next one.
    if (dt > 0.0f) {
      mAttachPrevPos = mPos;
      mVel = Scale(mVel, 1.0f / dt);
    }
    SetMoveDirection(&mVel);
  }
}

int PersonSim::CalcLod() const {
  const V_t d = Sub(Translation(Varnis_CamToWorldMtx), Translation(mMtx));
  // Distances are compared squared, which saves a root: the limits are 17, 30 and 45 units. At 20
  // units d2 is 400, giving level 1.
  const float d2 = Dot(d, d);
  if (mState == kStateVehicle) return d2 < 900.0f ? 1 : 2;
  if (d2 < 289.0f) return 0;
  if (d2 < 900.0f) return 1;
  if (d2 < 2025.0f) return 2;
  // Beyond the last limit a dead person in sub-state 2 is held at level 2 instead of dropping to
  // 3.
  return mState == kStateDead && mDeadSubState == 2 ? 2 : 3;
}

void PersonSim::UpdateFacing(float dt) {
  if ((u32)mpDesc->movementmodeMode == kModeSplineProxy) {
    const float reference = Is(PSF_TURNTOREQUESTED) ? mRequestedAngle : mAngle;
    if (!Is(PSF_SMOOTHTURN)) {
      mTargetAngle = reference;
      return;
    }
    float d = reference - mTargetAngle;
    // Takes the shorter way round: a difference of 4.0 becomes 4.0 - 6.283 = -2.283, so the turn
    // goes the other way.
    if (std::fabs(d) > kPi) d = (d > 0.0f ? 1.0f : -1.0f) * (std::fabs(d) - 2.0f * kPi);
    // The turn speed limits the step and the remaining difference caps it, so the target angle
    // can't overshoot the reference.
    const float step = std::min(std::fabs(d), (float)mpDesc->speedTurnSpeed * dt);
    mTargetAngle = Wrap(mTargetAngle + (d > 0.0f ? step : -step));
    return;
  }
  // The lean closes on the steering, or on zero without smooth turning, by a share of 5 * dt of
  // the gap: a tenth in a step of 0.02.
  if (Is(PSF_SMOOTHTURN))
    mLean += dt * 5.0f * (mSteer - mLean);
  else
    mLean -= 5.0f * mLean * dt;
}

// The order matters. Pending events and damage come first, then motion, attachment and the state
// step, then deaths and the new position. The body is posed after that, and whatever hangs from
// its markers follows it.
void PersonSim::Update(float dt) {
  // 1-2.
  if (mDodgeCooldown > 0.0f) mDodgeCooldown -= dt;
  // A frozen person skips the rest of the step, so timers other than the dodge cooldown stand
  // still and pending flags wait.
  if (Is(PSF_FROZEN)) {
    UpdateFrozen(dt);
    return;
  }
  // 3-6.
  mDt = dt;
  if (Is(PSF_PENDINGSTUN)) {
    ChangeStateNow(kStateStunned);
    ClrFlag(PSF_PENDINGSTUN);
    if (mStunKind == 1 && mpDesc->airstompAirstomphammerthrowable && mpThrowTriggerContainer)
      mpThrowTriggerContainer->SendMsg(kMsgStart, 1);
  }
  // Handled after the stun, so when both are pending in one frame the knock back is entered last.
  if (Is(PSF_PENDINGKNOCKBACK)) {
    ChangeStateNow(kStateKnockBack);
    ClrFlag(PSF_PENDINGKNOCKBACK);
  }
  // The normal of the last wall outlives a switch between jump and wall jump, and is forgotten in
  // other states.
  if (mState != kStateJump && mState != kStateWallJump) mWallJumpNormal = Vec(0, 0, 0);
  // 7.
  if (Is(PSF_TRAMPOLINEBOUNCE)) {
    ClrFlag(PSF_TRAMPOLINEBOUNCE);
    V_t boost = {0, 0, 0};
    if (mpTrampoline && static_cast<TrampolineComponent*>(mpTrampoline)
                            ->Hit(mTrampolineVel, (float)mpDesc->airExtragravity - 9.8f, boost))
      TrampolineBoost(boost);
  }
  // 8-12.
  UpdateDamageZone(dt);
  UpdateHealthAtZero();
  UpdateBreath(dt);
  if (Is(PSF_STUCKINAIR)) {
    mAirSafetyTimer += dt;
    if (mAirSafetyTimer > kStuckInAirTime) {
      ClrFlag(PSF_STUCKINAIR);
      mAirSafetyTimer = 0.0f;
    }
  }
  UpdateShockwaves(dt);
  // 13-14.
  if (mpLocoMotion) {
    mpLocoMotion->UpdateMotion(dt);
    mpLocoMotion->CheckSupport(dt);
  }
  UpdateAttachment(dt);
  // 15. The state step: only a request made during it counts.
  mRequestedState = -1;
  if (mState >= 0 && mState < kNumStates)
    if (auto fn = maFuncTable[mState].state) (this->*fn)();
  // A request for the state already running is ignored, so a handler may repeat it without
  // restarting itself.
  if (mRequestedState >= 0 && mRequestedState != mState) ChangeStateNow(mRequestedState);
  // 16.
  if (Is(PSF_PENDINGHIT)) {
    // A full hit would leave the swing, and ExitSwing lets go of the rope. A swinging person
    // therefore gets the masked hit, and keeps hanging.
    if (mState != kStateSwing)
      ChangeStateNow(kStateHit);
    else if (mSubState == PSS_NONE)
      PlaySubStateHit(kMoveHitSwing, kHitMaskSwing);
    if (mpDesc->meleeIsmeleesubstate && mSubState == PSS_MELEE) mMeleePhase = 201;
    ClrFlag(PSF_PENDINGHIT);
  }
  // 17. A person fallen out of the level dies as in a bottomless pit.
  DieBelowTheLevel();
  DieOfRecordedCause();
  // 18-22.
  if (mpLocoMotion) mpLocoMotion->CalcNewPosition(dt);
  // The body is driven to its place by velocity, not set there. The step is taken as at least
  // 0.02, so the inverse stays at 50 or below; a frame of 0.005 would otherwise ask for 200. A
  // ragdoll's position replaces the upright one.
  if (mpZoneBody) {
    V_t at = Add(mPos, Vec(0, mpDesc->objectProxyradius, 0));
    if (mpCharacter && mpCharacter->GetRagDoll()) mpCharacter->GetRagDoll()->GetPos(&at);
    hkKeyFrameUtility::applyHardKeyFrame(hkVector4{at.x, at.y, at.z, 0.0f}, hkQuaternion::identity(),
                                         1.0f / std::max(dt, 0.02f), mpZoneBody);
  }
  // With PSF_EXTERNALGROUND set, this step leaves the ground height and object alone. Otherwise a
  // ray looks for the ground, or the person's own height stands in for it.
  if (!Is(PSF_EXTERNALGROUND)) {
    if ((Is(PSF_FORCERAYCAST) && Is(PSF_GROUNDPROBE)) || UsesPelvisPosition())
      mpGroundObject = DoRayCast(mpLocoMotion && mpLocoMotion->GetMotionType() == 0 ? 1 : 0);
    else
      mGroundHeight = mPos.y;
  }
  CalcPlayerMtx();
  if (mpDamageListener) {
    mpDamageListener->mPos = mPos;
    if (mpDamageListener->mpHandle) mpDamageListener->UpdateAABB();
  }
  // 23-26.
  if (mpDesc->staticattackphantomIson && !Is(PSF_CULLED)) UpdateStaticAttackPhantoms(dt);
  // One level goes to both characters, so body and hair change detail together.
  const int lod = CalcLod();
  if (mpCharacter) mpCharacter->SetLod(lod);
  if (mpHairCharacter) mpHairCharacter->SetLod(lod);
  // Speed is relative to the ground: a person carried along by a platform moving at the same
  // velocity has speed 0 for the animation.
  const float speed = Length(Sub(mVel, mGroundVel));
  const int culled = Is(PSF_CULLED) ? 1 : 0;
  if (mpCharacter) {
    mpCharacter->SetWeaponAim(0, 0, 0.0f, 0.0f, 0.0f);
    mpCharacter->Update(&mDrawMtx, dt, speed, culled);
  }
  // 27-28. Footsteps and footprints.
  const u32 notes = mpCharacter ? (u32)mpCharacter->GetNotesMainAnim() : 0u;
  if (mpDesc->groundFootstepsounds && (notes & (kNoteLeftFoot | kNoteRightFoot))) {
    const Corvanth::Math::Vector3 at(mPos.x, mPos.y, mPos.z);
    Corvanth::Sound::SoundMgr* sound = Corvanth::Sound::SoundMgrSingleton::Instance();
    sound->Play(mStepSound ? Corvanth::Crc32::FromValue(mStepSound) : Corvanth::Crc32("default_step"), at);
  }
  // One print a frame: if both notes arrive together the left foot wins.
  if ((mFootprintTexture || mFootprintEffect) && mLeftFootBone >= 0 && mRightFootBone >= 0) {
    if (notes & kNoteLeftFoot)
      MakeFootprint(mLeftFootBone);
    else if (notes & kNoteRightFoot)
      MakeFootprint(mRightFootBone);
  }
  // 29-33.
  const int plungerMarkers[2] = {kMarkerPlunger0, kMarkerPlunger1};
  for (int i = 0; i < 2; ++i) {
    if (!mpPlungers[i]) continue;
    Mtx_t hand = mDrawMtx;
    // Without the marker the plunger is held at the person's draw matrix.
    if (const Mtx_t* marker = GetMarkerMtx(plungerMarkers[i])) Anim_MtxMul(&hand, marker, &mDrawMtx);
    mpPlungers[i]->Update(dt, &hand);
  }
  UpdateContainers(&mDrawMtx);
  UpdateSubState(dt);
  UpdateHair(dt, speed, culled);
  if (mpLightState) {
    V_t light = mPos;
    if (mpCharacter && mpCharacter->GetRagDoll()) mpCharacter->GetRagDoll()->GetPos(&light);
    mpLightState->Update(&light, dt);
  }
  // 34-35.
  UpdateFacing(dt);
  if (mAmbientSoundId && !mpAmbientSound) StartAmbientSound();
}

// ---- Sub-states --------------------------------------------------------------------------------

void PersonSim::UpdateSubState(float dt) {
  // Until SubStateAnimCB has run, the timer still holds a value from an earlier animation, and a
  // hit would end on it too soon.
  if (mSubStateAnimPending) return;
  switch (mSubState) {
    case PSS_SPINATTACK:
      UpdateSpinAttack(dt);
      break;
    case PSS_HIT:
      mSubStateTimer -= dt;
      if (mSubStateTimer <= 0.0f) mSubState = PSS_NONE;
      break;
    case PSS_RANGEDATTACK:
      UpdateRangedAttack(dt);
      break;
    case PSS_AIRATTACK:
      UpdateAirAttack(dt);
      break;
    case PSS_MAGIC:
      UpdateMagic(dt);
      break;
    case PSS_MELEE:
      UpdateMelee(dt);
      break;
    default:
      break;
  }
}

void PersonSim::SubStateAnimCB(Character*, void* person, SkelAnim* anim) {
  PersonSim* p = static_cast<PersonSim*>(person);
  p->mSubStateAnimPending = 0;
  // Durations count 4800 units a second, so 2400 gives 0.5. Without an animation the timer is zero
  // and a hit ends at its next update.
  p->mSubStateTimer = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}

// ---- Callbacks ---------------------------------------------------------------------------------

void PersonSim::DamageCBEnter(TriggerComponent* trigger, void* person) {
  PersonSim* p = static_cast<PersonSim*>(person);
  if (!trigger || !p->mpDesc) return;
  const u32 mask = trigger->mActiveMask;
  // The explosion bit is tested first, so a trigger carrying both bits is handled as an explosion
  // alone. The group test applies to shock waves.
  if (mask & kTriggerExplosion) {
    if (p->mpDesc->healthHurtbyexplosions) p->HitByExplosion(trigger);
  } else if (mask & kTriggerShockWave) {
    if (!(mask & (u32)p->mpDesc->triggersGroup)) return;
    if (p->mNumShockwaves >= kMaxShockwaves) return;  // a sixth shock wave is not followed
    p->maShockwaves[p->mNumShockwaves++] = {ShockwaveOf(trigger), 0};
  }
}

void PersonSim::DamageCBExit(TriggerComponent* trigger, void* person) {
  PersonSim* p = static_cast<PersonSim*>(person);
  if (!trigger || !(trigger->mActiveMask & kTriggerShockWave)) return;
  Component* s = ShockwaveOf(trigger);
  // The last entry fills the gap, so the list stays dense but not in order. A wave that was not
  // recorded on entry, being over the limit or of another group, finds no match and changes
  // nothing.
  for (int i = 0; i < p->mNumShockwaves; ++i) {
    if (p->maShockwaves[i].component != s) continue;
    const int last = --p->mNumShockwaves;
    p->maShockwaves[i] = p->maShockwaves[last];
    p->maShockwaves[last] = {nullptr, 0};
    return;
  }
}

void PersonSim::HitByExplosion(TriggerComponent* trigger) {
  V_t target = mPos;
  // Aims at the body's capsule, brought from body space to the world by the draw matrix; without a
  // body the person's position serves.
  if (mpCharacter) {
    V_t local;
    mpCharacter->GetCapsulePosition(&local, 1);
    Mtx_MulV(&mDrawMtx, &local, &target);
  }
  V_t origin;
  trigger->GetPos(&origin);
  const u32 filter = HavokPhysics::GetCollisionFilter(kExposureLayer, 0);
  float f = 0.0f;
  V_t normal;
  // A clear line goes straight to the damage. A blocked one gets a second test before the
  // explosion is dismissed.
  if (HavokPhysics::DoRayCast(&origin, &target, filter, &f, &normal, nullptr)) {
    const V_t up = Add(origin, Vec(0, 1.5f, 0));
    if (HavokPhysics::DoRayCast(&origin, &up, filter, &f, &normal, nullptr))
      origin = Add(origin, Vec(0, 0.99f * 1.5f * f, 0));
    if (HavokPhysics::DoRayCast(&origin, &target, filter, &f, &normal, nullptr)) return;  // behind cover
  }
  ComponentContainer* c = trigger->mpContainer;
  auto* explosion = c ? static_cast<ExplosionComponent*>(c->GetComponentByType(ExplosionComponent::kType)) : nullptr;
  if (!explosion) return;
  const V_t d = Sub(target, origin);
  const float a = explosion->CalcExplosionDamage(Dot(d, d));
  // Rumble follows the share of full damage: 40 out of 100 gives a force of 0.4. The test avoids
  // dividing by zero.
  const float share = explosion->GetDamage() > 0.0f ? a / explosion->GetDamage() : 0.0f;
  Damage(a, (int)kCauseDamage);
  Rumble(0.4f, share);
  if (a > 0.0f) {
    const V_t forward = Vec(mMtx.m[8], mMtx.m[9], mMtx.m[10]);
    const V_t from = Sub(mPos, Translation(*c->GetWorldMtx()));
    // A vector from the explosion to the person that agrees with the facing means the blast came
    // from behind, which picks the back reaction.
    HitReaction(Dot(forward, from) >= 0.0f ? kMoveHitMeleeBack : kMoveHitMelee);
  }
}

void PersonSim::NoteTrackCB(KeyNote* note, void* person) {
  PersonSim* p = static_cast<PersonSim*>(person);
  if (!note) return;
  if (const u32 sound = note->soundCrc) {
    Corvanth::Sound::SoundMgrSingleton::Instance()->Play(Corvanth::Crc32::FromValue(sound),
                                                         Corvanth::Math::Vector3(p->mPos.x, p->mPos.y, p->mPos.z));
  }
  // The second value is passed as the length and the first as the force; both must be above zero.
  if (note->rumbleB > 0.0f && note->rumbleA > 0.0f) p->Rumble(note->rumbleB, note->rumbleA);
}
