// Attack boxes and hits on persons at 60 Hz on a floor: boxes in the world hitting persons
// once an attack (and again through the ring), attack listener components by facing and
// attached objects, pushed bodies, charge-run bounces, dodge rolls, spin knock-backs, the
// static box's period, the effects made inside the step, the boxes a destroyed person
// leaves; and the victim's reactions by descriptor, stuns and the being-hit state.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ai/aivomanager.h"
#include "tests/ai/volookup.h"
#include "components/gameplay/listenercomponents.h"
#include "person/attackphantomlistener.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havoklocomotion.h"
#include "physics/havokphysics.h"
#include "tests/person/personfixture.h"
#include "tests/physics/componentholder.h"

namespace {

using namespace persontest;
using containertest::Log;
using containertest::Name;
using physicstest::Holder;
using physicstest::kHitMsg;
using physicstest::Listen;

constexpr float kHalfPi = 1.5707963f;
constexpr u32 kLayerDynamic = 5;

int& Callbacks() {
  static int n = 0;
  return n;
}

class PersonAttackTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    // "zoned": "damagefactor" 2, movement defaults ("max" 4).
    mAttacker = *Desc("zoned");
    mAttacker.spinAttacks[0].damage = 0.1f;
    mAttacker.meleeDamage = 0.1f;
    mAttacker.airstompDamage = 0.15f;
    mAttacker.chargerunDamage = 0.2f;
    mVictim = *Desc("zoned");
    mVictim.healthSpinattackable = mVictim.healthMagicattackable = mVictim.healthMeleeattackable = 1;
    mVictim.healthAirstompattackable = mVictim.healthChargerunattackable = mVictim.healthDodgerollattackable = 1;
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});  // the floor's top at y = 0
    Callbacks() = 0;
  }
  // A person at the place facing +z (angle pi/2) or -z, in the next of the slots 1 to 3
  // (the record is used again after three more).
  PersonSim* Person(const PersonSimDesc* desc, V_t at, bool facingZ = true, bool body = false,
                    const char* table = "animtable_body") {
    return Place(&mPersons[1 + mNext++ % (kPersons - 1)], desc, at, facingZ, body, table);
  }
  // The attacker, in slot 0.
  PersonSim* Attacker(V_t at = {0, 0, 0}) { return Place(&mPersons[0], &mAttacker, at, true, false, "animtable_body"); }
  static PersonSim* Place(PersonSim* p, const PersonSimDesc* desc, V_t at, bool facingZ, bool body, const char* table) {
    if (p->mActive) p->Destroy();
    p->Create(&at, facingZ ? kHalfPi : -kHalfPi, desc, body ? Body() : nullptr, (int)Str_Crc32(table), 0, 0, nullptr,
              -1, 1, 0, 0, nullptr, nullptr, 0);
    if (body) p->Loaded();
    return p;
  }
  static const hkCollidable* Proxy(PersonSim* p) {
    return static_cast<HavokLocoMotion*>(p->mpLocoMotion)->GetPhantomShape()->getCollidable();
  }
  static void Touch(AttackPhantomListener& l, const hkCollidable* c) { l.collidableAddedCallback({nullptr, c}); }
  // A body owned by the holder's physical component.
  static hkRigidBody* Owned(Holder& holder, V_t at, hkMotion::MotionType motion = hkMotion::MOTION_FIXED,
                            float mass = 1.0f) {
    hkBoxShape* shape = new hkBoxShape(hkVector4{0.25f, 0.25f, 0.25f, 0}, 0.0f);
    hkRigidBody* body = HavokPhysics::CreateRigidBody(shape, &at, nullptr, HavokPhysics::GetCollisionFilter(1, 0),
                                                      motion, mass, 0.5f, 0, 0, 0, nullptr, nullptr);
    shape->removeReference();
    HavokPhysics::GetWorld()->addEntity(body);
    body->removeReference();
    HavokPhysics::SetObjectComponent(body, &holder.physical);
    return body;
  }
  static VM::VMObject* CountingCB(const char* name) {
    VM::VMObject* f = DScriptMgr::AddFunction(name, 1, [](int, int result) {
      ++Callbacks();
      VM::ReturnNil(result);
    }, nullptr);
    VM::LockObject(f);
    return f;
  }
  static void World(std::vector<PersonSim*> persons, int frames) {
    for (int i = 0; i < frames; ++i) {
      HavokPhysics::Update(kStep);
      for (PersonSim* p : persons) p->Update(kStep);
    }
  }

  PersonSimDesc mAttacker, mVictim;
  int mNext = 0;
};

// ---- Boxes in the world ------------------------------------------------------------------------

TEST_F(PersonAttackTest, ASpinBoxHitsAnEnemyOnceAndAgainAfterTenOthers) {
  mVictim.specialeffectsHiteffect = CrcLower("quiet");
  PersonSim* a = Attacker();
  PersonSim* v = Person(&mVictim, {0, 0, 1.5f});
  const int containers = CountContainers();
  const V_t min = {-1, 0, 0.5f}, max = {1, 2, 2.5f};
  a->CreateAttackPhantom(&min, &max, ATTACK_SPIN, kLayerDynamic);
  Steps(5);
  // Hit once (0.1 x "damagefactor" 2), knocked back once; the hit effect asked for inside
  // the step is there after it.
  EXPECT_NEAR(v->mHealth, 0.8f, 1e-5f);
  EXPECT_TRUE(v->Is(PSF_PENDINGKNOCKBACK));
  EXPECT_EQ(v->mLastDamageCause, 0xEC789588u);
  EXPECT_EQ(CountContainers(), containers + 1);
  ASSERT_NE(a->mpAttackListener, nullptr);

  // Nine others hit by the same box: the enemy is still remembered; the tenth pushes it out.
  AttackPhantomListener& l = *a->mpAttackListener;
  std::vector<std::unique_ptr<Holder>> others;
  for (int i = 0; i < 10; ++i) {
    others.push_back(std::make_unique<Holder>());
    hkRigidBody* body = Owned(*others.back(), {20.0f + 2 * i, 0, 20});
    if (i == 9) {
      Touch(l, Proxy(v));
      EXPECT_NEAR(v->mHealth, 0.8f, 1e-5f);
    }
    Touch(l, body->getCollidable());
  }
  Touch(l, Proxy(v));
  EXPECT_NEAR(v->mHealth, 0.6f, 1e-5f);
  EXPECT_EQ(l.mNumRecent, 2u);  // the tenth other in slot 0, the enemy again in slot 1

  // The attacker never hits itself; the release takes box and listener away.
  Touch(l, Proxy(a));
  EXPECT_EQ(a->mHealth, 1.0f);
  a->ReleaseAttackPhantom();
  EXPECT_EQ(a->mpAttackPhantom, nullptr);
  EXPECT_EQ(a->mpAttackListener, nullptr);
}

TEST_F(PersonAttackTest, AttackListenerComponentsByFacingAndAttachedObjects) {
  PersonSim* a = Attacker();  // facing +z
  struct Case {
    float z;
    int attached;  // 0 none, 1 another object, 2 the listener's own container
    bool airStompDown;
    int hits;
  };
  const Case cases[] = {
      {3, 0, false, 1},   {-3, 0, false, 0},  // in front, behind
      {-3, 0, true, 1},                       // behind, but the air stomp goes straight down
      {-3, 1, false, 1},  {3, 1, false, 1},   // an attached object hits whatever the facing
      {3, 2, false, 0},                       // not the object the attacker carries itself
  };
  Holder carried;
  for (const Case& c : cases) {
    Holder holder({0, 0, c.z});
    AttackListenerComponent listener;
    Listen(listener, ATTACK_MELEE);
    holder.Add(&listener);
    hkRigidBody* body = Owned(holder, {0, 0, c.z});
    a->mState = c.airStompDown ? PersonSim::kStateAirStomp : PersonSim::kStateIdle;
    a->mAirStompMode = c.airStompDown ? 1 : 0;
    a->mNumAttachedObjects = c.attached ? 1 : 0;
    a->maAttachedObjects[0].container = c.attached == 2 ? &holder : &carried;
    AttackPhantomListener l(a, ATTACK_MELEE);
    Touch(l, body->getCollidable());
    Touch(l, body->getCollidable());  // once an attack
    EXPECT_EQ(holder.log.Count(kHitMsg), c.hits) << c.z << " " << c.attached << " " << c.airStompDown;
    HavokPhysics::GetWorld()->removeEntity(body);
  }
  a->mNumAttachedObjects = 0;
  a->mState = PersonSim::kStateIdle;
}

TEST_F(PersonAttackTest, LooseBodiesArePushedAwayFromTheAttacker) {
  PersonSim* a = Attacker();
  struct Case {
    hkMotion::MotionType motion;
    bool owned;
    bool pushed;
  };
  const Case cases[] = {
      {hkMotion::MOTION_DYNAMIC, true, true},
      {hkMotion::MOTION_FIXED, true, false},
      {hkMotion::MOTION_KEYFRAMED, true, false},
      {hkMotion::MOTION_DYNAMIC, false, false},  // no component: not even looked at
  };
  for (const Case& c : cases) {
    Holder holder;
    hkRigidBody* crate = Owned(holder, {0, 3, 4}, c.motion, 2.0f);
    if (!c.owned) HavokPhysics::SetObjectComponent(crate, nullptr);
    AttackPhantomListener l(a, ATTACK_MELEE);
    Touch(l, crate->getCollidable());
    const V_t v = ToV(crate->getLinearVelocity());
    if (c.pushed) {
      // 5 / mass along the way from the attacker: (0, 3, 4) / 5.
      EXPECT_NEAR(v.x, 0.0f, 1e-4f);
      EXPECT_NEAR(v.y, 2.5f * 0.6f, 1e-4f);
      EXPECT_NEAR(v.z, 2.5f * 0.8f, 1e-4f);
    } else {
      EXPECT_EQ(Corvanth::Math::Length(v), 0.0f) << c.motion << " " << c.owned;
    }
    HavokPhysics::GetWorld()->removeEntity(crate);
  }
}

TEST_F(PersonAttackTest, TheChargeRunBouncesAndTheDodgeRollStuns) {
  PersonSim* a = Attacker();
  a->mState = PersonSim::kStateChargeRun;
  a->mChargeRunPhase = 200;
  struct Case {
    float z;
    int mask;
    int bounces;
  };
  const Case cases[] = {{3, ATTACK_CHARGERUN, 1}, {3, ATTACK_AIRSTOMP, 0}, {-3, ATTACK_CHARGERUN, 0}};
  for (const Case& c : cases) {
    Holder holder({0, 0, c.z});
    AttackListenerComponent listener;
    Listen(listener, c.mask);
    holder.Add(&listener);
    hkRigidBody* body = Owned(holder, {0, 0, c.z});
    a->mChargeRunPhase = 200;
    AttackPhantomListener l(a, ATTACK_CHARGERUN);
    Touch(l, body->getCollidable());
    EXPECT_EQ(a->mChargeRunPhase, c.bounces ? 400 : 200) << c.z << " " << c.mask;  // bounced off
    HavokPhysics::GetWorld()->removeEntity(body);
  }
  a->mState = PersonSim::kStateIdle;

  // The dodge roll: the one behind is left alone, the one in front stunned (kind 2) with
  // the roller's effect shown.
  containertest::Rom effect("rollfx", "quiet", {0, 0, 0});
  ASSERT_NE(effect.Make(), nullptr);
  mAttacker.dodgerollDodgerollstun = Name("rollfx");
  PersonSim* behind = Person(&mVictim, {0, 0, -2});
  PersonSim* front = Person(&mVictim, {0, 0, 2});
  AttackPhantomListener l(a, ATTACK_DODGEROLL);
  Touch(l, Proxy(behind));
  EXPECT_FALSE(behind->Is(PSF_PENDINGSTUN));
  EXPECT_EQ(a->mpAttackEffect, nullptr);
  Touch(l, Proxy(front));
  EXPECT_TRUE(front->Is(PSF_PENDINGSTUN));
  EXPECT_EQ(front->mStunKind, 2);
  EXPECT_FLOAT_EQ(front->mStunTime, 0.5f);  // the dodge-roll "stuntime"
  EXPECT_FLOAT_EQ(front->mStunPlayTime, 5.0f);
  EXPECT_NE(a->mpAttackEffect, nullptr);
  World({front}, 1);
  EXPECT_EQ(front->mState, PersonSim::kStateStunned);
  a->Destroy();  // its effect goes before the rom instance it came from
}

TEST_F(PersonAttackTest, SpinHitsKnockBackByFacingButNotTheDead) {
  mVictim.specialeffectsHiteffect = CrcLower("quiet");
  PersonSim* a = Attacker();
  struct Case {
    bool facingZ;  // the victim faces away from the attacker
    int state;
    u64 flags;
    float health;
    bool knockedBack;
    V_t dir;
  };
  const Case cases[] = {
      {true, PersonSim::kStateIdle, 0, 0.8f, true, {0, 1, 1}},     // from behind: forward and up
      {false, PersonSim::kStateIdle, 0, 0.8f, true, {0, -1, 1}},   // face to face: all negated
      {true, PersonSim::kStateIdle, PSF_INVULNERABLE, 1.0f, true, {0, 1, 1}},
      {true, PersonSim::kStateDead, 0, 1.0f, false, {0, 0, 0}},    // the effect alone
  };
  for (const Case& c : cases) {
    PersonSim* v = Person(&mVictim, {0, 0, 2}, c.facingZ);
    v->mState = c.state;
    v->SetFlag(c.flags);
    const int containers = CountContainers();
    AttackPhantomListener l(a, ATTACK_SPIN);
    Touch(l, Proxy(v));
    EXPECT_EQ(CountContainers(), containers + 1);  // the hit effect, let go at once
    EXPECT_NEAR(v->mHealth, c.health, 1e-5f);
    ASSERT_EQ(v->Is(PSF_PENDINGKNOCKBACK), c.knockedBack);
    v->mState = PersonSim::kStateIdle;
    if (!c.knockedBack) continue;
    EXPECT_NEAR(v->mKnockBackDir.x, c.dir.x, 1e-5f);
    EXPECT_NEAR(v->mKnockBackDir.y, c.dir.y, 1e-5f);
    EXPECT_NEAR(v->mKnockBackDir.z, c.dir.z, 1e-5f);
  }
  // Powered up, the attacker's "strength" (0.5) adds to the damage.
  a->mPowerUps = 1;
  PersonSim* v = Person(&mVictim, {0, 0, 2});
  AttackPhantomListener l(a, ATTACK_SPIN);
  Touch(l, Proxy(v));
  EXPECT_NEAR(v->mHealth, 1.0f - (0.1f + 0.5f) * 2, 1e-5f);
}

TEST_F(PersonAttackTest, MeleeNeedsTheAffectedGroupAndTheHeadAttackIsOnce) {
  PersonSim* a = Attacker();
  a->SetFlag(PSF_HEADATTACK);
  PersonSim* first = Person(&mVictim, {0, 0, 2});
  PersonSim* second = Person(&mVictim, {1, 0, 2});
  AttackPhantomListener l(a, ATTACK_MELEE);
  Touch(l, Proxy(first));
  EXPECT_NEAR(first->mHealth, 0.8f, 1e-5f);
  EXPECT_FALSE(a->Is(PSF_HEADATTACK));  // the head sound, once
  Touch(l, Proxy(second));
  EXPECT_NEAR(second->mHealth, 0.8f, 1e-5f);
  EXPECT_FALSE(a->Is(PSF_HEADATTACK));
  // A victim outside the attacker's "affectedgroup" is not hit.
  mVictim.triggersGroup = 0x20000000u;
  PersonSim* other = Person(&mVictim, {2, 0, 2});
  Touch(l, Proxy(other));
  EXPECT_EQ(other->mHealth, 1.0f);
}

TEST_F(PersonAttackTest, TheStaticBoxHitsAboutOncePerSecond) {
  mAttacker.staticattackphantomIson = 1;
  mAttacker.staticattackphantomRadius = 1.0f;
  mAttacker.staticattackphantomDuration = 1.0f;
  mAttacker.staticattackphantomOffsetz = -1.0f;  // a metre ahead of the carrier
  mAttacker.spinAttacks[0].damage = 0.02f;
  PersonSim* a = Attacker();
  PersonSim* v = Person(&mVictim, {0, 0, 1.2f});
  World({a, v}, 190);  // about 3.2 s: a box of 62 frames (one of them without it) from 0, 1.03, 2.07, 3.1 s
  EXPECT_NEAR(v->mHealth, 1.0f - 4 * 0.04f, 1e-4f);  // each hit knocks it back too, standing where it is
  EXPECT_EQ(v->mState, PersonSim::kStateIdle);
  // Stunned (or dead) it carries no box.
  ASSERT_NE(a->mpStaticAttackPhantom, nullptr);
  a->mState = PersonSim::kStateStunned;
  a->UpdateStaticAttackPhantoms(kStep);
  EXPECT_EQ(a->mpStaticAttackPhantom, nullptr);
  EXPECT_EQ(a->mpStaticAttackListener, nullptr);
  EXPECT_EQ(a->mStaticAttackTimer, 0.0f);
}

TEST_F(PersonAttackTest, TheAirStompsFinalRayIsMadeInsideTheStep) {
  containertest::Rom ray("finalray", "quiet", {0, 0, 0});
  ASSERT_NE(ray.Make(), nullptr);
  mAttacker.rangedattackFinalray = Name("finalray");
  Log().clear();
  Name("start");
  PersonSim* a = Attacker();
  PersonSim* v = Person(&mVictim, {0, 0, 1});
  a->mState = PersonSim::kStateAirStomp;
  a->mAirStompSubState = 100;
  const V_t min = {-1, 0, -1}, max = {1, 1.5f, 2};
  a->CreateAttackPhantom(&min, &max, ATTACK_AIRSTOMP, kLayerDynamic);
  Steps(3);
  EXPECT_NEAR(v->mHealth, 0.7f, 1e-5f);
  EXPECT_EQ(v->mLastDamageCause, 0xCB426EF9u);
  EXPECT_TRUE(v->Is(PSF_PENDINGHIT));
  EXPECT_EQ(a->mAirStompSubState, 400);
  ASSERT_NE(a->mpAttackEffect, nullptr);
  EXPECT_TRUE(a->mpAttackEffect->GetFlags() & ComponentContainer::kMovable);
  int started = 0;
  for (const std::string& line : Log()) started += line.find("msg start") != std::string::npos;
  EXPECT_EQ(started, 1);
  a->mState = PersonSim::kStateIdle;
  // The effect stays when let go; here it goes before the rom instance it came from.
  a->mpAttackEffect->SetFlags(ComponentContainer::kDeleteWhenUnlocked);
  a->Destroy();
}

TEST_F(PersonAttackTest, ADestroyedPersonLeavesNoBoxBehind) {
  mAttacker.staticattackphantomIson = 1;
  mAttacker.staticattackphantomRadius = 1.0f;
  mAttacker.staticattackphantomDuration = 1.0f;
  PersonSim* a = Attacker();
  hkWorld* world = HavokPhysics::GetWorld();
  const int phantoms = world->getNumPhantoms();
  const V_t min = {-1, 0, -1}, max = {1, 1, 1};
  for (int slot = 0; slot < 3; ++slot) a->MeleePhantomCreate(&min, &max, ATTACK_MELEE, (int)kLayerDynamic, slot);
  AttackPhantomListener* shared = a->mpAttackListener;
  EXPECT_EQ(shared->mAttackKind, (u32)ATTACK_MELEE);
  a->MeleePhantomCreate(&min, &max, ATTACK_SPIN, (int)kLayerDynamic, 1);  // the listener is kept, kind and all
  EXPECT_EQ(a->mpAttackListener, shared);
  EXPECT_EQ(shared->mAttackKind, (u32)ATTACK_MELEE);
  a->MeleePhantomDestroy(0);
  EXPECT_EQ(a->mpAttackListener, shared);
  a->UpdateStaticAttackPhantoms(kStep);
  EXPECT_EQ(world->getNumPhantoms(), phantoms + 3);
  a->Destroy();
  EXPECT_EQ(world->getNumPhantoms(), phantoms - 1);  // its proxy went too

  // The attack box alone, then the melee boxes released: the listener goes with the last.
  a = Attacker();
  a->CreateAttackPhantom(&min, &max, ATTACK_SPIN, (int)kLayerDynamic);
  a->ReleaseMeleePhantoms();
  EXPECT_NE(a->mpAttackListener, nullptr);
  a->ReleaseAttackPhantom();
  EXPECT_EQ(a->mpAttackListener, nullptr);
  a->MeleePhantomCreate(&min, &max, ATTACK_MELEE, (int)kLayerDynamic, 2);
  a->ReleaseMeleePhantoms();
  EXPECT_EQ(a->mpAttackListener, nullptr);
}

// ---- Reactions ---------------------------------------------------------------------------------

TEST_F(PersonAttackTest, ReactionsByDescriptor) {
  PersonSimDesc stunnable = mVictim;  // only a charge run stuns it
  stunnable.chargerunChargerunstunable = 1;
  PersonSimDesc stompStunnable = mVictim;
  stompStunnable.airstompAirstompstunable = 1;
  PersonSimDesc upper = mVictim;
  upper.meleeIshitsubstate = 1;

  enum Hit { kMelee, kChargeRun, kAirStomp };
  struct Case {
    const PersonSimDesc* desc;
    Hit hit;
    int fromBehind;
    int state;
    u64 flags;
    int subState;
    float health;  // after a hit of 0.1 ("damagefactor" 2)
    bool pendingHit;
    int hitMove;
    int stunKind;  // 0: no stun
    bool callback;
  };
  const Case cases[] = {
      {&stunnable, kMelee, 0, 0, 0, PSS_NONE, 1.0f, true, 81, 0, true},           // flinches, no damage
      {&stunnable, kAirStomp, 0, 0, 0, PSS_NONE, 1.0f, false, 0, 0, true},        // only the callback
      {&stunnable, kAirStomp, 1, 32, 0, PSS_NONE, 0.8f, true, 82, 0, true},       // stunned: hurt
      {&stunnable, kChargeRun, 0, 0, 0, PSS_NONE, 1.0f, false, 0, 3, true},       // stunned, no damage
      {&stompStunnable, kAirStomp, 0, 0, 0, PSS_NONE, 1.0f, false, 0, 1, true},
      {&mVictim, kAirStomp, 0, 0, 0, PSS_NONE, 0.8f, true, 81, 0, true},
      {&mVictim, kMelee, 1, 0, 0, PSS_NONE, 0.8f, true, 82, 0, true},
      {&upper, kMelee, 1, 0, 0, PSS_MAGIC, 0.8f, false, 0, 0, true},             // busy above: nothing plays
      {&mVictim, kChargeRun, 0, 0, PSF_INVULNERABLE, PSS_NONE, 1.0f, true, 81, 0, true},  // flinches only
      {&mVictim, kMelee, 0, 0, PSF_INVULNERABLE, PSS_NONE, 1.0f, false, 0, 0, false},     // nothing at all
      {&mVictim, kMelee, 0, PersonSim::kStateGrapple, 0, PSS_NONE, 0.8f, false, 0, 0, true},  // no reaction
      {&mVictim, kChargeRun, 0, PersonSim::kStateDead, 0, PSS_NONE, 1.0f, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    PersonSim* v = Person(c.desc, {0, 0, 0});
    v->mpMeleeHitCB = CountingCB("meleehit");
    v->mpChargeRunHitCB = CountingCB("chargerunhit");
    v->mpAirStompHitCB = CountingCB("airstomphit");
    v->mState = c.state;
    v->SetFlag(c.flags);
    v->mSubState = c.subState;
    Callbacks() = 0;
    if (c.hit == kMelee) v->MeleeHit(0.1f, c.fromBehind);
    if (c.hit == kChargeRun) v->ChargeRunHit(0.1f, c.fromBehind);
    if (c.hit == kAirStomp) v->AirStompHit(0.1f, c.fromBehind);
    const int at = (int)(&c - cases);
    EXPECT_NEAR(v->mHealth, c.health, 1e-5f) << at;
    EXPECT_EQ(v->Is(PSF_PENDINGHIT), c.pendingHit) << at;
    if (c.pendingHit) {
      EXPECT_EQ(v->mHitMove, c.hitMove) << at;
    }
    EXPECT_EQ(v->Is(PSF_PENDINGSTUN), c.stunKind != 0) << at;
    if (c.stunKind) {
      EXPECT_EQ(v->mStunKind, c.stunKind) << at;
      EXPECT_FLOAT_EQ(v->mStunPlayTime, 5.0f) << at;
    }
    if (c.health < 1.0f) {
      EXPECT_EQ(v->Is(PSF_HITFROMBEHIND), c.fromBehind != 0) << at;
    }
    EXPECT_EQ(v->mSubState, c.subState) << at;
    DScriptMgr::ExecuteDelayedCalls();
    EXPECT_EQ(Callbacks(), c.callback ? 1 : 0) << at;
    v->mState = PersonSim::kStateIdle;
  }
}

TEST_F(PersonAttackTest, StunsByKindAndWhereThePersonIs) {
  mVictim.chargerunStunanim = 0x1234;
  PersonSim* v = Person(&mVictim, {0, 0, 0});
  struct Case {
    int kind;
    float time;  // the descriptor defaults
  };
  const Case cases[] = {{1, 3.0f}, {3, 6.5f}, {2, 0.5f}, {0, 0.5f}, {4, 0.5f}};
  for (const Case& c : cases) {
    v->ClrFlag(PSF_PENDINGSTUN);
    EXPECT_EQ(v->DoStunned(77, c.kind, 2.0f), 1);
    EXPECT_TRUE(v->Is(PSF_PENDINGSTUN));
    EXPECT_FLOAT_EQ(v->mStunTime, c.time) << c.kind;
    EXPECT_EQ(v->mStunAnim, 77u);
    EXPECT_EQ(v->mStunKind, c.kind);
  }
  // Not in the air, not jumping.
  for (int state : {PersonSim::kStateAir, PersonSim::kStateJump}) {
    v->ClrFlag(PSF_PENDINGSTUN);
    v->mState = state;
    EXPECT_EQ(v->DoStunned(77, 1, 2.0f), 0);
    EXPECT_FALSE(v->Is(PSF_PENDINGSTUN));
  }
  // The charge-run stun of a charge-run-stunnable person carries its animation.
  mVictim.chargerunChargerunstunable = 1;
  PersonSim* w = Person(&mVictim, {3, 0, 0});
  w->ChargeRunHit(0.5f, 0);
  EXPECT_EQ(w->mStunAnim, 0x1234u);
  EXPECT_FLOAT_EQ(w->mStunTime, 6.5f);
}

TEST_F(PersonAttackTest, TheBeingHitStatePlaysTheMoveOrEndsAtOnce) {
  // The hit voice through the person's voice owner, only when asked.
  mVictim.healthVotaghit = 0xABCD;
  PersonSim* v = Person(&mVictim, {0, 0, 0}, true, true);
  v->mpVoTable = aitest::MakeVoLookup();
  EXPECT_EQ(v->DoHit(PersonSim::kMoveHitMelee, 1), 1);
  ASSERT_EQ(aitest::VoAsked().size(), 1u);
  EXPECT_EQ(aitest::VoAsked()[0].line, 0xABCDu);
  Frames(v, 1);
  ASSERT_EQ(v->mState, PersonSim::kStateHit);
  Frames(v, 2);
  EXPECT_EQ(v->mHitSubState, 102);
  EXPECT_EQ(v->mMove, PersonSim::kMoveHitMelee);
  EXPECT_GT(v->mHitTimer, 0.4f);  // "body_hit" lasts half a second
  int frames = 0;
  while (v->mState == PersonSim::kStateHit && frames < 60) {
    Frames(v, 1);
    ++frames;
  }
  EXPECT_EQ(v->mState, PersonSim::kStateIdle);
  EXPECT_NEAR(frames, 29, 2);
  // A new hit while being hit starts it again with the new move.
  EXPECT_EQ(v->DoHit(PersonSim::kMoveHitMelee, 0), 1);
  EXPECT_EQ(aitest::VoAsked().size(), 1u);
  Frames(v, 3);
  EXPECT_EQ(v->DoHit(PersonSim::kMoveHitMeleeBack, 0), 1);
  Frames(v, 1);
  EXPECT_EQ(v->mState, PersonSim::kStateHit);
  EXPECT_EQ(v->mHitSubState, 100);

  // A move the body's table lacks: idle in the next update.
  PersonSim* w = Person(&mVictim, {3, 0, 0}, true, true, "animtable_still");
  w->DoHit(PersonSim::kMoveHitMelee, 0);
  Frames(w, 1);
  ASSERT_EQ(w->mState, PersonSim::kStateHit);
  Frames(w, 1);
  EXPECT_EQ(w->mState, PersonSim::kStateIdle);
  // Refused in the grapple state and when dead.
  for (int state : {PersonSim::kStateGrapple, PersonSim::kStateDead}) {
    w->ClrFlag(PSF_PENDINGHIT);
    w->mState = state;
    EXPECT_EQ(w->DoHit(PersonSim::kMoveHitMelee, 1), 0);
    EXPECT_FALSE(w->Is(PSF_PENDINGHIT));
  }
  w->mState = PersonSim::kStateIdle;
}

}  // namespace
