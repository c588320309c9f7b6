// The charge run: while the charge button is held the person winds up and charges, then
// runs straight ahead at the charge-run speed with an attack volume at its body, until the
// button is released, the run time is used up, it runs into something or leaves the ground.
#include "anim/animmtx.h"
#include "anim/character.h"
#include "anim/cs_skelanim.h"
#include "objects/componentcontainer.h"
#include "person/attackphantomlistener.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "platform/physkit/hkworld.h"
#include "physics/havokphysics.h"
#include "sound/soundemitter.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

constexpr int kMoveIn = 186, kMoveCharging = 187, kMoveRun = 188, kMoveOut = 189, kMoveHit = 190, kMoveHit2 = 191;
constexpr int kMarkerHead = 0x29;
constexpr int kLayerDynamic = 5;

V_t Translation(const Mtx_t& m) { return Vec(m.m[12], m.m[13], m.m[14]); }
V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }

Corvanth::Sound::SoundEmitter* NewEmitter(const char* name) {
  return Corvanth::Sound::SoundMgrSingleton::Instance()->CreateEmitter(Corvanth::Crc32(name));
}

}  // namespace

// ---- The button and the collision -------------------------------------------------------------

int PersonSim::DoChargeRun(int held) {
  if (held && Is(PSF_CHARGERUN)) return 1;  // still held
  if (!held) {
    ClrFlag(PSF_CHARGERUN);
    return 0;
  }
  SetFlag(PSF_CHARGERUN);
  if (mState != kStateIdle && mState != kStateRun && mState != kStateUserAnim) return 0;
  mSubState = PSS_NONE;
  ReleaseMeleePhantoms();
  ReleaseAttackPhantom();
  ChangeStateNow(kStateChargeRun);
  return 1;
}

void PersonSim::SetChargeRunCollision(int hitEnemy) {
  if (mChargeRunPhase >= 400) return;  // hit or stopping already
  if (const u32 collide = mpDesc->specialeffectsChargeruncollide) {
    // At the head; a body without a head marker has it at the person's matrix.
    Mtx_t at;
    Identity(&at);
    V_t head = Translation(mMtx);
    MarkerPosition(kMarkerHead, &head);
    at.m[12] = head.x, at.m[13] = head.y, at.m[14] = head.z;
    ReplaceAttackEffect(collide, at);
  }
  mChargeRunPhase = (s16)(hitEnemy ? 400 : 450);
}

// ---- The state ----------------------------------------------------------------------------------

// The attack volume's box: round the head marker, or (without a body or that marker) round
// the middle of the proxy, so that the run still hits.
static hkAabb ChargeRunBox(const PersonSim* p) {
  const float r = p->mpDesc->objectProxyradius, length = p->mpDesc->objectProxylength;
  V_t at = Add(p->mPos, Vec(0, r, 0));
  p->MarkerPosition(kMarkerHead, &at);
  return hkAabb{ToHk(Sub(at, Vec(r, r, r))), ToHk(Add(at, Vec(r, length, r)))};
}

void PersonSim::EnterChargeRun() {
  mChargeRunPhase = 0;
  if (mpLocoMotion) mpLocoMotion->ClearVelocity();
}

void PersonSim::StateChargeRun() {
  const PersonSimDesc& d = *mpDesc;
  mChargeRunAnimLeft -= mDt;
  SetAngle(mAngle, 1);
  auto idleAcc = [this] {
    if (mpLocoMotion) mpLocoMotion->CalcIdleAcc();
  };
  auto play = [this](int move) { PlayAnim(move, 0.0f, ChargeRunAnimCB, this); };
  auto hit = [&](int move) {
    if (mpMoveSoundEmitter) mpMoveSoundEmitter->Pause();
    ReleaseMoveEffects();
    ReleaseAttackPhantom();
    idleAcc();
    play(move);
    mChargeRunPhase = 451;
  };
  switch (mChargeRunPhase) {
    case 0:
      idleAcc();
      play(kMoveIn);
      ReleaseMoveSoundEmitter();
      mpMoveSoundEmitter = NewEmitter("brumok_charge");
      mChargeRunPhase = 50;
      break;
    case 50:
      idleAcc();
      if (mChargeRunAnimLeft <= 0.0f) {
        if (mpMoveSoundEmitter) mpMoveSoundEmitter->Start();
        play(kMoveCharging);
        mChargeRunTimer = 0.0f;
        mChargeRunPhase = 100;
      }
      if (!Is(PSF_CHARGERUN)) ChangeStateNow(kStateIdle);
      break;
    case 100:
      idleAcc();
      mChargeRunTimer += mDt;
      if (mChargeRunTimer >= (float)d.chargerunChargingtime) {
        // The launch: the charge effects, the running sound, the run and its volume.
        if (const u32 effect = d.specialeffectsChargerun) {
          ReleaseMoveEffects();
          for (ComponentContainer*& c : mapMoveEffects) c = FromRomInstance(effect, &mMtx, 1);
        }
        if (mpMoveSoundEmitter) mpMoveSoundEmitter->Pause();
        ReleaseMoveSoundEmitter();
        mpMoveSoundEmitter = NewEmitter("brumok_charge_run");
        if (mpMoveSoundEmitter) mpMoveSoundEmitter->Start();
        play(kMoveRun);
        mChargeRunPhase = 200;
        mChargeRunTimer = 0.0f;
        ReleaseAttackPhantom();
        const hkAabb box = ChargeRunBox(this);
        const V_t min = ToV(box.m_min), max = ToV(box.m_max);
        CreateAttackPhantom(&min, &max, ATTACK_CHARGERUN, kLayerDynamic);
      }
      if (!Is(PSF_CHARGERUN)) ChangeStateNow(kStateIdle);  // no run, even on the frame it was due
      break;
    case 200: {
      if (mpAttackPhantom) mpAttackPhantom->setAabb(ChargeRunBox(this));
      const V_t ahead = Scale(Row(mMtx, 2), d.chargerunSpeed);
      if (mpLocoMotion) mpLocoMotion->CalcMoveAcc(&ahead);
      if (!Is(PSF_CHARGERUN)) {
        if (mpMoveSoundEmitter) mpMoveSoundEmitter->Pause();
        play(kMoveOut);
        ReleaseAttackPhantom();
        mChargeRunPhase = 300;
      }
      mChargeRunTimer += mDt;
      if (mChargeRunPhase == 200 && mChargeRunTimer >= (float)d.chargerunRuntime) {
        if (mpMoveSoundEmitter) mpMoveSoundEmitter->Pause();
        play(kMoveOut);  // the volume stays until the state ends
        mChargeRunPhase = 300;
      }
      if (IsInAir()) {
        ReleaseMoveEffects();
        ChangeStateNow(kStateAir);
      }
      break;
    }
    case 300:
      ReleaseMoveEffects();
      idleAcc();
      if (mChargeRunAnimLeft <= 0.0f) {
        ChangeStateNow(kStateIdle);
      } else if (IsInAir()) {
        ReleaseMoveEffects();
        ChangeStateNow(kStateAir);
      }
      break;
    case 400:
      hit(kMoveHit);
      break;
    case 450:
      hit(kMoveHit2);
      break;
    case 451:
      idleAcc();
      if (mChargeRunAnimLeft <= 0.0f) ChangeStateNow(kStateIdle);
      break;
    default:
      break;
  }
}

void PersonSim::ExitChargeRun() {
  if (mpMoveSoundEmitter) mpMoveSoundEmitter->Pause();
  ReleaseMoveSoundEmitter();
  if (mpCharacter) mpCharacter->CancelLoadingAnim();
  ReleaseMoveEffects();
  ReleaseAttackPhantom();
}

void PersonSim::ChargeRunAnimCB(Character*, void* person, SkelAnim* anim) {
  static_cast<PersonSim*>(person)->mChargeRunAnimLeft = anim ? SkelAnim_Duration(anim) / 4800.0f : 0.0f;
}
