/*
 * Flies homing projectiles that steer towards hot triggers, leave a trail of damaging volumes and
 * hurt the persons they touch. A fume is launched from its constructor with a rigid body, a
 * steering action and a ring of phantoms, and joins the manager's list, whose Update drives it and
 * later deletes it. Physics and trigger callbacks record touches, overlaps and targets in the
 * fume; its Update turns these into damage, an explosion or a new acceleration, which the action
 * applies in the physics step. The manager must exist before a fume is made, and the description
 * must stay valid until the fume has let go of it.
 */
#include "player/seekerfume.h"

#include <cmath>
#include <cstring>
#include <new>

#include "components/gameplay/heatcomponent.h"
#include "components/gameplay/seekerfumeemittercomponent.h"
#include "core/qornrand.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "physics/eventmgr.h"
#include "physics/havokphysics.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "platform/os/os.h"
#include "render/rendermgr.h"
#include "resources/descmgr.h"
#include "resources/rominstancestr.h"

using namespace Corvanth::Math;

// Both hooks are optional: while the first is null a hit deals no damage, and while the second is
// null weapons count as enabled.
void (*SeekerFume_pHitByFumes)(PersonSim* person, float damage) = nullptr;
int (*SeekerFume_pWeaponsDisabled)() = nullptr;

SeekerFumeMgr* SeekerFumeMgr::mpMgr = nullptr;
u32 SeekerFumeMgr::mFlushCount = 0;

namespace {

// ---- The descriptor ---------------------------------------------------------------------------

#define AT(field) (u32) offsetof(SeekerFumeDesc, field)

// The cone test in HeatListenerCBEnter compares lockangle directly with a dot product divided by
// the lengths, so the field has to hold a cosine, not an angle.
constexpr auto CosAngle = DescCosAngleEntry;

// The table serves twice: DescMgr reads descriptors by it, and NewEmitterDesc takes its defaults
// from it. A default changed here therefore also changes emitter fumes for the fields the emitter
// does not set.
const DescriptorEntry kSeekerFumeDescTable[kSeekerFumeDescEntries] = {
    DescGroupEntry("rangedattack"),
    DescWordEntry(kDescCrc, AT(rayid), "rayid", 0),
    DescWordEntry(kDescCrc, AT(trailparticles), "trailparticles", 0),
    DescVectorEntry(AT(wobble), "wobble", 0.0f, 0.0f, 0.0f),
    DescFloatEntry(AT(wobbletime), "wobbletime", 0.0f),
    DescFloatEntry(AT(wobblestopdistance), "wobblestopdistance", 0.0f),
    DescFloatEntry(AT(lockwaittime), "lockwaittime", 0.0f),
    DescFloatEntry(AT(lockradious), "lockradious", 20.0f),
    DescFloatEntry(AT(speed), "speed", 5.0f),
    DescFloatEntry(AT(gravity), "gravity", 0.0f),
    DescFloatEntry(AT(lockonrange), "lockonrange", 10.0f),
    DescFloatEntry(AT(lifetime), "lifetime", 4.0f),
    DescFloatEntry(AT(rayradius), "rayradius", 0.2f),
    DescWordEntry(kDescInt, AT(trailballlength), "trailballlength", 0),
    DescWordEntry(kDescBool, AT(isreturning), "isreturning", 0),
    DescWordEntry(kDescBool, AT(isnolockon), "isnolockon", 0),
    DescWordEntry(kDescBool, AT(isspinattackable), "isspinattackable", 0),
    DescWordEntry(kDescBool, AT(isexplodeoncontact), "isexplodeoncontact", 1),
    DescWordEntry(kDescBool, AT(isfadeonlimit), "isfadeonlimit", 1),
    DescWordEntry(kDescCrc, AT(expparticle), "expparticle", 0),
    DescFloatEntry(AT(damage), "damage", 1.0f),
    DescFloatEntry(AT(damagetime), "damagetime", 0.0f),
    CosAngle(AT(lockangle), "lockangle", 30.0f),
    DescFloatEntry(AT(traceaccuracy), "traceaccuracy", 2.0f),
};

#undef AT

// ---- Helpers ----------------------------------------------------------------------------------

V_t Position(const Mtx_t& m) { return MtxRow(m, 3); }

// The box of a trail ball at the point.
hkAabb BallBox(const V_t& at, float half) {
  // A cube, not a sphere: half is added on both sides of the point, so 0.2 gives a box 0.4 wide.
  return hkAabb{hkVector4{at.x - half, at.y - half, at.z - half, 0.0f},
                hkVector4{at.x + half, at.y + half, at.z + half, 0.0f}};
}

// The person whose body the collidable belongs to, or null.
PersonSim* PersonOf(const hkCollidable* collidable) {
  if (!collidable) return nullptr;
  // An overlap may name a child shape's collidable; the owner that carries the person property is
  // reached through the root.
  const hkCollidable* root = collidable->getRootCollidable();
  const hkWorldObject* owner = root ? root->getOwner() : nullptr;
  return owner ? static_cast<PersonSim*>(HavokPhysics::GetObjectProperty(owner, SeekerFume::kPropPerson)) : nullptr;
}

// The owner lets a fume pass, unless the owner is the player's person.
bool IgnoredOwner(const SeekerFume* f, const PersonSim* person) {
  return person == f->mpOwner && !person->Is(PSF_PLAYER);
}

void Hurt(PersonSim* person, float damage) {
  if (SeekerFume_pHitByFumes && person) SeekerFume_pHitByFumes(person, damage);
}

// A body name no live fume uses: the collision event of each fume is registered under its
// body's name.
int NewBodyName() {
  // The counter is raised before use, so the first name is 0x5EEC0001. After a wrap it can meet 0
  // or the name of a fume still alive, and both are skipped.
  static u32 sNext = 0x5EEC0000u;
  for (;;) {
    const int name = (int)++sNext;
    if (name == 0) continue;
    bool used = false;
    for (int i = 0; i < SeekerFumeMgr::Count() && !used; ++i)
      used = SeekerFumeMgr::Get(i)->GetBodyName() == name;
    if (!used) return name;
  }
}

}  // namespace

void SeekerFumeDesc_Register() {
  DescMgr::RegisterType(kSeekerFumeDescType, "seekerfume", nullptr, nullptr, (int)sizeof(SeekerFumeDesc),
                        kSeekerFumeDescTable, kSeekerFumeDescEntries, nullptr);
  // Registering the descriptor also gives the emitters their call table, so one call at start-up
  // sets up both.
  SeekerFume_InstallEmitterCalls();
}

// ---- Steering ---------------------------------------------------------------------------------

void SeekerFumeAction::applyAction(const hkStepInfo& stepInfo) {
  // Mass times mAcc is applied as the force, so the resulting acceleration does not depend on the
  // body's mass. The body is activated because a sleeping one would not be moved.
  auto* body = static_cast<hkRigidBody*>(getEntity());
  if (!body) return;
  const float mass = body->getMass();
  body->activate();
  body->getMotion()->applyForce(stepInfo.m_deltaTime, ToHk(Scale(mAcc, mass)));
  const V_t v = ToV(body->getLinearVelocity());
  const float speed = Length(v);
  // The velocity was read after the force, so the limit covers this step's steering too. Scaling
  // keeps the direction: at speed 8 with limit 5 the vector is multiplied by 0.625.
  if (speed > mSpeedLimit && speed > 0.0f) body->setLinearVelocity(ToHk(Scale(v, mSpeedLimit / speed)));
}

// ---- Trail-ball overlaps ----------------------------------------------------------------------

void SeekerFumeListener::collidableAddedCallback(const hkCollidableAddedEvent& event) {
  // The touch is just noted here. The next Update makes the explosion out of it, so the phantoms
  // are not taken out of the world from inside their own overlap callback.
  SeekerFume* f = mpFume;
  PersonSim* person = PersonOf(event.m_collidable);
  if (!f || !person || !f->mpDesc || (f->mFlags & SeekerFume::kExploded) || IgnoredOwner(f, person)) return;
  f->AddCollidablePerson(person, 0);
  mTouched = 1;
}

void SeekerFumeListener::collidableRemovedCallback(const hkCollidableRemovedEvent& event) {
  PersonSim* person = PersonOf(event.m_collidable);
  if (!mpFume || !person) return;
  // One listener serves all balls, so a person inside two of them has two overlaps and leaving one
  // still counts as being in the trail. The record itself stays until Update drops it.
  if (SeekerFume::DamageRecord* r = mpFume->FindDamage(person)) --r->overlaps;
}

// ---- The fume ---------------------------------------------------------------------------------

SeekerFume::SeekerFume(const Mtx_t* mtx, const V_t* dir, const SeekerFumeDesc* desc, PersonSim* owner)
    : mMtx(*mtx), mpOwner(owner), mpDesc(desc) {
  mLaunchPos = Position(mMtx);
  if (!SeekerFumeMgr::mpMgr || !desc) {
    OSReport("SeekerFume::SeekerFume - Error, %s, the fume is not launched\n",
             desc ? "no fume manager" : "no fume description");
    // A failed launch still gives a valid object: it is dead, has no description, and the
    // callbacks that need one return early. If there is a manager it joins the list and is deleted
    // there like any other fume.
    mFlags = kDead;
    mpDesc = nullptr;
    if (SeekerFumeMgr::mpMgr) SeekerFumeMgr::Add(this);
    return;
  }
  // 1. At rest.
  const s32 balls = desc->trailballlength;
  // Limited to 0..kMaxTrailBalls; a count outside that range is reported and the launch goes on.
  mNumTrailBalls = balls < 0 ? 0 : balls > kMaxTrailBalls ? kMaxTrailBalls : balls;
  if (mNumTrailBalls != balls)
    OSReport("SeekerFume::SeekerFume - Error, %d trail balls asked for, %d made\n", (int)balls, (int)mNumTrailBalls);
  mLockCos = desc->lockangle;
  // 2. The wobble starts anywhere in its period.
  mWobblePhase = 0.5f * (float)desc->wobbletime * 0.02f * (float)(QornRand_Rand() % 101 - 50);
  // 3.
  mpDamage = DynArray_New((int)sizeof(DamageRecord));
  mpListener = new (std::nothrow) SeekerFumeListener(this);
  // 4. The trail balls, out of the world until placed.
  if (mNumTrailBalls > 0) {
    maBalls = new (std::nothrow) TrailBall[mNumTrailBalls];
    // With no array the count has to be 0, because every loop over the balls trusts it.
    if (!maBalls) mNumTrailBalls = 0;
    const float half = desc->rayradius;
    for (int i = 0; i < mNumTrailBalls; ++i) {
      // The fume keeps the reference that comes with new; the world takes its own while the
      // phantom is in it. That is why the destructor both removes the ball and drops a reference.
      maBalls[i].phantom = new hkAabbPhantom(BallBox(mLaunchPos, half), HavokPhysics::GetCollisionFilter(kBallFilter, 0));
      if (mpListener) maBalls[i].phantom->addPhantomOverlapListener(mpListener);
      maBalls[i].inWorld = 0;
      maBalls[i].age = 0.0f;
    }
  }
  // 5. The visible fume.
  if (const u32 ray = desc->rayid) {
    if (RomInstanceStr* rom = RomInstanceStr::Create(ray, 0, 0)) {
      mpRay = ComponentContainerMgr::CreateContainer(&mMtx, rom, 1, 0, nullptr);
      rom->Delete(0);
      if (mpRay) mpRay->SendMsg(kMsgStart, 1);
    }
  }
  // 6.
  SeekerFumeMgr::Add(this);
  // Release reads the description and dir without checking them. The early return above covers the
  // description; dir must be given by the caller.
  Release(dir);
}

// Takes the fume apart in dependency order. The lock listener goes before the target is released,
// so that no enter callback can pick and count a new one afterwards. The action goes before the
// body it steers, and the balls before the listener they call and the damage list which that
// listener's callbacks search.
SeekerFume::~SeekerFume() {
  if (mpTrail) mpTrail->Release();
  mpTrail = nullptr;
  if (mpLockListener) {
    TriggerListener* l = mpLockListener;
    mpLockListener = nullptr;
    l->Destroy();
  }
  ReleaseTarget();
  if (mpRay) mpRay->Release();
  mpRay = nullptr;
  hkWorld* world = HavokPhysics::GetWorld();
  if (mpAction) {
    if (mpAction->getWorld()) mpAction->getWorld()->removeAction(mpAction);
    mpAction->removeReference();
    mpAction = nullptr;
  }
  if (mpBody) {
    // The event is taken out by name, layer and function, with no pointer to the fume. The unique
    // body name is what keeps this from removing another fume's event.
    EventMgr::UnregisterCollisionEvent(mBodyName, (int)HavokPhysics::CollisionLayerToCrc32(0), CollisionEvent);
    if (mpBody->getWorld()) mpBody->getWorld()->removeEntity(mpBody);
    mpBody->removeReference();
    mpBody = nullptr;
  }
  for (int i = 0; i < mNumTrailBalls; ++i) {
    RemoveBall(&maBalls[i]);
    maBalls[i].phantom->removeReference();
  }
  (void)world;
  delete mpListener;
  mpListener = nullptr;
  delete[] maBalls;
  maBalls = nullptr;
  if (mpDamage) DynArray_Delete(mpDamage);
  mpDamage = nullptr;
}

void SeekerFume::RemoveBall(TrailBall* ball) {
  // Can be called repeatedly for the same ball: the flag is cleared on the first call and later
  // ones return here.
  if (!ball->inWorld) return;
  ball->inWorld = 0;
  if (hkWorld* w = ball->phantom->getWorld()) w->removePhantom(ball->phantom);
}

// Builds the body, its steering and its effects, then launches. Without a physics world there is
// no body: the fume still has its effects and ages, but its matrix stays where it was created.
void SeekerFume::Release(const V_t* dir) {
  const SeekerFumeDesc* d = mpDesc;
  const V_t pos = Position(mMtx);
  hkWorld* world = HavokPhysics::GetWorld();
  // 1. The body, found by its property and named for its collision event.
  if (world) {
    hkSphereShape* shape = new hkSphereShape(d->rayradius);
    mpBody = HavokPhysics::CreateRigidBody(shape, &pos, nullptr, HavokPhysics::GetCollisionFilter(kBodyFilter, 0),
                                           hkMotion::MOTION_DYNAMIC, kMass, 1.0f, 0.0f, 0.002f, 0.05f, nullptr,
                                           nullptr);
    // Drops the creator's reference; the body holds its own on the shape.
    shape->removeReference();
  }
  if (mpBody) {
    HavokPhysics::SetObjectProperty(mpBody, kPropFume, this);
    world->addEntity(mpBody);
    mpBody->activate();
    // The name has to be set before the collision event is registered, as the event is found by it
    // and the destructor uses it again.
    mBodyName = NewBodyName();
    HavokPhysics::SetObjectName(mpBody, mBodyName);
    // 2. The steering.
    mpAction = new SeekerFumeAction(mpBody, d->speed);
    world->addAction(mpAction);
    // 3. Contacts with anything.
    EventMgr::RegisterCollisionEvent(mBodyName, (int)HavokPhysics::CollisionLayerToCrc32(0), CollisionEvent, this);
  }
  // 4. The trail effect.
  if (const u32 trail = d->trailparticles) {
    mpTrail = ComponentContainerMgr::CreateContainer(&mMtx, (int)trail, 1, 0, 0, nullptr);
    if (mpTrail) mpTrail->SendMsg(kMsgStart, 0);
  }
  // 5. Off it goes.
  mVel = Scale(*dir, d->speed);
  if (mpBody) {
    mpBody->activate();
    // An impulse of mass times velocity gives a resting body exactly that velocity, and at the
    // centre it adds no spin. dir should have length 1: with length 2 the fume would start at
    // twice its speed until the action cuts it back.
    mpBody->applyPointImpulse(ToHk(Scale(mVel, mpBody->getMass())), ToHk(pos));
  }
}

// Takes position and velocity from the body and builds the axes from the direction of flight. It
// also refreshes mVel, which the steering in Update uses right after.
void SeekerFume::CalcMtx() {
  if (!mpBody) return;
  const V_t pos = ToV(mpBody->getPosition());
  mVel = ToV(mpBody->getLinearVelocity());
  V_t forward;
  V_SetLength(&forward, &mVel, 1.0f);
  // Both choices are at right angles to forward. The first is level but becomes zero for vertical
  // flight, so when x is nearly 0 the second is taken: straight up, (0, 1, 0), gives side (0, 0,
  // -1).
  V_t side = std::fabs(forward.x) > 0.01f ? Vec(forward.z, 0.0f, -forward.x) : Vec(0.0f, forward.z, -forward.y);
  V_Norm(&side);
  V_t up = Cross(forward, side);
  V_Norm(&up);
  SetMtxRow(&mMtx, 0, side, 0.0f);
  SetMtxRow(&mMtx, 1, up, 0.0f);
  SetMtxRow(&mMtx, 2, forward, 0.0f);
  SetMtxRow(&mMtx, 3, pos, 1.0f);
}

// There is one record per person. The pointer holds just until the list grows or a record is
// removed, so it must not be kept.
SeekerFume::DamageRecord* SeekerFume::FindDamage(const PersonSim* person) const {
  const int n = mpDamage ? DynArray_NumElements(mpDamage) : 0;
  for (int i = 0; i < n; ++i) {
    auto* r = static_cast<DamageRecord*>(DynArray_Element(mpDamage, i));
    if (r->person == person) return r;
  }
  return nullptr;
}

// The first contact hurts at once and opens a record; further overlaps are merely counted, and the
// repeated damage comes from Update. A direct hit on a person already in the list hurts once, then
// not again until the record's timer has run out and cleared its direct mark.
void SeekerFume::AddCollidablePerson(PersonSim* person, int direct) {
  if (!person || !mpDesc) return;
  const float damage = mpDesc->damage;
  if (DamageRecord* r = FindDamage(person)) {
    if (!direct) {
      ++r->overlaps;
    } else if (!r->direct) {
      r->direct = 1;
      Hurt(person, damage);
    }
    return;
  }
  Hurt(person, damage);
  // The damage is already dealt here, so failing to store the record costs the repeats, not the
  // first hit.
  if (!mpDamage) return;
  if (mpDamage->count == mpDamage->capacity && !DynArray_Grow(mpDamage, 16)) return;
  const DamageRecord r = {person, direct ? 0 : 1, direct ? 1 : 0, (float)mpDesc->damagetime};
  DynArray_Add(mpDamage, &r);
}

// Answers 1 when the fume passes through: no person, no description, or an owner it ignores. It
// answers 0 when the hit counts or the fume has already exploded. The touch mark makes the next
// Update explode it if the description says so.
int SeekerFume::HitPerson(PersonSim* person, int direct) {
  if (mFlags & kExploded) return 0;
  if (!person || !mpDesc) return 1;
  if (IgnoredOwner(this, person)) return 1;
  AddCollidablePerson(person, direct);
  if (mpListener) mpListener->mTouched = 1;
  return 0;
}

void SeekerFume::CollisionEvent(void* fume, void*) {
  auto* f = static_cast<SeekerFume*>(fume);
  // Several contacts can arrive for one impact; the exploded flag keeps the later ones from making
  // the particle again.
  if (f && f->mpDesc && f->mpDesc->isexplodeoncontact && !(f->mFlags & kExploded)) f->Explode();
}

void SeekerFume::Explode() {
  // Set before ShutDown takes the balls out, so that overlap callbacks and further contacts from
  // here on are refused.
  mFlags |= kExploded;
  ShutDown(0);
  if (const u32 particle = mpDesc ? (u32)mpDesc->expparticle : 0u) {
    if (ComponentContainer* c = ComponentContainerMgr::CreateContainer(&mMtx, (int)particle, 0, 0, 0, nullptr)) {
      c->SendMsg(kMsgStart, 0);
      c->Release();
    }
  }
}

// Silences the effects and clears the trail, but leaves the body and its action for the
// destructor. The quiet form sends no stop message; the fade at the range limit uses it and sends
// the ray its own message instead.
void SeekerFume::ShutDown(int quiet) {
  if (!quiet) {
    if (mpTrail) mpTrail->SendMsg(kMsgStop, 0);
    if (mpRay) mpRay->SendMsg(kMsgStop, 1);
  }
  mFlags |= kShutDown;
  for (int i = 0; i < mNumTrailBalls; ++i) RemoveBall(&maBalls[i]);
  mNextBall = 0;
}

float SeekerFume::HeatOf(const TriggerComponent* trigger) {
  ComponentContainer* c = trigger ? trigger->mpContainer : nullptr;
  auto* heat = c ? static_cast<HeatComponent*>(c->GetComponentByType(HeatComponent::kType)) : nullptr;
  const float h = heat ? heat->currentheat : 0.0f;
  // Callers divide by the heat, so it never falls below a tiny positive value. A trigger without
  // heat gets a huge distance for its heat and loses to any warm one at a similar distance.
  return h > 1e-10f ? h : 1e-10f;
}

// Gives back the lock on the trigger, but just if this fume had counted itself there. The lost
// mark makes the next Update search the lock sphere anew.
void SeekerFume::ReleaseTarget() {
  TriggerComponent* t = mpTarget;
  if (!t) return;
  if (mTargetCounted && t->mFumeLocks > 0) --t->mFumeLocks;
  mTargetCounted = 0;
  mpTarget = nullptr;
  mTargetLost = 1;
}

void SeekerFume::HeatListenerCBEnter(TriggerComponent* trigger, void* fume) {
  auto* f = static_cast<SeekerFume*>(fume);
  if (!f || !trigger || !f->mpOwner || !f->mpDesc || trigger == f->mpTarget) return;
  // 1. Inside the horizontal cone in front of the shooter.
  const V_t d = Sub(trigger->mCentre, f->mpOwner->mPos);
  // Squared, like mTargetDist, so the two can be compared without a root.
  const float dist = LengthSq(d);
  const V_t flat = Vec(d.x, 0.0f, d.z);
  const V_t facing = MtxRow(f->mpOwner->mMtx, 2);
  const V_t ahead = Vec(facing.x, 0.0f, facing.z);
  const float lengths = Length(flat) * Length(ahead);
  // A trigger straight above has no horizontal length and is refused before the division. With the
  // shooter facing (0, 0, 1), a trigger at (1, 5, 1) from him gives 1 / 1.414 = 0.71, which a
  // limit of 0.8 rejects; the height plays no part.
  if (!(lengths > 0.0f) || Dot(flat, ahead) / lengths < f->mLockCos) return;
  // 2. and 3. The current target stays while nearer for its heat.
  const float h = HeatOf(trigger);
  // The smaller squared distance per heat wins. A target at 9 with heat 1 scores 9; a newcomer at
  // 16 with heat 4 scores 4 and takes over although it is farther away.
  if (f->mpTarget && f->mTargetDist / HeatOf(f->mpTarget) < dist / h) return;
  // 4. Switch.
  f->mTargetDist = dist;
  f->ReleaseTarget();
  f->mpTarget = trigger;
  // Locks are counted on person triggers alone; mTargetCounted remembers it so that ReleaseTarget
  // lowers the count exactly once.
  if (trigger->mPendingMask & kTriggerPerson) {
    ++trigger->mFumeLocks;
    f->mTargetCounted = 1;
  }
}

void SeekerFume::HeatListenerCBExit(TriggerComponent* trigger, void* fume) {
  auto* f = static_cast<SeekerFume*>(fume);
  if (f && trigger && trigger == f->mpTarget) f->ReleaseTarget();
}

void SeekerFume::Update(float dt) {
  const SeekerFumeDesc* d = mpDesc;
  if (!d) {  // let go by its holder
    mFlags |= kDead;
    return;
  }
  const float speed = d->speed;
  const float radius = d->rayradius;
  // 1.
  mAge += dt;
  // 2. Something touched it.
  if (mpListener && mpListener->mTouched && d->isexplodeoncontact && !(mFlags & kExploded)) Explode();
  // 3. Damage of the persons in the trail; the others leave the list.
  for (int i = 0; mpDamage && i < DynArray_NumElements(mpDamage);) {
    auto* r = static_cast<DamageRecord*>(DynArray_Element(mpDamage, i));
    // With damagetime 0.5 a person who stays in the trail is hurt on entry and then about every
    // half second. With the default 0 the timer has always run out, so each Update hurts.
    r->timer -= dt;
    if (r->timer > 0.0f) {
      ++i;
      continue;
    }
    r->direct = 0;
    if (r->overlaps > 0) {
      r->timer = d->damagetime;
      Hurt(r->person, d->damage);
      ++i;
      continue;
    }
    const int n = DynArray_NumElements(mpDamage);
    auto* base = static_cast<DamageRecord*>(mpDamage->data);
    // The later records slide down one place: removing index 1 of 4 moves two. The index is not
    // raised, since the next record now lies at i.
    std::memmove(base + i, base + i + 1, sizeof(DamageRecord) * (size_t)(n - i - 1));
    --mpDamage->count;
  }
  // 4. Old trail balls leave the world.
  const float ballTime = (2.0f * radius + 0.5f) / speed;
  // A ball is placed each time the fume has flown one box width plus 0.5. With radius 0.2 and
  // speed 5 that is 0.9 / 5 = 0.18 seconds, so ten balls live 1.8 seconds, the time the ring needs
  // to come round to the same slot.
  const float ballLife = (float)mNumTrailBalls * ballTime;
  for (int i = 0; i < mNumTrailBalls; ++i) {
    TrailBall& b = maBalls[i];
    if (!b.inWorld) continue;
    b.age += dt;
    if (!(b.age > ballLife)) continue;
    RemoveBall(&b);
    // If the slot next in turn is still in use, the one just freed is taken instead.
    if (maBalls[mNextBall].inWorld) mNextBall = i;
  }
  // 5. The range limit.
  const float range = d->lockonrange;
  if (LengthSq(Sub(Position(mMtx), mLaunchPos)) > range * range) {
    const float lifetime = d->lifetime;
    // Beyond the range the first matching rule applies: turn back, end by age, fade, explode. The
    // lifetime therefore counts only out there and for fumes that do not return; 0 means no age
    // limit.
    if (d->isreturning) {
      ReleaseTarget();
    } else if (lifetime != 0.0f && mAge > lifetime) {
      ShutDown(0);
    } else if (d->isfadeonlimit) {
      if (!(mFlags & kFaded)) {
        // The flag lets the fade message go out once, though the fume stays beyond the range in
        // later updates.
        mFlags |= kFaded;
        ShutDown(1);
        if (mpRay) mpRay->SendMsg(kMsgFade, 1);
      }
    } else if (d->isexplodeoncontact && !(mFlags & kExploded)) {
      Explode();
    }
  }

  // A shut-down fume no longer steers; it waits for its effects to finish. Marking it dead is what
  // lets the manager delete it, once nobody holds a reference.
  if (mFlags & kShutDown) {
    // 6. Dead once its effects are.
    const bool waiting = (mpTrail && !mpTrail->IsDead()) || (mpRay && !mpRay->IsDead());
    if (!waiting) mFlags |= kDead;
  } else {
    // 7. The flight.
    if (mpBody) {
      mpBody->activate();
      const float period = d->wobbletime;
      mWobblePhase += dt;
      // The phase climbs from minus half a period to plus half and jumps back, so the wobble is a
      // sawtooth and not a smooth swing.
      if (mWobblePhase > 0.5f * period) mWobblePhase = -0.5f * period;
      CalcMtx();
      const V_t pos = Position(mMtx);
      V_t a = {0, 0, 0};
      if (mpTarget) {
        const V_t to = Sub(mpTarget->mCentre, pos);
        // 0.16 is 0.4 squared: within 0.4 of the target's centre the fume ends if the target's
        // heat is above 1.
        if (LengthSq(to) < 0.16f) {
          ComponentContainer* c = mpTarget->mpContainer;
          auto* heat = c ? static_cast<HeatComponent*>(c->GetComponentByType(HeatComponent::kType)) : nullptr;
          if (heat && heat->currentheat > 1.0f) ShutDown(0);
        }
        V_t want;
        // The steering is the gap between the wanted and the present velocity, times
        // traceaccuracy. Flying at (5, 0, 0) towards a target along z with speed 5 and accuracy 2
        // gives (-10, 0, 10).
        V_SetLength(&want, &to, speed);
        a = Scale(Sub(want, mVel), d->traceaccuracy);
      } else if (d->isreturning) {
        // Same steering with the launch point as the goal, without the accuracy factor.
        const V_t home = Sub(mLaunchPos, pos);
        V_t want;
        V_SetLength(&want, &home, speed);
        a = Sub(want, mVel);
      }
      // The 9.81 upwards makes up for standard gravity, so the description's value is an extra
      // lift when positive and a drop when negative.
      a.y += 9.81f + d->gravity;
      const float stop = d->wobblestopdistance;
      // The wobble stops once the target is near; stop is squared to match mTargetDist. A period
      // of 0 turns it off and also keeps the division below valid.
      if (period != 0.0f && (!mpTarget || mTargetDist > stop * stop)) {
        V_t along = mVel;
        V_Norm(&along);
        const float s = 2.0f * mWobblePhase / period;
        // Adds a unit push along the flight and the wobble on the world's axes. With period 2 and
        // phase 0.5, s is 0.5, so a wobble of (4, 0, 0) adds 2 along x.
        a = Add(a, Add(along, Vec(s * d->wobble[0], s * d->wobble[1], s * d->wobble[2])));
      }
      if (mpAction) mpAction->mAcc = a;
    }
    // 8. A cut-scene that disables weapons ends every fume at once.
    if (SeekerFume_pWeaponsDisabled && SeekerFume_pWeaponsDisabled()) {
      if (mpTrail) mpTrail->SendMsg(kMsgStop, 0);
      if (mpRay) mpRay->SendMsg(kMsgStop, 1);
      mFlags |= kDead;
    }
    // 9. The lock sphere, once the fume is old enough.
    if (!d->isnolockon && !mpLockListener && mAge >= d->lockwaittime) {
      const V_t pos = Position(mMtx);
      mpLockListener =
          TriggerListener::Create(&pos, d->lockradious, HeatListenerCBEnter, HeatListenerCBExit, this, nullptr, nullptr, 0);
      if (mpLockListener) {
        // Mask, radius and position are in place before Add, so the sphere's first test already
        // works with them.
        mpLockListener->maMasks[0].pending = kLockMask;
        mpLockListener->ApplyMasks();
        mpLockListener->mRadius = d->lockradious;
        mpLockListener->mPos = pos;
        if (mpTarget) mTargetDist = LengthSq(Sub(mpTarget->mCentre, pos));
        mpLockListener->Add();
      }
    }
    if (mTargetLost && mpLockListener) {
      // Taking the sphere out and putting it back lets triggers already inside it enter again, so
      // a new target can be found among them. The mark is cleared last, so a release caused by
      // these two calls does not ask for another round.
      mpLockListener->Remove();
      mpLockListener->Add();
      mTargetLost = 0;
    }
    // 10. The next trail ball.
    if (mAge > mNextBallTime && mNumTrailBalls != 0) {
      TrailBall& b = maBalls[mNextBall];
      hkWorld* world = HavokPhysics::GetWorld();
      if (!b.inWorld && world) world->addPhantom(b.phantom);
      // The phantoms are reused as a ring: each is moved to the fume's present place and its age
      // starts again.
      b.phantom->setAabb(BallBox(Position(mMtx), radius));
      b.inWorld = world ? 1 : 0;
      b.age = 0.0f;
      if (++mNextBall >= mNumTrailBalls) mNextBall = 0;
      // Advanced by a fixed step rather than set from mAge, so late frames do not add up to wider
      // gaps; at most one ball is placed per Update.
      mNextBallTime += ballTime;
    }
  }
  // 11. The trail follows.
  if (mpTrail) {
    mpTrail->SetLocalMtx(&mMtx);
    mpTrail->SetFlags(ComponentContainer::kMovable);
  }
  // 12. The lock sphere, the target's distance and the visible fume follow.
  if (!(mFlags & kShutDown)) {
    const V_t pos = Position(mMtx);
    if (mpLockListener) {
      mpLockListener->mRadius = d->lockradious;
      mpLockListener->mPos = pos;
      mpLockListener->UpdateAABB();
    }
    // Kept current because the wobble and the comparison in HeatListenerCBEnter both rely on it.
    if (mpTarget) mTargetDist = LengthSq(Sub(mpTarget->mCentre, pos));
    if (mpRay) {
      mpRay->SetWorldMtx(&mMtx);
      mpRay->SetLocalMtx(&mMtx);
      mpRay->SetFlags(ComponentContainer::kMovable);
    }
  }
}

// ---- The manager ------------------------------------------------------------------------------

void SeekerFumeMgr::Create() {
  if (mpMgr) return;
  mpMgr = new (std::nothrow) SeekerFumeMgr;
  if (!mpMgr) return;
  mpMgr->mpFumes = DynArray_New((int)sizeof(SeekerFume*));
}

void SeekerFumeMgr::Destroy() {
  if (!mpMgr) return;
  // Flush needs the manager and its list, so it comes before either is deleted.
  Flush();
  if (mpMgr->mpFumes) DynArray_Delete(mpMgr->mpFumes);
  delete mpMgr;
  mpMgr = nullptr;
}

int SeekerFumeMgr::Count() { return mpMgr && mpMgr->mpFumes ? DynArray_NumElements(mpMgr->mpFumes) : 0; }

SeekerFume* SeekerFumeMgr::Get(int i) {
  if (!mpMgr || !mpMgr->mpFumes) return nullptr;
  auto* slot = static_cast<SeekerFume**>(DynArray_Element(mpMgr->mpFumes, i));
  return slot ? *slot : nullptr;
}

void SeekerFumeMgr::Add(SeekerFume* fume) {
  if (!mpMgr || !mpMgr->mpFumes || !fume) return;
  DynArray* a = mpMgr->mpFumes;
  if (a->count == a->capacity && !DynArray_Grow(a, 4)) {
    OSReport("SeekerFumeMgr::Add - Error, no memory for the fume list\n");
    return;
  }
  DynArray_Add(a, &fume);
}

void SeekerFumeMgr::Flush() {
  // Flush deletes fumes whatever their reference count. The emitters can read this counter, and a
  // change tells them that the fume pointers they hold are gone.
  ++mFlushCount;
  if (!mpMgr || !mpMgr->mpFumes) return;
  DynArray* a = mpMgr->mpFumes;
  // A fume's destruction may reach the list (its exit callbacks): each leaves it first.
  while (a->count > 0) {
    SeekerFume* f = *static_cast<SeekerFume**>(DynArray_Element(a, a->count - 1));
    --a->count;
    delete f;
  }
}

void SeekerFumeMgr::Update(float dt) {
  if (!mpMgr || !mpMgr->mpFumes) return;
  DynArray* a = mpMgr->mpFumes;
  // Updating and deleting are separate passes, so no fume is deleted while the others are being
  // updated. The count is read anew each round, which includes fumes added meanwhile.
  for (int i = 0; i < a->count; ++i) {
    SeekerFume* f = *static_cast<SeekerFume**>(DynArray_Element(a, i));
    if (!f->IsDead()) f->Update(dt);
  }
  for (int i = 0; i < a->count;) {
    SeekerFume* f = *static_cast<SeekerFume**>(DynArray_Element(a, i));
    // A dead fume that is still referenced stays in the list, so its holder can go on asking
    // whether it is dead.
    if (!f->IsDead() || f->GetRefCount() > 0) {
      ++i;
      continue;
    }
    DynArray_Remove(a, i);
    delete f;
  }
}

void SeekerFumeMgr::Render() {
  if (!mpMgr) return;
  // Only queues the drawing; RenderCB runs later with this pointer, so the manager must still
  // exist then.
  RenderObj_AddCB(kRenderBin, 1, [](void* mgr) { RenderCB(static_cast<SeekerFumeMgr*>(mgr)); }, mpMgr, nullptr);
}

void SeekerFumeMgr::RenderCB(SeekerFumeMgr* mgr) {
  if (!mgr || !mgr->mpFumes) return;
  for (int i = 0; i < mgr->mpFumes->count; ++i) (*static_cast<SeekerFume**>(DynArray_Element(mgr->mpFumes, i)))->Render();
}

// ---- What fume emitters ask of fumes ---------------------------------------------------------

namespace {

// Copies one big-endian word of the emitter's block into the description.
template <class Field>
void Take(Field* field, const u8* block, u32 at) {
  static_assert(sizeof(Field) == 4);
  // The bytes are copied without swapping, because the description's fields are big-endian as
  // well. memcpy also puts no demand on the block's alignment.
  std::memcpy(field, block + at, 4);
}

// Builds a description from an emitter's parameter block, or null without memory. Fumes keep a
// pointer to it and do not own it, so whoever asked for it frees it through the table's second
// call, after its fumes have let go.
SeekerFumeDesc* NewEmitterDesc(const u8* b) {
  using E = SeekerFumeEmitterComponent;
  auto* d = new (std::nothrow) SeekerFumeDesc;
  if (!d) return nullptr;
  // The fields the emitter has no parameter for ("isfadeonlimit", "lockangle",
  // "traceaccuracy") keep the descriptor's defaults.
  DescMgr::SetDefaults(d, kSeekerFumeDescTable, kSeekerFumeDescEntries, 0);
  for (int k = 0; k < 3; ++k) Take(&d->wobble[k], b, E::kAtWobble + 4 * (u32)k);
  Take(&d->wobbletime, b, E::kAtWobbleTime);
  Take(&d->wobblestopdistance, b, E::kAtWobbleStopDistance);
  Take(&d->gravity, b, E::kAtGravity);
  Take(&d->speed, b, E::kAtSpeed);
  Take(&d->lockradious, b, E::kAtLockRadius);
  Take(&d->lockwaittime, b, E::kAtLockWaitTime);
  Take(&d->lockonrange, b, E::kAtLockOnRange);
  Take(&d->lifetime, b, E::kAtLifetime);
  Take(&d->rayid, b, E::kAtRayId);
  Take(&d->trailparticles, b, E::kAtTrailParticles);
  Take(&d->rayradius, b, E::kAtRayRadius);
  Take(&d->trailballlength, b, E::kAtTrailBallLength);
  Take(&d->isreturning, b, E::kAtIsReturning);
  Take(&d->isnolockon, b, E::kAtIsNoLockOn);
  Take(&d->isspinattackable, b, E::kAtIsSpinAttackable);
  Take(&d->isexplodeoncontact, b, E::kAtIsExplodeOnContact);
  Take(&d->expparticle, b, E::kAtExpParticle);
  Take(&d->damage, b, E::kAtDamage);
  Take(&d->damagetime, b, E::kAtDamageTime);
  return d;
}

const SeekerFumeEmitterCalls kEmitterCalls = {
    NewEmitterDesc,
    [](SeekerFumeDesc* d) { delete d; },
    [](const Mtx_t* m, const V_t* dir, const SeekerFumeDesc* desc, PersonSim* owner) {
      return new (std::nothrow) SeekerFume(m, dir, desc, owner);
    },
    [](SeekerFume* f) { f->AddRef(); },
    [](SeekerFume* f) { f->RemoveRef(); },
    [](const SeekerFume* f) { return f->IsDead(); },
    [](SeekerFume* f) {
      // Lets go of a fume: with the description pointer cleared it no longer reads memory the
      // emitter may free, and the dead flag leaves the deletion to the manager.
      f->mFlags |= SeekerFume::kDead;
      f->mpDesc = nullptr;
    },
    []() { return SeekerFumeMgr::mFlushCount; },
    []() { return SeekerFumeMgr::Count(); },
};

}  // namespace

void SeekerFume_InstallEmitterCalls() { SeekerFumeEmitterComponent_pFumeCalls = &kEmitterCalls; }
