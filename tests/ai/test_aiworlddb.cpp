// An agent's perception: persons, boxes and test triggers in a physics world with the
// trigger manager, the vision modes, awareness gains and fades, entries shared by lock
// count, the "aidb_" and "aidbentry_" script functions and the world-database entry
// component.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/aiclassdesc.h"
#include "ai/aimanager.h"
#include "ai/ainpc.h"
#include "ai/aispatialmgr.h"
#include "ai/aiworlddb.h"
#include "ai/aiworlddbentrycomponent.h"
#include "ai/aiworlddbscript.h"
#include "core/guest.h"
#include "core/qorncrc32.h"
#include "components/gameplay/hotspotcomponent.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "person/personsim.h"
#include "person/personsimmgr.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "player/vehicle.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "tests/ai/agentplay.h"
#include "tests/person/personfixture.h"
#include "tests/support/consolecapture.h"

namespace {

using namespace persontest;
using Corvanth::Math::Add;
using Corvanth::Math::MtxRow;
using Corvanth::Math::Scale;

constexpr float kDeg = 3.14159265f / 180.0f;
constexpr u32 kEnemiesGroup = 0x08000000, kAllyGroup = 0x20000000;

// A car of the tests: it reaches 2 ahead of and behind its position.
class TestCar : public Vehicle {
 public:
  float GetFrontExtent() const override { return 2.0f; }
  float GetRearExtent() const override { return -2.0f; }
};

class PerceptionTest : public aitest::AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    if (HasFatalFailure()) return;
    std::memset(&mClass, 0, sizeof mClass);
    mClass.hfov = std::cos(45.0f * kDeg);
    mClass.vfovUpper = std::cos(30.0f * kDeg);
    mClass.vfovLower = std::cos(60.0f * kDeg);
    mClass.range = 50.0f;
    mClass.fadeTime = 1.0f;
    mClass.friendsFaction = kAllyGroup;
    mClass.enemiesFaction = kEnemiesGroup;
    mClass.enemiesObjects = kTriggerPerson;
  }
  void TearDown() override {
    for (PersonSim* p : mPersons) p->Unlock();
    mPersons.clear();
    AgentFixture::TearDown();
  }

  // A person of the descriptor at the spot, held by the test until the end.
  PersonSim* Person(const char* desc, V_t at, float angle = 0.0f) {
    PersonSimCreateParams params;
    params.Init();
    params.Init(0, (int)Str_Crc32(desc), (int)Str_Crc32("personbody"), (int)Str_Crc32("animtable_body"));
    PersonSim* p = PersonSimMgr::GetPersonSim(&at, angle, params);
    EXPECT_NE(p, nullptr) << desc;
    if (!p) return nullptr;
    mPersons.push_back(p);
    // Posed once: its body and head where they stand.
    p->Loaded();
    p->Update(kStep);
    // The test disc's persons keep their triggers off until asked.
    if (auto* t = static_cast<TriggerComponent*>(p->mpContainer->GetComponentByType(TriggerComponent::kType)))
      t->TurnOn();
    return p;
  }
  // Lets go of a person early: its trigger leaves with it.
  void Drop(PersonSim* p) {
    for (auto it = mPersons.begin(); it != mPersons.end(); ++it)
      if (*it == p) {
        mPersons.erase(it);
        PersonSimMgr::ReleasePersonSim(p);
        return;
      }
  }
  // An agent whose body is a person of the descriptor at the spot, with the test class, its
  // listener at home and the vision mode.
  AiNpc* Agent(V_t at, const char* desc = "zoned", int mode = AiWorldDb::kVisionNormal) {
    AiNpc* a = AiSpatialMgr::AiAlloc((int)Str_Crc32("guard"), 1);
    EXPECT_NE(a, nullptr);
    PersonSim* p = a ? Person(desc, at) : nullptr;
    if (!p) return nullptr;
    a->PersonUse(p, 0);
    a->mVars.mHome = at;
    a->CreateClass(&mClass);
    a->mWorldDb.SetVisionMode(mode);
    a->mVars.mFrameTime = kStep;
    return a;
  }
  // Frames of perception: the triggers pair, then the database updates.
  static void Think(AiNpc* a, int frames = 1) {
    for (int i = 0; i < frames; ++i) {
      TriggerMgr::Update(kStep);
      a->mWorldDb.Update();
    }
  }
  // The point at the distance from the base along the agent's facing turned by the yaw
  // (to its side) and the pitch (up).
  static V_t Along(const AiNpc* a, V_t base, float yawDeg, float pitchDeg, float distance) {
    const Mtx_t& m = a->mVars.mpPerson->mMtx;
    const float y = yawDeg * kDeg, p = pitchDeg * kDeg;
    V_t d = Add(Scale(MtxRow(m, 2), std::cos(y) * std::cos(p)), Scale(MtxRow(m, 0), std::sin(y) * std::cos(p)));
    d = Add(d, Scale(MtxRow(m, 1), std::sin(p)));
    return Add(base, Scale(d, distance));
  }
  static AiWorldDbEntry* EntryOf(const AiWorldDb& db, const PersonSim* p) {
    for (AiWorldDbEntry* e = db.mpFirst; e; e = e->mpNext)
      if (e->Person() == p) return e;
    return nullptr;
  }
  // Every entry removed; the listener stays.
  static void Empty(AiWorldDb& db) {
    while (db.mpFirst) db.DBEntryRemove(db.mpFirst);
  }
  static int InUse() { return AiWorldDb::sMemPoolDBEntries.NumBlocks() - AiWorldDb::sMemPoolDBEntries.NumFree(); }

  AiClassDesc mClass;
  std::vector<PersonSim*> mPersons;
  TestCar mCar;  // a car the agents may drive
};

// A trigger of the tests, in no broadphase, standing for a thing at a spot.
struct FakeTrigger {
  explicit FakeTrigger(u32 bits, V_t at, void* owner = nullptr, ComponentContainer* container = nullptr)
      : trigger(0, container, nullptr) {
    trigger.mActiveMask = trigger.mPendingMask = bits | kEnemiesGroup;
    trigger.mCentre = at;
    trigger.mpOwner = owner;
  }
  TriggerComponent trigger;
};

// The vision modes on points around the agent: the normal mode's cones and range (hfov 90,
// 30 up, 60 down, range 50), the simple mode's horizontal cone at any range, the sphere all
// round within range, the close check, and a box in the way.
TEST_F(PerceptionTest, VisionModesConesRangeAndABoxInTheWay) {
  AiNpc* a = Agent({0, 0, 0});
  ASSERT_NE(a, nullptr);
  AiWorldDb& db = a->mWorldDb;
  const V_t feet = a->mVars.mpPerson->mPos;
  const V_t eye = Add(feet, V_t{0, AiWorldDb::kEyeHeight, 0});
  struct Case {
    int mode;
    float yaw, pitch, distance;
    bool seen;
  } cases[] = {
      {0, 44, 0, 10, true},  {0, 46, 0, 10, false},  {0, -44, 0, 10, true}, {0, 0, 25, 10, true},
      {0, 0, 35, 10, false}, {0, 0, -55, 10, true},  {0, 0, -65, 10, false}, {0, 0, 0, 49, true},
      {0, 0, 0, 51, false},  {0, 180, 0, 0.5f, true},  // close: the ray alone decides
      {1, 44, 0, 200, true}, {1, 46, 0, 10, false},  {1, 180, 0, 5, false},
      {2, 180, 0, 10, true}, {2, 90, 60, 10, true},  {2, 0, 0, 51, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " yaw " << c.yaw << " pitch " << c.pitch << " at "
                                    << c.distance);
    db.SetVisionMode(c.mode);
    (db.*db.mpVisionSetup)();
    // The simple mode looks from the feet, the others from the eye.
    const V_t point = Along(a, c.mode == 1 || c.distance < 1.0f ? feet : eye, c.yaw, c.pitch, c.distance);
    float distance = -1.0f;
    EXPECT_EQ((db.*db.mpVisionTest)(&point, nullptr, nullptr, &distance), c.seen);
    if (c.distance >= 1.0f) {
      EXPECT_NEAR(distance, c.distance, 1e-3f);
    }
  }

  // A box between the eye and a point ahead hides it from the modes that cast rays.
  AddFixedBox(Along(a, eye, 0, 0, 5), {1, 3, 1});
  HavokPhysics::Update(kStep);
  const bool seen[] = {false, true, false};
  for (int mode = 0; mode < 3; ++mode) {
    db.SetVisionMode(mode);
    (db.*db.mpVisionSetup)();
    const V_t point = Along(a, mode == 1 ? feet : eye, 0, 0, 10);
    float distance = 0.0f;
    EXPECT_EQ((db.*db.mpVisionTest)(&point, nullptr, nullptr, &distance), seen[mode]) << mode;
  }
  // An unknown mode installs nothing.
  db.SetVisionMode(3);
  EXPECT_TRUE(db.mpVisionTest == AiWorldDb_aVisionModes[2].test);
}

// Persons entering the listener and seen (or not) over frames: at 15 units vision and global
// rise by 10 a second less their fades, the first fade clamping at 0; at 30 the gain is 2; a
// person 1.2 away behind the agent raises only global awareness, by 0.5; a box between hides
// a person; a person of no faction of the listener never enters.
TEST_F(PerceptionTest, PersonsSeenNearAndHiddenGainAwarenessAsTheyShould) {
  AiNpc* a = Agent({0, 0, 0});
  ASSERT_NE(a, nullptr);
  const V_t feet = a->mVars.mpPerson->mPos;
  struct Case {
    const char* name;
    float yaw, distance, facing;
    bool box;
    int frames;
    float vision, global;
  } cases[] = {
      {"seen at 15", 0, 15, 0, false, 3, 0.49333f, 0.49667f},
      {"seen at 30", 10, 30, 0, false, 1, 2.0f / 60.0f, 2.0f / 60.0f},
      // Facing away, so that its body, ahead of its feet, is farther than 1.0 too.
      {"close behind", 180, 1.2f, 3.14159265f, false, 2, 0.0f, 0.5f / 60.0f * 2.0f - 0.1f / 60.0f},
      {"behind a box", 0, 15, 0, true, 3, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.box) {
      AddFixedBox(Along(a, feet, 0, 0, 7.5f), {2, 4, 0.5f});
      HavokPhysics::Update(kStep);
    }
    PersonSim* target = Person("attractor", Along(a, feet, c.yaw, 0, c.distance), c.facing);
    ASSERT_NE(target, nullptr);
    Think(a, c.frames);
    ASSERT_EQ(a->mWorldDb.NumEntries(), 1);
    AiWorldDbEntry* e = EntryOf(a->mWorldDb, target);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mKind, AiWorldDbEntry::kKindPerson);
    EXPECT_EQ(e->mLockCount, 1);
    EXPECT_NEAR(e->mVision, c.vision, 2e-4f);
    EXPECT_NEAR(e->mGlobal, c.global, 2e-4f);
    EXPECT_NEAR(e->mAge, c.frames * kStep, 1e-5f);
    Drop(target);  // its trigger leaves: the entry goes back to the pool
    EXPECT_EQ(a->mWorldDb.NumEntries(), 0);
  }
  EXPECT_EQ(InUse(), 0);

  // A person of a group no mask of the listener names stays out.
  ASSERT_NE(Person("zoned", Along(a, feet, 0, 0, 5)), nullptr);
  Think(a);
  EXPECT_EQ(a->mWorldDb.NumEntries(), 0);
}

// Things that are not persons and the rules of entering and leaving: an explosion 12 away
// scores 0.6 once and then fades by 0.1 a second, and without an owner it holds its position
// and stays until its awareness reaches 0; the agent's own person never enters; of two
// entries of one container the first goes on exit; an informed entry lasts 10 seconds, and
// informing an entry of the same container adds to it by range over distance.
TEST_F(PerceptionTest, ExplosionsOwnPersonExitsAndInformedEntries) {
  AiNpc* a = Agent({0, 0, 0}, "attractor");  // the agent's own person is of the enemies too
  ASSERT_NE(a, nullptr);
  AiWorldDb& db = a->mWorldDb;
  Think(a);
  EXPECT_EQ(db.NumEntries(), 0);

  FakeTrigger blast(kTriggerExplosion, {0, 0, 12});
  AiWorldDb::ListenWorldDBEnter(&blast.trigger, &db);
  ASSERT_EQ(db.NumEntries(), 1);
  AiWorldDbEntry* e = db.mpFirst;
  EXPECT_EQ(e->mKind, AiWorldDbEntry::kKindExplosion);
  EXPECT_EQ(e->mFlags, AiWorldDbEntry::kFlagOwnPosition | AiWorldDbEntry::kFlagStays);
  EXPECT_NEAR(e->mRange, 12.0f, 1e-4f);
  db.Update();
  EXPECT_FLOAT_EQ(e->mGlobal, 0.6f);
  db.Update();
  EXPECT_NEAR(e->mGlobal, 0.6f - 0.1f * kStep, 1e-6f);
  AiWorldDb::ListenWorldDBExit(&blast.trigger, &db);  // it stays
  EXPECT_EQ(db.NumEntries(), 1);
  int frames = 2;
  while (db.mpFirst && frames < 600) {
    db.Update();
    ++frames;
  }
  EXPECT_EQ(db.NumEntries(), 0);
  EXPECT_NEAR(frames * kStep, 6.0f, 0.07f);  // gone once 0.6 has faded
  EXPECT_EQ(InUse(), 0);

  // Explosions score by their range.
  struct Score {
    float at, global;
  } scores[] = {{9, 1.0f}, {19, 0.6f}, {21, 0.3f}};
  for (const Score& s : scores) {
    FakeTrigger far(kTriggerExplosion, {0, 0, s.at});
    AiWorldDb::ListenWorldDBEnter(&far.trigger, &db);
    db.Update();
    EXPECT_FLOAT_EQ(db.mpFirst->mGlobal, s.global) << s.at;
    Empty(db);
  }

  // Two entries of one container (the trigger met twice): the first goes on exit.
  PersonSim* other = Person("zoned", {0, 0, 4});  // of no group the listener hears
  ASSERT_NE(other, nullptr);
  int box = 0;
  ComponentContainer* container = reinterpret_cast<ComponentContainer*>(&box);
  FakeTrigger twice(kTriggerPerson, {0, 0, 4}, other, container);
  AiWorldDb::ListenWorldDBEnter(&twice.trigger, &db);
  AiWorldDb::ListenWorldDBEnter(&twice.trigger, &db);
  AiWorldDbEntry* second = db.mpLast;
  ASSERT_EQ(db.NumEntries(), 2);
  AiWorldDb::ListenWorldDBExit(&twice.trigger, &db);
  ASSERT_EQ(db.NumEntries(), 1);
  EXPECT_EQ(db.mpFirst, second);
  // A trigger owned by the agent's own person is ignored both ways.
  FakeTrigger own(kTriggerPerson, {0, 0, 0}, a->mVars.mpPerson, container);
  AiWorldDb::ListenWorldDBEnter(&own.trigger, &db);
  AiWorldDb::ListenWorldDBExit(&own.trigger, &db);
  EXPECT_EQ(db.NumEntries(), 1);
  Empty(db);

  // Informed: the awareness of another agent's entry scaled by its range over the distance.
  AiWorldDbEntry* told = AiWorldDbEntry::Create(AiWorldDbEntry::kKindPerson, 5.0f, container, (void*)other);
  ASSERT_NE(told, nullptr);
  told->Lock();
  told->mGlobal = 0.5f;
  told->mVision = 0.2f;
  told->mThreat = 0.1f;
  const float factor = 5.0f / (4.0f + 0.001f);
  db.DBEntryAddExternal(told);
  ASSERT_EQ(db.NumEntries(), 1);
  e = db.mpFirst;
  EXPECT_NE(e, told);
  EXPECT_EQ(e->mFlags, AiWorldDbEntry::kFlagInformed);
  EXPECT_EQ(e->mMemoryTime, 10.0f);
  EXPECT_EQ(e->mpContainer, container);
  EXPECT_NEAR(e->mGlobal, factor * 0.5f, 1e-5f);
  EXPECT_NEAR(e->mVision, factor * 0.2f, 1e-5f);
  EXPECT_NEAR(e->mThreat, factor * 0.1f, 1e-5f);
  const float before = e->mGlobal;
  db.DBEntryAddExternal(told);  // the same container: added to it
  EXPECT_EQ(db.NumEntries(), 1);
  EXPECT_NEAR(e->mGlobal, std::min(1.0f, before + factor * 0.5f), 1e-5f);
  // Kept from fading out, it lasts its memory time.
  frames = 0;
  while (db.mpFirst && frames < 1000) {
    e->mGlobal = 1.0f;
    db.Update();
    ++frames;
  }
  EXPECT_NEAR(frames * kStep, 10.0f, 0.05f);
  told->UnLock();
  // Told twice of a thing of no object (no container): two entries, not one taken for the other.
  const V_t spot = {0, 0, 3};
  AiWorldDbEntry* loose = AiWorldDbEntry::Create(AiWorldDbEntry::kKindExplosion, 5.0f, nullptr, &spot);
  ASSERT_NE(loose, nullptr);
  loose->Lock();
  db.DBEntryAddExternal(loose);
  db.DBEntryAddExternal(loose);
  EXPECT_EQ(db.NumEntries(), 2);
  EXPECT_NEAR(db.mpLast->GetPosition()->z, 3.0f, 1e-6f);
  Empty(db);
  loose->UnLock();
  EXPECT_EQ(InUse(), 0);
}

// Vehicles: on foot, a car coming at the agent (threat and global by its speed over its
// range, a car on the spot counting as 0.001 away) or a slow one (nothing); driving, a person
// on the car's path raises threat by nearness along it, one behind or beside does not, and a
// car on a crossing path sets the stop-once flag.
TEST_F(PerceptionTest, TrafficThreatOnFootAndDriving) {
  AiNpc* a = Agent({0, 0, 0}, "zoned", AiWorldDb::kVisionSphere);
  ASSERT_NE(a, nullptr);
  AiWorldDb& db = a->mWorldDb;
  PersonSim* me = a->mVars.mpPerson;
  const V_t fwd = MtxRow(me->mMtx, 2);
  TestCar car;
  Corvanth::Math::Identity(&car.mMtx);
  struct OnFoot {
    float at, speed, threat;
  } onFoot[] = {
      {5, 5, 50.0f * 5.01f / 5.0f * kStep},  // reaching the agent within a second
      {0, 5, 1.0f},                             // on the spot: 0.001 away
      {0.3f, 0.4f, 0.0f},                       // too slow
  };
  for (const OnFoot& c : onFoot) {
    SCOPED_TRACE(c.at * 100 + c.speed);
    const V_t at = Add(me->mPos, Scale(fwd, c.at));
    Corvanth::Math::SetMtxRow(&car.mMtx, 3, at, 1.0f);
    car.mVel = Scale(fwd, -c.speed);
    FakeTrigger t(kTriggerVehiclePos, at, &car);
    AiWorldDb::ListenWorldDBEnter(&t.trigger, &db);
    ASSERT_EQ(db.NumEntries(), 1);
    EXPECT_EQ(db.mpFirst->mKind, AiWorldDbEntry::kKindVehicle);
    db.Update();
    EXPECT_NEAR(db.mpFirst->mThreat, c.threat, 1e-4f);
    EXPECT_NEAR(db.mpFirst->mGlobal, c.threat, 1e-4f);
    EXPECT_NEAR(db.mpFirst->mRange, c.at, 1e-4f);
    EXPECT_NEAR(db.mpFirst->GetSpeed(), c.speed, 1e-5f);
    Empty(db);
  }

  // Driving: the agent's person at the wheel of a slow car at its position.
  TestCar& mine = mCar;
  mine.mMtx = me->mMtx;
  ASSERT_EQ(mine.SeatPerson(me, 0), 1);
  a->mVars.mpVehicle = &mine;
  struct Driving {
    const char* name;
    float ahead, aside, threat;
  } driving[] = {
      // The path runs from the front, 2 ahead, to the back moved by forward x 5 (slow): 3
      // ahead. What stands beside the car or behind its front is never on it.
      {"on the path", 2.5f, 0, (1.0f - 0.5f) * 6.25f * kStep},
      {"past the path's end", 5, 0, 0.0f},
      {"behind", -5, 0, 0.0f},
      {"beside", 3, 3, 0.0f},
      {"beside the car", 0, 1.5f, 0.0f},
  };
  for (const Driving& c : driving) {
    SCOPED_TRACE(c.name);
    const V_t at = Add(Add(me->mPos, Scale(fwd, c.ahead)), Scale(MtxRow(me->mMtx, 0), c.aside));
    PersonSim* walker = Person("attractor", at);
    ASSERT_NE(walker, nullptr);
    Think(a);
    AiWorldDbEntry* e = EntryOf(db, walker);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->mThreat, c.threat, 2e-3f);
    Drop(walker);
  }
  // A car crossing from the side 8 ahead, on a path that meets the driven car's.
  TestCar crossing;
  crossing.mMtx = me->mMtx;
  const V_t side = MtxRow(me->mMtx, 0);
  Corvanth::Math::SetMtxRow(&crossing.mMtx, 0, fwd, 0.0f);
  Corvanth::Math::SetMtxRow(&crossing.mMtx, 2, Scale(side, -1.0f), 0.0f);
  Corvanth::Math::SetMtxRow(&crossing.mMtx, 3, Add(me->mPos, Add(Scale(fwd, 8), Scale(side, 8))), 1.0f);
  crossing.mVel = Scale(side, -8.0f);
  mine.mVel = Scale(fwd, 8.0f);
  FakeTrigger t(kTriggerVehiclePos, MtxRow(crossing.mMtx, 3), &crossing);
  AiWorldDb::ListenWorldDBEnter(&t.trigger, &db);
  a->mVars.mFlags = 0;
  db.Update();
  AiWorldDbEntry* e = db.mpLast;
  ASSERT_NE(e, nullptr);
  const float apart = 8.0f * std::sqrt(2.0f);
  EXPECT_NEAR(e->mRange, apart, 1e-4f);
  EXPECT_NEAR(e->mThreat, 50.0f * 8.01f / apart * kStep, 1e-4f);
  EXPECT_NEAR(e->mGlobal, 50.0f * 8.01f / apart * kStep, 1e-4f);
  EXPECT_TRUE(a->mVars.mFlags & kAiVarStopOnce);
  Empty(db);
  mine.RemoveOccupant(me);
  a->mVars.mpVehicle = nullptr;
}

// ---- Scripts -------------------------------------------------------------------------------------

class PerceptionScriptTest : public PerceptionTest {
 protected:
  // Runs the statements as the goal script of the agent (none: no agent thinking).
  void Run(const std::string& body, AiNpc* agent) {
    const std::string text = "function t() " + body + " end";
    ASSERT_EQ(DScriptMgr::LoadScript(text.c_str(), (int)text.size(), "t.ds"), 1) << body;
    AiNpc::spAiNpc = agent;
    DScriptMgr::CallWithArgs(Str_Crc32("t"), nullptr, 0);
    AiNpc::spAiNpc = nullptr;
  }
  static const VM::VarType* Var(const char* name) { return VM::GetVar(Str_Crc32(name)); }
  // The entry a global holds, null for anything else.
  static AiWorldDbEntry* EntryVar(const char* name) {
    const VM::VarType* v = Var(name);
    return v && v->type == VM::TYPE_USERDATA ? AiWorldDbEntry::FromUserData(v->payload) : nullptr;
  }
  static bool IsNil(const char* name) {
    const VM::VarType* v = Var(name);
    return !v || v->type == VM::TYPE_NIL;
  }
  static float NumVar(const char* name) {
    const VM::VarType* v = Var(name);
    return v && v->type == VM::TYPE_NUMBER ? VM::GetNumber(v) : -99.0f;
  }
  static void SetVar(const char* name, VM::VarType v) { VM::SetVar(Str_Crc32(name), &v); }
  static void SetEntry(const char* name, const AiWorldDbEntry* e) {
    SetVar(name, VM::MakeValue(VM::TYPE_USERDATA, toGuest(e)));
  }
  static void SetTable(const char* name, VM::VMObject* table) {
    VM::VarType v;
    VM::SetObject(&v, table);
    SetVar(name, v);
  }
  static void Aware(AiWorldDbEntry* e, float vision, float global, float threat = 0.0f) {
    e->mVision = vision;
    e->mGlobal = global;
    e->mThreat = threat;
  }
};

// The searches of the agent's database: the first of equally aware persons, the more aware
// one, the thresholds (strictly above), the factions (an unknown one reported, finding
// nothing), the player, dead persons only in the threat search, explosions, no vehicles for
// the taxi search, informing the agents whose persons the agent perceives (maxDistance 0
// without limit, the count returned), and no agent thinking.
TEST_F(PerceptionScriptTest, SearchesOfTheAgentsDatabase) {
  AiNpc* a = Agent({0, 0, 0});
  ASSERT_NE(a, nullptr);
  const V_t feet = a->mVars.mpPerson->mPos;
  PersonSim* p1 = Person("attractor", Along(a, feet, 0, 0, 5));
  PersonSim* p2 = Person("attractor", Along(a, feet, 0, 0, 6));
  ASSERT_TRUE(p1 && p2);
  AiWorldDbEntry* e1 = EntryOf(a->mWorldDb, p1);
  AiWorldDbEntry* e2 = EntryOf(a->mWorldDb, p2);
  ASSERT_TRUE(e1 && e2);
  EXPECT_EQ(a->mWorldDb.mpFirst, e1);  // entered first
  Aware(e1, 0.5f, 0.5f);
  Aware(e2, 0.5f, 0.5f);

  struct Find {
    const char* call;
    AiWorldDbEntry* found;
    const char* line;  // a console line it must print, or null for none
  };
  auto check = [&](const Find& f) {
    SCOPED_TRACE(f.call);
    mConsole->Clear();
    VM::ForgetRepeatedErrors();
    Run(std::string("r = ") + f.call, a);
    if (f.found) {
      EXPECT_EQ(EntryVar("r"), f.found);
    } else {
      EXPECT_TRUE(IsNil("r"));
    }
    if (f.line) {
      EXPECT_TRUE(mConsole->Contains(f.line)) << mConsole->Text();
    } else {
      EXPECT_FALSE(mConsole->Contains("ERROR")) << mConsole->Text();
    }
  };
  const char* kFaction =
      "AiWorldDbScript::SetupFactions -> ERROR: Unrecognized Faction put 'enemy', 'friend', 'neutral' or 'any'";
  const Find first[] = {
      {"aidb_find_person('enemy', 0, 0)", e1, nullptr},
      {"aidb_find_person('any', 0, 0)", e1, nullptr},
      {"aidb_find_person('enemy', 0.5, 0)", nullptr, nullptr},  // strictly above
      {"aidb_find_person('enemy', 0, 0.5)", nullptr, nullptr},
      {"aidb_find_person('friend', 0, 0)", nullptr, nullptr},  // allies only
      {"aidb_find_person('neutral', 0, 0)", nullptr, nullptr},
      {"aidb_find_person('bogus', 0, 0)", nullptr, kFaction},
      {"aidb_find_person(7, 0, 0)", nullptr, kFaction},
      {"aidb_find_player('enemy', 0, 0)", nullptr, nullptr},
      {"aidb_find_person_threat('enemy', 0, 0, 0)", nullptr, nullptr},
      {"aidb_find_explosion(0)", nullptr, nullptr},
      {"aidb_find_grenade()", nullptr, nullptr},
      {"aidb_find_vehicle()", nullptr, nullptr},
      {"aidb_find_vehicle_taxi()", nullptr, nullptr},
  };
  for (const Find& f : first) check(f);

  // The second grows more aware, is the player, then dies with a threat.
  e2->mGlobal = 0.6f;
  check({"aidb_find_person('enemy', 0, 0)", e2, nullptr});
  p2->SetFlag(PSF_PLAYER);
  check({"aidb_find_player('enemy', 0, 0)", e2, nullptr});
  check({"aidb_find_player('any', 0, 0.6)", nullptr, nullptr});
  Aware(e1, 0.5f, 0.5f, 0.0f);
  Aware(e2, 0.5f, 0.6f, 0.3f);
  // Dead as its state reads (its trigger, which death turns off, left on here).
  p2->mState = PersonSim::kStateDead;
  p2->mDeadSubState = 2;
  ASSERT_TRUE(p2->IsDead());
  const Find dead[] = {
      {"aidb_find_person('enemy', 0, 0)", e1, nullptr},
      {"aidb_find_player('enemy', 0, 0)", nullptr, nullptr},
      {"aidb_find_person_threat('enemy', 0, 0, 0)", e2, nullptr},
      {"aidb_find_person_threat('enemy', 0, 0, 0.3)", nullptr, nullptr},
  };
  for (const Find& f : dead) check(f);
  p2->ClrFlag(PSF_PLAYER);

  // An explosion entry beside them.
  FakeTrigger blast(kTriggerExplosion, Along(a, feet, 0, 0, 12));
  AiWorldDb::ListenWorldDBEnter(&blast.trigger, &a->mWorldDb);
  AiWorldDbEntry* boom = a->mWorldDb.mpLast;
  boom->mGlobal = 0.6f;
  check({"aidb_find_explosion(0.5)", boom, nullptr});
  check({"aidb_find_explosion(0.6)", nullptr, nullptr});

  // Informing: the two persons are the bodies of two more agents.
  AiNpc* b = AiSpatialMgr::AiAlloc(11, 1);
  AiNpc* c = AiSpatialMgr::AiAlloc(12, 1);
  ASSERT_TRUE(b && c);
  b->PersonUse(p1, 0);
  c->PersonUse(p2, 0);
  SetEntry("told", boom);
  struct Inform {
    const char* call;
    float count;
  } informs[] = {
      {"n = aidb_inform_all('enemy', 0, 0, 1, told)", 0},  // both farther than 1
      {"n = aidb_inform_all('enemy', 0.5, 0, 0, told)", 0},
      {"n = aidb_inform_all('friend', 0, 0, 0, told)", 0},
      {"n = aidb_inform_all('enemy', 0, 0, 0, told)", 2},  // 0: no limit
  };
  for (const Inform& i : informs) {
    Run(i.call, a);
    EXPECT_EQ(NumVar("n"), i.count) << i.call;
  }
  for (AiNpc* x : {b, c}) {
    ASSERT_EQ(x->mWorldDb.NumEntries(), 1);
    EXPECT_EQ(x->mWorldDb.mpFirst->mKind, AiWorldDbEntry::kKindExplosion);
    EXPECT_TRUE(x->mWorldDb.mpFirst->mFlags & AiWorldDbEntry::kFlagInformed);
  }
  // A value that is no entry informs nobody; no agent thinking finds nothing.
  mConsole->Clear();
  Run("n = aidb_inform_all('enemy', 0, 0, 0, 'guard')", a);
  EXPECT_EQ(NumVar("n"), 0.0f);
  EXPECT_TRUE(mConsole->Contains("DInformAll -> ERROR")) << mConsole->Text();
  EXPECT_EQ(b->mWorldDb.NumEntries(), 1);
  mConsole->Clear();
  Run("r = aidb_find_person('enemy', 0, 0)", nullptr);
  EXPECT_TRUE(IsNil("r"));
  EXPECT_TRUE(mConsole->Contains("no agent is choosing its goals")) << mConsole->Text();
}

// The entry functions: reading an entry and its thing (nothing once the database dropped
// it), awareness of a number (0.0, quietly), values that name no entry refused with a line,
// lock and unlock with the slot returned at the last unlock and refused after, creating
// entries for a person, a vehicle and a hotspot and the three create errors, and the pool's
// 601st entry.
TEST_F(PerceptionScriptTest, EntryFunctionsLocksAndCreation) {
  AiNpc* a = Agent({0, 0, 0});
  ASSERT_NE(a, nullptr);
  const V_t feet = a->mVars.mpPerson->mPos;
  PersonSim* p = Person("attractor", Along(a, feet, 0, 0, 5));
  ASSERT_NE(p, nullptr);
  AiWorldDbEntry* e = EntryOf(a->mWorldDb, p);
  ASSERT_NE(e, nullptr);
  Aware(e, 0.25f, 0.5f, 0.75f);
  p->mVel = {3, 0, 4};
  SetEntry("e", e);
  SetTable("person", p->GetNomvexTable());
  Run("g = aidbentry_awareness_global(e) v = aidbentry_awareness_vision(e) th = aidbentry_awareness_threat(e) "
      "rg = aidbentry_range(e) sp = aidbentry_speed(e) pos = aidbentry_position(e) obj = aidbentry_object(e) "
      "there = aidbentry_tstobj(e) same = obj == person",
      a);
  EXPECT_EQ(NumVar("g"), 0.5f);
  EXPECT_EQ(NumVar("v"), 0.25f);
  EXPECT_EQ(NumVar("th"), 0.75f);
  EXPECT_NEAR(NumVar("rg"), e->mRange, 1e-6f);
  EXPECT_NEAR(NumVar("sp"), 5.0f, 1e-5f);
  const VM::VMObject* pos = VM::GetTable(Var("pos"));
  ASSERT_NE(pos, nullptr);
  V_t at;
  float angle = -1.0f;
  DScriptMgr::Table2PosAngle(pos, &at, &angle);
  EXPECT_NEAR(at.x, p->mPos.x, 1e-4f);
  EXPECT_NEAR(at.z, p->mPos.z, 1e-4f);
  EXPECT_EQ(angle, 0.0f);
  EXPECT_TRUE(VM::Truth(Var("there")));
  EXPECT_TRUE(VM::Truth(Var("same")));

  // Values that are no entries: a number reads 0.0 quietly, a name is refused.
  struct Bad {
    const char* call;
    bool line;
  } bads[] = {
      {"x = aidbentry_awareness_vision(5)", false}, {"x = aidbentry_awareness_global(nil)", false},
      {"x = aidbentry_awareness_vision('guard')", true}, {"x = aidbentry_range('guard')", true},
      {"x = aidbentry_speed(5)", true},
  };
  for (const Bad& b : bads) {
    mConsole->Clear();
    VM::ForgetRepeatedErrors();
    Run(b.call, a);
    EXPECT_EQ(NumVar("x"), 0.0f) << b.call;
    EXPECT_EQ(mConsole->Contains("names no world database entry in use"), b.line) << b.call << mConsole->Text();
  }

  // A lock count past its highest is refused, not wrapped to 0.
  const u8 held = e->mLockCount;
  while (e->mLockCount < 0xFF) e->Lock();
  mConsole->Clear();
  e->Lock();
  EXPECT_EQ(e->mLockCount, 0xFF);
  EXPECT_TRUE(mConsole->Contains("lock refused")) << mConsole->Text();
  while (e->mLockCount > held) e->UnLock();

  // Held by a goal as well, dropped by the database: it reports nothing of its thing; the
  // script's lock and two unlocks return the slot at the second; more are refused.
  e->Lock();
  a->mWorldDb.DBEntryRemove(e);
  EXPECT_EQ(e->mLockCount, 1);
  Run("there = aidbentry_tstobj(e) pos = aidbentry_position(e) obj = aidbentry_object(e) aidbentry_lock(e) "
      "aidbentry_unlock(e)",
      a);
  EXPECT_FALSE(VM::Truth(Var("there")));
  EXPECT_TRUE(IsNil("pos"));
  EXPECT_TRUE(IsNil("obj"));
  EXPECT_EQ(AiWorldDbEntry::FromUserData(toGuest(e)), e);
  EXPECT_EQ(e->mLockCount, 1);
  Run("aidbentry_unlock(e)", a);
  EXPECT_EQ(AiWorldDbEntry::FromUserData(toGuest(e)), nullptr);
  EXPECT_EQ(InUse(), 0);
  const char* refused[] = {"aidbentry_unlock(e)", "aidbentry_lock(e)", "aidbentry_unlock('guard')",
                           "aidbentry_unlock(12345)"};
  for (const char* call : refused) {
    mConsole->Clear();
    VM::ForgetRepeatedErrors();
    Run(call, a);
    EXPECT_EQ(mConsole->Contains("names no world database entry in use"), std::strcmp(call, "aidbentry_unlock(12345)") != 0)
        << call << mConsole->Text();
    EXPECT_EQ(InUse(), 0) << call;
  }

  // Created entries belong to no database and are held once by the script.
  SetTable("car", mCar.GetNomvexTable());
  mConsole->Clear();
  VM::ForgetRepeatedErrors();
  Run("a1 = aidbentry_createperson(person) a2 = aidbentry_createvehcile(car) a3 = aidbentry_createperson(5) "
      "a4 = aidbentry_createvehcile(person) a5 = aidbentry_createhotspot('nowhere')",
      a);
  AiWorldDbEntry* made[] = {EntryVar("a1"), EntryVar("a2")};
  const s8 kinds[] = {AiWorldDbEntry::kKindPerson, AiWorldDbEntry::kKindVehicle};
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(made[i], nullptr) << i;
    EXPECT_EQ(made[i]->mKind, kinds[i]);
    EXPECT_EQ(made[i]->mLockCount, 1);
    EXPECT_EQ(made[i]->mRange, 100.0f);
    EXPECT_EQ(made[i]->mFlags, 0);
  }
  EXPECT_EQ(made[0]->mpObject, p);
  EXPECT_EQ(made[0]->mpContainer, p->mpContainer);
  EXPECT_EQ(made[1]->mpObject, &mCar);
  EXPECT_TRUE(IsNil("a3") && IsNil("a4") && IsNil("a5"));
  for (const char* text : {"AiWorldDbEntryScript::DCreatePersonEntry -> ERROR: No personsim found entry not created!",
                           "AiWorldDbEntryScript::DCreateVehicleEntry -> ERROR: No vehicle found entry not created!",
                           "AiWorldDbEntryScript::DCreateHotSpotEntry -> ERROR: Component ["}) {
    EXPECT_TRUE(mConsole->Contains(text)) << text << "\n" << mConsole->Text();
  }
  EXPECT_EQ(InUse(), 2);
  Run("aidbentry_unlock(a1) aidbentry_unlock(a2)", a);
  EXPECT_EQ(InUse(), 0);

  // The pool holds 600 entries for everyone: the 601st is not made.
  std::vector<AiWorldDbEntry*> all;
  const V_t zero = {0, 0, 0};
  for (int i = 0; i < AiWorldDbEntry::kPoolSize; ++i) {
    AiWorldDbEntry* x = AiWorldDbEntry::Create(AiWorldDbEntry::kKindOther, 1.0f, nullptr, &zero);
    ASSERT_NE(x, nullptr) << i;
    x->Lock();
    all.push_back(x);
  }
  mConsole->Clear();
  EXPECT_EQ(AiWorldDbEntry::Create(AiWorldDbEntry::kKindOther, 1.0f, nullptr, &zero), nullptr);
  EXPECT_TRUE(mConsole->Contains("all 600 entries are in use")) << mConsole->Text();
  // A person entering now is not perceived, and nothing breaks.
  PersonSim* late = Person("attractor", Along(a, feet, 0, 0, 7));
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(a->mWorldDb.NumEntries(), 0);
  for (AiWorldDbEntry* x : all) x->UnLock();
  EXPECT_EQ(InUse(), 0);
}

// The entry component: registered with its parameter table, switched by its start and stop
// messages, and its on flag saved, loaded and reset.
TEST_F(PerceptionTest, EntryComponentMessagesAndPersistence) {
  ComponentFactory* f = ComponentFactoryMgr::FindFactory(AiWorldDbEntryComponent::kType);
  ASSERT_EQ(f, &gAiWorldDbEntryCompFact);
  EXPECT_EQ(aAiWorldDbEntryComponentStructDesc[3].type, (u32)kParamFloat);
  EXPECT_EQ(aAiWorldDbEntryComponentStructDesc[3].offset, 12u);
  u8 params[AiWorldDbEntryComponent::kParamBytes] = {};
  be_store<u32>(params + 0, 1);
  be_store<u32>(params + 4, 0x1111);
  be_store<u32>(params + 8, 0x2222);
  Component* made = f->CreateComponent(7, nullptr, params);
  ASSERT_NE(made, nullptr);
  auto* c = static_cast<AiWorldDbEntryComponent*>(made);
  EXPECT_EQ(c->GetType(), AiWorldDbEntryComponent::kType);
  c->PersistenceReset();
  EXPECT_EQ(c->mOn, 1u);
  struct Step {
    int msg;
    u32 on;
  } steps[] = {{0x2222, 0}, {0x2222, 0}, {0x3333, 0}, {0x1111, 1}, {0x1111, 1}, {0x2222, 0}};
  for (const Step& s : steps) {
    c->Message(s.msg);
    EXPECT_EQ(c->mOn, s.on) << std::hex << s.msg;
  }
  u8 block[8] = {};
  for (u32 on : {1u, 0u}) {
    c->mOn = on;
    EXPECT_EQ(c->PersistenceSave(block), block + 4);
    EXPECT_EQ(be_load<u32>(block), on);
    c->mOn = 1 - on;
    EXPECT_EQ(c->PersistenceLoad(block), block + 4);
    EXPECT_EQ(c->mOn, on);
  }
  be_store<u32>(block, 0x100);  // any word other than 0 is on
  c->PersistenceLoad(block);
  EXPECT_EQ(c->mOn, 1u);
  be_store<u32>(params, 0);
  auto* off = static_cast<AiWorldDbEntryComponent*>(f->CreateComponent(8, nullptr, params));
  ASSERT_NE(off, nullptr);
  off->mOn = 1;
  off->PersistenceReset();
  EXPECT_EQ(off->mOn, 0u);
  delete off;
  delete c;
}

// Hotspots the agent perceives through their triggers: interest falling with the distance
// to the stand position over the hotspot's value, found by a position in their area while
// on and not entered, and made into entries by name. And factions added to the listener
// (heard from the next update on), and a frozen agent's listener letting every entry go.
TEST_F(PerceptionScriptTest, HotspotsFactionChangesAndFreezing) {
  const char* kCover = R"(<archetypes>
  <archetype name="cover" persistent="false">
    <component name="trigger" type="trigger">
      <bool name="isactive" value="true"/>
      <float name="range" value="1"/>
      <list name="0xCEE85D67"><item value="enemies"/></list>
    </component>
    <component name="hotspot" type="hotspot">
      <bool name="isactive" value="true"/>
      <float name="angleleft" value="90"/>
      <float name="angleright" value="45"/>
      <float name="rangemax" value="5"/>
      <float name="rangemin" value="1"/>
      <float name="heightmax" value="2"/>
      <float name="heightmin" value="-1"/>
      <float name="0x48730431" value="8"/>
      <markmtx name="personpos" pos="0 0 1" quat="0 0 0 1"/>
    </component>
  </archetype>
</archetypes>)";
  ArchetypeMgr::ParseFile(kCover, (int)std::strlen(kCover));
  mClass.enemiesObjects = kTriggerHotSpot;  // persons only once added below
  AiNpc* a = Agent({0, 0, 0});
  ASSERT_NE(a, nullptr);
  const V_t feet = a->mVars.mpPerson->mPos;
  Mtx_t m = ContainerTest::At(feet.x + 6, feet.y, feet.z);
  ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, (int)containertest::Name("cover"), 1,
                                                                 (int)containertest::Name("cover1"), 0, nullptr);
  ASSERT_NE(c, nullptr);
  // Deleted before the trigger manager goes, whatever happens below.
  struct Gone {
    ComponentContainer* c;
    ~Gone() {
      c->Release();
      ComponentContainerMgr::Update(kStep);
    }
  } gone{c};
  auto* h = static_cast<HotspotComponent*>(c->GetComponentByType(HotspotComponent::kType));
  ASSERT_NE(h, nullptr);
  Think(a);
  ASSERT_EQ(a->mWorldDb.NumEntries(), 1);
  AiWorldDbEntry* e = a->mWorldDb.mpFirst;
  EXPECT_EQ(e->mKind, AiWorldDbEntry::kKindHotspot);
  EXPECT_EQ(e->Hotspot(), h);
  const float d = std::sqrt(36.0f + 1.0f);
  EXPECT_NEAR(e->mRange, d, 1e-4f);
  EXPECT_NEAR(e->mGlobal, 1.0f - (d + 0.01f) / 8.0f, 1e-5f);

  const V_t inside = {feet.x + 6, feet.y, feet.z + 3}, behind = {feet.x + 6, feet.y, feet.z - 3};
  SetTable("inside", DScriptMgr::PosAngle2Table(&inside, 0.0f));
  SetTable("behind", DScriptMgr::PosAngle2Table(&behind, 0.0f));
  struct Case {
    const char* call;
    bool found;
  } cases[] = {
      {"r = aidb_find_hotspot(inside, 0.2)", true},
      {"r = aidb_find_hotspot(inside, 0.3)", false},
      {"r = aidb_find_hotspot(behind, 0)", false},
  };
  for (const Case& k : cases) {
    Run(k.call, a);
    EXPECT_EQ(EntryVar("r"), k.found ? e : nullptr) << k.call;
  }
  h->Enter();
  Run("r = aidb_find_hotspot(inside, 0)", a);
  EXPECT_TRUE(IsNil("r"));
  h->mEntered = 0;
  h->mOn = 0;
  Run("r = aidb_find_hotspot(inside, 0)", a);
  EXPECT_TRUE(IsNil("r"));
  h->mOn = 1;

  // By name: a new entry for the hotspot of that object.
  Run("r = aidbentry_createhotspot('cover1')", a);
  AiWorldDbEntry* made = EntryVar("r");
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, e);
  EXPECT_EQ(made->Hotspot(), h);
  EXPECT_EQ(made->mpContainer, c);
  EXPECT_EQ(made->mLockCount, 1);
  EXPECT_EQ(made->mRange, 100.0f);
  ASSERT_NE(made->GetPosition(), nullptr);
  EXPECT_NEAR(made->GetPosition()->z, feet.z + 1, 1e-5f);
  made->UnLock();

  // Persons are heard once the added bit is applied by an update.
  PersonSim* enemy = Person("attractor", Along(a, feet, 0, 0, 4));
  ASSERT_NE(enemy, nullptr);
  Think(a);
  EXPECT_EQ(EntryOf(a->mWorldDb, enemy), nullptr);
  a->mWorldDb.AddFactions(1, kTriggerPerson);
  EXPECT_EQ(a->mWorldDb.mpListener->maMasks[1].active, kEnemiesGroup | kTriggerHotSpot);
  EXPECT_EQ(a->mWorldDb.mFlags, AiWorldDb::kFlagFactionsChanged);
  a->mWorldDb.Update();
  EXPECT_NE(EntryOf(a->mWorldDb, enemy), nullptr);
  EXPECT_EQ(a->mWorldDb.mFlags, 0);

  // Frozen, the agent hears nothing: its entries go; unfrozen, they come back.
  a->Freeze();
  EXPECT_EQ(a->mWorldDb.NumEntries(), 0);
  a->UnFreeze();
  EXPECT_EQ(a->mWorldDb.NumEntries(), 2);
}

}  // namespace
