// The AI map cells following the viewer over streamed blocks (the start block, entering a
// neighbour, a missing neighbour, more neighbours than slots, a block whose memory is lent
// out and read back), and portals switched by persistence id from code, scripts and an
// object's walking-map switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ai/maparea.h"
#include "components/gameplay/aimapctrlcomponent.h"
#include "core/bigendian.h"
#include "core/guest.h"
#include "core/qornheap.h"
#include "core/qorncrc32.h"
#include "script/dscriptmgr.h"
#include "script/vm.h"
#include "tests/ai/threads/aimapfixture.h"
#include "tests/support/consolecapture.h"

namespace {

using namespace aimaptest;

// Four blocks in a row along x, each 20 wide: c [-30, -10], a [-10, 10], b [10, 30],
// d [30, 50]; "a" also names a block that is on no disc. "crowd" names 30 neighbours.
std::string Row() {
  std::string text = R"(
cell a 1
box -10 -5 -10 10 5 10
neighbours b c ghost
nowalk
cell b 2
box 10 -5 -10 30 5 10
neighbours a d
nowalk
cell c 3
box -30 -5 -10 -10 5 10
neighbours a
nowalk
cell d 4
box 30 -5 -10 50 5 10
neighbours b
nowalk
cell crowd 5
box -100 -5 -100 100 5 100
nowalk
neighbours)";
  for (int i = 0; i < 30; ++i) text += " n" + std::to_string(i);
  text += "\n";
  for (int i = 0; i < 30; ++i)
    text += "cell n" + std::to_string(i) + " " + std::to_string(10 + i) + "\nbox 500 0 0 501 1 1\nnowalk\n";
  return text;
}

class MapCellsStreamTest : public AiMapDiscTest {
 protected:
  aimap::Map Map() override {
    aimap::Map map;
    std::string error;
    EXPECT_TRUE(aimap::Parse(Row(), &map, &error)) << error;
    return map;
  }
  static std::vector<u32> Keys(std::initializer_list<const char*> names) {
    std::vector<u32> keys;
    for (const char* n : names) keys.push_back(Key(n));
    return keys;
  }
  static std::vector<u32> Sorted(std::vector<u32> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  static AiMapStr* Current() {
    const MapCellMgr* m = MapCellMgr::spMapCellMgr;
    return m->mCurrent < 0 ? nullptr : m->mpBlocks[m->mCurrent];
  }
};

TEST_F(MapCellsStreamTest, TheCurrentBlockFollowsTheViewerWithItsNeighbours) {
  // While the start block is on its way nothing is current and nothing else is asked for.
  DVDTest_HoldDrive(true);
  MapCellMgr::SetStartCellID(Key("a"));
  for (int i = 0; i < 5; ++i) MapCellMgr::Update(0.0f);
  EXPECT_EQ(Loaded(), Keys({"a"}));
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mCurrent, -1);
  EXPECT_EQ(MapCellMgr::ValidateMapCell(&mpPlayer->mPos), -1);
  DVDTest_HoldDrive(false);

  // Resolved, it becomes current and its neighbours come (the one on no disc does not).
  ASSERT_TRUE(Frames([] { return Settled() && MapCellMgr::spMapCellMgr->mNumBlocks == 3; }));
  EXPECT_EQ(Loaded(), Keys({"a", "b", "c"}));
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mCurrent, 0);
  EXPECT_EQ(StreamMgr::FindEntry(Key("ghost"), kStreamAiMap), nullptr);

  // Into b: c (a's neighbour, not b's) goes, d comes, a stays as b's neighbour.
  mpPlayer->mPos = {20, 0, 0};
  ASSERT_TRUE(Frames([&] { return Settled() && Current()->GetCrc() == Key("b") && Loaded().size() == 3; }));
  EXPECT_EQ(Sorted(Loaded()), Sorted(Keys({"a", "b", "d"})));
  ASSERT_TRUE(Frames([] { return StreamMgr::FindEntry(Key("c"), kStreamAiMap) == nullptr; }));
  // Back to the origin: a is current again, d goes and c comes back.
  mpPlayer->mPos = {0, 0, 0};
  ASSERT_TRUE(Frames([&] { return Settled() && Current()->GetCrc() == Key("a") && Loaded().size() == 3; }));
  EXPECT_EQ(Sorted(Loaded()), Sorted(Keys({"a", "b", "c"})));

  // The current block's memory is lent out: nothing is released or requested meanwhile,
  // and once it is back it is resolved again and stays current.
  AiMapStr* current = Current();
  current->OnFlushData();
  mpPlayer->mPos = {20, 0, 0};
  for (int i = 0; i < 3; ++i) MapCellMgr::Update(0.0f);
  EXPECT_EQ(Current(), current);
  EXPECT_EQ(Loaded().size(), 3u);
  EXPECT_EQ(MapCellMgr::GetCell(1u << 16), nullptr);  // not usable meanwhile
  mpPlayer->mPos = {0, 0, 0};
  current->Resolve(1);  // read back
  MapCellMgr::Update(0.0f);
  EXPECT_TRUE(current->Is(StreamDataEntry::kResolved));
  EXPECT_EQ(Current(), current);
  EXPECT_NE(MapCellMgr::GetCell(1u << 16), nullptr);
}

TEST_F(MapCellsStreamTest, NeighboursBeyondTheTwentyFourFreeSlotsStayUnloaded) {
  ConsoleCapture console;
  ASSERT_TRUE(StartIn("crowd"));
  ASSERT_TRUE(Frames([] { return Settled() && MapCellMgr::spMapCellMgr->mNumBlocks == MapCellMgr::kMaxBlocks; }));
  for (int i = 0; i < 3; ++i) MapCellMgr::Update(0.0f);
  EXPECT_EQ(MapCellMgr::spMapCellMgr->mNumBlocks, MapCellMgr::kMaxBlocks);
  EXPECT_EQ(console.Count("names more neighbours than"), 1);
  EXPECT_EQ(StreamMgr::FindEntry(Key("n24"), kStreamAiMap), nullptr);
  EXPECT_NE(StreamMgr::FindEntry(Key("n23"), kStreamAiMap), nullptr);
}

// Six sectors in a row along x joined by portals 0 to 5; portals 2 and 4 are closed in the
// file. Switches: 77 names portals 0 and 1, 88 portal 2, 99 portal 3, 55 portal 4 and
// 'gate' portal 5.
std::string Gates() {
  std::string text = "cell gates 7\nbox -1 -5 -5 15 5 5\n";
  for (int i = 0; i < 7; ++i) {
    const int x = 2 * i;
    text += "sector s" + std::to_string(i) + " walk floor 0 ceiling 3 outline " + std::to_string(x) + " -2 " +
            std::to_string(x + 2) + " -2 " + std::to_string(x + 2) + " 2 " + std::to_string(x) + " 2\n";
  }
  for (int i = 0; i < 6; ++i) {
    const std::string x = std::to_string(2 * i + 2);
    text += "portal s" + std::to_string(i) + " s" + std::to_string(i + 1) + " " + x + " 0 -2 " + x + " 0 2" +
            (i == 2 || i == 4 ? " closed\n" : "\n");
  }
  text += "switch 77 0 1\nswitch 88 2\nswitch 99 3\nswitch 55 4\nswitch " + std::to_string(Str_Crc32("gate")) + " 5\n";
  return text;
}

class MapCellsSwitchTest : public AiMapDiscTest {
 protected:
  aimap::Map Map() override {
    aimap::Map map;
    std::string error;
    EXPECT_TRUE(aimap::Parse(Gates(), &map, &error)) << error;
    return map;
  }
  // The closed flags of portals 0 to 5.
  static std::string Closed() {
    std::string s;
    for (u32 i = 0; i < 6; ++i) {
      const MapAreaPortalNew* p = MapArea_Portal(MapCellMgr::GetCellArea(7u << 16), i);
      s += p ? (p->closed ? '1' : '0') : '?';
    }
    return s;
  }
  static std::string Stored(u32 id) {
    u32 value = 0;
    return MapCellMgr::LookupSwitch(id, &value) ? std::to_string(value) : "none";
  }
};

TEST_F(MapCellsSwitchTest, PortalsFollowTheStoredSwitchesOnLoadBySwitchAndOnAPersistenceUpdate) {
  // Before the block is loaded switching only stores.
  MapCellMgr::ActivatePortal(88);
  MapCellMgr::DeactivatePortal(99);
  EXPECT_EQ(Stored(88), "1");
  EXPECT_EQ(Stored(99), "0");
  EXPECT_EQ(Stored(77), "none");
  mpPlayer->mPos = {5, 0, 0};
  ASSERT_TRUE(StartIn("gates"));
  // 77 keeps the file's open portals, 88's stored 1 opens the closed one, 99's stored 0
  // closes an open one, 55 has no value and keeps its closed portal.
  EXPECT_EQ(Closed(), "000110");

  // Both portals of 77 switch together; the value lands in the mission's store.
  MapCellMgr::DeactivatePortal(77);
  EXPECT_EQ(Closed(), "110110");
  EXPECT_EQ(Stored(77), "0");
  MapCellMgr::ActivatePortal(77);
  EXPECT_EQ(Closed(), "000110");

  // From a script, by the name's key: the class table is the global "aimap".
  DScriptMgr::Create();
  MapCellMgr::Destroy();
  ASSERT_NE(MapCellMgr::Create(), nullptr);  // made again, now with the script class
  ASSERT_TRUE(StartIn("gates"));
  EXPECT_EQ(Closed(), "000110");  // from the stored values again
  const char* script =
      "function shut() aimap:area_deactivateportal('gate') aimap:road_activatesection('lane') end\n"
      "function bad() aimap:area_activateportal() end";
  ASSERT_EQ(DScriptMgr::LoadScript(script, (int)std::strlen(script), "gates.ds"), 1);
  DScriptMgr::Call(Str_Crc32("shut"), 0, -1);
  EXPECT_EQ(Closed(), "000111");
  EXPECT_EQ(Stored(Str_Crc32("lane")), "1");
  {
    ConsoleCapture console;
    DScriptMgr::Call(Str_Crc32("bad"), 0, -1);
    EXPECT_TRUE(console.Contains("MapCellMgr::area_activateportal - Error, no persistence id given"));
  }

  // A persistence update (as a mission starts or is abandoned) opens what has no value.
  MapCellMgr::PersistenceUpdate();
  EXPECT_EQ(Closed(), "000101");
  MapCellMgr::Destroy();
  DScriptMgr::Destroy();
  ASSERT_NE(MapCellMgr::Create(), nullptr);
}

// The parameter block of a walking-map switch, its id list in console memory.
struct SwitchParams {
  SwitchParams(u32 isActive, u32 on, u32 off, std::initializer_list<u32> ids, bool noList = false) {
    be_store<u32>(block + AiMapCtrlComponent::kAtIsActive, isActive);
    be_store<u32>(block + AiMapCtrlComponent::kAtActivateMsg, on);
    be_store<u32>(block + AiMapCtrlComponent::kAtDeactivateMsg, off);
    if (noList) return;
    list = static_cast<u8*>(_Mem_Alloc(4 + 4 * (u32)ids.size()));
    be_store<u32>(list, (u32)ids.size());
    u32 i = 0;
    for (u32 id : ids) be_store<u32>(list + 4 + 4 * i++, id);
    be_store<u32>(block + AiMapCtrlComponent::kAtPortalIds, toGuest(list));
  }
  ~SwitchParams() {
    if (list) Mem_Free(list);
  }
  u8 block[AiMapCtrlComponent::kParamBytes] = {};
  u8* list = nullptr;
};

// An object's walking-map switch: on at construction, its messages and its fresh start
// switch the listed portals only when its flag changes, through the AI map cells (which keep
// the values in the mission's store), and its saved flag switches them again on a load.
TEST_F(MapCellsSwitchTest, AnObjectsSwitchClosesAndOpensItsListedPortalsOnlyOnAChange) {
  mpPlayer->mPos = {5, 0, 0};
  ASSERT_TRUE(StartIn("gates"));
  ASSERT_EQ(Closed(), "001010");
  const u32 kOn = Str_Crc32("gate_open"), kOff = Str_Crc32("gate_shut");
  const SwitchParams params(0, kOn, kOff, {77, 99});
  AiMapCtrlComponent gate(0, nullptr, params.block);
  EXPECT_EQ(gate.GetType(), (int)0xA5EF2BDD);
  EXPECT_EQ(gate.PersistenceSize(), 4);
  EXPECT_EQ(gate.mActive, 1);

  gate.Message((int)kOn);  // already on: nothing switched, nothing stored
  EXPECT_EQ(Closed(), "001010");
  EXPECT_EQ(Stored(77), "none");
  gate.Message((int)Str_Crc32("unrelated"));
  EXPECT_EQ(gate.mActive, 1);

  gate.PersistenceReset();  // isactive 0: every listed portal closed, 0 stored under each id
  EXPECT_EQ(gate.mActive, 0);
  EXPECT_EQ(Closed(), "111110");
  EXPECT_EQ(Stored(77), "0");
  EXPECT_EQ(Stored(99), "0");
  u8 saved[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(gate.PersistenceSave(saved), saved + 4);
  EXPECT_EQ(be_load<u32>(saved), 0u);
  EXPECT_EQ(saved[4], 0xAA);

  gate.Message((int)kOn);
  EXPECT_EQ(Closed(), "001010");
  EXPECT_EQ(Stored(77), "1");
  EXPECT_EQ(Stored(99), "1");
  EXPECT_EQ(gate.PersistenceLoad(saved), saved + 4);  // the saved 0 closes them again
  EXPECT_EQ(gate.mActive, 0);
  EXPECT_EQ(Closed(), "111110");
  MapCellMgr::ActivatePortal(77);  // a switch behind its back is not undone by a repeat
  gate.Message((int)kOff);
  EXPECT_EQ(Closed(), "001110");
  gate.Message((int)kOn);

  // No list: the flag alone switches.
  AiMapCtrlComponent bare(0, nullptr, SwitchParams(0, kOn, kOff, {}, true).block);
  bare.PersistenceReset();
  EXPECT_EQ(bare.mActive, 0);
  bare.Message((int)kOn);
  EXPECT_EQ(bare.mActive, 1);
  EXPECT_EQ(Closed(), "001010");
  EXPECT_EQ(Stored(55), "none");

  // One message for both: it only switches on.
  const SwitchParams same(0, kOn, kOn, {88});
  AiMapCtrlComponent both(0, nullptr, same.block);
  both.Message((int)kOn);
  EXPECT_EQ(both.mActive, 1);
  EXPECT_EQ(Stored(88), "none");
  both.PersistenceReset();
  EXPECT_EQ(Closed(), "001010");  // portal 2 was closed already
  EXPECT_EQ(Stored(88), "0");
  both.Message((int)kOn);
  EXPECT_EQ(both.mActive, 1);
  EXPECT_EQ(Closed(), "000010");
}

}  // namespace
