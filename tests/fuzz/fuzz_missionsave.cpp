// The records of a loaded save and their users: the input is the image of the mission store
// (its length in the first two bytes) and of the game store, as a save file holds them. Both
// are loaded and committed as the last checkpoint, and the mission starts from them: the
// mission named by the game record is made and started (checkpoint record, saved tables),
// the dead-agent list is asked and added to, a persistent object loads its saved state, a
// checkpoint is written, and the mission is abandoned to the hub's state.
#include <cstdint>
#include <cstring>

#include "ai/aimanager.h"
#include "core/qorncrc32.h"
#include "core/qornheap.h"
#include "game/mission.h"
#include "objects/archetypes.h"
#include "objects/component.h"
#include "objects/componentcontainer.h"
#include "objects/persistencemgr.h"
#include "platform/os/os.h"
#include "player/playermgr.h"
#include "resources/descmgr.h"
#include "save/gamestate.h"
#include "save/mcmgr_wii.h"
#include "script/dscriptmgr.h"
#include "tests/fuzz/objectfuzz.h"
#include "ui/overlay.h"

namespace {

const char kDescriptors[] = R"(<?xml version="1.0"?>
<descriptors>
  <mission name="mission_a">
    <main startup="a_startup" update="a_update"/>
    <settings globalsaveid="global_a"/>
    <checkpoint marker="start_a" savename="save_a0"/>
    <checkpoint marker="start_a1" savename="save_a1"/>
  </mission>
  <mission name="mission_hub">
    <settings ishub="true"/>
    <checkpoint marker="start_hub"/>
  </mission>
</descriptors>
)";

const char kArchetypes[] = R"(<archetypes>
  <archetype name="chest" persistent="true">
    <component name="rope" type="rope"/>
  </archetype>
</archetypes>)";

ComponentContainer* gChest;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  objectfuzz::Init();
  Overlay::Create();
  DescMgr::Create(kDescMgrHeapSize);
  MissionDesc_Register();
  DescMgr::AddXML(kDescriptors, (int)sizeof kDescriptors - 1, 7);
  DescMgr::Fixup();
  Corvanth::Singleton<McMgr_Wii, 10>::m_instance = new McMgr_Wii;
  GameState::Create(nullptr, 256, "title", 10);
  AiManager::Create();
  PlayerMgr::Create();
  MissionMgr::Create();
  objectfuzz::Objects(kArchetypes);
  Mtx_t m;
  Corvanth::Math::Identity(&m);
  gChest = ComponentContainerMgr::CreateContainer(&m, (int)Str_NameCrc("chest"), 0, (int)Str_NameCrc("chest1"), 1,
                                                  nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16) || !MissionMgr::mpMgr) return 0;
  size_t missionBytes = (size_t)(data[0] << 8 | data[1]);
  data += 2, size -= 2;
  if (missionBytes > size) missionBytes = size;
  // The images as a save file's regions hold them: in buffers of their own.
  u8* mission = static_cast<u8*>(_Mem_Alloc((u32)missionBytes + 4));
  u8* game = static_cast<u8*>(_Mem_Alloc((u32)(size - missionBytes) + 4));
  if (mission && game) {
    std::memcpy(mission, data, missionBytes);
    std::memcpy(game, data + missionBytes, size - missionBytes);
    GameState::GetMissionPersistence()->SavegameLoad(mission, (u32)missionBytes);
    GameState::GetGamePersistence()->SavegameLoad(game, (u32)(size - missionBytes));
    GameState::CommitMission(0);
    GameState::CommitGame(0);

    MissionMgr::CreateMission(0);
    MissionMgr::StartMission();
    if (Mission* m = MissionMgr::CurrentMission()) {
      m->IsDeadAi(Str_Crc32("guard1"));
      m->DeadAiSave((int)Str_Crc32("guard2"));
      if (!m->IsDeadAi(Str_Crc32("guard2")) && GameState::GetMissionPersistence()) {
        // Saved where there was room: the list is whole or was started afresh.
        const void* list = GameState::GetMissionPersistence()->Load(kDeadAgentRecordKey);
        if (list && be_load<s32>(list) < kMaxDeadAgents) __builtin_trap();
      }
      MissionMgr::mpMgr->WriteCheckpointRecord();
      MissionMgr::StartMission();
    }
    ComponentContainerMgr::ForcePersistenceLoad();
    ComponentContainerMgr::ForcePersistenceSave();
    MissionMgr::AbandonMission();
    MissionMgr::DestroyMission();
  }
  if (mission) Mem_Free(mission);
  if (game) Mem_Free(game);
  return 0;
}
