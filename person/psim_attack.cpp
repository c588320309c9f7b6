// Attack boxes: the phantoms a person's attacks place in the physics world, the static
// attack box some persons carry all the time, and the resolution of what a box touches.
#include <cmath>

#include "anim/animmtx.h"
#include "components/gameplay/listenercomponents.h"
#include "components/gameplay/physicalcomponents.h"
#include "core/qornrand.h"
#include "objects/componentcontainer.h"
#include "person/attackphantomlistener.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "physics/personlisteners.h"
#include "sound/soundmgr.h"

using namespace Corvanth::Math;

namespace {

constexpr int kMsgStart = (int)0x9F79558F;
constexpr u32 kLayerDynamic = 5;
constexpr int kMarkerHead = 0x29;
constexpr int kBroadPhaseEntity = 1;
constexpr u32 kCauseSpinAttack = 0xEC789588;
constexpr float kVictimStunPlayTime = 5.0f;

// Matrices are flat arrays of sixteen floats with the axes in rows 0 to 2 and the position in
// elements 12 to 14. Row 2 of a person's mMtx serves as its forward direction in the hit tests
// below.
V_t Row(const Mtx_t& m, int r) { return Vec(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2]); }
V_t Translation(const Mtx_t& m) { return Vec(m.m[12], m.m[13], m.m[14]); }

// v at the length; a zero v gives (length, 0, 0).
V_t SetLength(const V_t& v, float length) {
  const float l = Length(v);
  return l > 0.0f ? Scale(v, length / l) : Vec(length, 0, 0);
}

// How much the direction from a to b lies along the axis (0 when they meet).
float Facing(const V_t& axis, const V_t& a, const V_t& b) {
  // With a unit axis the result runs from -1 to 1 and is positive when b lies ahead of a. With
  // axis (0, 0, 1), a at the origin and b at (3, 0, 4), the distance is 5 and the result 4 / 5 =
  // 0.8.
  const V_t d = Sub(b, a);
  const float l = Length(d);
  return l > 0.0f ? Dot(axis, d) / l : 0.0f;
}

void PlaySound(const char* name) { Corvanth::Sound::SoundMgrSingleton::Instance()->Play(Corvanth::Crc32(name)); }

// The victim's hit effect: a one-shot container at its feet raised by "hitoffsety".
void HitEffect(const PersonSim* victim) {
  const u32 archetype = victim->mpDesc->specialeffectsHiteffect;
  if (!archetype) return;
  Mtx_t m;
  Identity(&m);
  m.m[12] = victim->mPos.x;
  m.m[13] = victim->mPos.y + (float)victim->mpDesc->specialeffectsHitoffsety;
  m.m[14] = victim->mPos.z;
  if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)archetype, 0, 0, 0, nullptr))
    c->Release();
}

}  // namespace

// ---- Boxes -------------------------------------------------------------------------------------

hkAabbPhantom* PersonSim::AddBoxPhantom(const V_t* min, const V_t* max, int layer, AttackPhantomListener* listener) {
  const hkAabb box = {ToHk(*min), ToHk(*max)};
  // The listener is registered before the phantom enters the world, so that bodies already inside
  // the box are reported too. The caller owns the creation reference and gives it back through
  // RemoveBoxPhantom, which also copes with a phantom that never got into a world.
  auto* phantom = new hkAabbPhantom(box, HavokPhysics::GetCollisionFilter((u32)layer, 0));
  phantom->addPhantomOverlapListener(listener);
  if (hkWorld* world = HavokPhysics::GetWorld()) world->addPhantom(phantom);
  return phantom;
}

void PersonSim::RemoveBoxPhantom(hkAabbPhantom*& phantom) {
  if (!phantom) return;
  hkAabbPhantom* p = phantom;
  // The caller's pointer is cleared before the phantom leaves the world, so code run by the
  // removal already finds no box. The reference dropped last is the one from AddBoxPhantom.
  phantom = nullptr;
  if (hkWorld* world = p->getWorld()) world->removePhantom(p);
  p->removeReference();
}

void PersonSim::MeleePhantomCreate(const V_t* min, const V_t* max, int kind, int layer, int slot) {
  if (slot < 0 || slot >= 3) return;
  RemoveBoxPhantom(mapMeleePhantoms[slot]);  // the callers release it first; a box left over goes
  // The three slots share one listener, so a target touched by two boxes is found in its recent
  // list and not hit twice. The kind only counts when the listener is made; a listener already
  // there keeps its own.
  if (!mpAttackListener) mpAttackListener = new AttackPhantomListener(this, (u32)kind);
  mapMeleePhantoms[slot] = AddBoxPhantom(min, max, layer, mpAttackListener);
}

void PersonSim::MeleePhantomDestroy(int slot) {
  if (slot < 0 || slot >= 3) return;
  RemoveBoxPhantom(mapMeleePhantoms[slot]);
  // The boxes hold a plain pointer to the listener, so it may go only when neither a melee box nor
  // the attack box is left to call it.
  for (hkAabbPhantom* p : mapMeleePhantoms)
    if (p) return;
  if (mpAttackPhantom) return;
  delete mpAttackListener;
  mpAttackListener = nullptr;
}

void PersonSim::ReleaseMeleePhantoms() {
  for (hkAabbPhantom*& p : mapMeleePhantoms) RemoveBoxPhantom(p);
  if (mpAttackPhantom) return;
  delete mpAttackListener;
  mpAttackListener = nullptr;
}

void PersonSim::CreateAttackPhantom(const V_t* min, const V_t* max, int kind, int layer) {
  ReleaseAttackPhantom();
  // A listener still held by melee boxes belongs to the attack this one replaces.
  if (mpAttackListener) ReleaseMeleePhantoms();
  // Both releases above have run by now, so no box still points to an older listener, and the new
  // box starts with one of its own kind.
  mpAttackListener = new AttackPhantomListener(this, (u32)kind);
  mpAttackPhantom = AddBoxPhantom(min, max, layer, mpAttackListener);
}

void PersonSim::ReleaseAttackPhantom() {
  // Without a box this does nothing, so states may call it on several paths and again on exit.
  if (!mpAttackPhantom || !mpAttackListener) return;
  RemoveBoxPhantom(mpAttackPhantom);
  for (hkAabbPhantom* p : mapMeleePhantoms)
    if (p) return;  // the melee boxes still tell it what they touch
  delete mpAttackListener;
  mpAttackListener = nullptr;
}

void PersonSim::ReleaseStaticAttackPhantom() {
  RemoveBoxPhantom(mpStaticAttackPhantom);
  delete mpStaticAttackListener;
  mpStaticAttackListener = nullptr;
}

// The static box lives "duration" seconds, is gone for one frame and comes back with a
// fresh listener: whoever stands in it is hit once a period.
void PersonSim::UpdateStaticAttackPhantoms(float dt) {
  const PersonSimDesc& d = *mpDesc;
  // The timer drives the cycle. With a duration of 1 and steps of 0.25, the first call creates the
  // box, the fifth brings the timer to 1.25, the sixth removes the box and the seventh creates the
  // next. While the person is stunned or dead every call ends here, so the box returns on the
  // first call afterwards.
  if (mStaticAttackTimer > (float)d.staticattackphantomDuration || mState == kStateStunned || mState == kStateDead) {
    ReleaseStaticAttackPhantom();
    mStaticAttackTimer = 0.0f;
    return;
  }
  // The x and y offsets are added along the draw matrix's rows, but the z offset is subtracted: a
  // positive one moves the box against row 2.
  const V_t centre = Sub(Add(Add(mPos, Scale(Row(mDrawMtx, 0), d.staticattackphantomOffsetx)),
                             Scale(Row(mDrawMtx, 1), d.staticattackphantomOffsety)),
                         Scale(Row(mDrawMtx, 2), d.staticattackphantomOffsetz));
  const float r = d.staticattackphantomRadius;
  const V_t min = Sub(centre, Vec(r, r, r)), max = Add(centre, Vec(r, r, r));
  // The exact comparison works because the reset writes a plain zero. A step of zero length leaves
  // the timer there, and the test for an existing box then prevents a second one.
  if (mStaticAttackTimer == 0.0f) {
    mStaticAttackTimer += dt;
    if (!mpStaticAttackPhantom) {
      delete mpStaticAttackListener;
      mpStaticAttackListener = new AttackPhantomListener(this, ATTACK_SPIN);
      mpStaticAttackPhantom = AddBoxPhantom(&min, &max, (int)kLayerDynamic, mpStaticAttackListener);
    }
    return;
  }
  mStaticAttackTimer += dt;
  // The box is moved in place rather than made anew, which keeps the listener and its list of
  // targets already hit.
  if (mpStaticAttackPhantom) mpStaticAttackPhantom->setAabb(hkAabb{ToHk(min), ToHk(max)});
}

// ---- Hit resolution ----------------------------------------------------------------------------

void PersonSim::ReplaceAttackEffect(u32 instance, const Mtx_t& at) {
  if (ComponentContainer* old = mpAttackEffect) {
    mpAttackEffect = nullptr;
    old->Release();
  }
  mpAttackEffect = FromRomInstance(instance, &at, 0);
  if (ComponentContainer* c = mpAttackEffect) {
    c->SetLocalMtx(&at);
    c->SetFlags(ComponentContainer::kMovable);
    c->SendMsg(kMsgStart, 1);
  }
}

bool AttackPhantomListener::Seen(void* object) {
  // All slots are searched, not just the first mNumRecent, so entries from before a wrap still
  // count. When the list is full, writing restarts at slot 0, and a target overwritten that way
  // can be hit again.
  for (void* p : mapRecent)
    if (p == object) return true;
  if (mNumRecent >= (u32)kRecent) mNumRecent = 0;
  mapRecent[mNumRecent++] = object;
  return false;
}

void AttackPhantomListener::collidableAddedCallback(const hkCollidableAddedEvent& event) {
  if (!event.m_collidable) return;
  const hkCdBody* body = event.m_collidable;
  while (body->getParent()) body = body->getParent();
  // Only the outermost body is the collidable that knows its owner, so the cast holds only after
  // the climb through the parents.
  const auto* root = static_cast<const hkCollidable*>(body);
  hkWorldObject* owner = root->getOwner();
  if (!owner) return;
  if (Component* c = HavokPhysics::GetObjectComponent(owner)) {
    if (Seen(c)) return;
    HitComponent(c, root);
  }
  auto* victim =
      static_cast<PersonSim*>(HavokPhysics::GetObjectProperty(owner, PersonProxyInteractionListener::kPropPerson));
  // The attacker is ruled out before Seen runs, so it takes no slot in the list. A victim is
  // recorded before its hit is resolved, even if this kind of attack cannot hurt it.
  if (!victim || victim == mpPerson || Seen(victim)) return;
  HitPerson(victim);
}

void AttackPhantomListener::HitComponent(Component* component, const hkCollidable* root) {
  PersonSim* a = mpPerson;
  const V_t forward = Row(a->mMtx, 2);
  if (ComponentContainer* container = component->mpContainer) {
    Component* found[kMaxListenerComponents];
    const int n = container->GetAllComponentsByType(AttackListenerComponent::kType, found, kMaxListenerComponents);
    for (int i = n - 1; i >= 0; --i) {
      auto* l = static_cast<AttackListenerComponent*>(found[i]);
      // This stays 0 when the attacker carries something, so the charge-run test below cannot pass
      // in that case.
      float f = 0.0f;
      if (a->mNumAttachedObjects > 0) {
        // What the attacker carries hits without looking where it faces.
        for (int j = 0; j < a->mNumAttachedObjects; ++j)
          if (l->mpContainer != a->maAttachedObjects[0].container) l->Hit((int)mAttackKind);
      } else {
        f = Facing(forward, a->mPos, Translation(*l->mpContainer->GetWorldMtx()));
        // A straight stomp (mode 1) comes from above, where facing says little, so it hits
        // regardless of it.
        if (f > 0.0f || (a->mState == PersonSim::kStateAirStomp && a->mAirStompMode == 1)) l->Hit((int)mAttackKind);
      }
      // The collision moves the phase on from 200, so further listeners in this loop do not report
      // it again.
      if (a->mState == PersonSim::kStateChargeRun && a->mChargeRunPhase == 200 && f > 0.0f &&
          (l->GetMask() & ATTACK_CHARGERUN))
        a->SetChargeRunCollision(1);
    }
  }
  // A loose body is pushed away from the attacker, at a point a little off its middle.
  if (root->getBroadPhaseHandle()->getType() != kBroadPhaseEntity) return;
  // The cast relies on the entity check just above, since other kinds of world object are not
  // rigid bodies.
  auto* rigid = static_cast<hkRigidBody*>(root->getOwner());
  const hkMotion::MotionType motion = rigid->getMotionType();
  if (motion == hkMotion::MOTION_FIXED || motion == hkMotion::MOTION_KEYFRAMED) return;
  const V_t at = ToV(rigid->getPosition());
  // The push has the same strength at any distance; a body exactly at the attacker's position is
  // pushed along x.
  const V_t impulse = SetLength(Sub(at, a->mPos), kPushImpulse);
  V_t point = at;
  // A remainder of 75 moves the point by 0.25 on that axis. Pushing off the middle makes the body
  // spin as well as fly.
  for (float* axis : {&point.x, &point.y, &point.z}) *axis += (float)(QornRand_Rand() % 101 - 50) * 0.01f;
  rigid->activate();
  rigid->applyPointImpulse(ToHk(impulse), ToHk(point));
}

void AttackPhantomListener::HitPerson(PersonSim* v) {
  PersonSim* a = mpPerson;
  const PersonSimDesc& ad = *a->mpDesc;
  const PersonSimDesc& vd = *v->mpDesc;
  const V_t forwardA = Row(a->mMtx, 2), forwardV = Row(v->mMtx, 2);
  const float inFront = Facing(forwardA, a->mPos, v->mPos);
  // Only the two facings are compared, not the positions. Facing (0, 0, 1) and (0, 0, -1) gives
  // -1, so face to face; a right angle gives 0 and counts as from behind.
  const int fromBehind = Dot(forwardV, forwardA) >= 0.0f ? 1 : 0;  // the victim faces away
  const float strength = (a->mPowerUps & 1u) ? (float)ad.powerupStrength : 0.0f;
  // The kind is a set of bits and the branches are independent, so one touch can run several of
  // them. Each also needs the victim's own descriptor to allow that attack.
  const u32 k = mAttackKind;

  if ((k & ATTACK_SPIN) && vd.healthSpinattackable) {
    HitEffect(v);
    // The static box hits with this kind too, and it can do so outside a spin, so an index beyond
    // 0 to 2 falls back to the first entry.
    const int index = a->mSpinAttackIndex >= 0 && a->mSpinAttackIndex < 3 ? a->mSpinAttackIndex : 0;
    const float damage = (float)ad.spinAttacks[index].damage + strength;
    if (v->mState != PersonSim::kStateDead) {
      v->Damage(damage, (int)kCauseSpinAttack);
      // Knocked up and forward from behind, backward (all of it negated) face to face.
      V_t dir = Add(Vec(0, 1, 0), forwardV);
      if (!fromBehind) dir = Scale(dir, -1.0f);
      // The second knock-back point lies twice the victim's top speed away along its motion, or
      // along x when it stands still.
      const V_t extra = Add(v->mPos, SetLength(v->mVel, 2.0f * (float)vd.speedMax));
      v->DoKnockBack(&dir, &extra);
    }
  }
  if ((k & ATTACK_MAGIC) && vd.healthMagicattackable) {
    HitEffect(v);
    if (v->mState != PersonSim::kStateDead) v->CallLater(v->mpMagicHitCB, 0.0f, true);
  }
  // The attacker's mask and the victim's group must share a bit: 6 against 2 hits, 6 against 1
  // does not.
  if ((k & ATTACK_MELEE) && vd.healthMeleeattackable && ((u32)ad.meleeAffectedgroup & (u32)vd.triggersGroup)) {
    HitEffect(v);
    if (a->Is(PSF_HEADATTACK)) {
      PlaySound("brumok_head_land");
      a->ClrFlag(PSF_HEADATTACK);
    } else {
      PlaySound("brumok_punch_land");
    }
    v->MeleeHit((float)ad.meleeDamage + strength, fromBehind);
  }
  if ((k & ATTACK_AIRSTOMP) && vd.healthAirstompattackable) {
    HitEffect(v);
    PlaySound("bru_dive_bomber_land");
    v->AirStompHit((float)ad.airstompDamage + strength, fromBehind);
    // This only starts the effect and sets the sub-state; StateAirStomp removes the box later.
    // Releasing it here would delete this listener while its own callback is still running.
    a->SetAirStompCollision(1);  // the stomper bounces off: the impact effect and sub-state 400
  }
  // Unlike a listener component, a person struck here does not set the run's collision phase, so
  // this branch does not stop the charge.
  if ((k & ATTACK_CHARGERUN) && vd.healthChargerunattackable && inFront > 0.0f) {
    HitEffect(v);
    PlaySound("bru_chargerun_land");
    if (const u32 collide = ad.specialeffectsChargeruncollide) {
      // At the attacker's head; a body without a head marker puts it at the feet.
      Mtx_t at;
      Identity(&at);
      V_t head = a->mPos;
      if (const Mtx_t* marker = a->GetMarkerMtx(kMarkerHead)) {
        Mtx_t world;
        // The marker's matrix is relative to the body, so it is multiplied by the draw matrix to
        // get a world position.
        Anim_MtxMul(&world, marker, &a->mDrawMtx);
        head = Translation(world);
      }
      at.m[12] = head.x, at.m[13] = head.y, at.m[14] = head.z;
      a->ReplaceAttackEffect(collide, at);
    }
    v->ChargeRunHit((float)ad.chargerunDamage + strength, fromBehind);
  }
  if ((k & ATTACK_DODGEROLL) && vd.healthDodgerollattackable && inFront > 0.0f) {
    a->PlayDodgeRollEffect();
    // The roll stuns with the animation from the victim's descriptor and applies no damage here,
    // so the strength bonus plays no part.
    v->DoStunned((int)(u32)vd.dodgerollStunanim, 2, kVictimStunPlayTime);
    PlaySound("bru_crouch_roll_hit");
  }
}
