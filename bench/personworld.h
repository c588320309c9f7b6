// The engine's services the persons of the benchmarks stand on: the streams, the data base,
// the script machine, the object model, physics, triggers and players, with the test disc's
// persons and bodies (the includer defines Z_TEST_DISC and has made the heaps).
#pragma once
#include <cstdio>

#include "anim/animtable.h"
#include "anim/skelanimcache.h"
#include "core/memdelay.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "physics/havokphysics.h"
#include "physics/triggermgr.h"
#include "player/playermgr.h"
#include "render/gl.h"
#include "resources/db.h"
#include "resources/descmgr.h"
#include "resources/streammgr.h"
#include "script/dscriptmgr.h"
#include "tests/person/persondisc.h"

namespace benchpersons {

struct World {
  Job freeJob = {};
  bool ok = false;

  World() {
    static StreamMgr::DataTypeInfo table[kStreamNumTypes] = {{200, 36}, {200, 40}, {200, 232}, {200, 36},
                                                             {50, 40},  {20, 36},  {200, 64},  {20, 36}};
    StreamMgr::Create(64, 64, table);
    DB_New(nullptr, nullptr);
    DScriptMgr::Create();
    ArchetypeMgr::Create();
    ComponentFactoryMgr::Create();
    ComponentContainerMgr::Create();
    wiiglInit();
    MemDelay_New(&freeJob, nullptr);
    QornRand_Seed(5);
    if (const char* missing = persontest::LoadPersonDisc()) {
      std::printf("persons: the test disc's %s is missing or refused\n", missing);
      return;
    }
    HavokPhysics::Create();
    TriggerMgr::Create((int)0xF8000000, 0x0001FFFF, nullptr, nullptr);
    PlayerMgr::Create();
    ok = true;
  }
  ~World() {
    PlayerMgr::Destroy();
    TriggerMgr::Destroy();
    HavokPhysics::Destroy();
    SkelAnimCache::Destroy();
    AnimTableMgr::Destroy();
    DescMgr::Destroy();
    MemDelay_Clean(&freeJob, freeJob.userData);
    ComponentContainerMgr::Destroy();
    ComponentFactoryMgr::Destroy();
    ArchetypeMgr::Destroy();
    DScriptMgr::Destroy();
    DB_Delete();
    StreamMgr::Destroy();
  }
};

}  // namespace benchpersons
