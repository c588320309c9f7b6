// Any bytes as a rom instance record: a record that passes the loader's check becomes a
// game object over the archetype it names, whose property records override the
// archetype's component entries and add components of their own. Every parameter block
// is read through (lists included), and deleting the object gives its heap back whole.
#include <cstdint>
#include <cstring>

#include "core/bigendian.h"
#include "core/guest.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "resources/rominstance.h"
#include "resources/rominstancestr.h"
#include "script/dscriptmgr.h"
#include "tests/fuzz/paramtable.h"
#include "tests/resources/streamrecords.h"

namespace {

using namespace fuzzparams;

volatile u32 gSink;

// Archetype "x": components of both types with values; "y": none.
const char* kArchetypes = R"(<archetypes>
  <archetype name="x" persistent="false">
    <component name="a" type="t"><int name="c" value="3"/><float name="b" value="1.5"/></component>
    <component name="b" type="u"><float name="v" value="2"/></component>
  </archetype>
  <archetype name="y" persistent="false"/>
</archetypes>)";

template <u32 kBlock, ComponentStructDescEntry* kTable, int kCount>
class Part : public Component {
 public:
  explicit Part(u32 type) : mType(type) {}
  int GetType() override { return (int)mType; }
  void LoadParams(const ComponentHeader* first, int) override { Component_InitStruct(mParams, first, kCount, kTable); }
  void ReadAll() const {
    for (u8 b : mParams) gSink = gSink + b;
    for (int i = 0; i < kCount; ++i) {
      const ComponentStructDescEntry& e = kTable[i];
      if (e.type != kParamList && e.type != kParamTable) continue;
      const void* list = fromGuest<void>(be_load<u32>(mParams + e.offset));
      if (!list) continue;
      const u32 count = be_load<u32>(list);
      const u32 item = e.type == kParamList ? 4 : e.size;
      const u8* items = static_cast<const u8*>(list) + 4;
      for (u64 k = 0; k < (u64)count * item; ++k) gSink = gSink + items[k];
    }
  }
  u8 mParams[kBlock];
  u32 mType;
};
typedef Part<kAllBlock, gAll, kAllCount> BigPart;
typedef Part<kSmallBlock, gSmall, 1> SmallPart;

template <class P>
class PartFactory : public ComponentFactory {
 public:
  PartFactory(const char* type, u32 block, ComponentStructDescEntry* table, int count)
      : mType(CrcLower(type)), mBlock(block), mTable(table), mCount(count) {}
  void Create() override {
    ComponentFactory::Create();
    ComponentFactoryMgr::Register((int)mType, this);
    ArchetypeMgr::RegisterComponent((int)mType, mBlock, mTable, mCount);
  }
  Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
    P* p = new P(mType);
    if (!p) return nullptr;
    p->mName = (u32)name;
    p->mpContainer = container;
    CopyParams(p->mParams, params, mBlock);
    return p;
  }
  u32 mType, mBlock;
  ComponentStructDescEntry* mTable;
  int mCount;
};
PartFactory<BigPart> gBig("t", kAllBlock, gAll, kAllCount);
PartFactory<SmallPart> gSmallFactory("u", kSmallBlock, gSmall, 1);

Heap* gHeap;
u32 gEmpty;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  OSInit();
  Mem_InitMainHeaps();
  OSSetReportQuiet(true);
  DScriptMgr::Create();
  ArchetypeMgr::Create();
  ComponentFactoryMgr::Create();
  ComponentContainerMgr::Create();
  gBig.Create();
  gSmallFactory.Create();
  ArchetypeMgr::ParseFile(kArchetypes, (int)std::strlen(kArchetypes));
  static StreamRecords stream;  // rom instances come from data sets
  gHeap = Heap_NewInMem2(4u << 20, "Fuzz Rom Instances", 3);
  gEmpty = Heap_FreeBytes(gHeap);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(RomInstance) || size > (1u << 16)) return 0;
  {
    HeapScope scope(gHeap);
    // The record in a loaded data set, as the loader keeps it, and no larger than the input.
    const RomInstance* ri = reinterpret_cast<const RomInstance*>(data);
    const u32 name = be_load<u32>(data);
    const int group = RomInstance_Check(ri, (u32)size)
                          ? 0
                          : StreamRecords::AddDataset(kSectionInstances, name, vaps::ByteVec(data, data + size));
    RomInstanceStr* taken = group ? RomInstanceStr::Create(name, 0, 0) : nullptr;
    if (taken && taken->RomInstance()) {
      RomInstanceStr& entry = *taken;
      ri = entry.RomInstance();
      Mtx_t m;
      Corvanth::Math::Identity(&m);
      ComponentContainer* c = new ComponentContainerGeneral(&m, ArchetypeMgr::Find((int)(u32)ri->archetype), &entry,
                                                            nullptr, (int)(u32)ri->name, nullptr, 1, 0, 0, 0);
      if (c) {
        for (int i = 0; i < c->GetNumComponents(); ++i) {
          Component* part = c->GetComponent(i);
          // Only this target's own parts are read back; the engine's own component types,
          // linked in beside them, can be named by an archetype too.
          if (part->GetType() == (int)gBig.mType)
            static_cast<BigPart*>(part)->ReadAll();
          else if (part->GetType() == (int)gSmallFactory.mType)
            static_cast<SmallPart*>(part)->ReadAll();
        }
        ComponentContainerMgr::PreDeleteContainer(c);
        delete c;
      }
      if (entry.GetRefCount() != 1) __builtin_trap();
    }
    if (taken) taken->Delete(0);
    if (group) DB_Flush(group);
  }
  if (Heap_FreeBytes(gHeap) != gEmpty) __builtin_trap();
  return 0;
}
