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
#include "core/memdelay.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "objects/surfacepropertiescomponent.h"
#include "person/personsim.h"
#include "person/personsimdesc.h"
#include "physics/havokphysics.h"
#include "physics/triggercomponent.h"
#include "physics/triggermgr.h"
#include "player/playermgr.h"
#include "render/gl.h"
#include "resources/descmgr.h"
#include "tests/objects/containertestutil.h"

namespace persontest {

constexpr float kStep = 1.0f / 60.0f;

inline std::string DiscFile(const char* name) {
  std::ifstream in(std::string(Z_TEST_DISC) + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PersonFixture : public containertest::ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    Mem_InitMainHeaps();
    wiiglInit();
    MemDelay_New(&mFreeJob, nullptr);
    QornRand_Seed(5);
    SurfacePropertiesComponentFactory::Instance().Create();
    const std::string at = DiscFile("/data/objects/person.at");
    ASSERT_FALSE(at.empty()) << "the test disc's person.at is missing";
    ArchetypeMgr::ParseFile(at.data(), (int)at.size());
    DescMgr::Create(kDescMgrHeapSize);
    AnimTableDesc_Register();
    CharacterDesc_Register();
    PersonSimDesc_Register();
    for (const char* f : {"/data/chars/charbody.ddf", "/data/chars/personlife.ddf"}) {
      const std::string ddf = DiscFile(f);
      ASSERT_FALSE(ddf.empty()) << f;
      DescMgr::AddXML(ddf.data(), (int)ddf.size(), 5);
    }
    DescMgr::Fixup();
    AnimTableMgr::Create();
    const std::string wii = DiscFile("/data/anims/chartest.wii");
    ASSERT_FALSE(wii.empty());
    Dataset* ds = LoadDataset(vaps::ByteVec(wii.begin(), wii.end()));
    ASSERT_NE(ds, nullptr);
    Dataset_Fixup(ds, nullptr);
    DatabaseEntry* entry = DatabaseEntry_New(0, DB_ENTRY_DATASET, ds, "chartest");
    ASSERT_NE(entry, nullptr);
    List_AddTail(&DB_pDB->mpDatabase->loaded, &entry->node);
    SkelAnimCache::Create();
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
