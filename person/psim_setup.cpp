// The person's settings and queries, its teleport and the dodge-roll effect.
#include <cmath>

#include "ai/aivomanager.h"
#include "anim/animmtx.h"
#include "anim/animtable.h"
#include "anim/character.h"
#include "components/gameplay/visioncomponent.h"
#include "components/gameplay/zonecomponent.h"
#include "core/dynarray.h"
#include "objects/componentcontainer.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "person/personsimmgr.h"
#include "physics/havokphysics.h"
#include "player/playermgr.h"
#include "resources/rominstancestr.h"

using namespace Corvanth::Math;

namespace {

// Moves a person, and every container that rides on it, to a new place at once, and answers small
// questions about its body. Beam sets position, angle and matrices first, then
// BeamRidingContainers puts each rider at its marker, reading the matrices and markers in a fixed
// order. The dodge-roll effect is made afresh each time and kept in the shared attack-effect slot,
// which Beam also moves. Static initialisers hand the vision and zone components function
// pointers, through which they can ask about or change a person. Most queries fall back to a plain
// value when the body, descriptor or other part they need is null.
constexpr int kMsgStart = (int)0x9F79558F;
constexpr int kMoveIdle = 1;
constexpr int kMarkerHair = 0x86, kMarkerHeadGear = 0x29, kMarkerBreath = 0x89, kMarkerArmBand = 0x27;
// kMarkerStun has the same number as kMarkerHeadGear, but the head gear is looked up with
// HairMarkerMtx and the stun marker with GetMarkerMtx.
constexpr int kMarkerLeftHand = 0x61, kMarkerRightHand = 0x62, kMarkerStun = 0x29;
constexpr int kMarkerEffects[PersonSim::kNumMarkerEffects] = {0x23, 0x83, 0x81, 0x82};
constexpr int kCapsuleBody = 1, kCapsuleHead = 2;
constexpr float kRangedOffset = 0.35f;

// Matrices here are row based: elements 12 to 14 hold the translation and each row of four starts
// with an axis.
V_t Translation(const Mtx_t& m) { return Vec(m.m[12], m.m[13], m.m[14]); }
V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }
void SetTranslation(Mtx_t* m, const V_t& t) { m->m[12] = t.x, m->m[13] = t.y, m->m[14] = t.z, m->m[15] = 1.0f; }

// Teleports a container to a matrix.
void BeamTo(ComponentContainer* c, const Mtx_t& m) {
  if (c) c->Beam(&m);
}

// Teleports a container to marker x m; nothing without the marker.
void BeamAt(ComponentContainer* c, const Mtx_t* marker, const Mtx_t& m) {
  if (!c || !marker) return;
  Mtx_t at;
  Anim_MtxMul(&at, marker, &m);
  c->Beam(&at);
}

// Teleports a container keeping its own rotation.
void BeamToPosition(ComponentContainer* c, const V_t& t) {
  if (!c) return;
  Mtx_t m = *c->GetLocalMtx();
  SetTranslation(&m, t);
  c->Beam(&m);
}

// The marker turned upright: a yaw matrix whose forward row is the marker's made
// horizontal, with the marker's translation.
Mtx_t Upright(const Mtx_t& marker) {
  // Dropping y and normalising leaves the heading alone. A forward row of (3, 7, 4) has a flat
  // length of 5 and becomes (0.6, 0, 0.8); the side row is then (0.8, 0, -0.6), at right angles to
  // it. A marker pointing straight up or down has length 0 and takes the x axis, which avoids a
  // division by zero.
  V_t f = Vec(marker.m[8], 0.0f, marker.m[10]);
  const float len = Length(f);
  f = len > 0.0f ? Scale(f, 1.0f / len) : Vec(1, 0, 0);
  Mtx_t m;
  Identity(&m);
  m.m[0] = f.z, m.m[2] = -f.x;
  m.m[8] = f.x, m.m[10] = f.z;
  SetTranslation(&m, Translation(marker));
  return m;
}

// What vision sensors see of the players: the head and the body of each player's person.
int PlayerPoint(int player, int which, V_t* out) {
  const PersonSim* p = PlayerMgr::GetPersonSim(player);
  // Without a person for that player, out is left unwritten, so a caller must check the result
  // before reading it.
  if (!p) return 0;
  if (which == 0)
    p->GetHeadPosition(out);
  else
    p->GetBodyPosition(out);
  return 1;
}
// The comma expression stores the pointer and yields true; the constant exists so that the
// assignment runs during static initialisation, without a call from elsewhere.
[[maybe_unused]] const bool kPlayerPointsHanded = (VisionComponent_pPlayerPoint = PlayerPoint, true);

// What the zone properties ask of a person: its player and destroying flags, its current
// sound-bank zone, its wind zone, the settings the other zone kinds change, and the person
// manager's pedestrian set.
const ZonePersonCalls kZonePersonCalls = {
    [](const PersonSim* p) { return p->Is(PSF_PLAYER) ? 1 : 0; },
    [](const PersonSim* p) { return p->Is(PSF_DESTROYING) ? 1 : 0; },
    [](const PersonSim* p) { return p->mpSoundBankZone; },
    [](PersonSim* p, SoundBankZoneComponent* zone) { p->mpSoundBankZone = zone; },
    [](PersonSim* p, WindZoneComponent* zone) { p->SetWind(zone); },
    [](PersonSim* p, unsigned int sound) { p->SetAmbientSound(sound); },
    [](PersonSim* p, float speed) { p->SetCarMaxSpeed(speed); },
    [](PersonSim* p, float pitch, float roll) { p->SetCarStabilizer(pitch, roll); },
    [](PersonSim* p, float damage, float delay) { p->SetDamageZone(damage, delay); },
    [](PersonSim* p, int archetype) { p->SetBreathParticles(archetype); },
    [](PersonSim* p, MirrorZoneComponent* mirror) { p->SetMirror(mirror); },
    PersonSimMgr::SetCurrentSet,
};
[[maybe_unused]] const bool kZoneCallsHanded = (ZoneComponent_pPersonCalls = &kZonePersonCalls, true);

}  // namespace

// ---- Set-up ------------------------------------------------------------------------------------

void PersonSim::SetName(int name) {
  mName = (u32)name;
  if (mpZoneBody) HavokPhysics::SetObjectName(mpZoneBody, name);
}

// Records a wish, not the outcome: the locomotion is asked to act on it, and Beam tests the
// separate PSF_PHYSICAL flag.
void PersonSim::SetPhysical(int on) {
  Set(PSF_WANTPHYSICAL, on != 0);
  if (mpLocoMotion) mpLocoMotion->ProcessPhysicalStateChange();
}

// ---- Placement ---------------------------------------------------------------------------------

int PersonSim::Beam(const V_t* pos, float angle, int resetToIdle) {
  // 1.
  if (mState == kStateDead || !pos) return 0;
  // 2.
  mPos = *pos;
  const float radius = mpDesc ? (float)mpDesc->objectProxyradius : 0.0f;
  // The body's position is its centre while pos is at the feet, so it is raised by the radius:
  // feet at y = 2 with radius 0.5 put it at 2.5.
  if (mpZoneBody) mpZoneBody->setPosition(hkVector4{pos->x, pos->y + radius, pos->z, 0.0f});
  if (mpBodyContainer) {
    Mtx_t m = *mpBodyContainer->GetLocalMtx();
    SetTranslation(&m, *pos);
    mpBodyContainer->SetLocalMtx(&m);
    // The local matrix has just changed, so the container must not go on counting its matrices as
    // current.
    mpBodyContainer->ClearFlags(ComponentContainer::kMtxUpToDate);
  }
  // 3.
  if (Is(PSF_PHYSICAL) && mpLocoMotion) {
    V_t at = *pos;
    mpLocoMotion->Beam(&at);
  }
  // 4-5.
  mAngle = mDrawAngle = angle;
  // Both heights move with the person, so that no ground height from the old place is carried
  // over.
  mGroundHeight = mPelvisGroundHeight = pos->y;
  // Has to run after the position and angles are set and before the riders are moved, since they
  // are placed by mMtx and mDrawMtx.
  CalcPlayerMtx();
  // 6.
  BeamRidingContainers();
  // 7.
  if (resetToIdle) {
    PlayIdleNow(mpCharacter);
    PlayIdleNow(mpHairCharacter);
    ChangeStateNow(kStateIdle);
  }
  return 1;
}

void PersonSim::PlayIdleNow(Character* body) {
  if (!body || !body->GetAnimTable()) return;
  AnimTable::AnimData rec = {};
  if (!body->GetAnimTable()->GetAnimData(&rec, kMoveIdle, 0, 0, 0, 0, 0) || !rec.anim) return;
  // Must be read before PlayAnim, because the comparison below tells from it whether anything new
  // was queued.
  const int last = body->GetLast();
  body->PlayAnim(rec.anim, rec.maskAnim, rec.mask, 0.0f, nullptr, nullptr, 0.0f, rec.loop, nullptr, nullptr);
  // A looping idle already asked for is not queued again: it starts over instead.
  if (body->GetLast() == last) body->SetAnimTime(0.0f);
}

// Order matters here: the hair matrix is worked out before the head gear uses it, the hand markers
// before the tool and weapon, and the weapon is moved before the ranged container reads its place.
void PersonSim::BeamRidingContainers() {
  const float radius = mpDesc ? (float)mpDesc->objectProxyradius : 0.0f;
  if (mpHairCharacter) {
    mpHairMarkerMtx = GetMarkerMtx(kMarkerHair);
    if (mpHairMarkerMtx) Anim_MtxMul(&mHairMtx, mpHairMarkerMtx, &mDrawMtx);
  }
  BeamAt(mpHeadGear, HairMarkerMtx(kMarkerHeadGear), mHairMtx);
  BeamAt(mpBreathContainer, GetMarkerMtx(kMarkerBreath), mMtx);
  BeamToPosition(mpHintContainer, Add(mPos, Vec(0, mHintHeight, 0)));
  if (mpDesc) {
    // Height of the proxy's middle above the feet. Upright with radius 0.3 and length 1.2 it is
    // 0.3 + 0.6 = 0.9; a horizontal proxy lies on its side, so the radius alone, 0.3, is enough.
    const float centre =
        mpDesc->objectHorizontalProxy ? radius : radius + 0.5f * (float)mpDesc->objectProxylength;
    BeamToPosition(mpContainer, Add(mPos, Vec(0, centre, 0)));
  }
  mpLeftHandMarkerMtx = GetMarkerMtx(kMarkerLeftHand);
  mpRightHandMarkerMtx = GetMarkerMtx(kMarkerRightHand);
  for (int i = 0; i < kNumMarkerEffects; ++i)
    BeamAt(maEffectContainers[i], GetMarkerMtx(kMarkerEffects[i]), mDrawMtx);
  BeamAt(mpToolContainer, mpLeftHandMarkerMtx, mDrawMtx);
  BeamAt(mpWeaponContainer, mpRightHandMarkerMtx, mDrawMtx);
  if (mpEarring)
    if (const Mtx_t* marker = GetMarkerMtx(kMarkerHair)) {
      // The earring shares the hair marker but not its tilt: just the heading and position are
      // kept.
      const Mtx_t upright = Upright(*marker);
      BeamAt(mpEarring, &upright, mDrawMtx);
    }
  BeamAt(mpArmBand, GetMarkerMtx(kMarkerArmBand), mDrawMtx);
  BeamTo(mpDizzyContainer, mMtx);
  BeamTo(mpMagicContainer, mDrawMtx);
  // Slot i of the container array belongs to slot i of the info array, which names the marker;
  // empty slots are skipped.
  for (int i = 0; i < kMaxEffects; ++i)
    if (mapMeleeEffects[i]) BeamAt(mapMeleeEffects[i], GetMarkerMtx(maMeleeEffectInfo[i].markerId), mMtx);
  if (mpRangedContainer && mpWeaponContainer) {
    const Mtx_t& weapon = *mpWeaponContainer->GetWorldMtx();
    Mtx_t m = mMtx;
    // Takes the person's rotation but the weapon's position, moved 0.35 along the weapon's own
    // second row.
    SetTranslation(&m, Add(Translation(weapon), Scale(Row(weapon, 1), kRangedOffset)));
    mpRangedContainer->Beam(&m);
  }
  for (int i = 0; i < kMaxEffects; ++i)
    if (mapConjureEffects[i]) BeamAt(mapConjureEffects[i], GetMarkerMtx(maConjureEffectInfo[i].markerId), mMtx);
  BeamTo(mpDeathObjectContainer, mDrawMtx);
  if (mSpinHitList)
    for (int i = 0; i < DynArray_NumElements(mSpinHitList); ++i)
      BeamToPosition(*static_cast<ComponentContainer**>(DynArray_Element(mSpinHitList, i)), mPos);
  BeamTo(mpAttackEffect, mMtx);
}

void PersonSim::PlayDodgeRollEffect() {
  // 1.
  const u32 stun = mpDesc ? (u32)mpDesc->dodgerollDodgerollstun : 0u;
  // Besides skipping persons with no effect set, this guarantees that mpDesc is not null for the
  // offsets read further down.
  if (!stun) return;
  // 2.
  if (mpAttackEffect) {
    // The member is cleared before the release, so it never points at a container already let go
    // of, even if creating the new one fails below.
    ComponentContainer* old = mpAttackEffect;
    mpAttackEffect = nullptr;
    old->Release();
  }
  RomInstanceStr* rom = RomInstanceStr::Create(stun, 0, 0);
  if (!rom) return;
  mpAttackEffect = ComponentContainerMgr::CreateContainer(&mMtx, rom, 1, 0, nullptr);
  // Comes before the null check so that the rom instance is given back whether or not a container
  // was made.
  rom->Delete(0);
  if (!mpAttackEffect) return;
  // 3. A body without the marker has the effect at the person's feet.
  V_t local = {0, 0, 0};
  if (const Mtx_t* marker = GetMarkerMtx(kMarkerStun)) local = Translation(*marker);
  V_t p;
  Mtx_MulV(&mMtx, &local, &p);
  // The z offset runs along the drawn forward row, the y offset straight up. With no marker, feet
  // at (1, 0, 2), facing along x, and offsets z 0.5 and y 0.2, the effect lands at (1.5, 0.2, 2).
  // Its matrix is otherwise identity, so it does not turn with the person.
  p = Add(p, Scale(Row(mDrawMtx, 2), (float)mpDesc->dodgerollStunoffsetz));
  p.y += (float)mpDesc->dodgerollStunoffsety;
  Mtx_t at;
  Identity(&at);
  SetTranslation(&at, p);
  mpAttackEffect->SetLocalMtx(&at);
  mpAttackEffect->ClearFlags(ComponentContainer::kMtxUpToDate);
  // 4.
  mpAttackEffect->SendMsg(kMsgStart, 1);
}

// ---- Voice, drawing and looks -----------------------------------------------------------------

void PersonSim::PlayVO(int tag) {
  if (Is(PSF_DONTPLAYVO)) return;
  AiVoManager::Play(&mPos, mpVoOwner, mpVoTable, Corvanth::Crc32::FromValue((u32)tag), nullptr, false);
}

// Passes the same address that PlayVO hands to Play. Setting PSF_DONTPLAYVO does not call this, so
// it blocks new lines without stopping a current one.
void PersonSim::StopVO() { AiVoManager::Stop(&mPos); }

void PersonSim::SetDontPlayVO(int on) { Set(PSF_DONTPLAYVO, on != 0); }

void PersonSim::SetNeverCull(int on) { Set(PSF_NEVERCULL, on != 0); }

void PersonSim::SetDontRender(int on) {
  Set(PSF_DONTRENDER, on != 0);
  // These are containers of their own, so each is switched separately, with the value inverted.
  // One attached after this call is not touched by it.
  for (ComponentContainer* c : {mpWeaponContainer, mpEarring, mpHeadGear, mpArmBand})
    if (c) c->EnableRendering(on ? 0 : 1);
  for (int i = 0; i < mNumAttachedObjects; ++i)
    if (ComponentContainer* c = maAttachedObjects[i].container) c->EnableRendering(on ? 0 : 1);
}

float PersonSim::GetAlpha() const { return mpCharacter ? mpCharacter->GetAlpha() : 1.0f; }

// Body and hair are separate characters and must fade together; GetAlpha reads the body alone.
void PersonSim::SetAlpha(float alpha) {
  if (mpCharacter) mpCharacter->SetAlpha(alpha);
  if (mpHairCharacter) mpHairCharacter->SetAlpha(alpha);
}

// ---- Queries -----------------------------------------------------------------------------------

void PersonSim::CapsuleCentre(V_t* out, int zone) const {
  if (!out) return;
  if (!mpCharacter) {
    *out = mPos;
    return;
  }
  V_t local;
  mpCharacter->GetCapsulePosition(&local, zone);
  // Capsules are given in the body's space, so the centre is carried to the world by the drawn
  // matrix, the same one IntersectSegmentCapsules uses.
  Mtx_MulV(&mDrawMtx, &local, out);
}

void PersonSim::GetHeadPosition(V_t* out) const { CapsuleCentre(out, kCapsuleHead); }

void PersonSim::GetBodyPosition(V_t* out) const { CapsuleCentre(out, kCapsuleBody); }

int PersonSim::IntersectSegmentCapsules(const V_t* a, const V_t* b, float* t, int* zone, V_t* normal) const {
  // On this early return t, zone and normal stay unwritten.
  if (!mpCharacter || !a || !b) return 0;
  return mpCharacter->IntersectSegmentCapsules(&mDrawMtx, a, b, t, zone, normal);
}

SurfacePropertiesComponent* PersonSim::GetSurfaceProperties() const {
  return mpBodyContainer
             ? static_cast<SurfacePropertiesComponent*>(
                   mpBodyContainer->GetComponentByType(SurfacePropertiesComponent::kType))
             : nullptr;
}

hkRigidBody* PersonSim::GetRigidBody() const { return mpLocoMotion ? mpLocoMotion->GetRigidBody() : nullptr; }

float PersonSim::GetBallRadius() const { return mpDesc ? (float)mpDesc->objectProxyradius : 0.0f; }

int PersonSim::IsInZone(int zoneName) const { return mpZoneList ? mpZoneList->IsInZone(zoneName) : 0; }
