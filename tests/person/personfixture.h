// Fixture of the person tests: the object model with the archetypes every person
// carries, the test disc's persons and bodies, a physics world, the trigger manager and
// the player manager, and a pool of person records in console memory. The state table is
// restored after each test, so tests may fill its rows.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "anim/animtable.h"
#include "anim/character.h"
#include "anim/characterdesc.h"
#include "anim/skelanimcache.h"
#include "core/input.h"
#include "core/memdelay.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "platform/physkit/hkshape.h"
#include "player/playermgr.h"
#include "render/gl.h"
#include "resources/descmgr.h"
#include "tests/objects/containertestutil.h"
#include "tests/support/fixedbody.h"
#include "tests/person/persondisc.h"

namespace persontest {

constexpr float kStep = 1.0f / 60.0f;

// A player input over a controller record of its own: the person's rumble reaches the record.
struct RumbleInput {
  Input record;
  PlayerInput input;
  RumbleInput() {
    Input_Init(&record, kInputTypeRemote, 0);
    input.SetInput(&record);
  }
  bool Rumbled() const { return record.rumbleTime > 0.0f; }
};

class PersonFixture : public containertest::ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    Mem_InitMainHeaps();
    wiiglInit();
    MemDelay_New(&mFreeJob, nullptr);
    QornRand_Seed(5);
    const char* missing = LoadPersonDisc();
    ASSERT_EQ(missing, nullptr) << "the test disc's " << missing << " is missing or refused";
    HavokPhysics::Create();
    TriggerMgr::Create((int)0xF8000000, 0x0001FFFF, nullptr, nullptr);
    PlayerMgr::Create();
    mPersons = new PersonSim[kPersons];  // in console memory, as the manager's pools
    ASSERT_NE(mPersons, nullptr);
    std::memcpy(mSavedTable, PersonSim::maFuncTable, sizeof mSavedTable);
    mBaseContainers = CountContainers();
  }
  void TearDown() override {
    for (int i = 0; mPersons && i < kPersons; ++i)
      if (mPersons[i].mActive) mPersons[i].Destroy();
    delete[] mPersons;
    PlayerMgr::Destroy();
    TriggerMgr::Destroy();
    HavokPhysics::Destroy();
    SkelAnimCache::Destroy();
    AnimTableMgr::Destroy();
    DescMgr::Destroy();
    MemDelay_Clean(&mFreeJob, mFreeJob.userData);
    std::memcpy(PersonSim::maFuncTable, mSavedTable, sizeof mSavedTable);
    ContainerTest::TearDown();
  }

  static const PersonSimDesc* Desc(const char* name) {
    auto* d = static_cast<const PersonSimDesc*>(DescMgr::FindName(name, (int)kPersonSimDescType));
    EXPECT_NE(d, nullptr) << name;
    return d;
  }
  static const CharacterDesc* Body() {
    return static_cast<const CharacterDesc*>(DescMgr::FindName("personbody", (int)kCharacterDescType));
  }
  struct Args {
    V_t pos = {0, 0, 0};
    float angle = 0.0f;
    const CharacterDesc* body = nullptr;
    Vehicle* vehicle = nullptr;
    int seat = -1;
    int zoneBody = 1;
    int player = 0;
  };
  // Brings the record to life with the disc's body animation table, physical.
  static void Create(PersonSim* p, const char* desc, const Args& a) {
    p->Create(&a.pos, a.angle, Desc(desc), a.body, (int)Str_Crc32("animtable_body"), 0, 0, a.vehicle, a.seat, 1,
              a.zoneBody, a.player, nullptr, nullptr, 0);
  }
  PersonSim* Make(int slot, const char* desc, const Args& a) {
    Create(&mPersons[slot], desc, a);
    return &mPersons[slot];
  }
  PersonSim* Make(int slot, const char* desc) { return Make(slot, desc, Args{}); }

  static int CountContainers() {
    int n = 0;
    for (ComponentContainer* c = ComponentContainerMgr::GetFirstContainer(); c; c = c->GetNext()) ++n;
    return n;
  }
  static u32 TriggerMask(ComponentContainer* c) {
    auto* t = c ? static_cast<TriggerComponent*>(c->GetComponentByType(TriggerComponent::kType)) : nullptr;
    EXPECT_NE(t, nullptr);
    return t ? t->mActiveMask : 0;
  }
  // A fixed box of the given half extents in the world, which keeps it.
  static hkRigidBody* AddFixedBox(V_t centre, V_t half) {
    return AddFixedBody(new hkBoxShape(hkVector4{half.x, half.y, half.z, 0}, 0.0f), centre);
  }
  // n frames of the world and the person.
  static void Frames(PersonSim* p, int n) {
    for (int i = 0; i < n; ++i) {
      HavokPhysics::Update(kStep);
      p->Update(kStep);
    }
  }
  // One step of the person's current state alone, as the update runs it. The row's function
  // is taken into a local first, as the update does: with the bounds check on, GCC 12 computes
  // the index of `(p->*table[i].fn)()` only on the branch for virtual functions and indexes
  // the table with an uninitialised one on the other (at -O0 that is garbage).
  static void StateStep(PersonSim* p, float dt = kStep) {
    p->mDt = dt;
    p->mRequestedState = -1;
    const auto state = PersonSim::maFuncTable[p->mState].state;
    (p->*state)();
  }
  static void Steps(int n) {
    for (int i = 0; i < n; ++i) {
      HavokPhysics::Update(kStep);
      TriggerMgr::Update(kStep);
    }
  }

  static constexpr int kPersons = 4;
  Job mFreeJob = {};
  PersonSim* mPersons = nullptr;
  int mBaseContainers = 0;
  PersonSim::StateRow mSavedTable[PersonSim::kNumStates];
};

}  // namespace persontest
