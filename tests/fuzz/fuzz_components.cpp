// Every component type the game registers, over fuzzed parameter blocks: the input's first
// byte picks the type, the bytes after it are the parameter block (zeros past the input; list
// fields, which a loader always makes, are left empty) and what follows the block is a chain
// of property records. The component is made on an object of its own, reads its records
// (LoadParams), starts (Init), runs frames, takes messages, draws, saves and loads its state,
// and is deleted with its object.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bigendian.h"
#include "core/gameroot.h"
#include "core/job.h"
#include "core/memdelay.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "core/qornrand.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "physics/eventmgr.h"
#include "physics/havokphysics.h"
#include "physics/pathmgr.h"
#include "physics/triggermgr.h"
#include "platform/os/os.h"
#include "render/decalmgr.h"
#include "render/gl.h"
#include "render/rendermgr.h"
#include "resources/descmgr.h"
#include "script/dscriptmgr.h"
#include "tests/fuzz/objectfuzz.h"
#include "tests/resources/streamrecords.h"

namespace {

struct Type {
  u32 crc;
  const ArchetypeMgr::ComponentType* t;
};
std::vector<Type> gTypes;
Archetype* gHost;
Job gFreeJob = {};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  objectfuzz::Init();
  Game_RegisterDesc();
  HavokPhysics::Init();
  HavokPhysics::Create();
  EventMgr::Create();
  TriggerMgr::Create((int)0xF8000000, 0x0001FFFF, nullptr, nullptr);
  DecalMgr::Create();
  PathMgr::Create();
  wiiglInit();
  MemDelay_New(&gFreeJob, nullptr);
  RenderMgr_New();
  QornRand_Seed(1234);
  static StreamRecords stream;  // named records (meshes, shapes) come from data sets; none are there
  objectfuzz::Objects("<archetypes><archetype name=\"host\" persistent=\"false\"/></archetypes>");
  gHost = ArchetypeMgr::Find((int)Str_NameCrc("host"));
  ArchetypeMgr::ForEachComponentType(
      [](u32 crc, const ArchetypeMgr::ComponentType* t, void*) { gTypes.push_back({crc, t}); }, nullptr);
  std::sort(gTypes.begin(), gTypes.end(), [](const Type& a, const Type& b) { return a.crc < b.crc; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096 || gTypes.empty() || !gHost) return 0;
  const Type& type = gTypes[data[0] % gTypes.size()];
  ++data, --size;
  const u32 blockBytes = type.t->size > 0 ? (u32)type.t->size : 0;
  std::vector<u8> block(blockBytes + 4, 0);
  const size_t taken = std::min<size_t>(size, blockBytes);
  if (taken) std::memcpy(block.data(), data, taken);
  for (int i = 0; i < type.t->count; ++i) {
    const ComponentStructDescEntry& e = type.t->table[i];
    if ((e.type == kParamList || e.type == kParamTable || e.type == kParamConverted) && e.offset + 4 <= blockBytes)
      be_store<u32>(block.data() + e.offset, 0);
  }
  // The property records, 4-byte aligned in console memory as a rom instance holds them.
  const size_t chainBytes = size - taken;
  u8* chain = chainBytes >= 8 ? static_cast<u8*>(_Mem_AllocAlign((u32)chainBytes, 2)) : nullptr;
  const ComponentHeader* first = nullptr;
  if (chain) {
    std::memcpy(chain, data + taken, chainBytes);
    first = ComponentHeader_CheckChain(chain, (u32)chainBytes);
  }

  Mtx_t m;
  Corvanth::Math::Identity(&m);
  m.m[12] = 1.0f, m.m[13] = 2.0f, m.m[14] = 3.0f;
  ComponentContainer* host =
      new ComponentContainerGeneral(&m, gHost, nullptr, nullptr, (int)Str_NameCrc("fuzzed"), nullptr, 1, 0, 0, 0);
  host->Lock();
  Component* c = ComponentFactoryMgr::CreateComponent((int)Str_NameCrc("part"), (int)type.crc, host, block.data());
  if (c) {
    if (first) c->LoadParams(first, 0);
    c->Init();
    const u32 msg = blockBytes >= 8 ? be_load<u32>(block.data() + 4) : 0;
    for (int frame = 0; frame < 3; ++frame) {
      HavokPhysics::Update(1.0f / 60.0f);
      c->Update(1.0f / 60.0f);
      c->Message(frame == 0 ? (int)msg : frame == 1 ? (int)be_load<u32>(block.data()) : 0);
      c->Render(frame & 1);
    }
    const int bytes = c->PersistenceSize();
    if (bytes > 0 && bytes < (1 << 20)) {
      std::vector<u8> saved((size_t)bytes + 16, 0xA5);
      if (static_cast<u8*>(c->PersistenceSave(saved.data())) != saved.data() + bytes) __builtin_trap();
      if (static_cast<u8*>(c->PersistenceLoad(saved.data())) != saved.data() + bytes) __builtin_trap();
    }
    c->PersistenceReset();
    c->IsDead();
    delete c;
  }
  ComponentContainerMgr::PreDeleteContainer(host);
  delete host;
  if (chain) Mem_Free(chain);
  // Two runs of the delayed-free job: what was handed over is freed.
  MemDelay_Run(&gFreeJob, gFreeJob.userData);
  MemDelay_Run(&gFreeJob, gFreeJob.userData);
  return 0;
}
