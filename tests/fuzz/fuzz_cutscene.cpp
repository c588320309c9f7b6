// Cut-scenes over arbitrary property records: the input is the chain of component records
// of a placed object (kind-0 records begin components, by type: a cut-scene, its actors,
// anything else), read as a rom instance's records are. The object is made with the
// cut-scene player and the player manager of a level; its scene is started, run for frames
// with its actors, given its messages, stopped, saved and loaded, and deleted.
#include <cstdint>
#include <cstring>
#include <vector>

#include "components/presentation/cutscenecomponents.h"
#include "core/bigendian.h"
#include "core/gameroot.h"
#include "core/input.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "game/cutsceneingame.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "objects/components.h"
#include "platform/os/os.h"
#include "player/playermgr.h"
#include "script/dscriptmgr.h"
#include "tests/fuzz/objectfuzz.h"
#include "tests/resources/streamrecords.h"
#include "ui/overlay.h"

namespace {

Archetype* gHost;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  objectfuzz::Init();
  Game_RegisterDesc();
  Overlay::Create();
  PlayerMgr::Create();
  CutSceneInGameMgr::Create();
  static StreamRecords stream;  // placements are rom instances of data sets; none are there
  objectfuzz::Objects("<archetypes><archetype name=\"scene\" persistent=\"false\"/></archetypes>");
  gHost = ArchetypeMgr::Find((int)Str_NameCrc("scene"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 8192 || !gHost) return 0;
  // The records, 4-byte aligned in console memory as a rom instance holds them.
  u8* chain = static_cast<u8*>(_Mem_AllocAlign((u32)size, 2));
  if (!chain) return 0;
  std::memcpy(chain, data, size);
  const ComponentHeader* first = ComponentHeader_CheckChain(chain, (u32)size);

  Mtx_t m;
  Corvanth::Math::Identity(&m);
  auto* object =
      new ComponentContainerGeneral(&m, gHost, nullptr, nullptr, (int)Str_NameCrc("intro"), nullptr, 1, 0, 0, 0);
  object->Lock();
  object->Init(first);
  auto* scene = static_cast<CutsceneComponent*>(object->GetComponentByType(CutsceneComponent::kType));
  Input pad = {}, pad2 = {};
  pad.connected = 1;
  if (scene) {
    CutSceneInGameMgr::Start(scene);
    scene->Message((int)scene->Word(CutsceneComponent::kAtStartMsg));
  }
  for (int frame = 0; frame < 8; ++frame) {
    ComponentFactoryMgr::Update(1.0f / 60.0f);
    CutSceneInGameMgr::Update(&pad, &pad2, 1.0f / 60.0f);
    if (frame == 4) pad.pressed = 0xFFFF;  // every button: a skip where one is offered
    if (frame == 5) pad.pressed = 0;
  }
  for (int i = 0; i < object->GetNumComponents(); ++i) {
    Component* c = object->GetComponent((unsigned)i);
    if (c->GetType() == ActorComponent::kType) {
      auto* actor = static_cast<ActorComponent*>(c);
      int n = 0;
      actor->Anims(&n);
      actor->Voices(&n);
      actor->Message((int)actor->Word(ActorComponent::kAtOptionOnMsg));
    }
  }
  if (scene) scene->Message((int)scene->Word(CutsceneComponent::kAtStopMsg));
  CutSceneInGameMgr::Stop(1, nullptr);
  const int bytes = object->PersistenceSize();
  if (bytes > 0 && bytes < (1 << 20)) {
    std::vector<u8> saved((size_t)bytes);
    object->PersistenceSave(saved.data());
    object->PersistenceLoad(saved.data());
  }
  object->PersistenceReset();
  ComponentContainerMgr::PreDeleteContainer(object);
  delete object;
  Mem_Free(chain);
  return 0;
}
