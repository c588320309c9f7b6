// AI map blocks made by the AI map writer, streamed from a temporary disc by the real stream
// manager into the AI map cells, with a mission store for the switch states and player 1
// as the viewer.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ai/mapcellmgr.h"
#include "core/qornheap.h"
#include "player/playermgr.h"
#include "resources/aimapstr.h"
#include "tests/objects/containertestutil.h"
#include "tests/resources/threads/streamdisc.h"
#include "tools/aimapwriter.h"
#include "tools/streamwriter.h"

namespace aimaptest {

// Two sectors sharing the wall x = 0 (portal (0, 0, -2)-(0, 0, 2)), a third north of "east"
// through a portal 0.8 long, a jump sector, and a "bridge" reaching into cell "town_b", whose
// own sector "far" lies beyond x = 10.
inline const char* kTown = R"(
cell town_a 1
box -10 -5 -10 10 10 10
neighbours town_b
sector west walk floor 0 ceiling 3 outline -4 -2  0 -2  0 2  -4 2
sector east walk floor 0 ceiling 3 outline 0 -2  4 -2  4 2  0 2
sector north walk floor 0 ceiling 3 outline 0 2  4 2  4 6  0 6
sector hop jump floor 0 ceiling 3 outline -8 -2 -6 -2 -6 2 -8 2
lands west
sector bridge walk floor 0 ceiling 3 outline 8 -2  12 -2  12 2  8 2
portal west east 0 0 -2 0 0 2
portal east north 1.6 0 2 2.4 0 2
cell town_b 2
box 10 -5 -10 30 10 10
neighbours town_a
foreign town_a.bridge
sector far walk floor 0 ceiling 3 outline 14 -2  18 -2  18 2  14 2
)";

inline u32 Key(const char* name) { return aimap::BlockKey(name); }

// Sector ids of kTown.
constexpr u32 kA = 1u << 16, kB = 2u << 16;
constexpr u32 kWest = kA | 0, kEast = kA | 1, kNorth = kA | 2, kHop = kA | 3, kBridge = kA | 4, kFar = kB | 0;

class AiMapDiscTest : public StreamDiscTest {
 protected:
  // The writer's map of the disc's "_a" file.
  virtual aimap::Map Map() {
    aimap::Map map;
    std::string error;
    EXPECT_TRUE(aimap::Parse(kTown, &map, &error)) << error;
    return map;
  }
  // The stream file of the map: checked by the writer unless `unchecked`, where the blocks
  // are written as they stand.
  virtual bool Unchecked() { return false; }

  void AddFiles() override {
    const aimap::Map map = Map();
    vaps::ByteVec bytes;
    if (Unchecked()) {
      vaps::StreamFileWriter w;
      for (size_t i = 0; i < map.cells.size(); ++i) w.Add(aimap::BlockKey(map.cells[i].name), aimap::BlockBytes(map, i));
      bytes = w.Build();
    } else {
      std::string error;
      ASSERT_TRUE(aimap::BuildStreamFile(map, &bytes, &error)) << error;
    }
    mDisc.Add("lvl_a.wii", std::string(bytes.begin(), bytes.end()));
  }

  void SetUp() override {
    StreamDiscTest::SetUp();
    StreamMgr::AddStreamFile(kStreamAiMap, "lvl_a", 100);
    ASSERT_TRUE(Pump([] { return StreamMgr::isReady() == 1; }));
    mHeap = Heap_NewInMem1(64 * 1024, "aimap test stores", 3);
    mStores = std::make_unique<containertest::GameStores>(mHeap);
    PlayerMgr::Create();
    const V_t origin = {0, 0, 0};
    mpPlayer = PlayerMgr::CreatePlayer(&origin, 0, 0, 0, 0);
    ASSERT_NE(mpPlayer, nullptr);
    ASSERT_NE(MapCellMgr::Create(), nullptr);
  }
  void TearDown() override {
    MapCellMgr::Destroy();
    PlayerMgr::Destroy();
    mStores.reset();
    if (mHeap) Heap_Delete(mHeap);
    Pump([] { return StreamMgr::isIdle() != 0; });
    StreamDiscTest::TearDown();
  }

  // Frames of the stream manager and the AI map cells until done() holds.
  static bool Frames(const std::function<bool()>& done) {
    return Pump([&] {
      MapCellMgr::Update(0.0f);
      return done();
    });
  }
  // Starts in the block and waits until it is current with its neighbours resolved.
  bool StartIn(const char* name) {
    MapCellMgr::SetStartCellID(Key(name));
    return Frames([] { return Settled(); });
  }
  // Every loaded block resolved and one of them current.
  static bool Settled() {
    const MapCellMgr* m = MapCellMgr::spMapCellMgr;
    if (m->mCurrent < 0) return false;
    for (int i = 0; i < m->mNumBlocks; ++i)
      if (!m->mpBlocks[i]->Is(StreamDataEntry::kResolved)) return false;
    return true;
  }
  // The stream names of the loaded blocks, in slot order.
  static std::vector<u32> Loaded() {
    std::vector<u32> names;
    const MapCellMgr* m = MapCellMgr::spMapCellMgr;
    for (int i = 0; i < m->mNumBlocks; ++i) names.push_back(m->mpBlocks[i]->GetCrc());
    return names;
  }

  Heap* mHeap = nullptr;
  std::unique_ptr<containertest::GameStores> mStores;
  Player* mpPlayer = nullptr;
};

}  // namespace aimaptest
