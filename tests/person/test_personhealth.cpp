// A person's health at 60 Hz on a floor: setting, adding and damage with the adjustment
// and the later script call, kills by cause with the protections, the damage zone's
// count-down, the breath effect; the dead state's animation by cause, the death object,
// the notes of the death animation, the fall, the frozen end and the death callback; and
// the vehicle calls over a test vehicle.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "anim/animtreeskelanim.h"
#include "anim/character.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "player/vehicle.h"
#include "tests/person/personfixture.h"
#include "tests/person/testvehicle.h"

namespace {

using namespace persontest;
using containertest::Log;
using containertest::Name;

constexpr u32 kPit = 0x260105EC, kSpin = 0xEC789588, kAirStomp = 0xCB426EF9, kMelee = 0xCAD99652;
constexpr u32 kHammer = 0x1111150C, kMagic = 0x75188880, kChargeRun = 0x794F22DA, kSilent = 0x3BAC798C;
constexpr u32 kUnknown = 0x12345678;
constexpr int kDeathWater = 77, kDeathTemptation = 78, kDeathBack = 79;

// The death moves on animations of their own.
const char kDyingTable[] = R"(<descriptors>
  <animtable name="animtable_dying">
    <set move="default" anim="body_idle"/>
    <set move="idle" anim="body_idle"/>
    <set move="deathwater" anim="body_alert"/>
    <set move="deathtemptation" anim="body_hit"/>
    <set move="deathback" anim="body_aim"/>
  </animtable>
</descriptors>)";

// What the script callbacks were called with.
std::vector<float>& HealthCalls() {
  static std::vector<float> v;
  return v;
}
int& DeathCalls() {
  static int n = 0;
  return n;
}

class PersonHealthTest : public PersonFixture {
 protected:
  void SetUp() override {
    PersonFixture::SetUp();
    DescMgr::AddXML(kDyingTable, (int)sizeof kDyingTable - 1, 5);
    DescMgr::Fixup();
    // "zoned" ("damagefactor" 2) nudged by the largest adjustment, hurt by zones.
    mMortal = *Desc("zoned");
    mMortal.healthAdjustment = 0.01f;
    mMortal.healthHurtbyzones = 1;
    mPlain = *Desc("zoned");
    AddFixedBox({0, -0.5f, 0}, {50, 0.5f, 50});  // a floor whose top is at y = 0
    HealthCalls().clear();
    DeathCalls() = 0;
  }
  // A person standing at the place, with the test body and the dying table when asked.
  PersonSim* Person(const PersonSimDesc* desc, bool body = false, V_t at = {0, 0, 0},
                    const char* table = "animtable_dying") {
    PersonSim* p = &mPersons[mNext++ % kPersons];
    if (p->mActive) p->Destroy();
    p->Create(&at, 0.0f, desc, body ? Body() : nullptr, (int)Str_Crc32(table), 0, 0, nullptr, -1, 1, 0, 0, nullptr,
              nullptr, 0);
    if (body) p->Loaded();
    return p;
  }
  static VM::VMObject* Function(const char* name, VM::Native native) {
    VM::VMObject* f = DScriptMgr::AddFunction(name, 1, native, nullptr);
    EXPECT_NE(f, nullptr);
    VM::LockObject(f);  // the person holds a lock on each callback
    return f;
  }
  static VM::VMObject* HealthCB() {
    return Function("healthchanged", [](int, int result) {
      HealthCalls().push_back(VM::GetNumber(&VM::mpStack[0]));
      VM::ReturnNil(result);
    });
  }
  static VM::VMObject* DeathCB() {
    return Function("died", [](int nargs, int result) {
      EXPECT_EQ(nargs, 0);
      ++DeathCalls();
      VM::ReturnNil(result);
    });
  }
  // The log lines of a container's probe that name the text.
  static int Logged(const std::string& line) {
    int n = 0;
    for (const std::string& l : Log()) n += l == line;
    return n;
  }

  PersonSimDesc mMortal, mPlain;
  int mNext = 0;
};

// ---- Health ------------------------------------------------------------------------------------

TEST_F(PersonHealthTest, HealthChangesAreNudgedByTheAdjustmentAndCallTheScriptLater) {
  struct Case {
    const PersonSimDesc* desc;
    float start;
    char op;  // s SetHealth, a AddHealth, d Damage
    float value;
    float health;
  };
  const Case cases[] = {
      {&mPlain, 0.8f, 'a', 0.5f, 1.0f},    // clamped to full
      {&mMortal, 0.8f, 'a', 0.5f, 1.01f},  // clamped, then above the old health: + 0.01
      {&mMortal, 0.7f, 's', 0.5f, 0.49f},  // down: - 0.01
      {&mMortal, 0.3f, 's', 0.5f, 0.51f},  // up: + 0.01
      {&mMortal, 0.3f, 's', 7.0f, 7.01f},  // no clamping
      {&mMortal, 1.0f, 'd', 0.1f, 0.79f},  // "damagefactor" 2, then - 0.01
      {&mPlain, 0.5f, 'a', -0.2f, 0.3f},
  };
  PersonSim* p = Person(&mMortal);
  for (const Case& c : cases) {
    p->mpDesc = c.desc;
    p->mHealth = c.start;
    if (c.op == 's') p->SetHealth(c.value);
    if (c.op == 'a') p->AddHealth(c.value);
    if (c.op == 'd') p->Damage(c.value, (int)kMelee);
    EXPECT_NEAR(p->mHealth, c.health, 1e-6f) << c.op << " " << c.start << " " << c.value;
  }
  EXPECT_EQ(p->mLastDamageCause, kMelee);

  // Damage lets go of the move effects; the callback runs later, once, with the new health.
  p->mpDesc = &mMortal;
  p->mHealth = 1.0f;
  p->mpHealthChangedCB = HealthCB();
  p->mapMoveEffects[0] = containertest::ContainerTest::Make("quiet", "trail");
  p->Damage(0.2f, (int)kPit);
  EXPECT_EQ(p->mapMoveEffects[0], nullptr);
  EXPECT_EQ(p->mLastDamageCause, kPit);
  EXPECT_TRUE(HealthCalls().empty());
  DScriptMgr::ExecuteDelayedCalls();
  ASSERT_EQ(HealthCalls().size(), 1u);
  EXPECT_NEAR(HealthCalls()[0], 0.59f, 1e-6f);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(HealthCalls().size(), 1u);

  // Invulnerable or undamageable: nothing at all.
  for (u64 flag : {PSF_INVULNERABLE, PSF_NODAMAGE}) {
    p->SetFlag(flag);
    p->Damage(0.2f, (int)kSpin);
    EXPECT_NEAR(p->mHealth, 0.59f, 1e-6f);
    EXPECT_EQ(p->mLastDamageCause, kPit);
    p->ClrFlag(flag);
  }
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(HealthCalls().size(), 1u);
}

// ---- Kills -------------------------------------------------------------------------------------

TEST_F(PersonHealthTest, KillsByCauseAndTheProtections) {
  // No cause: the default one, acted on by the next update or at once by the check.
  PersonSim* p = Person(&mPlain);
  p->Kill(0);
  EXPECT_EQ(p->mHealth, 0.0f);
  EXPECT_EQ(p->mDeathCause, PersonSim::kCauseDamage);
  EXPECT_EQ(p->mLastDamageCause, 0u);
  EXPECT_EQ(p->mState, PersonSim::kStateIdle);
  EXPECT_EQ(p->CheckForDeath(), 1);
  EXPECT_EQ(p->mState, PersonSim::kStateDead);
  EXPECT_EQ(p->CheckForDeath(), 1);  // already dead: the state is not entered again
  EXPECT_EQ(p->mPrevState, PersonSim::kStateIdle);

  // A cause outside the table: health 0 and the last cause, no death, also not later.
  p = Person(&mPlain);
  p->Kill((int)kUnknown);
  EXPECT_EQ(p->mHealth, 0.0f);
  EXPECT_EQ(p->mLastDamageCause, kUnknown);
  EXPECT_EQ(p->mDeathCause, PersonSim::kCauseNone);
  Frames(p, 3);
  EXPECT_NE(p->mState, PersonSim::kStateDead);

  // "none" is taken but never dies.
  p = Person(&mPlain);
  p->Kill((int)PersonSim::kCauseNone);
  EXPECT_EQ(p->mDeathCause, PersonSim::kCauseNone);
  EXPECT_EQ(p->CheckForDeath(), 0);

  // Protected: health 0 and the cause kept as the last one; a person that cannot die
  // dies in the first update after the flag is cleared.
  for (u64 flag : {PSF_NODIE, PSF_INVULNERABLE, PSF_NODAMAGE}) {
    p = Person(&mPlain);
    p->SetFlag(flag);
    p->Kill((int)kMelee);
    EXPECT_EQ(p->mHealth, 0.0f);
    EXPECT_EQ(p->mLastDamageCause, kMelee);
    EXPECT_EQ(p->mDeathCause, PersonSim::kCauseNone);
    EXPECT_EQ(p->CheckForDeath(), 0);
    Frames(p, 2);
    EXPECT_NE(p->mState, PersonSim::kStateDead);
    EXPECT_EQ(p->mHealth, 0.0f);
    p->ClrFlag(flag);
    Frames(p, 1);
    EXPECT_EQ(p->mState, PersonSim::kStateDead);
    EXPECT_EQ(p->mDeathCause, kMelee);
  }
}

// ---- Zones -------------------------------------------------------------------------------------

TEST_F(PersonHealthTest, TheDamageZoneTicksAtOnceOnlyForANewDamage) {
  PersonSim* p = Person(&mMortal);
  p->SetDamageZone(0.05f, 1.0f);
  Frames(p, 1);
  const float once = 1.0f - 0.05f * 2 * 2 - 0.01f;  // the zone's damage counts the factor twice
  EXPECT_NEAR(p->mHealth, once, 1e-5f);
  // The same damage every frame: the count-down goes on, no tick within the second.
  for (int i = 0; i < 50; ++i) {
    p->SetDamageZone(0.05f, 1.0f);
    Frames(p, 1);
  }
  EXPECT_NEAR(p->mHealth, once, 1e-5f);
  // Another damage ticks in the next update.
  p->SetDamageZone(0.1f, 1.0f);
  Frames(p, 1);
  EXPECT_NEAR(p->mHealth, once - 0.1f * 2 * 2 - 0.01f, 1e-5f);
  // Leaving the zone: 0 stops the ticks.
  p->SetDamageZone(0.0f, 0.0f);
  const float left = p->mHealth;
  Frames(p, 120);
  EXPECT_EQ(p->mHealth, left);

  // A person not hurt by zones takes nothing.
  PersonSim* q = Person(&mPlain);
  q->SetDamageZone(0.5f, 1.0f);
  EXPECT_EQ(q->mDamageZoneRate, 0.0f);
  Frames(q, 2);
  EXPECT_EQ(q->mHealth, 1.0f);

  // Mirrors and wind are only remembered.
  auto* zone = reinterpret_cast<MirrorZoneComponent*>(&mMortal);
  q->SetMirror(zone);
  EXPECT_EQ(q->mpMirror, zone);
  q->SetMirror(nullptr);
  EXPECT_EQ(q->mpMirror, nullptr);
  auto* wind = reinterpret_cast<WindZoneComponent*>(&mPlain);
  q->SetWind(wind);
  EXPECT_EQ(q->mpWind, wind);
}

TEST_F(PersonHealthTest, TheBreathEffectIsMadeStoppedAndReplaced) {
  PersonSim* p = Person(&mPlain);
  Log().clear();
  Name("stop");
  // An archetype nobody knows: no container, and no message to one.
  p->SetBreathParticles((int)Str_Crc32("no_such_breath"));
  EXPECT_EQ(p->mpBreathContainer, nullptr);
  EXPECT_EQ(p->mBreathArchetype, Str_Crc32("no_such_breath"));
  Frames(p, 2);

  const int quiet = (int)CrcLower("quiet"), plain = (int)CrcLower("plain");
  p->SetBreathParticles(quiet);
  ComponentContainer* first = p->mpBreathContainer;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetArchetype()->name, (u32)quiet);
  EXPECT_EQ(Log().back().substr(Log().back().find('.')), ".A.msg stop");
  const size_t logged = Log().size();
  p->SetBreathParticles(quiet);  // the same again: nothing
  EXPECT_EQ(p->mpBreathContainer, first);
  EXPECT_EQ(Log().size(), logged);
  p->SetBreathParticles(plain);  // another replaces it
  ASSERT_NE(p->mpBreathContainer, nullptr);
  EXPECT_EQ(p->mpBreathContainer->GetArchetype()->name, (u32)plain);
  // 0 only records that none is wanted; the update lets the effect go once it is dead.
  p->SetBreathParticles(0);
  EXPECT_NE(p->mpBreathContainer, nullptr);
  EXPECT_EQ(p->mBreathArchetype, 0u);
}

// ---- The dead state ----------------------------------------------------------------------------

TEST_F(PersonHealthTest, TheDeathAnimationFollowsTheCause) {
  struct Case {
    u32 cause;
    bool fromBehind;
    int move;  // 0: none
    const char* anim;
  };
  const Case cases[] = {
      {kPit, false, kDeathWater, "body_alert"},
      {kPit, true, kDeathWater, "body_alert"},
      {kSpin, false, kDeathTemptation, "body_hit"},
      {kAirStomp, true, kDeathBack, "body_aim"},
      {kMelee, false, kDeathTemptation, "body_hit"},
      {kMelee, true, kDeathBack, "body_aim"},
      {kHammer, true, kDeathBack, "body_aim"},
      {kMagic, false, kDeathTemptation, "body_hit"},
      {kChargeRun, false, kDeathTemptation, "body_hit"},
      {PersonSim::kCauseDamage, true, kDeathBack, "body_aim"},
      {kSilent, false, 0, nullptr},
      {kUnknown, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    PersonSim* p = Person(&mPlain, true);
    p->Set(PSF_HITFROMBEHIND, c.fromBehind);
    p->mDeathCause = c.cause;  // an unknown cause comes only from outside the kill
    ASSERT_EQ(p->CheckForDeath(), 1);
    const Character* body = p->mpCharacter;
    const u32 requested = body->GetLast() >= 0 ? body->GetRequest(body->GetLast()).anim : 0u;
    if (c.move) {
      EXPECT_EQ(p->mMove, c.move) << std::hex << c.cause;
      EXPECT_EQ(requested, Str_Crc32(c.anim)) << std::hex << c.cause;
      EXPECT_EQ(p->mDeadSubState, 0) << std::hex << c.cause;
    } else {
      EXPECT_NE(requested, Str_Crc32("body_alert"));
      EXPECT_NE(requested, Str_Crc32("body_hit"));
      EXPECT_NE(requested, Str_Crc32("body_aim"));
      EXPECT_EQ(p->mDeadSubState, 1) << std::hex << c.cause;  // no animation: its end at once
    }
  }
}

TEST_F(PersonHealthTest, ADeathRunsItsAnimationFreezesAndCallsTheScriptOnce) {
  PersonSim* p = Person(&mPlain, true);
  p->mpDeathCB = DeathCB();
  ComponentContainer* trigger = p->mpContainer;
  p->Kill((int)kMelee);
  Frames(p, 1);
  ASSERT_EQ(p->mState, PersonSim::kStateDead);
  auto* t = static_cast<TriggerComponent*>(trigger->GetComponentByType(TriggerComponent::kType));
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->IsDead());  // turned off: nothing senses the dead
  EXPECT_EQ(p->IsDead(), 0);
  // The animation started in the body's update: its length (0.5 s) counts down.
  Frames(p, 1);
  EXPECT_EQ(p->mDeadSubState, 1);
  EXPECT_GT(p->mDeadTimer, 0.4f);
  EXPECT_FALSE(p->mpCharacter->IsFrozen());
  int frames = 0;
  while (p->mDeadSubState != 2 && frames < 60) {
    Frames(p, 1);
    ++frames;
  }
  EXPECT_EQ(p->IsDead(), 1);
  EXPECT_NEAR(frames, 30, 2);
  EXPECT_TRUE(p->mpCharacter->IsFrozen());
  EXPECT_FALSE(p->Is(PSF_SMOOTHTURN));
  EXPECT_TRUE(p->Is(PSF_TURNTOREQUESTED));
  EXPECT_EQ(DeathCalls(), 0);  // later
  Frames(p, 30);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(DeathCalls(), 1);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(DeathCalls(), 1);

  // A dead person is not sent into a jump.
  const V_t dest = {3, 1, 2};
  EXPECT_EQ(p->DoJumpToDest(&dest, 0, 1.0f), 0);
  EXPECT_EQ(p->mState, PersonSim::kStateDead);
  EXPECT_EQ(p->mJumpToDest, 0);
}

TEST_F(PersonHealthTest, TheNotesOfTheDeathAnimation) {
  PersonSim* p = Person(&mPlain, true);
  Log().clear();
  Name("start");
  p->mpDeathObjectContainer = containertest::ContainerTest::Make("quiet", "remains");
  p->mpWeaponContainer = containertest::ContainerTest::Make("quiet", "sword");
  p->mDeathCause = kMelee;
  p->CheckForDeath();
  Frames(p, 2);
  ASSERT_EQ(p->mDeadSubState, 1);
  EXPECT_EQ(Logged("remains.A.msg start"), 0);
  EXPECT_TRUE(p->Is(PSF_PHYSICAL));
  auto notes = [p](int flags) {
    p->mpCharacter->GetMasker()->mNotesA = flags;
    StateStep(p);
  };
  // The death object at note 0x2000, moved to the drawn person, on every such frame.
  p->mPos = {1, 0, 2};
  p->CalcPlayerMtx();
  notes(0x2000);
  EXPECT_EQ(Logged("remains.A.beam"), 1);
  EXPECT_EQ(Logged("remains.A.msg start"), 1);
  EXPECT_EQ(p->mpDeathObjectContainer->GetLocalMtx()->m[12], p->mDrawMtx.m[12]);
  EXPECT_TRUE(p->mpDeathObjectContainer->GetFlags() & ComponentContainer::kMovable);
  notes(0);
  notes(0x2000);
  EXPECT_EQ(Logged("remains.A.msg start"), 2);
  EXPECT_FALSE(p->Is(PSF_DEATHNOTE));
  // 0x8000: the signal to the AI, and the weapon's start.
  notes(0x8000);
  EXPECT_TRUE(p->Is(PSF_DEATHNOTE));
  EXPECT_EQ(Logged("sword.A.msg start"), 1);
  // 0x4000: out of the physics.
  notes(0x4000);
  EXPECT_FALSE(p->Is(PSF_PHYSICAL));
}

TEST_F(PersonHealthTest, ASilentDeathStartsTheDeathObjectAndEndsAtOnce) {
  PersonSim* p = Person(&mPlain, true);
  p->mpDeathCB = DeathCB();
  Log().clear();
  Name("start");
  p->mpDeathObjectContainer = containertest::ContainerTest::Make("quiet", "remains");
  p->Kill((int)kSilent);
  Frames(p, 1);  // entered after the state step
  ASSERT_EQ(p->mState, PersonSim::kStateDead);
  EXPECT_EQ(p->mDeadSubState, 1);
  Frames(p, 1);
  EXPECT_EQ(Logged("remains.A.msg start"), 1);
  EXPECT_EQ(p->IsDead(), 1);
  EXPECT_TRUE(p->mpCharacter->IsFrozen());
  Frames(p, 5);
  EXPECT_EQ(Logged("remains.A.msg start"), 1);  // only while the animation runs
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(DeathCalls(), 1);
}

TEST_F(PersonHealthTest, ARefusedOrMissingAnimationStillEndsTheDeath) {
  // The body's table has no death moves (and no default): refused.
  PersonSim* refused = Person(&mPlain, true, {0, 0, 0}, "animtable_still");
  refused->mpDeathCB = DeathCB();
  refused->Kill(0);
  EXPECT_EQ(refused->CheckForDeath(), 1);
  EXPECT_EQ(refused->mDeadSubState, 1);
  Frames(refused, 1);
  EXPECT_EQ(refused->IsDead(), 1);
  EXPECT_TRUE(refused->mpCharacter->IsFrozen());
  // Without a body.
  PersonSim* bodiless = Person(&mPlain, false, {3, 0, 0});
  bodiless->mpDeathCB = refused->mpDeathCB;
  VM::LockObject(bodiless->mpDeathCB);
  bodiless->Kill((int)kSpin);
  Frames(bodiless, 2);
  EXPECT_EQ(bodiless->IsDead(), 1);
  DScriptMgr::ExecuteDelayedCalls();
  EXPECT_EQ(DeathCalls(), 2);
}

TEST_F(PersonHealthTest, ADeathInMidAirFallsToTheFloor) {
  PersonSim* p = Person(&mPlain, true, {0, 3, 0});
  p->Kill(0);
  EXPECT_EQ(p->CheckForDeath(), 1);
  Frames(p, 30);
  EXPECT_LT(p->mPos.y, 2.5f);  // falling, not held where it died
  EXPECT_LT(p->mVel.y, -2.0f);
  Frames(p, 100);
  EXPECT_EQ(p->mState, PersonSim::kStateDead);
  EXPECT_NEAR(p->mPos.y, 0.0f, 0.1f);  // on the floor
  EXPECT_NEAR(p->mVel.y, 0.0f, 0.5f);
}

// A person that falls out of the level (more than 10 below its lowest ground: the floor's
// bottom, 1 below its top) dies as in a bottomless pit, within a second and a half of the fall;
// one that drops as far or farther onto ground below lands and lives, whatever the drop.
TEST_F(PersonHealthTest, AFallOutOfTheLevelKillsAsABottomlessPitButADropOntoItsGroundDoesNot) {
  struct Case {
    float lower;  // the top of a floor under the edge (0: none)
    bool dies;
  };
  for (const Case c : {Case{0.0f, true}, Case{-30.0f, false}, Case{-200.0f, false}}) {
    SCOPED_TRACE(c.lower);
    hkRigidBody* lower = c.lower < 0.0f ? AddFixedBox({60, c.lower - 0.5f, 0}, {5, 0.5f, 5}) : nullptr;
    PersonSim* p = Person(&mPlain, false, {60, 0, 0});  // beyond the floor's edge (x 50)
    float diedAt = 1.0f, lowest = 0.0f;
    int frames = 0;
    for (; frames < 60 * 8 && p->mState != PersonSim::kStateDead; ++frames) {
      Frames(p, 1);
      lowest = std::min(lowest, p->mPos.y);
      if (p->mState == PersonSim::kStateDead) diedAt = p->mPos.y;
    }
    if (c.dies) {
      EXPECT_EQ(p->mState, PersonSim::kStateDead);
      EXPECT_EQ(p->mDeathCause, kPit);
      EXPECT_LT(diedAt, -11.0f);
      EXPECT_GT(diedAt, -12.5f);  // at once, a frame's fall past the line
      EXPECT_LT(frames, 90);
    } else {
      EXPECT_NE(p->mState, PersonSim::kStateDead);
      EXPECT_EQ(p->mDeathCause, PersonSim::kCauseNone);
      EXPECT_NEAR(p->mPos.y, c.lower, 0.1f);  // on the lower floor
      EXPECT_GT(lowest, c.lower - 0.5f);
    }
    p->Destroy();
    if (lower) HavokPhysics::GetWorld()->removeEntity(lower);
  }
}

// ---- Vehicles ----------------------------------------------------------------------------------

TEST_F(PersonHealthTest, GettingIntoAVehicleByDoorAndSeat) {
  TestVehicle car;
  struct Case {
    int door, seat, taken, result;
  };
  const Case cases[] = {
      {2, 0, -1, 0},  // a front seat through a rear door
      {3, 1, -1, 0},
      {0, 2, -1, 0},  // a rear seat through a front door
      {1, 3, -1, 0},
      {0, 0, 0, 0},   // the seat is taken
      {1, 0, 1, 0},   // the door is taken
      {0, 1, -1, 1},  // across the front
      {2, 3, -1, 1},
      {0, 0, -1, 1},
  };
  PersonSim other;
  for (const Case& c : cases) {
    for (PersonSim*& o : car.mapOccupants) o = nullptr;
    if (c.taken >= 0) car.mapOccupants[c.taken] = &other;
    PersonSim* p = Person(&mPlain);
    const int locks = car.mRefCount;
    EXPECT_EQ(p->GetIntoVehicle(&car, c.door, c.seat), c.result) << c.door << " " << c.seat;
    if (!c.result) {
      EXPECT_EQ(p->mState, PersonSim::kStateIdle);
      EXPECT_EQ(car.mRefCount, locks);
      continue;
    }
    EXPECT_EQ(p->mState, PersonSim::kStateVehicle);
    EXPECT_EQ(p->mpVehicle, &car);
    EXPECT_EQ(p->mVehicleDoor, c.door);
    EXPECT_EQ(p->mVehicleSeat, c.seat);
    EXPECT_EQ(car.mapOccupants[c.seat], p);
    EXPECT_EQ(car.mRefCount, locks + 1);
    EXPECT_EQ(p->IsDriver(), c.seat == 0 ? 1 : 0);
    // Once in, no second vehicle; and not yet seated, so no way out.
    EXPECT_EQ(p->GetIntoVehicle(&car, 2, 2), 0);
    EXPECT_EQ(p->LeaveVehicle(-1), 0);
    p->Destroy();
    EXPECT_EQ(car.mRefCount, locks);
  }
}

TEST_F(PersonHealthTest, LeavingAVehicleNeedsItStillUprightAndADoorFree) {
  TestVehicle car;
  car.mMtx.m[12] = 10.0f;  // side axis +x: doors 0 and 2 at x 8.5, doors 1 and 3 at 11.5
  car.mpBody = AddFixedBox({9.6f, 0.5f, 0}, {0.1f, 0.5f, 0.5f});  // its own body, on the way to door 0
  Args a;
  a.pos = {10, 0, 0};
  a.vehicle = &car;
  a.seat = 0;
  a.zoneBody = 0;
  PersonSim* p = Make(0, "zoned", a);
  ASSERT_EQ(p->mState, PersonSim::kStateVehicle);
  ASSERT_EQ(p->mVehicleSeated, 1);

  // Too fast, or tilted.
  car.mVel = {0.8f, 0, 0.7f};
  EXPECT_EQ(p->LeaveVehicle(-1), 0);
  car.mVel = {0.5f, 0, 0};
  car.mMtx.m[5] = 0.9f;
  EXPECT_EQ(p->LeaveVehicle(-1), 0);
  car.mMtx.m[5] = -0.96f;  // upside down counts as upright
  EXPECT_EQ(p->LeaveVehicle(-1), 1);
  EXPECT_EQ(p->mVehicleSeat, 0);
  EXPECT_EQ(p->mVehicleExit, 1);
  car.mMtx.m[5] = 1.0f;

  // The door it came in by is blocked: the one across.
  hkRigidBody* wall = AddFixedBox({9, 0.5f, 0}, {0.1f, 1, 1});
  p->mVehicleExit = 0;
  EXPECT_EQ(p->LeaveVehicle(-1), 1);
  EXPECT_EQ(p->mVehicleSeat, 1);
  EXPECT_EQ(p->mVehicleExit, 1);
  // Both blocked: no way out, nothing changed.
  AddFixedBox({11, 0.5f, 0}, {0.1f, 1, 1});
  p->mVehicleExit = 0;
  p->mVehicleSeat = 0;
  EXPECT_EQ(p->LeaveVehicle(1), 0);
  EXPECT_EQ(p->mVehicleSeat, 0);
  EXPECT_EQ(p->mVehicleExit, 0);
  HavokPhysics::GetWorld()->removeEntity(wall);
  EXPECT_EQ(p->LeaveVehicle(1), 1);  // door 1 blocked, door 0 free again
  EXPECT_EQ(p->mVehicleSeat, 0);

  // The driving aids reach the vehicle only from inside.
  p->SetCarStabilizer(0.25f, 0.5f);
  p->SetCarMaxSpeed(12.0f);
  EXPECT_EQ(car.maStabilizer[1], 0.5f);
  EXPECT_EQ(car.mMaxSpeed, 12.0f);
  Args w;
  w.pos = {0, 0, 5};
  PersonSim* walker = Make(1, "zoned", w);
  walker->SetCarMaxSpeed(3.0f);
  EXPECT_EQ(car.mMaxSpeed, 12.0f);
  EXPECT_EQ(walker->LeaveVehicle(-1), 0);
  EXPECT_EQ(walker->IsDriver(), 0);
  p->Destroy();  // before the vehicle goes
}

TEST_F(PersonHealthTest, APersonKilledInAVehicleHandsItToTheDeadState) {
  TestVehicle car;
  Args a;
  a.vehicle = &car;
  a.seat = 1;
  PersonSim* p = Make(0, "zoned", a);
  ASSERT_EQ(car.mRefCount, 1);
  p->Kill((int)kPit);
  Frames(p, 1);
  ASSERT_EQ(p->mState, PersonSim::kStateDead);
  EXPECT_EQ(p->mpDeadVehicle, &car);
  EXPECT_EQ(p->mpVehicle, nullptr);
  EXPECT_EQ(car.mapOccupants[1], nullptr);
  EXPECT_EQ(car.mRefCount, 1);  // the vehicle state's lock given back, the dead state's taken
  p->Destroy();
  EXPECT_EQ(car.mRefCount, 0);
  EXPECT_EQ(p->mpDeadVehicle, nullptr);
}

}  // namespace
